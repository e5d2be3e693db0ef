/*
 * Shows whole templates on a 1920 x 1080 stage and checks the pixels, the element controllers and
 * the drawing counters. A JSON design is wrapped by argsFor and shown in the stage's slot, whose
 * controller is a TemplateContent; this keeps one slot per element, each with a Templateclass that
 * has a slot of its own for the element's content. The view registry is filled once for the whole
 * run, while stores, settings, clock and asset manager are renewed for each test. Removed
 * controllers go by deferred deletion, so live counts are read after those events are sent.
 */
#include <QtTest>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <array>
#include <memory>

#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "base/rendercounters.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/livetemplatecount.h"
#include "render/templateclass.h"
#include "render/templatecontent.h"
#include "render/templatemediaelements.h"
#include "render/templatemediasources.h"

PLAYER_IMPORT_QML_MODULE(Render);

using Json = nlohmann::ordered_json;

namespace {

const QSize kStage(1920, 1080);
const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kYellow(255, 255, 0), kMagenta(255, 0, 255);
// Red at half opacity over the green background: 255 x 0.5 is 127.5 in both channels, rounded to
// 128 and 127.
const QColor kBlack(0, 0, 0), kHalfRedOnGreen(128, 127, 0);

// How often the counting test view was shown again in place.
int g_countingUpdates = 0;

Json parse(const char *text)
{
    // Every single quote becomes a double quote, which keeps the designs readable. Text that
    // itself contains single quotes would break the JSON, so the SVG sources are added after
    // parsing.
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Containers of known colours and a test view drawing red on its left half and blue on its right, so
// flips and turns show.
Json design(const char *aspect)
{
    // Positions and sizes are percentages of the template box. Blue and red overlap between 20 and
    // 30 percent, where blue's higher zIndex must win although it is listed first. Red's animation
    // has an unreadable duration, so the element must still be drawn, standing still.
    Json object = parse(R"({'templateId':'tpl-1','publishedRefId':'ref-1',
        'screenSettings':{'backgroundColor':'#00ff00'},
        'templateElements':[
          {'templateElementId':'blue','elementType':'container','elementData':{'zIndex':2,'left':20,'top':20,
            'width':20,'height':20,'backgroundColor':'#0000ff'}},
          {'templateElementId':'red','elementType':'container','elementData':{'zIndex':1,'left':10,'top':10,
            'width':20,'height':20,'backgroundColor':'#ff0000','animationName':'fadein','animationDuration':'x'}},
          {'templateElementId':'round','elementType':'container','elementData':{'left':50,'top':10,'width':20,
            'height':30,'backgroundColor':'#ffff00','borderWidth':5,'borderColor':'#ff00ff','borderRadius':30}},
          {'templateElementId':'faded','elementType':'container','elementData':{'left':80,'top':10,'width':15,
            'height':20,'backgroundColor':'#ff0000','opacity':50}},
          {'templateElementId':'halves','elementType':'testhalves','elementData':{'left':10,'top':60,'width':20,
            'height':30}},
          {'templateElementId':'flipped','elementType':'testhalves','elementData':{'left':40,'top':60,'width':20,
            'height':30,'flipH':true}},
          {'templateElementId':'turned','elementType':'testhalves','elementData':{'left':70,'top':60,'width':20,
            'height':30,'angle':90}}]})");
    // Set after parsing because the ratio varies by test; draws() passes it from its data row.
    object["screenSettings"]["aspectRatio"] = aspect;
    return object;
}

// Compares each channel by itself and ignores alpha. The tolerance absorbs rounding and smoothing;
// a caller probing a blurred picture passes a wider one.
bool near(QRgb pixel, const QColor &colour, int tolerance = 8)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

struct Probe {
    QPointF at; // fraction of the template box, or of the screen when onScreen
    QColor colour;
    // Needed for points outside the template box, such as the black bars, which no fraction of the
    // box between 0 and 1 can reach.
    bool onScreen = false;
};

} // namespace

Q_DECLARE_METATYPE(Probe)
Q_DECLARE_METATYPE(QList<Probe>)

