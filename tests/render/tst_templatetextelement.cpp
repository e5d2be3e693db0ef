/*
 * Draws template text elements into a stage window and judges them by the pixels that come out, by
 * the controller's mode and text, and by the frame read from the element data. initTestCase starts
 * a local HTTP server with two font files, writes a config that points at its port and registers
 * the views, and the tests rely on all of that. Tests of the element alone go through show(), then
 * grabOf() and inkOf(). Two tests build a whole template instead, so they set up the test world
 * and the global asset manager themselves and withdraw them in reverse order at the end.
 */
#include <QtTest>

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>

#include <memory>

#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "core/appconfig.h"
#include "core/fontservice.h"
#include "core/identitymanager.h"
#include "media/assetmanager.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/livetemplatecount.h"
#include "render/queuetextsource.h"
#include "render/templatecontent.h"
#include "render/templateelementcontext.h"
#include "render/templatetextelement.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Media);

using Json = nlohmann::ordered_json;

namespace {

// Swaps single quotes for double ones so that test data needs no escaping. An apostrophe inside a
// text would therefore end the string early, and malformed data throws from Json::parse.
Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Where anything darker than the white page was drawn.
QRect inkOf(const QImage &image, const QRect &within = QRect())
{
    // A null rectangle stands for the whole image. A caller's own rectangle has to lie inside the
    // image, because pixel() is asked for each point in it.
    const QRect area = within.isNull() ? image.rect() : within;
    // Starts null, and uniting with a null rectangle gives the other one, so the first dark pixel
    // sets the bounds and later ones widen them. It stays null when nothing is darker than mid
    // grey, which the callers use as "nothing drawn".
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// Answers with the same text whatever key or index is asked for. Changing the text tells nobody:
// the test has to emit dataChanged() itself.
class FakeQueueTexts : public QueueTextSource {
public:
    QString text;
    QString value(const QString &, int) const override { return text; }
};

} // namespace

class TstTemplateTextElement : public QObject {
    Q_OBJECT

    QHttpServer m_http;
    // Chosen by the system in initTestCase. It goes into the config file and into the server
    // arguments of the template that fetches a font.
    quint16 m_port = 0;
    QTemporaryDir m_docs;
    QTemporaryDir m_configDir;
    TestWorld m_world;
    // Owned here while AssetManager's global instance points at the same object, so the instance
    // is set to null before this is reset.
    std::unique_ptr<AssetManager> m_assets;
    // Counts requests for the shared mono font over the life of the class, so a test compares the
    // difference from its own starting value.
    int m_sharedHits = 0;

    // The text element alone, filling the stage, at design scale 1.
    struct Shown {
        // Held by pointer so that the addresses given to the slot stay the same when Shown is
        // returned by value.
        std::unique_ptr<ContentStage> stage;
        std::unique_ptr<TemplateElementContext> context;
        // Not deleted through this struct. It is null when the slot shows something other than a
        // text element, which is why the tests verify it first.
        TemplateTextElement *controller = nullptr;
    };
    Shown show(const Json &data, QSize size = QSize(600, 80))
    {
        Shown shown;
        shown.stage = std::make_unique<ContentStage>(size);
        shown.context = std::make_unique<TemplateElementContext>();
        // Wraps the data in the shape a text has in a template's element list, so a test writes
        // just the elementData part.
        shown.context->element = Json{{"templateElementId", "t1"}, {"elementType", "text"}, {"elementData", data}};
        // The text reaches the context separately from the element object. Data without content
        // gives an empty string; content that is not a string would throw here.
        shown.context->contentText =
            data.contains("content") ? QString::fromStdString(data["content"].get<std::string>()) : QString();
        ContentArgs args;
        args.objectType = QStringLiteral("text");
        args.object = shown.context->element;
        args.element = shown.context.get();
        // The result is dereferenced two lines down, so the view has to be registered before the
        // first show(), which initTestCase sees to.
        const ContentViewType *view = ContentViewRegistry::instance().find(QStringLiteral("element:text"));
        shown.stage->slot()->show(QStringLiteral("text"), *view, args);
        shown.controller = qobject_cast<TemplateTextElement *>(shown.stage->slot()->currentController());
        return shown;
    }

