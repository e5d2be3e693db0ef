#pragma once

#include <QColor>
#include <QString>

#include <optional>

#include "base/jsontext.h"

// Small colour, scale and language words that the metrics and the views need now. They sit in their own
// namespace so that the shared versions can replace them one by one.
namespace kiosk::local {

// "#rgb" or "#rrggbb" as "rgba(r, g, b, alpha)"; any other text unchanged ("" for none).
QString withAlpha(const OrderedJson &text, double alpha);
// The base moved one tenth of the way towards the colour, alpha included.
QColor colorMix(const QColor &color, const QColor &base);
// A number unchanged; "sharp" 0, "soft" 24, "round" 44, "pill" 999; else 44.
double cornerPx(const OrderedJson &value);
// "S" 0.8, "M" 0.9, "L" 1.0, "XL" 1.15; else 1.0.
double textScale(const OrderedJson &value);
// "light" 300, "medium" 500, "semibold" 600, "bold" 700, "heavy" 800; else none.
std::optional<int> styleWeight(const OrderedJson &value);

// Right-to-left languages by their base code (Arabic, Persian, Urdu, Hebrew, Kurdish, ...).
bool isRtlLanguage(const QString &language);
bool isArabicScript(const QString &language);
// The direction of the text's first strong character, or the fallback.
bool plainTextIsRtl(const QString &text, bool fallback);
// The design's family for the language, limited to the families the player carries.
QString familyFor(const OrderedJson &design, const QString &language);

// The language's own name for itself ("français"), else the upper-cased code; the upper-cased code.
QString languageName(const QString &code);
QString languageCodeLabel(const QString &code);

} // namespace kiosk::local
