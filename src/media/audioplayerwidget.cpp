/*
 * Plays one audio item through a media engine, loops or stops it at its end, and reports plays to
 * a session tracker. Loading is a coroutine that opens the source; after that the engine's signals
 * drive the work: the first "playing" opens a record, a position near the end or the end itself
 * leads to completion, and an error closes the record and arms a retry. m_mediaOpened decides
 * whether those signals count, and m_loadGeneration tells a resumed coroutine whether its play is
 * still current. Coroutines can outlive the object, so after a wait they test a QPointer before
 * touching members.
 */
#include "media/audioplayerwidget.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/redaction.h"
#include "base/uncaughterrors.h"
#include "core/appsettings.h"
#include "core/identitymanager.h"
#include "media/mpvplayerengine.h"
#include "proofofplay/sessiontracker.h"

namespace {

// qGuiApp casts whatever application there is; a core-only process (tests, tools) has none.
QGuiApplication *guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

// The view hands over QML's Image.status as a plain int, so these values have to match its
// enumeration: Null 0, Ready 1, Loading 2, Error 3.
constexpr int kImageReady = 1; // Image.Ready
constexpr int kImageError = 3; // Image.Error

bool isLocal(const QString &source)
{
    // A leading slash is the whole test. A "file:" URL therefore counts as not local: it gets no
    // existence check, is not held at its end for looping, and is reported with isLocalFile false.
    return source.startsWith(u'/');
}

// Media addresses often carry tokens in their query: logs show them elided.
QString forLog(const QString &source)
{
    return redaction::addressForLog(source);
}

QString orAudio(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("Audio") : name;
}

} // namespace

// The timers are made before initializePlayer() because a QCoro task runs at once up to its first
// real wait, so part of the load already happens inside this constructor. A signal emitted from
// here, such as readyChanged when there is no splash, has no outside listener yet; the view has to
// read the property.
AudioPlayerWidget::AudioPlayerWidget(AudioPlayerParams params, AudioPlayerServices services, QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_services(std::move(services))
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
    m_retryTimer = clock()->createTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &ClockTimer::timeout, this, [this] {
        if (!m_isDisposed)
            UncaughtErrors::runDetached(loadAudio(m_retrySource));
    });
    m_pauseTimer = clock()->createTimer(this);
    m_pauseTimer->setSingleShot(true);
    // A pause longer than kPauseEndsRecordMs closes the record. The flag makes
    // playingStateChanged() open a fresh one when sound returns: a pause of 10 s stays within one
    // record, a pause of 40 s splits it in two.
    connect(m_pauseTimer, &ClockTimer::timeout, this, [this] {
        if (m_isDisposed || !m_isTracking)
            return;
        stopTracking();
        m_trackingEndedByPause = true;
    });
    m_stableTimer = clock()->createTimer(this);
    m_stableTimer->setSingleShot(true);
    // Fires when kStablePlayMs have passed since the first sound without a failure. A later
    // failure then waits 2 s again instead of the doubled time.
    connect(m_stableTimer, &ClockTimer::timeout, this, [this] { m_retryDelayMs = kRetryMs; });

    safePrint(QStringLiteral("🎵 AudioPlayerWidget INIT"), 1);
    safePrint(QStringLiteral("🎵 URL: ") + forLog(m_params.fullUrl), 1);
    safePrint(QStringLiteral("🎵 Name: ") + m_params.name + QStringLiteral(", mediaId: ") + m_params.mediaId +
                  QStringLiteral(", loop: ") +
                  (m_params.shouldLoop ? QStringLiteral("true") : QStringLiteral("false")) +
                  QStringLiteral(", maxLoops: ") + QString::number(m_params.loopLimit),
              1);
    loadSplash();
    UncaughtErrors::runDetached(initializePlayer());
}

