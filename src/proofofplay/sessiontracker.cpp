/*
 * Records what a screen plays as events grouped into sessions of limited length, and passes them
 * to the record store, a readable log file and a sync with the server. initialize() prepares the
 * file, opens the boxes and starts three timers, which rewrite the file, rotate sessions and sync.
 * A content start finds or creates the session it belongs to, and a content end closes the
 * matching open event. Sessions and events are shared objects changed in place, so a change
 * reaches the disk only through a later save. Lengths are measured on the monotonic clock where
 * both readings exist, while the wall clock supplies the stored times.
 */
#include "proofofplay/sessiontracker.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/uncaughterrors.h"

namespace {

// Set through setInstance() and not owned here. Whoever sets it must put nullptr back before
// destroying the tracker, or instance() returns a dangling reference.
SessionTracker *g_override = nullptr;

// For log lines only. An id of 8 characters or fewer comes back whole; lookups and comparisons use
// the full id.
QString shortId(const QString &id)
{
    return id.left(8);
}

// Oldest first, so callers take back() as the newest session. Sessions with equal start times keep
// the order they came in.
void sortByStart(std::vector<PlaybackSessionPtr> &sessions)
{
    std::stable_sort(sessions.begin(), sessions.end(), [](const PlaybackSessionPtr &a, const PlaybackSessionPtr &b) {
        return a->sessionStartTime < b->sessionStartTime;
    });
}

} // namespace

