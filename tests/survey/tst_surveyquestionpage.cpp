// Question pages over a real flow on a display (PLAYER_TEST_XVFB): taps and keys reach the flow as
// answers, and the page reads them back; the same page in Arabic runs right to left with the Arabic
// keyboard, which stays left to right.
#include <QtTest>

#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "core/fontservice.h"
#include "fakes/testsupport.h"
#include "survey/surveywidgetstate.h"
#include "survey/viewslook.h"
#include "survey/viewsquestion.h"

// Each test taps one question page and compares three things: the answer the flow holds, the
// labels the view gives, and the properties of the items on screen. showPage() builds the chain
// for this, from JSON definition to model, flow, view and QML page, and touch() aims taps at items
// found by name. Window, engine and touch device are made once in initTestCase() and shared by the
// tests, while cleanup() takes the chain down again after each one.
PLAYER_IMPORT_QML_MODULE(Survey);

namespace {

// Written with single quotes for readability.
nlohmann::ordered_json dq(const QByteArray &text)
{
    // The copy is needed because replace() changes the array in place. Every single quote becomes
    // a double quote, so no text in the definition can hold an apostrophe; anything that isn't
    // valid JSON makes parse() throw.
    return nlohmann::ordered_json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Page numbers run two ahead of the questions: Q1 is page 3 and Q5 is page 7, while answers are
// looked up by 1 to 5. The way the bounds are written matters too: 10 and 100 parse as integers,
// 1.0 and 5.0 as reals, and the two number tests rely on that.
const QByteArray kDefinition =
    "{'survey': {'surveyId': 'SV-1', 'name': 'Hall', 'defaultLanguage': 'en', 'configuration': {}},"
    " 'questions': ["
    "  {'surveyQuestionId': 'Q1', 'displayOrder': 1, 'isActive': true, 'questionType': 'Text',"
    "   'questionText': {'en': 'Tell us more', 'ar': 'أخبرنا المزيد'}, 'configuration': {'maxLength': 12}},"
    "  {'surveyQuestionId': 'Q2', 'displayOrder': 2, 'isActive': true, 'questionType': 'MultipleChoice',"
    "   'questionText': {'en': 'What did you use?'},"
    "   'optionGroups': [{'group': {'selectionType': 'Multiple', 'minimumSelections': 0, 'maximumSelections': 2},"
    "    'options': [{'questionOptionId': 'O-a', 'optionValue': 'a', 'optionText': {'en': 'Cards'}, 'isActive': true},"
    "                {'questionOptionId': 'O-b', 'optionValue': 'b', 'optionText': {'en': 'Loans'}, 'isActive': true},"
    "                {'questionOptionId': 'O-c', 'optionValue': 'c', 'optionText': {'en': 'Help'}, 'isActive': "
    "true}]}]},"
    "  {'surveyQuestionId': 'Q3', 'displayOrder': 3, 'isActive': true, 'questionType': 'Star',"
    "   'questionText': {'en': 'How was it?'}},"
    "  {'surveyQuestionId': 'Q4', 'displayOrder': 4, 'isActive': true, 'questionType': 'Numeric',"
    "   'configuration': {'minimumValue': 10, 'maximumValue': 100}},"
    "  {'surveyQuestionId': 'Q5', 'displayOrder': 5, 'isActive': true, 'questionType': 'Numeric',"
    "   'configuration': {'minimumValue': 1.0, 'maximumValue': 5.0}}"
    " ]}";

} // namespace

class TestSurveyQuestionPage : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QQmlEngine m_engine;
    std::unique_ptr<QPointingDevice> m_touch;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<SurveyWidgetState> m_flow;
    std::unique_ptr<SurveyQuestionView> m_view;
    std::unique_ptr<QQuickItem> m_page;

