/*
 * Plays announcements of called tickets through real players into a private sound server, then
 * checks what was heard, opened and logged. A folder with a chime and four synthetic clips is laid
 * out once for the run, and init() gives each test its own world and day file. A test makes a
 * voice, mostly warms it up, announces calls and waits for idle before it reads the results.
 * Players are told apart by the order in which the voice creates them. Sound takes real time, so
 * checks on the recording poll with a timeout.
 */
#include <QtTest>

#include <cmath>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "fakes/privatesoundserver.h"
#include "fakes/testsupport.h"
#include "kiosk/kioskvoice.h"
#include "kiosk/wavaudio.h"
#include "media/mpvplayerengine.h"

using kiosk::KioskTicketCall;
using kiosk::KioskVoice;
using kiosk::Samples;

namespace {

// A real player that can be told to refuse its next opens, and counts them.
class CountingEngine : public MpvPlayerEngine {
public:
    using MpvPlayerEngine::MpvPlayerEngine;
    // A source is listed before the refusal is decided, so refused opens count too. With refuse at
    // 1 the first open is listed and fails, the second is listed and plays. The error is queued
    // and so arrives after open() has returned.
    void open(const QString &source) override
    {
        opened << source;
        if (refuse > 0) {
            --refuse;
            QMetaObject::invokeMethod(
                this, [this] { Q_EMIT errorText(QStringLiteral("refused by the test")); }, Qt::QueuedConnection);
            return;
        }
        MpvPlayerEngine::open(source);
    }
    QStringList opened;
    int refuse = 0;
};

// A square wave: every sample is loud, so the trim cuts exactly at its edges.
Samples tone(int hz, int ms, int amplitude)
{
    Samples out(std::size_t(kiosk::kVoiceRate) * ms / 1000);
    // Half a period in whole samples: 300 Hz gives 24000 / 300 / 2 = 40, so the sign flips after
    // 40 samples. hz has to stay at or below half the rate, or this becomes 0 and the loop divides
    // by it.
    const std::size_t half = std::size_t(kiosk::kVoiceRate / hz / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = qint16((i / half) % 2 ? -amplitude : amplitude);
    return out;
}

void putFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

KioskTicketCall call(const QString &eventId, const QString &number, const QString &counter)
{
    KioskTicketCall c;
    c.eventId = eventId;
    c.ticketNumber = number;
    c.servicePointNumber = counter;
    c.ticketReference = QStringLiteral("R-") + number;
    c.receivedAt = QDateTime::currentDateTime();
    return c;
}

// Milliseconds of sound in the recording from `fromMs` on.
qint64 soundingAfter(const QByteArray &heard, qint64 fromMs)
{
    // Dividing before doubling keeps the offset on a whole 16-bit sample: 100 ms is kRate / 10
    // samples and twice that in bytes.
    const qint64 byte = fromMs * PrivateSoundServer::kRate / 1000 * 2;
    return PrivateSoundServer::soundingMs(heard.mid(byte));
}

// Where the first sound of the recording starts, in ms; -1 without any.
qint64 firstSoundMs(const QByteArray &heard)
{
    const qint64 window = PrivateSoundServer::kRate / 100; // 10 ms
    const auto *s = reinterpret_cast<const qint16 *>(heard.constData());
    const qint64 n = heard.size() / 2;
    // Steps through whole 10 ms windows without overlap, so the answer is a multiple of 10 ms and
    // a tail shorter than a window is not looked at.
    for (qint64 at = 0; at + window <= n; at += window) {
        double sum = 0;
        for (qint64 i = at; i < at + window; ++i)
            sum += double(s[i]) * s[i];
        // A window counts as sound once its root mean square passes 1% of full scale, 327.68, so
        // faint noise doesn't mark the start.
        if (std::sqrt(sum / window) > 0.01 * 32768)
            return at * 1000 / PrivateSoundServer::kRate;
    }
    return -1;
}

} // namespace

class TestKioskVoice : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_assets;
    std::unique_ptr<PrivateSoundServer> m_sound;
    std::vector<QPointer<CountingEngine>> m_engines;
    TestWorld m_world;
    // Sound plays in real time: the voice waits on the system clock here.
    SystemClock m_clock;

    // Counts occurrences of the text, not lines. init() starts a day file for each test, which is
    // what lets a test expect exactly 1 or 0.
    qsizetype linesWith(const QString &part) const { return QString::fromUtf8(dayFilesText()).count(part); }

