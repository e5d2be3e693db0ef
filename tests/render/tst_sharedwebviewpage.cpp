// Real pages in the real web engine: PLAYER_TEST_XVFB.
#include <QtTest>

#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "fakes/webenginetestmain.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "render/sharedwebview.h"

// Loads small coloured pages from a local HTTP server into a shared web view and judges the
// outcome by pixels grabbed from the stage and by the requests the server recorded. Each test goes
// through show(), which has the stage's content slot build the controller, then waits for ready()
// and polls grab() until the expected colour appears. Two kinds of time are in play: page loading
// and drawing run in real time, while refresh intervals and the auto-scroll delay pass when a test
// advances the clock in m_world. The server lasts for the whole run, but the state, the stage and
// the request list start afresh for each test.
PLAYER_IMPORT_QML_MODULE(Render);

using json = nlohmann::ordered_json;

namespace {

// Real milliseconds, not time on the test clock. It is an upper bound: the QTRY macros return as
// soon as their condition holds.
constexpr int kLoadTimeoutMs = 20000;
const QSize kStageSize(320, 240);

// Compares channel by channel and ignores alpha, so small shifts from rendering still match. With
// the default tolerance, a red of 243 passes for 255 and 242 does not.
bool near(QRgb pixel, QColor colour, int tolerance = 12)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

int countNear(const QImage &image, QRect region, QColor colour)
{
    int count = 0;
    // Clipping keeps pixel() inside the image. A region wholly outside it becomes empty, its
    // bottom lies above its top, and the count is 0.
    region &= image.rect();
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            count += near(image.pixel(x, y), colour) ? 1 : 0;
    return count;
}

// The zero margin and padding matter: the tests turn CSS heights straight into stage rows, and a
// browser's default body margin would shift them all.
QByteArray page(const QByteArray &body, const QByteArray &bodyAttributes = QByteArray())
{
    return "<!doctype html><html><head><style>html,body{margin:0;padding:0}</style></head><body " + bodyAttributes +
           ">" + body + "</body></html>";
}

const QByteArray kRedPage = page("", "style=\"background:#ff0000\"");

} // namespace

// The members fall into two lifetimes: the server and its port are set up once in initTestCase(),
// while the state and stage are rebuilt by init() and dropped by cleanup().
class TestSharedWebViewPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each data row too, not just around each test
    // function, so the rows of one table share no view, log or request list.
    void init();
    void cleanup();

    void pageIsDrawnAndCaptured();
    void shownOnlyOnceDrawn();
    void refreshesOnIntervalWithOneTs();
    void keepsRetryingAfterFailedLoads();
    void staysOnItsPage();
    void autoScrollMoves();
    // Qt Test pairs a slot ending in _data with the slot of the same name without it, and runs the
    // latter once per row. Renaming one without the other breaks the link.
    void slightlyTallerPages_data();
    void slightlyTallerPages();
    void inputReachesPageOnlyWhenAllowed_data();
    void inputReachesPageOnlyWhenAllowed();
    void qrOverlayDrawn_data();
    void qrOverlayDrawn();
    void canvasPageWithQrCard();
    void canvasPageTurnsAndMirrors_data();
    void canvasPageTurnsAndMirrors();

private:
    SharedWebViewController *show(const json &object, SharedWebViewOptions named = {});
    // The path is filled in last, so a percent sequence inside it cannot be taken for a place
    // marker by a later arg() call.
    QString address(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // Compares the path alone. A refresh of /count with a different query therefore still counts
    // as a request to /count.
    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const QUrl &url : m_requests)
            n += url.path() == path ? 1 : 0;
        return n;
    }
    // A fixed RGB32 format gives pixel() plain opaque colours, whatever format the stage's picture
    // has.
    QImage grab() { return m_stage->grab().convertToFormat(QImage::Format_RGB32); }

    TestWorld m_world;
    QHttpServer m_server;
    quint16 m_port = 0;
    // Filled by the route handler, which runs from this thread's event loop. No lock is needed,
    // but new entries appear only while a test is waiting and events are handled.
    QList<QUrl> m_requests;
    // Declared before the stage and after the world, so that even without cleanup() the stage is
    // destroyed first, then the state, then the world whose clock the state was given.
    std::unique_ptr<SharedWebViewState> m_state;
    std::unique_ptr<ContentStage> m_stage;
};

