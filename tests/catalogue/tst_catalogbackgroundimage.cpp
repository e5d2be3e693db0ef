// The background picture drawn offscreen and read back: from the web and from the media cache's
// copy it covers the whole box, centred and cropped; a picture that cannot be loaded, or a place it
// may not be read from, leaves what lies under it and logs why.
#include <QtTest>

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "catalogue/catalogbackgroundimage.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"

// Serves generated pictures from a local fake server and from a cache folder, lets a controller
// load one of them, and compares pixels of the window its view is drawn in. The controller does
// the loading and reports a status, while the QML view only receives it as a property, so some
// tests run without a view. Loading is asynchronous, so each test waits for a status before it
// looks at the picture, the pixels or the log. The server, the folders and the log belong to a
// world that is set up afresh for each data row.
PLAYER_IMPORT_QML_MODULE(Catalogue);

using namespace catalog;

namespace {

// Four bands along the picture's long side: red, green, blue, yellow.
QByteArray bandsPng(bool wide)
{
    // A new QImage holds undefined pixels; the four 100 by 100 squares below cover all of it in
    // both shapes, so no fill is needed first.
    QImage image(wide ? QSize(400, 100) : QSize(100, 400), QImage::Format_RGB32);
    QPainter painter(&image);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < 4; ++i)
        painter.fillRect(wide ? QRect(i * 100, 0, 100, 100) : QRect(0, i * 100, 100, 100), colours[i]);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

class TestCatalogBackgroundImage : public QObject {
    Q_OBJECT

    TestWorld m_world;
    FakeManagementServer m_server;
    // Set by init; the cacheFolder callbacks read it through the test object when they are called.
    QString m_cache;

private Q_SLOTS:
    // Writes the same names to the served folder and to the cache, so that a row can pick either
    // source by its prefix. The world comes first because every path below lies in it. The server
    // gets its folder before it starts to listen, and its address is read only after that.
    void init()
    {
        QVERIFY(m_world.setUp());
        m_cache = m_world.path(QStringLiteral("cache"));
        const QString served = m_world.path(QStringLiteral("served"));
        QVERIFY(writeFile(served + QStringLiteral("/wide.png"), bandsPng(true)));
        QVERIFY(writeFile(served + QStringLiteral("/tall.png"), bandsPng(false)));
        QVERIFY(writeFile(served + QStringLiteral("/broken.png"), QByteArray("no picture at all")));
        QVERIFY(writeFile(m_cache + QStringLiteral("/wide.png"), bandsPng(true)));
        QVERIFY(writeFile(m_cache + QStringLiteral("/broken.png"), QByteArray("no picture at all")));
        // A valid picture in a forbidden place: when it is not shown, the place is the reason and
        // not the bytes.
        QVERIFY(writeFile(m_world.path(QStringLiteral("outside.png")), bandsPng(true)));
        m_server.setStaticDir(served);
        QVERIFY(m_server.listen());
    }

    void cleanup()
    {
        m_server.close();
        m_world.tearDown();
    }

