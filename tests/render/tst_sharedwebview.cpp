/*
 * Checks a web page widget from two sides: functions that turn JSON into addresses, scripts and
 * rectangles, and a controller that loads, refreshes, retries and times out a page. The first side
 * is table-driven and needs no view. On the second, a controller opens addresses in a fake web
 * item, the test answers with load events, and a SharedWebViewState shows what the views add up
 * to. Periods, deadlines and delays run on the test world's clock and pass when a test advances
 * it, while a changed address waits for the real event loop. The state is declared before the
 * views that point to it, so that it outlives them.
 */
#include <QtTest>

#include <QQuickItem>
#include <QUrlQuery>

#include <memory>

#include "base/clock.h"
#include "base/redaction.h"
#include "fakes/testsupport.h"
#include "render/sharedwebview.h"
#include "render/sharedwebviewpage.h"

using json = nlohmann::ordered_json;

// Stands in for the web engine's item: it remembers what it was told to open, and the test plays
// the load events the real one would send.
class FakeWebItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
public:
    QUrl url() const { return m_url; }
    // Has no check for an unchanged value, unlike a usual property setter: opening the same
    // address twice must count as two loads.
    void setUrl(const QUrl &url)
    {
        m_url = url;
        // Recorded before the signal goes out, so a slot reacting to urlChanged() already finds
        // the new entry.
        opened << url;
        Q_EMIT urlChanged();
    }
    // Counts as one more opening of the current address, so the tests see a repeated load
    // whichever way it was asked for.
    Q_INVOKABLE void reload() { opened << m_url; }
    Q_INVOKABLE void stop() { ++stops; }

    // Addresses in the order they were opened. The size serves as the load count, so a view that
    // has just opened its first page stands at 1.
    QList<QUrl> opened;
    int stops = 0;

Q_SIGNALS:
    void urlChanged();

private:
    QUrl m_url;
};

namespace {

// These go to pageLoadChanged() as numbers, so the values matter and not just the names.
enum LoadStatus { Started = 0, Stopped = 1, Succeeded = 2, Failed = 3 };

// A view whose web view exists, with its first page load under way.
struct LiveView {
    // Members are destroyed in reverse order, so the web item goes first and the controller's own
    // teardown runs without it. Swapping the two declarations would change that.
    std::unique_ptr<SharedWebViewController> controller;
    std::unique_ptr<FakeWebItem> web;

    LiveView(const json &object, SharedWebViewState *state)
        : controller(buildSharedWebViewWidget(object, QStringLiteral("http"), QStringLiteral("127.0.0.1"),
                                              QStringLiteral("8080"), {}, state)),
          web(std::make_unique<FakeWebItem>())
    {
        // Attaching opens the page. For a web address the view counts as loading from here on,
        // before any Started event has been played.
        controller->attachWebView(web.get());
    }
    // Plays a whole load for the address set last: Started, then the outcome. An error text goes
    // along with Failed only, as the other outcomes have none to tell.
    void finish(LoadStatus status)
    {
        controller->pageLoadChanged(Started, web->url(), QString());
        controller->pageLoadChanged(status, web->url(),
                                    status == Failed ? QStringLiteral("net::ERR_FAILED") : QString());
    }
};

// A refresh needs both the permission flag and a period above zero;
// noTimerWithoutPermissionOrPeriod() takes away one at a time.
json refreshingPage(const QString &url, int seconds)
{
    return json{{"url", url.toStdString()}, {"allowRefreshInterval", true}, {"refreshIntervalSeconds", seconds}};
}

} // namespace

// Each test keeps its state and views as locals. They hold on to the world's clock, so they have
// to be gone before cleanup() tears the world down, which QtTest does after the test function
// returns.
class TestSharedWebView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
    }
    void cleanup() { m_world.tearDown(); }

    void pageAddress_data();
    void pageAddress();
    void refreshAddressIsWellFormed_data();
    void refreshAddressIsWellFormed();
    void logAddressElidesQueryValues_data();
    void logAddressElidesQueryValues();
    void scriptNumbersAreParsed_data();
    void scriptNumbersAreParsed();
    void refreshIntervalReading_data();
    void refreshIntervalReading();
    void qrPlacement_data();
    void qrPlacement();
    void qrAddressStaysOnServer_data();
    void qrAddressStaysOnServer();
    void canvasKeyAndBox();

    void refreshReloadsOnIntervalAndSkipsRunningLoads();
    void failedLoadKeepsRefreshing();
    void eachViewRefreshesItsOwnPage();
    void hungLoadIsStoppedAtItsDeadline_data();
    void hungLoadIsStoppedAtItsDeadline();
    void retriesBackOffToAMinute();
    void noTimerWithoutPermissionOrPeriod();
    void lastViewGoneStopsEverything();
    void changedAddressLoadsAfterTheFrame();
    void nonWebAddressIsNotOpened();
    void navigationStaysOnTheWeb_data();
    void navigationStaysOnTheWeb();
    void autoScrollWaitsTwoSecondsAfterLoad();

