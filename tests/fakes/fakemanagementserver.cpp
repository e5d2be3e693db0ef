#include "fakemanagementserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <exception>

#include "core/clock.h"

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 128LL * 1024 * 1024;
const QString kSocketPattern = QStringLiteral("/ws/screen/*");

QString segment(const QString &path, int index)
{
    return QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), index, index).toUtf8());
}

bool isJsonBody(const FakeRequest &request)
{
    const auto value = request.json();
    return !value.is_discarded() && (value.is_object() || value.is_array());
}

bool hasFilePart(const FakeRequest &request)
{
    const auto parts = request.multipartParts();
    return std::any_of(parts.cbegin(), parts.cend(), [](const FakeMultipartPart &part) { return part.name == "file"; });
}

bool methodMatches(const QByteArray &routeMethod, const QByteArray &method)
{
    return routeMethod == "*" || routeMethod == method || (routeMethod == "GET" && method == "HEAD");
}

} // namespace

// One HTTP/1.1 connection: parses requests one at a time (a delayed answer holds back the next
// request on the same connection), answers them, and hands WebSocket upgrades to the server.
class FakeHttpConnection : public QObject {
public:
    FakeHttpConnection(QTcpSocket *socket, FakeManagementServer *server)
        : QObject(server), m_socket(socket), m_server(server)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &FakeHttpConnection::process);
        connect(socket, &QTcpSocket::disconnected, this, &FakeHttpConnection::finish);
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
        QPointer<FakeHttpConnection> self(this);
        while (self && !m_dead && !m_busy) {
            if (!m_head && !readHead())
                return;
            if (m_dead)
                return;
            if (m_body.size() < m_contentLength) {
                m_body += m_socket->read(m_contentLength - m_body.size());
                if (m_body.size() < m_contentLength)
                    return;
            }
            const FakeRequest request = takeRequest();
            const FakeResponse response = m_server->answer(request);
            if (!self || m_dead)
                return;
            if (response.delayMs > 0) {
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

    // Reads one request head; false while it is incomplete or after a fatal error.
    bool readHead()
    {
        while (m_socket->bytesAvailable() >= 2 && m_socket->peek(2) == "\r\n")
            m_socket->read(2); // stray line breaks between requests are allowed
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

        const QByteArray connection = fakehttp::headerValue(head->headers, "Connection").toLower();
        m_keepAlive = head->version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
        // An upgrade that is answered over HTTP is refused: the client expects the line to end.
        if (!fakehttp::headerValue(head->headers, "Upgrade").isEmpty())
            m_keepAlive = false;

        if (m_server->takeUpgrade(m_socket, m_request)) {
            // The socket now belongs to the WebSocket server; this connection is done.
            disconnect(m_socket, nullptr, this, nullptr);
            m_socket = nullptr;
            m_dead = true;
            m_server->forgetConnection(this);
            deleteLater();
            return false;
        }
        m_socket->read(end + 4);

        if (!fakehttp::headerValue(head->headers, "Transfer-Encoding").isEmpty()) {
            fail(501, QStringLiteral("Transfer-Encoding is not supported; send Content-Length"));
            return false;
        }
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
        if (m_contentLength > kMaxBodyBytes) {
            fail(413, QStringLiteral("Body too large"));
            return false;
        }
        m_head = true;
        m_body.clear();
        if (m_contentLength > m_socket->bytesAvailable() &&
            fakehttp::headerValue(head->headers, "Expect").toLower() == "100-continue")
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        return true;
    }

    FakeRequest takeRequest()
    {
        FakeRequest request = std::move(m_request);
        request.body = std::move(m_body);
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
        if (response.dropConnection) {
            m_dead = true;
            m_socket->abort();
            m_server->answered(request, 0);
            if (self)
                deleteLater();
            return;
        }
        m_socket->write(fakehttp::serializeResponse(response, m_keepAlive, request.method == "HEAD"));
        if (!m_keepAlive) {
            m_dead = true;
            m_socket->disconnectFromHost();
        }
        m_server->answered(request, response.status);
    }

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
        m_server->forgetConnection(this);
        deleteLater();
    }

    QTcpSocket *m_socket;
    FakeManagementServer *m_server;
    FakeRequest m_request;
    QByteArray m_body;
    qint64 m_contentLength = 0;
    bool m_head = false;
    bool m_keepAlive = true;
    bool m_busy = false;
    bool m_dead = false;
};

