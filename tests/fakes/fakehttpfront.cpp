/*
 * Serves HTTP/1.1 on loopback, plain or over TLS, and leaves the content of the answers to an
 * owner. Each accepted socket gets a connection object that parses a head, collects the body, asks
 * the owner for a response, writes it and reports it back. A WebSocket upgrade goes to the owner
 * before its bytes are consumed; the door at the end can then pass the socket to a
 * QWebSocketServer and match the resulting WebSocket with its tag. The front tracks its
 * connections weakly and keeps its port reserved while closed.
 */
#include "fakehttpfront.h"

#include <QDateTime>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

} // namespace

// One HTTP/1.1 connection: parses requests one at a time, answers them through the owner and
// hands WebSocket upgrades to it.
class FakeHttpConnection : public QObject {
public:
    FakeHttpConnection(QTcpSocket *socket, FakeHttpFront *front)
        : QObject(front), m_socket(socket), m_front(front), m_owner(front->m_owner)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &FakeHttpConnection::process);
        connect(socket, &QTcpSocket::disconnected, this, &FakeHttpConnection::finish);
    }

    // m_dead is set first because abort() emits disconnected at once, which runs finish() inside
    // this call. The socket is null after a hand-over.
    void shutdown()
    {
        m_dead = true;
        if (m_socket)
            m_socket->abort();
        deleteLater();
    }

