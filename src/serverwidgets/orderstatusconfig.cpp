/*
 * Turns the order board's JSON configuration into typed records. OrderStatusConfig::fromJson()
 * hands each nested map to the matching record's own fromJson(), and these read their members
 * through the small helpers at the top. Reading does not report failure to the caller: a missing
 * member leaves a default, and a boolean, number or object of the wrong kind is also logged by its
 * key. A nested map that is missing arrives as null, so each record must be able to build itself
 * from null.
 */
#include "serverwidgets/orderstatusconfig.h"

#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "widgets/countdownconfig.h"

using Json = nlohmann::ordered_json;

namespace {

// Names only the key: values may be credentials.
void wrongKind(const char *key, const char *kind)
{
    safePrint(QStringLiteral("⚠️ Order board config: \"%1\" is not %2; its default is used")
                  .arg(QString::fromLatin1(key), QString::fromLatin1(kind)),
              2);
}

// The member, or null when the map has none (null counts as missing).
const Json &member(const Json &map, const char *key)
{
    return jsonMember(map, key);
}

// The kind is not checked: any value but null goes through textForm(), and nothing is logged. The
// fallback stands in for a missing or null member only, so an empty text stays empty.
QString text(const Json &map, const char *key, const QString &fallback = QString())
{
    const Json &value = member(map, key);
    return value.is_null() ? fallback : textForm(value);
}

// Keeps a missing member apart from one that is set to an empty text.
std::optional<QString> optionalText(const Json &map, const char *key)
{
    const Json &value = member(map, key);
    if (value.is_null())
        return std::nullopt;
    return textForm(value);
}

// No conversion is tried: the text "true" or the number 1 is logged and gives the fallback.
bool boolean(const Json &map, const char *key, bool fallback)
{
    const Json &value = member(map, key);
    if (value.is_null())
        return fallback;
    if (!value.is_boolean()) {
        wrongKind(key, "a boolean");
        return fallback;
    }
    return value.get<bool>();
}

// Returns no value instead of a default, so the caller can leave the record's own initial value
// untouched.
std::optional<double> number(const Json &map, const char *key)
{
    const Json &value = member(map, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number()) {
        wrongKind(key, "a number");
        return std::nullopt;
    }
    return value.get<double>();
}

// The member as a map for a record's fromJson: null when missing or of another kind.
const Json &object(const Json &map, const char *key)
{
    // The function returns a reference, so the null it gives for a wrong kind has to outlive the
    // call.
    static const Json none;
    const Json &value = member(map, key);
    if (value.is_null() || value.is_object())
        return value;
    wrongKind(key, "an object");
    return none;
}

// The fallback is written as 0xAARRGGBB and is used both for a missing member and when
// parseColor() yields no colour.
QColor colour(const Json &map, const char *key, QRgb fallback)
{
    return parseColor(optionalText(map, key), QColor::fromRgba(fallback)).value_or(QColor::fromRgba(fallback));
}

} // namespace

OrderStatusKeyValue OrderStatusKeyValue::fromJson(const Json &map)
{
    OrderStatusKeyValue entry;
    entry.key = text(map, "key");
    entry.value = text(map, "value");
    entry.enabled = boolean(map, "enabled", true);
    return entry;
}

// Entries keep their order, and repeated keys are all kept. Elements that are not objects or have
// no key are dropped. Disabled entries stay in the list with their flag, so whoever uses the list
// has to look at `enabled`.
QList<OrderStatusKeyValue> OrderStatusKeyValue::listFromJson(const Json &value)
{
    QList<OrderStatusKeyValue> entries;
    if (!value.is_array())
        return entries;
    for (const Json &element : value) {
        if (!element.is_object())
            continue;
        OrderStatusKeyValue entry = fromJson(element);
        if (!entry.key.isEmpty())
            entries.append(std::move(entry));
    }
    return entries;
}

