/*
 * Runs caching passes of PlaylistPrecache against a fake cache and a clock that moves only when a
 * test moves it. A test loads a list, which also tells the pre-cache that a new load has begun,
 * then drives a pass and reads what the fake recorded: downloads, rendition attempts, prunes and
 * pressure changes. The host callbacks read the fixture's members, so a test can change the
 * current item between passes.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "schedule/playlistitem.h"
#include "schedule/playlistprecache.h"

namespace {

OrderedJson json(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

const ServerConnection kServer{QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("9")};

// The entries used here carry no order, so they keep their written sequence and a position in the
// text equals the item index the tests check. A malformed entry would be dropped silently and
// shift the later ones.
std::vector<PlaylistItem> itemsOf(const char *entries)
{
    return parsePlaylistItems(json(entries), kServer.scheme, kServer.host, kServer.port);
}

// The media cache as the pass sees it: files on disk in a folder of the test, downloads that
// take a while on the test clock, a rendition cache that fails, and a network that answers or not.
class FakeCache : public PrecacheCache {
public:
    // The clock is kept by reference, so it must outlive the cache.
    FakeCache(TestClock &clock, const QString &folder) : m_clock(clock), m_folder(folder) {}

    // Stores under the full key but flattens the file name: "a/b.png" is written as "a_b.png", so
    // no subfolder has to exist.
    QString put(const QString &key)
    {
        const QString path = m_folder + QLatin1Char('/') + QString(key).replace(QLatin1Char('/'), QLatin1Char('_'));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
        files.insert(key, path);
        return path;
    }

    std::optional<QString> getAsset(const QString &name, const QString &subFolder) override
    {
        const QString key = subFolder.isEmpty() ? name : subFolder + QLatin1Char('/') + name;
        return files.contains(key) ? std::optional<QString>(files.value(key)) : std::nullopt;
    }
    // Same lookup as getAsset(), so both ways of asking agree on what is cached.
    std::optional<QString> getCachedPathSync(const QString &name, const QString &subFolder) const override
    {
        const QString key = subFolder.isEmpty() ? name : subFolder + QLatin1Char('/') + name;
        return files.contains(key) ? std::optional<QString>(files.value(key)) : std::nullopt;
    }
    // The arguments are taken by value because the coroutine still needs them after its wait, when
    // the caller's own may be gone.
    QCoro::Task<std::optional<QString>> downloadAsset(QString url, QString name) override
    {
        downloads << name;
        // Counted before the wait, so that overlapping downloads show up in the maximum.
        maxInFlight = std::max(maxInFlight, ++inFlight);
        co_await m_clock.delay(downloadMs);
        --inFlight;
        if (url.contains(QLatin1String("broken")))
            co_return std::nullopt;
        co_return put(name);
    }
    // No rendition ever succeeds here, which is what drives the fallback to the raw file.
    QCoro::Task<std::optional<QString>> cacheHls1080p(QString url, QString, QString) override
    {
        hlsRuns << url;
        co_return std::nullopt;
    }
    int currentBackgroundTransferCap() const override { return cap; }
    void setBackgroundDownloadPressure(bool pressure) override { pressures << pressure; }
    void preloadAssets(QStringList urls, QStringList names) override
    {
        preloadUrls << urls;
        preloadNames << names;
    }
    QCoro::Task<> pruneUnreferencedAssets(QStringList keepFiles, QStringList keepFolders) override
    {
        // Files and folders go into one list per call, files first; expected values have to follow
        // that order.
        prunes << (keepFiles + keepFolders);
        co_return;
    }
    // Being offline means no answer for 60 s of test time, not a false. As pass() moves the clock
    // by 10 s at most, a pass must give up waiting by itself to finish there.
    QCoro::Task<bool> hasNetwork() override
    {
        if (!networkAnswers)
            co_await m_clock.delay(60000);
        co_return true;
    }

    // Cached files by key, with the path on disk as value.
    QHash<QString, QString> files;
    QStringList downloads, hlsRuns, preloadUrls, preloadNames;
    QList<QStringList> prunes;
    QList<bool> pressures;
    int cap = 3;
    qint64 downloadMs = 100;
    int inFlight = 0;
    int maxInFlight = 0;
    bool networkAnswers = true;

private:
    TestClock &m_clock;
    QString m_folder;
};

} // namespace

// Background caching of a playlist against a cache of the test's own, on the test clock.
class TestPlaylistPrecache : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestClock> m_clock;
    std::shared_ptr<FakeCache> m_cache;
    std::unique_ptr<PlaylistPrecache> m_precache;
    std::vector<PlaylistItem> m_items;
    int m_current = 0;
    std::optional<int> m_incoming;

    // The list is replaced first, so whatever beginLoad() asks of the host already concerns the
    // new items.
    void load(const char *entries)
    {
        m_items = itemsOf(entries);
        m_precache->beginLoad(kServer);
    }
    // Runs one pass to its end (the clock moving on in steps).
    void pass()
    {
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await m_precache->runPass(m_items);
            done = true;
        };
        auto task = run();
        // Up to 1000 steps of 10 ms, thus 10 s of test time. That covers the downloads but stays
        // below the 30 s retry, so within one call no second pass starts by timer.
        for (int i = 0; i < 1000 && !done; ++i) {
            QCoreApplication::processEvents();
            m_clock->advance(10);
        }
        QVERIFY(done);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_clock = std::make_unique<TestClock>();
        m_cache = std::make_shared<FakeCache>(*m_clock, m_dir->path());
        // The same test object serves each test function, so these values would otherwise leak
        // into the next one.
        m_current = 0;
        m_incoming.reset();
        PlaylistPrecache::Host host;
        // The lambdas read the members when they are called, not when they are set up; that is how
        // a later change of m_current reaches the pre-cache.
        host.isShown = [] { return true; };
        host.currentIndex = [this] { return m_current; };
        host.incomingIndex = [this] { return m_incoming; };
        host.isTransitioning = [] { return false; };
        host.items = [this] { return m_items; };
        m_precache = std::make_unique<PlaylistPrecache>(m_cache, host, kServer, m_clock.get());
    }
    // The pre-cache goes first because it uses the cache and the clock, then the cache, which
    // refers to the clock.
    void cleanup()
    {
        m_precache.reset();
        m_cache.reset();
        m_clock.reset();
        m_dir.reset();
    }

    // The files are found by the last part of their path, with or without a leading slash:
    // 'up/a.png' is looked up as "a.png".
    void allCachedOnlyLooksUpAndPrunes()
    {
        load("[{'assignedObject': {'filePath': 'up/a.png'}}, {'assignedObject': {'filePath': '/up/b.mp4', "
             "'contentType': 'video/mp4'}}]");
        const QString a = m_cache->put(QStringLiteral("a.png"));
        const QString b = m_cache->put(QStringLiteral("b.mp4"));
        // The spy must exist before the pass, or it would miss the signal.
        QSignalSpy upgraded(m_precache.get(), &PlaylistPrecache::displayPathUpgraded);
        pass();
        QCOMPARE(m_precache->resolvedPaths().value(0), a);
        QCOMPARE(m_precache->resolvedPaths().value(1), b);
        QVERIFY(m_cache->downloads.isEmpty());
        QVERIFY(!m_precache->retryPending());
        // One prune call, which names both files as the ones to keep.
        QCOMPARE(m_cache->prunes, (QList<QStringList>{{"a.png", "b.mp4"}}));
        // The current picture swaps to its local copy at once.
        QCOMPARE(upgraded.count(), 1);
        QCOMPARE(upgraded.at(0).at(0).toInt(), 0);
        QCOMPARE(m_precache->resolveCachedPathSync(m_items.at(1)), std::optional<QString>(b));
    }

    // The page address ends like a picture, but the object type decides, so nothing is fetched.
    // Without jobs there is no prune either.
    void pagesAndWidgetsMakeNoJobs()
    {
        load("[{'objectType': 'web_page', 'assignedObject': {'url': 'http://x/y.png'}}, "
             "{'objectType': 'widget', 'assignedObject': {'type': 'clock'}}]");
        pass();
        QVERIFY(m_cache->downloads.isEmpty());
        QVERIFY(m_cache->prunes.isEmpty());
        QVERIFY(!m_precache->retryPending());
    }

    // The item playing from the network is not fetched beside itself: the next pass, 30 s on, does.
    void liveItemIsDeferredAndRetried()
    {
        load("[{'assignedObject': {'filePath': 'a.png'}}, {'objectType': 'widget', 'assignedObject': "
             "{'type': 'counter', 'config': {'animatedBackgroundImage': 'bg/c.gif'}}}]");
        m_cache->put(QStringLiteral("c.gif"));
        pass();
        QVERIFY(m_cache->downloads.isEmpty());
        QVERIFY(m_precache->retryPending());
        QCOMPARE(m_cache->prunes.size(), 1);
        // a.png is on the keep list although it isn't cached yet. The widget's background counts
        // as a file of the playlist as well.
        QCOMPARE(m_cache->prunes.at(0), (QStringList{"a.png", "c.gif"}));
        // The first item is no longer the one playing, so the retry may fetch it.
        m_current = 1;
        m_clock->advance(PlaylistPrecache::kRetryMs);
        QTRY_COMPARE(m_cache->downloads, QStringList{"a.png"});
        // The download has only begun at this point; its result needs another 100 ms on the clock.
        m_clock->advance(m_cache->downloadMs);
        QTRY_VERIFY(m_precache->resolvedPaths().contains(0));
        QCOMPARE(m_precache->generation(), 2);
        // In neither pass was download pressure switched on.
        QCOMPARE(m_cache->pressures, (QList<bool>{false, false}));
    }

    // Three failed renditions and the fourth pass fetches the raw file; a reload tries the rendition again.
    void renditionFallsBackToRawFile()
    {
        // The picture in front takes the current position, so the video isn't the live item and
        // its caching isn't deferred.
        const char *list = "[{'assignedObject': {'filePath': 'x.png'}}, {'playlistItemId': 'v', 'assignedObject': "
                           "{'mediaId': '7', 'filePath': 'raw/v.mp4', 'optimizationPath': 'hls/7/master.m3u8', "
                           "'contentType': 'video/mp4'}}]";
        load(list);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            pass();
            QCOMPARE(m_precache->optimizedFailureCount(QStringLiteral("v")), attempt);
        }
        QCOMPARE(m_cache->hlsRuns.size(), 3);
        // Until the third failure the raw file is left alone, and the live picture is deferred in
        // each pass.
        QVERIFY(m_cache->downloads.isEmpty());
        pass();
        QCOMPARE(m_cache->downloads, QStringList{"v.mp4"});
        QVERIFY(m_precache->resolvedPaths().contains(1));
        // The rendition's folder stays on the keep list beside the raw file, even after the
        // fallback.
        QCOMPARE(m_cache->prunes.last(), (QStringList{"x.png", "v.mp4", "hls/7"}));
        load(list);
        QCOMPARE(m_precache->optimizedFailureCount(QStringLiteral("v")), 0);
    }

    // A download that finishes after the list was reloaded is not given to the new list's item.
    void resultsOfAReplacedListAreDropped()
    {
        load("[{'assignedObject': {'filePath': 'a.png'}}, {'assignedObject': {'filePath': 'old.png'}}]");
        m_cache->downloadMs = 1000;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await m_precache->runPass(m_items);
            done = true;
        };
        auto task = run();
        // Stops halfway through the 1000 ms download, so that the reload falls in the middle of
        // it.
        m_clock->advance(500);
        load("[{'assignedObject': {'filePath': 'a.png'}}, {'assignedObject': {'filePath': 'new.png'}}]");
        for (int i = 0; i < 100 && !done; ++i) {
            m_clock->advance(100);
            QCoreApplication::processEvents();
        }
        QVERIFY(done);
        // The first item is current and therefore deferred; the old second one was already being
        // fetched.
        QCOMPARE(m_cache->downloads, QStringList{"old.png"});
        // Index 1 now means new.png, so storing the finished old.png there would pair the item
        // with the wrong file.
        QVERIFY(m_precache->resolvedPaths().isEmpty());
        // The replaced pass may not prune, since its keep list would describe the old entries.
        QVERIFY(m_cache->prunes.isEmpty());
        QVERIFY(!m_precache->retryPending());
        // Pressure raised by the replaced pass is still taken back at its end.
        QCOMPARE(m_cache->pressures, (QList<bool>{true, false}));
    }

    // A cap below one still fetches, one at a time.
    void capBelowOneIsOne()
    {
        load("[{'assignedObject': {'filePath': 'a.png'}}, {'assignedObject': {'filePath': 'b.png'}}, "
             "{'assignedObject': {'filePath': 'c.png'}}]");
        m_cache->cap = 0;
        pass();
        // Item 0 is playing and is skipped; the other two follow one after the other.
        QCOMPARE(m_cache->downloads, (QStringList{"b.png", "c.png"}));
        QCOMPARE(m_cache->maxInFlight, 1);
        QVERIFY(m_precache->retryPending()); // the live first item is still missing
    }

    void documentPagesGoToThePreload()
    {
        load("[{'playlistItemId': 'd', 'assignedObject': {'contentType': 'application/pdf', 'filePath': "
             "'docs/d.pdf', 'pdfPageImagePaths': ['pages/1.png', '', 'http://cdn/2.png']}}]");
        // An index past the end of the list means that no item is live, so the document itself may
        // be fetched.
        m_current = 3;
        pass();
        // The empty page path is dropped. The relative one gets the server address, and the full
        // one stays as it is.
        QCOMPARE(m_cache->preloadNames, (QStringList{"1.png", "2.png"}));
        QCOMPARE(m_cache->preloadUrls, (QStringList{"http://127.0.0.1:9/pages/1.png", "http://cdn/2.png"}));
        QCOMPARE(m_cache->downloads, QStringList{"d.pdf"});
        QCOMPARE(m_precache->resolvedPaths().keys(), QList<int>{0});
    }

    // With a.png cached the same pass would prune if the network answered, as
    // allCachedOnlyLooksUpAndPrunes shows; here only the answer is missing.
    void offlineNeverPrunes()
    {
        load("[{'assignedObject': {'filePath': 'a.png'}}]");
        m_cache->put(QStringLiteral("a.png"));
        m_cache->networkAnswers = false;
        pass();
        QVERIFY(m_cache->prunes.isEmpty());
    }
};

// Signals, events and the test clock need no more than a QCoreApplication.
QTEST_GUILESS_MAIN(TestPlaylistPrecache)
#include "tst_playlistprecache.moc"
