// A whole pass of a survey assigned to a paired screen (PLAYER_TEST_XVFB), by synthetic touches through
// the main screen's dispatcher, against the fake management server: welcome with its slideshow, the
// language, the three pre-survey steps, one question of each type, thank-you and welcome again; the
// one document the server receives; the same in Arabic, right to left; the uploaded screenshot.

#include <QtTest>

#include <QPainter>
#include <QPointingDevice>
#include <QQuickItem>

#include "base/qmlmodule.h"
#include "base/uncaughterrors.h"
#include "core/fontservice.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "mainvitranaworld.h"
#include "render/contentslot.h"
#include "serverlink/screenshotservice.h"
#include "survey/surveysubmissionqueue.h"
#include "survey/surveysubmissionsender.h"
#include "survey/surveyviewtype.h"
#include "survey/surveywidgetstate.h"
#include "survey/viewslook.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Survey);

using namespace mainvitranatest;

namespace {

// Lets the fixtures be written without escaped quotes: "{'a': 'b'}" is parsed as {"a": "b"}. Each
// single quote is replaced, including those inside values, so a fixture text must not contain an
// apostrophe.
Json dq(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Two survey languages make the language page stop and wait for a tap. The idle time is an hour,
// far beyond the four-second slide and thank-you times that the walk waits out, so it does not cut
// in while the clock is pumped.
const char *const kConfiguration =
    "{'welcomeScreen': {'enabled': true, 'message': {'en': 'Welcome', 'ar': 'أهلا بكم'}, 'slideSeconds': 4}, "
    "'surveyLanguages': ['en', 'ar'], 'idleTimeoutSeconds': 3600, 'thankYou': {'durationSeconds': 4}, "
    "'preSurveySteps': {'department': {'enabled': true}, 'service': {'enabled': true}, 'employee': "
    "{'enabled': true}, 'skippable': true}}";

// The ids form a chain that the walk follows: service S1 is tied to department D1 through
// branchRelatedItems, and employee E1 to S1 through serviceId. D2 has no service of its own, so
// choosing it would not lead to S1. Change one id and the step_ taps in the test have to follow.
const char *const kPreSurvey =
    "{'departments': [{'id': 'D1', 'name': {'en': 'Front desk', 'ar': 'الاستقبال'}, 'isActive': true}, "
    "{'id': 'D2', 'name': {'en': 'Back office', 'ar': 'المكتب'}, 'isActive': true}], "
    "'services': [{'itemId': 'S1', 'name': {'en': 'Cards', 'ar': 'البطاقات'}, 'isActive': true, "
    "'branchRelatedItems': [{'departmentId': 'D1'}]}], "
    "'employees': [{'id': 'E1', 'firstName': 'Ann', 'isActive': true, 'serviceId': 'S1'}]}";

// Display orders 1 to 6 become pages 3 to 8 and are also the numbers the test passes to text() and
// answerValue(). The two Numeric questions differ only in range: 1 to 5 is drawn as numbered
// buttons, 10 to 100 as a keypad.
const char *const kQuestions =
    "[{'surveyQuestionId': 'Q-text', 'displayOrder': 1, 'isActive': true, 'questionType': 'Text', "
    "'questionText': {'en': 'Tell us more', 'ar': 'أخبرنا المزيد'}, 'configuration': {'maxLength': 40}}, "
    "{'surveyQuestionId': 'Q-tap', 'displayOrder': 2, 'isActive': true, 'questionType': 'Numeric', "
    "'questionText': {'en': 'How busy was it?', 'ar': 'ما مدى الازدحام؟'}, "
    "'configuration': {'minimumValue': 1, 'maximumValue': 5}}, "
    "{'surveyQuestionId': 'Q-pad', 'displayOrder': 3, 'isActive': true, 'questionType': 'Numeric', "
    "'questionText': {'en': 'Minutes waited?', 'ar': 'كم دقيقة انتظرت؟'}, "
    "'configuration': {'minimumValue': 10, 'maximumValue': 100}}, "
    "{'surveyQuestionId': 'Q-star', 'displayOrder': 4, 'isActive': true, 'questionType': 'Star', "
    "'questionText': {'en': 'Rate the staff', 'ar': 'قيم الموظفين'}}, "
    "{'surveyQuestionId': 'Q-face', 'displayOrder': 5, 'isActive': true, 'questionType': 'Emoji', "
    "'questionText': {'en': 'How do you feel?', 'ar': 'كيف تشعر؟'}, 'optionGroups': [{'options': ["
    "{'questionOptionId': 'O-happy', 'optionValue': 'happy', 'score': 5, 'isActive': true}, "
    "{'questionOptionId': 'O-fine', 'optionValue': 'fine', 'score': 3, 'isActive': true}, "
    "{'questionOptionId': 'O-sad', 'optionValue': 'sad', 'score': 1, 'isActive': true}]}]}, "
    "{'surveyQuestionId': 'Q-pick', 'displayOrder': 6, 'isActive': true, 'questionType': 'MultipleChoice', "
    "'questionText': {'en': 'What did you use?', 'ar': 'ماذا استخدمت؟'}, 'optionGroups': [{'group': "
    "{'selectionType': 'Multiple', 'minimumSelections': 1, 'maximumSelections': 2}, 'options': ["
    "{'questionOptionId': 'O-a', 'optionValue': 'a', 'optionText': {'en': 'App', 'ar': 'التطبيق'}, "
    "'displayOrder': 1, 'isActive': true}, "
    "{'questionOptionId': 'O-b', 'optionValue': 'b', 'optionText': {'en': 'Branch', 'ar': 'الفرع'}, "
    "'displayOrder': 2, 'isActive': true}, "
    "{'questionOptionId': 'O-c', 'optionValue': 'c', 'optionText': {'en': 'Call', 'ar': 'الهاتف'}, "
    "'displayOrder': 3, 'isActive': true}]}]}]";

// Keys come back in the order the object iterates them, and the test compares them with lists that
// are not alphabetical. A moved field therefore fails just as an extra or absent one does.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &item : object.items())
        keys << QString::fromStdString(item.key());
    return keys;
}

// A value that is not a string gives a null QString instead of an exception. A field sent as a
// number or as null then shows up as a failed comparison, with both sides printed.
QString textOf(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// Runs the walk once for each language row. init() builds a fresh world, slide files and queue,
// startWith() assigns the survey and brings the screen up, and the test then alternates tap(),
// which sends real touches through the window, with onPage(), which reads the survey's state. What
// the fake server recorded is compared at the end.
class TestSurveyWalk : public QObject {
    Q_OBJECT

    ScreenWorld w;
    // Created once in initTestCase() and shared by the rows, unlike the queue and the world, which
    // are renewed for each.
    std::unique_ptr<QPointingDevice> touchDevice;
    // Registered by raw pointer as the process-wide instance, so it has to be unregistered before
    // it is destroyed.
    std::unique_ptr<SurveySubmissionQueue> queue;

    // Null while the slot shows some other kind of content. The stage must already exist, since it
    // is dereferenced without a check.
    SurveyContentView *surveyView() const
    {
        return qobject_cast<SurveyContentView *>(w.stage->slot()->currentController());
    }
    // Looked up afresh on each call, and null until the view has a readable survey. Waits can
    // therefore poll it from the moment the screen starts.
    SurveyWidgetState *flow() const { return surveyView() ? surveyView()->state() : nullptr; }
    QQuickItem *root() const { return w.stage->window().contentItem(); }
    // Only the page at rest: the leaving page may still hold items of the same names.
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *page = findItem(root(), QStringLiteral("currentPage"));
        return page ? findItem(page, name) : nullptr;
    }
    // Both conditions are needed: the slide offset is back at zero and no page is marked as
    // leaving. Before that, an item's centre could be a point it is still moving away from.
    bool atRest() const
    {
        QQuickItem *view = findItem(root(), QStringLiteral("surveyView"));
        return view && view->property("slide").toDouble() == 0 && view->property("leaving").toInt() == -1;
    }
    // In Qt Quick an item with opacity 0 still reports itself visible, so opacity is tested as
    // well. A merely dimmed item still counts as shown, which lets the test tap the dimmed third
    // option.
    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible() && found->opacity() > 0;
    }

