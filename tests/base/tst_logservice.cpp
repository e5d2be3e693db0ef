/*
 * Tests LogService from its first line to export, clearing and failure, with folders, settings,
 * console and clock supplied by a TestWorld that is rebuilt around each test. Log calls queue
 * their file writes, so a test has to call flush or await whenWritten before it reads a day file.
 * The service is static and keeps its state between calls; most tests therefore start with
 * initLogs, and those that skip it check the behaviour without a log folder. File ages use the
 * real system time, while record stamps and day file names come from the test clock.
 */
#include <QtTest>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/appfunctions.h"
#include "core/appsettings.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "fakes/testsupport.h"

namespace {

const QString kIp = QStringLiteral("127.0.0.1");
const QString kPort = QStringLiteral("8080");
const QString kType = QStringLiteral("http");

} // namespace

class TestLogService : public QObject {
    Q_OBJECT

private:
    TestWorld m_world;

    QString docs() const { return m_world.path(QStringLiteral("docs")); }
    QString logs() const { return docs() + QStringLiteral("/logs"); }
    QString dayFile(const QString &date) const { return logs() + QStringLiteral("/vitrana_logs_") + date + ".txt"; }

    // init is a coroutine; waitFor runs the event loop until it has finished, so the log folder is
    // ready on return.
    void initLogs() { QCoro::waitFor(LogService::init(kIp, kPort, kType)); }

    // The names of the deleted files, in the order their deletions were logged.
    static QStringList deletionsIn(const QString &file)
    {
        QStringList names;
        const QString marker = QStringLiteral("🗑️ Deleted old log file: ");
        // A record ends in ", level: N", and section cuts there. From "Deleted old log file:
        // zzz.log, level: N" only "zzz.log" is left.
        for (const QString &line : QString::fromUtf8(readAll(file)).split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                names << line.mid(at + marker.size()).section(QStringLiteral(", level: "), 0, 0);
        }
        return names;
    }

    // The export settles for 150 ms on the clock: move the test clock on whenever it waits.
    template <typename T> T runDrivingClock(QCoro::Task<T> task)
    {
        // A real timer that ticks inside the event loop run by waitFor. Without it the task would
        // wait forever, since nothing else moves the test clock. Time on that clock therefore
        // passes during the call, so a test must read the clock afterwards if it needs the final
        // time.
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [this] {
            // Advancing only while a timer is pending keeps the clock still when the task is busy
            // with something else.
            if (m_world.clock->activeTimers() > 0)
                m_world.clock->advance(150);
        });
        driver.start(1);
        return QCoro::waitFor(std::move(task));
    }

