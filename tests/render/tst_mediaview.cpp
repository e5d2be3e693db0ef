/*
 * Checks how a media item becomes a picture, a video, an audio or a document on the stage, and
 * which file or address it is opened from. A fake environment answers for the location of an item
 * and the pages of a document, at once or when a test lets it. Pictures are really fetched from an
 * HTTP server inside the test and judged by pixels of the grabbed stage. Players and documents are
 * replaced by probes that paint one colour and keep what they were handed; these are installed
 * before each test and withdrawn after it.
 */
#include <QtTest>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "base/qmlmodule.h"
#include "base/signalwait.h"
#include "base/jsontext.h"
#include "fakes/contentstage.h"
#include "fakes/fakemediapeer.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "render/imageview.h"
#include "render/mediaview.h"

PLAYER_IMPORT_QML_MODULE(Render);

using Json = nlohmann::ordered_json;

namespace {

// Marks an absent optional in the tables, where an empty string is a value of its own.
const QString kNone = QStringLiteral("<none>");
// 16:9, while the served pictures are 4:3; the pixel positions in the tests are worked out from
// this size.
const QSize kStage(320, 180);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kFallbackGrey(0xA0, 0xA0, 0xA0);

bool near(QRgb pixel, const QColor &colour, int tolerance = 6)
{
    return colourNear(pixel, colour, tolerance);
}

// JSON written with single quotes, so that the tables read easily.
QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

QString optionalText(const std::optional<QString> &value)
{
    return value ? *value : kNone;
}

} // namespace

// The main screen as far as the media view sees it: answers that a test holds back until it lets them go.
class FakeEnvironment : public QObject, public ContentEnvironment {
    Q_OBJECT
public:
    std::optional<QString> location;
    bool holdLocation = false;
    int locationAsks = 0;

    QStringList pages;
    bool holdPages = false;
    QHash<QString, QStringList> stored;
    int stores = 0;

    // A QCoro task starts running when it is called, so an ask is counted even while its answer is
    // held. location is read after the wait: what counts is its value at the time of release.
    QCoro::Task<std::optional<QString>> getElementData(Json, QString) override
    {
        ++locationAsks;
        if (holdLocation)
            co_await waitForSignal(this, &FakeEnvironment::released);
        // A copy: the task library moves out of a named lvalue handed to co_return.
        std::optional<QString> answer = location;
        co_return answer;
    }
    QCoro::Task<QStringList> resolvePdfPageUrls(Json) override
    {
        if (holdPages)
            co_await waitForSignal(this, &FakeEnvironment::released);
        QStringList answer = pages;
        co_return answer;
    }
    QStringList cachedPdfPages(const QString &key) const override { return stored.value(key); }
    void storePdfPages(const QString &key, const QStringList &list) override
    {
        ++stores;
        stored.insert(key, list);
    }
    // The flags fall before the signal, so that a question asked while the waiting ones resume is
    // answered at once; otherwise it would wait for a signal that has already gone out. One call
    // wakes all the asks held.
    void release()
    {
        holdLocation = false;
        holdPages = false;
        Q_EMIT released();
    }

Q_SIGNALS:
    void released();
};

// Stands for a player: one colour, and what it was handed.
class ChildProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor colour READ colour CONSTANT)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    ChildProbe(const MediaChildSpec &s, QColor c) : spec(s), m_colour(c) {}
    QColor colour() const { return m_colour; }
    // Constantly ready, so the readiness of the media view depends on the child being there and
    // not on its loading.
    bool ready() const { return true; }

    // Replaced on each update, so a test can keep its pointer to the probe and see the newest
    // spec.
    MediaChildSpec spec;
    int updates = 0;

Q_SIGNALS:
    void readyChanged();

private:
    QColor m_colour;
};

class TestMediaView : public QObject {
    Q_OBJECT

private:
    TestWorld m_world;
    // Started once in initTestCase() and kept for all tests, while m_world is set up anew for
    // each.
    QHttpServer m_server;
    quint16 m_port = 0;
    QHash<QString, QByteArray> m_served;
    // Counts each request to the route, found or not; init() sets it back.
    int m_requests = 0;
    // The fixture does not own the probes. QPointer turns null when one is deleted, so no dangling
    // pointer stays in the list.
    QList<QPointer<ChildProbe>> m_children;
    std::unique_ptr<FakeEnvironment> m_env;

