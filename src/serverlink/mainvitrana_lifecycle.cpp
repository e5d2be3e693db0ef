// The start-up road and the services it starts: restore, report, probe, gather, then start
// online, register first, or fall back to the cached assignment.

#include "serverlink/mainvitrana.h"

#include <QCoreApplication>
#include <QDir>

#include "render/mediaview.h"

#include <QFileInfo>

#include "base/appfunctions.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/devicereport.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "core/networkhelpers.h"
#include "core/notificationservice.h"
#include "core/platformchannel.h"
#include "core/resourcechecks.h"
#include "base/uncaughterrors.h"
#include "proofofplay/sessiontracker.h"
#include "serverlink/mainvitranatext.h"

namespace {

using mainvitranatext::errorText;
using mainvitranatext::flagText;

// A platform answer read as a truth value; no answer or anything else is false.
bool answeredTrue(const PlatformCallResult &result)
{
    // The type test comes before get because get<bool> throws on any other JSON type. The text
    // "true" or the number 1 therefore reads as false.
    return result.hasValue() && result.value.is_boolean() && result.value.get<bool>();
}

} // namespace

// ---- the road ----------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::initializeApp()
{
    const QPointer<MainVitrana> self(this);
    safePrint(QStringLiteral("🚀 _initializeApp started"), 1);

    // Device API key, screen type and app key from the store; the key is never logged.
    AppState::initialize();

    // The media player is created by the media views themselves; there is nothing to prepare here.

    try {
        co_await mediaCache().initialize();
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ AssetManager init failed: ") + errorText(error), 0);
    }
    if (self) {
        // Views open local files only from the cache and the packaged assets.
        QStringList roots{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"))};
        if (const std::optional<QString> folder = mediaCache().cacheFolder())
            roots << *folder;
        MediaView::setLocalRoots(roots);
    }
    if (!self)
        co_return;

    co_await checkAndApplyClassificationChange();
    if (!self)
        co_return;

    saveData();

    m_registryId = identity().get_RegisterID();
    safePrint(QStringLiteral("📋 Loaded registryId from storage: ") + m_registryId.value_or(QStringLiteral("null")), 1);

    const auto cachedDesign = identity().get_JsonDesign();
    if (cachedDesign && cachedDesign->value("isSuccess", nlohmann::ordered_json()) == true &&
        cachedDesign->contains("body") && (*cachedDesign)["body"].is_object()) {
        m_assignmentBody = (*cachedDesign)["body"];
    } else {
        m_assignmentBody.reset();
    }
    safePrint(QStringLiteral("📦 Cached AllDesign: ") +
                  (m_assignmentBody ? QStringLiteral("found") : QStringLiteral("null")),
              3);

    const std::optional<QString> savedLink =
        identity().getValue(QString::fromLatin1(IdentityManager::kScreenIsLinkedKey));
    if (savedLink) {
        m_isLinked = *savedLink == QLatin1String("true");
    } else if (!m_assignmentBody) {
        const auto registry = identity().getRegistryData();
        if (registry && registry->value("isSuccess", nlohmann::ordered_json()) == true)
            m_isLinked = readBool(readObject(*registry, "body"), "isLinked");
    } else {
        // A cached assignment means the screen was paired when it was fetched.
        m_isLinked = true;
    }
    safePrint(QStringLiteral("🔗 islinked at startup: ") + flagText(m_isLinked) + QStringLiteral(" (saved: ") +
                  savedLink.value_or(QStringLiteral("null")) + QStringLiteral(")"),
              1);

    if (m_assignmentBody) {
        rebuild([this] {
            m_objectType = readString(*m_assignmentBody, "objectType");
            m_assignedObject = readObject(*m_assignmentBody, "assignedObject");
            if (!m_assignedObject.is_object())
                m_assignedObject = nlohmann::ordered_json::object();
            m_isGetRenderJsonData = true;
            ++m_generation;
        });
        UncaughtErrors::runDetached(
            mediaCache().syncAssignmentAssets(m_assignedObject, QStringLiteral("startup-cached-design")));
    }

    // The restart goes out once per process: the road of an unregistered screen runs again and
    // again while the server is away.
    co_await NotificationService::reportAppRestartedOnce();
    if (!self)
        co_return;

    co_await checkDevOptions();
    if (!self)
        co_return;
    co_await checkUsbDebugging();
    if (!self)
        co_return;

    resourceChecks().checkLowMemoryWithConfirmation();
    resourceChecks().checkLowStorageWithConfirmation();

    startHealthMonitoring();

    if (!m_deviceInfoCollected) {
        m_deviceInfoCollected = true;
        co_await deviceReport().collectDeviceInfo(true);
        if (!self)
            co_return;
    }

    try {
        co_await tracker().endAllActiveEvents();
    } catch (...) {
    }
    if (!self)
        co_return;

    const bool healthy = co_await checkHealthApi();
    if (!self)
        co_return;

    if (healthy) {
        rebuild([this] { m_isBackendHealthy = true; });
        safePrint(QStringLiteral("✅ Backend healthy"), 3);

        bool isTv = false;
        try {
            isTv = co_await isAndroidTv();
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("❌ isAndroidTv failed: ") + errorText(error), 2);
        }
        if (!self)
            co_return;

        try {
            const auto stored = identity().get_deviceId();
            m_deviceId = stored && !stored->isEmpty() ? *stored : newDeviceId();
            identity().save_deviceId(m_deviceId);
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("❌ Device ID error: ") + errorText(error), 2);
        }

        try {
            m_osType = registrationOperatingSystem();
            identity().save_osType(m_osType);
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("❌ OS type error: ") + errorText(error), 2);
        }

        try {
            QString problem;
            if (identity().get_deviceLocation()) {
                const auto stored = identity().get_deviceLocationMap(&problem);
                if (!stored)
                    throw std::runtime_error(problem.toStdString());
                m_deviceLocation = stored;
            } else {
                std::optional<nlohmann::ordered_json> found;
                if (isTv) {
                    const auto tv = co_await getTvLocation();
                    if (tv && tv->contains("latitude") && tv->contains("longitude"))
                        found = nlohmann::ordered_json{{"latitude", readDouble(*tv, "latitude")},
                                                       {"longitude", readDouble(*tv, "longitude")}};
                } else {
                    found = co_await getLocation();
                }
                if (!self)
                    co_return;
                if (found) {
                    m_deviceLocation = nlohmann::ordered_json{{"latitude", readDouble(*found, "latitude")},
                                                              {"longitude", readDouble(*found, "longitude")}};
                    identity().save_deviceLocation(jsonToQString(*m_deviceLocation));
                }
            }
            safePrint(QStringLiteral("📍 Device location: ") +
                          (m_deviceLocation ? textForm(*m_deviceLocation) : QStringLiteral("null")),
                      3);
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("❌ Location error: ") + errorText(error), 0);
        }
        if (!self)
            co_return;

        try {
            const std::optional<QString> ip = co_await getIPAddress();
            if (!self)
                co_return;
            m_deviceIp = ip.value_or(QString());
            if (ip)
                identity().save_device_ip(*ip);
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("❌ IP error: ") + errorText(error), 2);
        }

        try {
            const QSizeF size = currentPhysicalResolution();
            m_physicalResolution = size;
            const nlohmann::ordered_json resolution{{"width", static_cast<double>(size.width())},
                                                    {"height", static_cast<double>(size.height())}};
            identity().save_resolution(jsonToQString(resolution));
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("❌ Resolution error: ") + errorText(error), 2);
        }

        rebuild([this] { m_qrPath = identity().getQrPath().value_or(QString()); });

        if (m_registryId && !m_registryId->isEmpty()) {
            safePrint(QStringLiteral("✅ Already registered: ") + *m_registryId + QStringLiteral(" → starting services"),
                      3);
            if (m_isLinked)
                UncaughtErrors::runDetached(NotificationService::flushQueue());
            co_await startServices();
            if (!self)
                co_return;
            startScreenshotTimer();
            UncaughtErrors::runDetached(reportVersionIfChanged());
            Q_EMIT initializeAppFinished();
            co_return;
        }

        try {
            co_await getRegisterApi();
            if (!self)
                co_return;
            co_await clock()->delay(kRegistrationSettleMs, this);
            if (!self)
                co_return;
            if (m_registryId && !m_registryId->isEmpty()) {
                safePrint(QStringLiteral("✅ Registration success → starting services"), 3);
                co_await startServices();
                if (!self)
                    co_return;
                startScreenshotTimer();
            } else {
                safePrint(QStringLiteral("⏳ Registration pending → retry loop"), 3);
                startRegisterRetryLoop();
            }
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            safePrint(QStringLiteral("🔥 getRegisterApi failed: ") + errorText(error), 2);
            startRegisterRetryLoop();
        }
        safePrint(QStringLiteral("🏁 _initializeApp finished"), 3);
        Q_EMIT initializeAppFinished();
        co_return;
    }

    safePrint(QStringLiteral("⛔ Backend unreachable"), 0);
    if (m_mounted)
        rebuild([this] { m_isBackendHealthy = false; });
    if (m_registryId && !m_registryId->isEmpty()) {
        safePrint(QStringLiteral("📦 Offline: registry exists → loading cached content"), 3);
        co_await startServicesOffline();
        if (!self)
            co_return;
    } else {
        safePrint(QStringLiteral("📦 Offline: no registry → retrying in 5s"), 3);
        clock()->singleShot(kOfflineRetryMs, this, [this] {
            if (m_mounted)
                UncaughtErrors::runDetached(initializeApp());
        });
    }
    Q_EMIT initializeAppFinished();
}

