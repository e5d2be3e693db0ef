/*
 * Exercises the evaluation of survey conditions: operator spelling, joining, targeting, asking,
 * early finishing and readiness to advance. Most checks are pairs in which a `_data` slot fills a
 * table and the slot of the same name runs once per row. A row puts an answer or a choice into the
 * shared fixtures, and one AnswerConditions object built over those fixtures is then asked for its
 * verdict. That object was built before the row was known, so the tests rely on it seeing later
 * changes to the answers and choices. `init` empties both before each row, so no row depends on an
 * earlier one.
 */
#include <QtTest>

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "survey/answerconditions.h"
#include "survey/surveymodel.h"

using Json = nlohmann::ordered_json;

namespace {

// JSON texts written with single quotes, for readability.
Json dq(const QByteArray &text)
{
    // Every apostrophe turns into a double quote, so a text passed here cannot contain an
    // apostrophe of its own. Malformed JSON makes `parse` throw.
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// 1 emoji (happy 5, sad 1, half 2.5), 2 numeric without options, 3 multiple choice, 4 text.
std::vector<QuestionModel> sampleQuestions()
{
    // The numbers 1 to 4 above are `displayOrder` values, which also key the answers map; they are
    // not the `questionType` codes. The emoji question has the order 1 but the type 2, for
    // instance.
    std::vector<QuestionModel> out;
    for (const char *q : {"{'displayOrder': 1, 'questionType': 2, 'optionGroups': [{'options': [{'optionValue': "
                          "'happy', 'score': 5}, {'optionValue': 'sad', 'score': 1}, {'optionValue': 'half', "
                          "'score': 2.5}]}]}",
                          "{'displayOrder': 2, 'questionType': 4}",
                          "{'displayOrder': 3, 'questionType': 5, 'optionGroups': [{'group': {'selectionType': "
                          "'Multiple'}, 'options': [{'optionValue': 'a'}, {'optionValue': 'b'}]}]}",
                          "{'displayOrder': 4, 'questionType': 1}"})
        out.push_back(QuestionModel::fromJson(dq(q)));
    return out;
}

// `values` is expected to be a JSON array, and its elements are copied in their order, which
// matters because an ordering operator takes the first number it finds as its bound.
QuestionCondition condition(int order, const QString &op, const Json &values, const char *join = nullptr)
{
    QuestionCondition c;
    c.questionOrder = order;
    c.operatorText = op;
    for (const Json &value : values)
        c.values.push_back(value);
    // A null `join` leaves the member as QuestionCondition sets it, which is how a condition
    // without a join is expressed.
    if (join)
        c.join = QString::fromUtf8(join);
    return c;
}

} // namespace

// The first three members are the data and the last is the evaluator built over them. Members are
// initialised in the order of declaration, so `m_conditions` has to stay below the other three.
class TestAnswerConditions : public QObject {
    Q_OBJECT

    std::vector<QuestionModel> m_questions = sampleQuestions();
    // Keyed by `displayOrder`. A missing key means unanswered, while a key holding an empty string
    // still counts as answered.
    std::map<int, Json> m_answers;
    PreSurveyChoices m_choices;
    AnswerConditions m_conditions{m_questions, m_answers, m_choices};

private Q_SLOTS:
    void init()
    {
        // The map is emptied in place, so the object that `m_conditions` was constructed with
        // remains the same one.
        m_answers.clear();
        m_choices = {};
    }

