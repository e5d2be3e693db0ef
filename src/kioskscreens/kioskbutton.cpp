/*
 * Turns the design's JSON sections into colours, rings, radii and shadows for buttons and input
 * boxes, and builds the finished button item. The two look functions compute plain values and
 * create no items; makeKioskButton asks kioskButtonLook for its values, then stacks a box, a
 * one-line label and, when there is a callback, a tap area. Inside the look functions most colours
 * travel as CSS strings, so that a value taken from the design and one computed with an alpha go
 * through the same parsing at the end.
 */
#include "kioskscreens/kioskbutton.h"

#include <algorithm>

#include "kiosk/kioskdesign.h"
#include "kiosk/kioskcolours.h"
#include "kiosk/kiosklanguages.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/ktapitem.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

namespace {

const QColor kInk(0x16, 0x16, 0x16);

QColor cssText(const QString &text, const QColor &fallback = QColor(0, 0, 0, 0))
{
    // css() takes a JSON value, so the text is wrapped as a JSON string first; the fallback is
    // transparent unless the caller gives one.
    return kiosk::css(OrderedJson(text.toStdString()), fallback);
}

QString textOf(const OrderedJson &value)
{
    // A missing design value becomes an empty string; a value that is not a string goes through
    // textForm instead of get<std::string>(), which would throw.
    if (value.is_null())
        return {};
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : textForm(value);
}

} // namespace

ButtonLook kioskButtonLook(const KioskCtx &ctx, KButtonKind kind, double height, std::optional<double> corners)
{
    const bool primary = kind == KButtonKind::primary;
    const OrderedJson section = kiosk::jmap(
        kiosk::jget(ctx.design(), primary ? QStringLiteral("buttons.primary") : QStringLiteral("buttons.secondary")));
    const OrderedJson styleValue = kiosk::jget(section, QStringLiteral("style"));
    // A missing style means "filled" for a primary button and "card" for a secondary one. Neither
    // default is tested by name in its own branch: they land in the last else, as does an unknown
    // style name.
    const QString style =
        styleValue.is_null() ? (primary ? QStringLiteral("filled") : QStringLiteral("card")) : textOf(styleValue);
    const OrderedJson fill = kiosk::jget(section, QStringLiteral("fill"));
    const OrderedJson border = kiosk::jget(section, QStringLiteral("border"));
    const QString cText = ctx.cText().value_or(QString());
    const QString cSurface = ctx.cSurface().value_or(QString());
    std::optional<QString> ring;
    const double borderOpacity = kiosk::jn(section, QStringLiteral("borderOpacity")).value_or(0);
    // The opacity is a percentage, so 12 gives an alpha of 0.12. Zero or a missing value leaves
    // `b` empty, and a secondary button then has no ring in any style.
    const std::optional<QString> b =
        borderOpacity > 0 ? std::optional<QString>(kiosk::withAlpha(border, borderOpacity / 100)) : std::nullopt;
    QString background, label;
    if (primary) {
        if (style == QLatin1String("outline")) {
            background = QStringLiteral("transparent");
            label = textOf(fill);
            ring = textOf(fill);
        } else if (style == QLatin1String("soft")) {
            background = kiosk::withAlpha(fill, 0.14);
            label = textOf(fill);
        } else {
            background = textOf(fill);
            const OrderedJson text = kiosk::jget(section, QStringLiteral("text"));
            label = text.is_null() ? QStringLiteral("#FFFFFF") : textOf(text);
        }
    } else if (style == QLatin1String("filled")) {
        background = cText;
        label = cSurface;
    } else if (style == QLatin1String("outline")) {
        background = QStringLiteral("transparent");
        label = cText;
        ring = b;
    } else if (style == QLatin1String("soft")) {
        // Without a fill of its own, the soft style tints with the border colour.
        background = kiosk::withAlpha(fill.is_null() ? border : fill, 0.05);
        label = cText;
        ring = b;
    } else {
        background = cSurface;
        label = cText;
        ring = b;
    }
    ButtonLook look;
    look.background = cssText(background);
    look.label = cssText(label, ctx.text());
    if (ring)
        look.ring = cssText(*ring);
    look.radius = corners.value_or(kiosk::cornerPx(kiosk::jget(section, QStringLiteral("corners"))));
    // A radius of 999 or more means fully round ends: a button 175 high gets 87.5. The test
    // follows the `corners` override, so an override can ask for round ends too.
    if (look.radius >= 999)
        look.radius = height / 2;
    look.shadows = kiosk::liftShadows(ctx.design());
    return look;
}

