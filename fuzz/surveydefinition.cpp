// A survey definition as the server assigns it: read whole or refused, then every value the flow
// and the pages take from it read back, and every condition tested against every value it names.

#include <map>

#include "base/jsontext.h"
#include "fuzzinput.h"
#include "survey/answerconditions.h"
#include "survey/surveyjson.h"
#include "survey/surveymodel.h"

namespace {

void readBack(const SurveyModel &model)
{
    for (const QString &language : model.surveyLanguages())
        (void)model.configuration.thankYouMessage.of(language);
    (void)model.logoLink();
    (void)model.configuration.welcomeScreen.slideIntervalMs();
    (void)model.configuration.branding.logoPosition();

    std::map<int, SurveyAnswer> answers;
    PreSurveyChoices choices;
    if (!model.preSurveyOptions.services.empty())
        choices.serviceId = model.preSurveyOptions.services.front().itemId;
    for (const PreSurveyService &service : model.preSurveyOptions.services)
        (void)service.departmentIds();
    const AnswerConditions conditions(model.questions, answers, choices);
    for (const QuestionModel &question : model.questions) {
        (void)question.questionText.of(QStringLiteral("ar"));
        (void)isAutoAdvanceType(question);
        for (const auto *list : {&question.logic.askConditions, &question.logic.finishConditions}) {
            for (const QuestionCondition &condition : *list) {
                for (const auto &value : condition.values) {
                    answers[condition.questionOrder] = value;
                    (void)conditions.evaluateSingleCondition(condition);
                }
                answers[condition.questionOrder] = nlohmann::ordered_json(condition.values);
                (void)conditions.evaluateConditions(*list);
            }
        }
        (void)conditions.shouldAskQuestion(question);
        (void)conditions.isReadyToAdvance(question);
        (void)conditions.finishIfTriggeredBy(question.displayOrder);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = parseJson(fuzzinput::bytes(data, size));
    if (!value)
        return 0;
    try {
        readBack(SurveyModel::fromJson(*value, QStringLiteral("http://127.0.0.1:8080")));
    } catch (const surveyjson::SurveyParseError &) {
        // A refused definition is an answer, not a fault.
    }
    return 0;
}
