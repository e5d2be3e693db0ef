/*
 * Runs a hub connection from start to stop. start() and reconnectLoop() both go through
 * connectOnce(), which fetches a token, negotiates over HTTP, then opens the WebSocket and waits
 * for the handshake; becomeConnected() then announces the result. The wait in progress is held in
 * m_step, so that stop() or an event can wake it. m_run numbers the attempts: a coroutine that
 * resumes under an older number, or finds its QPointer null, must return without touching the
 * object. Hub calls wait separately, each in m_pending under its invocation id.
 */
#include "net/signalrclient.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/redaction.h"
#include "net/httpclient.h"
#include "net/signalrclient_p.h"

// Lifecycle of the connection: start, stop, calls, the connect sequence and the reconnect loop.
// The socket's events and the hub messages are in signalrclient_messages.cpp.

namespace {

// The first request is hop 0, so ten redirects are followed with eleven requests; an eleventh
// redirect leads to hop 11 and fails.
constexpr int kMaxNegotiateRedirects = 10;
constexpr qint64 kMaxIncomingMessageBytes = 32LL * 1024 * 1024;

// Holds the waiter by shared_ptr, so it outlives the connection if need be. The isSettled() check
// is essential: a signal emitted before the co_await is not repeated, and the coroutine would wait
// for ever.
QCoro::Task<> awaitSettled(std::shared_ptr<SignalRWaiter> waiter)
{
    if (!waiter->isSettled())
        co_await qCoro(waiter.get(), &SignalRWaiter::settled);
}

// Runs a task to its end and hands its value over; a task that throws hands over nothing.
template <typename T>
QCoro::Task<> deliverInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> box,
                          std::shared_ptr<SignalRWaiter> waiter)
{
    // Callers drop the returned task and QCoro lets it run on, so its result may come after they
    // have left; box and waiter are shared for that reason.
    try {
        *box = co_await task;
    } catch (...) {
        box->reset();
    }
    // Settles after an exception too, or the caller would go on waiting; the empty box then tells
    // it of the failure.
    waiter->settle();
}

// Takes the provider by value: a lambda that is itself a coroutine reaches its captures through
// the lambda object, which must live in this frame until the task ends.
QCoro::Task<QString> askToken(std::function<QCoro::Task<QString>()> provider)
{
    auto task = provider();
    QString token = co_await task;
    co_return token;
}

bool hasHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Works on a copy and keeps the order of the remaining headers.
HttpHeaders withoutCredentials(const HttpHeaders &headers)
{
    HttpHeaders kept;
    for (const auto &header : headers) {
        if (!redaction::isSecretHeader(QString::fromLatin1(header.first)))
            kept.append(header);
    }
    return kept;
}

} // namespace

