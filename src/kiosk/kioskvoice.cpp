/*
 * Plays ticket calls over the hall's speakers one after another: a chime, then speech from
 * recorded clips joined into a WAV file, or from the speech engine. announce() drops repeats and
 * queues a job, drain() hands the jobs to play() in order, and play() prepares the speech while
 * the chime is still sounding. Coroutines do the waiting on the event loop, while file writing and
 * bulk decoding go to worker threads. The object may be destroyed during a wait, so coroutines
 * that use members afterwards hold a QPointer and check it first. warmUp() shortens the first
 * calls by filling the clip cache, but clip() also loads on demand.
 */
#include "kiosk/kioskvoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextToSpeech>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <qcoro/qcorofuture.h>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/signalwait.h"
#include "media/mpvplayerengine.h"

namespace kiosk {

namespace {

const QString kTag = QStringLiteral("QMS voice: ");
const QString kDingClip = QStringLiteral("DingDong/DingDong.wav");
// Each name is both a subfolder of the assets folder and the first part of a cache key such as
// "soundsEn/name.wav".
const QStringList kClipFolders{QStringLiteral("soundsAr"), QStringLiteral("soundsEn")};
// A sentence that never reports its end must not hold the hall's calls for good.
constexpr qint64 kSpeechLimitMs = 30000;
// Limits the wait for the chime to report that it plays; after that the call goes on regardless.
constexpr qint64 kDingStartLimitMs = 1000;
constexpr int kSoundServerBufferMs = 50;

void voiceLog(const QString &text, int level)
{
    safePrint(text, level);
}

// Rounds to the nearest millisecond. The clip gap of 1440 samples for 60 ms means 24000 samples a
// second, so 16800 samples give 700.
qint64 samplesMs(std::size_t samples)
{
    return std::llround(double(samples) * 1000.0 / kVoiceRate);
}

// Qt may list the speechd plugin although the speech-dispatcher program is not installed, so both
// are checked. Without speechd and flite the first engine listed is taken; an empty list gives an
// empty name.
QString defaultSpeechEngine()
{
    const QStringList engines = QTextToSpeech::availableEngines();
    if (engines.contains(QLatin1String("speechd")) &&
        !QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty())
        return QStringLiteral("speechd");
    if (engines.contains(QLatin1String("flite")))
        return QStringLiteral("flite");
    return engines.value(0);
}

// Empty on success, else why not. Runs on a worker: QSaveFile syncs the file to disk, which on a busy
// disk takes longer than the event loop can spare.
QString writeOwnerOnly(const QString &folder, const QString &path, const QByteArray &bytes)
{
    // The recordings say which tickets were called: they stay with the player's own user.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QStringLiteral("cannot create ") + folder;
    // The bytes go to a temporary file that takes the final name at commit(). A short write or a
    // failed commit leaves the earlier recording in place, and a player opening the path finds a
    // complete file, old or new.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

// A file that cannot be opened is left out of the result rather than entered as a failure, so
// clip() tries it again and logs the reason when a call needs it. Uses no member, which lets it
// run on a worker.
QHash<QString, std::optional<Samples>> readAndDecodeAll(const QHash<QString, QString> &paths)
{
    QHash<QString, QByteArray> files;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        QFile file(it.value());
        if (file.open(QIODevice::ReadOnly))
            files.insert(it.key(), file.readAll());
    }
    return decodeAll(files);
}

} // namespace

// A new wait has no time limit until arm() is called. play() relies on this for a recording that
// is loaded early and held for as long as the chime takes.
VoiceWait::VoiceWait(Clock *clock, QObject *parent) : QObject(parent), m_clock(clock) {}

// Call this at most once per wait: each call creates another timer and leaves the earlier one
// connected.
void VoiceWait::arm(qint64 ms)
{
    m_timer = m_clock->createTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        if (m_done)
            return;
        // Both flags are set before over() goes out, because the coroutine it resumes reads them.
        m_timedOut = true;
        m_done = true;
        Q_EMIT over();
    });
    m_timer->start(ms);
}

