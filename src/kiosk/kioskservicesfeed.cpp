#include "kiosk/kioskservicesfeed.h"

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "core/appstate.h"
#include "core/identitymanager.h"

namespace kiosk {

KioskServicesFeed::KioskServicesFeed(KioskApi *api, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : Clock::instance())
{
    m_reloadTimer = m_clock->createTimer(this);
    m_reloadTimer->setSingleShot(true);
    connect(m_reloadTimer, &ClockTimer::timeout, this, [this] {
        if (shown())
            UncaughtErrors::runDetached(fetch(true));
    });
    m_refreshTimer = m_clock->createTimer(this);
    connect(m_refreshTimer, &ClockTimer::timeout, this, &KioskServicesFeed::refreshTick);
}

KioskServicesFeed::~KioskServicesFeed()
{
    m_reloadTimer->stop();
    m_refreshTimer->stop();
    delete m_live.data();
}

void KioskServicesFeed::log(const QString &text, int level) const
{
    logTo(m_options.log, text, level);
}

bool KioskServicesFeed::shown() const
{
    return !m_options.shown || m_options.shown();
}

void KioskServicesFeed::setApi(KioskApi *api)
{
    m_api = api;
    if (!m_live)
        return;
    // Stopped without waiting, on its own: it goes once its connection has let go, also when this
    // feed goes first.
    KioskLiveUpdates *old = m_live;
    m_live = nullptr;
    old->setParent(nullptr);
    UncaughtErrors::runDetached([](QPointer<KioskLiveUpdates> live) -> QCoro::Task<> {
        co_await live->stop();
        if (live)
            live->deleteLater();
    }(old));
}

void KioskServicesFeed::dispose()
{
    m_reloadTimer->stop();
    m_refreshTimer->stop();
    setApi(m_api);
}

void KioskServicesFeed::startRefreshTimer()
{
    m_refreshTimer->start(kRefreshMs);
}

void KioskServicesFeed::refreshTick()
{
    if (m_live && m_live->connected() && m_lastFetchMs && m_clock->monotonicMs() - *m_lastFetchMs < kFreshMs)
        return;
    UncaughtErrors::runDetached(fetch(true));
}

QCoro::Task<> KioskServicesFeed::fetch(bool silent)
{
    if (m_fetching) {
        m_fetchAgain = true;
        co_return;
    }
    QPointer<KioskServicesFeed> self(this);
    m_fetching = true;
    for (;;) {
        m_fetchAgain = false;
        co_await fetchOnce(silent);
        if (!self)
            co_return;
        if (!m_fetchAgain || !shown())
            break;
        silent = true;
    }
    m_fetching = false;
}

QCoro::Task<> KioskServicesFeed::fetchOnce(bool silent)
{
    QPointer<KioskServicesFeed> self(this);
    const QString screenId = m_options.screenId ? m_options.screenId() : QString();
    KioskResult<KioskServicesData> result;
    if (screenId.isEmpty()) {
        result.error.transport = QStringLiteral("no screen id");
    } else if (!m_api) {
        result.error.transport = QStringLiteral("no kiosk client");
    } else {
        result = co_await m_api->fetchServices(screenId);
        if (!self)
            co_return;
    }

    if (result.ok()) {
        m_lastFetchMs = m_clock->monotonicMs();
        const QString json = jsonToQString(result.value->raw);
        if (m_data && json == m_servicesJson && !m_loadFailed && !m_outOfService) {
            if (syncCounts(m_data->services, result.value->services))
                Q_EMIT changed();
        } else {
            if (m_data)
                log(QStringLiteral("🔄 QMS kiosk: services changed"), 2);
            m_servicesJson = json;
            m_data = std::move(*result.value);
            m_loadFailed = false;
            m_outOfService = false;
            Q_EMIT changed();
        }
        // After every successful fetch, changed or not: a kiosk whose hub went (a rebuilt view, a
        // first start that found the view hidden) gets it back with the next fetch.
        if (self)
            co_await startLive();
        co_return;
    }

    log(QStringLiteral("❗ QMS kiosk: services failed: ") + result.error.toString(), 1);
    if (result.error.api && result.error.api->codeText == QStringLiteral("KioskNotFound")) {
        if (!m_outOfService) {
            m_outOfService = true;
            Q_EMIT changed();
        }
        if (self)
            Q_EMIT kioskNotFound();
        co_return;
    }
    if (!silent) {
        m_loadFailed = !m_data.has_value();
        Q_EMIT changed();
    }
}

QCoro::Task<> KioskServicesFeed::startLive()
{
    if (!m_data || m_data->kioskId.isEmpty() || !shown() || !m_api)
        co_return;
    if (!m_live) {
        KioskLiveUpdates::Options o;
        o.baseUrl = m_api->baseUrl();
        // The payload's company id, else the stored one, as it stands at each connect.
        o.companyId = [this] {
            if (m_data && !m_data->companyId.isEmpty())
                return m_data->companyId;
            if (m_options.storedCompanyId)
                return m_options.storedCompanyId();
            return IdentityManager::instance().get_CompanyId().value_or(QString());
        };
        o.xRealm = m_options.xRealm ? m_options.xRealm : [] { return AppConfig::XRealm(); };
        o.deviceKey = m_options.deviceKey ? m_options.deviceKey : [] { return AppState::deviceApiKey(); };
        o.onAction = [this](KioskLiveAction action) { onLiveAction(action); };
        o.onQueueCount = [this](const QString &id, int count) { onQueueCount(id, count); };
        o.onTicketCall = [this](const KioskTicketCall &call) {
            if (shown() && m_data && !m_outOfService && !m_notSetUp)
                Q_EMIT ticketCall(call);
        };
        o.http = m_options.http;
        o.clock = m_clock;
        o.log = m_options.log;
        m_live = new KioskLiveUpdates(std::move(o), this);
    }
    QPointer<KioskLiveUpdates> live = m_live;
    co_await live->start(m_data->branchId, m_data->kioskId);
}

void KioskServicesFeed::onLiveAction(KioskLiveAction action)
{
    if (!shown())
        return;
    switch (action) {
    case KioskLiveAction::reload:
    case KioskLiveAction::joined:
        m_reloadTimer->stop();
        m_reloadTimer->start(kReloadDelayMs);
        break;
    case KioskLiveAction::notSetUp:
        if (!m_notSetUp) {
            m_notSetUp = true;
            Q_EMIT changed();
        }
        break;
    case KioskLiveAction::backInService:
        if (m_notSetUp) {
            m_notSetUp = false;
            Q_EMIT changed();
        }
        break;
    }
}

void KioskServicesFeed::onQueueCount(const QString &serviceId, int count)
{
    if (!m_data || !shown())
        return;
    if (KioskService *service = m_data->findService(serviceId)) {
        service->inQueueCount = count;
        Q_EMIT changed();
    }
}

namespace {

void collectCounts(const std::vector<KioskService> &list, QHash<QString, int> &counts)
{
    for (const KioskService &service : list) {
        counts.insert(service.queueBranchServiceId, service.inQueueCount);
        collectCounts(service.subServices, counts);
    }
}

bool applyCounts(std::vector<KioskService> &list, const QHash<QString, int> &counts)
{
    bool changed = false;
    for (KioskService &service : list) {
        const auto found = counts.constFind(service.queueBranchServiceId);
        if (found != counts.constEnd() && *found != service.inQueueCount) {
            service.inQueueCount = *found;
            changed = true;
        }
        changed = applyCounts(service.subServices, counts) || changed;
    }
    return changed;
}

} // namespace

bool KioskServicesFeed::syncCounts(std::vector<KioskService> &current, const std::vector<KioskService> &fetched)
{
    QHash<QString, int> counts;
    collectCounts(fetched, counts);
    return applyCounts(current, counts);
}

} // namespace kiosk
