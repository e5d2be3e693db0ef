#include "kiosk/kioskliveupdates.h"

#include <QUrl>

#include <limits>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "kiosk/kioskjson.h"
#include "net/signalrclient.h"

namespace kiosk {

namespace {

const QString kHubPath = QStringLiteral("/hubs/qms");
constexpr qint64 kRequestTimeoutMs = 2000;

const Json &objectOrEmpty(const Json &value)
{
    static const Json kEmpty = Json::object();
    return value.is_object() ? value : kEmpty;
}

// The first argument of a hub call, read as an object; none without arguments.
std::optional<Json> firstArgument(const Json &arguments)
{
    if (!arguments.is_array() || arguments.empty())
        return std::nullopt;
    return objectOrEmpty(arguments.front());
}

std::optional<QString> languageText(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get_ref<const std::string &>()).trimmed();
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    return text;
}

} // namespace

KioskLiveUpdates::KioskLiveUpdates(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : Clock::instance())
{
    m_retry = m_clock->createTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(retry()); });
}

KioskLiveUpdates::~KioskLiveUpdates()
{
    // The connection's last signals find the instance stopped.
    m_stopped = true;
    delete m_connection.data();
}

void KioskLiveUpdates::log(const QString &text, int level) const
{
    logTo(m_options.log, text, level);
}

bool KioskLiveUpdates::connected() const
{
    return m_connection && m_connection->state() == SignalRHubConnection::State::Connected;
}

bool KioskLiveUpdates::retryPending() const
{
    return m_retry->isActive();
}

void KioskLiveUpdates::action(KioskLiveAction action)
{
    if (m_options.onAction)
        m_options.onAction(action);
}

QCoro::Task<> KioskLiveUpdates::start(QString branchId, QString kioskId)
{
    if (kioskId.isEmpty())
        co_return;
    const std::optional<QString> branch = branchId.isEmpty() ? std::nullopt : std::optional<QString>(branchId);
    if (m_connection && m_kioskId == kioskId && m_branchId == branch)
        co_return;
    QPointer<KioskLiveUpdates> self(this);
    co_await stop();
    if (!self)
        co_return;
    m_stopped = false;
    m_kioskId = kioskId;
    m_branchId = branch;
    co_await connectHub();
}

QCoro::Task<> KioskLiveUpdates::stop()
{
    m_stopped = true;
    m_retry->stop();
    co_await dropConnection();
}

QCoro::Task<> KioskLiveUpdates::dropConnection()
{
    QPointer<SignalRHubConnection> old = m_connection;
    m_connection = nullptr;
    if (!old)
        co_return;
    co_await old->stop();
    if (old)
        old->deleteLater();
}