// The first outcome wins: once the wait is done, a later end, error or timeout changes nothing, so
// over() is emitted once. An empty error text counts as a normal end.
void VoiceWait::finish(const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    m_error = error;
    // There is no timer yet when a recording loaded ahead fails before its turn to play.
    if (m_timer)
        m_timer->stop();
    Q_EMIT over();
}

// m_clock is initialised from m_options, which works because the header declares m_options first;
// keep that order.
KioskVoice::KioskVoice(KioskVoiceOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : Clock::instance())
{
    m_assets = m_options.assetsFolder.isEmpty()
                   ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"))
                   : m_options.assetsFolder;
    m_folder = m_options.recordingFolder.isEmpty()
                   ? QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                         .filePath(QStringLiteral("voice"))
                   : m_options.recordingFolder;
    const auto make = [this] {
        return m_options.engineFactory ? m_options.engineFactory(this)
                                       : new MpvPlayerEngine(MpvPlayerEngine::Output::Headless, this);
    };
    // Separate players let the silent loop run on underneath, and let a recording be loaded while
    // the chime is still sounding.
    m_dingPlayer = make();
    m_voicePlayer = make();
    m_keepAwakePlayer = make();
    // Short sounds over a sound server want a small buffer there: with the default one the silent
    // loop keeps the output that far ahead, and a chime joining it now and then waits that long.
    for (MediaPlayerEngine *player : {m_dingPlayer.data(), m_voicePlayer.data(), m_keepAwakePlayer.data()})
        player->setProperty(QStringLiteral("pulse-buffer"), QString::number(kSoundServerBufferMs));
    const QString engine = m_options.speechEngine.isEmpty() ? defaultSpeechEngine() : m_options.speechEngine;
    m_tts = new QTextToSpeech(engine, this);
}

KioskVoice::~KioskVoice()
{
    dispose();
}

QString KioskVoice::keepAwakePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("qms_keep_awake.wav"));
}

QString KioskVoice::dingPath() const
{
    return QDir(m_assets).filePath(kDingClip);
}

// Writes a silent WAV file and loops it without end, so the audio output stays open between calls.
// A failure is logged and ends only this step; warmUp() goes on.
QCoro::Task<> KioskVoice::startKeepAwake()
{
    QPointer<KioskVoice> self(this);
    // The worker gets copies of the paths, not the object, which may be gone before the write
    // ends.
    QFuture<QString> writing = QtConcurrent::run([folder = m_folder, path = keepAwakePath()] {
        // 48000 zero samples are two seconds of silence at 24000 samples a second.
        return writeOwnerOnly(folder, path, encodeWav(Samples(48000, 0)));
    });
    const QString error = co_await writing;
    if (!self || m_disposed)
        co_return;
    if (!error.isEmpty()) {
        voiceLog(QStringLiteral("❗ ") + kTag + QStringLiteral("keep-awake failed: ") + error, 1);
        co_return;
    }
    if (!m_keepAwakePlayer)
        co_return;
    // Set before open(), so the file already loops on its first pass.
    m_keepAwakePlayer->setProperty(QStringLiteral("loop-file"), QStringLiteral("inf"));
    m_keepAwakePlayer->setProperty(QStringLiteral("volume"), QStringLiteral("100"));
    m_keepAwakePlayer->open(keepAwakePath());
    voiceLog(QStringLiteral("🔊 ") + kTag + QStringLiteral("audio output kept awake"), 2);
}

