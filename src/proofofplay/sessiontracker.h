#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "proofofplay/playbackrecords.h"
#include "proofofplay/playbacksync.h"
#include "proofofplay/proofofplayfile.h"

class Clock;
class ClockTimer;
class IdentityManager;
class RecordStore;

// What the tracker works on; tests pass their own.
struct SessionTrackerDependencies {
    RecordStore *store = nullptr;        // nullptr: RecordStore::instance()
    IdentityManager *identity = nullptr; // nullptr: IdentityManager::instance()
    Clock *clock = nullptr;              // nullptr: Clock::instance()
    QString documentsDir;                // empty: the user's documents folder
    std::function<QString()> deviceKey;  // empty: AppState::deviceApiKey
    std::function<QString()> realm;      // empty: AppConfig::XRealm
};

// Proof of play: turns the starts and ends that the playing views report into playback events,
// grouped into sessions of 180 seconds, keeps them in the record store until the server has them
// (also across restarts) and mirrors them into a readable text file.
//
// Starts and ends wait neither for the disk (their records are committed together on the next turn
// of the event loop) nor for the network (a rotation they cause starts the sync without waiting
// for it). Durations are measured on the
// monotonic clock, so a wall clock set back never makes one negative. Records that an earlier run
// left open are closed when the boxes are first opened, at the last moment known to have played.
class SessionTracker : public QObject {
    Q_OBJECT
public:
    using Dependencies = SessionTrackerDependencies;

    static constexpr qint64 kSessionMs = 180000;
    static constexpr qint64 kFileRewriteMs = 60000;
    static constexpr qint64 kSyncMs = 60000;
    static constexpr qint64 kDuplicateStartMs = 1000;
    static constexpr qint64 kEndAllMinAgeMs = 5000;

    explicit SessionTracker(Dependencies dependencies = {}, QObject *parent = nullptr);
    ~SessionTracker() override;

    static SessionTracker &instance();
    // Tests install their own; nullptr returns to the built-in one.
    static void setInstance(SessionTracker *tracker);

    // Stores the server connection every time; the first call that finds a screen id sets up the
    // boxes, the file and the three timers. Without a screen id it logs the failure and stays
    // uninitialized, so a later call tries again.
    QCoro::Task<> initialize(std::optional<QString> companyId, QString connectionType, QString address, QString port);

    // metadata is shown in the text file only.
    QCoro::Task<> recordContentStart(nlohmann::ordered_json metadata, QString contentId, QString contentType,
                                     std::optional<QString> parentContentId = std::nullopt,
                                     std::optional<QString> parentContentType = std::nullopt);
    // durationSeconds, when given, replaces the measured duration.
    QCoro::Task<> recordContentEnd(QString contentId, QString contentName, QString contentType,
                                   std::optional<qint64> durationSeconds = std::nullopt);
    QCoro::Task<> setDisabled(bool disabled);
    QCoro::Task<> endAllActiveEvents();
    QCoro::Task<> updateFile();
    QCoro::Task<std::optional<QString>> getFilePath();
    QCoro::Task<> syncToBackend();
    void dispose();

    bool isInitialized() const { return m_initialized; }
    bool isDisabled() const { return m_disabled; }
    bool isReady() const { return m_initialized && m_records.isOpen(); }
    QString screenId() const { return m_screenId; }
    QString screenName() const { return m_screenName; }
    // The event that the last start created or reused.
    PlaybackEventPtr currentEvent() const { return m_currentEvent; }

    PlaybackRecords &records() { return m_records; }
    PlaybackSync &playbackSync() { return *m_sync; }
    ProofOfPlayFile &sessionsFile() { return m_file; }

private:
    struct Instant {
        QDateTime wall; // UTC
        std::optional<qint64> mono;
    };

    Clock *clock() const;
    IdentityManager &identity() const;
    Instant now() const;
    QString newId() const;
    QString documentsDir() const;
    bool targetKnown() const { return m_sync->target().isKnown(); }

    bool openBoxes();
    void closeLeftovers();
    void startTimers();
    void stopTimers();
    void onRotationTick();
    void onFileTick();
    void startSyncDetached();

    PlaybackSessionPtr currentSession();
    void endExpiredSessions();
    // The provisional durations of a session's open events, measured up to ref.
    void updateActiveEventDurations(const ContentPlaybackSession &session, const Instant &ref);
    PlaybackSessionPtr createNewSession();
    void rotate();
    QCoro::Task<> endCurrentSession();
    void clearTracking(const QString &eventId);
    void rewriteFile();

    Instant sessionStart(const ContentPlaybackSession &session) const;
    qint64 msSince(const Instant &start, const Instant &now) const;

    Dependencies m_deps;
    PlaybackRecords m_records;
    ProofOfPlayFile m_file;
    std::unique_ptr<PlaybackSync> m_sync;

    bool m_rotating = false;
    bool m_initialized = false;
    bool m_disabled = false;
    bool m_leftoversClosed = false;

    QPointer<ClockTimer> m_fileTimer;
    QPointer<ClockTimer> m_rotationTimer;
    QPointer<ClockTimer> m_syncTimer;

    PlaybackEventPtr m_currentEvent;
    PlaybackEventPtr m_lastStartedEvent;
    std::optional<qint64> m_lastStartMono;

    QString m_screenId;
    QString m_screenName;
};
