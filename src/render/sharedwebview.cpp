/*
 * Runs a web page view from its settings to a page drawn on screen, and recovers it when a load
 * fails, hangs or loses its renderer. Nothing loads until attachWebView hands over the web view;
 * from there initializePage opens the address through loadAddress, and the engine's reports come
 * back through pageLoadChanged. A first success goes on to a paint probe and a count of window
 * frames before the view turns ready, while a failure leads to a retry or waits for the refresh
 * timer. A shared state object keeps the list of live views and the controller whose web view was
 * attached last.
 */
#include "render/sharedwebview.h"

#include <QBuffer>
#include <QImage>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QUuid>
#include <QtMath>

#include <algorithm>
#include <chrono>

#include <qcoro/qcorosignal.h>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/redaction.h"
#include "media/animatedelement.h"
#include "render/contentview.h"
#include "render/sharedwebviewpage.h"

namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Both width and height must be given for the canvas form. With just one of them the view counts
// as full screen, and box and boxTransform then ignore the remaining geometry as well.
bool hasGeometry(const SharedWebViewOptions &named)
{
    return named.width.has_value() && named.height.has_value();
}

} // namespace

// ---- program-wide state -------------------------------------------------------------------

SharedWebViewState::SharedWebViewState(Clock *clock, QObject *parent) : QObject(parent), m_clock(clock) {}

SharedWebViewState::~SharedWebViewState() = default;

SharedWebViewState *SharedWebViewState::instance()
{
    // Created on first use, without a parent, and not destroyed at exit the way a static object
    // would be, so a controller that goes late can still sign off here.
    static auto *state = new SharedWebViewState();
    return state;
}

Clock *SharedWebViewState::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

SharedWebViewController *sharedWebViewController()
{
    return SharedWebViewState::instance()->sharedWebViewController();
}

bool isSharedWebViewLoading()
{
    return SharedWebViewState::instance()->isSharedWebViewLoading();
}

bool SharedWebViewState::isSharedWebViewLoading() const
{
    return std::any_of(m_views.cbegin(), m_views.cend(), [](const auto *view) { return view->isPageLoading(); });
}

bool SharedWebViewState::hasRefreshTimer() const
{
    return std::any_of(m_views.cbegin(), m_views.cend(), [](const auto *view) { return view->hasRefreshTimer(); });
}

bool SharedWebViewState::canCapture() const
{
    // Only the shared controller's page is pictured, so only its own load matters.
    return m_controller && !m_controller->isPageLoading();
}

void SharedWebViewState::incrementWebViewCount(SharedWebViewController *view)
{
    // The list holds plain pointers. Each controller adds itself in its constructor and takes
    // itself out in its destructor, which keeps the loops over m_views from meeting a destroyed
    // view.
    m_views.append(view);
    ++m_count;
    safePrint(QStringLiteral("🔢 WebView count: ") + QString::number(m_count), 3);
}

void SharedWebViewState::decrementAndCleanup(SharedWebViewController *view)
{
    m_views.removeAll(view);
    --m_count;
    safePrint(QStringLiteral("🔢 WebView count: ") + QString::number(m_count), 3);
    // While other views remain, m_controller is left alone: it empties itself if its own
    // controller is the one being destroyed, and no other view takes its place until a web view is
    // attached.
    if (m_count < 1) {
        safePrint(QStringLiteral("🧹 No active web views - cleaning up"), 3);
        m_controller = nullptr;
        m_count = 0;
    }
}

// ---- one view -----------------------------------------------------------------------------

struct SharedWebViewController::QrPlan {
    bool shown = false;
    WebPage::QrLayout layout;
};

SharedWebViewController::SharedWebViewController(SharedWebViewParams params, SharedWebViewState *state, QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_state(state ? state : SharedWebViewState::instance()),
      m_webViewKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Registering comes before applyParams. That first run finds m_currentUrl empty, so it records
    // the address without queueing a load; the load comes with attachWebView.
    m_state->incrementWebViewCount(this);
    applyParams();
}

