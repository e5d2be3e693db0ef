/*
 * Checks the arithmetic that places a template on screen: the design canvas for an aspect ratio,
 * the scale from that canvas to real pixels, and the boxes and stacking order of elements. Nearly
 * every case is a table row: a slot ending in _data fills the columns, and the slot of the same
 * name runs once per row and reads them with QFETCH, so column names and types must match on both
 * sides. Expected sizes are literals, so a change in the rounding or in the canvas limits shows up
 * here. The tests share no state and can run in any order.
 */
#include <QtTest>

#include <cmath>

#include "render/templatecontent.h"
#include "render/templategeometry.h"

using Json = nlohmann::ordered_json;

// Lets QTest columns, and the QVariants behind them, carry a Json value.
Q_DECLARE_METATYPE(Json)

namespace {

// Every single quote becomes a double quote, so the texts in this file can't contain an
// apostrophe. Malformed text throws from Json::parse.
Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

} // namespace

class TestTemplateGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void canvasSize_data()
    {
        QTest::addColumn<Json>("ratio");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        // 16:9 is bound by the height: 627.58984375 * 16 / 9 = 1115.71527…, just under the width
        // limit of 1115.71533203125 that the 21:9 row reaches. The two widths differ in the fifth
        // decimal, which QCOMPARE's fuzzy comparison of doubles still tells apart.
        const double wideW = 1115.7152777777778, wideH = 627.58984375;
        QTest::newRow("16:9") << Json("16:9") << wideW << wideH;
        QTest::newRow("16/9") << Json("16/9") << wideW << wideH;
        QTest::newRow("blanks around the numbers") << Json(" 16 : 9 ") << wideW << wideH;
        QTest::newRow("absent") << Json() << wideW << wideH;
        QTest::newRow("9:16 is tall") << Json("9:16") << 353.019287109375 << 627.58984375;
        // At full height the width would be 627.58984375 * 21 / 9, about 1464, so the width is
        // capped and the height follows: 1115.71533203125 * 9 / 21 = 478.1637….
        QTest::newRow("21:9 is limited by the width") << Json("21:9") << 1115.71533203125 << 478.16371372767856;
        QTest::newRow("the number 1 is square") << Json(1) << 627.58984375 << 627.58984375;
        QTest::newRow("0:9") << Json("0:9") << wideW << wideH;
        QTest::newRow("nothing after the colon") << Json("16:") << wideW << wideH;
        QTest::newRow("abc:9") << Json("abc:9") << wideW << wideH;
        // A number is accepted as width to 1 only when it is a JSON number. As text it needs a
        // separator, otherwise 16:9 applies.
        QTest::newRow("a text without separator is no number") << Json("1.5") << wideW << wideH;
        QTest::newRow("a negative number") << Json(-2) << wideW << wideH;
        // Unlike parseAspectRatio, which falls back to 16:9 for three parts, the canvas keeps the
        // first two: 627.58984375 * 4 / 3 = 836.786….
        QTest::newRow("pieces after the second are ignored") << Json("4:3:7") << 836.7864583333334 << 627.58984375;
    }
    void canvasSize()
    {
        QFETCH(Json, ratio);
        QFETCH(double, width);
        QFETCH(double, height);
        const QSizeF size = designCanvasSize(ratio);
        QCOMPARE(size.width(), width);
        QCOMPARE(size.height(), height);
    }

    void designScale_data()
    {
        QTest::addColumn<Json>("settings");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("scale");
        // The scale is real size over canvas size: 1920 / 1115.7152… and 1080 / 627.5898… both
        // give 1.72086…, as the target has the ratio of the canvas.
        QTest::newRow("16:9 on 1920x1080") << parse("{'aspectRatio':'16:9'}") << 1920.0 << 1080.0 << 1.7208691484660437;
        QTest::newRow("9:16 on 1080x1920") << parse("{'aspectRatio':'9:16'}") << 1080.0 << 1920.0 << 3.0593229306063003;
        // The bare text is not looked at as a ratio: 9:16 would give another scale than the 16:9
        // one expected here.
        QTest::newRow("settings that are no map read as 16:9")
            << Json("9:16") << 1920.0 << 1080.0 << 1.7208691484660437;
        // A size of zero or less gives the neutral scale 1 and not 0 or a negative factor.
        QTest::newRow("width 0 is not laid out yet") << parse("{}") << 0.0 << 1080.0 << 1.0;
        QTest::newRow("negative height") << parse("{}") << 1920.0 << -1.0 << 1.0;
    }
    void designScale()
    {
        QFETCH(Json, settings);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, scale);
        QCOMPARE(designScaleFor(settings, width, height), scale);
    }

    void aspectRatio_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("ratio");
        const double wide = 16.0 / 9.0;
        QTest::newRow("4:3") << QStringLiteral("4:3") << 4.0 / 3.0;
        QTest::newRow("4/3") << QStringLiteral("4/3") << 4.0 / 3.0;
        QTest::newRow("trimmed parts") << QStringLiteral(" 21 / 9 ") << 21.0 / 9.0;
        QTest::newRow("16:9") << QStringLiteral("16:9") << wide;
        QTest::newRow("empty") << QString() << wide;
        QTest::newRow("second part 0") << QStringLiteral("4:0") << wide;
        QTest::newRow("single number") << QStringLiteral("1.5") << wide;
        QTest::newRow("not a number") << QStringLiteral("four:3") << wide;
        QTest::newRow("three parts") << QStringLiteral("4:3:2") << wide;
        // The colon and the slash both split, so this is three parts, 4, 3 and 2, and falls back
        // like the row above.
        QTest::newRow("both separators count") << QStringLiteral("4/3:2") << wide;
        QTest::newRow("a negative box") << QStringLiteral("-4:3") << wide;
        QTest::newRow("infinity is no number") << QStringLiteral("inf:1") << wide;
    }
    void aspectRatio()
    {
        QFETCH(QString, text);
        QFETCH(double, ratio);
        QCOMPARE(parseAspectRatio(text), ratio);
    }

    void templateAspect_data()
    {
        QTest::addColumn<Json>("settings");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent reads 16:9") << parse("{}") << 16.0 / 9.0 << QStringLiteral("16:9");
        QTest::newRow("a text") << parse("{'aspectRatio':'9:16'}") << 9.0 / 16.0 << QStringLiteral("9:16");
        QTest::newRow("a number is width to 1") << parse("{'aspectRatio':1.5}") << 1.5 << QStringLiteral("1.5");
        // The two results part here: the ratio falls back to 16:9 while the text still reports the
        // value as it was written.
        QTest::newRow("a negative number") << parse("{'aspectRatio':-1}") << 16.0 / 9.0 << QStringLiteral("-1");
    }
    void templateAspect()
    {
        QFETCH(Json, settings);
        QFETCH(double, ratio);
        QFETCH(QString, text);
        QString read;
        QCOMPARE(TemplateContent::aspectRatioOf(settings, &read), ratio);
        QCOMPARE(read, text);
    }

    void numbers_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<QString>("asInt");
        QTest::newRow("integer") << Json(7) << 7.0 << QStringLiteral("7");
        QTest::newRow("real truncates toward zero") << Json(-2.9) << -2.9 << QStringLiteral("-2");
        // Only real JSON numbers are truncated. A text must hold a whole number to count as an
        // integer, so "12.5" gives none while -2.9 gives -2.
        QTest::newRow("text with a number") << Json("12.5") << 12.5 << QStringLiteral("none");
        QTest::newRow("text with an integer") << Json(" 3 ") << 3.0 << QStringLiteral("3");
        QTest::newRow("a percent sign is no number") << Json("12.5%") << -1.0 << QStringLiteral("none");
        QTest::newRow("absent") << Json() << -1.0 << QStringLiteral("none");
        QTest::newRow("a boolean") << Json(true) << -1.0 << QStringLiteral("none");
        QTest::newRow("a map") << parse("{'a':1}") << -1.0 << QStringLiteral("none");
    }
    void numbers()
    {
        QFETCH(Json, value);
        QFETCH(double, asDouble);
        QFETCH(QString, asInt);
        QCOMPARE(toDouble(value, -1), asDouble);
        const std::optional<qint64> integer = toIntOrNull(value);
        QCOMPARE(integer ? QString::number(*integer) : QStringLiteral("none"), asInt);
    }

    void box_data()
    {
        QTest::addColumn<Json>("data");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("flipH");
        QTest::addColumn<bool>("flipV");
        // Top and height are percentages of the 1080 height, left and width of the 1920 width: top
        // 50 is 540, left 25 is 480, width 50 is 960 and height 25 is 270.
        QTest::newRow("percentages of the box") << parse("{'top':50,'left':25,'width':50,'height':25}")
                                                << QRectF(480, 540, 960, 270) << 0.0 << false << false;
        // The width '50%' is not a number and becomes 0, while the plain numeric texts count: 12.5
        // % of 1080 is 135 and 10 % of 1920 is 192.
        QTest::newRow("texts holding numbers") << parse("{'top':'12.5','left':'10','width':'50%','height':100}")
                                               << QRectF(192, 135, 0, 1080) << 0.0 << false << false;
        QTest::newRow("a quarter turn") << parse("{'angle':90,'width':10,'height':10}") << QRectF(0, 0, 192, 108)
                                        << M_PI / 2 << false << false;
        // The text 'true' does not flip; only the JSON boolean does.
        QTest::newRow("flips only for true")
            << parse("{'flipH':true,'flipV':'true'}") << QRectF() << 0.0 << true << false;
        QTest::newRow("missing geometry has no size") << parse("{}") << QRectF() << 0.0 << false << false;
        QTest::newRow("data that is no map") << Json("x") << QRectF() << 0.0 << false << false;
    }
    void box()
    {
        QFETCH(Json, data);
        QFETCH(QRectF, rect);
        QFETCH(double, rotation);
        QFETCH(bool, flipH);
        QFETCH(bool, flipV);
        // Settings and size are the same for every row, which is why one design scale is expected
        // throughout, even for data that is no map.
        const ElementBox box = ElementBox::from(data, parse("{'aspectRatio':'16:9'}"), QSizeF(1920, 1080));
        QCOMPARE(QRectF(box.left, box.top, box.width, box.height), rect);
        QCOMPARE(box.rotationRadians, rotation);
        QCOMPARE(box.flipH, flipH);
        QCOMPARE(box.flipV, flipV);
        QCOMPARE(box.designScale, 1.7208691484660437);
        // No row names an animation, and that is still a readable configuration: a missing value
        // is kept for animation data that can't be read.
        QVERIFY(box.animationConfig.has_value());
        QVERIFY(box.animationError.isEmpty());
    }

    void unreadableAnimationStaysWithItsElement()
    {
        // An animation that can't be read must not throw or spoil the box. It leaves the
        // configuration empty and fills the error text, while top still comes out as 10 % of 500.
        const ElementBox box = ElementBox::from(parse("{'top':10,'animationName':'fadein','animationDuration':'2'}"),
                                                Json::object(), QSizeF(1000, 500));
        QVERIFY(!box.animationConfig.has_value());
        QVERIFY(!box.animationError.isEmpty());
        // The rest of the element still reads.
        QCOMPARE(box.top, 50.0);
    }

    void zIndexOrder()
    {
        // A missing zIndex or a missing elementData counts as 0, and the text '1' as a number. So
        // b and d tie at 0 and must keep their input order, between e at -1.5 and c at 1.
        const Json elements = parse("[{'elementID':'a','elementData':{'zIndex':2}},{'elementID':'b','elementData':{}},"
                                    "{'elementID':'c','elementData':{'zIndex':'1'}},{'elementID':'d'},"
                                    "{'elementID':'e','elementData':{'zIndex':-1.5}}]");
        QStringList order;
        for (const Json &element : TemplateContent::sortedElements(elements))
            order << QString::fromStdString(element.at("elementID").get<std::string>());
        QCOMPARE(order, QStringList({"e", "b", "d", "c", "a"}));
        // A null in place of the list gives an empty result and no exception.
        QCOMPARE(TemplateContent::sortedElements(Json()).size(), 0u);
    }
};

// No application object is created, so tests added here can't use an event loop or anything else
// that needs one.
QTEST_APPLESS_MAIN(TestTemplateGeometry)
#include "tst_templategeometry.moc"
