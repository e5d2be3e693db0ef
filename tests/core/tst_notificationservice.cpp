/*
 * Checks that device events are queued in the preference file, posted to the server oldest first,
 * and removed once the server accepts them. Events go in through reportEvent() or the static
 * report() and wait in the queue while there is no register ID, the server refuses or the send
 * fails. A later flushPending() then sends what is left. The clock moves only when a test advances
 * it, so timestamps and request bodies can be compared exactly. Replies scripted with
 * enqueueResponse() are used up in order, and the tests count on later requests being accepted. A
 * restart is played by building a new service over the same preference file.
 */
#include <QtTest>

#include <QTimeZone>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "core/notificationqueue.h"
#include "core/notificationservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "storage/preferencestore.h"

namespace {

// Contains the register ID, so a test has to save exactly REG-1 before its requests show up under
// this path.
const QString kDevicePath = QStringLiteral("/public/screens/REG-1/device-events");
// cleanup() searches the whole log for this text, so it must be something that no ordinary log
// line would contain.
const QString kDeviceKey = QStringLiteral("dk-SECRET-4711");

// Builds an object that keeps the order of the given entries. The order matters because request
// bodies are compared byte for byte.
nlohmann::ordered_json params(std::initializer_list<std::pair<const char *, nlohmann::ordered_json>> entries)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto &[key, value] : entries)
        out[key] = value;
    return out;
}

