/*
 * Runs the HLS caching path of AssetManager end to end against a local fake server and checks the
 * files, log lines and requests that result. Two small renditions are encoded once with ffmpeg;
 * before each test they are copied into a fresh static folder that the server publishes under
 * /media, next to a hand-written master playlist. A test then bends one thing, such as a route, a
 * served file or the device profile, runs cacheHls1080p for id 42 and inspects the cache folder.
 * Both ffmpeg and ffprobe must be on the path, and the fake clock stands in for real waiting where
 * timeouts are tested.
 */
#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "capability/screencapabilitytypes.h"
#include "core/identitymanager.h"
#include "core/networkhelpers.h"
#include "core/notificationservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "media/hlsrenditioncache.h"

// QTest::addColumn and QFETCH carry values through QVariant, so the optional type must be known to
// the meta-type system before it can be a data column.
Q_DECLARE_METATYPE(std::optional<VideoQuality>)

namespace {

// Kept as a bare path because setRoute() and requests() match on paths; masterUrl() turns it into
// the full address that the cache is given.
const QString kMaster = QStringLiteral("/media/v/42/master.m3u8");

// A small ladder, encoded once per run: two renditions of three one-second segments each.
struct Ladder {
    // QTemporaryDir deletes its folder on destruction, so the encoded files last as long as the
    // test object that holds this struct.
    QTemporaryDir dir;
    QString error;

    // Makes seg0.ts to seg2.ts plus index.m3u8 in a subfolder called name. At 10 frames a second,
    // a key frame every 10 frames falls on each full second, which is where -hls_time 1 can cut; 3
    // seconds thus give 30 frames and three segments. Changing the rate, -g or the length alone
    // would break the segment counts that the tests expect. A list size of 0 keeps every segment
    // in the playlist.
    bool encode(const QString &name, const QString &size)
    {
        const QString out = dir.filePath(name);
        QDir().mkpath(out);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                                "-loglevel",
                                                "error",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc=size=" + size + ":rate=10",
                                                "-t",
                                                "3",
                                                "-c:v",
                                                "libx264",
                                                "-preset",
                                                "ultrafast",
                                                "-g",
                                                "10",
                                                "-pix_fmt",
                                                "yuv420p",
                                                "-f",
                                                "hls",
                                                "-hls_time",
                                                "1",
                                                "-hls_list_size",
                                                "0",
                                                "-hls_segment_filename",
                                                out + "/seg%d.ts",
                                                out + "/index.m3u8"});
        // waitForFinished() is also false when ffmpeg could not be started. Standard error is
        // empty then, so errorString() is appended to give the failure a readable reason.
        if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
            error = QString::fromUtf8(ffmpeg.readAllStandardError()) + ffmpeg.errorString();
            return false;
        }
        return true;
    }
};

// Returns the facts on one line, for instance "1280,720 3.000000": the stream row with width and
// height comes first, the format row with the duration last. simplified() turns the line breaks
// between rows into single spaces, which lets the caller split on a space. If ffprobe fails the
// result is empty and the caller's comparison fails.
QString probe(const QString &playlist)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=width,height:format=duration", "-of", "csv=p=0", playlist});
    ffprobe.waitForFinished(30000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).simplified();
}

// Hidden files are included so that dot files such as the cache manifest show up too. QDirIterator
// promises no order, hence the sort.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// Builds a media playlist with one entry per string, each placed on its own line after an #EXTINF
// tag and otherwise unchanged. It holds no #EXT-X-STREAM-INF line, so the same text also serves as
// a master in which no variant can be found.
QByteArray variantText(const QStringList &segments)
{
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n";
    for (const QString &segment : segments)
        text += "#EXTINF:1.0,\n" + segment.toUtf8() + "\n";
    return text + "#EXT-X-ENDLIST\n";
}

} // namespace

// One instance runs all tests, so the members below outlive a single test: init() fills them and
// cleanup() empties them again.
class TestHlsRenditionCache : public QObject {
    Q_OBJECT

    Ladder m_ladder;
    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
    // NotificationService's global instance is a plain pointer to this object, so it has to be
    // cleared before the object is destroyed.
    std::unique_ptr<NotificationService> m_events;
    std::unique_ptr<AssetManager> m_cache;
    // The lambdas made in makeCache() read this field whenever they are called, so a test may
    // still set it after the cache exists. Empty means that no device profile is known yet.
    std::optional<ScreenProfile> m_profile;

