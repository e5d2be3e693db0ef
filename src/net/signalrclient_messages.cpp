/*
 * Turns the socket's events into steps of the hub protocol. Incoming bytes collect in m_reader and
 * come out as whole records: in the handshake phase one record is taken as the hub's answer, and
 * in the open phase records are dispatched by message type to handlers, waiting invocations or the
 * close path. m_phase decides how an event counts, and the loss of an established connection goes
 * through connectionLost(). Handlers and signal receivers may stop, restart or delete the
 * connection, so code that runs them compares the object, socket or run number afterwards before
 * it goes on.
 */
#include "net/signalrclient.h"

#include <QWebSocket>

#include <exception>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "net/signalrclient_p.h"

// The socket's events and the JSON hub messages of SignalRHubConnection.

using signalr::detail::errorAt;
using signalr::detail::textAt;

namespace {

constexpr qint64 kGracefulCloseMs = 5000;

// Error texts of the socket stack may quote the address with its connection token.
QString scrubbed(QString message, const QUrl &url)
{
    if (url.isEmpty())
        return message;
    const QString redacted = signalr::redactedUrlText(url);
    // The address may be quoted percent-encoded or decoded, so each spelling is replaced. An empty
    // form has to be skipped because QString::replace() with an empty pattern inserts the
    // replacement around every character.
    for (const QString &form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()}) {
        if (!form.isEmpty() && form != redacted)
            message.replace(form, redacted);
    }
    return message;
}

} // namespace

void SignalRHubConnection::onSocketConnected(QWebSocket *socket)
{
    if (socket != m_socket || m_phase != Phase::Opening)
        return;
    m_phase = Phase::Handshaking;
    if (m_step)
        m_step->arm(m_clock, m_options.handshakeTimeoutMs);
    // Written straight to the socket, since sendMessage() refuses everything before the Open
    // phase.
    socket->sendTextMessage(QString::fromUtf8(signalr::handshakeRequest()));
}

void SignalRHubConnection::onSocketDisconnected(QWebSocket *socket)
{
    if (socket != m_socket)
        return;
    const QString error = socketError(socket);
    switch (m_phase) {
    case Phase::Opening:
    case Phase::Handshaking:
        // Someone is still waiting on the step here, so the failure goes to that wait.
        // connectionLost() would do nothing, as the state is not Connected yet.
        finishStep(SignalRResult::failure(SignalRErrorKind::Transport,
                                          QStringLiteral("the WebSocket closed before the handshake: %1").arg(error)));
        break;
    case Phase::Handshaken:
        // The handshake step has already ended with success, so no wait is left to fail. The text
        // is kept in m_lostBeforeOpen instead.
        m_lostBeforeOpen = QStringLiteral("the WebSocket closed right after the handshake: %1").arg(error);
        break;
    case Phase::Open:
        connectionLost(error, true);
        break;
    case Phase::None:
        break;
    }
}

void SignalRHubConnection::onSocketData(QWebSocket *socket, const QByteArray &bytes)
{
    if (socket != m_socket)
        return;
    // Any bytes restart the server time-out, not only complete records. Before the Open phase the
    // limit of the current step applies instead.
    if (m_phase == Phase::Open) {
        m_lastReceivedAtMs = m_clock->monotonicMs();
        m_serverTimeoutTimer->start(m_options.serverTimeoutMs);
    }
    if (!m_reader.append(bytes))
        log(QStringLiteral("⚠️ dropped hub data that never ended a record"), 1);
    if (m_phase == Phase::Handshaking) {
        // Takes one record only. Messages that arrived in the same bytes stay in m_reader until
        // processRecords() runs in the Open phase.
        if (auto first = m_reader.next())
            handleHandshakeAnswer(*first);
    } else if (m_phase == Phase::Open) {
        processRecords();
    }
}

