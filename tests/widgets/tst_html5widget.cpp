// HTML boxes in the real web engine: PLAYER_TEST_XVFB.
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "fakes/webenginetestmain.h"
#include "render/contentslot.h"
#include "widgets/html5widget.h"

// Checks how an HTML box is prepared, shown and guarded. The first tests call plain functions and
// value types with rows of input and compare the result. The later ones put a renderer on one
// shared stage window, wait until its page has loaded, and then judge it by grabbed pixels, by
// captured console lines and by its signals. The message handler goes in before the first page is
// shown, since many outcomes can be seen only as log lines. The stage lives through all tests,
// while the clock and the captured lines are renewed for each row.
PLAYER_IMPORT_QML_MODULE(Widgets);

namespace {

// An upper limit, not a delay: the waits end as soon as their condition holds, so the 20 seconds
// are spent only when a page fails to load.
constexpr int kLoadTimeoutMs = 20000;
// The pixel positions in the tests follow from this size: 160,120 is its centre, and the
// half-scale box covers 80..240 by 60..180. Changing it means working those numbers out again.
const QSize kStageSize(320, 240);

// Compares channel by channel and ignores alpha. With the default tolerance a red of 243 still
// passes for 255, and 242 does not.
bool near(QRgb pixel, QColor colour, int tolerance = 12)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The console lines of the boxes, as they print them.
QStringList &consoleLines()
{
    // A static inside the function is built on first use, so the list exists whenever the message
    // handler first needs it.
    static QStringList lines;
    return lines;
}

// Set in initTestCase. keepConsole calls it without a null check, so the handler must be installed
// through that assignment.
QtMessageHandler previousHandler = nullptr;

void keepConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only info messages are kept. A line the renderer prints at another level is never found by
    // logged(), and the test waiting for it runs into its time limit.
    if (type == QtInfoMsg)
        consoleLines() << message;

    // Every message is passed on, kept or not, so the usual test output stays complete.
    previousHandler(type, context, message);
}

// The red page is the known starting picture: a view that is still red has not been replaced by
// another page and has not run a script that recolours it.
const QString kRedBody = QStringLiteral("<style>body{background:#ff0000;height:100vh}</style>");

} // namespace

class TestHtml5Widget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_stage.reset(); }
    void init();
    void cleanup();

    void preparesPage_data();
    void preparesPage();
    void baseAddress_data();
    void baseAddress();
    void doubleTapWindow_data();
    void doubleTapWindow();
    void overlayInk_data();
    void overlayInk();

    void scaleTakesMiddleOfBox();
    void navigationRefused_data();
    void navigationRefused();
    void newWindow_data();
    void newWindow();
    void doubleTapOnPage_data();
    void doubleTapOnPage();
    void inputChange_data();
    void inputChange();
    void consoleDoubleTap_data();
    void consoleDoubleTap();

private:
    Html5WidgetRenderer *show(Html5WidgetSettings settings);
    QImage grab() { return m_stage->grab().convertToFormat(QImage::Format_RGB32); }
    // Looks for a whole equal line, not a part of one, so the expected text has to include the
    // prefix the renderer puts before a console message.
    bool logged(const QString &line) const { return consoleLines().contains(line); }

    // Declared before the stage, so it is destroyed after it: the renderer on the stage holds a
    // plain pointer to this clock.
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<ContentStage> m_stage;
};

void TestHtml5Widget::initTestCase()
{
    // The web engine keeps its profile under the test folders.
    QStandardPaths::setTestModeEnabled(true);
    previousHandler = qInstallMessageHandler(keepConsole);
}

// Qt Test runs this before each data row, not once per test function.
void TestHtml5Widget::init()
{
    // Lines of an earlier row would satisfy a later wait at once. Two rows of navigationRefused,
    // for example, wait for the same message about the same local file.
    consoleLines().clear();
    m_clock = std::make_unique<TestClock>();
    // The window is made once and then reused, so only the first row waits for it to be exposed.
    if (!m_stage) {
        m_stage = std::make_unique<ContentStage>(kStageSize);
        QVERIFY(QTest::qWaitForWindowExposed(&m_stage->window()));
    }
}

