/*
 * Checks TestClock, the hand-driven clock: timers fire only as a test advances it, and wall time
 * is kept apart from monotonic time.
 */
#include <QtTest>

#include "base/clock.h"

class TestClockTimers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timersFireInDueOrderAndRepeat()
    {
        TestClock clock;
        QStringList fired;
        auto *every60 = clock.createTimer(this);
        connect(every60, &ClockTimer::timeout, this,
                [&] { fired << QStringLiteral("60@%1").arg(clock.monotonicMs()); });
        every60->start(60'000);
        clock.singleShot(90'000, this, [&] { fired << QStringLiteral("once@%1").arg(clock.monotonicMs()); });
        const QDateTime start = clock.now();

        // One advance passes several due times, and each callback sees its own due time: 60000,
        // 90000, 120000, 180000, the last one included.
        clock.advance(180'000);

        QCOMPARE(fired, (QStringList{"60@60000", "once@90000", "60@120000", "60@180000"}));
        QCOMPARE(clock.now(), start.addSecs(180));
        every60->stop();
        QCOMPARE(clock.activeTimers(), 0);
    }

    void wallTimeCanJumpWithoutMovingMonotonicTime()
    {
        TestClock clock;
        clock.advance(500);
        // Setting the wall clock back a day leaves the 500 ms already counted untouched.
        clock.setWallTime(clock.now().addDays(-1));
        QCOMPARE(clock.monotonicMs(), 500);
    }
};

QTEST_GUILESS_MAIN(TestClockTimers)
#include "tst_clock.moc"
