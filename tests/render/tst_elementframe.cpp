// PLAYER_TEST_XVFB: the rounded clip masks the content on the GPU.
#include <QtTest>

#include <QQmlComponent>
#include <QQuickItem>

#include <memory>

#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/elementframe.h"

PLAYER_IMPORT_QML_MODULE(Render);

using Json = nlohmann::ordered_json;

namespace {

// JSON written with single quotes, so that the tables read easily.
QByteArray json(const char *text)
{
    // Every single quote is replaced, so a value in these tables cannot contain an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kWhite(255, 255, 255), kBlack(0, 0, 0);

bool near(QRgb pixel, const QColor &colour, int tolerance = 10)
{
    return colourNear(pixel, colour, tolerance);
}

// Used for failure messages. Building a QColor from a QRgb ignores its alpha, so the text shows
// red, green and blue alone.
QString rgb(QRgb pixel)
{
    return QColor(pixel).name();
}

// A white 300 x 300 stage with a 100 x 100 frame at (100, 100) holding `content` in a rounded clip.
const char *kScene = R"(
import QtQuick
import Vitrana.Render
Item {
    width: 300; height: 300
    Rectangle { anchors.fill: parent; color: "white" }
    ElementFrame {
        id: frame
        objectName: "frame"
        x: 100; y: 100; width: 100; height: 100
        RoundedClip {
            objectName: "clip"
            anchors.fill: parent
            radius: frame.radius
            Rectangle { objectName: "content"; anchors.fill: parent; color: "#00ff00"; visible: false }
        }
    }
}
)";

} // namespace

// Each test fills a FrameDecoration, hands it to show() and probes pixels of the grabbed stage.
// The frame covers 100 to 200 on both axes, so stage coordinates minus 100 are positions within
// the box. The decorationFor tests check the values computed by frameDecorationFor() and do not
// look at pixels.
class TestElementFrame : public QObject {
    Q_OBJECT

    std::unique_ptr<ContentStage> m_stage;
    // The scene root belongs to this pointer. Its parent item in the window is a visual parent and
    // does not take over ownership.
    std::unique_ptr<QQuickItem> m_root;

    // Looked up by objectName on each call, so the names in kScene must stay as they are. The
    // result is null when no such object exists, which init() checks for the frame.
    ElementFrame *frame() const { return m_root->findChild<ElementFrame *>(QStringLiteral("frame")); }
    QQuickItem *content() const { return m_root->findChild<QQuickItem *>(QStringLiteral("content")); }

    // Visibility of the green content is set on each call, so a second show() without content
    // uncovers the frame's own painting again.
    QImage show(const FrameDecoration &decoration, bool withContent = false)
    {
        frame()->setDecoration(decoration);
        content()->setVisible(withContent);
        return m_stage->grab();
    }

private slots:
    void init()
    {
        m_stage = std::make_unique<ContentStage>(QSize(300, 300));
        QQmlComponent component(&m_stage->engine());
        component.setData(kScene, QUrl(QStringLiteral("qrc:/tst_elementframe.qml")));
        // A scene that fails to compile gives a null root, and the next line then reports the
        // component's error text.
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_root->setParentItem(m_stage->window().contentItem());
        QVERIFY(frame());
    }
    void cleanup()
    {
        // The root was created by the stage's engine and sits in its window, so it has to go
        // before the stage does.
        m_root.reset();
        m_stage.reset();
    }

    void fillAndBorder()
    {
        FrameDecoration d;
        d.fill = kRed;
        // The border takes up x 100 to 110 and 190 to 200. The probes at 104 and 195 fall in these
        // bands, 115 is past the left one, and 95 is outside the box.
        d.borderWidth = 10;
        d.borderColor = kBlue;
        const QImage image = show(d);
        QVERIFY2(near(image.pixel(150, 150), kRed), qPrintable(rgb(image.pixel(150, 150))));
        QVERIFY2(near(image.pixel(104, 150), kBlue), qPrintable(rgb(image.pixel(104, 150)))); // border inside the box
        QVERIFY2(near(image.pixel(195, 150), kBlue), qPrintable(rgb(image.pixel(195, 150))));
        QVERIFY2(near(image.pixel(115, 150), kRed), qPrintable(rgb(image.pixel(115, 150))));
        QVERIFY2(near(image.pixel(95, 150), kWhite), qPrintable(rgb(image.pixel(95, 150))));
    }

