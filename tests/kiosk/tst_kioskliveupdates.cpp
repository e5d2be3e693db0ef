// The kiosk's hub connection and the services feed around it, against a fake kiosk server and
// its hub on loopback, on the test clock.

#include <QtTest>

#include <memory>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/jsontext.h"
#include "fakes/fakekioskserver.h"
#include "fakes/fakesignalrhub.h"
#include "kiosk/kioskapi.h"
#include "kiosk/kioskliveupdates.h"
#include "kiosk/kioskservicesfeed.h"
#include "kiosk/kioskticketcall.h"
#include "kioskworld.h"
#include "net/httpclient.h"
#include "net/signalrclient.h"

using Json = nlohmann::ordered_json;
using namespace kiosk;

namespace {

const QString kScreen = QStringLiteral("screen-1");

// Text that parseJson rejects becomes a JSON null, so callers need not handle a parse error.
Json parse(const char *text)
{
    return parseJson(QByteArray(text)).value_or(Json());
}

// The kiosk id makes the feed open a hub connection, and the branch id gives it a second group to
// join. Service s-1 starts with 3 waiting and its sub-service sub-1 with subCount, so a count
// pushed by the hub can be told from a fetched one.
Json payload(int subCount = 1)
{
    Json p = parse("{\"companyId\": \"\", \"branchId\": \"branch-1\", \"kioskId\": \"kiosk-1\", "
                   "\"enableVoiceAnnouncement\": true, \"services\": [{\"queueBranchServiceId\": \"s-1\", "
                   "\"inQueueCount\": 3, \"subServices\": [{\"queueBranchServiceId\": \"sub-1\"}]}]}");
    p["services"][0]["subServices"][0]["inQueueCount"] = subCount;
    return p;
}

Json ticketEvent(const char *eventType, const Json &data)
{
    Json e = Json::object();
    e["eventType"] = eventType;
    e["entityType"] = "ticket";
    e["eventId"] = "ev-1";
    e["data"] = data;
    return e;
}

} // namespace

// Tests work either on a KioskServicesFeed, which brings up its own hub connection, or on a
// KioskLiveUpdates of their own whose actions are collected in a list. Time passes through advance
// and pump on the test clock, so waits of 600 ms, 30 s or 600 s can be checked to a close margin.
// The last three pairs of slots call plain functions and need no connection.
class TestKioskLiveUpdates : public QObject {
    Q_OBJECT

    KioskWorld w;
    // Declared before feed, which is handed a raw pointer to it: members are destroyed in reverse
    // order, so the feed goes first.
    std::unique_ptr<KioskApi> api;
    std::unique_ptr<KioskServicesFeed> feed;
    // These three are read through callbacks that capture the test object, so changing one between
    // connects changes what the next connect sends, without rebuilding the feed.
    QString storedCompanyId;
    QString deviceKey;
    QString realm;

    int serviceFetches() const { return int(w.server->requests("GET", FakeKioskServer::servicesPath(kScreen)).size()); }
    FakeSignalRHub *hub() const { return w.server->hub(); }

    // Must run after init, as it takes the HTTP client and the clock from the world. The sources
    // for company, device key and realm are replaced by the members above, so the client and the
    // feed read the same values.
    void makeFeed()
    {
        KioskApiSources sources = w.sources();
        sources.companyId = [this] { return storedCompanyId; };
        sources.deviceKey = [this] { return deviceKey; };
        sources.xRealm = [this] { return realm; };
        api = std::make_unique<KioskApi>(QStringLiteral("http"), QStringLiteral("127.0.0.1"), sources);
        KioskServicesFeed::Options o;
        o.screenId = [] { return kScreen; };
        o.storedCompanyId = [this] { return storedCompanyId; };
        o.deviceKey = [this] { return deviceKey; };
        o.xRealm = [this] { return realm; };
        o.http = w.http.get();
        o.clock = w.clock.get();
        o.log = w.sink();
        feed = std::make_unique<KioskServicesFeed>(api.get(), o);
    }

