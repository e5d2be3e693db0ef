#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class Clock;
class ClockTimer;
class HttpClient;
class IdentityManager;
class SignalRHubConnection;

// Which display of the queue-management service a screen mirrors.
enum class QueueDisplayKind { hall, desk };
QString queueDisplayKindName(QueueDisplayKind kind);
// base + "/hall-displays/<screen id>/live" (or desk-), the id percent-encoded as one segment.
QUrl feedUrl(const QUrl &base, QueueDisplayKind kind, const QString &screenId);

// Which of its three designs a desk screen shows.
enum class DeskDesignState { available, serving, idle };
QString deskDesignStateName(DeskDesignState state);
// The design for a desk's status and open flag (either may be null).
DeskDesignState deskDesignStateFromStatus(const nlohmann::ordered_json &status, const nlohmann::ordered_json &isOpen);

// What the service is built from; empty members fall back to the process-wide ones.
struct QueueHallDependencies {
    Clock *clock = nullptr;
    // Serves the feed requests and the hub's negotiation; never stamps a key of its own.
    HttpClient *http = nullptr;
    IdentityManager *identity = nullptr;
    // The device API key, read just before each request.
    std::function<QString()> deviceKey;
    // Where the service's plain console lines go.
    std::function<void(const QString &)> console;
};

// The live state of the screen's queue hall or desk display: fetched over REST, kept in one
// observable feed, refreshed 300 ms after every hub event and every 300 s. It runs while queue views
// hold it and stops 3 s after the last one lets go.
class QueueHallService : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr qint64 kPollMs = 300000;
    static constexpr qint64 kDebounceMs = 300;
    static constexpr qint64 kStopMs = 3000;
    static constexpr qint64 kHubRetryMs = 30000;
    static constexpr qint64 kFetchTimeoutMs = 10000;

    explicit QueueHallService(QueueHallDependencies deps = {}, QObject *parent = nullptr);
    ~QueueHallService() override;

    // The one service that start-up installs; a default one over the process-wide services until then.
    static QueueHallService &instance();
    static void setInstance(QueueHallService *service);

    void acquire(bool nowCalling = false);
    void release(bool nowCalling = false);
    QCoro::Task<> reload();
    void useKind(QueueDisplayKind kind);

    // The current feed in hall shape; null while nothing valid has been fetched. dataChanged()
    // follows every change; the rows of a queue table come from toRecords() over it.
    const Json &data() const { return m_data; }
    bool hasData() const { return !m_data.is_null(); }
    int nowCallingCount() const { return m_nowCallingCount; }
    QString language() const { return m_language; }
    QueueDisplayKind kind() const { return m_kind; }
    bool isStarted() const { return m_started; }
    int refs() const { return m_refs; }
    std::optional<QString> joinedGroup() const { return m_joinedGroup; }
    SignalRHubConnection *hub() const;

    // The main screen's assignment reload, run 300 ms after queue events. Cleared only by the owner
    // that set it, so a newer screen's callback survives an older one's disposal.
    void setOnQmsEvent(const QObject *owner, std::function<void()> callback);
    void clearOnQmsEvent(const QObject *owner);
    bool hasOnQmsEvent() const { return bool(m_onQmsEvent); }

    // Scheme, host and queue port from the stored connection; none without an address.
    static std::optional<QUrl> buildBaseUrl(const std::optional<QString> &connectionType,
                                            const std::optional<QString> &address, const QString &qmsPort);

    // Record and text functions over a feed (queuerecords.cpp).
    static bool isTextKey(const std::optional<QString> &key);
    // Rows of a queue table: one map of the eight column keys to texts per row.
    static Json toRecords(const Json &feed, const QString &language, bool listAbsent, const Json &config, bool deskView,
                          bool skipFirst);
    static QString textValue(const Json &feed, const QString &key, const QString &language, int minDigits);
    // The reader's helpers, shared with the record functions.
    static QString str(const Json &value);
    static Json maps(const Json &value);
    static QString employee(const Json &map);
    static Json deskAsHall(const Json &reply);

Q_SIGNALS:
    void dataChanged();
    void nowCallingCountChanged();
    void startedChanged();

private:
    Clock *clock() const;
    void console(const QString &line) const;
    QCoro::Task<> start();
    void stop();
    QCoro::Task<> reloadPass();
    bool refreshIdentity(quint64 generation);
    void resetFeed();
    void dropHub();
    QCoro::Task<> fetch(quint64 generation);
    QCoro::Task<> ensureJoined(QString displayId);
    QCoro::Task<> connectHub();
    void scheduleHubRetry();
    void onEvent(const Json &arguments);
    void changeNowCalling(int change);
    void setData(Json data);
    ClockTimer *makeTimer(bool singleShot);

    QueueHallDependencies m_deps;
    QPointer<HttpClient> m_http;

    Json m_data;
    int m_nowCallingCount = 0;
    QString m_language = QStringLiteral("en");
    std::function<void()> m_onQmsEvent;
    const QObject *m_onQmsEventOwner = nullptr;
    int m_refs = 0;
    bool m_started = false;
    quint64 m_generation = 0;
    std::optional<QUrl> m_baseUrl;
    std::optional<QString> m_screenId;
    std::optional<QString> m_deviceKey;
    QString m_lastJson;
    bool m_reloading = false;
    bool m_reloadAgain = false;
    std::optional<QString> m_displayId;
    std::optional<QString> m_joinedGroup;
    QueueDisplayKind m_kind = QueueDisplayKind::hall;
    QPointer<SignalRHubConnection> m_hub;

    ClockTimer *m_pollTimer = nullptr;
    ClockTimer *m_debounceTimer = nullptr;
    ClockTimer *m_eventTimer = nullptr;
    ClockTimer *m_stopTimer = nullptr;
    ClockTimer *m_hubRetryTimer = nullptr;
};
