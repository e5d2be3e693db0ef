#include "proofofplay/playbacksync.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "net/httpclient.h"
#include "net/serverheaders.h"

namespace {

using Json = nlohmann::ordered_json;

// Shortens ids for the log only; request bodies carry them in full. An id of eight characters or
// fewer comes back whole.
QString shortId(const QString &id)
{
    return id.left(8);
}

Json textValue(const QString &text)
{
    return Json(text.toStdString());
}

// An absent value becomes JSON null, so its key stays in the body instead of disappearing.
Json optionalText(const std::optional<QString> &text)
{
    return text ? textValue(*text) : Json(nullptr);
}

// Stricter than response.ok: a 204 with ok set is not accepted, so the record stays unsent.
bool isAccepted(const HttpResponse &response)
{
    return response.ok && (response.status == 200 || response.status == 201);
}

// Falls back to the status code when the client left no message, for example "status 503".
QString errorText(const HttpResponse &response)
{
    return response.errorMessage.isEmpty() ? QStringLiteral("status %1").arg(response.status) : response.errorMessage;
}

} // namespace

PlaybackSync::PlaybackSync(PlaybackRecords &records, BoxOpener openBoxes, Clock *clock,
                           std::function<QString()> deviceKey, std::function<QString()> realm, QObject *parent)
    : QObject(parent), m_records(records), m_openBoxes(std::move(openBoxes)), m_clock(clock),
      m_deviceKey(std::move(deviceKey)), m_realm(std::move(realm))
{
}

PlaybackSync::~PlaybackSync() = default;

// Resolved at each call, so the shared instance is not looked up until a time is needed.
Clock *PlaybackSync::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

HttpClient &PlaybackSync::client()
{
    if (!m_client) {
        m_client = new HttpClient(this);
        m_client->setRequestLogger(RequestLogger::consoleOnly());
    }
    return *m_client;
}

// post copies these values into the options of each request, so a change applies from the next
// request and leaves the one under way alone.
void PlaybackSync::setTimeouts(int connectTimeoutMs, int receiveTimeoutMs)
{
    m_connectTimeoutMs = connectTimeoutMs;
    m_receiveTimeoutMs = receiveTimeoutMs;
}

nlohmann::ordered_json PlaybackSync::sessionToApiJson(const ContentPlaybackSession &session)
{
    Json out = Json::object();
    out["id"] = textValue(session.id);
    out["screenId"] = textValue(session.screenId);
    out["sessionStartTime"] = textValue(playbackTimeText(session.sessionStartTime));
    // Json() is null, so a session without an end keeps the key with a null value, while a missing
    // total duration goes out as 0.
    out["sessionEndTime"] = session.sessionEndTime ? textValue(playbackTimeText(*session.sessionEndTime)) : Json();
    out["totalDuration"] = session.totalDuration.value_or(0);
    out["createdAt"] = textValue(playbackTimeText(session.createdAt));
    return out;
}

// The session id comes from the caller, not from event.sessionId; both senders pass the id of the
// session they are working on.
nlohmann::ordered_json PlaybackSync::eventToApiJson(const ContentPlaybackEvent &event, const QString &sessionId)
{
    Json out = Json::object();
    out["id"] = textValue(event.id);
    out["sessionId"] = textValue(sessionId);
    out["contentType"] = textValue(event.contentType);
    out["contentId"] = textValue(event.contentId);
    out["parentContentType"] = optionalText(event.parentContentType);
    out["parentContentId"] = optionalText(event.parentContentId);
    out["startTime"] = textValue(playbackTimeText(event.startTime));
    // An open event goes out with a null endTime and the seconds played so far, which the senders
    // store in durationSeconds just before building the body.
    out["endTime"] = event.endTime ? textValue(playbackTimeText(*event.endTime)) : Json();
    out["duration"] = event.durationSeconds.value_or(0);
    return out;
}

QUrl PlaybackSync::sessionsUrl() const
{
    const QUrl base = serverBaseUrl(m_target.connectionType, m_target.address, m_target.port, true);
    return serverUrl(base, QStringLiteral("content-playback/sessions"));
}

QUrl PlaybackSync::eventsUrl() const
{
    const QUrl base = serverBaseUrl(m_target.connectionType, m_target.address, m_target.port, true);
    return serverUrl(base, QStringLiteral("content-playback/events"));
}

HttpHeaders PlaybackSync::createRequestHeaders() const
{
    ServerHeaderValues values;
    values.realm = m_realm ? m_realm() : AppConfig::XRealm();
    values.deviceKey = m_deviceKey ? m_deviceKey() : AppState::deviceApiKey();
    // A target without a company passes an empty string on to serverHeaders.
    values.companyId = m_target.companyId.value_or(QString());
    return serverHeaders(values);
}

