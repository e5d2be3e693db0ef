#pragma once

#include <QQuickPaintedItem>

namespace kioskscreens {

// A painted kiosk item whose texture follows the pixels it covers on the screen, so that a canvas scaled
// as a whole still draws sharp boxes, texts and icons.
class KioskPaintedItem : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit KioskPaintedItem(QQuickItem *parent = nullptr);

    // Scene pixels per item pixel (the scale of the canvas and every item above), and device pixels per item
    // pixel (times the window's pixel ratio).
    double sceneScale() const;
    double deviceScale() const;
    // Re-reads the device scale of this item and of every kiosk item under it (the canvas calls it when
    // its scale changes).
    static void refreshTree(QQuickItem *root);

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;
};

} // namespace kioskscreens
