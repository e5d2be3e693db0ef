// The required-data screen offscreen: each kind of question with its controls, taps reaching the state's
// moves, the Next button held back while a required field is unanswered, the areas kept for the keyboard,
// the calendar and the time picker, right to left, landscape and absurd designs.
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/clock.h"
#include "fakes/testsupport.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kiosktestfields.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kiosktextfielditem.h"
#include "kioskscreens/ktextitem.h"
#include "kioskscreens/requireddatascreen.h"

using namespace kioskscreens;

namespace {

// These tables are written with single quotes and go through dq before use. Arabic leaves out the
// choice.* prompts and counts. Expected texts missing here in English too, such as "Choose one" or
// "Tap to choose a file", have to come from elsewhere in the kiosk code.
const char *const kStrings =
    "{'en':{'keyboard.next':'Next','choice.yes':'Yes','choice.no':'No','choice.chooseAny':'Choose any',"
    "'choice.chosen_zero':'Nothing chosen','choice.chosen_one':'{{count}} chosen',"
    "'choice.chosen_other':'{{count}} chosen'},"
    "'ar':{'keyboard.next':'التالي','choice.yes':'نعم','choice.no':'لا'}}";

// Must stay equal to the accent and the primary button fill that ctxOf writes into the design,
// because the pixel checks compare against it.
const QColor kAccent(0, 0, 255);

// Builds a context from a design, a config and a language. The colours and the primary button are
// written after the caller's design is parsed, so a "colors" or "buttons" entry in the design
// argument is replaced whole and the pixel checks keep known colours.
KioskCtx ctxOf(const QString &language = QStringLiteral("en"), const char *design = "{}", const char *config = "{}",
               bool landscape = false)
{
    KioskCtx::Inputs in;
    in.design = dq(design);
    in.design["colors"] = dq("{'text':'#000000','surface':'#ffffff','accent':'#0000ff','muted':'#808080'}");
    in.design["buttons"] = dq("{'primary':{'fill':'#0000ff'}}");
    in.config = dq(config);
    in.strings = dq(kStrings);
    in.language = language;
    in.landscape = landscape;
    return KioskCtx(in);
}

// The default template as the kiosk resolves it.
OrderedJson shippedDesign()
{
    // The path hangs on the PLAYER_SOURCE_DIR environment variable. When the file can't be opened
    // the result is an empty object, which the shippedDesign test catches by asking for "layout"
    // before it builds anything.
    QFile file(qEnvironmentVariable("PLAYER_SOURCE_DIR") + QStringLiteral("/assets/kiosk/kiosk-templates.json"));
    if (!file.open(QIODevice::ReadOnly))
        return OrderedJson::object();
    return kiosk::resolveDesign(OrderedJson::object(),
                                kiosk::KioskTemplates(OrderedJson::parse(file.readAll().toStdString())));
}

// Parses a field and then gives it a fixed name in both languages, replacing any name in the JSON.
// The tests find the title by these exact texts, "Your answer" and "جوابك".
kiosk::KioskRequiredField fieldOf(const char *json)
{
    kiosk::KioskRequiredField field = fieldFrom(dq(json));
    field.fieldName = dq("{'en':'Your answer','ar':'جوابك'}");
    return field;
}

// A required choice of three. With no current answer it holds Next back, and
// absurdDesignsStayOnTheCanvas swaps its options for a generated list.
const char *const kMulti = "{'id':'m','fieldType':'MULTI_SELECT','isRequired':true,'options':["
                           "{'value':'a','label':'Alpha'},{'value':'b','label':'Beta'},{'value':'c','label':'Gamma'}]}";

} // namespace

