#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "net/httptypes.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "serverlink/mediacachelink.h"
#include "capability/screencapabilitytypes.h"
#include "serverlink/sidebarcontroller.h"
#include "settings/hdmiinputpanelmodel.h"
#include "settings/settingsscreenstate.h"

class AppSettings;
class Clock;
class ClockTimer;
class DeviceReport;
class HttpClient;
class IdentityManager;
class LiveViewController;
class OrientationController;
class PlatformChannel;
class ResourceChecks;
class ScreenshotService;
class SessionTracker;
class QWebSocket;

// What the main screen works on. Every null or empty member means the process-wide service at
// the time of use; tests pass their own.
class QueueHallService;

struct MainVitranaDependencies {
    Clock *clock = nullptr;
    IdentityManager *identity = nullptr;
    AppSettings *settings = nullptr;
    SessionTracker *tracker = nullptr;
    DeviceReport *deviceReport = nullptr;
    ResourceChecks *resourceChecks = nullptr;
    PlatformChannel *channel = nullptr;
    OrientationController *orientation = nullptr;
    // Empty: the process-wide media cache (AssetManager::instance()).
    std::shared_ptr<MediaCacheLink> mediaCache;
    // Empty: ScreenCapabilityService::instance().effectiveProfileOrNull().
    std::function<std::optional<ScreenProfile>()> capabilityProfile;
    // Whether the network answers; empty: hasNetworkFeature().
    std::function<QCoro::Task<bool>()> networkCheck;
    // The screen in physical pixels; empty: the first window's size times its pixel ratio.
    std::function<QSizeF()> physicalResolution;
    // Empty: QueueHallService::instance().
    QueueHallService *queueService = nullptr;
};

// The player's one working screen and the state of its link to the management server: it
// restores what the screen knew, probes the server, registers and pairs the screen, fetches the
// assignment with its offline copy and decides which status screen or content shows. The view
// (MainVitranaView.qml) only binds to the properties below.
//
// The behaviour is split over one file per part: mainvitrana.cpp (state, screen choice, life
// cycle), mainvitrana_lifecycle.cpp (the start-up road and its services),
// mainvitrana_registration.cpp, mainvitrana_assignment.cpp, mainvitrana_rendering.cpp,
// mainvitrana_websocket.cpp (the command socket) and mainvitrana_streaming.cpp (screenshots, log
// upload, live view). The sidebar's gestures live in SidebarController.
class MainVitrana : public QObject, public QQmlParserStatus, public ContentEnvironment {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // "healthError", "noRegistryId", "notLinked", "connect" or "content".
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    // The status screen's kind, or empty while content shows.
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY screenChanged)
    // null while the screen has no registration id (an empty text is one).
    Q_PROPERTY(QVariant registryId READ registryIdValue NOTIFY screenChanged)
    Q_PROPERTY(QString qrPath READ qrPath NOTIFY screenChanged)
    Q_PROPERTY(QString objectType READ objectType NOTIFY screenChanged)
    Q_PROPERTY(QString assignedName READ assignedName NOTIFY screenChanged)
    // Changes whenever an assignment body is applied: equal content in a new object is a new object.
    Q_PROPERTY(int generation READ generation NOTIFY screenChanged)
    // Where the content slot plays the assigned media from (a local file or a network address).
    // Where the assigned content shows (MainVitranaView.qml sets it).
    Q_PROPERTY(ContentSlot *contentSlot READ contentSlot WRITE setContentSlot NOTIFY contentSlotChanged)
    Q_PROPERTY(bool backendHealthy READ isBackendHealthy NOTIFY screenChanged)
    Q_PROPERTY(bool linked READ isLinked NOTIFY screenChanged)
    Q_PROPERTY(bool allowInteraction READ allowInteraction NOTIFY allowInteractionChanged)
    Q_PROPERTY(SidebarController *sidebar READ sidebar CONSTANT)
    Q_PROPERTY(SettingsScreenState *settingsScreen READ settingsScreen CONSTANT)
    Q_PROPERTY(HdmiInputPanelModel *hdmiPanel READ hdmiPanel CONSTANT)
    // What screenshots and live-view frames show: the view's content layer.
    Q_PROPERTY(QQuickItem *captureItem READ captureItem WRITE setCaptureItem NOTIFY captureItemChanged)