// The store and the file are built from m_deps, not from the parameter, which has been moved from
// by then. This needs m_deps to be declared before them in the class.
SessionTracker::SessionTracker(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_records(m_deps.store), m_file(m_deps.clock)
{
    // The callback lets the sync open the boxes on demand, through the same path that closes
    // leftovers and prunes. It captures this, so the sync must not outlive the tracker.
    m_sync = std::make_unique<PlaybackSync>(
        m_records, [this] { return openBoxes(); }, m_deps.clock, m_deps.deviceKey, m_deps.realm);
}

SessionTracker::~SessionTracker()
{
    stopTimers();
}

SessionTracker &SessionTracker::instance()
{
    if (g_override)
        return *g_override;
    // Lives with the application object: its HTTP client must not outlive it.
    static QPointer<SessionTracker> builtIn;
    // The QPointer turns null when the application object deletes the tracker, so a later call
    // builds a fresh one instead of returning a dead object.
    if (!builtIn)
        builtIn = new SessionTracker({}, QCoreApplication::instance());
    return *builtIn;
}

void SessionTracker::setInstance(SessionTracker *tracker)
{
    // nullptr brings the built-in tracker back.
    g_override = tracker;
}

Clock *SessionTracker::clock() const
{
    return m_deps.clock ? m_deps.clock : Clock::instance();
}

IdentityManager &SessionTracker::identity() const
{
    return m_deps.identity ? *m_deps.identity : IdentityManager::instance();
}

SessionTracker::Instant SessionTracker::now() const
{
    // Both readings are taken together: the wall time goes into the records, the monotonic one
    // serves to measure lengths.
    Clock *c = clock();
    return {c->nowUtc(), c->monotonicMs()};
}

QString SessionTracker::newId() const
{
    // Without braces the id starts with eight hex digits, which is the part shortId() shows.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString SessionTracker::documentsDir() const
{
    return m_deps.documentsDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                         : m_deps.documentsDir;
}

SessionTracker::Instant SessionTracker::sessionStart(const ContentPlaybackSession &session) const
{
    // The monotonic part is empty when the session has none, and msSince() then falls back to the
    // wall clock.
    return {session.sessionStartTime, session.startMonoMs};
}

// Milliseconds from start to at, never negative. With monotonic readings 5000 and 65000 the result
// is 60000, even if the wall clock was set back an hour in between.
qint64 SessionTracker::msSince(const Instant &start, const Instant &at) const
{
    // Both readings of this run: the monotonic clock; otherwise the wall clock.
    if (start.mono && at.mono)
        return std::max<qint64>(0, *at.mono - *start.mono);
    // A wall clock set back since the start gives 0 rather than a negative length.
    return std::max<qint64>(0, start.wall.msecsTo(at.wall));
}

// ---- set-up ---------------------------------------------------------------------------------

QCoro::Task<> SessionTracker::initialize(std::optional<QString> companyId, QString connectionType, QString address,
                                         QString port)
{
    // Set before the check below, so calling initialize() again still changes the target although
    // the rest of the set-up runs only once.
    m_sync->setTarget({std::move(connectionType), std::move(address), std::move(port), std::move(companyId)});
    if (m_initialized)
        co_return;
    safePrint(QStringLiteral("🔧 Initializing SessionTracker..."), 3);
    try {
        const std::optional<QString> id = identity().get_ScreenId();
        m_screenName = identity().get_ScreenName().value_or(QStringLiteral("Unknown Screen"));
        if (!id || id->isEmpty()) {
            safePrint(QStringLiteral("⚠️ SessionTracker: Screen ID not available yet"), 2);
            // Lands in the catch below with m_initialized still false, so a later call tries the
            // whole set-up again.
            throw std::runtime_error("Screen ID not available");
        }
        m_screenId = *id;
        // The names must be known before prepare(), which writes them into the header of a new
        // file.
        m_file.setScreen(m_screenName, m_screenId);
        m_file.prepare(documentsDir());
        // A failure is logged inside and does not stop the set-up. The sync callback,
        // endAllActiveEvents() and setDisabled() can open the boxes later.
        openBoxes();
        startTimers();
        // Must be set before rewriteFile(), which does nothing until then.
        m_initialized = true;
        safePrint(QStringLiteral("✅ SessionTracker initialized for screen: ") + m_screenName + QStringLiteral(" (") +
                      m_screenId + QStringLiteral(")"),
                  3);
        rewriteFile();
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Failed to initialize SessionTracker: ") + QString::fromUtf8(error.what()), 1);
        // The file is prepared even when set-up failed, so that getFilePath() has a path to give.
        // Reports are written into it only after a successful initialize().
        m_file.prepare(documentsDir());
    }
    co_return;
}

bool SessionTracker::openBoxes()
{
    // Closing leftovers and pruning therefore run only when the boxes are really opened, not on
    // each call.
    if (m_records.isOpen())
        return true;
    QString error;
    QStringList skipped;
    if (!m_records.open(&error, &skipped)) {
        safePrint(QStringLiteral("❌ Error opening playback boxes: ") + error, 1);
        return false;
    }
    // Unreadable records are reported and passed over; opening still counts as a success.
    for (const QString &line : skipped)
        safePrint(QStringLiteral("⚠️ Skipped unreadable playback record ") + line, 2);
    safePrint(QStringLiteral("📦 Playback boxes open (%1 sessions, %2 events)")
                  .arg(m_records.sessionCount())
                  .arg(m_records.eventCount()),
              3);
    // Has to come before anything new is recorded, because from then on an open record no longer
    // means one left by an earlier run.
    closeLeftovers();
    const PlaybackRecords::PruneResult pruned = m_records.prune(clock()->nowUtc());
    if (pruned.sessions > 0 || pruned.events > 0)
        safePrint(QStringLiteral("🧹 Pruned %1 sessions and %2 events sent more than 24 hours ago")
                      .arg(pruned.sessions)
                      .arg(pruned.events),
                  3);
    return true;
}

void SessionTracker::closeLeftovers()
{
    // Whatever is open right after reading the boxes was left by an earlier run. Its events end
    // where they were last known to play (their provisional duration); counting the time the
    // player was off as play would overstate what the screen showed.
    if (m_leftoversClosed)
        return;
    // Set before the work starts. If the boxes were opened a second time in this run, the records
    // still playing would otherwise be closed as leftovers.
    m_leftoversClosed = true;
    const Instant at = now();
    std::vector<PlaybackEventPtr> events = m_records.openEvents();
    for (const PlaybackEventPtr &event : events) {
        // A missing or negative duration counts as 0. An event started at 10:00:00 with a
        // provisional 120 seconds ends at 10:02:00, however much later this run began.
        const qint64 played = std::max<qint64>(0, event->durationSeconds.value_or(0));
        event->durationSeconds = played;
        event->endTime = event->startTime.addSecs(played);
    }
    std::vector<PlaybackSessionPtr> sessions = m_records.activeSessions();
    for (const PlaybackSessionPtr &session : sessions) {
        // Limits the age to the nominal session length. A session left open days ago gets exactly
        // that length, and one whose start lies in the future, after the clock was set back, gets
        // 0.
        const qint64 age =
            std::clamp<qint64>(session->sessionStartTime.secsTo(at.wall), 0, ContentPlaybackSession::kNominalSeconds);
        session->sessionEndTime = session->sessionStartTime.addSecs(age);
        session->endSession(at.wall, age);
    }
    if (events.empty() && sessions.empty())
        return;
    // Sessions and events are saved in one call. A failure is logged and opening goes on.
    if (!m_records.saveAll(sessions, events))
        safePrint(QStringLiteral("❌ Error closing records of an earlier run: ") + m_records.lastError(), 1);
    safePrint(QStringLiteral("🧹 Closed %1 sessions and %2 events left open by an earlier run")
                  .arg(sessions.size())
                  .arg(events.size()),
              3);
}

void SessionTracker::startTimers()
{
    // Starting twice must not leave a second set of timers running beside the first.
    stopTimers();
    m_fileTimer = clock()->createTimer(this);
    connect(m_fileTimer, &ClockTimer::timeout, this, &SessionTracker::onFileTick);
    m_fileTimer->start(kFileRewriteMs);
    m_rotationTimer = clock()->createTimer(this);
    connect(m_rotationTimer, &ClockTimer::timeout, this, &SessionTracker::onRotationTick);
    m_rotationTimer->start(kSessionMs);
    m_syncTimer = clock()->createTimer(this);
    connect(m_syncTimer, &ClockTimer::timeout, this, &SessionTracker::startSyncDetached);
    m_syncTimer->start(kSyncMs);
}

void SessionTracker::stopTimers()
{
    // Iterates over pointers to the members, so that the members themselves are set to nullptr and
    // not copies of them.
    for (QPointer<ClockTimer> *timer : {&m_fileTimer, &m_rotationTimer, &m_syncTimer}) {
        // A QPointer is null when its timer was never created or is already gone. deleteLater()
        // makes it possible to stop a timer from within its own timeout handler.
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
        }
        *timer = nullptr;
    }
}

void SessionTracker::onRotationTick()
{
    safePrint(QStringLiteral("⏰ Session rotation timer triggered"), 3);
    rotate();
}

void SessionTracker::onFileTick()
{
    // Keeping the playing events' durations fresh lets a later run close them near the moment
    // the player stopped, should it stop without ending them.
    if (isReady()) {
        const Instant at = now();
        std::vector<PlaybackEventPtr> playing;
        for (const PlaybackEventPtr &event : m_records.openEvents()) {
            // Without a monotonic start the length could only come from the wall clock, so such an
            // event keeps the duration it has.
            if (!event->startMonoMs)
                continue;
            // Whole seconds, rounded down: 59999 ms is stored as 59. The end time is not touched,
            // since the event is still playing.
            event->durationSeconds = msSince({event->startTime, event->startMonoMs}, at) / 1000;
            playing.push_back(event);
        }
        if (!playing.empty() && !m_records.saveAll({}, playing))
            safePrint(QStringLiteral("❌ Error updating playing events: ") + m_records.lastError(), 1);
    }
    rewriteFile();
}

void SessionTracker::startSyncDetached()
{
    // A timer slot cannot await, so the coroutine is started detached and nobody here waits for
    // its result.
    UncaughtErrors::runDetached(syncToBackend());
}

// ---- sessions -------------------------------------------------------------------------------

void SessionTracker::updateActiveEventDurations(const ContentPlaybackSession &session, const Instant &ref)
{
    // Measures the session's open events up to ref and sets no end time. The caller picks ref:
    // endExpiredSessions() passes the session's limit, rotate() the present moment. An event that
    // began after ref gets 0.
    std::vector<PlaybackEventPtr> changed;
    for (const PlaybackEventPtr &event : m_records.openEvents()) {
        if (event->sessionId != session.id)
            continue;
        event->durationSeconds = msSince({event->startTime, event->startMonoMs}, ref) / 1000;
        changed.push_back(event);
        safePrint(QStringLiteral("📊 Updated active event %1 duration=%2s")
                      .arg(shortId(event->id))
                      .arg(*event->durationSeconds),
                  3);
    }
    if (!changed.empty() && !m_records.saveAll({}, changed))
        safePrint(QStringLiteral("❌ Error updating active events: ") + m_records.lastError(), 1);
}

void SessionTracker::endExpiredSessions()
{
    const Instant at = now();
    for (const PlaybackSessionPtr &session : m_records.activeSessions()) {
        const Instant start = sessionStart(*session);
        // A session that has lasted exactly kSessionMs already counts as expired.
        if (msSince(start, at) < kSessionMs)
            continue;
        safePrint(QStringLiteral("⏰ Auto-ending expired session ") + shortId(session->id), 3);
        // The end is the start plus the limit, not the moment the expiry was noticed. Both
        // readings move by the same amount, so msSince() gives the same kind of answer on either
        // clock.
        const Instant end{start.wall.addMSecs(kSessionMs),
                          start.mono ? std::optional<qint64>(*start.mono + kSessionMs) : std::nullopt};
        updateActiveEventDurations(*session, end);
        session->sessionEndTime = end.wall;
        session->endSession(at.wall, kSessionMs / 1000);
        m_records.save(session);
    }
}

// More than a lookup: it ends expired sessions and closes duplicates on the way, so calling it can
// change and save records. Returns null when the boxes are closed or no session is active.
PlaybackSessionPtr SessionTracker::currentSession()
{
    if (!m_records.isOpen())
        return nullptr;
    endExpiredSessions();
    std::vector<PlaybackSessionPtr> active = m_records.activeSessions();
    if (active.empty())
        return nullptr;
    if (active.size() == 1)
        return active.front();
    sortByStart(active);
    safePrint(QStringLiteral("⚠️ Found %1 active sessions — deduplicating").arg(active.size()), 2);
    const Instant at = now();
    // Closes all but the last, which is the newest after sorting. With three active sessions,
    // indexes 0 and 1 are closed and 2 is returned.
    for (size_t i = 0; i + 1 < active.size(); ++i) {
        const PlaybackSessionPtr &session = active[i];
        session->endSession(at.wall, msSince(sessionStart(*session), at) / 1000);
        m_records.save(session);
        safePrint(QStringLiteral("⚠️ Auto-closed duplicate session ") + shortId(session->id), 2);
    }
    return active.back();
}

// Returns the newest active session if it is still within its length, and creates one only when
// there is none. A caller that wants a new session must end the old one first, as rotate() does.
PlaybackSessionPtr SessionTracker::createNewSession()
{
    endExpiredSessions();
    std::vector<PlaybackSessionPtr> active = m_records.activeSessions();
    const Instant at = now();
    if (!active.empty()) {
        sortByStart(active);
        const PlaybackSessionPtr &latest = active.back();
        // Measured again because time has passed since endExpiredSessions() looked; a session that
        // reached its limit in between is ended here.
        const qint64 age = msSince(sessionStart(*latest), at);
        if (age < kSessionMs)
            return latest;
        latest->endSession(at.wall, age / 1000);
        m_records.save(latest);
    }
    auto session = std::make_shared<ContentPlaybackSession>();
    session->id = newId();
    session->screenId = m_screenId;
    session->sessionStartTime = at.wall;
    session->createdAt = at.wall;
    session->startMonoMs = at.mono;
    // A failed save is logged and the session is returned all the same, so recording can go on.
    if (!m_records.save(session))
        safePrint(QStringLiteral("❌ Error storing session: ") + m_records.lastError(), 1);
    m_file.appendNewSession(*session);
    safePrint(QStringLiteral("🆕 Created new session: ") + session->id, 3);
    safePrint(QStringLiteral("🆕 Created session ") + shortId(session->id), 3);
    return session;
}

void SessionTracker::rotate()
{
    // Nothing to rotate while recording is off or the boxes are closed. m_rotating blocks a second
    // rotation started from within this one.
    if (m_disabled || m_rotating || !m_records.isOpen())
        return;
    m_rotating = true;
    // Clears the flag on each way out, including the early return and an exception.
    const auto done = qScopeGuard([this] { m_rotating = false; });

    // A session that has run out is ended by this call already, and then only a new one is needed.
    const PlaybackSessionPtr ended = currentSession();
    if (!ended) {
        createNewSession();
        return;
    }
    const Instant at = now();
    // Must happen before createNewSession(), which would otherwise find this session active and
    // hand it back.
    ended->endSession(at.wall, msSince(sessionStart(*ended), at) / 1000);
    m_records.save(ended);
    // Measured to the same instant as the session's end. The events keep their session id and go
    // on playing, so their end is recorded later under the ended session.
    updateActiveEventDurations(*ended, at);
    createNewSession();
    safePrint(QStringLiteral("✅ Session rotated — active events remain in ended session ") + shortId(ended->id), 3);
    m_file.appendSessionEnd(*ended);
    safePrint(QStringLiteral("🔚 Ended session %1 with %2 events").arg(ended->id).arg(ended->eventCount), 3);
    // The sync runs on its own: a start that caused the rotation must not wait for the network.
    if (targetKnown() && !m_sync->isRunning())
        startSyncDetached();
}

QCoro::Task<> SessionTracker::endCurrentSession()
{
    // The tracker can be destroyed while the sync below is awaited. The pointer shows this, and no
    // member may be touched once it is null.
    QPointer<SessionTracker> self(this);
    const PlaybackSessionPtr session = currentSession();
    if (!session)
        co_return;
    safePrint(QStringLiteral("🔚 Ending session ") + shortId(session->id) + QStringLiteral("..."), 3);
    const Instant start = sessionStart(*session);
    updateActiveEventDurations(*session, {start.wall.addMSecs(kSessionMs),
                                          start.mono ? std::optional<qint64>(*start.mono + kSessionMs) : std::nullopt});
    const Instant at = now();
    session->endSession(at.wall, msSince(start, at) / 1000);
    if (!m_records.save(session))
        safePrint(QStringLiteral("❌ Error ending current session: ") + m_records.lastError(), 1);
    m_file.appendSessionEnd(*session);
    safePrint(QStringLiteral("🔚 Ended session %1 with %2 events").arg(session->id).arg(session->eventCount), 3);
    if (targetKnown()) {
        // Unlike rotate(), this waits for the sync, so the rewritten file can show its outcome.
        co_await syncToBackend();
        if (!self)
            co_return;
    }
    rewriteFile();
}

// Compares ids, so an event that is no longer the tracked one leaves the tracking as it is.
void SessionTracker::clearTracking(const QString &eventId)
{
    if (m_currentEvent && m_currentEvent->id == eventId)
        m_currentEvent.reset();
    // Once an event has ended, starting the same content again is a new play. Without this reset,
    // recordContentStart() would drop it as a duplicate if it came within kDuplicateStartMs.
    if (m_lastStartedEvent && m_lastStartedEvent->id == eventId) {
        m_lastStartedEvent.reset();
        m_lastStartMono.reset();
    }
}

void SessionTracker::rewriteFile()
{
    // Callers need not check anything first: before a successful initialize(), or without a file,
    // this does nothing.
    if (!m_initialized || !m_file.hasFile())
        return;
    // The report shows what is on disk, so the boxes write what they hold first.
    if (!m_records.flush())
        safePrint(QStringLiteral("❌ Error writing playback records: ") + m_records.lastError(), 1);
    m_file.rewrite(m_records);
}

// ---- recording ------------------------------------------------------------------------------

QCoro::Task<> SessionTracker::recordContentStart(nlohmann::ordered_json metadata, QString contentId,
                                                 QString contentType, std::optional<QString> parentContentId,
                                                 std::optional<QString> parentContentType)
{
    if (m_disabled)
        co_return;
    if (!isReady()) {
        safePrint(QStringLiteral("⚠️ SessionTracker not ready for recording"), 2);
        co_return;
    }
    // Read before any session work, so that a rotation on the way does not shift the event's
    // start.
    const Instant at = now();

    // Content that is still playing keeps its event.
    PlaybackEventPtr sameContent;
    // An open event with the same id and type wins at once. One with the same id but another type
    // is only remembered, as an exact match may follow. With c1 open as image and then as video, a
    // start of c1 as video picks the second. Either way no new event is recorded.
    for (const PlaybackEventPtr &event : m_records.openEvents()) {
        if (event->contentId != contentId)
            continue;
        if (event->contentType == contentType) {
            m_currentEvent = event;
            co_return;
        }
        if (!sameContent)
            sameContent = event;
    }
    if (sameContent) {
        m_currentEvent = sameContent;
        co_return;
    }
    // Reached only when no open event has this content id. The gap is measured on the monotonic
    // clock, so a changed wall clock cannot make a repeat look new.
    if (m_lastStartedEvent && m_lastStartMono && m_lastStartedEvent->contentId == contentId &&
        m_lastStartedEvent->contentType == contentType && *at.mono - *m_lastStartMono < kDuplicateStartMs)
        co_return;

    try {
        // An exception while checking or rotating is logged, and the start is still recorded.
        if (const PlaybackSessionPtr current = currentSession();
            current && msSince(sessionStart(*current), now()) >= kSessionMs)
            rotate();
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error checking session rotation: ") + QString::fromUtf8(error.what()), 2);
    }
    // Asked for again because the rotation above may have replaced the session.
    PlaybackSessionPtr session = currentSession();
    if (!session)
        session = createNewSession();

    auto event = std::make_shared<ContentPlaybackEvent>();
    event->id = newId();
    event->sessionId = session->id;
    event->contentType = contentType;
    event->contentId = contentId;
    // The parent values are moved because they are not needed again; contentId and contentType are
    // still used in the log line below.
    event->parentContentType = std::move(parentContentType);
    event->parentContentId = std::move(parentContentId);
    event->startTime = at.wall;
    event->createdAt = at.wall;
    event->startMonoMs = at.mono;

    // Tracked before saving, so recordContentEnd() can find the event through m_currentEvent even
    // if the save fails.
    m_currentEvent = event;
    m_lastStartedEvent = event;
    m_lastStartMono = at.mono;
    session->incrementEventCount();
    // The event and its session's count go to disk together, in one transaction.
    if (!m_records.saveAll({session}, {event}))
        safePrint(QStringLiteral("❌ Error storing content start: ") + m_records.lastError(), 1);

    m_file.appendContentStart(*event, metadata);
    safePrint(QStringLiteral("📝 Recorded content start - ") + contentType + QStringLiteral(" (") + contentId +
                  QStringLiteral(")"),
              3);
}

QCoro::Task<> SessionTracker::recordContentEnd(QString contentId, QString contentName, QString contentType,
                                               std::optional<qint64> durationSeconds)
{
    if (!isReady()) {
        safePrint(QStringLiteral("⚠️ SessionTracker not ready for recording"), 2);
        co_return;
    }
    const Instant at = now();

    PlaybackEventPtr event;
    // The tracked event is the quick path. It must still be open, or an end reported twice would
    // overwrite the first one.
    if (m_currentEvent && m_currentEvent->isOpen() && m_currentEvent->contentId == contentId &&
        m_currentEvent->contentType == contentType) {
        event = m_currentEvent;
    } else {
        const std::vector<PlaybackEventPtr> open = m_records.openEvents();
        // Searched from the back, so of several open events with this content the last in the list
        // is ended.
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if ((*it)->contentId == contentId && (*it)->contentType == contentType) {
                event = *it;
                break;
            }
        }
    }
    // An end without a matching open event is ignored and nothing is written.
    if (!event)
        co_return;

    // A duration given by the caller takes precedence over the measured one, and a negative value
    // becomes 0. The end time below is still taken from the clock, so it need not equal start plus
    // duration.
    qint64 seconds = durationSeconds ? *durationSeconds : msSince({event->startTime, event->startMonoMs}, at) / 1000;
    if (seconds < 1)
        seconds = 0;
    event->durationSeconds = seconds;
    // A wall clock set back since the start must not put the end before it.
    event->endTime = at.wall < event->startTime ? event->startTime.addSecs(seconds) : at.wall;
    if (!m_records.save(event))
        safePrint(QStringLiteral("❌ Error storing content end: ") + m_records.lastError(), 1);

    m_file.appendContentEnd(*event, contentName);
    safePrint(QStringLiteral("📝 Recorded content end - ") + ProofOfPlayFile::shortName(contentName) +
                  QStringLiteral(" (") + contentId + QStringLiteral(")"),
              3);
    // Comes last, once the event has been saved and logged. The local pointer keeps it alive until
    // then.
    clearTracking(event->id);
}

