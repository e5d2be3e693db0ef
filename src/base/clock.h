#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

// A timer created by a Clock. It behaves like a precise QTimer, but a TestClock drives it
// so that rules of minutes or hours run in milliseconds in tests.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(qint64 intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

Q_SIGNALS:
    void timeout();

protected:
    bool m_singleShot = false;
};

// The one source of "now" and of timers. Wall time only for what is sent or shown; durations
// use the monotonic reading.
class Clock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QDateTime now() const = 0; // local wall time
    virtual qint64 monotonicMs() const = 0;
    virtual ClockTimer *createTimer(QObject *parent) = 0;

    qint64 nowMsSinceEpoch() const { return now().toMSecsSinceEpoch(); }
    QDateTime nowUtc() const { return now().toUTC(); }

    // Fires fn once after ms on context's thread; dropped when context is gone.
    void singleShot(qint64 ms, QObject *context, std::function<void()> fn);
    // Waits ms. The wait ends early when the clock or `owner` is destroyed, so a frame never hangs
    // on a timer that is gone; callers re-check their owner afterwards.
    QCoro::Task<> delay(qint64 ms, const QObject *owner = nullptr);

    // The process-wide clock: the system clock unless start-up or a test installed another.
    static Clock *instance();
    static void setInstance(Clock *clock);
};

class SystemClock : public Clock {
    Q_OBJECT
public:
    explicit SystemClock(QObject *parent = nullptr);
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }
    ClockTimer *createTimer(QObject *parent) override;

private:
    QElapsedTimer m_elapsed;
};

// Manual clock for tests: time moves only through advance(), which fires due timers in order.
class TestClock : public Clock {
    Q_OBJECT
public:
    explicit TestClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(10, 0)), QObject *parent = nullptr);
    ~TestClock() override;

    QDateTime now() const override { return m_wall; }
    qint64 monotonicMs() const override { return m_mono; }
    ClockTimer *createTimer(QObject *parent) override;

    void advance(qint64 ms);
    // Moves the wall clock only (a user or NTP setting the time); monotonic time is unchanged.
    void setWallTime(const QDateTime &wall) { m_wall = wall; }
    int activeTimers() const;

private:
    friend class TestClockTimer;
    QDateTime m_wall;
    qint64 m_mono = 0;
    std::vector<QPointer<class TestClockTimer>> m_timers;
};
