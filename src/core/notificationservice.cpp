#include "core/notificationservice.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <array>
#include <utility>

#include "base/appfunctions.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "core/notificationqueue.h"
#include "base/redaction.h"
#include "base/timetext.h"
#include "net/httpclient.h"
#include "net/serverheaders.h"

namespace {

NotificationService *g_override = nullptr;

// Both lookups search this table, and the queue stores these names: changing one makes entries
// already stored under the old name undecodable. A code without a row here gets an empty name,
// which fromJson rejects.
constexpr std::array kCodes{
    std::pair{DeviceNotificationCode::clockDrift, "clockDrift"},
    std::pair{DeviceNotificationCode::blackScreen, "blackScreen"},
    std::pair{DeviceNotificationCode::codecFallback, "codecFallback"},
    std::pair{DeviceNotificationCode::codecUnsupported, "codecUnsupported"},
    std::pair{DeviceNotificationCode::corruptedMedia, "corruptedMedia"},
    std::pair{DeviceNotificationCode::appRestarted, "appRestarted"},
    std::pair{DeviceNotificationCode::appCrashed, "appCrashed"},
    std::pair{DeviceNotificationCode::developerOptionsEnabled, "developerOptionsEnabled"},
    std::pair{DeviceNotificationCode::usbDebuggingEnabled, "usbDebuggingEnabled"},
    std::pair{DeviceNotificationCode::lowMemory, "lowMemory"},
    std::pair{DeviceNotificationCode::lowStorage, "lowStorage"},
    std::pair{DeviceNotificationCode::failedToDownloadLocally, "failedToDownloadLocally"},
};

struct ParsedTime {
    QDateTime time;
    int microsecond = 0;
};

// Reads the stored time text back: "YYYY-MM-DDTHH:MM:SS[.fraction of up to six digits]" with "Z"
// (or an offset, or nothing, which reads as UTC).
std::optional<ParsedTime> parseTimeText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})(?:\.(\d{1,6}))?(Z|[+-]\d{2}:\d{2})?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    QTime time = QTime::fromString(match.captured(2), Qt::ISODate);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Padding on the right gives the digits their place value: ".5" becomes "500000", so 500 ms
    // and 0 µs, while ".123456" splits into 123 ms and 456 µs. No fraction gives zeros.
    const QString fraction = match.captured(3).leftJustified(6, QLatin1Char('0'));
    time = time.addMSecs(fraction.left(3).toInt());
    ParsedTime parsed;
    parsed.microsecond = fraction.mid(3).toInt();
    const QString zone = match.captured(4);
    if (zone.isEmpty() || zone == QLatin1String("Z")) {
        parsed.time = QDateTime(date, time, QTimeZone::utc());
    } else {
        // The sign applies to hours and minutes alike: "-05:30" gives -(18000 + 1800) = -19800
        // seconds, so 10:00:00 in that zone is kept as 15:30:00 UTC.
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const int offset = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60);
        parsed.time = QDateTime(date, time, QTimeZone(offset)).toUTC();
    }
    if (!parsed.time.isValid())
        return std::nullopt;
    return parsed;
}

// Only this log copy is redacted; the queue and the request get the parameters unchanged.
QString loggedForm(const DeviceNotification &notification)
{
    return textForm(redaction::redactJson(notification.toJson()));
}

} // namespace

QString deviceNotificationCodeName(DeviceNotificationCode code)
{
    for (const auto &[member, name] : kCodes) {
        if (member == code)
            return QString::fromLatin1(name);
    }
    return QString();
}

std::optional<DeviceNotificationCode> deviceNotificationCodeFromName(const QString &name)
{
    for (const auto &[member, text] : kCodes) {
        if (name == QLatin1String(text))
            return member;
    }
    return std::nullopt;
}

// ---- DeviceNotification ---------------------------------------------------------------------

DeviceNotification::DeviceNotification(DeviceNotificationCode code, nlohmann::ordered_json parameters,
                                       QDateTime timestamp)
    : code(code), parameters(parameters.is_object() ? std::move(parameters) : nlohmann::ordered_json::object()),
      timestamp(timestamp.isValid() ? timestamp.toUTC() : Clock::instance()->nowUtc()),
      id(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

// The microseconds matter for entries without an id, which the queue compares by this text:
// dropping them could make two different events look the same.
QString DeviceNotification::timeText() const
{
    return utcIsoTimeText(timestamp, microsecond);
}

nlohmann::ordered_json DeviceNotification::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["code"] = deviceNotificationCodeName(code).toStdString();
    json["timestamp"] = timeText().toStdString();
    json["parameters"] = parameters;
    if (!id.isEmpty())
        json["id"] = id.toStdString();
    return json;
}

// The id is not sent: it serves only the queue and the in-flight marks on this device.
nlohmann::ordered_json DeviceNotification::requestBody() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["code"] = deviceNotificationCodeName(code).toStdString();
    json["occurredAt"] = timeText().toStdString();
    json["payload"] = parameters;
    return json;
}

