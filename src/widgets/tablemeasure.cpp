/*
 * Works out how large a table wants to be at design size, and the factor, at most 1, that shrinks
 * it into its box. computeFit picks the need function for the model's mode, adds the background
 * padding and takes the tighter of the width and height ratios. Widths come from measured text and
 * pass through styleWidth, whose memo is shared by the need functions and outside callers. Heights
 * are computed from font sizes, line heights and configured row heights. Grid mode goes a step
 * deeper, through cardNeed, which sizes one card from its lines and zones.
 */
#include "widgets/tablemeasure.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace table {

namespace {

// Added once to a cell's text width, not once per side.
constexpr double kCellMargins = 16;
constexpr double kCardGap = 4.8;
constexpr int kMemoLimit = 3000;

bool headerShown(const Model &model)
{
    // A missing or null "show" also differs from false, so only an explicit false hides the
    // header.
    return at(model.header, "show") != false;
}

// The columns of each card line (1..L), in column order.
QList<QList<Col>> cardLines(const Model &model)
{
    const int lines = Measure::lineCount(int(model.cols.size()));
    QList<QList<Col>> out(lines);
    // gridLine counts from 1 and is capped at the last line: two columns make three lines, so a
    // gridLine of 7 lands at index 2.
    for (const Col &c : model.cols)
        out[std::min(c.gridLine, lines) - 1] << c;
    return out;
}

// The order matters: cardNeed indexes its zone heights by it and hands them to three() as start,
// centre and end.
const QStringList &vZones()
{
    static const QStringList zones{QStringLiteral("top"), QStringLiteral("center"), QStringLiteral("bottom")};
    return zones;
}

QList<Col> inVZone(const QList<Col> &cols, const QString &zone)
{
    QList<Col> out;
    for (const Col &c : cols) {
        if (Measure::vZoneOf(c) == zone)
            out << c;
    }
    return out;
}

// Side by side unless one horizontal zone holds columns of two or more vertical zones.
bool sideBySide(const QList<Col> &cols)
{
    // A start/top column and an end/bottom one can share the full height; start/top with
    // start/bottom would collide, so that line has to be stacked.
    for (const QString &h : {QStringLiteral("start"), QStringLiteral("center"), QStringLiteral("end")}) {
        QSet<QString> vertical;
        for (const Col &c : cols) {
            if (Measure::zoneOf(c) == h)
                vertical.insert(Measure::vZoneOf(c));
        }
        if (vertical.size() >= 2)
            return false;
    }
    return true;
}

} // namespace

// An empty function is replaced here, so styleWidth can call m_widthFn without testing it.
Measure::Measure(WidthFn width) : m_widthFn(width ? std::move(width) : WidthFn(&layoutWidth)) {}

double Measure::styleWidth(const QString &text, const TextStyle &style)
{
    if (text.isEmpty())
        return 0;
    // The memo is dropped whole rather than entry by entry; the widths are simply measured again
    // when next asked for.
    if (m_cache.size() > kMemoLimit)
        m_cache.clear();
    // Colour and line height are not part of the key, so a width function must not let its result
    // depend on them.
    const QString key = text + QLatin1Char('|') + style.measureKey();
    const auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd())
        return *it;
    const double w = m_widthFn(text, style);
    m_cache.insert(key, w);
    return w;
}

// Casing is applied before measuring, because capitals have other widths than the text as typed.
// Text that is already cased goes to styleWidth directly.
double Measure::tw(const QString &text, const Json &fontMap, double k)
{
    if (text.isEmpty())
        return 0;
    return styleWidth(up(text, fontMap), tsAt(fontMap, k, 1));
}

// Height of one line of text: size 30 with line height 1.2 gives 36 at k = 1. Zero or negative
// settings fall back to the same 16 and 1.2 that tsAt uses, so measured and drawn sizes agree.
double Measure::lb(const Json &fontMap, double k)
{
    double size = d(at(fontMap, "fontSize"), 0);
    if (size <= 0)
        size = 16;
    double lineHeight = d(at(fontMap, "lineHeight"), 1.2);
    if (lineHeight <= 0)
        lineHeight = 1.2;
    return size * lineHeight * k;
}

