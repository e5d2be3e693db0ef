/*
 * Runs the network diagnostics against a local fake health server and compares the whole JSON
 * report byte by byte, so field order counts too. Each answer is scripted with a latency that the
 * server's handler adds to a test clock, which makes the ping figures exact. A helper drives the
 * coroutine: it advances the clock while a timer is waiting and otherwise lets the event loop
 * carry the HTTP traffic.
 */
#include <QtTest>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "core/networkdiagnostics.h"
#include "fakes/fakemanagementserver.h"
#include "net/httpclient.h"

namespace {

// Lets JSON be written with single quotes. Every apostrophe is replaced, so the text cannot
// contain one as data.
QByteArray dq(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

// One scripted health answer: what the server sends and how long it "takes" on the test clock.
struct Sample {
    // Besides status and body, the response can carry a real delay in delayMs, which is separate
    // from the clock latency below.
    FakeResponse response;
    qint64 latencyMs = 0;
};

Sample health(const QByteArray &json, qint64 latencyMs, int status = 200)
{
    FakeResponse response;
    response.status = status;
    response.body = json;
    response.headers = {{"Content-Type", "application/json"}};
    return {response, latencyMs};
}

// Unlike health, leaves the content type to the caller, for answers that are not JSON or that name
// a charset.
Sample raw(const QByteArray &body, const QByteArray &contentType, qint64 latencyMs, int status = 200)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.headers = {{"Content-Type", contentType}};
    return {response, latencyMs};
}

} // namespace

// Must follow the definition of Sample; it allows the list to be a column in the data table.
Q_DECLARE_METATYPE(QList<Sample>)

class TestNetworkDiagnostics : public QObject {
    Q_OBJECT

    QByteArray m_console;