SharedWebViewController::~SharedWebViewController()
{
    // The state is held by a QPointer, so if it was destroyed first there is nothing left to sign
    // off from.
    if (!m_state)
        return;
    if (m_pageLoading && m_state->m_controller == this)
        safePrint(QStringLiteral("ℹ️ Controller disposed during load"), 3);
    m_pageLoading = false;
    m_state->decrementAndCleanup(this);
}

Clock *SharedWebViewController::clock() const
{
    return m_state ? m_state->clock() : Clock::instance();
}

QUrl SharedWebViewController::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/SharedWebView.qml"));
}

void SharedWebViewController::update(SharedWebViewParams params)
{
    m_params = std::move(params);
    applyParams();
}

void SharedWebViewController::applyParams()
{
    const nlohmann::ordered_json &object = m_params.assignedObject;
    const bool interaction = readBool(object, "allowInteraction", true);
    const bool displayQr = readBool(object, "displayQRCode", true);
    safePrint(QStringLiteral("🔍 WebView config - allowInteraction: ") + flagText(interaction) +
                  QStringLiteral(", displayQRCode: ") + flagText(displayQr),
              3);

    const QString address = WebPage::pageAddress(object);
    // Only the address is compared, so an update that keeps it leaves the loaded page and its
    // timers as they are.
    if (!m_currentUrl.isEmpty() && m_currentUrl != address) {
        // After the frame, like a rebuild would: the new values are in place by then. The new
        // address goes into this view's own web view, never into another view's.
        const nlohmann::ordered_json changed = object;
        // The call carries its own copy of the settings, since another update may replace m_params
        // before it runs. Updates to address A and then B in one go load A, then B, so B stays.
        // With this object as context, the call is dropped if the controller is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, changed] {
                safePrint(QStringLiteral("🔄 Config changed, forcing reload"), 3);
                initializePage(changed, false);
            },
            Qt::QueuedConnection);
    }
    m_currentUrl = address;
    safePrint(QStringLiteral("📱 Using Qt WebEngine"), 3);

    // No value here means the picture address was refused: qrSource then gives an empty URL and
    // qrRefused turns true.
    m_qrUrl = WebPage::qrPictureUrl(m_params.scheme, m_params.address, m_params.port, readString(object, "qrCodePath"));
    applyAnimation();
    // Emitted last, so that bindings which read again on these signals find the new settings,
    // address and QR picture together.
    Q_EMIT configChanged();
    Q_EMIT geometryChanged();
}

QString SharedWebViewController::canvasKey() const
{
    if (!canvasForm())
        return QString();
    const auto &n = m_params.named;
    return WebPage::canvasKey(m_params.assignedObject, n.top, n.left, n.width, n.height);
}

QUrl SharedWebViewController::loadedUrl() const
{
    return m_webView ? m_webView->property("url").toUrl() : QUrl();
}

void SharedWebViewController::setViewSize(QSizeF size)
{
    // Without this return, writing the same size again would make every geometry binding work
    // anew. A real change also emits geometryChanged, because the full-screen box and QR layout
    // are computed from the view size.
    if (size == m_viewSize)
        return;
    m_viewSize = size;
    Q_EMIT viewSizeChanged();
    Q_EMIT geometryChanged();
}

bool SharedWebViewController::allowInteraction() const
{
    return readBool(m_params.assignedObject, "allowInteraction", true);
}

bool SharedWebViewController::canvasForm() const
{
    return hasGeometry(m_params.named);
}

QRectF SharedWebViewController::box() const
{
    if (!canvasForm())
        return QRectF(QPointF(0, 0), m_viewSize);
    const auto &n = m_params.named;
    // Left and top count only as a pair: a box given left 40 but no top sits at (0, 0), not at
    // (40, 0).
    const bool positioned = n.left.has_value() && n.top.has_value();
    return QRectF(positioned ? *n.left : 0, positioned ? *n.top : 0, *n.width, *n.height);
}

