/*
 * Builds a board's header with its page counter and keeps the parts in place as their sizes
 * change. createCatalogHeader turns a header plan into items, hands them to a HeaderArrangement
 * owned by the header and lays them out once; after that, size signals from the watched parts run
 * the layout again. The layout works from the plan and the parts' current sizes and ends by
 * setting the header's height. Later page turns reach the counter through its object name, which
 * may change its label and so its width.
 */
#include "catalogue/catalogviews.h"

#include <QPointer>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

#include "catalogue/catalogmarkviews.h"
#include "catalogue/catalogpainteditems.h"
#include "catalogue/catalogviewitems.h"
#include "catalogue/catalogviewsupport.h"

namespace catalog {

using namespace views;

namespace {

const char *const kCounterName = "pageCounter";

// Keeps a header's plan and parts so that it can be laid out again when the counter's text or
// the logo's width changes.
class HeaderArrangement : public QObject {
public:
    // The header is the parent, so the arrangement is deleted along with it. The width is taken
    // once and stays fixed, so a header for another width has to be made anew.
    HeaderArrangement(HeaderPlan plan, double width, QQuickItem *header)
        : QObject(header), m_plan(std::move(plan)), m_width(width), m_header(header)
    {
        setObjectName(QStringLiteral("headerArrangement"));
    }

    // Parts the plan doesn't ask for, or that could not be made, stay null, and the layout passes
    // over them. The arrangement points to the parts without owning them.
    QPointer<QQuickItem> logo;
    QPointer<QQuickItem> title;
    QPointer<QQuickItem> counter;
    QPointer<QQuickItem> note;
    QPointer<QQuickItem> rule; // a rule outside the title block

    // The layout itself changes the title's width, which comes back through these signals; layout
    // therefore has to guard against being entered again.
    void watch(QQuickItem *item)
    {
        if (!item)
            return;
        connect(item, &QQuickItem::implicitWidthChanged, this, &HeaderArrangement::layout);
        connect(item, &QQuickItem::widthChanged, this, &HeaderArrangement::layout);
        connect(item, &QQuickItem::implicitHeightChanged, this, &HeaderArrangement::layout);
    }

    void layout();

private:
    // Gaps and spacers take up room but have no item, so they give null, which the measuring and
    // placing methods accept.
    QQuickItem *itemOf(HeaderItem::Kind kind) const
    {
        switch (kind) {
        case HeaderItem::logo:
            return logo;
        case HeaderItem::titleBlock:
            return title;
        case HeaderItem::counter:
            return counter;
        case HeaderItem::note:
            return note;
        case HeaderItem::gap:
        case HeaderItem::spacer:
            break;
        }
        return nullptr;
    }
    // The title block answers with its implicit width because its real width is assigned by the
    // row; reading that back would feed one layout's result into the next. A spacer or a missing
    // part counts as 0, while a gap keeps its planned size.
    double naturalWidth(const HeaderItem &entry) const
    {
        if (entry.kind == HeaderItem::gap)
            return entry.size;
        QQuickItem *item = itemOf(entry.kind);
        if (!item || entry.kind == HeaderItem::spacer)
            return 0;
        return entry.kind == HeaderItem::titleBlock ? item->implicitWidth() : item->width();
    }
    // The title is measured by its implicit height for the same reason: row may have stretched its
    // real height to the box minimum.
    double heightOf(QQuickItem *item) const
    {
        if (!item)
            return 0;
        return item == title ? item->implicitHeight() : item->height();
    }
    // Places an item at x from the start edge, mirrored right to left.
    void place(QQuickItem *item, double x, double y, double w) const
    {
        if (!item)
            return;
        // In a header 1000 wide, an item 200 wide at x = 50 goes to 1000 - 50 - 200 = 750 when
        // mirrored. The width passed in must therefore be the one the item really takes up.
        item->setX(m_plan.rtl ? m_width - x - w : x);
        item->setY(y);
    }
    // One row from the start edge; returns its height.
    double row(const std::vector<HeaderItem> &entries, double y, bool centreVertically);