// A separator that is switched off takes no room, whatever its width says.
double Measure::sepW(const Json &group)
{
    const double w = d(at(group, "width"), 0);
    return at(group, "enabled") == true && w > 0 ? w : 0;
}

double Measure::rowH(const Model &model, int index, const Row &row)
{
    // Overrides are keyed by the row's position written as text, "0" for the first row. A positive
    // override is the final height, with no extraHeight on top; zero, negative or unreadable ones
    // are ignored.
    const Json overrides = m(at(model.rows, "heightOverrides"));
    const auto it = overrides.find(std::to_string(index));
    if (it != overrides.end()) {
        const double h = d(*it, 0);
        if (h > 0)
            return h;
    }
    double h = d(at(model.rows, "height"), 71);
    // One column showing an extra is enough to raise the row, and the raise is added once: with
    // the defaults 71 becomes 89, however many columns have extras.
    const bool extraShown = std::any_of(model.cols.begin(), model.cols.end(), [&row](const Col &c) {
        return c.extraEnabled && !cellOf(row, c).extra.isEmpty();
    });
    if (extraShown)
        h += d(at(model.rows, "extraHeight"), 18);
    return h;
}

double Measure::blockW(const Model &model, const Col &col, const Cell &cell, double k)
{
    // The prefix counts only together with a value, so an empty cell measures 0 even when its
    // column has a prefix. The extra sits on its own line, hence the larger of the two widths and
    // not their sum.
    const double v = cell.value.isEmpty() ? 0 : tw(col.prefix + cell.value, valueFont(model, col), k);
    if (col.extraEnabled && !cell.extra.isEmpty())
        return std::max(v, tw(col.extraPrefix + cell.extra, extraFont(model, col), k));
    return v;
}

int Measure::lineCount(int columns)
{
    // Rounds up to an odd number so that there is a middle line: 2 and 3 columns both give 3
    // lines, and 0 columns give 1.
    return columns % 2 == 1 ? columns : columns + 1;
}

QString Measure::zoneOf(const Col &col)
{
    if (col.hAlign == u"center" || col.hAlign == u"end")
        return col.hAlign;
    // An unknown or empty word counts as start; vZoneOf likewise falls back to center.
    return QStringLiteral("start");
}

QString Measure::vZoneOf(const Col &col)
{
    if (col.vAlign == u"top" || col.vAlign == u"bottom")
        return col.vAlign;
    return QStringLiteral("center");
}

double Measure::three(double start, double centre, double end, double gap)
{
    // Centred content stays in the middle only if both sides reserve the room of the wider one.
    // With start 10, centre 20, end 30 and gap 5 the result is 20 + 60 + 10 = 90; without the
    // centre it is 10 + 30 + 5 = 45. cardNeed also uses this for heights, with a gap of 0.
    if (centre > 0)
        return centre + 2 * std::max(start, end) + (start > 0 || end > 0 ? 2 * gap : 0);
    return start + end + (start > 0 && end > 0 ? gap : 0);
}

bool Measure::shownOnCard(const Col &col, const Cell &cell)
{
    // A prefix alone does not make a column visible.
    return !cell.value.isEmpty() || (col.extraEnabled && !cell.extra.isEmpty());
}

double Measure::computeFit(const Model &model, const QList<Row> &rows, double width, double height)
{
    QSizeF need;
    if (model.mode == u"horizontal")
        need = needHorizontal(model, rows);
    else if (model.mode == u"grid")
        need = needGrid(model, rows);
    else if (model.mode == u"line")
        need = needLine(model, rows);
    else
        need = needVertical(model, rows);
    double needW = need.width(), needH = need.height();
    // Padding is added before the ratios are taken, so it shrinks along with the content. A
    // dimension with no need stays at 0 and puts no limit on the factor below.
    if (at(model.bg, "enabled") == true) {
        if (needW > 0)
            needW += 2 * d(at(model.bg, "paddingX"), 16);
        if (needH > 0)
            needH += 2 * d(at(model.bg, "paddingY"), 16);
    }
    // Written as a negation so that NaN is caught along with zero and negative sizes.
    if (!(width > 0) || !(height > 0))
        return 0.05;
    // Starting from 1 means a table is never enlarged. A need of 400 x 200 in a box of 200 x 150
    // gives min(0.5, 0.75) = 0.5.
    double f = 1;
    if (needW > 0)
        f = std::min(1.0, width / needW);
    if (needH > 0)
        f = std::min(f, height / needH);
    // The floor keeps the factor above zero; content needing more than 20 times the box therefore
    // still overflows it.
    return std::max(0.05, f);
}

