#include "widgets/queuehallservice.h"

#include <QDebug>
#include <QStringDecoder>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "core/appstate.h"
#include "core/identitymanager.h"
#include "core/networkhelpers.h"
#include "net/httpclient.h"
#include "net/signalrclient.h"

using Json = nlohmann::ordered_json;

namespace {

QPointer<QueueHallService> &installed()
{
    static QPointer<QueueHallService> service;
    return service;
}

std::optional<Json> decodeStrict(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return parseJson(text.toUtf8());
}

Json oneArgument(const QString &text)
{
    Json arguments = Json::array();
    arguments.push_back(text.toStdString());
    return arguments;
}

QString groupKind(QueueDisplayKind kind)
{
    return kind == QueueDisplayKind::desk ? QStringLiteral("DeskDisplay") : QStringLiteral("HallDisplay");
}

int mapCount(const Json &list)
{
    int n = 0;
    if (list.is_array()) {
        for (const Json &item : list)
            n += item.is_object() ? 1 : 0;
    }
    return n;
}

} // namespace

QUrl feedUrl(const QUrl &base, QueueDisplayKind kind, const QString &screenId)
{
    QUrl url = base;
    // The screen id is one path segment whatever it holds.
    url.setPath(QLatin1Char('/') + queueDisplayKindName(kind) + QStringLiteral("-displays/") +
                    QString::fromLatin1(QUrl::toPercentEncoding(screenId)) + QStringLiteral("/live"),
                QUrl::TolerantMode);
    return url;
}

QString queueDisplayKindName(QueueDisplayKind kind)
{
    return kind == QueueDisplayKind::desk ? QStringLiteral("desk") : QStringLiteral("hall");
}

QueueHallService::QueueHallService(QueueHallDependencies deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.clock)
        m_deps.clock = Clock::instance();
    m_http = m_deps.http;
    if (!m_http)
        m_http = new HttpClient(this);
    m_pollTimer = makeTimer(false);
    m_debounceTimer = makeTimer(true);
    m_eventTimer = makeTimer(true);
    m_stopTimer = makeTimer(true);
    m_hubRetryTimer = makeTimer(true);
    connect(m_pollTimer, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(reload()); });
    connect(m_debounceTimer, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(reload()); });
    connect(m_hubRetryTimer, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(reload()); });
    connect(m_stopTimer, &ClockTimer::timeout, this, [this] { stop(); });
    connect(m_eventTimer, &ClockTimer::timeout, this, [this] {
        if (m_started && m_onQmsEvent)
            m_onQmsEvent();
    });
}

QueueHallService::~QueueHallService()
{
    if (m_hub)
        m_hub->disconnect(this);
}

QueueHallService &QueueHallService::instance()
{
    QPointer<QueueHallService> &service = installed();
    if (!service) {
        // Never freed: views and the main screen may reach it until the process ends.
        static QueueHallService *fallback = new QueueHallService();
        service = fallback;
    }
    return *service;
}

void QueueHallService::setInstance(QueueHallService *service)
{
    installed() = service;
}

ClockTimer *QueueHallService::makeTimer(bool singleShot)
{
    ClockTimer *timer = m_deps.clock->createTimer(this);
    timer->setSingleShot(singleShot);
    return timer;
}

Clock *QueueHallService::clock() const
{
    return m_deps.clock;
}

SignalRHubConnection *QueueHallService::hub() const
{
    return m_hub;
}

void QueueHallService::console(const QString &line) const
{
    if (m_deps.console)
        m_deps.console(line);
    else
        qInfo().noquote() << line;
}

// ---- acquire and release ---------------------------------------------------------------------

void QueueHallService::acquire(bool nowCalling)
{
    if (nowCalling)
        changeNowCalling(+1);
    m_stopTimer->stop();
    ++m_refs;
    if (m_started)
        m_debounceTimer->start(kDebounceMs);
    else
        UncaughtErrors::runDetached(start());
}

