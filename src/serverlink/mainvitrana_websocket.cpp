#include "serverlink/mainvitrana.h"

#include "render/sharedwebview.h"

#include <QNetworkRequest>
#include <QWebSocket>

#include <chrono>
#include <exception>

#include <qcoro/qcorowebsocket.h>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "core/notificationservice.h"
#include "base/redaction.h"
#include "core/sharpsdkservice.h"
#include "base/uncaughterrors.h"
#include "net/serverheaders.h"
#include "serverlink/liveviewsession.h"
#include "serverlink/mainvitranatext.h"
#include "serverlink/socketframe.h"

namespace {

using Json = nlohmann::ordered_json;
using mainvitranatext::errorText;
using mainvitranatext::flagText;

// The watchdog interval and the reconnect delay are separate: the first drives the timer of
// startReconnectTimer, the second is the pause after a lost or failed connection.
constexpr qint64 kWatchdogMs = 5000;
constexpr qint64 kReconnectDelayMs = 3000;
constexpr int kHandshakeTimeoutMs = 10000;
constexpr qint64 kRefreshDebounceMs = 1000;
constexpr qint64 kUiRefreshDelayMs = 50;
constexpr qint64 kDesignUpdateDelayMs = 500;

// Reads a text field without throwing. A value that is not an object, a missing key and a value
// that is not text all give the empty string, so {"qrPath": 5} reads the same as {}. Callers
// therefore test for empty and need no type checks.
QString jsonString(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// Log text for the result of a device call. Every status other than completed is written as
// failed, followed by the error code.
QString sdkOutcome(const SdkCallResult &result)
{
    if (result.status == SdkCallResult::Status::completed)
        return QStringLiteral("completed");
    return QStringLiteral("failed: ") + result.errorCode;
}

} // namespace

// ---- address -------------------------------------------------------------------------------------

QUrl MainVitrana::socketUrl() const
{
    // The exact text "http" selects ws; any other connection type, including an empty one, ends up
    // on wss.
    const bool plain = m_connectionType == QLatin1String("http");
    const QUrl base = serverBaseUrl(plain ? QStringLiteral("ws") : QStringLiteral("wss"), m_ipAddress, m_port, plain);
    // The registry id becomes the last path segment after ws/screen. connectWebSocket refuses to
    // run without an id, so the empty fallback does not matter on that road.
    return appendPathSegment(serverUrl(base, QStringLiteral("ws/screen")), m_registryId.value_or(QString()));
}

// ---- connect -------------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::connectWebSocket()
{
    // The coroutine can outlive this object while it is suspended. The guarded pointer is tested
    // after the handshake wait, before any member is read again.
    const QPointer<MainVitrana> self(this);
    safePrint(QStringLiteral("_connectWebSocket called"), 3);
    safePrint(QStringLiteral("_isConnected: ") + flagText(m_isConnected), 3);
    if (m_isConnected) {
        safePrint(QStringLiteral("⛔ Socket already connected"), 3);
        co_return;
    }
    // A handshake can take up to ten seconds, and in that time the watchdog or a delayed reconnect
    // may call again. This check keeps a second caller from replacing the socket that is still
    // opening.
    if (m_isConnecting) {
        safePrint(QStringLiteral("⛔ Connect already in progress"), 3);
        co_return;
    }
    if (m_isResettingPairing) {
        safePrint(QStringLiteral("⛔ WS blocked: pairing reset in progress"), 2);
        co_return;
    }
    if (m_disposed)
        co_return;
    m_isConnecting = true;
    // Without a registry id there is no address to open. The connecting flag has to be lowered
    // again before leaving, or every later attempt would stop at the check above.
    if (!m_registryId || m_registryId->isEmpty()) {
        m_isConnecting = false;
        safePrint(QStringLiteral("⛔ WS blocked: registryId is null"), 2);
        co_return;
    }
    safePrint(QStringLiteral("🔌 Connecting using registryId: ") + *m_registryId, 3);
    const QUrl address = socketUrl();
    safePrint(QStringLiteral("_connectWebSocket → ") + redaction::redactedUrlText(address), 1);
    // The warning is given once for this object, not at each reconnect.
    if (m_connectionType == QLatin1String("http") && !m_plainSocketWarned) {
        m_plainSocketWarned = true;
        safePrint(QStringLiteral("⚠️ Command socket uses plain ws: commands travel unencrypted"), 1);
    }

    // A previous socket (closed or failed) is let go before a new one opens.
    closeWebSocket();
    // Raised a second time because closeWebSocket has just lowered it.
    m_isConnecting = true;
    const int generation = ++m_socketGeneration;
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    m_channelOpened = true;

    // A bad address and a failed handshake both leave opened false with a reason in failure, so
    // one branch below deals with both.
    bool opened = false;
    QString failure;
    if (!address.isValid()) {
        failure = QStringLiteral("invalid socket address");
    } else {
        QNetworkRequest request(address);
        // Certificates are checked as for every other server call (the default configuration).
        request.setRawHeader(QByteArrayLiteral("X-Realm"), AppConfig::XRealm().toUtf8());
        // The header is left out when the device has no key yet, rather than sent empty.
        if (const QString key = AppState::deviceApiKey(); !key.isEmpty())
            request.setRawHeader(QByteArrayLiteral("X-Device-Key"), key.toUtf8());
        auto opening = qCoro(socket).open(request, std::chrono::milliseconds(kHandshakeTimeoutMs));
        opened = co_await opening;
        // This must come before any use of the socket: if the generation moved on, the socket has
        // been detached and handed to deleteLater, and the flags now belong to whoever replaced
        // it.
        if (!self || generation != m_socketGeneration)
            co_return;
        // Qt may have no error text, for instance when the wait simply ran out, so the log gets a
        // general reason instead.
        if (!opened)
            failure = socket->errorString().isEmpty() ? QStringLiteral("handshake failed") : socket->errorString();
    }

    if (!opened) {
        safePrint(QStringLiteral("❗ Exception connecting WebSocket: ") + failure, 1);
        m_isConnected = false;
        m_isConnecting = false;
        // The socket was not in the connected state, so closeWebSocket does not call socketLost
        // here and the reconnect has to be started by the next line.
        closeWebSocket();
        UncaughtErrors::runDetached(reconnectWebSocket());
        co_return;
    }

    safePrint(QStringLiteral("✅ WebSocket handshake done"), 2);
    m_isConnected = true;
    m_isConnecting = false;
    m_isBackendHealthy = true;

    // The screenshot and health timers outlive a single connection. They are started here if
    // nothing has started them before, and a reconnect leaves running ones alone.
    if (!m_screenshotTimer) {
        safePrint(QStringLiteral("📸 WebSocket connected and screenshot timer was never started — starting it now"),
                  2);
        startScreenshotTimer();
    }
    if (!m_healthTimer) {
        safePrint(
            QStringLiteral("🩺 WebSocket connected and health monitoring was never started — starting it now"), 2);
        startHealthMonitoring();
    }

    // Starting the ping also resets the time of the last answer, so silence from an earlier
    // connection is not counted against this one.
    startSocketPing();
    // The handlers are attached after the handshake, so a failed open is dealt with by the branch
    // above and does not also reach onSocketError. Pongs, text and binary frames all count as
    // signs of life, whatever the content.
    connect(socket, &QWebSocket::pong, this, &MainVitrana::noteSocketAnswer);
    connect(socket, &QWebSocket::textMessageReceived, this, &MainVitrana::noteSocketAnswer);
    connect(socket, &QWebSocket::textMessageReceived, this, &MainVitrana::onSocketFrame);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &MainVitrana::noteSocketAnswer);
    connect(socket, &QWebSocket::binaryMessageReceived, this, [](const QByteArray &bytes) {
        safePrint(QStringLiteral("❗ WebSocket frame is not text (") + QString::number(bytes.size()) +
                      QStringLiteral(" bytes), ignored"),
                  1);
    });
    // The lambdas carry the socket they were made for, which lets the handlers recognise a report
    // from a socket that is no longer the current one.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onSocketClosed(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) { onSocketError(socket, socket->errorString()); });

