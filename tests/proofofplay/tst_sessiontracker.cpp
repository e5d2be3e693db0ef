/*
 * Drives SessionTracker against a clock the tests move by hand and a record store in a temporary
 * folder, then checks the stored sessions and events and the text file line by line. Before each
 * test a fresh world, store and tracker are built, but the tracker is not initialised: tests do
 * that themselves, so they can first change the screen id, the store or the files on disk. Plays
 * then go in through start() and end(), time passes through the clock's advance(), and results are
 * read from the tracker's own records. Coroutines are waited for in place, so each call has
 * finished before the next line runs.
 */
#include <QtTest>

#include <QTimeZone>

#include <ctime>
#include <sys/stat.h>
#include <memory>

#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include "base/clock.h"
#include "core/identitymanager.h"
#include "fakes/testsupport.h"
#include "proofofplay/sessiontracker.h"
#include "storage/preferencestore.h"
#include "storage/recordstore.h"

namespace {

using Json = nlohmann::ordered_json;

// Rule lines of the text file: 80 characters around headers and start blocks, 44 around the block
// of an ended play. The layout test compares whole lines, so these lengths are part of the format.
const QString kDouble = QString(80, QChar(0x2550));
const QString kSingle = QString(80, QChar(0x2500));
const QString kShort = QString(44, QChar(0x2500));

// Keeps the entries in the order they are written, because ordered_json preserves insertion order
// and the file's Data line is compared with its keys in that order. Starting from object() makes
// an empty list an empty object instead of null.
Json meta(std::initializer_list<std::pair<const char *, Json>> entries)
{
    Json out = Json::object();
    for (const auto &[key, value] : entries)
        out[key] = value;
    return out;
}

// Drops one trailing empty item, the one split() makes after the final line feed. Blank lines that
// belong to the layout stay visible: "x\n\n" gives "x" and "". An empty file gives an empty list.
QStringList fileLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the last line's own line feed
    return lines;
}

} // namespace

