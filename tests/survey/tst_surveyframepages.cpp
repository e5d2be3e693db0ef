// The welcome, language and thank-you pages and the back button over a real flow on a display
// (PLAYER_TEST_XVFB): prompt lines by the offered languages, the slideshow on the test clock, taps that
// start and pick a language, the thank-you texts and check, and the back button's side.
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
#include "survey/viewsframe.h"
#include "survey/viewslook.h"

// Writes survey definitions as JSON text, reads them into the real model and flow, and loads QML
// pages against the resulting view in one shown window. Tests that show a page call makeFlow()
// before showPage(), because the page is handed the view made there. They then find items by name,
// read their properties or pixels, or tap them and check what the flow reports. The window, engine
// and touch device last for the whole run, while flow, view and page are dropped in cleanup().
PLAYER_IMPORT_QML_MODULE(Survey);

namespace {

// Lets the JSON here be written with single quotes: {'a': 1} becomes {"a": 1}. Since every single
// quote is turned, a value can't hold an apostrophe. The text is copied first because replace()
// edits in place. Malformed JSON throws from parse().
nlohmann::ordered_json dq(const QByteArray &text)
{
    return nlohmann::ordered_json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Starts with a comma because definition() appends it after the questions array. The ids form one
// chain, D1 to S1 to E1, beside D2 with S2; D3 is inactive and D4 has no service, which the last
// pre-survey test relies on.
const QByteArray kPreSurvey =
    ", 'preSurveyOptions': {'departments': [{'id': 'D1', 'name': {'en': 'Front'}, 'isActive': true}, {'id': 'D2', "
    "'name': {'en': 'Back'}, 'isActive': true}, {'id': 'D3', 'name': {'en': 'Gone'}, 'isActive': false}, "
    "{'id': 'D4', 'name': {'en': 'Empty'}, 'isActive': true}], "
    "'services': [{'itemId': 'S1', 'name': {'en': 'Cards'}, 'isActive': true, 'branchRelatedItems': "
    "[{'departmentId': 'D1'}]}, {'itemId': 'S2', 'name': {'en': 'Loans'}, 'isActive': true, 'branchRelatedItems': "
    "[{'departmentId': 'D2'}]}], 'employees': [{'id': 'E1', 'firstName': 'Ann', 'isActive': true, 'serviceId': "
    "'S1'}]}";

// The configuration is spliced in as it stands, so it has to be a whole object in single quotes,
// "{}" at the least.
QByteArray definition(const QByteArray &configuration, const QByteArray &language = "en")
{
    // The brace after the configuration closes 'survey', so 'questions' and 'preSurveyOptions' are
    // its siblings, not its children.
    return "{'survey': {'surveyId': 'SV-1', 'name': 'Hall', 'defaultLanguage': '" + language +
           "', 'configuration': " + configuration +
           "}, 'questions': [{'surveyQuestionId': 'Q1', 'displayOrder': 1, 'isActive': true, 'questionType': "
           "'Star'}, {'surveyQuestionId': 'Q2', 'displayOrder': 2, 'isActive': true, 'questionType': 'Star'}]" +
           kPreSurvey + "}";
}

} // namespace

class TestSurveyFramePages : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Members are destroyed in reverse order, so the engine outlives the page created from it.
    QQmlEngine m_engine;
    std::unique_ptr<QPointingDevice> m_touch;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<SurveyWidgetState> m_flow;
    // Holds a plain pointer to m_flow, so it has to go before the flow does.
    std::unique_ptr<SurveyFrameView> m_view;
    std::unique_ptr<QQuickItem> m_page;

    // False means the model could not be read from well-formed JSON. The language the flow starts
    // in is separate from the definition's default language, so a test that cares about both
    // passes both.
    bool makeFlow(const QByteArray &json, const QString &language = u"en"_qs)
    {
        const auto model = SurveyModel::read(dq(json), QStringLiteral("http://127.0.0.1:1"));
        if (!model)
            return false;
        m_flow = std::make_unique<SurveyWidgetState>(*model, language);
        m_view = std::make_unique<SurveyFrameView>();
        m_view->setFlow(m_flow.get());
        return true;
    }