    // Changes announced while the socket was down were not received, so the state is brought up to
    // date before this coroutine ends.
    co_await syncAfterConnect();
}

// Closes the current socket, if there is one, and cancels a connect that is still waiting. It can
// be called with no socket at all.
void MainVitrana::closeWebSocket()
{
    m_isConnecting = false;
    QWebSocket *socket = detachSocket();
    if (!socket)
        return;
    // The state is read before close(), which changes it. A socket that was still connecting or
    // had already failed counts as not open, and no reconnect is scheduled for it.
    const bool wasOpen = socket->state() == QAbstractSocket::ConnectedState;
    socket->close();
    socket->deleteLater();
    if (wasOpen && !m_disposed) {
        // Paused or replaced: the close handler's road (a delayed reconnect) still applies.
        safePrint(QStringLiteral("🔌 WebSocket closed"), 1);
        // detachSocket has removed the disconnected handler, so onSocketClosed will not run for
        // this close and its follow-up is done by hand. After disposal it is skipped, which keeps
        // a finished screen from connecting again.
        socketLost();
    }
}

// Takes the socket away from this object and returns it, or null if there was none. The caller
// must close or abort it and delete it; nothing here does.
QWebSocket *MainVitrana::detachSocket()
{
    // A connect still waiting for its handshake lets go (see the generation check there).
    ++m_socketGeneration;
    m_channelOpened = false;
    stopSocketPing();
    QWebSocket *socket = m_socket.data();
    m_socket = nullptr;
    // The handlers go first: whatever the socket still reports is not ours to handle.
    if (socket)
        QObject::disconnect(socket, nullptr, this, nullptr);
    return socket;
}

