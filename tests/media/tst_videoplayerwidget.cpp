/*
 * Drives the video view with a recording fake player and checks its decisions by the calls,
 * properties and events that result. init() builds a test world with its own clock, a small HTTP
 * server, an asset cache, a record store and a tracker; make() wires a view to them through
 * services(), and its fake engine lands in m_engines. A test then moves the clock with advance()
 * and plays the engine's part by emitting playing, first frame, end or error. Waits of the view
 * follow the test clock, but requests to the server take real time, so those are polled for with
 * the QTRY macros.
 */
#include <QtTest>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "core/appsettings.h"
#include "core/notificationservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "media/videoplayerwidget.h"
#include "proofofplay/sessiontracker.h"
#include "storage/recordstore.h"

namespace {

// Not a playable video: the fake player decodes nothing, so the bytes just have to be there.
const QByteArray kClip = QByteArray(4096, 'v');

// Three renditions of 360, 720 and 1080 lines. Their addresses are relative to the master, so
// mid/index.m3u8 in /hls/7/master.m3u8 becomes /hls/7/mid/index.m3u8.
QByteArray masterPlaylist()
{
    return "#EXTM3U\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlow/index.m3u8\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=2800000,RESOLUTION=1280x720\nmid/index.m3u8\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=5000000,RESOLUTION=1920x1080\nhigh/index.m3u8\n";
}

} // namespace

