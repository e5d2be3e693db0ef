#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

#include "catalogue/catalogmarks.h"
#include "catalogue/catalogmodels.h"

// The header above every catalogue page: logo, title, tagline, rule and the aside of page counter
// and footer note, in one of five arrangements. Everything is by start and end: a right-to-left
// board lays the same plan out mirrored.
namespace catalog {

// Column boards (with-images, text-only) or the image grid.
enum class HeaderKind { columns, imageGrid };

// A logo path beginning with "http" is fetched, and only over http or https; any other path is a
// file packaged in the assets folder, and resolves only inside it: absolute paths, drive letters,
// backslashes and ".." give the empty address (an empty space of the logo's height).
QUrl logoSource(const QString &path, const QString &assetsFolder);

// One item of a header row, from the start edge; a gap is a fixed space and a spacer takes what
// is left.
struct HeaderItem {
    enum Kind { logo, titleBlock, counter, note, gap, spacer };
    Kind kind = gap;
    double size = 0; // a gap's width
    friend bool operator==(const HeaderItem &, const HeaderItem &) = default;
};

struct HeaderRule {
    LineSpec line;
    double gapAbove = 0;
    double gapBelow = 0;
    double widthFraction = 1; // of the header's width
    bool insideTitleBlock = false;
};

struct HeaderText {
    double size = 0;
    int weight = 400;
    double letterSpacing = 0;
    double lineHeight = 0;
    Argb color = 0;
};

struct HeaderPlan {
    HeaderLayout layout = HeaderLayout::titleLogo; // after the portrait rule
    bool portrait = false;
    bool rtl = false;

    double titleSize = 0; // b
    double mainGap = 0;   // m
    double asideGap = 0;  // c
    bool singleLineTitle = false;
    QString title;
    HeaderText titleText;
    bool titleCentered = false;
    std::optional<QString> tagline; // already in upper case when asked
    HeaderText taglineText;
    double taglineGap = 0;

    bool logo = false;
    QUrl logoUrl; // empty: an empty space of the logo's height
    double logoHeight = 0;
    double logoGap = 0; // centred: below the logo; logoTitle: after it

    std::optional<HeaderRule> rule;
    // stacked with rule style "none" keeps its space.
    double ruleSpace = 0;
    // logoTitle's box: its start line in the rule colour, start padding and least height.
    std::optional<Argb> startLine;
    double boxPadding = 0;
    double boxMinHeight = 0;

    QString note; // the footer note, trimmed, on one line
    HeaderText noteText;
    // The aside in order (counter, gap, note); pinned to the top-end corner over the header in
    // the centred and logoTitle layouts, else part of the rows.
    std::vector<HeaderItem> aside;
    bool asidePinned = false;
    // The rows from the start edge: one for most layouts; stacked has the aside-and-logo row first.
    std::vector<std::vector<HeaderItem>> rows;
};

// buildCatalogHeader (columns) and buildImageGridHeader (the grid, which passes the content's
// title); x is the caller's scale, counter whether a page counter is given.
HeaderPlan headerPlan(HeaderKind kind, double boardWidth, double boardHeight, const DayPartContent &content,
                      const CatalogTheme &theme, const QString &title, bool counter, double x, bool rtl,
                      const QString &assetsFolder);

} // namespace catalog