// Runs in steps that each tolerate failure: the silent loop, the chime, then the clips. Calls may
// be announced while it waits, so the clip cache can change under it.
QCoro::Task<> KioskVoice::warmUp()
{
    QPointer<KioskVoice> self(this);
    if (m_disposed)
        co_return;
    co_await startKeepAwake();
    if (!self || m_disposed)
        co_return;

    if (!QFile::exists(dingPath())) {
        voiceLog(QStringLiteral("❗ ") + kTag + QStringLiteral("ding preload failed: ") + dingPath() +
                     QStringLiteral(" is missing"),
                 1);
    } else {
        m_dingLoaded = true;
    }
    // clip() trims silence, so this is the length of the audible part. If the chime cannot be
    // decoded, the default of 700 ms stays. The chime also enters the clip cache and is counted by
    // cachedClips().
    if (const std::optional<Samples> &ding = clip(kDingClip); ding && !ding->empty())
        m_dingLength = samplesMs(ding->size());
    if (m_dingLoaded && m_dingPlayer) {
        // One silent pass opens the chime's audio output now, not at the first call.
        m_dingPlayer->setProperty(QStringLiteral("volume"), QStringLiteral("0"));
        auto *wait = new VoiceWait(m_clock, this);
        connect(m_dingPlayer, &MediaPlayerEngine::completed, wait, [wait] { wait->finish(); });
        connect(m_dingPlayer, &MediaPlayerEngine::errorText, wait, [wait](const QString &text) { wait->finish(text); });
        // With a 700 ms chime the silent pass is given up after 1200 ms.
        wait->arm(m_dingLength + 500);
        m_dingPlayer->open(dingPath());
        // open() may report an error before it returns. over() has then already been emitted, and
        // waiting for it now would never end.
        if (!wait->done())
            co_await waitForSignal(wait, &VoiceWait::over, this);
        if (!self || m_disposed)
            co_return;
        if (!wait->error().isEmpty())
            voiceLog(QStringLiteral("❗ ") + kTag + QStringLiteral("ding preload failed: ") + wait->error(), 1);
        wait->deleteLater();
        if (m_dingPlayer)
            m_dingPlayer->setProperty(QStringLiteral("volume"), QStringLiteral("100"));
    }

    QElapsedTimer stopwatch;
    stopwatch.start();
    QHash<QString, QString> paths;
    for (const QString &folder : kClipFolders) {
        QDirIterator it(QDir(m_assets).filePath(folder), {QStringLiteral("*.wav")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            // The key has the form of a path relative to the assets folder, because clip() looks
            // up, and if need be opens, that same text.
            const QString key = folder + QLatin1Char('/') + it.fileName();
            if (!m_clips.contains(key))
                paths.insert(key, path);
        }
    }
    // The worker reads the files too, so the disk never holds the event loop up. The future is
    // made before the await: g++ 12 destroys a temporary of a co_await expression twice.
    QFuture<QHash<QString, std::optional<Samples>>> decoding = QtConcurrent::run(&readAndDecodeAll, paths);
    const auto decoded = co_await decoding;
    if (!self || m_disposed)
        co_return;
    for (auto it = decoded.cbegin(); it != decoded.cend(); ++it) {
        // Checked again, since a call during the decoding may have loaded the clip through clip();
        // the entry already there stays.
        if (!m_clips.contains(it.key()))
            m_clips.insert(it.key(), it.value());
    }
    voiceLog(QStringLiteral("🔊 ") + kTag + QString::number(m_clips.size()) + QStringLiteral(" clips ready in ") +
                 QString::number(stopwatch.elapsed()) + QStringLiteral(" ms"),
             2);
}

// The event id is remembered as soon as the call is queued, so a repeat is dropped whether the
// first one is waiting, playing or finished. Calls without an id are not compared and always
// queue.
void KioskVoice::announce(const KioskTicketCall &call, const QStringList &languages, const QString &voiceMethod)
{
    if (m_disposed)
        return;
    if (!call.eventId.isEmpty()) {
        if (std::find(m_recent.begin(), m_recent.end(), call.eventId) != m_recent.end())
            return;
        m_recent.push_back(call.eventId);
        // Forgets the oldest id first: the 201st id pushes out the first, and a repeat of that
        // first one would be announced again.
        while (m_recent.size() > std::size_t(kRecentIds))
            m_recent.pop_front();
    }
    if (m_busy)
        voiceLog(QStringLiteral("🔊 ") + kTag + call.ticketReference + QStringLiteral(" waits for the call playing now"),
                 2);
    m_queue.push_back(Job{call, voiceMethod, languages});
    // The coroutine runs up to its first real wait before control returns here. If another drain()
    // is active it returns at once, and that one takes the new job from the queue.
    drain();
}

// Works as the single consumer of the queue. m_busy is set before the first wait, so two calls
// never play over each other, and jobs added during play() are picked up by the same loop.
QCoro::Task<> KioskVoice::drain()
{
    if (m_busy)
        co_return;
    QPointer<KioskVoice> self(this);
    m_busy = true;
    while (!m_queue.empty() && !m_disposed) {
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // Every step of a call logs its own failure and goes on, so one broken call never
        // leaves the calls behind it waiting for the next one.
        co_await play(std::move(job));
        if (!self)
            co_return;
    }
    // Also reached after dispose(), which empties the queue; idle() is then emitted once the
    // current play() has returned.
    m_busy = false;
    Q_EMIT idle();
}

// Starts the chime, builds the speech meanwhile, then plays the parts in the order of the
// languages. The job is taken by value, so it lives in the coroutine and the reference to its call
// stays valid across the waits.
QCoro::Task<> KioskVoice::play(Job job)
{
    QPointer<KioskVoice> self(this);
    const KioskTicketCall &call = job.call;
    const bool rings = voiceRings(job.voiceMethod);
    const bool speaks = voiceSpeaks(job.voiceMethod);
    const QString ref = call.ticketReference;
    voiceLog(QStringLiteral("🔊 ") + kTag + ref + QStringLiteral(" → ") + call.servicePointNumber +
                 QStringLiteral(" (") + job.voiceMethod + QStringLiteral(", ") + job.languages.join(QLatin1Char(',')) +
                 QStringLiteral(") after ") + QString::number(since(call)) + QStringLiteral(" ms"),
             2);
    // Compares two different clocks, so the figure may be negative when they disagree. It is only
    // logged and steers nothing.
    const QString reached = call.occurredAtUtc && call.occurredAtUtc->isValid() && call.receivedAt.isValid()
                                ? QString::number(call.occurredAtUtc->msecsTo(call.receivedAt))
                                : QStringLiteral("?");
    voiceLog(QStringLiteral("⏱ ") + kTag + ref + QStringLiteral(" reached the kiosk ") + reached +
                 QStringLiteral(" ms after the caller pressed (server time vs this device clock)"),
             2);

    // Taken before the chime is opened; the later waits count from here, so time spent building
    // the speech is not added to the chime's length.
    const qint64 t0 = m_clock->monotonicMs();
    if (rings) {
        co_await startDing();
        if (!self)
            co_return;
    }

    std::vector<Item> items;
    VoiceWait *loaded = nullptr;
    if (speaks && !m_disposed) {
        // Runs of stitched languages and the sentences between them, in order; the runs become
        // recordings below.
        std::vector<Item> parts;
        // Holds one entry for each part with duration -1, in the same order. With clips for
        // languages A, B and D but not C, parts are run, sentence, run; runs[0] is A, gap, B and
        // runs[1] is D.
        std::vector<Samples> runs;
        bool stitching = false;
        for (const QString &language : std::as_const(job.languages)) {
            const std::optional<QStringList> clips = callClips(call, language);
            if (!clips) {
                // A spoken sentence ends the run, so the next language with clips starts a new
                // recording and the order is kept.
                stitching = false;
                parts.push_back(Item{{}, 0, callSentence(call, language), language});
                continue;
            }
            if (!stitching) {
                parts.push_back(Item{{}, -1, {}, {}}); // the place of the run's recording
                runs.emplace_back();
                // The gap goes in only when something precedes it; if the first language's clips
                // were missing, the recording does not begin with silence.
                stitching = true;
            } else if (!runs.back().empty()) {
                runs.back().insert(runs.back().end(), kLanguageGap, 0);
            }
            Samples &pending = runs.back();
            for (const QString &path : *clips) {
                // The reference points into the cache and may be invalidated by the next clip()
                // call, so the samples are copied at once, with no wait in between. A clip that
                // cannot be used is skipped and the rest of the call is still heard.
                const std::optional<Samples> &samples = clip(path);
                if (!samples)
                    continue;
                pending.insert(pending.end(), samples->begin(), samples->end());
                pending.insert(pending.end(), kClipGap, 0);
            }
        }
        std::size_t run = 0;
        for (Item &part : parts) {
            // Sentences carry duration 0 and run places -1, which is how the two are told apart
            // here.
            if (part.durationMs >= 0) {
                items.push_back(std::move(part));
                continue;
            }
            Samples &pending = runs[run++];
            if (pending.empty())
                continue;
            const qint64 durationMs = samplesMs(pending.size());
            // The duration is computed before this line because the samples are moved away. If
            // writing fails, this run is left out and the other parts still play.
            const std::optional<QString> source = co_await sourceFor(std::move(pending));
            if (!self)
                co_return;
            if (source)
                items.push_back(Item{*source, durationMs, {}, {}});
        }
        const qint64 built = since(call);
        if (!items.empty() && !items.front().source.isEmpty() && m_voicePlayer && !m_disposed) {
            // Loaded now and held, so the recording starts the moment the chime has rung out.
            loaded = new VoiceWait(m_clock, this);
            connect(m_voicePlayer, &MediaPlayerEngine::completed, loaded, [loaded] { loaded->finish(); });
            connect(m_voicePlayer, &MediaPlayerEngine::errorText, loaded,
                    [loaded](const QString &text) { loaded->finish(text); });
            m_voicePlayer->open(items.front().source);
            m_voicePlayer->pause();
        }
        voiceLog(QStringLiteral("⏱ ") + kTag + ref + QStringLiteral(" audio built at ") + QString::number(built) +
                     QStringLiteral(" ms, player loaded at ") + QString::number(since(call)) + QStringLiteral(" ms"),
                 2);
    }

    if (rings) {
        // With a 700 ms chime the speech starts no earlier than 820 ms after t0. If building took
        // longer, this returns at once.
        co_await waitUntil(t0 + m_dingLength + 120);
        if (!self)
            co_return;
    }

    if (!items.empty() && !m_disposed) {
        voiceLog(QStringLiteral("⏱ ") + kTag + ref + QStringLiteral(" speaking at ") + QString::number(since(call)) +
                     QStringLiteral(" ms"),
                 2);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item &item = items[i];
            if (m_disposed)
                break;
            // Only the first item can have been loaded ahead. std::exchange hands its wait over to
            // playVoice(), which deletes it, and clears the pointer so that it is not deleted a
            // second time below.
            if (!item.source.isEmpty())
                co_await playVoice(item.source, item.durationMs, i == 0 ? std::exchange(loaded, nullptr) : nullptr);
            else
                co_await say(item.sentence, item.language);
            if (!self)
                co_return;
        }
        voiceLog(QStringLiteral("⏱ ") + kTag + ref + QStringLiteral(" done at ") + QString::number(since(call)) +
                     QStringLiteral(" ms"),
                 2);
    } else if (rings) {
        // A call that only rang lets its chime end before the next one starts.
        co_await waitUntil(t0 + m_dingLength);
        if (!self)
            co_return;
    }
    // Still set only if the held recording was never handed over, as after dispose().
    if (loaded)
        loaded->deleteLater();
}

