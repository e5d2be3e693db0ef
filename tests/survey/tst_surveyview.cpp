// The survey on a display (PLAYER_TEST_XVFB): the flow's pages by taps, from welcome through the
// language to a question, empty pages passed after their frame, and the idle popup on the test clock.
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

// Runs the whole survey view on a flow, with taps, keys and a clock the tests move by hand, and
// follows the flow by its page number: 0 is the welcome, 1 the languages, 2 a step with nothing to
// show here, 3 and 4 the two questions. init() gives each test its own flow and view in the shared
// window, so every test starts at the welcome and walks the first pages again. Because pages slide
// in, tapWhenShown() waits for the view's slide value to be back at 0 before it aims.
PLAYER_IMPORT_QML_MODULE(Survey);

namespace {

nlohmann::ordered_json dq(const QByteArray &text)
{
    return nlohmann::ordered_json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Q1 is required, so its page stays after a star is tapped, and Q2 gives Enter a page 4 to go to.
// The idle time of 20 seconds is the 20000 ms by which the popup tests advance the clock.
const QByteArray kDefinition =
    "{'survey': {'surveyId': 'SV-1', 'name': 'Hall', 'defaultLanguage': 'en', 'configuration': "
    "{'welcomeScreen': {'enabled': true, 'message': {'en': 'Welcome', 'ar': 'مرحبا'}}, 'surveyLanguages': ['en', "
    "'ar'], 'idleTimeoutSeconds': 20}}, 'questions': [{'surveyQuestionId': 'Q1', 'displayOrder': 1, 'isActive': "
    "true, 'questionType': 'Star', 'isRequired': true, 'questionText': {'en': 'How was it?', 'ar': 'كيف كانت؟'}}, "
    "{'surveyQuestionId': 'Q2', 'displayOrder': 2, 'isActive': true, 'questionType': 'Star'}]}";

} // namespace

class TestSurveyView : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QQmlEngine m_engine;
    std::unique_ptr<QPointingDevice> m_touch;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<SurveyWidgetState> m_flow;
    std::unique_ptr<QQuickItem> m_view;