    QString cacheDir() const { return m_world.path(QStringLiteral("support/AssetsVT")); }
    QString folder() const { return cacheDir() + QStringLiteral("/hls/42"); }
    QString staticDir() const { return m_world.path(QStringLiteral("static")); }
    QString masterUrl() const { return m_server->url(kMaster).toString(); }

    // Builds a manager with its rendition downloader and returns once initialize() has finished,
    // so whatever start-up does to the cached files is already on disk. The lambdas capture this
    // and the downloader gets the world's clock by raw pointer; both must outlive the returned
    // manager.
    std::unique_ptr<AssetManager> makeCache()
    {
        AssetManager::Options options = cacheOptions(m_world);
        options.profile = [this] { return m_profile; };
        // The inner lambda is the coroutine and is called at once, so the option hands back a
        // running task. It captures nothing, which matters because its closure is gone as soon as
        // the expression ends. The network check thus reports a connection in every test.
        options.networkCheck = [] { return []() -> QCoro::Task<bool> { co_return true; }(); };
        auto cache = std::make_unique<AssetManager>(options);
        HlsRenditionDownloader::Options hls;
        hls.clock = m_world.clock.get();
        hls.profile = [this] { return m_profile; };
        cache->setHlsRenditionCache(std::make_shared<HlsRenditionDownloader>(hls));
        QCoro::waitFor(cache->initialize());
        return cache;
    }

    // Waits in an event loop until the whole run is over. The result is the path of the local
    // playlist, or empty if the run failed.
    std::optional<QString> cacheRendition() { return QCoro::waitFor(m_cache->cacheHls1080p(masterUrl(), "42")); }

    bool logged(const QString &text) const { return m_world.logText().contains(text); }

    // Lists requested pieces in the order the server saw them, including those it could not
    // answer. Playlists are left out by their suffix, so an empty list means that a run stopped
    // before asking for any .ts or .mp4 piece.
    QStringList segmentRequests() const
    {
        QStringList paths;
        for (const FakeRequest &request : m_server->requests()) {
            if (request.path.endsWith(QLatin1String(".ts")) || request.path.endsWith(QLatin1String(".mp4")))
                paths.append(request.path);
        }
        return paths;
    }

private Q_SLOTS:
    // Encoding is slow, so it happens once here instead of in init(). When a check fails in this
    // slot, QtTest runs none of the tests, which spares a row of misleading follow-up failures.
    void initTestCase()
    {
        QVERIFY(m_ladder.dir.isValid());
        QVERIFY2(m_ladder.encode(QStringLiteral("low"), QStringLiteral("640x360")), qPrintable(m_ladder.error));
        QVERIFY2(m_ladder.encode(QStringLiteral("high"), QStringLiteral("1280x720")), qPrintable(m_ladder.error));
    }

    // QtTest calls this before each test and again for each data row, so routes, renamed segments
    // and cached files from one row do not reach the next. The ladder is copied, not served in
    // place, because several tests add, rename or copy files beside the segments.
    void init()
    {
        QVERIFY(m_world.setUp(QDateTime::currentDateTime()));
        // Every level lands in the day file, where the test reads the progress lines.
        m_world.startDayFile();
        const QString streams = staticDir() + QStringLiteral("/v/42");
        for (const QString &rendition : {QStringLiteral("low"), QStringLiteral("high")}) {
            QDir().mkpath(streams + u'/' + rendition);
            for (const QString &file : QDir(m_ladder.dir.filePath(rendition)).entryList(QDir::Files))
                QVERIFY(QFile::copy(m_ladder.dir.filePath(rendition + u'/' + file),
                                    streams + u'/' + rendition + u'/' + file));
        }
        // The variant addresses are relative, so against the master's address the second one
        // resolves to /media/v/42/high/index.m3u8, the path that other tests override. Sizes and
        // bandwidths here must agree with the encoded ladder and with the expected selection
        // lines.
        QVERIFY(writeFile(streams + QStringLiteral("/master.m3u8"),
                          "#EXTM3U\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n"
                          "low/index.m3u8\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720\n"
                          "high/index.m3u8\n"));
        // The server has to be listening before saveServer(), which stores the port it was given,
        // and the stores have to be open by then.
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        m_server->setStaticDir(staticDir(), QStringLiteral("/media"));
        m_world.openStores();
        m_world.saveServer(m_server->port());
        m_events =
            std::make_unique<NotificationService>(m_world.prefs.get(), m_world.ids.get(), [] { return QString(); });
        NotificationService::setInstance(m_events.get());
        // A ceiling set by an earlier data row would otherwise still be in force here.
        m_profile.reset();
        m_cache = makeCache();
    }

