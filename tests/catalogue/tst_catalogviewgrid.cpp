// Pages of the image grid: tiles in their grid shape and the large hero, laid out offscreen and
// read back by their items' boxes and pixels on landscape and portrait boards, left to right and
// right to left; the hero's price options dimming in turn on the test clock.
#include <QtTest>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "catalogviewstage.h"
#include "catalogue/catalogviews.h"
#include "fakes/testsupport.h"

using namespace catalog;

PLAYER_IMPORT_QML_MODULE(Catalogue);

namespace {

const QColor kSurface(0xF0, 0xF0, 0xF0);
const QColor kHighlight(0xFF, 0xD0, 0x40);
const QColor kPlaceholder(0x60, 0x60, 0xA0);
const QColor kAccent(0x10, 0x80, 0x20);

PriceOption option(double amount, const QString &label = {})
{
    PriceOption o;
    o.price = amount;
    if (!label.isEmpty())
        o.label = label;
    return o;
}

ProductItem product(const QString &name, std::vector<PriceOption> options)
{
    ProductItem item;
    item.itemName = name;
    item.price.options = std::move(options);
    item.imagePath = QString();
    return item;
}

// A featured burger at 12.50, a sold-out soup, a plain salad.
ImageGridPage threeProducts()
{
    ProductItem burger = product(QStringLiteral("Burger"), {option(12.5)});
    burger.isFeatured = true;
    ProductItem soup = product(QStringLiteral("Soup"), {option(4)});
    soup.isAvailable = false;
    return ImageGridPage{{burger, soup, product(QStringLiteral("Salad"), {option(7)})}};
}

DayPartDesign design(bool rtl, qint64 columns)
{
    DayPartDesign d;
    d.displayType = QStringLiteral("image-grid");
    d.columns = columns;
    d.direction = rtl ? QStringLiteral("RTL") : QStringLiteral("LTR");
    d.theme.thumbnailAndSurface = kSurface.rgba();
    d.theme.featuredHighlight = kHighlight.rgba();
    d.theme.thumbnailBorder = kPlaceholder.rgba();
    d.theme.pricesAndAccent = kAccent.rgba();
    return d;
}

QRectF boxIn(QQuickItem *item, QQuickItem *root)
{
    return item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
}

std::vector<QQuickItem *> named(QQuickItem *root, const QString &name)
{
    std::vector<QQuickItem *> out;
    if (root->objectName() == name)
        out.push_back(root);
    for (QQuickItem *child : root->childItems()) {
        const auto below = named(child, name);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

} // namespace

class TestCatalogViewGrid : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<TestClock> m_clock;

    CatalogViewContext context(const DayPartDesign &d, QSize board)
    {
        return testViewContext(m_engine, d, board, m_clock.get());
    }

    QQuickItem *stage(QSize size) { return whiteStage(m_window, size); }

private Q_SLOTS:
    void initTestCase() { m_engine.addImportPath(QStringLiteral("qrc:/")); }
    void init() { m_clock = std::make_unique<TestClock>(); }
    void cleanup()
    {
        m_window.reset();
        m_clock.reset();
    }

    void tiles_data()
    {
        QTest::addColumn<QSize>("board");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("16:9") << QSize(1920, 1080) << false;
        QTest::newRow("16:9 RTL") << QSize(1920, 1080) << true;
        QTest::newRow("9:16") << QSize(1080, 1920) << false;
        QTest::newRow("9:16 RTL") << QSize(1080, 1920) << true;
    }

    // Three products: one row of three on a landscape board, one column on a portrait one, in
    // reading order from the start edge, with their badges at the photo's top corners.
    void tiles()
    {
        QFETCH(QSize, board);
        QFETCH(bool, rtl);
        const bool portrait = board.height() > board.width();
        const CatalogViewContext c = context(design(rtl, 0), board);
        const QSize area = portrait ? QSize(500, 900) : QSize(900, 400);
        QQuickItem *root = stage(area + QSize(20, 20));
        QQuickItem *page = createImageGridPage(c, threeProducts(), portrait, false, area.width(), area.height(), root);
        page->setPosition(QPointF(10, 10));
        const auto cards = named(page, QStringLiteral("catalogCard"));
        QCOMPARE(cards.size(), std::size_t(3));
        const double gap = 16.15 * c.scale.imageGrid() * 16 / 16;
        for (std::size_t i = 0; i < 3; ++i) {
            const QRectF box = boxIn(cards[i], page);
            if (portrait) {
                QCOMPARE(box.width(), double(area.width()));
                QVERIFY(qAbs(box.top() - double(i) * (box.height() + gap)) < 0.5);
            } else {
                QCOMPARE(box.height(), double(area.height()));
                const double fromStart = double(i) * (box.width() + gap);
                QVERIFY(qAbs((rtl ? area.width() - box.right() : box.left()) - fromStart) < 0.5);
            }
        }
        // Featured at the start corner, sold out at the end corner, in the board's language.
        QQuickItem *featured = findItem(cards[0], QStringLiteral("featuredBadge"));
        QQuickItem *soldOut = findItem(cards[1], QStringLiteral("soldOutBadge"));
        QVERIFY(featured && soldOut);
        QCOMPARE(findItem(featured, QStringLiteral("badgeText"))->property("text").toString(),
                 rtl ? QStringLiteral("مميزة") : QStringLiteral("FEATURED"));
        QCOMPARE(findItem(soldOut, QStringLiteral("badgeText"))->property("text").toString(),
                 rtl ? QStringLiteral("نفدت الكمية") : QStringLiteral("SOLD OUT"));
        const QRectF featuredBox = boxIn(featured, cards[0]);
        const QRectF soldOutBox = boxIn(soldOut, cards[1]);
        const double corner = std::max(10.09 * c.scale.imageGrid(), 0.32 * 66 * c.scale.imageGrid());
        QVERIFY(qAbs(featuredBox.top() - corner) < 0.5);
        QVERIFY(qAbs((rtl ? cards[0]->width() - featuredBox.right() : featuredBox.left()) - corner) < 0.5);
        QVERIFY(qAbs((rtl ? soldOutBox.left() : cards[1]->width() - soldOutBox.right()) - corner) < 0.5);
        QCOMPARE(cards[1]->opacity(), 0.5);
        QCOMPARE(findItem(cards[0], QStringLiteral("priceAmount"))->property("text").toString(),
                 QStringLiteral("\u2066$12.50\u2069"));

        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const QImage image = m_window->grabWindow();
        keepImage(image, QStringLiteral("catalogviewgrid-%1-%2").arg(board.width()).arg(rtl));
        // An empty picture text shows the placeholder; the featured tile's text area the highlight,
        // a plain one the surface.
        const QRectF photo = boxIn(findItem(cards[2], QStringLiteral("tilePhoto")), root);
        QVERIFY(colourNear(image.pixel(photo.center().toPoint()), kPlaceholder, 8));
        const QRectF text0 = boxIn(findItem(cards[0], QStringLiteral("tileText")), root);
        const QRectF text2 = boxIn(findItem(cards[2], QStringLiteral("tileText")), root);
        QVERIFY(colourNear(image.pixel(QPoint(int(text0.center().x()), int(text0.bottom()) - 4)), kHighlight, 8));
        QVERIFY(colourNear(image.pixel(QPoint(int(text2.center().x()), int(text2.bottom()) - 4)), kSurface, 8));
    }

    // A lone product on a landscape page is the hero: its photo over three parts of the width and
    // its options dimmed in turn; on a portrait board the same product is a tile.
    void hero()
    {
        DayPartDesign d = design(false, 1);
        d.rotation.timeOnEachPage = 15;
        const CatalogViewContext c = context(d, QSize(1920, 1080));
        ProductItem latte =
            product(QStringLiteral("Latte"), {option(3, QStringLiteral("S")), option(3.5, QStringLiteral("M")),
                                              option(4, QStringLiteral("L")), option(5, QStringLiteral("XL"))});
        latte.isFeatured = true;
        QQuickItem *root = stage(QSize(1000, 500));
        QQuickItem *page = createImageGridPage(c, ImageGridPage{{latte}}, false, true, 1000, 500, root);
        QQuickItem *card = findItem(page, QStringLiteral("catalogCard"));
        QVERIFY(card);
        QCOMPARE(card->size(), QSizeF(1000, 500));
        QQuickItem *photo = findItem(card, QStringLiteral("heroPhoto"));
        QVERIFY(photo);
        // Featured soft fill: a frame with padding 8 (spacing 16 / 2) and a photo gap of 20.
        const QRectF photoBox = boxIn(photo, card);
        QCOMPARE(photoBox.left(), 8.0);
        QVERIFY(qAbs(photoBox.width() - (1000 - 16 - 20) * 0.75) < 0.5);
        QVERIFY(findItem(card, QStringLiteral("featuredBadge")));

        const auto options = named(card, QStringLiteral("priceOption"));
        QCOMPARE(options.size(), std::size_t(4));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const auto dimmed = [&](int current) {
            for (int i = 0; i < 4; ++i) {
                if (!qFuzzyCompare(options[std::size_t(i)]->opacity(), i == current ? 1.0 : 0.35))
                    return false;
            }
            return true;
        };
        QVERIFY(dimmed(0));
        m_clock->advance(4000);
        QTRY_VERIFY(dimmed(1));
        // Every option stays in place.
        QVERIFY(options[0]->isVisible() && options[1]->x() != options[0]->x());

        QQuickItem *tallRoot = stage(QSize(600, 900));
        QQuickItem *tallPage = createImageGridPage(c, ImageGridPage{{latte}}, true, true, 600, 900, tallRoot);
        QQuickItem *tile = findItem(tallPage, QStringLiteral("catalogCard"));
        QVERIFY(findItem(tile, QStringLiteral("tilePhoto")));
        QVERIFY(!findItem(tile, QStringLiteral("heroPhoto")));
    }
};

QTEST_MAIN(TestCatalogViewGrid)
#include "tst_catalogviewgrid.moc"
