/*
 * Steps a page index round on a clock's timer and signals each step; count and interval are fixed
 * at construction, and the last index stays readable after dispose().
 */
#include "catalogue/pagerotationcontroller.h"

#include <algorithm>

#include "base/clock.h"
#include "catalogue/catalogtimers.h"

namespace catalog {

PageRotationController::PageRotationController(int pageCount, qint64 intervalMs, Clock *clock, QObject *parent)
    : QObject(parent), m_pageCount(std::max(0, pageCount)), m_intervalMs(std::clamp<qint64>(intervalMs, 0, kMaxTimerMs))
{
    if (m_pageCount <= 1 || m_intervalMs <= 0)
        return;
    Clock *source = clock ? clock : Clock::instance();
    m_timer = source->createTimer(this);
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        // With three pages, page 2 is followed by (2 + 1) % 3 = 0.
        m_page = (m_page + 1) % m_pageCount;
        Q_EMIT pageChanged();
    });
    m_timer->start(m_intervalMs);
}

PageRotationController::~PageRotationController() = default;

bool PageRotationController::isRunning() const
{
    return m_timer && m_timer->isActive();
}

void PageRotationController::dispose()
{
    if (m_timer) {
        // Stopped first, because deleteLater() leaves the timer alive until the event loop gets to
        // it.
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = nullptr;
}

QString pageCounterText(int index, int count)
{
    return QString::number(index + 1) + QStringLiteral(" / ") + QString::number(count);
}

} // namespace catalog