OrderStatusBodyConfig OrderStatusBodyConfig::fromJson(const Json &map)
{
    OrderStatusBodyConfig body;
    body.fields = OrderStatusKeyValue::listFromJson(member(map, "fields"));
    body.json = text(map, "json");
    return body;
}

OrderStatusAuthConfig OrderStatusAuthConfig::fromJson(const Json &map)
{
    OrderStatusAuthConfig auth;
    // Type names must match exactly, including case; any other text leaves the record's initial
    // type. The credential members below are read whatever the type is.
    const QString type = text(map, "type");
    if (type == QLatin1String("bearer"))
        auth.type = OrderStatusAuthType::bearer;
    else if (type == QLatin1String("basic"))
        auth.type = OrderStatusAuthType::basic;
    else if (type == QLatin1String("apiKey"))
        auth.type = OrderStatusAuthType::apiKey;
    auth.token = text(map, "token");
    auth.username = text(map, "username");
    auth.password = text(map, "password");
    auth.keyName = text(map, "keyName");
    auth.keyValue = text(map, "keyValue");
    // Only the exact text "query" selects the query string; a missing or different value means the
    // header.
    auth.keyLocation = text(map, "keyLocation") == QLatin1String("query") ? OrderStatusAuthLocation::query
                                                                          : OrderStatusAuthLocation::header;
    return auth;
}

OrderStatusApiConfig OrderStatusApiConfig::fromJson(const Json &map)
{
    OrderStatusApiConfig api;
    api.url = text(map, "url");
    // The method is upper-cased, so "post" becomes "POST"; a missing one means GET.
    api.method = text(map, "method", QStringLiteral("GET")).toUpper();
    api.queryParams = OrderStatusKeyValue::listFromJson(member(map, "queryParams"));
    api.headers = OrderStatusKeyValue::listFromJson(member(map, "headers"));
    api.auth = OrderStatusAuthConfig::fromJson(object(map, "auth"));
    api.body = OrderStatusBodyConfig::fromJson(object(map, "body"));
    return api;
}

OrderStatusOrdersPaths OrderStatusOrdersPaths::fromJson(const Json &map)
{
    // The values are assigned by position. Both are texts, so swapping them would still compile
    // and would exchange the two order lists.
    return {text(map, "preparingPath"), text(map, "readyPath")};
}

OrderStatusStages OrderStatusStages::fromJson(const Json &map)
{
    OrderStatusStages stages;
    // A stage that is not mentioned counts as on: {"ready": false} alone shows just the preparing
    // section.
    stages.preparing = boolean(map, "preparing", true);
    stages.ready = boolean(map, "ready", true);
    // The board always shows at least one section.
    if (!stages.preparing && !stages.ready)
        stages = OrderStatusStages{};
    return stages;
}

OrderStatusFontConfig OrderStatusFontConfig::fromJson(const Json &map)
{
    return {optionalText(map, "fontFamily"), optionalText(map, "customFontPath")};
}

OrderStatusTitles OrderStatusTitles::fromJson(const Json &map)
{
    OrderStatusTitles titles;
    // The record's own title is passed as the fallback, so it survives a missing member, while an
    // empty text in the configuration replaces it.
    titles.preparing = text(map, "preparing", titles.preparing);
    titles.ready = text(map, "ready", titles.ready);
    return titles;
}

OrderStatusColors OrderStatusColors::fromJson(const Json &map)
{
    OrderStatusColors colors;
    colors.title = colour(map, "title", 0xFF0C0C21);
    colors.divider = colour(map, "divider", 0xFFE0E0E0);
    colors.preparingCard = colour(map, "preparingCard", 0xFFF4F4F5);
    colors.preparingCardText = colour(map, "preparingCardText", 0xFF0C0C21);
    colors.readyCard = colour(map, "readyCard", 0xFF16A34A);
    colors.readyCardText = colour(map, "readyCardText", 0xFFFFFFFF);
    return colors;
}

