/*
 * Checks how an element's JSON becomes an ElementStyle, how shadow and colour texts are read, and
 * which pixels the CSS outer shadow paints. Most tests are tables: a _data function supplies the
 * rows, and the slot of the same name runs once for each of them. Text goes through Json::parse or
 * a Json value into the reader, and the result is compared as numbers and as colour names with
 * alpha first. The pixel tests paint into an in-memory picture and judge its alpha, so no window
 * is needed.
 */
#include <QtTest>

#include <QImage>
#include <QPainter>

#include "render/elementstyle.h"

using Json = nlohmann::ordered_json;

namespace {

// JSON written with single quotes, so that the tables read easily.
QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

QString name(const std::optional<QColor> &color)
{
    // Keeps a missing colour ("none") apart from a colour that is present but transparent
    // (#00000000).
    return color ? color->name(QColor::HexArgb) : QStringLiteral("none");
}

// A 300 x 300 picture with the element box at (100, 100), 100 x 100.
QImage shadowPicture(const CssShadow &shadow, double scale, double radius = 0)
{
    // Starting fully transparent, the picture's alpha at a pixel is exactly what the shadow
    // painted there.
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The painter function takes a size but no position, so the box's top left corner is moved to
    // (100, 100) beforehand.
    p.translate(100, 100);
    paintCssOuterShadow(p, QSizeF(100, 100), shadow, scale, radius);
    return image;
}

} // namespace