    QQuickItem *item(const QString &name) const { return findItem(m_view.get(), name); }
    void touch(const QPoint &at) { touchTap(m_window.get(), m_touch.get(), at); }
    // Taps an item once the page that holds it has come to rest.
    bool tapWhenShown(const QString &name)
    {
        // The item is looked up again on each poll, since it may not exist yet. While slide isn't
        // 0 its centre is still moving and a tap could miss. On a timeout false goes back to the
        // caller, whose QVERIFY then ends the test itself, which a QVERIFY in this helper could
        // not do.
        if (!QTest::qWaitFor([&] {
                QQuickItem *target = item(name);
                return target && target->isVisible() && m_view->property("slide").toDouble() == 0;
            }))
            return false;
        m_window->grabWindow();
        touch(sceneCentre(item(name)));
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_touch.reset(QTest::createTouchDevice());
        registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1280, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        const auto model = SurveyModel::read(dq(kDefinition), QStringLiteral("http://127.0.0.1:1"));
        QVERIFY(model);
        m_flow = std::make_unique<SurveyWidgetState>(*model, u"en"_qs);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Vitrana.Survey\nSurveyView { width: 1280; height: 800 }",
                          QUrl(QStringLiteral("qrc:/tst_surveyview.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        m_view.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("flow"), QVariant::fromValue(m_flow.get())}})));
        QVERIFY2(m_view, qPrintable(component.errorString()));
        m_view->setParentItem(m_window->contentItem());
    }

    void cleanup()
    {
        // The view leaves the window first and is then destroyed before the flow, to which it was
        // given a raw pointer. The check covers a view that was never created.
        if (m_view)
            m_view->setParentItem(nullptr);
        m_view.reset();
        m_flow.reset();
        m_world.tearDown();
    }

    void tapsWalkToTheQuestionInArabic()
    {
        QTRY_VERIFY(item(u"welcomeMessage"_qs));
        QCOMPARE(item(u"welcomeMessage"_qs)->property("text").toString(), u"Welcome"_qs);
        QVERIFY(tapWhenShown(u"welcomeMessage"_qs));
        QTRY_COMPARE(m_flow->currentPage(), 1);
        QVERIFY(tapWhenShown(u"language_ar"_qs));
        // No pre-survey step: that page passes after its frame, and the question shows right to left.
        QTRY_COMPARE(m_flow->currentPage(), 3);
        QTRY_VERIFY(item(u"questionText"_qs) && item(u"questionText"_qs)->isVisible());
        QCOMPARE(item(u"questionText"_qs)->property("text").toString(), u"كيف كانت؟"_qs);
        QVERIFY(tapWhenShown(u"star_2"_qs));
        QCOMPARE(m_flow->answerValue(1).toInt(), 2);
        QTRY_COMPARE(item(u"star_2"_qs)->property("glyph").toString(), u"star"_qs);
        QCOMPARE(m_flow->currentPage(), 3);
        // A required question waits for Enter, which the flow takes before the page sees it.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTRY_COMPARE(m_flow->currentPage(), 4);
    }

    void enterWaitsForAnAnswer()
    {
        QTRY_VERIFY(item(u"welcomeMessage"_qs));
        QVERIFY(tapWhenShown(u"welcomeMessage"_qs));
        QVERIFY(tapWhenShown(u"language_en"_qs));
        QTRY_COMPARE(m_flow->currentPage(), 3);
        // With no star chosen on a required question, the key must leave the page where it is.
        // Key_Enter is the one on the number pad and Key_Return, used in the test above, the main
        // one, so the two tests cover both.
        QTest::keyClick(m_window.get(), Qt::Key_Enter);
        QCOMPARE(m_flow->currentPage(), 3);
    }

    void idlePopupAsksAndStays()
    {
        QTRY_VERIFY(item(u"welcomeMessage"_qs));
        QVERIFY(tapWhenShown(u"welcomeMessage"_qs));
        QVERIFY(tapWhenShown(u"language_en"_qs));
        QTRY_COMPARE(m_flow->currentPage(), 3);
        QVERIFY(!item(u"stillHereButton"_qs));
        QTRY_COMPARE(m_view->property("slide").toDouble(), 0.0);
        // No real waiting is involved: 20000 ms on the test clock reaches the idle time, and the
        // popup starts its countdown at 10. Three more seconds make it 7, and that is read without
        // a retry, so the text has to follow the clock at once.
        m_world.clock->advance(20000);
        QTRY_VERIFY(item(u"stillHereButton"_qs));
        QCOMPARE(item(u"countdownNumber"_qs)->property("text").toString(), u"10"_qs);
        m_world.clock->advance(3000);
        QCOMPARE(item(u"countdownNumber"_qs)->property("text").toString(), u"7"_qs);
        // The page behind is dimmed: its white under black at 70 %.
        QTRY_VERIFY(colourNear(m_window->grabWindow().pixel(8, 8), QColor(0x4D, 0x4D, 0x4D), 12));
        keepImage(m_window->grabWindow(), QStringLiteral("surveyidlepopup"));
        QVERIFY(tapWhenShown(u"stillHereButton"_qs));
        QTRY_VERIFY(!item(u"stillHereButton"_qs));
        QVERIFY(!m_flow->idlePromptShowing());
        QCOMPARE(m_flow->currentPage(), 3);
    }

    // A popup that runs out under a resting mouse leaves the page answering the next click.
    void clicksWorkAfterThePopupRanOut()
    {
        QTRY_VERIFY(item(u"welcomeMessage"_qs));
        QVERIFY(tapWhenShown(u"welcomeMessage"_qs));
        QVERIFY(tapWhenShown(u"language_en"_qs));
        QTRY_COMPARE(m_flow->currentPage(), 3);
        QTRY_COMPARE(m_view->property("slide").toDouble(), 0.0);
        const QPoint middle(640, 400);
        // The pointer comes to rest at the centre of the 1280 by 800 window before the popup opens
        // and isn't moved again, so the click at the end comes from the same spot.
        QTest::mouseMove(m_window.get(), middle);
        m_world.clock->advance(20000);
        QTRY_VERIFY(item(u"stillHereButton"_qs));
        // The countdown from 10 takes 10000 ms to run out, 30 seconds of idling in all. The flow
        // then goes back to the welcome on page 0, from where the click has to take it to page 1.
        m_world.clock->advance(10000);
        QTRY_COMPARE(m_flow->currentPage(), 0);
        QTRY_VERIFY(!item(u"stillHereButton"_qs));
        QTRY_COMPARE(m_view->property("slide").toDouble(), 0.0);
        m_window->grabWindow();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, middle);
        QTRY_COMPARE(m_flow->currentPage(), 1);
    }
};

QTEST_MAIN(TestSurveyView)
#include "tst_surveyview.moc"
