/*
 * Reads a board's theme from JSON into colours, sizes and keywords, and answers the drawing
 * questions that depend on them. CatalogTheme::fromJson hands the nested maps to HeaderStyle and
 * LayoutFeel, and a value that is missing or unreadable falls back to a default instead of failing
 * the theme. Words pass through keyword(), so the later comparisons need only one spelling each.
 * Choices such as header layout, corner radius or rule colour are worked out on request from the
 * stored values.
 */
#include "catalogue/catalogtheme.h"

#include <charconv>
#include <string>

namespace catalog {

namespace {

std::optional<Json> mapAt(const Json &map, const char *key)
{
    return asMap(member(map, key));
}

} // namespace

Argb hexToColor(const Json &value, Argb fallback)
{
    const auto text = asString(value);
    if (!text || text->isEmpty())
        return fallback;
    // Every # is removed, wherever it stands. Six digits get FF in front as an opaque alpha, so
    // "#1A2B3C" reads as FF1A2B3C; eight digits already begin with their alpha.
    QString hex = QString(*text).remove(u'#').trimmed();
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    // Plain hex digits only: no sign, no "0x". More than 16 digits would not fit the reading.
    if (hex.isEmpty() || hex.size() > 16)
        return fallback;
    const std::string digits = hex.toStdString();
    quint64 out = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), out, 16);
    // The reading must reach the end of the text: "12GG34" would otherwise stop at the first G and
    // pass as a colour.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        return fallback;
    // Of more than eight digits only the last eight count.
    return static_cast<Argb>(out & 0xFFFFFFFFu);
}

// Brings a word to lower case without blanks, underscores or dashes, so "Soft-Fill" and
// "soft_fill" both become "softfill". Text compared with the result must be written in that form.
// The fallback replaces blank text and is normalised in the same way.
QString keyword(const Json &value, const QString &fallback)
{
    QString text = textOf(value).trimmed();
    if (text.isEmpty())
        text = fallback;
    text = text.toLower();
    text.removeIf([](QChar c) { return c.isSpace() || c == u'_' || c == u'-'; });
    return text;
}

std::optional<QString> HeaderStyle::sizeKey(const Json &value)
{
    // A number is no key; it is left to the numeric size that fromJson reads from the same member.
    if (!value.is_string())
        return std::nullopt;
    const QString k = keyword(value, QString());
    if (k == u"s" || k == u"small")
        return QStringLiteral("s");
    if (k == u"m" || k == u"medium")
        return QStringLiteral("m");
    if (k == u"l" || k == u"large")
        return QStringLiteral("l");
    return std::nullopt;
}

// A number is taken as the weight itself; of the words only medium and bold have their own, and
// anything else gives 2.
double HeaderStyle::ruleWeightOf(const Json &value)
{
    if (auto d = asDouble(value))
        return *d;
    const QString k = keyword(value, QString());
    if (k == u"medium")
        return 4;
    if (k == u"bold")
        return 6;
    return 2;
}

HeaderStyle HeaderStyle::fromJson(const Json &map)
{
    HeaderStyle s;
    // headerType wins over headerLayout, which is read only when the first gives no string. The
    // text is stored as written and normalised in headerLayout().
    if (auto t = asString(member(map, "headerType")))
        s.headerType = *t;
    else if (auto l = asString(member(map, "headerLayout")))
        s.headerType = *l;
    // Each size member is read twice, as a number and as a key. With "titleSize": "l" the key is
    // set and later decides, while with 40 the key stays empty and the number is used.
    s.titleSize = asDouble(member(map, "titleSize")).value_or(32);
    s.logoSize = asDouble(member(map, "logoSize")).value_or(64);
    s.titleSizeKey = sizeKey(member(map, "titleSize"));
    s.logoSizeKey = sizeKey(member(map, "logoSize"));
    s.showTagline = asBool(member(map, "showTagline")).value_or(true);
    s.ruleStyle = keyword(member(map, "ruleStyle"), QStringLiteral("solid"));
    s.ruleColor = asString(member(map, "ruleColor"));
    // Left unset when absent, which ruleColor() treats like an unknown mode, turning to the rule's
    // own colour.
    if (hasValue(map, "ruleColorMode"))
        s.ruleColorMode = keyword(member(map, "ruleColorMode"), QString());
    s.ruleWeight = ruleWeightOf(member(map, "ruleWeight"));
    s.logoPosition = asString(member(map, "logoPosition")).value_or(QStringLiteral("end"));
    return s;
}

HeaderLayout HeaderStyle::headerLayout() const
{
    // "Logo-Title" becomes "logotitle" and matches here; a name that matches nothing gives
    // titleLogo.
    const QString k = keyword(Json(headerType.toStdString()), QString());
    if (k == u"logotitle")
        return HeaderLayout::logoTitle;
    if (k == u"centered" || k == u"center")
        return HeaderLayout::centered;
    if (k == u"stacked")
        return HeaderLayout::stacked;
    if (k == u"banner")
        return HeaderLayout::banner;
    return HeaderLayout::titleLogo;
}

// Keyed sizes follow the longer side, so a board turned from 1920 by 1080 to 1080 by 1920 keeps
// them.
double HeaderStyle::longSide(double width, double height)
{
    return width > height ? width : height;
}

namespace {

double keyedSize(const std::optional<QString> &key, double numeric, double side, double s, double m, double l)
{
    // Without a key the number is returned as it is, not scaled to the board.
    if (!key)
        return numeric;
    if (*key == u"s")
        return side * s;
    if (*key == u"m")
        return side * m;
    // sizeKey yields only s, m or l, so what remains here is l.
    return side * l;
}

} // namespace