FakeManagementServer::FakeManagementServer(QObject *parent)
    : QObject(parent), m_tcpServer(new QTcpServer(this)),
      m_wsServer(new QWebSocketServer(QStringLiteral("fake-management-server"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_tcpServer, &QTcpServer::newConnection, this, &FakeManagementServer::onNewConnection);
    connect(m_wsServer, &QWebSocketServer::newConnection, this, &FakeManagementServer::onNewWebSocket);
}

FakeManagementServer::~FakeManagementServer()
{
    close();
}

bool FakeManagementServer::listen(quint16 port)
{
    if (m_tcpServer->isListening())
        return port == 0 || port == m_port;
    if (!m_tcpServer->listen(QHostAddress::LocalHost, port))
        return false;
    m_port = m_tcpServer->serverPort();
    return true;
}

void FakeManagementServer::close()
{
    m_tcpServer->close();
    const auto connections = m_connections;
    m_connections.clear();
    for (const auto &connection : connections) {
        if (connection)
            static_cast<FakeHttpConnection *>(connection.data())->shutdown();
    }
    const auto pending = m_pendingUpgrades;
    m_pendingUpgrades.clear();
    for (const auto &upgrade : pending) {
        if (upgrade.socket)
            upgrade.socket->abort();
    }
    abortSockets();
}

bool FakeManagementServer::isListening() const
{
    return m_tcpServer->isListening();
}

QString FakeManagementServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QUrl FakeManagementServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

QList<FakeRequest> FakeManagementServer::requests(const QString &path) const
{
    QList<FakeRequest> found;
    for (const auto &request : m_log) {
        if (fakehttp::pathMatches(path, request.path))
            found << request;
    }
    return found;
}

QList<FakeRequest> FakeManagementServer::requests(const QByteArray &method, const QString &path) const
{
    QList<FakeRequest> found;
    for (const auto &request : m_log) {
        if (methodMatches(method, request.method) && fakehttp::pathMatches(path, request.path))
            found << request;
    }
    return found;
}

FakeManagementServer::Route &FakeManagementServer::routeFor(const QByteArray &method, const QString &path)
{
    for (auto &route : m_routes) {
        if (route.method == method && route.path == path)
            return route;
    }
    m_routes.push_back(Route{method, path, std::nullopt, {}, {}});
    return m_routes.back();
}

void FakeManagementServer::setRoute(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    Route &route = routeFor(method.toUpper(), path);
    route.standing = response;
    route.handler = nullptr;
}

void FakeManagementServer::setRoute(const QByteArray &method, const QString &path, Handler handler)
{
    Route &route = routeFor(method.toUpper(), path);
    route.standing.reset();
    route.handler = std::move(handler);
}

void FakeManagementServer::enqueueResponse(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    routeFor(method.toUpper(), path).queue.append(response);
}

void FakeManagementServer::removeRoute(const QByteArray &method, const QString &path)
{
    const QByteArray upper = method.toUpper();
    std::erase_if(m_routes, [&](const Route &route) { return route.method == upper && route.path == path; });
}

void FakeManagementServer::setStaticDir(const QString &dir, const QString &urlPrefix)
{
    QString prefix = urlPrefix;
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!prefix.startsWith(QLatin1Char('/')))
        prefix.prepend(QLatin1Char('/'));
    m_staticDirs.removeIf([&](const auto &mount) { return mount.first == prefix; });
    if (!dir.isEmpty())
        m_staticDirs.emplaceBack(prefix, QFileInfo(dir).absoluteFilePath());
}

void FakeManagementServer::setRegistration(const QString &registryId, const QString &qrPath,
                                           const QString &deviceApiKey)
{
    m_registryId = registryId;
    m_qrPath = qrPath;
    m_deviceApiKey = deviceApiKey;
}

void FakeManagementServer::pairScreen(const QString &registryId, const QString &screenId, const QString &companyId,
                                      const QString &name)
{
    m_pairing = Pairing{registryId, screenId, companyId, name};
}

