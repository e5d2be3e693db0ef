#include "base/logservice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>

#include <qcoro/qcorofuture.h>

#include <zip.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "base/clock.h"
#include "base/timetext.h"

namespace {

// Used twice: pruning leaves this many plain files in the folder, and an archive holds at most
// this many day files.
constexpr int kKeptFiles = 7;
// The log holds survey answers and play records: the folder and its files are the owner's alone.
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// On Unix a folder needs the execute bit before files inside it can be opened, so without it the
// owner would be locked out too.
constexpr QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;
constexpr qint64 kExportSettleMs = 150;

// ---------------------------------------------------------------------------------------------
// Console

std::mutex g_switchesMutex;

// Built on first use, so logging during static initialisation finds it ready. Callers hold
// g_switchesMutex.
LogService::Switches &switches()
{
    static LogService::Switches s;
    return s;
}

// Reads one switch by member pointer. A switch with no function set counts as on, so logging works
// before setSwitches is called.
bool switchOn(std::function<bool()> LogService::Switches::*which)
{
    std::function<bool()> read;
    {
        // Only the copy is made under the lock. The function runs after it is released, so it may
        // call setSwitches without blocking on this non-recursive mutex.
        std::lock_guard lock(g_switchesMutex);
        read = switches().*which;
    }
    return !read || read();
}

std::mutex g_consoleMutex;
// Replaces stdout while set. It runs with g_consoleMutex held, so a sink that logs at level 0 or 1
// on the same thread would lock itself out.
std::function<void(const QByteArray &)> g_consoleSink;

void writeConsole(const QByteArray &bytes)
{
    // Both logging callers and the writer thread get here; the lock keeps their lines from mixing.
    std::lock_guard lock(g_consoleMutex);
    if (g_consoleSink) {
        g_consoleSink(bytes);
        return;
    }
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    // A redirected stdout is normally block-buffered, so without the flush the last records would
    // be lost in a crash.
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// The background writer: one thread that performs every file operation of the log in queue order.

struct Job {
    // Append uses path and bytes, Touch only path, Call only call.
    enum class Kind { Append, Touch, Call };
    Kind kind = Kind::Call;
    QString path;
    QByteArray bytes;
    std::function<void()> call;
};

class Writer {
public:
    static Writer &instance()
    {
        // Deliberately never destroyed: records may still arrive while other statics are torn down.
        static Writer *writer = [] {
            auto *w = new Writer();
            // Runs during normal process exit, when records may still be waiting in the queue.
            std::atexit([] { Writer::instance().closeAtExit(); });
            return w;
        }();
        return *writer;
    }

    // Once closeAtExit has run, a job is dropped silently and not counted.
    void enqueue(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return;
            m_queue.push_back(std::move(job));
            // Counted under the same lock as the push, so a target read in waitIdle covers exactly
            // the jobs queued so far.
            ++m_enqueued;
        }
        m_wake.notify_one();
    }

    // Waits until every job queued before the call has run (or the time is up).
    void waitIdle(std::chrono::milliseconds limit = std::chrono::hours(1))
    {
        std::unique_lock lock(m_mutex);
        // A fixed target keeps later records from prolonging the wait: with 5 queued and 3 done it
        // waits for m_done to reach 5, even if a sixth arrives. A job must not call this, because
        // m_done moves only after its whole batch and the wait would last until the limit.
        const quint64 target = m_enqueued;
        m_idle.wait_for(lock, limit, [&] { return m_done >= target || m_closed; });
    }

private:
    // Detached because run never returns, so a join would hang.
    Writer() : m_thread([this] { run(); }) { m_thread.detach(); }

    void closeAtExit()
    {
        // Bounded, so a stuck disk delays process exit by about two seconds at most.
        waitIdle(std::chrono::seconds(2));
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // Drops only what is still queued; a batch the thread has already taken goes on until the
        // process ends.
        m_queue.clear();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty(); });
            std::deque<Job> batch;
            // Takes the whole backlog at once and works on it unlocked. Callers of log hold
            // g_stateMutex while they enqueue, so keeping m_mutex during disk work would stall
            // every logging thread.
            batch.swap(m_queue);
            lock.unlock();
            process(batch);
            lock.lock();
            // Counts the whole batch, which relies on process leaving the number of jobs in it
            // unchanged.
            m_done += batch.size();
            m_idle.notify_all();
        }
    }

    // Runs jobs strictly in order and merges only neighbouring appends. Append A, Append A, Touch
    // B, Append B becomes one write to A, the touch, then one write to B. A Call must not throw,
    // since an exception leaving the thread ends the process.
    static void process(std::deque<Job> &batch)
    {
        for (std::size_t i = 0; i < batch.size();) {
            Job &job = batch[i];
            if (job.kind == Job::Kind::Append) {
                // Records queued back to back for the same file go out in one write.
                QByteArray bytes = job.bytes;
                std::size_t j = i + 1;
                while (j < batch.size() && batch[j].kind == Job::Kind::Append && batch[j].path == job.path)
                    bytes += batch[j++].bytes;
                append(job.path, bytes);
                i = j;
                continue;
            }
            if (job.kind == Job::Kind::Touch)
                touch(job.path);
            else if (job.call)
                job.call();
            ++i;
        }
    }

    static void append(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // The permissions apply only when this open creates the file; files that already exist are
        // tightened in init.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnlyFile)) {
            // Goes straight to the console: a call to log could queue another append to the same
            // failing file, and each failure would cause the next.
            writeConsole("File log error: " + file.errorString().toUtf8() + '\n');
            return;
        }
        // write may only fill QFile's buffer, so a full disk can first show up in flush. The sync
        // that follows on Unix must come after it, or there would be nothing in the system's cache
        // to push to storage.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            writeConsole("File log error: " + file.errorString().toUtf8() + '\n');
            return;
        }
