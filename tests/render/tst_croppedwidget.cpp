// The full crop around the screen's content: the child gets exactly the box, nothing of it shows
// outside, and a box without area shows nothing.

#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/contentdispatcher.h"
#include "render/contentslot.h"
#include "render/croppedwidget.h"

namespace {

// Red on the left half of its box, yellow on the right half (which tells a crop rectangle's effect),
// blue beyond its left, right and bottom edges.
const QByteArray kChild =
    "import QtQuick\n"
    "Item {\n"
    "    Rectangle { width: parent.width / 2; height: parent.height; color: 'red' }\n"
    "    Rectangle { x: parent.width / 2; width: parent.width / 2; height: parent.height; color: 'yellow' }\n"
    "    Rectangle { x: -60; width: 60; height: parent.height; color: 'blue' }\n"
    "    Rectangle { x: parent.width; width: 60; height: parent.height; color: 'blue' }\n"
    "    Rectangle { y: parent.height; width: parent.width; height: 60; color: 'blue' }\n"
    "}\n";

} // namespace

// The framework runs init before and cleanup after each test row, so a test is free to resize or
// crop the shared m_crop without affecting the next one.
class TestCroppedWidget : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    CroppedWidget *m_crop = nullptr;
    // A QPointer turns null once the item is destroyed, so a child deleted along with its crop
    // does not leave a dangling pointer here.
    QPointer<QQuickItem> m_child;

    // RGB32 has no alpha channel, so its pixels read back as opaque and compare equal to the
    // Qt::red style constants.
    QImage grab() { return m_window->grabWindow().convertToFormat(QImage::Format_RGB32); }

    // The match is exact: a pixel blended along an edge counts for no colour. The expected counts
    // therefore rely on boxes that start and end on whole pixels.
    int countColour(const QImage &image, QColor colour)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    }

private Q_SLOTS:
    // The graphics API has to be chosen before the first QQuickWindow exists, which is why this
    // runs once ahead of init.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::white);
        m_window->resize(240, 200);
        m_crop = new CroppedWidget(m_window->contentItem());
        m_crop->setPosition(QPointF(60, 50));
        m_crop->setSize(QSizeF(100, 80));
        QQmlComponent component(m_engine.get());
        component.setData(kChild, QUrl());
        m_child = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(m_child, qPrintable(component.errorString()));
        // This sets the QObject parent, which decides ownership; it does not place the item in the
        // scene. The crop now deletes the child.
        m_child->setParent(m_crop);
        m_crop->setChild(m_child);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first because its QML items still need the engine while they are being
        // destroyed.
        m_window.reset();
        m_engine.reset();
    }

    void childGetsExactlyTheBoxAndIsClipped()
    {
        // The QML root sets no size of its own, so 100 x 80 can only have come from the crop.
        QCOMPARE(m_child->size(), QSizeF(100, 80));
        QCOMPARE(m_child->position(), QPointF(0, 0));
        const QImage image = grab();
        // Unclipped, the blue strips would land at window x 0 to 60 and 160 to 220 and below y
        // 130, well inside the 240 x 200 window.
        QCOMPARE(countColour(image, Qt::blue), 0);
        QCOMPARE(countColour(image, Qt::red), 50 * 80);
        QCOMPARE(countColour(image, Qt::yellow), 50 * 80);
        // These are the first pixels outside the box: x 59 is left of 60, x 160 is 60 + 100, and y
        // 130 is 50 + 80.
        QCOMPARE(image.pixelColor(59, 90), QColor(Qt::white));
        QCOMPARE(image.pixelColor(160, 90), QColor(Qt::white));
        QCOMPARE(image.pixelColor(100, 130), QColor(Qt::white));

        m_crop->setSize(QSizeF(1920, 1080));
        QCOMPARE(m_child->size(), QSizeF(1920, 1080));
    }

    void boxWithoutAreaShowsNothing_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("no width") << QSizeF(0, 80);
        QTest::newRow("no height") << QSizeF(100, 0);
        QTest::newRow("negative") << QSizeF(-5, 80);
    }

    void boxWithoutAreaShowsNothing()
    {
        QFETCH(QSizeF, size);
        m_crop->setSize(size);
        const QImage image = grab();
        QCOMPARE(countColour(image, Qt::white), image.width() * image.height());
        // isVisible() reports the effective state, which includes the ancestors, so hiding either
        // the child or the crop satisfies this.
        QVERIFY(!m_child->isVisible());
        // Room again: the child is back at the new size.
        m_crop->setSize(QSizeF(100, 80));
        QVERIFY(m_child->isVisible());
        QCOMPARE(countColour(grab(), Qt::red), 50 * 80);
    }

    void partOfTheChildFillsTheBox()
    {
        // The right half of the child, scaled to the whole box.
        m_crop->setCropLeft(0.5);
        m_crop->setCropWidth(0.5);
        const QImage image = grab();
        // Child x 50 to 100 is stretched over the 100 pixel box, so yellow doubles from 50 * 80 to
        // 100 * 80. The right blue strip begins just where the crop ends.
        QCOMPARE(countColour(image, Qt::yellow), 100 * 80);
        QCOMPARE(countColour(image, Qt::red), 0);
        QCOMPARE(countColour(image, Qt::blue), 0);
    }

    void dispatchedScreensSitInTheFullCrop()
    {
        // Declared before the stage, the directory outlives it and the QML file stays on disk
        // while the stage is in use.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Child.qml"));
        // The root declares controller as required, so creating it fails unless a value is
        // supplied at creation.
        QVERIFY(writeFile(path,
                          "import QtQuick\nRectangle { required property QtObject controller; color: \"red\"\n"
                          "Rectangle { x: parent.width; width: 40; height: parent.height; color: \"blue\" } }\n"));
        ContentStage stage(QSize(200, 100));
        stage.slot()->setSize(QSizeF(150, 100)); // the window shows beyond the slot on the right
        // With the slot's own clipping off, the crop is what has to hold back the blue strip at x
        // 150 to 190.
        stage.slot()->setClip(false);
        stage.slot()->show(
            QStringLiteral("a"), QUrl::fromLocalFile(path), [] { return new QObject; }, {}, true);
        CroppedWidget *crop = stage.slot()->currentCrop();
        QVERIFY(crop);
        QCOMPARE(stage.slot()->currentItem()->parentItem(), crop);
        QCOMPARE(stage.slot()->currentItem()->size(), QSizeF(150, 100));
        const QImage image = stage.grab().convertToFormat(QImage::Format_RGB32);
        // x 149 is the last column of the 150 wide slot, while x 170 lies in the middle of the
        // strip.
        QCOMPARE(image.pixelColor(149, 50), QColor(Qt::red));
        QVERIFY(image.pixelColor(170, 50) != QColor(Qt::blue));

        // The slot follows the window: the crop and its child with it.
        stage.slot()->setSize(QSizeF(120, 90));
        QCOMPARE(stage.slot()->currentItem()->size(), QSizeF(120, 90));

        QVERIFY(dispatchContent(QStringLiteral("template"), nlohmann::ordered_json::object(), 1).cropped);
        QVERIFY(!dispatchContent(QStringLiteral("qms-kiosk-design"), nlohmann::ordered_json::object(), 1).cropped);
    }
};

QTEST_MAIN(TestCroppedWidget)
#include "tst_croppedwidget.moc"
