/*
 * Checks where the table layout puts texts, fills and separator lines, using a made-up text
 * measure so that widths follow from letter counts. A test writes its settings as JSON, build()
 * turns them into a model, picks the rows to show and lays them out in a given size, and the
 * returned Built is searched by shown text, kind or colour. The expected numbers are worked out by
 * hand from the size offered, the paddings and the shares in the settings. The test class has no
 * fields, so no test depends on another having run first.
 */
#include <QtTest>

#include "widgets/tablelayout.h"

using table::Json;
using Kind = table::SceneItem::Kind;

namespace {

// A width is the letter count times half the font size plus the letter spacing: "abcd" at size 20
// with spacing 1 measures 4 * (10 + 1) = 44. No font is consulted, so the fitting and cutting
// tests give the same numbers on any machine.
double fakeWidth(const QString &text, const table::TextStyle &style)
{
    return double(text.size()) * (style.size * 0.5 + style.letterSpacing);
}

// Colours are written "~RRGGBB" in the raw strings below: moc misreads a number sign inside them.
Json parse(const char *text)
{
    // A ~ cannot stand for itself in these texts, as each one is replaced. Json::parse throws on
    // malformed text, so a typing slip in a raw string ends the test with an exception instead of
    // passing as an empty setting.
    return Json::parse(QByteArray(text).replace('~', '#').toStdString());
}

// Builds the staticRows setting from plain lists. Values are keyed by position, so the row "A1",
// "3" gets a cell c0 with the value "A1" and a cell c1 with the value "3". The column ids in a
// test must use the same names, because static cells are looked up by column id.
Json staticRows(const QList<QStringList> &values)
{
    // Starting from an explicit array keeps an empty list of rows an empty array; a default Json
    // would stay null.
    Json rows = Json::array();
    for (const QStringList &row : values) {
        Json cells = Json::object();
        for (int i = 0; i < row.size(); ++i)
            cells["c" + std::to_string(i)] = {{"value", row[i].toStdString()}};
        rows.push_back({{"cells", cells}});
    }
    return rows;
}

// Holds one finished scene and answers questions about it. The lists are copies in scene order, so
// index 0 is the item that entered the scene first, and some tests rely on that to tell the first
// record's fill from the next.
struct Built {
    table::Scene scene;

    QList<table::TextItem> texts() const
    {
        QList<table::TextItem> out;
        for (const auto &item : scene.items) {
            if (item.kind == Kind::Text)
                out << item.text;
        }
        return out;
    }
    // Finds the first item whose whole text equals the given one, so a value must be asked for as
    // it is shown, after upper-casing or cutting; a prefix is an item of its own. The result is
    // empty when nothing matches, which is how a test proves that a text was left out.
    std::optional<table::TextItem> text(const QString &shown) const
    {
        for (const auto &t : texts()) {
            if (t.text == shown)
                return t;
        }
        return std::nullopt;
    }
    QList<table::SceneItem> of(Kind kind) const
    {
        QList<table::SceneItem> out;
        for (const auto &item : scene.items) {
            if (item.kind == kind)
                out << item;
        }
        return out;
    }
    // Whole colours are compared, alpha included, so a half-transparent red does not count as
    // Qt::red.
    QList<table::SceneItem> fills(const QColor &color) const
    {
        QList<table::SceneItem> out;
        for (const auto &item : of(Kind::Fill)) {
            if (item.color == color)
                out << item;
        }
        return out;
    }
};

// Runs the whole path from settings to scene. The records argument is null because these tests
// take their rows from staticRows. The scale is the design scale, which the layout multiplies by
// the fit it works out itself.
Built build(const Json &config, const Json &layout, QSizeF size, double scale = 1)
{
    const table::Model model{config, layout};
    table::Measure measure(&fakeWidth);
    table::Layout lay(model, measure, nullptr, scale);
    return Built{lay.build(size, table::viewRecords(model, Json()))};
}

// Two equal halves, the second aligned to the end with a prefix. In a 400 wide table each column
// is 200 wide, and in horizontal mode the same shares divide the height.
const char *kTwoColumns = R"([{"id": "c0", "sizePercent": 50}, {"id": "c1", "sizePercent": 50, "hAlign": "end",
                              "prefix": "Desk "}])";

} // namespace

