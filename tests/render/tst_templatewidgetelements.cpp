// A template's playlist element plays its playlist inside the element's box.
#include <QtTest>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "fakes/contentstage.h"
#include "fakes/probeviews.h"
#include "fakes/testsupport.h"
#include "proofofplay/sessiontracker.h"
#include "render/contentslot.h"
#include "render/templateclass.h"
#include "render/templatecontent.h"
#include "render/templatewidgetelements.h"
#include "render/widgethost.h"
#include "schedule/galleryitems.h"
#include "storage/recordstore.h"

// Each test shows a template on an offscreen stage and follows the chain of controllers down:
// template content, the element's slot, its Templateclass, the WidgetHost inside that and finally
// the widget's own controller. The playlist test also reads pixels, and the data-driven test
// compares keys and class names. View registrations are made once for the run, while stores, clock
// and tracker are rebuilt around each test function and data row. The stage is local to a test, so
// it is gone before cleanup() takes down the services its views used.
PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Schedule);
PLAYER_IMPORT_QML_MODULE(Serverwidgets);

using Json = nlohmann::ordered_json;

namespace {

// The pixel positions below are worked out from this size. The playlist element at 50 % with 25 %
// sides covers x 160 to 240 and y 90 to 135, so a new size means new positions.
const QSize kStage(320, 180);

// Turns every apostrophe into a double quote, so the test JSON needs no escaping but can hold no
// apostrophe inside a value. Malformed text makes the parser throw.
Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// A green template with a playlist of one red picture in its lower right quarter.
Json templateWithPlaylist()
{
    // Template, element fill and picture have three different colours, so a single pixel tells
    // which layer is on top: green, blue or red.
    return parse(R"({'templateId':'t','publishedRefId':'r','screenSettings':{'backgroundColor':'#00ff00'},
        'templateElements':[{'templateElementId':'pl','elementType':'playlist',
          'elementData':{'left':50,'top':50,'width':25,'height':25,'backgroundColor':'#0000ff'},
          'assignedObject':{'playlistId':'P','name':'Inner','transitionMethod':'fade','transitionDuration':1,
            'playlistItems':[{'objectType':'media','playlistItemId':'a','order':1,'durationSeconds':10,
              'assignedObject':{'contentType':'image/png','mediaId':'a','name':'a','filePath':'/media/a.png',
                'colour':'#ff0000'}}]}}]})");
}

} // namespace

class TestTemplateWidgetElements : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Holds the probe's QML file. The media view registered in initTestCase() points to it, so the
    // directory has to last for the whole run.
    QTemporaryDir m_qmlDir;
    std::unique_ptr<RecordStore> m_store;
    // Works on a raw pointer to m_store. It is declared after the store, so it is destroyed first,
    // and cleanup() resets the two in the same order.
    std::unique_ptr<SessionTracker> m_tracker;

