// The board's measured pages drawn offscreen: categories flowed into columns and pages from the
// real sections, a split category under its heading again, pages that turn on the clock with their
// counter, the image grid on the same page timer, and what a new configuration starts again.
#include <QtTest>

#include "base/qmlmodule.h"
#include "catalogue/catalogtimers.h"
#include "fakes/testsupport.h"
#include "tst_catalogboardstage.h"

// Shows a products board in an offscreen window, waits until its pages are laid out, and compares
// what was planned, what was drawn and which page is up. A test builds its assigned object from
// the stage header's helpers, shows it through BoardStage and then reads the board's pages, strip,
// header and rotation. Time is moved by hand on the world's clock, except in the one test that
// swaps in the system clock. World and stage are built afresh for each test, with the world first
// and torn down last; the server listens once for the whole run.
PLAYER_IMPORT_QML_MODULE(Catalogue);

using namespace catalog;
using namespace boardtest;

namespace {

// A plain white board, which the dark-pixel count in the first test relies on.
const Json kTheme = {{"backgroundDesign", "color"}, {"backgroundColor", "#FFFFFF"}};

// timeOnEachPage is in seconds, so the default 5 turns pages every 5000 ms. A columns value of 0
// leaves the number of columns to the board.
Json columnsDesign(int columns, qint64 timeOnEachPage = 5)
{
    return {{"displayType", "text-only"},
            {"columns", columns},
            {"pagesAndRotations", {{"timeOnEachPage", timeOnEachPage}, {"pageIndicator", true}}}};
}

// About two and a half screens of text-only products at 960 x 540 with three columns.
Json threePages()
{
    // Groups A to D with nine dishes each, 36 in all. Several tests need this to come out as three
    // pages with three columns, so a change to the counts or to the description text shows up
    // there.
    return menu({9, 9, 9, 9});
}

} // namespace

// QtTest runs init before and cleanup after each test slot, and again for each row that a _data
// slot supplies to the slot of the same name.
class TestCatalogBoardPages : public QObject {
    Q_OBJECT

    TestWorld m_world;
    FakeManagementServer m_server;
    // Declared after the server because it keeps a plain pointer to it: members are destroyed in
    // reverse order, so the stage goes first.
    BoardStage m_stage;

    // Shows the board and waits for its measured pages.
    bool showMeasured(const Json &object, int generation = 1, QSize size = QSize(960, 540))
    {
        if (!m_stage.show(m_stage.args(object, generation, size)))
            return false;
        // Measuring ends later, in the event loop, so this keeps events running for up to five
        // seconds. On a timeout it returns false and the caller's QVERIFY fails, which is why
        // tests may dereference measuredPages() afterwards.
        return QTest::qWaitFor([this] { return m_stage.board->measuredPages().has_value(); }, 5000);
    }

