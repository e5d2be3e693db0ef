// The welcome, priority and message screens offscreen: where the language block goes, the footers and notes
// of the steps, taps that call back, and pixels in both directions and on the landscape canvas.
#include <QtTest>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

#include "base/clock.h"
#include "fakes/fakekioskserver.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/testsupport.h"
#include "kiosk/kioskwidgetstate.h"
#include "kiosk/kioskworld.h"
#include "kioskscreens/kfitbox.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kioskstepfooter.h"
#include "kioskscreens/kioskwelcome.h"
#include "kioskscreens/ktextitem.h"
#include "kioskscreens/requireddatascreen.h"

using namespace kioskscreens;

namespace {

// JSON written with single quotes.
OrderedJson json(const QString &text)
{
    // Every single quote is replaced, so a text value cannot hold an apostrophe of its own: it
    // would end the string early.
    return OrderedJson::parse(QString(text).replace(QLatin1Char('\''), QLatin1Char('"')).toStdString());
}

// Builds a screen context from two JSON texts in the single-quote form. English and portrait are
// the defaults, so a test names only what it changes.
KioskCtx ctxOf(const QString &design, const QString &config, const QString &language = QStringLiteral("en"),
               bool landscape = false)
{
    KioskCtx::Inputs in;
    in.design = json(design);
    in.config = json(config);
    in.language = language;
    in.landscape = landscape;
    // Only the continue button's text is given here. Other wording, such as the retry label in
    // messageKinds, comes from the screens' own defaults.
    in.strings = json(
        QStringLiteral("{'en':{'noContinue':'Go on'},'ar':{'noContinue':'\u0645\u062a\u0627\u0628\u0639\u0629'}}"));
    return KioskCtx(in);
}

// Members without outer braces; callers join them with others and add the braces themselves. The
// fills are plain colours, so the pixel checks can tell a primary button (red) from a secondary
// one (the black text colour).
const QString kColours = QStringLiteral(
    "'colors':{'text':'#000000','surface':'#ffffff','accent':'#0000ff'},'buttons':{'primary':{'fill':'#ff0000'},"
    "'secondary':{'style':'filled'}}");
// Title and list far enough apart for the two-column landscape split: the end column starts at 942. The
// foot at 1700 (860 in landscape).
const QString kSplit = QStringLiteral("'layout':{'title':{'top':200},'services':{'top':600},'footerButtons':{'top':"
                                      "1700},'footerNote':{'top':1800,'welcomeTop':1800}}");

// Turns one side of a footer into names, so that a failed comparison prints words instead of
// numbers.
QStringList names(const StepFooter &footer, bool start)
{
    return footerNames(start ? footer.start : footer.end);
}

} // namespace