// Returns when the chime begins to sound, not when it ends, so that play() can build the speech
// meanwhile. An error or the time limit also ends the wait, and the call continues without the
// chime.
QCoro::Task<> KioskVoice::startDing()
{
    QPointer<KioskVoice> self(this);
    if (!m_dingPlayer)
        co_return;
    auto *wait = new VoiceWait(m_clock, this);
    connect(m_dingPlayer, &MediaPlayerEngine::playing, wait, [wait] { wait->finish(); });
    connect(m_dingPlayer, &MediaPlayerEngine::errorText, wait, [wait](const QString &text) { wait->finish(text); });
    wait->arm(kDingStartLimitMs);
    // The chime always starts from its beginning; the loaded file makes that a short reopen.
    m_dingPlayer->open(dingPath());
    if (!wait->done())
        co_await waitForSignal(wait, &VoiceWait::over, this);
    if (!self)
        co_return;
    if (!wait->error().isEmpty())
        voiceLog(QStringLiteral("❗ ") + kTag + QStringLiteral("ding failed: ") + wait->error(), 1);
    wait->deleteLater();
}

// Takes over the given wait and deletes it on the paths that return while the object lives.
// Without one it makes its own and opens the source from the start.
QCoro::Task<> KioskVoice::playVoice(QString source, qint64 durationMs, VoiceWait *loaded)
{
    QPointer<KioskVoice> self(this);
    if (!m_voicePlayer) {
        if (loaded)
            loaded->deleteLater();
        co_return;
    }
    VoiceWait *wait = loaded;
    if (!wait) {
        wait = new VoiceWait(m_clock, this);
        connect(m_voicePlayer, &MediaPlayerEngine::completed, wait, [wait] { wait->finish(); });
        connect(m_voicePlayer, &MediaPlayerEngine::errorText, wait,
                [wait](const QString &text) { wait->finish(text); });
    }
    // A recording loaded ahead may already have failed while the chime rang. It is then not
    // played; only its error is logged.
    if (!wait->done()) {
        // A recording that never reports its end is let go shortly after it should have ended.
        wait->arm(durationMs + 500);
        // A held recording just resumes, while another open() would load it anew.
        if (loaded)
            m_voicePlayer->play();
        else
            m_voicePlayer->open(source);
    }
    if (!wait->done())
        co_await waitForSignal(wait, &VoiceWait::over, this);
    if (!self)
        co_return;
    if (!wait->error().isEmpty())
        voiceLog(QStringLiteral("❗ ") + kTag + QStringLiteral("play failed: ") + wait->error(), 1);
    wait->deleteLater();
}

