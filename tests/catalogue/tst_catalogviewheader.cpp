// The catalogue header in its arrangements and the page counter with its ring, laid out
// offscreen and read back by their items' boxes and pixels, left to right and right to left.
#include <QtTest>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "catalogviewstage.h"
#include "catalogue/catalogviews.h"
#include "fakes/testsupport.h"

using namespace catalog;

// Builds catalogue headers and page counters as real QML items in an offscreen window, then checks
// their geometry, properties and pixels. A test first makes a context, which ties together the
// engine, the design, a 1920 by 1080 board and the test clock, then a stage whose root item
// becomes the parent of what it creates. Clock and window are renewed around every test, while the
// engine and the folder with the logo picture serve the whole run. The clock is moved by hand, so
// the counter's ring can be checked at exact moments.
PLAYER_IMPORT_QML_MODULE(Catalogue);

namespace {

// A strong blue that none of the other colours set here comes near, so a matching pixel can be
// taken for the logo.
const QColor kLogo(0x20, 0x40, 0xE0);
const QColor kAccent(0x10, 0x80, 0x20);

// Maps the item's own rectangle through its parents, so the result is in the coordinates of `root`
// however deeply the item is nested. Layout checks pass the header as `root`, pixel checks the
// stage.
QRectF boxIn(QQuickItem *item, QQuickItem *root)
{
    return item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
}

// Finds at least one matching pixel, which suits thin shapes such as a ring whose exact pixels are
// hard to predict. The area is clipped to the image, so a box reaching over the edge is allowed,
// and an empty area gives false.
bool anyPixelNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive comparisons.
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            if (colourNear(image.pixel(x, y), colour, tolerance))
                return true;
        }
    }
    return false;
}

} // namespace

class TestCatalogViewHeader : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    // Holds the logo file and is deleted with its contents when the test object goes.
    QTemporaryDir m_assets;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<TestClock> m_clock;

    // Needs the clock that init() makes, so it can be called only inside a test. The logo paths in
    // the content are relative and resolve against the assets folder set here.
    CatalogViewContext context(const QString &headerType, bool rtl)
    {
        DayPartDesign d;
        d.direction = rtl ? QStringLiteral("RTL") : QStringLiteral("LTR");
        d.theme.header.headerType = headerType;
        d.theme.footerNote = QStringLiteral("VAT incl.");
        d.theme.pricesAndAccent = kAccent.rgba();
        CatalogViewContext c = testViewContext(m_engine, d, QSize(1920, 1080), m_clock.get());
        c.assetsFolder = m_assets.path();
        return c;
    }

    // Fills m_window, which the tests use afterwards to wait for exposure and to grab the image.
    QQuickItem *stage(QSize size) { return whiteStage(m_window, size); }

