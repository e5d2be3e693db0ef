/*
 * Plays whole survey visits against SurveyWidgetState on a clock that the tests move by hand, then
 * reads back the documents kept by SurveySubmissionQueue. Pages are numbered: 0 is the welcome
 * page, 1 the language page, 2 the pre-survey page, the questions start at 3, and the thank-you
 * page follows the last of them. Many visits are short scripts of words run by `step`, while
 * longer ones call the flow directly. Pages with nothing to show stay current until they are
 * reported as drawn, which `settle` does in place of a view. The flow finds its queue through a
 * static instance, so `init` installs the queue before a flow exists and `cleanup` takes things
 * down in reverse.
 */
#include <QtTest>

#include <QTimeZone>

#include <climits>
#include <memory>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/logservice.h"
#include "fakes/testsupport.h"
#include "storage/recordstore.h"
#include "survey/presurveywizard.h"
#include "survey/surveymodel.h"
#include "survey/surveysubmissionqueue.h"
#include "survey/surveywidgetstate.h"

using Json = nlohmann::ordered_json;

namespace {

// JSON texts written with single quotes, for readability.
Json dq(const QByteArray &text)
{
    // All apostrophes are replaced, so names and texts in these definitions cannot contain one.
    // Invalid JSON throws.
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// `extra` holds further members without a leading comma, which is added here. The order also gives
// the id, so question 5 is sent as "Q5".
QByteArray question(int order, const char *type, const QByteArray &extra = {})
{
    // `isActive` has to be written out: a question without it is left out of the pages, which the
    // first row of `flows_data` uses.
    return "{'surveyQuestionId': 'Q" + QByteArray::number(order) + "', 'displayOrder': " + QByteArray::number(order) +
           ", 'isActive': true, 'questionType': '" + type + "'" + (extra.isEmpty() ? "" : ", " + extra) + "}";
}

// Option ids differ from option values on purpose of the checks: an answer is given as "happy",
// while the sent document must list "O-h".
const QByteArray kFaces = "'optionGroups': [{'options': [{'questionOptionId': 'O-h', 'optionValue': 'happy', 'score': "
                          "5, 'isActive': true}, {'questionOptionId': 'O-s', 'optionValue': 'sad', 'score': 1, "
                          "'isActive': true}]}]";
const QByteArray kSingle = "'optionGroups': [{'group': {'selectionType': 'Single'}, 'options': [{'questionOptionId': "
                           "'O-a', 'optionValue': 'a'}, {'questionOptionId': 'O-b', 'optionValue': 'b'}]}]";
// Up to three picks are allowed, and one is enough to be ready. `submittedDocument` sends three
// values to it, one of which is not an option.
const QByteArray kMultiple = "'optionGroups': [{'group': {'selectionType': 'Multiple', 'minimumSelections': 1, "
                             "'maximumSelections': 3}, 'options': [{'questionOptionId': 'O-a', 'optionValue': 'a'}, "
                             "{'questionOptionId': 'O-b', 'optionValue': 'b'}, {'questionOptionId': 'O-c', "
                             "'optionValue': 'c'}]}]";

// The links between the entries drive the wizard tests. Both services belong to D1, so D2 leads to
// an empty service step. Ann works for S1 only, so choosing S2 leads to an empty employee step.
const QByteArray kPreSurvey =
    "'preSurveyOptions': {'departments': [{'id': 'D1', 'name': {'en': 'Front'}, 'isActive': true}, {'id': 'D2', "
    "'name': {'en': 'Back'}, 'isActive': true}], 'services': [{'itemId': 'S1', 'name': {'en': 'Cards'}, 'isActive': "
    "true, 'branchRelatedItems': [{'departmentId': 'D1'}]}, {'itemId': 'S2', 'name': {'en': 'Loans'}, 'isActive': "
    "true, 'branchRelatedItems': [{'departmentId': 'D1'}]}], 'employees': [{'id': 'E1', 'firstName': 'Ann', "
    "'isActive': true, 'serviceId': 'S1'}]}";

// `config` is a complete JSON object, while `questions` is a bare comma-separated list that may be
// empty. The pre-survey choices are always included, but a step appears only when `config` enables
// it.
QByteArray definition(const QByteArray &config, const QByteArray &questions)
{
    return "{'survey': {'surveyId': 'SV-1', 'name': 'Hall', 'defaultLanguage': 'en', 'configuration': " + config +
           "}, 'questions': [" + questions + "], " + kPreSurvey + "}";
}

// The ordered JSON type keeps members as they were written, so comparing these keys also checks
// their order in the document.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &item : object.items())
        keys << QString::fromStdString(item.key());
    return keys;
}

} // namespace