    // Returns false when the definition can't be read or the QML fails to load. Each test calls it
    // once, on members that cleanup() left empty. The view gets its flow and page number before
    // the QML is created, so the first bindings already have both.
    bool showPage(int page, const QString &language = u"en"_qs)
    {
        const auto model = SurveyModel::read(dq(kDefinition), QStringLiteral("http://127.0.0.1:1"));
        if (!model)
            return false;
        m_flow = std::make_unique<SurveyWidgetState>(*model, language);
        m_view = std::make_unique<SurveyQuestionView>();
        m_view->setFlow(m_flow.get());
        m_view->setPage(page);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Vitrana.Survey\nQuestionPage { width: 1200; height: 1000 }",
                          QUrl(QStringLiteral("qrc:/tst_surveyquestionpage.qml")));
        // A component that failed to compile gives null here and the cast passes it on, so the one
        // check below catches it and prints the QML errors.
        m_page.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(m_view.get())}})));
        if (!m_page) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        // A root item created from C++ has no visual parent and would be neither drawn nor tapped.
        // This sets no QObject parent, so m_page stays the owner.
        m_page->setParentItem(m_window->contentItem());
        // A frame lays the page out before the first tap is aimed.
        m_window->grabWindow();
        return true;
    }

    QQuickItem *item(const QString &name) const { return findItem(m_page.get(), name); }
    void keep(const QString &name) { keepImage(m_window->grabWindow(), name); }
    // A missing item fails the test under its name, but QVERIFY2 returns only from this helper,
    // and the test body goes on to its next line.
    void touch(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        touchTap(m_window.get(), m_touch.get(), sceneCentre(target));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_touch.reset(QTest::createTouchDevice());
        registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        SurveyLook::installFontSubstitution();
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1200, 1000);
        m_window->show();
        m_window->requestActivate();
        // An item can have active focus only in the active window. If the wait times out,
        // initTestCase() fails and no test runs.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void init() { QVERIFY(m_world.setUp()); }

    void cleanup()
    {
        // The page was given a raw pointer to the view, and the view one to the flow, so each goes
        // before what it points at.
        m_page.reset();
        m_view.reset();
        m_flow.reset();
        m_world.tearDown();
    }

    // Keys are named by row and column, both from zero, with the digits in row 0. In row 1 (q, w,
    // e, r, t) column 4 is therefore t and column 2 is e.
    void keyboardTypesIntoTheFlow()
    {
        QVERIFY(showPage(3));
        QCOMPARE(item(u"questionText"_qs)->property("text").toString(), u"Tell us more"_qs);
        QCOMPARE(item(u"progressText"_qs)->property("text").toString(), u"Question 1 of 5"_qs);
        QTRY_VERIFY(item(u"answerField"_qs) && item(u"answerField"_qs)->hasFocus());
        touch(u"key_1_4"_qs); // t
        touch(u"key_2_5"_qs); // h
        touch(u"key_1_2"_qs); // e
        QCOMPARE(m_flow->text(1), u"the"_qs);
        QCOMPARE(m_flow->answerValue(1).toString(), u"the"_qs);
        QCOMPARE(item(u"counter"_qs)->property("text").toString(), u"3/12"_qs);
        QCOMPARE(item(u"nextButton"_qs)->property("label").toString(), u"Next"_qs);
        keep(u"surveytextpage"_qs);
    }

    void optionsReachTheFlowWithTheirLimit()
    {
        QVERIFY(showPage(4));
        QTRY_VERIFY(item(u"option_a"_qs));
        touch(u"option_a"_qs);
        touch(u"option_c"_qs);
        // Answers are the optionValue texts, a and c, not the option ids O-a and O-c.
        QCOMPARE(m_flow->answerValue(2).toStringList(), (QStringList{"a", "c"}));
        // The page reads the stored answer back: the third is dimmed and takes no tap.
        QTRY_COMPARE(item(u"option_b"_qs)->opacity(), 0.4);
        touch(u"option_b"_qs);
        QCOMPARE(m_flow->answerValue(2).toStringList(), (QStringList{"a", "c"}));
        QCOMPARE(m_view->hint(), u"Choose up to 2"_qs);
        QCOMPARE(m_view->chosenLabel(), u"2 chosen"_qs);
        keep(u"surveychoicepage"_qs);
    }

    void optionalStarsHaveNoNextButton()
    {
        QVERIFY(showPage(5));
        QVERIFY(!item(u"nextButton"_qs)->isVisible());
        QTRY_VERIFY(item(u"star_5"_qs));
        touch(u"star_4"_qs);
        QCOMPARE(m_flow->answerValue(3).toInt(), 4);
        QTRY_COMPARE(item(u"star_4"_qs)->property("glyph").toString(), u"star"_qs);
        QCOMPARE(item(u"star_5"_qs)->property("glyph").toString(), u"starOutline"_qs);
        QCOMPARE(m_view->nextLabel(), u"Next"_qs);
        keep(u"surveystarpage"_qs);
    }

    void wideNumbersUseTheKeypad()
    {
        QVERIFY(showPage(6));
        QTRY_VERIFY(item(u"digit_5"_qs));
        QCOMPARE(item(u"rangeText"_qs)->property("text").toString(), u"10 - 100"_qs);
        // 5 alone is below the minimum of 10, so the error shows and the flow holds no answer. The
        // next digit is appended: 5 then 0 makes 50, which lies within 10 to 100, is stored and
        // clears the error.
        touch(u"digit_5"_qs);
        QCOMPARE(item(u"errorText"_qs)->property("text").toString(), u"Enter a value between 10 and 100"_qs);
        QVERIFY(!m_flow->answerValue(4).isValid());
        touch(u"digit_0"_qs);
        QCOMPARE(m_flow->answerValue(4).toInt(), 50);
        QVERIFY(m_flow->answer(4) && m_flow->answer(4)->is_number_integer());
        QVERIFY(!item(u"errorText"_qs)->isVisible());
    }

    void numberedButtonsKeepTheKindOfTheRange()
    {
        QVERIFY(showPage(7));
        QTRY_VERIFY(item(u"number_3"_qs));
        QVERIFY(!item(u"number_6"_qs) && !item(u"digit_5"_qs));
        QVERIFY(!m_view->minimumIsInteger());
        touch(u"number_3"_qs);
        QCOMPARE(m_flow->answerValue(5).toDouble(), 3.0);
        // Stored as the real the button stands for: its text form is "3.0".
        QVERIFY(m_flow->answer(5) && m_flow->answer(5)->is_number_float());
        // Q5 is the last of the five questions, so the label is Submit, where Q3 with more pages
        // after it has Next.
        QCOMPARE(m_view->nextLabel(), u"Submit"_qs);
    }

    void arabicRunsRightToLeft()
    {
        QVERIFY(showPage(3, u"ar"_qs));
        QCOMPARE(item(u"questionText"_qs)->property("text").toString(), u"أخبرنا المزيد"_qs);
        QCOMPARE(item(u"nextButton"_qs)->property("label").toString(), u"التالي"_qs);
        // The footer's dots run from the right; the keyboard's keys still from the left.
        QTRY_VERIFY(item(u"dot_0"_qs) && item(u"dot_1"_qs));
        QVERIFY(sceneCentre(item(u"dot_0"_qs)).x() > sceneCentre(item(u"dot_1"_qs)).x());
        QVERIFY(sceneCentre(item(u"key_0_0"_qs)).x() < sceneCentre(item(u"key_0_9"_qs)).x());
        QCOMPARE(findItem(item(u"key_0_0"_qs), u"keyLabel"_qs)->property("text").toString(), u"١"_qs);
        QTRY_VERIFY(item(u"answerField"_qs)->hasFocus());
        touch(u"key_1_0"_qs); // ذ
        // This one key enters two characters, lam and alef, so two taps give a text of three and
        // the counter reads 3/12.
        touch(u"key_3_5"_qs); // لا
        QCOMPARE(m_flow->text(1), u"ذلا"_qs);
        QCOMPARE(item(u"counter"_qs)->property("text").toString(), u"3/12"_qs);
        keep(u"surveyarabicpage"_qs);
    }
};

QTEST_MAIN(TestSurveyQuestionPage)
#include "tst_surveyquestionpage.moc"
