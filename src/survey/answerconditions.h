#pragma once

#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "survey/surveymodel.h"

// An answer: a text (text questions), a number (numeric and star), an option value (emoji), or a
// list of option values in the order chosen (multiple choice).
using SurveyAnswer = nlohmann::ordered_json;

enum class ConditionOp {
    isEqual,
    isNotEqual,
    atLeast,
    atMost,
    moreThan,
    lessThan,
    between,
    wasAnswered,
    wasSkipped,
    unknown
};

QString enumText(ConditionOp value);
// Trimmed, lower-cased, runs of white space, "_" and "-" removed, then looked up ("is not",
// "IS_NOT" and "is-not" are all isNotEqual); anything unknown is unknown (which acts as "is").
ConditionOp normalizeConditionOperator(const QString &text);

// The visitor's pre-survey choices; none is no choice.
struct PreSurveyChoices {
    std::optional<QString> departmentId;
    std::optional<QString> serviceId;
    std::optional<QString> employeeId;
};

// Whether a question is asked, whether the pass ends early and whether a question page may be
// left, from the answers so far and the pre-survey choices. Reads the three by reference and
// changes nothing of them; the questions are fixed for the object's life.
class AnswerConditions {
public:
    AnswerConditions(const std::vector<QuestionModel> &questions, const std::map<int, SurveyAnswer> &answers,
                     const PreSurveyChoices &choices);

    bool shouldAskQuestion(const QuestionModel &question) const;
    bool matchesTargeting(const QuestionTargeting &targeting) const;
    // Folded left to right without precedence; the join of a condition joins it to the next.
    bool evaluateConditions(const std::vector<QuestionCondition> &conditions) const;
    bool evaluateSingleCondition(const QuestionCondition &condition) const;
    std::optional<double> comparableAnswerNumber(int order, const SurveyAnswer &answer) const;
    QSet<QString> comparableAnswerTokens(int order, const SurveyAnswer &answer) const;
    // The first question watching `order` whose finish conditions hold, or nullptr.
    const QuestionModel *finishIfTriggeredBy(int order) const;

    bool isAnswered(const QuestionModel &question) const;
    bool meetsMinimumSelections(const QuestionModel &question) const;
    bool isReadyToAdvance(const QuestionModel &question) const;

private:
    const OptionModel *optionFor(int order, const SurveyAnswer &answer) const;
    void buildFinishWatchers() const;

    const std::vector<QuestionModel> &m_questions;
    const std::map<int, SurveyAnswer> &m_answers;
    const PreSurveyChoices &m_choices;
    mutable std::optional<std::map<int, std::vector<const QuestionModel *>>> m_finishWatchers;
};
