/*
 * Decides, from the answers given so far and the choices made before the survey, whether a
 * question is asked, whether its finish conditions hold and whether the respondent may move on.
 * Asking and finishing both run a list of conditions through evaluateConditions(), which
 * normalizes each operator text and compares the stored answer either as text tokens or as a
 * number. Answers are looked up by question order at each call, while the index of finish
 * conditions is built on first use and then kept. That index points into the question list, so the
 * list must not change once it has been built.
 */
#include "survey/answerconditions.h"

#include <QRegularExpression>

#include <algorithm>

#include "base/jsontext.h"
#include "survey/surveyjson.h"

using Json = nlohmann::ordered_json;

namespace {

// A value of a condition or an answer as a number: numbers as they are, texts when they hold a
// plain decimal.
std::optional<double> numberOf(const Json &value)
{
    // Truth values are not numbers to the JSON library, so they end as std::nullopt, like null,
    // arrays and objects.
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return surveyjson::plainDecimal(QString::fromStdString(value.get<std::string>()));
    return std::nullopt;
}

} // namespace

QString enumText(ConditionOp value)
{
    static const char *const names[] = {"isEqual",  "isNotEqual", "atLeast",     "atMost",     "moreThan",
                                        "lessThan", "between",    "wasAnswered", "wasSkipped", "unknown"};
    // The enum's own number picks the name, so the table must follow the declaration order of
    // ConditionOp and grow with it.
    return QStringLiteral("_ConditionOp.") + QLatin1String(names[int(value)]);
}

ConditionOp normalizeConditionOperator(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s_-]+"));
    // Case, blanks, underscores and hyphens do not count: " Is_At-Least " becomes "isatleast" and
    // gives atLeast. The table's keys must therefore be lower case without separators, or they can
    // never match.
    const QString key = text.trimmed().toLower().remove(separators);
    static const std::pair<const char *, ConditionOp> table[] = {
        {"is", ConditionOp::isEqual},
        {"isnot", ConditionOp::isNotEqual},
        {"isnotequal", ConditionOp::isNotEqual},
        {"not", ConditionOp::isNotEqual},
        {"atleast", ConditionOp::atLeast},
        {"isatleast", ConditionOp::atLeast},
        {"greaterthanorequal", ConditionOp::atLeast},
        {"gte", ConditionOp::atLeast},
        {"atmost", ConditionOp::atMost},
        {"isatmost", ConditionOp::atMost},
        {"lessthanorequal", ConditionOp::atMost},
        {"lte", ConditionOp::atMost},
        {"morethan", ConditionOp::moreThan},
        {"ismorethan", ConditionOp::moreThan},
        {"greaterthan", ConditionOp::moreThan},
        {"gt", ConditionOp::moreThan},
        {"lessthan", ConditionOp::lessThan},
        {"islessthan", ConditionOp::lessThan},
        {"lt", ConditionOp::lessThan},
        {"between", ConditionOp::between},
        {"isbetween", ConditionOp::between},
        {"wasanswered", ConditionOp::wasAnswered},
        {"answered", ConditionOp::wasAnswered},
        {"wasskipped", ConditionOp::wasSkipped},
        {"skipped", ConditionOp::wasSkipped},
        {"wasnotanswered", ConditionOp::wasSkipped},
        {"notanswered", ConditionOp::wasSkipped},
    };
    for (const auto &[name, op] : table) {
        if (key == QLatin1String(name))
            return op;
    }
    // Not an error: evaluateSingleCondition() treats unknown as an equality test. "isEqual" itself
    // takes this way, since "isequal" has no row in the table.
    return ConditionOp::unknown;
}

AnswerConditions::AnswerConditions(const std::vector<QuestionModel> &questions,
                                   const std::map<int, SurveyAnswer> &answers, const PreSurveyChoices &choices)
    : m_questions(questions), m_answers(answers), m_choices(choices)
{
}

bool AnswerConditions::shouldAskQuestion(const QuestionModel &question) const
{
    if (!matchesTargeting(question.targeting))
        return false;
    // Ask conditions count only in the mode "onlyIf", spelled exactly so; in another mode, or with
    // an empty list, targeting alone decides.
    return question.logic.askMode != QLatin1String("onlyIf") || question.logic.askConditions.empty() ||
           evaluateConditions(question.logic.askConditions);
}

