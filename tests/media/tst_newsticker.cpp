// The news ticker: what it shows while loading, with headlines, without and after failures, how often
// it asks for its feed, and the running line drawn offscreen.

#include <QtTest>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <limits>
#include <memory>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "fakes/testsupport.h"
#include "media/feedcache.h"
#include "media/newsticker.h"

PLAYER_IMPORT_QML_MODULE(Media);

namespace {

// Marks a row that gives no item count. It is far from the counts under test, zero and negative
// ones included, which are meaningful values here.
constexpr int kAbsent = std::numeric_limits<int>::min();

// Titles go in unescaped, so a caller who wants markup characters as text has to turn them into
// entities. An empty list gives a channel without items.
QByteArray rssOf(const QStringList &titles)
{
    QByteArray xml = "<?xml version=\"1.0\"?><rss><channel>";
    for (const QString &title : titles)
        xml += "<item><title>" + title.toUtf8() + "</title></item>";
    return xml + "</channel></rss>";
}

// Counts from 1, so numbered(2) is the beginning of numbered(10) and can stand for the first two
// titles kept.
QStringList numbered(int count)
{
    QStringList titles;
    for (int i = 1; i <= count; ++i)
        titles << QStringLiteral("News %1").arg(i);
    return titles;
}

// Horizontal runs of ink on one row of the picture: [start, end) pairs, left to right.
QList<QPair<int, int>> inkRuns(const QImage &image, int y)
{
    QList<QPair<int, int>> runs;
    int start = -1;
    // Runs one step past the last column, where ink is false, so a run that touches the right edge
    // is closed too. With a width of 6 and ink at 1, 2 and 5 the result is [1, 3) and [5, 6).
    for (int x = 0; x <= image.width(); ++x) {
        // The width test must come first, since pixel() may not be asked for the column past the
        // end. Ink means a strong green: the green text passes, while the black box and the
        // magenta window have no green at all.
        const bool ink = x < image.width() && qGreen(image.pixel(x, y)) > 200;
        if (ink && start < 0)
            start = x;
        if (!ink && start >= 0) {
            runs.append({start, x});
            start = -1;
        }
    }
    return runs;
}

} // namespace

// The HTTP server lives for the whole run, while the world with its clock, the cache and the
// ticker are new for each test. Time moves only when a test advances the clock, so retries and
// refreshes come exactly when asked for.
class TestNewsTicker : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QHttpServer m_http;
    quint16 m_port = 0;
    // Status and body by feed name. Looked up at each request, so a test can change what a feed
    // answers while the ticker is running.
    QHash<QString, QPair<int, QByteArray>> m_feeds;
    // How many requests reached the server for each name. Answers out of the cache do not show
    // here.
    QHash<QString, int> m_requests;
    // Declared before the ticker, which holds a plain pointer to it, so the ticker is destroyed
    // first.
    std::unique_ptr<FeedCache> m_cache;
    std::unique_ptr<NewsTicker> m_ticker;

    // Usable once initTestCase() has set the port.
    QString feed(const QString &name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name); }

    NewsTickerParams params(const QString &url)
    {
        NewsTickerParams p;
        p.feedUrl = url;
        p.height = 40;
        p.textStyle.pixelSize = 20;
        return p;
    }

    // Replaces the ticker of an earlier call, so a reference returned before is no longer valid.
    // The new one is built before the old one is destroyed.
    NewsTicker &start(NewsTickerParams p)
    {
        m_ticker = std::make_unique<NewsTicker>(std::move(p), NewsTickerServices{m_world.clock.get(), m_cache.get()});
        return *m_ticker;
    }

    // Searches all that was logged so far, so a line from an earlier step of the same test also
    // matches.
    bool logged(const QString &text) const { return m_world.logText().contains(text); }

