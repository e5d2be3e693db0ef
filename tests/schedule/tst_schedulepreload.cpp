/*
 * Runs a SchedulePreloader with an AssetManager against a fake server on loopback, then checks
 * three traces: the requests the server logged, the entries in the preloader's state() and the
 * lines in the log. init() builds a new chain of world, server, cache and preloader for each run
 * of a test, and cleanup() takes it apart starting with the preloader. Streams end in
 * RecordingRenditions, which notes the request in place of a download. The tests put the files
 * they need into staticDir(), let the preloader's coroutine finish with QCoro::waitFor and then
 * read the traces.
 */
#include <QtTest>

#include <QDir>

#include <ctime>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/jsontext.h"
#include "core/notificationservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "schedule/schedulepreload.h"

using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(Json)

namespace {

// Stands in for the rendition downloader: remembers what it was asked and names a playlist.
class RecordingRenditions : public HlsRenditionCache {
public:
    QStringList calls; // "url|assetId"

    QCoro::Task<std::optional<QString>> cacheRendition(AssetManager &, QString url, QString assetId, QString) override
    {
        // Noted before the task returns, so a test can compare calls as soon as its wait is over.
        // With no co_await in the body the task is complete at once; asset id 55 gives
        // /rendition/55/playlist.m3u8, a name for which no file is written.
        calls << url + u'|' + assetId;
        co_return QStringLiteral("/rendition/") + assetId + QStringLiteral("/playlist.m3u8");
    }
    QCoro::Task<> repairLocalPlaylists(AssetManager &) override { co_return; }
};

// Builds a lone image item whose path is relative to the server. The result is a plain Json value,
// so tests turn it into a document or a stream by overwriting contentType or adding fields such as
// optimizationPath and mediaId.
Json mediaItem(const QString &id, const QString &path)
{
    return Json{{"scheduleItemId", id.toStdString()},
                {"title", id.toStdString()},
                {"activeScheduleType", 1},
                {"objectType", "media"},
                {"assignedObject", {{"contentType", "image/png"}, {"filePath", path.toStdString()}}}};
}

// Builds an item whose assigned object has a name but no file path, so preloading it causes no
// request. That suits the tests on start times and unknown types; type goes into
// activeScheduleType, and an empty ranges array makes an item without set hours.
Json webItem(const char *id, int type, Json ranges)
{
    return Json{{"scheduleItemId", id},
                {"title", id},
                {"activeScheduleType", type},
                {"objectType", "web_page"},
                {"assignedObject", {{"name", id}}},
                {"timeRanges", std::move(ranges)}};
}

} // namespace