QCoro::Task<> KioskLiveUpdates::connectHub()
{
    QPointer<KioskLiveUpdates> self(this);
    const QString companyId = m_options.companyId ? m_options.companyId() : QString();
    const QString realm = m_options.xRealm ? m_options.xRealm() : QString();
    const QString key = m_options.deviceKey ? m_options.deviceKey() : QString();

    QString query = QStringLiteral("CompanyId=") + QString::fromLatin1(QUrl::toPercentEncoding(companyId));
    if (!realm.isEmpty())
        query += QStringLiteral("&X-Realm=") + QString::fromLatin1(QUrl::toPercentEncoding(realm));
    QUrl url(m_options.baseUrl + kHubPath);
    url.setQuery(query, QUrl::TolerantMode);

    SignalROptions options;
    // The hub client keeps the key to the hub's own origin: a negotiation that sends it elsewhere
    // goes on without it.
    options.headers = {{QByteArrayLiteral("X-Device-Key"), key.toUtf8()}};
    options.reconnectDelaysMs = {0, 2000, 5000, 10000, 30000, 60000};
    options.connectTimeoutMs = kRequestTimeoutMs;
    options.httpClient = m_options.http;
    options.clock = m_clock;
    options.logTag = QStringLiteral("QMS hub");
    options.logSink = [sink = m_options.log](const QString &line, int level) { logTo(sink, line, level); };

    auto *connection = new SignalRHubConnection(url, options, this);
    QPointer<SignalRHubConnection> guard(connection);
    connection->on(QStringLiteral("qmsEvent"), this, [this](const Json &arguments) { onEvent(arguments); });
    connection->on(QStringLiteral("queueCountChanged"), this,
                   [this](const Json &arguments) { onQueueCount(arguments); });
    connect(connection, &SignalRHubConnection::reconnected, this, [this, guard](const QString &connectionId) {
        if (!guard || guard != m_connection)
            return;
        log(QStringLiteral("🔁 QMS hub reconnected (") + connectionId + QLatin1Char(')'), 2);
        UncaughtErrors::runDetached(rejoin(guard));
    });
    connect(connection, &SignalRHubConnection::closed, this, [this, guard](const QString &error) {
        if (m_stopped || !guard || guard != m_connection)
            return;
        log(QStringLiteral("⚠️ QMS hub closed: ") + error, 1);
        scheduleRetry();
    });
    m_connection = connection;

    const bool forced = m_forceWebSockets;
    log(QStringLiteral("🔗 QMS hub connecting (") +
            (forced ? QStringLiteral("WebSockets") : QStringLiteral("any transport")) + QStringLiteral("): ") +
            url.toString(QUrl::FullyEncoded),
        2);
    const SignalRResult result = co_await connection->start();
    if (!self || !guard || guard != m_connection)
        co_return;
    if (result.ok) {
        if (forced)
            log(QStringLiteral("✅ QMS hub connected over WebSockets"), 2);
        else
            log(QStringLiteral(
                    "⚠️ QMS hub connected WITHOUT forcing WebSockets: it may be long polling, and events "
                    "(calls) can arrive seconds late"),
                1);
        co_await join();
        co_return;
    }
    log(QStringLiteral("❗ QMS hub connect failed: ") + result.error, 1);
    if (!forced) {
        scheduleRetry();
        co_return;
    }
    log(QStringLiteral("⚠️ QMS hub: WebSockets failed, trying other transports"), 1);
    m_forceWebSockets = false;
    m_connection = nullptr;
    connection->deleteLater();
    if (!m_stopped)
        co_await connectHub();
}

QCoro::Task<> KioskLiveUpdates::join()
{
    QPointer<KioskLiveUpdates> self(this);
    QPointer<SignalRHubConnection> connection = m_connection;
    if (!connection || !m_kioskId)
        co_return;
    const QString kioskId = *m_kioskId;
    const std::optional<QString> branchId = m_branchId;

    Json kioskArguments = Json::array();
    kioskArguments.push_back(kioskId.toStdString());
    const SignalRResult kiosk = co_await connection->invoke(QStringLiteral("JoinKiosk"), std::move(kioskArguments));
    if (!self)
        co_return;
    if (!kiosk.ok) {
        log(QStringLiteral("❗ QMS hub: JoinKiosk failed: ") + kiosk.error, 1);
    } else {
        const Json &joined = at(kiosk.value, "joined");
        if (joined.is_boolean() && !joined.get<bool>()) {
            log(QStringLiteral("❗ QMS hub: JoinKiosk refused: ") + textForm(at(kiosk.value, "reason")), 1);
            action(KioskLiveAction::notSetUp);
        } else if (joined.is_boolean()) {
            log(QStringLiteral("✅ QMS hub: joined ") + textForm(at(kiosk.value, "group")), 2);
            action(KioskLiveAction::joined);
        }
    }
    if (!self || !branchId || !connection)
        co_return;
    Json branchArguments = Json::array();
    branchArguments.push_back(branchId->toStdString());
    const SignalRResult branch = co_await connection->invoke(QStringLiteral("JoinBranch"), std::move(branchArguments));
    if (!self)
        co_return;
    if (!branch.ok) {
        log(QStringLiteral("❗ QMS hub: JoinBranch failed: ") + branch.error, 1);
    } else if (branch.value.is_object() && !branch.value.empty()) {
        const Json &joined = at(branch.value, "joined");
        if (!joined.is_boolean() || !joined.get<bool>())
            log(QStringLiteral("❗ QMS hub: JoinBranch refused: ") + textForm(at(branch.value, "reason")), 1);
    }
}

QCoro::Task<> KioskLiveUpdates::rejoin(QPointer<SignalRHubConnection> connection)
{
    QPointer<KioskLiveUpdates> self(this);
    co_await join();
    // Whatever happened while the connection was away is fetched again.
    if (self && !m_stopped && connection && connection == m_connection)
        action(KioskLiveAction::reload);
}

