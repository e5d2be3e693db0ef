#pragma once

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

// The kinds of question as the server's "answerType" knows them.
enum class SubmissionQuestionKind { text, numeric, star, emoji, multipleChoice, unknown };

// "Text", "Numeric", "Star", "Emoji", "MultipleChoice"; unknown kinds are sent as "Text".
QString submissionAnswerType(SubmissionQuestionKind kind);

// What the document needs of one option of a question.
struct SubmissionOption {
    QString questionOptionId;
    QString optionValue;
};

// What the document needs of one question: its ids, its kind and its options by group, each
// group in display order.
struct SubmissionQuestion {
    QString surveyQuestionId;
    int displayOrder = 0;
    SubmissionQuestionKind kind = SubmissionQuestionKind::text;
    std::vector<std::vector<SubmissionOption>> optionGroups;
};

// One finished or abandoned pass of a survey, turned into the document the management server
// receives. Answers are keyed by the question's display order: a text, a number, or (multiple
// choice) a list of option values in the order they were chosen.
struct FeedbackSubmissionPayload {
    // Every pass is booked on this branch.
    static constexpr const char *kBranchId = "01a052a6-df7a-7687-a9a6-af7eafc6b595";

    // Takes submittedAt from the clock (UTC).
    FeedbackSubmissionPayload();

    QString surveyId;
    std::vector<SubmissionQuestion> questions; // active questions in survey order
    std::map<int, nlohmann::ordered_json> answers;
    QString language;
    std::optional<QString> departmentId;
    std::optional<QString> serviceId;
    std::optional<QString> employeeId;
    QString vtScreenId; // always ""
    QDateTime submittedAt;
    std::optional<QDateTime> startedAt;
    QString status; // "Complete" or "Incomplete"
    std::optional<QString> lastQuestionId;
    std::map<int, QDateTime> answeredAt; // local times
    std::map<int, qint64> timeSpentMs;

    // {"submission": {...}, "answers": [...]}, keys in the server's order. The three send-time
    // keys stay false, null and null here; stampForSend fills them.
    nlohmann::ordered_json toJson() const;
    nlohmann::ordered_json answerJson(const SubmissionQuestion &question) const;

    // Every option of every group, keyed by its value; a later option with the same value wins.
    static std::map<QString, SubmissionOption> optionsByValue(const SubmissionQuestion &question);
};

// A copy of a stored document ready to go out: the submission's "localSubmissionId",
// "isOfflineSubmission" and "syncedAt" (nowUtc as UTC text) set, keys that are there already keep
// their place. A document without a "submission" object gets an empty one. Never throws.
nlohmann::ordered_json stampForSend(const nlohmann::ordered_json &payload, bool offline, const QString &localId,
                                    const QDateTime &nowUtc);
