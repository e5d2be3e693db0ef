// A survey assigned to a paired screen (PLAYER_TEST_XVFB), through the main screen's dispatcher
// against the fake management server: its welcome page draws, a tap walks to a question, a new
// assignment under the same key keeps the visitor's place, and a definition that cannot be read
// leaves a white page until the next good one.

#include <QtTest>

#include <QPointingDevice>
#include <QQuickItem>

#include "base/qmlmodule.h"
#include "base/uncaughterrors.h"
#include "core/fontservice.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "mainvitranaworld.h"
#include "render/contentslot.h"
#include "survey/surveyviewtype.h"
#include "survey/surveywidgetstate.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Survey);

using namespace mainvitranatest;

namespace {

Json dq(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// One language, so the language page passes by itself; a long idle time, so the pumped clock never
// reaches it.
Json surveyObject(const char *welcome, const char *questions)
{
    Json object = dq("{'publishedRefId': 'ref-s1', 'survey': {'surveyId': 'SV-1', 'name': 'Hall', "
                     "'defaultLanguage': 'en', 'configuration': {'welcomeScreen': {'enabled': true}, "
                     "'surveyLanguages': ['en'], 'idleTimeoutSeconds': 3600}}}");
    object["survey"]["configuration"]["welcomeScreen"]["message"] = {{"en", welcome}};
    object["questions"] = dq(questions);
    return object;
}

const char *const kQuestions = "[{'surveyQuestionId': 'Q1', 'displayOrder': 1, 'isActive': true, "
                               "'questionType': 'Star', 'questionText': {'en': 'How was it?'}}]";

Json assignmentOf(const Json &object)
{
    Json body = mediaAssignment(QStringLiteral("/media/x"), QStringLiteral("r"));
    body["objectType"] = "plesko-survey";
    body["objectId"] = "SV-1";
    body["assignedObject"] = object;
    return body;
}

} // namespace

class TestSurveyOnScreen : public QObject {
    Q_OBJECT

    ScreenWorld w;
    std::unique_ptr<QPointingDevice> touchDevice;

    SurveyContentView *surveyView() const
    {
        return qobject_cast<SurveyContentView *>(w.stage->slot()->currentController());
    }
    QQuickItem *item(const QString &name) const { return findItem(w.stage->window().contentItem(), name); }
    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }

    bool assign(const Json &object)
    {
        w.server->setAssignment(QStringLiteral("SCR-1"), assignmentOf(object));
        UncaughtErrors::runDetached(w.screen->getScreenAssignmentWithFallbackApi());
        return w.pumpUntil([&] { return w.screen->assignedObject() == object; }) &&
               w.pumpUntil([&] { return surveyView() != nullptr; });
    }

    // Taps the middle of an item once its page has come to rest.
    bool tapWhenShown(const QString &name)
    {
        if (!w.pumpUntil([&] {
                QQuickItem *view = item(QStringLiteral("surveyView"));
                return shown(name) && view && view->property("slide").toDouble() == 0;
            }))
            return false;
        w.stage->grab();
        QQuickItem *target = item(name);
        touchTap(&w.stage->window(), touchDevice.get(), sceneCentre(target));
        return true;
    }

    // Every sampled pixel of the stage is white.
    bool stageIsWhite()
    {
        const QImage picture = w.stage->grab();
        for (int y = 5; y < picture.height(); y += 40) {
            for (int x = 5; x < picture.width(); x += 40) {
                if (!colourNear(picture.pixel(x, y), QColor(Qt::white), 4))
                    return false;
            }
        }
        return !picture.isNull();
    }

    bool startWith(const Json &object)
    {
        w.pairAtTheServer();
        w.server->setAssignment(QStringLiteral("SCR-1"), assignmentOf(object));
        w.stage = std::make_unique<ContentStage>(QSize(1280, 800));
        MainVitrana *screen = w.createScreen();
        QSignalSpy finished(screen, &MainVitrana::initializeAppFinished);
        screen->start();
        return w.pumpUntil([&] { return finished.count() >= 1; }) && w.pumpUntil([&] { return surveyView(); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        touchDevice.reset(QTest::createTouchDevice());
        registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        registerSurveyView();
    }

    void init()
    {
        w.showsContent = true;
        QVERIFY(w.setUp());
    }

    void cleanup()
    {
        w.screen.reset();
        w.stage.reset();
        w.tearDown();
    }

    void theWelcomePageDrawsAndATapWalksToTheQuestion()
    {
        QVERIFY(startWith(surveyObject("Welcome", kQuestions)));
        QVERIFY(w.pumpUntil([&] { return shown(QStringLiteral("welcomeMessage")); }));
        QCOMPARE(item(QStringLiteral("welcomeMessage"))->property("text").toString(), QStringLiteral("Welcome"));
        // The survey, not the neutral placeholder.
        QVERIFY(!item(QStringLiteral("contentObjectType")));
        SurveyWidgetState *flow = surveyView()->state();
        QVERIFY(flow);
        QCOMPARE(flow->languageCode(), QStringLiteral("en"));

        QVERIFY(tapWhenShown(QStringLiteral("welcomeMessage")));
        QVERIFY(w.pumpUntil([&] { return flow->currentPage() == 3; }));
        QVERIFY(w.pumpUntil([&] { return shown(QStringLiteral("questionText")); }));
        QCOMPARE(item(QStringLiteral("questionText"))->property("text").toString(), QStringLiteral("How was it?"));

        // The server hands out the survey again: the same flow reads it, and the visitor stays.
        QVERIFY(assign(surveyObject("Hello again", kQuestions)));
        QVERIFY(w.pumpUntil([&] {
            return surveyView()->state() && surveyView()->state()->survey().configuration.welcomeScreen.message.of(
                                                QStringLiteral("en")) == QStringLiteral("Hello again");
        }));
        QCOMPARE(surveyView()->state(), flow);
        QCOMPARE(flow->currentPage(), 3);
    }

    void aDefinitionThatCannotBeReadLeavesAWhitePageUntilTheNextGoodOne()
    {
        QVERIFY(startWith(surveyObject("Welcome", "{}")));
        QVERIFY(!surveyView()->state());
        QVERIFY(!item(QStringLiteral("surveyView")));
        QVERIFY(w.pumpUntil([&] { return stageIsWhite(); }));
        QVERIFY(w.logText().contains(QStringLiteral("Survey definition refused: ")));

        QVERIFY(assign(surveyObject("Second", kQuestions)));
        QVERIFY(w.pumpUntil([&] { return shown(QStringLiteral("welcomeMessage")); }));
        QCOMPARE(item(QStringLiteral("welcomeMessage"))->property("text").toString(), QStringLiteral("Second"));

        // A running survey whose next definition is refused lets go of its flow.
        QVERIFY(assign(surveyObject("Third", "[{'displayOrder': '1'}]")));
        QVERIFY(w.pumpUntil([&] { return !item(QStringLiteral("surveyView")); }));
        QVERIFY(!surveyView()->state());
        QVERIFY(w.pumpUntil([&] { return stageIsWhite(); }));
    }
};

QTEST_MAIN(TestSurveyOnScreen)
#include "tst_surveyonscreen.moc"