void QueueHallService::release(bool nowCalling)
{
    if (nowCalling)
        changeNowCalling(-1);
    --m_refs;
    if (m_refs > 0)
        return;
    m_refs = 0;
    m_stopTimer->start(kStopMs);
}

void QueueHallService::changeNowCalling(int change)
{
    // Applied after the current step, so a view starting up never rebuilds the others mid-build.
    QMetaObject::invokeMethod(
        this,
        [this, change] {
            const int next = std::max(0, m_nowCallingCount + change);
            if (next == m_nowCallingCount)
                return;
            m_nowCallingCount = next;
            Q_EMIT nowCallingCountChanged();
        },
        Qt::QueuedConnection);
}

void QueueHallService::setOnQmsEvent(const QObject *owner, std::function<void()> callback)
{
    m_onQmsEventOwner = owner;
    m_onQmsEvent = std::move(callback);
}

void QueueHallService::clearOnQmsEvent(const QObject *owner)
{
    if (m_onQmsEventOwner != owner)
        return;
    m_onQmsEventOwner = nullptr;
    m_onQmsEvent = nullptr;
}

// ---- start and stop --------------------------------------------------------------------------

std::optional<QUrl> QueueHallService::buildBaseUrl(const std::optional<QString> &connectionType,
                                                   const std::optional<QString> &address, const QString &qmsPort)
{
    if (!address || address->isEmpty())
        return std::nullopt;
    QString type = connectionType.value_or(QString());
    type.remove(QLatin1Char(':')).remove(QLatin1Char('/'));
    const QString scheme = type.toLower() == QLatin1String("https") ? QStringLiteral("https") : QStringLiteral("http");
    QString host = *address;
    if (host.startsWith(QLatin1String("http://")))
        host = host.mid(7);
    else if (host.startsWith(QLatin1String("https://")))
        host = host.mid(8);
    host = host.section(QLatin1Char(':'), 0, 0);
    bool numeric = false;
    const int port = (qmsPort.isEmpty() ? QStringLiteral("9092") : qmsPort).toInt(&numeric);
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host, QUrl::StrictMode);
    if (!numeric || port <= 0 || port > 65535 || host.isEmpty() || !url.isValid() || url.host().isEmpty())
        return std::nullopt;
    url.setPort(port);
    return url;
}

QCoro::Task<> QueueHallService::start()
{
    m_started = true;
    const quint64 generation = ++m_generation;
    Q_EMIT startedChanged();
    IdentityManager &ids = m_deps.identity ? *m_deps.identity : IdentityManager::instance();
    const std::optional<QString> connectionType = ids.get_ConnectionType();
    const std::optional<QString> address = ids.get_IpAddress();
    const std::optional<QString> languageCode = ids.get_LanguageCode();
    if (m_generation != generation)
        co_return;
    QString language = languageCode.value_or(QString()).toLower();
    language = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    m_language = language.isEmpty() ? QStringLiteral("en") : language;
    m_baseUrl = buildBaseUrl(connectionType, address, AppConfig::get(QStringLiteral("qmsPort")));
    console(QStringLiteral("QMS start base=") + (m_baseUrl ? m_baseUrl->toString() : QStringLiteral("null")) +
            QStringLiteral(" lang=") + m_language);
    if (!m_baseUrl)
        co_return;
    m_pollTimer->start(kPollMs);
    co_await reload();
}

void QueueHallService::stop()
{
    console(QStringLiteral("QMS stop"));
    m_started = false;
    ++m_generation;
    m_pollTimer->stop();
    m_debounceTimer->stop();
    m_stopTimer->stop();
    m_hubRetryTimer->stop();
    m_eventTimer->stop();
    dropHub();
    m_joinedGroup.reset();
    m_displayId.reset();
    m_deviceKey.reset();
    m_screenId.reset();
    m_lastJson.clear();
    setData(nullptr);
    Q_EMIT startedChanged();
}

