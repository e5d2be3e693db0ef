#include "proofofplay/proofofplayfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/redaction.h"
#include "base/timetext.h"

namespace {

// Read and write for the owner, nothing for group or others. There is no execute bit, which a
// folder needs before it can be entered, so tryPrepare adds it there.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QString kDoubleRule = QString(80, QChar(0x2550)); // ═
const QString kSingleRule = QString(80, QChar(0x2500)); // ─
const QString kShortRule = QString(44, QChar(0x2500));

// Event fields and the screen use different words for a missing value: "N/A" here, "null" in
// orNull.
QString orNa(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("N/A");
}

QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

// Ends every line with a newline, the last one too, so the next appended block starts on a line of
// its own. The list "a", "b" gives "a\nb\n", and an empty string in the list gives a blank line.
QByteArray joined(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

// Strictly greater, as sorting needs: two sessions with the same start must not each come before
// the other.
bool byStartNewestFirst(const PlaybackSessionPtr &a, const PlaybackSessionPtr &b)
{
    return a->sessionStartTime > b->sessionStartTime;
}

bool eventByStart(const PlaybackEventPtr &a, const PlaybackEventPtr &b)
{
    return a->startTime < b->startTime;
}

} // namespace

ProofOfPlayFile::ProofOfPlayFile(Clock *clock) : m_clock(clock) {}

// Looked up at each call, so constructing the object without a clock does not touch the shared
// instance.
Clock *ProofOfPlayFile::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

// Affects only text written from now on. A header already in the file keeps the old name until
// rewrite replaces it.
void ProofOfPlayFile::setScreen(std::optional<QString> name, std::optional<QString> id)
{
    m_screenName = std::move(name);
    m_screenId = std::move(id);
}

QString ProofOfPlayFile::timeText(const QDateTime &time)
{
    QString text = localIsoTimeText(time);
    // Index 10 is the separator after a ten-character date, so "YYYY-MM-DDThh:mm" becomes
    // "YYYY-MM-DD hh:mm". The size check leaves shorter text, such as an empty string, untouched
    // and keeps the index in range.
    if (text.size() > 10)
        text[10] = QLatin1Char(' ');
    return text;
}

QString ProofOfPlayFile::durationText(qint64 seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" seconds");
    if (seconds < 3600)
        return QString::number(static_cast<double>(seconds) / 60.0, 'f', 1) + QStringLiteral(" minutes");
    return QString::number(static_cast<double>(seconds) / 3600.0, 'f', 1) + QStringLiteral(" hours");
}

// The result has at most 50 characters: a name of 50 stays whole, while one of 51 becomes its
// first 47 plus three dots.
QString ProofOfPlayFile::shortName(const QString &name)
{
    return name.size() > 50 ? name.left(47) + QStringLiteral("...") : name;
}

// Opens a newly created file, both in tryPrepare and in append. "Created" is the moment of this
// call, and the empty last entry leaves a blank line before the first block.
QStringList ProofOfPlayFile::headerLines() const
{
    return {QStringLiteral("🎬 VITRANA PLAYBACK SESSIONS LOG"),
            kDoubleRule,
            QStringLiteral("Generated for: ") + orNull(m_screenName) + QStringLiteral(" (ID: ") + orNull(m_screenId) +
                QStringLiteral(")"),
            QStringLiteral("Created: ") + timeText(clock()->now()),
            QStringLiteral("Session Rotation: Every %1 minutes").arg(kRotationMinutes),
            kDoubleRule,
            QString()};
}

// Makes the folder and file ready, and sets m_path only once both are, so a failure leaves the
// path as it was. On failure the reason goes into *error, which must not be null. An existing file
// keeps its content, so the log carries on across restarts.
bool ProofOfPlayFile::tryPrepare(const QString &folder, bool ownFolder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("could not create %1").arg(folder);
        return false;
    }
    // What played where is the owner's to read; files of earlier runs may be readable by all.
    if (ownFolder)
        QFile::setPermissions(folder, kOwnerOnly | QFileDevice::ExeOwner);
    // ownFolder is false for the documents folder itself, whose permissions belong to the user's
    // other files as well and are left alone.
    const QString path = folder + QStringLiteral("/playback_sessions.txt");
    if (QFileInfo::exists(path)) {
        QFile::setPermissions(path, kOwnerOnly);
    } else {
        QFile file(path);
        // The permissions go into open, so they apply as the file is created rather than in a
        // later step.
        if (!file.open(QIODevice::WriteOnly, kOwnerOnly) || file.write(joined(headerLines())) < 0) {
            *error = QStringLiteral("could not write %1: %2").arg(path, file.errorString());
            return false;
        }
    }
    m_path = path;
    safePrint(QStringLiteral("📄 Sessions file: ") + path, 1);
    return true;
}

