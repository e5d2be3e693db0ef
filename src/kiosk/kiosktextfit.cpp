/*
 * Measures and lays out kiosk text and shrinks it until it fits its space. Every text measurement
 * here ends in layoutKioskText, which builds the lines in a QTextLayout and reports their count,
 * widest width and total height. On top of it, fitTextStyle searches for a font scale,
 * fitBoxLayout for a scale of a whole child, and layoutHeadingColumn for one scale shared by title
 * and subtitle above a body. The last three reach their content through functions passed in, which
 * they call repeatedly, so the answers must depend on the arguments alone. No state is kept
 * between calls.
 */
#include "kiosk/kiosktextfit.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kiosk/kioskcolours.h"
#include "kiosk/kiosklanguages.h"

namespace kiosk {

namespace {

bool finitePositive(double value)
{
    return std::isfinite(value) && value > 0;
}

// Canvas pixels are the layout's pixels: the font's point size is chosen so that it draws that many pixels
// at the logical resolution text layouts use.
double pointsPerPixel()
{
    // Used when there is no screen or it reports an unusable resolution. At 96 dpi a pixel is 0.75
    // point, so a 16 pixel size becomes 12 points.
    double dpi = 96;
    if (QGuiApplication::primaryScreen() != nullptr)
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    if (!finitePositive(dpi))
        dpi = 96;
    return 72.0 / dpi;
}

bool textIsRtl(const QString &text, bool fallback)
{
    return plainDir(text, fallback ? Qt::RightToLeft : Qt::LeftToRight) == Qt::RightToLeft;
}

// Not-a-number is tested first because std::clamp would let it through.
double safeSize(double size)
{
    // A design may ask for anything; fonts are drawn between a hair and a wall.
    return std::isfinite(size) ? std::clamp(size, 0.5, 1000.0) : 14.0;
}

} // namespace

// Line height is a multiple of the size and so follows by itself: size 40 at 1.2 has a pitch of
// 48, and at factor 0.5 a pitch of 24. Letter spacing is in pixels and must be scaled with the
// size.
KioskTextStyle KioskTextStyle::scaled(double factor) const
{
    KioskTextStyle out = *this;
    out.size = size * factor;
    out.letterSpacing = letterSpacing * factor;
    return out;
}

QFont kioskFont(const KioskTextStyle &style)
{
    QFont font(style.family);
    // Later families supply the glyphs that the earlier ones lack, so Arabic text still draws in a
    // Latin design font.
    font.setFamilies({style.family, QStringLiteral("Inter"), QStringLiteral("Noto Sans Arabic")});
    font.setPointSizeF(safeSize(style.size) * pointsPerPixel());
    font.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    // Hinting can round glyph widths to whole pixels, and widths would then not shrink evenly with
    // the scale.
    font.setHintingPreference(QFont::PreferNoHinting);
    if (std::isfinite(style.letterSpacing) && style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

// Leaves the lines placed in the caller's layout, ready to draw, and returns their measure. With
// strut each line takes exactly the style's pitch; without it a line grows to hold taller glyphs,
// for instance from a fallback font.
TextMeasure layoutKioskText(QTextLayout &layout, const QString &text, const KioskTextStyle &style, bool rtl, bool wrap,
                            double width, bool strut, Qt::Alignment align)
{
    const QFont font = kioskFont(style);
    layout.setText(text);
    layout.setFont(font);
    // A zero, negative or infinite width cannot be wrapped to, so such text runs on without
    // wrapping.
    const bool bounded = wrap && finitePositive(width);
    QTextOption option(align);
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(bounded ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);

    // Qt 6.4 offers no "tnum" feature: every ASCII digit gets the spacing that fills the widest digit's cell.
    QList<QTextLayout::FormatRange> formats;
    // If the widest digit takes 10 pixels and "1" takes 6, the "1" gets 4 extra, so a changing
    // number keeps its width and its neighbours do not jump.
    if (style.tabular) {
        const QFontMetricsF metrics(font);
        double advances[10];
        double widest = 0;
        for (int d = 0; d < 10; ++d) {
            advances[d] = metrics.horizontalAdvance(QChar(u'0' + d));
            widest = std::max(widest, advances[d]);
        }
        const double base = std::isfinite(style.letterSpacing) ? style.letterSpacing : 0;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c < u'0' || c > u'9')
                continue;
            QTextLayout::FormatRange range;
            range.start = i;
            range.length = 1;
            QFont cell = font;
            cell.setLetterSpacing(QFont::AbsoluteSpacing, base + widest - advances[c.unicode() - u'0']);
            range.format.setFont(cell);
            formats.append(range);
        }
    }
    layout.setFormats(formats);

    const double pitch = safeSize(style.size) * (finitePositive(style.lineHeight) ? style.lineHeight : 1.0);
    TextMeasure measure;
    layout.beginLayout();
    double y = 0;
    // A line always takes at least one character, so the loop ends with the text.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(bounded ? width : 1e7);
        const double natural = line.ascent() + line.descent();
        const double step = strut ? pitch : std::max(pitch, natural);
        line.setPosition(QPointF(0, y + (step - natural) / 2));
        y += step;
        ++measure.lines;
        measure.widest = std::max(measure.widest, line.naturalTextWidth());
    }
    layout.endLayout();
    measure.height = y;
    return measure;
}