    // The locations use placeholders because QtTest calls this function before init, when neither
    // the server's address nor the folders of the coming row exist.
    void coversTheBoxOrLeavesIt_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("shown");
        // Where the box's two halves meet the picture once cropped: left/top and right/bottom.
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<QString>("logged");
        // Covering a 200 by 200 box scales the 400 by 100 picture by 2 to 800 by 200, and 300
        // pixels go at each side. What stays is source x from 150 to 250: half of the green band,
        // then half of the blue one, meeting at the middle of the box.
        QTest::newRow("a wide picture from the web, cropped at its sides")
            << "$server/media/wide.png" << true << QColor(Qt::green) << QColor(Qt::blue) << QString();
        QTest::newRow("a tall picture from the web, cropped at top and bottom")
            << "$server/media/tall.png" << true << QColor(Qt::green) << QColor(Qt::blue) << QString();
        QTest::newRow("the media cache's copy")
            << "$cache/wide.png" << true << QColor(Qt::green) << QColor(Qt::blue) << QString();
        // The three rows that fail on loading share only the start of the message, since the rest
        // depends on the network or the decoder. The refusals further down are checked up to
        // "refusing to open", which tells them from a failed read.
        QTest::newRow("a server that has none")
            << "$server/media/missing.png" << false << QColor() << QColor() << "❌ Catalog background image error: ";
        QTest::newRow("bytes that are no picture")
            << "$server/media/broken.png" << false << QColor() << QColor() << "❌ Catalog background image error: ";
        QTest::newRow("a cached file that is no picture")
            << "$cache/broken.png" << false << QColor() << QColor() << "❌ Catalog background image error: ";
        QTest::newRow("a file the cache did not make")
            << "$outside" << false << QColor() << QColor() << "❌ Catalog background image error: refusing to open";
        QTest::newRow("a path of the configuration")
            << "/etc/hostname" << false << QColor() << QColor() << "❌ Catalog background image error: refusing to open";
        QTest::newRow("another scheme") << "ftp://127.0.0.1/wide.png" << false << QColor() << QColor()
                                        << "❌ Catalog background image error: refusing to open";
    }
    // Replaces the placeholders, shows the view over a white window and then takes one of two
    // ways: a failed load must leave the window white and log its reason, a shown one must have
    // the expected halves, reach all corners and log no error.
    void coversTheBoxOrLeavesIt()
    {
        QFETCH(QString, location);
        QFETCH(bool, shown);
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(QString, logged);
        location.replace(QStringLiteral("$server"), m_server.baseUrl())
            .replace(QStringLiteral("$cache"), m_cache)
            .replace(QStringLiteral("$outside"), m_world.path(QStringLiteral("outside.png")));
        // The file name decides where to look: a tall picture changes colour from top to bottom, a
        // wide one from left to right.
        const bool tall = location.contains(QLatin1String("tall"));

        CatalogBackgroundServices services;
        services.cacheFolder = [this] { return std::optional<QString>(m_cache); };
        // Declared before the engine and the view, so it is destroyed after them and the view
        // never holds a controller that has gone.
        CatalogBackgroundImage controller(location, services);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(200, 200);
        QQmlComponent component(&engine, CatalogBackgroundImage::component());
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)}})));
        QVERIFY2(view, qPrintable(component.errorString()));
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(200, 200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Both outcomes end the wait, so a failing row does not have to run into the timeout; the
        // exact status is compared next.
        QTRY_VERIFY(controller.status() != CatalogBackgroundImage::Status::loading);
        QCOMPARE(controller.status(),
                 shown ? CatalogBackgroundImage::Status::shown : CatalogBackgroundImage::Status::failed);
        const QImage shot = window.grabWindow();
        if (!shown) {
            // White is the window's own colour, so finding it near two corners and in the middle
            // means that the view drew nothing there.
            for (const QPoint at : {QPoint(2, 2), QPoint(100, 100), QPoint(197, 197)})
                QVERIFY2(colourNear(shot.pixelColor(at), Qt::white, 8), qPrintable(shot.pixelColor(at).name()));
            QVERIFY(m_world.logText().contains(logged));
            return;
        }
        // The centres of the two halves, 50 pixels away from the seam at 100, where smooth scaling
        // could mix the bands.
        const QPoint a = tall ? QPoint(100, 50) : QPoint(50, 100);
        const QPoint b = tall ? QPoint(100, 150) : QPoint(150, 100);
        QVERIFY2(colourNear(shot.pixelColor(a), first, 24), qPrintable(shot.pixelColor(a).name()));
        QVERIFY2(colourNear(shot.pixelColor(b), second, 24), qPrintable(shot.pixelColor(b).name()));
        // Edge to edge: no band of the window shows at any side.
        for (const QPoint at : {QPoint(1, 1), QPoint(198, 1), QPoint(1, 198), QPoint(198, 198)})
            QVERIFY2(!colourNear(shot.pixelColor(at), Qt::white, 24), qPrintable(shot.pixelColor(at).name()));
        QVERIFY(!m_world.logText().contains("Catalog background image error"));
    }

    // Runs without a view: the controller loads by itself. The first wait matters, because without
    // a picture in place the null check at the end would hold even if setPath never cleared
    // anything.
    void aNewLocationThatFailsTakesThePictureAway()
    {
        CatalogBackgroundServices services;
        services.cacheFolder = [this] { return std::optional<QString>(m_cache); };
        CatalogBackgroundImage controller(m_cache + QStringLiteral("/wide.png"), services);
        QTRY_COMPARE(controller.status(), CatalogBackgroundImage::Status::shown);
        QVERIFY(!controller.picture().isNull());
        controller.setPath(m_server.baseUrl() + QStringLiteral("/media/missing.png"));
        QTRY_COMPARE(controller.status(), CatalogBackgroundImage::Status::failed);
        QVERIFY(controller.picture().isNull());
    }

    // The answer is held back for 200 ms, which leaves time to destroy the controller while its
    // request is still open.
    void aViewThatGoesBeforeItsPictureArrivesIsNoCrash()
    {
        FakeResponse slow;
        slow.body = bandsPng(true);
        slow.delayMs = 200;
        m_server.setRoute("GET", QStringLiteral("/slow.png"), slow);
        CatalogBackgroundServices services;
        services.cacheFolder = [this] { return std::optional<QString>(m_cache); };
        auto controller =
            std::make_unique<CatalogBackgroundImage>(m_server.baseUrl() + QStringLiteral("/slow.png"), services);
        // Waits until the server has seen the request; destroying the controller earlier might
        // mean that nothing was ever under way.
        QTRY_COMPARE(m_server.requests(QStringLiteral("/slow.png")).size(), 1);
        controller.reset();
        // A second view asking later: once it has its picture, the first answer came and found nobody.
        CatalogBackgroundImage later(m_server.baseUrl() + QStringLiteral("/slow.png"), services);
        QTRY_COMPARE(later.status(), CatalogBackgroundImage::Status::shown);
        // The abandoned request must end quietly, without being logged as a failed load.
        QVERIFY(!m_world.logText().contains("Catalog background image error"));
    }
};

QTEST_MAIN(TestCatalogBackgroundImage)
#include "tst_catalogbackgroundimage.moc"