    // A feed that fetched the payload and whose hub joined.
    bool startFeed(const Json &body = payload())
    {
        w.server->setRoute("GET", FakeKioskServer::servicesPath(kScreen), FakeKioskServer::success(body));
        makeFeed();
        if (!w.drive(feed->fetch()))
            return false;
        // The joins go out with JoinKiosk first, so once JoinBranch has reached the server, tests
        // can look at both without a further wait.
        return w.pump(
            [&] { return feed->live() && feed->live()->connected() && hub()->invocations("JoinBranch").size() > 0; });
    }

    // The list is captured by pointer and must outlive the KioskLiveUpdates; tests declare it
    // first so that it is destroyed last.
    KioskLiveUpdates::Options liveOptions(QList<KioskLiveAction> *actions)
    {
        KioskLiveUpdates::Options o;
        o.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(w.server->port());
        o.companyId = [this] { return storedCompanyId; };
        o.xRealm = [this] { return realm; };
        o.deviceKey = [this] { return deviceKey; };
        o.onAction = [actions](KioskLiveAction a) { actions->append(a); };
        o.http = w.http.get();
        o.clock = w.clock.get();
        o.log = w.sink();
        return o;
    }

private Q_SLOTS:
    // QtTest calls this before each test function and each data row, so values changed by one test
    // do not carry over to the next.
    void init()
    {
        QVERIFY(w.setUp());
        storedCompanyId = QStringLiteral("company-1");
        deviceKey = QStringLiteral("key-1");
        realm = QStringLiteral("realm-1");
    }
    // The feed goes before the client it points to, and both before the world whose HTTP client
    // and clock they use.
    void cleanup()
    {
        feed.reset();
        api.reset();
        w.tearDown();
    }

