#include "fakesignalrhub.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <exception>

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 1024 * 1024;
constexpr char kSeparator = '\x1e';

QByteArray record(const nlohmann::ordered_json &message)
{
    return QByteArray::fromStdString(message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) +
           kSeparator;
}

nlohmann::ordered_json parsed(const QByteArray &text)
{
    return nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

QString textAt(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// The HTTP side of the hub: one connection, requests one at a time, WebSocket upgrades handed
// over to the hub's WebSocket server before anything of them is read.
class FakeHubHttpConnection : public QObject {
public:
    FakeHubHttpConnection(QTcpSocket *socket, FakeSignalRHub *hub) : QObject(hub), m_socket(socket), m_hub(hub)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &FakeHubHttpConnection::process);
        connect(socket, &QTcpSocket::disconnected, this, &FakeHubHttpConnection::finish);
    }

    void shutdown()
    {
        m_dead = true;
        if (m_socket)
            m_socket->abort();
        deleteLater();
    }

private:
    void process()
    {
        while (!m_dead && m_socket) {
            if (!m_headRead && !readHead())
                return;
            if (m_body.size() < m_contentLength) {
                m_body += m_socket->read(m_contentLength - m_body.size());
                if (m_body.size() < m_contentLength)
                    return;
            }
            FakeRequest request = std::move(m_request);
            request.body = std::move(m_body);
            m_request = FakeRequest{};
            m_body.clear();
            m_headRead = false;
            const FakeResponse response = m_hub->answerHttp(request);
            if (m_dead || !m_socket)
                return;
            m_socket->write(fakehttp::serializeResponse(response, m_keepAlive, request.method == "HEAD"));
            if (!m_keepAlive) {
                m_dead = true;
                m_socket->disconnectFromHost();
            }
        }
    }

    bool readHead()
    {
        const QByteArray peeked = m_socket->peek(qMin<qint64>(m_socket->bytesAvailable(), kMaxHeadBytes + 4));
        const qsizetype end = peeked.indexOf("\r\n\r\n");
        if (end < 0) {
            if (peeked.size() > kMaxHeadBytes)
                fail(431);
            return false;
        }
        const auto head = fakehttp::parseHead(peeked.left(end));
        if (!head || !head->target.startsWith('/')) {
            fail(400);
            return false;
        }
        const qsizetype question = head->target.indexOf('?');
        m_request = FakeRequest{};
        m_request.method = head->method;
        m_request.path = QString::fromLatin1(question < 0 ? head->target : head->target.left(question));
        m_request.rawQuery = question < 0 ? QByteArray() : head->target.mid(question + 1);
        m_request.query = QUrlQuery(QString::fromLatin1(m_request.rawQuery));
        m_request.headers = head->headers;
        m_request.receivedAt = QDateTime::currentDateTimeUtc();

        if (fakehttp::headerValue(head->headers, "Upgrade").toLower() == "websocket") {
            QTcpSocket *socket = m_socket;
            const auto refusal = m_hub->takeUpgrade(socket, m_request);
            if (!refusal) {
                // The socket belongs to the WebSocket server now.
                disconnect(socket, nullptr, this, nullptr);
                m_socket = nullptr;
                m_dead = true;
                m_hub->forgetConnection(this);
                deleteLater();
                return false;
            }
            m_socket->read(end + 4);
            m_socket->write(fakehttp::serializeResponse(*refusal, false, false));
            m_dead = true;
            m_socket->disconnectFromHost();
            return false;
        }
        m_socket->read(end + 4);

        const QByteArray connection = fakehttp::headerValue(head->headers, "Connection").toLower();
        m_keepAlive = head->version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
        if (!fakehttp::headerValue(head->headers, "Transfer-Encoding").isEmpty()) {
            fail(501);
            return false;
        }
        bool ok = true;
        const QByteArray length = fakehttp::headerValue(head->headers, "Content-Length");
        m_contentLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
        if (!ok || m_contentLength < 0 || m_contentLength > kMaxBodyBytes) {
            fail(400);
            return false;
        }
        m_headRead = true;
        m_body.clear();
        return true;
    }

    void fail(int status)
    {
        m_dead = true;
        m_socket->readAll();
        m_socket->write(fakehttp::serializeResponse(FakeResponse::failure(status), false, false));
        m_socket->disconnectFromHost();
    }

    void finish()
    {
        m_dead = true;
        m_hub->forgetConnection(this);
        deleteLater();
    }

    QTcpSocket *m_socket;
    FakeSignalRHub *m_hub;
    FakeRequest m_request;
    QByteArray m_body;
    qint64 m_contentLength = 0;
    bool m_headRead = false;
    bool m_keepAlive = true;
    bool m_dead = false;
};

