/*
 * Checks how JSON survey definitions turn into a SurveyModel with its questions, configuration,
 * branding and pre-survey lists, and how the smaller readers for colours, sizes, decimals and
 * localized texts treat odd input. Small helpers turn single-quoted snippets into JSON and pass
 * them through SurveyModel::fromJson, while other tests call a part's own fromJson directly. Most
 * tests are table driven: a slot ending in _data fills rows, and the slot of the same name without
 * that ending runs once per row. The fallback language of LocalizedText is the state shared
 * between tests, so it is reset after each run. Between them the rows fix which faults refuse a
 * whole definition and which quietly give a default.
 */
#include <QtTest>

#include <climits>
#include <optional>

#include <nlohmann/json.hpp>

#include "fakes/testsupport.h"
#include "survey/localizedtext.h"
#include "survey/surveycopy.h"
#include "survey/surveyjson.h"
#include "survey/surveymodel.h"

using Json = nlohmann::ordered_json;

namespace {

// JSON texts written with single quotes, for readability.
Json dq(const QByteArray &text)
{
    // The quote swap is blind, so a fixture cannot hold a literal apostrophe: it would become a
    // double quote and end the string early. An escaped \' turns into \", which is how one row
    // nests JSON inside a JSON text. A malformed fixture makes Json::parse throw instead of giving
    // an empty value.
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Tells a refused definition from an accepted one by the exception alone. Only SurveyParseError
// counts as a refusal, so another exception type, such as one thrown by the JSON library, escapes
// and fails the test instead of passing as an expected false.
bool parses(const Json &value)
{
    try {
        (void)SurveyModel::fromJson(value, QStringLiteral("http://h:1"));
        return true;
    } catch (const surveyjson::SurveyParseError &) {
        return false;
    }
}

// For fixtures that are expected to be accepted: nothing is caught here, so a refusal surfaces as
// an uncaught exception in the calling test. The base is the server address that media paths are
// joined to, as the logo rows show.
SurveyModel parsed(const QByteArray &text, const QString &base = QStringLiteral("http://h:1"))
{
    return SurveyModel::fromJson(dq(text), base);
}

// A survey whose configuration is the given JSON text.
SurveyConfiguration configOf(const QByteArray &config)
{
    // The text is spliced in unchanged, so it must be one complete JSON value in the single-quote
    // style. Passing '{}' with its quotes gives a configuration that is a text, while {} without
    // them gives an object.
    return parsed("{'survey': {'configuration': " + config + "}}").configuration;
}

} // namespace

// Qt Test finds the tests through the private slots, so a test must stay in that section to run. A
// table and its test are tied by name only: renaming one of the pair without the other breaks the
// link.
class TestSurveyModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and after each data row, also when a check
    // failed. The fallback language is static, so without the reset a value set by one row would
    // still steer the texts read in later tests.
    void cleanup() { LocalizedText::setFallbackLanguage(std::nullopt); }

