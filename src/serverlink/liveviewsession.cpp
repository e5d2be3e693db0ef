/*
 * Streams the screen as JPEG frames to a server hub. A control message is checked into a
 * StreamSession, LiveViewController stops the current service and creates a new one, and that
 * service connects, joins, then captures and sends frames until it is stopped, the hub closes or
 * the time is up. The steps are coroutines, so an object can be destroyed while one of them waits;
 * QPointer guards are tested after such waits before members are used again. m_stopped is the flag
 * shared by loop, sender and hub handler that ends the streaming.
 */
#include "serverlink/liveviewsession.h"

#include <QBuffer>
#include <QImage>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/redaction.h"
#include "net/serverheaders.h"
#include "net/signalrclient.h"

namespace {

// An absent key and a value of another type fail alike. The error names the key and not its value,
// so a rejected token does not end up in the message.
std::optional<QString> textKey(const nlohmann::ordered_json &data, const char *key, QString *error)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string()) {
        if (error)
            *error = QStringLiteral("missing or non-text \"%1\"").arg(QLatin1String(key));
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<int> intKey(const nlohmann::ordered_json &data, const char *key, QString *error)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_number_integer()) {
        if (error)
            *error = QStringLiteral("missing or non-integer \"%1\"").arg(QLatin1String(key));
        return std::nullopt;
    }
    // An unsigned JSON number can be larger than qint64 holds, so it is capped before the cast.
    // The clamp then saturates instead of wrapping: 3000000000 becomes 2147483647 and -3000000000
    // becomes -2147483648.
    const qint64 value =
        it->is_number_unsigned() ? qint64(std::min<quint64>(it->get<quint64>(), INT32_MAX)) : it->get<qint64>();
    return int(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt takes 0 to 100 here, or -1 for its own default; the clamp turns a negative quality into
    // 0, so that default is not reached. An empty array tells the caller that encoding failed.
    if (!image.save(&buffer, "JPEG", std::clamp(quality, 0, 100)))
        return {};
    return bytes;
}

QImage cappedImage(const QImage &image, int widthLimit)
{
    // A limit of 0 or less means no limit, and a narrower image is not enlarged. The height
    // follows the width: 3840x2160 with a limit of 1920 becomes 1920x1080.
    if (widthLimit > 0 && image.width() > widthLimit)
        return image.scaledToWidth(widthLimit, Qt::SmoothTransformation);
    return image;
}

} // namespace

bool isSafeHubPath(const QString &hubPath)
{
    if (!hubPath.startsWith(QLatin1Char('/')))
        return false;
    // One unwanted character refuses the whole path; control characters include tabs and line
    // breaks. An empty path has already failed the leading slash test.
    return std::none_of(hubPath.cbegin(), hubPath.cend(), [](QChar c) {
        return c == QLatin1Char('@') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
    });
}

std::optional<StreamSession> StreamSession::fromControlMessage(const nlohmann::ordered_json &data, QString *error)
{
    if (!data.is_object()) {
        if (error)
            *error = QStringLiteral("data is not an object");
        return std::nullopt;
    }
    StreamSession s;
    const auto sessionId = textKey(data, "sessionId", error);
    // Each lookup runs only if the one before it succeeded, so the error keeps the first problem
    // and testing the token covers all three texts.
    const auto hubPath = sessionId ? textKey(data, "hubPath", error) : std::nullopt;
    const auto token = hubPath ? textKey(data, "screenToken", error) : std::nullopt;
    if (!token)
        return std::nullopt;
    s.sessionId = *sessionId;
    s.hubPath = *hubPath;
    s.screenToken = *token;
    // Pairs each key with the member it fills, so the five numbers share one check. All five are
    // required; the first bad one ends the parsing and is the one named in the error.
    const std::pair<const char *, int *> ints[] = {{"fps", &s.fps},
                                                   {"maxWidth", &s.maxWidth},
                                                   {"jpegQuality", &s.jpegQuality},
                                                   {"maxFrameBytes", &s.maxFrameBytes},
                                                   {"durationSeconds", &s.durationSeconds}};
    for (const auto &[key, field] : ints) {
        const auto value = intKey(data, key, error);
        if (!value)
            return std::nullopt;
        *field = *value;
    }
    // The hub path is appended to the configured server: it may not name another host or user.
    if (!isSafeHubPath(s.hubPath)) {
        if (error)
            *error = QStringLiteral("unsafe hubPath");
        return std::nullopt;
    }
    // The rate is the divisor of the frame interval, so zero and negative values are turned away
    // here.
    if (s.fps <= 0) {
        if (error)
            *error = QStringLiteral("fps must be above 0");
        return std::nullopt;
    }
    return s;
}