bool AnswerConditions::matchesTargeting(const QuestionTargeting &targeting) const
{
    // An empty list sets no restriction. A filled one needs a choice that is in it, so a choice
    // that was not made fails.
    const auto fits = [](const QStringList &ids, const std::optional<QString> &choice) {
        return ids.isEmpty() || (choice && ids.contains(*choice));
    };
    return fits(targeting.serviceIds, m_choices.serviceId) && fits(targeting.departmentIds, m_choices.departmentId) &&
           fits(targeting.employeeIds, m_choices.employeeId);
}

// Folds strictly from left to right, without giving "and" precedence: A or B and C means (A or B)
// and C, so with A true and C false the result is false.
bool AnswerConditions::evaluateConditions(const std::vector<QuestionCondition> &conditions) const
{
    if (conditions.empty())
        return true;
    bool result = evaluateSingleCondition(conditions.front());
    for (std::size_t i = 1; i < conditions.size(); ++i) {
        const bool value = evaluateSingleCondition(conditions[i]);
        // The join stands on the earlier condition and links it to the next one; the last
        // condition's join is never read. A missing join, or a text other than "or", means "and".
        const auto &join = conditions[i - 1].join;
        if (join && join->trimmed().toLower() == QLatin1String("or"))
            result = result || value;
        else
            result = result && value;
    }
    return result;
}

bool AnswerConditions::evaluateSingleCondition(const QuestionCondition &condition) const
{
    const auto found = m_answers.find(condition.questionOrder);
    // Being in the map is enough here, even with a blank text or null as the answer; isAnswered()
    // is stricter.
    const bool answered = found != m_answers.end();
    const ConditionOp op = normalizeConditionOperator(condition.operatorText);
    if (op == ConditionOp::wasAnswered)
        return answered;
    if (op == ConditionOp::wasSkipped)
        return !answered;
    // Without an answer every remaining operator fails, isNotEqual included.
    if (!answered)
        return false;
    const SurveyAnswer &answer = found->second;

    switch (op) {
    case ConditionOp::isEqual:
    case ConditionOp::isNotEqual:
    case ConditionOp::unknown: {
        const QSet<QString> tokens = comparableAnswerTokens(condition.questionOrder, answer);
        bool hit = false;
        for (const Json &value : condition.values)
            hit = hit || tokens.contains(textForm(value));
        // One matching value is enough for equality, while isNotEqual needs all of them to miss.
        // With no values at all, equality is false and isNotEqual true.
        return op == ConditionOp::isNotEqual ? !hit : hit;
    }
    default:
        break;
    }

    const auto x = comparableAnswerNumber(condition.questionOrder, answer);
    std::vector<double> numbers;
    for (const Json &value : condition.values) {
        // Values that are not numeric are dropped, so the first one that is becomes the limit:
        // "abc" and 5 compare against 5.
        if (const auto n = numberOf(value))
            numbers.push_back(*n);
    }
    if (!x || numbers.empty())
        return false;
    switch (op) {
    case ConditionOp::atLeast:
        return *x >= numbers.front();
    case ConditionOp::atMost:
        return *x <= numbers.front();
    case ConditionOp::moreThan:
        return *x > numbers.front();
    case ConditionOp::lessThan:
        return *x < numbers.front();
    case ConditionOp::between: {
        // The bounds may come in either order and both belong to the range: 10 and 3 accept
        // answers from 3 to 10. A single number acts as both bounds.
        const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
        return *low <= *x && *x <= *high;
    }
    default:
        break;
    }
    return false;
}

// The result points into the question list and is nullptr for an answer that is not text or
// matches no option, as with freely typed text.
const OptionModel *AnswerConditions::optionFor(int order, const SurveyAnswer &answer) const
{
    if (!answer.is_string())
        return nullptr;
    const QString value = QString::fromStdString(answer.get<std::string>());
    const auto question = std::find_if(m_questions.begin(), m_questions.end(),
                                       [order](const QuestionModel &q) { return q.displayOrder == order; });
    if (question == m_questions.end())
        return nullptr;
    for (const OptionGroupModel &group : question->optionGroups) {
        for (const OptionModel &option : group.options) {
            if (option.optionValue == value)
                return &option;
        }
    }
    return nullptr;
}