// The members stand in the order in which init() fills them, since later ones borrow from earlier
// ones: the preloader keeps raw pointers to the cache and the world's clock. A new member that
// borrows from these needs its place in both init() and cleanup().
class TestSchedulePreload : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<NotificationService> m_events;
    std::unique_ptr<AssetManager> m_cache;
    // Shared with the cache, which uses it for streams while the tests read its calls.
    std::shared_ptr<RecordingRenditions> m_renditions;
    std::unique_ptr<SchedulePreloader> m_preloader;

    // The server answers /media/<name> from this folder, so a file written here as f1.png is
    // reached as /media/f1.png.
    QString staticDir() const { return m_world.path(QStringLiteral("static")); }
    // Where a finished download is expected: the cache keeps the bare file name, so /media/f1.png
    // ends as f1.png in this folder.
    QString cacheDir() const { return m_world.path(QStringLiteral("support")) + QStringLiteral("/AssetsVT"); }
    QString address(const QString &path) const { return m_server->url(path).toString(); }
    int gets(const QString &path) const { return static_cast<int>(m_server->requests("GET", path).size()); }
    // Counts occurrences of a piece of text, not whole lines, so the fixed beginning of a message
    // is enough to count it whatever title follows.
    int logCount(const QString &text) const { return static_cast<int>(m_world.logText().count(text)); }

    void serve(const QStringList &names)
    {
        for (const QString &name : names)
            QVERIFY(writeFile(staticDir() + u'/' + name, "FILE " + name.toUtf8()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Schedule times such as 10:05:59 are wall-clock times, so the outcome must not depend on
        // the zone of the machine. tzset() makes the C library take up the changed variable, and
        // it happens here, before the first init().
        qputenv("TZ", "UTC");
        tzset();
    }

    // Runs before every test function and again before every data row, so no request, record or
    // cached file is carried over on purpose. The server has to listen before saveServer() and the
    // preloader's options are given its port, and the stores are opened before the notification
    // service borrows prefs and ids.
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.settings->setVerboseLogging(true);
        m_world.startDayFile();
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        m_server->setStaticDir(staticDir(), QStringLiteral("/media"));
        m_world.openStores();
        m_world.saveServer(m_server->port());
        m_events =
            std::make_unique<NotificationService>(m_world.prefs.get(), m_world.ids.get(), [] { return QString(); });
        NotificationService::setInstance(m_events.get());

        m_cache = std::make_unique<AssetManager>(cacheOptions(m_world, *m_server));
        // Waits in a local event loop until the cache is ready, so the tests start with an
        // initialised cache.
        QCoro::waitFor(m_cache->initialize());
        m_renditions = std::make_shared<RecordingRenditions>();
        // Put in place before the preloader exists, so that every stream a test asks for lands in
        // calls.
        m_cache->setHlsRenditionCache(m_renditions);

        SchedulePreloader::Options preload;
        preload.cache = m_cache.get();
        preload.clock = m_world.clock.get();
        // Scheme, host and port, from which the preloader makes full addresses out of relative
        // paths. They have to match what address() returns, because the stream and background
        // tests compare against it.
        preload.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QString::number(m_server->port())};
        m_preloader = std::make_unique<SchedulePreloader>(preload);
    }

    // Users go before what they use: the preloader before the cache, the cache before the server
    // and the world. The process-wide instance is cleared before m_events is destroyed, so it does
    // not point at a dead object in between.
    void cleanup()
    {
        m_preloader.reset();
        m_cache.reset();
        m_renditions.reset();
        NotificationService::setInstance(nullptr);
        m_events.reset();
        m_server.reset();
        m_world.tearDown();
    }

    void eagerPassTakesEveryItemOnce_data()
    {
        QTest::addColumn<bool>("leaveTheScreen");
        QTest::addColumn<int>("taken");
        QTest::newRow("ten items, five workers") << false << 10;
        // Five items are in hand when stop() is called. They are still finished, but the other
        // five are not begun, hence 5 and not 10.
        QTest::newRow("after leaving the screen no worker takes another item") << true << 5;
    }
    // Checks the limit of five workers while the first answers are pending, then the totals after
    // the pass. A QCoro task starts running at the call, so the pass is already under way before
    // anything waits for it.
    void eagerPassTakesEveryItemOnce()
    {
        QFETCH(bool, leaveTheScreen);
        QFETCH(int, taken);
        std::vector<Json> items;
        QStringList names;
        for (int i = 0; i < 10; ++i) {
            names << QStringLiteral("f%1.png").arg(i);
            items.push_back(mediaItem(QString::number(i), QStringLiteral("/media/") + names.last()));
        }
        serve(names);
        // Slow answers, so that the five workers are seen holding their items at once.
        m_server->setRoute("GET", QStringLiteral("/media/*"), [this](const FakeRequest &request) {
            return FakeResponse{200, readAll(staticDir() + u'/' + request.decodedPath().section(u'/', -1)), {}, 400};
        });

        QCoro::Task<> pass = m_preloader->preloadAllScheduleItems(items);
        // Once one request has arrived the workers have started, and the slow answers keep them
        // all on their first item. The count below is therefore exactly 5: a sixth line would need
        // a worker that is free again.
        QTRY_VERIFY(!m_server->requests().isEmpty());
        QCOMPARE(logCount(QStringLiteral("📦 Preloading assets for: ")), 5);
        if (leaveTheScreen)
            m_preloader->stop();
        // The task can only be moved, not copied. Waiting for it after stop() as well shows that a
        // stopped pass still ends by itself.
        QCoro::waitFor(std::move(pass));

        QVERIFY(m_world.logText().contains(QStringLiteral("📥 Eagerly preloading 10 schedule items (background)...")));
        QVERIFY(m_world.logText().contains(QStringLiteral("✅ Eager schedule preload done")));
        QCOMPARE(logCount(QStringLiteral("📦 Preloading assets for: ")), taken);
        // Counts requests of every method, so it also rules out extra ones beside the single GET
        // per file checked below.
        QCOMPARE(m_server->requests().size(), taken);
        // Looking at names 0 to taken - 1 also checks the order: after a stop the finished files
        // must be f0.png to f4.png. The record is keyed by the path as the item gives it,
        // /media/f0.png, and holds the local file.
        for (int i = 0; i < taken; ++i) {
            QCOMPARE(gets(QStringLiteral("/media/") + names.at(i)), 1);
            QCOMPARE(m_preloader->state().resolvedMediaPaths.value(QStringLiteral("/media/") + names.at(i)),
                     cacheDir() + u'/' + names.at(i));
        }
        QVERIFY(m_preloader->state().preloadsInFlight.isEmpty());
    }

    // A document is shown through its page images, so the PDF must not be requested even though
    // the server could deliver it. Of the pages, p1 is already held and p2 has to be fetched.
    void documentsPreloadTheirPagesOnly()
    {
        serve({QStringLiteral("doc.pdf"), QStringLiteral("p1.png"), QStringLiteral("p2.png")});
        Json item = mediaItem(QStringLiteral("doc"), QStringLiteral("/media/doc.pdf"));
        item["assignedObject"]["contentType"] = "application/pdf";
        item["assignedObject"]["pdfPageImagePaths"] = {"/media/p1.png", "", "/media/p2.png"};
        // A page already held as a file that is there is not fetched again.
        const QString kept = m_world.path(QStringLiteral("kept/p1.png"));
        QVERIFY(writeFile(kept, QByteArrayLiteral("page")));
        // Seeds the record with a file outside cacheDir(). If p1 were fetched or looked up again,
        // the entry would change to the cache's own path and the comparison with kept below would
        // fail.
        m_preloader->state().resolvedMediaPaths.insert(QStringLiteral("/media/p1.png"), kept);

        QCoro::waitFor(m_preloader->preloadAssetsForItem(item));

        QCOMPARE(gets(QStringLiteral("/media/doc.pdf")), 0);
        QCOMPARE(gets(QStringLiteral("/media/p1.png")), 0);
        QCOMPARE(gets(QStringLiteral("/media/p2.png")), 1);
        QCOMPARE(m_preloader->state().resolvedMediaPaths.value(QStringLiteral("/media/p1.png")), kept);
        QCOMPARE(m_preloader->state().resolvedMediaPaths.value(QStringLiteral("/media/p2.png")),
                 cacheDir() + QStringLiteral("/p2.png"));
        QVERIFY(m_world.logText().contains(QStringLiteral("     ✅ Document page ready: p2.png")));
    }

    // Walks one template that holds a playlist, which holds a further template, a further
    // playlist, a file, a stream and a web page. The name never.png stands in two places that must
    // not be followed: a playlist inside a playlist, and a text element.
    void nestedContentIsFollowedToItsMedia()
    {
        serve({QStringLiteral("t1.png"), QStringLiteral("deep.mp4"), QStringLiteral("entry.png"),
               QStringLiteral("never.png"), QStringLiteral("raw77.mp4")});
        // In these literals a brace list made up of string-keyed pairs becomes an object and any
        // other list an array, so the three opening braces read as array, object, pair. The path
        // has no leading slash on purpose of the check below, which expects the request at
        // /media/deep.mp4.
        const Json innerTemplate = {
            {"templateName", "deep"},
            {"templateElements", {{{"elementType", "video"}, {"assignedObject", {{"filePath", "media/deep.mp4"}}}}}}};
        // The entries without an objectType are handled as media, by their paths alone.
        const Json nestedPlaylist = {
            {"name", "inner"},
            {"playlistItems",
             {{{"objectType", "template"}, {"assignedObject", innerTemplate}},
              {{"objectType", "playlist"},
               {"assignedObject", {{"playlistItems", {{{"assignedObject", {{"filePath", "/media/never.png"}}}}}}}}},
              {{"assignedObject", {{"filePath", "/media/entry.png"}}}},
              {{"assignedObject",
                {{"mediaId", 77},
                 {"optimizationPath", "/media/hls/77/master.m3u8"},
                 {"filePath", "/media/raw77.mp4"}}}},
              {{"objectType", "web_page"}, {"assignedObject", {{"name", "site"}}}}}}};
        const Json templateObject = {
            {"templateId", "T"},
            {"templateElements",
             {{{"elementType", "image"}, {"assignedObject", {{"optimizationPath", ""}, {"filePath", "/media/t1.png"}}}},
              {{"elementType", "playlist"}, {"assignedObject", nestedPlaylist}},
              {{"elementType", "text"}, {"assignedObject", {{"filePath", "/media/never.png"}}}},
              {{"elementType", "web_page"}, {"assignedObject", {{"name", "page"}}}}}}};
        const Json item = {{"scheduleItemId", "T"},
                           {"title", "Front"},
                           {"objectType", "template"},
                           {"assignedObject", templateObject}};

        QCoro::waitFor(m_preloader->preloadAssetsForItem(item));

        for (const QString &name :
             {QStringLiteral("t1.png"), QStringLiteral("deep.mp4"), QStringLiteral("entry.png")}) {
            // One GET each shows that the file was fetched once; getAsset() then finds it under
            // its bare name, without the /media/ part.
            QCOMPARE(gets(QStringLiteral("/media/") + name), 1);
            QVERIFY2(m_cache->getAsset(name), qPrintable(name));
        }
        QCOMPARE(gets(QStringLiteral("/media/never.png")), 0);
        // The stream goes to the rendition cache, not to the plain downloads; its raw file waits
        // for repeated failures.
        QCOMPARE(m_renditions->calls, QStringList{address(QStringLiteral("/media/hls/77/master.m3u8")) + "|77"});
        QCOMPARE(gets(QStringLiteral("/media/raw77.mp4")), 0);
        // Batched files are left to the cache; nothing is recorded for them.
        QVERIFY(m_preloader->state().resolvedMediaPaths.isEmpty());
        const QString log = m_world.logText();
        QVERIFY(log.contains(QStringLiteral("📦 Preloading assets for: Front (template)")));
        QVERIFY(log.contains(QStringLiteral("     ↳ Nested playlist in template: inner")));
        QVERIFY(log.contains(QStringLiteral("     ↳ Template element (video): deep.mp4")));
        QVERIFY(log.contains(QStringLiteral("     ↳ Playlist item (HLS): master.m3u8")));
        QVERIFY(log.contains(QStringLiteral("     ↳ Web page in playlist: site")));
    }

    // Unlike a stream inside a template, a stream that is the item itself gets a record: its
    // optimizationPath leads to the local playlist. The raw file is not served here, and the test
    // does not need it.
    void singleStreamsAreRemembered()
    {
        Json item = mediaItem(QStringLiteral("s"), QStringLiteral("/media/raw.mp4"));
        // The id is text here and the number 77 in the nested test; both reach the rendition cache
        // as text.
        item["assignedObject"]["mediaId"] = "55";
        item["assignedObject"]["optimizationPath"] = "/media/hls/55/master.m3u8";
        QCoro::waitFor(m_preloader->preloadAssetsForItem(item));
        QCOMPARE(m_renditions->calls, QStringList{address(QStringLiteral("/media/hls/55/master.m3u8")) + "|55"});
        QCOMPARE(m_preloader->state().resolvedMediaPaths.value(QStringLiteral("/media/hls/55/master.m3u8")),
                 QStringLiteral("/rendition/55/playlist.m3u8"));

        // A rendition already on disk is taken as it is.
        const QString cached = cacheDir() + QStringLiteral("/hls/88/playlist.m3u8");
        // A playlist at hls/<mediaId>/ in the cache folder counts as a finished rendition. For id
        // 88 the path is found there, so calls stays at the one entry for 55.
        QVERIFY(writeFile(cached, "#EXTM3U\n"));
        item["assignedObject"]["mediaId"] = "88";
        item["assignedObject"]["optimizationPath"] = "/media/hls/88/master.m3u8";
        QCoro::waitFor(m_preloader->preloadAssetsForItem(item));
        QCOMPARE(m_renditions->calls.size(), 1);
        QCOMPARE(m_preloader->state().resolvedMediaPaths.value(QStringLiteral("/media/hls/88/master.m3u8")), cached);
    }

    // Follows the in-flight key through a failed download: set at the start, holding back a second
    // request meanwhile, removed at the end. A key left behind would block later tries for that
    // file.
    void aFileThatFailsIsNotRecordedAndFreesItsKey()
    {
        const Json item = mediaItem(QStringLiteral("gone"), QStringLiteral("/media/gone.png"));
        m_server->setRoute("GET", QStringLiteral("/media/gone.png"), FakeResponse{404, "no", {}, 100});
        // The task runs up to its first wait within this call, so the key is set when the call
        // returns. It is the prefix media_ followed by the path, which gives
        // media_/media/gone.png. The delayed 404 keeps it there for the checks below.
        QCoro::Task<> first = m_preloader->preloadAssetsForItem(item);
        QVERIFY(m_preloader->state().preloadsInFlight.contains(QStringLiteral("media_/media/gone.png")));
        // The same file asked for again meanwhile returns at once.
        QCoro::Task<> second = m_preloader->preloadMediaAsset(item["assignedObject"]);
        QVERIFY(second.isReady());
        QCoro::waitFor(std::move(first));
        QVERIFY(m_preloader->state().resolvedMediaPaths.isEmpty());
        QVERIFY(m_preloader->state().preloadsInFlight.isEmpty());

        // Content without media and unknown types fetch nothing.
        QCoro::waitFor(m_preloader->preloadAssetsForItem(webItem("page", 1, Json::array())));
        Json odd = webItem("odd", 1, Json::array());
        odd["objectType"] = "survey";
        QCoro::waitFor(m_preloader->preloadAssetsForItem(odd));
        QVERIFY(m_world.logText().contains(QStringLiteral("⚠️ Unknown object type for preloading: survey")));
        // The one request is the failed GET: the second call, the web page and the unknown type
        // added none, and the 404 was not tried again.
        QCOMPARE(m_server->requests().size(), 1);
    }

    void counterBackgrounds_data()
    {
        QTest::addColumn<bool>("cachedBefore");
        QTest::addColumn<bool>("local");
        QTest::newRow("not cached yet: the network address, fetched meanwhile") << false << false;
        QTest::newRow("cached: the local file") << true << true;
    }
    // A counter's background can be shown before it is cached, so the preloader records an address
    // right away and says with a flag whether it is local. The first row expects the server's
    // address while the file is still loading, the second the cached file.
    void counterBackgrounds()
    {
        QFETCH(bool, cachedBefore);
        QFETCH(bool, local);
        serve({QStringLiteral("bg.mp4")});
        if (cachedBefore)
            QVERIFY(QCoro::waitFor(m_cache->downloadAsset(address(QStringLiteral("/media/bg.mp4")), "bg.mp4")));
        // Created after the download of the cached row and before the preload, so it hears just
        // the download that the preload starts.
        QSignalSpy completed(m_cache.get(), &AssetManager::downloadCompleted);
        const Json item = {
            {"scheduleItemId", 9},
            {"title", "Count"},
            {"objectType", "widget"},
            {"assignedObject", {{"type", "counter"}, {"config", {{"animatedBackgroundImage", "/media/bg.mp4"}}}}}};

        QCoro::waitFor(m_preloader->preloadAssetsForItem(item));

        const ScheduleMediaState &state = m_preloader->state();
        QCOMPARE(state.widgetBackgroundUrls.value(QStringLiteral("9")),
                 local ? cacheDir() + QStringLiteral("/bg.mp4") : address(QStringLiteral("/media/bg.mp4")));
        // The default is the opposite of the expected value, so a missing entry fails too: with
        // local false, a lookup without an entry gives true. The numeric id 9 is the key "9" in
        // both maps.
        QCOMPARE(state.widgetBackgroundIsLocal.value(QStringLiteral("9"), !local), local);
        QVERIFY(state.preloadsInFlight.isEmpty());
        if (!cachedBefore)
            QVERIFY(completed.wait(5000));
        // Recorded once: asking again fetches and resolves nothing.
        QCoro::waitFor(m_preloader->preloadAssetsForItem(item));
        // One GET in both rows: in the first it comes from the preload, in the second from the
        // download made before it.
        QCOMPARE(gets(QStringLiteral("/media/bg.mp4")), 1);
        QCOMPARE(logCount(QStringLiteral("🖼️ Preloading counter background: /media/bg.mp4")), 1);
    }

    // Start times count in whole minutes. At 10:00 the start 10:05:59 is 359 seconds away, which
    // is 5 minutes and within the limit, while 10:06 is 6 minutes and outside it. The item of type
    // 0 is not announced although it starts in one minute.
    void upcomingItemsWithinFiveMinutes()
    {
        // The world starts on 2026-01-15 at 10:00.
        const std::vector<Json> items = {
            webItem("soon", 1, Json::array({Json{{"startTime", "10:05:59"}, {"endTime", "11:00"}}})),
            webItem("later", 2, Json::array({Json{{"startTime", "10:06"}, {"endTime", "11:00"}}})),
            webItem("allday", 1, Json::array()),
            webItem("rotation", 0, Json::array({Json{{"startTime", "10:01"}, {"endTime", "11:00"}}})),
        };
        const Json current = items.at(2);
        // Makes the first call due whatever the clock says; the result true then means that a pass
        // was run.
        m_preloader->resetPreparationClock();
        QVERIFY(QCoro::waitFor(m_preloader->prepareUpcomingIfDue(items, current)));

        const QString log = m_world.logText();
        QVERIFY(log.contains(QStringLiteral("📥 Preparing upcoming schedules (preloading assets)...")));
        QVERIFY(log.contains(QStringLiteral("⏳ Preloading assets for schedule: soon (starts in 5 minutes)")));
        QCOMPARE(logCount(QStringLiteral("⏳ Preloading assets for schedule: ")), 1);
        QVERIFY(log.contains(QStringLiteral("🔄 Preloading assets for current item: allday")));

        // At most once every five minutes.
        m_world.clock->advance(4 * 60 * 1000 + 59 * 1000);
        // After 4 minutes 59 seconds, 299000 ms, a pass is not yet due. One more second makes
        // exactly 300000 ms, which is enough, and the call straight after that pass is refused
        // again.
        QVERIFY(!QCoro::waitFor(m_preloader->prepareUpcomingIfDue(items, current)));
        m_world.clock->advance(1000);
        QVERIFY(QCoro::waitFor(m_preloader->prepareUpcomingIfDue(items, std::nullopt)));
        QVERIFY(!QCoro::waitFor(m_preloader->prepareUpcomingIfDue(items, std::nullopt)));
        QCOMPARE(logCount(QStringLiteral("📥 Preparing upcoming schedules")), 2);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSchedulePreload)
#include "tst_schedulepreload.moc"
