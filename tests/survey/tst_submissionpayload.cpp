/*
 * Checks how survey answers become the JSON document for the server and how the send-time keys are
 * put onto a copy of it. One table-driven test feeds single questions through answerJson(), while
 * the others compare whole documents from toJson() and stampForSend() as dumped text, so key order
 * counts as much as the values. A test clock is installed around each test, which makes the times
 * that default to "now" predictable.
 */
#include <QtTest>

#include <QTimeZone>

#include <memory>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "survey/submissionpayload.h"

using Json = nlohmann::ordered_json;

namespace {

// JSON texts written with single quotes, for readability.
Json dq(const char *text)
{
    // Each single quote is swapped, so a text cannot hold an apostrophe of its own; text that does
    // not parse makes the library throw. The ordered Json type keeps keys as written, which the
    // dump comparisons rely on.
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Nesting decides the groups: [[['O-1','x']],[['O-2','x']]] gives two groups of one option,
// [[['O-a','a'],['O-b','b']]] one group of two, and [] none. Id and value must both be JSON
// strings, since get<std::string>() throws on any other type.
std::vector<std::vector<SubmissionOption>> groupsFrom(const Json &groups)
{
    std::vector<std::vector<SubmissionOption>> out;
    for (const Json &group : groups) {
        std::vector<SubmissionOption> options;
        for (const Json &option : group)
            options.push_back({QString::fromStdString(option[0].get<std::string>()),
                               QString::fromStdString(option[1].get<std::string>())});
        out.push_back(std::move(options));
    }
    return out;
}

} // namespace

class TestSubmissionPayload : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;

private Q_SLOTS:
    void init()
    {
        m_clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc()));
        // Clock gets a raw pointer; m_clock stays the owner and has to live until cleanup().
        Clock::setInstance(m_clock.get());
    }

    void cleanup()
    {
        // Detach first, then destroy, or Clock would be left pointing at a freed object.
        Clock::setInstance(nullptr);
        m_clock.reset();
    }

    void answerObject_data()
    {
        // The kind travels as a plain int and is cast back to the enum in answerObject().
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("groups"); // [[[id, value], ...], ...]
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("expected"); // value, answerType and selectedOptions

        const auto mc = int(SubmissionQuestionKind::multipleChoice);
        // The order of the answer rules, not that of the options: 'b' before 'a' gives "b,a" and
        // O-b before O-a. 'zzz' matches no option and is missing from both the value and the list.
        QTest::newRow("multiple choice: chosen order kept, unknown value left out")
            << mc << QByteArray("[[['O-a','a'],['O-b','b']]]") << QByteArray("['b','zzz','a']")
            << QByteArray("{'value':'b,a','answerType':'MultipleChoice',"
                          "'selectedOptions':[{'questionOptionId':'O-b'},{'questionOptionId':'O-a'}]}");
        // The joined value and the list may differ in length: two values here, but one entry,
        // because an empty id cannot be referred to.
        QTest::newRow("multiple choice: option without id gives its value, no entry")
            << mc << QByteArray("[[['','a'],['O-b','b']]]") << QByteArray("['a','b']")
            << QByteArray(
                   "{'value':'a,b','answerType':'MultipleChoice','selectedOptions':[{'questionOptionId':'O-b'}]}");
        // The bare string equals an option's value, yet only an array counts as a set of choices.
        QTest::newRow("multiple choice: an answer that is no set sends nothing chosen")
            << mc << QByteArray("[[['O-a','a']]]") << QByteArray("'a'")
            << QByteArray("{'value':'','answerType':'MultipleChoice','selectedOptions':[]}");
        // The two options sit in different groups, so the match has to look through all groups and
        // end on the last hit, O-2.
        QTest::newRow("emoji: the later option with the same value wins")
            << int(SubmissionQuestionKind::emoji) << QByteArray("[[['O-1','x']],[['O-2','x']]]") << QByteArray("'x'")
            << QByteArray("{'value':'x','answerType':'Emoji','selectedOptions':[{'questionOptionId':'O-2'}]}");
        // The answer is the JSON integer 4 and the option value a string; the match works on the
        // text "4".
        QTest::newRow("star: integer text matches the option")
            << int(SubmissionQuestionKind::star) << QByteArray("[[['O-4','4']]]") << QByteArray("4")
            << QByteArray("{'value':'4','answerType':'Star','selectedOptions':[{'questionOptionId':'O-4'}]}");
        QTest::newRow("star: no option of that value, empty list")
            << int(SubmissionQuestionKind::star) << QByteArray("[[['O-4','4']]]") << QByteArray("7")
            << QByteArray("{'value':'7','answerType':'Star','selectedOptions':[]}");
        // 4.0 parses as a floating-point number and its text keeps the ".0", so it differs from
        // the option's "4".
        QTest::newRow("numeric: a whole real reads 4.0 and matches no '4'")
            << int(SubmissionQuestionKind::numeric) << QByteArray("[[['O-4','4']]]") << QByteArray("4.0")
            << QByteArray("{'value':'4.0','answerType':'Numeric','selectedOptions':[]}");
        QTest::newRow("numeric: a fraction is kept")
            << int(SubmissionQuestionKind::numeric) << QByteArray("[]") << QByteArray("4.5")
            << QByteArray("{'value':'4.5','answerType':'Numeric','selectedOptions':[]}");
        QTest::newRow("text typed and erased is still sent")
            << int(SubmissionQuestionKind::text) << QByteArray("[]") << QByteArray("''")
            << QByteArray("{'value':'','answerType':'Text','selectedOptions':[]}");
        // An option with the value '3' exists, but this kind does no option matching, so the list
        // stays empty.
        QTest::newRow("unknown kind goes as text")
            << int(SubmissionQuestionKind::unknown) << QByteArray("[[['O-3','3']]]") << QByteArray("3")
            << QByteArray("{'value':'3','answerType':'Text','selectedOptions':[]}");
    }

    void answerObject()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, groups);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, expected);

        // The number 3 ties question and answer together: answerJson() finds the answer under the
        // question's own number. The payload's question list can stay empty, as the question is
        // passed in directly.
        SubmissionQuestion question{QStringLiteral("Q-1"), 3, SubmissionQuestionKind(kind), groupsFrom(dq(groups))};
        FeedbackSubmissionPayload payload;
        payload.answers[3] = dq(answer);
        const Json got = payload.answerJson(question);

        Json want = dq(expected);
        // Comparing dumps covers the JSON type as well as the content, so the string "4" and the
        // number 4 would differ; for selectedOptions it also covers the order of entries.
        QCOMPARE(QString::fromStdString(got["value"].dump()), QString::fromStdString(want["value"].dump()));
        QCOMPARE(QString::fromStdString(got["answerType"].dump()), QString::fromStdString(want["answerType"].dump()));
        QCOMPARE(QString::fromStdString(got["selectedOptions"].dump()),
                 QString::fromStdString(want["selectedOptions"].dump()));
    }

    void documentInServerOrder()
    {
        FeedbackSubmissionPayload payload;
        payload.surveyId = QStringLiteral("SV-1");
        payload.language = QStringLiteral("ar");
        payload.status = QStringLiteral("Incomplete");
        payload.serviceId = QStringLiteral("SRV-2");
        payload.questions = {
            {QStringLiteral("Q-1"), 1, SubmissionQuestionKind::star, {{{QStringLiteral("O-5"), QStringLiteral("5")}}}},
            {QStringLiteral("Q-2"), 2, SubmissionQuestionKind::text, {}},
            {QStringLiteral("Q-3"), 3, SubmissionQuestionKind::text, {}},
        };
        payload.answers = {{1, 5}, {3, "fine"}}; // question 2 was skipped
        payload.timeSpentMs = {{1, 1200}};
        // A local time carries no zone designator; a missing one is "now" in UTC.
        payload.answeredAt = {{1, QDateTime(QDate(2026, 1, 15), QTime(10, 0, 5, 250))}};
        // The payload was created at 09:00:00.000 and keeps that as submittedAt, whereas the
        // missing answeredAt of question 3 is filled in when toJson() runs, 1500 ms later:
        // 09:00:01.500.
        m_clock->advance(1500);

        // Without a start time the submission time stands in; the send-time keys stay unset.
        QCOMPARE(QString::fromStdString(payload.toJson().dump()),
                 QString::fromStdString(
                     dq("{'submission':{'surveyId':'SV-1','branchId':'01a052a6-df7a-7687-a9a6-af7eafc6b595',"
                        "'departmentId':null,'serviceId':'SRV-2','employeeId':null,'deviceId':null,'vtScreenId':'',"
                        "'language':'ar','submittedAt':'2026-01-15T09:00:00.000Z',"
                        "'startedAt':'2026-01-15T09:00:00.000Z','status':'Incomplete','lastQuestionId':null,"
                        "'isOfflineSubmission':false,'localSubmissionId':null,'syncedAt':null},"
                        "'answers':[{'surveyQuestionId':'Q-1','value':'5','answerType':'Star',"
                        "'selectedOptions':[{'questionOptionId':'O-5'}],'timeSpentMilliseconds':1200,"
                        "'answeredAt':'2026-01-15T10:00:05.250'},"
                        "{'surveyQuestionId':'Q-3','value':'fine','answerType':'Text','selectedOptions':[],"
                        "'timeSpentMilliseconds':0,'answeredAt':'2026-01-15T09:00:01.500Z'}]}")
                         .dump()));

        // The same payload again: a start time that is set goes out as given, and with no answers
        // the list is an empty array, not null.
        payload.startedAt = QDateTime(QDate(2026, 1, 15), QTime(8, 58, 30), QTimeZone::utc());
        payload.answers.clear();
        const Json empty = payload.toJson();
        QCOMPARE(QString::fromStdString(empty["submission"]["startedAt"].get<std::string>()),
                 QStringLiteral("2026-01-15T08:58:30.000Z"));
        QCOMPARE(QString::fromStdString(empty["answers"].dump()), QStringLiteral("[]"));
    }

    void stampKeepsKeyOrderAndTheStoredDocument()
    {
        // The 'extra' key and the plain 1 in the answers must come through stamping untouched.
        const Json stored = dq("{'submission':{'surveyId':'S','isOfflineSubmission':false,'localSubmissionId':null,"
                               "'syncedAt':null,'extra':1},'answers':[1]}");
        const QDateTime now(QDate(2026, 1, 15), QTime(9, 30, 0, 7), QTimeZone::utc());
        // Keys that exist are overwritten where they stand, so 'extra' stays last. Where there is
        // no submission object, as in the last check, it is added after 'answers' with its keys in
        // the order they are set.
        const Json sent = stampForSend(stored, true, QStringLiteral("L-1"), now);
        QCOMPARE(QString::fromStdString(sent.dump()),
                 QString::fromStdString(dq("{'submission':{'surveyId':'S','isOfflineSubmission':true,"
                                           "'localSubmissionId':'L-1','syncedAt':'2026-01-15T09:30:00.007Z',"
                                           "'extra':1},'answers':[1]}")
                                            .dump()));
        // Stamping works on a copy: the stored document must still hold its null.
        QCOMPARE(QString::fromStdString(stored["submission"]["localSubmissionId"].dump()), QStringLiteral("null"));

        // A document without a submission object still goes out with the three keys.
        QCOMPARE(QString::fromStdString(stampForSend(dq("{'answers':[]}"), false, QStringLiteral("L-2"), now).dump()),
                 QString::fromStdString(dq("{'answers':[],'submission':{'localSubmissionId':'L-2',"
                                           "'isOfflineSubmission':false,'syncedAt':'2026-01-15T09:30:00.007Z'}}")
                                            .dump()));
    }
};

// Runs with a core application only, no GUI. The .moc include has to follow because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(TestSubmissionPayload)
#include "tst_submissionpayload.moc"
