// The kiosk's drawing primitives read back by pixels, offscreen: box radii, rings in front of content,
// shadow falloff and its cache, texts that shrink to their line, icons (mirrored, fallback, from
// addresses), the backdrop's glows and the letterboxed canvas.
#include <QtTest>

#include <QBuffer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "kiosk/lucideiconset.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/outershadow.h"

// Builds small QML pages in one shared window, grabs the picture and compares pixels, sums of ink
// and item properties with what the layout should give. Each test passes a body of QML to show,
// which throws the previous page away; shot then takes pictures and item finds named items of the
// current page. Loading and drawing finish later, so the tests wait on a pixel or property before
// reading the rest from a single grab. initTestCase has to run first, since the tests share the
// window, import path and local HTTP server it sets up.
PLAYER_IMPORT_QML_MODULE(Kioskscreens);

namespace {

int darkness(QRgb pixel)
{
    // White gives 0 and black 255, so the untouched white page adds nothing to a sum of ink.
    return 255 - qGray(pixel);
}

// Which half of a picture holds more of a colour's ink: < 0 the left, > 0 the right.
int inkBalance(const QImage &image, const QRect &area)
{
    int left = 0, right = 0;
    // QRect's bottom and right are inclusive: QRect(0, 0, 200, 200) covers 0 to 199. Its centre is
    // 99, so columns 0 to 98 count as left and 99 to 199 as right. The sum for such a square stays
    // near ten million at most, well inside an int.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            (x < area.center().x() ? left : right) += darkness(image.pixel(x, y));
    return right - left;
}

QByteArray png(const QColor &colour, QSize size)
{
    return solidPng(colour, size);
}

} // namespace

