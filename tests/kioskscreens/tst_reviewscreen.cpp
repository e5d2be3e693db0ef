// The review step offscreen: rows with their answers and the wait, the edit taps in each style and
// direction, the get-ticket button idle and busy, the error line, landscape and absurd designs.
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "fakes/testsupport.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/kioskstepfooter.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/ktextitem.h"
#include "kioskscreens/reviewscreen.h"

// Each case builds a ReviewScreen from a small JSON design, config and strings, and checks what
// comes out as item geometry, text, pixels or recorded callbacks. Most cases go through show(),
// which replaces the one screen in a shared window, empties the recorders and renders a frame.
// Taps are real mouse clicks at window points, so they pass through the scene's hit testing before
// a callback records them. Layout is compared in canvas units, while clicks and pixel reads use
// window pixels at half that scale. The step note case builds its own screens with no window.
PLAYER_IMPORT_QML_MODULE(Kioskscreens);

using namespace kioskscreens;

namespace {

// Lets the JSON below be written with single quotes, as each one becomes a double quote before
// parsing. An apostrophe inside a text would therefore end its string early.
OrderedJson json(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

const char *const kDesign = "{'colors':{'text':'#000000','surface':'#ffffff','accent':'#0000ff'},"
                            "'buttons':{'primary':{'fill':'#00aa00','corners':'soft'}},"
                            "'layout':{'footerButtons':{'top':1780}}}";
// {{minutes}} is the slot the computed wait goes into. Arabic is there for the right-to-left case
// and has no choice texts.
const char *const kStrings = "{'en':{'review.service':'Service','review.wait':'About {{minutes}} min',"
                             "'choice.yes':'Yes','choice.no':'No'},"
                             "'ar':{'review.service':'الخدمة','review.wait':'{{minutes}} دقيقة'}}";

// The name is stored as a JSON string value and isn't parsed; id and type are read as Latin-1, so
// keep them ASCII.
kiosk::KioskRequiredField field(const char *id, const char *name, const char *type)
{
    kiosk::KioskRequiredField f;
    f.id = QString::fromLatin1(id);
    f.fieldName = OrderedJson(name);
    f.fieldType = QString::fromLatin1(type);
    return f;
}

} // namespace

// The private slots are the test functions, and one named with _data feeds its rows to the slot of
// the same name. The recorders below are filled by the callbacks that show() installs.
class TestReviewScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> m_window;
    // Declared after the window, so it is destroyed before it. Being parented to the window's
    // content item gives it a visual parent, not an owner.
    std::unique_ptr<ReviewScreen> m_screen;
    std::vector<int> m_edits;
    int m_tickets = 0;
    std::vector<kiosk::FooterKind> m_footer;

    // Builds and renders a fresh screen with a service and three fields: one text answer, one
    // unanswered phone and one multiple choice. The returned pointer is owned by m_screen and
    // dangles after the next call, so a test that calls this twice must take the new pointer.
    ReviewScreen *show(const QString &review, const QString &language = QStringLiteral("en"), bool landscape = false,
                       bool busy = false, std::optional<QString> error = std::nullopt, int extraFields = 0,
                       const char *design = kDesign)
    {
        // The old screen goes first, then the recorders are emptied, so counts in a test start at
        // zero after each call.
        m_screen.reset();
        m_edits.clear();
        m_tickets = 0;
        m_footer.clear();
        KioskCtx::Inputs in;
        in.design = json(design);
        in.config = json(qPrintable(QStringLiteral("{'languages':['en'],'steps':{'review':%1}}").arg(review)));
        in.strings = json(kStrings);
        in.language = language;
        in.landscape = landscape;
        ReviewScreen::Inputs r;
        r.service.serviceText.insert(QStringLiteral("en"), QStringLiteral("Passports"));
        r.service.serviceTextOrder = {QStringLiteral("en")};
        // Three waiting at four minutes each is where the 12 in the expected wait text comes from.
        r.service.inQueueCount = 3;
        r.service.expectedServiceMinutes = 4;
        r.fields.push_back(field("f1", "Full name", "TEXT"));
        r.fields.push_back(field("f2", "Phone", "PHONE"));
        kiosk::KioskRequiredField colours = field("f3", "Colours", "MULTI_SELECT");
        colours.options = {{QStringLiteral("a"), OrderedJson("A")},
                           {QStringLiteral("b"), OrderedJson("B")},
                           {QStringLiteral("c"), OrderedJson("C")}};
        r.fields.push_back(colours);
        // The extra fields share one id and have no answer; the screen must still give each its
        // own row.
        for (int i = 0; i < extraFields; ++i)
            r.fields.push_back(field("x", "Extra question with a long name that wraps", "TEXT"));
        // Answers are keyed by field id and carry a copy of their field, so the fields have to be
        // in place before this.
        r.answers.insert(QStringLiteral("f1"), kiosk::KioskAnswer{r.fields[0], QStringLiteral("Alice")});
        // The picks are given as c, a, against the order of the options, to show which order the
        // row uses.
        r.answers.insert(QStringLiteral("f3"),
                         kiosk::KioskAnswer{r.fields[2], QStringList{QStringLiteral("c"), QStringLiteral("a")}});
        r.onEdit = [this](int at) { m_edits.push_back(at); };
        r.onGetTicket = [this] { ++m_tickets; };
        r.onFooter = [this](kiosk::FooterKind kind) { m_footer.push_back(kind); };
        r.busy = busy;
        r.error = std::move(error);
        m_screen = std::make_unique<ReviewScreen>(KioskCtx(in), std::move(r));
        // The screen sets its own canvas size, portrait or landscape, and the window follows at
        // half of it: 1920 by 1080 gives 960 by 540.
        const QSizeF canvas = m_screen->size();
        m_window->resize(int(canvas.width() / 2), int(canvas.height() / 2));
        m_screen->setScale(0.5);
        // Scaling is about the centre by default, which would push a 1080 by 1920 canvas to (270,
        // 480) in the window and cut it off.
        m_screen->setTransformOrigin(QQuickItem::TopLeft);
        m_screen->setParentItem(m_window->contentItem());
        // Grabbing forces a polish and render pass, so positions are settled before a test reads
        // them or clicks.
        m_window->grabWindow();
        return m_screen.get();
    }

