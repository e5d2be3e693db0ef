#include "render/sidebargestures.h"
#include "serverlink/mainvitrana.h"

#include "render/livetemplatecount.h"
#include "render/sharedwebview.h"

#include <QGuiApplication>
#include <QUuid>
#include <QWindow>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "core/appsettings.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/devicereport.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "core/networkhelpers.h"
#include "core/orientationcontroller.h"
#include "core/platformchannel.h"
#include "core/resourcechecks.h"
#include "base/uncaughterrors.h"
#include "net/httpclient.h"
#include "net/serverheaders.h"
#include "serverlink/liveviewsession.h"
#include "capability/screencapabilityservice.h"
#include "serverlink/screenshotservice.h"
#include "core/kioskdialogflag.h"
#include "proofofplay/sessiontracker.h"
#include "serverwidgets/konehostkeys.h"
#include "widgets/hdmiinputcontroller.h"
#include "widgets/queuehallservice.h"

MainVitrana::MainVitrana(QObject *parent) : MainVitrana(Dependencies{}, parent) {}

MainVitrana::MainVitrana(Dependencies dependencies, QObject *parent) : QObject(parent), m_deps(std::move(dependencies))
{
    m_mediaCache = m_deps.mediaCache ? m_deps.mediaCache : std::make_shared<AssetManagerLink>();
    m_sessionTracker = m_deps.tracker ? m_deps.tracker : &SessionTracker::instance();
    m_httpClient = new HttpClient(this);
    m_assignedAt = clock()->now();

    ScreenshotService::Options captureOptions;
    captureOptions.clock = clock();
    captureOptions.identity = &identity();
    captureOptions.sharedClient = m_httpClient;
    m_screenshots = new ScreenshotService(std::move(captureOptions), this);
    // A web page is captured from the page itself once it has loaded.
    WebViewCaptureSource webView;
    webView.objectType = [this] { return m_objectType; };
    webView.isTemplateActive = [] { return LiveTemplateCount::isTemplateActive(); };
    webView.webViewReady = [] { return SharedWebViewState::instance()->canCapture(); };
    webView.capture = [](QString format, int quality) -> QCoro::Task<std::optional<QByteArray>> {
        const QPointer<SharedWebViewController> controller = sharedWebViewController();
        if (!controller)
            co_return std::nullopt;
        co_return co_await controller->grabPicture(std::move(format), quality);
    };
    m_screenshots->setWebViewSource(std::move(webView));
    m_liveView = new LiveViewController(
        [this] { return liveViewHubBase(m_connectionType, m_ipAddress, m_port); },
        [this](int widthLimit, int quality) { return m_screenshots->captureCurrentFrame(widthLimit, quality); },
        clock(), this);

    SidebarController::Actions actions;
    actions.refresh = [this] { UncaughtErrors::runDetached(refreshContent()); };
    actions.resetPairing = [this] { UncaughtErrors::runDetached(resetPairing()); };
    m_sidebar = new SidebarController(&settings(), clock(), std::move(actions), this);
    QPointer<SidebarController> sidebar = m_sidebar;
    SettingsScreenState::Hooks panel;
    panel.refresh = [this] { UncaughtErrors::runDetached(refreshContent()); };
    panel.resetPairing = [this] { UncaughtErrors::runDetached(resetPairing()); };
    panel.close = [sidebar] {
        if (sidebar)
            sidebar->close();
    };
    panel.clearHostKeyPins = [] { return clearKoneHostKeyPins(); };
    m_settingsScreen = new SettingsScreenState(std::move(panel), {&settings(), nullptr, clock()}, this);
    // The HDMI panel shows while the controller's flag is up; closing it here lowers the flag.
    HdmiInputController &hdmi = HdmiInputController::instance();
    m_hdmiPanel = new HdmiInputPanelModel(
        &hdmi, clock(),
        [sidebar] {
            if (sidebar)
                sidebar->closeHdmiPanel();
        },
        this);
    m_sidebar->setHdmiPanelShown(hdmi.panelOpen());
    connect(&hdmi, &HdmiInputController::panelOpenChanged, m_sidebar,
            [sidebar, &hdmi] { sidebar->setHdmiPanelShown(hdmi.panelOpen()); });
    connect(m_sidebar, &SidebarController::hdmiPanelShownChanged, &hdmi, [sidebar, &hdmi] {
        if (sidebar && !sidebar->hdmiPanelShown())
            hdmi.setPanelOpen(false);
    });
    setSidebarGestures(this, {[sidebar] {
                                  if (sidebar)
                                      sidebar->openSidebar();
                              },
                              [sidebar] {
                                  if (sidebar)
                                      sidebar->startLongPressTimer();
                              },
                              [sidebar] {
                                  if (sidebar)
                                      sidebar->cancelLongPressTimer();
                              }});
    connect(&settings(), &AppSettings::allowInteractionChanged, this, &MainVitrana::allowInteractionChanged);
}

