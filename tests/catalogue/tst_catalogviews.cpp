// Category sections and their with-images and text-only cards, laid out offscreen and read back
// by their items' boxes and by pixels, on landscape and portrait boards, left to right and right
// to left; the heights the page flow relies on; a four-option price taking turns on the test clock.
#include <QElapsedTimer>
#include <QtTest>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <numeric>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "catalogviewstage.h"
#include "catalogue/catalogviews.h"
#include "fakes/testsupport.h"

using namespace catalog;

PLAYER_IMPORT_QML_MODULE(Catalogue);

namespace {

const QColor kSurface(0xFF, 0xFF, 0xFF);
const QColor kHighlight(0xFF, 0xD0, 0x40);
const QColor kAccent(0x10, 0x80, 0x20);
const QString kFeatured = QStringLiteral("FEATURED");
const QString kSoldOut = QStringLiteral("SOLD OUT");
const QString kFeaturedRtl = QStringLiteral("مميزة");
const QString kSoldOutRtl = QStringLiteral("نفدت الكمية");
const QString kAmount = QStringLiteral("\u2066$12.50\u2069");

PriceOption option(double amount, const QString &label = {}, const QStringList &tags = {})
{
    PriceOption o;
    o.price = amount;
    if (!label.isEmpty())
        o.label = label;
    o.tags = tags;
    return o;
}

ProductItem product(const QString &name, std::vector<PriceOption> options, qint64 order)
{
    ProductItem item;
    item.itemName = name;
    item.price.options = std::move(options);
    item.itemOrder = order;
    return item;
}

// A featured burger at 12.50, a sold-out soup with a description and tags, an inactive drink.
ProductCategory mains()
{
    ProductCategory category;
    category.categoryName = QStringLiteral("Mains");
    ProductItem burger = product(QStringLiteral("Burger"), {option(12.5)}, 1);
    burger.isFeatured = true;
    burger.imagePath = QString();
    ProductItem soup = product(QStringLiteral("Soup"), {option(4)}, 2);
    soup.isAvailable = false;
    soup.description = QStringLiteral("Tomato and basil, slowly cooked with a long description that wraps");
    soup.tags = {QStringLiteral("Vegan"), QStringLiteral("Hot")};
    ProductItem drink = product(QStringLiteral("Drink"), {option(2)}, 3);
    drink.isActive = false;
    category.items = {soup, burger, drink};
    return category;
}

DayPartDesign design(const QString &displayType, bool rtl)
{
    DayPartDesign d;
    d.displayType = displayType;
    d.direction = rtl ? QStringLiteral("RTL") : QStringLiteral("LTR");
    d.theme.thumbnailAndSurface = kSurface.rgba();
    d.theme.featuredHighlight = kHighlight.rgba();
    d.theme.pricesAndAccent = kAccent.rgba();
    return d;
}

QRectF boxIn(QQuickItem *item, QQuickItem *root)
{
    return item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
}

std::vector<QQuickItem *> allItems(QQuickItem *root)
{
    std::vector<QQuickItem *> out{root};
    for (QQuickItem *child : root->childItems()) {
        const auto below = allItems(child);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

std::vector<QQuickItem *> named(QQuickItem *root, const QString &name)
{
    std::vector<QQuickItem *> out;
    for (QQuickItem *item : allItems(root)) {
        if (item->objectName() == name)
            out.push_back(item);
    }
    return out;
}

bool anyPixelNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            if (colourNear(image.pixel(x, y), colour, tolerance))
                return true;
        }
    }
    return false;
}

} // namespace

class TestCatalogViews : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<TestClock> m_clock;

    CatalogViewContext context(const DayPartDesign &d, QSize board)
    {
        return testViewContext(m_engine, d, board, m_clock.get());
    }

    QQuickItem *stage(QSize size) { return whiteStage(m_window, size); }

    QImage grab()
    {
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return {};
        return m_window->grabWindow();
    }