// Code and timestamp are required, parameters and id are optional. The first check that fails
// decides the reason, which the queue can print when it skips an entry.
std::optional<DeviceNotification> DeviceNotification::fromJson(const nlohmann::ordered_json &json, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<DeviceNotification> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!json.is_object())
        return fail(QStringLiteral("not a JSON object"));
    const auto codeIt = json.find("code");
    if (codeIt == json.end() || !codeIt->is_string())
        return fail(QStringLiteral("no code"));
    const QString codeName = QString::fromStdString(codeIt->get<std::string>());
    const auto code = deviceNotificationCodeFromName(codeName);
    if (!code)
        return fail(QStringLiteral("unknown code \"%1\"").arg(codeName));
    const auto timeIt = json.find("timestamp");
    if (timeIt == json.end() || !timeIt->is_string())
        return fail(QStringLiteral("no timestamp"));
    const QString timeText = QString::fromStdString(timeIt->get<std::string>());
    const auto time = parseTimeText(timeText);
    // An unreadable time has to fail here: the constructor takes an invalid one as "now" and would
    // give an old event the current time.
    if (!time)
        return fail(QStringLiteral("unreadable timestamp \"%1\"").arg(timeText));
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    if (const auto it = json.find("parameters"); it != json.end()) {
        if (!it->is_object())
            return fail(QStringLiteral("parameters are not a map"));
        parameters = *it;
    }
    DeviceNotification notification(*code, std::move(parameters), time->time);
    notification.microsecond = time->microsecond;
    // The constructor has just made a random id. Without clearing it, an entry stored without an
    // id would get a different one at each read, and the queue could never match it again.
    notification.id.clear();
    if (const auto it = json.find("id"); it != json.end() && it->is_string())
        notification.id = QString::fromStdString(it->get<std::string>());
    return notification;
}

// ---- NotificationService --------------------------------------------------------------------

NotificationService::NotificationService(QObject *parent) : NotificationService(nullptr, nullptr, {}, parent) {}

NotificationService::NotificationService(PreferenceStore *store, IdentityManager *identity,
                                         std::function<QString()> deviceKey, QObject *parent)
    : QObject(parent), m_queue(std::make_unique<NotificationQueue>(store)), m_identity(identity),
      m_deviceKey(std::move(deviceKey))
{
}

// Defined here, where NotificationQueue is a complete type: the header only declares it, and
// std::unique_ptr needs the full type to delete it.
NotificationService::~NotificationService() = default;

NotificationService &NotificationService::instance()
{
    if (g_override)
        return *g_override;
    // Lives with the application object; the HTTP client inside must not outlive it.
    static QPointer<NotificationService> builtIn;
    // The QPointer becomes null when the application object deletes its child, so a later call
    // builds a fresh service instead of using a dead one.
    if (!builtIn)
        builtIn = new NotificationService(QCoreApplication::instance());
    return *builtIn;
}

void NotificationService::setInstance(NotificationService *service)
{
    g_override = service;
}

QCoro::Task<> NotificationService::report(const DeviceNotification &notification)
{
    // reportEvent takes its own copy: callers may let theirs go at once.
    return instance().reportEvent(notification);
}

QCoro::Task<> NotificationService::flushQueue()
{
    return instance().flushPending();
}

QCoro::Task<> NotificationService::reportAppRestartedOnce()
{
    return instance().reportAppRestarted();
}

void NotificationService::setTimeouts(int connectTimeoutMs, int receiveTimeoutMs)
{
    m_connectTimeoutMs = connectTimeoutMs;
    m_receiveTimeoutMs = receiveTimeoutMs;
}

IdentityManager &NotificationService::identity() const
{
    return m_identity ? *m_identity : IdentityManager::instance();
}

HttpClient &NotificationService::client()
{
    if (!m_client) {
        m_client = new HttpClient(this);
        m_client->setRequestLogger(RequestLogger::consoleOnly());
    }
    return *m_client;
}

QString NotificationService::deviceKey() const
{
    return m_deviceKey ? m_deviceKey() : AppState::deviceApiKey();
}

