#pragma once

#include <QSizeF>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

#include "media/animationconfig.h"

// The reference box designs are made in, reduced to the design's aspect ratio.
constexpr double kDesignCanvasWidth = 1115.71533203125;
constexpr double kDesignCanvasHeight = 627.58984375;

QSizeF designCanvasSize(const nlohmann::ordered_json &aspectRatio);
double designScaleFor(const nlohmann::ordered_json &screenSettings, double width, double height);
// The on-screen aspect ratio of a template: width / height, 16/9 for anything unreadable.
double parseAspectRatio(const QString &text);
double toDouble(const nlohmann::ordered_json &value, double fallback);
std::optional<qint64> toIntOrNull(const nlohmann::ordered_json &value);

// Where one element sits on the template canvas, in canvas pixels.
struct ElementBox {
    double top = 0, left = 0, width = 0, height = 0;
    double rotationRadians = 0;
    bool flipH = false, flipV = false;
    // None when the element's animation settings did not read (animationError says why): the
    // element then draws without animation.
    std::optional<AnimationConfig> animationConfig;
    QString animationError;
    double designScale = 1;

    static ElementBox from(const nlohmann::ordered_json &elementData, const nlohmann::ordered_json &screenSettings,
                           const QSizeF &canvas);
};