    // Taps the middle of an item once its page has come to rest; the item must lie on the screen.
    bool tap(const QString &name)
    {
        if (!w.pumpUntil([&] { return atRest() && shown(name); })) {
            qWarning().noquote() << "not shown:" << name;
            return false;
        }
        w.stage->grab();
        const QPoint at = sceneCentre(item(name));
        // On the 1920 by 1080 stage this accepts x from 0 to 1919 and y from 0 to 1079. Without
        // the check, a touch outside would only surface later, as a page that does not change.
        if (!QRect(QPoint(), w.stage->window().size()).contains(at)) {
            qWarning().noquote() << "off the screen:" << name << at;
            return false;
        }
        touchTap(&w.stage->window(), touchDevice.get(), at);
        return true;
    }
    // Follows the state, not the picture: 0 is welcome, 1 language, 2 the pre-survey steps, 3 to 8
    // the questions, then thank-you. The view may still be sliding when this returns, which is why
    // tap() waits for rest by itself.
    bool onPage(int page)
    {
        return w.pumpUntil([&] { return flow() && flow()->currentPage() == page; });
    }
    // Reads the text drawn on a keyboard key, found as a keyLabel item inside it. If the key or
    // its label is not there, the answer is false.
    bool label(const QString &key, const QString &text) const
    {
        QQuickItem *found = item(key);
        QQuickItem *face = found ? findItem(found, QStringLiteral("keyLabel")) : nullptr;
        return face && face->property("text").toString() == text;
    }

