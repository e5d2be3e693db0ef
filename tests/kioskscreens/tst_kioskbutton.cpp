/*
 * Checks the colours, rings, corner radii and shadows that a kiosk design gives to buttons and
 * field boxes. Each test turns a short JSON design into a context, asks for the computed look and
 * compares it with the row's values, so nothing is drawn. Settings that a design leaves out take
 * defaults, and several rows rely on these.
 */
#include <QtTest>

#include "kioskscreens/kioskbutton.h"

using namespace kioskscreens;

namespace {

// Single quotes become double ones so the designs need no escaping; a design therefore can't
// contain an apostrophe. Invalid JSON throws.
KioskCtx ctxOf(const char *design)
{
    KioskCtx::Inputs in;
    in.design = OrderedJson::parse(QByteArray(design).replace('\'', '"').toStdString());
    return KioskCtx(in);
}

// A bare member without outer braces, to be put in for %1 at the end of a design after a comma.
const char *const kShadow = "'layout':{'buttonShadow':[{'y':4,'blur':8,'color':'#000'}]}";

} // namespace

class TestKioskButton : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The column kind is 0 for primary and 1 for secondary, cast to the enum in the test.
    void buttons_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("label");
        QTest::addColumn<QColor>("ring"); // invalid: none
        QTest::addColumn<double>("radius");
        const QColor none;
        // The look is asked for at size 100, so pill corners come out as half of it, 50.
        QTest::newRow("primary filled, pill corners")
            << QString("{'buttons':{'primary':{'fill':'#ff0000','corners':'pill'}},%1}").arg(kShadow) << 0
            << QColor(Qt::red) << QColor(Qt::white) << none << 50.0;
        // A corner number is capped at the same half: 999 also gives 50.
        QTest::newRow("primary outline: transparent with a ring in the fill colour")
            << QString("{'buttons':{'primary':{'fill':'#ff0000','style':'outline','corners':999}},%1}").arg(kShadow)
            << 0 << QColor(0, 0, 0, 0) << QColor(Qt::red) << QColor(Qt::red) << 50.0;
        QTest::newRow("primary soft")
            << QString("{'buttons':{'primary':{'fill':'#ff0000','style':'soft','corners':'round'}},%1}").arg(kShadow)
            << 0 << QColor(255, 0, 0, 36) << QColor(Qt::red) << none << 44.0;
        // A border colour alone draws no ring; it needs an opacity as well. With corners left out
        // the radius is 44, the same as for 'round' above.
        QTest::newRow("secondary card without border opacity: no ring")
            << QString(
                   "{'colors':{'surface':'#ffffff','text':'#000000'},'buttons':{'secondary':{'border':'#000000'}},%1}")
                   .arg(kShadow)
            << 1 << QColor(Qt::white) << QColor(Qt::black) << none << 44.0;
        // The opacity is a percentage given as text: 50 percent of 255 is 127.5, rounded to an
        // alpha of 128.
        QTest::newRow("secondary outline with border opacity")
            << QString("{'colors':{'text':'#000000'},'buttons':{'secondary':{'style':'outline','border':'#0000ff',"
                       "'borderOpacity':'50','corners':'sharp'}},%1}")
                   .arg(kShadow)
            << 1 << QColor(0, 0, 0, 0) << QColor(Qt::black) << QColor(0, 0, 255, 128) << 0.0;
        QTest::newRow("secondary filled swaps text and surface")
            << QString(
                   "{'colors':{'text':'#000000','surface':'#ffffff'},'buttons':{'secondary':{'style':'filled'}},%1}")
                   .arg(kShadow)
            << 1 << QColor(Qt::black) << QColor(Qt::white) << none << 44.0;
    }
    void buttons()
    {
        QFETCH(QString, design);
        QFETCH(int, kind);
        QFETCH(QColor, ring);
        // Background, label and radius are not fetched, since QTEST looks up the named column
        // itself.
        const ButtonLook look = kioskButtonLook(ctxOf(design.toUtf8()), KButtonKind(kind), 100);
        QTEST(look.background, "background");
        QTEST(look.label, "label");
        QCOMPARE(look.ring.has_value(), ring.isValid());
        if (ring.isValid()) {
            QCOMPARE(*look.ring, ring);
            QCOMPARE(look.ringWidth, 4.097);
        }
        QTEST(look.radius, "radius");
        // Every kind and style casts the design's lift shadows.
        QCOMPARE(look.shadows.size(), size_t(1));
    }

    void fields_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<double>("ringWidth");
        QTest::addColumn<double>("bottomBorder");
        QTest::addColumn<QColor>("bottomColor");
        const QColor clear(0, 0, 0, 0);
        // Corners are set to soft in the test, but underline ignores them. Selection changes the
        // colour of the bottom line, here to the accent used when the design names none.
        QTest::newRow("underline stays square, unfilled, ringless when selected")
            << "underline" << true << 0.0 << clear << 0.0 << 4.0 << QColor(0xE4, 0x57, 0x2E);
        QTest::newRow("underline idle") << "underline" << false << 0.0 << clear << 0.0 << 4.0 << QColor(0, 0, 0, 89);
        QTest::newRow("outline idle: a 4 px ring") << "outline" << false << 30.0 << clear << 4.0 << 0.0 << clear;
        // The fill is a tenth of the accent (228, 87, 46) over white: red is 255 - 2.7, about 252.
        // The ring is 0.8 of the 2 passed in, so 1.6.
        QTest::newRow("card selected: surface tinted by the accent, 0.8 of the ring")
            << "card" << true << 30.0 << QColor(252, 238, 234) << 1.6 << 0.0 << clear;
        QTest::newRow("filled idle: no ring")
            << "filled" << false << 30.0 << QColor(0, 0, 0, 15) << 0.0 << 0.0 << clear;
    }
    void fields()
    {
        QFETCH(QString, box);
        QFETCH(bool, selected);
        const FieldLook look = fieldBoxLook(
            ctxOf("{'colors':{'text':'#000000'},'buttons':{'secondary':{'corners':'soft'}}}"), 60, box, 2, selected);
        QTEST(look.radius, "radius");
        QFETCH(QColor, fill);
        // Red and alpha may differ by one unit, which leaves room for rounding when colours are
        // mixed.
        QVERIFY2(qAbs(look.fill.red() - fill.red()) <= 1 && qAbs(look.fill.alpha() - fill.alpha()) <= 1,
                 qPrintable(look.fill.name(QColor::HexArgb)));
        QTEST(look.ringWidth, "ringWidth");
        // A ring colour must be present exactly when the ring has a width.
        QCOMPARE(look.ring.has_value(), look.ringWidth > 0);
        QTEST(look.bottomBorder, "bottomBorder");
        QTEST(look.bottomBorderColor, "bottomColor");
    }
};

// Runs with a QCoreApplication only, so computing a look must not need a window.
QTEST_GUILESS_MAIN(TestKioskButton)
#include "tst_kioskbutton.moc"
