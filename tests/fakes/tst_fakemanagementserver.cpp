/*
 * Checks the fake management server from outside, over loopback connections: plain HTTP,
 * WebSockets, a SignalR client, and raw TCP for requests that a proper client would not send. Each
 * test gets a fresh server from init and loses it in cleanup, so routes, logged requests and
 * paired screens do not carry over. HTTP tests call get or send, which wait in collect with the
 * event loop running, so that client and server objects of this thread can both make progress. The
 * path matcher and the multipart parser are also called directly, with tables of cases.
 */
#include <QtTest>

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <memory>

#include <qcoro/qcorotask.h>

#include "fakemanagementserver.h"
#include "fakesignalrhub.h"
#include "net/signalrclient.h"

namespace {

// A finished answer, copied out of its QNetworkReply so that it can be kept. The status stays 0
// when no HTTP answer came, as on a refused or dropped connection; error then tells what happened.
struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    QByteArray contentLength;
    // Parses with exceptions turned off: a body that is not JSON gives a discarded value instead
    // of throwing.
    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false); }
};

// Waits up to 10 seconds for the reply and copies what the tests look at. It also disposes of the
// reply, so callers must not touch the pointer afterwards.
Reply collect(QNetworkReply *reply)
{
    // A reply that is already finished does not emit the signal again, and waiting for it would
    // run into the timeout.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(10000))
            qWarning("request did not finish");
    }
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.body = reply->readAll();
    result.contentType = reply->rawHeader("Content-Type");
    result.contentLength = reply->rawHeader("Content-Length");
    // Deletion is left to the event loop, because the reply may still be in the middle of
    // delivering its signals.
    reply->deleteLater();
    return result;
}

// Writes bytes on a raw connection and returns everything the server sent until it hung up.
QByteArray rawExchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    // The spy is in place before the connection starts, so even an immediate hang-up is counted.
    QSignalSpy disconnected(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The socket is still connecting here; it buffers the bytes and sends them once the connection
    // stands.
    socket.write(request);
    // The request has to make the server hang up, through "Connection: close" or an error that
    // ends the connection. Otherwise this waits the full 5 seconds.
    if (!disconnected.wait(5000))
        qWarning("server did not close the raw connection");
    // Bytes that arrived before the hang-up can still be read after it.
    return socket.readAll();
}

