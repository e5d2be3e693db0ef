/*
 * Tests how the media cache decides which files an assignment still needs, and how it deletes the
 * rest without touching files in use. The tests run a real AssetManager on a temporary folder
 * against a fake HTTP server and a hand-driven clock, so the delay before a sweep passes by
 * advancing the clock rather than by waiting. Most tests start from the same mix of cached files,
 * trigger a sync, sweep or clear, then compare what is left on disk with what the manager still
 * reports. Fixtures are built before and torn down after every test function and every data row,
 * so no cache state carries over.
 */
#include <QtTest>

#include <QDir>
#include <QFile>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "core/notificationservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "media/assetsync.h"
#include "storage/preferencestore.h"

namespace {

// JSON written with single quotes, for readability.
QByteArray dq(const char *text)
{
    // Every single quote is replaced, so the text passed in cannot hold an apostrophe as content.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class TestAssetSync : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Members are destroyed in reverse order of declaration: the cache goes first, then the
    // notification service, the server and the world. cleanup() follows the same order by hand.
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<NotificationService> m_events;
    std::unique_ptr<AssetManager> m_cache;

    QString cacheDir() const { return m_world.path(QStringLiteral("support/AssetsVT")); }
    QString staticDir() const { return m_world.path(QStringLiteral("static")); }
    QString cached(const QString &relative) const { return cacheDir() + u'/' + relative; }
    // Valid only between init() and cleanup(), because it reads the port from the running server.
    QString port() const { return QString::number(m_server->port()); }

    void fetch(const QString &source)
    {
        // waitFor spins an event loop until the lookup ends, which lets the transfer make progress
        // meanwhile.
        const auto url = QCoro::waitFor(
            m_cache->getAssetUrl(source, QStringLiteral("http"), QStringLiteral("127.0.0.1"), port(), false));
        // The result has to be a path inside the cache folder; falling back to the server's own
        // address would fail here. A failed QVERIFY returns from this helper and marks the test as
        // failed.
        QVERIFY(url && url->startsWith(cacheDir()));
    }

    // intro.mp4 and outro.mp4 downloaded (with records), logo.png copied in by hand, two
    // rendition folders and two temporary files of ten and one minutes.
    void fillCache()
    {
        QVERIFY(writeFile(staticDir() + QStringLiteral("/intro.mp4"), "INTRO"));
        QVERIFY(writeFile(staticDir() + QStringLiteral("/outro.mp4"), "OUTRO"));
        // The query is not part of the cached name: this source ends up as intro.mp4, the name the
        // tests look for.
        fetch(QStringLiteral("/media/intro.mp4?v=2"));
        fetch(QStringLiteral("/media/outro.mp4"));
        QVERIFY(writeFile(cached(QStringLiteral("logo.png")), "PNG"));
        QVERIFY(writeFile(cached(QStringLiteral("hls/55/seg1.ts")), "TS"));
        QVERIFY(writeFile(cached(QStringLiteral("hls/77/seg1.ts")), "TS"));
        // The ages of the temporary files are set against the world's clock, not the system's,
        // since that is the clock the tests advance.
        const QDateTime now = m_world.clock->now();
        QVERIFY(writeFile(cached(QStringLiteral("old.mp4.part.1700000000000000")), "OLD", now.addSecs(-600)));
        QVERIFY(writeFile(cached(QStringLiteral("young.mp4.part.1700000000000001")), "YOUNG", now.addSecs(-60)));
        // Brings the manifest on disk up to date with the two downloads before a test starts from
        // this state.
        m_cache->flushManifestWrites();
    }

    // Names what fillCache() should keep: intro.mp4 despite its query, hls/55 through both the
    // media id and the address, and logo.png without a leading slash. The text readme.txt is no
    // media name, and outro.mp4 and hls/77 are not mentioned, so a sweep may take them.
    static OrderedJson assignment()
    {
        return parseJson(dq("{'objectType': 'playlist', 'items': ["
                            "{'name': 'Intro', 'filePath': '/media/intro.mp4?v=2'},"
                            "{'mediaId': 55, 'optimizationPath': '/v/55/master.m3u8'},"
                            "{'image': 'media/logo.png', 'note': 'readme.txt'}]}"))
            .value_or(OrderedJson());
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_world.setUp(QDateTime::currentDateTime()));
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        m_server->setStaticDir(staticDir(), QStringLiteral("/media"));
        m_world.openStores();
        m_events =
            std::make_unique<NotificationService>(m_world.prefs.get(), m_world.ids.get(), [] { return QString(); });
        // The global instance is a plain pointer to an object owned by this fixture, so cleanup()
        // has to clear it before that object is destroyed.
        NotificationService::setInstance(m_events.get());

        // The server must already be listening and the stores open, because the options are built
        // from both.
        m_cache = std::make_unique<AssetManager>(cacheOptions(m_world, *m_server));
        QCoro::waitFor(m_cache->initialize());
        QVERIFY(m_cache->isInitialized());
    }