// The common end of every lost connection. It may be reached while a reconnect is already waiting;
// reconnectWebSocket then returns at once, so the waits do not pile up.
void MainVitrana::socketLost()
{
    m_needsUpdateCheck = true;
    m_isConnected = false;
    UncaughtErrors::runDetached(reconnectWebSocket());
}

// ---- watchdog and delayed reconnect --------------------------------------------------------------

void MainVitrana::startReconnectTimer()
{
    // A repeated call replaces the timer instead of adding a second one, and a call after disposal
    // stops the old timer without making a new one.
    if (m_reconnectTimer) {
        m_reconnectTimer->stop();
        m_reconnectTimer->deleteLater();
    }
    if (m_disposed)
        return;
    m_reconnectTimer = clock()->createTimer(this);
    connect(m_reconnectTimer, &ClockTimer::timeout, this, [this] {
        // Any of these flags means that a connection exists, is on its way or must not be made
        // now, so this tick does nothing.
        if (m_isConnected || m_isConnecting || m_isReconnecting || m_isResettingPairing)
            return;
        // The watchdog also asks for a linked screen. The delayed reconnect has no such condition
        // and needs a registry id alone.
        if (!m_registryId || m_registryId->isEmpty() || !m_isLinked)
            return;
        qInfo().noquote() << QStringLiteral("🔁 Timer reconnect...");
        UncaughtErrors::runDetached(connectWebSocket());
    });
    m_reconnectTimer->start(kWatchdogMs);
}

// Waits, then connects if that is still wanted. One wait runs at a time, however many losses are
// reported during it.
QCoro::Task<> MainVitrana::reconnectWebSocket()
{
    const QPointer<MainVitrana> self(this);
    if (m_isReconnecting || m_disposed)
        co_return;
    m_isReconnecting = true;
    try {
        co_await clock()->delay(kReconnectDelayMs, this);
    } catch (const std::exception &error) {
        // If the flag stayed up after a failed wait, both this coroutine and the watchdog would
        // refuse to connect from then on. It is lowered only when the object still exists.
        if (self)
            m_isReconnecting = false;
        safePrint(QStringLiteral("❗ Reconnect wait failed: ") + errorText(error), 1);
        co_return;
    }
    if (!self)
        co_return;
    // Lowered before connecting, not after. When connectWebSocket fails it calls this coroutine
    // again, and with the flag still up that call would return at once and end the chain of
    // retries.
    m_isReconnecting = false;
    // Three seconds have passed, so the conditions are checked anew: the watchdog may have
    // connected, or a pairing reset or disposal may have begun.
    if (m_disposed || m_isConnected || m_isResettingPairing)
        co_return;
    if (!m_registryId || m_registryId->isEmpty()) {
        safePrint(QStringLiteral("⛔ Reconnect blocked (not ready)"), 1);
        co_return;
    }
    co_await connectWebSocket();
}

// ---- close and error -----------------------------------------------------------------------------