    void operators_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("op");
        // The text doubles as the row name, so a failure names the spelling at fault. The enum
        // travels as an int, and the column type, this cast and the QFETCH in `operators` have to
        // agree.
        const auto row = [](const char *text, ConditionOp op) { QTest::newRow(text) << QString(text) << int(op); };
        row("is", ConditionOp::isEqual);
        // Blanks around the text and letter case do not matter.
        row(" IS ", ConditionOp::isEqual);
        row("is not", ConditionOp::isNotEqual);
        row("is_not", ConditionOp::isNotEqual);
        // Hyphens, underscores, blanks and camel case are interchangeable between the words: this
        // row, "is_not", "IS  NOT" and "isNotEqual" all give the same operator.
        row("Is-Not", ConditionOp::isNotEqual);
        row("IS  NOT", ConditionOp::isNotEqual);
        row("isNotEqual", ConditionOp::isNotEqual);
        row("not", ConditionOp::isNotEqual);
        row("atLeast", ConditionOp::atLeast);
        row("is at least", ConditionOp::atLeast);
        row("greater_than_or_equal", ConditionOp::atLeast);
        row("gte", ConditionOp::atLeast);
        row("at most", ConditionOp::atMost);
        row("isAtMost", ConditionOp::atMost);
        row("less-than-or-equal", ConditionOp::atMost);
        row("LTE", ConditionOp::atMost);
        row("moreThan", ConditionOp::moreThan);
        row("is more than", ConditionOp::moreThan);
        row("greaterThan", ConditionOp::moreThan);
        row("gt", ConditionOp::moreThan);
        row("less than", ConditionOp::lessThan);
        row("isLessThan", ConditionOp::lessThan);
        row("lt", ConditionOp::lessThan);
        row("between", ConditionOp::between);
        row("is between", ConditionOp::between);
        row("was answered", ConditionOp::wasAnswered);
        row("answered", ConditionOp::wasAnswered);
        row("wasSkipped", ConditionOp::wasSkipped);
        row("skipped", ConditionOp::wasSkipped);
        // A negated "answered" is not an operator of its own; it becomes `wasSkipped`.
        row("was not answered", ConditionOp::wasSkipped);
        row("not_answered", ConditionOp::wasSkipped);
        // Although its meaning looks plain, "equals" is not in the accepted vocabulary. A
        // condition using it still works, because the evaluation treats an unknown operator as
        // "is"; `singleConditions_data` has a row for that.
        row("equals", ConditionOp::unknown);
        row("", ConditionOp::unknown);
        // A full stop is not among the separators that are dropped, so this does not become "is
        // not".
        row("is.not", ConditionOp::unknown);
    }

    void operators()
    {
        QFETCH(QString, text);
        QFETCH(int, op);
        QCOMPARE(int(normalizeConditionOperator(text)), op);
    }

    // Folded strictly left to right: the join of a condition ties it to the next one.
    void joins_data()
    {
        QTest::addColumn<QList<bool>>("values");
        // Runs parallel to `values`: `joins` reads one entry here for each truth value, so both
        // lists need the same length.
        QTest::addColumn<QStringList>("joins"); // one per condition; "-" for none
        QTest::addColumn<bool>("expected");
        // Left to right, (true or false) is true, and true and false is false. If "and" bound
        // tighter, true or (false and false) would give true, so this row tells the two readings
        // apart.
        QTest::newRow("(a or b) and c, not a or (b and c)")
            << QList<bool>{true, false, false} << QStringList{"or", "and", "-"} << false;
        QTest::newRow("(a or b) and c holds")
            << QList<bool>{false, true, true} << QStringList{"or", "and", "-"} << true;
        QTest::newRow("OR in capitals with blanks") << QList<bool>{false, true} << QStringList{" OR ", "-"} << true;
        // An "or" as the default would give true here, so the expected false pins the default to
        // "and". The next row does the same for a join text that is not recognised.
        QTest::newRow("no join means and") << QList<bool>{true, false} << QStringList{"-", "-"} << false;
        QTest::newRow("unknown join means and") << QList<bool>{true, false} << QStringList{"xor", "-"} << false;
        QTest::newRow("join of the last is never read") << QList<bool>{true} << QStringList{"or"} << true;
        QTest::newRow("a and b or c") << QList<bool>{true, false, true} << QStringList{"and", "or", "-"} << true;
        QTest::newRow("single false") << QList<bool>{false} << QStringList{"-"} << false;
        // With nothing to fail, an empty list holds. `asking_data` relies on the same rule for
        // "onlyIf" without conditions.
        QTest::newRow("empty list") << QList<bool>{} << QStringList{} << true;
    }

    void joins()
    {
        QFETCH(QList<bool>, values);
        QFETCH(QStringList, joins);
        QFETCH(bool, expected);
        std::vector<QuestionCondition> list;
        for (int i = 0; i < values.size(); ++i) {
            // Each condition gets a question of its own, so its truth can be set independently.
            // Orders from 100 up are not in the sample questions, which shows that "answered"
            // depends on the recorded answer and not on a question being found.
            const int order = 100 + i;
            // A true value becomes a recorded answer and a false one becomes no answer. For {true,
            // false, false} only order 100 gets an entry, and "answered" then gives the wanted
            // three results.
            if (values[i])
                m_answers[order] = "x";
            QuestionCondition c = condition(order, QStringLiteral("answered"), Json::array());
            if (joins[i] != QLatin1String("-"))
                c.join = joins[i];
            list.push_back(c);
        }
        QCOMPARE(m_conditions.evaluateConditions(list), expected);
    }

