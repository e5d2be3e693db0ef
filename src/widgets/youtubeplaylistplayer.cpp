/*
 * Takes a list of videos through one controller at a time. Each new controller starts a watchdog,
 * which leads to a retry if no value arrives in time, and a ticking timer, which asks for the play
 * position and cuts a video at its end second. An end value or a cut either moves the index and
 * loads the next video after a short pause, or finishes the list. m_advancing keeps one video from
 * being left twice, and m_disposed is checked by callbacks and resumed coroutines before they act.
 */
#include "widgets/youtubeplaylistplayer.h"

#include <QHash>

#include <cmath>
#include <exception>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "widgets/youtubepagecontroller.h"

using Json = nlohmann::ordered_json;

namespace {

int wholeSeconds(const Json &entry, const char *key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number())
        return 0;
    const double value = it->get<double>();
    if (!std::isfinite(value) || value < 0 || value > 1e9)
        return 0;
    return static_cast<int>(value);
}

// A whole number is accepted as an id and written out in digits, so 12345 becomes "12345". Other
// types give an empty text, which the caller drops.
QString idText(const Json &entry)
{
    const auto it = entry.find("videoId");
    if (it == entry.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    return {};
}

YoutubeControllerFactory &installedFactory()
{
    // Made on first use, so a factory can be installed at any time during startup. An empty
    // function means that none is installed.
    static YoutubeControllerFactory factory;
    return factory;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

bool isYoutubeVideoId(const QString &id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        // Comparing code units admits ASCII only; QChar::isLetter() would also let accented and
        // non-Latin letters through.
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::vector<YoutubeVideo> youtubeVideosFrom(const Json &videos)
{
    std::vector<YoutubeVideo> list;
    if (!videos.is_array())
        return list;
    for (const Json &entry : videos) {
        if (!entry.is_object())
            continue;
        YoutubeVideo video;
        video.videoId = idText(entry);
        if (!isYoutubeVideoId(video.videoId)) {
            // An entry with no id at all is skipped quietly; the message is for an id that is
            // there but refused, such as "a b".
            if (!video.videoId.isEmpty())
                safePrint(QStringLiteral("⚠️ YouTube entry dropped: the video id is not one the player can load"),
                          1);
            continue;
        }
        video.startAt = wholeSeconds(entry, "startAt");
        video.endAt = wholeSeconds(entry, "endAt");
        const auto early = entry.find("endEarlyEnabled");
        // Only the JSON value true switches the cut on; 1 or "true" leaves it off.
        video.endEarlyEnabled = early != entry.end() && *early == Json(true);
        list.push_back(video);
    }
    return list;
}

// Codes without a case, 4 among them, become Unknown. That still counts as a sign of life in
// onPlayerValue().
YoutubePlayerState youtubePlayerStateFromCode(int code)
{
    switch (code) {
    case -1:
        return YoutubePlayerState::Unstarted;
    case 0:
        return YoutubePlayerState::Ended;
    case 1:
        return YoutubePlayerState::Playing;
    case 2:
        return YoutubePlayerState::Paused;
    case 3:
        return YoutubePlayerState::Buffering;
    case 5:
        return YoutubePlayerState::Cued;
    default:
        return YoutubePlayerState::Unknown;
    }
}

Json youtubePlayerVars(const YoutubePlayerParams &params)
{
    // An ordered object keeps the keys in the order they are added here, so moving a line changes
    // the text written into the page.
    Json vars = Json::object();
    vars["autoplay"] = 1;
    vars["mute"] = params.mute ? 1 : 0;
    vars["cc_lang_pref"] = "en";
    vars["cc_load_policy"] = 0;
    vars["color"] = "white";
    vars["controls"] = 1;
    vars["disablekb"] = 1;
    vars["enablejsapi"] = 1;
    vars["fs"] = 0;
    vars["hl"] = "en";
    vars["iv_load_policy"] = 1;
    vars["loop"] = 0;
    vars["origin"] = params.origin.toStdString();
    vars["widget_referrer"] = params.origin.toStdString();
    vars["playsinline"] = 1;
    // The sense is reversed: asking for related videos from the same channel gives 0.
    vars["rel"] = params.relatedFromSameChannel ? 0 : 1;
    return vars;
}

// The clock is read from m_options because the parameter has already been moved from. This relies
// on m_options being declared before m_clock.
YoutubePlaylistPlayer::YoutubePlaylistPlayer(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : Clock::instance())
{
    // Settled once for this object: its retries use the same factory even if another is installed
    // later.
    if (!m_options.createController)
        m_options.createController = controllerFactory();
    m_watchdog = m_clock->createTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &ClockTimer::timeout, this, [this] {
        if (m_disposed || m_firstEventSeen)
            return;
        safePrint(QStringLiteral("⚠️ No controller events after 10 seconds."), 3);
        UncaughtErrors::runDetached(retryInit());
    });
    const auto logBuild = [this] {
        safePrint(QStringLiteral("🏗 BUILD key=") + m_options.key + QStringLiteral(" controller=") +
                      boolText(m_controller) + QStringLiteral(" failed=") + boolText(m_failed),
                  3);
    };
    // Connected before initController() runs, so the first controller is logged as well.
    connect(this, &YoutubePlaylistPlayer::controllerChanged, this, logBuild);
    connect(this, &YoutubePlaylistPlayer::failedChanged, this, logBuild);

    safePrint(QStringLiteral("🎬 INIT key=") + m_options.key + QStringLiteral(" hash=") +
                  QString::number(qHash(static_cast<const void *>(this))) + QStringLiteral(" videos=") +
                  QString::number(m_options.videos.size()),
              3);
    logBuild();
    // With an empty list no controller is made and neither timer is started, so there are no
    // retries, and playNext() never divides by a count of zero.
    if (!m_options.videos.empty())
        initController();
}

YoutubePlaylistPlayer::~YoutubePlaylistPlayer()
{
    dispose();
}

void YoutubePlaylistPlayer::setControllerFactory(YoutubeControllerFactory factory)
{
    installedFactory() = std::move(factory);
}

YoutubeControllerFactory YoutubePlaylistPlayer::controllerFactory()
{
    if (const YoutubeControllerFactory &factory = installedFactory())
        return factory;
    return youtubePageControllerFactory();
}

QObject *YoutubePlaylistPlayer::page() const
{
    // Null for a controller of another kind, which has no page for the view to show.
    return qobject_cast<YoutubePageController *>(m_controller.data());
}

QUrl YoutubePlaylistPlayer::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Widgets/YoutubePlayerView.qml"));
}

void YoutubePlaylistPlayer::pointerPressed()
{
    if (m_options.pointerDown)
        m_options.pointerDown();
}

void YoutubePlaylistPlayer::pointerReleased()
{
    if (m_options.pointerUp)
        m_options.pointerUp();
}

void YoutubePlaylistPlayer::initController()
{
    // Counted before the creation is tried, so an attempt that throws or yields no controller uses
    // up one of the five too.
    ++m_attempts;
    safePrint(QStringLiteral("🎬 Creating YouTube controller (attempt ") + QString::number(m_attempts) +
                  QStringLiteral("/ ") + QString::number(kMaxAttempts) + QStringLiteral(")"),
              3);
    // These two belong to the current controller and start afresh with it. m_ready is left alone,
    // so it stays true through a later replacement.
    m_firstEventSeen = false;
    m_playbackStarted = false;
    disconnect(m_subscription);
    cancelWatchdog();

    YoutubePlayerParams params;
    params.mute = m_options.mute;
    params.relatedFromSameChannel = m_options.relatedFromSameChannel;
    params.origin = m_options.origin;
    YoutubeController *controller = nullptr;
    try {
        controller = m_options.createController(params, this);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ YouTube controller could not be created: ") + QString::fromUtf8(error.what()), 3);
    }
    m_controller = controller;
    if (m_controller) {
        m_subscription =
            connect(m_controller.data(), &YoutubeController::playerValue, this, &YoutubePlaylistPlayer::onPlayerValue);
        Q_EMIT controllerChanged();
        // The page is there to be asked once the view has had its turn to show it.
        m_clock->singleShot(0, this, [this] {
            if (m_disposed || !m_controller)
                return;
            safePrint(QStringLiteral("🎬 First frame built -> loading video"), 3);
            loadCurrent();
        });
    }
    // A player that could not be made at all counts as a silent one.
    m_watchdog->start(kWatchdogMs);

    // A retry finds the timer of the previous attempt still here; keeping both would ask for the
    // position twice per tick.
    if (m_trimTimer)
        m_trimTimer->deleteLater();
    m_trimTimer = m_clock->createTimer(this);
    connect(m_trimTimer, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(checkTrimPoint()); });
    m_trimTimer->start(kTrimTickMs);
}