private:
    // Runs on every readyRead and loops over requests that arrived together. When bytes are
    // missing it returns with its state kept in the members, and the next readyRead carries on
    // from there.
    void process()
    {
        // The owner's code may destroy this connection while it is being called, so self is
        // checked before members are touched again.
        QPointer<FakeHttpConnection> self(this);
        while (self && !m_dead && !m_busy) {
            if (!m_head && !readHead())
                return;
            if (m_dead)
                return;
            // With a length of 1000 and 400 bytes here, those are kept and the next round asks for
            // 600. Reading no more than that leaves a following request in the socket.
            if (m_body.size() < m_contentLength) {
                m_body += m_socket->read(m_contentLength - m_body.size());
                if (m_body.size() < m_contentLength)
                    return;
            }
            const FakeRequest request = takeRequest();
            // A refused upgrade already has its response; it is used once, and the owner is not
            // asked again.
            const FakeResponse response = m_refusal ? *std::exchange(m_refusal, std::nullopt) : m_owner.answer(request);
            if (!self || m_dead)
                return;
            if (response.delayMs > 0) {
                // Bytes that arrive during the delay stay in the socket, so a later request can't
                // be answered before this one. process() is called afterwards because no new
                // readyRead may come for them.
                m_busy = true;
                QTimer::singleShot(response.delayMs, this, [this, self, request, response] {
                    m_busy = false;
                    respond(request, response);
                    if (self)
                        process();
                });
                return;
            }
            respond(request, response);
        }
    }

    // Reads one request head; false while it is incomplete, after a fatal error or a hand-over.
    bool readHead()
    {
        while (m_socket->bytesAvailable() >= 2 && m_socket->peek(2) == "\r\n")
            m_socket->read(2); // stray line breaks between requests are allowed
        // Only peeked, as an upgrade needs the bytes untouched. The 4 extra bytes let a head of
        // exactly 65536 bytes be seen together with its blank line.
        const QByteArray peeked = m_socket->peek(qMin<qint64>(m_socket->bytesAvailable(), kMaxHeadBytes + 4));
        const qsizetype end = peeked.indexOf("\r\n\r\n");
        if (end < 0) {
            if (peeked.size() > kMaxHeadBytes)
                fail(431, QStringLiteral("Request head too large"));
            return false;
        }
        auto head = fakehttp::parseHead(peeked.left(end));
        if (!head) {
            fail(400, QStringLiteral("Malformed request"));
            return false;
        }
        QByteArray target = head->target;
        if (target.startsWith("http://") || target.startsWith("https://")) {
            const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
            target = slash < 0 ? QByteArray("/") : target.mid(slash);
        }
        if (const qsizetype hash = target.indexOf('#'); hash >= 0)
            target.truncate(hash);
        // Turns away forms such as "*" or the host:port of a CONNECT.
        if (!target.startsWith('/')) {
            fail(400, QStringLiteral("Unsupported request target"));
            return false;
        }
        const qsizetype question = target.indexOf('?');
        m_request = FakeRequest{};
        m_request.method = head->method;
        m_request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
        m_request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
        m_request.query = QUrlQuery(QString::fromLatin1(m_request.rawQuery));
        m_request.headers = head->headers;
        m_request.receivedAt = QDateTime::currentDateTimeUtc();

        const QByteArray connection = fakehttp::headerValue(head->headers, "Connection").toLower();
        // HTTP/1.1 stays open unless told to close; other versions close unless asked to stay
        // open.
        m_keepAlive = head->version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
        const QByteArray upgrade = fakehttp::headerValue(head->headers, "Upgrade");
        // An upgrade that is answered over HTTP is refused: the client expects the line to end.
        if (!upgrade.isEmpty())
            m_keepAlive = false;

        if (upgrade.toLower() == "websocket") {
            // Called with the head still unread, because a WebSocket server wants to read the
            // handshake itself.
            FakeUpgradeOutcome outcome = m_owner.takeUpgrade(m_socket, m_request);
            if (outcome.kind == FakeUpgradeOutcome::Kind::Taken) {
                // Lets go without closing. The taker must have given the socket another parent, as
                // handOver() does, or it would be deleted with this object.
                disconnect(m_socket, nullptr, this, nullptr);
                m_socket = nullptr;
                m_dead = true;
                m_front->forget(this);
                deleteLater();
                return false;
            }
            if (outcome.kind == FakeUpgradeOutcome::Kind::Refused)
                m_refusal = std::move(outcome.refusal);
        }
        // The upgrade is settled, so the head and its blank line can go.
        m_socket->read(end + 4);

        if (!fakehttp::headerValue(head->headers, "Transfer-Encoding").isEmpty()) {
            fail(501, QStringLiteral("Transfer-Encoding is not supported; send Content-Length"));
            return false;
        }
        // Repeated headers pass only if their text is identical; "5" and "05" are refused. At most
        // 18 digits are accepted, which always fit into 64 bits.
        m_contentLength = 0;
        QByteArray lengthSeen;
        for (const auto &[name, value] : head->headers) {
            if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
                continue;
            bool ok = !value.isEmpty() && value.size() <= 18 &&
                      std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || (!lengthSeen.isNull() && lengthSeen != value)) {
                fail(400, QStringLiteral("Bad Content-Length"));
                return false;
            }
            lengthSeen = value;
            m_contentLength = value.toLongLong();
        }
        // Checked before any of the body is read.
        if (m_contentLength > m_front->m_maxBodyBytes) {
            fail(413, QStringLiteral("Body too large"));
            return false;
        }
        m_head = true;
        m_body.clear();
        // Sent only if the client may really be holding the body back; when it has all arrived
        // there is nothing to invite.
        if (m_contentLength > m_socket->bytesAvailable() &&
            fakehttp::headerValue(head->headers, "Expect").toLower() == "100-continue")
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        return true;
    }

    FakeRequest takeRequest()
    {
        FakeRequest request = std::move(m_request);
        request.body = std::move(m_body);
        // Replaces the time noted with the head, so it now tells when the body was complete.
        request.receivedAt = QDateTime::currentDateTimeUtc();
        m_head = false;
        m_request = FakeRequest{};
        m_body.clear();
        m_contentLength = 0;
        return request;
    }

    void respond(const FakeRequest &request, const FakeResponse &response)
    {
        if (m_dead || !m_socket)
            return;
        QPointer<FakeHttpConnection> self(this);
        // Simulates a broken line: nothing is written, and the owner is told status 0.
        if (response.dropConnection) {
            m_dead = true;
            m_socket->abort();
            m_owner.answered(request, 0);
            if (self)
                deleteLater();
            return;
        }
        m_socket->write(fakehttp::serializeResponse(response, m_keepAlive, request.method == "HEAD"));
        if (!m_keepAlive) {
            m_dead = true;
            // Unlike abort(), this sends what has been written before it closes.
            m_socket->disconnectFromHost();
        }
        // Comes last, as the owner may close the front or delete this object in reply.
        m_owner.answered(request, response.status);
    }

    // Always ends the connection, since after a bad head there is no telling where the next
    // request starts. The owner's answered() is not called.
    void fail(int status, const QString &message)
    {
        m_dead = true;
        m_socket->readAll();
        m_socket->write(fakehttp::serializeResponse(FakeResponse::failure(status, message), false, false));
        m_socket->disconnectFromHost();
    }

    void finish()
    {
        m_dead = true;
        m_front->forget(this);
        deleteLater();
    }

    QTcpSocket *m_socket;
    FakeHttpFront *m_front;
    FakeHttpOwner &m_owner;
    FakeRequest m_request;
    QByteArray m_body;
    // Set by readHead() for a refused upgrade, taken by process() once the body is in.
    std::optional<FakeResponse> m_refusal;
    qint64 m_contentLength = 0;
    // True from a parsed head until takeRequest(), so that a head is not parsed again while its
    // body trickles in.
    bool m_head = false;
    bool m_keepAlive = true;
    bool m_busy = false;
    // No more requests are handled, though the object and its last bytes may linger.
    bool m_dead = false;
};

// The owner is held by reference and has to outlive the front.
FakeHttpFront::FakeHttpFront(FakeHttpOwner &owner, qint64 maxBodyBytes, QObject *parent)
    : QObject(parent), m_owner(owner), m_maxBodyBytes(maxBodyBytes), m_tcpServer(new QTcpServer(this))
{
    connect(m_tcpServer, &QTcpServer::newConnection, this, &FakeHttpFront::onNewConnection);
}