class TestKioskPrimitives : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owns the page. It is declared after the engine and the window, so it is destroyed before
    // both.
    std::unique_ptr<QQuickItem> m_root;
    FakeManagementServer m_server;

    // Puts the body inside a white page of the given size and shows it. Returns false, with the
    // QML errors printed, if the body does not build; callers wrap it in QVERIFY because item and
    // shot need a page afterwards.
    bool show(const QByteArray &body, QSize size = QSize(1000, 1000))
    {
        // The old page goes first, so it is not laid out again at the new size and nothing of it
        // is left if the new one fails to build.
        m_root.reset();
        m_window->resize(size);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Vitrana.Kioskscreens\nRectangle { id: page; width: " +
                              QByteArray::number(size.width()) + "; height: " + QByteArray::number(size.height()) +
                              "; color: \"white\"\n" + body + "\n}",
                          QUrl(QStringLiteral("qrc:/tst_kioskprimitives.qml")));
        // create returns null when the QML has errors, and the object it returns belongs to the
        // caller.
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        // An item made by a component has no visual parent and would not be drawn. This sets only
        // the visual parent; m_root stays the owner.
        m_root->setParentItem(m_window->contentItem());
        // Grabbing draws a frame at once, so layout and first loads are already under way when the
        // test starts to look.
        m_window->grabWindow();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // Every call draws again. Waiting checks need that; several reads of one state should share
    // one image.
    QImage shot() { return m_window->grabWindow(); }
    // Gives null for a name that is not on the page.
    QQuickItem *item(const QString &name) const { return m_root->findChild<QQuickItem *>(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // Lets the engine find the module imported by show among the compiled-in resources.
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1000, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_server.listen());
    }

    void boxRadiusAndRing()
    {
        // In the first box the lime content is inset by 30, so red shows between x = 100 and 130.
        // In the second it covers the whole box, so blue can only be seen if the ring is drawn
        // over it.
        QVERIFY(show("KBox { x: 100; y: 100; width: 300; height: 200; fill: \"red\"; radius: 60\n"
                     "  Rectangle { anchors.fill: parent; anchors.margins: 30; color: \"lime\" } }\n"
                     "KBox { x: 500; y: 100; width: 300; height: 200; fill: \"red\"; radius: 0; bottomRightRadius: 80;"
                     "  ringWidth: 12; ringColor: \"blue\"\n"
                     "  Rectangle { anchors.fill: parent; color: \"lime\" } }"));
        // Qt::green is rgb(0, 255, 0), the colour QML calls lime. Either colour at the centre
        // means that the box has been drawn.
        QTRY_VERIFY(colourNear(shot().pixel(250, 200), Qt::red, 40) ||
                    colourNear(shot().pixel(250, 200), Qt::green, 40));
        // The second box's rounded corner is centred on (720, 220). The pixel at (774, 274) is
        // about 76 px from there, between the ring's inner radius of 68 and its outer one of 80. A
        // square ring, whose bands start at x = 788 and y = 288, would leave that pixel lime.
        const QImage image = shot();
        // The arc's centre is (160, 160); this pixel is about 79 px away from it, outside the
        // radius of 60.
        QVERIFY(colourNear(image.pixel(104, 104), Qt::white, 20)); // cut away by the 60 px corner
        QVERIFY(colourNear(image.pixel(120, 200), Qt::red, 20));   // the fill along the side
        QVERIFY(colourNear(image.pixel(160, 104), Qt::red, 20));   // past the corner's arc
        // The ring lies in front of the content that covers the whole box; inside it the content shows.
        QVERIFY(colourNear(image.pixel(505, 200), Qt::blue, 20));
        QVERIFY(colourNear(image.pixel(650, 106), Qt::blue, 20));
        // 30 px in from the left edge, well past the 12 px ring.
        QVERIFY(colourNear(image.pixel(530, 200), QColor(Qt::green), 20));
        QVERIFY(colourNear(image.pixel(504, 104), Qt::blue, 20)); // square corner
        // The ring follows the rounded corner.
        QVERIFY(colourNear(image.pixel(774, 274), Qt::blue, 20));
        QVERIFY(colourNear(image.pixel(797, 200), Qt::blue, 20));
    }

    void shadowFallsOffAndIsCached()
    {
        // The counter runs on for the whole process, so only the difference counts. It also spans
        // the repeated grabs below, which must not make the picture again.
        const int before = kioskscreens::outerShadowRenders();
        // Half-transparent white over a white page stays white, so darkness in the middle of the
        // first box could only come from its shadow. The boxes stand 250 px apart, so neither
        // shadow reaches the samples of the other.
        QVERIFY(show("KBox { x: 200; y: 200; width: 300; height: 150; fill: \"#80ffffff\"; radius: 20\n"
                     "  shadows: [{x: 0, y: 0, blur: 60, spread: 0, color: \"black\"}] }\n"
                     "KBox { x: 200; y: 600; width: 300; height: 150; fill: \"white\"; radius: 20\n"
                     "  shadows: [{x: 0, y: 0, blur: 60, spread: 0, color: \"black\"}] }"));
        QTRY_VERIFY(darkness(shot().pixel(350, 355)) > 60);
        const QImage image = shot();
        // Gaussian falloff below the box: darkest at the edge, fading over about three sigma (90 px).
        const int d0 = darkness(image.pixel(350, 352)), d1 = darkness(image.pixel(350, 380)),
                  d2 = darkness(image.pixel(350, 410)), d3 = darkness(image.pixel(350, 450));
        // The samples lie 2, 30, 60 and 100 px below the edge at y = 350. With a sigma of 30 that
        // leaves about 0.47, 0.16, 0.02 and nearly none of the black.
        QVERIFY2(d0 > d1 && d1 > d2 && d2 > d3,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(d0).arg(d1).arg(d2).arg(d3)));
        // 0.47 of 255 is about 120, the middle of the accepted range.
        QVERIFY(d0 > 80 && d0 < 160); // about half the colour at the edge
        QVERIFY(d3 < 12);
        // A translucent box does not show the shadow through itself.
        QVERIFY(darkness(image.pixel(350, 275)) < 8);
        // Two boxes of one size and shadow: the picture is made once.
        QCOMPARE(kioskscreens::outerShadowRenders() - before, 1);
    }

    void absurdShadowsDrawNothingHuge()
    {
        // The first shadow has enormous offsets and blur. The second shrinks a box 100 px high by
        // 60 on each side, which leaves a height of -20. The box itself must still be drawn and
        // the page around it stay white.
        QVERIFY(show("KBox { x: 100; y: 100; width: 200; height: 100; fill: \"red\"\n"
                     "  shadows: [{x: 1e9, y: -1e9, blur: 1e12, spread: -1e9, color: \"black\"},"
                     "            {x: 0, y: 0, blur: 0, spread: -60, color: \"black\"}] }"));
        QTRY_VERIFY(colourNear(shot().pixel(150, 150), Qt::red, 30));
        QVERIFY(colourNear(shot().pixel(50, 50), Qt::white, 10));
        // Called directly, because not-a-number and infinity cannot be seen in pixels; what
        // matters is that the picture stays bounded.
        const auto image =
            kioskscreens::outerShadowImage(QSizeF(200, 100), {}, {{0, 0, qQNaN(), qInf(), Qt::black}}, 1);
        // An empty picture passes too, since its width and height are 0.
        QVERIFY(image.image.width() <= 2048 && image.image.height() <= 2048);
    }

    void textShrinksToOneLine()
    {
        QVERIFY(show("KText { objectName: \"long\"; x: 50; y: 50; width: 300; availableWidth: 300; maxLines: 1\n"
                     "  size: 60; color: \"black\"; text: \"A label far too long for its button\" }\n"
                     "KText { objectName: \"short\"; x: 50; y: 300; availableWidth: 300; maxLines: 1\n"
                     "  size: 60; color: \"black\"; text: \"OK\" }\n"
                     "KText { objectName: \"digits\"; x: 50; y: 500; size: 40; tabular: true; text: \"1111\" }\n"
                     "KText { objectName: \"zeros\"; x: 50; y: 600; size: 40; tabular: true; text: \"0000\" }"));
        QQuickItem *longText = item(QStringLiteral("long"));
        // Asked for 60, the label has to come out below 40 to get near 300 px, but not under 24.
        QVERIFY(longText->property("fittedSize").toDouble() < 40);
        QVERIFY(longText->property("fittedSize").toDouble() >= 24);
        // A text that already fits keeps the size it was given.
        QCOMPARE(item(QStringLiteral("short"))->property("fittedSize").toDouble(), 60.0);
        // With tabular figures a 1 takes as much room as a 0; the 1 px allows for rounding.
        QVERIFY(std::abs(item(QStringLiteral("digits"))->implicitWidth() -
                         item(QStringLiteral("zeros"))->implicitWidth()) <= 1);
        // The balance can be 0 even with ink on both halves, so a single dark pixel also ends the
        // wait.
        QTRY_VERIFY(inkBalance(shot(), QRect(50, 50, 300, 60)) != 0 || darkness(shot().pixel(60, 80)) > 0);
        int ink = 0;
        const QImage image = shot();
        // Counts only pixels darker than half, so the faint edges of the letters do not add up to
        // a pass.
        for (int x = 50; x < 350; ++x)
            for (int y = 50; y < 120; ++y)
                ink += darkness(image.pixel(x, y)) > 128;
        QVERIFY(ink > 100);
        // Nothing of the shrunk line reaches past its width.
        for (int y = 40; y < 140; ++y)
            QVERIFY(darkness(image.pixel(360, y)) < 30);
    }

    void iconsMirrorAndFallBack()
    {
        // The first three icons differ only in their flags: mirror alone, both, and rightToLeft
        // alone. The last two name service icons that cannot be used.
        QVERIFY(show("KIcon { objectName: \"ltr\"; x: 0; y: 0; width: 200; height: 200; icon: \"arrowLeft\"; "
                     "color: \"black\"; mirror: true }\n"
                     "KIcon { objectName: \"rtl\"; x: 300; y: 0; width: 200; height: 200; icon: \"arrowLeft\"; "
                     "color: \"black\"; mirror: true; rightToLeft: true }\n"
                     "KIcon { objectName: \"plain\"; x: 600; y: 0; width: 200; height: 200; icon: \"arrowLeft\"; "
                     "color: \"black\"; rightToLeft: true }\n"
                     "KIcon { objectName: \"unknown\"; x: 0; y: 300; width: 100; height: 100; "
                     "serviceIcon: \"Calendar\"; fallback: \"layers\"; color: \"black\" }\n"
                     "KIcon { objectName: \"ftp\"; x: 200; y: 300; width: 100; height: 100; "
                     "serviceIcon: \" ftp://127.0.0.1/x.png \"; fallback: \"layers\"; color: \"black\" }"));
        QTRY_VERIFY(item(QStringLiteral("ltr"))->property("ready").toBool());
        QTRY_VERIFY(inkBalance(shot(), QRect(0, 0, 200, 200)) != 0);
        const QImage image = shot();
        // The arrow's head is at its start side; mirrored in a right-to-left text it points the other way.
        const int ltr = inkBalance(image, QRect(0, 0, 200, 200));
        const int rtl = inkBalance(image, QRect(300, 0, 200, 200));
        const int plain = inkBalance(image, QRect(600, 0, 200, 200));
        // Turning the arrow takes both flags. With just one of them the head stays on the left and
        // the balance is negative; with both it is positive.
        QVERIFY2(ltr < 0 && rtl > 0 && plain < 0, qPrintable(QStringLiteral("%1 %2 %3").arg(ltr).arg(rtl).arg(plain)));
        QVERIFY(item(QStringLiteral("unknown"))->property("showingFallback").toBool());
        // An address with the ftp scheme is not taken as an icon, with or without the blanks
        // around it.
        QVERIFY(item(QStringLiteral("ftp"))->property("showingFallback").toBool());
        int ink = 0;
        for (int x = 0; x < 100; ++x)
            for (int y = 300; y < 400; ++y)
                ink += darkness(image.pixel(x, y)) > 100;
        QVERIFY(ink > 50); // the layers icon stands in
    }

    void serviceIconsFromTheIconSet()
    {
        // The icon set is shared by the whole process, so it is emptied and then loaded from the
        // real asset file.
        kiosk::LucideIconSet::resetForTests();
        kiosk::LucideIconSet::load(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../assets/kiosk/lucide-icons.json"));
        // Checked on its own, so that a set that failed to load is not mistaken for a fault in the
        // icon item.
        QVERIFY(kiosk::LucideIconSet::paths(QStringLiteral("calendar-days")).has_value());
        QVERIFY(show("KIcon { objectName: \"named\"; x: 0; y: 0; width: 120; height: 120; "
                     "serviceIcon: \" calendar-days \"; fallback: \"layers\"; color: \"black\" }\n"
                     "KIcon { objectName: \"capital\"; x: 200; y: 0; width: 120; height: 120; "
                     "serviceIcon: \"Calendar\"; fallback: \"layers\"; color: \"black\" }\n"
                     "KIcon { objectName: \"missing\"; x: 400; y: 0; width: 120; height: 120; "
                     "serviceIcon: \"no-such-icon\"; fallback: \"layers\"; color: \"black\" }"));
        QTRY_VERIFY(item(QStringLiteral("named"))->property("ready").toBool());
        // Blanks around the name are ignored, but its case is not: the capital "Calendar" below
        // falls back just like a name that does not exist.
        QVERIFY(!item(QStringLiteral("named"))->property("showingFallback").toBool());
        QVERIFY(item(QStringLiteral("capital"))->property("showingFallback").toBool());
        QVERIFY(item(QStringLiteral("missing"))->property("showingFallback").toBool());
        // The flags alone do not prove that anything was drawn, so the named icon's ink is counted
        // as well.
        int ink = 0;
        const QImage image = shot();
        for (int x = 0; x < 120; ++x)
            for (int y = 0; y < 120; ++y)
                ink += darkness(image.pixel(x, y)) > 100;
        QVERIFY(ink > 100);
    }

    void iconsFromAddresses_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("png scaled into the square")
            << QByteArray("/icons/blue.png") << png(Qt::blue, QSize(40, 20)) << false;
        // Neither the upper-case ending nor the query may keep the picture from being drawn.
        QTest::newRow("svg") << QByteArray("/icons/a.SVG?v=2")
                             << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                                           "<rect width=\"10\" height=\"10\" fill=\"blue\"/></svg>")
                             << false;
        QTest::newRow("svg with an external reference: drawn without it")
            << QByteArray("/icons/ext.svg")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"10\" height=\"10\"><image xlink:href=\"http://127.0.0.1:1/x.png\" width=\"10\" "
                          "height=\"10\"/></svg>")
            << false;
        // 11 x 1024 x 1024 is 11,534,336 bytes, over the limit whether a megabyte is counted as
        // 1000 x 1000 or 1024 x 1024 bytes.
        QTest::newRow("over 10 MB is not taken")
            << QByteArray("/icons/big.png") << QByteArray(11 * 1024 * 1024, 'x') << true;
        // One flat colour packs into a small file, so the byte limit does not catch it. Its 25
        // million pixels would take about 100 MB once decoded.
        QTest::newRow("a picture declaring a huge size is not decoded")
            << QByteArray("/icons/huge.png") << png(Qt::blue, QSize(5000, 5000)) << true;
        QTest::newRow("not an image") << QByteArray("/icons/junk.png") << QByteArray("junk") << true;
    }
    void iconsFromAddresses()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, fallback);
        // Makes the row fetch from the server instead of using something kept from before.
        kioskscreens::IconSource::clearCaches();
        // The route is registered without the query: "/icons/a.SVG?v=2" becomes "/icons/a.SVG".
        // The icon below still gets the full address.
        m_server.setRoute("GET", QString::fromLatin1(path).section(QLatin1Char('?'), 0, 0), FakeResponse{200, body});
        const QString url = m_server.url(QString::fromLatin1(path)).toString();
        QVERIFY(show("KIcon { objectName: \"remote\"; x: 100; y: 100; width: 200; height: 200; fallback: \"layers\"; "
                     "color: \"black\"; serviceIcon: \"" +
                     url.toUtf8() + "\" }"));
        QQuickItem *icon = item(QStringLiteral("remote"));
        // ready also turns true when the fallback is what is shown, so rows that expect it end
        // here too. The longer wait leaves time for the 11 MB body.
        QTRY_VERIFY_WITH_TIMEOUT(icon->property("ready").toBool(), 10000);
        QCOMPARE(icon->property("showingFallback").toBool(), fallback);
        if (!fallback && QByteArray(QTest::currentDataTag()).startsWith("png")) {
            // 40 x 20 kept in proportion: blue across the middle, page above and below.
            QTRY_VERIFY(colourNear(shot().pixel(200, 200), Qt::blue, 30));
            // Scaled by 5, the picture is 200 x 100 and spans y = 150 to 250, so 130 lies above
            // it.
            QVERIFY(colourNear(shot().pixel(200, 130), Qt::white, 10));
        }
    }

    void backdropGlows()
    {
        // "36c" has no hash and only three digits; it still has to be read as rgb(51, 102, 204).
        QVERIFY(show("GlowBackdrop { anchors.fill: parent; background: '{\"base\":\"#ffffff\",\"mode\":\"gradient\","
                     "\"lowerGlow\":{\"enabled\":true,\"color\":\"36c\",\"corner\":\"bottomRight\"},"
                     "\"upperGlow\":{\"enabled\":\"true\",\"color\":\"#ff0000\"}}' }"));
        QTRY_VERIFY(!colourNear(shot().pixel(995, 995), Qt::white, 10));
        // For the red part, 255 - 0.45 x (255 - 51) gives 163; green and blue work out to 186 and
        // 232 in the same way.
        const QImage image = shot();
        // At the centre: 0.45 of rgb(51, 102, 204) over white.
        QVERIFY(colourNear(image.pixel(998, 998), QColor(163, 186, 232), 12));
        // Beyond 0.7 of the radii (700 x 560 px here): the base only; the upper glow's "true" is no truth value.
        QVERIFY(colourNear(image.pixel(200, 300), Qt::white, 4));
        QVERIFY(colourNear(image.pixel(2, 2), Qt::white, 4));
    }

    void canvasLetterboxed_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QPoint>("inside");
        QTest::addColumn<QPoint>("outside");
        // The scale is 1000 / 1920 = 0.52, so the canvas is about 563 px wide with bars of about
        // 219 px.
        QTest::newRow("square window: portrait, bars left and right")
            << QSize(1000, 1000) << false << QPoint(500, 500) << QPoint(100, 500);
        // The scale is 1200 / 1920 = 0.625, so the canvas is 675 px high with bars of about 163
        // px.
        QTest::newRow("wide window: landscape, bars above and below")
            << QSize(1200, 1000) << true << QPoint(600, 500) << QPoint(600, 50);
        // The scale is 600 / 1080 = 0.56, so the canvas is about 1067 px wide with bars of about
        // 267 px.
        QTest::newRow("very wide window: landscape, bars left and right")
            << QSize(1600, 600) << true << QPoint(800, 300) << QPoint(100, 300);
    }
    void canvasLetterboxed()
    {
        QFETCH(QSize, window);
        QFETCH(bool, landscape);
        QFETCH(QPoint, inside);
        QFETCH(QPoint, outside);
        // Red fills the canvas and the blue base lies behind it, so blue marks the bars.
        QVERIFY(show("KioskStage { objectName: \"stage\"; anchors.fill: parent; background: '{\"base\":\"#0000ff\"}'\n"
                     "  Rectangle { objectName: \"screen\"; anchors.fill: parent; color: \"red\"\n"
                     "    Rectangle { objectName: \"start\"; anchors.left: parent.left; width: 100; height: 100; "
                     "color: \"lime\" } } }",
                     window));
        QQuickItem *stage = item(QStringLiteral("stage"));
        QTRY_COMPARE(stage->property("landscape").toBool(), landscape);
        QTRY_VERIFY(colourNear(shot().pixel(inside), Qt::red, 20));
        const QImage image = shot();
        QVERIFY(colourNear(image.pixel(inside), Qt::red, 20));
        QVERIFY(colourNear(image.pixel(outside), Qt::blue, 20));
        const double scale = stage->property("canvasScale").toDouble();
        // The smaller of the two ratios lets the whole canvas fit; the other direction gets the
        // bars.
        QCOMPARE(scale, std::min(window.width() / (landscape ? 1920.0 : 1080.0),
                                 window.height() / (landscape ? 1080.0 : 1920.0)));
        // Children are laid out in canvas units whatever the window's size; only the stage scales.
        QCOMPARE(item(QStringLiteral("screen"))->width(), landscape ? 1920.0 : 1080.0);
    }

    void canvasMirrorsInRightToLeft()
    {
        // 540 x 960 is exactly half the portrait canvas, so there are no bars. The 200 px square
        // is 100 px wide in the window and, mirrored, spans x = 440 to 540.
        QVERIFY(show("KioskStage { anchors.fill: parent; rightToLeft: true; background: '{\"base\":\"#0000ff\"}'\n"
                     "  Rectangle { anchors.fill: parent; color: \"red\"\n"
                     "    Rectangle { anchors.left: parent.left; width: 200; height: 200; color: \"lime\" } } }",
                     QSize(1080 / 2, 1920 / 2)));
        // The start side is the right one: the item anchored to the left stands at the right edge.
        QTRY_VERIFY(colourNear(shot().pixel(520, 20), QColor(Qt::green), 30));
        QVERIFY(colourNear(shot().pixel(20, 20), Qt::red, 30));
    }
};

// A class with Q_OBJECT inside a .cpp file needs its generated .moc included in that same file.
QTEST_MAIN(TestKioskPrimitives)
#include "tst_kioskprimitives.moc"