private Q_SLOTS:
    void initTestCase()
    {
        // Sends QStandardPaths to test locations, away from the user's real data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_qmlDir.isValid());
        const QUrl probe = writeProbeView(m_qmlDir.path());
        QVERIFY(!probe.isEmpty());
        // The registry is shared by the whole process, so one registration serves all tests. The
        // names must match the type names the tests show.
        ContentViewRegistry &registry = ContentViewRegistry::instance();
        registry.registerView(QStringLiteral("template"), templateContentView());
        registry.registerView(QStringLiteral("playlist"), galleryItemsView());
        registerTemplateWidgetElements();
        GalleryItems::setMediaView(colourProbeView(probe));
    }
    // Runs before each data row too, so the six live-data rows each start with new stores and a
    // new tracker.
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        m_world.saveServer(1);
        IdentityManager::setInstance(m_world.ids.get());
        Clock::setInstance(m_world.clock.get());
        // The services refer to this test's clock, so they have to be set again after each setUp()
        // and cleared in cleanup().
        GalleryItems::setServices({m_world.clock.get(), [] { return std::make_shared<NoCache>(); }});
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        m_tracker = std::make_unique<SessionTracker>(trackerDependencies(m_world, m_store.get()));
        // Runs an event loop until the tracker's coroutine has finished, so a test starts with an
        // initialised tracker.
        QCoro::waitFor(m_tracker->initialize(std::nullopt, QString(), QString(), QString()));
    }
    void cleanup()
    {
        // Objects given to deleteLater() are destroyed here, while the clock, stores and tracker
        // still exist. Later, their destructors could reach services that are gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GalleryItems::setServices({});
        Clock::setInstance(nullptr);
        IdentityManager::setInstance(nullptr);
        // The tracker goes before the store it points to, and both go before the world whose path
        // and services they were built on.
        m_tracker.reset();
        m_store.reset();
        m_world.tearDown();
    }
    void cleanupTestCase() { GalleryItems::setMediaView({}); }

    // The playlist player takes the element's box, unframed: its picture shows there, the template
    // around it, and not the element's own fill.
    void playlistPlaysInItsBox()
    {
        ContentStage stage(kStage);
        ContentArgs args;
        args.objectType = QStringLiteral("template");
        args.object = templateWithPlaylist();
        args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1")};
        args.tracker = m_tracker.get();
        stage.slot()->show(QStringLiteral("template_r"), QStringLiteral("template"), args);
        auto *content = qobject_cast<TemplateContent *>(stage.slot()->currentController());
        QVERIFY(content);
        runClock(*m_world.clock, 3000, 16);
        // The element's slot is found under "template_element_" followed by its templateElementId,
        // here "pl".
        ContentSlot *elementSlot = content->elementSlot(QStringLiteral("template_element_pl"));
        QVERIFY(elementSlot);
        auto *element = qobject_cast<Templateclass *>(elementSlot->currentController());
        QVERIFY(element);
        QVERIFY(element->contentSlot());
        auto *host = qobject_cast<WidgetHost *>(element->contentSlot()->currentController());
        QVERIFY(host);
        // The player got the element's playlist, keyed by the element and the playlist.
        QCOMPARE(host->viewKey(), QStringLiteral("template_playlist_pl_P"));
        auto *player = qobject_cast<GalleryItems *>(host->contentSlot()->currentController());
        QVERIFY(player);
        QCOMPARE(player->items().size(), size_t(1));
        // The outer parentheses keep the comma from splitting the macro's arguments. Each retry
        // first moves the test clock on and then grabs a frame, since waiting in real time would
        // not advance that clock. Pixel (200, 112) is the middle of the box: 160 + 80 / 2 and 90 +
        // 45 / 2, rounded down.
        QTRY_VERIFY_WITH_TIMEOUT(
            (runClock(*m_world.clock, 100, 16), stage.grab().pixelColor(200, 112) == QColor(Qt::red)), 5000);
        const QImage image = stage.grab();
        // Five pixels inside the box's lower right corner at (240, 135), so a frame or a margin
        // around the picture would show up here.
        QCOMPARE(image.pixelColor(235, 130), QColor(Qt::red));   // inside the box
        QCOMPARE(image.pixelColor(100, 50), QColor(Qt::green));  // the template
        QCOMPARE(image.pixelColor(260, 150), QColor(Qt::green)); // beside the box
    }

    // A live-data element of a template gets its widget's own view under the element's key, not an
    // empty box.
    void liveDataElementsGetTheirViews_data()
    {
        QTest::addColumn<QString>("elementType");
        QTest::addColumn<QString>("key");
        // Class names are byte arrays because a plain literal streamed into a row is stored as a
        // QString, which would not match this column.
        QTest::addColumn<QByteArray>("controller");
        QTest::newRow("news") << "news"
                              << "news_e1" << QByteArray("NewsWidget");
        // This key follows its own pattern: no underscore before the element id, and a prefix that
        // differs from the element type.
        QTest::newRow("tagesschau") << "tagesschaunews"
                                    << "TagesschauNewse1" << QByteArray("Tagesschau_NewsWidget");
        QTest::newRow("stock") << "stock"
                               << "stock_e1" << QByteArray("StockCardWidget");
        QTest::newRow("weather") << "weather"
                                 << "weather_e1" << QByteArray("WeatherWidget");
        QTest::newRow("order board") << "restaurantorder"
                                     << "restaurantorder_e1" << QByteArray("OrderStatusWidget");
        QTest::newRow("lift") << "koneelevatorwidget"
                              << "koneelevatorwidget_e1" << QByteArray("KoneElevatorWidget");
    }
    void liveDataElementsGetTheirViews()
    {
        QFETCH(QString, elementType);
        QFETCH(QString, key);
        QFETCH(QByteArray, controller);
        Json object = parse(R"({'templateId':'t','publishedRefId':'r','screenSettings':{'backgroundColor':'#00ff00'},
            'templateElements':[{'templateElementId':'e1','elementType':'TYPE',
              'elementData':{'left':0,'top':0,'width':50,'height':50,'config':{}}}]})");
        // Replaces the TYPE marker with the row's type. The rest of the template is the same for
        // all rows.
        object["templateElements"][0]["elementType"] = elementType.toStdString();
        ContentStage stage(kStage);
        ContentArgs args;
        args.objectType = QStringLiteral("template");
        args.object = object;
        args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1")};
        args.tracker = m_tracker.get();
        stage.slot()->show(QStringLiteral("template_r"), QStringLiteral("template"), args);
        auto *content = qobject_cast<TemplateContent *>(stage.slot()->currentController());
        QVERIFY(content);
        runClock(*m_world.clock, 1000, 16);
        ContentSlot *elementSlot = content->elementSlot(QStringLiteral("template_element_e1"));
        QVERIFY(elementSlot);
        auto *element = qobject_cast<Templateclass *>(elementSlot->currentController());
        QVERIFY(element);
        QVERIFY(element->contentSlot());
        auto *host = qobject_cast<WidgetHost *>(element->contentSlot()->currentController());
        QVERIFY(host);
        QCOMPARE(host->viewKey(), key);
        // The next line dereferences this controller, so an empty slot has to fail here first.
        QVERIFY(host->contentSlot()->currentController());
        // className() gives the controller's own class even through a base pointer, so the test
        // needs no header of the widgets.
        QCOMPARE(QByteArray(host->contentSlot()->currentController()->metaObject()->className()), controller);
    }
};

// Supplies main() for this test class. The moc file has to be included below because a Q_OBJECT
// class is declared in a source file.
QTEST_MAIN(TestTemplateWidgetElements)
#include "tst_templatewidgetelements.moc"
