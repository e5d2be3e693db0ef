// The assignment with its offline copy, the media cache behind it and the restart without a server.

#include <QtTest>

#include <QFileInfo>

#include "base/qmlmodule.h"
#include "fakes/testsupport.h"
#include "mainvitranaworld.h"
#include "render/contentplaceholder.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "base/uncaughterrors.h"

// Runs a screen against a fake management server and checks what it shows, stores, caches and
// deletes. Tests share one ScreenWorld, which init builds and cleanup takes down, so only the
// files and replies a test sets up itself tell it apart from the others. The usual path is to pair
// at the server, run the start-up road, wait for content, then change the server or move the clock
// and look at the screen, the stored JSON, the cache directory and the log. LocationProbe takes
// the place of the media view, and shownLocation reads back from it where the item would play
// from.
PLAYER_IMPORT_QML_MODULE(Render);

// Stands for the media view: asks the screen where the assigned item plays from, as the real one does.
class LocationProbe : public ContentPlaceholder {
public:
    explicit LocationProbe(const ContentArgs &args) : ContentPlaceholder(args) { ask(args); }
    // Runs once from the constructor and again through the registered update function. The answer
    // arrives asynchronously, so location keeps its previous value until then.
    void ask(const ContentArgs &args)
    {
        const QPointer<LocationProbe> self(this);
        // The lambda captures nothing and takes its data as parameters. Parameters are copied into
        // the coroutine frame and survive the suspension, while captures would live in a temporary
        // closure that is gone by the time the coroutine resumes.
        UncaughtErrors::runDetached([](QPointer<LocationProbe> probe, ContentArgs args) -> QCoro::Task<> {
            const std::optional<QString> location =
                co_await args.environment->getElementData(args.object, args.objectType);
            // The content may have been rebuilt during the await and the probe destroyed with it.
            // The QPointer is null in that case and the answer is dropped.
            if (probe)
                probe->location = location.value_or(QString());
        }(self, args));
    }
    QString location;

    static void install()
    {
        // The entry holds the component, a factory for a new probe and an update function for an
        // existing one. The static_cast relies on that factory creating nothing but LocationProbe
        // objects for this type.
        ContentViewRegistry::instance().registerView(
            QStringLiteral("media"),
            {ContentPlaceholder::component(), [](const ContentArgs &args) { return new LocationProbe(args); },
             [](QObject *probe, const ContentArgs &args) { static_cast<LocationProbe *>(probe)->ask(args); }});
    }
};

// Returns an empty string when there is no stage, when the slot holds something other than a
// probe, and also while the probe's first answer is pending. Callers therefore poll it inside
// pumpUntil instead of reading it once.
QString shownLocation(const mainvitranatest::ScreenWorld &w)
{
    auto *probe = w.stage ? dynamic_cast<LocationProbe *>(w.stage->slot()->currentController()) : nullptr;
    return probe ? probe->location : QString();
}

using namespace mainvitranatest;

// QTest::addColumn and QFETCH carry the reply through the meta-type system, so the type has to be
// declared before the test class uses it as a column.
Q_DECLARE_METATYPE(FakeResponse)

class TestMainVitranaAssignment : public QObject {
    Q_OBJECT

    ScreenWorld w;

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so no row inherits
    // a screen or cache state from the one before.
    void init()
    {
        LocationProbe::install();
        w.showsContent = true;
        QVERIFY(w.setUp());
    }

    void cleanup()
    {
        // Whatever a test did, neither the device key nor the app key reached a log line.
        QVERIFY2(!w.logHoldsAKey(), "the device API key or the app key was logged");
        w.tearDown();
    }

    void pairedScreenFetchesCachesAndPrunes()
    {
        // Registered first, paired afterwards; the technician's refresh (later the socket's link
        // message) brings the screen info, the type and the assignment.
        QVERIFY(w.startAndFinishRoad());
        QCOMPARE(w.screen->screen(), QStringLiteral("notLinked"));
        w.pairAtTheServer();
        QDir().mkpath(w.cacheDir());
        const QString stale = QDir(w.cacheDir()).filePath(QStringLiteral("old-promo.mp4"));
        {
            // The inner scope closes the file, which flushes its 100 bytes to disk before the
            // screen gets to work on the directory.
            QFile file(stale);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(100, 'o'));
        }

