/*
 * Checks how OrientationController turns a view size and an optional locked angle into an
 * orientation payload, and when it logs a change. Most tests pass in the size and a TestClock, so
 * the delay after a resize is stepped by hand; one uses a real window. Results are read from
 * payload() and from log lines caught by a console sink. The locked angle is static and shared by
 * all controllers, so init() clears it before each test.
 */
#include <QtTest>

#include <QWindow>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "core/orientationcontroller.h"

class TestOrientation : public QObject {
    Q_OBJECT

    QByteArray m_console;

    // Returns the bare message of each compass line: what follows the first " - " and stops before
    // ", level:". Prefix and suffix are cut off, so the tests can compare whole messages.
    QStringList orientationLines() const
    {
        QStringList out;
        for (const QString &line : QString::fromUtf8(m_console).split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("🧭")))
                out << line.section(QStringLiteral(" - "), 1).section(QStringLiteral(", level:"), 0, 0);
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_console.clear();
        LogService::resetForTests();
        LogService::setConsoleSinkForTests([this](const QByteArray &bytes) { m_console += bytes; });
        OrientationController::setLockedAngle(std::nullopt);
    }

    void cleanup() { LogService::resetForTests(); }

    // The view is portrait only when it is taller than wide, so square and empty sizes count as
    // landscape. A locked angle replaces the rotation but not the orientation: 1080x1920 locked at
    // 270 stays portrait.
    void payloadFollowsTheViewSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("locked"); // -1: none
        QTest::addColumn<QString>("text");
        QTest::newRow("wide view is landscape 0") << QSize(1920, 1080) << -1 << "{orientation: landscape, rotation: 0}";
        QTest::newRow("tall view is portrait 90") << QSize(1080, 1920) << -1 << "{orientation: portrait, rotation: 90}";
        QTest::newRow("square view is landscape") << QSize(1000, 1000) << -1 << "{orientation: landscape, rotation: 0}";
        QTest::newRow("no view yet is landscape") << QSize(0, 0) << -1 << "{orientation: landscape, rotation: 0}";
        QTest::newRow("locked angle wins") << QSize(1080, 1920) << 270 << "{orientation: portrait, rotation: 270}";
        QTest::newRow("locked 0 is a value") << QSize(1080, 1920) << 0 << "{orientation: portrait, rotation: 0}";
    }

    void payloadFollowsTheViewSize()
    {
        QFETCH(QSize, size);
        QFETCH(int, locked);
        QFETCH(QString, text);
        const auto payload =
            OrientationController::payloadFor(size, locked < 0 ? std::nullopt : std::optional<int>(locked));
        QCOMPARE(textForm(payload), text);
        // The text form shows strings without quotes, so a rotation stored as the text 90 would
        // pass the comparison above.
        QVERIFY(payload["rotation"].is_number_integer());
    }

    // Each change restarts the one second wait. With changes at 0, 300 and 600 ms the check is due
    // at 1600 ms: nothing is logged at 1599, and one line appears at 1600.
    void burstOfChangesGivesOneCheckOneSecondAfterTheLast()
    {
        TestClock clock;
        QSize size(1920, 1080);
        // The size is captured by reference, so assigning to the variable is what resizes the view
        // for the controller.
        OrientationController controller(&clock, [&size] { return size; });
        controller.init();
        QCOMPARE(orientationLines(), QStringList{"🧭 Orientation at startup: {orientation: landscape, rotation: 0}"});

        size = QSize(1080, 1920);
        controller.didChangeMetrics();
        clock.advance(300);
        controller.didChangeMetrics();
        clock.advance(300);
        controller.didChangeMetrics();
        clock.advance(999);
        QCOMPARE(orientationLines().size(), 1);
        clock.advance(1);
        QCOMPARE(orientationLines().size(), 2);
        QCOMPARE(orientationLines().last(), "🧭 Orientation changed: {orientation: landscape, rotation: 0} → "
                                            "{orientation: portrait, rotation: 90}");
        QCOMPARE(textForm(controller.payload()), "{orientation: portrait, rotation: 90}");

        // A resize that keeps the orientation logs nothing.
        size = QSize(1200, 1900);
        controller.didChangeMetrics();
        clock.advance(5000);
        QCOMPARE(orientationLines().size(), 2);
        // The check does not rearm itself: once it has run, no timer stays active.
        QCOMPARE(clock.activeTimers(), 0);
    }

    void initClearsTheLockedAngleAndRegistersOnce()
    {
        TestClock clock;
        OrientationController controller(&clock, [] { return QSize(1080, 1920); });
        OrientationController::setLockedAngle(180);
        controller.init();
        QCOMPARE(OrientationController::lockedAngle(), std::nullopt);
        QCOMPARE(textForm(controller.payload()), "{orientation: portrait, rotation: 90}");
        // The payload follows a newly locked angle at once, without a metrics change or a wait.
        OrientationController::setLockedAngle(180);
        QCOMPARE(textForm(controller.payload()), "{orientation: portrait, rotation: 180}");
        // Calling init() again is allowed and clears an angle locked since the first call.
        controller.init();
        QVERIFY(controller.isInitialized());
        QCOMPARE(orientationLines().size(), 2);
        QCOMPARE(OrientationController::lockedAngle(), std::nullopt);
    }

    void aResizedWindowIsNoticed()
    {
        TestClock clock;
        QWindow window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // No size function is passed, so the controller has to find the size of the real window
        // itself.
        OrientationController controller(&clock);
        controller.init();
        QCOMPARE(textForm(controller.payload()), "{orientation: landscape, rotation: 0}");

        window.resize(600, 800);
        // The resize arrives through the real event loop, so the test waits until it has started
        // the timer. Advancing the clock earlier would find nothing to fire.
        QTRY_COMPARE(clock.activeTimers(), 1);
        clock.advance(1000);
        QCOMPARE(orientationLines().last(), "🧭 Orientation changed: {orientation: landscape, rotation: 0} → "
                                            "{orientation: portrait, rotation: 90}");
    }
};

// Creates a GUI application, which the QWindow in the last test needs.
QTEST_MAIN(TestOrientation)
#include "tst_orientation.moc"