// ---- services ----------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::startServices()
{
    const QPointer<MainVitrana> self(this);
    // The id is required before anything starts, so an early call leaves no socket and no
    // reconnect timer behind.
    if (!m_registryId || m_registryId->isEmpty()) {
        safePrint(QStringLiteral("⛔ Cannot start services: registryId is null/empty"), 1);
        co_return;
    }
    // Awaited here, so the reconnect timer and the screen information request follow the
    // connection attempt. The offline variant below does not wait for it.
    co_await connectWebSocket();
    if (!self)
        co_return;
    startReconnectTimer();
    co_await getScreenInfoApi();
}

QCoro::Task<> MainVitrana::startServicesOffline()
{
    const QPointer<MainVitrana> self(this);
    safePrint(QStringLiteral("📴 _startServicesOffline: loading cached assignment"), 3);
    // Set before the calls below, so code they reach can already tell that this start was made
    // without the server.
    m_startedOffline = true;
    // Detached because the server was just found unreachable: waiting for the connection would
    // delay the content.
    UncaughtErrors::runDetached(connectWebSocket());
    startReconnectTimer();
    co_await getScreenInfoApi();
}

void MainVitrana::startHealthMonitoring()
{
    // The old timer is stopped first so that it cannot tick again before deleteLater removes it
    // from the event loop. Two live timers would double the rate of the checks.
    if (m_healthTimer) {
        m_healthTimer->stop();
        m_healthTimer->deleteLater();
    }
    m_healthTimer = clock()->createTimer(this);
    connect(m_healthTimer, &ClockTimer::timeout, this,
            [this] { UncaughtErrors::runDetached(resourceChecks().healthMonitoringTick()); });
    m_healthTimer->start(kHealthMonitoringMs);
}

