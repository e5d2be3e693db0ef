/*
 * Backs the settings sidebar: it exposes the app's settings, the screen's name and its
 * classification as display values, and carries out the sidebar's actions. Services and hooks can
 * be supplied from outside; without them the process-wide instances and built-in actions are
 * mostly used. Changes to a setting go to AppSettings for the running app and to IdentityManager
 * for storage, while signals from the services are passed on as this object's own. The longer
 * actions are coroutines that hold a guarded pointer to this object and test it after waiting,
 * before they touch a member again. Nearly all actions report back through one shared snack bar.
 */
#include "settings/settingsscreenstate.h"

#include <QUrl>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/logservice.h"
#include "capability/screencapabilityservice.h"
#include "core/appconfig.h"
#include "core/appsettings.h"
#include "core/appstate.h"
#include "core/devicereport.h"
#include "core/fullscreen.h"
#include "core/identitymanager.h"
#include "media/assetmanager.h"
#include "net/httpclient.h"
#include "net/serverheaders.h"
#include "core/apprestart.h"
#include "widgets/hdmiinputcontroller.h"

namespace {

// switches() walks this list, so it sets both the order of the rows and which switches appear; a
// new enumerator needs an entry here as well as a case in each switch statement below.
constexpr SettingsScreenState::Switch kSwitchOrder[] = {
    SettingsScreenState::Switch::launchOnStartup,  SettingsScreenState::Switch::muteAudio,
    SettingsScreenState::Switch::allowInteraction, SettingsScreenState::Switch::fullScreen,
    SettingsScreenState::Switch::enableLogging,    SettingsScreenState::Switch::verboseLogging,
    SettingsScreenState::Switch::softwareDecoding};

// The position in this list plus one is the row in classificationOptions(). The order must follow
// the enum's numeric values, because classificationIndex() computes the row from those.
constexpr ScreenTier kTiers[] = {ScreenTier::veryLow, ScreenTier::low,      ScreenTier::medium,
                                 ScreenTier::high,    ScreenTier::veryHigh, ScreenTier::excellent};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

SettingsScreenState::SettingsScreenState(Hooks hooks, Services services, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_services(services), m_http(std::make_unique<HttpClient>())
{
    m_http->setRequestLogger(RequestLogger::consoleOnly());
    AppSettings *s = &settings();
    // One signal covers all seven settings, as switches() rebuilds the whole list anyway. The
    // signals can share this loop only because their member pointers have the same type.
    for (auto signal :
         {&AppSettings::launchOnStartupChanged, &AppSettings::muteAudioChanged, &AppSettings::allowInteractionChanged,
          &AppSettings::fullScreenChanged, &AppSettings::enableLoggingChanged, &AppSettings::verboseLoggingChanged,
          &AppSettings::softwareDecodingChanged})
        connect(s, signal, this, &SettingsScreenState::switchesChanged);
    connect(s, &AppSettings::contentFitChanged, this, &SettingsScreenState::contentFitChanged);
    connect(s, &AppSettings::classificationOverrideChanged, this, &SettingsScreenState::classificationChanged);
    connect(s, &AppSettings::openSidebarChanged, this, [this](bool open) {
        // Asked again on every opening: the name may have changed on the server meanwhile.
        if (open)
            loadFromApi();
    });
    connect(&capability(), &ScreenCapabilityService::effectiveProfileChanged, this,
            &SettingsScreenState::classificationChanged);
    // The classification texts can change when the service finishes initializing, so this is
    // listened to besides the profile change.
    connect(&capability(), &ScreenCapabilityService::initializeFinished, this,
            &SettingsScreenState::classificationChanged);
    connect(&hdmi(), &HdmiInputController::changed, this, &SettingsScreenState::hdmiButtonShownChanged);
    // The first request goes out at construction, so the name does not wait for the sidebar to be
    // opened. Nobody awaits the task.
    loadFromApi();
}

// Defined here, where HttpClient is a complete type, as destroying the unique_ptr to it requires.
SettingsScreenState::~SettingsScreenState() = default;

AppSettings &SettingsScreenState::settings() const
{
    // The choice between a supplied service and the process-wide one is made at each call; the
    // accessors below work the same way. Code in this class should go through them, or a supplied
    // service is bypassed.
    return m_services.settings ? *m_services.settings : AppSettings::instance();
}

IdentityManager &SettingsScreenState::identity() const
{
    return m_services.identity ? *m_services.identity : IdentityManager::instance();
}

Clock *SettingsScreenState::clock() const
{
    return m_services.clock ? m_services.clock : Clock::instance();
}

ScreenCapabilityService &SettingsScreenState::capability() const
{
    return m_services.capability ? *m_services.capability : ScreenCapabilityService::instance();
}

HdmiInputController &SettingsScreenState::hdmi() const
{
    return m_services.hdmi ? *m_services.hdmi : HdmiInputController::instance();
}

qreal SettingsScreenState::titleSizeFor(qreal width, qreal height)
{
    // One percent of the longer side, kept within 16 to 22: 1920 x 1080 gives 19.2, 1280 x 720
    // gives 12.8 and is raised to 16, 3840 x 2160 gives 38.4 and is cut to 22. Using the longer
    // side makes portrait and landscape equal.
    return std::clamp(std::max(width, height) * 0.01, 16.0, 22.0);
}

qreal SettingsScreenState::bodySizeFor(qreal width, qreal height)
{
    // The same rule with lower limits: 1280 x 720 keeps its 12.8, while 1920 x 1080 is cut from
    // 19.2 to 18.
    return std::clamp(std::max(width, height) * 0.01, 12.0, 18.0);
}

QString SettingsScreenState::tierLabel(std::optional<ScreenTier> tier)
{
    if (!tier)
        return QStringLiteral("Unknown");
    switch (*tier) {
    case ScreenTier::veryLow:
        return QStringLiteral("Very Low");
    case ScreenTier::low:
        return QStringLiteral("Low");
    case ScreenTier::medium:
        return QStringLiteral("Medium");
    case ScreenTier::high:
        return QStringLiteral("High");
    case ScreenTier::veryHigh:
        return QStringLiteral("Very High");
    case ScreenTier::excellent:
        return QStringLiteral("Excellent");
    }
    // Reached only by a number outside the named tiers, for instance from a cast.
    return QStringLiteral("Unknown");
}

QString SettingsScreenState::switchLabel(Switch which)
{
    switch (which) {
    case Switch::launchOnStartup:
        return QStringLiteral("Launch on startup");
    case Switch::muteAudio:
        return QStringLiteral("Mute audio");
    case Switch::allowInteraction:
        return QStringLiteral("Allow UI Interaction");
    case Switch::fullScreen:
        return QStringLiteral("Always full screen");
    case Switch::enableLogging:
        return QStringLiteral("Enable Logging");
    case Switch::verboseLogging:
        return QStringLiteral("Verbose Logging");
    case Switch::softwareDecoding:
        return QStringLiteral("Use Software Decoding");
    }
    return {};
}

QString SettingsScreenState::preferenceKey(Switch which)
{
    switch (which) {
    case Switch::launchOnStartup:
        return QStringLiteral("launchOnStartup");
    case Switch::muteAudio:
        return QStringLiteral("muteAudio");
    case Switch::allowInteraction:
        return QStringLiteral("allowInteraction");
    case Switch::fullScreen:
        return QStringLiteral("fullScreen");
    case Switch::enableLogging:
        return QStringLiteral("enableLogging");
    case Switch::verboseLogging:
        // This key does not equal its enumerator's name, as the other six do, so keys cannot be
        // derived from the names.
        return QStringLiteral("verboseLoggingKey");
    case Switch::softwareDecoding:
        return QStringLiteral("softwareDecoding");
    }
    return {};
}

QString SettingsScreenState::screenNameText() const
{
    return m_screenName.isEmpty() ? QStringLiteral("—") : m_screenName;
}

QString SettingsScreenState::appTitle() const
{
    return AppConfig::appTitleName();
}

QString SettingsScreenState::logoSource() const
{
    const QString logo = AppConfig::logo();
    if (logo.isEmpty())
        return {};
    // A logo that already carries a path with a scheme, such as "qrc:/logo.png", is used
    // unchanged. A bare "logo.png" is looked up in the default asset folder and gets the "file:"
    // prefix.
    if (logo.contains(QLatin1String(":/")))
        return logo;
    return QStringLiteral("file:") + AppConfig::defaultAssetPath() + QLatin1Char('/') + logo;
}

QString SettingsScreenState::contentFit() const
{
    return settings().contentFit();
}

bool SettingsScreenState::switchValue(Switch which) const
{
    const AppSettings &s = settings();
    switch (which) {
    case Switch::launchOnStartup:
        return s.launchOnStartup();
    case Switch::muteAudio:
        return s.muteAudio();
    case Switch::allowInteraction:
        return s.allowInteraction();
    case Switch::fullScreen:
        return s.fullScreen();
    case Switch::enableLogging:
        return s.enableLogging();
    case Switch::verboseLogging:
        return s.verboseLogging();
    case Switch::softwareDecoding:
        return s.softwareDecoding();
    }
    return false;
}

QVariantList SettingsScreenState::switches() const
{
    QVariantList list;
    // Each row carries the switch's number along with its label and value, so a row can be matched
    // to its switch without relying on its position.
    for (Switch which : kSwitchOrder)
        list.append(QVariantMap{{QStringLiteral("which"), static_cast<int>(which)},
                                {QStringLiteral("label"), switchLabel(which)},
                                {QStringLiteral("value"), switchValue(which)}});
    return list;
}

bool SettingsScreenState::hdmiButtonShown() const
{
    // The value is computed at each read; the constructor forwards the controller's change signal
    // so that readers ask again.
    return hdmi().elementCount() >= 1;
}

QStringList SettingsScreenState::classificationOptions() const
{
    // Row 0 stands for no override; the six tiers follow as rows 1 to 6.
    QStringList options{QStringLiteral("Automatic (use actual classification)")};
    for (ScreenTier tier : kTiers)
        options.append(tierLabel(tier));
    return options;
}

int SettingsScreenState::classificationIndex() const
{
    const auto tier = settings().classificationOverride();
    // Medium, the third tier, gives row 3. This holds only while ScreenTier counts from 0 in the
    // order of kTiers.
    return tier ? static_cast<int>(*tier) + 1 : 0;
}

QString SettingsScreenState::actualClassificationText() const
{
    const auto profile = capability().classifiedProfile();
    // Without a classified profile the label becomes "Unknown".
    return QStringLiteral("Actual classification: ") + tierLabel(profile ? std::optional(profile->tier) : std::nullopt);
}

QString SettingsScreenState::effectiveClassificationText() const
{
    auto profile = capability().effectiveProfileOrNull();
    // Until there is an effective profile the classified one is shown; "Unknown" appears only when
    // both are absent.
    if (!profile)
        profile = capability().classifiedProfile();
    return QStringLiteral("Effective classification: ") +
           tierLabel(profile ? std::optional(profile->tier) : std::nullopt);
}

void SettingsScreenState::setWindowSize(qreal width, qreal height)
{
    // An unchanged size is dropped here, so that the signal means a real change.
    if (width == m_windowWidth && height == m_windowHeight)
        return;
    m_windowWidth = width;
    m_windowHeight = height;
    Q_EMIT windowSizeChanged();
}

void SettingsScreenState::showSnack(const QString &text, const char *colour, qint64 ms)
{
    // A new snack bar replaces the one shown.
    delete m_snackTimer;
    m_snackText = text;
    m_snackColor = QColor(QString::fromLatin1(colour));
    // The timer comes from clock(), so a supplied clock also decides when the snack bar
    // disappears.
    m_snackTimer = clock()->createTimer(this);
    m_snackTimer->setSingleShot(true);
    connect(m_snackTimer, &ClockTimer::timeout, this, [this] {
        m_snackText.clear();
        // The timer is still inside its own signal, so it is deleted later and not on the spot.
        m_snackTimer->deleteLater();
        Q_EMIT snackChanged();
    });
    m_snackTimer->start(ms);
    // Sent after text and colour are both set, so a reader never sees the new text in the old
    // colour.
    Q_EMIT snackChanged();
}

QCoro::Task<> SettingsScreenState::loadFromApi()
{
    // The object can be destroyed while the request is under way; this pointer then turns null,
    // whereas "this" would dangle.
    QPointer<SettingsScreenState> self(this);
    const auto screenId = identity().get_ScreenId();
    const auto companyId = identity().get_CompanyId();
    const auto address = identity().get_IpAddress();
    const auto connectionType = identity().get_ConnectionType();
    const auto port = identity().get_PortServiceIp();
    // The address members are overwritten even when the load stops below; a value that is not
    // stored becomes an empty text.
    m_address = address.value_or(QString());
    m_connectionType = connectionType.value_or(QString());
    m_servicePort = port.value_or(QString());
    // Only the server address is reported as an error. A missing or empty screen or company id
    // ends the load further down, after its log line and without an error.
    if (!address || !connectionType || !port) {
        safePrint(QStringLiteral("❌ API error for getting screen name: missing server address"), 2);
        co_return;
    }
    safePrint(QStringLiteral("🔍 Fetching screen config for ScreenId: ") + screenId.value_or(QStringLiteral("null")) +
                  QStringLiteral(", CompanyId: ") + companyId.value_or(QStringLiteral("null")),
              3);
    if (!screenId || !companyId || screenId->isEmpty() || companyId->isEmpty())
        co_return;

    const QUrl base = serverBaseUrl(m_connectionType, m_address, m_servicePort, true);
    const QUrl url = appendPathSegment(appendPath(base, QStringLiteral("/screens")), *screenId);
    HttpOptions options;
    options.logTag = QStringLiteral("screen-name");
    options.headers.append({"CompanyId", companyId->toUtf8()});
    options.headers.append({"X-Realm", AppConfig::XRealm().toUtf8()});
    const QString key = AppState::deviceApiKey();
    if (!key.isEmpty())
        options.headers.append({"X-Device-Key", key.toUtf8()});
    const HttpResponse response = co_await m_http->get(url, options);
    // Must come before any use of a member, as the wait may have outlived this object.
    if (!self)
        co_return;
    if (!response.ok) {
        safePrint(QStringLiteral("❌ API error for getting screen name: ") +
                      (response.errorMessage.isEmpty() ? QStringLiteral("status ") + QString::number(response.status)
                                                       : response.errorMessage),
                  2);
        // Failed loads leave the name as it was, so a short outage does not blank it.
        co_return;
    }
    // With exceptions switched off, malformed text yields a discarded value. That is no object, so
    // it ends in the same branch as a reply without a body.
    const auto reply = nlohmann::ordered_json::parse(response.body.constData(),
                                                     response.body.constData() + response.body.size(), nullptr, false);
    if (!reply.is_object() || !reply.contains("body") || !reply["body"].is_object()) {
        safePrint(QStringLiteral("❌ API error for getting screen name: no body in the reply"), 2);
        co_return;
    }
    const auto &body = reply["body"];
    // A valid body without a textual name sets this placeholder, even over a name loaded earlier.
    QString name = QStringLiteral("Screen Name");
    if (body.contains("name") && body["name"].is_string())
        name = QString::fromStdString(body["name"].get<std::string>());
    // The load runs at every opening, mostly with the same answer expected, so the signal is kept
    // for a different name.
    if (name != m_screenName) {
        m_screenName = name;
        Q_EMIT screenNameChanged();
    }
}

void SettingsScreenState::refreshApp()
{
    // The hook is optional, but the message is shown either way; runChooseClassification() ends
    // here too.
    if (m_hooks.refresh)
        m_hooks.refresh();
    showSnack(QStringLiteral("Refreshing content..."), kAccent, kShortSnackMs);
}

void SettingsScreenState::resetPairing()
{
    if (m_hooks.resetPairing)
        m_hooks.resetPairing();
    showSnack(QStringLiteral("Reset Pairing..."), kAccent, kShortSnackMs);
}

void SettingsScreenState::close()
{
    if (m_hooks.close)
        m_hooks.close();
}

void SettingsScreenState::openHdmiPanel()
{
    // The sidebar is asked to close before the panel opens. Without a close hook only the panel
    // part happens.
    close();
    hdmi().setPanelOpen(true);
}

void SettingsScreenState::chooseContentFit(const QString &fit)
{
    // Any other text is ignored, so this method can store no fit but these two.
    if (fit == QLatin1String("original") || fit == QLatin1String("stretch"))
        settings().setContentFit(fit);
}

void SettingsScreenState::runClearCache()
{
    safePrint(QStringLiteral("Clearing native cache"), 3);
    if (m_hooks.clearMediaCache)
        m_hooks.clearMediaCache();
    else
        AssetManager::instance().clearOldFiles();
    // A replaced lift controller gets a new host key; its old pin would refuse it for good.
    const bool pinsCleared = !m_hooks.clearHostKeyPins || m_hooks.clearHostKeyPins();
    // The message depends on the pins alone: a missing hook counts as cleared, and only a hook
    // that returns false leads to the failure text. The media cache has been cleared by then in
    // both cases.
    if (pinsCleared)
        showSnack(QStringLiteral("Cache cleared successfully"), kAccent, kShortSnackMs);
    else
        showSnack(QStringLiteral("Failed to clear cache"), kRed, kLongSnackMs);
}

QCoro::Task<> SettingsScreenState::runRestart()
{
    if (m_restarting)
        co_return;
    QPointer<SettingsScreenState> self(this);
    // Set before the first wait, so a second call during the delay returns at once.
    m_restarting = true;
    Q_EMIT busyChanged();
    safePrint(QStringLiteral("Initiating app restart..."), 3);
    safePrint(QStringLiteral("Restarting app..."), 3);
    showSnack(QStringLiteral("🔄 Restarting app now..."), kRed, kRestartSnackMs);
    // The delay equals the snack bar's time, so the notice can be read in full before the restart
    // begins.
    co_await clock()->delay(kRestartSnackMs, this);
    if (!self)
        co_return;
    // This comes before the restart attempt, so the cached device info is gone even if the restart
    // then fails.
    if (m_hooks.clearCachedDeviceInfo)
        m_hooks.clearCachedDeviceInfo();
    else
        DeviceReport::instance().clearCachedDeviceInfo();
    bool started = false;
    if (m_hooks.restart) {
        const std::optional<QString> error = m_hooks.restart();
        if (error)
            safePrint(QStringLiteral("❌ Restart failed: ") + *error, 1);
        // The hook returns an error text, so an empty optional means the restart was started.
        started = !error;
    } else {
        started = AppRestart::restart(); // logs its own failure
    }
    // The busy flag stays set on purpose of the flow: with a restart started, further calls keep
    // returning at the top.
    if (started)
        co_return;
    // The old process stays: say so and let the technician try again.
    showSnack(QStringLiteral("Restart failed"), kRed, kLongSnackMs);
    m_restarting = false;
    Q_EMIT busyChanged();
}

QCoro::Task<> SettingsScreenState::runExportLogs()
{
    if (m_exporting)
        co_return;
    QPointer<SettingsScreenState> self(this);
    // Blocks a second export until this one has ended; the flag is cleared after success and
    // failure alike.
    m_exporting = true;
    Q_EMIT busyChanged();
    safePrint(QStringLiteral("Logging device info before export..."), 3);
    // Two awaits in one conditional expression miscompile: one statement each.
    std::optional<QString> path;
    if (m_hooks.saveLogs)
        path = co_await m_hooks.saveLogs();
    else
        path = co_await LogService::saveLogsToPublicFolder();
    // Saving is awaited on both paths, so one check covers the hook and the built-in service.
    if (!self)
        co_return;
    // Only the presence of a path decides the message; the path itself is not shown.
    if (path)
        showSnack(QStringLiteral("Logs saved to Downloads"), kGreen, kSavedSnackMs);
    else
        showSnack(QStringLiteral("Export Error: Exception: Could not determine file path or permission denied."), kRed,
                  kLongSnackMs);
    m_exporting = false;
    Q_EMIT busyChanged();
}

QCoro::Task<> SettingsScreenState::runClearLogs()
{
    if (m_clearing)
        co_return;
    QPointer<SettingsScreenState> self(this);
    // Like the export, this runs once at a time, with a flag of its own, so an export and a
    // clearing do not block each other here.
    m_clearing = true;
    Q_EMIT busyChanged();
    bool cleared = false;
    if (m_hooks.clearLogFile)
        cleared = co_await m_hooks.clearLogFile();
    else
        cleared = co_await LogService::clearFile();
    if (!self)
        co_return;
    if (cleared)
        showSnack(QStringLiteral("✅ Logs cleared successfully!"), kGreen, kLongSnackMs);
    else
        showSnack(QStringLiteral("❌ Failed to clear logs."), kRed, kLongSnackMs);
    // Reached after both results, so a failed clearing can be tried again.
    m_clearing = false;
    Q_EMIT busyChanged();
}

// Changes the running app's value only; storeSwitch() is the part that writes it to the identity
// store. Keeping them apart lets changeSwitch() undo a value before it is stored.
void SettingsScreenState::setSwitchSetting(Switch which, bool value)
{
    AppSettings &s = settings();
    switch (which) {
    case Switch::launchOnStartup:
        s.setLaunchOnStartup(value);
        break;
    case Switch::muteAudio:
        s.setMuteAudio(value);
        break;
    case Switch::allowInteraction:
        s.setAllowInteraction(value);
        break;
    case Switch::fullScreen:
        s.setFullScreen(value);
        break;
    case Switch::enableLogging:
        s.setEnableLogging(value);
        break;
    case Switch::verboseLogging:
        s.setVerboseLogging(value);
        break;
    case Switch::softwareDecoding:
        s.setSoftwareDecoding(value);
        break;
    }
}

// Returns what the identity store reports for the write, and false for a number outside the enum.
bool SettingsScreenState::storeSwitch(Switch which, bool value)
{
    IdentityManager &id = identity();
    switch (which) {
    case Switch::launchOnStartup:
        return id.save_launchOnStartup(value);
    case Switch::muteAudio:
        return id.save_muteAudioValue(value);
    case Switch::allowInteraction:
        return id.save_allowInteraction(value);
    case Switch::fullScreen:
        return id.saveFullScreen(value);
    case Switch::enableLogging:
        return id.saveEnableLogging(value);
    case Switch::verboseLogging:
        return id.saveVerboseLogging(value);
    case Switch::softwareDecoding:
        return id.saveSoftwareDecoding(value);
    }
    return false;
}

QCoro::Task<> SettingsScreenState::changeSwitch(Switch which, bool value)
{
    QPointer<SettingsScreenState> self(this);
    // Must be read before the setting is changed below, since it is the value to return to when
    // the platform refuses.
    const bool previous = switchValue(which);
    // The setting changes at once, ahead of any waiting, so the rest of the app need not wait for
    // the platform.
    setSwitchSetting(which, value);
    switch (which) {
    case Switch::launchOnStartup: {
        bool accepted = false;
        if (m_hooks.setLaunchOnStartup) {
            accepted = co_await m_hooks.setLaunchOnStartup(value);
        } else {
            const PlatformCallResult result = co_await StartupController::setLaunchOnStartup(value);
            // Without a hook, only a call that the platform answered counts as accepted; every
            // other status is treated as a refusal.
            accepted = result.status == PlatformCallResult::Status::answered;
        }
        if (!self)
            co_return;
        if (!accepted) {
            // The platform refused: the switch must not claim what will not happen at log-in.
            setSwitchSetting(which, previous);
            showSnack(QStringLiteral("Launch on startup is not available"), kRed, kLongSnackMs);
            // Leaving here skips storeSwitch(), so the refused value is not stored either.
            co_return;
        }
        break;
    }
    case Switch::fullScreen:
        // The new setting is already in force during this pause; only the window's actual change
        // waits for it.
        co_await clock()->delay(kFullScreenWaitMs, this);
        if (!self)
            co_return;
        if (m_hooks.enableFullScreen)
            co_await m_hooks.enableFullScreen(value);
        else
            co_await AppSettings::enableFullScreen(value);
        if (!self)
            co_return;
        break;
    case Switch::enableLogging:
        // Switching logging off also clears the log file; switching it on leaves the file as it
        // is.
        if (!value) {
            if (m_hooks.clearLogFile)
                co_await m_hooks.clearLogFile();
            else
                co_await LogService::clearFile();
            if (!self)
                co_return;
        }
        break;
    case Switch::softwareDecoding:
        safePrint(QStringLiteral("from settings_screen Software Decoding set to: ") + boolText(value), 3);
        break;
    // Muting, interaction and verbose logging need no extra step: setting the value and storing it
    // is all.
    default:
        break;
    }
    // Storing comes last, after the steps that can refuse or wait. It uses members, hence the
    // checks after each wait above.
    storeSwitch(which, value);
}

void SettingsScreenState::runChooseClassification(int index)
{
    // Valid rows are 0 to 6, one more than there are tiers; 7 or a negative row is ignored.
    if (index < 0 || index > static_cast<int>(std::size(kTiers)))
        return;
    // Row 0 removes the override, and row 3 picks kTiers[2], medium.
    const std::optional<ScreenTier> tier = index == 0 ? std::nullopt : std::optional(kTiers[index - 1]);
    settings().setClassificationOverride(tier);
    identity().saveClassificationOverride(tier);
    safePrint(QStringLiteral("Classification override set to: ") +
                  (tier ? screenTierName(*tier) : QStringLiteral("automatic")) +
                  QStringLiteral(" — refreshing to apply"),
              3);
    // The refresh comes after the override is set and stored, so content reloaded by the hook can
    // already use the new tier.
    refreshApp();
}