private:
    TestWorld m_world;
};

void TestSharedWebView::pageAddress_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no scheme gets https")
        << QByteArray(R"({"url":"example.org/board"})") << "https://example.org/board";
    QTest::newRow("http kept") << QByteArray(R"({"url":"http://127.0.0.1:9/a?x=1"})") << "http://127.0.0.1:9/a?x=1";
    // The page's own gid=55 and single=true are dropped and the fixed query takes their place, so
    // nothing of the given query survives.
    QTest::newRow("published sheet loses its own query")
        << QByteArray(R"({"url":"https://sheets.example/d/e/X/pubhtml?gid=55&single=true"})")
        << "https://sheets.example/d/e/X/pubhtml?gid=0&widget=false&chrome=false";
    // isRange without a range key falls back to B3:E18. The next row gives an empty text instead,
    // which counts as a given value and adds no range.
    QTest::newRow("range absent uses the default range")
        << QByteArray(R"({"url":"https://sheets.example/pubhtml","isRange":true})")
        << "https://sheets.example/pubhtml?gid=0&widget=false&chrome=false&range=B3:E18";
    QTest::newRow("empty range adds none")
        << QByteArray(R"({"url":"https://sheets.example/pubhtml","isRange":true,"range":""})")
        << "https://sheets.example/pubhtml?gid=0&widget=false&chrome=false";
    QTest::newRow("range not asked for") << QByteArray(R"({"url":"https://sheets.example/pubhtml","range":"A1:B2"})")
                                         << "https://sheets.example/pubhtml?gid=0&widget=false&chrome=false";
    // The characters &, = and # are percent-encoded and so stay inside the range value: &x=1#f
    // becomes %26x%3D1%23f, while the colon of A1:B2 is kept.
    QTest::newRow("range cannot add query items")
        << QByteArray(R"({"url":"https://sheets.example/pubhtml","isRange":true,"range":"A1:B2&x=1#f"})")
        << "https://sheets.example/pubhtml?gid=0&widget=false&chrome=false&range=A1:B2%26x%3D1%23f";
}

void TestSharedWebView::pageAddress()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, expected);
    QCOMPARE(WebPage::pageAddress(json::parse(object.toStdString())), expected);
}

// The time is fixed at 1700000000123 ms so that whole addresses can be compared. Old ts items go
// by name, and the new one ends the query, ahead of a fragment.
void TestSharedWebView::refreshAddressIsWellFormed_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no query") << "https://h.example/p"
                              << "https://h.example/p?ts=1700000000123";
    QTest::newRow("other query kept") << "https://h.example/p?a=1"
                                      << "https://h.example/p?a=1&ts=1700000000123";
    QTest::newRow("ts first is replaced, query stays well-formed") << "https://h.example/p?ts=5&a=1"
                                                                   << "https://h.example/p?a=1&ts=1700000000123";
    // Three ts items, one of them without a value, shrink to the single new one, so repeated
    // refreshes can't make the address grow.
    QTest::newRow("every ts removed, one appended") << "https://h.example/p?ts=5&a=1&ts=6&ts="
                                                    << "https://h.example/p?a=1&ts=1700000000123";
    QTest::newRow("fragment stays after the query") << "https://h.example/p?a=1#top"
                                                    << "https://h.example/p?a=1&ts=1700000000123#top";
    // The name has to match as a whole: a plain text search for "ts=" would hit the end of cts=9
    // and damage a parameter of the page.
    QTest::newRow("parameter ending in ts untouched") << "https://h.example/p?cts=9"
                                                      << "https://h.example/p?cts=9&ts=1700000000123";
}

void TestSharedWebView::refreshAddressIsWellFormed()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(WebPage::refreshAddress(address, 1700000000123), expected);
}

// An address in the log keeps its host, port, path and parameter names, which is enough to
// recognise the page. Values become an ellipsis, and user info and fragment go entirely, since
// each of them can carry a secret.
void TestSharedWebView::logAddressElidesQueryValues_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("path kept") << "https://h.example:8443/a/b"
                               << "https://h.example:8443/a/b";
    QTest::newRow("values elided") << "https://h.example/a?token=s3cr3t&ts=1"
                                   << "https://h.example/a?token=…&ts=…";
    QTest::newRow("user info and fragment dropped") << "https://me:pw@h.example/a#key=s3cr3t"
                                                    << "https://h.example/a";
}