#ifdef Q_OS_UNIX
        ::fdatasync(file.handle());
#endif
    }

    // Makes sure the day file and its folder exist. Append mode leaves the content alone if the
    // file turns up between the check and the open.
    static void touch(const QString &path)
    {
        if (QFileInfo::exists(path))
            return;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnlyFile))
            writeConsole("File log error: " + file.errorString().toUtf8() + '\n');
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    quint64 m_enqueued = 0;
    quint64 m_done = 0;
    bool m_closed = false;
    // Declared last because members are built in order and the thread uses the others as soon as
    // it starts.
    std::thread m_thread;
};

// Runs fn on the writer after everything queued before it; the future carries its result.
template <typename T> QFuture<T> runOnWriter(std::function<T()> fn)
{
    // Shared because std::function needs a copyable callable and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    Job job;
    job.kind = Job::Kind::Call;
    job.call = [promise, fn = std::move(fn)] {
        try {
            promise->addResult(fn());
        } catch (...) {
            // Keeps the exception off the writer thread. The waiting caller gets an empty T, which
            // for the result types here reads as nothing done and no error.
            promise->addResult(T{});
        }
        promise->finish();
    };
    Writer::instance().enqueue(std::move(job));
    return future;
}

// Queues a job that does no work. Since jobs run in order, its future finishes once everything
// queued earlier has run.
QFuture<void> writerBarrier()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    Job job;
    job.kind = Job::Kind::Call;
    job.call = [promise] { promise->finish(); };
    Writer::instance().enqueue(std::move(job));
    return future;
}

// ---------------------------------------------------------------------------------------------
// Logger state

struct State {
    // Unset until init succeeds; while it is unset no day file is chosen.
    std::optional<QString> logDir;
    QString currentDate;
    QString logFile;
    // Held in memory only. addToBuffer fills it, log does not, and it grows until it is cleared.
    QString buffer;
    QString connectionType;
    QString ipAddress;
    QString portServiceIp;
    // An empty override means the platform's standard folder.
    QString documentsOverride;
    QString downloadsOverride;
    LogService::DeviceReportWriter deviceReportWriter;
};

// Recursive because log runs the switch functions while holding it, and they may call back into
// LogService on the same thread. It is taken before the switch, console and queue mutexes, so take
// it first in new code as well. Never wait for the writer while holding it: a prune job logs,
// needs this mutex, and both sides would wait on each other.
std::recursive_mutex g_stateMutex;
State &state()
{
    static State s;
    return s;
}