void TestSharedWebViewPage::initTestCase()
{
    const QByteArray tall = page("<div style=\"height:400px;background:#ff0000\"></div>"
                                 "<div style=\"height:4000px;background:#0000ff\"></div>");
    // Tries a new window and a local file once loaded; neither may take the view away.
    const QByteArray escaping = page("<script>window.addEventListener('load', function () {"
                                     " window.open('/red', '_blank');"
                                     " setTimeout(function () { location.href = 'file:///etc/hostname'; }, 100);"
                                     " setTimeout(function () { fetch('/tried'); }, 300); });</script>",
                                     "style=\"background:#00ff00\"");
    // A click turns the top band green; the page is tall enough to scroll.
    const QByteArray touch = page("<div id=\"band\" style=\"height:400px;background:#ff0000\""
                                  " onclick=\"this.style.background='#00ff00'\"></div>"
                                  "<div style=\"height:4000px;background:#0000ff\"></div>");
    // 40 pixels taller than the stage once a sheet's bars are hidden: 20 green, then blue.
    const QByteArray sheet = page("<div id=\"top-bar\" style=\"height:100px;background:#ff0000\"></div>"
                                  "<div style=\"height:20px;background:#00ff00\"></div>"
                                  "<div style=\"height:260px;background:#0000ff\"></div>");
    // The same 280 pixels as the sheet without its 100 pixel top bar, so the two rows of
    // slightlyTallerPages() differ in path and bar but not in the height left to scroll.
    const QByteArray shortPage = page("<div style=\"height:20px;background:#00ff00\"></div>"
                                      "<div style=\"height:260px;background:#0000ff\"></div>");
    // 100vh follows the height of the web view itself, so the red and blue halves fill whatever
    // box the canvas tests give the page.
    const QByteArray halves = page("<div style=\"display:flex;height:100vh\"><div style=\"flex:1;background:#ff0000\">"
                                   "</div><div style=\"flex:1;background:#0000ff\"></div></div>");
    // This green is far from the red page, the white card and the grey icon, so countNear() cannot
    // mix them up.
    const QByteArray qr = solidPng(QColor(0, 160, 0), QSize(100, 100));
    // Its renderer is busy for 800 ms right after the load is reported: nothing is drawn until then.
    const QByteArray busy = page("<script>window.addEventListener('load', function () {"
                                 " setTimeout(function () { var t = Date.now(); while (Date.now() - t < 800) {} }, 0);"
                                 " });</script>",
                                 "style=\"background:#ff0000\"");
    // The pages are captured by value because the handler goes on serving requests long after
    // initTestCase() has returned and its locals are gone.
    m_server.route(QStringLiteral("/<arg>"), [this, tall, escaping, touch, sheet, shortPage, halves, qr,
                                              busy](const QString &name, const QHttpServerRequest &request) {
        // Recorded before the name is looked at, so requests answered with 404 count as well. The
        // checks on /tried and /missing.png depend on that.
        m_requests << request.url();
        // /count serves the same red page under a path of its own, which keeps the refresh test's
        // requests apart by name.
        if (name == QLatin1String("red") || name == QLatin1String("count"))
            return QHttpServerResponse("text/html", kRedPage);
        if (name == QLatin1String("tall"))
            return QHttpServerResponse("text/html", tall);
        if (name == QLatin1String("escape"))
            return QHttpServerResponse("text/html", escaping);
        if (name == QLatin1String("pubhtml"))
            return QHttpServerResponse("text/html", sheet);
        if (name == QLatin1String("short"))
            return QHttpServerResponse("text/html", shortPage);
        if (name == QLatin1String("halves"))
            return QHttpServerResponse("text/html", halves);
        if (name == QLatin1String("touch"))
            return QHttpServerResponse("text/html", touch);
        if (name == QLatin1String("busy"))
            return QHttpServerResponse("text/html", busy);
        if (name == QLatin1String("qr.png"))
            return QHttpServerResponse("image/png", qr);
        return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
    });
    // Port 0 lets the system pick a free port, so parallel runs do not collide. A result of 0
    // means that listening failed.
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    QVERIFY(m_port != 0);
}

void TestSharedWebViewPage::init()
{
    QVERIFY(m_world.setUp());
    m_world.startDayFile();
    m_requests.clear();
    // Must follow setUp(), since the state takes the world's clock.
    m_state = std::make_unique<SharedWebViewState>(m_world.clock.get());
    m_stage = std::make_unique<ContentStage>(kStageSize);
    QVERIFY(QTest::qWaitForWindowExposed(&m_stage->window()));
}

