/*
 * Turns the JSON of a survey definition into a sorted model of questions, options, conditions and
 * settings. Control enters at SurveyModel::read, which calls SurveyModel::fromJson and turns any
 * standard exception into a log line and an empty result. From there each level builds its
 * children through their own fromJson, so a structural fault deep inside a question refuses the
 * whole definition. Questions and options are sorted by display order once their list is complete.
 * The logo address is resolved last from the media lists, because it needs the configuration to
 * have been read.
 */
#include "survey/surveymodel.h"

#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "survey/surveyjson.h"

using Json = nlohmann::ordered_json;
using namespace surveyjson;

namespace {

// The sort is stable, so items with equal orders keep their place in the definition. An item
// without a displayOrder has been read as 0 and therefore comes before those numbered from 1.
template <typename T> void sortByDisplayOrder(std::vector<T> &items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const T &a, const T &b) { return a.displayOrder < b.displayOrder; });
}

// Items of other kinds are converted rather than refused: the list ["a", 7, null] gives "a", "7"
// and an empty text.
QStringList textList(const Json &obj, const char *key)
{
    QStringList out;
    for (const Json &item : list(obj, key))
        out.append(textOf(item));
    return out;
}

// Items that are not objects are skipped here, whereas objectList would throw. A fault inside an
// item that is an object still throws.
std::vector<QuestionCondition> conditionList(const Json &obj, const char *key)
{
    std::vector<QuestionCondition> out;
    for (const Json &item : list(obj, key)) {
        if (item.is_object())
            out.push_back(QuestionCondition::fromJson(item));
    }
    return out;
}

// The media entry of the logo in the outer list, then the survey's own.
std::optional<QString> resolveMediaUrl(const std::optional<QString> &mediaId, const Json &outer, const Json &survey,
                                       const QString &base)
{
    // Both lists must be lists, whether or not a logo is looked up.
    const Json &outerMedia = list(outer, "media");
    const Json &surveyMedia = list(survey, "media");
    // Without a media id there is nothing to match, and an empty one would otherwise match entries
    // that lack a mediaId, since those read as the empty text.
    if (!mediaId || mediaId->isEmpty())
        return std::nullopt;
    for (const Json *media : {&outerMedia, &surveyMedia}) {
        for (const Json &entry : *media) {
            if (!entry.is_object() || text(entry, "mediaId") != *mediaId)
                continue;
            const QString path = text(entry, "filePath");
            // An entry without a path does not end the search; a later entry with the same id, or
            // one in the second list, may still supply it.
            if (path.isEmpty())
                continue;
            if (path.startsWith(QLatin1String("http")))
                return path;
            // A relative path is of no use without a base address, so the search ends here with no
            // result instead of trying further entries.
            if (base.isEmpty())
                return std::nullopt;
            // Exactly one slash is added when the path lacks one: "img/a.png" becomes base +
            // "/img/a.png", and "/img/a.png" is appended as it is.
            return path.startsWith(QLatin1Char('/')) ? base + path : base + QLatin1Char('/') + path;
        }
    }
    return std::nullopt;
}

} // namespace

// The enumerator's number is the index into the array, so the names must stay in the order of the
// enumeration, and a new enumerator needs its name at the same position. The other enumText
// functions below follow the same rule.
QString enumText(QuestionType value)
{
    static const char *const names[] = {"text", "numeric", "star", "emoji", "multipleChoice", "unknown"};
    return QStringLiteral("QuestionType.") + QLatin1String(names[int(value)]);
}

QString enumText(SelectionType value)
{
    static const char *const names[] = {"single", "multiple", "unknown"};
    return QStringLiteral("SelectionType.") + QLatin1String(names[int(value)]);
}

QString enumText(SurveyGlyph value)
{
    static const char *const names[] = {"chevronLeft", "chevronRight", "chevronDown", "check",
                                        "backspace",   "arrowUp",      "star",        "starOutline"};
    return QStringLiteral("SurveyGlyph.") + QLatin1String(names[int(value)]);
}

QString enumText(PreSurveyStepKind value)
{
    static const char *const names[] = {"department", "service", "employee"};
    return QStringLiteral("PreSurveyStepKind.") + QLatin1String(names[int(value)]);
}

// Accepts a numeric code or an exact, case-sensitive name. Other values, including null and a code
// written as text such as "2", give unknown and do not throw, so an unfamiliar question type does
// not refuse the survey.
QuestionType questionTypeFromJson(const Json &value)
{
    if (value.is_number()) {
        // Both number kinds become a double so that one set of comparisons serves them; 2.7 is cut
        // to 2 and reads as emoji.
        const double code = value.is_number_float() ? std::trunc(value.get<double>()) : double(value.get<qint64>());
        if (code == 1)
            return QuestionType::text;
        if (code == 2)
            return QuestionType::emoji;
        if (code == 3)
            return QuestionType::star;
        if (code == 4)
            return QuestionType::numeric;
        if (code == 5)
            return QuestionType::multipleChoice;
        return QuestionType::unknown;
    }
    if (value.is_string()) {
        const std::string &s = value.get_ref<const std::string &>();
        if (s == "Text")
            return QuestionType::text;
        if (s == "Emoji")
            return QuestionType::emoji;
        if (s == "Star")
            return QuestionType::star;
        if (s == "Numeric")
            return QuestionType::numeric;
        if (s == "MultipleChoice")
            return QuestionType::multipleChoice;
    }
    return QuestionType::unknown;
}

