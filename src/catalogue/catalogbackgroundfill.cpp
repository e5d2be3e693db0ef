/*
 * Names the QML view that paints a board's fill and packs the fill's values into its properties;
 * the keys must match that view's property names.
 */
#include "catalogue/catalogbackgroundfill.h"

#include <QColor>

namespace catalog {

QUrl backgroundFillComponent()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Catalogue/CatalogBackgroundFillView.qml"));
}

QVariantMap backgroundFillProperties(const BackgroundFill &fill)
{
    return {{QStringLiteral("gradientFill"), fill.gradient},
            {QStringLiteral("fillColor"), QColor::fromRgba(fill.color)},
            {QStringLiteral("startColor"), QColor::fromRgba(fill.start)},
            {QStringLiteral("endColor"), QColor::fromRgba(fill.end)}};
}

} // namespace catalog
