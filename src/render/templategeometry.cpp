#include "render/templategeometry.h"

#include "base/appfunctions.h"
#include "base/jsontext.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

using Json = nlohmann::ordered_json;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kWideRatio = 16.0 / 9.0;

std::optional<double> parseReal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // "inf" and "nan" read as numbers to QString; no length or ratio can use them.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// A number counts as width over 1, a text as "W/H" or "W:H"; pieces after the second are ignored,
// and unless both are positive 16:9 stays. The result is the largest box of that ratio within the
// reference box: "4:3" gives the factor min(278.9, 209.2) = 209.2, so about 836.8 by 627.6.
QSizeF designCanvasSize(const Json &aspectRatio)
{
    double ratioWidth = 16;
    double ratioHeight = 9;
    if (aspectRatio.is_number() && aspectRatio.get<double>() > 0 && std::isfinite(aspectRatio.get<double>())) {
        ratioWidth = aspectRatio.get<double>();
        ratioHeight = 1;
    } else if (aspectRatio.is_string()) {
        const QString text = QString::fromStdString(aspectRatio.get<std::string>());
        static const QRegularExpression separator(QStringLiteral("[/:]"));
        const QStringList pieces = text.split(separator);
        if (!text.isEmpty() && pieces.size() >= 2) {
            const std::optional<double> width = parseReal(pieces.at(0));
            const std::optional<double> height = parseReal(pieces.at(1));
            if (width && height && *width > 0 && *height > 0) {
                ratioWidth = *width;
                ratioHeight = *height;
            }
        }
    }
    const double factor = std::min(kDesignCanvasWidth / ratioWidth, kDesignCanvasHeight / ratioHeight);
    return {ratioWidth * factor, ratioHeight * factor};
}

double designScaleFor(const Json &screenSettings, double width, double height)
{
    const QSizeF canvas = designCanvasSize(jsonMember(screenSettings, "aspectRatio"));
    // A canvas without area gets the neutral scale 1 instead of zero or a negative one.
    if (width <= 0 || height <= 0)
        return 1;
    return std::min(width / canvas.width(), height / canvas.height());
}

double parseAspectRatio(const QString &text)
{
    if (text.isEmpty())
        return kWideRatio;
    static const QRegularExpression separator(QStringLiteral("[/:]"));
    const QStringList parts = text.split(separator);
    // Stricter than designCanvasSize: "16/9/1" has three parts and falls back here, while there
    // its first two would count.
    if (parts.size() != 2)
        return kWideRatio;
    const std::optional<double> width = parseReal(parts.at(0));
    const std::optional<double> height = parseReal(parts.at(1));
    if (!width || !height || *height == 0)
        return kWideRatio;
    const double ratio = *width / *height;
    // A box of negative or zero width has nothing to show: the wide box instead.
    return ratio > 0 ? ratio : kWideRatio;
}

double toDouble(const Json &value, double fallback)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? number : fallback;
    }
    const QString text = value.is_null() ? QString() : textForm(value);
    return parseReal(text).value_or(fallback);
}

// A fraction in a JSON number is cut toward zero, so 3.9 gives 3 and -3.9 gives -3, but the text
// "3.9" gives nothing because toLongLong reads whole numbers only.
std::optional<qint64> toIntOrNull(const Json &value)
{
    if (value.is_number_integer())
        return value.is_number_unsigned()
                   ? static_cast<qint64>(std::min<quint64>(value.get<quint64>(), std::numeric_limits<qint64>::max()))
                   : value.get<qint64>();
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // The bound lies just under 2^63, about 9.223e18: casting a double outside the qint64
        // range is undefined.
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    bool ok = false;
    const qint64 parsed = (value.is_null() ? QString() : textForm(value)).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

ElementBox ElementBox::from(const Json &elementData, const Json &screenSettings, const QSizeF &canvas)
{
    ElementBox box;
    const double width = canvas.width();
    const double height = canvas.height();
    // Lengths are percentages, top and height of the canvas height, left and width of its width:
    // left 25 on a canvas 800 wide is 200. Missing values count as 0.
    box.top = toDouble(jsonMember(elementData, "top"), 0) * height / 100;
    box.left = toDouble(jsonMember(elementData, "left"), 0) * width / 100;
    box.width = toDouble(jsonMember(elementData, "width"), 0) * width / 100;
    box.height = toDouble(jsonMember(elementData, "height"), 0) * height / 100;
    box.rotationRadians = toDouble(jsonMember(elementData, "angle"), 0) * kPi / 180;
    // Only a JSON true flips the element; 1 or the text "true" does not.
    const auto isTrue = [](const Json &value) { return value.is_boolean() && value.get<bool>(); };
    box.flipH = isTrue(jsonMember(elementData, "flipH"));
    box.flipV = isTrue(jsonMember(elementData, "flipV"));
    try {
        box.animationConfig = AnimationConfig::fromJson(elementData.is_object() ? elementData : Json::object());
    } catch (const std::exception &error) {
        // One element's unreadable animation must not take the canvas down: it draws without one.
        box.animationConfig.reset();
        box.animationError = QString::fromUtf8(error.what());
        safePrint(QStringLiteral("⚠️ Element animation settings could not be read, drawing without animation: ") +
                      box.animationError,
                  2);
    }
    box.designScale = designScaleFor(screenSettings, width, height);
    return box;
}
