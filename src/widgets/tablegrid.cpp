// The grid layout of the data table: one card per row, the featured card, and the lines, bands and
// zones inside a card.
#include "widgets/tablelayout.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace table {

namespace {

// An unknown id, or a custom palette that is not an array, gives an empty list, and grid() then
// falls back to the single card colour.
QStringList palette(const Json &cards)
{
    // Built on the first call and reused after that, since grid() asks for a palette on each
    // layout.
    static const QHash<QString, QStringList> builtIn{
        {QStringLiteral("ocean"),
         {QStringLiteral("#0EA5E9"), QStringLiteral("#2563EB"), QStringLiteral("#14B8A6"), QStringLiteral("#6366F1")}},
        {QStringLiteral("sunset"),
         {QStringLiteral("#F97316"), QStringLiteral("#EF4444"), QStringLiteral("#EC4899"), QStringLiteral("#8B5CF6")}},
        {QStringLiteral("forest"),
         {QStringLiteral("#16A34A"), QStringLiteral("#65A30D"), QStringLiteral("#0D9488"), QStringLiteral("#15803D")}},
        {QStringLiteral("pastel"),
         {QStringLiteral("#FDE68A"), QStringLiteral("#BFDBFE"), QStringLiteral("#FBCFE8"), QStringLiteral("#BBF7D0")}},
        {QStringLiteral("slate"),
         {QStringLiteral("#0F172A"), QStringLiteral("#1E293B"), QStringLiteral("#334155"), QStringLiteral("#475569")}},
    };
    const QString id = str(at(cards, "paletteId"));
    if (id == u"custom") {
        QStringList custom;
        const Json &list = at(cards, "customPalette");
        if (list.is_array()) {
            for (const auto &entry : list)
                custom << str(entry);
        }
        return custom;
    }
    return builtIn.value(id);
}

// Turns a natural width into a whole-number share for dividing up room: 12.34 gives 123. The floor
// of 1 gives an empty block a share too and keeps a sum of shares from being 0 when it is used as
// a divisor.
int flex(double width)
{
    return std::max(1, int(std::lround(10 * width)));
}

} // namespace

