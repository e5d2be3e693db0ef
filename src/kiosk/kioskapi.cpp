#include "kiosk/kioskapi.h"

#include "base/jsontext.h"
#include "core/appconfig.h"
#include "core/appstate.h"
#include "core/identitymanager.h"
#include "kiosk/kioskjson.h"
#include "net/httpclient.h"

namespace kiosk {

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kReceiveTimeoutMs = 15000;

QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

// The reply's data: JSON, and a JSON text inside it decoded once more; none for anything else.
std::optional<Json> replyData(const QByteArray &body)
{
    auto data = parseJson(body);
    if (data && data->is_string())
        data = parseJson(QByteArray::fromStdString(data->get<std::string>()));
    return data;
}

KioskApiException exceptionFrom(int status, const std::optional<Json> &data)
{
    KioskApiException e;
    e.status = status;
    if (data && data->is_object()) {
        e.message = textOrNone(at(*data, "message"));
        e.code = roundedOf(at(*data, "code"));
        e.codeText = textOrNone(at(*data, "codeText"));
    }
    return e;
}

// The inner body of a successful envelope, or none.
std::optional<Json> successBody(const std::optional<Json> &data)
{
    if (!data || !data->is_object())
        return std::nullopt;
    const Json &success = at(*data, "isSuccess");
    const Json &body = at(*data, "body");
    if (!success.is_boolean() || !success.get<bool>() || !body.is_object())
        return std::nullopt;
    return body;
}

KioskError transportError(const HttpResponse &response)
{
    KioskError e;
    e.transport = httpErrorKindName(response.error) + QStringLiteral(": ") + response.errorMessage;
    return e;
}

} // namespace

QString KioskApiException::toString() const
{
    return QStringLiteral("KioskApiException(http ") + (status ? QString::number(*status) : QStringLiteral("null")) +
           QStringLiteral(", code ") + (code ? QString::number(*code) : QStringLiteral("null")) + QLatin1Char(' ') +
           orNull(codeText) + QStringLiteral("): ") + (message ? *message : QStringLiteral("unreadable response"));
}

QString KioskError::toString() const
{
    return api ? api->toString() : transport;
}

KioskIssuedTicket KioskIssuedTicket::fromJson(const Json &body)
{
    KioskIssuedTicket t;
    t.body = mapOrEmpty(body);
    const Json &inner = at(t.body, "ticket");
    t.ticket = inner.is_object() ? inner : t.body;
    t.ticketId = strOf(at(t.ticket, "ticketId"));
    t.queueBranchServiceId = strOf(at(t.ticket, "queueBranchServiceId"));
    t.ticketPrefix = strOf(at(t.ticket, "ticketPrefix"));
    t.ticketNumber = roundedOf(at(t.ticket, "ticketNumber"));
    t.ticketReference = textOrNone(at(t.ticket, "ticketReference"));
    const Json &names = at(t.ticket, "queueBranchServiceText");
    if (names.is_array()) {
        for (const Json &item : names) {
            const QString code = strOf(at(item, "languageCode"));
            if (!t.serviceText.contains(code))
                t.serviceTextOrder << code;
            t.serviceText.insert(code, strOf(at(item, "text")));
        }
    }
    // The reply's own figure, else the ticket's.
    const auto count = [&t](const char *key) {
        return roundedOf(at(t.body, key)).has_value() ? intOf(at(t.body, key)) : intOf(at(t.ticket, key));
    };
    t.waitingTicketsAhead = count("waitingTicketsAhead");
    t.estimatedWaitingMinutes = count("estimatedWaitingMinutes");
    return t;
}

QString KioskIssuedTicket::displayNumber() const
{
    const QString number = ticketNumber ? QString::number(*ticketNumber) : QString();
    if (ticketPrefix.isEmpty())
        return number;
    return number.isEmpty() ? ticketPrefix : ticketPrefix + QLatin1Char('-') + number;
}

std::optional<Json> KioskIssuedTicket::receiptConfiguration() const
{
    const Json &configuration = at(at(body, "receiptDesign"), "configuration");
    if (configuration.is_object())
        return configuration;
    if (configuration.is_string()) {
        auto parsed = parseJson(QByteArray::fromStdString(configuration.get<std::string>()));
        if (parsed && parsed->is_object())
            return parsed;
    }
    return std::nullopt;
}

KioskFieldValue KioskFieldValue::forField(const KioskRequiredField &field, const QString &serviceId, QString value,
                                          std::optional<QString> fileName)
{
    KioskFieldValue v;
    v.queueBranchServiceId =
        field.queueBranchServiceId && !field.queueBranchServiceId->isEmpty() ? *field.queueBranchServiceId : serviceId;
    v.serviceRequiredDataId = field.serviceRequiredDataId;
    v.value = std::move(value);
    v.fileName = std::move(fileName);
    return v;
}

Json KioskTicketRequest::toJson() const
{
    Json body = Json::object();
    body["queueBranchServiceId"] = queueBranchServiceId.toStdString();
    body["customerId"] = nullptr;
    body["customerTypeId"] = customerTypeId ? Json(customerTypeId->toStdString()) : Json();
    body["languageCode"] = languageCode.toStdString();
    Json values = Json::array();
    for (const KioskFieldValue &v : fieldValues) {
        if (v.value.isEmpty())
            continue;
        Json item = Json::object();
        item["queueBranchServiceId"] = v.queueBranchServiceId.toStdString();
        item["serviceRequiredDataId"] = v.serviceRequiredDataId.toStdString();
        item["value"] = v.value.toStdString();
        item["fileName"] = v.fileName ? Json(v.fileName->toStdString()) : Json();
        values.push_back(std::move(item));
    }
    body["fieldValues"] = std::move(values);
    return body;
}

