/*
 * Works out a page header as plain data: which items stand in which row, the text sizes, the gaps
 * and the rule. headerPlan settles the layout first, because the tagline's case and the rows
 * depend on it, and takes most sizes as fractions of the title size b. It then collects the aside
 * and the logo, and the closing switch arranges them into rows, so both must be complete before it
 * runs. logoSource turns the configured logo path into an address, and ruleOf prepares the rule
 * that each layout then adjusts.
 */
#include "catalogue/catalogheader.h"

#include <QDir>

#include <algorithm>

namespace catalog {

// The checks run from the plain text to the resolved path, and each refusal gives an empty QUrl.
QUrl logoSource(const QString &path, const QString &assetsFolder)
{
    if (path.isEmpty())
        return {};
    // A relative name that merely begins with "http", such as "httpfoo.png", also goes this way
    // and comes back empty for want of a host; it is not tried as an asset.
    if (path.startsWith(u"http"))
        return networkImageUrl(path);
    // A packaged asset is named relative to the assets folder; nothing from the configuration may
    // reach a file outside it.
    if (path.contains(u'\\') || path.contains(QChar(0)) || path.startsWith(u'/'))
        return {};
    // Catches "C:/logo.png" and also "C:logo.png", which has no slash after the colon.
    if (path.size() >= 2 && path[0].isLetter() && path[1] == u':')
        return {};
    // Whole path segments are compared, so "a/../b.png" is refused while "a..b.png" is an ordinary
    // name.
    if (path.split(u'/').contains(QStringLiteral("..")))
        return {};
    // "assets/logo.png" and "logo.png" name the same file. The prefix is removed once, and
    // "assets/" alone leaves nothing to resolve.
    QString relative = path;
    if (relative.startsWith(u"assets/"))
        relative = relative.mid(7);
    if (relative.isEmpty() || assetsFolder.isEmpty())
        return {};
    const QString root = QDir::cleanPath(QDir(assetsFolder).absolutePath());
    const QString file = QDir::cleanPath(root + u'/' + relative);
    // The slash in the comparison matters: without it a sibling such as "/data/assets-old" would
    // match the root "/data/assets". It also refuses the root itself, which a path of "." resolves
    // to.
    if (!file.startsWith(root + u'/'))
        return {};
    return QUrl::fromLocalFile(file);
}

namespace {

// An absent gapAbove means the usual 0.2295 of b (9.18 for b = 40), while a given 0 would stay 0.
// The style "none" gives no rule, so callers test the result before they adjust its width or
// place.
std::optional<HeaderRule> ruleOf(const CatalogTheme &theme, std::optional<double> gapAbove, double gapBelow, double b)
{
    const HeaderStyle &style = theme.header;
    if (style.ruleStyle == u"none")
        return std::nullopt;
    HeaderRule rule;
    rule.line = catalogLine(style.ruleStyle, style.ruleWeight, theme.ruleColor());
    rule.gapAbove = gapAbove.value_or(0.2295 * b);
    rule.gapBelow = gapBelow;
    return rule;
}

HeaderItem headerItem(HeaderItem::Kind kind, double size = 0)
{
    return HeaderItem{kind, size};
}

} // namespace

HeaderPlan headerPlan(HeaderKind kind, double boardWidth, double boardHeight, const DayPartContent &content,
                      const CatalogTheme &theme, const QString &title, bool counter, double x, bool rtl,
                      const QString &assetsFolder)
{
    const HeaderStyle &style = theme.header;
    const bool grid = kind == HeaderKind::imageGrid;
    HeaderPlan p;
    p.rtl = rtl;
    // A square board counts as landscape.
    p.portrait = boardHeight > boardWidth;
    p.layout = style.headerLayout();
    // A tall board has no room beside the title: only the centred layout stays.
    if (p.portrait && p.layout != HeaderLayout::centered)
        p.layout = HeaderLayout::titleLogo;

    // For a title size of 50 the columns get b = 50 and the grid 70. Texts, rule gaps and box
    // padding follow b, while mainGap and asideGap follow the caller's x.
    const double b = style.titleSizeFor(boardWidth, boardHeight) * (grid ? 1.4 : 1);
    p.titleSize = b;
    p.mainGap = (grid ? 40.37 : 16) * x;
    p.asideGap = (grid ? 22.18 : 15.1) * x;
    p.singleLineTitle = grid;
    p.title = title;
    p.titleText = {b, 700, -0.01 * b, 1.05, theme.headingAndNames};

    const bool hasLogoPath = content.logoPath && !content.logoPath->isEmpty();
    // The image grid shows a logo even under "TitleOnly". The flag depends on the path being
    // given, not on its resolving, so an unusable path still takes its place in the rows with an
    // empty logoUrl.
    p.logo = hasLogoPath && (grid || style.headerType != u"TitleOnly");
    if (p.logo) {
        p.logoUrl = logoSource(*content.logoPath, assetsFolder);
        p.logoHeight = style.logoSizeFor(boardWidth, boardHeight);
    }

    if (style.showTagline && content.tagline && !content.tagline->isEmpty()) {
        // A portrait board may have been switched to titleLogo above, so the layout alone does not
        // decide: its tagline keeps the case it was written in.
        const bool upper = p.layout == HeaderLayout::titleLogo && !p.portrait;
        p.tagline = upper ? content.tagline->toUpper() : *content.tagline;
        // Letter spacing is 0.02 of the tagline's own size, not of b: b = 50 gives size 17.2 and
        // spacing 0.344.
        p.taglineText = {0.344 * b, 500, 0.02 * 0.344 * b, 1.5, theme.descriptions};
        p.taglineGap = 0.1376 * b;
    }

    // Trimming comes before the emptiness test below, so a note of blanks adds neither an item nor
    // a gap.
    p.note = theme.footerNote.value_or(QString()).trimmed();
    p.noteText = {0.4 * b, 500, 0.28 * 0.06 * b, 1.0, theme.descriptions};
    if (counter)
        p.aside.push_back(headerItem(HeaderItem::counter));
    if (!p.note.isEmpty()) {
        if (counter)
            p.aside.push_back(headerItem(HeaderItem::gap, p.asideGap));
        p.aside.push_back(headerItem(HeaderItem::note));
    }

    // The aside items, the gap when both stand, and the logo.
    std::vector<HeaderItem> group = p.aside;
    // With everything present the group reads counter, gap, note, gap, logo. The banner and
    // titleLogo layouts use it; the others place the aside and the logo separately and read
    // p.aside.
    if (p.logo) {
        if (!group.empty())
            group.push_back(headerItem(HeaderItem::gap, p.asideGap));
        group.push_back(headerItem(HeaderItem::logo));
    }

    switch (p.layout) {
    // The aside is pinned and therefore left out of the rows. The logo has a row of its own, so
    // the space to the title is carried by logoGap instead of a gap item.
    case HeaderLayout::centered:
        p.titleCentered = true;
        p.asidePinned = !p.aside.empty();
        p.logoGap = p.logo ? 0.27 * b : 0;
        if (p.logo)
            p.rows.push_back({headerItem(HeaderItem::logo)});
        p.rows.push_back({headerItem(HeaderItem::titleBlock)});
        p.rule = ruleOf(theme, std::nullopt, 0, b);
        if (p.rule)
            p.rule->widthFraction = 0.15;
        break;
    // The spacer pushes the logo to the end edge even when there is no aside before it. With
    // neither aside nor logo the top row is omitted, and the title's row is the only one.
    case HeaderLayout::stacked: {
        std::vector<HeaderItem> top = p.aside;
        if (p.logo) {
            top.push_back(headerItem(HeaderItem::spacer));
            top.push_back(headerItem(HeaderItem::logo));
        }
        if (!top.empty())
            p.rows.push_back(top);
        // With a rule there is 0.31 of b on both sides of it; without one ruleSpace holds a single
        // 0.31 of b, so the rows do not close up.
        p.rule = ruleOf(theme, 0.31 * b, 0.31 * b, b);
        if (!p.rule)
            p.ruleSpace = 0.31 * b;
        p.rows.push_back({headerItem(HeaderItem::titleBlock)});
        break;
    }
    case HeaderLayout::banner: {
        // The spacer is there even without a group; mainGap is the least distance once the group
        // follows.
        std::vector<HeaderItem> row{headerItem(HeaderItem::titleBlock), headerItem(HeaderItem::spacer)};
        if (!group.empty()) {
            row.push_back(headerItem(HeaderItem::gap, p.mainGap));
            row.insert(row.end(), group.begin(), group.end());
        }
        p.rows.push_back(row);
        p.rule = ruleOf(theme, std::nullopt, 0, b);
        if (p.rule)
            p.rule->insideTitleBlock = true;
        break;
    }
    case HeaderLayout::titleLogo: {
        std::vector<HeaderItem> row;
        if (group.empty()) {
            row.push_back(headerItem(HeaderItem::titleBlock));
        } else if (style.logoPosition == u"start") {
            // Reversing the group puts the logo at the outer start edge: logo, gap, note, gap,
            // counter. The gaps stay between their neighbours, and mainGap then separates the
            // group from the title. In the other branch the logo ends up outermost at the end
            // edge.
            row.assign(group.rbegin(), group.rend());
            row.push_back(headerItem(HeaderItem::gap, p.mainGap));
            row.push_back(headerItem(HeaderItem::titleBlock));
        } else {
            row.push_back(headerItem(HeaderItem::titleBlock));
            row.push_back(headerItem(HeaderItem::gap, p.mainGap));
            row.insert(row.end(), group.begin(), group.end());
        }
        p.rows.push_back(row);
        p.rule = ruleOf(theme, std::nullopt, 0, b);
        break;
    }
    case HeaderLayout::logoTitle: {
        p.asidePinned = !p.aside.empty();
        std::vector<HeaderItem> row;
        if (p.logo) {
            // The same distance is kept in logoGap and in the row's gap item; change both
            // together.
            p.logoGap = 0.385 * b;
            row.push_back(headerItem(HeaderItem::logo));
            row.push_back(headerItem(HeaderItem::gap, p.logoGap));
        }
        row.push_back(headerItem(HeaderItem::titleBlock));
        p.rows.push_back(row);
        // The start line takes the rule colour even when the rule style is "none", since it does
        // not come from ruleOf.
        p.startLine = theme.ruleColor();
        p.boxPadding = 0.385 * b;
        p.boxMinHeight = p.logo ? p.logoHeight : 0;
        p.rule = ruleOf(theme, std::nullopt, 0, b);
        if (p.rule)
            p.rule->insideTitleBlock = true;
        break;
    }
    }
    return p;
}

} // namespace catalog