// JSON texts written with single quotes, for readability.
QByteArray dq(const char *text)
{
    // Replaces every single quote, so a JSON value written this way cannot contain an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// Reads the stored entries without going through NotificationQueue, so entries the queue would
// skip are still listed. A missing key or a value that is not an array gives an empty list. Items
// that are not strings are shown as their JSON text.
QStringList storedTexts(const PreferenceStore &store)
{
    QStringList out;
    const auto raw = store.getRaw(QString::fromLatin1(NotificationQueue::kPreferenceKey));
    if (raw && raw->is_array()) {
        for (const auto &item : *raw)
            out << (item.is_string() ? QString::fromStdString(item.get<std::string>()) : jsonToQString(item));
    }
    return out;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each data row where a
// matching _data slot supplies rows. No queue content or server state carries over from one test
// to the next.
class TestNotificationService : public QObject {
    Q_OBJECT

    // One screen's world: its preference file, identity store, device key and the server.
    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<NotificationService> m_service;
    // The service asks for this through a callback, so a test can change the key after the service
    // has been built.
    QString m_key;

    // A new store, identity store and service over the same preference file: a restart.
    void startPlayer()
    {
        // The old service goes first, because it was built on raw pointers to the stores that are
        // about to be reopened.
        m_service.reset();
        m_world.openStores();
        // The port is known only once the server is listening, so init() calls listen() before
        // startPlayer().
        m_world.saveServer(m_server->port());
        m_service =
            std::make_unique<NotificationService>(m_world.prefs.get(), m_world.ids.get(), [this] { return m_key; });
    }

    DeviceNotification makeEvent(DeviceNotificationCode code, nlohmann::ordered_json parameters)
    {
        return DeviceNotification(code, std::move(parameters));
    }

private Q_SLOTS:
    void init()
    {
        // All expected timestamps are counted from this start, 2026-01-15 09:00:00.000 UTC. After
        // advance(1500), for example, an event is stamped 09:00:01.500.
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc())));
        m_world.startDayFile();
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        m_key = kDeviceKey;
        startPlayer();
    }

    void cleanup()
    {
        // Whatever a test did, the device key never reached a log line.
        const QString log = m_world.logText();
        QVERIFY2(!log.contains(kDeviceKey), qPrintable(log));
        // The static instance is cleared before the service is destroyed, otherwise it would point
        // to a deleted object in the next test.
        NotificationService::setInstance(nullptr);
        m_service.reset();
        m_server.reset();
        m_world.tearDown();
    }

    // Three events are stamped 09:00:00.000, 09:00:01.500 and 09:00:01.501 by advancing the clock
    // 1500 ms and then 1 ms. The different times make both the sending order and the use of the
    // event's own time, not the sending time, visible in the bodies.
    void eventsBeforeRegistrationAreQueuedThenDeliveredOldestFirst()
    {
        const auto drift = makeEvent(DeviceNotificationCode::clockDrift, params({{"driftSeconds", 75}}));
        QCoro::waitFor(m_service->reportEvent(drift));
        m_world.clock->advance(1500);
        QCoro::waitFor(m_service->reportEvent(
            makeEvent(DeviceNotificationCode::failedToDownloadLocally,
                      params({{"filename", "a.mp4"}, {"url", "http://x/a.mp4"}, {"reason", "HTTP 404"}}))));
        m_world.clock->advance(1);
        // The crash handlers' road: the static entry with a temporary that is gone at once.
        NotificationService::setInstance(m_service.get());
        QCoro::waitFor(NotificationService::report(
            DeviceNotification{DeviceNotificationCode::appCrashed, params({{"error", "boom"}}), m_world.clock->now()}));

        // Counts requests to any path: without a register ID nothing at all may be sent.
        QCOMPARE(m_server->requests().size(), 0);
        QVERIFY(m_world.logText().contains(
            QStringLiteral("NOTIFICATION => Missing registry ID, keeping in queue: {code: clockDrift")));
        const QStringList stored = storedTexts(*m_world.prefs);
        QCOMPARE(stored.size(), 3);
        // Stored form: code, timestamp, parameters (and the entry's id).
        const auto first = parseJson(stored.first().toUtf8());
        QVERIFY(first);
        QCOMPARE(QString::fromStdString((*first)["timestamp"].get<std::string>()),
                 QStringLiteral("2026-01-15T09:00:00.000Z"));
        QCOMPARE((*first)["parameters"], params({{"driftSeconds", 75}}));
        // The first key has to be the code, which also pins the order in which the stored form is
        // written.
        QCOMPARE(QString::fromStdString(first->begin().key()), QStringLiteral("code"));

        m_world.ids->save_RegisterId(QStringLiteral("REG-1"));
        QCoro::waitFor(m_service->flushPending());

        const auto sent = m_server->requests("POST", kDevicePath);
        QCOMPARE(sent.size(), 3);
        // The stored names timestamp and parameters become occurredAt and payload on the wire, and
        // the entry's id is left out.
        QCOMPARE(sent.at(0).body,
                 dq("{'code':'clockDrift','occurredAt':'2026-01-15T09:00:00.000Z','payload':{'driftSeconds':75}}"));
        QCOMPARE(sent.at(1).body, dq("{'code':'failedToDownloadLocally','occurredAt':'2026-01-15T09:00:01.500Z',"
                                     "'payload':{'filename':'a.mp4','url':'http://x/a.mp4','reason':'HTTP 404'}}"));
        QCOMPARE(sent.at(2).body,
                 dq("{'code':'appCrashed','occurredAt':'2026-01-15T09:00:01.501Z','payload':{'error':'boom'}}"));
        for (const FakeRequest &request : sent) {
            QCOMPARE(request.header("accept"), QByteArray("*/*"));
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json; ver=1"));
            QCOMPARE(request.header("X-Device-Key"), kDeviceKey.toUtf8());
            QVERIFY(!request.hasHeader("X-Api-Version"));
            QVERIFY(!request.hasHeader("X-Realm"));
            QVERIFY(!request.hasHeader("CompanyId"));
        }
        // Acceptance by the server must also empty the preference file, not just the list in
        // memory, or a restart would send the events again.
        QVERIFY(storedTexts(*m_world.prefs).isEmpty());
        const QString log = m_world.logText();
        QVERIFY(log.contains(QStringLiteral("NOTIFICATION_QUEUE => Flushing 3 pending notification(s)")));
        QVERIFY(log.contains(QStringLiteral("NOTIFICATION (queued) => {code: clockDrift")));
        QVERIFY(log.contains(QStringLiteral("NOTIFICATION => Sent & dequeued [appCrashed] ✓")));
        // The request logger shows the header, masked.
        QVERIFY(log.contains(QStringLiteral("X-Device-Key: ***")));
    }

    // An empty key must leave the header out altogether rather than send it with an empty value.
    void deviceKeyHeaderOnlyWhenSet_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("no key yet: no header") << QString();
        QTest::newRow("key: sent as X-Device-Key") << QStringLiteral("another-key");
    }

    void deviceKeyHeaderOnlyWhenSet()
    {
        QFETCH(QString, key);
        m_key = key;
        m_world.ids->save_RegisterId(QStringLiteral("REG-1"));
        // There is no flushPending() here: with a register ID already saved, reportEvent() sends
        // the event itself.
        QCoro::waitFor(
            m_service->reportEvent(makeEvent(DeviceNotificationCode::lowStorage, params({{"availableGB", 1}}))));
        const auto sent = m_server->requests("POST", kDevicePath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().hasHeader("X-Device-Key"), !key.isEmpty());
        if (!key.isEmpty()) {
            QCOMPARE(sent.first().header("X-Device-Key"), key.toUtf8());
            // cleanup() looks only for the default key, so this other key needs its own check.
            QVERIFY(!m_world.logText().contains(key));
        }
    }

    void rejectedEventStaysQueuedAcrossRestartAndIsSentOnce()
    {
        m_world.ids->save_RegisterId(QStringLiteral("REG-1"));
        // Only the first request is refused. The retry after the restart finds no scripted reply
        // left and is accepted.
        m_server->enqueueResponse("POST", kDevicePath, FakeResponse::failure(500, QStringLiteral("down")));
        QCoro::waitFor(
            m_service->reportEvent(makeEvent(DeviceNotificationCode::corruptedMedia, params({{"url", "u"}}))));
        // One request and one stored entry: a refusal is not retried within the same reportEvent()
        // call, and the event stays in the file.
        QCOMPARE(m_server->requests("POST", kDevicePath).size(), 1);
        QCOMPARE(storedTexts(*m_world.prefs).size(), 1);
        QVERIFY(m_world.logText().contains(
            QStringLiteral("NOTIFICATION => Server rejected [corruptedMedia] — status 500")));

        startPlayer(); // a new process over the same preference file
        // The new service has reported nothing itself, so this entry can only come from the
        // preference file.
        QCOMPARE(m_service->queue().loadAll().size(), 1);
        QCoro::waitFor(m_service->flushPending());
        const auto sent = m_server->requests("POST", kDevicePath);
        QCOMPARE(sent.size(), 2);
        // The retry repeats the first body byte for byte, so the server can recognise the same
        // event with its original time.
        QCOMPARE(sent.at(1).body, sent.at(0).body);
        QVERIFY(storedTexts(*m_world.prefs).isEmpty());

        // Accepted events are never sent again: neither by the next flush nor after the next restart.
        QCoro::waitFor(
            m_service->reportEvent(makeEvent(DeviceNotificationCode::lowMemory, params({{"availableKB", 10}}))));
        QCoro::waitFor(m_service->flushPending());
        startPlayer();
        QCoro::waitFor(m_service->flushPending());
        // The three requests are the refused corruptedMedia, its retry and lowMemory. The two
        // later flushes add none.
        QCOMPARE(m_server->requests("POST", kDevicePath).size(), 3);
    }

    // Mixes two readable entries, a and b, with three that cannot be read: broken JSON, an unknown
    // code and a number in place of a text. Bad entries must neither block the good ones nor
    // change their order.
    void unreadableEntryIsSkippedAndDroppedOnTheNextWrite()
    {
        const DeviceNotification a = makeEvent(DeviceNotificationCode::clockDrift, params({{"driftSeconds", -90}}));
        // Gives b a later time than a, so the two differ in more than their code.
        m_world.clock->advance(10);
        const DeviceNotification b = makeEvent(DeviceNotificationCode::lowMemory, params({{"availableKB", 5}}));
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        list.push_back("{not json");
        list.push_back(jsonToQString(a.toJson()).toStdString());
        list.push_back(
            dq("{'code':'noSuchCode','timestamp':'2026-01-15T09:00:00.000Z','parameters':{}}").toStdString());
        list.push_back(42);
        list.push_back(jsonToQString(b.toJson()).toStdString());
        QVERIFY(m_world.prefs->setRaw(QString::fromLatin1(NotificationQueue::kPreferenceKey), list));

        const QList<DeviceNotification> loaded = m_service->queue().loadAll();
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded.at(0).id, a.id);
        QCOMPARE(loaded.at(1).id, b.id);
        QVERIFY(m_world.logText().contains(QStringLiteral("NOTIFICATION_QUEUE => Skipping unreadable entry")));

        m_world.ids->save_RegisterId(QStringLiteral("REG-1"));
        // Accepting a removes it and so rewrites the list, which is the write that drops the three
        // bad entries. The 503 then keeps b, and b's stored text must come through that rewrite
        // unchanged.
        m_server->enqueueResponse("POST", kDevicePath, FakeResponse::json(nlohmann::ordered_json::object(), 200));
        m_server->enqueueResponse("POST", kDevicePath, FakeResponse::failure(503));
        QCoro::waitFor(m_service->flushPending());

        QCOMPARE(m_server->requests("POST", kDevicePath).size(), 2);
        QCOMPARE(storedTexts(*m_world.prefs), QStringList{jsonToQString(b.toJson())});
        QVERIFY(m_world.logText().contains(QStringLiteral("NOTIFICATION_QUEUE => Dropped 3 unreadable entries")));
    }

    // A stored value of the wrong type must not stop new events from being kept. The next enqueue
    // replaces it with a proper list, since storedTexts() would return nothing for anything but an
    // array.
    void storedQueueThatIsNotAListReadsAsEmpty()
    {
        QVERIFY(m_world.prefs->setRaw(QString::fromLatin1(NotificationQueue::kPreferenceKey), "garbage"));
        QVERIFY(m_service->queue().loadAll().isEmpty());
        // The empty braces make a null JSON value, not an empty object, so this also covers an
        // event without parameters.
        QCoro::waitFor(m_service->reportEvent(makeEvent(DeviceNotificationCode::blackScreen, {})));
        QCOMPARE(storedTexts(*m_world.prefs).size(), 1);
    }

    // Fills the queue to its limit and then past it. Entry 500 (n=499) still fits; adding n=500
    // pushes out n=0 and adding n=501 pushes out n=1, which leaves n=2 to n=501.
    void queueKeepsTheNewest500()
    {
        NotificationQueue &queue = m_service->queue();
        QCOMPARE(queue.maxEntries(), 500);
        // The first 499 entries are written in one go, past enqueue(), so the limit is first
        // reached by the call under test.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (int i = 0; i < 499; ++i)
            list.push_back(jsonToQString(makeEvent(DeviceNotificationCode::appRestarted, params({{"n", i}})).toJson())
                               .toStdString());
        QVERIFY(m_world.prefs->setRaw(QString::fromLatin1(NotificationQueue::kPreferenceKey), list));

        queue.enqueue(makeEvent(DeviceNotificationCode::appRestarted, params({{"n", 499}})));
        QCOMPARE(queue.loadAll().size(), 500);
        // Exactly 500 entries is full but not over the limit, so nothing may be dropped or logged
        // yet.
        QVERIFY(!m_world.logText().contains(QStringLiteral("Queue full")));

        queue.enqueue(makeEvent(DeviceNotificationCode::appRestarted, params({{"n", 500}})));
        queue.enqueue(makeEvent(DeviceNotificationCode::appRestarted, params({{"n", 501}})));
        const QList<DeviceNotification> kept = queue.loadAll();
        QCOMPARE(kept.size(), 500);
        QCOMPARE(kept.first().parameters["n"].get<int>(), 2);
        QCOMPARE(kept.last().parameters["n"].get<int>(), 501);
        QVERIFY(m_world.logText().contains(
            QStringLiteral("NOTIFICATION_QUEUE => Queue full (500), dropped 1 oldest notification(s): appRestarted@")));
    }

    // Both events have the same code, parameters and time, so only their ids tell them apart.
    // Removal after sending has to go by id: matching on time or content could take out both, or
    // the wrong one.
    void eventsOfTheSameMillisecondStayTwo()
    {
        const DeviceNotification first = makeEvent(DeviceNotificationCode::codecFallback, params({{"url", "v"}}));
        const DeviceNotification second = makeEvent(DeviceNotificationCode::codecFallback, params({{"url", "v"}}));
        QCOMPARE(first.timeText(), second.timeText());
        QCoro::waitFor(m_service->reportEvent(first));
        QCoro::waitFor(m_service->reportEvent(second));
        QCOMPARE(m_service->queue().loadAll().size(), 2);

        m_world.ids->save_RegisterId(QStringLiteral("REG-1"));
        // The first event is accepted and the second refused, so exactly the second must be left
        // in the queue.
        m_server->enqueueResponse("POST", kDevicePath, FakeResponse::json(nlohmann::ordered_json::object(), 200));
        m_server->enqueueResponse("POST", kDevicePath, FakeResponse::failure(500));
        QCoro::waitFor(m_service->flushPending());

        const auto sent = m_server->requests("POST", kDevicePath);
        QCOMPARE(sent.size(), 2);
        // The id is the queue's business: the server sees the same body for both.
        QCOMPARE(sent.at(0).body, sent.at(1).body);
        QVERIFY(!sent.at(0).json().contains("id"));
        const QList<DeviceNotification> left = m_service->queue().loadAll();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id, second.id);
    }

    void stalledServerIsAFailedSendAndTheNextFlushStillRuns()
    {
        // Reported before the register ID is saved, so the event is only queued and the first send
        // happens under the short timeouts set below.
        QCoro::waitFor(m_service->reportEvent(makeEvent(DeviceNotificationCode::appCrashed, params({{"error", "e"}}))));
        m_world.ids->save_RegisterId(QStringLiteral("REG-1"));
        m_service->setTimeouts(2000, 200);
        FakeResponse stalled = FakeResponse::json(nlohmann::ordered_json::object(), 200);
        // Longer than both timeouts, so the flush has to give up before the reply arrives.
        stalled.delayMs = 5000;
        m_server->enqueueResponse("POST", kDevicePath, stalled);

        QElapsedTimer took;
        took.start();
        QCoro::waitFor(m_service->flushPending());
        // Below the 5000 ms delay, which shows that the flush ended by timeout and did not wait
        // for the reply.
        QVERIFY(took.elapsed() < 4000);
        // The running mark must be cleared after a failed send too, or every later flush would be
        // skipped as already running.
        QVERIFY(!m_service->isFlushing());
        QCOMPARE(m_service->queue().loadAll().size(), 1);
        QVERIFY(m_world.logText().contains(
            QStringLiteral("NOTIFICATION => Failed to send [appCrashed], keeping in queue: ")));

        QCoro::waitFor(m_service->flushPending());
        // The stalled request counts as well, since the server had received it: one timed out and
        // one was accepted.
        QCOMPARE(m_server->requests("POST", kDevicePath).size(), 2);
        QVERIFY(m_service->queue().loadAll().isEmpty());
    }

    void unreachableServerKeepsTheEvent()
    {
        m_world.ids->save_RegisterId(QStringLiteral("REG-1"));
        // With the server closed there is no HTTP status at all. The failure must end inside
        // reportEvent() and leave the event queued.
        m_server->close();
        QCoro::waitFor(
            m_service->reportEvent(makeEvent(DeviceNotificationCode::lowStorage, params({{"availableGB", 2}}))));
        QCOMPARE(m_service->queue().loadAll().size(), 1);
        QVERIFY(m_world.logText().contains(
            QStringLiteral("NOTIFICATION => Failed to send [lowStorage], keeping in queue: ")));
    }

    // Two flushes running side by side would read the same queue and post events twice. The second
    // call must return at once, while the first still delivers both events.
    void aSecondFlushWhileOneRunsIsDropped()
    {
        QCoro::waitFor(
            m_service->reportEvent(makeEvent(DeviceNotificationCode::clockDrift, params({{"driftSeconds", 61}}))));
        QCoro::waitFor(
            m_service->reportEvent(makeEvent(DeviceNotificationCode::lowMemory, params({{"availableKB", 1}}))));
        m_world.ids->save_RegisterId(QStringLiteral("REG-1"));
        FakeResponse slow = FakeResponse::json(nlohmann::ordered_json::object(), 200);
        // Holds the first reply back long enough for the second flush to be called while the first
        // is waiting.
        slow.delayMs = 300;
        m_server->enqueueResponse("POST", kDevicePath, slow);

        // A QCoro task starts running when it is called and returns at its first wait, so
        // isFlushing() is already true on the next line. The task is kept so that it can be
        // awaited further down.
        QCoro::Task<> running = m_service->flushPending();
        QVERIFY(m_service->isFlushing());
        QCoro::waitFor(m_service->flushPending());
        QVERIFY(m_world.logText().contains(QStringLiteral("NOTIFICATION_QUEUE => Flush already running, skipped")));
        QCoro::waitFor(running);

        // Two requests for two events: the skipped flush sent nothing of its own.
        QCOMPARE(m_server->requests("POST", kDevicePath).size(), 2);
        QVERIFY(m_service->queue().loadAll().isEmpty());
    }

    void appRestartedIsReportedOncePerProcess()
    {
        // No register ID is saved, so whatever is reported stays in the queue and can be counted.
        QCoro::waitFor(m_service->reportAppRestarted());
        m_world.clock->advance(5000);
        QCoro::waitFor(m_service->reportAppRestarted());
        const QList<DeviceNotification> queued = m_service->queue().loadAll();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().code, DeviceNotificationCode::appRestarted);
        // The time is that of the first call. The second call, 5000 ms later, neither adds an
        // event nor changes this one.
        QCOMPARE(queued.first().parameters, params({{"startupTime", "2026-01-15T09:00:00.000Z"}}));
    }

    // Each row gives a stored text, then the time text and the id expected from reading it.
    void storedFormReadsBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("timeText");
        QTest::addColumn<QString>("id");
        QTest::newRow("milliseconds and id")
            << QString::fromUtf8(
                   dq("{'code':'lowMemory','timestamp':'2026-01-15T09:00:00.120Z','parameters':{'a':1},'id':'x1'}"))
            << "2026-01-15T09:00:00.120Z"
            << "x1";
        // All six digits must survive. A QDateTime holds milliseconds only and would give .123 on
        // its own.
        QTest::newRow("microseconds kept, no id")
            << QString::fromUtf8(dq("{'code':'blackScreen','timestamp':'2026-01-15T09:00:00.123456Z','parameters':{}}"))
            << "2026-01-15T09:00:00.123456Z"
            << "";
    }

    void storedFormReadsBack()
    {
        QFETCH(QString, text);
        QFETCH(QString, timeText);
        QFETCH(QString, id);
        // The rows must hold valid JSON, because the parse result is dereferenced directly.
        const auto decoded = DeviceNotification::fromJson(*parseJson(text.toUtf8()));
        QVERIFY(decoded);
        QCOMPARE(decoded->timeText(), timeText);
        QCOMPARE(decoded->id, id);
        // Writing the entry back must give the identical text, so key order is kept and a missing
        // id is not written as an empty one.
        QCOMPARE(jsonToQString(decoded->toJson()), text);
    }

    // An entry without an id has nothing for an id match to find, yet it must leave the store once
    // accepted, or each flush would send it again.
    void legacyEntryWithoutIdIsRemovedByItsTime()
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        list.push_back(dq("{'code':'lowMemory','timestamp':'2026-01-15T08:00:00.000Z','parameters':{}}").toStdString());
        QVERIFY(m_world.prefs->setRaw(QString::fromLatin1(NotificationQueue::kPreferenceKey), list));
        m_world.ids->save_RegisterId(QStringLiteral("REG-1"));
        QCoro::waitFor(m_service->flushPending());
        QCOMPARE(m_server->requests("POST", kDevicePath).size(), 1);
        QVERIFY(storedTexts(*m_world.prefs).isEmpty());
    }
};

// Runs with a core application only, which provides the event loop that the network and
// QCoro::waitFor() need without a display.
QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notificationservice.moc"
