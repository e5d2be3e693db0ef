// The painted lines, leader, star and ring and the badge and chip views, drawn offscreen and read
// back by pixels and by their items' boxes, left to right and right to left.
#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "catalogue/catalogmarkviews.h"
#include "fakes/testsupport.h"

using namespace catalog;

PLAYER_IMPORT_QML_MODULE(Catalogue);
PLAYER_IMPORT_QML_MODULE(Render);

namespace {

const QColor kRed(0xFF, 0, 0);
const QColor kWhiteColour(0xFF, 0xFF, 0xFF);
// Must equal the trackColor written in the scene below, since the ring's track is compared with
// it.
const QColor kTrack(0x80, 0x80, 0x80);

// The tests read pixels at fixed places in this scene, so moving or resizing an item means
// changing their coordinates too. Leader, star and ring have no objectName and are checked by
// pixels alone.
const QByteArray kScene = R"(
import QtQuick
import Vitrana.Catalogue
import Vitrana.Render
Rectangle {
    width: 400; height: 300; color: "white"
    CatalogLine { objectName: "solid"; x: 10; y: 10; width: 100; style: "solid"; thickness: 3; color: "red" }
    CatalogLine { objectName: "double"; x: 10; y: 30; width: 100; style: "double"; thickness: 3; color: "red" }
    CatalogLine { objectName: "dotted"; x: 10; y: 60; width: 100; style: "dotted"; thickness: 2; color: "red" }
    CatalogLine { objectName: "dashed"; x: 10; y: 80; width: 100; style: "dashed"; thickness: 2; color: "red" }
    CatalogDashedLeader { x: 10; y: 100; width: 20; color: "red" }
    CatalogStar { x: 150; y: 10; width: 40; height: 40; color: "red" }
    ProgressRing { x: 150; y: 60; width: 60; height: 60; strokeWidth: 6; progress: 0.25; color: "red"; trackColor: "#808080" }
    CatalogBadge { objectName: "ltr"; x: 10; y: 150 }
    CatalogBadge { objectName: "rtl"; x: 10; y: 200 }
    CatalogChip { objectName: "chip"; x: 250; y: 150 }
}
)";

} // namespace

