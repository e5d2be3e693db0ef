/*
 * Holds playback sessions and their events in memory and writes changed ones to two store boxes
 * later. open() reads both boxes through the adapters, and index() files each record under its id
 * and in the sets that answer the queries. saveAll() files a record again, marks its id dirty and
 * queues one flush(), which writes the state the records have at that moment in a single
 * transaction. A record changed without a save is neither filed anew nor marked for writing.
 * prune() deletes from the store first and from memory only once that has succeeded.
 */
#include "proofofplay/playbackrecords.h"

#include <QTimeZone>

#include <algorithm>

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "base/timetext.h"
#include "storage/recordstore.h"

namespace {

using Json = nlohmann::ordered_json;

// An absent value is written as an explicit null, so the key is there in the stored object.
// FieldReader::find() treats null and a missing key alike, so both forms read back as absent.
Json optionalText(const std::optional<QString> &text)
{
    return text ? toJson(*text) : Json(nullptr);
}

Json timeValue(const QDateTime &time)
{
    return toJson(playbackTimeText(time));
}

Json optionalTime(const std::optional<QDateTime> &time)
{
    return time ? timeValue(*time) : Json(nullptr);
}

Json optionalInt(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

void setError(QString *out, const QString &error)
{
    if (out)
        *out = error;
}

// Field readers of a stored record. A mandatory field that is missing, null or of another kind
// ends the read; an optional one of the wrong kind reads as absent.
class FieldReader {
public:
    // Keeps a reference to the stored JSON and the bare kind pointer, so both must outlive the
    // reader.
    FieldReader(const Json &stored, const char *kind) : m_stored(stored), m_kind(kind) {}

    // The record read, or none with the first problem in *error.
    template <typename T> std::optional<T> result(T record, QString *error) const
    {
        // After a failure the record is partly filled with defaults, so it is handed out only when
        // no mandatory field has failed.
        if (m_error.isEmpty())
            return record;
        setError(error, m_error);
        return std::nullopt;
    }

    // Each mandatory reader wraps its optional twin. A failure is noted and a default returned,
    // which lets the adapters read field after field without a check in between and ask result()
    // once at the end.
    QString text(const char *key) { return mandatory(key, optionalText(key)); }
    std::optional<QString> optionalText(const char *key) const
    {
        const auto text = optionalOf<std::string>(key, &Json::is_string);
        return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
    }
    QDateTime time(const char *key) { return mandatory(key, optionalTime(key)); }
    std::optional<QDateTime> optionalTime(const char *key) const
    {
        const auto text = optionalText(key);
        // Text that is not a date gives none, just like a missing key. Through time() the same
        // text therefore fails the whole read.
        return text ? parsePlaybackTime(*text) : std::nullopt;
    }
    qint64 integer(const char *key) { return mandatory(key, optionalInteger(key)); }
    std::optional<qint64> optionalInteger(const char *key) const
    {
        // A number written with a fraction, such as 180.0, is a float to the JSON library and so
        // reads as absent, not as 180.
        return optionalOf<qint64>(key, &Json::is_number_integer);
    }
    bool truth(const char *key) { return mandatory(key, optionalOf<bool>(key, &Json::is_boolean)); }

private:
    // The value when present and of the kind, else none.
    template <typename T> std::optional<T> optionalOf(const char *key, bool (Json::*isKind)() const noexcept) const
    {
        const Json *value = find(key);
        if (!value || !(value->*isKind)())
            return std::nullopt;
        return value->get<T>();
    }
    // A mandatory field: none fails the read and gives the kind's default.
    template <typename T> T mandatory(const char *key, std::optional<T> value)
    {
        if (!value)
            fail(key);
        return std::move(value).value_or(T{});
    }
    const Json *find(const char *key) const
    {
        // A stored value that is no object has no fields at all, so the first mandatory one fails
        // the read instead of the lookup misbehaving.
        if (!m_stored.is_object())
            return nullptr;
        const auto it = m_stored.find(key);
        return it == m_stored.end() || it->is_null() ? nullptr : &*it;
    }
    void fail(const char *key)
    {
        // Only the first failure is kept, so the message names the earliest bad field in the
        // adapter's reading order.
        if (m_error.isEmpty())
            m_error =
                QStringLiteral("type error: %1 without a valid \"%2\"").arg(QLatin1String(m_kind), QLatin1String(key));
    }

    const Json &m_stored;
    const char *m_kind;
    QString m_error;
};

void printWriteError(const QString &error)
{
    safePrint(QStringLiteral("❌ Error writing playback records: ") + error, 1);
}

// Hands every record of the box that reads back to take; the others stay in the box and are named
// in *skipped.
template <typename Adapter, typename Take>
void readBox(const RecordBox &box, const char *boxName, QStringList *skipped, Take take)
{
    const std::vector<RecordBox::Entry> stored = box.entries();
    // The box's error can only be asked after entries(). It is reported among the skipped ones,
    // and whatever entries did come back are still read.
    if (!box.lastError().isEmpty() && skipped)
        skipped->append(box.lastError());
    for (const RecordBox::Entry &entry : stored) {
        QString why;
        auto record = Adapter::read(entry.value, &why);
        // One unreadable record must not cost the others: it is named with its box, key and
        // reason, and the loop goes on.
        if (!record) {
            if (skipped)
                skipped->append(QStringLiteral("%1 %2: %3").arg(QLatin1String(boxName), entry.key, why));
            continue;
        }
        take(std::move(*record));
    }
}

// The stored form of each record named in ids that is still held.
template <typename Adapter, typename Ptr>
std::vector<RecordBox::Entry> storedEntries(const std::set<QString> &ids, const std::map<QString, Ptr> &records)
{
    // The records are serialised here and now, so a record saved several times since the last
    // commit is written once, in its latest state. An id without a held record is left out.
    std::vector<RecordBox::Entry> out;
    out.reserve(ids.size());
    for (const QString &id : ids) {
        if (const auto it = records.find(id); it != records.end())
            out.push_back({id, Adapter::write(*it->second)});
    }
    return out;
}

template <typename Ptr> std::vector<Ptr> allRecords(const std::map<QString, Ptr> &records)
{
    std::vector<Ptr> out;
    out.reserve(records.size());
    for (const auto &[id, record] : records)
        out.push_back(record);
    return out;
}

template <typename Ptr> std::vector<Ptr> recordsOf(const std::set<QString> &ids, const std::map<QString, Ptr> &records)
{
    std::vector<Ptr> out;
    // at() throws for an unknown id. The id sets may therefore name only records that are in the
    // map, which index() and prune() keep true by changing both together.
    for (const QString &id : ids)
        out.push_back(records.at(id));
    return out;
}

template <typename Ptr> Ptr recordOrNull(const std::map<QString, Ptr> &records, const QString &id)
{
    const auto it = records.find(id);
    return it == records.end() ? nullptr : it->second;
}

} // namespace

QString playbackTimeText(const QDateTime &utc)
{
    return utcIsoTimeText(utc);
}

std::optional<QDateTime> parsePlaybackTime(const QString &text)
{
    // Text without a zone is taken as local time by Qt and then converted. Stored times end in
    // "Z", so they read as UTC whatever zone the machine is in.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

qint64 playbackMsSince(const QDateTime &startUtc, std::optional<qint64> startMonoMs, const QDateTime &nowUtc,
                       qint64 nowMonoMs)
{
    // With a monotonic start of 5000 and a reading of 7500 the result is 2500, even if the wall
    // clock was changed meanwhile. Without that start, a wall clock set back behind the start
    // gives a negative difference, which becomes 0.
    const qint64 ms = startMonoMs ? nowMonoMs - *startMonoMs : startUtc.msecsTo(nowUtc);
    return std::max<qint64>(0, ms);
}

// ---- ContentPlaybackSession -----------------------------------------------------------------

void ContentPlaybackSession::endSession(const QDateTime &nowUtc, std::optional<qint64> measuredSeconds)
{
    // An end that is already set stays, so a second call recalculates the total but does not move
    // the end.
    if (!sessionEndTime)
        sessionEndTime = nowUtc.toUTC();
    qint64 actual = measuredSeconds ? *measuredSeconds : sessionStartTime.secsTo(*sessionEndTime);
    // A clock set back must not give a negative total; the end follows the measured total.
    actual = std::max<qint64>(0, actual);
    // Start 09:00:00, now 08:59:00 and 120 measured seconds move the end to 09:02:00. Without a
    // measured value the total is 0 and the end falls on the start. This must come before the snap
    // below, so that the end follows the real duration.
    if (*sessionEndTime < sessionStartTime)
        sessionEndTime = sessionStartTime.addSecs(actual);
    // 171 is 9 away from 180 and is stored as 180, and so is 190; 191 and 169 stay as they are.
    // Only the total is rounded: the end time keeps the actual length, so the two may differ by up
    // to 10 seconds.
    const qint64 stored = std::llabs(actual - kNominalSeconds) <= kSnapToleranceSeconds ? kNominalSeconds : actual;
    totalDuration = stored;
    safePrint(QStringLiteral("⏰ Session ended. Using duration: %1 seconds (Actual was: %2)").arg(stored).arg(actual),
              3);
}

void ContentPlaybackSession::markAsSynced(const QDateTime &nowUtc)
{
    // Changes the instance in memory only; the caller has to save the session for the mark to
    // reach the store.
    synced = true;
    syncedAt = nowUtc.toUTC();
}

// ---- adapters -------------------------------------------------------------------------------

nlohmann::ordered_json ContentPlaybackSessionAdapter::write(const ContentPlaybackSession &session)
{
    // startMonoMs is left out on purpose: a monotonic reading has no meaning in a later run. A
    // session read back has none, so its duration falls back to the wall clock.
    Json out = Json::object();
    out["id"] = toJson(session.id);
    out["screenId"] = toJson(session.screenId);
    out["sessionStartTime"] = timeValue(session.sessionStartTime);
    out["sessionEndTime"] = optionalTime(session.sessionEndTime);
    out["totalDuration"] = optionalInt(session.totalDuration);
    out["createdAt"] = timeValue(session.createdAt);
    out["synced"] = session.synced;
    out["syncedAt"] = optionalTime(session.syncedAt);
    out["eventCount"] = session.eventCount;
    return out;
}

std::optional<ContentPlaybackSession> ContentPlaybackSessionAdapter::read(const nlohmann::ordered_json &stored,
                                                                          QString *error)
{
    // The keys must match those in write() letter by letter. A mandatory field added here makes
    // every record stored without it unreadable, so new fields are better read as optional.
    FieldReader in(stored, "session");
    ContentPlaybackSession session;
    session.id = in.text("id");
    session.screenId = in.text("screenId");
    session.sessionStartTime = in.time("sessionStartTime");
    session.sessionEndTime = in.optionalTime("sessionEndTime");
    session.totalDuration = in.optionalInteger("totalDuration");
    session.createdAt = in.time("createdAt");
    session.synced = in.truth("synced");
    session.syncedAt = in.optionalTime("syncedAt");
    session.eventCount = in.integer("eventCount");
    return in.result(std::move(session), error);
}

nlohmann::ordered_json ContentPlaybackEventAdapter::write(const ContentPlaybackEvent &event)
{
    Json out = Json::object();
    out["id"] = toJson(event.id);
    out["sessionId"] = toJson(event.sessionId);
    out["contentType"] = toJson(event.contentType);
    out["contentId"] = toJson(event.contentId);
    out["parentContentType"] = optionalText(event.parentContentType);
    out["parentContentId"] = optionalText(event.parentContentId);
    out["startTime"] = timeValue(event.startTime);
    out["endTime"] = optionalTime(event.endTime);
    out["durationSeconds"] = optionalInt(event.durationSeconds);
    out["synced"] = event.synced;
    out["syncedAt"] = optionalTime(event.syncedAt);
    out["createdAt"] = optionalTime(event.createdAt);
    out["extraInfo"] = optionalText(event.extraInfo);
    return out;
}

std::optional<ContentPlaybackEvent> ContentPlaybackEventAdapter::read(const nlohmann::ordered_json &stored,
                                                                      QString *error)
{
    FieldReader in(stored, "event");
    ContentPlaybackEvent event;
    event.id = in.text("id");
    event.sessionId = in.text("sessionId");
    event.contentType = in.text("contentType");
    event.contentId = in.text("contentId");
    event.parentContentType = in.optionalText("parentContentType");
    event.parentContentId = in.optionalText("parentContentId");
    event.startTime = in.time("startTime");
    event.endTime = in.optionalTime("endTime");
    event.durationSeconds = in.optionalInteger("durationSeconds");
    event.synced = in.truth("synced");
    event.syncedAt = in.optionalTime("syncedAt");
    // Optional here, while a session cannot be read without its createdAt: an event lacking the
    // time is still accepted.
    event.createdAt = in.optionalTime("createdAt");
    event.extraInfo = in.optionalText("extraInfo");
    return in.result(std::move(event), error);
}

// ---- PlaybackRecords ------------------------------------------------------------------------

PlaybackRecords::PlaybackRecords(RecordStore *store)
    : m_store(store ? store : RecordStore::instance()), m_flushContext(std::make_unique<QObject>())
{
    // A replaced store file keeps only the records that still read, and every record is held here:
    // all of them are written again. Queued, so that a commit under way when the damage showed
    // ends before.
    QObject::connect(
        m_store, &RecordStore::repaired, m_flushContext.get(),
        [this] {
            // Before open() there is no box to write to, and the maps do not yet hold what the
            // store has.
            if (!m_open)
                return;
            // Unchanged records are marked too, because the replaced file may have lost any of
            // them, not just those waiting for a commit.
            for (const auto &[id, session] : m_sessions)
                m_dirtySessions.insert(id);
            for (const auto &[id, event] : m_events)
                m_dirtyEvents.insert(id);
            if (!flush())
                printWriteError(m_lastError);
        },
        Qt::QueuedConnection);
}

PlaybackRecords::~PlaybackRecords()
{
    // The last chance to write what is queued. A refusal can only be printed, as the records in
    // memory go away with this object.
    if (!flush())
        printWriteError(m_lastError);
}

bool PlaybackRecords::open(QString *error, QStringList *skipped)
{
    // A repeated call does not read the boxes again and leaves *error and *skipped untouched.
    if (m_open)
        return true;
    m_lastError.clear();
    RecordBox *sessions = m_store->box(QString::fromLatin1(kSessionsBox));
    // The second box is not asked for once the first has failed, so lastError() below still tells
    // about the first failure.
    RecordBox *events = sessions ? m_store->box(QString::fromLatin1(kEventsBox)) : nullptr;
    if (!sessions || !events) {
        m_lastError = m_store->lastError();
        setError(error, m_lastError);
        return false;
    }
    // The boxes were read before only when an earlier open failed half-way; start clean.
    m_sessions.clear();
    m_events.clear();
    m_activeSessions.clear();
    m_openEvents.clear();
    m_eventsBySession.clear();

    // Records go straight to index() and not through saveAll(), so reading them does not mark them
    // dirty and opening writes nothing back.
    readBox<ContentPlaybackSessionAdapter>(*sessions, kSessionsBox, skipped, [this](ContentPlaybackSession session) {
        index(std::make_shared<ContentPlaybackSession>(std::move(session)));
    });
    readBox<ContentPlaybackEventAdapter>(*events, kEventsBox, skipped, [this](ContentPlaybackEvent event) {
        index(std::make_shared<ContentPlaybackEvent>(std::move(event)));
    });
    m_sessionsBox = sessions;
    m_eventsBox = events;
    // Set last, after both box pointers, because flush() and prune() use those pointers without a
    // check once this is true.
    m_open = true;
    return true;
}

// Runs on every save, not just for new records: a session that has ended since leaves the active
// set here. Another instance with the same id takes the place of the held one.
void PlaybackRecords::index(const PlaybackSessionPtr &session)
{
    m_sessions[session->id] = session;
    if (session->isActive())
        m_activeSessions.insert(session->id);
    else
        m_activeSessions.erase(session->id);
}

void PlaybackRecords::index(const PlaybackEventPtr &event)
{
    // When another instance replaces a held one and names a different session, the id must leave
    // the old session's set first, or eventsOfSession() would return it there too. After the next
    // assignment the old session id is out of reach.
    if (const auto it = m_events.find(event->id); it != m_events.end() && it->second->sessionId != event->sessionId)
        m_eventsBySession[it->second->sessionId].erase(event->id);
    m_events[event->id] = event;
    m_eventsBySession[event->sessionId].insert(event->id);
    if (event->isOpen())
        m_openEvents.insert(event->id);
    else
        m_openEvents.erase(event->id);
}

std::vector<PlaybackSessionPtr> PlaybackRecords::sessions() const
{
    return allRecords(m_sessions);
}

std::vector<PlaybackEventPtr> PlaybackRecords::events() const
{
    return allRecords(m_events);
}

// The result is a list of its own, so a caller may end and save sessions while walking it,
// although each save changes the active set.
std::vector<PlaybackSessionPtr> PlaybackRecords::activeSessions() const
{
    return recordsOf(m_activeSessions, m_sessions);
}

std::vector<PlaybackEventPtr> PlaybackRecords::openEvents() const
{
    return recordsOf(m_openEvents, m_events);
}

std::vector<PlaybackEventPtr> PlaybackRecords::eventsOfSession(const QString &sessionId) const
{
    // Events are found by the session id they carry, whether or not that session is held. An
    // unknown id gives an empty list.
    const auto it = m_eventsBySession.find(sessionId);
    if (it == m_eventsBySession.end())
        return {};
    return recordsOf(it->second, m_events);
}

PlaybackSessionPtr PlaybackRecords::session(const QString &id) const
{
    return recordOrNull(m_sessions, id);
}

PlaybackEventPtr PlaybackRecords::event(const QString &id) const
{
    return recordOrNull(m_events, id);
}

bool PlaybackRecords::save(const PlaybackSessionPtr &session)
{
    return saveAll({session}, {});
}

bool PlaybackRecords::save(const PlaybackEventPtr &event)
{
    return saveAll({}, {event});
}

// The pointers are dereferenced at once and must not be null. Both save() overloads come through
// here, so a session and its events can share one call and one commit.
bool PlaybackRecords::saveAll(const std::vector<PlaybackSessionPtr> &sessions,
                              const std::vector<PlaybackEventPtr> &events)
{
    for (const auto &session : sessions) {
        index(session);
        m_dirtySessions.insert(session->id);
    }
    for (const auto &event : events) {
        index(event);
        m_dirtyEvents.insert(event->id);
    }
    // Tested only after the records are filed, so lookups find them even when the call returns
    // false.
    if (!m_open) {
        m_lastError = QStringLiteral("The playback boxes are not open");
        return false;
    }
    scheduleFlush();
    return true;
}

void PlaybackRecords::scheduleFlush()
{
    // A burst of saves queues one commit: the first sets the flag, and those that follow before it
    // runs just add their ids to the dirty sets.
    if (m_flushQueued || !hasPendingWrites())
        return;
    m_flushQueued = true;
    // The call is bound to m_flushContext, which this object owns. Qt drops calls still queued for
    // a destroyed receiver, so the lambda cannot run on a PlaybackRecords that is gone.
    QMetaObject::invokeMethod(
        m_flushContext.get(),
        [this] {
            // Cleared before the commit so that later saves can queue again even if this one is
            // refused. A refused commit is not retried by itself: it waits for the next save, a
            // flush() or the destructor.
            m_flushQueued = false;
            if (!flush())
                printWriteError(m_lastError);
        },
        Qt::QueuedConnection);
}

bool PlaybackRecords::flush()
{
    // Also true while the boxes are closed, so true means that nothing failed, not that something
    // was written.
    if (!m_open || !hasPendingWrites())
        return true;
    const auto sessions = storedEntries<ContentPlaybackSessionAdapter>(m_dirtySessions, m_sessions);
    const auto events = storedEntries<ContentPlaybackEventAdapter>(m_dirtyEvents, m_events);
    // Sessions and events go into the same transaction. An empty list skips its box, and a refusal
    // by the first box keeps the second from being tried.
    const bool ok = m_store->transaction([&] {
        return (sessions.empty() || m_sessionsBox->putMany(sessions)) &&
               (events.empty() || m_eventsBox->putMany(events));
    });
    if (!ok) {
        m_lastError = m_store->lastError();
        return false;
    }
    // The ids are forgotten only after a successful commit; on the failure path above they stay
    // dirty and are written again next time.
    m_dirtySessions.clear();
    m_dirtyEvents.clear();
    m_lastError.clear();
    return true;
}

PlaybackRecords::PruneResult PlaybackRecords::prune(const QDateTime &nowUtc, qint64 keepMs)
{
    PruneResult result;
    if (!m_open)
        return result;
    // With 24 hours to keep and now at Tuesday 12:00, the cutoff is Monday 12:00. A record that
    // ended exactly then is already old enough.
    const QDateTime cutoff = nowUtc.toUTC().addMSecs(-keepMs);
    QStringList eventIds;
    for (const auto &[id, event] : m_events) {
        // An open event has no end and stays however old it is, and so does one that has not been
        // sent.
        if (event->synced && event->endTime && *event->endTime <= cutoff)
            eventIds.append(id);
    }
    QStringList sessionIds;
    for (const auto &[id, session] : m_sessions) {
        if (!session->synced || !session->sessionEndTime || *session->sessionEndTime > cutoff)
            continue;
        // A session stays while one of its events still has to be sent: the resend pass finds
        // those events through their session.
        bool waiting = false;
        if (const auto it = m_eventsBySession.find(id); it != m_eventsBySession.end()) {
            for (const QString &eventId : it->second) {
                // Only unsent events hold a session back. One that was sent but ended too recently
                // to go may outlive its session and is pruned later by its own end time.
                if (!m_events.at(eventId)->synced) {
                    waiting = true;
                    break;
                }
            }
        }
        if (!waiting)
            sessionIds.append(id);
    }
    // Spares the cost of a commit when there is nothing to remove.
    if (eventIds.isEmpty() && sessionIds.isEmpty())
        return result;

    // The store goes first: if it refuses, memory is untouched and the records can be pruned
    // another time.
    const bool ok = m_store->transaction([&] {
        return (eventIds.isEmpty() || m_eventsBox->removeMany(eventIds)) &&
               (sessionIds.isEmpty() || m_sessionsBox->removeMany(sessionIds));
    });
    if (!ok) {
        // The counts stay 0 as when nothing was due, so lastError() is what tells a caller about
        // the refusal.
        m_lastError = m_store->lastError();
        return result;
    }
    for (const QString &id : eventIds) {
        // A change still waiting to be written goes with the record. Otherwise the id would keep
        // hasPendingWrites() true for a record that no longer exists.
        m_dirtyEvents.erase(id);
        // The lookup always hits, since the ids were collected from this map above. The entry is
        // erased last because its session id is needed to find the set it belongs to.
        const auto it = m_events.find(id);
        const auto bySession = m_eventsBySession.find(it->second->sessionId);
        if (bySession != m_eventsBySession.end()) {
            bySession->second.erase(id);
            // Empty sets are removed, or the map would grow by one entry for every session ever
            // pruned.
            if (bySession->second.empty())
                m_eventsBySession.erase(bySession);
        }
        m_openEvents.erase(id);
        m_events.erase(it);
    }
    // The session's entry in m_eventsBySession is left alone: it may still list sent events that
    // are too recent to remove.
    for (const QString &id : sessionIds) {
        m_dirtySessions.erase(id);
        m_sessions.erase(id);
        m_activeSessions.erase(id);
    }
    result.events = static_cast<int>(eventIds.size());
    result.sessions = static_cast<int>(sessionIds.size());
    return result;
}