// Both readings come from the same clock(), so a clock given to the constructor governs the wall
// time and the monotonic time alike.
qint64 PlaybackSync::playedSeconds(const ContentPlaybackEvent &event) const
{
    Clock *c = clock();
    return playbackSecondsSince(event.startTime, event.startMonoMs, c->nowUtc(), c->monotonicMs());
}

// The parameters are taken by value because the coroutine outlives the caller's expression while
// it waits. Only a time-out or network error marks the server unreachable; other failures leave
// the flag alone, and the run goes on to the next record.
QCoro::Task<HttpResponse> PlaybackSync::post(QUrl url, nlohmann::ordered_json body, QString tag)
{
    HttpOptions options;
    options.headers = createRequestHeaders();
    options.connectTimeoutMs = m_connectTimeoutMs;
    options.receiveTimeoutMs = m_receiveTimeoutMs;
    options.logTag = std::move(tag);
    options.logBody = true;
    options.logLevel = 3;
    QPointer<PlaybackSync> self(this);
    HttpResponse response = co_await client().postJson(std::move(url), std::move(body), std::move(options));
    // The object may be gone once the wait ends, so the member is written only behind self. The
    // response lives in the coroutine itself and can be returned either way.
    if (self && (response.error == HttpErrorKind::Timeout || response.error == HttpErrorKind::Network))
        m_unreachable = true;
    co_return response;
}

// A pause of 0 or less returns without asking the clock for a delay.
QCoro::Task<> PlaybackSync::pause()
{
    if (m_eventPauseMs > 0)
        co_await clock()->delay(m_eventPauseMs, this);
}

QCoro::Task<> PlaybackSync::syncToBackend()
{
    if (!m_target.isKnown())
        co_return;
    // This return has to stay above the scope guard: a dropped call that reached the guard would
    // clear the flag of the run still under way.
    if (m_running) {
        safePrint(QStringLiteral("⏳ Sync already running"), 3);
        co_return;
    }
    m_running = true;
    // Reset for each run, or one silent server would keep all later runs from sending.
    m_unreachable = false;
    QPointer<PlaybackSync> self(this);
    // Clears the flag on every way out, exceptions included. It captures the QPointer rather than
    // this, because the coroutine can finish after the object has been destroyed.
    const auto clearRunning = qScopeGuard([self] {
        if (self)
            self->m_running = false;
    });

    try {
        // A missing opener counts as a failed one, and the run ends here with the store's last
        // error in the log.
        if (!m_records.isOpen() && !(m_openBoxes && m_openBoxes())) {
            safePrint(QStringLiteral("❌ Sync error: ") + m_records.lastError(), 1);
            co_return;
        }
        safePrint(QStringLiteral("📡 Starting sync..."), 3);

        // The pointers are gathered into a separate list first, as the sends below suspend and the
        // records may change in the meantime.
        std::vector<PlaybackSessionPtr> unsent;
        for (const PlaybackSessionPtr &session : m_records.sessions()) {
            if (!session->synced && session->sessionEndTime)
                unsent.push_back(session);
        }
        // Must be gathered before anything is sent. A session accepted in the loop below becomes
        // synced, and if one of its events were still open it would then be in both lists and have
        // that event sent twice in one run.
        const std::vector<PlaybackSessionPtr> resend = findSyncedEndedSessionsWithActiveEvents();

        if (unsent.empty() && resend.empty()) {
            safePrint(QStringLiteral("📭 No sessions to sync"), 3);
        } else {
            safePrint(QStringLiteral("📡 %1 unsynced ended sessions").arg(unsent.size()), 3);
            safePrint(QStringLiteral("📡 %1 synced ended sessions with unsynced events").arg(resend.size()), 3);
            for (const PlaybackSessionPtr &session : unsent) {
                // Checked before each session, so after one unanswered request no further session
                // is tried in this run.
                if (m_unreachable)
                    break;
                co_await syncOneSessionCompletely(session);
                if (!self)
                    co_return;
            }
            for (const PlaybackSessionPtr &session : resend) {
                if (m_unreachable)
                    break;
                co_await sendUnsynvedEventsFromSyncedSession(session);
                if (!self)
                    co_return;
            }
            if (m_unreachable)
                safePrint(QStringLiteral("❌ Server did not answer — the rest waits for the next cycle"), 1);
        }

        // Pruning does not depend on the sends: it also runs when there was nothing to send or the
        // server did not answer. An exception or the loss of this object skips it.
        const PlaybackRecords::PruneResult pruned = m_records.prune(clock()->nowUtc());
        if (pruned.sessions > 0 || pruned.events > 0)
            safePrint(QStringLiteral("🧹 Pruned %1 sessions and %2 events sent more than 24 hours ago")
                          .arg(pruned.sessions)
                          .arg(pruned.events),
                      3);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Sync error: ") + QString::fromUtf8(error.what()), 1);
    }
}

