/*
 * Supplies timers and time from either the real system or a clock that tests move by hand. Code
 * asks Clock::instance() for the current clock, and singleShot and delay build on that clock's
 * createTimer, so they work the same with both. In a TestClock, timers only record when they are
 * due; advance finds them through the clock's list and fires them.
 */
#include "base/clock.h"

#include <algorithm>

#include "base/signalwait.h"

namespace {

// Not owned. Null means that instance() falls back to the system clock.
Clock *g_clock = nullptr;

class SystemClockTimer : public ClockTimer {
public:
    explicit SystemClockTimer(QObject *parent) : ClockTimer(parent), m_timer(this)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The inner QTimer always repeats, so a single shot is stopped by hand. This comes
            // before the signal, so a handler sees the timer inactive and may start it again.
            if (m_singleShot)
                m_timer.stop();
            Q_EMIT timeout();
        });
    }
    void start(qint64 intervalMs) override
    {
        m_timer.stop();
        // QTimer takes an int here. 30 days is 2,592,000,000 ms and is cut to 2,147,483,647, about
        // 24.8 days; a negative interval becomes 0.
        m_timer.start(static_cast<int>(std::clamp<qint64>(intervalMs, 0, INT_MAX)));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

// Outside the unnamed namespace because the header declares this class as TestClock's friend and
// list element.
class TestClockTimer : public ClockTimer {
public:
    TestClockTimer(TestClock *clock, QObject *parent) : ClockTimer(parent), m_clock(clock) {}
    void start(qint64 intervalMs) override
    {
        m_interval = std::max<qint64>(0, intervalMs);
        // Due times are on the monotonic scale, so setting the wall time does not shift them.
        m_due = m_clock ? m_clock->m_mono + m_interval : 0;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    QPointer<TestClock> m_clock;
    qint64 m_interval = 0;
    qint64 m_due = 0;
    bool m_active = false;
};

void Clock::singleShot(qint64 ms, QObject *context, std::function<void()> fn)
{
    auto *timer = createTimer(context);
    timer->setSingleShot(true);
    // The timer is the context's child, so when the context is destroyed first, fn is never
    // called.
    connect(timer, &ClockTimer::timeout, context, [timer, fn = std::move(fn)] {
        fn();
        timer->deleteLater();
    });
    timer->start(ms);
}

QCoro::Task<> Clock::delay(qint64 ms, const QObject *owner)
{
    // The timer is the clock's child: a clock that goes away takes it along, and that ends the wait.
    const QPointer<ClockTimer> timer = createTimer(this);
    timer->setSingleShot(true);
    timer->start(ms);
    co_await waitForSignal(timer.data(), &ClockTimer::timeout, owner);
    // The wait may have ended because the clock was destroyed, which takes the timer with it; the
    // QPointer is null then.
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

Clock *Clock::instance()
{
    if (g_clock)
        return g_clock;
    // Kept apart from g_clock: a test that installs its own clock must not orphan this one.
    static SystemClock *const systemClock = new SystemClock(); // lives until the process ends
    return systemClock;
}

void Clock::setInstance(Clock *clock)
{
    g_clock = clock;
}

SystemClock::SystemClock(QObject *parent) : Clock(parent)
{
    m_elapsed.start();
}

ClockTimer *SystemClock::createTimer(QObject *parent)
{
    return new SystemClockTimer(parent);
}

TestClock::TestClock(QDateTime start, QObject *parent) : Clock(parent), m_wall(std::move(start)) {}

TestClock::~TestClock() = default;

ClockTimer *TestClock::createTimer(QObject *parent)
{
    auto *timer = new TestClockTimer(this, parent);
    m_timers.emplace_back(timer);
    return timer;
}

// Fires timers in order of due time and sets both clocks to that time before each signal. A 400 ms
// repeating timer started at 0 fires at 400 and 800 during advance(1000) and is next due at 1200.
void TestClock::advance(qint64 ms)
{
    const qint64 target = m_mono + std::max<qint64>(0, ms);
    for (;;) {
        // Repeated on each pass, since a handler may delete timers or create new ones; a new one
        // due by the target still fires in this call.
        std::erase_if(m_timers, [](const QPointer<TestClockTimer> &t) { return t.isNull(); });
        TestClockTimer *next = nullptr;
        for (const auto &t : m_timers) {
            // The strict comparison lets the timer created first win when two are due together.
            if (t->m_active && t->m_due <= target && (!next || t->m_due < next->m_due))
                next = t;
        }
        if (!next)
            break;
        m_wall = m_wall.addMSecs(next->m_due - m_mono);
        m_mono = next->m_due;
        // State is settled before the signal, so a handler can stop or restart the timer. The
        // minimum step of 1 ms keeps a repeating timer with interval 0 from holding the loop at
        // one instant forever.
        if (next->isSingleShot())
            next->m_active = false;
        else
            next->m_due = m_mono + std::max<qint64>(1, next->m_interval);
        Q_EMIT next->timeout();
    }
    m_wall = m_wall.addMSecs(target - m_mono);
    m_mono = target;
}

int TestClock::activeTimers() const
{
    // Deleted timers stay in the list as null pointers until the next advance, hence the null
    // check.
    return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(),
                                          [](const QPointer<TestClockTimer> &t) { return t && t->m_active; }));
}