MainVitrana::~MainVitrana()
{
    clearSidebarGestures(this);
    dispose();
}

// ---- services --------------------------------------------------------------------------------

Clock *MainVitrana::clock() const
{
    return m_deps.clock ? m_deps.clock : Clock::instance();
}

QueueHallService &MainVitrana::queueService() const
{
    return m_deps.queueService ? *m_deps.queueService : QueueHallService::instance();
}

IdentityManager &MainVitrana::identity() const
{
    return m_deps.identity ? *m_deps.identity : IdentityManager::instance();
}

AppSettings &MainVitrana::settings() const
{
    return m_deps.settings ? *m_deps.settings : AppSettings::instance();
}

SessionTracker &MainVitrana::tracker() const
{
    return m_sessionTracker ? *m_sessionTracker : SessionTracker::instance();
}

DeviceReport &MainVitrana::deviceReport() const
{
    return m_deps.deviceReport ? *m_deps.deviceReport : DeviceReport::instance();
}

ResourceChecks &MainVitrana::resourceChecks() const
{
    return m_deps.resourceChecks ? *m_deps.resourceChecks : ResourceChecks::instance();
}

PlatformChannel &MainVitrana::channel() const
{
    return m_deps.channel ? *m_deps.channel : PlatformChannel::instance();
}

OrientationController &MainVitrana::orientation() const
{
    return m_deps.orientation ? *m_deps.orientation : OrientationController::instance();
}

MediaCacheLink &MainVitrana::mediaCache() const
{
    return *m_mediaCache;
}

std::optional<ScreenProfile> MainVitrana::capabilityProfile() const
{
    if (m_deps.capabilityProfile)
        return m_deps.capabilityProfile();
    return ScreenCapabilityService::instance().effectiveProfileOrNull();
}

QCoro::Task<bool> MainVitrana::networkAvailable() const
{
    if (m_deps.networkCheck)
        return m_deps.networkCheck();
    return hasNetworkFeature();
}

QSizeF MainVitrana::currentPhysicalResolution() const
{
    if (m_deps.physicalResolution)
        return m_deps.physicalResolution();
    const QWindow *window = nullptr;
    const auto windows = QGuiApplication::topLevelWindows();
    // The first visible top-level window decides. If none is visible yet, a null window is passed
    // on.
    for (const QWindow *candidate : windows) {
        if (candidate->isVisible()) {
            window = candidate;
            break;
        }
    }
    return QSizeF(getPhysicalResolution(window));
}

QString MainVitrana::registrationOperatingSystem()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

bool MainVitrana::kioskNativeDialogOpen()
{
    return ::kioskNativeDialogOpen();
}

void MainVitrana::setKioskNativeDialogOpen(bool open)
{
    ::setKioskNativeDialogOpen(open);
}

QUrl MainVitrana::baseUrl() const
{
    return serverBaseUrl(m_connectionType, m_ipAddress, m_port, true);
}

QString MainVitrana::baseUrlText() const
{
    // A plain join without parsing or encoding. The port is written even when it is empty, and the
    // text then ends in a colon.
    return m_connectionType + QStringLiteral("://") + m_ipAddress + QLatin1Char(':') + m_port;
}