void TestHtml5Widget::cleanup()
{
    // The content goes before the clock, because the renderer was built with a plain pointer to
    // it.
    m_stage->slot()->clear();
    m_clock.reset();
}

// Shows a renderer with these settings and waits for its first page to finish. Returns null if the
// slot's controller is of another type or the load takes too long, so callers check the result
// before they use it. The slot keeps the renderer; the caller only borrows the pointer until
// cleanup().
Html5WidgetRenderer *TestHtml5Widget::show(Html5WidgetSettings settings)
{
    // Taken out as a local so that the factory captures the clock pointer itself by value and does
    // not depend on the test object.
    Clock *clock = m_clock.get();
    m_stage->slot()->show(QStringLiteral("html_1"), Html5WidgetRenderer::component(),
                          [settings, clock]() -> QObject * { return new Html5WidgetRenderer(settings, clock); });
    auto *html = qobject_cast<Html5WidgetRenderer *>(m_stage->slot()->currentController());
    // Not loading is no proof by itself, as it may also be true before any load has begun. The
    // load counter must have moved as well.
    if (!html || !QTest::qWaitFor([html] { return html->pageLoads() > 0 && !html->loading(); }, kLoadTimeoutMs))
        return nullptr;
    return html;
}

void TestHtml5Widget::preparesPage_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("interaction");
    QTest::addColumn<bool>("scrollbars");
    // In this order in the page.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    const QString hello = QStringLiteral("<h1>Hello World</h1>");
    // The scale is a percentage and the zoom a factor: 100 gives 1.0 here, and the rows below turn
    // 150 into 1.5 and 50 into 0.5.
    QTest::newRow("snippet: a whole document with zoom, margins, no input, no scroll bars")
        << hello << 100.0 << false << false
        << QStringList{QStringLiteral("<!DOCTYPE html>\n<html>\n<head>"),
                       QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
                                      "user-scalable=no\">"),
                       QStringLiteral("<style>"),
                       QStringLiteral("html { zoom: 1.0; }"),
                       QStringLiteral("html, body { margin: 0; padding: 0; }"),
                       QStringLiteral("* { pointer-events: none !important; }"),
                       QStringLiteral("/* Chrome, Safari and Edge */"),
                       QStringLiteral("::-webkit-scrollbar { width: 0 !important; height: 0 !important; display: "
                                      "none !important; }"),
                       QStringLiteral("/* Firefox"),
                       QStringLiteral("html, body { scrollbar-width: none !important; -ms-overflow-style: none "
                                      "!important; }"),
                       QStringLiteral("</style>\n</head>\n<body>\n<h1>Hello World</h1>\n</body>\n</html>")}
        << QStringList{};
    // The bare word "scrollbar" covers both rules at once, as it is part of "::-webkit-scrollbar"
    // and of "scrollbar-width".
    QTest::newRow("snippet with input and scroll bars: neither rule")
        << hello << 150.0 << true << true << QStringList{QStringLiteral("html { zoom: 1.5; }"), hello}
        << QStringList{QStringLiteral("pointer-events"), QStringLiteral("scrollbar")};
    // One unbroken string runs from the head tag to the title, so nothing else may stand between
    // them. The search is case-sensitive, which also shows that the capital tags are left as
    // written, and the absent doctype shows that a whole document is not wrapped a second time.
    QTest::newRow("document with a capital head tag: the style right after it")
        << QStringLiteral("<HTML><HEAD><title>t</title></HEAD><body>x</body></HTML>") << 50.0 << false << true
        << QStringList{QStringLiteral("<HTML><HEAD>\n<style>\n    html { zoom: 0.5; }\n"
                                      "    html, body { margin: 0; padding: 0;   }\n"
                                      "    * { pointer-events: none !important; }\n</style><title>t</title>")}
        << QStringList{QStringLiteral("<!DOCTYPE"), QStringLiteral("scrollbar")};
}

