/*
 * Checks full-screen switching, the launch-on-startup call over the platform channel, and change
 * signals of the settings object. Time comes from a test clock that moves only when a test
 * advances it, so delays are checked to the millisecond without real waiting. The clock, the
 * window and the channel are registered as plain pointers to objects the tests own, and the
 * fixture unregisters them after each test. Asynchronous calls return coroutine tasks, which a
 * test either polls or runs to their end.
 */
#include <QtTest>

#include <QScreen>
#include <QWindow>

#include <memory>

#include "core/appsettings.h"
#include "base/clock.h"
#include "core/fullscreen.h"
#include "core/platformchannel.h"
#include "fakes/fakeplatformchannel.h"

using Json = nlohmann::ordered_json;

namespace {

// Runs an event loop until the task completes and hands back its result. The task stays with the
// caller, who must keep it alive during the wait.
template <typename T> T finished(QCoro::Task<T> &task)
{
    return QCoro::waitFor(task);
}

} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_clock = std::make_unique<TestClock>();
        Clock::setInstance(m_clock.get());
    }

    // Pointers are unregistered before the clock is destroyed, so no registered pointer outlives
    // its object for longer than the end of the test function. Windows and channels were locals
    // and are already gone.
    void cleanup()
    {
        FullScreenWindow::setWindow(nullptr);
        PlatformChannel::setInstance(nullptr);
        Clock::setInstance(nullptr);
        m_clock.reset();
    }

    void fullScreenWaits50msThenAsksTheMode_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("viaEnable");
        QTest::newRow("fullScreenFunc true enters") << true << false;
        QTest::newRow("fullScreenFunc false leaves") << false << false;
        QTest::newRow("enableFullScreen true enters") << true << true;
        QTest::newRow("enableFullScreen false leaves") << false << true;
    }
    void fullScreenWaits50msThenAsksTheMode()
    {
        QFETCH(bool, flag);
        QFETCH(bool, viaEnable);
        QWindow window;
        window.setGeometry(10, 10, 320, 200);
        // Starts the window in the opposite state, so that the final check can pass only if the
        // call really changed it.
        if (flag)
            window.show();
        else
            window.showFullScreen();
        FullScreenWindow::setWindow(&window);
        const Qt::WindowStates before = window.windowStates();

        auto task = viaEnable ? AppSettings::enableFullScreen(flag) : AppSettings::fullScreenFunc(flag);
        m_clock->advance(49);
        // Gives pending continuations a chance to run, so that "not ready" at 49 ms means the
        // delay still holds and not merely that no event was handled.
        QCoreApplication::processEvents();
        QVERIFY(!task.isReady());
        QCOMPARE(window.windowStates(), before);

        // Completes the delay: 49 + 1 = 50 ms. The task may still need the event loop to resume,
        // hence the retrying check.
        m_clock->advance(1);
        QTRY_VERIFY(task.isReady());
        QCOMPARE(window.windowStates().testFlag(Qt::WindowFullScreen), flag);
    }

    // Covers both ways of having no window: none registered, and one destroyed after registration.
    // In the second case window() must answer null and not the old address.
    void requestsWithoutAWindowDoNothing()
    {
        enterFullscreen();
        exitFullscreen();
        auto window = std::make_unique<QWindow>();
        FullScreenWindow::setWindow(window.get());
        window.reset(); // the registered window is gone
        enterFullscreen();
        QCOMPARE(FullScreenWindow::window(), nullptr);
        // Moves past the grace time so that a check left pending by the calls above would run now,
        // with no window to act on.
        m_clock->advance(FullScreenWindow::kWindowManagerGraceMs);
    }

    // Without a window manager, showFullScreen() leaves the window where it was.
    void framelessFallbackWhenTheWindowIsNotResized()
    {
        QWindow window;
        window.setGeometry(10, 10, 320, 200);
        window.show();
        FullScreenWindow::setWindow(&window);
        const QRect screen = window.screen()->geometry();

        enterFullscreen();
        // What a bare X server leaves: the request is not honoured and the window keeps its place.
        window.setWindowStates(Qt::WindowNoState);
        window.setGeometry(10, 10, 320, 200);
        // Stops one millisecond short of the grace time, where nothing may have happened yet; the
        // next single millisecond reaches it and triggers the fallback.
        m_clock->advance(FullScreenWindow::kWindowManagerGraceMs - 1);
        QVERIFY(!FullScreenWindow::fallbackApplied());
        m_clock->advance(1);

        QVERIFY(FullScreenWindow::fallbackApplied());
        QVERIFY(window.flags().testFlag(Qt::FramelessWindowHint));
        // The fallback imitates full screen by removing the frame and covering the whole screen
        // geometry.
        QCOMPARE(window.geometry(), screen);

        // Leaving must undo both parts: the frame comes back, and so does the geometry the window
        // had before entering, 320 by 200 at (10, 10).
        exitFullscreen();
        QVERIFY(!FullScreenWindow::fallbackApplied());
        QVERIFY(!window.flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window.geometry(), QRect(10, 10, 320, 200));
    }

    void noFallbackWhenLeftBeforeTheGraceTime()
    {
        QWindow window;
        window.setGeometry(10, 10, 320, 200);
        window.show();
        FullScreenWindow::setWindow(&window);
        enterFullscreen();
        window.setWindowStates(Qt::WindowNoState);
        window.setGeometry(10, 10, 320, 200);
        // The window now looks just like one whose request was ignored, as in the test above. Only
        // this call tells the pending check that full screen is no longer wanted.
        exitFullscreen();
        m_clock->advance(FullScreenWindow::kWindowManagerGraceMs);
        QVERIFY(!FullScreenWindow::fallbackApplied());
        QVERIFY(!window.flags().testFlag(Qt::FramelessWindowHint));
    }

    void launchOnStartupPassesTheFlagAndTheFailure_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::newRow("switch on") << true;
        QTest::newRow("switch off") << false;
    }
    void launchOnStartupPassesTheFlagAndTheFailure()
    {
        QFETCH(bool, flag);
        FakePlatformChannel channel;
        // Scripts a refusal, so one call shows both directions: the flag going out and the error
        // code and message coming back, joined as "denied: no rights".
        channel.fail(QStringLiteral("setLaunchOnStartup"), QStringLiteral("denied"), QStringLiteral("no rights"));

        auto task = StartupController::setLaunchOnStartup(flag, &channel);
        const PlatformCallResult result = finished(task);

        QVERIFY(result.isFailed());
        QCOMPARE(result.errorCode, QStringLiteral("denied"));
        QCOMPARE(result.errorText(), QStringLiteral("denied: no rights"));
        const auto calls = channel.calls(QStringLiteral("setLaunchOnStartup"));
        QCOMPARE(calls.size(), 1);
        // The flag travels as a bare JSON value, true or false, not wrapped in an object or a
        // list.
        QCOMPARE(calls.first().args.dump(), Json(flag).dump());
    }

    void launchOnStartupOnTheStandInFailsAsMissing()
    {
        // No channel is passed and the fixture has installed none, so the default one answers. Its
        // error text has to name both the method and the channel.
        auto task = StartupController::setLaunchOnStartup(true);
        const PlatformCallResult result = finished(task);
        QVERIFY(result.isMissingHandler());
        QVERIFY(result.errorText().contains(QLatin1String("setLaunchOnStartup")));
        QVERIFY(result.errorText().contains(QLatin1String("overlay_channel")));
    }

    void launchOnStartupUsesTheInstalledChannel()
    {
        FakePlatformChannel channel;
        // A null answer counts as answered but carries no value, which differs from having no
        // handler at all.
        channel.answerNull(QStringLiteral("setLaunchOnStartup"));
        PlatformChannel::setInstance(&channel);
        auto task = StartupController::setLaunchOnStartup(true);
        const PlatformCallResult result = finished(task);
        QVERIFY(result.isAnswered());
        QVERIFY(!result.hasValue());
        QCOMPARE(channel.callCount(QStringLiteral("setLaunchOnStartup")), 1);
    }

    void fakeChannelAnswersAsScripted()
    {
        FakePlatformChannel channel;
        channel.answer(QStringLiteral("isTv"), true);
        channel.answerNull(QStringLiteral("getProcessMemory"));

        const auto tv = channel.invokeMethodSync(QStringLiteral("isTv"));
        QVERIFY(tv.hasValue());
        QCOMPARE(tv.value, Json(true));
        const auto memory = channel.invokeMethodSync(QStringLiteral("getProcessMemory"));
        QVERIFY(memory.isAnswered() && !memory.hasValue());
        // This method was never scripted, so the fake reports a missing handler instead of
        // inventing an answer.
        const auto reboot = channel.invokeMethodSync(QStringLiteral("reboot"));
        QVERIFY(reboot.isMissingHandler());

        // From here on replies wait for the event loop, so a caller can be observed while its call
        // is still pending.
        channel.setDeferred(true);
        auto later = channel.invokeMethod(QStringLiteral("saveScreenCapture"), Json{{"path", "screenshot.png"}});
        QVERIFY(!later.isReady());
        QTRY_VERIFY(later.isReady());
        QVERIFY(finished(later).isMissingHandler());

        // Calls without a scripted answer are recorded too: isTv, getProcessMemory, reboot and
        // saveScreenCapture make 4.
        QCOMPARE(channel.calls().size(), 4);
        QCOMPARE(channel.calls().last().args.dump(), std::string(R"({"path":"screenshot.png"})"));
    }

    void settingTheHeldValueNotifiesNobody()
    {
        AppSettings settings;
        QSignalSpy fit(&settings, &AppSettings::contentFitChanged);
        // A new settings object already holds "original", so setting it emits nothing. Of the two
        // "stretch" calls only the first is a change, which leaves one signal in total.
        settings.setContentFit(QStringLiteral("original"));
        QCOMPARE(fit.size(), 0);
        settings.setContentFit(QStringLiteral("stretch"));
        settings.setContentFit(QStringLiteral("stretch"));
        QCOMPARE(fit.size(), 1);
    }

private:
    // Owns the clock that Clock refers to by plain pointer; it is replaced for each test and data
    // row.
    std::unique_ptr<TestClock> m_clock;
};

// Creates a GUI application, which the QWindow tests need.
QTEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