// Recording rules of the tracker without a server: sessions, events, durations, the text file.
class TestSessionTracker : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Declared before the tracker because the tracker is handed a raw pointer to it: members are
    // destroyed in reverse order, so the store outlives its user.
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<SessionTracker> m_tracker;

    QString docs() const { return m_world.path(QStringLiteral("docs")); }

    // Can be called again after m_store has been replaced; the new tracker then works on the new
    // store.
    void makeTracker() { m_tracker = std::make_unique<SessionTracker>(trackerDependencies(m_world, m_store.get())); }

    // No server address: the sync stays out of these tests.
    void initTracker() { QCoro::waitFor(m_tracker->initialize(std::nullopt, QString(), QString(), QString())); }

    // Takes the id first and lets type and metadata default, whereas recordContentStart() wants
    // the metadata first. No parent is passed; a test that needs one calls the tracker directly.
    void start(const QString &id, const QString &type = QStringLiteral("media"), const Json &metadata = Json::object())
    {
        QCoro::waitFor(m_tracker->recordContentStart(metadata, id, type));
    }
    // An empty duration leaves the measuring to the tracker; a given one is passed through as it
    // is, including zero and negative values.
    void end(const QString &id, const QString &type = QStringLiteral("media"),
             std::optional<qint64> duration = std::nullopt)
    {
        QCoro::waitFor(m_tracker->recordContentEnd(id, QStringLiteral("Video"), type, duration));
    }
    PlaybackRecords &records() { return m_tracker->records(); }
    // Hands out the shared pointers held by the records, not copies of the events, so a test that
    // keeps one sees what a later end() writes to it.
    std::vector<PlaybackEventPtr> eventsOf(const QString &contentId)
    {
        std::vector<PlaybackEventPtr> out;
        for (const auto &event : records().events()) {
            if (event->contentId == contentId)
                out.push_back(event);
        }
        return out;
    }
    // Sorts a local copy by wall-clock start. After the wall clock has been set back, a newer
    // session can therefore come before an older one.
    std::vector<PlaybackSessionPtr> sessionsByStart()
    {
        auto sessions = records().sessions();
        std::sort(sessions.begin(), sessions.end(),
                  [](const auto &a, const auto &b) { return a->sessionStartTime < b->sessionStartTime; });
        return sessions;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Sends standard paths to Qt's test locations, away from the user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        // The text file shows local times; pin them.
        qputenv("TZ", "UTC");
        // The C library picks up a changed TZ when tzset() runs, so this has to follow the
        // qputenv().
        tzset();
    }

    void init()
    {
        // Every time expected in the text file is counted from this moment: 10 s later is
        // 09:00:10.000, and the day log carries 2026-01-15 in its name.
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc())));
        m_world.openStores();
        // The id has to be saved before a test initialises the tracker, since without one nothing
        // is recorded. Id and name together give the "Lobby (SCR-1)" of the file.
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        m_world.ids->save_ScreenName(QStringLiteral("Lobby"));
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        makeTracker();
    }

    void cleanup()
    {
        // The tracker goes before the store it points to, and both go before the world that owns
        // the clock and the folders.
        m_tracker.reset();
        m_store.reset();
        m_world.tearDown();
    }

    // Survey answers and play records: the store and its journal, the log folder and its day
    // files and the text file are the owner's alone, also when an earlier run left them readable.
    void filesHoldingRecordsAreOwnerOnly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("earlierRun");
        QTest::addColumn<int>("mode");
        // Files get 0600 and folders 0700, because a folder needs its execute bit for the owner to
        // enter it. The -wal and -shm names are the side files SQLite keeps next to a database in
        // write-ahead mode.
        const std::pair<const char *, int> files[] = {
            {"vitrana_records.sqlite", 0600},           {"vitrana_records.sqlite-wal", 0600},
            {"vitrana_records.sqlite-shm", 0600},       {"logs", 0700},
            {"logs/vitrana_logs_2026-01-15.txt", 0600}, {"Vitrana", 0700},
            {"Vitrana/playback_sessions.txt", 0600}};
        // Seven paths in two situations give 14 rows; the row after the loop makes 15.
        for (const bool earlier : {false, true}) {
            for (const auto &[file, mode] : files)
                QTest::addRow("%s, %s", file, earlier ? "left readable" : "new")
                    << QString::fromLatin1(file) << earlier << mode;
        }
        // Yesterday's log exists just in the left-over case, as the clock stands at the 15th and a
        // new run has no reason to create a file for the 14th.
        QTest::addRow("logs/vitrana_logs_2026-01-14.txt, left readable")
            << QStringLiteral("logs/vitrana_logs_2026-01-14.txt") << true << 0600;
    }
    void filesHoldingRecordsAreOwnerOnly()
    {
        QFETCH(QString, file);
        QFETCH(bool, earlierRun);
        QFETCH(int, mode);
        const QDir dir(docs());
        if (earlierRun) {
            // A store that was not closed (its journal still there), a log and a text file, all
            // readable by everyone.
            QVERIFY(dir.mkpath(QStringLiteral("logs")) && dir.mkpath(QStringLiteral("Vitrana")));
            // Uses SQLite directly instead of RecordStore, so that the files get ordinary modes
            // and the closing can be controlled.
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(dir.filePath(RecordStore::fileName())).constData(), &db),
                     SQLITE_OK);
            // Switching to write-ahead mode and then writing a table is what brings the journal
            // files into being.
            QCOMPARE(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE kept (x)", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            // Closing the last connection normally copies the journal into the database and
            // deletes it. With this setting the close leaves the journal behind, as a process that
            // died would.
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close(db);
            QVERIFY(writeFile(dir.filePath(QStringLiteral("logs/vitrana_logs_2026-01-14.txt")), "old\n"));
            QVERIFY(writeFile(dir.filePath(QStringLiteral("Vitrana/playback_sessions.txt")), "old\n"));
            const auto readable =
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
            const auto exe = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
            // Lists the folder instead of naming files, so the journal files beside the database
            // are opened up as well. The modes used are 0644 for files and, with the execute bits
            // added, 0755 for the two folders below.
            for (const QString &name : dir.entryList(QDir::Files))
                QVERIFY(QFile::setPermissions(dir.filePath(name), readable));
            for (const char *name : {"logs", "Vitrana"})
                QVERIFY(QFile::setPermissions(dir.filePath(QString::fromLatin1(name)), readable | exe));
            for (const char *name : {"logs/vitrana_logs_2026-01-14.txt", "Vitrana/playback_sessions.txt"})
                QVERIFY(QFile::setPermissions(dir.filePath(QString::fromLatin1(name)), readable));
        }
        // The tracker must be gone before the next line destroys the store it points to. The new
        // store is placed in docs() instead of "records", so that database, logs and text file lie
        // under one folder and one relative path finds each of them.
        m_tracker.reset();
        m_store = std::make_unique<RecordStore>(docs());
        makeTracker();
        m_world.startDayFile();
        initTracker();
        // One recorded play makes the tracker write to the store and the text file; the flush then
        // brings the records to disk while the store is still open and its journal files exist.
        start(QStringLiteral("a"));
        QVERIFY(records().flush());

        const QString path = dir.filePath(file);
        // Checked first so that a file that was not created fails with its path, not with a wrong
        // mode.
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask keeps the nine permission bits and drops the file type. Comparing octal text
        // makes a failure readable: 644 instead of 420.
        QCOMPARE(QString::number(info.st_mode & 0777, 8), QString::number(mode, 8));
    }

    void nothingIsRecordedUntilAScreenIdIsKnown()
    {
        // Overwrites the id saved by init() before the tracker has looked at it.
        m_world.ids->save_ScreenId(QString());
        initTracker();
        QVERIFY(!m_tracker->isInitialized());
        start(QStringLiteral("a"));
        end(QStringLiteral("a"));
        // Looks into the store's own box, which shows that neither the start nor the end left a
        // record there.
        QCOMPARE(m_store->box(QString::fromLatin1(PlaybackRecords::kEventsBox))->count(), 0);

        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        // The same tracker is initialised a second time: a first attempt without an id must not
        // block a later one. The play ignored earlier is not made up for, so the count below is 1.
        initTracker();
        QVERIFY(m_tracker->isReady());
        start(QStringLiteral("a"));
        QCOMPARE(records().eventCount(), 1);
        QCOMPARE(records().sessions().front()->screenId, QStringLiteral("SCR-1"));
    }

    // Time line in seconds from initialisation: A plays 10 to 40, B 40 to 200, C starts at 200,
    // and the rotation ticks at 180. The tick runs from initialisation, not from the first start.
    void startsAndEndsFillSessionsOf180Seconds()
    {
        initTracker();
        m_world.clock->advance(10000);
        start(QStringLiteral("A"), QStringLiteral("media"));
        m_world.clock->advance(30000); // 40 s
        end(QStringLiteral("A"));
        // Called directly because start() has no room for the parent type and id checked further
        // down.
        QCoro::waitFor(m_tracker->recordContentStart(Json::object(), QStringLiteral("B"), QStringLiteral("image"),
                                                     QStringLiteral("PL-1"), QStringLiteral("playlist")));
        m_world.clock->advance(140000); // 180 s: the rotation tick
        // The tick has ended the first session and opened the second at once, before any new play
        // asked for one.
        QCOMPARE(records().sessionCount(), 2);
        m_world.clock->advance(20000); // 200 s
        end(QStringLiteral("B"), QStringLiteral("image"));
        start(QStringLiteral("C"), QStringLiteral("web"));

        const auto sessions = sessionsByStart();
        QCOMPARE(sessions.size(), size_t(2));
        const auto &first = sessions[0];
        const auto &second = sessions[1];
        // Opened by the first start 10 s in, ended by the first tick 170 s later: a full session.
        QCOMPARE(first->sessionStartTime, m_world.clock->nowUtc().addSecs(-190));
        // Ten to 180 is 170 s on the clock, yet a session ended by the tick is stored with its
        // full 180.
        QCOMPARE(first->totalDuration, std::optional<qint64>(180));
        // A and B count here. C began after the tick and is the one event of the second session; B
        // is not counted there although it played on for 20 s.
        QCOMPARE(first->eventCount, 2);
        QVERIFY(second->isActive());
        QCOMPARE(second->eventCount, 1);

        const auto a = eventsOf(QStringLiteral("A")).front();
        const auto b = eventsOf(QStringLiteral("B")).front();
        const auto c = eventsOf(QStringLiteral("C")).front();
        QCOMPARE(a->sessionId, first->id);
        QCOMPARE(a->durationSeconds, std::optional<qint64>(30));
        // B outlived the rotation and stays in the session it began in.
        QCOMPARE(b->sessionId, first->id);
        // Measured over B's whole play, 200 - 40 = 160, and not cut off at the rotation.
        QCOMPARE(b->durationSeconds, std::optional<qint64>(160));
        QCOMPARE(b->parentContentType, std::optional<QString>(QStringLiteral("playlist")));
        QCOMPARE(b->parentContentId, std::optional<QString>(QStringLiteral("PL-1")));
        QCOMPARE(c->sessionId, second->id);
        QVERIFY(c->isOpen());
        QCOMPARE(c->createdAt, std::optional<QDateTime>(c->startTime));

        // With nothing playing the rotation still goes on: one session ends and the next begins.
        end(QStringLiteral("C"), QStringLiteral("web"));
        // 200 + 160 reaches the tick at 360, and the next advance the one at 540. Each ends one
        // session and opens one, so two sessions become four with one active.
        m_world.clock->advance(160000); // 360 s
        m_world.clock->advance(180000); // 540 s
        QCOMPARE(records().sessionCount(), 4);
        QCOMPARE(records().activeSessions().size(), size_t(1));
    }

    void aSessionPastItsTimeIsEndedAtExactly180Seconds()
    {
        initTracker();
        // With the tick stopped, the overdue session is noticed at the next start, which looks up
        // the current session and finds it 250 s old.
        m_tracker->dispose(); // no rotation tick: the process was busy
        start(QStringLiteral("A"));
        // Kept from before the session ends; the checks below read the same object after the
        // tracker has closed it.
        const auto first = records().sessions().front();
        m_world.clock->advance(250000);
        start(QStringLiteral("B"));
        QVERIFY(!first->isActive());
        // The end is start + 180 s and not the 250 s mark at which the lookup happened, so late
        // detection does not lengthen a session.
        QCOMPARE(*first->sessionEndTime, first->sessionStartTime.addSecs(180));
        QCOMPARE(first->totalDuration, std::optional<qint64>(180));
        // A's provisional duration runs to the session's end; A is still playing.
        QCOMPARE(eventsOf(QStringLiteral("A")).front()->durationSeconds, std::optional<qint64>(180));
        QVERIFY(eventsOf(QStringLiteral("A")).front()->isOpen());
        // B must open a session of its own instead of joining the one that has just been closed.
        QVERIFY(eventsOf(QStringLiteral("B")).front()->sessionId != first->id);
    }

    // An id that is still playing keeps its one event, however late the second start comes and
    // whatever type it names. An end in between makes the next start a new play, even at the same
    // instant.
    void repeatedStarts_data()
    {
        QTest::addColumn<qint64>("gapMs");
        QTest::addColumn<bool>("endBetween");
        QTest::addColumn<QString>("secondType");
        QTest::addColumn<int>("events");
        const QString media = QStringLiteral("media");
        QTest::newRow("second start within a second while playing") << qint64(300) << false << media << 1;
        QTest::newRow("second start much later while playing reuses the event") << qint64(9000) << false << media << 1;
        QTest::newRow("same id under another type while playing")
            << qint64(300) << false << QStringLiteral("video") << 1;
        QTest::newRow("a start after its end is a new play") << qint64(300) << true << media << 2;
    }

    void repeatedStarts()
    {
        QFETCH(qint64, gapMs);
        QFETCH(bool, endBetween);
        QFETCH(QString, secondType);
        QFETCH(int, events);
        initTracker();
        start(QStringLiteral("A"));
        // Kept as a pointer so the last check can tell the very same event from a new one with
        // equal fields.
        const auto first = m_tracker->currentEvent();
        m_world.clock->advance(gapMs);
        if (endBetween)
            end(QStringLiteral("A"));
        start(QStringLiteral("A"), secondType);
        QCOMPARE(records().eventCount(), events);
        // The session counts events, not calls of start(), so a reused event must not raise its
        // count.
        QCOMPARE(records().sessions().front()->eventCount, events);
        if (events == 1)
            QCOMPARE(m_tracker->currentEvent(), first);
    }

    // The test lets 42.5 s pass. Unless a duration is given, whole seconds are stored and the
    // fraction is cut, hence 42. An optional holding 0 is a given duration and must not fall back
    // to measuring.
    void endRules_data()
    {
        QTest::addColumn<std::optional<qint64>>("given");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("measured when not given") << std::optional<qint64>() << qint64(42);
        QTest::newRow("given replaces measured") << std::optional<qint64>(15) << qint64(15);
        QTest::newRow("zero stays zero") << std::optional<qint64>(0) << qint64(0);
        QTest::newRow("negative becomes zero") << std::optional<qint64>(-7) << qint64(0);
    }

    void endRules()
    {
        QFETCH(std::optional<qint64>, given);
        QFETCH(qint64, stored);
        initTracker();
        start(QStringLiteral("A"));
        m_world.clock->advance(42500);
        end(QStringLiteral("A"), QStringLiteral("media"), given);
        const auto event = eventsOf(QStringLiteral("A")).front();
        QCOMPARE(event->durationSeconds, std::optional<qint64>(stored));
        // The end time is the moment of the call even when a duration is given: with 15 passed in,
        // the event still ends 42.5 s after its start.
        QCOMPARE(*event->endTime, m_world.clock->nowUtc());

        // An end with nothing open to end changes nothing.
        const auto size = QFileInfo(m_tracker->sessionsFile().path()).size();
        // A has already ended and "nobody" was not started. Neither call may change the stored
        // duration or append a block to the file, which the unchanged size shows.
        end(QStringLiteral("A"));
        end(QStringLiteral("nobody"));
        QCOMPARE(event->durationSeconds, std::optional<qint64>(stored));
        QCOMPARE(QFileInfo(m_tracker->sessionsFile().path()).size(), size);
    }

    void aClockSetBackNeverGivesNegativeDurations()
    {
        initTracker();
        start(QStringLiteral("A"));
        m_world.clock->advance(30000);
        // Someone (or a time sync) sets the wall clock back by an hour.
        m_world.clock->setWallTime(m_world.clock->now().addSecs(-3600));
        // The wall now shows 08:00:30 while A began at 09:00:00. The 30 s expected below can
        // therefore not come from subtracting wall times.
        end(QStringLiteral("A"));
        start(QStringLiteral("B"));
        m_world.clock->advance(150000); // the session has run 180 s: the rotation tick ends it

        const auto a = eventsOf(QStringLiteral("A")).front();
        QCOMPARE(a->durationSeconds, std::optional<qint64>(30));
        // The stored end must not lie before the start, even though the wall clock at the time of
        // the end did.
        QVERIFY(*a->endTime >= a->startTime);
        const auto first = sessionsByStart().back(); // the newer session starts "earlier" on the wall
        // The old session started at 09:00:00 and its successor near 08:03, so sorting puts the
        // ended one last. Choosing by isActive() finds it in either order.
        const auto ended = first->isActive() ? sessionsByStart().front() : first;
        QCOMPARE(ended->totalDuration, std::optional<qint64>(180));
        QVERIFY(*ended->sessionEndTime >= ended->sessionStartTime);
        // B's provisional duration is measured too.
        QCOMPARE(eventsOf(QStringLiteral("B")).front()->durationSeconds, std::optional<qint64>(150));

        // Wall time set back between a session's start and a lookup does not keep it alive.
        m_world.clock->setWallTime(m_world.clock->now().addSecs(-7200));
        // One second more than a full session, so a rotation falls due although the wall clock has
        // just gone back two hours.
        m_world.clock->advance(181000);
        for (const auto &session : records().sessions()) {
            // An active session may have no duration yet and counts as zero here; a negative one
            // in an ended session would fail.
            QVERIFY(session->totalDuration.value_or(0) >= 0);
            if (!session->isActive())
                QVERIFY(*session->sessionEndTime >= session->sessionStartTime);
        }
        QCOMPARE(records().activeSessions().size(), size_t(1));
    }

    // At the call "old" has played 6 s and "young" 3 s. The age limit lies between the two, so the
    // first is ended with its measured 6 s and the second stays open.
    void endAllActiveEventsSparesTheVeryYoung()
    {
        initTracker();
        start(QStringLiteral("old"));
        m_world.clock->advance(3000);
        start(QStringLiteral("young"));
        m_world.clock->advance(3000);
        QCoro::waitFor(m_tracker->endAllActiveEvents());
        QCOMPARE(eventsOf(QStringLiteral("old")).front()->durationSeconds, std::optional<qint64>(6));
        QVERIFY(!eventsOf(QStringLiteral("old")).front()->isOpen());
        QVERIFY(eventsOf(QStringLiteral("young")).front()->isOpen());
    }

    void switchingOffEndsEverythingAndOnWaitsForTheNextStart()
    {
        initTracker();
        start(QStringLiteral("A"));
        start(QStringLiteral("B"));
        m_world.clock->advance(2000);
        // Switching off ends both plays and the session at that moment, giving A its 2 s, and
        // leaves no current event.
        QCoro::waitFor(m_tracker->setDisabled(true));
        QVERIFY(records().openEvents().empty());
        QVERIFY(records().activeSessions().empty());
        QCOMPARE(eventsOf(QStringLiteral("A")).front()->durationSeconds, std::optional<qint64>(2));
        QVERIFY(!m_tracker->currentEvent());

        start(QStringLiteral("C")); // off: ignored
        QCOMPARE(records().eventCount(), 2);
        // A whole rotation period passes; the count staying at 1 shows that no tick opened a
        // session meanwhile.
        m_world.clock->advance(180000); // no rotation while off
        QCOMPARE(records().sessionCount(), 1);

        QCoro::waitFor(m_tracker->setDisabled(false));
        // Switching on opens nothing by itself. The start that follows opens the second session,
        // so none exists without a play in it.
        QCOMPARE(records().sessionCount(), 1);
        start(QStringLiteral("C"));
        QCOMPARE(records().sessionCount(), 2);
        QCOMPARE(records().activeSessions().size(), size_t(1));
    }

    void twoActiveSessionsLeaveOnlyTheLatest()
    {
        initTracker();
        // Saves two active sessions straight into the records, a state that could be found after
        // an interrupted run. Starts are at 0 s and 20 s, so s1 is the later one.
        for (int i = 0; i < 2; ++i) {
            auto session = std::make_shared<ContentPlaybackSession>();
            session->id = QStringLiteral("s%1").arg(i);
            session->screenId = QStringLiteral("SCR-1");
            session->sessionStartTime = m_world.clock->nowUtc().addSecs(i * 20);
            session->createdAt = session->sessionStartTime;
            QVERIFY(records().save(session));
        }
        // Moves past both start times. At 30 s both sessions are still below 180 s, so s0 is ended
        // for being the older one and not for its age.
        m_world.clock->advance(30000);
        start(QStringLiteral("A"));
        QCOMPARE(records().activeSessions().size(), size_t(1));
        QCOMPARE(records().activeSessions().front()->id, QStringLiteral("s1"));
        QCOMPARE(eventsOf(QStringLiteral("A")).front()->sessionId, QStringLiteral("s1"));
        // The fallback of -1 makes the check fail if s0 was closed without a duration.
        QVERIFY(records().session(QStringLiteral("s0"))->totalDuration.value_or(-1) >= 0);
    }

    // Follows the file through its forms: the report of an empty store, the blocks appended by a
    // play, the full rewrite, and the header of a file that has to be created anew.
    void theTextFileHasItsLayout()
    {
        initTracker();
        const QString path = docs() + QStringLiteral("/Vitrana/playback_sessions.txt");
        QCOMPARE(QCoro::waitFor(m_tracker->getFilePath()), std::optional<QString>(path));
        // Shared by both reports. Item 3 is the "Last Updated" line, which the second comparison
        // replaces by index, so adding a line above it means changing that index.
        const QStringList summaryHead{
            QStringLiteral("🎬 VITRANA PLAYBACK SESSIONS - SINGLE FILE LOG"),
            kDouble,
            QStringLiteral("Generated for: Lobby (ID: SCR-1)"),
            QStringLiteral("Last Updated: 2026-01-15 09:00:00.000"),
            QStringLiteral("Session Rotation: Every 3 minutes"),
            kDouble,
            QString(),
            QStringLiteral("📊 DATABASE SUMMARY:"),
            kSingle,
        };
        QStringList empty = summaryHead;
        empty << QStringLiteral("Total Sessions   : 0") << QStringLiteral("Total Events     : 0")
              << QStringLiteral("Active Sessions  : 0") << QStringLiteral("Synced Sessions  : 0")
              << QStringLiteral("Synced Events    : 0") << kSingle << QString() << QStringLiteral("📭 NO SESSIONS FOUND")
              << kDouble << QString() << QString();
        QCOMPARE(fileLines(path), empty);

        // The play starts at 09:00:10.000 and ends 30 250 ms later at 09:00:40.250. Time stamps
        // keep the milliseconds; the duration line shows 30 seconds.
        m_world.clock->advance(10000);
        start(QStringLiteral("vid-7"), QStringLiteral("media"), meta({{"title", "Intro"}, {"loop", true}}));
        m_world.clock->advance(30250);
        // A name of 60 characters is cut to 47 plus three dots, 50 in all.
        QCoro::waitFor(m_tracker->recordContentEnd(QStringLiteral("vid-7"), QString(60, QLatin1Char('n')),
                                                   QStringLiteral("media")));
        const auto session = records().sessions().front();
        const auto event = records().events().front();
        const QStringList appended{
            QStringLiteral("🆕 NEW SESSION STARTED [2026-01-15 09:00:10.000]"),
            kSingle,
            QStringLiteral("│ Session ID   : ") + session->id,
            QStringLiteral("│ Start Time   : 2026-01-15 09:00:10.000"),
            QStringLiteral("│ Screen       : Lobby (SCR-1)"),
            QStringLiteral("│ Rotation     : Every 3 minutes"),
            kSingle,
            QString(),
            QStringLiteral("▶️ CONTENT STARTED [2026-01-15 09:00:10.000]"),
            kSingle,
            QStringLiteral("│ Event ID     : ") + event->id,
            QStringLiteral("│ Session ID   : ") + session->id,
            QStringLiteral("│ Content Type : media"),
            QStringLiteral("│ Content ID   : vid-7"),
            QStringLiteral("│ Parent Type  : N/A"),
            QStringLiteral("│ Parent ID    : N/A"),
            QStringLiteral("│ Start Time   : 2026-01-15 09:00:10.000"),
            QStringLiteral("│ Data         : {title: Intro, loop: true}..."),
            kSingle,
            QString(),
            QStringLiteral("⏹️ CONTENT ENDED [2026-01-15 09:00:40.250]"),
            kShort,
            QStringLiteral("│ Event ID     : ") + event->id,
            QStringLiteral("│ Content Type : media"),
            QStringLiteral("│ Content ID   : vid-7"),
            QStringLiteral("│ Content Name : ") + QString(47, QLatin1Char('n')) + QStringLiteral("..."),
            QStringLiteral("│ End Time     : 2026-01-15 09:00:40.250"),
            QStringLiteral("│ Duration     : 30 seconds"),
            kShort,
        };
        // Skips as many lines as the first report had and compares the rest, so the start of the
        // session, the start of the play and its end must follow in this order with nothing
        // between or after them.
        QCOMPARE(fileLines(path).mid(empty.size()), appended);

        // Replaces the whole file: the appended blocks are gone and the same play now stands in
        // the list of sessions.
        QCoro::waitFor(m_tracker->updateFile());
        QStringList full = summaryHead;
        full[3] = QStringLiteral("Last Updated: 2026-01-15 09:00:40.250");
        // The session is still active, so its end reads "Still Active" and its duration 0 seconds,
        // while the event inside it already has its 30 seconds.
        full << QStringLiteral("Total Sessions   : 1") << QStringLiteral("Total Events     : 1")
             << QStringLiteral("Active Sessions  : 1") << QStringLiteral("Synced Sessions  : 0")
             << QStringLiteral("Synced Events    : 0") << kSingle << QString()
             << QStringLiteral("📋 DETAILED SESSIONS LIST (1 sessions):") << kDouble << QString()
             << QStringLiteral("📋 SESSION #1") << kDouble << QStringLiteral("│ Session ID     : ") + session->id
             << QStringLiteral("│ Screen         : (SCR-1)") << QStringLiteral("│ Status         : 🟢 ACTIVE")
             << QStringLiteral("│ Start Time     : 2026-01-15 09:00:10.000")
             << QStringLiteral("│ End Time       : Still Active") << QStringLiteral("│ Total Duration : 0 seconds")
             << QStringLiteral("│ Events Count   : 1") << QStringLiteral("│ Created        : 2026-01-15 09:00:10.000")
             << QStringLiteral("│ Synced         : ❌ No") << kDouble << QStringLiteral("   └─ 📊 EVENT #1")
             << QStringLiteral("      ├─ Event ID        : ") + event->id
             << QStringLiteral("      ├─ Content Type    : media") << QStringLiteral("      ├─ Content         : vid-7")
             << QStringLiteral("      ├─ Parent          : N/A, N/A")
             << QStringLiteral("      ├─ Status          : ⏹️ ENDED")
             << QStringLiteral("      ├─ Start Time      : 2026-01-15 09:00:10.000")
             << QStringLiteral("      ├─ End Time        : 2026-01-15 09:00:40.250")
             << QStringLiteral("      ├─ Duration        : 30 seconds")
             << QStringLiteral("      ├─ Created         : 2026-01-15 09:00:10.000")
             << QStringLiteral("      └─ Synced          : ❌ No") << QString() << QString() << QString();
        QCOMPARE(fileLines(path), full);

        // A file deleted between two appends starts again with its header.
        QVERIFY(QFile::remove(path));
        // The session opened at 09:00:10 is still running, so the new file has no block for a new
        // session. After the seven header lines the start of the play comes directly, at index 7.
        start(QStringLiteral("vid-8"));
        const QStringList again = fileLines(path);
        // value() gives an empty string for a missing line, so a file that is too short fails the
        // comparison instead of stopping on an index out of range.
        QCOMPARE(again.value(0), QStringLiteral("🎬 VITRANA PLAYBACK SESSIONS LOG"));
        QCOMPARE(again.value(3), QStringLiteral("Created: 2026-01-15 09:00:40.250"));
        QCOMPARE(again.value(7), QStringLiteral("▶️ CONTENT STARTED [2026-01-15 09:00:40.250]"));
    }

    void aSignedAddressKeepsItsValuesOutOfTheTextFile()
    {
        // Started before the plays so that the day log is there to be searched at the end as well.
        m_world.startDayFile();
        initTracker();
        const QString path = docs() + QStringLiteral("/Vitrana/playback_sessions.txt");
        // In the query the names token and sig stay and their values become "…"; scheme, host,
        // path and the other metadata are left as they are. The second play shows that a plain
        // local path passes unchanged.
        start(QStringLiteral("vid-1"), QStringLiteral("media"),
              meta({{"name", "Clip"}, {"url", "https://cdn.example/v/clip.mp4?token=SECRET123&sig=SECRET456"}}));
        start(QStringLiteral("aud-1"), QStringLiteral("media"), meta({{"url", "/data/AssetsVT/song.mp3"}}));
        const QStringList lines = fileLines(path);
        QVERIFY(lines.contains(
            QStringLiteral("│ Data         : {name: Clip, url: https://cdn.example/v/clip.mp4?token=…&sig=…}...")));
        QVERIFY(lines.contains(QStringLiteral("│ Data         : {url: /data/AssetsVT/song.mp3}...")));
        // The appended block and the rewritten report are separate texts, so the file is searched
        // again after the rewrite.
        QCoro::waitFor(m_tracker->updateFile());
        QVERIFY(!readAll(path).contains("SECRET"));
        QVERIFY(!dayFilesText().contains("SECRET"));
    }

    void aBusySessionListsItsLatestEvents()
    {
        initTracker();
        const QString path = QCoro::waitFor(m_tracker->getFilePath()).value_or(QString());
        // Ten more than the report lists for one session, whatever the limit is set to.
        const int count = ProofOfPlayFile::kMaxListedEventsPerSession + 10;
        // Each play takes one second, and all of them must fit into one 180 s session for the
        // event count below to equal count.
        for (int i = 0; i < count; ++i) {
            start(QStringLiteral("tick-%1").arg(i));
            m_world.clock->advance(1000);
            end(QStringLiteral("tick-%1").arg(i));
        }
        QCoro::waitFor(m_tracker->updateFile());
        const QStringList lines = fileLines(path);
        QVERIFY(lines.contains(QStringLiteral("│ Events Count   : %1").arg(count)));
        QVERIFY(lines.contains(QStringLiteral("   └─ … 10 earlier events not listed")));
        const QStringList listed = lines.filter(QStringLiteral("📊 EVENT #"));
        QCOMPARE(listed.size(), ProofOfPlayFile::kMaxListedEventsPerSession);
        // The ten oldest are left out but still counted, so the first one shown is number 11 and
        // the last has the number of the whole session's count.
        QCOMPARE(listed.first(), QStringLiteral("   └─ 📊 EVENT #11")); // numbered as in the whole session
        QCOMPARE(listed.last(), QStringLiteral("   └─ 📊 EVENT #%1").arg(count));
        QVERIFY(lines.contains(QStringLiteral("      ├─ Content         : tick-%1").arg(count - 1)));
    }

    void theMinuteRewriteStaysBounded()
    {
        initTracker();
        // Without the tick, each new start is what finds a session older than 180 s and opens the
        // next.
        m_tracker->dispose(); // sessions still turn over at the lookups; the report is written below
        const QString path = QCoro::waitFor(m_tracker->getFilePath()).value_or(QString());
        // Plays items of 10 s back to back. The prefix keeps the ids of the two runs apart.
        auto play = [this](const QString &prefix, int count) {
            for (int i = 0; i < count; ++i) {
                start(prefix + QString::number(i));
                m_world.clock->advance(10000);
                end(prefix + QString::number(i));
            }
        };
        // 75 minutes of 10-second items: 25 sessions of 18 events.
        play(QStringLiteral("item-"), 450);
        QCoro::waitFor(m_tracker->updateFile());
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.filter(QStringLiteral("📋 SESSION #")).size(), ProofOfPlayFile::kMaxListedSessions);
        QVERIFY(lines.contains(QStringLiteral("Total Events     : 450")));
        // The line must account for exactly the sessions that were cut: all in the records minus
        // those listed.
        QVERIFY(lines.contains(QStringLiteral("… %1 older sessions not listed")
                                   .arg(records().sessionCount() - ProofOfPlayFile::kMaxListedSessions)));
        const qint64 before = QFileInfo(path).size();

        // Twice as much history leaves the report about as large.
        play(QStringLiteral("more-"), 450);
        QCoro::waitFor(m_tracker->updateFile());
        QVERIFY(fileLines(path).contains(QStringLiteral("Total Events     : 900")));
        // Allows a tenth of growth for longer numbers in counts and ids; listing the whole history
        // would about double the size. Multiplying before dividing keeps the tenth in integer
        // arithmetic.
        QVERIFY2(QFileInfo(path).size() < before * 11 / 10,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(QFileInfo(path).size())));
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestSessionTracker)
#include "tst_sessiontracker.moc"