// Cuts the featured card off one end of the space, then deals the other rows into equal cells.
// Rows beyond columns × gridRows get no card.
void Layout::grid(const QRectF &space, const QList<Row> &rows)
{
    const auto [columns, gridRows] = gridDims(m_model);
    const double gap = d(at(m_model.grid, "gap"), 12) * m_s;
    const bool vertical = at(m_model.grid, "direction") == "vertical";
    const Json featured = m(at(m_model.grid, "featured"));
    const bool showFeatured = at(featured, "enabled") == true && !rows.isEmpty();
    const QString textColor = str(at(m_model.cards, "textColor"));
    const std::optional<QColor> tc = textColor.isEmpty() ? std::nullopt : std::optional<QColor>(hex(textColor));

    QRectF gridRect = space;
    if (showFeatured) {
        const double along = vertical ? space.height() : space.width();
        // Half a gap comes off the featured card so that 50 percent splits the space evenly. With
        // a width of 600, 35 percent and a gap of 12, the card gets 210 - 6 = 204 and the grid 600
        // - 204 - 12 = 384.
        const double length = std::max(0.0, along * d(at(featured, "sizePercent"), 35) / 100 - gap / 2);
        const bool atEnd = at(featured, "position") == "end";
        QRectF featuredRect = space;
        if (vertical) {
            featuredRect.setHeight(length);
            if (atEnd)
                featuredRect.moveBottom(space.bottom());
            // Changing the height keeps the top edge, so the grid needs moving only when the
            // featured card sits before it.
            gridRect.setHeight(std::max(0.0, space.height() - length - gap));
            if (!atEnd)
                gridRect.moveTop(space.top() + length + gap);
        } else {
            featuredRect.setWidth(length);
            if (atEnd)
                featuredRect.moveRight(space.right());
            gridRect.setWidth(std::max(0.0, space.width() - length - gap));
            if (!atEnd)
                gridRect.moveLeft(space.left() + length + gap);
        }
        const Json cf = m(at(m_model.cards, "featured"));
        const QString featuredText = str(at(cf, "textColor"));
        // Without a text colour of its own the featured card takes the one shared by the cards,
        // which may itself be unset.
        const std::optional<QColor> ftc = featuredText.isEmpty() ? tc : std::optional<QColor>(hex(featuredText));
        card(featuredRect, 0, rows.first(), hex(str(at(cf, "color"))), ftc, d(at(cf, "fontScale"), 1));
    }

    const QList<Row> rest = showFeatured ? rows.mid(1) : rows;
    const QStringList colours = palette(m_model.cards);
    const bool byPalette = at(m_model.cards, "colorMode") == "palette" && !colours.isEmpty();
    // Only the gaps between cells count, not the outer edges: 384 wide with 3 columns and a gap of
    // 12 gives (384 - 24) / 3 = 120.
    const double cellW = std::max(0.0, (gridRect.width() - (columns - 1) * gap) / columns);
    const double cellH = std::max(0.0, (gridRect.height() - (gridRows - 1) * gap) / gridRows);
    for (int r = 0; r < gridRows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Vertical fills a column from top to bottom before the next one. With 2 grid rows and
            // 3 columns, the cell at r = 0, c = 1 shows record 2 when vertical and record 1
            // otherwise.
            const int k = vertical ? r + gridRows * c : columns * r + c;
            // A cell without a record does not end the walk. In the vertical order with 2 grid
            // rows and 3 records, r = 0, c = 2 asks for record 4 and is skipped, yet r = 1, c = 0
            // still has record 1 to show.
            if (k >= rest.size())
                continue;
            // Colours repeat when there are more cards than colours, counted without the featured
            // card. byPalette implies a non-empty list, so the modulo has a divisor.
            const QColor colour = hex(byPalette ? colours[k % colours.size()] : str(at(m_model.cards, "color")));
            const QRectF rect(gridRect.left() + c * (cellW + gap), gridRect.top() + r * (cellH + gap), cellW, cellH);
            // The featured card already used row index 0. The shift keeps the index equal to the
            // row's place in `rows`, so no two cards share the animation ids built from it.
            card(rect, k + (showFeatured ? 1 : 0), rest[k], colour, tc, 1);
        }
    }
}

// The clip pushed here is popped at the end, so a return added in between would leave it in force
// for later items. `fs` is the font factor of the card, 1 for a normal one.
void Layout::card(const QRectF &rect, int rowIndex, const Row &row, const QColor &color,
                  const std::optional<QColor> &textColor, double fs)
{
    const double radius = d(at(m_model.cards, "radius"), 12) * m_s;
    const double pad = d(at(m_model.cards, "padding"), 12) * m_s;
    pushClip(rect, radius);
    fill(rect, color, radius);
    const QRectF inner = rect.adjusted(pad, pad, -pad, -pad);
    const int lines = Measure::lineCount(int(m_model.cols.size()));
    // Padding larger than the card gives lines of zero height instead of negative ones.
    const double lineH = std::max(0.0, inner.height()) / lines;
    for (int line = 1; line <= lines; ++line) {
        QList<Col> shown;
        for (const Col &col : m_model.cols) {
            // A column assigned to a line past the last one lands on the last: with 2 lines,
            // gridLine 3 becomes 2.
            if (std::min(col.gridLine, lines) == line && Measure::shownOnCard(col, cellOf(row, col)))
                shown << col;
        }
        // An empty line still keeps its share of the height, because lineH was divided over all
        // lines.
        if (shown.isEmpty())
            continue;
        const QRectF area(inner.left(), inner.top() + (line - 1) * lineH, std::max(0.0, inner.width()), lineH);
        // Each band receives the whole line area; bandRow() uses the band's name only to choose
        // the height at which its texts sit.
        for (const QString &band : {QStringLiteral("top"), QStringLiteral("center"), QStringLiteral("bottom")}) {
            QList<Col> bandCols;
            for (const Col &col : shown) {
                if (Measure::vZoneOf(col) == band)
                    bandCols << col;
            }
            if (!bandCols.isEmpty())
                bandRow(area, band, rowIndex, row, bandCols, textColor, fs);
        }
    }
    popClip();
}