FakeSignalRHub::FakeSignalRHub(QString hubPath, QObject *parent)
    : QObject(parent), m_hubPath(std::move(hubPath)), m_tcpServer(new QTcpServer(this)),
      m_wsServer(new QWebSocketServer(QStringLiteral("fake-signalr-hub"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_tcpServer, &QTcpServer::newConnection, this, &FakeSignalRHub::onNewConnection);
    connect(m_wsServer, &QWebSocketServer::newConnection, this, &FakeSignalRHub::onNewWebSocket);
}

FakeSignalRHub::~FakeSignalRHub()
{
    close();
}

bool FakeSignalRHub::listen(quint16 port)
{
    if (m_tcpServer->isListening())
        return port == 0 || port == m_port;
    if (!m_tcpServer->listen(QHostAddress::LocalHost, port))
        return false;
    m_port = m_tcpServer->serverPort();
    return true;
}

void FakeSignalRHub::close()
{
    m_tcpServer->close();
    const auto connections = m_connections;
    m_connections.clear();
    for (const auto &connection : connections) {
        if (connection)
            static_cast<FakeHubHttpConnection *>(connection.data())->shutdown();
    }
    const auto pending = m_pendingUpgrades;
    m_pendingUpgrades.clear();
    for (const auto &upgrade : pending) {
        if (upgrade.socket)
            upgrade.socket->abort();
    }
    dropConnections();
}

bool FakeSignalRHub::isListening() const
{
    return m_tcpServer->isListening();
}

QUrl FakeSignalRHub::hubUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(m_hubPath));
}

void FakeSignalRHub::setCompletion(const QString &method, const nlohmann::ordered_json &result)
{
    setHandler(method, [result](const Invocation &) { return Completion::value(result); });
}

void FakeSignalRHub::setCompletionError(const QString &method, const QString &error)
{
    setHandler(method, [error](const Invocation &) { return Completion::failure(error); });
}

void FakeSignalRHub::setNoCompletion(const QString &method)
{
    setHandler(method, [](const Invocation &) { return Completion::none(); });
}

void FakeSignalRHub::setHandler(const QString &method, Handler handler)
{
    m_handlers.insert(method.toLower(), std::move(handler));
}

QList<FakeSignalRHub::Invocation> FakeSignalRHub::invocations(const QString &target) const
{
    QList<Invocation> found;
    for (const auto &invocation : m_invocations) {
        if (invocation.target.compare(target, Qt::CaseInsensitive) == 0)
            found << invocation;
    }
    return found;
}

QStringList FakeSignalRHub::connectionIds() const
{
    QStringList ids;
    for (const auto &client : m_clients) {
        if (client.socket && client.handshaken)
            ids << client.connectionId;
    }
    return ids;
}

void FakeSignalRHub::clearRecords()
{
    m_negotiates.clear();
    m_upgrades.clear();
    m_handshakes.clear();
    m_invocations.clear();
    m_clientCompletions.clear();
    m_pings = 0;
    m_malformed = 0;
}

int FakeSignalRHub::broadcast(const nlohmann::ordered_json &message)
{
    return sendRaw(record(message));
}

int FakeSignalRHub::invokeClient(const QString &target, const nlohmann::ordered_json &arguments)
{
    return broadcast({{"type", 1}, {"target", target.toStdString()}, {"arguments", arguments}});
}

int FakeSignalRHub::invokeClientWithId(const QString &target, const nlohmann::ordered_json &arguments,
                                       const QString &invocationId)
{
    return broadcast({{"type", 1},
                      {"invocationId", invocationId.toStdString()},
                      {"target", target.toStdString()},
                      {"arguments", arguments}});
}

int FakeSignalRHub::sendRaw(const QByteArray &text)
{
    int sent = 0;
    const auto clients = m_clients;
    for (const auto &client : clients) {
        if (client.socket && client.handshaken) {
            client.socket->sendTextMessage(QString::fromUtf8(text));
            client.socket->flush();
            ++sent;
        }
    }
    return sent;
}