void YoutubePlaylistPlayer::cancelWatchdog()
{
    if (m_watchdog)
        m_watchdog->stop();
}

void YoutubePlaylistPlayer::onPlayerValue(YoutubePlayerState state)
{
    if (m_disposed)
        return;
    // Any value will do, even Unknown: the watchdog only tells a silent player from one that
    // answers. playerReady() is sent for each controller, readyChanged() just the first time.
    if (!m_firstEventSeen) {
        m_firstEventSeen = true;
        cancelWatchdog();
        if (!m_ready) {
            m_ready = true;
            Q_EMIT readyChanged();
        }
        Q_EMIT playerReady();
        safePrint(QStringLiteral("✅ First controller event received"), 3);
    }
    if (state == YoutubePlayerState::Playing && !m_playbackStarted) {
        m_playbackStarted = true;
        safePrint(QStringLiteral("▶️ Playback genuinely started (PlayerState.playing)"), 3);
        Q_EMIT firstPlaying();
    }
    // After a cut the old video may still report its end during the pause before the next load.
    // Without the m_advancing test, a cut at index 1 would move to 2 and that late value on to 3,
    // skipping a video.
    if (state == YoutubePlayerState::Ended && !m_advancing && !m_finished) {
        m_advancing = true;
        playNext();
    }
}

