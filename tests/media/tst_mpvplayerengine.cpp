/*
 * Plays short clips, made on the spot with ffmpeg, through a real mpv engine and checks which
 * signals come out and how often. initTestCase() writes the shared clip first, so a failing ffmpeg
 * stops the run before the other tests. A test makes its own headless engine, attaches its spies
 * before open(), since a spy counts from its construction on, and then waits with the QTRY macros,
 * which run the event loop so that queued signals can arrive. Counts are never reset within a
 * test, so a repeated or stale signal shows up as a total that is too high.
 */
#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "fakes/fakemanagementserver.h"
#include "media/mpvplayerengine.h"

namespace {

// Makes a clip with ffmpeg's test sources; false (with its output) when ffmpeg fails.
bool makeClip(const QString &path, const QStringList &inputArgs)
{
    QProcess ffmpeg;
    // Only errors reach stderr, so what makeClip() prints on failure is the cause alone. With -y
    // an existing file is overwritten; otherwise ffmpeg would ask first.
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y")};
    // The output path goes last because ffmpeg applies options to the file named after them.
    args << inputArgs << path;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // waitForFinished() is false after 60 s and also when ffmpeg could not be started, so a
    // machine without ffmpeg lands here too and the exit code is not looked at.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning() << ffmpeg.readAllStandardError();
        return false;
    }
    return true;
}

// Build it after the engine and before open(): signals sent earlier are not counted, and as a
// later local it is destroyed before the engine it watches.
struct Spies {
    explicit Spies(MediaPlayerEngine *e)
        : playing(e, &MediaPlayerEngine::playing), completed(e, &MediaPlayerEngine::completed),
          errors(e, &MediaPlayerEngine::errorText), firstFrame(e, &MediaPlayerEngine::firstFrame),
          position(e, &MediaPlayerEngine::positionChanged), duration(e, &MediaPlayerEngine::durationChanged)
    {
    }
    // A spy is a list of emissions, each a list of arguments: count() is how often the signal
    // came, and last().at(0) is the first argument of the latest one.
    QSignalSpy playing, completed, errors, firstFrame, position, duration;
};

} // namespace

class TestMpvPlayerEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // One second of test picture at 25 frames a second, written once by initTestCase() and only
    // read afterwards, so the tests can share it in any order.
    QString m_clip;

    // A new engine for each call keeps properties such as loop-file or keep-open from leaking into
    // the next test.
    std::unique_ptr<MpvPlayerEngine> headless()
    {
        return std::make_unique<MpvPlayerEngine>(MpvPlayerEngine::Output::Headless);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_clip = m_dir.filePath(QStringLiteral("clip.mp4"));
        // The test source delivers RGB, so the pixel format is asked for explicitly to get
        // ordinary 4:2:0 H.264.
        QVERIFY(makeClip(m_clip, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("testsrc=size=320x240:rate=25:duration=1"), QStringLiteral("-c:v"),
                                  QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}));
    }

    void playsAClipToItsEndOnce()
    {
        auto engine = headless();
        Spies spies(engine.get());
        engine->open(m_clip);
        QTRY_COMPARE_WITH_TIMEOUT(spies.playing.count(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(spies.completed.count(), 1, 20000);
        // No waiting here: a clip that has completed must have shown its first frame already, and
        // exactly once.
        QCOMPARE(spies.firstFrame.count(), 1);
        QVERIFY(!spies.duration.isEmpty());
        // The last report counts, as a duration may be reported more than once. The clip has 25
        // frames at 25 a second, so 1.0 s, with 0.1 s of slack for the container's rounding.
        QVERIFY(qAbs(spies.duration.last().at(0).toDouble() - 1.0) < 0.1);
        QVERIFY(!spies.position.isEmpty());
        QCOMPARE(spies.errors.count(), 0);

        // A second open plays again: the end of the first is not counted twice.
        engine->open(m_clip);
        // The spies still hold the first run's signals, so the totals go from 1 to 2.
        QTRY_COMPARE_WITH_TIMEOUT(spies.completed.count(), 2, 20000);
        QCOMPARE(spies.playing.count(), 2);
        QCOMPARE(spies.firstFrame.count(), 2);
        QCOMPARE(spies.errors.count(), 0);
    }

    void soundWithoutAnAudioDevicePlaysWithoutError()
    {
        // Test machines have no sound card: the output falls back to null and that is no failure.
        const QString tone = m_dir.filePath(QStringLiteral("tone.mp3"));
        // Sound alone: there is no picture in this file, so the test waits for completion and says
        // nothing about a first frame.
        QVERIFY(makeClip(tone, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=440:duration=1")}));
        auto engine = headless();
        Spies spies(engine.get());
        engine->open(tone);
        QTRY_COMPARE_WITH_TIMEOUT(spies.completed.count(), 1, 20000);
        QCOMPARE(spies.errors.count(), 0);
    }

    // Kept open, a file that reaches its end stays loaded there: its end is still its completion,
    // reported once, and seeking back plays it again without opening it anew.
    void aFileHeldAtItsEndCompletesAndPlaysAgainFromTheStart()
    {
        const QString tone = m_dir.filePath(QStringLiteral("held.mp3"));
        QVERIFY(makeClip(tone, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=440:duration=1")}));
        auto engine = headless();
        // Set before open(), so that it already holds when the one-second tone runs out.
        QVERIFY(engine->setProperty(QStringLiteral("keep-open"), QStringLiteral("yes")));
        Spies spies(engine.get());
        QSignalSpy paused(engine.get(), &MediaPlayerEngine::paused);
        engine->open(tone);
        QTRY_COMPARE_WITH_TIMEOUT(spies.completed.count(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(paused.count(), 1, 5000); // held at its end by the player itself
        // Without keep-open mpv would unload the file at its end and go idle. "no" here together
        // with eof-reached "yes" shows the file still loaded and standing at its end.
        QCOMPARE(engine->propertyText(QStringLiteral("idle-active")), QStringLiteral("no"));
        QCOMPARE(engine->propertyText(QStringLiteral("eof-reached")), QStringLiteral("yes"));

        // Both calls are needed: mpv paused itself at the end, and a seek alone would leave it
        // paused at the start.
        engine->seek(0);
        engine->play();
        // The seek takes effect some time after the call. Seeing eof-reached fall back to "no"
        // shows that playback left the end, so the second completion belongs to a second run.
        QTRY_COMPARE_WITH_TIMEOUT(engine->propertyText(QStringLiteral("eof-reached")), QStringLiteral("no"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(spies.completed.count(), 2, 20000);
        QCOMPARE(spies.errors.count(), 0);
        QCOMPARE(spies.playing.count(), 1); // one open, one start
    }

    void networkSourceBufferedOnDiskPlaysWithoutError()
    {
        // Sends QStandardPaths to its test locations, so files placed through it stay out of the
        // user's own directories. It holds for the whole process, so also for the tests that run
        // after this one.
        QStandardPaths::setTestModeEnabled(true);
        // Its index first, so that it plays from a stream that cannot seek.
        const QString streamed = m_dir.filePath(QStringLiteral("streamed.mp4"));
        // The MP4 muxer writes the index after the media data unless faststart moves it to the
        // front.
        QVERIFY(makeClip(streamed, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc=size=320x240:rate=25:duration=1"), QStringLiteral("-c:v"),
                                    QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                    QStringLiteral("-movflags"), QStringLiteral("+faststart")}));
        QFile clip(streamed);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        // Declared before the engine, so it is destroyed after it and can still answer while the
        // engine shuts down.
        FakeManagementServer server;
        QVERIFY(server.listen());
        server.setRoute("GET", QStringLiteral("/clip.mp4"), FakeResponse{200, clip.readAll()});
        auto engine = headless();
        QVERIFY(engine->setProperty(QStringLiteral("cache"), QStringLiteral("yes")));
        QVERIFY(engine->setProperty(QStringLiteral("cache-on-disk"), QStringLiteral("yes")));
        Spies spies(engine.get());
        engine->open(server.url(QStringLiteral("/clip.mp4")).toString());
        QTRY_COMPARE_WITH_TIMEOUT(spies.completed.count(), 1, 20000);
        // value(0) yields an empty default when there was no error, so the message can be built in
        // that case as well, where at(0) would go out of range.
        QVERIFY2(spies.errors.isEmpty(), qPrintable(spies.errors.value(0).value(0).toString()));
    }

    void replacingASourceCompletesOnlyTheNewOne()
    {
        auto engine = headless();
        Spies spies(engine.get());
        engine->open(m_clip);
        // Waits until the first source really plays, so the next open() replaces a running file
        // and not one that is still loading.
        QTRY_COMPARE_WITH_TIMEOUT(spies.playing.count(), 1, 20000);
        engine->open(m_clip);
        QTRY_COMPARE_WITH_TIMEOUT(spies.completed.count(), 1, 20000);
        // Two starts but one completion: the end that mpv reports for the replaced file must not
        // be passed on as completed.
        QCOMPARE(spies.playing.count(), 2);
        // The stopped source neither completed nor failed.
        engine->stop();
        // One completion has been counted before the stop, so this open has to bring the total to
        // exactly 2, with no error from the stop.
        engine->open(m_clip);
        QTRY_COMPARE_WITH_TIMEOUT(spies.completed.count(), 2, 20000);
        QCOMPARE(spies.errors.count(), 0);
    }

    void aBadSourceFailsOnce_data()
    {
        // The kind picks how the test prepares its source and is also the stem of the file name,
        // as in "garbage.mp4".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // mpv's log line
        QTest::addColumn<QString>("ending"); // and its reason for ending the file
        QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("Cannot open file")
                                      << QStringLiteral("loading failed");
        QTest::newRow("garbage bytes") << QStringLiteral("garbage") << QStringLiteral("Failed to recognize file format")
                                       << QStringLiteral("unrecognized file format");
        QTest::newRow("server down") << QStringLiteral("refused") << QStringLiteral("Connection refused")
                                     << QStringLiteral("loading failed");
    }

    void aBadSourceFailsOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, ending);
        // The "missing" row takes neither branch below, so this path names a file that was never
        // written.
        QString path = m_dir.filePath(kind + QStringLiteral(".mp4"));
        if (kind == QLatin1String("garbage")) {
            // The file lives in this block only, so it is flushed and closed before the engine
            // opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray bytes(64 * 1024, '\0');
            // A fixed pattern rather than random bytes: it starts 13, 151, 38 and is the same in
            // every run, so it cannot happen to look like a known format one day. The largest
            // product, 65535 * 7919, still fits an int.
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7919 + 13) % 251);
            file.write(bytes);
        }
        FakeManagementServer gone;
        if (kind == QLatin1String("refused")) {
            // listen() obtains a port and close() gives it up, so the address is well formed but
            // nothing answers there and the connection is refused.
            QVERIFY(gone.listen());
            gone.close();
            path = gone.url(QStringLiteral("/media/clip.mp4")).toString();
        }
        auto engine = headless();
        Spies spies(engine.get());
        engine->open(path);
        // This wait ends at the first error. Whether a second one follows is settled by the count
        // after the good clip below.
        QTRY_COMPARE_WITH_TIMEOUT(spies.errors.count(), 1, 20000);
        // The line that explains it and the end of the file are one failure, which says that the
        // open failed whatever mpv's words for the cause.
        const QString text = spies.errors.first().at(0).toString();
        // The message must carry both parts: mpv's log line with the cause and the reason it gave
        // for ending the file.
        QVERIFY2(text.contains(reason) && text.contains(ending), qPrintable(text));
        QVERIFY2(text.startsWith(QLatin1String("Failed to open: ")), qPrintable(text));
        // Anything left over from the failure arrives before a good clip completes.
        engine->open(m_clip);
        QTRY_COMPARE_WITH_TIMEOUT(spies.completed.count(), 1, 20000);
        QCOMPARE(spies.errors.count(), 1);
        // The one start belongs to the good clip, so the bad source never reported that it was
        // playing.
        QCOMPARE(spies.playing.count(), 1);
    }

    void propertiesSetByNameReadBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("hwdec no") << "hwdec"
                                  << "no"
                                  << "no";
        QTest::newRow("hwdec auto") << "hwdec"
                                    << "auto"
                                    << "auto";
        QTest::newRow("cache") << "cache"
                               << "yes"
                               << "yes";
        // Number properties come back as mpv prints a double, with six decimals, so "30" reads
        // back as "30.000000", while flags and choices keep their words.
        QTest::newRow("cache-secs") << "cache-secs"
                                    << "30"
                                    << "30.000000";
        QTest::newRow("cache-on-disk") << "cache-on-disk"
                                       << "yes"
                                       << "yes";
        QTest::newRow("demuxer-readahead-secs") << "demuxer-readahead-secs"
                                                << "5"
                                                << "5.000000";
        QTest::newRow("force-seekable") << "force-seekable"
                                        << "yes"
                                        << "yes";
        // 50 * 1024 * 1024 bytes. Byte sizes read back as plain digits without a unit.
        QTest::newRow("demuxer-max-bytes") << "demuxer-max-bytes"
                                           << "52428800"
                                           << "52428800";
        QTest::newRow("demuxer-max-back-bytes") << "demuxer-max-back-bytes"
                                                << "1048576"
                                                << "1048576";
        QTest::newRow("loop-file") << "loop-file"
                                   << "no"
                                   << "no";
        QTest::newRow("loop-playlist") << "loop-playlist"
                                       << "no"
                                       << "no";
    }

    void propertiesSetByNameReadBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, readBack);
        auto engine = headless();
        // Nothing has been opened yet: properties can be set and read on an engine that has no
        // file.
        QVERIFY(engine->setProperty(name, value));
        QCOMPARE(engine->propertyText(name), readBack);
    }

    void refusesAnUnknownProperty()
    {
        auto engine = headless();
        QVERIFY(!engine->setProperty(QStringLiteral("no-such-property"), QStringLiteral("1")));
        // The name is known here but the value is no number, so setProperty() must also report
        // values that mpv rejects.
        QVERIFY(!engine->setProperty(QStringLiteral("cache-secs"), QStringLiteral("lots")));
    }

    void pauseAndPlayResume()
    {
        auto engine = headless();
        Spies spies(engine.get());
        // The clip lasts one second; looping it without end keeps it from completing while the
        // test still waits to pause it.
        engine->setProperty(QStringLiteral("loop-file"), QStringLiteral("inf"));
        engine->open(m_clip);
        QTRY_COMPARE_WITH_TIMEOUT(spies.playing.count(), 1, 20000);
        QSignalSpy paused(engine.get(), &MediaPlayerEngine::paused);
        engine->pause();
        // First the player's own state, then the signal, which may arrive a little later through
        // the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(engine->propertyText(QStringLiteral("pause")), QStringLiteral("yes"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(paused.count(), 1, 5000);
        engine->play();
        // Resuming counts as a start again: one open() and one play() after a pause make two
        // playing signals.
        QTRY_COMPARE_WITH_TIMEOUT(spies.playing.count(), 2, 20000);
        engine->seek(0.5);
        QTRY_VERIFY_WITH_TIMEOUT(!spies.position.isEmpty(), 20000);
    }

    void destroyingMidPlayDoesNotHang_data()
    {
        QTest::addColumn<bool>("waitForPlaying");
        // Two moments to tear down: with the load just requested, and with playback under way.
        QTest::newRow("while loading") << false;
        QTest::newRow("while playing") << true;
    }

    void destroyingMidPlayDoesNotHang()
    {
        QFETCH(bool, waitForPlaying);
        auto engine = headless();
        // Looping makes sure the clip is still playing when the engine is destroyed.
        engine->setProperty(QStringLiteral("loop-file"), QStringLiteral("inf"));
        QSignalSpy playing(engine.get(), &MediaPlayerEngine::playing);
        engine->open(m_clip);
        if (waitForPlaying)
            QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 20000);
        QElapsedTimer timer;
        timer.start();
        // Runs the destructor here, between the two timer readings, instead of at the end of the
        // scope.
        engine.reset();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // Wakeups queued before the end must not reach the deleted engine.
        QCoreApplication::processEvents();
    }
};

// Needs a core application only, as the engines here are headless and no window is opened.
QTEST_GUILESS_MAIN(TestMpvPlayerEngine)
#include "tst_mpvplayerengine.moc"