void MainVitrana::startScreenshotTimer()
{
    // Same replacement rule as for the health timer: a second call restarts the rhythm instead of
    // adding captures.
    if (m_screenshotTimer) {
        m_screenshotTimer->stop();
        m_screenshotTimer->deleteLater();
    }
    UncaughtErrors::runDetached(captureScreenshotSafely());
    m_screenshotTimer = clock()->createTimer(this);
    connect(m_screenshotTimer, &ClockTimer::timeout, this,
            [this] { UncaughtErrors::runDetached(captureScreenshotSafely()); });
    m_screenshotTimer->start(kScreenshotIntervalMs);
    safePrint(QStringLiteral("📸 Screenshot timer started (every 1 minute)"), 3);
}

QCoro::Task<> MainVitrana::captureScreenshotSafely()
{
    const QPointer<MainVitrana> self(this);
    // Ticks do not queue up behind a slow upload. At one tick a minute, a capture that begins at 0
    // s and takes 90 s makes the tick at 60 s return here, and the one at 120 s captures again.
    if (m_isScreenshotTickRunning) {
        safePrint(QStringLiteral("📸 Screenshot upload already in progress → skipping this tick"), 2);
        co_return;
    }
    // Nothing suspends between the test above and this line, so two calls on the same thread
    // cannot both get past it.
    m_isScreenshotTickRunning = true;
    try {
        co_await captureAndUploadScreenshot();
    } catch (const std::exception &error) {
        // Catching the failure here lets control reach the reset below; with the flag still
        // raised, later ticks would be skipped.
        safePrint(QStringLiteral("❌ Screenshot capture/upload failed: ") + errorText(error), 0);
    }
    if (self)
        m_isScreenshotTickRunning = false;
}

