/*
 * Runs HttpClient against servers on the loopback interface and checks both the HttpResponse it
 * returns and what arrived at the other end. FakeServer parses each request and appends it to
 * seen, while RawPeer keeps the raw text and controls the timing of its answers. Servers and
 * client share one thread, so a server can accept and answer only while the test turns the event
 * loop, usually inside QCoro::waitFor. Timing cases give the connect and receive limits clearly
 * different values, so the error text and elapsed time show which limit ended the call. Data slots
 * supply rows to the test of the same name, and servers and clients are locals, so request counts
 * start from zero in each row.
 */
#include <QtTest>

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/jsontext.h"
#include "fakes/testsupport.h"
#include "net/httpclient.h"
#include "net/serverheaders.h"

using nlohmann::ordered_json;

namespace {

// A plain TCP peer for what QHttpServer cannot do: stay silent, stall after the headers, drip
// a body slowly, and show the request exactly as it arrived on the wire.
class RawPeer : public QObject {
public:
    enum class Mode { Silent, HeadersThenStall, Answer, Drip, Trickle, Sized, Unsized };

    // Sized and Unsized answer bodySize bytes at once, with and without a Content-Length.
    explicit RawPeer(Mode mode, qint64 bodySize = 0) : m_mode(mode), m_bodySize(bodySize)
    {
        // Port 0 lets the system pick a free port, so several peers can run side by side; url()
        // reads the chosen one back.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, hence the loop until
            // nextPendingConnection() returns null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                // The socket is a child of m_server until here. Owned by the peer instead, and not
                // deleted earlier, it keeps the raw pointers used as keys in m_buffers and
                // m_answered valid for as long as requests can arrive.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
            }
        });
    }

    // The scheme changes only the text of the address; the listener speaks plain TCP whatever it
    // says. That lets "https" produce a handshake nobody answers and "ftp" an address the client
    // has to refuse.
    QUrl url(const QString &scheme = QStringLiteral("http")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/path").arg(scheme).arg(m_server.serverPort()));
    }

    // Counts accepted TCP connections, with or without a request on them, so 0 shows that the
    // client did not even connect.
    int connections = 0;
    QList<QByteArray> requests; // request line and headers of each request

private:
    // Collects bytes until the blank line that ends the headers, then answers once according to
    // m_mode. readyRead may deliver a request in pieces, so an incomplete one just waits in its
    // buffer for the next call.
    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0 || m_answered.contains(socket))
            return;
        // Marked before writing so that a request body arriving in a later packet, such as the
        // "{}" of callerGivenMethods, cannot trigger a second answer. It also means that a second
        // request on the same socket gets none.
        m_answered.insert(socket);
        // The cut falls before "\r\n\r\n", so the last header has no line end here. A check for
        // "Name: value\r\n" therefore matches only while another header follows that one.
        requests << buffer.left(end);
        switch (m_mode) {
        case Mode::Silent:
            break;
        case Mode::HeadersThenStall:
            // Three bytes of a promised 100: the client has a status and some body, yet cannot
            // take the answer as complete.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
            break;
        case Mode::Answer:
            // "Connection: close" keeps the client from reusing a socket on which this peer would
            // not answer again.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            break;
        case Mode::Drip: {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\n");
            // As a child of the socket the timer goes away with it, so no tick can write to a
            // deleted socket.
            auto *timer = new QTimer(socket);
            // The default coarse timer may be off by some five per cent; the tests compare these
            // gaps with limits of a few hundred milliseconds.
            timer->setTimerType(Qt::PreciseTimer);
            connect(timer, &QTimer::timeout, socket, [socket, timer, sent = 0]() mutable {
                // sent runs from 0 to 5, one letter per tick. The first byte leaves after 100 ms
                // and the last after about 600 ms, when sent becomes 6 and the timer stops.
                socket->write(QByteArray(1, "abcdef"[sent]));
                if (++sent == 6)
                    timer->stop();
            });
            timer->start(100);
            break;
        }
        case Mode::Trickle: {
            // Never quiet for long, never done soon: one byte every 200 ms of a 20-byte body.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n");
            auto *timer = new QTimer(socket);
            timer->setTimerType(Qt::PreciseTimer);
            connect(timer, &QTimer::timeout, socket, [socket, timer, sent = 0]() mutable {
                socket->write("x");
                if (++sent == 20)
                    timer->stop();
            });
            timer->start(200);
            break;
        }
        case Mode::Sized:
            // The declared length ends the body, so the peer does not have to close the socket
            // itself.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_bodySize) +
                          "\r\nConnection: close\r\n\r\n" + QByteArray(m_bodySize, 'j'));
            break;
        case Mode::Unsized:
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(m_bodySize, 'j'));
            // Without a Content-Length the end of the connection is the end of the body.
            // disconnectFromHost() still sends what is queued before it closes, so the whole body
            // goes out.
            socket->disconnectFromHost();
            break;
        }
    }

    Mode m_mode;
    qint64 m_bodySize = 0;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_answered;
};

