/*
 * Draws a PdfPagesWidget through its QML item in a software-rendered window and checks pixels,
 * scroll offset, timers and held bytes against a clock moved by hand. A test describes the
 * document with params(), builds widget, engine, window and item with show(), then alternates
 * advance() with grab(). Page time moves only through advance(), while decoding runs in real time
 * on another thread, so grab() waits for the loader before it reads a frame. Pages are solid
 * colours, so one pixel tells which page is drawn. cleanup() takes the scene down after each test
 * or data row; the picture files stay for the whole run.
 */
#include <QtTest>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "fakes/testsupport.h"
#include "media/pdfpageitem.h"
#include "media/pdfpageswidget.h"

PLAYER_IMPORT_QML_MODULE(Media);

// The enums must be known to the meta-type system, since addColumn() and QFETCH carry test data by
// type.
Q_DECLARE_METATYPE(DocumentSlideType)
Q_DECLARE_METATYPE(DocumentScrollType)
Q_DECLARE_METATYPE(DocumentDisplayType)

namespace {

// Same size as the small test pages, so one page fills the view without bars and page n of a
// scrolled column starts at y = 100 * n.
const QSize kView(200, 100);

// The tolerance lets through small colour drift from scaling or JPEG, while the page colours and
// black stay far apart.
bool near(QRgb pixel, const QColor &colour, int tolerance = 12)
{
    return colourNear(pixel, colour, tolerance);
}

// Gives #rrggbb for failure messages; QColor drops the alpha of a QRgb.
QString describe(QRgb pixel)
{
    return QColor(pixel).name();
}

} // namespace