SelectionType selectionTypeFromString(const QString &text)
{
    if (text == QLatin1String("Single"))
        return SelectionType::single;
    if (text == QLatin1String("Multiple"))
        return SelectionType::multiple;
    return SelectionType::unknown;
}

OptionModel OptionModel::fromJson(const Json &value)
{
    OptionModel out;
    // "id" is used only when questionOptionId is absent or null; an empty text there counts as
    // present and is kept.
    out.questionOptionId = isAbsent(value, "questionOptionId") ? text(value, "id") : text(value, "questionOptionId");
    const Json &optionText = object(value, "optionText");
    // "text" stands in when optionText is absent. When optionText is present, "text" is not looked
    // at, so its kind is not checked.
    out.optionText = LocalizedText::fromJson(optionText.is_null() ? object(value, "text") : optionText);
    out.optionValue = text(value, "optionValue");
    out.emoji = textOrNull(value, "emoji");
    const Json score = number(value, "score");
    // A missing score becomes the integer 0, so the stored value is a number in either case; a
    // given one keeps its integer or real kind.
    out.score = score.is_null() ? Json(0) : score;
    out.displayOrder = intOr(value, "displayOrder", 0);
    out.isActive = flag(value, "isActive");
    return out;
}

// The selection rules come from the nested "group" object, the options from the wrapper around it.
// If "group" is absent, the type is unknown, with a minimum of 0 and a maximum of 1. The group's
// displayOrder is read only for its kind check: its value is dropped, but text in that place still
// throws.
OptionGroupModel OptionGroupModel::fromJson(const Json &value)
{
    OptionGroupModel out;
    const Json &group = object(value, "group");
    out.selectionType = selectionTypeFromString(text(group, "selectionType"));
    out.minimumSelections = integer(group, "minimumSelections").value_or(0);
    out.maximumSelections = integer(group, "maximumSelections").value_or(1);
    (void)integer(group, "displayOrder");
    for (const Json &option : objectList(value, "options"))
        out.options.push_back(OptionModel::fromJson(option));
    sortByDisplayOrder(out.options);
    return out;
}

// Builds a group from a plain list of points, which carries no selection rules of its own, so
// exactly one choice is required. Items that are not objects are skipped.
OptionGroupModel OptionGroupModel::fromPoints(const Json &points)
{
    OptionGroupModel out;
    out.selectionType = SelectionType::single;
    out.minimumSelections = 1;
    out.maximumSelections = 1;
    if (points.is_array()) {
        for (const Json &point : points) {
            if (point.is_object())
                out.options.push_back(OptionModel::fromJson(point));
        }
    }
    sortByDisplayOrder(out.options);
    return out;
}

QuestionCondition QuestionCondition::fromJson(const Json &value)
{
    QuestionCondition out;
    out.questionOrder = intOr(value, "questionOrder", 0);
    out.operatorText = text(value, "operator", QStringLiteral("is"));
    for (const Json &item : list(value, "values"))
        out.values.push_back(item);
    out.join = textOrNull(value, "join");
    return out;
}

QuestionLogic QuestionLogic::fromJson(const Json &value)
{
    QuestionLogic out;
    if (!value.is_object())
        return out;
    // Passing the member's current value as the fallback leaves the type's own default in force
    // when the key is absent.
    out.askMode = text(value, "askMode", out.askMode);
    out.afterMode = text(value, "afterMode", out.afterMode);
    out.askConditions = conditionList(value, "askConditions");
    out.finishConditions = conditionList(value, "finishConditions");
    return out;
}

QuestionTargeting QuestionTargeting::fromJson(const Json &value)
{
    QuestionTargeting out;
    if (!value.is_object())
        return out;
    out.serviceIds = textList(value, "serviceIds");
    out.employeeIds = textList(value, "employeeIds");
    out.departmentIds = textList(value, "departmentIds");
    return out;
}