FieldLook fieldBoxLook(const KioskCtx &ctx, double height, const QString &box, double ringWidth, bool selected)
{
    FieldLook look;
    const bool underline = box == QLatin1String("underline");
    const bool outline = box == QLatin1String("outline");
    const bool filled = box == QLatin1String("filled");
    const OrderedJson text = kiosk::jget(ctx.design(), QStringLiteral("colors.text"));
    // Boxes use twice the secondary button's corner radius, capped at half the height: corners of
    // 44 on a box 80 high give min(88, 40) = 40.
    look.radius =
        underline
            ? 0
            : std::min(2 * kiosk::cornerPx(kiosk::jget(ctx.design(), QStringLiteral("buttons.secondary.corners"))),
                       height / 2);
    // Selection wins over the box style: a ringWidth of 5 becomes 4 when selected, while an
    // unselected outline is 4 whatever the caller passes.
    const double width = selected ? 0.8 * ringWidth : (outline ? 4 : ringWidth);
    const QColor ring = selected ? ctx.accent() : cssText(kiosk::withAlpha(text, outline ? 0.3 : 0.14));
    if (filled) {
        look.fill = cssText(kiosk::withAlpha(text, 0.06));
        if (selected) {
            look.ringWidth = width;
            look.ring = ring;
        }
    } else if (outline) {
        look.ringWidth = width;
        look.ring = ring;
    } else if (underline) {
        // An underline box has no ring and no fill; selection shows in the colour of its bottom
        // line alone.
        look.bottomBorder = 4;
        look.bottomBorderColor = selected ? ctx.accent() : cssText(kiosk::withAlpha(text, 0.35));
    } else {
        look.fill = ctx.surface();
        look.shadows = kiosk::liftShadows(ctx.design());
        look.ringWidth = width;
        look.ring = ring;
    }
    // Runs after the branches on purpose, replacing the fill they chose, so selected filled,
    // outline and card boxes share one tint.
    if (selected && !underline)
        look.fill = kiosk::colorMix(ctx.accent(), ctx.surface());
    // Keeps the rule that a ring colour implies a positive width, for instance when a card is
    // asked for with a ringWidth of 0.
    if (!(look.ringWidth > 0))
        look.ring.reset();
    return look;
}

QQuickItem *makeKioskButton(QQuickItem *parent, const KioskCtx &ctx, const ButtonArgs &args, double width)
{
    const ButtonLook look = kioskButtonLook(ctx, args.kind, args.height, args.corners);
    auto *box = new KBoxItem(parent);
    box->setSize(QSizeF(width, args.height));
    box->setFill(look.background);
    box->setRadius(look.radius);
    box->setShadows(look.shadows);
    if (look.ring) {
        box->setRingWidth(look.ringWidth);
        box->setRingColor(*look.ring);
    }
    KioskCtx::StyleArgs style;
    style.color = look.label;
    style.family = args.family;
    style.weight = args.weight;
    auto *label = new KTextItem(box);
    label->setStyle(ctx.style(args.size, style));
    label->setMaxLines(1);
    label->setAlign(KTextItem::Align::Center);
    label->setMirrored(ctx.rtl());
    // Clamped because a button narrower than its two paddings would otherwise give the label a
    // negative width.
    const double inner = std::max(0.0, width - 2 * args.padX);
    label->setAvailableWidth(inner);
    label->setText(args.label);
    // The implicit height depends on the style, the available width and the text, so all three are
    // set before it is read here and for the vertical centring below.
    label->setSize(QSizeF(inner, label->implicitHeight()));
    label->setPosition(QPointF(args.padX, (args.height - label->implicitHeight()) / 2));
    if (args.onTap) {
        auto *tap = new KTapItem(box);
        tap->setSize(box->size());
        // Raised above the label so that the tap area covers the whole button.
        tap->setZ(10);
        tap->setOnTap(args.onTap);
    }
    return box;
}

} // namespace kioskscreens