void TestSharedWebViewPage::cleanup()
{
    // The stage goes first because it holds the controller, which was built with a pointer to
    // m_state. Once it is gone no web view may still be counted as active; a leftover one fails
    // the test here.
    m_stage.reset();
    QCOMPARE(m_state->activeWebViewCount(), 0);
    m_state.reset();
    m_world.tearDown();
}

SharedWebViewController *TestSharedWebViewPage::show(const json &object, SharedWebViewOptions named)
{
    SharedWebViewState *state = m_state.get();
    const QString port = QString::number(m_port);
    // The builder works on copies of the arguments and of the state pointer, so it holds no
    // reference to this call's locals.
    m_stage->slot()->show(QStringLiteral("web_1"), SharedWebViewController::component(), [=]() -> QObject * {
        return buildSharedWebViewWidget(object, QStringLiteral("http"), QStringLiteral("127.0.0.1"), port, named,
                                        state);
    });
    // The cast gives null if the slot holds no controller or one of another type. The result
    // belongs to the stage side: callers must not delete it, and it is gone after cleanup().
    return qobject_cast<SharedWebViewController *>(m_stage->slot()->currentController());
}

void TestSharedWebViewPage::pageIsDrawnAndCaptured()
{
    auto *web = show(json{{"url", address("/red").toStdString()}});
    QVERIFY(web);
    QTRY_VERIFY_WITH_TIMEOUT(web->ready(), kLoadTimeoutMs);
    QVERIFY(m_state->canCapture());
    QCOMPARE(m_state->sharedWebViewController(), web);
    // Polled rather than checked once, because ready() may come before the page's first frame is
    // on screen.
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), Qt::red), 5000);
    // 95 percent of the 76800 stage pixels is 72960, so the page must fill nearly the whole stage
    // and not just its centre.
    QVERIFY(countNear(grab(), QRect(QPoint(0, 0), kStageSize), Qt::red) > 320 * 240 * 95 / 100);

    std::optional<QByteArray> png;
    // The controller and the result are passed as parameters because those are kept in the
    // coroutine's frame. Captures would live in the temporary lambda, which is destroyed at the
    // end of this statement while the coroutine may still be waiting for the picture.
    [](SharedWebViewController *c, std::optional<QByteArray> &out) -> QCoro::Task<> {
        out = co_await c->grabPicture(QStringLiteral("PNG"), 100);
    }(web, png);
    QTRY_VERIFY_WITH_TIMEOUT(png.has_value(), 5000);
    const QImage picture = QImage::fromData(*png, "PNG");
    // The picture is measured in device pixels: at a ratio of 2 it would be 640 x 480. The centre
    // is therefore taken from the picture's own size.
    QCOMPARE(picture.size(), kStageSize * m_stage->window().devicePixelRatio());
    QVERIFY(near(picture.pixel(picture.width() / 2, picture.height() / 2), Qt::red));
}

// The playlist cuts to a page when it counts as shown: at that moment it must be on screen, not the
// engine's empty white view.
void TestSharedWebViewPage::shownOnlyOnceDrawn()
{
    auto *web = show(json{{"url", address("/busy").toStdString()}});
    QVERIFY(web);
    std::optional<QRgb> atShown;
    // The grab happens inside the signal handler. Waiting for the signal and grabbing afterwards
    // would give the page extra time to draw and hide a view shown too early.
    connect(web, &SharedWebViewController::pageShownChanged, this, [&] {
        // Keeps the first sample only, so a later change of the property cannot replace it with a
        // better one.
        if (web->pageShown() && !atShown)
            atShown = grab().pixel(160, 120);
    });
    QTRY_VERIFY_WITH_TIMEOUT(atShown.has_value(), kLoadTimeoutMs);
    QVERIFY2(near(*atShown, Qt::red), qPrintable(QColor(*atShown).name()));
}

