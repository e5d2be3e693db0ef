/*
 * Plays one video through a player engine and keeps a proof-of-play record of it. A new source
 * goes through init(): it resolves the address to a disk copy, an HLS variant or the network,
 * checks it, sets the player's properties and hands it to openOnPlayer(). Engine signals and three
 * single-shot timers then drive the first-frame wait, the loop and the record. m_isChangingSource
 * folds overlapping opens into one further pass, and m_recording keeps at most one record open.
 * The object may be gone after a co_await, so init() tests a QPointer before it touches members
 * again.
 */
#include "media/videoplayerwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQuickItem>

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/appfunctions.h"
#include "media/enginesurface.h"
#include "base/redaction.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "capability/hlsvariantparser.h"
#include "capability/screencapabilityservice.h"
#include "capability/videoqualityselector.h"
#include "core/appsettings.h"
#include "media/assetmanager.h"
#include "media/mpvplayerengine.h"
#include "media/mpvvideoitem.h"
#include "proofofplay/sessiontracker.h"

namespace {

// qGuiApp casts whatever application there is; a core-only process (tests, tools) has none.
QGuiApplication *guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

const QString kDemuxerBytes = QStringLiteral("67108864"); // 64 MiB, twice the player's default

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool endsWithM3u8(const QString &path)
{
    return path.toLower().endsWith(QLatin1String(".m3u8"));
}

} // namespace

// Everything is wired before the last line: init() runs at once up to its first suspension and
// already uses the engine.
VideoPlayerWidget::VideoPlayerWidget(VideoPlayerParams params, VideoPlayerServices services, QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_services(std::move(services))
{
    safePrint(debugTag() + QStringLiteral(" created url=") + redaction::addressForLog(m_params.url) +
              QStringLiteral(" assetType=") + m_params.sourceKind + QStringLiteral(" shouldLoop=") +
              trueFalse(m_params.shouldLoop));
    if (auto *gui = guiApplication(); m_services.followApplicationState && gui) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Losing the keyboard focus is no pause; a hidden or minimised window is.
            if (state == Qt::ApplicationActive)
                appLifecycleChanged(Lifecycle::resumed);
            else if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                appLifecycleChanged(Lifecycle::paused);
        });
    }
    // Mute and fit are plain properties of the running player; a decoding change opens the source
    // again.
    connect(&settings(), &AppSettings::muteAudioChanged, this, [this] { handleMuteChange(); });
    connect(&settings(), &AppSettings::softwareDecodingChanged, this, [this] { handleDecodingChange(); });
    connect(&settings(), &AppSettings::contentFitChanged, this, [this] { applyContentFit(); });

    m_pauseTimer = clock()->createTimer(this);
    m_pauseTimer->setSingleShot(true);
    // A long pause closes the record; the flag makes the next start of playback open a new one.
    connect(m_pauseTimer, &ClockTimer::timeout, this, [this] {
        if (!m_recording)
            return;
        endSession();
        m_sessionEndedByPause = true;
    });
    m_stablePlayTimer = clock()->createTimer(this);
    m_stablePlayTimer->setSingleShot(true);
    connect(m_stablePlayTimer, &ClockTimer::timeout, this, &VideoPlayerWidget::playbackHeld);
    m_firstFrameTimer = clock()->createTimer(this);
    m_firstFrameTimer->setSingleShot(true);
    connect(m_firstFrameTimer, &ClockTimer::timeout, this, [this] { finishFirstFrameWait(false); });

    VideoPlayerSurface player;
    if (m_services.playerFactory) {
        player = m_services.playerFactory(this);
    } else {
        auto *item = new MpvVideoItem();
        item->setParent(this);
        player = {item->engine(), item};
    }
    m_engine = player.engine;
    m_surface = player.item;
    // Without an engine init() fails, yet still reports ready so that the caller is not left
    // waiting.
    if (m_engine) {
        setSafeProperty(QStringLiteral("title"),
                        m_params.contentName.isEmpty() ? QStringLiteral("Video Player") : m_params.contentName);
        setSafeProperty(QStringLiteral("demuxer-max-bytes"), kDemuxerBytes);
        setSafeProperty(QStringLiteral("demuxer-max-back-bytes"), kDemuxerBytes);
        applyContentFit();
        connect(m_engine, &MediaPlayerEngine::playing, this, [this] { playingStateChanged(true); });
        connect(m_engine, &MediaPlayerEngine::completed, this, &VideoPlayerWidget::onCompleted);
        connect(m_engine, &MediaPlayerEngine::errorText, this, &VideoPlayerWidget::onError);
        connect(m_engine, &MediaPlayerEngine::errorLine, this, &VideoPlayerWidget::onErrorLine);
        // A frame that comes after the timer gave up is ignored, as the wait is already over.
        connect(m_engine, &MediaPlayerEngine::firstFrame, this, [this] {
            if (m_waitingFirstFrame)
                finishFirstFrameWait(true);
        });
    }
    if (m_params.url.startsWith(QLatin1String("http")))
        takeNetworkStartupPriority();
    UncaughtErrors::runDetached(init(QStringLiteral("initState")));
}