private Q_SLOTS:
    void initTestCase()
    {
        // Draws without a graphics card and has to be set before the first window is made.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // The handler runs in the test's own thread, so requests are answered only while the event
        // loop runs, as inside QTRY_VERIFY or qWait.
        m_http.route("/<arg>", [this](const QString &name) {
            ++m_requests[name];
            const QPair<int, QByteArray> answer = m_feeds.value(name, {404, "missing"});
            return QHttpServerResponse("application/rss+xml", answer.second,
                                       static_cast<QHttpServerResponder::StatusCode>(answer.first));
        });
        // Without a port argument the system picks a free one, so test programs can run side by
        // side. Zero means that listening failed.
        m_port = m_http.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
    }

    void init()
    {
        // Comes first, as the cache below takes the clock that belongs to this world.
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
        m_feeds.clear();
        m_requests.clear();
        FeedCache::Options options;
        // The cache and the ticker share one clock, so a single advance() moves both the cache's
        // retry delay and the ticker's refresh.
        options.clock = m_world.clock.get();
        m_cache = std::make_unique<FeedCache>(options);
    }

    void cleanup()
    {
        // From user to used: the ticker points to the cache, and both point to the clock in the
        // world.
        m_ticker.reset();
        m_cache.reset();
        m_world.tearDown();
    }

    void loadsFontAndHeadlines()
    {
        // The bold tags become entities, so they are text of the title and must come out as
        // literal "<b>". The double space and the line break in the first title must each shrink
        // to one space.
        m_feeds.insert("news", {200, rssOf({"Rain  in\nthe north", "Sun <b>later</b>"})
                                         .replace("<b>", "&lt;b&gt;")
                                         .replace("</b>", "&lt;/b&gt;")});
        NewsTickerParams p = params(feed("news"));
        p.fontLoader = []() -> QCoro::Task<std::optional<TickerFont>> {
            co_return TickerFont{QStringLiteral("DejaVu Serif"), {QStringLiteral("DejaVu Sans")}};
        };
        NewsTicker &ticker = start(std::move(p));
        QVERIFY(logged(QStringLiteral("RSS ticker created for \"") + feed("news") + QStringLiteral("\", level: 3")));
        // No event loop has run since start(), so no answer can have arrived and the ticker must
        // still show progress.
        QVERIFY(ticker.showsProgress());
        QTRY_VERIFY(ticker.showsHeadlines());
        QCOMPARE(ticker.titles(), (QStringList{"Rain in the north", "Sun <b>later</b>"}));
        QCOMPARE(ticker.line(), QStringLiteral("Rain in the north          Sun <b>later</b>"));
        // The loaded family comes first and its fallbacks follow in the order given.
        QCOMPARE(ticker.font().families(), (QStringList{"DejaVu Serif", "DejaVu Sans"}));
        QCOMPARE(ticker.font().pixelSize(), 20);
    }

    void keepsTheFirstItemCount_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("itemCount"); // kAbsent: not given
        QTest::addColumn<int>("shown");
        QTest::newRow("more asked than there are") << 3 << 5 << 3;
        QTest::newRow("zero shows all") << 4 << 0 << 4;
        // Like zero, a negative count sets no limit; it is not an error and does not hide the
        // line.
        QTest::newRow("negative shows all") << 4 << -2 << 4;
        QTest::newRow("absent shows all") << 4 << kAbsent << 4;
        QTest::newRow("the first two of ten") << 10 << 2 << 2;
    }

    void keepsTheFirstItemCount()
    {
        QFETCH(int, available);
        QFETCH(int, itemCount);
        QFETCH(int, shown);
        m_feeds.insert("count", {200, rssOf(numbered(available))});
        NewsTickerParams p = params(feed("count"));
        // For the sentinel the field is left alone, so the default of NewsTickerParams is what
        // gets tested.
        if (itemCount != kAbsent)
            p.itemCount = itemCount;
        NewsTicker &ticker = start(std::move(p));
        QTRY_VERIFY(!ticker.loading());
        QCOMPARE(ticker.titles(), numbered(shown));
    }

    void showsWhyThereIsNoNews_data()
    {
        // Either a whole address or just the name of a feed on the test server; the test tells
        // them apart by the colon.
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("log");
        // Has no host, so nothing is fetched: the status of 200 merely keeps the test from waiting
        // for a retry, and the list of titles stays empty.
        QTest::newRow("address without a host") << "https:///rss" << 200 << QByteArray() << QStringList()
                                                << "RSS: invalid feed url \"https:///rss\", level: 1";
        // A feed that works but has nothing to show. An empty log text means that no line is
        // checked.
        QTest::newRow("feed without items")
            << "empty" << 200 << QByteArray("<rss><channel/></rss>") << QStringList() << "";
        // %1 stands for the port, which is not known when the rows are built; the test fills it
        // in.
        QTest::newRow("feed that never worked")
            << "down" << 500 << QByteArray("oops") << QStringList{"Unable to load feed"}
            << "RSS fetch error: HTTP 500 from http://127.0.0.1:%1/down: oops, level: 1";
    }

    void showsWhyThereIsNoNews()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, titles);
        QFETCH(QString, log);
        m_feeds.insert(url, {status, body});
        NewsTicker &ticker = start(params(url.contains(u':') ? url : feed(url)));
        // A failed fetch is tried once more after a delay. The log line must be awaited before the
        // clock moves, otherwise the advance could come before the retry is due to be counted and
        // the ticker would go on loading.
        if (status != 200) {
            QTRY_VERIFY(logged(QStringLiteral("RSS: first attempt failed, retrying: ")));
            m_world.clock->advance(FeedCache::kRetryDelayMs);
        }
        QTRY_VERIFY(!ticker.loading());
        QCOMPARE(ticker.titles(), titles);
        // The failure text is shown as a title, so a feed that is down does not count as "no
        // news"; the two cases with empty titles do.
        QCOMPARE(ticker.showsNoNews(), titles.isEmpty());
        if (!log.isEmpty())
            QVERIFY2(logged(log.contains(QLatin1String("%1")) ? log.arg(m_port) : log), qPrintable(m_world.logText()));
    }

    void aFailedFontStillShowsTheHeadlines()
    {
        m_feeds.insert("news", {200, rssOf({"Only"})});
        NewsTickerParams p = params(feed("news"));
        p.fontLoader = []() -> QCoro::Task<std::optional<TickerFont>> {
            // The co_return after it is never reached, but it makes the lambda a coroutine: the
            // exception is kept in the task and appears when the task is awaited, instead of
            // leaving the call itself.
            throw std::runtime_error("no such font");
            co_return std::nullopt;
        };
        NewsTicker &ticker = start(std::move(p));
        QTRY_VERIFY(ticker.showsHeadlines());
        // The headlines appear although no font was loaded; the two do not depend on each other.
        QVERIFY(!ticker.loadedFont());
        QVERIFY(logged(QStringLiteral("RSS font load failed: no such font, level: 1")));
    }

    void refreshesEveryTenMinutesAndOnNewSettings()
    {
        m_feeds.insert("live", {200, rssOf(numbered(3))});
        NewsTicker &ticker = start(params(feed("live")));
        QTRY_VERIFY(ticker.showsHeadlines());
        QCOMPARE(m_requests.value("live"), 1);

        m_feeds.insert("live", {200, rssOf({"Fresh", "Fresher"})});
        // One millisecond short of ten minutes. The 20 ms of real waiting give a request sent too
        // early the time to reach the server, so the count of 1 means something; the last
        // millisecond then triggers the refresh.
        m_world.clock->advance(599999);
        QTest::qWait(20);
        QCOMPARE(m_requests.value("live"), 1);
        m_world.clock->advance(1);
        QTRY_COMPARE(ticker.titles(), (QStringList{"Fresh", "Fresher"}));
        QCOMPARE(m_requests.value("live"), 2);

        // The same address and count: nothing to do. Another count: asked again at once (from the
        // cache's recent result).
        NewsTickerParams same = params(feed("live"));
        same.textStyle.color = Qt::red;
        ticker.update(same);
        // A change of style applies within update(), so no waiting is needed.
        QCOMPARE(ticker.textColor(), QColor(Qt::red));
        NewsTickerParams fewer = same;
        fewer.itemCount = 1;
        ticker.update(fewer);
        QTRY_COMPARE(ticker.titles(), QStringList{"Fresh"});
        QCOMPARE(m_requests.value("live"), 2);
    }

    void laterFailuresKeepTheHeadlines()
    {
        m_feeds.insert("flaky", {200, rssOf({"Kept"})});
        NewsTicker &ticker = start(params(feed("flaky")));
        QTRY_VERIFY(ticker.showsHeadlines());
        m_feeds.insert("flaky", {502, "bad gateway"});
        // Brings the refresh, which now meets a failing server. The old headlines must survive
        // both this attempt and the retry.
        m_world.clock->advance(600000);
        QTRY_VERIFY(logged(QStringLiteral("RSS: first attempt failed, retrying: ")));
        m_world.clock->advance(FeedCache::kRetryDelayMs);
        QTRY_VERIFY(logged(QStringLiteral("RSS: using last loaded headlines for ") + feed("flaky")));
        QCOMPARE(ticker.titles(), QStringList{"Kept"});
    }

    void feedKeysStayOutOfTheDayFile()
    {
        // A key in the query, as news services hand them out: working, failing, unreachable, invalid.
        const QString query = QStringLiteral("?apikey=SECRET123&key=SECRET456");
        m_feeds.insert("keyed", {200, rssOf({"Kept"})});
        // The server's route sees only the path, so the feed is stored as "keyed" without its
        // query.
        NewsTicker &ticker = start(params(feed("keyed") + query));
        QTRY_VERIFY(ticker.showsHeadlines());
        m_feeds.insert("keyed", {502, "bad gateway"});
        m_world.clock->advance(600000);
        QTRY_VERIFY(logged(QStringLiteral("RSS: first attempt failed, retrying: ")));
        m_world.clock->advance(FeedCache::kRetryDelayMs);
        QTRY_VERIFY(logged(QStringLiteral("RSS: using last loaded headlines for ")));
        for (const QString &other :
             {QStringLiteral("http://127.0.0.1:1/closed") + query, QStringLiteral("https:///rss") + query}) {
            // Replaces the first ticker, so its reference must not be used from here on.
            NewsTicker &failing = start(params(other));
            // The clock moves on at each look, so the retry 3 s later comes too.
            QTRY_VERIFY((m_world.clock->advance(FeedCache::kRetryDelayMs), !failing.loading()));
        }
        const QByteArray days = dayFilesText();
        // The parameter names stay readable and their values are replaced by an ellipsis.
        QVERIFY(days.contains(
            (QStringLiteral("RSS ticker created for \"") + feed("keyed") + QStringLiteral("?apikey=…&key=…\""))
                .toUtf8()));
        // Makes sure that the failures did get logged; without it the next check could pass on a
        // log that says nothing about them.
        QVERIFY(days.contains("RSS fetch error: "));
        // Both keys begin with this word, so one search covers them.
        QVERIFY2(!days.contains("SECRET"), days.constData());
    }

    void passGeometry()
    {
        // An address without a host brings no headlines, so the widths set by hand below are the
        // ones that count.
        NewsTickerParams p = params(QStringLiteral("https:///none"));
        p.gap = 100;
        p.velocity = 50;
        NewsTicker &ticker = start(std::move(p));
        ticker.setLineWidth(300);
        ticker.setViewWidth(1000);
        // A pass of 400 px: 25 px speeding up over 1 s, 25/3 px slowing down over 0.5 s, the rest at
        // 50 px/s.
        QCOMPARE(ticker.accelerationEnd(), -25.0);
        // One pass is the line and its gap, 300 + 100 = 400 px. Positions are negative because the
        // line moves to the left.
        QCOMPARE(ticker.passEnd(), -400.0);
        QVERIFY(qAbs(ticker.runEnd() - (-400.0 + 25.0 / 3)) < 1e-9);
        // 400 - 25 - 25/3 leaves about 366.67 px at full speed, which at 50 px/s takes 7.333 s.
        QCOMPARE(ticker.runMs(), 7333);
        // 1000 px of view and 400 px of shift make 1400 px to cover, which is 3.5 passes, rounded
        // up to 4.
        QCOMPARE(ticker.copyCount(), 4); // 1000 px wide with the line a whole pass to the left
        QCOMPARE(ticker.pauseMs(), 1000);

        // Too short for both ramps at full speed: they share the pass.
        ticker.setLineWidth(0.5);
        // At 500 px/s the ramps would need 250 px and about 83 px, but the pass has only 0.5 + 10
        // = 10.5 px. No stretch at full speed is left, so it lasts 0 ms and ends where the
        // speeding up ends.
        NewsTickerParams fast = params(QStringLiteral("https:///none"));
        fast.gap = 10;
        fast.velocity = 500;
        ticker.update(fast);
        QCOMPARE(ticker.runMs(), 0);
        QVERIFY(qAbs(ticker.runEnd() - ticker.accelerationEnd()) < 1e-9);
        QVERIFY(qAbs(ticker.passEnd() - (-10.5)) < 1e-9);
    }

    void drawsTheHeadlinesInOrderAndMovesThem()
    {
        // Solid blocks: three for the first headline, one for the second.
        const QString block = QStringLiteral("\u2588");
        // Adjacent blocks touch, so each headline is one unbroken run of ink, and its width tells
        // which headline it is.
        m_feeds.insert("blocks", {200, rssOf({block.repeated(3), block})});
        NewsTickerParams p = params(feed("blocks"));
        p.backgroundColor = Qt::black;
        // Must be green, the colour that inkRuns() takes for ink.
        p.textStyle.color = Qt::green;
        p.gap = 60;
        p.velocity = 40;
        p.fontLoader = []() -> QCoro::Task<std::optional<TickerFont>> {
            co_return TickerFont{QStringLiteral("DejaVu Sans"), {}};
        };
        NewsTicker &ticker = start(std::move(p));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, NewsTicker::component());
        QQuickWindow window;
        window.setColor(Qt::magenta);
        window.resize(600, 40);
        // The unique_ptr keeps ownership, as setParentItem() sets only the visual parent. Declared
        // after the engine and the window, the item is destroyed before both.
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&ticker)}})));
        QVERIFY2(item, qPrintable(component.errorString()));
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(600, 40));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(ticker.moving());

        // Row 20 is the middle of the 40 px high box, so it cuts through the text.
        const QImage first = window.grabWindow();
        first.save(outputDir() + QStringLiteral("/newsticker.png"));
        const QList<QPair<int, int>> runs = inkRuns(first, 20);
        QVERIFY2(runs.size() >= 2, qPrintable(QString::number(runs.size())));
        const int wide = runs[0].second - runs[0].first;
        const int narrow = runs[1].second - runs[1].first;
        // Three blocks against one: the first run must be more than twice as wide, which also
        // proves the order. The lower bound rules out a stray sliver.
        QVERIFY2(wide > 2 * narrow && narrow > 4, qPrintable(QStringLiteral("%1 %2").arg(wide).arg(narrow)));
        QVERIFY(runs[0].first <= 2);
        // Behind the box: its background, not the window's.
        QCOMPARE(first.pixelColor(599, 2), QColor(Qt::black));

        // The line runs to the left, the second headline right behind the first.
        QTRY_VERIFY_WITH_TIMEOUT(inkRuns(window.grabWindow(), 20).value(1).first < runs[1].first - 10, 5000);
        const QList<QPair<int, int>> moved = inkRuns(window.grabWindow(), 20);
        // Measured from the end of the first headline to the start of the second, as the first
        // one's beginning may already have left the view. The 2 px allow for edges that fall
        // between pixels.
        QVERIFY(moved[1].first - moved[0].second >= runs[1].first - runs[0].second - 2);
    }
};

// The drawing test opens a window, so a GUI application is needed here.
QTEST_MAIN(TestNewsTicker)
#include "tst_newsticker.moc"