QString MainVitrana::qrPictureAddress(const QString &path) const
{
    // The server names a path on itself. Joined as text, "@other.host/x.png" or "//other.host/x"
    // would hand the address to another host; as a path it can only ever point at ours.
    if (path.isEmpty())
        return {};
    return appendPath(baseUrl(), path).toString(QUrl::FullyEncoded);
}

HttpOptions MainVitrana::serverCallOptions(const QString &logTag) const
{
    // Built anew for each call, so the headers carry the device key as it is at that moment.
    HttpOptions options;
    ServerHeaderValues values;
    values.realm = AppConfig::XRealm();
    values.deviceKey = AppState::deviceApiKey();
    options.headers = serverHeaders(values);
    options.connectTimeoutMs = kClientConnectTimeoutMs;
    options.receiveTimeoutMs = kServerCallTimeoutMs;
    options.logTag = logTag;
    return options;
}

QString MainVitrana::newDeviceId() const
{
    // A random UUID of 36 characters, different on each call, so the caller has to keep the value
    // if the id is to last.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// ---- screen choice ---------------------------------------------------------------------------

QString MainVitrana::screen() const
{
    // The order of the tests is the order of precedence. An unhealthy backend without an
    // assignment gives "healthError" even if the registry id is missing too. With an assignment in
    // hand the health failure is passed over, but a missing id or link still hides the content.
    if (!m_isBackendHealthy && !m_assignmentBody)
        return QStringLiteral("healthError");
    if (!m_registryId)
        return QStringLiteral("noRegistryId");
    if (!m_isLinked)
        return QStringLiteral("notLinked");
    // The brief blank-out of a manual refresh: the content leaves and is built anew.
    if (!m_isGetRenderJsonData && m_isManualRefresh)
        return QStringLiteral("connect");
    if (m_assignmentBody)
        return QStringLiteral("content");
    return QStringLiteral("connect");
}

QString MainVitrana::statusKind() const
{
    // Nothing is shown before the start sequence has run.
    if (!m_started)
        return QString();
    const QString shown = screen();
    // Content needs no status view, so it gives the same empty text as the time before the start.
    return shown == QLatin1String("content") ? QString() : shown;
}

QVariant MainVitrana::registryIdValue() const
{
    // A missing id becomes an invalid QVariant, which QML sees as undefined, so it can be told
    // apart from an empty one.
    return m_registryId ? QVariant(*m_registryId) : QVariant();
}

QString MainVitrana::assignedName() const
{
    return readString(m_assignedObject, "name");
}

bool MainVitrana::allowInteraction() const
{
    return settings().allowInteraction();
}

void MainVitrana::rebuild(const std::function<void()> &change)
{
    // The change is applied even when the screen is not mounted; only the signal and the content
    // building are skipped then.
    if (change)
        change();
    if (!m_mounted)
        return;
    Q_EMIT screenChanged();
    buildContentBasedOnObjectType();
}

// ---- start and disposal ----------------------------------------------------------------------

void MainVitrana::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    m_mounted = true;

    // The sidebar's open flag is followed by the sidebar controller (focus and log).
    // Playback events that a crash left open are ended once the first frame is out.
    QMetaObject::invokeMethod(
        this, [this] { UncaughtErrors::runDetached(cleanupZombieEvents()); }, Qt::QueuedConnection);
    // Lifecycle changes arrive through windowVisibilityChanged / didChangeAppLifecycleState.
    m_downloadSubscription =
        mediaCache().onDownloadCompleted(this, [this](const QString &name) { onPdfAssetDownloaded(name); });
    // Queue events refetch the assignment: a desk's new state may bring another design.
    queueService().setOnQmsEvent(this, [self = QPointer<MainVitrana>(this)] {
        if (self)
            UncaughtErrors::runDetached(self->reloadAssignmentOnQmsEvent());
    });
    // The road restores a cached assignment before its first real wait, so a screen with an
    // offline copy never shows a status screen on its way to the content.
    UncaughtErrors::runDetached(initializeApp());
    Q_EMIT screenChanged();
}