void YoutubePlaylistPlayer::loadCurrent()
{
    if (m_disposed || !m_controller || m_options.videos.empty())
        return;
    // The index stays in range because the list does not change after construction and playNext()
    // moves only within it.
    const YoutubeVideo &video = m_options.videos.at(static_cast<size_t>(m_currentIndex));
    safePrint(QStringLiteral("▶️ Loading video index=") + QString::number(m_currentIndex) + QStringLiteral(" id=") +
                  video.videoId + QStringLiteral(" start=") + QString::number(video.startAt, 'f', 1),
              3);
    // A failed load is logged and nothing more: the exception stops here and does not itself start
    // a retry.
    try {
        m_controller->loadVideoById(video.videoId, video.startAt);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ loadVideoById failed"), 3);
        safePrint(QString::fromUtf8(error.what()), 3);
        safePrint(QStringLiteral("(no stack trace)"), 3);
    }
}

QCoro::Task<> YoutubePlaylistPlayer::checkTrimPoint()
{
    if (m_advancing || !m_controller || !m_firstEventSeen || m_disposed || m_finished)
        co_return;
    // A copy, since the coroutine may resume after this object, and its list with it, has gone.
    const YoutubeVideo video = m_options.videos.at(static_cast<size_t>(m_currentIndex));
    if (!video.endEarlyEnabled || video.endAt <= 0)
        co_return;
    const QPointer<YoutubePlaylistPlayer> self(this);
    const int index = m_currentIndex;
    try {
        // The answer may belong to a video that has been left meanwhile, hence the comparison with
        // the saved index. The guarded pointer has to be tested before any member is read.
        const double now = co_await m_controller->currentTime();
        // The view may have gone, or another tick or an end value moved on meanwhile.
        if (!self || m_disposed || m_advancing || m_finished || index != m_currentIndex)
            co_return;
        // With endAt 90, a reading of 89.6 waits for the next tick and one of 90.6 cuts, so the
        // cut can come about a second late.
        if (now < video.endAt)
            co_return;
        const bool last = m_currentIndex == static_cast<int>(m_options.videos.size()) - 1;
        if (last && !m_options.loop) {
            finishList(QStringLiteral("🛑 Trim reached on last video. Stopping."));
        } else {
            m_advancing = true;
            playNext();
        }
    } catch (const std::exception &) {
        // The next tick tries again.
    }
}