    // Finds a page by its object name, hidden ones included, since named() does not look at
    // visibility. Null when there is no page with that index.
    QQuickItem *pageSlot(int index) const
    {
        const auto found = named(m_stage.board->pagesItem(), QStringLiteral("catalogPage") + QString::number(index));
        return found.isEmpty() ? nullptr : found.front();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.listen()); }
    void init()
    {
        QVERIFY(m_world.setUp());
        m_stage.setUp(&m_server, {});
    }
    void cleanup()
    {
        // The reverse of init, so the board and its page timer are gone before the world they ran
        // in.
        m_stage.tearDown();
        m_world.tearDown();
    }

    void aMenuOfOneAndAHalfScreensSplitsIntoColumnsAndPages()
    {
        QVERIFY(showMeasured(catalogue(kTheme, menu({4, 9, 3, 6, 8}), columnsDesign(3))));
        const CatalogPages pages = *m_stage.board->measuredPages();
        QVERIFY2(pages.size() == 2, qPrintable(describe(pages)));
        QCOMPARE(pages.front().size(), 3u);
        QCOMPARE(m_stage.board->pageCount(), 2);

        // Some category runs on in the next column under its name again, its dishes in order.
        QStringList headings;
        int split = 0;
        for (const CatalogPage &page : pages) {
            for (const CatalogColumn &column : page) {
                for (const ProductCategory &slice : column) {
                    // menu() gives each category its own name, so a name met before can only be
                    // the same category running on.
                    if (headings.contains(slice.categoryName)) {
                        ++split;
                        QVERIFY(!slice.items.empty());
                        // A continued slice must not start over with its first dish. The blank in
                        // " 1" matters: "dish 1" matches, "dish 11" would not.
                        QVERIFY2(!slice.items.front().itemName.endsWith(QStringLiteral(" 1")),
                                 qPrintable(describe(pages)));
                    }
                    headings << slice.categoryName;
                }
            }
        }
        // Without a split the checks inside the loop would not have run, and the test would pass
        // without proving anything.
        QVERIFY2(split > 0, qPrintable(describe(pages)));

        // What is drawn is what was measured: every heading and dish once per slice, none cut at a page's foot.
        for (int k = 0; k < int(pages.size()); ++k) {
            QQuickItem *slot = pageSlot(k);
            QVERIFY(slot);
            int slices = 0;
            for (const CatalogColumn &column : pages[std::size_t(k)])
                slices += int(column.size());
            // A column holding the end of Group A and the start of Group B counts as two slices
            // and must draw two headings.
            QCOMPARE(named(slot, QStringLiteral("sectionHeading")).size(), slices);
            for (QQuickItem *card : cards(slot)) {
                // Cards sit deep inside columns and sections, so their boxes are brought into the
                // page's own coordinates before they are held against its height. Half a pixel is
                // left for rounding.
                const QRectF box = card->mapRectToItem(slot, QRectF(QPointF(), card->size()));
                QVERIFY2(box.bottom() <= slot->height() + 0.5,
                         qPrintable(QString::number(box.bottom()) + " > " + QString::number(slot->height())));
            }
        }
        // Drawn: dark text over the white board inside the first page.
        const QImage shot = m_stage.shot();
        // The screenshot covers the whole window, so the page's box is needed in window
        // coordinates. Sampling every second pixel both ways reads a quarter of it.
        const QRectF first = pageSlot(0)->mapRectToScene(QRectF(QPointF(), pageSlot(0)->size()));
        int dark = 0;
        for (int y = int(first.top()); y < int(first.bottom()); y += 2) {
            for (int x = int(first.left()); x < int(first.right()); x += 2)
                dark += qGray(shot.pixel(x, y)) < 100;
        }
        QVERIFY2(dark > 500, qPrintable(QString::number(dark)));
    }

    void aMenuThatFitsKeepsTheFewestColumnsThatShowItAll()
    {
        // Automatic columns: one column does not hold it, two do.
        QVERIFY(showMeasured(catalogue(kTheme, menu({3, 3, 2}), columnsDesign(0))));
        const CatalogPages pages = *m_stage.board->measuredPages();
        QCOMPARE(pages.size(), 1u);
        QCOMPARE(drawnColumns(pages.front()).size(), 2u);
        // The design asks for five seconds a page, but with a single page there is nothing to turn
        // to.
        QCOMPARE(m_stage.board->pageRotation()->isRunning(), false);
        // One page: no counter.
        QVERIFY(!texts(m_stage.board->headerItem()).join(u'\n').contains(QStringLiteral(" / ")));
    }

    void pagesTurnEveryTimeOnEachPageWithTheirCounter()
    {
        QVERIFY(showMeasured(catalogue(kTheme, threePages(), columnsDesign(3, 5))));
        QVERIFY2(m_stage.board->pageCount() == 3, qPrintable(describe(*m_stage.board->measuredPages())));
        QCOMPARE(m_stage.board->page(), 0);
        QVERIFY(texts(m_stage.board->headerItem()).contains(QStringLiteral("1 / 3")));

        // Kept to compare by address after the turn: equal pointers prove that the items were
        // reused.
        QQuickItem *header = m_stage.board->headerItem();
        QQuickItem *pages = m_stage.board->pagesItem();
        // 4999 ms and then one more pin the turn to exactly 5000 ms.
        m_world.clock->advance(4999);
        QCOMPARE(m_stage.board->page(), 0);
        m_world.clock->advance(1);
        QCOMPARE(m_stage.board->page(), 1);
        QVERIFY(texts(m_stage.board->headerItem()).contains(QStringLiteral("2 / 3")));
        QTRY_VERIFY(m_stage.settled());
        // A turn slides the same pages: nothing was built again.
        QCOMPARE(m_stage.board->pagesItem(), pages);
        QCOMPARE(m_stage.board->headerItem(), header);
        // The strip moves one page width to the left per page, so page 1 rests at minus one width.
        QCOMPARE(m_stage.board->pageStrip()->x(), -pages->width());

        m_world.clock->advance(5000);
        QCOMPARE(m_stage.board->page(), 2);
        QVERIFY(texts(m_stage.board->headerItem()).contains(QStringLiteral("3 / 3")));
        // After the last of the three pages the rotation wraps round to the first.
        m_world.clock->advance(5000);
        QCOMPARE(m_stage.board->page(), 0);
        QTRY_VERIFY(m_stage.settled());
    }

    void pagesTurnOnTheRealClock()
    {
        // Once with the system's own clock and the animation's own driver.
        SystemClock real;
        // Swapped in before the board is shown, so the board spends its whole life on this clock.
        Clock::setInstance(&real);
        QVERIFY(showMeasured(catalogue(kTheme, threePages(), columnsDesign(3, 1))));
        QCOMPARE(m_stage.board->pageCount(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(m_stage.board->page(), 1, 3000);
        QVERIFY(texts(m_stage.board->headerItem()).contains(QStringLiteral("2 / 3")));
        // Pages turn each second here, so on a slow machine page 1 may already have gone before
        // its slide is seen at rest. That counts as passing too.
        QTRY_VERIFY_WITH_TIMEOUT(m_stage.settled() || m_stage.board->page() != 1, 2000);
        // The clock is a local variable, so the board goes before it does, and the world's clock
        // is put back for cleanup. The second tearDown there finds nothing left to release.
        m_stage.tearDown();
        Clock::setInstance(m_world.clock.get());
    }

    void theIntervalIsHeldAtTheTimersRange_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<bool>("running");
        QTest::newRow("fifteen seconds") << qint64(15) << qint64(15000) << true;
        // 3000000 seconds are 3000000000 ms, more than a signed 32-bit number holds (2147483647).
        QTest::newRow("beyond the timer's range is held at its end") << qint64(3000000) << kMaxTimerMs << true;
        QTest::newRow("far beyond it too") << qint64(9000000000000) << kMaxTimerMs << true;
        QTest::newRow("zero never turns") << qint64(0) << qint64(0) << false;
    }
    void theIntervalIsHeldAtTheTimersRange()
    {
        QFETCH(qint64, seconds);
        QFETCH(qint64, interval);
        QFETCH(bool, running);
        QVERIFY(showMeasured(catalogue(kTheme, threePages(), columnsDesign(3, seconds))));
        PageRotationController *rotation = m_stage.board->pageRotation();
        QVERIFY(rotation);
        QCOMPARE(rotation->intervalMs(), interval);
        QCOMPARE(rotation->isRunning(), running);
        // Held, not wrapped round into a short interval: an hour later the first page still shows.
        if (interval > 15000) {
            m_world.clock->advance(3600 * 1000);
            QCOMPARE(m_stage.board->page(), 0);
        }
    }

    void theImageGridTurnsOnTheSamePageTimer()
    {
        const Json design = {{"displayType", "image-grid"},
                             {"columns", 2},
                             {"pagesAndRotations", {{"timeOnEachPage", 4}, {"pageIndicator", true}}}};
        QVERIFY(m_stage.show(m_stage.args(catalogue(kTheme, menu({3, 2}), design))));
        // The grid has no measuring step to wait for, as measuring() confirms below, so the page
        // view itself is awaited.
        QTRY_VERIFY(m_stage.board->pagesItem());
        QCOMPARE(m_stage.board->pageCount(), 3);
        QVERIFY(!m_stage.board->measuring());
        QVERIFY(pageSlot(0) && pageSlot(2));
        QVERIFY(texts(pageSlot(0)).contains(QStringLiteral("Group A dish 1")));
        // Pages out of sight are not drawn at all.
        QVERIFY(!pageSlot(2)->isVisible());
        QVERIFY(texts(m_stage.board->headerItem()).contains(QStringLiteral("1 / 3")));
        m_world.clock->advance(4000);
        QCOMPARE(m_stage.board->page(), 1);
        QVERIFY(texts(m_stage.board->headerItem()).contains(QStringLiteral("2 / 3")));
        QTRY_VERIFY(m_stage.settled());
        QTRY_VERIFY(!pageSlot(0)->isVisible());
        m_world.clock->advance(4000);
        QCOMPARE(m_stage.board->page(), 2);
        QTRY_VERIFY(m_stage.settled());
        // texts() skips hidden items, so this shows that the page is visible as well as that it
        // ends the menu.
        QVERIFY(texts(pageSlot(2)).contains(QStringLiteral("Group B dish 2")));
    }

    void theSameObjectChangesNothingAnEqualCopyStartsAgain()
    {
        const Json object = catalogue(kTheme, threePages(), columnsDesign(3, 5));
        QVERIFY(showMeasured(object, 1));
        m_world.clock->advance(5000);
        QCOMPARE(m_stage.board->page(), 1);
        PageRotationController *rotation = m_stage.board->pageRotation();
        QQuickItem *pages = m_stage.board->pagesItem();

        // Same object, same generation, same size: the turned page and the running rotation must
        // survive.
        m_stage.board->update(m_stage.args(object, 1));
        QCOMPARE(m_stage.board->pageRotation(), rotation);
        QCOMPARE(m_stage.board->pagesItem(), pages);
        QCOMPARE(m_stage.board->page(), 1);

        // Equal content in a new object: measured again, from the first page.
        m_stage.board->update(m_stage.args(object, 2));
        // The old pages are dropped within update() itself, before any event runs.
        QVERIFY(!m_stage.board->measuredPages());
        QTRY_VERIFY(m_stage.board->measuredPages().has_value());
        QCOMPARE(m_stage.board->page(), 0);
        QVERIFY(m_stage.board->pageRotation() != rotation);
        QVERIFY(texts(m_stage.board->headerItem()).contains(QStringLiteral("1 / 3")));
        QTRY_VERIFY(m_stage.settled());
        QCOMPARE(m_stage.board->pageStrip()->x(), 0.0);
        m_world.clock->advance(5000);
        QCOMPARE(m_stage.board->page(), 1);
    }

    void columnsAndPagesRunFromTheStartEdge_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("left to right") << "LTR" << false;
        QTest::newRow("right to left") << "RTL" << true;
    }
    void columnsAndPagesRunFromTheStartEdge()
    {
        QFETCH(QString, direction);
        QFETCH(bool, rtl);
        Json design = columnsDesign(3, 5);
        design["direction"] = direction.toStdString();
        QVERIFY(showMeasured(catalogue(kTheme, threePages(), design)));
        const QList<QQuickItem *> columns = named(pageSlot(0), QStringLiteral("catalogColumn"));
        QCOMPARE(columns.size(), 3);
        // The first column holds the first category and stands at the start edge.
        const QString first = m_stage.board->measuredPages()->front().front().front().categoryName;
        // Case is ignored because headings are drawn in upper case.
        QVERIFY(texts(columns.front()).join(u'\n').contains(first, Qt::CaseInsensitive));
        QCOMPARE(columns.front()->x() > columns.back()->x(), rtl);
        // The next page comes in from the end edge.
        QCOMPARE(pageSlot(1)->x() < 0, rtl);
        m_world.clock->advance(5000);
        // settled() does not fit here, as it expects the strip to the left, while right to left
        // moves it to the right. The test for a non-zero x makes sure the slide has begun and not
        // just that none is running yet.
        QTRY_VERIFY(!m_stage.board->isSliding() && m_stage.board->pageStrip()->x() != 0);
        QCOMPARE(m_stage.board->pageStrip()->x() > 0, rtl);
    }

    void aNewSizeMeasuresAgain()
    {
        const Json object = catalogue(kTheme, threePages(), columnsDesign(3, 5));
        QVERIFY(showMeasured(object));
        const QString before = *m_stage.board->measuredSignature();
        // The generation stays 1, so the size alone has to bring on the new measurement.
        m_stage.board->update(m_stage.args(object, 1, QSize(540, 960)));
        QTRY_VERIFY(m_stage.board->measuredSignature() != before);
        // Portrait: one column.
        for (const CatalogPage &page : *m_stage.board->measuredPages())
            QVERIFY(drawnColumns(page).size() <= 1);
    }
};

// Windows, QML and the waits above need an application object and an event loop, which QTEST_MAIN
// provides.
QTEST_MAIN(TestCatalogBoardPages)
#include "tst_catalogboardpages.moc"
