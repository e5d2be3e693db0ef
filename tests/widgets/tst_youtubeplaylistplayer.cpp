/*
 * Runs the playlist player against a fake embedded player on a clock that moves only when a test
 * advances it, so waits of many seconds are checked to the millisecond. A test feeds in player
 * states and a playback position, advances the clock, then reads the recorded loads and pauses and
 * the player's signals. Other tests need no clock: they check how the video list is read from
 * JSON, how the page controller exchanges messages with its page, and which player variables are
 * produced.
 */
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

#include "base/clock.h"
#include "widgets/youtubepagecontroller.h"
#include "widgets/youtubeplaylistplayer.h"

using Json = nlohmann::ordered_json;

namespace {

// An embedded player that does what it is told and says what the test makes it say.
class FakeController : public YoutubeController {
public:
    using YoutubeController::YoutubeController;
    // One recorded load request, stamped with the test clock so that the gap between two videos
    // can be measured.
    struct Load {
        QString id;
        int start;
        qint64 atMs;
    };
    void loadVideoById(const QString &videoId, int startSeconds) override
    {
        loads.push_back({videoId, startSeconds, clock->monotonicMs()});
    }
    void pause() override { ++pauses; }
    // Finishes without suspending and reports whatever position the test last set; time does not
    // move on with the clock.
    QCoro::Task<double> currentTime() override { co_return time; }
    QCoro::Task<> close() override
    {
        ++closes;
        co_return;
    }
    // Emits the signal directly, so slots connected directly have run by the time this returns.
    void say(YoutubePlayerState state) { Q_EMIT playerValue(state); }

    // Not owned. The factory in World sets it before handing the controller over, because
    // loadVideoById reads it.
    Clock *clock = nullptr;
    std::vector<Load> loads;
    int pauses = 0;
    int closes = 0;
    double time = 0;
};

// Holds one player and all it depends on. Members are destroyed in reverse order, so the player
// goes first, while the clock and the lists its factory writes to still exist.
struct World {
    TestClock clock;
    // QPointer turns null when a replaced controller is deleted, so old entries can still be
    // checked without dangling.
    std::vector<QPointer<FakeController>> made;
    std::vector<qint64> madeAtMs;
    std::unique_ptr<YoutubePlaylistPlayer> player;

    void start(std::vector<YoutubeVideo> videos, bool loop)
    {
        YoutubePlaylistPlayer::Options options;
        options.key = QStringLiteral("youtube_test");
        options.videos = std::move(videos);
        options.loop = loop;
        options.clock = &clock;
        // Captures this, so the World must stay where it is for as long as the player may create
        // controllers. Each creation is logged with its time, which is how the retry schedule is
        // read back.
        options.createController = [this](const YoutubePlayerParams &, QObject *parent) -> YoutubeController * {
            auto *fake = new FakeController(parent);
            fake->clock = &clock;
            made.push_back(fake);
            madeAtMs.push_back(clock.monotonicMs());
            return fake;
        };
        player = std::make_unique<YoutubePlaylistPlayer>(std::move(options));
    }
    // The static cast holds because the factory creates nothing but FakeController. The result is
    // null when the player has no controller.
    FakeController *current() const { return static_cast<FakeController *>(player->controller()); }
    void seconds(int n)
    {
        // Frame-sized steps, with the queued work of each (resumed waits) run between them.
        for (int i = 0; i < n * 10; ++i) {
            // One jump over the whole span would leave no chance for resumed coroutines to set
            // their next timer at the right moment. Ten steps of 100 ms make a second.
            clock.advance(100);
            QCoreApplication::processEvents();
        }
    }
};

// Left at their defaults, the last two arguments describe a video with no end second and no
// trimming.
YoutubeVideo video(const char *id, int startAt, int endAt = 0, bool endEarly = false)
{
    return {QString::fromLatin1(id), startAt, endAt, endEarly};
}

} // namespace

class TestYoutubePlaylistPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void videosAreNormalised_data()
    {
        QTest::addColumn<QByteArray>("videos");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<int>>("starts");
        QTest::addColumn<QList<bool>>("early");
        // Only the third entry has a usable id, and its start of 12.9 becomes 12.
        QTest::newRow("empty and missing ids dropped, fractions cut")
            << QByteArray("[{'videoId':''},{'startAt':3},{'videoId':'abc_DEF-12','startAt':12.9,'endAt':30,"
                          "'endEarlyEnabled':true}]")
            << QStringList{"abc_DEF-12"} << QList<int>{12} << QList<bool>{true};
        QTest::newRow("ids outside the alphabet dropped like empty ones")
            << QByteArray("[{'videoId':'a\\u0027);alert(1);//'},{'videoId':'x y'},{'videoId':'</script>'},"
                          "{'videoId':'ok'}]")
            << QStringList{"ok"} << QList<int>{0} << QList<bool>{false};
        // The string 'true' does not switch trimming on, and the string '7' does not count as a
        // start second, so that video starts at 0.
        QTest::newRow("only the value true trims")
            << QByteArray("[{'videoId':'a','endEarlyEnabled':'true','endAt':5},{'videoId':'b','startAt':'7'}]")
            << QStringList{"a", "b"} << QList<int>{0, 0} << QList<bool>{false, false};
        // An object in place of the array gives an empty list and no exception.
        QTest::newRow("not a list") << QByteArray("{'videoId':'a'}") << QStringList{} << QList<int>{} << QList<bool>{};
    }
    void videosAreNormalised()
    {
        QFETCH(QByteArray, videos);
        QFETCH(QStringList, ids);
        QFETCH(QList<int>, starts);
        QFETCH(QList<bool>, early);
        // The rows use single quotes to stay readable in C++; they become double quotes here,
        // before parsing.
        const std::vector<YoutubeVideo> list = youtubeVideosFrom(Json::parse(videos.replace('\'', '"').toStdString()));
        // Comparing sizes first ends the test on a mismatch, before the loop indexes past the
        // shorter list.
        QCOMPARE(int(list.size()), ids.size());
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(list.at(size_t(i)).videoId, ids.at(i));
            QCOMPARE(list.at(size_t(i)).startAt, starts.at(i));
            QCOMPARE(list.at(size_t(i)).endEarlyEnabled, early.at(i));
        }
    }

    // Two videos: the first to its natural end, the second cut at 30 s; then the list loops or
    // stops once, however long the paused last video stays on screen.
    void playsInOrderAndTrims_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::newRow("stops after the last") << false;
        QTest::newRow("loops to the first") << true;
    }
    void playsInOrderAndTrims()
    {
        QFETCH(bool, loop);
        World world;
        world.start({video("first", 5), video("second", 7, 30, true)}, loop);
        QSignalSpy complete(world.player.get(), &YoutubePlaylistPlayer::playbackComplete);
        QSignalSpy ready(world.player.get(), &YoutubePlaylistPlayer::playerReady);
        QSignalSpy playing(world.player.get(), &YoutubePlaylistPlayer::firstPlaying);
        // Lets work that is due at once run without moving time; the first load is expected at
        // time zero.
        world.clock.advance(0);
        FakeController *fake = world.current();
        QVERIFY(fake);
        QCOMPARE(int(fake->loads.size()), 1);
        QCOMPARE(fake->loads.at(0).id, QStringLiteral("first"));
        QCOMPARE(fake->loads.at(0).start, 5);

        // Three values in a row, two of them Playing, must still give one playerReady and one
        // firstPlaying.
        fake->say(YoutubePlayerState::Unstarted);
        fake->say(YoutubePlayerState::Playing);
        fake->say(YoutubePlayerState::Playing);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(playing.count(), 1);
        QVERIFY(world.player->ready());

        world.seconds(3);
        fake->say(YoutubePlayerState::Ended);
        const qint64 endedAt = world.clock.monotonicMs();
        // Pins the gap between videos from both sides: nothing is loaded 299 ms after the end, and
        // the next video is loaded at exactly 300 ms.
        world.clock.advance(299);
        QCOMPARE(int(fake->loads.size()), 1);
        world.clock.advance(1);
        QCOMPARE(int(fake->loads.size()), 2);
        QCOMPARE(fake->loads.at(1).id, QStringLiteral("second"));
        QCOMPARE(fake->loads.at(1).start, 7);
        QCOMPARE(fake->loads.at(1).atMs - endedAt, 300);

        // Half a second short of the end second, two seconds of clock time must not cut the video.
        // No new Playing value is sent for it, so trimming has to work without one.
        fake->time = 29.5;
        world.seconds(2);
        QCOMPARE(fake->pauses, 0);
        // Reaching the end second exactly is enough for the cut, and one second of clock time must
        // be enough to notice it.
        fake->time = 30;
        world.seconds(1);
        if (loop) {
            // The move back to the first video may still be in its 300 ms gap, so that is added
            // before counting. A looping list moves on without pausing or completing.
            world.clock.advance(300);
            QCOMPARE(int(fake->loads.size()), 3);
            QCOMPARE(fake->loads.at(2).id, QStringLiteral("first"));
            QCOMPARE(fake->pauses, 0);
            QCOMPARE(complete.count(), 0);
            return;
        }
        QCOMPARE(fake->pauses, 1);
        QCOMPARE(complete.count(), 1);
        // The paused video stays past its trim point, and a late end value comes too.
        world.seconds(10);
        // The list has already completed through the trim, so this Ended must neither pause nor
        // complete a second time.
        fake->say(YoutubePlayerState::Ended);
        world.seconds(2);
        QCOMPARE(fake->pauses, 1);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(int(fake->loads.size()), 2);
    }

    void withoutTrimAVideoPlaysToItsEnd_data()
    {
        QTest::addColumn<int>("endAt");
        QTest::addColumn<bool>("early");
        // An end second alone does nothing: position 500 is far past 30, yet the video plays on.
        QTest::newRow("end second set, trimming off") << 30 << false;
        // Zero means no end second. Taken literally, any position would be past it and the video
        // would be cut at once.
        QTest::newRow("trimming on, no end second") << 0 << true;
    }
    void withoutTrimAVideoPlaysToItsEnd()
    {
        QFETCH(int, endAt);
        QFETCH(bool, early);
        World world;
        world.start({video("only", 0, endAt, early)}, false);
        QSignalSpy complete(world.player.get(), &YoutubePlaylistPlayer::playbackComplete);
        world.clock.advance(0);
        FakeController *fake = world.current();
        fake->say(YoutubePlayerState::Playing);
        fake->time = 500;
        world.seconds(5);
        QCOMPARE(fake->pauses, 0);
        QCOMPARE(complete.count(), 0);
        // With no next video there is no gap to wait for: completion and the single pause follow
        // without advancing the clock.
        fake->say(YoutubePlayerState::Ended);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(fake->pauses, 1);
    }

    void anEndDuringATrimMoveMakesNoSecondMove()
    {
        World world;
        // Three videos make a double move visible: it would load "c" and leave the index at 2,
        // where one move stops at "b" with index 1.
        world.start({video("a", 0, 10, true), video("b", 2), video("c", 3)}, true);
        world.clock.advance(0);
        FakeController *fake = world.current();
        fake->say(YoutubePlayerState::Playing);
        fake->time = 10;
        // Long enough for the cut at second 10 to be noticed; the Ended that follows reports the
        // same video finishing again.
        world.seconds(1);
        fake->say(YoutubePlayerState::Ended);
        world.clock.advance(300);
        QCOMPARE(int(fake->loads.size()), 2);
        QCOMPARE(fake->loads.at(1).id, QStringLiteral("b"));
        QCOMPARE(world.player->currentIndex(), 1);
    }

    void aSingleLoopingVideoStartsAgainFromItsStart()
    {
        World world;
        world.start({video("again", 4)}, true);
        world.clock.advance(0);
        FakeController *fake = world.current();
        fake->say(YoutubePlayerState::Playing);
        fake->say(YoutubePlayerState::Ended);
        // The next index wraps round to the same video, which must be loaded afresh with its start
        // of 4 after the usual 300 ms.
        world.clock.advance(300);
        QCOMPARE(int(fake->loads.size()), 2);
        QCOMPARE(fake->loads.at(1).id, QStringLiteral("again"));
        QCOMPARE(fake->loads.at(1).start, 4);
    }

    // Each silent player waits 10 s, then the next one 2, 4, 6 and 8 s later; after the fifth the
    // view gives up and tells its owner once.
    void aSilentPlayerIsReplacedThenTheViewGivesUp()
    {
        World world;
        world.start({video("quiet", 0)}, false);
        QSignalSpy complete(world.player.get(), &YoutubePlaylistPlayer::playbackComplete);
        world.seconds(69);
        // Each time is the one before plus 10 s of silence plus the growing wait: 0+10+2=12,
        // 12+10+4=26, 26+10+6=42, 42+10+8=60. The fifth player's own 10 s run out at 70, so at 69
        // the view has not failed yet.
        QCOMPARE(world.madeAtMs, (std::vector<qint64>{0, 12000, 26000, 42000, 60000}));
        QVERIFY(!world.player->failed());
        QCOMPARE(complete.count(), 0);
        world.seconds(1);
        QVERIFY(world.player->failed());
        QCOMPARE(complete.count(), 1);
        // Giving up is final: 30 more seconds bring neither a sixth player nor a second
        // completion.
        world.seconds(30);
        QCOMPARE(int(world.made.size()), 5);
        QCOMPARE(complete.count(), 1);
        // Every replaced player was closed.
        for (size_t i = 0; i + 1 < world.made.size(); ++i)
            QVERIFY(!world.made.at(i) || world.made.at(i)->closes == 1);
    }

    void aPlayerThatSpeaksIsKept()
    {
        World world;
        world.start({video("heard", 0)}, false);
        // One second before the silence limit. Unstarted is value enough to keep the player,
        // although nothing is playing.
        world.seconds(9);
        world.current()->say(YoutubePlayerState::Unstarted);
        world.seconds(30);
        QCOMPARE(int(world.made.size()), 1);
    }

    void disposedDuringARetryWaitMakesNoPlayer()
    {
        World world;
        world.start({video("quiet", 0)}, false);
        // Falls between the first player's timeout at 10 s and its replacement due at 12 s, so
        // dispose() has to end a wait that is already running.
        world.seconds(11);
        QCOMPARE(int(world.made.size()), 1);
        world.player->dispose();
        world.seconds(30);
        QCOMPARE(int(world.made.size()), 1);
        // No timer may be left on the clock either, not merely one that fires without effect.
        QCOMPARE(world.clock.activeTimers(), 0);
    }

    // The page hears requests only as calls with JSON-encoded values, and only after it is up.
    void thePageGetsRequestsOnceItIsUp()
    {
        YoutubePlayerParams params;
        params.origin = QStringLiteral("http://127.0.0.1:1");
        YoutubePageController page(params, QUrl(QStringLiteral("http://127.0.0.1:1/api.js")));
        QSignalSpy scripts(&page, &YoutubePageController::runScript);
        QSignalSpy values(&page, &YoutubeController::playerValue);
        // Asked for before the page has reported itself, so the request is held and no script runs
        // yet.
        page.loadVideoById(QStringLiteral("abc-_9"), 12);
        QCOMPARE(scripts.count(), 0);
        // A malformed id is refused at the call itself, even while requests are being held. The
        // single script counted below shows that it was not queued.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, page.loadVideoById(QStringLiteral("x\");evil(\""), 0));
        // The page's own announcement releases the held request. The second signal argument is the
        // script text, with the id as a quoted JSON string and the start as a bare number.
        page.pageMessage(QStringLiteral("vitrana-youtube:{\"event\":\"page\"}"));
        QCOMPARE(scripts.count(), 1);
        QCOMPARE(scripts.at(0).at(1).toString(), QStringLiteral("window.vitranaPlayer.load(\"abc-_9\",12)"));

        // Neither message counts: the first lacks the prefix that marks our page's messages, the
        // second carries its state as a string instead of a number.
        page.pageMessage(QStringLiteral("{\"event\":\"state\",\"state\":1}"));
        page.pageMessage(QStringLiteral("vitrana-youtube:{\"event\":\"state\",\"state\":\"1\"}"));
        QCOMPARE(values.count(), 0);
        // Ready also arrives as a player value, which is why Ended is found at index 1.
        page.pageMessage(QStringLiteral("vitrana-youtube:{\"event\":\"ready\"}"));
        page.pageMessage(QStringLiteral("vitrana-youtube:{\"event\":\"state\",\"state\":0}"));
        QCOMPARE(values.count(), 2);
        QCOMPARE(values.at(1).at(0).value<YoutubePlayerState>(), YoutubePlayerState::Ended);

        const QString html = page.html();
        QVERIFY(html.contains(QStringLiteral("\"origin\":\"http://127.0.0.1:1\"")));
        QVERIFY(html.contains(QStringLiteral("\"widget_referrer\":\"http://127.0.0.1:1\"")));
        QVERIFY(html.contains(QStringLiteral("var api = \"http://127.0.0.1:1/api.js\";")));
        // The base URL is the origin with a root path, matching the origin written into the page.
        QCOMPARE(page.baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:1/")));
    }

    void playerVarsFollowTheFlags()
    {
        YoutubePlayerParams params;
        params.mute = true;
        params.relatedFromSameChannel = true;
        params.origin = QStringLiteral("https://privacy.example");
        const Json vars = youtubePlayerVars(params);
        // Compares the whole text, so key order counts as well: ordered_json keeps keys in the
        // order they were inserted.
        QCOMPARE(QString::fromStdString(vars.dump()),
                 QStringLiteral("{\"autoplay\":1,\"mute\":1,\"cc_lang_pref\":\"en\",\"cc_load_policy\":0,\"color\":"
                                "\"white\",\"controls\":1,\"disablekb\":1,\"enablejsapi\":1,\"fs\":0,\"hl\":\"en\","
                                "\"iv_load_policy\":1,\"loop\":0,\"origin\":\"https://privacy.example\","
                                "\"widget_referrer\":\"https://privacy.example\",\"playsinline\":1,\"rel\":0}"));
        // The flag runs opposite to the number: true gives rel 0, false gives rel 1.
        params.relatedFromSameChannel = false;
        QCOMPARE(youtubePlayerVars(params).at("rel"), Json(1));
    }
};

// No GUI application is needed since no web view is created, but World::seconds still relies on
// the core application to process events.
QTEST_GUILESS_MAIN(TestYoutubePlaylistPlayer)
#include "tst_youtubeplaylistplayer.moc"
