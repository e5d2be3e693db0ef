#pragma once

#include <QObject>
#include <QPointer>

class Clock;
class ClockTimer;

// Ticks on the wall clock's whole seconds: a clock's second turns when the wall's does, and every clock
// and counter on a screen changes in the same frame instead of each in its own.
class SecondTicker : public QObject {
    Q_OBJECT
public:
    SecondTicker(Clock *clock, QObject *parent = nullptr);
    void start();
    void stop();
    bool isActive() const;

Q_SIGNALS:
    void tick();

private:
    void schedule();

    QPointer<Clock> m_clock;
    ClockTimer *m_timer = nullptr;
};
