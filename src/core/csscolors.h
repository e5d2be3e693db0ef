#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// Colours, gradients and shadows of designs, read from their CSS text. Nothing here throws but
// HexColor: text that does not read gives no value and each caller picks its fallback.
// Widget settings were written for the hex reader (RRGGBB or RRGGBBAA, alpha last, "#" optional), but
// designers also send "#fff", "red" or "rgba(…)"; none of them may break a widget.

// A colour from "RRGGBB" or "RRGGBBAA" ("#" optional, alpha last); throws std::invalid_argument
// ("Invalid hex color format" for a wrong length) on text it cannot read.
class HexColor : public QColor {
public:
    explicit HexColor(const QString &text);
};

std::optional<QColor> parseCssColorValue(const std::optional<QString> &text);
// Any CSS colour a design may write: what parseCssColorValue reads, and the named colours ("red",
// "lightgoldenrodyellow"); none for anything else.
std::optional<QColor> parseCssColor(const QString &text);
// A widget's colour text: the hex reader's forms first ("#" optional), then any CSS colour.
std::optional<QColor> readColourText(const QString &text);
// A colour setting: absent or null gives the fallback quietly; a value that does not read gives the
// fallback and a level-2 log line naming `what` and the value.
QColor readColour(const nlohmann::ordered_json &value, const QColor &fallback, const QString &what);

// Rotation of a sweep gradient about (centreX, centreY), logical pixels from the box's top-left.
struct RotateGradientTransform {
    double centreX = 0, centreY = 0, angle = 0; // radians
    QTransform matrixFor(const QRectF &bounds) const;
    bool operator==(const RotateGradientTransform &) const = default;
};

// A radial gradient's circle squashed into an ellipse about (centreX, centreY).
struct EllipseGradientTransform {
    double centreX = 0, centreY = 0, factor = 1;
    QTransform matrixFor(const QRectF &bounds) const;
    bool operator==(const EllipseGradientTransform &) const = default;
};

// A gradient in alignment coordinates of the painted box: x and y from -1 (left/top) to 1
// (right/bottom); the end colours extend beyond the first and last stop.
struct CssGradient {
    enum class Kind { Linear, Radial, Sweep };
    Kind kind = Kind::Linear;
    QPointF begin, end;    // linear
    QPointF centre;        // radial and sweep
    double radius = 0.5;   // radial: fraction of the shorter side of the box
    double startAngle = 0; // sweep
    double endAngle = 6.283185307179586;
    QList<QColor> colors;
    QList<double> stops;
    std::optional<EllipseGradientTransform> ellipse; // radial
    std::optional<RotateGradientTransform> rotation; // sweep

    // The brush that paints this gradient over `box` (a brush transform carries the ellipse or rotation).
    QBrush brushFor(const QRectF &box) const;
    bool operator==(const CssGradient &) const = default;
};

std::optional<CssGradient> parseCssGradient(const QString &text, const QSizeF &box);
bool hasGradientBackground(const nlohmann::ordered_json &value);
std::optional<CssGradient> buildElementGradient(const nlohmann::ordered_json &value, const QSizeF &box);

// Either a gradient or a solid colour.
struct BackgroundDecoration {
    std::optional<CssGradient> gradient;
    QColor color = Qt::white;
};
BackgroundDecoration screenBackgroundDecoration(const nlohmann::ordered_json &value, const QSizeF &box);

struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;
    bool operator==(const BoxShadow &) const = default;
};
// "x y blur spread colour", blanks single. The colour is RRGGBB(AA); any other CSS colour is read
// too, and a colour that does not read at all gives no shadow (logged).
std::optional<BoxShadow> parseBoxShadow(const std::optional<QString> &text);
