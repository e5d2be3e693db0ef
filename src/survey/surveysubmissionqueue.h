#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "survey/pendingsurveysubmission.h"
#include "survey/surveysubmissionsender.h"

class ClockTimer;
class RecordBox;
class RecordStore;

// The process-wide queue that gets every survey submission to the server, across network
// outages and restarts. A submission is written to the record box "pending_survey_submissions"
// first and leaves it only when the server has taken it; sends go oldest first, at once and again
// every 60 seconds. A submission the store refuses is sent directly, and when that send fails too
// it is kept in memory and retried (and stored as soon as the store takes it again), so nothing is
// dropped without a log line.
//
// All on the UI thread's event loop.
class SurveySubmissionQueue : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kBoxName = "pending_survey_submissions";
    static constexpr qint64 kSyncIntervalMs = 60000;
    // A refusal on the fifth try (or later) gives the row up.
    static constexpr int kMaxRejections = 5;

    // nullptr store: RecordStore::instance() when the queue is set up. nullptr service: a sender
    // on the process-wide configuration, device key and company id.
    explicit SurveySubmissionQueue(RecordStore *store = nullptr, std::unique_ptr<SurveySubmissionService> service = {},
                                   QObject *parent = nullptr);
    ~SurveySubmissionQueue() override;

    static SurveySubmissionQueue &instance();
    // Tests install their own; nullptr returns to the built-in one.
    static void setInstance(SurveySubmissionQueue *queue);

    // Opens the box, removes rows already delivered, starts the 60-second sync and one sync now.
    // Once ready, later calls complete at once; a failed set-up throws (std::runtime_error) and
    // the next call tries again.
    QCoro::Task<> initialize();
    // Never throws. True when the submission is stored (its send follows in the background), or,
    // when the store refused it, when the direct send delivered it.
    QCoro::Task<bool> submit(nlohmann::ordered_json payload);
    // Stores the submission and starts a sync; the new row's id. Throws when it cannot be stored.
    QCoro::Task<QString> enqueue(nlohmann::ordered_json payload);
    // Single flight: a call during a running sync makes that sync go round once more. Never throws.
    QCoro::Task<> syncNow();

    // Rows neither delivered nor given up; 0 while the box is not open.
    int pendingCount() const;
    int failedCount() const;
    // Submissions the store refused, kept in memory until it takes them or the server has them.
    int heldCount() const { return int(m_held.size()); }
    bool isReady() const;
    bool isSyncing() const { return m_syncing; }
    // Every readable row of the box, in the box's order.
    std::vector<PendingSurveySubmission> rows() const;

    SurveySubmissionService &service() { return *m_service; }

private:
    void initializeNow();
    void purgeSyncedRows();
    void startSyncTimer();
    PendingSurveySubmission newRow(const nlohmann::ordered_json &payload) const;
    // Throws when the box refuses the row.
    void storeRow(const PendingSurveySubmission &row);
    // Puts the row back where it lives: the box, or the in-memory list (a given-up row leaves it).
    void keepRow(const PendingSurveySubmission &row, bool held);
    void forgetHeld(const QString &id);
    QCoro::Task<> drain();
    // False when a send came back retryable: the rest waits for the next sync.
    QCoro::Task<bool> drainHeld();
    QCoro::Task<SubmissionOutcome> sendRow(PendingSurveySubmission row, bool held);

    bool m_useGlobalStore;
    QPointer<RecordStore> m_store;
    RecordBox *m_box = nullptr; // owned by m_store
    std::unique_ptr<SurveySubmissionService> m_service;
    QPointer<ClockTimer> m_syncTimer;
    bool m_syncing = false;
    bool m_syncAgain = false;
    std::vector<PendingSurveySubmission> m_held;
    mutable QSet<QString> m_reportedUnreadable;
};
