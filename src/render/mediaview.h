#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

#include "render/contentslot.h"
#include "render/contentview.h"

class SessionTracker;

// The players a media item may need; the application installs them (render knows none of them).
enum class MediaChildKind { Video, Audio, Document };

// Everything a player is given for one item.
struct MediaChildSpec {
    MediaChildKind kind = MediaChildKind::Video;
    QString key;
    // Where to play from: a cached file or a network address.
    QString location;
    // "url", "assets" or "file" (video only).
    QString sourceKind;
    // The raw server address of the item, for when the optimised source fails (video only).
    std::optional<QString> rawFallback;
    // The network address of the item even when it plays from the cache (video only).
    std::optional<QString> networkUrl;
    QString mediaId;
    QString name;
    std::optional<int> durationInSeconds;
    SessionTracker *tracker = nullptr;
    bool loop = true;
    int loopLimit = -1;
    // Proof of play: the kind and id of what holds the item ("playlist", "schedule"), when any.
    std::optional<QString> source;
    std::optional<QString> scheduleId;
    // Document: the page image locations and the raw display settings.
    QStringList pages;
    nlohmann::ordered_json documentConfig;
};

struct MediaChildView {
    QUrl component;
    std::function<QObject *(const MediaChildSpec &)> create;
    std::function<void(QObject *, const MediaChildSpec &)> update;
};

// What an item shows once its location is known, or known to be missing.
struct MediaItemChoice {
    enum class View { Video, Audio, Picture, FallbackPicture };
    View view = View::FallbackPicture;
    // Video and audio: what the player is given (its key included).
    MediaChildSpec child;
    // Picture: what to open.
    QString pictureLocation;
};

// The full-screen view of one media item: a document's pages, a video, an audio track or a picture.
// It asks the main screen where the item plays from at every build and shows the chosen child in its
// own slot; until the answer arrives it keeps what it showed (the first time: the form without location).
class MediaView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content slot")
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    explicit MediaView(const ContentArgs &args, QObject *parent = nullptr);
    ~MediaView() override;

    static QUrl component();
    // A rebuild: decides again and asks for the location again.
    void update(const ContentArgs &args);
    // The view's inner slot, handed over by the QML once it exists.
    Q_INVOKABLE void attachSlot(ContentSlot *slot);
    ContentSlot *childSlot() const { return m_slot; }

    // True once the chosen child shows its first picture (or gave up).
    bool ready() const { return m_ready; }

    static void setChildView(MediaChildKind kind, MediaChildView view);
    static MediaChildView childView(MediaChildKind kind);
    // Folders whose files may be opened: the media cache and the packaged assets. Any other local
    // path is taken as a path on the server.
    static void setLocalRoots(const QStringList &roots);
    static QStringList localRoots();

    // The decisions, open to tests.
    static bool isDocument(const nlohmann::ordered_json &object);
    static QString documentKey(const nlohmann::ordered_json &object);
    static QString extensionOf(const QString &location);
    // "url", "file" or "assets": how the video player finds the location.
    static QString assetType(const QString &location);
    // A location the player may open: http(s) as it is, a file inside one of `roots` resolved (links
    // and ".." followed), anything else below the server.
    static QString playableLocation(const QString &location, const ServerConnection &server, const QStringList &roots);
    static MediaItemChoice chooseItemView(const nlohmann::ordered_json &object, const std::optional<QString> &location,
                                          const ServerConnection &server, SessionTracker *tracker,
                                          const QStringList &roots);

Q_SIGNALS:
    void readyChanged();

private Q_SLOTS:
    void onChildReadyChanged();

private:
    void build();
    void buildDocument();
    void showDocument(const QString &key, const QStringList &pages);
    void showItem(const std::optional<QString> &location);
    void showChild(const MediaChildSpec &spec);
    void showPicture(const QString &location);
    void showFallbackPicture();
    QCoro::Task<> resolveItem(int build, ContentArgs args);
    QCoro::Task<> resolvePages(int build, ContentArgs args, QString key);
    void watchCurrentChild();
    void updateReady();

    ContentArgs m_args;
    QPointer<ContentSlot> m_slot;
    QPointer<QObject> m_watched;
    QMetaObject::Connection m_watch;
    int m_build = 0;
    bool m_builtOnce = false;
    bool m_settled = false;
    bool m_ready = false;
};

// The media view for the registry.
ContentViewType mediaContentView();
