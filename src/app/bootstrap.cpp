/*
 * Brings the player up in a fixed order: saved settings, record store, configuration, log service,
 * then the services that report through the log. Problems found before the log runs are held as
 * text or asked for again once it does. A record store that does not open or a survey queue that
 * fails to initialise leaves the player running, while other exceptions become a failed Outcome
 * with the error text. Handlers for later errors are installed as the last step of a successful
 * start.
 */
#include "app/bootstrap.h"

#include <QQmlEngine>
#include <QQmlError>
#include <QStandardPaths>

#include <cstdio>
#include <execinfo.h>
#include <stdexcept>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "core/appsettings.h"
#include "base/clock.h"
#include "core/devicereport.h"
#include "core/identitymanager.h"
#include "base/logservice.h"
#include "core/notificationservice.h"
#include "core/orientationcontroller.h"
#include "core/platformchannel.h"
#include "base/uncaughterrors.h"
#include "capability/screencapabilityservice.h"
#include "media/assetmanager.h"
#include "media/hlsrenditioncache.h"
#include "storage/preferencestore.h"
#include "storage/recordstore.h"
#include "survey/surveysubmissionqueue.h"

namespace Bootstrap {

namespace {

// Flushed line by line, so a message is out even if the process ends right after it. It does not
// need the log service, which is why the early steps and the boot error use it.
void printConsole(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Describes the stack at the call, at most 32 frames. Called from a catch block, it shows where
// the exception was caught, because the frames below have already been unwound.
QString stackTrace()
{
    void *frames[32];
    const int count = backtrace(frames, 32);
    char **symbols = backtrace_symbols(frames, count);
    QString text;
    // The symbols are null when their block could not be allocated; the text is then empty, and
    // freeing null does nothing.
    for (int i = 0; i < count && symbols; ++i)
        text += QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
    std::free(symbols); // NOLINT: backtrace_symbols hands over one malloc'd block
    return text.trimmed();
}

// Empty when the store is open, else why not. A player without a durable store still plays, and
// each use of the store tries it again; so this is reported, never thrown: the configuration and
// the log service come after it.
QString openRecordStore()
{
    // The playback boxes are kept across restarts: what an earlier run did not deliver is still
    // owed to the server, and the tracker closes what that run left open.
    auto *store = RecordStore::instance();
    // The problem goes to the console at once and back to the caller, which repeats it in the log
    // later.
    if (store->open())
        return {};
    const QString problem = QStringLiteral("Record store could not be opened: ") + store->lastError();
    printConsole(problem);
    return problem;
}

// Must run after LogService::init, as it writes to the log as well as sending a notification.
void reportNoDurableStore(const QString &problem)
{
    safePrint(QStringLiteral("❌ ") + problem +
                  QStringLiteral(" — until it opens, survey submissions are kept in memory and proof of play is not "
                                 "recorded"),
              1);
    DeviceNotification notification(
        DeviceNotificationCode::appCrashed,
        nlohmann::ordered_json{{"error", (QStringLiteral("Record store unavailable: ") + problem).toStdString()}});
    UncaughtErrors::runDetached(NotificationService::report(notification));
}

// The HTTP client already verifies certificates against the system's trust store; there is
// nothing to relax or replace process-wide.
void installHttpOverrides() {}

} // namespace

// Copies the stored preferences into AppSettings. A preference that was never stored takes the
// default given here, so a new player starts with sound, interaction and full screen on. The
// classification override has no default and is passed on as read.
void loadSettings()
{
    auto &id = IdentityManager::instance();
    const bool muteAudio = id.get_muteAudioValue().value_or(false);
    const bool launchOnStartup = id.get_launchOnStartup().value_or(true);
    const bool allowInteraction = id.get_allowInteraction().value_or(true);
    const QString contentFit = id.getContentFit().value_or(QStringLiteral("original"));
    const bool fullScreen = id.getFullScreen().value_or(true);
    const bool enableLogging = id.getEnableLogging().value_or(true);
    const bool softwareDecoding = id.getSoftwareDecoding().value_or(true);
    const bool verboseLogging = id.getVerboseLogging().value_or(true);
    const auto classificationOverride = id.getClassificationOverride();

    auto &settings = AppSettings::instance();
    settings.setMuteAudio(muteAudio);
    settings.setLaunchOnStartup(launchOnStartup);
    settings.setAllowInteraction(allowInteraction);
    settings.setContentFit(contentFit);
    settings.setFullScreen(fullScreen);
    settings.setEnableLogging(enableLogging);
    settings.setSoftwareDecoding(softwareDecoding);
    settings.setVerboseLogging(verboseLogging);
    settings.setClassificationOverride(classificationOverride);

    // Start-up does not await the change of window mode.
    UncaughtErrors::runDetached(AppSettings::enableFullScreen(fullScreen));
}

QCoro::Task<bool> requestPermissions()
{
    const PlatformCallResult tv = co_await PlatformChannel::instance().invokeMethod(QStringLiteral("isTv"));
    // The type is checked first because get<bool> throws on a value of another type.
    const bool isTv = tv.hasValue() && tv.value.is_boolean() && tv.value.get<bool>();
    // A desktop has no storage, location or overlay permissions to ask for: they are granted.
    Q_UNUSED(isTv);
    co_return true;
}

int getAndroidVersion()
{
    return 0;
}

// Keeps connection errors out of the crash notifications, by a case-sensitive search anywhere in
// the text. Both names are needed: "WebSocketChannelException" does not contain "SocketException",
// whereas "WebSocketException" does and is caught by the second test.
bool shouldReportCrash(const QString &errorText)
{
    return !errorText.contains(QLatin1String("WebSocketChannelException")) &&
           !errorText.contains(QLatin1String("SocketException"));
}

void reportCrash(const QString &errorText)
{
    if (!shouldReportCrash(errorText))
        return;
    DeviceNotification notification(DeviceNotificationCode::appCrashed,
                                    nlohmann::ordered_json{{"error", errorText.toStdString()}});
    UncaughtErrors::runDetached(NotificationService::report(notification));
}

// Call it once per engine: each call adds another connection, and every QML error would then be
// reported twice. A null engine skips the QML part and still sets the handler for uncaught errors.
void installCrashHandlers(QQmlEngine *qmlEngine)
{
    if (qmlEngine) {
        // The engine prints its errors to the console itself; each is then reported.
        QObject::connect(qmlEngine, &QQmlEngine::warnings, qmlEngine, [](const QList<QQmlError> &errors) {
            for (const QQmlError &error : errors)
                reportCrash(error.toString());
        });
    }
    UncaughtErrors::setHandler([](const QString &errorText) {
        // Printed before the filter in reportCrash, so a connection error still shows on the
        // console.
        printConsole(QStringLiteral("Uncaught error: ") + errorText);
        reportCrash(errorText);
    });
}

QCoro::Task<Outcome> safeBootstrap(QQmlEngine *qmlEngine)
{
    try {
        loadSettings();
        // Kept until the log service runs, further down, where it can be logged and reported.
        const QString storeProblem = openRecordStore();
        installHttpOverrides();
        co_await requestPermissions();

        // A configuration error is thrown so that it ends in the same catch block as the other
        // failures.
        if (const auto error = AppConfig::load())
            throw std::runtime_error(error->toStdString());

        auto &id = IdentityManager::instance();
        // Saved before the log service starts, because its arguments are read back from the
        // identity manager.
        id.save_IpAddress(AppConfig::ipAddress());
        id.save_PortServiceIp(AppConfig::portService());
        id.save_ConnectionType(AppConfig::connectionType());

        co_await LogService::init(id.get_IpAddress(), id.get_PortServiceIp(), id.get_ConnectionType());
        safePrint("🚀 App Started");
        DeviceReport::install();
        if (auto *prefs = PreferenceStore::instance(); prefs && !prefs->loadProblem().isEmpty())
            safePrint(QStringLiteral("⚠️ ") + prefs->loadProblem(), 1);
        RecordStore *store = RecordStore::instance();
        // Asked even when the store did open, so a problem noted on the way is logged too.
        if (const QString problem = store->openProblem(); !problem.isEmpty())
            safePrint(QStringLiteral("⚠️ ") + problem, 1);
        // Signals are not replayed: only repairs made from here on reach the log through this
        // connection.
        QObject::connect(store, &RecordStore::repaired, store,
                         [](const QString &report) { safePrint(QStringLiteral("⚠️ ") + report, 1); });
        if (!storeProblem.isEmpty())
            reportNoDurableStore(storeProblem);

        OrientationController::instance().init();

        // A standard exception from the queue costs only the queue's initialisation. Anything else
        // thrown passes this handler and fails the whole start.
        try {
            co_await SurveySubmissionQueue::instance().initialize();
        } catch (const std::exception &e) {
            printConsole(QStringLiteral("SurveySubmissionQueue init failed: ") + QString::fromUtf8(e.what()));
        }

        co_await ScreenCapabilityService::instance().initialize();
        AssetManager::instance().setHlsRenditionCache(std::make_shared<HlsRenditionDownloader>());

        // A start that failed earlier returns without these handlers.
        installCrashHandlers(qmlEngine);
        co_return Outcome{true, QString()};
    } catch (...) {
        // The exception must be described inside the handler, while it is still the current one.
        // The console is used because the failure may have come before the log service. Nothing
        // can be awaited here, as the language forbids co_await in a catch block.
        const QString error = UncaughtErrors::describe(std::current_exception());
        printConsole(QStringLiteral("BOOT ERROR: ") + error + QLatin1Char('\n') + stackTrace());
        co_return Outcome{false, error};
    }
}

} // namespace Bootstrap