// ---- manual refresh ------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::refreshContent()
{
    const QPointer<MainVitrana> self(this);
    safePrint(QStringLiteral("🔄 Manual refresh triggered"), 3);
    // Raised before the first await so that the calls below already run with it, and lowered at
    // the end after success and after a caught failure alike.
    m_isManualRefresh = true;
    try {
        co_await checkAndApplyClassificationChange();
        if (!self)
            co_return;
        co_await getScreenInfoApi();
        if (!self)
            co_return;
        if (m_mounted) {
            // The render flag goes off and on in two rebuilds with a pause between them. Done in
            // one rebuild, the off state would not be visible. The generation rises with the
            // second, for example from 4 to 5.
            rebuild([this] {
                m_isGetRenderJsonData = false;
                m_isManualRefresh = true;
            });
            co_await clock()->delay(kRefreshBlankMs, this);
            if (!self)
                co_return;
            // Tested again because the view may have been unmounted during the pause.
            if (m_mounted) {
                rebuild([this] {
                    m_isGetRenderJsonData = true;
                    ++m_generation;
                });
            }
        }
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❌ Refresh failed: ") + errorText(error), 1);
    }
    if (self)
        m_isManualRefresh = false;
}

// ---- classification ------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::checkAndApplyClassificationChange()
{
    // There is no await in this body, so it runs through without suspending and needs no guard for
    // a destroyed object.
    try {
        const std::optional<ScreenProfile> profile = capabilityProfile();
        // Without a profile nothing is cleared or saved, so the last known tier stays in place for
        // a later comparison.
        if (!profile)
            co_return;
        const ScreenTier tier = profile->tier;
        const std::optional<ScreenTier> last = identity().getLastCachedTierForAssets();
        // On a first run no tier is stored yet, so nothing is cleared and the current one is just
        // recorded. Clearing needs a stored tier that differs from the current one.
        if (last && *last != tier) {
            safePrint(QStringLiteral("🔄 Classification changed (") + screenTierName(*last) + QStringLiteral(" → ") +
                          screenTierName(tier) + QStringLiteral(") — clearing cached HLS renditions"),
                      1);
            mediaCache().clearHlsCacheForClassificationChange();
        }
        // Saved after the clearing: if that throws, the old tier stays stored and the next run
        // detects the change again.
        identity().saveLastCachedTierForAssets(tier);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Classification-change cache check failed: ") + errorText(error), 1);
    }
}

// ---- proof of play -------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::initializeTracking()
{
    const QPointer<MainVitrana> self(this);
    // The tracker is guarded separately from this object, as either could go away during an await.
    // Both are tested before the tracker is used again.
    const QPointer<SessionTracker> sessions(&tracker());
    if (!sessions)
        co_return;
    try {
        m_companyId = identity().get_CompanyId();
        safePrint(QStringLiteral("Initializing tracking services..."), 3);
        // The steps build on each other: the tracker gets the company and connection data first,
        // then its file is updated, then the path of that file is asked for.
        co_await sessions->initialize(m_companyId, m_connectionType, m_ipAddress, m_port);
        if (!self || !sessions)
            co_return;
        co_await sessions->updateFile();
        if (!self || !sessions)
            co_return;
        const std::optional<QString> path = co_await sessions->getFilePath();
        if (!self)
            co_return;
        safePrint(QStringLiteral("Test file path: ") + path.value_or(QStringLiteral("null")), 3);
        // The path is tested first, so a missing one is logged as false and not dereferenced.
        safePrint(QStringLiteral("File exists? ") + flagText(path && QFileInfo::exists(*path)), 3);
        safePrint(QStringLiteral("✅ Both tracking services initialized"), 3);
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❌ Failed to initialize tracking services: ") + errorText(error), 1);
    }
}

