/*
 * Builds the descriptions of badges, chips and lines that the cards and headers show, and computes
 * where dots and dashes fall along a line. The mock builders multiply their measures by a scale k,
 * while the hero builders use fixed sizes. The line functions return numbers along the width and
 * paint nothing; a width that is not finite gives an empty list, so their loops end.
 */
#include "catalogue/catalogmarks.h"

#include <algorithm>
#include <cmath>

namespace catalog {

Argb withOpacity(Argb color, double opacity)
{
    const auto alpha = static_cast<Argb>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
    return (color & 0x00FFFFFFu) | (alpha << 24);
}

QString featuredText(bool rtl)
{
    return rtl ? QStringLiteral("مميزة") : QStringLiteral("FEATURED");
}

QString soldOutText(bool rtl)
{
    return rtl ? QStringLiteral("نفدت الكمية") : QStringLiteral("SOLD OUT");
}

// The comparison flips the side when rtl is set: start is left only in a left-to-right area. An
// item 40 wide at offset 10 in an area of 200 stands at x = 10 on the left and at 150 on the
// right.
double edgeX(Edge edge, double offset, double areaWidth, double itemWidth, bool rtl)
{
    const bool left = (edge == Edge::start) != rtl;
    return left ? offset : areaWidth - offset - itemWidth;
}

// Without a border the border width is 0, and without a star so are the icon's size and gap, so
// nothing is reserved for a part that is not drawn. The radius is left at BadgeSpec's default.
BadgeSpec mockBadge(const QString &text, double k, bool rtl, Argb foreground, std::optional<Argb> fill,
                    std::optional<Argb> border, bool star)
{
    BadgeSpec b;
    b.text = text;
    b.rtl = rtl;
    b.foreground = foreground;
    b.fill = fill;
    b.border = border;
    b.borderWidth = border ? 0.76 * k : 0;
    b.star = star;
    b.iconSize = star ? 7.55 * k : 0;
    b.iconGap = star ? 2.27 * k : 0;
    b.paddingStart = b.paddingEnd = 4.16 * k;
    b.paddingTop = 0.3 * k;
    b.paddingBottom = 1.15 * k;
    // Arabic letters need the larger size and must not be spaced apart.
    b.fontSize = rtl ? 9.2 * k : 7.6 * k;
    b.letterSpacing = rtl ? 0 : 0.454 * k;
    // A multiple of the font size, giving a line of 11 times k at 7.6. The larger right-to-left
    // font uses the same multiple and gets about 13.3 times k.
    b.lineHeight = 11 / 7.6;
    return b;
}

BadgeSpec featuredMockBadge(const CatalogTheme &theme, bool rtl, double k)
{
    return mockBadge(featuredText(rtl), k, rtl, kWhite, theme.pricesAndAccent, std::nullopt, true);
}

// On a tile the badge gets an almost opaque fill of the surface colour; elsewhere it has only its
// outline.
BadgeSpec soldOutMockBadge(const CatalogTheme &theme, bool rtl, double k, bool onTile)
{
    const std::optional<Argb> fill =
        onTile ? std::optional<Argb>(withOpacity(theme.thumbnailAndSurface, 0.85)) : std::nullopt;
    return mockBadge(soldOutText(rtl), k, rtl, theme.tagsAndLeaders, fill, theme.dividersAndRules, false);
}

BadgeSpec heroFeaturedBadge(Argb fill, bool rtl, double radius)
{
    // The measures below are written unscaled and enlarged by this fixed factor, so the font is
    // 16.2, or 19.8 right to left. The letter spacing of 0.5 is not multiplied.
    const double k = 1.8;
    BadgeSpec b;
    b.text = featuredText(rtl);
    b.rtl = rtl;
    b.foreground = kWhite;
    b.fill = fill;
    b.radius = radius;
    b.star = true;
    b.iconSize = 10 * k;
    b.iconGap = 3 * k;
    b.paddingStart = b.paddingEnd = 8 * k;
    b.paddingTop = b.paddingBottom = 3 * k;
    b.fontSize = rtl ? 11 * k : 9 * k;
    b.letterSpacing = rtl ? 0 : 0.5;
    return b;
}

namespace {

// The hero's small boxes follow the corners in three steps.
double heroBoxRadius(const QString &corners)
{
    // Keywords outside these two pairs, unknown ones included, end up fully rounded.
    if (corners == u"sharp" || corners == u"square")
        return 0;
    if (corners == u"soft" || corners == u"rounded")
        return 4;
    return kFullyRounded;
}

} // namespace

BadgeSpec heroSoldOutBadge(const CatalogTheme &theme, bool rtl)
{
    BadgeSpec b;
    b.text = soldOutText(rtl);
    b.rtl = rtl;
    b.foreground = theme.descriptions;
    b.fill = withOpacity(theme.dividersAndRules, 0.5);
    b.radius = heroBoxRadius(theme.layoutAndFeel.corners);
    b.paddingStart = b.paddingEnd = 8;
    b.paddingTop = b.paddingBottom = 3;
    b.fontSize = rtl ? 11 : 9;
    return b;
}

ChipSpec mockChip(const QString &tag, const CatalogTheme &theme, double k)
{
    ChipSpec c;
    c.text = tag;
    c.foreground = theme.tagsAndLeaders;
    c.border = theme.dividersAndRules;
    c.borderWidth = 0.81 * k;
    c.paddingStart = c.paddingEnd = 5.41 * k;
    c.paddingTop = 2.4 * k;
    c.paddingBottom = 1.44 * k;
    c.fontSize = 9 * k;
    // The 14.0 matters: 14 / 9 in integers would be 1. The result is a line of 14 times k.
    c.lineHeight = 14.0 / 9;
    return c;
}

// Fill and outline share one colour, the fill at an opacity of 0.18, so the chip follows the theme
// with a single change.
ChipSpec heroChip(const QString &tag, const CatalogTheme &theme)
{
    ChipSpec c;
    c.text = tag;
    c.foreground = theme.descriptions;
    c.fill = withOpacity(theme.dividersAndRules, 0.18);
    c.border = theme.dividersAndRules;
    c.borderWidth = 1;
    c.radius = heroBoxRadius(theme.layoutAndFeel.corners);
    c.paddingStart = c.paddingEnd = 10;
    c.paddingTop = c.paddingBottom = 4;
    c.fontSize = 11;
    return c;
}

QUrl networkImageUrl(const std::optional<QString> &path)
{
    if (!path)
        return {};
    const QUrl url(*path);
    // "http:logo.png" can parse as an address but names no host, so it is refused here.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https")
        return {};
    return url;
}

// The height to reserve, which can exceed the thickness: for a thickness of 3, solid and dashed
// take 3, dotted 6, and double 12 (two bars and a gap of 6).
double LineSpec::height() const
{
    switch (kind) {
    case LineKind::dotted:
        return 2 * thickness;
    case LineKind::doubleBar:
        return 2 * thickness + barGap();
    case LineKind::solid:
    case LineKind::dashed:
        break;
    }
    return thickness;
}

// The gap is at least 2, so that two thin bars stay apart: a thickness of 0.5 gives 2, not 1.
double LineSpec::barGap() const
{
    return kind == LineKind::doubleBar ? std::max(2.0, 2 * thickness) : 0;
}

// A thickness of 0 or less becomes 1, so dottedCentres gets a usable step from such a line. An
// unknown style keeps LineSpec's default kind.
LineSpec catalogLine(const QString &style, double thickness, Argb color)
{
    LineSpec line;
    line.thickness = thickness > 0 ? thickness : 1;
    line.color = color;
    if (style == u"dotted")
        line.kind = LineKind::dotted;
    else if (style == u"dashed")
        line.kind = LineKind::dashed;
    else if (style == u"double")
        line.kind = LineKind::doubleBar;
    return line;
}

std::vector<double> dottedCentres(double width, double thickness)
{
    std::vector<double> out;
    // Written as a negation so that NaN is refused too. A thickness of 0 would leave the step at 0
    // and the loop would never end.
    if (!(thickness > 0) || !std::isfinite(width))
        return out;
    // For a width of 20 and a thickness of 2 the centres are 2, 10 and 18. Starting one thickness
    // in keeps the first dot, 2 * thickness high, from crossing the start edge.
    for (double x = thickness; x < width; x += 4 * thickness)
        out.push_back(x);
    return out;
}

std::vector<std::pair<double, double>> dashedSpans(double width, double thickness)
{
    std::vector<std::pair<double, double>> out;
    if (!std::isfinite(width))
        return out;
    // A dash is at least 6 long, so thin lines still read as dashed.
    const double dash = std::max(6.0, 6 * thickness);
    // Positions are counted, not summed, so that 0.6 dash gaps do not drift over a long line.
    for (int i = 0;; ++i) {
        const double x = i * 1.6 * dash;
        if (!(x < width))
            break;
        // The last dash is cut at the width: 30 with a thickness of 1 gives 0 to 6, 9.6 to 15.6,
        // 19.2 to 25.2 and 28.8 to 30.
        out.emplace_back(x, std::min(x + dash, width));
    }
    return out;
}

std::vector<std::pair<double, double>> leaderSpans(double width)
{
    std::vector<std::pair<double, double>> out;
    if (!std::isfinite(width))
        return out;
    // Dashes of 5 with gaps of 4, whatever the scale: a width of 20 gives 0 to 5, 9 to 14 and 18
    // to 20. Steps of 9 are whole numbers, so summing them does not drift.
    for (double x = 0; x < width; x += 9)
        out.emplace_back(x, std::min(x + 5, width));
    return out;
}

} // namespace catalog
