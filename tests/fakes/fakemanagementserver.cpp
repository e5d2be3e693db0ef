#include "fakemanagementserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTcpSocket>
#include <QWebSocket>

#include <exception>
#include <utility>

#include "base/clock.h"
#include "fakesignalrhub.h"

namespace {

// 128 MiB, or 134217728 bytes; the front answers 413 to a longer Content-Length.
constexpr qint64 kMaxBodyBytes = 128LL * 1024 * 1024;
const QString kSocketPattern = QStringLiteral("/ws/screen/*");

// The leading slash makes part 0 empty, so in "/ws/screen/abc" index 3 is "abc". Decoding follows
// the split, so "a%2Fb" stays one segment and becomes "a/b". An index past the end gives an empty
// string.
QString segment(const QString &path, int index)
{
    return QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), index, index).toUtf8());
}

// A bare number or string is valid JSON but does not count as a body here.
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

// Works one way only: a GET route also serves HEAD, but a HEAD route does not serve GET. The
// comparison is case-sensitive, which is why the route setters convert methods to upper case.
bool methodMatches(const QByteArray &routeMethod, const QByteArray &method)
{
    return routeMethod == "*" || routeMethod == method || (routeMethod == "GET" && method == "HEAD");
}

} // namespace

FakeManagementServer::FakeManagementServer(QObject *parent)
    : QObject(parent), m_front(new FakeHttpFront(*this, kMaxBodyBytes, this)),
      m_door(new FakeWebSocketDoor(
          QStringLiteral("fake-management-server"),
          [this](QWebSocket *socket, const QString &registryId) { onNewWebSocket(socket, registryId); }, this))
{
}

// Closing has to happen here, while the members still exist: aborted sockets emit signals whose
// handlers use m_sockets. The base class would delete the child objects only after the members are
// gone.
FakeManagementServer::~FakeManagementServer()
{
    close();
}

bool FakeManagementServer::listen(quint16 port)
{
    return m_front->listen(port);
}

// The front goes first so that no new request or upgrade arrives while the sockets are cut. Next
// come sockets still in their handshake, then finished WebSockets, then the hubs. Log, routes and
// pairing survive, so a later listen() carries on with them.
void FakeManagementServer::close()
{
    m_front->close();
    m_door->abortPending();
    abortSockets();
    for (FakeSignalRHub *hub : std::as_const(m_hubs))
        hub->close();
}

bool FakeManagementServer::isListening() const
{
    return m_front->isListening();
}

void FakeManagementServer::setTls(const QSslConfiguration &configuration)
{
    m_front->setTls(configuration);
}

QString FakeManagementServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_front->isTls() ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

QUrl FakeManagementServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

// Returns copies in order of arrival. Screen upgrades that were accepted are included.
QList<FakeRequest> FakeManagementServer::requests(const QString &path) const
{
    QList<FakeRequest> found;
    for (const auto &request : m_log) {
        if (fakehttp::pathMatches(path, request.path))
            found << request;
    }
    return found;
}

// The method is compared as a route's would be: "GET" also finds HEAD requests and "*" finds every
// method. It is not converted here, so it is expected in upper case.
QList<FakeRequest> FakeManagementServer::requests(const QByteArray &method, const QString &path) const
{
    QList<FakeRequest> found;
    for (const auto &request : m_log) {
        if (methodMatches(method, request.method) && fakehttp::pathMatches(path, request.path))
            found << request;
    }
    return found;
}

// Finds a route by the exact text of method and path, or appends an empty one, which answers
// nothing until the caller fills it. Setting an existing route again keeps its place, which
// matters to the order in scriptedAnswer(). Callers use the reference at once and do not keep it.
FakeManagementServer::Route &FakeManagementServer::routeFor(const QByteArray &method, const QString &path)
{
    for (auto &route : m_routes) {
        if (route.method == method && route.path == path)
            return route;
    }
    m_routes.push_back(Route{method, path, std::nullopt, {}, {}});
    return m_routes.back();
}

// A route has either a standing response or a handler, so setting one clears the other. Queued
// responses stay and are still served first.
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

// Each queued response serves one request. When the queue is empty the route falls back to its
// standing response or handler; with neither, it is passed over as if it did not exist.
void FakeManagementServer::enqueueResponse(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    routeFor(method.toUpper(), path).queue.append(response);
}

