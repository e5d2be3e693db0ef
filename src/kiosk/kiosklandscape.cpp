/*
 * Rewrites the layout of a portrait design. Both design functions take a whole design and return a
 * whole one: they work on copies, replace members of "layout" and carry the others over. The
 * landscape conversion first computes its geometry from the old layout and only then writes the
 * new one, so no step reads a value that has already been moved.
 */
#include "kiosk/kiosklandscape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kiosk/kioskdesign.h"

namespace kiosk {

namespace {

bool isJsonTrue(const OrderedJson &value)
{
    return value.is_boolean() && value.get<bool>();
}

bool isJsonFalse(const OrderedJson &value)
{
    return value.is_boolean() && !value.get<bool>();
}

} // namespace

double designLength(const OrderedJson &value, const char *path, double fallback)
{
    const auto number = jn(value, QString::fromLatin1(path));
    // The limit holds for both signs. A NaN fails the comparison and so also ends in the fallback.
    return number && std::abs(*number) <= kMaxDesignLength ? *number : fallback;
}

OrderedJson withRoomForClock(const OrderedJson &design, const OrderedJson &clock)
{
    const OrderedJson &position = jsonMember(clock, "position");
    // The string test must come before get<std::string>(), which throws for any other type.
    if (!isJsonTrue(jsonMember(clock, "enabled")) || !position.is_string() || position.get<std::string>() != "bottom")
        return design;
    const OrderedJson layout = jmap(jsonMember(design, "layout"));
    OrderedJson out = jmap(design);
    out["layout"] = withRoomAtFoot(layout, designLength(layout, "clock.size", 34));
    return out;
}

OrderedJson landscapeDesign(const OrderedJson &design)
{
    const OrderedJson old = jmap(jsonMember(design, "layout"));
    // A margin that leaves no room for the two columns is no margin this canvas can draw.
    double margin = designLength(old, "margin", 84);
    // 96 is the space between the columns. A margin of 912 just passes (1824 + 96 = 1920), while
    // 913 becomes 84.
    if (margin < 0 || 2 * margin + 96 > 1920)
        margin = 84;
    const double titleTop = designLength(old, "title.top");
    const double servicesTop = designLength(old, "services.top");
    // A title at 300 with services at 450 is compact and keeps one full-width column; services at
    // 600 give two.
    const bool compact = servicesTop - titleTop < 200;

    double startWidth = 1920 - 2 * margin;
    double endStart = margin;
    if (!compact) {
        // With a margin of 84 there are 1656 pixels to share: the start column gets 762 and the
        // end column starts at 84 + 762 + 96 = 942.
        startWidth = std::round((1920 - 2 * margin - 96) * 0.46);
        endStart = margin + startWidth + 96;
    }
    const double listTop = compact ? servicesTop : titleTop;

    const auto lift = [](double y) { return y > 960 ? y - 840 : y; };
    const double buttonsTop = designLength(old, "footerButtons.top") - 840;
    const double noteTop = lift(designLength(old, "footerNote.top"));
    const double welcomeTop = lift(designLength(old, "footerNote.welcomeTop"));
    // Only an explicit false frees the list from the note; a missing value leaves it as a limit.
    // Infinity makes the minimum below fall to the buttons.
    const double noteLimit = isJsonFalse(jget(old, QStringLiteral("footerNote.onSteps")))
                                 ? std::numeric_limits<double>::infinity()
                                 : noteTop;
    // Buttons at 1640 move to 800 and a note at 1760 to 920, so the list ends at 760.
    const double listBottom = std::min(buttonsTop, noteLimit) - 40;

    const auto capped = [&](const OrderedJson &value) {
        if (!value.is_object())
            return OrderedJson::object();
        OrderedJson copy = value;
        const auto maxWidth = jnum(jsonMember(value, "maxWidth"));
        // With a start column of 762, a width of 1200 becomes 762, 500 stays, and a missing one
        // becomes 762.
        copy["maxWidth"] = maxWidth ? std::min(*maxWidth, startWidth) : startWidth;
        return copy;
    };
    const auto cappedSections = [&](OrderedJson section) {
        // Only headings the section already has are capped. An absent one stays absent, unlike the
        // layout's own title and subtitle, which become empty maps.
        for (const char *key : {"title", "subtitle"})
            if (jsonMember(section, key).is_object())
                section[key] = capped(section[key]);
        return section;
    };

    OrderedJson layout = old;
    OrderedJson buttons = jmap(jsonMember(old, "footerButtons"));
    buttons["top"] = buttonsTop;
    layout["footerButtons"] = std::move(buttons);

    OrderedJson note = jmap(jsonMember(old, "footerNote"));
    note["top"] = noteTop;
    note["welcomeTop"] = welcomeTop;
    layout["footerNote"] = std::move(note);

    const OrderedJson &rules = jsonMember(old, "rules");
    if (rules.is_array()) {
        OrderedJson lifted = OrderedJson::array();
        for (const OrderedJson &rule : rules) {
            OrderedJson copy = jmap(rule);
            copy["top"] = lift(designLength(copy, "top"));
            lifted.push_back(std::move(copy));
        }
        layout["rules"] = std::move(lifted);
    }

    layout["title"] = capped(jsonMember(old, "title"));
    layout["subtitle"] = capped(jsonMember(old, "subtitle"));

    OrderedJson welcome = cappedSections(jmap(jsonMember(old, "welcome")));
    welcome["bilingual"] = nullptr;
    layout["welcome"] = std::move(welcome);

    const OrderedJson &screens = jsonMember(old, "screens");
    if (screens.is_object()) {
        OrderedJson converted = OrderedJson::object();
        for (auto it = screens.begin(); it != screens.end(); ++it)
            converted[it.key()] = cappedSections(jmap(*it));
        layout["screens"] = std::move(converted);
    }

    for (const char *key : {"services", "choices"}) {
        OrderedJson list = jmap(jsonMember(old, key));
        list["top"] = listTop;
        layout[key] = std::move(list);
    }

    OrderedJson screen = jmap(jsonMember(old, "screen"));
    screen["width"] = 1920;
    screen["height"] = 1080;
    layout["screen"] = std::move(screen);
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    layout["split"] = OrderedJson{
        {"startWidth", startWidth}, {"endStart", endStart}, {"listTop", listTop}, {"listBottom", listBottom}};

    OrderedJson out = jmap(design);
    out["layout"] = std::move(layout);
    return out;
}

} // namespace kiosk