QMatrix4x4 SharedWebViewController::boxTransform() const
{
    QMatrix4x4 matrix;
    if (!canvasForm())
        return matrix;
    // Matrix calls apply to a point in reverse order, so the last translate below, which moves the
    // centre to the origin, acts first. In a 200 by 100 box flipped horizontally, the corner (0,
    // 0) lands on (200, 0); a further quarter turn takes it to (150, 150).
    const auto &n = m_params.named;
    const QPointF centre(*n.width / 2, *n.height / 2);
    // Mirrored first, then turned: a positive angle turns clockwise on screen.
    matrix.translate(float(centre.x()), float(centre.y()));
    matrix.rotate(float(qRadiansToDegrees(n.rotationRadians.value_or(0))), 0, 0, 1);
    matrix.scale(n.flipHorizontal.value_or(false) ? -1 : 1, n.flipVertical.value_or(false) ? -1 : 1);
    matrix.translate(float(-centre.x()), float(-centre.y()));
    return matrix;
}

// Worked out again on each read by the QR getters, so no cached layout can fall behind the
// settings or the view size.
SharedWebViewController::QrPlan SharedWebViewController::qrPlan() const
{
    QrPlan plan;
    const nlohmann::ordered_json &object = m_params.assignedObject;
    // The QR code is on by default but needs a picture path; without one it stays hidden even when
    // displayQRCode is true.
    plan.shown = readBool(object, "displayQRCode", true) && !readString(object, "qrCodePath").isEmpty();
    const auto corner = WebPage::qrCornerOf(readString(object, "qrCodePosition", QStringLiteral("bottom-right")));
    // On a canvas the code is laid out inside the page box, otherwise inside the whole view.
    plan.layout = canvasForm() ? WebPage::qrCodeOverlayLayout(box().size(), corner)
                               : WebPage::qrCodeWidgetLayout(m_viewSize, corner);
    return plan;
}

bool SharedWebViewController::showQr() const
{
    return qrPlan().shown;
}

QRectF SharedWebViewController::qrFrame() const
{
    return qrPlan().layout.frame;
}

QRectF SharedWebViewController::qrPicture() const
{
    return qrPlan().layout.picture;
}

qreal SharedWebViewController::qrIconSize() const
{
    return qrPlan().layout.iconSize;
}

qreal SharedWebViewController::qrRadius() const
{
    return qrPlan().layout.radius;
}

void SharedWebViewController::attachAnimation(QQuickItem *animated)
{
    // The item and the settings may arrive in either order: applyAnimation does nothing without an
    // item, and both this method and applyParams call it.
    m_animated = animated;
    applyAnimation();
}

void SharedWebViewController::applyAnimation()
{
    auto *animated = qobject_cast<AnimatedElement *>(m_animated.data());
    if (!animated)
        return;
    // Stays empty when there are no settings or they cannot be parsed, and is passed on all the
    // same, so an update that drops the animation reaches the element too.
    std::optional<AnimationConfig> config;
    if (m_params.named.animationConfig) {
        try {
            config = AnimationConfig::fromJson(*m_params.named.animationConfig);
        } catch (const AnimationConfigError &error) {
            // The page itself still shows, only without its effect.
            safePrint(QStringLiteral("⚠️ Web page animation ignored: ") + QString::fromUtf8(error.what()), 3);
        }
    }
    // Equal settings keep a running effect where it stands, so an update never restarts it.
    animated->setConfig(config);
}

void SharedWebViewController::attachWebView(QQuickItem *webView)
{
    // Attaching the same item again must not reload the page. A different item replaces the old
    // one and starts from a fresh load.
    if (!webView || m_webView == webView)
        return;
    // Has to be set before initializePage, because without a web view neither the load nor the
    // refresh timer would start.
    m_webView = webView;
    safePrint(QStringLiteral("🎯 New WebView created"), 3);
    if (showQr()) {
        safePrint(canvasForm() ? QStringLiteral("=== Building QR Code overlay ===")
                               : QStringLiteral("=== Building standalone QR Code widget ==="),
                  3);
        if (!canvasForm()) {
            safePrint(QStringLiteral("QR Code Path: ") + redaction::addressForLog(qrSource()), 3);
            safePrint(QStringLiteral("position : ") + readString(m_params.assignedObject, "qrCodePosition"), 3);
        }
        if (qrRefused())
            safePrint(QStringLiteral("⚠️ QR picture address refused: it leaves the server"), 3);
    }
    // The web view created last is the one the captures picture.
    if (m_state)
        m_state->m_controller = this;
    initializePage(m_params.assignedObject, true);
}