    // The voice calls the factory, and the order of those calls fixes the indexes used below:
    // chime, speech, keep-awake. Clearing the list first keeps the indexes on the newest voice's
    // players. The QPointers turn null when players are deleted.
    std::unique_ptr<KioskVoice> makeVoice(const QString &recordings)
    {
        m_engines.clear();
        kiosk::KioskVoiceOptions options;
        options.assetsFolder = m_assets;
        options.recordingFolder = recordings;
        options.clock = &m_clock;
        options.engineFactory = [this](QObject *parent) {
            auto *engine = new CountingEngine(MpvPlayerEngine::Output::Headless, parent);
            m_engines.emplace_back(engine);
            return engine;
        };
        return std::make_unique<KioskVoice>(options);
    }
    CountingEngine *dingPlayer() const { return m_engines.at(0); }
    CountingEngine *voicePlayer() const { return m_engines.at(1); }
    CountingEngine *keepAwakePlayer() const { return m_engines.at(2); }

    // The spy exists before the check and no events run between the two, so the idle signal can't
    // slip past. An idle voice returns at once, as waiting for a further signal would time out.
    void waitIdle(KioskVoice &voice, int ms = 20000)
    {
        QSignalSpy idle(&voice, &KioskVoice::idle);
        if (voice.isBusy())
            QVERIFY(idle.wait(ms));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        // speech-dispatcher keeps its socket here: the test's own, never another one's.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("run"))));
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_assets = m_dir.filePath(QStringLiteral("assets"));
        QFile ding(QFINDTESTDATA("../../assets/DingDong/DingDong.wav"));
        QVERIFY(ding.open(QIODevice::ReadOnly));
        putFile(m_assets + QStringLiteral("/DingDong/DingDong.wav"), ding.readAll());
        // Four English clips of their own pitch, with silence around them that the trim takes off.
        const QStringList names{QStringLiteral("TicketNumber"), QStringLiteral("12"),
                                QStringLiteral("PleaseProceedToCounter"), QStringLiteral("3")};
        // Clip i sounds at 300 + 100 * i Hz, so 300, 400, 500 and 600. With 2400 zeros (100 ms) on
        // both sides of 6000 loud samples, a file holds 10800.
        for (int i = 0; i < names.size(); ++i) {
            Samples clip(2400, 0);
            const Samples body = tone(300 + 100 * i, 250, 12000);
            clip.insert(clip.end(), body.begin(), body.end());
            clip.insert(clip.end(), 2400, 0);
            putFile(m_assets + QStringLiteral("/soundsEn/") + names[i] + QStringLiteral(".wav"),
                    kiosk::encodeWav(clip));
        }
        putFile(m_assets + QStringLiteral("/soundsEn/readme.txt"), "not a clip");
        m_sound = std::make_unique<PrivateSoundServer>();
        QVERIFY2(m_sound->start(m_dir.filePath(QStringLiteral("pulse"))), qPrintable(m_sound->why()));
    }

    void cleanupTestCase()
    {
        if (m_sound)
            m_sound->stop();
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
    }
    void cleanup() { m_world.tearDown(); }

    void warmUpKeepsTheOutputAwakeWithALoopOfSilence()
    {
        const QString folder = m_dir.filePath(QStringLiteral("keepawake"));
        auto voice = makeVoice(folder);
        QVERIFY(m_sound->startRecording());
        QCoro::waitFor(voice->warmUp());
        // Nothing of the warm-up is heard, the chime's silent pass included.
        const qint64 warmedAt = m_sound->recordedMs();
        // The recorder lags behind the players; another 300 ms of recording makes sure the end of
        // the warm-up is in it.
        QTRY_VERIFY(m_sound->recordedMs() >= warmedAt + 300);
        QCOMPARE(PrivateSoundServer::soundingMs(m_sound->recorded()), 0);
        QFileInfo file(voice->keepAwakePath());
        // A 44-byte WAV header and two seconds of 16-bit mono at 24000 Hz: 2 * 24000 * 2 = 96000
        // bytes, 96044 together.
        QCOMPARE(file.size(), 96044);
        QCOMPARE(file.permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
                 QFileDevice::Permissions());
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
        QCOMPARE(linesWith(QStringLiteral("🔊 QMS voice: audio output kept awake")), 1);
        // The ding's trimmed length, and four clips beside it (the text file is no clip).
        QVERIFY2(voice->dingLengthMs() > 500 && voice->dingLengthMs() < 900,
                 qPrintable(QString::number(voice->dingLengthMs())));
        QCOMPARE(voice->cachedClips(), 5);
        QCOMPARE(linesWith(QStringLiteral("🔊 QMS voice: 5 clips ready in ")), 1);

        // The two-second file comes round to its start again without ever ending: it loops.
        QSignalSpy ended(keepAwakePlayer(), &MediaPlayerEngine::completed);
        // A low position means a new round once the end has been near; the start of the first
        // round must not count. Positions 0.1, 1.6 and 0.2 set wrapped at the third.
        bool nearEnd = false;
        bool wrapped = false;
        connect(keepAwakePlayer(), &MediaPlayerEngine::positionChanged, this, [&](double seconds) {
            nearEnd = nearEnd || seconds > 1.5;
            wrapped = wrapped || (nearEnd && seconds < 0.5);
        });
        QTRY_VERIFY_WITH_TIMEOUT(wrapped, 8000);
        QCOMPARE(ended.count(), 0);
        QCOMPARE(keepAwakePlayer()->propertyText(QStringLiteral("idle-active")), QStringLiteral("no"));
        QCOMPARE(keepAwakePlayer()->propertyText(QStringLiteral("path")), voice->keepAwakePath());

        voice->dispose();
        // The QPointer goes null when the player is really deleted; polling runs the event loop,
        // so a deferred deletion is carried out too.
        QTRY_VERIFY(!keepAwakePlayer());
    }