    // Takes things down in reverse order of use: the manager goes first because its downloader
    // points at the world's clock, the global instance is cleared before its object dies, and the
    // world goes last. QtTest calls this after a failed test as well.
    void cleanup()
    {
        m_cache.reset();
        NotificationService::setInstance(nullptr);
        m_events.reset();
        m_server.reset();
        m_world.tearDown();
    }

    // The ceiling is inclusive: 720 lines pass a 720p limit, while Low leaves just the 640x360
    // variant. Without a profile the limit reads as 4K and the larger of the two variants wins.
    // The string literals are stored as QString by QtTest, matching the column types.
    void cachesTheRenditionUnderTheCeilingAndPlaysItOffline_data()
    {
        QTest::addColumn<std::optional<VideoQuality>>("ceiling");
        QTest::addColumn<QString>("rendition");
        QTest::addColumn<QString>("selectedLine");
        QTest::newRow("no profile yet: the 4K ceiling takes the largest")
            << std::optional<VideoQuality>() << "high"
            << "✅ Selected HLS variant: 1280x720 (720p, bandwidth=2500000) — device maximumQuality=4K";
        QTest::newRow("low ceiling stops below 720 lines")
            << std::optional<VideoQuality>(VideoQuality::low) << "low"
            << "✅ Selected HLS variant: 640x360 (Low, bandwidth=800000) — device maximumQuality=Low";
        QTest::newRow("720p ceiling admits 720 lines")
            << std::optional<VideoQuality>(VideoQuality::hd720) << "high"
            << "✅ Selected HLS variant: 1280x720 (720p, bandwidth=2500000) — device maximumQuality=720p";
    }

    void cachesTheRenditionUnderTheCeilingAndPlaysItOffline()
    {
        QFETCH(std::optional<VideoQuality>, ceiling);
        QFETCH(QString, rendition);
        QFETCH(QString, selectedLine);
        if (ceiling) {
            ScreenProfile profile;
            profile.maximumQuality = *ceiling;
            m_profile = profile;
        }
        // The spy records signals from its creation onward, so it has to exist before the run
        // starts.
        QSignalSpy completed(m_cache.get(), &AssetManager::downloadCompleted);

        const std::optional<QString> playlist = cacheRendition();
        // value_or() turns a failed run into an empty string, so the failure message shows both
        // paths and an empty optional is not dereferenced further down.
        QCOMPARE(playlist.value_or(QString()), folder() + QStringLiteral("/playlist.m3u8"));
        QVERIFY(logged(selectedLine));
        QVERIFY(logged(QStringLiteral("📦 Found 3 segments")));
        QVERIFY(logged(QStringLiteral("✅ HLS cache marked READY: 42")));
        QVERIFY(logged(QStringLiteral("[HLS] 42 : Segment Download 3/3")));

        // Only the chosen rendition was fetched, and every piece arrived as served.
        const QString served = staticDir() + QStringLiteral("/v/42/") + rendition;
        QStringList expected;
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("seg%1.ts").arg(i);
            expected.append(QStringLiteral("/media/v/42/") + rendition + u'/' + name);
            QCOMPARE(readAll(folder() + u'/' + name), readAll(served + u'/' + name));
        }
        // Comparing whole lists also pins the order 0, 1, 2 and rules out a repeated request.
        QCOMPARE(segmentRequests(), expected);

        // The local playlist names each piece by its absolute path; tags are kept.
        const QString text = QString::fromUtf8(readAll(*playlist));
        // The expected text is derived from the served playlist, so the tags ffmpeg wrote need not
        // be spelled out. The line breaks on both sides of the pattern limit the replacement to
        // whole lines: "seg1.ts" alone on its line becomes the folder path followed by "/seg1.ts".
        QString want = QString::fromUtf8(readAll(served + QStringLiteral("/index.m3u8")));
        for (int i = 0; i < 3; ++i)
            want.replace(QStringLiteral("\nseg%1.ts\n").arg(i), QStringLiteral("\n%1/seg%2.ts\n").arg(folder()).arg(i));
        QCOMPARE(text, want);