// The name patterns in init and packDayFiles must keep matching this form, or files would miss the
// permission repair or the export.
QString dayFilePath(const QString &dir, const QString &date)
{
    return dir + QStringLiteral("/vitrana_logs_") + date + QStringLiteral(".txt");
}

// Declared early because the two functions lead to each other: ensureTodayLocked queues this one,
// and its deletion records pass through ensureTodayLocked again.
void removeOldFiles(const QString &dir);

// Caller holds g_stateMutex. `date` is the local date, YYYY-MM-DD.
void ensureTodayLocked(const QString &date)
{
    State &s = state();
    if (!s.logDir)
        return;
    // Any difference in date switches files, so a clock set back returns to the earlier day's
    // file.
    if (date != s.currentDate || s.logFile.isEmpty()) {
        // False on the first call, when currentDate is still empty; init does its own cleanup.
        const bool dayChanged = !s.currentDate.isEmpty() && date != s.currentDate;
        s.currentDate = date;
        s.logFile = dayFilePath(*s.logDir, date);
        Job job;
        job.kind = Job::Kind::Touch;
        job.path = s.logFile;
        // Queued before the caller's record and before the prune, so the folder exists for the
        // append and the new file counts among the seven.
        Writer::instance().enqueue(std::move(job));
        // A player that runs for months never restarts: keep the rule of seven at each new day too,
        // once the new day's file exists.
        if (dayChanged) {
            Job prune;
            prune.kind = Job::Kind::Call;
            prune.call = [dir = *s.logDir] { removeOldFiles(dir); };
            Writer::instance().enqueue(std::move(prune));
        }
    }
}

// Newest first; equal times fall back to the name so that the order is stable.
void sortNewestFirst(QFileInfoList &files)
{
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        if (ta != tb)
            return ta > tb;
        return a.fileName() > b.fileName();
    });
}

// Hidden files count towards the seven kept, while symbolic links are neither counted, deleted nor
// packed.
constexpr auto kPlainFiles = QDir::Files | QDir::Hidden | QDir::NoSymLinks;

// All but the seven most recently modified plain files go, oldest first, each deletion logged.
void removeOldFiles(const QString &dir)
{
    // The path is empty before init has succeeded, and QDir would take an empty path as the
    // working directory, whose files must not be deleted.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return;
    QFileInfoList files = QDir(dir).entryInfoList(kPlainFiles, QDir::NoSort);
    if (files.size() <= kKeptFiles)
        return;
    sortNewestFirst(files);
    // Index 0 is the newest. With 10 files, indexes 9, 8 and 7 are deleted and 0 to 6 stay.
    for (qsizetype i = files.size() - 1; i >= kKeptFiles; --i) {
        QFile file(files[i].absoluteFilePath());
        // This may run on the writer thread itself, where logging works because log only queues
        // and does not wait.
        if (file.remove())
            LogService::log(QStringLiteral("🗑️ Deleted old log file: ") + files[i].fileName(), 3);
        else
            LogService::log(QStringLiteral("Failed to delete ") + files[i].absoluteFilePath() + QStringLiteral(": ") +
                                file.errorString(),
                            2);
    }
}

// Three outcomes: bytes on success, error text on failure, and neither when there is no folder or
// no day file.
struct PackResult {
    std::optional<QByteArray> bytes;
    QString error;
};

