#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

#include <nlohmann/json.hpp>

#include "proofofplay/playbackrecords.h"

class Clock;

// The readable proof-of-play log a technician opens on the device: one block appended per
// happening, and every minute a rewrite that replaces the file with a report built from the
// boxes. The report lists only the newest sessions and, per session, its latest events, so the
// file stays small however long records wait for the server. A file failure is logged and never
// stops the recording.
class ProofOfPlayFile {
public:
    static constexpr int kRotationMinutes = 3;
    // What the rewritten report lists in detail; the summary still counts everything.
    static constexpr int kMaxListedSessions = 10;
    static constexpr int kMaxListedEventsPerSession = 50;

    // nullptr: Clock::instance() at each use.
    explicit ProofOfPlayFile(Clock *clock = nullptr);

    // The names shown in the header lines; absent prints as "null".
    void setScreen(std::optional<QString> name, std::optional<QString> id);

    // documentsDir + "/Vitrana/playback_sessions.txt", the folder created when missing, and the
    // header written when the file does not exist. Falls back to documentsDir +
    // "/playback_sessions.txt"; when that fails too there is no file and every write does nothing.
    bool prepare(const QString &documentsDir);
    bool hasFile() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    void appendContentStart(const ContentPlaybackEvent &event, const nlohmann::ordered_json &metadata);
    void appendContentEnd(const ContentPlaybackEvent &event, const QString &contentName);
    void appendNewSession(const ContentPlaybackSession &session);
    void appendSessionEnd(const ContentPlaybackSession &session);

    // Replaces the file's content with report(); the old content stays when the write fails.
    bool rewrite(const PlaybackRecords &records);
    // The rewritten file's lines, each to be ended by a line feed.
    QStringList report(const PlaybackRecords &records) const;

    // "YYYY-MM-DD HH:MM:SS.mmm" in local time.
    static QString timeText(const QDateTime &time);
    // "45 seconds", "3.0 minutes", "1.5 hours".
    static QString durationText(qint64 seconds);
    // Names longer than 50 characters become their first 47 and "...".
    static QString shortName(const QString &name);

private:
    Clock *clock() const;
    QStringList headerLines() const;
    // ownFolder: the folder is the player's own, made owner-only too.
    bool tryPrepare(const QString &folder, bool ownFolder, QString *error);
    void append(const QStringList &lines);

    Clock *m_clock;
    QString m_path;
    std::optional<QString> m_screenName;
    std::optional<QString> m_screenId;
};
