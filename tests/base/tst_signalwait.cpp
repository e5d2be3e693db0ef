/*
 * Checks that a coroutine waiting for a signal or for a clock delay ends once, whether the awaited
 * event comes or an object it depends on is deleted first. Two small coroutines do the waiting and
 * write what they saw into shared state, which the tests read between explicit turns of the event
 * loop. The order of emitting, deleting and processing events is what is being tested, so moving
 * such a line changes what a test proves.
 */
#include <QtTest>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/signalwait.h"

namespace {

class Source : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ping();
};

// What the awaiting frame saw, written after its co_await; the frame ends right after it.
QCoro::Task<> waitOnce(Source *source, const QObject *guard, std::shared_ptr<std::optional<bool>> seen)
{
    // The frame holds its own share of seen, so the write below stays valid however the test ends.
    const bool fired = co_await waitForSignal(source, &Source::ping, guard);
    *seen = fired;
}

QCoro::Task<> sleepOnce(Clock *clock, qint64 ms, const QObject *owner, std::shared_ptr<bool> resumed)
{
    co_await clock->delay(ms, owner);
    *resumed = true;
}

} // namespace

class TestSignalWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endsOnTheSignalOrWhenSenderOrGuardGoes_data()
    {
        QTest::addColumn<QString>("what");
        // Three states are told apart: empty means not resumed yet, true means the signal came,
        // false means that sender or guard went away.
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("the signal resumes on the next turn, with true") << "emit" << std::optional(true);
        QTest::newRow("a deleted sender resumes at once, with false") << "delete sender" << std::optional(false);
        QTest::newRow("a deleted guard resumes at once, with false") << "delete guard" << std::optional(false);
        QTest::newRow("a guard deleted while the emission is queued wins; nothing resumes twice")
            << "emit, delete guard" << std::optional(false);
    }
    void endsOnTheSignalOrWhenSenderOrGuardGoes()
    {
        QFETCH(QString, what);
        QFETCH(std::optional<bool>, expected);
        auto source = std::make_unique<Source>();
        auto guard = std::make_unique<QObject>();
        auto seen = std::make_shared<std::optional<bool>>();
        QCoro::Task<> task = waitOnce(source.get(), guard.get(), seen);
        QCoreApplication::processEvents();
        QVERIFY(!seen->has_value());

        // The row text works as a small script. "emit, delete guard" matches here and at the last
        // condition, so the guard goes while the emission is still queued.
        if (what.startsWith(QLatin1String("emit"))) {
            Q_EMIT source->ping();
            QVERIFY(!seen->has_value()); // queued, as a bare qCoro wait is
        }
        if (what.endsWith(QLatin1String("delete sender")))
            source.reset();
        if (what.endsWith(QLatin1String("delete guard")))
            guard.reset();
        QCoreApplication::processEvents();
        QCOMPARE(*seen, expected);
        QVERIFY(task.isReady());
        // A late emission reaches nothing.
        if (source)
            Q_EMIT source->ping();
        QCoreApplication::processEvents();
        QCOMPARE(*seen, expected);
    }

    void delayEndsWhenTimePassesOrItsOwnerOrClockGoes_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("the time passes on the clock") << "advance";
        QTest::newRow("the owner goes away") << "delete owner";
        QTest::newRow("the clock goes away") << "delete clock";
    }
    void delayEndsWhenTimePassesOrItsOwnerOrClockGoes()
    {
        QFETCH(QString, what);
        auto clock = std::make_unique<TestClock>();
        auto owner = std::make_unique<QObject>();
        auto resumed = std::make_shared<bool>(false);
        QCoro::Task<> task = sleepOnce(clock.get(), 8000, owner.get(), resumed);
        QCOMPARE(clock->activeTimers(), 1);
        // One millisecond short of the 8000 asked for, so the wait must still be pending; the
        // advance by 1 below ends it.
        clock->advance(7999);
        QCoreApplication::processEvents();
        QVERIFY(!*resumed);

        if (what == QLatin1String("advance")) {
            clock->advance(1);
            QCoreApplication::processEvents();
        } else if (what == QLatin1String("delete owner")) {
            owner.reset();
            QVERIFY(*resumed); // at once, inside the owner's teardown
        } else {
            // No event loop turn follows, so the wait has to end inside the clock's own
            // destruction.
            clock.reset();
        }
        QVERIFY(*resumed);
        QVERIFY(task.isReady());
        if (clock) {
            // The timer went with the wait: nothing is left to fire.
            QCOMPARE(clock->activeTimers(), 0);
            // Carries out pending deleteLater calls first and then moves past the old deadline,
            // where a timer left over from the wait would fire.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            clock->advance(10000);
        }
    }
};

// Creates a QCoreApplication, which the queued resumptions need.
QTEST_GUILESS_MAIN(TestSignalWait)
#include "tst_signalwait.moc"