    QImage shot() { return m_window->grabWindow(); }

    // The window point at the centre of an item.
    static QPoint centreOf(const QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void tap(const QQuickItem *item) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(item)); }
    QRectF canvasRect(const QQuickItem *item) const
    {
        // Measured in the screen's own coordinates, so the 0.5 scale doesn't show and the numbers
        // compare directly with design values.
        return item->mapRectToItem(m_screen.get(), QRectF(QPointF(0, 0), item->size()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(540, 960);
        m_window->show();
        // Clicks and grabs need an exposed window; if this fails, Qt Test runs none of the test
        // functions.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Drops the last screen while its window is still alive.
    void cleanupTestCase() { m_screen.reset(); }

    void rowsShowServiceWaitAndAnswers()
    {
        ReviewScreen *screen = show(QStringLiteral("{}"));
        const auto &rows = screen->rows();
        QCOMPARE(rows.size(), size_t(4));
        QCOMPARE(rows[0].label->text(), QStringLiteral("Service"));
        QCOMPARE(rows[0].value->text(), QStringLiteral("Passports"));
        // 3 waiting at 4 minutes each.
        QVERIFY(rows[0].note);
        QCOMPARE(rows[0].note->text(), QStringLiteral("About 12 min"));
        QVERIFY(!rows[0].edit);
        // The design's "soft" corners, less than half a row's height.
        QCOMPARE(qobject_cast<KBoxItem *>(rows[0].box.data())->radius(), 24.0);
        QCOMPARE(rows[1].label->text(), QStringLiteral("Full name"));
        QCOMPARE(rows[1].value->text(), QStringLiteral("Alice"));
        QCOMPARE(rows[2].value->text(), QStringLiteral("—")); // never answered
        // Picked as c, a but shown as A, C: labels instead of ids, in the order of the field's
        // options.
        QCOMPARE(rows[3].value->text(), QStringLiteral("A, C"));
        for (size_t i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i].edit);
        // Rows stand one under the other, the button under the last.
        for (size_t i = 1; i < rows.size(); ++i)
            QVERIFY(canvasRect(rows[i].box).top() > canvasRect(rows[i - 1].box).bottom());
        QVERIFY(canvasRect(screen->getTicketButton()).top() > canvasRect(rows.back().box).bottom());
        // The button is drawn in the primary fill.
        QTRY_VERIFY(colourNear(shot().pixel(centreOf(screen->getTicketButton()) + QPoint(0, -10)),
                               QColor(0x00, 0xaa, 0x00), 40));
    }

    void editTapsOpenTheirField_data()
    {
        QTest::addColumn<QString>("review");
        QTest::addColumn<QString>("language");
        QTest::newRow("text link") << "{'editButton':{'label':'Edit'}}"
                                   << "en";
        QTest::newRow("outline") << "{'editButton':{'label':'Edit','style':'outline'}}"
                                 << "en";
        QTest::newRow("icon without a label") << "{'editButton':{'label':'Edit','style':'icon'}}"
                                              << "en";
        QTest::newRow("outline, right to left") << "{'editButton':{'label':'Edit','style':'outline'}}"
                                                << "ar";
    }
    void editTapsOpenTheirField()
    {
        QFETCH(QString, review);
        QFETCH(QString, language);
        ReviewScreen *screen = show(review.replace('\'', '"'), language);
        const auto &rows = screen->rows();
        // Guards the indexing below. Row 0 is the service, so field n stands in row n + 1.
        QVERIFY(rows.size() == 4 && rows[2].edit);
        // The control stands at the row's end side, the texts at its start side.
        const QRectF edit = canvasRect(rows[2].edit), value = canvasRect(rows[2].value);
        if (language == QLatin1String("ar"))
            QVERIFY(edit.right() < value.left());
        else
            QVERIFY(edit.left() > value.right());
        if (review.contains(QLatin1String("icon"))) {
            QCOMPARE(edit.width(), 66.6); // the circle alone
            // The configured label must not be drawn in this style, even though the design text
            // gives one.
            QVERIFY(rows[2].edit->findChildren<KTextItem *>().isEmpty());
        }
        tap(rows[2].edit);
        // Row 2 reports 1, because onEdit gets the index into the fields and not the row number.
        QCOMPARE(m_edits, std::vector<int>{1});
        tap(rows[3].edit);
        // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(m_edits, (std::vector<int>{1, 2}));
        QCOMPARE(m_tickets, 0);
    }

    void getTicketIdleAndBusy()
    {
        ReviewScreen *screen = show(QStringLiteral("{\"getTicket\":{\"text\":\"Get ticket\"}}"));
        QCOMPARE(screen->getTicketButton()->opacity(), 1.0);
        // Its one-line label is centred on the button.
        const QRect button = screen->getTicketButton()
                                 ->mapRectToScene(QRectF(QPointF(0, 0), screen->getTicketButton()->size()))
                                 .toAlignedRect();
        // -1 means no label pixel found yet; if the scan finds none, left stays -1 and the check
        // after it fails.
        int left = -1, right = -1;
        // Waits until the fill has been painted near the button's left edge, so the scan doesn't
        // run on an unfinished frame.
        QTRY_VERIFY(colourNear(shot().pixel(button.left() + 8, button.center().y()), QColor(0, 0xaa, 0), 40));
        const QImage image = shot();
        // Looks for the label's bright pixels. The fill 00aa00 has a qGray of 85, well under 200,
        // while white gives 255. The insets keep the light surface around the button and its
        // rounded corners out of the scan.
        for (int y = button.top() + 4; y < button.bottom() - 4; ++y)
            for (int x = button.left() + 20; x < button.right() - 20; ++x)
                if (qGray(image.pixel(x, y)) > 200) {
                    left = left < 0 ? x : std::min(left, x);
                    right = std::max(right, x);
                }
        QVERIFY(left > 0);
        // The tolerance is 4 window pixels, which is 8 canvas units.
        QVERIFY2(qAbs((left + right) / 2 - button.center().x()) <= 4,
                 qPrintable(QStringLiteral("%1..%2 in %3").arg(left).arg(right).arg(button.center().x())));
        tap(screen->getTicketButton());
        QCOMPARE(m_tickets, 1);

        // While a request runs: dimmed, deaf, and the edits and back keep working.
        screen = show(QStringLiteral("{\"editButton\":{\"label\":\"Edit\"}}"), QStringLiteral("en"), false, true);
        QCOMPARE(screen->getTicketButton()->opacity(), 0.6);
        tap(screen->getTicketButton());
        QCOMPARE(m_tickets, 0);
        tap(screen->rows()[1].edit);
        QCOMPARE(m_edits, std::vector<int>{0});
        const QRectF back = screen->frame()->buttonRowRect();
        QVERIFY(!back.isEmpty());
        // The back button is hit 20 canvas units in from the start of the footer's button row, at
        // mid height; mapToScene turns that into a window point.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          screen->mapToScene(QPointF(back.left() + 20, back.center().y())).toPoint());
        QCOMPARE(m_footer, std::vector<kiosk::FooterKind>{kiosk::FooterKind::back});
    }

    void errorStandsAboveTheButton()
    {
        ReviewScreen *screen = show(QStringLiteral("{}"), QStringLiteral("en"), false, false,
                                    QStringLiteral("The service is closed for today"));
        KTextItem *error = screen->errorText();
        QVERIFY(error);
        QCOMPARE(error->color(), QColor(0xDC, 0x26, 0x26));
        QVERIFY(canvasRect(error).bottom() < canvasRect(screen->getTicketButton()).top());
        QVERIFY(canvasRect(error).top() > canvasRect(screen->rows().back().box).bottom());
        // An empty message draws no line.
        screen = show(QStringLiteral("{}"), QStringLiteral("en"), false, false, QString());
        QVERIFY(!screen->errorText());
    }

    void pillCornersAreCutToHalfTheRow()
    {
        ReviewScreen *screen = show(QStringLiteral("{}"), QStringLiteral("en"), false, false, std::nullopt, 0,
                                    "{'buttons':{'primary':{'corners':'pill'}}}");
        // The service row, which also carries the wait line, is taller than a field row, so its
        // cut radius is larger: 96.7 against 74.85.
        QCOMPARE(qobject_cast<KBoxItem *>(screen->rows()[0].box.data())->radius(), 193.4 / 2);
        QCOMPARE(qobject_cast<KBoxItem *>(screen->rows()[1].box.data())->radius(), 149.7 / 2);
    }

    void stepNotes_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("note");
        QTest::newRow("the step's own note") << "{}"
                                             << "{'review':{'footer':{'note':'Check your answers'}},"
                                                "'welcome':{'footer':{'enabled':true,'text':'Welcome'}}}"
                                             << "Check your answers";
        QTest::newRow("else the welcome footer when it is enabled")
            << "{}"
            << "{'welcome':{'footer':{'enabled':true,'text':{'en':'Welcome','fr':'Bienvenue'}}}}"
            << "Welcome";
        // Here 'enabled' is the string 'true', not a boolean, and it must not count as enabled.
        QTest::newRow("a disabled welcome footer gives none") << "{}"
                                                              << "{'welcome':{'footer':{'enabled':'true','text':'W'}}}"
                                                              << "";
        QTest::newRow("notes off on the steps") << "{'layout':{'footerNote':{'onSteps':false}}}"
                                                << "{'review':{'footer':{'note':'Check your answers'}}}"
                                                << "";
    }
    void stepNotes()
    {
        QFETCH(QString, design);
        QFETCH(QString, steps);
        QFETCH(QString, note);
        KioskCtx::Inputs in;
        in.design = json(design.toUtf8().constData());
        in.config = json(QStringLiteral("{'steps':%1}").arg(steps).toUtf8().constData());
        const KioskCtx ctx(in);
        // notesOnSteps decides whether a step shows a note at all, stepNote which one; both are
        // needed to match what the frame shows.
        QCOMPARE(notesOnSteps(ctx) ? stepNote(ctx, QStringLiteral("review")) : QString(), note);
        // The frame shows it as its footer note.
        ReviewScreen screen(ctx, {});
        QCOMPARE(screen.frame()->note(), note);
    }

    void landscapeListsInTheEndColumn()
    {
        // The design's tops of 1780 and 1850 lie below a canvas 1080 high, so the button has to be
        // placed differently here to end inside it.
        ReviewScreen *screen =
            show(QStringLiteral("{}"), QStringLiteral("en"), true, false, std::nullopt, 0,
                 "{'layout':{'title':{'top':100},'services':{'top':500},'footerButtons':{'top':1780},"
                 "'footerNote':{'top':1850}}}");
        QCOMPARE(screen->size(), QSizeF(1920, 1080));
        const QRectF button = canvasRect(screen->getTicketButton());
        // The list stands in the split's end column, past the heading's 46 %.
        QVERIFY2(qAbs(button.left() - 942) < 1, qPrintable(QString::number(button.left())));
        QVERIFY(button.bottom() <= 1080);
    }

    void absurdDesignStaysOnTheCanvas_data()
    {
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<int>("extra");
        QTest::newRow("two hundred questions") << QByteArray(kDesign) << 200;
        // JSON has no literals for infinity or NaN, so they are passed as strings.
        QTest::newRow("a gap of 1e9 and a text size of inf")
            << QByteArray("{'layout':{'review':{'gap':1e9,'value':'inf','rowHeight':'nan'},'margin':1e9}}") << 3;
    }
    void absurdDesignStaysOnTheCanvas()
    {
        QFETCH(QByteArray, design);
        QFETCH(int, extra);
        ReviewScreen *screen =
            show(QStringLiteral("{}"), QStringLiteral("en"), false, false, std::nullopt, extra, design.constData());
        const QRectF button = canvasRect(screen->getTicketButton());
        QVERIFY2(button.top() >= 0 && button.bottom() <= 1920, qPrintable(QString::number(button.bottom())));
        // No row is dropped to make space: one service row, three fields and the extras, so 204
        // rows for 200 extra questions.
        QCOMPARE(screen->rows().size(), size_t(4 + extra));
    }
};

QTEST_MAIN(TestReviewScreen)
#include "tst_reviewscreen.moc"