// Sends the session, then its events, and stops if the session was not accepted. Exceptions end
// here, so trouble with one session does not keep the caller from going on to the next.
QCoro::Task<> PlaybackSync::syncOneSessionCompletely(PlaybackSessionPtr session)
{
    QPointer<PlaybackSync> self(this);
    try {
        const QString id = shortId(session->id);
        safePrint(QStringLiteral("🔄 Syncing session ") + id + QStringLiteral("..."), 3);
        const bool sent = co_await sendSessionToApi(session);
        if (!self)
            co_return;
        if (!sent) {
            safePrint(QStringLiteral("❌ Session sync failed — will retry next cycle"), 1);
            co_return;
        }
        co_await sendAllEventsForSession(session);
        // The events coroutine returns nothing, so the flag is the only sign here that it gave up
        // early. An event refused by a server that did answer does not suppress the message below.
        if (!self || m_unreachable)
            co_return;
        safePrint(QStringLiteral("✅ Session ") + id + QStringLiteral(" fully synced"), 1);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error syncing session: ") + QString::fromUtf8(error.what()), 1);
    }
}

// Returns true when the server has the session, whether from this request or an earlier one. False
// covers a refusal, a failed request and the loss of this object.
QCoro::Task<bool> PlaybackSync::sendSessionToApi(PlaybackSessionPtr session)
{
    if (session->synced)
        co_return true;
    const QString id = shortId(session->id);
    safePrint(QStringLiteral("📤 Sending session ") + id + QStringLiteral("..."), 1);
    QPointer<PlaybackSync> self(this);
    const HttpResponse response = co_await post(sessionsUrl(), sessionToApiJson(*session), QStringLiteral("session"));
    if (!self)
        co_return false;
    if (isAccepted(response)) {
        session->markAsSynced(clock()->nowUtc());
        // A failed save is logged but does not change the result: the server has accepted the
        // session, so its events may follow.
        if (!m_records.save(session))
            safePrint(
                QStringLiteral("⚠️ Session %1 sent but not stored as sent: %2").arg(id, m_records.lastError()), 1);
        safePrint(QStringLiteral("✅ Session ") + id + QStringLiteral(" sent"), 1);
        co_return true;
    }
    if (response.ok)
        safePrint(QStringLiteral("❌ Session failed: %1").arg(response.status), 1);
    else
        safePrint(QStringLiteral("❌ Session send error: ") + errorText(response), 1);
    co_return false;
}

// Sends all events of the session, oldest first, including those still open. A failed event is
// logged and skipped, and only an unreachable server ends the loop early.
QCoro::Task<> PlaybackSync::sendAllEventsForSession(PlaybackSessionPtr session)
{
    QPointer<PlaybackSync> self(this);
    const QString sid = shortId(session->id);
    try {
        std::vector<PlaybackEventPtr> events = m_records.eventsOfSession(session->id);
        // Events with equal start times keep the order in which the records returned them.
        std::stable_sort(events.begin(), events.end(), [](const PlaybackEventPtr &a, const PlaybackEventPtr &b) {
            return a->startTime < b->startTime;
        });
        if (events.empty()) {
            safePrint(QStringLiteral("📭 No events for session ") + sid, 2);
            co_return;
        }
        safePrint(QStringLiteral("📊 Sending %1 events for session %2").arg(events.size()).arg(sid), 3);
        int activeSent = 0;
        int completedSynced = 0;
        for (const PlaybackEventPtr &event : events) {
            // Remembered before the request because the event may end while the answer is awaited.
            // Say it is sent open at 20 seconds and ends at 30: wasOpen is still true, so the
            // event is not marked synced and a later run sends it in its final state.
            const bool wasOpen = event->isOpen();
            if (wasOpen) {
                // Stored before the body is built, as eventToApiJson reads the duration from the
                // event. A failed save here does not hold up the send.
                event->durationSeconds = playedSeconds(*event);
                m_records.save(event);
            }
            const Json body = eventToApiJson(*event, session->id);
            safePrint(QStringLiteral("📤 [") + (wasOpen ? QStringLiteral("ACTIVE") : QStringLiteral("COMPLETED")) +
                          QStringLiteral("] Event ") + shortId(event->id),
                      3);
            const HttpResponse response = co_await post(eventsUrl(), body, QStringLiteral("event"));
            if (!self)
                co_return;
            if (!response.ok) {
                safePrint(QStringLiteral("❌ Event send error: ") + errorText(response), 1);
                if (m_unreachable)
                    co_return;
                continue;
            }
            // A reply that is ok but neither 200 nor 201 matches no branch: the event stays
            // unsynced, is not counted, and the loop moves on after the pause.
            if (isAccepted(response)) {
                if (wasOpen) {
                    // Counted but left unsynced on purpose: the server has only an interim
                    // duration, and the unset flag brings the event back in a later run.
                    ++activeSent;
                } else if (!event->synced) {
                    event->synced = true;
                    event->syncedAt = clock()->nowUtc();
                    if (!m_records.save(event)) {
                        safePrint(QStringLiteral("❌ Event send error: ") + m_records.lastError(), 1);
                        continue;
                    }
                    ++completedSynced;
                }
            }
            co_await pause();
            if (!self)
                co_return;
        }
        safePrint(QStringLiteral("📊 Done — active sent: %1, completed synced: %2").arg(activeSent).arg(completedSynced),
                  3);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error in _sendAllEventsForSession: ") + QString::fromUtf8(error.what()), 1);
    }
}

