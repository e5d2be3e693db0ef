#pragma once

#include <QColor>
#include <QSizeF>

#include <nlohmann/json.hpp>

#include <optional>

#include "core/csscolors.h"

class QPainter;

// One CSS shadow of an element, in design pixels (the painter scales it).
struct CssShadow {
    double offsetX = 0, offsetY = 0, blur = 0, spread = 0;
    QColor color = Qt::black;
    bool operator==(const CssShadow &other) const; // a NaN number is never equal
};

// The box style an element's data asks for: opacity, fill, border, corners and shadow.
struct ElementStyle {
    double opacity = 1;
    QColor background = Qt::transparent;
    double borderWidth = 0;             // screen pixels (already scaled); 0: no border
    std::optional<QColor> border;       // the border's colour, present when borderWidth > 0
    double radius = 0;                  // screen pixels (already scaled)
    std::optional<BoxShadow> boxShadow; // offsets, blur and spread already scaled
    std::optional<CssShadow> cssShadow; // unscaled
    double scale = 1;

    static ElementStyle of(const nlohmann::ordered_json &elementData, QColor background = Qt::transparent,
                           QColor borderColor = Qt::transparent, bool cssShadow = false, double scale = 1.0);
};

QColor parseCssColor(const nlohmann::ordered_json &value, QColor fallback = Qt::transparent);
std::optional<CssShadow> parseCssShadow(const nlohmann::ordered_json &value);

// Paints the shadow outside the element's rounded box only (never under the box itself).
void paintCssOuterShadow(QPainter &painter, const QSizeF &box, const CssShadow &shadow, double scale, double radius);