void FakeManagementServer::unpairScreen()
{
    m_pairing.reset();
}

void FakeManagementServer::setAssignment(const QString &screenId, const nlohmann::ordered_json &body)
{
    if (body.is_null())
        m_assignments.remove(screenId);
    else
        m_assignments.insert(screenId, body);
}

void FakeManagementServer::setScreenType(const QString &screenId, const QString &type, const QString &appKey)
{
    m_screenTypes.insert(screenId, {type, appKey});
}

QStringList FakeManagementServer::connectedSockets() const
{
    QStringList ids;
    for (const auto &entry : m_sockets) {
        if (entry.socket)
            ids << entry.registryId;
    }
    return ids;
}

bool FakeManagementServer::sendFrame(const QString &registryId, const nlohmann::ordered_json &frame)
{
    return sendFrame(registryId, QString::fromStdString(frame.dump()));
}

bool FakeManagementServer::sendFrame(const QString &registryId, const QString &text)
{
    bool sent = false;
    for (const auto &entry : m_sockets) {
        if (entry.socket && entry.registryId == registryId) {
            entry.socket->sendTextMessage(text);
            entry.socket->flush();
            sent = true;
        }
    }
    return sent;
}

void FakeManagementServer::dropSockets()
{
    const auto entries = m_sockets;
    m_sockets.clear();
    for (const auto &entry : entries) {
        if (!entry.socket)
            continue;
        entry.socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("server closed the socket"));
        Q_EMIT socketDisconnected(entry.registryId);
    }
}

void FakeManagementServer::abortSockets()
{
    const auto entries = m_sockets;
    m_sockets.clear();
    for (const auto &entry : entries) {
        if (!entry.socket)
            continue;
        entry.socket->abort();
        entry.socket->deleteLater();
        Q_EMIT socketDisconnected(entry.registryId);
    }
}

std::optional<FakeRequest> FakeManagementServer::socketHandshake(const QString &registryId) const
{
    const auto it = m_handshakes.constFind(registryId);
    if (it == m_handshakes.cend())
        return std::nullopt;
    return *it;
}

void FakeManagementServer::onNewConnection()
{
    while (QTcpSocket *socket = m_tcpServer->nextPendingConnection())
        m_connections.append(new FakeHttpConnection(socket, this));
}

void FakeManagementServer::forgetConnection(QObject *connection)
{
    m_connections.removeIf([connection](const QPointer<QObject> &entry) { return !entry || entry == connection; });
}

bool FakeManagementServer::takeUpgrade(QTcpSocket *socket, const FakeRequest &handshake)
{
    if (handshake.method != "GET" || handshake.header("Upgrade").toLower() != "websocket" ||
        !fakehttp::pathMatches(kSocketPattern, handshake.path))
        return false;
    FakeRequest request = handshake;
    request.receivedAt = QDateTime::currentDateTimeUtc();
    // A scripted answer on the socket path refuses the upgrade with that answer.
    for (const auto &route : m_routes) {
        const bool live = !route.queue.isEmpty() || route.standing || route.handler;
        if (live && methodMatches(route.method, "GET") && fakehttp::pathMatches(route.path, request.path))
            return false;
    }
    const QString registryId = segment(request.path, 3);
    m_log.append(request);
    m_handshakes.insert(registryId, request);
    m_pendingUpgrades.removeIf([](const PendingUpgrade &pending) { return !pending.socket; });
    m_pendingUpgrades.append(PendingUpgrade{socket, socket->peerPort(), registryId});
    // The HTTP side lets go first: the WebSocket server re-emits readyRead at once.
    QObject::disconnect(socket, nullptr, socket->parent(), nullptr);
    socket->setParent(this);
    m_wsServer->handleConnection(socket);
    Q_EMIT requestReceived(request);
    return true;
}