// Tests that need a screen fill a RequiredDataArgs, pass it to show(), then read geometry with
// rectOf(), areaRect() and texts(), colours with pixel() and callbacks through tap(). One window
// and one fixed clock serve the whole run, and each show() replaces the screen before it, so
// nothing found in an earlier screen may be used afterwards. Coordinates are canvas units
// throughout; the helpers halve them for the window. The first three tests call free functions and
// need no screen.
class TestRequiredDataScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> m_window;
    // A QPointer turns null when its item is deleted, so deleting the stage is harmless on the
    // first show() and in the cleanup when no screen was built.
    QPointer<QQuickItem> m_stage;
    QPointer<RequiredDataScreen> m_screen;
    // A member rather than a local, since Clock keeps a pointer to it from initTestCase until
    // cleanupTestCase.
    TestClock m_clock;

    // Builds the screen at half size in the window, as the kiosk state would after a change.
    RequiredDataScreen *show(const KioskCtx &ctx, RequiredDataArgs args)
    {
        // The old screen goes first, so that it is neither drawn nor tapped along with the new
        // one.
        delete m_stage.data();
        m_stage = new QQuickItem(m_window->contentItem());
        // Half size lets the 1080 by 1920 portrait canvas fill the 540 by 960 window. With the
        // origin at the top left, canvas point (x, y) lands on window point (x/2, y/2), which
        // pixel() and tap() rely on.
        m_stage->setScale(0.5);
        m_stage->setTransformOrigin(QQuickItem::TopLeft);
        // The arguments came in by value, so moving them leaves the caller's copy whole; fileBox
        // changes its copy and shows it a second time.
        m_screen = new RequiredDataScreen(ctx, std::move(args), m_stage);
        // Grabbing renders a frame at once, which also runs the pending polish of the items, so a
        // test can read positions directly after show() without waiting. The image itself is
        // dropped.
        m_window->grabWindow();
        return m_screen;
    }

    QImage shot() { return m_window->grabWindow(); }
    // Takes a canvas point and grabs a new frame for each call, so it sees the current state but
    // makes long pixel loops slow. The halved point is used as an image index, which holds at a
    // device pixel ratio of 1.
    QRgb pixel(const QPointF &canvas) { return shot().pixel(QPoint(int(canvas.x() / 2), int(canvas.y() / 2))); }
    // Sends a press and a release through the window, so the click takes the ordinary hit testing:
    // an item lying over the target would receive it instead.
    void tap(const QPointF &canvas)
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(int(canvas.x() / 2), int(canvas.y() / 2)));
    }
    // A named item's rectangle on the canvas.
    QRectF rectOf(const QString &name)
    {
        // The lookup goes by object name. A missing item gives a null rectangle whose centre is
        // (0, 0), so check the rectangle before trusting a tap on it. Mapping to the screen rather
        // than the window keeps the stage's scale out of the result.
        auto *item = m_screen->findChild<QQuickItem *>(name);
        return item ? item->mapRectToItem(m_screen, QRectF(QPointF(0, 0), item->size())) : QRectF();
    }
    QStringList texts()
    {
        // Hidden items are left out, including those hidden through a parent, so this lists texts
        // that are switched on for display. The order is that of the object tree, not of the
        // layout.
        QStringList out;
        for (KTextItem *item : m_screen->findChildren<KTextItem *>())
            if (item->isVisible())
                out << item->text();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Thursday 5 March 2026, 14:37. dateTimeAreas expects this day as the calendar's earliest,
        // so moving the clock means changing that test too.
        m_clock.setWallTime(QDateTime(QDate(2026, 3, 5), QTime(14, 37)));
        Clock::setInstance(&m_clock);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(540, 960);
        m_window->show();
        // Clicks and grabs need a window that is really on screen. If this fails, QtTest skips all
        // the test functions instead of letting each of them fail.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        // The stage hangs in the window's content item, so it is deleted while the window still
        // lives. The clock is taken away last, once no screen is left that could ask for the time.
        delete m_stage.data();
        m_window.reset();
        Clock::setInstance(nullptr);
    }

    // QtTest pairs this by name with canGoByKind and runs that once per row; the other _data slots
    // work the same way.
    void canGoByKind_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QStringList>("draft"); // empty: none
        QTest::addColumn<bool>("go");
        // Blanks alone leave a required text unanswered, while the next row's blank followed by a
        // letter passes, so surrounding blanks do no harm by themselves.
        QTest::newRow("required text of blanks")
            << QByteArray("{'fieldType':'TEXT','isRequired':true}") << QByteArray("'   '") << QStringList() << false;
        QTest::newRow("required text") << QByteArray("{'fieldType':'TEXT','isRequired':true}") << QByteArray("' x'")
                                       << QStringList() << true;
        QTest::newRow("optional field left empty")
            << QByteArray("{'fieldType':'PHONE'}") << QByteArray("null") << QStringList() << true;
        QTest::newRow("no is an answer") << QByteArray("{'fieldType':'BOOLEAN','isRequired':true}")
                                         << QByteArray("false") << QStringList() << true;
        QTest::newRow("empty choice") << QByteArray("{'fieldType':'MULTI_SELECT','isRequired':true}")
                                      << QByteArray("[]") << QStringList() << false;
        // The kind of the value counts, not only its presence: a file name as plain text is
        // refused, and the object with name and size in the next row is accepted.
        QTest::newRow("a text is no file")
            << QByteArray("{'fieldType':'FILE','isRequired':true}") << QByteArray("'a.pdf'") << QStringList() << false;
        QTest::newRow("a file") << QByteArray("{'fieldType':'FILE','isRequired':true}")
                                << QByteArray("{'file':'a.pdf','size':3}") << QStringList() << true;
        // Draft parts run day, month, year, and a date-time adds hour and minute. All three parts
        // are filled here, so the refusal comes from the date not existing rather than from a gap.
        QTest::newRow("date of the 31st of February") << QByteArray("{'fieldType':'DATE','isRequired':true}")
                                                      << QByteArray("null") << QStringList{"31", "02", "2026"} << false;
        QTest::newRow("whole date") << QByteArray("{'fieldType':'DATE','isRequired':true}") << QByteArray("null")
                                    << QStringList{"05", "03", "2026"} << true;
        // The date part is the valid one from the row above; the two empty time parts alone keep
        // it from passing.
        QTest::newRow("date-time without its time")
            << QByteArray("{'fieldType':'DATETIME','isRequired':true}") << QByteArray("null")
            << QStringList{"05", "03", "2026", "", ""} << false;
    }
    void canGoByKind()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, current);
        QFETCH(QStringList, draft);
        QFETCH(bool, go);
        // An empty list in the table means no draft at all, which is not the same as a draft with
        // empty parts, so the optional stays unset.
        std::optional<kiosk::DateDraft> dateDraft;
        if (!draft.isEmpty())
            dateDraft = kiosk::DateDraft{draft, 0};
        QCOMPARE(canGo(fieldOf(field.constData()), answerFrom(dq(current.constData())), dateDraft), go);
    }

    void stepTexts_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("note");
        // Both notes are present here, the step's own and an enabled welcome footer with "W", to
        // show that the step's own wins.
        QTest::newRow("counter on, the step's own note")
            << QByteArray("{'steps':{'requiredData':{'stepNumber':{'enabled':true,'text':{'en':'{n} / {total}'}},"
                          "'footer':{'note':'Ask at the desk'}},'welcome':{'footer':{'enabled':true,'text':'W'}}}}")
            << "2 / 3"
            << "Ask at the desk";
        QTest::newRow("counter text without enabled; the welcome note stands in")
            << QByteArray("{'steps':{'requiredData':{'stepNumber':{'text':'{n}'}},"
                          "'welcome':{'footer':{'enabled':true,'text':'Welcome note'}}}}")
            << ""
            << "Welcome note";
        // The enabled flag has to be a real JSON boolean: the text 'true' counts as off, and so
        // does a footer with no flag.
        QTest::newRow("enabled as a text is not on; a welcome footer that is off gives no note")
            << QByteArray("{'steps':{'requiredData':{'stepNumber':{'enabled':'true','text':'{n}'}},"
                          "'welcome':{'footer':{'text':'Welcome note'}}}}")
            << ""
            << "";
    }
    void stepTexts()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, counter);
        QFETCH(QString, note);
        const KioskCtx ctx = ctxOf(QStringLiteral("en"), "{}", config.constData());
        // The step is counted from zero and shown from one, so step 1 of 3 reads "2 / 3".
        QCOMPARE(stepCounter(ctx, 1, 3), counter);
        QCOMPARE(stepNote(ctx, QStringLiteral("requiredData")), note);
    }

    void pickerStartsAt_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        // With no time in the draft the picker opens at the current time, with the minute rounded
        // down to a multiple of five: 14:37 gives 14:35.
        QTest::newRow("no time yet: now, minute down to 5") << QStringList{"05", "03", "2026", "", ""} << 14 << 35;
        // A time already in the draft is kept exactly; 7 is not rounded to 5.
        QTest::newRow("the draft's own time") << QStringList{"05", "03", "2026", "09", "07"} << 9 << 7;
        // Hour and minute fall back separately: the hour 08 is kept, while "x" is no number and
        // gives way to the rounded current minute, 35.
        QTest::newRow("hour typed, minute not") << QStringList{"05", "03", "2026", "08", "x"} << 8 << 35;
    }
    void pickerStartsAt()
    {
        QFETCH(QStringList, parts);
        QFETCH(int, hour);
        QFETCH(int, minute);
        // The current time is passed in here, so this test does not depend on the shared clock.
        const auto start = pickerStart(kiosk::DateDraft{parts, 0}, QDateTime(QDate(2026, 3, 5), QTime(14, 37)));
        QCOMPARE(start.first, hour);
        QCOMPARE(start.second, minute);
    }

    void keyboardFollowsTheField_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("extraKey"); // "" for none
        QTest::addColumn<bool>("englishOnly");
        QTest::addColumn<bool>("lettersOnly");
        QTest::addColumn<bool>("fieldRtl");
        // The keyboard kind travels through the table as an int and is cast the same way in the
        // comparison.
        const int letters = int(kiosk::KeyboardKind::letters), digits = int(kiosk::KeyboardKind::digits);
        QTest::newRow("phone in Arabic: digits with +, left to right")
            << "ar" << QByteArray("{'id':'p','fieldType':'PHONE'}") << digits << "+" << false << false << false;
        QTest::newRow("decimal gets a point")
            << "en" << QByteArray("{'id':'p','fieldType':'DECIMAL'}") << digits << "." << false << false << false;
        QTest::newRow("integer: the clear key")
            << "en" << QByteArray("{'id':'p','fieldType':'INTEGER'}") << digits << "" << false << false << false;
        QTest::newRow("email in Arabic: English letters, left to right")
            << "ar" << QByteArray("{'id':'p','fieldType':'EMAIL'}") << letters << "" << true << false << false;
        // The counterpart to the phone and email rows: a free text follows the language's
        // direction, whereas phone numbers and email addresses keep left to right even in Arabic.
        // LETTERS_ONLY must also reach the keyboard as lettersOnly.
        QTest::newRow("text in Arabic runs right to left")
            << "ar" << QByteArray("{'id':'p','fieldType':'TEXT','formatCode':'LETTERS_ONLY'}") << letters << "" << false
            << true << true;
    }
    void keyboardFollowsTheField()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, field);
        QFETCH(int, kind);
        QFETCH(QString, extraKey);
        QFETCH(bool, englishOnly);
        QFETCH(bool, lettersOnly);
        QFETCH(bool, fieldRtl);
        RequiredDataArgs args;
        args.field = fieldOf(field.constData());
        RequiredDataScreen *screen = show(ctxOf(language), args);
        QCOMPARE(screen->inputAreas().size(), size_t(1));
        const InputArea &area = screen->inputAreas().front();
        QCOMPARE(area.kind, InputAreaKind::keyboard);
        // The identity joins the input, the field id and the language, for example "kb-p-ar", so a
        // change of field or of language gives a different one.
        QCOMPARE(area.identity, QStringLiteral("kb-p-") + language);
        QCOMPARE(int(area.keyboard.kind), kind);
        // An absent key is read as an empty text, which is how the table writes "none".
        QCOMPARE(area.keyboard.extraKey.value_or(QString()), extraKey);
        QCOMPARE(area.keyboard.englishOnly, englishOnly);
        QCOMPARE(area.keyboard.lettersOnly, lettersOnly);
        QVERIFY(area.keyboard.canSubmit); // not required
        auto *text = screen->findChild<KioskTextFieldItem *>();
        QVERIFY(text);
        QCOMPARE(text->rightToLeft(), fieldRtl);
        // The keyboard's area lies under the text field, across the body, inside the canvas.
        const QRectF box = rectOf(QStringLiteral("tf-p"));
        const QRectF keys = screen->areaRect(InputAreaKind::keyboard);
        QVERIFY(!box.isEmpty());
        QVERIFY(keys.height() > 300);
        QVERIFY(keys.top() >= box.bottom() + 20);
        QVERIFY(qAbs(keys.width() - box.width()) < 1);
        QVERIFY(QRectF(0, 0, 1080, 1920).contains(keys));
        // A typed field has no Next button on the screen; the keyboard carries it, with its own
        // label and canSubmit flag, as the next test shows.
        QVERIFY(!screen->findChild<QQuickItem *>(QStringLiteral("next")));
    }

    void requiredTextHoldsTheKeyboardBack()
    {
        RequiredDataArgs args;
        args.field = fieldOf("{'id':'t','fieldType':'TEXT','isRequired':true}");
        // The stored answer and the text being edited hold the same blanks, so the result does not
        // hang on which of the two is read.
        args.current = QStringLiteral("  ");
        args.controller.text = QStringLiteral("  ");
        RequiredDataScreen *screen = show(ctxOf(), args);
        QVERIFY(!screen->inputAreas().front().keyboard.canSubmit);
        QCOMPARE(screen->inputAreas().front().keyboard.nextLabel, QStringLiteral("Next"));
    }

    void typedValueAndCaret()
    {
        RequiredDataArgs args;
        args.field = fieldOf("{'id':'t','fieldType':'TEXT'}");
        // Only the text is set, and the checks below expect the caret after the last letter. Four
        // wide letters make sure the value runs well past the 60 units scanned for ink.
        args.controller.text = QStringLiteral("WWWW");
        QList<kiosk::EditingValue> selected;
        args.onSelect = [&selected](const kiosk::EditingValue &value) { selected << value; };
        RequiredDataScreen *screen = show(ctxOf(), args);
        auto *text = screen->findChild<KioskTextFieldItem *>();
        QVERIFY(text);
        const QRectF field = text->mapRectToItem(screen, QRectF(QPointF(0, 0), text->size()));
        // Ink of the value at the start, the caret after it, white beyond.
        bool ink = false;
        // Two canvas units are one window pixel, so this step skips none along the line, and the
        // loop ends at the first dark one.
        for (double x = field.left(); x < field.left() + 60 && !ink; x += 2)
            ink = qGray(pixel(QPointF(x, field.center().y()))) < 100;
        QVERIFY(ink);
        // caretRect() is in the text item's own coordinates, so the field's left edge is added to
        // get a canvas position.
        const double caret = field.left() + text->caretRect().left();
        QVERIFY(text->caretRect().left() > 60);
        // The limit is looser than the one for the letters, since at half size a thin caret can
        // blend with the white around it.
        QVERIFY(qGray(pixel(QPointF(caret + 1.5, field.center().y()))) < 200);
        QVERIFY(colourNear(pixel(QPointF(caret + 80, field.center().y())), Qt::white, 10));
        // A finger places the caret before the first letter, or drags a selection over the whole value.
        QCOMPARE(selected, QList<kiosk::EditingValue>{});
        // Two units inside the left edge is before the middle of the first W, so the caret goes to
        // position 0.
        tap(QPointF(field.left() + 2, field.center().y()));
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.back(), (kiosk::EditingValue{QStringLiteral("WWWW"), 0, 0}));
        // Press, move and release are sent directly to the window, so the points are halved by
        // hand here. Both lie on one line, and the end is 40 units past the caret, beyond the last
        // letter.
        const QPoint from(int((field.left() + 2) / 2), int(field.center().y() / 2));
        const QPoint to(int((caret + 40) / 2), from.y());
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(m_window.get(), to);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to);
        // One entry came from the tap, so the whole drag must add exactly one report, not one for
        // the press and another for the move. Its range 0 to 4 spans all four letters.
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected.back(), (kiosk::EditingValue{QStringLiteral("WWWW"), 0, 4}));
    }

    void multipleChoice()
    {
        RequiredDataArgs args;
        args.field = fieldOf(kMulti);
        args.current = QStringList{"c", "c", "zz"};
        QStringList toggled;
        int nexts = 0;
        args.onToggle = [&toggled](const QString &value) { toggled << value; };
        args.onNext = [&nexts] { ++nexts; };
        RequiredDataScreen *screen = show(ctxOf(), args);
        // Distinct chosen values are counted, also one that matches no option.
        QCOMPARE(screen->badgeText(), QStringLiteral("2 chosen"));
        QVERIFY(texts().contains(QStringLiteral("Choose any")));
        const QRectF beta = rectOf(QStringLiteral("option-b"));
        const QRectF gamma = rectOf(QStringLiteral("option-c"));
        QVERIFY(gamma.top() > beta.bottom());
        // The chosen box's marker is filled with the accent at the end side; an unchosen one is white there.
        QVERIFY(colourNear(pixel(QPointF(gamma.right() - 34.4 - 10, gamma.center().y() + 15)), kAccent, 40));
        // 34.4 is the padding at the row's end side. The probe goes 25 units further in, to the
        // inside of the empty marker.
        QVERIFY(colourNear(pixel(QPointF(beta.right() - 34.4 - 25, beta.center().y())), Qt::white, 30));
        tap(beta.center());
        // The callback receives the option's value "b", not its label "Beta".
        QCOMPARE(toggled, QStringList{"b"});
        tap(rectOf(QStringLiteral("next")).center());
        QCOMPARE(nexts, 1);
    }

    void nothingChosenYet()
    {
        RequiredDataArgs args;
        args.field = fieldOf(kMulti);
        int nexts = 0;
        args.onNext = [&nexts] { ++nexts; };
        RequiredDataScreen *screen = show(ctxOf(), args);
        QCOMPARE(screen->badgeText(), QStringLiteral("Nothing chosen"));
        auto *next = screen->findChild<QQuickItem *>(QStringLiteral("next"));
        QVERIFY(next);
        // Next stays in place but faded when it is held back. The tap below is needed as well,
        // because opacity alone does not stop an item from taking clicks in Qt Quick.
        QCOMPARE(next->opacity(), 0.4);
        tap(rectOf(QStringLiteral("next")).center());
        QCOMPARE(nexts, 0);
    }

    void singleChoiceHasNoBadge()
    {
        RequiredDataArgs args;
        args.field = fieldOf("{'id':'s','fieldType':'SINGLE_SELECT','options':[{'value':'a','label':'Alpha'}]}");
        RequiredDataScreen *screen = show(ctxOf(), args);
        QVERIFY(!screen->findChild<QQuickItem *>(QStringLiteral("badge")));
        QVERIFY(texts().contains(QStringLiteral("Choose one")));
        // Nothing is chosen, but the field is not required, so Next is fully opaque; compare 0.4
        // in nothingChosenYet.
        QCOMPARE(screen->findChild<QQuickItem *>(QStringLiteral("next"))->opacity(), 1.0);
    }

    void yesNoSubmitsAtOnce_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("left to right") << "en";
        QTest::newRow("right to left") << "ar";
    }
    void yesNoSubmitsAtOnce()
    {
        QFETCH(QString, language);
        RequiredDataArgs args;
        args.field = fieldOf("{'id':'y','fieldType':'BOOLEAN','isRequired':true}");
        // Marks Yes as the current answer. A tenth of pure blue over white gives 255 x 0.9, about
        // 230, for red and green, while blue stays 255; the pixel check below expects that tint.
        args.current = true;
        QList<bool> answers;
        args.onYesNo = [&answers](bool answer) { answers << answer; };
        RequiredDataScreen *screen = show(ctxOf(language), args);
        // A tap on Yes or No is itself the submission, so this kind of field has no Next button
        // even though it is required.
        QVERIFY(!screen->findChild<QQuickItem *>(QStringLiteral("next")));
        const QRectF yes = rectOf(QStringLiteral("yes"));
        const QRectF no = rectOf(QStringLiteral("no"));
        // Yes stands first, from the start side.
        QCOMPARE(yes.left() < no.left(), language == QLatin1String("en"));
        QVERIFY(qAbs(yes.width() - no.width()) < 0.5);
        // The current answer is selected: the surface with a tenth of the accent.
        QVERIFY(colourNear(pixel(QPointF(yes.left() + 30, yes.top() + 40)), QColor(230, 230, 255), 12));
        // The answer that is not selected is tapped, so the reported false can't be mistaken for
        // the current value true.
        tap(no.center());
        QCOMPARE(answers, QList<bool>{false});
    }

    void validationLine_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("error"); // "-" for none
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("red");
        // The green set here belongs to the hint. The error rows expect a fixed red even with this
        // config, which shows that the configured colour does not reach errors.
        const QByteArray on("{'steps':{'requiredData':{'validation':{'enabled':true,'color':'#00ff00'}}}}");
        QTest::newRow("hint when enabled") << on << "-"
                                           << "Digits only" << false;
        QTest::newRow("no hint unless enabled") << QByteArray("{}") << "-"
                                                << "" << false;
        QTest::newRow("an error always shows, in red, in place of the hint") << on << "Too short"
                                                                             << "Too short" << true;
        QTest::newRow("error without the hint enabled") << QByteArray("{}") << "Too short"
                                                        << "Too short" << true;
    }
    void validationLine()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QFETCH(bool, red);
        RequiredDataArgs args;
        args.field = fieldOf("{'id':'v','fieldType':'BOOLEAN','formatMessage':{'en':'Digits only'}}");
        // The dash in the table leaves the error unset, so "no error" stays distinct from an error
        // with an empty text.
        if (error != QLatin1String("-"))
            args.error = error;
        RequiredDataScreen *screen = show(ctxOf(QStringLiteral("en"), "{}", config.constData()), args);
        QCOMPARE(screen->validationText(), shown);
        // With no text expected there is no line whose colour and place could be checked.
        if (shown.isEmpty())
            return;
        KTextItem *line = nullptr;
        for (KTextItem *item : screen->findChildren<KTextItem *>())
            if (item->text() == shown)
                line = item;
        QVERIFY(line);
        QCOMPARE(line->color(), red ? QColor(0xDC, 0x26, 0x26) : QColor(0, 255, 0));
        const QRectF rect = line->mapRectToItem(screen, QRectF(QPointF(0, 0), line->size()));
        // A yes/no field is used here, so the line must lie under the answer buttons, with more
        // than 20 units between.
        QVERIFY(rect.top() > rectOf(QStringLiteral("no")).bottom() + 20);
    }

    void dateTimeAreas()
    {
        RequiredDataArgs args;
        // The rule DATE_NOT_IN_PAST turns into the calendar's earliest day, today by the test
        // clock. No rule limits the other end, so latest stays empty.
        args.field = fieldOf("{'id':'d','fieldType':'DATETIME','isRequired':true,"
                             "'validations':[{'ruleCode':'DATE_NOT_IN_PAST'}]}");
        args.dateDraft = kiosk::DateDraft{{"05", "03", "2026", "09", "30"}, 0};
        QList<QDate> days;
        QList<int> times;
        args.onDay = [&days](const QDate &day) { days << day; };
        // Hour and minute are folded into one number to keep a single list: 10:00 becomes 10 x 60
        // + 0 = 600.
        args.onTime = [&times](int hour, int minute) { times << hour * 60 + minute; };
        RequiredDataScreen *screen = show(ctxOf(), args);
        // A date-time asks for two inputs in a fixed order, the calendar first and the time picker
        // second.
        QCOMPARE(screen->inputAreas().size(), size_t(2));
        const InputArea &calendar = screen->inputAreas().at(0);
        QCOMPARE(calendar.identity, QStringLiteral("cal-d-en"));
        QCOMPARE(calendar.value, std::optional<QDate>(QDate(2026, 3, 5)));
        QCOMPARE(calendar.earliest, std::optional<QDate>(QDate(2026, 3, 5)));
        QVERIFY(!calendar.latest);
        const InputArea &picker = screen->inputAreas().at(1);
        QCOMPARE(picker.hour, 9);
        QCOMPARE(picker.minute, 30);
        // The inputs hand their picks to the state's date setters.
        QVERIFY(calendar.onDay && picker.onTime);
        // The screen only keeps areas for these inputs, and no real calendar or picker is present,
        // so the test calls the callbacks as they would.
        calendar.onDay(QDate(2026, 3, 9));
        picker.onTime(10, 0);
        QCOMPARE(days, QList<QDate>{QDate(2026, 3, 9)});
        QCOMPARE(times, QList<int>{600});
        const QRectF cal = screen->areaRect(InputAreaKind::calendar);
        const QRectF time = screen->areaRect(InputAreaKind::timePicker);
        QVERIFY(time.top() > cal.bottom());
        // Date and clock are two blanks apart, under the picker, over an enabled Next button.
        QVERIFY(texts().contains(QStringLiteral("March 5, 2026  09:30")));
        QVERIFY(rectOf(QStringLiteral("chosenDate")).top() > time.bottom());
        QCOMPARE(screen->findChild<QQuickItem *>(QStringLiteral("next"))->opacity(), 1.0);
        QVERIFY(QRectF(0, 0, 1080, 1920).contains(rectOf(QStringLiteral("next"))));
    }

    void fileBox()
    {
        RequiredDataArgs args;
        args.field = fieldOf("{'id':'f','fieldType':'FILE','isRequired':true}");
        int picks = 0;
        args.onPickFile = [&picks] { ++picks; };
        QVERIFY(show(ctxOf(), args));
        QVERIFY(texts().contains(QStringLiteral("Tap to choose a file")));
        const QRectF box = rectOf(QStringLiteral("file"));
        QVERIFY(box.height() > 100);
        tap(box.center());
        QCOMPARE(picks, 1);
        // 2048 bytes are exactly 2 KB, so the size text does not depend on how a fraction would be
        // rounded.
        args.current = kiosk::KioskFile{QStringLiteral("scan.pdf"), QByteArray(2048, 'x')};
        // A second show() replaces the screen, so the texts are collected anew rather than reused.
        QVERIFY(show(ctxOf(), args));
        const QStringList shown = texts();
        QVERIFY(shown.contains(QStringLiteral("scan.pdf")));
        QVERIFY(shown.contains(QStringLiteral("2 KB · Choose another file")));
    }

    void backGoesToTheState()
    {
        RequiredDataArgs args;
        args.field = fieldOf("{'id':'t','fieldType':'BOOLEAN'}");
        QList<kiosk::FooterKind> presses;
        args.onFooter = [&presses](kiosk::FooterKind kind) { presses << kind; };
        // The design puts the button row at 1780, inside the 1920 units of canvas height, where a
        // tap can reach it.
        RequiredDataScreen *screen =
            show(ctxOf(QStringLiteral("en"), "{'layout':{'footerButtons':{'top':1780}}}"), args);
        const QRectF row = screen->frame()->buttonRowRect();
        QVERIFY(!row.isEmpty());
        // 30 units in from the row's left edge lies on its first button, which is the back button.
        tap(QPointF(row.left() + 30, row.center().y()));
        QCOMPARE(presses, QList<kiosk::FooterKind>{kiosk::FooterKind::back});
    }

    void arabicMirrorsTheRows()
    {
        RequiredDataArgs args;
        // Alpha has one plain text for all languages and Beta has its own Arabic one. The option
        // is therefore Alpha for the marker check and Beta for the check of the label's direction.
        args.field = fieldOf("{'id':'m','fieldType':'MULTI_SELECT','options':[{'value':'a','label':'Alpha'},"
                             "{'value':'b','label':{'en':'Beta','ar':'بيتا'}}]}");
        args.current = QStringList{"a"};
        RequiredDataScreen *screen = show(ctxOf(QStringLiteral("ar")), args);
        const QRectF alpha = rectOf(QStringLiteral("option-a"));
        // The marker stands at the end side, which is the left.
        QVERIFY(colourNear(pixel(QPointF(alpha.left() + 34.4 + 10, alpha.center().y() + 15)), kAccent, 40));
        // A one-line Arabic label starts at the right, inside the padding; the middle of the row stays empty.
        const QRectF beta = rectOf(QStringLiteral("option-b"));
        // Searches a strip 40 units wide and 24 high, just inside the right padding, and stops at
        // the first dark pixel.
        bool ink = false;
        for (double x = beta.right() - 34.4 - 40; x < beta.right() - 34.4 && !ink; x += 2)
            for (double y = beta.center().y() - 12; y < beta.center().y() + 12 && !ink; y += 2)
                ink = qGray(pixel(QPointF(x, y))) < 120;
        QVERIFY(ink);
        // Ink in these 200 units around the middle would mean that the label was centred or ran
        // too far left.
        for (double x = beta.center().x() - 100; x < beta.center().x() + 100; x += 4)
            QVERIFY(colourNear(pixel(QPointF(x, beta.center().y())), Qt::white, 10));
        KTextItem *title = nullptr;
        for (KTextItem *item : screen->findChildren<KTextItem *>())
            if (item->text() == QStringLiteral("جوابك"))
                title = item;
        QVERIFY(title);
        QVERIFY(title->rightToLeft());
    }

    void languageMenuKeepsTheBody()
    {
        // Put together by hand because ctxOf offers no way to pass the language callback.
        KioskCtx::Inputs in;
        in.design = dq("{'colors':{'text':'#000000','surface':'#ffffff'}}");
        in.config = dq("{'languages':['en','ar','fr']}");
        in.strings = dq(kStrings);
        QStringList picked;
        in.onLanguage = [&picked](const QString &code) { picked << code; };
        RequiredDataArgs args;
        args.field = fieldOf("{'id':'t','fieldType':'TEXT'}");
        RequiredDataScreen *screen = show(KioskCtx(in), args);
        // The spy is attached after show(), which has already laid the screen out, so the single
        // signal counted below comes from opening the menu.
        QSignalSpy laidOut(screen, &RequiredDataScreen::laidOut);
        // Kept from before the menu opens, to compare with the area after the body is rebuilt.
        const QRectF keys = screen->areaRect(InputAreaKind::keyboard);
        // The first corner rectangle is the language control, and tapping it opens the menu.
        tap(screen->frame()->corners().rects.front().center());
        QTRY_VERIFY(screen->frame()->menuOpen());
        // The frame rebuilt its layers: the body is new, in the same place.
        QCOMPARE(laidOut.size(), 1);
        QCOMPARE(screen->areaRect(InputAreaKind::keyboard), keys);
        // The menu lies over the body: its second row picks Arabic.
        tap(QPointF(1080 - 84 - 160, 84 + 22 + 40 + 8.3 + 71.9 * 1.5));
        // The tap falls at y = 84 + 22 + 40 + 8.3 + 71.9 x 1.5, about 262. One and a half rows of
        // 71.9 reach the middle of the second row, and the languages are listed en, ar, fr.
        QTRY_COMPARE(picked, QStringList{"ar"});
    }

    void shippedDesign_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::newRow("portrait") << false;
        QTest::newRow("landscape") << true;
    }
    void shippedDesign()
    {
        QFETCH(bool, landscape);
        KioskCtx::Inputs in;
        // The leading colons are needed: inside the class the bare name means this test slot, not
        // the helper that loads the template.
        in.design = ::shippedDesign();
        // Stops here when the template file was not loaded; otherwise the checks below would run
        // on an empty design.
        QVERIFY(in.design.contains("layout"));
        in.strings = dq(kStrings);
        in.landscape = landscape;
        const KioskCtx ctx(in);
        RequiredDataArgs args;
        args.field = fieldOf("{'id':'t','fieldType':'DATE'}");
        RequiredDataScreen *screen = show(ctx, args);
        const QSizeF canvas = landscape ? QSizeF(1920, 1080) : QSizeF(1080, 1920);
        QCOMPARE(screen->size(), canvas);
        const QRectF calendar = screen->areaRect(InputAreaKind::calendar);
        const QRectF next = rectOf(QStringLiteral("next"));
        QVERIFY(!calendar.isEmpty());
        QVERIFY(QRectF(QPointF(0, 0), canvas).contains(calendar));
        QVERIFY(QRectF(QPointF(0, 0), canvas).contains(next));
        KTextItem *title = nullptr;
        for (KTextItem *item : screen->findChildren<KTextItem *>())
            if (item->text() == QStringLiteral("Your answer"))
                title = item;
        QVERIFY(title);
        const QRectF heading = title->mapRectToItem(screen, QRectF(QPointF(0, 0), title->size()));
        // In landscape the body stands in the end column beside the heading, else under it.
        if (landscape)
            QVERIFY(calendar.left() > heading.left() + 400);
        else
            QVERIFY(calendar.top() > heading.bottom());
        // The Next button is drawn in the accent the design resolves for it, and the foot has its back button.
        const QColor accent = kiosk::css(kiosk::jget(in.design, QStringLiteral("buttons.primary.fill")));
        QVERIFY(colourNear(pixel(QPointF(next.left() + 60, next.center().y())), accent, 40));
        QVERIFY(!screen->frame()->buttonRowRect().isEmpty());
    }

    void absurdDesignsStayOnTheCanvas_data()
    {
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<int>("options");
        QTest::newRow("two hundred options") << QByteArray("{}") << 200;
        // JSON has no nan or infinity, so they arrive as texts, which a lenient number parser
        // could turn into real ones.
        QTest::newRow("rows of 1e9 and a nan gap")
            << QByteArray("{'layout':{'fields':{'several':{'height':1e9},'choice':{'gap':'nan','text':'inf'}}}}") << 3;
        QTest::newRow("negative and wrong-kind sizes")
            << QByteArray("{'layout':{'fields':{'several':{'height':-50,'doneHeight':[1]},'choice':{'ring':{}}}}}")
            << 3;
    }
    void absurdDesignsStayOnTheCanvas()
    {
        QFETCH(QByteArray, design);
        QFETCH(int, options);
        RequiredDataArgs args;
        args.field = fieldOf(kMulti);
        // The options are rebuilt from a count, so the same field serves for three rows and for
        // two hundred.
        args.field.options.clear();
        for (int i = 0; i < options; ++i)
            args.field.options.push_back({QString::number(i), OrderedJson("Option " + std::to_string(i))});
        QVERIFY(show(ctxOf(QStringLiteral("en"), design.constData()), args));
        const QRectF next = rectOf(QStringLiteral("next"));
        // A missing button gives a null rectangle with top and bottom at 0, which would pass the
        // range check below; this line rules that out.
        QVERIFY(next.isValid());
        QVERIFY(next.top() >= 0 && next.bottom() <= 1920);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after the class.
QTEST_MAIN(TestRequiredDataScreen)
#include "tst_requireddatascreen.moc"