KioskApi::KioskApi(QString scheme, QString host, Sources sources, QObject *parent)
    : QObject(parent), m_scheme(std::move(scheme)), m_host(std::move(host)), m_sources(std::move(sources))
{
    if (!m_sources.http) {
        m_ownHttp = new HttpClient(this);
        m_sources.http = m_ownHttp;
    }
}

KioskApi::~KioskApi() = default;

QString KioskApi::baseUrl() const
{
    QUrl url;
    url.setScheme(m_scheme);
    url.setHost(m_host);
    url.setPort(m_sources.port);
    return url.toString(QUrl::FullyEncoded);
}

QUrl KioskApi::urlFor(const QStringList &segments) const
{
    QByteArray path;
    for (const QString &segment : segments)
        path += '/' + QUrl::toPercentEncoding(segment);
    QUrl url(baseUrl());
    url.setPath(QString::fromLatin1(path), QUrl::TolerantMode);
    return url;
}

HttpHeaders KioskApi::headers() const
{
    const QString companyId =
        m_sources.companyId ? m_sources.companyId() : IdentityManager::instance().get_CompanyId().value_or(QString());
    const QString realm = m_sources.xRealm ? m_sources.xRealm() : AppConfig::XRealm();
    const QString key = m_sources.deviceKey ? m_sources.deviceKey() : AppState::deviceApiKey();
    HttpHeaders h;
    h.append({QByteArrayLiteral("accept"), QByteArrayLiteral("*/*")});
    if (!companyId.isEmpty())
        h.append({QByteArrayLiteral("CompanyId"), companyId.toUtf8()});
    h.append({QByteArrayLiteral("X-Realm"), realm.toUtf8()});
    if (!key.isEmpty())
        h.append({QByteArrayLiteral("X-Device-Key"), key.toUtf8()});
    return h;
}

QCoro::Task<KioskResult<KioskServicesData>> KioskApi::fetchServices(QString screenId)
{
    using Result = KioskResult<KioskServicesData>;
    HttpOptions options;
    options.headers = headers();
    options.connectTimeoutMs = kConnectTimeoutMs;
    options.receiveTimeoutMs = kReceiveTimeoutMs;
    options.logTag = QStringLiteral("kiosk services");
    const QUrl url = urlFor({QStringLiteral("kiosks"), screenId, QStringLiteral("services")});
    QPointer<HttpClient> http = m_sources.http;
    if (!http)
        co_return Result::failure({std::nullopt, QStringLiteral("no HTTP client")});
    const HttpResponse response = co_await http->get(url, options);
    // Statuses from 500 up are not read: the caller gets the client's error as it is.
    if (response.status <= 0 || response.status >= 500 ||
        (response.error != HttpErrorKind::None && response.error != HttpErrorKind::HttpStatus))
        co_return Result::failure(transportError(response));
    const auto data = replyData(response.body);
    if (const auto body = successBody(data))
        co_return Result::success(KioskServicesData::fromJson(*body));
    co_return Result::failure({exceptionFrom(response.status, data), QString()});
}

QCoro::Task<KioskResult<KioskIssuedTicket>> KioskApi::createTicket(QString kioskId, KioskTicketRequest request)
{
    return postTicket(urlFor({QStringLiteral("kiosks"), kioskId, QStringLiteral("tickets")}), request.toJson());
}

QCoro::Task<KioskResult<KioskIssuedTicket>> KioskApi::checkInBooking(QString reference, QString branchId,
                                                                     QString languageCode)
{
    Json body = Json::object();
    body["branchId"] = branchId.toStdString();
    body["languageCode"] = languageCode.toStdString();
    return postTicket(urlFor({QStringLiteral("online-bookings"), reference, QStringLiteral("check-in")}),
                      std::move(body));
}

QCoro::Task<KioskResult<KioskIssuedTicket>> KioskApi::postTicket(QUrl url, Json body)
{
    using Result = KioskResult<KioskIssuedTicket>;
    HttpOptions options;
    options.headers = headers();
    options.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    options.connectTimeoutMs = kConnectTimeoutMs;
    options.receiveTimeoutMs = kReceiveTimeoutMs;
    options.logTag = QStringLiteral("kiosk ticket");
    QPointer<HttpClient> http = m_sources.http;
    if (!http)
        co_return Result::failure({std::nullopt, QStringLiteral("no HTTP client")});
    const HttpResponse response = co_await http->postJson(url, std::move(body), options);
    // Every status is a reply here; only no reply at all is the client's error.
    if (response.status <= 0 || (response.error != HttpErrorKind::None && response.error != HttpErrorKind::HttpStatus))
        co_return Result::failure(transportError(response));
    const auto data = replyData(response.body);
    if (const auto inner = successBody(data))
        co_return Result::success(KioskIssuedTicket::fromJson(*inner));
    co_return Result::failure({exceptionFrom(response.status, data), QString()});
}

bool shouldRetryOnce(const KioskError &error)
{
    if (!error.api)
        return false;
    const KioskApiException &e = *error.api;
    if (e.code && (*e.code == 7017 || *e.code == 6903))
        return true;
    return e.codeText && (*e.codeText == QLatin1String("OnlineBookingConflict") ||
                          *e.codeText == QLatin1String("AdminReferenceUnavailable"));
}

} // namespace kiosk
