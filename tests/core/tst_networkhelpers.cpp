/*
 * Tests the free helper functions around networking: log text for bodies, embed addresses, JSON
 * list paths, address and resolution choice, the internet probe and the location lookups. Most are
 * pure functions fed from data tables. The others are coroutines run to their end with
 * QCoro::waitFor against a local HTTP server, a scripted location source or a fake platform
 * channel. Configuration, clock and channel are process-wide, so they are put back after every
 * test and must be set up inside the test that needs them.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "core/appconfig.h"
#include "base/clock.h"
#include "core/jsonpathresolver.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "base/signalwait.h"
#include "core/networkhelpers.h"
#include "core/platformchannel.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/fakeplatformchannel.h"

namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON once its apostrophes
// have become double quotes.
nlohmann::ordered_json json(const char *text)
{
    return *parseJson(QByteArray(text).replace('\'', '"'));
}

// A location service whose every answer the test scripts; a position that never comes waits
// until the source goes away.
class ScriptedLocation : public QObject, public LocationSource {
    Q_OBJECT
public:
    bool enabled = true;
    // The permission found on the first check, while afterRequest is the answer given once the
    // user has been asked. Keeping them apart lets a row script a refusal followed by a grant.
    LocationPermission first = LocationPermission::whileInUse;
    LocationPermission afterRequest = LocationPermission::whileInUse;
    std::optional<GeoPosition> position = GeoPosition{52.52, 13.405};
    bool hang = false;
    // Counts permission requests, so a test can show that the user was not asked when asking was
    // pointless.
    int requests = 0;

    // Wakes a position request that is still waiting, so its coroutine can run to its end. The
    // signal is sent while this class's own members still exist.
    ~ScriptedLocation() override { Q_EMIT released(); }

    QCoro::Task<bool> isLocationServiceEnabled() override { co_return enabled; }
    QCoro::Task<LocationPermission> checkPermission() override { co_return first; }
    QCoro::Task<LocationPermission> requestPermission() override
    {
        ++requests;
        co_return afterRequest;
    }
    QCoro::Task<std::optional<GeoPosition>> getCurrentPosition() override
    {
        // Copied into the coroutine before it can suspend. After waking up it returns this local
        // copy and does not touch the object, which is being destroyed at that moment.
        const std::optional<GeoPosition> answer = position;
        // Resumed from the destructor: nothing of this object is read afterwards.
        if (hang)
            co_await waitForSignal(this, &ScriptedLocation::released);
        co_return answer;
    }

Q_SIGNALS:
    void released();
};

} // namespace

class TestNetworkHelpers : public QObject {
    Q_OBJECT

    QByteArray m_console;

private Q_SLOTS:
    void init()
    {
        m_console.clear();
        LogService::resetForTests();
        LogService::setConsoleSinkForTests([this](const QByteArray &bytes) { m_console += bytes; });
        // Puts the configuration back to its defaults, which the rows expecting example.com depend
        // on.
        AppConfig::resetForTests();
    }

    void cleanup()
    {
        AppConfig::resetForTests();
        LogService::resetForTests();
        // Tests install clocks and channels that live on their own stack. Clearing the global
        // pointers here keeps the next test from reaching an object that no longer exists.
        Clock::setInstance(nullptr);
        LocationSource::setInstance(nullptr);
        PlatformChannel::setInstance(nullptr);
    }

    void bodyForLogWritesEachBodyOncePerKey()
    {
        const auto body = json("{'isSuccess':true,'body':{'objectType':'playlist'}}");
        // The log form drops the quotes around keys and texts, so it is meant for reading and is
        // not JSON.
        const QString full = bodyForLog(QStringLiteral("screen-assignment"), body);
        QCOMPARE(full, QStringLiteral("{isSuccess: true, body: {objectType: playlist}}"));
        // The same body under the same key is shortened to a note that gives the length of the
        // full text.
        QCOMPARE(bodyForLog(QStringLiteral("screen-assignment"), body),
                 QStringLiteral("(unchanged since last logged, %1 chars)").arg(full.size()));
        // The same body under another key, and a changed body, are written in full.
        QCOMPARE(bodyForLog(QStringLiteral("screen-register"), body), full);
        const auto changed = json("{'isSuccess':true,'body':{'objectType':'template'}}");
        QCOMPARE(bodyForLog(QStringLiteral("screen-assignment"), changed),
                 QStringLiteral("{isSuccess: true, body: {objectType: template}}"));
        // Only the last body of a key is remembered. After playlist, then template, the first body
        // counts as new again and is written in full.
        QCOMPARE(bodyForLog(QStringLiteral("screen-assignment"), body), full);
    }

    void bodyForLogMasksSecrets()
    {
        // Secrets are found by field name, also inside nested objects. The name stays in the log
        // and the value becomes three asterisks.
        const auto reply = json("{'isSuccess':true,'body':{'registryId':'R1','deviceApiKey':'dk-top-secret'}}");
        const QString logged = bodyForLog(QStringLiteral("screen-re-register"), reply);
        QVERIFY(!logged.contains(QStringLiteral("dk-top-secret")));
        QVERIFY(logged.contains(QStringLiteral("deviceApiKey: ***")));
        // A body given as plain text is masked too, so a reply logged before it is parsed does not
        // reveal its appKey.
        const QString text = bodyForLog(QStringLiteral("screen-re-register-text"),
                                        QStringLiteral("{\"appKey\":\"ak-secret\",\"name\":\"x\"}"));
        QVERIFY(!text.contains(QStringLiteral("ak-secret")));
    }

    // An empty type column stands for no content type at all.
    void resolveEmbedUrl_data()
    {
        QTest::addColumn<QString>("url"); // "<null>" for an absent url
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no scheme gets https") << "example.org/page"
                                              << ""
                                              << "https://example.org/page";
        QTest::newRow("plain http keeps its scheme") << "http://example.org"
                                                     << ""
                                                     << "http://example.org";
        QTest::newRow("https keeps its scheme") << "https://example.org"
                                                << "web"
                                                << "https://example.org";
        QTest::newRow("absent url gives the placeholder") << "<null>"
                                                          << ""
                                                          << "https://example.com";
        QTest::newRow("empty url gives the placeholder") << ""
                                                         << "google-docs"
                                                         << "https://example.com";
        // The path part pub turns into embed and the query start=false is kept.
        QTest::newRow("published slides become embed") << "https://docs.google.com/presentation/d/ID/pub?start=false"
                                                       << "google-slides"
                                                       << "https://docs.google.com/presentation/d/ID/embed?start=false";
        QTest::newRow("slides ending in /pub become embed") << "https://docs.google.com/presentation/d/ID/pub"
                                                            << "google-slides"
                                                            << "https://docs.google.com/presentation/d/ID/embed";
        // The rule wants pub as a whole path part; pubhtml merely begins with it and is left
        // alone.
        QTest::newRow("pubhtml slides are unchanged") << "https://docs.google.com/presentation/d/ID/pubhtml"
                                                      << "google-slides"
                                                      << "https://docs.google.com/presentation/d/ID/pubhtml";
        // The content type alone is not enough: this address has the google-slides type but a
        // document path, so it stays as it is.
        QTest::newRow("slides rule needs a presentation") << "https://docs.google.com/document/d/ID/pub"
                                                          << "google-slides"
                                                          << "https://docs.google.com/document/d/ID/pub";
        QTest::newRow("docs get embedded=true after ?") << "https://docs.google.com/document/d/ID/pub"
                                                        << "google-docs"
                                                        << "https://docs.google.com/document/d/ID/pub?embedded=true";
        // The address already has a query, so the parameter is joined with an ampersand. A second
        // question mark would make it part of the value of x.
        QTest::newRow("docs with a query get &embedded=true")
            << "https://docs.google.com/document/d/ID/pub?x=1"
            << "google-docs"
            << "https://docs.google.com/document/d/ID/pub?x=1&embedded=true";
        // Resolving an address twice must not add the parameter again.
        QTest::newRow("docs already embedded are unchanged")
            << "https://docs.google.com/document/d/ID/pub?embedded=true"
            << "google-docs"
            << "https://docs.google.com/document/d/ID/pub?embedded=true";
        QTest::newRow("sheets are left to the web view") << "https://docs.google.com/spreadsheets/d/ID/pub"
                                                         << "google-sheets"
                                                         << "https://docs.google.com/spreadsheets/d/ID/pub";
    }

    void resolveEmbedUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        // A JSON null stands for the absent address; other cells, the empty text included, become
        // JSON strings.
        const nlohmann::ordered_json value = url == QLatin1String("<null>") ? nlohmann::ordered_json() : toJson(url);
        const std::optional<QString> contentType = type.isEmpty() ? std::nullopt : std::optional<QString>(type);
        // The leading colons are needed because the test method has the same name and would hide
        // the free function.
        QCOMPARE(::resolveEmbedUrl(value, contentType), expected);
    }

    void placeholderComesFromTheConfiguration()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"embedPlaceholderUrl\": \"http://127.0.0.1:9/blank\"}");
        // Closing writes the buffered bytes to disk; loading the file before that could find it
        // empty.
        file.close();
        // An empty optional means the load succeeded.
        QCOMPARE(AppConfig::load(file.fileName()), std::nullopt);
        QCOMPARE(::resolveEmbedUrl(nlohmann::ordered_json()), QStringLiteral("http://127.0.0.1:9/blank"));
    }

    // Each part of the dotted path steps into a map. The result is a list in every row, so a
    // caller can loop over it without checking for a missing key or a wrong type.
    void resolveJsonListPath_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray orders = "{\"data\":{\"orders\":[1,2]}}";
        QTest::newRow("dotted path to a list") << orders << "data.orders" << QByteArray("[1,2]");
        QTest::newRow("missing key gives empty") << orders << "data.missing" << QByteArray("[]");
        QTest::newRow("path ending at a map gives empty") << orders << "data" << QByteArray("[]");
        // Once a list is reached, the rest of the path is ignored: x cannot be looked up in a
        // list, and [1,2] is returned instead of an empty list.
        QTest::newRow("walk stops at the list") << orders << "data.orders.x" << QByteArray("[1,2]");
        QTest::newRow("empty path and a list") << QByteArray("[3]") << "" << QByteArray("[3]");
        // A number in the path is not an index. The walk ends at the list under a, so the answer
        // is [[1]] and not [1].
        QTest::newRow("no index syntax") << QByteArray("{\"a\":[[1]]}") << "a.0" << QByteArray("[[1]]");
        QTest::newRow("not a map at all") << QByteArray("\"text\"") << "a" << QByteArray("[]");
    }

    void resolveJsonListPath()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, path);
        QFETCH(QByteArray, expected);
        QCOMPARE(jsonToBytes(::resolveJsonListPath(*parseJson(value), path)), expected);
    }

    void selectIPv4Address_data()
    {
        QTest::addColumn<QList<QList<QHostAddress>>>("interfaces");
        QTest::addColumn<QString>("wifi");     // empty: none
        QTest::addColumn<QString>("expected"); // empty: none
        const QHostAddress loop4(QStringLiteral("127.0.0.1"));
        const QHostAddress loop6(QStringLiteral("::1"));
        const QHostAddress v6(QStringLiteral("fe80::1"));
        const QHostAddress lan(QStringLiteral("192.168.1.20"));
        const QHostAddress second(QStringLiteral("10.0.0.5"));
        QTest::newRow("first IPv4 that is not loopback")
            << QList<QList<QHostAddress>>{{loop4, loop6}, {v6, lan}, {second}} << ""
            << "192.168.1.20";
        // No interface offers a usable IPv4 address, so the one supplied by the Wi-Fi callback is
        // taken.
        QTest::newRow("only loopback and IPv6: the Wi-Fi address")
            << QList<QList<QHostAddress>>{{loop4, loop6}, {v6}} << "172.16.0.9"
            << "172.16.0.9";
        QTest::newRow("nothing at all") << QList<QList<QHostAddress>>{{loop4}} << ""
                                        << "";
    }

    void selectIPv4Address()
    {
        QFETCH(QList<QList<QHostAddress>>, interfaces);
        QFETCH(QString, wifi);
        QFETCH(QString, expected);
        // The table marks a missing Wi-Fi address with an empty text, and this callback turns it
        // into an empty optional.
        const auto picked = ::selectIPv4Address(interfaces, [wifi]() -> std::optional<QString> {
            return wifi.isEmpty() ? std::nullopt : std::optional<QString>(wifi);
        });
        QCOMPARE(picked.value_or(QString()), expected);
    }

    void thisMachineHasAnIPv4AddressOrNone()
    {
        const auto address = QCoro::waitFor(getIPAddress());
        // The result depends on the machine running the test, so having no address is accepted. If
        // there is one, it must be IPv4 and not loopback.
        if (address) {
            const QHostAddress parsed(*address);
            QCOMPARE(parsed.protocol(), QAbstractSocket::IPv4Protocol);
            QVERIFY(!parsed.isLoopback());
        }
    }

    void physicalResolution_data()
    {
        QTest::addColumn<QSizeF>("logical");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("ratio 1") << QSizeF(1920, 1080) << qreal(1) << QSize(1920, 1080);
        // Both sides are multiplied by the ratio: 1280 x 1.5 = 1920 and 720 x 1.5 = 1080.
        QTest::newRow("ratio 1.5") << QSizeF(1280, 720) << qreal(1.5) << QSize(1920, 1080);
        QTest::newRow("ratio 2 portrait") << QSizeF(540, 960) << qreal(2) << QSize(1080, 1920);
    }

    void physicalResolution()
    {
        QFETCH(QSizeF, logical);
        QFETCH(qreal, ratio);
        QFETCH(QSize, expected);
        QCOMPARE(::physicalResolution(logical, ratio), expected);
    }

    void internetProbeAddress_data()
    {
        QTest::addColumn<QString>("config"); // empty: no key
        QTest::addColumn<QString>("expected");
        QTest::newRow("default host over TLS") << ""
                                               << "https://example.com/";
        // A bare host name gets https in front and a slash at the end, while a value that already
        // has a scheme keeps its own scheme, port and path.
        QTest::newRow("a host name is probed over TLS") << "probe.example.net"
                                                        << "https://probe.example.net/";
        QTest::newRow("a full address is taken as it is") << "http://127.0.0.1:8080/ok"
                                                          << "http://127.0.0.1:8080/ok";
    }

    void internetProbeAddress()
    {
        QFETCH(QString, config);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Starts as an empty object so that the file holds {} when no host is set. A
        // default-constructed JSON value would be written as null.
        nlohmann::ordered_json asset = nlohmann::ordered_json::object();
        if (!config.isEmpty())
            asset["internetProbeHost"] = config.toStdString();
        file.write(jsonToBytes(asset));
        file.close();
        QCOMPARE(AppConfig::load(file.fileName()), std::nullopt);
        QCOMPARE(internetProbeUrl().toString(), expected);
    }

    void hasNetworkFeatureWantsA200InTime_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("expected");
        QTest::newRow("200 answers") << 200 << 0 << false << true;
        // Success means exactly 200; another status in the 2xx range, such as 204, counts as no
        // network.
        QTest::newRow("204 is not 200") << 204 << 0 << false << false;
        QTest::newRow("503 is not reachable") << 503 << 0 << false << false;
        QTest::newRow("too slow is not reachable") << 200 << 3000 << false << false;
        QTest::newRow("refused is not reachable") << 200 << 0 << true << false;
    }

    void hasNetworkFeatureWantsA200InTime()
    {
        QFETCH(int, status);
        QFETCH(int, delayMs);
        QFETCH(bool, closed);
        QFETCH(bool, expected);
        FakeManagementServer server;
        QVERIFY(server.listen());
        FakeResponse answer;
        answer.status = status;
        answer.delayMs = delayMs;
        server.setRoute("GET", QStringLiteral("/"), answer);
        const QUrl url = server.url(QStringLiteral("/"));
        // The address is taken before closing, so it still names the port that was just in use and
        // the connection is refused.
        if (closed)
            server.close();

        QElapsedTimer took;
        took.start();
        QCOMPARE(QCoro::waitFor(hasNetworkFeature(url, 400)), expected);
        // The slow row delays its answer by 3000 ms, so ending below 2500 ms shows that the call
        // gave up at its 400 ms limit and did not wait for the reply.
        QVERIFY(took.elapsed() < 2500);
        QVERIFY(m_console.isEmpty()); // nothing is logged
    }

    void hasNetworkFeatureProbesTheConfiguredAddress()
    {
        FakeManagementServer server;
        QVERIFY(server.listen());
        // The probe accepts only a 200, so this test relies on the default response having that
        // status.
        server.setRoute("GET", QStringLiteral("/probe"), FakeResponse{});
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        nlohmann::ordered_json asset = nlohmann::ordered_json::object();
        asset["internetProbeHost"] = server.url(QStringLiteral("/probe")).toString().toStdString();
        file.write(jsonToBytes(asset));
        file.close();
        QCOMPARE(AppConfig::load(file.fileName()), std::nullopt);

        // Called without an address, the check takes its target from the configuration loaded
        // above. The request count then proves that this server was asked, and only once.
        QVERIFY(QCoro::waitFor(hasNetworkFeature()));
        QCOMPARE(server.requests("GET", QStringLiteral("/probe")).size(), 1);
    }

    // The permissions travel through the table as plain ints and are cast back to the enum in the
    // test.
    void getLocationFollowsServiceAndPermission_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("afterRequest");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("requests");
        using P = LocationPermission;
        // With the service off the lookup ends at once: the permission would have been good
        // enough, yet no location is returned and nobody is asked.
        QTest::newRow("service off") << false << int(P::whileInUse) << int(P::whileInUse) << false << 0;
        QTest::newRow("granted") << true << int(P::always) << int(P::always) << true << 0;
        QTest::newRow("denied, then granted when asked") << true << int(P::denied) << int(P::whileInUse) << true << 1;
        QTest::newRow("denied, and denied again") << true << int(P::denied) << int(P::denied) << false << 1;
        QTest::newRow("denied, then denied forever") << true << int(P::denied) << int(P::deniedForever) << false << 1;
        // Asking would have granted access in this row, so the missing location and the count of 0
        // together show that a permanent refusal is respected without a request.
        QTest::newRow("denied forever is not asked") << true << int(P::deniedForever) << int(P::always) << false << 0;
    }

    void getLocationFollowsServiceAndPermission()
    {
        QFETCH(bool, enabled);
        QFETCH(int, first);
        QFETCH(int, afterRequest);
        QFETCH(bool, found);
        QFETCH(int, requests);
        ScriptedLocation source;
        source.enabled = enabled;
        source.first = LocationPermission(first);
        source.afterRequest = LocationPermission(afterRequest);

        const auto location = QCoro::waitFor(getLocation(source, kLocationTimeoutMs));
        QCOMPARE(location.has_value(), found);
        QCOMPARE(source.requests, requests);
        if (found)
            QCOMPARE(jsonToBytes(*location), QByteArray("{\"latitude\":52.52,\"longitude\":13.405}"));
    }

    void aHangingPositionRequestEndsAfterThirtySeconds()
    {
        TestClock clock;
        Clock::setInstance(&clock);
        ScriptedLocation source;
        source.hang = true;
        QCoro::Task<std::optional<nlohmann::ordered_json>> task = getLocation(source, kLocationTimeoutMs);
        // The timeout timer must be running before the clock is moved. Advancing earlier would use
        // up the time before the timer starts, and the sums below would be wrong.
        QTRY_COMPARE(clock.activeTimers(), 1);
        // One millisecond short of the limit the task must still be waiting; the next step makes
        // it 29,999 + 1 = 30,000 ms and ends it.
        clock.advance(29'999);
        QVERIFY(!task.isReady());
        clock.advance(1);
        // Polls with the event loop running, since the task may need another round of events to
        // finish after the timer fires.
        QTRY_VERIFY(task.isReady());
        QCOMPARE(QCoro::waitFor(task), std::nullopt);
        QVERIFY(m_console.contains("Error getting location: Location request timed out"));
    }

    // No location source is installed at this point, so the call without arguments falls back to
    // the built-in one and gives no location.
    void theBuiltInLocationServiceIsOff() { QCOMPARE(QCoro::waitFor(getLocation()), std::nullopt); }

    void tvLocationComesFromThePlatformChannel()
    {
        // No answer is set up yet, so the first call meets a channel that has no handler for the
        // method.
        FakePlatformChannel channel;
        PlatformChannel::setInstance(&channel);

        // A channel without a native side reaches the caller as an error.
        const auto errorOf = []() -> QCoro::Task<QString> {
            // The exception is caught inside the coroutine and returned as text, so the test can
            // look for the error code in it.
            try {
                co_await getTvLocation();
            } catch (const std::runtime_error &error) {
                co_return QString::fromUtf8(error.what());
            }
            // Reached only if nothing was thrown. The empty text cannot contain the code, so the
            // check below would fail.
            co_return QString();
        };
        QVERIFY(QCoro::waitFor(errorOf()).contains(QLatin1String(PlatformCallResult::kMissingHandlerCode)));

        // A null answer is no error: the native side replied but has no location, which the caller
        // sees as an empty optional.
        channel.answerNull(QStringLiteral("getPreciseLocation"));
        QCOMPARE(QCoro::waitFor(getTvLocation()), std::nullopt);

        channel.answer(QStringLiteral("getPreciseLocation"), json("{'latitude':48.1,'longitude':11.6}"));
        const auto location = QCoro::waitFor(getTvLocation());
        QVERIFY(location);
        QCOMPARE(jsonToBytes(*location), QByteArray("{\"latitude\":48.1,\"longitude\":11.6}"));
        // The three calls are the one that failed, the one answered with null and the one that
        // returned a location. The failed call is counted too.
        QCOMPARE(channel.callCount(QStringLiteral("getPreciseLocation")), 3);
    }
};

QTEST_GUILESS_MAIN(TestNetworkHelpers)
#include "tst_networkhelpers.moc"
