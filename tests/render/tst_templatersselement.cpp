/*
 * Tests the RSS element at three levels: the settings it derives for its ticker, the life of the
 * ticker when those settings change, and the pixels drawn when a whole template is shown. A local
 * HTTP server started once in initTestCase() supplies a feed with two headlines to the last two
 * tests. The settings test works from JSON and a box alone and starts no ticker. The template test
 * also installs process-wide managers and has to take the view down before it removes the asset
 * manager.
 */
#include <QtTest>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QQuickItem>

#include <memory>

#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "core/identitymanager.h"
#include "media/assetmanager.h"
#include "media/newsticker.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/livetemplatecount.h"
#include "render/templatecontent.h"
#include "render/templateelementcontext.h"
#include "render/templatersselement.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Media);

using Json = nlohmann::ordered_json;

namespace {

// Swaps every single quote for a double one, so no value may contain an apostrophe. Malformed text
// makes Json::parse throw, which fails the test at once.
Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// The returned arguments point to the caller's context, so the context must outlive them. Calling
// this again with the same context overwrites the element stored there.
ContentArgs rssArgs(TemplateElementContext &context, const Json &data)
{
    context.element = Json{{"templateElementId", "r1"}, {"elementType", "rss"}, {"elementData", data}};
    ContentArgs args;
    args.objectType = QStringLiteral("rss");
    args.object = context.element;
    args.element = &context;
    return args;
}

// Where anything darker than the white page was drawn.
QRect inkOf(const QImage &image)
{
    // Starts as a null rectangle and grows by one pixel at a time into a bounding box. Dark pixels
    // at (100,220) and (300,240) give a box 201 wide and 21 high; an image with none returns the
    // null rectangle.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

class TstTemplateRssElement : public QObject {
    Q_OBJECT

    QHttpServer m_http;
    // Chosen by the system at start, so every feed address has to be put together at run time.
    quint16 m_port = 0;
    TestWorld m_world;
    std::unique_ptr<AssetManager> m_assets;

private Q_SLOTS:
    void initTestCase()
    {
        // Has to be set before the first Quick window is created, as the graphics API can't be
        // changed afterwards. The software renderer needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QStandardPaths::setTestModeEnabled(true);
        m_http.route(QStringLiteral("/news.xml"), [] {
            return QHttpServerResponse(QByteArrayLiteral("application/rss+xml"),
                                       QByteArrayLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
                                                         "<item><title>Harbour bridge opens today</title></item>"
                                                         "<item><title>Rain expected tonight</title></item>"
                                                         "</channel></rss>"));
        });
        // Without a port argument the server takes any free one, and 0 is returned if it could not
        // listen.
        m_port = m_http.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
        // The template view and its RSS element must both be registered before the last test asks
        // a slot to show a template containing one.
        ContentViewRegistry::instance().registerView(QStringLiteral("template"), templateContentView());
        registerTemplateRssElements();
    }

    // Numbers may arrive as JSON numbers or as text, and both forms appear in the rows. Font size
    // and speed are multiplied by the canvas scale, while weights are lowered to a full hundred.
    void handsTheTickerTheElementsSettings_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("feedUrl");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("itemCount"); // -1: all items
        QTest::addColumn<double>("velocity");

        const QColor none = Qt::transparent;
        QTest::newRow("defaults") << QByteArray("{}") << 1.0 << "" << none << QColor(Qt::black) << 16.0 << 400 << -1
                                  << 50.0;
        // With a scale of 2, the size '20' becomes 40 and the speed 80 becomes 160. The weight 450
        // drops to 400, and src wins over url once its blanks are trimmed.
        QTest::newRow("src trimmed, scaled")
            << QByteArray(R"({'src':'  https://a.example/feed  ','url':'https://b.example','backgroundColor':'#102030',
                             'color':'#ff0000','fontSize':'20','fontWeight':450,'itemCount':'3','speed':80})")
            << 2.0 << "https://a.example/feed" << QColor(0x10, 0x20, 0x30) << QColor(Qt::red) << 40.0 << 400 << 3
            << 160.0;
        QTest::newRow("url when no src") << QByteArray(R"({'url':' b.example/rss ','fontWeight':'650','itemCount':5})")
                                         << 1.0 << "b.example/rss" << none << QColor(Qt::black) << 16.0 << 600 << 5
                                         << 50.0;
        // The solid colour is given too but must not reach the ticker, which would cover the
        // gradient behind it. The weight 99 lies below the lowest bucket and falls back to 400.
        QTest::newRow("gradient makes the ticker transparent")
            << QByteArray(R"({'src':'x','backgroundColor':'#102030','fontWeight':99,
                             'backgroundMode':'gradient',
                             'backgroundGradientCSS':'linear-gradient(90deg, #ff0000 0%, #0000ff 100%)'})")
            << 1.0 << "x" << none << QColor(Qt::black) << 16.0 << 400 << -1 << 50.0;
        // 950 stays in the top bucket, 900. A count of '2.5' is not rounded to 2 or 3 but ignored,
        // so all items are shown.
        QTest::newRow("heaviest bucket, count not whole")
            << QByteArray(R"({'src':'x','fontWeight':950,'itemCount':'2.5'})") << 1.0 << "x" << none
            << QColor(Qt::black) << 16.0 << 900 << -1 << 50.0;
        // 899.9 gives 800, so the weight is cut down to its bucket and not rounded to the nearest
        // one.
        QTest::newRow("just below a bucket") << QByteArray(R"({'src':'x','fontWeight':899.9,'itemCount':'abc'})") << 1.0
                                             << "x" << none << QColor(Qt::black) << 16.0 << 800 << -1 << 50.0;
    }
    void handsTheTickerTheElementsSettings()
    {
        QFETCH(QByteArray, data);
        QFETCH(double, scale);
        TemplateElementContext context;
        context.box.width = 400;
        context.box.height = 60;
        context.box.designScale = scale;
        const ContentArgs args = rssArgs(context, parse(data.constData()));
        const NewsTickerParams params = TemplateRssElement::tickerParams(args);

        QTEST(params.feedUrl, "feedUrl");
        QTEST(params.backgroundColor, "background");
        QTEST(params.textStyle.color, "color");
        // QTEST needs the value to have exactly the type of its column, hence the conversion to
        // double.
        QTEST(double(params.textStyle.pixelSize), "pixelSize");
        QTEST(params.textStyle.weight, "weight");
        QFETCH(int, itemCount);
        QCOMPARE(params.itemCount, itemCount < 0 ? std::nullopt : std::optional<int>(itemCount));
        QTEST(double(params.velocity), "velocity");
        // The height is the box's own and is not multiplied again: it stays 60 at scale 2, while
        // the gap in the next check grows from 100 to 200.
        QCOMPARE(params.height, 60.0);
        QCOMPARE(params.gap, 100 * scale);
        QCOMPARE(params.refreshIntervalMs, qint64(600000));
        QCOMPARE(params.pauseBetweenPassesMs, qint64(1000));
        QCOMPARE(params.startPadding, 0.0);
        QCOMPARE(params.accelerationMs, qint64(1000));
        QCOMPARE(params.decelerationMs, qint64(500));
        QVERIFY(params.fontLoader);
        // The frame draws the element's own box at the canvas scale.
        const ElementFraming framing = TemplateRssElement::framing(args);
        // The ticker element asks for a frame style in every row but never for a separate
        // background, not even with a gradient.
        QVERIFY(framing.style && !framing.background);
        QCOMPARE(framing.style->scale, scale);
    }

    // The feed address is the element's identity.
    void anotherFeedIsAFreshTicker()
    {
        // Declared before the element, so it is destroyed after it; the element's arguments point
        // here.
        TemplateElementContext context;
        context.box.height = 40;
        const QString feed = QStringLiteral("http://127.0.0.1:%1/news.xml").arg(m_port);
        TemplateRssElement element(rssArgs(context, Json{{"src", feed.toStdString()}}));
        // A QPointer turns null if the ticker is deleted, so the later comparisons never use a
        // dangling pointer.
        QPointer<NewsTicker> first = element.ticker();
        QVERIFY(first);
        QTRY_COMPARE(first->titles().size(), 2);

        // Attached after the first ticker exists, so the count covers replacements only.
        QSignalSpy swapped(&element, &TemplateRssElement::tickerChanged);
        // The added blank is trimmed away, leaving the same feed. The new colour must therefore
        // reach the running ticker without a swap and without losing its loaded titles.
        element.update(
            rssArgs(context, Json{{"src", (QStringLiteral(" ") + feed).toStdString()}, {"color", "#ff0000"}}));
        QCOMPARE(element.ticker(), first.data());
        QCOMPARE(element.ticker()->textColor(), QColor(Qt::red));
        QCOMPARE(swapped.count(), 0);

        // A different query makes a different address, even though the server would answer it with
        // the same document. That alone must replace the ticker.
        element.update(rssArgs(context, Json{{"src", (feed + QStringLiteral("?b")).toStdString()}}));
        QCOMPARE(swapped.count(), 1);
        QVERIFY(element.ticker() && element.ticker() != first.data());
        // No event loop has run since the update, so the reply can't have arrived and a fresh
        // ticker must still be loading.
        QVERIFY(element.ticker()->loading());
    }

    // Through the template: the feed's headlines are drawn inside the element's box.
    void aTemplateShowsTheHeadlinesInItsBox()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        // The managers are installed as raw pointers while their owners stay here, so both must
        // exist before the template is shown.
        IdentityManager::setInstance(m_world.ids.get());
        AssetManager::Options options = cacheOptions(m_world);
        m_assets = std::make_unique<AssetManager>(options);
        AssetManager::setInstance(m_assets.get());
        LiveTemplateCount::resetForTest();
        {
            Json object = parse(R"({'templateId':'tpl-r','screenSettings':{'backgroundColor':'#ffffff'},
                'templateElements':[{'templateElementId':'news','elementType':'rss','elementData':{'left':10,
                  'top':40,'width':80,'height':20,'fontSize':30,'color':'#000000','backgroundColor':'#ffffff'}}]})");
            // The address is added after parsing because it contains the port, which is known only
            // at run time.
            object["templateElements"][0]["elementData"]["src"] =
                QStringLiteral("http://127.0.0.1:%1/news.xml").arg(m_port).toStdString();
            // Lives in an inner block so that the window and its items are gone before the asset
            // manager is removed below.
            ContentStage stage(QSize(960, 540));
            ContentArgs args;
            args.objectType = QStringLiteral("template");
            args.object = object;
            // This server is not the one that serves the feed. The element's src is a complete
            // address, so the headlines do not depend on it.
            args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1")};
            stage.slot()->show(QStringLiteral("template_r"), QStringLiteral("template"), args);
            // The item is created late and becomes visible later still, so the condition checks
            // for null before it asks for visibility, on every retry.
            QTRY_VERIFY(findItem(stage.window().contentItem(), QStringLiteral("tickerBox")) &&
                        findItem(stage.window().contentItem(), QStringLiteral("tickerBox"))->isVisible());
            QImage image = stage.grab().convertToFormat(QImage::Format_RGB32);
            if (!outputDir().isEmpty())
                image.save(outputDir() + QStringLiteral("/templaterss.png"));
            // The element's percentages applied to the 960 by 540 stage: 10% and 40% give the
            // corner 96,216, and 80% and 20% give the size 768 by 108.
            const QRect box(96, 216, 768, 108);
            const QRect ink = inkOf(image);
            QVERIFY(!ink.isNull());
            // Allows one pixel on each side for edges that fall between pixels. On failure the
            // ink's rectangle is printed, which shows the direction in which the text left the
            // box.
            QVERIFY2(
                box.adjusted(-1, -1, 1, 1).contains(ink),
                qPrintable(QStringLiteral("%1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
            // A line of headlines, not the loading ring.
            QVERIFY2(ink.width() > 200 && ink.height() > 10, qPrintable(QString::number(ink.width())));
            stage.slot()->clear();
            // Objects released with deleteLater() would otherwise wait for an event loop.
            // Delivering those events here destroys them while the asset manager is still
            // installed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The global pointer is cleared before the object behind it is destroyed, so nothing can
        // reach a dead manager in between.
        AssetManager::setInstance(nullptr);
        m_assets.reset();
        m_world.tearDown();
    }
};

// Creates a GUI application, which the window and image grabbing above need.
QTEST_MAIN(TstTemplateRssElement)
#include "tst_templatersselement.moc"