private Q_SLOTS:
    void init()
    {
        // The milliseconds are part of the fixed start time because the expected records spell
        // them out as 10:00:00.123.
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0, 123))));
        // Only the path is set; saveToDownloads relies on the folder not existing yet.
        LogService::setDownloadsDirForTests(m_world.path(QStringLiteral("Downloads")));
    }

    void cleanup() { m_world.tearDown(); }

    void levelGating_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("logging");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<bool>("toConsole");
        QTest::addColumn<bool>("toFile");
        // Four levels with both settings on and off give 16 rows.
        for (int level = 0; level <= 3; ++level) {
            for (bool logging : {false, true}) {
                for (bool verbose : {false, true}) {
                    // Levels 0 and 1 reach the console whatever the settings say. The file needs
                    // logging switched on, and for levels 2 and 3 verbose logging too. Level 2
                    // with logging on and verbose off thus goes nowhere, while level 0 with
                    // logging off goes to the console alone.
                    const bool important = level <= 1;
                    QTest::addRow("level %d, logging %s, verbose %s", level, logging ? "on" : "off",
                                  verbose ? "on" : "off")
                        << level << logging << verbose << important << (logging && (verbose || important));
                }
            }
        }
    }
    void levelGating()
    {
        QFETCH(int, level);
        QFETCH(bool, logging);
        QFETCH(bool, verbose);
        QFETCH(bool, toConsole);
        QFETCH(bool, toFile);
        initLogs();
        m_world.console.clear();

        // Settings are read at every call: the change takes effect with the next line.
        m_world.settings->setEnableLogging(logging);
        m_world.settings->setVerboseLogging(verbose);
        LogService::log(QStringLiteral("probe line"), level);
        LogService::flush();

        QCOMPARE(m_world.console.contains("probe line"), toConsole);
        QCOMPARE(readAll(dayFile("2026-01-15")).contains("probe line"), toFile);
    }

    void beforeInitOnlyTheConsoleSeesLines()
    {
        LogService::log(QStringLiteral("early"), 0);
        LogService::log(QStringLiteral("quiet"), 3);
        LogService::flush();
        QVERIFY(m_world.console.contains("early"));
        QVERIFY(!m_world.console.contains("quiet"));
        // Logging before init must not create the folder as a side effect.
        QVERIFY(!QFileInfo::exists(logs()));
    }

    void recordFormatReadsBack()
    {
        initLogs();
        QVERIFY(readAll(dayFile("2026-01-15")).contains("✅ Log folder initialized: " + logs().toUtf8()));
        // Emptying the file drops the lines written by init, so that the whole content can be
        // compared below.
        QVERIFY(QFile::resize(dayFile("2026-01-15"), 0));

        LogService::log(QStringLiteral("hello"), 1);
        // Without a level argument the record gets level 3. The line break is kept as it is, so
        // one record may cover two lines of the file.
        LogService::log(QStringLiteral("line one\nline two"));
        // The inner {"x", 4.0} is not made of key and value pairs, so it becomes a list and prints
        // as [x, 4.0].
        safePrint(OrderedJson{{"a", 1}, {"b", {"x", 4.0}}}, 2);
        LogService::flush();

        QCOMPARE(readAll(dayFile("2026-01-15")),
                 QByteArray("2026-01-15T10:00:00.123 - hello, level: 1\n"
                            "2026-01-15T10:00:00.123 - line one\nline two, level: 3\n"
                            "2026-01-15T10:00:00.123 - {a: 1, b: [x, 4.0]}, level: 2\n"));
        // Only the level 1 record is here; the exact match also shows that init printed nothing on
        // success.
        QCOMPARE(m_world.console, QByteArray("2026-01-15T10:00:00.123 - hello, level: 1\n"));

        LogService::addToBuffer(QStringLiteral("--- CPU INFO ---"));
        // A buffered line gets the time stamp and a line end, but no level.
        QCOMPARE(LogService::buffer(), QStringLiteral("2026-01-15T10:00:00.123 - --- CPU INFO ---\n"));
        QCOMPARE(LogService::connectionType() + LogService::ipAddress() + LogService::portServiceIp(),
                 kType + kIp + kPort);
    }

    void recordsLandInCallOrder()
    {
        initLogs();
        QVERIFY(QFile::resize(dayFile("2026-01-15"), 0));
        QByteArray expected;
        // The clock stands still, so the 500 records share one stamp and only their numbers can
        // reveal a swap.
        for (int i = 0; i < 500; ++i) {
            LogService::log(QStringLiteral("n%1").arg(i));
            expected += "2026-01-15T10:00:00.123 - n" + QByteArray::number(i) + ", level: 3\n";
        }
        // Awaits the queued writes without calling flush, so this path has to finish them as well.
        QCoro::waitFor(LogService::whenWritten());
        QCOMPARE(readAll(dayFile("2026-01-15")), expected);
    }

    void dayFileExistsEvenWhenLoggingIsOff()
    {
        initLogs();
        m_world.settings->setEnableLogging(false);
        // The new day starts with logging off: its file must still appear, with size 0, while the
        // level 0 line goes to the console.
        m_world.clock->setWallTime(QDateTime(QDate(2026, 1, 16), QTime(8, 0)));
        LogService::log(QStringLiteral("not written"), 0);
        LogService::flush();
        QVERIFY(QFileInfo::exists(dayFile("2026-01-16")));
        QCOMPARE(QFileInfo(dayFile("2026-01-16")).size(), 0);
        QVERIFY(m_world.console.contains("not written"));
    }

    void switchesFileAtMidnight()
    {
        // Set before init so that the first file belongs to the 15th.
        m_world.clock->setWallTime(QDateTime(QDate(2026, 1, 15), QTime(23, 59, 59, 900)));
        initLogs();
        LogService::log(QStringLiteral("before midnight"));
        // 23:59:59.900 plus 200 ms is 00:00:00.100 on the next day, the stamp expected below.
        m_world.clock->advance(200);
        LogService::log(QStringLiteral("after midnight"));
        LogService::flush();

        const QByteArray oldDay = readAll(dayFile("2026-01-15"));
        const QByteArray newDay = readAll(dayFile("2026-01-16"));
        QVERIFY(oldDay.contains("2026-01-15T23:59:59.900 - before midnight"));
        QVERIFY(!oldDay.contains("after midnight"));
        QCOMPARE(newDay, QByteArray("2026-01-16T00:00:00.100 - after midnight, level: 3\n"));
        QCOMPARE(LogService::currentLogFile(), dayFile("2026-01-16"));
    }

    void startKeepsTheSevenMostRecentlyModifiedFiles()
    {
        QVERIFY(QDir().mkpath(logs()));
        // Pruning goes by modification time, which the system sets from real time when a file is
        // written, so the ages are counted from the real clock.
        const QDateTime now = QDateTime::currentDateTime();
        // Names and ages disagree on purpose: a copied old day file with a new time survives.
        const QList<QPair<QString, int>> files = {
            {"vitrana_logs_2025-12-01.txt", 1}, {"vitrana_logs_2026-01-14.txt", 9},  {"notes.txt", 3},
            {"vitrana_logs_2026-01-15.txt", 2}, {"vitrana_logs_2026-01-13.txt", 10}, {".hidden", 4},
            {"vitrana_logs_2026-01-10.txt", 5}, {"vitrana_logs_2026-01-09.txt", 6},  {"zzz.log", 8},
            {"vitrana_logs_2026-01-08.txt", 7}};
        for (const auto &[name, ageDays] : files)
            QVERIFY(writeFile(logs() + "/" + name, name.toUtf8(), now.addDays(-ageDays)));
        QVERIFY(QDir().mkpath(logs() + "/subfolder"));

        initLogs();

        // Hidden files are listed too, because they take up places among the seven like other
        // files; the subfolder does not.
        QStringList left = QDir(logs()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QStringList expected{"vitrana_logs_2025-12-01.txt", "notes.txt",
                             "vitrana_logs_2026-01-15.txt", ".hidden",
                             "vitrana_logs_2026-01-10.txt", "vitrana_logs_2026-01-09.txt",
                             "vitrana_logs_2026-01-08.txt"};
        expected.sort();
        QCOMPARE(left, expected);
        QVERIFY(QFileInfo(logs() + "/subfolder").isDir());
        // The ages run from 1 to 10 days, so 10, 9 and 8 have to go, oldest first. The foreign
        // file zzz.log is among them.
        QCOMPARE(deletionsIn(dayFile("2026-01-15")),
                 QStringList({"vitrana_logs_2026-01-13.txt", "vitrana_logs_2026-01-14.txt", "zzz.log"}));
    }

    void freshStartWithTenOldDayFilesDeletesTheFourOldestFirst()
    {
        QVERIFY(QDir().mkpath(logs()));
        // Day 14 is dated one day back and day 5 ten days back, so here names and ages agree.
        const QDateTime now = QDateTime::currentDateTime();
        // Listed out of order so that the folder's order cannot pass for the age order.
        for (int day : {9, 5, 12, 7, 14, 6, 11, 8, 13, 10})
            QVERIFY(writeFile(dayFile(QStringLiteral("2026-01-%1").arg(day, 2, 10, QLatin1Char('0'))), "old",
                              now.addDays(day - 15)));

        initLogs();

        // Ten old files and the one for today make eleven; today's counts as one of the seven, so
        // four go.
        QCOMPARE(deletionsIn(dayFile("2026-01-15")),
                 QStringList({"vitrana_logs_2026-01-05.txt", "vitrana_logs_2026-01-06.txt",
                              "vitrana_logs_2026-01-07.txt", "vitrana_logs_2026-01-08.txt"}));
        QCOMPARE(QDir(logs()).entryList(QDir::Files).size(), 7);
    }

    void aNewDayKeepsTheSevenNewestWhileRunning()
    {
        QVERIFY(QDir().mkpath(logs()));
        const QDateTime now = QDateTime::currentDateTime();
        // Days 9 to 14 are six files, and today's makes seven, so nothing is removed at the start.
        for (int day = 9; day <= 14; ++day)
            QVERIFY(writeFile(dayFile(QStringLiteral("2026-01-%1").arg(day, 2, 10, QLatin1Char('0'))), "old",
                              now.addDays(day - 15)));
        m_world.clock->setWallTime(QDateTime(QDate(2026, 1, 15), QTime(23, 59, 59, 900)));
        initLogs();
        QCOMPARE(QDir(logs()).entryList(QDir::Files).size(), 7);

        // Passing midnight opens an eighth file, which pushes out the one for the 9th without
        // another init.
        m_world.clock->advance(200);
        LogService::log(QStringLiteral("after midnight"));
        LogService::flush();
        // The second flush covers records queued while the first was at work, so that the deletion
        // line is on disk before it is read.
        LogService::flush();

        QVERIFY(!QFileInfo::exists(dayFile("2026-01-09")));
        QCOMPARE(QDir(logs()).entryList(QDir::Files).size(), 7);
        QCOMPARE(deletionsIn(dayFile("2026-01-16")), QStringList({"vitrana_logs_2026-01-09.txt"}));
    }

    void exportPacksTheSevenNewestDayFilesNewestFirst()
    {
        // init has to run before the files are made, or its pruning would delete some of them.
        initLogs();
        const QDateTime now = QDateTime::currentDateTime();
        QMap<QString, QByteArray> contents;
        for (int i = 1; i <= 9; ++i) {
            const QString name = QStringLiteral("vitrana_logs_2025-11-%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            // The bytes mix an emoji with control characters, so a text conversion on the way into
            // the archive would show up.
            const QByteArray bytes = "day " + QByteArray::number(i) + "\n\xf0\x9f\x93\xa6 binary-safe \x01\x02\n";
            contents[name] = bytes;
            QVERIFY(writeFile(logs() + "/" + name, bytes, now.addDays(-10 + i))); // day 9 is the newest of them
        }
        // Anything else in the folder stays on the device, however new it is.
        QVERIFY(writeFile(logs() + "/secrets.json", "{\"apiKey\":\"x\"}", now));

        // Logging is off to begin with, and the export has to switch it on for its own lines to
        // reach the file.
        m_world.settings->setEnableLogging(false);
        // Takes the place of the real device report. It waits for its line to be written before it
        // ends, so the report comes before the export's own message in the file.
        LogService::setDeviceReportWriter([]() -> QCoro::Task<> {
            LogService::log(QStringLiteral("=========== DEVICE FULL INFO ==========="));
            co_await LogService::whenWritten();
        });

        const auto archive = runDrivingClock(LogService::buildLogsZip());
        QVERIFY(archive);
        // The switch stays on after the export; it is not put back.
        QVERIFY(m_world.settings->enableLogging());

        const auto entries = readZip(*archive);
        QCOMPARE(entries.size(), std::size_t(7));
        // Today's file got the export's own lines last, so it is the newest.
        QCOMPARE(entries[0].name, QStringLiteral("vitrana_logs_2026-01-15.txt"));
        QCOMPARE(entries[0].bytes, readAll(dayFile("2026-01-15")));
        const QByteArray today = entries[0].bytes;
        QVERIFY(today.indexOf("DEVICE FULL INFO") >= 0);
        QVERIFY(today.indexOf("DEVICE FULL INFO") < today.indexOf("📦 Preparing export..."));
        // k = 1 gives day 09 and k = 6 gives day 04. With today's file that makes seven entries,
        // and days 01 to 03 are left out.
        for (int k = 1; k < 7; ++k) {
            const QString name = QStringLiteral("vitrana_logs_2025-11-%1.txt").arg(10 - k, 2, 10, QLatin1Char('0'));
            QCOMPARE(entries[std::size_t(k)].name, name);
            QCOMPARE(entries[std::size_t(k)].bytes, contents[name]);
        }
    }

    void exportWithNothingToPackIsNull()
    {
        // No folder at all: init never ran.
        QVERIFY(!runDrivingClock(LogService::buildLogsZip()));

        // An empty folder: the export's own line is level 3 and verbose logging is off.
        initLogs();
        // init has just created this file, so removing it leaves the folder there but empty.
        QVERIFY(QFile::remove(dayFile("2026-01-15")));
        m_world.settings->setVerboseLogging(false);
        QVERIFY(!runDrivingClock(LogService::buildLogsZip()));
        // Having nothing to pack is an ordinary outcome and must not be reported as a failure.
        QVERIFY(!m_world.console.contains("Failed to build logs zip"));
    }

    void saveToDownloads()
    {
        initLogs();
        const QString downloads = m_world.path(QStringLiteral("Downloads"));

        // Missing downloads folder: nothing is created, nothing returned.
        QVERIFY(!runDrivingClock(LogService::saveLogsToPublicFolder()));
        QVERIFY(!QFileInfo::exists(downloads));

        QVERIFY(QDir().mkpath(downloads));
        const auto path = runDrivingClock(LogService::saveLogsToPublicFolder());
        QVERIFY(path);
        // The clock is read after the run because the settling time has moved it on, and the file
        // name carries the later time.
        const QString expected =
            downloads + "/vitrana_logs_" + QString::number(m_world.clock->nowMsSinceEpoch()) + QStringLiteral(".zip");
        QCOMPARE(*path, expected);
        const auto entries = readZip(readAll(*path));
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries[0].name, QStringLiteral("vitrana_logs_2026-01-15.txt"));
        // The success message is an ordinary record, so it has to be flushed before the day file
        // is read.
        LogService::flush();
        QVERIFY(readAll(dayFile("2026-01-15")).contains("✅ Logs exported to " + path->toUtf8()));
    }

    void clearFileCases()
    {
        // No folder: nothing to clear.
        QCOMPARE(QCoro::waitFor(LogService::clearFile()), false);

        initLogs();
        LogService::log(QStringLiteral("old content"));
        QCOMPARE(QCoro::waitFor(LogService::clearFile()), true);
        LogService::flush();
        const QByteArray cleared = readAll(dayFile("2026-01-15"));
        QVERIFY(!cleared.contains("old content"));
        // The notice is logged after the clearing, so with logging on the cleared file is not
        // empty.
        QVERIFY(cleared.contains("🧹 Log file cleared by user, level: 3"));

        // A new day without a file: it is created and stays, empty.
        m_world.settings->setEnableLogging(false);
        m_world.clock->setWallTime(QDateTime(QDate(2026, 1, 17), QTime(9, 0)));
        QCOMPARE(QCoro::waitFor(LogService::clearFile()), true);
        LogService::flush();
        QVERIFY(QFileInfo::exists(dayFile("2026-01-17")));
        QCOMPARE(QFileInfo(dayFile("2026-01-17")).size(), 0);
        // Clearing touches the current day only; the file of the 15th keeps its content.
        QVERIFY(!readAll(dayFile("2026-01-15")).isEmpty());
    }

    void missingIdentityValueEndsInitConsoleOnly()
    {
        // The port is missing. init reports this on the console and ends before it creates or
        // remembers a folder.
        QCoro::waitFor(LogService::init(kIp, std::nullopt, kType));
        QVERIFY(m_world.console.contains("Log init error: "));
        QVERIFY(LogService::logDir().isEmpty());
        QVERIFY(!QFileInfo::exists(logs()));
    }

    void unwritableLogFolderLeavesConsoleOnly()
    {
        const QString blocked = unwritablePath(m_world.dir->path(), QStringLiteral("docs"));
        // An empty path means the helper could not set up a blocked location, and the rest would
        // then prove nothing.
        QVERIFY(!blocked.isEmpty());
        LogService::setDocumentsDirForTests(blocked);

        initLogs();
        QVERIFY(m_world.console.contains("Log init error: "));
        QVERIFY(LogService::logDir().isEmpty());

        m_world.console.clear();
        LogService::log(QStringLiteral("still running"), 0);
        LogService::log(QStringLiteral("verbose line"), 3);
        LogService::flush();
        QVERIFY(m_world.console.contains("still running"));
        // With no log folder known, a line skips the file without an error; otherwise each call
        // would add a complaint to the console.
        QVERIFY(!m_world.console.contains("File log error"));
        QVERIFY(!runDrivingClock(LogService::buildLogsZip()));
        QCOMPARE(QCoro::waitFor(LogService::clearFile()), false);
    }

    void failedWriteIsReportedAndTheChainGoesOn()
    {
        initLogs();
        // Removes the folder under the running service, so the next write has nowhere to go.
        QVERIFY(QDir(logs()).removeRecursively());
        LogService::log(QStringLiteral("lost"), 3);
        LogService::flush();
        // The record itself is level 3 and stays off the console, but the failure to write it is
        // shown.
        QVERIFY(m_world.console.contains("File log error: "));

        QVERIFY(QDir().mkpath(logs()));
        LogService::log(QStringLiteral("kept"), 3);
        LogService::flush();
        QVERIFY(readAll(dayFile("2026-01-15")).contains("kept"));
        // A failed record is dropped and not written later, when the folder is back.
        QVERIFY(!readAll(dayFile("2026-01-15")).contains("lost"));
    }
};

// Creates a QCoreApplication, which the timers and waitFor need for their event loop, without a
// display.
QTEST_GUILESS_MAIN(TestLogService)
#include "tst_logservice.moc"
