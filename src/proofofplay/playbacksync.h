#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "net/httptypes.h"
#include "proofofplay/playbackrecords.h"

class Clock;
class HttpClient;

// Sends proof of play to the management server: every ended, unsent session and then all its
// events, and afterwards the unsent events of sessions that were sent already. Only a 200 or 201
// counts as taken; whatever was not taken is tried again by the next run. A request that gets no
// answer in time ends the run, so a stalled server delays proof of play by one run and never holds
// up the runs after it. Afterwards what the server has had for a day is pruned from the boxes.
class PlaybackSync : public QObject {
    Q_OBJECT
public:
    struct Target {
        QString connectionType;
        QString address;
        QString port;
        std::optional<QString> companyId;
        bool isKnown() const { return !connectionType.isEmpty() && !address.isEmpty() && !port.isEmpty(); }
    };
    // Called before a run when the boxes are not open; true when they are afterwards.
    using BoxOpener = std::function<bool()>;

    // clock nullptr: Clock::instance(). deviceKey / realm empty: AppState::deviceApiKey and
    // AppConfig::XRealm at each request.
    PlaybackSync(PlaybackRecords &records, BoxOpener openBoxes, Clock *clock = nullptr,
                 std::function<QString()> deviceKey = {}, std::function<QString()> realm = {},
                 QObject *parent = nullptr);
    ~PlaybackSync() override;

    void setTarget(const Target &target) { m_target = target; }
    const Target &target() const { return m_target; }

    // One run; does nothing until the target is known, and logs and drops a call while one runs.
    QCoro::Task<> syncToBackend();
    bool isRunning() const { return m_running; }

    // Per request; a time-out is a failed send, so a stalled server costs one run, never the next.
    void setTimeouts(int connectTimeoutMs, int receiveTimeoutMs);
    // The pause between two event requests (0 sends them back to back).
    void setEventPauseMs(int ms) { m_eventPauseMs = ms; }

    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 30000;
    static constexpr int kEventPauseMs = 50;

    // Request bodies, keys in wire order.
    static nlohmann::ordered_json sessionToApiJson(const ContentPlaybackSession &session);
    static nlohmann::ordered_json eventToApiJson(const ContentPlaybackEvent &event, const QString &sessionId);

    QUrl sessionsUrl() const;
    QUrl eventsUrl() const;
    HttpHeaders createRequestHeaders() const;

private:
    QCoro::Task<> syncOneSessionCompletely(PlaybackSessionPtr session);
    QCoro::Task<bool> sendSessionToApi(PlaybackSessionPtr session);
    QCoro::Task<> sendAllEventsForSession(PlaybackSessionPtr session);
    std::vector<PlaybackSessionPtr> findSyncedEndedSessionsWithActiveEvents() const;
    QCoro::Task<> sendUnsynvedEventsFromSyncedSession(PlaybackSessionPtr session);
    QCoro::Task<HttpResponse> post(QUrl url, nlohmann::ordered_json body, QString tag);
    QCoro::Task<> pause();
    // Seconds played so far by an open event, never below 0.
    qint64 playedSeconds(const ContentPlaybackEvent &event) const;
    Clock *clock() const;
    HttpClient &client();

    PlaybackRecords &m_records;
    BoxOpener m_openBoxes;
    Clock *m_clock;
    std::function<QString()> m_deviceKey;
    std::function<QString()> m_realm;
    Target m_target;
    QPointer<HttpClient> m_client;
    int m_connectTimeoutMs = kConnectTimeoutMs;
    int m_receiveTimeoutMs = kReceiveTimeoutMs;
    int m_eventPauseMs = kEventPauseMs;
    bool m_running = false;
    // Set when a request of this run got no answer at all (time-out, refused connection): the
    // rest of the run would only wait on the same server, so it stops and the next run tries again.
    bool m_unreachable = false;
};
