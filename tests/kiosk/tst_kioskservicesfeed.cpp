// The kiosk's services fetch against a fake kiosk server: one run at a time, change detection by
// the payload's text, and what each failure leaves on screen.

#include <QtTest>

#include <memory>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/jsontext.h"
#include "fakes/fakekioskserver.h"
#include "kiosk/kioskapi.h"
#include "kiosk/kioskservicesfeed.h"
#include "kioskworld.h"
#include "net/httpclient.h"

using Json = nlohmann::ordered_json;
using namespace kiosk;

namespace {

const QString kScreen = QStringLiteral("screen 1");

Json parse(const char *text)
{
    return parseJson(QByteArray(text)).value_or(Json());
}

// No kiosk id: these fetches run without a hub.
Json payload(const char *name = "Loans")
{
    // The name is the one thing that differs between two payloads, so a change test depends on the
    // feed noticing it deep inside a nested text.
    Json p = parse("{\"kioskId\": \"\", \"services\": [{\"queueBranchServiceId\": \"s-1\"}]}");
    p["services"][0]["serviceText"] = Json::array({Json::object({{"languageCode", "en"}, {"text", name}})});
    return p;
}

// Sends a body as it stands, without the envelope that success adds, so a test can answer with
// broken JSON or a bare status.
FakeResponse raw(int status, const QByteArray &body)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    return r;
}

} // namespace

// Each test gets its own world, api and feed from init, so no payload or failure flag carries
// over. The server's answers are set up first, then drive runs a fetch to its end, and the checks
// read the feed's state, its signals and the log lines.
class TestKioskServicesFeed : public QObject {
    Q_OBJECT

    KioskWorld w;
    std::unique_ptr<KioskApi> api;
    std::unique_ptr<KioskServicesFeed> feed;
    // The feed reads this through a callback, so a test can clear it after the feed has been
    // built.
    QString screenId;

    QString path() const { return FakeKioskServer::servicesPath(kScreen); }
    int fetches() const { return int(w.server->requests("GET", path()).size()); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(w.setUp());
        screenId = kScreen;
        api = std::make_unique<KioskApi>(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources());
        KioskServicesFeed::Options o;
        o.screenId = [this] { return screenId; };
        o.http = w.http.get();
        o.clock = w.clock.get();
        o.log = w.sink();
        feed = std::make_unique<KioskServicesFeed>(api.get(), o);
    }
    void cleanup()
    {
        // The feed holds a bare pointer to the api, and its options point to the world's http
        // client and clock, so the three are taken down in this order.
        feed.reset();
        api.reset();
        w.tearDown();
    }

    void failuresLeaveWhatTheyShould_data()
    {
        // The flags to look at are loadFailed, the error of a kiosk with nothing to show, and
        // outOfService, set for an unknown kiosk. The line column holds a part of the expected log
        // line.
        QTest::addColumn<bool>("loadedBefore");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("loadFailed");
        QTest::addColumn<bool>("outOfService");
        QTest::addColumn<QString>("line");
        QTest::newRow("first load refused")
            << false << false << 400 << QByteArray("{\"isSuccess\": false, \"code\": 1}") << true << false
            << "[1] ❗ QMS kiosk: services failed: KioskApiException(http 400, code 1 null): unreadable response";
        QTest::newRow("first load garbled") << false << false << 200 << QByteArray("{\"isSuccess\": tru") << true
                                            << false << "[1] ❗ QMS kiosk: services failed: KioskApiException(http 200";
        QTest::newRow("a silent first load shows no error")
            << false << true << 400 << QByteArray("{}") << false << false << "[1] ❗ QMS kiosk: services failed: ";
        QTest::newRow("a loaded kiosk keeps its services")
            << true << false << 400 << QByteArray("{}") << false << false << "[1] ❗ QMS kiosk: services failed: ";
        QTest::newRow("the server's own failure") << false << false << 502 << QByteArray("{}") << true << false
                                                  << "[1] ❗ QMS kiosk: services failed: http-status: HTTP 502";
        // Neither an earlier load nor a silent fetch softens this failure: the kiosk goes out of
        // service, though the payload it had is kept.
        QTest::newRow("unknown kiosk")
            << true << true << 404 << QByteArray("{\"isSuccess\": false, \"codeText\": \"KioskNotFound\"}") << false
            << true << "[1] ❗ QMS kiosk: services failed: KioskApiException(http 404, code null KioskNotFound)";
    }
    void failuresLeaveWhatTheyShould()
    {
        QFETCH(bool, loadedBefore);
        QFETCH(bool, silent);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, loadFailed);
        QFETCH(bool, outOfService);
        QFETCH(QString, line);
        if (loadedBefore) {
            // The queued answer serves this first fetch; the route set further down then answers
            // the failing one. The signal spy is created after this load, so it counts the failing
            // fetch alone.
            w.server->enqueue("GET", path(), FakeKioskServer::success(payload()));
            QVERIFY(w.drive(feed->fetch()));
            QVERIFY(feed->data());
        }
        w.server->setRoute("GET", path(), raw(status, body));
        QSignalSpy notFound(feed.get(), &KioskServicesFeed::kioskNotFound);
        QVERIFY(w.drive(feed->fetch(silent)));
        QCOMPARE(feed->loadFailed(), loadFailed);
        QCOMPARE(feed->outOfService(), outOfService);
        QCOMPARE(notFound.size(), outOfService ? 1 : 0);
        QCOMPARE(feed->data() != nullptr, loadedBefore);
        QVERIFY2(w.logged(line) == 1, qPrintable(w.lines.join(QLatin1Char('\n'))));