// Closes an open record, then takes the engine down. The disposed flag comes first, so handlers
// and coroutines that check it do nothing more. An injected clock and the tracker are plain
// pointers still used here, so they have to outlive this object.
AudioPlayerWidget::~AudioPlayerWidget()
{
    safePrint(QStringLiteral("🎵 AudioPlayerWidget DISPOSE: ") + forLog(m_params.fullUrl) + QStringLiteral(" (") +
              m_params.name + QStringLiteral(")"));
    m_isDisposed = true;
    m_stopLooping = true;
    if (m_retryTimer)
        m_retryTimer->stop();
    if (m_pauseTimer)
        m_pauseTimer->stop();
    if (m_stableTimer)
        m_stableTimer->stop();
    stopTracking();
    if (m_engine) {
        // Disconnected before stop(), so that whatever the engine emits while stopping does not
        // reach a half-destroyed object.
        disconnect(m_engine, nullptr, this, nullptr);
        m_engine->stop();
        // Deleted here rather than left to QObject's child clean-up, which runs after the members
        // of this class are gone.
        delete m_engine.data();
    }
}

QUrl AudioPlayerWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Media/AudioPlayerView.qml"));
}

// This accessor and the next two follow one rule: an injected object is borrowed, not owned, and
// the process-wide instance is used when none was given.
Clock *AudioPlayerWidget::clock() const
{
    return m_services.clock ? m_services.clock : Clock::instance();
}

AppSettings &AudioPlayerWidget::settings() const
{
    return m_services.settings ? *m_services.settings : AppSettings::instance();
}

IdentityManager &AudioPlayerWidget::identity() const
{
    return m_services.identity ? *m_services.identity : IdentityManager::instance();
}

// ---- splash -----------------------------------------------------------------------------------

void AudioPlayerWidget::loadSplash()
{
    IdentityManager &id = identity();
    const QString path = id.get_SplashScreenFilePath().value_or(QString());
    if (path.isEmpty()) {
        // Nothing to wait for: the progress indicator stays.
        setReady();
        return;
    }
    // The path is appended directly after the port, so it has to bring its own leading slash.
    const QString text = id.get_ConnectionType().value_or(QString()) + QStringLiteral("://") +
                         id.get_IpAddress().value_or(QString()) + QStringLiteral(":") +
                         id.get_PortServiceIp().value_or(QString()) + path;
    m_splashUrl = QUrl(text);
    m_splashFailed = false;
    Q_EMIT splashChanged();
    safePrint(QStringLiteral("🎨 Splash file path: ") + forLog(text));
}

// A failed splash releases the view just as a loaded one does, so a broken image cannot hold it
// back; m_splashFailed then brings the progress indicator back. The values for Null and Loading
// change nothing, and a repeated error emits no second splashChanged.
void AudioPlayerWidget::splashStatus(int status)
{
    if (status == kImageError && !m_splashFailed) {
        m_splashFailed = true;
        Q_EMIT splashChanged();
    }
    if (status == kImageReady || status == kImageError)
        setReady();
}

// Readiness goes one way: nothing sets it back, so readyChanged is emitted at most once.
void AudioPlayerWidget::setReady()
{
    if (m_ready)
        return;
    m_ready = true;
    Q_EMIT readyChanged();
}

// ---- player -----------------------------------------------------------------------------------

