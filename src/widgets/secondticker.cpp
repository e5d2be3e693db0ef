#include "widgets/secondticker.h"

#include "base/clock.h"

SecondTicker::SecondTicker(Clock *clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_timer = m_clock->createTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        schedule();
        Q_EMIT tick();
    });
}

void SecondTicker::start()
{
    schedule();
}

void SecondTicker::stop()
{
    m_timer->stop();
}

bool SecondTicker::isActive() const
{
    return m_timer->isActive();
}

void SecondTicker::schedule()
{
    if (!m_clock)
        return;
    int wait = 1000 - m_clock->now().time().msec();
    // A timer that fired a little early is still in the second it was meant for.
    if (wait < 100)
        wait += 1000;
    m_timer->start(wait);
}
