// The ticket and booking steps offscreen: the number and figures, a QR code read back by a decoder, the
// perforation, the countdown bar from the start side, the ticket's lower limit, and the booking field with
// its caret, error sentence and keyboard area.
#include <QtTest>

#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

#include "base/qmlmodule.h"
#include "fakes/testsupport.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kiosktextfielditem.h"
#include "kioskscreens/ktextitem.h"
#include "kioskscreens/ticketscreen.h"

PLAYER_IMPORT_QML_MODULE(Kioskscreens);

using namespace kioskscreens;

namespace {

// Lets the tests write JSON with single quotes and so without escaping. All of them are replaced,
// so an apostrophe inside a text would break the JSON. The argument is copied because replace()
// changes the string itself.
OrderedJson json(const QString &text)
{
    return OrderedJson::parse(QString(text).replace('\'', '"').toStdString());
}

// The colours are far apart on purpose of the checks: the number is looked for in the red of the
// primary fill, and the booking selection in a tint of the blue accent.
const char *const kDesign = "{'colors':{'text':'#000000','surface':'#ffffff','accent':'#0000ff'},"
                            "'buttons':{'primary':{'fill':'#cc0000','corners':'soft'}},"
                            "'layout':{'footerButtons':{'top':1780}}}";
// Just the texts the tests compare: with the ticket's 12 minutes the first one becomes "About 12
// min", and the second is expected as the label of the keyboard's next key.
const char *const kStrings = "{'en':{'ticket.waitValue':'About {{minutes}} min','checkIn':'Check in'}}";

// The 3 people ahead and the 12 minutes are fixed, so a test can look for them in the figures.
// Without a reference the QR code carries the display number instead.
kiosk::KioskTicket ticket(const QString &number, std::optional<QString> reference)
{
    kiosk::KioskTicket t;
    t.service.serviceText.insert(QStringLiteral("en"), QStringLiteral("Passports"));
    t.service.serviceTextOrder = {QStringLiteral("en")};
    t.number = number;
    t.ahead = 3;
    t.waitMinutes = 12;
    t.reference = std::move(reference);
    return t;
}

// The steps are pasted into the configuration as text, so they must be a complete object in the
// same single-quoted notation, "{}" at the least. Language and design have defaults because most
// tests vary the steps alone.
KioskCtx ctxOf(const QString &steps, const QString &language = QStringLiteral("en"), const char *design = kDesign)
{
    KioskCtx::Inputs in;
    in.design = json(QString::fromLatin1(design));
    in.config = json(QStringLiteral("{'languages':['en'],'steps':%1}").arg(steps));
    in.strings = json(QString::fromLatin1(kStrings));
    in.language = language;
    return KioskCtx(in);
}

} // namespace