void TestHtml5Widget::preparesPage()
{
    QFETCH(QString, html);
    QFETCH(double, scale);
    QFETCH(bool, interaction);
    QFETCH(bool, scrollbars);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    const QString page = prepareHtml(html, scale, interaction, scrollbars);
    // Each search starts where the last match ended, so the parts must follow one another without
    // overlapping. A part that stands only before an earlier one counts as not found.
    qsizetype from = 0;
    for (const QString &part : present) {
        const qsizetype at = page.indexOf(part, from);
        QVERIFY2(at >= 0, qPrintable(part + QStringLiteral("\n--- not in order in ---\n") + page));
        from = at + part.size();
    }
    for (const QString &part : absent)
        QVERIFY2(!page.contains(part), qPrintable(part));
}

void TestHtml5Widget::baseAddress_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");

    // The script comes from w.weather.test while the rows give the domain weather.test, so the
    // match must accept more than an equal host name.
    const QString weather = QStringLiteral("<script src=\"https://w.weather.test/widget.js\"></script>");
    QTest::newRow("no keys: the local base")
        << weather << QString() << QString() << QStringLiteral("https://localhost");
    QTest::newRow("the service's page: its application host")
        << weather << QStringLiteral("weather.test") << QStringLiteral("app.weather.test")
        << QStringLiteral("https://app.weather.test/");
    QTest::newRow("another page: the local base")
        << QStringLiteral("<p>hi</p>") << QStringLiteral("weather.test") << QStringLiteral("app.weather.test")
        << QStringLiteral("https://localhost");
    // Both keys are needed: the page matches the domain, but without a host there is no address to
    // build.
    QTest::newRow("a domain without host: the local base")
        << weather << QStringLiteral("weather.test") << QString() << QStringLiteral("https://localhost");
}

void TestHtml5Widget::baseAddress()
{
    QFETCH(QString, page);
    QFETCH(QString, domain);
    QFETCH(QString, host);
    QFETCH(QString, expected);
    // Compared as text, so the closing slash matters: the application host has one and the local
    // base has none.
    QCOMPARE(html5BaseUrl(page, {domain, host}).toString(), expected);
}

void TestHtml5Widget::doubleTapWindow_data()
{
    QTest::addColumn<QList<qint64>>("clicks");
    QTest::addColumn<int>("taps");

    QTest::newRow("300 ms apart") << QList<qint64>{0, 300} << 1;
    QTest::newRow("400 ms apart") << QList<qint64>{0, 400} << 0;
    // The limit itself still counts: a gap of 350 ms is a double tap.
    QTest::newRow("exactly 350 ms") << QList<qint64>{0, 350} << 1;
    // The clicks at 0 and 100 make the pair, and the one at 200 is then the first of a new count.
    // If 100 were used twice, the result would be 2.
    QTest::newRow("the count restarts after a double tap") << QList<qint64>{0, 100, 200} << 1;
    QTest::newRow("two double taps") << QList<qint64>{0, 100, 200, 300} << 2;
    // 500 comes too late for 0 but is not lost: it becomes the new first click, and 700 follows it
    // by 200 ms.
    QTest::newRow("a late click starts a new count") << QList<qint64>{0, 500, 700} << 1;
}

void TestHtml5Widget::doubleTapWindow()
{
    QFETCH(QList<qint64>, clicks);
    QFETCH(int, taps);
    DoubleTapCounter counter;
    int seen = 0;
    for (qint64 at : clicks)
        seen += counter.click(at) ? 1 : 0;
    QCOMPARE(seen, taps);
}

