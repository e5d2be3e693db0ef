// The menu board drawn offscreen against a fake server: its background layers, the empty board,
// the resolver asked once per kind and path, a background that keeps its player through a new
// configuration, and the fill left out under a showing video.
#include <QtTest>

#include "base/qmlmodule.h"
#include "catalogue/catalogbackgroundvideo.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/testsupport.h"
#include "tst_catalogboardstage.h"

// Builds menu boards from small JSON themes and judges them by single pixels of a shot, by the
// questions the stage recorded for its resolver and by the calls a fake player engine logged.
// init() sets up the world first, because services() takes its clock and settings from there, then
// the stage, and last the pictures served under /media. cleanup() goes the other way, so the stage
// never outlives the pointers it was given. Results that come on a later turn are waited for with
// the QTRY macros; what has to be true as soon as update() returns is checked without waiting.
PLAYER_IMPORT_QML_MODULE(Catalogue);

using namespace catalog;
using namespace boardtest;

namespace {

Json theme(const QString &text)
{
    return Json::parse(text.toStdString());
}

// The green fill differs from the white that shows without any fill, so one pixel tells whether
// the fill is drawn.
Json videoTheme(const QString &path)
{
    return {{"backgroundDesign", "video"}, {"backgroundVideo", path.toStdString()}, {"backgroundColor", "#00FF00"}};
}

} // namespace

// Answers the path after 100 ms; the coroutine keeps its own copies of what it was given.
static QCoro::Task<std::optional<QString>> answerLater(QString path, bool *answered)
{
    // Suspending here hands the caller an unfinished task, which gives the test time to take the
    // board away before the answer exists.
    co_await Clock::instance()->delay(100);
    *answered = true;
    // The flag is already set at this point: it proves that the coroutine was resumed and ran on,
    // even with nobody left to use the path.
    co_return path;
}