    QString cacheDir() const { return m_world.path(QStringLiteral("cache")); }
    QString outsideDir() const { return m_world.path(QStringLiteral("outside")); }
    ServerConnection server() const
    {
        return {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QString::number(m_port)};
    }
    QString served(const QString &name) const { return server().baseUrl() + QStringLiteral("/pic/") + name; }

    // The tables are filled before init() has set up the world, so they name the folders and the
    // server by placeholders, which the test replaces once they exist. The replacement is plain
    // text: $CACHE2 becomes the cache folder's path with a 2 behind it, a sibling folder.
    QString expand(QString text) const
    {
        text.replace(QLatin1String("$SERVER"), server().baseUrl());
        text.replace(QLatin1String("$CACHE"), cacheDir());
        text.replace(QLatin1String("$OUTSIDE"), outsideDir());
        return text;
    }

    // The environment is lent as a raw pointer, so a stage must be gone before cleanup() drops
    // m_env; the tests keep their stages as locals.
    ContentArgs args(const Json &object) const
    {
        ContentArgs a;
        a.objectType = QStringLiteral("media");
        a.object = object;
        a.server = server();
        a.environment = m_env.get();
        return a;
    }

    static Json picture() { return Json{{"mediaId", 5}, {"name", "Poster"}, {"mediaType", "image/png"}}; }

    MediaView *mediaView(ContentStage &stage) const
    {
        return qobject_cast<MediaView *>(stage.slot()->currentController());
    }
    static ContentSlot *innerSlot(MediaView *view) { return view ? view->childSlot() : nullptr; }

