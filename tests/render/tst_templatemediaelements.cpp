/*
 * Shows template pictures, videos, PDFs, base64 images and SVGs in a real content slot and checks
 * the grabbed pixels, the framing and the parameters given to the player. args() loads an element
 * into the shared m_context, show() finds its view in the registry and hands both to the slot, and
 * content() fetches the resulting controller. Sources are resolved through a lookup that answers
 * from m_answers, and m_gate can hold those answers back to freeze an element in its waiting
 * state. init() rebuilds the world, the cache, the player services and the sources before each
 * test, and cleanup() takes them down in an order that matters.
 */
#include <QtTest>

#include <QColor>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "base/qmlmodule.h"
#include "base/jsontext.h"
#include "fakes/contentstage.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "media/pdfpageswidget.h"
#include "media/videoplayerwidget.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/imageview.h"
#include "render/mediaview.h"
#include "render/templateelementcontext.h"
#include "render/templatemediaelements.h"
#include "render/templatemediasources.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Media);

using Json = nlohmann::ordered_json;

namespace {

const QSize kStage(160, 160);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 200, 0);

bool near(QRgb pixel, const QColor &colour, int tolerance = 8)
{
    return colourNear(pixel, colour, tolerance);
}

// Gives the bytes for args() and parseJson. Each single quote is replaced, so an element whose
// values contain quotes, such as SVG markup, has to be built as a Json value and dumped.
QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