    void singleConditions_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QByteArray>("answer"); // "-" for no answer
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<bool>("expected");
        // `answer` and `values` are kept as raw text and parsed in the test, so that "-" can stand
        // for no answer, which is different from the empty string written as two apostrophes.
        const auto row = [](const char *name, int order, const char *answer, const char *op, const char *values,
                            bool expected) {
            QTest::newRow(name) << order << QByteArray(answer) << QString(op) << QByteArray(values) << expected;
        };
        // The bounds are put in order first, so [5, 1] means 1 to 5, and both ends are included:
        // 1, 3 and 5 match, while 0 and 6 do not.
        row("between reversed bounds, low end", 2, "1", "between", "[5, 1]", true);
        row("between inside", 2, "3", "between", "[5, 1]", true);
        row("between high end", 2, "5", "between", "[5, 1]", true);
        row("between below", 2, "0", "between", "[5, 1]", false);
        row("between above", 2, "6", "between", "[5, 1]", false);
        row("first number is the bound", 2, "3", "atLeast", "['abc', 3]", true);
        // The text is passed over and 3 becomes the bound, so 2 fails. Had the last or the
        // smallest number been used, 2 would have passed against 1.
        row("first number is the bound, below", 2, "2", "atLeast", "['abc', 3, 1]", false);
        row("option by value", 1, "'happy'", "is", "['happy']", true);
        // A chosen option can be matched by its value or by its score: "happy" has the score 5, so
        // either token fits. Ordering operators use the score, as in the next row, where 5 is more
        // than 4.
        row("option by score", 1, "'happy'", "is", "[5]", true);
        row("option compares by score", 1, "'happy'", "moreThan", "[4]", true);
        // The token is text and the score is a number; they meet because the text is read as the
        // decimal 2.5.
        row("decimal score token", 1, "'half'", "is", "['2.5']", true);
        row("is not the chosen option", 1, "'happy'", "isNot", "['happy']", false);
        row("is not another option", 1, "'sad'", "is not", "['happy']", true);
        row("number as text token", 2, "7", "is", "['7']", true);
        row("number at most a decimal text", 2, "7", "atMost", "['7.5']", true);
        row("numeric text answer is parsed", 2, "'4'", "atLeast", "[4]", true);
        row("unknown operator acts as is", 2, "7", "equals", "[7]", true);
        // With several selections, one that appears in the list is enough: "b" matches although
        // "a" does not and "z" was not picked.
        row("a choice among the values", 3, "['a', 'b']", "is", "['b', 'z']", true);
        row("no choice among the values", 3, "['a']", "is not", "['z']", true);
        row("skipped: no answer", 2, "-", "wasSkipped", "[]", true);
        // Recording an empty text differs from recording nothing. This row and the next keep the
        // two operators exact opposites for an erased field.
        row("erased text is still answered", 4, "''", "wasSkipped", "[]", false);
        row("erased text counts as answered", 4, "''", "answered", "[]", true);
        row("unanswered fails a comparison", 2, "-", "moreThan", "[1]", false);
        // "is not" is no plain negation of "is": without an answer both fail. A rule that should
        // also cover unanswered questions needs the skipped operator.
        row("unanswered fails is not", 2, "-", "isNot", "[1]", false);
        row("text is no number", 4, "'abc'", "moreThan", "[1]", false);
        row("nan is no bound", 2, "5", "atLeast", "['nan']", false);
        // Only plain decimal notation counts as a number. Read as infinity, the value would make 5
        // less than the bound and the row true. The rows below work alike: 3 would be below 16 for
        // the hexadecimal text and below 1000 for the exponent.
        row("inf is no bound", 2, "5", "lessThan", "['inf']", false);
        row("hexadecimal is no bound", 2, "3", "lessThan", "['0x10']", false);
        row("exponent is no bound", 2, "3", "lessThan", "['1e3']", false);
        // Order 99 belongs to no sample question. Such a condition behaves like one on an
        // unanswered question: skipped holds, and a comparison fails instead of raising an error.
        row("missing question, skipped", 99, "-", "wasSkipped", "[]", true);
        row("missing question, is", 99, "-", "is", "['x']", false);
    }

    void singleConditions()
    {
        QFETCH(int, order);
        QFETCH(QByteArray, answer);
        QFETCH(QString, op);
        QFETCH(QByteArray, values);
        QFETCH(bool, expected);
        // Leaving the key out is the only way to express "unanswered", so nothing is written for
        // "-".
        if (answer != "-")
            m_answers[order] = dq(answer);
        QCOMPARE(m_conditions.evaluateSingleCondition(condition(order, op, dq(values))), expected);
    }

    void targeting_data()
    {
        QTest::addColumn<QByteArray>("targeting");
        QTest::addColumn<QStringList>("choices"); // department, service, employee; "-" for none
        QTest::addColumn<bool>("expected");
        // A list that is absent places no restriction, so a visitor without any choices still
        // fits.
        QTest::newRow("no lists") << QByteArray("{}") << QStringList{"-", "-", "-"} << true;
        QTest::newRow("service chosen") << QByteArray("{'serviceIds': ['S1']}") << QStringList{"-", "S1", "-"} << true;
        // Once a list is present, having made no choice counts as not fitting.
        QTest::newRow("no service chosen")
            << QByteArray("{'serviceIds': ['S1']}") << QStringList{"-", "-", "-"} << false;
        QTest::newRow("another service") << QByteArray("{'serviceIds': ['S1']}") << QStringList{"-", "S2", "-"}
                                         << false;
        QTest::newRow("all three fit") << QByteArray("{'serviceIds': ['S1'], 'departmentIds': ['D1', 'D2'], "
                                                     "'employeeIds': ['E1']}")
                                       << QStringList{"D2", "S1", "E1"} << true;
        // The lists are combined with "and": D1 fits the departments, but E2 is not among the
        // employees, so the whole targeting fails.
        QTest::newRow("employee does not fit")
            << QByteArray("{'departmentIds': ['D1'], 'employeeIds': ['E1']}") << QStringList{"D1", "-", "E2"} << false;
        // An id given as the number 12 is compared in its text form, because the choices are
        // texts.
        QTest::newRow("numbers match as text")
            << QByteArray("{'departmentIds': [12]}") << QStringList{"12", "-", "-"} << true;
    }

    void targeting()
    {
        QFETCH(QByteArray, targeting);
        QFETCH(QStringList, choices);
        QFETCH(bool, expected);
        const auto choice = [&](int i) {
            return choices[i] == QLatin1String("-") ? std::nullopt : std::optional<QString>(choices[i]);
        };
        // Filled by position, so the order department, service, employee must match that of the
        // `choices` column.
        m_choices = {choice(0), choice(1), choice(2)};
        QCOMPARE(m_conditions.matchesTargeting(QuestionTargeting::fromJson(dq(targeting))), expected);
    }

    void asking_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<bool>("asked");
        // It fails because `init` has just removed the answers, so question 2 counts as
        // unanswered. Rows that include it and still expect true show that the mode ignored the
        // condition.
        const QByteArray failing = "'askConditions': [{'questionOrder': 2, 'operator': 'answered'}]";
        QTest::newRow("always") << QByteArray("{'logic': {'askMode': 'always', " + failing + "}}") << true;
        QTest::newRow("onlyIf without conditions") << QByteArray("{'logic': {'askMode': 'onlyIf'}}") << true;
        QTest::newRow("onlyIf that fails") << QByteArray("{'logic': {'askMode': 'onlyIf', " + failing + "}}") << false;
        // The mode is compared exactly, unlike the operator texts, which ignore case. A misspelt
        // mode leaves the question unconditional.
        QTest::newRow("OnlyIf is not the exact text")
            << QByteArray("{'logic': {'askMode': 'OnlyIf', " + failing + "}}") << true;
        QTest::newRow("onlyIf that holds")
            << QByteArray("{'logic': {'askMode': 'onlyIf', 'askConditions': [{'questionOrder': 2, 'operator': "
                          "'skipped'}]}}")
            << true;
        // Targeting is checked even when there is no `logic` block, and no service has been chosen
        // here.
        QTest::newRow("targeting not met") << QByteArray("{'targeting': {'serviceIds': ['S1']}}") << false;
    }

    void asking()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(bool, asked);
        // The question goes in directly and is not part of `m_questions`; only the questions named
        // by its conditions are looked up by order.
        const QuestionModel q =
            QuestionModel::fromJson(dq("{'displayOrder': 9, 'configuration': " + configuration + "}"));
        QCOMPARE(m_conditions.shouldAskQuestion(q), asked);
    }

    // Finish rules sit on one question but watch the answers of others. Asked about the question
    // just answered, `finishIfTriggeredBy` gives the first question whose rule mentions that order
    // and holds now, or null.
    void finishWatchers()
    {
        std::vector<QuestionModel> questions = sampleQuestions();
        for (const char *q : {"{'displayOrder': 5, 'configuration': {'logic': {'afterMode': 'finishIf', "
                              "'finishConditions': [{'questionOrder': 2, 'operator': 'moreThan', 'values': [8]}]}}}",
                              "{'displayOrder': 6, 'configuration': {'logic': {'afterMode': 'finishIf', "
                              "'finishConditions': [{'questionOrder': 2, 'operator': 'moreThan', 'values': [3]}, "
                              "{'questionOrder': 2, 'operator': 'answered'}]}}}",
                              "{'displayOrder': 7, 'configuration': {'logic': {'afterMode': 'finishIf', "
                              "'finishConditions': [{'questionOrder': 2, 'operator': 'answered'}]}}}",
                              "{'displayOrder': 8, 'configuration': {'logic': {'afterMode': 'FinishIf', "
                              "'finishConditions': [{'questionOrder': 4, 'operator': 'answered'}]}}}"})
            questions.push_back(QuestionModel::fromJson(dq(q)));
        // Built after the list has stopped growing. The answers are still empty at this point, and
        // the assignments below reach this object through the shared map.
        const AnswerConditions conditions(questions, m_answers, m_choices);
        QVERIFY(!conditions.finishIfTriggeredBy(2));
        // 5 is not more than 8, so question 5 does not fire. Question 6 needs more than 3 and
        // answered, and both hold. Question 7 would hold as well, but it comes later in the list.
        m_answers[2] = 5;
        QCOMPARE(conditions.finishIfTriggeredBy(2)->displayOrder, 6);
        // 9 is more than 8, so question 5 now holds and wins over 6 and 7 by its position.
        m_answers[2] = 9;
        QCOMPARE(conditions.finishIfTriggeredBy(2)->displayOrder, 5);
        m_answers[4] = "x";
        // Question 8 watches this answer and its condition holds, but its mode is spelt
        // "FinishIf", which does not count as "finishIf".
        QVERIFY(!conditions.finishIfTriggeredBy(4));
        // The rules on question 2 still hold at this point, yet none of them mentions question 1,
        // so an answer to question 1 triggers nothing.
        QVERIFY(!conditions.finishIfTriggeredBy(1));
    }

    void readiness_data()
    {
        QTest::addColumn<QByteArray>("question");
        QTest::addColumn<QByteArray>("answer"); // "-" for none
        QTest::addColumn<bool>("ready");
        // The minimum of 2 is shared by the rows below, which differ in whether the question is
        // required and in how much was picked.
        const QByteArray multi = "'questionType': 5, 'optionGroups': [{'group': {'selectionType': 'Multiple', "
                                 "'minimumSelections': 2}}]";
        QTest::newRow("required star answered")
            << QByteArray("{'isRequired': true, 'questionType': 3}") << QByteArray("4") << true;
        QTest::newRow("required star unanswered")
            << QByteArray("{'isRequired': true, 'questionType': 3}") << QByteArray("-") << false;
        // Not ready here means that no Next is needed: an answered optional star moves on after a
        // short delay, as does a single choice.
        QTest::newRow("optional star moves by itself") << QByteArray("{'questionType': 3}") << QByteArray("4") << false;
        QTest::newRow("optional single choice moves by itself")
            << QByteArray("{'questionType': 5, 'optionGroups': [{'group': {'selectionType': 'Single'}}]}")
            << QByteArray("['a']") << false;
        QTest::newRow("required multiple below its minimum")
            << QByteArray("{'isRequired': true, " + multi + "}") << QByteArray("['a']") << false;
        QTest::newRow("required multiple at its minimum")
            << QByteArray("{'isRequired': true, " + multi + "}") << QByteArray("['a', 'b']") << true;
        // The minimum of 2 binds only a required question; an optional one is ready from the first
        // pick, though not with an empty selection.
        QTest::newRow("optional multiple needs one") << QByteArray("{" + multi + "}") << QByteArray("['a']") << true;
        QTest::newRow("empty selection") << QByteArray("{" + multi + "}") << QByteArray("[]") << false;
        // Text made only of blanks does not satisfy a required question.
        QTest::newRow("required blank text")
            << QByteArray("{'isRequired': true, 'questionType': 1}") << QByteArray("'  '") << false;
        QTest::newRow("optional text") << QByteArray("{'questionType': 1}") << QByteArray("'hi'") << true;
        // Zero is a proper answer and must not be mistaken for a missing one.
        QTest::newRow("required number zero")
            << QByteArray("{'isRequired': true, 'questionType': 4}") << QByteArray("0") << true;
    }

    void readiness()
    {
        QFETCH(QByteArray, question);
        QFETCH(QByteArray, answer);
        QFETCH(bool, ready);
        QuestionModel q = QuestionModel::fromJson(dq(question));
        // The question texts carry no order, so one is set here, and the answer has to be stored
        // under the same 50 to be found.
        q.displayOrder = 50;
        if (answer != "-")
            m_answers[50] = dq(answer);
        QCOMPARE(m_conditions.isReadyToAdvance(q), ready);
    }
};

// Runs with a core application only, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAnswerConditions)
#include "tst_answerconditions.moc"
