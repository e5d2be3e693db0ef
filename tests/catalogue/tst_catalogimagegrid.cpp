// The image grid: products per page from the design's columns, the pages across categories, the
// grid shape on wide and tall boards, when a lone product becomes the hero, and the cells' boxes
// from the start edge.
#include <QtTest>

#include "catalogue/catalogimagegrid.h"

using namespace catalog;

namespace {

// Builds one test category whose items are named by their arrival index and ordered backwards, so
// a reader that forgot to sort would show. With count 4 and inactiveEvery 2, items 0 to 3 get
// orders 4 to 1 and items 1 and 3 are inactive, which leaves A2 (order 2) before A0 (order 4).
ProductCategory category(const QString &name, int count, int inactiveEvery = 0)
{
    ProductCategory c;
    c.categoryName = name;
    for (int k = 0; k < count; ++k) {
        ProductItem item;
        item.itemName = name + QString::number(k);
        item.itemOrder = count - k; // arrival order is the reverse of the item order
        // The zero test has to come first, since a remainder by zero is undefined. A value of 1
        // makes the whole category inactive.
        item.isActive = inactiveEvery == 0 || (k + 1) % inactiveEvery != 0;
        c.items.push_back(item);
    }
    return c;
}

// Sets just the display type and the column count and leaves the rest of the design at its
// defaults. Tests that fetch a local named columns must call this as ::columns, because the local
// hides it.
DayPartDesign columns(qint64 n)
{
    DayPartDesign d;
    d.displayType = QStringLiteral("image-grid");
    d.columns = n;
    return d;
}

// Flattens pages to one line, commas between products and a bar between pages, so that a single
// comparison checks contents, order and page breaks together.
QString pagesText(const std::vector<ImageGridPage> &pages)
{
    QStringList out;
    for (const auto &page : pages) {
        QStringList names;
        for (const auto &item : page.items)
            names << item.itemName;
        out << names.join(u',');
    }
    return out.join(u" | ");
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs a test once per row of the slot
// with the same name plus _data. QFETCH looks a column up by its name, so the variable's name and
// type must match those given to addColumn.
class TestCatalogImageGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void perPage_data()
    {
        QTest::addColumn<qint64>("columns");
        QTest::addColumn<int>("fixed");
        QTest::addColumn<int>("perPage");
        // A fixed value of 0 means that no column count is imposed; the page then takes up to six
        // products. Negative counts and zero share this case, while counts above three are cut to
        // three.
        QTest::newRow("negative: the board chooses") << qint64(-1) << 0 << 6;
        QTest::newRow("0") << qint64(0) << 0 << 6;
        QTest::newRow("1") << qint64(1) << 1 << 1;
        QTest::newRow("2 (default)") << qint64(2) << 2 << 2;
        QTest::newRow("3") << qint64(3) << 3 << 3;
        QTest::newRow("8 is held at 3") << qint64(8) << 3 << 3;
    }
    void perPage()
    {
        QFETCH(qint64, columns);
        QFETCH(int, fixed);
        QFETCH(int, perPage);
        QCOMPARE(imageGridFixedColumns(::columns(columns)), fixed);
        QCOMPARE(imageGridItemsPerPage(::columns(columns)), perPage);
    }

    void pages()
    {
        // Visible products only, in item order, category after category; the last page takes the rest.
        const std::vector<ProductCategory> categories{category(u"A"_qs, 4, 2), category(u"B"_qs, 0),
                                                      category(u"C"_qs, 5)};
        // Seven products are visible: two of A, none of B, five of C. Six per page gives 6 + 1 and
        // three per page gives 3 + 3 + 1. A page may mix categories, and the empty B neither
        // breaks a page nor adds one.
        QCOMPARE(pagesText(buildImageGridPages(categories, 6)), u"A2,A0,C4,C3,C2,C1 | C0"_qs);
        QCOMPARE(pagesText(buildImageGridPages(categories, 3)), u"A2,A0,C4 | C3,C2,C1 | C0"_qs);
        // Every item is inactive here, so no page comes out at all, not one blank page.
        QVERIFY(buildImageGridPages({category(u"D"_qs, 2, 1)}, 6).empty());
        QVERIFY(buildImageGridPages({}, 2).empty());
    }

    void shapes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("fixed");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<QSize>("shape"); // columns x rows
        // The first tuple is spelled out because it gives the list its element type; the bare
        // braces after it follow. Five products take 3 x 2, leaving one cell over, whereas four
        // take 2 x 2.
        for (const auto &[n, c, r] : {std::tuple{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 2, 2}, {5, 3, 2}, {6, 3, 2}})
            QTest::addRow("16:9, board chooses, %d", n) << n << 0 << false << QSize(c, r);
        QTest::newRow("16:9, two fixed") << 2 << 2 << false << QSize(2, 1);
        // A fixed count holds even on a page that isn't full, so tiles keep their size from page
        // to page. A tall board does the same with rows instead of columns.
        QTest::newRow("16:9, three fixed, one product left") << 1 << 3 << false << QSize(3, 1);
        QTest::newRow("9:16, two fixed: stacked") << 2 << 2 << true << QSize(1, 2);
        QTest::newRow("9:16, three fixed, one left: three rows") << 1 << 3 << true << QSize(1, 3);
        QTest::newRow("9:16, board chooses, 5") << 5 << 0 << true << QSize(1, 5);
    }
    void shapes()
    {
        QFETCH(int, count);
        QFETCH(int, fixed);
        QFETCH(bool, portrait);
        QFETCH(QSize, shape);
        const GridShape s = imageGridShape(count, fixed, portrait);
        QCOMPARE(QSize(s.columns, s.rows), shape);
    }