VideoPlayerWidget::~VideoPlayerWidget()
{
    safePrint(debugTag() + QStringLiteral(" disposed url=") + redaction::addressForLog(m_params.url) +
              QStringLiteral(" inits=") + QString::number(m_totalInitCalls) + QStringLiteral(" opens=") +
              QString::number(m_totalOpenCalls));
    // Set first: handlers that test it then do nothing during the teardown.
    m_disposed = true;
    for (ClockTimer *timer : {m_pauseTimer.data(), m_stablePlayTimer.data(), m_firstFrameTimer.data()}) {
        if (timer)
            timer->stop();
    }
    endSession();
    // The hold is kept in the asset manager and would otherwise stay after this object.
    releaseNetworkStartupPriority();
    releaseEngine(this, m_engine, m_surface);
}

QUrl VideoPlayerWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Media/VideoPlayerView.qml"));
}

Clock *VideoPlayerWidget::clock() const
{
    return m_services.clock ? m_services.clock : Clock::instance();
}

AssetManager &VideoPlayerWidget::assets() const
{
    return m_services.assets ? *m_services.assets : AssetManager::instance();
}

AppSettings &VideoPlayerWidget::settings() const
{
    return m_services.settings ? *m_services.settings : AppSettings::instance();
}

std::optional<ScreenProfile> VideoPlayerWidget::profile() const
{
    if (m_services.profile)
        return m_services.profile();
    return ScreenCapabilityService::instance().effectiveProfileOrNull();
}

// A supplied manager is not owned; the own one is made at the first request and dies with this
// object.
QNetworkAccessManager *VideoPlayerWidget::network()
{
    if (m_services.network)
        return m_services.network;
    if (!m_ownNetwork)
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
    return m_ownNetwork.get();
}

// The low 16 bits of the object's address tell players of the same name apart: one at 0x7f001a2b
// logs as "[VID#1a2b ...]".
QString VideoPlayerWidget::debugTag() const
{
    const QString name = m_params.contentName.isEmpty() ? QStringLiteral("?") : m_params.contentName;
    return QStringLiteral("[VID#") + QString::number(reinterpret_cast<quintptr>(this) & 0xffff, 16) +
           QStringLiteral(" \"") + name + QStringLiteral("\"]");
}

QString VideoPlayerWidget::displayName() const
{
    const QString name = m_params.contentName.trimmed();
    return name.isEmpty() ? QStringLiteral("Unknown Video") : name;
}

// Stricter than the startsWith("http") tests elsewhere: a scheme such as "httpx" passes those but
// not this one, nor does an address without a host.
bool VideoPlayerWidget::isNetworkAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// "videos/b.mp4" gives "b.mp4"; a text without a slash comes back whole, and one that ends in a
// slash gives an empty name.
QString VideoPlayerWidget::lastSegment(const QString &text)
{
    const qsizetype slash = text.lastIndexOf(u'/');
    return slash < 0 ? text : text.mid(slash + 1);
}

// ---- updates ---------------------------------------------------------------------------------