// Holds one world, store, queue and flow per test. The members are declared so that each comes
// after what it uses: the queue works on the store through a raw pointer, and the flow reaches the
// queue through the static instance.
class TestSurveyFlow : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<RecordStore> m_records;
    std::unique_ptr<SurveySubmissionQueue> m_queue;
    std::unique_ptr<SurveyWidgetState> m_flow;
    // Written by the callback given to the flow: how often a pass reported its end, and whether
    // the latest one was saved.
    int m_callbacks = 0;
    bool m_lastSaved = false;

    // Builds a flow from a definition and replaces any earlier one. The pass starts in the default
    // language of the model, and no page has been settled yet when this returns.
    void makeFlow(const QByteArray &json)
    {
        const auto model = SurveyModel::read(dq(json), QStringLiteral("http://127.0.0.1:1"));
        QVERIFY(model);
        m_flow = std::make_unique<SurveyWidgetState>(
            *model, model->defaultLanguage, [this](const std::vector<std::pair<QString, SurveyAnswer>> &, bool saved) {
                // Runs when the outcome of saving is known, which can be later than the arrival on
                // the thank-you page; that is why the tests wait for the count with QTRY_COMPARE.
                ++m_callbacks;
                m_lastSaved = saved;
            });
    }

    // What the view does after the frame of an empty page or an empty pre-survey step.
    void settle()
    {
        // Passing one page can reveal another empty one, so this repeats until something with
        // content shows. The limit of 20 turns two pages that send the visitor back and forth into
        // a failure instead of an endless loop.
        for (int guard = 0; guard < 20; ++guard) {
            const int page = m_flow->currentPage();
            if (m_flow->pageKind(page) == SurveyWidgetState::PageKind::empty) {
                m_flow->emptyPageDrawn(page);
            } else if (page == 2) {
                // The pre-survey page as a whole can have content while the step being shown has
                // none, so its steps are looked at one by one. A step with items waits for the
                // visitor and ends the loop.
                PreSurveyWizard *wizard = m_flow->preSurveyWizard();
                const auto step = wizard->shownStep();
                if (!step || !wizard->items(*step).empty())
                    return;
                wizard->emptyStepDrawn(wizard->stepIndex());
            } else {
                return;
            }
            // Lets queued work finish, so the next round sees the page that results from this one.
            QCoreApplication::processEvents();
        }
        QFAIL("the pages never settled");
    }

    // Gives the stored documents in queue order; the callers take the last one as the latest pass.
    std::vector<Json> sent() const
    {
        // Storing a pass can still be waiting in the event loop, and without this the rows could
        // lag behind the page just reached.
        QCoreApplication::processEvents();
        std::vector<Json> out;
        for (const PendingSurveySubmission &row : m_queue->rows())
            out.push_back(Json::parse(row.payload.toStdString()));
        return out;
    }

    // One step of a flow script; false (with a message) when an expectation does not hold.
    bool step(const QStringList &words, int &i, QString *failure)
    {
        const QString command = words[i];
        // Steps to the next word and returns it, or an empty text past the end. Since `i` belongs
        // to the caller, "answer 1 4" leaves it on "4", and the loop of the caller then lands on
        // the next command.
        const auto arg = [&]() { return words.value(++i); };
        // Fills in the message and returns false on a mismatch. The arguments have been consumed
        // by then, so the step number in the message is the index of the last word of the command.
        const auto expect = [&](const QString &what, const QVariant &actual, const QVariant &wanted) {
            if (actual == wanted)
                return true;
            *failure = QStringLiteral("step %1 '%2': %3 is %4, expected %5")
                           .arg(i)
                           .arg(command, what, actual.toString(), wanted.toString());
            return false;
        };
        // Static because "enter" and "handled" are separate calls of this function. A "handled"
        // reports on the latest "enter", so a script has to contain one before it.
        static bool lastHandled = false;
        if (command == QLatin1String("settle")) {
            settle();
        } else if (command == QLatin1String("start")) {
            m_flow->start();
        } else if (command == QLatin1String("answer")) {
            // The value is JSON inside a single word, so it cannot contain blanks: ['a'] works,
            // but a list written with a blank after the comma would be split in two.
            const int order = arg().toInt();
            const Json value = dq(arg().toUtf8());
            const auto found = std::find_if(m_flow->questions().begin(), m_flow->questions().end(),
                                            [order](const QuestionModel &q) { return q.displayOrder == order; });
            // The order must belong to an active question, since the search result is used
            // directly.
            m_flow->setAnswer(*found, value);
        } else if (command == QLatin1String("text")) {
            const int order = arg().toInt();
            m_flow->setText(order, arg());
        } else if (command == QLatin1String("wait")) {
            // Milliseconds of test time; timers that fall due on the way fire during the call, so
            // no script really waits.
            m_world.clock->advance(arg().toLongLong());
        } else if (command == QLatin1String("next") || command == QLatin1String("skip")) {
            // Skip and Next are one action for the flow; the two words only make the scripts
            // easier to read.
            m_flow->goNext();
        } else if (command == QLatin1String("back")) {
            m_flow->goBack();
        } else if (command == QLatin1String("enter")) {
            lastHandled = m_flow->handleHardwareKey(Qt::Key_Return);
        } else if (command == QLatin1String("stay")) {
            m_flow->stillHere();
        } else if (command == QLatin1String("choose")) {
            m_flow->preSurveyWizard()->choose(arg());
        } else if (command == QLatin1String("page")) {
            return expect(QStringLiteral("page"), m_flow->currentPage(), arg().toInt());
        } else if (command == QLatin1String("popup")) {
            return expect(QStringLiteral("popup"), m_flow->idlePromptShowing(), arg() == QLatin1String("1"));
        } else if (command == QLatin1String("handled")) {
            return expect(QStringLiteral("handled"), lastHandled, arg() == QLatin1String("1"));
        } else if (command == QLatin1String("ready")) {
            return expect(QStringLiteral("ready"), m_flow->canAdvance(m_flow->currentPage()),
                          arg() == QLatin1String("1"));
        } else if (command == QLatin1String("sent")) {
            return expect(QStringLiteral("sent"), int(sent().size()), arg().toInt());
        } else if (command == QLatin1String("status")) {
            const auto rows = sent();
            const QString status = rows.empty()
                                       ? QString()
                                       : QString::fromStdString(rows.back()["submission"]["status"].get<std::string>());
            return expect(QStringLiteral("status"), status, arg());
        } else if (command == QLatin1String("answers")) {
            const auto rows = sent();
            // -1 stands for no document at all, which is different from a document with 0 answers.
            return expect(QStringLiteral("answers"), rows.empty() ? -1 : int(rows.back()["answers"].size()),
                          arg().toInt());
        } else {
            *failure = QStringLiteral("unknown step ") + command;
            return false;
        }
        return true;
    }

