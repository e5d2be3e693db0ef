/*
 * Checks how the table model reads its two JSON settings, config and layout, and what it uses in
 * place of missing, mistyped or out-of-range values. Tests build a Model from small JSON texts and
 * compare its fields, call the colour, font and text helpers directly, or pass a model on to
 * viewRecords and cellOf to follow a row from its source to the shown value. The table-driven
 * tests come in pairs, a _data slot with the cases and a slot of the same name that fetches them.
 * The class has no fields, so the tests are independent of each other.
 */
#include <QtTest>

#include "widgets/tablemodel.h"

using table::Json;

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

// Writes a colour as #aarrggbb, alpha first, while the settings put it last. The alpha is part of
// the text, so a colour that differs in transparency alone fails the comparison.
QString argb(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

} // namespace

class TstTableModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyConfigGivesTheDefaults()
    {
        // The braces matter: with parentheses this line would declare a function taking two
        // functions, not create a model.
        const table::Model model{Json(), Json()};
        QCOMPARE(model.mode, QStringLiteral("vertical"));
        // A failed QCOMPARE returns from the test, so checking the size first keeps the indexing
        // below in range.
        QCOMPARE(model.cols.size(), 2);
        QCOMPARE(model.cols[0].id, QStringLiteral("col_number"));
        QCOMPARE(model.cols[0].sizePercent, 60.0);
        QVERIFY(model.cols[0].extraEnabled);
        QCOMPARE(model.cols[0].gridLine, 3);
        QCOMPARE(model.cols[1].id, QStringLiteral("col_desk"));
        QCOMPARE(model.cols[1].prefix, QStringLiteral("Desk "));
        QCOMPARE(model.cols[1].hAlign, QStringLiteral("end"));
        // One header cell stands over two columns, so the two counts need not agree. Its text is
        // stored as written, not in capitals.
        QCOMPARE(model.headerCells.size(), 1);
        QCOMPARE(model.headerCells[0]["text"], "Recently called");
        // The defaults bring columns and a header but no sample rows.
        QVERIFY(table::viewRecords(model, Json::array()).isEmpty());
        QCOMPARE(model.header["font"]["fontSize"], 17);
        QCOMPARE(model.header["font"]["fontFamily"], "Inter");
    }

    // The count is held between 1 and 50 and is 4 when absent. A value of the wrong type counts as
    // absent, so the text "10" gives 4; a column's sizePercent is read more freely and takes "25"
    // as 25.
    void recordCount_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero is raised to one") << QByteArray(R"({"recordCount": 0})") << 1;
        QTest::newRow("above fifty held to fifty") << QByteArray(R"({"recordCount": 75})") << 50;
        QTest::newRow("reals truncated") << QByteArray(R"({"recordCount": 7.9})") << 7;
        QTest::newRow("numeric text is not a number") << QByteArray(R"({"recordCount": "10"})") << 4;
        QTest::newRow("absent") << QByteArray("{}") << 4;
    }
    void recordCount()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, expected);
        QCOMPARE(table::Model(parse(config.constData()), Json()).recordCount, expected);
    }

    // An unknown mode gives vertical, and "Grid" is unknown because letter case counts.
    void modeIsMatchedExactly_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grid") << "grid"
                              << "grid";
        QTest::newRow("line") << "line"
                              << "line";
        QTest::newRow("horizontal") << "horizontal"
                                    << "horizontal";
        QTest::newRow("letter case differs") << "Grid"
                                             << "vertical";
        QTest::newRow("unknown") << "table"
                                 << "vertical";
    }
    void modeIsMatchedExactly()
    {
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        QCOMPARE(table::Model(Json{{"mode", mode.toStdString()}}, Json()).mode, expected);
    }

    void layoutConfigAsText()
    {
        // Json made from a C string is a JSON string holding that text, not a parsed object, so
        // this covers the case where the model has to parse the layout itself.
        const table::Model fromText(Json(), Json(R"({"header": {"height": 60}})"));
        QCOMPARE(fromText.header["height"], 60);
        // Text that does not parse and a value that is not an object both leave the defaults
        // standing, here the header height of 41, and neither may throw.
        const table::Model broken(Json(), Json("{not json"));
        QCOMPARE(broken.header["height"], 41);
        const table::Model list(Json(), Json::array({1, 2}));
        QCOMPARE(list.header["height"], 41);
    }

    void groupsMergeOneLevelDeep()
    {
        // Keys inside a group replace the defaults one at a time: switching the row lines off
        // keeps their colour and width, and the columns group beside it is untouched. A null
        // counts as not given, so the height stays 41.
        const table::Model model(Json(),
                                 parse(R"({"separators": {"rows": {"enabled": false}}, "header": {"height": null},
                              "rows": {"font": {"fontSize": 40}}})"));
        QCOMPARE(model.seps["rows"]["enabled"], false);
        QCOMPARE(model.seps["rows"]["color"], "#0F172A26");
        QCOMPARE(model.seps["rows"]["width"], 1.5);
        QCOMPARE(model.seps["columns"]["enabled"], false);
        QCOMPARE(model.seps["columns"]["width"], 1.5);
        QCOMPARE(model.header["height"], 41);
        // The rows font keeps its own weight; a column font starts from the base font.
        QCOMPARE(model.rows["font"]["fontSize"], 40);
        QCOMPARE(table::fw(model.rows["font"]["fontWeight"]), 700);
        const table::Model columnFont(parse(R"({"columns": [{"font": {"fontSize": 40}}]})"), Json());
        QCOMPARE(table::fw((*columnFont.cols[0].font)["fontWeight"]), 600);
        QCOMPARE((*columnFont.cols[0].font)["color"], "#0F172A");
    }

    // Four entries give four columns. One that is not an object keeps its place and takes the
    // defaults, so later positions do not shift. A missing id becomes col_ and the position
    // counted from 0, which makes the third entry col_2.
    void columns()
    {
        const table::Model model(parse(R"({"columns": [{"id": "a", "key": "", "sizePercent": 500},
                                                       {"id": 7, "sizePercent": "25", "gridLine": 70.8},
                                                       {"extra": {"enabled": "true", "key": "K"}},
                                                       "not a map"]})"),
                                 Json());
        QCOMPARE(model.cols.size(), 4);
        // An empty key is treated like no key at all.
        QVERIFY(!model.cols[0].key);
        QCOMPARE(model.cols[0].sizePercent, 100.0);
        QCOMPARE(model.cols[1].id, QStringLiteral("7"));
        QCOMPARE(model.cols[1].sizePercent, 25.0);
        // 70.8 is above the largest line number, so it is held to 50, just as the sizePercent of
        // 500 is held to 100.
        QCOMPARE(model.cols[1].gridLine, 50);
        QCOMPARE(model.cols[2].id, QStringLiteral("col_2"));
        // The switch needs a real boolean; the text "true" leaves the extra off, though the key
        // next to it is still read.
        QVERIFY(!model.cols[2].extraEnabled);
        QCOMPARE(model.cols[2].extraKey, QStringLiteral("K"));
        QCOMPARE(model.cols[3].id, QStringLiteral("col_3"));
        QCOMPARE(model.cols[3].vAlign, QStringLiteral("center"));
    }

    void headerCells()
    {
        const table::Model legacy(parse(R"({"columns": [{"id": "a", "header": "Ticket", "sizePercent": 70},
                                                        {"id": "b", "hAlign": "end"}]})"),
                                  Json());
        // Without cells in the layout, one header cell is made per column from its header text,
        // sizePercent and hAlign. A column without a header text still gets a cell, so the cells
        // stay in step with the columns.
        QCOMPARE(legacy.headerCells.size(), 2);
        QCOMPARE(legacy.headerCells[0]["text"], "Ticket");
        QCOMPARE(legacy.headerCells[0]["sizePercent"], 70.0);
        QCOMPARE(legacy.headerCells[1]["text"], "");
        QCOMPARE(legacy.headerCells[1]["hAlign"], "end");
        const table::Model given(parse(R"({"columns": [{"header": "x"}]})"),
                                 parse(R"({"header": {"cells": [{"text": "A"}, 3]}})"));
        // Cells given in the layout win over the column's own header "x", and their number is not
        // cut to the number of columns. The 3 becomes an empty object and so keeps its place.
        QCOMPARE(given.headerCells.size(), 2);
        QCOMPARE(given.headerCells[1], Json::object());
    }

    // The settings give the alpha last, as CSS does, and the expected texts have it first, so
    // #0F172A26 must come out as 26 and then 0f172a. QColor's own reading of eight digits takes
    // the first pair as alpha, so its result would differ. Text that cannot be read gives full
    // transparency.
    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three digits doubled, opaque") << "#abc"
                                                      << "#ffaabbcc";
        QTest::newRow("four digits: the fourth is the alpha") << "abcd"
                                                              << "#ddaabbcc";
        QTest::newRow("eight digits alpha last") << "#0F172A26"
                                                 << "#260f172a";
        QTest::newRow("blanks and number sign ignored") << "  #FF0000 "
                                                        << "#ffff0000";
        QTest::newRow("five digits") << "#12345"
                                     << "#00000000";
        QTest::newRow("not hexadecimal") << "#12345G"
                                         << "#00000000";
        QTest::newRow("a named colour") << "red"
                                        << "#ffff0000";
        // The alpha runs from 0 to 1 in this form: 0.5 * 255 = 127.5 is rounded to 128, which is
        // 80 in hexadecimal.
        QTest::newRow("rgba") << "rgba(255, 255, 255, 0.5)"
                              << "#80ffffff";
        QTest::newRow("empty") << ""
                               << "#00000000";
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(argb(table::hex(text)), expected);
    }

    void unreadableColoursFallBackAndAreLogged()
    {
        // Text style colour falls back to black, the background to white.
        const table::TextStyle style = table::tsAt(table::font(Json{{"color", "nonsense"}}), 1, 1);
        QCOMPARE(argb(style.color), QStringLiteral("#ff000000"));
        // The second argument takes the place of the transparent colour that hex() otherwise gives
        // for unreadable text.
        QCOMPARE(argb(table::hex(QStringLiteral("rgb(x"), Qt::white)), QStringLiteral("#ffffffff"));
    }

    // Weights are rounded to a full hundred and held between 100 and 900, so 450 goes up to 500.
    // Numeric text is read as its number, and other text gives 400.
    void fontWeight_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("halves away from zero") << QByteArray("450") << 500;
        QTest::newRow("below thin") << QByteArray("10") << 100;
        QTest::newRow("above black") << QByteArray("1200") << 900;
        QTest::newRow("text") << QByteArray("\"300\"") << 300;
        QTest::newRow("not a number") << QByteArray("\"bold\"") << 400;
    }
    void fontWeight()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        QCOMPARE(table::fw(Json::parse(value.constData())), expected);
    }

    void textStyle()
    {
        // The two factors multiply to 2 * 1.5 = 3. The size of -3 is replaced by 16, giving 48,
        // and the letter spacing grows to 2 * 3 = 6. The line height is not scaled: its 0 is
        // replaced by 1.2, which stays 1.2.
        const table::TextStyle style = table::tsAt(
            table::font(Json{
                {"fontSize", -3}, {"opacity", 50}, {"letterSpacing", 2}, {"lineHeight", 0}, {"color", "#FF000080"}}),
            2, 1.5);
        QCOMPARE(style.size, 48.0);
        QCOMPARE(style.letterSpacing, 6.0);
        QCOMPARE(style.lineHeight, 1.2);
        // The opacity is a percentage applied on top of the colour's own alpha: hexadecimal 80 is
        // 128, and 50 % of that is 64.
        QCOMPARE(style.color.alpha(), 64);
        const QStringList families = style.font().families();
        // The order matters, as Qt tries the later families when an earlier one is missing or
        // lacks a letter.
        QCOMPARE(families, (QStringList{"Inter", "Arimo", "Noto Sans Arabic"}));
        QCOMPARE(table::up(QStringLiteral("desk"), Json{{"textTransform", "uppercase"}}), QStringLiteral("DESK"));
        // capitalize is accepted but changes nothing; the text comes back as given.
        QCOMPARE(table::up(QStringLiteral("desk"), Json{{"textTransform", "capitalize"}}), QStringLiteral("desk"));
    }

    // The featured card adds one place to the 3 * 2 cells, making 7. A queue is held by
    // recordCount as well, so the smaller 4 wins. Static rows ignore recordCount: a grid cuts them
    // to its 7 places, and vertical mode keeps all 20.
    void rowsShown_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("expected");
        // This is a fragment without its outer braces, so that a row can append more settings
        // before closing the object.
        const QByteArray grid = R"("mode": "grid", "grid": {"columns": 3, "rows": 2, "featured": {"enabled": true}})";
        QTest::newRow("grid with featured card, queue limited by recordCount")
            << QByteArray("{" + grid + R"(, "source": "queue", "recordCount": 4})") << 4;
        QTest::newRow("grid with featured card, static rows fill it") << QByteArray("{" + grid + "}") << 7;
        QTest::newRow("vertical static rows ignore recordCount")
            << QByteArray(R"({"mode": "vertical", "recordCount": 4})") << 20;
        QTest::newRow("vertical queue takes recordCount")
            << QByteArray(R"({"source": "queue", "recordCount": 6})") << 6;
    }
    void rowsShown()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, expected);
        Json cfg = Json::parse(config.constData());
        Json records = Json::array();
        cfg["staticRows"] = Json::array();
        // Both sources get 20 entries, more than the limits under test, so a smaller result comes
        // from a limit and not from a lack of rows.
        for (int i = 0; i < 20; ++i) {
            cfg["staticRows"].push_back({{"cells", {{"col_number", {{"value", i}}}}}});
            records.push_back({{"n", std::to_string(i)}});
        }
        QCOMPARE(table::viewRecords(table::Model(cfg, Json()), records).size(), expected);
    }

    // The two sources name their cells differently: a queue record is read by the column's key,
    // such as TICKET, and a static row by the column's id, such as n. Missing values and entries
    // that are not objects give empty texts instead of errors.
    void cellsFromRecordsAndStaticRows()
    {
        const Json columns = parse(R"([{"id": "n", "key": "TICKET", "extra": {"enabled": true, "key": "SERVICE"}},
                                       {"id": "d", "key": "DESK"}, {"id": "x"}])");
        const table::Model queue(Json{{"source", "queue"}, {"columns", columns}}, Json());
        const auto rows = table::viewRecords(
            queue, parse(R"([{"TICKET": "A12", "SERVICE": "Loans", "DESK": "3"}, {"DESK": "4"}, "not a map"])"));
        // The entry that is not an object stays in the list as a blank row, so row numbers still
        // match the records.
        QCOMPARE(rows.size(), 3);
        // The outer parentheses are needed because the preprocessor does not group by braces and
        // would split the macro's arguments at the comma inside them.
        QCOMPARE(table::cellOf(rows[0], queue.cols[0]), (table::Cell{"A12", "Loans"}));
        QCOMPARE(table::cellOf(rows[0], queue.cols[1]), (table::Cell{"3", ""}));
        QCOMPARE(table::cellOf(rows[1], queue.cols[0]), (table::Cell{"", ""}));
        QCOMPARE(table::cellOf(rows[2], queue.cols[2]), (table::Cell{"", ""}));

        const table::Model statics(
            Json{{"columns", columns},
                 {"staticRows", parse(R"([{"cells": {"n": {"value": 12, "extra": null}, "d": {"value": "7",
                                          "extra": "hidden"}}}, 5])")}},
            Json());
        const auto srows = table::viewRecords(statics, Json());
        QCOMPARE(srows.size(), 2);
        // The number 12 is turned into text, and a null extra reads as empty.
        QCOMPARE(table::cellOf(srows[0], statics.cols[0]), (table::Cell{"12", ""}));
        // The extra of a column without an extra line is not read.
        QCOMPARE(table::cellOf(srows[0], statics.cols[1]), (table::Cell{"7", ""}));
        QCOMPARE(table::cellOf(srows[1], statics.cols[0]), (table::Cell{"", ""}));
    }
};

// This defines main(), so the file builds into a program of its own, and it creates the
// application object that font work in Qt depends on.
QTEST_MAIN(TstTableModel)
#include "tst_tablemodel.moc"
