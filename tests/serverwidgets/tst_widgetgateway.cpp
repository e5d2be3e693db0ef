/*
 * Sends widget queries through WidgetGatewayQuery to a local fake server and checks what arrives
 * there and which outcome comes back. Each test relies on `init` having stored the server's
 * address in the IdentityManager and cleared AppState, from which the device key is taken. The
 * `query` helper turns the asynchronous send into a plain call, so the tests can inspect the
 * server's log as soon as it returns.
 */
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "core/appstate.h"
#include "core/identitymanager.h"
#include "fakes/fakemanagementserver.h"
#include "net/httpclient.h"
#include "serverwidgets/widgetgateway.h"
#include "fakes/testsupport.h"

using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(GatewayUser)

namespace {

// Data rows name the user as a string, which is turned into the real object here. A name that
// matches none of the three gives the weather user, so a misspelt row would test weather.
GatewayUser userNamed(const QString &name)
{
    if (name == QLatin1String("news"))
        return GatewayUser::news();
    if (name == QLatin1String("tagesschau"))
        return GatewayUser::tagesschau();
    if (name == QLatin1String("stock"))
        return GatewayUser::stock();
    return GatewayUser::weather();
}

// Header names are case-insensitive in HTTP, so they are lowered before being compared with the
// lower-case lists in the data rows.
QList<QByteArray> headerNames(const FakeRequest &request)
{
    QList<QByteArray> names;
    for (const auto &[name, value] : request.headers)
        names << name.toLower();
    return names;
}

} // namespace

class TestWidgetGateway : public QObject {
    Q_OBJECT
    TestWorld world;
    std::unique_ptr<FakeManagementServer> server;

    // `waitFor` runs the event loop until the coroutine has finished, which also lets the fake
    // server answer in the same thread. The gateway is given only a plain pointer to the client,
    // so the client is declared first and destroyed last.
    GatewayResult query(const GatewayUser &user, const Json &parameters, CancelToken token = {})
    {
        std::unique_ptr<HttpClient> client = WidgetGatewayQuery::makeClient();
        WidgetGatewayQuery gateway(user, client.get());
        return QCoro::waitFor(gateway.send(parameters, token));
    }

private Q_SLOTS:
    // AppState is static and outlives a test, so a device key set by one row would otherwise show
    // up in the row that expects none.
    void init()
    {
        QVERIFY(world.setUp());
        world.openStores();
        IdentityManager::setInstance(world.ids.get());
        server = std::make_unique<FakeManagementServer>();
        QVERIFY(server->listen());
        world.saveServer(server->port());
        AppState::resetForTests();
    }
    void cleanup()
    {
        server.reset();
        AppState::resetForTests();
        world.tearDown();
    }

    // Each widget's query as it reaches the server: path, body members in order, and its headers.
    void queriesReachTheServer_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("forceRefresh");
        QTest::addColumn<QString>("companyId");
        QTest::addColumn<QString>("deviceKey");
        QTest::addColumn<QByteArrayList>("headers");