void VideoPlayerWidget::update(VideoPlayerParams params)
{
    // Only the address, contentId and shouldLoop cause a new open; a new name, mute flag or
    // callback is stored without one.
    const bool urlChanged = params.url != m_params.url;
    const bool changed =
        urlChanged || params.contentId != m_params.contentId || params.shouldLoop != m_params.shouldLoop;
    if (changed) {
        safePrint(debugTag() + QStringLiteral(" update url ") + redaction::addressForLog(m_params.url) +
                  QStringLiteral(" -> ") + redaction::addressForLog(params.url) + QStringLiteral(", contentId ") +
                  m_params.contentId + QStringLiteral(" -> ") + params.contentId + QStringLiteral(", shouldLoop ") +
                  trueFalse(m_params.shouldLoop) + QStringLiteral(" -> ") + trueFalse(params.shouldLoop));
        safePrint(QStringLiteral("🔄 Content changed, swapping source..."));
        // The record ends under the old identity.
        endSession();
    }
    // Replaced after endSession(), which reads the old contentId and name from m_params.
    m_params = std::move(params);
    if (!changed)
        return;
    if (urlChanged) {
        // The variant belongs to the old master playlist, and new content starts again at the
        // screen's initial quality.
        m_variantMasterUrl.clear();
        m_variantUrl.clear();
        m_firstVariantChosen = false;
        m_openRetrySteps = 0; // other content: its first failure is retried soon again
    }
    UncaughtErrors::runDetached(init(QStringLiteral("didUpdateWidget (url/contentId/shouldLoop changed)")));
}

void VideoPlayerWidget::attachSurface(QQuickItem *host)
{
    attachEngineSurface(this, m_host, m_surface, host);
}

// ---- opening ---------------------------------------------------------------------------------

QCoro::Task<> VideoPlayerWidget::init(QString reason)
{
    // Becomes null when the widget is deleted during a co_await. It must be tested before
    // m_disposed, which is itself a member.
    const QPointer<VideoPlayerWidget> self(this);
    ++m_totalInitCalls;
    // Several requests during one open raise the same flag and lead to one more pass, which reads
    // the m_params of that moment.
    if (m_isChangingSource) {
        m_reinitRequested = true;
        safePrint(debugTag() + QStringLiteral(" ⛔ _init() EARLY RETURN — already changing source (reason was: ") +
                  reason + QStringLiteral(") — queued to re-run afterwards"));
        co_return;
    }
    safePrint(debugTag() + QStringLiteral(" _init(") + reason + QStringLiteral(")"));
    m_isChangingSource = true;
    cancelOpenRetry(); // this open is the retry
    // The previous open may have given the hold back at its first frame, so it is taken again.
    if (m_params.url.startsWith(QLatin1String("http")))
        takeNetworkStartupPriority();
    try {
        if (!m_engine)
            throw std::runtime_error("the player could not be created");
        setSafeProperty(QStringLiteral("hwdec"),
                        settings().softwareDecoding() ? QStringLiteral("no") : QStringLiteral("auto"));
        const QString path = co_await resolvedPath();
        if (!self || m_disposed)
            co_return;
        handleMuteChange();
        safePrint(QStringLiteral("📁 Resolved video path: ") + redaction::addressForLog(path), 1);
        // The player's own loops stay off: each pass has to end in onCompleted(), where the record
        // is closed and a new one begun.
        setSafeProperty(QStringLiteral("loop-file"), QStringLiteral("no"));
        setSafeProperty(QStringLiteral("loop-playlist"), QStringLiteral("no"));
        const bool isLocal = !path.startsWith(QLatin1String("http"));
        logPlayback(path);
        // Only http(s) goes to the network, and only copies the cache made or the packaged
        // assets are opened from the disk: a server text must not name any other file.
        if (isLocal ? !isOpenableLocal(path) : !isNetworkAddress(path))
            throw std::runtime_error(("refusing to open " + redaction::addressForLog(path)).toStdString());
        applyCacheModeForSource(isLocal, path);
        // update() may replace m_params during this wait. The path opened below is then the old
        // one, and the queued request opens the new one.
        co_await clock()->delay(kOpenSettleMs, this);
        if (!self || m_disposed)
            co_return;
        openOnPlayer(path);
        startTrackingLoop();
        startFirstFrameWait();
        m_initialized = true;
        // Lowered before the callback: an onReady that calls update() then starts its open at once
        // instead of queuing it.
        m_isChangingSource = false;
        reportReadyOnce();
    } catch (const std::exception &error) {
        if (!self || m_disposed)
            co_return;
        safePrint(QStringLiteral("❌ Video init error: ") + QString::fromUtf8(error.what()), 0);
        m_isChangingSource = false;
        releaseNetworkStartupPriority();
        reportReadyOnce();
        // Nothing will show: the caller stops waiting for a picture.
        setReady();
    }
    // Reached after success and failure alike; onReady may have deleted the widget, hence the
    // test. The request flag goes down before the call, or the nested init() would find it raised
    // and repeat without end.
    if (self && !m_disposed && m_reinitRequested) {
        m_reinitRequested = false;
        m_isChangingSource = false;
        co_await init(QStringLiteral("queued re-init (requested during previous _init)"));
    }
}

