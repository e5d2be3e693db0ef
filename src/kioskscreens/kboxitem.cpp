/*
 * Draws a rounded box in three layers: the item itself paints the fill and the bottom border, a
 * child behind it shows the shadow picture, and a child in front paints the ring. Setters store
 * their value and go through one common restyle, which refreshes the ring at once and leaves the
 * shadow to the polish step, so that several changes in a row can share one new shadow picture.
 * The ring layer keeps no style of its own and reads width, colour and radii from the box when it
 * paints.
 */
#include "kioskscreens/kboxitem.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kioskscreens {

KBoxItem::KBoxItem(QQuickItem *parent) : KioskPaintedItem(parent)
{
    m_shadowLayer = new KBoxLayer(KBoxLayer::Kind::shadow, this);
    // A child with a negative z is drawn beneath its parent's own painting, which puts the shadow
    // under the fill.
    m_shadowLayer->setZ(-1);
    m_shadowLayer->setVisible(false);
    m_ringLayer = new KBoxLayer(KBoxLayer::Kind::ring, this);
    // High enough to stay above content children with ordinary z values.
    m_ringLayer->setZ(1e6);
    m_ringLayer->setVisible(false);
}

void KBoxItem::restyle()
{
    m_ringLayer->setVisible(m_ringWidth > 0 && m_ringColor.alpha() > 0);
    m_ringLayer->setSize(size());
    m_ringLayer->update();
    // polish() leads to a new shadow picture in updatePolish, while update() repaints the fill and
    // the border.
    polish();
    update();
    Q_EMIT changed();
}

void KBoxItem::setFill(const QColor &fill)
{
    if (fill != m_fill) {
        m_fill = fill;
        restyle();
    }
}

void KBoxItem::setRadius(qreal radius)
{
    if (radius != m_radius) {
        m_radius = radius;
        restyle();
    }
}

void KBoxItem::setTopLeftRadius(qreal r)
{
    m_topLeft = r;
    restyle();
}
void KBoxItem::setTopRightRadius(qreal r)
{
    m_topRight = r;
    restyle();
}
void KBoxItem::setBottomRightRadius(qreal r)
{
    m_bottomRight = r;
    restyle();
}
void KBoxItem::setBottomLeftRadius(qreal r)
{
    m_bottomLeft = r;
    restyle();
}

void KBoxItem::setRingWidth(qreal width)
{
    if (width != m_ringWidth) {
        m_ringWidth = width;
        restyle();
    }
}

void KBoxItem::setRingColor(const QColor &color)
{
    if (color != m_ringColor) {
        m_ringColor = color;
        restyle();
    }
}

void KBoxItem::setBottomBorderWidth(qreal width)
{
    m_bottomBorder = width;
    restyle();
}

void KBoxItem::setBottomBorderColor(const QColor &color)
{
    m_bottomBorderColor = color;
    restyle();
}

QVariantList KBoxItem::shadowList() const
{
    QVariantList out;
    for (const kiosk::KShadow &s : m_shadows)
        out.append(QVariantMap{{QStringLiteral("x"), s.x},
                               {QStringLiteral("y"), s.y},
                               {QStringLiteral("blur"), s.blur},
                               {QStringLiteral("spread"), s.spread},
                               {QStringLiteral("color"), s.color}});
    return out;
}

void KBoxItem::setShadowList(const QVariantList &list)
{
    std::vector<kiosk::KShadow> shadows;
    for (const QVariant &entry : list) {
        // A missing number reads as 0 and a missing colour as an invalid QColor.
        const QVariantMap m = entry.toMap();
        kiosk::KShadow s;
        s.x = m.value(QStringLiteral("x")).toDouble();
        s.y = m.value(QStringLiteral("y")).toDouble();
        s.blur = m.value(QStringLiteral("blur")).toDouble();
        s.spread = m.value(QStringLiteral("spread")).toDouble();
        s.color = m.value(QStringLiteral("color")).value<QColor>();
        shadows.push_back(s);
    }
    setShadows(std::move(shadows));
}

void KBoxItem::setShadows(std::vector<kiosk::KShadow> shadows)
{
    if (shadows == m_shadows)
        return;
    m_shadows = std::move(shadows);
    restyle();
}

Radii KBoxItem::radii() const
{
    // Zero is a radius of its own: with a common radius of 12, a corner set to 0 is square and one
    // left at -1 gets 12.
    auto pick = [this](qreal own) { return own >= 0 ? own : m_radius; };
    return Radii{pick(m_topLeft), pick(m_topRight), pick(m_bottomRight), pick(m_bottomLeft)};
}

void KBoxItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    KioskPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The ring layer covers the box exactly, so it has to follow each change of size.
    if (newGeometry.size() != oldGeometry.size())
        m_ringLayer->setSize(newGeometry.size());
}

void KBoxItem::updatePolish()
{
    KioskPaintedItem::updatePolish();
    ShadowImage image = outerShadowImage(size(), radii(), m_shadows, deviceScale());
    m_shadowLayer->setVisible(!image.image.isNull());
    if (!image.image.isNull()) {
        // The area is in the box's coordinates, and the layer takes its place and size from it.
        m_shadowLayer->setPosition(image.area.topLeft());
        m_shadowLayer->setSize(image.area.size());
    }
    // Moved last, because the lines above still read the image and its area.
    m_shadowLayer->setShadowImage(std::move(image));
}

void KBoxItem::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = boundingRect();
    const QPainterPath shape = roundedPath(box, radii());
    if (m_fill.alpha() > 0)
        painter->fillPath(shape, m_fill);
    if (m_bottomBorder > 0 && m_bottomBorderColor.alpha() > 0) {
        // A border thicker than the box is held to the box's height.
        const double w = std::min<double>(m_bottomBorder, box.height());
        painter->save();
        // The clip makes the straight strip follow the rounded bottom corners.
        painter->setClipPath(shape);
        painter->fillRect(QRectF(0, box.height() - w, box.width(), w), m_bottomBorderColor);
        painter->restore();
    }
}

KBoxLayer::KBoxLayer(Kind kind, KBoxItem *box) : KioskPaintedItem(box), m_kind(kind), m_box(box) {}

void KBoxLayer::setShadowImage(ShadowImage image)
{
    m_shadow = std::move(image);
    update();
}

void KBoxLayer::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_kind == Kind::shadow) {
        if (!m_shadow.image.isNull())
            painter->drawImage(boundingRect(), m_shadow.image);
        return;
    }
    // Along the inside of the box's edge, with the box's radii.
    const double w = std::min<double>(m_box->ringWidth(), std::min(width(), height()) / 2);
    // The width was capped at half the shorter side, so the inner outline cannot turn inside out:
    // a 10 by 40 box with a ring width of 8 gets 5.
    if (!(w > 0))
        return;
    const QRectF outer = boundingRect();
    QPainterPath ring = roundedPath(outer, m_box->radii());
    ring.addPath(roundedPath(outer.adjusted(w, w, -w, -w), m_box->radii().grown(-w)));
    // With the odd-even rule the area inside both outlines counts twice and stays empty, which
    // leaves the band between them.
    ring.setFillRule(Qt::OddEvenFill);
    painter->fillPath(ring, m_box->ringColor());
}

} // namespace kioskscreens