// Starts the page over: old timers are stopped and the retry delay is cleared before the new
// address is opened. The fresh flag changes nothing but the wording of the log line.
void SharedWebViewController::initializePage(const nlohmann::ordered_json &object, bool fresh)
{
    const QString address = WebPage::pageAddress(object);
    safePrint(QStringLiteral("🔗 Final WebView URL: ") + redaction::addressForLog(address), 1);
    const int seconds = WebPage::refreshIntervalOf(object);
    const bool allowRefresh = readBool(object, "allowRefreshInterval", false);
    cancelRefreshTimer();
    if (m_retryTimer)
        m_retryTimer->stop();
    m_retryDelayMs = 0;
    m_pageAddress = address;
    // Set before loadAddress, since the deadline of that load is derived from it. An interval of
    // 30 counts only with allowRefreshInterval true; otherwise the value is 0 and no refresh timer
    // is made.
    m_refreshSeconds = allowRefresh && seconds > 0 ? seconds : 0;

    safePrint((fresh ? QStringLiteral("🔄 Loading Fresh URL: ") : QStringLiteral("🔄 Loading WebView URL: ")) +
                  redaction::addressForLog(address),
              3);
    loadAddress(address);

    if (m_refreshSeconds > 0 && m_webView) {
        safePrint(QStringLiteral("⏰ Setting up refresh timer: ") + QString::number(m_refreshSeconds) +
                      QStringLiteral(" seconds"),
                  3);
        m_refreshTimer = clock()->createTimer(this);
        connect(m_refreshTimer, &ClockTimer::timeout, this, &SharedWebViewController::onRefreshTick);
        // Widened before the multiplication, because an int product would overflow from 2,147,484
        // seconds on, about 25 days.
        m_refreshTimer->start(qint64(m_refreshSeconds) * 1000);
    }
}

qint64 SharedWebViewController::loadDeadlineMs() const
{
    // A refresh every 30 s gives a load 30,000 ms, while one every 300 s, or none at all, gives it
    // the full 60,000 ms.
    return m_refreshSeconds > 0 ? std::min<qint64>(qint64(m_refreshSeconds) * 1000, kMaxLoadMs) : kMaxLoadMs;
}

void SharedWebViewController::cancelRefreshTimer()
{
    if (m_refreshTimer) {
        // Stopped at once because deleteLater leaves the timer alive until the event loop gets to
        // it. Clearing the pointer also matters: failed loads look at it to decide whether they
        // must schedule a retry themselves.
        m_refreshTimer->stop();
        m_refreshTimer->deleteLater();
    }
    m_refreshTimer = nullptr;
}

// Each tick builds its address from m_pageAddress and the current time, not from the address
// opened last, so nothing added for one refresh is carried into the next.
void SharedWebViewController::onRefreshTick()
{
    if (!m_webView || !m_state || m_state->m_count < 1) {
        safePrint(QStringLiteral("⚠️ No active web views, stopping timer"), 3);
        cancelRefreshTimer();
        return;
    }
    if (m_pageLoading) {
        // A young load is left to finish; one past its deadline is stopped here, so a page that
        // never answers cannot hold the refresh for good.
        if (clock()->monotonicMs() - m_loadStartedMs < loadDeadlineMs())
            return;
        // With the refresh timer still in place this stops the old load without scheduling a
        // retry; the load below takes over.
        onLoadDeadline();
    }
    // A failed reload keeps the timer: the next tick tries again.
    loadAddress(WebPage::refreshAddress(m_pageAddress, clock()->nowMsSinceEpoch()));
}

