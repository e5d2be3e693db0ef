/*
 * Plays one looping, muted background through a player engine and recovers from stops and errors
 * by itself. The engine's signals keep the playing and completed flags, which the timer's handler
 * reads to choose between doing nothing, playing on and starting over. One single-shot timer
 * serves both the short nudge and the longer reopen, so arming one replaces the other. A refused
 * location is logged and not retried; setPath() with another one starts afresh. The engine and its
 * surface sit behind guarded pointers, as they may be gone before this object is.
 */
#include "catalogue/catalogbackgroundvideo.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/redaction.h"
#include "core/appsettings.h"
#include "media/enginesurface.h"
#include "media/mediaplayerengine.h"
#include "media/mpvplayerengine.h"
#include "media/mpvvideoitem.h"

namespace catalog {

namespace {

// qGuiApp casts whatever application there is; a core-only process (tests, tools) has none.
QGuiApplication *guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

} // namespace

CatalogBackgroundVideo::CatalogBackgroundVideo(const QString &path, CatalogBackgroundServices services, QObject *parent)
    : QObject(parent), m_path(path), m_services(std::move(services))
{
    if (auto *gui = guiApplication(); m_services.followApplicationState && gui) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Losing the keyboard focus is no pause; a hidden or minimised window is.
            if (state == Qt::ApplicationActive)
                appLifecycleChanged(Lifecycle::resumed);
            else if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                appLifecycleChanged(Lifecycle::paused);
        });
    }
    // The timer has to exist before open() runs at the end of the constructor, because open()
    // stops it without a null check.
    m_watchdog = clock()->createTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &ClockTimer::timeout, this, &CatalogBackgroundVideo::watchdogFired);

    VideoPlayerSurface player;
    if (m_services.playerFactory) {
        player = m_services.playerFactory(this);
    } else {
        auto *item = new MpvVideoItem();
        // This sets the QObject owner only; the item still has no visual parent, and so no place
        // in a scene.
        item->setParent(this);
        player = {item->engine(), item};
    }
    m_engine = player.engine;
    m_surface = player.item;
    if (m_engine) {
        m_engine->setProperty(QStringLiteral("title"), QStringLiteral("Catalog background"));
        // 64 MiB (64 * 1024 * 1024) of read-ahead at most, which also bounds the long cache-secs
        // values that open() sets.
        m_engine->setProperty(QStringLiteral("demuxer-max-bytes"), QStringLiteral("67108864"));
        // Cover the box, centred and cropped at its edges; a background needs no fine scaling, no
        // subtitles and no on-screen messages.
        m_engine->setProperty(QStringLiteral("keepaspect"), QStringLiteral("yes"));
        // With the aspect kept, full panscan scales until no bars are left: a 1920x1080 video in a
        // 1080x1920 box grows to about 3413x1920 and loses its sides.
        m_engine->setProperty(QStringLiteral("panscan"), QStringLiteral("1.0"));
        m_engine->setProperty(QStringLiteral("scale"), QStringLiteral("bilinear"));
        m_engine->setProperty(QStringLiteral("dscale"), QStringLiteral("bilinear"));
        m_engine->setProperty(QStringLiteral("sid"), QStringLiteral("no"));
        m_engine->setProperty(QStringLiteral("osd-level"), QStringLiteral("0"));
        connect(m_engine, &MediaPlayerEngine::playing, this, [this] {
            m_playing = true;
            m_completed = false;
        });
        connect(m_engine, &MediaPlayerEngine::paused, this, [this] {
            m_playing = false;
            // Held by us while the window is away: that is no stall to nudge.
            if (!m_inBackground && !m_disposed)
                scheduleWatchdog(false);
        });
        // This signal drives the loop. The flag is set before restart(), which clears it once the
        // seek has been asked for.
        connect(m_engine, &MediaPlayerEngine::completed, this, [this] {
            m_playing = false;
            m_completed = true;
            restart();
        });
        connect(m_engine, &MediaPlayerEngine::errorText, this, &CatalogBackgroundVideo::onError);
        connect(m_engine, &MediaPlayerEngine::firstFrame, this, [this] { setShowing(true); });
    }
    open();
}

CatalogBackgroundVideo::~CatalogBackgroundVideo()
{
    // Set first, so that a pause, error or end reported while the engine is being released can't
    // arm the timer again.
    m_disposed = true;
    if (m_watchdog)
        m_watchdog->stop();
    releaseEngine(this, m_engine, m_surface);
}

QUrl CatalogBackgroundVideo::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Catalogue/CatalogBackgroundVideoView.qml"));
}

Clock *CatalogBackgroundVideo::clock() const
{
    return m_services.clock ? m_services.clock : Clock::instance();
}

AppSettings &CatalogBackgroundVideo::settings() const
{
    return m_services.settings ? *m_services.settings : AppSettings::instance();
}

// The same path is ignored, so a rebuild with an unchanged location doesn't interrupt the picture.
// Another path is opened at once, which also drops a reopen pending for the old one.
void CatalogBackgroundVideo::setPath(const QString &path)
{
    if (m_disposed || path == m_path)
        return;
    m_path = path;
    open();
}

void CatalogBackgroundVideo::attachSurface(QQuickItem *host)
{
    attachEngineSurface(this, m_host, m_surface, host);
}

void CatalogBackgroundVideo::appLifecycleChanged(Lifecycle state)
{
    if (m_disposed || !m_engine)
        return;
    // Stored before pause() is called: the paused handler reads it, and would otherwise take this
    // pause for a stall and arm a nudge.
    m_inBackground = state == Lifecycle::paused;
    if (m_inBackground) {
        m_engine->pause();
        return;
    }
    m_engine->play();
    m_playing = true;
}