void TestSharedWebViewPage::refreshesOnIntervalWithOneTs()
{
    // The address already carries ts=1, so the test can tell a replaced ts from one that is merely
    // added, and a=b shows that other parameters survive.
    auto *web = show(json{{"url", address("/count?ts=1&a=b").toStdString()},
                          {"allowRefreshInterval", true},
                          {"refreshIntervalSeconds", 30}});
    QTRY_VERIFY_WITH_TIMEOUT(web->ready() && !m_state->isSharedWebViewLoading(), kLoadTimeoutMs);
    QCOMPARE(requestsTo(QStringLiteral("/count")), 1);

    for (int tick = 1; tick <= 2; ++tick) {
        // The previous load has finished by now, so the advance meets an idle view. The count goes
        // from 1 after the first load to 2 and then 3.
        m_world.clock->advance(30000);
        const QString ts = QString::number(m_world.clock->nowMsSinceEpoch());
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/count")), 1 + tick, kLoadTimeoutMs);
        const QUrlQuery query(m_requests.last());
        // Asks for all values of ts: a leftover ts=1 beside the new one would give a list of two
        // and fail. The exact match needs the address to be stamped from the test clock after its
        // advance.
        QCOMPARE(query.allQueryItemValues(QStringLiteral("ts")), QStringList{ts});
        QCOMPARE(query.queryItemValue(QStringLiteral("a")), QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->isSharedWebViewLoading(), kLoadTimeoutMs);
    }
    QTRY_VERIFY(near(grab().pixel(160, 120), Qt::red));
}

void TestSharedWebViewPage::keepsRetryingAfterFailedLoads()
{
    // Accepts and hangs up at once: every load of it fails.
    QTcpServer down;
    QVERIFY(down.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    connect(&down, &QTcpServer::newConnection, this, [&] {
        // One signal can stand for several waiting connections, so the loop empties the queue.
        while (QTcpSocket *socket = down.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    auto *web = show(json{{"url", QStringLiteral("http://127.0.0.1:%1/down").arg(down.serverPort()).toStdString()},
                          {"allowRefreshInterval", true},
                          {"refreshIntervalSeconds", 10}});
    // A failed load must still end in ready() with loading switched off; otherwise this wait runs
    // out.
    QTRY_VERIFY_WITH_TIMEOUT(web->ready() && !m_state->isSharedWebViewLoading(), kLoadTimeoutMs);
    // Compared with at least 1 here, and with the earlier count below, because the engine may open
    // more than one connection for a single load.
    QVERIFY(connections >= 1);

    for (int tick = 1; tick <= 2; ++tick) {
        // Taken before the clock moves, so that connections from earlier loads cannot pass for the
        // retry.
        const int before = connections;
        m_world.clock->advance(10000);
        QTRY_VERIFY_WITH_TIMEOUT(connections > before, kLoadTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->isSharedWebViewLoading(), kLoadTimeoutMs);
        // A failure may neither replace the controller nor stop the refresh timer. The second
        // round proves that a retry which failed is itself followed by another.
        QCOMPARE(m_state->sharedWebViewController(), web);
        QVERIFY(m_state->hasRefreshTimer());
    }
}

void TestSharedWebViewPage::staysOnItsPage()
{
    auto *web = show(json{{"url", address("/escape").toStdString()}});
    QTRY_VERIFY_WITH_TIMEOUT(web->ready(), kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), Qt::green), 5000);
    // The page reports when it has tried both; then give a new page time to show.
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(QStringLiteral("/tried")) == 1, 5000);
    QTest::qWait(500);
    QVERIFY(near(grab().pixel(160, 120), Qt::green));
    QCOMPARE(web->loadedUrl().path(), QStringLiteral("/escape"));
    // The server would have recorded /red if the new window had loaded it, in this view or in a
    // hidden one.
    QCOMPARE(requestsTo(QStringLiteral("/red")), 0);
}

void TestSharedWebViewPage::autoScrollMoves()
{
    auto *web = show(json{{"url", address("/tall").toStdString()}, {"autoScroll", true}, {"scrollSpeed", 800}});
    QTRY_VERIFY_WITH_TIMEOUT(web->ready(), kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 10), Qt::red), 5000);
    // Nothing moves before the delay has passed on the clock.
    QTest::qWait(700);
    // 700 ms of real time have gone by, enough to scroll 560 pixels at this speed, so red at the
    // top shows that the delay follows the test clock.
    QVERIFY(near(grab().pixel(160, 10), Qt::red));
    m_world.clock->advance(SharedWebViewController::kAutoScrollDelayMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_world.logText().contains(QStringLiteral("🔄 Auto-scroll started for web page")), 5000);
    // 400 red pixels at 800 px/s: blue reaches the top within about half a second.
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 10), Qt::blue), 5000);
}

void TestSharedWebViewPage::slightlyTallerPages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("spreadsheet 40 px taller scrolls") << "/pubhtml" << true;
    QTest::newRow("ordinary page 40 px taller stays") << "/short" << false;
}