// Speaks one sentence and returns when it ends, fails or exceeds its limit of 30 seconds. Failures
// are logged and the next item follows.
QCoro::Task<> KioskVoice::say(QString sentence, QString language)
{
    QPointer<KioskVoice> self(this);
    if (!m_tts)
        co_return;
    // Despite its name, m_ttsReady only records that the pace was set; it says nothing about the
    // engine's state.
    if (!m_ttsReady) {
        m_ttsReady = true;
        // A little slower than the engine's normal pace, for a hall.
        m_tts->setRate(-0.1);
    }
    if (m_tts->state() == QTextToSpeech::Error) {
        voiceLog(QStringLiteral("❗ ") + kTag + QStringLiteral("speak failed: ") + m_tts->errorString(), 1);
        co_return;
    }
    m_tts->setLocale(QLocale(speechLocale(language)));
    auto *wait = new VoiceWait(m_clock, this);
    // Ready counts as the end only after Speaking was seen. The engine may report Ready before it
    // starts, and the next item would then begin too early. The flag is shared by the copies of
    // the handler.
    auto spoke = std::make_shared<bool>(false);
    connect(m_tts, &QTextToSpeech::stateChanged, wait, [wait, spoke](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Speaking)
            *spoke = true;
        else if (state == QTextToSpeech::Ready && *spoke)
            wait->finish();
    });
    connect(m_tts, &QTextToSpeech::errorOccurred, wait,
            [wait](QTextToSpeech::ErrorReason, const QString &text) { wait->finish(text); });
    wait->arm(kSpeechLimitMs);
    m_tts->say(sentence);
    if (!wait->done())
        co_await waitForSignal(wait, &VoiceWait::over, this);
    if (!self)
        co_return;
    if (!wait->error().isEmpty())
        voiceLog(QStringLiteral("❗ ") + kTag + QStringLiteral("speak failed: ") + wait->error(), 1);
    else if (wait->timedOut())
        voiceLog(QStringLiteral("❗ ") + kTag + QStringLiteral("speak failed: the sentence did not end"), 1);
    wait->deleteLater();
}