void MainVitrana::onSocketClosed(QWebSocket *socket)
{
    // A late report from a replaced socket must not take down its successor.
    if (socket != m_socket)
        return;
    detachSocket();
    // This runs inside a signal of the socket itself, so deletion waits for the event loop; a
    // direct delete would destroy the sender during its own call.
    socket->deleteLater();
    safePrint(QStringLiteral("🔌 WebSocket closed"), 1);
    socketLost();
}

// Unlike a plain close, an error also asks for a new registration, which syncAfterConnect carries
// out after the next successful connect.
void MainVitrana::onSocketError(QWebSocket *socket, const QString &error)
{
    if (socket != m_socket)
        return;
    // Listening ends at the first error.
    detachSocket();
    m_needsReRegister = true;
    safePrint(QStringLiteral("❌ WebSocket error: ") + error, 1);
    // The handlers are already gone, so the close that follows here does not enter onSocketClosed,
    // and socketLost runs once for this failure.
    socket->close();
    socket->deleteLater();
    socketLost();
}

// ---- catch-up ------------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::syncAfterConnect()
{
    const QPointer<MainVitrana> self(this);
    try {
        // After an offline start the screen information is fetched as a whole. That takes the
        // place of both smaller steps below, so their flags are cleared and the function returns.
        if (m_startedOffline) {
            safePrint(QStringLiteral("🔄 Back online after offline start → syncing"), 2);
            m_startedOffline = false;
            m_needsUpdateCheck = false;
            m_needsReRegister = false;
            co_await getScreenInfoApi();
            co_return;
        }
        // The new registration comes before the update check, and the object may have gone away
        // during it.
        if (m_needsReRegister) {
            m_needsReRegister = false;
            co_await getRegisterApiRefreshSocket();
            if (!self)
                co_return;
        }
        co_await checkForUpdatesIfNeeded();
    } catch (const std::exception &error) {
        // A failed catch-up is logged and ends here; it does not close the socket, which goes on
        // receiving events.
        safePrint(QStringLiteral("❗ Sync after WebSocket connect failed: ") + errorText(error), 1);
    }
}

// ---- messages ------------------------------------------------------------------------------------

void MainVitrana::onSocketFrame(const QString &text)
{
    // Frames are handled as they arrive; one handling never waits for another.
    UncaughtErrors::runDetached(handleSocketFrame(text));
}

// The text is taken by value because the coroutine is detached: the reference given to
// onSocketFrame need not live past the first suspension.
QCoro::Task<> MainVitrana::handleSocketFrame(QString text)
{
    safePrint(QStringLiteral("_isConnected"), 3);
    // The frame is logged in redacted form, since it may carry values that do not belong in a log.
    safePrint(QStringLiteral("📨 WebSocket Data: ") + redaction::redactJsonText(text), 3);
    SocketFrame frame = decodeSocketFrame(text);
    if (frame.status == SocketFrame::Status::NotAnObject) {
        safePrint(QStringLiteral("❗ WebSocket frame is not a JSON object, ignored: ") + frame.problem, 1);
        co_return;
    }
    if (frame.status == SocketFrame::Status::NoType) {
        safePrint(QStringLiteral("❗ WebSocket frame without a text type, ignored"), 1);
        co_return;
    }
    // A copy of the type is kept so that the catch blocks can name the event after the message has
    // been moved away.
    const QString type = frame.type;
    safePrint(QStringLiteral("📡 Event: ") + type, 2);
    try {
        // Whatever an event handler throws stops in this function, so a failing event costs one
        // log line and the following frames are handled as usual.
        co_await handleSocketMessage(std::move(frame.message), type);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❗ WebSocket event ") + type + QStringLiteral(" failed: ") + errorText(error), 1);
    } catch (...) {
        safePrint(QStringLiteral("❗ WebSocket event ") + type + QStringLiteral(" failed"), 1);
    }
}