QCoro::Task<> AudioPlayerWidget::initializePlayer()
{
    // The object may be deleted while the load below waits; the QPointer turns null then.
    const QPointer<AudioPlayerWidget> self(this);
    try {
        m_engine = m_services.engineFactory ? m_services.engineFactory(this)
                                            : new MpvPlayerEngine(MpvPlayerEngine::Output::Headless, this);
        // The exception ends in the log line below and m_engine stays null, which is why
        // handleMuteChange(), appLifecycleChanged() and the deferred load in update() test it.
        if (!m_engine)
            throw std::runtime_error("no player");
        // Connected before the load, so a mute change during its waits already reaches the engine.
        connect(&settings(), &AppSettings::muteAudioChanged, this, [this](bool) { handleMuteChange(); });
        connect(m_engine, &MediaPlayerEngine::completed, this, [this] {
            // Drops an end reported while no media counts as open, for example by the file that a
            // new load is about to replace.
            if (m_isDisposed || !m_mediaOpened)
                return;
            // Unless it holds the end, the player lets go of a file that played to its end; a
            // restart must then open it again.
            m_fileEnded = !m_keepsEnd;
            safePrint(QStringLiteral("✅ Audio completed naturally"));
            UncaughtErrors::runDetached(handleAudioCompletion());
        });
        connect(m_engine, &MediaPlayerEngine::positionChanged, this, &AudioPlayerWidget::onPosition);
        connect(m_engine, &MediaPlayerEngine::durationChanged, this, &AudioPlayerWidget::onDuration);
        connect(m_engine, &MediaPlayerEngine::playing, this, &AudioPlayerWidget::onEnginePlaying);
        connect(m_engine, &MediaPlayerEngine::errorText, this, &AudioPlayerWidget::onEngineError);

        co_await loadAudio(m_params.fullUrl);
        // self is tested first, because reading m_isDisposed in a destroyed object would be
        // undefined behaviour.
        if (!self || m_isDisposed)
            co_return;
        handleMuteChange();
        // Lets appLifecycleChanged() act. This point is also reached when loadAudio() gave up on a
        // missing file, as that returns normally; m_mediaOpened then still holds lifecycle changes
        // back.
        m_isInitialized = true;
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❌ Error initializing audio player: ") + QString::fromUtf8(error.what()), 1);
    }
}

// Ends the old play, lets the engine settle around a stop, and opens the new source. The source is
// taken by value because it is needed after the waits, when the member it came from may already
// hold another address.
QCoro::Task<> AudioPlayerWidget::loadAudio(QString source)
{
    if (m_isLoading) {
        safePrint(QStringLiteral("⏳ Another audio load in progress, skipping..."));
        co_return;
    }
    m_isLoading = true;
    const QPointer<AudioPlayerWidget> self(this);
    // A completion that waits remembers this number. If it noted 3 and a load raises it to 4, it
    // finds its play replaced and leaves the engine alone.
    const int generation = ++m_loadGeneration;
    safePrint(QStringLiteral("🎵 Loading audio: ") + forLog(source) + QStringLiteral(" (") + orAudio(m_params.name) +
              QStringLiteral(", ") +
              (source.startsWith(QLatin1String("http")) ? QStringLiteral("network")
               : isLocal(source)                        ? QStringLiteral("local")
                                                        : QStringLiteral("other")) +
              QStringLiteral(")"));

    if (isLocal(source)) {
        if (!QFileInfo::exists(source)) {
            safePrint(QStringLiteral("⚠️ Local audio file doesn't exist: ") + forLog(source), 1);
            safePrint(QStringLiteral("❌ Cannot play non-existent audio local file"), 1);
            m_isLoading = false;
            co_return;
        }
        safePrint(QStringLiteral("✅ Local audio file exists: ") + forLog(source), 1);
    }

    stopTracking();
    m_loopCount = 0;
    // From here until open() the engine's position, duration, error and completion signals are
    // ignored, since they would still speak of the previous media.
    m_mediaOpened = false;
    m_awaitingStart = false;
    m_currentSource = source;

    // Each wait returns to the event loop, where this object may be deleted; hence the check after
    // both of them.
    co_await clock()->delay(kSettleMs, this);
    if (!self || m_isDisposed)
        co_return;
    m_engine->stop();
    // A retry armed for an earlier source would otherwise load that one over this. A stable timer
    // left running would reset the back-off on account of media that has just been stopped.
    m_retryTimer->stop();
    m_stableTimer->stop();
    // stop() unloads the previous media; nothing else needs clearing.
    co_await clock()->delay(kSettleMs, this);
    if (!self || m_isDisposed)
        co_return;

    safePrint(QStringLiteral("🎵 Opening media: ") + forLog(source), 1);
    if (isLocal(source)) {
        const QFileInfo file(source);
        // The file may have vanished during the two waits; it is then retried like any other
        // failed load.
        if (!file.exists()) {
            safePrint(QStringLiteral("❌ Local file for audio doesn't exist: ") + forLog(source), 1);
            m_isLoading = false;
            loadFailed(source, QStringLiteral("Local file doesn't exist"));
            co_return;
        }
        safePrint(QStringLiteral("🎵 File size: ") + QString::number(file.size()) + QStringLiteral(" bytes"));
    }

    // A player that unloads a file at its end must open it again for the next loop, which
    // restarts the sound output: seconds of silence on some devices. A local file is held at its
    // end and loops by seeking back; a stream may not seek back, so it is opened again.
    const bool hold = isLocal(source);
    // Set on every load because the engine is reused: a "yes" from a local file would otherwise
    // carry over to a stream. If the engine refuses the property, m_keepsEnd is false and a loop
    // opens the ended file again.
    m_keepsEnd =
        m_engine->setProperty(QStringLiteral("keep-open"), hold ? QStringLiteral("yes") : QStringLiteral("no")) && hold;
    // open() starts playing; the record opens with the first sound, and a refusal arrives as an error.
    m_awaitingStart = true;
    // The flags are set before open(), because the engine may emit signals during the call and the
    // handlers read them.
    m_mediaOpened = true;
    m_fileEnded = false;
    m_engine->open(source);
    if (self && generation == m_loadGeneration)
        m_isLoading = false;
}