std::optional<double> AnswerConditions::comparableAnswerNumber(int order, const SurveyAnswer &answer) const
{
    if (answer.is_number())
        return answer.get<double>();
    if (!answer.is_string())
        return std::nullopt;
    // An option's score takes precedence over its text: value "3" with score 10 compares as 10. An
    // option without a numeric score counts as 0, even if its value reads as a number.
    if (const OptionModel *option = optionFor(order, answer))
        return option->score.is_number() ? option->score.get<double>() : 0.0;
    return numberOf(answer);
}

QSet<QString> AnswerConditions::comparableAnswerTokens(int order, const SurveyAnswer &answer) const
{
    QSet<QString> tokens;
    // A list answer gives the text of each item and no scores; only a single chosen option can
    // also be matched by its score.
    if (answer.is_array()) {
        for (const Json &item : answer)
            tokens.insert(textForm(item));
        return tokens;
    }
    if (const OptionModel *option = optionFor(order, answer)) {
        tokens.insert(option->optionValue);
        tokens.insert(textForm(option->score));
        return tokens;
    }
    tokens.insert(textForm(answer));
    return tokens;
}

void AnswerConditions::buildFinishWatchers() const
{
    std::map<int, std::vector<const QuestionModel *>> watchers;
    for (const QuestionModel &question : m_questions) {
        if (question.logic.afterMode != QLatin1String("finishIf") || question.logic.finishConditions.empty())
            continue;
        std::vector<int> seen;
        for (const QuestionCondition &condition : question.logic.finishConditions) {
            // Lists a question once per order it watches: conditions on 2, 2 and 5 enter it once
            // under 2 and once under 5.
            if (std::find(seen.begin(), seen.end(), condition.questionOrder) != seen.end())
                continue;
            seen.push_back(condition.questionOrder);
            watchers[condition.questionOrder].push_back(&question);
        }
    }
    m_finishWatchers = std::move(watchers);
}

// The order only selects the candidates; each is then judged on its whole condition list,
// including answers to other questions. When several hold, the first in question order wins.
const QuestionModel *AnswerConditions::finishIfTriggeredBy(int order) const
{
    if (!m_finishWatchers)
        buildFinishWatchers();
    const auto found = m_finishWatchers->find(order);
    if (found == m_finishWatchers->end())
        return nullptr;
    for (const QuestionModel *watcher : found->second) {
        if (evaluateConditions(watcher->logic.finishConditions))
            return watcher;
    }
    return nullptr;
}

bool AnswerConditions::isAnswered(const QuestionModel &question) const
{
    const auto found = m_answers.find(question.displayOrder);
    if (found == m_answers.end())
        return false;
    const SurveyAnswer &answer = found->second;
    if (answer.is_string())
        return !QString::fromStdString(answer.get<std::string>()).trimmed().isEmpty();
    if (answer.is_array() || answer.is_object())
        return !answer.empty();
    // Zero and false count as answers; only null does not.
    return !answer.is_null();
}

bool AnswerConditions::meetsMinimumSelections(const QuestionModel &question) const
{
    if (question.questionType != QuestionType::multipleChoice || question.optionGroups.empty())
        return true;
    const auto found = m_answers.find(question.displayOrder);
    // A missing answer, or one that is not a list, counts as zero selections. The minimum comes
    // from the first option group alone.
    const qint64 chosen = found != m_answers.end() && found->second.is_array() ? qint64(found->second.size()) : 0;
    return chosen >= question.optionGroups.front().minimumSelections;
}

bool AnswerConditions::isReadyToAdvance(const QuestionModel &question) const
{
    if (question.isRequired)
        return isAnswered(question) && meetsMinimumSelections(question);
    // An optional question is not held to the minimum selections, but it is not ready while
    // unanswered, nor when its type is an auto-advance one. A required question is not tested for
    // that type.
    return isAnswered(question) && !isAutoAdvanceType(question);
}