namespace signalr::detail {

// A missing key and a value that is not a string look the same to the caller: both give a null
// QString.
QString textAt(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// Tells "no error" (absent or null) from an error with empty text, which is still returned as a
// value. Other types are written out as JSON, so {"code":5} becomes that very text; the replace
// handler keeps dump() from throwing on invalid UTF-8.
std::optional<QString> errorAt(const nlohmann::ordered_json &message)
{
    const auto it = message.find("error");
    if (it == message.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace signalr::detail

SignalRResult SignalRResult::success(nlohmann::ordered_json value)
{
    SignalRResult result;
    result.ok = true;
    result.value = std::move(value);
    return result;
}

SignalRResult SignalRResult::failure(SignalRErrorKind kind, QString error)
{
    SignalRResult result;
    result.errorKind = kind;
    result.error = std::move(error);
    return result;
}

// The clock is read from m_options because the parameter has been moved from by then; m_options
// must therefore stay declared before m_clock.
SignalRHubConnection::SignalRHubConnection(QUrl hubUrl, SignalROptions options, QObject *parent)
    : QObject(parent), m_hubUrl(std::move(hubUrl)), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : Clock::instance())
{
    if (m_options.httpClient) {
        m_http = m_options.httpClient;
    } else {
        m_ownHttp = std::make_unique<HttpClient>();
        m_http = m_ownHttp.get();
    }
    m_keepAliveTimer = m_clock->createTimer(this);
    m_keepAliveTimer->setSingleShot(true);
    connect(m_keepAliveTimer, &ClockTimer::timeout, this, [this] {
        // Pings belong to an open connection only; during the handshake the hub expects the
        // handshake message first.
        if (m_phase == Phase::Open)
            sendMessage({{"type", int(signalr::MessageType::Ping)}});
    });
    m_serverTimeoutTimer = m_clock->createTimer(this);
    m_serverTimeoutTimer->setSingleShot(true);
    connect(m_serverTimeoutTimer, &ClockTimer::timeout, this, [this] {
        connectionLost(
            QStringLiteral("the hub sent nothing for %1 ms (server time-out)").arg(m_options.serverTimeoutMs), true);
    });
}

SignalRHubConnection::~SignalRHubConnection()
{
    // QPointers to this object are cleared only later, in ~QObject, so a coroutine woken from here
    // still sees a live pointer. The raised run number is what makes it leave.
    ++m_run;
    if (m_step) {
        // Moved out before settling, so m_step is already empty for code that runs in response,
        // and the local pointer keeps the waiter alive meanwhile.
        const auto step = std::move(m_step);
        step->settle();
    }
    failPending(SignalRErrorKind::Stopped, QStringLiteral("the hub connection was destroyed"));
    stopKeepAlive();
    dropSocket(false);
}

// Makes one attempt and does not enter the reconnect loop on failure. An attempt overtaken by
// stop() or destruction returns Stopped and leaves the state alone, as it belongs to whoever
// raised m_run.
QCoro::Task<SignalRResult> SignalRHubConnection::start()
{
    QPointer<SignalRHubConnection> self(this);
    if (m_state != State::Disconnected) {
        co_return SignalRResult::failure(SignalRErrorKind::InvalidState,
                                         QStringLiteral("start() needs a disconnected hub connection"));
    }
    if (!HttpClient::isFetchableUrl(m_hubUrl)) {
        co_return SignalRResult::failure(SignalRErrorKind::InvalidArgument,
                                         QStringLiteral("the hub address is not an http or https address"));
    }
    const quint64 run = ++m_run;
    setState(State::Connecting);
    if (!self || m_run != run)
        co_return SignalRResult::failure(SignalRErrorKind::Stopped, QStringLiteral("the hub connection was stopped"));

    SignalRResult result = co_await connectOnce(run);
    if (!self || m_run != run)
        co_return SignalRResult::failure(SignalRErrorKind::Stopped, QStringLiteral("the hub connection was stopped"));
    if (!result.ok) {
        // The socket goes before the state changes, so code reacting to Disconnected can call
        // start() again without meeting the old one.
        dropSocket(false);
        log(QStringLiteral("❌ start failed: %1").arg(result.error), 1);
        setState(State::Disconnected);
        co_return result;
    }
    becomeConnected();
    co_return result;
}

// Has no co_await, and QCoro tasks start at once, so the work is done by the time the call
// returns, even if the task is not awaited.
QCoro::Task<> SignalRHubConnection::stop()
{
    if (m_state == State::Disconnected)
        co_return;
    QPointer<SignalRHubConnection> self(this);
    // Read before anything changes: closed() is emitted only for a connection that had been up.
    // Stopping during the first connect shows as a Stopped result from start() instead.
    const bool wasUp = m_state == State::Connected || m_state == State::Reconnecting;
    // Must come before the step is settled, so that the woken connectOnce() finds itself
    // overtaken.
    ++m_run;
    if (m_step) {
        const auto step = std::move(m_step);
        step->settle();
    }
    stopKeepAlive();
    dropSocket(true);
    m_connectionId.clear();
    failPending(SignalRErrorKind::Stopped, QStringLiteral("the hub connection was stopped"));
    log(QStringLiteral("stopped"), 2);
    setState(State::Disconnected);
    // The empty text marks a requested stop; reconnectLoop() passes its last error instead. The
    // object may be gone after setState(), hence the check of self.
    if (self && wasUp)
        Q_EMIT closed(QString());
}

QCoro::Task<SignalRResult> SignalRHubConnection::invoke(QString method, nlohmann::ordered_json arguments,
                                                        qint64 timeoutMs)
{
    QPointer<SignalRHubConnection> self(this);
    if (method.isEmpty() || !arguments.is_array()) {
        co_return SignalRResult::failure(SignalRErrorKind::InvalidArgument,
                                         QStringLiteral("a hub call needs a method name and an array of arguments"));
    }
    // Both are checked because they change at different moments: connectOnce() sets the phase to
    // Open before becomeConnected() sets the state to Connected.
    if (m_state != State::Connected || m_phase != Phase::Open) {
        co_return SignalRResult::failure(SignalRErrorKind::NotConnected,
                                         QStringLiteral("\"%1\" not sent: not connected to the hub").arg(method));
    }
    const QString id = QString::number(m_nextInvocationId++);
    auto pending = std::make_shared<Pending>();
    // Registered before sending, so the id is known by the time an answer can arrive; a failed
    // send takes the entry out again.
    m_pending.emplace(id, pending);
    nlohmann::ordered_json message = nlohmann::ordered_json::object();
    message["type"] = int(signalr::MessageType::Invocation);
    message["invocationId"] = id.toStdString();
    message["target"] = method.toStdString();
    message["arguments"] = std::move(arguments);
    if (!sendMessage(message)) {
        m_pending.erase(id);
        co_return SignalRResult::failure(SignalRErrorKind::ConnectionLost,
                                         QStringLiteral("\"%1\" could not be sent to the hub").arg(method));
    }
    const auto waiter = pending->waiter;
    waiter->arm(m_clock, timeoutMs);
    co_await awaitSettled(waiter);
    // Removing the entry means a late answer no longer finds a call under this id. The connection
    // may have been destroyed during the wait, so the map is reached through self.
    if (waiter->timedOut()) {
        if (self)
            self->m_pending.erase(id);
        co_return SignalRResult::failure(
            SignalRErrorKind::Timeout, QStringLiteral("\"%1\" got no answer within %2 ms").arg(method).arg(timeoutMs));
    }
    // This frame shares ownership of pending, so the result can be read even when the connection
    // is gone.
    SignalRResult result = pending->result;
    co_return result;
}

// Leaves out invocationId, which in the SignalR protocol means the hub sends no completion. True
// therefore says that the message was handed on, not that the method ran.
bool SignalRHubConnection::send(const QString &method, const nlohmann::ordered_json &arguments)
{
    if (method.isEmpty() || !arguments.is_array() || m_state != State::Connected || m_phase != Phase::Open)
        return false;
    nlohmann::ordered_json message = nlohmann::ordered_json::object();
    message["type"] = int(signalr::MessageType::Invocation);
    message["target"] = method.toStdString();
    message["arguments"] = arguments;
    return sendMessage(message);
}

void SignalRHubConnection::on(const QString &method, QObject *context, Handler handler)
{
    if (method.isEmpty() || !handler)
        return;
    // Keys are lower-cased here and in off(), so "Status" and "status" share one list. Handlers
    // add up rather than replace each other, and without a context the connection itself serves as
    // one.
    m_handlers[method.toLower()].append(HandlerEntry{context ? context : this, std::move(handler)});
}

// Removes all handlers of the method, whichever context they were registered with.
void SignalRHubConnection::off(const QString &method)
{
    m_handlers.remove(method.toLower());
}

// Replaces the former waiter without settling it, so the previous wait must be over before a new
// step begins.
std::shared_ptr<SignalRWaiter> SignalRHubConnection::beginStep(qint64 timeoutMs)
{
    m_step = std::make_shared<SignalRWaiter>();
    m_step->arm(m_clock, timeoutMs);
    return m_step;
}

// Does nothing when no step is open. An outcome already stored in the waiter is kept, and passing
// none wakes the coroutine without a verdict, leaving connectOnce() to judge by phase and socket.
void SignalRHubConnection::finishStep(std::optional<SignalRResult> outcome)
{
    if (!m_step)
        return;
    const auto step = std::move(m_step);
    if (!step->outcome)
        step->outcome = std::move(outcome);
    step->settle();
}

// Leaves m_state and the signals to its callers. Success means phase Open and a fresh
// m_connectionId; after a failure the callers drop the socket.
QCoro::Task<SignalRResult> SignalRHubConnection::connectOnce(quint64 run)
{
    QPointer<SignalRHubConnection> self(this);
    // Asked after each co_await and before members are used again; self comes first because m_run
    // cannot be read once the object is gone.
    const auto overtaken = [&self, run] { return !self || self->m_run != run; };
    const auto stopped = [] {
        return SignalRResult::failure(SignalRErrorKind::Stopped, QStringLiteral("the hub connection was stopped"));
    };

    QString token;
    if (m_options.accessTokenProvider) {
        // The provider is asked anew on each attempt. Waiting through a step, rather than on the
        // provider itself, lets stop() end the wait while the provider is still busy.
        const auto waiter = beginStep(0);
        auto box = std::make_shared<std::optional<QString>>();
        deliverInto(askToken(m_options.accessTokenProvider), box, waiter);
        co_await awaitSettled(waiter);
        if (overtaken())
            co_return stopped();
        // An empty box means that the provider threw. An empty token is accepted and simply adds
        // no Authorization header.
        if (!*box)
            co_return SignalRResult::failure(SignalRErrorKind::Negotiate,
                                             QStringLiteral("the access token could not be had"));
        token = **box;
    }

    // Negotiate, following the hub's redirects to another endpoint.
    QUrl url = m_hubUrl;
    // A copy, because a redirect may strip it; the next attempt starts again from the full set in
    // m_options.
    HttpHeaders headers = m_options.headers;
    signalr::NegotiateAnswer answer;
    for (int hop = 0;; ++hop) {
        if (hop > kMaxNegotiateRedirects)
            co_return SignalRResult::failure(SignalRErrorKind::Negotiate,
                                             QStringLiteral("the negotiation was redirected too often"));
        if (!m_http)
            co_return SignalRResult::failure(SignalRErrorKind::Negotiate, QStringLiteral("no HTTP client"));
        HttpOptions http;
        http.headers = headers;
        if (!hasHeader(http.headers, "Content-Type"))
            http.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain;charset=UTF-8")});
        if (!hasHeader(http.headers, "X-Requested-With"))
            http.headers.append({QByteArrayLiteral("X-Requested-With"), QByteArrayLiteral("XMLHttpRequest")});
        if (!token.isEmpty())
            http.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
        http.logTag = m_options.logTag + QStringLiteral(" negotiate");
        // HttpOptions takes an int: 3000000000 ms is capped at 2147483647 instead of overflowing.
        http.connectTimeoutMs = int(std::min<qint64>(m_options.connectTimeoutMs, INT_MAX));

        // The step has no time limit of its own; the limits in the HTTP options end the request.
        const auto waiter = beginStep(0);
        auto box = std::make_shared<std::optional<HttpResponse>>();
        deliverInto(m_http->post(signalr::negotiateUrl(url), QByteArray(), http), box, waiter);
        co_await awaitSettled(waiter);
        if (overtaken())
            co_return stopped();
        if (!*box || !(*box)->ok) {
            const QString why = *box ? (*box)->errorMessage : QStringLiteral("no answer");
            co_return SignalRResult::failure(SignalRErrorKind::Negotiate,
                                             QStringLiteral("negotiation failed: %1").arg(why));
        }
        answer = signalr::parseNegotiateAnswer((*box)->body);
        if (answer.kind == signalr::NegotiateAnswer::Kind::Error)
            co_return SignalRResult::failure(SignalRErrorKind::Negotiate, answer.error);
        if (answer.kind == signalr::NegotiateAnswer::Kind::Connect)
            break;

        const QUrl next = answer.redirectUrl;
        if (!HttpClient::isFetchableUrl(next))
            co_return SignalRResult::failure(SignalRErrorKind::Negotiate,
                                             QStringLiteral("the negotiate redirect is not an http or https address"));
        // A step down to plain http would put the token and the negotiation on the wire
        // unencrypted.
        if (url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
            co_return SignalRResult::failure(SignalRErrorKind::Negotiate,
                                             QStringLiteral("the negotiate redirect leaves https"));
        // Our own credentials stay with our own server; the redirect brings its own token.
        if (!signalr::sameOrigin(url, next))
            headers = withoutCredentials(headers);
        if (answer.accessToken)
            token = *answer.accessToken;
        log(QStringLiteral("negotiation redirected to %1").arg(signalr::redactedUrlText(next)), 2);
        url = next;
    }

    // The WebSocket, with the same headers as the negotiation.
    const QUrl socketUrl = signalr::webSocketUrl(url, answer.connectionToken);
    if (!socketUrl.isValid())
        co_return SignalRResult::failure(SignalRErrorKind::Transport,
                                         QStringLiteral("no WebSocket address for the hub"));
    QNetworkRequest request(socketUrl);
    for (const auto &[name, value] : headers) {
        if (!signalr::isValidHeaderName(name) || !signalr::isValidHeaderValue(value) ||
            signalr::isHandshakeHeader(name)) {
            // A header that cannot be sent is skipped and the connection goes on. Percent-encoding
            // keeps line breaks in the name out of the log, and the cut at 64 bytes bounds its
            // length.
            log(QStringLiteral("⚠️ header \"%1\" not sent with the WebSocket upgrade")
                    .arg(QString::fromLatin1(name.left(64).toPercentEncoding())),
                1);
            continue;
        }
        // Qt drops a header whose value is null, so an empty but non-null array takes its place.
        request.setRawHeader(name, value.isNull() ? QByteArray("") : value);
    }
    if (!token.isEmpty()) {
        const QByteArray bearer = "Bearer " + token.toUtf8();
        // Unlike a bad option header, an unusable token ends the attempt rather than connecting
        // without it.
        if (!signalr::isValidHeaderValue(bearer))
            co_return SignalRResult::failure(SignalRErrorKind::Transport,
                                             QStringLiteral("the access token cannot go into a header"));
        request.setRawHeader(QByteArrayLiteral("Authorization"), bearer);
    }

    dropSocket(false);
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    m_socket = socket;
    m_socketUrl = socketUrl;
    m_phase = Phase::Opening;
    // Remains of an earlier attempt must go before the new socket can report: an old text in
    // m_lostBeforeOpen would fail this attempt in the last check below.
    m_reader.clear();
    m_lostBeforeOpen.clear();
    // Each lambda carries the socket it was made for, so an event can be told apart from those of
    // the current m_socket.
    connect(socket, &QWebSocket::connected, this, [this, socket] { onSocketConnected(socket); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onSocketDisconnected(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onSocketData(socket, text.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &bytes) { onSocketData(socket, bytes); });

    // Begun before open(), so that an early event already finds a step to finish.
    const auto waiter = beginStep(m_options.connectTimeoutMs);
    log(QStringLiteral("connecting to %1").arg(signalr::redactedUrlText(socketUrl)), 2);
    socket->open(request);
    co_await awaitSettled(waiter);
    if (overtaken())
        co_return stopped();
    if (waiter->timedOut()) {
        // Read before dropSocket() can change the phase. One waiter covers both the opening and
        // the handshake, and the phase tells which of them ran out of time.
        const bool opening = m_phase == Phase::Opening;
        dropSocket(false);
        co_return SignalRResult::failure(
            SignalRErrorKind::Timeout,
            opening ? QStringLiteral("the WebSocket did not open within %1 ms").arg(m_options.connectTimeoutMs)
                    : QStringLiteral("the hub did not answer the handshake within %1 ms")
                          .arg(m_options.handshakeTimeoutMs));
    }
    if (waiter->outcome && !waiter->outcome->ok) {
        dropSocket(false);
        SignalRResult failure = *waiter->outcome;
        co_return failure;
    }
    // Being woken without a failure is not proof of success: the socket may have been lost or
    // replaced before this coroutine resumed. m_lostBeforeOpen then supplies the reason, if one
    // was noted.
    if (m_socket != socket || m_phase != Phase::Handshaken || !m_lostBeforeOpen.isEmpty()) {
        const QString why = m_lostBeforeOpen.isEmpty() ? QStringLiteral("the WebSocket went away") : m_lostBeforeOpen;
        dropSocket(false);
        co_return SignalRResult::failure(SignalRErrorKind::Transport, why);
    }
    m_connectionId = answer.connectionId;
    m_phase = Phase::Open;
    co_return SignalRResult::success();
}

void SignalRHubConnection::becomeConnected(bool afterReconnect)
{
    QPointer<SignalRHubConnection> self(this);
    // Kept for comparison: a slot may stop the connection and start another, in which case self is
    // alive but m_socket differs and the rest must not run.
    QWebSocket *const socket = m_socket;
    m_lastReceivedAtMs = m_clock->monotonicMs();
    startKeepAlive();
    log(QStringLiteral("%1 (connection id %2)")
            .arg(afterReconnect ? QStringLiteral("reconnected") : QStringLiteral("connected"), m_connectionId),
        2);
    // The state changes before the signal, so a slot on connected() or reconnected() can call the
    // hub straight away.
    setState(State::Connected);
    if (!self || m_socket != socket)
        return;
    if (afterReconnect)
        Q_EMIT reconnected(m_connectionId);
    else
        Q_EMIT connected();
    if (!self || m_socket != socket)
        return;
    // Messages that came in the handshake's frame or while the coroutine resumed.
    processRecords();
}

QCoro::Task<> SignalRHubConnection::reconnectLoop(quint64 run, QString error)
{
    QPointer<SignalRHubConnection> self(this);
    // Copied into the frame, so the loop does not depend on m_options across its waits.
    const std::vector<qint64> delays = m_options.reconnectDelaysMs;
    QString lastError = error;
    // One attempt for each delay, each pause counted from the end of the previous attempt. With
    // delays 0 and 2000 there are two attempts, the second 2000 ms after the first has failed.
    for (std::size_t i = 0; i < delays.size(); ++i) {
        const auto waiter = beginStep(0);
        // A zero delay still takes a turn through the event loop, so the attempt does not run
        // inside the code that started the loop. The waiter is the timer's context, so the lambda
        // does not run once the waiter is gone.
        if (delays[i] > 0)
            waiter->arm(m_clock, delays[i]);
        else
            QTimer::singleShot(0, waiter.get(), [w = waiter.get()] { w->settle(); });
        co_await awaitSettled(waiter);
        if (!self || m_run != run)
            co_return;
        log(QStringLiteral("reconnect attempt %1 of %2").arg(i + 1).arg(delays.size()), 2);
        const SignalRResult result = co_await connectOnce(run);
        if (!self || m_run != run)
            co_return;
        if (result.ok) {
            becomeConnected(true);
            co_return;
        }
        dropSocket(false);
        lastError = result.error;
        log(QStringLiteral("⚠️ reconnect attempt %1 failed: %2").arg(i + 1).arg(lastError), 1);
        Q_EMIT reconnectAttemptFailed(int(i + 1), lastError);
        // A slot on reconnectAttemptFailed() may have stopped or deleted the connection.
        if (!self || m_run != run)
            co_return;
    }
    // With no delays configured the loop is skipped, and the text reads "after 0 attempts"
    // followed by the error passed in.
    const QString finalError =
        QStringLiteral("gave up reconnecting after %1 attempts: %2").arg(delays.size()).arg(lastError);
    log(QStringLiteral("❌ %1").arg(finalError), 1);
    // Retires this run before listeners hear of Disconnected.
    ++m_run;
    setState(State::Disconnected);
    if (self)
        Q_EMIT closed(finalError);
}