QString zipErrorText(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

// Only the day files go into the archive: whatever else lands in the folder stays on the device.
PackResult packDayFiles(const QString &dir)
{
    PackResult result;
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return result;
    QFileInfoList files =
        QDir(dir).entryInfoList(QStringList{QStringLiteral("vitrana_logs_*.txt")}, kPlainFiles, QDir::NoSort);
    if (files.isEmpty())
        return result;
    sortNewestFirst(files);
    if (files.size() > kKeptFiles)
        files.resize(kKeptFiles);

    // libzip does not copy these buffers and reads them only in zip_close, so they must stay
    // unchanged until then.
    std::vector<QByteArray> contents;
    contents.reserve(static_cast<std::size_t>(files.size()));
    for (const QFileInfo &info : files) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            // One unreadable file fails the whole export, so an archive is not handed out with a
            // day silently left out.
            result.error = file.fileName() + QStringLiteral(": ") + file.errorString();
            return result;
        }
        contents.push_back(file.readAll());
    }

    zip_error_t error;
    zip_error_init(&error);
    // The archive is built in memory; nothing is written to the log folder.
    zip_source_t *archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!archive) {
        result.error = zipErrorText(&error);
        zip_error_fini(&error);
        return result;
    }
    // zip_close gives up the archive's own reference to the source. This extra one keeps the
    // finished bytes readable afterwards.
    zip_source_keep(archive);
    zip_t *za = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
    if (!za) {
        result.error = zipErrorText(&error);
        zip_error_fini(&error);
        zip_source_free(archive);
        return result;
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QByteArray &data = contents[static_cast<std::size_t>(i)];
        zip_source_t *entry = zip_source_buffer(za, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        const QByteArray name = files[i].fileName().toUtf8();
        const zip_int64_t index =
            entry ? zip_file_add(za, name.constData(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        // A successful add hands entry to the archive; after a failed one it still belongs to this
        // function and has to be freed here.
        if (index < 0) {
            result.error = QString::fromUtf8(zip_strerror(za));
            if (entry)
                zip_source_free(entry);
            zip_discard(za);
            zip_source_free(archive);
            zip_error_fini(&error);
            return result;
        }
        // Gives the entry the log file's own modification time.
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(index),
                           static_cast<time_t>(files[i].lastModified().toSecsSinceEpoch()), 0);
    }
    // The entries are read and compressed here, so errors in them can surface this late. After a
    // failure the handle is still open and must be discarded.
    if (zip_close(za) < 0) {
        result.error = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
        zip_source_free(archive);
        zip_error_fini(&error);
        return result;
    }

    QByteArray bytes;
    if (zip_source_open(archive) < 0) {
        result.error = QString::fromUtf8(zip_error_strerror(zip_source_error(archive)));
    } else {
        // The size is found by seeking to the end and asking for the position; the second seek
        // goes back so that the read starts at the first byte.
        zip_source_seek(archive, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(archive);
        zip_source_seek(archive, 0, SEEK_SET);
        // zip_source_tell returns -1 on failure, so that case lands in the error branch too.
        if (size > 0) {
            bytes.resize(static_cast<qsizetype>(size));
            if (zip_source_read(archive, bytes.data(), static_cast<zip_uint64_t>(size)) != size)
                result.error = QString::fromUtf8(zip_error_strerror(zip_source_error(archive)));
        } else {
            result.error = QStringLiteral("empty archive");
        }
        zip_source_close(archive);
    }
    zip_source_free(archive);
    zip_error_fini(&error);
    // A partly read buffer is not passed on as a result.
    if (result.error.isEmpty())
        result.bytes = std::move(bytes);
    return result;
}

// As with PackResult, neither path nor error means there was nothing to export.
struct SaveResult {
    std::optional<QString> path;
    QString error;
};

// Not cleared and no error means the file did not exist.
struct ClearResult {
    bool cleared = false;
    QString error;
};

// Returns a copy, so jobs and coroutines can use the path without holding the lock. Empty before
// init has succeeded.
QString snapshotLogDir()
{
    std::lock_guard lock(g_stateMutex);
    return state().logDir.value_or(QString());
}

} // namespace

// -------------------------------------------------------------------------------------------------

void LogService::log(const QString &text, int level)
{
    const QString time = localIsoTimeText(Clock::instance()->now());
    const QByteArray record =
        (time + QStringLiteral(" - ") + text + QStringLiteral(", level: ") + QString::number(level) + QLatin1Char('\n'))
            .toUtf8();
    // Lower numbers matter more. Levels 0 and 1 always reach the console, and the file if logging
    // is enabled; level 2 and up reach only the file, and only with the verbose switch on. A level
    // 3 record with verbose off goes nowhere.
    const bool important = level <= 1;

    // Held until the job is queued, so no other thread can switch the day file between choosing
    // the path and queueing the record.
    std::lock_guard lock(g_stateMutex);
    // The first ten characters are the date. Taking it from the record's own stamp keeps a record
    // near midnight in the file of the day it shows.
    ensureTodayLocked(time.left(10));
    if (important)
        writeConsole(record);
    const bool toFile = isLoggingEnabled() && (important || switchOn(&Switches::verbose)) && !state().logFile.isEmpty();
    if (!toFile)
        return;
    Job job;
    job.kind = Job::Kind::Append;
    job.path = state().logFile;
    job.bytes = record;
    Writer::instance().enqueue(std::move(job));
}

void LogService::console(const QString &text, int level)
{
    if (level > 1 && !switchOn(&Switches::verbose))
        return;
    writeConsole((text + QLatin1Char('\n')).toUtf8());
}

// Takes the text by value because a coroutine can outlive the caller's string.
QCoro::Task<> LogService::logAndWait(QString text, int level)
{
    log(text, level);
    co_await whenWritten();
}

// Waits for everything queued so far, from whichever thread, without blocking the calling one.
QCoro::Task<> LogService::whenWritten()
{
    QFuture<void> written = writerBarrier();
    co_await written;
}

void LogService::flush()
{
    Writer::instance().waitIdle();
}

void LogService::ensureTodayLogFile()
{
    std::lock_guard lock(g_stateMutex);
    ensureTodayLocked(localDateText(Clock::instance()->now()));
}

bool LogService::isLoggingEnabled()
{
    return switchOn(&Switches::enabled);
}

// Replaces the whole set, so a switch left empty in the new one counts as on again.
void LogService::setSwitches(Switches newSwitches)
{
    std::lock_guard lock(g_switchesMutex);
    switches() = std::move(newSwitches);
}

QCoro::Task<> LogService::init(std::optional<QString> ipAddress, std::optional<QString> portServiceIp,
                               std::optional<QString> connectionType)
{
    QString error;
    QString dir;
    QString documents;
    {
        std::lock_guard lock(g_stateMutex);
        State &s = state();
        // Stored before the checks, so the getters answer even when init fails; a missing value
        // becomes empty text.
        s.ipAddress = ipAddress.value_or(QString());
        s.portServiceIp = portServiceIp.value_or(QString());
        s.connectionType = connectionType.value_or(QString());
        documents = s.documentsOverride;
    }
    if (!ipAddress)
        error = QStringLiteral("IpAddress is missing");
    else if (!portServiceIp)
        error = QStringLiteral("PortServiceIp is missing");
    else if (!connectionType)
        error = QStringLiteral("ConnectionType is missing");

    if (error.isEmpty()) {
        if (documents.isEmpty())
            documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty())
            error = QStringLiteral("no documents folder");
    }
    if (error.isEmpty()) {
        dir = documents + QStringLiteral("/logs");
        if (!QDir().mkpath(dir))
            error = QStringLiteral("cannot create the folder ") + dir;
        // Files of earlier runs may have been made readable by all.
        QFile::setPermissions(dir, kOwnerOnlyFolder);
        for (const QFileInfo &file : QDir(dir).entryInfoList({QStringLiteral("vitrana_logs_*")}, QDir::Files))
            QFile::setPermissions(file.absoluteFilePath(), kOwnerOnlyFile);
    }
    QString date;
    if (error.isEmpty()) {
        // A folder we cannot write to leaves the run console-only instead of failing every record.
        date = localDateText(Clock::instance()->now());
        // Opening for append proves the folder is writable and also creates today's file, so no
        // Touch job is needed for this day.
        QFile today(dayFilePath(dir, date));
        if (!today.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnlyFile))
            error = today.fileName() + QStringLiteral(": ") + today.errorString();
    }
    if (!error.isEmpty()) {
        // State is left untouched, so a first failed init stays console-only, while a later one
        // keeps the folder already in use. Level 1 makes the message reach the console either way.
        log(QStringLiteral("Log init error: ") + error, 1);
        co_return;
    }

    {
        std::lock_guard lock(g_stateMutex);
        State &s = state();
        s.logDir = dir;
        s.currentDate = date;
        s.logFile = dayFilePath(dir, date);
    }
    // Must follow the state update, because the folder to prune is read from there and the
    // deletion records need a log file to go to.
    cleanupOldLogs();
    QCoro::Task<> initialized = logAndWait(QStringLiteral("✅ Log folder initialized: ") + dir, 3);
    co_await initialized;
}