    void unwritableFolderStillWarmsUp()
    {
        auto voice = makeVoice(unwritablePath(m_world.path(QString()), QStringLiteral("voice")));
        QCoro::waitFor(voice->warmUp());
        // The failed write is logged once, yet the clips are cached and the chime is measured,
        // which a length other than the default shows.
        QCOMPARE(linesWith(QStringLiteral("❗ QMS voice: keep-awake failed: ")), 1);
        QCOMPARE(voice->cachedClips(), 5);
        QVERIFY(voice->dingLengthMs() != KioskVoice::kDefaultDingMs);
    }

    void englishCallPlaysTheDingThenTheStitchedClips()
    {
        auto voice = makeVoice(m_dir.filePath(QStringLiteral("english")));
        QCoro::waitFor(voice->warmUp());
        // The warm-up's silent pass of the chime is its first open.
        QCOMPARE(dingPlayer()->opened.size(), 1);
        QVERIFY(m_sound->startRecording());
        voice->announce(call(QStringLiteral("e-en"), QStringLiteral("12"), QStringLiteral("3")), {QStringLiteral("en")},
                        QStringLiteral("Both"));
        waitIdle(*voice);
        QCOMPARE(dingPlayer()->opened.mid(1), QStringList{m_assets + QStringLiteral("/DingDong/DingDong.wav")});
        const QString recording = m_dir.filePath(QStringLiteral("english/qms_call_0.wav"));
        QCOMPARE(voicePlayer()->opened, QStringList{recording});

        // The recording is the four trimmed clips in order, each followed by 60 ms of silence.
        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto stitched = kiosk::decodeWav(file.readAll());
        QVERIFY(stitched);
        // The trim keeps 720 samples (30 ms) of the 2400 quiet ones on both sides, so a clip is
        // 7440 samples. With a gap of 60 ms, 1440 samples, four clips make 4 * 8880 = 35520.
        const std::size_t clip = 6000 + 2 * 720; // 250 ms of tone and the two margins
        QCOMPARE(stitched->size(), 4 * (clip + KioskVoice::kClipGap));
        // Probes the edges of clip i: the last sample of its leading margin, one just inside the
        // tone, and the first of the gap. For i = 1 the clip starts at 8880, so these are 9599,
        // 9605 and 16320.
        for (int i = 0; i < 4; ++i) {
            const auto at = std::size_t(i) * (clip + KioskVoice::kClipGap);
            QCOMPARE((*stitched)[at + 719], qint16(0));
            QVERIFY(std::abs((*stitched)[at + 720 + 5]) > 0);
            QCOMPARE((*stitched)[at + clip], qint16(0));
        }

        // The ding sounds first; the call's clips (about a second) follow once it has rung out.
        // The recorder hands its samples over a little after they played.
        const auto clipsHeard = [&] {
            const QByteArray heard = m_sound->recorded();
            const qint64 onset = firstSoundMs(heard);
            // The extra 100 ms keep the chime's tail out. Should the clips begin the moment the
            // chime ends, the first tone starts 30 ms in and loses 70 of its 250 ms, which leaves
            // 930 of 1000, above the 900 asked for. Without sound the result is 0 and the poll
            // goes on.
            return onset < 0 ? 0 : soundingAfter(heard, onset + voice->dingLengthMs() + 100);
        };
        QTRY_VERIFY_WITH_TIMEOUT(clipsHeard() >= 900, 5000);
        QCOMPARE(linesWith(QStringLiteral("⏱ QMS voice: R-12 speaking at ")), 1);
    }

