// The background video on the fake player and the test clock: what each open sets, the watchdog's
// nudges and reopens, restarts at the end, the refusal of files the media cache did not make, and a
// view that goes with checks still pending.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "base/clock.h"
#include "catalogue/catalogbackgroundvideo.h"
#include "core/appsettings.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/testsupport.h"

using namespace catalog;

namespace {

// The transport calls only: what the player is told to do, without the properties set on the way.
QStringList transport(const QStringList &calls)
{
    // The fake records property changes as "set ..." in the same list as the calls. Dropping them
    // keeps the order of the rest, so ["set volume 0", "open x"] becomes ["open x"].
    QStringList out;
    for (const QString &call : calls) {
        if (!call.startsWith(QLatin1String("set ")))
            out << call;
    }
    return out;
}

} // namespace

// Drives the view through a fake player that records what it is told and sends its events on
// demand, and a clock that moves only when a test advances it. Delays of seconds are thus checked
// to the millisecond without waiting. Most tests make a view, send events, advance the clock and
// compare the recorded calls.
class TestCatalogBackgroundVideo : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QString m_cache;
    QString m_clip;
    // A guarded pointer, because the engine's life is tied to its owner and one test deletes the
    // engine itself; it turns null instead of dangling.
    QPointer<FakePlayerEngine> m_engine; // the engine of the view made last

    // The view opens its source while it is being constructed, so on return m_engine is set and
    // its calls already hold that first open, or the stop of a refused location. The caller owns
    // the view and has to keep it for as long as events are sent.
    std::unique_ptr<CatalogBackgroundVideo> make(const QString &path)
    {
        CatalogBackgroundServices services;
        services.clock = m_world.clock.get();
        services.settings = m_world.settings.get();
        services.cacheFolder = [this] { return std::optional<QString>(m_cache); };
        // The real application state must not pause the player in the middle of a test; scripts
        // call appLifecycleChanged themselves.
        services.followApplicationState = false;
        // Hands the fake to the view and keeps a pointer to it for the test. The surface has no
        // item, as nothing is drawn.
        services.playerFactory = [this](QObject *owner) {
            m_engine = new FakePlayerEngine(owner);
            return VideoPlayerSurface{m_engine, nullptr};
        };
        return std::make_unique<CatalogBackgroundVideo>(path, services);
    }

    // Runs a script of player events and waits against the view; "wait <ms>" moves the test clock.
    void run(CatalogBackgroundVideo &view, const QStringList &script)
    {
        // Steps run in order and at once; time passes only in "wait", where the text after its
        // five characters is the number of milliseconds, 999 for "wait 999". A misspelt step fails
        // the test instead of being skipped.
        for (const QString &step : script) {
            if (step == QLatin1String("paused"))
                m_engine->emitPaused();
            else if (step == QLatin1String("playing"))
                m_engine->emitPlaying();
            else if (step == QLatin1String("completed"))
                m_engine->emitCompleted();
            else if (step == QLatin1String("error"))
                m_engine->emitError(QStringLiteral("boom"));
            else if (step == QLatin1String("background"))
                view.appLifecycleChanged(CatalogBackgroundVideo::Lifecycle::paused);
            else if (step == QLatin1String("foreground"))
                view.appLifecycleChanged(CatalogBackgroundVideo::Lifecycle::resumed);
            else if (step.startsWith(QLatin1String("wait ")))
                m_world.clock->advance(step.mid(5).toLongLong());
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
        m_cache = m_world.path(QStringLiteral("cache"));
        m_clip = m_cache + QStringLiteral("/loop.mp4");
        // The fake never decodes it, but the file has to exist: a canonical path, which the view
        // opens and the tests compare with, is empty for a missing file.
        QVERIFY(writeFile(m_clip, QByteArray("not really a clip")));
    }

    void cleanup() { m_world.tearDown(); }

    // The cached file's row leaves its location empty because QtTest calls this function before
    // init sets m_clip.
    void opensSilentWithoutRepeatAndTheCacheForTheSource_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("cacheSecs");
        QTest::newRow("cached file") << QString() << "auto"
                                     << "3600000";
        QTest::newRow("remote file") << "http://127.0.0.1:9/media/loop.mp4"
                                     << "yes"
                                     << "60";
        QTest::newRow("remote file over https") << "https://127.0.0.1:9/media/loop.mp4"
                                                << "yes"
                                                << "60";
        // The suffix is in capitals on purpose: a playlist is recognised whatever its case and
        // gets the same cache values as a local file, not those of a remote clip.
        QTest::newRow("remote playlist") << "http://127.0.0.1:9/hls/loop.M3U8"
                                         << "auto"
                                         << "3600000";
    }
    // Checks the properties of the first open, and that a local file is opened by its canonical
    // path while a web address goes through unchanged.
    void opensSilentWithoutRepeatAndTheCacheForTheSource()
    {
        QFETCH(QString, location);
        QFETCH(QString, cache);
        QFETCH(QString, cacheSecs);
        if (location.isEmpty())
            location = m_clip;
        auto view = make(location);
        QCOMPARE(m_engine->props.value("title"), "Catalog background");
        // 64 MiB: 64 * 1024 * 1024 = 67108864 bytes.
        QCOMPARE(m_engine->props.value("demuxer-max-bytes"), "67108864");
        // The player must not loop by itself: the view restarts the clip when it reports its end,
        // as the watchdog rows show.
        QCOMPARE(m_engine->props.value("loop-file"), "no");
        QCOMPARE(m_engine->props.value("volume"), "0");
        QCOMPARE(m_engine->props.value("cache"), cache);
        QCOMPARE(m_engine->props.value("cache-secs"), cacheSecs);
        const QString opened = location.startsWith("http") ? location : QFileInfo(location).canonicalFilePath();
        QCOMPARE(transport(m_engine->calls), QStringList{"open " + opened});
        // The properties are in place before the source is opened.
        QCOMPARE(m_engine->calls.last(), "open " + opened);
    }

    void hwdecFollowsTheSettingAtEachOpen()
    {
        m_world.settings->setSoftwareDecoding(true);
        auto view = make(m_clip);
        QCOMPARE(m_engine->props.value("hwdec"), "no");
        m_world.settings->setSoftwareDecoding(false);
        QCOMPARE(m_engine->props.value("hwdec"), "no"); // read at the open, not followed meanwhile
        // An error followed by the reopen delay is the way to a second open of the same source,
        // which reads the setting again.
        m_engine->emitError(QStringLiteral("boom"));
        m_world.clock->advance(CatalogBackgroundVideo::kReopenMs);
        QCOMPARE(m_engine->props.value("hwdec"), "auto");
        m_world.settings->setSoftwareDecoding(true);
        // A new path opens at once, without the clock moving, and reads the setting too.
        view->setPath(QStringLiteral("http://127.0.0.1:9/media/other.mp4"));
        QCOMPARE(m_engine->props.value("hwdec"), "no");
        QCOMPARE(m_engine->source, "http://127.0.0.1:9/media/other.mp4");
    }

    // Each row has a script of events and the transport calls expected after the first open. At
    // most one check is pending: a pause arms a nudge for 1 s, an error a reopen for 3 s, and the
    // later event replaces the earlier one. The rows on either side of a limit, 999 and 1000 ms,
    // pin the delay exactly.
    void watchdog_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("a stopped player is left for just under 1 s")
            << QStringList{"playing", "paused", "wait 999"} << QStringList{};
        QTest::newRow("a stopped player is told to play at 1 s")
            << QStringList{"playing", "paused", "wait 1000"} << QStringList{"play"};
        QTest::newRow("one that plays again meanwhile is left alone")
            << QStringList{"playing", "paused", "playing", "wait 5000"} << QStringList{};
        QTest::newRow("the end starts again from the start at once")
            << QStringList{"playing", "completed"} << QStringList{"seek 0", "play"};
        // The list holds a single restart, so the pause that came before the end adds no further
        // play when its second is over.
        QTest::newRow("an end seen by the check restarts it")
            << QStringList{"playing", "paused", "completed", "wait 1000"} << QStringList{"seek 0", "play"};
        QTest::newRow("an error reopens after 3 s, not before") << QStringList{"error", "wait 2999"} << QStringList{};
        // The fake does not fail on its own, so an error is sent again after each open to arm the
        // next one.
        QTest::newRow("a broken source is reopened every 3 s")
            << QStringList{"error", "wait 3000", "error", "wait 3000", "error", "wait 3000"}
            << QStringList{"open $clip", "open $clip", "open $clip"};
        // At 1 s the nudge would have been due, but the error has taken its place, and its own
        // reopen is still 2 s away.
        QTest::newRow("an error replaces a pending nudge")
            << QStringList{"paused", "error", "wait 1000"} << QStringList{};
        // The pause came last, so play is sent at 1 s and nothing is opened at 3 s. The nudge is
        // also sent only once, though the script waits three times as long.
        QTest::newRow("a stall replaces a pending reopen")
            << QStringList{"error", "paused", "wait 3000"} << QStringList{"play"};
        // Going to the background sends the pause itself, so the paused event that follows is no
        // stall and arms no nudge, even after 5 s. Coming back sends play directly.
        QTest::newRow("held in the background it is not nudged, shown again it plays")
            << QStringList{"playing", "background", "paused", "wait 5000", "foreground"}
            << QStringList{"pause", "play"};
    }
    void watchdog()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, told);
        // The placeholder is filled in here, as the clip's path is not known when the table is
        // built.
        told.replaceInStrings(QStringLiteral("$clip"), QFileInfo(m_clip).canonicalFilePath());
        auto view = make(m_clip);
        // Drops the first open, which would otherwise head every expected list.
        m_engine->calls.clear();
        run(*view, script);
        QCOMPARE(transport(m_engine->calls), told);
    }

    // Runs 20 rounds of 3 s. In each the reopen falls due, exactly one open is seen, and a new
    // error arms the next round, so a retry limit or a growing delay would break the comparison.
    void logsTheErrorAndKeepsReopening()
    {
        auto view = make(QStringLiteral("http://127.0.0.1:9/media/gone.mp4"));
        m_engine->emitError(QStringLiteral("Failed to open: connection refused"));
        QVERIFY(m_world.logText().contains("❌ Catalog background video error: Failed to open: connection refused"));
        QCOMPARE(view->pendingWatchdogMs(), CatalogBackgroundVideo::kReopenMs);
        QVERIFY(view->pendingWatchdogReopens());
        // Without a limit: still tried after a minute of failures.
        for (int i = 0; i < 20; ++i) {
            // Cleared before the clock moves, so that the list holds this round's open alone.
            m_engine->calls.clear();
            m_world.clock->advance(CatalogBackgroundVideo::kReopenMs);
            QCOMPARE(transport(m_engine->calls), QStringList{"open http://127.0.0.1:9/media/gone.mp4"});
            m_engine->emitError(QStringLiteral("Failed to open: connection refused"));
        }
    }

    // A player that refuses its properties is not given the source at all, and the view tries
    // again after the usual delay as if the open had failed.
    void refusedPropertiesAreLoggedAndTheOpenRetried()
    {
        CatalogBackgroundServices services;
        services.clock = m_world.clock.get();
        services.settings = m_world.settings.get();
        services.cacheFolder = [this] { return std::optional<QString>(m_cache); };
        services.followApplicationState = false;
        // Lives on the test's stack and is not owned by the view: the factory ignores the owner it
        // is given. The view is declared later and so goes first.
        FakePlayerEngine engine;
        engine.refuseProperties = true;
        services.playerFactory = [&engine](QObject *) { return VideoPlayerSurface{&engine, nullptr}; };
        auto view = std::make_unique<CatalogBackgroundVideo>(m_clip, services);
        const QString log = m_world.logText();
        QVERIFY(log.contains("⚠️ Catalog background video: could not set hwdec: "));
        QVERIFY(log.contains("❌ Catalog background video open failed: "));
        QCOMPARE(transport(engine.calls), QStringList{}); // silence first: nothing opens with sound
        QCOMPARE(view->pendingWatchdogMs(), CatalogBackgroundVideo::kReopenMs);
        engine.refuseProperties = false;
        // Taken again: the reopen goes through.
        m_world.clock->advance(CatalogBackgroundVideo::kReopenMs);
        QCOMPARE(transport(engine.calls), QStringList{"open " + QFileInfo(m_clip).canonicalFilePath()});
    }

    // The placeholders stand for paths that exist only once init has run. The rows try ways out of
    // the cache folder by text, by link and by address, then addresses that merely look like web
    // ones.
    void opensOnlyWebAddressesAndTheCachesOwnFiles_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("a file outside the cache") << "$outside";
        QTest::newRow("a path of the configuration") << "/etc/hostname";
        QTest::newRow("a relative path") << "cache/loop.mp4";
        // The text starts with the cache's folder, so comparing prefixes alone would let it pass;
        // the file behind it does exist.
        QTest::newRow("out of the cache by ..") << "$cache/../outside.mp4";
        // The name lies in the cache but its target does not. Only the resolved path tells them
        // apart.
        QTest::newRow("a link in the cache to a file outside") << "$cache/link.mp4";
        QTest::newRow("a file: address outside") << "file://$outside";
        QTest::newRow("another scheme") << "ftp://127.0.0.1/loop.mp4";
        QTest::newRow("a scheme that only starts with http") << "httpx://127.0.0.1/loop.mp4";
        QTest::newRow("an address without a host") << "http:///loop.mp4";
        QTest::newRow("a missing file in the cache") << "$cache/missing.mp4";
        QTest::newRow("nothing") << "";
    }
    void opensOnlyWebAddressesAndTheCachesOwnFiles()
    {
        QFETCH(QString, location);
        const QString outside = m_world.path(QStringLiteral("outside.mp4"));
        QVERIFY(writeFile(outside, QByteArray("clip")));
        // Made anew for each row, which works because init gives each row its own folders; link
        // fails on a name that is already taken.
        QVERIFY(QFile::link(outside, m_cache + QStringLiteral("/link.mp4")));
        location.replace(QStringLiteral("$outside"), outside).replace(QStringLiteral("$cache"), m_cache);
        auto view = make(location);
        // Nothing opens; a source that played before under this view stops.
        QCOMPARE(transport(m_engine->calls), QStringList{"stop"});
        QVERIFY(m_world.logText().contains("❌ Catalog background video open failed: refusing to open"));
        // Trying again would not make it ours.
        QCOMPARE(view->pendingWatchdogMs(), 0);
        // A refused view stays hidden, so what lies under it is what shows.
        QCOMPARE(view->showing(), false);
    }

    // A file: address is turned into a plain path before the check, so both spellings of a cached
    // clip open the same canonical file.
    void aFileOfTheCacheAndAFileAddressInItOpen()
    {
        auto view = make(QUrl::fromLocalFile(m_clip).toString());
        QCOMPARE(m_engine->source, QFileInfo(m_clip).canonicalFilePath());
    }

    // Showing follows the first frame and not the open, so no empty surface covers the board while
    // the source loads; an error hides the view again.
    void showsOnlyOnceAPictureCameAndNotAfterAnError()
    {
        auto view = make(m_clip);
        QCOMPARE(view->showing(), false);
        m_engine->emitFirstFrame();
        QCOMPARE(view->showing(), true);
        m_engine->emitError(QStringLiteral("boom"));
        QCOMPARE(view->showing(), false);
    }

    // Destroys the view once with a reopen pending and once with a nudge pending. The engine
    // serves both turns, which is why its calls are cleared in between.
    void nothingRunsAgainstAViewThatWent()
    {
        FakePlayerEngine engine; // outlives the view, to see what it is told afterwards
        CatalogBackgroundServices services;
        services.clock = m_world.clock.get();
        services.settings = m_world.settings.get();
        services.cacheFolder = [this] { return std::optional<QString>(m_cache); };
        services.followApplicationState = false;
        services.playerFactory = [&engine](QObject *) { return VideoPlayerSurface{&engine, nullptr}; };
        for (const char *pending : {"error", "paused"}) {
            auto view = std::make_unique<CatalogBackgroundVideo>(m_clip, services);
            if (qstrcmp(pending, "error") == 0)
                engine.emitError(QStringLiteral("boom"));
            else
                engine.emitPaused();
            view.reset();
            QCOMPARE(engine.calls.last(), "stop");
            engine.calls.clear();
            // 10 s is past both delays, 1 s and 3 s, so any check that survived the view would
            // have run by now.
            m_world.clock->advance(10000);
            // Late events from the player must no longer reach the view: a connected one would
            // answer the end with a seek and a play.
            engine.emitCompleted();
            engine.emitError(QStringLiteral("late"));
            QCOMPARE(engine.calls, QStringList{});
            // Checks that the timer was cancelled, not merely that it did nothing when it fired.
            QCOMPARE(m_world.clock->activeTimers(), 0);
        }
    }

    // The other order of going: the player is deleted while a reopen is pending. The reopen then
    // finds no player and logs a failed open, and a return to the foreground must cope with the
    // same gap.
    void aPlayerThatWentFirstIsNoCrash()
    {
        auto view = make(m_clip);
        m_engine->emitError(QStringLiteral("boom"));
        // Deleting a QObject takes it out of its parent, so the owner does not delete it a second
        // time.
        delete m_engine.data();
        m_world.clock->advance(CatalogBackgroundVideo::kReopenMs);
        view->appLifecycleChanged(CatalogBackgroundVideo::Lifecycle::resumed);
        QVERIFY(m_world.logText().contains("❌ Catalog background video open failed: "));
    }
};

QTEST_GUILESS_MAIN(TestCatalogBackgroundVideo)
#include "tst_catalogbackgroundvideo.moc"
