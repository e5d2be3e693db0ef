#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <functional>

#include "fakeserverhttp.h"

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// What an owner made of a request that asks for a WebSocket upgrade.
struct FakeUpgradeOutcome {
    enum class Kind {
        Taken,    // the socket went to a WebSocket server; the HTTP side lets go of it
        Declined, // not an upgrade the owner serves: the request goes to answer() like any other
        Refused,  // answered with `refusal`, then the connection closes
    };
    Kind kind = Kind::Declined;
    FakeResponse refusal{};

    static FakeUpgradeOutcome taken() { return {Kind::Taken, {}}; }
    static FakeUpgradeOutcome declined() { return {Kind::Declined, {}}; }
    static FakeUpgradeOutcome refused(FakeResponse refusal) { return {Kind::Refused, std::move(refusal)}; }
};

// The side of a fake server that decides what a request gets.
class FakeHttpOwner {
public:
    // Called once a request is complete (head and body).
    virtual FakeResponse answer(const FakeRequest &request) = 0;
    // Called for "Upgrade: websocket" before anything of the request is read off the socket, so
    // that a WebSocket server taking it sees the whole handshake.
    virtual FakeUpgradeOutcome takeUpgrade(QTcpSocket *socket, const FakeRequest &request) = 0;
    // After the answer went out; status 0 when the connection was dropped instead.
    virtual void answered(const FakeRequest &request, int status)
    {
        Q_UNUSED(request);
        Q_UNUSED(status);
    }

protected:
    ~FakeHttpOwner() = default;
};

// HTTP/1.1 on 127.0.0.1 for an owner: requests on a connection one at a time (a delayed answer
// holds back the next one), bodies by Content-Length only, keep-alive, scripted drops, and
// upgrades handed to the owner. Served over a plain QTcpServer so that delays, dropped
// connections and header order stay under the test's control.
class FakeHttpFront : public QObject {
public:
    FakeHttpFront(FakeHttpOwner &owner, qint64 maxBodyBytes, QObject *parent);
    ~FakeHttpFront() override;

    // Serves https (and wss) with this configuration's certificate and key from the next listen()
    // on; a client that refuses the certificate never gets as far as a request.
    void setTls(const QSslConfiguration &configuration);
    bool isTls() const { return m_tls; }
    // Port 0 lets the system choose. While listening, only 0 or the same port succeeds.
    bool listen(quint16 port);
    // Goes away: the port closes, open connections are cut, delayed answers never come. The port
    // stays bound (not listening) until the next listen() or the end of this object, so that a
    // client sees it refused rather than answered by another process's server that got it.
    void close();
    bool isListening() const;
    // The last port listened on; kept after close() so that listen(port()) comes back on it.
    quint16 port() const { return m_port; }

private:
    friend class FakeHttpConnection;

    void onNewConnection();
    void forget(QObject *connection);
    void holdPort();
    void releasePort();

    FakeHttpOwner &m_owner;
    qint64 m_maxBodyBytes;
    QTcpServer *m_tcpServer;
    bool m_tls = false;
    quint16 m_port = 0;
    int m_heldPort = -1; // descriptor of the bound socket that keeps the port while closed
    QList<QPointer<QObject>> m_connections;
};

// Takes sockets off their HTTP connection into a QWebSocketServer and hands each finished
// WebSocket (a child of this door's parent) back with the tag its upgrade was given.
class FakeWebSocketDoor : public QObject {
public:
    // The tag is empty when the WebSocket cannot be traced back to its upgrade.
    using Opened = std::function<void(QWebSocket *socket, const QString &tag)>;

    FakeWebSocketDoor(const QString &serverName, Opened opened, QObject *parent);

    void handOver(QTcpSocket *socket, const QString &tag);
    // Cuts the sockets still between hand-over and their WebSocket.
    void abortPending();

private:
    struct Pending {
        QPointer<QTcpSocket> socket;
        quint16 peerPort = 0;
        QString tag;
    };

    void onNewWebSocket();

    QWebSocketServer *m_server;
    Opened m_opened;
    QList<Pending> m_pending;
};