    // Takes the picture the checks work on, and also saves it when an output folder is set, under
    // the given name. Data-driven tests pass their row's tag, so tags end up in file names.
    static QImage grabOf(ContentStage &stage, const QString &name)
    {
        // One common pixel format, because QImage's comparison also takes the format into account.
        QImage image = stage.grab().convertToFormat(QImage::Format_RGB32);
        if (!outputDir().isEmpty())
            image.save(outputDir() + QStringLiteral("/templatetext_") + name + QStringLiteral(".png"));
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first Quick window is created; the graphics API cannot be changed
        // once the scene graph is running.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QStandardPaths::setTestModeEnabled(true);
        registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        QFile serif(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"));
        QVERIFY(serif.open(QIODevice::ReadOnly));
        // Read up front and captured by value in the route, since the file object is gone by the
        // time a request arrives.
        const QByteArray bytes = serif.readAll();
        m_http.route(QStringLiteral("/fonts/brand.ttf"),
                     [bytes] { return QHttpServerResponse(QByteArrayLiteral("font/ttf"), bytes); });
        QFile mono(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
        QVERIFY(mono.open(QIODevice::ReadOnly));
        // The capture reads the file now, at registration, not per request. The handler also
        // counts its calls so that a test can prove a font was fetched once.
        m_http.route(QStringLiteral("/fonts/shared-mono.ttf"), [this, monoBytes = mono.readAll()] {
            ++m_sharedHits;
            return QHttpServerResponse(QByteArrayLiteral("font/ttf"), monoBytes);
        });
        // With no port given the system picks a free one, so the config below can be written only
        // after this. Zero means that listening failed.
        m_port = m_http.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
        FontService::setDocumentsFolder(m_docs.path());
        QFile config(m_configDir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(R"({"connectionType": "http", "ipAddress": "127.0.0.1", "portService": %1})")
                         .arg(m_port)
                         .toUtf8());
        // Closing flushes the buffered text; load() opens the file by name and would otherwise
        // find it incomplete.
        config.close();
        QVERIFY(!AppConfig::load(config.fileName()));
        ContentViewRegistry::instance().registerView(QStringLiteral("template"), templateContentView());
        // The element views come from here, while the line above makes whole templates showable by
        // the name "template".
        registerTemplateTextElements();
    }
    void cleanupTestCase() { AppConfig::resetForTests(); }

    void aServedFontIsDrawnInsteadOfTheFallback()
    {
        // Without a fontFamily there is nothing to wait for: the element is ready at once and
        // draws in Arimo.
        Shown fallback = show(parse(R"({'content':'Hamburgefonts','fontSize':40})"));
        QVERIFY(fallback.controller && fallback.controller->fontReady());
        QCOMPARE(fallback.controller->fonts().family, QStringLiteral("Arimo"));
        const QImage plain = grabOf(*fallback.stage, QStringLiteral("fallback"));

        Shown served = show(parse(R"({'content':'Hamburgefonts','fontSize':40,'fontFamily':'Brand Serif',
                                      'customFontPath':'/fonts/brand.ttf'})"));
        QVERIFY(served.controller);
        // Hidden until the font has loaded (or given up).
        QVERIFY(!served.controller->fontReady());
        // The content is set, yet the mode says empty as long as the font is pending. A change
        // that reports "wrap" here would show the text in the wrong face first.
        QCOMPARE(served.controller->mode(), QStringLiteral("empty"));
        // Waiting must run the event loop, because the HTTP server answers from this same thread.
        // A plain sleep would never see the font arrive.
        QTRY_VERIFY(served.controller->fontReady());
        QCOMPARE(served.controller->mode(), QStringLiteral("wrap"));
        QCOMPARE(served.controller->fonts().family, QStringLiteral("Brand Serif"));
        QCOMPARE(served.controller->fonts().fallback, QStringList{QStringLiteral("Noto Sans Arabic")});
        const QImage branded = grabOf(*served.stage, QStringLiteral("served"));
        QVERIFY(!inkOf(branded).isNull());
        QVERIFY(branded != plain);
        // Bold serif letters cover more of the line than the regular sans.
        int plainInk = 0, brandedInk = 0;
        // The bounds of one image serve for both, as both stages have the default 600 by 80 size.
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                // The comparison adds 1 for a dark pixel and 0 otherwise.
                plainInk += qGray(plain.pixel(x, y)) < 128;
                brandedInk += qGray(branded.pixel(x, y)) < 128;
            }
        QVERIFY2(brandedInk > plainInk, qPrintable(QStringLiteral("%1 vs %2").arg(brandedInk).arg(plainInk)));
    }

    void placesTheTextBlockByDirection_data()
    {
        // The side column is where the ink must end up, not the value of textAlign. In
        // right-to-left text left and right trade places, so "rtl left" expects "right". An
        // unknown alignment, or none, falls back to the start side of the direction.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("side");
        const QByteArray arabic = "مرحبا بكم";
        QTest::newRow("ltr left") << QByteArray(R"({'content':'Hello','textAlign':'left'})") << "left";
        QTest::newRow("ltr right") << QByteArray(R"({'content':'Hello','textAlign':'right'})") << "right";
        QTest::newRow("ltr center") << QByteArray(R"({'content':'Hello','textAlign':'center'})") << "center";
        QTest::newRow("ltr unknown is left") << QByteArray(R"({'content':'Hello','textAlign':'justify'})") << "left";
        QTest::newRow("rtl left sits at the right")
            << QByteArray(R"({'content':')" + arabic + R"(','direction':'rtl','textAlign':'left'})") << "right";
        QTest::newRow("rtl right sits at the left")
            << QByteArray(R"({'content':')" + arabic + R"(','direction':'rtl','textAlign':'right'})") << "left";
        QTest::newRow("rtl default is the start, the right")
            << QByteArray(R"({'content':')" + arabic + R"(','direction':'rtl'})") << "right";
    }
    void placesTheTextBlockByDirection()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, side);
        Json json = parse(data.constData());
        // Added after parsing so that the rows need to name only what they vary.
        json["fontSize"] = 32;
        Shown shown = show(json);
        QVERIFY(shown.controller && shown.controller->fontReady());
        const QRect ink = inkOf(grabOf(*shown.stage, QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(!ink.isNull());
        // The ink must fill less than half of the 600 pixel stage, or a text could touch both
        // edges and pass for either side. The limits below follow from the size: 600 - 8 = 592 is
        // the right padding edge, 300 the middle across and 40 the middle down.
        QVERIFY(ink.width() < 300);
        // The box's padding is 8 at scale 1.
        if (side == u"left")
            QVERIFY2(ink.left() >= 8 && ink.left() < 20, qPrintable(QString::number(ink.left())));
        else if (side == u"right")
            QVERIFY2(ink.right() <= 592 && ink.right() > 580, qPrintable(QString::number(ink.right())));
        else
            QVERIFY(qAbs(ink.center().x() - 300) < 10);
        // Centred by the line box, whose Arabic metrics reach higher than the letters' ink.
        QVERIFY2(qAbs(ink.center().y() - 40) < 20, qPrintable(QString::number(ink.center().y())));
    }

    void choosesHowTheTextIsShown_data()
    {
        // Scrolling needs three things together: a scroll object, an enabled that is a real JSON
        // true, and a text that is not empty. The rows break one condition at a time; a text
        // without valid scroll settings wraps, and an empty one shows nothing.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("mode");
        QTest::newRow("plain text wraps") << QByteArray(R"({'content':'Hi'})") << "wrap";
        QTest::newRow("scroll enabled") << QByteArray(R"({'content':'Hi','scroll':{'enabled':true}})") << "scroll";
        QTest::newRow("enabled as text does not scroll")
            << QByteArray(R"({'content':'Hi','scroll':{'enabled':'true'}})") << "wrap";
        QTest::newRow("scroll that is no object") << QByteArray(R"({'content':'Hi','scroll':true})") << "wrap";
        QTest::newRow("empty text scrolls nothing")
            << QByteArray(R"({'content':'','scroll':{'enabled':true}})") << "empty";
    }
    void choosesHowTheTextIsShown()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, mode);
        Shown shown = show(parse(data.constData()));
        QVERIFY(shown.controller);
        QCOMPARE(shown.controller->mode(), mode);
        if (mode == u"scroll") {
            QVERIFY(shown.controller->scroller());
            // The row gives neither speed nor gap, so these are the defaults, as is the horizontal
            // direction.
            QCOMPARE(shown.controller->scroller()->speed(), 30.0);
            QCOMPARE(shown.controller->scroller()->gap(), 30.0);
            QVERIFY(!shown.controller->scroller()->vertical());
            // A rebuild of the element starts the marquee again.
            const QPointer<ScrollingText> before = shown.controller->scroller();
            // Same element and context as before, so nothing but the update itself can be the
            // cause of a new scroller.
            ContentArgs args;
            args.object = shown.context->element;
            args.element = shown.context.get();
            shown.controller->update(args);
            // The old scroller is held in a QPointer, which turns null if the object is deleted.
            // The comparison thus stays meaningful even if a new scroller were given the old
            // address.
            QVERIFY(shown.controller->scroller() && shown.controller->scroller() != before);
        }
    }