// Tries a folder of its own first, then the documents folder directly. The path is cleared at the
// start, so when both attempts fail the object is left without a file and later appends are
// dropped silently.
bool ProofOfPlayFile::prepare(const QString &documentsDir)
{
    m_path.clear();
    QString error;
    if (tryPrepare(documentsDir + QStringLiteral("/Vitrana"), true, &error))
        return true;
    safePrint(QStringLiteral("❌ Error initializing sessions file: ") + error, 1);
    if (tryPrepare(documentsDir, false, &error))
        return true;
    safePrint(QStringLiteral("❌ Fallback also failed: ") + error, 1);
    return false;
}

// Opens the file anew for each block and closes it on return, so no handle is held between blocks.
// A failure is only logged, and playback code calling this gets no error back.
void ProofOfPlayFile::append(const QStringList &lines)
{
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    // Has to be asked before open, which creates a missing file. If the log was deleted while the
    // program ran, the next block then starts a new one with a header.
    const bool fresh = !file.exists();
    // The conditions run from left to right: open, then the header if the file is new, then the
    // lines. The first failure skips the rest and goes to the log message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly) ||
        (fresh && file.write(joined(headerLines())) < 0) || file.write(joined(lines)) < 0) {
        safePrint(QStringLiteral("❌ Error writing to sessions file: ") + file.errorString(), 1);
    }
}

void ProofOfPlayFile::appendContentStart(const ContentPlaybackEvent &event, const nlohmann::ordered_json &metadata)
{
    const QString start = timeText(event.startTime);
    // The file is read by people and goes into exported archives: a signed media address keeps its
    // query names but not their values.
    const QString data = textForm(redaction::addressQueriesElided(metadata)).left(100) + QStringLiteral("...");
    append(
        {QStringLiteral("▶️ CONTENT STARTED [") + start + QStringLiteral("]"), kSingleRule,
         QStringLiteral("│ Event ID     : ") + event.id, QStringLiteral("│ Session ID   : ") + event.sessionId,
         QStringLiteral("│ Content Type : ") + event.contentType, QStringLiteral("│ Content ID   : ") + event.contentId,
         QStringLiteral("│ Parent Type  : ") + orNa(event.parentContentType),
         QStringLiteral("│ Parent ID    : ") + orNa(event.parentContentId), QStringLiteral("│ Start Time   : ") + start,
         QStringLiteral("│ Data         : ") + data, kSingleRule, QString()});
}

// Takes the name from the caller and shortens it for display. Without an end time the brackets and
// the "End Time" line stay empty, and a missing duration shows as 0.
void ProofOfPlayFile::appendContentEnd(const ContentPlaybackEvent &event, const QString &contentName)
{
    const QString end = event.endTime ? timeText(*event.endTime) : QString();
    append({QStringLiteral("⏹️ CONTENT ENDED [") + end + QStringLiteral("]"), kShortRule,
            QStringLiteral("│ Event ID     : ") + event.id, QStringLiteral("│ Content Type : ") + event.contentType,
            QStringLiteral("│ Content ID   : ") + event.contentId,
            QStringLiteral("│ Content Name : ") + shortName(contentName), QStringLiteral("│ End Time     : ") + end,
            QStringLiteral("│ Duration     : %1 seconds").arg(event.durationSeconds.value_or(0)), kShortRule});
}

// The screen shown is the one from setScreen, not session.screenId, so setScreen has to come first
// or both parts read "null".
void ProofOfPlayFile::appendNewSession(const ContentPlaybackSession &session)
{
    const QString start = timeText(session.sessionStartTime);
    append({QStringLiteral("🆕 NEW SESSION STARTED [") + start + QStringLiteral("]"), kSingleRule,
            QStringLiteral("│ Session ID   : ") + session.id, QStringLiteral("│ Start Time   : ") + start,
            QStringLiteral("│ Screen       : ") + orNull(m_screenName) + QStringLiteral(" (") + orNull(m_screenId) +
                QStringLiteral(")"),
            QStringLiteral("│ Rotation     : Every %1 minutes").arg(kRotationMinutes), kSingleRule, QString()});
}