void TestSharedWebView::logAddressElidesQueryValues()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(redaction::addressForLog(address), expected);
}

// The speed is written into script source, so it has to pass through a number first. Whatever
// can't be read as a finite number gives the default of 60.
void TestSharedWebView::scriptNumbersAreParsed_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("speed");

    QTest::newRow("number") << QByteArray(R"({"scrollSpeed":120})") << "120";
    QTest::newRow("real") << QByteArray(R"({"scrollSpeed":12.5})") << "12.5";
    QTest::newRow("numeric text") << QByteArray(R"({"scrollSpeed":" 90 "})") << "90";
    QTest::newRow("absent") << QByteArray(R"({})") << "60";
    QTest::newRow("not a number") << QByteArray(R"({"scrollSpeed":"fast"})") << "60";
    // The raw string needs the delimiter j because the text itself contains )" after alert(1,
    // which would end a plain R"( literal too early.
    QTest::newRow("script in the text") << QByteArray(R"j({"scrollSpeed":"1; alert(1)"})j") << "60";
    // A number parser may accept "inf", but in the script it would be an unknown name rather than
    // a number, so it counts as unreadable.
    QTest::newRow("infinite text") << QByteArray(R"({"scrollSpeed":"inf"})") << "60";
    QTest::newRow("map") << QByteArray(R"({"scrollSpeed":{"a":1}})") << "60";
}

void TestSharedWebView::scriptNumbersAreParsed()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, speed);
    const double value = WebPage::scrollSpeedOf(json::parse(object.toStdString()));
    // The closing semicolon makes the match exact: without it a speed of 120 would also satisfy a
    // search for 12.
    QVERIFY(WebPage::pageScrollScript(value).contains(QStringLiteral("var speed = ") + speed + QLatin1Char(';')));
    // The sheet script scales the same speed by 0.7, so the default of 60 comes to 42 there.
    QVERIFY(
        WebPage::sheetScrollScript(value).contains(QStringLiteral("var speed = ") + speed + QStringLiteral(" * 0.7;")));
}

// The result is a whole number of seconds from 0 to 86400, one day. Zero means no refresh, which
// is why negative and unreadable values end there.
void TestSharedWebView::refreshIntervalReading_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<int>("seconds");

    QTest::newRow("integer") << QByteArray(R"({"refreshIntervalSeconds":30})") << 30;
    QTest::newRow("numeric text") << QByteArray(R"({"refreshIntervalSeconds":"45"})") << 45;
    QTest::newRow("fraction cut") << QByteArray(R"({"refreshIntervalSeconds":2.9})") << 2;
    QTest::newRow("negative") << QByteArray(R"({"refreshIntervalSeconds":-5})") << 0;
    QTest::newRow("unreadable") << QByteArray(R"({"refreshIntervalSeconds":"soon"})") << 0;
    // 1e12 doesn't fit an int, and converting such a double is undefined in C++, so the cap has to
    // apply before the conversion.
    QTest::newRow("huge is capped, not overflowed") << QByteArray(R"({"refreshIntervalSeconds":1e12})") << 86400;
}

void TestSharedWebView::refreshIntervalReading()
{
    QFETCH(QByteArray, object);
    QFETCH(int, seconds);
    QCOMPARE(WebPage::refreshIntervalOf(json::parse(object.toStdString())), seconds);
}