void QueueHallService::setData(Json data)
{
    if (data.is_null() && m_data.is_null())
        return;
    m_data = std::move(data);
    Q_EMIT dataChanged();
}

void QueueHallService::dropHub()
{
    QPointer<SignalRHubConnection> hub = m_hub;
    m_hub = nullptr;
    if (!hub)
        return;
    hub->disconnect(this);
    // Stopped in the background; whatever it says on the way out no longer concerns the feed.
    [](QPointer<SignalRHubConnection> old) -> QCoro::Task<> {
        co_await old->stop();
        if (old)
            old->deleteLater();
    }(hub);
}

void QueueHallService::resetFeed()
{
    dropHub();
    m_joinedGroup.reset();
    m_displayId.reset();
    m_hubRetryTimer->stop();
    m_lastJson.clear();
    setData(nullptr);
}

void QueueHallService::useKind(QueueDisplayKind kind)
{
    if (kind == m_kind)
        return;
    console(QStringLiteral("QMS display kind ") + queueDisplayKindName(m_kind) + QStringLiteral(" -> ") +
            queueDisplayKindName(kind));
    m_kind = kind;
    resetFeed();
    if (m_started)
        UncaughtErrors::runDetached(reload());
}

// ---- reload ----------------------------------------------------------------------------------

QCoro::Task<> QueueHallService::reload()
{
    if (!m_started || !m_baseUrl)
        co_return;
    if (m_reloading) {
        m_reloadAgain = true;
        co_return;
    }
    m_reloading = true;
    QPointer<QueueHallService> self(this);
    try {
        co_await reloadPass();
    } catch (...) {
        if (self)
            m_reloading = false;
        throw;
    }
    if (!self)
        co_return;
    m_reloading = false;
}

QCoro::Task<> QueueHallService::reloadPass()
{
    QPointer<QueueHallService> self(this);
    // A request that came in while an older start's pass ran belongs to the new start: it runs here
    // instead of waiting for the next poll.
    do {
        const quint64 generation = m_generation;
        m_reloadAgain = false;
        if (!refreshIdentity(generation))
            co_return;
        if (m_displayId) {
            co_await ensureJoined(*m_displayId);
            if (!self)
                co_return;
        }
        co_await fetch(generation);
        if (!self)
            co_return;
        if (m_displayId && m_generation == generation) {
            co_await ensureJoined(*m_displayId);
            if (!self)
                co_return;
        }
    } while (m_reloadAgain && m_started && m_baseUrl);
}

bool QueueHallService::refreshIdentity(quint64 generation)
{
    IdentityManager &ids = m_deps.identity ? *m_deps.identity : IdentityManager::instance();
    const std::optional<QString> screenId = ids.get_ScreenId();
    const QString key = m_deps.deviceKey ? m_deps.deviceKey() : AppState::deviceApiKey();
    if (m_generation != generation)
        return false;
    if (screenId != m_screenId || std::optional<QString>(key) != m_deviceKey) {
        if (m_screenId)
            console(QStringLiteral("QMS screen changed ") + *m_screenId + QStringLiteral(" -> ") +
                    screenId.value_or(QStringLiteral("null")));
        m_screenId = screenId;
        m_deviceKey = key;
        resetFeed();
    }
    return m_screenId && !m_screenId->isEmpty();
}

