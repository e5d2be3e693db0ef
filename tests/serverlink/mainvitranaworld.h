/*
 * Builds a MainVitrana with all its services in the test process and moves it along by turning the
 * event loop and a test clock together. A test calls setUp(), which ends in openStores(), prepares
 * the server, creates or starts the screen and waits with pumpUntil(). stopProcess() and
 * restartProcess() play the end and the new start of the program over the same files and the same
 * server. The services hold raw pointers to each other and are also reachable through
 * setInstance(), so tearDown() has to run before a world is discarded.
 */
#pragma once

// One screen's world for the main-screen tests: its folders, preference file, record store, test
// clock, the fake management server on loopback and every service the main screen reaches,
// installed process-wide (the view test creates the screen from QML) and torn down in order.

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "core/appconfig.h"
#include "core/appsettings.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/devicereport.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "core/networkhelpers.h"
#include "core/notificationservice.h"
#include "core/orientationcontroller.h"
#include "core/platformchannel.h"
#include "core/resourcechecks.h"
#include "fakes/contentstage.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/fakeplatformchannel.h"
#include "media/assetmanager.h"
#include "render/contentslot.h"
#include "serverlink/mainvitrana.h"
#include "serverlink/screenshotservice.h"
#include "proofofplay/sessiontracker.h"
#include "storage/preferencestore.h"
#include "storage/recordstore.h"

namespace mainvitranatest {

using Json = nlohmann::ordered_json;

// setUp() writes this and the two texts below into the configuration, so tests can compare what
// the screen sends or shows with the same constants.
inline const QString kRealm = QStringLiteral("vitrana-test-realm");
inline const QString kTitle = QStringLiteral("Connect your display");
inline const QString kSubtitle = QStringLiteral("Type the code below into the portal to pair");
// Handed out by the fake server at registration and looked for in the log by logHoldsAKey().
inline const QString kDeviceKey = QStringLiteral("fake-device-api-key");

// Device facts without asking the machine.
class FixedProbe : public DeviceInfoProbe {
public:
    QString platformName() const override { return QStringLiteral("linux"); }
    OsRelease osRelease() override { return {QStringLiteral("Debian GNU/Linux"), QStringLiteral("12"), QString()}; }
    // Ignores the time it is given, so reports do not change with the season or the machine.
    TimeZoneFacts timeZone(const QDateTime &) override { return {QStringLiteral("UTC"), 0}; }
    ProbeResult<QString> ianaTimeZone() override { return ProbeResult<QString>::ok(QStringLiteral("Etc/UTC")); }
    QCoro::Task<ProbeResult<CpuFacts>> cpu() override
    {
        // With no wait in the body, the result is ready as soon as the task is created, and a
        // device report does not depend on how fast the machine answers.
        co_return ProbeResult<CpuFacts>::ok(CpuFacts{QStringLiteral("Test CPU"), 4, 8, 2400.0});
    }
    QCoro::Task<ProbeResult<MemoryFacts>> memory() override
    {
        co_return ProbeResult<MemoryFacts>::ok(MemoryFacts{8000000, 6000000, 7000000, 1000, 50000, 10000000, 9000000});
    }
    QCoro::Task<ProbeResult<StorageFacts>> storage() override
    {
        co_return ProbeResult<StorageFacts>::ok(StorageFacts{1048576.0 * 1000, 1048576.0 * 9000});
    }
};

// Builds the assignment body for one published video. The file, the reference and the object id
// vary; mediaId stays 501 whatever objectId is, so the two ids can be told apart in what the
// screen sends or stores.
inline Json mediaAssignment(const QString &file, const QString &reference,
                            const QString &objectId = QStringLiteral("77"))
{
    // Started explicitly as an object and filled key by key; ordered_json keeps the keys in this
    // order when the body is written out.
    Json object = Json::object();
    object["mediaId"] = 501;
    object["name"] = "Clip";
    object["filePath"] = file.toStdString();
    object["mediaType"] = "video";
    object["publishedRefId"] = reference.toStdString();
    object["isPublished"] = true;
    Json body = Json::object();
    body["assignmentId"] = "A-1";
    body["objectType"] = "media";
    body["objectId"] = objectId.toStdString();
    body["screenName"] = "Lobby";
    body["assignedAt"] = "2026-01-15T09:00:00Z";
    body["assignedObject"] = object;
    return body;
}

// Owns everything and hands out borrowed pointers. Services capture this in callbacks, so a world
// must stay at one address from setUp() to tearDown(). The folder, clock, server and stage outlive
// a restart; the stores, services and screen do not.
struct ScreenWorld {
    // The folder and its files are removed when this is destroyed, so it has to go after
    // everything that reads or writes there.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestClock> clock;
    std::unique_ptr<FakeManagementServer> server;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<IdentityManager> ids;
    std::unique_ptr<RecordStore> records;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<FakePlatformChannel> channel;
    std::unique_ptr<NotificationService> notifications;
    std::unique_ptr<DeviceReport> report;
    std::unique_ptr<ResourceChecks> checks;
    std::unique_ptr<OrientationController> orientation;
    std::unique_ptr<AssetManager> cache;
    std::unique_ptr<SessionTracker> tracker;
    // Set before createScreen(): the screen shows its content in a window of its own.
    bool showsContent = false;
    // Made at the first createScreen() that needs it and kept over restarts, so the next screen
    // draws into the same slot.
    std::unique_ptr<ContentStage> stage;
    std::unique_ptr<MainVitrana> screen;
    // Collects what the log service writes to its console sink; logText() adds it to the contents
    // of the log file.
    QByteArray console;
    // Read anew at each call by the orientation controller and the screen's callbacks, so a test
    // can change it while the screen runs.
    QSize physicalSize{1920, 1080};
    // Set before setUp(): the server speaks https with this certificate and the screen is
    // configured for https.
    std::optional<QSslConfiguration> tls;