private Q_SLOTS:
    void initTestCase()
    {
        // Lets the engine find QML modules that are compiled into the program as resources.
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        // The 200 by 100 size matters: the arrangement test expects a logo 128 wide at height 64
        // from this 2:1 shape.
        QVERIFY(writeFile(m_assets.filePath(QStringLiteral("images/logo.png")), solidPng(kLogo, QSize(200, 100))));
    }
    void init() { m_clock = std::make_unique<TestClock>(); }
    void cleanup()
    {
        // The window goes before the clock, because its items were built with a context that
        // carries the clock's address and the ring follows that clock.
        m_window.reset();
        m_clock.reset();
    }

    void arrangements_data()
    {
        QTest::addColumn<QString>("headerType");
        QTest::addColumn<bool>("rtl");
        // Where the title block, the logo and the counter stand: "start", "end" or "centre".
        // "after logo": the title block follows the logo.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("counter");
        // Five arrangements in two directions give ten rows. The expected sides are the same for
        // both directions, since start and end already swap in a right-to-left header.
        for (const bool rtl : {false, true}) {
            const char *dir = rtl ? " RTL" : "";
            QTest::newRow(qPrintable(QStringLiteral("default titleLogo%1").arg(QLatin1String(dir))))
                << QStringLiteral("LogoAndTitle") << rtl << "start"
                << "end"
                << "end";
            QTest::newRow(qPrintable(QStringLiteral("centered%1").arg(QLatin1String(dir))))
                << QStringLiteral("centered") << rtl << "centre"
                << "centre"
                << "end";
            QTest::newRow(qPrintable(QStringLiteral("stacked%1").arg(QLatin1String(dir))))
                << QStringLiteral("stacked") << rtl << "start"
                << "end"
                << "start";
            QTest::newRow(qPrintable(QStringLiteral("banner%1").arg(QLatin1String(dir))))
                << QStringLiteral("banner") << rtl << "start"
                << "end"
                << "end";
            // The one arrangement with the logo at the start edge, so the title cannot stand there
            // too and is checked against the logo instead.
            QTest::newRow(qPrintable(QStringLiteral("logoTitle%1").arg(QLatin1String(dir))))
                << QStringLiteral("Logo_Title") << rtl << "after logo"
                << "start"
                << "end";
        }
    }

    // Each arrangement places its parts by start and end; right to left mirrors them.
    void arrangements()
    {
        QFETCH(QString, headerType);
        QFETCH(bool, rtl);
        QFETCH(QString, title);
        QFETCH(QString, logo);
        QFETCH(QString, counter);
        const CatalogViewContext c = context(headerType, rtl);
        DayPartContent content;
        // The tags are deliberate: the title must appear as typed, with its markup unread.
        content.title = QStringLiteral("<b>Breakfast</b>");
        content.tagline = QStringLiteral("Served until noon");
        content.logoPath = QStringLiteral("images/logo.png");
        const double width = 1200;
        // The stage is the header's 1200 plus the 20 pixels it is moved in on either side.
        QQuickItem *root = stage(QSize(1240, 400));
        QQuickItem *header =
            createCatalogHeader(c, HeaderKind::columns, 1920, 1080, content, content.title, true, width, root);
        QVERIFY(header);
        header->setPosition(QPointF(20, 20));
        // The page index counts from 0, so index 1 of 3 reads "2 / 3".
        setHeaderPageCounter(header, 1, 3, 15);
        QQuickItem *logoItem = findItem(header, QStringLiteral("headerLogo"));
        QVERIFY(logoItem);
        // The picture is twice as wide as tall, at the logo height of 64.
        QTRY_COMPARE(logoItem->width(), 128.0);
        QCOMPARE(logoItem->height(), 64.0);

        QQuickItem *titleText = findItem(header, QStringLiteral("headerTitle"));
        QCOMPARE(titleText->property("text").toString(), content.title);
        // 0 is Text.PlainText, so the tags in the title are shown as characters and not
        // interpreted.
        QCOMPARE(titleText->property("textFormat").toInt(), 0);
        QQuickItem *counterItem = findItem(header, QStringLiteral("pageCounter"));
        QCOMPARE(findItem(counterItem, QStringLiteral("counterText"))->property("text").toString(),
                 QStringLiteral("2 / 3"));
        // The header must be at least as tall as its logo.
        QVERIFY(header->height() >= 64);

        // Tells whether an item stands at the named side of the header, with 1.5 pixels of
        // tolerance. Texts are measured by their ink, because a title's block can be much wider
        // than the words in it and would touch both edges.
        const auto where = [&](QQuickItem *item, const QString &side, bool text) {
            QRectF box = boxIn(item, header);
            if (text) {
                // A text's ink: its own width within the block.
                const double w = item->property("contentWidth").toDouble();
                // The effective alignment is read because it includes mirroring, which the plain
                // alignment property does not show.
                const bool right = (item->property("effectiveHorizontalAlignment").toInt() & Qt::AlignRight) != 0;
                const bool centre = (item->property("effectiveHorizontalAlignment").toInt() & Qt::AlignHCenter) != 0;
                // Places the ink inside the block. For a block from 200 to 1200 with 300 of ink,
                // right alignment gives 900 to 1200, centring 550 to 850, and left alignment 200
                // to 500.
                const double left = centre ? box.center().x() - w / 2 : right ? box.right() - w : box.left();
                box = QRectF(left, box.top(), w, box.height());
            }
            const bool atLeft = qAbs(box.left()) < 1.5;
            const bool atRight = qAbs(box.right() - width) < 1.5;
            const bool centred = qAbs(box.center().x() - width / 2) < 1.5;
            if (side == u"centre")
                return centred;
            // Following the logo means lying wholly beyond its far edge: to its right in a
            // left-to-right header, to its left in a right-to-left one.
            if (side == u"after logo") {
                const QRectF logoBox = boxIn(findItem(header, QStringLiteral("headerLogo")), header);
                return rtl ? box.right() < logoBox.left() : box.left() > logoBox.right();
            }
            // Start is the left edge unless the header is right to left. "start" with rtl gives
            // true != true, so the right edge is checked; "end" with rtl gives false != true, so
            // the left one is. Any side not handled above counts as "end" here.
            const bool left = (side == u"start") != rtl;
            return left ? atLeft : atRight;
        };
        QVERIFY2(where(titleText, title, true), qPrintable(QStringLiteral("title at %1").arg(title)));
        QVERIFY2(where(logoItem, logo, false), qPrintable(QStringLiteral("logo at %1").arg(logo)));
        // An "end" counter need not touch the edge, since the logo may occupy it; it is enough
        // that the counter is not at the start edge. The other sides are checked strictly.
        QVERIFY2(where(counterItem, counter, false) ||
                     (counter == u"end" && !where(counterItem, QStringLiteral("start"), false)),
                 qPrintable(QStringLiteral("counter at %1").arg(counter)));

        // The window has to be exposed before it is grabbed, so that there is a rendered frame to
        // read.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const QImage image = m_window->grabWindow();
        keepImage(image, QStringLiteral("catalogheader-%1-%2").arg(headerType).arg(rtl));
        // Pixels are looked up relative to the stage, as the header itself is shifted by 20 in
        // both directions.
        QVERIFY(colourNear(image.pixel(boxIn(logoItem, root).center().toPoint()), kLogo, 10));
        QVERIFY(anyPixelNear(image, boxIn(findItem(counterItem, QStringLiteral("counterRing")), root).toRect(),
                             QColor(0xE0, 0xE0, 0xE0), 60));
    }

    // "TitleOnly" drops the logo on column boards only; the grid's title stays on one line.
    void titleOnlyAndGridTitle()
    {
        const CatalogViewContext c = context(QStringLiteral("TitleOnly"), false);
        DayPartContent content;
        content.title = QStringLiteral("A very long title for the whole of the breakfast menu of this place");
        content.logoPath = QStringLiteral("images/logo.png");
        // Both headers are created on the same stage and overlap. That does no harm, as only their
        // properties are read and no pixels.
        QQuickItem *root = stage(QSize(700, 300));
        QQuickItem *columns =
            createCatalogHeader(c, HeaderKind::columns, 1920, 1080, content, content.title, false, 600, root);
        QVERIFY(!findItem(columns, QStringLiteral("headerLogo")));
        // At 600 wide the long title has to wrap on the column board.
        QVERIFY(findItem(columns, QStringLiteral("headerTitle"))->property("lineCount").toInt() > 1);
        QQuickItem *grid =
            createCatalogHeader(c, HeaderKind::imageGrid, 1920, 1080, content, content.title, false, 600, root);
        QVERIFY(findItem(grid, QStringLiteral("headerLogo")));
        QQuickItem *title = findItem(grid, QStringLiteral("headerTitle"));
        QCOMPARE(title->property("lineCount").toInt(), 1);
        // Truncated means the text was cut to fit its single line, so the title does not run past
        // its space.
        QVERIFY(title->property("truncated").toBool());
        // 1.4 times the title size of the column board.
        QVERIFY(qAbs(title->property("font").value<QFont>().pixelSize() - 32 * 1.4) < 1);
    }

    // The counter reads index + 1 of count; its ring fills over the page's time on the clock and
    // starts again at every new page; one page draws nothing.
    void pageCounter()
    {
        const CatalogViewContext c = context(QStringLiteral("LogoAndTitle"), false);
        QQuickItem *root = stage(QSize(300, 120));
        QQuickItem *counter = createPageCounter(c, c.scale.imageGrid(), root);
        QVERIFY(counter);
        QQuickItem *ring = findItem(counter, QStringLiteral("counterRing"));
        // Page index 0 of 3, with 10 seconds for the page.
        setPageCounter(counter, 0, 3, 10);
        QCOMPARE(findItem(counter, QStringLiteral("counterText"))->property("text").toString(),
                 QStringLiteral("1 / 3"));
        QCOMPARE(ring->property("progress").toDouble(), 0.0);
        m_clock->advance(5000);
        QVERIFY(qAbs(ring->property("progress").toDouble() - 0.5) < 0.01);
        // Now 11 seconds in all, past the page's 10: progress stops at 1 and does not go on to
        // 1.1.
        m_clock->advance(6000);
        QCOMPARE(ring->property("progress").toDouble(), 1.0);
        // A full ring lets go of its timer, so nothing keeps ticking while the page stays.
        QCOMPARE(m_clock->activeTimers(), 0);
        // Wider by the pill's paddings than its line.
        QVERIFY(counter->width() > 2 * 16.15 * c.scale.imageGrid());

        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const QImage full = m_window->grabWindow();
        // The accent colour is looked for while the ring is full, when it covers the most pixels.
        QVERIFY(anyPixelNear(full, boxIn(ring, root).toRect(), kAccent, 40));

        setPageCounter(counter, 1, 3, 10);
        QCOMPARE(findItem(counter, QStringLiteral("counterText"))->property("text").toString(),
                 QStringLiteral("2 / 3"));
        QCOMPARE(ring->property("progress").toDouble(), 0.0);
        // The same page again does not restart the ring.
        m_clock->advance(2000);
        // Two of ten seconds have passed. A restart would put the progress back to 0 instead of
        // leaving it at 0.2.
        setPageCounter(counter, 1, 3, 10);
        QVERIFY(qAbs(ring->property("progress").toDouble() - 0.2) < 0.01);

        // No time on a page: full at once.
        setPageCounter(counter, 2, 3, 0);
        // A page time of 0 must give a definite value, with no division by zero and no wait for
        // the clock.
        QCOMPARE(ring->property("progress").toDouble(), 1.0);

        setPageCounter(counter, 0, 1, 10);
        // Hiding alone is not enough: the size must drop to 0 as well, so that a single-page
        // header keeps no room for the counter.
        QVERIFY(!counter->isVisible());
        QCOMPARE(counter->width(), 0.0);
        QCOMPARE(counter->height(), 0.0);
    }
};

// Windows and items need a GUI application, which this macro creates before running the tests.
QTEST_MAIN(TestCatalogViewHeader)
#include "tst_catalogviewheader.moc"