// The document pages view drawn offscreen: which page shows, where it moves, on the test clock.
class TestPdfPagesWidget : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QStringList m_pages; // red, green, blue: 200 x 100 each
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<PdfPagesWidget> m_widget;
    // The window is only the visual parent of this item, so the test deletes it. QPointer turns
    // null if the item goes earlier, which keeps that delete harmless.
    QPointer<QQuickItem> m_item;
    // Filled by the first data row that needs it and reused by the later rows, because encoding
    // such pictures is slow.
    QStringList m_large; // 50 pages of 300 dpi A4

    // Returns a null string when the file cannot be written; initTestCase() looks for one in the
    // list to stop the run early.
    QString page(const QString &folder, const QString &name, const QColor &colour)
    {
        const QString path = m_world.path(folder + QLatin1Char('/') + name);
        if (!writeFile(path, solidPng(colour, QSize(200, 100))))
            return {};
        return path;
    }

    // An empty list of pages means the three standard ones, so a test of a document without pages
    // has to clear pdfPageImagePaths on the result instead of passing an empty list.
    PdfPagesParams params(DocumentDisplayType display, DocumentSlideType slide, DocumentScrollType scroll,
                          int seconds = 10, QStringList pages = {})
    {
        PdfPagesParams p;
        p.pdfPageImagePaths = pages.isEmpty() ? m_pages : pages;
        p.displayType = display;
        p.slideType = slide;
        p.scrollType = scroll;
        p.pageDurationSeconds = seconds;
        return p;
    }

    // False means that the QML did not yield an item or that the window was not exposed in time;
    // the tests stop there, since the other helpers use the members without null checks.
    bool show(PdfPagesParams p)
    {
        PdfPagesServices services;
        services.clock = m_world.clock.get();
        services.settings = m_world.settings.get();
        m_widget = std::make_unique<PdfPagesWidget>(std::move(p), services);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get(), PdfPagesWidget::component());
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::black);
        m_window->resize(kView);
        // The controller goes in as an initial property, so it is set before creation completes
        // and the bindings that read it are evaluated.
        QObject *made = component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(m_widget.get())}});
        m_item = qobject_cast<QQuickItem *>(made);
        // Null both when the component fails to load and when its root object is not a QQuickItem.
        if (!m_item) {
            qWarning() << component.errorString();
            return false;
        }
        // Puts the item into the scene but does not hand over its ownership.
        m_item->setParentItem(m_window->contentItem());
        m_item->setSize(kView);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // What shows once the pages asked for are decoded.
    QImage grab()
    {
        // Waiting turns the event loop, so results from the decoding thread can arrive. A timeout
        // only warns: the frame is still taken, and the caller's colour check decides.
        if (!QTest::qWaitFor([this] { return !m_widget->loader().busy(); }, 5000))
            qWarning("pages still decoding");
        return grabNow();
    }
    // Does not wait for the loader, for tests of what is drawn while a page is still being
    // decoded.
    QImage grabNow() { return m_window->grabWindow().convertToFormat(QImage::Format_RGB32); }

    // Bytes of page pictures held by the view and its page items, each picture counted once.
    qint64 heldBytes() const
    {
        // Copies of a QImage that share their data have the same cacheKey(), so a picture held by
        // both loader and item takes one entry. Null images add 0 bytes.
        QHash<qint64, qint64> held;
        for (int i = 0; i < m_widget->loader().count(); ++i) {
            const QImage image = m_widget->loader().image(i);
            held.insert(image.cacheKey(), image.sizeInBytes());
        }
        for (const PdfPageItem *item : pageItems())
            held.insert(item->image().cacheKey(), item->image().sizeInBytes());
        qint64 total = 0;
        for (qint64 bytes : std::as_const(held))
            total += bytes;
        return total;
    }
    // The page items of the view's item tree (the column's are no QObject children of it).
    QList<PdfPageItem *> pageItems() const
    {
        QList<PdfPageItem *> found;
        // Follows childItems() with a stack of its own, as findChildren() would miss items that
        // are only visual children. The result is in no paint order.
        QList<QQuickItem *> open = {m_item.data()};
        while (!open.isEmpty()) {
            QQuickItem *item = open.takeLast();
            if (auto *page = qobject_cast<PdfPageItem *>(item))
                found << page;
            open << item->childItems();
        }
        return found;
    }
    QList<PdfPageItem *> drawnPages() const
    {
        QList<PdfPageItem *> drawn;
        for (PdfPageItem *item : pageItems()) {
            // isVisible() also covers hidden parents, but an item scrolled out of the view still
            // counts as visible.
            if (!item->image().isNull() && item->isVisible())
                drawn << item;
        }
        return drawn;
    }
    void advance(qint64 ms) { m_world.clock->advance(ms); }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first QQuickWindow is made; the graphics API cannot be changed
        // after that.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(m_world.setUp());
        m_pages = {page(QStringLiteral("a"), QStringLiteral("p1.png"), Qt::red),
                   page(QStringLiteral("a"), QStringLiteral("p2.png"), Qt::green),
                   page(QStringLiteral("a"), QStringLiteral("p3.png"), Qt::blue)};
        QVERIFY(!m_pages.contains(QString()));
    }

    void cleanup()
    {
        // The item goes first, while the window, engine and controller it works with still exist.
        // The widget goes last because QML objects refer to it as their controller. After a failed
        // show() the item is null, and deleting null does nothing.
        delete m_item.data();
        m_window.reset();
        m_engine.reset();
        m_widget.reset();
    }

    void cleanupTestCase() { m_world.tearDown(); }

    // Half-way through a change (eased, so the middle is the middle) the two pages share the box.
    void slidePagesChangeOnTheClock_data()
    {
        QTest::addColumn<DocumentSlideType>("type");
        QTest::addColumn<QPoint>("oldAt"); // still the old page half-way
        QTest::addColumn<QPoint>("newAt"); // already the new page half-way
        QTest::addColumn<bool>("mixed");   // the middle pixel mixes both
        // The view is 100 high, so half-way the old page has moved up by 50: y = 20 is still red
        // and y = 80 already green. For the sideways rows the border stands at x = 100 of 200,
        // between the probes at 40 and 160.
        QTest::newRow("slide up: old above, new below")
            << DocumentSlideType::slideUp << QPoint(100, 20) << QPoint(100, 80) << false;
        QTest::newRow("slide left: old left, new right")
            << DocumentSlideType::slideLeft << QPoint(40, 50) << QPoint(160, 50) << false;
        QTest::newRow("slide right: the reverse of left")
            << DocumentSlideType::slideRight << QPoint(160, 50) << QPoint(40, 50) << false;
        // A null QPoint means no probe. QPoint(0, 0) is null too, so the top left pixel cannot
        // serve as one.
        QTest::newRow("fade mixes both") << DocumentSlideType::fade << QPoint() << QPoint() << true;
        QTest::newRow("zoom mixes both") << DocumentSlideType::zoom << QPoint() << QPoint() << true;
        QTest::newRow("none changes at once") << DocumentSlideType::none << QPoint() << QPoint(100, 50) << false;
    }
    void slidePagesChangeOnTheClock()
    {
        QFETCH(DocumentSlideType, type);
        QFETCH(QPoint, oldAt);
        QFETCH(QPoint, newAt);
        QFETCH(bool, mixed);
        QVERIFY(show(params(DocumentDisplayType::slide, type, DocumentScrollType::continuous)));
        QTRY_VERIFY(m_widget->ready());
        QImage shot = grab();
        QVERIFY2(near(shot.pixel(100, 50), Qt::red), qPrintable(describe(shot.pixel(100, 50))));

        // 10 ms before the page time of 10 s ends, the first page must still stand alone.
        advance(9990);
        QVERIFY(near(grab().pixel(100, 50), Qt::red));
        // The first 10 ms complete the page time; the rest leads to the middle of the change.
        advance(10 + PdfPagesWidget::kSlideMs / 2);
        shot = grab();
        if (!oldAt.isNull())
            QVERIFY2(near(shot.pixel(oldAt), Qt::red), qPrintable(describe(shot.pixel(oldAt))));
        if (!newAt.isNull())
            QVERIFY2(near(shot.pixel(newAt), Qt::green), qPrintable(describe(shot.pixel(newAt))));
        if (mixed) {
            // An even blend of pure red and pure green has about 127 in each channel. The limit of
            // 60 allows other weights but fails when one page is missing.
            const QRgb middle = shot.pixel(100, 50);
            QVERIFY2(qRed(middle) > 60 && qGreen(middle) > 60, qPrintable(describe(middle)));
        }

        // The clock is now one and a half kSlideMs past the page change. Steps of a whole page
        // time keep that distance, so the grabs below also fall after a finished change.
        advance(PdfPagesWidget::kSlideMs);
        QVERIFY(near(grab().pixel(100, 50), Qt::green));
        advance(10000);
        QVERIFY(near(grab().pixel(100, 50), Qt::blue));
        advance(10000); // endless: the first page follows the last
        shot = grab();
        QVERIFY2(near(shot.pixel(100, 50), Qt::red), qPrintable(describe(shot.pixel(100, 50))));
        // A pixel near the corner shows that the page covers the whole box again, and not just its
        // middle, once the change is over.
        QVERIFY2(near(shot.pixel(5, 5), Qt::red), qPrintable(describe(shot.pixel(5, 5))));
    }

    // Pages turn at 10 s, 20 s and 32 s, the last after 12 s instead of 10. Each step down gets
    // 800 ms to finish, but the first page must be back within 10 ms, so the return is a jump.
    // 42800 ms checks that the second cycle turns after 10 s again.
    void stepScrollHoldsTheLastPageTwoSecondsLonger()
    {
        QVERIFY(show(params(DocumentDisplayType::scroll, DocumentSlideType::slideUp, DocumentScrollType::stepScroll)));
        const struct {
            qint64 at;
            QColor colour;
        } script[] = {{9990, Qt::red},   {10800, Qt::green}, {19990, Qt::green}, {20800, Qt::blue},
                      {31990, Qt::blue}, {32010, Qt::red},   {42800, Qt::green}};
        qint64 now = 0;
        for (const auto &step : script) {
            // The script holds times since the start, while advance() takes the difference.
            advance(step.at - now);
            now = step.at;
            const QImage shot = grab();
            // Probes near the top and bottom edges fail if the view has stopped between two pages.
            for (const QPoint at : {QPoint(100, 5), QPoint(100, 95)})
                QVERIFY2(near(shot.pixel(at), step.colour),
                         qPrintable(QStringLiteral("%1 ms: %2").arg(now).arg(describe(shot.pixel(at)))));
        }
    }

    void continuousScrollHoldsScrollsAndJumpsBack_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QList<qint64>>("times");
        // A share is (time in the cycle - hold at the top) / scrolling time, kept within 0 to 1.
        // With three pages, 15000 ms gives (15000 - 2000) / 26000 = 0.5. 34100 ms is 2100 ms into
        // the second cycle, so 100 / 26000 = 0.004, which passes as 0. With two pages the cycle is
        // 2500 ms, so 3500 ms equals 1000 ms: (1000 - 500) / 1000 = 0.5.
        QTest::addColumn<QList<double>>("shares"); // of the scrollable height
        // Three pages of 10 s: 2 s at the top, 26 s down, 4 s at the bottom, a cycle of 32 s.
        QTest::newRow("three pages") << 3 << 10 << QList<qint64>{1000, 1990, 15000, 27900, 28100, 31900, 32100, 34100}
                                     << QList<double>{0, 0, 0.5, 0.996, 1, 1, 0, 0.0};
        // Two pages of 1 s: 0.5 s at the top, 1 s down, 1 s at the bottom.
        QTest::newRow("two pages") << 2 << 1 << QList<qint64>{400, 1000, 1500, 2400, 2600, 3500}
                                   << QList<double>{0, 0.5, 1, 1, 0, 0.5}; // the second cycle is like the first
    }
    void continuousScrollHoldsScrollsAndJumpsBack()
    {
        QFETCH(int, pages);
        QFETCH(int, seconds);
        QFETCH(QList<qint64>, times);
        QFETCH(QList<double>, shares);
        QVERIFY(show(params(DocumentDisplayType::scroll, DocumentSlideType::slideUp, DocumentScrollType::continuous,
                            seconds, m_pages.mid(0, pages))));
        grab(); // lays the column out
        // The column is as high as all its pages and the view shows one, so three pages scroll by
        // 200.
        const double scrollable = 100.0 * (pages - 1);
        qint64 now = 0;
        for (int i = 0; i < times.size(); ++i) {
            advance(times[i] - now);
            now = times[i];
            const double got = m_widget->scrollY() / scrollable;
            QVERIFY2(qAbs(got - shares[i]) < 0.03, qPrintable(QStringLiteral("%1 ms: %2").arg(now).arg(got)));
        }
        // Half-way down three pages the green one fills the view.
        if (pages == 3) {
            // Leads to 47000 ms, which is 15000 ms into the second cycle. Half of 200 is an offset
            // of 100, exactly the top of the second page.
            advance(15000 + 32000 - now);
            const QImage shot = grab();
            QVERIFY2(near(shot.pixel(100, 50), Qt::green), qPrintable(describe(shot.pixel(100, 50))));
        }
    }

    void onePageNeverMoves_data()
    {
        QTest::addColumn<DocumentDisplayType>("display");
        QTest::addColumn<DocumentSlideType>("slide");
        QTest::addColumn<DocumentScrollType>("scroll");
        QTest::newRow("slide") << DocumentDisplayType::slide << DocumentSlideType::slideLeft
                               << DocumentScrollType::continuous;
        QTest::newRow("continuous scroll")
            << DocumentDisplayType::scroll << DocumentSlideType::slideUp << DocumentScrollType::continuous;
        QTest::newRow("step scroll") << DocumentDisplayType::scroll << DocumentSlideType::slideUp
                                     << DocumentScrollType::stepScroll;
    }
    void onePageNeverMoves()
    {
        QFETCH(DocumentDisplayType, display);
        QFETCH(DocumentSlideType, slide);
        QFETCH(DocumentScrollType, scroll);
        // Counted before show(), because the clock belongs to the whole run and may already have
        // timers of its own.
        const int before = m_world.clock->activeTimers();
        QVERIFY(show(params(display, slide, scroll, 1, m_pages.mid(0, 1))));
        QCOMPARE(m_world.clock->activeTimers(), before); // nothing to page or scroll
        // Sixty page times of 1 s, so a view that did page or scroll would have had ample time to
        // move.
        advance(60000);
        const QImage shot = grab();
        QVERIFY(near(shot.pixel(100, 5), Qt::red));
        QVERIFY(near(shot.pixel(100, 95), Qt::red));
        QCOMPARE(m_widget->scrollY(), 0.0);
    }

    void aShortPageDurationPagesEverySecond()
    {
        // A page time of 0 s is raised to one second; without a slide effect the new page is
        // complete at once.
        QVERIFY(show(params(DocumentDisplayType::slide, DocumentSlideType::none, DocumentScrollType::continuous, 0)));
        advance(1000);
        QVERIFY(near(grab().pixel(100, 50), Qt::green));
    }

    // A page time in milliseconds (a playlist item's share of its duration) overrides the seconds.
    void aPageTimeInMillisecondsWins()
    {
        // params() still sets 10 s here, so a change between 2490 and 2510 ms can only come from
        // the 2500 ms.
        PdfPagesParams p = params(DocumentDisplayType::slide, DocumentSlideType::none, DocumentScrollType::continuous);
        p.pageDurationMs = 2500;
        QVERIFY(show(p));
        advance(2490);
        QVERIFY(near(grab().pixel(100, 50), Qt::red));
        advance(20);
        QVERIFY(near(grab().pixel(100, 50), Qt::green));
    }

    // Equal file names in another folder count as the same document: page and running page time
    // stay, and only the pictures are replaced. Different names start a new document at page 0.
    void theSameFilesFromNewSourcesKeepThePage()
    {
        QVERIFY(show(params(DocumentDisplayType::slide, DocumentSlideType::none, DocumentScrollType::continuous)));
        advance(10000);
        QVERIFY(near(grab().pixel(100, 50), Qt::green));
        // The local copies have the same names in another folder; their colours tell them apart.
        const QStringList copies = {page(QStringLiteral("b"), QStringLiteral("p1.png"), Qt::red),
                                    page(QStringLiteral("b"), QStringLiteral("p2.png"), Qt::yellow),
                                    page(QStringLiteral("b"), QStringLiteral("p3.png"), Qt::blue)};
        m_widget->update(
            params(DocumentDisplayType::slide, DocumentSlideType::none, DocumentScrollType::continuous, 10, copies));
        // Until the copy is decoded the page drawn before stays: never an empty frame.
        const QRgb meanwhile = grabNow().pixel(100, 50);
        // Decoding may or may not have finished by now, so the old and the new colour are both
        // right; black would be the empty frame.
        QVERIFY2(near(meanwhile, Qt::green) || near(meanwhile, Qt::yellow), qPrintable(describe(meanwhile)));
        QVERIFY(near(grab().pixel(100, 50), Qt::yellow));
        // The second page came on at 10 s and the update took no clock time, so its page time ends
        // after 9990 + 10 ms. A restarted timer would still show yellow at the end.
        advance(9990);
        QVERIFY(near(grab().pixel(100, 50), Qt::yellow)); // the timer kept its time
        advance(10);
        QVERIFY(near(grab().pixel(100, 50), Qt::blue));

        // Other files start again from the first page.
        m_widget->update(params(DocumentDisplayType::slide, DocumentSlideType::none, DocumentScrollType::continuous, 10,
                                {copies[1], copies[2]}));
        QVERIFY(near(grab().pixel(100, 50), Qt::yellow));
        // Yellow was index 1 in the former list and is index 0 in this one, so the index proves
        // the restart.
        QCOMPARE(m_widget->incomingPage(), 0);
    }

    void aPageThatCannotLoadDoesNotStopTheOthers()
    {
        // The middle file is never written, so its load fails while its neighbours are good.
        const QStringList pages = {m_pages[0], m_world.path(QStringLiteral("missing.png")), m_pages[2]};
        QVERIFY(show(
            params(DocumentDisplayType::slide, DocumentSlideType::none, DocumentScrollType::continuous, 10, pages)));
        advance(10000);
        const QRgb failed = grab().pixel(100, 50);
        // The failed page must not leave the page before it standing, nor skip ahead to the next
        // one.
        QVERIFY2(!near(failed, Qt::red) && !near(failed, Qt::blue), qPrintable(describe(failed)));
        QTRY_VERIFY(m_world.logText().contains(QStringLiteral("❌ Error loading pdf local file: ")));
        advance(10000);
        QVERIFY(near(grab().pixel(100, 50), Qt::blue));
    }

    // A 50-page A4 document scanned at 300 dpi: each page is decoded off the GUI thread at the size
    // it is drawn, and only the pages near the one shown are held, in either display.
    void aLargeDocumentDecodesAtTheDrawnSizeAndHoldsFewPages_data()
    {
        QTest::addColumn<DocumentDisplayType>("display");
        QTest::addColumn<DocumentScrollType>("scroll");
        QTest::addColumn<qreal>("ratio"); // pixels per point; 0: the screen's own
        QTest::newRow("slide") << DocumentDisplayType::slide << DocumentScrollType::continuous << 0.0;
        QTest::newRow("slide on a screen of two pixels per point")
            << DocumentDisplayType::slide << DocumentScrollType::continuous << 2.0;
        QTest::newRow("continuous scroll") << DocumentDisplayType::scroll << DocumentScrollType::continuous << 0.0;
        QTest::newRow("step scroll") << DocumentDisplayType::scroll << DocumentScrollType::stepScroll << 0.0;
    }
    void aLargeDocumentDecodesAtTheDrawnSizeAndHoldsFewPages()
    {
        QFETCH(DocumentDisplayType, display);
        QFETCH(DocumentScrollType, scroll);
        QFETCH(qreal, ratio);
        const QSize a4(2480, 3508);
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        // The data rows run on one test object, so only the first row pays for these files.
        if (m_large.isEmpty()) {
            QStringList originals;
            for (int c = 0; c < 3; ++c) {
                // Scanned pages, as the server prepares them.
                QImage scan(a4, QImage::Format_RGB32);
                scan.fill(colours[c]);
                const QString path = m_world.path(QStringLiteral("large/page%1.jpg").arg(c));
                QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
                QVERIFY(scan.save(path, "JPG", 90));
                originals << path;
            }
            for (int i = 0; i < 50; ++i) {
                // Zero-padded numbers give p00 to p49, a different name for each page.
                const QString path = m_world.path(QStringLiteral("large/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
                // Copying three encoded files is much cheaper than encoding fifty. Page i gets
                // colour i % 3, which the colour check below relies on.
                QVERIFY(QFile::copy(originals[i % 3], path));
                m_large << path;
            }
        }
        QVERIFY(show(params(display, DocumentSlideType::none, scroll, 1, m_large)));
        // A given ratio is passed to the widget in place of the screen's. Otherwise the window's
        // own ratio is read, so that the expected sizes below fit the screen the test runs on.
        if (ratio > 0)
            m_widget->setViewSize(kView.width(), kView.height(), ratio);
        else
            ratio = m_window->effectiveDevicePixelRatio();
        QTRY_VERIFY(m_widget->ready());
        grab();

        // The drawn box of a page, in the screen's pixels.
        const QSize box = (display == DocumentDisplayType::slide || scroll == DocumentScrollType::stepScroll)
                              ? a4.scaled(kView * ratio, Qt::KeepAspectRatio)
                              : QSize(qRound(kView.width() * ratio), qRound(kView.width() * ratio * 3508.0 / 2480.0));
        // Four bytes per pixel. At one pixel per point a slide page is 70 x 100 pixels, so 28000
        // bytes, and a page in the continuous column is 200 x 283.
        const qint64 pageBytes = qint64(box.width()) * box.height() * 4;
        // Checked on its own because null also differs from the current thread and would pass the
        // next check.
        QVERIFY(m_widget->loader().lastDecodeThread());
        QVERIFY(m_widget->loader().lastDecodeThread() != QThread::currentThread());

        qint64 most = 0;
        for (int step = 0; step < 30; ++step) {
            const QList<PdfPageItem *> drawn = drawnPages();
            QVERIFY2(!drawn.isEmpty(), qPrintable(QStringLiteral("step %1: nothing drawn").arg(step)));
            // The size must match exactly: a larger picture would waste memory, a smaller one
            // would be blurred.
            for (const PdfPageItem *item : drawn)
                QCOMPARE(item->image().size(), box);
            // The highest value of all steps counts, since the pages held change as the view moves
            // on.
            most = std::max(most, heldBytes());
            advance(1000);
            if (display == DocumentDisplayType::slide) {
                // The next page was decoded before its turn: it shows at once.
                const int shown = m_widget->incomingPage();
                // grab() would wait here and so hide a page that was not decoded ahead of its
                // turn.
                const QRgb pixel = grabNow().pixel(100, 50);
                QVERIFY2(near(pixel, colours[shown % 3]),
                         qPrintable(QStringLiteral("page %1: %2").arg(shown).arg(describe(pixel))));
            }
            // Lets the pages now wanted finish decoding before the next step looks at them.
            grab();
        }
        // Without movement the limit on held bytes would prove nothing about scrolling.
        if (display == DocumentDisplayType::scroll)
            QVERIFY(m_widget->scrollY() > 0);
        // A few pages at screen size (50 decoded whole would be some 1.7 GB).
        QVERIFY2(most <= 5 * pageBytes,
                 qPrintable(QStringLiteral("%1 bytes held, a page is %2").arg(most).arg(pageBytes)));
    }

    void noPagesIsAnEmptyBoxAndReadyAtOnce()
    {
        const int before = m_world.clock->activeTimers();
        PdfPagesParams p = params(DocumentDisplayType::slide, DocumentSlideType::fade, DocumentScrollType::continuous);
        p.pdfPageImagePaths.clear();
        QVERIFY(show(p));
        // A plain check without waiting: with nothing to decode, the view must be ready as soon as
        // it is shown.
        QVERIFY(m_widget->ready());
        QCOMPARE(m_world.clock->activeTimers(), before);
        // Black is the window's own colour, so nothing was painted over it.
        QVERIFY(near(grab().pixel(100, 50), Qt::black));
    }
};

QTEST_MAIN(TestPdfPagesWidget)
#include "tst_pdfpageswidget.moc"
