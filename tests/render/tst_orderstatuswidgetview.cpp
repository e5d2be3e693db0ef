// The order board in each container: its key, its view and the configuration it reads.
#include <QtTest>

#include <memory>

#include "fakes/testsupport.h"
#include "render/contentview.h"
#include "render/widgetdispatch.h"
#include "serverwidgets/orderstatuswidget.h"

using Json = nlohmann::ordered_json;

// Builds the board through widgetView() for four container kinds and checks the key, the component
// and the configuration the created object reads. QtTest runs init() and cleanup() around each
// data row, so no row sees the world another row left behind.
class TestOrderStatusWidgetView : public QObject {
    Q_OBJECT

    TestWorld m_world;

private Q_SLOTS:
    void init() { QVERIFY(m_world.setUp()); }
    void cleanup() { m_world.tearDown(); }

    void everyContainerBuildsTheBoard_data()
    {
        const Json config = {{"refreshRate", 2500}, {"styling", {{"titles", {{"ready", "Pick up"}}}}}};
        QTest::addColumn<int>("container");
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("key");
        // Three containers get this same object, so a different key can come from the container
        // alone: the playlist takes the stableKey result, the others join the type and
        // publishedRefId.
        const Json widget = {{"type", "restaurantorder"}, {"publishedRefId", "p1"}, {"config", config}};
        QTest::newRow("full screen") << int(WidgetContainer::Dispatch) << QByteArray::fromStdString(widget.dump())
                                     << "restaurantorder_p1";
        QTest::newRow("playlist item") << int(WidgetContainer::Playlist) << QByteArray::fromStdString(widget.dump())
                                       << "stable_restaurantorder";
        QTest::newRow("schedule item") << int(WidgetContainer::Schedule) << QByteArray::fromStdString(widget.dump())
                                       << "restaurantorder_p1";
        // A template element nests its config under elementData and names its kind in elementType.
        // With no publishedRefId the key falls back to templateElementId, giving
        // restaurantorder_e1.
        const Json element = {
            {"elementType", "restaurantorder"}, {"templateElementId", "e1"}, {"elementData", {{"config", config}}}};
        QTest::newRow("template element without a reference")
            << int(WidgetContainer::Template) << QByteArray::fromStdString(element.dump()) << "restaurantorder_e1";
        // With both ids present the published one wins, so the key ends in p2 and not e1.
        Json referenced = element;
        referenced["publishedRefId"] = "p2";
        QTest::newRow("template element")
            << int(WidgetContainer::Template) << QByteArray::fromStdString(referenced.dump()) << "restaurantorder_p2";
    }
    void everyContainerBuildsTheBoard()
    {
        QFETCH(int, container);
        QFETCH(QByteArray, object);
        QFETCH(QString, key);
        WidgetViewRequest request;
        request.container = WidgetContainer(container);
        request.object = Json::parse(object.toStdString());
        request.stableKey = [](const QString &kind) { return QStringLiteral("stable_") + kind; };
        const WidgetView view = widgetView(request);
        QCOMPARE(view.key, key);
        QCOMPARE(view.type.component, OrderStatusWidget::component());

        ContentArgs args;
        args.object = request.object;
        // made owns the created object; board below is the same object borrowed, so it is valid
        // only as long as made holds it.
        std::unique_ptr<QObject> made(view.type.create(args));
        auto *board = qobject_cast<OrderStatusWidget *>(made.get());
        QVERIFY(board);
        QCOMPARE(board->config().refreshRate, 2500);
        QCOMPARE(board->config().styling.titles.ready, QStringLiteral("Pick up"));
        // No address: the error view, and nothing is asked of anyone.
        QTRY_COMPARE(board->errorText(), QStringLiteral("No API URL configured"));

        // A rebuild with a changed config reads it anew.
        Json changed = request.object;
        // A reference into changed, so the write below alters that copy in place, at the depth
        // where this container keeps its config.
        Json &config =
            request.container == WidgetContainer::Template ? changed["elementData"]["config"] : changed["config"];
        config["refreshRate"] = 4000;
        args.object = changed;
        // The existing board takes the new arguments: the same pointer must report 4000
        // afterwards, with no second object made.
        view.type.update(board, args);
        QCOMPARE(board->config().refreshRate, 4000);
    }
};

QTEST_MAIN(TestOrderStatusWidgetView)
#include "tst_orderstatuswidgetview.moc"