void CatalogBackgroundVideo::open()
{
    if (m_disposed)
        return;
    // This open is the pending reopen, if there was one.
    m_watchdog->stop();
    m_playing = false;
    m_completed = false;
    setShowing(false);
    // Classified anew at each open, so a cached file that has been deleted since the last try is
    // refused now, and the retries end.
    const BackgroundSource source = classifyBackgroundSource(m_path, cacheFolderOf(m_services));
    if (source.kind == BackgroundSource::Kind::refused) {
        // Not a copy of the media cache nor a web address: it would not become one by trying again.
        if (m_engine)
            m_engine->stop();
        safePrint(QStringLiteral("❌ Catalog background video open failed: refusing to open ") +
                      redaction::addressForLog(m_path),
                  1);
        return;
    }
    if (!m_engine) {
        safePrint(QStringLiteral("❌ Catalog background video open failed: the player is gone"), 1);
        scheduleWatchdog(true);
        return;
    }
    // Read at each open, so a changed setting takes effect with the next one. A refusal is only
    // logged, since the video can play without this choice.
    const bool softwareDecoding = settings().softwareDecoding();
    if (!m_engine->setProperty(QStringLiteral("hwdec"),
                               softwareDecoding ? QStringLiteral("no") : QStringLiteral("auto")))
        safePrint(QStringLiteral("⚠️ Catalog background video: could not set hwdec: refused"), 2);
    // The player never loops by itself: the file stays open at its end and is sought back to its start.
    const bool repeatOff = m_engine->setProperty(QStringLiteral("loop-file"), QStringLiteral("no")) &&
                           m_engine->setProperty(QStringLiteral("keep-open"), QStringLiteral("yes"));
    // Skipped when repeat could not be switched off, so both flags are then false; the message
    // below therefore tests repeatOff first. Unlike hwdec and the cache options, these are
    // required: the file isn't opened without them, and the whole open is tried again later.
    const bool silent = repeatOff && m_engine->setProperty(QStringLiteral("volume"), QStringLiteral("0"));
    if (!repeatOff || !silent) {
        safePrint(QStringLiteral("❌ Catalog background video open failed: ") +
                      (repeatOff ? QStringLiteral("could not set the volume")
                                 : QStringLiteral("could not switch repeat off")),
                  1);
        scheduleWatchdog(true);
        return;
    }
    const QString &location = source.location;
    // An HLS playlist (.m3u8 in any letter case) gets the same cache options as a local file;
    // other network addresses get a forced cache of 60 s.
    const bool remote =
        source.kind == BackgroundSource::Kind::network && !location.toLower().endsWith(QLatin1String(".m3u8"));
    const bool cacheSet =
        m_engine->setProperty(QStringLiteral("cache"), remote ? QStringLiteral("yes") : QStringLiteral("auto")) &&
        m_engine->setProperty(QStringLiteral("cache-secs"), remote ? QStringLiteral("60") : QStringLiteral("3600000"));
    if (!cacheSet)
        safePrint(QStringLiteral("⚠️ Catalog background video: could not set cache options: refused"), 2);
    m_engine->open(location);
}

void CatalogBackgroundVideo::restart()
{
    if (m_disposed)
        return;
    if (!m_engine) {
        scheduleWatchdog(true);
        return;
    }
    // The file is still loaded at its end because of keep-open, so a seek is enough and the source
    // needn't be opened again.
    m_engine->seek(0);
    m_engine->play();
    m_completed = false;
    m_playing = true;
}

void CatalogBackgroundVideo::scheduleWatchdog(bool reopen)
{
    if (m_disposed || !m_watchdog)
        return;
    // One check at a time: the newest decides.
    m_watchdog->stop();
    m_watchdogReopen = reopen;
    const qint64 wait = reopen ? kReopenMs : kNudgeMs;
    m_watchdogDueMs = clock()->monotonicMs() + wait;
    m_watchdog->start(wait);
}

qint64 CatalogBackgroundVideo::pendingWatchdogMs() const
{
    if (!m_watchdog || !m_watchdog->isActive())
        return 0;
    // Measured on the same clock the timer comes from: armed at 10000 for 3000 ms and asked at
    // 11200, it gives 1800. A timer that is overdue but hasn't fired gives 0, not a negative
    // number.
    return std::max<qint64>(m_watchdogDueMs - clock()->monotonicMs(), 0);
}

void CatalogBackgroundVideo::watchdogFired()
{
    if (m_disposed)
        return;
    if (m_watchdogReopen) {
        open();
        return;
    }
    // The player may have recovered since the timer was armed, or be paused because the window is
    // away; in that case the resume plays it.
    if (m_playing || m_inBackground || !m_engine)
        return;
    if (m_completed) {
        restart();
        return;
    }
    m_engine->play();
    m_playing = true;
}

void CatalogBackgroundVideo::onError(const QString &text)
{
    if (m_disposed)
        return;
    m_playing = false;
    setShowing(false);
    safePrint(QStringLiteral("❌ Catalog background video error: ") + text, 1);
    scheduleWatchdog(true);
}

void CatalogBackgroundVideo::setShowing(bool showing)
{
    if (showing == m_showing)
        return;
    // Stored before the signal, so a listener that reads showing() gets the new value. The test
    // above keeps repeated first frames from signalling again.
    m_showing = showing;
    Q_EMIT showingChanged();
}

} // namespace catalog