qint64 StreamSession::frameIntervalMs() const
{
    // 30 fps gives 33 ms and 60 fps gives 17 ms. A very high rate such as 3000 fps rounds to 0,
    // which the loop treats as nothing to wait for.
    return fps > 0 ? qint64(std::llround(1000.0 / fps)) : 1000;
}

int StreamSession::retakeQuality(int quality) const
{
    const int high = jpegQuality;
    // Keeps the lower bound from passing the upper one, which std::clamp requires. With a session
    // quality of 80, a frame taken at 80 is retaken at 65 and one taken at 40 at 35; with a
    // session quality of 20 both bounds are 20.
    const int low = std::min(35, high);
    return std::clamp(quality - 15, low, high);
}

QUrl liveViewHubBase(const QString &connectionType, const QString &address, const QString &port)
{
    // The comparison is exact, so an empty type or "HTTP" in capitals ends up as https.
    const bool plain = connectionType == QLatin1String("http");
    return serverBaseUrl(plain ? QStringLiteral("http") : QStringLiteral("https"), address, port, plain);
}

std::optional<QByteArray> encodeAsJpeg(const QByteArray &imageBytes, int widthLimit, int quality)
{
    QImage image;
    if (!image.loadFromData(imageBytes) || image.isNull())
        return std::nullopt;
    // Encodes anew even when the input is already a JPEG within the limit, unlike
    // capWidthIfNeeded, which hands such bytes back untouched.
    const QByteArray jpeg = encodeJpeg(cappedImage(image, widthLimit), quality);
    if (jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

QByteArray capWidthIfNeeded(const QByteArray &jpeg, int widthLimit, int quality)
{
    QImage image;
    if (!image.loadFromData(jpeg, "JPEG") || image.isNull() || widthLimit <= 0 || image.width() <= widthLimit)
        return jpeg;
    const QByteArray again = encodeJpeg(cappedImage(image, widthLimit), quality);
    // When encoding fails the original is returned, so the caller gets a picture wider than the
    // limit rather than none.
    return again.isEmpty() ? jpeg : again;
}

// m_quality is read from the member m_session and not from the moved-from parameter; this relies
// on the class declaring m_session before m_quality.
ScreenLiveViewService::ScreenLiveViewService(QUrl hubBaseUrl, CaptureFrame captureFrame, StreamSession session,
                                             Clock *clock, QObject *parent)
    : QObject(parent), m_hubBaseUrl(std::move(hubBaseUrl)), m_captureFrame(std::move(captureFrame)),
      m_session(std::move(session)), m_clock(clock ? clock : Clock::instance()), m_quality(m_session.jpegQuality)
{
}

ScreenLiveViewService::~ScreenLiveViewService() = default;

QUrl ScreenLiveViewService::hubUrl() const
{
    // Scheme, host and port stay those of the configured server; only the path is the session's.
    if (!m_hubBaseUrl.isValid() || !isSafeHubPath(m_session.hubPath))
        return {};
    QUrl url = m_hubBaseUrl;
    QString base = url.path();
    // The hub path brings its own leading slash, so trailing ones are dropped first: a base path
    // "/app/" and a hub path "/live" give "/app/live".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + m_session.hubPath);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString ScreenLiveViewService::withoutToken(QString text) const
{
    // Replacing an empty text would insert the mask around every character, so an empty token
    // leaves the line as it is.
    if (!m_session.screenToken.isEmpty())
        text.replace(m_session.screenToken, QLatin1String(redaction::kMask));
    return text;
}

QCoro::Task<bool> ScreenLiveViewService::start()
{
    QPointer<ScreenLiveViewService> self(this);
    const QUrl url = hubUrl();
    safePrint(QStringLiteral("🔗 Connecting to live view hub at ") + redaction::redactedUrlText(url), 2);
    if (!url.isValid()) {
        safePrint(QStringLiteral("❌ Live view hub connect failed: invalid hub address"), 0);
        co_return false;
    }

    SignalROptions options;
    options.clock = m_clock;
    options.logTag = QStringLiteral("Live view hub");
    // The token travels over this connection as a join argument, so the hub's own log lines go
    // through the mask too.
    options.logSink = [this](const QString &line, int level) { safePrint(withoutToken(line), level); };
    m_hub = new SignalRHubConnection(url, options, this);
    QPointer<SignalRHubConnection> hub(m_hub);

    auto starting = hub->start();
    const SignalRResult started = co_await std::move(starting);
    // Either object may have been destroyed during the wait; from here on members may be used only
    // if both are still there.
    if (!self || !hub)
        co_return false;
    if (!started) {
        safePrint(QStringLiteral("❌ Live view hub connect failed: ") + withoutToken(started.error), 0);
        co_return false;
    }

    nlohmann::ordered_json args =
        nlohmann::ordered_json::array({m_session.sessionId.toStdString(), m_session.screenToken.toStdString()});
    auto joining = hub->invoke(QStringLiteral("JoinAsScreen"), std::move(args));
    const SignalRResult joined = co_await std::move(joining);
    if (!self || !hub)
        co_return false;
    if (!joined || !joined.value.is_boolean()) {
        const QString error = joined ? QStringLiteral("answer is not a truth value") : joined.error;
        safePrint(QStringLiteral("❌ JoinAsScreen rejected — session dead, giving up: ") + withoutToken(error), 0);
        // The connection is already up at this point, so giving up has to close it. Deleting the
        // service is left to the caller, who learns of the failure from the false result.
        auto stopping = hub->stop();
        co_await std::move(stopping);
        co_return false;
    }
    if (!joined.value.get<bool>()) {
        safePrint(QStringLiteral("❌ JoinAsScreen returned false — giving up on this session"), 0);
        auto stopping = hub->stop();
        co_await std::move(stopping);
        co_return false;
    }

    // Connected only after a successful join, so the hub stops in the failure branches above are
    // not reported as unexpected. A deliberate stop() stays quiet as well, because it sets
    // m_stopped before closing the hub.
    connect(hub, &SignalRHubConnection::closed, this, [this](const QString &) {
        if (!m_stopped) {
            safePrint(QStringLiteral("⚠️ Live view hub closed unexpectedly, ending session"), 2);
            m_stopped = true;
        }
    });
    if (hub->state() != SignalRHubConnection::State::Connected) {
        // Closed between the join and now: the session is over already.
        m_stopped = true;
    }
    // Not awaited: the loop runs up to its first real wait and then goes on by itself while
    // start() answers. If m_stopped is already set, the loop body is skipped and finished() is
    // emitted before start() returns.
    loop();
    co_return true;
}

QCoro::Task<> ScreenLiveViewService::stop()
{
    // The flag alone is not enough to return early, since it is set before the hub has closed; a
    // call in that state still goes on to stop the hub.
    if (m_stopped && (!m_hub || m_hub->state() == SignalRHubConnection::State::Disconnected))
        co_return;
    // Set before the wait, so that the loop and send() see it at their next check while the hub is
    // still closing.
    m_stopped = true;
    QPointer<SignalRHubConnection> hub(m_hub);
    if (hub) {
        auto stopping = hub->stop();
        co_await std::move(stopping);
    }
}

QCoro::Task<> ScreenLiveViewService::loop()
{
    QPointer<ScreenLiveViewService> self(this);
    const qint64 interval = m_session.frameIntervalMs();
    // Each turn captures, sends, checks the duration and then waits out the interval. The next
    // capture starts after the previous send has been answered, so a slow hub lowers the rate
    // instead of piling up frames.
    while (self && !m_stopped) {
        const qint64 turnStart = m_clock->monotonicMs();
        try {
            // Without a capture callback a task that yields no frame stands in, so the loop keeps
            // its pace and can still be stopped.
            auto capture = m_captureFrame
                               ? m_captureFrame(m_session.maxWidth, m_quality)
                               : []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
            std::optional<QByteArray> frame = co_await std::move(capture);
            if (!self)
                co_return;
            if (frame && !frame->isEmpty()) {
                // An oversized frame gets one retake at lower quality, and if that is still too
                // large the turn sends nothing. With a limit of 200000 bytes, a frame of 260000 is
                // retaken, and a retake of 210000 is dropped. m_quality itself stays unchanged, so
                // the next turn begins at the session's quality again.
                if (frame->size() > m_session.maxFrameBytes) {
                    auto retake = m_captureFrame(m_session.maxWidth, m_session.retakeQuality(m_quality));
                    std::optional<QByteArray> smaller = co_await std::move(retake);
                    if (!self)
                        co_return;
                    if (smaller && !smaller->isEmpty() && smaller->size() <= m_session.maxFrameBytes) {
                        auto sending = send(*smaller);
                        co_await std::move(sending);
                    }
                } else {
                    auto sending = send(*frame);
                    co_await std::move(sending);
                }
                if (!self)
                    co_return;
            }
        } catch (const std::exception &error) {
            // An exception costs this turn's frame but not the session; the loop carries on with
            // the duration check.
            safePrint(QStringLiteral("❌ Live view capture exception: ") + QString::fromUtf8(error.what()), 0);
        }
        // The time runs from the first frame the hub accepted, not from the connection, so slow
        // joining or failed sends at the beginning do not use it up.
        if (m_firstFrameAtMs &&
            m_clock->monotonicMs() - *m_firstFrameAtMs >= qint64(m_session.durationSeconds) * 1000) {
            safePrint(QStringLiteral("⏱️ durationSeconds elapsed, stopping on our own"), 2);
            auto stopping = stop();
            co_await std::move(stopping);
            break;
        }
        // At 10 fps the interval is 100 ms: a turn that took 30 ms waits 70, and one that took 130
        // ms has -30 left and does not wait. The lost time is not made up later.
        const qint64 wait = interval - (m_clock->monotonicMs() - turnStart);
        if (wait >= 1) {
            co_await m_clock->delay(wait, this);
        } else {
            // Behind the rate (or a rate above 1000 fps): go on at once, but let the event loop
            // run, or a capture that fails without waiting would spin here for good.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        if (!self)
            co_return;
    }
    if (self) {
        // Set before the signal, so that a receiver asking isLoopFinished() gets true.
        m_loopFinished = true;
        Q_EMIT finished();
    }
}

// The frame is taken by value because its size is still needed after the wait, when the caller's
// bytes might be gone.
QCoro::Task<> ScreenLiveViewService::send(QByteArray frame)
{
    QPointer<SignalRHubConnection> hub(m_hub);
    if (m_stopped || !hub)
        co_return;
    QPointer<ScreenLiveViewService> self(this);
    // Base64 makes the text a third longer than the JPEG: 300000 bytes travel as 400000
    // characters. The size limit in the loop is compared with the raw bytes.
    nlohmann::ordered_json args =
        nlohmann::ordered_json::array({m_session.sessionId.toStdString(), frame.toBase64().toStdString()});
    auto sending = hub->invoke(QStringLiteral("SendFrame"), std::move(args));
    const SignalRResult sent = co_await std::move(sending);
    if (!self)
        co_return;
    if (sent) {
        // Starts the session's duration; later frames leave the mark alone.
        if (!m_firstFrameAtMs)
            m_firstFrameAtMs = m_clock->monotonicMs();
        Q_EMIT frameSent(int(frame.size()));
    } else {
        // A failed send does not stop the loop, so the next turn tries again with a fresh frame.
        safePrint(QStringLiteral("❌ SendFrame error: ") + withoutToken(sent.error), 0);
    }
}

LiveViewController::LiveViewController(HubBase hubBase, ScreenLiveViewService::CaptureFrame captureFrame, Clock *clock,
                                       QObject *parent)
    : QObject(parent), m_hubBase(std::move(hubBase)), m_captureFrame(std::move(captureFrame)),
      m_clock(clock ? clock : Clock::instance())
{
}

LiveViewController::~LiveViewController() = default;

QCoro::Task<> LiveViewController::stop()
{
    QPointer<ScreenLiveViewService> service = m_service;
    // Both members are cleared before the wait, so a start or stop that arrives meanwhile does not
    // see the session being closed. The local pointer keeps hold of the old service for deletion.
    m_service = nullptr;
    m_sessionId.reset();
    if (service) {
        auto stopping = service->stop();
        co_await std::move(stopping);
        if (service)
            service->deleteLater();
    }
}

QCoro::Task<> LiveViewController::handleStreamStart(nlohmann::ordered_json data)
{
    QString error;
    const std::optional<StreamSession> session = StreamSession::fromControlMessage(data, &error);
    if (!session) {
        safePrint(QStringLiteral("❌ stream_start refused (") + error + QStringLiteral("): ") +
                      QString::fromStdString(redaction::redactJson(data).dump()),
                  1);
        co_return;
    }
    safePrint(QStringLiteral("🎥 stream_start received: ") + session->sessionId, 2);
    // The service is tested as well because its pointer clears itself when the object is
    // destroyed, and an id without a service must not block a new start. A session whose loop has
    // ended still counts as a duplicate until stop() or another session removes it.
    if (m_sessionId == session->sessionId && m_service) {
        safePrint(QStringLiteral("⚠️ Duplicate stream_start ignored: ") + session->sessionId, 1);
        co_return;
    }
    QPointer<LiveViewController> self(this);
    // The old session is closed completely before the new service exists, which keeps two capture
    // loops from running side by side.
    auto stopping = stop();
    co_await std::move(stopping);
    if (!self)
        co_return;

    const QUrl base = m_hubBase ? m_hubBase() : QUrl();
    auto *service = new ScreenLiveViewService(base, m_captureFrame, *session, m_clock, this);
    QPointer<ScreenLiveViewService> guard(service);
    // Stored before start() is awaited, so that a stop arriving while the hub is still connecting
    // finds this service and ends it.
    m_service = service;
    m_sessionId = session->sessionId;
    auto starting = service->start();
    const bool started = co_await std::move(starting);
    if (!self || !guard)
        co_return;
    // Another start or a stop may have taken over during the wait. Then m_service is no longer
    // this one, and the stop() that removed it takes care of deleting it.
    if (!started && m_service == service) {
        m_service = nullptr;
        m_sessionId.reset();
        service->deleteLater();
    }
}

QCoro::Task<> LiveViewController::handleStreamStop()
{
    safePrint(QStringLiteral("🛑 stream_stop received"), 2);
    QPointer<LiveViewController> self(this);
    // The message's session is not compared with anything: whichever session is current ends.
    auto stopping = stop();
    co_await std::move(stopping);
}
