#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class Clock;
class ClockTimer;

namespace catalog {

// Turns the board's pages: 0, 1, ..., last, 0, one step per interval, on the clock's timer.
// With one page or no interval there is no timer at all.
class PageRotationController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
public:
    // intervalMs is held at the timer's range (secondsToTimerMs gives it from timeOnEachPage).
    PageRotationController(int pageCount, qint64 intervalMs, Clock *clock = nullptr, QObject *parent = nullptr);
    ~PageRotationController() override;

    int page() const { return m_page; }
    int pageCount() const { return m_pageCount; }
    qint64 intervalMs() const { return m_intervalMs; }
    bool isRunning() const;
    // Stops turning for good: the pages changed or the board is gone.
    void dispose();

Q_SIGNALS:
    void pageChanged();

private:
    int m_pageCount = 0;
    qint64 m_intervalMs = 0;
    int m_page = 0;
    QPointer<ClockTimer> m_timer;
};

// The counter's text, "2 / 3" for the second of three pages.
QString pageCounterText(int index, int count);

} // namespace catalog