// The first "playing" after a load opens the record and starts the stable timer. Later ones, after
// a loop or a resume, just pass the state on. loadFailed() clears m_awaitingStart, so a source
// that fails before it sounds leaves no record.
void AudioPlayerWidget::onEnginePlaying()
{
    if (m_isDisposed)
        return;
    if (m_awaitingStart) {
        m_awaitingStart = false;
        startTracking();
        m_stableTimer->start(kStablePlayMs);
        safePrint(QStringLiteral("✅ Audio playing: ") + orAudio(m_params.name));
        safePrint(QStringLiteral("✅ URL type: ") +
                  (isLocal(m_currentSource) ? QStringLiteral("Local") : QStringLiteral("Network")));
    }
    playingStateChanged(true);
}

void AudioPlayerWidget::onEngineError(const QString &text)
{
    // Only the source that is open can fail; a failure already handled waits for its retry.
    if (m_isDisposed || m_currentSource.isEmpty() || !m_mediaOpened)
        return;
    loadFailed(m_currentSource, text);
}

// Common end of a failed load, whether the engine reported it or the file was gone. Once
// m_mediaOpened is false, further errors about the same source stop in onEngineError() and do not
// double the delay again.
void AudioPlayerWidget::loadFailed(const QString &source, const QString &error)
{
    // The player's text may quote the address itself.
    QString reason = error;
    // Replacing an empty text would insert the substitute between all characters of the message.
    if (!source.isEmpty())
        reason.replace(source, forLog(source));
    safePrint(QStringLiteral("❌ Error loading audio: ") + reason, 1);
    safePrint(QStringLiteral("❌ Stack trace: ") + QStringLiteral("(player report)"), 1);
    safePrint(QStringLiteral("❌ Failed URL: ") + forLog(source), 1);
    // The failed source is not playing: what was recorded of it ends here.
    stopTracking();
    // Left running, it would reset the back-off for a source that plays 3 s and then fails, just 2
    // s after the failure.
    m_stableTimer->stop();
    m_mediaOpened = false;
    m_awaitingStart = false;
    // Uses setPlaying() and not playingStateChanged(): the record is already closed, so the pause
    // timer would have nothing to end.
    setPlaying(false);
    startRetry(source);
}

// Arms one more load of the source. Successive failures wait 2, 4, 8, 16, 32, 60 and then 60 s
// each time, until stable playback or a new URL sets the delay back to 2 s.
void AudioPlayerWidget::startRetry(const QString &source)
{
    if (m_isDisposed)
        return;
    // A source that keeps failing is tried less and less often, so a dead address costs a few
    // requests and log lines a minute rather than one of each every 2 s.
    const qint64 delay = m_retryDelayMs;
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kRetryMaxMs);
    safePrint(QStringLiteral("🔁 Retrying audio in ") + QString::number(delay / 1000) + QStringLiteral("s"));
    m_retrySource = source;
    m_retryTimer->start(delay);
}