void TestSharedWebView::qrPlacement_data()
{
    QTest::addColumn<bool>("canvas");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QRectF>("picture");
    QTest::addColumn<qreal>("icon");

    // Full screen: 288 x 216 picture, 6 padding, 16 from the edges.
    const QSizeF screen(1920, 1080);
    // x is 1920 - 16 - 300 = 1604 and y is 1080 - 16 - 228 = 836; the frame is the picture plus 6
    // on each side. The picture's rectangle is relative to the frame, so it is the same for every
    // corner.
    QTest::newRow("screen bottom-right") << false << screen << "bottom-right" << QRectF(1604, 836, 300, 228)
                                         << QRectF(6, 6, 288, 216) << qreal(216);
    QTest::newRow("screen bottom-left") << false << screen << "bottom-left" << QRectF(16, 836, 300, 228)
                                        << QRectF(6, 6, 288, 216) << qreal(216);
    QTest::newRow("screen top-left") << false << screen << "top-left" << QRectF(16, 16, 300, 228)
                                     << QRectF(6, 6, 288, 216) << qreal(216);
    QTest::newRow("screen top-right") << false << screen << "top-right" << QRectF(1604, 16, 300, 228)
                                      << QRectF(6, 6, 288, 216) << qreal(216);
    QTest::newRow("screen unknown corner is bottom-right")
        << false << screen << "middle" << QRectF(1604, 836, 300, 228) << QRectF(6, 6, 288, 216) << qreal(216);
    // Canvas: side min(60, 60) on a card with 4 margin, 8 from the edges.
    const QSizeF box(400, 300);
    // The card is 60 + 2 * 4 = 68 wide, so x is 400 - 8 - 68 = 324 and y is 300 - 8 - 68 = 224.
    // The icon is four fifths of the side, 48.
    QTest::newRow("canvas bottom-right") << true << box << "bottom-right" << QRectF(324, 224, 68, 68)
                                         << QRectF(4, 4, 60, 60) << qreal(48);
    QTest::newRow("canvas top-left") << true << box << "top-left" << QRectF(8, 8, 68, 68) << QRectF(4, 4, 60, 60)
                                     << qreal(48);
    // The width of 400 still allows a side of 60, but a height of 100 allows just 20, and the
    // smaller one wins. The card is then 28 wide, x is 400 - 8 - 28 = 364 and the icon is 16.
    QTest::newRow("canvas side from the narrower rule")
        << true << QSizeF(400, 100) << "top-right" << QRectF(364, 8, 28, 28) << QRectF(4, 4, 20, 20) << qreal(16);
}

void TestSharedWebView::qrPlacement()
{
    QFETCH(bool, canvas);
    QFETCH(QSizeF, area);
    QFETCH(QString, position);
    QFETCH(QRectF, frame);
    QFETCH(QRectF, picture);
    QFETCH(qreal, icon);
    const auto corner = WebPage::qrCornerOf(position);
    const WebPage::QrLayout layout =
        canvas ? WebPage::qrCodeOverlayLayout(area, corner) : WebPage::qrCodeWidgetLayout(area, corner);
    QCOMPARE(layout.frame, frame);
    QCOMPARE(layout.picture, picture);
    QCOMPARE(layout.iconSize, icon);
    QCOMPARE(layout.card, canvas);
}

void TestSharedWebView::qrAddressStaysOnServer_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // empty: refused

    QTest::newRow("server path") << "/uploads/qr.png"
                                 << "http://127.0.0.1:8080/uploads/qr.png";
    QTest::newRow("query kept") << "/qr?id=7"
                                << "http://127.0.0.1:8080/qr?id=7";
    QTest::newRow("user info trick refused") << "@evil.example/qr.png"
                                             << "";
    // Joined on, the leading 1 would extend the port from 8080 to 80801, so the address would no
    // longer name the server.
    QTest::newRow("other port refused") << "1/qr.png"
                                        << "";
}

void TestSharedWebView::qrAddressStaysOnServer()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const auto url =
        WebPage::qrPictureUrl(QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("8080"), path);
    // A refused path comes back as an empty optional; it is turned into an empty text here to
    // match the table.
    QCOMPARE(url.has_value() ? url->toString() : QString(), expected);
}

