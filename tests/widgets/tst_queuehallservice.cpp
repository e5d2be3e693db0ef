// The queue-display service against a fake queue server and hub on loopback, on the test clock.

#include <QtTest>

#include <QElapsedTimer>

#include <functional>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "fakes/fakequeueserver.h"
#include "fakes/fakesignalrhub.h"
#include "fakes/testsupport.h"
#include "queueserviceworld.h"
#include "net/httpclient.h"
#include "net/signalrclient.h"
#include "widgets/queuehallservice.h"
#include "widgets/queueviews.h"

using Json = nlohmann::ordered_json;

namespace {

// The screen id the service starts with, and the one under which most tests file their replies.
const QString kScreen = QStringLiteral("SCR-1");
const QString kKey = QStringLiteral("queue-device-key");

// Builds a hall reply with one ticket and empty desk and absent lists. The prefix is fixed, so
// ticket "7" is shown as "A-7". The time is fixed too, so two feeds made from the same arguments
// are equal.
Json hallFeed(const QString &displayId, const QString &ticket)
{
    Json t = Json::object();
    t["ticketNumber"] = ticket.toStdString();
    t["ticketPrefix"] = "A";
    Json body = Json::object();
    body["hallDisplayId"] = displayId.toStdString();
    body["generatedAtUtc"] = "2026-01-15T10:00:00Z";
    body["deskView"] = Json::array();
    body["ticketView"] = Json::array({t});
    body["absentView"] = Json::array();
    return body;
}

} // namespace

// Each test starts its own service against its own fake server, mostly through startWithFeed, then
// changes what the server answers and watches requests, group calls, log lines and signals. Time
// moves only when pump or advance moves the test clock, so delays can be checked to within a few
// milliseconds.
class TestQueueHallService : public QObject {
    Q_OBJECT

    QueueServiceWorld q;
    // Short names for the members of q, which is declared first and so exists when they are bound.
    // They refer to the pointers themselves and therefore stay valid when setUp puts new objects
    // into them.
    TestWorld &w = q.w;
    std::unique_ptr<FakeQueueServer> &queue = q.queue;
    std::unique_ptr<QueueHallService> &service = q.service;
    QStringList lines;

    // Steps the test clock until the condition holds or the limit of real time is reached. A step
    // of 0 leaves the test clock where it is and waits only for the network, which the tests use
    // when the exact time matters.
    bool pump(const std::function<bool()> &done, qint64 stepMs = 10, int realLimitMs = 8000)
    {
        return q.pump(done, stepMs, realLimitMs);
    }
    // Moves the clock by ms in small steps, letting the loop run between them.
    void advance(qint64 ms, qint64 stepMs = 10)
    {
        // The last step is cut to what is left: 25 ms in steps of 10 becomes 10, 10 and 5, so the
        // clock never runs past the requested time.
        for (qint64 done = 0; done < ms; done += stepMs) {
            QCoreApplication::processEvents();
            w.clock->advance(std::min(stepMs, ms - done));
        }
        // Handles what the last step made due, so the caller sees its effect.
        QCoreApplication::processEvents();
    }
    // Counts lines by their beginning over the whole test, the start included. A test that expects
    // a line from a later reload has to allow for the one written at the start.
    int logged(const QString &start) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }
    // Counts requests for the default screen only; a fetch for another screen id does not show
    // here.
    int hallGets() const { return queue->liveRequests(QStringLiteral("hall"), kScreen); }
    // The reply is in place before the service starts, and the wait covers both the data and the
    // group, so a test begins from a settled state. It leaves one reference taken, which matters
    // to tests that release.
    bool startWithFeed(const Json &feed)
    {
        queue->setLive(QStringLiteral("hall"), kScreen, FakeQueueServer::live(feed));
        service->acquire();
        return pump([&] { return service->hasData() && service->joinedGroup().has_value(); });
    }