// Drops the unused queue along with the route, so static folders and built-in answers show through
// again.
void FakeManagementServer::removeRoute(const QByteArray &method, const QString &path)
{
    const QByteArray upper = method.toUpper();
    std::erase_if(m_routes, [&](const Route &route) { return route.method == upper && route.path == path; });
}

void FakeManagementServer::setStaticDir(const QString &dir, const QString &urlPrefix)
{
    // Brings the prefix to one form: "files/" and "/files" both end up as "/files", so the same
    // mount is found and replaced.
    QString prefix = urlPrefix;
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!prefix.startsWith(QLatin1Char('/')))
        prefix.prepend(QLatin1Char('/'));
    // Removing first means that an empty dir just unmounts the prefix. A relative dir is resolved
    // now, so a later change of working directory does not move it.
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

// Holds one pairing at a time; a second call replaces the first. Registration reports isLinked
// only if this registry id equals the one given to setRegistration().
void FakeManagementServer::pairScreen(const QString &registryId, const QString &screenId, const QString &companyId,
                                      const QString &name)
{
    m_pairing = Pairing{registryId, screenId, companyId, name};
}

void FakeManagementServer::unpairScreen()
{
    m_pairing.reset();
}

// A JSON null removes the assignment, after which the built-in answer is 404.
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

// A registry id appears once per open socket, so it can occur more than once.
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

// Sends to every open socket of that registry id and returns false if there was none. True means
// the text was handed to a socket, not that the client received it. Since the text goes out
// unchanged, a test can also send something that is not JSON.
bool FakeManagementServer::sendFrame(const QString &registryId, const QString &text)
{
    bool sent = false;
    for (const auto &entry : m_sockets) {
        if (entry.socket && entry.registryId == registryId) {
            entry.socket->sendTextMessage(text);
            // Pushes the frame towards the network now instead of waiting for the event loop.
            entry.socket->flush();
            sent = true;
        }
    }
    return sent;
}

// Closes with a WebSocket close frame, so clients see an orderly end. The list is emptied
// beforehand: the disconnected handler then finds no entry and does not emit socketDisconnected a
// second time.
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

// Cuts the connections without a close frame, as if the server had vanished. As in dropSockets(),
// the list is emptied first so that the signal goes out once per socket.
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

// Leaves the connections open but deaf, so a client meets silence rather than a disconnect.
// Sockets that connect later are read as usual.
void FakeManagementServer::stopReadingSockets()
{
    for (const auto &entry : std::as_const(m_sockets)) {
        if (!entry.socket)
            continue;
        // The WebSocket answers pings as it reads; its connection (tied to it by the door)
        // simply stops telling it that data came.
        for (QTcpSocket *connection : entry.socket->findChildren<QTcpSocket *>())
            QObject::disconnect(connection, &QIODevice::readyRead, nullptr, nullptr);
    }
}

// Gives the latest accepted upgrade request for this id, and keeps giving it after the socket has
// closed.
std::optional<FakeRequest> FakeManagementServer::socketHandshake(const QString &registryId) const
{
    const auto it = m_handshakes.constFind(registryId);
    if (it == m_handshakes.cend())
        return std::nullopt;
    return *it;
}

FakeSignalRHub *FakeManagementServer::hostHub(const QString &hubPath)
{
    // A reference into the map: a missing path gets a null entry that is filled in place below, so
    // repeated calls return the same hub.
    FakeSignalRHub *&hub = m_hubs[hubPath];
    if (!hub) {
        hub = new FakeSignalRHub(hubPath, this);
        hub->m_host = m_front;
    }
    return hub;
}

// A hub owns its path and everything beneath it: "/hub" covers "/hub" and "/hub/negotiate" but not
// "/hubs".
FakeSignalRHub *FakeManagementServer::hubFor(const QString &path) const
{
    for (auto it = m_hubs.cbegin(); it != m_hubs.cend(); ++it) {
        if (path == it.key() || path.startsWith(it.key() + QLatin1Char('/')))
            return it.value();
    }
    return nullptr;
}