void SharedWebViewController::beginLoad()
{
    m_pageLoading = true;
    // Monotonic time, so setting the system clock neither ages a load nor makes it younger.
    m_loadStartedMs = clock()->monotonicMs();
    if (!m_deadlineTimer) {
        m_deadlineTimer = clock()->createTimer(this);
        m_deadlineTimer->setSingleShot(true);
        connect(m_deadlineTimer, &ClockTimer::timeout, this, &SharedWebViewController::onLoadDeadline);
    }
    m_deadlineTimer->start(loadDeadlineMs());
}

void SharedWebViewController::endLoad()
{
    m_pageLoading = false;
    if (m_deadlineTimer)
        m_deadlineTimer->stop();
}

void SharedWebViewController::onLoadDeadline()
{
    // Both the deadline timer and onRefreshTick lead here, and the load may have ended in the
    // meantime.
    if (!m_pageLoading)
        return;
    safePrint(QStringLiteral("⚠️ WebView load timed out after ") + QString::number(loadDeadlineMs() / 1000) +
                  QStringLiteral(" s: ") + redaction::addressForLog(loadedUrl()),
              3);
    endLoad();
    if (m_webView) {
        // Set before the call, because the engine's report of the stop may arrive while stop is
        // still running. pageLoadChanged then swallows that one report instead of handling the end
        // of the load twice.
        m_stopPending = true;
        QMetaObject::invokeMethod(m_webView, "stop");
    }
    // As a failed load: the view gives up waiting, and the refresh timer or a retry loads it again.
    setReady();
    if (!m_refreshTimer)
        scheduleRetry(QStringLiteral("timed out"));
}

void SharedWebViewController::scheduleRetry(const QString &why)
{
    if (m_lastLoadedMs && clock()->monotonicMs() - *m_lastLoadedMs >= kStablePageMs)
        m_retryDelayMs = 0;
    const qint64 previous = m_retryDelayMs;
    // As long as the delay is not reset, the waits run 1, 2, 4, 8, 16 and 32 seconds and then stay
    // at 60, since 64 is cut to the cap.
    m_retryDelayMs = previous > 0 ? std::min(previous * 2, kMaxRetryMs) : kFirstRetryMs;
    // Each step is told at level 1 once; a page that stays down repeats quietly at the cap.
    safePrint(QStringLiteral("🔁 WebView ") + why + QStringLiteral(", loading again in ") +
                  QString::number(m_retryDelayMs / 1000) + QStringLiteral(" s: ") +
                  redaction::addressForLog(m_pageAddress),
              m_retryDelayMs != previous ? 1 : 3);
    if (!m_retryTimer) {
        m_retryTimer = clock()->createTimer(this);
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &ClockTimer::timeout, this, [this] {
            // A load already under way, such as a navigation by the page itself, is left alone;
            // its own end or deadline decides what follows.
            if (!m_pageLoading)
                loadAddress(m_pageAddress);
        });
    }
    m_retryTimer->start(m_retryDelayMs);
}

void SharedWebViewController::renderProcessEnded(int status, int exitCode)
{
    static const char *const kinds[] = {"normally", "abnormally", "crashed", "killed"};
    // A status outside the table is logged as abnormal rather than used as an index.
    const char *kind = status >= 0 && status < 4 ? kinds[status] : "abnormally";
    safePrint(QStringLiteral("⚠️ WebView renderer ended (") + QLatin1String(kind) + QStringLiteral(", exit code ") +
                  QString::number(exitCode) + QStringLiteral("): ") + redaction::addressForLog(loadedUrl()),
              1);
    // No load of the dead renderer reports its end any more.
    endLoad();
    // The report awaited after a stop will not come from an ended renderer. Left set, the flag
    // would swallow the report of a later, unrelated stop.
    m_stopPending = false;
    setReady();
    // Scheduled even when a refresh timer runs, unlike after a failed load, so the page need not
    // stay gone until the next tick. If the tick comes first, loadAddress stops the retry.
    scheduleRetry(QStringLiteral("renderer ended"));
}

