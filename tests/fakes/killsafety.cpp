/*
 * Kills a writer process at a random moment and checks that everything it had announced as stored
 * is still there. runOnce() starts and kills the writer, take() turns its output into expectations
 * in m_events and m_surveys, and verify() compares these with the store on disk. The expectations
 * carry over from run to run, so earlier records must survive later kills too, until restartIn()
 * changes the folder. Announced data that is gone counts as lost, and data that is unreadable or
 * contradicts itself as corrupt.
 */
#include "fakes/killsafety.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sqlite3.h>

#include "proofofplay/playbackrecords.h"
#include "storage/recordstore.h"
#include "survey/pendingsurveysubmission.h"
#include "survey/surveysubmissionqueue.h"

namespace {

// Both bounds are included: 0 and 3 give 0, 1, 2 or 3, so a test for 0 is true one time in four.
int between(std::mt19937 &random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

void flag(int &counter, QStringList &problems, const QString &problem)
{
    ++counter;
    problems.append(problem);
}

// PRAGMA integrity_check on a connection of its own: unlike the store's own check at open, it
// also compares every index with its table. Empty when the file is sound.
QStringList integrityProblems(const QString &path)
{
    QStringList out;
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database.
    // Write access lets SQLite recover from a journal the kill left behind.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        out.append(QStringLiteral("cannot open: ") + QString::fromUtf8(sqlite3_errmsg(db)));
        // SQLite can hand out a connection even when opening fails; it holds the error text and
        // still has to be closed.
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const QString line = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            if (line != QLatin1String("ok"))
                out.append(line);
        }
        // Any other end means the check broke off, so the lack of problem rows would prove
        // nothing.
        if (rc != SQLITE_DONE)
            out.append(QString::fromUtf8(sqlite3_errmsg(db)));
    } else {
        out.append(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    // Must come before the close, which refuses while a statement is open. After a failed prepare
    // the pointer is null and this does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

} // namespace

KillRunner::KillRunner(QString writer, QString folder) : m_writer(std::move(writer)), m_folder(std::move(folder)) {}

void KillRunner::restartIn(const QString &folder)
{
    m_folder = folder;
    // These records were stored in the old folder; if kept, they would all be reported as lost in
    // the new one.
    m_events.clear();
    m_surveys.clear();
}

KillRunOutcome KillRunner::runOnce(std::mt19937 &random)
{
    KillRunOutcome outcome;
    QDir().mkpath(m_folder);
    QProcess writer;
    writer.setProgram(m_writer);
    writer.setArguments({m_folder});
    writer.setStandardErrorFile(QProcess::nullDevice());
    writer.start();
    // Returns without verify(), so the counters stay at zero and the problem text is the only sign
    // of the failure.
    if (!writer.waitForStarted(5000)) {
        outcome.problems.append(QStringLiteral("record-writer did not start: ") + writer.errorString());
        return outcome;
    }

    QByteArray output;
    // A quarter of the kills land while the writer opens its store, the rest after a random
    // number of committed records and a little more.
    if (between(random, 0, 3) == 0) {
        outcome.duringStartUp = true;
        QThread::usleep(static_cast<unsigned long>(between(random, 0, 30000)));
    } else {
        const int records = between(random, 1, 40);
        QElapsedTimer waited;
        waited.start();
        // With records at 5 the loop waits for a sixth line, unless the writer ends or ten seconds
        // pass first.
        while (output.count('\n') <= records && writer.state() == QProcess::Running && waited.elapsed() < 10000) {
            if (writer.waitForReadyRead(100))
                output += writer.readAllStandardOutput();
        }
        // Up to 3 ms more, so the kill can also land in the middle of a later write.
        QThread::usleep(static_cast<unsigned long>(between(random, 0, 3000)));
    }
    writer.kill(); // SIGKILL
    writer.waitForFinished(5000);
    // Lines written before the kill may still be in the pipe. They count as announced, so they
    // have to be read before take() runs.
    output += writer.readAllStandardOutput();
    // A killed process reports CrashExit. A normal exit means the writer stopped before the kill,
    // so this run did not test one; the store is still verified.
    if (writer.exitStatus() != QProcess::CrashExit)
        outcome.problems.append(QStringLiteral("record-writer ended by itself with %1").arg(writer.exitCode()));

    take(output, outcome);
    verify(outcome);
    return outcome;
}

// Reads lines such as "stored end e1 30", which marks event e1 as ended after 30 seconds.
// Splitting keeps empty words, so a start line with an empty field still has its five words.
// Output without any newline leaves nothing to parse, as lastIndexOf() then gives -1.
void KillRunner::take(const QByteArray &output, KillRunOutcome &outcome)
{
    // A line cut off by the kill was not announced.
    const QList<QByteArray> lines = output.left(output.lastIndexOf('\n') + 1).split('\n');
    for (const QByteArray &line : lines) {
        const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '));
        if (words.size() < 2 || words[0] != QLatin1String("stored"))
            continue;
        const QString &kind = words[1];
        if (kind == QLatin1String("start") && words.size() == 5) {
            m_events[words[2]] = {words[3], words[4], false, 0};
        } else if (kind == QLatin1String("end") && words.size() == 4) {
            // An end whose start was not seen creates an entry with empty content and session ids,
            // which verify() leaves out of its comparison.
            StoredEvent &event = m_events[words[2]];
            event.ended = true;
            event.durationSeconds = words[3].toLongLong();
        } else if (kind == QLatin1String("survey") && words.size() == 4) {
            m_surveys[words[2]] = words[3];
        } else {
            continue;
        }
        // Counts announcements and not distinct records: the start and end of one event add two.
        ++outcome.stored;
    }
}

void KillRunner::verify(KillRunOutcome &outcome) const
{
    int &lost = outcome.lost;
    int &corrupt = outcome.corrupt;
    QStringList &problems = outcome.problems;
    const QString path = QDir(m_folder).filePath(RecordStore::fileName());
    // No file is fine as long as nothing was announced, since the kill may come before the store
    // is created.
    if (!QFileInfo::exists(path)) {
        if (!m_events.empty() || !m_surveys.empty())
            flag(lost, problems, QStringLiteral("the store file is gone"));
        return;
    }
    for (const QString &line : integrityProblems(path))
        flag(corrupt, problems, QStringLiteral("integrity check: ") + line);

    // As the next start opens it.
    RecordStore store(m_folder);
    if (!store.open()) {
        flag(corrupt, problems, QStringLiteral("the store does not open: ") + store.lastError());
        return;
    }
    if (!store.openProblem().isEmpty())
        flag(corrupt, problems, store.openProblem());

    PlaybackRecords records(&store);
    QString error;
    QStringList skipped;
    if (!records.open(&error, &skipped)) {
        flag(corrupt, problems, QStringLiteral("the playback boxes do not open: ") + error);
        return;
    }
    for (const QString &line : skipped)
        flag(corrupt, problems, QStringLiteral("unreadable playback record ") + line);

    for (const auto &[id, expected] : m_events) {
        const PlaybackEventPtr event = records.event(id);
        if (!event) {
            flag(lost, problems, QStringLiteral("event %1 is missing").arg(id));
            continue;
        }
        if ((!expected.contentId.isEmpty() && event->contentId != expected.contentId) ||
            (!expected.sessionId.isEmpty() && event->sessionId != expected.sessionId))
            flag(corrupt, problems, QStringLiteral("event %1 reads back changed").arg(id));
        // Only a missing end is a problem. An event that has ended without an announcement passes,
        // because the kill can fall between the commit and the output line.
        if (expected.ended && (event->isOpen() || event->durationSeconds != expected.durationSeconds))
            flag(lost, problems, QStringLiteral("the end of event %1 is missing").arg(id));
    }
    // An event and its session's count are committed together: a count that differs from the
    // events stored is a half-written commit.
    std::map<QString, qint64> perSession;
    // Goes through all stored events and not just m_events, as a commit that was never announced
    // must be whole too.
    for (const PlaybackEventPtr &event : records.events()) {
        ++perSession[event->sessionId];
        if (!records.session(event->sessionId))
            flag(corrupt, problems, QStringLiteral("event %1 has no session").arg(event->id));
    }
    for (const PlaybackSessionPtr &session : records.sessions()) {
        // A session without events gets 0 from the map, so it passes only with a count of 0.
        if (session->eventCount != perSession[session->id])
            flag(corrupt, problems,
                 QStringLiteral("session %1 counts %2 events, %3 stored")
                     .arg(session->id)
                     .arg(session->eventCount)
                     .arg(perSession[session->id]));
    }

    RecordBox *box = store.box(QString::fromLatin1(SurveySubmissionQueue::kBoxName));
    if (!box) {
        flag(corrupt, problems, QStringLiteral("the survey box does not open: ") + store.lastError());
        return;
    }
    std::map<QString, PendingSurveySubmission> rows;
    for (const RecordBox::Entry &entry : box->entries()) {
        QString why;
        // An unreadable row does not enter rows, so if it was announced it is flagged twice: as
        // corrupt here and as lost below.
        if (auto row = PendingSurveySubmission::fromStored(entry.value, &why))
            rows.emplace(entry.key, std::move(*row));
        else
            flag(corrupt, problems, QStringLiteral("unreadable survey row %1: %2").arg(entry.key, why));
    }
    if (!box->lastError().isEmpty())
        flag(corrupt, problems, box->lastError());
    for (const auto &[id, surveyId] : m_surveys) {
        // The writer announces only the submission's id and survey id, so the payload can be
        // checked for being present but not for its content.
        const auto it = rows.find(id);
        if (it == rows.end())
            flag(lost, problems, QStringLiteral("survey submission %1 is missing").arg(id));
        else if (it->second.surveyId != surveyId || it->second.payload.isEmpty())
            flag(corrupt, problems, QStringLiteral("survey submission %1 reads back changed").arg(id));
    }
}
