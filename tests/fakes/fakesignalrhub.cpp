/*
 * Plays the server end of the SignalR JSON protocol for tests. A POST to the negotiate path
 * reaches answer(), which issues a connection id and a token; takeUpgrade() trades that token for
 * a WebSocket, which arrives in onNewWebSocket(). From there onClientData() cuts the incoming
 * bytes into records, and handleRecord() takes the first JSON object as the handshake and later
 * ones as hub messages. Messages the hub starts itself go through sendRaw(), which skips clients
 * still before their handshake.
 */
#include "fakesignalrhub.h"

#include <QTcpSocket>
#include <QWebSocket>

#include <exception>
#include <utility>

namespace {

constexpr qint64 kMaxBodyBytes = 1024 * 1024;
// Ends each JSON message in both directions. Records are found by this character and not by
// WebSocket frame, so a frame may hold several messages or part of one.
constexpr char kSeparator = '\x1e';

// dump() escapes control characters inside strings, so the separator cannot turn up within the
// JSON itself. The replace handler puts U+FFFD in place of invalid UTF-8, where the default one
// would throw.
QByteArray record(const nlohmann::ordered_json &message)
{
    return QByteArray::fromStdString(message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) +
           kSeparator;
}

// With exceptions off, bad text gives a discarded value. is_object() is false for it, so
// handleRecord() catches broken JSON and JSON of another kind with one test.
nlohmann::ordered_json parsed(const QByteArray &text)
{
    return nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

// A missing key and a value that is not a string both give an empty QString. An invocationId sent
// as a number therefore counts as no id at all.
QString textAt(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

FakeSignalRHub::FakeSignalRHub(QString hubPath, QObject *parent)
    : QObject(parent), m_hubPath(std::move(hubPath)), m_front(new FakeHttpFront(*this, kMaxBodyBytes, this)),
      m_door(new FakeWebSocketDoor(
          QStringLiteral("fake-signalr-hub"),
          [this](QWebSocket *socket, const QString &connectionId) { onNewWebSocket(socket, connectionId); }, this))
{
}

FakeSignalRHub::~FakeSignalRHub()
{
    close();
}

bool FakeSignalRHub::listen(quint16 port)
{
    return m_front->listen(port);
}

void FakeSignalRHub::close()
{
    // The front goes first, so that no new request comes in while pending upgrades and live
    // clients are being cut.
    m_front->close();
    m_door->abortPending();
    dropConnections();
}

bool FakeSignalRHub::isListening() const
{
    // m_host is a QPointer: once the host's front is destroyed it reads as null, and the hub
    // answers for its own front again.
    return m_host ? m_host->isListening() : m_front->isListening();
}

quint16 FakeSignalRHub::port() const
{
    return m_host ? m_host->port() : m_front->port();
}

void FakeSignalRHub::setTls(const QSslConfiguration &configuration)
{
    m_front->setTls(configuration);
}

QUrl FakeSignalRHub::hubUrl() const
{
    const bool tls = m_host ? m_host->isTls() : m_front->isTls();
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(m_hubPath));
}

// The scripted forms are all handlers under the same key, so the last one set for a method
// replaces the earlier one, whatever its kind.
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
    // completionFor() lowers the name in the same way; the two must stay in step or lookups miss.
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

// Issued ids and tokens, the serial and the scripted answers stay, so a token handed out before
// the call still opens a socket after it.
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

// Adds no separator, so a test can send half a record or several at once. Bytes that are not valid
// UTF-8 do not survive the conversion to QString.
int FakeSignalRHub::sendRaw(const QByteArray &text)
{
    int sent = 0;
    // A copy, because writing to a socket can end in its disconnected signal, whose slot removes
    // entries from m_clients.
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
    // Emptied before the sockets are aborted: the disconnected slot then finds nothing to remove
    // and does not emit clientDisconnected a second time.
    m_clients.clear();
    for (const auto &client : clients) {
        if (!client.socket)
            continue;
        client.socket->abort();
        // Deferred, since a handler may call this from within a signal of the same socket.
        client.socket->deleteLater();
        Q_EMIT clientDisconnected(client.connectionId);
    }
}

FakeResponse FakeSignalRHub::answer(const FakeRequest &request)
{
    if (request.path != m_hubPath + QStringLiteral("/negotiate"))
        return FakeResponse::failure(404, QStringLiteral("Not found"));
    if (request.method != "POST")
        return FakeResponse::failure(405, QStringLiteral("Method not allowed"));
    m_negotiates.append(request);
    // Emitted before the queue is looked at, so a directly connected slot can still enqueue the
    // answer to this very request. A queued answer goes out as it is, and no id or token is issued
    // for it.
    Q_EMIT negotiated();
    if (!m_negotiateQueue.isEmpty())
        return m_negotiateQueue.takeFirst();

    ++m_serial;
    const QString id = QStringLiteral("fake-connection-%1").arg(m_serial);
    // From version 1 on, the token differs from the id, so a client that connects with the id is
    // refused. The token ends in characters that have a meaning of their own in URLs, which shows
    // whether the client encodes it properly.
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
    // nlohmann reads a braced list as an object when every element is a pair led by a string. The
    // transport entries become objects that way, while {"Text", "Binary"} stays an array.
    answer["availableTransports"] =
        nlohmann::ordered_json::array({{{"transport", "WebSockets"}, {"transferFormats", {"Text", "Binary"}}},
                                       {{"transport", "LongPolling"}, {"transferFormats", {"Text", "Binary"}}}});
    return FakeResponse::json(answer);
}

FakeUpgradeOutcome FakeSignalRHub::takeUpgrade(QTcpSocket *socket, const FakeRequest &request)
{
    m_upgrades.append(request);
    if (request.method != "GET" || request.path != m_hubPath)
        return FakeUpgradeOutcome::refused(FakeResponse::failure(404, QStringLiteral("Not found")));
    // Full decoding turns %2B, %2F and %3D back into +, / and =, so the value equals the key that
    // answer() stored.
    const QString token = request.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    const auto it = m_tokens.constFind(token);
    if (it == m_tokens.cend())
        return FakeUpgradeOutcome::refused(FakeResponse::failure(404, QStringLiteral("No connection with that id")));
    // Copied out first, because remove() invalidates the iterator.
    const QString connectionId = *it;
    m_tokens.remove(token); // a token opens one socket only
    m_door->handOver(socket, connectionId);
    return FakeUpgradeOutcome::taken();
}

void FakeSignalRHub::onNewWebSocket(QWebSocket *socket, const QString &connectionId)
{
    m_clients.append(Client{socket, connectionId, false, {}});
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onClientData(socket, text.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &bytes) { onClientData(socket, bytes); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket, connectionId] {
        const auto before = m_clients.size();
        // Entries whose socket is already gone are swept out too, but the signal names only the
        // connection this slot was made for.
        m_clients.removeIf([socket](const Client &client) { return !client.socket || client.socket == socket; });
        if (m_clients.size() != before)
            Q_EMIT clientDisconnected(connectionId);
        socket->deleteLater();
    });
}

// The result points into m_clients and holds only until the list next changes.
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
        // Removed before the record is handled, so a nested call for this socket cannot take it
        // twice and client is not touched after handlers have run.
        client->buffer.remove(0, end + 1);
        handleRecord(*client, text);
    }
}