void SignalRHubConnection::handleHandshakeAnswer(const QByteArray &record)
{
    const auto parsed = signalr::parseRecord(record);
    if (!parsed || !parsed->is_object()) {
        finishStep(SignalRResult::failure(SignalRErrorKind::Handshake,
                                          QStringLiteral("the hub's handshake answer is not a JSON object")));
        return;
    }
    if (const auto error = errorAt(*parsed)) {
        finishStep(SignalRResult::failure(SignalRErrorKind::Handshake,
                                          QStringLiteral("the hub refused the handshake: %1").arg(*error)));
        return;
    }
    // A handshake answer carries no type, so "{}" is accepted while {"type":6} is an ordinary hub
    // message that came too early.
    if (parsed->contains("type")) {
        finishStep(SignalRResult::failure(SignalRErrorKind::Handshake,
                                          QStringLiteral("the hub sent a message before the handshake answer")));
        return;
    }
    // The phase changes before the step ends, so code resumed by finishStep() already sees
    // Handshaken.
    m_phase = Phase::Handshaken;
    finishStep(SignalRResult::success());
}

void SignalRHubConnection::processRecords()
{
    QPointer<SignalRHubConnection> self(this);
    QWebSocket *const socket = m_socket;
    // A record can end the connection or delete this object, so self is tested before any member
    // is read. If the second of three buffered records is a close, dropSocket() clears m_socket
    // and the reader, and the third is never handled.
    while (self && m_socket == socket && m_phase == Phase::Open) {
        const auto record = m_reader.next();
        if (!record)
            break;
        processRecord(*record);
    }
}

void SignalRHubConnection::processRecord(const QByteArray &record)
{
    // An exception costs only the record that caused it; the loop in processRecords() goes on with
    // the next one, and nothing is thrown into Qt's event handling.
    try {
        const auto parsed = signalr::parseRecord(record);
        if (!parsed || !parsed->is_object()) {
            log(QStringLiteral("⚠️ dropped a hub message that is not a JSON object (%1 bytes)").arg(record.size()),
                1);
            return;
        }
        const auto type = parsed->find("type");
        // Only a JSON integer counts: both "1" and 1.0 are dropped.
        if (type == parsed->end() || !type->is_number_integer()) {
            log(QStringLiteral("⚠️ dropped a hub message without a message type (%1 bytes)").arg(record.size()), 1);
            return;
        }
        switch (type->get<qint64>()) {
        case int(signalr::MessageType::Invocation):
            handleInvocation(*parsed);
            break;
        case int(signalr::MessageType::Completion):
            handleCompletion(*parsed);
            break;
        case int(signalr::MessageType::Close):
            handleClose(*parsed);
            break;
        case int(signalr::MessageType::Ping):
            break; // its arrival already reset the server time-out
        case int(signalr::MessageType::StreamItem):
        case int(signalr::MessageType::StreamInvocation):
        case int(signalr::MessageType::CancelInvocation):
        case int(signalr::MessageType::Ack):
        case int(signalr::MessageType::Sequence):
            log(QStringLiteral("ignored a hub message of type %1").arg(type->get<qint64>()), 3);
            break;
        default:
            log(QStringLiteral("⚠️ dropped a hub message of unknown type %1").arg(type->get<qint64>()), 1);
            break;
        }
    } catch (const std::exception &error) {
        log(QStringLiteral("⚠️ dropped a hub message: %1").arg(QString::fromUtf8(error.what())), 1);
    } catch (...) {
        log(QStringLiteral("⚠️ dropped a hub message"), 1);
    }
}