TextMeasure measureKioskText(const QString &text, const KioskTextStyle &style, bool rtl, std::optional<int> maxLines,
                             bool strut, double maxWidth)
{
    QTextLayout layout;
    // Only a limit of exactly one line changes the layout, by turning wrapping off. Larger limits
    // cut nothing; the caller compares the returned line count.
    const bool wrap = !(maxLines && *maxLines == 1);
    return layoutKioskText(layout, text, style, rtl, wrap, maxWidth, strut, Qt::AlignLeft);
}

KioskTextStyle fitTextStyle(const QString &text, const KioskTextStyle &style, std::optional<int> maxLines,
                            double maxWidth, const TextMeasurer &measure)
{
    if (!std::isfinite(maxWidth) || maxWidth < 0)
        return style;
    auto fits = [&](const KioskTextStyle &trial) {
        const TextMeasure m = measure(text, trial);
        // Half a pixel of tolerance keeps rounding from shrinking text that just fits.
        return (!maxLines || m.lines <= *maxLines) && m.widest <= maxWidth + 0.5;
    };
    if (fits(style))
        return style;
    // Eight halvings narrow the range from 0.6 to about 0.002, starting at 0.7. The low end is
    // either a scale that was seen to fit or the untested floor of 0.4, so a very long text can
    // still overflow.
    double low = 0.4, high = 1.0;
    for (int step = 0; step < 8; ++step) {
        const double middle = (low + high) / 2;
        if (fits(style.scaled(middle)))
            low = middle;
        else
            high = middle;
    }
    return style.scaled(low);
}

KioskTextStyle fitTextStyle(const QString &text, const KioskTextStyle &style, bool rtl, std::optional<int> maxLines,
                            bool strut, double maxWidth)
{
    return fitTextStyle(text, style, maxLines, maxWidth, [&](const QString &t, const KioskTextStyle &s) {
        return measureKioskText(t, s, rtl, maxLines, strut, maxWidth);
    });
}