void TestHtml5Widget::overlayInk_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("ink");
    QTest::newRow("white: black") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("black: white") << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("yellow is light") << QColor(255, 255, 0) << QColor(Qt::black);
    // Together with the yellow row this rules out HSL lightness as the measure: yellow has 127.5
    // of 255 there and this grey 128, yet the two need opposite inks.
    QTest::newRow("mid grey is dark") << QColor(128, 128, 128) << QColor(Qt::white);
}

void TestHtml5Widget::overlayInk()
{
    QFETCH(QColor, background);
    QFETCH(QColor, ink);
    Html5WidgetSettings settings;
    settings.background = background;
    // The ink depends on the settings alone, so a renderer without a stage, a page or a clock is
    // enough.
    QCOMPARE(Html5WidgetRenderer(settings).overlayInk(), ink);
}

void TestHtml5Widget::scaleTakesMiddleOfBox()
{
    Html5WidgetSettings settings;
    settings.htmlCode = QStringLiteral("<style>body{background:#00ff00;height:100vh}</style>"
                                       "<div style=\"width:100px;height:100vh;background:#ff0000\"></div>");
    // Half the scale shrinks the view to 160 by 120 within the 320 by 240 stage and also zooms the
    // page. The blue background shows in the border left around it.
    settings.scale = 50;
    settings.background = QColor(0, 0, 255);
    QVERIFY(show(settings));
    // The view is the middle quarter (80..240 by 60..180); the page inside it is zoomed to a half, so
    // its 100-pixel band is 50 wide (and its 100vh half the view's height).
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(100, 80), Qt::red), 5000);
    const QImage image = grab();
    // The band starts at 80 and is 50 wide, so it ends at 130: 125 must still be red and 135
    // already green.
    QVERIFY(near(image.pixel(125, 80), Qt::red));
    QVERIFY(near(image.pixel(135, 80), Qt::green));
    QVERIFY(near(image.pixel(235, 175), Qt::green));
    // Each point lies 5 pixels beyond one edge of the view: left, right, top and bottom.
    for (QPoint outside : {QPoint(75, 120), QPoint(245, 120), QPoint(160, 55), QPoint(160, 185)})
        QVERIFY2(near(image.pixel(outside), Qt::blue),
                 qPrintable(QStringLiteral("%1,%2").arg(outside.x()).arg(outside.y())));
}

void TestHtml5Widget::navigationRefused_data()
{
    QTest::addColumn<bool>("openNewWindows");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("target");

    const QString offSite = QStringLiteral("http://127.0.0.1:9/elsewhere");
    const QString file = QStringLiteral("file:///etc/hostname");
    // The jump waits 50 ms, so the red page can be in place before it tries to leave.
    auto go = [](const QString &to) {
        return kRedBody + QStringLiteral("<script>setTimeout(function () { location.href = '") + to +
               QStringLiteral("'; }, 50);</script>");
    };
    QTest::newRow("off-site while the page may not leave") << false << go(offSite) << offSite;
    QTest::newRow("a local file while the page may leave") << true << go(file) << file;
    // The page may leave here, and the file is asked for by a frame, not by the page itself. The
    // refusal has to cover both.
    QTest::newRow("a local file in a frame")
        << true << kRedBody + QStringLiteral("<iframe src=\"") + file + QStringLiteral("\"></iframe>") << file;
}

void TestHtml5Widget::navigationRefused()
{
    QFETCH(bool, openNewWindows);
    QFETCH(QString, html);
    QFETCH(QString, target);
    Html5WidgetSettings settings;
    settings.htmlCode = html;
    settings.openNewWindows = openNewWindows;
    QVERIFY(show(settings));
    QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Html5WidgetRenderer: external navigation blocked: ") + target),
                             5000);
    // The red page is still there, so the refusal neither blanked the view nor let the target take
    // its place.
    QVERIFY(near(grab().pixel(160, 120), Qt::red));
}