// The heading carries the time of writing and "Ended At" the stored end, so the two can differ
// when a session is closed late. The event total is the session's own counter, whereas report
// counts the stored events.
void ProofOfPlayFile::appendSessionEnd(const ContentPlaybackSession &session)
{
    append({QStringLiteral("🔄 SESSION ENDED [") + timeText(clock()->now()) + QStringLiteral("]"), kSingleRule,
            QStringLiteral("│ Session ID   : ") + session.id,
            QStringLiteral("│ Ended At     : ") +
                (session.sessionEndTime ? timeText(*session.sessionEndTime) : QStringLiteral("N/A")),
            QStringLiteral("│ Total Events : %1").arg(session.eventCount),
            QStringLiteral("│ Duration     : %1 seconds").arg(session.totalDuration.value_or(0)), kSingleRule,
            QString()});
}

// Builds the complete text without touching the file. The summary covers all stored records, while
// the list below it is capped in sessions and in events per session, so its entries can add up to
// less than the totals.
QStringList ProofOfPlayFile::report(const PlaybackRecords &records) const
{
    // A copy, because the sort below must not reorder the stored records.
    std::vector<PlaybackSessionPtr> sessions = records.sessions();
    const std::vector<PlaybackEventPtr> events = records.events();
    std::stable_sort(sessions.begin(), sessions.end(), byStartNewestFirst);
    const auto active = std::count_if(sessions.begin(), sessions.end(), [](const auto &s) { return s->isActive(); });
    const auto syncedSessions =
        std::count_if(sessions.begin(), sessions.end(), [](const auto &s) { return s->synced; });
    const auto syncedEvents = std::count_if(events.begin(), events.end(), [](const auto &e) { return e->synced; });

    QStringList out{QStringLiteral("🎬 VITRANA PLAYBACK SESSIONS - SINGLE FILE LOG"),
                    kDoubleRule,
                    QStringLiteral("Generated for: ") + orNull(m_screenName) + QStringLiteral(" (ID: ") +
                        orNull(m_screenId) + QStringLiteral(")"),
                    QStringLiteral("Last Updated: ") + timeText(clock()->now()),
                    QStringLiteral("Session Rotation: Every %1 minutes").arg(kRotationMinutes),
                    kDoubleRule,
                    QString(),
                    QStringLiteral("📊 DATABASE SUMMARY:"),
                    kSingleRule,
                    QStringLiteral("Total Sessions   : %1").arg(sessions.size()),
                    QStringLiteral("Total Events     : %1").arg(events.size()),
                    QStringLiteral("Active Sessions  : %1").arg(active),
                    QStringLiteral("Synced Sessions  : %1").arg(syncedSessions),
                    QStringLiteral("Synced Events    : %1").arg(syncedEvents),
                    kSingleRule,
                    QString()};

    if (sessions.empty()) {
        out << QStringLiteral("📭 NO SESSIONS FOUND") << kDoubleRule << QString();
    } else {
        out << QStringLiteral("📋 DETAILED SESSIONS LIST (%1 sessions):").arg(sessions.size()) << kDoubleRule
            << QString();
        // The sort put the newest sessions first, so the cap drops the oldest ones.
        const int listed = std::min<int>(static_cast<int>(sessions.size()), kMaxListedSessions);
        for (int n = 0; n < listed; ++n) {
            const ContentPlaybackSession &session = *sessions[n];
            // Sorted oldest first, unlike the sessions, so the event numbers follow the order of
            // play. The whole list is kept, since "Events Count" shows its full size even when not
            // all events are printed.
            std::vector<PlaybackEventPtr> own = records.eventsOfSession(session.id);
            std::stable_sort(own.begin(), own.end(), eventByStart);
            out << QStringLiteral("📋 SESSION #%1").arg(n + 1) << kDoubleRule
                << QStringLiteral("│ Session ID     : ") + session.id
                << QStringLiteral("│ Screen         : (") + session.screenId + QStringLiteral(")")
                << QStringLiteral("│ Status         : ") +
                       (session.isActive() ? QStringLiteral("🟢 ACTIVE") : QStringLiteral("🔴 COMPLETED"))
                << QStringLiteral("│ Start Time     : ") + timeText(session.sessionStartTime)
                << QStringLiteral("│ End Time       : ") +
                       (session.sessionEndTime ? timeText(*session.sessionEndTime) : QStringLiteral("Still Active"))
                << QStringLiteral("│ Total Duration : ") + durationText(session.totalDuration.value_or(0))
                << QStringLiteral("│ Events Count   : %1").arg(own.size())
                << QStringLiteral("│ Created        : ") + timeText(session.createdAt)
                << QStringLiteral("│ Synced         : ") +
                       (session.synced ? QStringLiteral("✅ Yes") : QStringLiteral("❌ No"))
                << kDoubleRule;
            if (own.empty()) {
                out << QStringLiteral("   └─ 📭 No events in this session") << QString();
            } else {
                // The latest events of a busy session, numbered as they stand in the whole session.
                const int skipped = std::max(0, static_cast<int>(own.size()) - kMaxListedEventsPerSession);
                if (skipped > 0)
                    out << QStringLiteral("   └─ … %1 earlier events not listed").arg(skipped);
                // With a cap of 5 and 8 events, for example, skipped is 3 and e runs from 3 to 7,
                // which prints events #4 to #8. With 5 events or fewer, skipped is 0 and all are
                // printed.
                for (int e = skipped; e < static_cast<int>(own.size()); ++e) {
                    const ContentPlaybackEvent &event = *own[e];
                    out << QStringLiteral("   └─ 📊 EVENT #%1").arg(e + 1)
                        << QStringLiteral("      ├─ Event ID        : ") + event.id
                        << QStringLiteral("      ├─ Content Type    : ") + event.contentType
                        << QStringLiteral("      ├─ Content         : ") + event.contentId
                        << QStringLiteral("      ├─ Parent          : ") + orNa(event.parentContentType) +
                               QStringLiteral(", ") + orNa(event.parentContentId)
                        << QStringLiteral("      ├─ Status          : ") +
                               (event.isOpen() ? QStringLiteral("▶️ PLAYING") : QStringLiteral("⏹️ ENDED"))
                        << QStringLiteral("      ├─ Start Time      : ") + timeText(event.startTime)
                        << QStringLiteral("      ├─ End Time        : ") +
                               (event.endTime ? timeText(*event.endTime) : QStringLiteral("Still Playing"))
                        << QStringLiteral("      ├─ Duration        : ") +
                               (event.durationSeconds ? QStringLiteral("%1 seconds").arg(*event.durationSeconds)
                                                      : QStringLiteral("N/A"))
                        << QStringLiteral("      ├─ Created         : ") +
                               (event.createdAt ? timeText(*event.createdAt) : QStringLiteral("N/A"))
                        << QStringLiteral("      └─ Synced          : ") +
                               (event.synced ? QStringLiteral("✅ Yes") : QStringLiteral("❌ No"));
                }
                out << QString();
            }
            out << QString();
        }
        // Tells the reader how many sessions the cap left out; the line is omitted when none were.
        if (const int older = static_cast<int>(sessions.size()) - listed; older > 0)
            out << QStringLiteral("… %1 older sessions not listed").arg(older) << QString();
    }
    out << QString();
    return out;
}

// Replaces everything in the file, appended blocks included, with a fresh report. Returns false
// when no file was prepared or any step failed.
bool ProofOfPlayFile::rewrite(const PlaybackRecords &records)
{
    if (m_path.isEmpty())
        return false;
    const QStringList lines = report(records);
    // QSaveFile writes to a temporary file and puts it in place of the log only on commit. If an
    // earlier step fails, commit is not reached, the temporary file is discarded and the previous
    // log stays as it was.
    QSaveFile file(m_path);
    // The new file takes the old one's permissions, or the umask's when it went missing.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) || file.write(joined(lines)) < 0 ||
        !file.commit()) {
        safePrint(QStringLiteral("❌ Error writing sessions to file: ") + file.errorString(), 1);
        return false;
    }
    // These are the totals in the store, which can be higher than the number of sessions and
    // events listed in the report.
    safePrint(
        QStringLiteral("💾 Wrote %1 sessions, %2 events to file").arg(records.sessionCount()).arg(records.eventCount()),
        3);
    return true;
}
