/*
 * Checks how the kiosk shrinks text, boxes and heading columns until they fit, and that the search
 * for the right scale stays short. The exact rules are tested through callbacks with simple
 * arithmetic (characters as wide as the font size, a child height computed from the width), so
 * expected values can be worked out by hand. Other tests go through measureKioskText with real
 * fonts and therefore compare with wider tolerances. Many tests also count the layouts, because a
 * search that gives the right result with too many measurements is a failure here too.
 */
#include <QtTest>

#include <cmath>

#include "kiosk/kiosktextfit.h"

using namespace kiosk;

namespace {

// A text of n characters, each exactly `size` wide, on one line: easy numbers for the fitting rules.
TextMeasure oneLine(const QString &text, const KioskTextStyle &style, int *calls)
{
    // The counter belongs to the caller, so a test can tell a style returned unmeasured (0 calls)
    // from one measured once or searched for.
    ++*calls;
    return TextMeasure{1, text.size() * style.size, style.size};
}

// Letter spacing is set together with the size because fitting has to scale both by the same
// factor.
KioskTextStyle sized(double size, double spacing = 0)
{
    KioskTextStyle style;
    style.size = size;
    style.letterSpacing = spacing;
    return style;
}

// Lines of a heading text: characters of `size` width wrapped at the width.
int wrappedLines(const HeadingText &t, double width)
{
    // "Welcome to our branch" has 21 characters: at size 100 that is 2100 wide, so a width of 1000
    // gives ceil(2.1) = 3 lines. The 1e-9 keeps a text that exactly fills its lines from gaining
    // one more through rounding. An empty text, or a width that is not above 0, still counts as
    // one line.
    const double total = t.text.size() * t.style.size;
    return width > 0 ? std::max(1, int(std::ceil(total / width - 1e-9))) : 1;
}

// Stands in for real text layout in layoutHeadingColumn. The body height ignores the width it is
// given, so a row's body number is the height the layout sees. It is captured by value because the
// lambda is called after this function has returned.
HeadingMeasurers fakeHeading(double bodyHeight)
{
    HeadingMeasurers m;
    m.lines = wrappedLines;
    m.textHeight = [](const HeadingText &t, double width) {
        return wrappedLines(t, width) * t.style.size * t.style.lineHeight;
    };
    m.bodyHeight = [bodyHeight](double) { return bodyHeight; };
    return m;
}

// With a line height of 1, a line is exactly as tall as its font size, so text heights are whole
// multiples of the size. The block is the designed height, which may be larger or smaller than the
// text needs.
HeadingText headingText(const QString &text, double size, double block)
{
    HeadingText t;
    t.text = text;
    t.style.size = size;
    t.style.lineHeight = 1;
    t.blockHeight = block;
    return t;
}

} // namespace

class TestKioskTextFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fitTextStyle_data()
    {
        QTest::addColumn<int>("chars");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("calls");
        // 5 characters of 20 are exactly 100 wide: touching the limit counts as fitting, and the
        // first layout settles it.
        QTest::newRow("fits: the same style, one layout") << 5 << 100.0 << 20.0 << 1;
        // 200 wide against 100 needs the factor 0.5. The 9 calls are one layout at full size plus
        // eight halving steps.
        QTest::newRow("half as wide: about half the size") << 10 << 100.0 << 10.0 << 9;
        // 2000 wide would need the factor 0.05, but shrinking stops at 0.4. The result, 20 * 0.4 =
        // 8, is still 800 wide and overflows.
        QTest::newRow("cannot fit: 0.4") << 100 << 100.0 << 8.0 << 9;
        // Without a finite width there is nothing to fit to, so the style must come back without a
        // single layout.
        QTest::newRow("unbounded width is not fitted") << 100 << qInf() << 20.0 << 0;
        QTest::newRow("nan width is not fitted") << 100 << qQNaN() << 20.0 << 0;
    }
    void fitTextStyle()
    {
        QFETCH(int, chars);
        QFETCH(double, maxWidth);
        QFETCH(double, size);
        QFETCH(int, calls);
        int seen = 0;
        const KioskTextStyle style = sized(20, 2);
        const KioskTextStyle fitted =
            kiosk::fitTextStyle(QString(chars, u'x'), style, 1, maxWidth,
                                [&](const QString &t, const KioskTextStyle &s) { return oneLine(t, s, &seen); });
        QCOMPARE(seen, calls);
        // Eight halving steps land within 0.6 / 256 of the factor that just fits.
        QVERIFY2(std::abs(fitted.size - size) <= 20 * 0.6 / 256 + 1e-9, qPrintable(QString::number(fitted.size)));
        // The width is checked just for rows that searched and ended above the floor of 8. At the
        // floor the text may still be too wide, as in the row with 100 characters.
        if (calls > 1 && fitted.size > 8)
            QVERIFY(chars * fitted.size <= maxWidth + 0.5);
        // Spacing follows the size: 2 at size 20 becomes 1 at size 10. Were it left at 2, the
        // letters would drift apart as the text shrinks.
        QVERIFY(qFuzzyCompare(fitted.letterSpacing, 2 * fitted.size / 20));
    }

    void realTextShrinksOnOneLine()
    {
        KioskTextStyle style;
        style.size = 40;
        const QString text = QStringLiteral("A rather long label for one line");
        // With a width of 0 the text is measured at its natural length on one line, which gives
        // the target for the fit below.
        const TextMeasure natural = measureKioskText(text, style, false, 1, false, 0);
        QCOMPARE(natural.lines, 1);
        QVERIFY(natural.widest > 300);
        const KioskTextStyle fitted = kiosk::fitTextStyle(text, style, false, 1, false, natural.widest / 2);
        // Half the width should need about half of size 40. The range around 20 leaves room for
        // the search step and for real glyphs whose widths do not scale exactly with the font
        // size.
        QVERIFY(fitted.size < 21 && fitted.size > 17);
        QVERIFY(measureKioskText(text, fitted, false, 1, false, 0).widest <= natural.widest / 2 + 0.5);
    }

    void absurdStylesStayBounded_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("spacing");
        QTest::newRow("nan size") << qQNaN() << 0.0;
        QTest::newRow("a size of 1e9") << 1e9 << 0.0;
        QTest::newRow("infinite letter spacing") << 30.0 << qInf();
        QTest::newRow("negative size") << -5.0 << 0.0;
    }
    void absurdStylesStayBounded()
    {
        QFETCH(double, size);
        QFETCH(double, spacing);
        KioskTextStyle style;
        style.size = size;
        style.letterSpacing = spacing;
        // Eight search steps at most, whatever the style holds; measuring never hangs.
        const KioskTextStyle fitted =
            kiosk::fitTextStyle(QStringLiteral("Window 7 please"), style, false, 1, true, 200);
        // Fitting must never enlarge. For size -5 even a factor below 1 would do that, since -5 *
        // 0.4 = -2 is greater than -5. Comparisons with NaN are false, so the NaN row is let
        // through explicitly.
        QVERIFY(!(fitted.size > size) || std::isnan(size));
        const TextMeasure m = measureKioskText(QStringLiteral("Window 7 please"), fitted, false, 2, true, 200);
        QVERIFY(m.lines >= 1 && m.lines < 100);
    }

    void strutAndTabularFigures()
    {
        KioskTextStyle style;
        style.size = 30;
        style.lineHeight = 2;
        const TextMeasure two =
            measureKioskText(QStringLiteral("one two three four five six"), style, false, std::nullopt, true, 120);
        QVERIFY(two.lines > 1);
        // Each line must take exactly 30 * 2 = 60, whatever heights the glyphs of the font in use
        // have.
        QCOMPARE(two.height, two.lines * 60.0);
        style.tabular = true;
        // Tabular figures share one width, so a number on screen does not jump sideways when its
        // digits change. 1 and 0 are compared because they often differ in proportional figures.
        const double ones = measureKioskText(QStringLiteral("1111"), style, false, 1, false, 0).widest;
        const double zeros = measureKioskText(QStringLiteral("0000"), style, false, 1, false, 0).widest;
        QVERIFY2(std::abs(ones - zeros) < 0.6, qPrintable(QStringLiteral("%1 %2").arg(ones).arg(zeros)));
    }

    // The box is 300 wide in each row. The area is 0 in all of them, so the child's height stays
    // the same at any width and the expected scale is simply height / fixed, at most 1.
    void fitBox_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("center");
        QTest::addColumn<double>("area");  // the child's area: height = area / width
        QTest::addColumn<double>("fixed"); // plus a fixed height
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("boxHeight");
        QTest::newRow("fits: scale 1 at the top") << 400.0 << false << 0.0 << 200.0 << 1.0 << 0.0 << 400.0;
        // 400 - 200 leaves 200 free, and half of that goes above the child.
        QTest::newRow("fits and centred") << 400.0 << true << 0.0 << 200.0 << 1.0 << 100.0 << 400.0;
        QTest::newRow("twice as tall: half") << 100.0 << false << 0.0 << 200.0 << 0.5 << 0.0 << 100.0;
        QTest::newRow("unbounded: as tall as the child") << qInf() << true << 0.0 << 250.0 << 1.0 << 0.0 << 250.0;
        QTest::newRow("nan height counts as unbounded") << qQNaN() << false << 0.0 << 250.0 << 1.0 << 0.0 << 250.0;
        // A height of 0 would give the scale 0 and with it an endless child width, 300 / 0. The
        // scale stays 1 and the box itself is 0 high.
        QTest::newRow("zero height keeps scale 1") << 0.0 << false << 0.0 << 250.0 << 1.0 << 0.0 << 0.0;
    }
    void fitBox()
    {
        QFETCH(double, height);
        QFETCH(bool, center);
        QFETCH(double, area);
        QFETCH(double, fixed);
        int layouts = 0;
        const FitBoxLayout box = fitBoxLayout(300, height, center, [&](double width) {
            ++layouts;
            return fixed + area / width;
        });
        QTEST(box.scale, "scale");
        QTEST(box.offsetY, "offset");
        QTEST(box.height, "boxHeight");
        QCOMPARE(box.width, 300.0);
        // The child is laid out wider and then drawn smaller, so that it still fills the box: at
        // scale 0.5 it is laid out 600 wide.
        QCOMPARE(box.childWidth * box.scale, 300.0);
        QVERIFY(layouts <= 11);
    }

    void fitBoxReflowingChild()
    {
        // A child that wraps: wider lays out shorter, so the scale swings between 1 and 0.5; the box keeps
        // the largest scale that fitted instead of overflowing.
        int layouts = 0;
        // At width 300 the child is 600 high. At scale s it gets the width 300 / s and is drawn
        // 600 * s * s high, so scales up to about 0.706 fit into 299.
        const FitBoxLayout box = fitBoxLayout(300, 299, false, [&](double width) {
            ++layouts;
            return 180000.0 / width;
        });
        QVERIFY2(box.childHeight * box.scale <= 299.5, qPrintable(QString::number(box.scale)));
        QVERIFY(box.scale > 0 && box.scale < 1);
        QVERIFY(layouts <= 12);
        // Absurd children never loop without end.
        layouts = 0;
        // The counter runs on through both calls, hence the limit of 22 for two searches. The
        // layouts returned are ignored: what matters is that a NaN height, or one that grows with
        // the width, ends the search.
        fitBoxLayout(300, 100, true, [&](double) {
            ++layouts;
            return std::nan("");
        });
        fitBoxLayout(300, 100, true, [&](double w) {
            ++layouts;
            return 1e300 * w;
        });
        QVERIFY(layouts <= 22);
    }

    void heading_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("body");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("subtitleY");
        QTest::addColumn<double>("bodyGap");
        // Title 100 px per character, width 1000; block 200; subtitle 40 px, block 60; gap 20; body gap 80.
        QTest::newRow("fits: designed blocks") << 1000.0 << "Welcome" << 0.0 << false << 1.0 << 200 + 20 + 10.0 << 80.0;
        QTest::newRow("title outgrows its block: real height, gap 32")
            << 1000.0 << "Welcome to our branch" << 0.0 << false << 1.0 << 300 + 32 + 10.0 << 80.0;
        // The designed heading needs 200 + 20 + 60 = 280, more than 180. Without blocks it takes
        // 100 + 32 + 40 = 172 and fits at full size.
        QTest::newRow("compact at full size drops the blocks")
            << 180.0 << "Welcome" << 0.0 << true << 1.0 << 100 + 32.0 << 24.0;
        // The gap of 32 does not shrink with the text: at 0.8 the heading takes 80 + 32 + 32 = 144
        // of 150.
        QTest::newRow("too tall: compact, shrunk by steps")
            << 150.0 << "Welcome" << 0.0 << true << 0.8 << 80 + 32.0 << 24.0;
        // At 0.4 the title is 21 * 40 = 840 wide and fits on one line, so it is 40 high instead of
        // three lines.
        QTest::newRow("never below 0.4") << 10.0 << "Welcome to our branch" << 0.0 << true << 0.4 << 40 + 32.0 << 24.0;
        // 280 for the heading, 80 for the gap and 600 for the body make 960 of 1000. With a body
        // of 700 it would be 1060, so the next row gives up the designed gap.
        QTest::newRow("body fits under the heading: designed body gap")
            << 1000.0 << "Welcome" << 600.0 << false << 1.0 << 230.0 << 80.0;
        QTest::newRow("big body shrinks the body gap to 24")
            << 1000.0 << "Welcome" << 700.0 << false << 1.0 << 230.0 << 24.0;
    }
    void heading()
    {
        QFETCH(double, height);
        QFETCH(QString, title);
        QFETCH(double, body);
        HeadingColumnInput input;
        input.title = headingText(title, 100, 200);
        input.title.maxWidth = 1000;
        input.subtitle = headingText(QStringLiteral("Take a ticket"), 40, 60);
        input.gap = 20;
        input.bodyGap = 80;
        // A body height of 0 in a row means a column without a body, not an empty one.
        input.hasBody = body > 0;
        const HeadingColumnLayout layout = layoutHeadingColumn(input, 1200, height, false, fakeHeading(body));
        QTEST(layout.compact, "compact");
        QFETCH(double, scale);
        QVERIFY2(std::abs(layout.scale - scale) < 1e-9, qPrintable(QString::number(layout.scale)));
        QFETCH(double, subtitleY);
        QVERIFY2(std::abs(layout.subtitleY - subtitleY) < 1e-6, qPrintable(QString::number(layout.subtitleY)));
        QTEST(layout.bodyGap, "bodyGap");
        QVERIFY(layout.bodyHeight >= 0);
        QVERIFY(layout.measurements <= 13);
        // The title's own maximum applies, not the column's 1200.
        QCOMPARE(layout.titleWidth, 1000.0);
    }

    void headingRightToLeftAndUnbounded()
    {
        HeadingColumnInput input;
        input.title = headingText(QStringLiteral("abc"), 50, 100);
        input.title.maxWidth = 400;
        input.subtitle = headingText(QString(), 30, 40);
        input.gap = 10;
        // The NaN height counts as unbounded, so there is no reason to go compact or to shrink.
        const HeadingColumnLayout layout = layoutHeadingColumn(input, 1000, qQNaN(), true, fakeHeading(0));
        // Read from right to left, the title ends at the right edge: 1000 - 400 = 600. The
        // subtitle has no maximum width, takes the whole column and starts at 0.
        QCOMPARE(layout.titleX, 600.0);
        QCOMPARE(layout.subtitleX, 0.0);
        // An empty subtitle keeps its gap and block.
        QCOMPARE(layout.headingHeight, 150.0);
        QVERIFY(!layout.compact);
    }
};

// Laying out real text with Qt fonts needs an application object, which this macro creates.
QTEST_MAIN(TestKioskTextFit)
#include "tst_kiosktextfit.moc"
