#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <optional>

// Kiosk text styles, their measuring with QTextLayout, and the fitting rules that keep every kiosk text
// and list on the fixed canvas: a text shrinks to its line limit, a fit box scales its content into its
// height, a heading column shrinks its fonts until title, subtitle and body fit together.
namespace kiosk {

struct KioskTextStyle {
    QString family = QStringLiteral("Inter");
    double size = 14;
    int weight = 400;
    QColor color = QColor(0x16, 0x16, 0x16);
    double lineHeight = 1.5;  // a multiple of the size
    double letterSpacing = 0; // canvas pixels
    bool tabular = false;     // figures in cells of the widest digit

    KioskTextStyle scaled(double factor) const;
    bool operator==(const KioskTextStyle &) const = default;
};

// The font of a style at its canvas pixel size (fallbacks "Inter", then "Noto Sans Arabic").
QFont kioskFont(const KioskTextStyle &style);

struct TextMeasure {
    int lines = 0;
    double widest = 0; // the widest line's natural width
    double height = 0;
};

// Fills the layout as the kiosk draws it: soft wrapping at `width` when `wrap` and the width is a finite
// positive number; every line at least the style's line height, exactly that with `strut`, the extra
// leading split evenly. Lines are positioned from (0, 0); nothing is cut.
TextMeasure layoutKioskText(QTextLayout &layout, const QString &text, const KioskTextStyle &style, bool rtl, bool wrap,
                            double width, bool strut, Qt::Alignment align);

// Lays the text out as the kiosk draws it: soft wrapping at maxWidth (unbounded when it is not a finite
// positive number or when maxLines is exactly 1), every line at least the style's line height, forced to
// it with `strut`. maxLines only counts; nothing is cut.
TextMeasure measureKioskText(const QString &text, const KioskTextStyle &style, bool rtl, std::optional<int> maxLines,
                             bool strut, double maxWidth);

using TextMeasurer = std::function<TextMeasure(const QString &text, const KioskTextStyle &style)>;

// The largest style, down to 0.4 of the size in eight halving steps, in which the text stays within
// maxLines lines of maxWidth; the style itself when it fits already.
KioskTextStyle fitTextStyle(const QString &text, const KioskTextStyle &style, std::optional<int> maxLines,
                            double maxWidth, const TextMeasurer &measure);
// The same with measureKioskText.
KioskTextStyle fitTextStyle(const QString &text, const KioskTextStyle &style, bool rtl, std::optional<int> maxLines,
                            bool strut, double maxWidth);

// Fit box: the child laid out at a width gives its natural height.
struct FitBoxLayout {
    double scale = 1;
    double offsetY = 0;
    double childWidth = 0;  // the width the child is laid out at (before scaling)
    double childHeight = 0; // its natural height at that width
    double width = 0;
    double height = 0;
};
FitBoxLayout fitBoxLayout(double width, double height, bool center, const std::function<double(double)> &childHeight);

// Heading column.
struct HeadingText {
    QString text;
    KioskTextStyle style;
    double blockHeight = 0;
    std::optional<double> maxWidth;

    HeadingText scaled(double factor) const;
};

enum class HeadingAlign { start, center, end };

struct HeadingColumnInput {
    HeadingText title;
    std::optional<HeadingText> subtitle;
    double gap = 0;
    double bodyGap = 0;
    bool hasBody = false;
};

struct HeadingColumnLayout {
    bool compact = false;
    double scale = 1;
    HeadingText title;
    std::optional<HeadingText> subtitle;
    double titleWidth = 0, subtitleWidth = 0;
    double titleX = 0, titleY = 0, subtitleX = 0, subtitleY = 0;
    double headingHeight = 0;
    double bodyY = 0, bodyHeight = 0, bodyGap = 0;
    int measurements = 0;
};

// lines(text, width) counts the lines of a heading text laid out at exactly that width; textHeight gives the
// laid-out height; bodyHeight the body's natural height at a width.
struct HeadingMeasurers {
    std::function<int(const HeadingText &, double width)> lines;
    std::function<double(const HeadingText &, double width)> textHeight;
    std::function<double(double width)> bodyHeight;
};
HeadingColumnLayout layoutHeadingColumn(const HeadingColumnInput &input, double width, double height, bool rtl,
                                        const HeadingMeasurers &measure);
// Measurers over measureKioskText with a strut, for a column in the given direction.
HeadingMeasurers textHeadingMeasurers(bool rtl, std::function<double(double)> bodyHeight);

} // namespace kiosk