void SignalRHubConnection::handleInvocation(const nlohmann::ordered_json &message)
{
    const QString target = textAt(message, "target");
    if (target.isEmpty()) {
        log(QStringLiteral("⚠️ dropped a hub call without a method name"), 1);
        return;
    }
    // A call without arguments reaches its handlers with an empty array, but arguments of another
    // kind drop the whole call.
    nlohmann::ordered_json arguments = nlohmann::ordered_json::array();
    if (const auto it = message.find("arguments"); it != message.end()) {
        if (!it->is_array()) {
            log(QStringLiteral("⚠️ dropped the hub call \"%1\": its arguments are not an array").arg(target), 1);
            return;
        }
        arguments = *it;
    }
    const QString invocationId = textAt(message, "invocationId");

    QPointer<SignalRHubConnection> self(this);
    QWebSocket *const socket = m_socket;
    const QString key = target.toLower();
    // The loop runs over a copy, so a handler may call on() or off(). A handler added meanwhile
    // first runs at the next call, and one removed meanwhile still runs in this round.
    const QList<HandlerEntry> entries = m_handlers.value(key);
    int called = 0;
    for (const HandlerEntry &entry : entries) {
        if (!entry.context)
            continue;
        ++called;
        try {
            entry.handler(arguments);
        } catch (const std::exception &error) {
            if (self)
                log(QStringLiteral("⚠️ the handler of \"%1\" failed: %2")
                        .arg(target, QString::fromUtf8(error.what())),
                    1);
        } catch (...) {
            if (self)
                log(QStringLiteral("⚠️ the handler of \"%1\" failed").arg(target), 1);
        }
        if (!self)
            return;
    }
    // Looked up afresh because handlers may have changed m_handlers. Entries whose context object
    // is gone are removed here.
    if (auto it = m_handlers.find(key); it != m_handlers.end()) {
        it->removeIf([](const HandlerEntry &entry) { return !entry.context; });
        if (it->isEmpty())
            m_handlers.erase(it);
    }
    if (called == 0)
        log(QStringLiteral("⚠️ no handler for the hub call \"%1\"").arg(target), 2);
    // A hub that asked for a result would otherwise wait for ever; handlers give none.
    if (!invocationId.isEmpty() && m_socket == socket && m_phase == Phase::Open) {
        // The answer goes out only on the socket that brought the call, as the id means nothing to
        // a later connection.
        nlohmann::ordered_json completion = nlohmann::ordered_json::object();
        completion["type"] = int(signalr::MessageType::Completion);
        completion["invocationId"] = invocationId.toStdString();
        completion["error"] = "Client did not provide a result.";
        sendMessage(completion);
    }
}

void SignalRHubConnection::handleCompletion(const nlohmann::ordered_json &message)
{
    const QString id = textAt(message, "invocationId");
    if (id.isEmpty()) {
        log(QStringLiteral("⚠️ dropped a completion without an invocation id"), 1);
        return;
    }
    const auto it = m_pending.find(id);
    if (it == m_pending.end()) {
        log(QStringLiteral("ignored a completion for invocation %1, which nobody waits for").arg(id), 3);
        return;
    }
    // The local pointer keeps the entry alive once it is erased. Erasing before settle() means a
    // second completion with the same id finds nothing to settle.
    const std::shared_ptr<Pending> pending = it->second;
    m_pending.erase(it);
    if (const auto error = errorAt(message)) {
        pending->result = SignalRResult::failure(SignalRErrorKind::Hub, *error);
    } else {
        const auto result = message.find("result");
        pending->result = SignalRResult::success(result == message.end() ? nlohmann::ordered_json() : *result);
    }
    pending->waiter->settle();
}

void SignalRHubConnection::handleClose(const nlohmann::ordered_json &message)
{
    const auto error = errorAt(message);
    const auto allow = message.find("allowReconnect");
    // Reconnecting needs an explicit true: a missing or non-boolean value counts as false. A
    // socket that simply drops passes true instead.
    const bool allowReconnect = allow != message.end() && allow->is_boolean() && allow->get<bool>();
    const QString text =
        error ? QStringLiteral("the hub closed the connection with an error: %1").arg(*error) : QString();
    log(error ? text : QStringLiteral("the hub closed the connection"), error ? 1 : 2);
    connectionLost(text, allowReconnect);
}

