#include "fakekioskserver.h"

#include <QUrl>

#include "fakesignalrhub.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 kMaxBodyBytes = 1024 * 1024;
const QString kHubPath = QStringLiteral("/hubs/qms");

QString segment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

} // namespace

FakeKioskServer::FakeKioskServer(QObject *parent)
    : QObject(parent), m_front(new FakeHttpFront(*this, kMaxBodyBytes, this)), m_hub(new FakeSignalRHub(kHubPath, this))
{
    m_hub->m_host = m_front;
    setJoinReply(QStringLiteral("JoinKiosk"), nullptr);
    setJoinReply(QStringLiteral("JoinBranch"), nullptr);
}

FakeKioskServer::~FakeKioskServer()
{
    close();
}

bool FakeKioskServer::listen(quint16 port)
{
    return m_front->listen(port);
}

void FakeKioskServer::close()
{
    m_front->close();
    m_hub->close();
}

quint16 FakeKioskServer::port() const
{
    return m_front->port();
}

QString FakeKioskServer::servicesPath(const QString &screenId)
{
    return QStringLiteral("/kiosks/") + segment(screenId) + QStringLiteral("/services");
}

QString FakeKioskServer::ticketsPath(const QString &kioskId)
{
    return QStringLiteral("/kiosks/") + segment(kioskId) + QStringLiteral("/tickets");
}

QString FakeKioskServer::checkInPath(const QString &reference)
{
    return QStringLiteral("/online-bookings/") + segment(reference) + QStringLiteral("/check-in");
}

FakeResponse FakeKioskServer::success(const Json &body, int status)
{
    return FakeResponse::envelope(body, status, true);
}

FakeResponse FakeKioskServer::refusal(int status, const Json &message, const Json &code, const Json &codeText)
{
    Json reply = Json::object();
    reply["isSuccess"] = false;
    if (!message.is_null())
        reply["message"] = message;
    if (!code.is_null())
        reply["code"] = code;
    if (!codeText.is_null())
        reply["codeText"] = codeText;
    return FakeResponse::json(reply, status);
}

void FakeKioskServer::setRoute(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    m_routes[routeKey(method, path)].standing = response;
}

void FakeKioskServer::enqueue(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    m_routes[routeKey(method, path)].queue.append(response);
}

QList<FakeRequest> FakeKioskServer::requests(const QByteArray &method, const QString &path) const
{
    QList<FakeRequest> out;
    for (const FakeRequest &request : m_log) {
        if (request.method == method && request.path == path)
            out.append(request);
    }
    return out;
}

void FakeKioskServer::setJoinReply(const QString &method, const Json &reply)
{
    m_hub->setHandler(method, [reply, method](const FakeSignalRHub::Invocation &call) {
        if (!reply.is_null())
            return FakeSignalRHub::Completion::value(reply);
        Json joined = Json::object();
        joined["joined"] = true;
        if (method == QLatin1String("JoinKiosk")) {
            const Json &id = call.arguments.empty() ? Json() : call.arguments.front();
            joined["group"] = "kiosk:" + (id.is_string() ? id.get<std::string>() : std::string());
        }
        return FakeSignalRHub::Completion::value(joined);
    });
}

int FakeKioskServer::pushEvent(const Json &event)
{
    return m_hub->invokeClient(QStringLiteral("qmsEvent"), Json::array({event}));
}

int FakeKioskServer::pushQueueCount(const Json &payload)
{
    return m_hub->invokeClient(QStringLiteral("queueCountChanged"), Json::array({payload}));
}

FakeResponse FakeKioskServer::answer(const FakeRequest &request)
{
    if (request.path == kHubPath || request.path.startsWith(kHubPath + QLatin1Char('/')))
        return m_hub->answer(request);
    m_log.append(request);
    Q_EMIT requestReceived(request);
    auto it = m_routes.find(routeKey(request.method, request.path));
    if (it == m_routes.end())
        return FakeResponse::failure(404, QStringLiteral("Not found"));
    if (!it->queue.isEmpty())
        return it->queue.takeFirst();
    return it->standing;
}

FakeUpgradeOutcome FakeKioskServer::takeUpgrade(QTcpSocket *socket, const FakeRequest &request)
{
    if (request.path == kHubPath)
        return m_hub->takeUpgrade(socket, request);
    return FakeUpgradeOutcome::declined();
}