        // The finished playlist must also be found through the ordinary lookup by file name and
        // subfolder, and its manifest key is the path relative to the cache folder.
        QCOMPARE(m_cache->getPreparedPath(QStringLiteral("playlist.m3u8"), QStringLiteral("hls/42")), *playlist);
        const auto &record = m_cache->manifestRecords()["hls/42/playlist.m3u8"];
        QCOMPARE(QString::fromStdString(record.value("kind", std::string())), QStringLiteral("hls-playlist"));
        QVERIFY(completed.count() >= 1);
        // The signal carries the address that was asked for, not the path of the local copy.
        QCOMPARE(completed.last().at(0).toString(), masterUrl());

        // With the server gone the copy still plays, at the rendition's size and length.
        m_server->close();
        // Splitting an empty string still gives a list with one empty element, so last() has
        // something to return even when ffprobe printed nothing.
        const QStringList facts = probe(*playlist).split(u' ');
        QCOMPARE(facts.value(0),
                 rendition == QLatin1String("low") ? QStringLiteral("640,360") : QStringLiteral("1280,720"));
        // Three one-second segments last about 3 seconds. With one of them unreadable roughly 2
        // would be left, so 2.5 tells the two cases apart.
        QVERIFY2(facts.last().toDouble() > 2.5, qPrintable(facts.join(u' ')));
    }

    // The query has to reach the server unchanged, while the day file keeps the parameter names
    // and shows an ellipsis in place of each value.
    void aSignedMasterStaysOutOfTheDayFile()
    {
        const QString signedMaster = masterUrl() + QStringLiteral("?token=SECRET123&sig=SECRET456");
        QVERIFY(QCoro::waitFor(m_cache->cacheHls1080p(signedMaster, QStringLiteral("42"))));
        QCOMPARE(m_server->requests(kMaster).value(0).rawQuery, QByteArray("token=SECRET123&sig=SECRET456"));
        const QByteArray days = dayFilesText();
        // The three escaped bytes are the UTF-8 form of the ellipsis character. This check also
        // proves that the address was logged at all; without it the next one would pass on an
        // empty log.
        QVERIFY(days.contains("master.m3u8?token=\xE2\x80\xA6&sig=\xE2\x80\xA6"));
        QVERIFY2(!days.contains("SECRET"), days.constData());
    }

    // Each row breaks one stage before the first piece is fetched. No profile is set, so the high
    // variant is the one chosen and the one whose route is replaced. The #EXT-X-MAP line without a
    // URI names no file and so does not count as a piece. Status 204 belongs to the success range,
    // yet it must fail just as 404 does.
    void failedRunsLeaveNoPlaylist_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("master missing") << kMaster << 404 << QByteArray() << "❌ Failed master.m3u8";
        QTest::newRow("master is a media playlist")
            << kMaster << 200 << variantText({"seg0.ts"}) << "❌ No playable variant found in master playlist";
        QTest::newRow("variant missing") << "/media/v/42/high/index.m3u8" << 404 << QByteArray()
                                         << "❌ Failed to fetch variant playlist";
        QTest::newRow("variant without segments")
            << "/media/v/42/high/index.m3u8" << 200
            << QByteArray("#EXTM3U\n#EXT-X-MAP:BYTERANGE=\"1@0\"\n#EXT-X-ENDLIST\n")
            << "❌ HLS variant contains no media segments";
        QTest::newRow("answer other than 200") << kMaster << 204 << QByteArray() << "❌ Failed master.m3u8";
    }

    void failedRunsLeaveNoPlaylist()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        // The explicit route wins over the static file that init() placed at the same path.
        m_server->setRoute("GET", route, FakeResponse{status, body});
        QVERIFY(!cacheRendition());
        QVERIFY2(logged(line), qPrintable(m_world.logText().right(600)));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/playlist.m3u8")));
        // Checked apart from the file itself: a leftover manifest entry could make the lookup
        // answer for a playlist that was not completed.
        QVERIFY(!m_cache->getPreparedPath(QStringLiteral("playlist.m3u8"), QStringLiteral("hls/42")));
        QVERIFY(segmentRequests().isEmpty());
    }

    void playlistRequestsTimeOut_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("line");
        QTest::newRow("master") << kMaster << "❌ cacheHls1080p error: Master playlist request timed out";
        QTest::newRow("variant") << "/media/v/42/high/index.m3u8"
                                 << "❌ cacheHls1080p error: Variant playlist request timed out";
    }

    void playlistRequestsTimeOut()
    {
        QFETCH(QString, route);
        QFETCH(QString, line);
        FakeResponse late{200, variantText({"seg0.ts"})};
        late.delayMs = 60000;
        m_server->setRoute("GET", route, late);
        // The task is kept and not waited for, so the test can move the clock while the request is
        // still open.
        auto run = m_cache->cacheHls1080p(masterUrl(), "42");
        // The clock may move only after the server has seen the request. In the variant row the
        // master must be fetched first, and advancing too early would not hit the wait under test.
        QTRY_VERIFY(!m_server->requests(route).isEmpty());
        // Stops one millisecond short of the limit, where the run must still be open; the single
        // step that follows must end it. Events are processed in between so that a timeout firing
        // too early would get the chance to finish the task and be noticed.
        m_world.clock->advance(HlsRenditionDownloader::kPlaylistTimeoutMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(!run.isReady());
        m_world.clock->advance(1);
        QVERIFY(!QCoro::waitFor(std::move(run)));
        QVERIFY(logged(line));
        QVERIFY(segmentRequests().isEmpty());
    }

    // A failed segment does not end the run: seg2.ts is still fetched after seg1.ts fails. The
    // pieces on disk are then reused by the next run, while the playlist is held back until the
    // set is complete.
    void aFailedSegmentIsFetchedAloneOnTheNextRun()
    {
        const QString missing = staticDir() + QStringLiteral("/v/42/high/seg1.ts");
        QVERIFY(QFile::rename(missing, missing + QStringLiteral(".away")));
        QVERIFY(!cacheRendition());
        // The progress lines count from one, so seg1.ts, the second piece, is reported as 2/3.
        QVERIFY(logged(QStringLiteral("[HLS] 42 : Segment Failed to download 2/3 (seg1.ts)")));
        QVERIFY(logged(QStringLiteral("⚠️ HLS cache incomplete: 1/3 segment(s) failed")));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/playlist.m3u8")));
        QVERIFY(QFile::exists(folder() + QStringLiteral("/seg0.ts")));
        QVERIFY(QFile::exists(folder() + QStringLiteral("/seg2.ts")));

        QVERIFY(QFile::rename(missing + QStringLiteral(".away"), missing));
        // Drops the first run's requests; otherwise the comparison below would see those for
        // seg0.ts and seg2.ts as well.
        m_server->clearLog();
        QVERIFY(cacheRendition());
        QCOMPARE(segmentRequests(), QStringList{QStringLiteral("/media/v/42/high/seg1.ts")});
        QCOMPARE(readAll(folder() + QStringLiteral("/seg1.ts")), readAll(missing));
    }

    // Without their queries, seg.ts?n=0 and seg.ts?n=1 have the same file name and the second
    // would overwrite the first. Every piece then gets its zero-based position as a six-digit
    // prefix, including init.mp4, whose name does not clash.
    void piecesSharingANameArePrefixedByPosition()
    {
        const QString high = staticDir() + QStringLiteral("/v/42/high/");
        QVERIFY(QFile::copy(high + QStringLiteral("seg0.ts"), high + QStringLiteral("seg.ts")));
        QVERIFY(writeFile(high + QStringLiteral("init.mp4"), "INIT"));
        // The input mixes forms that the rewriting has to cope with: one CRLF line, an empty line,
        // spaces around an address, a map tag without a URI and no final line break. The count of
        // 3 segments comes from the map file plus the two media entries; the key address and the
        // second map tag add nothing.
        const QByteArray variant = "#EXTM3U\r\n"
                                   "#EXT-X-TARGETDURATION:1\n"
                                   "#EXT-X-MAP:URI=\"init.mp4?v=2\",BYTERANGE=\"4@0\"\n"
                                   "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example.test/k\"\n"
                                   "#EXT-X-MAP:BYTERANGE=\"1@0\"\n"
                                   "\n"
                                   "#EXTINF:1.0,\n"
                                   "  seg.ts?n=0  \n"
                                   "#EXTINF:1.0,\n"
                                   "seg.ts?n=1\n"
                                   "#EXT-X-ENDLIST";
        m_server->setRoute("GET", QStringLiteral("/media/v/42/high/index.m3u8"), FakeResponse{200, variant});

        const std::optional<QString> playlist = cacheRendition();
        QVERIFY(playlist);
        QVERIFY(logged(QStringLiteral("📦 Found 3 segments")));
        const QString f = folder();
        // Just the addresses of the three pieces change. The CRLF, the empty line, the byte
        // ranges, the key line and the missing final break must come through as they were, while
        // the spaces around the first media address are dropped.
        const QString want = "#EXTM3U\r\n"
                             "#EXT-X-TARGETDURATION:1\n"
                             "#EXT-X-MAP:URI=\"" +
                             f +
                             "/000000_init.mp4\",BYTERANGE=\"4@0\"\n"
                             "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example.test/k\"\n"
                             "#EXT-X-MAP:BYTERANGE=\"1@0\"\n"
                             "\n"
                             "#EXTINF:1.0,\n" +
                             f +
                             "/000001_seg.ts\n"
                             "#EXTINF:1.0,\n" +
                             f +
                             "/000002_seg.ts\n"
                             "#EXT-X-ENDLIST";
        QCOMPARE(QString::fromUtf8(readAll(*playlist)), want);
        QCOMPARE(readAll(f + QStringLiteral("/000000_init.mp4")), QByteArray("INIT"));
        // Both entries lead to the same served file, since the static path is the same whatever
        // the query, so two equal copies are expected.
        QCOMPARE(readAll(f + QStringLiteral("/000001_seg.ts")), readAll(high + QStringLiteral("seg.ts")));
        QCOMPARE(readAll(f + QStringLiteral("/000002_seg.ts")), readAll(high + QStringLiteral("seg.ts")));
    }

    // A piece called playlist.m3u8 would land on the file name reserved for the local playlist.
    // That counts as a clash too, so both pieces are prefixed, even seg0.ts. The bytes come from
    // seg1.ts, which makes it easy to tell the piece from the playlist.
    void aPieceNamedLikeThePlaylistDoesNotReplaceIt()
    {
        const QString high = staticDir() + QStringLiteral("/v/42/high/");
        QVERIFY(QFile::copy(high + QStringLiteral("seg1.ts"), high + QStringLiteral("playlist.m3u8")));
        m_server->setRoute("GET", QStringLiteral("/media/v/42/high/index.m3u8"),
                           FakeResponse{200, variantText({"seg0.ts", "playlist.m3u8"})});
        const std::optional<QString> playlist = cacheRendition();
        QVERIFY(playlist);
        QCOMPARE(readAll(folder() + QStringLiteral("/000001_playlist.m3u8")),
                 readAll(high + QStringLiteral("seg1.ts")));
        QCOMPARE(readAll(*playlist), variantText({folder() + QStringLiteral("/000000_seg0.ts"),
                                                  folder() + QStringLiteral("/000001_playlist.m3u8")}));
    }

    // These entries have no usable file name or one that changes meaning once percent-decoded: %2F
    // is a slash, %5C a backslash, %0A a line break and %3F a question mark. In the first row,
    // three parent steps from support/AssetsVT/hls/42 would put escape.ts directly into support.
    // The map row relies on variantText() copying its strings as they are, so the entry becomes a
    // tag line.
    void namesFromThePlaylistStayInsideTheFolder_data()
    {
        QTest::addColumn<QByteArray>("hostile");
        QTest::newRow("encoded parent folders") << QByteArray("..%2F..%2F..%2Fescape.ts");
        QTest::newRow("encoded backslashes") << QByteArray("..%5C..%5Cescape.ts");
        QTest::newRow("file address") << QByteArray("file:///etc/hostname");
        QTest::newRow("data address") << QByteArray("data:video/mp2t;base64,AAAA");
        QTest::newRow("dot segment ends in a folder") << QByteArray("seg2.ts/..");
        QTest::newRow("absolute path on the server, missing") << QByteArray("/etc/hostname");
        QTest::newRow("encoded line break would add a playlist line") << QByteArray("seg1%0Aevil.ts");
        QTest::newRow("a query hidden in the name") << QByteArray("x/seg1.ts%3Fq");
        QTest::newRow("map section") << QByteArray("#EXT-X-MAP:URI=\"..%2F..%2Finit.mp4\"");
    }

    void namesFromThePlaylistStayInsideTheFolder()
    {
        QFETCH(QByteArray, hostile);
        m_server->setRoute("GET", QStringLiteral("/media/v/42/high/index.m3u8"),
                           FakeResponse{200, variantText({"seg0.ts", QString::fromUtf8(hostile)})});
        // Taken over the whole test world, not just the cache folder, so that a file written some
        // levels up is noticed as well.
        const QStringList before = filesBelow(m_world.path(QString()));

        // The odd entry counts as one failed piece out of two. The run as a whole fails, but
        // seg0.ts is still stored.
        QVERIFY(!cacheRendition());
        QVERIFY(logged(QStringLiteral("⚠️ HLS cache incomplete: 1/2 segment(s) failed")));
        for (const QString &file : filesBelow(m_world.path(QString()))) {
            // The manifest is exempt because it lies outside the id's folder. Any other new file
            // must be inside that folder, and none may be a playlist, since the run was
            // incomplete.
            if (!before.contains(file) && !file.endsWith(QLatin1String("/.cache_manifest.json")))
                QVERIFY2(file.startsWith(folder() + u'/') && !file.endsWith(QLatin1String("playlist.m3u8")),
                         qPrintable(file));
        }
        QVERIFY(QFile::exists(folder() + QStringLiteral("/seg0.ts")));
    }

    // Covers three folders: 7 needs repair, 8 is already right and 9 has a directory where the
    // playlist file would be. The segments themselves are not created, so the repair has to work
    // from the playlist text alone.
    void startUpRepairsCachedPlaylists()
    {
        // The manager made by init() has already started up, so it is dropped before the files are
        // written and a new one is started over them.
        m_cache.reset();
        const QString seven = cacheDir() + QStringLiteral("/hls/7");
        const QString eight = cacheDir() + QStringLiteral("/hls/8");
        // A stale address is reduced to its last component and joined to the folder the playlist
        // is in now: D:\old\AssetsVT\hls\7\seg1.ts becomes the folder of 7 plus /seg1.ts. The bare
        // seg0.ts gets the same prefix, and the line of two spaces is not an address and stays.
        QVERIFY(writeFile(seven + QStringLiteral("/playlist.m3u8"),
                          "#EXTM3U\n"
                          "#EXT-X-MAP:URI=\"C:\\old\\AssetsVT\\hls\\7\\init.mp4\"\n"
                          "#EXTINF:1.0,\n"
                          "seg0.ts\n"
                          "  \n"
                          "#EXTINF:1.0,\n"
                          "D:\\old\\AssetsVT\\hls\\7\\seg1.ts\n"
                          "#EXT-X-ENDLIST\n"));
        const QByteArray good = "#EXTM3U\n#EXTINF:1.0,\n" + (eight + QStringLiteral("/seg0.ts")).toUtf8() + "\n";
        QVERIFY(writeFile(eight + QStringLiteral("/playlist.m3u8"), good));
        QVERIFY(QDir().mkpath(cacheDir() + QStringLiteral("/hls/9/playlist.m3u8")));

        m_cache = makeCache();
        QCOMPARE(QString::fromUtf8(readAll(seven + QStringLiteral("/playlist.m3u8"))), "#EXTM3U\n"
                                                                                       "#EXT-X-MAP:URI=\"" +
                                                                                           seven +
                                                                                           "/init.mp4\"\n"
                                                                                           "#EXTINF:1.0,\n" +
                                                                                           seven +
                                                                                           "/seg0.ts\n"
                                                                                           "  \n"
                                                                                           "#EXTINF:1.0,\n" +
                                                                                           seven +
                                                                                           "/seg1.ts\n"
                                                                                           "#EXT-X-ENDLIST\n");
        // A playlist that already has absolute paths must keep its exact bytes and is not counted,
        // which is why the log line below reports 1.
        QCOMPARE(readAll(eight + QStringLiteral("/playlist.m3u8")), good);
        QVERIFY(logged(QStringLiteral("🪟 Repaired 1 local HLS playlist(s) to absolute segment paths")));
    }
};

QTEST_GUILESS_MAIN(TestHlsRenditionCache)
#include "tst_hlsrenditioncache.moc"
