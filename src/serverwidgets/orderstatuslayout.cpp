/*
 * Works out where the order board draws its cards, texts and lines, as flat lists of shapes in box
 * coordinates. orderBoardLayout pads the box, cuts it into one or two sections and hands each to
 * section, which places title and underline and then passes the space below to the card function
 * of its kind, or writes a text when there are no orders. They all append to one OrderBoardLayout
 * passed down by reference and keep no state between calls. The text for an empty list reads the
 * application font, so a QGuiApplication must exist by then.
 */
#include "serverwidgets/orderstatuslayout.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

enum class Section { preparing, ready, readyLarge };

// low must not exceed high, as std::clamp requires. The bounds keep type and gaps legible in a
// small box and restrained in a large one.
double clampTo(double value, double low, double high)
{
    return std::clamp(value, low, high);
}

// Four columns however few the orders, so a single card is as wide as one of four. With a width of
// 800, s is 20, c is (800 - 60) / 4 = 185 and d is 77.7.
void preparingCards(const QRectF &area, const QStringList &orders, const OrderStatusColors &colors,
                    OrderBoardLayout &out)
{
    const double a = area.width();
    const double b = std::max(0.0, area.height());
    const double s = clampTo(0.025 * a, 8, 20);
    const double c = (a - 3 * s) / 4;
    double d = 0.42 * c;
    double rowGap = s;
    // Rounds up: 4 orders need 1 row, 5 need 2.
    const int rows = int((orders.size() + 3) / 4);
    const double need = rows * d + (rows - 1) * s;
    // Too many rows are squeezed rather than cut off. Only heights and row gaps shrink; widths and
    // column gaps stay. Two rows of 77.7 with a gap of 20 need 175.4; in a height of 100 the
    // factor is 0.57, giving rows of 44.3 and a gap of 11.4.
    if (rows > 0 && need > b) {
        const double f = b / need;
        d *= f;
        rowGap *= f;
    }
    for (int i = 0; i < orders.size(); ++i) {
        OrderBoardShape card;
        card.rect = QRectF(area.x() + (i % 4) * (c + s), area.y() + (i / 4) * (d + rowGap), c, d);
        card.color = colors.preparingCard;
        card.radius = 12;
        card.text = orders.at(i);
        card.textColor = colors.preparingCardText;
        card.fontSize = clampTo(0.4 * d, 14, 34);
        card.bold = true;
        out.cards.push_back(card);
    }
}

// The first order gets a card across the full width, the others follow in two columns below it. g
// comes by value because it is scaled here for this section alone.
void readyCards(const QRectF &area, const QStringList &orders, bool large, double g, const OrderStatusColors &colors,
                OrderBoardLayout &out)
{
    if (orders.isEmpty())
        return;
    const double a = area.width();
    const double b = std::max(0.0, area.height());
    double e = 0.34 * a;
    const int small = int(orders.size()) - 1;
    const double s = clampTo(0.05 * a, 8, 20);
    const double c = (a - s) / 2;
    double d = 0.42 * c;
    double rowGap = s;
    if (small == 0) {
        // A lone card has no gap or rows to share the height with, so it is just capped at the
        // area.
        e = std::min(e, b);
    } else {
        const int rows = (small + 1) / 2;
        const double need = e + g + rows * d + (rows - 1) * s;
        if (need > b) {
            // One factor for the big card, the gap below it, the small cards and their row gaps
            // makes the stack end exactly at the bottom of the area.
            const double f = b / need;
            e *= f;
            g *= f;
            d *= f;
            rowGap *= f;
        }
    }
    auto card = [&](const QRectF &rect, double radius, double maxFont, const QString &text) {
        OrderBoardShape shape;
        shape.rect = rect;
        shape.color = colors.readyCard;
        shape.radius = radius;
        shape.text = text;
        shape.textColor = colors.readyCardText;
        shape.fontSize = clampTo(0.4 * rect.height(), 16, maxFont);
        shape.bold = true;
        out.cards.push_back(shape);
    };
    card(QRectF(area.x(), area.y(), a, e), 16, large ? 120 : 56, orders.first());
    for (int i = 0; i < small; ++i) {
        const QRectF rect(area.x() + (i % 2) * (c + s), area.y() + e + g + (i / 2) * (d + rowGap), c, d);
        card(rect, 12, 30, orders.at(i + 1));
    }
}