void KioskLiveUpdates::scheduleRetry()
{
    m_retry->stop();
    if (!m_stopped)
        m_retry->start(kRetryMs);
}

QCoro::Task<> KioskLiveUpdates::retry()
{
    if (m_stopped)
        co_return;
    QPointer<KioskLiveUpdates> self(this);
    co_await dropConnection();
    if (!self || m_stopped)
        co_return;
    co_await connectHub();
    if (self && connected())
        action(KioskLiveAction::reload);
}

void KioskLiveUpdates::onEvent(const Json &arguments)
{
    const auto event = firstArgument(arguments);
    if (!event)
        return;
    const QString eventType = strOf(at(*event, "eventType"));
    const QString entityType = strOf(at(*event, "entityType"));
    const auto stateValue = textOrNone(at(*event, "state"));
    const QString state = stateValue ? stateValue->toUpper() : QString();
    log(QStringLiteral("📨 QMS event: ") + eventType + QLatin1Char(' ') + state + QLatin1Char(' ') +
            jsonToQString(*event),
        2);
    QPointer<KioskLiveUpdates> self(this);
    if (eventType == QLatin1String("KIOSK_UPDATED") && stateValue && state == QLatin1String("ACTIVE"))
        action(KioskLiveAction::backInService);
    else
        action(KioskLiveAction::reload);
    if (!self || entityType != QLatin1String("ticket"))
        return;
    const Json &data = objectOrEmpty(at(*event, "data"));
    if (!isTicketCall(eventType, data))
        return;
    log(QStringLiteral("📨 QMS call data: ") + jsonToQString(data), 2);
    if (m_options.onTicketCall)
        m_options.onTicketCall(KioskTicketCall::fromEvent(*event, ticketLanguageOf(*event), m_clock->now()));
}

void KioskLiveUpdates::onQueueCount(const Json &arguments)
{
    const auto first = firstArgument(arguments);
    if (!first)
        return;
    const QString serviceId = strOf(at(*first, "queueBranchServiceId"));
    const auto count = roundedOf(at(*first, "waitingCount"));
    if (serviceId.isEmpty() || !count || *count < std::numeric_limits<int>::min() ||
        *count > std::numeric_limits<int>::max())
        return;
    if (m_options.onQueueCount)
        m_options.onQueueCount(serviceId, int(*count));
}

bool isTicketCall(const QString &eventType, const Json &data)
{
    if (strOf(at(data, "servicePointNumber")).isEmpty() || at(data, "callerStatus").is_null())
        return false;
    static const QStringList calls = {
        QStringLiteral("TICKET_CALLED"), QStringLiteral("TICKET_RECALLED"), QStringLiteral("TICKET_CALLED_OUT_OF_TURN"),
        QStringLiteral("TICKET_CALLED_NO_SHOW"), QStringLiteral("TICKET_SERVICE_RESUMED")};
    if (calls.contains(eventType))
        return true;
    if (eventType == QLatin1String("TICKET_REOPENED"))
        return strOf(at(data, "status")).toUpper() == QLatin1String("CALLED");
    if (eventType == QLatin1String("TICKET_SERVICE_STARTED")) {
        const Json &called = at(data, "calledAtUtc");
        return !called.is_null() && called == at(data, "serviceStartedAtUtc");
    }
    return false;
}

QString ticketLanguageOf(const Json &event)
{
    const Json &data = objectOrEmpty(at(event, "data"));
    const Json *objects[] = {&data, &objectOrEmpty(at(data, "ticket")), &objectOrEmpty(event)};
    static const char *const keys[] = {"languageCode",   "ticketLanguageCode", "ticketLanguage",
                                       "language",       "customerLanguage",   "lang",
                                       "languageIsoCode"};
    for (const Json *object : objects) {
        for (const char *key : keys) {
            if (const auto text = languageText(at(*object, key)))
                return *text;
        }
    }
    for (const Json *object : objects) {
        for (const auto &entry : object->items()) {
            if (!QString::fromStdString(entry.key()).toLower().contains(QLatin1String("lang")))
                continue;
            if (const auto text = languageText(entry.value()))
                return *text;
        }
    }
    return QString();
}

} // namespace kiosk