class TestTemplateCanvas : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Holds Halves.qml, which the registered test views load by file path. The directory is
    // deleted with this object, so it has to last as long as the whole test class.
    QTemporaryDir m_qmlDir;
    // Owned here, while the global instance is set to the bare pointer; cleanup() therefore clears
    // the global before destroying the manager.
    std::unique_ptr<AssetManager> m_assets;

    ContentArgs argsFor(const Json &object)
    {
        ContentArgs args;
        args.objectType = QStringLiteral("template");
        args.object = object;
        args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1")};
        return args;
    }

    static QImage grabOf(ContentStage &stage)
    {
        QImage image = stage.grab();
        // Images are saved when an output directory is set. The data tag names the file, with
        // spaces turned into underscores, so a later grab under the same tag replaces the earlier
        // one.
        if (!outputDir().isEmpty())
            image.save(outputDir() + QStringLiteral("/templatecanvas_") +
                       QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')) +
                       QStringLiteral(".png"));
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_qmlDir.isValid());
        QFile halves(m_qmlDir.filePath(QStringLiteral("Halves.qml")));
        QVERIFY(halves.open(QIODevice::WriteOnly));
        halves.write("import QtQuick\n"
                     "Item { required property QtObject controller\n"
                     "  Rectangle { width: parent.width / 2; height: parent.height; color: '#ff0000' }\n"
                     "  Rectangle { x: parent.width / 2; width: parent.width / 2; height: parent.height;"
                     " color: '#0000ff' } }\n");
        // Closing flushes the text to disk before a view loads the file by its URL.
        halves.close();
        ContentViewRegistry::instance().registerView(QStringLiteral("template"), templateContentView());
        ContentViewType test;
        test.component = QUrl::fromLocalFile(halves.fileName());
        test.create = [](const ContentArgs &) { return new QObject; };
        // The key is "element:" followed by the design's elementType, so elements of type
        // testhalves are drawn with Halves.qml.
        ContentViewRegistry::instance().registerView(QStringLiteral("element:testhalves"), test);
        // Counts each time a view is shown again in place instead of being created anew;
        // finishedDownloadShowsTheContentAgain relies on it.
        test.update = [](QObject *, const ContentArgs &) { ++g_countingUpdates; };
        ContentViewRegistry::instance().registerView(QStringLiteral("element:testcounting"), test);
        registerTemplateMediaElements();
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        IdentityManager::setInstance(m_world.ids.get());
        // The cache options are derived from the test world, so the world must be set up first.
        AssetManager::Options options = cacheOptions(m_world);
        m_assets = std::make_unique<AssetManager>(options);
        AssetManager::setInstance(m_assets.get());
        // The live count is global. Resetting it lets the tests expect exact numbers whatever ran
        // before.
        LiveTemplateCount::resetForTest();
    }
    void cleanup()
    {
        // deleteLater() takes effect when its event is delivered. Sending those events first
        // destroys leftover controllers while the asset manager and the stores still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AssetManager::setInstance(nullptr);
        m_assets.reset();
        m_world.tearDown();
    }

    void draws_data()
    {
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<QString>("fit");
        // The template's expected rectangle on the stage; probe fractions are measured from it
        // unless they are marked onScreen.
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QList<Probe>>("probes");
        // The corner probe lands on pixel 963,112, about 4 pixels inside the round element's edges
        // at 960 and 108, and so outside its radius of 30. The turned element spans 1344 to 1728
        // across and 648 to 972 down; a quarter turn about its centre, 1536,810, makes that 1374
        // to 1698 and 618 to 1002. So x 1356 must show background, y 710 the upper half and y 910
        // the lower.
        const QList<Probe> full = {
            {{0.05, 0.5}, kGreen},            // the background
            {{0.12, 0.12}, kRed},             // drawn although its animation did not read
            {{0.25, 0.25}, kBlue},            // zIndex 2 over zIndex 1, though listed first
            {{0.35, 0.35}, kBlue},            //
            {{0.502, 0.104}, kGreen},         // outside the rounded corner
            {{962.0 / 1920, 0.25}, kMagenta}, // the border
            {{0.60, 0.25}, kYellow},          // the fill inside it
            {{0.87, 0.20}, kHalfRedOnGreen},  // opacity 50
            {{0.12, 0.75}, kRed},             // left half, as drawn
            {{0.28, 0.75}, kBlue},
            {{0.42, 0.75}, kBlue}, // flipped: the right half on the left
            {{0.58, 0.75}, kRed},
            {{0.80, 710.0 / 1080}, kBlue}, // a quarter turn counter-clockwise: right half on top
            {{0.80, 910.0 / 1080}, kRed},
            {{1356.0 / 1920, 0.75}, kGreen}, // inside the unturned box, outside the turned one
        };
        // At 16:9 the box equals the stage, so original and stretch must give the same picture and
        // share one probe list.
        QTest::newRow("16:9 original") << QStringLiteral("16:9") << QStringLiteral("original")
                                       << QRectF(0, 0, 1920, 1080) << full;
        QTest::newRow("16:9 stretch") << QStringLiteral("16:9") << QStringLiteral("stretch") << QRectF(0, 0, 1920, 1080)
                                      << full;
        // The full height of 1080 allows a width of 1080 x 9 / 16 = 607.5, which leaves (1920 -
        // 607.5) / 2 = 656.25 on either side. The point 0.05,0.5 is probed twice: on the screen it
        // hits the left bar, in the box the green background.
        QTest::newRow("9:16 original has black bars")
            << QStringLiteral("9:16") << QStringLiteral("original") << QRectF(656.25, 0, 607.5, 1080)
            << QList<Probe>{{{0.05, 0.5}, kBlack, true}, {{0.95, 0.5}, kBlack, true}, {{0.05, 0.5}, kGreen},
                            {{0.12, 0.12}, kRed},        {{0.25, 0.25}, kBlue},       {{0.12, 0.75}, kRed},
                            {{0.28, 0.75}, kBlue}};
        QTest::newRow("9:16 stretch fills the screen")
            << QStringLiteral("9:16") << QStringLiteral("stretch") << QRectF(0, 0, 1920, 1080)
            << QList<Probe>{{{0.05, 0.5}, kGreen, true}, {{0.12, 0.12}, kRed}, {{0.42, 0.75}, kBlue}};
    }
    void draws()
    {
        QFETCH(QString, aspect);
        QFETCH(QString, fit);
        QFETCH(QRectF, box);
        QFETCH(QList<Probe>, probes);
        // The fit is set before the template is shown, so the first layout already uses it.
        m_world.settings->setContentFit(fit);
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("template_ref-1"), QStringLiteral("template"),
                           argsFor(design(aspect.toLatin1().constData())));
        QVERIFY(qobject_cast<TemplateContent *>(stage.slot()->currentController()));
        const QImage image = grabOf(stage);
        for (const Probe &probe : probes) {
            // Turns a fraction into a whole pixel, rounding down. In the 656.25 wide margin case,
            // 0.12 across gives 656.25 + 72.9 = 729.15, so pixel 729.
            const QRectF area = probe.onScreen ? QRectF(QPointF(0, 0), QSizeF(kStage)) : box;
            const QPoint at(int(area.left() + probe.at.x() * area.width()),
                            int(area.top() + probe.at.y() * area.height()));
            const QRgb pixel = image.pixel(at);
            QVERIFY2(near(pixel, probe.colour), qPrintable(QStringLiteral("at %1,%2: %3, expected %4")
                                                               .arg(at.x())
                                                               .arg(at.y())
                                                               .arg(QColor(pixel).name(), probe.colour.name())));
        }
        // The design has seven elements and each counts once; the template around them adds
        // nothing.
        QCOMPARE(LiveTemplateCount::templateCount(), 7);
        stage.slot()->clear();
        // Clearing the slot only schedules the deletions, so the count reaches zero once these
        // events have been sent.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(LiveTemplateCount::templateCount(), 0);
        QVERIFY(!LiveTemplateCount::isTemplateActive());
    }

    void animationRunsOnTheClock()
    {
        // The element covers the top left quarter of the stage, 960 x 540, and the probed pixel
        // 480,270 is its centre.
        Json object = parse(R"({'templateId':'tpl-2','screenSettings':{'backgroundColor':'#00ff00'},
            'templateElements':[{'templateElementId':'fading','elementType':'container','elementData':{'left':0,
              'top':0,'width':50,'height':50,'backgroundColor':'#0000ff','animationName':'fadeIn',
              'animationDuration':1}}]})");
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("template_null"), QStringLiteral("template"), argsFor(object));
        // The effect's first pose until time moves: nothing of the element yet.
        QVERIFY(near(grabOf(stage).pixel(480, 270), kGreen));
        // The test clock stands still until it is advanced. 1500 goes past the end of the effect,
        // whose duration is 1, so the element must then be fully opaque.
        m_world.clock->advance(1500);
        // The new frame may need a few turns of the event loop, so the grab is repeated until it
        // matches.
        QTRY_VERIFY(near(grabOf(stage).pixel(480, 270), kBlue));
    }

    // An animation moves the element's node: its gradient, shadow and blurred SVG picture are drawn
    // once, not again for each frame of the effect.
    void animationDrawsNothingAgain()
    {
        using rendercounters::Counter;
        Json object = parse(R"({'templateId':'tpl-5','screenSettings':{'backgroundColor':'#00ff00'},
            'templateElements':[{'templateElementId':'g','elementType':'container','elementData':{'left':10,
              'top':10,'width':30,'height':30,'backgroundMode':'gradient',
              'backgroundGradientCSS':'linear-gradient(90deg, #ff0000 0%, #0000ff 100%)',
              'boxShadow':'10px 10px 20px 0px rgba(0,0,0,0.5)','animationName':'shakeX','animationDuration':1,
              'animationLoop':true}},
              {'templateElementId':'s','elementType':'svgelement','elementData':{'left':55,'top':10,'width':30,
              'height':30,'animationName':'pulse','animationDuration':1,'animationLoop':true}}]})");
        object["templateElements"][1]["elementData"]["svgSrc"] =
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100' preserveAspectRatio='none'>"
            "<defs><filter id='f'><feGaussianBlur stdDeviation='3'/></filter></defs>"
            "<rect width='100' height='100' fill='#ffff00'/>"
            "<circle cx='50' cy='50' r='40' fill='#0000ff' filter='url(#f)'/></svg>";
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("template_null"), QStringLiteral("template"), argsFor(object));
        // Waits until the SVG has been drawn before the counters are read; otherwise its first
        // drawing would look like a repeat. The pixel is the centre of its box: 70 percent of 1920
        // and 25 percent of 1080. The blurred circle needs the wider tolerance.
        QTRY_VERIFY(near(grabOf(stage).pixel(1344, 270), kBlue, 24));
        const std::array<Counter, 6> cached{Counter::gradientPaints, Counter::shadowPaints, Counter::svgDraws,
                                            Counter::svgPlans,       Counter::blurs,        Counter::pictureUploads};
        std::array<long long, 6> before{};
        for (size_t i = 0; i < cached.size(); ++i)
            before[i] = rendercounters::value(cached[i]);
        // Shows that gradient, shadow and SVG really went through the counted paths. Without this,
        // the comparison at the end would also pass if nothing had been counted.
        QVERIFY(before[0] > 0 && before[1] > 0 && before[2] > 0);

        QImage previous = grabOf(stage);
        // Six steps of 125 make 750, three quarters of one loop, so the poses compared lie within
        // a single pass of the effects.
        for (int step = 0; step < 6; ++step) {
            m_world.clock->advance(125);
            // Every step moves the shaken box or grows the SVG: a frame that differs.
            QTRY_VERIFY(grabOf(stage) != previous);
            previous = grabOf(stage);
        }
        // The totals must be exactly equal: a single repaint, blur or upload during any of the
        // frames above would raise one of them.
        for (size_t i = 0; i < cached.size(); ++i)
            QCOMPARE(rendercounters::value(cached[i]), before[i]);
    }

    void registeredElementViewDrawsInItsBox()
    {
        Json object = parse("{'templateId':'tpl-4','screenSettings':{'backgroundColor':'#00ff00'},"
                            "'templateElements':[{'templateElementId':'svg','elementType':'svgelement',"
                            "'elementData':{'left':25,'top':25,'width':50,'height':50}}]}");
        // The box runs from 480 to 1440 and from 270 to 810, and the picture splits at 960.
        // Because its aspect ratio isn't preserved, it fills all 960 x 540. If it were, it would
        // be a 540 square from 690 to 1230, and the probes at 600 and 1320 would both show
        // background.
        object["templateElements"][0]["elementData"]["svgSrc"] =
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10' preserveAspectRatio='none'>"
            "<rect width='5' height='10' fill='#ff0000'/><rect x='5' width='5' height='10' fill='#0000ff'/></svg>";
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("template_null"), QStringLiteral("template"), argsFor(object));
        QTRY_VERIFY(near(grabOf(stage).pixel(600, 540), kRed));
        QVERIFY(near(grabOf(stage).pixel(1320, 540), kBlue));
        QVERIFY(near(grabOf(stage).pixel(400, 540), kGreen));
    }

    void finishedDownloadShowsTheContentAgain()
    {
        const Json object = parse("{'templateId':'tpl-3','templateElements':[{'templateElementId':'e1',"
                                  "'elementType':'testcounting','elementData':{'width':50,'height':50}}]}");
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("template_null"), QStringLiteral("template"), argsFor(object));
        auto *canvas = qobject_cast<TemplateContent *>(stage.slot()->currentController());
        QVERIFY(canvas);
        // Element slots are named "template_element_" plus the element's id. The slot's controller
        // is the element's frame; the counting view sits one level deeper, in that frame's content
        // slot.
        auto *element = qobject_cast<Templateclass *>(
            canvas->elementSlot(QStringLiteral("template_element_e1"))->currentController());
        QVERIFY(element && element->sources());
        // The element and the context handed to its content must share one set of sources, or a
        // source dropped by one would still be remembered by the other.
        QCOMPARE(element->context().sources, element->sources());
        // Finishes without suspending and captures nothing, so the coroutine doesn't depend on the
        // lambda staying alive.
        const auto resolved = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("https://127.0.0.1:1/media/a.png");
        };
        // Remembers a source for /media/a.png, which ties the element to that file without
        // downloading anything.
        element->sources()->memoizedSource(QStringLiteral("image"), QStringLiteral("e1"),
                                           QStringLiteral("/media/a.png"), resolved);
        QObject *content = element->contentSlot()->currentController();
        QVERIFY(content);
        const int before = g_countingUpdates;
        // None of these may match: a different file, a longer name that merely starts with a.png,
        // and the full URL. Downloads are announced by bare file name.
        for (const char *other : {"banana.png", "a.png.bak", "https://127.0.0.1:1/media/a.png"})
            m_assets->announceDownloadCompleted(QString::fromLatin1(other));
        QCOMPARE(g_countingUpdates, before);
        // Matches the last part of /media/a.png. The count must rise by exactly one, and at once,
        // since no events are processed in between.
        m_assets->announceDownloadCompleted(QStringLiteral("a.png"));
        QCOMPARE(g_countingUpdates, before + 1);
        // Shown again under the same key: the same view, resolving afresh.
        QCOMPARE(element->contentSlot()->currentController(), content);
        // Showing the content again must also forget the remembered source, or the element would
        // keep its old URL instead of picking up the downloaded file.
        QVERIFY(!element->sources()->hasSource(TemplateMediaSources::sourceKey(
            QStringLiteral("image"), QStringLiteral("e1"), QStringLiteral("/media/a.png"))));
    }

    // In a playlist the elements keep their list order and the box its "W/H" ratio, stretch or not;
    // the box stands on white and its fill takes only a hex colour.
    void playlistTemplateKeepsListOrderAndItsBox()
    {
        // Set to stretch on purpose: the check that the canvas does not stretch would prove
        // nothing under "original".
        m_world.settings->setContentFit(QStringLiteral("stretch"));
        Json object = design("4:3");
        object["screenSettings"]["aspectRatio"] = "3/2";
        object["screenSettings"]["backgroundColor"] = "rgba(0, 0, 255, 1)";
        ContentArgs args = argsFor(object);
        // This detail is what marks the template as shown from a playlist; the design itself is
        // the same kind as elsewhere.
        args.detail["source"] = "playlist";
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("template_playlist"), QStringLiteral("template"), args);
        auto *canvas = qobject_cast<TemplateContent *>(stage.slot()->currentController());
        QVERIFY(canvas);
        // Blue has the higher zIndex, so sorting would move it behind red. Finding it first shows
        // that list order was kept.
        QCOMPARE(canvas->elementKeys().first(), QStringLiteral("template_element_blue"));
        QCOMPARE(canvas->elementKeys().at(1), QStringLiteral("template_element_red"));
        QCOMPARE(canvas->aspectRatio(), 1.5);
        QVERIFY(!canvas->stretch());
        // A 3/2 box of 1620 x 1080 centred: white beside it, and the non-hex fill drawn white too.
        const QImage image = grabOf(stage);
        // The box starts at (1920 - 1620) / 2 = 150, so x 50 lies beside it. The second pixel is
        // inside the box but below the elements: the flipped one above it ends at 90 percent, y
        // 972.
        QVERIFY(near(image.pixel(50, 540), QColor(Qt::white)));
        QVERIFY(near(image.pixel(960, 1000), QColor(Qt::white)));
        QCOMPARE(TemplateContent::playlistAspectRatioOf(parse("{'aspectRatio': '16:9'}")), 16.0 / 9.0);
        // A plain number is taken as the ratio itself, while a zero divisor falls back to 16:9
        // instead of dividing.
        QCOMPARE(TemplateContent::playlistAspectRatioOf(parse("{'aspectRatio': 2}")), 2.0);
        QCOMPARE(TemplateContent::playlistAspectRatioOf(parse("{'aspectRatio': '4/0'}")), 16.0 / 9.0);
    }

    void contentFitChangeKeepsTheElements()
    {
        m_world.settings->setContentFit(QStringLiteral("original"));
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("template_ref-1"), QStringLiteral("template"), argsFor(design("4:3")));
        auto *canvas = qobject_cast<TemplateContent *>(stage.slot()->currentController());
        QVERIFY(canvas);
        // Outside a playlist the elements are sorted by zIndex: one without a zIndex comes first
        // and blue, with 2, comes last.
        QCOMPARE(canvas->elementKeys().first(), QStringLiteral("template_element_round"));
        QCOMPARE(canvas->elementKeys().last(), QStringLiteral("template_element_blue"));
        // Kept so that later checks can tell an element that was resized or updated from one that
        // was rebuilt.
        QObject *red = canvas->elementSlot(QStringLiteral("template_element_red"))->currentController();
        // At 4:3 the box is 1440 wide and starts at 240, so x 100 is in the black bar. After
        // stretching, the same pixel shows the template's green background.
        QVERIFY(near(grabOf(stage).pixel(100, 540), kBlack));

        m_world.settings->setContentFit(QStringLiteral("stretch"));
        QVERIFY(near(grabOf(stage).pixel(100, 540), kGreen));
        QCOMPARE(canvas->elementSlot(QStringLiteral("template_element_red"))->currentController(), red);
        // 20 percent of the stretched 1920 is 384; in the 1440 box it was 288. The element was
        // laid out anew without being replaced.
        QCOMPARE(static_cast<Templateclass *>(red)->boxWidth(), 384.0);

        // The same template shown again updates in place; an element that left the design goes.
        Json smaller = design("4:3");
        // Blue is listed first in the design, so index 0 removes it.
        smaller["templateElements"].erase(0);
        stage.slot()->show(QStringLiteral("template_ref-1"), QStringLiteral("template"), argsFor(smaller));
        QCOMPARE(stage.slot()->currentController(), canvas);
        QVERIFY(!canvas->elementKeys().contains(QStringLiteral("template_element_blue")));
        QCOMPARE(canvas->elementSlot(QStringLiteral("template_element_red"))->currentController(), red);
        // The departed element is deleted by a posted event; until that is sent, it may still be
        // counted among the seven.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(LiveTemplateCount::templateCount(), 6);
    }
};

// These tests draw QML, so they need a GUI application and not just a core one.
QTEST_MAIN(TestTemplateCanvas)
#include "tst_templatecanvas.moc"
