// The HTML box in each container, and a full-screen box opening the technician's sidebar:
// PLAYER_TEST_XVFB.
#include <QtTest>

#include <QQuickWindow>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "fakes/webenginetestmain.h"
#include "render/contentslot.h"
#include "render/html5widgetview.h"
#include "render/sidebargestures.h"
#include "render/templatewidgetelements.h"
#include "render/widgetdispatch.h"

PLAYER_IMPORT_QML_MODULE(Widgets);

using Json = nlohmann::ordered_json;

namespace {

// To put a JSON text inside a JSON string, the tables write each inner quote as \\\" in the
// source. It arrives here as \", which the replacement leaves alone and the parser reads as a
// quote within the string.
Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// The stableKey given here only puts a fixed start before the kind, so a key such as stable_2_html
// shows that the widget fell back on it for want of an id of its own.
WidgetViewRequest requestFor(WidgetContainer container, const Json &object)
{
    WidgetViewRequest request;
    request.container = container;
    request.object = object;
    request.stableKey = [](const QString &kind) { return QStringLiteral("stable_2_") + kind; };
    return request;
}

} // namespace

class TestHtml5WidgetView : public QObject {
    Q_OBJECT

    TestWorld m_world;

private Q_SLOTS:
    // Fills the registry once for the whole run; elementFrame() looks up element:html there.
    void initTestCase() { registerTemplateWidgetElements(); }
    void init() { QVERIFY(m_world.setUp()); }
    void cleanup() { m_world.tearDown(); }

    // Every container fills in its own defaults for a box configured with nothing.
    void defaults_data()
    {
        // The container travels as an int and is cast back in defaults().
        QTest::addColumn<int>("container");
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("htmlCode");
        QTest::addColumn<bool>("interaction");
        QTest::addColumn<QString>("fit");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("doubleTap");

        // The only container of the four that takes no input on the page; it answers a double tap
        // instead. It honours the configured cover and has a built-in page for missing code.
        QTest::newRow("full screen") << int(WidgetContainer::Dispatch)
                                     << QByteArray("{'type':'html','publishedRefId':'p','config':{'fit':'cover'}}")
                                     << "html_p"
                                     << "<h1>Hello World</h1>" << false << "cover" << QColor(Qt::black) << true;
        // The same cover is passed over here in favour of contain, while the layout, a JSON text
        // inside the object, does give its colour. There is no publishedRefId, so the key comes
        // from stableKey.
        QTest::newRow("playlist item") << int(WidgetContainer::Playlist)
                                       << QByteArray("{'type':'html','config':{'fit':'cover'},"
                                                     "'layoutConfig':'{\\\"backgroundColor\\\":\\\"#00ff00\\\"}'}")
                                       << "stable_2_html"
                                       << "" << true << "contain" << QColor(Qt::green) << false;
        QTest::newRow("schedule item") << int(WidgetContainer::Schedule)
                                       << QByteArray("{'type':'html','publishedRefId':4}") << "html_4"
                                       << "" << true << "contain" << QColor(Qt::black) << false;
        // A template element is keyed by its templateElementId, and its background is white where
        // full screen and schedule have black.
        QTest::newRow("template element") << int(WidgetContainer::Template)
                                          << QByteArray("{'elementType':'html','templateElementId':'e1',"
                                                        "'elementData':{}}")
                                          << "html_e1"
                                          << "" << true << "contain" << QColor(Qt::white) << false;
    }
    void defaults()
    {
        QFETCH(int, container);
        QFETCH(QByteArray, object);
        QFETCH(QString, key);
        QFETCH(QString, htmlCode);
        QFETCH(bool, interaction);
        QFETCH(QString, fit);
        QFETCH(QColor, background);
        QFETCH(bool, doubleTap);

        const Json json = parse(object.constData());
        const auto where = WidgetContainer(container);
        QCOMPARE(widgetView(requestFor(where, json)).key, key);
        const Html5WidgetSettings s = html5WidgetSettings(where, json);
        QCOMPARE(s.htmlCode, htmlCode);
        // One column serves both: a page that takes no input opens no new windows either.
        QCOMPARE(s.allowInteraction, interaction);
        QCOMPARE(s.openNewWindows, interaction);
        QCOMPARE(s.fit, fit);
        QCOMPARE(s.background, background);
        // Asks only whether a handler was set; it is not called here.
        QCOMPARE(bool(s.onDoubleTap), doubleTap);
        QCOMPARE(s.scale, 100.0);
        QCOMPARE(s.showScrollbars, false);
        QCOMPARE(s.showLoadingScreen, true);
        QCOMPARE(s.loadingMessage, QStringLiteral("Loading..."));
        QVERIFY(s.autoPlayMedia && s.runInteractiveCode);
    }