QCoro::Task<> SessionTracker::endAllActiveEvents()
{
    // Does not ask isReady(): closed boxes are opened here, which also closes what an earlier run
    // left behind.
    if (!m_records.isOpen() && !openBoxes()) {
        safePrint(QStringLiteral("❌ Error ending active events: ") + m_records.lastError(), 1);
        co_return;
    }
    const std::vector<PlaybackEventPtr> open = m_records.openEvents();
    if (open.empty())
        co_return;
    safePrint(QStringLiteral("🔚 Ending %1 active events").arg(open.size()), 3);
    const Instant at = now();
    std::vector<PlaybackEventPtr> ended;
    for (const PlaybackEventPtr &event : open) {
        const qint64 played = msSince({event->startTime, event->startMonoMs}, at);
        // Events younger than kEndAllMinAgeMs stay open and tracked.
        if (played < kEndAllMinAgeMs)
            continue;
        event->durationSeconds = played / 1000;
        // If the event started at 10:00:00, played 90500 ms and the wall clock now says 09:30, it
        // gets 90 seconds and ends at 10:01:30.
        event->endTime = at.wall < event->startTime ? event->startTime.addSecs(played / 1000) : at.wall;
        ended.push_back(event);
        clearTracking(event->id);
    }
    if (!ended.empty() && !m_records.saveAll({}, ended))
        safePrint(QStringLiteral("❌ Error ending active events: ") + m_records.lastError(), 1);
    // Runs after the events are saved, so those just ended are not measured again as open events
    // of an expired session.
    endExpiredSessions();
    rewriteFile();
}