        QObject scope; // the watchers below end with this test
        qint64 answeredAt = -1;
        // Keeps the clock reading of the latest assignment request that was answered. The sweep
        // delay is measured from this moment further down; -1 means no such request was seen.
        connect(w.server.get(), &FakeManagementServer::requestAnswered, &scope, [&](const FakeRequest &request, int) {
            if (request.path.startsWith(QLatin1String("/screen-assignments/")))
                answeredAt = w.clock->monotonicMs();
        });
        QStringList shown;
        // Records each change, because the short blank during a refresh would be missed by looking
        // at the final screen alone.
        connect(w.screen.get(), &MainVitrana::screenChanged, &scope, [&] { shown << w.screen->screen(); });
        // Attached before the refresh, so a download that completes early is still counted.
        QSignalSpy downloaded(w.cache.get(), &AssetManager::downloadCompleted);

        bool refreshed = false;
        // The flag is passed by reference and set only after refreshContent has run to its end,
        // which gives the pump below something to wait for.
        [](MainVitrana *screen, bool &done) -> QCoro::Task<> {
            co_await screen->refreshContent();
            done = true;
        }(w.screen.get(), refreshed);
        QVERIFY(w.pumpUntil([&] { return refreshed; }));
        QVERIFY(w.playsContent());
        QCOMPARE(w.screen->objectType(), QStringLiteral("media"));

        // The three calls carry the server headers, and the type lands in the application state.
        const FakeRequest info =
            w.server->requests("GET", QStringLiteral("/public/screens/registry/FAKE-REG-0001")).last();
        const FakeRequest type = w.server->requests("GET", QStringLiteral("/screens/SCR-1")).last();
        const FakeRequest assignment =
            w.server->requests("GET", QStringLiteral("/screen-assignments/screen/SCR-1/with-fallback")).last();
        for (const FakeRequest *request : {&info, &type, &assignment}) {
            QCOMPARE(request->header("X-Realm"), kRealm.toUtf8());
            QCOMPARE(request->header("X-Device-Key"), kDeviceKey.toUtf8());
        }
        QCOMPARE(info.header("X-Api-Version"), QByteArrayLiteral("1.0"));
        QCOMPARE(type.header("CompanyId"), QByteArrayLiteral("COMP-1"));
        QCOMPARE(assignment.header("CompanyId"), QByteArrayLiteral("COMP-1"));
        QCOMPARE(assignment.header("X-Api-Version"), QByteArrayLiteral("1.0"));
        QVERIFY(assignment.header("Content-Type").startsWith("application/json"));
        QCOMPARE(AppState::screenType(), ScreenType::hall);
        QCOMPARE(w.ids->get_CompanyId(), std::optional<QString>(QStringLiteral("COMP-1")));

        // The offline copy is the whole envelope, twice.
        const Json envelope{{"isSuccess", true},
                            {"body", mediaAssignment(QStringLiteral("/media/clip.mp4"), QStringLiteral("ref-1"))}};
        // Comparing optionals makes a missing key fail the check, since an empty optional never
        // equals one that holds the envelope.
        QCOMPARE(w.storedJson(QStringLiteral("JsonDesign")), std::optional<Json>(envelope));
        QCOMPARE(w.storedJson(QStringLiteral("screen_assignment_data")), std::optional<Json>(envelope));

        // The manual refresh blanked the content for a moment and built it anew.
        QVERIFY(shown.contains(QStringLiteral("connect")));
        QCOMPARE(shown.last(), QStringLiteral("content"));

        // The content slot's request brought the file into the cache, with its manifest record.
        QVERIFY(w.pumpUntil(
            [&] { return QFileInfo(QDir(w.cacheDir()).filePath(QStringLiteral("clip.mp4"))).size() == 4096; }, 0));
        QVERIFY(w.pumpUntil([&] { return !downloaded.isEmpty(); }, 0));
        // Forces out pending manifest writes, so that reading the file does not depend on when
        // they would have happened.
        w.cache->flushManifestWrites();
        QFile manifest(QDir(w.cacheDir()).filePath(QStringLiteral(".cache_manifest.json")));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QVERIFY(manifest.readAll().contains("clip.mp4"));
        // Each build asks again: the network address while the copy runs, the copy once it is there.
        const QString copy = QDir(w.cacheDir()).filePath(QStringLiteral("clip.mp4"));
        QVERIFY(w.pumpUntil([&] {
            return shownLocation(w).startsWith(QStringLiteral("http://127.0.0.1")) || shownLocation(w) == copy;
        }));

