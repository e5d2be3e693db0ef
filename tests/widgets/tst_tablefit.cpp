/*
 * Checks how much room a table needs in its vertical, horizontal, line and grid modes, and the
 * scale that makes it fit. Rows come from staticRows in the config; need picks the measuring call
 * by mode, and computeFit sets the result against the space on offer. Widths come from a fake
 * function, so the expected sizes can be worked out by hand. The class keeps one measure object
 * with a memo of widths, which init empties before each test.
 */
#include <QtTest>

#include "widgets/tablemeasure.h"

using table::Json;

namespace {

// Every character is half the font size wide plus the letter spacing: fonts do not matter here.
double fakeWidth(const QString &text, const table::TextStyle &style)
{
    // At size 30 without spacing a character is 15 wide, so "ab" gives 30 and "abc" 45, figures
    // that return in the cell and card tests.
    return double(text.size()) * (style.size * 0.5 + style.letterSpacing);
}

Json parse(const char *text)
{
    return Json::parse(text);
}

// Value i of a row goes into the cell "c" + i, so a config must name its columns c0, c1 and so on
// to show it.
Json staticRows(const QList<QStringList> &values)
{
    Json rows = Json::array();
    for (const QStringList &row : values) {
        Json cells = Json::object();
        for (int i = 0; i < row.size(); ++i)
            cells["c" + std::to_string(i)] = {{"value", row[i].toStdString()}};
        rows.push_back({{"cells", cells}});
    }
    return rows;
}

} // namespace

class TstTableFit : public QObject {
    Q_OBJECT

    table::Measure m_measure{&fakeWidth};

    // A mode other than grid, line or horizontal is measured as vertical, as happens for a Model
    // made from a null config. The null records leave the rows to staticRows.
    QSizeF need(const table::Model &model)
    {
        const auto rows = table::viewRecords(model, Json());
        if (model.mode == u"grid")
            return m_measure.needGrid(model, rows);
        if (model.mode == u"line")
            return m_measure.needLine(model, rows);
        if (model.mode == u"horizontal")
            return m_measure.needHorizontal(model, rows);
        return m_measure.needVertical(model, rows);
    }

private Q_SLOTS:
    void init() { m_measure.clearCache(); }

    void verticalWithOnlyTheDefaultHeader()
    {
        const table::Model model{Json(), Json()};
        // "RECENTLY CALLED": 15 characters at 17 with a spacing of 2.4.
        const double text = 15 * (17 * 0.5 + 2.4);
        QCOMPARE(need(model), QSizeF(text + 16, 41));
    }

    void nothingToShowPutsNoLimit()
    {
        const table::Model model{Json(), parse(R"({"header": {"show": false}, "background": {"enabled": true}})")};
        QCOMPARE(need(model), QSizeF(0, 0));
        // A need of 0 must not limit anything: the fit stays at 1 even for a 10 x 10 space.
        QCOMPARE(m_measure.computeFit(model, {}, 10, 10), 1.0);
    }

