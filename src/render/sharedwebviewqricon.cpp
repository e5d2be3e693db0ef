#include "render/sharedwebviewqricon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

SharedWebQrIcon::SharedWebQrIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SharedWebQrIcon::setBroken(bool broken)
{
    if (broken == m_broken)
        return;
    m_broken = broken;
    Q_EMIT brokenChanged();
    update();
}

void SharedWebQrIcon::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    const QRectF area((width() - side) / 2, (height() - side) / 2, side, side);
    const QColor grey = QColor::fromRgba(kGrey);
    painter->setRenderHint(QPainter::Antialiasing);

    if (m_broken) {
        // A picture frame with a mountain, torn along a zigzag.
        const qreal u = side / 12;
        QPainterPath frame;
        frame.addRect(area.adjusted(u, 2 * u, -u, -2 * u));
        QPainterPath tear;
        tear.moveTo(area.left() + 6 * u, area.top());
        tear.lineTo(area.left() + 5 * u, area.top() + 4 * u);
        tear.lineTo(area.left() + 7 * u, area.top() + 6 * u);
        tear.lineTo(area.left() + 5 * u, area.top() + 8 * u);
        tear.lineTo(area.left() + 6.5 * u, area.bottom());
        tear.lineTo(area.left() + 7 * u, area.bottom());
        tear.lineTo(area.left() + 5.5 * u, area.top() + 8 * u);
        tear.lineTo(area.left() + 7.5 * u, area.top() + 6 * u);
        tear.lineTo(area.left() + 5.5 * u, area.top() + 4 * u);
        tear.lineTo(area.left() + 6.5 * u, area.top());
        tear.closeSubpath();
        painter->setPen(QPen(grey, u * 0.8));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(frame.subtracted(tear));
        QPainterPath hill;
        hill.moveTo(area.left() + 2 * u, area.top() + 9 * u);
        hill.lineTo(area.left() + 4.5 * u, area.top() + 5.5 * u);
        hill.lineTo(area.left() + 10 * u, area.top() + 9 * u);
        hill.closeSubpath();
        painter->setPen(Qt::NoPen);
        painter->setBrush(grey);
        painter->drawPath(hill.subtracted(tear));
        return;
    }

    // Three finder squares and a few modules: read as "a QR code goes here".
    const qreal m = side / 7;
    painter->setPen(Qt::NoPen);
    const auto finder = [&](qreal x, qreal y) {
        painter->setBrush(grey);
        painter->drawRect(QRectF(x, y, 3 * m, 3 * m));
        painter->setBrush(Qt::white);
        painter->drawRect(QRectF(x + m * 0.5, y + m * 0.5, 2 * m, 2 * m));
        painter->setBrush(grey);
        painter->drawRect(QRectF(x + m, y + m, m, m));
    };
    finder(area.left(), area.top());
    finder(area.right() - 3 * m, area.top());
    finder(area.left(), area.bottom() - 3 * m);
    painter->setBrush(grey);
    painter->drawRect(QRectF(area.left() + 4 * m, area.top() + 4 * m, m, m));
    painter->drawRect(QRectF(area.left() + 6 * m, area.top() + 4 * m, m, m));
    painter->drawRect(QRectF(area.left() + 5 * m, area.top() + 5 * m, m, m));
    painter->drawRect(QRectF(area.left() + 4 * m, area.top() + 6 * m, m, m));
    painter->drawRect(QRectF(area.left() + 6 * m, area.top() + 6 * m, m, m));
}