        // Eight seconds after the assignment, with the network answering, what it does not
        // reference goes; what it does stays.
        QVERIFY(answeredAt >= 0);
        // Subtracts the present time because pumping may already have moved the clock. With an
        // answer at 2000 and the clock at 2300, this advances 7200 to 9500, which is 7500 after
        // the answer and still before the sweep. The next 1000 lead to 8500 after it, past the
        // eight seconds. It requires that less than 7500 ms have gone by since the answer.
        w.advance(answeredAt + 7500 - w.clock->monotonicMs());
        QVERIFY(QFileInfo::exists(stale));
        w.advance(1000);
        QVERIFY(w.pumpUntil([&] { return !QFileInfo::exists(stale); }, 0));
        QVERIFY(QFileInfo::exists(QDir(w.cacheDir()).filePath(QStringLiteral("clip.mp4"))));
    }

    void sweepKeepsThePlayedSourceWhateverItsName_data()
    {
        // The name serves both as the last part of the media address and as the expected file name
        // in the cache.
        QTest::addColumn<QString>("name");
        QTest::newRow("lossless audio") << "song.flac";
        QTest::newRow("upload stored without an extension") << "reel";
        QTest::newRow("MPEG transport stream") << "loop.ts";
        QTest::newRow("m4v") << "trailer.m4v";
    }

    void sweepKeepsThePlayedSourceWhateverItsName()
    {
        QFETCH(QString, name);
        w.pairAtTheServer();
        w.serveMedia(name, QByteArray(2048, 'm'));
        w.server->setAssignment(QStringLiteral("SCR-1"),
                                mediaAssignment(QStringLiteral("/media/") + name, QStringLiteral("ref-1")));
        QDir().mkpath(w.cacheDir());
        const QString stale = QDir(w.cacheDir()).filePath(QStringLiteral("old-promo.mp4"));
        QVERIFY(writeFile(stale, QByteArray(100, 'o')));
        const QString copy = QDir(w.cacheDir()).filePath(name);

        QVERIFY(w.startAndFinishRoad());
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }, 0));
        QVERIFY(w.pumpUntil([&] { return QFileInfo(copy).size() == 2048; }, 0));
        // Three assignment fetches, each followed by its sweep 8 s later.
        for (int fetch = 1; fetch <= 3; ++fetch) {
            // The first round uses the fetch made during start-up; rounds two and three trigger
            // their own. The spy is created anew in each round, so it cannot be satisfied by an
            // earlier fetch.
            if (fetch > 1) {
                QSignalSpy fetched(w.screen.get(), &MainVitrana::assignmentFetchFinished);
                w.screen->reloadAssignmentOnQmsEvent();
                QVERIFY(w.pumpUntil([&] { return !fetched.isEmpty(); }));
            }
            w.advance(9000);
            // The log accumulates over the rounds, so round three needs three results. Waiting for
            // the count ensures that this round's sweep has ended before the copy is inspected.
            QVERIFY(w.pumpUntil([&] { return w.logText().count(QStringLiteral("CLEANUP RESULT")) >= fetch; }, 0));
            QVERIFY2(QFileInfo(copy).size() == 2048, qPrintable(QStringLiteral("gone after fetch %1").arg(fetch)));
        }
        QVERIFY(!QFileInfo::exists(stale));
        // A single request proves that the copy stayed in place. The size checks alone would also
        // pass if a sweep had deleted the file and it had been downloaded again.
        QCOMPARE(w.count("GET", QStringLiteral("/media/") + name), 1);
    }

    void signedMediaAddressStaysOutOfTheDayFiles()
    {
        w.pairAtTheServer();
        const QString signedPath = QStringLiteral("/media/clip.mp4?token=SECRET123&sig=SECRET456");
        w.server->setAssignment(QStringLiteral("SCR-1"), mediaAssignment(signedPath, QStringLiteral("ref-1")));
        QVERIFY(w.startAndFinishRoad());
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }, 0));
        // The cached file is named after the path alone, without the query.
        const QString copy = QDir(w.cacheDir()).filePath(QStringLiteral("clip.mp4"));
        QVERIFY(w.pumpUntil([&] { return QFileInfo(copy).size() == 4096; }, 0));
        QVERIFY(w.pumpUntil([&] { return shownLocation(w) == copy; }));
        w.advance(9000);
        // Waits for the sweep as well, so that its log lines are among those searched below.
        QVERIFY(w.pumpUntil([&] { return w.logText().contains(QStringLiteral("CLEANUP RESULT")); }, 0));
        // The server must still receive the full query; only the logged form is shortened.
        QCOMPARE(w.server->requests(QStringLiteral("/media/clip.mp4")).last().rawQuery,
                 QByteArray("token=SECRET123&sig=SECRET456"));
        const QByteArray days = dayFilesText();
        // Shows that the address was logged with its parameter names kept and their values
        // replaced. Without this check, the search below would also pass if the address had never
        // been logged.
        QVERIFY(days.contains("clip.mp4?token=\xE2\x80\xA6&sig=\xE2\x80\xA6"));
        // Goes line by line so that a failure prints the offending line instead of the whole log.
        for (const QByteArray &line : days.split('\n'))
            QVERIFY2(!line.contains("SECRET"), line.constData());
    }

    void sweepWaitsWhileTheNetworkIsAway()
    {
        w.pairAtTheServer();
        QDir().mkpath(w.cacheDir());
        const QString stale = QDir(w.cacheDir()).filePath(QStringLiteral("old-promo.mp4"));
        {
            QFile file(stale);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(100, 'o'));
        }
        QVERIFY(w.startAndFinishRoad());
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }, 0));
        QVERIFY(
            w.pumpUntil([&] { return QFileInfo::exists(QDir(w.cacheDir()).filePath(QStringLiteral("clip.mp4"))); }, 0));
        // Closed only after the media file has reached the cache, so the sweep is the step that
        // meets the missing network.
        w.server->close();
        w.advance(9000);
        // The stale file proves something only once the sweep has come due and been skipped.
        // Checking it earlier would pass merely because the time had not come.
        QVERIFY(
            w.pumpUntil([&] { return w.logText().contains(QStringLiteral("Skipping cleanup sweep — offline")); }, 0));
        QVERIFY(QFileInfo::exists(stale));
    }

    void restartWithTheServerDownPlaysTheOfflineCopy()
    {
        w.pairAtTheServer();
        QVERIFY(w.startAndFinishRoad());
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }, 0));
        const QString cached = QDir(w.cacheDir()).filePath(QStringLiteral("clip.mp4"));
        QVERIFY(w.pumpUntil([&] { return QFileInfo(cached).size() == 4096; }, 0));
        // The condition is never true, so this simply pumps until its limit; the result is ignored
        // on purpose.
        w.pumpUntil([] { return false; }, 10, 300); // let the fetch's change rebuilds end

        w.server->close();
        w.restartProcess();
        MainVitrana *screen = w.createScreen();
        QObject scope;
        QStringList shown;
        // Connected between creation and start, so that changes made inside start itself are
        // recorded too.
        connect(screen, &MainVitrana::screenChanged, &scope, [&] { shown << screen->screen(); });
        QSignalSpy roads(screen, &MainVitrana::initializeAppFinished);
        screen->start();
        // The cached content is up before the health probe has even been answered.
        QCOMPARE(screen->screen(), QStringLiteral("content"));
        // The start-up road has to finish even though no server answers.
        QVERIFY(w.pumpUntil([&] { return roads.count() == 1; }));
        QVERIFY(w.pumpUntil([&] { return shownLocation(w) == cached; }));
        w.advance(9000);
        QTest::qWait(50);
        // An empty list would let the loop below pass without checking anything. The loop then
        // rules out even a brief switch to another screen.
        QVERIFY(!shown.isEmpty());
        for (const QString &kind : shown)
            QCOMPARE(kind, QStringLiteral("content"));
        QCOMPARE(screen->objectType(), QStringLiteral("media"));
        QVERIFY2(QFileInfo::exists(cached), "the offline sweep must keep the cached media");
    }

    void badAssignmentReplyKeepsTheOfflineCopy_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        // The body is well formed but names another file and reference, so storing or showing it
        // by mistake would be noticed by the comparisons in the test.
        QTest::newRow("isSuccess false") << FakeResponse::envelope(
            mediaAssignment(QStringLiteral("/media/x.mp4"), QStringLiteral("ref-9")), 200, false);
        QTest::newRow("body missing") << FakeResponse::json(Json{{"isSuccess", true}});
        QTest::newRow("body null") << FakeResponse::json(Json{{"isSuccess", true}, {"body", nullptr}});
        QTest::newRow("body not a map") << FakeResponse::json(Json{{"isSuccess", true}, {"body", Json::array({1, 2})}});
        QTest::newRow("not JSON") << FakeResponse{
            200, QByteArrayLiteral("<html>oops</html>"), {{"Content-Type", "text/html"}}};
        // Handling such depth by recursion can exhaust the stack, so this row also checks that the
        // screen survives the reply.
        QTest::newRow("nested 50 000 deep")
            << FakeResponse{200, nestedJson(50000, true), {{"Content-Type", "application/json"}}};
    }

    void badAssignmentReplyKeepsTheOfflineCopy()
    {
        QFETCH(FakeResponse, reply);
        w.pairAtTheServer();
        QVERIFY(w.startAndFinishRoad());
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }, 0));
        const auto goodDesign = w.storedJson(QStringLiteral("JsonDesign"));
        const auto goodCopy = w.storedJson(QStringLiteral("screen_assignment_data"));
        // Both copies must exist beforehand; otherwise two empty optionals would compare equal
        // later and hide a missing copy.
        QVERIFY(goodDesign && goodCopy);
        const int generation = w.screen->generation();

        w.server->setRoute("GET", QStringLiteral("/screen-assignments/screen/SCR-1/with-fallback"), reply);
        QSignalSpy fetched(w.screen.get(), &MainVitrana::assignmentFetchFinished);
        w.screen->reloadAssignmentOnQmsEvent();
        QVERIFY(w.pumpUntil([&] { return !fetched.isEmpty(); }));

        QCOMPARE(w.storedJson(QStringLiteral("JsonDesign")), goodDesign);
        QCOMPARE(w.storedJson(QStringLiteral("screen_assignment_data")), goodCopy);
        QVERIFY(w.logText().contains(QStringLiteral("📦 Loaded screen assignment from offline storage")));
        QVERIFY(w.playsContent());
        QCOMPARE(w.screen->assignedObject()["filePath"], Json("/media/clip.mp4"));
        // The content is rebuilt from the stored copy even though the assigned file is the same,
        // so the generation has to grow.
        QVERIFY(w.screen->generation() > generation);

        // The next start still plays the good copy.
        w.server->close();
        w.restartProcess();
        // With the server closed and the process restarted, the file path can only come from what
        // was stored on disk.
        w.startScreen();
        QCOMPARE(w.screen->screen(), QStringLiteral("content"));
        QCOMPARE(w.screen->assignedObject()["filePath"], Json("/media/clip.mp4"));
    }

    void queueEventsDuringAFetchCauseOneMoreFetch()
    {
        w.pairAtTheServer();
        QVERIFY(w.startAndFinishRoad());
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }, 0));
        const QString path = QStringLiteral("/screen-assignments/screen/SCR-1/with-fallback");
        const int before = w.count("GET", path);
        FakeResponse slow =
            FakeResponse::envelope(mediaAssignment(QStringLiteral("/media/clip.mp4"), QStringLiteral("ref-1")));
        // The delay keeps the first fetch in flight while the other events arrive.
        slow.delayMs = 200;
        w.server->setRoute("GET", path, slow);
        QSignalSpy fetched(w.screen.get(), &MainVitrana::assignmentFetchFinished);
        // The three calls follow each other without returning to the event loop. The first starts
        // a fetch, and the other two are merged into a single follow-up.
        for (int i = 0; i < 3; ++i)
            w.screen->reloadAssignmentOnQmsEvent();
        QVERIFY(w.pumpUntil([&] { return fetched.count() >= 2; }));
        // Waits longer than the reply delay, so that a surplus third fetch would have reached the
        // server before the count. If before is 1, the expected total is 3.
        QTest::qWait(400);
        QCOMPARE(w.count("GET", path), before + 2);
    }
};

// Generates main for the test class. The moc output is included below it because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_MAIN(TestMainVitranaAssignment)
#include "tst_mainvitranaassignment.moc"