    // Registers a QML file with one function that makes the controller and one that updates it.
    // Making adds a probe to m_children, so the size of that list tells how many children were
    // built; an update keeps the probe and swaps its spec.
    void installChild(MediaChildKind kind, QColor colour, const QString &qml)
    {
        MediaView::setChildView(kind, {QUrl::fromLocalFile(qml),
                                       [this, colour](const MediaChildSpec &spec) {
                                           auto *probe = new ChildProbe(spec, colour);
                                           m_children << probe;
                                           return probe;
                                       },
                                       [](QObject *controller, const MediaChildSpec &spec) {
                                           auto *probe = qobject_cast<ChildProbe *>(controller);
                                           probe->spec = spec;
                                           ++probe->updates;
                                       }});
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString assets = qEnvironmentVariable("PLAYER_SOURCE_DIR") + QStringLiteral("/assets");
        const QString fallback = assets + QStringLiteral("/images/Vector.png");
        // A wrong PLAYER_SOURCE_DIR is caught here, with the path in the message, and not later as
        // a wrong colour in some test.
        QVERIFY2(!QImage(fallback).isNull(), qPrintable(fallback));
        ImageView::setFallbackPicturePath(fallback);

        m_served.insert(QStringLiteral("red.png"), solidPng(kRed, QSize(160, 120)));
        m_served.insert(QStringLiteral("blue.png"), solidPng(kBlue, QSize(160, 120)));
        // Starts like a PNG and goes on as plain text: the request succeeds and only the decoding
        // fails, unlike gone.png, which the server answers with not found.
        m_served.insert(QStringLiteral("broken.png"), QByteArrayLiteral("\x89PNG\r\n\x1a\n not a picture at all"));
        m_server.route("/pic/<arg>", [this](const QString &name) {
            ++m_requests;
            if (!m_served.contains(name))
                return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
            return QHttpServerResponse("image/png", m_served.value(name));
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        QVERIFY(QDir().mkpath(cacheDir()));
        QVERIFY(QDir().mkpath(outsideDir()));
        // The allowed folders are set through a static call and the cache folder belongs to the
        // new world, so this is repeated for each test.
        MediaView::setLocalRoots({cacheDir()});
        m_env = std::make_unique<FakeEnvironment>();
        m_children.clear();
        m_requests = 0;
        const QString qml = m_world.path(QStringLiteral("Child.qml"));
        QVERIFY(writeFile(qml, "import QtQuick\nRectangle { required property QtObject controller; "
                               "color: controller.colour }\n"));
        // Each kind has its own colour, so a grabbed frame tells which child is on the stage.
        installChild(MediaChildKind::Video, QColor(0, 160, 0), qml);
        installChild(MediaChildKind::Audio, QColor(230, 230, 0), qml);
        installChild(MediaChildKind::Document, QColor(200, 0, 200), qml);
    }

    void cleanup()
    {
        // The functions installed in init() point to this fixture, and the QML file beside them
        // belongs to the world that is torn down next, so they are taken out first.
        for (MediaChildKind kind : {MediaChildKind::Video, MediaChildKind::Audio, MediaChildKind::Document})
            MediaView::setChildView(kind, {});
        m_env.reset();
        m_world.tearDown();
    }

    void itemChoice_data()
    {
        // The view column tells which of the others count: a picture is checked by its target
        // alone, the fallback picture by nothing more, and a player by all the columns.
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("sourceKind");
        QTest::addColumn<QString>("rawFallback");
        QTest::addColumn<QString>("networkUrl");
        QTest::addColumn<int>("duration");

        using V = MediaItemChoice::View;
        const QString base = QStringLiteral("http://10.0.0.5:8080");
        // The extension of the location outranks the media type, upper case included. The relative
        // filePath, put behind the server address, gives both the raw fallback and the network
        // address.
        QTest::newRow("an upper-case .MP4 is a video whatever the media type says")
            << json("{'mediaId':7,'name':'Clip','mediaType':'audio/mpeg','filePath':'media/CLIP.MP4'}")
            << "http://cdn.test/media/CLIP.MP4" << int(V::Video) << "video_7"
            << "http://cdn.test/media/CLIP.MP4"
            << "url" << base + "/media/CLIP.MP4" << base + "/media/CLIP.MP4" << -1;
        // Audio gets no source kind and no further addresses; the duration is handed on.
        QTest::newRow(".mp3 is audio even when the media type names video")
            << json("{'mediaId':7,'name':'Song','mediaType':'video/mp4','durationInSeconds':30}")
            << "http://cdn.test/a/song.mp3" << int(V::Audio) << "audio_7"
            << "http://cdn.test/a/song.mp3"
            << "" << kNone << kNone << 30;
        QTest::newRow(".m3u8 is a video, a text id stays as it is in the key")
            << json("{'mediaId':'m-3','mediaType':''}") << "http://cdn.test/hls/master.m3u8" << int(V::Video)
            << "video_m-3"
            << "http://cdn.test/hls/master.m3u8"
            << "url" << kNone << kNone << -1;
        QTest::newRow("no known extension and a media type of neither: a picture")
            << json("{'mediaId':7,'mediaType':'image/jpeg'}") << "http://cdn.test/img/photo.jpg" << int(V::Picture)
            << ""
            << "http://cdn.test/img/photo.jpg"
            << "" << kNone << kNone << -1;
        QTest::newRow("no known extension and a video media type: a video")
            << json("{'mediaId':7,'mediaType':'video/x-stream'}") << "http://cdn.test/stream/abc" << int(V::Video)
            << "video_7"
            << "http://cdn.test/stream/abc"
            << "url" << kNone << kNone << -1;
        // The location ends in ?x=1 and not in .mp4, so the extension is not recognised and
        // image/png decides.
        QTest::newRow("a query after the extension is classed by the media type")
            << json("{'mediaId':7,'mediaType':'image/png'}") << "http://cdn.test/clip.mp4?x=1" << int(V::Picture) << ""
            << "http://cdn.test/clip.mp4?x=1"
            << "" << kNone << kNone << -1;
        QTest::newRow("a media type naming both, unknown extension: video")
            << json("{'mediaId':7,'mediaType':'video/audio'}") << "http://cdn.test/x.bin" << int(V::Video) << "video_7"
            << "http://cdn.test/x.bin"
            << "url" << kNone << kNone << -1;
        // With no location the server address becomes the target itself, so no raw fallback is
        // left beside it. The suffix _fallback gives the child another key than the one it gets
        // once a location is known.
        QTest::newRow("no location, video: the server address with one / and the fallback key")
            << json("{'mediaId':7,'mediaType':'video/mp4','filePath':'media/a.mp4'}") << kNone << int(V::Video)
            << "video_7_fallback" << base + "/media/a.mp4"
            << "url" << kNone << base + "/media/a.mp4" << -1;
        QTest::newRow("no location, audio: the fallback key")
            << json("{'mediaId':7,'mediaType':'audio/mpeg','filePath':'/media/a.mp3'}") << kNone << int(V::Audio)
            << "audio_7_fallback" << base + "/media/a.mp3"
            << "" << kNone << kNone << -1;
        QTest::newRow("no location, neither: the fallback picture")
            << json("{'mediaId':7,'mediaType':'image/png','filePath':'media/a.png'}") << kNone
            << int(V::FallbackPicture) << ""
            << ""
            << "" << kNone << kNone << -1;
        QTest::newRow("an http file path is the raw address as it is")
            << json("{'mediaId':7,'filePath':'https://files.test/a.mp4'}") << "http://cdn.test/a.mp4" << int(V::Video)
            << "video_7"
            << "http://cdn.test/a.mp4"
            << "url"
            << "https://files.test/a.mp4"
            << "https://files.test/a.mp4" << -1;
        // Three addresses at once: the file to play, the raw address from filePath, and the
        // network address, which prefers optimizationPath where there is one.
        QTest::newRow("a cached video plays from its file, with the network address of its optimised source")
            << json("{'mediaId':7,'filePath':'media/clip.mp4','optimizationPath':'media/opt/clip.mp4'}")
            << "$CACHE/clip.mp4" << int(V::Video) << "video_7"
            << "$CACHE/clip.mp4"
            << "assets" << base + "/media/clip.mp4" << base + "/media/opt/clip.mp4" << -1;
        QTest::newRow("a file URL inside the cache opens the file")
            << json("{'mediaId':7}") << "file://$CACHE/pic.jpg" << int(V::Picture) << ""
            << "$CACHE/pic.jpg"
            << "" << kNone << kNone << -1;
        // The file exists, but its path lies outside the allowed folder, so it is put behind the
        // server address instead of being opened.
        QTest::newRow("a local picture outside the cache is asked of the server")
            << json("{'mediaId':7}") << "$OUTSIDE/pic.jpg" << int(V::Picture) << "" << base + "$OUTSIDE/pic.jpg"
            << "" << kNone << kNone << -1;
        // $CACHE2 begins with the same letters as the cache folder, so a bare comparison of
        // beginnings would let it in; the match must end at a folder boundary.
        QTest::newRow("a folder that only starts like the cache is outside it")
            << json("{'mediaId':7}") << "$CACHE2/pic.jpg" << int(V::Picture) << "" << base + "$CACHE2/pic.jpg"
            << "" << kNone << kNone << -1;
        // The text begins with the cache folder, but .. leads to the sibling folder; the path has
        // to be resolved before it is compared.
        QTest::newRow(".. out of the cache is asked of the server")
            << json("{'mediaId':7}") << "$CACHE/../outside/pic.jpg" << int(V::Picture) << ""
            << base + "$CACHE/../outside/pic.jpg"
            << "" << kNone << kNone << -1;
        // The name lies inside the cache and has no .. in it; only following the link shows that
        // the file is elsewhere. The address keeps the link's own path.
        QTest::newRow("a link in the cache that points outside is asked of the server")
            << json("{'mediaId':7}") << "$CACHE/link.jpg" << int(V::Picture) << "" << base + "$CACHE/link.jpg"
            << "" << kNone << kNone << -1;
        QTest::newRow("a relative path is a server path")
            << json("{'mediaId':7}") << "media/pic.jpg" << int(V::Picture) << "" << base + "/media/pic.jpg"
            << "" << kNone << kNone << -1;
    }

    void itemChoice()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, location);
        QFETCH(int, view);
        QFETCH(QString, key);
        QFETCH(QString, target);
        QFETCH(QString, sourceKind);
        QFETCH(QString, rawFallback);
        QFETCH(QString, networkUrl);
        QFETCH(int, duration);

        QVERIFY(writeFile(cacheDir() + "/clip.mp4", "video"));
        QVERIFY(writeFile(cacheDir() + "/pic.jpg", "picture"));
        QVERIFY(writeFile(outsideDir() + "/pic.jpg", "picture"));
        QVERIFY(QFile::link(outsideDir() + "/pic.jpg", cacheDir() + "/link.jpg"));

        const ServerConnection server{QStringLiteral("http"), QStringLiteral("10.0.0.5"), QStringLiteral("8080")};
        const std::optional<QString> where =
            location == kNone ? std::nullopt : std::optional<QString>(expand(location));
        const MediaItemChoice choice =
            MediaView::chooseItemView(*parseJson(object), where, server, nullptr, {cacheDir()});

        QCOMPARE(int(choice.view), view);
        if (choice.view == MediaItemChoice::View::Picture) {
            QCOMPARE(choice.pictureLocation, expand(target));
            return;
        }
        if (choice.view == MediaItemChoice::View::FallbackPicture)
            return;
        QCOMPARE(choice.child.kind,
                 choice.view == MediaItemChoice::View::Video ? MediaChildKind::Video : MediaChildKind::Audio);
        QCOMPARE(choice.child.key, key);
        QCOMPARE(choice.child.location, expand(target));
        QCOMPARE(choice.child.sourceKind, sourceKind);
        QCOMPARE(optionalText(choice.child.rawFallback), rawFallback);
        QCOMPARE(optionalText(choice.child.networkUrl), networkUrl);
        QCOMPARE(choice.child.durationInSeconds.value_or(-1), duration);
        QCOMPARE(choice.child.mediaId, textForm(parseJson(object)->value("mediaId", Json())));
        QVERIFY(choice.child.loop);
        QCOMPARE(choice.child.loopLimit, -1);
    }