    void drawsNothingForAnEmptyText()
    {
        Shown shown = show(parse(R"({'content':'','fontSize':32})"));
        QVERIFY(shown.controller);
        QCOMPARE(shown.controller->mode(), QStringLiteral("empty"));
        QVERIFY(inkOf(grabOf(*shown.stage, QStringLiteral("empty"))).isNull());
    }

    void aQueueValueShrinksOntoOneLine()
    {
        // Declared before the shown element, so it is destroyed after it.
        FakeQueueTexts queue;
        queue.text = QStringLiteral("A1");
        // Installed before the element is shown, because its first text is checked straight away
        // with no signal in between.
        QueueTextSource::setInstance(&queue);
        Shown shown =
            show(parse(R"({'elementKey':'TEXT_QUEUE_TICKET_NUMBER','fontSize':40,'content':'x'})"), QSize(300, 80));
        QVERIFY(shown.controller);
        QCOMPARE(shown.controller->mode(), QStringLiteral("fit"));
        // The queue's value wins over the 'x' in the element's content.
        QCOMPARE(shown.controller->text(), QStringLiteral("A1"));
        const QRect small = inkOf(grabOf(*shown.stage, QStringLiteral("queue_short")));
        queue.text = QStringLiteral("Ticket number A1234 please proceed to desk seven");
        // The next line checks the text without running the event loop, so the element has to take
        // the new value during this call.
        Q_EMIT queue.dataChanged();
        QCOMPARE(shown.controller->text(), queue.text);
        const QRect grown = inkOf(grabOf(*shown.stage, QStringLiteral("queue_long")));
        // The box is 300 wide here, and with 8 of padding on both sides the ink may reach from 8
        // to 292.
        QVERIFY(grown.left() >= 8 && grown.right() <= 292);
        // One line, shrunk: no taller than the short value.
        QVERIFY2(grown.height() <= small.height() + 2, qPrintable(QString::number(grown.height())));
        // The fake lives on this function's stack, so the global pointer must be cleared before it
        // returns.
        QueueTextSource::setInstance(nullptr);
    }

