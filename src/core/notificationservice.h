#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class HttpClient;
class IdentityManager;
class NotificationQueue;
class PreferenceStore;

// Device events: things an operator should know about, reported to the management server.
// The wire form of a code is the member's name.
enum class DeviceNotificationCode {
    clockDrift,
    blackScreen,
    codecFallback,
    codecUnsupported,
    corruptedMedia,
    appRestarted,
    appCrashed,
    developerOptionsEnabled,
    usbDebuggingEnabled,
    lowMemory,
    lowStorage,
    failedToDownloadLocally,
};

QString deviceNotificationCodeName(DeviceNotificationCode code);
std::optional<DeviceNotificationCode> deviceNotificationCodeFromName(const QString &name);

struct DeviceNotification {
    // timestamp: when it happened; an invalid time means now (from the clock). Kept in UTC.
    // Every notification gets an id of its own, so two events of the same millisecond stay two.
    DeviceNotification(DeviceNotificationCode code,
                       nlohmann::ordered_json parameters = nlohmann::ordered_json::object(),
                       QDateTime timestamp = QDateTime());

    DeviceNotificationCode code;
    nlohmann::ordered_json parameters; // always an object
    QDateTime timestamp;               // UTC, millisecond precision
    int microsecond = 0;               // below the millisecond; only entries read back from the queue carry one
    QString id;                        // identifies the queue entry; empty for entries stored without one

    // "2026-01-15T09:00:00.123Z".
    QString timeText() const;
    // Stored form: {"code", "timestamp", "parameters", "id"}.
    nlohmann::ordered_json toJson() const;
    // Request body: {"code", "occurredAt", "payload"}.
    nlohmann::ordered_json requestBody() const;
    // Decodes a stored form; none (with the reason in *error) for anything that is not one.
    static std::optional<DeviceNotification> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
};

// Reports device events. Every event goes into the persistent queue first and leaves it only
// when the server has accepted it (any 2xx), so events of an unregistered or offline screen are
// delivered by a later flush.
class NotificationService : public QObject {
    Q_OBJECT
public:
    // Reads the connection values and the registration id from `identity` and the device key from
    // `deviceKey` at each send. nullptr / empty: IdentityManager::instance(), AppState::deviceApiKey,
    // and a queue on PreferenceStore::instance().
    explicit NotificationService(QObject *parent = nullptr);
    NotificationService(PreferenceStore *store, IdentityManager *identity, std::function<QString()> deviceKey = {},
                        QObject *parent = nullptr);
    ~NotificationService() override;

    static NotificationService &instance();
    // Tests install their own; nullptr returns to the built-in one.
    static void setInstance(NotificationService *service);

    // The process-wide entry points (the crash handlers, the media views, the start-up road):
    // they forward to instance(). Completes once the event is queued and, when a send was
    // attempted, after that send. A failed send is only logged.
    static QCoro::Task<> report(const DeviceNotification &notification);
    // Sends every queued event once, oldest first (server link: start-up, registration, "screen_created").
    static QCoro::Task<> flushQueue();
    // "appRestarted" with the current UTC time as "startupTime", at most once per process: the
    // start-up road of an unregistered screen runs again and again while the server is away.
    static QCoro::Task<> reportAppRestartedOnce();

    QCoro::Task<> reportEvent(DeviceNotification notification);
    // Single-flight: a flush started while one runs is logged and dropped.
    QCoro::Task<> flushPending();
    QCoro::Task<> reportAppRestarted();
    bool isFlushing() const { return m_flushing; }
    bool appRestartedReported() const { return m_appRestartedReported; }

    NotificationQueue &queue() { return *m_queue; }

    // Per-request limits; a time-out is a failed send and the event stays queued.
    void setTimeouts(int connectTimeoutMs, int receiveTimeoutMs);

    // POST <type>://<address>:<port>/public/screens/<registration id>/device-events.
    QUrl endpoint() const;

    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 30000;

private:
    QCoro::Task<> send(DeviceNotification notification, bool fromQueue);
    IdentityManager &identity() const;
    HttpClient &client();
    QString deviceKey() const;
    std::optional<QString> registrationId() const;

    std::unique_ptr<NotificationQueue> m_queue;
    IdentityManager *m_identity = nullptr;
    std::function<QString()> m_deviceKey;
    QPointer<HttpClient> m_client; // created at first use
    int m_connectTimeoutMs = kConnectTimeoutMs;
    int m_receiveTimeoutMs = kReceiveTimeoutMs;
    bool m_flushing = false;
    bool m_appRestartedReported = false;
    QSet<QString> m_inFlight; // ids whose send is running
};