    void gradientDirection()
    {
        FrameDecoration d;
        // The size passed here matches the 100 x 100 frame of the scene.
        d.gradient = parseCssGradient(QStringLiteral("linear-gradient(90deg, #ff0000, #0000ff)"), QSizeF(100, 100));
        QVERIFY(d.gradient);
        const QImage image = show(d);
        // These columns lie about 3.5 % in from each end, where the fading colour is still near
        // 246 and the other near 9, hence limits of 230 and 25 rather than pure colours.
        const QRgb left = image.pixel(103, 150), right = image.pixel(196, 150);
        QVERIFY2(qRed(left) > 230 && qBlue(left) < 25, qPrintable(rgb(left)));
        QVERIFY2(qBlue(right) > 230 && qRed(right) < 25, qPrintable(rgb(right)));
        // Two pixels of one column, near the top and the bottom, must agree; a gradient running
        // down would make them differ by almost its full range.
        QVERIFY2(near(image.pixel(150, 103), image.pixel(150, 196), 4), "a 90deg gradient runs across, not down");
    }

    void roundedCornersClipContent()
    {
        FrameDecoration d;
        d.fill = kRed;
        // Pixel (102, 102) is 2.5 in from both edges, about 53 from the corner circle's centre at
        // (140, 140). That exceeds the radius of 40, so it is cut away, while (150, 102) lies on
        // the straight part of the edge.
        d.radius = 40;
        QImage image = show(d);
        QVERIFY2(near(image.pixel(102, 102), kWhite), qPrintable(rgb(image.pixel(102, 102))));
        QVERIFY2(near(image.pixel(150, 102), kRed), qPrintable(rgb(image.pixel(150, 102))));
        // Content covering the whole box is cut at the same corners.
        image = show(d, true);
        QVERIFY2(near(image.pixel(150, 150), kGreen), qPrintable(rgb(image.pixel(150, 150))));
        QVERIFY2(near(image.pixel(102, 102), kWhite), qPrintable(rgb(image.pixel(102, 102))));
        QVERIFY2(near(image.pixel(197, 197), kWhite), qPrintable(rgb(image.pixel(197, 197))));
        QVERIFY2(near(image.pixel(150, 102), kGreen), qPrintable(rgb(image.pixel(150, 102))));
    }

    void shadowsOutsideOnly_data()
    {
        QTest::addColumn<bool>("css");
        QTest::newRow("css shadow") << true;
        QTest::newRow("box shadow") << false;
    }
    void shadowsOutsideOnly()
    {
        QFETCH(bool, css);
        FrameDecoration d;
        // Alpha 128 over the white stage gives (255, 127, 127). With the black shadow beneath it,
        // the same fill would come out near (128, 0, 0).
        d.fill = QColor(255, 0, 0, 128); // translucent: the shadow must not show through
        if (css) {
            d.cssShadow = CssShadow{10, 10, 0, 0, Qt::black};
            d.scale = 2; // the painter scales the CSS shadow: offset 20
        } else {
            // This shadow is given at its final offset, so both rows cast the same shape from 120
            // to 220 and share the pixel checks below.
            d.boxShadow = BoxShadow{Qt::black, QPointF(20, 20), 0, 0};
        }
        const QImage image = show(d);
        // (190, 190) is covered by both the box and the shadow, which makes it the place where a
        // shadow showing through would be seen.
        const QRgb inside = image.pixel(190, 190); // under the shadow shape, inside the box
        QVERIFY2(near(inside, QColor(255, 127, 127), 6), qPrintable(rgb(inside)));
        QVERIFY2(near(image.pixel(210, 210), kBlack), qPrintable(rgb(image.pixel(210, 210)))); // beyond the item
        QVERIFY2(near(image.pixel(150, 210), kBlack), qPrintable(rgb(image.pixel(150, 210))));
        QVERIFY2(near(image.pixel(225, 225), kWhite), qPrintable(rgb(image.pixel(225, 225))));
        QVERIFY2(near(image.pixel(110, 205), kWhite), qPrintable(rgb(image.pixel(110, 205)))); // left of the offset
    }