private Q_SLOTS:
    // Sends the standard locations to test folders, so a run leaves the real settings and data of
    // the user alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // Wall time begins at a fixed nine o'clock UTC for every test, so the expected timestamps
        // can be written out exactly.
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc())));
        m_world.startDayFile();
        m_records = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        m_queue = std::make_unique<SurveySubmissionQueue>(m_records.get());
        // The flow is never handed a queue; it looks up this instance, so it must be set before
        // `makeFlow` is used.
        SurveySubmissionQueue::setInstance(m_queue.get());
        // Runs the event loop until the coroutine has finished, so the test begins with a queue
        // that is ready.
        QCoro::waitFor(m_queue->initialize());
        m_callbacks = 0;
    }

    void cleanup()
    {
        // The flow goes first because its timers and callback refer to the rest. The static
        // pointer is cleared before the queue it names is destroyed, and the queue goes before the
        // store it points to.
        m_flow.reset();
        SurveySubmissionQueue::setInstance(nullptr);
        m_queue.reset();
        m_records.reset();
        m_world.tearDown();
    }

    // Each row is a configuration, a list of questions and a script. With n active questions, they
    // are pages 3 to n + 2 and the thank-you page is n + 3, which explains the page numbers in the
    // scripts.
    void flows_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("questions");
        QTest::addColumn<QString>("script");

        const QByteArray starOpt = question(1, "Star");
        const QByteArray starReq = question(1, "Star", "'isRequired': true");
        const QByteArray text2 = question(2, "Text");
        const QByteArray text3 = question(3, "Text");
        const QByteArray texts = question(1, "Text") + ", " + text2;
        const QByteArray welcome = "{'welcomeScreen': {'enabled': true}}";

        // The welcome, language and pre-survey pages are all empty under this configuration, so
        // settling goes from 0 straight to the first question at 3.
        QTest::newRow("hidden pages pass, an inactive question is not a page")
            << QByteArray("{}") << "{'displayOrder': 0, 'questionType': 'Text'}, " + starOpt << "page 0 settle page 3";
        // Waiting 349 and then 1 pins the delay to exactly 350 ms; many of the rows below test
        // their limits in the same way.
        QTest::newRow("optional star advances after 350 ms")
            << QByteArray("{}") << starOpt + ", " + text2 << "settle answer 1 4 wait 349 page 3 wait 1 page 4";
        QTest::newRow("optional face advances after 350 ms")
            << QByteArray("{}") << question(1, "Emoji", kFaces) + ", " + text2
            << "settle answer 1 'happy' wait 350 page 4";
        QTest::newRow("optional single choice advances after 350 ms")
            << QByteArray("{}") << question(1, "MultipleChoice", kSingle) + ", " + text2
            << "settle answer 1 ['a'] wait 350 page 4";
        QTest::newRow("optional multiple choice does not advance by itself")
            << QByteArray("{}") << question(1, "MultipleChoice", kMultiple) + ", " + text2
            << "settle answer 1 ['a'] wait 1000 page 3 ready 1";
        // Skip moves to page 4 at 100 ms. The delayed move was due at 350 ms, and at 400 ms the
        // page is still 4, so leaving a page must cancel its pending advance; otherwise question 2
        // would be lost unseen.
        QTest::newRow("Skip within the delay advances once only")
            << QByteArray("{}") << starOpt + ", " + text2 + ", " + text3
            << "settle answer 1 4 wait 100 skip page 4 wait 300 page 4";
        QTest::newRow("required star waits for Next")
            << QByteArray("{}") << starReq + ", " + text2 << "settle answer 1 4 wait 1000 page 3 ready 1 next page 4";
        // An Enter that cannot advance must report itself as not handled, and the page stays as it
        // is.
        QTest::newRow("required star waits for Enter, which does nothing unanswered")
            << QByteArray("{}") << starReq + ", " + text2
            << "settle ready 0 enter handled 0 page 3 answer 1 4 enter handled 1 page 4";
        // In a multi-line field Enter means a new line, so the flow has to decline the key even
        // though the question has text.
        QTest::newRow("Enter on a multi-line text is left to the field")
            << QByteArray("{}") << question(1, "Text", "'configuration': {'isMultiline': true}") + ", " + text2
            << "settle text 1 hi enter handled 0 page 3";
        QTest::newRow("Enter on a single-line text with text moves on")
            << QByteArray("{}") << texts << "settle enter handled 0 text 1 hi enter handled 1 page 4";
        // One question puts the thank-you page at 4. The document is there as soon as that page is
        // reached, and only the return to the start waits the 5000 ms.
        QTest::newRow("last optional star: Complete, thank-you for 5 s, then the start")
            << welcome << starOpt
            << "start settle page 3 answer 1 4 wait 350 page 4 sent 1 status Complete wait 4999 page 4 wait 1 page 0";
        // Without questions page 3 is already the thank-you page, and the pass is stored although
        // it has no answers.
        QTest::newRow("no active questions: an empty pass is sent Complete")
            << QByteArray("{}") << QByteArray() << "settle page 3 sent 1 status Complete answers 0";
        QTest::newRow("popup after the default 30 s idle")
            << QByteArray("{}") << texts << "settle wait 29999 popup 0 wait 1 popup 1";
        QTest::newRow("popup after the configured idle")
            << QByteArray("{'idleTimeoutSeconds': 12}") << texts << "settle wait 11999 popup 0 wait 1 popup 1";
        // The answer comes at 20000 ms, so the popup opens at 50000 ms in total and not at 30000.
        QTest::newRow("an answer restarts the idle wait")
            << QByteArray("{}") << texts << "settle wait 20000 text 1 a wait 29999 popup 0 wait 1 popup 1";
        // Two waits run one after the other: 30000 ms until the popup, then 10000 ms to react. The
        // visitor stays on page 3 until the second one ends, and then the popup closes, the pass
        // is sent and the start page shows together.
        QTest::newRow("answered pass sent Incomplete 10 s after the popup, then the welcome page")
            << welcome << texts
            << "start settle text 1 hi wait 30000 popup 1 wait 9999 sent 0 page 3 wait 1 popup 0 sent 1 status "
               "Incomplete answers 1 page 0";
        // The same expiry without answers returns to the start and stores nothing, so abandoned
        // visits leave no empty documents.
        QTest::newRow("unanswered pass is not sent")
            << welcome << texts << "start settle wait 30000 popup 1 wait 10000 popup 0 sent 0 page 0";
        // Closing the popup at 5000 ms cancels the 10000 ms limit and starts a full idle wait
        // again, not the rest of the old one.
        QTest::newRow("I'm still here restarts the wait")
            << QByteArray("{}") << texts
            << "settle wait 30000 popup 1 wait 5000 stay popup 0 page 3 wait 29999 popup 0 wait 1 popup 1";
        // "wait 0" moves no time but lets a timer that is already due fire.
        QTest::newRow("idle 0 opens the popup at once")
            << QByteArray("{'idleTimeoutSeconds': 0}") << texts << "settle wait 0 popup 1";
        QTest::newRow("negative idle opens the popup at once")
            << QByteArray("{'idleTimeoutSeconds': -5}") << texts << "settle wait 0 popup 1";
        QTest::newRow("thank-you for the configured time")
            << QByteArray("{'thankYou': {'durationSeconds': 2}}") << starOpt
            << "settle answer 1 4 wait 350 page 4 wait 1999 page 4 wait 1 page 0";
        // Even when the thank-you page is left at once, the pass has to be stored.
        QTest::newRow("thank-you 0 returns at once") << QByteArray("{'thankYou': {'durationSeconds': 0}}") << starOpt
                                                     << "settle answer 1 4 wait 350 page 0 sent 1";
        QTest::newRow("negative thank-you counts as 0")
            << QByteArray("{'thankYou': {'durationSeconds': -3}}") << starOpt << "settle answer 1 4 wait 350 page 0";
        // Question 2 is page 4 and wants at least 4 from question 1. The answer 2 is below that,
        // so Next goes from 3 to 5; the following row answers 5 and stops at 4.
        QTest::newRow("ask condition not met skips the question")
            << QByteArray("{}")
            << starReq + ", " +
                   question(2, "Text",
                            "'configuration': {'logic': {'askMode': 'onlyIf', 'askConditions': [{'questionOrder': 1, "
                            "'operator': 'at least', 'values': ['4']}]}}") +
                   ", " + text3
            << "settle answer 1 2 next page 5";
        QTest::newRow("ask condition met asks the question")
            << QByteArray("{}")
            << starReq + ", " +
                   question(2, "Text",
                            "'configuration': {'logic': {'askMode': 'onlyIf', 'askConditions': [{'questionOrder': 1, "
                            "'operator': 'at least', 'values': ['4']}]}}") +
                   ", " + text3
            << "settle answer 1 5 next page 4";
        // The rule belongs to question 3 but is checked when question 1 is left. There, 1 is at
        // most 2, which with "or" is enough although question 2 is unanswered. The pass jumps to
        // the thank-you page at 6 and counts as Complete with its single answer.
        QTest::newRow("finish condition ends the pass early")
            << QByteArray("{}")
            << starReq + ", " + text2 + ", " +
                   question(3, "Text",
                            "'configuration': {'logic': {'afterMode': 'finishIf', 'finishConditions': "
                            "[{'questionOrder': 1, 'operator': 'atMost', 'values': [2], 'join': 'or'}, "
                            "{'questionOrder': 2, 'operator': 'answered'}]}}")
            << "settle answer 1 1 next page 6 sent 1 status Complete answers 1";
        // 4 is not at most 2, so the pass continues with question 2 and nothing is sent yet.
        QTest::newRow("finish condition that does not hold goes on")
            << QByteArray("{}")
            << starReq + ", " + text2 + ", " +
                   question(3, "Text",
                            "'configuration': {'logic': {'afterMode': 'finishIf', 'finishConditions': "
                            "[{'questionOrder': 1, 'operator': 'atMost', 'values': [2]}]}}")
            << "settle answer 1 4 next page 4 sent 0";
        QTest::newRow("targeted question asked for its service")
            << QByteArray("{'preSurveySteps': {'service': {'enabled': true}}}")
            << question(1, "Text", "'configuration': {'targeting': {'serviceIds': ['S1']}}") + ", " + text2
            << "settle page 2 choose S1 page 3";
        // Question 1 is meant for S1. With S2 chosen, the wizard ends and the flow passes page 3
        // on its way to 4.
        QTest::newRow("targeted question passed over for another service")
            << QByteArray("{'preSurveySteps': {'service': {'enabled': true}}}")
            << question(1, "Text", "'configuration': {'targeting': {'serviceIds': ['S1']}}") + ", " + text2
            << "settle page 2 choose S2 page 4";
        QTest::newRow("Back from the first question to the pre-survey page")
            << QByteArray("{'preSurveySteps': {'service': {'enabled': true}}}") << texts
            << "settle choose S1 page 3 next page 4 back page 3 back page 2";
        // Question 9 does not exist, so the condition on question 1 never holds. Back from page 4
        // therefore passes over 3 and lands on 2, which has no enabled step; once drawn, it sends
        // the visitor forward to 4 again.
        QTest::newRow("Back onto a hidden pre-survey page passes forward again")
            << QByteArray("{}")
            << question(1, "Text",
                        "'configuration': {'logic': {'askMode': 'onlyIf', 'askConditions': "
                        "[{'questionOrder': 9, 'operator': 'answered'}]}}") +
                   ", " + text2
            << "settle page 4 back page 2 settle page 4";
    }

    void flows()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, questions);
        QFETCH(QString, script);
        makeFlow(definition(config, questions));
        // Empty parts are dropped because the text of a row is joined from several literals, where
        // blanks may double.
        const QStringList words = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString failure;
        // `step` moves `i` over the arguments of a command, so this loop sees command words only.
        for (int i = 0; i < words.size(); ++i)
            QVERIFY2(step(words, i, &failure), qPrintable(failure));
    }

    // Settings can ask for waits that do not fit a timer interval. Such a wait is held at the
    // maximum, since an overflow could turn a very long wait into an immediate one.
    void waitsBeyondTheTimerAreHeldAtItsMaximum()
    {
        // The second value is the largest signed 64-bit number, so turning these seconds into
        // milliseconds by a plain multiplication by 1000 would overflow.
        makeFlow(definition("{'idleTimeoutSeconds': 1e15, 'thankYou': {'durationSeconds': 9223372036854775807}}",
                            question(1, "Text")));
        QCOMPARE(m_flow->effectiveQuestionTimeoutMs(), SurveyWidgetState::kMaxTimerMs);
        QCOMPARE(m_flow->effectiveThankYouDurationMs(), SurveyWidgetState::kMaxTimerMs);
        settle();
        // The held wait is INT_MAX milliseconds, which is 2147483647: nothing shows one
        // millisecond earlier, and the popup opens on the last one.
        m_world.clock->advance(qint64(INT_MAX) - 1);
        QVERIFY(!m_flow->idlePromptShowing());
        m_world.clock->advance(1);
        QVERIFY(m_flow->idlePromptShowing());
    }

    // The whole pass through every kind of page, and the document the queue keeps for it.
    void submittedDocument()
    {
        // Two languages give the language page content, and all three pre-survey steps are
        // enabled, so each kind of page except the welcome page has something to show.
        makeFlow(definition("{'surveyLanguages': ['en', 'ar'], 'preSurveySteps': {'department': {'enabled': true}, "
                            "'service': {'enabled': true}, 'employee': {'enabled': true}}}",
                            question(1, "Text") + ", " + question(2, "Numeric") + ", " +
                                question(3, "Star", "'isRequired': true") + ", " +
                                question(4, "Emoji", "'isRequired': true, " + kFaces) + ", " +
                                question(5, "MultipleChoice", "'isRequired': true, " + kMultiple)));
        settle();
        QCOMPARE(m_flow->currentPage(), 1);
        QCOMPARE(m_flow->pageKind(1), SurveyWidgetState::PageKind::language);
        // Time spent before the questions counts towards the length of the pass but not towards
        // any answer. With 1000, 500 and 250 ms later on, the total is 3250 ms, which is the
        // distance between `startedAt` and `submittedAt` below.
        m_world.clock->advance(1500);
        m_flow->pickLanguage(QStringLiteral("ar"));
        QVERIFY(m_flow->isRtl());
        QCOMPARE(m_flow->currentPage(), 2);
        PreSurveyWizard *wizard = m_flow->preSurveyWizard();
        // A choice moves the wizard on by itself: D1 opens the services, S1 the employees, and E1,
        // as the last step, leads to the first question.
        m_flow->preSurveyWizard()->choose(QStringLiteral("D1"));
        QCOMPARE(wizard->shownStep(), std::optional(PreSurveyStepKind::service));
        wizard->choose(QStringLiteral("S1"));
        wizard->choose(QStringLiteral("E1"));
        QCOMPARE(m_flow->currentPage(), 3);

        m_flow->setText(1, QStringLiteral("hello"));
        m_world.clock->advance(1000);
        m_flow->goNext();
        m_flow->setAnswer(m_flow->questions()[1], Json(7));
        m_world.clock->advance(500);
        m_flow->goNext();
        // This star is required, so it does not advance by itself and `goNext` cannot skip a page
        // by accident.
        m_flow->setAnswer(m_flow->questions()[2], Json(5));
        m_flow->goNext();
        m_flow->setAnswer(m_flow->questions()[3], Json("happy"));
        m_flow->goNext();
        // "zzz" is no option of the question. It has to vanish from both the value and the
        // selected options, while the order of picking is kept, giving "c,a" and not "a,c".
        m_flow->setAnswer(m_flow->questions()[4], Json{"c", "zzz", "a"});
        m_world.clock->advance(250);
        // The keypad Enter has to work like Return, which the scripts use.
        QVERIFY(m_flow->handleHardwareKey(Qt::Key_Enter));
        QCOMPARE(m_flow->currentPage(), m_flow->thankYouPage());

        const auto rows = sent();
        QCOMPARE(rows.size(), std::size_t(1));
        const Json &doc = rows.front();
        QCOMPARE(keysOf(doc), (QStringList{"submission", "answers"}));
        const Json &submission = doc["submission"];
        // The exact list of members, order included, is part of what is checked; adding, removing
        // or moving one in the document means changing this list too.
        QCOMPARE(keysOf(submission),
                 (QStringList{"surveyId", "branchId", "departmentId", "serviceId", "employeeId", "deviceId",
                              "vtScreenId", "language", "submittedAt", "startedAt", "status", "lastQuestionId",
                              "isOfflineSubmission", "localSubmissionId", "syncedAt"}));
        QCOMPARE(submission["surveyId"], Json("SV-1"));
        QCOMPARE(submission["departmentId"], Json("D1"));
        QCOMPARE(submission["serviceId"], Json("S1"));
        QCOMPARE(submission["employeeId"], Json("E1"));
        QCOMPARE(submission["language"], Json("ar"));
        QCOMPARE(submission["status"], Json("Complete"));
        QCOMPARE(submission["lastQuestionId"], Json("Q5"));
        QCOMPARE(submission["startedAt"], Json("2026-01-15T09:00:00.000Z"));
        QCOMPARE(submission["submittedAt"], Json("2026-01-15T09:00:03.250Z"));

        const Json &answers = doc["answers"];
        QCOMPARE(answers.size(), std::size_t(5));
        for (const Json &answer : answers)
            QCOMPARE(keysOf(answer), (QStringList{"surveyQuestionId", "value", "answerType", "selectedOptions",
                                                  "timeSpentMilliseconds", "answeredAt"}));
        QCOMPARE(answers[0]["value"], Json("hello"));
        QCOMPARE(answers[0]["answerType"], Json("Text"));
        QCOMPARE(answers[0]["timeSpentMilliseconds"], Json(1000));
        // The answer was given as the number 7 but is sent as text.
        QCOMPARE(answers[1]["value"], Json("7"));
        QCOMPARE(answers[1]["timeSpentMilliseconds"], Json(500));
        QCOMPARE(answers[2]["answerType"], Json("Star"));
        // The face is sent by its option id, found through the value "happy".
        QCOMPARE(answers[3]["selectedOptions"], dq("[{'questionOptionId': 'O-h'}]"));
        QCOMPARE(answers[4]["value"], Json("c,a"));
        QCOMPARE(answers[4]["selectedOptions"], dq("[{'questionOptionId': 'O-c'}, {'questionOptionId': 'O-a'}]"));
        QCOMPARE(answers[4]["timeSpentMilliseconds"], Json(250));
        // The callback follows the save, which can take further turns of the event loop, so the
        // count is polled. `m_lastSaved` has its final value once the count is 1.
        QTRY_COMPARE(m_callbacks, 1);
        QVERIFY(m_lastSaved);

        // The next visitor keeps the pre-survey choices; the language returns to the start.
        m_world.clock->advance(5000);
        // The default thank-you time has passed, and the same flow object now serves the next
        // visitor.
        QCOMPARE(m_flow->currentPage(), 0);
        QCOMPARE(m_flow->languageCode(), QStringLiteral("en"));
        settle();
        m_flow->pickLanguage(QStringLiteral("en"));
        // Skipping a step removes the choice kept from the previous visitor, which is why the
        // department is empty afterwards.
        wizard->skip();
        QCOMPARE(m_flow->choices().departmentId, std::optional<QString>());
        wizard->choose(QStringLiteral("S2"));
        // The employee step shows first and is found empty, because Ann belongs to S1 and the
        // choice was S2. `settle` then reports it as drawn, and the flow goes on to the questions.
        QCOMPARE(wizard->shownStep(), std::optional(PreSurveyStepKind::employee));
        QVERIFY(wizard->items(PreSurveyStepKind::employee).empty());
        settle();
        QCOMPARE(m_flow->currentPage(), 3);
        m_flow->setText(1, QStringLiteral("again"));
        // 30000 ms until the popup and 10000 ms for it to run out, in a single move of the clock.
        // The text entered makes the abandoned pass worth sending.
        m_world.clock->advance(40000);
        const auto later = sent();
        QCOMPARE(later.size(), std::size_t(2));
        QCOMPARE(later.back()["submission"]["status"], Json("Incomplete"));
        QCOMPARE(later.back()["submission"]["serviceId"], Json("S2"));
        // The employee step was passed over without a choice or a skip, so E1 from the earlier
        // visit stays, while the service is the new S2.
        QCOMPARE(later.back()["submission"]["employeeId"], Json("E1"));
    }

    // Time on a question adds up over separate visits: question 1 gets 1000 + 2000 = 3000 ms and
    // question 2 gets 400 + 100 = 500 ms.
    void timeSpentSumsVisitsOnTheMonotonicClock()
    {
        makeFlow(definition("{}", question(1, "Text") + ", " + question(2, "Text")));
        settle();
        m_flow->setText(1, QStringLiteral("a"));
        m_world.clock->advance(1000);
        m_flow->goNext();
        m_world.clock->advance(400);
        // Someone sets the clock back an hour: durations do not notice.
        m_world.clock->setWallTime(m_world.clock->now().addSecs(-3600));
        m_flow->goBack();
        m_world.clock->advance(2000);
        m_flow->goNext();
        m_flow->setText(2, QStringLiteral("b"));
        m_world.clock->advance(100);
        m_flow->goNext();
        const auto rows = sent();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows.front()["answers"][0]["timeSpentMilliseconds"], Json(3000));
        QCOMPARE(rows.front()["answers"][1]["timeSpentMilliseconds"], Json(500));
        // The start is a wall time taken once, so it keeps its value although the wall clock was
        // changed during the pass.
        QCOMPARE(rows.front()["submission"]["startedAt"], Json("2026-01-15T09:00:00.000Z"));
    }

    // Steps with nothing to choose are passed over whichever way the visitor is going.
    void wizardPassesEmptyStepsBothWays()
    {
        // One language and no enabled welcome page, so settling stops at the pre-survey page, on
        // the department step.
        makeFlow(definition("{'preSurveySteps': {'department': {'enabled': true}, 'service': {'enabled': true}, "
                            "'employee': {'enabled': true}}}",
                            question(1, "Text")));
        settle();
        PreSurveyWizard *wizard = m_flow->preSurveyWizard();
        QCOMPARE(m_flow->currentPage(), 2);
        wizard->choose(QStringLiteral("D2")); // no service belongs to D2
        // An empty step is shown first and left only after it has been drawn, so the service step
        // is visible here until `settle` runs.
        QCOMPARE(wizard->shownStep(), std::optional(PreSurveyStepKind::service));
        settle();
        // Employees are not filtered without a service: Ann shows.
        QCOMPARE(wizard->shownStep(), std::optional(PreSurveyStepKind::employee));
        QCOMPARE(int(wizard->itemList().size()), 1);
        // The wizard remembers its direction. Going back reaches the empty service step, and
        // drawing it must continue to the department; going forward again would trap the visitor
        // on the employee step.
        wizard->goBackAStep();
        QCOMPARE(wizard->shownStep(), std::optional(PreSurveyStepKind::service));
        settle();
        QCOMPARE(wizard->shownStep(), std::optional(PreSurveyStepKind::department));
        QCOMPARE(m_flow->currentPage(), 2);
        // Going back does not undo a choice; D2 stays selected until another is made or the step
        // is skipped.
        QCOMPARE(m_flow->choices().departmentId, std::optional<QString>("D2"));
        wizard->choose(QStringLiteral("D2"));
        settle();
        wizard->choose(QStringLiteral("E1"));
        QCOMPARE(m_flow->currentPage(), 3);
        // Back from the first question opens the wizard at its last step, not at its first.
        m_flow->goBack();
        QCOMPARE(m_flow->currentPage(), 2);
        QCOMPARE(wizard->shownStep(), std::optional(PreSurveyStepKind::employee));
        wizard->goBackAStep();
        settle();
        QCOMPARE(wizard->shownStep(), std::optional(PreSurveyStepKind::department));
        // From the first step, Back leaves the pre-survey page for the language page. That page is
        // empty too, but it is still current because nothing has settled it.
        wizard->goBackAStep();
        QCOMPARE(m_flow->currentPage(), 1);
    }

    // Nothing that was pending acts after the survey is removed.
    void removedSurveyDoesNothingLater_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("auto-advance pending") << "answer 1 4 wait 100";
        // The star advances at 350 ms and the popup is open by 31000 ms, with its 10000 ms limit
        // still running. Left alone, that limit would send the answered pass.
        QTest::newRow("popup open with an answer") << "answer 1 4 wait 31000 popup 1";
        // Question 2 is answered while page 3 shows. The first "next" skips the optional star and
        // the second completes the pass, so one document exists and the return to the start is
        // pending.
        QTest::newRow("thank-you page") << "answer 2 'x' next next";
    }

    void removedSurveyDoesNothingLater()
    {
        QFETCH(QString, before);
        makeFlow(definition("{}", question(1, "Star") + ", " + question(2, "Text")));
        settle();
        const QStringList words = before.split(QLatin1Char(' '));
        QString failure;
        for (int i = 0; i < words.size(); ++i)
            QVERIFY2(step(words, i, &failure), qPrintable(failure));
        // Counted before the flow is destroyed; reading the rows also lets a save already under
        // way finish, so it is not taken for a late one.
        const std::size_t rowsBefore = sent().size();
        m_flow.reset();
        // Longer than the advance delay, the popup limit and the thank-you time, so anything still
        // pending would have acted by now. The queue outlives the flow and can still be read.
        m_world.clock->advance(60000);
        QCOMPARE(sent().size(), rowsBefore);
    }

    void sameKeyRebuildKeepsTheRunningState()
    {
        makeFlow(definition("{'allowSkip': true}", question(1, "Text") + ", " + question(2, "Text")));
        settle();
        m_flow->setText(1, QStringLiteral("kept"));
        // The survey id is the same as before, while the questions and the configuration differ.
        auto changed = SurveyModel::read(
            dq(definition("{'allowSkip': false, 'idleTimeoutSeconds': 3}", question(7, "Text"))), QString());
        QVERIFY(changed);
        m_flow->setSurvey(*changed);
        // During a pass the questions and answers stay as they were, so the visitor does not lose
        // the page. The settings do change: the skip option is gone, and the idle wait becomes 3
        // s, that is 3000 ms.
        QCOMPARE(m_flow->questionCount(), 2);
        QCOMPARE(m_flow->text(1), QStringLiteral("kept"));
        QVERIFY(!m_flow->hasSkip(3));
        QCOMPARE(m_flow->effectiveQuestionTimeoutMs(), qint64(3000));
    }
    // The store refuses the pass and no server takes it: the bar shows in the pass language, and the
    // pass still ends normally.
    void unsavedPassShowsTheFailureBar()
    {
        // A plain file stands where the store wants its folder, so it cannot write records there.
        QVERIFY(writeFile(m_world.path(QStringLiteral("blocked")), "not a folder"));
        RecordStore blocked(m_world.path(QStringLiteral("blocked")));
        SurveySubmissionQueue refusing(&blocked);
        // Replaces the queue installed by `init`. It has to happen before the flow submits, and
        // has to be undone before this local queue ends.
        SurveySubmissionQueue::setInstance(&refusing);
        makeFlow(definition("{'surveyLanguages': ['en', 'ar']}", question(1, "Star")));
        QSignalSpy failed(m_flow.get(), &SurveyWidgetState::submitFailed);
        settle();
        m_flow->pickLanguage(QStringLiteral("ar"));
        // The language page leads to a pre-survey page without steps, which must be passed before
        // the star can be answered.
        settle();
        m_flow->setAnswer(m_flow->questions().front(), Json(3));
        m_world.clock->advance(350);
        // The visitor gets the thank-you page whether or not saving works; the failure arrives
        // separately through the signal.
        QCOMPARE(m_flow->currentPage(), m_flow->thankYouPage());
        QTRY_COMPARE(failed.count(), 1);
        // The first argument of the signal is the message, already in the language picked for this
        // pass and not in the default one.
        QCOMPARE(failed.first().first().toString(), QStringLiteral("تعذر إرسال ملاحظاتك. يرجى المحاولة مرة أخرى."));
        QCOMPARE(m_callbacks, 1);
        QVERIFY(!m_lastSaved);
        m_world.clock->advance(5000);
        QCOMPARE(m_flow->currentPage(), 0);
        // The flow must go before the local queue and store do, and the static pointer must name a
        // living queue again when they leave scope.
        m_flow.reset();
        SurveySubmissionQueue::setInstance(m_queue.get());
    }

    void diagnosticsGoToTheConsoleOnly()
    {
        makeFlow(definition("{}", question(1, "Star")));
        settle();
        m_flow->setAnswer(m_flow->questions().front(), Json(4));
        m_world.clock->advance(350);
        // Reading the rows also runs the pending events, so both console lines have been written
        // when the console is looked at.
        QCOMPARE(sent().size(), std::size_t(1));
        const QString console = QString::fromUtf8(m_world.console);
        QVERIFY2(console.contains(QStringLiteral("[SurveyWidget] answered question 1 (QuestionType.star): 4")),
                 qPrintable(console));
        QVERIFY2(console.contains(QStringLiteral(
                     "[SurveyWidget] submitting survey \"Hall\" (SV-1) with 1 answered question(s), status=Complete")),
                 qPrintable(console));
        // Lines still waiting to be written would make the following check pass for the wrong
        // reason, so the log is written out before the file is read.
        LogService::flush();
        QVERIFY(!QString::fromUtf8(readAll(LogService::currentLogFile())).contains(QStringLiteral("[SurveyWidget]")));
    }

    // Answers as the views hand them over from QML, and back.
    void answersFromTheViews_data()
    {
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QByteArray>("stored"); // "-" for cleared
        // An invalid QVariant, which is what an undefined value from QML becomes, removes the
        // answer; it is not stored as an empty one.
        QTest::newRow("nothing clears") << QVariant() << QByteArray("-");
        QTest::newRow("text") << QVariant(QStringLiteral("hi")) << QByteArray("'hi'");
        QTest::newRow("whole real is an integer") << QVariant(4.0) << QByteArray("4");
        QTest::newRow("real") << QVariant(2.5) << QByteArray("2.5");
        QTest::newRow("integer") << QVariant(7) << QByteArray("7");
        QTest::newRow("choices keep their order")
            << QVariant(QStringList{QStringLiteral("b"), QStringLiteral("a")}) << QByteArray("['b', 'a']");
        QTest::newRow("list of variants") << QVariant(QVariantList{QStringLiteral("c")}) << QByteArray("['c']");
    }

    void answersFromTheViews()
    {
        QFETCH(QVariant, given);
        QFETCH(QByteArray, stored);
        makeFlow(definition("{}", question(1, "Numeric")));
        // Gives the question an answer first, so clearing has something to remove and the other
        // rows replace an existing value.
        m_flow->setAnswerValue(1, QStringLiteral("x"));
        m_flow->setAnswerValue(1, given);
        if (stored == "-") {
            // Both ways of reading have to agree that nothing is there, and the comparisons below
            // do not apply to a cleared answer.
            QVERIFY(!m_flow->answer(1));
            QVERIFY(!m_flow->answerValue(1).isValid());
            return;
        }
        QCOMPARE(m_flow->answer(1), std::optional<Json>(dq(stored)));
        const QVariant back = m_flow->answerValue(1);
        // A list of variants comes back as a list of strings, so the expected value is converted
        // to that form first.
        const QVariant wanted = given.typeId() == QMetaType::QVariantList ? QVariant(given.toStringList()) : given;
        // Comparing as text covers single values and lists in one check: "hi" gives "hihi" on both
        // sides, and the list b, a gives "b,a". It also lets the real 4.0 match a returned
        // integer, as both read "4".
        QCOMPARE(back.toStringList().join(QLatin1Char(',')) + back.toString(),
                 wanted.toStringList().join(QLatin1Char(',')) + wanted.toString());
    }
};

// A core application is enough: no window is opened, but the saves and the polling checks need its
// event loop.
QTEST_GUILESS_MAIN(TestSurveyFlow)
#include "tst_surveyflow.moc"