private Q_SLOTS:
    void init()
    {
        // Emptied before setUp, so lines written during the set-up are kept for the test.
        lines.clear();
        QVERIFY(q.setUp(kScreen, kKey, [this](const QString &line) { lines << line; }));
    }

    void cleanup() { q.tearDown(); }

    void baseUrlFromTheStoredServer_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("base");
        // The port inside the address does not count: 8080 is dropped, and the empty port field
        // gives 9092.
        QTest::newRow("https keeps its port written") << "https"
                                                      << "https://queue.example:8080"
                                                      << ""
                                                      << "https://queue.example:9092";
        // The colon after the type is dropped, and a port that is filled in takes the place of
        // 9092.
        QTest::newRow("configured port, type with colon") << "http:"
                                                          << "queue.example"
                                                          << "7000"
                                                          << "http://queue.example:7000";
        QTest::newRow("wss is plain http") << "wss"
                                           << "queue.example"
                                           << ""
                                           << "http://queue.example:9092";
        QTest::newRow("no address") << "http"
                                    << ""
                                    << ""
                                    << "";
        // An address with a path gives no URL at all; the path is not cut off to save the host.
        QTest::newRow("a path is no host") << "http"
                                           << "queue.example/x"
                                           << ""
                                           << "";
    }

    void baseUrlFromTheStoredServer()
    {
        QFETCH(QString, type);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, base);
        const std::optional<QUrl> url = QueueHallService::buildBaseUrl(type, address, port);
        // No URL becomes an empty string, which is how the rows write a refused address.
        QCOMPARE(url ? url->toString() : QString(), base);
    }

    void fetchesTheFeedAndJoinsItsGroupWithTheKeyOnlyAtTheQueueOrigin()
    {
        // A slash and a space in the id show that it is encoded as a whole. Left as it is, the
        // slash would split it into two path segments.
        w.ids->save_ScreenId(QStringLiteral("a/b c"));
        queue->setLive(QStringLiteral("hall"), QStringLiteral("a/b c"),
                       FakeQueueServer::live(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        service->acquire();
        QVERIFY(pump([&] { return service->hasData() && service->joinedGroup().has_value(); }));
        // The id is one path segment; "generatedAtUtc" never reaches the views.
        QCOMPARE(queue->requests().front().path, QStringLiteral("/hall-displays/a%2Fb%20c/live"));
        // The key has to arrive on all three kinds of request: the feed, the hub's negotiation and
        // the upgrade to a web socket.
        QCOMPARE(queue->requests().front().header("X-Device-Key"), kKey.toUtf8());
        QVERIFY(!service->data().contains("generatedAtUtc"));
        QCOMPARE(*service->joinedGroup(), QStringLiteral("H1"));
        // The whole list is compared, so a second join or an early leave would fail here.
        QCOMPARE(queue->groupCalls(), QStringList{QStringLiteral("JoinHallDisplay:H1")});
        QCOMPARE(queue->hub()->negotiateRequests().front().header("X-Device-Key"), kKey.toUtf8());
        QCOMPARE(queue->hub()->upgradeRequests().front().header("X-Device-Key"), kKey.toUtf8());
        QCOMPARE(logged(QStringLiteral("QMS data rendered: desks=0 tickets=1 absent=0")), 1);
        QCOMPARE(logged(QStringLiteral("QMS joined hall H1 groups=")), 1);
    }

    void aNegotiationRedirectedElsewhereLeavesTheKeyBehind()
    {
        // Same port, another origin: the hub client must not carry the key there.
        const QString target = QStringLiteral("http://localhost:%1/hubs/qms").arg(queue->port());
        // Queued before the service starts, so the first negotiation gets this redirect and the
        // client has to negotiate again at the new address.
        queue->hub()->enqueueNegotiateResponse(FakeResponse::json({{"url", target.toStdString()}}));
        QVERIFY(startWithFeed(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        const QList<FakeRequest> negotiations = queue->hub()->negotiateRequests();
        // The first negotiation goes to the queue's own address and carries the key. The second
        // one and the upgrade go to the other origin and must not.
        QCOMPARE(negotiations.size(), 2);
        QCOMPARE(negotiations.at(0).header("X-Device-Key"), kKey.toUtf8());
        QVERIFY(!negotiations.at(1).hasHeader("X-Device-Key"));
        QVERIFY(!queue->hub()->upgradeRequests().first().hasHeader("X-Device-Key"));
    }

    void repliesThatClearOrKeepTheFeed_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<bool>("keeps");
        QTest::addColumn<QString>("line");
        // 404 and 403 are the replies that empty the display. The other rows are failures after
        // which the last good feed stays on screen.
        QTest::newRow("404 clears") << FakeQueueServer::live(nullptr, 404, QStringLiteral("NotFound")) << false
                                    << "QMS 404 NotFound";
        QTest::newRow("403 clears") << FakeResponse::failure(403) << false << "QMS 403";
        QTest::newRow("500 keeps") << FakeQueueServer::live(nullptr, 500, QStringLiteral("Error")) << true
                                   << "QMS 500 Error";
        QTest::newRow("200 without a map body keeps") << FakeQueueServer::live(Json::array()) << true << "QMS 200 OK";
        // The status is fine but the body cannot be read as text, so the expected line stops after
        // the number.
        QTest::newRow("bytes that are no UTF-8 keep")
            << FakeQueueServer::raw(QByteArray("{\"codeText\":\"OK\",\"body\":{\"branchName\":\"\xff\xfe\"}}")) << true
            << "QMS 200 ";
        FakeResponse slow = FakeQueueServer::live(hallFeed(QStringLiteral("H1"), QStringLiteral("8")));
        // Longer than the service is willing to wait, so its own time-out ends the request first.
        slow.delayMs = 60000;
        QTest::newRow("time-out keeps") << slow << true << "QMS ERROR time-out";
    }

    void repliesThatClearOrKeepTheFeed()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(bool, keeps);
        QFETCH(QString, line);
        QVERIFY(startWithFeed(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        const Json before = service->data();
        queue->setLive(QStringLiteral("hall"), kScreen, reply);
        // Created after the first feed has arrived, so it counts only what the reload changes.
        QSignalSpy changed(service.get(), &QueueHallService::dataChanged);
        const int gets = hallGets();
        UncaughtErrors::runDetached(service->reload());
        // The clock moves in small steps until the request has reached the server; the larger
        // steps after that get through the time-out row quickly.
        QVERIFY(pump([&] { return hallGets() > gets; }));
        QVERIFY(pump([&] { return logged(line) >= 1; }, 100));
        // Leaves time for a late change to the data, so that keeping the feed is more than a
        // matter of looking too early.
        advance(200);
        QCOMPARE(service->hasData(), keeps);
        if (keeps) {
            QCOMPARE(service->data(), before);
            QCOMPARE(changed.count(), 0);
        }
    }

    void aReplyDifferingOnlyInItsTimeRebuildsNothing()
    {
        QVERIFY(startWithFeed(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        Json later = hallFeed(QStringLiteral("H1"), QStringLiteral("7"));
        // Only the time of the reply differs. The service leaves that field out of its data, so
        // old and new compare equal.
        later["generatedAtUtc"] = "2026-01-15T10:05:00Z";
        queue->setLive(QStringLiteral("hall"), kScreen, FakeQueueServer::live(later));
        QSignalSpy changed(service.get(), &QueueHallService::dataChanged);
        UncaughtErrors::runDetached(service->reload());
        // The start wrote the first of these lines, so the second one belongs to the reload.
        QVERIFY(pump([&] { return logged(QStringLiteral("QMS 200 OK")) >= 2; }));
        advance(100);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(logged(QStringLiteral("QMS data rendered")), 1);
    }

    void aBurstOfEventsGivesOneFetchAndOneCallback()
    {
        QVERIFY(startWithFeed(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        int callbacks = 0;
        QObject owner;
        service->setOnQmsEvent(&owner, [&] { ++callbacks; });
        // Lets anything left over from the start run out before the requests are counted.
        advance(500);
        const int gets = hallGets();
        // Ten events 20 ms apart span 180 ms, less than the 300 ms of quiet the service waits for,
        // so each one puts the fetch off again.
        for (int i = 0; i < 10; ++i) {
            if (i > 0)
                advance(20);
            QCOMPARE(queue->pushEvent(QStringLiteral("ticket"), QStringLiteral("called")), 1);
            // Step 0 holds the clock until the event has arrived, which keeps the events exactly
            // 20 ms apart on the test clock.
            QVERIFY(pump([&] { return logged(QStringLiteral("QMS event ticket called")) == i + 1; }, 0));
        }
        // 300 ms after the last event, not before.
        advance(280);
        QCOMPARE(callbacks, 0);
        QCOMPARE(hallGets(), gets);
        // Completes the 300 ms: nothing had happened at 280, and now the callback has run once.
        advance(20);
        QCOMPARE(callbacks, 1);
        // The callback is immediate, but the request still has to travel to the server, so this
        // waits with the clock standing still.
        QVERIFY(pump([&] { return hallGets() == gets + 1; }, 0));
        advance(1000);
        QCOMPARE(hallGets(), gets + 1);
        QCOMPARE(callbacks, 1);

        // Only the owner clears its callback.
        QObject other;
        service->clearOnQmsEvent(&other);
        QVERIFY(service->hasOnQmsEvent());
        service->clearOnQmsEvent(&owner);
        QVERIFY(!service->hasOnQmsEvent());
    }

    void aNewDisplayLeavesTheOldGroupBeforeJoining()
    {
        QVERIFY(startWithFeed(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        // The screen stays the same; only the display id in its feed changes, and the group
        // follows that id.
        queue->setLive(QStringLiteral("hall"), kScreen,
                       FakeQueueServer::live(hallFeed(QStringLiteral("H2"), QStringLiteral("7"))));
        UncaughtErrors::runDetached(service->reload());
        QVERIFY(pump([&] { return service->joinedGroup() == QStringLiteral("H2"); }));
        // The order is part of the check: leaving after the join would keep the service in both
        // groups for a while.
        QCOMPARE(queue->groupCalls(),
                 (QStringList{QStringLiteral("JoinHallDisplay:H1"), QStringLiteral("LeaveHallDisplay:H1"),
                              QStringLiteral("JoinHallDisplay:H2")}));
    }

    void aDroppedHubReconnectsAndReloads()
    {
        QVERIFY(startWithFeed(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        const int gets = hallGets();
        queue->hub()->dropConnections();
        QVERIFY(pump([&] { return logged(QStringLiteral("QMS hub reconnected")) == 1; }));
        // Events may have been missed while the connection was down, so one fetch follows the
        // reconnect.
        QVERIFY(pump([&] { return hallGets() == gets + 1 && service->joinedGroup().has_value(); }));
        QCOMPARE(logged(QStringLiteral("QMS hub reconnecting: ")), 1);
        // SignalR does not carry group membership over to a new connection, so the group has to be
        // joined a second time.
        QCOMPARE(queue->groupCalls().count(QStringLiteral("JoinHallDisplay:H1")), 2);
    }

    void aHubThatStaysDownClosesAndIsRetriedLater()
    {
        QVERIFY(startWithFeed(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        // Kept so that the server can come back at the address the service already knows.
        const quint16 port = queue->port();
        queue->close();
        // 0, 2, 5, 10 and 30 s of reconnect attempts, then the hub gives up.
        QVERIFY(pump([&] { return logged(QStringLiteral("QMS hub closed: ")) == 1; }, 100, 20000));
        // After the last attempt the service lets go of the hub client; the retry below shows up
        // with a new one.
        QVERIFY(!service->hub());
        QVERIFY(queue->listen(port));
        const int negotiations = int(queue->hub()->negotiateRequests().size());
        // The server is reachable again, yet nothing may be tried for at least 29 s.
        advance(29000, 100);
        QCOMPARE(int(queue->hub()->negotiateRequests().size()), negotiations);
        QVERIFY(pump([&] { return service->joinedGroup().has_value(); }, 100));
        QVERIFY(queue->hub()->negotiateRequests().size() > negotiations);
        QVERIFY(service->hub());
    }

    void stopsThreeSecondsAfterTheLastRelease()
    {
        QVERIFY(startWithFeed(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        // The second reference, as startWithFeed took the first. The two releases then bring the
        // count to 0 and start the 3 s.
        service->acquire();
        service->release();
        service->release();
        advance(2000);
        // Taken again within the 3 s: still running, no new start.
        service->acquire();
        // Goes well past the end of the first 3 s, so a stop that was still pending would have
        // happened by now.
        advance(4000);
        QVERIFY(service->isStarted());
        QCOMPARE(logged(QStringLiteral("QMS start base=")), 1);
        QCOMPARE(logged(QStringLiteral("QMS stop")), 0);
        service->release();
        // 2990 ms is just short of the limit, and the 20 ms that follow take it to 3010.
        advance(2990);
        QVERIFY(service->isStarted());
        advance(20);
        QVERIFY(!service->isStarted());
        QVERIFY(!service->hasData());
        QVERIFY(!service->hub());
        QCOMPARE(logged(QStringLiteral("QMS stop")), 1);
        // A later acquire starts afresh.
        service->acquire();
        QVERIFY(pump([&] { return service->hasData(); }));
        QCOMPARE(logged(QStringLiteral("QMS start base=")), 2);
    }

    void aReloadAskedDuringAnOlderStartsPassRunsWhenItEnds()
    {
        FakeResponse slow = FakeQueueServer::live(hallFeed(QStringLiteral("H1"), QStringLiteral("7")));
        slow.delayMs = 400;
        // The queued reply answers the first request only. Later ones get the standing reply with
        // ticket 9, so the ticket shows which fetch supplied the data.
        queue->enqueueLive(QStringLiteral("hall"), kScreen, slow);
        queue->setLive(QStringLiteral("hall"), kScreen,
                       FakeQueueServer::live(hallFeed(QStringLiteral("H1"), QStringLiteral("9"))));
        service->acquire();
        QVERIFY(pump([&] { return hallGets() == 1; }, 0));
        // Stopped and started again while the first start's fetch still waits.
        service->release();
        // One jump with no event loop after it: the service stops, and the first fetch has had no
        // chance to finish before the next acquire.
        w.clock->advance(3000);
        QVERIFY(!service->isStarted());
        service->acquire();
        QVERIFY(service->isStarted());
        QVERIFY(pump([&] { return service->hasData(); }, 0));
        // The second request proves that the reload was held back and not dropped while the older
        // pass was still running.
        QCOMPARE(hallGets(), 2);
        // Prefix and number are joined for display. A-7 here would mean that the reply of the
        // stopped start had been used.
        QCOMPARE(QueueHallService::textValue(service->data(), QStringLiteral("TEXT_QUEUE_TICKET_NUMBER"),
                                             QStringLiteral("en"), 0),
                 QStringLiteral("A-9"));
    }

    void aNewScreenIdClearsTheFeedAndFetchesTheNewScreen()
    {
        QVERIFY(startWithFeed(hallFeed(QStringLiteral("H1"), QStringLiteral("7"))));
        // Only the stored id changes here; the service notices it at the next reload.
        w.ids->save_ScreenId(QStringLiteral("SCR-2"));
        queue->setLive(QStringLiteral("hall"), QStringLiteral("SCR-2"),
                       FakeQueueServer::live(hallFeed(QStringLiteral("H9"), QStringLiteral("1"))));
        QSignalSpy changed(service.get(), &QueueHallService::dataChanged);
        UncaughtErrors::runDetached(service->reload());
        QVERIFY(pump([&] { return service->joinedGroup() == QStringLiteral("H9"); }));
        QCOMPARE(logged(QStringLiteral("QMS screen changed SCR-1 -> SCR-2")), 1);
        QCOMPARE(changed.count(), 2); // cleared, then the new screen's feed
        QCOMPARE(queue->liveRequests(QStringLiteral("hall"), QStringLiteral("SCR-2")), 1);
    }

    void aKindSwitchDropsTheHallReplyInFlight()
    {
        FakeResponse slow = FakeQueueServer::live(hallFeed(QStringLiteral("H1"), QStringLiteral("7")));
        // The hall reply is held back, so the switch to the desk happens while its request is
        // still open.
        slow.delayMs = 300;
        queue->setLive(QStringLiteral("hall"), kScreen, slow);
        Json desk = Json::object();
        desk["deskDisplayId"] = "D1";
        desk["desk"] = {{"status", "AVAILABLE"}, {"number", "4"}};
        queue->setLive(QStringLiteral("desk"), kScreen, FakeQueueServer::live(desk));
        service->acquire();
        QVERIFY(pump([&] { return hallGets() == 1; }, 0));
        service->useKind(QueueDisplayKind::desk);
        QVERIFY(pump([&] { return service->joinedGroup() == QStringLiteral("D1"); }));
        // Longer than the 300 ms delay, so the late hall reply has had its chance to do damage.
        advance(500);
        QCOMPARE(service->data().value("deskStatus", ""), "AVAILABLE");
        QCOMPARE(logged(QStringLiteral("QMS data rendered")), 1);
        // No hall group appears in the list, so the dropped reply led to no join either.
        QCOMPARE(queue->groupCalls(), QStringList{QStringLiteral("JoinDeskDisplay:D1")});
    }

    void aTicketTableLeavesOutTheTicketANowCallingTextShows()
    {
        Json feed = hallFeed(QStringLiteral("H1"), QStringLiteral("1"));
        // A second ticket without a prefix is shown as plain "2", which tells it apart from "A-1".
        feed["ticketView"].push_back({{"ticketNumber", "2"}});
        QVERIFY(startWithFeed(feed));
        HallQueueBuilder table(false, false, Json::object(), service.get());
        QSignalSpy changed(&table, &HallQueueBuilder::recordsChanged);
        table.start();
        QCOMPARE(table.records().size(), size_t(2));
        // The argument marks the user as a now-calling text. That text shows the first ticket, so
        // the table drops it from its own rows.
        service->acquire(true);
        // The change arrives through the event loop, not within acquire, so the signal has to be
        // waited for.
        QVERIFY(pump([&] { return changed.count() >= 1; }, 0));
        QCOMPARE(table.records().size(), size_t(1));
        QCOMPARE(table.records()[0]["TABLE_COLUMN_QUEUE_TICKET_SEQUENCE"], "2");
        // The text goes: the list shows the first ticket again.
        service->release(true);
        QVERIFY(pump([&] { return changed.count() >= 2; }, 0));
        QCOMPARE(table.records()[0]["TABLE_COLUMN_QUEUE_TICKET_SEQUENCE"], "A-1");
        // A desk table never skips.
        HallQueueBuilder desks(true, false, Json::object(), service.get());
        QVERIFY(!desks.skipFirst());
    }

    void nowCallingCountNeverGoesBelowZero()
    {
        QSignalSpy counted(service.get(), &QueueHallService::nowCallingCountChanged);
        service->acquire(true);
        QCOMPARE(service->nowCallingCount(), 0); // applied after this step
        QVERIFY(pump([&] { return service->nowCallingCount() == 1; }, 0));
        service->release(true);
        // One more than was acquired: the count would go to -1 if it were not held at 0.
        service->release(true);
        service->release();
        // Two changes are expected, 0 to 1 and 1 to 0; the surplus release must not report one.
        QVERIFY(pump([&] { return counted.count() == 2; }, 0));
        advance(50);
        QCOMPARE(service->nowCallingCount(), 0);
        QCOMPARE(service->refs(), 0);
    }
};

// Runs with a core application only, so these tests need no display.
QTEST_GUILESS_MAIN(TestQueueHallService)
#include "tst_queuehallservice.moc"