FakeUpgradeOutcome FakeManagementServer::takeUpgrade(QTcpSocket *socket, const FakeRequest &request)
{
    if (FakeSignalRHub *hub = hubFor(request.path))
        return hub->takeUpgrade(socket, request);
    if (request.method != "GET" || !fakehttp::pathMatches(kSocketPattern, request.path))
        return FakeUpgradeOutcome::declined();
    // A scripted answer on the socket path refuses the upgrade with that answer.
    for (const auto &route : m_routes) {
        // A route with an empty queue and neither response nor handler must not block the upgrade.
        const bool live = !route.queue.isEmpty() || route.standing || route.handler;
        if (live && methodMatches(route.method, "GET") && fakehttp::pathMatches(route.path, request.path))
            return FakeUpgradeOutcome::declined();
    }
    const QString registryId = segment(request.path, 3);
    // Logged only once the upgrade is certain; a declined one goes on to answer(), which logs it
    // there.
    m_log.append(request);
    // Stored before the hand-over, which may finish the handshake at once: a slot on
    // socketConnected can then already call socketHandshake(). For the same reason socketConnected
    // may come before requestReceived.
    m_handshakes.insert(registryId, request);
    m_door->handOver(socket, registryId);
    Q_EMIT requestReceived(request);
    return FakeUpgradeOutcome::taken();
}

void FakeManagementServer::onNewWebSocket(QWebSocket *socket, const QString &registryIdOfUpgrade)
{
    // Without a tag the id is taken from the WebSocket's own URL. The path is asked for fully
    // encoded because segment() does the decoding, which must happen only once.
    const QString registryId =
        registryIdOfUpgrade.isEmpty() ? segment(socket->requestUrl().path(QUrl::FullyEncoded), 3) : registryIdOfUpgrade;
    m_sockets.append(SocketEntry{registryId, socket});
    connect(socket, &QWebSocket::disconnected, this, [this, socket, registryId] {
        const auto before = m_sockets.size();
        m_sockets.removeIf([socket](const SocketEntry &entry) { return !entry.socket || entry.socket == socket; });
        // Unchanged size means dropSockets() or abortSockets() already removed the entry and
        // emitted the signal.
        if (m_sockets.size() != before)
            Q_EMIT socketDisconnected(registryId);
        socket->deleteLater();
    });
    // Emitted after the entry is listed, so a slot can call sendFrame() straight away.
    Q_EMIT socketConnected(registryId);
}

FakeResponse FakeManagementServer::answer(const FakeRequest &request)
{
    if (FakeSignalRHub *hub = hubFor(request.path))
        return hub->answer(request);
    // Logged before an answer is chosen, so a handler finds its own request in requests(), and
    // requests that end in 404 are recorded too.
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

// Hub requests are left out, matching answer(). A dropped connection arrives here with status 0.
void FakeManagementServer::answered(const FakeRequest &request, int status)
{
    if (!hubFor(request.path))
        Q_EMIT requestAnswered(request, status);
}

// Exact paths win over patterns whatever the order they were set in. Among several matching
// patterns the one created last wins, so a test can lay a newer pattern over an older one.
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
    // Skipped when an exact path was found.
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
    // Qt does not support exceptions passing through its event loop, so one derived from
    // std::exception becomes a 500 with its message.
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
    // The first folder whose prefix fits decides: a missing file there is a 404 and does not fall
    // through to the built-in answers. The added slash keeps "/files" from matching "/files2/x".
    for (const auto &[prefix, dir] : m_staticDirs) {
        if (!request.path.startsWith(prefix + QLatin1Char('/')))
            continue;
        // Decoded before the checks below, so that "a%2F..%2Fb" is judged as "a/../b" and refused.
        const QString relative = QUrl::fromPercentEncoding(request.path.mid(prefix.size() + 1).toUtf8());
        const QStringList parts = relative.split(QLatin1Char('/'));
        // Empty parts also rule out "a//b" and a trailing slash. The backslash is refused because
        // Windows treats it as a separator.
        const bool escapes = relative.isEmpty() || relative.contains(QLatin1Char('\\')) ||
                             relative.contains(QChar(0)) || relative.startsWith(QLatin1Char('/')) ||
                             std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
                                 return part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..");
                             });
        if (escapes)
            return FakeResponse::failure(403, QStringLiteral("Path refused"));
        const QFileInfo info(dir + QLatin1Char('/') + relative);
        // Empty when the folder does not exist. The comparison below appends a slash, so a root of
        // "/srv/a" does not accept "/srv/ab/x".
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
        // Goes by the file name alone; the content is not inspected.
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
        body["splashScreen"] = m_splashScreen;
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
