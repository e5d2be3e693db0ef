#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "net/httptypes.h"
#include "net/signalrprotocol.h"

class Clock;
class ClockTimer;
class HttpClient;
class QWebSocket;
class SignalRWaiter;

// How a hub call or a start ended.
enum class SignalRErrorKind {
    None,
    InvalidArgument, // nothing was sent
    InvalidState,    // start() on a connection that is not disconnected
    NotConnected,    // invoke() or send() while not connected
    Negotiate,       // the negotiate request failed or its answer cannot be used
    Transport,       // the WebSocket did not open, or failed
    Handshake,       // the hub refused or garbled the handshake
    Hub,             // the hub answered the invocation with an error
    Timeout,         // the caller's or the protocol's time limit ran out
    ConnectionLost,  // the connection went away before the answer came
    Stopped,         // stop() (or the connection's end) cut the call short
};

struct SignalRResult {
    bool ok = false;
    // The completion's result; null for a void completion, a start or a failure.
    nlohmann::ordered_json value;
    SignalRErrorKind errorKind = SignalRErrorKind::None;
    QString error;

    explicit operator bool() const { return ok; }
    static SignalRResult success(nlohmann::ordered_json value = nullptr);
    static SignalRResult failure(SignalRErrorKind kind, QString error);
};

struct SignalROptions {
    // Sent with the negotiate request and with the WebSocket upgrade (e.g. "X-Device-Key").
    HttpHeaders headers;
    // Asked before every connect; a non-empty token goes out as "Authorization: Bearer ..." on
    // the negotiate request and on the upgrade (never in the address).
    std::function<QCoro::Task<QString>()> accessTokenProvider;
    // Automatic reconnect: empty means off. After a lost connection each entry is the wait in ms
    // before one more attempt; when the list is used up the connection closes.
    std::vector<qint64> reconnectDelaysMs;
    // A ping goes out when nothing else was sent for this long.
    qint64 keepAliveIntervalMs = 15000;
    // Nothing received for this long: the connection counts as lost.
    qint64 serverTimeoutMs = 30000;
    qint64 connectTimeoutMs = 10000;
    qint64 handshakeTimeoutMs = 15000;
    // Serves the negotiate requests; the connection makes its own when none is given.
    QPointer<HttpClient> httpClient;
    // Pings, time-outs and reconnect delays; Clock::instance() when none is given.
    Clock *clock = nullptr;
    // First word of the connection's log lines, e.g. "QMS hub".
    QString logTag = QStringLiteral("SignalR");
    // Receives the connection's log lines (already free of secrets); safePrint when empty.
    std::function<void(const QString &line, int level)> logSink;

    static std::vector<qint64> defaultReconnectDelays() { return {0, 2000, 10000, 30000}; }
};

// A client for one SignalR hub: negotiation over the shared HTTP client, the WebSockets
// transport only and the JSON hub protocol. Callers start it, invoke hub methods (with a
// completion) or send them (without one), and register handlers for the methods the hub calls.
//
// Everything runs on the thread the connection lives on. Signals may be emitted from inside a
// socket's signal; receivers may stop or delete (deleteLater) the connection from there.
class SignalRHubConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
public:
    enum class State { Disconnected, Connecting, Connected, Reconnecting };
    Q_ENUM(State)

    // Called with the invocation's arguments (a JSON array).
    using Handler = std::function<void(const nlohmann::ordered_json &arguments)>;

    explicit SignalRHubConnection(QUrl hubUrl, SignalROptions options = {}, QObject *parent = nullptr);
    ~SignalRHubConnection() override;

    QUrl hubUrl() const { return m_hubUrl; }
    State state() const { return m_state; }
    // The hub's public id of the current connection; empty while not connected.
    QString connectionId() const { return m_connectionId; }
    // Monotonic time (of the clock) of the last message received; for diagnostics and tests.
    qint64 lastReceivedAtMs() const { return m_lastReceivedAtMs; }

    // Negotiates, opens the socket and shakes hands. Only from the disconnected state; a failed
    // start never reconnects on its own.
    QCoro::Task<SignalRResult> start();
    // Ends the connection, a start under way or the reconnect attempts. Calls still waiting fail
    // with Stopped; closed("") follows when the connection had been up. A second call does nothing.
    QCoro::Task<> stop();
    // Calls a hub method and waits for its completion. `arguments` is a JSON array. A timeoutMs
    // above 0 bounds the wait (a late answer is then ignored).
    QCoro::Task<SignalRResult>
    invoke(QString method, nlohmann::ordered_json arguments = nlohmann::ordered_json::array(), qint64 timeoutMs = 0);
    // Calls a hub method without asking for a completion; false when nothing could be sent.
    bool send(const QString &method, const nlohmann::ordered_json &arguments = nlohmann::ordered_json::array());

    // Handlers for a method the hub calls; names compare case-insensitively, several handlers
    // per name run in the order they were added. A handler goes with its context object.
    void on(const QString &method, QObject *context, Handler handler);
    void off(const QString &method);