// Prefers a copy on disk. An HLS address without one becomes a variant of its master playlist, an
// "assets" source without one its network address if it has any, and other sources stay as they
// are. The result is not yet checked; init() does that before the open.
QCoro::Task<QString> VideoPlayerWidget::resolvedPath()
{
    const QPointer<VideoPlayerWidget> self(this);
    // A copy, because update() may change m_params while the variant is being fetched.
    const QString url = m_params.url;
    if (AssetManager::isHls(url)) {
        const std::optional<QString> folder = AssetManager::tryGetHlsFolder(url, m_params.mediaId);
        if (!folder) {
            safePrint(debugTag() +
                          QStringLiteral(" ⚠️ _getResolvedPath() → HLS URL didn't match expected folder shape, "
                                         "skipping local HLS lookup: ") +
                          redaction::addressForLog(url),
                      1);
            co_return co_await resolveHlsVariantUri(url);
        }
        if (const auto local = assets().getAsset(QLatin1String(AssetManager::kHlsPlaylistName), *folder)) {
            safePrint(debugTag() + QStringLiteral(" local HLS copy plays from disk: mediaId=") +
                          (m_params.mediaId.isEmpty() ? QStringLiteral("(none)") : m_params.mediaId) +
                          QStringLiteral(" folder=") + *folder + QStringLiteral(" playlist=") + *local,
                      1);
            co_return *local;
        }
        safePrint(QStringLiteral("📺 LOCAL HLS NOT FOUND, USING NETWORK"), 1);
        co_return co_await resolveHlsVariantUri(url);
    }
    if (m_params.sourceKind == QLatin1String("assets")) {
        const QString name = lastSegment(url);
        if (const auto local = assets().getAsset(name))
            co_return *local;
        // networkUrl goes before url, and url counts only when it is http. With neither, the text
        // falls through unchanged and init() judges it as a local path.
        std::optional<QString> address = m_params.networkUrl;
        if (!address && url.startsWith(QLatin1String("http")))
            address = url;
        if (address && !address->isEmpty()) {
            safePrint(QStringLiteral("⚠️ Local asset missing, streaming from network: ") + name, 1);
            // mpv may treat an http source as unseekable when the server offers no ranges; this
            // turns seeking on all the same.
            setSafeProperty(QStringLiteral("force-seekable"), QStringLiteral("yes"));
            // Fetched under the name looked up above, so a later open can find the copy on disk.
            if (isNetworkAddress(*address))
                UncaughtErrors::runDetached(assets().downloadAsset(*address, name));
            co_return *address;
        }
    }
    co_return url;
}