class TestElementStyle : public QObject {
    Q_OBJECT
private slots:
    void style_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QString>("background");
        QTest::addColumn<double>("borderWidth");
        QTest::addColumn<QString>("border");
        QTest::addColumn<double>("radius");
        const QString none = QStringLiteral("none"), clear = QStringLiteral("#00000000");
        // The rows call of() with transparent defaults, so "clear" in the background column stands
        // for the caller's colour. A width of 0 goes with no border colour at all.
        QTest::newRow("nothing: defaults") << QByteArray("null") << 1.0 << 1.0 << clear << 0.0 << none << 0.0;
        QTest::newRow("not a map counts as empty") << QByteArray("[1]") << 1.0 << 1.0 << clear << 0.0 << none << 0.0;
        QTest::newRow("opacity is a percentage") << json("{'opacity':50}") << 1.0 << 0.5 << clear << 0.0 << none << 0.0;
        // Values below 1 are not taken as fractions: 0.5 means half a percent, 0.005.
        QTest::newRow("opacity 0.5 is nearly invisible")
            << json("{'opacity':0.5}") << 1.0 << 0.005 << clear << 0.0 << none << 0.0;
        QTest::newRow("opacity limited above") << json("{'opacity':150}") << 1.0 << 1.0 << clear << 0.0 << none << 0.0;
        QTest::newRow("opacity limited below") << json("{'opacity':-5}") << 1.0 << 0.0 << clear << 0.0 << none << 0.0;
        QTest::newRow("opacity as text") << json("{'opacity':'25'}") << 1.0 << 0.25 << clear << 0.0 << none << 0.0;
        QTest::newRow("border style none wins over the width")
            << json("{'borderWidth':2,'borderStyle':'none','borderColor':'#f00'}") << 1.0 << 1.0 << clear << 0.0 << none
            << 0.0;
        // Unlike shadow lengths, a border width has to be a bare number. '2px' leaves no border,
        // even though a colour is given.
        QTest::newRow("width with a unit does not read")
            << json("{'borderWidth':'2px','borderColor':'#f00'}") << 1.0 << 1.0 << clear << 0.0 << none << 0.0;
        // Both lengths take the scale: 2 * 1.5 = 3 and 10 * 1.5 = 15.
        QTest::newRow("scaled border and radius")
            << json("{'borderWidth':2,'borderRadius':10,'borderColor':'#ff0000','borderStyle':'solid'}") << 1.5 << 1.0
            << clear << 3.0 << "#ffff0000" << 15.0;
        // The width '1' is text and still counts, so a border exists. Its colour name cannot be
        // read, so the colour is the caller's transparent one and not "none".
        QTest::newRow("border colour unreadable: the caller's")
            << json("{'borderWidth':'1','borderColor':'blue'}") << 1.0 << 1.0 << clear << 1.0 << clear << 0.0;
        QTest::newRow("background none: the caller's")
            << json("{'backgroundColor':'none'}") << 1.0 << 1.0 << clear << 0.0 << none << 0.0;
        // Alpha 0.5 becomes 128 of 255, which is the leading 80 in the expected name.
        QTest::newRow("background rgba") << json("{'backgroundColor':'rgba(255, 0, 0, 0.5)'}") << 1.0 << 1.0
                                         << "#80ff0000" << 0.0 << none << 0.0;
        // Texts that could be read as not-a-number or infinity must end up as 0, or they would
        // spread into the geometry computed from them.
        QTest::newRow("nan width draws no border")
            << json("{'borderWidth':'nan','borderRadius':'inf'}") << 1.0 << 1.0 << clear << 0.0 << none << 0.0;
    }
    void style()
    {
        QFETCH(QByteArray, data);
        QFETCH(double, scale);
        const ElementStyle s =
            ElementStyle::of(Json::parse(data.toStdString()), Qt::transparent, Qt::transparent, false, scale);
        QTEST(s.opacity, "opacity");
        QTEST(s.background.name(QColor::HexArgb), "background");
        QTEST(s.borderWidth, "borderWidth");
        QTEST(name(s.border), "border");
        QTEST(s.radius, "radius");
        QCOMPARE(s.scale, scale);
        // The flag passed above is false, so a CSS shadow must not appear for any row.
        QVERIFY(!s.cssShadow);
    }

    void callerDefaults()
    {
        // The colour cannot be read and the border names none, so both of the caller's colours
        // come through.
        const ElementStyle unread =
            ElementStyle::of(Json{{"backgroundColor", "bogus"}, {"borderWidth", 1}}, Qt::white, Qt::black);
        QCOMPARE(unread.background, QColor(Qt::white));
        QCOMPARE(unread.border, std::optional<QColor>(QColor(Qt::black)));
        // "transparent" is a readable colour, unlike "none" or an unknown word, so it wins over
        // the caller's white.
        const ElementStyle clear = ElementStyle::of(Json{{"backgroundColor", "transparent"}}, Qt::white);
        QCOMPARE(clear.background.alpha(), 0);
    }

    void shadows()
    {
        const Json data{{"boxShadow", "2px 4px 6px 1px #00000080"}};
        // At scale 2 the lengths 2, 4, 6 and 1 become 4, 8, 12 and 2. The hex colour has its alpha
        // last, hence 0x80.
        const ElementStyle plain = ElementStyle::of(data, Qt::transparent, Qt::transparent, false, 2);
        QVERIFY(plain.boxShadow);
        QVERIFY(!plain.cssShadow);
        QCOMPARE(plain.boxShadow->offset, QPointF(4, 8));
        QCOMPARE(plain.boxShadow->blurRadius, 12.0);
        QCOMPARE(plain.boxShadow->spreadRadius, 2.0);
        QCOMPARE(plain.boxShadow->color.alpha(), 0x80);

        // The same data with the flag true fills the other member. A style holds one form of the
        // shadow, so code that paints it has to know which form was asked for.
        const ElementStyle css = ElementStyle::of(data, Qt::transparent, Qt::transparent, true, 2);
        QVERIFY(!css.boxShadow);
        QVERIFY(css.cssShadow);
        QCOMPARE(css.cssShadow->offsetX, 2.0); // unscaled: the painter scales it
        QCOMPARE(css.cssShadow->blur, 6.0);

        QVERIFY(!ElementStyle::of(Json::object()).boxShadow);
        // A colour the plain reader cannot take no longer breaks the element.
        QVERIFY(!ElementStyle::of(Json{{"boxShadow", "1 1 1 1 red"}}).boxShadow);
    }

    void cssShadow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<double>>("numbers"); // x, y, blur, spread
        QTest::addColumn<QString>("color");
        // The colour may stand at either end of the text; the lengths are taken in the order in
        // which they appear.
        QTest::newRow("colour first") << "#000 2px 3px" << true << QList<double>{2, 3, 0, 0} << "#ff000000";
        QTest::newRow("rgba without blanks")
            << "2px 2px 8px rgba(0,0,0,0.5)" << true << QList<double>{2, 2, 8, 0} << "#80000000";
        // The text is split at blanks before colours are read, so rgba with inner blanks falls
        // apart and its alpha is lost: opaque black instead of #80000000.
        QTest::newRow("rgba with blanks breaks into words: black")
            << "2px 2px 8px rgba(0, 0, 0, 0.5)" << true << QList<double>{2, 2, 8, 0} << "#ff000000";
        QTest::newRow("inset is the colour word: black")
            << "inset 0 0 4px #ff0000" << true << QList<double>{0, 0, 4, 0} << "#ff000000";
        QTest::newRow("further lengths ignored")
            << "1 2 3 4 5 #fff" << true << QList<double>{1, 2, 3, 4} << "#ffffffff";
        // An unreadable px word still takes its place in the order: x becomes 0 and the 3 is y.
        QTest::newRow("px that does not read is 0") << "apx 3 #f00" << true << QList<double>{0, 3, 0, 0} << "#ffff0000";
        QTest::newRow("any blanks split")
            << "\t1px\n 2px   #00ff00 " << true << QList<double>{1, 2, 0, 0} << "#ff00ff00";
        QTest::newRow("none, any case") << "NONE" << false << QList<double>{} << "";
        QTest::newRow("blank") << "   " << false << QList<double>{} << "";
    }
    void cssShadow()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto shadow = parseCssShadow(Json(text.toStdString()));
        QCOMPARE(bool(shadow), valid);
        // Rows without a shadow end here, so their numbers and colour columns are placeholders
        // that are not compared.
        if (!shadow)
            return;
        QFETCH(QList<double>, numbers);
        QCOMPARE((QList<double>{shadow->offsetX, shadow->offsetY, shadow->blur, shadow->spread}), numbers);
        QTEST(shadow->color.name(QColor::HexArgb), "color");
    }

    void cssShadowOfNothing()
    {
        QVERIFY(!parseCssShadow(Json()));
        QVERIFY(parseCssShadow(Json(3))); // a number is a text too: one length, black
    }

    void cssShadowEquality()
    {
        const CssShadow a{1, 2, 3, 4, Qt::black};
        QVERIFY(a == (CssShadow{1, 2, 3, 4, Qt::black}));
        QVERIFY(!(a == (CssShadow{1, 2, 3, 4, Qt::red})));
        // Not-a-number differs even from itself, so a shadow holding one is unequal to its own
        // copy and would count as changed in any comparison of old and new.
        const CssShadow nan{std::nan(""), 0, 0, 0, Qt::black};
        QVERIFY(!(nan == nan));
    }

    void cssColor_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        // Has to match the QColor(0x12, 0x34, 0x56) that cssColor() passes as its default.
        const QString fallback = QStringLiteral("#ff123456");
        QTest::newRow("absent") << QByteArray("null") << fallback;
        QTest::newRow("empty") << json("''") << fallback;
        QTest::newRow("none") << json("'none'") << fallback;
        QTest::newRow("unreadable") << json("'red'") << fallback;
        QTest::newRow("a number is text that does not read") << QByteArray("12") << fallback;
        QTest::newRow("transparent") << json("'transparent'") << "#00000000";
        // The input has its alpha last and the expected name has it first, so #ff000080 turns into
        // #80ff0000.
        QTest::newRow("hex alpha last") << json("'#ff000080'") << "#80ff0000";
        QTest::newRow("rgb") << json("' rgb(1,2,3) '") << "#ff010203";
    }
    void cssColor()
    {
        QFETCH(QByteArray, value);
        QTEST(parseCssColor(Json::parse(value.toStdString()), QColor(0x12, 0x34, 0x56)).name(QColor::HexArgb),
              "expected");
    }

    void outerShadowPixels_data()
    {
        QTest::addColumn<double>("blur");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("minAlpha");
        QTest::addColumn<int>("maxAlpha");
        // Offset (20, 0) and blur 0: the shadow's right edge is sharp at x 220.
        QTest::newRow("sharp: inside the shadow") << 0.0 << 1.0 << QPoint(215, 150) << 250 << 255;
        QTest::newRow("sharp: just beyond it") << 0.0 << 1.0 << QPoint(222, 150) << 0 << 0;
        QTest::newRow("never under the element box") << 0.0 << 1.0 << QPoint(190, 150) << 0 << 0;
        QTest::newRow("blurred: under the box still nothing") << 10.0 << 2.0 << QPoint(195, 150) << 0 << 0;
        // Scale 2, blur 10: sigma 10, so one sigma beyond the edge holds about 16 %.
        QTest::newRow("scale 2, blur 10: sigma 10 at the edge") << 10.0 << 2.0 << QPoint(220, 150) << 110 << 145;
        QTest::newRow("scale 2, blur 10: one sigma out") << 10.0 << 2.0 << QPoint(230, 150) << 30 << 52;
        // At scale 1 the same blur gives sigma 5, so the same pixel is now two sigma away and
        // holds about 5 of 255.
        QTest::newRow("scale 1, blur 10: two sigma out") << 10.0 << 1.0 << QPoint(230, 150) << 2 << 12;
    }
    void outerShadowPixels()
    {
        QFETCH(double, blur);
        QFETCH(double, scale);
        QFETCH(QPoint, at);
        // The painter multiplies the offset by the scale. Dividing first keeps the shadow at 20
        // pixels in every row: at scale 2, 10 * 2.
        const QImage picture = shadowPicture(CssShadow{20 / scale, 0, blur, 0, Qt::black}, scale);
        QFETCH(int, minAlpha);
        QFETCH(int, maxAlpha);
        const int alpha = qAlpha(picture.pixel(at));
        QVERIFY2(alpha >= minAlpha && alpha <= maxAlpha, qPrintable(QString::number(alpha)));
    }

    void outerShadowRoundedAndClear()
    {
        // Fully transparent: nothing at all.
        const QImage clear = shadowPicture(CssShadow{0, 0, 4, 10, QColor(0, 0, 0, 0)}, 1);
        // Comparing whole pictures needs the same size and format, so both are copied from the
        // painted one.
        QImage empty(clear.size(), clear.format());
        empty.fill(Qt::transparent);
        QCOMPARE(clear, empty);
        // A spread shadow around a rounded box reaches into the box's cut corners only outside the box.
        const QImage rounded = shadowPicture(CssShadow{0, 0, 0, 10, Qt::black}, 1, 40);
        QCOMPARE(qAlpha(rounded.pixel(150, 150)), 0);
        QCOMPARE(qAlpha(rounded.pixel(110, 110)), 255); // outside the element's round corner
        QCOMPARE(qAlpha(rounded.pixel(95, 150)), 255);
        QCOMPARE(qAlpha(rounded.pixel(86, 86)), 0); // beyond the shadow's own round corner
    }

    void hugeBlurStaysBounded()
    {
        QElapsedTimer timer;
        timer.start();
        // The blur is thousands of times the picture's size, so work that grew with it would
        // overrun the time limit. The area under the box has to stay empty even then.
        const QImage picture = shadowPicture(CssShadow{0, 0, 1e6, 0, Qt::black}, 1);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(qAlpha(picture.pixel(150, 150)), 0);
    }
};

// A core application is enough here, because the painting goes to a QImage and no window is
// opened.
QTEST_GUILESS_MAIN(TestElementStyle)
#include "tst_elementstyle.moc"