void FakeManagementServer::onNewWebSocket()
{
    while (QWebSocket *socket = m_wsServer->nextPendingConnection()) {
        socket->setParent(this);
        QString registryId = segment(socket->requestUrl().path(QUrl::FullyEncoded), 3);
        for (qsizetype i = 0; i < m_pendingUpgrades.size(); ++i) {
            const PendingUpgrade &pending = m_pendingUpgrades.at(i);
            if (pending.socket && pending.peerPort == socket->peerPort()) {
                registryId = pending.registryId;
                // The WebSocket server would delete the TCP socket on disconnect while the
                // WebSocket still points at it; tie the two lives together instead.
                QObject::disconnect(pending.socket, nullptr, m_wsServer, nullptr);
                pending.socket->setParent(socket);
                m_pendingUpgrades.removeAt(i);
                break;
            }
        }
        m_sockets.append(SocketEntry{registryId, socket});
        connect(socket, &QWebSocket::disconnected, this, [this, socket, registryId] {
            const auto before = m_sockets.size();
            m_sockets.removeIf([socket](const SocketEntry &entry) { return !entry.socket || entry.socket == socket; });
            if (m_sockets.size() != before)
                Q_EMIT socketDisconnected(registryId);
            socket->deleteLater();
        });
        Q_EMIT socketConnected(registryId);
    }
}

FakeResponse FakeManagementServer::answer(const FakeRequest &request)
{
    m_log.append(request);
    Q_EMIT requestReceived(request);
    if (auto scripted = scriptedAnswer(request))
        return *scripted;
    if (auto file = staticAnswer(request))
        return *file;
    if (auto builtIn = defaultAnswer(request))
        return *builtIn;
    return FakeResponse::failure(404, QStringLiteral("Not found"));
}

std::optional<FakeResponse> FakeManagementServer::scriptedAnswer(const FakeRequest &request)
{
    Route *chosen = nullptr;
    auto live = [&](const Route &route) {
        return methodMatches(route.method, request.method) && fakehttp::pathMatches(route.path, request.path) &&
               (!route.queue.isEmpty() || route.standing || route.handler);
    };
    for (auto &route : m_routes) {
        if (!route.path.contains(QLatin1Char('*')) && live(route)) {
            chosen = &route;
            break;
        }
    }
    for (auto it = m_routes.rbegin(); !chosen && it != m_routes.rend(); ++it) {
        if (live(*it))
            chosen = &*it;
    }
    if (!chosen)
        return std::nullopt;
    if (!chosen->queue.isEmpty())
        return chosen->queue.takeFirst();
    if (chosen->standing)
        return chosen->standing;
    const Handler handler = chosen->handler; // the handler may change the routes
    try {
        return handler(request);
    } catch (const std::exception &error) {
        return FakeResponse::failure(500, QString::fromUtf8(error.what()));
    }
}

std::optional<FakeResponse> FakeManagementServer::staticAnswer(const FakeRequest &request) const
{
    if (request.method != "GET" && request.method != "HEAD")
        return std::nullopt;
    for (const auto &[prefix, dir] : m_staticDirs) {
        if (!request.path.startsWith(prefix + QLatin1Char('/')))
            continue;
        const QString relative = QUrl::fromPercentEncoding(request.path.mid(prefix.size() + 1).toUtf8());
        const QStringList parts = relative.split(QLatin1Char('/'));
        const bool escapes = relative.isEmpty() || relative.contains(QLatin1Char('\\')) ||
                             relative.contains(QChar(0)) || relative.startsWith(QLatin1Char('/')) ||
                             std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
                                 return part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..");
                             });
        if (escapes)
            return FakeResponse::failure(403, QStringLiteral("Path refused"));
        const QFileInfo info(dir + QLatin1Char('/') + relative);
        const QString root = QFileInfo(dir).canonicalFilePath();
        if (!info.exists() || !info.isFile())
            return FakeResponse::failure(404, QStringLiteral("No such file"));
        // A symbolic link may still point outside the folder.
        if (root.isEmpty() || !info.canonicalFilePath().startsWith(root + QLatin1Char('/')))
            return FakeResponse::failure(403, QStringLiteral("Path refused"));
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return FakeResponse::failure(403, QStringLiteral("Unreadable"));
        FakeResponse response;
        response.body = file.readAll();
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        response.headers.emplaceBack("Content-Type", type.name().toLatin1());
        return response;
    }
    return std::nullopt;
}