void TestHtml5Widget::newWindow_data()
{
    QTest::addColumn<bool>("openNewWindows");
    QTest::addColumn<QColor>("shown");
    QTest::newRow("refused while windows are off") << false << QColor(Qt::red);
    QTest::newRow("opens in the same view") << true << QColor(Qt::green);
}

void TestHtml5Widget::newWindow()
{
    QFETCH(bool, openNewWindows);
    QFETCH(QColor, shown);
    Html5WidgetSettings settings;
    // The page reports the result of window.open itself: a null result prints "blocked". The
    // colour's hash sign is written %23, because a bare one would start the fragment and cut the
    // data address short.
    settings.htmlCode = kRedBody + QStringLiteral("<script>setTimeout(function () { console.log(window.open("
                                                  "'data:text/html,<body style=\"background:%2300ff00\"></body>', "
                                                  "'_blank') ? 'opened' : 'blocked'); }, 50);</script>");
    settings.openNewWindows = openNewWindows;
    settings.allowInteraction = true;
    QVERIFY(show(settings));
    QTRY_VERIFY_WITH_TIMEOUT(
        logged(QStringLiteral("🌐 Console: ") + (openNewWindows ? QStringLiteral("opened") : QStringLiteral("blocked"))),
        5000);
    // The console line comes from the old page, before the new one has been painted, so the colour
    // needs a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), shown), 5000);
}

void TestHtml5Widget::doubleTapOnPage_data()
{
    QTest::addColumn<bool>("interaction");
    QTest::addColumn<bool>("inFrame");
    QTest::addColumn<qint64>("gapMs");
    QTest::addColumn<int>("taps");

    QTest::newRow("page takes input, 300 ms") << true << false << qint64(300) << 1;
    QTest::newRow("page takes input, 400 ms") << true << false << qint64(400) << 0;
    QTest::newRow("page takes no input, 300 ms") << false << false << qint64(300) << 1;
    QTest::newRow("page takes no input, 400 ms") << false << false << qint64(400) << 0;
    // The frame imitates the page's own signal. Its clicks and its console line must both leave
    // the callback alone.
    QTest::newRow("clicks in a frame, which writes DOUBLE_TAP itself") << true << true << qint64(300) << 0;
}

void TestHtml5Widget::doubleTapOnPage()
{
    QFETCH(bool, interaction);
    QFETCH(bool, inFrame);
    QFETCH(qint64, gapMs);
    QFETCH(int, taps);

    Html5WidgetSettings settings;
    // The frame covers the whole view, so a click at the centre lands in it. It prints on its
    // second click. The quotes inside the handler are written as entities because plain ones would
    // end the srcdoc attribute.
    settings.htmlCode =
        inFrame ? kRedBody + QStringLiteral("<iframe style=\"position:fixed;left:0;top:0;width:100%;height:100%;"
                                            "border:0\" srcdoc=\"<body style='background:#00ff00;height:100vh' "
                                            "onclick='window.n = (window.n || 0) + 1; if (window.n == 2) "
                                            "console.log(&quot;DOUBLE_TAP&quot;)'></body>\">"
                                            "</iframe>")
                : kRedBody;
    settings.allowInteraction = interaction;
    int opened = 0;
    settings.onDoubleTap = [&opened] { ++opened; };
    Html5WidgetRenderer *html = show(settings);
    QVERIFY(html);
    // The click goes to whatever is on screen, so the expected page or frame must be painted
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), inFrame ? Qt::green : Qt::red), 5000);
    if (interaction)
        QTRY_VERIFY_WITH_TIMEOUT(html->bridged(), 5000);
    QSignalSpy clicks(html, &Html5WidgetRenderer::pageClicked);
    const QPoint centre(160, 120);

    QTest::mouseClick(&m_stage->window(), Qt::LeftButton, {}, centre);
    if (inFrame) {
        // The clock does not move between these two clicks. Had they reached the counter, a gap of
        // 0 ms would have made a double tap.
        QTest::mouseClick(&m_stage->window(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("🌐 Console: DOUBLE_TAP")), 5000);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(opened, 0);
        return;
    }
    // The first click must be counted before the clock moves. Otherwise both could get the same
    // time, and the 400 ms rows would see a double tap.
    QTRY_COMPARE_WITH_TIMEOUT(clicks.count(), 1, 5000);
    m_clock->advance(gapMs);
    QTest::mouseClick(&m_stage->window(), Qt::LeftButton, {}, centre);
    QTRY_COMPARE_WITH_TIMEOUT(clicks.count(), 2, 5000);
    QCOMPARE(opened, taps);
    QCOMPARE(logged(QStringLiteral("🟢 JS DOUBLE TAP DETECTED!")), taps > 0);
}