// Columns have fixed shares of the width, so the need is not the sum of their contents but the
// largest total at which each share still holds its content. A text of 84 plus margins of 16 in a
// 40% column asks for 100 / 0.4 = 250.
QSizeF Measure::needVertical(const Model &model, const QList<Row> &rows)
{
    const double colSep = sepW(at(model.seps, "columns"));
    const bool shown = headerShown(model);
    double height = shown ? d(at(model.header, "height"), 41) : 0;
    for (int i = 0; i < rows.size(); ++i)
        height += rowH(model, i, rows[i]);
    double width = 0;
    if (shown) {
        const Json headerFont = m(at(model.header, "font"));
        // Header cells carry their own percentages, which need not match those of the columns, so
        // they are checked separately.
        for (int j = 0; j < model.headerCells.size(); ++j) {
            const double w = tw(str(at(model.headerCells[j], "text")), headerFont);
            if (w > 0)
                width = std::max(width, (w + kCellMargins + (j >= 1 ? colSep : 0)) /
                                            (headerPercent(model.headerCells[j]) / 100));
        }
    }
    for (const Row &row : rows) {
        for (int c = 0; c < model.cols.size(); ++c) {
            const Col &col = model.cols[c];
            const double b = blockW(model, col, cellOf(row, col));
            // The separator is charged to the cells after the first, as in the header. sizePercent
            // was clamped to at least 1 when the column was read, so the division is defined.
            if (b > 0)
                width = std::max(width, (b + kCellMargins + (c >= 1 ? colSep : 0)) / (col.sizePercent / 100));
        }
    }
    return {width, height};
}

// The axes are swapped here: columns become bands whose sizePercent is a share of the height, and
// records stand next to each other.
QSizeF Measure::needHorizontal(const Model &model, const QList<Row> &rows)
{
    const double rowSep = sepW(at(model.seps, "rows"));
    const double colSep = sepW(at(model.seps, "columns"));
    const Json headerFont = m(at(model.header, "font"));
    const bool shown = headerShown(model);
    double height = 0;
    for (int i = 0; i < model.cols.size(); ++i) {
        const Col &col = model.cols[i];
        // The extra line is reserved as soon as the column enables it, even if no record has an
        // extra; rowH, in contrast, looks at the actual cells.
        const double h = lb(valueFont(model, col), 1) + (col.extraEnabled ? lb(extraFont(model, col), 1) : 0) +
                         (i >= 1 ? rowSep : 0);
        height = std::max(height, h / (col.sizePercent / 100));
    }
    if (shown) {
        for (int i = 0; i < model.headerCells.size(); ++i)
            height = std::max(height, (lb(headerFont, 1) + (i >= 1 ? rowSep : 0)) /
                                          (headerPercent(model.headerCells[i]) / 100));
    }
    // Capped at 99% so that 1 - hs, the share left for the records, cannot become zero.
    const double hs = shown ? std::clamp(d(at(model.header, "sizePercent"), 30), 0.0, 99.0) / 100 : 0;
    double headerW = 0;
    if (shown && hs > 0) {
        double w = 0;
        for (const Json &cell : model.headerCells)
            w = std::max(w, tw(str(at(cell, "text")), headerFont));
        if (w > 0)
            headerW = (w + kCellMargins) / hs;
    }
    double b = 0;
    for (const Row &row : rows) {
        for (const Col &col : model.cols)
            b = std::max(b, blockW(model, col, cellOf(row, col)));
    }
    double width = headerW;
    // Records get equal widths, so the widest block decides for all of them. Three records with a
    // block of 54, no column separator and a 30% header need 3 * 70 / 0.7 = 300.
    if (!rows.isEmpty() && b > 0)
        width = std::max(headerW, double(rows.size()) * (b + kCellMargins + colSep) / (1 - hs));
    return {width, height};
}

