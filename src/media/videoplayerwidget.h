#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QQuickItem>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "capability/screencapabilitytypes.h"
#include "core/notificationservice.h"
#include "media/mediaplayerengine.h"

class AppSettings;
class AssetManager;
class QNetworkAccessManager;
class SessionTracker;

struct VideoPlayerParams {
    QString url;                       // a local path or a network address
    QString sourceKind;                // "url", "assets" (looked up in the media cache by its last segment) or "file"
    std::optional<QString> filePath;   // the raw uploaded file, the last resort after repeated failed opens
    std::optional<QString> networkUrl; // the same content on the network, for a cached source too
    std::optional<QString> source;     // parent type for proof of play: "playlist", "schedule", "template"
    QString mediaId;                   // names the content's HLS folder
    QString contentId;                 // empty: nothing is recorded
    QString contentName;
    std::optional<QString> scheduleId; // parent id for proof of play
    SessionTracker *tracker = nullptr;
    bool muted = false;
    bool shouldLoop = true;
    std::function<void()> onReady, onFirstFrame;
};

// The player and the item that shows its picture (none for headless engines).
struct VideoPlayerSurface {
    MediaPlayerEngine *engine = nullptr;
    QQuickItem *item = nullptr;
};

// Device events of one kind about one source go out at most once a day: a damaged clip that loops
// would otherwise report itself at every loop, and a view rebuilt at every pass again.
class MediaEventLimiter {
public:
    static constexpr qint64 kIntervalMs = 24LL * 60 * 60 * 1000;
    // True when nothing of this key was let through within the interval before nowMs.
    bool allow(const QString &key, qint64 nowMs);
    static std::shared_ptr<MediaEventLimiter> processWide();

private:
    QHash<QString, qint64> m_last;
};

// What the view works on; empty members take the process-wide ones.
struct VideoPlayerServices {
    // Makes the player, owned by `owner`. Default: an mpv engine in its video item.
    std::function<VideoPlayerSurface(QObject *owner)> playerFactory;
    Clock *clock = nullptr;
    AssetManager *assets = nullptr;
    AppSettings *settings = nullptr;
    std::function<QCoro::Task<>(DeviceNotification)> reportEvent; // default: NotificationService::report
    std::function<std::optional<ScreenProfile>()> profile;        // default: the capability service
    QNetworkAccessManager *network = nullptr;                     // HLS master playlists
    // Folders whose files may be opened besides the media cache's; default: the packaged assets.
    std::optional<QStringList> localRoots;
    bool followApplicationState = true;              // the window hidden pauses, shown again resumes
    std::shared_ptr<MediaEventLimiter> eventLimiter; // default: the process-wide one
};

// Plays one video source on one player for the view's whole life: the cached copy when there is
// one, the network otherwise, an HLS rendition the screen can carry, looping on request, with
// proof of play and recovery from broken copies, decoder errors and failed opens.
class VideoPlayerWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the content views")

    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)

public:
    enum class Lifecycle { paused, inactive, resumed };

    static constexpr qint64 kOpenSettleMs = 100;
    static constexpr qint64 kNetworkFirstFrameMs = 7000;
    static constexpr qint64 kLocalFirstFrameMs = 4000;
    static constexpr qint64 kPauseEndsRecordMs = 30000;
    static constexpr qint64 kStablePlayMs = 5000;
    static constexpr qint64 kMaxRecordSeconds = 3600;
    static constexpr int kMasterTimeoutMs = 8000;
    static constexpr int kOpenFailuresBeforeRawFile = 3;
    // Failed opens are retried after 1 s, doubling up to a minute, until playback holds again.
    static constexpr qint64 kOpenRetryFirstMs = 1000;
    static constexpr qint64 kOpenRetryMaxMs = 60000;

    explicit VideoPlayerWidget(VideoPlayerParams params, VideoPlayerServices services = {}, QObject *parent = nullptr);
    ~VideoPlayerWidget() override;

    static QUrl component();

    // The same view shown with new parameters.
    void update(VideoPlayerParams params);

    // The first picture is on screen, or the view gave up waiting for it.
    bool ready() const { return m_ready; }

    // From the view: the item the picture goes into; the surface fills it.
    Q_INVOKABLE void attachSurface(QQuickItem *host);

    // What the player reports of its transport (its starts arrive here too).
    void playingStateChanged(bool playing);
    void appLifecycleChanged(Lifecycle state);

    MediaPlayerEngine *engine() const { return m_engine; }
    QQuickItem *surface() const { return m_surface; }
    QString currentSource() const { return m_currentSource; }
    int failedToOpenRetryCount() const { return m_failedToOpenRetryCount; }
    bool usingRawFileFallback() const { return m_usingRawFileFallback; }
    int totalOpenCalls() const { return m_totalOpenCalls; }
    // The wait before the next retry of a failed open; 0 when none is due.
    qint64 pendingOpenRetryMs() const;

    // The rules, open to tests.
    static bool isNetworkAddress(const QString &text); // http or https with a host
    static QString lastSegment(const QString &text);

