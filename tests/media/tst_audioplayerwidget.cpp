/*
 * Drives the audio view without sound or real time: a fake engine records the calls it receives as
 * text, and a clock moved by hand decides how long things take. A test builds the view with
 * make(), moves time with advance(), and plays the part of the player by emitting playing,
 * position, completed or error. It then checks the engine's recorded calls, the playback records
 * the tracker kept, and the log. init() builds a fresh store and tracker for each test or data
 * row, so params() and make() depend on it having run.
 */
#include <QtTest>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/testsupport.h"
#include "media/audioplayerwidget.h"
#include "proofofplay/sessiontracker.h"
#include "storage/recordstore.h"

namespace {

// An http address, so the view handles it as a stream: after its reported end it is opened again,
// where a held local file is sought back. It is also the default address that opens() counts.
const QString kUrl = QStringLiteral("http://127.0.0.1:1/media/song.mp3");

} // namespace

// Playback decisions of the audio view over the fake engine, on the test clock.
class TestAudioPlayerWidget : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<RecordStore> m_store;
    // Built on a raw pointer to m_store, so it must go first. Being declared after the store gives
    // that order on destruction, and cleanup() keeps it by hand.
    std::unique_ptr<SessionTracker> m_tracker;
    // Filled in by the factory inside make(). The engine gets a parent and is not owned here; the
    // QPointer turns null once the engine is deleted, so use it only while the view lives.
    QPointer<FakePlayerEngine> m_engine;
    // Read when the factory runs, so a test has to set it before calling make(); later changes do
    // not reach an engine already built.
    bool m_refuseProperties = false; // the next engine refuses every property, "keep-open" too

    // By default the play loops without end, as a limit of -1 sets no bound. The tracker pointer
    // is taken at the time of the call, so parameters built in one test must not be kept for
    // another.
    AudioPlayerParams params(bool loop = true, int limit = -1)
    {
        AudioPlayerParams p;
        p.fullUrl = kUrl;
        p.tracker = m_tracker.get();
        p.mediaId = QStringLiteral("M1");
        p.name = QStringLiteral("Song");
        p.shouldLoop = loop;
        p.loopLimit = limit;
        p.scheduleId = QStringLiteral("PL-7");
        p.source = QStringLiteral("playlist");
        return p;
    }

    // The view with its first load done: the engine has opened the source and started playing.
    std::unique_ptr<AudioPlayerWidget> make(AudioPlayerParams p, bool start = true)
    {
        AudioPlayerServices services;
        services.clock = m_world.clock.get();
        services.settings = m_world.settings.get();
        services.identity = m_world.ids.get();
        // The process's own application state stays out of it; the pause and resume test calls
        // appLifecycleChanged() itself.
        services.followApplicationState = false;
        services.engineFactory = [this](QObject *parent) {
            m_engine = new FakePlayerEngine(parent);
            m_engine->refuseProperties = m_refuseProperties;
            return m_engine.data();
        };
        auto view = std::make_unique<AudioPlayerWidget>(std::move(p), services);
        // Loading waits for a settle time on the test clock before the source is opened. Without
        // this step a test would look at the engine before its first open call.
        advance(AudioPlayerWidget::kSettleMs * 2);
        // Playing is reported only if kUrl itself was opened. Tests with another address pass
        // start as false and emit playing themselves, as this check would skip it for them.
        if (start && m_engine && m_engine->calls.contains(QStringLiteral("open ") + kUrl))
            m_engine->emitPlaying();
        return view;
    }

    // The view's waits resume on the next turn of the event loop: time moves in small steps.
    void advance(qint64 ms)
    {
        // Runs what is already due or posted before time moves, so that a wait begun just now is
        // counted from the present moment. advance(0) does this part alone.
        m_world.clock->advance(0);
        QCoreApplication::processEvents();
        for (qint64 done = 0; done < ms;) {
            // Steps are 10 ms at most: advance(25) moves 10, 10 and 5. One big jump would let a
            // chain of waits resume only once, at the far end, and the later waits would start too
            // late.
            const qint64 step = std::min<qint64>(10, ms - done);
            m_world.clock->advance(step);
            QCoreApplication::processEvents();
            done += step;
        }
    }

    // Counts calls equal to the whole text, so an address that differs only in its query is
    // another source.
    int opens(const QString &url = kUrl) const { return int(m_engine->calls.count(QStringLiteral("open ") + url)); }
    int seeks() const { return int(m_engine->calls.count(QStringLiteral("seek 0"))); }

    // Records of content M1 only, oldest first, so front() is the first play. A record made under
    // another media id does not show up here, which the test of a changed source relies on.
    std::vector<PlaybackEventPtr> events() const
    {
        std::vector<PlaybackEventPtr> out;
        for (const auto &event : m_tracker->records().events()) {
            if (event->contentId == QStringLiteral("M1"))
                out.push_back(event);
        }
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->startTime < b->startTime; });
        return out;
    }
    // Records still running. While the view plays one tracked source this should be 1, and 0 once
    // it has ended or been paused for long.
    int openEvents() const
    {
        int n = 0;
        for (const auto &event : events())
            n += event->isOpen() ? 1 : 0;
        return n;
    }

    // One play to its natural end, then the view's restart (if any) and its first sound.
    void playToEnd(qint64 playMs)
    {
        advance(playMs);
        m_engine->emitCompleted();
        advance(AudioPlayerWidget::kLoopRestartMs);
        // Emitted even when the view did not restart. After the last allowed play this is a stray
        // signal, and the tests' record counts show that it opens no further record.
        m_engine->emitPlaying();
    }