// Dispatches one decoded event. Both parameters are owned copies, since most branches suspend.
// Branches that use this object after a wait test the guarded pointer first.
QCoro::Task<> MainVitrana::handleSocketMessage(nlohmann::ordered_json message, QString type)
{
    const QPointer<MainVitrana> self(this);
    // A frame without data gives a null value here. jsonString turns that into empty text, so the
    // branches need no test of their own.
    const Json data = message.contains("data") ? message["data"] : Json(nullptr);

    if (type == QLatin1String("Reboot")) {
        safePrint(QStringLiteral("Reboot event received"), 2);
        const SdkCallResult result = co_await SharpSdkService::reboot(&channel());
        safePrint(QStringLiteral("Reboot ") + sdkOutcome(result), 2);
    } else if (type == QLatin1String("SetTime")) {
        safePrint(QStringLiteral("SetTime event received"), 2);
        // The time comes from the object's own clock, not from the message, so the event only
        // triggers the setting.
        const SdkCallResult result = co_await SharpSdkService::setSystemTimeClock(clock()->now(), &channel());
        safePrint(QStringLiteral("SetTime ") + sdkOutcome(result), 2);
    } else if (type == QLatin1String("InstallAPK")) {
        safePrint(QStringLiteral("InstallAPK event received"), 2);
        const SdkCallResult result =
            co_await SharpSdkService::installAPKSilent(QStringLiteral("/path/to/file.apk"), &channel());
        safePrint(QStringLiteral("InstallAPK ") + sdkOutcome(result), 2);
    } else if (type == QLatin1String("Screenshot")) {
        safePrint(QStringLiteral("Screenshot event received"), 2);
        const SdkCallResult result =
            co_await SharpSdkService::saveScreenCapture(QStringLiteral("screenshot.png"), &channel());
        safePrint(QStringLiteral("Screenshot ") + sdkOutcome(result), 2);
    } else if (type == QLatin1String("screen_created")) {
        safePrint(QStringLiteral("screen_created event received"), 2);
        co_await NotificationService::flushQueue();
        if (!self)
            co_return;
        // The link is recorded in memory and in storage before the fetch, so it holds even if
        // getScreenInfoApi throws.
        rebuild([this] { m_isLinked = true; });
        persistLinkState(true);
        co_await getScreenInfoApi();
    } else if (type == QLatin1String("screen_assignment_changed") || type == QLatin1String("content_updated")) {
        safePrint(type == QLatin1String("content_updated")
                      ? QStringLiteral("🟢 WebSocket: content_updated event received")
                      : QStringLiteral("🟠 WebSocket: screen_assignment_changed event received"),
                  2);
        // Change messages often come in bursts. One that arrives during a refresh is dropped here,
        // not queued.
        if (!m_isRefreshing)
            co_await handleScreenUpdateEvent();
    } else if (type == QLatin1String("screen_location_updated")) {
        const QStringList parts = jsonString(data, "Location").split(QLatin1Char(','));
        // The location must be exactly two numbers split by a comma. "24.5, 46.7" gives 24.5 and,
        // after trimming, 46.7; "24.5" or "24.5,46.7,3" has the wrong number of parts, and
        // "north,46.7" fails the conversion. In each of those cases the stored location stays as
        // it was.
        if (parts.size() != 2)
            co_return;
        bool latOk = false;
        bool lonOk = false;
        const double latitude = parts[0].trimmed().toDouble(&latOk);
        const double longitude = parts[1].trimmed().toDouble(&lonOk);
        if (!latOk || !lonOk)
            co_return;
        Json location = Json::object();
        location["latitude"] = latitude;
        location["longitude"] = longitude;
        identity().save_deviceLocation(QString::fromUtf8(jsonToBytes(location)));
        rebuild([this, location] { m_deviceLocation = location; });
    } else if (type == QLatin1String("screen.linked")) {
        // Here the id stands at the top level of the message, not under data as in the location
        // event. Without an id nothing is changed, so the screen is not marked as linked to an
        // empty one.
        const QString screenId = jsonString(message, "ScreenId");
        if (screenId.isEmpty()) {
            safePrint(QStringLiteral("❗ screen.linked without a ScreenId, ignored"), 1);
            co_return;
        }
        identity().save_RegisterId(screenId);
        rebuild([this] { m_isLinked = true; });
        persistLinkState(true);
        co_await getScreenTypeApi();
    } else if (type == QLatin1String("screen.unlinked")) {
        rebuild([this] { m_isLinked = false; });
        persistLinkState(false);
    } else if (type == QLatin1String("design.update")) {
        safePrint(QStringLiteral("design.update"), 2);
        co_await clock()->delay(kDesignUpdateDelayMs, this);
        if (!self)
            co_return;
        // A missing code and a stored but empty one both end up as "ar": value_or covers the
        // first, the test in the next line the second.
        const QString code = identity().get_LanguageCode().value_or(QStringLiteral("ar"));
        identity().save_LanguageCodes(code.isEmpty() ? QStringLiteral("ar") : code);
    } else if (type == QLatin1String("screenshot_request")) {
        safePrint(QStringLiteral("screenshot_request event received"), 2);
        // The upload runs detached, so the rebuild below does not wait for it. The log export
        // works the same way.
        UncaughtErrors::runDetached(captureAndUploadScreenshot());
        rebuild();
    } else if (type == QLatin1String("log_request")) {
        safePrint(QStringLiteral("log_request event received"), 2);
        if (jsonString(data, "action") == QLatin1String("upload_logs"))
            UncaughtErrors::runDetached(exportLogsToApi());
    } else if (type == QLatin1String("screen_deleted")) {
        forgetDeletedScreen(data);
    } else if (type == QLatin1String("stream_start")) {
        co_await m_liveView->handleStreamStart(data);
    } else if (type == QLatin1String("stream_stop")) {
        co_await m_liveView->handleStreamStop();
    }
    // Anything else: the two log lines are all.
}