std::optional<FakeResponse> FakeManagementServer::defaultAnswer(const FakeRequest &request)
{
    using nlohmann::ordered_json;
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    const QString &path = request.path;
    auto text = [](const QString &value) { return value.toStdString(); };

    if (get && path == QStringLiteral("/health")) {
        // Not wrapped: the screen reads status and timestamp at the top level.
        ordered_json health;
        health["status"] = "healthy";
        health["timestamp"] = text(Clock::instance()->nowUtc().toString(Qt::ISODateWithMs));
        return FakeResponse::json(health);
    }
    if (post && path == QStringLiteral("/public/screen/register")) {
        if (!request.json().is_object())
            return FakeResponse::failure(400, QStringLiteral("Expected a JSON object"));
        ordered_json body;
        body["registryId"] = text(m_registryId);
        body["isLinked"] = m_pairing && m_pairing->registryId == m_registryId;
        body["qrPath"] = text(m_qrPath);
        body["deviceApiKey"] = text(m_deviceApiKey);
        return FakeResponse::envelope(body);
    }
    if (get && fakehttp::pathMatches(QStringLiteral("/public/screens/registry/*"), path)) {
        if (!m_pairing || m_pairing->registryId != segment(path, 4))
            return FakeResponse::failure(404, QStringLiteral("Screen not found"));
        ordered_json body;
        body["screenId"] = text(m_pairing->screenId);
        body["isLinked"] = true;
        body["companyId"] = text(m_pairing->companyId);
        body["name"] = text(m_pairing->name);
        body["splashScreen"] = nullptr;
        return FakeResponse::envelope(body);
    }
    if (get && fakehttp::pathMatches(QStringLiteral("/screens/*"), path)) {
        const QString screenId = segment(path, 2);
        const bool known = (m_pairing && m_pairing->screenId == screenId) || m_screenTypes.contains(screenId);
        if (!known)
            return FakeResponse::failure(404, QStringLiteral("Screen not found"));
        ordered_json body;
        body["screenId"] = text(screenId);
        if (const auto it = m_screenTypes.constFind(screenId); it != m_screenTypes.cend()) {
            body["screenType"] = text(it->first);
            body["appKey"] = text(it->second);
        } else {
            body["screenType"] = nullptr;
            body["appKey"] = nullptr;
        }
        return FakeResponse::envelope(body);
    }
    if (get && fakehttp::pathMatches(QStringLiteral("/screen-assignments/screen/*/with-fallback"), path)) {
        const auto it = m_assignments.constFind(segment(path, 3));
        if (it == m_assignments.cend())
            return FakeResponse::failure(404, QStringLiteral("No assignment"));
        return FakeResponse::envelope(*it);
    }
    if (post && path == QStringLiteral("/screenshots/upload")) {
        const QString screenId = request.query.queryItemValue(QStringLiteral("screenId"), QUrl::FullyDecoded);
        if (screenId.isEmpty() || !hasFilePart(request))
            return FakeResponse::failure(400, QStringLiteral("Expected screenId and a multipart file"));
        ordered_json body;
        body["filePath"] =
            text(QStringLiteral("/uploads/screenshots/%1/screenshot-%2.png").arg(screenId).arg(++m_serial));
        return FakeResponse::envelope(body);
    }
    if (post && fakehttp::pathMatches(QStringLiteral("/public/screens/*/log"), path)) {
        if (!hasFilePart(request))
            return FakeResponse::failure(400, QStringLiteral("Expected a multipart file"));
        ordered_json body;
        body["id"] = ++m_serial;
        return FakeResponse::envelope(body);
    }
    const bool jsonPost = path == QStringLiteral("/content-playback/sessions") ||
                          path == QStringLiteral("/content-playback/events") ||
                          path == QStringLiteral("/plesko/api/FeedbackSubmissions/aggregate") ||
                          fakehttp::pathMatches(QStringLiteral("/public/screens/*/device-events"), path);
    if (post && jsonPost) {
        if (!isJsonBody(request))
            return FakeResponse::failure(400, QStringLiteral("Expected a JSON body"));
        ordered_json body;
        body["id"] = ++m_serial;
        // Playback records are created on the server side.
        return FakeResponse::envelope(body, path.startsWith(QStringLiteral("/content-playback/")) ? 201 : 200);
    }
    return std::nullopt;
}
