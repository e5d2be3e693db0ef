// The menu board drawn offscreen against a fake server: its background layers, the empty board,
// and what a new configuration keeps and what it starts again.
#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "catalogue/catalogbackgroundbuilder.h"
#include "catalogue/catalogboarditems.h"
#include "catalogue/productscatalogwidget.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"

PLAYER_IMPORT_QML_MODULE(Catalogue);

using namespace catalog;
using Json = nlohmann::ordered_json;

namespace {

// A configuration of one day part with the theme and categories given.
Json catalogue(const Json &theme, const Json &categories = Json::array(), const Json &design = Json::object())
{
    Json partDesign = design;
    partDesign["theme"] = theme;
    Json dayPart = {{"partId", 1},
                    {"partContent", {{"title", "Menu"}, {"categories", categories}}},
                    {"partDesign", partDesign}};
    return {{"publishedRefId", "pr-1"}, {"config", {{"dayParts", Json::array({dayPart})}}}};
}

} // namespace

class TestCatalogBoard : public QObject {
    Q_OBJECT

    TestWorld m_world;
    FakeManagementServer m_server;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<CatalogBackgroundBuilder> m_builder;
    std::unique_ptr<ProductsCatalogWidget> m_board;
    std::unique_ptr<QQuickItem> m_view;
    CatalogBoardItems *m_items = nullptr;
    QStringList m_resolved;

    CatalogBoardArgs args(const Json &object, int generation = 1, QSize size = QSize(480, 270))
    {
        CatalogBoardArgs a;
        a.assignedObject = object;
        a.generation = generation;
        a.boardWidth = size.width();
        a.boardHeight = size.height();
        a.baseUrl = m_server.baseUrl();
        a.backgroundResolver = [this](QString path, bool isVideo) -> QCoro::Task<std::optional<QString>> {
            m_resolved << (isVideo ? QStringLiteral("video:") : QStringLiteral("image:")) + path;
            co_return m_server.baseUrl() + path;
        };
        CatalogBackgroundBuilder *builder = m_builder.get();
        a.backgroundBuilder = [builder](const QString &location, const QString &path, bool isVideo) {
            return builder->build(location, path, isVideo);
        };
        return a;
    }

    // The board shown in the window at its size.
    bool show(CatalogBoardArgs a)
    {
        const QSize size(int(a.boardWidth), int(a.boardHeight));
        m_board = std::make_unique<ProductsCatalogWidget>(std::move(a));
        m_view.reset(m_items->create(m_engine.get(), boardViewComponent(),
                                     {{QStringLiteral("controller"), QVariant::fromValue(m_board.get())}},
                                     m_window->contentItem()));
        if (!m_view)
            return false;
        m_view->setSize(size);
        m_window->resize(size);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    QImage shot() const { return m_window->grabWindow(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.listen()); }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
        m_resolved.clear();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_items = new CatalogBoardItems(m_engine.get());
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::white);
        CatalogBackgroundServices services;
        services.cacheFolder = [] { return std::optional<QString>(); };
        services.followApplicationState = false;
        m_builder = std::make_unique<CatalogBackgroundBuilder>(services);
        QVERIFY(m_world.dir->isValid());
        const QString media = m_world.path(QStringLiteral("media"));
        QVERIFY(QDir().mkpath(media));
        QVERIFY(writeFile(media + QStringLiteral("/red.png"), solidPng(Qt::red, QSize(64, 36))));
        QVERIFY(writeFile(media + QStringLiteral("/blue.png"), solidPng(Qt::blue, QSize(64, 36))));
        m_server.setStaticDir(media, QStringLiteral("/media"));
    }

    void cleanup()
    {
        m_view.reset();
        m_board.reset();
        m_builder.reset();
        m_window.reset();
        m_engine.reset();
        m_world.tearDown();
    }

    void drawsItsBackground_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("right");
        QTest::newRow("a plain colour") << "{\"backgroundDesign\":\"color\",\"backgroundColor\":\"#336699\"}"
                                        << QColor(0x336699) << QColor(0x336699);
        QTest::newRow("a gradient from left to right")
            << "{\"backgroundDesign\":\"gradient\",\"gradientStart\":\"#FF0000\",\"gradientEnd\":\"#0000FF\"}"
            << QColor(Qt::red) << QColor(Qt::blue);
        QTest::newRow("a picture over the fill")
            << "{\"backgroundDesign\":\"image\",\"backgroundImage\":\"/media/red.png\",\"backgroundColor\":\"#00FF00\"}"
            << QColor(Qt::red) << QColor(Qt::red);
        QTest::newRow("a picture design without a picture shows the fill")
            << "{\"backgroundDesign\":\"image\",\"backgroundColor\":\"#00FF00\"}" << QColor(Qt::green)
            << QColor(Qt::green);
    }
    void drawsItsBackground()
    {
        QFETCH(QString, theme);
        QFETCH(QColor, left);
        QFETCH(QColor, right);
        QVERIFY(show(args(catalogue(Json::parse(theme.toStdString())))));
        QTRY_VERIFY2(colourNear(shot().pixelColor(2, 135), left, 16), qPrintable(shot().pixelColor(2, 135).name()));
        const QImage image = shot();
        QVERIFY2(colourNear(image.pixelColor(477, 135), right, 16), qPrintable(image.pixelColor(477, 135).name()));
    }

    void withoutDayPartsTheBoardIsEmpty()
    {
        QVERIFY(show(args(Json{{"config", {{"dayParts", Json::array()}}}})));
        QVERIFY(m_board->boardItem());
        QCOMPARE(m_board->boardItem()->size(), QSizeF(480, 270));
        QVERIFY(m_board->boardItem()->childItems().isEmpty());
        const QImage image = shot();
        QVERIFY(colourNear(image.pixelColor(240, 135), Qt::white, 4));
    }
};

QTEST_MAIN(TestCatalogBoard)
#include "tst_catalogboard.moc"
