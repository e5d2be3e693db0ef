// The board on the screen, in playlists and in schedules: the widget dispatch finds the registered
// board for a "productcatalog" widget under each container's key, and the board is made from the
// widget object, its generation, the server's base and the screen's size.
#include <QtTest>

#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "render/contentslot.h"
#include "render/widgethost.h"
#include "catalogue/catalogboarditems.h"
#include "catalogue/catalogueviewtype.h"
#include "catalogue/productscatalogwidget.h"
#include "fakes/cataloguemenu.h"
#include "fakes/testsupport.h"
#include "render/contentdispatcher.h"
#include "render/widgetdispatch.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Catalogue);

using namespace catalog;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(WidgetContainer)

namespace {

// The main screen's media lookup, as the board's background reaches it.
class RecordingEnvironment : public QObject, public ContentEnvironment {
public:
    QList<Json> items;

    QCoro::Task<std::optional<QString>> getElementData(Json item, QString) override
    {
        items << item;
        co_return std::nullopt;
    }
    QCoro::Task<QStringList> resolvePdfPageUrls(Json) override { co_return QStringList(); }
    QStringList cachedPdfPages(const QString &) const override { return {}; }
    void storePdfPages(const QString &, const QStringList &) override {}
};

// A "widget" assignment shown as the main screen shows it.
void showOnScreen(ContentStage &stage, const Json &object, int generation, ContentEnvironment *environment)
{
    ContentArgs args;
    args.objectType = QStringLiteral("widget");
    args.object = object;
    args.generation = generation;
    args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("8123")};
    args.environment = environment;
    stage.slot()->show(dispatchContent(QStringLiteral("widget"), object, generation), args);
}

ProductsCatalogWidget *shownBoard(ContentStage &stage)
{
    auto *host = qobject_cast<WidgetHost *>(stage.slot()->currentController());
    if (!host || !host->contentSlot())
        return nullptr;
    return qobject_cast<ProductsCatalogWidget *>(host->contentSlot()->currentController());
}

} // namespace

class TestCatalogueViewType : public QObject {
    Q_OBJECT

    TestWorld m_world;

private Q_SLOTS:
    void initTestCase()
    {
        registerWidgetViews();
        registerCatalogueViews();
    }
    void init() { QVERIFY(m_world.setUp()); }
    void cleanup() { m_world.tearDown(); }

    void dispatchFindsTheBoard_data()
    {
        QTest::addColumn<WidgetContainer>("container");
        QTest::addColumn<QString>("key");
        QTest::newRow("main screen") << WidgetContainer::Dispatch << "widget_ref-menu";
        QTest::newRow("playlist") << WidgetContainer::Playlist << "productcatalog_ref-menu";
        QTest::newRow("schedule") << WidgetContainer::Schedule << "productcatalog_ref-menu";
    }
    void dispatchFindsTheBoard()
    {
        QFETCH(WidgetContainer, container);
        QFETCH(QString, key);
        WidgetViewRequest request;
        request.container = container;
        request.object = catalogueWidget(CatalogueMenu{});
        request.stableKey = [](const QString &kind) { return QStringLiteral("gallery_x_0_") + kind; };
        const WidgetView view = widgetView(request);
        QCOMPARE(view.type.component, boardViewComponent());
        QVERIFY(view.type.create);
        QVERIFY(view.type.update);
        QCOMPARE(view.key, key);
        QCOMPARE(view.page, QColor(Qt::white));
    }

    void screenShowsItInTheFullCrop()
    {
        const DispatchedView dispatched =
            dispatchContent(QStringLiteral("widget"), catalogueWidget(CatalogueMenu{}), 3);
        QCOMPARE(dispatched.view, QStringLiteral("widget"));
        QCOMPARE(dispatched.key, QStringLiteral("widget_ref-menu"));
        QVERIFY(dispatched.cropped);
    }

    // On the screen the board takes the window's size and draws its theme over the whole of it.
    void screenDrawsTheBoard()
    {
        ContentStage stage(QSize(640, 360));
        CatalogueMenu menu;
        menu.categories = 0;
        menu.title = QString();
        menu.background = colourBackground(QColor(40, 120, 200));
        showOnScreen(stage, catalogueWidget(menu), 1, nullptr);
        QTRY_VERIFY(shownBoard(stage));
        QCOMPARE(shownBoard(stage)->scale().scale, CatalogScale::forBoard(640, 360).scale);
        QTRY_VERIFY(colourNear(stage.grab().pixelColor(320, 300), QColor(40, 120, 200), 4));
        QVERIFY(colourNear(stage.grab().pixelColor(5, 355), QColor(40, 120, 200), 4));
    }

    // The screen's own media lookup is asked for the theme's picture, as a media item.
    void screenLooksTheBackgroundUp()
    {
        ContentStage stage(QSize(320, 180));
        RecordingEnvironment environment;
        CatalogueMenu menu;
        menu.background = pictureBackground(QStringLiteral("/media/wall.png"), QColor(10, 200, 10));
        showOnScreen(stage, catalogueWidget(menu), 1, &environment);
        QTRY_COMPARE(environment.items.size(), 1);
        QCOMPARE(QString::fromStdString(environment.items.first().dump()),
                 QStringLiteral("{\"filePath\":\"/media/wall.png\",\"mediaType\":\"image\",\"name\":"
                                "\"ProductsCatalog background\"}"));
        // Nothing found: the fill shows.
        QTRY_VERIFY(colourNear(stage.grab().pixelColor(160, 170), QColor(10, 200, 10), 4));
    }

    // The same object again (same generation) changes nothing; an equal copy is a new configuration,
    // measured again and starting over at the first page.
    void equalCopyStartsAgainSameObjectKeepsItsPage()
    {
        ContentStage stage(QSize(640, 360));
        CatalogueMenu menu;
        menu.categories = 6;
        menu.productsPerCategory = 6;
        menu.timeOnEachPage = 5;
        const Json object = catalogueWidget(menu);
        showOnScreen(stage, object, 1, nullptr);
        QTRY_VERIFY(shownBoard(stage) && shownBoard(stage)->pageCount() >= 2);
        ProductsCatalogWidget *board = shownBoard(stage);
        m_world.clock->advance(5000);
        QTRY_COMPARE(board->page(), 1);
        const std::optional<QString> signature = board->measuredSignature();
        QVERIFY(signature);

        showOnScreen(stage, object, 1, nullptr);
        QCOMPARE(shownBoard(stage), board);
        QCOMPARE(board->page(), 1);
        QCOMPARE(board->measuredSignature(), signature);

        showOnScreen(stage, object, 2, nullptr);
        QCOMPARE(shownBoard(stage), board);
        QTRY_VERIFY(board->pageCount() >= 2);
        QCOMPARE(board->page(), 0);
    }
};

QTEST_MAIN(TestCatalogueViewType)
#include "tst_catalogueviewtype.moc"
