#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class Clock;
class ClockTimer;

// One video of a list, as the player plays it.
struct YoutubeVideo {
    QString videoId;
    int startAt = 0;
    int endAt = 0;
    bool endEarlyEnabled = false;
    bool operator==(const YoutubeVideo &) const = default;
};

// Only ids of the service's own alphabet reach a page: anything else could break out of the script
// they are written into.
bool isYoutubeVideoId(const QString &id);
// A configuration's `videos` in play order; an entry without a usable id is dropped.
std::vector<YoutubeVideo> youtubeVideosFrom(const nlohmann::ordered_json &videos);

// The player's states as the embedded player reports them.
enum class YoutubePlayerState { Unknown, Unstarted, Ended, Playing, Paused, Buffering, Cued };
YoutubePlayerState youtubePlayerStateFromCode(int code);

struct YoutubePlayerParams {
    bool mute = false;
    bool relatedFromSameChannel = false;
    // The privacy-enhanced site, given as the player's origin and referring page.
    QString origin;
};
// The player parameters of the embedded player, in the order it documents them.
nlohmann::ordered_json youtubePlayerVars(const YoutubePlayerParams &params);

// One embedded player. Values arrive on playerValue(); the requests may throw.
class YoutubeController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void loadVideoById(const QString &videoId, int startSeconds) = 0;
    virtual void pause() = 0;
    // Seconds; 0 for a reply that is not a number.
    virtual QCoro::Task<double> currentTime() = 0;
    virtual QCoro::Task<> close() = 0;

Q_SIGNALS:
    void playerValue(YoutubePlayerState state);
};

using YoutubeControllerFactory = std::function<YoutubeController *(const YoutubePlayerParams &, QObject *parent)>;

// Plays a list of videos one after another in embedded players, each from its start second and cut at
// its end second when asked, looping or stopping after the last. A player that stays silent is
// replaced, up to five in all; then the view shows its failure text.
class YoutubePlaylistPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(QObject *controller READ controllerObject NOTIFY controllerChanged)
    // The current player when it is a web page the view is to show.
    Q_PROPERTY(QObject *page READ page NOTIFY controllerChanged)
    Q_PROPERTY(bool hasVideos READ hasVideos CONSTANT)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    // A player has sent its first value (a playlist waits for this).
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    struct Options {
        QString key;
        std::vector<YoutubeVideo> videos;
        bool loop = false;
        bool mute = false;
        bool relatedFromSameChannel = false;
        QString origin;
        Clock *clock = nullptr; // nullptr: Clock::instance()
        // Empty: the process-wide factory (the embedded web page player unless a test set another).
        YoutubeControllerFactory createController;
        // The pointer over the view: a long press opens the sidebar.
        std::function<void()> pointerDown;
        std::function<void()> pointerUp;
    };

    static constexpr int kMaxAttempts = 5;
    static constexpr qint64 kWatchdogMs = 10000;
    static constexpr qint64 kTrimTickMs = 1000;
    static constexpr qint64 kAdvanceDelayMs = 300;

    explicit YoutubePlaylistPlayer(Options options, QObject *parent = nullptr);
    ~YoutubePlaylistPlayer() override;

    static QUrl component();

    // The players every YouTube view makes from now on; empty: the embedded web page player.
    static void setControllerFactory(YoutubeControllerFactory factory);
    static YoutubeControllerFactory controllerFactory();

    QObject *controllerObject() const { return m_controller; }
    QObject *page() const;
    bool hasVideos() const { return !m_options.videos.empty(); }
    YoutubeController *controller() const { return m_controller; }
    bool failed() const { return m_failed; }
    bool ready() const { return m_ready; }
    int currentIndex() const { return m_currentIndex; }
    int attempts() const { return m_attempts; }
    const QString &key() const { return m_options.key; }

    Q_INVOKABLE void pointerPressed();
    Q_INVOKABLE void pointerReleased();
    // Taken off the screen: nothing of it acts any more.
    void dispose();

Q_SIGNALS:
    void controllerChanged();
    void failedChanged();
    void readyChanged();
    // Once per created player, on its first value.
    void playerReady();
    // Once per created player, when it first reports playing.
    void firstPlaying();
    // The list has finished (last video done, no loop), or the view has given up.
    void playbackComplete();

private:
    void initController();
    void onPlayerValue(YoutubePlayerState state);
    void loadCurrent();
    QCoro::Task<> checkTrimPoint();
    void playNext();
    void finishList(const QString &line);
    QCoro::Task<> retryInit();
    QCoro::Task<> disposeController();
    void cancelWatchdog();

    Options m_options;
    Clock *m_clock = nullptr;
    QPointer<YoutubeController> m_controller;
    QMetaObject::Connection m_subscription;
    ClockTimer *m_trimTimer = nullptr;
    ClockTimer *m_watchdog = nullptr;
    int m_currentIndex = 0;
    bool m_advancing = false;
    bool m_firstEventSeen = false;
    bool m_playbackStarted = false;
    // The list has run to its end: the paused last video stays, and neither a later trim tick nor a
    // late end value finishes it again.
    bool m_finished = false;
    int m_attempts = 0;
    bool m_failed = false;
    bool m_disposed = false;
    bool m_ready = false;
};
