#include "core/colours.h"

#include <QRegularExpression>

#include <stdexcept>

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "core/csscolors.h"

std::optional<QColor> readColourText(const QString &text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    try {
        return QColor(HexColor(value));
    } catch (const std::exception &) {
        // Not the long hex forms: the CSS forms below.
    }
    if (std::optional<QColor> css = parseCssColorValue(value))
        return css;
    // Names only: QColor would also take "#rgb" forms and its own variants, which the readers above
    // already decided on.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z]+$"));
    if (name.match(value).hasMatch() && QColor::isValidColorName(value.toLower()))
        return QColor::fromString(value.toLower());
    return std::nullopt;
}

QColor readColour(const nlohmann::ordered_json &value, const QColor &fallback, const QString &what)
{
    if (value.is_null())
        return fallback;
    if (value.is_string()) {
        if (std::optional<QColor> colour = readColourText(QString::fromStdString(value.get<std::string>())))
            return *colour;
    }
    safePrint(QStringLiteral("⚠️ Unreadable colour for ") + what + QStringLiteral(": ") + textForm(value) +
                  QStringLiteral(", using ") + fallback.name(QColor::HexArgb),
              2);
    return fallback;
}
