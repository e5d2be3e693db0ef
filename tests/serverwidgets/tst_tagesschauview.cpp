// The Tagesschau slideshow on screen, built as the main screen builds it: the QR code in the
// screenshot that the player uploads reads back as the article's link, in landscape and portrait,
// and the failure text shows while nothing has loaded.
#include <QtTest>

#include <QProcess>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "core/appstate.h"
#include "core/identitymanager.h"
#include "fakes/contentstage.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "render/serverwidgetviews.h"
#include "serverlink/screenshotservice.h"
#include "serverwidgets/tagesschau_newswidget.h"

PLAYER_IMPORT_QML_MODULE(Serverwidgets);

using Json = nlohmann::ordered_json;

namespace {

// The tests register their answer under this path, so the widget's query only finds a reply while
// it posts to exactly this address.
const QString kGateway = QStringLiteral("/gateway/widgets/news-main/partners/tagesschau/query");

} // namespace

class TestTagesschauView : public QObject {
    Q_OBJECT
    TestWorld world;
    std::unique_ptr<FakeManagementServer> server;

    // Moves test time and real time together: each round advances the test clock by 50 ms and lets
    // the event loop run for 5 ms. The 400 rounds cover 20 s of test time. The condition is asked
    // once more at the end, so one met in the last round still counts.
    bool driveUntil(const std::function<bool()> &done)
    {
        for (int i = 0; i < 400 && !done(); ++i) {
            world.clock->advance(50);
            QTest::qWait(5);
        }
        return done();
    }

