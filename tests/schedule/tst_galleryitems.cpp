/*
 * Exercises the playlist player GalleryItems in a content stage, with time moved by a test clock.
 * Playlists are built as JSON, handed to the slot by show(), and then run() advances the clock
 * while commits, play records and pixels are checked. Probe views replace the media and web page
 * views and pass on what they were given through object names and globals; tests of the real media
 * view take the probe out first. init() rebuilds the stores, tracker and stage for each test, and
 * cleanup() takes them down in dependency order.
 */
#include <QtTest>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "fakes/contentstage.h"
#include "fakes/probeviews.h"
#include "fakes/testsupport.h"
#include "proofofplay/sessiontracker.h"
#include "render/contentplaceholder.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/imageview.h"
#include "schedule/galleryitems.h"
#include "schedule/playlistmediaview.h"
#include "schedule/playlistprecache.h"
#include "storage/recordstore.h"
#include "widgets/youtubeplaylistplayer.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Schedule);
PLAYER_IMPORT_QML_MODULE(Widgets);

namespace {

// The colour checks sample pixel (80, 45), the centre of this size.
const QSize kStage(160, 90);
// How often a view of the failing test type was asked for.
int g_brokenBuilds = 0;
// What the last media view was given beyond its object.
OrderedJson g_mediaDetail;
// The object the last web page view was given.
OrderedJson g_webObject;

OrderedJson json(const char *text)
{
    // Single quotes become double ones throughout, which keeps the literals readable but means
    // that no value may contain an apostrophe. Malformed text throws from parse().
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// An image entry whose probe view fills the screen in `colour`.
OrderedJson imageEntry(const char *id, int order, int seconds, const char *colour)
{
    OrderedJson entry = json("{'objectType': 'media', 'assignedObject': {'contentType': 'image/png'}}");
    // One id serves as item id, media id, name and file stem: "a" gives /media/a.png, play records
    // found under "a", and error texts that end in "a".
    entry["playlistItemId"] = id;
    entry["order"] = order;
    entry["durationSeconds"] = seconds;
    entry["assignedObject"]["mediaId"] = id;
    entry["assignedObject"]["name"] = id;
    entry["assignedObject"]["filePath"] = std::string("/media/") + id + ".png";
    // The probe view takes its object name from this key, which is how a test tells which item is
    // on screen.
    entry["assignedObject"]["colour"] = colour;
    return entry;
}

OrderedJson playlist(const char *id, double transitionSeconds, std::vector<OrderedJson> entries)
{
    // The entries are stored in the order given, which may differ from their "order" fields. The
    // list is a by-value copy, so its elements can be moved out.
    OrderedJson object = json("{'name': 'Lobby', 'transitionMethod': 'fade'}");
    object["playlistId"] = id;
    object["transitionDuration"] = transitionSeconds;
    object["playlistItems"] = OrderedJson::array();
    for (auto &entry : entries)
        object["playlistItems"].push_back(std::move(entry));
    return object;
}

// The media cache holds one file (present or not) for every item.
class OneFileCache : public NoCache {
public:
    explicit OneFileCache(QString path) : m_path(std::move(path)) {}
    // Answers with the path whether or not a file is there, so a test can stage a cache entry that
    // cannot be opened.
    std::optional<QString> getCachedPathSync(const QString &, const QString &) const override { return m_path; }

private:
    QString m_path;
};

// Knows its one file only once `known` is set.
class LateFileCache : public NoCache {
public:
    explicit LateFileCache(QString path) : m_path(std::move(path)) {}
    std::optional<QString> getAsset(const QString &, const QString &) override
    {
        // The flag is read at each lookup, so a test can set it halfway and have the next lookup
        // succeed.
        return known ? std::optional<QString>(m_path) : std::nullopt;
    }
    bool known = false;

private:
    QString m_path;
};

// Resolves every document to `pages`, counting the resolutions.
class PagesEnvironment : public ContentEnvironment {
public:
    explicit PagesEnvironment(QStringList pages) : m_pages(std::move(pages)) {}
    QCoro::Task<std::optional<QString>> getElementData(nlohmann::ordered_json, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QStringList> resolvePdfPageUrls(nlohmann::ordered_json) override
    {
        // Counted on every call, before the answer is given, so a list that resolves to nothing
        // counts too.
        ++resolutions;
        co_return m_pages;
    }
    // Nothing is ever remembered here and storePdfPages drops what it gets, so pages can come only
    // from resolvePdfPageUrls and each request shows in the count.
    QStringList cachedPdfPages(const QString &) const override { return {}; }
    void storePdfPages(const QString &, const QStringList &) override {}
    int resolutions = 0;

private:
    QStringList m_pages;
};

// A media item of ten seconds named "Item" whose object is `object`.
PlaylistItem mediaItem(const char *object)
{
    OrderedJson entry = json("{'objectType': 'media', 'playlistItemId': 'i1', 'durationSeconds': 10}");
    entry["assignedObject"] = json(object);
    // Set after the object is parsed, so it replaces any name in the text. The expected error
    // messages carry it on their second line.
    entry["assignedObject"]["name"] = "Item";
    return PlaylistItem::fromJson(entry, QStringLiteral("http"), QStringLiteral("10.0.0.1"), QStringLiteral("8080"));
}

bool near(QRgb pixel, const QColor &colour, int tolerance = 8)
{
    // Each channel is compared by itself and alpha is ignored. With the default tolerance, (250,
    // 5, 0) passes for pure red while (240, 0, 0) does not, being 15 away.
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

} // namespace

// The playlist player on the test clock, with probe views standing for the item views.
// An embedded YouTube player the test speaks for.
class SilentYoutube : public YoutubeController {
public:
    using YoutubeController::YoutubeController;
    // Only counts the request. No state follows from it, so the list waits until the test calls
    // say().
    void loadVideoById(const QString &, int) override { ++loads; }
    void pause() override {}
    QCoro::Task<double> currentTime() override { co_return 0.0; }
    QCoro::Task<> close() override { co_return; }
    // Emits the signal inherited from the controller base, so the widget handles the state as it
    // would one from a real player.
    void say(YoutubePlayerState state) { Q_EMIT playerValue(state); }
    int loads = 0;
};

OrderedJson youtubeEntry(const char *id, int order, int seconds, bool loop)
{
    // The list holds a single video, so with "loop" false the end of that video is the end of the
    // whole list.
    OrderedJson entry = json("{'objectType': 'widget', 'assignedObject': {'type': 'youtube', 'config': "
                             "{'videos': [{'videoId': 'clip1'}]}}}");
    entry["playlistItemId"] = id;
    entry["order"] = order;
    entry["durationSeconds"] = seconds;
    entry["assignedObject"]["publishedRefId"] = id;
    entry["assignedObject"]["config"]["loop"] = loop;
    return entry;
}

// Holds the fixture that the tests share. The world, store, tracker and stage are fresh for each
// test, while the QML directory and the registered views last for the whole run.
class TestGalleryItems : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Holds the probe's QML file. The registry keeps its address for the whole run, so the
    // directory must live as long as this object.
    QTemporaryDir m_qmlDir;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<SessionTracker> m_tracker;
    std::unique_ptr<ContentStage> m_stage;
    // (index, monotonic ms) of every commit.
    QList<QPair<int, qint64>> m_commits;
    // Kept so that init() can put the probe back after a test that removed it with
    // setMediaView({}).
    ContentViewType m_probeMedia;

    // Returns null when the slot's controller is not a GalleryItems, so callers verify the result
    // first. Commits are recorded from the moment show() returns from the slot; a second call with
    // the same key can give back the same player, which the edit test relies on.
    GalleryItems *show(const OrderedJson &object, const QString &key = QStringLiteral("gallery_ref"),
                       ContentEnvironment *environment = nullptr)
    {
        ContentArgs args;
        args.environment = environment;
        args.objectType = QStringLiteral("playlist");
        args.object = object;
        args.tracker = m_tracker.get();
        m_stage->slot()->show(key, QStringLiteral("playlist"), args);
        auto *player = qobject_cast<GalleryItems *>(m_stage->slot()->currentController());
        if (player) {
            connect(player, &GalleryItems::committed, this, [this](int index) {
                m_commits.append({index, m_world.clock->monotonicMs()});
            });
        }
        return player;
    }
    // Moves the clock on in frame-sized steps, letting queued work run between them.
    void run(qint64 ms) { runClock(*m_world.clock, ms, 16); }
    // The colour is the object name given by the media probe's create function. With no base
    // controller the result is empty and matches no expected colour.
    QString colourOfBase(GalleryItems *player) const
    {
        QObject *base = player->baseController();
        return base ? base->objectName() : QString();
    }
    // The leading :: reaches the shared helper; without it the method would find its own name. The
    // id may be that of an item or of the playlist itself.
    std::vector<PlaybackEventPtr> eventsOf(const QString &contentId) { return ::eventsOf(*m_tracker, contentId); }

private Q_SLOTS:
    void initTestCase()
    {
        // Keeps standard locations in Qt's test directories instead of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_qmlDir.isValid());
        const QUrl probe = writeProbeView(m_qmlDir.path());
        QVERIFY(!probe.isEmpty());
        ContentViewRegistry &registry = ContentViewRegistry::instance();
        registry.registerView(QStringLiteral("playlist"), galleryItemsView());
        ContentViewType media;
        media.component = probe;
        media.create = [](const ContentArgs &args) {
            auto *view = new QObject;
            view->setObjectName(QString::fromStdString(args.object.value("colour", std::string("#000000"))));
            // Kept for the test that checks the source, schedule id and loop flag handed to media
            // views.
            g_mediaDetail = args.detail;
            return view;
        };
        registry.registerView(QStringLiteral("media"), media);
        m_probeMedia = media;
        // Copied from the media type to reuse its QML component; only the create function differs,
        // and it records the object instead of a colour.
        ContentViewType web = media;
        web.create = [](const ContentArgs &args) {
            g_webObject = args.object;
            return new QObject;
        };
        registry.registerView(QStringLiteral("web_page"), web);
        // A view that cannot be made: every advance to it fails.
        ContentViewType broken;
        broken.component = media.component;
        // The component is valid, so the failure comes from the null controller alone. The count
        // shows how often the player tried.
        broken.create = [](const ContentArgs &) -> QObject * {
            ++g_brokenBuilds;
            return nullptr;
        };
        registry.registerView(QStringLiteral("template"), broken);
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        m_world.saveServer(1);
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        IdentityManager::setInstance(m_world.ids.get());
        Clock::setInstance(m_world.clock.get());
        // The services go in before any player is shown. NoCache is the default here; tests that
        // need a cached file call setServices again before show().
        GalleryItems::setServices({m_world.clock.get(), [] { return std::make_shared<NoCache>(); }});
        GalleryItems::setMediaView(m_probeMedia);
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        m_tracker = std::make_unique<SessionTracker>(trackerDependencies(m_world, m_store.get()));
        // Blocks until the tracker's coroutine has finished, so the tracker is ready before show()
        // hands it to a player.
        QCoro::waitFor(m_tracker->initialize(std::nullopt, QString(), QString(), QString()));
        m_stage = std::make_unique<ContentStage>(kStage);
        // Black makes a gap measurable: a frame that shows only the window has no red and no blue.
        m_stage->window().setColor(Qt::black);
        m_commits.clear();
        g_brokenBuilds = 0;
    }
    // Runs in the reverse of the dependencies. The stage goes first because its player uses the
    // tracker and the clock, the tracker goes before the store it points to, and the world that
    // owns the clock and the identity manager goes last.
    void cleanup()
    {
        m_stage.reset();
        // Objects handed to deleteLater() would otherwise wait for an event loop and outlive the
        // services cleared below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GalleryItems::setServices({});
        GalleryItems::setMediaView({});
        Clock::setInstance(nullptr);
        IdentityManager::setInstance(nullptr);
        m_tracker.reset();
        m_store.reset();
        m_world.tearDown();
    }

    // Each item is timed from its build: the next transition starts half a transition before its
    // nominal end, and the list comes round to its first item for ever.
    void playsInOrderForItsDurationsOverTwoCycles()
    {
        // Item b is listed first but has order 2, so the player must sort: index 0 is a and index
        // 1 is b.
        GalleryItems *player =
            show(playlist("P", 1, {imageEntry("b", 2, 5, "#0000ff"), imageEntry("a", 1, 10, "#ff0000")}));
        QVERIFY(player);
        QVERIFY(player->splashShown());
        // Each build is timed from the one before it: 0, then 9500 for b, 9500 + 4500 = 14000 for
        // a, 14000 + 9500 = 23500 for b, and 28000 for a. Each commit comes one second later, when
        // the transition is over. The next build would be at 37500, well after this run.
        run(30000);
        // Built at 0, in at 1000; next built at 9500 (10 s − 500 ms), and so on.
        const QList<QPair<int, qint64>> expected = {{0, 1000}, {1, 10500}, {0, 15000}, {1, 24500}, {0, 29000}};
        QCOMPARE(m_commits.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(m_commits[i].first, expected[i].first);
            // The clock moves 16 ms at a time, so this allows two steps of lateness.
            QVERIFY2(qAbs(m_commits[i].second - expected[i].second) <= 32,
                     qPrintable(QStringLiteral("commit %1 at %2").arg(i).arg(m_commits[i].second)));
        }
        QVERIFY(!player->splashShown());
        QCOMPARE(colourOfBase(player), QStringLiteral("#ff0000"));

        // The records: two completed cycles, one record per appearance, the third image still open.
        QCOMPARE(player->records().cycleCount(), 2);
        const auto first = eventsOf(QStringLiteral("a"));
        // Item a came in at about 1, 15 and 29 s and b at about 10.5 and 24.5 s, which gives three
        // records and two.
        QCOMPARE(first.size(), size_t(3));
        QVERIFY(!first[0]->isOpen());
        QVERIFY(first[2]->isOpen());
        QCOMPARE(eventsOf(QStringLiteral("b")).size(), size_t(2));
        // One record for each of the two completed cycles and one for the cycle now under way.
        QCOMPARE(eventsOf(QStringLiteral("P")).size(), size_t(3));
    }

    // A failing advance keeps the item on screen and tries again only after its full period.
    void failedAdvanceWaitsAFullPeriod()
    {
        OrderedJson broken = imageEntry("x", 2, 5, "#00ff00");
        // The type "template" is registered with the view whose create function returns null.
        broken["objectType"] = "template";
        broken["assignedObject"] = json("{'templateId': 'tpl'}");
        GalleryItems *player = show(playlist("P", 0, {imageEntry("a", 1, 10, "#ff0000"), broken}));
        QVERIFY(player);
        // With no transition time the advance is due at 10 s, so this stops just after the first
        // attempt.
        run(10100);
        QCOMPARE(g_brokenBuilds, 1);
        QVERIFY(!player->isTransitioning());
        QCOMPARE(player->currentIndex(), 0);
        QCOMPARE(colourOfBase(player), QStringLiteral("#ff0000"));
        // Time is now about 19.9 s. A retry on a shorter wait would already have raised the count;
        // the next 300 ms pass the 20 s mark, where the second attempt is due.
        run(9800);
        QCOMPARE(g_brokenBuilds, 1);
        run(300);
        QCOMPARE(g_brokenBuilds, 2);
        QCOMPARE(colourOfBase(player), QStringLiteral("#ff0000"));
    }

    // A YouTube list that stops ends its item at its real end, long before the item's nominal time.
    void youtubeItemEndsAtItsRealEnd()
    {
        // The player belongs to the parent the widget passes in, so the test only watches it; the
        // pointer turns null if the widget deletes it.
        QPointer<SilentYoutube> youtube;
        YoutubePlaylistPlayer::setControllerFactory([&youtube](const YoutubePlayerParams &, QObject *parent) {
            auto *made = new SilentYoutube(parent);
            youtube = made;
            return made;
        });
        GalleryItems *player =
            show(playlist("P", 0, {youtubeEntry("y", 1, 100, false), imageEntry("a", 2, 100, "#ff0000")}));
        QVERIFY(player);
        run(500);
        QVERIFY(youtube);
        // The item is committed although the player has reported no more than this state; playing
        // is not needed for it to come on screen.
        youtube->say(YoutubePlayerState::Unstarted);
        run(1000);
        QCOMPARE(m_commits.size(), 1);
        youtube->say(YoutubePlayerState::Playing);
        run(20000);
        QCOMPARE(m_commits.size(), 1);
        // A single load after some 20 s of play shows that the list did not ask for its video
        // again.
        QCOMPARE(youtube->loads, 1);
        youtube->say(YoutubePlayerState::Ended);
        const qint64 endedAt = m_world.clock->monotonicMs();
        run(1000);
        QCOMPARE(m_commits.size(), 2);
        QCOMPARE(m_commits.last().first, 1);
        // The image would be due only after about 100 s by the item's nominal time, so a commit
        // within a second of the end can come only from the Ended state.
        QVERIFY(m_commits.last().second - endedAt < 1000);
        // The factory refers to a local of this test, so it is removed before the test returns.
        YoutubePlaylistPlayer::setControllerFactory({});
    }

    // The same list again leaves playback alone; an in-place edit (same id and count) plays the
    // new entries.
    void editedEntriesRestartEqualOnesDoNot()
    {
        GalleryItems *player = show(playlist("P", 0, {imageEntry("a", 1, 10, "#ff0000")}));
        QVERIFY(player);
        run(3000);
        QCOMPARE(colourOfBase(player), QStringLiteral("#ff0000"));
        // The token grows when a new transition begins. Together with the base controller's
        // address it shows whether playback was restarted.
        const int token = player->transitionToken();
        QObject *base = player->baseController();

        show(playlist("P", 0, {imageEntry("a", 1, 10, "#ff0000")}));
        // The key is the same, so the slot keeps its controller and passes the new arguments to
        // it.
        QCOMPARE(m_stage->slot()->currentController(), player);
        run(100);
        QCOMPARE(player->transitionToken(), token);
        QCOMPARE(player->baseController(), base);

        // Only the colour inside the assigned object differs. The id, the count and the duration
        // all match, so the change is found only by comparing the entries themselves.
        show(playlist("P", 0, {imageEntry("a", 1, 10, "#0000ff")}));
        QCOMPARE(m_stage->slot()->currentController(), player);
        run(100);
        QVERIFY(player->transitionToken() > token);
        QCOMPARE(colourOfBase(player), QStringLiteral("#0000ff"));
    }

    // A nested playlist plays its own items; a widget stands as the neutral view naming it, a table as
    // the unsupported-widget text; what a playlist cannot hold shows the error view.
    void itemKinds_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested playlist") << QByteArray("{'objectType': 'playlist', 'assignedObject': {'playlistId': "
                                                       "'N', 'transitionDuration': 0, 'playlistItems': []}}")
                                         << QStringLiteral("#00ff00");
        QTest::newRow("widget") << QByteArray("{'objectType': 'widget', 'assignedObject': {'type': 'productcatalog'}}")
                                << QStringLiteral("placeholder productcatalog");
        QTest::newRow("table widget") << QByteArray("{'objectType': 'widget', 'assignedObject': {'type': 'table'}}")
                                      << QStringLiteral("Unsupported widget type: table");
        QTest::newRow("schedule") << QByteArray("{'objectType': 'schedule', 'assignedObject': {}}")
                                  << QStringLiteral("Unsupported type: schedule");
    }
    void itemKinds()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, expected);
        OrderedJson item = json(entry.constData());
        item["durationSeconds"] = 10;
        // The nested row starts with an empty list and gets one green image here, because
        // imageEntry builds JSON that the row's text cannot call.
        if (item["objectType"] == "playlist")
            item["assignedObject"]["playlistItems"].push_back(imageEntry("n", 1, 5, "#00ff00"));
        GalleryItems *player = show(playlist("P", 0, {item}));
        QVERIFY(player);
        run(3000);
        QObject *base = player->baseController();
        QVERIFY(base);
        // The kind of base controller decides what is compared: a nested player gives the colour
        // of its own base, a placeholder the type it names, and anything else its "message"
        // property. An object without that property gives an empty string and fails the
        // comparison.
        if (auto *nested = qobject_cast<GalleryItems *>(base))
            QCOMPARE(colourOfBase(nested), expected);
        else if (auto *placeholder = qobject_cast<ContentPlaceholder *>(base))
            QCOMPARE(QStringLiteral("placeholder ") + placeholder->objectType(), expected);
        else
            QCOMPARE(base->property("message").toString(), expected);
    }

