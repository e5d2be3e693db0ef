/*
 * Builds a one-line text layout in setUpLayout, which layoutWidth then reads and drawText paints.
 * elided asks the caller's function for each width instead, and baselineOffset uses font metrics
 * alone.
 */
#include "widgets/tabletext.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace table {

void setUpLayout(QTextLayout &layout, const QString &text, const TextStyle &style, bool rtl)
{
    layout.setText(text);
    layout.setFont(style.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setUseDesignMetrics(true);
    // Lines are placed by the table; the text always starts at its own left edge.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        // In so wide a line right-aligned text would start near x = 1000000; AlignAbsolute stops
        // AlignLeft from being mirrored for right-to-left text.
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

double layoutWidth(const QString &text, const TextStyle &style)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout;
    setUpLayout(layout, text, style, false);
    return layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
}

double baselineOffset(const TextStyle &style)
{
    const QFontMetricsF metrics(style.font());
    const double ascent = metrics.ascent(), descent = metrics.descent();
    // With a line box of 24, ascent 18 and descent 5, the spare 1 is halved and the baseline lands
    // at 18.5. A box smaller than the font gives a negative share.
    return (style.lineBox() - ascent - descent) / 2 + ascent;
}

void drawText(QPainter &painter, const QString &text, const TextStyle &style, QPointF baselineLeft, bool rtl)
{
    if (text.isEmpty())
        return;
    QTextLayout layout;
    setUpLayout(layout, text, style, rtl);
    if (layout.lineCount() == 0)
        return;
    const QTextLine line = layout.lineAt(0);
    painter.setPen(style.color);
    // draw() takes the layout's top left, so the ascent is subtracted to reach it from the
    // baseline.
    layout.draw(&painter, QPointF(baselineLeft.x(), baselineLeft.y() - line.ascent()));
}

QString elided(const QString &text, const TextStyle &style, double room, const WidthFn &width)
{
    if (width(text, style) <= room)
        return text;
    const QString dots = QStringLiteral("…");
    int low = 0, high = int(text.size());
    while (low < high) {
        // Rounding up lets the search end: with low 3 and high 4, rounding down would test 3 for
        // ever once it fits.
        const int mid = (low + high + 1) / 2;
        if (width(text.left(mid) + dots, style) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    return low == 0 ? (width(dots, style) <= room ? dots : QString()) : text.left(low) + dots;
}

} // namespace table