    // Structure of the wrong kind anywhere refuses the whole definition; lenient members do not.
    void memberKinds_data()
    {
        // The columns have to be added before the first row, and a row streams its values in the
        // same order and with the same types. The names must equal the variables that QFETCH
        // declares in the test.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        // Keeps each case to a name, a text and the expected verdict. QByteArray has to be built
        // explicitly, since the column holds that type and not a plain character pointer.
        const auto row = [](const char *name, const char *json, bool ok) {
            QTest::newRow(name) << QByteArray(json) << ok;
        };
        row("survey not an object", "{'survey': 'x'}", false);
        row("questions not a list", "{'survey': {}, 'questions': {}}", false);
        // List elements are not treated alike. A non-object among questions, option groups or
        // options refuses the definition, while one among points, conditions, media or the
        // pre-survey lists is skipped, as the accepted rows further down show.
        row("question element not an object", "{'survey': {}, 'questions': [1]}", false);
        // Numbers are not converted from text: '1' is refused although it could be read as 1. The
        // same holds for the other numeric members tested with quoted digits below.
        row("displayOrder as text", "{'survey': {}, 'questions': [{'displayOrder': '1'}]}", false);
        row("versionNumber as text", "{'survey': {'versionNumber': '3'}}", false);
        row("wrapped question not an object", "{'survey': {}, 'questions': [{'question': 5}]}", false);
        row("question configuration a list", "{'survey': {}, 'questions': [{'configuration': []}]}", false);
        row("questionText a text", "{'survey': {}, 'questions': [{'questionText': 'hi'}]}", false);
        row("logic a list", "{'survey': {}, 'questions': [{'configuration': {'logic': []}}]}", false);
        row("targeting a text", "{'survey': {}, 'questions': [{'configuration': {'targeting': 'x'}}]}", false);
        row("placeholder a number", "{'survey': {}, 'questions': [{'configuration': {'placeholder': 1}}]}", false);
        row("maxLength a text", "{'survey': {}, 'questions': [{'configuration': {'maxLength': '9'}}]}", false);
        row("minimumValue a text", "{'survey': {}, 'questions': [{'minimumValue': '1'}]}", false);
        row("serviceIds a text",
            "{'survey': {}, 'questions': [{'configuration': {'targeting': {'serviceIds': 'S1'}}}]}", false);
        row("askConditions an object",
            "{'survey': {}, 'questions': [{'configuration': {'logic': {'askConditions': {}}}}]}", false);
        row("condition values a text",
            "{'survey': {}, 'questions': [{'configuration': {'logic': {'askConditions': [{'values': '1'}]}}}]}", false);
        row("questionOrder a text",
            "{'survey': {}, 'questions': [{'configuration': {'logic': {'finishConditions': [{'questionOrder': "
            "'1'}]}}}]}",
            false);
        row("optionGroups an object", "{'survey': {}, 'questions': [{'optionGroups': {}}]}", false);
        row("group element a text", "{'survey': {}, 'questions': [{'optionGroups': ['g']}]}", false);
        row("group settings a list", "{'survey': {}, 'questions': [{'optionGroups': [{'group': []}]}]}", false);
        row("minimumSelections a text",
            "{'survey': {}, 'questions': [{'optionGroups': [{'group': {'minimumSelections': '1'}}]}]}", false);
        row("options an object", "{'survey': {}, 'questions': [{'optionGroups': [{'options': {}}]}]}", false);
        row("option element a number", "{'survey': {}, 'questions': [{'optionGroups': [{'options': [3]}]}]}", false);
        row("optionText a text",
            "{'survey': {}, 'questions': [{'optionGroups': [{'options': [{'optionText': 'a'}]}]}]}", false);
        row("score a text", "{'survey': {}, 'questions': [{'optionGroups': [{'options': [{'score': '4'}]}]}]}", false);
        row("points an object", "{'survey': {}, 'questions': [{'configuration': {'points': {}}}]}", false);
        row("outer media a text", "{'survey': {}, 'media': 'm'}", false);
        row("survey media an object", "{'survey': {'media': {}}}", false);
        row("preSurveyOptions a list", "{'survey': {}, 'preSurveyOptions': []}", false);
        row("services an object", "{'survey': {}, 'preSurveyOptions': {'services': {}}}", false);
        row("department name a text", "{'survey': {}, 'preSurveyOptions': {'departments': [{'name': 'd'}]}}", false);
        row("branches a text", "{'survey': {}, 'preSurveyOptions': {'departments': [{'branches': 'b'}]}}", false);
        row("branchRelatedItems a text",
            "{'survey': {}, 'preSurveyOptions': {'services': [{'branchRelatedItems': 'x'}]}}", false);
        row("organizationBranchIds a text",
            "{'survey': {}, 'preSurveyOptions': {'employees': [{'organizationBranchIds': 'b'}]}}", false);
        // Flags in the configuration are strict, in contrast to isActive and isRequired of a
        // question, which take 'yes' or 1 without a refusal in the accepted rows below.
        row("allowSkip a text", "{'survey': {'configuration': {'allowSkip': 'yes'}}}", false);
        row("skippable a number", "{'survey': {'configuration': {'preSurveySteps': {'skippable': 1}}}}", false);
        row("idle seconds a text", "{'survey': {'configuration': {'idleTimeoutSeconds': '30'}}}", false);
        row("slideSeconds a text", "{'survey': {'configuration': {'welcomeScreen': {'slideSeconds': '3'}}}}", false);
        row("item sizeInBytes a text",
            "{'survey': {'configuration': {'welcomeScreen': {'items': [{'sizeInBytes': '9'}]}}}}", false);
        row("qrCode a list", "{'survey': {'configuration': {'qrCode': []}}}", false);
        row("pngSize a text", "{'survey': {'configuration': {'qrCode': {'pngSize': 'big'}}}}", false);
        row("colors a text", "{'survey': {'configuration': {'branding': {'colors': 'red'}}}}", false);
        row("thank-you message a text", "{'survey': {'configuration': {'thankYou': {'message': 'bye'}}}}", false);
        row("surveyLanguages an object", "{'survey': {'configuration': {'surveyLanguages': {}}}}", false);
        row("step a text", "{'survey': {'configuration': {'preSurveySteps': {'service': 'on'}}}}", false);
        // The doubled backslashes reach the quote swap as \', so the configuration becomes a JSON
        // text holding {"allowSkip": 1}. That text does parse, so the strict flag rule applies
        // inside it and refuses the definition. A text that is not JSON at all is accepted
        // instead, as the row near the end of the table shows.
        row("configuration text with a fault inside", "{'survey': {'configuration': '{\\'allowSkip\\': 1}'}}", false);

        // Identifiers and names take a number or a flag where a text is expected, so 5, true and 7
        // do not refuse the definition. Only acceptance is checked here; the value such a member
        // ends up with is left to other tests.
        row("texts and flags accept any scalar",
            "{'survey': {'name': 5, 'surveyId': true}, 'questions': [{'isActive': 'yes', 'isRequired': 1, "
            "'surveyQuestionId': 7}]}",
            true);
        row("non-objects in points, conditions and media are skipped",
            "{'survey': {'media': [1]}, 'media': ['x', null], 'questions': [{'configuration': {'points': [1, "
            "{'optionValue': 'a'}], 'logic': {'askConditions': [2], 'finishConditions': ['f']}}}]}",
            true);
        row("non-object list entries of the pre-survey lists are skipped",
            "{'survey': {}, 'preSurveyOptions': {'services': [1], 'employees': ['e'], 'departments': [null, "
            "{'branches': [3]}]}}",
            true);
        // A list as an employee's name is tolerated, whereas the name of a department must be an
        // object: a plain text there is refused above. The difference fits the employee reader,
        // which can fall back to other members.
        row("employee name of any kind", "{'survey': {}, 'preSurveyOptions': {'employees': [{'name': [1]}]}}", true);
        row("configuration that is not JSON", "{'survey': {'configuration': 'not json'}}", true);
        // A top-level value that is not an object does not count as a structural fault, so
        // fromJson returns a model for it instead of throwing.
        row("not an object at all", "[1, 2]", true);
    }