void SignalRHubConnection::connectionLost(const QString &error, bool allowReconnect)
{
    if (m_state != State::Connected)
        return;
    QPointer<SignalRHubConnection> self(this);
    // The new number marks older coroutines as overtaken. The local copy shows later whether a
    // receiver has called start() or stop() in between.
    const quint64 run = ++m_run;
    stopKeepAlive();
    // The socket goes before the pending calls fail, so a caller resumed by failPending() cannot
    // send on the dead connection.
    dropSocket(false);
    m_connectionId.clear();
    failPending(SignalRErrorKind::ConnectionLost, error.isEmpty()
                                                      ? QStringLiteral("the hub closed the connection")
                                                      : QStringLiteral("the connection was lost: %1").arg(error));
    const bool reconnect = allowReconnect && !m_options.reconnectDelaysMs.empty();
    if (!error.isEmpty())
        log(QStringLiteral("⚠️ connection lost: %1").arg(error), 1);
    if (reconnect) {
        setState(State::Reconnecting);
        // If a receiver of stateChanged calls stop(), the number differs, so reconnecting() is not
        // emitted and no loop starts.
        if (!self || m_run != run)
            return;
        Q_EMIT reconnecting(error);
        if (!self || m_run != run)
            return;
        reconnectLoop(run, error);
        return;
    }
    setState(State::Disconnected);
    if (self)
        Q_EMIT closed(error);
}

bool SignalRHubConnection::sendMessage(const nlohmann::ordered_json &message)
{
    if (!m_socket || m_phase != Phase::Open)
        return false;
    const qint64 sent = m_socket->sendTextMessage(QString::fromUtf8(signalr::frame(message)));
    if (sent <= 0)
        return false;
    // Each message sent postpones the ping: at 15000 ms, one sent 10 s after the last start moves
    // it to 25 s.
    m_keepAliveTimer->start(m_options.keepAliveIntervalMs);
    return true;
}

void SignalRHubConnection::failPending(SignalRErrorKind kind, const QString &error)
{
    // Settling can resume callers that invoke again, so the entries move to a local map first. New
    // calls then neither disturb the loop nor fail with the old error.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto &[id, entry] : pending) {
        entry->result = SignalRResult::failure(kind, error);
        entry->waiter->settle();
    }
}

void SignalRHubConnection::dropSocket(bool graceful)
{
    QWebSocket *const socket = m_socket;
    m_socket = nullptr;
    m_phase = Phase::None;
    // Half a record from this socket must not be joined to the first bytes of the next one.
    m_reader.clear();
    if (!socket)
        return;
    // Cut before close() or abort(), whose signals would otherwise come back into this object.
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        // Let the close handshake finish, but never wait on a peer that does not answer it.
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is deleted on disconnect or after the limit. The lambda captures only the
        // socket, so it does not depend on this connection still existing.
        m_clock->singleShot(kGracefulCloseMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        return;
    }
    socket->abort();
    // Deleted later because this may run inside one of the socket's own signals.
    socket->deleteLater();
}

void SignalRHubConnection::startKeepAlive()
{
    m_keepAliveTimer->start(m_options.keepAliveIntervalMs);
    m_serverTimeoutTimer->start(m_options.serverTimeoutMs);
}

void SignalRHubConnection::stopKeepAlive()
{
    m_keepAliveTimer->stop();
    m_serverTimeoutTimer->stop();
}

void SignalRHubConnection::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

QString SignalRHubConnection::socketError(QWebSocket *socket) const
{
    QString text;
    // UnknownSocketError is also the value before any error has occurred, so its text would say
    // nothing.
    if (socket->error() != QAbstractSocket::UnknownSocketError)
        text = socket->errorString();
    const auto code = socket->closeCode();
    // Without an error text, code 1001 with reason "bye" gives "close code 1001, bye"; with one,
    // that part follows in brackets. A normal close code is left out when an error text exists.
    if (text.isEmpty() || code != QWebSocketProtocol::CloseCodeNormal) {
        const QString reason = socket->closeReason();
        const QString closeText = reason.isEmpty() ? QStringLiteral("close code %1").arg(int(code))
                                                   : QStringLiteral("close code %1, %2").arg(int(code)).arg(reason);
        text = text.isEmpty() ? closeText : text + QStringLiteral(" (") + closeText + u')';
    }
    return scrubbed(text, m_socketUrl);
}

void SignalRHubConnection::log(const QString &text, int level) const
{
    // Both values go into one arg() call, so a "%1" inside the text is not replaced in turn.
    const QString line = QStringLiteral("[%1] %2").arg(m_options.logTag, text);
    if (m_options.logSink)
        m_options.logSink(line, level);
    else
        safePrint(line, level);
}
