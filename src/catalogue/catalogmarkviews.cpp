/*
 * Copies the values of a badge, chip or thumbnail spec onto a view object, one named property at a
 * time, converting colours on the way. The apply functions share one shape: a null view returns at
 * once, otherwise every field of the spec is written, so a reused view keeps nothing of its former
 * spec. Properties are found by name at run time: a name the view does not declare still compiles
 * and merely adds a dynamic property, so a rename has to be made on both sides.
 */
#include "catalogue/catalogmarkviews.h"

#include <QObject>
#include <QVariant>

namespace catalog {

QColor toColor(Argb color)
{
    // fromRgba keeps the alpha byte, where fromRgb would make the colour opaque: 0x80FF0000 stays
    // red at alpha 128.
    return QColor::fromRgba(color);
}

namespace {

QColor optionalColor(const std::optional<Argb> &color)
{
    // No colour becomes a valid, fully transparent one, so the view always receives something it
    // can paint.
    return color ? toColor(*color) : QColor(Qt::transparent);
}

} // namespace

void applyBadge(QObject *view, const BadgeSpec &badge)
{
    if (!view)
        return;
    view->setProperty("text", badge.text);
    view->setProperty("rtl", badge.rtl);
    view->setProperty("foreground", toColor(badge.foreground));
    view->setProperty("fill", optionalColor(badge.fill));
    view->setProperty("borderColor", optionalColor(badge.border));
    // Without a border colour the width goes to 0 too, whatever the spec's borderWidth says.
    view->setProperty("borderWidth", badge.border ? badge.borderWidth : 0.0);
    view->setProperty("radius", badge.radius);
    view->setProperty("star", badge.star);
    view->setProperty("iconSize", badge.iconSize);
    view->setProperty("iconGap", badge.iconGap);
    view->setProperty("paddingStart", badge.paddingStart);
    view->setProperty("paddingEnd", badge.paddingEnd);
    view->setProperty("paddingTop", badge.paddingTop);
    view->setProperty("paddingBottom", badge.paddingBottom);
    view->setProperty("fontSize", badge.fontSize);
    view->setProperty("fontWeight", badge.fontWeight);
    view->setProperty("letterSpacing", badge.letterSpacing);
    view->setProperty("lineHeight", badge.lineHeight);
}

// The direction comes as an argument because ChipSpec, unlike BadgeSpec, does not carry one.
void applyChip(QObject *view, const ChipSpec &chip, bool rtl)
{
    if (!view)
        return;
    view->setProperty("text", chip.text);
    view->setProperty("rtl", rtl);
    view->setProperty("foreground", toColor(chip.foreground));
    view->setProperty("fill", optionalColor(chip.fill));
    view->setProperty("borderColor", toColor(chip.border));
    view->setProperty("borderWidth", chip.borderWidth);
    view->setProperty("radius", chip.radius);
    view->setProperty("paddingStart", chip.paddingStart);
    view->setProperty("paddingEnd", chip.paddingEnd);
    view->setProperty("paddingTop", chip.paddingTop);
    view->setProperty("paddingBottom", chip.paddingBottom);
    view->setProperty("fontSize", chip.fontSize);
    view->setProperty("fontWeight", chip.fontWeight);
    view->setProperty("lineHeight", chip.lineHeight);
}

void applyThumbnail(QObject *view, const ThumbnailSpec &thumbnail)
{
    if (!view)
        return;
    view->setProperty("width", thumbnail.side);
    view->setProperty("height", thumbnail.side);
    view->setProperty("fill", toColor(thumbnail.fill));
    view->setProperty("borderColor", toColor(thumbnail.border));
    view->setProperty("borderWidth", thumbnail.borderWidth);
    view->setProperty("radius", thumbnail.radius);
    view->setProperty("circle", thumbnail.circle);
    view->setProperty("source", thumbnail.image);
}

} // namespace catalog