    // Media views record their play under the playlist; only the item of a one-item list loops,
    // and audio never does.
    void mediaItemsNameThePlaylist_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("loop");
        QTest::newRow("one video") << QByteArray("video/mp4") << QByteArray("a.mp4") << 1 << true;
        QTest::newRow("video of two") << QByteArray("video/mp4") << QByteArray("a.mp4") << 2 << false;
        QTest::newRow("one audio") << QByteArray("audio/mpeg") << QByteArray("a.mp3") << 1 << false;
        // The content type says video but the file ends in .mp3, and the file's ending wins, so
        // the item does not loop.
        QTest::newRow("audio named as video") << QByteArray("video/mp4") << QByteArray("a.mp3") << 1 << false;
    }
    void mediaItemsNameThePlaylist()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, file);
        QFETCH(int, items);
        QFETCH(bool, loop);
        std::vector<OrderedJson> entries;
        for (int i = 0; i < items; ++i) {
            // The ids differ so that the two entries are separate items; the order counts from 0,
            // which leaves m as the one shown first.
            OrderedJson entry = imageEntry(i == 0 ? "m" : "n", i, 5, "#00ff00");
            entry["assignedObject"]["contentType"] = contentType.toStdString();
            entry["assignedObject"]["filePath"] = "/media/" + file.toStdString();
            entries.push_back(entry);
        }
        // Cleared so that what an earlier row left behind cannot satisfy the checks.
        g_mediaDetail = OrderedJson();
        QVERIFY(show(playlist("P", 0, entries)));
        run(200);
        QCOMPARE(g_mediaDetail.value("source", ""), "playlist");
        QCOMPARE(g_mediaDetail.value("scheduleId", ""), "P");
        // The default is the opposite of the expected value, so a missing key fails instead of
        // passing by chance.
        QCOMPARE(g_mediaDetail.value("loop", !loop), loop);
    }

    // Every frame across a change shows one item or both; never the empty window behind them.
    void changeShowsNoEmptyFrame()
    {
        GalleryItems *player =
            show(playlist("P", 1, {imageEntry("a", 1, 3, "#ff0000"), imageEntry("b", 2, 3, "#0000ff")}));
        QVERIFY(player);
        // The first picture finishes fading in at 1000, so a full red frame is due here.
        run(1100);
        QVERIFY(near(m_stage->grab().pixel(80, 45), QColor(255, 0, 0)));
        run(1300); // the next transition starts at 2500
        // The frames are taken from 2400 to 3500 in steps of 100 ms, which covers the moment
        // before the fade and all of it.
        for (int step = 0; step < 12; ++step) {
            const QRgb pixel = m_stage->grab().pixel(80, 45);
            // Half red over half blue still sums to about 255, while the bare black window sums to
            // 0, so 120 tells a blend from a gap.
            QVERIFY2(qRed(pixel) + qBlue(pixel) > 120, qPrintable(QColor(pixel).name()));
            run(100);
        }
        QCOMPARE(player->currentIndex(), 1);
        QVERIFY(near(m_stage->grab().pixel(80, 45), QColor(0, 0, 255)));
    }

    // What a media item shows follows the address the player chose and the item's content type; a
    // document spreads the item's duration over its pages whatever its settings say.
    void mediaChoice_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("detail");
        using View = PlaylistMediaChoice::View;
        // Stands for pages that have not been resolved. An empty list cannot serve, because it is
        // a real answer meaning that nothing was found.
        const QStringList none = {QStringLiteral("-")};
        // A video's expected detail has three parts: the address played, the kind of source, and
        // the network address. A cached file plays as "assets" but still names its server address.
        QTest::newRow("cached video") << QByteArray("{'contentType': 'video/mp4', 'filePath': '/m/a.mp4'}")
                                      << QStringLiteral("/cache/a.mp4") << none << int(View::Video)
                                      << QStringLiteral("/cache/a.mp4 assets http://10.0.0.1:8080/m/a.mp4");
        QTest::newRow("network video") << QByteArray("{'contentType': 'video/mp4', 'filePath': '/m/a.mp4'}")
                                       << QStringLiteral("http://10.0.0.1:8080/m/a.mp4") << none << int(View::Video)
                                       << QStringLiteral(
                                              "http://10.0.0.1:8080/m/a.mp4 url http://10.0.0.1:8080/m/a.mp4");
        QTest::newRow("mp3 named as video")
            << QByteArray("{'contentType': 'video/mp4', 'filePath': '/m/a.mp3'}") << QStringLiteral("/cache/a.mp3")
            << none << int(View::Audio) << QStringLiteral("/cache/a.mp3");
        // The file's ending overrides the content type here as well, this time towards a picture.
        QTest::newRow("jpg named as video")
            << QByteArray("{'contentType': 'video/mp4', 'filePath': '/m/a.jpg'}") << QStringLiteral("/cache/a.jpg")
            << none << int(View::Image) << QStringLiteral("/cache/a.jpg");
        // The ending says nothing, so the content type decides, and its upper-case letters must
        // not matter.
        QTest::newRow("audio by type") << QByteArray("{'contentType': 'Audio/MPEG', 'filePath': '/m/a.bin'}")
                                       << QStringLiteral("/cache/a.bin") << none << int(View::Audio)
                                       << QStringLiteral("/cache/a.bin");
        // The item's 10 s are divided by four pages, giving 2500 ms each; the 7 in durationPerPage
        // has no effect.
        QTest::newRow("document of four pages")
            << QByteArray("{'contentType': 'application/pdf', 'pdfPageImagePaths': ['a', 'b', 'c', 'd'], "
                          "'config': {'durationPerPage': 7}}")
            << QString() << QStringList({"1", "2", "3", "4"}) << int(View::Document) << QStringLiteral("2500");
        // 10000 / 3 is cut down to whole milliseconds, 3333.
        QTest::newRow("document of three pages")
            << QByteArray("{'contentType': 'application/pdf', 'pdfPageImagePaths': ['a', 'b', 'c']}") << QString()
            << QStringList({"1", "2", "3"}) << int(View::Document) << QStringLiteral("3333");
        QTest::newRow("document not resolved yet")
            << QByteArray("{'contentType': 'application/pdf', 'pdfPageImagePaths': ['a']}") << QString() << none
            << int(View::PendingDocument) << QString();
        // With no page paths in the object there is nothing to wait for, so the error comes at
        // once, unlike the row above, which stays pending.
        QTest::newRow("document without pages") << QByteArray("{'contentType': 'application/pdf'}") << QString() << none
                                                << int(View::Error) << QStringLiteral("PDF pages not found\nItem");
        QTest::newRow("document that resolved to nothing")
            << QByteArray("{'contentType': 'application/pdf', 'pdfPageImagePaths': ['a']}") << QString()
            << QStringList() << int(View::Error) << QStringLiteral("Failed to load PDF\nItem");
    }
    void mediaChoice()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, address);
        QFETCH(QStringList, pages);
        QFETCH(int, view);
        QFETCH(QString, detail);
        PlaylistMediaContext context;
        context.server = {QStringLiteral("http"), QStringLiteral("10.0.0.1"), QStringLiteral("8080")};
        // For the "-" rows the context's pages stay unset, which the choice treats differently
        // from an empty list.
        if (pages != QStringList({QStringLiteral("-")}))
            context.pages = pages;
        const PlaylistMediaChoice choice = choosePlaylistMedia(mediaItem(entry.constData()), address, context);
        QCOMPARE(int(choice.view), view);
        switch (choice.view) {
        case PlaylistMediaChoice::View::Video:
            QCOMPARE(choice.video.url + u' ' + choice.video.sourceKind + u' ' + choice.video.networkUrl.value_or(""),
                     detail);
            // The recorded file path is the server address in both video rows, even when the video
            // plays from the cache.
            QCOMPARE(choice.video.filePath.value_or(QString()), QStringLiteral("http://10.0.0.1:8080/m/a.mp4"));
            QCOMPARE(choice.video.source.value_or(QString()), QStringLiteral("playlist"));
            // The id is "video_" followed by the playlist item id, which mediaItem sets to i1.
            QCOMPARE(choice.video.contentId, QStringLiteral("video_i1"));
            // Only the item of a one-item list loops.
            QVERIFY(!choice.video.shouldLoop);
            // The same item is chosen again with only this flag changed, so the loop can come from
            // nothing else.
            context.onlyItem = true;
            QVERIFY(choosePlaylistMedia(mediaItem(entry.constData()), address, context).video.shouldLoop);
            break;
        case PlaylistMediaChoice::View::Audio:
            QCOMPARE(choice.audio.fullUrl, detail);
            QVERIFY(!choice.audio.shouldLoop);
            QCOMPARE(choice.audio.loopLimit, 0);
            break;
        case PlaylistMediaChoice::View::Image:
            QCOMPARE(choice.imageSource, detail);
            break;
        case PlaylistMediaChoice::View::Document:
            // A missing duration becomes "-1" and so cannot match an expected value.
            QCOMPARE(QString::number(choice.pages.pageDurationMs.value_or(-1)), detail);
            QCOMPARE(choice.pages.pdfPageImagePaths, pages);
            break;
        case PlaylistMediaChoice::View::Error:
            QCOMPARE(choice.errorMessage, detail);
            break;
        case PlaylistMediaChoice::View::PendingDocument:
            break;
        }
    }

    // A picture shows from its cached file; a file that cannot be opened is tried from the server,
    // and one that fails there too shows the error view, never the main screen's fallback picture.
    void pictureFromFileOrErrorView_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("cached file") << true;
        QTest::newRow("broken file, no server") << false;
    }
    void pictureFromFileOrErrorView()
    {
        QFETCH(bool, fileExists);
        const QString file = m_world.path(QStringLiteral("a.png"));
        if (fileExists) {
            // Written only for the row with a file. In the other row the cache still names the
            // path, so opening it fails.
            QImage picture(16, 9, QImage::Format_RGB32);
            picture.fill(QColor(0, 255, 0));
            QVERIFY(picture.save(file));
        }
        // Nothing listens on port 1: the server address is refused at once.
        GalleryItems::setServices({m_world.clock.get(), [file] { return std::make_shared<OneFileCache>(file); }});
        // Takes the probe out, so the player uses PlaylistMediaView, whose child is inspected
        // below.
        GalleryItems::setMediaView({});
        GalleryItems *player = show(playlist("P", 0, {imageEntry("a", 1, 30, "#000000")}));
        QVERIFY(player);
        QObject *shown = nullptr;
        // Loading a file and being refused by the server take real time, so each 16 ms step of the
        // test clock is paired with a real wait. All 200 rounds move the clock by about 3.2 s,
        // well inside the item's 30 s.
        for (int i = 0; i < 200; ++i) {
            run(16);
            QTest::qWait(10);
            auto *media = qobject_cast<PlaylistMediaView *>(player->baseController());
            shown = media ? media->child() : nullptr;
            if (qobject_cast<PlaylistErrorMessage *>(shown))
                break;
            // The image view exists before its picture has loaded, so the loop goes on until the
            // picture is there.
            if (auto *image = qobject_cast<ImageView *>(shown); image && fileExists && !image->picture().isNull())
                break;
        }
        QVERIFY(shown);
        if (fileExists) {
            auto *image = qobject_cast<ImageView *>(shown);
            QVERIFY(image);
            QVERIFY(!image->showsFallback());
            QVERIFY(near(m_stage->grab().pixel(80, 45), QColor(0, 255, 0)));
        } else {
            auto *error = qobject_cast<PlaylistErrorMessage *>(shown);
            QVERIFY(error);
            QCOMPARE(error->message(), QStringLiteral("Failed to load image\na"));
        }
    }

    // A downloaded copy swapped in for the shown picture that does not open is forgotten (the item
    // goes back to the network), so that a later pass may swap in a good one.
    void swappedInFileThatFailsIsForgotten()
    {
        const QString file = m_world.path(QStringLiteral("a.png"));
        // The file exists but does not decode, so the lookup succeeds and the failure comes only
        // when the picture is opened.
        QVERIFY(writeFile(file, QByteArrayLiteral("not a picture")));
        // The test and the services share this one cache, which lets the test switch it on after
        // playback has begun.
        const auto cache = std::make_shared<LateFileCache>(file);
        GalleryItems::setServices({m_world.clock.get(), [cache] { return cache; }});
        GalleryItems::setMediaView({});
        GalleryItems *player = show(playlist("P", 0, {imageEntry("a", 1, 120, "#000000")}));
        QVERIFY(player);
        // Each poll also moves the test clock, since waiting in real time alone would not finish
        // the transition. The inner parentheses keep the comma from splitting the macro's
        // arguments.
        QTRY_VERIFY_WITH_TIMEOUT((run(16), !player->isTransitioning()), 10000);
        // The next pass finds the file while the picture shows from the server.
        cache->known = true;
        QSignalSpy upgraded(&player->precache(), &PlaylistPrecache::displayPathUpgraded);
        // Goes one second past the retry interval, in coarse steps, so that the precache looks for
        // the file again.
        runClock(*m_world.clock, PlaylistPrecache::kRetryMs + 1000, 1000);
        QTRY_COMPARE_WITH_TIMEOUT((run(16), upgraded.count()), 1, 10000);
        QCOMPARE(upgraded.at(0).at(1).toString(), file);
        // Item 0 leaves the upgraded paths once the picture fails to open; while it stayed there,
        // it would still count as swapped in.
        QTRY_VERIFY_WITH_TIMEOUT((run(16), !player->precache().upgradedDisplayPaths().contains(0)), 10000);
    }

    // A document's pages are resolved once for the readiness wait and the view together; a list that
    // resolves to nothing gives the error view.
    void documentPagesResolvedOnce_data()
    {
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("two pages") << QStringList({"/cache/p1.png", "/cache/p2.png"});
        QTest::newRow("no pages") << QStringList();
    }
    void documentPagesResolvedOnce()
    {
        QFETCH(QStringList, pages);
        GalleryItems::setMediaView({});
        PagesEnvironment environment(pages);
        OrderedJson entry = imageEntry("d", 1, 10, "#000000");
        entry["assignedObject"]["contentType"] = "application/pdf";
        entry["assignedObject"]["pdfPageImagePaths"] = json("['/p/1.png', '/p/2.png']");
        // The environment is passed in so that the player asks this object for the pages and the
        // count can be read afterwards.
        GalleryItems *player = show(playlist("P", 0, {entry}), QStringLiteral("gallery_doc"), &environment);
        QVERIFY(player);
        run(3000);
        auto *media = qobject_cast<PlaylistMediaView *>(player->baseController());
        QVERIFY(media);
        // After 3 s the item is on screen, so both the readiness wait and the view have needed the
        // pages; two separate requests would give 2.
        QCOMPARE(environment.resolutions, 1);
        if (pages.isEmpty()) {
            auto *error = qobject_cast<PlaylistErrorMessage *>(media->child());
            QVERIFY(error);
            QCOMPARE(error->message(), QStringLiteral("Failed to load PDF\nd"));
        } else {
            QCOMPARE(int(media->choice().view), int(PlaylistMediaChoice::View::Document));
            QCOMPARE(media->choice().pages.pdfPageImagePaths, pages);
            // The item's 10 s are shared by two pages.
            QCOMPARE(media->choice().pages.pageDurationMs.value_or(0), 5000);
            QVERIFY(qobject_cast<PdfPagesWidget *>(media->child()));
        }
    }

    // A web page gets only the item's page settings, defaults included: the object's periodic
    // reload stays off and a missing scroll speed is 0.
    void webPageGetsOnlyItsPageSettings()
    {
        // The object carries keys the view must not receive, such as allowRefreshInterval, type
        // and elementId, and leaves out the scroll speed.
        OrderedJson entry = json("{'objectType': 'web_page', 'playlistItemId': 'w', 'durationSeconds': 10, "
                                 "'assignedObject': {'url': 'https://example.test/', 'allowRefreshInterval': true, "
                                 "'refreshIntervalSeconds': 30, 'type': 'page', 'elementId': 'e'}}");
        // Reset to null, so the is_object() check below fails if no web page view was built.
        g_webObject = OrderedJson();
        QVERIFY(show(playlist("P", 0, {entry})));
        run(200);
        QVERIFY(g_webObject.is_object());
        QStringList keys;
        for (const auto &[key, value] : g_webObject.items())
            keys << QString::fromStdString(key);
        // The JSON type keeps its keys in insertion order, so this checks the order as well as the
        // exact set.
        QCOMPARE(keys, QStringList({"url", "autoScroll", "scrollSpeed", "allowInteraction", "refreshIntervalSeconds",
                                    "displayQRCode", "qrCodePath", "qrCodePosition"}));
        QCOMPARE(g_webObject.value("url", ""), "https://example.test/");
        // The default of -1 tells a missing key from a speed that was filled in as 0.
        QCOMPARE(g_webObject.value("scrollSpeed", -1), 0);
    }
};

QTEST_MAIN(TestGalleryItems)
#include "tst_galleryitems.moc"