// The video view's decisions on the fake player: what it opens, when it opens again, how it
// recovers, what it records and the network-start hold it takes and gives back.
class TestVideoPlayerWidget : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<AssetManager> m_cache;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<SessionTracker> m_tracker;
    // Read by the cache and the views through lambdas at the time of each call, so a test can set
    // it after init(). Empty means that there is no profile yet.
    std::optional<ScreenProfile> m_profile;
    // In order of creation, so the first view of a test has index 0. A QPointer turns null when
    // its engine is deleted.
    std::vector<QPointer<FakePlayerEngine>> m_engines;
    // One line per reported event: the code name, a space and the parameters as JSON.
    QStringList m_events;

    // Must name the folder the cache itself uses below the support folder; that is why files put
    // here by hand are found.
    QString cacheDir() const { return m_world.path(QStringLiteral("support")) + QStringLiteral("/AssetsVT"); }
    QString mediaDir() const { return m_world.path(QStringLiteral("served")); }
    QString served(const QString &name) const { return m_server->url(QStringLiteral("/media/") + name).toString(); }

    // Puts a copy on disk without telling the cache: the file is found there, but the cache has no
    // record of having fetched it.
    QString cacheFile(const QString &relative)
    {
        const QString path = cacheDir() + u'/' + relative;
        // QVERIFY holds a plain return, which does not compile in a function with a result, so it
        // sits in a lambda. A failed write marks the test as failed, and the path is still
        // returned.
        [&] { QVERIFY(writeFile(path, kClip)); }();
        return path;
    }

    // Each call gives a fresh set with an event limiter of its own, so two views in one test do
    // not hold back each other's events.
    VideoPlayerServices services()
    {
        VideoPlayerServices s;
        // The engine belongs to the owner passed in; the test keeps a weak pointer to emit signals
        // and read calls. The null second member means that there is no picture to show.
        s.playerFactory = [this](QObject *owner) {
            auto *engine = new FakePlayerEngine(owner);
            m_engines.emplace_back(engine);
            return VideoPlayerSurface{engine, nullptr};
        };
        s.clock = m_world.clock.get();
        s.assets = m_cache.get();
        s.settings = m_world.settings.get();
        // Awaits nothing, so it runs to its end at the call and the line is in m_events when the
        // call returns.
        s.reportEvent = [this](DeviceNotification event) -> QCoro::Task<> {
            m_events << deviceNotificationCodeName(event.code) + u' ' + QString::fromStdString(event.parameters.dump());
            co_return;
        };
        s.profile = [this] { return m_profile; };
        // With no local root, a path such as /etc/passwd from the server is not opened, which
        // opensTheRightSource() checks.
        s.localRoots = QStringList{};
        s.eventLimiter = std::make_shared<MediaEventLimiter>();
        // The tests call appLifecycleChanged() themselves instead.
        s.followApplicationState = false;
        return s;
    }

    std::unique_ptr<VideoPlayerWidget> make(VideoPlayerParams params)
    {
        return std::make_unique<VideoPlayerWidget>(std::move(params), services());
    }

    // Base parameters without content id or tracker; a test that wants playback records has to add
    // both.
    static VideoPlayerParams network(const QString &url)
    {
        VideoPlayerParams p;
        p.url = url;
        p.sourceKind = QStringLiteral("url");
        p.contentName = QStringLiteral("Clip");
        return p;
    }

    // Moves the test clock and lets the coroutines that wait on it go on.
    void advance(qint64 ms)
    {
        // A coroutine that wakes up may queue more events before it goes on, so the queue is
        // worked off several times. Replies from the server may still be outstanding afterwards.
        m_world.clock->advance(ms);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The addresses opened so far, in order: a call "open X" gives "X", since the prefix is five
    // characters long.
    static QStringList opens(const FakePlayerEngine *engine)
    {
        QStringList out;
        for (const QString &call : engine->calls) {
            if (call.startsWith(QLatin1String("open ")))
                out << call.mid(5);
        }
        return out;
    }

    // Sorted by start time, so index 0 is the first play. The entries point to the tracker's own
    // events, so one held by a test shows its end time once that is set.
    std::vector<PlaybackEventPtr> records(const QString &contentId)
    {
        std::vector<PlaybackEventPtr> out;
        for (const auto &event : m_tracker->records().events()) {
            if (event->contentId == contentId)
                out.push_back(event);
        }
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->startTime < b->startTime; });
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The order matters: the world has to exist before the served folder and the cache, and the
    // store before the tracker that is given a pointer to it.
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        QVERIFY(QDir().mkpath(mediaDir()));
        QVERIFY(writeFile(mediaDir() + QStringLiteral("/clip.mp4"), kClip));
        QVERIFY(writeFile(mediaDir() + QStringLiteral("/raw.mp4"), kClip));
        m_server->setStaticDir(mediaDir());
        AssetManager::Options options = cacheOptions(m_world);
        options.profile = [this] { return m_profile; };
        // Reports the network as present, so that downloads do not depend on the state of the
        // machine.
        options.networkCheck = []() -> QCoro::Task<bool> { co_return true; };
        m_cache = std::make_unique<AssetManager>(options);
        QCoro::waitFor(m_cache->initialize());
        QVERIFY(m_cache->cacheFolder().has_value());
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        m_tracker = std::make_unique<SessionTracker>(trackerDependencies(m_world, m_store.get()));
        QCoro::waitFor(m_tracker->initialize(std::nullopt, QString(), QString(), QString()));
        QVERIFY(m_tracker->isReady());
        m_profile.reset();
        m_events.clear();
        m_engines.clear();
    }

    void cleanup()
    {
        // Taken down against the order of init(): the tracker before the store it was given, the
        // cache before the server it fetches from. Views are local variables of the tests and
        // already gone.
        m_tracker.reset();
        m_store.reset();
        m_cache.reset();
        m_server.reset();
        m_world.tearDown();
    }

    // Qt Test builds the rows before init() has started the server, so its address is not known
    // here. The word "net" takes its place and is replaced in the test by the address of clip.mp4.
    void opensTheRightSource_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("networkUrl");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QString>("expected"); // "cache", "network", "url" or "" (nothing opened)
        QTest::addColumn<bool>("downloads");

        QTest::newRow("cached asset plays from disk") << "/uploads/clip.mp4"
                                                      << "assets"
                                                      << "" << true << "cache" << false;
        QTest::newRow("missing asset streams its network address and fetches it")
            << "/uploads/clip.mp4"
            << "assets"
            << "net" << false << "network" << true;
        QTest::newRow("missing asset with an http url streams the url") << "net"
                                                                        << "assets"
                                                                        << "" << false << "url" << true;
        QTest::newRow("network url plays as it is") << "net"
                                                    << "url"
                                                    << "" << false << "url" << false;
        QTest::newRow("a server text naming a system file is not opened") << "/etc/passwd"
                                                                          << "file"
                                                                          << "" << false << "" << false;
        QTest::newRow("missing asset without any address is not opened") << "/uploads/clip.mp4"
                                                                         << "assets"
                                                                         << "" << false << "" << false;
        QTest::newRow("other schemes are not opened") << "ftp://127.0.0.1/clip.mp4"
                                                      << "url"
                                                      << "" << false << "" << false;
    }

    void opensTheRightSource()
    {
        QFETCH(QString, url);
        QFETCH(QString, kind);
        QFETCH(QString, networkUrl);
        QFETCH(bool, cached);
        QFETCH(QString, expected);
        QFETCH(bool, downloads);
        const QString net = served(QStringLiteral("clip.mp4"));
        const QString cachedPath = cached ? cacheFile(QStringLiteral("clip.mp4")) : QString();
        VideoPlayerParams p = network(url == QLatin1String("net") ? net : url);
        p.sourceKind = kind;
        if (networkUrl == QLatin1String("net"))
            p.networkUrl = net;
        int readyCalls = 0;
        p.onReady = [&] { ++readyCalls; };
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        // onReady has run once although the test has emitted no first frame, and it has also run
        // in the rows that open nothing.
        QCOMPARE(readyCalls, 1);
        if (expected.isEmpty()) {
            QVERIFY2(opens(engine).isEmpty(), qPrintable(opens(engine).join(u',')));
            QVERIFY(view->ready()); // gave up: the caller goes on
            return;
        }
        const QString want = expected == QLatin1String("cache") ? cachedPath : net;
        QCOMPARE(opens(engine), QStringList{want});
        // A file on disk gets the long cache time, a plain network file 60 seconds.
        QCOMPARE(engine->props.value(QStringLiteral("cache-secs")),
                 expected == QLatin1String("cache") ? QStringLiteral("3600000") : QStringLiteral("60"));
        // Set in the rows that stream and fetch at the same time; a property that was not set
        // reads as an empty string.
        QCOMPARE(engine->props.value(QStringLiteral("force-seekable")), downloads ? QStringLiteral("yes") : QString());
        if (downloads)
            QTRY_VERIFY(QFile::exists(cacheDir() + QStringLiteral("/clip.mp4")));
        else
            QTest::qWait(50);
        // The fake player sends no requests, so one that arrives comes from the cache. In the rows
        // without a download, the 50 ms above give an unwanted request time to show up.
        QCOMPARE(m_server->requests(QStringLiteral("/media/clip.mp4")).isEmpty(), !downloads);
    }

    void localHlsCopyPlaysWithoutARequest()
    {
        const QString master = m_server->url(QStringLiteral("/hls/42/master.m3u8")).toString();
        // Gives a folder relative to the cache folder, made from the master address and the media
        // id. The view gets the same two values below and so arrives at the same folder.
        const auto folder = AssetManager::tryGetHlsFolder(master, QStringLiteral("42"));
        QVERIFY(folder);
        const QString playlist = cacheFile(*folder + QStringLiteral("/playlist.m3u8"));
        VideoPlayerParams p = network(master);
        p.mediaId = QStringLiteral("42");
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        QCOMPARE(opens(engine), QStringList{playlist});
        QCOMPARE(engine->props.value(QStringLiteral("cache")), QStringLiteral("yes"));
        QCOMPARE(engine->props.value(QStringLiteral("cache-on-disk")), QStringLiteral("no"));
        QCOMPARE(engine->props.value(QStringLiteral("demuxer-readahead-secs")), QStringLiteral("30"));
        // With the copy on disk, not even the master playlist is asked for.
        QVERIFY(m_server->requests().isEmpty());
    }

    void networkHlsPicksARendition_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<QString>("expected"); // path below /hls/7/, or "master"

        // The master offers 1080 lines as well, but without a profile the view stops at 720 and
        // takes the middle rendition.
        QTest::newRow("no profile yet: hd720 ceiling") << 200 << masterPlaylist() << false << "mid/index.m3u8";
        // The profile allows 1080 lines but starts at low, and the start decides the first choice.
        QTest::newRow("profile: its initial quality") << 200 << masterPlaylist() << true << "low/index.m3u8";
        QTest::newRow("404 plays the master") << 404 << QByteArray("gone") << false << "master";
        QTest::newRow("empty body plays the master") << 200 << QByteArray() << false << "master";
        QTest::newRow("no renditions play the master") << 200 << QByteArray("#EXTM3U\n") << false << "master";
    }

    void networkHlsPicksARendition()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, withProfile);
        QFETCH(QString, expected);
        if (withProfile) {
            ScreenProfile profile;
            profile.initialQuality = VideoQuality::low;
            profile.maximumQuality = VideoQuality::fullHd1080;
            m_profile = profile;
        }
        m_server->setRoute("GET", QStringLiteral("/hls/7/master.m3u8"), FakeResponse{status, body});
        const QString master = m_server->url(QStringLiteral("/hls/7/master.m3u8")).toString();
        auto view = make(network(master));
        FakePlayerEngine *engine = m_engines.at(0);
        QTRY_VERIFY(m_server->requests(QStringLiteral("/hls/7/master.m3u8")).size() == 1);
        // The request has arrived, but its reply still has to travel back in real time. Without
        // this pause the test clock could move before the view has begun to wait for the settle.
        QTest::qWait(20);
        advance(VideoPlayerWidget::kOpenSettleMs);
        const QString want = expected == QLatin1String("master")
                                 ? master
                                 : m_server->url(QStringLiteral("/hls/7/") + expected).toString();
        QTRY_COMPARE(opens(engine), QStringList{want});
        // Unlike a plain network file with its 60 seconds, a network HLS stream gets the long
        // cache time and may use the disk.
        QCOMPARE(engine->props.value(QStringLiteral("cache-secs")), QStringLiteral("3600000"));
        QCOMPARE(engine->props.value(QStringLiteral("cache-on-disk")), QStringLiteral("yes"));
        // The rest is about keeping a chosen rendition, and the rows that fell back to the master
        // have none.
        if (expected == QLatin1String("master"))
            return;
        // A reopen of the same master keeps the chosen rendition without asking for the master again.
        m_world.settings->setSoftwareDecoding(!m_world.settings->softwareDecoding());
        advance(VideoPlayerWidget::kOpenSettleMs);
        QTRY_COMPARE(opens(engine).size(), 2);
        QCOMPARE(opens(engine).last(), want);
        QCOMPARE(m_server->requests(QStringLiteral("/hls/7/master.m3u8")).size(), 1);
    }

    // Streamed while the cache fetches the copy: every loop reopens the network until the copy has
    // landed, and from the next loop on the copy plays.
    void loopTakesTheCopyOnceItLands_data()
    {
        QTest::addColumn<QString>("url"); // "net", "master" or a local path
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("copy"); // below the cache folder
        QTest::newRow("network file") << "net"
                                      << "url"
                                      << "clip.mp4";
        QTest::newRow("missing asset streamed from its network address") << "/uploads/clip.mp4"
                                                                         << "assets"
                                                                         << "clip.mp4";
        QTest::newRow("HLS rendition") << "master"
                                       << "url"
                                       << "hls/42/playlist.m3u8";
    }

    void loopTakesTheCopyOnceItLands()
    {
        QFETCH(QString, url);
        QFETCH(QString, kind);
        QFETCH(QString, copy);
        m_server->setRoute("GET", QStringLiteral("/hls/42/master.m3u8"), FakeResponse{200, masterPlaylist()});
        // Held back, so that the view's own download does not land before the test puts the copy there.
        m_server->setRoute("GET", QStringLiteral("/media/clip.mp4"), FakeResponse{404, "later"});
        const QString net = served(QStringLiteral("clip.mp4"));
        const QString master = m_server->url(QStringLiteral("/hls/42/master.m3u8")).toString();
        VideoPlayerParams p = network(url == QLatin1String("net")      ? net
                                      : url == QLatin1String("master") ? master
                                                                       : url);
        p.sourceKind = kind;
        p.mediaId = QStringLiteral("42");
        if (kind == QLatin1String("assets"))
            p.networkUrl = net;
        auto view = make(p);
        FakePlayerEngine *engine = m_engines.at(0);
        // The HLS row fetches its master first.
        QTRY_VERIFY((advance(VideoPlayerWidget::kOpenSettleMs), opens(engine).size() == 1));
        // For the HLS row this is the 720 rendition, since no profile is set; for the other two it
        // is the address of clip.mp4.
        const QString streamed = opens(engine).first();
        QVERIFY2(streamed.startsWith(QLatin1String("http")), qPrintable(streamed));
        // A stream may not seek back: it is let go at its end and opened again.
        QCOMPARE(engine->props.value(QStringLiteral("keep-open")), QStringLiteral("no"));
        engine->emitPlaying();
        engine->emitCompleted();
        // There is no copy on disk yet, so the loop opens the same stream a second time.
        QCOMPARE(opens(engine), (QStringList{streamed, streamed}));

        // The copy lands in the middle of a play. Nothing is opened at that moment; the switch
        // comes with the next end.
        const QString local = cacheFile(copy);
        engine->emitCompleted();
        QCOMPARE(opens(engine).last(), local);
        QCOMPARE(engine->props.value(QStringLiteral("cache-secs")), QStringLiteral("3600000"));
        QCOMPARE(engine->props.value(QStringLiteral("cache-on-disk")), QStringLiteral("no"));
        // Held at its end, the local copy loops by seeking back, without opening it again.
        QCOMPARE(engine->props.value(QStringLiteral("keep-open")), QStringLiteral("yes"));
        engine->emitCompleted();
        QCOMPARE(opens(engine), (QStringList{streamed, streamed, local}));
        // The player is held at its end, so seeking to the start is followed by a play call to get
        // it going again.
        QCOMPARE(engine->calls.mid(engine->calls.size() - 2),
                 (QStringList{QStringLiteral("seek 0"), QStringLiteral("play")}));
        QCOMPARE(view->totalOpenCalls(), 3);
    }

    // A signed address: its query values stay out of every line the view logs, the copy it loops
    // into included.
    void addressesAreLoggedWithoutTheirQueryValues()
    {
        m_server->setRoute("GET", QStringLiteral("/media/clip.mp4"), FakeResponse{404, "later"});
        const QString signedUrl = served(QStringLiteral("clip.mp4")) + QStringLiteral("?token=SECRET123&exp=99");
        auto view = make(network(signedUrl));
        FakePlayerEngine *engine = m_engines.at(0);
        advance(VideoPlayerWidget::kOpenSettleMs);
        // The player still gets the whole address with its query; it is the log lines that are
        // shortened.
        QCOMPARE(opens(engine), QStringList{signedUrl});
        // The copy is named after the path alone, so the query plays no part in finding it.
        const QString local = cacheFile(QStringLiteral("clip.mp4"));
        engine->emitCompleted();
        QCOMPARE(opens(engine).last(), local);
        // The view is closed before the log is read, so lines it writes on its way out are checked
        // too.
        view.reset();
        const QString log = m_world.logText();
        QVERIFY2(log.contains(QStringLiteral("[PLAYBACK] Clip : Play from URL | path=") +
                              served(QStringLiteral("clip.mp4")) + QStringLiteral("?token=…&exp=…")),
                 qPrintable(log.right(3000)));
        QVERIFY(log.contains(QStringLiteral("[PLAYBACK] Clip : Play from Local | path=") + local));
        QVERIFY2(!log.contains(QLatin1String("SECRET123")), qPrintable(log.right(3000)));
    }

    void updatesDuringAnOpenCollapseIntoOne()
    {
        auto view = make(network(served(QStringLiteral("a.mp4"))));
        // The open of a.mp4 is still settling when b and c arrive. While b waits its turn it is
        // replaced by c, so it is never opened.
        view->update(network(served(QStringLiteral("b.mp4"))));
        view->update(network(served(QStringLiteral("c.mp4"))));
        // Three settles leave enough time for an open of b.mp4 to show up, had it been queued
        // behind the first.
        advance(VideoPlayerWidget::kOpenSettleMs);
        advance(VideoPlayerWidget::kOpenSettleMs);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        QCOMPARE(opens(engine), (QStringList{served(QStringLiteral("a.mp4")), served(QStringLiteral("c.mp4"))}));
        // Unchanged parameters reopen nothing.
        view->update(network(served(QStringLiteral("c.mp4"))));
        advance(VideoPlayerWidget::kOpenSettleMs);
        QCOMPARE(opens(engine).size(), 2);
    }

    void softwareDecodingSwitchReopensEveryLiveView()
    {
        // Set before the views exist, so that false in the first pass of the loop below is a real
        // change.
        m_world.settings->setSoftwareDecoding(true);
        auto first = make(network(served(QStringLiteral("a.mp4"))));
        auto second = make(network(served(QStringLiteral("b.mp4"))));
        advance(VideoPlayerWidget::kOpenSettleMs);
        QCOMPARE(m_engines.at(0)->props.value(QStringLiteral("hwdec")), QStringLiteral("no"));
        for (bool software : {false, true}) {
            m_world.settings->setSoftwareDecoding(software);
            advance(VideoPlayerWidget::kOpenSettleMs);
            for (FakePlayerEngine *engine : {m_engines.at(0).data(), m_engines.at(1).data()}) {
                // One open at the start and one more for each switch: 2 after false, 3 after true,
                // in both views alike.
                QCOMPARE(opens(engine).size(), software ? 3 : 2);
                QCOMPARE(engine->props.value(QStringLiteral("hwdec")),
                         software ? QStringLiteral("no") : QStringLiteral("auto"));
            }
        }
    }

    // The outcome depends on the error text and on whether software decoding is already on. A
    // decoder error on hardware still has software left to try; on software there is nothing to
    // switch to, so it is reported and no more.
    void errorsOfANetworkSource_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("software");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("reopens");
        QTest::addColumn<bool>("softwareAfter");

        QTest::newRow("decoder error on hardware switches to software")
            << "Decoder init failed" << false << "codecFallback" << true << true;
        QTest::newRow("decoder error on software is only reported")
            << "unsupported codec hevc" << true << "codecUnsupported" << false << true;
        QTest::newRow("moov atom is corrupt media, not a missing file")
            << "moov atom not found" << true << "corruptedMedia" << false << true;
        QTest::newRow("an unknown error changes nothing") << "audio output glitch" << false << "" << false << false;
    }

    void errorsOfANetworkSource()
    {
        QFETCH(QString, error);
        QFETCH(bool, software);
        QFETCH(QString, event);
        QFETCH(bool, reopens);
        QFETCH(bool, softwareAfter);
        m_world.settings->setSoftwareDecoding(software);
        const QString url = served(QStringLiteral("clip.mp4"));
        auto view = make(network(url));
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        engine->emitError(error);
        advance(VideoPlayerWidget::kOpenSettleMs);
        QCOMPARE(opens(engine).size(), reopens ? 2 : 1);
        // The fallback is written into the shared setting and not kept inside the view, so it also
        // reaches other views that follow that setting.
        QCOMPARE(m_world.settings->softwareDecoding(), softwareAfter);
        if (event.isEmpty()) {
            QVERIFY(m_events.isEmpty());
        } else {
            // The whole text is compared, so the key order counts. ordered_json keeps url before
            // error as inserted; the plain json type would sort error first.
            const QString params = QString::fromStdString(
                nlohmann::ordered_json{{"url", url.toStdString()}, {"error", error.toStdString()}}.dump());
            QCOMPARE(m_events, QStringList{event + u' ' + params});
        }
        if (reopens)
            QCOMPARE(engine->props.value(QStringLiteral("hwdec")), QStringLiteral("no"));
    }

    // A file or format error condemns the copy by itself. The text "audio device lost" says
    // nothing about the file, so there the copy goes only when the network source is seen to play.
    void brokenLocalCopyReopensFromTheNetwork_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("networkPlays");
        QTest::addColumn<bool>("copyKept");

        QTest::newRow("playback fault: copy dropped once the network plays") << "audio device lost" << true << false;
        QTest::newRow("playback fault offline: the copy stays") << "audio device lost" << false << true;
        QTest::newRow("file error: copy dropped at once") << "Failed to open clip.mp4" << false << false;
        QTest::newRow("format error: copy dropped at once") << "invalid data in stream" << false << false;
    }

    void brokenLocalCopyReopensFromTheNetwork()
    {
        QFETCH(QString, error);
        QFETCH(bool, networkPlays);
        QFETCH(bool, copyKept);
        const QString net = served(QStringLiteral("clip.mp4"));
        // A copy the cache made itself, so it knows to drop it.
        const std::optional<QString> fetched = QCoro::waitFor(m_cache->downloadAsset(net, QStringLiteral("clip.mp4")));
        QVERIFY(fetched);
        const QString copy = *fetched;
        // Forgets the request that made the copy, so that the ones counted below come from what
        // the view does.
        m_server->clearLog();
        VideoPlayerParams p = network(QStringLiteral("/uploads/clip.mp4"));
        p.sourceKind = QStringLiteral("assets");
        p.networkUrl = net;
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        QCOMPARE(opens(engine), QStringList{copy});
        engine->emitError(error);
        QTRY_COMPARE(opens(engine), (QStringList{copy, net}));
        QCOMPARE(engine->props.value(QStringLiteral("cache-secs")), QStringLiteral("60"));
        // Playing from the network after the copy failed is what condemns the copy; offline this
        // signal does not come.
        if (networkPlays)
            engine->emitPlaying();
        if (copyKept) {
            // Gives a wrong removal or a wrong download time to show itself.
            QTest::qWait(50);
            QVERIFY(QFile::exists(copy));
            QVERIFY(m_server->requests(QStringLiteral("/media/clip.mp4")).isEmpty());
        } else {
            // Dropped, and fetched again from the network.
            QTRY_VERIFY(!m_server->requests(QStringLiteral("/media/clip.mp4")).isEmpty());
            QTRY_VERIFY(QFile::exists(copy));
        }
        // The one network reopen is spent: a later error goes through the table.
        engine->emitError(QStringLiteral("audio device lost"));
        advance(VideoPlayerWidget::kOpenSettleMs);
        // Still two opens: the text matches no known error and the network source is already in
        // use.
        QCOMPARE(opens(engine).size(), 2);
    }

    void brokenLocalHlsCopyGoesWholeAndTheNetworkRenditionPlays()
    {
        m_server->setRoute("GET", QStringLiteral("/hls/42/master.m3u8"), FakeResponse{200, masterPlaylist()});
        const QString master = m_server->url(QStringLiteral("/hls/42/master.m3u8")).toString();
        const auto folder = AssetManager::tryGetHlsFolder(master, QStringLiteral("42"));
        QVERIFY(folder);
        const QString playlist = cacheFile(*folder + QStringLiteral("/playlist.m3u8"));
        // A segment beside the playlist, so that the check below is about a folder with more than
        // one file.
        cacheFile(*folder + QStringLiteral("/seg0.ts"));
        // Tells the cache that the playlist is a finished copy for media 42; cacheFile() alone
        // leaves no record.
        m_cache->markPrepared(*folder + QStringLiteral("/playlist.m3u8"), playlist, QStringLiteral("hls-playlist"),
                              QStringLiteral("42"));
        ScreenProfile profile;
        profile.initialQuality = VideoQuality::hd720;
        profile.maximumQuality = VideoQuality::fullHd1080;
        m_profile = profile;
        VideoPlayerParams p = network(master);
        p.mediaId = QStringLiteral("42");
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        QCOMPARE(opens(engine), QStringList{playlist});
        engine->emitError(QStringLiteral("invalid data found when processing input"));
        // The view's first rendition choice: the profile's initial quality.
        const QString mid = m_server->url(QStringLiteral("/hls/42/mid/index.m3u8")).toString();
        // The local copy was opened without the master. Now the master has to be fetched to choose
        // a rendition, which takes real time, so this is polled.
        QTRY_COMPARE(opens(engine), (QStringList{playlist, mid}));
        QVERIFY(!QFileInfo::exists(cacheDir() + u'/' + *folder));
        QCOMPARE(engine->props.value(QStringLiteral("cache-on-disk")), QStringLiteral("yes"));
    }

    void backgroundPausesAndEndsTheRecord()
    {
        VideoPlayerParams p = network(served(QStringLiteral("clip.mp4")));
        p.contentId = QStringLiteral("M-2");
        p.tracker = m_tracker.get();
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        // The record starts with the open, before the test has emitted a playing signal.
        QTRY_COMPARE(records(QStringLiteral("M-2")).size(), size_t(1));
        advance(3000);
        view->appLifecycleChanged(VideoPlayerWidget::Lifecycle::paused);
        QCOMPARE(engine->calls.last(), QStringLiteral("pause"));
        QTRY_VERIFY(records(QStringLiteral("M-2")).at(0)->endTime.has_value());
        // The clock moved 3000 ms between the start of the record and the pause, which gives three
        // whole seconds.
        QCOMPARE(records(QStringLiteral("M-2")).at(0)->durationSeconds, std::optional<qint64>(3));
        // A step through inactive must not start a record: after the resume there are two, not
        // three.
        view->appLifecycleChanged(VideoPlayerWidget::Lifecycle::inactive);
        advance(2000);
        view->appLifecycleChanged(VideoPlayerWidget::Lifecycle::resumed);
        QCOMPARE(engine->calls.last(), QStringLiteral("play"));
        QTRY_COMPARE(records(QStringLiteral("M-2")).size(), size_t(2));
    }

    void repeatedOpenFailuresEndOnTheRawFile()
    {
        const QString url = served(QStringLiteral("missing.mp4"));
        VideoPlayerParams p = network(url);
        p.filePath = served(QStringLiteral("raw.mp4"));
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        const QString cannotOpen = QStringLiteral("Cannot open file");
        // Waits until the retry is due, then lets it open.
        const auto failAndWait = [&](qint64 wait, qint64 settle) {
            engine->emitError(cannotOpen);
            // Checks the planned wait, then that one millisecond before it is over nothing has
            // been opened, and that after it and the settle there is exactly one more open.
            QCOMPARE(view->pendingOpenRetryMs(), wait);
            const qsizetype before = opens(engine).size();
            advance(wait - 1);
            QCOMPARE(opens(engine).size(), before);
            advance(1 + settle);
            QCOMPARE(opens(engine).size(), before + 1);
        };
        failAndWait(1000, VideoPlayerWidget::kOpenSettleMs);
        engine->emitPlaying();
        advance(VideoPlayerWidget::kStablePlayMs); // five good seconds: count and back-off start again
        QCOMPARE(view->failedToOpenRetryCount(), 0);
        failAndWait(1000, VideoPlayerWidget::kOpenSettleMs);
        // The wait doubles from 1000 to 2000 and then 4000 because no stable play comes between
        // these failures.
        failAndWait(2000, VideoPlayerWidget::kOpenSettleMs);
        failAndWait(4000, 0); // the third failure in a row: the raw file, opened without a settle
        QVERIFY(view->usingRawFileFallback());
        // The first open and three retries use the address, the fourth retry the raw file. Only
        // the last three failures count, since the stable play had cleared the first.
        QCOMPARE(opens(engine), (QStringList{url, url, url, url, *p.filePath}));
        // The fake player sends no requests, so this one comes from the cache fetching the raw
        // file.
        QTRY_VERIFY(!m_server->requests(QStringLiteral("/media/raw.mp4")).isEmpty());
        // On the raw file failures are not counted; each one re-resolves, later each time.
        failAndWait(8000, VideoPlayerWidget::kOpenSettleMs);
        // The count stays at 3 while the wait has gone on from 4000 to 8000.
        QCOMPARE(view->failedToOpenRetryCount(), 3);
        QCOMPARE(opens(engine).size(), 6);
    }

    void openFailuresWithoutARawFileKeepRetryingLaterEachTime()
    {
        const QString url = served(QStringLiteral("missing.mp4"));
        auto view = make(network(url));
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        QList<qint64> waits;
        for (int i = 0; i < 9; ++i) {
            engine->emitError(QStringLiteral("No such file or directory"));
            waits << view->pendingOpenRetryMs();
            advance(waits.last() + VideoPlayerWidget::kOpenSettleMs);
        }
        // Doubles from one second; 64000 would follow 32000, but the wait is capped at 60000.
        QCOMPARE(waits, (QList<qint64>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
        QVERIFY(!view->usingRawFileFallback());
        // The first open and nine retries; without a filePath there is no raw file to change to.
        QCOMPARE(opens(engine).size(), 10);
        // A source update opens at once and drops the pending retry.
        engine->emitError(QStringLiteral("No such file or directory"));
        view->update(network(served(QStringLiteral("other.mp4"))));
        // Zero means that no retry is planned.
        QCOMPARE(view->pendingOpenRetryMs(), 0);
        advance(VideoPlayerWidget::kOpenSettleMs);
        QCOMPARE(opens(engine).size(), 11);
        // Other content starts the back-off afresh.
        engine->emitError(QStringLiteral("No such file or directory"));
        QCOMPARE(view->pendingOpenRetryMs(), 1000);
    }

    void errorLinesOfAPlayingSourceCondemnNothing()
    {
        const QString net = served(QStringLiteral("clip.mp4"));
        const QString copy = cacheFile(QStringLiteral("clip.mp4")); // found on disk, never recorded
        VideoPlayerParams p = network(QStringLiteral("/uploads/clip.mp4"));
        p.sourceKind = QStringLiteral("assets");
        p.networkUrl = net;
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        // Each pass is one play of a damaged copy: a line in the player's log, then a normal end.
        // Unlike emitError(), such a line does not count as a failure of the source.
        for (int loop = 0; loop < 3; ++loop) {
            engine->emitErrorLine(QStringLiteral("ffmpeg/video: h264: Invalid NAL unit size (16777215 > 19)."));
            engine->emitCompleted();
        }
        QCOMPARE(opens(engine), (QStringList{copy}));
        QCOMPARE(engine->calls.count(QStringLiteral("seek 0")), 3);
        QVERIFY(QFile::exists(copy));
        // Three equal lines give one event, because repeats are held back by the limiter.
        QCOMPARE(m_events.size(), 1);
        QVERIFY(m_events.at(0).startsWith(QLatin1String("corruptedMedia ")));
        // The same copy failing to open goes, although the cache never recorded it.
        engine->emitError(QStringLiteral("ffmpeg/demuxer: mov,mp4,m4a,3gp,3g2,mj2: moov atom not found"));
        // Checked without moving the clock: the copy is deleted and the network address opened
        // while the error is being handled.
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(opens(engine).last(), net);
        QTRY_COMPARE(m_server->requests(QStringLiteral("/media/clip.mp4")).size(), 1);
        QTRY_VERIFY(QFile::exists(copy));
        // Fetched again: the next loop plays the fresh copy.
        engine->emitCompleted();
        QCOMPARE(opens(engine).last(), copy);
        // A single local file plays with the cache off, while the local HLS copy plays with it on.
        QCOMPARE(engine->props.value(QStringLiteral("cache")), QStringLiteral("no"));
    }

    void networkStartHoldIsGivenBackPerOpen()
    {
        auto view = make(network(served(QStringLiteral("a.mp4"))));
        // Held from construction on, before the settle is over and before the player is told to
        // open.
        QVERIFY(m_cache->backgroundTransfersPaused());
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        QSignalSpy ready(view.get(), &VideoPlayerWidget::readyChanged);
        // The first frame both gives back the hold and makes the view ready.
        engine->emitFirstFrame();
        QVERIFY(!m_cache->backgroundTransfersPaused());
        QVERIFY(view->ready());
        QCOMPARE(ready.count(), 1);

        // A later network open holds again and gives back when its own wait runs out.
        view->update(network(served(QStringLiteral("b.mp4"))));
        QVERIFY(m_cache->backgroundTransfersPaused());
        advance(VideoPlayerWidget::kOpenSettleMs);
        // No first frame is emitted for this open. Without the time limit a dead source would keep
        // the background transfers paused.
        advance(VideoPlayerWidget::kNetworkFirstFrameMs);
        QVERIFY(!m_cache->backgroundTransfersPaused());

        // And at its first frame; disposal gives back a hold still taken.
        view->update(network(served(QStringLiteral("c.mp4"))));
        advance(VideoPlayerWidget::kOpenSettleMs);
        engine->emitFirstFrame();
        QVERIFY(!m_cache->backgroundTransfersPaused());
        view->update(network(served(QStringLiteral("d.mp4"))));
        // The hold is taken at the update itself, so the view destroyed next goes while it still
        // has one.
        QVERIFY(m_cache->backgroundTransfersPaused());
        view.reset();
        QVERIFY(!m_cache->backgroundTransfersPaused());
    }

    void firstFrameCallbacksRunOnce()
    {
        int readyCalls = 0;
        int frameCalls = 0;
        VideoPlayerParams p = network(QStringLiteral("/uploads/clip.mp4"));
        p.sourceKind = QStringLiteral("assets");
        cacheFile(QStringLiteral("clip.mp4"));
        p.onReady = [&] { ++readyCalls; };
        p.onFirstFrame = [&] { ++frameCalls; };
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        // The wait for a local first frame runs out: the view becomes ready anyway, and a frame
        // that comes later does not run onFirstFrame.
        advance(VideoPlayerWidget::kLocalFirstFrameMs); // a late frame is not confirmed
        QVERIFY(view->ready());
        engine->emitFirstFrame();
        QCOMPARE(frameCalls, 0);
        // Used here to cause a reopen, which starts a new wait for a first frame.
        m_world.settings->setSoftwareDecoding(!m_world.settings->softwareDecoding());
        advance(VideoPlayerWidget::kOpenSettleMs);
        engine->emitFirstFrame(); // in time for the new open
        engine->emitFirstFrame();
        QCOMPARE(frameCalls, 1);
        QCOMPARE(readyCalls, 1);
    }

    void recordsStartAndEndOnce()
    {
        VideoPlayerParams p = network(served(QStringLiteral("clip.mp4")));
        p.contentId = QStringLiteral("M-1");
        p.tracker = m_tracker.get();
        // The source and the schedule id turn up in the record as the type and the id of its
        // parent.
        p.source = QStringLiteral("playlist");
        p.scheduleId = QStringLiteral("PL-9");
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        engine->emitPlaying();
        QTRY_COMPARE(records(QStringLiteral("M-1")).size(), size_t(1));
        const PlaybackEventPtr first = records(QStringLiteral("M-1")).at(0);
        QCOMPARE(first->parentContentType, std::optional<QString>(QStringLiteral("playlist")));
        QCOMPARE(first->parentContentId, std::optional<QString>(QStringLiteral("PL-9")));

        // A retry while the record is open keeps it.
        engine->emitError(QStringLiteral("cannot open"));
        // The settle time is shorter than the first retry wait of 1000 ms, so the retry falls into
        // the pause below. It is the second of the three opens counted further down.
        advance(VideoPlayerWidget::kOpenSettleMs);
        // A short pause keeps the record; 30 s of pause end it.
        view->playingStateChanged(false);
        advance(VideoPlayerWidget::kPauseEndsRecordMs - 1000);
        QVERIFY(!first->endTime);
        // Playing for a moment starts the 30 s count afresh; without that the record would end one
        // second into the second pause.
        view->playingStateChanged(true);
        view->playingStateChanged(false);
        advance(VideoPlayerWidget::kPauseEndsRecordMs);
        QTRY_VERIFY(first->endTime.has_value());
        QCOMPARE(first->durationSeconds, std::optional<qint64>(59)); // 0.1 + 29 + 30 s after its start
        QCOMPARE(records(QStringLiteral("M-1")).size(), size_t(1));

        // Playing again starts the next; a loop ends it and starts another; disposal ends the last.
        advance(2000);
        engine->emitPlaying();
        QTRY_COMPARE(records(QStringLiteral("M-1")).size(), size_t(2));
        advance(2000);
        engine->emitCompleted();
        // The first open, the retry after the error and the loop, which opens a network source
        // again.
        QCOMPARE(opens(engine).size(), 3);
        QTRY_COMPARE(records(QStringLiteral("M-1")).size(), size_t(3));
        advance(2000);
        view.reset();
        // The end of the last record may still be queued when the view is gone, so the queue is
        // worked off before the check.
        QCoreApplication::processEvents();
        const auto all = records(QStringLiteral("M-1"));
        for (const auto &event : all)
            QVERIFY(event->endTime.has_value());
        QCOMPARE(all.at(1)->durationSeconds, std::optional<qint64>(2));
        QCOMPARE(all.at(2)->durationSeconds, std::optional<qint64>(2));
    }

    void withoutContentIdItLoopsAndRecordsNothing()
    {
        VideoPlayerParams p = network(served(QStringLiteral("clip.mp4")));
        p.tracker = m_tracker.get();
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        engine->emitPlaying();
        engine->emitCompleted();
        engine->emitCompleted();
        // One open and two loops: a tracker without a content id changes nothing about the
        // looping.
        QCOMPARE(opens(engine).size(), 3);
        QCOMPARE(engine->props.value(QStringLiteral("keep-open")), QStringLiteral("no"));
        view.reset();
        QCoreApplication::processEvents();
        QVERIFY(m_tracker->records().events().empty());
    }

    // The last two columns are the volume while the global mute is on and after it is off again.
    // The view's own mute wins: with it the volume stays 0 in both.
    void muteFollowsTheViewAndTheSetting_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("globalOn");
        QTest::addColumn<QString>("globalOff");
        QTest::newRow("view not muted") << false << "0"
                                        << "100";
        QTest::newRow("view muted stays silent") << true << "0"
                                                 << "0";
    }

    void muteFollowsTheViewAndTheSetting()
    {
        QFETCH(bool, muted);
        QFETCH(QString, globalOn);
        QFETCH(QString, globalOff);
        VideoPlayerParams p = network(served(QStringLiteral("clip.mp4")));
        p.muted = muted;
        auto view = make(p);
        advance(VideoPlayerWidget::kOpenSettleMs);
        FakePlayerEngine *engine = m_engines.at(0);
        QCOMPARE(engine->props.value(QStringLiteral("volume")), muted ? QStringLiteral("0") : QStringLiteral("100"));
        m_world.settings->setMuteAudio(true);
        // Compared right after the setter: the change reaches the running player without a reopen
        // and without time passing.
        QCOMPARE(engine->props.value(QStringLiteral("volume")), globalOn);
        m_world.settings->setMuteAudio(false);
        QCOMPARE(engine->props.value(QStringLiteral("volume")), globalOff);
    }
};

// A core application is enough, since the fake surface has no picture and no window is opened; it
// still gives the event loop that the coroutines need.
QTEST_GUILESS_MAIN(TestVideoPlayerWidget)
#include "tst_videoplayerwidget.moc"