    // One source for the configuration file and the saved identity, so both agree with the way the
    // server was set up.
    QString scheme() const { return tls ? QStringLiteral("https") : QStringLiteral("http"); }

    // The picture the screenshot service uploads of the content on the stage.
    QImage uploadedScreenshot()
    {
        // Uses a screenshot service of its own beside the screen's. The stage must exist, so
        // showsContent has to be set before createScreen().
        ScreenshotService::Options options;
        options.clock = clock.get();
        options.identity = ids.get();
        ScreenshotService service(options);
        service.setContentItem(stage->slot());
        // Makes the first upload found below the one asked for here. It also empties the log that
        // count() reads, so counts a test still needs must be taken before.
        server->clearLog();
        service.captureAndUploadScreenshot();
        const auto uploads = [this] { return server->requests("POST", QStringLiteral("/screenshots/upload")); };
        // The service is a local object and has to live while the upload is under way, so the wait
        // is done here. No upload in time, or one without parts, gives a null image.
        if (!pumpUntil([&] { return !uploads().isEmpty(); }))
            return {};
        const QList<FakeMultipartPart> parts = uploads().first().multipartParts();
        return parts.isEmpty() ? QImage() : QImage::fromData(parts.first().data, "PNG");
    }

    QString path(const QString &name) const { return dir->filePath(name); }
    QString mediaDir() const { return path(QStringLiteral("served-media")); }
    // Lies below the support folder that openStores() hands to the cache.
    QString cacheDir() const { return path(QStringLiteral("support/AssetsVT")); }

    // Everything: folders, clock, logging, the server on loopback and the configuration.
    bool setUp()
    {
        // Keeps code that asks for the standard folders away from the real user's data.
        QStandardPaths::setTestModeEnabled(true);
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            return false;
        // Every world starts at 09:00 UTC on the same day. The clock is installed before logging
        // and the services, so whatever asks for the process-wide clock finds this one.
        clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc()));
        Clock::setInstance(clock.get());
        console.clear();
        LogService::resetForTests();
        // Folder and console sink are set before init(), so that logging goes to the world's
        // folder from its first line.
        LogService::setDocumentsDirForTests(path(QStringLiteral("docs")));
        LogService::setConsoleSinkForTests([this](const QByteArray &bytes) { console += bytes; });
        QCoro::waitFor(LogService::init(QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("http")));
        AppState::resetForTests();

        server = std::make_unique<FakeManagementServer>();
        // The certificate has to be in place before the server listens, and the port written to
        // the configuration further down is taken after it listens.
        if (tls)
            server->setTls(*tls);
        if (!server->listen())
            return false;
        QDir().mkpath(mediaDir());
        server->setStaticDir(mediaDir(), QStringLiteral("/media"));

