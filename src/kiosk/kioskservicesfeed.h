#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "kiosk/kioskapi.h"
#include "kiosk/kioskliveupdates.h"
#include "kiosk/kiosklog.h"
#include "kiosk/kioskservices.h"
#include "kiosk/kioskticketcall.h"

class Clock;
class ClockTimer;
class HttpClient;

namespace kiosk {

// The kiosk view's services and its hub: one fetch at a time, change detection by the payload's
// encoded text, the hub (re)started after every successful fetch, live reloads gathered into one
// fetch 600 ms after the last, live waiting counts, and the 30-second silent refresh.
class KioskServicesFeed : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReloadDelayMs = 600;
    static constexpr qint64 kRefreshMs = 30000;
    // With the hub up, a fetch younger than this is fresh enough for the refresh tick.
    static constexpr qint64 kFreshMs = 600000;

    struct Options {
        // The view's screen id, else the stored one; empty fails a fetch.
        std::function<QString()> screenId;
        // Whether the view is still shown; an empty function counts as shown.
        std::function<bool()> shown;
        // Read at each hub connect; empty functions read the identity store, configuration and app state.
        std::function<QString()> storedCompanyId;
        std::function<QString()> xRealm;
        std::function<QString()> deviceKey;
        QPointer<HttpClient> http; // for the hub's negotiation
        Clock *clock = nullptr;
        LogSink log;
    };

    KioskServicesFeed(KioskApi *api, Options options, QObject *parent = nullptr);
    ~KioskServicesFeed() override;

    // A rebuilt view: the new client from now on; the hub goes and the next fetch brings a new one.
    void setApi(KioskApi *api);
    KioskApi *api() const { return m_api; }

    // One fetch at a time: a call while one runs asks for one more silent run afterwards.
    QCoro::Task<> fetch(bool silent = false);
    // The 30-second timer of silent refreshes.
    void startRefreshTimer();
    // One refresh tick: skipped while the hub is up and the last fetch is under 600 s old.
    void refreshTick();
    // Disposal: timers stopped, the hub stopped (not awaited).
    void dispose();

    const KioskServicesData *data() const { return m_data ? &*m_data : nullptr; }
    KioskServicesData *data() { return m_data ? &*m_data : nullptr; }
    bool loadFailed() const { return m_loadFailed; }
    bool outOfService() const { return m_outOfService; }
    bool notSetUp() const { return m_notSetUp; }
    bool fetching() const { return m_fetching; }
    std::optional<qint64> lastFetchMs() const { return m_lastFetchMs; }
    KioskLiveUpdates *live() const { return m_live; }

    void onLiveAction(KioskLiveAction action);
    void onQueueCount(const QString &serviceId, int count);
    // Brings the current counts to the fetched ones at every level; true when one changed.
    static bool syncCounts(std::vector<KioskService> &current, const std::vector<KioskService> &fetched);

Q_SIGNALS:
    // Something the screens show changed.
    void changed();
    // The server does not know this kiosk: the flow restarts without a reload.
    void kioskNotFound();
    // A call for the voice, while the kiosk is in service and set up.
    void ticketCall(const kiosk::KioskTicketCall &call);

private:
    QCoro::Task<> fetchOnce(bool silent);
    QCoro::Task<> startLive();
    bool shown() const;
    void log(const QString &text, int level) const;

    QPointer<KioskApi> m_api;
    Options m_options;
    Clock *m_clock = nullptr;
    std::optional<KioskServicesData> m_data;
    QString m_servicesJson;
    std::optional<qint64> m_lastFetchMs;
    bool m_loadFailed = false;
    bool m_outOfService = false;
    bool m_notSetUp = false;
    bool m_fetching = false;
    bool m_fetchAgain = false;
    QPointer<KioskLiveUpdates> m_live;
    ClockTimer *m_reloadTimer = nullptr;
    ClockTimer *m_refreshTimer = nullptr;
};

} // namespace kiosk