// Sorts the columns into start, centre and end zones, gives each a width, and sets the results on
// one common baseline. `cols` must not be empty, or the shares below would add up to 0; card()
// checks this.
void Layout::bandRow(const QRectF &area, const QString &band, int rowIndex, const Row &row, const QList<Col> &cols,
                     const std::optional<QColor> &tc, double fs)
{
    const double g = 4.8 * m_s;
    QList<Col> start, centre, end;
    for (const Col &col : cols) {
        const QString z = Measure::zoneOf(col);
        (z == u"center" ? centre : z == u"end" ? end : start) << col;
    }
    // Natural widths in design units at the card's factor.
    auto zoneW = [&](const QList<Col> &zone) {
        if (zone.isEmpty())
            return 0.0;
        double w = 4.8 * double(zone.size() - 1);
        for (const Col &col : zone)
            w += m_measure.blockW(m_model, col, cellOf(row, col), fs);
        return w;
    };
    const double width = area.width();
    QList<Chunk> parts;
    QList<double> xs;
    // The position is worked out from the width the zone really took, not from the room it was
    // offered, so it can only be set after the layout. `parts` and `xs` grow together and share
    // their indexes.
    auto put = [&](const QList<Col> &zone, const QString &word, double room, auto position) {
        const Chunk p = this->zone(rowIndex, row, zone, word, room, tc, fs);
        parts << p;
        xs << position(p.width);
    };
    // Start and end share the width by natural width. With a width of 200, g = 5 and natural
    // widths of 60 and 30, the shares 600 and 300 divide 195 into 130 and 65. A missing side has
    // share 0, which leaves the other the full width.
    if (centre.isEmpty()) {
        const bool both = !start.isEmpty() && !end.isEmpty();
        const double avail = std::max(0.0, width - (both ? g : 0));
        const double ws = start.isEmpty() ? 0 : flex(zoneW(start)), we = end.isEmpty() ? 0 : flex(zoneW(end));
        if (!start.isEmpty())
            put(start, QStringLiteral("start"), avail * ws / (ws + we), [](double) { return 0.0; });
        if (!end.isEmpty())
            put(end, QStringLiteral("end"), avail * we / (ws + we), [width](double w) { return width - w; });
    } else if (start.isEmpty() && end.isEmpty()) {
        put(centre, QStringLiteral("center"), width, [width](double w) { return (width - w) / 2; });
    } else {
        // Both sides get the share of the wider one, even if one is empty, so the centre stays in
        // the middle. With a width of 210, g = 5, sides of 40 and 20 and a centre of 20, each side
        // gets 80 and the centre 40, from 85 to 125 around 105.
        const double ws = flex(std::max(zoneW(start), zoneW(end))), wc = flex(zoneW(centre));
        const double avail = std::max(0.0, width - 2 * g);
        const double side = avail * ws / (2 * ws + wc), mid = avail * wc / (2 * ws + wc);
        if (!start.isEmpty())
            put(start, QStringLiteral("start"), side, [](double) { return 0.0; });
        put(centre, QStringLiteral("center"), mid, [side, g, mid](double w) { return side + g + (mid - w) / 2; });
        if (!end.isEmpty())
            put(end, QStringLiteral("end"), side, [width](double w) { return width - w; });
    }
    double above = 0, below = 0;
    for (const Chunk &p : parts) {
        above = std::max(above, p.baseline);
        below = std::max(below, p.height - p.baseline);
    }
    // The band is as tall as the largest part above the baseline plus the largest below. In an
    // area 40 high with 12 above and 4 below, "bottom" starts 24 down, and a part whose baseline
    // is at 10 starts 2 lower still.
    const double top = area.top() + (area.height() - (above + below)) * vy(band);
    for (int i = 0; i < parts.size(); ++i)
        place(parts[i], QPointF(area.left() + xs[i], top + above - parts[i].baseline));
}