// The scene is built and filled once in initTestCase and shared by the other slots, which only
// read it, so their order does not matter.
class TestCatalogMarkViews : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    // Members are destroyed in reverse order: the root item goes first, then the window showing
    // it, then the engine that created it. The window holds the root only as a visual child; this
    // class owns it.
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const char *name) const { return findItem(m_root.get(), QString::fromLatin1(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        // The text is compiled from memory; the URL only serves as the base for relative addresses
        // and as the name in error messages.
        component.setData(kScene, QUrl(QStringLiteral("qrc:/tst_catalogmarkviews.qml")));
        // A scene that does not compile, or whose root is no item, gives null here and is reported
        // with the component's errors on the next line.
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(400, 300);
        m_root->setParentItem(m_window->contentItem());

        CatalogTheme theme;
        theme.pricesAndAccent = 0xFFFF0000;
        applyBadge(item("ltr"), featuredMockBadge(theme, false, 3));
        applyBadge(item("rtl"), featuredMockBadge(theme, true, 3));
        applyChip(item("chip"), mockChip(QStringLiteral("<b>Vegan</b>"), theme, 2), false);
        m_window->show();
        // Grabbing needs a window that is really shown. If this fails, QtTest runs none of the
        // test slots.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void lines()
    {
        // The coordinates below are those of the scene, which matches the grabbed image at a
        // device pixel ratio of 1.
        const QImage image = m_window->grabWindow();
        keepImage(image, QStringLiteral("catalogmarkviews"));
        const auto at = [&](int x, int y) { return image.pixel(x, y); };
        // Solid 3: rows 10 to 12.
        QVERIFY(colourNear(at(60, 11), kRed, 40));
        QVERIFY(colourNear(at(60, 14), kWhiteColour, 10));
        QCOMPARE(item("solid")->implicitHeight(), 3.);
        // Double 3: bars at 30..33 and 39..42, a gap of 6 between.
        QVERIFY(colourNear(at(60, 31), kRed, 40));
        QVERIFY(colourNear(at(60, 36), kWhiteColour, 10));
        QVERIFY(colourNear(at(60, 40), kRed, 40));
        QCOMPARE(item("double")->implicitHeight(), 12.);
        // Dotted 2: dots of radius 2 centred at 2, 10, 18 on the middle row (y 62).
        QVERIFY(colourNear(at(12, 62), kRed, 60));
        // Offset 6 from the line's start, midway between the dots, which cover 0 to 4 and 8 to 12.
        QVERIFY(colourNear(at(16, 62), kWhiteColour, 10));
        QVERIFY(colourNear(at(20, 62), kRed, 60));
        // Dashed 2: dashes of 12 every 19.2.
        QVERIFY(colourNear(at(16, 81), kRed, 40));
        QVERIFY(colourNear(at(26, 81), kWhiteColour, 10));
        QVERIFY(colourNear(at(35, 81), kRed, 40));
        // The leader: 0 to 5, 9 to 14, 18 to 20 along the top row.
        QVERIFY(colourNear(at(12, 100), kRed, 40));
        // Less the leader's x of 10, the four points are offsets 2, 7, 11 and 21: a dash, a gap,
        // the next dash and just past the width of 20.
        QVERIFY(colourNear(at(17, 100), kWhiteColour, 10));
        QVERIFY(colourNear(at(21, 100), kRed, 40));
        QVERIFY(colourNear(at(31, 100), kWhiteColour, 10));
    }

    void starAndRing()
    {
        const QImage image = m_window->grabWindow();
        QVERIFY(colourNear(image.pixel(170, 30), kRed, 40));
        QVERIFY(colourNear(image.pixel(152, 12), kWhiteColour, 10));
        // A quarter: from twelve to three o'clock in the colour, the rest on the track.
        QVERIFY(colourNear(image.pixel(180 + 19, 90 - 19), kRed, 60));
        // The ring's centre is (180, 90) and its stroke runs from radius 24 to 30. A point 19
        // across and 19 down lies at about 26.9, inside the stroke; this one is at the lower left,
        // past the first quarter.
        QVERIFY(colourNear(image.pixel(180 - 19, 90 + 19), kTrack, 60));
        QVERIFY(colourNear(image.pixel(180, 90), kWhiteColour, 10));
    }

    void badgesMirror()
    {
        QQuickItem *ltr = item("ltr");
        QQuickItem *rtl = item("rtl");
        QCOMPARE(findItem(ltr, u"badgeText"_qs)->property("text").toString(), u"FEATURED"_qs);
        QCOMPARE(findItem(rtl, u"badgeText"_qs)->property("text").toString(), u"مميزة"_qs);
        // The box holds its line and the paddings.
        for (QQuickItem *badge : {ltr, rtl}) {
            QQuickItem *text = findItem(badge, u"badgeText"_qs);
            QQuickItem *star = findItem(badge, u"badgeStar"_qs);
            QCOMPARE(star->width(), 7.55 * 3);
            // At k = 3 the gap between star and text is 2.27 * 3 = 6.81 and the padding at each
            // end 4.16 * 3 = 12.48. Half a pixel is allowed for rounding.
            QVERIFY(qAbs(badge->width() - (text->width() + star->width() + 2.27 * 3 + 2 * 4.16 * 3)) < 0.5);
            // Both boxes are taken in the badge's own coordinates, so they compare directly
            // however deep the items are nested.
            const QRectF starBox = star->mapRectToItem(badge, QRectF(0, 0, star->width(), star->height()));
            const QRectF textBox = text->mapRectToItem(badge, QRectF(0, 0, text->width(), text->height()));
            // The star leads at the start edge: the left left to right, the right right to left.
            if (badge == ltr) {
                QVERIFY(qAbs(starBox.left() - 4.16 * 3) < 0.5);
                QVERIFY(starBox.right() <= textBox.left());
            } else {
                QVERIFY(qAbs(badge->width() - starBox.right() - 4.16 * 3) < 0.5);
                QVERIFY(textBox.right() <= starBox.left());
            }
        }
        // Filled in the accent colour, the text and star in white.
        const QImage image = m_window->grabWindow();
        // Four pixels in from the right edge is inside the end padding of 12.48, so no letter can
        // cover the fill there.
        QVERIFY(colourNear(image.pixel(10 + qRound(ltr->width()) - 4, 150 + qRound(ltr->height() / 2)), kRed, 40));
    }

    void chipIsPlainText()
    {
        QQuickItem *chip = item("chip");
        QQuickItem *text = findItem(chip, u"chipText"_qs);
        // The chip's text holds tags on purpose. Under Text's default format they would be
        // detected and shown as bold; as plain text they must appear literally.
        QCOMPARE(text->property("textFormat").toInt(), 0); // Text.PlainText
        QCOMPARE(text->property("text").toString(), u"<b>Vegan</b>"_qs);
        QCOMPARE(chip->property("borderWidth").toDouble(), 1.62);
        QVERIFY(qAbs(chip->width() - (text->width() + 2 * 5.41 * 2)) < 0.5);
    }
};

QTEST_MAIN(TestCatalogMarkViews)
#include "tst_catalogmarkviews.moc"