// Everything runs on in one line, so widths add up and the height is that of the tallest piece.
QSizeF Measure::needLine(const Model &model, const QList<Row> &rows)
{
    QStringList texts;
    for (const Json &cell : model.headerCells) {
        const QString text = str(at(cell, "text"));
        if (!text.isEmpty())
            texts << text;
    }
    const QString headerText = texts.join(QLatin1Char(' '));
    const QString sep = str(at(model.line, "separator"));
    const double recordGap = d(at(model.line, "recordGap"), 28);
    const double valueGap = d(at(model.line, "valueGap"), 4);
    const Json headerFont = m(at(model.header, "font"));
    double width = 0, height = 0;
    if (headerShown(model) && !headerText.isEmpty()) {
        width = tw(headerText, headerFont) + d(at(model.line, "headerGap"), 32);
        height = lb(headerFont, 1);
    }
    for (int j = 0; j < rows.size(); ++j) {
        if (j >= 1) {
            width += recordGap;
            // A separator text has a record gap on both sides: with the default of 28, two records
            // are 56 plus the text apart, and 28 without a separator. It is measured in the first
            // column's value font, so it needs a column.
            if (!sep.isEmpty() && !model.cols.isEmpty())
                width += tw(sep, valueFont(model, model.cols.first())) + recordGap;
        }
        for (int c = 0; c < model.cols.size(); ++c) {
            const Col &col = model.cols[c];
            const Cell cell = cellOf(rows[j], col);
            if (c >= 1)
                width += valueGap;
            const Json vf = valueFont(model, col);
            // An empty value still takes the width of a blank, without its prefix, and keeps its
            // value gap.
            const double v = cell.value.isEmpty() ? tw(QStringLiteral(" "), vf) : tw(col.prefix + cell.value, vf);
            const bool extra = col.extraEnabled && !cell.extra.isEmpty();
            const double x = extra ? tw(col.extraPrefix + cell.extra, extraFont(model, col)) : 0;
            width += std::max(v, x);
            height = std::max(height, lb(vf, 1) + (extra ? lb(extraFont(model, col), 1) : 0));
        }
    }
    return {width, height};
}

double Measure::zoneHeight(const Model &model, const QList<Col> &cols, double k)
{
    if (cols.isEmpty())
        return 0;
    auto ex = [&](const Col &c) { return c.extraEnabled ? lb(extraFont(model, c), k) : 0.0; };
    const Json first = valueFont(model, cols.first());
    // Blocks with the same font metrics have matching baselines, so the tallest block is the
    // height. A differing family, size or line height takes the estimate below.
    const bool alike = std::all_of(cols.begin(), cols.end(), [&](const Col &c) {
        const Json f = valueFont(model, c);
        return at(f, "fontFamily") == at(first, "fontFamily") &&
               d(at(f, "fontSize"), 0) == d(at(first, "fontSize"), 0) &&
               d(at(f, "lineHeight"), 1.2) == d(at(first, "lineHeight"), 1.2);
    });
    double h = 0;
    if (alike) {
        for (const Col &c : cols)
            h = std::max(h, lb(valueFont(model, c), k) + ex(c));
        return h;
    }
    // Mixed fonts need room above and below a shared baseline. Line heights of 36 and 18 without
    // extras give 0.8 * 36 + 0.35 * 36 = 41.4, more than the taller line alone.
    double tallest = 0, lower = 0;
    for (const Col &c : cols) {
        tallest = std::max(tallest, lb(valueFont(model, c), k));
        lower = std::max(lower, 0.35 * lb(valueFont(model, c), k) + ex(c));
    }
    return 0.8 * tallest + lower;
}

double Measure::run(const Model &model, const QList<Col> &cols, const QString &h, const Row &row, double k)
{
    double total = 0;
    int count = 0;
    for (const Col &c : cols) {
        const Cell cell = cellOf(row, c);
        // Hidden columns are skipped before counting, so they leave no gap: shown blocks of 50 and
        // 30 make 84.8 with or without a hidden one between them.
        if (zoneOf(c) != h || !shownOnCard(c, cell))
            continue;
        total += blockW(model, c, cell, k) + (count > 0 ? kCardGap : 0);
        ++count;
    }
    return total;
}