// The question may be wrapped in a "question" member or be the value itself. Its own fields are
// read from whichever applies, but optionGroups is taken from the outer value in both cases. When
// the configuration is absent, c is null, and the readers then treat its members as absent too.
QuestionModel QuestionModel::fromJson(const Json &value)
{
    QuestionModel out;
    const Json &wrapped = object(value, "question");
    const Json &q = wrapped.is_null() ? value : wrapped;
    const Json &c = object(q, "configuration");

    out.surveyQuestionId = isAbsent(q, "surveyQuestionId") ? text(q, "id") : text(q, "surveyQuestionId");
    out.questionText = LocalizedText::fromJson(object(q, "questionText"));
    out.questionType = questionTypeFromJson(member(q, "questionType"));
    out.displayOrder = intOr(q, "displayOrder", 0);
    out.isRequired = flag(q, "isRequired");
    // Both places are checked for their kind; the settings object wins.
    const Json configMin = number(c, "minimumValue");
    const Json configMax = number(c, "maximumValue");
    const Json plainMin = number(q, "minimumValue");
    const Json plainMax = number(q, "maximumValue");
    // Minimum and maximum are chosen separately, so one may come from the settings and the other
    // from the question.
    out.minimumValue = configMin.is_null() ? plainMin : configMin;
    out.maximumValue = configMax.is_null() ? plainMax : configMax;
    out.isActive = flag(q, "isActive");
    (void)flag(q, "allowComment");

    for (const Json &group : objectList(value, "optionGroups"))
        out.optionGroups.push_back(OptionGroupModel::fromJson(group));
    const Json &points = list(c, "points");
    // Points count only when there are no explicit option groups; with both present, the groups
    // win and the points are ignored.
    if (out.optionGroups.empty() && !points.empty())
        out.optionGroups.push_back(OptionGroupModel::fromPoints(points));

    out.logic = QuestionLogic::fromJson(object(c, "logic"));
    out.targeting = QuestionTargeting::fromJson(object(c, "targeting"));
    out.placeholder = LocalizedText::fromJson(object(c, "placeholder"));
    out.maxLength = integer(c, "maxLength");
    out.isMultiline = flag(c, "isMultiline");
    return out;
}

// True for star and emoji questions, and for multiple choice whose first group takes a single
// selection. Later groups are not consulted, and a question without groups gives false.
bool isAutoAdvanceType(const QuestionModel &question)
{
    switch (question.questionType) {
    case QuestionType::star:
    case QuestionType::emoji:
        return true;
    case QuestionType::multipleChoice:
        return !question.optionGroups.empty() && question.optionGroups.front().selectionType == SelectionType::single;
    case QuestionType::text:
    case QuestionType::numeric:
    case QuestionType::unknown:
        break;
    }
    return false;
}

// Tries the value itself, then its "content" and then its "value", one level deep only. If none
// passes the test, the value comes back unchanged, so the caller must cope with one that does not
// match. The result refers into the argument, which must outlive it.
const Json &unwrapAssignedValue(const Json &value, const std::function<bool(const Json &)> &test)
{
    if (test(value))
        return value;
    for (const char *wrapper : {"content", "value"}) {
        const Json &inner = member(value, wrapper);
        if (inner.is_object() && test(inner))
            return inner;
    }
    return value;
}

SurveyModel SurveyModel::fromJson(const Json &value, const QString &mediaBaseUrl)
{
    // Static so that the reference below stays valid when "survey" is missing; the survey's
    // members then read as absent and take their defaults.
    static const Json emptyObject = Json::object();
    const Json &outer =
        unwrapAssignedValue(value, [](const Json &obj) { return obj.is_object() && obj.contains("survey"); });
    const Json &surveyMember = object(outer, "survey");
    const Json &survey = surveyMember.is_null() ? emptyObject : surveyMember;

    SurveyModel out;
    for (const Json &question : objectList(outer, "questions"))
        out.questions.push_back(QuestionModel::fromJson(question));
    sortByDisplayOrder(out.questions);

    // Fetched with member instead of object because the configuration may also arrive as JSON
    // text, which object would refuse. This must come before the logo lookup, which uses the media
    // id read here.
    out.configuration = SurveyConfiguration::fromJson(member(survey, "configuration"));
    out.logoMediaUrl = resolveMediaUrl(out.configuration.branding.logo.mediaId, outer, survey, mediaBaseUrl);

    out.surveyId = isAbsent(survey, "surveyId") ? text(survey, "id") : text(survey, "surveyId");
    out.name = text(survey, "name");
    out.defaultLanguage = text(survey, "defaultLanguage", QStringLiteral("en"));
    (void)integer(survey, "versionNumber");

    out.preSurveyOptions = PreSurveyOptions::fromJson(object(outer, "preSurveyOptions"));
    return out;
}

std::optional<SurveyModel> SurveyModel::read(const Json &value, const QString &mediaBaseUrl)
{
    try {
        // Either the full model is returned or none; a partly filled one is discarded when an
        // exception passes through. The handler takes std::exception, so errors from the JSON
        // library are covered as well as SurveyParseError.
        return fromJson(value, mediaBaseUrl);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Survey definition refused: ") + QString::fromUtf8(error.what()), 1);
    }
    return std::nullopt;
}

// The address resolved from the media lists takes precedence over the logo's own url.
std::optional<QString> SurveyModel::logoLink() const
{
    if (logoMediaUrl && !logoMediaUrl->isEmpty())
        return logoMediaUrl;
    if (!configuration.branding.logo.url.isEmpty())
        return configuration.branding.logo.url;
    return std::nullopt;
}

// The result has at least one entry, since the default language stands in for an empty list.
QStringList SurveyModel::surveyLanguages() const
{
    if (!configuration.surveyLanguages.isEmpty())
        return configuration.surveyLanguages;
    return {defaultLanguage};
}