    bool showPage(const QByteArray &qml)
    {
        QQmlComponent component(&m_engine);
        // The content comes from the string; the URL serves as the base for relative addresses and
        // as the name in error messages.
        component.setData("import QtQuick\nimport Vitrana.Survey\n" + qml,
                          QUrl(QStringLiteral("qrc:/tst_surveyframepages.qml")));
        // Initial properties are set before creation completes, so bindings can read the view from
        // the start. The root object therefore needs a property called view, even when the test
        // makes no use of it.
        m_page.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(m_view.get())}})));
        if (!m_page) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        // This sets the visual parent, without which the page isn't drawn. Ownership stays with
        // m_page.
        m_page->setParentItem(m_window->contentItem());
        // The image is dropped; what counts is that grabbing renders a frame, so the layout is
        // settled before a test reads positions or taps.
        m_window->grabWindow();
        return true;
    }

    // Searches below the current page at the moment of the call. Look items up again after a step
    // changes, as a list may have replaced them.
    QQuickItem *item(const QString &name) const { return findItem(m_page.get(), name); }
    void keep(const QString &name) { keepImage(m_window->grabWindow(), name); }
    void touch(const QPoint &at) { touchTap(m_window.get(), m_touch.get(), at); }

private Q_SLOTS:
    void initTestCase()
    {
        m_touch.reset(QTest::createTouchDevice());
        // The fonts are registered before a page is created, so texts are measured with them from
        // the first frame.
        registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        SurveyLook::installFontSubstitution();
        // Lets the engine find the Vitrana.Survey module in the program's resources.
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        // The same size as the pages in the tests, so scene positions and window positions agree
        // and x = 600 is the middle.
        m_window->resize(1200, 900);
        m_window->show();
        // Grabs and taps need a window that is really on the display. If this fails, QtTest runs
        // none of the tests.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Runs before each test function and again for each data row, so rows don't share a world.
    void init() { QVERIFY(m_world.setUp()); }

    void cleanup()
    {
        // Users go before what they use: the page reads the view, the view points at the flow, and
        // the world with its test clock goes last.
        m_page.reset();
        m_view.reset();
        m_flow.reset();
        m_world.tearDown();
    }

    void promptLines_data()
    {
        QTest::addColumn<QByteArray>("languages");
        QTest::addColumn<QByteArray>("defaultLanguage");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("english only") << QByteArray("['en']") << QByteArray("en") << "en"
                                      << QStringList{"Tap anywhere to start"};
        // Arabic comes first although the list names English first and the current language is
        // English, so the order follows neither.
        QTest::newRow("both: Arabic first") << QByteArray("['en', 'ar']") << QByteArray("en") << "en"
                                            << QStringList{u"انقر في أي مكان للبدء"_qs, "Tap anywhere to start"};
        QTest::newRow("another language reads English once")
            << QByteArray("['fr']") << QByteArray("fr") << "fr" << QStringList{"Tap anywhere to start"};
        QTest::newRow("none: the default language")
            << QByteArray("[]") << QByteArray("ar") << "ar" << QStringList{u"انقر في أي مكان للبدء"_qs};
    }
    void promptLines()
    {
        QFETCH(QByteArray, languages);
        QFETCH(QByteArray, defaultLanguage);
        QFETCH(QString, current);
        QFETCH(QStringList, lines);
        QVERIFY(makeFlow(definition("{'surveyLanguages': " + languages + "}", defaultLanguage), current));
        QStringList seen;
        // A line without a text entry reads as an empty string and fails the comparison below.
        for (const QVariant &line : m_view->promptLines())
            seen << line.toMap().value(u"text"_qs).toString();
        QCOMPARE(seen, lines);
    }

    void slideshowTurnsOnTheClock()
    {
        SurveySlideshow three;
        three.setPeriodMs(5000);
        three.setItems({u"http://127.0.0.1/1.png"_qs, u"http://127.0.0.1/2.png"_qs, u"http://127.0.0.1/3.png"_qs});
        // The first picture is noted before the clock moves, so three advances give four entries:
        // 1, 2, 3 and, after 15000 ms, 1 again.
        QStringList shown{three.current()};
        for (int i = 0; i < 3; ++i) {
            m_world.clock->advance(5000);
            shown << three.current();
        }
        QCOMPARE(shown, (QStringList{u"http://127.0.0.1/1.png"_qs, u"http://127.0.0.1/2.png"_qs,
                                     u"http://127.0.0.1/3.png"_qs, u"http://127.0.0.1/1.png"_qs}));
        // New items start again at the first.
        m_world.clock->advance(5000);
        // The advance above has moved on to the second picture, index 1, so the 0 below can come
        // from setItems() alone.
        three.setItems({u"http://127.0.0.1/a.png"_qs, u"http://127.0.0.1/b.png"_qs});
        QCOMPARE(three.index(), 0);
        SurveySlideshow one;
        one.setItems({u"http://127.0.0.1/1.png"_qs});
        // A single picture has nothing to turn to, so no timer is left running.
        QVERIFY(!one.running());
    }

    void welcomeTapStarts()
    {
        QVERIFY(makeFlow(definition("{'welcomeScreen': {'enabled': true, 'message': {'en': '   '}}, "
                                    "'surveyLanguages': ['en', 'ar']}")));
        QVERIFY(showPage("WelcomePage { width: 1200; height: 900 }"));
        // A message of blanks shows no message.
        QVERIFY(!item(u"welcomeMessage"_qs)->isVisible());
        // Two offered languages give two lines, Arabic as prompt_0 and English as prompt_1.
        QVERIFY(item(u"prompt_0"_qs) && item(u"prompt_1"_qs));
        QCOMPARE(item(u"prompt_1"_qs)->property("text").toString(), u"Tap anywhere to start"_qs);
        QCOMPARE(m_flow->currentPage(), 0);
        keep(u"surveywelcomepage"_qs);
        // A point near the corner, away from the texts, shows that the page itself takes the tap.
        touch(QPoint(30, 30));
        QVERIFY(m_flow->currentPage() != 0);
    }

    void languagePagePicks()
    {
        QVERIFY(makeFlow(definition("{'surveyLanguages': ['fr']}")));
        QVERIFY(showPage("LanguagePage { width: 1200; height: 900 }"));
        // The survey offers French alone, yet the page has buttons for Arabic and English.
        QVERIFY(item(u"language_ar"_qs) && item(u"language_en"_qs));
        keep(u"surveylanguagepage"_qs);
        touch(sceneCentre(item(u"language_ar"_qs)));
        QCOMPARE(m_flow->languageCode(), u"ar"_qs);
    }

    void thankYouFallsBackToItsOwnText()
    {
        QVERIFY(makeFlow(definition("{'branding': {'colors': {'primary': '#0000FF'}}}")));
        QVERIFY(showPage("ThankYouPage { width: 1200; height: 900 }"));
        QCOMPARE(item(u"thankYouText"_qs)->property("text").toString(), u"Thank you!"_qs);
        // The language changes while the page is up, so the new text has to arrive through its
        // binding, without loading the page again.
        m_flow->pickLanguage(u"ar"_qs);
        QCOMPARE(item(u"thankYouText"_qs)->property("text").toString(), u"شكراً لك!"_qs);
        // The check circle: the ring at its top, the mark's corner, the inside empty.
        QQuickItem *circle = item(u"checkCircle"_qs);
        const double s = circle->width();
        const QImage image = m_window->grabWindow();
        // Takes positions as fractions of the circle's side and uses scene units as image pixels,
        // which holds at a device pixel ratio of 1.
        const auto at = [&](double x, double y) {
            return image.pixel(circle->mapToScene(QPointF(x * s, y * s)).toPoint());
        };
        const QColor blue(0, 0, 0xFF), white(0xFF, 0xFF, 0xFF);
        // The ring starts 0.0556 down and is 7.11/128 thick; adding half of that aims at the
        // middle of the stroke, about 0.083. The two blue points get a wider tolerance than the
        // white one, as smoothed edges may blend there.
        QVERIFY(colourNear(at(0.5, 0.0556 + 7.11 / 128 / 2), blue, 60));
        QVERIFY(colourNear(at(0.4444, 0.6528), blue, 60));
        QVERIFY(colourNear(at(0.5, 0.25), white, 10));
        keep(u"surveythankyoupage"_qs);
    }

    void backButtonTakesTheFreeSide_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("left");
        QTest::newRow("left to right, no logo in the way") << "en"
                                                           << "topCenter" << true;
        QTest::newRow("left to right, logo top left: right") << "en"
                                                             << "topLeft" << false;
        QTest::newRow("arabic, logo top centre: right") << "ar"
                                                        << "topCenter" << false;
        QTest::newRow("arabic, logo top right: left") << "ar"
                                                      << "topRight" << true;
    }
    void backButtonTakesTheFreeSide()
    {
        QFETCH(QString, language);
        QFETCH(QString, position);
        QFETCH(bool, left);
        QVERIFY(makeFlow(definition("{}")));
        // The outer Item declares view because showPage() sets it, and counts the bar's back
        // signal. The bar gets its language and logo position from its own properties, so the
        // flow's configuration can stay empty.
        QVERIFY(showPage(
            "Item { property var view; width: 1200; height: 900; property int backs: 0\n"
            "SurveyTopBar { anchors.fill: parent; hasBack: true; hasLogo: true; label: \"Back\"; languageCode: \"" +
            language.toUtf8() + "\"; logoPosition: \"" + position.toUtf8() + "\"; onBack: parent.backs++ } }"));
        QQuickItem *button = item(u"backButton"_qs);
        QCOMPARE(sceneCentre(button).x() < 600, left);
        QQuickItem *chevron = item(u"backChevron"_qs);
        QQuickItem *label = item(u"backLabel"_qs);
        // The chevron points outwards: before the label on the left, after it on the right.
        QCOMPARE(chevron->property("glyph").toString(), left ? u"chevronLeft"_qs : u"chevronRight"_qs);
        QCOMPARE(sceneCentre(chevron).x() < sceneCentre(label).x(), left);
        touch(sceneCentre(button));
        // One tap has to give exactly one signal.
        QCOMPARE(m_page->property("backs").toInt(), 1);
    }

    void preSurveyStepsWalkTheirLists()
    {
        QVERIFY(makeFlow(definition("{'surveyLanguages': ['en'], 'preSurveySteps': {'department': {'enabled': true}, "
                                    "'service': {'enabled': true}, 'employee': {'enabled': true}}}")));
        // Walks to page 2, where the steps are shown. An empty page moves on when told it was
        // drawn, other pages through goNext(). The guard ends the loop after five moves, so a flow
        // that is stuck fails the check below instead of hanging.
        for (int guard = 0; guard < 5 && m_flow->currentPage() != 2; ++guard) {
            if (m_flow->pageKind(m_flow->currentPage()) == SurveyWidgetState::PageKind::empty)
                m_flow->emptyPageDrawn(m_flow->currentPage());
            else
                m_flow->goNext();
        }
        QCOMPARE(m_flow->currentPage(), 2);
        QVERIFY(showPage("PreSurveyPage { width: 1200; height: 900 }"));
        // Looks the entry up on each call, since going from step to step changes the list.
        const auto step = [&](const char *id) { return item(u"step_"_qs + QLatin1String(id)); };
        QCOMPARE(item(u"stepTitle"_qs)->property("text").toString(), u"Departments"_qs);
        QVERIFY(step("D1") && step("D2") && !step("D3"));
        keep(u"surveypresurveypage"_qs);
        touch(sceneCentre(step("D1")));
        // Renders a frame so that the next step's entries exist before they are looked up.
        m_window->grabWindow();
        // The services of the chosen department only.
        QCOMPARE(item(u"stepTitle"_qs)->property("text").toString(), u"Services"_qs);
        QVERIFY(step("S1") && !step("S2"));
        // Back shows the department list again with its choice kept.
        touch(sceneCentre(item(u"backButton"_qs)));
        m_window->grabWindow();
        QVERIFY(step("D1") && step("D1")->property("selected").toBool());
        // Tapping the department that is already chosen goes forward again; it doesn't clear the
        // choice.
        touch(sceneCentre(step("D1")));
        m_window->grabWindow();
        touch(sceneCentre(step("S1")));
        m_window->grabWindow();
        QCOMPARE(item(u"stepTitle"_qs)->property("text").toString(), u"Employees"_qs);
        touch(sceneCentre(step("E1")));
        // A missing choice reads as an empty string, so it fails the comparison without touching
        // an empty optional.
        QCOMPARE(m_flow->choices().employeeId.value_or(QString()), u"E1"_qs);
        QCOMPARE(m_flow->currentPage(), 3);
    }

    void aStepWithNothingToChooseIsPassedOver()
    {
        QVERIFY(makeFlow(definition("{'surveyLanguages': ['en'], 'preSurveySteps': {'department': {'enabled': true}, "
                                    "'service': {'enabled': true}, 'employee': {'enabled': true}}}")));
        for (int guard = 0; guard < 5 && m_flow->currentPage() != 2; ++guard) {
            if (m_flow->pageKind(m_flow->currentPage()) == SurveyWidgetState::PageKind::empty)
                m_flow->emptyPageDrawn(m_flow->currentPage());
            else
                m_flow->goNext();
        }
        QVERIFY(showPage("PreSurveyPage { width: 1200; height: 900 }"));
        // No service belongs to this department: after one empty frame the employees show, all of them.
        touch(sceneCentre(item(u"step_D4"_qs)));
        // Retries while events are processed, because the empty step is passed after a frame and
        // not within the tap.
        QTRY_COMPARE(item(u"stepTitle"_qs)->property("text").toString(), u"Employees"_qs);
        QVERIFY(item(u"step_E1"_qs));
        // The department stays chosen even though it led to no service.
        QCOMPARE(m_flow->choices().departmentId.value_or(QString()), u"D4"_qs);
    }

    void aLogoThatIsNotOnTheWebShowsNothing()
    {
        QVERIFY(makeFlow(definition("{'branding': {'logo': {'url': 'file:///etc/hostname', 'position': 'topLeft'}}}")));
        // Has to be set before the page loads. It is also a check, as QtTest fails the test if
        // this exact message doesn't come.
        QTest::ignoreMessage(QtDebugMsg,
                             "[SurveyWidget] logo failed to load (file:///etc/hostname): not an http or https address");
        QVERIFY(showPage("ThankYouPage { width: 1200; height: 900 }"));
        QVERIFY(!item(u"logoImage"_qs)->isVisible());
    }
};

// Creates the application object that windows and QML need. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSurveyFramePages)
#include "tst_surveyframepages.moc"
