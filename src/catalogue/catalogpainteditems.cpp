/*
 * Paints a board's divider lines, price leader and star, each as a QQuickPaintedItem that redraws
 * only when a property really changes. Setters drop an equal value, store a new one, signal it and
 * call update(), after which Qt Quick calls paint(). The geometry of dots, dashes and bars comes
 * from catalogmarks, while the star's points are worked out here. A line also derives its implicit
 * height from its style and thickness, so a layout follows both.
 */
#include "catalogue/catalogpainteditems.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "catalogue/catalogmarks.h"

namespace {

catalog::LineSpec lineSpec(const QString &style, qreal thickness)
{
    return catalog::catalogLine(style, thickness, 0);
}

} // namespace

CatalogLineItem::CatalogLineItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitHeight(lineSpec(m_style, m_thickness).height());
}

void CatalogLineItem::setStyle(const QString &style)
{
    if (style == m_style)
        return;
    m_style = style;
    restyle();
}

void CatalogLineItem::setThickness(qreal thickness)
{
    if (thickness == m_thickness)
        return;
    m_thickness = thickness;
    restyle();
}

void CatalogLineItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    restyle();
}

// The three setters share this path and the one changed signal. The implicit height is set before
// the signal, so a handler of changed already reads the new height.
void CatalogLineItem::restyle()
{
    setImplicitHeight(lineSpec(m_style, m_thickness).height());
    Q_EMIT changed();
    update();
}

void CatalogLineItem::paint(QPainter *painter)
{
    // The drawing uses the thickness of the spec, not m_thickness, so that it agrees with the
    // height taken from the same spec.
    const catalog::LineSpec line = lineSpec(m_style, m_thickness);
    const qreal w = width(), t = line.thickness, y = height() / 2;
    painter->setRenderHint(QPainter::Antialiasing);
    switch (line.kind) {
    case catalog::LineKind::dotted:
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_color);
        // t is the radius here, not the diameter: a thickness of 2 draws dots 4 across.
        for (const double x : catalog::dottedCentres(w, t))
            painter->drawEllipse(QPointF(x, y), t, t);
        break;
    case catalog::LineKind::dashed:
        // The flat cap ends each dash exactly at its span; a square cap would add half the
        // thickness at both ends and narrow the gaps.
        painter->setPen(QPen(m_color, t, Qt::SolidLine, Qt::FlatCap));
        for (const auto &[from, to] : catalog::dashedSpans(w, t))
            painter->drawLine(QPointF(from, y), QPointF(to, y));
        break;
    case catalog::LineKind::doubleBar:
        // Bars are filled from the top edge down, whereas dots and dashes are centred on the
        // item's height.
        painter->fillRect(QRectF(0, 0, w, t), m_color);
        painter->fillRect(QRectF(0, t + line.barGap(), w, t), m_color);
        break;
    case catalog::LineKind::solid:
        painter->fillRect(QRectF(0, 0, w, t), m_color);
        break;
    }
}

CatalogDashedLeader::CatalogDashedLeader(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitHeight(1);
}

void CatalogDashedLeader::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void CatalogDashedLeader::paint(QPainter *painter)
{
    // One pixel wide along the top edge: the row's centre of the first pixel line.
    painter->setPen(QPen(m_color, 1, Qt::SolidLine, Qt::FlatCap));
    for (const auto &[from, to] : catalog::leaderSpans(width()))
        painter->drawLine(QPointF(from, 0.5), QPointF(to, 0.5));
}

CatalogStar::CatalogStar(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CatalogStar::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void CatalogStar::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    const QPointF centre(width() / 2, height() / 2);
    const qreal outer = side / 2, inner = outer * 0.4;
    QPainterPath star;
    // Ten points alternate between outer and inner radius in steps of 36 degrees, starting at -90,
    // which is straight up because y grows downwards. In a 20 by 20 item the radii are 10 and 4,
    // so the first point is (10, 0).
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 == 0 ? outer : inner;
        const qreal a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF p = centre + QPointF(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            star.moveTo(p);
        else
            star.lineTo(p);
    }
    star.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(star, m_color);
}