// 300 x 100: blue thirds left and right of a red middle third.
QByteArray bandedPng()
{
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(kBlue);
    // The painter is a temporary: it ends with this statement, so painting is finished before the
    // image is saved.
    QPainter(&image).fillRect(100, 0, 100, 100, kRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Holds the media cache's answers until the test lets them go.
class Gate : public QObject {
    Q_OBJECT
public:
    // Looked at once, when a lookup is made. Setting it later does not stop an answer that has
    // already gone through.
    bool holding = false;
    // Counts lookups when they are made, held ones included, so a test can see that a question was
    // asked before its answer arrives.
    int asks = 0;
    void release()
    {
        // Cleared before the signal goes out, so a lookup made by a waiter that has just resumed
        // is not held again.
        holding = false;
        Q_EMIT released();
    }
Q_SIGNALS:
    void released();
};

namespace {

// The arguments are taken by value because the coroutine can outlive the lookup call that started
// it. The answer is therefore fixed at the time of asking: a later change to m_answers does not
// reach a held lookup. The gate is not touched after the wait.
QCoro::Task<std::optional<QString>> gatedAnswer(QPointer<Gate> gate, std::optional<QString> answer)
{
    if (gate && gate->holding)
        co_await qCoro(gate.data(), &Gate::released);
    co_return answer;
}

// Has nothing to wait for, but isOnline must return a task, and the co_return makes this a
// coroutine that is finished at once.
QCoro::Task<bool> online()
{
    co_return true;
}

} // namespace

class TestTemplateMediaElements : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Serves the splash picture over real HTTP; the other media come from files in the cache
    // folder or from data inside the element.
    QHttpServer m_server;
    quint16 m_port = 0;
    Gate m_gate;
    // Maps a server path to the local file the cache would hold. Keys start with a slash although
    // the elements name their files without one, so 'uploads/banded.png' is looked up as
    // "/uploads/banded.png". A path without an entry is answered with no value.
    QHash<QString, QString> m_answers;
    std::unique_ptr<TemplateMediaSources> m_sources;
    // One context for the whole fixture. ContentArgs only point at it, so a second args() call
    // also changes what earlier arguments see through their element pointer.
    TemplateElementContext m_context;
    // Engines are created for the owner that the player passes in. The QPointers turn null when an
    // engine is destroyed, so check one before use.
    std::vector<QPointer<FakePlayerEngine>> m_engines;

    std::unique_ptr<AssetManager> m_cache;

    // The media cache's own folder, where the player finds cached copies by name.
    QString cacheDir() const { return m_world.path(QStringLiteral("support/AssetsVT")); }
    ServerConnection server() const
    {
        // The port is known only after initTestCase() has started the server; until then it is 0.
        return {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QString::number(m_port)};
    }

    // The element's context as the template's element view hands it over.
    ContentArgs args(const QByteArray &element, const QString &contentType)
    {
        // Dereferenced without a check, so the element text must be valid JSON.
        m_context.element = *parseJson(element);
        // Only the fields set here are renewed. Others, such as splashUrl, keep their value until
        // init() replaces the whole context.
        m_context.box = ElementBox{};
        m_context.box.width = kStage.width();
        m_context.box.height = kStage.height();
        m_context.templateId = QStringLiteral("tpl-9");
        m_context.server = server();
        m_context.sources = m_sources.get();
        m_context.contentType = contentType;
        ContentArgs a;
        a.objectType = readString(m_context.element, "elementType");
        a.object = m_context.element;
        a.server = server();
        // A pointer and not a copy: a test may still change m_context between this call and
        // show(), as the splash test does.
        a.element = &m_context;
        return a;
    }

    static void show(ContentStage &stage, const QString &type, const ContentArgs &a)
    {
        const ContentViewType *view = ContentViewRegistry::instance().find(type);
        QVERIFY(view);
        // The key is the same for each call, so showing an element twice in one stage is a rebuild
        // of the same entry and not a switch to another.
        stage.slot()->show(QStringLiteral("template_element_x"), *view, a);
    }

    template <typename T> static T *content(ContentStage &stage)
    {
        // An "element:media" view wraps the picture, video or PDF it chose, so the wanted object
        // is one level down. Other views are the controller themselves. The result is null while
        // the slot has no current controller or when the type differs, so wait for the controller
        // first.
        auto *media = qobject_cast<TemplateMediaElement *>(stage.slot()->currentController());
        return media ? qobject_cast<T *>(media->content()) : qobject_cast<T *>(stage.slot()->currentController());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before any registry lookup of the "element:" types used below.
        registerTemplateMediaElements();
        // The picture is found through the PLAYER_SOURCE_DIR environment variable, which whatever
        // runs the test must set.
        ImageView::setFallbackPicturePath(qEnvironmentVariable("PLAYER_SOURCE_DIR") +
                                          QStringLiteral("/assets/images/Vector.png"));
        m_server.route("/pic/green.png", [] { return QHttpServerResponse("image/png", solidPng(kGreen, {40, 40})); });
        // Port 0 lets the system choose a free one, so parallel runs don't collide; a result of 0
        // means that listening failed.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void cleanupTestCase() { TemplateVideoElement::setPlayerServices({}); }

    void init()
    {
        QVERIFY(m_world.setUp());
        QVERIFY(QDir().mkpath(cacheDir()));
        m_world.openStores();
        AssetManager::Options options = cacheOptions(m_world);
        m_cache = std::make_unique<AssetManager>(options);
        // Blocks until the coroutine is done while events keep running, so the cache is ready
        // before anything refers to it.
        QCoro::waitFor(m_cache->initialize());
        // The folder is different state for each world, so it is set here and again for the player
        // services below, and not once in initTestCase().
        MediaView::setLocalRoots({cacheDir()});
        m_gate.holding = false;
        m_gate.asks = 0;
        m_answers.clear();
        m_engines.clear();
        m_context = TemplateElementContext{};
        VideoPlayerServices services;
        // Each player gets a fake engine in place of a real one, and the test keeps a weak
        // reference to see which source was opened. The services outlive a single test, and this
        // lambda captures the fixture, so they are emptied again in cleanup().
        services.playerFactory = [this](QObject *owner) {
            auto *engine = new FakePlayerEngine(owner);
            m_engines.emplace_back(engine);
            return VideoPlayerSurface{engine, nullptr};
        };
        services.localRoots = QStringList{cacheDir()};
        // A plain pointer into m_cache, valid only until cleanup() resets the cache.
        services.assets = m_cache.get();
        services.followApplicationState = false;
        TemplateVideoElement::setPlayerServices(services);
        m_sources = std::make_unique<TemplateMediaSources>();
        TemplateAssetLookup lookup;
        // Only the path decides the answer; the other arguments are ignored. The count goes up
        // before the gate is consulted, and the answer is copied at that moment.
        lookup.getAssetUrl = [this](QString path, QString, QString, QString, bool, AssetUrlOptions) {
            ++m_gate.asks;
            std::optional<QString> answer;
            if (m_answers.contains(path))
                answer = m_answers.value(path);
            return gatedAnswer(&m_gate, answer);
        };
        // This second way to a cached file finds nothing, so what a test resolves has to come from
        // getAssetUrl and m_answers.
        lookup.getAsset = [](const QString &) { return std::optional<QString>(); };
        lookup.isOnline = [] { return online(); };
        m_sources->setLookup(lookup);
    }

    void cleanup()
    {
        // Held lookups are let go first, while the sources they report to still exist. The player
        // services are emptied before the cache they point to is destroyed, and the world goes
        // last because the cache folder lies inside it.
        m_gate.release();
        m_sources.reset();
        TemplateVideoElement::setPlayerServices({});
        m_cache.reset();
        MediaView::setLocalRoots({});
        m_world.tearDown();
    }

    void kindByContentType_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<int>("kind");
        using K = TemplateMediaElement::Kind;
        // Mixed case shows that the content type is compared without regard to case.
        QTest::newRow("Video/MP4") << "Video/MP4" << int(K::Video);
        QTest::newRow("application/pdf") << "application/pdf" << int(K::Pdf);
        QTest::newRow("image/png") << "image/png" << int(K::Image);
        // With no content type the element type "media" arrives here, which matches neither video
        // nor PDF and so ends as a picture.
        QTest::newRow("no content type: the element type") << "media" << int(K::Image);
    }

    void kindByContentType()
    {
        QFETCH(QString, contentType);
        QFETCH(int, kind);
        QCOMPARE(int(TemplateMediaElement::kindFor(contentType)), kind);
    }

    void pictureCoversItsBox()
    {
        // The picture is 300 x 100 and the box 160 x 160. Covering scales by 1.6 to 480 x 160 and
        // cuts 160 from each side, which leaves exactly the red middle third. Any blue in the box
        // means a wrong scale or a crop off centre.
        QVERIFY(writeFile(cacheDir() + QStringLiteral("/banded.png"), bandedPng()));
        m_answers.insert(QStringLiteral("/uploads/banded.png"), cacheDir() + QStringLiteral("/banded.png"));
        ContentStage stage(kStage);
        const ContentArgs a =
            args(json("{'templateElementId':'e1','elementType':'media','elementData':{},"
                      "'assignedObject':{'contentType':'image/png','filePath':'uploads/banded.png'}}"),
                 QStringLiteral("image/png"));
        const ElementFraming framing =
            ContentViewRegistry::instance().find(QStringLiteral("element:media"))->framing(a);
        QVERIFY(framing.placed);
        // The white default makes a missing background fail here, as it must be set explicitly to
        // transparent.
        QCOMPARE(framing.background.value_or(Qt::white), QColor(Qt::transparent));
        show(stage, QStringLiteral("element:media"), a);
        // The slot makes a controller current on its own time, and the guard keeps the property
        // read off a null pointer while polling.
        QTRY_VERIFY(stage.slot()->currentController() && stage.slot()->currentController()->property("ready").toBool());
        auto *image = content<TemplateImageElement>(stage);
        QVERIFY(image);
        QCOMPARE(image->location(), cacheDir() + QStringLiteral("/banded.png"));
        // The middle of the wide picture fills the square box edge to edge.
        const QImage frame = stage.grab();
        for (const QPoint &p : {QPoint(2, 2), QPoint(157, 2), QPoint(80, 80), QPoint(2, 157), QPoint(157, 157)})
            QVERIFY2(near(frame.pixel(p), kRed), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));

        // The same element again resolves through the memo: the cache is not asked again.
        const int asks = m_gate.asks;
        show(stage, QStringLiteral("element:media"), a);
        // Gives an unwanted lookup time to show up; without the wait the count would be compared
        // too early.
        QTest::qWait(50);
        QCOMPARE(m_gate.asks, asks);
        // A download of its file: the memo goes and the next build asks again, the picture staying meanwhile.
        m_gate.holding = true;
        // The download is reported by bare file name and still has to match the element's
        // 'uploads/banded.png'. The gate is held beforehand so that the rebuild stays unresolved.
        QVERIFY(m_sources->onAssetDownloaded(QStringLiteral("banded.png")));
        show(stage, QStringLiteral("element:media"), a);
        // The lookup is counted although its answer is held, which proves that the old picture
        // below is drawn while the new one is pending. cleanup() lets the answer go.
        QTRY_COMPARE(m_gate.asks, asks + 1);
        QVERIFY(near(stage.grab().pixel(80, 80), kRed));
    }

    void videoShowsSplashWhileWaiting()
    {
        QVERIFY(writeFile(cacheDir() + QStringLiteral("/clip.mp4"), "clip"));
        // Only the optimised path has an answer, so the video can't resolve unless
        // optimizationPath is asked for; filePath alone would find nothing.
        m_answers.insert(QStringLiteral("/media/opt/clip.mp4"), cacheDir() + QStringLiteral("/clip.mp4"));
        m_gate.holding = true;
        ContentStage stage(kStage);
        ContentArgs a = args(json("{'templateElementId':'v1','elementType':'media','elementData':{'muted':true},"
                                  "'assignedObject':{'contentType':'video/mp4','mediaId':77,'name':'Clip',"
                                  "'optimizationPath':'media/opt/clip.mp4','filePath':'media/clip.mp4'}}"),
                             QStringLiteral("video/mp4"));
        // Set after args() and still effective, because the arguments point at m_context. It must
        // be in place before show() builds the element.
        m_context.splashUrl = server().baseUrl() + QStringLiteral("/pic/green.png");
        QVERIFY(!ContentViewRegistry::instance().find(QStringLiteral("element:media"))->framing(a).background);
        show(stage, QStringLiteral("element:media"), a);
        QTRY_VERIFY(stage.slot()->currentController() && stage.slot()->currentController()->property("ready").toBool());
        auto *video = content<TemplateVideoElement>(stage);
        QVERIFY(video);
        // The element counts as ready while its source is unresolved, so the slot shows it with
        // the splash and does not wait for the video.
        QVERIFY(video->waiting());
        QTRY_VERIFY(near(stage.grab().pixel(80, 80), kGreen));
        QVERIFY(near(stage.grab().pixel(2, 2), kGreen));

        m_gate.release();
        QTRY_VERIFY(!video->waiting());
        QVERIFY(!video->unavailable());
        // Without parameters this gives default ones, so the comparisons fail cleanly where
        // dereferencing an empty optional would be undefined.
        const VideoPlayerParams params = video->playerParams().value_or(VideoPlayerParams{});
        QCOMPARE(params.url, cacheDir() + QStringLiteral("/clip.mp4"));
        QCOMPARE(params.sourceKind, QStringLiteral("assets"));
        // Local playback still carries both server addresses: networkUrl is built from
        // optimizationPath and filePath from the element's filePath, each with the base URL in
        // front.
        QCOMPARE(params.networkUrl.value_or(QString()), server().baseUrl() + QStringLiteral("/media/opt/clip.mp4"));
        QCOMPARE(params.filePath.value_or(QString()), server().baseUrl() + QStringLiteral("/media/clip.mp4"));
        // The JSON number 77 becomes text, and the media id doubles as the content id.
        QCOMPARE(params.mediaId, QStringLiteral("77"));
        QCOMPARE(params.contentId, QStringLiteral("77"));
        QCOMPARE(params.contentName, QStringLiteral("Clip"));
        QCOMPARE(params.source.value_or(QString()), QStringLiteral("template"));
        // The template's id travels in the schedule id field, next to the source "template".
        QCOMPARE(params.scheduleId.value_or(QString()), QStringLiteral("tpl-9"));
        QVERIFY(params.muted);
        QVERIFY(params.shouldLoop);
        QTRY_VERIFY(qobject_cast<VideoPlayerWidget *>(video->playerSlot()->currentController()));
        // The player opens its source on its own clock.
        const auto opened = [this] {
            return !m_engines.empty() && m_engines.back() && !m_engines.back()->source.isEmpty();
        };
        // The world's clock moves only when told to. Each round advances it by 50 ms and then runs
        // real events for 5 ms, so up to 2.5 s of player time pass in about a quarter of a second.
        // The loop ends as soon as an engine has a source.
        for (int i = 0; i < 50 && !opened(); ++i) {
            m_world.clock->advance(50);
            QTest::qWait(5);
        }
        QVERIFY(opened());
        QCOMPARE(m_engines.back()->source, cacheDir() + QStringLiteral("/clip.mp4"));
    }

    void videoParams_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("contentId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("muted");

        // The content id comes from the first value present: the media id, then the assigned
        // object's id, then the element id, then a fixed text. This row has no mediaId, so 5 wins
        // over 'e7'. The text 'true' does not mute, and a missing name becomes "Video".
        QTest::newRow("a network source is a url; the id when there is no media id")
            << json("{'elementID':'e7','assignedObject':{'id':5},'elementData':{'muted':'true'}}")
            << "http://cdn.test/a.mp4"
            << "url"
            << "5"
            << "Video" << false;
        QTest::newRow("a file URL is an asset; the element id when neither id is there")
            << json("{'elementID':'e7','assignedObject':{},'elementData':{'muted':true}}") << "file:///c/a.mp4"
            << "assets"
            << "e7"
            << "Video" << true;
        QTest::newRow("a drive path counts as a url; the last resort id")
            << json("{'assignedObject':{'name':'N'}}") << "C:/v/a.mp4"
            << "url"
            << "video_element"
            << "N" << false;
    }

    void videoParams()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, source);
        QFETCH(QString, kind);
        QFETCH(QString, contentId);
        QFETCH(QString, name);
        QFETCH(bool, muted);
        // Needs no stage and no args(): the context is the empty one from init(), so the results
        // depend on the element and the source alone.
        const VideoPlayerParams params = TemplateVideoElement::paramsFor(m_context, *parseJson(element), source);
        QCOMPARE(params.sourceKind, kind);
        QCOMPARE(params.contentId, contentId);
        QCOMPARE(params.contentName, name);
        QCOMPARE(params.muted, muted);
        // No row gives the assigned object a filePath, and the field must then stay unset and not
        // hold a bare server address.
        QVERIFY(!params.filePath);
    }

    void videoWithoutSourceIsUnavailable()
    {
        ContentStage stage(kStage);
        show(stage, QStringLiteral("element:media"),
             args(json("{'elementType':'media','assignedObject':{'contentType':'video/mp4'}}"),
                  QStringLiteral("video/mp4")));
        // A video with nothing to play still becomes ready, so the slot can show the placeholder
        // and does not wait for ever.
        QTRY_VERIFY(stage.slot()->currentController() && stage.slot()->currentController()->property("ready").toBool());
        auto *video = content<TemplateVideoElement>(stage);
        QVERIFY(video);
        QTRY_VERIFY(video->unavailable());
        QQuickItem *placeholder = findItem(stage.slot(), QStringLiteral("templateVideoUnavailable"));
        QVERIFY(placeholder && placeholder->isVisible());
    }

    void pdfWithoutPagesTakesNoSpace()
    {
        ContentStage stage(kStage);
        const ContentArgs a = args(json("{'elementType':'media','elementData':{'pdfPageImagePaths':[]},"
                                        "'assignedObject':{'contentType':'application/pdf'}}"),
                                   QStringLiteral("application/pdf"));
        // With an empty page list the framing already says that the element takes no place, before
        // any view is built.
        QVERIFY(!ContentViewRegistry::instance().find(QStringLiteral("element:media"))->framing(a).placed);
        show(stage, QStringLiteral("element:media"), a);
        QTRY_VERIFY(stage.slot()->currentController() && stage.slot()->currentController()->property("ready").toBool());
        auto *pdf = content<TemplatePdfElement>(stage);
        QVERIFY(pdf);
        QVERIFY(!pdf->waiting());
        QVERIFY(!pdf->pagesSlot()->currentController());
        // No pages means no lookups, so the element is not waiting even though nothing was
        // answered.
        QCOMPARE(m_gate.asks, 0);
    }

    void pdfShowsProgressUntilPages()
    {
        QVERIFY(writeFile(cacheDir() + QStringLiteral("/p1.png"), solidPng(kBlue, {40, 60})));
        m_answers.insert(QStringLiteral("/docs/p1.png"), cacheDir() + QStringLiteral("/p1.png"));
        m_gate.holding = true;
        ContentStage stage(kStage);
        const ContentArgs a = args(json("{'templateElementId':'d1','elementType':'media',"
                                        "'elementData':{'pdfPageImagePaths':['docs/p1.png']},"
                                        "'assignedObject':{'contentType':'application/pdf'}}"),
                                   QStringLiteral("application/pdf"));
        const ElementFraming framing =
            ContentViewRegistry::instance().find(QStringLiteral("element:media"))->framing(a);
        QVERIFY(framing.placed);
        QCOMPARE(framing.background.value_or(Qt::white), QColor(Qt::transparent));
        show(stage, QStringLiteral("element:media"), a);
        // While its page is held back the element may still be pending in the slot and not yet
        // current, so whichever controller exists is taken. content() looks only at the current
        // one and could give null here.
        auto *media = qobject_cast<TemplateMediaElement *>(
            stage.slot()->pendingController() ? stage.slot()->pendingController() : stage.slot()->currentController());
        QVERIFY(media);
        // The wrapper can exist before its content does.
        QTRY_VERIFY(media->content());
        auto *pdf = qobject_cast<TemplatePdfElement *>(media->content());
        QVERIFY(pdf && pdf->waiting());

        m_gate.release();
        QTRY_VERIFY(!pdf->waiting());
        // The page list holds the resolved local file and not the path named in the element.
        QCOMPARE(pdf->pages(), QStringList{cacheDir() + QStringLiteral("/p1.png")});
        QTRY_VERIFY(qobject_cast<PdfPagesWidget *>(pdf->pagesSlot()->currentController()));
        // Pages stretched to the box.
        QTRY_VERIFY(near(stage.grab().pixel(2, 2), kBlue));
        QVERIFY(near(stage.grab().pixel(157, 157), kBlue));
    }

    void base64PngDrawsInsideItsBox()
    {
        ContentStage stage(kStage);
        const QString png = QString::fromLatin1(solidPng(kRed, {80, 40}).toBase64());
        // The escaped \n puts a line break after the first 20 characters of the base64 text, which
        // the element has to cope with when decoding.
        const QByteArray element = "{\"elementType\":\"base64element\",\"elementData\":{\"base64Src\":"
                                   "\"data:image/png;base64," +
                                   png.left(20).toLatin1() + "\\n" + png.mid(20).toLatin1() + "\"}}";
        const ContentArgs a = args(element, QStringLiteral("base64element"));
        QVERIFY(!ContentViewRegistry::instance().find(QStringLiteral("element:base64element"))->framing(a).background);
        show(stage, QStringLiteral("element:base64element"), a);
        QTRY_VERIFY(stage.slot()->currentController() && stage.slot()->currentController()->property("ready").toBool());
        // Fitted inside: a band across the middle, nothing above it.
        QTRY_VERIFY(near(stage.grab().pixel(80, 80), kRed));
        // The 80 x 40 picture doubles to 160 x 80 and covers y from 40 to 120. So the left edge at
        // half height is red, while y = 10 lies above the band.
        QVERIFY(near(stage.grab().pixel(2, 80), kRed));
        QVERIFY(!near(stage.grab().pixel(80, 10), kRed));
    }

    void svgMarkupChoosesItsFit_data()
    {
        QTest::addColumn<QString>("svg");
        QTest::addColumn<QString>("fit");
        QTest::newRow("no attribute: contain") << "<svg viewBox='0 0 2 1'/>"
                                               << "contain";
        // Both the spaces around the equals sign and the capitals must be accepted, as the
        // attribute is read from raw markup.
        QTest::newRow("none in double quotes, blanks around =") << "<svg preserveAspectRatio = \"NONE\"/>"
                                                                << "fill";
        QTest::newRow("none in single quotes") << "<svg preserveAspectRatio='none'/>"
                                               << "fill";
        QTest::newRow("another value") << "<svg preserveAspectRatio='xMidYMid meet'/>"
                                       << "contain";
    }

    void svgMarkupChoosesItsFit()
    {
        QFETCH(QString, svg);
        QFETCH(QString, fit);
        // The double braces matter: a list of pairs that start with a string becomes an object,
        // while a single pair would become a two-element array.
        Json element = {{"elementType", "svgelement"}, {"elementData", {{"svgSrc", svg.toStdString()}}}};
        const ContentArgs a = args(QByteArray::fromStdString(element.dump()), QStringLiteral("svgelement"));
        QCOMPARE(ContentViewRegistry::instance().find(QStringLiteral("element:svgelement"))->framing(a).background,
                 std::optional<QColor>(QColor(Qt::transparent)));
        // Built directly, without a stage, because the fit is read from the markup and needs no
        // drawing.
        TemplateSvgElement view(a);
        QCOMPARE(view.fit(), fit);
        QCOMPARE(view.svg(), svg);
    }

    void svgDrawsInItsBox_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("fills");

        // The %1 is the place for an optional attribute. The drawing is twice as wide as high, so
        // contained in the 160 box it covers y from 40 to 120.
        const QString wide = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 1'%1>"
                                            "<rect width='2' height='1' fill='#ff0000'/></svg>");
        QTest::newRow("markup, contained: a band across the middle") << "svgelement"
                                                                     << "svgSrc" << wide.arg(QString()) << false;
        QTest::newRow("markup with preserveAspectRatio none: stretched over the box")
            << "svgelement"
            << "svgSrc" << wide.arg(QStringLiteral(" preserveAspectRatio=\"none\"")) << true;
        QTest::newRow("a percent-encoded SVG data URI in base64Src")
            << "base64element"
            << "base64Src"
            << QStringLiteral("data:image/svg+xml;charset=utf-8,") +
                   QString::fromLatin1(QUrl::toPercentEncoding(wide.arg(QString())))
            << false;
    }

    void svgDrawsInItsBox()
    {
        QFETCH(QString, type);
        QFETCH(QString, key);
        QFETCH(QString, source);
        QFETCH(bool, fills);
        Json element = {{"elementType", type.toStdString()},
                        {"elementData", {{key.toStdString(), source.toStdString()}}}};
        ContentStage stage(kStage);
        // The type serves as both the registry name and the content type, so one test body covers
        // SVG markup and the data URI.
        show(stage, QStringLiteral("element:") + type, args(QByteArray::fromStdString(element.dump()), type));
        QTRY_VERIFY(stage.slot()->currentController() && stage.slot()->currentController()->property("ready").toBool());
        QTRY_VERIFY(near(stage.grab().pixel(80, 80), kRed));
        QVERIFY(near(stage.grab().pixel(2, 80), kRed));
        // The point at y = 10 separates the two fits: it is red only when the drawing is stretched
        // over the whole box. The two points at half height are red either way and show that
        // something was drawn.
        QCOMPARE(near(stage.grab().pixel(80, 10), kRed), fills);
    }
};

// Creates an application object, which the windows, the timers and the HTTP server used here need.
QTEST_MAIN(TestTemplateMediaElements)
#include "tst_templatemediaelements.moc"