// Binary data meant to trip a parser that works on lines or text: it holds CR LF pairs, zero bytes
// and a line that looks like a multipart delimiter.
QByteArray bytesWithLineBreaks()
{
    QByteArray data("\x89PNG\r\n\x1a\n", 8);
    // 7 has no common factor with 256, so i * 7 runs through all 256 byte values before repeating;
    // 2048 steps are eight full rounds.
    for (int i = 0; i < 2048; ++i)
        data.append(char(i * 7));
    data.append("\r\n--not-a-boundary\r\n");
    return data;
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. initTestCase, init and
// cleanup are called around them, and a slot ending in _data supplies the rows for the slot of the
// same name.
class TestFakeManagementServer : public QObject {
    Q_OBJECT

private:
    QNetworkAccessManager m_nam;
    // Replaced by init for each test. A test may destroy it early, since the reset in cleanup does
    // nothing on a null pointer.
    std::unique_ptr<FakeManagementServer> m_server;

    Reply get(const QString &path, const FakeHeaders &headers = {}) { return send("GET", path, {}, headers); }

    // Sends one request with an arbitrary verb and waits for its answer. The headers are set in
    // the order given, which the request log test relies on.
    Reply send(const QByteArray &verb, const QString &path, const QByteArray &body = {},
               const FakeHeaders &headers = {})
    {
        QNetworkRequest request(m_server->url(path));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // A Content-Type given by the caller wins, and a request without a body gets none from
        // here.
        if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setRawHeader("Content-Type", "application/json");
        return collect(m_nam.sendCustomRequest(request, verb, body));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Keeps a proxy configured on the machine from taking the loopback requests.
        m_nam.setProxy(QNetworkProxy::NoProxy);
    }

    void init()
    {
        m_server = std::make_unique<FakeManagementServer>();
        // No port is asked for, so tests have to build their addresses from port(), url() or
        // baseUrl().
        QVERIFY(m_server->listen());
        QVERIFY(m_server->port() != 0);
        QCOMPARE(m_server->baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
    }

    void cleanup()
    {
        m_server.reset();
        // Drops connections kept alive to the server that is now gone, so the next test's requests
        // open new ones even if the same port number comes up again.
        m_nam.clearConnectionCache();
    }

    // Takes one screen through registration, pairing, assignment and unpairing, and checks at each
    // stage what the server answers without any scripted route.
    void builtInAnswersFollowTheScreenModel()
    {
        const Reply health = get(QStringLiteral("/health"));
        QCOMPARE(health.status, 200);
        QCOMPARE(health.json().value("status", ""), "healthy");
        // A missing timestamp falls back to an empty string, which parses to an invalid date and
        // fails the check below.
        const QDateTime stamp =
            QDateTime::fromString(QString::fromStdString(health.json().value("timestamp", "")), Qt::ISODateWithMs);
        QVERIFY(stamp.isValid());
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        m_server->setRegistration(QStringLiteral("R1"), QStringLiteral("/qr/R1.png"), QStringLiteral("key-1"));
        auto registered = send("POST", QStringLiteral("/public/screen/register"), R"({"deviceCode":"d1"})").json();
        // Comparing the dumped text checks the order of the keys as well as their values, because
        // ordered_json keeps them as they were inserted.
        QCOMPARE(
            registered.dump(),
            R"({"isSuccess":true,"body":{"registryId":"R1","isLinked":false,"qrPath":"/qr/R1.png","deviceApiKey":"key-1"}})");
        // A registered screen is not yet a paired one: the registry lookup stays at 404 until
        // pairScreen has run.
        QCOMPARE(get(QStringLiteral("/public/screens/registry/R1")).status, 404);
        QCOMPARE(get(QStringLiteral("/screens/S1")).status, 404);

        nlohmann::ordered_json assignment = {{"assignmentId", "A1"},
                                             {"objectType", "media"},
                                             {"assignedObject", {{"mediaId", "M1"}, {"filePath", "/media/a.png"}}}};
        m_server->pairScreen(QStringLiteral("R1"), QStringLiteral("S1"), QStringLiteral("C1"), QStringLiteral("Lobby"));
        m_server->setAssignment(QStringLiteral("S1"), assignment);
        m_server->setScreenType(QStringLiteral("S1"), QStringLiteral("Desk"), QStringLiteral("app-key"));

        const auto info = get(QStringLiteral("/public/screens/registry/R1")).json();
        QCOMPARE(info["isSuccess"], true);
        QCOMPARE(info["body"]["screenId"], "S1");
        QCOMPARE(info["body"]["isLinked"], true);
        QCOMPARE(info["body"]["companyId"], "C1");
        QCOMPARE(info["body"]["name"], "Lobby");
        // Pairing R1 must not make another registry id known.
        QCOMPARE(get(QStringLiteral("/public/screens/registry/R2")).status, 404);
        // The same device registering again has to learn of the link made since its first call,
        // when isLinked was false.
        registered = send("POST", QStringLiteral("/public/screen/register"), R"({"deviceCode":"d1"})").json();
        QCOMPARE(registered["body"]["isLinked"], true);
        const auto type = get(QStringLiteral("/screens/S1")).json();
        QCOMPARE(type["body"]["screenType"], "Desk");
        QCOMPARE(type["body"]["appKey"], "app-key");
        // Key order of the scripted body survives the round trip.
        QCOMPARE(get(QStringLiteral("/screen-assignments/screen/S1/with-fallback")).json()["body"].dump(),
                 assignment.dump());
        // S2 has no assignment, and the one scripted for S1 must not leak into its answer.
        QCOMPARE(get(QStringLiteral("/screen-assignments/screen/S2/with-fallback")).status, 404);

        QCOMPARE(send("POST", QStringLiteral("/content-playback/sessions"), R"({"id":"s"})").status, 201);
        QCOMPARE(send("POST", QStringLiteral("/content-playback/events"), R"({"id":"e"})").status, 201);
        QCOMPARE(send("POST", QStringLiteral("/public/screens/R1/device-events"), R"({"code":"x"})").status, 200);
        QCOMPARE(send("POST", QStringLiteral("/plesko/api/FeedbackSubmissions/aggregate"), R"([{"a":1}])").status, 200);
        // The same route answered 200 to a JSON body just above, so the 400 comes from the body
        // alone.
        QCOMPARE(send("POST", QStringLiteral("/public/screens/R1/device-events"), "not json").status, 400);

        // An unknown path still answers with a JSON envelope, so a client can read isSuccess from
        // a 404.
        const Reply unknown = get(QStringLiteral("/no/such/call"));
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.json()["isSuccess"], false);

        // Unpairing takes the registry entry back to the state before pairScreen.
        m_server->unpairScreen();
        QCOMPARE(get(QStringLiteral("/public/screens/registry/R1")).status, 404);
    }

    // Checks the order of precedence: queued answers first, then a route that was set, then the
    // built-in answer. The second half checks how routes are matched against method and path.
    void scriptedAnswersGoBeforeBuiltInOnes()
    {
        // A queue answers once per request, then the route falls back to what stood before.
        m_server->enqueueResponse("GET", QStringLiteral("/health"), FakeResponse{.status = 500});
        m_server->enqueueResponse("GET", QStringLiteral("/health"), FakeResponse::failure(503));
        // Two answers were queued, so the requests see 500, 503 and then the built-in 200.
        QCOMPARE(get(QStringLiteral("/health")).status, 500);
        QCOMPARE(get(QStringLiteral("/health")).status, 503);
        QCOMPARE(get(QStringLiteral("/health")).status, 200);

        m_server->setRoute("GET", QStringLiteral("/health"), FakeResponse::json({{"status", "down"}}, 502));
        m_server->enqueueResponse("GET", QStringLiteral("/health"), FakeResponse::envelope(nullptr));
        // The queued envelope serves the first request with 200, the set route serves the two
        // after it with 502, and removing that route brings the built-in 200 back.
        QCOMPARE(get(QStringLiteral("/health")).status, 200);
        QCOMPARE(get(QStringLiteral("/health")).status, 502);
        QCOMPARE(get(QStringLiteral("/health")).status, 502);
        m_server->removeRoute("GET", QStringLiteral("/health"));
        QCOMPARE(get(QStringLiteral("/health")).status, 200);

        // Patterns: one segment per "*"; an exact route beats a pattern; methods must match.
        m_server->setRoute("POST", QStringLiteral("/public/screens/*/device-events"), FakeResponse{.status = 503});
        m_server->setRoute("POST", QStringLiteral("/public/screens/vip/device-events"), FakeResponse{.status = 202});
        // "abc" fits only the pattern and gets 503. "vip" fits both routes, and the exact one wins
        // with 202. "a/b" is two segments where the star takes one, so nothing matches. The GET
        // fails because both routes are for POST.
        QCOMPARE(send("POST", QStringLiteral("/public/screens/abc/device-events"), "{}").status, 503);
        QCOMPARE(send("POST", QStringLiteral("/public/screens/vip/device-events"), "{}").status, 202);
        QCOMPARE(send("POST", QStringLiteral("/public/screens/a/b/device-events"), "{}").status, 404);
        QCOMPARE(get(QStringLiteral("/public/screens/abc/device-events")).status, 404);

        // A route can also be a function that computes its answer from the request. The method "*"
        // accepts any verb, here DELETE.
        m_server->setRoute("*", QStringLiteral("/screens/*"), [](const FakeRequest &request) {
            return FakeResponse::envelope({{"seen", request.method.toStdString() + " " + request.path.toStdString()}});
        });
        QCOMPARE(send("DELETE", QStringLiteral("/screens/S9")).json()["body"]["seen"], "DELETE /screens/S9");

        // The client gets no HTTP answer at all, only a network error. The request after it shows
        // that the server goes on serving others.
        m_server->setRoute("GET", QStringLiteral("/gone"), FakeResponse{.dropConnection = true});
        QVERIFY(get(QStringLiteral("/gone")).error != QNetworkReply::NoError);
        QCOMPARE(get(QStringLiteral("/health")).status, 200);
    }

    // The matching rules by themselves, without a server: "*" stands for exactly one non-empty
    // segment, "**" for everything that follows.
    void pathPatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << "/health"
                               << "/health" << true;
        QTest::newRow("exact is not a prefix") << "/health"
                                               << "/health/" << false;
        QTest::newRow("star takes one segment") << "/a/*/c"
                                                << "/a/b/c" << true;
        QTest::newRow("star needs a non-empty segment") << "/a/*/c"
                                                        << "/a//c" << false;
        QTest::newRow("star takes no more than one") << "/a/*/c"
                                                     << "/a/b/x/c" << false;
        QTest::newRow("double star takes the rest") << "/media/**"
                                                    << "/media/x/y.png" << true;
        // The slash before the stars is part of the prefix, so /mediax/y.png fails although it
        // begins with /media.
        QTest::newRow("double star keeps its prefix whole") << "/media/**"
                                                            << "/mediax/y.png" << false;
    }

    void pathPatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, path);
        QFETCH(bool, matches);
        QCOMPARE(fakehttp::pathMatches(pattern, path), matches);
    }

    // A delay belongs to the one request it was scripted for and must not stop the server from
    // answering others meanwhile.
    void delayedAnswerHoldsOnlyItsOwnRequest()
    {
        m_server->setRoute("GET", QStringLiteral("/slow"), FakeResponse{.status = 200, .body = "late", .delayMs = 400});
        QSignalSpy received(m_server.get(), &FakeManagementServer::requestReceived);
        QElapsedTimer clock;
        // Started before the request is sent, so the measured time covers the whole delay.
        clock.start();
        QNetworkReply *slow = m_nam.get(QNetworkRequest(m_server->url(QStringLiteral("/slow"))));
        // The server must have the request before the next check; otherwise the reply would be
        // unfinished merely because nothing had been sent yet.
        QVERIFY(received.wait(2000));
        QVERIFY(!slow->isFinished());
        // Another connection is served while the slow answer waits.
        QCOMPARE(get(QStringLiteral("/health")).status, 200);
        QVERIFY(!slow->isFinished());
        const Reply late = collect(slow);
        QCOMPARE(late.body, QByteArray("late"));
        // An elapsed time under 400 ms would mean that the answer had not been held back for the
        // full delay.
        QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
    }

    // Sends one request with a query, three headers and a body, then reads it all back from the
    // server's log.
    void requestLogKeepsHeadersInOrderAndBody()
    {
        QSignalSpy received(m_server.get(), &FakeManagementServer::requestReceived);
        const QByteArray body = R"({"code":"clockDrift","payload":{"driftSeconds":61}})";
        send("POST", QStringLiteral("/public/screens/R1/device-events?screenId=S%201&x=1"), body,
             {{"X-Realm", "realm-a"}, {"X-Device-Key", "secret-device-key"}, {"CompanyId", "C1"}});
        // send returns only after the answer, so the signal for this request has already been
        // counted.
        QCOMPARE(received.count(), 1);

        // The log is searched with the same kind of pattern as the routes. The query is kept apart
        // from the path and does not disturb the match.
        const auto logged = m_server->requests(QStringLiteral("/public/screens/*/device-events"));
        QCOMPARE(logged.size(), 1);
        const FakeRequest &request = logged.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/public/screens/R1/device-events"));
        // The value sent as S%201 has to read back as "S 1".
        QCOMPARE(request.query.queryItemValue(QStringLiteral("screenId"), QUrl::FullyDecoded), QStringLiteral("S 1"));
        QCOMPARE(request.body, body);
        QCOMPARE(request.json()["payload"]["driftSeconds"], 61);
        // Header lookup ignores case: the name was sent as X-Device-Key.
        QCOMPARE(request.header("x-device-key"), QByteArray("secret-device-key"));
        QVERIFY(qAbs(request.receivedAt.secsTo(QDateTime::currentDateTimeUtc())) < 10);
        // The client adds headers of its own, such as Host, so the three sent here are picked out
        // before their order is compared.
        QByteArrayList names;
        for (const auto &[name, value] : request.headers) {
            if (name == "X-Realm" || name == "X-Device-Key" || name == "CompanyId")
                names << name;
        }
        QCOMPARE(names, (QByteArrayList{"X-Realm", "X-Device-Key", "CompanyId"}));

        // The description must mask the value of the device key while leaving other headers
        // readable.
        const QString described = request.describe();
        QVERIFY2(described.contains(QStringLiteral("X-Device-Key: ***")), qPrintable(described));
        QVERIFY(!described.contains(QStringLiteral("secret-device-key")));
        QVERIFY(described.contains(QStringLiteral("X-Realm: realm-a")));

        // The one request in the log is a POST, so asking for GET on the same path finds nothing.
        QCOMPARE(m_server->requests("GET", QStringLiteral("/public/screens/*/device-events")).size(), 0);
        m_server->clearLog();
        QVERIFY(m_server->requests().isEmpty());
    }

    // Uploads a file and a text field the way Qt clients do, and checks that the parts come back
    // from the log byte for byte and in order.
    void multipartUploadArrivesIntact()
    {
        const QByteArray png = bytesWithLineBreaks();
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="file"; filename="shot.png")");
        file.setHeader(QNetworkRequest::ContentTypeHeader, "image/png");
        file.setBody(png);
        QHttpPart note;
        note.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="note")");
        note.setBody("hello");
        multi->append(file);
        multi->append(note);
        QNetworkReply *reply =
            m_nam.post(QNetworkRequest(m_server->url(QStringLiteral("/screenshots/upload?screenId=S1"))), multi);
        // The multipart object has to live until the upload is done. As a child of the reply it is
        // deleted along with it, which collect arranges.
        multi->setParent(reply);
        const Reply answer = collect(reply);
        QCOMPARE(answer.status, 200);
        QVERIFY(QString::fromStdString(answer.json()["body"].value("filePath", ""))
                    .startsWith(QStringLiteral("/uploads/screenshots/S1/")));

        // The parts are split out of the logged request. It is the first upload in the log,
        // because the refused one is sent only at the end of this test.
        const auto parts = m_server->requests(QStringLiteral("/screenshots/upload")).first().multipartParts();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].name, QByteArray("file"));
        QCOMPARE(parts[0].filename, QByteArray("shot.png"));
        QCOMPARE(parts[0].contentType, QByteArray("image/png"));
        QCOMPARE(parts[0].data, png);
        QCOMPARE(parts[1].name, QByteArray("note"));
        QCOMPARE(parts[1].data, QByteArray("hello"));

        // Without the screen id, or without a file part, the built-in upload refuses.
        QCOMPARE(send("POST", QStringLiteral("/screenshots/upload"), "{}").status, 400);
        QCOMPARE(send("POST", QStringLiteral("/public/screens/R1/log"), "{}").status, 400);
    }

    // Each row gives a Content-Type, a raw body and the parts expected from them, for cases that
    // Qt's own multipart writer would not produce.
    void multipartParser_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QByteArrayList>("data");
        // The quotes keep the semicolon inside the boundary, which is therefore b;1 and not b.
        // Text before the first delimiter belongs to no part.
        QTest::newRow("quoted boundary with a ';' and a preamble")
            << QByteArray(R"(multipart/form-data; boundary="b;1")")
            << QByteArray("preamble\r\n--b;1\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nA\r\n--b;1--\r\n")
            << QByteArrayList{"a"} << QByteArrayList{"A"};
        // A delimiter counts only directly after CR LF. The first --b1 in the data stands in the
        // middle of a line and the second follows a bare LF, so both stay data.
        QTest::newRow("delimiter-like text inside the data stays data")
            << QByteArray("multipart/form-data; boundary=b1")
            << QByteArray("--b1\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx--b1y\n--b1\r\n--b1--")
            << QByteArrayList{"a"} << QByteArrayList{"x--b1y\n--b1"};
        // Part b is never closed by a delimiter, so its BB might be incomplete; only part a is
        // returned.
        QTest::newRow("a truncated last part is left out")
            << QByteArray("multipart/form-data; boundary=b1")
            << QByteArray("--b1\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nA\r\n--b1\r\n"
                          "Content-Disposition: form-data; name=\"b\"\r\n\r\nBB")
            << QByteArrayList{"a"} << QByteArrayList{"A"};
        QTest::newRow("not multipart") << QByteArray("application/json") << QByteArray("{}") << QByteArrayList{}
                                       << QByteArrayList{};
    }

    void multipartParser()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArrayList, names);
        QFETCH(QByteArrayList, data);
        QByteArrayList gotNames;
        QByteArrayList gotData;
        // Names and data are collected in the order of the parts and compared as whole lists, so a
        // missing, extra or swapped part fails too.
        for (const auto &part : fakehttp::parseMultipart(contentType, body)) {
            gotNames << part.name;
            gotData << part.data;
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotData, data);
    }

    // Plays through an outage: an open WebSocket and a waiting HTTP request are cut, new requests
    // are refused, and later the server is back under the same address.
    void closeRefusesAndListenComesBackOnSamePort()
    {
        const quint16 port = m_server->port();
        QCOMPARE(get(QStringLiteral("/health")).status, 200);

        QWebSocket client;
        client.setProxy(QNetworkProxy::NoProxy);
        QSignalSpy clientUp(&client, &QWebSocket::connected);
        QSignalSpy clientDown(&client, &QWebSocket::disconnected);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/screen/R1").arg(port)));
        QVERIFY(clientUp.wait(5000));
        // The delay is far longer than the test needs, so the request is sure to be still waiting
        // when the server closes.
        m_server->setRoute("GET", QStringLiteral("/slow"), FakeResponse{.delayMs = 5000});
        QNetworkReply *pending = m_nam.get(QNetworkRequest(m_server->url(QStringLiteral("/slow"))));
        // The request must have arrived before close; otherwise this would show a refused
        // connection and not one that was cut.
        QTRY_COMPARE(m_server->requests(QStringLiteral("/slow")).size(), 1);

        m_server->close();
        QVERIFY(!m_server->isListening());
        // The port number is still reported after close, so clients can keep their address and the
        // server can return to it.
        QCOMPARE(m_server->port(), port);
        QTRY_COMPARE(clientDown.count(), 1);
        QVERIFY(m_server->connectedSockets().isEmpty());
        QElapsedTimer clock;
        clock.start();
        const Reply cut = collect(pending);
        QVERIFY(cut.error != QNetworkReply::NoError);
        // The answer was due after 5000 ms. Ending within 3000 ms shows that close cut the request
        // and did not wait for it.
        QVERIFY(clock.elapsed() < 3000);
        // Nothing listens on the port now, so the connection attempt itself has to fail.
        QCOMPARE(get(QStringLiteral("/health")).error, QNetworkReply::ConnectionRefusedError);

        QVERIFY(m_server->listen(port));
        QCOMPARE(m_server->port(), port);
        QCOMPARE(get(QStringLiteral("/health")).status, 200);
    }

    // A SignalR hub hosted by the server answers on the server's own port, and it goes down and
    // comes back together with the server.
    void hostedHubSharesTheServerPort()
    {
        const QString hubPath = QStringLiteral("/hubs/liveview");
        FakeSignalRHub *hub = m_server->hostHub(hubPath);
        // Asking again for the same path returns the hub that is already there, so tests can fetch
        // it when they need it.
        QCOMPARE(m_server->hostHub(hubPath), hub);
        QCOMPARE(hub->hubUrl(), m_server->url(hubPath));
        // Scripts the result the hub gives when the client invokes this method; the check on
        // joined.value expects it.
        hub->setCompletion(QStringLiteral("JoinAsScreen"), true);
        const quint16 port = m_server->port();

        SignalRHubConnection connection(m_server->url(hubPath));
        QSignalSpy closed(&connection, &SignalRHubConnection::closed);
        // The second round uses the same client and hub after an outage. The hub's records outlast
        // it, so each counter is 1 in the first round and 2 in the second.
        for (int round = 0; round < 2; ++round) {
            const SignalRResult start = QCoro::waitFor(connection.start());
            QVERIFY2(start.ok, qPrintable(start.error));
            const SignalRResult joined =
                QCoro::waitFor(connection.invoke(QStringLiteral("JoinAsScreen"), {"session-1"}));
            QVERIFY2(joined.ok, qPrintable(joined.error));
            QCOMPARE(joined.value, nlohmann::ordered_json(true));
            QCOMPARE(hub->negotiateRequests().size(), round + 1);
            QCOMPARE(hub->upgradeRequests().size(), round + 1);
            QCOMPARE(hub->handshakes().size(), round + 1);
            QCOMPARE(hub->invocations(QStringLiteral("JoinAsScreen")).size(), round + 1);
            QCOMPARE(hub->invocations().last().arguments, nlohmann::ordered_json::array({"session-1"}));
            // The hub's traffic is its own; the server's routes answer beside it.
            QVERIFY(m_server->requests(QStringLiteral("/hubs/**")).isEmpty());
            QCOMPARE(get(QStringLiteral("/health")).status, 200);
            // Only the /health request counts here. Clearing the log lets the next round expect 1
            // again, while the hub's own records keep growing.
            QCOMPARE(m_server->requests().size(), 1);
            m_server->clearLog();

            // The server going away takes the hub's connection with it; back on the port, the hub is too.
            m_server->close();
            QVERIFY(!hub->isListening());
            QTRY_COMPARE(closed.count(), round + 1);
            // The client did not ask for this end, so the signal must carry an error text.
            QVERIFY(!closed.last().first().toString().isEmpty());
            // The hub has to notice the loss before the server listens again; otherwise the old
            // connection could still be listed in the next round.
            QTRY_VERIFY(hub->connectionIds().isEmpty());
            // The connection object keeps its address, so the server has to come back on the same
            // port.
            QVERIFY(m_server->listen(port));
        }
    }

    // Follows the command socket through its life: connecting, receiving frames, being dropped,
    // being refused, and ending from either side.
    void commandSocketCarriesFramesAndRecordsHandshake()
    {
        QSignalSpy serverUp(m_server.get(), &FakeManagementServer::socketConnected);
        QSignalSpy serverDown(m_server.get(), &FakeManagementServer::socketDisconnected);
        QWebSocket client;
        client.setProxy(QNetworkProxy::NoProxy);
        QSignalSpy frames(&client, &QWebSocket::textMessageReceived);
        QSignalSpy clientDown(&client, &QWebSocket::disconnected);
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/screen/R1").arg(m_server->port())));
        request.setRawHeader("X-Device-Key", "dev-key");
        request.setRawHeader("X-Realm", "realm-a");
        client.open(request);
        QVERIFY(serverUp.wait(5000));
        // The signal names the screen by the last segment of the socket path, the same id that
        // sendFrame and socketHandshake take.
        QCOMPARE(serverUp.first().first().toString(), QStringLiteral("R1"));
        QCOMPARE(m_server->connectedSockets(), QStringList{QStringLiteral("R1")});
        const auto handshake = m_server->socketHandshake(QStringLiteral("R1"));
        QVERIFY(handshake.has_value());
        QCOMPARE(handshake->header("X-Device-Key"), QByteArray("dev-key"));
        QCOMPARE(handshake->header("X-Realm"), QByteArray("realm-a"));
        // The upgrade request is logged like any other request, besides being kept as the
        // handshake.
        QCOMPARE(m_server->requests(QStringLiteral("/ws/screen/R1")).size(), 1);

        const nlohmann::ordered_json frame = {{"type", "stream_start"}, {"data", {{"sessionId", "s1"}, {"fps", 2}}}};
        QVERIFY(m_server->sendFrame(QStringLiteral("R1"), frame));
        QVERIFY(m_server->sendFrame(QStringLiteral("R1"), QStringLiteral("plain text")));
        // No socket is open for R2, so sending reports false. The count of two frames below also
        // shows that this one did not go to R1.
        QVERIFY(!m_server->sendFrame(QStringLiteral("R2"), frame));
        QTRY_COMPARE(frames.count(), 2);
        // Objects arrive as compact JSON with their keys in the order written, while a string is
        // sent as it is.
        QCOMPARE(frames.at(0).first().toString(),
                 QStringLiteral(R"({"type":"stream_start","data":{"sessionId":"s1","fps":2}})"));
        QCOMPARE(frames.at(1).first().toString(), QStringLiteral("plain text"));

        m_server->dropSockets();
        QTRY_COMPARE(clientDown.count(), 1);
        // The count is compared without waiting: by the time the client has seen the drop, the
        // server must have announced it.
        QCOMPARE(serverDown.count(), 1);
        QVERIFY(m_server->connectedSockets().isEmpty());

        // Other paths, and a scripted answer on the socket path, refuse the upgrade.
        for (const QString &path : {QStringLiteral("/ws/other/R1"), QStringLiteral("/ws/screen/R1")}) {
            // The first path is refused because it is not a socket path. The second would normally
            // be accepted, so a 403 is scripted just before it is tried.
            if (path.startsWith(QStringLiteral("/ws/screen/")))
                m_server->setRoute("GET", QStringLiteral("/ws/screen/*"), FakeResponse::failure(403));
            QWebSocket refused;
            refused.setProxy(QNetworkProxy::NoProxy);
            QSignalSpy refusedDown(&refused, &QWebSocket::disconnected);
            refused.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(m_server->port()).arg(path)));
            QVERIFY(refusedDown.wait(5000));
            // The count is still 1, from the first client: a refused upgrade must not be announced
            // as a connection.
            QCOMPARE(serverUp.count(), 1);
        }

        // The screen hanging up is noticed; a socket still open when the server goes is cut cleanly.
        m_server->removeRoute("GET", QStringLiteral("/ws/screen/*"));
        for (const QString &id : {QStringLiteral("R2"), QStringLiteral("R3")}) {
            auto again = std::make_unique<QWebSocket>();
            again->setProxy(QNetworkProxy::NoProxy);
            again->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/screen/%2").arg(m_server->port()).arg(id)));
            QVERIFY(serverUp.wait(5000));
            // The list holds the new id alone, so by the time R3 connects the closed R2 has been
            // removed.
            QCOMPARE(m_server->connectedSockets(), QStringList{id});
            if (id == QStringLiteral("R2")) {
                again->close();
                // The first disconnect was the drop further up, the second is this client hanging
                // up.
                QTRY_COMPARE(serverDown.count(), 2);
                QCOMPARE(serverDown.last().first().toString(), id);
            } else {
                // Destroying the server with a socket open has to end the client's side too. This
                // is the last pass of the loop, as m_server is null from here on.
                m_server.reset();
                QTRY_COMPARE(again->state(), QAbstractSocket::UnconnectedState);
            }
        }
    }

    // Each row is a request target and the start of the expected status line. Everything that
    // leads out of the served folder must give 403, which sets it apart from a file that is merely
    // missing.
    void staticFilesAreServedAndEscapesRefused_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::newRow("a file inside") << QByteArray("/media/img/pic.png") << QByteArray("HTTP/1.1 200 OK");
        QTest::newRow("a missing file") << QByteArray("/media/img/none.png") << QByteArray("HTTP/1.1 404");
        QTest::newRow("dot-dot") << QByteArray("/media/../secret.txt") << QByteArray("HTTP/1.1 403");
        QTest::newRow("dot-dot deeper") << QByteArray("/media/img/../../secret.txt") << QByteArray("HTTP/1.1 403");
        // %2e is an encoded dot, %2F a slash and %5c a backslash. The encoded rows check that a
        // path is judged after decoding.
        QTest::newRow("encoded dot-dot") << QByteArray("/media/%2e%2e/secret.txt") << QByteArray("HTTP/1.1 403");
        QTest::newRow("encoded dot-dot and slash")
            << QByteArray("/media/%2E%2E%2Fsecret.txt") << QByteArray("HTTP/1.1 403");
        QTest::newRow("backslashes") << QByteArray("/media/img\\..\\..\\secret.txt") << QByteArray("HTTP/1.1 403");
        QTest::newRow("encoded backslashes")
            << QByteArray("/media/img%5c..%5c..%5csecret.txt") << QByteArray("HTTP/1.1 403");
        // After the prefix /media/ the rest is /etc/passwd, which would be an absolute path if it
        // were used as it stands.
        QTest::newRow("absolute path") << QByteArray("/media//etc/passwd") << QByteArray("HTTP/1.1 403");
        QTest::newRow("encoded absolute path") << QByteArray("/media/%2Fetc%2Fpasswd") << QByteArray("HTTP/1.1 403");
        // The link "out" points to the parent of the served folder. The target contains no
        // dot-dot, so only resolving the link shows that it leads outside.
        QTest::newRow("symbolic link out of the folder")
            << QByteArray("/media/out/secret.txt") << QByteArray("HTTP/1.1 403");
    }

    // Serves the folder "static" from a temporary root, with secret.txt placed beside it. The
    // escaping targets that name secret.txt thus lead to a file that exists, and a refusal cannot
    // be confused with a missing file.
    void staticFilesAreServedAndEscapesRefused()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, statusLine);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("static/img")));
        const QByteArray picture = bytesWithLineBreaks();
        QFile file(root.filePath(QStringLiteral("static/img/pic.png")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size());
        // Closing writes out the buffered bytes, so the server reads the complete picture.
        file.close();
        QFile secret(root.filePath(QStringLiteral("secret.txt")));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("TOP SECRET") > 0);
        secret.close();
        QVERIFY(QFile::link(root.path(), root.filePath(QStringLiteral("static/out"))));
        m_server->setStaticDir(root.filePath(QStringLiteral("static")), QStringLiteral("/media/"));

        // A raw request carries the target exactly as written, where a URL class might tidy up the
        // dot segments first. "Connection: close" makes the server hang up, which rawExchange
        // waits for.
        const QByteArray answer =
            rawExchange(m_server->port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QVERIFY2(answer.startsWith(statusLine), answer.left(80).constData());
        QVERIFY(!answer.contains("TOP SECRET"));
        // Entries of /etc/passwd usually begin with the root account, so this text would give its
        // content away.
        QVERIFY(!answer.contains("root:"));
        if (statusLine.endsWith("200 OK")) {
            QVERIFY(answer.contains("\r\nContent-Type: image/png\r\n"));
            QVERIFY(answer.contains("\r\nContent-Length: " + QByteArray::number(picture.size()) + "\r\n"));
            // The blank line followed by the picture, right at the end, shows that the body is
            // complete and that nothing comes after it.
            QVERIFY(answer.endsWith("\r\n\r\n" + picture));
        }
    }

    // Each row is what goes over the wire and the status lines expected back, in order. The last
    // row is well-formed and checks two requests sent in one go.
    void malformedRequestsAreAnsweredAndServingGoesOn_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArrayList>("statusLines");
        QTest::newRow("no request line") << QByteArray("HELLO\r\n\r\n") << QByteArrayList{"HTTP/1.1 400"};
        QTest::newRow("header without a colon")
            << QByteArray("GET /health HTTP/1.1\r\nBroken\r\n\r\n") << QByteArrayList{"HTTP/1.1 400"};
        // The body is valid chunked data, so the 501 is about the transfer encoding not being
        // supported.
        QTest::newRow("chunked body") << QByteArray("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                                      << QByteArrayList{"HTTP/1.1 501"};
        // With lengths 1 and 2 it is undecided whether "b" still belongs to the body, so the
        // request is refused.
        QTest::newRow("conflicting lengths")
            << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
            << QByteArrayList{"HTTP/1.1 400"};
        // A header value of 66000 bytes takes the head past what the server accepts.
        QTest::newRow("oversized head") << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(66000, 'a') + "\r\n\r\n")
                                        << QByteArrayList{"HTTP/1.1 431"};
        // Only the second request asks to close, so the connection has to stay open after the
        // first answer.
        QTest::newRow("two requests in one write are answered in order")
            << QByteArray("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"
                          "POST /public/screens/R1/device-events HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
                          "Connection: close\r\n\r\n{}")
            << QByteArrayList{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"};
    }

    void malformedRequestsAreAnsweredAndServingGoesOn()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArrayList, statusLines);
        const QByteArray answer = rawExchange(m_server->port(), request);
        qsizetype at = 0;
        for (const QByteArray &line : statusLines) {
            // Each search starts one past the last hit, so two equal status lines have to be found
            // as two separate answers.
            at = answer.indexOf(line, at);
            QVERIFY2(at >= 0, answer.left(200).constData());
            ++at;
        }
        // Searching alone would not notice a surplus answer; the count does.
        QCOMPARE(answer.count("HTTP/1.1 "), statusLines.size());
        // A new request must still be served after the malformed one.
        QCOMPARE(get(QStringLiteral("/health")).status, 200);
    }
};

// The guiless main runs the tests on a QCoreApplication, so they need no display. The moc include
// after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestFakeManagementServer)
#include "tst_fakemanagementserver.moc"