        QFile config(path(QStringLiteral("config.json")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        Json values = Json::object();
        values["connectionType"] = scheme().toStdString();
        values["ipAddress"] = "127.0.0.1";
        values["portService"] = QString::number(server->port()).toStdString();
        values["XRealm"] = kRealm.toStdString();
        values["connectScreenTitle"] = kTitle.toStdString();
        values["connectScreenSubtitle"] = kSubtitle.toStdString();
        values["noRegistryMessage"] = "Waiting for a registration";
        values["productionLable"] = "Production";
        values["copySuccess"] = "Code copied";
        // The probe for an internet connection is pointed at the fake server, so the tests need no
        // network beyond loopback.
        values["internetProbeHost"] = server->url(QStringLiteral("/health")).toString().toStdString();
        config.write(jsonToBytes(values));
        // Writes out what is still buffered, so that load() reads the complete file.
        config.close();
        // A result that tests true means that loading failed.
        if (AppConfig::load(config.fileName()))
            return false;

        openStores();
        return true;
    }

    // The stores and services over the world's files: a (re)start of the process.
    void openStores()
    {
        // Each object is installed as the process-wide instance right after it is made and before
        // the next one is built, so a constructor that looks up an earlier service finds it. A new
        // service belongs after those it borrows from, and needs its counterpart in stopProcess().
        prefs = std::make_unique<PreferenceStore>(path(QStringLiteral("prefs.json")));
        PreferenceStore::setInstance(prefs.get());
        ids = std::make_unique<IdentityManager>(prefs.get());
        IdentityManager::setInstance(ids.get());
        // Saved at each start from the running server, so the stored address is right after a
        // restart too.
        ids->save_ConnectionType(scheme());
        ids->save_IpAddress(QStringLiteral("127.0.0.1"));
        ids->save_PortServiceIp(QString::number(server->port()));
        records = std::make_unique<RecordStore>(path(QStringLiteral("records")));
        RecordStore::setInstance(records.get());
        settings = std::make_unique<AppSettings>();
        AppSettings::setInstance(settings.get());
        channel = std::make_unique<FakePlatformChannel>();
        PlatformChannel::setInstance(channel.get());
        notifications = std::make_unique<NotificationService>(prefs.get(), ids.get());
        NotificationService::setInstance(notifications.get());
        report = std::make_unique<DeviceReport>(std::make_unique<FixedProbe>(), DeviceReport::DiagnosticsRunner{},
                                                channel.get(), prefs.get(), clock.get());
        DeviceReport::setInstance(report.get());
        // The callback drops the notifications, so resource checks send nothing on from here.
        checks = std::make_unique<ResourceChecks>(report.get(), clock.get(), [](const DeviceNotification &) {});
        ResourceChecks::setInstance(checks.get());
        orientation = std::make_unique<OrientationController>(clock.get(), [this] { return physicalSize; });
        OrientationController::setInstance(orientation.get());
        AssetManager::Options cacheOptions;
        cacheOptions.supportDir = path(QStringLiteral("support"));
        cacheOptions.clock = clock.get();
        cacheOptions.identity = ids.get();
        // No profile is offered to the cache, and dependencies() does the same for the screen, so
        // both work without one.
        cacheOptions.profile = [] { return std::optional<ScreenProfile>(); };
        cache = std::make_unique<AssetManager>(cacheOptions);
        AssetManager::setInstance(cache.get());
        SessionTrackerDependencies trackerDeps;
        trackerDeps.store = records.get();
        trackerDeps.identity = ids.get();
        trackerDeps.clock = clock.get();
        trackerDeps.documentsDir = path(QStringLiteral("docs"));
        tracker = std::make_unique<SessionTracker>(trackerDeps);
        SessionTracker::setInstance(tracker.get());
    }

    // Collects borrowed pointers to the current services. They are good until stopProcess(), so
    // the result is used at once and not kept over a restart.
    MainVitranaDependencies dependencies()
    {
        MainVitranaDependencies deps;
        deps.clock = clock.get();
        deps.identity = ids.get();
        deps.settings = settings.get();
        deps.tracker = tracker.get();
        deps.deviceReport = report.get();
        deps.resourceChecks = checks.get();
        deps.channel = channel.get();
        deps.orientation = orientation.get();
        deps.capabilityProfile = [] { return std::optional<ScreenProfile>(); };
        deps.physicalResolution = [this] { return QSizeF(physicalSize); };
        return deps;
    }

    // The screen, not yet started (tests attach their spies first).
    MainVitrana *createScreen()
    {
        // A screen that is already there is replaced: the new one is built first and the old one
        // destroyed by the assignment. Pointers from an earlier call are then no longer valid.
        screen = std::make_unique<MainVitrana>(dependencies());
        if (showsContent) {
            if (!stage)
                stage = std::make_unique<ContentStage>(QSize(320, 180));
            screen->setContentSlot(stage->slot());
        }
        return screen.get();
    }

    MainVitrana *startScreen()
    {
        // Keeps a screen made earlier with createScreen(), so that spies attached to it see the
        // start.
        if (!screen)
            createScreen();
        screen->start();
        return screen.get();
    }

    // The fake knows the screen as paired, typed and assigned a video served from /media.
    void pairAtTheServer(const QString &registryId = QStringLiteral("FAKE-REG-0001"),
                         const QString &screenId = QStringLiteral("SCR-1"))
    {
        // Only the server is told here, not the screen, which learns of its pairing when it asks.
        // Call this before the start for a screen that should find itself paired from the
        // beginning.
        server->setRegistration(registryId, QStringLiteral("/qr/") + registryId + QStringLiteral(".png"), kDeviceKey);
        server->pairScreen(registryId, screenId, QStringLiteral("COMP-1"), QStringLiteral("Lobby"));
        // The app key is spelled again in logHoldsAKey(); the two have to stay the same or that
        // check no longer looks for it.
        server->setScreenType(screenId, QStringLiteral("hall"), QStringLiteral("app-key-SECRET"));
        // 4096 equal bytes, enough to download and cache but not a video that could be decoded.
        serveMedia(QStringLiteral("clip.mp4"), QByteArray(4096, 'v'));
        server->setAssignment(screenId, mediaAssignment(QStringLiteral("/media/clip.mp4"), QStringLiteral("ref-1")));
    }

    // Starts the screen and waits until its road has ended once.
    bool startAndFinishRoad()
    {
        MainVitrana *created = createScreen();
        // The spy is attached between creating and starting, so an early end of the road is
        // counted as well. Waiting for at least one signal lets the road end more than once.
        QSignalSpy finished(created, &MainVitrana::initializeAppFinished);
        created->start();
        return pumpUntil([&] { return finished.count() >= 1; });
    }

    // A screen paired at the server, its road ended and its command socket open; captureItem is what
    // its screenshots show.
    bool startConnected(const QString &registryId, const QString &screenId, QQuickItem *captureItem = nullptr)
    {
        pairAtTheServer(registryId, screenId);
        MainVitrana *created = createScreen();
        // Set before start(), so the item is in place for the first screenshot asked for over the
        // socket.
        if (captureItem)
            created->setCaptureItem(captureItem);
        QSignalSpy finished(created, &MainVitrana::initializeAppFinished);
        created->start();
        if (!pumpUntil([&] { return finished.count() >= 1; }))
            return false;
        // Asks both ends: the server must list the socket under this registration and the screen
        // must regard itself as connected. Each of the two waits has its own time limit.
        return pumpUntil(
            [&] { return server->connectedSockets().contains(registryId) && screen->isSocketConnected(); });
    }

    // Lets the screen work through what it has, the clock moving stepMs a turn.
    void settle(int turns = 40, qint64 stepMs = 10)
    {
        // Runs all turns whether or not something happens, which suits checks that something does
        // not happen. The defaults move the test clock by 40 times 10, or 400 ms, and take at
        // least 80 ms of real time.
        for (int i = 0; i < turns; ++i) {
            QTest::qWait(2);
            clock->advance(stepMs);
        }
    }

    // Whether the device key or the app key reached a log line.
    bool logHoldsAKey() const
    {
        const QString log = logText();
        return log.contains(kDeviceKey) || log.contains(QStringLiteral("app-key-SECRET"));
    }

    bool playsContent() const { return screen && screen->screen() == QLatin1String("content"); }

    // The process ends: the screen and every service go, the files stay.
    void stopProcess()
    {
        // Goes against the order of openStores(), beginning with the screen because it uses all
        // the others. Each instance is cleared before its object is destroyed, so no lookup in
        // between finds a dead one. A second call does no harm, as resetting an empty pointer has
        // no effect.
        screen.reset();
        AssetManager::setInstance(nullptr);
        SessionTracker::setInstance(nullptr);
        tracker.reset();
        // Brings waiting manifest writes to disk, so the cache of the next start finds them. The
        // cache is missing when setUp() gave up early or the process was already stopped.
        if (cache)
            cache->flushManifestWrites();
        cache.reset();
        OrientationController::setInstance(nullptr);
        orientation.reset();
        ResourceChecks::setInstance(nullptr);
        checks.reset();
        DeviceReport::setInstance(nullptr);
        report.reset();
        NotificationService::setInstance(nullptr);
        notifications.reset();
        PlatformChannel::setInstance(nullptr);
        channel.reset();
        AppSettings::setInstance(nullptr);
        settings.reset();
        RecordStore::setInstance(nullptr);
        records.reset();
        IdentityManager::setInstance(nullptr);
        ids.reset();
        PreferenceStore::setInstance(nullptr);
        prefs.reset();
        AppState::resetForTests();
    }

    void restartProcess()
    {
        // The server keeps its pairing and the files stay, but there is no screen afterwards:
        // create a new one and fetch all service pointers again.
        stopProcess();
        openStores();
    }

    void tearDown()
    {
        stopProcess();
        // After the screen, which was given the stage's slot.
        stage.reset();
        server.reset();
        // The log is written out and its settings reset while the folder still exists. The reset
        // also comes before the world goes, since the console sink appends to a member of it.
        LogService::flush();
        LogService::resetForTests();
        AppConfig::resetForTests();
        Clock::setInstance(nullptr);
        clock.reset();
        dir.reset();
    }

    // Everything logged so far, all levels.
    QString logText() const
    {
        // Flushed first so that the file is complete. File and console texts are joined, so a line
        // that went to both appears twice: look for presence here, not for counts. If the file
        // can't be opened, the console text is returned alone.
        LogService::flush();
        QFile file(LogService::currentLogFile());
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return text + QString::fromUtf8(console);
    }

    // Runs the event loop, moving the test clock on by stepMs each turn, until done() holds.
    bool pumpUntil(const std::function<bool()> &done, qint64 stepMs = 10, int realLimitMs = 8000)
    {
        // The condition is tested before the first turn, so one that already holds costs no time.
        // The limit is in real time: 8000 ms with turns of at least 2 ms allow about 4000 turns,
        // which moves the test clock by 40 s at most with the default step. Waiting for a longer
        // timer needs a larger stepMs; 0 leaves the clock alone.
        QElapsedTimer watch;
        watch.start();
        while (!done()) {
            if (watch.elapsed() > realLimitMs)
                return false;
            QTest::qWait(2);
            if (stepMs > 0)
                clock->advance(stepMs);
        }
        return true;
    }

    // Moves the clock in steps so that work started by each timer gets its turn.
    void advance(qint64 ms, qint64 stepMs = 100)
    {
        // The last step is cut to what remains: 250 ms in steps of 100 gives 100, 100 and 50.
        // stepMs must be above 0 or the loop does not end. Events are processed once a step
        // without waiting, so use pumpUntil() for answers from the server.
        for (qint64 done = 0; done < ms; done += stepMs) {
            clock->advance(std::min(stepMs, ms - done));
            QCoreApplication::processEvents();
        }
    }

    int count(const QByteArray &method, const QString &pathOrPattern) const
    {
        // Counts since the server's log was last cleared, which uploadedScreenshot() also does.
        return static_cast<int>(server->requests(method, pathOrPattern).size());
    }

    // A media file the fake serves under /media/<name>.
    void serveMedia(const QString &name, const QByteArray &bytes) const
    {
        // Needs the folder that setUp() makes. A file of the same name is replaced, which lets a
        // test change what the server delivers, and it is closed when the function returns.
        QFile file(QDir(mediaDir()).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    std::optional<Json> storedJson(const QString &key) const
    {
        // Reads through the open store, so it can't be used between stopProcess() and
        // openStores(). A key that was never saved gives nullopt.
        const auto text = prefs->getString(key);
        if (!text)
            return std::nullopt;
        return parseJson(text->toUtf8());
    }
};

} // namespace mainvitranatest
