/*
 * Tests how playback sessions and events are turned into JSON and back, how a session works out
 * its end and total, and how the record boxes keep, reload and prune both kinds. The helpers build
 * open records at offsets from one fixed start time, and the tests fill in the rest. Records go
 * from shared objects in memory through delayed writes to a record store in a temporary folder,
 * which a second store can open again. The store is declared before the records that point to it,
 * because the records still write when they are destroyed.
 */
#include <QtTest>

#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

#include "base/logservice.h"
#include "proofofplay/playbackrecords.h"
#include "storage/recordstore.h"

namespace {

using Json = nlohmann::ordered_json;

// The time zone is given outright, so results do not depend on where the test machine is set.
const QDateTime kT0(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc());

// Builds a session that is still open: it has no end, total or sync time, and its creation time
// equals its start.
PlaybackSessionPtr makeSession(const QString &id, int startSecs)
{
    auto session = std::make_shared<ContentPlaybackSession>();
    session->id = id;
    session->screenId = QStringLiteral("SCR-1");
    session->sessionStartTime = kT0.addSecs(startSecs);
    session->createdAt = session->sessionStartTime;
    return session;
}

// Builds an event without an end time, which is what makes it count as open. The content id
// follows from the record id, so "e-1" plays "c-e-1".
PlaybackEventPtr makeEvent(const QString &id, const QString &sessionId, int startSecs)
{
    auto event = std::make_shared<ContentPlaybackEvent>();
    event->id = id;
    event->sessionId = sessionId;
    event->contentType = QStringLiteral("media");
    event->contentId = QStringLiteral("c-") + id;
    event->startTime = kT0.addSecs(startSecs);
    event->createdAt = event->startTime;
    return event;
}

} // namespace