    void blurredShadowFades()
    {
        FrameDecoration d;
        // An opaque white fill on a white stage means that any darkening measured here comes from
        // the shadow.
        d.fill = kWhite;
        d.cssShadow = CssShadow{0, 0, 20, 0, Qt::black}; // sigma 10
        const QImage image = show(d);
        // Darkness is 255 minus red. Half the shadow's strength is left at its edge, so x 201
        // gives about 112. About one sigma out, x 210 gives about 37, and at four sigma, x 240,
        // practically nothing remains.
        const int atEdge = 255 - qRed(image.pixel(201, 150));
        const int oneSigma = 255 - qRed(image.pixel(210, 150));
        const int far = 255 - qRed(image.pixel(240, 150));
        QVERIFY2(atEdge > oneSigma && oneSigma > far,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(atEdge).arg(oneSigma).arg(far)));
        QVERIFY2(atEdge > 90 && atEdge < 150, qPrintable(QString::number(atEdge)));
        QVERIFY(far < 8);
        QVERIFY2(near(image.pixel(150, 150), kWhite, 2), qPrintable(rgb(image.pixel(150, 150))));
    }

    void resizeRepaints()
    {
        FrameDecoration d;
        d.fill = kRed;
        d.radius = 10;
        show(d);
        // The decoration is not set again, so the repaint has to follow from the new width alone.
        // The frame now reaches x 250, and x 240 was outside the old box.
        frame()->setWidth(150);
        const QImage image = m_stage->grab();
        QVERIFY2(near(image.pixel(240, 150), kRed), qPrintable(rgb(image.pixel(240, 150))));
        QVERIFY2(near(image.pixel(249, 101), kWhite), qPrintable(rgb(image.pixel(249, 101)))); // the new corner
    }

    void hugeShadowStaysBounded()
    {
        FrameDecoration d;
        d.fill = kRed;
        // The shadow is far larger than the stage, so painting it at full size would cost enormous
        // time and memory. The test demands a quick result, but also that (50, 50) is still
        // visibly darkened, so dropping the shadow is no way to pass.
        d.cssShadow = CssShadow{0, 0, 100000, 50000, Qt::black};
        QElapsedTimer timer;
        timer.start();
        const QImage image = show(d);
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY2(near(image.pixel(150, 150), kRed), qPrintable(rgb(image.pixel(150, 150))));
        QVERIFY2(qRed(image.pixel(50, 50)) < 200, qPrintable(rgb(image.pixel(50, 50))));
    }

    void sameDecorationDoesNotRepaint()
    {
        FrameDecoration d;
        d.fill = kRed;
        frame()->setDecoration(d);
        // The spy starts after the first assignment, so that change is not counted.
        QSignalSpy changed(frame(), &ElementFrame::decorationChanged);
        frame()->setDecoration(d);
        QCOMPARE(changed.count(), 0);
        // The QVariant setter must apply the same comparison as the typed one, so an equal value
        // stays silent here too.
        frame()->setDecorationValue(QVariant::fromValue(d));
        QCOMPARE(changed.count(), 0);
        d.radius = 3;
        frame()->setDecorationValue(QVariant::fromValue(d));
        // The spy's count adds up over the whole test, so 1 means that the two equal assignments
        // before this gave no signal.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(frame()->radius(), 3.0);
    }

    void decorationFor_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("explicitBackground");
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<QString>("fill"); // "none" when there is no fill
        // The first two rows share this element, which has both a gradient and a readable colour.
        // That shows which of them wins as the explicit background is added.
        const QByteArray gradient =
            json("{'backgroundMode':'gradient','backgroundGradientCSS':'linear-gradient(#000, #fff)',"
                 "'backgroundColor':'#ff0000','borderWidth':2,'borderColor':'#00f','borderRadius':5}");
        QTest::newRow("gradient replaces the style's fill") << gradient << false << true << "none";
        // A transparent fill is still a fill: it reads as #00000000, not as "none".
        QTest::newRow("an explicit background: no gradient") << gradient << true << false << "#00000000";
        QTest::newRow("no gradient: the style's fill")
            << json("{'backgroundColor':'#ff0000'}") << false << false << "#ffff0000";
        QTest::newRow("unreadable gradient: the style's fill")
            << json("{'backgroundMode':'gradient','backgroundGradientCSS':'x','backgroundColor':'#f00'}") << false
            << false << "#ffff0000";
    }
    void decorationFor()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, explicitBackground);
        const Json element = Json::parse(data.toStdString());
        ElementFraming framing;
        // The background is set for the flagged row alone. Leaving it unset is different from
        // setting it to transparent.
        if (explicitBackground)
            framing.background = QColor(Qt::transparent);
        const FrameDecoration d = frameDecorationFor(element, framing, QSizeF(100, 50), 1);
        QTEST(bool(d.gradient), "gradient");
        QTEST(d.fill ? d.fill->name(QColor::HexArgb) : QStringLiteral("none"), "fill");
        // Whatever is decided about the fill, radius and border width stay those of the element's
        // style; the gradient rows expect 5 and 2.
        const ElementStyle style = ElementStyle::of(element);
        QCOMPARE(d.radius, style.radius);
        QCOMPARE(d.borderWidth, style.borderWidth);
    }

    // The element's own lengths are design pixels: a design drawn 1.72 times its size has borders,
    // corners and shadows 1.72 times as big.
    void decorationForScalesElementLengths()
    {
        const Json data = Json::parse(json("{'borderWidth':6,'borderColor':'#fff','borderRadius':20,"
                                           "'boxShadow':'20px 10px 4px 2px #000'}")
                                          .toStdString());
        // With this factor the border of 6 becomes about 10.33 and the radius of 20 about 34.42. A
        // length left unscaled or scaled twice would miss by far.
        const double scale = 1.7208691484660437;
        const FrameDecoration d = frameDecorationFor(data, ElementFraming{}, QSizeF(100, 50), scale);
        QCOMPARE(d.borderWidth, 6 * scale);
        QCOMPARE(d.radius, 20 * scale);
        QVERIFY(d.boxShadow);
        // All four shadow lengths take the factor: the offsets 20 and 10 become about 34.4 and
        // 17.2.
        QCOMPARE(d.boxShadow->offset, QPointF(20 * scale, 10 * scale));
        QCOMPARE(d.boxShadow->blurRadius, 4 * scale);
        QCOMPARE(d.boxShadow->spreadRadius, 2 * scale);
        QCOMPARE(d.scale, scale);
    }

    void decorationForGivenStyle()
    {
        ElementFraming framing;
        // The flag true asks for the CSS form of the shadow, and the final 2 is the scale already
        // worked into the style.
        framing.style = ElementStyle::of(Json{{"boxShadow", "1px 1px 2px #000"}, {"borderRadius", 4}}, Qt::white,
                                         Qt::black, true, 2);
        // The builder's style already has its scale; the design scale is not applied twice.
        const FrameDecoration d = frameDecorationFor(Json{{"borderRadius", 99}}, framing, QSizeF(10, 10), 3);
        // 4 * 2 from the given style. The element's own 99 is ignored, and the design scale of 3
        // would have made it 24.
        QCOMPARE(d.radius, 8.0);
        // The style's data names no background, so the white default passed to of() becomes the
        // fill.
        QCOMPARE(d.fill, std::optional<QColor>(QColor(Qt::white)));
        QVERIFY(d.cssShadow);
        QVERIFY(!d.boxShadow);
        QCOMPARE(d.scale, 2.0);
    }
};

QTEST_MAIN(TestElementFrame)
#include "tst_elementframe.moc"
