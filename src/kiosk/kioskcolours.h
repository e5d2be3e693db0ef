#pragma once

#include <QColor>
#include <QString>

#include <optional>

#include "base/jsontext.h"

// Colour helpers of the kiosk design and its small word scales (corners, text size, weight, button
// height). Design values are JSON; a value of the wrong kind takes the scale's default.
namespace kiosk {

// A "#rgb" or "#rrggbb" colour as "rgba(r, g, b, alpha)"; any other text (a name, rgb(), eight digits)
// keeps its own opacity and comes back unchanged; none, or a value that is no text, reads as "".
QString withAlpha(const QString &text, double alpha);
QString withAlpha(const OrderedJson &value, double alpha);
// The base moved one tenth of the way towards the colour, alpha included.
QColor colorMix(const QColor &color, const QColor &base);
// The ink when it reads on the hexadecimal fill (relative luminance above 0.36), else "#FFFFFF";
// fills that are not hexadecimal are not measured and get the ink.
QString inkOn(const OrderedJson &fill, const QString &ink = QStringLiteral("#111111"));

// A JSON number unchanged; "sharp" 0, "soft" 24, "round" 44, "pill" 999; else 44.
double cornerPx(const OrderedJson &value);
// "S" 0.8, "M" 0.9, "L" 1.0, "XL" 1.15; else 1.0.
double textScale(const OrderedJson &value);
// "light" 300, "medium" 500, "semibold" 600, "bold" 700, "heavy" 800; else none.
std::optional<int> styleWeight(const OrderedJson &value);
// "S" 140, "M" 175, "L" 210; else 175.
double primaryHeightPx(const OrderedJson &value);

} // namespace kiosk
