#include "serverlink/screenshotservice.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/logservice.h"
#include "base/redaction.h"
#include "net/httpclient.h"
#include "net/serverheaders.h"
#include "serverlink/liveviewsession.h"

#include <qcoro/qcorofuture.h>

namespace {

// Encodes in memory. A failed encode gives an empty array, which captureContentPng() turns into
// "no picture".
QByteArray toPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

// A missing company id goes into the header values as an empty string. The general content type is
// left out because a multipart request needs one that names its own boundary.
HttpHeaders uploadHeaders(const std::optional<QString> &companyId)
{
    ServerHeaderValues values;
    values.realm = AppConfig::XRealm();
    values.deviceKey = AppState::deviceApiKey();
    values.companyId = companyId.value_or(QString());
    values.includeContentType = false;
    return serverHeaders(values);
}

} // namespace

// Readiness is tested first, so even a "web_page" goes to the content view while its page is still
// loading. A "playlist" with a live template gives false, the same playlist without one gives
// true, and a type not named here gives false.
bool shouldTryWebView(const QString &objectType, bool templateActive, bool webViewReady)
{
    if (!webViewReady)
        return false;
    if (objectType == QLatin1String("web_page"))
        return true;
    return (objectType == QLatin1String("playlist") || objectType == QLatin1String("schedule")) && !templateActive;
}

// Only the text after the last dot counts: "a.b.JPG" gives "jpg" and so image/jpeg. A name without
// a dot, or one that ends in a dot, falls through to application/octet-stream.
QString uploadContentType(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    return QStringLiteral("application/octet-stream");
}

// The initialisers read m_options, not the parameter, which has already been moved from. This
// works because m_options is declared before m_clock and m_sharedClient in the class; keep that
// order.
ScreenshotService::ScreenshotService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : Clock::instance()),
      m_sharedClient(m_options.sharedClient)
{
    // The client made here is a child of the service and goes with it. A client passed in stays
    // with its owner, and the QPointer becomes null if that owner deletes it.
    if (!m_sharedClient) {
        m_ownClient = new HttpClient(this);
        m_sharedClient = m_ownClient;
    }
}

ScreenshotService::~ScreenshotService() = default;

void ScreenshotService::setContentItem(QQuickItem *item)
{
    m_contentItem = item;
}

void ScreenshotService::setWindow(QQuickWindow *window)
{
    m_window = window;
}

void ScreenshotService::startTimer()
{
    // Stopping first makes a second call replace the timer instead of adding another one.
    stopTimer();
    m_timer = m_clock->createTimer(this);
    m_timer->setSingleShot(false);
    connect(m_timer, &ClockTimer::timeout, this, [this] { onTimerTick(); });
    m_timer->start(kScreenshotIntervalMs);
    // The timer's first timeout comes only after a full interval, so the first picture is started
    // by hand.
    onTimerTick();
}

void ScreenshotService::stopTimer()
{
    if (m_timer) {
        m_timer->stop();
        // Deletion is left to the event loop, so stopping is possible even from within the timer's
        // own timeout. A capture already under way is not cancelled and runs to its end.
        m_timer->deleteLater();
    }
    m_timer = nullptr;
}

bool ScreenshotService::isTimerActive() const
{
    return m_timer && m_timer->isActive();
}

QCoro::Task<> ScreenshotService::onTimerTick()
{
    // This flag covers ticks only. A capture requested from elsewhere is caught by
    // m_isCapturingScreenshot instead, in which case the tick ends early and the next one tries
    // again.
    if (m_isTickRunning)
        co_return;
    m_isTickRunning = true;
    QPointer<ScreenshotService> self(this);
    auto task = captureAndUploadScreenshot();
    co_await std::move(task);
    if (self)
        self->m_isTickRunning = false;
}

// The connection settings are read at each call, so a change of address or port applies from the
// next upload without a restart of the service.
QUrl ScreenshotService::baseUrl() const
{
    IdentityManager &ids = m_options.identity ? *m_options.identity : IdentityManager::instance();
    return serverBaseUrl(ids.get_ConnectionType().value_or(QString()), ids.get_IpAddress().value_or(QString()),
                         ids.get_PortServiceIp().value_or(QString()), true);
}