    void memberKinds()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QCOMPARE(parses(dq(json)), ok);
    }

    void refusedDefinitionLogsItsReason()
    {
        // The test world has to be set up and its day file started before the read, because the
        // refusal is checked through the log text that this world collects.
        TestWorld world;
        QVERIFY(world.setUp());
        world.startDayFile();
        // Unlike fromJson, read reports a refusal through an empty result and a log line and lets
        // no exception out. The misplaced value sits deep in the questions, yet the whole
        // definition is gone.
        QVERIFY(!SurveyModel::read(dq("{'survey': {}, 'questions': [{'displayOrder': 'first'}]}"), QString()));
        const QString log = world.logText();
        // The message must name the offending member, since that is what lets a reader of the log
        // find the fault. On failure the whole log is printed in place of a bare false.
        QVERIFY2(log.contains(QStringLiteral("❌ Survey definition refused: \"displayOrder\" is not a number")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("level: 1")), qPrintable(log));
        // The counterpart to the refusal: a minimal good definition gives a value, which shows
        // that the empty result above comes from the fault and not from read itself.
        QVERIFY(SurveyModel::read(dq("{'survey': {'name': 'ok'}}"), QString()).has_value());
        world.tearDown();
    }

    void unwrapping_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("surveyId");
        QTest::addColumn<int>("questions");
        // The empty question object is enough to be counted, so the rows can tell from the number
        // of questions which object was really read.
        QTest::newRow("direct") << QByteArray("{'survey': {'id': 'S'}, 'questions': [{}]}") << "S" << 1;
        QTest::newRow("under content") << QByteArray("{'content': {'survey': {'id': 'S'}, 'questions': [{}]}}") << "S"
                                       << 1;
        // Covers two rules at once: the value wrapper is opened, and surveyId wins over id when
        // both are present, so the result is S and not X.
        QTest::newRow("under value") << QByteArray("{'value': {'survey': {'surveyId': 'S', 'id': 'X'}, "
                                                   "'questions': [{}]}}")
                                     << "S" << 1;
        // Only one wrapper is looked through. Here content holds another wrapper and no survey of
        // its own, so the outer object is read as it stands: it has no survey, hence the empty id,
        // but its own two questions are counted.
        QTest::newRow("two wrappers deep reads the given object")
            << QByteArray("{'content': {'value': {'survey': {'id': 'S'}}}, 'questions': [{}, {}]}") << "" << 2;
    }

    void unwrapping()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, surveyId);
        QFETCH(int, questions);
        const SurveyModel model = parsed(json);
        QCOMPARE(model.surveyId, surveyId);
        QCOMPARE(int(model.questions.size()), questions);
    }

    void surveyDefaults()
    {
        const SurveyModel model = parsed("{'survey': {}}");
        QCOMPARE(model.defaultLanguage, QStringLiteral("en"));
        // With no languages configured the list is not empty but holds the default language, so a
        // caller gets at least one entry here.
        QCOMPARE(model.surveyLanguages(), QStringList{QStringLiteral("en")});
        QVERIFY(model.configuration.allowSkip);
        QVERIFY(!model.logoLink());
        // A configured list is used as given, in its own order. The default language 'ar' is
        // neither moved to the front nor added a second time.
        QCOMPARE(parsed("{'survey': {'defaultLanguage': 'ar', 'configuration': {'surveyLanguages': ['en', 'ar']}}}")
                     .surveyLanguages(),
                 (QStringList{QStringLiteral("en"), QStringLiteral("ar")}));
    }

    void questionType_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("type");
        // The enum values are stored as int because a column type must be known to Qt's meta-type
        // system, and a plain int also prints readably when a row fails.
        QTest::newRow("1 text") << QByteArray("1") << int(QuestionType::text);
        QTest::newRow("2 is emoji") << QByteArray("2") << int(QuestionType::emoji);
        // A fractional type is cut off, not rounded: 2.9 becomes 2 and so emoji, where rounding
        // would give star.
        QTest::newRow("2.9 truncates to emoji") << QByteArray("2.9") << int(QuestionType::emoji);
        QTest::newRow("3 star") << QByteArray("3") << int(QuestionType::star);
        QTest::newRow("4 is numeric") << QByteArray("4") << int(QuestionType::numeric);
        QTest::newRow("5 multiple choice") << QByteArray("5") << int(QuestionType::multipleChoice);
        QTest::newRow("9 unknown") << QByteArray("9") << int(QuestionType::unknown);
        // Type names are matched with their exact capitals. MultipleChoice is known, while emoji
        // in small letters gives unknown instead of a near match.
        QTest::newRow("name") << QByteArray("'MultipleChoice'") << int(QuestionType::multipleChoice);
        QTest::newRow("name in small letters") << QByteArray("'emoji'") << int(QuestionType::unknown);
        QTest::newRow("null") << QByteArray("null") << int(QuestionType::unknown);
        QTest::newRow("a list") << QByteArray("[1]") << int(QuestionType::unknown);
    }

    void questionType()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, type);
        QCOMPARE(int(questionTypeFromJson(dq(value))), type);
    }

    void questionsAndOptionsSortedByDisplayOrder()
    {
        // The fixture mixes both shapes a question may have: members placed directly in the
        // element, and members wrapped in a question object with optionGroups beside it. Display
        // orders 3, 1, 2 carry the ids c, a, b, so sorting has to look inside the wrapper to give
        // a, b, c.
        const SurveyModel model =
            parsed("{'survey': {}, 'questions': [{'displayOrder': 3, 'id': 'c'}, {'question': {'displayOrder': 1, "
                   "'surveyQuestionId': 'a'}, 'optionGroups': [{'group': {'selectionType': 'Multiple'}, 'options': "
                   "[{'displayOrder': 2, 'optionValue': 'y'}, {'displayOrder': 1, 'optionValue': 'x'}, "
                   "{'displayOrder': 1, 'optionValue': 'x2'}]}]}, {'displayOrder': 2, 'id': 'b'}]}");
        QStringList ids;
        for (const QuestionModel &q : model.questions)
            ids << q.surveyQuestionId;
        QCOMPARE(ids, (QStringList{"a", "b", "c"}));
        const OptionGroupModel &group = model.questions.front().optionGroups.front();
        QCOMPARE(group.selectionType, SelectionType::multiple);
        QStringList values;
        for (const OptionModel &o : group.options)
            values << o.optionValue;
        // The values y, x, x2 arrive with orders 2, 1, 1. The two equal orders keep their incoming
        // sequence, so the sort must be stable; an unstable one could put x2 before x.
        QCOMPARE(values, (QStringList{"x", "x2", "y"}));
        // The group allows multiple selection but states no maximum, and it still reads as 1
        // instead of unlimited.
        QCOMPARE(group.maximumSelections, qint64(1));
        // A missing score is the JSON number 0, not null, so code that reads the score finds a
        // number.
        QCOMPARE(group.options.front().score, Json(0));
    }

    void pointsMakeOneSingleGroupOnlyWithoutGroups()
    {
        // This is only a member, not a complete JSON value, so it can be placed into both question
        // objects below. The points are out of order on purpose: b has 2, a has 1 and c has 3.
        const QByteArray points = "'configuration': {'points': [{'optionValue': 'b', 'displayOrder': 2}, "
                                  "{'optionValue': 'a', 'displayOrder': 1}, {'optionValue': 'c', 'displayOrder': 3}]}";
        // An empty optionGroups list counts the same as having no groups, so the points are used.
        // The definition also has no survey member, which is accepted.
        const SurveyModel fromPoints = parsed("{'questions': [{'optionGroups': [], " + points + "}]}");
        QCOMPARE(fromPoints.questions.front().optionGroups.size(), std::size_t(1));
        const OptionGroupModel &group = fromPoints.questions.front().optionGroups.front();
        QCOMPARE(group.selectionType, SelectionType::single);
        QCOMPARE(group.minimumSelections, qint64(1));
        QCOMPARE(group.maximumSelections, qint64(1));
        // Options made from points go through the same ordering by displayOrder, so a comes first
        // although b was listed first.
        QCOMPARE(group.options.front().optionValue, QStringLiteral("a"));
        QCOMPARE(group.options.size(), std::size_t(3));

        const SurveyModel withGroup =
            parsed("{'questions': [{'optionGroups': [{'options': [{'optionValue': 'z'}]}], " + points + "}]}");
        // One real group is enough for the points to be ignored. They are neither merged into that
        // group nor appended as a second one.
        QCOMPARE(withGroup.questions.front().optionGroups.size(), std::size_t(1));
        QCOMPARE(withGroup.questions.front().optionGroups.front().options.front().optionValue, QStringLiteral("z"));
    }

    void questionMembers()
    {
        const QuestionModel q =
            parsed("{'questions': [{'question': {'minimumValue': 1, 'maximumValue': 9, 'questionType': 'Numeric', "
                   "'isRequired': true, 'isActive': true, 'configuration': {'maximumValue': 5.5, 'maxLength': 12.9, "
                   "'isMultiline': 'true', 'logic': {'askMode': 'onlyIf', 'askConditions': [{'questionOrder': 2, "
                   "'values': [1, 'a']}]}, 'targeting': {'serviceIds': [12, 'S2']}}}}]}")
                .questions.front();
        // The configuration takes precedence over the question's own members, but per member: the
        // minimum 1 has no counterpart in the configuration and stays, while the maximum 9 is
        // replaced by 5.5. Both remain JSON values, so the fraction is kept.
        QCOMPARE(q.minimumValue, Json(1));
        QCOMPARE(q.maximumValue, Json(5.5));
        // A length is a whole number, so 12.9 is cut to 12, unlike the maximum above, which keeps
        // its decimals.
        QCOMPARE(q.maxLength, std::optional<qint64>(12));
        // The text 'true' is not the flag true: it is tolerated but reads as false.
        QVERIFY(!q.isMultiline);
        QVERIFY(q.isRequired && q.isActive);
        // Here the defaults for missing members are checked: afterMode and the operator get a
        // fixed word, while a missing join stays empty so that it can be told from a chosen one.
        QCOMPARE(q.logic.afterMode, QStringLiteral("continue"));
        const QuestionCondition &c = q.logic.askConditions.front();
        QCOMPARE(c.operatorText, QStringLiteral("is"));
        QVERIFY(!c.join);
        QCOMPARE(c.values.size(), std::size_t(2));
        // Service ids are compared as text, so the number 12 in the list becomes "12".
        QCOMPARE(q.targeting.serviceIds, (QStringList{"12", "S2"}));
    }

    void autoAdvanceTypes_data()
    {
        QTest::addColumn<QByteArray>("question");
        QTest::addColumn<bool>("advances");
        QTest::newRow("star") << QByteArray("{'questionType': 3}") << true;
        QTest::newRow("emoji") << QByteArray("{'questionType': 2}") << true;
        // For a choice question the type alone does not decide: the selection type of its group
        // does. After a single choice the answer is complete, whereas a multiple choice may still
        // get further selections.
        QTest::newRow("single choice") << QByteArray("{'questionType': 5, 'optionGroups': [{'group': "
                                                     "{'selectionType': 'Single'}}]}")
                                       << true;
        QTest::newRow("multiple choice") << QByteArray("{'questionType': 5, 'optionGroups': [{'group': "
                                                       "{'selectionType': 'Multiple'}}]}")
                                         << false;
        // Without a group there is no selection type to go by, and the question then does not
        // advance by itself.
        QTest::newRow("choice without groups") << QByteArray("{'questionType': 5}") << false;
        QTest::newRow("text") << QByteArray("{'questionType': 1}") << false;
        QTest::newRow("numeric") << QByteArray("{'questionType': 4}") << false;
    }

    void autoAdvanceTypes()
    {
        QFETCH(QByteArray, question);
        QFETCH(bool, advances);
        QCOMPARE(isAutoAdvanceType(QuestionModel::fromJson(dq(question))), advances);
    }

    void localizedFallback_data()
    {
        QTest::addColumn<QByteArray>("texts");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own language") << QByteArray("{'en': 'Hello', 'ar': 'مرحبا'}") << "en"
                                      << "ar" << QStringLiteral("مرحبا");
        // A text of blanks counts as missing, so the two spaces under 'ar' are passed over and the
        // default language is tried next.
        QTest::newRow("blank falls back to the default language") << QByteArray("{'en': 'Hello', 'ar': '  '}") << "en"
                                                                  << "ar"
                                                                  << "Hello";
        // The order of the search shows here: the wanted 'ar' is absent, and the default 'fr' is
        // taken before 'en' although both have a text.
        QTest::newRow("default language before en") << QByteArray("{'en': 'Hello', 'fr': 'Salut'}") << "fr"
                                                    << "ar"
                                                    << "Salut";
        QTest::newRow("en when the default has none") << QByteArray("{'en': 'Hello', 'de': 'Hallo'}") << "fr"
                                                      << "ar"
                                                      << "Hello";
        // Last resort: neither 'ar' nor 'en' exists, so the members are tried in turn. 'de' holds
        // only a blank, which leaves 'fr'.
        QTest::newRow("first text that is not blank") << QByteArray("{'de': ' ', 'fr': 'Bonjour'}") << "en"
                                                      << "ar"
                                                      << "Bonjour";
        // Trimming serves only to decide whether a text is blank. The text itself comes back with
        // its spaces, so a caller that needs it trimmed must do that itself.
        QTest::newRow("returned untrimmed") << QByteArray("{'en': ' Hi '}") << "en"
                                            << "en"
                                            << " Hi ";
        QTest::newRow("nothing") << QByteArray("{}") << "en"
                                 << "en"
                                 << "";
        // The null under 'en' becomes an empty text and is passed over. The number under 'ar' is
        // taken as the text 7, so a single odd member does not empty the result.
        QTest::newRow("null member is an empty text") << QByteArray("{'en': null, 'ar': 7}") << "en"
                                                      << "en"
                                                      << "7";
    }

    void localizedFallback()
    {
        QFETCH(QByteArray, texts);
        QFETCH(QString, fallback);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        // The fallback is global and not an argument of of(), so it has to be set before the
        // lookup.
        LocalizedText::setFallbackLanguage(fallback);
        QCOMPARE(LocalizedText::fromJson(dq(texts)).of(language), expected);
    }

    void logoLink_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected"); // "-" for none
        // The braces are left unbalanced on purpose: logo, branding and configuration are closed,
        // but survey stays open. A row then either closes it at once or first adds a media list
        // inside the survey.
        const QByteArray logo = "'survey': {'configuration': {'branding': {'logo': {'url': 'http://u/logo.png', "
                                "'mediaId': 'm1'}}}";
        QTest::newRow("outer media under the base")
            << QByteArray("{" + logo + "}, 'media': [{'mediaId': 'm1', 'filePath': '/uploads/a.png'}]}") << "http://h:5"
            << "http://h:5/uploads/a.png";
        QTest::newRow("slash added") << QByteArray("{" + logo + "}, 'media': [{'mediaId': 'm1', 'filePath': 'a.png'}]}")
                                     << "http://h:5"
                                     << "http://h:5/a.png";
        QTest::newRow("http path unchanged")
            << QByteArray("{" + logo + "}, 'media': [{'mediaId': 'm1', 'filePath': 'https://cdn/a.png'}]}")
            << "http://h:5"
            << "https://cdn/a.png";
        // The outer media are searched first: m2 does not match and m1 has an empty path, so
        // neither ends the search. The survey's own list comes after them and supplies /s.png.
        QTest::newRow("empty path passed over for a later match, survey media last")
            << QByteArray("{" + logo +
                          ", 'media': [{'mediaId': 'm1', 'filePath': '/s.png'}]}, 'media': [{'mediaId': "
                          "'m2', 'filePath': '/x.png'}, {'mediaId': 'm1', 'filePath': ''}]}")
            << "http://h:5"
            << "http://h:5/s.png";
        // With an empty base a relative path cannot become a full link, so the matching media
        // entry is not used and the url given in the logo itself is returned.
        QTest::newRow("no base: the logo's url")
            << QByteArray("{" + logo + "}, 'media': [{'mediaId': 'm1', 'filePath': '/uploads/a.png'}]}") << ""
            << "http://u/logo.png";
        // The url decides whether there is a logo at all. With an empty one the media id is
        // dropped too, so the matching media entry makes no difference.
        QTest::newRow("media id but no url: no logo")
            << QByteArray("{'survey': {'configuration': {'branding': {'logo': {'url': '', 'mediaId': 'm1'}}}}, "
                          "'media': [{'mediaId': 'm1', 'filePath': '/a.png'}]}")
            << "http://h:5"
            << "-";
    }

    void logoLink()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(parsed(json, base).logoLink().value_or(QStringLiteral("-")), expected);
    }

    void configurationDefaults_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("empty object") << QByteArray("{}");
        // The inner quotes make this a JSON text that holds an object, not an object. The two rows
        // after it hold texts that do not yield an object, and they end in the same defaults.
        QTest::newRow("text of an empty object") << QByteArray("'{}'");
        QTest::newRow("text that is not JSON") << QByteArray("'{oops'");
        QTest::newRow("text of a list") << QByteArray("'[1]'");
        QTest::newRow("a number") << QByteArray("4");
    }

    void configurationDefaults()
    {
        QFETCH(QByteArray, config);
        const SurveyConfiguration c = configOf(config);
        QVERIFY(c.allowSkip);
        // A missing duration is an empty optional and not 0, because an explicit 0 is a value of
        // its own, as the tests below show.
        QVERIFY(!c.idleTimeout());
        QVERIFY(!c.thankYouDuration());
        QVERIFY(!c.welcomeScreen.enabled);
        QVERIFY(!c.preSurveySteps.anyEnabled());
        QVERIFY(c.preSurveySteps.skippable);
        // QColor::rgba puts the alpha byte first, so FF says that the default primary colour is
        // fully opaque.
        QCOMPARE(c.branding.colors.primary.rgba(), 0xFFE0462Du);
        QCOMPARE(c.branding.logoPosition(), LogoPosition::topCenter);
    }

    void configurationAsTextReadsLikeTheObject()
    {
        // The values are chosen to differ from the defaults, such as allowSkip false. A
        // configuration text that was silently ignored would otherwise pass this test unnoticed.
        const QByteArray object = "{'allowSkip': false, 'thankYou': {'durationSeconds': 0}, 'surveyLanguages': "
                                  "['en', 'ar'], 'preSurveySteps': {'employee': {'enabled': true}}}";
        QByteArray text = object;
        text.replace('\'', '"');
        // Constructing Json from a string makes a JSON text and does not parse it, which is the
        // form needed here. The quotes were swapped beforehand because the content must be valid
        // JSON once the reader parses it.
        const Json asText = Json(text.toStdString());
        // The nested braces rely on the JSON library turning a list of pairs that start with a
        // text into an object. The result is a survey object with a configuration inside.
        const SurveyConfiguration fromText =
            SurveyModel::fromJson(Json{{"survey", {{"configuration", asText}}}}, QString()).configuration;
        const SurveyConfiguration fromObject = configOf(object);
        for (const SurveyConfiguration *c : {&fromText, &fromObject}) {
            QVERIFY(!c->allowSkip);
            // A duration of 0 seconds must arrive as a present value. Reading it as missing would
            // make it the same as no duration set.
            QCOMPARE(c->thankYouDuration(), std::optional<qint64>(0));
            QCOMPARE(c->surveyLanguages.size(), 2);
            QVERIFY(c->preSurveySteps.employee.enabled && !c->preSurveySteps.service.enabled);
        }
    }

    void idleTimeoutSources_data()
    {
        QTest::addColumn<QByteArray>("config");
        // The marker works because no row expects a real timeout of -1; the negative case uses -4
        // for that reason.
        QTest::addColumn<qint64>("seconds"); // -1 for none
        // The configuration's own timeout wins over the welcome screen's, so 45 is returned and 20
        // is ignored. The next row shows that 20 is used once the first is missing.
        QTest::newRow("own") << QByteArray("{'idleTimeoutSeconds': 45, 'welcomeScreen': {'idleTimeoutSeconds': 20}}")
                             << qint64(45);
        QTest::newRow("welcome screen's") << QByteArray("{'welcomeScreen': {'idleTimeoutSeconds': 20}}") << qint64(20);
        QTest::newRow("zero stays zero") << QByteArray("{'idleTimeoutSeconds': 0}") << qint64(0);
        // The reader hands on zero and negative values unchanged, so code that starts a timer from
        // idleTimeout has to decide itself what they mean.
        QTest::newRow("negative passes through") << QByteArray("{'idleTimeoutSeconds': -4}") << qint64(-4);
        QTest::newRow("real truncated") << QByteArray("{'idleTimeoutSeconds': 12.9}") << qint64(12);
        QTest::newRow("none") << QByteArray("{'allowSkip': true}") << qint64(-1);
    }

    void idleTimeoutSources()
    {
        QFETCH(QByteArray, config);
        QFETCH(qint64, seconds);
        QCOMPARE(configOf(config).idleTimeout().value_or(-1), seconds);
    }

    void slideInterval_data()
    {
        QTest::addColumn<QByteArray>("welcome");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("absent") << QByteArray("{}") << qint64(3000);
        QTest::newRow("four seconds") << QByteArray("{'slideSeconds': 4}") << qint64(4000);
        QTest::newRow("zero uses the default") << QByteArray("{'slideSeconds': 0}") << qint64(3000);
        QTest::newRow("negative uses the default") << QByteArray("{'slideSeconds': -2}") << qint64(3000);
        // The interval ends up in an int of milliseconds, so it is held at the largest whole
        // number of seconds that fits. With a 32-bit int, 2147483647 / 1000 gives 2147483, and
        // times 1000 that is 2147483000. Without the limit, 1e30 seconds would overflow.
        QTest::newRow("beyond the timer held at its maximum")
            << QByteArray("{'slideSeconds': 1e30}") << qint64(INT_MAX / 1000) * 1000;
    }

    void slideInterval()
    {
        QFETCH(QByteArray, welcome);
        QFETCH(qint64, ms);
        QCOMPARE(WelcomeScreenConfig::fromJson(dq(welcome)).slideIntervalMs(), ms);
    }

    void colours_data()
    {
        QTest::addColumn<QByteArray>("value");
        // Zero can serve as the marker because no row expects the fully transparent black that it
        // would stand for.
        QTest::addColumn<uint>("argb"); // 0 for the fallback
        QTest::newRow("with #") << QByteArray("'#E0462D'") << 0xFFE0462Du;
        QTest::newRow("without #") << QByteArray("'E0462D'") << 0xFFE0462Du;
        // Surrounding blanks are removed first. With eight digits the first two are the alpha
        // value, so ff00ff00 is an opaque green, and 80FF0000 in the next row is a
        // half-transparent red.
        QTest::newRow("eight digits, blanks around") << QByteArray("'  #ff00ff00 '") << 0xFF00FF00u;
        QTest::newRow("alpha first") << QByteArray("'#80FF0000'") << 0x80FF0000u;
        QTest::newRow("short form") << QByteArray("'#FFF'") << 0u;
        QTest::newRow("a name") << QByteArray("'red'") << 0u;
        QTest::newRow("not hex") << QByteArray("'#GG0000'") << 0u;
        // The length is right, with six characters after the #, but the plus is not a hex digit. A
        // plain number conversion may accept a leading sign, so this row requires checking the
        // characters themselves.
        QTest::newRow("sign inside") << QByteArray("'#+F0000'") << 0u;
        QTest::newRow("a number") << QByteArray("255") << 0u;
        QTest::newRow("blank") << QByteArray("'  '") << 0u;
    }

    void colours()
    {
        QFETCH(QByteArray, value);
        QFETCH(uint, argb);
        const QColor fallback(Qt::blue);
        // Blue is a good fallback here because no row names it, so a fallback cannot be mistaken
        // for a parsed colour.
        QCOMPARE(colorFromHex(dq(value), fallback).rgba(), argb ? argb : fallback.rgba());
        // Both readers must agree on which inputs are valid. This one reports a bad colour as
        // empty, so a caller can tell it from a real one.
        const auto orNull = colorFromHexOrNull(dq(value));
        QCOMPARE(orNull.has_value(), argb != 0);
    }

    void textSizes_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("size");
        QTest::newRow("large") << QByteArray("'large'") << int(TextSize::large);
        // Size names are matched with exact capitals, and an unknown name falls to medium.
        QTest::newRow("Large is medium") << QByteArray("'Large'") << int(TextSize::medium);
        QTest::newRow("extraLarge") << QByteArray("'extraLarge'") << int(TextSize::extraLarge);
        // Numeric sizes are sorted into bands whose upper ends belong to the band: 11 is still
        // small and 11.5 is medium, 22 is still large and 22.5 is extra large. The rows sit right
        // at these edges to catch a swapped comparison.
        QTest::newRow("11") << QByteArray("11") << int(TextSize::small);
        QTest::newRow("11.5") << QByteArray("11.5") << int(TextSize::medium);
        QTest::newRow("22") << QByteArray("22") << int(TextSize::large);
        QTest::newRow("22.5") << QByteArray("22.5") << int(TextSize::extraLarge);
        // A flag is not taken as the number 1, which would have made it small.
        QTest::newRow("a flag") << QByteArray("true") << int(TextSize::medium);
    }

    void textSizes()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, size);
        QCOMPARE(int(textSizeFromJsonValue(dq(value))), size);
    }

    void gradientAngle_data()
    {
        QTest::addColumn<QByteArray>("angle");
        QTest::addColumn<double>("degrees");
        QTest::newRow("number") << QByteArray("45") << 45.0;
        QTest::newRow("text") << QByteArray("'45'") << 45.0;
        QTest::newRow("decimal text") << QByteArray("' -22.5 '") << -22.5;
        QTest::newRow("letters") << QByteArray("'abc'") << 0.0;
        // Common number parsers accept nan, inf and hexadecimal texts. An angle that is not finite
        // would spoil later geometry, so these give 0 like other unreadable texts.
        QTest::newRow("nan") << QByteArray("'nan'") << 0.0;
        QTest::newRow("inf") << QByteArray("'inf'") << 0.0;
        QTest::newRow("hexadecimal") << QByteArray("'0x2D'") << 0.0;
        // A 1 followed by 400 zeros is beyond the range of a double, which ends near 1.8e308. It
        // must give 0 and not infinity.
        QTest::newRow("overflowing") << QByteArray("'1" + QByteArray(400, '0') + "'") << 0.0;
    }

    void gradientAngle()
    {
        QFETCH(QByteArray, angle);
        QFETCH(double, degrees);
        // QCOMPARE allows a small relative difference between doubles, but against an expected 0.0
        // that tolerance shrinks to nothing, so the rejected texts must give exactly zero.
        QCOMPARE(BackgroundGradient::fromJson(dq("{'angle': " + angle + "}")).angle, degrees);
    }

    void plainDecimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // The accepted form is an optional minus, digits and a decimal point, with blanks around
        // it allowed. Exponents, a plus sign and a decimal comma are refused although some parsers
        // take them, so the result does not depend on a locale.
        QTest::newRow("integer") << "7" << true << 7.0;
        QTest::newRow("negative decimal") << "-2.5" << true << -2.5;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("blanks around") << " 3 " << true << 3.0;
        QTest::newRow("exponent") << "1e3" << false << 0.0;
        QTest::newRow("plus") << "+1" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("infinity") << "Infinity" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("decimal comma") << "1,5" << false << 0.0;
        QTest::newRow("sign alone") << "-" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("overflow") << QString(QStringLiteral("9")).repeated(400) << false << 0.0;
    }

    void plainDecimals()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto parsedValue = surveyjson::plainDecimal(text);
        QCOMPARE(parsedValue.has_value(), ok);
        // A refused text has no value, and reading an empty optional is undefined, so the number
        // is compared only where one is expected.
        if (ok)
            QCOMPARE(*parsedValue, value);
    }

    void brandingReaders()
    {
        // The dimension text has words around its numbers on purpose: 1280 and 720 are picked out
        // of "size 1280 x 720 px" as width and height. The option size is left out so that its
        // default can be checked beside the given question size.
        const BrandingConfig b = BrandingConfig::fromJson(
            dq("{'logo': {'url': 'http://l', 'position': 'bottomRight', 'dimension': 'size 1280 x 720 px'}, "
               "'background': {'style': 'color', 'color': '#000000'}, 'textSizes': {'question': 'small'}}"));
        QCOMPARE(b.logoPosition(), LogoPosition::bottomRight);
        QCOMPARE(b.logo.width, std::optional<int>(1280));
        QCOMPARE(b.logo.height, std::optional<int>(720));
        QCOMPARE(b.background.style, BackgroundStyle::solidColor);
        QCOMPARE(b.background.color->rgba(), 0xFF000000u);
        QCOMPARE(b.textSizes.question, TextSize::small);
        QCOMPARE(b.textSizes.option, TextSize::medium);

        // The spelling must match exactly: bottomRight is known, while bottom-right falls back to
        // the top centre without refusing the logo.
        QCOMPARE(BrandingLogo::fromJson(dq("{'url': 'http://l', 'position': 'bottom-right'}")).position,
                 LogoPosition::topCenter);
        // An empty url discards the media id, which is why the logo test finds no link in that
        // case. The text in sizeInBytes does not cause a refusal here, while the same fault in a
        // welcome screen item does.
        QCOMPARE(BrandingLogo::fromJson(dq("{'url': '', 'mediaId': 'm', 'sizeInBytes': 'x'}")).mediaId,
                 std::optional<QString>());
        // A colour alone does not imply a style. The style must be stated, or it stays unknown
        // even though a valid colour is present.
        QCOMPARE(SurveyBackground::fromJson(dq("{'color': '#000000'}")).style, BackgroundStyle::unknown);
        QCOMPARE(parseDimension(QStringLiteral("wide")).first, std::optional<int>());
        QCOMPARE(EmojiStyleConfig::fromJson(dq("{'shape': 'square'}")).shape, EmojiShape::roundedSquare);
        QCOMPARE(EmojiStyleConfig::fromJson(dq("{'shape': 'none'}")).shape, EmojiShape::plain);
        // An unrecognised shape becomes a circle, while 'none' is a known word with a meaning of
        // its own, the plain shape.
        QCOMPARE(EmojiStyleConfig::fromJson(dq("{'shape': 'blob'}")).shape, EmojiShape::circle);
    }

    void employeeNames_data()
    {
        QTest::addColumn<QByteArray>("employee");
        QTest::addColumn<QString>("name");
        QTest::newRow("texts") << QByteArray("{'name': {'en': 'Ann Lee'}}") << "Ann Lee";
        // A localized name made only of blanks counts as missing. The first and last name are then
        // trimmed and joined with one space, so ' Ann ' and 'Lee' give Ann Lee.
        QTest::newRow("blank texts use first and last name")
            << QByteArray("{'name': {'en': ' '}, 'firstName': ' Ann ', 'lastName': 'Lee'}") << "Ann Lee";
        QTest::newRow("plain name trimmed") << QByteArray("{'name': ' Bo '}") << "Bo";
        QTest::newRow("only the e-mail") << QByteArray("{'email': 'a@b.c'}") << "a@b.c";
        // A number as the plain name is ignored and gives an empty name, while a number as the
        // last name in the next row is turned into text.
        QTest::newRow("a number as name and nothing else") << QByteArray("{'name': 7}") << "";
        QTest::newRow("last name alone") << QByteArray("{'lastName': 9}") << "9";
    }

    void employeeNames()
    {
        QFETCH(QByteArray, employee);
        QFETCH(QString, name);
        LocalizedText::setFallbackLanguage(QStringLiteral("en"));
        QCOMPARE(PreSurveyEmployee::fromJson(dq(employee)).name.of(QStringLiteral("en")), name);
    }

    void preSurveyLists()
    {
        // Each list carries awkward entries next to good ones, so the checks below show what is
        // dropped, converted or kept. Nothing here refuses the options as a whole.
        const PreSurveyOptions options = PreSurveyOptions::fromJson(
            dq("{'departments': [{'id': 12, 'isActive': 'true', 'branches': [{'id': 'b1'}, {'id': ''}, 4]}], "
               "'services': [{'itemId': 'S1', 'branchRelatedItems': [{'departmentId': 'd1'}, {'departmentId': "
               "'d1'}, {'branchId': 'b'}]}], 'employees': [{'organizationBranchIds': ['b1', null, '', ' '], "
               "'branchId': 'b1', 'serviceId': 3}]}"));
        QCOMPARE(options.departments.front().id, QStringLiteral("12"));
        QVERIFY(!options.departments.front().isActive);
        // The branch with an empty id and the entry 4, which is not an object, are both left out,
        // so only b1 remains.
        QCOMPARE(options.departments.front().branchIds, QStringList{"b1"});
        // The result is a set, so d1 given twice appears once, and the item that has only a branch
        // adds nothing.
        QCOMPARE(options.services.front().departmentIds(), QSet<QString>{"d1"});
        // Null and the empty text are dropped, but the single blank is kept because it is not
        // trimmed. The separate branchId is added at the end without a check for duplicates, so b1
        // appears twice; code that counts these entries must allow for that.
        QCOMPARE(options.employees.front().organizationBranchIds, (QStringList{"b1", " ", "b1"}));
        QCOMPARE(options.employees.front().serviceId, std::optional<QString>("3"));
        // The pre-survey options are read from beside the survey object. Placed inside it they are
        // ignored without a refusal, so the services stay empty.
        QVERIFY(parsed("{'survey': {'preSurveyOptions': {'services': [{}]}}}").preSurveyOptions.services.empty());
    }

    void texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("other language reads English") << "fr"
                                                      << "stillHere" << QStringList() << "I'm still here";
        QTest::newRow("Arabic") << "ar"
                                << "next" << QStringList() << QStringLiteral("التالي");
        QTest::newRow("both placeholders") << "en"
                                           << "questionOf" << QStringList{"3", "10"} << "Question 3 of 10";
        // Placeholders count from zero, so the one argument 3 fills {0}. With nothing given for
        // {1} it stays visible in the text, and the call does not fail.
        QTest::newRow("missing text keeps the placeholder") << "en"
                                                            << "questionOf" << QStringList{"3"} << "Question 3 of {1}";
        QTest::newRow("Arabic with placeholders")
            << "ar"
            << "chooseBetween" << QStringList{"1", "2"} << QStringLiteral("اختر من 1 إلى 2");
    }

    void texts()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QCOMPARE(Copy::of(language, key, args), expected);
    }

    void everyKeyInBothLanguages()
    {
        const QStringList keys = Copy::keys();
        // The fixed count makes adding or removing a key a deliberate step: this number has to
        // change along with the texts.
        QCOMPARE(keys.size(), 27);
        for (const QString &key : keys) {
            QVERIFY(!Copy::of(QStringLiteral("en"), key).isEmpty());
            // Requiring a difference catches a key whose Arabic text is merely the English one. It
            // also means that a text spelled the same in both languages cannot be added without
            // changing this check.
            QVERIFY(Copy::of(QStringLiteral("ar"), key) != Copy::of(QStringLiteral("en"), key));
        }
    }
};

// This main runs without a GUI application object, which is enough because the tests use QColor
// only as a value. The moc file is included after it because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestSurveyModel)
#include "tst_surveymodel.moc"
