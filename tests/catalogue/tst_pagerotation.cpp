// The page timer of the board on the test clock: turning, wrapping, the counter text, no timer
// for one page or no interval, a page time beyond the timer's range held at its maximum, and the
// end of turning once disposed. One run on the real clock.
#include <QtTest>

#include <memory>

#include "base/clock.h"
#include "catalogue/catalogtimers.h"
#include "catalogue/pagerotationcontroller.h"

using namespace catalog;

// Drives a page rotation by stepping a hand-held clock and reading back the page, the interval and
// the number of live timers. Every test but the last passes in its own clock, declared before the
// controller so that it outlives it. Advancing that clock is what makes turns happen, so hours or
// weeks pass without waiting. The last test gives no clock and lets the event loop run real time.
class TestPageRotation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void turnsEveryIntervalAndWraps()
    {
        TestClock clock;
        PageRotationController rotation(3, secondsToTimerMs(5), &clock);
        QSignalSpy turned(&rotation, &PageRotationController::pageChanged);
        QCOMPARE(rotation.page(), 0);
        QCOMPARE(pageCounterText(rotation.page(), rotation.pageCount()), "1 / 3");
        // One step short of the interval and then the last millisecond, so that a turn that comes
        // early fails as surely as one that comes late.
        clock.advance(4999);
        QCOMPARE(rotation.page(), 0);
        clock.advance(1);
        QCOMPARE(rotation.page(), 1);
        QCOMPARE(pageCounterText(rotation.page(), rotation.pageCount()), "2 / 3");
        clock.advance(5000);
        QCOMPARE(rotation.page(), 2);
        clock.advance(5000);
        QCOMPARE(rotation.page(), 0);
        // 0 to 1, 1 to 2 and 2 back to 0: the wrap is announced like any other turn.
        QCOMPARE(turned.count(), 3);
    }

    void noTimer_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("one page") << 1 << qint64(15);
        QTest::newRow("no pages") << 0 << qint64(15);
        QTest::newRow("page time 0") << 3 << qint64(0);
        QTest::newRow("negative page time") << 3 << qint64(-4);
    }
    void noTimer()
    {
        QFETCH(int, pages);
        QFETCH(qint64, seconds);
        TestClock clock;
        PageRotationController rotation(pages, secondsToTimerMs(seconds), &clock);
        QVERIFY(!rotation.isRunning());
        // The page check below is not enough alone: with a single page, a running timer could wrap
        // from 0 to 0 unnoticed.
        QCOMPARE(clock.activeTimers(), 0);
        clock.advance(3600 * 1000);
        QCOMPARE(rotation.page(), 0);
    }

    void pageTimeBeyondTheTimersRangeIsHeldAtItsMaximum_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("intervalMs");
        QTest::newRow("within the range") << qint64(2147483) << qint64(2147483000);
        // 2147484 s is 2147484000 ms, past the 2147483647 a signed 32-bit int holds; one second
        // less still fits.
        QTest::newRow("just beyond") << qint64(2147484) << kMaxTimerMs;
        // Times 1000 this overflows qint64, so the limit has to apply before the multiplication.
        QTest::newRow("beyond a 64-bit product") << std::numeric_limits<qint64>::max() << kMaxTimerMs;
    }
    void pageTimeBeyondTheTimersRangeIsHeldAtItsMaximum()
    {
        QFETCH(qint64, seconds);
        QFETCH(qint64, intervalMs);
        TestClock clock;
        PageRotationController rotation(2, secondsToTimerMs(seconds), &clock);
        QCOMPARE(rotation.intervalMs(), intervalMs);
        // Never a short interval: nothing turns within a day.
        clock.advance(24LL * 3600 * 1000);
        QCOMPARE(rotation.page(), 0);
        // The rest of the interval, for example 2147483000 - 86400000 = 2061083000 ms, which
        // brings the clock exactly to the first turn.
        clock.advance(intervalMs - 24LL * 3600 * 1000);
        QCOMPARE(rotation.page(), 1);
    }

    void disposedOrGoneTurnsNoMore()
    {
        TestClock clock;
        PageRotationController rotation(3, 1000, &clock);
        clock.advance(1000);
        rotation.dispose();
        QCOMPARE(clock.activeTimers(), 0);
        clock.advance(10000);
        QCOMPARE(rotation.page(), 1);

        // Destroyed without dispose(), so the destructor alone has to end the timer.
        auto gone = std::make_unique<PageRotationController>(3, 1000, &clock);
        gone.reset();
        clock.advance(10000); // its timer went with it
        QCOMPARE(clock.activeTimers(), 0);
    }

    void turnsOnTheRealClock()
    {
        PageRotationController rotation(2, 50);
        QSignalSpy turned(&rotation, &PageRotationController::pageChanged);
        QVERIFY(turned.wait(5000));
        QCOMPARE(rotation.page(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPageRotation)
#include "tst_pagerotation.moc"