bool ScreenshotService::webViewRuleHolds() const
{
    // Callers invoke m_webView.capture without a check of their own, so true must imply that it is
    // set.
    if (!m_webView.capture)
        return false;
    const QString type = m_webView.objectType ? m_webView.objectType() : QString();
    const bool templateActive = m_webView.isTemplateActive ? m_webView.isTemplateActive() : false;
    const bool ready = m_webView.webViewReady ? m_webView.webViewReady() : false;
    return shouldTryWebView(type, templateActive, ready);
}

qreal ScreenshotService::displayPixelRatio() const
{
    // The window is chosen exactly as in captureContentPng(), so that the ratio belongs to the
    // window that is grabbed. A content item outside any window does not fall back to m_window;
    // the application's ratio is used then.
    if (QQuickWindow *window = m_contentItem ? m_contentItem->window() : m_window.data())
        return window->effectiveDevicePixelRatio();
    // qApp would cast a plain QCoreApplication (as in logic tests) to a QGuiApplication.
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

QCoro::Task<std::optional<QByteArray>> ScreenshotService::captureContentPng(qreal pixelRatio) const
{
    // grabWindow is synchronous: a window that never renders cannot leave a capture hanging.
    QQuickWindow *window = m_contentItem ? m_contentItem->window() : m_window.data();
    if (!window || !window->isVisible() || pixelRatio <= 0)
        co_return std::nullopt;
    const QImage grabbed = window->grabWindow();
    if (grabbed.isNull())
        co_return std::nullopt;
    const qreal windowRatio = grabbed.width() / qMax<qreal>(1.0, window->width());
    std::optional<QRectF> scene;
    if (m_contentItem)
        scene = m_contentItem->mapRectToScene(m_contentItem->boundingRect());
    QFuture<std::optional<QByteArray>> encoding =
        QtConcurrent::run([grabbed, windowRatio, scene, pixelRatio]() -> std::optional<QByteArray> {
            QImage image = grabbed;
            if (scene) {
                const QRect pixels = QRectF(scene->x() * windowRatio, scene->y() * windowRatio,
                                            scene->width() * windowRatio, scene->height() * windowRatio)
                                         .toAlignedRect()
                                         .intersected(image.rect());
                if (pixels.isEmpty())
                    return std::nullopt;
                image = image.copy(pixels);
            }
            const QSize target = (QSizeF(image.size()) * (pixelRatio / qMax<qreal>(0.01, windowRatio))).toSize();
            if (target != image.size() && !target.isEmpty())
                image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QByteArray png = toPng(image);
            if (png.isEmpty())
                return std::nullopt;
            return png;
        });
    co_return co_await std::move(encoding);
}

QCoro::Task<> ScreenshotService::captureAndUploadScreenshot()
{
    if (m_isCapturingScreenshot) {
        safePrint(QStringLiteral("📸 Screenshot capture already in progress → skipping"), 2);
        co_return;
    }
    m_isCapturingScreenshot = true;
    QPointer<ScreenshotService> self(this);
    try {
        co_await m_clock->delay(50, this);
        if (!self)
            co_return;

        std::optional<QByteArray> bytes;
        if (webViewRuleHolds()) {
            safePrint(QStringLiteral("📸 Attempting WebView screenshot..."), 2);
            auto capture = m_webView.capture(QStringLiteral("PNG"), 100);
            bytes = co_await std::move(capture);
            if (!self)
                co_return;
            if (bytes && !bytes->isEmpty()) {
                safePrint(QStringLiteral("✅ WebView capture succeeded: %1 bytes").arg(bytes->size()), 2);
            } else {
                safePrint(QStringLiteral("⚠️ WebView capture returned null/empty → falling back to content view"),
                          2);
                bytes.reset();
            }
        }
        if (!bytes) {
            safePrint(QStringLiteral("📸 Capturing content view"), 2);
            co_await m_clock->delay(100, this);
            if (!self)
                co_return;
            auto capture = captureContentPng(displayPixelRatio());
            bytes = co_await std::move(capture);
            if (!self)
                co_return;
            if (bytes)
                safePrint(QStringLiteral("✅ Content view capture succeeded: %1 bytes").arg(bytes->size()), 2);
        }
        if (!bytes || bytes->isEmpty()) {
            safePrint(QStringLiteral("❌ Screenshot capture returned null/empty"), 1);
            m_isCapturingScreenshot = false;
            co_return;
        }
        const QString fileName =
            QStringLiteral("screenshot_") + QString::number(m_clock->nowMsSinceEpoch()) + QStringLiteral(".png");
        auto upload = uploadImage(*bytes, fileName);
        co_await std::move(upload);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error capturing/uploading screenshot: ") + QString::fromUtf8(error.what()), 1);
    }
    if (self)
        self->m_isCapturingScreenshot = false;
}

// Members are used only before the request is awaited; everything after it works on locals. That
// is why no QPointer guard is needed here, unlike in the callers that go on to change a flag.
QCoro::Task<std::optional<QString>> ScreenshotService::uploadImage(QByteArray bytes, QString fileName)
{
    IdentityManager &ids = m_options.identity ? *m_options.identity : IdentityManager::instance();
    const std::optional<QString> screenId = ids.get_ScreenId();
    const std::optional<QString> companyId = ids.get_CompanyId();

    const QString contentType = uploadContentType(fileName);
    safePrint(QStringLiteral("🧩 Detected MIME type: ") + contentType, 3);
    safePrint(QStringLiteral("🧩 File contentType: ") + contentType, 3);
    LogService::log(QStringLiteral("File: file, filename: ") + fileName + QStringLiteral(", type: ") + contentType, 3);

    if (!screenId || screenId->isEmpty()) {
        // Without a screen the server cannot file the picture.
        safePrint(QStringLiteral("❌ Upload failed: no screen id stored"), 1);
        co_return std::nullopt;
    }
    const QUrl url =
        serverUrl(baseUrl(), QStringLiteral("screenshots/upload"), {{QStringLiteral("screenId"), *screenId}});

    HttpOptions options;
    options.headers = uploadHeaders(companyId);
    options.connectTimeoutMs = m_options.screenshotConnectTimeoutMs;
    options.receiveTimeoutMs = m_options.screenshotReceiveTimeoutMs;
    options.logRequest = false;

    safePrint(QStringLiteral("📤 Upload URL: ") + redaction::redactedUrlText(url), 3);
    // A client per upload: one that stalls is dropped with its call and holds nothing up.
    auto client = std::make_unique<HttpClient>();
    auto call = client->postMultipart(url, QStringLiteral("file"), fileName, contentType, bytes, options);
    const HttpResponse response = co_await std::move(call);

    if (!response.ok) {
        safePrint(QStringLiteral("❌ Exception during upload: ") + httpErrorKindName(response.error) +
                      QStringLiteral(" ") + response.errorMessage,
                  1);
        co_return std::nullopt;
    }
    // The redacted text serves the log lines only. The file path below is read from the parsed
    // response, so redaction cannot alter it.
    const QString replyText = redaction::redactJsonText(QString::fromUtf8(response.body));
    safePrint(QStringLiteral("✅ Upload response status: ") + QString::number(response.status), 3);
    safePrint(QStringLiteral("📦 Response body: ") + replyText, 3);

    const auto json = response.json();
    // Success needs status 200 exactly and isSuccess true in the reply. For example
    // {"isSuccess":true,"body":{"filePath":"a/b.png"}} gives "a/b.png"; the same reply with status
    // 201 is logged as a failure.
    if (response.status == 200 && json && json->is_object() && json->value("isSuccess", false) == true) {
        const auto body = json->find("body");
        if (body != json->end() && body->is_object()) {
            const auto path = body->find("filePath");
            if (path != body->end() && path->is_string())
                co_return QString::fromStdString(path->get<std::string>());
        }
        // Accepted by the server but without a usable path: the caller gets none, and no failure
        // is logged.
        co_return std::nullopt;
    }
    safePrint(QStringLiteral("❌ Upload failed: ") + replyText, 1);
    co_return std::nullopt;
}

// Builds the archive first, then reads the ids, and posts last. Every return made while the
// service still exists must clear m_isUploadingLogs, or later exports would be refused.
QCoro::Task<> ScreenshotService::exportLogsToApi()
{
    if (m_isUploadingLogs) {
        safePrint(QStringLiteral("⛔ Log export already in progress"), 2);
        co_return;
    }
    m_isUploadingLogs = true;
    QPointer<ScreenshotService> self(this);

    auto build = LogService::buildLogsZip();
    const std::optional<QByteArray> archive = co_await std::move(build);
    if (!self)
        co_return;
    if (!archive || archive->isEmpty()) {
        safePrint(QStringLiteral("⚠️ No logs to export"), 2);
        m_isUploadingLogs = false;
        co_return;
    }

    IdentityManager &ids = m_options.identity ? *m_options.identity : IdentityManager::instance();
    const std::optional<QString> screenId = ids.get_ScreenId();
    const std::optional<QString> companyId = ids.get_CompanyId();
    const std::optional<QString> registryId = ids.get_RegisterID();
    // The registration id is part of the address, so nothing can be sent without it. The screen id
    // only goes into the file name and may be missing.
    if (!registryId || registryId->isEmpty()) {
        safePrint(QStringLiteral("❌ Failed to export logs to API: no registration id"), 1);
        m_isUploadingLogs = false;
        co_return;
    }
    const QString fileName = QStringLiteral("vitrana_logs_") +
                             (screenId && !screenId->isEmpty() ? *screenId : QStringLiteral("unknown")) +
                             QStringLiteral("_") + QString::number(m_clock->nowMsSinceEpoch()) + QStringLiteral(".zip");
    // A registration id of R7 gives an address ending in public/screens/R7/log.
    const QUrl url = appendPath(appendPathSegment(serverUrl(baseUrl(), QStringLiteral("public/screens")), *registryId),
                                QStringLiteral("log"));

    HttpOptions options;
    options.headers = uploadHeaders(companyId);
    options.connectTimeoutMs = m_options.logConnectTimeoutMs;
    options.receiveTimeoutMs = m_options.logReceiveTimeoutMs;
    options.logTag = QStringLiteral("logs-upload");

    safePrint(QStringLiteral("📤 Logs upload URL: ") + redaction::redactedUrlText(url) + QStringLiteral(" (") +
                  QString::number(archive->size()) + QStringLiteral(" bytes)"),
              2);
    // Looked up only after the archive is built, because the client's owner may have deleted it
    // during that wait. There is no switch to another client at this point.
    QPointer<HttpClient> client = m_sharedClient;
    if (!client) {
        safePrint(QStringLiteral("❌ Failed to export logs to API: no HTTP client"), 1);
        m_isUploadingLogs = false;
        co_return;
    }
    auto call = client->postMultipart(url, QStringLiteral("file"), fileName, QStringLiteral("application/zip"),
                                      *archive, options);
    const HttpResponse response = co_await std::move(call);
    if (!self)
        co_return;
    if (response.ok) {
        safePrint(QStringLiteral("✅ Logs upload response: ") + QString::number(response.status) + QStringLiteral(" ") +
                      redaction::redactJsonText(QString::fromUtf8(response.body)),
                  2);
    } else {
        safePrint(QStringLiteral("❌ Failed to export logs to API: ") + httpErrorKindName(response.error) +
                      QStringLiteral(" ") + QString::number(response.status) + QStringLiteral(" ") +
                      response.errorMessage,
                  1);
    }
    m_isUploadingLogs = false;
}

QCoro::Task<std::optional<QByteArray>> ScreenshotService::captureCurrentFrame(int widthLimit, int quality)
{
    QPointer<ScreenshotService> self(this);
    try {
        if (webViewRuleHolds()) {
            safePrint(QStringLiteral("📸 Attempting WebView screenshot..."), 2);
            auto capture = m_webView.capture(QStringLiteral("JPEG"), quality);
            std::optional<QByteArray> bytes = co_await std::move(capture);
            if (!self)
                co_return std::nullopt;
            if (bytes && !bytes->isEmpty()) {
                safePrint(QStringLiteral("✅ WebView capture succeeded: %1 bytes").arg(bytes->size()), 2);
                QByteArray capped = capWidthIfNeeded(*bytes, widthLimit, quality);
                co_return capped;
            }
            safePrint(QStringLiteral("⚠️ WebView capture returned null/empty"), 2);
        }
        // A quarter of the logical size keeps the encode cheap at the frame rate.
        auto capture = captureContentPng(0.25);
        const std::optional<QByteArray> png = co_await std::move(capture);
        if (!self)
            co_return std::nullopt;
        safePrint(QStringLiteral("📸 RESULT = %1 bytes").arg(png ? png->size() : 0), 2);
        if (!png || png->isEmpty()) {
            safePrint(QStringLiteral("❌ Live view content capture gave nothing"), 1);
            co_return std::nullopt;
        }
        safePrint(QStringLiteral("✅ Live view content capture: %1 bytes").arg(png->size()), 2);
        std::optional<QByteArray> jpeg = encodeAsJpeg(*png, widthLimit, quality);
        co_return jpeg;
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Live view capture exception: ") + QString::fromUtf8(error.what()), 0);
    }
    co_return std::nullopt;
}