// Finds sent sessions that still owe events, such as one that was open when last sent or one that
// was refused. Despite the name, completed events count as well as active ones. Sessions that have
// not ended are passed over.
std::vector<PlaybackSessionPtr> PlaybackSync::findSyncedEndedSessionsWithActiveEvents() const
{
    std::vector<PlaybackSessionPtr> out;
    for (const PlaybackSessionPtr &session : m_records.sessions()) {
        if (!session->synced || !session->sessionEndTime)
            continue;
        const auto events = m_records.eventsOfSession(session->id);
        if (std::any_of(events.begin(), events.end(), [](const PlaybackEventPtr &e) { return !e->synced; }))
            out.push_back(session);
    }
    return out;
}

// Catches up on the events of a session the server already has, so the session itself is not sent
// again. Open events are treated as in sendAllEventsForSession: sent with their running duration
// and left unsynced.
QCoro::Task<> PlaybackSync::sendUnsynvedEventsFromSyncedSession(PlaybackSessionPtr session)
{
    QPointer<PlaybackSync> self(this);
    try {
        safePrint(QStringLiteral("📤 Sending unsynced events from synced session ") + shortId(session->id), 1);
        std::vector<PlaybackEventPtr> events;
        // Keeps only unsynced events, in the order the records return them, and fixes the list
        // before the first request suspends.
        for (const PlaybackEventPtr &event : m_records.eventsOfSession(session->id)) {
            if (!event->synced)
                events.push_back(event);
        }
        for (const PlaybackEventPtr &event : events) {
            const bool wasOpen = event->isOpen();
            if (wasOpen) {
                event->durationSeconds = playedSeconds(*event);
                m_records.save(event);
            }
            const HttpResponse response =
                co_await post(eventsUrl(), eventToApiJson(*event, session->id), QStringLiteral("event"));
            if (!self)
                co_return;
            // A failed event is skipped without the pause and stays unsynced. With the server
            // unreachable, the remaining events are left for a later run too.
            if (!response.ok) {
                safePrint(QStringLiteral("❌ Error syncing event: ") + errorText(response), 1);
                if (m_unreachable)
                    co_return;
                continue;
            }
            if (isAccepted(response)) {
                if (wasOpen) {
                    safePrint(QStringLiteral("✅ Active event sent %1 (duration=%2s)")
                                  .arg(shortId(event->id))
                                  .arg(event->durationSeconds.value_or(0)),
                              1);
                } else {
                    event->synced = true;
                    if (!m_records.save(event)) {
                        safePrint(QStringLiteral("❌ Error syncing event: ") + m_records.lastError(), 1);
                        continue;
                    }
                    safePrint(QStringLiteral("✅ Completed event synced ") + shortId(event->id), 1);
                }
            }
            co_await pause();
            if (!self)
                co_return;
        }
    } catch (const std::exception &error) {
        // Ends the exception here, so the caller's loop can carry on with the next session.
        safePrint(QStringLiteral("❌ Error in _sendUnsynvedEventsFromSyncedSession: ") + QString::fromUtf8(error.what()),
                  1);
    }
}
