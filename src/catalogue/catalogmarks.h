#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

#include "catalogue/catalogtheme.h"

// The small marks of a menu board: featured and sold-out badges, tag chips, the thumbnail and the
// divider and rule lines. Each is fully decided here from the values it is given; the views only
// draw the numbers. Every text is drawn as plain text.
namespace catalog {

inline constexpr Argb kWhite = 0xFFFFFFFF;
// A radius this large gives fully rounded ends.
inline constexpr double kFullyRounded = 999;

// The colour with its alpha replaced by opacity (0 to 1).
Argb withOpacity(Argb color, double opacity);

QString featuredText(bool rtl);
QString soldOutText(bool rtl);

// Which edge of its area a mark stands at; start is the left in a left-to-right design.
enum class Edge { start, end };
// The left x of an item of itemWidth placed offset from the edge of an area of areaWidth.
double edgeX(Edge edge, double offset, double areaWidth, double itemWidth, bool rtl);

// A badge's box and line: padding at the start and end, top and bottom; an optional star icon
// before the text.
struct BadgeSpec {
    QString text;
    bool rtl = false;
    Argb foreground = kWhite;
    std::optional<Argb> fill;
    std::optional<Argb> border;
    double borderWidth = 0;
    double radius = kFullyRounded;
    bool star = false;
    double iconSize = 0;
    double iconGap = 0;
    double paddingStart = 0;
    double paddingEnd = 0;
    double paddingTop = 0;
    double paddingBottom = 0;
    double fontSize = 0;
    int fontWeight = 700;
    double letterSpacing = 0;
    double lineHeight = 0; // a multiple of the font size, 0 for the font's own
};

// The small badge of cards and tiles at scale k.
BadgeSpec mockBadge(const QString &text, double k, bool rtl, Argb foreground, std::optional<Argb> fill,
                    std::optional<Argb> border, bool star);
// The featured and sold-out badges of with-images cards (k = s) and image-grid tiles (k = 1.655 g);
// on a tile the sold-out badge is filled with the surface colour at 0.85.
BadgeSpec featuredMockBadge(const CatalogTheme &theme, bool rtl, double k);
BadgeSpec soldOutMockBadge(const CatalogTheme &theme, bool rtl, double k, bool onTile);
// The large badges of the image-grid hero.
BadgeSpec heroFeaturedBadge(Argb fill, bool rtl, double radius);
BadgeSpec heroSoldOutBadge(const CatalogTheme &theme, bool rtl);

struct ChipSpec {
    QString text;
    Argb foreground = 0;
    std::optional<Argb> fill;
    Argb border = 0;
    double borderWidth = 0;
    double radius = kFullyRounded;
    double paddingStart = 0;
    double paddingEnd = 0;
    double paddingTop = 0;
    double paddingBottom = 0;
    double fontSize = 0;
    int fontWeight = 500;
    double lineHeight = 0;
};

// The outlined chip of cards and tiles at scale k, and the filled one of the hero.
ChipSpec mockChip(const QString &tag, const CatalogTheme &theme, double k);
ChipSpec heroChip(const QString &tag, const CatalogTheme &theme);

// Only http and https addresses are fetched; anything else (a file, a resource, an unreadable
// text) gives an empty address and so the empty area.
QUrl networkImageUrl(const std::optional<QString> &path);

struct ThumbnailSpec {
    QUrl image; // empty: the frame alone
    double side = 0;
    double radius = 0;
    bool circle = false;
    double borderWidth = 0;
    Argb fill = 0;
    Argb border = 0;
};

// A line across the space it is given. dotted and dashed are painted; double is two bars.
enum class LineKind { solid, dotted, dashed, doubleBar };

struct LineSpec {
    LineKind kind = LineKind::solid;
    double thickness = 1; // never 0 or less
    Argb color = 0;
    // The height the line takes and, for two bars, the space between them.
    double height() const;
    double barGap() const;
};

LineSpec catalogLine(const QString &style, double thickness, Argb color);

// Painted lines over an area of width w: dot centres for a dotted line of thickness t (radius t),
// stroke spans for a dashed one, and the dashes of a price leader along the top edge.
std::vector<double> dottedCentres(double width, double thickness);
std::vector<std::pair<double, double>> dashedSpans(double width, double thickness);
std::vector<std::pair<double, double>> leaderSpans(double width);

} // namespace catalog