FakeHttpFront::~FakeHttpFront()
{
    close();
    // close() may just have reserved the port again, so this has to follow it.
    releasePort();
}

void FakeHttpFront::setTls(const QSslConfiguration &configuration)
{
    const bool wasListening = m_tcpServer->isListening();
    // Bypasses close(): open connections survive and the port is free for the new server to take
    // at once.
    m_tcpServer->close();
    m_tcpServer->deleteLater();
    // QSslServer queues a socket only once its handshake has finished, after newConnection has
    // already gone out for it.
    auto *server = new QSslServer(this);
    server->setSslConfiguration(configuration);
    m_tcpServer = server;
    m_tls = true;
    connect(m_tcpServer, &QTcpServer::pendingConnectionAvailable, this, &FakeHttpFront::onNewConnection);
    if (wasListening)
        m_tcpServer->listen(QHostAddress::LocalHost, m_port);
}

bool FakeHttpFront::listen(quint16 port)
{
    if (m_tcpServer->isListening())
        return port == 0 || port == m_port;
    // The reservation would block our own bind. Thanks to it, a restart on the old port finds that
    // port still unused.
    releasePort();
    if (!m_tcpServer->listen(QHostAddress::LocalHost, port))
        return false;
    m_port = m_tcpServer->serverPort();
    return true;
}

void FakeHttpFront::close()
{
    const bool wasListening = m_tcpServer->isListening();
    m_tcpServer->close();
    // Only a listener that was really running hands its port on; a second close() leaves the
    // existing reservation alone.
    if (wasListening)
        holdPort();
    // Works on a copy, because each shutdown() can lead to forget(), which edits the list.
    const auto connections = m_connections;
    m_connections.clear();
    for (const auto &connection : connections) {
        if (connection)
            static_cast<FakeHttpConnection *>(connection.data())->shutdown();
    }
}

bool FakeHttpFront::isListening() const
{
    return m_tcpServer->isListening();
}

// Binds the port without listening, so clients are refused while no one else is given the port. If
// it fails, m_heldPort stays -1 and nothing is reserved.
void FakeHttpFront::holdPort()
{
    releasePort();
    // Close-on-exec keeps child processes from inheriting the reservation and holding on to the
    // port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Address reuse as the listener had it, so that its connections in TIME_WAIT don't stop the
    // bind; a bound port is still never handed out to another socket asking for any free port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    m_heldPort = fd;
}

void FakeHttpFront::releasePort()
{
    if (m_heldPort < 0)
        return;
    ::close(m_heldPort);
    m_heldPort = -1;
}

void FakeHttpFront::onNewConnection()
{
    while (QTcpSocket *socket = m_tcpServer->nextPendingConnection())
        m_connections.append(new FakeHttpConnection(socket, this));
}

void FakeHttpFront::forget(QObject *connection)
{
    m_connections.removeIf([connection](const QPointer<QObject> &entry) { return !entry || entry == connection; });
}

// Non-secure mode serves TLS clients as well, as their sockets arrive here already decrypted.
FakeWebSocketDoor::FakeWebSocketDoor(const QString &serverName, Opened opened, QObject *parent)
    : QObject(parent), m_server(new QWebSocketServer(serverName, QWebSocketServer::NonSecureMode, this)),
      m_opened(std::move(opened))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeWebSocketDoor::onNewWebSocket);
}

void FakeWebSocketDoor::handOver(QTcpSocket *socket, const QString &tag)
{
    m_pending.removeIf([](const Pending &pending) { return !pending.socket; });
    // The peer port is kept because it is what the finished QWebSocket can be recognised by; it
    // doesn't reveal its TCP socket.
    m_pending.append(Pending{socket, socket->peerPort(), tag});
    // The HTTP side lets go first: the WebSocket server re-emits readyRead at once.
    QObject::disconnect(socket, nullptr, socket->parent(), nullptr);
    socket->setParent(this);
    m_server->handleConnection(socket);
}

void FakeWebSocketDoor::abortPending()
{
    const auto pending = m_pending;
    // Emptied before the aborts, whose disconnected signals are delivered at once.
    m_pending.clear();
    for (const auto &upgrade : pending) {
        if (upgrade.socket)
            upgrade.socket->abort();
    }
}

void FakeWebSocketDoor::onNewWebSocket()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // Belongs to the door's parent from here on, so it doesn't go when the door does.
        socket->setParent(parent());
        QString tag;
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            const Pending &pending = m_pending.at(i);
            if (pending.socket && pending.peerPort == socket->peerPort()) {
                tag = pending.tag;
                // The WebSocket server would delete the TCP socket on disconnect while the
                // WebSocket still points at it; tie the two lives together instead.
                QObject::disconnect(pending.socket, nullptr, m_server, nullptr);
                pending.socket->setParent(socket);
                m_pending.removeAt(i);
                break;
            }
        }
        // Without a matching upgrade the tag is empty, and the socket is reported all the same.
        m_opened(socket, tag);
    }
}
