#include "fakequeueserver.h"

#include <QUrl>

#include "fakesignalrhub.h"

using Json = nlohmann::ordered_json;

namespace {
constexpr qint64 kMaxBodyBytes = 1024 * 1024;
const QString kHubPath = QStringLiteral("/hubs/qms");
} // namespace

FakeQueueServer::FakeQueueServer(QObject *parent)
    : QObject(parent), m_front(new FakeHttpFront(*this, kMaxBodyBytes, this)), m_hub(new FakeSignalRHub(kHubPath, this))
{
    m_hub->m_host = m_front;
    for (const char *kind : {"HallDisplay", "DeskDisplay"})
        setJoinReply(QString::fromLatin1(kind), nullptr);
}

FakeQueueServer::~FakeQueueServer()
{
    close();
}

bool FakeQueueServer::listen(quint16 port)
{
    return m_front->listen(port);
}

void FakeQueueServer::close()
{
    m_front->close();
    m_hub->close();
}

quint16 FakeQueueServer::port() const
{
    return m_front->port();
}

QString FakeQueueServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeQueueServer::livePath(const QString &kind, const QString &screenId)
{
    return QLatin1Char('/') + kind + QStringLiteral("-displays/") +
           QString::fromLatin1(QUrl::toPercentEncoding(screenId)) + QStringLiteral("/live");
}

FakeResponse FakeQueueServer::live(const Json &body, int status, const QString &codeText)
{
    Json reply = Json::object();
    reply["isSuccess"] = status >= 200 && status < 300;
    reply["codeText"] = codeText.toStdString();
    reply["body"] = body;
    return FakeResponse::json(reply, status);
}

FakeResponse FakeQueueServer::raw(const QByteArray &bytes, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = bytes;
    response.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    return response;
}

void FakeQueueServer::setLive(const QString &kind, const QString &screenId, const FakeResponse &response)
{
    m_routes[livePath(kind, screenId)].standing = response;
}

void FakeQueueServer::enqueueLive(const QString &kind, const QString &screenId, const FakeResponse &response)
{
    m_routes[livePath(kind, screenId)].queue.append(response);
}

int FakeQueueServer::liveRequests(const QString &kind, const QString &screenId) const
{
    const QString path = livePath(kind, screenId);
    int n = 0;
    for (const FakeRequest &request : m_log)
        n += request.path == path ? 1 : 0;
    return n;
}

void FakeQueueServer::setJoinReply(const QString &groupKind, const Json &reply)
{
    m_hub->setHandler(QStringLiteral("Join") + groupKind, [reply, groupKind](const FakeSignalRHub::Invocation &call) {
        if (!reply.is_null())
            return FakeSignalRHub::Completion::value(reply);
        Json joined = Json::object();
        joined["joined"] = true;
        const Json &id = call.arguments.empty() ? Json() : call.arguments.front();
        joined["groups"] = Json::array({groupKind.toStdString() + ":" + (id.is_string() ? id.get<std::string>() : "")});
        return FakeSignalRHub::Completion::value(joined);
    });
}

QStringList FakeQueueServer::groupCalls() const
{
    QStringList calls;
    for (const FakeSignalRHub::Invocation &call : m_hub->invocations()) {
        if (!call.target.startsWith(QLatin1String("Join")) && !call.target.startsWith(QLatin1String("Leave")))
            continue;
        const Json &id = call.arguments.empty() ? Json() : call.arguments.front();
        calls << call.target + QLatin1Char(':') + QString::fromStdString(id.is_string() ? id.get<std::string>() : "");
    }
    return calls;
}

int FakeQueueServer::pushEvent(const QString &entityType, const QString &eventType)
{
    Json payload = Json::object();
    payload["entityType"] = entityType.toStdString();
    payload["eventType"] = eventType.toStdString();
    return m_hub->invokeClient(QStringLiteral("qmsEvent"), Json::array({payload}));
}

FakeResponse FakeQueueServer::answer(const FakeRequest &request)
{
    if (request.path == kHubPath || request.path.startsWith(kHubPath + QLatin1Char('/')))
        return m_hub->answer(request);
    m_log.append(request);
    Q_EMIT requestReceived(request);
    auto it = m_routes.find(request.path);
    if (request.method != "GET" || it == m_routes.end())
        return FakeResponse::failure(404, QStringLiteral("Not found"));
    if (!it->queue.isEmpty())
        return it->queue.takeFirst();
    return it->standing;
}

FakeUpgradeOutcome FakeQueueServer::takeUpgrade(QTcpSocket *socket, const FakeRequest &request)
{
    if (request.path == kHubPath)
        return m_hub->takeUpgrade(socket, request);
    return FakeUpgradeOutcome::declined();
}