bool SharedWebViewController::loadAddress(const QString &address)
{
    const QUrl url(address);
    if (!WebPage::isWebAddress(url)) {
        safePrint(QStringLiteral("⚠️ WebView address refused, not a web page: ") + redaction::addressForLog(url),
                  3);
        // A refused address starts no load and so brings no later report; without this, whatever
        // waits for ready would wait forever.
        setReady();
        return false;
    }
    if (!m_webView)
        return false;
    // Any load that starts replaces a waiting retry, which would otherwise open the page a second
    // time.
    if (m_retryTimer)
        m_retryTimer->stop();
    // Opened afresh even when it is the same address: a reload would repeat nothing after a load
    // that was stopped before the page arrived.
    m_webView->setProperty("url", url);
    // Marks the load as running without waiting for the engine's start report, so canCapture turns
    // false straight away. When the report does arrive, it finds the load marked and does not
    // restart the deadline.
    beginLoad();
    return true;
}

void SharedWebViewController::pageLoadChanged(int status, const QUrl &url, const QString &error)
{
    if (status == 0) {
        // The page's own navigations start loads too; each one gets a deadline.
        if (!m_pageLoading)
            beginLoad();
        return;
    }
    if (status == 1 && m_stopPending) {
        // The end of the load this view stopped at its deadline, already handled.
        m_stopPending = false;
        return;
    }
    // From here the load is over, whatever its outcome, and the deadline timer must not fire for
    // it.
    endLoad();
    if (status == 2) {
        m_lastLoadedMs = clock()->monotonicMs();
        safePrint(QStringLiteral("✅ WebView loaded: ") + redaction::addressForLog(url), 3);
        scheduleAutoScroll(url.toString());
        // Ready once the window has drawn the page: shown earlier, the view is still empty and white.
        if (awaitPageFrames())
            return;
    } else if (status == 3) {
        safePrint(QStringLiteral("⚠️ WebView load failed: ") + redaction::addressForLog(url) +
                      (error.isEmpty() ? QString() : QStringLiteral(" (") + error + QLatin1Char(')')),
                  3);
        if (!m_refreshTimer)
            scheduleRetry(QStringLiteral("load failed"));
    }
    // Reached after a failure, after a stop this view did not ask for, and after a success with no
    // frame to wait for. Ready therefore means that the waiting is over, not that the page has
    // loaded.
    setReady();
}

// The page itself must pass the same test as in loadAddress, so its own links cannot lead where
// the settings could not. A frame inside it is refused for file addresses alone.
bool SharedWebViewController::acceptNavigation(const QUrl &url, bool mainFrame)
{
    // Frames inside a page may hold about:blank, data: and the like; the page itself stays on the web.
    const bool allowed = mainFrame ? WebPage::isWebAddress(url) : url.scheme() != QLatin1String("file");
    if (!allowed)
        safePrint(QStringLiteral("🚫 WebView navigation refused: ") + redaction::addressForLog(url), 3);
    return allowed;
}

void SharedWebViewController::newWindowRefused(const QUrl &url)
{
    safePrint(QStringLiteral("🚫 WebView new window refused: ") + redaction::addressForLog(url), 3);
}

void SharedWebViewController::scheduleAutoScroll(const QString &address)
{
    const nlohmann::ordered_json &object = m_params.assignedObject;
    if (!readBool(object, "autoScroll", false))
        return;
    const bool sheet = WebPage::isSpreadsheetPage(address);
    const double speed = WebPage::scrollSpeedOf(object);
    // Numbers the scroll so that an outdated one can tell. If loads end at 0 s and 1 s, the timer
    // firing at 2 s holds 1 while the counter says 2 and does nothing; the one at 3 s scrolls.
    const int generation = ++m_scrollGeneration;
    QPointer<SharedWebViewController> self(this);
    Clock *clock = m_state ? m_state->clock() : Clock::instance();
    clock->singleShot(kAutoScrollDelayMs, this, [self, generation, sheet, speed] {
        // A later load of the page schedules its own scroll.
        if (!self || generation != self->m_scrollGeneration)
            return;
        Q_EMIT self->runScript(sheet ? WebPage::sheetScrollScript(speed) : WebPage::pageScrollScript(speed));
    });
}