    HeaderPlan m_plan;
    double m_width = 0;
    QPointer<QQuickItem> m_header;
    // True while layout runs, so that signals raised by its own size changes don't start it again.
    bool m_laying = false;
};

// The order matters: widths of the fixed parts, then the title's width, then heights, then
// positions. The title's implicit height can depend on its width, so heights are read only after
// the width is set. A row should hold one spacer at most, since each would be given the whole
// remaining width.
double HeaderArrangement::row(const std::vector<HeaderItem> &entries, double y, bool centreVertically)
{
    const bool hasSpacer =
        std::any_of(entries.begin(), entries.end(), [](const HeaderItem &e) { return e.kind == HeaderItem::spacer; });
    double fixed = 0;
    for (const HeaderItem &e : entries) {
        if (e.kind != HeaderItem::titleBlock)
            fixed += naturalWidth(e);
    }
    // With a width of 1000, a logo of 100 and a gap of 20, 880 is free. A title with a natural
    // width of 300 gets all 880 without a spacer; with one it keeps 300 and the spacer takes 580.
    const double free = std::max(0.0, m_width - fixed);
    // The title block takes the free width unless a spacer does; then it keeps its own width.
    double titleWidth = 0;
    for (const HeaderItem &e : entries) {
        if (e.kind == HeaderItem::titleBlock)
            titleWidth = hasSpacer ? std::min(naturalWidth(e), free) : free;
    }
    // A row without a title block has a title width of 0 here. Skipping it keeps the stacked
    // layout's other row from losing the width it gave the title.
    if (title && titleWidth > 0)
        title->setWidth(titleWidth);
    const double spacerWidth = hasSpacer ? std::max(0.0, free - titleWidth) : 0;
    double rowHeight = 0;
    if (m_plan.layout == HeaderLayout::logoTitle && title)
        title->setHeight(std::max(m_plan.boxMinHeight, title->implicitHeight()));
    for (const HeaderItem &e : entries)
        rowHeight = std::max(rowHeight, heightOf(itemOf(e.kind)));
    double x = 0;
    for (const HeaderItem &e : entries) {
        const double w = e.kind == HeaderItem::titleBlock ? titleWidth
                         : e.kind == HeaderItem::spacer   ? spacerWidth
                                                          : naturalWidth(e);
        QQuickItem *item = itemOf(e.kind);
        const double h = heightOf(item);
        // When centring, a logo 64 high in a row 100 high sits (100 - 64) / 2 = 18 below the row's
        // top; otherwise parts align at the top.
        place(item, x, y + (centreVertically ? (rowHeight - h) / 2 : 0), w);
        x += w;
    }
    return rowHeight;
}

// Here y is the height used so far: each step places its part there and moves y on by that part
// and its gaps. Calls that arrive during a run are dropped, and nothing happens once the header is
// gone.
void HeaderArrangement::layout()
{
    if (m_laying || !m_header)
        return;
    m_laying = true;
    double y = 0;
    switch (m_plan.layout) {
    // A logo 64 high with a gap of 16 puts the title at y = 80; without a logo the title starts at
    // 0. The counter and the note have no place in this column, so only the pinned aside below can
    // position them.
    case HeaderLayout::centered: {
        if (logo) {
            logo->setX((m_width - logo->width()) / 2);
            logo->setY(0);
            y = logo->height() + m_plan.logoGap;
        }
        if (title) {
            title->setWidth(m_width);
            place(title, 0, y, m_width);
            y += title->implicitHeight();
        }
        if (rule && m_plan.rule) {
            const double w = m_width * m_plan.rule->widthFraction;
            rule->setWidth(w);
            rule->setX((m_width - w) / 2);
            rule->setY(y + m_plan.rule->gapAbove);
            y += m_plan.rule->gapAbove + rule->height() + m_plan.rule->gapBelow;
        }
        break;
    }
    case HeaderLayout::stacked: {
        // A single row counts as the lower one. Without this check it would be laid out twice, as
        // front() and back() would be the same row.
        if (m_plan.rows.size() > 1)
            y += row(m_plan.rows.front(), 0, false);
        if (rule && m_plan.rule) {
            rule->setWidth(m_width);
            place(rule, 0, y + m_plan.rule->gapAbove, m_width);
            y += m_plan.rule->gapAbove + rule->height() + m_plan.rule->gapBelow;
        } else {
            // Without a rule to draw, the planned space still keeps the rows apart.
            y += m_plan.ruleSpace;
        }
        y += row(m_plan.rows.back(), y, false);
        break;
    }
    // This layout and the two after it read the first row unchecked, as the stacked one does the
    // last, so their plans must hold at least one row. Only the centred layout does without rows.
    case HeaderLayout::banner:
        y = row(m_plan.rows.front(), 0, false);
        break;
    case HeaderLayout::titleLogo:
        y = row(m_plan.rows.front(), 0, false);
        if (rule && m_plan.rule) {
            rule->setWidth(m_width);
            place(rule, 0, y + m_plan.rule->gapAbove, m_width);
            y += m_plan.rule->gapAbove + rule->height() + m_plan.rule->gapBelow;
        }
        break;
    case HeaderLayout::logoTitle:
        y = row(m_plan.rows.front(), 0, true);
        break;
    }
    if (m_plan.asidePinned) {
        // Pinned as one line, top-aligned, to the top-end corner over the content.
        double x = m_width;
        // Walking backwards puts the last entry against the end edge. At a width of 1000, a note
        // of 150, a gap of 20 and a counter of 60 put the counter at 940 and the note at 770;
        // right to left, place mirrors the counter to 0.
        for (auto it = m_plan.aside.rbegin(); it != m_plan.aside.rend(); ++it) {
            const double w = naturalWidth(*it);
            x -= w;
            place(itemOf(it->kind), x, 0, w);
        }
    }
    // The pinned aside adds nothing to y, so it lies over the content without making the header
    // taller.
    m_header->setImplicitHeight(y);
    m_header->setHeight(y);
    m_laying = false;
}

// The start line's and the rule's properties are passed only when the plan has them. The title
// component is given a rule that belongs inside the block; createCatalogHeader makes any other
// rule as an item of its own.
QQuickItem *titleBlock(const CatalogViewContext &context, const HeaderPlan &plan, QQuickItem *parent)
{
    QVariantMap props{{QStringLiteral("fontFamily"), family(context)},
                      {QStringLiteral("centered"), plan.titleCentered},
                      {QStringLiteral("singleLine"), plan.singleLineTitle},
                      {QStringLiteral("title"), plan.title},
                      {QStringLiteral("titleSize"), plan.titleText.size},
                      {QStringLiteral("titleWeight"), plan.titleText.weight},
                      {QStringLiteral("titleLetterSpacing"), plan.titleText.letterSpacing},
                      {QStringLiteral("titleLineHeight"), plan.titleText.lineHeight},
                      {QStringLiteral("titleColor"), toColor(plan.titleText.color)},
                      {QStringLiteral("hasTagline"), plan.tagline.has_value()},
                      {QStringLiteral("tagline"), plan.tagline.value_or(QString())},
                      {QStringLiteral("taglineGap"), plan.taglineGap},
                      {QStringLiteral("taglineSize"), plan.taglineText.size},
                      {QStringLiteral("taglineWeight"), plan.taglineText.weight},
                      {QStringLiteral("taglineLetterSpacing"), plan.taglineText.letterSpacing},
                      {QStringLiteral("taglineLineHeight"), plan.taglineText.lineHeight},
                      {QStringLiteral("taglineColor"), toColor(plan.taglineText.color)}};
    if (plan.startLine) {
        props.insert({{QStringLiteral("hasStartLine"), true},
                      {QStringLiteral("startLineColor"), toColor(*plan.startLine)},
                      {QStringLiteral("startPadding"), plan.boxPadding}});
    }
    if (plan.rule && plan.rule->insideTitleBlock) {
        props.insert({{QStringLiteral("hasRule"), true},
                      {QStringLiteral("ruleStyle"), lineStyle(plan.rule->line)},
                      {QStringLiteral("ruleThickness"), plan.rule->line.thickness},
                      {QStringLiteral("ruleColor"), toColor(plan.rule->line.color)},
                      {QStringLiteral("ruleGapAbove"), plan.rule->gapAbove},
                      {QStringLiteral("ruleGapBelow"), plan.rule->gapBelow}});
    }
    return create(context.engine, "CatalogHeaderTitle", parent, props);
}

// The line's length is left open here, because the layout sets its width.
QQuickItem *line(const LineSpec &spec, QQuickItem *parent)
{
    auto *view = new CatalogLineItem(parent);
    view->setParent(parent);
    view->setStyle(lineStyle(spec));
    view->setThickness(spec.thickness);
    view->setColor(toColor(spec.color));
    return view;
}

} // namespace

QQuickItem *createPageCounter(const CatalogViewContext &context, double scale, QQuickItem *parent)
{
    const CatalogTheme &theme = context.design.theme;
    QQuickItem *counter = create(context.engine, "CatalogPageCounter", parent,
                                 {{QStringLiteral("scale"), scale},
                                  {QStringLiteral("fontFamily"), family(context)},
                                  {QStringLiteral("textColor"), toColor(theme.descriptions)},
                                  {QStringLiteral("ringColor"), toColor(theme.pricesAndAccent)},
                                  {QStringLiteral("trackColor"), toColor(withOpacity(theme.dividersAndRules, 0.55))}});
    if (!counter)
        return nullptr;
    counter->setObjectName(QLatin1String(kCounterName));
    auto *progress = new CatalogRingProgress(holder(counter, "ring"), context.clock, counter);
    progress->setObjectName(QStringLiteral("ringProgress"));
    // No page has the index -1, so the first setPageCounter call with a real index counts as a
    // page change and starts the ring.
    counter->setProperty("pageIndex", -1);
    return counter;
}

// The counter shows from two pages on, and its label counts from one: index 0 of 3 reads "1 / 3".
// The ring restarts only when the index differs from the stored one, so repeating the call for the
// same page refreshes the label but leaves the ring running.
void setPageCounter(QQuickItem *counter, int index, int count, double durationSeconds)
{
    if (!counter)
        return;
    counter->setProperty("shown", count >= 2);
    counter->setProperty("label", QStringLiteral("%1 / %2").arg(index + 1).arg(count));
    const bool restart = counter->property("pageIndex").toInt() != index;
    counter->setProperty("pageIndex", index);
    auto *progress = counter->findChild<CatalogRingProgress *>(QStringLiteral("ringProgress"));
    if (progress && restart) {
        // A duration of 7.5 seconds gives 7500 ms. Infinite or undefined durations give 0 and
        // negative ones are raised to 0; the upper bound keeps the value within what the
        // whole-number cast can hold.
        const double ms = std::isfinite(durationSeconds) ? std::clamp(durationSeconds * 1000, 0.0, 1e12) : 0;
        progress->restart(static_cast<qint64>(ms));
    }
}

// The board's size only goes into the plan, while width is the room the parts are laid out in. The
// result is null only when the base component can't be made; if another part fails, the header is
// laid out without it.
QQuickItem *createCatalogHeader(const CatalogViewContext &context, HeaderKind kind, double boardWidth,
                                double boardHeight, const DayPartContent &content, const QString &title, bool counter,
                                double width, QQuickItem *parent)
{
    const double x = kind == HeaderKind::imageGrid ? context.scale.imageGrid() : context.scale.withImages();
    const HeaderPlan plan = headerPlan(kind, boardWidth, boardHeight, content, context.design.theme, title, counter, x,
                                       context.design.isRtl(), context.assetsFolder);
    QQuickItem *header = create(context.engine, "CatalogHeader", parent, {{QStringLiteral("rtl"), plan.rtl}});
    if (!header)
        return nullptr;
    header->setObjectName(QStringLiteral("catalogHeader"));
    header->setWidth(width);
    auto *arrangement = new HeaderArrangement(plan, width, header);
    if (plan.logo) {
        arrangement->logo =
            create(context.engine, "CatalogHeaderLogo", header,
                   {{QStringLiteral("logoHeight"), plan.logoHeight}, {QStringLiteral("source"), plan.logoUrl}});
        if (arrangement->logo)
            arrangement->logo->setObjectName(QStringLiteral("headerLogo"));
    }
    arrangement->title = titleBlock(context, plan, header);
    if (arrangement->title)
        arrangement->title->setObjectName(QStringLiteral("headerTitleBlock"));
    if (counter) {
        // The counter's scale is the image grid's on every board.
        arrangement->counter = createPageCounter(context, context.scale.imageGrid(), header);
        // A provisional "1 / 2" makes the counter visible and gives it a label before the first
        // layout measures it.
        setPageCounter(arrangement->counter, 0, 2, 0);
    }
    if (!plan.note.isEmpty()) {
        arrangement->note = create(context.engine, "CatalogHeaderNote", header,
                                   {{QStringLiteral("fontFamily"), family(context)},
                                    {QStringLiteral("text"), plan.note},
                                    {QStringLiteral("color"), toColor(plan.noteText.color)},
                                    {QStringLiteral("size"), plan.noteText.size},
                                    {QStringLiteral("weight"), plan.noteText.weight},
                                    {QStringLiteral("spacing"), plan.noteText.letterSpacing}});
        if (arrangement->note)
            arrangement->note->setObjectName(QStringLiteral("headerNote"));
    }
    if (plan.rule && !plan.rule->insideTitleBlock) {
        arrangement->rule = line(plan.rule->line, header);
        if (arrangement->rule)
            arrangement->rule->setObjectName(QStringLiteral("headerRuleLine"));
    }
    // The rule is not watched, since the layout dictates its width. Null entries are skipped by
    // watch.
    for (QQuickItem *item :
         {arrangement->logo.data(), arrangement->title.data(), arrangement->counter.data(), arrangement->note.data()})
        arrangement->watch(item);
    arrangement->layout();
    return header;
}

// Only direct children are searched. A header made without a counter finds null, which
// setPageCounter ignores, so callers need not know whether there is one.
void setHeaderPageCounter(QQuickItem *header, int index, int count, double durationSeconds)
{
    if (!header)
        return;
    setPageCounter(header->findChild<QQuickItem *>(QLatin1String(kCounterName), Qt::FindDirectChildrenOnly), index,
                   count, durationSeconds);
}

} // namespace catalog
