// Columns and pages of the column designs: the column rules, the board's scale and spacing, the
// measurement signature, the flow of categories into columns (a split category repeats its
// heading) and the choice of a column count from the measured heights.
#include <QtTest>

#include <cmath>
#include <limits>

#include "catalogue/catalogpagination.h"

using namespace catalog;

namespace {

// A category of `count` products named <name>0, <name>1, ...
ProductCategory category(const QString &name, int count, qint64 order = 0)
{
    ProductCategory c;
    c.categoryName = name;
    c.categoryOrder = order;
    for (int k = 0; k < count; ++k) {
        ProductItem item;
        item.itemName = name + QString::number(k);
        item.itemOrder = k;
        c.items.push_back(item);
    }
    return c;
}

// Pages as text: "||" between pages, "|" between columns, each slice "Name(first-last)".
QString layoutText(const CatalogPages &pages)
{
    // Each level is collected in a list and joined on the way out. One product prints as
    // "A(A8-A8)" and a slice without visible products as "A(-)".
    QStringList pageTexts;
    for (const auto &page : pages) {
        QStringList columns;
        for (const auto &column : page) {
            QStringList slices;
            for (const auto &slice : column) {
                const auto items = slice.visibleItems();
                slices << slice.categoryName + u'(' + (items.empty() ? QString() : items.front().itemName) + u'-' +
                              (items.empty() ? QString() : items.back().itemName) + u')';
            }
            columns << slices.join(u' ');
        }
        pageTexts << columns.join(QStringLiteral(" | "));
    }
    return pageTexts.join(QStringLiteral(" || "));
}

// Every product of every category the same height under a heading of `overhead`.
MeasuredHeights uniform(const std::vector<ProductCategory> &categories, double product, double overhead)
{
    // Items and sections are parallel to the categories. The flow receives no heading height of
    // its own, only these two, so the heading shows as the difference: nine products of 100 under
    // 50 give a section of 950, and 950 - 900 = 50.
    MeasuredHeights h;
    for (const auto &c : categories) {
        const auto n = c.visibleItems().size();
        h.items.emplace_back(n, product);
        h.sections.push_back(overhead + product * static_cast<double>(n));
    }
    return h;
}

DayPartDesign designWithColumns(qint64 columns)
{
    DayPartDesign d;
    d.columns = columns;
    return d;
}

} // namespace