    void documentDecision_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<bool>("document");
        // It takes an application type and a list holding at least one page; each row after this
        // one breaks one of the two.
        QTest::newRow("an application type with three pages")
            << json("{'contentType':'application/pdf','pdfPageImagePaths':['a','b','c']}") << true;
        QTest::newRow("an application type with no pages is a media item")
            << json("{'contentType':'application/pdf','pdfPageImagePaths':[]}") << false;
        QTest::newRow("pages without an application type")
            << json("{'contentType':'image/png','pdfPageImagePaths':['a']}") << false;
        QTest::newRow("pages that are no list")
            << json("{'contentType':'application/pdf','pdfPageImagePaths':'a'}") << false;
    }

    void documentDecision()
    {
        QFETCH(QByteArray, object);
        QFETCH(bool, document);
        QCOMPARE(MediaView::isDocument(*parseJson(object)), document);
    }

    // What the stage shows for a picture item: the picture fitted or stretched, or the fallback picture.
    void pictureShows_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("fit");
        QTest::addColumn<QString>("expect");
        QTest::addColumn<QString>("logged");

        QTest::newRow("over the network, fitted whole with bands at the sides") << "$SERVER/pic/red.png"
                                                                                << "original"
                                                                                << "fit"
                                                                                << "";
        QTest::newRow("over the network, stretched over the whole screen") << "$SERVER/pic/red.png"
                                                                           << "stretch"
                                                                           << "stretch"
                                                                           << "";
        QTest::newRow("a picture in the cache") << "$CACHE/red.png"
                                                << "original"
                                                << "fit"
                                                << "";
        QTest::newRow("broken bytes show the fallback picture") << "$SERVER/pic/broken.png"
                                                                << "stretch"
                                                                << "fallback"
                                                                << "❌ Error loading network image: ";
        QTest::newRow("a missing picture shows the fallback picture") << "$SERVER/pic/gone.png"
                                                                      << "original"
                                                                      << "fallback"
                                                                      << "❌ Error loading network image: ";
        // This error is logged as local: the file lies inside the allowed folder and was tried
        // there, but it holds no bytes.
        QTest::newRow("an unreadable cached file shows the fallback picture") << "$CACHE/empty.png"
                                                                              << "original"
                                                                              << "fallback"
                                                                              << "❌ Error loading local file: ";
        // The file is there and is a good red picture, so the fallback picture shows that it was
        // not opened. The log speaks of a network image, as the path was asked of the server,
        // which has nothing under it.
        QTest::newRow("a picture outside the allowed folders is not opened") << "$OUTSIDE/red.png"
                                                                             << "original"
                                                                             << "fallback"
                                                                             << "❌ Error loading network image: ";
    }

    void pictureShows()
    {
        QFETCH(QString, location);
        QFETCH(QString, fit);
        QFETCH(QString, expect);
        QFETCH(QString, logged);

        QVERIFY(writeFile(cacheDir() + "/red.png", solidPng(kRed, QSize(160, 120))));
        QVERIFY(writeFile(cacheDir() + "/empty.png", QByteArray()));
        QVERIFY(writeFile(outsideDir() + "/red.png", solidPng(kRed, QSize(160, 120))));
        m_world.settings->setContentFit(fit);
        m_env->location = expand(location);

        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("media_5"), mediaContentView(), args(picture()));
        MediaView *view = mediaView(stage);
        QVERIFY(view);
        // Readiness comes in two steps: the media view is ready once it has its child, the picture
        // inside only once it has loaded or given way to the fallback.
        QTRY_VERIFY(view->ready());
        QCOMPARE(innerSlot(view)->currentKey(), QStringLiteral("image"));
        QTRY_VERIFY(qobject_cast<ImageView *>(innerSlot(view)->currentController())->ready());

        const QImage frame = stage.grab();
        const int mid = kStage.height() / 2;
        if (expect == QLatin1String("fit")) {
            // 4:3 in 16:9: 240 wide, 40-pixel bands either side.
            QVERIFY(near(frame.pixel(160, mid), kRed));
            // 160x120 is scaled by 1.5 to 240x180 and covers x from 40 to 279. So 45 and 274 lie
            // just inside the picture, and 20 and 300 in the bands.
            QVERIFY(near(frame.pixel(45, 3), kRed));
            QVERIFY(near(frame.pixel(274, 176), kRed));
            QVERIFY(!near(frame.pixel(20, mid), kRed));
            QVERIFY(!near(frame.pixel(300, mid), kRed));
        } else if (expect == QLatin1String("stretch")) {
            // The corners are tried two pixels in from the edges, where a fitted picture would
            // leave a band.
            for (const QPoint p : {QPoint(2, 2), QPoint(317, 2), QPoint(2, 177), QPoint(317, 177), QPoint(160, mid)})
                QVERIFY2(near(frame.pixel(p), kRed), qPrintable(QString::number(frame.pixel(p), 16)));
        } else {
            // 100x141 at full height is 128 wide, against the right edge.
            for (const QPoint p : {QPoint(196, 2), QPoint(317, 2), QPoint(196, 177), QPoint(317, 177)})
                QVERIFY2(near(frame.pixel(p), kFallbackGrey), qPrintable(QString::number(frame.pixel(p), 16)));
            // The left edge is at 320 - 128 = 192: the 196 above is inside, 188 is just outside.
            QVERIFY(!near(frame.pixel(188, mid), kFallbackGrey));
            QVERIFY(!near(frame.pixel(20, mid), kFallbackGrey));
            QTRY_VERIFY(QString::fromUtf8(m_world.console).contains(logged));
        }
    }

    // A host that announces more than a picture may hold is cut off at once, not waited for.
    void oversizedPictureIsRefused()
    {
        FakeMediaPeer peer;
        QVERIFY(peer.listen());
        // One byte over the limit, from a peer that stalls and does not finish. A wait for the
        // whole body would run into the time limit of the checks below instead of showing the
        // fallback picture.
        peer.setBody(QByteArray(ImageView::kMaxPictureBytes + 1, 'x'), 16, FakeMediaPeer::Ending::Stall);
        m_env->location = peer.url(QStringLiteral("/huge.png")).toString();
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("media_5"), mediaContentView(), args(picture()));
        QTRY_VERIFY(mediaView(stage)->ready());
        QTRY_VERIFY(QString::fromUtf8(m_world.console).contains(QStringLiteral("❌ Error loading network image: ")));
        QVERIFY(near(stage.grab().pixel(317, 90), kFallbackGrey));
    }

    void contentFitChangeRelayoutsWithoutReload()
    {
        m_env->location = served(QStringLiteral("red.png"));
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("media_5"), mediaContentView(), args(picture()));
        QTRY_VERIFY(mediaView(stage)->ready());
        QTRY_VERIFY(near(stage.grab().pixel(160, 90), kRed));
        // While fitted, the picture starts at x = 40, so x = 10 is in the left band. This point
        // turns red only when the picture is stretched.
        QVERIFY(!near(stage.grab().pixel(10, 90), kRed));
        const int requests = m_requests;

        m_world.settings->setContentFit(QStringLiteral("stretch"));
        QTRY_VERIFY(near(stage.grab().pixel(10, 90), kRed));
        m_world.settings->setContentFit(QStringLiteral("original"));
        QTRY_VERIFY(!near(stage.grab().pixel(10, 90), kRed));
        // The number taken before the first change still holds, so both changes reused the picture
        // already loaded.
        QCOMPARE(m_requests, requests);
    }

    void newPictureReplacesOldWithoutGap_data()
    {
        QTest::addColumn<bool>("newAssignment");
        QTest::newRow("the same view rebuilt with a new location") << false;
        QTest::newRow("a new assignment in a new view") << true;
    }

    void newPictureReplacesOldWithoutGap()
    {
        QFETCH(bool, newAssignment);
        // Stretched, the picture covers the whole stage, so each point tested must have the colour
        // of one picture; bands would spoil the comparison.
        m_world.settings->setContentFit(QStringLiteral("stretch"));
        m_env->location = served(QStringLiteral("red.png"));
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("media_5"), mediaContentView(), args(picture()));
        QTRY_VERIFY(mediaView(stage)->ready());
        QTRY_VERIFY(near(stage.grab().pixel(160, 90), kRed));

        m_env->location = served(QStringLiteral("blue.png"));
        Json next = picture();
        next["mediaId"] = 6;
        // The same key updates the view in place, a new key brings in a second view; in both cases
        // the old picture has to stay until the new one can be shown.
        stage.slot()->show(newAssignment ? QStringLiteral("media_6") : QStringLiteral("media_5"), mediaContentView(),
                           args(next));
        int redFrames = 0;
        QElapsedTimer waited;
        waited.start();
        // Looks at frame after frame until the blue one comes. A frame passes if all five points
        // are red or all are blue; a blank, a fallback picture or a mixture of the two fails at
        // once.
        for (;;) {
            const QImage frame = stage.grab();
            bool red = true, blue = true;
            for (const QPoint p : {QPoint(2, 2), QPoint(317, 2), QPoint(160, 90), QPoint(2, 177), QPoint(317, 177)}) {
                red = red && near(frame.pixel(p), kRed);
                blue = blue && near(frame.pixel(p), kBlue);
            }
            QVERIFY2(
                red || blue,
                qPrintable(QStringLiteral("a frame between the pictures shows %1").arg(frame.pixel(160, 90), 0, 16)));
            if (blue)
                break;
            ++redFrames;
            QVERIFY(waited.elapsed() < 5000);
            // Lets the download and the views go on between two frames, as this loop does not
            // return to the event loop by itself.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // At least one red frame shows that the change was watched from before it happened.
        QVERIFY(redFrames > 0);
        QCOMPARE(stage.slot()->currentKey(), newAssignment ? QStringLiteral("media_6") : QStringLiteral("media_5"));
    }

    // While the location is asked for, no player is made: one would open the server's address and
    // fetch what the cache may hold. The answer makes the one player, and only then is the view ready.
    void noPlayerUntilTheLocationIsKnown_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<QString>("key");
        QTest::newRow("video") << "clip.mp4"
                               << "video/mp4"
                               << "video_7";
        QTest::newRow("audio") << "tone.mp3"
                               << "audio/mpeg"
                               << "audio_7";
    }

    void noPlayerUntilTheLocationIsKnown()
    {
        QFETCH(QString, file);
        QFETCH(QString, mediaType);
        QFETCH(QString, key);
        m_env->holdLocation = true;
        m_env->location = cacheDir() + u'/' + file;
        QVERIFY(writeFile(cacheDir() + u'/' + file, "media"));
        const Json item{{"mediaId", 7},
                        {"name", "Clip"},
                        {"mediaType", mediaType.toStdString()},
                        {"filePath", ("media/" + file).toStdString()}};
        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("media_7"), mediaContentView(), args(item));
        MediaView *view = mediaView(stage);
        QVERIFY(view);
        QCOMPARE(innerSlot(view)->currentKey(), QString());
        QVERIFY(!view->ready());

        // A rebuild asks again and still makes nothing.
        stage.slot()->show(QStringLiteral("media_7"), mediaContentView(), args(item));
        // The same key leads to the same view, so both asks come from one view and both are
        // waiting now.
        QCOMPARE(m_env->locationAsks, 2);
        QCOMPARE(m_children.size(), 0);

        // Wakes both waiting asks; together they must still lead to a single player, as the count
        // of children below checks.
        m_env->release();
        // The key has no _fallback at its end: the player was made from the location and not from
        // the server address.
        QTRY_COMPARE(innerSlot(view)->currentKey(), key);
        QTRY_VERIFY(view->ready());
        QCOMPARE(m_children.size(), 1);
        const MediaChildSpec &spec = m_children[0]->spec;
        // The location is compared in resolved form, since the temporary folder may itself be
        // reached through a link.
        QCOMPARE(spec.location, QFileInfo(cacheDir() + u'/' + file).canonicalFilePath());
        QCOMPARE(spec.name, QStringLiteral("Clip"));
        // Audio has neither a source kind nor further addresses, as the table of itemChoice()
        // shows.
        if (spec.kind == MediaChildKind::Video) {
            QCOMPARE(spec.sourceKind, QStringLiteral("assets"));
            QCOMPARE(optionalText(spec.rawFallback), server().baseUrl() + QStringLiteral("/media/clip.mp4"));
            QCOMPARE(optionalText(spec.networkUrl), server().baseUrl() + QStringLiteral("/media/clip.mp4"));
        }
    }

    void documentHandsPagesToChild_data()
    {
        QTest::addColumn<QStringList>("storedBefore");
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QStringList>("shownAfter");
        const QStringList resolved = {"$CACHE/1.png", "$SERVER/p/2.png", "$CACHE/3.png"};
        QTest::newRow("no pages while resolving, then the resolved ones") << QStringList() << resolved << resolved;
        // The answer is empty, so the child keeps the stored list and nothing is written back over
        // it.
        QTest::newRow("an empty resolution keeps the pages stored before") << resolved << QStringList() << resolved;
    }

    void documentHandsPagesToChild()
    {
        QFETCH(QStringList, storedBefore);
        QFETCH(QStringList, resolved);
        QFETCH(QStringList, shownAfter);
        const auto expandAll = [this](QStringList list) {
            for (QString &entry : list)
                entry = expand(entry);
            return list;
        };
        for (const char *name : {"1.png", "3.png"})
            QVERIFY(writeFile(cacheDir() + "/" + name, solidPng(kRed, QSize(4, 4))));
        // Has to match the key the view builds from pdfPageImagePaths: the paths as given, joined
        // with commas.
        const QString key = QStringLiteral("p/1.png,p/2.png,p/3.png");
        if (!storedBefore.isEmpty())
            m_env->stored.insert(key, expandAll(storedBefore));
        m_env->pages = expandAll(resolved);
        m_env->holdPages = true;
        const Json document{{"contentType", "application/pdf"},
                            {"publishedRefId", 99},
                            {"pdfPageImagePaths", {"p/1.png", "p/2.png", "p/3.png"}},
                            {"config", {{"displayType", "scroll"}}}};

        ContentStage stage(kStage);
        stage.slot()->show(QStringLiteral("media_99"), mediaContentView(), args(document));
        MediaView *view = mediaView(stage);
        QVERIFY(view);
        // Unlike a player, the document child is made at once, with the stored pages or an empty
        // list, and gets the resolved ones by an update.
        QCOMPARE(m_children.size(), 1);
        ChildProbe *child = m_children[0];
        QCOMPARE(child->spec.kind, MediaChildKind::Document);
        QCOMPARE(child->spec.key, QStringLiteral("pdf_pages_ 99_") + key);
        QCOMPARE(child->spec.pages, expandAll(storedBefore));
        QCOMPARE(jsonToQString(child->spec.documentConfig), QString::fromLatin1(json("{'displayType':'scroll'}")));
        // No location was asked for; a document lives on its pages alone.
        QCOMPARE(m_env->locationAsks, 0);
        QTRY_VERIFY(view->ready());
        QTRY_VERIFY(near(stage.grab().pixel(160, 90), QColor(200, 0, 200)));

        m_env->release();
        QTRY_COMPARE(child->spec.pages, expandAll(shownAfter));
        // Only a list with pages is stored, once; storing an empty one would wipe out the pages
        // kept from before.
        QCOMPARE(m_env->stores, resolved.isEmpty() ? 0 : 1);
        QCOMPARE(m_env->stored.value(key), expandAll(shownAfter));
        // Still the probe from the start: the pages came by an update and not by a new child.
        QCOMPARE(m_children.size(), 1);
    }
};

QTEST_MAIN(TestMediaView)
#include "tst_mediaview.moc"
