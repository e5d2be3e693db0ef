#include "serverwidgets/konearrowpainter.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <initializer_list>

namespace {

QPainterPath polyline(std::initializer_list<QPointF> points, bool closed)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    if (closed)
        path.closeSubpath();
    return path;
}

KoneArrowPart filledPart(std::function<QPainterPath()> build, bool evenOdd = false)
{
    return KoneArrowPart{std::move(build), true, 0, evenOdd};
}

KoneArrowPart strokedPart(std::function<QPainterPath()> build, double width)
{
    return KoneArrowPart{std::move(build), false, width, false};
}

} // namespace

const QHash<QString, QList<KoneArrowPart>> &koneArrowShapes()
{
    static const QHash<QString, QList<KoneArrowPart>> shapes = {
        {QStringLiteral("normal"), {filledPart([] {
             return polyline({{50, 6}, {92, 52}, {66, 52}, {66, 94}, {34, 94}, {34, 52}, {8, 52}}, true);
         })}},
        {QStringLiteral("thin"),
         {strokedPart(
              [] {
                  return polyline({{50, 92}, {50, 10}}, false);
              },
              6),
          strokedPart(
              [] {
                  return polyline({{22, 38}, {50, 10}, {78, 38}}, false);
              },
              6)}},
        {QStringLiteral("chevron"),
         {strokedPart(
             [] {
                 return polyline({{14, 70}, {50, 34}, {86, 70}}, false);
             },
             16)}},
        {QStringLiteral("doubleChevron"),
         {strokedPart(
              [] {
                  return polyline({{18, 50}, {50, 18}, {82, 50}}, false);
              },
              12),
          strokedPart(
              [] {
                  return polyline({{18, 82}, {50, 50}, {82, 82}}, false);
              },
              12)}},
        {QStringLiteral("triangle"), {filledPart([] {
             return polyline({{50, 12}, {92, 86}, {8, 86}}, true);
         })}},
        {QStringLiteral("circle"),
         {filledPart(
             [] {
                 QPainterPath path;
                 path.addEllipse(QPointF(50, 50), 48, 48);
                 path.addPath(polyline({{50, 20}, {76, 48}, {60, 48}, {60, 78}, {40, 78}, {40, 48}, {24, 48}}, true));
                 return path;
             },
             true)}},
    };
    return shapes;
}

void KoneArrowPainter::paint(QPainter *painter, const QSizeF &size) const
{
    const auto &shapes = koneArrowShapes();
    auto found = shapes.constFind(shape);
    if (found == shapes.constEnd())
        found = shapes.constFind(QStringLiteral("normal"));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (pointsDown) {
        painter->translate(size.width(), size.height());
        painter->rotate(180);
    }
    painter->scale(size.width() / 100, size.height() / 100);
    for (const KoneArrowPart &part : *found) {
        QPainterPath path = part.buildPath();
        path.setFillRule(part.evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        if (part.filled) {
            painter->fillPath(path, color);
        } else {
            painter->strokePath(path, QPen(color, part.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
    }
    painter->restore();
}

KoneArrowItem::KoneArrowItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void KoneArrowItem::paint(QPainter *painter)
{
    m_painter.paint(painter, size());
}

void KoneArrowItem::replace(const KoneArrowPainter &next)
{
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = next;
    if (repaint) {
        update();
        Q_EMIT changed();
    }
}

void KoneArrowItem::setShape(const QString &shape)
{
    replace({shape, m_painter.color, m_painter.pointsDown});
}

void KoneArrowItem::setColor(const QColor &color)
{
    replace({m_painter.shape, color, m_painter.pointsDown});
}

void KoneArrowItem::setPointsDown(bool down)
{
    replace({m_painter.shape, m_painter.color, down});
}

KoneMarkerItem::KoneMarkerItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void KoneMarkerItem::paint(QPainter *painter)
{
    const double side = std::min(width(), height());
    if (side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 24, side / 24);
    QPen pen(m_color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (m_warning) {
        // A filled triangle with rounded corners and the exclamation mark cut out.
        QPainterPath triangle = polyline({{12, 3}, {22, 20.5}, {2, 20.5}}, true);
        painter->setPen(pen);
        painter->setBrush(m_color);
        painter->drawPath(triangle);
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
        painter->drawLine(QPointF(12, 9.5), QPointF(12, 14));
        painter->drawPoint(QPointF(12, 17.2));
        return;
    }
    // An outlined circle with an exclamation mark.
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QPointF(12, 12), 10, 10);
    painter->drawLine(QPointF(12, 7), QPointF(12, 13));
    painter->drawPoint(QPointF(12, 16.5));
}

void KoneMarkerItem::setWarning(bool warning)
{
    if (warning == m_warning)
        return;
    m_warning = warning;
    update();
    Q_EMIT changed();
}

void KoneMarkerItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT changed();
}