// Lays out one zone in one of two forms: blocks side by side, or, when two or more columns share
// the zone and one has an extra, a row of values over a row of extras. A single column keeps the
// first form, as valueBlock() stacks its extra itself.
Layout::Chunk Layout::zone(int rowIndex, const Row &row, const QList<Col> &cols, const QString &word, double room,
                           const std::optional<QColor> &tc, double fs)
{
    const double g = 4.8 * m_s;
    const bool twoRows = cols.size() >= 2 && std::any_of(cols.begin(), cols.end(), [&row](const Col &col) {
                             return col.extraEnabled && !cellOf(row, col).extra.isEmpty();
                         });
    if (!twoRows) {
        // Each block gives up room in proportion to its natural width when the zone is too narrow.
        QList<double> natural;
        double total = 0, flexSum = 0;
        for (const Col &col : cols) {
            const double w = m_measure.blockW(m_model, col, cellOf(row, col), fs);
            natural << w;
            total += w * m_s;
            flexSum += flex(w);
        }
        const double avail = std::max(0.0, room - g * double(cols.size() - 1));
        QList<Chunk> blocks;
        QList<double> gaps;
        for (int i = 0; i < cols.size(); ++i) {
            // Blocks that fit are left unbounded so that rounding cannot shorten them. Otherwise
            // natural widths of 60 and 40 at scale 1 in 50 of room get 30 and 20.
            const double blockRoom = total <= avail ? kUnbounded : avail * flex(natural[i]) / flexSum;
            blocks << valueBlock(rowIndex, cols[i], cellOf(row, cols[i]), blockRoom, fs, tc, false);
            gaps << (i > 0 ? g : 0);
        }
        return beside(blocks, gaps);
    }
    // In this form nothing is shortened: values and extras are laid out unbounded, and `room` is
    // not consulted.
    QList<Chunk> values;
    QList<double> valueGaps;
    for (const Col &col : cols) {
        const Cell cell = cellOf(row, col);
        if (cell.value.isEmpty())
            continue;
        // The gap depends on the values already placed, not on the column index, so leading empty
        // values leave no gap behind.
        valueGaps << (values.isEmpty() ? 0 : g);
        values << valueLine(rowIndex, col, cell.value, kUnbounded, false, fs, false, tc);
    }
    const Chunk first = beside(values, valueGaps);
    Chunk second;
    double x = 0;
    for (int i = 0; i < cols.size(); ++i) {
        const Col &col = cols[i];
        const Cell cell = cellOf(row, col);
        if (i > 0)
            x += g;
        auto drawnW = [&](const QString &prefix, const QString &content, const Json &font) {
            return (m_measure.tw(prefix, font, fs) + m_measure.tw(content, font, fs)) * m_s;
        };
        const bool hasExtra = col.extraEnabled && !cell.extra.isEmpty();
        // A column's slot is as wide as the wider of its value and its extra, each with its
        // prefix. In a slot of 50, a centred extra of 30 moves 10 to the right.
        const double slot =
            std::max(cell.value.isEmpty() ? 0.0 : drawnW(col.prefix, cell.value, valueFont(m_model, col)),
                     hasExtra ? drawnW(col.extraPrefix, cell.extra, extraFont(m_model, col)) : 0.0);
        // Without an extra this is an empty chunk, and the column only moves x on by its slot.
        const Chunk extra = extraLine(rowIndex, col, cell.extra, kUnbounded, false, fs, tc);
        for (TextItem t : extra.texts) {
            t.box.translate(x + (slot - extra.width) * hx(col.hAlign), 0);
            second.texts << t;
        }
        second.height = std::max(second.height, extra.height);
        x += slot;
    }
    second.width = x;
    return stacked(first, second, cross(word));
}

} // namespace table