public:
    using Dependencies = MainVitranaDependencies;

    static constexpr const char *kVersionName = "1.1.76";
    static constexpr int kVersionCode = 76;
    static constexpr const char *kReportedVersion = "1.1.76+76";

    static constexpr int kClientConnectTimeoutMs = 10000;
    static constexpr int kHealthTimeoutMs = 15000;
    static constexpr int kServerCallTimeoutMs = 5000;
    static constexpr qint64 kRegisterRetryMs = 3000;
    static constexpr qint64 kOfflineRetryMs = 5000;
    static constexpr qint64 kScreenshotIntervalMs = 60000;
    static constexpr qint64 kHealthMonitoringMs = 900000;
    static constexpr qint64 kRegistrationSettleMs = 300;
    static constexpr qint64 kRefreshBlankMs = 300;
    static constexpr qint64 kChangedRebuildMs = 200;
    static constexpr qint64 kResetRefreshDelayMs = 500;
    static constexpr qint64 kClockDriftLimitMs = 60000;

    // How the application's window stands: minimised or hidden is paused, shown again resumed.
    enum class AppLifecycleState { resumed, inactive, paused, hidden, detached };

    // QML creates it with the process-wide services.
    explicit MainVitrana(QObject *parent = nullptr);
    explicit MainVitrana(Dependencies dependencies, QObject *parent = nullptr);
    ~MainVitrana() override;

    // The start sequence (subscriptions, then the road without waiting). QML runs it once the
    // object is complete; C++ owners call it themselves. Runs once.
    void start();
    // Releases subscriptions and timers; the screen stops rebuilding. Runs once.
    void dispose();
    bool isMounted() const { return m_mounted; }

    // ---- what the view shows ------------------------------------------------------------------
    QString screen() const;
    QString statusKind() const;
    QVariant registryIdValue() const;
    std::optional<QString> registryId() const { return m_registryId; }
    QString qrPath() const { return m_qrPath; }
    QString objectType() const { return m_objectType; }
    QString assignedName() const;
    const nlohmann::ordered_json &assignedObject() const { return m_assignedObject; }
    const std::optional<nlohmann::ordered_json> &assignmentBody() const { return m_assignmentBody; }
    int generation() const { return m_generation; }
    ContentSlot *contentSlot() const { return m_contentSlot; }
    void setContentSlot(ContentSlot *slot);
    ServerConnection serverConnection() const;

    // What the views ask of the screen. getElementData: a playable location for one content item
    // (local file or address), or none.
    QCoro::Task<std::optional<QString>> getElementData(nlohmann::ordered_json item, QString objectType) override;
    QCoro::Task<QStringList> resolvePdfPageUrls(nlohmann::ordered_json item) override;
    QStringList cachedPdfPages(const QString &key) const override { return m_pdfPageCache.value(key); }
    void storePdfPages(const QString &key, const QStringList &pages) override { m_pdfPageCache.insert(key, pages); }
    std::optional<nlohmann::ordered_json> deviceLocation() const override { return m_deviceLocation; }
    bool isBackendHealthy() const { return m_isBackendHealthy; }
    bool isLinked() const { return m_isLinked; }
    bool isGetRenderJsonData() const { return m_isGetRenderJsonData; }
    bool isManualRefresh() const { return m_isManualRefresh; }
    bool allowInteraction() const;
    SidebarController *sidebar() const { return m_sidebar; }
    SettingsScreenState *settingsScreen() const { return m_settingsScreen; }
    HdmiInputPanelModel *hdmiPanel() const { return m_hdmiPanel; }
    QString deviceId() const { return m_deviceId; }
    QString companyId() const { return m_companyId.value_or(QString()); }
    bool contentChanged() const { return m_contentChanged; }
    bool reRegisterFailed() const { return m_reRegisterFailed; }
    bool isResettingPairing() const { return m_isResettingPairing; }

    // The operating-system name sent at registration and stored as "osType".
    static QString registrationOperatingSystem();

    // ---- application lifecycle ----------------------------------------------------------------
    void didChangeAppLifecycleState(AppLifecycleState state);
    // The view's window visibility (QWindow::Visibility): minimised or hidden pauses, shown resumes.
    Q_INVOKABLE void windowVisibilityChanged(int visibility);
    // While the kiosk's file picker or receipt printing runs, lifecycle changes are ignored.
    static bool kioskNativeDialogOpen();
    static void setKioskNativeDialogOpen(bool open);

    // ---- start-up road and services (mainvitrana_lifecycle.cpp) ------------------------------
    QCoro::Task<> initializeApp();
    QCoro::Task<> startServices();
    QCoro::Task<> startServicesOffline();
    void startHealthMonitoring();
    void startScreenshotTimer();
    QCoro::Task<> captureScreenshotSafely();
    // The settings panel's refresh.
    QCoro::Task<> refreshContent();
    QCoro::Task<> checkAndApplyClassificationChange();
    QCoro::Task<> initializeTracking();
    QCoro::Task<bool> isAndroidTv();
    QCoro::Task<> checkDevOptions();
    QCoro::Task<> checkUsbDebugging();
    QCoro::Task<> cleanupZombieEvents();
    // The queue-display service's reload callback: one more fetch for any number of events
    // during a running one.
    QCoro::Task<> reloadAssignmentOnQmsEvent();

    // ---- command socket (mainvitrana_websocket.cpp) -----------------------------------------
    // Opens the socket unless it is open or opening; completes after the handshake and catch-up.
    QCoro::Task<> connectWebSocket();
    // (Re)starts the 5 s watchdog that reconnects a linked screen.
    void startReconnectTimer();
    // One reconnect attempt 3 s from now (at most one pending).
    QCoro::Task<> reconnectWebSocket();
    void closeWebSocket();
    // The socket's address: ws with the port for "http", wss without the port otherwise.
    QUrl socketUrl() const;
    bool isSocketConnected() const { return m_isConnected; }
    // The guarded refetch after a change message.
    QCoro::Task<> handleScreenUpdateEvent();
    QCoro::Task<> checkForUpdatesIfNeeded();
    static constexpr qint64 kSocketPingMs = 10000;

    // ---- screenshots, log upload and live view -----------------------------------------------
    // Never fails to the caller; a capture while another runs is dropped.
    QCoro::Task<> captureAndUploadScreenshot();
    QCoro::Task<> exportLogsToApi();
    QQuickItem *captureItem() const { return m_captureItem; }
    void setCaptureItem(QQuickItem *item);
    ScreenshotService *screenshotService() const { return m_screenshots; }
    LiveViewController *liveView() const { return m_liveView; }

    // ---- registration, pairing and screen info (mainvitrana_registration.cpp) ----------------
    QCoro::Task<bool> checkHealthApi();
    QCoro::Task<> getRegisterApi();
    QCoro::Task<> handleOfflineRegister();
    void startRegisterRetryLoop();
    QCoro::Task<> reportVersionIfChanged();
    void saveReportedVersion();
    void saveData();
    void persistLinkState(bool linked);
    QCoro::Task<> getScreenInfoApi();
    QCoro::Task<> getScreenTypeApi();
    // The settings panel's reset pairing.
    QCoro::Task<> resetPairing();
    // After a socket reconnect that followed an error.
    QCoro::Task<> getRegisterApiRefreshSocket();
    // The registration body, keys in the server's order.
    QCoro::Task<nlohmann::ordered_json> buildRegisterBody();
    nlohmann::ordered_json buildShortRegisterBody() const;

    // ---- assignment fetch and offline copy (mainvitrana_assignment.cpp) ----------------------
    QCoro::Task<> getScreenAssignmentWithFallbackApi();
    void saveObjectSpecificData(const QString &type, const nlohmann::ordered_json &object, const QString &objectId);
    // The page locations of a document (cached files or addresses).
    QCoro::Task<QStringList> getPdfPageUrls(nlohmann::ordered_json item);
    QCoro::Task<> resolveCounterBackgroundImage(QString address);
    std::optional<QString> counterBackgroundImage() const { return m_counterBackgroundImage; }
    bool counterBackgroundIsLocal() const { return m_counterBackgroundIsLocal; }

    // ---- rendering (mainvitrana_rendering.cpp) -----------------------------------------------
    // The content slot: for now a placeholder that names the object type and, for a media
    // assignment, asks the media cache for the file the media view will play.
    void buildContentBasedOnObjectType();
    void onPdfAssetDownloaded(const QString &name);

    // QQmlParserStatus
    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    // A rebuild: any of the view's properties may have changed.
    void screenChanged();
    void contentSlotChanged();
    // A document's page list has been resolved (key: its joined page paths).
    void pdfPagesResolved(const QString &key);
    void allowInteractionChanged();
    void captureItemChanged();
    // One run of the start-up road reached its end (whichever branch it took).
    void initializeAppFinished();
    // One assignment fetch ended (applied, fell back or gave up).
    void assignmentFetchFinished();