    // An empty realm drops X-Realm from the query, while CompanyId is sent even when empty. The
    // blank in the realm must arrive percent-encoded, which is why the raw query is compared.
    void joinsKioskAndBranch_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("realmText");
        QTest::addColumn<QString>("query");
        QTest::newRow("company and realm") << "company-1"
                                           << "realm 1"
                                           << "CompanyId=company-1&X-Realm=realm%201";
        QTest::newRow("no realm, empty company still sent") << ""
                                                            << ""
                                                            << "CompanyId=";
    }
    void joinsKioskAndBranch()
    {
        QFETCH(QString, company);
        QFETCH(QString, realmText);
        QFETCH(QString, query);
        storedCompanyId = company;
        realm = realmText;
        QVERIFY(startFeed());
        QCOMPARE(hub()->invocations("JoinKiosk").size(), 1);
        QCOMPARE(hub()->invocations("JoinKiosk").front().arguments, Json::array({"kiosk-1"}));
        QCOMPARE(hub()->invocations("JoinBranch").front().arguments, Json::array({"branch-1"}));
        QCOMPARE(QString::fromLatin1(hub()->negotiateRequests().front().rawQuery).section(QLatin1Char('&'), 0, -1),
                 query + QStringLiteral("&negotiateVersion=1"));
        // The key has to be on both: the negotiate call and the WebSocket upgrade are separate
        // HTTP requests.
        QCOMPARE(hub()->negotiateRequests().front().header("X-Device-Key"), QByteArray("key-1"));
        QCOMPARE(hub()->upgradeRequests().front().header("X-Device-Key"), QByteArray("key-1"));
        QCOMPARE(w.logged(QStringLiteral("[2] 🔗 QMS hub connecting (WebSockets): http://127.0.0.1:")), 1);
        QCOMPARE(w.logged(QStringLiteral("[2] ✅ QMS hub connected over WebSockets")), 1);
        QCOMPARE(w.logged(QStringLiteral("[2] ✅ QMS hub: joined kiosk:kiosk-1")), 1);
        // The join asks for one fetch, 600 ms later.
        const int before = serviceFetches();
        w.advance(700);
        QCOMPARE(serviceFetches(), before + 1);
    }

    // Services still load without a kiosk id; only the hub stays away. The 200 ms give a
    // connection time to show up before its absence is checked.
    void noKioskIdNoHub()
    {
        Json body = payload();
        body["kioskId"] = "";
        w.server->setRoute("GET", FakeKioskServer::servicesPath(kScreen), FakeKioskServer::success(body));
        makeFeed();
        QVERIFY(w.drive(feed->fetch()));
        QVERIFY(feed->data());
        w.advance(200);
        QVERIFY(!feed->live());
        QVERIFY(hub()->negotiateRequests().isEmpty());
    }

    // A refused JoinKiosk marks the kiosk as not set up, and JoinBranch is still tried and refused
    // on its own. An event that reports the kiosk as Active clears the mark.
    void refusedJoinShowsNotSetUpUntilActiveAgain()
    {
        w.server->setJoinReply(QStringLiteral("JoinKiosk"),
                               parse("{\"joined\": false, \"reason\": \"unknown kiosk\"}"));
        w.server->setJoinReply(QStringLiteral("JoinBranch"), parse("{\"joined\": false, \"reason\": \"no branch\"}"));
        QVERIFY(startFeed());
        QVERIFY(w.pump([&] { return feed->notSetUp(); }));
        QCOMPARE(w.logged(QStringLiteral("[1] ❗ QMS hub: JoinKiosk refused: unknown kiosk")), 1);
        QVERIFY(w.pump([&] { return w.logged(QStringLiteral("[1] ❗ QMS hub: JoinBranch refused: no branch")) == 1; }));
        w.advance(700);
        const int before = serviceFetches();
        Json active = parse("{\"eventType\": \"KIOSK_UPDATED\", \"state\": \"Active\", \"entityType\": \"kiosk\"}");
        QCOMPARE(w.server->pushEvent(active), 1);
        QVERIFY(w.pump([&] { return !feed->notSetUp(); }));
        // 1000 ms is longer than the 600 ms reload delay, so the unchanged count shows that this
        // event asks for no fetch.
        w.advance(1000);
        QCOMPARE(serviceFetches(), before);
    }

    // Each event starts the 600 ms wait afresh, so ten events 10 ms apart lead to one fetch, timed
    // from the tenth and not the first.
    void burstOfEventsGivesOneFetchAfterTheLast()
    {
        QVERIFY(startFeed());
        w.advance(700); // the join's own reload
        const int before = serviceFetches();
        w.requestTimes.clear();
        for (int i = 0; i < 10; ++i) {
            w.server->pushEvent(parse("{\"eventType\": \"TICKET_CREATED\", \"entityType\": \"ticket\"}"));
            w.advance(10);
        }
        QVERIFY(w.pump([&] { return w.logged(QStringLiteral("📨 QMS event: TICKET_CREATED")) == 10; }, 1));
        // Taken once the tenth event is logged, so it can fall slightly after the wait began; the
        // lower bound below is therefore 590 and not 600.
        const qint64 last = w.clock->monotonicMs();
        QVERIFY(w.pump([&] { return serviceFetches() > before; }, 1));
        w.advance(1500);
        QCOMPARE(serviceFetches(), before + 1);
        const qint64 after = w.requestTimes.front() - last;
        // A little more than 600 is the time the request takes to reach the server on a busy machine.
        QVERIFY2(after >= 590 && after < 700, qPrintable(QString::number(after)));
    }

    // 1 is the count from the fetched payload, so the rows expecting 1 are those where the message
    // must change nothing. A count may come as text and is rounded: 4.5 becomes 5.
    void queueCountsFollowTheHub_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("subCount");
        QTest::newRow("a sub-service's count")
            << QByteArray("{\"queueBranchServiceId\": \"sub-1\", \"waitingCount\": 8}") << 8;
        QTest::newRow("a count as text, rounded")
            << QByteArray("{\"queueBranchServiceId\": \"sub-1\", \"waitingCount\": \"4.5\"}") << 5;
        QTest::newRow("no count") << QByteArray("{\"queueBranchServiceId\": \"sub-1\"}") << 1;
        QTest::newRow("a count that is no number")
            << QByteArray("{\"queueBranchServiceId\": \"sub-1\", \"waitingCount\": \"nan\"}") << 1;
        QTest::newRow("no id") << QByteArray("{\"waitingCount\": 9}") << 1;
        QTest::newRow("not an object") << QByteArray("\"sub-1\"") << 1;
        QTest::newRow("an unknown service")
            << QByteArray("{\"queueBranchServiceId\": \"zz\", \"waitingCount\": 9}") << 1;
    }
    void queueCountsFollowTheHub()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, subCount);
        QVERIFY(startFeed());
        QCOMPARE(w.server->pushQueueCount(parse(message.constData())), 1);
        // A message the hub sends after it has gone through.
        QCOMPARE(hub()->invokeClient(QStringLiteral("queueCountChanged"), Json::array()), 1);
        // Messages arrive in order over the one connection, so once this count of 30 shows, the
        // message under test and the empty one have been dealt with and the sub-service can be
        // checked at once.
        w.server->pushQueueCount(parse("{\"queueBranchServiceId\": \"s-1\", \"waitingCount\": 30}"));
        QVERIFY(w.pump([&] { return feed->data()->services[0].inQueueCount == 30; }));
        QCOMPARE(feed->data()->services[0].subServices[0].inQueueCount, subCount);
        QCOMPARE(w.logged(QStringLiteral("QMS hub")) > 0, true);
    }

    // The server repeats the same payload, so no change of services is logged. Still, the fetched
    // count of 1 replaces the live 8, and changed is emitted once so that listeners learn of it.
    void unchangedFetchBringsLiveCountsBack()
    {
        QVERIFY(startFeed());
        w.server->pushQueueCount(parse("{\"queueBranchServiceId\": \"sub-1\", \"waitingCount\": 8}"));
        QVERIFY(w.pump([&] { return feed->data()->services[0].subServices[0].inQueueCount == 8; }));
        QSignalSpy changed(feed.get(), &KioskServicesFeed::changed);
        QVERIFY(w.drive(feed->fetch(true)));
        QCOMPARE(feed->data()->services[0].subServices[0].inQueueCount, 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(w.logged(QStringLiteral("🔄 QMS kiosk: services changed")), 0);
    }

    // start finishes even though both attempts fail: the first with WebSockets forced, the second
    // with any transport, which makes two negotiate requests. A retry is then due 30 s later.
    void failedConnectsTryAnyTransportThenEvery30s()
    {
        hub()->setHandshakeError(QStringLiteral("no"));
        QList<KioskLiveAction> actions;
        KioskLiveUpdates live(liveOptions(&actions));
        w.requestTimes.clear();
        QVERIFY(w.drive(live.start(QStringLiteral("branch-1"), QStringLiteral("kiosk-1"))));
        QCOMPARE(hub()->negotiateRequests().size(), 2);
        QCOMPARE(w.logged(QStringLiteral("[1] ❗ QMS hub connect failed: ")), 2);
        QCOMPARE(w.logged(QStringLiteral("[1] ⚠️ QMS hub: WebSockets failed, trying other transports")), 1);
        QCOMPARE(w.logged(QStringLiteral("🔗 QMS hub connecting (any transport): ")), 1);
        QVERIFY(live.retryPending());
        const qint64 failedAt = w.clock->monotonicMs();
        // At 29.9 s nothing new may have been sent; with the handshake error lifted, the next
        // attempt has to fall at 30 s or later.
        w.advance(29900, 100);
        QCOMPARE(hub()->negotiateRequests().size(), 2);
        hub()->setHandshakeError(QString());
        QVERIFY(w.pump([&] { return live.connected() && actions.contains(KioskLiveAction::reload); }));
        QCOMPARE(hub()->negotiateRequests().size(), 3);
        QVERIFY(w.clock->monotonicMs() - failedAt >= 30000);
        QCOMPARE(w.logged(QStringLiteral("[1] ⚠️ QMS hub connected WITHOUT forcing WebSockets")), 1);
        // The count goes from 1 to 2 with a single new negotiate request, so the retry goes
        // straight to any transport without forcing WebSockets first.
        QCOMPARE(w.logged(QStringLiteral("🔗 QMS hub connecting (any transport): ")), 2);
        QVERIFY(w.drive(live.stop()));
    }

    // SignalR groups belong to a connection, so after a drop both joins have to be sent again on
    // the new one, which makes two of each.
    void reconnectJoinsAgainAndReloads()
    {
        QList<KioskLiveAction> actions;
        KioskLiveUpdates live(liveOptions(&actions));
        QVERIFY(w.drive(live.start(QStringLiteral("branch-1"), QStringLiteral("kiosk-1"))));
        QVERIFY(w.pump([&] { return actions.contains(KioskLiveAction::joined); }));
        actions.clear();
        hub()->dropConnections();
        QVERIFY(w.pump([&] { return actions.contains(KioskLiveAction::reload); }));
        QCOMPARE(hub()->invocations("JoinKiosk").size(), 2);
        QCOMPARE(hub()->invocations("JoinBranch").size(), 2);
        QCOMPARE(w.logged(QStringLiteral("[2] 🔁 QMS hub reconnected (")), 1);
        // The join answers first, then the reload for whatever was missed meanwhile.
        QCOMPARE(actions, (QList<KioskLiveAction>{KioskLiveAction::joined, KioskLiveAction::reload}));
        QVERIFY(!live.retryPending());
        QVERIFY(w.drive(live.stop()));
        // A stopped instance stays down.
        w.advance(31000, 500);
        // The wait of 31 s is past the 30 s retry; the two requests are the first connect and the
        // reconnect.
        QCOMPARE(hub()->negotiateRequests().size(), 2);
    }

    void keyAndCompanyAreReadAtEachConnect()
    {
        storedCompanyId = QStringLiteral("company-1");
        QVERIFY(startFeed());
        QCOMPARE(hub()->negotiateRequests().last().query.queryItemValue(QStringLiteral("CompanyId")),
                 QStringLiteral("company-1"));
        deviceKey = QStringLiteral("key-2");
        storedCompanyId = QStringLiteral("company-2");
        // The hub closes for good: the next connection, 30 s later, carries what is stored now.
        hub()->sendClose(QStringLiteral("maintenance"), false);
        QVERIFY(w.pump([&] { return w.logged(QStringLiteral("[1] ⚠️ QMS hub closed: ")) == 1; }));
        // One second short of the retry, the first connection's negotiate request must still be
        // the only one.
        w.advance(29000, 100);
        QCOMPARE(hub()->negotiateRequests().size(), 1);
        QVERIFY(w.pump([&] { return hub()->negotiateRequests().size() == 2 && feed->live()->connected(); }, 50));
        QCOMPARE(hub()->negotiateRequests().last().header("X-Device-Key"), QByteArray("key-2"));
        QCOMPARE(hub()->upgradeRequests().last().header("X-Device-Key"), QByteArray("key-2"));
        QCOMPARE(hub()->negotiateRequests().last().query.queryItemValue(QStringLiteral("CompanyId")),
                 QStringLiteral("company-2"));
    }

    // Changing the client takes the connection down, and the next payload equals the last one. The
    // hub must therefore be brought up after a fetch even when the services have not changed, or
    // the kiosk would stay without live updates.
    void hubComesBackAfterAnUnchangedPayload()
    {
        QVERIFY(startFeed());
        // A rebuilt view: a new client; the hub goes with the old one.
        auto renewed = std::make_unique<KioskApi>(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources());
        feed->setApi(renewed.get());
        QVERIFY(!feed->live());
        QVERIFY(w.pump([&] { return hub()->connectionIds().isEmpty(); }));
        QVERIFY(w.drive(feed->fetch(true)));
        QCOMPARE(w.logged(QStringLiteral("🔄 QMS kiosk: services changed")), 0);
        QVERIFY(w.pump([&] { return feed->live() && feed->live()->connected(); }));
        QVERIFY(w.pump([&] { return hub()->invocations("JoinKiosk").size() == 2; }));
        // The feed goes while the client it points to still exists; then the member takes over the
        // new client and frees the old one.
        feed.reset();
        api = std::move(renewed);
    }

    // The negotiate answer sends the client on to a second hub on another port. The device key is
    // meant for the kiosk's own server and must appear neither in the second negotiate request nor
    // in the upgrade.
    void deviceKeyStaysWithItsOrigin()
    {
        FakeSignalRHub elsewhere(QStringLiteral("/hubs/qms"));
        QVERIFY(elsewhere.listen());
        Json redirect = Json::object();
        redirect["url"] = elsewhere.hubUrl().toString().toStdString();
        redirect["accessToken"] = "their-token";
        hub()->enqueueNegotiateResponse(FakeResponse::json(redirect));
        QList<KioskLiveAction> actions;
        KioskLiveUpdates live(liveOptions(&actions));
        QVERIFY(w.drive(live.start(QStringLiteral("branch-1"), QStringLiteral("kiosk-1"))));
        QVERIFY(w.pump([&] { return live.connected(); }));
        QCOMPARE(hub()->negotiateRequests().front().header("X-Device-Key"), QByteArray("key-1"));
        QCOMPARE(elsewhere.negotiateRequests().size(), 1);
        QVERIFY(!elsewhere.negotiateRequests().front().hasHeader("X-Device-Key"));
        QVERIFY(!elsewhere.upgradeRequests().front().hasHeader("X-Device-Key"));
        QVERIFY(w.drive(live.stop()));
    }

    // Five malformed messages are followed by one good call. Of the five, the two with an argument
    // are logged and cause a reload, and the other three are dropped; with the call that makes the
    // 3 checked below. The empty branch id also means that JoinBranch is not sent.
    void malformedEventsAreContained()
    {
        QList<KioskLiveAction> actions;
        QList<KioskTicketCall> calls;
        KioskLiveUpdates::Options o = liveOptions(&actions);
        o.onTicketCall = [&calls](const KioskTicketCall &call) { calls << call; };
        KioskLiveUpdates live(o);
        QVERIFY(w.drive(live.start(QString(), QStringLiteral("kiosk-1"))));
        QVERIFY(w.pump([&] { return actions.contains(KioskLiveAction::joined); }));
        QVERIFY(hub()->invocations("JoinBranch").isEmpty());
        actions.clear();
        hub()->invokeClient(QStringLiteral("qmsEvent"), Json::array());
        hub()->invokeClient(QStringLiteral("qmsEvent"), Json::array({"not an object"}));
        hub()->invokeClient(QStringLiteral("qmsEvent"), Json::array({Json::array({1, 2})}));
        // 0x1e is the separator that ends each SignalR message, so these two arrive as complete
        // messages: one with arguments of the wrong kind, one that is no JSON.
        hub()->sendRaw(QByteArray("{\"type\":1,\"target\":\"qmsEvent\",\"arguments\":{}}\x1e"));
        hub()->sendRaw(QByteArray("not json\x1e"));
        Json call =
            ticketEvent("TICKET_CALLED", parse("{\"servicePointNumber\": 3, \"callerStatus\": \"x\", "
                                               "\"ticketNumber\": 12, \"ticket\": {\"customerLanguage\": \" ar \"}}"));
        call["occurredAtUtc"] = "2026-01-15T09:00:00Z";
        hub()->invokeClient(QStringLiteral("qmsEvent"), Json::array({call}));
        // The good call was sent last, so its arrival shows that the messages before it have been
        // handled, and the check of connected that none of them cost the connection.
        QVERIFY(w.pump([&] { return calls.size() == 1; }));
        QVERIFY(live.connected());
        // Each event with an argument is logged and asks for a reload; an empty one is dropped.
        QCOMPARE(w.logged(QStringLiteral("[2] 📨 QMS event: ")), 3);
        QCOMPARE(actions.count(KioskLiveAction::reload), 3);
        QCOMPARE(w.logged(QStringLiteral("[2] 📨 QMS call data: ")), 1);
        QCOMPARE(calls.front().language, QStringLiteral("ar"));
        QCOMPARE(calls.front().ticketNumber, QStringLiteral("12"));
        QCOMPARE(calls.front().servicePointNumber, QStringLiteral("3"));
        QCOMPARE(calls.front().eventId, QStringLiteral("ev-1"));
        QVERIFY(calls.front().occurredAtUtc);
        QCOMPARE(calls.front().occurredAtUtc->toUTC(), QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC));
        QVERIFY(w.drive(live.stop()));
    }

    void refreshTickWithTheHubUp()
    {
        QVERIFY(startFeed());
        // Lets the join's own reload happen first, so that lastFetchMs below is the time of the
        // latest fetch.
        w.advance(700);
        feed->startRefreshTimer();
        const int before = serviceFetches();
        const qint64 fetchedAt = *feed->lastFetchMs();
        // Ticks while the last fetch is younger than 600 s are skipped.
        w.advance(599000 - (w.clock->monotonicMs() - fetchedAt), 1000);
        QCOMPARE(serviceFetches(), before);
        QVERIFY(feed->live()->connected());
        feed->refreshTick();
        w.advance(10);
        QCOMPARE(serviceFetches(), before);
        // Takes the age of the last fetch from 599.01 s to 600.01 s, just past the limit, so the
        // same call that was skipped above now fetches.
        w.advance(1000, 100);
        feed->refreshTick();
        QVERIFY(w.pump([&] { return serviceFetches() == before + 1; }));
    }

    // A call needs a servicePointNumber and a callerStatus. On top of that, a reopened ticket
    // counts only with the status called, and a started service only if its start equals the time
    // of the call. TICKET_CREATED does not count even with both fields.
    void ticketCalls_data()
    {
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("isCall");
        const QByteArray base = "\"servicePointNumber\": \"4\", \"callerStatus\": null";
        QTest::newRow("called") << "TICKET_CALLED" << QByteArray("{\"servicePointNumber\": \"4\", \"callerStatus\": 1}")
                                << true;
        QTest::newRow("no counter") << "TICKET_CALLED" << QByteArray("{\"callerStatus\": 1}") << false;
        QTest::newRow("no caller status")
            << "TICKET_RECALLED" << QByteArray("{\"servicePointNumber\": \"4\"}") << false;
        QTest::newRow("reopened as called")
            << "TICKET_REOPENED"
            << QByteArray("{\"servicePointNumber\": 4, \"callerStatus\": 1, \"status\": \"called\"}") << true;
        QTest::newRow("reopened otherwise")
            << "TICKET_REOPENED"
            << QByteArray("{\"servicePointNumber\": 4, \"callerStatus\": 1, \"status\": \"WAITING\"}") << false;
        QTest::newRow("service started when called")
            << "TICKET_SERVICE_STARTED"
            << QByteArray("{\"servicePointNumber\": 4, \"callerStatus\": 1, \"calledAtUtc\": \"2026-01-15T10:00:00Z\", "
                          "\"serviceStartedAtUtc\": \"2026-01-15T10:00:00Z\"}")
            << true;
        // 10:00:00Z and 10:00:00.000Z name the same moment but differ as text, which is enough to
        // make this no call: the two fields are compared as written.
        QTest::newRow("service started later")
            << "TICKET_SERVICE_STARTED"
            << QByteArray("{\"servicePointNumber\": 4, \"callerStatus\": 1, \"calledAtUtc\": \"2026-01-15T10:00:00Z\", "
                          "\"serviceStartedAtUtc\": \"2026-01-15T10:00:00.000Z\"}")
            << false;
        QTest::newRow("created is no call")
            << "TICKET_CREATED" << QByteArray("{\"servicePointNumber\": 4, \"callerStatus\": 1}") << false;
    }
    void ticketCalls()
    {
        QFETCH(QString, eventType);
        QFETCH(QByteArray, data);
        QFETCH(bool, isCall);
        QCOMPARE(isTicketCall(eventType, parse(data.constData())), isCall);
    }

    // The rows fix the order of search: known keys come first, in data or at the top level, then a
    // key containing lang in either case. Values are trimmed, and a number or a text of eleven
    // characters is passed over.
    void ticketLanguages_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("language");
        QTest::newRow("the ticket's customer language, trimmed")
            << QByteArray("{\"data\": {\"ticket\": {\"customerLanguage\": \" ar \"}}}") << "ar";
        QTest::newRow("eleven characters are passed over")
            << QByteArray("{\"data\": {\"language\": \"abcdefghijk\", \"ticket\": {\"lang\": \"EN\"}}}") << "EN";
        QTest::newRow("named keys before any key with lang")
            << QByteArray("{\"data\": {\"preferredLang\": \"de\"}, \"languageCode\": \"fr-FR\"}") << "fr-FR";
        QTest::newRow("any key with lang last") << QByteArray("{\"data\": {\"PreferredLANG\": \"de\"}}") << "de";
        QTest::newRow("numbers are no language") << QByteArray("{\"data\": {\"language\": 5}}") << "";
        QTest::newRow("data that is no object") << QByteArray("{\"data\": \"x\", \"lang\": \"es\"}") << "es";
    }
    void ticketLanguages()
    {
        QFETCH(QByteArray, event);
        QFETCH(QString, language);
        QCOMPARE(ticketLanguageOf(parse(event.constData())), language);
    }

    // An empty voiceType acts as TicketLanguage. In the last row the call has no language either,
    // so the one recorded when this kiosk issued the ticket is used.
    void announcementLanguages_data()
    {
        QTest::addColumn<QString>("voiceType");
        QTest::addColumn<QString>("callLanguage");
        QTest::addColumn<QStringList>("languages");
        QTest::newRow("all configured languages in order") << "AllSystemLanguages"
                                                           << "fr" << QStringList{"ar", "en"};
        QTest::newRow("the call's own language") << "TicketLanguage"
                                                 << "de" << QStringList{"de"};
        QTest::newRow("the language this kiosk issued it in") << ""
                                                              << "" << QStringList{"fr"};
    }
    void announcementLanguages()
    {
        QFETCH(QString, voiceType);
        QFETCH(QString, callLanguage);
        QFETCH(QStringList, languages);
        Json body = payload();
        body["voiceType"] = voiceType.toStdString();
        const auto data = KioskServicesData::fromJson(body);
        KioskTicketCall call;
        call.queueBranchServiceId = QStringLiteral("sub-1");
        call.ticketId = QStringLiteral("t-9");
        call.ticketReference = QStringLiteral("R-9");
        call.language = callLanguage;
        // Issued languages are found here by the ticket reference, R-9, and not by the id t-9.
        const QHash<QString, QString> issued = {{QStringLiteral("R-9"), QStringLiteral("fr")}};
        const auto a = announcementFor(call, data, QStringLiteral("en"), QStringList{"ar", "en"}, issued);
        QVERIFY(a);
        QCOMPARE(a->languages, languages);
        QCOMPARE(a->voiceMethod, QStringLiteral("TicketAndCounterNumbers"));
        QCOMPARE(a->logLine, QStringLiteral("🔊 QMS call R-9: language \"") + callLanguage + QStringLiteral("\" → ") +
                                 languages.join(QLatin1Char(',')) + QStringLiteral(" (") +
                                 (voiceType.isEmpty() ? QStringLiteral("TicketLanguage") : voiceType) +
                                 QLatin1Char(')'));
        // The text true is not the JSON true, so voice counts as off and no announcement is made.
        body["enableVoiceAnnouncement"] = "true";
        QVERIFY(!announcementFor(call, KioskServicesData::fromJson(body), QStringLiteral("en"), std::nullopt, issued));
    }
};

// The sockets need an event loop, so a core application is created, without a GUI.
QTEST_GUILESS_MAIN(TestKioskLiveUpdates)
#include "tst_kioskliveupdates.moc"