std::optional<QString> NotificationService::registrationId() const
{
    auto id = identity().get_RegisterID();
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

// Missing connection values go in as empty texts instead of failing here; send() deals with an
// unusable address through the InvalidUrl result. reportEvent and flushPending check the
// registration id before they send.
QUrl NotificationService::endpoint() const
{
    const IdentityManager &ids = identity();
    const QUrl base =
        serverBaseUrl(ids.get_ConnectionType().value_or(QString()), ids.get_IpAddress().value_or(QString()),
                      ids.get_PortServiceIp().value_or(QString()), true);
    QUrl url =
        appendPathSegment(serverUrl(base, QStringLiteral("public/screens")), ids.get_RegisterID().value_or(QString()));
    return appendPath(url, QStringLiteral("device-events"));
}

QCoro::Task<> NotificationService::reportEvent(DeviceNotification notification)
{
    const bool registered = registrationId().has_value();
    // Queued before the first wait, so an event whose send is cut short by a crash or a lost
    // connection is still there for a later flush.
    m_queue->enqueue(notification);
    if (!registered) {
        safePrint(QStringLiteral("NOTIFICATION => Missing registry ID, keeping in queue: ") + loggedForm(notification),
                  2);
        co_return;
    }
    co_await send(std::move(notification), false);
}

QCoro::Task<> NotificationService::reportAppRestarted()
{
    if (m_appRestartedReported) {
        safePrint(QStringLiteral("NOTIFICATION => appRestarted already reported for this run"), 3);
        co_return;
    }
    // Set before the wait, so a second call during the send is stopped too. It stays set if the
    // send fails, because the event is then in the queue and left to a flush.
    m_appRestartedReported = true;
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    parameters["startupTime"] = utcIsoTimeText(Clock::instance()->nowUtc()).toStdString();
    co_await reportEvent(DeviceNotification(DeviceNotificationCode::appRestarted, std::move(parameters)));
}

QCoro::Task<> NotificationService::flushPending()
{
    if (m_flushing) {
        safePrint(QStringLiteral("NOTIFICATION_QUEUE => Flush already running, skipped"), 2);
        co_return;
    }
    if (!registrationId())
        co_return;
    const QList<DeviceNotification> events = m_queue->loadAll();
    if (events.isEmpty())
        co_return;

    // Set after the early returns above, which therefore need no reset, and before the first wait,
    // so a second call cannot get past the check at the top while this one is suspended.
    m_flushing = true;
    QPointer<NotificationService> self(this);
    safePrint(QStringLiteral("NOTIFICATION_QUEUE => Flushing %1 pending notification(s)").arg(events.size()), 3);
    for (const DeviceNotification &event : events) {
        // The list is a snapshot: a report's own send may have delivered an entry meanwhile, or
        // still be delivering it.
        if (m_inFlight.contains(event.id) || !m_queue->contains(event))
            continue;
        // One at a time, so events go out in queue order. A failed send does not end the loop; the
        // rest are still tried.
        co_await send(event, true);
        if (!self)
            co_return;
    }
    m_flushing = false;
}

// fromQueue changes only the log text. The notification is taken by value because it is needed
// again after the wait, when the caller's object may be gone.
QCoro::Task<> NotificationService::send(DeviceNotification notification, bool fromQueue)
{
    const QString code = deviceNotificationCodeName(notification.code);
    const QUrl url = endpoint();
    safePrint(QStringLiteral("NOTIFICATION") + (fromQueue ? QStringLiteral(" (queued)") : QString()) +
                  QStringLiteral(" => ") + loggedForm(notification),
              2);
    safePrint(QStringLiteral("📤 Upload URL: ") + redaction::redactedUrlText(url), 1);

    HttpOptions options;
    options.headers << qMakePair(QByteArrayLiteral("accept"), QByteArrayLiteral("*/*"))
                    << qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; ver=1"));
    if (const QString key = deviceKey(); !key.isEmpty())
        options.headers << qMakePair(QByteArrayLiteral("X-Device-Key"), key.toUtf8());
    options.connectTimeoutMs = m_connectTimeoutMs;
    options.receiveTimeoutMs = m_receiveTimeoutMs;
    options.logTag = QStringLiteral("device-events");
    options.logBody = true;
    options.logLevel = 1;

    QPointer<NotificationService> self(this);
    const QString id = notification.id;
    // Only the send that added the id may remove it: a second send of the same event would
    // otherwise clear the mark while the first still runs. Entries without an id are not tracked,
    // since they would all share the empty one.
    const bool tracked = !id.isEmpty() && !m_inFlight.contains(id);
    if (tracked)
        m_inFlight.insert(id);
    HttpResponse response;
    try {
        response = co_await client().post(url, jsonToBytes(notification.requestBody()), std::move(options));
    } catch (const std::exception &error) {
        // An id left in the set after a failure would make each later flush of this service skip
        // the event.
        if (self && tracked)
            m_inFlight.remove(id);
        safePrint(QStringLiteral("NOTIFICATION => Unexpected error, keeping in queue: ") +
                      QString::fromUtf8(error.what()),
                  2);
        co_return;
    }
    if (!self)
        co_return;
    // No wait lies between here and the dequeue below, so a flush on the same thread cannot find a
    // delivered event unmarked but still queued.
    if (tracked)
        m_inFlight.remove(id);

    // This is the one branch that takes the event out of the queue. The others only log, so a
    // rejected event is also sent again by later flushes.
    if (response.ok) {
        m_queue->dequeue(notification);
        safePrint(QStringLiteral("NOTIFICATION => Sent & dequeued [") + code + QStringLiteral("] ✓"), 2);
    } else if (response.error == HttpErrorKind::HttpStatus) {
        safePrint(QStringLiteral("NOTIFICATION => Server rejected [") + code + QStringLiteral("] — status ") +
                      QString::number(response.status),
                  2);
    } else if (response.error == HttpErrorKind::InvalidUrl) {
        // No usable server address yet (a registration id without the connection values).
        safePrint(QStringLiteral("NOTIFICATION => Unexpected error, keeping in queue: ") + response.errorMessage, 2);
    } else {
        safePrint(QStringLiteral("NOTIFICATION => Failed to send [") + code + QStringLiteral("], keeping in queue: ") +
                      response.errorMessage,
                  2);
    }
}
