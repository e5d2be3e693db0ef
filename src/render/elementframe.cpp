#include "render/elementframe.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "base/rendercounters.h"

namespace {

QPainterPath roundedBox(const QRectF &rect, double radius)
{
    QPainterPath path;
    if (rect.width() <= 0 || rect.height() <= 0)
        return path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

// The plain box shadow goes through the same painter as the CSS one (blur radius = 2 sigma).
CssShadow asCssShadow(const BoxShadow &shadow)
{
    return CssShadow{shadow.offset.x(), shadow.offset.y(), shadow.blurRadius, shadow.spreadRadius, shadow.color};
}

// How far a shadow reaches beyond the box.
double reach(const CssShadow &shadow, double scale)
{
    const double value = (std::abs(shadow.offsetX) + std::abs(shadow.offsetY) + std::abs(shadow.spread) +
                          1.5 * std::max(0.0, shadow.blur)) *
                             scale +
                         2;
    return std::isfinite(value) ? value : 0;
}

// Big enough for any sane shadow; a design asking for more gets a coarser texture, not a huge one.
constexpr int kMaxShadowTexture = 2048;

} // namespace

// The shadows of a frame, in an item as much bigger than the frame as they reach, stacked below it.
class FrameShadowLayer : public QQuickPaintedItem {
public:
    explicit FrameShadowLayer(QQuickItem *parent) : QQuickPaintedItem(parent)
    {
        setZ(-1);
        setAntialiasing(true);
    }

    void setShadows(const FrameDecoration &decoration, QSizeF box)
    {
        m_decoration = decoration;
        m_box = box;
        m_margin = 0;
        if (decoration.cssShadow)
            m_margin = std::max(m_margin, reach(*decoration.cssShadow, decoration.scale));
        if (decoration.boxShadow)
            m_margin = std::max(m_margin, reach(asCssShadow(*decoration.boxShadow), 1));
        const bool visible = (decoration.cssShadow || decoration.boxShadow) && box.width() > 0 && box.height() > 0;
        setVisible(visible);
        if (!visible)
            return;
        setPosition(QPointF(-m_margin, -m_margin));
        const QSizeF size(box.width() + 2 * m_margin, box.height() + 2 * m_margin);
        setSize(size);
        const double side = std::max(size.width(), size.height());
        if (side > kMaxShadowTexture) {
            const double k = kMaxShadowTexture / side;
            setTextureSize(QSize(std::max(1, int(size.width() * k)), std::max(1, int(size.height() * k))));
        } else {
            setTextureSize(QSize());
        }
        update();
    }

    void paint(QPainter *painter) override
    {
        rendercounters::add(rendercounters::Counter::shadowPaints);
        painter->translate(m_margin, m_margin);
        if (m_decoration.cssShadow)
            paintCssOuterShadow(*painter, m_box, *m_decoration.cssShadow, m_decoration.scale, m_decoration.radius);
        if (m_decoration.boxShadow)
            paintCssOuterShadow(*painter, m_box, asCssShadow(*m_decoration.boxShadow), 1, m_decoration.radius);
    }

private:
    FrameDecoration m_decoration;
    QSizeF m_box;
    double m_margin = 0;
};

ElementStyle frameStyleFor(const nlohmann::ordered_json &elementData, const ElementFraming &framing, double designScale)
{
    if (framing.style)
        return *framing.style;
    return ElementStyle::of(elementData, Qt::transparent, Qt::transparent, false, designScale);
}

FrameDecoration frameDecorationFor(const nlohmann::ordered_json &elementData, const ElementFraming &framing, QSizeF box,
                                   double designScale)
{
    const ElementStyle style = frameStyleFor(elementData, framing, designScale);
    FrameDecoration decoration;
    if (!framing.background)
        decoration.gradient = buildElementGradient(elementData, box);
    if (!decoration.gradient)
        decoration.fill = framing.background ? *framing.background : style.background;
    if (style.border) {
        decoration.borderWidth = style.borderWidth;
        decoration.borderColor = *style.border;
    }
    decoration.radius = style.radius;
    decoration.boxShadow = style.boxShadow;
    decoration.cssShadow = style.cssShadow;
    decoration.scale = style.scale;
    return decoration;
}

ElementFrame::ElementFrame(QQuickItem *parent) : QQuickPaintedItem(parent), m_shadow(new FrameShadowLayer(this))
{
    setAntialiasing(true);
    m_shadow->setVisible(false);
}

ElementFrame::~ElementFrame() = default;

void ElementFrame::setDecoration(const FrameDecoration &decoration)
{
    if (decoration == m_decoration)
        return;
    m_decoration = decoration;
    layoutShadow();
    update();
    emit decorationChanged();
}

void ElementFrame::setDecorationValue(const QVariant &value)
{
    setDecoration(value.canConvert<FrameDecoration>() ? value.value<FrameDecoration>() : FrameDecoration{});
}

void ElementFrame::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        layoutShadow();
        update();
    }
}

void ElementFrame::layoutShadow()
{
    m_shadow->setShadows(m_decoration, size());
}

void ElementFrame::paint(QPainter *painter)
{
    const QRectF box(0, 0, width(), height());
    if (box.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    rendercounters::add(m_decoration.gradient ? rendercounters::Counter::gradientPaints
                                              : rendercounters::Counter::framePaints);
    const QPainterPath shape = roundedBox(box, m_decoration.radius);
    if (m_decoration.gradient)
        painter->fillPath(shape, m_decoration.gradient->brushFor(box));
    else if (m_decoration.fill && m_decoration.fill->alpha() > 0)
        painter->fillPath(shape, *m_decoration.fill);
    const double bw = m_decoration.borderWidth;
    if (bw > 0 && std::isfinite(bw) && m_decoration.borderColor.alpha() > 0) {
        // The border lies inside the box, its inner corners rounded by what is left of the radius.
        const QRectF inner = box.adjusted(bw, bw, -bw, -bw);
        const QPainterPath ring = shape.subtracted(roundedBox(inner, std::max(0.0, m_decoration.radius - bw)));
        painter->fillPath(ring, m_decoration.borderColor);
    }
}