void TestSharedWebViewPage::slightlyTallerPages()
{
    QFETCH(QString, path);
    QFETCH(bool, scrolls);
    // Slow enough that the blue part stays at the top for about a second before the jump back.
    auto *web = show(json{{"url", address(path).toStdString()}, {"autoScroll", true}, {"scrollSpeed", 20}});
    // At 20 px/s the row at y = 2 turns blue after 18 pixels, about 0.9 s. The scroll range of 40
    // pixels ends after about 2 s, which leaves roughly a second for the polling to see blue.
    QTRY_VERIFY_WITH_TIMEOUT(web->ready(), kLoadTimeoutMs);
    m_world.clock->advance(SharedWebViewController::kAutoScrollDelayMs);
    // A sheet loses its bars first; the other page has none.
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 2), Qt::green), 5000);
    if (scrolls) {
        QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 2), Qt::blue), 6000);
    } else {
        // Waiting for the log line first proves that auto-scroll did start, so a page that stays
        // put is not just one still waiting for its delay.
        QTRY_VERIFY_WITH_TIMEOUT(m_world.logText().contains(QStringLiteral("🔄 Auto-scroll started for web page")),
                                 5000);
        // Watches for 2 seconds, more than twice the 0.9 s that scrolling would need to bring blue
        // to this row.
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(100);
            QVERIFY(near(grab().pixel(160, 2), Qt::green));
        }
    }
}

void TestSharedWebViewPage::inputReachesPageOnlyWhenAllowed_data()
{
    QTest::addColumn<bool>("allowInteraction");
    QTest::newRow("interaction allowed") << true;
    QTest::newRow("interaction blocked") << false;
}

void TestSharedWebViewPage::inputReachesPageOnlyWhenAllowed()
{
    QFETCH(bool, allowInteraction);
    auto *web = show(json{{"url", address("/touch").toStdString()}, {"allowInteraction", allowInteraction}});
    QTRY_VERIFY_WITH_TIMEOUT(web->ready(), kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), Qt::red), 5000);
    // Give the page's input path a moment after its first frame.
    QTest::qWait(300);

    QQuickWindow &window = m_stage->window();
    // The pointer is moved to the spot before the press, as a real mouse would do. The point lies
    // inside the 400 pixel band.
    QTest::mouseMove(&window, QPoint(160, 60));
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(160, 60));
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(160, 60), 50);
    if (allowInteraction) {
        QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 60), Qt::green), 5000);
    } else {
        // Nothing signals that a click was ignored, so the blocked case waits a fixed time and
        // then checks that the colour has not changed.
        QTest::qWait(700);
        QVERIFY(near(grab().pixel(160, 60), Qt::red));
    }

    // Wheel turns down by far more than the band: blue would show at the top.
    for (int i = 0; i < 10; ++i) {
        // An angle delta of -120 is one notch downwards. The pixel delta stays empty, as with an
        // ordinary mouse wheel.
        QWheelEvent wheel(QPointF(160, 120), window.mapToGlobal(QPointF(160, 120)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &wheel);
    }
    if (allowInteraction) {
        // The click has turned the band green by now, so blue at y = 10 can only mean that the
        // page scrolled by at least 390 pixels.
        QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 10), Qt::blue), 5000);
    } else {
        QTest::qWait(700);
        QVERIFY(!near(grab().pixel(160, 10), Qt::blue));
    }
}

void TestSharedWebViewPage::qrOverlayDrawn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("loads");
    QTest::newRow("picture from the server") << "/qr.png" << true;
    QTest::newRow("missing picture shows the grey icon") << "/missing.png" << false;
}

void TestSharedWebViewPage::qrOverlayDrawn()
{
    QFETCH(QString, path);
    QFETCH(bool, loads);
    // The picture is given as a bare path, which has to be resolved against the scheme, host and
    // port that show() passes in. The request count at the end confirms that it reached this
    // server.
    auto *web = show(json{
        {"url", address("/red").toStdString()}, {"qrCodePath", path.toStdString()}, {"qrCodePosition", "top-left"}});
    QTRY_VERIFY_WITH_TIMEOUT(web->ready(), kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), Qt::red), 5000);
    // 320 x 240: a 48 x 48 picture 6 inside a frame 16 from the top and left edges.
    const QRect picture(22, 22, 48, 48);
    if (loads) {
        // 48 x 48 is 2304 pixels, so more than 2073 must match; the rest allows for soft edges.
        QTRY_VERIFY_WITH_TIMEOUT(countNear(grab(), picture, QColor(0, 160, 0)) > 48 * 48 * 9 / 10, 5000);
        // right() is inclusive, here 69. The frame ends at x = 75, so x = 77 lies just past it and
        // must not be green, while x = 99 is plain page again.
        QVERIFY(!near(grab().pixel(picture.right() + 8, picture.center().y()), QColor(0, 160, 0)));
        QVERIFY(near(grab().pixel(picture.right() + 30, picture.center().y()), Qt::red));
    } else {
        // An icon covers just part of its square, so 100 grey pixels are enough, and none may have
        // the server picture's green.
        QTRY_VERIFY_WITH_TIMEOUT(countNear(grab(), picture, QColor(0x9E, 0x9E, 0x9E)) > 100, 5000);
        QCOMPARE(countNear(grab(), picture, QColor(0, 160, 0)), 0);
    }
    // A single request in both rows: a missing picture is not asked for again while the test runs.
    QCOMPARE(requestsTo(path), 1);
}