    // One flat colour per file. The names given in init() have to match those surveyObject() puts
    // into the slide URLs.
    static QString writeSlide(const QString &path, const QColor &colour)
    {
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(colour);
        picture.save(path, "PNG");
        return path;
    }

    // Built at run time because the slide URLs contain the fake server's own address. Call it
    // after w.setUp().
    Json surveyObject() const
    {
        Json object = dq("{'publishedRefId': 'ref-walk', 'survey': {'surveyId': 'SV-W', 'name': 'Hall', "
                         "'defaultLanguage': 'en'}}");
        object["survey"]["configuration"] = dq(kConfiguration);
        Json items = Json::array();
        for (const char *name : {"slide-1.png", "slide-2.png"})
            items.push_back(
                {{"url", w.server->url(QStringLiteral("/media/") + QLatin1String(name)).toString().toStdString()}});
        object["survey"]["configuration"]["welcomeScreen"]["items"] = items;
        object["questions"] = dq(kQuestions);
        object["preSurveyOptions"] = dq(kPreSurvey);
        return object;
    }

    // The pairing and the assignment are in place before the screen starts, so its first request
    // already finds the survey. The stage is created before the screen that draws on it. Success
    // means that initialization has finished and a survey flow exists, so the test may use flow()
    // straight away.
    bool startWith(const Json &object)
    {
        w.pairAtTheServer();
        // An ordinary media assignment serves as the frame; the three fields overwritten below
        // turn it into a survey.
        Json body = mediaAssignment(QStringLiteral("/media/x"), QStringLiteral("r"));
        body["objectType"] = "plesko-survey";
        body["objectId"] = "SV-W";
        body["assignedObject"] = object;
        w.server->setAssignment(QStringLiteral("SCR-1"), body);
        w.stage = std::make_unique<ContentStage>(QSize(1920, 1080));
        MainVitrana *screen = w.createScreen();
        // Attached before start(), because a spy counts only the signals emitted after it was
        // connected.
        QSignalSpy finished(screen, &MainVitrana::initializeAppFinished);
        screen->start();
        return w.pumpUntil([&] { return finished.count() >= 1; }) && w.pumpUntil([&] { return flow(); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        touchDevice.reset(QTest::createTouchDevice());
        // PLAYER_STAGE_DIR must name the directory that holds assets/fonts.
        registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        SurveyLook::installFontSubstitution();
        registerSurveyView();
    }

    void init()
    {
        w.showsContent = true;
        QVERIFY(w.setUp());
        writeSlide(QDir(w.mediaDir()).filePath(QStringLiteral("slide-1.png")), QColor(0xE5, 0x39, 0x35));
        writeSlide(QDir(w.mediaDir()).filePath(QStringLiteral("slide-2.png")), QColor(0x43, 0xA0, 0x47));
        // The queue works on the world's records, so it is created after setUp() and destroyed
        // before tearDown().
        queue = std::make_unique<SurveySubmissionQueue>(w.records.get());
        SurveySubmissionQueue::setInstance(queue.get());
        // Blocks until the coroutine has finished, so the queue is initialized before a test body
        // starts the screen.
        QCoro::waitFor(queue->initialize());
    }

    // Qt Test also runs this after a failed test. The order matters: the screen goes before the
    // stage it draws on, the global pointer is cleared before the queue it refers to is deleted,
    // and the world with the records goes last.
    void cleanup()
    {
        w.screen.reset();
        w.stage.reset();
        SurveySubmissionQueue::setInstance(nullptr);
        queue.reset();
        w.tearDown();
    }

    // Keys are named key_row_column, counted from zero. In English key_2_5 is the sixth key of the
    // letter row starting with A, "h", and key_1_7 is "i" in the row above, which gives "hi". The
    // first key of row 0 shows the digit one in the language's own numerals.
    void aWholePassByTouch_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("firstKey");
        QTest::newRow("english") << "en"
                                 << "Tell us more" << QStringList{"key_2_5", "key_1_7"} << "hi"
                                 << "1";
        QTest::newRow("arabic") << "ar" << u"أخبرنا المزيد"_qs
                                << QStringList{"key_2_1", "key_2_4", "key_2_5", "key_2_8"} << u"سلام"_qs << u"١"_qs;
    }
    void aWholePassByTouch()
    {
        QFETCH(QString, language);
        QFETCH(QString, question);
        QFETCH(QStringList, keys);
        QFETCH(QString, typed);
        QFETCH(QString, firstKey);
        const bool rtl = language == QLatin1String("ar");
        // Asks the server again at each call, so the same lambda serves to show that nothing has
        // been sent yet, to wait for the first document and to count them at the end.
        const auto posts = [this] {
            return w.server->requests("POST", QString::fromLatin1(SurveySubmissionService::kPath));
        };

        QVERIFY(startWith(surveyObject()));
        // Welcome: the slideshow's first picture, then the second on the clock.
        QVERIFY(w.pumpUntil([&] { return shown(QStringLiteral("welcomeMessage")) && shown(QStringLiteral("slide")); }));
        const QString firstSlide = item(QStringLiteral("slide"))->property("source").toString();
        QVERIFY(firstSlide.endsWith(QStringLiteral("slide-1.png")));
        QVERIFY(w.pumpUntil(
            [&] {
                return item(QStringLiteral("slide"))
                    ->property("source")
                    .toString()
                    .endsWith(QStringLiteral("slide-2.png"));
            },
            100));
        QVERIFY(tap(QStringLiteral("welcomeMessage")));

        // Language, then department, service and employee.
        QVERIFY(onPage(1));
        QVERIFY(tap(QStringLiteral("language_") + language));
        QVERIFY(onPage(2));
        QCOMPARE(flow()->languageCode(), language);
        QCOMPARE(flow()->isRtl(), rtl);
        // The three steps share page 2, so there is no page number to wait for between them. Each
        // tap waits until its own item is shown and at rest, and the step's name is printed if
        // that fails.
        for (const char *step : {"step_D1", "step_S1", "step_E1"})
            QVERIFY2(tap(QLatin1String(step)), step);

        // Text, typed on the survey's own keyboard.
        QVERIFY(onPage(3));
        QVERIFY(w.pumpUntil([&] { return shown(QStringLiteral("questionText")); }));
        QCOMPARE(item(QStringLiteral("questionText"))->property("text").toString(), question);
        QVERIFY(label(QStringLiteral("key_0_0"), firstKey));
        // The field must hold the focus before the first key is tapped, as the keys are meant for
        // it.
        QVERIFY(w.pumpUntil(
            [&] { return item(QStringLiteral("answerField")) && item(QStringLiteral("answerField"))->hasFocus(); }));
        for (const QString &key : keys)
            QVERIFY(tap(key));
        QCOMPARE(flow()->text(1), typed);
        // The screen and the screenshot the server receives are the same picture.
        QVERIFY(w.pumpUntil([&] { return atRest(); }));
        const QImage screen = w.stage->grab();
        const QImage uploaded = w.uploadedScreenshot();
        QVERIFY(!uploaded.isNull());
        QVERIFY2(differingShare(screen, uploaded.scaled(screen.size()), 9) < 0.01, "screen and screenshot differ");
        QVERIFY(tap(QStringLiteral("nextButton")));

        // Numbered buttons: 1 to 5; a number needs Next.
        QVERIFY(onPage(4));
        // The buttons end at the question's maximum of 5.
        QVERIFY(!item(QStringLiteral("number_6")));
        QVERIFY(tap(QStringLiteral("number_4")));
        QVERIFY(tap(QStringLiteral("nextButton")));
        // The back button stands on the side the language starts from.
        QVERIFY(onPage(5));
        QVERIFY(w.pumpUntil([&] { return atRest() && shown(QStringLiteral("backButton")); }));
        // 960 is half the stage's width. In English the button's centre lies in the left half, so
        // the comparison gives false and equals rtl; in Arabic it lies in the right half and both
        // are true.
        QCOMPARE(sceneCentre(item(QStringLiteral("backButton"))).x() > 960, rtl);

        // The keypad: 5 is out of range and says so; 50 is taken.
        QVERIFY(shown(QStringLiteral("rangeText")));
        QVERIFY(tap(QStringLiteral("digit_5")));
        QVERIFY(w.pumpUntil([&] { return shown(QStringLiteral("errorText")); }));
        // The message is the same text in every language.
        QCOMPARE(item(QStringLiteral("errorText"))->property("text").toString(),
                 QStringLiteral("Enter a value between 10 and 100"));
        // The digit is appended to the 5 already entered, making 50, which lies within 10 to 100
        // and clears the message.
        QVERIFY(tap(QStringLiteral("digit_0")));
        QVERIFY(w.pumpUntil([&] { return !shown(QStringLiteral("errorText")); }));
        QVERIFY(tap(QStringLiteral("nextButton")));

        // Stars and faces move on by themselves.
        QVERIFY(onPage(6));
        QVERIFY(tap(QStringLiteral("star_4")));
        QVERIFY(onPage(7));
        QVERIFY(tap(QStringLiteral("face_happy")));

        // Option buttons: two at most; the third tap chooses nothing.
        QVERIFY(onPage(8));
        QVERIFY(tap(QStringLiteral("option_c")));
        QVERIFY(tap(QStringLiteral("option_a")));
        // With c and a chosen, the maximum of two is reached and the remaining option is dimmed.
        // Waiting for this makes sure the next tap meets the limit.
        QVERIFY(w.pumpUntil([&] { return item(QStringLiteral("option_b"))->opacity() < 0.5; }));
        QVERIFY(tap(QStringLiteral("option_b")));
        // The answer keeps the order of the taps, c before a, not the display order.
        QCOMPARE(flow()->answerValue(6).toStringList(), (QStringList{"c", "a"}));
        // Answers are not sent page by page: after five answered questions the server still has
        // nothing, and the last Next completes the document.
        QVERIFY(posts().isEmpty());
        QVERIFY(tap(QStringLiteral("nextButton")));

        // Thank-you, then the welcome page again after its four seconds.
        QVERIFY(onPage(flow()->thankYouPage()));
        QVERIFY(w.pumpUntil([&] { return atRest() && shown(QStringLiteral("thankYouText")); }));
        QVERIFY(w.pumpUntil([&] { return !posts().isEmpty(); }, 0));
        QVERIFY(onPage(0));
        QVERIFY(w.pumpUntil([&] { return atRest() && shown(QStringLiteral("welcomeMessage")); }));
        // Counting only after the welcome page is back and things have settled means that a second
        // copy sent in the meantime would be noticed.
        w.settle();
        QCOMPARE(posts().size(), 1);

        const Json doc = posts().first().json();
        QCOMPARE(keysOf(doc), (QStringList{"submission", "answers"}));
        const Json &submission = doc["submission"];
        // Checked before the fields are read: the reference is const, and looking up an absent key
        // in a const object is undefined. A failed comparison leaves the test here.
        QCOMPARE(keysOf(submission),
                 (QStringList{"surveyId", "branchId", "departmentId", "serviceId", "employeeId", "deviceId",
                              "vtScreenId", "language", "submittedAt", "startedAt", "status", "lastQuestionId",
                              "isOfflineSubmission", "localSubmissionId", "syncedAt"}));
        QCOMPARE(textOf(submission["surveyId"]), QStringLiteral("SV-W"));
        QCOMPARE(textOf(submission["departmentId"]), QStringLiteral("D1"));
        QCOMPARE(textOf(submission["serviceId"]), QStringLiteral("S1"));
        QCOMPARE(textOf(submission["employeeId"]), QStringLiteral("E1"));
        QCOMPARE(textOf(submission["language"]), language);
        QCOMPARE(textOf(submission["status"]), QStringLiteral("Complete"));
        QCOMPARE(textOf(submission["lastQuestionId"]), QStringLiteral("Q-pick"));
        // Stamped as it went out.
        QVERIFY(!textOf(submission["localSubmissionId"]).isEmpty());
        QVERIFY(!textOf(submission["syncedAt"]).isEmpty());
        // Compared as JSON values, so the string "false" or a null would not pass.
        QVERIFY(submission["isOfflineSubmission"] == Json(false));

        const Json &answers = doc["answers"];
        // Guards the indexing below, which reads six entries.
        QCOMPARE(int(answers.size()), 6);
        struct Expected {
            const char *id;
            QString value;
            const char *type;
            QStringList options;
        };
        // Listed in display order, as the answers must arrive. Values are strings even for
        // numbers, since textOf() would turn a JSON 4 into nothing. Only the face and the option
        // buttons carry option ids; several choices are joined with commas in the order tapped,
        // hence "c,a" next to O-c, O-a.
        const Expected expected[] = {{"Q-text", typed, "Text", {}},
                                     {"Q-tap", QStringLiteral("4"), "Numeric", {}},
                                     {"Q-pad", QStringLiteral("50"), "Numeric", {}},
                                     {"Q-star", QStringLiteral("4"), "Star", {}},
                                     {"Q-face", QStringLiteral("happy"), "Emoji", {"O-happy"}},
                                     {"Q-pick", QStringLiteral("c,a"), "MultipleChoice", {"O-c", "O-a"}}};
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const Json &answer = answers[i];
            QCOMPARE(keysOf(answer), (QStringList{"surveyQuestionId", "value", "answerType", "selectedOptions",
                                                  "timeSpentMilliseconds", "answeredAt"}));
            QCOMPARE(textOf(answer["surveyQuestionId"]), QLatin1String(expected[i].id));
            QCOMPARE(textOf(answer["value"]), expected[i].value);
            QCOMPARE(textOf(answer["answerType"]), QLatin1String(expected[i].type));
            QStringList options;
            for (const Json &option : answer["selectedOptions"])
                options << textOf(option["questionOptionId"]);
            QCOMPARE(options, expected[i].options);
            QVERIFY(answer["timeSpentMilliseconds"].get<qint64>() > 0);
        }
        // The delivered document has also left the queue, so it is not waiting to be sent again.
        QCOMPARE(queue->pendingCount(), 0);
    }
};

QTEST_MAIN(TestSurveyWalk)
#include "tst_surveywalk.moc"