private:
    // ---- shared helpers (mainvitrana.cpp) -----------------------------------------------------
    Clock *clock() const;
    IdentityManager &identity() const;
    QueueHallService &queueService() const;
    AppSettings &settings() const;
    SessionTracker &tracker() const;
    DeviceReport &deviceReport() const;
    ResourceChecks &resourceChecks() const;
    PlatformChannel &channel() const;
    OrientationController &orientation() const;
    MediaCacheLink &mediaCache() const;
    std::optional<ScreenProfile> capabilityProfile() const;
    QCoro::Task<bool> networkAvailable() const;
    QSizeF currentPhysicalResolution() const;

    // Rebuild when mounted; change applies its field updates first (the screen's setState).
    void rebuild(const std::function<void()> &change = {});
    // connectionType "://" ipAddress ":" port.
    QUrl baseUrl() const;
    QString baseUrlText() const;
    // The pairing picture's address: the server's path under our own base address.
    QString qrPictureAddress(const QString &path) const;
    HttpOptions serverCallOptions(const QString &logTag) const; // JSON headers, 5 s
    QString newDeviceId() const;

    // ---- registration helpers ----------------------------------------------------------------
    void applyRegistrationReply(const nlohmann::ordered_json &body);
    static nlohmann::ordered_json minimalRegistryData(const nlohmann::ordered_json &reply);
    QCoro::Task<> registerRetryTick();

    // ---- assignment helpers ------------------------------------------------------------------
    QCoro::Task<> applyAssignmentBody(nlohmann::ordered_json body);
    void saveObjectTypeValues(const QString &type, const nlohmann::ordered_json &object, const QString &reference);

    // ---- command socket helpers ----------------------------------------------------------------
    QCoro::Task<> syncAfterConnect();
    QCoro::Task<> forceUIRefresh();
    void onSocketFrame(const QString &text);
    QCoro::Task<> handleSocketFrame(QString text);
    QCoro::Task<> handleSocketMessage(nlohmann::ordered_json message, QString type);
    void onSocketClosed(QWebSocket *socket);
    void onSocketError(QWebSocket *socket, const QString &error);
    // Lets the current socket go (handlers, ping, a connect still waiting) and hands it back.
    QWebSocket *detachSocket();
    // After a close or an error: the next connect catches up, one delayed reconnect is due.
    void socketLost();
    void startSocketPing();
    void stopSocketPing();
    // A pong or a frame: the connection is alive.
    void noteSocketAnswer();
    void forgetDeletedScreen(const nlohmann::ordered_json &data);

    // ---- rendering helpers -------------------------------------------------------------------
    void trackContentStartAtFrameEnd();
    QCoro::Task<> trackContentStart();

    Dependencies m_deps;
    bool m_started = false;
    bool m_mounted = false;
    bool m_disposed = false;

    // Command socket (its own part).
    bool m_channelOpened = false;
    QPointer<QWebSocket> m_socket;
    // Bumped whenever the socket is replaced or closed: an older connect attempt lets go.
    int m_socketGeneration = 0;
    bool m_plainSocketWarned = false;
    QPointer<ClockTimer> m_reconnectTimer;
    bool m_isConnected = false;
    bool m_isConnecting = false;
    bool m_isReconnecting = false;
    bool m_isResettingPairing = false;
    bool m_startedOffline = false;
    bool m_needsUpdateCheck = false;
    bool m_needsReRegister = false;
    bool m_reRegisterFailed = false;
    bool m_isRefreshing = false;
    std::optional<qint64> m_lastUpdateTime; // monotonic ms
    QPointer<ClockTimer> m_pingTimer;
    // When the server last showed it is there (a pong or a frame), monotonic ms.
    qint64 m_lastSocketAnswerMs = 0;
    bool m_qmsReloadInFlight = false;
    bool m_qmsReloadPending = false;

    // Server connection, registration and link state.
    QString m_connectionType;
    QString m_ipAddress;
    QString m_port;
    std::optional<QString> m_registryId = QString();
    std::optional<QString> m_companyId = QString();
    bool m_isLinked = false;
    bool m_isBackendHealthy = false;

    // The current assignment.
    bool m_isGetRenderJsonData = false;
    bool m_isManualRefresh = false;
    std::optional<nlohmann::ordered_json> m_assignmentBody;
    QString m_objectType;
    nlohmann::ordered_json m_assignedObject = nlohmann::ordered_json::object();
    QString m_assignmentId;
    std::optional<QDateTime> m_assignedAt;
    bool m_contentChanged = false;
    bool m_hasExistingReference = false;
    std::optional<QString> m_counterBackgroundImage;
    bool m_counterBackgroundIsLocal = false;
    std::optional<QString> m_animatedBackgroundImage;
    std::optional<QString> m_lastTrackedContentKey;
    // Document pages: pending and resolved lists by the joined page paths.
    // Page lists per joined page paths: resolved, or still being resolved (absent from the map).
    QHash<QString, QStringList> m_pdfPageFutures;
    QSet<QString> m_pdfPagesInFlight;
    QHash<QString, QStringList> m_pdfPageCache;
    int m_generation = 0;
    quint64 m_assignmentApplications = 0;
    QPointer<ContentSlot> m_contentSlot;

    // Device facts.
    QString m_languageCode = QStringLiteral("ar");
    QString m_deviceId;
    QString m_osType;
    QString m_deviceIp;
    QString m_qrPath;
    std::optional<nlohmann::ordered_json> m_deviceLocation;
    std::optional<QSizeF> m_physicalResolution;

    // Timers and guards.
    QPointer<ClockTimer> m_registerRetryTimer;
    QPointer<ClockTimer> m_screenshotTimer;
    bool m_isScreenshotTickRunning = false;
    // The capture guards of screenshots and log uploads live in the service.
    ScreenshotService *m_screenshots = nullptr;
    LiveViewController *m_liveView = nullptr;
    QPointer<QQuickItem> m_captureItem;
    QPointer<ClockTimer> m_healthTimer;
    bool m_deviceInfoCollected = false;
    QMetaObject::Connection m_downloadSubscription;
    AppLifecycleState m_lifecycleState = AppLifecycleState::resumed;

    std::shared_ptr<MediaCacheLink> m_mediaCache;
    QPointer<SessionTracker> m_sessionTracker;
    QPointer<HttpClient> m_httpClient;
    SidebarController *m_sidebar = nullptr;
    SettingsScreenState *m_settingsScreen = nullptr;
    HdmiInputPanelModel *m_hdmiPanel = nullptr;
};