// Picks one rendition by the screen's quality. Whatever fails on the way returns the master
// address, and mpv then chooses a rendition itself. A success is remembered per master, a failure
// is not, so the next open tries again.
QCoro::Task<QString> VideoPlayerWidget::resolveHlsVariantUri(QString master)
{
    const QPointer<VideoPlayerWidget> self(this);
    // A copy: the task's promise moves from an lvalue it is given, which would empty the member.
    if (master == m_variantMasterUrl && !m_variantUrl.isEmpty())
        co_return QString(m_variantUrl);
    if (!isNetworkAddress(master))
        co_return master; // refused by the open; nothing is fetched from elsewhere
    QNetworkRequest request{QUrl(master)};
    // A server that goes silent ends in an error here; without the limit init() would stay
    // suspended and later opens would just queue.
    request.setTransferTimeout(kMasterTimeoutMs);
    const QPointer<QNetworkReply> reply = network()->get(request);
    co_await waitForSignal(reply.data(), &QNetworkReply::finished, this);
    if (!self || !reply) {
        if (reply)
            reply->deleteLater();
        co_return master;
    }
    reply->deleteLater();
    // Failures before any response, such as an unknown host, have no status. A 404 also sets
    // error() but carries one, and is handled by the next check.
    if (reply->error() != QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0) {
        safePrint(debugTag() + QStringLiteral(" ⚠️ _resolveHlsVariantUri() failed: ") + reply->errorString() +
                      QStringLiteral(" — falling back to master URL (mpv's own ABR will handle variant selection): ") +
                      redaction::addressForLog(master),
                  1);
        co_return master;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (status != 200 || body.isEmpty()) {
        safePrint(debugTag() + QStringLiteral(" ⚠️ _resolveHlsVariantUri() — master playlist fetch returned ") +
                      QString::number(status) +
                      QStringLiteral(", falling back to master URL (mpv's own ABR will handle variant selection): ") +
                      redaction::addressForLog(master),
                  1);
        co_return master;
    }
    const QList<HlsVariant> variants = HlsVariantParser::parse(QString::fromUtf8(body), QUrl(master));
    if (variants.isEmpty()) {
        safePrint(debugTag() +
                      QStringLiteral(" ⚠️ _resolveHlsVariantUri() — no parseable variants in master playlist, "
                                     "falling back to master URL: ") +
                      redaction::addressForLog(master),
                  1);
        co_return master;
    }
    // Without a profile the ceiling stays at 720p. With one, the first choice uses initialQuality
    // and a later one maximumQuality.
    VideoQuality ceiling = VideoQuality::hd720;
    if (const std::optional<ScreenProfile> screen = profile())
        ceiling = m_firstVariantChosen ? screen->maximumQuality : screen->initialQuality;
    else
        safePrint(debugTag() +
                      QStringLiteral(" ⚠️ _resolveHlsVariantUri() — ScreenCapabilityService profile not yet "
                                     "available, using hd720 as a conservative ceiling"),
                  1);
    m_firstVariantChosen = true;
    const HlsVariant chosen = VideoQualitySelector::selectForCeiling(variants, ceiling);
    m_variantMasterUrl = master;
    m_variantUrl = chosen.uri.toString();
    safePrint(debugTag() + QStringLiteral(" chose ") + QString::number(chosen.width) + QStringLiteral("x") +
              QString::number(chosen.height) + QStringLiteral(" under ceiling ") +
              QString::number(VideoQualitySelector::ceilingHeightPx(ceiling)) + QStringLiteral(" of ") +
              QString::number(variants.size()) + QStringLiteral(" variants"));
    co_return QString(m_variantUrl);
}

// Properties outlast the file they were set for, so cache, cache-secs and cache-on-disk are set in
// each branch. A local MP4 plays uncached, a local playlist through memory, and a network source
// through a cache on disk.
void VideoPlayerWidget::applyCacheModeForSource(bool isLocal, const QString &path)
{
    const bool hls = endsWithM3u8(path);
    if (isLocal && hls) {
        // 3600000 seconds are 1000 hours, so in practice the byte limit from the constructor ends
        // the prefetch.
        setSafeProperty(QStringLiteral("cache-secs"), QStringLiteral("3600000"));
        setSafeProperty(QStringLiteral("cache"), QStringLiteral("yes"));
        setSafeProperty(QStringLiteral("cache-on-disk"), QStringLiteral("no"));
        setSafeProperty(QStringLiteral("demuxer-readahead-secs"), QStringLiteral("30"));
    } else if (isLocal) {
        setSafeProperty(QStringLiteral("cache-secs"), QStringLiteral("3600000"));
        setSafeProperty(QStringLiteral("cache"), QStringLiteral("no"));
        setSafeProperty(QStringLiteral("cache-on-disk"), QStringLiteral("no"));
    } else {
        setSafeProperty(QStringLiteral("cache-secs"), hls ? QStringLiteral("3600000") : QStringLiteral("60"));
        setSafeProperty(QStringLiteral("cache"), QStringLiteral("yes"));
        setSafeProperty(QStringLiteral("cache-on-disk"), QStringLiteral("yes"));
    }
    safePrint(QStringLiteral("Cache mode: local=") + trueFalse(isLocal) + QStringLiteral(" localHls=") +
              trueFalse(isLocal && hls) + QStringLiteral(" path=") + redaction::addressForLog(path));
}

bool VideoPlayerWidget::setSafeProperty(const QString &name, const QString &value)
{
    if (m_engine && m_engine->setProperty(name, value)) {
        safePrint(QStringLiteral("🔧 Successfully set ") + name + QStringLiteral(" to ") + value);
        return true;
    }
    safePrint(QStringLiteral("⚠️ Failed to set property ") + name + QStringLiteral(": refused"), 2);
    return false;
}

// Compares real locations, not texts: apart from packaged resources, a path passes when its
// canonical form lies below the canonical form of an allowed folder.
bool VideoPlayerWidget::isOpenableLocal(const QString &path) const
{
    // A C string ends at a null character, so the player could open a shorter path than the one
    // checked here.
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    // Packaged resources are ours by construction.
    if (path.startsWith(QLatin1String(":/")) || path.startsWith(QLatin1String("qrc:/")))
        return true;
    const QFileInfo file(path);
    if (!file.isAbsolute())
        return false;
    // Resolves links and "..", and is empty for a file that does not exist:
    // "/cache/../other/a.mp4" becomes "/other/a.mp4" and then matches no "/cache" root.
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    QStringList roots = m_services.localRoots.value_or(
        QStringList{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"))});
    if (const auto cache = assets().cacheFolder())
        roots << *cache;
    return std::any_of(roots.cbegin(), roots.cend(), [&](const QString &root) {
        // The slash keeps "/data/cache-old/a.mp4" out of "/data/cache". A root that does not exist
        // has an empty base, which would otherwise match any path that begins with a slash.
        const QString base = QFileInfo(root).canonicalFilePath();
        return !base.isEmpty() && canonical.startsWith(base + QLatin1Char('/'));
    });
}

void VideoPlayerWidget::openOnPlayer(const QString &path)
{
    ++m_totalOpenCalls;
    m_currentSource = path;
    // Held at its end, the last picture stays on screen and a loop only seeks back: reopening
    // the file would leave the box black for half a second. A stream may not seek back, so a
    // looping one is let go at its end and opened again.
    const bool hold = !m_params.shouldLoop || !isNetworkAddress(path);
    // True only when the player accepted the setting. A looping file on disk is held and a looping
    // stream is not; without a loop both are held. onCompleted() chooses between seek and open by
    // this flag.
    m_holdsEnd = setSafeProperty(QStringLiteral("keep-open"), yesNo(hold)) && hold;
    m_engine->open(path);
}

void VideoPlayerWidget::logPlayback(const QString &path) const
{
    const bool isLocal = !path.startsWith(QLatin1String("http"));
    safePrint(QStringLiteral("[PLAYBACK] ") + displayName() + QStringLiteral(" : Play from ") +
                  (isLocal ? QStringLiteral("Local") : QStringLiteral("URL")) + QStringLiteral(" | path=") +
                  redaction::addressForLog(path),
              1);
}

// Either source of silence is enough. Run again on each open, since new params may carry another
// mute flag.
void VideoPlayerWidget::handleMuteChange()
{
    const bool silent = settings().muteAudio() || m_params.muted;
    setSafeProperty(QStringLiteral("volume"), silent ? QStringLiteral("0") : QStringLiteral("100"));
}

void VideoPlayerWidget::handleDecodingChange()
{
    if (m_disposed)
        return;
    m_initialized = false;
    // The record stays open across this: startSession() keeps one that is running.
    UncaughtErrors::runDetached(init(QStringLiteral("_handleDecodingChange (softwareDecoding toggled)")));
}

void VideoPlayerWidget::applyContentFit()
{
    // The surface always fills the box; mpv fits the picture inside it on black unless stretched.
    const bool stretch = settings().contentFit() == QLatin1String("stretch");
    setSafeProperty(QStringLiteral("keepaspect"), yesNo(!stretch));
}

// ---- first frame and readiness -----------------------------------------------------------------

void VideoPlayerWidget::startFirstFrameWait()
{
    // Every open waits for its own first frame: that is when the network-start hold goes back.
    m_waitingFirstFrame = true;
    // Judged by the address in the params, not the resolved path: an http video with a copy on
    // disk still gets the network limit.
    m_firstFrameTimer->start(m_params.url.startsWith(QLatin1String("http")) ? kNetworkFirstFrameMs
                                                                            : kLocalFirstFrameMs);
}

// Reached by the frame or by the timer; whichever comes second finds the flag down. Both make the
// box ready, but onFirstFrame is called for a real frame alone, and once in the widget's life.
void VideoPlayerWidget::finishFirstFrameWait(bool frameShown)
{
    if (!m_waitingFirstFrame)
        return;
    m_waitingFirstFrame = false;
    m_firstFrameTimer->stop();
    releaseNetworkStartupPriority();
    if (frameShown) {
        setReady();
        if (!m_firstFrameReported) {
            m_firstFrameReported = true;
            if (m_params.onFirstFrame)
                m_params.onFirstFrame();
        }
        return;
    }
    const qint64 seconds =
        (m_params.url.startsWith(QLatin1String("http")) ? kNetworkFirstFrameMs : kLocalFirstFrameMs) / 1000;
    if (!m_firstFrameReported)
        safePrint(QStringLiteral("⚠️ First frame not confirmed within ") + QString::number(seconds) +
                      QStringLiteral("s for ") + m_params.contentName +
                      QStringLiteral(" — NOT calling onFirstFrame; leaving readiness to the caller's own timeout"),
                  1);
    // Given up: the box stays black and the caller may go on.
    setReady();
}

// The flag pairs each true with one false at the asset manager, however often init() asks.
void VideoPlayerWidget::takeNetworkStartupPriority()
{
    if (m_holdsStartupPriority)
        return;
    m_holdsStartupPriority = true;
    assets().setNetworkPlaybackStartupPriority(true);
}

void VideoPlayerWidget::releaseNetworkStartupPriority()
{
    if (!m_holdsStartupPriority)
        return;
    m_holdsStartupPriority = false;
    assets().setNetworkPlaybackStartupPriority(false);
}

void VideoPlayerWidget::setReady()
{
    if (m_ready)
        return;
    m_ready = true;
    Q_EMIT readyChanged();
}

// Not the same as `ready`: onReady comes once the source was handed to the player or the open
// failed, while `ready` follows a shown frame, a wait given up or a failure.
void VideoPlayerWidget::reportReadyOnce()
{
    if (m_readyReported)
        return;
    m_readyReported = true;
    if (m_params.onReady)
        m_params.onReady();
}

// ---- transport and proof of play --------------------------------------------------------------

void VideoPlayerWidget::playingStateChanged(bool playing)
{
    if (m_disposed)
        return;
    if (playing) {
        logState(QStringLiteral("playing"));
        // Each start resets the count, so restarts that come faster than kStablePlayMs do not
        // reach playbackHeld().
        m_stablePlayTimer->start(kStablePlayMs);
        // A pause shorter than kPauseEndsRecordMs leaves the record running, its own time
        // included.
        m_pauseTimer->stop();
        // The copy on disk is dropped only on proof: a start of any other source than the reopened
        // network one leaves the flag set.
        if (m_dropLocalWhenNetworkPlays && m_currentSource == m_networkReopenSource) {
            // The network copy plays, so the local one really was broken.
            m_dropLocalWhenNetworkPlays = false;
            invalidateCurrentLocalCache();
            refetchDroppedCopy();
        }
        // Limited to a record the pause timer closed; the first one is opened by init() through
        // startTrackingLoop().
        if (m_sessionEndedByPause)
            startSession();
        return;
    }
    logState(QStringLiteral("paused"));
    m_pauseTimer->start(kPauseEndsRecordMs);
}

void VideoPlayerWidget::appLifecycleChanged(Lifecycle state)
{
    if (m_disposed || !m_engine)
        return;
    if (state == Lifecycle::paused) {
        m_engine->pause();
        m_pauseTimer->stop();
        endSession();
    } else if (state == Lifecycle::resumed) {
        m_engine->play();
        startTrackingLoop();
    }
}

void VideoPlayerWidget::onCompleted()
{
    logState(QStringLiteral("completed"));
    if (!m_params.shouldLoop || m_disposed)
        return;
    // Each pass of the loop is a record of its own.
    endSession();
    if (!m_params.contentId.isEmpty())
        startSession();
    if (m_currentSource.isEmpty()) {
        safePrint(debugTag() + QStringLiteral(" loop restart failed: nothing to restart"), 0);
        return;
    }
    // The player never loops by itself: a file held at its end seeks back; one it let go of,
    // or a loop that moves to another source (a copy that landed), is opened again.
    const QString next = loopSource();
    // When a disk copy lands during a pass, loopSource() can give another path than the one held,
    // and a seek would repeat the old source.
    if (m_holdsEnd && next == m_currentSource) {
        m_engine->seek(0);
        m_engine->play();
        // The file never stopped: no new start, so the stable-play count keeps running.
        logState(QStringLiteral("playing"));
        return;
    }
    openOnPlayer(next);
}

void VideoPlayerWidget::startTrackingLoop()
{
    if (!m_params.contentId.isEmpty())
        startSession();
}

void VideoPlayerWidget::startSession()
{
    // Done even when a record is already open: playback goes on, so a pending end is cancelled.
    m_pauseTimer->stop();
    m_sessionEndedByPause = false;
    // One record at a time: a retry or a resume while one is open keeps it.
    if (m_recording || m_params.contentId.isEmpty())
        return;
    m_recording = true;
    // Durations use the monotonic clock, which changes of the system time do not shift; the wall
    // time goes into the metadata alone.
    m_sessionStartMono = clock()->monotonicMs();
    if (!m_params.tracker)
        return;
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
    metadata["name"] = (m_params.contentName.isEmpty() ? QStringLiteral("Video") : m_params.contentName).toStdString();
    metadata["url"] = m_params.url.toStdString();
    metadata["startTime"] = clock()->now().toString(Qt::ISODateWithMs).toStdString();
    UncaughtErrors::runDetached(m_params.tracker->recordContentStart(
        metadata, m_params.contentId, QStringLiteral("media"), m_params.scheduleId, m_params.source));
}

void VideoPlayerWidget::endSession()
{
    // Each record is ended exactly once.
    if (!m_recording)
        return;
    m_recording = false;
    // Whole seconds, cut down and held to at least 1: 400 ms count as 1 and 2900 ms as 2.
    // kMaxRecordSeconds bounds the other end.
    const qint64 seconds =
        std::clamp<qint64>((clock()->monotonicMs() - m_sessionStartMono) / 1000, 1, kMaxRecordSeconds);
    if (m_params.tracker && !m_params.contentId.isEmpty())
        UncaughtErrors::runDetached(m_params.tracker->recordContentEnd(
            m_params.contentId, m_params.contentName.isEmpty() ? QStringLiteral("Video") : m_params.contentName,
            QStringLiteral("media"), seconds));
}

void VideoPlayerWidget::logState(const QString &state)
{
    if (state == m_lastState)
        return;
    m_lastState = state;
    safePrint(QStringLiteral("🎬 VIDEO STATE: ") + state, 2);
}
