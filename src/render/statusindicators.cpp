/*
 * Paints the busy ring and the error disc. The setters ignore an unchanged value; otherwise they
 * store it, emit the change signal and call update(), which schedules a later paint(). Both paint
 * methods work in a centred square with the item's smaller side and draw nothing while that side
 * is 0.
 */
#include "render/statusindicators.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

StatusSpinner::StatusSpinner(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void StatusSpinner::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void StatusSpinner::setThickness(qreal thickness)
{
    if (qFuzzyCompare(thickness, m_thickness))
        return;
    m_thickness = thickness;
    Q_EMIT thicknessChanged();
    update();
}

void StatusSpinner::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    const qreal pen = std::max<qreal>(1, side * m_thickness);
    // A pen straddles its path, so the ring is inset by half the pen to keep the stroke inside the
    // square. An item of 100 x 60 with thickness 0.11 has a pen of 6.6 and a ring of 53.4 starting
    // at (23.3, 3.3).
    const QRectF ring((width() - side) / 2 + pen / 2, (height() - side) / 2 + pen / 2, side - pen, side - pen);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    painter->setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree; start at twelve o'clock and run three quarters round.
    painter->drawArc(ring, 90 * 16, -270 * 16);
}

StatusErrorIcon::StatusErrorIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void StatusErrorIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void StatusErrorIcon::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    const QRectF disc((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    painter->drawEllipse(disc);

    // The mark: a rounded bar over a dot, both white.
    const qreal barWidth = side * 0.12;
    const QPointF centre = disc.center();
    painter->setBrush(Qt::white);
    // For a side of 100 the bar is 12 wide and runs from 20 to 58; the dot is centred at 74 with
    // radius 7.8, which leaves a gap of 8.2.
    painter->drawRoundedRect(QRectF(centre.x() - barWidth / 2, disc.top() + side * 0.2, barWidth, side * 0.38),
                             barWidth / 2, barWidth / 2);
    painter->drawEllipse(QPointF(centre.x(), disc.top() + side * 0.74), barWidth * 0.65, barWidth * 0.65);
}