    // A template's HTML element is framed in the colour of its layout, white when the layout does not read.
    void elementFrame_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QColor>("frame");
        QTest::newRow("layout as JSON text") << QByteArray("{'elementType':'html','elementData':{'layoutConfig':"
                                                           "'{\\\"backgroundColor\\\":\\\"#000000\\\"}'}}")
                                             << QColor(Qt::black);
        QTest::newRow("layout that is not JSON")
            << QByteArray("{'elementType':'html','elementData':{'layoutConfig':'{nope'}}") << QColor(Qt::white);
    }
    void elementFrame()
    {
        QFETCH(QByteArray, element);
        QFETCH(QColor, frame);
        ContentArgs args;
        args.object = parse(element.constData());
        const ContentViewType *view = ContentViewRegistry::instance().find(QStringLiteral("element:html"));
        // Stops the test here if the type is not registered or has no framing function, since both
        // are used next.
        QVERIFY(view && view->framing);
        QCOMPARE(view->framing(args).background, std::optional<QColor>(frame));
        // The colour comes from two functions, one for the frame and one for the box inside, and
        // both must agree.
        QCOMPARE(html5WidgetSettings(WidgetContainer::Template, args.object).background, frame);
    }

    // A double tap on a full-screen HTML assignment (whose page takes no input) opens the technician's
    // sidebar; the page's own clicks are the HTML box's test.
    void doubleTapOpensSidebar_data()
    {
        QTest::addColumn<qint64>("gapMs");
        QTest::addColumn<int>("opened");
        // The limit lies between the two gaps: 300 ms still makes a pair, 400 ms does not.
        QTest::newRow("300 ms apart") << qint64(300) << 1;
        QTest::newRow("400 ms apart") << qint64(400) << 0;
    }
    void doubleTapOpensSidebar()
    {
        QFETCH(qint64, gapMs);
        QFETCH(int, opened);

        QObject owner;
        int opens = 0;
        setSidebarGestures(&owner, {[&opens] { ++opens; }, {}, {}});
        Json object = parse("{'type':'html','publishedRefId':'p'}");
        // The red fills the page, so one pixel of the grabbed stage tells whether the page has
        // been painted.
        object["config"]["htmlCode"] = "<style>body{background:#ff0000;height:100vh}</style>";
        const WidgetView view = widgetView(requestFor(WidgetContainer::Dispatch, object));

        ContentStage stage;
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window()));
        ContentArgs args;
        args.objectType = view.objectType;
        args.object = object;
        stage.slot()->show(view.key, view.type, args);
        auto *html = qobject_cast<Html5WidgetRenderer *>(stage.slot()->currentController());
        QVERIFY(html);
        // A finished load does not mean a painted page, so the red is waited for separately before
        // the first click.
        QTRY_VERIFY_WITH_TIMEOUT(html->pageLoads() > 0 && !html->loading(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(qRed(stage.grab().pixel(160, 120)) > 200, 5000);

        QSignalSpy clicks(html, &Html5WidgetRenderer::pageClicked);
        QTest::mouseClick(&stage.window(), Qt::LeftButton, {}, QPoint(160, 120));
        // The page reports a click some time after the mouse event. Waiting for it puts the first
        // click firmly before the step of the clock, so the gap is gapMs by the world's clock.
        QTRY_COMPARE_WITH_TIMEOUT(clicks.count(), 1, 5000);
        m_world.clock->advance(gapMs);
        QTest::mouseClick(&stage.window(), Qt::LeftButton, {}, QPoint(160, 120));
        QTRY_COMPARE_WITH_TIMEOUT(clicks.count(), 2, 5000);
        QCOMPARE(opens, opened);
        // The handler refers to the local opens, so it is withdrawn before that goes out of scope.
        clearSidebarGestures(&owner);
    }
};

WEBENGINE_TEST_MAIN(TestHtml5WidgetView)

#include "tst_html5widgetview.moc"