Q_SIGNALS:
    void stateChanged(SignalRHubConnection::State state);
    void connected();
    void reconnecting(const QString &error);
    void reconnected(const QString &connectionId);
    // One automatic reconnect attempt (counted from 1) failed; more may follow.
    void reconnectAttemptFailed(int attempt, const QString &error);
    // The connection ended for good: "" after stop() or a clean close by the hub.
    void closed(const QString &error);

private:
    struct Pending;
    struct HandlerEntry {
        QPointer<QObject> context;
        Handler handler;
    };
    enum class Phase { None, Opening, Handshaking, Handshaken, Open };

    QCoro::Task<SignalRResult> connectOnce(quint64 run);
    QCoro::Task<> reconnectLoop(quint64 run, QString error);
    std::shared_ptr<SignalRWaiter> beginStep(qint64 timeoutMs);
    void finishStep(std::optional<SignalRResult> outcome = std::nullopt);
    void becomeConnected(bool afterReconnect = false);

    void onSocketConnected(QWebSocket *socket);
    void onSocketDisconnected(QWebSocket *socket);
    void onSocketData(QWebSocket *socket, const QByteArray &bytes);
    void handleHandshakeAnswer(const QByteArray &record);
    void processRecords();
    void processRecord(const QByteArray &record);
    void handleInvocation(const nlohmann::ordered_json &message);
    void handleCompletion(const nlohmann::ordered_json &message);
    void handleClose(const nlohmann::ordered_json &message);
    void connectionLost(const QString &error, bool allowReconnect);

    bool sendMessage(const nlohmann::ordered_json &message);
    void failPending(SignalRErrorKind kind, const QString &error);
    void dropSocket(bool graceful);
    void startKeepAlive();
    void stopKeepAlive();
    void setState(State state);
    QString socketError(QWebSocket *socket) const;
    void log(const QString &text, int level) const;

    QUrl m_hubUrl;
    SignalROptions m_options;
    Clock *m_clock = nullptr;
    std::unique_ptr<HttpClient> m_ownHttp;
    QPointer<HttpClient> m_http;

    State m_state = State::Disconnected;
    // Bumped by start(), stop(), a lost connection and the destructor: a coroutine that finds
    // another value after a wait has been overtaken and leaves without touching anything.
    quint64 m_run = 0;
    // The wait that stop() and the socket's events end: negotiation, opening, handshake or a
    // reconnect delay.
    std::shared_ptr<SignalRWaiter> m_step;

    QWebSocket *m_socket = nullptr;
    QUrl m_socketUrl;
    Phase m_phase = Phase::None;
    QString m_lostBeforeOpen;
    signalr::RecordReader m_reader;
    QString m_connectionId;

    ClockTimer *m_keepAliveTimer = nullptr;
    ClockTimer *m_serverTimeoutTimer = nullptr;
    qint64 m_lastReceivedAtMs = 0;

    std::map<QString, std::shared_ptr<Pending>> m_pending;
    quint64 m_nextInvocationId = 0;
    QHash<QString, QList<HandlerEntry>> m_handlers;
};