    void readsItsFrame_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("border");
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("shadow");
        QTest::newRow("defaults") << QByteArray("{}") << 1.0 << 0.0 << 0.0 << false;
        // The expected values are for design scale 2, which the test sets: a border of 2 becomes 4
        // and a radius of '5', given as text, becomes 10. Opacity is not scaled; 0.4 stays as it
        // is, while '80' in the next row is read as a percentage and gives 0.8.
        QTest::newRow("fraction opacity, scaled border and corners")
            << QByteArray(R"({'opacity':0.4,'borderWidth':2,'borderColor':'#ff0000','borderRadius':'5'})") << 0.4 << 4.0
            << 10.0 << false;
        QTest::newRow("percentage opacity, CSS shadow")
            << QByteArray(R"({'opacity':'80','boxShadow':'2px 2px 4px #000'})") << 0.8 << 0.0 << 0.0 << true;
        QTest::newRow("unreadable shadow draws none")
            << QByteArray(R"({'boxShadow':'none'})") << 1.0 << 0.0 << 0.0 << false;
    }
    void readsItsFrame()
    {
        QFETCH(QByteArray, data);
        QFETCH(double, opacity);
        QFETCH(double, border);
        QFETCH(double, radius);
        QFETCH(bool, shadow);
        TemplateElementContext context;
        context.box.designScale = 2;
        ContentArgs args;
        args.object = Json{{"elementType", "text"}, {"elementData", parse(data.constData())}};
        args.element = &context;
        // Static, so the frame can be read from the arguments with no stage and no element
        // created.
        const ElementFraming framing = TemplateTextElement::framing(args);
        QVERIFY(framing.style);
        QCOMPARE(framing.style->opacity, opacity);
        QCOMPARE(framing.style->borderWidth, border);
        QCOMPARE(framing.style->radius, radius);
        QCOMPARE(framing.style->cssShadow.has_value(), shadow);
        // The data's boxShadow key fills cssShadow. The style's own boxShadow field stays unset in
        // these rows, even in the one that has a shadow.
        QVERIFY(!framing.style->boxShadow);
    }

    // Forty texts of a template in one family the player does not have yet: the font is fetched and
    // handed to the text engine once, and every text draws in it; a rebuilt template fetches nothing.
    void fortyTextsInOneFamilyLoadItOnce()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        IdentityManager::setInstance(m_world.ids.get());
        m_assets = std::make_unique<AssetManager>(cacheOptions(m_world));
        AssetManager::setInstance(m_assets.get());
        LiveTemplateCount::resetForTest();
        {
            Json object = parse(R"({'templateId':'tpl-fonts','screenSettings':{'backgroundColor':'#ffffff'},
                                    'templateElements':[]})");
            QList<QRect> boxes;
            for (int i = 0; i < 40; ++i) {
                // Positions are percentages, in eight columns and five rows. The last box starts
                // at 87.3 across and 79.4 down and ends at 99.3 and 97.4, so the grid stays on the
                // stage and no two boxes overlap.
                const double left = 0.5 + (i % 8) * 12.4, top = 1 + (i / 8) * 19.6;
                Json data = parse(R"({'width':12,'height':18,'fontSize':24,'color':'#000000','content':'iiii',
                                      'fontFamily':'Shared Mono Brand, sans-serif',
                                      'customFontPath':'/fonts/shared-mono.ttf'})");
                data["left"] = left;
                data["top"] = top;
                object["templateElements"].push_back(
                    {{"templateElementId", "t" + std::to_string(i)}, {"elementType", "text"}, {"elementData", data}});
                // The same box in pixels of the 960 by 540 stage, where one percent is 9.6 wide
                // and 5.4 high. Rounding outwards and then trimming one pixel per side keeps the
                // search clear of the edges.
                boxes << QRectF(left * 9.6, top * 5.4, 12 * 9.6, 18 * 5.4).toAlignedRect().adjusted(1, 1, -1, -1);
            }
            // The served face is monospaced: its narrow letters leave far wider ink than the look-alike's.
            const auto inkWidth = [](const QString &family) {
                QFont font(family);
                // Must match the size the element draws at, or the widths cannot be compared: 24
                // comes to about 20.65 here and rounds to 21 pixels.
                font.setPixelSize(int(std::lround(24 * 960 / 1115.71533203125)));
                return QFontMetricsF(font).tightBoundingRect(QStringLiteral("iiii")).width();
            };
            const double served = inkWidth(QStringLiteral("DejaVu Sans Mono"));
            // Makes sure the two faces can be told apart at all: with more than 15 pixels between
            // them, the tolerance of 3 used below cannot accept the fallback. It would also fail
            // if the mono font were not installed on the system, since a substitute would be
            // measured.
            QVERIFY(served - inkWidth(QStringLiteral("Arimo")) > 15);

            // Gives an empty string when all boxes hold text of the expected width, otherwise a
            // message about the first that does not. A box without ink counts as a failure, so
            // texts still hidden keep the wait below going.
            const auto allInTheServedFace = [&](const QImage &image) -> QString {
                for (qsizetype i = 0; i < boxes.size(); ++i) {
                    const QRect ink = inkOf(image, boxes.at(i));
                    if (ink.isNull() || std::abs(ink.width() - served) > 3)
                        return QStringLiteral("text %1: ink %2 wide, the served face's is %3")
                            .arg(i)
                            .arg(ink.width())
                            .arg(served);
                }
                return {};
            };
            const int hits = m_sharedHits;
            // The text engine numbers the fonts it is given in order: a probe before and after counts them.
            const int probe =
                QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
            QVERIFY(probe >= 0);
            // The second round uses a new stage but the same font service and asset manager, so
            // anything fetched or registered again shows up in the counts after the loop.
            for (int build = 0; build < 2; ++build) {
                ContentStage stage(QSize(960, 540));
                ContentArgs args;
                args.objectType = QStringLiteral("template");
                args.object = object;
                // The font is named by path alone, so the server given here has to be the test's
                // own.
                args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QString::number(m_port)};
                stage.slot()->show(QStringLiteral("template_fonts"), QStringLiteral("template"), args);
                QString why;
                QImage image;
                // Grabs again on each poll, because the texts appear once the font has come
                // through the event loop. After ten seconds it gives up, with the last mismatch
                // left in why.
                const bool drawn = QTest::qWaitFor(
                    [&] {
                        image = stage.grab().convertToFormat(QImage::Format_RGB32);
                        why = allInTheServedFace(image);
                        return why.isEmpty();
                    },
                    10000);
                // Saved before the check, so a failing build leaves its picture behind too.
                if (!outputDir().isEmpty())
                    image.save(outputDir() + QStringLiteral("/templatetext_forty_%1.png").arg(build));
                QVERIFY2(drawn, qPrintable(why));
                stage.slot()->clear();
                // Objects released with deleteLater() would otherwise linger until an event loop
                // gets to them. Delivering the deletions now lets the next build start without the
                // previous one.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            QCOMPARE(m_sharedHits - hits, 1);
            const int after =
                QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
            // If the probe got number 5 and the family was registered once as 6, the second probe
            // is 7, and 7 - 5 - 1 = 1. Registering it per text or per build would raise the
            // result.
            QCOMPARE(after - probe - 1, 1);
        }
        // The global pointer goes first, then the manager, then the world whose options it was
        // made with.
        AssetManager::setInstance(nullptr);
        m_assets.reset();
        m_world.tearDown();
    }

    // Through the template: the element's rounded frame cuts what the text does not fit.
    void aLongTextIsCutAtTheBoxOrScrolls()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        IdentityManager::setInstance(m_world.ids.get());
        AssetManager::Options options = cacheOptions(m_world);
        m_assets = std::make_unique<AssetManager>(options);
        AssetManager::setInstance(m_assets.get());
        LiveTemplateCount::resetForTest();
        {
            const Json object = parse(R"({'templateId':'tpl-t','screenSettings':{'backgroundColor':'#ffffff'},
                'templateElements':[
                  {'templateElementId':'long','elementType':'text','elementData':{'left':10,'top':30,'width':30,
                    'height':20,'fontSize':30,'color':'#000000','content':'Many words wrap onto more lines than the box can hold, many words wrap onto more lines than the box can hold'}},
                  {'templateElementId':'run','elementType':'text','elementData':{'left':55,'top':30,'width':30,
                    'height':20,'fontSize':30,'color':'#000000','content':'Breaking news',
                    'scroll':{'enabled':true,'speed':300}}}]})");
            ContentStage stage(QSize(960, 540));
            ContentArgs args;
            args.objectType = QStringLiteral("template");
            args.object = object;
            args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1")};
            stage.slot()->show(QStringLiteral("template_t"), QStringLiteral("template"), args);
            // The marquee's item may not exist right after show(). Waiting for it keeps the first
            // picture from being taken too early.
            QTRY_VERIFY(findItem(stage.window().contentItem(), QStringLiteral("scrollingContent")));
            const QImage first = grabOf(stage, QStringLiteral("template_first"));
            // The box of 'long' in pixels: 10 % of 960 is 96, 30 % of 540 is 162, 30 % of 960 is
            // 288 and 20 % of 540 is 108.
            const QRect cutBox(96, 162, 288, 108);
            // The left half of the stage holds just this element, as its box ends at 384 and the
            // other begins at 528. Ink anywhere in the half is searched, so text spilling out of
            // the box is found.
            const QRect longInk = inkOf(first, QRect(0, 0, 480, 540));
            QVERIFY(!longInk.isNull());
            QVERIFY2(cutBox.adjusted(-1, -1, 1, 1).contains(longInk), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                                     .arg(longInk.x())
                                                                                     .arg(longInk.y())
                                                                                     .arg(longInk.width())
                                                                                     .arg(longInk.height())));
            // The paragraph is taller than the box: ink right up to its top and bottom edges.
            QVERIFY(longInk.top() < cutBox.top() + 8 && longInk.bottom() > cutBox.bottom() - 8);

            const QRect runBox(528, 162, 288, 108);
            // A null rectangle is never contained in another, so this also demands that some of
            // the running text is visible.
            QVERIFY(runBox.adjusted(-1, -1, 1, 1).contains(inkOf(first, QRect(480, 0, 480, 540))));
            // Gives the marquee time to move. The two pictures are then compared inside its box,
            // and the ink must still not leave it.
            QTest::qWait(400);
            const QImage later = grabOf(stage, QStringLiteral("template_later"));
            QVERIFY(first.copy(runBox) != later.copy(runBox));
            QVERIFY(runBox.adjusted(-1, -1, 1, 1).contains(inkOf(later, QRect(480, 0, 480, 540))));
            stage.slot()->clear();
            // Done while the asset manager and the world are still in place, so that the
            // template's objects are gone before what they may use.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        AssetManager::setInstance(nullptr);
        m_assets.reset();
        m_world.tearDown();
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included below.
QTEST_MAIN(TstTemplateTextElement)
#include "tst_templatetextelement.moc"