// Height depends on the columns alone, while width follows the texts of the rows given; without
// rows it is just the padding. The height comes first in the pair.
std::pair<double, double> Measure::cardNeed(const Model &model, const QList<Row> &rows, double k)
{
    const double pad = d(at(model.cards, "padding"), 12);
    const QList<QList<Col>> lines = cardLines(model);
    double tallest = 0, widest = 0;
    for (const QList<Col> &cols : lines) {
        if (cols.isEmpty())
            continue;
        const bool side = sideBySide(cols);
        double zones[3];
        for (int z = 0; z < 3; ++z)
            zones[z] = zoneHeight(model, inVZone(cols, vZones()[z]), k);
        // Zones side by side may overlap in height, so the tallest counts. Stacked zones of 20, 30
        // and 10 need 30 + 2 * 20 = 70, which keeps the centre zone centred.
        tallest =
            std::max(tallest, side ? std::max({zones[0], zones[1], zones[2]}) : three(zones[0], zones[1], zones[2], 0));
        for (const Row &row : rows) {
            double lineW = 0;
            // Each horizontal zone holds at most one vertical zone here, so the maximum over
            // vZones() just picks the one that is filled.
            if (side) {
                double mx[3] = {0, 0, 0};
                int i = 0;
                for (const QString &h : {QStringLiteral("start"), QStringLiteral("center"), QStringLiteral("end")}) {
                    for (const QString &v : vZones()) {
                        const QList<Col> zone = inVZone(cols, v);
                        if (!zone.isEmpty())
                            mx[i] = std::max(mx[i], run(model, zone, h, row, k));
                    }
                    ++i;
                }
                lineW = three(mx[0], mx[1], mx[2], kCardGap);
            } else {
                // Stacked zones each have the card's full width to themselves, so the widest zone
                // decides.
                for (const QString &v : vZones()) {
                    const QList<Col> zone = inVZone(cols, v);
                    if (zone.isEmpty())
                        continue;
                    lineW = std::max(lineW, three(run(model, zone, QStringLiteral("start"), row, k),
                                                  run(model, zone, QStringLiteral("center"), row, k),
                                                  run(model, zone, QStringLiteral("end"), row, k), kCardGap));
                }
            }
            widest = std::max(widest, lineW);
        }
    }
    // All lines get the height of the tallest, including lines without columns: three lines of 36
    // with padding 12 make 132.
    return {double(lines.size()) * tallest + 2 * pad, widest + 2 * pad};
}

QSizeF Measure::needGrid(const Model &model, const QList<Row> &rows)
{
    const bool vertical = at(model.grid, "direction") == "vertical";
    const double gap = d(at(model.grid, "gap"), 12);
    const Json featured = m(at(model.grid, "featured"));
    const bool hasFeatured = at(featured, "enabled") == true;
    // The first record belongs to the featured card and is measured separately with its own font
    // scale, so it must not widen the ordinary cards.
    const QList<Row> rest = hasFeatured && !rows.isEmpty() ? rows.mid(1) : rows;
    const auto [columns, gridRows] = gridDims(model);
    const auto [cardH, cardW] = cardNeed(model, rest, 1);
    // The full grid is reserved even when there are fewer records than places.
    const double gridW = columns * cardW + (columns - 1) * gap;
    const double gridH = gridRows * cardH + (gridRows - 1) * gap;
    if (!hasFeatured)
        return {gridW, gridH};
    const double fs = d(at(m(at(model.cards, "featured")), "fontScale"), 1);
    const auto [fH, fW] = cardNeed(model, rows.isEmpty() ? QList<Row>() : rows.mid(0, 1), fs);
    // Kept off 0 and 1, because both the share and its remainder are divisors below.
    const double share = std::clamp(d(at(featured, "sizePercent"), 35) / 100, 0.01, 0.99);
    // The gap between featured card and grid is split evenly between them. With a share of 0.35
    // and a gap of 12, a featured width of 134 needs 140 / 0.35 = 400, and a grid width of 254
    // needs 260 / 0.65 = 400. The vertical direction applies the same sum to the heights.
    if (!vertical)
        return {std::max((fW + gap / 2) / share, (gridW + gap / 2) / (1 - share)), std::max(gridH, fH)};
    return {std::max(gridW, fW), std::max((fH + gap / 2) / share, (gridH + gap / 2) / (1 - share))};
}

} // namespace table
