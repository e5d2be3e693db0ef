#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "survey/localizedtext.h"
#include "survey/presurveyoptions.h"
#include "survey/surveyconfiguration.h"

// The survey the server assigns, as immutable records: identity, questions in display order with
// their options, logic and targeting, presentation and pre-survey lists.

enum class QuestionType { text, numeric, star, emoji, multipleChoice, unknown };
enum class SelectionType { single, multiple, unknown };
enum class SurveyGlyph { chevronLeft, chevronRight, chevronDown, check, backspace, arrowUp, star, starOutline };
enum class PreSurveyStepKind { department, service, employee };

QString enumText(QuestionType value);
QString enumText(SelectionType value);
QString enumText(SurveyGlyph value);
QString enumText(PreSurveyStepKind value);

// Codes 1 to 5 or the exact names "Text", "Emoji", "Star", "Numeric", "MultipleChoice".
QuestionType questionTypeFromJson(const nlohmann::ordered_json &value);
// "Single" or "Multiple", exact case.
SelectionType selectionTypeFromString(const QString &text);

struct OptionModel {
    QString questionOptionId;
    LocalizedText optionText;
    QString optionValue;
    std::optional<QString> emoji;
    nlohmann::ordered_json score = 0; // a number, integer or real as given
    int displayOrder = 0;
    bool isActive = false;

    static OptionModel fromJson(const nlohmann::ordered_json &value);
};

struct OptionGroupModel {
    SelectionType selectionType = SelectionType::unknown;
    qint64 minimumSelections = 0;
    qint64 maximumSelections = 1;
    std::vector<OptionModel> options; // by displayOrder

    static OptionGroupModel fromJson(const nlohmann::ordered_json &value);
    // One single-choice group (1 to 1) of the points that are objects.
    static OptionGroupModel fromPoints(const nlohmann::ordered_json &points);
};

struct QuestionCondition {
    int questionOrder = 0; // the displayOrder of the question whose answer is tested
    QString operatorText = QStringLiteral("is");
    std::vector<nlohmann::ordered_json> values; // as given
    std::optional<QString> join;

    static QuestionCondition fromJson(const nlohmann::ordered_json &value);
};

struct QuestionLogic {
    QString askMode = QStringLiteral("always");
    QString afterMode = QStringLiteral("continue");
    std::vector<QuestionCondition> askConditions;
    std::vector<QuestionCondition> finishConditions;

    static QuestionLogic fromJson(const nlohmann::ordered_json &value);
};

struct QuestionTargeting {
    QStringList serviceIds;
    QStringList employeeIds;
    QStringList departmentIds;

    static QuestionTargeting fromJson(const nlohmann::ordered_json &value);
};

struct QuestionModel {
    QString surveyQuestionId;
    LocalizedText questionText;
    QuestionType questionType = QuestionType::unknown;
    int displayOrder = 0;
    bool isRequired = false;
    nlohmann::ordered_json minimumValue; // a number or null
    nlohmann::ordered_json maximumValue; // a number or null
    bool isActive = false;
    std::vector<OptionGroupModel> optionGroups;
    QuestionLogic logic;
    QuestionTargeting targeting;
    LocalizedText placeholder;
    std::optional<qint64> maxLength;
    bool isMultiline = false;

    // Flat or wrapped in "question"; the option groups always come from the object given.
    static QuestionModel fromJson(const nlohmann::ordered_json &value);
};

// Star and emoji questions, and multiple choice whose first group is single selection: an optional
// answer moves on by itself.
bool isAutoAdvanceType(const QuestionModel &question);

// The object holding the content: value itself, else its "content" or "value" object, when that
// passes the test; else value itself.
const nlohmann::ordered_json &unwrapAssignedValue(const nlohmann::ordered_json &value,
                                                  const std::function<bool(const nlohmann::ordered_json &)> &test);

struct SurveyModel {
    QString surveyId;
    QString name;
    QString defaultLanguage = QStringLiteral("en");
    SurveyConfiguration configuration;
    std::vector<QuestionModel> questions; // by displayOrder
    PreSurveyOptions preSurveyOptions;
    std::optional<QString> logoMediaUrl;

    // The assigned object (bare or under "content" / "value") and the server's base URL
    // (scheme://host:port, no trailing slash). Throws surveyjson::SurveyParseError when a member
    // holds the wrong kind of structure.
    static SurveyModel fromJson(const nlohmann::ordered_json &value, const QString &mediaBaseUrl);
    // fromJson that never throws: a refused definition logs its reason at level 1 and gives none.
    static std::optional<SurveyModel> read(const nlohmann::ordered_json &value, const QString &mediaBaseUrl);

    // The logo's media address, else the logo's url, else none.
    std::optional<QString> logoLink() const;
    // The configured languages, else the default language alone.
    QStringList surveyLanguages() const;
};
