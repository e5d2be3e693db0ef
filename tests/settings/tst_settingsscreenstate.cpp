/*
 * Tests the state behind a settings screen: switches, notes, labels, the screen name request and
 * the maintenance actions. A test builds the state from hooks and services, acts on it, then
 * checks what reached the hooks, the preference store, the log or a fake HTTP server. The hooks
 * count calls and give prepared answers; with some of them set to null the state takes its own
 * route, such as emptying the real log file. Time is a clock moved by hand, so notes and delayed
 * actions end when a test advances it. init() and cleanup() rebuild the shared objects and globals
 * around a test.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/logservice.h"
#include "capability/screencapabilityprobe.h"
#include "capability/screencapabilityservice.h"
#include "core/appsettings.h"
#include "core/appstate.h"
#include "core/identitymanager.h"
#include "fakes/fakemanagementserver.h"
#include "media/assetmanager.h"
#include "settings/settingsscreenstate.h"
#include "storage/preferencestore.h"
#include "fakes/testsupport.h"
#include "widgets/hdmiinputcontroller.h"

using Switch = SettingsScreenState::Switch;
// Lets the enum travel through a QVariant, which the data column of eachSwitchSetsAndStores_data()
// needs. The macro has to stand outside any namespace and before that use.
Q_DECLARE_METATYPE(SettingsScreenState::Switch)

namespace {

// A machine that is never classified: the labels then read "Unknown".
class UnclassifiedProbe : public ScreenCapabilityProbe {
public:
    QString platformName() const override { return QStringLiteral("linux"); }
    // With no release, hardware facts or memory reading there is nothing to derive a tier from, so
    // the actual and the effective classification both stay unknown.
    std::optional<OperatingSystemRelease> operatingSystemRelease(QString *) override { return std::nullopt; }
    std::optional<PlatformHardwareFacts> hardwareFacts(QString *) override { return std::nullopt; }
    std::optional<qint64> freePhysicalMemoryBytes(QString *) override { return std::nullopt; }
    DisplayReading display() override { return {1920, 1080, 1.0, 60.0, {}}; }
    int runtimeProcessorCount() const override { return 2; }
    qint64 benchmarkWorkload(int) const override { return 10; }
};

} // namespace

class TestSettingsScreenState : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<ScreenCapabilityService> m_capability;
    std::unique_ptr<HdmiInputController> m_hdmi;
    std::unique_ptr<HdmiInputService> m_hdmiService;
    int m_refreshes = 0;
    int m_resets = 0;
    int m_closes = 0;
    // Queue of answers for the restart hook, used up from the front. A text is the reason a
    // restart failed; once the queue is empty the hook answers nullopt, which counts as success.
    QList<std::optional<QString>> m_restartAnswers;
    int m_restarts = 0;
    bool m_pinsCleared = true;
    bool m_launchAccepted = true;
    QList<bool> m_fullScreenCalls;

    // Builds the default hooks, which write to the counters and read the flags of this object at
    // call time, so a test may change a flag after the state is built. A test that needs another
    // behaviour replaces single hooks before handing the set to makeState().
    SettingsScreenState::Hooks hooks()
    {
        SettingsScreenState::Hooks h;
        h.refresh = [this] { ++m_refreshes; };
        h.resetPairing = [this] { ++m_resets; };
        h.close = [this] { ++m_closes; };
        h.clearHostKeyPins = [this] { return m_pinsCleared; };
        h.clearMediaCache = [] {};
        // This coroutine and the next one finish without suspending, so no part of them runs after
        // the call returns.
        h.setLaunchOnStartup = [this](bool) -> QCoro::Task<bool> { co_return m_launchAccepted; };
        h.enableFullScreen = [this](bool on) -> QCoro::Task<> {
            m_fullScreenCalls.append(on);
            co_return;
        };
        h.clearCachedDeviceInfo = [] {};
        h.restart = [this]() -> std::optional<QString> {
            ++m_restarts;
            return m_restartAnswers.isEmpty() ? std::nullopt : m_restartAnswers.takeFirst();
        };
        return h;
    }

    // The state gets plain pointers to objects owned by the fixture. Tests keep it in a local
    // variable, so it is gone before cleanup() releases them.
    std::unique_ptr<SettingsScreenState> makeState(SettingsScreenState::Hooks h)
    {
        return std::make_unique<SettingsScreenState>(
            std::move(h), SettingsScreenState::Services{m_world.settings.get(), m_world.ids.get(), m_world.clock.get(),
                                                        m_capability.get(), m_hdmi.get()});
    }
    std::unique_ptr<SettingsScreenState> makeState() { return makeState(hooks()); }

    // Stores the server address, screen id and company id that the screen name request is built
    // from. The server must already be listening, as its port is saved here. Call it before
    // makeState() if the request is to go out on creation.
    void pair(const QString &screenId)
    {
        m_world.saveServer(m_server->port());
        m_world.ids->save_ScreenId(screenId);
        m_world.ids->save_CompanyId(QStringLiteral("co-7"));
    }

    // Waits on the clock: moves it on whenever a timer is pending until the task is done.
    template <typename T> T driveClock(QCoro::Task<T> task, qint64 step)
    {
        // A real timer that fires while waitFor() below runs the event loop. Without it a task
        // that waits on the hand-moved clock would never finish, since nothing else moves that
        // clock. It is local, so it stops when the function returns.
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [this, step] {
            // Time moves only while something waits for it. Otherwise the clock would run ahead
            // during real work, such as file access, and later checks on times would lose their
            // footing.
            if (m_world.clock->activeTimers() > 0)
                m_world.clock->advance(step);
        });
        driver.start(1);
        return QCoro::waitFor(std::move(task));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        IdentityManager::setInstance(m_world.ids.get());
        // Sends exports into the test's own folder. The folder is only named here, not created:
        // exportLogs() depends on it being absent until the test makes it.
        LogService::setDownloadsDirForTests(m_world.path(QStringLiteral("Downloads")));
        // This state is global, so a device key set by one test would otherwise still be there in
        // the next. cleanup() resets it once more.
        AppState::resetForTests();
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        m_capability = std::make_unique<ScreenCapabilityService>(
            std::make_shared<UnclassifiedProbe>(), m_world.prefs.get(), m_world.settings.get(), m_world.clock.get());
        m_hdmiService = std::make_unique<HdmiInputService>();
        m_hdmi = std::make_unique<HdmiInputController>(m_hdmiService.get(), m_world.prefs.get(), m_world.clock.get());
        // Qt Test runs every test function and data row on the same object, so counters, flags and
        // answers must be put back by hand.
        m_refreshes = m_resets = m_closes = m_restarts = 0;
        m_restartAnswers.clear();
        m_pinsCleared = true;
        m_launchAccepted = true;
        m_fullScreenCalls.clear();
    }

    void cleanup()
    {
        // Left to the order of declaration, the service would be destroyed before the controller
        // that was given a pointer to it, so both are released here in the right order.
        m_hdmi.reset();
        m_hdmiService.reset();
        m_capability.reset();
        m_server.reset();
        AppState::resetForTests();
        m_world.tearDown();
    }

    void textSizesFollowTheWholeWindow_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("title");
        QTest::addColumn<qreal>("body");
        // The rows agree with one percent of the longer side, held between 16 and 22 for the title
        // and between 12 and 18 for the body. Here 1920 gives 19.2, which the title keeps and the
        // body cuts to 18. In the next row 1280 gives 12.8, which the body keeps and the title
        // raises to 16.
        QTest::newRow("portrait: body at its cap") << 1080.0 << 1920.0 << 19.2 << 18.0;
        QTest::newRow("landscape: title at its floor") << 1280.0 << 720.0 << 16.0 << 12.8;
        QTest::newRow("very large: both capped") << 2200.0 << 1200.0 << 22.0 << 18.0;
        QTest::newRow("tiny: both at their floors") << 640.0 << 480.0 << 16.0 << 12.0;
    }
    void textSizesFollowTheWholeWindow()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QFETCH(qreal, title);
        QFETCH(qreal, body);
        auto state = makeState();
        state->setWindowSize(width, height);
        QVERIFY(qFuzzyCompare(state->titleSize(), title));
        QVERIFY(qFuzzyCompare(state->bodySize(), body));
    }

    void tierLabels()
    {
        QCOMPARE(SettingsScreenState::tierLabel(std::nullopt), QStringLiteral("Unknown"));
        const QStringList labels{"Very Low", "Low", "Medium", "High", "Very High", "Excellent"};
        auto state = makeState();
        // The automatic entry comes first, so a tier's position in this list is one higher than
        // its place among the labels. chooseClassification() takes these positions.
        QCOMPARE(state->classificationOptions(), QStringList{"Automatic (use actual classification)"} + labels);
        QCOMPARE(state->actualClassificationText(), QStringLiteral("Actual classification: Unknown"));
        QCOMPARE(state->effectiveClassificationText(), QStringLiteral("Effective classification: Unknown"));
    }

    void screenNameFromTheServer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        // Three outcomes are told apart: a name is shown as sent, a body without a name gives the
        // fixed text "Screen Name", and a reply with no body, an error status or unreadable JSON
        // leaves the dash. The error row carries a valid name to show that the status decides
        // first.
        QTest::newRow("the body's name") << 200 << QByteArray("{\"body\":{\"name\":\"Lobby 2\"}}") << "Lobby 2";
        QTest::newRow("a body without a name") << 200 << QByteArray("{\"body\":{}}") << "Screen Name";
        QTest::newRow("no body keeps the dash") << 200 << QByteArray("{\"isSuccess\":true}") << "—";
        QTest::newRow("a server error keeps the dash") << 500 << QByteArray("{\"body\":{\"name\":\"x\"}}") << "—";
        QTest::newRow("not JSON keeps the dash") << 200 << QByteArray("<html>") << "—";
    }
    void screenNameFromTheServer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        pair(QStringLiteral("scr-1"));
        // The key must be set before the state is built, because building it already sends the
        // request that carries the key as a header.
        QVERIFY(AppState::updateDeviceApiKey(QStringLiteral("dev-key-9")));
        m_server->setRoute("GET", QStringLiteral("/screens/scr-1"), FakeResponse{status, reply});
        auto state = makeState();
        // The dash is also the text before any reply, so the text alone could not show that a
        // request was made. Its arrival is therefore awaited first.
        QTRY_COMPARE(m_server->requests("GET", QStringLiteral("/screens/scr-1")).size(), 1);
        const FakeRequest request = m_server->requests("GET", QStringLiteral("/screens/scr-1")).first();
        QCOMPARE(request.header("CompanyId"), QByteArray("co-7"));
        QVERIFY(request.hasHeader("X-Realm"));
        QCOMPARE(request.header("X-Device-Key"), QByteArray("dev-key-9"));
        QTRY_COMPARE(state->screenNameText(), shown);
        // The request log of the panel shows the key masked, never in the clear.
        LogService::flush();
        QVERIFY(!m_world.logText().contains(QStringLiteral("dev-key-9")));
    }

    void noScreenIdNoRequestAndAskedOnEachOpening()
    {
        // Only the server is known at this point. Without a screen id there is no path to ask for,
        // so building the state must send nothing.
        m_world.saveServer(m_server->port());
        m_server->setRoute("GET", QStringLiteral("/screens/scr-1"),
                           FakeResponse::json(nlohmann::ordered_json{{"body", {{"name", "Hall"}}}}));
        auto state = makeState();
        QCOMPARE(state->screenNameText(), QStringLiteral("—"));
        // A request hangs on the change from closed to open, so the sidebar is closed again before
        // the ids are saved. Setting it to open twice in a row would be no such change.
        m_world.settings->setOpenSidebar(true);
        m_world.settings->setOpenSidebar(false);
        pair(QStringLiteral("scr-1"));
        m_world.settings->setOpenSidebar(true);
        QTRY_COMPARE(state->screenNameText(), QStringLiteral("Hall"));
        // The creation and the first opening, without a screen id, sent nothing.
        QCOMPARE(m_server->requests().size(), 1);
        m_world.settings->setOpenSidebar(false);
        m_world.settings->setOpenSidebar(true);
        QTRY_COMPARE(m_server->requests("GET", QStringLiteral("/screens/scr-1")).size(), 2);
    }

    void theScreenIdIsOneEncodedSegment()
    {
        // The id holds characters with a meaning in a URL. Unencoded, the slash would split it
        // into two segments and the question mark would start a query; encoded they become %2F and
        // %3F, and the space becomes %20.
        pair(QStringLiteral("a/b c?d"));
        auto state = makeState();
        QTRY_COMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path, QStringLiteral("/screens/a%2Fb%20c%3Fd"));
    }

    void eachSwitchSetsAndStores_data()
    {
        QTest::addColumn<Switch>("which");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("value");
        // The value column is the opposite of the switch's default, which the test checks before
        // it changes anything. Mute is the one switch here that starts off, so its row turns it
        // on.
        QTest::newRow("launch") << Switch::launchOnStartup << "Launch on startup"
                                << "launchOnStartup" << false;
        QTest::newRow("mute") << Switch::muteAudio << "Mute audio"
                              << "muteAudio" << true;
        QTest::newRow("interaction") << Switch::allowInteraction << "Allow UI Interaction"
                                     << "allowInteraction" << false;
        QTest::newRow("full screen") << Switch::fullScreen << "Always full screen"
                                     << "fullScreen" << false;
        QTest::newRow("logging") << Switch::enableLogging << "Enable Logging"
                                 << "enableLogging" << false;
        QTest::newRow("verbose") << Switch::verboseLogging << "Verbose Logging"
                                 << "verboseLoggingKey" << false;
        QTest::newRow("decoding") << Switch::softwareDecoding << "Use Software Decoding"
                                  << "softwareDecoding" << false;
    }
    void eachSwitchSetsAndStores()
    {
        QFETCH(Switch, which);
        QFETCH(QString, label);
        QFETCH(QString, key);
        QFETCH(bool, value);
        auto state = makeState();
        QCOMPARE(SettingsScreenState::switchLabel(which), label);
        QCOMPARE(state->switchValue(which), !value);
        QSignalSpy changed(state.get(), &SettingsScreenState::switchesChanged);
        // Changing a switch may wait on the clock, so a plain waitFor() could hang. One step is as
        // long as the full screen wait, so a single advance is enough to cover it.
        driveClock(state->changeSwitch(which, value), SettingsScreenState::kFullScreenWaitMs);
        QCOMPARE(state->switchValue(which), value);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_world.prefs->getBool(key), std::optional<bool>(value));
        // The full screen hook must be called once with the new value for its own row and not at
        // all for the others.
        QCOMPARE(m_fullScreenCalls, which == Switch::fullScreen ? QList<bool>{false} : QList<bool>{});
        QCOMPARE(state->snackText(), QString());
    }

    void switchesAreListedInTheirOrder()
    {
        auto state = makeState();
        QStringList labels;
        for (const QVariant &row : state->switches())
            labels << row.toMap().value(QStringLiteral("label")).toString();
        QCOMPARE(labels, (QStringList{"Launch on startup", "Mute audio", "Allow UI Interaction", "Always full screen",
                                      "Enable Logging", "Verbose Logging", "Use Software Decoding"}));
    }

    void launchOnStartupRefusedByThePlatform()
    {
        // The platform's own channel: nothing serves "setLaunchOnStartup" on this build.
        auto h = hooks();
        h.setLaunchOnStartup = nullptr;
        auto state = makeState(std::move(h));
        QCoro::waitFor(state->changeSwitch(Switch::launchOnStartup, false));
        // A refusal leaves both places untouched: the setting keeps its old value and no key is
        // written, so the next start reads the default again.
        QCOMPARE(m_world.settings->launchOnStartup(), true);
        QVERIFY(!m_world.prefs->contains(QStringLiteral("launchOnStartup")));
        QCOMPARE(state->snackText(), QStringLiteral("Launch on startup is not available"));
        QCOMPARE(state->snackColor(), QColor(SettingsScreenState::kRed));
        // Pins the length of the note to 4000 ms: it is still shown at 3999 and gone one
        // millisecond later.
        m_world.clock->advance(3999);
        QVERIFY(state->snackShown());
        m_world.clock->advance(1);
        QVERIFY(!state->snackShown());
        LogService::flush();
        // The refusal has to be handled as an ordinary answer and must not end up in the log as a
        // crash.
        QVERIFY(!m_world.logText().contains(QStringLiteral("appCrashed")));
    }

    void loggingOffEmptiesTodaysFileFirst()
    {
        m_world.startDayFile();
        LogService::log(QStringLiteral("line before the switch"), 1);
        LogService::flush();
        // Shows that the line really reached the file; without this the check for its absence
        // further down would prove nothing.
        QVERIFY(dayFilesText().contains("line before the switch"));
        auto h = hooks();
        // With no hook the state empties the real day file, which is what this test reads back.
        h.clearLogFile = nullptr;
        auto state = makeState(std::move(h));
        QCoro::waitFor(state->changeSwitch(Switch::enableLogging, false));
        LogService::flush();
        QVERIFY(!dayFilesText().contains("line before the switch"));
        QCOMPARE(m_world.prefs->getBool(QStringLiteral("enableLogging")), std::optional<bool>(false));
    }

    void contentFitIsNotStored()
    {
        auto state = makeState();
        QCOMPARE(state->contentFit(), QStringLiteral("original"));
        state->chooseContentFit(QStringLiteral("stretch"));
        QCOMPARE(m_world.settings->contentFit(), QStringLiteral("stretch"));
        // An unknown name is ignored and the last valid choice stays, here stretch.
        state->chooseContentFit(QStringLiteral("zoom"));
        QCOMPARE(m_world.settings->contentFit(), QStringLiteral("stretch"));
        QVERIFY(!m_world.prefs->contains(QStringLiteral("contentFit")));
    }

    void classificationOverride_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("logged");
        // Position 0 is the automatic entry, so the tiers start at 1: veryLow is 1 and veryHigh,
        // the fifth tier, is 5.
        QTest::newRow("very high") << 5 << "veryHigh"
                                   << "veryHigh";
        QTest::newRow("very low") << 1 << "veryLow"
                                  << "veryLow";
        QTest::newRow("automatic removes the key") << 0 << QString() << "automatic";
    }
    void classificationOverride()
    {
        QFETCH(int, index);
        QFETCH(QString, stored);
        QFETCH(QString, logged);
        m_world.startDayFile();
        // Starts from a stored override, so the automatic row has a key to remove and the other
        // rows have one to replace.
        m_world.ids->saveClassificationOverride(ScreenTier::medium);
        auto state = makeState();
        state->chooseClassification(index);
        QCOMPARE(state->classificationIndex(), index);
        QCOMPARE(m_world.prefs->getString(QStringLiteral("classificationOverride")),
                 stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));
        // Choosing a classification asks for the refresh by itself; the caller does not have to
        // call refreshApp() as well.
        QCOMPARE(m_refreshes, 1);
        QCOMPARE(state->snackText(), QStringLiteral("Refreshing content..."));
        LogService::flush();
        QVERIFY(m_world.logText().contains(QStringLiteral("Classification override set to: ") + logged +
                                           QStringLiteral(" — refreshing to apply")));
    }

    void refreshAndResetPairingHandOnAndShowTheirNotes()
    {
        auto state = makeState();
        state->refreshApp();
        QCOMPARE(m_refreshes, 1);
        QCOMPARE(state->snackText(), QStringLiteral("Refreshing content..."));
        QCOMPARE(state->snackColor(), QColor(SettingsScreenState::kAccent));
        // The second note replaces the first while that one is still showing, as the clock has not
        // moved between the two calls.
        state->resetPairing();
        QCOMPARE(m_resets, 1);
        QCOMPARE(state->snackText(), QStringLiteral("Reset Pairing..."));
        m_world.clock->advance(SettingsScreenState::kShortSnackMs);
        QVERIFY(!state->snackShown());
    }

    void clearCacheEmptiesTheMediaCacheAndThePins_data()
    {
        QTest::addColumn<bool>("pinsCleared");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // The flag is what the hook for the pins answers. The media file is deleted in both rows,
        // but success is reported only if the pins went too.
        QTest::newRow("both cleared") << true << "Cache cleared successfully" << SettingsScreenState::kAccent;
        QTest::newRow("pins left") << false << "Failed to clear cache" << SettingsScreenState::kRed;
    }
    void clearCacheEmptiesTheMediaCacheAndThePins()
    {
        QFETCH(bool, pinsCleared);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        AssetManager cache(cacheOptions(m_world));
        QCoro::waitFor(cache.initialize());
        const QString folder = cache.cacheFolder().value_or(QString());
        QVERIFY(!folder.isEmpty());
        QFile file(folder + QStringLiteral("/intro.mp4"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("video");
        // Closing writes the buffered bytes and releases the file; some platforms refuse to delete
        // a file that is still open.
        file.close();
        m_pinsCleared = pinsCleared;
        auto h = hooks();
        // The hook refers to the local cache, so the cache must outlive the state. It does, as the
        // state is declared later and destroyed first.
        h.clearMediaCache = [&cache] { cache.clearOldFiles(); };
        auto state = makeState(std::move(h));
        state->clearCache();
        QVERIFY(!QFile::exists(folder + QStringLiteral("/intro.mp4")));
        QCOMPARE(state->snackText(), text);
        QCOMPARE(state->snackColor(), QColor(colour));
    }

    void exportLogs_data()
    {
        QTest::addColumn<bool>("downloadsExists");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("saved") << true << "Logs saved to Downloads" << SettingsScreenState::kGreen;
        QTest::newRow("no downloads folder")
            << false << "Export Error: Exception: Could not determine file path or permission denied."
            << SettingsScreenState::kRed;
    }
    void exportLogs()
    {
        QFETCH(bool, downloadsExists);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const QString downloads = m_world.path(QStringLiteral("Downloads"));
        if (downloadsExists)
            QVERIFY(QDir().mkpath(downloads));
        m_world.startDayFile();
        LogService::log(QStringLiteral("a line to export"), 1);
        auto h = hooks();
        // With no hook the state writes a real archive, so the folder can be searched for it
        // afterwards.
        h.saveLogs = nullptr;
        auto state = makeState(std::move(h));
        QSignalSpy busy(state.get(), &SettingsScreenState::busyChanged);
        driveClock(state->runExportLogs(), 150);
        // One signal when the export starts and one when it ends, on the failing path as well, so
        // the busy mark cannot stay on after an error.
        QCOMPARE(busy.size(), 2);
        QVERIFY(!state->exporting());
        QCOMPARE(state->snackText(), text);
        QCOMPARE(state->snackColor(), QColor(colour));
        // Listing a folder that does not exist gives an empty list, so the same count check serves
        // both rows, and first() is reached only when there is an entry.
        const QStringList zips = QDir(downloads).entryList({QStringLiteral("vitrana_logs_*.zip")});
        QCOMPARE(zips.size(), downloadsExists ? 1 : 0);
        if (downloadsExists)
            QVERIFY(QRegularExpression(QStringLiteral("^vitrana_logs_\\d{13}\\.zip$")).match(zips.first()).hasMatch());
    }

    void clearOldLogs_data()
    {
        QTest::addColumn<bool>("withLogFolder");
        QTest::addColumn<QString>("text");
        QTest::newRow("today's file emptied") << true << "✅ Logs cleared successfully!";
        QTest::newRow("no log folder") << false << "❌ Failed to clear logs.";
    }
    void clearOldLogs()
    {
        QFETCH(bool, withLogFolder);
        QFETCH(QString, text);
        // Without a day file there is nothing to empty, and the state reports that as a failure
        // rather than as success.
        if (withLogFolder)
            m_world.startDayFile();
        auto h = hooks();
        h.clearLogFile = nullptr;
        auto state = makeState(std::move(h));
        QCoro::waitFor(state->runClearLogs());
        QVERIFY(!state->clearing());
        QCOMPARE(state->snackText(), text);
        m_world.clock->advance(SettingsScreenState::kLongSnackMs);
        QVERIFY(!state->snackShown());
    }

    void restartPressedTwiceRestartsOnce()
    {
        auto state = makeState();
        QSignalSpy snacks(state.get(), &SettingsScreenState::snackChanged);
        state->restartApp();
        // The second press falls into the wait before the restart. It must neither show another
        // note nor queue another restart, hence the single snackChanged signal.
        state->restartApp();
        QCOMPARE(state->snackText(), QStringLiteral("🔄 Restarting app now..."));
        QCOMPARE(snacks.size(), 1);
        m_world.clock->advance(SettingsScreenState::kRestartSnackMs);
        // The hook runs only after the note has had its time and may need a turn of the event
        // loop, so the count is polled.
        QTRY_COMPARE(m_restarts, 1);
        state->restartApp();
        m_world.clock->advance(SettingsScreenState::kRestartSnackMs);
        // Gives a wrongly queued restart the chance to run before the count is checked; without
        // this the check could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(m_restarts, 1);
        QVERIFY(state->restarting());
    }

    void aFailedRestartSaysSoAndMayBeTriedAgain()
    {
        // One failure only: the first restart takes this text from the queue, and the second finds
        // the queue empty and succeeds.
        m_restartAnswers = {QStringLiteral("no such file")};
        auto state = makeState();
        state->restartApp();
        m_world.clock->advance(SettingsScreenState::kRestartSnackMs);
        QTRY_COMPARE(m_restarts, 1);
        QCOMPARE(state->snackText(), QStringLiteral("Restart failed"));
        QCOMPARE(state->snackColor(), QColor(SettingsScreenState::kRed));
        // After a failure the mark is cleared, which is what lets the second press through. After
        // a success it stays set and blocks further presses.
        QVERIFY(!state->restarting());
        LogService::flush();
        QVERIFY(m_world.logText().contains(QStringLiteral("Restart failed: no such file")));
        m_world.clock->advance(SettingsScreenState::kLongSnackMs);
        QVERIFY(!state->snackShown());
        state->restartApp();
        m_world.clock->advance(SettingsScreenState::kRestartSnackMs);
        QTRY_COMPARE(m_restarts, 2);
    }

    void hdmiButtonAndPanel()
    {
        auto state = makeState();
        QVERIFY(!state->hdmiButtonShown());
        QSignalSpy shown(state.get(), &SettingsScreenState::hdmiButtonShownChanged);
        // The button follows whether an HDMI element is registered with the controller, so
        // registering one shows it and unregistering hides it again, without rebuilding the state.
        m_hdmi->registerElement();
        QVERIFY(state->hdmiButtonShown());
        QVERIFY(!shown.isEmpty());
        state->openHdmiPanel();
        // Opening the panel also closes the settings screen through its hook.
        QCOMPARE(m_closes, 1);
        QVERIFY(m_hdmi->panelOpen());
        m_hdmi->unregisterElement();
        QVERIFY(!state->hdmiButtonShown());
    }
};

// A core application is enough, since QColor is a plain value type and nothing here needs a window
// or the clipboard.
QTEST_GUILESS_MAIN(TestSettingsScreenState)
#include "tst_settingsscreenstate.moc"