void SharedWebViewController::scriptFinished(const QVariant &result)
{
    const QString text = result.toString();
    // The scripts are expected to answer "ok". Any other text is logged as the reason for the
    // failure, and an empty answer as "no result".
    if (text == QLatin1String("ok")) {
        const bool sheet = m_webView && WebPage::isSpreadsheetPage(loadedUrl().toString());
        safePrint(sheet ? QStringLiteral("🔄 Auto-scroll started for Google Sheet")
                        : QStringLiteral("🔄 Auto-scroll started for web page"),
                  1);
    } else {
        safePrint(QStringLiteral("⚠️ Auto-scroll failed: ") + (text.isEmpty() ? QStringLiteral("no result") : text),
                  1);
    }
}

bool SharedWebViewController::awaitPageFrames()
{
    // m_pageShown is never set back, so only the first showing waits for frames; later reloads are
    // ready as soon as they load.
    if (m_pageShown)
        return false;
    // Another load finished while the wait is on. It joins that wait instead of starting a second
    // timer and connection.
    if (m_framesAfterLoad >= 0)
        return true;
    QQuickWindow *window = m_webView ? m_webView->window() : nullptr;
    if (!window || !window->isExposed()) {
        // Nothing will be drawn: there is no frame to wait for.
        m_pageShown = true;
        Q_EMIT pageShownChanged();
        return false;
    }
    // Zero marks the wait as running. The order from here is fixed: the page reports that it has
    // painted, then the window draws kFramesAfterLoad frames, and only then does the page count as
    // shown.
    m_framesAfterLoad = 0;
    m_pagePainted = false;
    // Emitted on the render thread: queued to this object.
    m_frameConnection = connect(window, &QQuickWindow::afterFrameEnd, this, &SharedWebViewController::onFrameAfterLoad,
                                Qt::QueuedConnection);
    // Real time, not the player's clock: this waits for the engine's drawing.
    m_paintLimit = new QTimer(this);
    m_paintLimit->setSingleShot(true);
    connect(m_paintLimit, &QTimer::timeout, this, [this] {
        safePrint(QStringLiteral("⚠️ WebView page did not report a drawn frame: shown anyway"), 3);
        pagePainted();
    });
    m_paintLimit->start(kPaintProbeLimitMs);
    askPainted();
    return true;
}

// On a page without the flag, the script sets it to false and requests the two frames; later runs
// just read it. A newly loaded page has no flag, so the question starts over there.
void SharedWebViewController::askPainted()
{
    // One question at a time. Should an answer never come, no further one is asked, and the limit
    // timer ends the wait.
    if (m_framesAfterLoad < 0 || m_pagePainted || m_probeAsked)
        return;
    m_probeAsked = true;
    // Two animation frames: the second runs once the first frame after the load has been drawn.
    Q_EMIT probePaint(QStringLiteral("(function () { if (window.__playerPainted === undefined) {"
                                     " window.__playerPainted = false; requestAnimationFrame(function () {"
                                     " requestAnimationFrame(function () { window.__playerPainted = true; }); }); }"
                                     " return window.__playerPainted; })()"),
                      kProbeWorld);
}

void SharedWebViewController::paintProbeFinished(const QVariant &result)
{
    m_probeAsked = false;
    if (m_framesAfterLoad < 0 || m_pagePainted)
        return;
    // An invalid or empty result converts to false, so it counts as not drawn yet and the page is
    // asked again after 20 ms, until the 3-second limit.
    if (result.toBool()) {
        pagePainted();
        return;
    }
    QTimer::singleShot(kPaintProbeEveryMs, this, &SharedWebViewController::askPainted);
}