    void cleanup()
    {
        m_cache.reset();
        NotificationService::setInstance(nullptr);
        m_events.reset();
        m_server.reset();
        m_world.tearDown();
    }

    void keepSetsOfAnAssignment_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("server path with a query keeps the bare name")
            << dq("{'a': '/media/intro.mp4?v=2'}") << QStringList{"intro.mp4"} << QStringList{};
        // The extension matches whatever its case, while the name keeps the case it was written
        // in.
        QTest::newRow("media text without scheme or slash is a server path")
            << dq("{'a': 'media/logo.PNG'}") << QStringList{"logo.PNG"} << QStringList{};
        QTest::newRow("full address with a fragment")
            << dq("{'a': 'https://cdn.example/x/clip.webm#t=3'}") << QStringList{"clip.webm"} << QStringList{};
        // The number 55 and the folder in the address lead to the same entry, so it is listed
        // once.
        QTest::newRow("HLS by its folder and by its media id, query ignored")
            << dq("{'mediaId': 55, 'optimizationPath': '/v/55/master.m3u8?token=1'}") << QStringList{}
            << QStringList{"hls/55"};
        // When the two differ, both folders are kept. The one from the address comes first,
        // although mediaId stands first in the JSON.
        QTest::newRow("media id folder differs from the address folder")
            << dq("{'mediaId': 'm9', 'optimizationPath': 'https://cdn.example/x/abc/master.m3u8'}") << QStringList{}
            << QStringList{"hls/abc", "hls/m9"};
        // Files are kept by bare name, so two paths ending in deep.gif give one entry.
        QTest::newRow("deep inside lists, each name once")
            << dq("[[{'x': ['/a/deep.gif', '/b/deep.gif']}]]") << QStringList{"deep.gif"} << QStringList{};
        // An optimizationPath that is no .m3u8 playlist counts as a plain file, so loop.ts lands
        // among the files and adds no folder. A name without an extension, such as reel, is
        // accepted under these members too.
        QTest::newRow("sources the views play, whatever their extension")
            << dq("{'filePath': '/m/song.flac', 'optimizationPath': 'https://cdn.example/x/loop.ts?sig=1', "
                  "'items': [{'assignedObject': {'filePath': '/m/reel'}}, {'filePath': 'trailer.m4v'}], "
                  "'elementData': {'pdfPageImagePaths': ['/p/page-1', '/p/page-2.tif']}}")
            << QStringList{"song.flac", "loop.ts", "reel", "trailer.m4v", "page-1", "page-2.tif"} << QStringList{};
        // The same /m/song.flac that counts under filePath is ignored under name, where the
        // extension decides. Empty text, numbers and null are skipped.
        QTest::newRow("a source member still needs a server path or web address")
            << dq("{'filePath': 'ftp://host/y.flac', 'optimizationPath': '', 'pdfPageImagePaths': [3, null], "
                  "'name': '/m/song.flac'}")
            << QStringList{} << QStringList{};
        // The last value is 2049 characters plus .mp4, 2053 in all, and is refused for its length
        // despite its media extension.
        QTest::newRow("no media: other extension, other scheme, numbers, too long")
            << (dq("{'a': 'readme.txt', 'b': 'ftp://host/y.mp4', 'c': 42, 'd': '") + QByteArray(2049, 'x') +
                dq(".mp4'}"))
            << QStringList{} << QStringList{};
    }

    void keepSetsOfAnAssignment()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        const auto value = parseJson(json);
        QVERIFY(value);
        const AssetKeepSets sets = assetsync::computeKeepSets(*value);
        // The comparison is sensitive to order: names are expected in the order they are met in
        // the JSON, not sorted.
        QCOMPARE(sets.files, files);
        QCOMPARE(sets.hlsFolders, folders);
    }

    void syncKeepsReferencedFilesAndPrunesTheRestEightSecondsLater()
    {
        fillCache();
        auto sync = m_cache->syncAssignmentAssets(assignment(), QStringLiteral("test"));
        // The keep-sets are in place as soon as the call returns, before the delay has passed, so
        // a sweep started in between already respects them.
        QCOMPARE(m_cache->keptFileNames(), (QStringList{"intro.mp4", "logo.png"}));
        QCOMPARE(m_cache->keptHlsFolders(), QStringList{"hls/55"});

        // One millisecond short of the delay nothing may be deleted and the server may not have
        // been probed; the next millisecond releases the sweep.
        m_world.clock->advance(AssetManager::kPruneDelayMs - 1);
        QVERIFY(QFileInfo::exists(cached(QStringLiteral("outro.mp4"))));
        QVERIFY(m_server->requests(QStringLiteral("/health")).isEmpty());
        m_world.clock->advance(1);
        QCoro::waitFor(std::move(sync));

        QVERIFY(!QFileInfo::exists(cached(QStringLiteral("outro.mp4"))));
        QVERIFY(!QFileInfo::exists(cached(QStringLiteral("hls/77"))));
        QVERIFY(!QFileInfo::exists(cached(QStringLiteral("old.mp4.part.1700000000000000"))));
        // logo.png has no download record and survives by its name alone. The one-minute-old
        // temporary file is spared for its age, while the ten-minute-old one is gone.
        for (const char *kept :
             {"intro.mp4", "logo.png", "hls/55/seg1.ts", "young.mp4.part.1700000000000001", ".cache_manifest.json"})
            QVERIFY2(QFileInfo::exists(cached(QString::fromLatin1(kept))), kept);
        QVERIFY(!m_cache->getPreparedPath(QStringLiteral("outro.mp4")));
        m_cache->flushManifestWrites();
        const auto manifest = parseJson(readAll(cached(QStringLiteral(".cache_manifest.json"))));
        QVERIFY(manifest && manifest->contains("intro.mp4") && !manifest->contains("outro.mp4"));
        // One sweep sends exactly one probe.
        QCOMPARE(m_server->requests(QStringLiteral("/health")).size(), 1);
    }

    void noSweepWhileTheNetworkDoesNotAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("probe answers 503") << 503 << false << 0;
        // The status here and in the next row is 200, so the missing answer alone has to stop the
        // sweep.
        QTest::newRow("probe connection cut") << 200 << true << 0;
        QTest::newRow("no answer within 3 s") << 200 << false << 20000;
    }

    void noSweepWhileTheNetworkDoesNotAnswer()
    {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(int, delayMs);
        fillCache();
        FakeResponse probe{status, "{}"};
        probe.dropConnection = drop;
        probe.delayMs = delayMs;
        m_server->setRoute("GET", QStringLiteral("/health"), probe);
        auto sync = m_cache->syncAssignmentAssets(assignment(), QStringLiteral("offline"));
        m_world.clock->advance(AssetManager::kPruneDelayMs);
        if (delayMs > 0) {
            // Waits in real time until the probe has reached the server, and only then moves the
            // clock past the limit, so that the limit runs out on a probe already under way. The
            // other rows end on their own.
            QTRY_COMPARE(m_server->requests(QStringLiteral("/health")).size(), 1);
            m_world.clock->advance(AssetManager::kNetworkCheckLimitMs);
        }
        QCoro::waitFor(std::move(sync));
        // Even the old temporary file stays: without a good answer nothing at all is deleted.
        for (const char *kept : {"intro.mp4", "outro.mp4", "hls/77/seg1.ts", "old.mp4.part.1700000000000000"})
            QVERIFY2(QFileInfo::exists(cached(QString::fromLatin1(kept))), kept);
        QVERIFY(m_cache->getPreparedPath(QStringLiteral("outro.mp4")));
    }

    void sweepSparesClaimedTransfersAndTheLastSync()
    {
        fillCache();
        // Keep-sets of an earlier sync stay protected in a player's own sweep.
        auto sync = m_cache->syncAssignmentAssets(parseJson(dq("{'a': '/media/outro.mp4'}")).value_or(OrderedJson()),
                                                  QStringLiteral("earlier"));
        m_server->setRoute("GET", QStringLiteral("/media/slow.mp4"), FakeResponse{200, "SLOW", {}, 300});
        auto transfer = m_cache->downloadAsset(m_server->url(QStringLiteral("/media/slow.mp4")).toString(),
                                               QStringLiteral("slow.mp4"));
        QVERIFY(writeFile(cached(QStringLiteral("slow.mp4")), "")); // an empty leftover under a claimed name
        // The four deletions are logo.png, hls/55, hls/77 and the old temporary file. intro.mp4 is
        // named in the call, outro.mp4 is held by the earlier sync, slow.mp4 is claimed by the
        // running transfer and the young temporary file is too recent. This direct call waits for
        // neither the delay nor a probe.
        QCOMPARE(m_cache->pruneUnreferencedAssets({QStringLiteral("intro.mp4")}, {}, QStringLiteral("player")), 4);
        for (const char *kept : {"intro.mp4", "outro.mp4", "slow.mp4", "young.mp4.part.1700000000000001"})
            QVERIFY2(QFileInfo::exists(cached(QString::fromLatin1(kept))), kept);
        QVERIFY(QCoro::waitFor(std::move(transfer)));
        // The finished transfer replaces the empty leftover with the real content.
        QCOMPARE(readAll(cached(QStringLiteral("slow.mp4"))), QByteArray("SLOW"));
        // Lets the earlier sync run to its end, so that no pending task is left when cleanup()
        // destroys the cache.
        m_world.clock->advance(AssetManager::kPruneDelayMs);
        QCoro::waitFor(std::move(sync));
    }

    void clearingTheCacheLeavesAnEmptyManifest()
    {
        fillCache();
        m_cache->clearOldFiles();
        m_cache->flushManifestWrites();
        // The Hidden flag is needed for the manifest, whose name starts with a dot, to be listed.
        // Folders are listed too, so a leftover hls folder would fail the comparison.
        const QStringList left = QDir(cacheDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(left, QStringList{".cache_manifest.json"});
        QCOMPARE(readAll(cached(QStringLiteral(".cache_manifest.json"))), QByteArray("{}"));
        QVERIFY(!m_cache->getAsset(QStringLiteral("intro.mp4")));
    }

    void classificationChangeDropsRenditionsOnly()
    {
        fillCache();
        QVERIFY(writeFile(cached(QStringLiteral("hls/55/playlist.m3u8")), "#EXTM3U\n"));
        // The record's key is the path relative to the cache folder; the lookup below finds it
        // from the file name and folder given separately.
        m_cache->markPrepared(QStringLiteral("hls/55/playlist.m3u8"), cached(QStringLiteral("hls/55/playlist.m3u8")),
                              QStringLiteral("hls-playlist"), QStringLiteral("55"), QStringLiteral("Intro"));
        QVERIFY(m_cache->getPreparedPath(QStringLiteral("playlist.m3u8"), QStringLiteral("hls/55")));
        m_cache->clearHlsCacheForClassificationChange();
        QVERIFY(!QFileInfo::exists(cached(QStringLiteral("hls"))));
        QVERIFY(!m_cache->getPreparedPath(QStringLiteral("playlist.m3u8"), QStringLiteral("hls/55")));
        // The plain download keeps its prepared state, while both the file and the record of the
        // rendition are gone.
        QVERIFY(m_cache->getPreparedPath(QStringLiteral("intro.mp4")));
        QVERIFY(!m_cache->manifestRecords().contains("hls/55/playlist.m3u8"));
    }
};

// Runs the tests on a QCoreApplication, which provides the event loop that waitFor and the server
// need, without a display. The include below brings in the moc output for a Q_OBJECT class
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAssetSync)
#include "tst_assetsync.moc"
