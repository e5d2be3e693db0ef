#pragma once

#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

#include "base/jsontext.h"

namespace kioskscreens {

// One corner item before placement: where the design puts it and its size.
struct CornerEntry {
    QString position;
    double width = 0;
    double height = 0;
};

// The frame's corners: every item's rectangle on the canvas (in the order the items were added), the width
// each corner side takes ("topStart", "topEnd", "bottomStart", "bottomEnd") and the two lines the rows
// stand on. Positions name the start and end sides: in right-to-left languages "Left" is the right edge.
struct CornerPlan {
    std::vector<QRectF> rects;
    QMap<QString, double> cornerWidths;
    bool bottomCorners = false;
    double topLine = 0;
    double bottomLine = 0;
};
CornerPlan planCorners(const OrderedJson &design, bool rtl, double canvasWidth, double canvasHeight,
                       const std::vector<CornerEntry> &entries);

// Where the language menu opens for a switcher at `position`: its physical left or right edge and its top or
// bottom, for a panel of the given size.
QRectF menuPanelRect(const OrderedJson &design, bool rtl, double canvasWidth, double canvasHeight,
                     const QString &position, const QSizeF &panel);

// "menu" with more than two languages, else the design's "languageSwitcher.style" (default "toggle").
QString switcherStyle(const OrderedJson &design, const QStringList &languages);
// The switcher stands on step frames that allow it, unless the design hides it after the welcome screen,
// and only for two or more languages.
bool switcherShown(const OrderedJson &design, const QStringList &languages, bool welcome, bool showSwitcher);

} // namespace kioskscreens