// Deletes on the calling thread, unlike the prune queued at a day change.
void LogService::cleanupOldLogs()
{
    removeOldFiles(snapshotLogDir());
}

void LogService::addToBuffer(const QString &line)
{
    const QString stamped =
        localIsoTimeText(Clock::instance()->now()) + QStringLiteral(" - ") + line + QLatin1Char('\n');
    std::lock_guard lock(g_stateMutex);
    state().buffer += stamped;
}

QString LogService::buffer()
{
    std::lock_guard lock(g_stateMutex);
    return state().buffer;
}

void LogService::clearBuffer()
{
    std::lock_guard lock(g_stateMutex);
    state().buffer.clear();
}

QCoro::Task<> LogService::prepareExport()
{
    std::function<void()> enableForRun;
    {
        std::lock_guard lock(g_switchesMutex);
        // Copied out so that it runs unlocked; it may well call setSwitches, which takes the same
        // mutex.
        enableForRun = switches().enableForRun;
    }
    if (enableForRun)
        enableForRun();
    // Makes sure a file for today is queued for creation even if nothing has been logged yet.
    ensureTodayLogFile();
    // This local copy has to live until the report is finished, because a lambda coroutine reaches
    // its captures through the function object.
    DeviceReportWriter reportWriter;
    {
        std::lock_guard lock(g_stateMutex);
        reportWriter = state().deviceReportWriter;
    }
    if (reportWriter) {
        try {
            QCoro::Task<> report = reportWriter();
            co_await report;
        } catch (const std::exception &e) {
            // A failed report is logged and the export carries on without it.
            log(QStringLiteral("⚠️ Device report failed: ") + QString::fromUtf8(e.what()), 1);
        }
    }
    QCoro::Task<> announced = logAndWait(QStringLiteral("📦 Preparing export..."), 3);
    co_await announced;
    co_await whenWritten();
    co_await Clock::instance()->delay(kExportSettleMs);
}

