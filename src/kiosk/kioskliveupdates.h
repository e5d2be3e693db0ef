#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "kiosk/kioskenums.h"
#include "kiosk/kiosklog.h"
#include "kiosk/kioskticketcall.h"
#include "net/signalrclient.h"

class Clock;
class ClockTimer;
class HttpClient;

namespace kiosk {

// The kiosk's connection to the queue hub "/hubs/qms": joins its kiosk and branch groups, turns
// "qmsEvent" and "queueCountChanged" into the kiosk's callbacks, and keeps coming back: automatic
// reconnects first, then a fresh connection every 30 seconds.
class KioskLiveUpdates : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRetryMs = 30000;

    struct Options {
        QString baseUrl; // the kiosk REST base, scheme://host:port
        // Read at every connect: a device key or company id that arrives later is used at once.
        std::function<QString()> companyId;
        std::function<QString()> xRealm;
        std::function<QString()> deviceKey;
        std::function<void(KioskLiveAction)> onAction;
        std::function<void(const QString &serviceId, int count)> onQueueCount;
        std::function<void(const KioskTicketCall &)> onTicketCall;
        QPointer<HttpClient> http;
        Clock *clock = nullptr;
        LogSink log;
    };

    explicit KioskLiveUpdates(Options options, QObject *parent = nullptr);
    ~KioskLiveUpdates() override;

    // Connects for these ids; the same ids with a connection held do nothing, others stop the old one.
    QCoro::Task<> start(QString branchId, QString kioskId);
    // Ends the connection and any retry; nothing that arrives later starts another.
    QCoro::Task<> stop();
    bool connected() const;
    // The connection held, for diagnostics and tests; none until started and after stop().
    SignalRHubConnection *connection() const { return m_connection; }
    bool retryPending() const;

private:
    QCoro::Task<> connectHub();
    QCoro::Task<> join();
    QCoro::Task<> rejoin(QPointer<SignalRHubConnection> connection);
    QCoro::Task<> retry();
    void scheduleRetry();
    void onEvent(const nlohmann::ordered_json &arguments);
    void onQueueCount(const nlohmann::ordered_json &arguments);
    void action(KioskLiveAction action);
    void log(const QString &text, int level) const;
    // Takes the connection held and stops it, errors ignored.
    QCoro::Task<> dropConnection();

    Options m_options;
    Clock *m_clock = nullptr;
    QPointer<SignalRHubConnection> m_connection;
    std::optional<QString> m_kioskId;
    std::optional<QString> m_branchId;
    bool m_stopped = false;
    bool m_forceWebSockets = true;
    ClockTimer *m_retry = nullptr;
};

// Whether a ticket event is a call at a counter to announce.
bool isTicketCall(const QString &eventType, const nlohmann::ordered_json &data);
// The language of a called ticket as found in the event (e.g. "ar", "EN", "fr-FR"), or empty.
QString ticketLanguageOf(const nlohmann::ordered_json &event);

} // namespace kiosk