// Looks the preset up by its exact name. An unknown name gets the first row of the table, so the
// order matters there: another row put in front would change the default.
std::pair<QColor, QColor> OrderStatusBackgroundConfig::gradient() const
{
    struct Preset {
        const char *name;
        QRgb from;
        QRgb to;
    };
    static const Preset presets[] = {
        {"midnight", 0xFF0F172A, 0xFF1E1B4B}, {"sunset", 0xFFF59E0B, 0xFFDC2626}, {"ocean", 0xFF0EA5E9, 0xFF10B981},
        {"aurora", 0xFF6366F1, 0xFFEC4899},   {"ember", 0xFFFF8A6B, 0xFFE0462D},  {"graphite", 0xFF1F2937, 0xFF374151},
    };
    for (const Preset &preset : presets) {
        if (gradientPreset == QLatin1String(preset.name))
            return {QColor::fromRgba(preset.from), QColor::fromRgba(preset.to)};
    }
    return {QColor::fromRgba(presets[0].from), QColor::fromRgba(presets[0].to)};
}

// Every member is read whatever the type, so the image and gradient settings are filled in even
// for a solid background. An unknown type leaves the record's initial one.
OrderStatusBackgroundConfig OrderStatusBackgroundConfig::fromJson(const Json &map)
{
    OrderStatusBackgroundConfig background;
    const QString type = text(map, "type");
    if (type == QLatin1String("gradient"))
        background.type = OrderStatusBackgroundType::gradient;
    else if (type == QLatin1String("image"))
        background.type = OrderStatusBackgroundType::image;
    background.gradientPreset = text(map, "gradientPreset", background.gradientPreset);
    background.solidColor = colour(map, "solidColor", 0xFFFFFFFF);
    background.image = text(map, "image");
    background.contain = text(map, "fit") == QLatin1String("contain");
    background.tintEnabled = boolean(map, "tintEnabled", false);
    background.tintColor = colour(map, "tintColor", 0xFF000000);
    // The configuration gives a percentage and the record holds a fraction: 35 becomes 0.35, 150
    // is limited to 1.0 and -5 to 0.0. Without a number the record's initial opacity stays.
    if (const std::optional<double> opacity = number(map, "tintOpacity"))
        background.tintOpacity = std::clamp(*opacity / 100.0, 0.0, 1.0);
    return background;
}

OrderStatusStyling OrderStatusStyling::fromJson(const Json &map)
{
    OrderStatusStyling styling;
    styling.font = OrderStatusFontConfig::fromJson(object(map, "font"));
    styling.background = OrderStatusBackgroundConfig::fromJson(object(map, "background"));
    styling.titles = OrderStatusTitles::fromJson(object(map, "titles"));
    styling.colors = OrderStatusColors::fromJson(object(map, "colors"));
    return styling;
}

// Ignores case, unlike the type names elsewhere in this configuration: "Ring" counts as well as
// "ring". The announcement is kept as raw JSON, so its type is read anew on each call.
bool OrderStatusConfig::announcementRingEnabled() const
{
    const Json &type = jsonMember(announcement, "type");
    return !type.is_null() && textForm(type).toLower() == QLatin1String("ring");
}

OrderStatusConfig OrderStatusConfig::fromJson(const Json &map)
{
    OrderStatusConfig config;
    config.api = OrderStatusApiConfig::fromJson(object(map, "api"));
    config.orders = OrderStatusOrdersPaths::fromJson(object(map, "orders"));
    config.stages = OrderStatusStages::fromJson(object(map, "stages"));
    if (const std::optional<double> rate = number(map, "refreshRate")) {
        // Cut towards zero, then into 1 .. one hour; the clamp comes first so the cast cannot overflow.
        const double cut = std::trunc(std::clamp(*rate, 1.0, double(kMaxRefreshRate)));
        config.refreshRate = qint64(cut);
    }
    config.styling = OrderStatusStyling::fromJson(object(map, "styling"));
    // A missing announcement or one of the wrong kind comes back as null and leaves the record's
    // initial value in place.
    const Json &announcement = object(map, "announcement");
    if (announcement.is_object())
        config.announcement = announcement;
    return config;
}