// No bytes and an empty error means there was nothing to pack. It reads the files on whichever
// thread calls it.
std::optional<QByteArray> LogService::zipNativeLogs(const QString &dir, QString *error)
{
    PackResult packed = packDayFiles(dir);
    if (error)
        *error = packed.error;
    return packed.bytes;
}

QCoro::Task<std::optional<QByteArray>> LogService::buildLogsZip()
{
    try {
        co_await prepareExport();
        const QString dir = snapshotLogDir();
        // Packing on the writer thread means no append runs while the files are read, and records
        // queued earlier are already in them.
        QFuture<PackResult> packing = runOnWriter<PackResult>([dir] {
            PackResult result;
            result.bytes = zipNativeLogs(dir, &result.error);
            return result;
        });
        const PackResult packed = co_await packing;
        if (!packed.error.isEmpty()) {
            log(QStringLiteral("❌ Failed to build logs zip: ") + packed.error, 1);
            co_return std::nullopt;
        }
        co_return packed.bytes;
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Failed to build logs zip: ") + QString::fromUtf8(e.what()), 1);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> LogService::saveLogsToPublicFolder()
{
    try {
        co_await prepareExport();
        QString downloads;
        {
            std::lock_guard lock(g_stateMutex);
            downloads = state().downloadsOverride;
        }
        if (downloads.isEmpty())
            downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (downloads.isEmpty() || !QFileInfo(downloads).isDir())
            co_return std::nullopt;

        const QString dir = snapshotLogDir();
        // The millisecond stamp gives repeated exports different names.
        const QString path = downloads + QStringLiteral("/vitrana_logs_") +
                             QString::number(Clock::instance()->nowMsSinceEpoch()) + QStringLiteral(".zip");
        QFuture<SaveResult> saving = runOnWriter<SaveResult>([dir, path] {
            SaveResult result;
            PackResult packed;
            packed.bytes = zipNativeLogs(dir, &packed.error);
            if (!packed.error.isEmpty()) {
                result.error = packed.error;
                return result;
            }
            if (!packed.bytes)
                return result;
            // QSaveFile writes to a temporary file and renames it on commit, so a failed export
            // leaves no half-written zip under the final name.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(*packed.bytes) != packed.bytes->size() ||
                !file.commit()) {
                result.error = file.errorString();
                return result;
            }
            result.path = path;
            return result;
        });
        const SaveResult saved = co_await saving;
        if (!saved.error.isEmpty()) {
            log(QStringLiteral("❌ Failed to save logs: ") + saved.error, 0);
            co_return std::nullopt;
        }
        if (!saved.path)
            co_return std::nullopt;
        log(QStringLiteral("✅ Logs exported to ") + *saved.path, 3);
        co_return saved.path;
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Failed to save logs: ") + QString::fromUtf8(e.what()), 0);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> LogService::clearFile()
{
    try {
        QString file;
        {
            std::lock_guard lock(g_stateMutex);
            ensureTodayLocked(localDateText(Clock::instance()->now()));
            file = state().logFile;
        }
        if (file.isEmpty())
            co_return false;
        // Truncating in queue order wipes the records logged before this point and keeps those
        // logged after it. The appender reopens the file for each write, so no old file position
        // survives the truncation.
        QFuture<ClearResult> clearing = runOnWriter<ClearResult>([file] {
            ClearResult result;
            // Opening for writing would create the file, so a missing one is reported as not
            // cleared instead.
            if (!QFileInfo::exists(file))
                return result;
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                result.error = f.errorString();
                return result;
            }
            result.cleared = true;
            return result;
        });
        const ClearResult cleared = co_await clearing;
        if (!cleared.error.isEmpty()) {
            log(QStringLiteral("Error clearing logs: ") + cleared.error, 1);
            co_return false;
        }
        if (!cleared.cleared)
            co_return false;
        log(QStringLiteral("🧹 Log file cleared by user"), 3);
        co_return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("Error clearing logs: ") + QString::fromUtf8(e.what()), 1);
    }
    co_return false;
}

// The writer is run by prepareExport at each export, before the files are packed.
void LogService::setDeviceReportWriter(DeviceReportWriter writer)
{
    std::lock_guard lock(g_stateMutex);
    state().deviceReportWriter = std::move(writer);
}

QString LogService::connectionType()
{
    std::lock_guard lock(g_stateMutex);
    return state().connectionType;
}

QString LogService::ipAddress()
{
    std::lock_guard lock(g_stateMutex);
    return state().ipAddress;
}

QString LogService::portServiceIp()
{
    std::lock_guard lock(g_stateMutex);
    return state().portServiceIp;
}

QString LogService::logDir()
{
    return snapshotLogDir();
}

QString LogService::currentLogFile()
{
    std::lock_guard lock(g_stateMutex);
    return state().logFile;
}

// Read only by init, so it has no effect on a folder already in use.
void LogService::setDocumentsDirForTests(const QString &dir)
{
    std::lock_guard lock(g_stateMutex);
    state().documentsOverride = dir;
}

void LogService::setDownloadsDirForTests(const QString &dir)
{
    std::lock_guard lock(g_stateMutex);
    state().downloadsOverride = dir;
}

void LogService::setConsoleSinkForTests(std::function<void(const QByteArray &)> sink)
{
    std::lock_guard lock(g_consoleMutex);
    g_consoleSink = std::move(sink);
}

void LogService::resetForTests()
{
    // Comes first so that pending jobs finish with the old state and their errors reach the old
    // sink, and before the lock because a job may need g_stateMutex. The switches are not reset.
    flush();
    {
        std::lock_guard lock(g_stateMutex);
        state() = State{};
    }
    setConsoleSinkForTests({});
}
