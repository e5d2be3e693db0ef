#include "kioskscreens/kioskpainteditem.h"

#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace kioskscreens {

KioskPaintedItem::KioskPaintedItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

double KioskPaintedItem::sceneScale() const
{
    const QRectF unit = mapRectToScene(QRectF(0, 0, 1, 1));
    const double scale = std::max(unit.width(), unit.height());
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

double KioskPaintedItem::deviceScale() const
{
    const double ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    return sceneScale() * (std::isfinite(ratio) && ratio > 0 ? ratio : 1.0);
}

void KioskPaintedItem::refreshTree(QQuickItem *root)
{
    if (root == nullptr)
        return;
    if (auto *item = qobject_cast<KioskPaintedItem *>(root))
        item->polish();
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        refreshTree(child);
}

void KioskPaintedItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void KioskPaintedItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemParentHasChanged)
        polish();
}

void KioskPaintedItem::updatePolish()
{
    // A texture of the covered pixels (the painted node adds the window's pixel ratio itself), capped so that
    // an absurd size cannot ask for a huge one.
    const double scale = sceneScale();
    double w = std::clamp(width() * scale, 1.0, 8192.0);
    double h = std::clamp(height() * scale, 1.0, 8192.0);
    // An item far larger than any screen (a design's absurd size) gets a coarser texture, not a huge one.
    constexpr double kMaxPixels = 3840.0 * 2160;
    if (!std::isfinite(w * h))
        w = h = 1;
    if (w * h > kMaxPixels) {
        const double shrink = std::sqrt(kMaxPixels / (w * h));
        w = std::max(1.0, w * shrink);
        h = std::max(1.0, h * shrink);
    }
    const QSize texture(int(std::ceil(w)), int(std::ceil(h)));
    if (textureSize() != texture) {
        setTextureSize(texture);
        update();
    }
}

} // namespace kioskscreens