        // The next good answer, even one equal to the last, clears the failure.
        w.server->setRoute("GET", path(), FakeKioskServer::success(payload()));
        QVERIFY(w.drive(feed->fetch(true)));
        QVERIFY(feed->data());
        QVERIFY(!feed->loadFailed());
        QVERIFY(!feed->outOfService());
    }

    void noScreenIdFailsTheRun()
    {
        // An empty screen id ends the run before any request goes out, yet it counts as a failed
        // load like any other.
        screenId.clear();
        QVERIFY(w.drive(feed->fetch()));
        QCOMPARE(fetches(), 0);
        QVERIFY(feed->loadFailed());
        QCOMPARE(w.logged(QStringLiteral("[1] ❗ QMS kiosk: services failed: no screen id")), 1);
    }

    void changedPayloadsAreLogged()
    {
        // The first load emits changed but logs no change, the equal payload does neither, and the
        // one named Cards does both. That makes two signals and one log line from three fetches.
        w.server->enqueue("GET", path(), FakeKioskServer::success(payload()));
        w.server->enqueue("GET", path(), FakeKioskServer::success(payload()));
        w.server->enqueue("GET", path(), FakeKioskServer::success(payload("Cards")));
        QSignalSpy changed(feed.get(), &KioskServicesFeed::changed);
        for (int i = 0; i < 3; ++i)
            QVERIFY(w.drive(feed->fetch(true)));
        // The first load and the changed one; the equal one in between changes nothing.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(w.logged(QStringLiteral("[2] 🔄 QMS kiosk: services changed")), 1);
        QCOMPARE(feed->data()->services[0].name(QStringLiteral("en"), QStringLiteral("en")), QStringLiteral("Cards"));
        QCOMPARE(feed->lastFetchMs().has_value(), true);
    }

    void oneFetchAtATime()
    {
        FakeResponse slow = FakeKioskServer::success(payload());
        slow.delayMs = 150;
        w.server->setRoute("GET", path(), slow);
        bool firstDone = false;
        // The feed and the flag are passed as parameters and not captured: the lambda object is
        // gone after this statement, while the coroutine's frame keeps its parameters until it
        // ends.
        [](KioskServicesFeed *f, bool *done) -> QCoro::Task<> {
            co_await f->fetch();
            *done = true;
        }(feed.get(), &firstDone);
        // The coroutine has run up to its first wait by the time the call returns, so the flag is
        // already set.
        QVERIFY(feed->fetching());
        // Calls meanwhile end at once and ask for one more run.
        QVERIFY(w.drive(feed->fetch()));
        QVERIFY(w.drive(feed->fetch(true)));
        QVERIFY(!firstDone);
        QVERIFY(w.pump([&] { return firstDone; }));
        // The two calls made meanwhile share one further run, giving 1 + 1 = 2 requests, and the
        // first fetch does not finish until that run is over.
        QCOMPARE(fetches(), 2);
        QVERIFY(!feed->fetching());
    }
};

// The sockets and coroutines need an event loop, which a QCoreApplication gives without a display.
QTEST_GUILESS_MAIN(TestKioskServicesFeed)
#include "tst_kioskservicesfeed.moc"
