/*
 * Works out rectangles for the frame's corner items and for the language menu, and decides how and
 * whether the language switcher shows. planCorners groups the entries by position, lays each group
 * out as one row measured from the start edge, and mirrors x as the last step for right-to-left.
 * menuPanelRect reads the same margin and lines, so the panel keeps in step with the row it opens
 * from. No call depends on an earlier one.
 */
#include "kioskscreens/kioskcorners.h"

#include <algorithm>

#include "kiosk/kioskdesign.h"

namespace kioskscreens {

namespace {

constexpr double kGap = 32;

// A missing value gives the fallback; a value that is not a string gives its text form, since
// get<std::string> would throw on it.
QString textAt(const OrderedJson &design, const QString &path, const QString &fallback)
{
    const OrderedJson v = kiosk::jget(design, path);
    if (v.is_null())
        return fallback;
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : textForm(v);
}

// The vertical middle of the logo, on which top rows are centred: with the defaults, 84 + 44 / 2 =
// 106.
double lineTop(const OrderedJson &layout)
{
    return kiosk::jn(layout, QStringLiteral("logo.top")).value_or(84) +
           kiosk::jn(layout, QStringLiteral("logo.height")).value_or(44) / 2;
}

// Measured up from the canvas's foot, unlike lineTop: 84 on a canvas 1920 high puts the row's
// lower edge at y 1836. Without a bottom value the logo's top distance serves.
double lineBottom(const OrderedJson &layout)
{
    if (const auto bottom = kiosk::jn(layout, QStringLiteral("logo.bottom")))
        return *bottom;
    return kiosk::jn(layout, QStringLiteral("logo.top")).value_or(84);
}

} // namespace

CornerPlan planCorners(const OrderedJson &design, bool rtl, double canvasWidth, double canvasHeight,
                       const std::vector<CornerEntry> &entries)
{
    CornerPlan plan;
    const OrderedJson layout = kiosk::jmap(kiosk::jget(design, QStringLiteral("layout")));
    const double margin = kiosk::jn(layout, QStringLiteral("margin")).value_or(84);
    plan.topLine = lineTop(layout);
    plan.bottomLine = lineBottom(layout);
    // Sized up front because the rows below fill it by entry index, not in entry order.
    plan.rects.resize(entries.size());

    QStringList positions;
    for (const CornerEntry &e : entries)
        if (!positions.contains(e.position))
            positions.append(e.position);
    // The centred positions "top" and "bottom" have no entry here, so their widths are not
    // reported.
    static const QMap<QString, QString> sides = {{QStringLiteral("topLeft"), QStringLiteral("topStart")},
                                                 {QStringLiteral("topRight"), QStringLiteral("topEnd")},
                                                 {QStringLiteral("bottomLeft"), QStringLiteral("bottomStart")},
                                                 {QStringLiteral("bottomRight"), QStringLiteral("bottomEnd")}};
    for (const QString &position : positions) {
        std::vector<size_t> row;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].position == position)
                row.push_back(i);
        double rowWidth = 0, rowHeight = 0;
        for (size_t i : row) {
            rowWidth += entries[i].width;
            rowHeight = std::max(rowHeight, entries[i].height);
        }
        // Every position was taken from an entry, so the row holds at least one item and size() -
        // 1 cannot wrap around. Widths 100 and 60 give 192.
        rowWidth += kGap * double(row.size() - 1);
        if (sides.contains(position))
            plan.cornerWidths[sides.value(position)] = rowWidth;
        if (position.startsWith(QLatin1String("bottom")))
            plan.bottomCorners = true;
        // The item added first stands nearest its own edge.
        const bool endSide = position.endsWith(QLatin1String("Right"));
        if (endSide)
            std::reverse(row.begin(), row.end());
        double start; // from the start edge
        if (position == QLatin1String("top") || position == QLatin1String("bottom"))
            start = (canvasWidth - rowWidth) / 2;
        else if (endSide)
            start = canvasWidth - margin - rowWidth;
        else
            start = margin;
        // A top row is centred on its line, while a bottom row stands with its lower edge on it.
        const double rowTop = position.startsWith(QLatin1String("top")) ? plan.topLine - rowHeight / 2
                                                                        : canvasHeight - plan.bottomLine - rowHeight;
        double offset = start;
        for (size_t i : row) {
            const CornerEntry &e = entries[i];
            // The item's own width is subtracted too, so it keeps its distance from the other
            // edge: offset 84 and width 100 on 1080 become x 896, ending 84 short of the right
            // edge.
            const double x = rtl ? canvasWidth - offset - e.width : offset;
            plan.rects[i] = QRectF(x, rowTop + (rowHeight - e.height) / 2, e.width, e.height);
            offset += e.width + kGap;
        }
    }
    return plan;
}

QRectF menuPanelRect(const OrderedJson &design, bool rtl, double canvasWidth, double canvasHeight,
                     const QString &position, const QSizeF &panel)
{
    const OrderedJson layout = kiosk::jmap(kiosk::jget(design, QStringLiteral("layout")));
    const double margin = kiosk::jn(layout, QStringLiteral("margin")).value_or(84);
    // With the defaults a top panel starts at 106 + 40 = 146; a bottom one 300 high on a 1920
    // canvas starts at 1920 - 154 - 300 = 1466.
    const double top = position.startsWith(QLatin1String("top"))
                           ? lineTop(layout) + 40
                           : canvasHeight - (lineBottom(layout) + 70) - panel.height();
    // A centred position also takes the start margin, since it does not end in "Right".
    const double start = position.endsWith(QLatin1String("Right")) ? canvasWidth - margin - panel.width() : margin;
    const double x = rtl ? canvasWidth - start - panel.width() : start;
    return QRectF(QPointF(x, top), panel);
}

QString switcherStyle(const OrderedJson &design, const QStringList &languages)
{
    if (languages.size() > 2)
        return QStringLiteral("menu");
    return textAt(design, QStringLiteral("languageSwitcher.style"), QStringLiteral("toggle"));
}

bool switcherShown(const OrderedJson &design, const QStringList &languages, bool welcome, bool showSwitcher)
{
    // Just the exact text "hide" hides it; a missing setting reads as empty text and leaves the
    // switcher shown.
    return !welcome && showSwitcher &&
           textAt(design, QStringLiteral("languageSwitcher.afterWelcome"), QString()) != QLatin1String("hide") &&
           languages.size() >= 2;
}

} // namespace kioskscreens
