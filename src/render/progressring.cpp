/*
 * Paints the full track and then the filled arc over it. Each setter returns early on an unchanged
 * value; otherwise it stores the value, emits the shared signal and schedules the repaint in which
 * paint() reads the fields.
 */
#include "render/progressring.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

ProgressRing::ProgressRing(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ProgressRing::setProgress(qreal progress)
{
    // Infinities and NaN become 0; clamp alone would let NaN through, and NaN never compares equal
    // to the stored value.
    progress = std::isfinite(progress) ? std::clamp<qreal>(progress, 0, 1) : 0;
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT changed();
    update();
}

void ProgressRing::setStrokeWidth(qreal width)
{
    if (width == m_strokeWidth)
        return;
    m_strokeWidth = width;
    Q_EMIT changed();
    update();
}

void ProgressRing::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT changed();
    update();
}

void ProgressRing::setTrackColor(const QColor &color)
{
    if (color == m_trackColor)
        return;
    m_trackColor = color;
    Q_EMIT changed();
    update();
}

void ProgressRing::setRoundEnds(bool round)
{
    if (round == m_roundEnds)
        return;
    m_roundEnds = round;
    Q_EMIT changed();
    update();
}

void ProgressRing::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    const qreal half = m_strokeWidth / 2;
    // The pen straddles its path, so the square is inset by half a stroke: a 100 by 60 item with
    // stroke 4 gives a 56 by 56 square at (22, 2).
    const QRectF ring(QPointF((width() - side) / 2 + half, (height() - side) / 2 + half),
                      QSizeF(side - m_strokeWidth, side - m_strokeWidth));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(m_trackColor, m_strokeWidth));
    painter->drawEllipse(ring);
    if (m_progress <= 0)
        return;
    // The negative span runs clockwise: progress 0.25 gives -1440, a quarter turn.
    painter->setPen(QPen(m_color, m_strokeWidth, Qt::SolidLine, m_roundEnds ? Qt::RoundCap : Qt::FlatCap));
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock.
    painter->drawArc(ring, 90 * 16, -static_cast<int>(std::lround(m_progress * 360 * 16)));
}
