/*
 * Drives an OrderStatusWidget against a local fake order API and compares the requests that
 * arrive, the state the board reports and, in two tests, the pixels it draws. A typical test sets
 * a route, builds a board with config() and board(), and lets nextLoad() wait for the load to end.
 * Two kinds of time are in play: polls, retries and the font wait follow the clock in m_world,
 * which moves when a test calls advance(), while network answers arrive in real time. The route
 * handlers read m_reply and m_status when a request comes in, so a test steers the next answer by
 * changing those fields first.
 */
#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include <nlohmann/json.hpp>

#include "base/qmlmodule.h"
#include "base/rendercounters.h"
#include "core/appconfig.h"
#include "core/fontservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/privatesoundserver.h"
#include "fakes/testsupport.h"
#include "fakes/testtls.h"
#include "serverwidgets/orderstatuswidget.h"

PLAYER_IMPORT_QML_MODULE(Widgets);
PLAYER_IMPORT_QML_MODULE(Serverwidgets);

using Json = nlohmann::ordered_json;

namespace {

// The nesting has to match the paths data.preparing and data.ready that config() hands to the
// board; change both together.
Json orders(const Json &preparing, const Json &ready)
{
    return {{"data", {{"preparing", preparing}, {"ready", ready}}}};
}

// ids({7}) gives [{"orderId": 7}]. Starting from Json::array() keeps an empty input an empty list
// instead of null.
Json ids(std::initializer_list<int> numbers)
{
    Json list = Json::array();
    for (const int n : numbers)
        list.push_back({{"orderId", n}});
    return list;
}

// Joins the query in the order it arrived, fully decoded, so a plus sent as %2B compares as a
// plus: "site=7|apikey=k+4". The order counts, because one test checks where a repeated parameter
// ends up.
QString pairsOf(const QUrlQuery &query)
{
    QStringList pairs;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        pairs << key + QLatin1Char('=') + value;
    return pairs.join(QLatin1Char('|'));
}

// Compares channel by channel and leaves alpha out. The limit itself is excluded: with a tolerance
// of 24, a red of 128 accepts 105 to 151.
bool near(const QColor &a, const QColor &b, int tolerance = 30)
{
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
           std::abs(a.blue() - b.blue()) < tolerance;
}

} // namespace

class TestOrderStatusWidget : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Made anew by init() and dropped by cleanup() ahead of the world, so requests seen and routes
    // set in one test do not carry over to the next.
    std::unique_ptr<FakeManagementServer> m_api;
    Json m_reply;
    int m_status = 200;
    // Points at the engine made last and does not own it: the engine belongs to the parent passed
    // to the factory. It stays null until the factory has run.
    FakePlayerEngine *m_engine = nullptr;

    QString url(const QString &pathAndQuery = QStringLiteral("/orders")) const
    {
        return m_api->url(pathAndQuery).toString();
    }

    // The refresh of one hour keeps polling out of a test unless the test advances the clock that
    // far. The extra object replaces whole top-level keys and does not merge below them, so
    // passing "orders" has to give both paths again.
    Json config(Json api, Json extra = Json::object()) const
    {
        Json config = {{"api", std::move(api)},
                       {"orders", {{"preparingPath", "data.preparing"}, {"readyPath", "data.ready"}}},
                       {"refreshRate", 3600000}};
        config.update(extra);
        return config;
    }

    // Puts the board on the test's clock and gives it an engine that records its calls. The font
    // manager is left as the struct has it; fontStep sets its own.
    OrderStatusServices services()
    {
        OrderStatusServices s;
        s.clock = m_world.clock.get();
        s.engineFactory = [this](QObject *parent) {
            m_engine = new FakePlayerEngine(parent);
            return m_engine;
        };
        s.ringFile = QStringLiteral("/chime.mp3");
        return s;
    }

    // Wraps the settings in the outer object that the widget takes and leaves publishedContentHash
    // out; the reload test adds it later through update(). The services hold a plain pointer to
    // the world's clock, so the board has to be gone before cleanup(), which a local unique_ptr
    // ensures.
    std::unique_ptr<OrderStatusWidget> board(const Json &config, OrderStatusServices s)
    {
        return std::make_unique<OrderStatusWidget>(Json{{"config", config}, {"publishedRefId", "r1"}}, std::move(s));
    }
    std::unique_ptr<OrderStatusWidget> board(const Json &config) { return board(config, services()); }

    // Waits for the board's next load to end; its outcome.
    static std::optional<bool> nextLoad(OrderStatusWidget &widget, const std::function<void()> &start = {})
    {
        // The spy is in place before start() runs, so a load that ends inside that call is still
        // counted. A load that ended before nextLoad() was entered goes unseen.
        QSignalSpy ended(&widget, &OrderStatusWidget::loadEnded);
        if (start)
            start();
        // Without the isEmpty() check, a signal that has already come would make wait() look for a
        // second one. The 20 s are real time. An empty result means that nothing ended, which
        // callers can tell apart from a load that ended in failure.
        if (ended.isEmpty() && !ended.wait(20000))
            return std::nullopt;
        return ended.first().first().toBool();
    }

    void serveOrders()
    {
        m_api->setRoute("*", QStringLiteral("/orders"),
                        [this](const FakeRequest &) { return FakeResponse::json(m_reply, m_status); });
    }