// ---- deleted screen ------------------------------------------------------------------------------

void MainVitrana::forgetDeletedScreen(const nlohmann::ordered_json &data)
{
    safePrint(QStringLiteral("screen_deleted event received"), 2);
    // Everything that must survive is copied first, because clearAll below wipes the store it is
    // read from. Stored values win over the members, which serve as fallback.
    const std::optional<QString> registryId = m_registryId;
    // The picture address is taken from the message; when data has no qrPath, an empty address is
    // stored in place of the old one.
    const QString qrAddress =
        data.is_object() && data.contains("qrPath") ? qrPictureAddress(jsonString(data, "qrPath")) : QString();
    IdentityManager &ids = identity();
    const QString address = ids.get_IpAddress().value_or(m_ipAddress);
    const QString port = ids.get_PortServiceIp().value_or(m_port);
    const QString connectionType = ids.get_ConnectionType().value_or(m_connectionType);
    const QString deviceKey = AppState::deviceApiKey();
    m_companyId = std::nullopt;

    // The screen keeps only what it needs to register again.
    ids.clearAll();
    ids.save_RegisterId(registryId.value_or(QString()));
    ids.saveQrPath(qrAddress);
    ids.save_IpAddress(address);
    ids.save_PortServiceIp(port);
    ids.save_ConnectionType(connectionType);
    // An empty key is not written back.
    if (!deviceKey.isEmpty())
        AppState::updateDeviceApiKey(deviceKey);
    AppState::updateScreenType(nullptr, nullptr);
    // The members change inside the rebuild call, together, so the view goes back to the unlinked
    // state with the new picture in one step.
    rebuild([this, qrAddress] {
        m_isLinked = false;
        m_assignmentBody = std::nullopt;
        m_qrPath = qrAddress;
    });
}

// ---- keep-alive ----------------------------------------------------------------------------------

void MainVitrana::startSocketPing()
{
    // Any earlier timer is removed first, so two pings do not run side by side.
    stopSocketPing();
    noteSocketAnswer();
    m_pingTimer = clock()->createTimer(this);
    connect(m_pingTimer, &ClockTimer::timeout, this, [this] {
        QWebSocket *socket = m_socket.data();
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        // A hung server or a NAT that forgot the mapping never closes the socket; silence over
        // two pings is the only sign, and change messages are lost while it lasts.
        const qint64 silentMs = clock()->monotonicMs() - m_lastSocketAnswerMs;
        // Silence is measured before the next ping goes out. With no answer since the start, the
        // tick after one interval finds one interval of silence and pings; the tick after two
        // finds the limit reached and drops the socket.
        if (silentMs >= 2 * kSocketPingMs) {
            safePrint(QStringLiteral("💔 WebSocket silent for ") + QString::number(silentMs / 1000) +
                          QStringLiteral(" s (no pong) → reconnecting"),
                      1);
            // Detaching first keeps the abort from being reported as a close as well. abort() is
            // used because a peer that has gone silent would not answer a closing handshake. The
            // local pointer remains valid although m_socket is now null.
            detachSocket();
            socket->abort();
            socket->deleteLater();
            socketLost();
            return;
        }
        socket->ping();
    });
    m_pingTimer->start(kSocketPingMs);
}