// A copy of the parts of a request that tests check after the route handler has returned.
struct Seen {
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Finds the first header of that name in any letter case. A missing header and one with an
    // empty value both give an empty result.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// A small management-server double on QHttpServer.
class FakeServer {
public:
    FakeServer()
    {
        // listen() returns the chosen port, or 0 when it fails, which is what the next check
        // relies on.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
        m_server.route("/ok", [this](const QHttpServerRequest &request) {
            record(request);
            return QHttpServerResponse("application/json", R"({"isSuccess":true,"body":{"x":1}})");
        });
        // The path argument becomes the int parameter and serves as both status and text:
        // /status/404 answers 404 with "body of 404".
        m_server.route("/status/<arg>", [this](int code, const QHttpServerRequest &request) {
            record(request);
            return QHttpServerResponse("text/plain", "body of " + QByteArray::number(code),
                                       static_cast<QHttpServerResponder::StatusCode>(code));
        });
        // Returns a fixed answer rather than the request; tests read what was sent from seen. The
        // route names no method, so POST, PUT and DELETE all reach it. The appKey value is there
        // for the logging test to look for in the answer's log line.
        m_server.route("/echo", [this](const QHttpServerRequest &request) {
            record(request);
            return QHttpServerResponse("application/json",
                                       R"({"isSuccess":true,"body":{"appKey":"APP-SECRET-5","name":"screen"}})");
        });
        m_server.route("/redirect/same", [this](const QHttpServerRequest &request) {
            record(request);
            QHttpServerResponse response(QHttpServerResponder::StatusCode::Found);
            // A relative target resolves against the current address, so host and port stay the
            // same.
            response.setHeader("Location", "/ok");
            return response;
        });
        // The port of the second server travels in the path. Another port on the same host already
        // counts as another origin.
        m_server.route("/redirect/to/<arg>", [this](int port, const QHttpServerRequest &request) {
            record(request);
            QHttpServerResponse response(QHttpServerResponder::StatusCode::Found);
            response.setHeader("Location", QStringLiteral("http://127.0.0.1:%1/ok").arg(port).toLatin1());
            return response;
        });
    }

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    quint16 port() const { return m_port; }

    // Requests in order of arrival. A followed redirect within one server leaves two entries, the
    // redirect route and then its target.
    QList<Seen> seen;

private:
    void record(const QHttpServerRequest &request)
    {
        Seen s;
        // Gives the enumerator's own spelling, so tests compare with "Post" or "Delete" and not
        // with the upper-case word on the wire.
        s.method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()));
        // path() leaves out the query, so a test cannot check query parameters through Seen.
        s.path = request.url().path();
        s.headers = request.headers();
        s.body = request.body();
        seen << s;
    }

    QHttpServer m_server;
    quint16 m_port = 0;
};

// Lists the wanted headers in wire order and wire spelling, repeating a name that was sent twice.
// Matching ignores case, but the caller's comparison with the expected list does not, so a change
// of spelling shows up there.
QStringList headerNames(const QByteArray &rawRequest, const QStringList &wanted)
{
    QStringList out;
    const QList<QByteArray> lines = rawRequest.split('\n');
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QString name = QString::fromLatin1(line.left(colon)).trimmed();
        if (wanted.contains(name, Qt::CaseInsensitive))
            out << name;
    }
    return out;
}