// ---- completion -------------------------------------------------------------------------------

void AudioPlayerWidget::onDuration(double seconds)
{
    if (m_isDisposed || !m_mediaOpened)
        return;
    const qint64 ms = qint64(seconds * 1000.0);
    // A zero length is passed over. While no length is known, the near-end and stuck rules in
    // onPosition() are off, and completion rests on the engine's own signal.
    if (ms != 0 && ms != m_knownDurationMs) {
        safePrint(QStringLiteral("📊 Audio duration: ") + QString::number(ms / 1000) + QStringLiteral("s"));
        m_knownDurationMs = ms;
    }
}

// Looks for two things: the last moments of a play, and a play that lasts far longer than its
// file. Positions that arrive while a completion is being handled are skipped, as the tail of the
// old play would look like another near end.
void AudioPlayerWidget::onPosition(double seconds)
{
    if (m_isDisposed || !m_mediaOpened || m_knownDurationMs <= 0 || m_handlingCompletion)
        return;
    const qint64 positionMs = qint64(seconds * 1000.0);
    const qint64 remaining = m_knownDurationMs - positionMs;
    // With a length of 10000 ms and a position of 9.6 s, 400 ms remain, and the completion is told
    // to wait that long. A remainder of zero or less is not a near end.
    if (remaining > 0 && remaining <= kNearEndMs) {
        safePrint(QStringLiteral("⏰ Near end detected: ") + QString::number(remaining) +
                  QStringLiteral("ms remaining"));
        UncaughtErrors::runDetached(handleAudioCompletion(remaining));
        return;
    }
    // A play counts from when its position is seen at the start: the output may begin to sound a
    // second or more after the player starts, and that wait is no sign of a stuck play.
    if (positionMs <= kPlayStartMs)
        m_playStartMono = clock()->monotonicMs();
    // Both sides are whole seconds: a 10 s file counts as stuck at 13 s, since 12 is not above 1.2
    // times 10. A file shorter than a second has duration 0 here and is exempt.
    if (m_isTracking) {
        const qint64 elapsed = (clock()->monotonicMs() - m_playStartMono) / 1000;
        const qint64 duration = m_knownDurationMs / 1000;
        if (duration > 0 && double(elapsed) > 1.2 * double(duration)) {
            safePrint(QStringLiteral("⚠️ Audio stuck? Played ") + QString::number(elapsed) +
                          QStringLiteral("s vs expected ") + QString::number(duration),
                      1);
            UncaughtErrors::runDetached(handleAudioCompletion());
        }
    }
}