// Members are destroyed in reverse order, so the stage goes before the server and the world it
// works with.
class TestCatalogBoard : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Listens once for the whole run; init() sets its /media folder again because that path
    // belongs to the current world.
    FakeManagementServer m_server;
    BoardStage m_stage;
    // Counts the calls of playerFactory, so a test can tell a kept player from a replaced one.
    int m_players = 0;

    // The clock and settings are raw pointers into m_world, valid only between its setUp() and
    // tearDown().
    CatalogBackgroundServices services()
    {
        CatalogBackgroundServices s;
        s.clock = m_world.clock.get();
        s.settings = m_world.settings.get();
        s.cacheFolder = [] { return std::optional<QString>(); };
        s.followApplicationState = false;
        // The null second member means that the player brings no picture of its own, which lets
        // the fill test read white once a first frame is reported. The lambda captures this test
        // object and must not outlive it.
        s.playerFactory = [this](QObject *owner) {
            ++m_players;
            return VideoPlayerSurface{new FakePlayerEngine(owner), nullptr};
        };
        return s;
    }

    // Takes a new shot at each call, so a QTRY macro that repeats the expression sees the current
    // board. The colour in a failure message therefore comes from a later shot than the one that
    // was judged.
    QColor at(int x, int y) const { return m_stage.shot().pixelColor(x, y); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.listen()); }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_players = 0;
        m_stage.setUp(&m_server, services());
        const QString media = m_world.path(QStringLiteral("media"));
        // 64 x 36 has the same 16:9 ratio as the 480 x 270 board, so fitting and covering give the
        // same result, and a solid colour survives the scaling.
        QVERIFY(writeFile(media + QStringLiteral("/red.png"), solidPng(Qt::red, QSize(64, 36))));
        QVERIFY(writeFile(media + QStringLiteral("/blue.png"), solidPng(Qt::blue, QSize(64, 36))));
        m_server.setStaticDir(media, QStringLiteral("/media"));
    }

    void cleanup()
    {
        m_stage.tearDown();
        m_world.tearDown();
    }

    // Each row names the colours expected near the left and right edges; only the gradient has two
    // different ones.
    void drawsItsBackground_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("right");
        QTest::newRow("a plain colour") << "{\"backgroundDesign\":\"color\",\"backgroundColor\":\"#336699\"}"
                                        << QColor(0x336699) << QColor(0x336699);
        QTest::newRow("a gradient from left to right")
            << "{\"backgroundDesign\":\"gradient\",\"gradientStart\":\"#FF0000\",\"gradientEnd\":\"#0000FF\"}"
            << QColor(Qt::red) << QColor(Qt::blue);
        QTest::newRow("a picture over the fill")
            << "{\"backgroundDesign\":\"image\",\"backgroundImage\":\"/media/red.png\",\"backgroundColor\":\"#00FF00\"}"
            << QColor(Qt::red) << QColor(Qt::red);
        QTest::newRow("a picture design without a picture shows the fill")
            << "{\"backgroundDesign\":\"image\",\"backgroundColor\":\"#00FF00\"}" << QColor(Qt::green)
            << QColor(Qt::green);
        // init() writes just red.png and blue.png, so the static folder has nothing for this path.
        QTest::newRow("a picture the server does not have shows the fill")
            << "{\"backgroundDesign\":\"image\",\"backgroundImage\":\"/media/"
               "none.png\",\"backgroundColor\":\"#00FF00\"}"
            << QColor(Qt::green) << QColor(Qt::green);
    }
    void drawsItsBackground()
    {
        QFETCH(QString, theme);
        QFETCH(QColor, left);
        QFETCH(QColor, right);
        // The fetched string hides the helper of the same name, so the call needs the leading ::,
        // which also finds names in the unnamed namespace.
        QVERIFY(m_stage.show(m_stage.args(catalogue(::theme(theme)), 1, QSize(480, 270))));
        // At x = 2 of 480 the gradient has moved only about 1 of 255 steps away from its start,
        // well inside the tolerance of 16.
        QTRY_VERIFY2(colourNear(at(2, 260), left, 16), qPrintable(at(2, 260).name()));
        QVERIFY2(colourNear(at(477, 260), right, 16), qPrintable(at(477, 260).name()));
    }

    void onlyTheFirstDayPartShows()
    {
        Json object = catalogue(theme("{\"backgroundDesign\":\"color\",\"backgroundColor\":\"#336699\"}"));
        // A copy by value: the changes below do not reach the first part, and the red would give
        // the second one away if it were drawn instead.
        Json second = object["config"]["dayParts"][0];
        second["partId"] = 2;
        second["partDesign"]["theme"]["backgroundColor"] = "#FF0000";
        object["config"]["dayParts"].push_back(second);
        QVERIFY(m_stage.show(m_stage.args(object, 1, QSize(480, 270))));
        QTRY_VERIFY2(colourNear(at(240, 260), QColor(0x336699), 16), qPrintable(at(240, 260).name()));
    }

    void withoutDayPartsTheBoardIsEmpty()
    {
        QVERIFY(m_stage.show(m_stage.args(Json{{"config", {{"dayParts", Json::array()}}}}, 1, QSize(480, 270))));
        QVERIFY(m_stage.board->boardItem());
        QCOMPARE(m_stage.board->boardItem()->size(), QSizeF(480, 270));
        // An empty board still has its root item in full size, but nothing inside it.
        QVERIFY(m_stage.board->boardItem()->childItems().isEmpty());
        QVERIFY(!m_stage.board->pageRotation());
        QVERIFY(colourNear(at(240, 135), Qt::white, 4));
    }

    void theResolverIsAskedOncePerKindAndPath()
    {
        const Json first = catalogue(theme(
            "{\"backgroundDesign\":\"image\",\"backgroundImage\":\"/media/red.png\",\"backgroundColor\":\"#00FF00\"}"));
        QVERIFY(m_stage.show(m_stage.args(first, 1, QSize(480, 270))));
        // Makes sure that the first picture has been resolved and drawn before the updates begin,
        // so they meet a finished background.
        QTRY_VERIFY(colourNear(at(240, 260), Qt::red, 16));
        // Rebuilt by a new size and by new configurations with the same background: not asked again.
        m_stage.board->update(m_stage.args(first, 1, QSize(480, 260)));
        m_stage.board->update(m_stage.args(first, 2, QSize(480, 270)));
        m_stage.board->update(m_stage.args(first, 3, QSize(480, 270)));
        QCOMPARE(m_stage.resolved, QStringList{"image:/media/red.png"});

        // Another path, the same path as a video, and the first one again: each asked for once more.
        const Json blue = catalogue(theme("{\"backgroundDesign\":\"image\",\"backgroundImage\":\"/media/"
                                          "blue.png\",\"backgroundColor\":\"#00FF00\"}"));
        m_stage.board->update(m_stage.args(blue, 4, QSize(480, 270)));
        QTRY_VERIFY(colourNear(at(240, 260), Qt::blue, 16));
        m_stage.board->update(m_stage.args(blue, 5, QSize(480, 270)));
        m_stage.board->update(m_stage.args(catalogue(videoTheme("/media/blue.png")), 6, QSize(480, 270)));
        // Nothing waits between the last update and this check, so the question for the video has
        // to be asked within update() itself. The kind is part of the entry, which makes blue.png
        // as a video a question of its own.
        QCOMPARE(m_stage.resolved,
                 (QStringList{"image:/media/red.png", "image:/media/blue.png", "video:/media/blue.png"}));
    }

    void anUnchangedBackgroundKeepsItsPlayerThroughANewConfiguration()
    {
        Json object = catalogue(videoTheme("/media/loop.mp4"), menu({2}));
        QVERIFY(m_stage.show(m_stage.args(object, 1, QSize(480, 270))));
        QTRY_VERIFY(m_stage.board->backgroundMediaController());
        auto *video = qobject_cast<CatalogBackgroundVideo *>(m_stage.board->backgroundMediaController());
        QVERIFY(video);
        QQuickItem *item = m_stage.board->backgroundMediaItem();
        // The cast holds because playerFactory in services() creates no other engine type.
        auto *engine = static_cast<FakePlayerEngine *>(video->engine());
        QCOMPARE(engine->calls.filter("open ").size(), 1);

        // New content around the same background: the same view and player, not opened again.
        object["config"]["dayParts"][0]["partContent"]["title"] = "Dinner";
        m_stage.board->update(m_stage.args(object, 2, QSize(480, 270)));
        QCOMPARE(m_stage.board->backgroundMediaController(), video);
        QCOMPARE(m_stage.board->backgroundMediaItem(), item);
        QCOMPARE(engine->calls.filter("open ").size(), 1);
        // Equal pointers alone could come from a reused address; one factory call and one "open "
        // entry show that the player was really kept.
        QCOMPARE(m_players, 1);
        QCOMPARE(m_stage.resolved, QStringList{"video:/media/loop.mp4"});

        // Another video: a new view and player; a colour: none.
        m_stage.board->update(m_stage.args(catalogue(videoTheme("/media/other.mp4")), 3, QSize(480, 270)));
        // The controller may be null until the new path is resolved, so both null and the old one
        // are passed over. The old pointer is only compared, never followed, as its object may be
        // gone.
        QTRY_VERIFY(m_stage.board->backgroundMediaController() && m_stage.board->backgroundMediaController() != video);
        QCOMPARE(m_players, 2);
        m_stage.board->update(m_stage.args(
            catalogue(theme("{\"backgroundDesign\":\"color\",\"backgroundColor\":\"#336699\"}")), 4, QSize(480, 270)));
        QVERIFY(!m_stage.board->backgroundMediaItem());
        QTRY_VERIFY(colourNear(at(240, 260), QColor(0x336699), 16));
    }

    void theFillIsDrawnOnlyWhileNoVideoPictureCoversIt()
    {
        QVERIFY(m_stage.show(m_stage.args(catalogue(videoTheme("/media/loop.mp4")), 1, QSize(480, 270))));
        QTRY_VERIFY(m_stage.board->backgroundMediaController());
        auto *video = qobject_cast<CatalogBackgroundVideo *>(m_stage.board->backgroundMediaController());
        QVERIFY(video);
        auto *engine = static_cast<FakePlayerEngine *>(video->engine());
        QTRY_VERIFY(colourNear(at(240, 260), Qt::green, 16));
        // This fake player draws no picture: what shows is what lies under the fill.
        engine->emitFirstFrame();
        QTRY_VERIFY2(colourNear(at(240, 260), Qt::white, 16), qPrintable(at(240, 260).name()));
        // A broken source takes its picture away: the fill again.
        engine->emitError(QStringLiteral("gone"));
        QTRY_VERIFY2(colourNear(at(240, 260), Qt::green, 16), qPrintable(at(240, 260).name()));
        engine->emitFirstFrame();
        QTRY_VERIFY(colourNear(at(240, 260), Qt::white, 16));
        // A new configuration over the same video keeps it uncovered; a colour brings the fill back.
        m_stage.board->update(m_stage.args(catalogue(videoTheme("/media/loop.mp4"), menu({2})), 2, QSize(480, 270)));
        // Read without waiting: the fill must not come back even for the first shot after the
        // update.
        QVERIFY(colourNear(at(240, 260), Qt::white, 16));
        m_stage.board->update(m_stage.args(
            catalogue(theme("{\"backgroundDesign\":\"color\",\"backgroundColor\":\"#336699\"}")), 3, QSize(480, 270)));
        QTRY_VERIFY(colourNear(at(240, 260), QColor(0x336699), 16));
    }

    void aResolutionThatEndsAfterTheBoardIsGoneChangesNothing_data()
    {
        QTest::addColumn<bool>("controllerToo");
        QTest::newRow("the view went, its controller is still there") << false;
        QTest::newRow("view and controller went") << true;
    }
    void aResolutionThatEndsAfterTheBoardIsGoneChangesNothing()
    {
        QFETCH(bool, controllerToo);
        // The resolver answers on a later turn; the board is gone by then.
        CatalogBoardArgs a = m_stage.args(catalogue(videoTheme("/media/loop.mp4")), 1, QSize(480, 270));
        bool answered = false;
        // Not a capturing coroutine lambda: its captures would die with the board holding it.
        a.backgroundResolver = [flag = &answered](QString path, bool) { return answerLater(std::move(path), flag); };
        QVERIFY(m_stage.show(std::move(a)));
        // The clock has not been advanced yet, so the resolver's answer is still pending when the
        // view goes.
        m_stage.view.reset();
        if (controllerToo)
            m_stage.board.reset();
        // Exactly the delay in answerLater().
        m_world.clock->advance(100);
        QTRY_VERIFY(answered);
        // The late answer must not reach the player factory, whether or not the controller
        // survived.
        QCOMPARE(m_players, 0);
    }
};

QTEST_MAIN(TestCatalogBoard)
#include "tst_catalogboard.moc"
