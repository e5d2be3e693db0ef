// Certificates are checked on every https and wss road of the shared clients: a peer on loopback
// with a certificate nobody vouches for is refused, the same peer signed by an authority the
// process trusts is served.

#include <QtTest>

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <memory>

#include <qcoro/qcorotask.h>

#include "fakes/fakemanagementserver.h"
#include "fakes/fakesignalrhub.h"
#include "fakes/testtls.h"
#include "net/httpclient.h"
#include "net/signalrclient.h"

// Puts the same four certificate cases to a plain HTTP client and to a SignalR hub connection,
// then tests the hub's socket separately from its negotiation. A row picks the server's
// certificate and whether the process trusts the authority; the test starts a fake peer with that
// certificate, installs the trust, builds the client and compares the outcome with the row. The
// certificates are created once, before the first test, and shared by all of them. The declaration
// here lets the server enum travel through the columns of QtTest's data tables.
Q_DECLARE_METATYPE(TestCertificates::Server)

namespace {

using Server = TestCertificates::Server;

// Trusts an authority for its own requests only, leaving the process's default as it is.
class TrustingManager : public QNetworkAccessManager {
public:
    explicit TrustingManager(const QSslCertificate &authority)
    {
        // The default is copied when the manager is built, so the authority added below stays in
        // this copy and later changes to the default do not reach it.
        m_configuration = QSslConfiguration::defaultConfiguration();
        m_configuration.addCaCertificates({authority});
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *data) override
    {
        // QNetworkAccessManager sends get, post and its other operations through this method, so
        // overriding it covers them all. The request arrives const and has to be copied before its
        // TLS settings can be replaced.
        QNetworkRequest request(original);
        request.setSslConfiguration(m_configuration);
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    QSslConfiguration m_configuration;
};

HttpOptions quick()
{
    HttpOptions options;
    options.connectTimeoutMs = 5000;
    options.receiveTimeoutMs = 5000;
    return options;
}

} // namespace

class TestTls : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    TestCertificates m_certificates;

    static void addCases()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<bool>("trustAuthority");
        QTest::addColumn<bool>("accepted");
        // The authority is trusted in this row too, so the refusal comes from the certificate not
        // leading to it, not from trust that was never installed.
        QTest::newRow("self-signed is refused") << Server::SelfSigned << true << false;
        QTest::newRow("an authority nobody trusts is refused") << Server::SignedByAuthority << false << false;
        QTest::newRow("a trusted authority's certificate for another name is refused")
            << Server::SignedForAnotherName << true << false;
        QTest::newRow("a trusted authority's certificate for the host is accepted")
            << Server::SignedByAuthority << true << true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Makes QStandardPaths point at test locations, which keeps the run away from the user's
        // own data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_certificates.create(m_dir.filePath(QStringLiteral("tls"))), qPrintable(m_certificates.error()));
    }

    void httpClient_data() { addCases(); }
    void httpClient()
    {
        QFETCH(Server, server);
        QFETCH(bool, trustAuthority);
        QFETCH(bool, accepted);
        FakeManagementServer peer;
        peer.setTls(m_certificates.serverConfiguration(server));
        QVERIFY(peer.listen());
        peer.setRoute("GET", QStringLiteral("/tls"), FakeResponse{200, "served"});
        // Stays empty in rows without trust. It is declared before the client, so the trust is in
        // place for the handshake and is destroyed after the client at the end of the row.
        std::optional<ScopedTrust> trust;
        if (trustAuthority)
            trust.emplace(m_certificates.authority());

        HttpClient client;
        const HttpResponse response = QCoro::waitFor(client.get(peer.url(QStringLiteral("/tls")), quick()));
        // Without this check the accepted row would also pass over plain http, with no certificate
        // involved.
        QCOMPARE(peer.url(QStringLiteral("/tls")).scheme(), QStringLiteral("https"));
        QCOMPARE(response.ok, accepted);
        if (accepted) {
            QCOMPARE(response.body, QByteArray("served"));
            QCOMPARE(peer.requests(QStringLiteral("/tls")).size(), 1);
            return;
        }
        // A failed request as any other network failure: nothing reached the server.
        QCOMPARE(response.error, HttpErrorKind::Network);
        // The handshake failed before a status line could arrive, so the status keeps its zero.
        QCOMPARE(response.status, 0);
        QVERIFY(response.body.isEmpty());
        QVERIFY(peer.requests(QStringLiteral("/tls")).isEmpty());
    }

    void signalRHub_data() { addCases(); }
    void signalRHub()
    {
        QFETCH(Server, server);
        QFETCH(bool, trustAuthority);
        QFETCH(bool, accepted);
        FakeSignalRHub hub;
        hub.setTls(m_certificates.serverConfiguration(server));
        QVERIFY(hub.listen());
        QCOMPARE(hub.hubUrl().scheme(), QStringLiteral("https"));
        std::optional<ScopedTrust> trust;
        if (trustAuthority)
            trust.emplace(m_certificates.authority());

        SignalRHubConnection connection(hub.hubUrl());
        const SignalRResult result = QCoro::waitFor(connection.start());
        QCOMPARE(result.ok, accepted);
        if (accepted) {
            QCOMPARE(connection.state(), SignalRHubConnection::State::Connected);
            // A full call and answer over the socket shows that the connection carries messages,
            // beyond what its state says.
            QCOMPARE(QCoro::waitFor(connection.invoke(QStringLiteral("Echo"))).ok, true);
            QCoro::waitFor(connection.stop());
            return;
        }
        // The hub connect fails at its first request, the negotiation.
        QCOMPARE(result.errorKind, SignalRErrorKind::Negotiate);
        QCOMPARE(connection.state(), SignalRHubConnection::State::Disconnected);
    }

    void signalRSocketChecksItsOwnCertificate()
    {
        // The negotiation goes through a client that trusts the authority; the hub's socket takes
        // the process's checks, which do not (yet).
        FakeSignalRHub hub;
        hub.setTls(m_certificates.serverConfiguration(Server::SignedByAuthority));
        QVERIFY(hub.listen());
        // Handed to the HTTP client by address, so it is declared first and outlives that client.
        TrustingManager manager(m_certificates.authority());
        HttpClient negotiation(&manager);
        SignalROptions options;
        options.httpClient = &negotiation;
        {
            // The inner scope destroys this connection before the process starts trusting the
            // authority, so the second attempt begins with a new one.
            SignalRHubConnection connection(hub.hubUrl(), options);
            const SignalRResult result = QCoro::waitFor(connection.start());
            QVERIFY(!result.ok);
            QCOMPARE(result.errorKind, SignalRErrorKind::Transport);
            // One negotiation and no upgrade request place the failure between the two: the first
            // handshake passed, the socket's own did not.
            QCOMPARE(hub.negotiateRequests().size(), 1);
            QVERIFY(hub.upgradeRequests().isEmpty());
        }
        // The hub, its certificate and the options stay the same; the process's trust is the one
        // thing that changes, so success now ties the earlier failure to the socket's check.
        const ScopedTrust trust(m_certificates.authority());
        SignalRHubConnection connection(hub.hubUrl(), options);
        const SignalRResult result = QCoro::waitFor(connection.start());
        QVERIFY2(result.ok, qPrintable(result.error));
        QCoro::waitFor(connection.stop());
    }
};

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