    void fit_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("expected");
        // The fit is the smaller ratio of room on offer to room needed, here 179.5 by 41, held
        // between 0.05 and 1. A width of 0 thus gives 0.05 and not 0.
        const double needW = 15 * (17 * 0.5 + 2.4) + 16;
        QTest::newRow("half the width needed") << needW / 2 << 1000.0 << 0.5;
        QTest::newRow("more room than needed is never enlarged") << needW * 3 << 1000.0 << 1.0;
        QTest::newRow("height limits") << 1000.0 << 41 / 4.0 << 0.25;
        QTest::newRow("no width") << 0.0 << 100.0 << 0.05;
        QTest::newRow("a hundredth is held at the smallest fit") << needW / 100 << 1000.0 << 0.05;
    }
    void fit()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, expected);
        const table::Model model{Json(), Json()};
        QCOMPARE(m_measure.computeFit(model, {}, width, height), expected);
    }

    void backgroundInsetCounts()
    {
        const table::Model model{Json(), parse(R"({"background": {"enabled": true, "paddingX": 10, "paddingY": 4}})")};
        // Padding counts on both sides: 2 * 10 widens the need to 199.5, and 2 * 4 raises 41 to
        // 49.
        const double needW = 15 * (17 * 0.5 + 2.4) + 16 + 20;
        QCOMPARE(m_measure.computeFit(model, {}, needW / 2, 1000), 0.5);
        QCOMPARE(m_measure.computeFit(model, {}, 1000, 49 / 2.0), 0.5);
    }

    void verticalCellsAndSeparators()
    {
        const Json config{{"columns", parse(R"([{"id": "c0", "sizePercent": 25, "prefix": "+"},
                                                {"id": "c1", "sizePercent": 75}])")},
                          {"staticRows", staticRows({{"ab", "x"}, {"", "abcdef"}})}};
        const table::Model model{config, parse(R"({"header": {"show": false},
                                                   "separators": {"columns": {"enabled": true, "width": 4}}})")};
        // "+ab" at 30: 45 wide, needs (45 + 16) / 0.25; "abcdef" 90 + 16 + 4 in 75 %.
        QCOMPARE(need(model).width(), std::max(61 / 0.25, 110 / 0.75));
        // Two plain rows of 71 each; the column separators add width but no height. For the width,
        // 61 / 0.25 = 244 beats 110 / 0.75, because the column with the small share needs a wider
        // table.
        QCOMPARE(need(model).height(), 142.0);
    }

    void rowHeights_data()
    {
        QTest::addColumn<QByteArray>("overrides");
        QTest::addColumn<double>("second");
        // Overrides are keyed by the row index as text, so "1" is the second row. Unusable values
        // leave the computed 89, which is 71 plus 18 for the extra line.
        QTest::newRow("override wins over the extra line") << QByteArray(R"({"1": 120})") << 120.0;
        QTest::newRow("numeric text") << QByteArray(R"({"1": "90"})") << 90.0;
        QTest::newRow("zero is ignored") << QByteArray(R"({"1": 0})") << 89.0;
        QTest::newRow("not a number is ignored") << QByteArray(R"({"1": "tall"})") << 89.0;
    }
    void rowHeights()
    {
        QFETCH(QByteArray, overrides);
        QFETCH(double, second);
        const Json rows =
            parse(R"([{"cells": {"c": {"value": "1"}}}, {"cells": {"c": {"value": "2", "extra": "e"}}}])");
        const table::Model model{
            Json{{"columns", parse(R"([{"id": "c", "extra": {"enabled": true}}])")}, {"staticRows", rows}},
            Json{{"rows", {{"heightOverrides", Json::parse(overrides.constData())}}}}};
        const auto shown = table::viewRecords(model, Json());
        QCOMPARE(table::Measure::rowH(model, 0, shown[0]), 71.0);
        QCOMPARE(table::Measure::rowH(model, 1, shown[1]), second);
    }

    void horizontal()
    {
        const Json config{{"mode", "horizontal"},
                          {"columns", parse(R"([{"id": "c0", "sizePercent": 50}, {"id": "c1", "sizePercent": 50,
                                                 "extra": {"enabled": true}}])")},
                          {"staticRows", staticRows({{"abcd"}, {"ab"}})}};
        // Each column is a field with its share of the height, and the records stand side by side.
        // The taller field decides the height, 51.9 / 0.5 = 103.8, and the widest text, "abcd", is
        // 60.
        const table::Model hidden{config, parse(R"({"header": {"show": false}})")};
        // The tallest field: 36 + 14.4 (extra always counts) + 1.5 in half the height.
        QCOMPARE(need(hidden).height(), (36 + 14.4 + 1.5) / 0.5);
        // Two records of the widest block (60) with margins, the whole width theirs.
        QCOMPARE(need(hidden).width(), 2 * (60 + 16.0));
        // The header's share is capped at 0.99. At 150 % nothing would be left for the records and
        // 1 - share would turn negative; with the cap, 152 / 0.01 = 15200 wins.
        const table::Model wide{config, parse(R"({"header": {"sizePercent": 150}})")};
        const double header = 15 * (17 * 0.5 + 2.4);
        QCOMPARE(need(wide).width(), std::max((header + 16) / 0.99, 2 * 76 / (1 - 0.99)));
    }

    void lineLayout()
    {
        const Json config{{"mode", "line"},
                          {"columns", parse(R"([{"id": "c0"}, {"id": "c1"}])")},
                          {"staticRows", staticRows({{"ab", ""}, {"abc", "d"}})}};
        // An empty value still takes the width of one character, 15. The separator with its gaps
        // appears once, between the two records, for a total of 184.
        const table::Model model{config, parse(R"({"header": {"show": false}, "line": {"separator": "|"}})")};
        // Row 1: 30 + 4 + a blank 15; gap 28, "|" 15, gap 28; row 2: 45 + 4 + 15.
        QCOMPARE(need(model), QSizeF(30 + 4 + 15 + 28 + 15 + 28 + 45 + 4 + 15, 36));
    }

    void cardLines_data()
    {
        QTest::addColumn<QByteArray>("columns");
        QTest::addColumn<int>("lines");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("width");
        // Values "ab" (30 wide, line box 36) and "abc" (45 wide).
        QTest::newRow("two columns make three lines, the empty ones as tall")
            << QByteArray(R"([{"id": "c0", "gridLine": 2}, {"id": "c1", "gridLine": 2, "hAlign": "end"}])") << 3
            << 3 * 36 + 24.0 << 30 + 45 + 4.8 + 24;
        // The two blocks sit at opposite sides and need no stacking: the line stays 36 high and
        // the widths add up with a gap of 4.8. Column c2 has no value and adds no width.
        QTest::newRow("start top and end bottom lie side by side")
            << QByteArray(R"([{"id": "c0", "vAlign": "top"}, {"id": "c1", "vAlign": "bottom", "hAlign": "end"},
                              {"id": "c2", "gridLine": 3}])")
            << 3 << 3 * 36 + 24.0 << 30 + 45 + 4.8 + 24;
        // On the same side the heights add up to 72, and all three lines take that height. Only
        // the wider text, 45, counts for the width.
        QTest::newRow("both on the start side are stacked")
            << QByteArray(R"([{"id": "c0", "vAlign": "top"}, {"id": "c1", "vAlign": "bottom"},
                              {"id": "c2", "gridLine": 3}])")
            << 3 << 3 * 72 + 24.0 << 45 + 24.0;
        // The centre stays in the middle only if the 30 at the start is kept free at the end too:
        // 45 + 60 + 9.6 + 24 = 138.6.
        QTest::newRow("a centred block needs equal room on both sides")
            << QByteArray(R"([{"id": "c0"}, {"id": "c1", "hAlign": "center"}, {"id": "c2", "gridLine": 3}])") << 3
            << 3 * 36 + 24.0 << 45 + 2 * 30 + 2 * 4.8 + 24;
        QTest::newRow("a line past the last sits on the last")
            << QByteArray(R"([{"id": "c0", "gridLine": 9}])") << 1 << 36 + 24.0 << 30 + 24.0;
    }
    void cardLines()
    {
        QFETCH(QByteArray, columns);
        QFETCH(int, lines);
        QFETCH(double, height);
        QFETCH(double, width);
        const Json cols = Json::parse(columns.constData());
        QCOMPARE(table::Measure::lineCount(int(cols.size())), lines);
        const table::Model model{Json{{"mode", "grid"}, {"columns", cols}, {"staticRows", staticRows({{"ab", "abc"}})}},
                                 Json()};
        const auto [h, w] = m_measure.cardNeed(model, table::viewRecords(model, Json()), 1);
        QCOMPARE(h, height);
        QCOMPARE(w, width);
    }

    void three()
    {
        QCOMPARE(table::Measure::three(0, 50, 0, 4.8), 50.0);
        // The arguments are start, centre, end and gap. With a centre the side is counted twice,
        // 50 + 60 + 9.6 = 119.6; without one, start and end need a single gap, and a lone block
        // needs none.
        QCOMPARE(table::Measure::three(30, 50, 0, 4.8), 50 + 60 + 9.6);
        QCOMPARE(table::Measure::three(30, 0, 20, 4.8), 54.8);
        QCOMPARE(table::Measure::three(30, 0, 0, 4.8), 30.0);
    }

    void grid_data()
    {
        QTest::addColumn<QByteArray>("grid");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSizeF>("expected");
        // Cards of one column: 36 + 24 high, 30 + 24 wide; featured at 1.6: 57.6 + 24 high, 48 + 24 wide.
        QTest::newRow("3 x 2 cards counted whatever the rows")
            << QByteArray(R"({"columns": 3, "rows": 2, "gap": 10})") << 1 << QSizeF(3 * 54 + 20, 2 * 60 + 10);
        // The featured card and the rest each get half the width and give up half of the gap: (72
        // + 5) / 0.5 = 154 beats (54 + 5) / 0.5 = 118. The height is not split, so the taller 81.6
        // counts.
        QTest::newRow("featured beside")
            << QByteArray(R"({"columns": 1, "rows": 1, "gap": 10, "featured": {"enabled": true, "sizePercent": 50}})")
            << 2 << QSizeF(std::max((72 + 5) / 0.5, (54 + 5) / 0.5), std::max(60.0, 81.6));
        QTest::newRow("featured above") << QByteArray(R"({"columns": 1, "rows": 1, "gap": 10, "direction": "vertical",
                              "featured": {"enabled": true, "sizePercent": 50}})")
                                        << 2 << QSizeF(72, std::max((81.6 + 5) / 0.5, (60 + 5) / 0.5));
        // With no text to measure, the width comes from padding alone, yet the enlarged line box
        // still counts: 57.6 + 24 = 81.6.
        QTest::newRow("featured without rows is lines high and twice the padding wide")
            << QByteArray(R"({"columns": 1, "rows": 1, "gap": 0, "featured": {"enabled": true, "sizePercent": 50}})")
            << 0 << QSizeF(48, 57.6 + 24);
    }
    void grid()
    {
        QFETCH(QByteArray, grid);
        QFETCH(int, rows);
        QFETCH(QSizeF, expected);
        QList<QStringList> values;
        for (int i = 0; i < rows; ++i)
            values << QStringList{QStringLiteral("ab")};
        const table::Model model{Json{{"mode", "grid"},
                                      {"columns", parse(R"([{"id": "c0"}])")},
                                      {"grid", Json::parse(grid.constData())},
                                      {"staticRows", staticRows(values)}},
                                 Json()};
        const QSizeF got = need(model);
        QCOMPARE(got.width(), expected.width());
        QVERIFY2(qFuzzyCompare(got.height(), expected.height()), qPrintable(QString::number(got.height())));
    }

    void memoStartsAgainPastItsLimit()
    {
        // Counts the real measurements, so a look-up answered from the memo leaves it unchanged.
        // The lambda captures it by reference, so it must outlive measure.
        int calls = 0;
        table::Measure measure([&calls](const QString &text, const table::TextStyle &style) {
            ++calls;
            return fakeWidth(text, style);
        });
        const Json font = table::font(Json());
        measure.tw(QStringLiteral("first"), font);
        measure.tw(QStringLiteral("first"), font);
        QCOMPARE(calls, 1);
        // The same text in another size is another entry.
        measure.tw(QStringLiteral("first"), font, 2);
        QCOMPARE(calls, 2);
        for (int i = 0; i < 2999; ++i)
            measure.tw(QString::number(i), font);
        // 2 + 2999 entries: the limit is tested at the start of a look-up, so the memo can hold
        // one more than 3000.
        QCOMPARE(measure.cacheSize(), 3001);
        // The look-up that finds more than 3000 entries empties the memo first.
        measure.tw(QStringLiteral("first"), font);
        QCOMPARE(measure.cacheSize(), 1);
        // "first" was in the memo, yet it is measured again because the emptying comes before the
        // search.
        QCOMPARE(calls, 2 + 2999 + 1);
    }
};

QTEST_GUILESS_MAIN(TstTableFit)
#include "tst_tablefit.moc"