    void frenchCallIsSpoken()
    {
        auto voice = makeVoice(m_dir.filePath(QStringLiteral("french")));
        QCoro::waitFor(voice->warmUp());
        QVERIFY(m_sound->startRecording());
        voice->announce(call(QStringLiteral("e-fr"), QStringLiteral("12"), QStringLiteral("3")), {QStringLiteral("fr")},
                        QStringLiteral("BOTH"));
        waitIdle(*voice, 40000);
        // The assets folder holds no French clips, so nothing is stitched and this player stays
        // unopened. The mode is written BOTH here and Both in the English test; the two have to
        // mean the same.
        QVERIFY(voicePlayer()->opened.isEmpty());
        const auto speechHeard = [&] {
            const QByteArray heard = m_sound->recorded();
            const qint64 onset = firstSoundMs(heard);
            return onset < 0 ? 0 : soundingAfter(heard, onset + voice->dingLengthMs() + 120);
        };
        QTRY_VERIFY_WITH_TIMEOUT(speechHeard() > 300, 5000);
        QCOMPARE(linesWith(QStringLiteral("speak failed")), 0);
    }

    void repeatedEventPlaysOnce()
    {
        auto voice = makeVoice(m_dir.filePath(QStringLiteral("repeat")));
        voice->announce(call(QStringLiteral("e-1"), QStringLiteral("12"), QStringLiteral("3")), {QStringLiteral("en")},
                        QStringLiteral("ring"));
        voice->announce(call(QStringLiteral("e-1"), QStringLiteral("12"), QStringLiteral("3")), {QStringLiteral("en")},
                        QStringLiteral("ring"));
        // Calls without an event id are never repeats.
        voice->announce(call(QString(), QStringLiteral("13"), QStringLiteral("3")), {QStringLiteral("en")},
                        QStringLiteral("ring"));
        voice->announce(call(QString(), QStringLiteral("13"), QStringLiteral("3")), {QStringLiteral("en")},
                        QStringLiteral("ring"));
        waitIdle(*voice);
        // No warm-up ran, so no silent pass is in this count: one for e-1, its repeat dropped, and
        // two for the calls without an id.
        QCOMPARE(dingPlayer()->opened.size(), 3);
        QVERIFY(voicePlayer()->opened.isEmpty());

        // The 201st id pushes the first out: it plays again, a later one does not.
        for (int i = 2; i <= 201; ++i)
            voice->announce(call(QStringLiteral("e-%1").arg(i), QString::number(i), {}), {QStringLiteral("en")},
                            QStringLiteral("silent"));
        // The loop added e-2 to e-201, which with e-1 makes 201 ids against room for 200, so e-1
        // has gone. Announcing it again takes a place and pushes out e-2, which is why the
        // remembered id tried next is e-3.
        voice->announce(call(QStringLiteral("e-1"), QStringLiteral("1000"), {}), {QStringLiteral("en")},
                        QStringLiteral("silent"));
        voice->announce(call(QStringLiteral("e-3"), QStringLiteral("3000"), {}), {QStringLiteral("en")},
                        QStringLiteral("silent"));
        waitIdle(*voice);
        QCOMPARE(linesWith(QStringLiteral("🔊 QMS voice: R-1000 → ")), 1);
        QCOMPARE(linesWith(QStringLiteral("🔊 QMS voice: R-3000 → ")), 0);
    }

    void failedPlayIsLoggedAndTheNextCallPlays()
    {
        auto voice = makeVoice(m_dir.filePath(QStringLiteral("failing")));
        QCoro::waitFor(voice->warmUp());
        // Both calls are queued before the wait, so the second plays only if the first one's
        // failure releases the queue. The refused open is listed as well, hence two opens.
        voicePlayer()->refuse = 1;
        QVERIFY(m_sound->startRecording());
        voice->announce(call(QStringLiteral("f-1"), QStringLiteral("12"), QStringLiteral("3")), {QStringLiteral("en")},
                        QStringLiteral("TicketAndCounterNumbers"));
        voice->announce(call(QStringLiteral("f-2"), QStringLiteral("3"), QStringLiteral("12")), {QStringLiteral("en")},
                        QStringLiteral("TicketAndCounterNumbers"));
        waitIdle(*voice);
        QCOMPARE(linesWith(QStringLiteral("❗ QMS voice: play failed: refused by the test")), 1);
        QCOMPARE(voicePlayer()->opened.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(PrivateSoundServer::soundingMs(m_sound->recorded()) >= 900, 5000);
    }

    void disposedVoiceIgnoresCalls()
    {
        auto voice = makeVoice(m_dir.filePath(QStringLiteral("disposed")));
        voice->dispose();
        voice->announce(call(QStringLiteral("d-1"), QStringLiteral("12"), QStringLiteral("3")), {QStringLiteral("en")},
                        QStringLiteral("Both"));
        QVERIFY(!voice->isBusy());
        QCOMPARE(linesWith(QStringLiteral("R-12")), 0);
    }
};

QTEST_GUILESS_MAIN(TestKioskVoice)
#include "tst_kioskvoice.moc"