QCoro::Task<> QueueHallService::fetch(quint64 generation)
{
    QPointer<QueueHallService> self(this);
    const bool desk = m_kind == QueueDisplayKind::desk;
    const QUrl url = feedUrl(*m_baseUrl, m_kind, *m_screenId);
    console(QStringLiteral("QMS GET ") + url.toString(QUrl::FullyEncoded));
    HttpOptions options;
    options.headers = {{QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")},
                       {QByteArrayLiteral("X-Device-Key"), m_deviceKey.value_or(QString()).toUtf8()}};
    options.connectTimeoutMs = int(kFetchTimeoutMs);
    options.receiveTimeoutMs = int(kFetchTimeoutMs);
    options.deadlineMs = int(kFetchTimeoutMs);
    options.logTag = QStringLiteral("qms-live");
    options.logLevel = 3;
    QPointer<HttpClient> http = m_http;
    if (!http)
        co_return;
    const std::optional<HttpResponse> response =
        co_await awaitWithin(http->get(url, options), kFetchTimeoutMs, clock());
    if (!self || m_generation != generation || (m_kind == QueueDisplayKind::desk) != desk)
        co_return;
    if (!response) {
        console(QStringLiteral("QMS ERROR time-out after %1 ms").arg(kFetchTimeoutMs));
        co_return;
    }
    if (response->status == 0) {
        console(QStringLiteral("QMS ERROR ") + response->errorMessage);
        co_return;
    }
    const std::optional<Json> reply = decodeStrict(response->body);
    const bool isMap = reply && reply->is_object();
    const QString codeText = isMap && reply->contains("codeText") ? textForm(reply->at("codeText")) : QString();
    console(QStringLiteral("QMS ") + QString::number(response->status) + QLatin1Char(' ') + codeText);
    const int status = response->status;
    if (status == 401 || status == 403 || status == 404) {
        m_lastJson.clear();
        setData(nullptr);
        co_return;
    }
    if (status != 200 || !isMap || !reply->contains("body") || !reply->at("body").is_object())
        co_return;
    try {
        Json body = reply->at("body");
        body.erase("generatedAtUtc");
        const Json id = body.contains(desk ? "deskDisplayId" : "hallDisplayId")
                            ? body.at(desk ? "deskDisplayId" : "hallDisplayId")
                            : Json();
        m_displayId = id.is_null() ? std::nullopt : std::optional<QString>(textForm(id));
        if (desk)
            body = deskAsHall(body);
        const QString text = jsonToQString(body);
        if (text == m_lastJson)
            co_return;
        m_lastJson = text;
        QString line = QStringLiteral("QMS data rendered: desks=%1 tickets=%2 absent=%3")
                           .arg(mapCount(readArray(body, "deskView")))
                           .arg(mapCount(readArray(body, "ticketView")))
                           .arg(mapCount(readArray(body, "absentView")));
        if (desk)
            line += QStringLiteral(" status=") + str(body.contains("deskStatus") ? body.at("deskStatus") : Json());
        setData(std::move(body));
        console(line);
    } catch (const std::exception &error) {
        console(QStringLiteral("QMS ERROR ") + QString::fromUtf8(error.what()));
    }
}

// ---- hub -------------------------------------------------------------------------------------

QCoro::Task<> QueueHallService::ensureJoined(QString displayId)
{
    QPointer<QueueHallService> self(this);
    if (!m_started)
        co_return;
    if (!m_hub) {
        co_await connectHub();
        if (!self)
            co_return;
    }
    QPointer<SignalRHubConnection> hub = m_hub;
    if (!hub || hub->state() != SignalRHubConnection::State::Connected)
        co_return;
    if (m_joinedGroup == displayId)
        co_return;
    const QString group = groupKind(m_kind);
    const QString kindName = queueDisplayKindName(m_kind);
    if (m_joinedGroup) {
        // Leaving first, so the screen never hears two displays at once; its errors do not matter.
        const QString leave = QStringLiteral("Leave") + group;
        co_await hub->invoke(leave, oneArgument(*m_joinedGroup), kFetchTimeoutMs);
        if (!self || !hub || hub != m_hub)
            co_return;
    }
    const QString join = QStringLiteral("Join") + group;
    const SignalRResult result = co_await hub->invoke(join, oneArgument(displayId), kFetchTimeoutMs);
    if (!self || hub != m_hub)
        co_return;
    if (!result) {
        m_joinedGroup.reset();
        console(QStringLiteral("QMS join error ") + result.error);
        co_return;
    }
    const Json &reply = result.value;
    if (reply.is_object() && reply.contains("joined") && reply.at("joined").is_boolean() &&
        reply.at("joined").get<bool>()) {
        m_joinedGroup = displayId;
        console(QStringLiteral("QMS joined ") + kindName + QLatin1Char(' ') + displayId + QStringLiteral(" groups=") +
                textForm(reply.contains("groups") ? reply.at("groups") : Json()));
    } else {
        m_joinedGroup.reset();
        console(QStringLiteral("QMS join failed: ") +
                textForm(reply.is_object() ? (reply.contains("reason") ? reply.at("reason") : Json()) : reply));
    }
}

QCoro::Task<> QueueHallService::connectHub()
{
    QPointer<QueueHallService> self(this);
    const QString key = m_deps.deviceKey ? m_deps.deviceKey() : AppState::deviceApiKey();
    QUrl hubUrl = *m_baseUrl;
    hubUrl.setPath(QStringLiteral("/hubs/qms"));
    SignalROptions options;
    // The key rides on this connection only: the negotiation and the upgrade to the hub's own origin
    // (the client drops it when a negotiation redirects elsewhere).
    options.headers = {{QByteArrayLiteral("X-Device-Key"), key.toUtf8()}};
    options.reconnectDelaysMs = {0, 2000, 5000, 10000, 30000};
    options.httpClient = m_http;
    options.clock = clock();
    options.logTag = QStringLiteral("QMS hub");
    options.logSink = [this](const QString &line, int) { console(line); };
    auto *hub = new SignalRHubConnection(hubUrl, options, this);
    QPointer<SignalRHubConnection> guard(hub);
    hub->on(QStringLiteral("qmsEvent"), this, [this](const Json &arguments) { onEvent(arguments); });
    connect(hub, &SignalRHubConnection::reconnecting, this, [this, guard](const QString &error) {
        if (guard != m_hub)
            return;
        console(QStringLiteral("QMS hub reconnecting: ") + error);
        m_joinedGroup.reset();
    });
    connect(hub, &SignalRHubConnection::reconnected, this, [this, guard] {
        if (guard != m_hub)
            return;
        console(QStringLiteral("QMS hub reconnected"));
        m_joinedGroup.reset();
        UncaughtErrors::runDetached(reload());
    });
    connect(hub, &SignalRHubConnection::closed, this, [this, guard](const QString &error) {
        console(QStringLiteral("QMS hub closed: ") + error);
        if (!guard || guard != m_hub)
            return;
        m_hub = nullptr;
        m_joinedGroup.reset();
        guard->deleteLater();
        scheduleHubRetry();
    });
    m_hub = hub;
    console(QStringLiteral("QMS hub connecting ") + hubUrl.toString());
    const SignalRResult result = co_await hub->start();
    if (!self)
        co_return;
    if (result) {
        console(QStringLiteral("QMS hub connected"));
        co_return;
    }
    console(QStringLiteral("QMS hub connect error ") + result.error);
    if (guard && guard == m_hub) {
        m_hub = nullptr;
        guard->disconnect(this);
        guard->deleteLater();
        scheduleHubRetry();
    }
}

void QueueHallService::scheduleHubRetry()
{
    if (m_started)
        m_hubRetryTimer->start(kHubRetryMs);
}

void QueueHallService::onEvent(const Json &arguments)
{
    const Json payload = arguments.is_array() && !arguments.empty() && arguments.front().is_object() ? arguments.front()
                                                                                                     : Json::object();
    console(QStringLiteral("QMS event ") +
            textForm(payload.contains("entityType") ? payload.at("entityType") : Json()) + QLatin1Char(' ') +
            textForm(payload.contains("eventType") ? payload.at("eventType") : Json()));
    if (payload.contains("entityType") && payload.at("entityType") == "hall_display")
        m_joinedGroup.reset();
    m_debounceTimer->start(kDebounceMs);
    m_eventTimer->start(kDebounceMs);
}