QCoro::Task<> SessionTracker::setDisabled(bool disabled)
{
    if (disabled == m_disabled)
        co_return;
    // Set before anything is awaited, so starts that arrive during the sync below are already
    // refused.
    m_disabled = disabled;
    safePrint(disabled ? QStringLiteral("⏸️ SessionTracker: off (QMS screen)")
                       : QStringLiteral("▶️ SessionTracker: on"),
              3);
    // Turning on needs no set-up: the next start or rotation creates a session.
    if (!disabled)
        co_return;
    if (!m_records.isOpen()) {
        // Before a successful initialize() the boxes are left closed and the call ends here, with
        // the flag already changed.
        if (!m_initialized || !openBoxes())
            co_return;
    }
    const Instant at = now();
    std::vector<PlaybackEventPtr> ended = m_records.openEvents();
    // There is no minimum age here, unlike in endAllActiveEvents(): an event that has only just
    // started is ended too.
    for (const PlaybackEventPtr &event : ended) {
        const qint64 seconds = msSince({event->startTime, event->startMonoMs}, at) / 1000;
        event->durationSeconds = seconds;
        event->endTime = at.wall < event->startTime ? event->startTime.addSecs(seconds) : at.wall;
        clearTracking(event->id);
    }
    if (!ended.empty() && !m_records.saveAll({}, ended))
        safePrint(QStringLiteral("❌ Error turning SessionTracker off: ") + m_records.lastError(), 1);
    m_currentEvent.reset();
    QPointer<SessionTracker> self(this);
    // The events are ended before their session, so the sync awaited inside already finds them
    // complete.
    co_await endCurrentSession();
    if (!self)
        co_return;
    // endCurrentSession() returns without rewriting the file when there is no session, so the
    // ended events need this call to show up in the report.
    rewriteFile();
}

QCoro::Task<> SessionTracker::updateFile()
{
    rewriteFile();
    co_return;
}

QCoro::Task<std::optional<QString>> SessionTracker::getFilePath()
{
    // Works before initialize() as well, by preparing the file on demand. The result is nullopt
    // only when that fails too.
    if (!m_file.hasFile())
        m_file.prepare(documentsDir());
    if (!m_file.hasFile())
        co_return std::nullopt;
    co_return m_file.path();
}

QCoro::Task<> SessionTracker::syncToBackend()
{
    co_await m_sync->syncToBackend();
}

// Ends no event or session and saves nothing. What is still open on disk is closed by
// closeLeftovers() in the next run.
void SessionTracker::dispose()
{
    stopTimers();
    m_currentEvent.reset();
    safePrint(QStringLiteral("♻️ SessionTracker disposed"), 3);
}