void TestSharedWebView::canvasKeyAndBox()
{
    SharedWebViewState state(m_world.clock.get());
    SharedWebViewOptions named;
    named.top = 10.7;
    named.left = 20.2;
    named.width = 400.9;
    named.height = 300;
    std::unique_ptr<SharedWebViewController> plain(
        buildSharedWebViewWidget(json{{"url", "https://a.example"}}, "http", "127.0.0.1", "1", named, &state));
    // The key lists top, left, width and height, cut and not rounded: 10.7 gives 10 and 400.9
    // gives 400. The box below keeps the fractions.
    QCOMPARE(plain->canvasKey(), QStringLiteral("web_10_20_400_300"));
    QCOMPARE(plain->box(), QRectF(20.2, 10.7, 400.9, 300));

    std::unique_ptr<SharedWebViewController> element(buildSharedWebViewWidget(
        json{{"url", "https://a.example"}, {"elementId", 42}}, "http", "127.0.0.1", "1", named, &state));
    // An elementId replaces the geometry in the key, so the key stays the same when the element is
    // moved or resized.
    QCOMPARE(element->canvasKey(), QStringLiteral("template_web_42"));

    // A quarter turn clockwise: the box's top-left corner goes to its top-right on screen.
    named.rotationRadians = M_PI / 2;
    named.width = 200;
    named.height = 100;
    std::unique_ptr<SharedWebViewController> turned(
        buildSharedWebViewWidget(json{{"url", "https://a.example"}}, "http", "127.0.0.1", "1", named, &state));
    // The box turns about its centre (100, 50). The corner lies at (-100, -50) from there, a
    // quarter turn clockwise takes that to (50, -100), and adding the centre gives (150, -50).
    const QPointF corner = turned->boxTransform().map(QPointF(0, 0));
    QVERIFY2(qAbs(corner.x() - 150) < 1e-3 && qAbs(corner.y() + 50) < 1e-3,
             qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    // Mirrored along x: the left edge goes right.
    named.rotationRadians.reset();
    // The options are reused, so the rotation had to be cleared first or it would combine with the
    // mirroring.
    named.flipHorizontal = true;
    std::unique_ptr<SharedWebViewController> mirrored(
        buildSharedWebViewWidget(json{{"url", "https://a.example"}}, "http", "127.0.0.1", "1", named, &state));
    // Mirroring maps x to 200 - x within the box and leaves y alone.
    QCOMPARE(mirrored->boxTransform().map(QPointF(0, 10)), QPointF(200, 10));
}

void TestSharedWebView::refreshReloadsOnIntervalAndSkipsRunningLoads()
{
    SharedWebViewState state(m_world.clock.get());
    LiveView view(refreshingPage(QStringLiteral("https://board.example/p?ts=1&a=b"), 30), &state);
    QCOMPARE(state.sharedWebViewController(), view.controller.get());
    QVERIFY(state.isSharedWebViewLoading());
    // The refresh timer runs from the moment the view is built and doesn't wait for the first load
    // to end.
    QVERIFY(state.hasRefreshTimer());
    view.finish(Succeeded);
    QVERIFY(!state.isSharedWebViewLoading());
    QCOMPARE(view.web->opened.size(), 1);

    m_world.clock->advance(30000);
    QCOMPARE(view.web->opened.size(), 2);
    const QUrl reload = view.web->opened.last();
    const QUrlQuery query(reload);
    // Exactly one ts is left, holding the fake clock's present time; the ts=1 from the configured
    // address is gone.
    QCOMPARE(query.allQueryItemValues(QStringLiteral("ts")),
             QStringList{QString::number(m_world.clock->nowMsSinceEpoch())});
    QCOMPARE(query.queryItemValue(QStringLiteral("a")), QStringLiteral("b"));
    QVERIFY(state.isSharedWebViewLoading());

    view.controller->pageLoadChanged(Started, reload, QString());
    view.controller->pageLoadChanged(Succeeded, reload, QString());

    // The page navigates itself half a period later: the next tick falls into that young load and
    // is skipped.
    m_world.clock->advance(15000);
    // Ticks fall at 30, 60 and 90 s. This load starts at 45 s, so at 60 s it is 15 s old, younger
    // than the period, and is left to run.
    view.controller->pageLoadChanged(Started, reload, QString());
    m_world.clock->advance(15000);
    QCOMPARE(view.web->opened.size(), 2);
    QVERIFY(state.isSharedWebViewLoading());
    view.controller->pageLoadChanged(Succeeded, reload, QString());
    m_world.clock->advance(30000);
    // The skipped tick isn't made up for: the third opening comes with the regular tick at 90 s.
    QCOMPARE(view.web->opened.size(), 3);
    QCOMPARE(view.web->stops, 0);
}

void TestSharedWebView::failedLoadKeepsRefreshing()
{
    SharedWebViewState state(m_world.clock.get());
    LiveView view(refreshingPage(QStringLiteral("https://board.example/p"), 10), &state);
    view.finish(Failed);
    QCOMPARE(state.sharedWebViewController(), view.controller.get());
    // A failed load also makes the view ready, so whoever waits for it isn't held up by a broken
    // page.
    QVERIFY(view.controller->ready());
    for (int i = 0; i < 3; ++i) {
        m_world.clock->advance(10000);
        // For i = 0 this is the first load plus one refresh. Failures of a refreshing page wait
        // for its next tick: the retry steps of 1 and 2 s would have opened more within these 10
        // s.
        QCOMPARE(view.web->opened.size(), 2 + i);
        view.finish(Failed);
    }
    QVERIFY(state.hasRefreshTimer());
    // The failing address is a refresh address by now, so it carries a ts, whose value the log
    // leaves out.
    QVERIFY(m_world.logText().contains(QStringLiteral("⚠️ WebView load failed: https://board.example/p?ts=…")));
}

void TestSharedWebView::eachViewRefreshesItsOwnPage()
{
    SharedWebViewState state(m_world.clock.get());
    LiveView first(refreshingPage(QStringLiteral("https://a.example/one"), 10), &state);
    LiveView second(refreshingPage(QStringLiteral("https://b.example/two"), 25), &state);
    // The view built last becomes the shared one, and its loading state is what the state object
    // reports.
    QCOMPARE(state.sharedWebViewController(), second.controller.get());
    first.finish(Succeeded);
    // One view's finished load leaves the other loading, and the capture waits for the shared one.
    QVERIFY(!first.controller->isPageLoading());
    QVERIFY(second.controller->isPageLoading());
    QVERIFY(state.isSharedWebViewLoading());
    QVERIFY(!state.canCapture());
    second.finish(Succeeded);
    QVERIFY(!state.isSharedWebViewLoading());
    QVERIFY(state.canCapture());

    // The server link forgetting the controller stops no view's refresh.
    state.setSharedWebViewController(nullptr);
    // In 50 s the first view ticks at 10, 20, 30, 40 and 50 s, the second at 25 and 50 s, hence 5
    // and 2 further openings. Both loads are finished in each round so that no tick meets a
    // running one.
    for (int i = 0; i < 5; ++i) {
        m_world.clock->advance(10000);
        first.controller->pageLoadChanged(Succeeded, first.web->url(), QString());
        second.controller->pageLoadChanged(Succeeded, second.web->url(), QString());
    }
    QCOMPARE(first.web->opened.size(), 1 + 5);
    QCOMPARE(second.web->opened.size(), 1 + 2);
    for (const QUrl &url : first.web->opened)
        QCOMPARE(url.host(), QStringLiteral("a.example"));
    for (const QUrl &url : second.web->opened)
        QCOMPARE(url.host(), QStringLiteral("b.example"));

    // A changed address loads into its own view only.
    first.controller->update({json{{"url", "https://c.example/three"}}, "http", "127.0.0.1", "8080", {}});
    // Has to be awaited, because update() leaves the loading to a later turn of the event loop.
    QTRY_COMPARE(first.web->opened.last(), QUrl(QStringLiteral("https://c.example/three")));
    QCOMPARE(second.web->opened.size(), 3);
}

// The deadline is the refresh period or 60 s, whichever is shorter. With a period of 90 s the load
// is stopped at 60 s and the tick follows 30 s later; with no period the first retry step of 1 s
// applies.
void TestSharedWebView::hungLoadIsStoppedAtItsDeadline_data()
{
    QTest::addColumn<int>("refreshSeconds");
    QTest::addColumn<int>("deadlineSeconds");
    QTest::addColumn<int>("nextLoadSeconds"); // after the deadline

    QTest::newRow("refresh shorter than a minute: stopped at the tick, loaded at once") << 20 << 20 << 0;
    QTest::newRow("refresh longer than a minute: stopped at 60 s, loaded at the tick") << 90 << 60 << 30;
    QTest::newRow("no refresh: stopped at 60 s, loaded again after 1 s") << 0 << 60 << 1;
}

void TestSharedWebView::hungLoadIsStoppedAtItsDeadline()
{
    QFETCH(int, refreshSeconds);
    QFETCH(int, deadlineSeconds);
    QFETCH(int, nextLoadSeconds);
    SharedWebViewState state(m_world.clock.get());
    const QString url = QStringLiteral("https://hang.example/p");
    LiveView view(refreshSeconds > 0 ? refreshingPage(url, refreshSeconds) : json{{"url", url.toStdString()}}, &state);
    view.controller->pageLoadChanged(Started, view.web->url(), QString());
    // Stops one millisecond short of the deadline, so that the single millisecond added further
    // down must be what triggers it.
    m_world.clock->advance(qint64(deadlineSeconds) * 1000 - 1);
    QVERIFY(state.isSharedWebViewLoading());
    QCOMPARE(view.web->stops, 0);
    QVERIFY(!view.controller->ready());

    m_world.clock->advance(1);
    QCOMPARE(view.web->stops, 1);
    // Running into the deadline makes the view ready although no load has succeeded, so a hung
    // page can't block whoever waits for it.
    QVERIFY(view.controller->ready());
    QVERIFY(m_world.logText().contains(
        QStringLiteral("⚠️ WebView load timed out after %1 s: https://hang.example/p").arg(deadlineSeconds)));
    // Here the refresh tick and the deadline coincide, so the stop and the next opening both
    // happen within that one millisecond.
    if (nextLoadSeconds == 0) {
        QCOMPARE(view.web->opened.size(), 2);
        QVERIFY(state.isSharedWebViewLoading());
    } else {
        QVERIFY(!state.isSharedWebViewLoading());
        QVERIFY(state.canCapture());
        // The engine's report of the stopped load comes late and changes nothing.
        view.controller->pageLoadChanged(Stopped, view.web->url(), QString());
        // The late Stopped report must neither start a load nor move the next one, so the wait is
        // still counted from the deadline.
        m_world.clock->advance(qint64(nextLoadSeconds) * 1000 - 1);
        QCOMPARE(view.web->opened.size(), 1);
        m_world.clock->advance(1);
        QCOMPARE(view.web->opened.size(), 2);
        QVERIFY(state.isSharedWebViewLoading());
    }
    // The new load has a deadline of its own.
    m_world.clock->advance(qint64(deadlineSeconds) * 1000);
    // Counted from the second opening; in the 90 s row that is at 90 s, so the second stop comes
    // at 150 s.
    QCOMPARE(view.web->stops, 2);
}

void TestSharedWebView::retriesBackOffToAMinute()
{
    SharedWebViewState state(m_world.clock.get());
    LiveView view(json{{"url", "https://down.example/p"}}, &state);
    QList<qint64> gaps;
    for (int i = 0; i < 9; ++i) {
        view.finish(Failed);
        const qsizetype opened = view.web->opened.size();
        qint64 waited = 0;
        // The clock moves in half-second steps until a load is opened. The limit of 120000 ms ends
        // the loop if none comes, and the comparison of the gaps then fails instead of the test
        // hanging.
        while (view.web->opened.size() == opened && waited < 120000) {
            m_world.clock->advance(500);
            waited += 500;
        }
        gaps << waited;
    }
    // Each failure doubles the wait. After 32 s the next would be 64 s, which is cut to 60 s and
    // stays there.
    QCOMPARE(gaps, (QList<qint64>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    // Each step is told once at level 1 (the console's); repeats at the cap stay below it.
    const QString console = QString::fromUtf8(m_world.console);
    QCOMPARE(console.count(QStringLiteral("🔁 WebView load failed, loading again in 1 s")), 1);
    // The 60 s wait occurs three times above but may reach the console once, so a page that stays
    // down doesn't flood it.
    QCOMPARE(console.count(QStringLiteral("🔁 WebView load failed, loading again in 60 s")), 1);

    // A page that loaded and stayed up a minute starts again from the first step.
    view.finish(Succeeded);
    m_world.clock->advance(SharedWebViewController::kStablePageMs);
    view.finish(Failed);
    const qsizetype opened = view.web->opened.size();
    // One second is enough only because the count was reset; otherwise the next wait would still
    // be 60 s.
    m_world.clock->advance(1000);
    QCOMPARE(view.web->opened.size(), opened + 1);
}

void TestSharedWebView::noTimerWithoutPermissionOrPeriod()
{
    SharedWebViewState state(m_world.clock.get());
    json noPermission = refreshingPage(QStringLiteral("https://a.example"), 30);
    noPermission["allowRefreshInterval"] = false;
    LiveView first(noPermission, &state);
    QVERIFY(!state.hasRefreshTimer());
    LiveView second(refreshingPage(QStringLiteral("https://a.example"), 0), &state);
    QVERIFY(!state.hasRefreshTimer());
    first.finish(Succeeded);
    second.finish(Succeeded);
    // Covers timers of every kind: once both loads have ended, no deadline, retry or refresh may
    // still be pending.
    QCOMPARE(m_world.clock->activeTimers(), 0);
}

void TestSharedWebView::lastViewGoneStopsEverything()
{
    SharedWebViewState state(m_world.clock.get());
    // Held by pointer so that the test can destroy the views one at a time and in the order it
    // wants.
    auto first = std::make_unique<LiveView>(refreshingPage(QStringLiteral("https://a.example"), 5), &state);
    auto second = std::make_unique<LiveView>(refreshingPage(QStringLiteral("https://b.example"), 5), &state);
    QCOMPARE(state.activeWebViewCount(), 2);
    // The view created last owns the controller and the timer.
    QCOMPARE(state.sharedWebViewController(), second->controller.get());

    first.reset();
    QCOMPARE(state.activeWebViewCount(), 1);
    // The timer and the loading flag seen here belong to the second view, so the first one's end
    // must leave both alone.
    QVERIFY(state.hasRefreshTimer());
    QVERIFY(state.isSharedWebViewLoading());

    // Gone in the middle of its load: the flag does not stay up.
    second.reset();
    QCOMPARE(state.activeWebViewCount(), 0);
    QVERIFY(!state.hasRefreshTimer());
    QVERIFY(!state.sharedWebViewController());
    QVERIFY(!state.isSharedWebViewLoading());
    // A minute covers the refresh period and the load deadline, so a timer that outlived its view
    // would have had time to fire.
    m_world.clock->advance(60000);
    QCOMPARE(m_world.clock->activeTimers(), 0);
}

void TestSharedWebView::changedAddressLoadsAfterTheFrame()
{
    SharedWebViewState state(m_world.clock.get());
    LiveView view(json{{"url", "https://a.example/one"}}, &state);
    view.finish(Succeeded);
    view.controller->update({json{{"url", "b.example/two"}}, "http", "127.0.0.1", "8080", {}});
    // Right after update() nothing has been opened yet; the load starts once the event loop runs,
    // which the next line allows.
    QCOMPARE(view.web->opened.size(), 1);
    QTRY_COMPARE(view.web->opened.size(), 2);
    QCOMPARE(view.web->opened.last(), QUrl(QStringLiteral("https://b.example/two")));
    QCOMPARE(view.controller->currentUrl(), QStringLiteral("https://b.example/two"));

    // The same address again loads nothing.
    view.controller->update({json{{"url", "https://b.example/two"}}, "http", "127.0.0.1", "8080", {}});
    // Gives a deferred load time to happen. Checked at once, the count would be 2 even if a
    // needless load were on its way.
    QTest::qWait(20);
    QCOMPARE(view.web->opened.size(), 2);
}

void TestSharedWebView::nonWebAddressIsNotOpened()
{
    SharedWebViewState state(m_world.clock.get());
    // Something that starts with "http" yet is no web address.
    LiveView view(json{{"url", "httpx://127.0.0.1/etc/passwd"}}, &state);
    // The scheme has to match as a whole, since a test for the prefix "http" would let httpx
    // through. The view is ready at once, as there is no load to wait for.
    QVERIFY(view.web->opened.isEmpty());
    QVERIFY(!state.isSharedWebViewLoading());
    QVERIFY(view.controller->ready());
}

void TestSharedWebView::navigationStaysOnTheWeb_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("https page") << "https://a.example/x" << true << true;
    QTest::newRow("http page") << "http://127.0.0.1:9/x" << true << true;
    QTest::newRow("file page") << "file:///etc/passwd" << true << false;
    QTest::newRow("javascript page") << "javascript:alert(1)" << true << false;
    QTest::newRow("data page") << "data:text/html,hi" << true << false;
    QTest::newRow("custom scheme page") << "intent://x" << true << false;
    // Embedded frames often begin as about:blank, so it is allowed there. The file row after it
    // shows that frames are still held to the web otherwise.
    QTest::newRow("blank frame") << "about:blank" << false << true;
    QTest::newRow("file frame") << "file:///etc/passwd" << false << false;
}

void TestSharedWebView::navigationStaysOnTheWeb()
{
    QFETCH(QString, url);
    QFETCH(bool, mainFrame);
    QFETCH(bool, allowed);
    SharedWebViewState state(m_world.clock.get());
    LiveView view(json{{"url", "https://a.example"}}, &state);
    QCOMPARE(view.controller->acceptNavigation(QUrl(url), mainFrame), allowed);
}

void TestSharedWebView::autoScrollWaitsTwoSecondsAfterLoad()
{
    SharedWebViewState state(m_world.clock.get());
    LiveView view(json{{"url", "https://a.example"}, {"autoScroll", true}, {"scrollSpeed", "120"}}, &state);
    // Connected before the load is finished, since a spy records just the signals sent after its
    // creation.
    QSignalSpy scripts(view.controller.get(), &SharedWebViewController::runScript);
    view.finish(Succeeded);
    // The script is due exactly 2000 ms after the load succeeded: nothing at 1999 ms, one script
    // at 2000 ms.
    m_world.clock->advance(1999);
    QCOMPARE(scripts.size(), 0);
    m_world.clock->advance(1);
    QCOMPARE(scripts.size(), 1);
    QVERIFY(scripts.first().first().toString().contains(QStringLiteral("var speed = 120;")));

    // Two loads within the delay scroll once, for the last one.
    view.finish(Succeeded);
    // The second load ends at 1000 ms and restarts the delay, so the script comes at 3000 ms and
    // not at 2000 ms. Without the restart there would be three scripts in total.
    m_world.clock->advance(1000);
    view.finish(Succeeded);
    m_world.clock->advance(2000);
    QCOMPARE(scripts.size(), 2);

    // The script's result comes back as text; one that begins with "error:" is logged as a warning
    // with its wording unchanged.
    view.controller->scriptFinished(QStringLiteral("error: TypeError: x"));
    QVERIFY(m_world.logText().contains(QStringLiteral("⚠️ Auto-scroll failed: error: TypeError: x")));
}

QTEST_MAIN(TestSharedWebView)
#include "tst_sharedwebview.moc"
