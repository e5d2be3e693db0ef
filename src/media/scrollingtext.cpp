/*
 * Holds a marquee's values and turns the length measured by the view into a loop period, which
 * start() sets once and later measurements leave alone.
 */
#include "media/scrollingtext.h"

#include <cmath>

#include <QFontMetricsF>

ScrollingText::ScrollingText(Params params, QObject *parent) : QObject(parent), m_params(std::move(params)) {}

QUrl ScrollingText::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Media/ScrollingTextView.qml"));
}

void ScrollingText::update(Params params)
{
    m_params = std::move(params);
    Q_EMIT contentChanged();
}

double ScrollingText::leadingShift() const
{
    return QFontMetricsF(m_params.font).height() * 0.25;
}

void ScrollingText::measured(double extent)
{
    // NaN must become 0: it differs from itself, so it would signal a change every time.
    if (!std::isfinite(extent) || extent < 0)
        extent = 0;
    if (extent != m_extent) {
        m_extent = extent;
        Q_EMIT extentChanged();
    }
    start();
}

std::optional<int> ScrollingText::periodFor(double extent, double gap, double speed)
{
    // The negated tests also turn NaN away. An extent of 300 with gap 30 at speed 30 gives 11000
    // ms; results that do not fit an int give none.
    if (!(speed > 0) || !(extent > 0))
        return std::nullopt;
    const double ms = std::floor((extent + gap) / speed * 1000.0);
    if (!std::isfinite(ms) || ms < 1 || ms > 2147483647.0)
        return std::nullopt;
    return int(ms);
}

void ScrollingText::start()
{
    // A running clock keeps the period of its first start.
    if (m_running)
        return;
    const std::optional<int> period = periodFor(m_extent, m_params.gap, m_params.speed);
    if (!period)
        return;
    m_periodMs = *period;
    m_running = true;
    Q_EMIT runningChanged();
}