// Reached from the engine's completed signal, the near-end rule and the stuck rule. The first
// caller sets m_handlingCompletion, and the others return at once while it works.
QCoro::Task<> AudioPlayerWidget::handleAudioCompletion(qint64 untilEndMs)
{
    if (m_handlingCompletion || m_isDisposed || !m_mediaOpened)
        co_return;
    m_handlingCompletion = true;
    const QPointer<AudioPlayerWidget> self(this);
    const int generation = m_loadGeneration;
    // After a wait: still this view and still the play that ended (no new load meanwhile).
    const auto stillOurs = [&] { return self && !m_isDisposed && generation == m_loadGeneration; };
    try {
        stopTracking();
        bool loop = false;
        const bool looping = m_params.shouldLoop && !m_stopLooping;
        if (looping) {
            if (m_params.loopLimit < 0) {
                loop = true;
            } else {
                // With a limit of 3 the count reaches 1 and 2, which loop, then 3, which stops:
                // three plays. Unlike m_loopCount it is not reset by a reload, so retries after an
                // error do not add plays.
                ++m_completedPlays;
                loop = m_completedPlays < m_params.loopLimit;
            }
        }
        if (loop) {
            ++m_loopCount;
            safePrint(QStringLiteral("🔄 Looping audio (loop #") + QString::number(m_loopCount) + QStringLiteral(")"));
            // A near end still sounds: the next loop starts where this play ends, not before.
            co_await clock()->delay(std::max(kLoopRestartMs, untilEndMs), this);
            if (stillOurs()) {
                // The completed signal may have arrived during the wait and set this flag. An
                // unloaded file is opened again; one that is still open or held at its end is
                // sought back to the start.
                if (m_fileEnded) {
                    m_fileEnded = false;
                    m_engine->open(m_currentSource);
                } else {
                    m_engine->seek(0);
                }
                // Needed here because onEnginePlaying() opens a record itself only for the first
                // sound after a load. It also restarts the clock of the stuck rule when a record
                // opens.
                startTracking();
                m_engine->play();
                safePrint(QStringLiteral("▶️ Audio restarted for loop #") + QString::number(m_loopCount));
            }
        } else {
            // The last play sounds out before the pause; pausing at once would cut up to
            // kNearEndMs.
            if (untilEndMs > 0)
                co_await clock()->delay(untilEndMs, this);
            if (stillOurs()) {
                m_engine->pause();
                safePrint(looping ? QStringLiteral("⏹️ Audio playback completed (no more loops)")
                                  : QStringLiteral("⏹️ Audio playback completed (looping disabled)"));
                playingStateChanged(false);
            }
        }
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❌ Error handling audio completion: ") + QString::fromUtf8(error.what()), 1);
    }
    // Cleared even when a newer load took over: left set, it would make onPosition() and later
    // completions return early for good.
    if (self)
        m_handlingCompletion = false;
}

// ---- transport and lifecycle ------------------------------------------------------------------

void AudioPlayerWidget::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    Q_EMIT playingChanged();
}

// Keeps a short pause within the running record: stopping starts the pause timer, and playing
// again in time cancels it. If the timer has already closed the record, the return of sound opens
// a new one.
void AudioPlayerWidget::playingStateChanged(bool playing)
{
    if (m_isDisposed)
        return;
    setPlaying(playing);
    if (playing) {
        m_pauseTimer->stop();
        if (m_trackingEndedByPause) {
            m_trackingEndedByPause = false;
            startTracking();
        }
    } else {
        m_pauseTimer->start(kPauseEndsRecordMs);
    }
}

void AudioPlayerWidget::appLifecycleChanged(Lifecycle state)
{
    if (m_isDisposed || !m_isInitialized || !m_mediaOpened || !m_engine)
        return;
    if ((state == Lifecycle::paused || state == Lifecycle::inactive) && m_isPlaying) {
        safePrint(QStringLiteral("⏸️ App paused - stopping audio tracking"));
        m_pauseTimer->stop();
        // A hidden app ends the record immediately, without the wait that an ordinary pause gets.
        stopTracking();
        m_engine->pause();
        setPlaying(false);
    } else if (state == Lifecycle::resumed && !m_isPlaying) {
        safePrint(QStringLiteral("▶️ App resumed - restarting audio"));
        m_engine->play();
        // The record was closed when the app went away, without setting m_trackingEndedByPause, so
        // a "playing" signal alone would not open a new one.
        startTracking();
        setPlaying(true);
    }
}

// Mutes through the volume and not by pausing, so playback, loops and records go on in silence.
void AudioPlayerWidget::handleMuteChange()
{
    if (m_isDisposed || !m_engine)
        return;
    m_engine->setProperty(QStringLiteral("volume"),
                          settings().muteAudio() ? QStringLiteral("0") : QStringLiteral("100"));
}

// ---- source changes ---------------------------------------------------------------------------

