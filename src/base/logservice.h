#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The player's single diagnostic channel: day files under <documents>/logs, the console for
// levels 0 and 1, and the ZIP export of the newest seven day files.
//
// One process-wide logger of static members. Records are appended by one background writer in
// the order of the log() calls, so no caller ever waits for the disk; whenWritten() and flush()
// wait for what has been queued so far.
class LogService {
public:
    // Starts file logging: keeps the three connection values, creates <documents>/logs and today's
    // file and removes all but the seven most recently modified files. A missing value or a folder
    // that cannot be written ends with "Log init error: ..." and leaves logging console-only.
    static QCoro::Task<> init(std::optional<QString> ipAddress = std::nullopt,
                              std::optional<QString> portServiceIp = std::nullopt,
                              std::optional<QString> connectionType = std::nullopt);

    // Logs one record. Levels 0 and 1 go to standard output; the day file gets the record when
    // logging is enabled and either verbose logging is on or the level is below 2. Never blocks on
    // the disk.
    static void log(const QString &text, int level = 3);
    // A console line only (standard output), never the day file: diagnostics printed per request.
    // Lines of level 2 and up print only while verbose logging is on.
    static void console(const QString &text, int level = 3);
    // log() and then wait until the record (and everything before it) is on disk.
    static QCoro::Task<> logAndWait(QString text, int level = 3);
    // Completes when every write queued so far has finished.
    static QCoro::Task<> whenWritten();
    // Blocking form of whenWritten() (tests, shutdown).
    static void flush();

    // The device report buffer: lines "<local time> - <line>\n".
    static void addToBuffer(const QString &line);
    static QString buffer();
    static void clearBuffer();

    // Bytes of a ZIP of the newest seven day files (newest first), or nullopt when there are none
    // or packing fails. Switches file logging on for the rest of the run.
    static QCoro::Task<std::optional<QByteArray>> buildLogsZip();
    // The same archive saved as "vitrana_logs_<ms>.zip" in the user's downloads folder; the full
    // path, or nullopt when that folder does not exist or anything fails.
    static QCoro::Task<std::optional<QString>> saveLogsToPublicFolder();
    // Empties today's file (creating it when missing); false when there is no log folder.
    static QCoro::Task<bool> clearFile();

    // The two logging switches are settings of a higher library, which installs them here; until
    // then logging is enabled and verbose, as the settings start. enableForRun switches logging on
    // for the rest of the run (an export does that).
    struct Switches {
        std::function<bool()> enabled;
        std::function<bool()> verbose;
        std::function<void()> enableForRun;
    };
    static void setSwitches(Switches switches);

    // Writes the full device report into the log before an export; the export waits for it.
    using DeviceReportWriter = std::function<QCoro::Task<>()>;
    static void setDeviceReportWriter(DeviceReportWriter writer);

    // The connection values copied at init (for the network diagnostics' health address).
    static QString connectionType();
    static QString ipAddress();
    static QString portServiceIp();

    // The log folder, empty until init succeeded; today's file, empty before the first record.
    static QString logDir();
    static QString currentLogFile();

    // Test seams: folders instead of the system's documents and downloads folders (empty = system),
    // a console sink instead of standard output, and a full reset of the static state.
    static void setDocumentsDirForTests(const QString &dir);
    static void setDownloadsDirForTests(const QString &dir);
    static void setConsoleSinkForTests(std::function<void(const QByteArray &)> sink);
    static void resetForTests();

private:
    static void ensureTodayLogFile();
    static bool isLoggingEnabled();
    static void cleanupOldLogs();
    static std::optional<QByteArray> zipNativeLogs(const QString &dir, QString *error);
    static QCoro::Task<> prepareExport();
};
