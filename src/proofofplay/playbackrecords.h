#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

class RecordBox;
class RecordStore;

// One playback session: about three minutes of what the screen played. Active while
// sessionEndTime is absent. All date-times are UTC.
struct ContentPlaybackSession {
    static constexpr int kTypeId = 10;
    static constexpr int kFieldCount = 9;
    // A session ended this close to the rotation period counts as a full one.
    static constexpr qint64 kNominalSeconds = 180;
    static constexpr qint64 kSnapToleranceSeconds = 10;

    QString id;
    QString screenId;
    QDateTime sessionStartTime;
    std::optional<QDateTime> sessionEndTime;
    std::optional<qint64> totalDuration;
    QDateTime createdAt;
    bool synced = false;
    std::optional<QDateTime> syncedAt;
    qint64 eventCount = 0;

    // Not stored: the monotonic reading at creation, known only for sessions of this run. Durations
    // are measured on it so that a wall clock set back or forward cannot bend them.
    std::optional<qint64> startMonoMs;

    bool isActive() const { return !sessionEndTime.has_value(); }

    // Sets the end to nowUtc unless one is set, then the total: measuredSeconds when given (the
    // monotonic duration), else the whole seconds from start to end; never below 0, and 180 when
    // within 10 seconds of it. An end before the start (the clock went back) is moved to start +
    // total so that the record stays consistent.
    void endSession(const QDateTime &nowUtc, std::optional<qint64> measuredSeconds = std::nullopt);
    void incrementEventCount() { ++eventCount; }
    void markAsSynced(const QDateTime &nowUtc);
};

// One content item shown, from its start to its end. Open while endTime is absent.
struct ContentPlaybackEvent {
    static constexpr int kTypeId = 11;
    static constexpr int kFieldCount = 13;

    QString id;
    QString sessionId;
    QString contentType;
    QString contentId;
    std::optional<QString> parentContentType;
    std::optional<QString> parentContentId;
    QDateTime startTime;
    std::optional<QDateTime> endTime;
    std::optional<qint64> durationSeconds;
    bool synced = false;
    std::optional<QDateTime> syncedAt;
    std::optional<QDateTime> createdAt;
    std::optional<QString> extraInfo;

    // Not stored; see ContentPlaybackSession::startMonoMs.
    std::optional<qint64> startMonoMs;

    bool isOpen() const { return !endTime.has_value(); }
};

using PlaybackSessionPtr = std::shared_ptr<ContentPlaybackSession>;
using PlaybackEventPtr = std::shared_ptr<ContentPlaybackEvent>;

// Stored form of a session: a JSON object with every field by name, absent ones as null, date-times
// as UTC text. Reading ignores unknown keys; a missing or null mandatory field fails.
class ContentPlaybackSessionAdapter {
public:
    static constexpr int typeId = ContentPlaybackSession::kTypeId;
    static nlohmann::ordered_json write(const ContentPlaybackSession &session);
    static std::optional<ContentPlaybackSession> read(const nlohmann::ordered_json &stored, QString *error = nullptr);
};

class ContentPlaybackEventAdapter {
public:
    static constexpr int typeId = ContentPlaybackEvent::kTypeId;
    static nlohmann::ordered_json write(const ContentPlaybackEvent &event);
    static std::optional<ContentPlaybackEvent> read(const nlohmann::ordered_json &stored, QString *error = nullptr);
};

// The two playback boxes of one record store, read once into memory and written behind. Lookups
// never touch the disk, and saves are committed together in one transaction on the next turn of
// the event loop (or at flush()): a durable commit costs a disk sync of several milliseconds,
// which a content start or end must not wait for, and a burst of saves (a template starting its
// elements) shares one. The records handed out are the box's own instances: change one, then save
// it. The store must outlive this object, whose destruction writes what is pending.
class PlaybackRecords {
public:
    static constexpr const char *kSessionsBox = "content_playback_sessions";
    static constexpr const char *kEventsBox = "content_playback_events";
    // What the server has had is kept this long after it ended, then pruned.
    static constexpr qint64 kKeepSentMs = 24LL * 3600 * 1000;