void TestSharedWebViewPage::canvasPageWithQrCard()
{
    SharedWebViewOptions named;
    named.left = 20;
    named.top = 30;
    named.width = 200;
    named.height = 150;
    auto *web = show(json{{"url", address("/red").toStdString()}, {"qrCodePath", "/qr.png"}}, named);
    QTRY_VERIFY_WITH_TIMEOUT(web->ready(), kLoadTimeoutMs);
    // The box holds the page; outside it the slot shows nothing of it.
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(120, 100), Qt::red), 5000);
    // The box covers x 20 to 219 and y 30 to 179. The first point lies above and left of it, the
    // second just to its right.
    QVERIFY(!near(grab().pixel(10, 10), Qt::red));
    QVERIFY(!near(grab().pixel(230, 100), Qt::red));
    // Side min(30, 30) at the box's bottom-right: card 38 wide, 8 from the edges.
    const QRect card(20 + 200 - 8 - 38, 30 + 150 - 8 - 38, 38, 38);
    const QRect picture = card.adjusted(4, 4, -4, -4);
    // Leaves out the picture's outermost pixels, which may be blended with the card. Of the
    // remaining 784, more than 705 must match.
    QTRY_VERIFY_WITH_TIMEOUT(countNear(grab(), picture.adjusted(1, 1, -1, -1), QColor(0, 160, 0)) > 28 * 28 * 9 / 10,
                             5000);
    // The white card shows in its margin.
    QVERIFY(near(grab().pixel(card.center().x(), card.top() + 2), Qt::white));
}

void TestSharedWebViewPage::canvasPageTurnsAndMirrors_data()
{
    QTest::addColumn<double>("radians");
    QTest::addColumn<bool>("flipHorizontal");
    QTest::addColumn<QPoint>("red");
    QTest::addColumn<QPoint>("blue");

    // A 200 x 100 box at 60, 70 (centre 160, 120): red left half, blue right half.
    QTest::newRow("as placed") << 0.0 << false << QPoint(110, 120) << QPoint(210, 120);
    // Mirroring about the centre x = 160 sends 110 to 210, so the two sample points swap.
    QTest::newRow("mirrored along x") << 0.0 << true << QPoint(210, 120) << QPoint(110, 120);
    // A quarter turn makes the box 100 wide and 200 high, from y = 20 to 220. Clockwise, the left
    // half moves to the top, so red is expected above y = 120 and blue below; a turn the other way
    // would swap them.
    QTest::newRow("positive angle turns clockwise") << M_PI / 2 << false << QPoint(160, 60) << QPoint(160, 180);
}

void TestSharedWebViewPage::canvasPageTurnsAndMirrors()
{
    QFETCH(double, radians);
    QFETCH(bool, flipHorizontal);
    QFETCH(QPoint, red);
    QFETCH(QPoint, blue);
    SharedWebViewOptions named;
    named.left = 60;
    named.top = 70;
    named.width = 200;
    named.height = 100;
    named.rotationRadians = radians;
    named.flipHorizontal = flipHorizontal;
    auto *web = show(json{{"url", address("/halves").toStdString()}}, named);
    QTRY_VERIFY_WITH_TIMEOUT(web->ready(), kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(red), Qt::red), 5000);
    // No polling is needed here: both halves belong to one page, so once red is on screen in its
    // place blue must be too.
    QVERIFY(near(grab().pixel(blue), Qt::blue));
}

WEBENGINE_TEST_MAIN(TestSharedWebViewPage)

#include "tst_sharedwebviewpage.moc"