// Key m on a board 1920 long gives 1920 * 0.024 = 46.08.
double HeaderStyle::titleSizeFor(double width, double height) const
{
    return keyedSize(titleSizeKey, titleSize, longSide(width, height), 0.018, 0.024, 0.032);
}

// The same rule with larger shares: key m on a board 1920 long gives 96.
double HeaderStyle::logoSizeFor(double width, double height) const
{
    return keyedSize(logoSizeKey, logoSize, longSide(width, height), 0.035, 0.05, 0.07);
}

// The comparisons rely on fromJson having normalised the word, so "Badge_Only" arrives as
// "badgeonly". An unknown word gives the soft fill, as a missing one does.
FeaturedMode LayoutFeel::featuredMode() const
{
    if (featured == u"outline" || featured == u"outlined")
        return FeaturedMode::outline;
    if (featured == u"badgeonly" || featured == u"badge")
        return FeaturedMode::badgeOnly;
    if (featured == u"none")
        return FeaturedMode::none;
    return FeaturedMode::softFill;
}

int LayoutFeel::radius() const
{
    if (corners == u"sharp" || corners == u"square")
        return 0;
    if (corners == u"soft" || corners == u"rounded")
        return 8;
    if (corners == u"pill")
        return 999;
    // The default "round" has no branch of its own and ends here, together with unknown words.
    return 20;
}

int LayoutFeel::spacing() const
{
    if (density == u"cozy" || density == u"compact")
        return 8;
    if (density == u"roomy" || density == u"spacious")
        return 24;
    // Likewise the value for the default "comfortable" and for unknown words.
    return 16;
}

bool LayoutFeel::dividers() const
{
    // Only "none" switches dividers off; an unknown style still counts as on.
    return dividerStyle != u"none";
}

LayoutFeel LayoutFeel::fromJson(const Json &map)
{
    LayoutFeel f;
    f.density = keyword(member(map, "density"), QStringLiteral("comfortable"));
    f.corners = keyword(member(map, "corners"), QStringLiteral("round"));
    f.featured = keyword(member(map, "featured"), QStringLiteral("softfill"));
    const Json &dividers = member(map, "dividers");
    // A boolean is translated before keyword() sees it, so that false becomes "none", the one word
    // dividers() takes as off.
    if (dividers.is_boolean())
        f.dividerStyle = dividers.get<bool>() ? QStringLiteral("solid") : QStringLiteral("none");
    else
        f.dividerStyle = keyword(dividers, QStringLiteral("solid"));
    return f;
}

CatalogTheme CatalogTheme::fromJson(const Json &map)
{
    CatalogTheme t;
    // Each colour passes its current value as the fallback, so a missing or unreadable entry keeps
    // the theme's default. Two of the keys start with a capital letter, unlike the rest.
    t.headingAndNames = hexToColor(member(map, "headingAndNames"), t.headingAndNames);
    t.descriptions = hexToColor(member(map, "descriptions"), t.descriptions);
    t.tagsAndLeaders = hexToColor(member(map, "TagsAndLeaders"), t.tagsAndLeaders);
    t.pricesAndAccent = hexToColor(member(map, "pricesAndAccent"), t.pricesAndAccent);
    t.dividersAndRules = hexToColor(member(map, "dividersAndRules"), t.dividersAndRules);
    t.thumbnailAndSurface = hexToColor(member(map, "ThumbnailAndSurface"), t.thumbnailAndSurface);
    t.thumbnailBorder = hexToColor(member(map, "thumbnailBorder"), t.thumbnailBorder);
    t.featuredHighlight = hexToColor(member(map, "featuredHighlight"), t.featuredHighlight);
    t.backgroundDesign = keyword(member(map, "backgroundDesign"), QStringLiteral("color"));
    // "solid" is another word for "color"; only the latter is stored.
    if (t.backgroundDesign == u"solid")
        t.backgroundDesign = QStringLiteral("color");
    // This must come before the gradient ends, which fall back to the colour just read: without
    // them a gradient runs from the background colour to itself.
    t.backgroundColor = hexToColor(member(map, "backgroundColor"), t.backgroundColor);
    t.gradientStart = hexToColor(member(map, "gradientStart"), t.backgroundColor);
    t.gradientEnd = hexToColor(member(map, "gradientEnd"), t.backgroundColor);
    t.backgroundImage = nonEmpty(member(map, "backgroundImage"));
    t.backgroundVideo = nonEmpty(member(map, "backgroundVideo"));
    // Without a header map, as without a layoutAndFeel map, the part keeps the values it was
    // constructed with.
    if (auto header = mapAt(map, "header"))
        t.header = HeaderStyle::fromJson(*header);
    if (auto feel = mapAt(map, "layoutAndFeel"))
        t.layoutAndFeel = LayoutFeel::fromJson(*feel);
    t.footerNote = asString(member(map, "footerNote"));
    return t;
}

Argb CatalogTheme::ruleColor() const
{
    // A known mode borrows a theme colour and overrides the rule's own. Otherwise the own colour
    // is read, and if it is absent or unreadable the divider colour serves.
    const QString mode = header.ruleColorMode.value_or(QString());
    if (mode == u"accent")
        return pricesAndAccent;
    if (mode == u"line")
        return dividersAndRules;
    if (mode == u"text")
        return headingAndNames;
    return hexToColor(header.ruleColor ? Json(header.ruleColor->toStdString()) : Json(), dividersAndRules);
}

BackgroundFill CatalogTheme::backgroundDecoration() const
{
    BackgroundFill fill;
    // All colours are filled in whatever the design is; this flag tells which apply. An image or
    // video design leaves it false.
    fill.gradient = backgroundDesign == u"gradient";
    fill.color = backgroundColor;
    fill.start = gradientStart;
    fill.end = gradientEnd;
    return fill;
}

} // namespace catalog