void SharedWebViewController::pagePainted()
{
    // The probe's answer and the limit timer can both arrive here; the first one counts and the
    // other is ignored.
    if (m_framesAfterLoad < 0 || m_pagePainted)
        return;
    m_pagePainted = true;
    // deleteLater rather than delete, because this may be running inside the timer's own timeout
    // signal.
    if (m_paintLimit)
        m_paintLimit->deleteLater();
    // Qt Quick draws when something changes, so a still page might bring no further frame. Asking
    // for one keeps the count in onFrameAfterLoad moving.
    if (m_webView && m_webView->window())
        m_webView->window()->update();
}

void SharedWebViewController::onFrameAfterLoad()
{
    // Frames drawn before the page has painted may still show it empty, so they do not count.
    if (m_framesAfterLoad < 0 || !m_pagePainted)
        return;
    // With kFramesAfterLoad at 2, the first frame raises the count to 1 and asks for another; the
    // second raises it to 2 and ends the wait.
    if (++m_framesAfterLoad < kFramesAfterLoad) {
        if (m_webView && m_webView->window())
            m_webView->window()->update();
        return;
    }
    disconnect(m_frameConnection);
    // Calls queued before the disconnect can still be delivered; the value -1 makes the check at
    // the top drop them.
    m_framesAfterLoad = -1;
    m_pageShown = true;
    Q_EMIT pageShownChanged();
    setReady();
}

void SharedWebViewController::setReady()
{
    // Ready turns true once and stays so: a later reload or failure does not take it back, and
    // readyChanged is emitted a single time.
    if (m_ready)
        return;
    m_ready = true;
    Q_EMIT readyChanged();
}

// The arguments are taken by value because the coroutine outlives the call that starts it. After
// the wait it uses nothing but its own locals, so it does not depend on the controller still being
// there.
QCoro::Task<std::optional<QByteArray>> SharedWebViewController::grabPicture(QString format, int quality)
{
    QPointer<QQuickItem> item = m_webView;
    if (!item || !item->window() || item->width() <= 0 || item->height() <= 0)
        co_return std::nullopt;
    // Holding the shared pointer in a local keeps the result object, whose signal is awaited
    // below, alive across the suspension.
    const QSharedPointer<QQuickItemGrabResult> result = item->grabToImage();
    if (!result)
        co_return std::nullopt;
    // A window that stops drawing never answers; the capture then gives nothing.
    const auto done = co_await qCoro(result.data(), &QQuickItemGrabResult::ready, std::chrono::seconds(5));
    if (!done.has_value())
        co_return std::nullopt;
    const QImage image = result->image();
    if (image.isNull())
        co_return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saving fails for a format Qt has no writer for, and the caller then gets no picture instead
    // of empty bytes.
    if (!image.save(&buffer, format.toLatin1().constData(), quality))
        co_return std::nullopt;
    co_return bytes;
}

// ---- builder ------------------------------------------------------------------------------

SharedWebViewController *buildSharedWebViewWidget(nlohmann::ordered_json pageSettings, QString scheme, QString address,
                                                  QString port, SharedWebViewOptions named, SharedWebViewState *state)
{
    SharedWebViewParams params{std::move(pageSettings), std::move(scheme), std::move(address), std::move(port),
                               std::move(named)};
    // Made without a parent, so the receiver has to see to its deletion; it stays counted as a
    // live view until then.
    return new SharedWebViewController(std::move(params), state);
}

ContentViewType sharedWebViewContentView()
{
    ContentViewType view;
    view.component = SharedWebViewController::component();
    // No geometry and no state are passed, which gives the full-screen form registered with the
    // program-wide state.
    view.create = [](const ContentArgs &args) -> QObject * {
        return buildSharedWebViewWidget(args.object, args.server.scheme, args.server.host, args.server.port);
    };
    // An object of another type is ignored. The empty last member keeps the view in its
    // full-screen form after an update.
    view.update = [](QObject *controller, const ContentArgs &args) {
        if (auto *web = qobject_cast<SharedWebViewController *>(controller))
            web->update({args.object, args.server.scheme, args.server.host, args.server.port, {}});
    };
    return view;
}