void AudioPlayerWidget::update(AudioPlayerParams params)
{
    if (m_isDisposed)
        return;
    // With an unchanged URL the running play and its record go on, and just the looping flag is
    // taken over. Switching it off takes effect when the current play ends.
    if (params.fullUrl == m_params.fullUrl) {
        // Switching looping on again for the same source does not undo an earlier off.
        m_params.shouldLoop = params.shouldLoop;
        if (!params.shouldLoop)
            m_stopLooping = true;
        return;
    }
    safePrint(QStringLiteral("🔄 URL changed from ") + forLog(m_params.fullUrl) + QStringLiteral(" to ") +
              forLog(params.fullUrl));
    safePrint(QStringLiteral("🔄 Content ID changed from ") + m_params.mediaId + QStringLiteral(" to ") +
              params.mediaId);
    safePrint(QStringLiteral("🔄 Content Name changed from ") + m_params.name + QStringLiteral(" to ") + params.name);
    // The open record belongs to the old item: close it before its name and id are replaced.
    stopTracking();
    m_params = std::move(params);
    m_loopCount = 0;
    m_completedPlays = 0;
    m_stopLooping = false;
    // The old length would let the near-end and stuck rules fire at the wrong time in the new
    // media.
    m_knownDurationMs = 0;
    m_retryDelayMs = kRetryMs; // a new source starts its own back-off
    const QPointer<AudioPlayerWidget> self(this);
    // Runs on a later turn of the event loop and reads the URL then, so two updates in a row both
    // lead to the latest address.
    clock()->singleShot(0, this, [this, self] {
        if (self && !m_isDisposed && m_engine)
            UncaughtErrors::runDetached(loadAudio(m_params.fullUrl));
    });
}

// ---- proof of play ----------------------------------------------------------------------------

void AudioPlayerWidget::startTracking()
{
    // Returning while a record is open lets callers overlap: after a resume, both the lifecycle
    // handler and a "playing" signal may come here.
    if (m_isTracking || m_params.mediaId.isEmpty() || !m_params.tracker)
        return;
    m_pauseTimer->stop();
    m_trackingEndedByPause = false;
    m_isTracking = true;
    // The wall clock is for the report. Lengths are measured with the monotonic clock, so setting
    // the system time does not change them.
    m_trackingStart = clock()->now();
    m_trackingStartMono = clock()->monotonicMs();
    m_playStartMono = m_trackingStartMono;
    // The length given with the item wins, then the measured one in whole seconds (12340 ms gives
    // 12); with neither, the report carries null.
    nlohmann::ordered_json expected = nullptr;
    if (m_params.durationInSeconds)
        expected = *m_params.durationInSeconds;
    else if (m_knownDurationMs > 0)
        expected = m_knownDurationMs / 1000;
    const nlohmann::ordered_json metadata = {
        {"name", orAudio(m_params.name).toStdString()},
        {"url", m_currentSource.toStdString()},
        {"expectedDuration", expected},
        {"loopCount", m_loopCount},
        {"startTime", m_trackingStart.toString(Qt::ISODateWithMs).toStdString()},
        {"shouldLoop", m_params.shouldLoop},
        {"isLocalFile", isLocal(m_currentSource)},
    };
    UncaughtErrors::runDetached(m_params.tracker->recordContentStart(
        metadata, m_params.mediaId, QStringLiteral("media"), m_params.scheduleId, m_params.source));
}

// Closes the open record and does nothing without one, so the many callers need not check. It
// reads the id and name from m_params and must run before those are replaced.
void AudioPlayerWidget::stopTracking()
{
    if (!m_isTracking)
        return;
    qint64 seconds = 1;
    // A play of 0.4 s is reported as 1 s, and one of 15 minutes as 600 s.
    if (m_trackingStart.isValid())
        seconds = std::clamp<qint64>((clock()->monotonicMs() - m_trackingStartMono) / 1000, 1, kMaxRecordSeconds);
    if (m_params.tracker)
        UncaughtErrors::runDetached(m_params.tracker->recordContentEnd(m_params.mediaId, orAudio(m_params.name),
                                                                       QStringLiteral("media"), seconds));
    m_isTracking = false;
    m_trackingStart = QDateTime();
}