void FakeSignalRHub::handleRecord(Client &client, const QByteArray &text)
{
    // Goes null if the socket is deleted while slots or a handler run, when client may no longer
    // exist either.
    const QPointer<QWebSocket> socket = client.socket;
    const nlohmann::ordered_json message = parsed(text);
    if (!message.is_object()) {
        ++m_malformed;
        return;
    }
    if (!client.handshaken) {
        m_handshakes.append(message);
        // A scripted error wins. Otherwise the protocol must be json and a version must be
        // present, though its value is not checked: a client asking for "messagepack" is told "The
        // protocol 'messagepack' is not supported."
        QString error = m_handshakeError;
        if (error.isEmpty() && (textAt(message, "protocol") != QLatin1String("json") || !message.contains("version")))
            error = QStringLiteral("The protocol '%1' is not supported.").arg(textAt(message, "protocol"));
        if (!error.isEmpty()) {
            socket->sendTextMessage(QString::fromUtf8(record({{"error", error.toStdString()}})));
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            return;
        }
        // Set before the signal, so a slot on clientConnected can already call this client. The
        // empty object that accepts the handshake is sent first and so precedes such a call.
        client.handshaken = true;
        socket->sendTextMessage(QString::fromUtf8(record(nlohmann::ordered_json::object())));
        Q_EMIT clientConnected(client.connectionId);
        return;
    }

    const auto type = message.find("type");
    // {"type":"6"} and {"type":6.0} count as malformed, while an integer without a case below is
    // ignored and not counted.
    if (type == message.end() || !type->is_number_integer()) {
        ++m_malformed;
        return;
    }
    // Copied because slots and handlers may change m_clients and leave client dangling; the
    // invocation case works on copies from here on.
    const QString connectionId = client.connectionId;
    switch (type->get<int>()) {
    case 1: {
        Invocation invocation{connectionId, textAt(message, "target"), nlohmann::ordered_json::array(),
                              textAt(message, "invocationId")};
        if (const auto args = message.find("arguments"); args != message.end() && args->is_array())
            invocation.arguments = *args;
        m_invocations.append(invocation);
        Q_EMIT invocationReceived(invocation.target);
        // A call without an id is recorded, but its handler does not run. The socket is tested
        // here and again after the handler, as either the slot or the handler may have cut it.
        if (invocation.invocationId.isEmpty() || !socket)
            return;
        const Completion completion = completionFor(invocation);
        if (!completion.answer || !socket)
            return;
        nlohmann::ordered_json answer{{"type", 3}, {"invocationId", invocation.invocationId.toStdString()}};
        // An error takes the place of a result, and a null result is left out, so scripting null
        // looks the same to the client as an unscripted method.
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
        // Answered with an error so that the client's stream fails at once instead of waiting; the
        // call is not added to m_invocations.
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
    // An exception becomes an error completion for the client, because Qt does not support
    // exceptions passing through its signal and slot calls.
    try {
        return handler(invocation);
    } catch (const std::exception &error) {
        return Completion::failure(QString::fromUtf8(error.what()));
    }
}