// The two playback boxes: stored form, the session's own rules, durability and pruning.
class TestPlaybackRecords : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Gives the same path for the whole of a test, so a second store built on it finds what the
    // first one wrote.
    QString folder() const { return m_dir->filePath(QStringLiteral("records")); }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // A new directory for each test function and data row keeps records from leaking into the
        // next.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        LogService::resetForTests();
        // Takes the console output and drops it.
        LogService::setConsoleSinkForTests([](const QByteArray &) {});
    }

    void cleanup()
    {
        LogService::resetForTests();
        m_dir.reset();
    }

    void storedFormsReadBack()
    {
        ContentPlaybackSession fresh = *makeSession(QStringLiteral("s-1"), 0);
        ContentPlaybackSession full = fresh;
        // The end lies 181 s after the start while the total is 180, so an adapter that recomputed
        // one from the other instead of storing both would be caught.
        full.sessionEndTime = kT0.addSecs(181);
        full.totalDuration = 180;
        full.synced = true;
        // The 123 ms past the full second show whether the stored form keeps milliseconds.
        full.syncedAt = kT0.addMSecs(200123);
        full.eventCount = 7;
        for (const ContentPlaybackSession &session : {fresh, full}) {
            const auto back = ContentPlaybackSessionAdapter::read(ContentPlaybackSessionAdapter::write(session));
            QVERIFY(back);
            QCOMPARE(back->id, session.id);
            QCOMPARE(back->sessionStartTime, session.sessionStartTime);
            QCOMPARE(back->sessionEndTime, session.sessionEndTime);
            QCOMPARE(back->totalDuration, session.totalDuration);
            QCOMPARE(back->synced, session.synced);
            QCOMPARE(back->syncedAt, session.syncedAt);
            QCOMPARE(back->eventCount, session.eventCount);
        }

        ContentPlaybackEvent bare = *makeEvent(QStringLiteral("e-1"), QStringLiteral("s-1"), 5);
        bare.contentId.clear(); // an empty id is still an id
        // An event reads back without its creation time, whereas a session does not: the key is
        // among the mandatory ones for sessions in the table below, but not for events.
        bare.createdAt.reset();
        ContentPlaybackEvent rich = bare;
        rich.parentContentType = QStringLiteral("playlist");
        rich.parentContentId = QStringLiteral("pl-9");
        rich.endTime = kT0.addMSecs(9999);
        rich.durationSeconds = 4;
        rich.synced = true;
        rich.syncedAt = kT0.addSecs(60);
        rich.createdAt = rich.startTime;
        for (const ContentPlaybackEvent &event : {bare, rich}) {
            const Json stored = ContentPlaybackEventAdapter::write(event);
            QCOMPARE(stored.size(), size_t(ContentPlaybackEvent::kFieldCount)); // absent fields are null, not missing
            const auto back = ContentPlaybackEventAdapter::read(stored);
            QVERIFY(back);
            QCOMPARE(back->contentId, event.contentId);
            QCOMPARE(back->parentContentType, event.parentContentType);
            QCOMPARE(back->parentContentId, event.parentContentId);
            QCOMPARE(back->endTime, event.endTime);
            QCOMPARE(back->durationSeconds, event.durationSeconds);
            QCOMPARE(back->syncedAt, event.syncedAt);
            QCOMPARE(back->createdAt, event.createdAt);
            // Neither event sets this field, so it has to come back unset and not as some empty
            // value.
            QVERIFY(!back->extraInfo);
        }
    }

    void aMissingMandatoryFieldIsNotARecord_data()
    {
        QTest::addColumn<bool>("session");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("asNull");
        for (const char *key : {"id", "screenId", "sessionStartTime", "createdAt", "synced", "eventCount"})
            QTest::newRow(qPrintable(QStringLiteral("session without ") + QLatin1String(key)))
                << true << QString::fromLatin1(key) << false;
        QTest::newRow("session with a null eventCount") << true << QStringLiteral("eventCount") << true;
        for (const char *key : {"id", "sessionId", "contentType", "contentId", "startTime", "synced"})
            QTest::newRow(qPrintable(QStringLiteral("event without ") + QLatin1String(key)))
                << false << QString::fromLatin1(key) << false;
        QTest::newRow("event with an unreadable startTime") << false << QStringLiteral("startTime") << true;
    }

    void aMissingMandatoryFieldIsNotARecord()
    {
        QFETCH(bool, session);
        QFETCH(QString, key);
        QFETCH(bool, asNull);
        Json stored = session
                          ? ContentPlaybackSessionAdapter::write(*makeSession(QStringLiteral("s"), 0))
                          : ContentPlaybackEventAdapter::write(*makeEvent(QStringLiteral("e"), QStringLiteral("s"), 0));
        // The flag means the key stays but its value is spoiled: eventCount becomes null, while
        // startTime becomes a string that is no date. Without the flag the key is removed
        // altogether.
        if (asNull)
            stored[key.toStdString()] = key == QLatin1String("startTime") ? Json("yesterday") : Json(nullptr);
        else
            stored.erase(key.toStdString());
        stored["somethingNew"] = 1; // unknown keys alone do not spoil a record
        QString error;
        // The two adapters return optionals of different types, so both are reduced to whether a
        // record came out.
        const bool read = session ? ContentPlaybackSessionAdapter::read(stored, &error).has_value()
                                  : ContentPlaybackEventAdapter::read(stored, &error).has_value();
        QVERIFY(!read);
        // Naming the key proves that the record was refused for the field this row spoiled and not
        // for some other reason.
        QVERIFY2(error.contains(key), qPrintable(error));
    }

    void endSessionTotals_data()
    {
        QTest::addColumn<qint64>("endAfterSecs");
        // The time measured apart from the wall clock. When present it decides the total in place
        // of the difference between start and end.
        QTest::addColumn<std::optional<qint64>>("measured");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("endAt"); // seconds after the start
        // The first four rows walk the edges of the snapping range: 170 and 190 become 180, while
        // 169 and 191 stay as they are. Only the total snaps; the end time stays at the given
        // second.
        QTest::newRow("169 s stays") << qint64(169) << std::optional<qint64>() << qint64(169) << qint64(169);
        QTest::newRow("170 s snaps") << qint64(170) << std::optional<qint64>() << qint64(180) << qint64(170);
        QTest::newRow("190 s snaps") << qint64(190) << std::optional<qint64>() << qint64(180) << qint64(190);
        QTest::newRow("191 s stays") << qint64(191) << std::optional<qint64>() << qint64(191) << qint64(191);
        // An end before the start is moved. Without a measured time it falls on the start and the
        // total is 0; with 60 s measured, in the next row, it lands 60 s after the start.
        QTest::newRow("clock set back: never negative")
            << qint64(-3600) << std::optional<qint64>() << qint64(0) << qint64(0);
        QTest::newRow("clock set back: the measured time counts")
            << qint64(-3600) << std::optional<qint64>(60) << qint64(60) << qint64(60);
        // The end stays where the clock put it, 7200 s on, but the total comes from the measured
        // 175 s, which then snaps to 180.
        QTest::newRow("clock set forward: the measured time counts")
            << qint64(7200) << std::optional<qint64>(175) << qint64(180) << qint64(7200);
    }

    void endSessionTotals()
    {
        QFETCH(qint64, endAfterSecs);
        QFETCH(std::optional<qint64>, measured);
        QFETCH(qint64, total);
        QFETCH(qint64, endAt);
        auto session = makeSession(QStringLiteral("s"), 0);
        session->endSession(kT0.addSecs(endAfterSecs), measured);
        QCOMPARE(session->totalDuration, std::optional<qint64>(total));
        QCOMPARE(*session->sessionEndTime, kT0.addSecs(endAt));
        // A set end stays; the total is worked out from it again.
        session->endSession(kT0.addSecs(999));
        // The second call passes 999 s, yet the end stays where the first call left it, so ending
        // a session twice does not stretch it.
        QCOMPARE(*session->sessionEndTime, kT0.addSecs(endAt));
    }

    void recordsSurviveAReopenAndStayTheSameInstances()
    {
        auto session = makeSession(QStringLiteral("s-1"), 0);
        auto open = makeEvent(QStringLiteral("e-1"), QStringLiteral("s-1"), 1);
        auto done = makeEvent(QStringLiteral("e-2"), QStringLiteral("s-1"), 2);
        done->endTime = kT0.addSecs(3);
        done->durationSeconds = 1;
        {
            // Declared before the records, so at the closing brace the records go first and can
            // still write their last change into it.
            RecordStore store(folder());
            PlaybackRecords records(&store);
            QVERIFY(records.open());
            QVERIFY(records.saveAll({session}, {open, done}));
            QCOMPARE(records.session(QStringLiteral("s-1")), session); // the box's own instance
            // The second event already has an end time, so just the first one counts as open.
            QCOMPARE(records.openEvents().size(), size_t(1));
            // These calls change the shared object directly; the save that follows is what queues
            // the new values for writing.
            session->incrementEventCount();
            session->endSession(kT0.addSecs(10));
            QVERIFY(records.save(session));
            QVERIFY(records.activeSessions().empty());
            // Written behind: not on disk before the loop turns or a flush, in one go after it.
            QVERIFY(records.hasPendingWrites());
            // The macro runs the event loop while it waits, which gives the delayed write its
            // turn.
            QTRY_VERIFY(!records.hasPendingWrites());
            QCOMPARE(store.box(QString::fromLatin1(PlaybackRecords::kEventsBox))->count(), 2);
            open->durationSeconds = 42;
            records.save(open);
        } // the last change is written when the records go away

        RecordStore store(folder());
        // A record that no longer reads is left alone and does not hide the others.
        QVERIFY(store.box(QString::fromLatin1(PlaybackRecords::kEventsBox))->put(QStringLiteral("junk"), Json(7)));
        PlaybackRecords records(&store);
        QStringList skipped;
        QVERIFY(records.open(nullptr, &skipped));
        // The junk entry is reported here while opening still succeeds, so one bad record does not
        // cost the player the rest.
        QCOMPARE(skipped.size(), 1);
        QCOMPARE(records.sessionCount(), 1);
        QCOMPARE(records.eventCount(), 2);
        const auto back = records.session(QStringLiteral("s-1"));
        // The counter holds the number of increments, not the number of stored events: it was
        // raised once, though two events belong to this session.
        QCOMPARE(back->eventCount, 1);
        QCOMPARE(back->totalDuration, std::optional<qint64>(10));
        QCOMPARE(records.event(QStringLiteral("e-1"))->durationSeconds, std::optional<qint64>(42));
        QCOMPARE(records.eventsOfSession(QStringLiteral("s-1")).size(), size_t(2));
        QVERIFY(!records.event(QStringLiteral("e-1"))->startMonoMs); // an earlier run's record
    }

    void onlyWhatWasSentADayAgoIsPruned()
    {
        // Pruning looks back 24 hours from this moment, so the limit falls 6 hours after the fixed
        // start, the value held in lastDay below.
        const QDateTime now = kT0.addSecs(30 * 3600);
        // Ends the session and marks it as sent one second later. It returns the same pointer, so
        // it can wrap a new session inside the list below.
        auto sent = [](PlaybackSessionPtr session, int endSecs) {
            session->endSession(kT0.addSecs(endSecs));
            session->markAsSynced(kT0.addSecs(endSecs + 1));
            return session;
        };
        auto ended = [](PlaybackEventPtr event, int endSecs, bool synced) {
            event->endTime = kT0.addSecs(endSecs);
            event->durationSeconds = 1;
            event->synced = synced;
            return event;
        };
        RecordStore store(folder());
        PlaybackRecords records(&store);
        QVERIFY(records.open());
        const int lastDay = 6 * 3600; // now less 24 hours
        // The records differ in one point each: old-sent is finished and sent, old-unsent never
        // went out, old-waiting was sent but has an open event, and recent ended 780 s after the
        // limit. The first is the one session that may go.
        records.saveAll(
            {sent(makeSession(QStringLiteral("old-sent"), 0), 180), makeSession(QStringLiteral("old-unsent"), 200),
             sent(makeSession(QStringLiteral("old-waiting"), 400), 580),
             sent(makeSession(QStringLiteral("recent"), lastDay + 600), lastDay + 780)},
            {ended(makeEvent(QStringLiteral("a"), QStringLiteral("old-sent"), 1), 20, true),
             ended(makeEvent(QStringLiteral("b"), QStringLiteral("old-unsent"), 201), 220, false),
             ended(makeEvent(QStringLiteral("c"), QStringLiteral("old-waiting"), 401), 420, true),
             makeEvent(QStringLiteral("d"), QStringLiteral("old-waiting"), 402), // still open
             ended(makeEvent(QStringLiteral("e"), QStringLiteral("recent"), lastDay + 601), lastDay + 700, true)});
        // Ended through the instance the box holds and not marked as sent, so its age alone would
        // allow pruning and the missing sync is what has to keep it.
        records.session(QStringLiteral("old-unsent"))->endSession(kT0.addSecs(380));
        // Six hours earlier the limit falls on the fixed start itself, before any record here
        // ended, so all four sessions stay.
        records.prune(now.addSecs(-6 * 3600)); // nothing is a day old yet
        QCOMPARE(records.sessionCount(), 4);

        const PlaybackRecords::PruneResult result = records.prune(now);
        QCOMPARE(result.sessions, 1);
        // Events a and c. The second goes although its session stays, so a sent event is judged by
        // its own age and not by its session's fate.
        QCOMPARE(result.events, 2);
        QVERIFY(!records.session(QStringLiteral("old-sent")) && !records.event(QStringLiteral("a")));
        QVERIFY(!records.event(QStringLiteral("c")));
        QVERIFY(records.session(QStringLiteral("old-unsent")) && records.event(QStringLiteral("b")));
        // Its open event still has to go out through it.
        QVERIFY(records.session(QStringLiteral("old-waiting")) && records.event(QStringLiteral("d")));
        QVERIFY(records.session(QStringLiteral("recent")) && records.event(QStringLiteral("e")));
        // Removals are written with a delay like other changes, so the boxes on disk are counted
        // after a flush.
        QVERIFY(records.flush());
        QCOMPARE(store.box(QString::fromLatin1(PlaybackRecords::kSessionsBox))->count(), 3);
        // What remains is b, d and e: one unsent, one still open, one too recent.
        QCOMPARE(store.box(QString::fromLatin1(PlaybackRecords::kEventsBox))->count(), 3);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackRecords)
#include "tst_playbackrecords.moc"