// Limits short enough that a call which hangs ends the test in seconds. Timing tests pass their
// own values.
HttpOptions quick(int connectMs = 3000, int receiveMs = 3000)
{
    HttpOptions options;
    options.connectTimeoutMs = connectMs;
    options.receiveTimeoutMs = receiveMs;
    return options;
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the other tests and points QStandardPaths at test locations, away from the
    // user's real files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void statusDecidesSuccess_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("ok");
        QTest::newRow("200 ok") << 200 << true;
        QTest::newRow("201 ok") << 201 << true;
        QTest::newRow("204 ok without body") << 204 << true;
        QTest::newRow("404 is a failure with the status") << 404 << false;
        QTest::newRow("401 is a failure, not an auth prompt") << 401 << false;
        QTest::newRow("500 is a failure with the status") << 500 << false;
        QTest::newRow("503 is a failure with the status") << 503 << false;
    }
    void statusDecidesSuccess()
    {
        QFETCH(int, code);
        QFETCH(bool, ok);
        FakeServer server;
        HttpClient client;
        // waitFor turns the event loop until the task is done. FakeServer handles the request
        // inside this same call, so a blocking wait in its place would stop the server too.
        const HttpResponse response =
            QCoro::waitFor(client.get(server.url(QStringLiteral("/status/%1").arg(code)), quick()));
        QCOMPARE(response.status, code);
        QCOMPARE(response.ok, ok);
        QCOMPARE(response.error, ok ? HttpErrorKind::None : HttpErrorKind::HttpStatus);
        // HTTP allows no body with a 204, so the text the route supplies cannot be expected there.
        if (code != 204)
            QCOMPARE(response.body, "body of " + QByteArray::number(code)); // failures keep the server's text
        if (!ok)
            QVERIFY2(response.errorMessage.startsWith(QStringLiteral("HTTP %1").arg(code)),
                     qPrintable(response.errorMessage));
    }

    void okAnswerCarriesBodyHeadersAndJson()
    {
        FakeServer server;
        HttpClient client;
        const HttpResponse response = QCoro::waitFor(client.get(server.url("/ok"), quick()));
        QVERIFY(response.ok);
        QCOMPARE(response.status, 200);
        QCOMPARE(response.header("content-type"), QByteArray("application/json"));
        const auto json = response.json();
        QVERIFY(json.has_value());
        QCOMPARE((*json)["body"]["x"].get<int>(), 1);
        QVERIFY(response.elapsedMs >= 0);
    }

    void answerTooDeepToReadIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("json");
        QTest::newRow("50 000 maps under a reply") << nestedJson(50000, true) << false;
        // 100 000 bytes of well-formed JSON: only its depth can be the reason to reject it.
        QTest::newRow("50 000 lists") << QByteArray(50000, '[') + QByteArray(50000, ']') << false;
        // The accepting side of the limit, taken from the constant so that the row moves along
        // when the limit changes.
        QTest::newRow("as deep as a reader may go") << nestedJson(kMaxJsonNesting - 1) << true;
    }
    void answerTooDeepToReadIsNotJson()
    {
        // Whatever reads the answer copies, logs or compares it, each recursing once per level.
        QFETCH(QByteArray, body);
        QFETCH(bool, json);
        // Filled by hand, because json() can be tested on a body without any network call.
        HttpResponse response;
        response.ok = true;
        response.status = 200;
        response.body = body;
        const auto parsed = response.json();
        QCOMPARE(parsed.has_value(), json);
        if (parsed)
            QVERIFY(!textForm(*parsed).isEmpty());
    }

    void noAnswerIsANetworkFailureWithStatusZero()
    {
        quint16 closedPort = 0;
        {
            // The probe obtains a free port and closes it at the end of the block, so the client
            // then calls a port where this test no longer listens.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        HttpClient client;
        const HttpResponse response =
            QCoro::waitFor(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)), quick()));
        QVERIFY(!response.ok);
        // Status 0 means that no HTTP status was received, which tells this case from a server's
        // own error answer.
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, HttpErrorKind::Network);
        QVERIFY(!response.errorMessage.isEmpty());
    }

    void postJsonKeepsKeyOrderAndTheCallersContentType()
    {
        FakeServer server;
        HttpClient client;
        // "b" stands before "a" on purpose, since a key-sorting JSON type would swap them. 4.0 has
        // to arrive as "4.0" and not as "4".
        ordered_json body = {
            {"code", "appRestarted"}, {"occurredAt", "2026-01-15T10:00:00.000Z"}, {"payload", {{"b", 1}, {"a", 4.0}}}};
        HttpOptions options = quick();
        options.headers = {{"accept", "*/*"}, {"Content-Type", "application/json; ver=1"}};
        const HttpResponse response = QCoro::waitFor(client.postJson(server.url("/echo"), body, options));
        QVERIFY(response.ok);
        QCOMPARE(server.seen.size(), 1);
        QCOMPARE(server.seen[0].method, QByteArray("Post"));
        QCOMPARE(
            server.seen[0].body,
            QByteArray(R"({"code":"appRestarted","occurredAt":"2026-01-15T10:00:00.000Z","payload":{"b":1,"a":4.0}})"));
        // The caller's value replaces the default application/json, including its extra parameter.
        QCOMPARE(server.seen[0].header("Content-Type"), QByteArray("application/json; ver=1"));

        // Without one of the caller's, JSON is declared as such.
        QVERIFY(QCoro::waitFor(client.postJson(server.url("/echo"), ordered_json::object(), quick())).ok);
        QCOMPARE(server.seen[1].header("Content-Type"), QByteArray("application/json"));
    }

    void putAndDeleteUseTheirMethods()
    {
        FakeServer server;
        HttpClient client;
        QVERIFY(QCoro::waitFor(client.put(server.url("/echo"), "x", quick())).ok);
        QVERIFY(QCoro::waitFor(client.del(server.url("/echo"), quick())).ok);
        QCOMPARE(server.seen.size(), 2);
        QCOMPARE(server.seen[0].method, QByteArray("Put"));
        QCOMPARE(server.seen[1].method, QByteArray("Delete"));
    }

    void serverHeadersGoOutInOrder_data()
    {
        QTest::addColumn<QString>("deviceKey");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("with device key") << "dk-7"
                                         << QStringList{"Content-Type", "X-Api-Version", "X-Realm", "X-Device-Key",
                                                        "CompanyId"};
        QTest::newRow("empty device key is not sent")
            << "" << QStringList{"Content-Type", "X-Api-Version", "X-Realm", "CompanyId"};
    }
    void serverHeadersGoOutInOrder()
    {
        QFETCH(QString, deviceKey);
        QFETCH(QStringList, expected);
        // A raw peer is needed because order and exact spelling are compared as sent.
        RawPeer peer(RawPeer::Mode::Answer);
        HttpClient client;
        HttpOptions options = quick();
        options.headers = serverHeaders({QStringLiteral("realm-a"), deviceKey, QStringLiteral("c-1")});
        const HttpResponse response = QCoro::waitFor(client.get(peer.url(), options));
        QVERIFY2(response.ok, qPrintable(response.errorMessage));
        QCOMPARE(peer.requests.size(), 1);
        // Names to pick out of the request, so that headers added by the network library, such as
        // Host, do not disturb the comparison.
        const QStringList all{"Content-Type", "X-Api-Version", "X-Realm", "X-Device-Key", "CompanyId"};
        QCOMPARE(headerNames(peer.requests[0], all), expected);
        QVERIFY(peer.requests[0].contains("X-Realm: realm-a\r\n"));
        QVERIFY(peer.requests[0].contains("CompanyId: c-1\r\n"));
    }

    void idSegmentReachesTheWireEncoded()
    {
        RawPeer peer(RawPeer::Mode::Answer);
        HttpClient client;
        const QUrl base = serverBaseUrl("http", "127.0.0.1", QString::number(peer.url().port()), true);
        // The id has to stay one path segment. Left as they are, its "/" would start another
        // segment, its "?" the query and its "#" a fragment, which is not sent at all. The "&" in
        // the value would likewise begin a second parameter.
        const QUrl url = serverUrl(appendPathSegment(serverUrl(base, "/public/screens"), "a/b?c#d"), "/log",
                                   {{"screenId", "7&x=1"}});
        QVERIFY(QCoro::waitFor(client.get(url, quick())).ok);
        QVERIFY2(peer.requests[0].startsWith("GET /public/screens/a%2Fb%3Fc%23d/log?screenId=7%26x%3D1 HTTP/1.1\r\n"),
                 peer.requests[0]);
    }

    void headerWithLineBreakIsDropped()
    {
        RawPeer peer(RawPeer::Mode::Answer);
        HttpClient client;
        QStringList lines;
        client.setRequestLogger(RequestLogger([&](const QString &line, int) { lines << line; }));
        HttpOptions options = quick();
        // Written out unchanged, this value would end its line and add "X-Evil: 1" as a header of
        // its own. The whole header is left out and the call still succeeds.
        options.headers = serverHeaders({QStringLiteral("r"), QStringLiteral("key\r\nX-Evil: 1"), QString()});
        const HttpResponse response = QCoro::waitFor(client.get(peer.url(), options));
        QVERIFY(response.ok);
        QVERIFY(!peer.requests[0].contains("X-Evil"));
        QVERIFY(!peer.requests[0].contains("X-Device-Key"));
        QVERIFY(lines.join('\n').contains("\"X-Device-Key\" dropped"));
        // The search is case-sensitive: it catches the start of the dropped value, "key", but not
        // the header name "X-Device-Key", which the log is expected to contain.
        QVERIFY(!lines.join('\n').contains("key"));
    }

    // A caller-given method goes out as the request line's token; anything else would rewrite that
    // line, so it is refused before a connection is made.
    void callerGivenMethods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("sent");
        QTest::newRow("PATCH") << QByteArray("PATCH") << true;
        QTest::newRow("an unregistered token") << QByteArray("REPORT") << true;
        // Holds a complete request of its own, so sending it unchecked would put two requests on
        // the connection.
        QTest::newRow("a space") << QByteArray("GET /x HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void callerGivenMethods()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, sent);
        RawPeer peer(RawPeer::Mode::Answer);
        HttpClient client;
        const HttpResponse response = QCoro::waitFor(client.request(method, peer.url(), "{}", quick()));
        QCOMPARE(response.ok, sent);
        // A refused method must leave the count at 0: the check comes before connecting, not
        // after.
        QCOMPARE(peer.connections, sent ? 1 : 0);
        if (sent)
            QVERIFY(peer.requests[0].startsWith(method + " /path HTTP/1.1\r\n"));
        else
            QCOMPARE(response.error, HttpErrorKind::InvalidMethod);
    }

    void nonHttpSchemesAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("ftp") << "ftp";
        QTest::newRow("file") << "file";
        QTest::newRow("ws") << "ws";
        QTest::newRow("data") << "data";
        QTest::newRow("no scheme") << "";
    }
    void nonHttpSchemesAreRefusedAtOnce()
    {
        QFETCH(QString, scheme);
        RawPeer peer(RawPeer::Mode::Answer);
        HttpClient client;
        // The last row needs an address with a host but no scheme, which peer.url() cannot build.
        const QUrl url = scheme.isEmpty() ? QUrl(QStringLiteral("//127.0.0.1/x")) : peer.url(scheme);
        auto task = client.get(url, quick());
        // A QCoro task starts running when it is called and stops at its first real wait. Being
        // ready here means that it finished without one.
        QVERIFY(task.isReady()); // no event loop turn: nothing was sent
        const HttpResponse response = QCoro::waitFor(task);
        QCOMPARE(response.error, HttpErrorKind::InvalidUrl);
        QCOMPARE(response.status, 0);
        QVERIFY(!response.ok);
        QCOMPARE(peer.connections, 0);
    }

    void silentServerHitsTheReceiveTimeout()
    {
        RawPeer peer(RawPeer::Mode::Silent);
        HttpClient client;
        const HttpResponse response = QCoro::waitFor(client.get(peer.url(), quick(5000, 300)));
        QCOMPARE(response.error, HttpErrorKind::Timeout);
        QVERIFY2(response.errorMessage.contains("receive"), qPrintable(response.errorMessage));
        QCOMPARE(response.status, 0);
        // The lower bound leaves 10 ms for timer tolerance. The upper bound stays below the 5000
        // ms connect limit, so that limit cannot have ended the call.
        QVERIFY(response.elapsedMs >= 290);
        QVERIFY2(response.elapsedMs < 3000, qPrintable(QString::number(response.elapsedMs)));
        // One connection also shows that the timed-out call was not tried again.
        QCOMPARE(peer.connections, 1);
    }

    void stallAfterHeadersHitsTheReceiveTimeout()
    {
        RawPeer peer(RawPeer::Mode::HeadersThenStall);
        HttpClient client;
        const HttpResponse response = QCoro::waitFor(client.get(peer.url(), quick(5000, 300)));
        QCOMPARE(response.error, HttpErrorKind::Timeout);
        QVERIFY(!response.ok); // the 200 in the headers is not a success while the body never came
        QVERIFY2(response.errorMessage.contains("receive"), qPrintable(response.errorMessage));
        QVERIFY(response.elapsedMs < 3000);
    }

    void slowButSteadyAnswerIsNotCutOff()
    {
        // Six bytes 100 ms apart take longer than the receive limit in total, but never go
        // quiet for that long: the limit is on inactivity, not on the whole transfer.
        RawPeer peer(RawPeer::Mode::Drip);
        HttpClient client;
        const HttpResponse response = QCoro::waitFor(client.get(peer.url(), quick(5000, 400)));
        QVERIFY2(response.ok, qPrintable(response.errorMessage));
        QCOMPARE(response.body, QByteArray("abcdef"));
        // The last byte is due at about 600 ms. Anything from 450 ms up is already past the 400 ms
        // receive limit, so the call demonstrably outlived it.
        QVERIFY(response.elapsedMs >= 450);
    }

    void tricklingAnswerHitsTheOverallDeadline()
    {
        // Every byte restarts the receive limit; only the deadline (4 x 300 ms here) ends the call
        // long before the 4 s the body would take.
        RawPeer peer(RawPeer::Mode::Trickle);
        HttpClient client;
        // Bytes come every 200 ms, inside the 300 ms receive limit, so that limit keeps being
        // restarted and the message has to name the deadline instead.
        const HttpResponse response = QCoro::waitFor(client.get(peer.url(), quick(500, 300)));
        QCOMPARE(response.error, HttpErrorKind::Timeout);
        QVERIFY(!response.ok);
        QVERIFY2(response.errorMessage.contains("deadline"), qPrintable(response.errorMessage));
        // The deadline falls at 1200 ms; 50 ms are allowed for timer tolerance.
        QVERIFY2(response.elapsedMs >= 1150, qPrintable(QString::number(response.elapsedMs)));
        QVERIFY2(response.elapsedMs < 2500, qPrintable(QString::number(response.elapsedMs)));
    }

    void answerBodyIsCapped_data()
    {
        // The mode travels as an int, which needs no metatype registration, and is cast back in
        // the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("ok");
        const qint64 cap = 64 * 1024;
        // 4 MiB against a cap of 65 536 bytes. The LL suffix makes the product a 64-bit value, as
        // a qint64 column requires; a plain int would not match the column's type.
        QTest::newRow("declared length over the cap") << int(RawPeer::Mode::Sized) << 4 * 1024 * 1024LL << cap << false;
        // With no declared length the excess shows only as the bytes arrive, so this row depends
        // on counting them.
        QTest::newRow("undeclared length over the cap")
            << int(RawPeer::Mode::Unsized) << 4 * 1024 * 1024LL << cap << false;
        // The cap is inclusive: 65 536 bytes pass under a cap of 65 536.
        QTest::newRow("exactly the cap passes") << int(RawPeer::Mode::Sized) << cap << cap << true;
        // Together with the next row this brackets the default: 2 MiB must fit and 12 MiB must
        // not.
        QTest::newRow("the default cap holds a large JSON answer")
            << int(RawPeer::Mode::Sized) << 2 * 1024 * 1024LL << HttpOptions::kDefaultMaxBodyBytes << true;
        QTest::newRow("the default cap stops a runaway answer")
            << int(RawPeer::Mode::Unsized) << 12 * 1024 * 1024LL << HttpOptions::kDefaultMaxBodyBytes << false;
    }
    void answerBodyIsCapped()
    {
        QFETCH(int, mode);
        QFETCH(qint64, size);
        QFETCH(qint64, cap);
        QFETCH(bool, ok);
        RawPeer peer(RawPeer::Mode(mode), size);
        HttpClient client;
        HttpOptions options = quick();
        options.maxBodyBytes = cap;
        const HttpResponse response = QCoro::waitFor(client.get(peer.url(), options));
        QCOMPARE(response.ok, ok);
        if (ok) {
            QCOMPARE(response.body.size(), size);
            return;
        }
        QCOMPARE(response.error, HttpErrorKind::TooLarge);
        QCOMPARE(httpErrorKindName(response.error), QStringLiteral("too-large"));
        // An answer over the cap yields no partial body that a caller could mistake for the whole
        // one.
        QVERIFY(response.body.isEmpty());
        QVERIFY2(response.errorMessage.contains(QString::number(cap)), qPrintable(response.errorMessage));
    }

    void unfinishedHandshakeHitsTheConnectTimeout()
    {
        // The TCP connection is accepted but TLS never completes: not connected yet.
        RawPeer peer(RawPeer::Mode::Silent);
        HttpClient client;
        // The https address makes the client begin a TLS handshake that the silent peer ignores.
        // Only the 300 ms connect limit is near, so the message has to name "connect".
        const HttpResponse response = QCoro::waitFor(client.get(peer.url("https"), quick(300, 5000)));
        QCOMPARE(response.error, HttpErrorKind::Timeout);
        QVERIFY2(response.errorMessage.contains("connect"), qPrintable(response.errorMessage));
        QVERIFY(response.elapsedMs >= 290);
        QVERIFY(response.elapsedMs < 3000);
    }

    void droppingTheClientEndsRunningCalls()
    {
        RawPeer peer(RawPeer::Mode::Silent);
        auto client = std::make_unique<HttpClient>();
        auto task = client->get(peer.url(), quick(5000, 5000));
        // Waits until the request has reached the peer, so the client is destroyed in the middle
        // of a call and not before it was sent.
        QTRY_COMPARE(peer.requests.size(), 1);
        client.reset();
        // The task outlives its client and still has to deliver a result; a call that was simply
        // abandoned would keep this wait from ending.
        const HttpResponse response = QCoro::waitFor(task);
        QCOMPARE(response.error, HttpErrorKind::Network);
        // Less than both limits, so the drop ended the call and not a timeout.
        QVERIFY(response.elapsedMs < 5000);
    }

    void multipartUploadArrivesWhole()
    {
        FakeServer server;
        HttpClient client;
        // The explicit length takes all 8 bytes of the literal. The zero byte and the two bytes
        // that are not valid UTF-8, added next, would be cut or altered if the upload were treated
        // as text.
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        bytes += QByteArray(1, '\0') + QByteArray(70000, 'x') + QByteArray("\xff\xfe");
        HttpOptions options = quick(3000, 60000);
        options.headers = serverHeaders({QStringLiteral("realm-a"), QStringLiteral("dk-up"), QStringLiteral("c-1")});
        const HttpResponse response = QCoro::waitFor(
            client.postMultipart(server.url("/echo"), "file", "../screen shot/1.png", "image/png", bytes, options));
        QVERIFY2(response.ok, qPrintable(response.errorMessage));
        QCOMPARE(server.seen.size(), 1);
        const Seen &seen = server.seen[0];
        // serverHeaders() supplies a Content-Type too. The multipart one has to win, because
        // without its boundary the server could not split the body.
        QVERIFY2(seen.header("Content-Type").startsWith("multipart/form-data; boundary="), seen.header("Content-Type"));
        QCOMPARE(seen.header("X-Device-Key"), QByteArray("dk-up"));
        QCOMPARE(seen.header("X-Realm"), QByteArray("realm-a"));
        // Both slashes and the space become underscores, while the leading dots stay as part of a
        // longer name.
        QVERIFY(seen.body.contains("Content-Disposition: form-data; name=\"file\"; filename=\".._screen_shot_1.png\""));
        QVERIFY(seen.body.contains("Content-Type: image/png"));
        QVERIFY(seen.body.contains(bytes));
    }

    void uploadFileNames_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary name unchanged") << "screenshot_1700000000000.png"
                                                 << "screenshot_1700000000000.png";
        QTest::newRow("log archive unchanged") << "vitrana_logs_unknown_17.zip"
                                               << "vitrana_logs_unknown_17.zip";
        // Space, slash, backslash, quote and semicolon are each replaced by one underscore.
        QTest::newRow("separators and quotes") << "a b/c\\d\"e;f.zip"
                                               << "a_b_c_d_e_f.zip";
        // CR, LF, colon and space turn into four underscores, two on each side of "Content-Type";
        // the hyphen is kept.
        QTest::newRow("line breaks cannot add part headers") << "x\r\nContent-Type: evil"
                                                             << "x__Content-Type__evil";
        // One underscore for one character, although "é" takes two bytes in UTF-8.
        QTest::newRow("non-ASCII") << "é.png"
                                   << "_.png";
        // A name of dots alone would mean a directory, so the fallback name is used, as it is for
        // an empty one.
        QTest::newRow("dot-dot") << ".."
                                 << "file";
        QTest::newRow("empty") << ""
                               << "file";
    }
    void uploadFileNames()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(HttpClient::safeUploadFileName(input), expected);
    }

    void redirects_data()
    {
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<bool>("withDeviceKey");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("otherHits");
        QTest::newRow("same origin, with key: followed") << true << true << true << 0;
        QTest::newRow("other origin, no credentials: followed") << false << false << true << 1;
        // Zero hits on the other server matter as much as the failure: the key must not reach it
        // even in a request whose answer is thrown away.
        QTest::newRow("other origin, with key: refused, key not forwarded") << false << true << false << 0;
    }
    void redirects()
    {
        QFETCH(bool, sameOrigin);
        QFETCH(bool, withDeviceKey);
        QFETCH(bool, ok);
        QFETCH(int, otherHits);
        FakeServer server;
        FakeServer other;
        HttpClient client;
        HttpOptions options = quick();
        if (withDeviceKey)
            options.headers = {{"X-Device-Key", "dk-redirect"}};
        const QUrl url =
            sameOrigin ? server.url("/redirect/same") : server.url(QStringLiteral("/redirect/to/%1").arg(other.port()));
        const HttpResponse response = QCoro::waitFor(client.get(url, options));
        QCOMPARE(response.ok, ok);
        QCOMPARE(other.seen.size(), otherHits);
        if (ok) {
            // response.url holds the address after the redirect, not the one that was requested.
            QCOMPARE(response.url.path(), QStringLiteral("/ok"));
            QCOMPARE(response.json().value()["body"]["x"].get<int>(), 1);
        } else {
            QCOMPARE(response.error, HttpErrorKind::Network);
            QVERIFY2(response.errorMessage.contains("refused"), qPrintable(response.errorMessage));
        }
        // last() is the request to /ok that followed the redirect, so this shows that the key is
        // sent again within the same origin.
        if (sameOrigin)
            QCOMPARE(server.seen.last().header("X-Device-Key"), QByteArray("dk-redirect"));
    }

    void loggerNeverShowsSecrets()
    {
        FakeServer server;
        HttpClient client;
        QStringList lines;
        QList<int> levels;
        client.setRequestLogger(RequestLogger([&](const QString &line, int level) {
            lines << line;
            levels << level;
        }));
        HttpOptions options = quick();
        options.headers =
            serverHeaders({QStringLiteral("realm-a"), QStringLiteral("DK-SECRET-1"), QStringLiteral("c-1")});
        options.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer AUTH-SECRET-2")));
        options.logBody = true;
        options.logTag = QStringLiteral("device-events");
        options.logLevel = 2;
        // Covers a key at the top level, one in a nested object with a capital letter, and one in
        // an object inside a list. screenName is the control that has to stay readable.
        const ordered_json body = {{"deviceApiKey", "BODY-SECRET-3"},
                                   {"nested", {{"Password", "BODY-SECRET-4"}}},
                                   {"list", {{{"token", "BODY-SECRET-6"}}}},
                                   {"screenName", "lobby"}};
        QUrl url = server.url("/echo");
        // One harmless and one secret parameter, so the log must mask a single value and not drop
        // the whole query.
        url.setQuery(QStringLiteral("screenId=7&apiKey=QUERY-SECRET-7"));
        const HttpResponse response = QCoro::waitFor(client.postJson(url, body, options));
        QVERIFY(response.ok);
        // The server got the real values; only the log is masked.
        QCOMPARE(server.seen[0].header("X-Device-Key"), QByteArray("DK-SECRET-1"));
        QVERIFY(response.body.contains("APP-SECRET-5"));

        // A failing call is logged through the same path.
        QUrl failing = server.url("/status/500");
        failing.setQuery(QStringLiteral("token=QUERY-SECRET-8"));
        QVERIFY(!QCoro::waitFor(client.get(failing, options)).ok);

        const QString all = lines.join(u'\n');
        // The numbers differ by source, and QVERIFY2 prints the one found, so a failure tells
        // which path leaked.
        for (const char *secret : {"DK-SECRET-1", "AUTH-SECRET-2", "BODY-SECRET-3", "BODY-SECRET-4", "APP-SECRET-5",
                                   "BODY-SECRET-6", "QUERY-SECRET-7", "QUERY-SECRET-8"})
            QVERIFY2(!all.contains(QLatin1String(secret)), secret);
        QVERIFY(all.contains("POST " + server.url("/echo").toString() + "?screenId=7&apiKey=***"));
        QVERIFY(all.contains("X-Device-Key: ***"));
        QVERIFY(all.contains("Authorization: ***"));
        QVERIFY(all.contains("\"screenName\":\"lobby\""));
        // The arrow marks the answer's line, which carries the status along with the method.
        QVERIFY(all.contains("← 200 POST"));
        QVERIFY(all.contains("[device-events]"));
        QVERIFY(all.contains("http-status: HTTP 500"));
        // Both calls used the same options, so each logged line, for requests and answers alike,
        // must carry logLevel 2.
        for (int level : levels)
            QCOMPARE(level, 2);
    }

    void loggingCanBeSwitchedOffAndFallsBackToTheProcessSink()
    {
        FakeServer server;
        QStringList processLines;
        // This client gets no logger of its own, so its lines go to the sink shared by the whole
        // process.
        RequestLogger::setProcessSink([&](const QString &line, int) { processLines << line; });
        HttpClient client;
        QVERIFY(QCoro::waitFor(client.get(server.url("/ok"), quick())).ok);
        QCOMPARE(processLines.size(), 2); // request and answer
        HttpOptions silent = quick();
        silent.logRequest = false;
        QVERIFY(QCoro::waitFor(client.get(server.url("/ok"), silent)).ok);
        // Still the two lines of the first call: the silent one added neither a request nor an
        // answer.
        QCOMPARE(processLines.size(), 2);
        // The sink holds a reference to the local processLines and would otherwise stay installed
        // after this function returns.
        RequestLogger::setProcessSink({});
    }
};

// Creates a QCoreApplication, which provides the event loop without a GUI. The .moc file is
// included below because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