// Builds a screen per test, hands it to place() for the shared window, then reads its items or the
// pixels of a grab. Two kinds of coordinates are in use: canvasRect() gives the unscaled units the
// design is written in, while windowRect() and tap() work in window pixels, at half size by
// default.
class TestTicketScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> m_window;
    // Declared after the window and therefore destroyed before it. It owns the screen on show.
    std::unique_ptr<QQuickItem> m_screen;
    QTemporaryDir m_dir;

    // Takes over the screen and returns a plain pointer of its real type, valid until the next
    // place(). The template keeps the type, which the stored QQuickItem pointer loses.
    template <typename Screen> Screen *place(std::unique_ptr<Screen> screen, double scale = 0.5)
    {
        m_screen.reset();
        const QSizeF canvas = screen->size();
        m_window->resize(int(canvas.width() * scale), int(canvas.height() * scale));
        screen->setScale(scale);
        // An item scales about its centre unless told otherwise. At half size a canvas 1080 wide
        // would then start at x = 270 instead of 0, and part of it would fall outside the window.
        screen->setTransformOrigin(QQuickItem::TopLeft);
        // This is the visual parent alone; the screen is still owned by the unique_ptr and not by
        // the window.
        screen->setParentItem(m_window->contentItem());
        // The pointer is read before the move, which leaves the unique_ptr empty.
        Screen *out = screen.get();
        m_screen = std::move(screen);
        m_window->grabWindow();
        return out;
    }

    QImage shot() { return m_window->grabWindow(); }
    // Measures against the screen itself, so the 0.5 of place() drops out and the result compares
    // directly with design values such as 1780.
    QRectF canvasRect(const QQuickItem *item) const
    {
        return item->mapRectToItem(m_screen.get(), QRectF(QPointF(0, 0), item->size()));
    }
    // Includes the scale and rounds outwards: an item 400 wide on the canvas covers about 200
    // pixels here. It fits pixel lookups in shot().
    QRect windowRect(const QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(QPointF(0, 0), item->size())).toAlignedRect();
    }
    void tap(const QQuickItem *item)
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(540, 960);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Deletes the last screen while the window it is shown in still exists.
    void cleanupTestCase() { m_screen.reset(); }

    void ticketShowsNumberFiguresAndQr_data()
    {
        QTest::addColumn<std::optional<QString>>("reference");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("the reference") << std::optional<QString>(QStringLiteral("BK-7781-XQ")) << "BK-7781-XQ";
        QTest::newRow("no reference: the display number") << std::optional<QString>() << "A-042";
    }
    void ticketShowsNumberFiguresAndQr()
    {
        QFETCH(std::optional<QString>, reference);
        QFETCH(QString, encoded);
        int done = 0;
        // The callback counts the presses of the done button in a local variable, so that one tap
        // can be told from none or two.
        auto *screen = place(std::make_unique<TicketScreen>(
            ctxOf(QStringLiteral("{'ticket':{'qr':{'enabled':true,'text':'Scan me'},'done':{'label':'Done'}}}")),
            ticket(QStringLiteral("A-042"), reference), 1.0, [&done] { ++done; }));
        QCOMPARE(screen->numberText()->text(), QStringLiteral("A-042"));
        QCOMPARE(screen->aheadText()->text(), QStringLiteral("3"));
        QCOMPARE(screen->waitText()->text(), QStringLiteral("About 12 min"));
        QVERIFY(screen->qr() && screen->perforation());
        QCOMPARE(screen->qr()->text(), encoded);
        // The number is drawn in the primary fill.
        QCOMPARE(screen->numberText()->color(), QColor(0xcc, 0x00, 0x00));
        const QImage image = shot();
        // Each attempt grabs and decodes a new picture, so a code that is not drawn yet does not
        // fail the test. Reading it back proves that the modules are drawn properly, which the
        // item's text alone cannot.
        QTRY_COMPARE(readCodes(shot().copy(windowRect(screen->qr())), m_dir.path(), 40), encoded);
        Q_UNUSED(image);
        tap(screen->doneButton());
        QCOMPARE(done, 1);
    }

    // Three values that loose checks would take for true or unset: null, the text "true" and the
    // number 1. Only a real JSON true turns the code on.
    void qrOnlyWhenExactlyTrue_data()
    {
        QTest::addColumn<QString>("enabled");
        QTest::newRow("absent") << "null";
        QTest::newRow("the text true") << "'true'";
        QTest::newRow("one") << "1";
    }
    void qrOnlyWhenExactlyTrue()
    {
        QFETCH(QString, enabled);
        auto *screen =
            place(std::make_unique<TicketScreen>(ctxOf(QStringLiteral("{'ticket':{'qr':{'enabled':%1}}}").arg(enabled)),
                                                 ticket(QStringLiteral("A-042"), QStringLiteral("R")), 1.0, [] {}));
        QVERIFY(!screen->qr());
        // The perforation goes together with the code: without a QR part there is nothing to tear
        // off, and no dashed line is made.
        QVERIFY(!screen->perforation());
    }

    // A dash and a gap each measure three times the thickness. At 8.2 that is 24.6, so dashes
    // start at 0, 49.2 and 98.4, and the third is cut at 100. With 1e9 and 1e-6 the line would
    // need more than 10^14 dashes; an empty result keeps that from filling the memory.
    void dashes_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("thickness");
        QTest::addColumn<QList<QPointF>>("spans");
        QTest::newRow("100 at 8.2: the last dash cut at the end")
            << 100.0 << 8.2 << QList<QPointF>{{0, 24.6}, {49.2, 73.8}, {98.4, 100}};
        QTest::newRow("no thickness: nothing") << 100.0 << 0.0 << QList<QPointF>{};
        QTest::newRow("a thickness too thin for the line: nothing") << 1e9 << 1e-6 << QList<QPointF>{};
    }
    void dashes()
    {
        QFETCH(double, width);
        QFETCH(double, thickness);
        QFETCH(QList<QPointF>, spans);
        const auto got = DashItem::dashes(width, thickness);
        // The sizes are compared first because QCOMPARE returns on failure. The loop below can
        // then index both lists without running past the shorter one.
        QCOMPARE(qsizetype(got.size()), spans.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // qFuzzyCompare is relative and does not work against 0, where the first dash starts.
            // Adding 1 to both sides avoids that.
            QVERIFY(qFuzzyCompare(1 + got[i].first, 1 + spans[qsizetype(i)].x()));
            QVERIFY(qFuzzyCompare(1 + got[i].second, 1 + spans[qsizetype(i)].y()));
        }
    }

    // In Arabic the bar keeps to the right, so at half progress its left edge stands at 0.5 of the
    // width. Progress is held between 0 and 1: 1.7 counts as full and -1 as empty.
    void countdownShrinksFromTheStartSide_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("startShare"); // the bar's start edge, as a share of the width
        QTest::addColumn<double>("share");
        QTest::newRow("half, left to right") << "en" << 0.5 << 0.0 << 0.5;
        QTest::newRow("half, right to left") << "ar" << 0.5 << 0.5 << 0.5;
        QTest::newRow("above 1 is held at full") << "en" << 1.7 << 0.0 << 1.0;
        QTest::newRow("below 0 is held at nothing") << "en" << -1.0 << 0.0 << 0.0;
    }
    void countdownShrinksFromTheStartSide()
    {
        QFETCH(QString, language);
        QFETCH(double, progress);
        QFETCH(double, startShare);
        QFETCH(double, share);
        auto *screen = place(
            std::make_unique<TicketScreen>(ctxOf(QStringLiteral("{'ticket':{'done':{'countdown':true}}}"), language),
                                           ticket(QStringLiteral("A-042"), std::nullopt), 1.0, [] {}));
        CountdownBarItem *bar = screen->countdown();
        QVERIFY(bar);
        QQuickItem *card = screen->card();
        screen->setProgress(progress);
        // The bar moves without a rebuild.
        QCOMPARE(screen->card(), card);
        const QRectF rect = bar->barRect();
        const double w = bar->width();
        QVERIFY(qAbs(rect.width() - share * w) < 0.01);
        // An empty bar has no meaningful left edge, so its place is checked only when it has a
        // width.
        if (share > 0)
            QVERIFY(qAbs(rect.left() - startShare * w) < 0.01);
        QCOMPARE(rect.bottom(), bar->height());
        QCOMPARE(rect.height(), 8.3);
        if (share == 0.5) {
            // Lighter where the bar lies than on the other half of the button's lower edge.
            const QRect button = windowRect(screen->doneButton());
            // The bar is 8.3 units high, about 4 pixels at half size. Two pixels above the
            // button's last row is therefore inside it.
            const int y = button.bottom() - 2;
            // Picks the middle of each half. In English the bar is probed at 25% and the bare
            // button at 75%; in Arabic startShare is 0.5 and the two change places.
            const int barX = button.left() + int(button.width() * (startShare + 0.25));
            const int otherX = button.left() + int(button.width() * (0.75 - startShare));
            QTRY_VERIFY(qGray(shot().pixel(barX, y)) > qGray(shot().pixel(otherX, y)) + 30);
        }
    }

    void noCountdownBarWhenOff()
    {
        auto *screen = place(std::make_unique<TicketScreen>(ctxOf(QStringLiteral("{}")),
                                                            ticket(QStringLiteral("A-042"), std::nullopt), 0.5, [] {}));
        QVERIFY(!screen->countdown());
        screen->setProgress(0.2); // harmless without a bar
    }

    // The limit keeps 32 clear above the first thing below: 1700 - 32 = 1668 for the buttons and
    // 1500 - 32 = 1468 for the note. The note's top counts only if the step has a note and notes
    // are shown on steps. Without either, the canvas height of 1920 gives 1888.
    void lowerLimit_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<double>("limit");
        QTest::newRow("no note: 32 above the footer buttons")
            << "{'layout':{'footerButtons':{'top':1700},'footerNote':{'top':1500}}}"
            << "{}" << 1668.0;
        QTest::newRow("a note higher up: 32 above the note")
            << "{'layout':{'footerButtons':{'top':1700},'footerNote':{'top':1500}}}"
            << "{'ticket':{'footer':{'note':'Keep your ticket'}}}" << 1468.0;
        QTest::newRow("notes off on the steps")
            << "{'layout':{'footerButtons':{'top':1700},'footerNote':{'top':1500,'onSteps':false}}}"
            << "{'ticket':{'footer':{'note':'Keep your ticket'}}}" << 1668.0;
        QTest::newRow("no footer buttons top: the screen height") << "{}"
                                                                  << "{}" << 1888.0;
    }
    void lowerLimit()
    {
        QFETCH(QString, design);
        QFETCH(QString, steps);
        QFETCH(double, limit);
        // Holds the bytes that constData() points to, so the pointer stays valid while the context
        // is built.
        const QByteArray d = design.toLatin1();
        // The screen is not placed in the window: the limit follows from the design and the steps
        // and needs no drawing.
        TicketScreen screen(ctxOf(steps, QStringLiteral("en"), d.constData()),
                            ticket(QStringLiteral("A-042"), std::nullopt), 1.0, [] {});
        QCOMPARE(screen.lowerLimit(), limit);
    }

    void longNumberShrinksToTheCardWidth()
    {
        auto *screen = place(std::make_unique<TicketScreen>(
            ctxOf(QStringLiteral("{}")), ticket(QStringLiteral("VIP-0000012345678"), std::nullopt), 1.0, [] {}));
        KTextItem *number = screen->numberText();
        // A fitted size below 208 shows that the number was made smaller, and the width check
        // after it that this was enough. The half unit allows for rounding.
        QVERIFY(number->fittedSize() < 208);
        QVERIFY(number->width() <= screen->numberBox()->width() + 0.5);
        // The whole ticket keeps above its lower limit.
        QVERIFY(canvasRect(screen->doneButton()).bottom() <= screen->lowerLimit() + 0.5);
    }

    void ticketMirrorsRightToLeft_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English: from the left") << "en";
        QTest::newRow("Arabic: from the right") << "ar";
    }
    void ticketMirrorsRightToLeft()
    {
        QFETCH(QString, language);
        auto *screen = place(std::make_unique<TicketScreen>(
            ctxOf(QStringLiteral("{'ticket':{'figures':{'ahead':'Ahead','wait':'Wait'}}}"), language),
            ticket(QStringLiteral("A-042"), std::nullopt), 1.0, [] {}));
        const QRectF card = canvasRect(screen->card()), number = canvasRect(screen->numberText());
        const QRectF ahead = canvasRect(screen->aheadText()), wait = canvasRect(screen->waitText());
        if (language == QLatin1String("ar")) {
            // The number keeps 45.8 from the card's edge on the start side: the right edge in
            // Arabic, the left one in English. The figures swap as well, so the people ahead come
            // first in either reading direction.
            QVERIFY(qAbs(card.right() - 45.8 - number.right()) < 1);
            QVERIFY(ahead.left() > wait.right());
        } else {
            QVERIFY(qAbs(number.left() - card.left() - 45.8) < 1);
            QVERIFY(ahead.right() < wait.left());
        }
    }

    void tallNumberReachesOverItsBox()
    {
        auto *screen = place(std::make_unique<TicketScreen>(
            ctxOf(QStringLiteral("{'ticket':{'numberStyle':{'size':'XL'}}}"), QStringLiteral("en"),
                  "{'layout':{'ticket':{'number':{'height':60}}}}"),
            ticket(QStringLiteral("7"), std::nullopt), 1.0, [] {}));
        // Centred on its box and taller than it: it stands over the spaces around the box, uncut.
        const QRectF box = canvasRect(screen->numberBox()), number = canvasRect(screen->numberText());
        QVERIFY(number.height() > box.height());
        QVERIFY(number.top() < box.top() && number.bottom() > box.bottom());
        QVERIFY(qAbs(number.center().y() - box.center().y()) < 0.5);
        // With clipping on, the parts of the number above and below the box would be cut off,
        // although the positions checked before would still be right.
        QVERIFY(!screen->numberBox()->clip());
    }

    void landscapeTicketInTheEndColumn()
    {
        // The inputs are filled by hand because ctxOf() has no parameter for landscape.
        KioskCtx::Inputs in;
        in.design = json(QStringLiteral("{'layout':{'title':{'top':100},'services':{'top':500},"
                                        "'footerButtons':{'top':1780},'footerNote':{'top':1850}}}"));
        in.config = json(QStringLiteral("{'languages':['en']}"));
        in.landscape = true;
        auto *screen = place(
            std::make_unique<TicketScreen>(KioskCtx(in), ticket(QStringLiteral("A-042"), std::nullopt), 1.0, [] {}));
        QCOMPARE(screen->size(), QSizeF(1920, 1080));
        const QRectF card = canvasRect(screen->card()), done = canvasRect(screen->doneButton());
        // The card starts at the left edge of the end column; the title and services tops set
        // above must not push it down or out of the 1080 high canvas.
        QVERIFY2(qAbs(card.left() - 942) < 1, qPrintable(QString::number(card.left())));
        QVERIFY(done.bottom() <= 1080 && done.top() > card.bottom());
    }

    // Sizes far beyond the canvas, a height that is no number, an infinite notch, a negative gap
    // and dashes of almost no thickness. The ticket must still be built, with its done button on
    // the canvas.
    void absurdTicketDesignStaysOnTheCanvas()
    {
        QElapsedTimer timer;
        timer.start();
        auto *screen = place(std::make_unique<TicketScreen>(
            ctxOf(QStringLiteral("{'ticket':{'qr':{'enabled':true},'done':{'countdown':true}}}"), QStringLiteral("en"),
                  "{'layout':{'ticket':{'padding':1e9,'number':{'size':1e12,'height':'nan'},'qr':{'box':1e9,"
                  "'dash':1e-9,'notch':'inf'},'figures':{'gap':-5}}}}"),
            ticket(QStringLiteral("A-042"), QStringLiteral("R-1")), 0.5, [] {}));
        // The time covers building and the first frame. Drawing dashes of 1e-9 one by one would
        // take far longer than the five seconds allowed.
        QVERIFY(timer.elapsed() < 5000);
        const QRectF done = canvasRect(screen->doneButton());
        QVERIFY2(done.top() >= 0 && done.bottom() <= 1920, qPrintable(QString::number(done.bottom())));
        QVERIFY(screen->perforation());
    }

    // A reference is typed in Latin letters and digits, so the field reads from left to right even
    // when the rest of the screen is Arabic.
    void bookingFieldStaysLeftToRight_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Arabic") << "ar";
    }
    void bookingFieldStaysLeftToRight()
    {
        QFETCH(QString, language);
        BookingScreen::Inputs in;
        in.controller.text = QStringLiteral("BK12");
        auto *screen = place(std::make_unique<BookingScreen>(ctxOf(QStringLiteral("{}"), language), std::move(in)));
        KioskTextFieldItem *value = screen->textField();
        QCOMPARE(value->value().text, QStringLiteral("BK12"));
        QCOMPARE(value->style().family, QStringLiteral("Cousine"));
        QVERIFY(!value->rightToLeft());
        // From the field's left edge, the caret just after the text.
        const QRectF field = canvasRect(screen->field()), text = canvasRect(value);
        QVERIFY(qAbs(text.left() - field.left() - 30.6) < 0.5);
        const double caret = value->caretRect().left();
        // Measures the typed text apart from the field, in the same style. The caret has to stand
        // where that width ends, give or take 12 units.
        const double typed = kiosk::measureKioskText(QStringLiteral("BK12"), value->style(), false, 1, false, 0).widest;
        QVERIFY2(qAbs(caret - typed) < 12, qPrintable(QStringLiteral("%1 %2").arg(caret).arg(typed)));

        // A selection from 1 to 3 is tinted, the caret at its end.
        BookingScreen::Inputs selected;
        selected.controller = kiosk::EditingValue{QStringLiteral("BK12"), 1, 3};
        screen = place(std::make_unique<BookingScreen>(ctxOf(QStringLiteral("{}"), language), std::move(selected)));
        // place() has deleted the first booking screen, so the old pointer is replaced before it
        // is used again.
        value = screen->textField();
        const QRectF from = value->cursorRect(1), to = value->cursorRect(3), whole = value->cursorRect(4);
        // The distances make sure that the three positions really differ. Were they to coincide,
        // the checks of the tint below would say nothing.
        QVERIFY(from.left() > 5 && to.left() < whole.left() - 5);
        // The selection runs from 1 to 3, and the caret belongs to its second end.
        QCOMPARE(value->caretRect(), to);
        // The tint (the accent at 0.28 over white) between the ends, none before them.
        const QImage image = shot();
        // Takes x in the field's own units and looks down the whole height. One matching pixel is
        // enough, because a letter may cover the tint in some rows. Steps of 2 units equal one
        // window pixel.
        const auto tinted = [&](double x) {
            for (double y = 0; y < value->height(); y += 2) {
                if (colourNear(image.pixel(value->mapToScene(QPointF(x, y)).toPoint()), QColor(0xB8, 0xB8, 0xFF), 12))
                    return true;
            }
            return false;
        };
        QVERIFY(tinted((from.left() + to.left()) / 2));
        QVERIFY(!tinted(from.left() / 2));
    }

    void bookingErrorAndBusyKeyboard()
    {
        // The callback refers to this local list. The screen that holds it is replaced further
        // down, before the list goes out of scope.
        std::vector<kiosk::FooterKind> footer;
        BookingScreen::Inputs in;
        in.busy = true;
        in.error = QStringLiteral("No booking with this reference");
        in.onFooter = [&footer](kiosk::FooterKind kind) { footer.push_back(kind); };
        auto *screen = place(std::make_unique<BookingScreen>(ctxOf(QStringLiteral("{}")), std::move(in)));
        KTextItem *error = screen->errorText();
        QVERIFY(error);
        QCOMPARE(error->color(), QColor(0xDC, 0x26, 0x26));
        const BookingScreen::KeyboardArea area = screen->keyboardArea();
        // Fixes the order from top to bottom: field, error sentence, keyboard area, with no
        // overlap between them.
        QVERIFY(canvasRect(error).top() > canvasRect(screen->field()).bottom());
        QVERIFY(area.rect.top() > canvasRect(error).bottom());
        QVERIFY(area.rect.bottom() <= 1920 && area.rect.height() > 300);
        QCOMPARE(area.nextLabel, QStringLiteral("Check in"));
        QCOMPARE(area.opacity, 0.6);
        QVERIFY(!area.enabled);
        // The slot that holds the keyboard is disabled as well as dimmed, so it takes no input
        // while the check-in runs.
        QVERIFY(!screen->keyboardSlot()->isEnabled());
        // The red sentence shows; back keeps working while the check-in runs.
        const QRect errorRect = windowRect(error);
        bool red = false;
        const QImage image = shot();
        // Searches the middle line of the sentence, where the letters have strokes. The tolerance
        // is wide because small letters blend with the background at their edges.
        for (int x = errorRect.left(); x < errorRect.right() && !red; ++x)
            red = colourNear(image.pixel(x, errorRect.center().y()), QColor(0xDC, 0x26, 0x26), 60);
        QVERIFY(red);
        const QRectF row = screen->frame()->buttonRowRect();
        // The row is in the screen's own units, and mapToScene applies the scale. 20 units from
        // the left lands on the first button, back.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          screen->mapToScene(QPointF(row.left() + 20, row.center().y())).toPoint());
        QCOMPARE(footer, std::vector<kiosk::FooterKind>{kiosk::FooterKind::back});

        // Default inputs carry neither an error nor the busy flag: the sentence is then not
        // created at all, and the keyboard returns to full opacity and takes input.
        BookingScreen::Inputs idle;
        screen = place(std::make_unique<BookingScreen>(ctxOf(QStringLiteral("{}")), std::move(idle)));
        QVERIFY(!screen->errorText());
        QCOMPARE(screen->keyboardArea().opacity, 1.0);
        QVERIFY(screen->keyboardArea().enabled);
    }
};

QTEST_MAIN(TestTicketScreen)
#include "tst_ticketscreen.moc"