// Uses the monotonic clock, so a change of the system time, which the SetTime event can cause,
// does not look like silence.
void MainVitrana::noteSocketAnswer()
{
    m_lastSocketAnswerMs = clock()->monotonicMs();
}

void MainVitrana::stopSocketPing()
{
    if (m_pingTimer) {
        m_pingTimer->stop();
        // Deletion is deferred because this can run from the timer's own timeout handler, by way
        // of detachSocket.
        m_pingTimer->deleteLater();
    }
    m_pingTimer = nullptr;
}

// ---- refetch after a change message --------------------------------------------------------------

QCoro::Task<> MainVitrana::handleScreenUpdateEvent()
{
    const QPointer<MainVitrana> self(this);
    safePrint(QStringLiteral("🔄 Handling screen update event..."), 3);
    if (m_isRefreshing) {
        safePrint(QStringLiteral("⚠️ Refresh already in progress, skipping..."), 3);
        co_return;
    }
    if (m_lastUpdateTime && clock()->monotonicMs() - *m_lastUpdateTime < kRefreshDebounceMs) {
        safePrint(QStringLiteral("⚠️ Refresh too soon, skipping..."), 3);
        co_return;
    }
    m_isRefreshing = true;
    std::exception_ptr failure;
    try {
        const QString beforeId = identity().get_ObjectId().value_or(QString());
        const QString beforeType = identity().get_ObjectType().value_or(QString());
        safePrint(QStringLiteral("📊 Before update:"), 3);
        safePrint(QStringLiteral("   - Object Type: ") + beforeType, 3);
        safePrint(QStringLiteral("   - Object ID: ") + beforeId, 3);

        // The page of the old assignment is not captured while the new one is fetched.
        SharedWebViewState::instance()->setSharedWebViewController(nullptr);
        co_await getScreenAssignmentWithFallbackApi();
        if (!self)
            co_return;

        const QString afterId = identity().get_ObjectId().value_or(QString());
        const QString afterType = identity().get_ObjectType().value_or(QString());
        safePrint(QStringLiteral("📊 After update:"), 3);
        safePrint(QStringLiteral("   - Object Type: ") + afterType, 3);
        safePrint(QStringLiteral("   - Object ID: ") + afterId, 3);
        safePrint(QStringLiteral("📊 After update (detailed):"), 3);
        safePrint(QStringLiteral("   - Object Type: ") + afterType, 3);
        safePrint(QStringLiteral("   - Object ID: ") + afterId, 3);
        safePrint(QStringLiteral("   - Is Published: true"), 3);
        safePrint(QStringLiteral("   - Content Changed: ") + flagText(m_contentChanged), 3);

        if (afterId != beforeId) {
            safePrint(QStringLiteral("🎯 DIFFERENT OBJECT ID detected → REFRESH"), 3);
            safePrint(QStringLiteral("   - From: ") + beforeId, 3);
            safePrint(QStringLiteral("   - To: ") + afterId, 3);
        } else if (m_contentChanged) {
            safePrint(QStringLiteral(" vged → REFRESH"), 3);
            co_await forceUIRefresh();
        } else {
            safePrint(QStringLiteral("🎯 SAME OBJECT ID and same reference → NO REFRESH"), 3);
            co_await clock()->delay(kUiRefreshDelayMs, this);
            if (self && m_mounted)
                rebuild([this] { m_isGetRenderJsonData = true; });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_isRefreshing = false;
    m_lastUpdateTime = clock()->monotonicMs();
    if (failure)
        std::rethrow_exception(failure);
}

// Waits briefly, then rebuilds with the render flag set. An unmounted screen skips the rebuild,
// and a destroyed one ends the coroutine.
QCoro::Task<> MainVitrana::forceUIRefresh()
{
    const QPointer<MainVitrana> self(this);
    co_await clock()->delay(kUiRefreshDelayMs, this);
    if (!self)
        co_return;
    if (m_mounted)
        rebuild([this] { m_isGetRenderJsonData = true; });
    safePrint(QStringLiteral("✅ UI refresh completed"), 3);
}