    // nullptr: RecordStore::instance().
    explicit PlaybackRecords(RecordStore *store = nullptr);
    ~PlaybackRecords();
    PlaybackRecords(const PlaybackRecords &) = delete;
    PlaybackRecords &operator=(const PlaybackRecords &) = delete;

    // Opens both boxes and reads their records; true when both are open (already or now). Records
    // that do not read back are left in their box and named in *skipped.
    bool open(QString *error = nullptr, QStringList *skipped = nullptr);
    bool isOpen() const { return m_open; }
    RecordStore *store() const { return m_store; }

    // Ascending by id (the boxes' iteration order).
    std::vector<PlaybackSessionPtr> sessions() const;
    std::vector<PlaybackEventPtr> events() const;
    std::vector<PlaybackSessionPtr> activeSessions() const;
    std::vector<PlaybackEventPtr> openEvents() const;
    std::vector<PlaybackEventPtr> eventsOfSession(const QString &sessionId) const;
    PlaybackSessionPtr session(const QString &id) const;
    PlaybackEventPtr event(const QString &id) const;
    qint64 sessionCount() const { return static_cast<qint64>(m_sessions.size()); }
    qint64 eventCount() const { return static_cast<qint64>(m_events.size()); }

    // Queue the records for the next commit; false only while the boxes are not open. The records
    // stay in memory either way, so nothing of this run is dropped.
    bool save(const PlaybackSessionPtr &session);
    bool save(const PlaybackEventPtr &event);
    bool saveAll(const std::vector<PlaybackSessionPtr> &sessions, const std::vector<PlaybackEventPtr> &events);
    // Commits every queued record in one transaction now. A refused commit keeps them queued for
    // the next one (false, lastError()).
    bool flush();
    bool hasPendingWrites() const { return !m_dirtySessions.empty() || !m_dirtyEvents.empty(); }

    struct PruneResult {
        int sessions = 0;
        int events = 0;
    };
    // Removes events that were sent and ended more than keepMs before nowUtc, and sessions that
    // were sent and ended that long ago once none of their events waits to be sent.
    PruneResult prune(const QDateTime &nowUtc, qint64 keepMs = kKeepSentMs);

    QString lastError() const { return m_lastError; }

private:
    void index(const PlaybackSessionPtr &session);
    void index(const PlaybackEventPtr &event);
    void scheduleFlush();

    RecordStore *m_store;
    RecordBox *m_sessionsBox = nullptr;
    RecordBox *m_eventsBox = nullptr;
    bool m_open = false;
    std::map<QString, PlaybackSessionPtr> m_sessions;
    std::map<QString, PlaybackEventPtr> m_events;
    std::set<QString> m_activeSessions;
    std::set<QString> m_openEvents;
    std::map<QString, std::set<QString>> m_eventsBySession;
    std::set<QString> m_dirtySessions;
    std::set<QString> m_dirtyEvents;
    std::unique_ptr<QObject> m_flushContext; // receives the queued commit
    bool m_flushQueued = false;
    QString m_lastError;
};

// UTC text of a record time ("2026-01-15T09:00:00.123Z") and back; none for what does not read.
QString playbackTimeText(const QDateTime &utc);
std::optional<QDateTime> parsePlaybackTime(const QString &text);

// Whole milliseconds from a record's start to now: on the monotonic clock when the record began in
// this run, else on the wall clock; never below 0.
qint64 playbackMsSince(const QDateTime &startUtc, std::optional<qint64> startMonoMs, const QDateTime &nowUtc,
                       qint64 nowMonoMs);
inline qint64 playbackSecondsSince(const QDateTime &startUtc, std::optional<qint64> startMonoMs,
                                   const QDateTime &nowUtc, qint64 nowMonoMs)
{
    return playbackMsSince(startUtc, startMonoMs, nowUtc, nowMonoMs) / 1000;
}