private Q_SLOTS:
    void initTestCase() { m_engine.addImportPath(QStringLiteral("qrc:/")); }
    void init() { m_clock = std::make_unique<TestClock>(); }
    void cleanup()
    {
        m_window.reset();
        m_clock.reset();
    }

    void designs_data()
    {
        QTest::addColumn<QString>("displayType");
        QTest::addColumn<QSize>("board");
        QTest::addColumn<bool>("rtl");
        for (const QString &type : {QStringLiteral("with-images"), QStringLiteral("text-only")}) {
            for (const QSize &board : {QSize(1920, 1080), QSize(1080, 1920)}) {
                for (const bool rtl : {false, true}) {
                    const QString name = QStringLiteral("%1 %2x%3 %4")
                                             .arg(type)
                                             .arg(board.width())
                                             .arg(board.height())
                                             .arg(rtl ? u"RTL" : u"LTR");
                    QTest::newRow(qPrintable(name)) << type << board << rtl;
                }
            }
        }
    }

    // Heading, cards and their marks stand at the start or end edge, mirrored right to left; the
    // badges change language and the price stays one left-to-right run.
    void designs()
    {
        QFETCH(QString, displayType);
        QFETCH(QSize, board);
        QFETCH(bool, rtl);
        const bool withImages = displayType == u"with-images";
        const CatalogViewContext c = context(design(displayType, rtl), board);
        const double s = c.scale.withImages();
        const double width = 600;
        QQuickItem *root = stage(QSize(640, 600));
        QQuickItem *section = createCategorySection(c, mains(), width, root);
        QVERIFY(section);
        section->setPosition(QPointF(20, 10));
        const double height = sectionHeight(section);
        QVERIFY(height > 0);

        // The heading: the name in upper case at the start edge.
        QQuickItem *heading = findItem(section, QStringLiteral("sectionHeading"));
        QCOMPARE(heading->property("text").toString(), QStringLiteral("MAINS"));
        const QRectF headingBox = boxIn(heading, section);
        QVERIFY(rtl ? qAbs(headingBox.right() - width) < 0.5 : qAbs(headingBox.left()) < 0.5);
        QVERIFY(qAbs(heading->property("font").value<QFont>().pixelSize() - (withImages ? 15.6 * s : 17 * s)) < 1);

        // Two visible cards in itemOrder, each as wide as the section.
        const auto cards = named(section, QStringLiteral("catalogCard"));
        QCOMPARE(cards.size(), std::size_t(2));
        QCOMPARE(findItem(cards[0], QStringLiteral("cardName"))->property("text").toString(), QStringLiteral("Burger"));
        for (QQuickItem *card : cards)
            QCOMPARE(card->width(), width);

        // Badges: featured only on the with-images card, sold out on both styles.
        QQuickItem *featured = findItem(cards[0], QStringLiteral("featuredBadge"));
        QCOMPARE(featured != nullptr, withImages);
        QQuickItem *soldOut = findItem(cards[1], QStringLiteral("soldOutBadge"));
        QVERIFY(soldOut);
        QCOMPARE(findItem(soldOut, QStringLiteral("badgeText"))->property("text").toString(),
                 rtl ? kSoldOutRtl : kSoldOut);
        if (featured) {
            QCOMPARE(findItem(featured, QStringLiteral("badgeText"))->property("text").toString(),
                     rtl ? kFeaturedRtl : kFeatured);
        }
        QCOMPARE(cards[1]->opacity(), 0.5);

        // The price at the end edge, written $12.50 as one isolated run.
        QQuickItem *amount = findItem(cards[0], QStringLiteral("priceAmount"));
        QCOMPARE(amount->property("text").toString(), kAmount);
        const QRectF amountBox = boxIn(amount, cards[0]);
        const QRectF nameBox = boxIn(findItem(cards[0], QStringLiteral("cardName")), cards[0]);
        QVERIFY(rtl ? amountBox.left() < nameBox.left() : amountBox.right() > nameBox.right());
        QVERIFY(rtl ? amountBox.left() < width * 0.2 : amountBox.right() > width * 0.8);

        if (withImages) {
            // The thumbnail frame at the start edge, inside the padding, at 53.64 s.
            QQuickItem *thumbnail = findItem(cards[0], QStringLiteral("cardThumbnail"));
            QVERIFY(thumbnail && thumbnail->isVisible());
            const QRectF thumbBox = boxIn(thumbnail, cards[0]);
            QVERIFY(qAbs(thumbBox.width() - 53.64 * s) < 0.01);
            QVERIFY(rtl ? qAbs(width - thumbBox.right() - 6.7055 * s) < 0.5 : qAbs(thumbBox.left() - 6.7055 * s) < 0.5);
            // The soup has no picture text at all: no frame.
            QVERIFY(!findItem(cards[1], QStringLiteral("cardThumbnail"))->isVisible());
        } else {
            // The dashed leader runs between the name group and the price.
            const QRectF leader = boxIn(findItem(cards[0], QStringLiteral("cardLeader")), cards[0]);
            QVERIFY(leader.width() > width * 0.3);
            QVERIFY(rtl ? leader.right() < nameBox.left() : leader.left() > nameBox.right());
        }

        const QImage image = grab();
        QVERIFY(!image.isNull());
        keepImage(
            image,
            QStringLiteral("catalogviews-%1-%2-%3").arg(displayType).arg(board.width()).arg(rtl ? u"rtl" : u"ltr"));
        const QRect card0 = boxIn(cards[0], root).toRect();
        // The featured with-images card is filled with the highlight; a text-only one never is.
        const QPoint inside = card0.topLeft() + QPoint(card0.width() / 2, 3);
        QCOMPARE(colourNear(image.pixel(inside), kHighlight, 12), withImages);
        // The price is drawn in the accent.
        QVERIFY(anyPixelNear(image, boxIn(amount, root).toRect(), kAccent, 40));
    }

    // Right to left the price reads exactly as left to right: the same pixels.
    void priceReadsLeftToRight()
    {
        QImage seen[2];
        for (const bool rtl : {false, true}) {
            const CatalogViewContext c = context(design(QStringLiteral("with-images"), rtl), QSize(1920, 1080));
            QQuickItem *root = stage(QSize(400, 200));
            QQuickItem *section = createCategorySection(c, mains(), 380, root);
            sectionHeight(section);
            QQuickItem *amount =
                findItem(named(section, QStringLiteral("catalogCard"))[0], QStringLiteral("priceAmount"));
            // The same pixel grid both ways, so that equal runs draw equal pixels.
            const QPointF at = boxIn(amount, root).topLeft();
            section->setPosition(QPointF(std::floor(at.x()) - at.x() + 1, std::floor(at.y()) - at.y() + 1));
            const QImage image = grab();
            seen[rtl] = image.copy(boxIn(amount, root).toAlignedRect());
        }
        QVERIFY(!seen[0].isNull());
        QCOMPARE(seen[1], seen[0]);
    }

    void sectionHeights_data()
    {
        QTest::addColumn<QString>("displayType");
        QTest::addColumn<QString>("spacing");
        QTest::newRow("with-images") << QStringLiteral("with-images") << QStringLiteral("comfortable");
        QTest::newRow("with-images roomy") << QStringLiteral("with-images") << QStringLiteral("roomy");
        QTest::newRow("text-only") << QStringLiteral("text-only") << QStringLiteral("comfortable");
        QTest::newRow("text-only roomy") << QStringLiteral("text-only") << QStringLiteral("roomy");
    }

    // A slice of a category is as tall as the category's overhead plus the products it holds.
    void sectionHeights()
    {
        QFETCH(QString, displayType);
        QFETCH(QString, spacing);
        DayPartDesign d = design(displayType, false);
        d.theme.layoutAndFeel.density = spacing;
        const CatalogViewContext c = context(d, QSize(1920, 1080));
        QQuickItem root;
        ProductCategory whole = mains();
        whole.items[2].isActive = true;
        whole.items[2].description = QStringLiteral("Sparkling");
        QQuickItem *full = createCategorySection(c, whole, 500, &root);
        const std::vector<double> heights = sectionProductHeights(full);
        QCOMPARE(heights.size(), std::size_t(3));
        const double overhead = sectionHeight(full) - std::accumulate(heights.begin(), heights.end(), 0.0);
        QVERIFY(overhead > 0);
        // The soup's description and chips make it taller than the burger.
        QVERIFY(heights[1] > heights[0]);

        ProductCategory slice = whole;
        slice.items = {whole.items[1], whole.items[2]};
        QQuickItem *part = createCategorySection(c, slice, 500, &root);
        const std::vector<double> partHeights = sectionProductHeights(part);
        QCOMPARE(partHeights.size(), std::size_t(2));
        QVERIFY(qAbs(partHeights[0] - heights[0]) < 0.01);
        QVERIFY(qAbs(sectionHeight(part) - (overhead + partHeights[0] + partHeights[1])) < 0.01);
        if (displayType == u"text-only") {
            // Text-only space below a card is the spacing itself, whatever the board.
            QQuickItem *card = named(part, QStringLiteral("catalogCard"))[0];
            QCOMPARE(card->property("marginBelow").toDouble(), spacing == u"roomy" ? 24.0 : 16.0);
        }

        // A category without visible products is an empty box.
        ProductCategory none = whole;
        for (ProductItem &item : none.items)
            item.isActive = false;
        QQuickItem *empty = createCategorySection(c, none, 500, &root);
        QCOMPARE(sectionHeight(empty), 0.0);
        QVERIFY(sectionProductHeights(empty).empty());
    }

    void priceCrossFade_data()
    {
        QTest::addColumn<QString>("displayType");
        QTest::addColumn<bool>("realClock");
        QTest::newRow("with-images") << QStringLiteral("with-images") << false;
        QTest::newRow("text-only") << QStringLiteral("text-only") << false;
        QTest::newRow("with-images, real clock") << QStringLiteral("with-images") << true;
    }

    // Four options take turns every 4 s at 15 s a page, fading from one to the next in place; the
    // chips follow the option and the section keeps its height.
    void priceCrossFade()
    {
        QFETCH(QString, displayType);
        QFETCH(bool, realClock);
        DayPartDesign d = design(displayType, false);
        d.rotation.timeOnEachPage = 15;
        CatalogViewContext c = context(d, QSize(1920, 1080));
        if (realClock)
            c.clock = nullptr;
        ProductCategory category;
        category.categoryName = QStringLiteral("Coffee");
        category.items = {
            product(QStringLiteral("Latte"),
                    {option(3, QStringLiteral("S"), {QStringLiteral("Hot")}), option(3.5, QStringLiteral("M")),
                     option(4, QStringLiteral("L"), {QStringLiteral("Big")}), option(5, QStringLiteral("XL"))},
                    1)};
        QQuickItem *root = stage(QSize(600, 300));
        QQuickItem *section = createCategorySection(c, category, 560, root);
        const double height = sectionHeight(section);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QQuickItem *slot = findItem(section, QStringLiteral("priceSlot"));
        QVERIFY(slot && slot->isVisible());
        const auto options = named(slot, QStringLiteral("priceOption"));
        QCOMPARE(options.size(), std::size_t(4));
        const auto chipLists = named(section, QStringLiteral("chipList"));
        QCOMPARE(chipLists.size(), std::size_t(4));
        const auto shown = [&](int index) {
            for (int i = 0; i < 4; ++i) {
                if (!qFuzzyCompare(options[std::size_t(i)]->opacity(), i == index ? 1.0 : 0.0) ||
                    !qFuzzyCompare(chipLists[std::size_t(i)]->opacity(), i == index ? 1.0 : 0.0))
                    return false;
            }
            return true;
        };
        QVERIFY(shown(0));
        if (realClock) {
            // Once on the real clock: the next option comes after 4 s, not before.
            QElapsedTimer waited;
            waited.start();
            QTRY_VERIFY_WITH_TIMEOUT(options[1]->opacity() > 0, 6000);
            QVERIFY2(waited.elapsed() >= 3900, qPrintable(QString::number(waited.elapsed())));
            QTRY_VERIFY(shown(1));
            return;
        }
        m_clock->advance(3999);
        QVERIFY(shown(0));
        m_clock->advance(1);
        // A fade, not a jump: the old option is still there at first.
        QVERIFY(options[0]->opacity() > 0.5);
        QTRY_VERIFY(shown(1));
        for (int next : {2, 3, 0}) {
            m_clock->advance(4000);
            QTRY_VERIFY(shown(next));
        }
        QCOMPARE(sectionHeight(section), height);
        // Without the option's own tags its chips are the item's (none here): an empty list.
        QCOMPARE(chipLists[1]->childItems().size(), qsizetype(0));
        QCOMPARE(findItem(chipLists[2], QStringLiteral("chipText"))->property("text").toString(),
                 QStringLiteral("Big"));
    }

    // Every text is plain and in the board's family.
    void textsArePlainInTheFamily()
    {
        const QString familyName = QGuiApplication::font().family();
        for (const QString &type : {QStringLiteral("with-images"), QStringLiteral("text-only")}) {
            CatalogViewContext c = context(design(type, false), QSize(1920, 1080));
            c.fontFamily = familyName;
            ProductCategory category = mains();
            category.categoryName = QStringLiteral("<b>Mains</b>");
            category.items[1].itemName = QStringLiteral("<i>Burger</i>");
            QQuickItem root;
            QQuickItem *section = createCategorySection(c, category, 500, &root);
            int texts = 0;
            for (QQuickItem *item : allItems(section)) {
                if (!item->metaObject()->inherits(&QQuickItem::staticMetaObject) ||
                    QByteArray(item->metaObject()->className()) != "QQuickText")
                    continue;
                ++texts;
                QCOMPARE(item->property("textFormat").toInt(), 0); // Text.PlainText
                QCOMPARE(item->property("font").value<QFont>().family(), familyName);
            }
            QVERIFY(texts >= 6);
            QCOMPARE(findItem(section, QStringLiteral("sectionHeading"))->property("text").toString(),
                     QStringLiteral("<B>MAINS</B>"));
        }
    }
};

QTEST_MAIN(TestCatalogViews)
#include "tst_catalogviews.moc"