// Takes a point on the monotonic clock, not a duration: for 5820 at a time of 5500 it waits 320
// ms, and for a point already past it does not wait.
QCoro::Task<> KioskVoice::waitUntil(qint64 monotonicMs)
{
    const qint64 left = monotonicMs - m_clock->monotonicMs();
    if (left > 0)
        co_await m_clock->delay(left, this);
}

// Loads a clip on first use and returns a reference into the cache, valid only until the cache
// next changes. Failures are cached as empty entries, so a broken clip is logged once and not read
// again for each call.
const std::optional<Samples> &KioskVoice::clip(const QString &path)
{
    auto it = m_clips.find(path);
    if (it != m_clips.end())
        return it.value();
    std::optional<Samples> result;
    QFile file(QDir(m_assets).filePath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        voiceLog(QStringLiteral("❗ ") + kTag + path + QStringLiteral(" failed: ") + file.errorString(), 1);
    } else {
        QString error;
        const std::optional<Samples> decoded = decodeWav(file.readAll(), &error);
        if (decoded) {
            // Silence around the speech is cut, so the pauses between clips come from the fixed
            // gaps in play().
            const auto trimmed = trimSilence(*decoded);
            result = Samples(trimmed.begin(), trimmed.end());
        } else if (!error.isEmpty()) {
            voiceLog(QStringLiteral("❗ ") + kTag + path + QStringLiteral(" failed: ") + error, 1);
        } else {
            voiceLog(QStringLiteral("❗ ") + kTag + path + QStringLiteral(" is not 16-bit PCM WAV"), 1);
        }
    }
    return m_clips.insert(path, std::move(result)).value();
}