// The child is laid out at width w / a and then drawn at scale a, so it always fills the box's
// width, and shrinking gives wrapping text more room per line. The scale depends on the height and
// the height on the scale, hence the repeated passes.
FitBoxLayout fitBoxLayout(double width, double height, bool center, const std::function<double(double)> &childHeight)
{
    FitBoxLayout out;
    const double w = std::isfinite(width) && width > 0 ? width : 0;
    out.width = w;
    auto heightAt = [&](double at) {
        const double h = childHeight(at);
        return std::isfinite(h) && h > 0 ? h : 0.0;
    };
    // With unlimited height nothing needs shrinking, and the box takes the child's height.
    if (!std::isfinite(height)) {
        out.childWidth = w;
        out.childHeight = heightAt(w);
        out.height = out.childHeight;
        return out;
    }
    const double box = std::max(0.0, height);
    double a = 1;
    // Content that reflows (wrapping text) may swing between two scales for all ten passes; the last one
    // would then overflow the box, so the largest scale seen to fit is kept for that case.
    double bestFitting = 0;
    for (int i = 0; i < 10; ++i) {
        const double h = heightAt(w / a);
        if (box > 0 && h * a <= box + 0.5)
            bestFitting = std::max(bestFitting, a);
        // A child with a fixed height of 600 in a box of 300 gives 0.5 twice and settles. If
        // wrapping brings it to 300 at double width, the next pass returns to 1 and the two scales
        // alternate.
        const double b = (box > 0 && h > box) ? box / h : 1.0;
        const bool settled = std::abs(b - a) < 0.01;
        a = b;
        if (settled)
            break;
    }
    // In the alternating case the passes end on 1, where the child is 600 high, so the 0.5 that
    // fitted is taken. A settled scale that fits is left alone.
    if (box > 0 && bestFitting > 0 && bestFitting < a && heightAt(w / a) * a > box + 0.5)
        a = bestFitting;
    out.scale = a;
    out.childWidth = w / a;
    out.childHeight = heightAt(out.childWidth);
    const double scaledHeight = out.childHeight * a;
    // Content still taller than the box starts at the top, so its beginning stays visible.
    out.offsetY = center && scaledHeight <= box ? (box - scaledHeight) / 2 : 0;
    out.height = box;
    return out;
}

// Only the style shrinks; the maximum width and the block height keep their design values.
HeadingText HeadingText::scaled(double factor) const
{
    if (factor == 1)
        return *this;
    HeadingText out = *this;
    out.style = style.scaled(factor);
    return out;
}