QCoro::Task<> MainVitrana::cleanupZombieEvents()
{
    const QPointer<MainVitrana> self(this);
    const QPointer<SessionTracker> sessions(&tracker());
    safePrint(QStringLiteral("🧹 Cleaning up zombie events on startup"), 3);
    if (!sessions)
        co_return;
    try {
        // Any failure is logged and passed over, so the file update below still runs as long as
        // both objects exist.
        co_await sessions->endAllActiveEvents();
    } catch (...) {
        safePrint(QStringLiteral("ℹ️ endAllActiveEvents not available in SessionTracker"), 1);
    }
    if (self && sessions)
        co_await sessions->updateFile();
}

// ---- platform probes -------------------------------------------------------------------------------

QCoro::Task<bool> MainVitrana::isAndroidTv()
{
    // Every failure becomes false, so callers cannot tell a failed probe from a device that is not
    // a TV.
    try {
        const PlatformCallResult result = co_await channel().invokeMethod(QStringLiteral("isTv"));
        co_return answeredTrue(result);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> MainVitrana::checkDevOptions()
{
    try {
        const PlatformCallResult result = co_await channel().invokeMethod(QStringLiteral("isDeveloperOptionsEnabled"));
        // A failed call is turned into an exception so that it is neither stored nor reported. An
        // answer that succeeds but is not a boolean does go on, and counts as off.
        if (result.isFailed())
            throw std::runtime_error(result.errorText().toStdString());
        const bool enabled = answeredTrue(result);
        const std::optional<bool> stored = identity().getDeveloperOptions();
        // Just changes are reported. With no stored value the first answer goes out even when it
        // is false; after that, stored false and now true is reported once, and true again at the
        // next start is skipped.
        if (stored && *stored == enabled) {
            safePrint(QStringLiteral("DEV OPTIONS => No change (") + flagText(enabled) +
                          QStringLiteral("), skipping notification"),
                      3);
            co_return;
        }
        // Stored before the report is awaited, so a check that runs during the sending finds the
        // new value and does not report the same change twice.
        identity().saveDeveloperOptions(enabled);
        nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
        parameters["enabled"] = enabled;
        const DeviceNotification event(DeviceNotificationCode::developerOptionsEnabled, parameters);
        co_await NotificationService::report(event);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Failed to check developer options: ") + errorText(error), 2);
    }
}

QCoro::Task<> MainVitrana::checkUsbDebugging()
{
    try {
        const PlatformCallResult result = co_await channel().invokeMethod(QStringLiteral("isUSBDebuggingEnabled"));
        // The same rule as for the developer options: a failed call leaves the stored state alone
        // and sends nothing.
        if (result.isFailed())
            throw std::runtime_error(result.errorText().toStdString());
        const bool enabled = answeredTrue(result);
        const std::optional<bool> stored = identity().getUsbDebugging();
        // Compared with its own stored value, so a change of USB debugging is reported
        // independently of the developer options.
        if (stored && *stored == enabled) {
            safePrint(QStringLiteral("USB DEBUGGING => No change (") + flagText(enabled) +
                          QStringLiteral("), skipping notification"),
                      3);
            co_return;
        }
        identity().saveUsbDebugging(enabled);
        nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
        parameters["enabled"] = enabled;
        const DeviceNotification event(DeviceNotificationCode::usbDebuggingEnabled, parameters);
        co_await NotificationService::report(event);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Failed to check USB debugging: ") + errorText(error), 2);
    }
}

// ---- seams of the command socket and the captures --------------------------------------------------

QCoro::Task<> MainVitrana::checkForUpdatesIfNeeded()
{
    if (!m_needsUpdateCheck)
        co_return;
    safePrint(QStringLiteral("🔄 WebSocket reconnected, checking for updates..."), 3);
    // Lowered before the await, so a second call during the fetch returns at once instead of
    // fetching the assignment twice.
    m_needsUpdateCheck = false;
    co_await getScreenAssignmentWithFallbackApi();
}