    void bodies_data()
    {
        QTest::addColumn<qint64>("columns");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<bool>("singlePage");
        QTest::addColumn<QString>("expected"); // "hero", or the cells row by row ("-" empty)
        // On a wide board a lone product becomes the hero unless the design fixes several columns
        // and there are other pages. Only then does it stay a tile, to match the pages before it.
        QTest::newRow("one column: the hero") << qint64(1) << 1 << false << false << "hero";
        QTest::newRow("automatic, one product on one page") << qint64(0) << 1 << false << true << "hero";
        QTest::newRow("automatic, last page of one on many: the hero too")
            << qint64(0) << 1 << false << false << "hero";
        QTest::newRow("three fixed, last of many: one tile, two empty cells")
            << qint64(3) << 1 << false << false << "0 - -";
        QTest::newRow("three fixed, only page: the hero") << qint64(3) << 1 << false << true << "hero";
        QTest::newRow("9:16 never shows the hero") << qint64(1) << 1 << true << true << "0";
        QTest::newRow("automatic four: two by two") << qint64(0) << 4 << false << false << "0 1 / 2 3";
        QTest::newRow("automatic five: three by two") << qint64(0) << 5 << false << false << "0 1 2 / 3 4 -";
        QTest::newRow("9:16 two fixed") << qint64(2) << 2 << true << false << "0 / 1";
    }
    void bodies()
    {
        QFETCH(qint64, columns);
        QFETCH(int, count);
        QFETCH(bool, portrait);
        QFETCH(bool, singlePage);
        QFETCH(QString, expected);
        ImageGridPage page;
        // The products can stay default-constructed, because the plan's cells refer to them by
        // index and only their number matters here.
        page.items.resize(static_cast<std::size_t>(count));
        const GridBodyPlan plan = imageGridBody(page, ::columns(columns), portrait, singlePage, 1);
        QVERIFY(!plan.empty);
        QString text = u"hero"_qs;
        if (!plan.hero) {
            QStringList rows;
            for (int r = 0; r < plan.shape.rows; ++r) {
                QStringList cells;
                for (int c = 0; c < plan.shape.columns; ++c) {
                    // Cells are stored row by row, and a negative index marks an empty one. One
                    // product in a 3 x 1 shape reads 0, -1, -1 and becomes "0 - -". at() throws if
                    // the plan holds fewer cells than its shape promises.
                    const int i = plan.cells.at(static_cast<std::size_t>(r * plan.shape.columns + c));
                    cells << (i < 0 ? u"-"_qs : QString::number(i));
                }
                rows << cells.join(u' ');
            }
            text = rows.join(u" / ");
        }
        QCOMPARE(text, expected);
        // A page without products must give an empty plan under every row's settings, including
        // those that would otherwise choose the hero.
        QVERIFY(imageGridBody(ImageGridPage{}, ::columns(columns), portrait, singlePage, 1).empty);
    }