// box is where the section draws; nominal is the size its type and gaps are derived from, which is
// larger because the padding is not taken off it.
void section(const QRectF &box, QSizeF nominal, Section kind, const QStringList &orders,
             const OrderStatusConfig &config, OrderBoardLayout &out)
{
    const OrderStatusColors &colors = config.styling.colors;
    const double w = nominal.width();
    const double g = clampTo(0.02 * nominal.height(), 6, 20);
    double t = 0;
    double underline = 0;
    switch (kind) {
    case Section::preparing:
        t = clampTo(0.035 * w, 14, 30);
        underline = clampTo(4.5 * t, 50, 140);
        break;
    case Section::ready:
        // The two ready kinds differ only in their upper bounds here. At a nominal width of 1080,
        // readyLarge gets 97.2 capped to 64 and an underline of 192, while ready stops at 28 and
        // 84.
        t = clampTo(0.09 * w, 14, 28);
        underline = clampTo(3 * t, 50, 120);
        break;
    case Section::readyLarge:
        t = clampTo(0.09 * w, 14, 64);
        underline = clampTo(3 * t, 50, 220);
        break;
    }
    const bool preparing = kind == Section::preparing;
    double y = box.y();
    OrderBoardShape title;
    title.rect = QRectF(box.x(), y, box.width(), orderBoardLineHeight(t));
    title.text = preparing ? config.styling.titles.preparing : config.styling.titles.ready;
    title.textColor = colors.title;
    title.fontSize = t;
    title.bold = true;
    out.texts.push_back(title);
    // y runs down the section. With t = 30 and g = 20 the title is 39 high, the underline sits 51
    // below the top and the cards start at 82.
    y += title.rect.height() + 0.6 * g;
    OrderBoardShape line;
    line.rect = QRectF(box.x(), y, std::min(underline, box.width()), 1);
    line.color = colors.divider;
    out.lines.push_back(line);
    y += 1 + 1.5 * g;
    // The height turns negative when title and underline already fill a low box; the card
    // functions take that as 0.
    const QRectF area(box.x(), y, box.width(), box.bottom() - y);
    if (orders.isEmpty()) {
        OrderBoardShape empty;
        empty.rect = QRectF(area.x(), area.y(), area.width(), 0);
        empty.text = preparing ? QStringLiteral("No orders preparing") : QStringLiteral("No orders ready");
        empty.textColor = colors.title;
        empty.opacity = 0.5;
        // Resolved through QFontInfo because a font set in points reports no pixel size of its
        // own.
        empty.fontSize = QFontInfo(QGuiApplication::font()).pixelSize();
        out.texts.push_back(empty);
    } else if (preparing) {
        preparingCards(area, orders, colors, out);
    } else {
        readyCards(area, orders, kind == Section::readyLarge, g, colors, out);
    }
}

} // namespace

// Rounded up to a whole number, so size 14 gives 19 rather than 18.2.
double orderBoardLineHeight(double fontSize)
{
    return std::ceil(fontSize * 1.3);
}

// The keys are plain strings, so the compiler does not notice when a reader of these maps and this
// list disagree on a name.
QVariantList OrderBoardLayout::toVariant(const std::vector<OrderBoardShape> &shapes)
{
    QVariantList list;
    list.reserve(qsizetype(shapes.size()));
    for (const OrderBoardShape &shape : shapes) {
        list.append(QVariantMap{{QStringLiteral("x"), shape.rect.x()},
                                {QStringLiteral("y"), shape.rect.y()},
                                {QStringLiteral("w"), shape.rect.width()},
                                {QStringLiteral("h"), shape.rect.height()},
                                {QStringLiteral("color"), shape.color},
                                {QStringLiteral("radius"), shape.radius},
                                {QStringLiteral("text"), shape.text},
                                {QStringLiteral("textColor"), shape.textColor},
                                {QStringLiteral("size"), shape.fontSize},
                                {QStringLiteral("bold"), shape.bold},
                                {QStringLiteral("opacity"), shape.opacity}});
    }
    return list;
}

OrderBoardLayout orderBoardLayout(QSizeF size, const OrderStatusConfig &config, const QStringList &preparing,
                                  const QStringList &ready)
{
    OrderBoardLayout out;
    const double W = size.width();
    const double H = size.height();
    // A box without area, as before the view has a size, gives an empty layout.
    if (W <= 0 || H <= 0)
        return out;
    const double p = clampTo(0.025 * W, 8, 32);
    const QRectF inner(p, p, std::max(0.0, W - 2 * p), std::max(0.0, H - 2 * p));
    const OrderStatusStages &stages = config.stages;
    // A single section takes the whole padded box and no divider is drawn. With both stages off
    // the ready section is drawn.
    if (!stages.preparing || !stages.ready) {
        if (stages.preparing)
            section(inner, size, Section::preparing, preparing, config, out);
        else
            section(inner, size, W < H ? Section::readyLarge : Section::ready, ready, config, out);
        return out;
    }
    OrderBoardShape divider;
    divider.color = config.styling.colors.divider;
    if (W < H) {
        // Portrait puts ready on top. For 1080 x 1920, p is 27, ready is 640 high, the divider
        // lies at 687.25 and preparing starts at 708.5.
        const double readyHeight = H / 3;
        section(QRectF(inner.x(), inner.y(), inner.width(), readyHeight), QSizeF(W, H / 3), Section::readyLarge, ready,
                config, out);
        const double lineY = inner.y() + readyHeight + 0.75 * p;
        divider.rect = QRectF(inner.x(), lineY, inner.width(), 1);
        const double restY = lineY + 1 + 0.75 * p;
        section(QRectF(inner.x(), restY, inner.width(), std::max(0.0, inner.bottom() - restY)),
                QSizeF(W, H - H / 3 - 1.5 * p - 1), Section::preparing, preparing, config, out);
    } else {
        // Landscape, and a square box too, splits what is left beside the divider and its margins
        // two to one. For 1920 x 1080, p is 32 and 1856 - 49 = 1807 is shared as about 1204.7 and
        // 602.3.
        const double shares = std::max(0.0, inner.width() - 1.5 * p - 1);
        const double preparingWidth = shares * 2 / 3;
        section(QRectF(inner.x(), inner.y(), preparingWidth, inner.height()), QSizeF(2 * W / 3, H), Section::preparing,
                preparing, config, out);
        const double lineX = inner.x() + preparingWidth + 0.75 * p;
        divider.rect = QRectF(lineX, inner.y(), 1, inner.height());
        const double readyX = lineX + 1 + 0.75 * p;
        section(QRectF(readyX, inner.y(), std::max(0.0, inner.right() - readyX), inner.height()), QSizeF(W / 3, H),
                Section::ready, ready, config, out);
    }
    out.lines.push_back(divider);
    return out;
}
