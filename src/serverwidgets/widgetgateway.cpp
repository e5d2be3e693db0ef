/*
 * Turns a GatewayUser into one POST request and the answer into a GatewayResult. send() resolves
 * the address first, then puts body(), headers() and options() together, awaits the client and
 * sorts the answer into an outcome. The query holds only the user and a borrowed client, so
 * changed identity values take effect at the next send(). Callers must look at the outcome before
 * they use the reply.
 */
#include "serverwidgets/widgetgateway.h"

#include "core/appstate.h"
#include "core/identitymanager.h"
#include "net/httpclient.h"

using Json = nlohmann::ordered_json;

GatewayUser GatewayUser::news()
{
    return {QStringLiteral("news"), QStringLiteral("mediastack"), true, false, 10000, 10000, QStringLiteral("news")};
}

GatewayUser GatewayUser::tagesschau()
{
    // The values fill the struct in declaration order: no server headers, forced refresh, then
    // 15000 ms to connect and 15000 ms to receive.
    return {QStringLiteral("news"),      QStringLiteral("tagesschau"), false, true, 15000, 15000,
            QStringLiteral("tagesschau")};
}

GatewayUser GatewayUser::stock()
{
    // Connecting may take 10 s, but the answer gets 30 s.
    return {QStringLiteral("stock"), QStringLiteral("twelvedata"), true, false, 10000, 30000, QStringLiteral("stock")};
}

GatewayUser GatewayUser::weather()
{
    return {QStringLiteral("weather"), QStringLiteral("openweather"), true, false, 10000, 10000,
            QStringLiteral("weather")};
}

WidgetGatewayQuery::WidgetGatewayQuery(GatewayUser user, HttpClient *client) : m_user(std::move(user)), m_client(client)
{
}

std::optional<QUrl> WidgetGatewayQuery::address(const GatewayUser &user)
{
    IdentityManager &identity = IdentityManager::instance();
    const std::optional<QString> host = identity.get_IpAddress();
    const std::optional<QString> port = identity.get_PortServiceIp();
    const std::optional<QString> scheme = identity.get_ConnectionType();
    // One missing value is enough to give no address at all. With all three stored, news() leads
    // to the path /gateway/widgets/news-main/partners/mediastack/query.
    if (!host || !port || !scheme)
        return std::nullopt;
    // The scheme as stored and the port straight before the path: nothing is put in between.
    return QUrl(*scheme + QStringLiteral("://") + *host + QLatin1Char(':') + *port +
                QStringLiteral("/gateway/widgets/") + user.kind + QStringLiteral("-main/partners/") + user.partner +
                QStringLiteral("/query"));
}

std::unique_ptr<HttpClient> WidgetGatewayQuery::makeClient()
{
    auto client = std::make_unique<HttpClient>();
    client->setRequestLogger(RequestLogger::consoleOnly());
    return client;
}

HttpHeaders WidgetGatewayQuery::headers() const
{
    HttpHeaders headers;
    // An empty key leaves the header out instead of sending it without a value.
    const QString key = AppState::deviceApiKey();
    if (!key.isEmpty())
        headers.append({QByteArrayLiteral("X-Device-Key"), key.toUtf8()});
    if (m_user.serverHeaders) {
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        headers.append({QByteArrayLiteral("X-Api-Version"), QByteArrayLiteral("1.0")});
        // Unlike the device key, this header is sent even when no company id is stored, then with
        // an empty value.
        headers.append(
            {QByteArrayLiteral("CompanyId"), IdentityManager::instance().get_CompanyId().value_or(QString()).toUtf8()});
    }
    return headers;
}

Json WidgetGatewayQuery::body(const Json &parameters) const
{
    Json body = Json::object();
    // Parameters that are null, a list or a plain value become {}, so the receiver finds an object
    // here in every case.
    body["parameters"] = parameters.is_object() ? parameters : Json::object();
    body["forceRefresh"] = m_user.forceRefresh;
    return body;
}

HttpOptions WidgetGatewayQuery::options() const
{
    HttpOptions options;
    options.headers = headers();
    options.connectTimeoutMs = m_user.connectTimeoutMs;
    options.receiveTimeoutMs = m_user.receiveTimeoutMs;
    options.logTag = m_user.logTag;
    options.logBody = true;
    return options;
}

QCoro::Task<GatewayResult> WidgetGatewayQuery::send(Json parameters, CancelToken token)
{
    GatewayResult result;
    // The address is checked before the token, so a cancelled query without an address reports
    // NoAddress.
    const std::optional<QUrl> url = address(m_user);
    if (!url) {
        result.outcome = GatewayResult::Outcome::NoAddress;
        result.error = QStringLiteral("server address not stored");
        co_return result;
    }
    if (token.isCancelled()) {
        result.outcome = GatewayResult::Outcome::Cancelled;
        co_return result;
    }
    // The client pointer, payload and options are locals of the coroutine and live across the
    // await. After it only locals are used, so nothing below reads a member.
    HttpClient *client = m_client;
    const Json payload = body(parameters);
    const HttpOptions sendOptions = options();
    result.response = co_await client->postJson(*url, payload, sendOptions);
    // Cancellation wins over whatever came back, success or failure; the response itself stays in
    // the result.
    if (token.isCancelled()) {
        result.outcome = GatewayResult::Outcome::Cancelled;
        co_return result;
    }
    if (!result.response.ok) {
        result.outcome = GatewayResult::Outcome::Failed;
        // Without a message the status stands in, for example "HTTP 503".
        result.error = result.response.errorMessage.isEmpty()
                           ? QStringLiteral("HTTP ") + QString::number(result.response.status)
                           : result.response.errorMessage;
        co_return result;
    }
    result.outcome = GatewayResult::Outcome::Ok;
    // A successful answer whose body is not JSON is still Ok, with a null reply, so callers must
    // check the reply's shape as well.
    result.reply = result.response.json().value_or(Json());
    co_return result;
}