private Q_SLOTS:
    // Sends the standard paths to Qt's test locations, so a run does not touch the user's own
    // settings or data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        m_tracker = std::make_unique<SessionTracker>(trackerDependencies(m_world, m_store.get()));
        // Initialization is a coroutine; waiting for it here means the tracker is ready before a
        // view can start a play.
        QCoro::waitFor(m_tracker->initialize(std::nullopt, QString(), QString(), QString()));
    }

    // Runs after a failed test too. By now the view, a local of the test, is gone, so it could
    // still close its record in the tracker.
    void cleanup()
    {
        // init() does not set this, so a row that refuses properties would otherwise pass the
        // refusal on to the tests after it.
        m_refuseProperties = false;
        m_tracker.reset();
        m_store.reset();
        m_world.tearDown();
    }

    // The limit counts plays, not repeats: limit 2 gives one open at the start and one after the
    // first end. Limits 0 and 1 both mean a single play.
    void playsAsOftenAsTheLoopSettingsSay_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("plays");
        QTest::newRow("looping off plays once") << false << -1 << 1;
        QTest::newRow("limit 0 plays once") << true << 0 << 1;
        QTest::newRow("limit 1 plays once") << true << 1 << 1;
        QTest::newRow("limit 2 plays twice") << true << 2 << 2;
        QTest::newRow("limit 3 plays three times") << true << 3 << 3;
    }
    void playsAsOftenAsTheLoopSettingsSay()
    {
        QFETCH(bool, loop);
        QFETCH(int, limit);
        QFETCH(int, plays);
        auto view = make(params(loop, limit));
        QCOMPARE(opens(), 1);
        QCOMPARE(m_engine->props.value(QStringLiteral("volume")), QStringLiteral("100"));
        // Five ends are more than the largest limit in the table, so the rounds left over show
        // that the view stays stopped. With limit 2, the first end reopens, the second pauses, and
        // the other three change nothing.
        for (int i = 0; i < 5; ++i)
            playToEnd(5000);

        QCOMPARE(opens(), plays);
        QVERIFY(m_engine->calls.endsWith(QStringLiteral("pause")));
        const auto recorded = events();
        QCOMPARE(int(recorded.size()), plays);
        for (const auto &event : recorded) {
            QVERIFY(!event->isOpen());
            // Each play lasts 5000 ms from playing to completed. The restart wait lies between two
            // records and is in neither.
            QCOMPARE(event->durationSeconds, std::optional<qint64>(5));
            QCOMPARE(event->contentType, QStringLiteral("media"));
            QCOMPARE(event->parentContentId, std::optional<QString>(QStringLiteral("PL-7")));
            QCOMPARE(event->parentContentType, std::optional<QString>(QStringLiteral("playlist")));
        }
        // The first play is no loop: three plays make a loop count of 2.
        QCOMPARE(view->loopCount(), plays - 1);
    }

    void loopsWithoutEndOneRecordPerPlay()
    {
        auto view = make(params(true, -1));
        for (int i = 0; i < 6; ++i)
            playToEnd(4000);
        // Six ends, each followed by a new open, on top of the first open: 7. The seventh play is
        // still running, hence one open record.
        QCOMPARE(opens(), 7);
        QCOMPARE(int(events().size()), 7);
        QCOMPARE(openEvents(), 1);
        QVERIFY(!m_engine->calls.contains(QStringLiteral("pause")));
    }

    // 700 s are played in one go, but the record is cut to 600 s and is not split in two.
    void aRecordIsAtMostTenMinutes()
    {
        auto view = make(params(false));
        playToEnd(700 * 1000);
        QCOMPARE(int(events().size()), 1);
        QCOMPARE(events().front()->durationSeconds, std::optional<qint64>(600));
    }

    // A near end starts the next loop before the player reports its end, but not before the play
    // has sounded to its end: cutting the last part of every loop is heard.
    void nearTheKnownEndTheNextLoopStartsAtTheEnd()
    {
        auto view = make(params(true, -1));
        m_engine->emitDuration(10.0);
        advance(9000);
        // At 9.0 of 10 s the end is not yet near; at 9.6 s, with 400 ms left, it is. The restart
        // is then timed for the end: 350 ms later it must not have happened, though the end has
        // long been noticed.
        m_engine->emitPosition(9.0); // 1000 ms left: not yet
        QVERIFY(!m_engine->calls.contains(QStringLiteral("seek 0")));
        advance(600);
        m_engine->emitPosition(9.6);
        advance(350);
        QVERIFY(!m_engine->calls.contains(QStringLiteral("seek 0"))); // 50 ms still to sound
        advance(AudioPlayerWidget::kLoopRestartMs);
        QVERIFY(m_engine->calls.contains(QStringLiteral("seek 0")));
        QCOMPARE(opens(), 1); // still loaded: no new open
        // No completed or playing signal was emitted by the test here: the restart itself closes
        // the first record and starts the second.
        QCOMPARE(int(events().size()), 2);
        QCOMPARE(openEvents(), 1);
        QCOMPARE(view->loopCount(), 1);
    }

    // The near end starts the restart and the player reaches the end during its wait. A local file
    // is held at its end and sought back (opening it again restarts the sound output: a gap); a
    // stream, or a file the player would not hold, is unloaded at its end and must be opened again
    // rather than sought in nothing.
    void anEndDuringTheRestartWaitRestartsOnce_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("seeksBack");
        QTest::newRow("local file held at its end: seek back") << true << false << true;
        QTest::newRow("stream unloaded at its end: open again") << false << false << false;
        QTest::newRow("player that cannot hold the end: open again") << true << true << false;
    }
    void anEndDuringTheRestartWaitRestartsOnce()
    {
        QFETCH(bool, local);
        QFETCH(bool, refuse);
        QFETCH(bool, seeksBack);
        // Has to come before make(), where the engine is created and its properties are first set.
        m_refuseProperties = refuse;
        AudioPlayerParams p = params(true, -1);
        if (local) {
            p.fullUrl = m_world.path(QStringLiteral("held.mp3"));
            QVERIFY(writeFile(p.fullUrl, QByteArray(64, 'x')));
        }
        auto view = make(p, false);
        m_engine->emitPlaying();
        // A refused property leaves no entry in the fake, so its value reads as a null string
        // rather than "no".
        QCOMPARE(m_engine->props.value(QStringLiteral("keep-open")), refuse  ? QString()
                                                                     : local ? QStringLiteral("yes")
                                                                             : QStringLiteral("no"));
        m_engine->emitDuration(2.0);
        advance(1600);
        m_engine->emitPosition(1.6);
        // Position 1.6 of 2.0 s has already started the wait of about 400 ms. The completed signal
        // now reports the same end a second time, and must not cause a second loop or record.
        m_engine->emitCompleted(); // before the wait is over
        advance(400 + AudioPlayerWidget::kLoopRestartMs);
        // A held file keeps its single open and gets one seek; otherwise there are two opens and
        // no seek, since after unloading there is nothing to seek in.
        QCOMPARE(opens(p.fullUrl), seeksBack ? 1 : 2);
        QCOMPARE(seeks(), seeksBack ? 1 : 0);
        QCOMPARE(view->loopCount(), 1); // one end, one loop
        QCOMPARE(int(events().size()), 2);
    }

    void aPlayFarPastItsDurationIsEndedAsStuck_data()
    {
        QTest::addColumn<bool>("withId");
        QTest::addColumn<qint64>("startSeenAtMs"); // a position at the start reported then; -1: none
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("ended");
        // The duration is 10 s, so 13 s of play is 1.3 times it and 11 s is 1.1 times. Position
        // 4.0 is far from the end, which keeps the near-end restart from being mistaken for the
        // stuck rule.
        QTest::newRow("1.3 times the duration ends it") << true << qint64(-1) << qint64(13000) << 4.0 << true;
        QTest::newRow("1.1 times the duration does not") << true << qint64(-1) << qint64(11000) << 4.0 << false;
        QTest::newRow("without a media id nothing is tracked, nothing ends")
            << false << qint64(-1) << qint64(30000) << 4.0 << false;
        // The output started sounding 3 s after the player said it plays: the play is on time.
        QTest::newRow("a late start of the sound is no stuck play")
            << true << qint64(3000) << qint64(13000) << 9.0 << false;
        // Time is counted from the first position seen at the start: 16 s less 3 s is 13 s, again
        // 1.3 times the duration. In the row above, 13 s less 3 s is only 10 s.
        QTest::newRow("a play stuck after a late start still ends")
            << true << qint64(3000) << qint64(16000) << 4.0 << true;
    }
    void aPlayFarPastItsDurationIsEndedAsStuck()
    {
        QFETCH(bool, withId);
        QFETCH(qint64, startSeenAtMs);
        QFETCH(qint64, afterMs);
        QFETCH(double, position);
        QFETCH(bool, ended);
        AudioPlayerParams p = params(true, -1);
        if (!withId)
            p.mediaId.clear();
        auto view = make(p);
        m_engine->emitDuration(10.0);
        if (startSeenAtMs >= 0) {
            advance(startSeenAtMs);
            m_engine->emitPosition(0.1);
            advance(afterMs - startSeenAtMs);
        } else {
            advance(afterMs);
        }
        m_engine->emitPosition(position);
        advance(AudioPlayerWidget::kLoopRestartMs);
        QCOMPARE(m_engine->calls.contains(QStringLiteral("seek 0")), ended);
        // A near end seeks back as well; the log line tells that it was the stuck rule that acted.
        QCOMPARE(m_world.logText().contains(QStringLiteral("⚠️ Audio stuck? Played ")), ended);
        if (withId)
            QCOMPARE(int(events().size()), ended ? 2 : 1);
        else
            QVERIFY(events().empty());
    }

    // Time from now to the next open of the source, in steps of 100 ms; -1 when none within limitMs.
    qint64 untilNextOpen(qint64 limitMs)
    {
        const int before = opens();
        for (qint64 waited = 0; waited <= limitMs; waited += 100) {
            if (opens() > before)
                return waited;
            advance(100);
        }
        return -1;
    }

    // A source that keeps failing is retried after 2 s, then ever later up to a minute, its
    // failure logged once per step; playback that holds for a while starts the steps again.
    void aFailedLoadRetriesLessOftenUntilPlaybackHolds()
    {
        // Taken before the view exists, to be compared after it is gone.
        const int otherTimers = m_world.clock->activeTimers(); // the tracker's own
        const QString failure = QStringLiteral("❌ Error loading audio: ");
        auto view = make(params(), false);
        QCOMPARE(opens(), 1);
        const qint64 settle = AudioPlayerWidget::kSettleMs * 2;
        int failures = 0;
        // The wait doubles from 2 s up to 32 s and is then held at 60 s; the second 60000 checks
        // that it stays there.
        for (const qint64 step : {2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
            m_engine->emitError(QStringLiteral("connection refused"));
            // A repeat while the retry is pending must neither log again nor move on to the next
            // step; otherwise the failure count and the measured wait below would both be off.
            m_engine->emitError(QStringLiteral("connection refused")); // the same failure again
            ++failures;
            const qint64 waited = untilNextOpen(step + 1000);
            // The retry goes through the settle time before it opens, and untilNextOpen() can be
            // up to 100 ms late, so the upper bound allows for both.
            QVERIFY2(waited >= step && waited <= step + settle + 100, qPrintable(QString::number(waited)));
            QCOMPARE(int(m_world.logText().count(failure)), failures);
        }
        QVERIFY(events().empty()); // nothing sounded, nothing recorded

        m_engine->emitPlaying(); // the last retry plays and holds
        advance(AudioPlayerWidget::kStablePlayMs);
        m_engine->emitError(QStringLiteral("connection reset"));
        const qint64 waited = untilNextOpen(3000);
        QVERIFY2(waited >= 2000 && waited <= 2000 + settle + 100, qPrintable(QString::number(waited)));

        // Leaves a retry pending while the view is destroyed. The number of active timers must
        // fall back to what it was, or the retry would fire for a view that no longer exists.
        m_engine->emitError(QStringLiteral("connection refused"));
        view.reset();
        advance(10000);
        QCOMPARE(m_world.clock->activeTimers(), otherTimers);
    }

    // Signed addresses carry tokens in their query: no log line of the view shows a query value.
    void logLinesElideQueryValues()
    {
        AudioPlayerParams p = params();
        p.fullUrl = QStringLiteral("http://127.0.0.1:1/media/song.mp3?token=SECRET1&exp=99");
        auto view = make(p, false);
        // The player's own error text carries the address, so query values have to be removed from
        // that text as well as from the lines the view builds itself.
        m_engine->emitError(QStringLiteral("stream: Failed to open ") + p.fullUrl);
        advance(AudioPlayerWidget::kRetryMs + AudioPlayerWidget::kSettleMs * 2);
        AudioPlayerParams b = params();
        b.fullUrl = QStringLiteral("http://127.0.0.1:1/media/b.mp3?sig=SECRET2");
        view->update(b);
        advance(AudioPlayerWidget::kSettleMs * 2);
        view.reset();
        const QString log = m_world.logText();
        QVERIFY(log.contains(QStringLiteral("🎵 URL: http://127.0.0.1:1/media/song.mp3?token=…&exp=…")));
        QVERIFY(log.contains(QStringLiteral("❌ Failed URL: http://127.0.0.1:1/media/song.mp3?token=…&exp=…")));
        QVERIFY(log.contains(QStringLiteral("🎵 Opening media: http://127.0.0.1:1/media/b.mp3?sig=…")));
        QVERIFY2(!log.contains(QStringLiteral("SECRET")) && !log.contains(QStringLiteral("=99")), qPrintable(log));
    }

    void aMissingLocalFileIsNeitherPlayedNorRetried()
    {
        AudioPlayerParams p = params();
        p.fullUrl = m_world.path(QStringLiteral("gone.mp3"));
        auto view = make(p, false);
        // Well past the first retry wait of 2 s, so a retry would have shown up as an open call.
        advance(10000);
        for (const QString &call : m_engine->calls)
            QVERIFY2(!call.startsWith(QStringLiteral("open")), qPrintable(call));
        QVERIFY(m_world.logText().contains(QStringLiteral("⚠️ Local audio file doesn't exist: ") + p.fullUrl));
    }

    void aLocalFilePlays()
    {
        AudioPlayerParams p = params();
        p.fullUrl = m_world.path(QStringLiteral("here.mp3"));
        QVERIFY(writeFile(p.fullUrl, QByteArray(64, 'x')));
        auto view = make(p, false);
        QCOMPARE(m_engine->source, p.fullUrl);
        m_engine->emitPlaying();
        QCOMPARE(openEvents(), 1);
    }

    void aSecondLoadWhileOneRunsIsDropped()
    {
        auto view = make(params());
        AudioPlayerParams b = params();
        b.fullUrl = QStringLiteral("http://127.0.0.1:1/b.mp3");
        AudioPlayerParams c = params();
        c.fullUrl = QStringLiteral("http://127.0.0.1:1/c.mp3");
        view->update(b);
        // Lets the load of b begin without finishing its settle time. The update to c is then
        // dropped, not queued: b is opened and c never is.
        advance(0);
        view->update(c); // the load of b is still settling
        advance(AudioPlayerWidget::kSettleMs * 2);
        QVERIFY(m_engine->calls.contains(QStringLiteral("open http://127.0.0.1:1/b.mp3")));
        QVERIFY(!m_engine->calls.contains(QStringLiteral("open http://127.0.0.1:1/c.mp3")));
    }

    void aChangedSourceEndsTheOldRecordUnderItsOwnId()
    {
        auto view = make(params());
        advance(7000);
        AudioPlayerParams b = params();
        b.fullUrl = QStringLiteral("http://127.0.0.1:1/b.mp3");
        b.mediaId = QStringLiteral("M2");
        view->update(b);
        advance(AudioPlayerWidget::kSettleMs * 2);
        m_engine->emitPlaying();
        // The new play runs under M2, which events() leaves out, so the one record here is the old
        // play, closed with its 7 s.
        QCOMPARE(int(events().size()), 1);
        QVERIFY(!events().front()->isOpen());
        QCOMPARE(events().front()->durationSeconds, std::optional<qint64>(7));
    }

    void loopingSwitchedOffForTheSameSourceStaysOff()
    {
        auto view = make(params(true, -1));
        view->update(params(false));
        // The switch holds for the source, not for the last update: once off, the next end of this
        // source pauses it even though the parameters ask for looping again.
        view->update(params(true, -1)); // on again does not undo it
        playToEnd(3000);
        QCOMPARE(opens(), 1);
        QVERIFY(m_engine->calls.endsWith(QStringLiteral("pause")));
    }

    void aLongPauseEndsTheRecordAndTheNextPlayOpensOne()
    {
        auto view = make(params());
        advance(5000);
        view->playingStateChanged(false);
        advance(29000);
        QCOMPARE(openEvents(), 1); // a short pause keeps it
        advance(1500);
        QCOMPARE(openEvents(), 0);
        // 5 s of play plus the 30 s of pause the record was kept open for. The minute that follows
        // belongs to no record.
        QCOMPARE(events().front()->durationSeconds, std::optional<qint64>(35));
        advance(60000);
        m_engine->emitPlaying();
        QCOMPARE(int(events().size()), 2);
        QCOMPARE(openEvents(), 1);
    }

    void applicationPauseEndsTheRecordAndResumeRestarts()
    {
        auto view = make(params());
        advance(1000); // the first load has finished
        view->appLifecycleChanged(AudioPlayerWidget::Lifecycle::paused);
        // Unlike a plain pause, which keeps the record for a while, this closes it at once;
        // resuming starts a second one.
        QCOMPARE(openEvents(), 0);
        QVERIFY(m_engine->calls.endsWith(QStringLiteral("pause")));
        QVERIFY(!view->isPlaying());
        advance(5000);
        view->appLifecycleChanged(AudioPlayerWidget::Lifecycle::resumed);
        QVERIFY(m_engine->calls.endsWith(QStringLiteral("play")));
        QCOMPARE(openEvents(), 1);
        QCOMPARE(int(events().size()), 2);
    }

    void followsTheGlobalMute()
    {
        auto view = make(params());
        QCOMPARE(m_engine->props.value(QStringLiteral("volume")), QStringLiteral("100"));
        m_world.settings->setMuteAudio(true);
        // Checked without moving the clock: the change must reach the engine within the setter
        // call.
        QCOMPARE(m_engine->props.value(QStringLiteral("volume")), QStringLiteral("0"));
        m_world.settings->setMuteAudio(false);
        QCOMPARE(m_engine->props.value(QStringLiteral("volume")), QStringLiteral("100"));
    }

    void disposingEndsTheOpenRecord()
    {
        auto view = make(params());
        advance(8000);
        // Destroying the view closes its record at 8 s. This needs the tracker to outlive the
        // view.
        view.reset();
        QCOMPARE(int(events().size()), 1);
        QCOMPARE(events().front()->durationSeconds, std::optional<qint64>(8));
    }

    void splashAddressComesFromTheSavedServer()
    {
        m_world.saveServer(8080);
        m_world.ids->save_SplashScreenFilePath(QStringLiteral("/uploads/splash.png"));
        auto view = make(params());
        QCOMPARE(view->splashUrl(), QUrl(QStringLiteral("http://127.0.0.1:8080/uploads/splash.png")));
        QVERIFY(!view->showProgress());
        // With the image failed the view falls back to showing progress, and still counts as
        // ready, so a broken splash cannot hold it up.
        view->splashStatus(3); // the image failed
        QVERIFY(view->showProgress());
        QVERIFY(view->ready());
    }
};

// No window or item is created here, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestAudioPlayerWidget)
#include "tst_audioplayerwidget.moc"