class TestKioskWelcome : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> m_window;
    // Owns the screen being tested and is replaced by each call of holder. It is declared after
    // the window, so it is destroyed first.
    std::unique_ptr<QQuickItem> m_holder;
    // Installed as the process-wide clock by initTestCase, so the time drawn on a screen is the
    // one a test sets.
    TestClock m_clock;

    // A screen at half size in the window: portrait 540 x 960, landscape 960 x 540.
    QQuickItem *holder(bool landscape)
    {
        // The previous screen is removed before the window changes size, so it does not react to
        // the new one.
        m_holder.reset();
        m_window->resize(landscape ? 960 : 540, landscape ? 540 : 960);
        m_holder = std::make_unique<QQuickItem>();
        // Scaling about the top left keeps canvas point (x, y) at window point (x / 2, y / 2). tap
        // and the pixel checks rely on that.
        m_holder->setScale(0.5);
        m_holder->setTransformOrigin(QQuickItem::TopLeft);
        // Sets only the visual parent. m_holder keeps ownership, and the returned pointer is valid
        // until the next call.
        m_holder->setParentItem(m_window->contentItem());
        return m_holder.get();
    }

    QImage shot() { return m_window->grabWindow(); }

    // Finds a named item anywhere in the current screen, or null. A screen has to have been built
    // in the holder first.
    QQuickItem *item(const QString &name) const { return m_holder->findChild<QQuickItem *>(name); }

    // The canvas rectangle of a named item.
    QRectF rectOf(const QString &name) const
    {
        // Mapping to the holder leaves its half scale out, so the result is in full canvas units.
        // A missing item gives a null rectangle, which message uses to tell whether there is a
        // retry button.
        QQuickItem *found = item(name);
        return found ? found->mapRectToItem(m_holder.get(), QRectF(0, 0, found->width(), found->height())) : QRectF();
    }

    void tap(const QPointF &canvas)
    {
        // Halves the canvas point to get the window point, so tests can tap the centre of what
        // rectOf returns.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(int(canvas.x() / 2), int(canvas.y() / 2)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any screen is built, so that none of them reads the real time.
        Clock::setInstance(&m_clock);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(540, 960);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        // The screen goes before the window it is drawn in. The clock is taken out last, because
        // m_clock dies with this object and nothing global may still point to it.
        m_holder.reset();
        m_window.reset();
        Clock::setInstance(nullptr);
    }

    void languageBlock_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("languages");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QList<QRectF>>("buttons");
        // The block lies between margins of 84 on a canvas 1080 wide: 1080 - 168 = 912. It ends at
        // the foot: 1745 + 175 = 1920.
        QTest::newRow("one language: one button across the block")
            << QString() << "['en']"
            << "en" << false << QList<QRectF>{{84, 1745, 912, 175}};
        // Two buttons share a row with a gap of 20: (912 - 20) / 2 = 446, and the second starts at
        // 84 + 446 + 20 = 550. The upper row starts at 1745 - 20 - 175 = 1550.
        QTest::newRow("three languages: two rows, the last one across")
            << QString() << "['en','fr','de']"
            << "en" << false << QList<QRectF>{{84, 1550, 446, 175}, {550, 1550, 446, 175}, {84, 1745, 912, 175}};
        // The list stays in the order of the languages: English comes first and stands at x = 550,
        // with Arabic to its left.
        QTest::newRow("right to left: the first of a row at the right")
            << QString() << "['en','ar']"
            << "ar" << false << QList<QRectF>{{550, 1745, 446, 175}, {84, 1745, 446, 175}};
        // The gap is read although it is written as text: (912 - 40) / 2 = 436. The 100 px at the
        // bottom move the row up to 1920 - 100 - 175 = 1645. The height of 300 changes nothing;
        // the buttons keep their 175.
        QTest::newRow("gaps, bottom and a number as the button height")
            << "'buttons':{'primary':{'height':300}},'layout':{'welcome':{'buttonGap':'40','bottom':100}}"
            << "['en','fr']"
            << "en" << false << QList<QRectF>{{84, 1645, 436, 175}, {560, 1645, 436, 175}};
        // The named size gives 210 instead of 175, and the button grows upward: 1920 - 210 = 1710.
        QTest::newRow("large buttons") << "'buttons':{'primary':{'height':'L'}}"
                                       << "['en']"
                                       << "en" << false << QList<QRectF>{{84, 1710, 912, 210}};
        // The end column runs from 942 to 1920 - 84 = 1836, which is 894 wide, so each button gets
        // (894 - 20) / 2 = 437. The canvas is 1080 high, so the row starts at 1080 - 175 = 905.
        QTest::newRow("landscape: the block in the end column, on the shorter canvas")
            << kSplit << "['en','fr']"
            << "en" << true << QList<QRectF>{{942, 905, 437, 175}, {1399, 905, 437, 175}};
    }
    void languageBlock()
    {
        QFETCH(QString, design);
        QFETCH(QString, languages);
        QFETCH(QString, language);
        QFETCH(bool, landscape);
        QFETCH(QList<QRectF>, buttons);
        const KioskCtx c = forScreen(ctxOf("{" + design + "}", "{'languages':" + languages + "}", language, landscape),
                                     OrderedJson::object());
        // Only the plan is worked out here. No window or items are involved, so the rectangles can
        // be compared exactly.
        const WelcomeLayout plan = welcomeLayout(c);
        QCOMPARE(QList<QRectF>(plan.buttons.begin(), plan.buttons.end()), buttons);
        // No row configures a prompt, so no room may be set aside for one.
        QVERIFY(plan.promptRect.isEmpty());
        // The heading ends 40 above the block; in landscape it ends above the foot instead.
        QCOMPARE(plan.headingBottom.has_value(), !landscape);
        // The first button is in the top row, so its top is the block's top: with three languages
        // the heading ends at 1550 - 40 = 1510. In landscape the value is absent and must not be
        // read.
        if (!landscape)
            QCOMPARE(*plan.headingBottom, buttons.front().top() - 40);
    }

    void promptTakesRoomAboveTheButtons()
    {
        // The placeholder takes the prompt as JSON, either a plain string or an object with one
        // text per language.
        const QString config = QStringLiteral("{'languages':['en'],'steps':{'welcome':{'languagePrompt':%1}}}");
        const WelcomeLayout without = welcomeLayout(forScreen(ctxOf("{}", config.arg("''")), OrderedJson::object()));
        const WelcomeLayout with = welcomeLayout(forScreen(
            ctxOf("{'layout':{'welcome':{'prompt':{'size':40,'lineHeight':60}}}}", config.arg("{'en':'Choose'}")),
            OrderedJson::object()));
        QCOMPARE(with.prompt, QStringLiteral("Choose"));
        // One line of 60 with 24 between it and the buttons: its top is at 1745 - 24 - 60 = 1661.
        QCOMPARE(with.promptRect, QRectF(84, 1745 - 24 - 60, 912, 60));
        // The prompt takes its room from the heading; the buttons stay where they are.
        QCOMPARE(with.buttons.front(), without.buttons.front());
        // The heading's end moves up by the line and its gap, 84 in all, from 1705 to 1621.
        QCOMPARE(*without.headingBottom - *with.headingBottom, 60.0 + 24);
        QCOMPARE(*with.headingBottom, with.promptRect.top() - 40);
        // A prompt longer than two lines still counts two.
        const WelcomeLayout longer = welcomeLayout(forScreen(
            ctxOf("{'layout':{'welcome':{'prompt':{'size':40,'lineHeight':60}}}}",
                  config.arg("'" + QStringLiteral("Please choose your language to begin. ").repeated(8) + "'")),
            OrderedJson::object()));
        QCOMPARE(longer.promptRect.height(), 120.0);
    }

    // A clock at the bottom centre of the welcome step: the frame draws it and the block moves up out of its way.
    void clockAtTheFootLiftsTheBlock()
    {
        // A fixed time, so the clock does not depend on when the test runs.
        m_clock.setWallTime(QDateTime(QDate(2026, 12, 31), QTime(9, 5)));
        const KioskCtx ctx =
            ctxOf("{}", "{'languages':['en'],'steps':{'welcome':{'clock':{'enabled':true,'position':'bottom'}}}}");
        // Has to come before welcomeScreen, which builds into m_holder.
        holder(false);
        KioskFrame *frame = welcomeScreen(m_holder.get(), ctx, {});
        // With one language the clock is the only thing in the corners.
        QCOMPARE(frame->corners().rects.size(), size_t(1));
        // Room for a 34 px clock and 40 px beside it above the canvas foot.
        QCOMPARE(rectOf(QStringLiteral("language:en")).bottom(), 1920.0 - 34 - 40);
    }

    void bilingualAndNote_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("config");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("bilingual");
        QTest::addColumn<QString>("note");
        // Fragments for the rows below. An empty "bilingual" object is enough to ask for two
        // headings; the placeholder in the footer takes the note's text.
        const QString bilingual = QStringLiteral("'layout':{'welcome':{'bilingual':{}}}");
        const QString footer = QStringLiteral("'steps':{'welcome':{'footer':{'enabled':true,'text':%1}}}");
        // The design asks for two headings, but a second language is needed to fill the other one.
        QTest::newRow("one language: one heading")
            << bilingual << "'languages':['en']," + footer.arg("'Open daily'") << false << false << "Open daily";
        // Two languages are there, yet landscape still gets a single heading.
        QTest::newRow("landscape: one heading")
            << bilingual << "'languages':['en','ar']," + footer.arg("'Open daily'") << true << false << "Open daily";
        // The headings are English and Arabic, although the default language is French. The note
        // exists only in English, so there is nothing to join to it.
        QTest::newRow("side by side, a note only in the first language: no separator")
            << bilingual << "'languages':['en','ar','fr'],'defaultLanguage':'fr'," + footer.arg("{'en':'Open daily'}")
            << false << true << "Open daily";
        QTest::newRow("side by side: the two notes joined")
            << bilingual
            << "'languages':['en','ar']," + footer.arg("{'en':'Open daily','ar':'\u0645\u0641\u062a\u0648\u062d'}")
            << false << true << QStringLiteral("Open daily · \u0645\u0641\u062a\u0648\u062d");
        // The footer is enabled and has a text, but the design's switch wins.
        QTest::newRow("design hides the welcome note")
            << "'layout':{'footerNote':{'onWelcome':false}}"
            << "'languages':['en']," + footer.arg("'Open daily'") << false << false << QString();
        // A text without "enabled" does not count: the welcome footer is off unless it is turned
        // on.
        QTest::newRow("footer off") << QString()
                                    << "'languages':['en'],'steps':{'welcome':{'footer':{'text':'Open daily'}}}"
                                    << false << false << QString();
    }
    void bilingualAndNote()
    {
        QFETCH(QString, design);
        QFETCH(QString, config);
        QFETCH(bool, landscape);
        const WelcomeLayout plan = welcomeLayout(
            forScreen(ctxOf("{" + design + "}", "{" + config + "}", "en", landscape), OrderedJson::object()));
        // QTEST fetches the expected value from the named column itself, so these two columns have
        // no QFETCH above.
        QTEST(plan.bilingual, "bilingual");
        QTEST(plan.note, "note");
    }

    void stepFooters_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("bookingHidden");
        QTest::addColumn<bool>("first");
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QStringList>("end");
        QTest::newRow("footer off: no buttons")
            << "{'footer':{'enabled':false}}" << false << false << QStringList() << QStringList();
        // The step names none of the buttons, so back, start again and booking are on by default.
        QTest::newRow("footer on, not first") << "{'footer':{'enabled':true}}" << false << false
                                              << QStringList{"back", "startAgain"} << QStringList{"booking"};
        QTest::newRow("back turned off") << "{'footer':{'enabled':true,'back':false}}" << false << false
                                         << QStringList{"startAgain"} << QStringList{"booking"};
        // The first step drops the start again button too, although the step does not turn it off.
        QTest::newRow("first step: nothing to go back to")
            << "{'footer':{'enabled':true,'back':false}}" << false << true << QStringList() << QStringList{"booking"};
        // The booking button is taken out by the argument, not by the step's own settings.
        QTest::newRow("booking hidden") << "{'footer':{'enabled':true,'startAgain':false}}" << true << false
                                        << QStringList{"back"} << QStringList();
    }
    void stepFooters()
    {
        QFETCH(QString, step);
        QFETCH(bool, bookingHidden);
        QFETCH(bool, first);
        // Works from the step's JSON and the two flags alone, without a context or a screen.
        const StepFooter footer = stepFooter(json(step), bookingHidden, first);
        QTEST(names(footer, true), "start");
        QTEST(names(footer, false), "end");
    }

    void stepNotes_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("onSteps");
        QTest::addColumn<QString>("note");
        // Both notes exist, and the step's own one goes before the welcome note.
        QTest::newRow("the step's own note")
            << "{}"
            << "{'priority':{'footer':{'note':{'en':'Own'}}},'welcome':{'footer':{'enabled':true,'text':'W'}}}" << true
            << "Own";
        // The priority step has no footer at all here, so its note comes from the welcome step.
        QTest::newRow("the welcome note stands in")
            << "{}"
            << "{'welcome':{'footer':{'enabled':true,'text':'W'}}}" << true << "W";
        // Two things are switched off in this row: the design hides notes on steps, and the
        // welcome footer is not enabled, so its text cannot stand in.
        QTest::newRow("welcome footer off: no note") << "{'layout':{'footerNote':{'onSteps':false}}}"
                                                     << "{'welcome':{'footer':{'text':'W'}}}" << false << QString();
    }
    void stepNotes()
    {
        QFETCH(QString, design);
        QFETCH(QString, steps);
        const KioskCtx c = ctxOf(design, "{'steps':" + steps + "}");
        // Whether the steps show notes and which note a step would have are two separate
        // questions, so both are compared.
        QTEST(notesOnSteps(c), "onSteps");
        QTEST(stepNote(c, QStringLiteral("priority")), "note");
    }

    void welcomeDrawsAndTaps_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("landscape");
        QTest::newRow("portrait") << "en" << false;
        QTest::newRow("portrait, right to left") << "ar" << false;
        QTest::newRow("landscape") << "en" << true;
        QTest::newRow("landscape, right to left") << "ar" << true;
    }
    void welcomeDrawsAndTaps()
    {
        QFETCH(QString, language);
        QFETCH(bool, landscape);
        // Three languages give a row of two buttons and a third one across. The title has no
        // French text, which does not matter because the screen runs only in English and Arabic.
        const KioskCtx ctx = ctxOf("{" + kColours + "," + kSplit + "}",
                                   "{'languages':['en','ar','fr'],'steps':{'welcome':{'title':{'en':'Welcome','ar':"
                                   "'\u0623\u0647\u0644\u0627'},'languagePrompt':'Choose','footer':{'enabled':true,"
                                   "'text':'Open daily'}}}}",
                                   language, landscape);
        QStringList picked;
        QQuickItem *parent = holder(landscape);
        // The callback refers to a local of this function, so taps have to happen before it
        // returns.
        KioskFrame *frame = welcomeScreen(parent, ctx, [&](const QString &code) { picked.append(code); });
        QVERIFY(frame->welcome());
        QCOMPARE(frame->note(), QStringLiteral("Open daily"));
        const bool rtl = language == QLatin1String("ar");
        const double W = landscape ? 1920 : 1080;
        // The first button of the row stands at the start side; the odd one spans the block.
        const QRectF en = rectOf(QStringLiteral("language:en"));
        const QRectF ar = rectOf(QStringLiteral("language:ar"));
        const QRectF fr = rectOf(QStringLiteral("language:fr"));
        // English is the first language, so it stands on the left, or on the right when the screen
        // runs right to left.
        QCOMPARE(en.center().x() > ar.center().x(), rtl);
        // The last button is as wide as two buttons and the gap of 20 between them: 2 x 446 + 20 =
        // 912 in portrait, 2 x 437 + 20 = 894 in landscape.
        QCOMPARE(fr.width(), en.width() * 2 + 20);
        QCOMPARE(fr.bottom(), landscape ? 1080.0 : 1920.0);
        // In landscape the column's start edge is 942 from the start side, so right to left it is
        // measured from the right. In portrait the block fills the width between the margins and
        // its left edge is 84 either way.
        QCOMPARE(landscape ? (rtl ? W - fr.right() : fr.left()) : fr.left(), landscape ? 942.0 : 84.0);
        // Each button in its own script's family.
        const auto *arabicLabel = item(QStringLiteral("language:ar"))->findChild<KTextItem *>();
        // Holds on the English screen too: the family follows the button's language, not the
        // screen's.
        QCOMPARE(arabicLabel->family(), QStringLiteral("Noto Sans Arabic"));
        auto *heading = qobject_cast<KHeadingColumnItem *>(item(QStringLiteral("heading")));
        QVERIFY(heading);
        QCOMPARE(heading->titleItem()->text(),
                 rtl ? QStringLiteral("\u0623\u0647\u0644\u0627") : QStringLiteral("Welcome"));
        QCOMPARE(heading->titleItem()->rightToLeft(), rtl);
        // The prompt is now the top of the block, so the heading's gap of 40 is measured from it
        // and not from the buttons.
        if (!landscape)
            QCOMPARE(heading->y() + heading->height(), rectOf(QStringLiteral("prompt")).top() - 40);
        // Pixels: the red primary fill beside the label, the white canvas between the two buttons.
        QTRY_VERIFY(colourNear(shot().pixel(QPoint(int(en.left() + 12) / 2, int(en.center().y()) / 2)), Qt::red, 40));
        // The smaller right edge belongs to whichever button stands on the left, so adding 10 hits
        // the middle of the gap of 20 in both directions.
        const double between = std::min(en.right(), ar.right()) + 10;
        QVERIFY(colourNear(shot().pixel(QPoint(int(between / 2), int(en.center().y()) / 2)), Qt::white, 30));
        // Tapped in another order than the languages are listed, so the result shows that each
        // button passes on its own code.
        tap(fr.center());
        tap(ar.center());
        QCOMPARE(picked, (QStringList{"fr", "ar"}));
    }

    void bilingualHeadingsSideBySide_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("left to right screen") << "en";
        QTest::newRow("right to left screen") << "ar";
    }
    void bilingualHeadingsSideBySide()
    {
        QFETCH(QString, language);
        // The two widths add up to 1200, but only 864 are free, so k is 0.72 and each heading gets
        // 432.
        const KioskCtx ctx = ctxOf(
            "{" + kColours + ",'layout':{'welcome':{'bilingual':{'startWidth':600,'endWidth':600}}}}",
            "{'languages':['en','ar'],'steps':{'welcome':{'title':{'en':'Welcome','ar':'\u0623\u0647\u0644\u0627'}}}}",
            language);
        holder(false);
        welcomeScreen(m_holder.get(), ctx, {});
        // With two headings the names carry the language; the plain name is used only for a single
        // one.
        QVERIFY(!item(QStringLiteral("heading")));
        auto *first = qobject_cast<KHeadingColumnItem *>(item(QStringLiteral("heading:en")));
        auto *second = qobject_cast<KHeadingColumnItem *>(item(QStringLiteral("heading:ar")));
        QVERIFY(first && second);
        // Scaled to share the width between the margins less 48: k = (1080 - 168 - 48) / 1200.
        QCOMPARE(first->width(), 600 * 864.0 / 1200);
        const bool rtl = language == QLatin1String("ar");
        // The first language takes the start side, which is the right one on an Arabic screen.
        QCOMPARE(first->x() < second->x(), !rtl);
        // The outer margin is 84; right to left it is measured from the canvas's right edge.
        QCOMPARE(rtl ? 1080 - first->x() - first->width() : first->x(), 84.0);
        // Each in its own language and direction, leaning toward its own outer edge.
        QCOMPARE(first->titleItem()->text(), QStringLiteral("Welcome"));
        QVERIFY(!first->titleItem()->rightToLeft());
        QCOMPARE(second->titleItem()->text(), QStringLiteral("\u0623\u0647\u0644\u0627"));
        QVERIFY(second->titleItem()->rightToLeft());
        // Start and End follow each text's own direction. On an Arabic screen the English text
        // stands on the right, so its outer edge is its End, and the Arabic one on the left also
        // ends at its outer edge. On an English screen both outer edges are Starts.
        QCOMPARE(first->titleItem()->align(), rtl ? KTextItem::Align::End : KTextItem::Align::Start);
        QCOMPARE(second->titleItem()->align(), rtl ? KTextItem::Align::End : KTextItem::Align::Start);
        // Both languages fit in one row, so the block starts at 1745 and the headings end 40 above
        // it, at 1705.
        QCOMPARE(first->y() + first->height(), 1920 - 175 - 40.0);
    }

    void priority_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("landscape");
        QTest::newRow("portrait") << "en" << false;
        QTest::newRow("right to left") << "ar" << false;
        QTest::newRow("landscape") << "en" << true;
    }
    void priority()
    {
        QFETCH(QString, language);
        QFETCH(bool, landscape);
        const KioskCtx ctx =
            ctxOf("{" + kColours + "," + kSplit + "}",
                  "{'languages':['en','ar'],'steps':{'priority':{'title':'Priority','footer':{'enabled':true,"
                  "'note':'Ask us','back':false}}}}",
                  language, landscape);
        PriorityArgs args;
        // A type's name can be an object with one text per language or a plain string; there is
        // one of each here.
        for (const char *type : {"{'customerTypeId':'senior','name':{'en':'Senior','ar':'\u0643\u0628\u0627\u0631'}}",
                                 "{'customerTypeId':'help','name':'Assistance'}"})
            args.types.push_back(kiosk::KioskCustomerType::fromJson(json(QString::fromUtf8(type))));
        QStringList picks;
        std::vector<kiosk::FooterKind> footers;
        // The continue button reports that no type was chosen by passing an empty value, recorded
        // here as "none".
        args.onPick = [&](const std::optional<kiosk::KioskCustomerType> &type) {
            picks.append(type ? type->customerTypeId : QStringLiteral("none"));
        };
        args.onFooter = [&](kiosk::FooterKind kind) { footers.push_back(kind); };
        holder(landscape);
        KioskFrame *frame = priorityScreen(m_holder.get(), ctx, args);
        QCOMPARE(frame->note(), QStringLiteral("Ask us"));
        // The step turns back off and leaves the others at their defaults, so one button remains
        // on each side.
        QCOMPARE(frame->startButtons(), QStringList{"startAgain"});
        QCOMPARE(frame->endButtons(), QStringList{"booking"});
        const bool rtl = language == QLatin1String("ar");
        const QRectF senior = rectOf(QStringLiteral("type:0"));
        const QRectF help = rectOf(QStringLiteral("type:1"));
        const QRectF next = rectOf(QStringLiteral("continue"));
        // From top to bottom: the types in their given order, then the continue button.
        QVERIFY(senior.bottom() <= help.top() && help.bottom() <= next.top());
        QCOMPARE(item(QStringLiteral("type:0"))->findChild<KTextItem *>()->text(),
                 rtl ? QStringLiteral("\u0643\u0628\u0627\u0631") : QStringLiteral("Senior"));
        // The label comes from the strings that ctxOf provides, in the screen's language.
        QCOMPARE(item(QStringLiteral("continue"))->findChild<KTextItem *>()->text(),
                 rtl ? QStringLiteral("\u0645\u062a\u0627\u0628\u0639\u0629") : QStringLiteral("Go on"));
        // In landscape the list stands in the end column, beside the heading.
        if (landscape)
            QVERIFY(senior.left() >= 942 - 0.5);
        // The secondary kind is filled with the text colour here; the continue button with the primary red.
        QTRY_VERIFY(
            colourNear(shot().pixel(QPoint(int(senior.left() + 30) / 2, int(senior.center().y()) / 2)), Qt::black, 40));
        QVERIFY(colourNear(shot().pixel(QPoint(int(next.left() + 30) / 2, int(next.center().y()) / 2)), Qt::red, 40));
        tap(help.center());
        tap(next.center());
        QCOMPARE(picks, (QStringList{"help", "none"}));
        // The footer buttons are tapped by position: the row's middle, 30 px inside the margin of
        // 84.
        const QRectF row = frame->buttonRowRect();
        // The start side is x = 114, or 1080 - 114 = 966 right to left. The fixed 1080 is enough,
        // since the right-to-left row is portrait.
        tap(QPointF(rtl ? 1080 - 84 - 30 : 84 + 30, row.center().y()));
        // The end side is 966 in portrait, 1806 in landscape and 114 right to left.
        tap(QPointF(rtl ? 84 + 30 : (landscape ? 1920 : 1080) - 84 - 30, row.center().y()));
        QCOMPARE(footerNames(footers), (QStringList{"startAgain", "booking"}));
    }

    // The language menu opens over the screen's contents: a tap on a list button behind it only closes it.
    void menuLiesOverTheList()
    {
        // Several languages and no clock, so the one rectangle in the corners is the language
        // switcher.
        const KioskCtx ctx = ctxOf("{" + kColours + "," + kSplit + "}", "{'languages':['en','ar','fr']}");
        PriorityArgs args;
        args.types.push_back(kiosk::KioskCustomerType::fromJson(json("{'customerTypeId':'senior','name':'Senior'}")));
        int picks = 0;
        args.onPick = [&](const std::optional<kiosk::KioskCustomerType> &) { ++picks; };
        holder(false);
        KioskFrame *frame = priorityScreen(m_holder.get(), ctx, args);
        QCOMPARE(frame->corners().rects.size(), size_t(1));
        tap(frame->corners().rects.front().center());
        QTRY_VERIFY(frame->menuOpen());
        // The rebuilt frame placed the list again.
        const QRectF senior = rectOf(QStringLiteral("type:0"));
        QVERIFY(!senior.isEmpty());
        // The list button is still in this place, but the open menu lies above it and takes the
        // tap.
        tap(senior.center());
        QTRY_VERIFY(!frame->menuOpen());
        QCOMPARE(picks, 0);
        // The rectangle is looked up again, because the screen may have been laid out anew when
        // the menu closed.
        tap(rectOf(QStringLiteral("type:0")).center());
        QCOMPARE(picks, 1);
    }

    void message_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("landscape");
        QTest::newRow("load failure: a retry button") << "Services are unavailable right now" << true << false;
        QTest::newRow("out of service: no retry")
            << "This kiosk is out of service. Please ask our staff for help" << false << false;
        QTest::newRow("a long message wraps inside the margins, centred")
            << QStringLiteral("Please ask our staff for help. ").repeated(12) << false << false;
        QTest::newRow("landscape with retry") << "Services are unavailable right now" << true << true;
    }
    void message()
    {
        QFETCH(QString, message);
        QFETCH(bool, retry);
        QFETCH(bool, landscape);
        const KioskCtx ctx = ctxOf("{" + kColours + "}", "{'languages':['en','ar']}", "en", landscape);
        int retries = 0;
        MessageArgs args;
        args.message = message;
        // The label decides whether there is a button. onRetry is set in every row and has no
        // effect without it.
        if (retry)
            args.retryLabel = QStringLiteral("Try again");
        args.onRetry = [&] { ++retries; };
        holder(landscape);
        KioskFrame *frame = messageScreen(m_holder.get(), ctx, args);
        QVERIFY(frame->corners().rects.empty()); // no switcher, no clock
        const double W = landscape ? 1920 : 1080, H = landscape ? 1080 : 1920;
        auto *text = qobject_cast<KTextItem *>(item(QStringLiteral("message")));
        QVERIFY(text);
        QCOMPARE(text->x(), 84.0);
        QCOMPARE(text->width(), W - 168);
        // The wrapped text must not ask for more than the width between the margins; the extra 1
        // allows for rounding.
        QVERIFY(text->implicitWidth() <= W - 168 + 1);
        const QRectF button = rectOf(QStringLiteral("retry"));
        QCOMPARE(!button.isNull(), retry);
        // The text and the button under it are centred as one group, so without a button the group
        // ends with the text.
        const double bottom = retry ? button.bottom() : text->y() + text->height();
        QVERIFY(std::abs((text->y() + bottom) / 2 - H / 2) < 1);
        // Only the repeated message is longer than 100 characters. More than 216 px of height
        // shows that it really runs over several lines.
        if (message.size() > 100)
            QVERIFY(text->height() > 48 * 1.5 * 3);
        // What follows concerns the button alone.
        if (!retry)
            return;
        QCOMPARE(button.height(), 116.0);
        QCOMPARE(button.top(), text->y() + text->height() + 48);
        QTRY_VERIFY(
            colourNear(shot().pixel(QPoint(int(button.left() + 30) / 2, int(button.center().y()) / 2)), Qt::red, 40));
        tap(button.center());
        QCOMPARE(retries, 1);
    }

    void messageKinds_data()
    {
        // The kind travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("retry"); // "" for none
        QTest::newRow("out of service") << int(kiosk::KioskScreenKind::outOfService)
                                        << "This kiosk is out of service. Please ask our staff for help" << QString();
        QTest::newRow("not set up") << int(kiosk::KioskScreenKind::notSetUp)
                                    << "This kiosk is not set up yet. Please ask our staff for help" << QString();
        QTest::newRow("load failure") << int(kiosk::KioskScreenKind::loadError) << "Services are unavailable right now"
                                      << "Try again";
    }
    void messageKinds()
    {
        QFETCH(int, kind);
        int retries = 0;
        const auto args = kioskMessage(ctxOf("{}", "{}"), kiosk::KioskScreenKind(kind), [&] { ++retries; });
        QVERIFY(args);
        QTEST(args->message, "message");
        // An absent label reads as an empty string, which is how the table writes "none".
        QTEST(args->retryLabel.value_or(QString()), "retry");
        // The callback is passed on only together with a label; a message without a button gets
        // none.
        QCOMPARE(bool(args->onRetry), args->retryLabel.has_value());
        // An ordinary step is not a message screen, so nothing comes back.
        QVERIFY(!kioskMessage(ctxOf("{}", "{}"), kiosk::KioskScreenKind::step, {}));
    }

    // The kiosk's own state fails to load its services; "Try again" on the message screen fetches them again.
    void retryFetchesAgain()
    {
        KioskWorld w;
        QVERIFY(w.setUp());
        QTemporaryDir assets;
        QTemporaryDir recordings;
        QVERIFY(QDir(assets.path()).mkpath(QStringLiteral("kiosk")));
        const QString folder = assets.filePath(QStringLiteral("kiosk"));
        // The smallest set of assets the state can start from: one template with an empty design,
        // one language and one text.
        QVERIFY(writeFile(folder + "/kiosk-templates.json",
                          "{\"defaultTemplate\": \"plain\", \"templates\": {\"plain\": {\"design\": {}}}}"));
        QVERIFY(writeFile(folder + "/kiosk-default-config.json", "{\"languages\": [\"en\"]}"));
        // Worded differently from the built-in "Try again", so the label checked below can only
        // have come from this file.
        QVERIFY(writeFile(folder + "/kiosk-ui-strings.json", "{\"en\": {\"retry\": \"Once more\"}}"));
        const QString screen = QStringLiteral("screen 1");
        const QString path = FakeKioskServer::servicesPath(screen);
        // Set before the state starts, so that its first load already fails.
        w.server->setRoute("GET", path, FakeResponse::failure(503));
        kiosk::QmsKioskWidgetState::Options o = w.stateOptions(screen, assets.path(), recordings.path());
        ContentArgs content;
        content.objectType = QStringLiteral("qms-kiosk-design");
        content.object = json("{'publishedRefId':'p-1','content':{'configuration':{'design':{}}}}");
        content.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("8080")};
        auto state = std::make_unique<kiosk::QmsKioskWidgetState>(content, o);
        state->start();
        QVERIFY(w.pump([&] { return state->screenKind() == kiosk::KioskScreenKind::loadError; }));
        // Counted only once the failure is on record, so the comparison at the end covers what the
        // tap caused.
        const int before = int(w.server->requests("GET", path).size());

        // The context comes from the running state and not from ctxOf, so its strings are those of
        // the files above.
        KioskCtx::Inputs in;
        in.design = state->design();
        in.config = state->config();
        in.strings = state->assets()->uiStrings;
        const auto args = kioskMessage(KioskCtx(in), state->screenKind(), [&] { state->retry(); });
        QVERIFY(args);
        holder(false);
        messageScreen(m_holder.get(), KioskCtx(in), *args);
        QCOMPARE(item(QStringLiteral("retry"))->findChild<KTextItem *>()->text(), QStringLiteral("Once more"));
        // The server has to answer properly before the tap; otherwise the new request would fail
        // as well and the state stay in its error.
        w.server->setRoute("GET", path, FakeKioskServer::success(json("{'services':[]}")));
        tap(rectOf(QStringLiteral("retry")).center());
        QVERIFY(w.pump([&] { return state->screenKind() != kiosk::KioskScreenKind::loadError; }));
        // One tap makes exactly one request.
        QCOMPARE(int(w.server->requests("GET", path).size()), before + 1);
        // The screen goes first because its button still refers to the state. The state is then
        // shut down before the world it got its options from.
        m_holder.reset();
        state->dispose();
        state.reset();
        w.tearDown();
        // The other tests of this class rely on their own clock, so it is put back after the world
        // is gone.
        Clock::setInstance(&m_clock);
    }

    void absurdDesignsStillBuild()
    {
        QString many;
        for (int i = 0; i < 200; ++i)
            many += QStringLiteral("%1'l%2'").arg(i ? "," : "").arg(i);
        // Mixes huge and negative numbers, texts that are not finite numbers and a list where a
        // size belongs. The screens still have to build from it.
        const QString design = QStringLiteral(
            "{'layout':{'margin':1e9,'welcome':{'gap':'nan','buttonGap':1e300,'bottom':-1e9,'prompt':{'size':-5,"
            "'lineHeight':'inf','opacity':7},'buttonText':{'size':1e9,'weight':'x'},'bilingual':{'startWidth':1e9,"
            "'endWidth':-1}},'choices':{'height':1e9,'gap':'nan','textSize':0,'top':'inf'}},"
            "'buttons':{'primary':{'height':[1]}}}");
        for (const bool landscape : {false, true}) {
            const KioskCtx ctx = ctxOf(
                design, "{'languages':[" + many + "],'steps':{'welcome':{'languagePrompt':'Choose','title':'Hi'}}}",
                "en", landscape);
            const WelcomeLayout plan = welcomeLayout(forScreen(ctx, OrderedJson::object()));
            // No language is dropped, however little room there is.
            QCOMPARE(plan.buttons.size(), size_t(200));
            for (const QRectF &rect : plan.buttons)
                QVERIFY(std::isfinite(rect.x()) && std::isfinite(rect.y()) && rect.width() >= 0);
            holder(landscape);
            QVERIFY(welcomeScreen(m_holder.get(), ctx, {}));
            PriorityArgs args;
            // These types have a name but no id, and there are far more of them than fit on the
            // canvas.
            for (int i = 0; i < 200; ++i)
                args.types.push_back(kiosk::KioskCustomerType::fromJson(json("{'name':'Type'}")));
            QVERIFY(priorityScreen(m_holder.get(), ctx, args));
            auto *list = m_holder->findChild<KStretchColumn *>(QStringLiteral("choices"));
            QVERIFY(list);
            // The list may be shrunk to fit but never enlarged, and its scale must stay a real
            // number.
            QVERIFY(std::isfinite(list->scale()) && list->scale() <= 1);
            // A retry label without a callback: the button must be built all the same.
            QVERIFY(messageScreen(m_holder.get(), ctx, MessageArgs{QStringLiteral("x"), QStringLiteral("y"), {}}));
            // Drawing the last screen must also work, not only building it.
            QVERIFY(!shot().isNull());
        }
    }
};

QTEST_MAIN(TestKioskWelcome)
#include "tst_kioskwelcome.moc"
