/*
 * Draws the step where a visitor picks a service, as a table of rows or a grid of tiles. The
 * constructor works out a plan from the design JSON once; setting new services later keeps that
 * plan and hands the frame its layers again. Building the layers first computes the list's height
 * from the same metrics the builders use, then gives a width-driven list item a builder that makes
 * the rows or tiles. The two sides must agree: a change to row or tile geometry belongs in the
 * metrics, not only in the builder. Positions run from the reading start edge and are flipped for
 * right-to-left.
 */
#include "kioskscreens/servicesscreen.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kiosk/kioskcolours.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kiosklandscape.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/kfitbox.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kioskheading.h"
#include "kioskscreens/kioskstepfooter.h"
#include "kioskscreens/ktapitem.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

namespace {

// The row and tile arrows point the reading way.
KIconItem *arrowIcon(QQuickItem *parent, const QString &name, double size, const QColor &colour, bool rtl)
{
    KIconItem *icon = strokedIcon(parent, name, size, colour, 2, rtl);
    icon->setMirror(true);
    return icon;
}

// A size of the list: a length no one designed reads as absent, a negative one as 0.
double num(const OrderedJson &value, const char *path, double fallback)
{
    // With 0.0 as the first argument a NaN also ends as 0, because std::max returns its first
    // argument when the comparison is false.
    return std::max(0.0, kiosk::designLength(value, path, fallback));
}

// Gives nothing for an absent or non-string value, so callers can chain value_or. A string that is
// present but empty still counts as a value and stops such a chain.
std::optional<QString> textAt(const OrderedJson &value, const char *path)
{
    const OrderedJson v = kiosk::jget(value, QString::fromLatin1(path));
    if (!v.is_string())
        return std::nullopt;
    return QString::fromStdString(v.get<std::string>());
}

// Letter spacing in ems; far beyond a few ems no text is readable.
double tracking(const OrderedJson &value, const char *path)
{
    return std::clamp(kiosk::jn(value, QString::fromLatin1(path)).value_or(0), -2.0, 2.0);
}

// Accepts the JSON boolean true alone; the number 1 or the string "true" leaves a switch off.
bool isTrue(const OrderedJson &value, const char *path)
{
    return kiosk::jget(value, QString::fromLatin1(path)) == OrderedJson(true);
}

QColor faded(QColor colour, double alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

OrderedJson layoutOf(const KioskCtx &ctx)
{
    return kiosk::jmap(kiosk::jget(ctx.design(), QStringLiteral("layout")));
}

OrderedJson servicesLayout(const KioskCtx &ctx)
{
    return kiosk::jmap(kiosk::jget(layoutOf(ctx), QStringLiteral("services")));
}

// The grid's sizes are nested inside the services layout, so table and grid settings share one
// parent but are read by separate paths.
OrderedJson gridLayout(const KioskCtx &ctx)
{
    return kiosk::jmap(kiosk::jget(layoutOf(ctx), QStringLiteral("services.grid")));
}

// The accent serves twice: when no tone is given, and as the fallback handed to the colour parser.
QColor toneColour(const KioskCtx &ctx, const std::optional<QString> &tone)
{
    return tone ? kiosk::css(toJson(*tone), ctx.accent()) : ctx.accent();
}

// Turns a distance from the reading start edge into a left-based x. With a width of 400, an item
// 50 wide and x = 30, it lands at 30 left-to-right and at 400 - 30 - 50 = 320 right-to-left. The
// item's own width is read here, so size it first.
void placeFromStart(QQuickItem *item, double x, double width, bool rtl)
{
    item->setX(rtl ? width - x - item->width() : x);
}

// Text laid out in a given width. The size is set last because the implicit height depends on the
// style, line limit, width and text set before it. An infinite width falls back to the natural
// width.
KTextItem *textItem(QQuickItem *parent, const QString &text, const kiosk::KioskTextStyle &style, int maxLines,
                    double width, bool rtl)
{
    auto *item = new KTextItem(parent);
    item->setStyle(style);
    item->setMaxLines(maxLines);
    item->setMirrored(rtl);
    item->setAvailableWidth(width);
    item->setText(text);
    item->setSize(QSizeF(std::isfinite(width) ? width : item->implicitWidth(), item->implicitHeight()));
    return item;
}

// A single line as wide as its text needs. Callers read that width to decide how much room is left
// for the service name.
KTextItem *naturalText(QQuickItem *parent, const QString &text, const kiosk::KioskTextStyle &style, bool rtl)
{
    auto *item = new KTextItem(parent);
    item->setStyle(style);
    item->setMaxLines(1);
    item->setMirrored(rtl);
    item->setText(text);
    item->setSize(QSizeF(item->implicitWidth(), item->implicitHeight()));
    return item;
}

// Makes the mark of a service. For a number, size is the font size and the width follows from the
// digits; the other kinds are size by size. An unknown kind yields an empty item of that size, so
// code that positions the mark needs no special case.
QQuickItem *marker(QQuickItem *parent, const KioskCtx &ctx, const QString &kind, const QColor &colour, int index,
                   const std::optional<QString> &icon, double size)
{
    if (kind == QLatin1String("number")) {
        KioskCtx::StyleArgs args;
        args.color = colour;
        args.weight = 600;
        args.tabular = true;
        // Digits are laid out left-to-right even on a right-to-left screen, hence the fixed false
        // and the explicit direction.
        KTextItem *text = naturalText(parent, serviceNumber(index), ctx.style(size, args), false);
        text->setDirection(KTextItem::Direction::LeftToRight);
        return text;
    }
    if (kind == QLatin1String("icon")) {
        auto *item = new KIconItem(parent);
        item->setServiceIcon(icon.value_or(QString()));
        item->setFallback(QStringLiteral("layers"));
        item->setColor(colour);
        item->setStroke(2);
        item->setSize(QSizeF(size, size));
        return item;
    }
    if (kind == QLatin1String("dot")) {
        auto *dot = new KBoxItem(parent);
        dot->setSize(QSizeF(size, size));
        dot->setRadius(size / 2);
        dot->setFill(colour);
        dot->setShadows({kiosk::KShadow{0, 0, size, 0, faded(colour, 0.8)}});
        return dot;
    }
    auto *empty = new QQuickItem(parent);
    empty->setSize(QSizeF(size, size));
    return empty;
}

// Covers the parent with a tap area. The size is copied once and does not follow the parent, so
// call this after the parent has its final size. The z of 10 keeps it above siblings at the
// default z, whenever they were added.
KTapItem *tapOver(QQuickItem *parent, std::function<void()> onTap)
{
    auto *tap = new KTapItem(parent);
    tap->setSize(parent->size());
    tap->setZ(10);
    tap->setOnTap(std::move(onTap));
    return tap;
}

// A list whose rows or tiles are made again whenever the fit box lays it out at another width.
class ServicesListItem : public QQuickItem {
public:
    // Nothing is drawn here; the builder first runs when the item's geometry changes.
    ServicesListItem(std::function<void(QQuickItem *, double)> build, QQuickItem *parent)
        : QQuickItem(parent), m_build(std::move(build))
    {
    }

protected:
    // Only a new width causes a rebuild; moves and height changes return early. The starting value
    // of -1 equals no real width, so the first change builds even at width 0, and the builders
    // must cope with that.
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override
    {
        QQuickItem::geometryChange(newGeometry, oldGeometry);
        if (newGeometry.width() == m_builtWidth)
            return;
        // Recorded before building, so a geometry change raised during the build at this same
        // width returns early instead of building twice.
        m_builtWidth = newGeometry.width();
        // Loops over a copy, because detaching a child changes the item's own child list.
        const auto children = childItems();
        for (QQuickItem *child : children) {
            child->setVisible(false);
            child->setParentItem(nullptr);
            child->setParent(nullptr);
            // Deletion waits for the event loop, since a child may still be handling the tap that
            // led here. Hiding and detaching it first keeps the old row from showing beside the
            // new ones. With no QObject parent left, this call is what frees it.
            child->deleteLater();
        }
        m_build(this, m_builtWidth);
    }

private:
    std::function<void(QQuickItem *, double)> m_build;
    double m_builtWidth = -1;
};

// Sizes shared by the height calculation and the row builder. The marker column is the width
// reserved for the mark, which may be wider than the mark itself.
struct TableMetrics {
    double markerSize = 24;
    double markerColumn = 24;
    double arrowSize = 38;
    double gap = 42.7;
    double rule = 1.5;
    double rowGap = 0;
    double rowHeight = 146;
    double padding = 0;
    bool cards = false;
};

// The designed marker size applies only if the design's marker is the kind actually chosen;
// otherwise the kind brings its own size. If the design has a dot but the step asks for an icon,
// the icon gets 41.4 and not the dot's size, and its column is 1.3 * 41.4 = 53.82 wide.
TableMetrics tableMetrics(const KioskCtx &ctx, const ServicesPlan &plan)
{
    const OrderedJson V = servicesLayout(ctx);
    TableMetrics m;
    const QString &kind = plan.marker;
    if (textAt(V, "marker") == kind)
        m.markerSize = num(V, "markerSize", 24);
    else
        m.markerSize = kind == QLatin1String("icon")     ? 41.4
                       : kind == QLatin1String("number") ? 30
                       : kind == QLatin1String("dot")    ? 14
                                                         : 24;
    m.markerColumn = kind == QLatin1String("icon")     ? 1.3 * m.markerSize
                     : kind == QLatin1String("number") ? 2.2 * m.markerSize
                                                       : m.markerSize;
    // A designed arrow of 0 means none was drawn, yet the step can still ask for one, so 0 becomes
    // 38 here instead of an invisible arrow.
    const double arrow = num(V, "arrow", 0);
    m.arrowSize = arrow > 0 ? arrow : 38;
    m.gap = num(V, "gap", 42.7);
    m.rule = num(V, "rule", 1.5);
    m.rowGap = num(V, "rowGap", 0);
    m.rowHeight = num(V, "rowHeight", 146);
    m.padding = num(V, "padding", 0);
    m.cards = textAt(V, "variant") == QStringLiteral("cards");
    return m;
}

// Must match how the row builder advances y. Three rows of 146 with a gap of 10 give 438 + 20 =
// 458. The early return for 0 matters because count - 1 is unsigned and would wrap to a huge
// number.
double tableHeight(const TableMetrics &m, size_t count)
{
    if (count == 0)
        return 0;
    return double(count) * m.rowHeight + double(count - 1) * m.rowGap;
}

// Lays out rows from the start edge in the order marker, name, waiting text, arrow. The name gets
// the room the others leave, so their widths must be known before it is made.
void buildTable(QQuickItem *list, const KioskCtx &ctx, const ServicesPlan &plan,
                const std::vector<kiosk::KioskService> &services,
                const std::function<void(const kiosk::KioskService &)> &onPick, double width)
{
    const TableMetrics m = tableMetrics(ctx, plan);
    const OrderedJson V = servicesLayout(ctx);
    const bool rtl = ctx.rtl();
    const QColor ink = ctx.text();
    const QColor tone = toneColour(ctx, plan.tone);
    KioskCtx::StyleArgs nameArgs;
    nameArgs.weight = num(V, "name.weight", 500);
    nameArgs.trackingEm = tracking(V, "name.tracking");
    const kiosk::KioskTextStyle nameStyle = ctx.style(num(V, "name.size", 47.4), nameArgs);
    KioskCtx::StyleArgs waitArgs;
    waitArgs.color = ink;
    waitArgs.tabular = true;
    const kiosk::KioskTextStyle waitStyle = ctx.style(num(V, "waiting.size", 22.8), waitArgs);
    const double h = m.rowHeight;
    double y = 0;
    for (size_t i = 0; i < services.size(); ++i) {
        const kiosk::KioskService &service = services[i];
        // The gap comes before each row but the first, which gives the count - 1 gaps that the
        // table height assumes.
        if (i > 0 && m.rowGap > 0)
            y += m.rowGap;
        QQuickItem *row = nullptr;
        double pad = 0;
        if (m.cards) {
            auto *card = new KBoxItem(list);
            card->setFill(faded(ink, 0.07));
            // Half the row height turns the card's ends into semicircles.
            card->setRadius(h / 2);
            card->setRingWidth(2);
            card->setRingColor(faded(ink, 0.1));
            row = card;
            pad = m.padding;
        } else {
            row = new QQuickItem(list);
        }
        row->setPosition(QPointF(0, y));
        row->setSize(QSizeF(width, h));
        if (!m.cards) {
            auto rule = [&](double at) {
                auto *line = new KBoxItem(row);
                line->setFill(faded(ink, 0.15));
                line->setPosition(QPointF(0, at));
                line->setSize(QSizeF(width, m.rule));
            };
            // A row draws its top line and the last row also closes the bottom, so neighbours
            // share one line: three rows show four lines. Cards have a ring instead.
            rule(0);
            if (i + 1 == services.size())
                rule(h - m.rule);
        }
        const double inner = std::max(0.0, width - 2 * pad);
        double x = pad;
        auto centre = [h](QQuickItem *item) { item->setY((h - item->height()) / 2); };
        if (plan.marker != QLatin1String("none")) {
            QQuickItem *mark = marker(row, ctx, plan.marker, tone, int(i), service.icon, m.markerSize);
            placeFromStart(mark, x, width, rtl);
            centre(mark);
            // Advances by the reserved column, not by the mark's own width, so names line up even
            // where numbers differ in width.
            x += m.markerColumn + m.gap;
        }
        KTextItem *waiting = nullptr;
        // Adds up what follows the name, gaps included. At width 1000 without cards, a 41.4 icon
        // and a gap of 42.7 put x at 96.52. A waiting text 200 wide and an arrow of 38 take 242.7
        // + 80.7 = 323.4, which leaves 580.08 for the name.
        double trailing = 0;
        if (plan.waiting) {
            waiting = naturalText(row, servicesWaitingText(ctx, service.inQueueCount), waitStyle, rtl);
            waiting->setOpacity(0.55);
            trailing += m.gap + waiting->width();
        }
        if (plan.arrow != QLatin1String("none"))
            trailing += m.gap + m.arrowSize;
        const double nameWidth = std::max(0.0, pad + inner - x - trailing);
        KTextItem *name =
            textItem(row, service.name(ctx.language(), ctx.defaultLanguage()), nameStyle, 1, nameWidth, rtl);
        placeFromStart(name, x, width, rtl);
        centre(name);
        // Moves past the whole name slot, not just its text, so the waiting text and arrow sit
        // against the end edge however short the name is.
        x += nameWidth;
        if (waiting) {
            x += m.gap;
            placeFromStart(waiting, x, width, rtl);
            centre(waiting);
            x += waiting->width();
        }
        if (plan.arrow != QLatin1String("none")) {
            x += m.gap;
            const QString icon =
                plan.arrow == QLatin1String("chevron") ? QStringLiteral("chevronRight") : QStringLiteral("arrowRight");
            KIconItem *arrow = arrowIcon(row, icon, m.arrowSize, ink, rtl);
            placeFromStart(arrow, x, width, rtl);
            centre(arrow);
        }
        // The handler holds its own copies of the callback and the service, so it stays valid
        // after this function returns. An unset callback makes the tap do nothing.
        tapOver(row, [onPick, service] {
            if (onPick)
                onPick(service);
        });
        y += h;
    }
}

// Name and waiting sizes are already scaled for the column count. Icon, icon box and arrow are
// not; callers scale the arrow themselves.
struct GridSizes {
    double icon = 35.1;
    double iconBox = 67.5;
    double iconBoxRadius = 20.3;
    double arrow = 40.4;
    double nameSize = 41;
    double nameLineHeight = 1.133;
    double waitingSize = 20.5;
    double waitingGap = 12.3;
    double waitingBlock = 0;
};

// Used both to compute the tile height and to draw the tiles, so the two cannot drift apart. A
// default waiting text of 20.5 becomes 23.575 in one column and 16.81 in three, where k is 0.82.
// Its block height is taken as 1.5 times the font size, since no text item exists yet when heights
// are computed.
GridSizes gridSizes(const KioskCtx &ctx, const ServicesPlan &plan, int columns, double k)
{
    const OrderedJson G = gridLayout(ctx);
    GridSizes s;
    s.icon = num(G, "icon", 35.1);
    // Without a marker the box counts as 0, so it claims no height in the tile.
    s.iconBox = plan.marker == QLatin1String("none") ? 0 : num(G, "iconBox", 67.5);
    s.iconBoxRadius = num(G, "iconBoxRadius", 20.3);
    s.arrow = num(G, "arrow", 40.4);
    s.nameSize = num(G, "name.size", 41) * k;
    s.nameLineHeight = std::min(num(G, "name.lineHeight", 1.133), 100.0);
    s.waitingSize = num(G, "waiting.size", 20.5) * (columns == 1 ? 1.15 : k);
    s.waitingGap = num(G, "waiting.gap", 12.3);
    s.waitingBlock = plan.waiting ? 1.5 * s.waitingSize : 0;
    return s;
}

// Places tiles row by row from the start edge and fills each one. It works out the grid again from
// the same plan and service count, so the tiles add up to the height the list was given.
void buildGrid(QQuickItem *list, const KioskCtx &ctx, const ServicesPlan &plan,
               const std::vector<kiosk::KioskService> &services,
               const std::function<void(const kiosk::KioskService &)> &onPick, double width)
{
    const ServicesGrid grid = servicesGrid(ctx, plan, int(services.size()));
    const GridSizes s = gridSizes(ctx, plan, grid.columns, grid.k);
    const OrderedJson G = gridLayout(ctx);
    const bool rtl = ctx.rtl();
    const int n = grid.columns;
    const bool oneColumn = n == 1;
    const bool hasArrow = plan.arrow != QLatin1String("none");
    // Removes the gaps between columns before dividing: width 1000 with three columns and a gap of
    // 24 gives (1000 - 48) / 3, about 317.33. The clamp covers a width smaller than the gaps.
    const double cellW = std::max(0.0, (width - grid.gap * (n - 1)) / n);
    const double tileH = grid.tileHeight;
    const double P = grid.padding;
    const double radius =
        std::min(kiosk::cornerPx(kiosk::jget(ctx.design(), QStringLiteral("buttons.secondary.corners"))), 64.0);
    const std::vector<kiosk::KShadow> shadows = kiosk::liftShadows(ctx.design());
    // The tile height calculation scales the arrow the same way; change both together.
    const double arrowSize = oneColumn ? s.arrow : s.arrow * grid.k;
    const double opacity = std::clamp(kiosk::jn(G, QStringLiteral("waiting.opacity")).value_or(0.6), 0.0, 1.0);
    for (size_t i = 0; i < services.size(); ++i) {
        const kiosk::KioskService &service = services[i];
        const TileColours colours = tileColours(ctx, plan, int(i));
        auto *tile = new KBoxItem(list);
        tile->setSize(QSizeF(cellW, tileH));
        // The remainder picks the column and the quotient the row: with three columns, index 4
        // goes to column 1 of row 1, counted from 0. Right-to-left the first tile stands at the
        // right.
        placeFromStart(tile, double(i % size_t(n)) * (cellW + grid.gap), width, rtl);
        tile->setY(double(i / size_t(n)) * (tileH + grid.gap));
        tile->setFill(colours.background);
        tile->setRadius(radius);
        // A ring marks the tile's edge only when the design brings no shadows to do so.
        if (shadows.empty()) {
            tile->setRingWidth(2);
            tile->setRingColor(faded(ctx.text(), 0.1));
        } else {
            tile->setShadows(shadows);
        }
        // The contents are clipped, not the box: its shadow lies outside it.
        auto *clipper = new QQuickItem(tile);
        clipper->setSize(tile->size());
        clipper->setClip(true);
        // Contents stand in the padded area; positions are from its start edge.
        auto *content = new QQuickItem(clipper);
        const double iw = std::max(0.0, cellW - 2 * P), ih = std::max(0.0, tileH - 2 * P);
        content->setPosition(QPointF(P, P));
        content->setSize(QSizeF(iw, ih));
        QQuickItem *box = nullptr;
        if (plan.marker != QLatin1String("none")) {
            auto *square = new KBoxItem(content);
            square->setSize(QSizeF(s.iconBox, s.iconBox));
            square->setRadius(s.iconBoxRadius);
            // A dot gets no tinted square behind it, but the square still takes up its space so
            // the layout stays the same.
            if (plan.marker != QLatin1String("dot"))
                square->setFill(faded(colours.mark, 0.15));
            const double size = plan.marker == QLatin1String("number") ? 0.8 * s.icon
                                : plan.marker == QLatin1String("icon") ? s.icon
                                                                       : 14;
            QQuickItem *mark = marker(square, ctx, plan.marker, colours.mark, int(i), service.icon, size);
            // Centring is the same in both reading directions, so no flip is needed.
            mark->setPosition(QPointF((s.iconBox - mark->width()) / 2, (s.iconBox - mark->height()) / 2));
            box = square;
        }
        KIconItem *arrow = nullptr;
        if (hasArrow)
            arrow = arrowIcon(content,
                              plan.arrow == QLatin1String("chevron") ? QStringLiteral("chevronRight")
                                                                     : QStringLiteral("arrowRight"),
                              arrowSize, colours.mark, rtl);
        KioskCtx::StyleArgs nameArgs;
        nameArgs.color = colours.ink;
        nameArgs.weight = num(G, "name.weight", 700);
        nameArgs.lineHeight = s.nameLineHeight;
        nameArgs.trackingEm = tracking(G, "name.tracking");
        const kiosk::KioskTextStyle nameStyle = ctx.style(s.nameSize, nameArgs);
        const QString nameText = service.name(ctx.language(), ctx.defaultLanguage());
        KTextItem *waiting = nullptr;
        if (plan.waiting) {
            KioskCtx::StyleArgs waitArgs;
            waitArgs.color = colours.ink;
            waiting = naturalText(content, servicesWaitingText(ctx, service.inQueueCount),
                                  ctx.style(s.waitingSize, waitArgs), rtl);
            waiting->setOpacity(opacity);
        }
        // A single column is laid out like a table row, with half the padding as the gap between
        // parts. The name gets one line and whatever width the rest leaves.
        if (oneColumn) {
            auto centre = [ih](QQuickItem *item) { item->setY((ih - item->height()) / 2); };
            double x = 0;
            if (box) {
                placeFromStart(box, x, iw, rtl);
                centre(box);
                x += box->width() + P / 2;
            }
            double trailing = 0;
            if (waiting)
                trailing += P / 2 + waiting->width();
            if (arrow)
                trailing += P / 2 + arrow->width();
            const double nameWidth = std::max(0.0, iw - x - trailing);
            KTextItem *name = textItem(content, nameText, nameStyle, 1, nameWidth, rtl);
            placeFromStart(name, x, iw, rtl);
            centre(name);
            x += nameWidth;
            if (waiting) {
                x += P / 2;
                placeFromStart(waiting, x, iw, rtl);
                centre(waiting);
                x += waiting->width();
            }
            if (arrow) {
                placeFromStart(arrow, x + P / 2, iw, rtl);
                centre(arrow);
            }
        } else {
            // With several columns the marker and arrow share a top row as high as the taller of
            // them, and both are centred in it.
            const double topRow = std::max(box ? box->height() : 0.0, arrow ? arrow->height() : 0.0);
            if (box) {
                placeFromStart(box, 0, iw, rtl);
                box->setY((topRow - box->height()) / 2);
            }
            if (arrow) {
                placeFromStart(arrow, iw - arrow->width(), iw, rtl);
                arrow->setY((topRow - arrow->height()) / 2);
            }
            // The name and the waiting text sit at the bottom of the tile.
            double bottom = ih;
            // Works upwards from the bottom edge: the waiting text goes first, then the limit
            // rises by its height and half the gap to make room for the name above.
            if (waiting) {
                waiting->setY(bottom - waiting->height());
                placeFromStart(waiting, 0, iw, rtl);
                bottom -= waiting->height() + s.waitingGap / 2;
            }
            // The name may take two lines and is placed by its real height, so a one-line name
            // still rests on the bottom limit.
            KTextItem *name = textItem(content, nameText, nameStyle, 2, iw, rtl);
            name->setPosition(QPointF(0, bottom - name->height()));
        }
        tapOver(tile, [onPick, service] {
            if (onPick)
                onPick(service);
        });
    }
}

} // namespace

// Settles what the step shows and how much room the list has. For marker and arrow, the step's own
// setting wins over the layout's, and the layout's over none.
ServicesPlan servicesPlan(const KioskCtx &ctx, bool first, bool bookingHidden)
{
    const OrderedJson S = ctx.step(QStringLiteral("services"));
    const OrderedJson L = layoutOf(ctx);
    const OrderedJson V = servicesLayout(ctx);
    ServicesPlan plan;
    plan.grid = textAt(S, "layout") == QStringLiteral("grid");
    plan.marker = textAt(S, "marker").value_or(textAt(V, "marker").value_or(QStringLiteral("none")));
    if (const auto arrow = textAt(S, "arrow"))
        plan.arrow = *arrow;
    else
        plan.arrow = num(V, "arrow", 0) > 0 ? QStringLiteral("arrow") : QStringLiteral("none");
    plan.tone = textAt(V, "markerTone") == QStringLiteral("text") ? ctx.cText() : ctx.cAccent();
    plan.waiting = isTrue(S, "waiting.enabled");

    // This switch governs the note and the room kept for the footer buttons; the button names
    // themselves come from the step's settings and the two flags.
    const bool footer = isTrue(S, "footer.enabled");
    if (footer && notesOnSteps(ctx))
        plan.note = stepNote(ctx, QStringLiteral("services"));
    const StepFooter buttons = stepFooter(S, bookingHidden, first);
    plan.startButtons = footerNames(buttons.start);
    plan.endButtons = footerNames(buttons.end);

    // Starts at the screen's lower margin, and the note and buttons can only move the limit up.
    // With a height of 1920, a margin of 60 and buttons at 1700, the limit is min(1860, 1700) =
    // 1700. Less the 40 kept free, that gives 1660, and with the default top of 768 a portrait
    // grid height of 892.
    double bottom = ctx.screenH() - ctx.margin();
    if (!plan.note.isEmpty())
        if (const auto top = kiosk::jn(L, QStringLiteral("footerNote.top")))
            bottom = std::min(bottom, *top);
    if (footer)
        if (const auto top = kiosk::jn(L, QStringLiteral("footerButtons.top")))
            bottom = std::min(bottom, *top);
    plan.bottom = bottom - 40;
    plan.top = kiosk::jn(V, QStringLiteral("top")).value_or(768);
    // In landscape the list has its own top and bottom; a missing one falls back to the portrait
    // value.
    if (ctx.landscape())
        plan.gridHeight = kiosk::jn(L, QStringLiteral("split.listBottom")).value_or(plan.bottom) -
                          kiosk::jn(L, QStringLiteral("split.listTop")).value_or(plan.top);
    else
        plan.gridHeight = plan.bottom - plan.top;
    return plan;
}

// A count below 1 uses the "none" wording if there is one, otherwise it goes through the normal
// text as a number. With the text "{count} waiting", 3 gives "3 waiting"; with no text at all,
// just "3".
QString servicesWaitingText(const KioskCtx &ctx, int count)
{
    const OrderedJson S = ctx.step(QStringLiteral("services"));
    const QString none = ctx.t(kiosk::jget(S, QStringLiteral("waiting.none")));
    if (count < 1 && !none.isEmpty())
        return none;
    QString text = ctx.t(kiosk::jget(S, QStringLiteral("waiting.text")));
    if (text.isEmpty())
        return QString::number(count);
    return text.replace(QStringLiteral("{count}"), QString::number(count));
}

// Counts from 1 and pads to at least two digits: index 0 gives "01", 11 gives "12" and 99 gives
// "100".
QString serviceNumber(int index)
{
    return QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

int servicesColumns(const OrderedJson &value)
{
    const auto n = kiosk::jnum(value);
    if (!n)
        return 2;
    return int(std::clamp(std::round(*n), 1.0, 3.0));
}

// Finds one height for all tiles: an equal share of the available room, at most the designed
// height, but never less than the contents need. That minimum wins, so many services can make the
// grid taller than its room.
ServicesGrid servicesGrid(const KioskCtx &ctx, const ServicesPlan &plan, int count)
{
    const OrderedJson S = ctx.step(QStringLiteral("services"));
    const OrderedJson G = gridLayout(ctx);
    ServicesGrid grid;
    const int n = servicesColumns(kiosk::jget(S, QStringLiteral("columns")));
    grid.columns = n;
    grid.k = n == 3 ? 0.82 : 1.0;
    // Rounds up: five services in two columns give (5 + 1) / 2 = 3 rows.
    grid.rows = (std::max(count, 0) + n - 1) / n;
    grid.gap = num(G, "gap", 24);
    const double P = num(G, "padding", 43.9);
    grid.padding = n == 1 ? P : P * grid.k;
    const GridSizes s = gridSizes(ctx, plan, n, grid.k);
    const bool hasArrow = plan.arrow != QLatin1String("none");
    const double lineBlock = s.nameSize * s.nameLineHeight;
    double content = 0;
    // One column needs only its tallest part. Otherwise the parts stack, and two name lines are
    // reserved even for short names, so a wrapped name still fits. With default sizes, two
    // columns, marker and arrow but no waiting text, that is 87.8 + 67.5 + 12.3 + 92.906 =
    // 260.506.
    if (n == 1)
        content = 2 * P + std::max({s.iconBox, lineBlock, s.waitingBlock, hasArrow ? s.arrow : 0.0});
    else
        content = 2 * P * grid.k + std::max(s.iconBox, hasArrow ? s.arrow * grid.k : 0.0) + s.waitingGap +
                  2 * lineBlock + (plan.waiting ? s.waitingGap / 2 + s.waitingBlock : 0.0);
    const double largest = num(G, "height", 337.66) / (n == 1 ? 2 : 1);
    // Avoids dividing by 0 for an empty list; the total below still uses the real row count and
    // comes to 0.
    const int r = std::max(grid.rows, 1);
    // With 892 available, a gap of 24 and three rows, the share is (892 - 48) / 3 = 281.33. That
    // lies between the 260.506 needed and the default maximum of 337.66, so the tiles fill the
    // room exactly.
    const double share = (plan.gridHeight - grid.gap * (r - 1)) / r;
    grid.tileHeight = std::max(content, std::min(largest, share));
    grid.height = grid.rows * grid.tileHeight + std::max(grid.rows - 1, 0) * grid.gap;
    return grid;
}

// Palette mode gives tiles their own backgrounds with an ink chosen to suit; otherwise the tiles
// share one colour and follow the plan's tone.
TileColours tileColours(const KioskCtx &ctx, const ServicesPlan &plan, int index)
{
    static const std::array<std::array<const char *, 5>, 4> palettes = {{
        {"#C9F2D9", "#E3D9FF", "#FFD9C2", "#CDE7FF", "#FFF1A8"},
        {"#533AFE", "#6D58FF", "#8E7BFF", "#B0A2FF", "#3F27E0"},
        {"#E11D48", "#2563EB", "#059669", "#D97706", "#7C3AED"},
        {"#E9DCC9", "#D8E2DC", "#F4E1D2", "#DDE5D6", "#EAD7C3"},
    }};
    const OrderedJson S = ctx.step(QStringLiteral("services"));
    TileColours out;
    const auto text = ctx.cText();
    if (textAt(S, "tiles.mode") == QStringLiteral("palette")) {
        const QString name = textAt(S, "tiles.palette").value_or(QString());
        // An unknown or missing palette name selects the first row.
        const size_t which = name == QLatin1String("brand")   ? 1
                             : name == QLatin1String("vivid") ? 2
                             : name == QLatin1String("earth") ? 3
                                                              : 0;
        // Colours repeat after five tiles, so index 5 looks like index 0. A negative index counts
        // as 0.
        const OrderedJson background(palettes[which][size_t(std::max(index, 0)) % 5]);
        // The design's text colour serves as the dark ink only if it is itself dark, judged by
        // white being the ink picked to go on it. A light text colour is replaced by #111111.
        const bool darkText = text && kiosk::inkOn(toJson(*text)) == QLatin1String("#FFFFFF");
        const QString darkInk = darkText ? *text : QStringLiteral("#111111");
        out.background = kiosk::css(background);
        out.ink = kiosk::css(toJson(kiosk::inkOn(background, darkInk)), QColor(0x11, 0x11, 0x11));
        // Marker and arrow take the ink here, so the plan's tone has no effect in palette mode.
        out.mark = out.ink;
        return out;
    }
    out.background = kiosk::css(kiosk::jget(S, QStringLiteral("tiles.color")), ctx.surface());
    out.ink = text ? kiosk::css(toJson(*text), QColor(0x11, 0x11, 0x11)) : QColor(0x11, 0x11, 0x11);
    out.mark = toneColour(ctx, plan.tone);
    return out;
}

// The screen context is initialised from m_args, not from the moved-from parameter, so m_args must
// be declared before it in the class. The plan is made before the frame because the note and
// footer buttons come from it.
ServicesScreen::ServicesScreen(ServicesScreenArgs args, QQuickItem *parent)
    : QQuickItem(parent), m_args(std::move(args)),
      m_screenCtx(forScreen(
          m_args.ctx, kiosk::jmap(kiosk::jget(m_args.ctx.step(QStringLiteral("services")), QStringLiteral("clock")))))
{
    m_plan = servicesPlan(m_screenCtx, m_args.first, m_args.bookingHidden);
    setSize(m_screenCtx.canvasSize());
    m_frame = new KioskFrame(this);
    m_frame->setSize(size());
    m_frame->setWelcome(false);
    m_frame->setShowSwitcher(true);
    const OrderedJson clock = kiosk::jget(m_screenCtx.step(QStringLiteral("services")), QStringLiteral("clock"));
    // The frame takes the clock settings as JSON text; anything that is not an object is passed as
    // an empty string.
    m_frame->setClock(clock.is_object() ? jsonToQString(clock) : QString());
    m_frame->setNote(m_plan.note);
    m_frame->setStartButtons(m_plan.startButtons);
    m_frame->setEndButtons(m_plan.endButtons);
    // The frame reports a footer tap by name. A name that matches no known kind is dropped, as is
    // a tap when no handler is set.
    connect(m_frame, &KioskFrame::footerTapped, this, [this](const QString &kind) {
        if (!m_args.onFooter)
            return;
        if (const auto named = footerKindNamed(kind))
            m_args.onFooter(*named);
    });
    // The property setters above rebuild the frame from its own properties; the layers join once the
    // screen's context is in.
    m_frame->setContext(m_screenCtx);
    m_frame->setLayers([this](QQuickItem *layer, const kiosk::FrameMetrics &metrics) { buildLayers(layer, metrics); });
}

// The new services must be stored before the layers are set again, because building the layers
// reads them from m_args. The plan does not depend on the services, so it is kept.
void ServicesScreen::setServices(std::vector<kiosk::KioskService> services)
{
    m_args.services = std::move(services);
    m_frame->setLayers([this](QQuickItem *layer, const kiosk::FrameMetrics &metrics) { buildLayers(layer, metrics); });
}

// Works on copies of the plan, services and callback, and the builders capture copies of the
// context too. A list already on screen therefore keeps redrawing its own data if the services are
// replaced meanwhile.
void ServicesScreen::buildLayers(QQuickItem *layer, const kiosk::FrameMetrics &metrics)
{
    const KioskCtx &ctx = m_screenCtx;
    const ServicesPlan plan = m_plan;
    const auto services = m_args.services;
    const auto onPick = m_args.onPick;
    std::function<void(QQuickItem *, double)> build;
    double height = 0;
    if (plan.grid) {
        height = servicesGrid(ctx, plan, int(services.size())).height;
        build = [ctx, plan, services, onPick](QQuickItem *list, double width) {
            buildGrid(list, ctx, plan, services, onPick, width);
        };
    } else {
        height = tableHeight(tableMetrics(ctx, plan), services.size());
        build = [ctx, plan, services, onPick](QQuickItem *list, double width) {
            buildTable(list, ctx, plan, services, onPick, width);
        };
    }
    // Created without a parent; the heading or landscape code below receives it. The height is set
    // up front because rows or tiles exist only once a width arrives.
    auto *list = new ServicesListItem(std::move(build), nullptr);
    list->setImplicitHeight(height);
    m_list = list;
    const OrderedJson S = ctx.step(QStringLiteral("services"));
    HeadingArgs args;
    args.title = ctx.t(kiosk::jget(S, QStringLiteral("title")));
    args.subtitle = ctx.t(kiosk::jget(S, QStringLiteral("description")));
    args.titleStyle = kiosk::jmap(kiosk::jget(S, QStringLiteral("titleStyle")));
    args.screen = QStringLiteral("services");
    args.listTop = plan.top;
    args.bottom = plan.bottom;
    // The width is ignored: row and tile heights come from the plan and the service count, not
    // from how text wraps.
    auto heightAt = [height](double) { return height; };
    // In landscape, heading and list are placed by separate calls. In portrait the list travels as
    // the heading's body, so it must be put into the arguments before that call.
    if (ctx.landscape()) {
        buildHeading(layer, ctx, metrics, args);
        landscapeList(layer, ctx, list, heightAt);
    } else {
        args.body = list;
        args.bodyHeight = heightAt;
        buildHeading(layer, ctx, metrics, args);
    }
}

} // namespace kioskscreens