        // These lists work both ways: a listed header must be present, and one of the four names
        // checked below that is not listed must be absent.
        const QByteArrayList full{"x-device-key", "content-type", "x-api-version", "companyid"};
        const QByteArrayList noKey{"content-type", "x-api-version", "companyid"};
        QTest::newRow("news") << "news"
                              << "/gateway/widgets/news-main/partners/mediastack/query" << false << "c-1"
                              << "dev-key" << full;
        QTest::newRow("tagesschau: device key and the JSON type only")
            << "tagesschau"
            << "/gateway/widgets/news-main/partners/tagesschau/query" << true << "c-1"
            << "dev-key" << QByteArrayList{"x-device-key", "content-type"};
        // An empty company id is a value to be sent, unlike an empty device key, whose header is
        // left out.
        QTest::newRow("stock, empty company id still sent")
            << "stock"
            << "/gateway/widgets/stock-main/partners/twelvedata/query" << false << ""
            << "dev-key" << full;
        QTest::newRow("weather without a device key: no key header at all")
            << "weather"
            << "/gateway/widgets/weather-main/partners/openweather/query" << false << "c-2"
            << "" << noKey;
    }
    void queriesReachTheServer()
    {
        QFETCH(QString, user);
        QFETCH(QString, path);
        QFETCH(bool, forceRefresh);
        QFETCH(QString, companyId);
        QFETCH(QString, deviceKey);
        QFETCH(QByteArrayList, headers);

        world.ids->save_CompanyId(companyId);
        // With an empty key the update is skipped, so AppState stays as `init` reset it.
        if (!deviceKey.isEmpty())
            QVERIFY(AppState::updateDeviceApiKey(deviceKey));
        server->setRoute("POST", path, FakeResponse::json(Json{{"data", {{"ok", 1}}}}));

        // The names are out of alphabetical order and one value is null, to show that neither
        // sorting nor dropping of nulls happens on the way.
        const Json parameters = Json{{"z", "1"}, {"a", nullptr}, {"m", "x"}};
        const GatewayResult result = query(userNamed(user), parameters);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.reply.at("data").at("ok"), Json(1));

        const QList<FakeRequest> seen = server->requests("POST", path);
        QCOMPARE(seen.size(), 1);
        const FakeRequest &request = seen.first();
        // The bodies are compared as text, because the order of members counts. For news the
        // expected text is {"parameters":{"z":"1","a":null,"m":"x"},"forceRefresh":false}.
        QCOMPARE(QString::fromUtf8(request.body),
                 QString::fromStdString(Json{{"parameters", parameters}, {"forceRefresh", forceRefresh}}.dump()));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        for (const QByteArray &name : headers)
            QVERIFY2(headerNames(request).contains(name), name.constData());
        // "x-realm" stands in none of the lists, so it must be absent for every user.
        for (const QByteArray name : {"x-device-key", "x-api-version", "companyid", "x-realm"}) {
            if (!headers.contains(name))
                QVERIFY2(!request.hasHeader(name), name.constData());
        }
        // This also runs for the row with an empty id, where the header must be there with an
        // empty value.
        if (headers.contains("companyid"))
            QCOMPARE(request.header("CompanyId"), companyId.toUtf8());
        if (!deviceKey.isEmpty())
            QCOMPARE(request.header("X-Device-Key"), deviceKey.toUtf8());
        if (headers.contains("x-api-version"))
            QCOMPARE(request.header("X-Api-Version"), QByteArray("1.0"));
        // The key never reaches a log line.
        QVERIFY(deviceKey.isEmpty() || !world.logText().contains(deviceKey));
    }

    // Failures: a status outside 2xx even with data, a missing address value, a cancelled handle.
    void failures()
    {
        const QString path = QStringLiteral("/gateway/widgets/stock-main/partners/twelvedata/query");
        // The body would be a usable reply, so only the status can make this a failure.
        server->setRoute("POST", path, FakeResponse::json(Json{{"data", {{"ok", 1}}}}, 500));
        QCOMPARE(query(GatewayUser::stock(), Json::object()).outcome, GatewayResult::Outcome::Failed);

        // A redirect status is outside 2xx as well and counts as failed, not as a reply.
        server->setRoute("POST", path, FakeResponse::json(Json{{"data", {{"ok", 1}}}}, 302));
        QCOMPARE(query(GatewayUser::stock(), Json::object()).outcome, GatewayResult::Outcome::Failed);

        // The token is cancelled before the send. The outcome must be told apart from a failure,
        // although the route still answers 302.
        CancelToken token;
        token.cancel(QStringLiteral("New request initiated"));
        QCOMPARE(query(GatewayUser::stock(), Json::object(), token).outcome, GatewayResult::Outcome::Cancelled);

        // A store that never held the server's address.
        server->clearLog();
        // A second set-up gives new stores without the `saveServer` call of `init`. The shared
        // instance must be pointed at the new `ids`, since the old one went with the old world.
        // The log was cleared so that the final check counts only requests from this last query.
        world.tearDown();
        QVERIFY(world.setUp());
        world.openStores();
        IdentityManager::setInstance(world.ids.get());
        QCOMPARE(query(GatewayUser::stock(), Json::object()).outcome, GatewayResult::Outcome::NoAddress);
        QVERIFY(server->requests().isEmpty());
    }

    // The port stands straight before the path and the scheme is used as stored.
    void addressAsStored()
    {
        // Nothing listens at this address. Only the URL is built, without a client or a request,
        // and these three values replace the ones `init` stored.
        world.ids->save_ConnectionType(QStringLiteral("https"));
        world.ids->save_IpAddress(QStringLiteral("example.test"));
        world.ids->save_PortServiceIp(QStringLiteral("8443"));
        QCOMPARE(WidgetGatewayQuery::address(GatewayUser::weather())->toString(),
                 QStringLiteral("https://example.test:8443/gateway/widgets/weather-main/partners/openweather/query"));
    }
};

// No window is needed here, so a core application is enough; it supplies the event loop that the
// network calls run on.
QTEST_GUILESS_MAIN(TestWidgetGateway)
#include "tst_widgetgateway.moc"