void MainVitrana::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    const bool wasStarted = m_started;
    m_mounted = false;
    QObject::disconnect(m_downloadSubscription);
    if (!wasStarted)
        return;
    queueService().clearOnQmsEvent(this);
    safePrint(QStringLiteral("🧹 Disposing ScreenWidget, cleaning up resources..."), 3);
    m_sidebar->dispose();
    // Remote keys are handled by the view's focus holder: nothing further to release.
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    closeWebSocket();
    UncaughtErrors::runDetached(m_liveView->stop());
    for (ClockTimer *timer : {m_registerRetryTimer.data(), m_screenshotTimer.data(), m_healthTimer.data()}) {
        if (timer)
            timer->stop();
    }
    if (m_sessionTracker) {
        UncaughtErrors::runDetached(m_sessionTracker->endAllActiveEvents());
        UncaughtErrors::runDetached(m_sessionTracker->updateFile());
        m_sessionTracker->dispose();
    }
}

// ---- application lifecycle -------------------------------------------------------------------

void MainVitrana::windowVisibilityChanged(int visibility)
{
    const auto value = static_cast<QWindow::Visibility>(visibility);
    // Any other visibility counts as resumed, so going from maximized to full screen is no change,
    // and minimized followed by hidden pauses once.
    const bool away = value == QWindow::Minimized || value == QWindow::Hidden;
    const AppLifecycleState next = away ? AppLifecycleState::paused : AppLifecycleState::resumed;
    if (next == m_lifecycleState)
        return;
    didChangeAppLifecycleState(next);
}

void MainVitrana::didChangeAppLifecycleState(AppLifecycleState state)
{
    // Returns before the state is stored, so the ignored change leaves no trace: if the window is
    // minimized and restored while the dialog is open, the state stays as it was throughout.
    if (kioskNativeDialogOpen()) {
        safePrint(QStringLiteral("📎 Kiosk file picker open - keeping connection"), 3);
        return;
    }
    m_lifecycleState = state;
    if (state == AppLifecycleState::paused) {
        safePrint(QStringLiteral("📴 App paused - cleaning up resources"), 2);
        // The timer is stopped before the socket is closed, so that a reconnect already scheduled
        // cannot open it again during the pause.
        if (m_reconnectTimer)
            m_reconnectTimer->stop();
        closeWebSocket();
        // The resumed branch reconnects only when this is false, so leaving it true would keep the
        // screen offline after the pause.
        m_isConnected = false;
    } else if (state == AppLifecycleState::resumed && !m_isConnected) {
        UncaughtErrors::runDetached(reconnectWebSocket());
    }
}

// ---- queue-event reload ----------------------------------------------------------------------

QCoro::Task<> MainVitrana::reloadAssignmentOnQmsEvent()
{
    const QPointer<MainVitrana> self(this);
    if (!m_mounted)
        co_return;
    // Events that arrive during a reload are merged: three of them set the same flag and lead to
    // one further load, not three.
    if (m_qmsReloadInFlight) {
        m_qmsReloadPending = true;
        co_return;
    }
    m_qmsReloadInFlight = true;
    try {
        do {
            // Cleared before the load, so an event arriving during it is noticed by the loop
            // condition. Clearing it afterwards would lose that event.
            m_qmsReloadPending = false;
            LogService::log(QStringLiteral("🔔 QMS event → reload screen assignment"), 3);
            co_await getScreenAssignmentWithFallbackApi();
            // The screen may have been destroyed while the assignment was loading, and the loop
            // condition reads members.
            if (!self)
                co_return;
        } while (m_qmsReloadPending && m_mounted);
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❗ QMS assignment reload failed: ") + QString::fromUtf8(error.what()), 1);
    }
    // Reached after success and failure alike. If it stayed set, each later event would merely
    // mark a reload as pending and none would run.
    if (self)
        m_qmsReloadInFlight = false;
}