    // Runs the diagnostics on the test clock, letting each one-second pause pass at once.
    nlohmann::ordered_json run(const QString &address, TestClock &clock)
    {
        HttpClient client;
        NetworkDiagnostics::Options options;
        options.connectTimeoutMs = 2000;
        // The stalled row relies on this limit: its answer is held back for 3000 ms, ten times as
        // long as is allowed here.
        options.receiveTimeoutMs = 300;
        QCoro::Task<nlohmann::ordered_json> task =
            NetworkDiagnostics::runDiagnostics(address, &client, &clock, options);
        // An active clock timer means the run is pausing, so the clock jumps one second. With no
        // timer the run is waiting for the server, and only the event loop can move that forward.
        while (!task.isReady()) {
            if (clock.activeTimers() > 0)
                clock.advance(1000);
            else
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // The task is already finished here, so this merely takes out its result.
        return QCoro::waitFor(task);
    }

private Q_SLOTS:
    void init()
    {
        m_console.clear();
        LogService::resetForTests();
        LogService::setConsoleSinkForTests([this](const QByteArray &bytes) { m_console += bytes; });
    }

    void cleanup() { LogService::resetForTests(); }

    void countsAndTimesOfTheHealthAnswers_data()
    {
        QTest::addColumn<QList<Sample>>("samples");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("errorLines");

        // The average is (120 + 80) / 2 = 100, and the timestamp T2 comes from the later answer.
        QTest::newRow("two healthy answers, pings on the clock")
            << QList<Sample>{health(dq("{'status':'healthy','timestamp':'T1'}"), 120),
                             health(dq("{'status':'healthy','timestamp':'T2'}"), 80)}
            << dq("{'success':2,'fail':0,'avgPingMs':100,'minPingMs':80,'maxPingMs':120,'totalSamples':2,"
                  "'serverStatus':'healthy','serverTimestamp':'T2','isServerHealthy':true}")
            << 0;
        // The average of 30 and 51 is 40.5 and is reported as 40. The 500 adds its ping and a
        // failure, but its status text does not replace the earlier healthy, and no error line is
        // logged.
        QTest::newRow("a 500 counts as a failure and is still measured")
            << QList<Sample>{health(dq("{'status':'healthy','timestamp':'T1'}"), 30),
                             health(dq("{'status':'down'}"), 51, 500)}
            << dq("{'success':1,'fail':1,'avgPingMs':40,'minPingMs':30,'maxPingMs':51,'totalSamples':2,"
                  "'serverStatus':'healthy','serverTimestamp':'T1','isServerHealthy':true}")
            << 0;
        // The ping of 20 ms still enters the average of 15, although the body cannot be read.
        // Unlike the 500, this failure logs a line.
        QTest::newRow("an unreadable 200 counts once, as a failure, and keeps the earlier answer")
            << QList<Sample>{health(dq("{'status':'healthy','timestamp':'T1'}"), 10),
                             raw("<h1>maintenance</h1>", "text/html", 20)}
            << dq("{'success':1,'fail':1,'avgPingMs':15,'minPingMs':10,'maxPingMs':20,'totalSamples':2,"
                  "'serverStatus':'healthy','serverTimestamp':'T1','isServerHealthy':true}")
            << 1;
        QTest::newRow("a 200 holding a JSON list is unreadable too")
            << QList<Sample>{health("[1]", 10), health("[2]", 10)}
            << dq("{'success':0,'fail':2,'avgPingMs':10,'minPingMs':10,'maxPingMs':10,'totalSamples':2,"
                  "'serverStatus':null,'serverTimestamp':null,'isServerHealthy':false}")
            << 2;
        QTest::newRow("Healthy with a capital H is healthy")
            << QList<Sample>{health(dq("{'status':'Healthy'}"), 5), health(dq("{'status':'Healthy'}"), 5)}
            << dq("{'success':2,'fail':0,'avgPingMs':5,'minPingMs':5,'maxPingMs':5,'totalSamples':2,"
                  "'serverStatus':'Healthy','serverTimestamp':null,'isServerHealthy':true}")
            << 0;
        // A 200 with status degraded still counts as a success; the success count and the health
        // verdict are separate.
        QTest::newRow("the last answer decides health")
            << QList<Sample>{health(dq("{'status':'healthy'}"), 5), health(dq("{'status':'degraded'}"), 5)}
            << dq("{'success':2,'fail':0,'avgPingMs':5,'minPingMs':5,'maxPingMs':5,'totalSamples':2,"
                  "'serverStatus':'degraded','serverTimestamp':null,'isServerHealthy':false}")
            << 0;
        // The first answer sends its last letter as the single byte e9, which is not valid UTF-8
        // alone, so its charset has to be honoured. The reported timestamp is that of the second
        // answer, sent as UTF-8.
        QTest::newRow("the charset of the content type is used")
            << QList<Sample>{raw("{\"status\":\"healthy\",\"timestamp\":\"caf\xe9\"}",
                                 "application/json; charset=iso-8859-1", 7),
                             raw("{\"status\":\"healthy\",\"timestamp\":\"caf\xc3\xa9\"}", "application/json", 7)}
            << QByteArray(
                   "{\"success\":2,\"fail\":0,\"avgPingMs\":7,\"minPingMs\":7,\"maxPingMs\":7,\"totalSamples\":2,"
                   "\"serverStatus\":\"healthy\",\"serverTimestamp\":\"caf\xc3\xa9\",\"isServerHealthy\":true}")
            << 0;
        // The 2500 ms pass on the test clock and use up the time for another request. Only one
        // answer is scripted, so a second request would be noticed.
        QTest::newRow("a slow answer leaves room for one sample only")
            << QList<Sample>{health(dq("{'status':'healthy'}"), 2500)}
            << dq("{'success':1,'fail':0,'avgPingMs':2500,'minPingMs':2500,'maxPingMs':2500,'totalSamples':1,"
                  "'serverStatus':'healthy','serverTimestamp':null,'isServerHealthy':true}")
            << 0;
        Sample stalled = health(dq("{'status':'healthy'}"), 0);
        // This delay is in the server, not on the test clock. The timeout adds a failure but no
        // ping, so totalSamples is 1 although two requests were made.
        stalled.response.delayMs = 3000;
        QTest::newRow("a stalled answer times out as a failure and is not measured")
            << QList<Sample>{stalled, health(dq("{'status':'healthy'}"), 9)}
            << dq("{'success':1,'fail':1,'avgPingMs':9,'minPingMs':9,'maxPingMs':9,'totalSamples':1,"
                  "'serverStatus':'healthy','serverTimestamp':null,'isServerHealthy':true}")
            << 1;
    }

    void countsAndTimesOfTheHealthAnswers()
    {
        QFETCH(QList<Sample>, samples);
        QFETCH(QByteArray, expected);
        QFETCH(int, errorLines);

        TestClock clock;
        FakeManagementServer server;
        QVERIFY(server.listen());
        QList<Sample> pending = samples;
        server.setRoute("GET", QStringLiteral("/health"), [&pending, &clock](const FakeRequest &) {
            // An extra request gets a failing answer, which changes the counts and so fails the
            // comparison.
            if (pending.isEmpty())
                return FakeResponse::failure(599, QStringLiteral("more samples than scripted"));
            const Sample next = pending.takeFirst();
            // Advancing the clock inside the handler puts the latency between sending the request
            // and receiving the answer, so the measured ping equals the scripted number.
            clock.advance(next.latencyMs);
            return next.response;
        });

        const nlohmann::ordered_json result = run(server.url(QStringLiteral("/health")).toString(), clock);

        QCOMPARE(jsonToBytes(result), expected);
        // Together with the 599 answer above, this fixes the number of requests to exactly the
        // number of scripted samples.
        QVERIFY(pending.isEmpty());
        for (const FakeRequest &request : server.requests())
            QCOMPARE(request.header("Accept"), QByteArray("*/*"));
        QCOMPARE(QString::fromUtf8(m_console).count(QStringLiteral("Network check error: ")), errorLines);
    }

    void unreachableAddressCountsEveryAttemptAsFailed()
    {
        TestClock clock;
        FakeManagementServer server;
        QVERIFY(server.listen());
        const QString address = server.url(QStringLiteral("/health")).toString();
        // The server listens first only to obtain a real address; once it is closed, connections
        // to that address fail. With nothing measured, the ping fields are 0 while status and
        // timestamp are null.
        server.close();

        const nlohmann::ordered_json result = run(address, clock);

        QCOMPARE(jsonToBytes(result),
                 dq("{'success':0,'fail':2,'avgPingMs':0,'minPingMs':0,'maxPingMs':0,'totalSamples':0,"
                    "'serverStatus':null,'serverTimestamp':null,'isServerHealthy':false}"));
        QCOMPARE(QString::fromUtf8(m_console).count(QStringLiteral("Network check error: ")), 2);
    }
};

QTEST_GUILESS_MAIN(TestNetworkDiagnostics)
#include "tst_networkdiagnostics.moc"