    void cellBoxes()
    {
        ImageGridPage page;
        page.items.resize(5);
        DayPartDesign design = columns(0);
        design.theme.layoutAndFeel.density = QStringLiteral("roomy");
        const double g = 2;
        const GridBodyPlan plan = imageGridBody(page, design, false, false, g);
        // The gap follows the spacing: 16.15 g x 24 / 16.
        QCOMPARE(plan.gap, 16.15 * g * 1.5);
        // Five products make a 3 x 2 grid with two gaps across and one down. With a gap of 48.45
        // the cells are (1000 - 96.9) / 3, about 301.03, wide and (500 - 48.45) / 2 = 225.775
        // high.
        const double gap = plan.gap, w = (1000 - 2 * gap) / 3, h = (500 - gap) / 2;
        const auto ltr = plan.cellRects(1000, 500, false);
        const auto rtl = plan.cellRects(1000, 500, true);
        // The sixth cell has no product but still gets its box.
        QCOMPARE(ltr.size(), std::size_t(6));
        QCOMPARE(ltr.at(0), QRectF(0, 0, w, h));
        // Index 4 is the second row's middle cell, since 4 = 1 x 3 + 1, hence one step along both
        // axes.
        QCOMPARE(ltr.at(4), QRectF(w + gap, h + gap, w, h));
        // Right to left, the first product stands at the right edge: the mirror image.
        QCOMPARE(rtl.at(0), QRectF(1000 - w, 0, w, h));
        for (std::size_t i = 0; i < ltr.size(); ++i)
            QCOMPARE(rtl.at(i).left(), 1000 - ltr.at(i).right());

        page.items.resize(1);
        // The hero's only box fills the whole area with no gap taken off, and mirroring leaves it
        // where it is.
        const auto hero = imageGridBody(page, columns(1), false, false, g).cellRects(1000, 500, true);
        QCOMPARE(hero.size(), std::size_t(1));
        QCOMPARE(hero.at(0), QRectF(0, 0, 1000, 500));
    }

    void content()
    {
        const DayPartDesign d = columns(2);
        QVERIFY(imageGridContent(d, 0, 1920, 1080, 1).empty);
        // A single page has no counter; a tall board is portrait.
        QVERIFY(!imageGridContent(d, 1, 1920, 1080, 1).counter);
        // The arguments are the page count, the width, the height and the unit g; both paddings
        // grow in step with g.
        const GridContentPlan two = imageGridContent(d, 2, 1080, 1920, 2);
        QVERIFY(two.counter && two.portrait && !two.empty);
        QCOMPARE(two.headerPadding, 48.45 * 2);
        QCOMPARE(two.pagePadding, 16.15 * 2);
        DayPartDesign hidden = d;
        // The design can switch the counter off even with three pages. Left at its default, as in
        // the two-page case above, the counter shows.
        hidden.rotation.pageIndicator = false;
        QVERIFY(!imageGridContent(hidden, 3, 1920, 1080, 1).counter);
    }
};

// No application object is created, so the code tested here must work without one.
QTEST_APPLESS_MAIN(TestCatalogImageGrid)
#include "tst_catalogimagegrid.moc"
