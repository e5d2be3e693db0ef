#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "base/jsontext.h"
#include "schedule/playlistitem.h"

class Clock;
class QQuickWindow;

// A one-shot signal without a value that an item view completes ("ready", "first frame").
// Completing it again is ignored.
class ReadySignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void complete();
    bool isCompleted() const { return m_completed; }

Q_SIGNALS:
    void completed();

private:
    bool m_completed = false;
};

// One wait for "whichever comes first": finish() ends it, later calls are ignored.
class WaitRace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void finish(bool first);
    bool isFinished() const { return m_finished; }
    // True when the awaited work (not the time limit) ended it.
    bool wonByWork() const { return m_wonByWork; }

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
    bool m_wonByWork = false;
};

// What an item waits for before its transition starts.
struct ReadinessWait {
    enum class Kind {
        None,         // nothing (audio, other media)
        Delay,        // limitMs, always
        NextFrame,    // the end of the next drawn frame
        ReadySignal,  // the ready signal, at most limitMs
        FirstFrame,   // the first-frame signal at most limitMs, then 50 ms, then three drawn frames
        DocumentPage, // the page list of a document, at most limitMs
        Image,        // the picture's first decoded image or error, at most limitMs
    };
    Kind kind = Kind::None;
    qint64 limitMs = 0;

    bool operator==(const ReadinessWait &other) const = default;
};

// Readiness of the next item of a playlist: how long and for what it waits before its transition,
// and which items are native views revealed by a cut. The player bounds every wait with
// readinessTimeoutMs, and the wait itself never fails.
class PlaylistReadiness : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kNetworkVideoTimeoutMs = 8000;
    static constexpr qint64 kDefaultTimeoutMs = 4000;
    static constexpr qint64 kSettleAfterFirstFrameMs = 50;
    static constexpr int kFramesAfterFirstFrame = 3;

    // What the waits need of the window and the item views.
    struct Host {
        // Completes at the end of the next drawn frame.
        std::function<QCoro::Task<>()> nextFrameEnd;
        // Loads the picture through the image cache the item views share; true once decoded.
        std::function<QCoro::Task<bool>(QString)> loadImage;
        // The page addresses of a document, given {"pdfPageImagePaths": [...]}.
        std::function<QCoro::Task<QStringList>(OrderedJson)> pdfPageUrls;
    };

    explicit PlaylistReadiness(Host host, Clock *clock = nullptr, QObject *parent = nullptr);

    // The end of the next frame the window draws (a Host::nextFrameEnd for the player); at once when
    // there is no window or it is not shown, since nothing would be drawn.
    static QCoro::Task<> windowFrameEnd(QPointer<QQuickWindow> window);

    static bool isVideoLike(const PlaylistItem &item, const QString &path);
    static bool isNetworkVideo(const PlaylistItem &item, const QString &path);
    static qint64 readinessTimeoutMs(const PlaylistItem &item, const QString &path);
    // Web pages and the widgets drawn by native views: never wrapped in a transition.
    static bool isPlatformViewItem(const PlaylistItem &item);
    static ReadinessWait waitFor(const PlaylistItem &item, const QString &path);
    // Whether the item's view hands the wait a ready signal (a video, a YouTube widget, a web page).
    static bool needsReadySignal(const PlaylistItem &item, const QString &path);
    // The key of a document's page list: id + "_" + page paths joined with ",".
    static QString pdfPageListKey(const PlaylistItem &item);

    // Completes when the item is ready; never fails.
    QCoro::Task<> waitUntilReady(PlaylistItem item, QString path, QPointer<ReadySignal> firstFrame,
                                 QPointer<ReadySignal> ready);
    // The same, bounded by the item's time-out; false when the time-out ended it.
    QCoro::Task<bool> waitUntilReadyBounded(PlaylistItem item, QString path, QPointer<ReadySignal> firstFrame,
                                            QPointer<ReadySignal> ready);

    // Page lists resolved so far (only non-empty ones are stored by the waits); the item views may
    // store theirs too. They live as long as the player.
    QStringList pdfPageUrls(const QString &key) const { return m_pdfPageUrls.value(key); }
    bool hasPdfPageUrls(const QString &key) const { return m_pdfPageUrls.contains(key); }
    void storePdfPageUrls(const QString &key, const QStringList &pages) { m_pdfPageUrls.insert(key, pages); }
    // The page addresses of a document, from the one resolution per page key that the waits share;
    // none when the resolution did not end.
    QCoro::Task<std::optional<QStringList>> resolvePdfPages(PlaylistItem item);
    // How many page-list resolutions were started (one per key while it runs).
    int pdfResolutionsStarted() const { return m_pdfResolutionsStarted; }

private:
    struct PendingPages;
    std::shared_ptr<PendingPages> startPdfPages(const PlaylistItem &item);
    // True when the signal completed within the limit.
    QCoro::Task<bool> waitForReady(QPointer<ReadySignal> signal, qint64 limitMs);
    QCoro::Task<> waitForDocument(PlaylistItem item);
    QCoro::Task<> waitForImage(QString path, qint64 limitMs);
    QCoro::Task<> frames(int count);
    QCoro::Task<> runWait(PlaylistItem item, QString path, QPointer<ReadySignal> firstFrame,
                          QPointer<ReadySignal> ready);

    Host m_host;
    Clock *m_clock = nullptr;
    QHash<QString, QStringList> m_pdfPageUrls;
    QHash<QString, std::shared_ptr<PendingPages>> m_pdfPageUrlFutures;
    int m_pdfResolutionsStarted = 0;
};
