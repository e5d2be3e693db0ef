/*
 * Fits a fixed-size canvas into whatever space the item is given and announces a changed fit. A
 * resize runs placeCanvas, stores the result for the property getters and, when it differs, emits
 * placed before the content's items are refreshed.
 */
#include "kioskscreens/kioskcanvas.h"

#include <algorithm>
#include <cmath>

#include "kioskscreens/kioskpainteditem.h"

namespace kioskscreens {

CanvasPlacement placeCanvas(double spaceWidth, double spaceHeight)
{
    CanvasPlacement p;
    // A NaN, infinite or negative size counts as 0, which gives scale 0 instead of spreading into
    // the other values.
    const double w = std::isfinite(spaceWidth) ? std::max(0.0, spaceWidth) : 0;
    const double h = std::isfinite(spaceHeight) ? std::max(0.0, spaceHeight) : 0;
    // A square space counts as portrait: 1080 x 1080 gives scale 0.5625, x 236.25 and y 0.
    p.landscape = w > h;
    p.canvasWidth = p.landscape ? 1920 : 1080;
    p.canvasHeight = p.landscape ? 1080 : 1920;
    p.scale = std::min(w / p.canvasWidth, h / p.canvasHeight);
    p.x = (w - p.canvasWidth * p.scale) / 2;
    p.y = (h - p.canvasHeight * p.scale) / 2;
    return p;
}

KioskCanvas::KioskCanvas(QQuickItem *parent) : QQuickItem(parent)
{
    place();
}

void KioskCanvas::setContent(QQuickItem *content)
{
    if (content == m_content)
        return;
    m_content = content;
    Q_EMIT contentChanged();
}

void KioskCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        place();
}

void KioskCanvas::place()
{
    const CanvasPlacement next = placeCanvas(width(), height());
    // The canvas width and height follow from landscape, so they need no comparison of their own.
    const bool changed = next.landscape != m_placement.landscape || next.scale != m_placement.scale ||
                         next.x != m_placement.x || next.y != m_placement.y;
    m_placement = next;
    if (!changed)
        return;
    // The stage's bindings take the new scale as the signal is emitted; then the items draw for it.
    Q_EMIT placed();
    KioskPaintedItem::refreshTree(m_content);
}

} // namespace kioskscreens