private Q_SLOTS:
    // QtTest calls this before each test function and each data row, so a change to the reply or
    // the status lasts for one row. The starting answer has two preparing orders and one ready
    // order.
    void init()
    {
        QVERIFY(m_world.setUp());
        m_api = std::make_unique<FakeManagementServer>();
        QVERIFY(m_api->listen());
        m_reply = orders(ids({101, 102}), ids({7}));
        m_status = 200;
        m_engine = nullptr;
    }
    // Runs after a failed test as well. The settings of AppConfig and FontService outlive a test
    // object such as the widget, so the font host set by fontStep has to be cleared here or later
    // tests would see it.
    void cleanup()
    {
        m_api.reset();
        AppConfig::resetForTests();
        FontService::resetForTests();
        m_world.tearDown();
    }

    // A built-in family comes from the configured font host; the board waits for it at most 10 s on
    // its clock and then draws with the default font.
    void fontStep_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("answers");
        QTest::newRow("a family the host serves") << "Arial"
                                                  << "/media/fonts/arial.ttf" << true;
        QTest::newRow("a host that never answers") << "Georgia"
                                                   << "/media/fonts/georgia.ttf" << false;
    }
    // Uses an empty order address, so no order request mixes with the font request, and follows
    // contentState() from 0 while the font is awaited to 1 once the board goes on.
    void fontStep()
    {
        QFETCH(QString, family);
        QFETCH(QString, path);
        QFETCH(bool, answers);
        FontService::setDocumentsFolder(m_world.path(QStringLiteral("docs")));
        const QString asset = m_world.path(QStringLiteral("config.json"));
        // Writing the fake server's address into the config file as the font host is what makes
        // the font requests arrive at m_api.
        QVERIFY(writeFile(asset, QStringLiteral("{\"builtInFontHost\": \"%1\"}").arg(m_api->baseUrl()).toUtf8()));
        QVERIFY(!AppConfig::load(asset));
        // The test needs this font on the machine and fails at the next check without it. The same
        // bytes are served for both families, so the requested path and the family name are under
        // test, not the shape of the letters.
        const QByteArray font = readAll(QStringLiteral("/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf"));
        QVERIFY(!font.isEmpty());
        m_api->setRoute("GET", path, [&](const FakeRequest &) {
            FakeResponse response{200, font, {{"Content-Type", "font/ttf"}}};
            // A minute of real time outlasts this test, so the host looks silent without the
            // connection being refused.
            response.delayMs = answers ? 0 : 60000;
            return response;
        });
        // Declared before the widget, so it is destroyed after it; the services hold only its
        // address.
        FontManager fonts;
        OrderStatusServices s = services();
        s.fonts = &fonts;
        auto widget =
            board(config({{"url", ""}}, {{"styling", {{"font", {{"fontFamily", family.toStdString()}}}}}}), s);
        // Waiting until the server has seen the font request makes sure that the board is really
        // in its font step before the state is checked or the clock moved.
        QTRY_COMPARE(m_api->requests(path).size(), 1);
        if (answers) {
            QTRY_VERIFY(widget->fontReady());
            QVERIFY(fonts.isLoaded(family));
        } else {
            QVERIFY(!widget->fontReady());
            QCOMPARE(widget->contentState(), 0);
            // Passes the whole wait at once on the test's clock, so the row takes no ten seconds
            // of real time.
            m_world.clock->advance(OrderStatusWidget::kFontWaitMs);
            QVERIFY(widget->fontReady());
        }
        QCOMPARE(widget->contentState(), 1);
        // The configured family name is kept in both rows, even where its file did not arrive in
        // time.
        QCOMPARE(widget->fontFamily(), family);
    }

    // Every auth kind and body form as it reaches the order API, which answers only a request that
    // carries the credential it wants.
    void requestsGoOutAsConfigured_data()
    {
        // An empty wantHeader or wantQuery switches that check off. wantBody and wantType are
        // compared in each row, so an empty value there demands that no body and no content type
        // were sent.
        QTest::addColumn<QByteArray>("api");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("https");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("wantHeader");
        QTest::addColumn<QByteArray>("wantValue");
        QTest::addColumn<QString>("wantQuery");
        QTest::addColumn<QByteArray>("wantBody");
        QTest::addColumn<QByteArray>("wantType");

        QTest::newRow("bearer") << QByteArray(R"({"auth": {"type": "bearer", "token": "tok-1"}})")
                                << QStringLiteral("/orders") << false << QByteArray("GET")
                                << QByteArray("Authorization") << QByteArray("Bearer tok-1") << QString()
                                << QByteArray() << QByteArray();
        QTest::newRow("bearer over trusted https")
            << QByteArray(R"({"auth": {"type": "bearer", "token": "tok-2"}})") << QStringLiteral("/orders") << true
            << QByteArray("GET") << QByteArray("Authorization") << QByteArray("Bearer tok-2") << QString()
            << QByteArray() << QByteArray();
        // The user name and password are joined by a colon before encoding, so "anna:" becomes
        // YW5uYTo=. Leaving the colon out for an empty password would give another value and a 401
        // from the route.
        QTest::newRow("basic with an empty password keeps the colon")
            << QByteArray(R"({"auth": {"type": "basic", "username": "anna", "password": ""}})")
            << QStringLiteral("/orders") << false << QByteArray("GET") << QByteArray("Authorization")
            << QByteArray("Basic " + QByteArray("anna:").toBase64()) << QString() << QByteArray() << QByteArray();
        // The password holds a colon of its own and a letter outside ASCII: the text is encoded as
        // UTF-8 first and the later colon stays part of the password.
        QTest::newRow("basic") << QByteArray(R"({"auth": {"type": "basic", "username": "anna", "password": "pw:ü"}})")
                               << QStringLiteral("/orders") << false << QByteArray("GET") << QByteArray("Authorization")
                               << QByteArray("Basic " + QStringLiteral("anna:pw:ü").toUtf8().toBase64()) << QString()
                               << QByteArray() << QByteArray();
        // The two names differ in case but mean the same header in HTTP, so the configured value
        // has to give way and one header remains.
        QTest::newRow("api key in a header, replacing a configured one")
            << QByteArray(R"({"headers": [{"key": "x-api-key", "value": "old"}],
                              "auth": {"type": "apiKey", "keyName": "X-Api-Key", "keyValue": "k-3"}})")
            << QStringLiteral("/orders") << false << QByteArray("GET") << QByteArray("X-Api-Key") << QByteArray("k-3")
            << QString() << QByteArray() << QByteArray();
        // The address already has a query, which has to stay in front of the added key. The plus
        // in the key must come back as a plus after decoding and not as a space.
        QTest::newRow("api key in the query beside the address's own")
            << QByteArray(R"({"auth": {"type": "apiKey", "keyName": "apikey", "keyValue": "k+4",
                              "keyLocation": "query"}})")
            << QStringLiteral("/orders?site=7") << false << QByteArray("GET") << QByteArray() << QByteArray()
            << QStringLiteral("site=7|apikey=k+4") << QByteArray() << QByteArray();
        // The later a=2 replaces a=1 and takes its own place at the end, so q comes first. The
        // value of q holds characters that would split or change the query if they were sent
        // unescaped.
        QTest::newRow("query parameters keep their own + & = and %, a later one wins, disabled ones stay out")
            << QByteArray(R"({"queryParams": [{"key": "a", "value": "1"}, {"key": "q", "value": "x+y&z=1 %"},
                              {"key": "a", "value": "2"}, {"key": "off", "value": "1", "enabled": false}]})")
            << QStringLiteral("/orders") << false << QByteArray("GET") << QByteArray() << QByteArray()
            << QStringLiteral("q=x+y&z=1 %|a=2") << QByteArray() << QByteArray();
        // Field values go out as text, so the number 12 becomes "12", and the disabled field
        // leaves no key behind.
        QTest::newRow("post of the enabled fields as JSON")
            << QByteArray(R"({"method": "post", "body": {"fields": [{"key": "store", "value": 12},
                              {"key": "skip", "value": "x", "enabled": false}]}})")
            << QStringLiteral("/orders") << false << QByteArray("POST") << QByteArray() << QByteArray() << QString()
            << QByteArray(R"({"store":"12"})") << QByteArray("application/json");
        // Text that does not parse is passed on byte for byte, including the spaces at both ends,
        // and is still labelled as JSON.
        QTest::newRow("post of text that is not JSON, unchanged")
            << QByteArray(R"({"method": "POST", "body": {"json": " not json: "}})") << QStringLiteral("/orders")
            << false << QByteArray("POST") << QByteArray() << QByteArray() << QString() << QByteArray(" not json: ")
            << QByteArray("application/json");
        // Raw JSON wins over the fields when both are given. It is written again without spaces,
        // so "[1, 2.5, true]" arrives as "[1,2.5,true]", and the configured content type replaces
        // the default one.
        QTest::newRow("put of raw JSON with its own content type")
            << QByteArray(R"({"method": "put", "headers": [{"key": "Content-Type", "value": "text/plain"}],
                              "body": {"json": "[1, 2.5, true]", "fields": [{"key": "a", "value": "b"}]}})")
            << QStringLiteral("/orders") << false << QByteArray("PUT") << QByteArray() << QByteArray() << QString()
            << QByteArray("[1,2.5,true]") << QByteArray("text/plain");
        // The method defaults to GET, so the configured fields are ignored and no content type is
        // sent either.
        QTest::newRow("get sends no body")
            << QByteArray(R"({"body": {"fields": [{"key": "a", "value": "b"}]}})") << QStringLiteral("/orders") << false
            << QByteArray("GET") << QByteArray() << QByteArray() << QString() << QByteArray() << QByteArray();
        // The method is not limited to a known list: "report" is upper-cased and carries its body
        // as POST does.
        QTest::newRow("any method token")
            << QByteArray(R"({"method": "report", "body": {"json": "[1]"}})") << QStringLiteral("/orders") << false
            << QByteArray("REPORT") << QByteArray() << QByteArray() << QString() << QByteArray("[1]")
            << QByteArray("application/json");
    }
    void requestsGoOutAsConfigured()
    {
        QFETCH(QByteArray, api);
        QFETCH(QString, path);
        QFETCH(bool, https);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, wantHeader);
        QFETCH(QByteArray, wantValue);
        QFETCH(QString, wantQuery);
        QFETCH(QByteArray, wantBody);
        QFETCH(QByteArray, wantType);

        // Both objects are declared outside the https branch so that the certificates and the
        // trust in their authority last until the board has finished its load.
        TestCertificates certificates;
        std::unique_ptr<ScopedTrust> trust;
        if (https) {
            QVERIFY2(certificates.create(m_world.path(QStringLiteral("tls"))), qPrintable(certificates.error()));
            m_api->setTls(certificates.serverConfiguration(TestCertificates::Server::SignedByAuthority));
            trust = std::make_unique<ScopedTrust>(certificates.authority());
        }
        // The star accepts whatever method a row uses. A wrong or missing credential gets a 401,
        // so a load that ends well already shows that the header arrived with the right value.
        m_api->setRoute("*", QStringLiteral("/orders"), [&](const FakeRequest &request) {
            if (!wantHeader.isEmpty() && request.header(wantHeader) != wantValue)
                return FakeResponse::failure(401, QStringLiteral("who are you"));
            return FakeResponse::json(m_reply);
        });
        Json apiConfig = Json::parse(api.toStdString());
        // The address comes from the running server, so it cannot stand in the rows; they give
        // only the path and query.
        apiConfig["url"] = url(path).toStdString();
        auto widget = board(config(apiConfig));
        QCOMPARE(nextLoad(*widget), std::optional<bool>(true));
        QVERIFY(widget->hasData());

        const QList<FakeRequest> seen = m_api->requests();
        // Exactly one request: the credential goes along at the first attempt, not after a
        // refusal.
        QCOMPARE(seen.size(), 1);
        const FakeRequest &request = seen.first();
        QCOMPARE(request.method, method);
        if (!wantQuery.isEmpty())
            QCOMPARE(pairsOf(request.query), wantQuery);
        QCOMPARE(request.body, wantBody);
        QCOMPARE(request.header("Content-Type"), wantType);
        // Reading the header by name does not show whether it was sent twice, so the matching
        // names are counted without regard to case.
        if (!wantHeader.isEmpty()) {
            int named = 0;
            for (const auto &header : request.headers)
                named += header.first.compare(wantHeader, Qt::CaseInsensitive) == 0 ? 1 : 0;
            QCOMPARE(named, 1);
        }
    }

    // A peer whose certificate nobody vouches for gets no request; the board shows the error view.
    void selfSignedPeerIsRefused()
    {
        TestCertificates certificates;
        QVERIFY2(certificates.create(m_world.path(QStringLiteral("tls"))), qPrintable(certificates.error()));
        m_api->setTls(certificates.serverConfiguration(TestCertificates::Server::SelfSigned));
        // The route would answer with orders, so an empty request list shows that the connection
        // was given up before a request was sent, not that a path was missing.
        serveOrders();
        auto widget = board(config({{"url", url().toStdString()}, {"auth", {{"type", "bearer"}, {"token", "t"}}}}));
        QCOMPARE(nextLoad(*widget), std::optional<bool>(false));
        QVERIFY(m_api->requests().isEmpty());
        QCOMPARE(widget->contentState(), 1);
        QCOMPARE(widget->errorText(), QStringLiteral("Unable to load order data"));
    }

    // A header value with CR LF would start headers of its own: it is not sent, nor is a name that
    // is no token; the rest of the request goes out.
    void unsafeHeadersAreNotSent()
    {
        serveOrders();
        auto widget = board(config({{"url", url().toStdString()},
                                    {"headers",
                                     {{{"key", "X-Split"}, {"value", "a\r\nX-Injected: 1"}},
                                      {{"key", "Bad Name"}, {"value", "v"}},
                                      {{"key", "X-Good"}, {"value", "g"}}}}}));
        QCOMPARE(nextLoad(*widget), std::optional<bool>(true));
        const FakeRequest request = m_api->requests().first();
        QCOMPARE(request.header("X-Good"), QByteArray("g"));
        QVERIFY(!request.hasHeader("X-Split"));
        // Had the line break gone out as it stands, the server would have read the rest of the
        // value as a header named X-Injected.
        QVERIFY(!request.hasHeader("X-Injected"));
        QVERIFY(!request.hasHeader("Bad Name"));
        const QString log = m_world.logText();
        // The log names the header that was left out, which tells whoever set up the board why the
        // API does not see it.
        QVERIFY2(log.contains(QStringLiteral("header \"X-Split\" not sent")), qPrintable(log));
    }

    void refusedMethodAndMissingAddress_data()
    {
        QTest::addColumn<QByteArray>("api");
        QTest::addColumn<QString>("error");
        // A space would end the method early in the request line, so this text cannot be a method
        // and the board shows the general error without sending anything.
        QTest::newRow("a method that is no token")
            << QByteArray(R"({"method": "GE T"})") << QStringLiteral("Unable to load order data");
        QTest::newRow("no address") << QByteArray(R"({"url": ""})") << QStringLiteral("No API URL configured");
    }
    void refusedMethodAndMissingAddress()
    {
        QFETCH(QByteArray, api);
        QFETCH(QString, error);
        serveOrders();
        Json apiConfig = Json::parse(api.toStdString());
        // The "no address" row brings its own empty url, which contains() finds and leaves alone.
        // The other row gets a working address, so its failure can only come from the method.
        if (!apiConfig.contains("url"))
            apiConfig["url"] = url().toStdString();
        auto widget = board(config(apiConfig));
        // Polls the state instead of calling nextLoad(), so the test does not depend on loadEnded
        // being emitted when no request goes out.
        QTRY_COMPARE(widget->contentState(), 1);
        QCOMPARE(widget->errorText(), error);
        QVERIFY(m_api->requests().isEmpty());
    }

    // The lists: only objects are orders, an order's items may be anything, the ready list keeps four,
    // a bare list answers any path.
    void ordersAreRead()
    {
        serveOrders();
        // The string and the number 5 are skipped. The object without an orderId still counts as
        // an order with an empty id, which gives "1", "A2" and "".
        m_reply = orders(Json::parse(R"([{"orderId": 1, "items": [{"name": "fries"}]}, "skip", 5,
                                         {"orderId": "A2", "items": "three"}, {"items": 2}])"),
                         ids({11, 12, 13, 14, 15, 16}));
        auto widget = board(config({{"url", url().toStdString()}}));
        QCOMPARE(nextLoad(*widget), std::optional<bool>(true));
        QCOMPARE(widget->preparingOrders(), QStringList({"1", "A2", ""}));
        QCOMPARE(widget->readyOrders(), QStringList({"11", "12", "13", "14"}));

        // The reply is now the list itself, so neither configured path leads anywhere and the list
        // is taken as it is. With the ready stage off, the same list must not fill the ready side
        // too.
        m_reply = ids({21, 22});
        auto bare = board(
            config({{"url", url().toStdString()}}, {{"orders", {{"preparingPath", "no.such.path"}, {"readyPath", "x"}}},
                                                    {"stages", {{"ready", false}}}}));
        QCOMPARE(nextLoad(*bare), std::optional<bool>(true));
        QCOMPARE(bare->preparingOrders(), QStringList({"21", "22"}));
        QVERIFY(bare->readyOrders().isEmpty());
    }

    // The first load never rings; a load that adds a ready id rings once; a subset does not; an id
    // that left and came back rings again; empty ids never ring.
    void ringsOnceForNewReadyIds()
    {
        serveOrders();
        auto widget = board(config({{"url", url().toStdString()}}, {{"announcement", {{"type", "Ring"}}}}));
        // One step is one poll: the reply is changed first, then the clock moves by the full
        // refresh time of config().
        const auto step = [&](Json ready) {
            m_reply = orders(Json::array(), std::move(ready));
            return nextLoad(*widget, [&] { m_world.clock->advance(3600000); });
        };
        // This first list is the baseline that later loads are compared with, so ids 1 and 2 do
        // not ring although the board has not seen them before.
        m_reply = orders(Json::array(), ids({1, 2}));
        QCOMPARE(nextLoad(*widget), std::optional<bool>(true));
        QCOMPARE(widget->rings(), 0);
        QCOMPARE(step(ids({1, 2, 3})), std::optional<bool>(true));
        QCOMPARE(widget->rings(), 1);
        QVERIFY(m_engine);
        // One ring leaves a single call in the engine's record: opening the ring file that
        // services() named.
        QCOMPARE(m_engine->calls, QStringList({"open /chime.mp3"}));
        QCOMPARE(step(ids({2, 3})), std::optional<bool>(true));
        // The empty id is new compared with the last load but does not ring. Id 1 is missing from
        // this list, which prepares the next step.
        QCOMPARE(step(Json::parse(R"([{"orderId": ""}, {"orderId": 2}])")), std::optional<bool>(true));
        QCOMPARE(widget->rings(), 1);
        // Id 1 was shown by earlier loads but not by the last one, so it counts as new. The
        // comparison is with the previous load, not with all ids seen so far.
        QCOMPARE(step(ids({2, 1})), std::optional<bool>(true));
        QCOMPARE(widget->rings(), 2);
    }

    // The real player engine on a sound server of the test's own: the ring is heard once, about as
    // long as the chime lasts, and a load with no new ready id stays silent.
    void ringIsHeardOnce()
    {
        // Declared before the board, so the sound server outlives it even when a check ends the
        // test early.
        PrivateSoundServer sound;
        QVERIFY2(sound.start(m_world.path(QStringLiteral("pulse"))), qPrintable(sound.why()));
        QVERIFY2(sound.startRecording(), qPrintable(sound.why()));
        serveOrders();
        // Built by hand instead of with services(), because no engine factory may be set if the
        // real engine is to play.
        OrderStatusServices s;
        s.clock = m_world.clock.get();
        // The ring file is found through PLAYER_SOURCE_DIR, so the test needs that variable in its
        // environment.
        s.ringFile = qEnvironmentVariable("PLAYER_SOURCE_DIR") + QStringLiteral("/assets/rings/dingdong.mp3");
        m_reply = orders(Json::array(), ids({1}));
        auto widget = board(config({{"url", url().toStdString()}}, {{"announcement", {{"type", "ring"}}}}), s);
        QCOMPARE(nextLoad(*widget), std::optional<bool>(true));
        m_reply = orders(Json::array(), ids({1, 2}));
        QCOMPARE(nextLoad(*widget, [&] { m_world.clock->advance(3600000); }), std::optional<bool>(true));
        // Sound takes real time, whatever the test's clock says, so this waits up to 10 s for the
        // first samples that are not silent.
        QVERIFY2(QTest::qWaitFor([&] { return PrivateSoundServer::soundingMs(sound.recorded()) > 0; }, 10000),
                 "nothing reached the sink");
        // The reply still lists ids 1 and 2, so this poll brings nothing new and must not start a
        // second ring.
        QCOMPARE(nextLoad(*widget, [&] { m_world.clock->advance(3600000); }), std::optional<bool>(true));
        // Recording goes on for another 3 s of sound after the poll, so that a wrong second ring
        // would be in the samples that are measured.
        const qint64 firstSoundAt = sound.recordedMs();
        QVERIFY(QTest::qWaitFor([&] { return sound.recordedMs() >= firstSoundAt + 3000; }, 20000));
        // The samples are copied out before the board and the sound server are taken down, so the
        // measurement does not depend on either.
        const QByteArray heard = sound.recorded();
        widget.reset();
        sound.stop();
        const qint64 sounding = PrivateSoundServer::soundingMs(heard);
        // The range leaves room for differences in playback: under 400 ms the chime was cut short,
        // over 1800 ms more was heard than one ring should give.
        QVERIFY2(sounding >= 400 && sounding <= 1800, qPrintable(QString::number(sounding)));
    }

    // Six failed loads in a row (a load and five retries after 15 … 75 s) leave no retry pending; the
    // polling timer's first success sets the count back.
    void retriesFollowTheSchedule()
    {
        serveOrders();
        m_status = 500;
        auto widget = board(config({{"url", url().toStdString()}}));
        QCOMPARE(nextLoad(*widget), std::optional<bool>(false));
        qint64 spent = 0;
        for (int retry = 1; retry <= 5; ++retry) {
            QCOMPARE(widget->retryCount(), retry);
            // Stops 1 ms short of the retry to show that it does not come early. For retry 3,
            // 44999 ms pass with 3 requests seen, the first load and two retries; the last
            // millisecond below sends the fourth.
            m_world.clock->advance(retry * 15000 - 1);
            QCOMPARE(m_api->requests().size(), retry);
            QCOMPARE(nextLoad(*widget, [&] { m_world.clock->advance(1); }), std::optional<bool>(false));
            // Adds up to 15000 * (1 + 2 + 3 + 4 + 5) = 225000 ms over the five rounds.
            spent += retry * 15000;
        }
        // The sixth failure does not raise the count beyond 5, and from here on only the polling
        // timer can start a load.
        QCOMPARE(widget->retryCount(), 5);
        QVERIFY(!widget->retryPending());
        QCOMPARE(widget->errorText(), QStringLiteral("Unable to load order data"));
        m_status = 200;
        // The poll is due one hour after the start and 225000 ms have gone by, so another 3375000
        // ms bring the clock exactly to it.
        QCOMPARE(nextLoad(*widget, [&] { m_world.clock->advance(3600000 - spent); }), std::optional<bool>(true));
        QCOMPARE(widget->retryCount(), 0);
        // Seven requests: the first load, five retries and the poll.
        QCOMPARE(m_api->requests().size(), 7);
        QCOMPARE(widget->contentState(), 2);
    }

    // Polling each second against a slow API: the ticks while a request runs send nothing; the next
    // tick after it does. A board that has shown data keeps it through a failure.
    void oneRequestAtATime()
    {
        // The delay of 600 ms is real time while the polls follow the test's clock, so several
        // ticks can pass during one request.
        m_api->setRoute("*", QStringLiteral("/orders"), [this](const FakeRequest &) {
            FakeResponse response = FakeResponse::json(m_reply, m_status);
            response.delayMs = 600;
            return response;
        });
        Json c = config({{"url", url().toStdString()}});
        c["refreshRate"] = 200; // below a second counts as a second
        auto widget = board(c);
        // The request has to be under way before the clock moves, or the ticks would not fall into
        // a running load.
        QTRY_COMPARE(m_api->requests().size(), 1);
        for (int i = 0; i < 3; ++i)
            m_world.clock->advance(1000);
        QCOMPARE(nextLoad(*widget), std::optional<bool>(true));
        // The three ticks were dropped and not saved up: the end of the load does not send a
        // request to make up for them.
        QCOMPARE(m_api->requests().size(), 1);
        m_status = 503;
        // The clock stands at 3000 ms, so the next tick is due at 4000. If the configured 200 ms
        // were used as given, a request would have gone out within these 999 ms.
        m_world.clock->advance(999);
        QCOMPARE(m_api->requests().size(), 1);
        QCOMPARE(nextLoad(*widget, [&] { m_world.clock->advance(1); }), std::optional<bool>(false));
        QCOMPARE(m_api->requests().size(), 2);
        // State 2, the one with orders on the board, and the list itself both survive the 503; a
        // board that had not shown data yet would go to the error view.
        QCOMPARE(widget->contentState(), 2);
        QCOMPARE(widget->preparingOrders(), QStringList({"101", "102"}));
    }

    // The same content hash changes nothing, even with another config; a new one loads the new config
    // and aborts the old configuration's request, whose answer never reaches the board.
    void contentIdentityDecidesAReload()
    {
        serveOrders();
        m_api->setRoute("*", QStringLiteral("/slow"), [this](const FakeRequest &) {
            FakeResponse response = FakeResponse::json(orders(ids({9}), Json::array()));
            response.delayMs = 400;
            return response;
        });
        auto widget = board(config({{"url", url().toStdString()}}));
        QCOMPARE(nextLoad(*widget), std::optional<bool>(true));
        const QString slow = url(QStringLiteral("/slow"));
        // The board was built without a content hash, so "h1" is new to it and the slow address is
        // loaded.
        Json object = {{"config", config({{"url", slow.toStdString()}})}, {"publishedContentHash", "h1"}};
        widget->update(object);
        QTRY_COMPARE(m_api->requests().size(), 2);
        // Only the address differs here and the hash is still "h1". The update has to be ignored,
        // so the checks below find the slow address still configured and its request still
        // running.
        object["config"] = config({{"url", url(QStringLiteral("/elsewhere")).toStdString()}});
        widget->update(object);
        QCOMPARE(widget->config().api.url, slow);
        QVERIFY(widget->loadRunning());
        object["publishedContentHash"] = "h2";
        object["config"] = config({{"url", url().toStdString()}});
        m_reply = orders(ids({55}), Json::array());
        // nextLoad() returns the first end it sees, so the aborted request must not report one: a
        // failure from it would arrive first and break this comparison.
        QCOMPARE(nextLoad(*widget, [&] { widget->update(object); }), std::optional<bool>(true));
        // The three requests are the first load, the slow one and the new one. A fourth would mean
        // that the ignored config had been used after all.
        QCOMPARE(m_api->requests().size(), 3);
        QCOMPARE(widget->preparingOrders(), QStringList({"55"}));
        // Had the slow answer got through, it would have put "9" on the board by now.
        QVERIFY(!QTest::qWaitFor([&] { return widget->preparingOrders() != QStringList({"55"}); }, 800));
    }

    // The token, the password and the API key (and the configured header values) reach no console line
    // and no day file, through requests, replies, refusals and failures.
    void credentialsStayOutOfTheLog()
    {
        // The day file has to be started before the first board, so that the lines of all these
        // requests land in it.
        m_world.startDayFile();
        serveOrders();
        const QString secrets[] = {QStringLiteral("TOKEN-s3cr3t"), QStringLiteral("PASS-s3cr3t"),
                                   QStringLiteral("APIKEY-s3cr3t"), QStringLiteral("HEADER-s3cr3t")};
        // The three entries put their credentials in different places: a bearer header, basic auth
        // together with a body, and the query together with a configured header.
        const Json apis[] = {
            {{"auth", {{"type", "bearer"}, {"token", "TOKEN-s3cr3t"}}}},
            {{"auth", {{"type", "basic"}, {"username", "u"}, {"password", "PASS-s3cr3t"}}},
             {"method", "POST"},
             {"body", {{"json", "{\"password\": \"PASS-s3cr3t\"}"}}}},
            {{"auth",
              {{"type", "apiKey"}, {"keyName", "key"}, {"keyValue", "APIKEY-s3cr3t"}, {"keyLocation", "query"}}},
             {"headers", {{{"key", "X-Store-Secret"}, {"value", "HEADER-s3cr3t"}}}}},
        };
        for (const Json &api : apis) {
            // The second address is a local port where no server is expected to listen, so the
            // failure path is logged with the same credentials as the normal one.
            for (const QString &where : {url(), QStringLiteral("http://127.0.0.1:1/orders")}) {
                Json apiConfig = api;
                apiConfig["url"] = where.toStdString();
                auto widget = board(config(apiConfig));
                // Success and failure both count here; what matters is that the load has ended and
                // its log lines are written.
                QVERIFY(nextLoad(*widget).has_value());
            }
        }
        // The third entry runs once more against an error status, because it carries secrets in
        // both the address and a header.
        m_status = 500;
        Json failing = apis[2];
        failing["url"] = url().toStdString();
        auto widget = board(config(failing));
        QCOMPARE(nextLoad(*widget), std::optional<bool>(false));

        const QString log = m_world.logText() + QString::fromUtf8(dayFilesText());
        // These two checks show that the query and the Authorization header were logged in masked
        // form. Without them the searches below would also pass on an empty log.
        QVERIFY2(log.contains(QStringLiteral("key=***")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Authorization: ***")), qPrintable(log));
        for (const QString &secret : secrets) {
            QVERIFY2(!log.contains(secret), qPrintable(secret + QStringLiteral(" in: ") + log));
            QVERIFY(!log.contains(QString::fromLatin1(secret.toUtf8().toBase64())));
        }
        // Basic auth encodes user and password together. The two bytes of "u:" shift the base64
        // groups, so the encoded password alone, searched for above, would not be found inside
        // this text.
        QVERIFY(!log.contains(QString::fromLatin1(QByteArray("u:PASS-s3cr3t").toBase64())));
    }

    // A picture named by the config is fetched only over http or https; anything else, and a picture
    // that fails, shows the solid colour. The tint lies over the picture.
    void backgroundPicture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QColor>("expected");
        // Half of pure blue over the pure red picture: 255 / 2 is about 0x80 in red and in blue,
        // with no green.
        QTest::newRow("http") << "http" << QColor(0x80, 0x00, 0x80);
        // Half of blue over the solid #303090: 0x30 is halved to 0x18, and the mean of 0x90 and
        // 0xFF is about 0xC8. The missing picture gives the same result.
        QTest::newRow("a local file") << "file" << QColor(0x18, 0x18, 0xC8);
        QTest::newRow("missing on the server") << "missing" << QColor(0x18, 0x18, 0xC8);
    }
    void backgroundPicture()
    {
        QFETCH(QString, kind);
        QFETCH(QColor, expected);
        const QString folder = m_world.path(QStringLiteral("pictures"));
        QVERIFY(writeFile(folder + QStringLiteral("/red.png"), solidPng(QColor(0xFF, 0, 0), QSize(64, 64))));
        m_api->setStaticDir(folder, QStringLiteral("/pictures"));
        // The local picture does exist, so when it is not shown the reason is its file address and
        // not a missing file.
        const QString image = kind == QLatin1String("http")   ? url(QStringLiteral("/pictures/red.png"))
                              : kind == QLatin1String("file") ? QUrl::fromLocalFile(folder + "/red.png").toString()
                                                              : url(QStringLiteral("/pictures/none.png"));
        const Json styling = {{"background",
                               {{"type", "image"},
                                {"image", image.toStdString()},
                                {"solidColor", "#303090"},
                                {"tintEnabled", true},
                                {"tintColor", "#0000FF"},
                                {"tintOpacity", 50}}}};
        // An empty order address keeps order loading out of the way; the board shows its error
        // view in the middle and leaves the corners to the background.
        auto widget = board(config({{"url", ""}}, {{"styling", styling}}));
        // A refused address is dropped at once. The picture missing on the server keeps its
        // source, because its failure shows only after the fetch.
        QCOMPARE(widget->imageSource().isEmpty(), kind == QLatin1String("file"));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The widget is declared before the engine and the item, so it is destroyed after them and
        // the QML side does not outlive its controller. The controller is passed as an initial
        // property so that it is set before the bindings run.
        QQmlComponent component(&engine, OrderStatusWidget::component());
        std::unique_ptr<QObject> made(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(widget.get())}}));
        auto *item = qobject_cast<QQuickItem *>(made.get());
        QVERIFY2(item, qPrintable(component.errorString()));
        QQuickWindow window;
        // Black has no blue while both expected colours do, so a window that has not drawn the
        // board yet cannot pass the colour check.
        window.setColor(Qt::black);
        window.resize(200, 120);
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(200, 120));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The picture arrives in real time. For http the test waits until the solid colour gives
        // way, and for the missing picture until the server has been asked; the local file causes
        // no fetch to wait for.
        if (kind == QLatin1String("http"))
            QTRY_VERIFY(!widget->solidShown());
        else if (kind == QLatin1String("missing"))
            QTRY_COMPARE(m_api->requests(QStringLiteral("/pictures/none.png")).size(), 1);
        // A corner clear of the error view in the middle: the picture or the solid colour under the
        // blue tint at half opacity.
        QTRY_VERIFY2(near(window.grabWindow().pixelColor(4, 4), expected, 24),
                     qPrintable(window.grabWindow().pixelColor(4, 4).name()));
    }

    // Cards in both arrangements, read back from the window: landscape puts the preparing grid left
    // and the ready hero right of a vertical divider; portrait puts the ready hero over the whole
    // width above a horizontal divider. Outside texts stay plain.
    void cardsOnScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("landscape") << QSize(800, 450);
        QTest::newRow("portrait") << QSize(450, 800);
    }
    void cardsOnScreen()
    {
        QFETCH(QSize, size);
        serveOrders();
        // Five preparing and three ready orders make the eight cards counted below. The first id
        // carries markup to show that it is kept as plain text.
        m_reply = orders(Json::parse(R"([{"orderId": "<b>1</b>"}, {"orderId": 2}, {"orderId": 3}, {"orderId": 4},
                                         {"orderId": 5}])"),
                         ids({7, 8, 9}));
        const QColor background(0xFF, 0xFF, 0xFF), preparing(0x20, 0x40, 0xE0), ready(0x10, 0xC0, 0x30),
            divider(0xE0, 0x10, 0x10);
        // The texts have the same colour as their cards, so the numbers cannot disturb the pixels
        // read from a card.
        Json styling = {{"background", {{"type", "solid"}, {"solidColor", "#FFFFFF"}}},
                        {"colors",
                         {{"preparingCard", "#2040E0"},
                          {"readyCard", "#10C030"},
                          {"divider", "#E01010"},
                          {"preparingCardText", "#2040E0"},
                          {"readyCardText", "#10C030"}}}};
        // The counter runs on over the whole process and the landscape row has already raised it
        // when portrait runs, so only the rise is checked.
        const long long shownBefore = rendercounters::value(rendercounters::Counter::liveDataShown);
        auto widget = board(config({{"url", url().toStdString()}}, {{"styling", styling}}));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, OrderStatusWidget::component());
        std::unique_ptr<QObject> made(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(widget.get())}}));
        auto *item = qobject_cast<QQuickItem *>(made.get());
        QVERIFY2(item, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(size);
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(widget->contentState(), 2);
        QVERIFY(rendercounters::value(rendercounters::Counter::liveDataShown) > shownBefore);
        QTRY_COMPARE(widget->cards().size(), 8);

        // The pixel checks below all read this one picture, so they describe the same frame.
        const QImage image = window.grabWindow();
        // Kept for people to look at, one file per window size; the test does not check whether
        // saving worked.
        image.save(outputDir() + QStringLiteral("/orderboard-%1x%2.png").arg(size.width()).arg(size.height()));
        const QVariantList cards = widget->cards();
        // Cards and divider lines describe themselves with the same keys x, y, w and h, so this
        // one reader serves both.
        auto rectOf = [](const QVariant &card) {
            const QVariantMap map = card.toMap();
            return QRectF(map.value("x").toDouble(), map.value("y").toDouble(), map.value("w").toDouble(),
                          map.value("h").toDouble());
        };
        // Cards go section by section, as laid out from the top left: the hero and the small ready
        // cards come first in portrait. A point inside each card, clear of its number and its rounded
        // corner, shows the card's colour.
        const bool landscape = size.width() > size.height();
        // In landscape cards 0 to 4 are preparing, 5 is the hero and 6 and 7 are the small ready
        // cards. In portrait the hero is 0, the small ones are 1 and 2, and preparing runs from 3
        // to 7.
        const int heroAt = landscape ? 5 : 0;
        const int preparingAt = landscape ? 0 : 3;
        for (int i = 0; i < cards.size(); ++i) {
            const bool isReady = i >= heroAt && i < heroAt + 3;
            const QRectF rect = rectOf(cards.at(i));
            // Takes a point at half height, 8 % of the width plus 4 pixels in from the left edge:
            // 12 pixels in on a card 100 wide.
            const QPoint probe = (rect.topLeft() + QPointF(rect.width() * 0.08 + 4, rect.height() / 2)).toPoint();
            QVERIFY2(near(image.pixelColor(probe), isReady ? ready : preparing),
                     qPrintable(QStringLiteral("card %1 at %2,%3").arg(i).arg(probe.x()).arg(probe.y())));
        }
        const QRectF hero = rectOf(cards.at(heroAt));
        const QRectF firstPreparing = rectOf(cards.at(preparingAt));
        if (landscape) {
            // At a width of 800 the split lies at 533: the hero has to start right of 513 and the
            // first preparing card to end left of 533.
            QVERIFY(hero.left() > size.width() * 2 / 3 - 20);
            QVERIFY(firstPreparing.right() < size.width() * 2 / 3);
        } else {
            // At a height of 800 a third is 266: the hero has to end above 286 and the preparing
            // cards to start below 266. The hero also has to be wider than 360 of the 450 pixels.
            QVERIFY(hero.bottom() < size.height() / 3 + 20);
            QVERIFY(hero.width() > size.width() * 0.8);
            QVERIFY(firstPreparing.top() > size.height() / 3);
        }
        // The divider between the sections is drawn in its colour.
        const QVariantList lines = widget->lines();
        // The section divider is expected as the last entry of lines(); a line added after it
        // would be tested in its place.
        const QRectF line = rectOf(lines.last());
        bool drawn = false;
        // A thin line may be rounded to the pixel beside its computed centre, so one pixel on
        // either side is tried as well. A width under 2 marks the vertical divider, where the
        // shift goes sideways; for the horizontal one it goes up and down.
        for (int d = -1; d <= 1 && !drawn; ++d) {
            const QPoint at = line.center().toPoint() + (line.width() < 2 ? QPoint(d, 0) : QPoint(0, d));
            drawn = near(image.pixelColor(at), divider);
        }
        QVERIFY(drawn);
        QVERIFY(near(image.pixelColor(2, 2), background));
        // The card's text still has its tags, so the id was passed on as it came and was neither
        // stripped nor escaped.
        QCOMPARE(cards.at(preparingAt).toMap().value("text").toString(), QStringLiteral("<b>1</b>"));
    }
};

// Two of the tests open windows, so this program needs a GUI application object and a platform
// that can show and grab a window.
QTEST_MAIN(TestOrderStatusWidget)
#include "tst_orderstatuswidget.moc"