class TestCatalogPagination : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnCount_data()
    {
        QTest::addColumn<qint64>("columns");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("expected");
        QTest::newRow("landscape 1920, 2 columns") << qint64(2) << false << 1920.0 << 2;
        QTest::newRow("6 columns held at 4") << qint64(6) << false << 1920.0 << 4;
        QTest::newRow("800 wide: at most 2") << qint64(3) << false << 800.0 << 2;
        QTest::newRow("819.9 wide still at most 2") << qint64(4) << false << 819.9 << 2;
        QTest::newRow("820 wide: up to 4") << qint64(4) << false << 820.0 << 4;
        QTest::newRow("one column stays one") << qint64(1) << false << 800.0 << 1;
        QTest::newRow("400 wide: 1") << qint64(3) << false << 400.0 << 1;
        QTest::newRow("portrait: 1") << qint64(4) << true << 1920.0 << 1;
        QTest::newRow("automatic: 3") << qint64(0) << false << 1920.0 << 3;
        QTest::newRow("negative is automatic") << qint64(-2) << false << 1920.0 << 3;
        // The count has to be limited before it is narrowed to int, where the largest qint64 would
        // turn into -1 and pass for automatic.
        QTest::newRow("huge count held at 4") << std::numeric_limits<qint64>::max() << false << 1920.0 << 4;
        // Comparisons with a NaN are false, and the row expects that no width limit applies: 6 is
        // held only at 4.
        QTest::newRow("width not a number") << qint64(6) << false << std::nan("") << 4;
    }
    void columnCount()
    {
        QFETCH(qint64, columns);
        QFETCH(bool, portrait);
        QFETCH(double, width);
        QFETCH(int, expected);
        const auto design = designWithColumns(columns);
        const int max = maxCategoryColumns(design, portrait, width);
        QCOMPARE(max, expected);
        // An automatic design may use any count from 1 up to the maximum, so 0 columns gives 1 to
        // 3. A fixed one has equal bounds, 6 columns giving 4 and 4, which leaves a single count
        // to measure.
        QCOMPARE(minCategoryColumns(design, max), columns <= 0 ? 1 : max);
    }

    void scaleAndSpacing()
    {
        QCOMPARE(CatalogScale::forBoard(1920, 1080).scale, 1.0);
        QCOMPARE(CatalogScale::forBoard(3840, 2160).scale, 2.0);
        // The smaller of the two ratios counts: 1080 / 1920 = 0.5625 across against 1920 / 1080 =
        // 1.78 down. A board without a size, in the next line, falls back to 1.
        QCOMPARE(CatalogScale::forBoard(1080, 1920).scale, 0.5625);
        QCOMPARE(CatalogScale::forBoard(0, 0).scale, 1.0);
        const double s = CatalogScale::forBoard(1920, 1080).withImages();
        QCOMPARE(s, 1920 / 1185.34);
        const auto spacing = catalogSpacing(s);
        QCOMPARE(spacing.boardPadding, 32.96 * s);
        QCOMPARE(spacing.columnGap, 35.56 * s);
        QCOMPARE(spacing.headerSpacing, 14.02 * s);
        QCOMPARE(categoryColumnWidth(1920, 1, spacing), 1920 - 2 * spacing.boardPadding);
        // Three columns have two gaps between them and padding at both sides. With s about 1.62
        // that is (1920 - 106.8 - 115.2) / 3, about 566.
        QCOMPARE(categoryColumnWidth(1920, 3, spacing), (1920 - 2 * spacing.boardPadding - 2 * spacing.columnGap) / 3);
        QCOMPARE(availablePageHeight(1080, 100, spacing),
                 1080 - (2 * spacing.boardPadding + 100 + spacing.headerSpacing));
        // A header taller than the board leaves 0, not a negative height.
        QCOMPARE(availablePageHeight(100, 500, spacing), 0.0);
    }

    void signature()
    {
        DayPart part;
        part.partId = 7;
        auto drinks = category("Drinks", 3);
        // Only active products count, so three drinks appear as "Drinks:2" in the signature.
        drinks.items[1].isActive = false;
        const std::vector<ProductCategory> categories{drinks, category("Food", 1)};
        // The size is rounded to whole pixels, 1919.6 to 1920 and 1080.4 to 1080, so a change
        // within a pixel does not change the signature. The two inequalities further down pass
        // 1920 and differ only in the column count or the height.
        const QString plain = signatureFor(part, categories, 3, 1919.6, 1080.4, std::nullopt);
        QCOMPARE(plain, "7#3#1920x1080#Drinks:2|Food:1#");
        // A font arriving after the first measurement measures again.
        const QString withFont = signatureFor(part, categories, 3, 1919.6, 1080.4, QStringLiteral("Lato"));
        QCOMPARE(withFont, "7#3#1920x1080#Drinks:2|Food:1#Lato");
        QVERIFY(signatureFor(part, categories, 2, 1920, 1080, std::nullopt) != plain);
        QVERIFY(signatureFor(part, categories, 3, 1920, 1200, std::nullopt) != plain);
        // A size that is not finite is written as 0. The last two # enclose the empty category
        // list, and the missing font leaves nothing after them.
        QCOMPARE(signatureFor(part, {}, 1, std::nan(""), INFINITY, std::nullopt), "7#1#0x0##");
    }

    void fallbackPages()
    {
        // The namespace has to be written out: inside this class the plain name finds the test
        // slot itself.
        QCOMPARE(layoutText(catalog::fallbackPages({}, 3)), "");
        // The text is empty for no pages as well as for one empty page, so the size is checked
        // separately.
        QCOMPARE(catalog::fallbackPages({}, 3).size(), std::size_t(1));
        const std::vector<ProductCategory> five{category("A", 1), category("B", 2), category("C", 1), category("D", 1),
                                                category("E", 1)};
        // The first three categories get a column each, whole and unmeasured; D and E are left
        // out.
        QCOMPARE(layoutText(catalog::fallbackPages(five, 3)), "A(A0-A0) | B(B0-B1) | C(C0-C0)");
    }

    // One and a half screens at three columns: two pages, the second with fewer columns; every
    // split category repeats its heading at the top of its continuation, in product order.
    void menuOfOneAndAHalfScreens()
    {
        const std::vector<ProductCategory> menu{category("A", 9), category("B", 9), category("C", 9), category("D", 9)};
        const auto h = uniform(menu, 100, 50);
        // A column takes one heading and eight products, 50 + 800 = 850, within 850.5. The second
        // column starts with a repeated heading and A8, 150; B's heading makes 200 and six
        // products 800, and a seventh would reach 900. The third holds B6 to B8 at 350 and C0 to
        // C3, again 800. D ends in the second column of page two, and no empty third one is added.
        const auto pages = flowCategoriesIntoColumns(menu, 3, h.items, h.sections, 850.5);
        QCOMPARE(layoutText(pages), "A(A0-A7) | A(A8-A8) B(B0-B5) | B(B6-B8) C(C0-C3) || "
                                    "C(C4-C8) D(D0-D1) | D(D2-D8)");
        QCOMPARE(pages.size(), std::size_t(2));
        QCOMPARE(pages[1].size(), std::size_t(2));
        // A slice is a new category of the same name and order.
        QCOMPARE(pages[0][1][0].categoryName, "A");
        QCOMPARE(pages[0][1][0].items.size(), std::size_t(1));
    }

    void flow_data()
    {
        QTest::addColumn<QList<int>>("products");   // products per category, named A, B, C ...
        QTest::addColumn<QList<double>>("heights"); // every product's height in category order; overhead 50
        QTest::addColumn<int>("perPage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("everything fits one column")
            << QList<int>{2, 2} << QList<double>{100, 100, 100, 100} << 3 << "A(A0-A1) B(B0-B1)";
        // A product of 2000 can fit nowhere, so it is placed alone and allowed to overflow;
        // waiting for a column with enough room would never end.
        QTest::newRow("product taller than a column gets its own")
            << QList<int>{3} << QList<double>{100, 2000, 100} << 3 << "A(A0-A0) | A(A1-A1) | A(A2-A2)";
        // A takes 50 + 700 = 750 of 850. B's heading alone would still fit at 800, but with its
        // first product it needs 1000, and a heading is not left without a product under it.
        QTest::newRow("first product not fitting under the previous category starts the next column")
            << QList<int>{7, 2} << QList<double>{100, 100, 100, 100, 100, 100, 100, 200, 200} << 3
            << "A(A0-A6) | B(B0-B1)";
        // Eight products under a heading make exactly 850, the full height, so an exact fit must
        // count as fitting.
        QTest::newRow("continuation on the first column of the next page")
            << QList<int>{20} << QList<double>(20, 100) << 1 << "A(A0-A7) || A(A8-A15) || A(A16-A19)";
        QTest::newRow("columns per page below 1 count as 1")
            << QList<int>{9} << QList<double>(9, 100) << 0 << "A(A0-A7) || A(A8-A8)";
        QTest::newRow("a height that is not a number never fits")
            << QList<int>{2} << QList<double>{std::nan(""), 100} << 3 << "A(A0-A0) | A(A1-A1)";
    }
    void flow()
    {
        QFETCH(QList<int>, products);
        QFETCH(QList<double>, heights);
        QFETCH(int, perPage);
        QFETCH(QString, expected);
        std::vector<ProductCategory> categories;
        MeasuredHeights h;
        // Runs on across the categories because the heights are one flat list; a row must
        // therefore give as many heights as its product counts add up to.
        qsizetype next = 0;
        for (int i = 0; i < products.size(); ++i) {
            categories.push_back(category(QString(QChar(u'A' + i)), products[i]));
            std::vector<double> items;
            double sum = 50;
            for (int k = 0; k < products[i]; ++k, ++next) {
                items.push_back(heights[next]);
                sum += heights[next];
            }
            h.items.push_back(items);
            h.sections.push_back(sum);
        }
        QCOMPARE(layoutText(flowCategoriesIntoColumns(categories, perPage, h.items, h.sections, 850)), expected);
    }

    void drawnColumnsAndCounter()
    {
        // Empty columns stand before and after the filled one, so dropping them only at the end
        // would not be enough.
        const CatalogPage page{CatalogColumn{}, CatalogColumn{category("A", 1)}, CatalogColumn{}};
        QCOMPARE(drawnColumns(page).size(), std::size_t(1));
        QVERIFY(drawnColumns(CatalogPage{}).empty());
        DayPartDesign design;
        QVERIFY(!showsPageCounter(design, 1));
        QVERIFY(showsPageCounter(design, 2));
        design.rotation.pageIndicator = false;
        QVERIFY(!showsPageCounter(design, 3));
    }

    void flowWithoutHeightsOrCategories()
    {
        const auto none = flowCategoriesIntoColumns({}, 3, {}, {}, 850);
        QCOMPARE(none.size(), std::size_t(1));
        QVERIFY(none[0].empty());
        // Heights that never arrived count as 0: everything stands in one column.
        QCOMPARE(layoutText(flowCategoriesIntoColumns({category("A", 30), category("B", 30)}, 3, {}, {}, 850)),
                 "A(A0-A29) B(B0-B29)");
    }

    // An automatic design keeps the first count that fits one page, measuring no further.
    void automaticColumnsStopAtTheFirstSinglePage()
    {
        const std::vector<ProductCategory> menu{category("A", 3), category("B", 3), category("C", 3)};
        QList<int> measured;
        // The callback notes each count it is asked for, which shows where the search stops. At 1
        // the categories need 3 * 350 = 1050 of 850 and spill to a second page. At 2, with
        // products of 120, each needs 410: A and B fill 820, C takes the second column, and 3 is
        // never measured.
        const auto pages = paginateMeasured(menu, 1, 3, 850, [&](int d) {
            measured << d;
            return uniform(menu, d == 1 ? 100 : 120, 50); // narrower columns wrap into taller cards
        });
        QCOMPARE(measured, QList<int>({1, 2}));
        QCOMPARE(layoutText(pages), "A(A0-A2) B(B0-B2) | C(C0-C2)");
    }

    void pagesAtTheLargestCountWhenNothingFits()
    {
        const std::vector<ProductCategory> menu{category("A", 9), category("B", 9), category("C", 9), category("D", 9)};
        QList<int> measured;
        const auto pages = paginateMeasured(menu, 1, 3, 850.5, [&](int d) {
            measured << d;
            return uniform(menu, 100, 50);
        });
        // Every count spills over, so all three are measured in rising order and the pages of the
        // last one are kept.
        QCOMPARE(measured, QList<int>({1, 2, 3}));
        QCOMPARE(pages.size(), std::size_t(2));
        QCOMPARE(pages[0].size(), std::size_t(3));
        // A fixed design measures its own count alone; no count at all is one empty page.
        measured.clear();
        paginateMeasured(menu, 2, 2, 850, [&](int d) {
            measured << d;
            return MeasuredHeights{};
        });
        QCOMPARE(measured, QList<int>({2}));
        // The lower bound is above the upper one, so there is no count to try. The callback is
        // empty as well, so the result has to come without measuring.
        const auto nothing = paginateMeasured(menu, 3, 2, 850, {});
        QCOMPARE(nothing.size(), std::size_t(1));
        QVERIFY(nothing[0].empty());
    }
};

QTEST_APPLESS_MAIN(TestCatalogPagination)
#include "tst_catalogpagination.moc"