int FakeSignalRHub::sendPing()
{
    return broadcast({{"type", 6}});
}

int FakeSignalRHub::sendClose(const std::optional<QString> &error, std::optional<bool> allowReconnect)
{
    nlohmann::ordered_json message{{"type", 7}};
    if (error)
        message["error"] = error->toStdString();
    if (allowReconnect)
        message["allowReconnect"] = *allowReconnect;
    const int sent = broadcast(message);
    const auto clients = m_clients;
    for (const auto &client : clients) {
        if (client.socket && client.handshaken)
            client.socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
    return sent;
}

void FakeSignalRHub::dropConnections()
{
    const auto clients = m_clients;
    m_clients.clear();
    for (const auto &client : clients) {
        if (!client.socket)
            continue;
        client.socket->abort();
        client.socket->deleteLater();
        Q_EMIT clientDisconnected(client.connectionId);
    }
}

void FakeSignalRHub::onNewConnection()
{
    while (QTcpSocket *socket = m_tcpServer->nextPendingConnection())
        m_connections.append(new FakeHubHttpConnection(socket, this));
}

void FakeSignalRHub::forgetConnection(QObject *connection)
{
    m_connections.removeIf([connection](const QPointer<QObject> &entry) { return !entry || entry == connection; });
}

FakeResponse FakeSignalRHub::answerHttp(const FakeRequest &request)
{
    if (request.path != m_hubPath + QStringLiteral("/negotiate"))
        return FakeResponse::failure(404, QStringLiteral("Not found"));
    if (request.method != "POST")
        return FakeResponse::failure(405, QStringLiteral("Method not allowed"));
    m_negotiates.append(request);
    Q_EMIT negotiated();
    if (!m_negotiateQueue.isEmpty())
        return m_negotiateQueue.takeFirst();

    ++m_serial;
    const QString id = QStringLiteral("fake-connection-%1").arg(m_serial);
    const QString token = m_negotiateVersion >= 1 ? QStringLiteral("fake-connection-token-%1+/=").arg(m_serial) : id;
    m_issuedIds << id;
    m_issuedTokens << token;
    m_tokens.insert(token, id);
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    if (m_negotiateVersion >= 1) {
        answer["negotiateVersion"] = m_negotiateVersion;
        answer["connectionToken"] = token.toStdString();
    }
    answer["connectionId"] = id.toStdString();
    answer["availableTransports"] =
        nlohmann::ordered_json::array({{{"transport", "WebSockets"}, {"transferFormats", {"Text", "Binary"}}},
                                       {{"transport", "LongPolling"}, {"transferFormats", {"Text", "Binary"}}}});
    return FakeResponse::json(answer);
}

std::optional<FakeResponse> FakeSignalRHub::takeUpgrade(QTcpSocket *socket, const FakeRequest &request)
{
    m_upgrades.append(request);
    if (request.method != "GET" || request.path != m_hubPath)
        return FakeResponse::failure(404, QStringLiteral("Not found"));
    const QString token = request.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    const auto it = m_tokens.constFind(token);
    if (it == m_tokens.cend())
        return FakeResponse::failure(404, QStringLiteral("No connection with that id"));
    const QString connectionId = *it;
    m_tokens.remove(token); // a token opens one socket only
    m_pendingUpgrades.removeIf([](const PendingUpgrade &pending) { return !pending.socket; });
    m_pendingUpgrades.append(PendingUpgrade{socket, socket->peerPort(), connectionId});
    QObject::disconnect(socket, nullptr, socket->parent(), nullptr);
    socket->setParent(this);
    m_wsServer->handleConnection(socket);
    return std::nullopt;
}

void FakeSignalRHub::onNewWebSocket()
{
    while (QWebSocket *socket = m_wsServer->nextPendingConnection()) {
        socket->setParent(this);
        QString connectionId;
        for (qsizetype i = 0; i < m_pendingUpgrades.size(); ++i) {
            const PendingUpgrade &pending = m_pendingUpgrades.at(i);
            if (pending.socket && pending.peerPort == socket->peerPort()) {
                connectionId = pending.connectionId;
                // The WebSocket server would delete the TCP socket on disconnect while the
                // WebSocket still points at it; tie the two lives together instead.
                QObject::disconnect(pending.socket, nullptr, m_wsServer, nullptr);
                pending.socket->setParent(socket);
                m_pendingUpgrades.removeAt(i);
                break;
            }
        }
        m_clients.append(Client{socket, connectionId, false, {}});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { onClientData(socket, text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray &bytes) { onClientData(socket, bytes); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket, connectionId] {
            const auto before = m_clients.size();
            m_clients.removeIf([socket](const Client &client) { return !client.socket || client.socket == socket; });
            if (m_clients.size() != before)
                Q_EMIT clientDisconnected(connectionId);
            socket->deleteLater();
        });
    }
}

FakeSignalRHub::Client *FakeSignalRHub::clientFor(QWebSocket *socket)
{
    for (auto &client : m_clients) {
        if (client.socket == socket)
            return &client;
    }
    return nullptr;
}

void FakeSignalRHub::onClientData(QWebSocket *socket, const QByteArray &bytes)
{
    if (Client *client = clientFor(socket))
        client->buffer += bytes;
    // Handlers may change the client list (drop, close), so look the client up for every record.
    for (;;) {
        Client *client = clientFor(socket);
        if (!client)
            return;
        const qsizetype end = client->buffer.indexOf(kSeparator);
        if (end < 0)
            return;
        const QByteArray text = client->buffer.left(end);
        client->buffer.remove(0, end + 1);
        handleRecord(*client, text);
    }
}

void FakeSignalRHub::handleRecord(Client &client, const QByteArray &text)
{
    const QPointer<QWebSocket> socket = client.socket;
    const nlohmann::ordered_json message = parsed(text);
    if (!message.is_object()) {
        ++m_malformed;
        return;
    }
    if (!client.handshaken) {
        m_handshakes.append(message);
        QString error = m_handshakeError;
        if (error.isEmpty() && (textAt(message, "protocol") != QLatin1String("json") || !message.contains("version")))
            error = QStringLiteral("The protocol '%1' is not supported.").arg(textAt(message, "protocol"));
        if (!error.isEmpty()) {
            socket->sendTextMessage(QString::fromUtf8(record({{"error", error.toStdString()}})));
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            return;
        }
        client.handshaken = true;
        socket->sendTextMessage(QString::fromUtf8(record(nlohmann::ordered_json::object())));
        Q_EMIT clientConnected(client.connectionId);
        return;
    }

    const auto type = message.find("type");
    if (type == message.end() || !type->is_number_integer()) {
        ++m_malformed;
        return;
    }
    const QString connectionId = client.connectionId;
    switch (type->get<int>()) {
    case 1: {
        Invocation invocation{connectionId, textAt(message, "target"), nlohmann::ordered_json::array(),
                              textAt(message, "invocationId")};
        if (const auto args = message.find("arguments"); args != message.end() && args->is_array())
            invocation.arguments = *args;
        m_invocations.append(invocation);
        Q_EMIT invocationReceived(invocation.target);
        if (invocation.invocationId.isEmpty() || !socket)
            return;
        const Completion completion = completionFor(invocation);
        if (!completion.answer || !socket)
            return;
        nlohmann::ordered_json answer{{"type", 3}, {"invocationId", invocation.invocationId.toStdString()}};
        if (completion.error)
            answer["error"] = completion.error->toStdString();
        else if (!completion.result.is_null())
            answer["result"] = completion.result;
        socket->sendTextMessage(QString::fromUtf8(record(answer)));
        return;
    }
    case 3:
        m_clientCompletions.append(message);
        return;
    case 4: {
        const QString id = textAt(message, "invocationId");
        socket->sendTextMessage(QString::fromUtf8(record(
            {{"type", 3}, {"invocationId", id.toStdString()}, {"error", "Streaming is not supported by this hub."}})));
        return;
    }
    case 6:
        ++m_pings;
        if (m_answerPings)
            socket->sendTextMessage(QString::fromUtf8(record({{"type", 6}})));
        Q_EMIT pingReceived();
        return;
    case 7:
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    default:
        return;
    }
}

FakeSignalRHub::Completion FakeSignalRHub::completionFor(const Invocation &invocation)
{
    const auto it = m_handlers.constFind(invocation.target.toLower());
    if (it == m_handlers.cend())
        return Completion::value(nullptr);
    const Handler handler = *it; // the handler may change the handlers
    try {
        return handler(invocation);
    } catch (const std::exception &error) {
        return Completion::failure(QString::fromUtf8(error.what()));
    }
}