void YoutubePlaylistPlayer::finishList(const QString &line)
{
    safePrint(line, 3);
    // Set before the pause request, so a value that this request brings about finds the list
    // already finished.
    m_finished = true;
    if (m_controller) {
        try {
            m_controller->pause();
        } catch (const std::exception &) {
            // The list is over whether the pause went through or not.
        }
    }
    // Still true when the last video ended by itself, as onPlayerValue() sets it before playNext()
    // leads here.
    m_advancing = false;
    Q_EMIT playbackComplete();
}

// The caller sets m_advancing first; it is cleared either in the delayed load or in finishList().
void YoutubePlaylistPlayer::playNext()
{
    const int count = static_cast<int>(m_options.videos.size());
    if (m_currentIndex < count - 1 || m_options.loop) {
        // With three videos index 2 goes to 3 % 3 = 0. A single looping video stays at 0 and is
        // loaded again.
        m_currentIndex = (m_currentIndex + 1) % count;
        m_clock->singleShot(kAdvanceDelayMs, this, [this] {
            if (m_disposed)
                return;
            loadCurrent();
            // Released only after the load request, so end values that arrive during the 300 ms
            // pause are ignored.
            m_advancing = false;
        });
        return;
    }
    finishList(QStringLiteral("🛑 Last trimmed video reached. Stopping playback."));
}

QCoro::Task<> YoutubePlaylistPlayer::retryInit()
{
    if (m_disposed)
        co_return;
    if (m_attempts < kMaxAttempts) {
        safePrint(QStringLiteral("🔄 Retrying (") + QString::number(m_attempts + 1) + QStringLiteral("/") +
                      QString::number(kMaxAttempts) + QStringLiteral(")..."),
                  3);
        const QPointer<YoutubePlaylistPlayer> self(this);
        co_await disposeController();
        // Checked after each wait, because the object may have been deleted or disposed of while
        // the coroutine was suspended.
        if (!self || m_disposed)
            co_return;
        // The wait grows with the attempts made: 2 s after the first, then 4, 6 and 8 s before the
        // fifth.
        co_await m_clock->delay(static_cast<qint64>(m_attempts) * 2000, this);
        if (!self || m_disposed)
            co_return;
        initController();
        co_return;
    }
    safePrint(QStringLiteral("❌ Maximum retries reached."), 3);
    // Giving up is final: m_failed is never cleared, and the watchdog that leads to retries is
    // started only by initController().
    m_failed = true;
    Q_EMIT failedChanged();
    Q_EMIT playbackComplete();
}

QCoro::Task<> YoutubePlaylistPlayer::disposeController()
{
    safePrint(QStringLiteral("🧹 Disposing controller"), 3);
    disconnect(m_subscription);
    cancelWatchdog();
    // The member is cleared before the close is awaited, so the view lets go of the page and the
    // trim check finds no controller meanwhile. From there on only this local pointer is used, so
    // the coroutine needs no member even if the player is deleted during the close.
    QPointer<YoutubeController> controller = m_controller;
    m_controller = nullptr;
    Q_EMIT controllerChanged();
    if (!controller)
        co_return;
    try {
        co_await controller->close();
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("Controller close error: ") + QString::fromUtf8(error.what()), 3);
    }
    // The controller is a child of the player and may have been deleted with it during the wait.
    if (controller)
        controller->deleteLater();
}

void YoutubePlaylistPlayer::dispose()
{
    if (m_disposed)
        return;
    // Set first, so whatever the steps below set off is already ignored. It also makes the
    // destructor's call do nothing after an explicit dispose().
    m_disposed = true;
    safePrint(QStringLiteral("🗑 DISPOSE key=") + m_options.key, 3);
    if (m_trimTimer)
        m_trimTimer->stop();
    cancelWatchdog();
    disconnect(m_subscription);
    if (YoutubeController *controller = m_controller) {
        m_controller = nullptr;
        try {
            // Started without waiting, since the destructor comes through here as well and cannot
            // suspend.
            UncaughtErrors::runDetached(controller->close());
        } catch (const std::exception &) {
            // Closing on the way out: nothing is left to tell.
        }
        controller->deleteLater();
    }
}