Q_SIGNALS:
    void readyChanged();

private:
    Clock *clock() const;
    AssetManager &assets() const;
    AppSettings &settings() const;
    std::optional<ScreenProfile> profile() const;
    QNetworkAccessManager *network();
    QString debugTag() const;
    QString displayName() const;

    // Opening.
    QCoro::Task<> init(QString reason);
    QCoro::Task<QString> resolvedPath();
    QCoro::Task<QString> resolveHlsVariantUri(QString master);
    void applyCacheModeForSource(bool isLocal, const QString &path);
    bool setSafeProperty(const QString &name, const QString &value);
    bool isOpenableLocal(const QString &path) const;
    void openOnPlayer(const QString &path);
    void logPlayback(const QString &path) const;
    void handleMuteChange();
    void handleDecodingChange();
    void applyContentFit();
    void startFirstFrameWait();
    void finishFirstFrameWait(bool frameShown);
    void takeNetworkStartupPriority();
    void releaseNetworkStartupPriority();
    void setReady();
    void reportReadyOnce();

    // Recovery (videoplayerwidget_recovery.cpp).
    void onError(const QString &text);
    void onErrorLine(const QString &text);
    bool reportCodecOrFormat(const QString &text); // the device-event rows of the error table
    void openFailed(const QString &text);
    void retryOpen();
    void cancelOpenRetry();
    void playbackHeld();
    QString loopSource();
    void fallbackToRawFile();
    QCoro::Task<> reopenFromNetworkOnce();
    void invalidateCurrentLocalCache();
    void refetchDroppedCopy();
    std::optional<QString> networkAddress() const;
    void report(DeviceNotificationCode code, const QString &text);
    MediaEventLimiter &eventLimiter();

    // Transport and proof of play.
    void onCompleted();
    void startTrackingLoop();
    void startSession();
    void endSession();
    void logState(const QString &state);

    VideoPlayerParams m_params;
    VideoPlayerServices m_services;
    QPointer<MediaPlayerEngine> m_engine;
    QPointer<QQuickItem> m_surface;
    QPointer<QQuickItem> m_host;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QPointer<ClockTimer> m_pauseTimer;
    QPointer<ClockTimer> m_stablePlayTimer;
    QPointer<ClockTimer> m_firstFrameTimer;

    bool m_disposed = false;
    bool m_ready = false;
    bool m_isChangingSource = false;
    bool m_reinitRequested = false;
    bool m_initialized = false;
    bool m_readyReported = false;
    bool m_firstFrameReported = false;
    bool m_waitingFirstFrame = false;
    bool m_holdsStartupPriority = false;
    QString m_currentSource;
    bool m_holdsEnd = false; // the player keeps the current file at its end, so a loop seeks back
    QString m_variantMasterUrl;
    QString m_variantUrl;
    bool m_firstVariantChosen = false;
    bool m_networkReopenTried = false;
    // The broken local copy waits to be dropped until the network copy plays.
    bool m_dropLocalWhenNetworkPlays = false;
    QString m_networkReopenSource;
    QString m_brokenLocalPath; // the local file that failed, condemned at the path it was played from
    QString m_networkReopenAddress;
    int m_failedToOpenRetryCount = 0;
    bool m_usingRawFileFallback = false;
    QPointer<ClockTimer> m_openRetryTimer;
    qint64 m_openRetryDueMs = 0;
    int m_openRetrySteps = 0; // failed opens in a row since playback last held
    QString m_openRetryText;
    QString m_lineLoggedFor; // the source whose error lines were logged at full level
    bool m_recording = false;
    qint64 m_sessionStartMono = 0;
    bool m_sessionEndedByPause = false;
    QString m_lastState = QStringLiteral("idle");
    int m_totalInitCalls = 0;
    int m_totalOpenCalls = 0;
};
