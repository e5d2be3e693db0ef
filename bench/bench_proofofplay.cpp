// Proof of play under load: 10 000 content starts and ends against a temporary record store, then
// one sync pass of them to the fake management server on loopback. Prints figures only.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/logservice.h"
#include "fakes/fakemanagementserver.h"
#include "proofofplay/sessiontracker.h"
#include "storage/preferencestore.h"
#include "storage/recordstore.h"

namespace {

// Feeds start and end pairs to a SessionTracker while a test clock supplies the playing time, so
// hours of playback pass in the time the calls take. Each call and the event-loop turn after it
// are timed apart, which separates what the caller waits for from the deferred commit. Afterwards
// the last session is closed, and the text file rewrite and the sync to the local server are timed
// one after the other. The store and its files live in a temporary folder that is removed at the
// end.
constexpr int kItems = 10000;
constexpr qint64 kItemMs = 2000; // each item plays two seconds of test-clock time

// Durations in nanoseconds, printed in microseconds. Asking for a percentile sorts them in place.
struct Figures {
    std::vector<qint64> ns;
    void add(qint64 value) { ns.push_back(value); }
    double meanUs() const
    {
        double sum = 0;
        for (qint64 v : ns)
            sum += static_cast<double>(v);
        return ns.empty() ? 0 : sum / static_cast<double>(ns.size()) / 1000.0;
    }
    double percentileUs(double p)
    {
        if (ns.empty())
            return 0;
        std::sort(ns.begin(), ns.end());
        // Takes an existing sample without interpolating. With 10000 samples p = 0.99 reads index
        // 9900, and p = 1.0 gives 10000, which is capped to the last index, 9999.
        const size_t at = std::min(ns.size() - 1, static_cast<size_t>(p * static_cast<double>(ns.size())));
        return static_cast<double>(ns[at]) / 1000.0;
    }
    void print(const char *what)
    {
        std::printf("%-34s mean %8.1f us   p99 %8.1f us   max %8.1f us\n", what, meanUs(), percentileUs(0.99),
                    percentileUs(1.0));
    }
};

// Adds the database file and the two files SQLite keeps beside it in write-ahead mode. A file that
// does not exist counts as 0 bytes.
qint64 storeBytes(const QString &folder)
{
    qint64 total = 0;
    const QString base = QDir(folder).filePath(RecordStore::fileName());
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        total += QFileInfo(base + suffix).size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    LogService::setConsoleSinkForTests([](const QByteArray &) {});

    TestClock clock(QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc()));
    Clock::setInstance(&clock);
    FakeManagementServer server;
    // The server has to listen before the tracker is initialized, since its port is passed on
    // there.
    if (!server.listen())
        return 1;
    PreferenceStore prefs(dir.filePath(QStringLiteral("prefs.json")));
    IdentityManager ids(&prefs);
    ids.save_ScreenId(QStringLiteral("SCR-BENCH"));
    ids.save_ScreenName(QStringLiteral("Bench"));
    const QString folder = dir.filePath(QStringLiteral("records"));
    RecordStore store(folder);

    SessionTracker::Dependencies deps;
    // The tracker is given pointers to the store, identity and clock. They are declared before it
    // and so outlive it.
    deps.store = &store;
    deps.identity = &ids;
    deps.clock = &clock;
    deps.documentsDir = dir.filePath(QStringLiteral("docs"));
    deps.deviceKey = [] { return QStringLiteral("bench-key"); };
    deps.realm = [] { return QStringLiteral("bench"); };
    SessionTracker tracker(deps);
    // Without a pause the sync figure measures work, not waiting.
    tracker.playbackSync().setEventPauseMs(0);
    QCoro::waitFor(tracker.initialize(QStringLiteral("C-1"), QStringLiteral("http"), QStringLiteral("127.0.0.1"),
                                      QString::number(server.port())));
    // Timers off: sessions still turn over every 180 s at the starts, and the one sync pass below is
    // the only one.
    tracker.dispose();

    Figures starts, ends, commits;
    QElapsedTimer total;
    total.start();
    QElapsedTimer call;
    for (int i = 0; i < kItems; ++i) {
        // The ids repeat after item-49, so each of the 50 is played 200 times.
        const QString id = QStringLiteral("item-%1").arg(i % 50);
        call.start();
        tracker.recordContentStart(nlohmann::ordered_json::object(), id, QStringLiteral("media"),
                                   QStringLiteral("PL-1"), QStringLiteral("playlist"));
        starts.add(call.nsecsElapsed());
        // The write-behind commit runs on the next turn of the event loop, as it would in the player.
        call.start();
        QCoreApplication::processEvents();
        // Two turns are timed per item, one after the start and one after the end, so this list
        // ends up with 20000 samples against 10000 in each of the others.
        commits.add(call.nsecsElapsed());
        // Moves the test clock only; no real time is spent waiting for the item to play.
        clock.advance(kItemMs);
        call.start();
        tracker.recordContentEnd(id, QStringLiteral("Item"), QStringLiteral("media"));
        ends.add(call.nsecsElapsed());
        call.start();
        QCoreApplication::processEvents();
        commits.add(call.nsecsElapsed());
    }
    // End the last session so that everything is due.
    clock.advance(181000);
    QCoro::waitFor(tracker.endAllActiveEvents());
    tracker.recordContentStart(nlohmann::ordered_json::object(), QStringLiteral("last"), QStringLiteral("media"));
    // Writes out what is still pending, so that the recording time covers it.
    tracker.records().flush();
    const qint64 recordingMs = total.elapsed();

    QElapsedTimer rewrite;
    rewrite.start();
    QCoro::waitFor(tracker.updateFile());
    const qint64 rewriteMs = rewrite.elapsed();

    // Read before the sync pass, so the figure describes what was recorded.
    const qint64 sessions = tracker.records().sessionCount();
    QElapsedTimer syncTimer;
    syncTimer.start();
    QCoro::waitFor(tracker.syncToBackend());
    const qint64 syncMs = syncTimer.elapsed();
    tracker.records().flush();
    // No count was taken before the pass, so requests the server kept from initialize() would be
    // included.
    const qint64 posted = server.requests().size();
    qint64 syncedEvents = 0;
    for (const auto &event : tracker.records().events())
        syncedEvents += event->synced ? 1 : 0;

    std::printf("proof of play: %d starts and %d ends, %lld sessions\n", kItems, kItems,
                static_cast<long long>(sessions));
    std::printf("%-34s %lld ms\n", "recording (calls + commits)", static_cast<long long>(recordingMs));
    starts.print("recordContentStart (call)");
    ends.print("recordContentEnd (call)");
    commits.print("write-behind commit (per call)");
    std::printf("%-34s %lld ms\n", "text file rewrite", static_cast<long long>(rewriteMs));
    std::printf("%-34s %lld ms (%lld requests, %lld events taken, no pause between events)\n", "sync pass",
                static_cast<long long>(syncMs), static_cast<long long>(posted), static_cast<long long>(syncedEvents));
    std::printf("%-34s %lld ms\n", "total", static_cast<long long>(total.elapsed()));
    // Measured with the store still open, hence the files beside the database are counted too.
    std::printf("%-34s %.1f KiB\n", "record store on disk", static_cast<double>(storeBytes(folder)) / 1024.0);
    std::printf("%-34s %.1f KiB\n", "text file",
                static_cast<double>(QFileInfo(tracker.sessionsFile().path()).size()) / 1024.0);
    // The clock is a local of main, so it is withdrawn before it is destroyed.
    Clock::setInstance(nullptr);
    return 0;
}