// Qt Test runs the private slots as tests, so a helper placed among them would be run as one too.
// A slot ending in _data is not a test: it fills the table for the slot of the same name, which
// then runs once per row.
class TstTableLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void verticalRowsAndHeader()
    {
        const Json config{{"columns", parse(kTwoColumns)}, {"staticRows", staticRows({{"A1", "3"}, {"A2", "4"}})}};
        const Json layout = parse(R"({"rows": {"background": "~FF0000", "altBackground": "~00FF00"}})");
        const Built b = build(config, layout, QSizeF(400, 400));
        // The header and two rows need 41 + 2 * 71 = 183 of the 400 offered, so nothing shrinks.
        // The space left below stays empty; the rows are not stretched to fill it.
        QCOMPARE(b.scene.fit, 1.0);
        // The default header text is "Recently called" in the model; it is already in capitals
        // when it reaches the scene, so that is the form to search for.
        const auto header = b.text(QStringLiteral("RECENTLY CALLED"));
        QVERIFY(header);
        QCOMPARE(header->box.left(), 8.0);
        // A1 sits 8 in from the start of its row, centred in the 71 high row below the header.
        const auto a1 = b.text(QStringLiteral("A1"));
        QVERIFY(a1);
        QCOMPARE(a1->box.left(), 8.0);
        QCOMPARE(a1->box.center().y(), 41 + 71 / 2.0);
        // The end-aligned desk ends 8 before the table's end, its prefix whole before it.
        const auto desk = b.text(QStringLiteral("3"));
        QVERIFY(desk);
        QCOMPARE(desk->box.right(), 392.0);
        QCOMPARE(b.text(QStringLiteral("Desk "))->box.right(), desk->box.left());
        QCOMPARE(b.fills(Qt::red).size(), 1);
        // The first row lies right below the 41 high header and takes the background; the second
        // starts at 41 + 71 = 112 and takes altBackground.
        QCOMPARE(b.fills(Qt::red)[0].rect, QRectF(0, 41, 400, 71));
        QCOMPARE(b.fills(Qt::green)[0].rect, QRectF(0, 112, 400, 71));
        // With the header shown every row has its top line.
        QCOMPARE(b.of(Kind::Separator).size(), 2);
        QCOMPARE(b.of(Kind::Separator)[0].rect, QRectF(0, 41, 400, 1.5));
    }

    void hiddenHeaderDropsTheFirstLine()
    {
        const Json config{{"columns", parse(kTwoColumns)}, {"staticRows", staticRows({{"A1", "3"}, {"A2", "4"}})}};
        const Built b = build(config, parse(R"({"header": {"show": false}})"), QSizeF(400, 400));
        QVERIFY(!b.text(QStringLiteral("RECENTLY CALLED")));
        // Without a header the rows start at 0, and the line on top of the first row is left out.
        // The one that remains is the top line of the second row, at 71.
        QCOMPARE(b.of(Kind::Separator).size(), 1);
        QCOMPARE(b.of(Kind::Separator)[0].rect.top(), 71.0);
    }

    void fitShrinksEverything()
    {
        const Json config{{"columns", parse(kTwoColumns)}, {"staticRows", staticRows({{"A1", "3"}})}};
        // Height needed: 41 + 71 = 112; half of it offered.
        const Built b = build(config, Json(), QSizeF(400, 56));
        QCOMPARE(b.scene.fit, 0.5);
        QCOMPARE(b.text(QStringLiteral("A1"))->scale, 0.5);
        // The padding shrinks together with the text: 8 * 0.5 = 4.
        QCOMPARE(b.text(QStringLiteral("A1"))->box.left(), 4.0);
        // A design scale multiplies with the fit.
        const Built scaled = build(config, Json(), QSizeF(800, 112), 2);
        // At design scale 2 the table needs 2 * 112 = 224 in height and gets 112, so the fit is
        // 0.5 again, and the final factor s is 2 * 0.5 = 1.
        QCOMPARE(scaled.scene.fit, 0.5);
        QCOMPARE(scaled.scene.s, 1.0);
    }

    void longValuesAreCutAfterTheirPrefix()
    {
        // The fit makes room for every value down to its smallest factor; past that the value gives way.
        const Json config{{"columns", parse(R"([{"id": "c0", "sizePercent": 100, "prefix": "No. "}])")},
                          {"staticRows", staticRows({{QString(500, QLatin1Char('W'))}})}};
        const Built b = build(config, parse(R"({"header": {"show": false}})"), QSizeF(200, 400));
        QCOMPARE(b.scene.fit, 0.05);
        const auto texts = b.texts();
        // With the header hidden the scene holds just the prefix and the value, in that order. The
        // prefix has to stay whole; the value alone is shortened.
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0].text, QStringLiteral("No. "));
        QVERIFY(texts[1].text.endsWith(QStringLiteral("…")));
        QVERIFY(texts[1].text.size() < 500);
        // The end padding shrinks with the fit to 8 * 0.05 = 0.4, so the cut value may reach
        // 199.6. The 1e-9 allows for rounding when widths are added up.
        QVERIFY(texts[1].box.right() <= 200 - 8 * 0.05 + 1e-9);
        QCOMPARE(texts[1].box.left(), texts[0].box.right());
    }

    void emptyValuesKeepTheirLine()
    {
        const Json config{{"columns", parse(R"([{"id": "c0", "extra": {"enabled": true}}])")},
                          {"staticRows", staticRows({{""}})}};
        const Built b = build(config, Json(), QSizeF(400, 400));
        // A no-break space holds the value line; no extra line for an empty extra.
        QVERIFY(b.text(QString(QChar(0x00A0))));
        // The two texts are the header and the held value line; a third would mean that the empty
        // extra had been given a line.
        QCOMPARE(b.texts().size(), 2);
    }

    void rightToLeftMirrorsPlaces()
    {
        Json config{{"columns", parse(kTwoColumns)}, {"staticRows", staticRows({{"A1", "3"}})}, {"direction", "rtl"}};
        const Built b =
            build(config, parse(R"({"separators": {"columns": {"enabled": true, "width": 2}}})"), QSizeF(400, 400));
        QCOMPARE(b.text(QStringLiteral("A1"))->box.right(), 392.0);
        QVERIFY(b.text(QStringLiteral("A1"))->rtl);
        // The desk column is at the left, its prefix to the right of the value.
        QCOMPARE(b.text(QStringLiteral("3"))->box.left(), 8.0);
        QVERIFY(b.text(QStringLiteral("Desk "))->box.left() >= b.text(QStringLiteral("3"))->box.right());
        // The second column's start-edge line sits on the right edge of its cell.
        bool found = false;
        // Mirrored, the second column spans 0 to 200, so a 2 wide line inside its right edge
        // starts at 198. Row lines are in the same list, hence the search for an exact rectangle
        // instead of an index.
        for (const auto &sep : b.of(Kind::Separator))
            found = found || sep.rect == QRectF(198, 41, 2, 71);
        QVERIFY(found);
    }

    void horizontalRecordsAsColumns()
    {
        const Json config{{"mode", "horizontal"},
                          {"columns", parse(kTwoColumns)},
                          {"staticRows", staticRows({{"A1", "3"}, {"A2", "4"}})}};
        const Built b = build(config, parse(R"({"rows": {"background": "~FF0000"}})"), QSizeF(1000, 400));
        QCOMPARE(b.scene.fit, 1.0);
        // Header column 30 % wide; the two records share the rest.
        QCOMPARE(b.fills(Qt::red)[0].rect, QRectF(300, 0, 350, 400));
        // The header column leaves 700, so each record is 350 wide; the second starts at 300 + 350
        // = 650 and its text 8 further in.
        QCOMPARE(b.text(QStringLiteral("A2"))->box.left(), 650 + 8.0);
        // Fields stack from the top: the desk field starts half way down, with its top line.
        QVERIFY(b.text(QStringLiteral("4"))->box.top() > 200);
        bool line = false;
        // In this mode sizePercent is a share of the height: 50 % of 400 puts the second field at
        // 200. The rectangle sought is that field's line within the second record.
        for (const auto &sep : b.of(Kind::Separator))
            line = line || sep.rect == QRectF(650, 200, 350, 1.5);
        QVERIFY(line);
    }

    void lineViewSeparatesRowsOnly()
    {
        const Json config{{"mode", "line"},
                          {"columns", parse(R"([{"id": "c0"}])")},
                          {"staticRows", staticRows({{"A"}, {"B"}, {"C"}})}};
        const Built b = build(config, parse(R"({"line": {"separator": "|", "align": "end"}})"), QSizeF(2000, 200));
        int bars = 0;
        for (const auto &t : b.texts())
            bars += t.text == u"|";
        // Bars stand between records, so three records give two; the header adds none.
        QCOMPARE(bars, 2);
        QVERIFY(b.text(QStringLiteral("RECENTLY CALLED"))->box.right() < b.text(QStringLiteral("A"))->box.left());
        // The whole line sits at the end.
        QCOMPARE(b.text(QStringLiteral("C"))->box.right(), 2000.0);
        QVERIFY(b.text(QStringLiteral("A"))->box.right() < b.text(QStringLiteral("|"))->box.left());
    }

    // The points are the top left corners of the cards a to d. In 320 x 210 with a gap of 10 a
    // cell is (320 - 20) / 3 = 100 wide and (210 - 10) / 2 = 100 high, so neighbours are 110
    // apart. Row by row, d wraps below a; column by column, two rows fill a column and c already
    // opens the next.
    void gridFillOrder_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QList<QPointF>>("cells");
        QTest::newRow("row by row") << "horizontal" << QList<QPointF>{{0, 0}, {110, 0}, {220, 0}, {0, 110}};
        QTest::newRow("column by column") << "vertical" << QList<QPointF>{{0, 0}, {0, 110}, {110, 0}, {110, 110}};
    }
    void gridFillOrder()
    {
        QFETCH(QString, direction);
        QFETCH(QList<QPointF>, cells);
        const Json config{{"mode", "grid"},
                          {"columns", parse(R"([{"id": "c0"}])")},
                          {"grid", {{"columns", 3}, {"rows", 2}, {"gap", 10}, {"direction", direction.toStdString()}}},
                          {"staticRows", staticRows({{"a"}, {"b"}, {"c"}, {"d"}})}};
        const Built b =
            build(config, parse(R"({"cards": {"colorMode": "palette", "paletteId": "sunset"}})"), QSizeF(320, 210));
        QCOMPARE(b.scene.fit, 1.0);
        const QStringList sunset{"#f97316", "#ef4444", "#ec4899", "#8b5cf6"};
        const auto cards = b.of(Kind::Fill);
        // Four records in a grid of six cells give four cards; an unused cell gets no fill.
        QCOMPARE(cards.size(), 4);
        const QStringList letters{"a", "b", "c", "d"};
        for (int k = 0; k < 4; ++k) {
            const QRectF text = b.text(letters[k])->box;
            // The card is found by the text it encloses, which ties each letter to its place and
            // colour without relying on the order of the fills.
            const auto card = std::find_if(cards.begin(), cards.end(),
                                           [&text](const table::SceneItem &c) { return c.rect.contains(text); });
            QVERIFY(card != cards.end());
            QCOMPARE(card->rect.topLeft(), cells[k]);
            QCOMPARE(card->rect.size(), QSizeF(100, 100));
            // Colours follow the record number and not the position, so c has the third colour in
            // both directions.
            QCOMPARE(card->color.name(), sunset[k]);
            QCOMPARE(card->radius, 12.0);
        }
    }

    // The ocean palette has four colours, so the fifth card starts over with the first one. The
    // custom list mixes a colour name with a three-digit form to show that both are read. Without
    // colorMode the paletteId has no effect.
    void palettes_data()
    {
        QTest::addColumn<QByteArray>("cards");
        QTest::addColumn<QStringList>("colours");
        QTest::newRow("palette wraps") << QByteArray(R"({"colorMode": "palette", "paletteId": "ocean"})")
                                       << QStringList{"#0ea5e9", "#2563eb", "#14b8a6", "#6366f1", "#0ea5e9", "#2563eb"};
        QTest::newRow("custom palette") << QByteArray(R"({"colorMode": "palette", "paletteId": "custom",
                                                          "customPalette": ["red", "~00F"]})")
                                        << QStringList{"#ff0000", "#0000ff", "#ff0000",
                                                       "#0000ff", "#ff0000", "#0000ff"};
        QTest::newRow("unknown palette takes the card colour")
            << QByteArray(R"({"colorMode": "palette", "paletteId": "nope", "color": "~123456"})")
            << QStringList(6, QStringLiteral("#123456"));
        QTest::newRow("single colour mode")
            << QByteArray(R"({"paletteId": "ocean"})") << QStringList(6, QStringLiteral("#f1f5f9"));
    }
    void palettes()
    {
        QFETCH(QByteArray, cards);
        QFETCH(QStringList, colours);
        // The grid gets no size here, and seven records are offered for six expected colours: the
        // default grid holds six cards and g is dropped.
        const Json config{{"mode", "grid"},
                          {"columns", parse(R"([{"id": "c0"}])")},
                          {"staticRows", staticRows({{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}})}};
        const Built b = build(config, Json{{"cards", parse(cards.constData())}}, QSizeF(600, 400));
        QStringList got;
        for (const auto &fill : b.of(Kind::Fill))
            got << fill.color.name();
        QCOMPARE(got, colours);
    }

    // The featured card gives up half the gap and the grid the other half. Beside the grid it is
    // 300 - 5 = 295 wide and the cells start at 305; stacked, 30 % of 400 is 120, less 5 is 115,
    // and the cells start at 125. At the end it moves to 1000 - 295 = 705 or 400 - 115 = 285, and
    // the cells start at 0.
    void featuredCard_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QRectF>("featured");
        QTest::addColumn<QPointF>("firstCell");
        // 1000 x 400, gap 10, featured 30 %: 300 - 5 long.
        QTest::newRow("beside, at the start") << "horizontal"
                                              << "start" << QRectF(0, 0, 295, 400) << QPointF(305, 0);
        QTest::newRow("beside, at the end") << "horizontal"
                                            << "end" << QRectF(705, 0, 295, 400) << QPointF(0, 0);
        QTest::newRow("above") << "vertical"
                               << "start" << QRectF(0, 0, 1000, 115) << QPointF(0, 125);
        QTest::newRow("below") << "vertical"
                               << "end" << QRectF(0, 285, 1000, 115) << QPointF(0, 0);
    }
    void featuredCard()
    {
        QFETCH(QString, direction);
        QFETCH(QString, position);
        QFETCH(QRectF, featured);
        QFETCH(QPointF, firstCell);
        const Json config{
            {"mode", "grid"},
            {"columns", parse(R"([{"id": "c0"}])")},
            {"grid",
             {{"columns", 2},
              {"rows", 1},
              {"gap", 10},
              {"direction", direction.toStdString()},
              {"featured", {{"enabled", true}, {"position", position.toStdString()}, {"sizePercent", 30}}}}},
            {"staticRows", staticRows({{"a"}, {"b"}})}};
        const Built b = build(config, parse(R"({"cards": {"colorMode": "palette"}})"), QSizeF(1000, 400));
        QCOMPARE(b.scene.fit, 1.0);
        const auto fills = b.of(Kind::Fill);
        QCOMPARE(fills.size(), 2);
        // The featured card takes the first record and comes first in the scene even when it is
        // placed at the end, so the two fills can be told apart by index.
        QCOMPARE(fills[0].rect, featured);
        QCOMPARE(fills[0].color.name(), QStringLiteral("#0f172a"));
        // The featured card's text: its own colour and the larger factor.
        QCOMPARE(b.text(QStringLiteral("a"))->style.color.name(), QStringLiteral("#ffffff"));
        QCOMPARE(b.text(QStringLiteral("a"))->style.size, 30 * 1.6);
        // The palette count starts at the first grid cell.
        QCOMPARE(fills[1].rect.topLeft(), firstCell);
        QCOMPARE(fills[1].color.name(), QStringLiteral("#0ea5e9"));
    }

    void featuredWithoutRows()
    {
        const Json config{{"mode", "grid"}, {"grid", {{"featured", {{"enabled", true}}}}}};
        const Built b = build(config, Json(), QSizeF(600, 400));
        // The featured card needs a record to show; enabling it without rows draws nothing.
        QVERIFY(b.of(Kind::Fill).isEmpty());
    }

    void cardLinesAndBands()
    {
        // Two columns give three lines; both on line 2, one at each edge.
        const Json config{{"mode", "grid"},
                          {"columns", parse(R"([{"id": "c0", "gridLine": 2}, {"id": "c1", "gridLine": 9,
                                                 "hAlign": "end"}])")},
                          {"grid", {{"columns", 1}, {"rows", 1}}},
                          {"staticRows", staticRows({{"ab", "cd"}})}};
        // Without padding the texts reach the card's own edges, so their places can be compared
        // with 0 and 600.
        const Built b = build(config, parse(R"({"cards": {"padding": 0}})"), QSizeF(600, 300));
        QCOMPARE(b.scene.fit, 1.0);
        const auto ab = b.text(QStringLiteral("ab")), cd = b.text(QStringLiteral("cd"));
        QCOMPARE(ab->box.left(), 0.0);
        QCOMPARE(ab->box.center().y(), 150.0);
        // Line 9 is held to the last line, at the end edge.
        QCOMPARE(cd->box.right(), 600.0);
        QCOMPARE(cd->box.center().y(), 250.0);
    }

    void zoneOfSeveralColumnsWithAnExtraIsTwoRows()
    {
        const Json config{{"mode", "grid"},
                          {"columns", parse(R"([{"id": "c0"}, {"id": "c1", "extra": {"enabled": true}},
                                                 {"id": "c2", "gridLine": 3}])")},
                          {"grid", {{"columns", 1}, {"rows", 1}}},
                          {"staticRows", parse(R"([{"cells": {"c0": {"value": "ab"},
                                                   "c1": {"value": "cd", "extra": "xy"}}}])")}};
        const Built b = build(config, parse(R"({"cards": {"padding": 0}})"), QSizeF(600, 300));
        const auto ab = b.text(QStringLiteral("ab")), cd = b.text(QStringLiteral("cd")),
                   xy = b.text(QStringLiteral("xy"));
        // This comes before the boxes are read, because reading through an empty optional is
        // undefined.
        QVERIFY(ab && cd && xy);
        // Values side by side with the gap, the extra under its own column's slot.
        QCOMPARE(cd->box.left(), ab->box.right() + 4.8);
        QCOMPARE(xy->box.left(), cd->box.left());
        QVERIFY(xy->box.top() >= cd->box.bottom() - 1e-9);
    }
};

// The class is defined in a source file, so its moc output is included after it; without that the
// class has no meta-object code and the program does not link.
QTEST_MAIN(TstTableLayout)
#include "tst_tablelayout.moc"
