/*
 * Turns the table model and its rows into a flat list of scene items: clips, fills, separators and
 * texts, in the order they were added. build() finds the fit factor first, because the other
 * methods multiply design units by the m_s it sets, then runs one of four layouts. These build
 * texts as chunks around their own origin, join them with beside() and stacked(), and append them
 * to m_items through place(). Animated texts report themselves during the layout, so it runs
 * between beginPass() and endPass(). Right-to-left mirroring comes last, over the finished list.
 */
#include "widgets/tablelayout.h"

#include <algorithm>

#include "widgets/tableanimation.h"
#include "widgets/tabletext.h"

namespace table {

namespace {

// Only a null value takes the fallback. An empty word is passed on, and hx() and vy() read it as
// 0.
QString wordOr(const Json &cell, const char *key, const char *fallback)
{
    const Json &value = at(cell, key);
    return value.is_null() ? QString::fromLatin1(fallback) : str(value);
}

} // namespace

Layout::Layout(const Model &model, Measure &measure, TableAnimations *animations, double scale)
    : m_model(model), m_measure(measure), m_animations(animations), m_scale(scale)
{
}

// Starts from an empty item list, so the same object can build again without keeping items from
// the previous scene.
Scene Layout::build(QSizeF size, const QList<Row> &rows)
{
    m_items.clear();
    Scene scene;
    // The fit is computed in design units, hence the division: 800 pixels at scale 2 are 400
    // units. A fit of 0.5 then makes m_s = 1.
    scene.fit = m_measure.computeFit(m_model, rows, size.width() / m_scale, size.height() / m_scale);
    m_s = m_scale * scene.fit;
    scene.s = m_s;
    const QRectF box(QPointF(0, 0), size);
    const bool bgOn = at(m_model.bg, "enabled") == true;
    QRectF space = box;
    if (bgOn) {
        // The corner radius follows only the outer scale, while the padding below also shrinks
        // with the fit, like the texts.
        const double radius = d(at(m_model.bg, "radius"), 12) * m_scale;
        pushClip(box, radius);
        fill(box, hex(str(at(m_model.bg, "color")), QColor(255, 255, 255)), radius);
        const double px = d(at(m_model.bg, "paddingX"), 16) * m_s, py = d(at(m_model.bg, "paddingY"), 16) * m_s;
        space = box.adjusted(px, py, -px, -py);
        // Padding larger than the box would leave a negative size; it becomes an empty space
        // instead.
        space.setSize(space.size().expandedTo(QSizeF(0, 0)));
    }
    // Texts not reported between the two calls lose their animation state, so the whole layout has
    // to happen inside them.
    if (m_animations)
        m_animations->beginPass();
    // Any other mode word, including an empty one, gives the vertical table.
    if (m_model.mode == u"horizontal")
        horizontal(space, rows);
    else if (m_model.mode == u"grid")
        grid(space, rows);
    else if (m_model.mode == u"line")
        lineView(space, rows);
    else
        vertical(space, rows);
    if (m_animations)
        m_animations->endPass();
    if (bgOn)
        popClip();
    if (m_model.rtl) {
        // Laid out from the start edge; right to left mirrors every place, never the glyphs.
        for (SceneItem &item : m_items) {
            // The mirror axis is the middle of the full size, not of the padded space. In a width
            // of 300, an item from 20 to 80 moves to 220 to 280. A text item has a second
            // rectangle, its box, which has to move as well.
            item.rect.moveLeft(size.width() - item.rect.right());
            if (item.kind == SceneItem::Kind::Text)
                item.text.box.moveLeft(size.width() - item.text.box.right());
        }
    }
    scene.items = m_items;
    return scene;
}

// The share of the free room that goes before an item: 0 at the start, 0.5 centred, 1 at the end.
// Any unknown word counts as the start.
double Layout::hx(const QString &word)
{
    return word == u"center" ? 0.5 : word == u"end" ? 1 : 0;
}

// The same share for heights; "top" and any unknown word give 0.
double Layout::vy(const QString &word)
{
    return word == u"center" ? 0.5 : word == u"bottom" ? 1 : 0;
}

double Layout::cross(const QString &word)
{
    return hx(word);
}

// In design units; callers multiply by m_s.
double Layout::headerHeight() const
{
    return d(at(m_model.header, "height"), 41);
}

TextStyle Layout::style(const Json &fontMap, double fs, const std::optional<QColor> &color) const
{
    return tsAt(fontMap, fs, 1, color);
}

// Makes a chunk of one line at the origin, cut with an ellipsis if asked. Empty content has no
// item and no width but keeps the height and baseline of its style, so it still counts when chunks
// are joined.
Layout::Chunk Layout::text(const QString &content, const TextStyle &st, double room, bool ellipsis)
{
    Chunk chunk;
    chunk.height = st.lineBox() * m_s;
    chunk.baseline = baselineOffset(st) * m_s;
    if (content.isEmpty())
        return chunk;
    QString shown = content;
    double width = m_measure.styleWidth(content, st) * m_s;
    // Half a pixel of slack: a prefix and its value measured apart may add up a hair wider than the
    // whole run that the fit measured.
    if (ellipsis && width > room + 0.5) {
        const WidthFn measure = [this](const QString &t, const TextStyle &s) { return m_measure.styleWidth(t, s); };
        // Shortening works in design units, so the drawn room is divided by m_s first. The width
        // is then measured again, because the cut text rarely fills the room exactly.
        shown = elided(content, st, std::max(0.0, room) / m_s, measure);
        width = m_measure.styleWidth(shown, st) * m_s;
    }
    TextItem item;
    item.text = shown;
    item.style = st;
    item.scale = m_s;
    item.box = QRectF(0, 0, width, chunk.height);
    item.baseline = chunk.baseline;
    item.rtl = m_model.rtl;
    chunk.texts << item;
    chunk.width = width;
    return chunk;
}

// Reports a text to the animations and returns its id, or an empty string when there are no
// animations or the preset is not known.
QString Layout::animated(int rowIndex, const Col &col, const char *kind, const QString &shown)
{
    const QString name = str(at(m_model.anim, "animationName"));
    if (!m_animations || name.isEmpty() || !anims().contains(name))
        return {};
    // Row, column and kind together identify the place: the value of column "price" in row 2 is
    // "r2|price|v". The last two are filled in by one call, so a percent sign in a column id is
    // not taken for a placeholder.
    const QString id = QStringLiteral("r%1|%2|%3").arg(rowIndex).arg(col.id, QLatin1String(kind));
    m_animations->show(id, name, shown, d(at(m_model.anim, "animationDuration"), 0.6),
                       d(at(m_model.anim, "animationDelay"), 0), m_s);
    return id;
}

// Joins chunks from left to right on a shared baseline. With baselines at 12 and 9 and heights of
// 16 and 12, the second moves down by 3 and the result is 16 high.
Layout::Chunk Layout::beside(const QList<Chunk> &parts, const QList<double> &gapsBefore)
{
    Chunk out;
    double above = 0, below = 0;
    for (const Chunk &p : parts) {
        above = std::max(above, p.baseline);
        below = std::max(below, p.height - p.baseline);
    }
    double x = 0;
    for (int i = 0; i < parts.size(); ++i) {
        // A gap list shorter than the parts means no gap there; valueLine() and extraLine() pass
        // an empty one.
        x += gapsBefore.value(i, 0);
        for (TextItem t : parts[i].texts) {
            t.box.translate(x, above - parts[i].baseline);
            out.texts << t;
        }
        x += parts[i].width;
    }
    out.width = x;
    out.height = above + below;
    out.baseline = above;
    return out;
}

// The prefix is laid out in full and the value gets what is left: with 100 of room and a prefix of
// 20, the value is cut at 80. Only the value carries an animation id, so the prefix stays still.
Layout::Chunk Layout::valueLine(int rowIndex, const Col &col, const QString &value, double room, bool fit, double fs,
                                bool nbspWhenEmpty, const std::optional<QColor> &tc)
{
    const Json font = valueFont(m_model, col);
    const TextStyle st = style(font, fs, tc);
    // The no-break space holds the line open at its normal height. Without it the chunk has no
    // height at all, and the prefix is dropped in both cases.
    if (value.isEmpty())
        return nbspWhenEmpty ? text(QString(QChar(0x00A0)), st, kUnbounded, false) : Chunk{};
    QList<Chunk> parts;
    if (!col.prefix.isEmpty())
        parts << text(up(col.prefix, font), st, kUnbounded, false);
    const double prefixW = parts.isEmpty() ? 0 : parts.first().width;
    const QString cased = up(value, font);
    Chunk shown = text(cased, st, fit ? std::max(0.0, room - prefixW) : kUnbounded, fit);
    // The full text is reported, not the shortened one, so a resize that only moves the ellipsis
    // does not count as a change and replay the animation.
    const QString id = animated(rowIndex, col, "v", cased);
    for (TextItem &t : shown.texts)
        t.animId = id;
    parts << shown;
    return beside(parts, {});
}

Layout::Chunk Layout::extraLine(int rowIndex, const Col &col, const QString &extra, double room, bool fit, double fs,
                                const std::optional<QColor> &tc)
{
    // An empty chunk has no height, so stacked() adds nothing below the value.
    if (!col.extraEnabled || extra.isEmpty())
        return {};
    const Json font = extraFont(m_model, col);
    const TextStyle st = style(font, fs, tc);
    QList<Chunk> parts;
    if (!col.extraPrefix.isEmpty())
        parts << text(up(col.extraPrefix, font), st, kUnbounded, false);
    const double prefixW = parts.isEmpty() ? 0 : parts.first().width;
    const QString cased = up(extra, font);
    Chunk shown = text(cased, st, fit ? std::max(0.0, room - prefixW) : kUnbounded, fit);
    // The kind "e" keeps this id apart from the "v" of the same cell, so value and extra play
    // independently.
    const QString id = animated(rowIndex, col, "e", cased);
    for (TextItem &t : shown.texts)
        t.animId = id;
    parts << shown;
    return beside(parts, {});
}

// Puts one chunk under the other, with crossAt as the share of the width difference placed before
// the narrower one: 80 over 50 at 0.5 moves the lower by 15. The baseline is that of the top
// chunk, so neighbours line up with the value and not with the extra.
Layout::Chunk Layout::stacked(const Chunk &top, const Chunk &bottom, double crossAt)
{
    Chunk out;
    out.width = std::max(top.width, bottom.width);
    out.height = top.height + bottom.height;
    out.baseline = top.baseline;
    for (TextItem t : top.texts) {
        t.box.translate((out.width - top.width) * crossAt, 0);
        out.texts << t;
    }
    for (TextItem t : bottom.texts) {
        t.box.translate((out.width - bottom.width) * crossAt, top.height);
        out.texts << t;
    }
    return out;
}

// Value and extra are each offered the whole room and shortened separately.
Layout::Chunk Layout::valueBlock(int rowIndex, const Col &col, const Cell &cell, double room, double fs,
                                 const std::optional<QColor> &tc, bool nbspWhenEmpty)
{
    const Chunk value = valueLine(rowIndex, col, cell.value, room, true, fs, nbspWhenEmpty, tc);
    const Chunk extra = extraLine(rowIndex, col, cell.extra, room, true, fs, tc);
    return stacked(value, extra, cross(col.hAlign));
}

// The step from chunk to scene: until here the boxes are relative to the chunk's own corner.
void Layout::place(const Chunk &chunk, QPointF atPoint)
{
    for (TextItem t : chunk.texts) {
        t.box.translate(atPoint);
        t.baseline += atPoint.y();
        SceneItem item;
        item.kind = SceneItem::Kind::Text;
        item.rect = t.box;
        item.text = t;
        m_items << item;
    }
}

void Layout::padAlign(const Chunk &chunk, const QRectF &cell, const QString &h, const QString &v)
{
    // 8 units on each side, matching the 16 that vertical() and horizontal() take off the room for
    // the text; change them together. In a cell 100 wide at m_s = 1, an "end" chunk of 40 starts
    // at 8 + (84 - 40) = 52 and stops 8 short of the edge. There is no inset from top and bottom.
    const double inset = 8 * m_s;
    const double room = cell.width() - 2 * inset;
    place(chunk, QPointF(cell.left() + inset + (room - chunk.width) * hx(h),
                         cell.top() + (cell.height() - chunk.height) * vy(v)));
}

void Layout::fill(const QRectF &rect, const QColor &color, double radius)
{
    // Fully transparent colours and empty rectangles add no item.
    if (color.alpha() == 0 || rect.isEmpty())
        return;
    SceneItem item;
    item.kind = SceneItem::Kind::Fill;
    item.rect = rect;
    item.color = color;
    item.radius = radius;
    m_items << item;
}

double Layout::sepWidth(const Json &group) const
{
    return Measure::sepW(group) * m_s;
}

void Layout::separator(const QRectF &rect, const Json &group)
{
    // Written as negated tests so that a width or height that is not a number is rejected too.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return;
    SceneItem item;
    item.kind = SceneItem::Kind::Separator;
    item.rect = rect;
    item.color = hex(str(at(group, "color")));
    m_items << item;
}

// Each push needs one popClip() after the items it should cover, in the reverse order when clips
// are nested.
void Layout::pushClip(const QRectF &rect, double radius)
{
    SceneItem item;
    item.kind = SceneItem::Kind::PushClip;
    item.rect = rect;
    item.radius = radius;
    m_items << item;
}

void Layout::popClip()
{
    SceneItem item;
    item.kind = SceneItem::Kind::PopClip;
    m_items << item;
}

// Stacks the header and then the rows downwards. Within each row the fill comes first, then the
// texts and then the lines, since later items lie over earlier ones.
void Layout::vertical(const QRectF &space, const QList<Row> &rows)
{
    const double width = space.width();
    const Json colSep = m(at(m_model.seps, "columns")), rowSep = m(at(m_model.seps, "rows"));
    const double colW = sepWidth(colSep), rowW = sepWidth(rowSep);
    // Only an explicit false hides the header.
    const bool shown = at(m_model.header, "show") != false;
    const double inset = 16 * m_s;
    double y = space.top();
    pushClip(space);
    if (shown) {
        const double hh = headerHeight() * m_s;
        fill(QRectF(space.left(), y, width, hh), hex(str(at(m_model.header, "background"))));
        const Json hf = m(at(m_model.header, "font"));
        double x = space.left();
        for (int j = 0; j < m_model.headerCells.size(); ++j) {
            const Json &cell = m_model.headerCells[j];
            const double cw = width * headerPercent(cell) / 100;
            const Chunk chunk = text(up(str(at(cell, "text")), hf), style(hf, 1, std::nullopt), cw - inset);
            padAlign(chunk, QRectF(x, y, cw, hh), wordOr(cell, "hAlign", "start"), wordOr(cell, "vAlign", "center"));
            // Lines are drawn inside the left edge of a cell, from the second cell on, and take no
            // width from the percentages.
            if (j >= 1 && colW > 0)
                separator(QRectF(x, y, colW, hh), colSep);
            x += cw;
        }
        y += hh;
    }
    for (int i = 0; i < rows.size(); ++i) {
        const double h = Measure::rowH(m_model, i, rows[i]) * m_s;
        fill(QRectF(space.left(), y, width, h), hex(str(at(m_model.rows, i % 2 ? "altBackground" : "background"))));
        double x = space.left();
        for (int j = 0; j < m_model.cols.size(); ++j) {
            const Col &col = m_model.cols[j];
            const double cw = col.sizePercent * width / 100;
            padAlign(valueBlock(i, col, cellOf(rows[i], col), cw - inset), QRectF(x, y, cw, h), col.hAlign, col.vAlign);
            if (j >= 1 && colW > 0)
                separator(QRectF(x, y, colW, h), colSep);
            x += cw;
        }
        // The line lies on the top edge of the row. The first row has one only when a header
        // stands above it.
        if ((i > 0 || shown) && rowW > 0)
            separator(QRectF(space.left(), y, width, rowW), rowSep);
        // Row heights are not limited to the space; what runs past its bottom is cut by the clip.
        y += h;
    }
    popClip();
}

// The table turned on its side: each row becomes a column of equal width, and the columns'
// percentages divide the height. The "rows" separator therefore runs between fields and the
// "columns" separator between records.
void Layout::horizontal(const QRectF &space, const QList<Row> &rows)
{
    const double width = space.width(), height = space.height();
    const Json colSep = m(at(m_model.seps, "columns")), rowSep = m(at(m_model.seps, "rows"));
    const double colW = sepWidth(colSep), rowW = sepWidth(rowSep);
    const bool shown = at(m_model.header, "show") != false;
    const double inset = 16 * m_s;
    double x = space.left();
    pushClip(space);
    if (shown) {
        const double hw = std::max(0.0, width * d(at(m_model.header, "sizePercent"), 30) / 100);
        fill(QRectF(x, space.top(), hw, height), hex(str(at(m_model.header, "background"))));
        const Json hf = m(at(m_model.header, "font"));
        double y = space.top();
        for (int i = 0; i < m_model.headerCells.size(); ++i) {
            const Json &cell = m_model.headerCells[i];
            const double ch = height * headerPercent(cell) / 100;
            const Chunk chunk = text(up(str(at(cell, "text")), hf), style(hf, 1, std::nullopt), hw - inset);
            padAlign(chunk, QRectF(x, y, hw, ch), wordOr(cell, "hAlign", "start"), wordOr(cell, "vAlign", "center"));
            if (i >= 1 && rowW > 0)
                separator(QRectF(x, y, hw, rowW), rowSep);
            y += ch;
        }
        x += hw;
    }
    // The records share what the header leaves: 600 wide with a header of 30 percent leaves 420,
    // so 3 records get 140 each. The test for no rows avoids a division by zero.
    const double columnW = rows.isEmpty() ? 0 : std::max(0.0, space.right() - x) / double(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        fill(QRectF(x, space.top(), columnW, height),
             hex(str(at(m_model.rows, i % 2 ? "altBackground" : "background"))));
        double y = space.top();
        for (int j = 0; j < m_model.cols.size(); ++j) {
            const Col &col = m_model.cols[j];
            const double fh = col.sizePercent * height / 100;
            padAlign(valueBlock(i, col, cellOf(rows[i], col), columnW - inset), QRectF(x, y, columnW, fh), col.hAlign,
                     col.vAlign);
            if (j >= 1 && rowW > 0)
                separator(QRectF(x, y, columnW, rowW), rowSep);
            y += fh;
        }
        if ((i > 0 || shown) && colW > 0)
            separator(QRectF(x, space.top(), colW, height), colSep);
        x += columnW;
    }
    popClip();
}

// Puts the header text and all records on a single line that is not shortened; the clip cuts
// whatever does not fit.
void Layout::lineView(const QRectF &space, const QList<Row> &rows)
{
    QStringList texts;
    for (const Json &cell : m_model.headerCells) {
        const QString t = str(at(cell, "text"));
        // Empty header cells are left out so that the join does not produce double spaces.
        if (!t.isEmpty())
            texts << t;
    }
    const QString headerText = texts.join(QLatin1Char(' '));
    const QString sep = str(at(m_model.line, "separator"));
    const double recordGap = d(at(m_model.line, "recordGap"), 28) * m_s;
    const double valueGap = d(at(m_model.line, "valueGap"), 4) * m_s;
    const Json sepFont =
        m_model.cols.isEmpty() ? m(at(m_model.rows, "font")) : valueFont(m_model, m_model.cols.first());

    QList<Chunk> parts;
    QList<double> gaps;
    for (int j = 0; j < rows.size(); ++j) {
        double gap = 0;
        if (j >= 1) {
            // The gap is not reset after a separator, so it applies on both sides: with 28, the
            // order is 28, separator, 28, first value. Without a separator it applies once. Later
            // values of the same record use valueGap.
            gap = recordGap;
            if (!sep.isEmpty()) {
                parts << text(sep, style(sepFont, 1, std::nullopt), kUnbounded, false);
                gaps << gap;
            }
        }
        for (int c = 0; c < m_model.cols.size(); ++c) {
            if (c >= 1)
                gap = valueGap;
            parts << valueBlock(j, m_model.cols[c], cellOf(rows[j], m_model.cols[c]), kUnbounded);
            gaps << gap;
            gap = 0;
        }
    }
    const Chunk run = beside(parts, gaps);

    Chunk header;
    double headerGap = 0;
    const bool headerOn = at(m_model.header, "show") != false && !headerText.isEmpty();
    if (headerOn) {
        const Json hf = m(at(m_model.header, "font"));
        header = text(up(headerText, hf), style(hf, 1, std::nullopt), kUnbounded, false);
        headerGap = d(at(m_model.line, "headerGap"), 32) * m_s;
    }
    // The header's width and gap count only when it is shown, so that the alignment covers the
    // line as a whole.
    const double lineW = (headerOn ? header.width + headerGap : 0) + run.width;
    const double lineH = std::max(headerOn ? header.height : 0.0, run.height);
    // A line wider than the space makes the free room negative: centred it runs over both edges
    // equally, and at the end only over the left one.
    double x = space.left() + (space.width() - lineW) * hx(str(at(m_model.line, "align")));
    const double y = space.top() + (space.height() - lineH) / 2;
    pushClip(space);
    if (headerOn) {
        const QPointF headerAt(x, y + (lineH - header.height) / 2);
        // The header background covers just the box of its text, not the full height of the space.
        fill(QRectF(headerAt, QSizeF(header.width, header.height)), hex(str(at(m_model.header, "background"))));
        place(header, headerAt);
        x += header.width + headerGap;
    }
    place(run, QPointF(x, y + (lineH - run.height) / 2));
    popClip();
}

} // namespace table