// Decides first whether the heading fits at full size beside the body's reserved share, then
// shrinks it if not, and last places everything with measured heights. The lambdas share title,
// subtitle and line counts by reference, so headingAt and gapFor speak of the latest measureAt.
HeadingColumnLayout layoutHeadingColumn(const HeadingColumnInput &input, double width, double height, bool rtl,
                                        const HeadingMeasurers &measure)
{
    HeadingColumnLayout out;
    const double W = std::isfinite(width) && width > 0 ? width : 0;
    const double H = std::isfinite(height) ? height : 1000000.0;
    auto limited = [&](const std::optional<double> &maxWidth) {
        return maxWidth && std::isfinite(*maxWidth) ? std::max(0.0, std::min(W, *maxWidth)) : W;
    };
    out.titleWidth = limited(input.title.maxWidth);
    out.subtitleWidth = input.subtitle ? limited(input.subtitle->maxWidth) : 0;
    const bool hasSub = input.subtitle.has_value();

    double bodyNatural = 0, bodyKept = 0;
    if (input.hasBody && measure.bodyHeight) {
        bodyNatural = measure.bodyHeight(W);
        if (!std::isfinite(bodyNatural) || bodyNatural < 0)
            bodyNatural = 0;
        // The body may lose a quarter of its height before the heading has to shrink, and 24 is
        // the smallest gap. With a height of 1000 and a body of 400, 324 is kept and the heading
        // may use 676.
        bodyKept = 0.75 * bodyNatural + 24;
    }
    const double A = H - bodyKept;

    HeadingText title = input.title;
    std::optional<HeadingText> subtitle = input.subtitle;
    int titleLines = 0, subLines = 0;
    double titleLH = 0, subLH = 0;
    bool titleOutgrows = false;
    auto lineHeightOf = [](const HeadingText &t) {
        return t.style.size * (std::isfinite(t.style.lineHeight) && t.style.lineHeight > 0 ? t.style.lineHeight : 1.0);
    };
    auto linesOf = [&](const HeadingText &t, double w) { return t.text.isEmpty() ? 0 : measure.lines(t, w); };
    auto measureAt = [&](double scale) {
        title = input.title.scaled(scale);
        subtitle = hasSub ? std::optional<HeadingText>(input.subtitle->scaled(scale)) : std::nullopt;
        titleLH = lineHeightOf(title);
        subLH = hasSub ? lineHeightOf(*subtitle) : 0;
        titleLines = linesOf(title, out.titleWidth);
        subLines = hasSub ? linesOf(*subtitle, out.subtitleWidth) : 0;
        // A title taller than its design block has used up the air below it, so the gap to the
        // subtitle is then at least 32.
        titleOutgrows = titleLines * titleLH > title.blockHeight + 0.5;
        ++out.measurements;
    };
    auto gapFor = [&](bool wide) { return wide ? std::max(input.gap, 32.0) : input.gap; };
    auto headingAt = [&](bool compact) {
        auto part = [&](int lines, double lh, double block) {
            // Compact mode drops the spare height of the design blocks and counts the lines alone.
            return compact ? lines * lh : std::max(block, lines * lh);
        };
        double total = part(titleLines, titleLH, title.blockHeight);
        if (hasSub)
            total += gapFor(compact || titleOutgrows) + part(subLines, subLH, subtitle->blockHeight);
        return total;
    };

    measureAt(1);
    bool compact = false;
    double scale = 1;
    // Written as a negation so that a height that is not a number also leads to the compact form.
    if (!(headingAt(false) <= A + 0.5)) {
        compact = true;
        // 1, 0.95, ... 0.45 are tested; 0.4 is taken as it is.
        for (int k = 0; k <= 12; ++k) {
            scale = k == 12 ? 0.4 : 1.0 - 0.05 * k;
            // The first round reuses the measurement at full size: dropping the spare block height
            // may be enough without shrinking the text.
            if (k > 0)
                measureAt(scale);
            if (k == 12 || headingAt(true) <= A + 0.5)
                break;
        }
    }
    out.compact = compact;
    out.scale = scale;
    out.title = title;
    out.subtitle = subtitle;

    auto heightOf = [&](const HeadingText &t, double w) {
        if (t.text.isEmpty())
            return 0.0;
        // Placement uses the real text height, not the line count times the line height that chose
        // the scale.
        const double h = measure.textHeight(t, w);
        return std::isfinite(h) && h > 0 ? h : 0.0;
    };
    const double T = heightOf(title, out.titleWidth);
    const double titleBlock = compact ? T : std::max(title.blockHeight, T);
    // In right-to-left layouts a text narrower than the column moves to the right edge.
    out.titleX = rtl ? W - out.titleWidth : 0;
    out.titleY = (titleBlock - T) / 2;
    out.headingHeight = titleBlock;
    if (hasSub) {
        const double S = heightOf(*subtitle, out.subtitleWidth);
        const double subBlock = compact ? S : std::max(subtitle->blockHeight, S);
        const double gap = gapFor(compact || titleOutgrows);
        out.subtitleX = rtl ? W - out.subtitleWidth : 0;
        out.subtitleY = titleBlock + gap + (subBlock - S) / 2;
        out.headingHeight = titleBlock + gap + subBlock;
    }
    // The design gap gives way before the body does, but not below 24. With a height of 1000, a
    // heading of 500, a body of 400 and a design gap of 120, the gap becomes 100 and the body
    // keeps its 400.
    out.bodyGap = std::max(24.0, std::min(input.bodyGap, H - out.headingHeight - bodyNatural));
    out.bodyHeight = std::max(0.0, H - out.headingHeight - out.bodyGap);
    out.bodyY = out.headingHeight + out.bodyGap;
    return out;
}

HeadingMeasurers textHeadingMeasurers(bool rtl, std::function<double(double)> bodyHeight)
{
    HeadingMeasurers m;
    // Strut is on, so a text's height is its line count times the pitch, in step with how the
    // column counts lines. The direction is taken by value because the function outlives this
    // call.
    m.lines = [rtl](const HeadingText &t, double w) {
        return measureKioskText(t.text, t.style, textIsRtl(t.text, rtl), std::nullopt, true, w).lines;
    };
    m.textHeight = [rtl](const HeadingText &t, double w) {
        return measureKioskText(t.text, t.style, textIsRtl(t.text, rtl), std::nullopt, true, w).height;
    };
    // An empty function may be passed: the column then counts the body's natural height as zero.
    m.bodyHeight = std::move(bodyHeight);
    return m;
}

} // namespace kiosk