// Writes the joined samples to a file and returns its path, or none when writing failed or the
// object went away meanwhile.
QCoro::Task<std::optional<QString>> KioskVoice::sourceFor(Samples joined)
{
    QPointer<KioskVoice> self(this);
    // The names rotate through 0, 1, 2 and back to 0, so a new recording does not replace the one
    // written just before it, and the folder holds no more than three call files.
    const QString path =
        QDir(m_folder).filePath(QStringLiteral("qms_call_") + QString::number(m_callSeq % 3) + QStringLiteral(".wav"));
    ++m_callSeq;
    QFuture<QString> writing = QtConcurrent::run([folder = m_folder, path, joined = std::move(joined)] {
        return writeOwnerOnly(folder, path, encodeWav(joined));
    });
    const QString error = co_await writing;
    if (!self)
        co_return std::nullopt;
    if (!error.isEmpty()) {
        voiceLog(QStringLiteral("❗ ") + kTag + QStringLiteral("could not write the call: ") + error, 1);
        co_return std::nullopt;
    }
    co_return path;
}

// Uses the wall clock, as receivedAt does, and serves the log only; waits use the monotonic clock.
// An unknown receipt time gives 0.
qint64 KioskVoice::since(const KioskTicketCall &call) const
{
    return call.receivedAt.isValid() ? call.receivedAt.msecsTo(m_clock->now()) : 0;
}

// May be called repeatedly; the destructor calls it too.
void KioskVoice::dispose()
{
    if (m_disposed)
        return;
    // Set before the players are stopped, so a coroutine resumed by that finds the flag and starts
    // nothing new.
    m_disposed = true;
    m_queue.clear();
    for (MediaPlayerEngine *player : {m_dingPlayer.data(), m_voicePlayer.data(), m_keepAwakePlayer.data()}) {
        if (player) {
            player->stop();
            player->deleteLater();
        }
    }
    if (m_tts)
        m_tts->stop();
}

} // namespace kiosk
