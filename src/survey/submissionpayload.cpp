/*
 * Builds the document for one pass of a survey and stamps it when it is about to be sent. toJson()
 * writes the submission's own data, then has answerJson() turn each answered question into an
 * entry, matching answers to options by their text. stampForSend() works later on a copy of such a
 * document, so one stored payload can be stamped afresh for each attempt.
 */
#include "survey/submissionpayload.h"

#include <QStringList>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/timetext.h"

namespace {

using Json = nlohmann::ordered_json;

Json textOrNull(const std::optional<QString> &value)
{
    return value ? ::toJson(*value) : Json(nullptr);
}

Json selectedOption(const SubmissionOption &option)
{
    Json entry = Json::object();
    entry["questionOptionId"] = option.questionOptionId.toStdString();
    return entry;
}

} // namespace

QString submissionAnswerType(SubmissionQuestionKind kind)
{
    switch (kind) {
    case SubmissionQuestionKind::numeric:
        return QStringLiteral("Numeric");
    case SubmissionQuestionKind::star:
        return QStringLiteral("Star");
    case SubmissionQuestionKind::emoji:
        return QStringLiteral("Emoji");
    case SubmissionQuestionKind::multipleChoice:
        return QStringLiteral("MultipleChoice");
    case SubmissionQuestionKind::text:
    case SubmissionQuestionKind::unknown:
        break;
    }
    return QStringLiteral("Text");
}

FeedbackSubmissionPayload::FeedbackSubmissionPayload() : submittedAt(Clock::instance()->nowUtc()) {}

// Options of all groups share one map, so if two groups both hold the value "1", the entry from
// the second group replaces the first.
std::map<QString, SubmissionOption> FeedbackSubmissionPayload::optionsByValue(const SubmissionQuestion &question)
{
    std::map<QString, SubmissionOption> out;
    for (const auto &group : question.optionGroups) {
        for (const SubmissionOption &option : group)
            out[option.optionValue] = option;
    }
    return out;
}

nlohmann::ordered_json FeedbackSubmissionPayload::answerJson(const SubmissionQuestion &question) const
{
    // toJson() asks only for questions that have an answer; a direct call for an unanswered one
    // goes on with null.
    const auto found = answers.find(question.displayOrder);
    const Json answer = found != answers.end() ? found->second : Json(nullptr);

    Json value;
    Json selected = Json::array();
    switch (question.kind) {
    case SubmissionQuestionKind::numeric:
    case SubmissionQuestionKind::star:
    case SubmissionQuestionKind::emoji: {
        const QString text = textForm(answer);
        const auto options = optionsByValue(question);
        const auto option = options.find(text);
        // An answer that matches no option, or one without an id, is still sent as the value; only
        // selectedOptions stays empty.
        if (option != options.end() && !option->second.questionOptionId.isEmpty())
            selected.push_back(selectedOption(option->second));
        // The leading :: is needed: inside this class a plain toJson would name the member, which
        // takes no arguments.
        value = ::toJson(text);
        break;
    }
    case SubmissionQuestionKind::multipleChoice: {
        const auto options = optionsByValue(question);
        QStringList values;
        if (answer.is_array()) {
            for (const Json &item : answer) {
                // An item that matches no option is dropped from both lists, while an option
                // without an id is left out of selectedOptions only. With options "a" (id "7") and
                // "b" (no id), the chosen values b, x, a give the value "b,a" and the single
                // selected id "7".
                const auto option = options.find(textForm(item));
                if (option == options.end())
                    continue;
                values.append(option->second.optionValue);
                if (!option->second.questionOptionId.isEmpty())
                    selected.push_back(selectedOption(option->second));
            }
        }
        value = ::toJson(values.join(QLatin1Char(',')));
        break;
    }
    case SubmissionQuestionKind::text:
    case SubmissionQuestionKind::unknown:
        value = ::toJson(textForm(answer));
        break;
    }

    Json out = Json::object();
    out["surveyQuestionId"] = question.surveyQuestionId.toStdString();
    out["value"] = std::move(value);
    out["answerType"] = submissionAnswerType(question.kind).toStdString();
    out["selectedOptions"] = std::move(selected);
    const auto spent = timeSpentMs.find(question.displayOrder);
    out["timeSpentMilliseconds"] = spent != timeSpentMs.end() ? spent->second : qint64(0);
    // A recorded time is written as local time. Without one the present moment in UTC stands in,
    // so two calls can then give different texts.
    const auto answered = answeredAt.find(question.displayOrder);
    out["answeredAt"] = (answered != answeredAt.end() ? localIsoTimeText(answered->second)
                                                      : utcIsoTimeText(Clock::instance()->nowUtc()))
                            .toStdString();
    return out;
}

nlohmann::ordered_json FeedbackSubmissionPayload::toJson() const
{
    // Formatted once, because a pass without a start time sends this same text as startedAt too.
    const QString submitted = utcIsoTimeText(submittedAt);
    Json submission = Json::object();
    submission["surveyId"] = surveyId.toStdString();
    submission["branchId"] = kBranchId;
    submission["departmentId"] = textOrNull(departmentId);
    submission["serviceId"] = textOrNull(serviceId);
    submission["employeeId"] = textOrNull(employeeId);
    submission["deviceId"] = nullptr;
    submission["vtScreenId"] = vtScreenId.toStdString();
    submission["language"] = language.toStdString();
    submission["submittedAt"] = submitted.toStdString();
    submission["startedAt"] = (startedAt ? utcIsoTimeText(*startedAt) : submitted).toStdString();
    submission["status"] = status.toStdString();
    submission["lastQuestionId"] = textOrNull(lastQuestionId);
    // These keys are written now to fix their place; ordered_json appends a key that is new but
    // overwrites an existing one where it stands.
    submission["isOfflineSubmission"] = false;
    submission["localSubmissionId"] = nullptr;
    submission["syncedAt"] = nullptr;

    Json answerList = Json::array();
    for (const SubmissionQuestion &question : questions) {
        // The test is for an entry, not its content, so an answer stored as null still counts.
        // Questions 1, 2 and 3 with answers under 1 and 3 give two entries, in survey order.
        if (answers.count(question.displayOrder))
            answerList.push_back(answerJson(question));
    }

    Json out = Json::object();
    out["submission"] = std::move(submission);
    out["answers"] = std::move(answerList);
    return out;
}

nlohmann::ordered_json stampForSend(const nlohmann::ordered_json &payload, bool offline, const QString &localId,
                                    const QDateTime &nowUtc)
{
    Json out = payload.is_object() ? payload : Json::object();
    Json submission = readObject(out, "submission");
    // Setting a key on an array or a text would throw, so anything but an object is replaced
    // before the three keys are set.
    if (!submission.is_object())
        submission = Json::object();
    submission["localSubmissionId"] = localId.toStdString();
    submission["isOfflineSubmission"] = offline;
    submission["syncedAt"] = utcIsoTimeText(nowUtc).toStdString();
    out["submission"] = std::move(submission);
    return out;
}
