#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// One survey submission waiting in the record box "pending_survey_submissions" until the server
// has it. Stored as {"typeId": 12, "fields": {"0": ..., "9": ...}}: record type 12 belongs to this
// record alone, and the field numbers never change, so rows written by any earlier build read back.
struct PendingSurveySubmission {
    static constexpr int kTypeId = 12;
    static constexpr int kFieldCount = 10;

    QString id;                             // 0: version-4 UUID, the row's key and the localSubmissionId sent with it
    QString surveyId;                       // 1: "" when the document names none
    QString payload;                        // 2: the document's JSON text as built, never stamped
    QDateTime createdAt;                    // 3: UTC
    bool synced = false;                    // 4
    std::optional<QDateTime> syncedAt;      // 5: UTC
    int attempts = 0;                       // 6: sends tried so far
    std::optional<QDateTime> lastAttemptAt; // 7: UTC
    std::optional<QString> lastError;       // 8
    bool failed = false;                    // 9: given up, never sent again

    // Neither delivered nor given up.
    bool isPending() const { return !synced && !failed; }
    // synced, and syncedAt = now (UTC) from the clock.
    void markAsSynced();

    nlohmann::ordered_json toStored() const;
    // Fields in any order; 5, 7 and 8 may be absent or null. None (with the reason in *error) for
    // anything else, including a record of another type.
    static std::optional<PendingSurveySubmission> fromStored(const nlohmann::ordered_json &stored,
                                                             QString *error = nullptr);
};
