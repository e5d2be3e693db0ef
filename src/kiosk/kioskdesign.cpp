/*
 * Reads loosely typed design JSON, merges overrides into a template and shifts the layout where a
 * logo needs room at the foot. resolveDesign drives this: it picks the template's design, merges
 * the overrides, passes the merged and the untouched design to withRoomForLogo, and then fills in
 * button colours. The layout step measures how far the foot's contents reach, separately for the
 * step screens and the welcome screen, and lifts them by the overlap. Functions take their input
 * by const reference and return new values, so the template document is never altered.
 */
#include "kiosk/kioskdesign.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/csscolors.h"
#include "kiosk/kioskjson.h"
#include "kiosk/kiosklandscape.h"

namespace kiosk {

namespace {

double num(const OrderedJson &layout, const char *path, double fallback = 0)
{
    return designLength(layout, path, fallback);
}

// Only a literal false counts. An absent member is neither true nor false, so a flag that is left
// out keeps the behaviour its caller treats as normal.
bool isJsonFalse(const OrderedJson &value)
{
    return value.is_boolean() && !value.get<bool>();
}

bool isJsonTrue(const OrderedJson &value)
{
    return value.is_boolean() && value.get<bool>();
}

// A null member counts as absent. The contains test has to come first, because subscripting a
// const object needs a key that exists.
bool present(const OrderedJson &object, const char *key)
{
    return object.is_object() && object.contains(key) && !object[key].is_null();
}

} // namespace

OrderedJson jget(const OrderedJson &value, const QString &path)
{
    // The walk moves a pointer through the tree, so only the value found at the end is copied and
    // not each level on the way.
    const OrderedJson *current = &value;
    for (const QString &piece : path.split(QLatin1Char('.'))) {
        if (!current->is_object())
            return nullptr;
        const auto it = current->find(piece.toStdString());
        if (it == current->end())
            return nullptr;
        current = &*it;
    }
    return *current;
}

std::optional<double> decimalNumber(const QString &text)
{
    // The trimmed text is wrapped as a JSON string, not parsed as JSON, so numberOf alone decides
    // what counts as a number.
    return numberOf(Json(text.trimmed().toStdString()));
}

std::optional<double> jnum(const OrderedJson &value)
{
    return value.is_string() ? decimalNumber(QString::fromStdString(value.get<std::string>())) : numberOf(value);
}

std::optional<double> jn(const OrderedJson &value, const QString &path)
{
    return jnum(jget(value, path));
}

OrderedJson jmap(const OrderedJson &value)
{
    return value.is_object() ? value : OrderedJson::object();
}

std::optional<OrderedJson> tryJsonDecode(const QString &text)
{
    return parseJson(text.toUtf8());
}

QColor css(const OrderedJson &value, const QColor &fallback)
{
    if (!value.is_string())
        return fallback;
    return parseCssColorValue(QString::fromStdString(value.get<std::string>())).value_or(fallback);
}

double logoScale(const OrderedJson &value)
{
    if (value == "S")
        return 0.8;
    if (value == "L")
        return 1.25;
    return 1.0;
}

OrderedJson deepMerge(const OrderedJson &base, const OrderedJson &over)
{
    if (!over.is_object())
        return over;
    // Starts from a copy of the base, or from an empty object if the base is none. Merging
    // {"a":{"y":3}} over {"a":{"x":1,"y":2}} gives {"a":{"x":1,"y":3}}; if either side of "a" were
    // a list or a number, the new value would replace the old one whole.
    OrderedJson out = jmap(base);
    for (auto it = over.begin(); it != over.end(); ++it) {
        auto held = out.find(it.key());
        if (held != out.end() && held->is_object() && it->is_object())
            *held = deepMerge(*held, *it);
        else
            out[it.key()] = *it;
    }
    return out;
}

OrderedJson openKioskConfig(const OrderedJson &screenConfig, const OrderedJson &defaultConfig)
{
    if (!screenConfig.is_object())
        return defaultConfig;
    return deepMerge(defaultConfig, screenConfig);
}

QString KioskTemplates::defaultTemplate() const
{
    const OrderedJson &name = jsonMember(m_document, "defaultTemplate");
    return name.is_null() ? QStringLiteral("paper") : textForm(name);
}

OrderedJson KioskTemplates::designFor(const std::optional<QString> &name) const
{
    // Held in a local so that the iterators below all belong to one object that outlives them. The
    // lookup tries the given name, then the default template, and ends with an empty design if
    // neither exists.
    const OrderedJson templates = jmap(jsonMember(m_document, "templates"));
    auto entry = name ? templates.find(name->toStdString()) : templates.end();
    if (entry == templates.end())
        entry = templates.find(defaultTemplate().toStdString());
    if (entry == templates.end())
        return OrderedJson::object();
    return jmap(jsonMember(*entry, "design"));
}

OrderedJson resolveDesign(const OrderedJson &designConfig, const KioskTemplates &templates)
{
    const OrderedJson &templateName = jsonMember(designConfig, "template");
    const OrderedJson base =
        templates.designFor(templateName.is_null() ? std::nullopt : std::optional<QString>(textForm(templateName)));
    // Overrides that are not an object cannot be merged into a design; they are left out rather than
    // replacing the whole design.
    const OrderedJson merged = deepMerge(base, jmap(jsonMember(designConfig, "overrides")));

    OrderedJson design = merged;
    // The merged design and the template's own design are both passed, since comparing them shows
    // whether the overrides moved the logo.
    design["layout"] = withRoomForLogo(merged, base);
    OrderedJson buttons = jmap(jsonMember(merged, "buttons"));
    OrderedJson primary = jmap(jsonMember(buttons, "primary"));
    // A null fill is treated like a missing one. If the accent colour is missing too, the member
    // is written as null.
    if (!present(primary, "fill"))
        primary["fill"] = jget(merged, QStringLiteral("colors.accent"));
    OrderedJson secondary = jmap(jsonMember(buttons, "secondary"));
    if (!present(secondary, "border"))
        secondary["border"] = jget(merged, QStringLiteral("colors.text"));
    buttons["primary"] = std::move(primary);
    buttons["secondary"] = std::move(secondary);
    design["buttons"] = std::move(buttons);
    return design;
}

double noteInsetOf(const OrderedJson &layout)
{
    const double height = num(layout, "footerNote.height", 40);
    const double size = num(layout, "footerNote.size", 26);
    // The line height is 1.05 times the text size. With the defaults one line is 27.3 high, so the
    // inset in a box of 40 is 6.35; text taller than its box gets 0.
    return std::max(0.0, (height - size * 1.05) / 2);
}

double noteBottomOf(const OrderedJson &layout, double top)
{
    const double height = num(layout, "footerNote.height", 40);
    const double size = num(layout, "footerNote.size", 26);
    // Room is reckoned for two lines of text. With the defaults that is 6.35 + 54.6 = 60.95, more
    // than the box height of 40, so the edge lies 60.95 below the top.
    return top + std::max(height, noteInsetOf(layout) + size * 1.05 * 2);
}

bool isAtFoot(const OrderedJson &position)
{
    return !position.is_null() && textForm(position).startsWith(QLatin1String("bottom"));
}

OrderedJson withRoomForLogo(const OrderedJson &design, const OrderedJson &templateDesign)
{
    OrderedJson layout = jmap(jsonMember(design, "layout"));
    // The layout stays as it is when the logo is hidden, is not at the foot, or is already at the
    // foot in the template.
    if (isJsonTrue(jget(layout, QStringLiteral("logo.hidden"))) ||
        !isAtFoot(jget(design, QStringLiteral("logo.position"))) ||
        isAtFoot(jget(templateDesign, QStringLiteral("logo.position"))))
        return layout;
    const double need = num(layout, "logo.height") * logoScale(jget(design, QStringLiteral("logo.size")));
    return withRoomAtFoot(layout, need);
}

OrderedJson withRoomAtFoot(const OrderedJson &layout, double need)
{
    const double height = num(layout, "screen.height", 1920);
    const double bottomInset = designLength(layout, "logo.bottom", designLength(layout, "logo.top"));
    // The lowest y the contents may reach, with a gap of 40 above the logo. A height of 1920, an
    // inset of 60 and a need of 100 give 1720.
    const double clear = height - bottomInset - need - 40;

    const OrderedJson &rules = jsonMember(layout, "rules");
    // Rules starting below the middle belong to the foot. The same test selects them for measuring
    // here and for lifting later, and the two must agree.
    const auto isLower = [&](const OrderedJson &rule) { return num(rule, "top") > height / 2; };
    double rulesBottom = 0;
    if (rules.is_array())
        for (const OrderedJson &rule : rules)
            if (isLower(rule))
                rulesBottom = std::max(rulesBottom, num(rule, "top") + num(rule, "height"));

    const double buttonsBottom = num(layout, "footerButtons.top") + num(layout, "footerButtons.metrics.height", 76);
    const double stepNoteBottom = isJsonFalse(jget(layout, QStringLiteral("footerNote.onSteps")))
                                      ? 0
                                      : noteBottomOf(layout, num(layout, "footerNote.top"));
    // Contents reaching down to 1780 with a clear line at 1720 are lifted by 60; contents that end
    // higher give exactly 0, which the comparison below relies on.
    const double stepShift = std::max(0.0, std::max({buttonsBottom, stepNoteBottom, rulesBottom}) - clear);

    const OrderedJson note = jmap(jsonMember(layout, "footerNote"));
    double welcomeNoteBottom = 0;
    // A welcome band counts as reaching the canvas edge, so it forces a lift by the whole space
    // under the clear line.
    if (!isJsonFalse(jsonMember(note, "onWelcome")))
        welcomeNoteBottom =
            present(note, "welcomeBand") ? height : noteBottomOf(layout, num(layout, "footerNote.welcomeTop"));
    // welcome.bottom is a distance from the foot, so it is turned into a y coordinate before it is
    // compared with the others.
    const double welcomeBottom = height - num(layout, "welcome.bottom");
    const double welcomeShift = std::max(0.0, std::max({welcomeNoteBottom, welcomeBottom, rulesBottom}) - clear);

    if (stepShift == 0 && welcomeShift == 0)
        return layout;

    OrderedJson out = layout;
    OrderedJson buttons = jmap(jsonMember(layout, "footerButtons"));
    // Members that hold a top move up by subtraction, whereas those that hold a distance from the
    // foot, further down, move up by addition.
    buttons["top"] = num(layout, "footerButtons.top") - stepShift;
    out["footerButtons"] = std::move(buttons);

    OrderedJson newNote = note;
    newNote["top"] = num(layout, "footerNote.top") - stepShift;
    newNote["welcomeTop"] = num(layout, "footerNote.welcomeTop") - welcomeShift;
    // Only an object has a bottom to raise; a band of another kind is carried over as it is,
    // although its presence was counted above.
    if (jsonMember(note, "welcomeBand").is_object()) {
        OrderedJson band = note["welcomeBand"];
        band["bottom"] = num(band, "bottom") + welcomeShift;
        newNote["welcomeBand"] = std::move(band);
    }
    out["footerNote"] = std::move(newNote);

    OrderedJson welcome = jmap(jsonMember(layout, "welcome"));
    welcome["bottom"] = num(layout, "welcome.bottom") + welcomeShift;
    out["welcome"] = std::move(welcome);

    if (rules.is_array()) {
        OrderedJson lifted = OrderedJson::array();
        for (const OrderedJson &rule : rules) {
            if (!isLower(rule)) {
                lifted.push_back(rule);
                continue;
            }
            OrderedJson copy = rule;
            // One list of rules serves both kinds of screen, so a lower rule takes the larger
            // lift: with 60 and 90 it rises by 90. The list keeps its order, and upper rules are
            // copied unchanged.
            copy["top"] = num(rule, "top") - std::max(stepShift, welcomeShift);
            lifted.push_back(std::move(copy));
        }
        out["rules"] = std::move(lifted);
    }
    return out;
}

} // namespace kiosk
