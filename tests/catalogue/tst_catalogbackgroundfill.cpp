// The fill under a board drawn offscreen and read back: the plain colour for every design but the
// gradient, which runs from its start colour at the left edge to its end colour at the right.
#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "catalogue/catalogbackgroundfill.h"
#include "catalogue/catalogtheme.h"
#include "fakes/testsupport.h"

// Parses a theme from JSON, builds the fill component from the decoration that theme yields, and
// lays it over a white 300 by 100 window. After the window is exposed, one grab is sampled at
// three points on the middle row and compared with the colours of the data row. Theme parsing,
// property mapping and drawing are therefore tested as one chain, and a wrong pixel can come from
// any of the three.
PLAYER_IMPORT_QML_MODULE(Catalogue);

using namespace catalog;

class TestCatalogBackgroundFill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawsTheThemesFill_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("middle");
        QTest::addColumn<QColor>("right");
        const QString gradientColours = R"("gradientStart":"#FF0000","gradientEnd":"#0000FF")";
        QTest::newRow("a plain colour, whatever the gradient says")
            << R"({"backgroundDesign":"color","backgroundColor":"#336699",)" + gradientColours + "}" << QColor(0x336699)
            << QColor(0x336699) << QColor(0x336699);
        // The odd spelling, a capital and a trailing space, must still select the gradient. The
        // plain colour is green so that a fall back to it would show at once. The middle is
        // halfway between (255,0,0) and (0,0,255), about (128,0,128).
        QTest::newRow("a gradient from left to right")
            << R"({"backgroundDesign":"Gradient ","backgroundColor":"#00FF00",)" + gradientColours + "}"
            << QColor(Qt::red) << QColor(128, 0, 128) << QColor(Qt::blue);
        QTest::newRow("a picture's design has the plain colour under it")
            << R"({"backgroundDesign":"image","backgroundImage":"/media/a.png","backgroundColor":"#00FF00"})"
            << QColor(Qt::green) << QColor(Qt::green) << QColor(Qt::green);
        QTest::newRow("an unknown design draws as a colour")
            << R"({"backgroundDesign":"sparkles","backgroundColor":"#123456",)" + gradientColours + "}"
            << QColor(0x123456) << QColor(0x123456) << QColor(0x123456);
        // The eight digits carry alpha first and no "#". Black at 0x80, 128 of 255, over the white
        // window leaves 255 - 128 = 127 in each channel. No design is named either, so this row
        // also covers the default.
        QTest::newRow("a translucent colour lets what is under it through")
            << R"({"backgroundColor":"80000000"})" << QColor(127, 127, 127) << QColor(127, 127, 127)
            << QColor(127, 127, 127);
    }
    void drawsTheThemesFill()
    {
        QFETCH(QString, theme);
        QFETCH(QColor, left);
        QFETCH(QColor, middle);
        QFETCH(QColor, right);
        const CatalogTheme parsed = CatalogTheme::fromJson(Json::parse(theme.toStdString()));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(300, 100);
        QQmlComponent component(&engine, backgroundFillComponent());
        // Declared after the engine and the window, so it is destroyed before both; the parent
        // item set below places it in the scene but does not own it.
        std::unique_ptr<QQuickItem> fill(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties(backgroundFillProperties(parsed.backgroundDecoration()))));
        QVERIFY2(fill, qPrintable(component.errorString()));
        fill->setParentItem(window.contentItem());
        fill->setSize(QSizeF(300, 100));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grabWindow();
        // The tolerance of 12 absorbs rounding and the small step of the gradient one pixel in
        // from an edge, roughly 255 / 300 per pixel.
        const auto check = [&](QPoint at, const QColor &want) {
            QVERIFY2(colourNear(shot.pixelColor(at), want, 12),
                     qPrintable(shot.pixelColor(at).name() + " at " + QString::number(at.x())));
        };
        check({1, 50}, left);
        check({150, 50}, middle);
        check({298, 50}, right);
    }
};

QTEST_MAIN(TestCatalogBackgroundFill)
#include "tst_catalogbackgroundfill.moc"