    // config is nested as an object, while layoutConfig is dumped to a JSON text, so the settings
    // have to decode that text before they can find the colour.
    static Json widgetObject()
    {
        return Json{{"type", "tagesschaunews"},
                    {"publishedRefId", "pr-1"},
                    {"config", {{"slideDuration", 20}}},
                    {"layoutConfig", Json{{"textColor", "#FFFFFF"}}.dump()}};
    }

private Q_SLOTS:
    // Qt wants the graphics API chosen before the first QQuickWindow exists, so this stands in
    // initTestCase and not in the tests that build a stage. The software renderer needs no GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        QVERIFY(world.setUp());
        world.openStores();
        IdentityManager::setInstance(world.ids.get());
        server = std::make_unique<FakeManagementServer>();
        QVERIFY(server->listen());
        // The port is known only once listen() has succeeded, so the address is stored after it
        // and before a test creates a widget.
        world.saveServer(server->port());
        world.ids->save_ScreenId(QStringLiteral("screen-1"));
        world.ids->save_CompanyId(QStringLiteral("company-1"));
        AppState::resetForTests();
        // The background pictures of the source tree, as the staged player has them.
        if (qEnvironmentVariableIsSet("PLAYER_SOURCE_DIR"))
            Tagesschau_NewsWidget::setAssetImagesDir(qEnvironmentVariable("PLAYER_SOURCE_DIR") +
                                                     QStringLiteral("/assets/images"));
    }
    void cleanup()
    {
        server.reset();
        AppState::resetForTests();
        world.tearDown();
    }

    void qrCodeInUploadedScreenshot_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("landscape") << QSize(1600, 900);
        QTest::newRow("portrait") << QSize(720, 1280);
    }
    void qrCodeInUploadedScreenshot()
    {
        QFETCH(QSize, size);
        const QString link = QStringLiteral("https://www.tagesschau.example/inland/artikel-100.html");
        Json reply;
        // The list sits two levels down: data.news is an object, and its own news member holds the
        // articles. The first article has markup in its title on purpose, for the text check
        // below.
        reply["data"]["news"]["news"] =
            Json::array({Json{{"title", "<b>Titel</b> eins"},
                              {"firstSentence", "Der erste Satz."},
                              {"shareURL", link.toStdString()}},
                         Json{{"title", "Titel zwei"}, {"shareURL", "https://www.tagesschau.example/zwei"}}});
        server->setRoute("POST", kGateway, FakeResponse::json(reply));
        ContentStage stage(size);
        ContentArgs args;
        args.objectType = QStringLiteral("tagesschaunews");
        args.object = widgetObject();
        stage.slot()->show(QStringLiteral("tagesschaunews_pr-1"), tagesschauViewType(WidgetContainer::Dispatch), args);
        auto *widget = qobject_cast<Tagesschau_NewsWidget *>(stage.slot()->currentController());
        QVERIFY(widget);
        // Waits in real time for the reply. The test clock stands still meanwhile, so the 20 s
        // slide period cannot run out and the first article is the one on screen.
        QTRY_COMPARE(widget->mode(), QStringLiteral("article"));
        // With >= a square box counts as landscape, as the widget itself counts it.
        QCOMPARE(widget->landscape(), size.width() >= size.height());
        // Outside text stays text.
        QQuickItem *title = findItem(stage.slot(), QStringLiteral("tagesschauTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("<b>Titel</b> eins"));

        ScreenshotService::Options options;
        options.clock = world.clock.get();
        options.identity = world.ids.get();
        ScreenshotService service(options);
        service.setContentItem(stage.slot());
        service.captureAndUploadScreenshot();
        // Reads the server's list anew at each call, so driveUntil sees an upload that arrives
        // during its rounds.
        const auto uploads = [this] { return server->requests("POST", QStringLiteral("/screenshots/upload")); };
        QVERIFY(driveUntil([&] { return !uploads().isEmpty(); }));
        const QList<FakeMultipartPart> parts = uploads().first().multipartParts();
        QCOMPARE(parts.size(), 1);
        const QImage shot = QImage::fromData(parts.first().data, "PNG");
        QVERIFY(!shot.isNull());
        // The row's name goes into the file name, so landscape and portrait keep a picture each.
        shot.save(QDir(outputDir())
                      .filePath(QStringLiteral("tagesschau-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()))));
        // The second article has a different link, so a code drawn for the wrong article would
        // fail here too.
        QCOMPARE(readCodes(shot, world.path(QString())), link);
    }

    // Full screen the settings are the object's; a template element's come from its element data,
    // under the element's own key.
    void settingsByContainer()
    {
        // The assertions below read settings only, so an empty news object is enough and no reply
        // is awaited.
        server->setRoute("POST", kGateway, FakeResponse::json(Json{{"data", {{"news", Json::object()}}}}));
        ContentArgs args;
        args.object = widgetObject();
        // create() hands over an object without a stage around it; the unique_ptr deletes it at
        // the end of the test.
        std::unique_ptr<QObject> full(tagesschauViewType(WidgetContainer::Dispatch).create(args));
        auto *widget = qobject_cast<Tagesschau_NewsWidget *>(full.get());
        QVERIFY(widget);
        QCOMPARE(widget->settings().slideDuration(), 20);

        // Other values than in widgetObject() (42 against 20 seconds, green against white) show
        // that the settings come from elementData and not from the full screen path.
        Json element{{"elementType", "tagesschaunews"}, {"templateElementId", "e1"}};
        element["elementData"]["config"] = Json{{"slideDuration", 42}, {"displayDateTime", false}};
        element["elementData"]["layoutConfig"] = Json{{"textColor", "#00FF00"}};
        WidgetViewRequest request;
        request.container = WidgetContainer::Template;
        request.object = element;
        const std::optional<WidgetView> view = serverWidgetElementView(request);
        QVERIFY(view);
        // The key ends in the templateElementId, here e1, which keeps two elements of the same
        // kind in one template apart.
        QCOMPARE(view->key, QStringLiteral("TagesschauNewse1"));
        args.object = element;
        std::unique_ptr<QObject> inTemplate(view->type.create(args));
        widget = qobject_cast<Tagesschau_NewsWidget *>(inTemplate.get());
        QVERIFY(widget);
        QCOMPARE(widget->settings().slideDuration(), 42);
        QVERIFY(!widget->displayDateTime());
        QCOMPARE(widget->textColor(), QColor(0, 255, 0));
    }

    // While nothing has loaded a failure shows its text in the middle.
    void failureText()
    {
        server->setRoute("POST", kGateway, FakeResponse::failure(500));
        ContentStage stage(QSize(800, 450));
        ContentArgs args;
        args.object = widgetObject();
        stage.slot()->show(QStringLiteral("tagesschaunews_pr-1"), tagesschauViewType(WidgetContainer::Dispatch), args);
        // The message item is looked up once and must already be there; what the test then waits
        // for is its visibility, which follows the failed reply.
        QQuickItem *message = findItem(stage.slot(), QStringLiteral("tagesschauMessage"));
        QVERIFY(message);
        QTRY_VERIFY(message->isVisible());
        QCOMPARE(message->property("text").toString(), QStringLiteral("Unable to load Tagesschau news"));
        QVERIFY(!findItem(stage.slot(), QStringLiteral("tagesschauCorner"))->isVisible());
    }
};

// A full GUI application is needed here, since the stage renders Qt Quick items.
QTEST_MAIN(TestTagesschauView)
#include "tst_tagesschauview.moc"