void TestHtml5Widget::inputChange_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("reloads");
    // The page turns green only when its scripts run.
    QTest::addColumn<QColor>("shown");

    // The page is green after the first load, so red proves that it was loaded again and that its
    // script did not run.
    QTest::newRow("scripts turned off: reloaded without them")
        << QStringLiteral("runInteractiveCode") << true << QColor(Qt::red);
    QTest::newRow("windows turned off: reloaded") << QStringLiteral("openNewWindows") << true << QColor(Qt::green);
    QTest::newRow("loading message alone: no reload") << QStringLiteral("loadingMessage") << false << QColor(Qt::green);
}

void TestHtml5Widget::inputChange()
{
    QFETCH(QString, input);
    QFETCH(bool, reloads);
    QFETCH(QColor, shown);

    Html5WidgetSettings settings;
    settings.htmlCode = kRedBody + QStringLiteral("<script>document.body.style.background = '#00ff00';</script>");
    Html5WidgetRenderer *html = show(settings);
    QVERIFY(html);
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), Qt::green), 5000);
    const int loads = html->pageLoads();

    if (input == QLatin1String("runInteractiveCode"))
        settings.runInteractiveCode = false;
    else if (input == QLatin1String("openNewWindows"))
        settings.openNewWindows = false;
    else
        settings.loadingMessage = QStringLiteral("Moment...");
    // The first load may have left its own "page loaded" line, which would end the wait for the
    // second one too early.
    consoleLines().clear();
    html->setSettings(settings);
    // Read straight after setSettings, with no event loop between, so the count must rise when a
    // load is started and not when it ends.
    QCOMPARE(html->pageLoads(), loads + (reloads ? 1 : 0));
    QCOMPARE(html->loadingMessage(), settings.loadingMessage);
    if (reloads)
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Html5WidgetRenderer: page loaded")), kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!html->loading(), kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), shown), 5000);
}

void TestHtml5Widget::consoleDoubleTap_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("taps");
    const QString write = QStringLiteral("console.log('DOUBLE_TAP')");
    QTest::newRow("the page's own document")
        << kRedBody + QStringLiteral("<script>") + write + QStringLiteral("</script>") << 1;
    QTest::newRow("a frame inside the page")
        << kRedBody + QStringLiteral("<iframe srcdoc=\"<script>") + write + QStringLiteral("</script>\"></iframe>")
        << 0;
}

void TestHtml5Widget::consoleDoubleTap()
{
    QFETCH(QString, html);
    QFETCH(int, taps);
    Html5WidgetSettings settings;
    settings.htmlCode = html;
    int opened = 0;
    settings.onDoubleTap = [&opened] { ++opened; };
    QVERIFY(show(settings));
    // Both rows print the line. Waiting for it gives the zero of the frame row its meaning, as
    // nothing has been opened before the line arrives either.
    QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("🌐 Console: DOUBLE_TAP")), 5000);
    QCOMPARE(opened, taps);
}

WEBENGINE_TEST_MAIN(TestHtml5Widget)

#include "tst_html5widget.moc"
