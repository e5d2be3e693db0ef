#include <QtTest>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimeZone>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/logservice.h"
#include "core/identitymanager.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "proofofplay/sessiontracker.h"
#include "storage/preferencestore.h"
#include "storage/recordstore.h"

namespace {

using Json = nlohmann::ordered_json;

// Serves both to set the server's answers and to filter its log.
const QString kSessions = QStringLiteral("/content-playback/sessions");
const QString kEvents = QStringLiteral("/content-playback/events");

// Lists the keys in the order they stand in the body, since this JSON type keeps insertion order.
// Comparing the lists therefore checks the order on the wire as well as the set of keys.
QStringList keysOf(const Json &object)
{
    QStringList out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

// A null or non-string value gives an empty string, so a wrong type shows up as a failed
// comparison instead of an exception.
QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// Proof of play on its way to a fake management server on loopback.
class TestPlaybackSync : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<RecordStore> m_store;
    // Declared after the store, whose raw pointer it is given, so it is also destroyed first.
    std::unique_ptr<SessionTracker> m_tracker;
    QString m_deviceKey;

    // A new record store over the same folder, and all a tracker needs but the key and the realm.
    SessionTracker::Dependencies reopenStore()
    {
        // The tracker has to go before its store, and the old store before a new one opens the
        // same folder. The second reset matters because make_unique would otherwise build the new
        // store while the old one still existed.
        m_tracker.reset();
        m_store.reset();
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        SessionTracker::Dependencies deps;
        deps.store = m_store.get();
        deps.identity = m_world.ids.get();
        deps.clock = m_world.clock.get();
        deps.documentsDir = m_world.path(QStringLiteral("docs"));
        return deps;
    }

    // A new record store and tracker over the same folder: a restart of the player.
    void startPlayer(std::optional<QString> companyId = QStringLiteral("C-9"))
    {
        SessionTracker::Dependencies deps = reopenStore();
        // Reads the member when called, so the key comes from the test's current value and not
        // from a copy made here.
        deps.deviceKey = [this] { return m_deviceKey; };
        deps.realm = [] { return QStringLiteral("realm-1"); };
        m_tracker = std::make_unique<SessionTracker>(deps);
        // Drops the pause between events so that a sync run is not drawn out.
        m_tracker->playbackSync().setEventPauseMs(0);
        QCoro::waitFor(m_tracker->initialize(companyId, QStringLiteral("http"), QStringLiteral("127.0.0.1"),
                                             QString::number(m_server->port())));
        // A failed check in a helper leaves just the helper: the test is marked as failed, but its
        // body carries on.
        QVERIFY(m_tracker->isReady());
    }

    void start(const QString &id)
    {
        QCoro::waitFor(m_tracker->recordContentStart(Json::object(), id, QStringLiteral("media")));
    }
    void end(const QString &id)
    {
        QCoro::waitFor(m_tracker->recordContentEnd(id, QStringLiteral("Video"), QStringLiteral("media")));
    }
    // Returns when the run is over, so its requests and any pruning can be checked straight away.
    void sync() { QCoro::waitFor(m_tracker->syncToBackend()); }
    // Moves the test clock; syncs that its timers started run to their end on the real network.
    void advance(qint64 ms)
    {
        // Tests call this where a sync may fall due, and move the clock directly where none is
        // expected or where they start the sync themselves.
        m_world.clock->advance(ms);
        QTRY_VERIFY_WITH_TIMEOUT(!m_tracker->playbackSync().isRunning(), 10000);
    }
    // Bodies come in order of arrival and reach back to the last time the log was cleared, so an
    // index stands for the first, second or later attempt.
    QList<Json> bodies(const QString &path) const
    {
        QList<Json> out;
        for (const FakeRequest &request : m_server->requests(QByteArrayLiteral("POST"), path))
            out << request.json();
        return out;
    }
    // Filters by content id because the tests choose that one, while the record ids are made by
    // the tracker.
    QList<Json> eventBodies(const QString &contentId) const
    {
        QList<Json> out;
        for (const Json &body : bodies(kEvents)) {
            if (text(body["contentId"]) == contentId)
                out << body;
        }
        return out;
    }
    // Gives the tracker's own instance, so a pointer kept by a test shows later changes. It
    // returns null when no event matches, which the pruning test uses to see that a record is
    // gone.
    PlaybackEventPtr eventOf(const QString &contentId)
    {
        for (const auto &event : m_tracker->records().events()) {
            if (event->contentId == contentId)
                return event;
        }
        return nullptr;
    }

private Q_SLOTS:
    // The order matters: the server must listen before the player starts, because its port goes
    // into the connection values, and the screen's identity and the device key are set before the
    // tracker is built.
    void init()
    {
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc())));
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        m_world.openStores();
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        m_world.ids->save_ScreenName(QStringLiteral("Lobby"));
        m_deviceKey = QStringLiteral("dk-SECRET-1");
        startPlayer();
    }

    void cleanup()
    {
        // Runs after each test, so no path exercised here may print the device key, even though it
        // is sent as a header. The text is read before the world that holds it is torn down.
        QVERIFY2(!m_world.console.contains("dk-SECRET-1"), m_world.console.constData());
        m_tracker.reset();
        m_store.reset();
        m_server.reset();
        m_world.tearDown();
    }

    void nothingIsSentWithoutAServerOrAnEndedSession()
    {
        start(QStringLiteral("A"));
        sync(); // the only session is still active
        QVERIFY(m_server->requests().isEmpty());

        // The argument is evaluated first, so the old tracker and store are gone before the new
        // tracker is built. It is never initialized and therefore has no server to send to.
        m_tracker = std::make_unique<SessionTracker>(reopenStore());
        sync(); // no connection values yet
        QVERIFY(m_server->requests().isEmpty());
    }

    void sessionsThenEventsGoOutInWireOrder()
    {
        m_world.clock->advance(10000);
        start(QStringLiteral("A"));
        m_world.clock->advance(20000);
        end(QStringLiteral("A"));
        QCoro::waitFor(m_tracker->recordContentStart(Json::object(), QStringLiteral("B"), QStringLiteral("image"),
                                                     QStringLiteral("T-1"), QStringLiteral("template")));
        // 10 s, 20 s and 150 s add up to the 180 s after which the tracker rotates. Rotation is
        // counted from when the player started, not from the first content.
        advance(150000); // 180 s: rotation and sync

        const auto log = m_server->requests();
        // One session and two events. The session goes first, so the server knows it before it
        // meets events that refer to it.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0].path, kSessions);
        QCOMPARE(log[1].path, kEvents);
        QCOMPARE(log[2].path, kEvents);

        // The id is generated, so the record is found through the body that was sent.
        const auto session = m_tracker->records().session(text(log[0].json()["id"]));
        QVERIFY(session);
        const Json sessionBody = log[0].json();
        // The bookkeeping fields, such as the sync state and the event count, stay off the wire.
        QCOMPARE(keysOf(sessionBody),
                 QStringList({"id", "screenId", "sessionStartTime", "sessionEndTime", "totalDuration", "createdAt"}));
        QCOMPARE(text(sessionBody["screenId"]), QStringLiteral("SCR-1"));
        QCOMPARE(text(sessionBody["sessionStartTime"]), QStringLiteral("2026-01-15T09:00:10.000Z"));
        QCOMPARE(text(sessionBody["sessionEndTime"]), QStringLiteral("2026-01-15T09:03:00.000Z"));
        // The session ran from 09:00:10 to 09:03:00, which is 170 s, and the total snaps to 180.
        // The end time sent above keeps the real moment.
        QCOMPARE(sessionBody["totalDuration"], Json(180));
        QCOMPARE(text(sessionBody["createdAt"]), QStringLiteral("2026-01-15T09:00:10.000Z"));
        QVERIFY(session->synced);

        const QStringList eventKeys{"id",        "sessionId",         "contentType",
                                    "contentId", "parentContentType", "parentContentId",
                                    "startTime", "endTime",           "duration"};
        const Json a = log[1].json();
        QCOMPARE(keysOf(a), eventKeys);
        QCOMPARE(text(a["sessionId"]), session->id);
        QCOMPARE(text(a["contentId"]), QStringLiteral("A"));
        // Content without a parent still sends both keys, with null as their value.
        QVERIFY(a["parentContentType"].is_null() && a["parentContentId"].is_null());
        QCOMPARE(text(a["startTime"]), QStringLiteral("2026-01-15T09:00:10.000Z"));
        QCOMPARE(text(a["endTime"]), QStringLiteral("2026-01-15T09:00:30.000Z"));
        QCOMPARE(a["duration"], Json(20));
        const Json b = log[2].json();
        QCOMPARE(keysOf(b), eventKeys);
        QCOMPARE(text(b["parentContentType"]), QStringLiteral("template"));
        QCOMPARE(text(b["parentContentId"]), QStringLiteral("T-1"));
        QVERIFY(b["endTime"].is_null());
        // B started at 30 s and is still playing at 180 s, so the body carries the 150 s played so
        // far and no end.
        QCOMPARE(b["duration"], Json(150));
        QVERIFY(eventOf(QStringLiteral("A"))->synced);
        QVERIFY(!eventOf(QStringLiteral("B"))->synced); // still playing: sent again later
    }

    void headers_data()
    {
        QTest::addColumn<QString>("deviceKey");
        QTest::addColumn<std::optional<QString>>("companyId");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("key and company known")
            << QStringLiteral("dk-SECRET-1") << std::optional<QString>(QStringLiteral("C-9"))
            << QStringList{"Content-Type: application/json", "X-Api-Version: 1.0", "X-Realm: realm-1",
                           "X-Device-Key: dk-SECRET-1", "CompanyId: C-9"};
        QTest::newRow("no key, no company: both left out")
            << QString() << std::optional<QString>()
            << QStringList{"Content-Type: application/json", "X-Api-Version: 1.0", "X-Realm: realm-1"};
    }

    void exchangesPrintToTheConsoleNotTheDayFile()
    {
        m_world.startDayFile();
        m_world.clock->advance(10000);
        start(QStringLiteral("A"));
        m_world.clock->advance(20000);
        end(QStringLiteral("A"));
        advance(150000);
        QVERIFY(!m_server->requests(kEvents).isEmpty());

        LogService::flush();
        const QByteArray day = readAll(LogService::currentLogFile());
        QVERIFY2(day.contains("Recorded content start"), day.constData()); // the day file takes level 3
        for (const char *tag : {"[session] → POST", "[event] → POST", "[event] ← 2"}) {
            QVERIFY2(m_world.console.contains(tag), tag);
            QVERIFY2(!day.contains(tag), tag);
        }
    }

    void headers()
    {
        QFETCH(QString, deviceKey);
        QFETCH(std::optional<QString>, companyId);
        QFETCH(QStringList, expected);
        // The setup has already started a player with a key and company C-9. Starting again over
        // the same folder also shows that the row without them does not inherit the earlier
        // values.
        m_deviceKey = deviceKey;
        startPlayer(companyId);
        start(QStringLiteral("A"));
        advance(180000);
        const auto requests = m_server->requests();
        // Without this check an empty log would let the loop below pass without comparing
        // anything.
        QVERIFY(!requests.isEmpty());
        for (const FakeRequest &request : requests) {
            QStringList seen;
            for (const auto &[name, value] : request.headers) {
                // Headers added by the network layer are left out of the comparison. Names are
                // lowered just for this lookup; the list keeps their original spelling and order,
                // so both are checked.
                static const QStringList ours{"content-type", "x-api-version", "x-realm", "x-device-key", "companyid"};
                if (ours.contains(QString::fromLatin1(name).toLower()))
                    seen << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(value);
            }
            QCOMPARE(seen, expected);
        }
    }

    void a202IsTriedAgainAndA201IsTakenOnce()
    {
        // Queued for a single request, so the next attempt gets the server's normal answer.
        m_server->enqueueResponse("POST", kSessions, FakeResponse::json(Json::object(), 202));
        start(QStringLiteral("A"));
        m_world.clock->advance(5000);
        end(QStringLiteral("A"));
        advance(175000); // rotation: the session is answered 202
        QCOMPARE(m_server->requests(kSessions).size(), 1);
        // The event waits because its session has not been taken, even though it has ended itself.
        QCOMPARE(m_server->requests(kEvents).size(), 0);
        const auto session = m_tracker->records().session(text(bodies(kSessions).first()["id"]));
        QVERIFY(!session->synced);

        sync(); // 201: session and event taken
        QCOMPARE(m_server->requests(kSessions).size(), 2);
        // The second attempt carries the same id, so a retry does not look like a new session.
        QCOMPARE(bodies(kSessions)[1]["id"], bodies(kSessions)[0]["id"]);
        QCOMPARE(m_server->requests(kEvents).size(), 1);
        QVERIFY(session->synced);
        QVERIFY(session->syncedAt.has_value());
        QVERIFY(eventOf(QStringLiteral("A"))->synced);

        m_server->clearLog();
        sync();
        // Rotation has opened another session, but an active one is not sent, so this run has
        // nothing to do.
        QVERIFY(m_server->requests().isEmpty());

        // Taken records stay taken after a restart; only the session the restart closed goes out.
        const QString open = m_tracker->records().activeSessions().front()->id;
        startPlayer();
        sync();
        QCOMPARE(m_server->requests(kSessions).size(), 1);
        QCOMPARE(text(bodies(kSessions)[0]["id"]), open);
        QCOMPARE(m_server->requests(kEvents).size(), 0);
    }

    void aPlayingEventIsResentUntilItsEndIsTaken()
    {
        start(QStringLiteral("A"));
        advance(180000); // rotation: session sent, A sent as still playing
        QCOMPARE(eventBodies(QStringLiteral("A")).size(), 1);
        // An event without an end is sent as a progress report. The server's acceptance does not
        // mark it as taken.
        QVERIFY(eventBodies(QStringLiteral("A"))[0]["endTime"].is_null());
        QCOMPARE(eventBodies(QStringLiteral("A"))[0]["duration"], Json(180));

        m_world.clock->advance(30000);
        sync(); // second pass: again, with the time played so far
        QCOMPARE(eventBodies(QStringLiteral("A")).size(), 2);
        // 180 s up to the rotation and 30 s more.
        QCOMPARE(eventBodies(QStringLiteral("A"))[1]["duration"], Json(210));
        QVERIFY(!eventOf(QStringLiteral("A"))->synced);

        end(QStringLiteral("A"));
        sync();
        QCOMPARE(eventBodies(QStringLiteral("A")).size(), 3);
        // The end is the moment playing stopped, 210 s after 09:00:00.
        QCOMPARE(text(eventBodies(QStringLiteral("A"))[2]["endTime"]), QStringLiteral("2026-01-15T09:03:30.000Z"));
        QVERIFY(eventOf(QStringLiteral("A"))->synced);
        sync();
        // Once the body with the end has been accepted, further runs leave the event alone.
        QCOMPARE(eventBodies(QStringLiteral("A")).size(), 3);
    }

    void whatOneRunLeftIsClosedAndSentByTheNext()
    {
        // A route answers all posts to this path until it is removed, unlike a queued response, so
        // both sessions stay unsent for the whole first run.
        m_server->setRoute("POST", kSessions, FakeResponse::failure(500));
        m_world.clock->advance(10000);
        start(QStringLiteral("A"));
        advance(170000); // 180 s: rotation, the server refuses
        advance(60000);  // 240 s: the minute tick keeps A's played time
        // A began at 10 s and the last tick came at 240 s, which leaves 230 s. This stored value
        // is what the next start uses to close the event.
        QCOMPARE(eventOf(QStringLiteral("A"))->durationSeconds, std::optional<qint64>(230));
        start(QStringLiteral("B")); // in the second session
        QCOMPARE(m_tracker->records().activeSessions().size(), size_t(1));
        const QString firstSession = eventOf(QStringLiteral("A"))->sessionId;
        const QString secondSession = eventOf(QStringLiteral("B"))->sessionId;
        QVERIFY(m_world.console.contains("❌ Session send error"));

        // The player stops without ending anything, and comes back two hours later.
        m_tracker.reset();
        m_store.reset();
        // Far longer than anything played, so time wrongly counted up to the restart would show
        // clearly in the checks below.
        m_world.clock->setWallTime(m_world.clock->now().addSecs(7200));
        m_server->removeRoute("POST", kSessions);
        m_server->clearLog();
        startPlayer();

        // Closed where they were last known to play, not when the player came back.
        QVERIFY(m_tracker->records().openEvents().empty());
        QVERIFY(m_tracker->records().activeSessions().empty());
        const auto a = eventOf(QStringLiteral("A"));
        // 09:00:10 plus the 230 s kept by the last tick gives 09:04:00, the end the server
        // receives further down.
        QCOMPARE(*a->endTime, a->startTime.addSecs(230));
        const auto second = m_tracker->records().session(secondSession);
        // The second session had run for at most 60 s when the player stopped, yet it is closed
        // with the full 180 s, and the two hours in between do not count.
        QCOMPARE(second->totalDuration, std::optional<qint64>(180));

        sync();
        QStringList sentSessions;
        for (const Json &body : bodies(kSessions))
            sentSessions << text(body["id"]);
        QStringList expected{firstSession, secondSession};
        expected.sort(); // in the box's order
        QCOMPARE(sentSessions, expected);
        QCOMPARE(eventBodies(QStringLiteral("A")).size(), 1);
        QCOMPARE(text(eventBodies(QStringLiteral("A"))[0]["endTime"]), QStringLiteral("2026-01-15T09:04:00.000Z"));
        QCOMPARE(eventBodies(QStringLiteral("A"))[0]["duration"], Json(230));
        QCOMPARE(eventBodies(QStringLiteral("B")).size(), 1);
        // B never got an end from the player; the restart supplied it, which lets the event be
        // sent once and be done.
        QVERIFY(!eventBodies(QStringLiteral("B"))[0]["endTime"].is_null());
        for (const auto &event : m_tracker->records().events())
            QVERIFY(event->synced);
    }

    void sentRecordsArePrunedAfterADay()
    {
        start(QStringLiteral("A"));
        m_world.clock->advance(5000);
        end(QStringLiteral("A"));
        start(QStringLiteral("B")); // keeps playing
        advance(175000);            // session 1 sent with A; B sent as playing
        const QString first = eventOf(QStringLiteral("A"))->sessionId;
        QVERIFY(m_tracker->records().session(first)->synced);

        // A ended at 5 s and the clock stood at 180 s, so after 23 hours it is still short of a
        // full day. The two hours added below take it past the limit.
        m_world.clock->setWallTime(m_world.clock->now().addSecs(23 * 3600));
        sync();
        QVERIFY(eventOf(QStringLiteral("A"))); // not a day yet

        m_world.clock->setWallTime(m_world.clock->now().addSecs(2 * 3600));
        sync();
        QVERIFY(!eventOf(QStringLiteral("A")));
        // B still waits for its end, so its session stays too.
        QVERIFY(m_tracker->records().session(first));
        QVERIFY(eventOf(QStringLiteral("B")));

        // B ends more than a day after it began. Its age is counted from the end, so it survives
        // the sync that sends it.
        end(QStringLiteral("B"));
        sync(); // B taken now; it ended just now
        QVERIFY(eventOf(QStringLiteral("B"))->synced);
        m_world.clock->setWallTime(m_world.clock->now().addSecs(25 * 3600));
        sync();
        QVERIFY(!eventOf(QStringLiteral("B")));
        // With its last event gone nothing holds the session back, and the same run removes both.
        QVERIFY(!m_tracker->records().session(first));

        // Gone from disk too.
        startPlayer();
        QVERIFY(!m_tracker->records().session(first));
        // The restart opened a new store over the folder, so this count comes from what was
        // written and not from the earlier tracker's memory.
        QCOMPARE(m_store->box(QString::fromLatin1(PlaybackRecords::kEventsBox))->count(), 0);
    }

    void aStalledServerCostsOneRunOnly()
    {
        // Both limits lie far below the 20 s that the stalled answer takes later, so the request
        // gives up long before the answer would come.
        m_tracker->playbackSync().setTimeouts(2000, 300);
        // Two sessions wait while the server refuses them.
        m_server->setRoute("POST", kSessions, FakeResponse::failure(503));
        start(QStringLiteral("A"));
        m_world.clock->advance(5000);
        end(QStringLiteral("A"));
        // 5 s and 175 s make a full rotation, here and again for B, so two closed sessions with
        // one ended event each are left waiting.
        advance(175000);
        start(QStringLiteral("B"));
        m_world.clock->advance(5000);
        end(QStringLiteral("B"));
        advance(175000);
        m_server->removeRoute("POST", kSessions);
        m_server->clearLog();

        // Then the server stalls: the request times out and the run stops instead of waiting on
        // every other record in turn.
        FakeResponse stalled = FakeResponse::json(Json::object(), 201);
        stalled.delayMs = 20000;
        // Queued once, so the first request stalls and later ones are answered normally.
        m_server->enqueueResponse("POST", kSessions, stalled);
        // Measures real time, because the test clock stands still while the request waits on the
        // network.
        QElapsedTimer timer;
        timer.start();
        sync();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(m_world.console.contains("❌ Session send error"));
        // Two sessions were waiting, but the run stopped at the first one that timed out.
        QCOMPARE(m_server->requests(kSessions).size(), 1);
        QVERIFY(!m_tracker->playbackSync().isRunning());

        sync(); // the next run is not refused as "already running", and the server answers now
        // The log was not cleared in between: one timed-out attempt, its repeat, and the second
        // session make three.
        QCOMPARE(m_server->requests(kSessions).size(), 3);
        QCOMPARE(eventBodies(QStringLiteral("A")).size(), 1);
        // The events were held back along with their sessions, so the failed runs caused no
        // duplicates.
        QCOMPARE(eventBodies(QStringLiteral("B")).size(), 1);
        QVERIFY(eventOf(QStringLiteral("A"))->synced && eventOf(QStringLiteral("B"))->synced);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackSync)
#include "tst_playbacksync.moc"
