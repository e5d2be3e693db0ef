// The queue kiosk assigned to a paired screen on a real display (PLAYER_TEST_XVFB), walked by synthetic
// touch through the main screen's dispatcher: the welcome screen in its design in both shapes and both
// directions, the uploaded screenshot, a visitor's whole path to a printed ticket against the fake kiosk
// server and a print server of the test's own, the booking check-in, and the three message screens.

#include <QtTest>

#include <QPointingDevice>
#include <QProcess>
#include <QQuickItem>

#include "base/qmlmodule.h"
#include "core/fontservice.h"
#include "fakes/contentstage.h"
#include "fakes/fakekioskserver.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/fakesignalrhub.h"
#include "fakes/privateprintserver.h"
#include "fakes/testsupport.h"
#include "kiosk/kioskwidgetstate.h"
#include "kioskscreens/kioskcalendaritem.h"
#include "kioskscreens/kioskdesignview.h"
#include "kioskscreens/kioskkeyboarditem.h"
#include "kioskscreens/ktextitem.h"
#include "kioskscreens/requireddatascreen.h"
#include "kioskscreens/reviewscreen.h"
#include "kioskscreens/servicesscreen.h"
#include "kioskscreens/ticketscreen.h"
#include "mainvitranaworld.h"
#include "net/httpclient.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "serverlink/screenshotservice.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Kioskscreens);

using namespace mainvitranatest;
using namespace kioskscreens;

namespace {

const QString kScreenId = QStringLiteral("SCR-1");

// Lets the fixtures be written as C string literals without escaping: {'a': 1} is parsed as {"a":
// 1}. Each single quote is replaced, so no fixture text may hold an apostrophe. Arabic text passes
// through intact, since the byte of a quote does not occur inside a multibyte UTF-8 character.
Json dq(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// The default template's colours.
const QColor kBase(0xF6, 0xF2, 0xEA);
const QColor kAccent(0xE4, 0x57, 0x2E);
const QColor kInk(0x16, 0x16, 0x16);
// Not a template colour: the solid colour of the PNG that init() serves as the logo, so that
// counting pixels near it finds the logo in a grab.
const QColor kLogo(0x1E, 0x40, 0xFF);
// Written to the staged id.pdf and compared byte for byte with the file the visitor attaches.
const QByteArray kIdBytes("%PDF-1.4 an identity card");

// How many pixels of the rectangle are near the colour.
int pixelsNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 40)
{
    int n = 0;
    // Clipped to the image so that pixel() is not asked for a point outside it. A rectangle wholly
    // outside becomes empty and counts 0. right() and bottom() are the last pixels inside, hence
    // the <= in the loops.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += colourNear(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// The item's rectangle in window coordinates, with the canvas scale applied, grown outwards to
// whole pixels: an item from x = 10.4 to 60.4 gives left 10 and width 51. The tests use the result
// directly as pixel positions in a grab.
QRect sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(QPointF(0, 0), item->size())).toAlignedRect();
}

} // namespace

// Each test, and each data row, gets its own world, fake kiosk server and HTTP client from init().
// It sets its routes, calls startWith() and then alternates between a touch and a wait. The
// helpers look the screen, keyboard and calendar up anew on each call, because the view builds new
// items as the steps change; a pointer kept over a step change may dangle.
class TestKioskWalk : public QObject {
    Q_OBJECT

    ScreenWorld w;
    // Made once in initTestCase() and used for the touches of all tests.
    std::unique_ptr<QPointingDevice> touchDevice;
    // New for each test, so its list of received requests starts empty. It must be listening
    // before a view is created, because stateOptions() reads its port at that moment.
    std::unique_ptr<FakeKioskServer> kioskServer;
    // The view's state gets this as a raw pointer, so it has to outlive the stage; cleanup() keeps
    // that order.
    std::unique_ptr<HttpClient> http;
    // One folder for the whole run: the visitor's files under usb, the print server's files under
    // cups, the voice recordings and the receipts. What one test leaves there, the next one finds.
    QTemporaryDir scratch;
    // Started once for the process and shared by the tests, so a job count means something only as
    // a difference between before and after.
    PrivatePrintServer cups;
    // The kiosk's log lines of the current test, which the booking test searches to tell a scan
    // from typing.
    QStringList kioskLines;

    // The view as the app registers it, its state pointed at the fake kiosk server on this world's clock.
    kiosk::QmsKioskWidgetState::Options stateOptions()
    {
        // Evaluated each time a view is created, not once at registration, so that it picks up the
        // server, port, client and clock of the test that is running.
        kiosk::QmsKioskWidgetState::Options o;
        o.screenId = kScreenId;
        o.assetsFolder = qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets");
        o.uploadFolder = scratch.filePath(QStringLiteral("usb"));
        o.companyId = [] { return QStringLiteral("company-1"); };
        o.xRealm = [] { return QString(); };
        o.deviceKey = [] { return QString(); };
        o.port = kioskServer->port();
        // The fake engine stands in for real playback, so voice output needs no sound device.
        o.voice.engineFactory = [](QObject *parent) { return new FakePlayerEngine(parent); };
        o.voice.recordingFolder = scratch.filePath(QStringLiteral("voice"));
        o.voice.speechEngine = QStringLiteral("flite");
        o.receipts.documentsFolder = scratch.filePath(QStringLiteral("Documents"));
        // This pointer and the clock's below stay owned by the fixture; both objects have to live
        // until the view is gone.
        o.http = http.get();
        o.clock = w.clock.get();
        // Puts the level in front, so a line logged at level 2 is kept as "[2] text". The lambda
        // holds this, which outlives the views.
        o.log = [this](const QString &text, int level) { kioskLines << QStringLiteral("[%1] ").arg(level) + text; };
        return o;
    }

    KioskDesignView *view() const
    {
        // Null before startWith() has made the stage, and also while the slot shows something
        // other than the kiosk. machine() and screen() pass that null on, which lets the waits
        // below poll from the very start.
        return w.stage ? qobject_cast<KioskDesignView *>(w.stage->slot()->currentController()) : nullptr;
    }
    kiosk::KioskStepMachine *machine() const { return view() ? view()->state()->machine() : nullptr; }
    QQuickItem *screen() const { return view() ? view()->screen() : nullptr; }
    // Has no null check, unlike its neighbours: call it only after startWith() has made the stage.
    QQuickWindow *window() const { return &w.stage->window(); }
    // Null when the screen drawn now is of another class, so the result doubles as a check of
    // which screen is up.
    template <typename T> T *screenAs() const { return qobject_cast<T *>(screen()); }
    // The screen drawn is the step's own, not the one it replaces: the view builds a moment after the step
    // changes. Welcome and priority are both frames of their own.
    bool drawnFor(kiosk::KioskStep step) const
    {
        QQuickItem *drawn = screen();
        // The machine's step changes before the items do. Without this check a tap right after a
        // step change could land on the old screen's items.
        switch (step) {
        case kiosk::KioskStep::services:
            return qobject_cast<ServicesScreen *>(drawn);
        case kiosk::KioskStep::requiredData:
            // The one step with two screens: the question itself, and the file picker opened from
            // a file question.
            return qobject_cast<RequiredDataScreen *>(drawn) || qobject_cast<KioskFilePickerScreen *>(drawn);
        case kiosk::KioskStep::review:
            return qobject_cast<ReviewScreen *>(drawn);
        case kiosk::KioskStep::ticket:
            return qobject_cast<TicketScreen *>(drawn);
        case kiosk::KioskStep::booking:
            return qobject_cast<BookingScreen *>(drawn);
        case kiosk::KioskStep::welcome:
        case kiosk::KioskStep::priority:
            break;
        }
        // Reached for welcome and priority only. They have no class to tell them apart here, so
        // any drawn item counts.
        return drawn != nullptr;
    }
    bool atStep(kiosk::KioskStep step)
    {
        // The order of the conditions matters: machine() is tested first, so view() and its state
        // are not touched while there is no view. A message screen fails on screenKind() even if
        // the machine's step happens to match.
        return w.pumpUntil([&] {
            return machine() && view()->state()->screenKind() == kiosk::KioskScreenKind::step &&
                   machine()->step() == step && drawnFor(step) && screen()->isVisible();
        });
    }

    // The visible text items of the screen now.
    QList<KTextItem *> texts() const
    {
        QList<KTextItem *> out;
        if (!screen())
            return out;
        // findChildren() searches the whole tree below the screen. isVisible() already takes
        // hidden ancestors into account, but opacity() is the item's own value, so a text inside a
        // faded parent still counts.
        for (KTextItem *item : screen()->findChildren<KTextItem *>())
            if (item->isVisible() && item->opacity() > 0)
                out << item;
        return out;
    }
    // Exact match on the whole text, first hit wins. It does not wait, so it serves both inside
    // pumpUntil() and for checking that a text is absent.
    KTextItem *text(const QString &wanted) const
    {
        for (KTextItem *item : texts())
            if (item->text() == wanted)
                return item;
        return nullptr;
    }
    // For failure messages: what stood on the screen when the wanted text was not there.
    QStringList textList() const
    {
        QStringList out;
        for (KTextItem *item : texts())
            out << item->text();
        return out;
    }

    // The picture is thrown away; the grab is wanted for the drawing it forces, so that items are
    // where a touch will look for them.
    void frameDrawn() { w.stage->grab(); }
    // Leaves what the window shows for people to look at.
    void keepShot(const char *name) { keepImage(w.stage->grab(), QStringLiteral("kioskwalk-") + QLatin1String(name)); }

    // One finger at a point of the window, after the window has drawn what stands there now.
    bool tapAt(const QPointF &scene)
    {
        frameDrawn();
        const QPoint at = scene.toPoint();
        // The window's last column is width - 1: in a window 540 wide, x = 539.4 rounds to 539 and
        // is tapped, 539.6 rounds to 540 and is refused. The warning tells a point off the window
        // from a touch that had no effect.
        if (!QRect(QPoint(), window()->size()).contains(at)) {
            qWarning() << "off the window:" << at;
            return false;
        }
        // True from here on means only that the touch was sent. Callers wait for its effect
        // themselves.
        touchTap(window(), touchDevice.get(), at);
        return true;
    }
    bool tap(const QQuickItem *item)
    {
        // A failed lookup can be passed straight in and makes the tap fail, without a check at
        // each call.
        if (!item)
            return false;
        // mapToScene() applies the canvas scale: at 0.5, the centre of an item 200 by 100 lies 50
        // right of and 25 below its top left corner in the window.
        return tapAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
    }
    bool tapText(const QString &wanted)
    {
        KTextItem *found = nullptr;
        // The result of the wait is not needed: found holds what the last poll saw, null if the
        // text did not come in time.
        w.pumpUntil([&] { return (found = text(wanted)) != nullptr; });
        if (!found)
            qWarning().noquote() << "no text" << wanted << "among" << textList();
        return tap(found);
    }

    // The keyboard in the screen now, and one of its keys tapped: a character by its label, else by its act.
    KioskKeyboardItem *keyboard() const { return screen() ? screen()->findChild<KioskKeyboardItem *>() : nullptr; }
    // The label counts only for character keys; for any other act the first key with that act is
    // taken and the label may be empty. Case is ignored, so "b" finds the key whether it shows b
    // or B. The key comes back as a copy, with its rectangle in the keyboard's own coordinates.
    std::optional<KioskKeyboardItem::PlacedKey> key(const QString &label, kiosk::KeyAct act)
    {
        w.pumpUntil([&] { return keyboard() != nullptr; });
        if (!keyboard())
            return std::nullopt;
        for (const KioskKeyboardItem::PlacedKey &placed : keyboard()->keys())
            if (placed.key.act == act &&
                (act != kiosk::KeyAct::character || placed.key.text.compare(label, Qt::CaseInsensitive) == 0))
                return placed;
        return std::nullopt;
    }
    // Waits for a keyboard but not for the key, so once a keyboard is up a missing key gives false
    // at once.
    bool hasKey(const QString &label) { return key(label, kiosk::KeyAct::character).has_value(); }
    bool tapKey(const QString &label, kiosk::KeyAct act = kiosk::KeyAct::character)
    {
        const auto placed = key(label, act);
        if (!placed)
            qWarning().noquote() << "no key" << label;
        // The key's rectangle is relative to the keyboard item, so it is mapped through the
        // keyboard to reach window coordinates.
        return placed && tapAt(keyboard()->mapToScene(placed->rect.center()));
    }
    // The text being typed: the booking reference or the open field's.
    QString typing() const
    {
        // Two separate texts live in the machine, and the step decides which one the keyboard
        // edits. Needs a machine, so call it only once a step has been reached.
        return machine()->step() == kiosk::KioskStep::booking ? machine()->bookingText().text
                                                              : machine()->fieldText().text;
    }
    // Types on the keyboard key by key, each key found again on the keyboard built after the last one.
    bool typeKeys(const QString &keys)
    {
        for (const QChar each : keys) {
            // Remembered so that the next key waits until this one has changed the text. Typing
            // "bo" goes from "" to "b" to "bo". A key that leaves the text as it was makes
            // typeKeys() fail; that the text is the right one is for the caller to compare.
            const QString before = typing();
            if (!tapKey(QString(each)) || !w.pumpUntil([&] { return typing() != before && keyboard(); }))
                return false;
        }
        return true;
    }
    KioskCalendarItem *calendar() const { return screen() ? screen()->findChild<KioskCalendarItem *>() : nullptr; }
    // Returns a copy of the cell with its rectangle in the calendar's coordinates, or nothing when
    // there is no calendar or no such cell in it.
    std::optional<KioskCalendarItem::Cell> cell(KioskCalendarItem::Target target, int value) const
    {
        if (!calendar())
            return std::nullopt;
        for (const KioskCalendarItem::Cell &c : calendar()->cells())
            if (c.target == target && c.value == value)
                return c;
        return std::nullopt;
    }
    bool tapCell(KioskCalendarItem::Target target, int value = 0)
    {
        w.pumpUntil([&] { return cell(target, value).has_value(); });
        // Looked up once more because the wait only reports that the cell exists. A drawn day
        // outside the allowed dates is a cell too, so tapping it returns true although nothing
        // gets picked.
        const auto found = cell(target, value);
        return found && tapAt(calendar()->mapToScene(found->rect.center()));
    }
    // The name is the item's objectName, which does not depend on the language, so it works where
    // the label is translated or is no text at all.
    bool tapNamed(const QString &name)
    {
        QQuickItem *found = nullptr;
        w.pumpUntil([&] {
            found = screen() ? screen()->findChild<QQuickItem *>(name) : nullptr;
            return found && found->isVisible();
        });
        if (!found)
            qWarning().noquote() << "nothing named" << name;
        return tap(found);
    }
    // The field being answered now, by its id.
    bool atField(const QString &id)
    {
        const bool reached = w.pumpUntil([&] {
            // The index is checked before it is used: -1 cast to size_t would become a huge
            // position in fields().
            return machine() && machine()->step() == kiosk::KioskStep::requiredData && machine()->fieldIndex() >= 0 &&
                   machine()->fields()[size_t(machine()->fieldIndex())].id == id &&
                   qobject_cast<RequiredDataScreen *>(screen()) && screen()->isVisible();
        });
        if (!reached)
            qWarning().noquote() << "not at" << id << "but at step" << int(machine()->step()) << "field"
                                 << machine()->fieldIndex() << textList();
        return reached;
    }
    // Gives the stored answer as text. A question without an answer and one answered with an empty
    // text both give an empty string.
    QString answerText(const QString &id) const
    {
        const auto it = machine()->answers().constFind(id);
        if (it == machine()->answers().cend())
            return {};
        return kiosk::answerValue(it->value);
    }

    // The body the tests are built around. Its counts 2, 0 and 7 differ, so a number on the screen
    // names its row. Only s-1 has sub-services, and only s-1b asks questions: seven, one for each
    // kind of field the walk goes through. Changing their order or number changes the path and the
    // review's row count.
    static Json services()
    {
        // kioskId differs from the screen's id on purpose of the routes: services are fetched by
        // the screen's id, tickets are posted under "kiosk 7", whose space also has to survive the
        // path.
        return dq(
            "{'kioskId': 'kiosk 7', 'branchId': 'b-1', 'companyId': 'company-1', 'printTicket': true,"
            " 'branchName': {'en': 'Main street', 'ar': 'الشارع الرئيسي'},"
            " 'customerTypes': [{'customerTypeId': 'ct-normal', 'isDefault': true},"
            "  {'customerTypeId': 'ct-senior', 'priorityWeight': 5, 'name': {'en': 'Senior', 'ar': 'كبار السن'}}],"
            " 'services': [{'queueBranchServiceId': 's-1', 'displayOrder': 1, 'inQueueCount': 2,"
            "   'serviceText': [{'languageCode': 'en', 'text': 'Accounts'}, {'languageCode': 'ar', 'text': "
            "'الحسابات'}],"
            "   'subServices': [{'queueBranchServiceId': 's-1a', 'displayOrder': 1, 'inQueueCount': 1,"
            "     'serviceText': [{'languageCode': 'en', 'text': 'Open an account'}]},"
            "    {'queueBranchServiceId': 's-1b', 'displayOrder': 2, 'inQueueCount': 4,"
            "     'serviceText': [{'languageCode': 'en', 'text': 'Close an account'}],"
            "     'serviceRequiredData': ["
            "      {'queueBranchServiceRequiredDataId': 'f-name', 'fieldType': 'TEXT', 'isRequired': true,"
            "       'fieldName': {'en': 'Your name'}},"
            "      {'queueBranchServiceRequiredDataId': 'f-phone', 'fieldType': 'PHONE', 'isRequired': true,"
            "       'fieldName': {'en': 'Phone'}},"
            "      {'queueBranchServiceRequiredDataId': 'f-topics', 'fieldType': 'MULTI_SELECT',"
            "       'fieldName': {'en': 'Topics'}, 'options': [{'value': 'cards', 'label': {'en': 'Cards'}},"
            "       {'value': 'loans', 'label': {'en': 'Loans'}}, {'value': 'savings', 'label': {'en': 'Savings'}}]},"
            "      {'queueBranchServiceRequiredDataId': 'f-member', 'fieldType': 'BOOLEAN',"
            "       'fieldName': {'en': 'Already a member?'}},"
            "      {'queueBranchServiceRequiredDataId': 'f-day', 'fieldType': 'DATE', 'fieldName': {'en': 'Since'},"
            "       'validations': [{'ruleCode': 'MIN_DATE', 'ruleValue': '2026-01-10'},"
            "       {'ruleCode': 'MAX_DATE', 'ruleValue': '2026-02-05'}]},"
            "      {'queueBranchServiceRequiredDataId': 'f-visit', 'fieldType': 'DATETIME',"
            "       'fieldName': {'en': 'Next visit'}},"
            "      {'queueBranchServiceRequiredDataId': 'f-file', 'fieldType': 'FILE', 'fieldName': {'en': 'Your "
            "ID'}}]}]},"
            "  {'queueBranchServiceId': 's-2', 'displayOrder': 2, 'inQueueCount': 0, 'isBookableOnline': true,"
            "   'serviceText': [{'languageCode': 'en', 'text': 'Post'}, {'languageCode': 'ar', 'text': 'البريد'}]},"
            "  {'queueBranchServiceId': 's-3', 'displayOrder': 3, 'inQueueCount': 7,"
            "   'serviceText': [{'languageCode': 'en', 'text': 'Loans'}, {'languageCode': 'ar', 'text': 'القروض'}]}]}");
    }

    static Json ticketBody()
    {
        // The values the ticket screen is compared with: prefix and number appear as "A-12", the
        // people ahead as "3", the minutes as "9 min", and the QR code carries ticketReference.
        return dq("{'ticket': {'ticketId': 't-1', 'queueBranchServiceId': 's-1b', 'ticketPrefix': 'A',"
                  " 'ticketNumber': 12, 'ticketReference': 'REF-1'}, 'waitingTicketsAhead': 3,"
                  " 'estimatedWaitingMinutes': 9}");
    }

    // The jobs the private print server has finished.
    int completedJobs() const
    {
        // Asks the private server through its socket, not the system's own. lpstat prints one line
        // for each finished job.
        QProcess lpstat;
        lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-h"), cups.socketPath(), QStringLiteral("-W"),
                                                QStringLiteral("completed"), QStringLiteral("-o")});
        // Gives -1 when lpstat cannot be started or takes longer than 20 seconds, a value no real
        // count can have.
        if (!lpstat.waitForFinished(20000))
            return -1;
        // Empty parts are skipped because the output ends in a line break: "a\nb\n" counts 2, not
        // 3.
        return int(
            QString::fromUtf8(lpstat.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }

    // The base design with a test's differences laid over it; without an argument the base stays
    // as it is.
    Json configuration(const char *extra = "{}") const
    {
        Json config = dq("{'languages': ['en', 'ar'], 'defaultLanguage': 'en', 'design': {'template': 'paper'},"
                         " 'steps': {'welcome': {'isEnabled': true, 'clock': {'enabled': true, 'position': 'topRight'},"
                         "   'title': {'en': 'Welcome', 'ar': 'أهلا بكم'}, 'description': {'en': 'Take a ticket',"
                         "   'ar': 'خذ تذكرة'}},"
                         "  'services': {'waiting': {'enabled': true}}, 'ticket': {'done': {'idleSeconds': 15,"
                         "   'countdown': true}}}}");
        // The path of the picture that init() serves as logo.png.
        config["logoUrl"] = "/media/logo.png";
        // A merge patch goes into nested objects and replaces only what it names: {'steps':
        // {'ticket': {'qr': {'enabled': true}}}} adds the code and leaves the ticket's 15 idle
        // seconds alone. A list is replaced whole, and a null removes its key.
        config.merge_patch(dq(extra));
        return config;
    }

    // The kiosk assigned to the paired screen, the main screen started on a window of that size.
    bool startWith(const Json &config, QSize size)
    {
        // Pairing and assignment are in place at the server before the main screen starts, so the
        // kiosk is there to be fetched on the first start.
        w.pairAtTheServer(QStringLiteral("FAKE-REG-0001"), kScreenId);
        Json object = dq("{'publishedRefId': 'ref-kiosk', 'content': {}}");
        object["content"]["configuration"] = config;
        // A media assignment is taken for its envelope, then its type, id and object are
        // overwritten with the kiosk's.
        Json body = mediaAssignment(QStringLiteral("/media/x"), QStringLiteral("r"));
        // Has to equal the name under which initTestCase() registers the view; otherwise this
        // test's factory is not the one used.
        body["objectType"] = "qms-kiosk-design";
        body["objectId"] = "K-1";
        body["assignedObject"] = object;
        w.server->setAssignment(kScreenId, body);
        w.stage = std::make_unique<ContentStage>(size);
        MainVitrana *created = w.createScreen();
        // Attached before start(), so the signal is counted even if it comes during that call.
        QSignalSpy finished(created, &MainVitrana::initializeAppFinished);
        created->start();
        if (!w.pumpUntil([&] { return finished.count() >= 1; }))
            return false;
        // Initialization being over does not mean the kiosk is up: the window must be exposed to
        // draw and take touches, and the slot must hold the kiosk's view.
        return QTest::qWaitForWindowExposed(window()) && w.pumpUntil([&] { return view() != nullptr; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        // Before the first printing call of the process: it keeps the print server it finds first.
        QVERIFY2(cups.start(scratch.filePath(QStringLiteral("cups"))), qPrintable(cups.why()));
        // The device comes back as a bare pointer, and the fixture takes ownership of it.
        touchDevice.reset(QTest::createTouchDevice());
        // The staged families (assets/fonts) come with the kiosk's documents.
        registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"));
        // The app's own registration is copied and only its factory swapped, so everything else
        // about the view type stays as in the app.
        ContentViewType type = kioskDesignView();
        // Runs for each view created, long after this function has returned, which is why it calls
        // stateOptions() then and captures only this.
        type.create = [this](const ContentArgs &args) -> QObject * {
            return new KioskDesignView(args, stateOptions());
        };
        // Stays registered for the rest of the process; the tests share it and differ only in what
        // stateOptions() returns.
        ContentViewRegistry::instance().registerView(QStringLiteral("qms-kiosk-design"), type);
    }

    void cleanupTestCase() { cups.stop(); }

    void init()
    {
        // This state belongs to the class and not to an object, so it would otherwise carry over
        // from one test to the next.
        kiosk::KioskAssets::resetForTests();
        kioskLines.clear();
        // Set before setUp(), which builds the world from it.
        w.showsContent = true;
        QVERIFY(w.setUp());
        w.serveMedia(QStringLiteral("logo.png"), solidPng(kLogo, QSize(240, 96)));
        // Put in a subfolder so that the visitor has to open a folder before reaching the file.
        QVERIFY(writeFile(scratch.filePath(QStringLiteral("usb/scans/id.pdf")), kIdBytes));
        QVERIFY(writeFile(scratch.filePath(QStringLiteral("usb/photo.png")), solidPng(kLogo, QSize(8, 8))));
        // Listens before any test calls startWith(), because the port is read when the view is
        // created.
        kioskServer = std::make_unique<FakeKioskServer>();
        QVERIFY(kioskServer->listen());
        http = std::make_unique<HttpClient>();
        // The normal answer. A test that wants another sets the same route again before
        // startWith().
        kioskServer->setRoute("GET", FakeKioskServer::servicesPath(kScreenId), FakeKioskServer::success(services()));
    }

    void cleanup()
    {
        // Users go before what they use: the main screen and the stage with its view first, then
        // the client and the server the view talks to, and the world with its clock last. QtTest
        // also runs this after a failed test, when some of these may not exist yet; resetting an
        // empty pointer does nothing.
        w.screen.reset();
        w.stage.reset();
        http.reset();
        kioskServer.reset();
        w.tearDown();
    }

    void welcomeInItsDesign_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        // The scale is the smaller of 540/1080 = 0.5 and 1000/1920 = 0.52, so the canvas takes 540
        // by 960 and leaves bars of 20 pixels above and below.
        QTest::newRow("portrait, letterboxed above and below") << QSize(540, 1000) << "en";
        // The same turned round: 1000/1920 = 0.52 and 540/1080 = 0.5 give 960 by 540, with bars of
        // 20 pixels left and right.
        QTest::newRow("landscape, letterboxed at the sides") << QSize(1000, 540) << "en";
        QTest::newRow("arabic, right to left") << QSize(540, 1000) << "ar";
    }
    void welcomeInItsDesign()
    {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        const bool landscape = size.width() > size.height();
        const bool rtl = language == QLatin1String("ar");
        Json config = configuration();
        // Set as the default language, so the welcome screen comes up in it without a tap.
        config["defaultLanguage"] = language.toStdString();
        QVERIFY(startWith(config, size));
        QVERIFY(atStep(kiosk::KioskStep::welcome));
        QCOMPARE(machine()->language(), language);
        // The logo arrives from the management server.
        QImage shot;
        // The logo is loaded over HTTP and may come after the first frames. Each poll grabs again,
        // and shot keeps the picture that first had the logo; the pixel checks below all measure
        // that one.
        QVERIFY(w.pumpUntil([&] {
            shot = w.stage->grab();
            return pixelsNear(shot, shot.rect(), kLogo, 30) > 200;
        }));
        keepImage(shot, QStringLiteral("kioskwalk-welcome-") + QString::fromLatin1(QTest::currentDataTag()));

        // The canvas: the fixed size scaled uniformly into the window and centred, the backdrop around it.
        QQuickItem *canvas = screen()->parentItem();
        const QSizeF canvasSize = landscape ? QSizeF(1920, 1080) : QSizeF(1080, 1920);
        // The screen keeps its design size in any window; the scaling happens in its parent, the
        // canvas measured next.
        QCOMPARE(screen()->size(), canvasSize);
        const QRect placed = sceneRect(canvas);
        const double scale = std::min(size.width() / canvasSize.width(), size.height() / canvasSize.height());
        QVERIFY2(std::abs(placed.width() - canvasSize.width() * scale) <= 1,
                 qPrintable(QString::number(placed.width())));
        // One pixel of slack for whole numbers: a canvas on rows 20 to 979 has its integer centre
        // at 499, while half of 1000 is 500.
        QVERIFY(std::abs(placed.center().x() - size.width() / 2.0) <= 1);
        QVERIFY(std::abs(placed.center().y() - size.height() / 2.0) <= 1);
        const QRect barA =
            landscape ? QRect(0, 0, placed.left(), size.height()) : QRect(0, 0, size.width(), placed.top());
        // right() and bottom() are the last pixels inside, so the second bar starts one further.
        // With the canvas ending at row 979 of 1000, it starts at 980 and is 1000 - 979 - 1 = 20
        // high.
        const QRect barB = landscape ? QRect(placed.right() + 1, 0, size.width() - placed.right() - 1, size.height())
                                     : QRect(0, placed.bottom() + 1, size.width(), size.height() - placed.bottom() - 1);
        // Keeps the next checks from passing on nothing: an empty bar would hold no ink either.
        QVERIFY(barA.width() > 10 && barA.height() > 10 && barB.width() > 10 && barB.height() > 10);
        // The bars hold only the backdrop: its base or a glow, never ink of the screen.
        for (const QRect &bar : {barA, barB}) {
            const int area = bar.width() * bar.height();
            QVERIFY2(pixelsNear(shot, bar, kInk, 60) == 0, "ink in a bar");
            // The glows get a wider tolerance than the base, since they fade into it and show
            // shades in between. In a bar of 540 by 20 the three counts must exceed 5400.
            QVERIFY2(pixelsNear(shot, bar, kBase, 40) + pixelsNear(shot, bar, QColor(0xF2, 0xB1, 0x34), 90) +
                             pixelsNear(shot, bar, kAccent, 90) >
                         area / 2,
                     "no backdrop in a bar");
        }
        // The glows tint their corners: the upper one warmer at the top right, the lower one at the bottom left.
        const QColor topLeft = shot.pixelColor(3, 3);
        // width - 4 mirrors the 3 on the left: three pixels remain beyond it on either side.
        const QColor topRight = shot.pixelColor(size.width() - 4, 3);
        const QColor bottomLeft = shot.pixelColor(3, size.height() - 4);
        // Warmer is measured as less blue. If the top left were the plain base with blue 234, the
        // top right would have to be below 226.
        QVERIFY2(topRight.blue() < topLeft.blue() - 8, qPrintable(topRight.name() + topLeft.name()));
        QVERIFY2(bottomLeft.green() < topLeft.green() - 8, qPrintable(bottomLeft.name() + topLeft.name()));

        // Language buttons in the accent; the title in the ink.
        for (const char *code : {"en", "ar"}) {
            QQuickItem *button = screen()->findChild<QQuickItem *>(QStringLiteral("language:") + QLatin1String(code));
            QVERIFY2(button && button->isVisible(), code);
            // A third of the area is enough, because the label and the shape of the button take
            // their share: a button of 200 by 60 needs more than 4000 accent pixels.
            QVERIFY(pixelsNear(shot, sceneRect(button), kAccent, 30) >
                    sceneRect(button).width() * sceneRect(button).height() / 3);
        }
        const QString title = rtl ? u"أهلا بكم"_qs : QStringLiteral("Welcome");
        KTextItem *heading = text(title);
        QVERIFY2(heading, qPrintable(textList().join(QLatin1Char('|'))));
        QVERIFY(pixelsNear(shot, sceneRect(heading), kInk, 40) > 50);

        // The clock shows the wall time; logo and clock in the corners of the language's direction.
        KTextItem *clock = nullptr;
        // Accepts 9:00 to 9:09 with or without a leading zero, and refuses 19:05 or 9:10. The
        // test's clock thus may run on for some minutes before the picture is taken.
        for (KTextItem *item : texts())
            if (QRegularExpression(QStringLiteral("^0?9:0[0-9]$")).match(item->text()).hasMatch())
                clock = item;
        QVERIFY2(clock, qPrintable(textList().join(QLatin1Char('|'))));
        const QRect clockRect = sceneRect(clock);
        // Both sides are truth values: right of the centre when reading left to right, left of it
        // otherwise.
        QCOMPARE(clockRect.center().x() > placed.center().x(), !rtl);
        int logoLeft = 0;
        int logoRight = 0;
        // Only the top eighth of the canvas is searched, 120 rows of 960, so the logo has to stand
        // in a top corner to be counted.
        for (int y = placed.top(); y < placed.top() + placed.height() / 8; ++y)
            for (int x = placed.left(); x <= placed.right(); ++x)
                if (colourNear(shot.pixel(x, y), kLogo, 30))
                    ++(x < placed.center().x() ? logoLeft : logoRight);
        // Besides enough pixels on the expected side, there must be none on the other, which a
        // centred or twice drawn logo would fail.
        QVERIFY2((rtl ? logoRight : logoLeft) > 200 && (rtl ? logoLeft : logoRight) == 0,
                 qPrintable(QStringLiteral("%1 %2").arg(logoLeft).arg(logoRight)));
        QCOMPARE(view()->rightToLeft(), rtl);
        if (rtl) {
            // Shaped and whole: the title laid out right to left, the tails of its letters reaching below the
            // line box are drawn, not cut at its edge.
            QVERIFY(heading->rightToLeft());
            const QRect box = sceneRect(heading);
            // A band just under the line box: for a box on rows 100 to 139 it covers rows 141 to
            // 150. Ink there can only be drawn if the text is not clipped to its box.
            const QRect below(box.left(), box.bottom() + 2, box.width(), box.height() / 4);
            QVERIFY2(pixelsNear(shot, below, kInk, 60) > 20, "the title is cut at its line box");
        }
        if (landscape) {
            // The split: the heading in the start column, the language buttons in the end column.
            const QRect button = sceneRect(screen()->findChild<QQuickItem *>(QStringLiteral("language:en")));
            QVERIFY2(sceneRect(heading).right() < button.left(), "the heading runs into the buttons");
            // The end column may begin a little before the middle: up to an eighth of the canvas
            // width, 120 of 960 pixels.
            QVERIFY(button.left() > placed.center().x() - placed.width() / 8);
        }

        // The screenshot the server receives is the window's own picture.
        const QImage uploaded = w.uploadedScreenshot();
        QVERIFY(!uploaded.isNull());
        // Grabbed anew, because the welcome screen may have changed since shot was taken.
        const QImage now = w.stage->grab();
        // The upload is brought to the window's size first, so a picture sent at another
        // resolution can be compared. The limit leaves room for small differences such as those
        // from scaling.
        QVERIFY2(differingShare(now, uploaded.scaled(now.size())) < 0.01, "screen and screenshot differ");
        // The steps after the welcome screen are walked only in the portrait Arabic row.
        if (!rtl || landscape)
            return;

        // The steps after it mirror too: the services' names stand at the right, their counts at the left.
        QVERIFY(tapNamed(QStringLiteral("language:ar")));
        QVERIFY(atStep(kiosk::KioskStep::priority));
        QVERIFY(tapText(u"كبار السن"_qs));
        QVERIFY(atStep(kiosk::KioskStep::services));
        KTextItem *name = nullptr;
        QVERIFY(w.pumpUntil([&] { return (name = text(u"الحسابات"_qs)) != nullptr; }));
        const QRect nameRect = sceneRect(name);
        // The waiting count of s-1, the only 2 among the three services, so it belongs to the same
        // row as the name.
        const QRect countRect = sceneRect(text(QStringLiteral("2")));
        QVERIFY2(nameRect.left() > countRect.right(), "the row is not mirrored");
        QVERIFY(nameRect.right() > placed.center().x());
        keepShot("services-arabic");
    }

    // A visitor from the welcome screen to a printed ticket and back, every move a finger on the window.
    void aVisitorsWholePath()
    {
        // Tickets go under the kioskId from the services body, not under the screen's id.
        const QString tickets = FakeKioskServer::ticketsPath(QStringLiteral("kiosk 7"));
        kioskServer->setRoute("POST", tickets, FakeKioskServer::success(ticketBody()));
        // Only the differences from the base: the QR code on the ticket and an edit button in the
        // review.
        QVERIFY(startWith(configuration("{'steps': {'ticket': {'qr': {'enabled': true}}, 'review': {'editButton': "
                                        "{'style': 'outline', 'label': {'en': 'Edit'}}}}}"),
                          QSize(540, 960)));
        QVERIFY(atStep(kiosk::KioskStep::welcome));
        QVERIFY(tapNamed(QStringLiteral("language:en")));

        // Priority: the one non-default type.
        QVERIFY(atStep(kiosk::KioskStep::priority));
        QVERIFY(tapText(QStringLiteral("Senior")));
        QVERIFY(atStep(kiosk::KioskStep::services));
        // The choice has to be stored in the machine, not merely have led to the next step.
        QCOMPARE(machine()->customerType()->customerTypeId, QStringLiteral("ct-senior"));

        // Services as rows with their waiting counts; a count the hub changes is drawn again.
        auto *table = screenAs<ServicesScreen>();
        QVERIFY(table && !table->plan().grid);
        // Holds the bottom of the row before, so each name must begin below the one above it; -1
        // lets the first row start at the very top.
        int rowTop = -1;
        for (const char *name : {"Accounts", "Post", "Loans"}) {
            QVERIFY2(text(QLatin1String(name)), name);
            const QRect row = sceneRect(text(QLatin1String(name)));
            QVERIFY2(row.top() > rowTop, name);
            rowTop = row.bottom();
        }
        QVERIFY(text(QStringLiteral("7")) && !text(QStringLiteral("23")));
        // Pushed again at each poll, so the result does not hang on whether the view was already
        // listening at the first push. The message carries the count itself and not a change to
        // it, so repeats do no harm.
        QVERIFY(w.pumpUntil([&] {
            kioskServer->pushQueueCount(dq("{'queueBranchServiceId': 's-3', 'waitingCount': 23}"));
            return text(QStringLiteral("23")) != nullptr;
        }));
        QVERIFY(!text(QStringLiteral("7")));
        keepShot("services");

        // Sub-services, then the service's questions.
        QVERIFY(tapText(QStringLiteral("Accounts")));
        // Waited for by text: the sub-services belong to the choice of a service, so the step
        // alone would not tell that they are drawn.
        QVERIFY(w.pumpUntil([&] { return text(QStringLiteral("Close an account")) != nullptr; }));
        QVERIFY(text(QStringLiteral("Open an account")));
        QVERIFY(tapText(QStringLiteral("Close an account")));

        // Text on the letters keyboard.
        QVERIFY(atField(QStringLiteral("f-name")));
        // One key that must be there and one that must not tell the letters keyboard from the
        // digits pad.
        QVERIFY(hasKey(QStringLiteral("q")) && !hasKey(QStringLiteral("+")));
        // Left incomplete on purpose of the later edit: the review step adds a "b" and expects
        // "bob", which shows that the edit starts from the stored answer.
        QVERIFY(typeKeys(QStringLiteral("bo")));
        keepShot("text");
        QCOMPARE(machine()->fieldText().text, QStringLiteral("bo"));
        QVERIFY(tapKey({}, kiosk::KeyAct::next));

        // The digits pad with its plus.
        QVERIFY(atField(QStringLiteral("f-phone")));
        QVERIFY(hasKey(QStringLiteral("+")) && !hasKey(QStringLiteral("q")));
        QVERIFY(typeKeys(QStringLiteral("+4917012345")));
        QCOMPARE(machine()->fieldText().text, QStringLiteral("+4917012345"));
        QVERIFY(tapKey({}, kiosk::KeyAct::next));

        // Options: two chosen, the badge says so in the plural.
        QVERIFY(atField(QStringLiteral("f-topics")));
        QVERIFY(tapNamed(QStringLiteral("option-cards")));
        // Waiting for the count makes sure the first choice has arrived before the second tap is
        // aimed.
        QVERIFY(w.pumpUntil([&] { return text(QStringLiteral("1 option chosen")) != nullptr; }));
        QVERIFY(tapNamed(QStringLiteral("option-savings")));
        QVERIFY(w.pumpUntil([&] { return text(QStringLiteral("2 options chosen")) != nullptr; }));
        keepShot("options");
        QVERIFY(tapNamed(QStringLiteral("next")));

        // Yes or no answers at once.
        QVERIFY(atField(QStringLiteral("f-member")));
        // Has no tap on next after it: the answer itself must lead to the following question.
        QVERIFY(tapNamed(QStringLiteral("yes")));

        // The calendar keeps its bounds: the 9th is before the earliest day and picks nothing.
        QVERIFY(atField(QStringLiteral("f-day")));
        // True here means that the cell was there and was touched, not that a day was chosen.
        QVERIFY(tapCell(KioskCalendarItem::Target::day, 9));
        // A pick that must not happen cannot be waited for, so the events get some time to run
        // before the draft is checked. Either no draft or one without a value is right.
        w.settle(10);
        QVERIFY(!machine()->dateDraft() || !machine()->dateDraft()->value());
        QVERIFY(tapCell(KioskCalendarItem::Target::day, 20));
        QVERIFY(w.pumpUntil([&] { return machine()->dateDraft() && machine()->dateDraft()->value(); }));
        QVERIFY(tapNamed(QStringLiteral("next")));

        // A day and an hour: the time picker steps the hour on from the clock's.
        QVERIFY(atField(QStringLiteral("f-visit")));
        QVERIFY(tapCell(KioskCalendarItem::Target::day, 16));
        QVERIFY(w.pumpUntil([&] { return screen()->findChild<KioskTimePickerItem *>() != nullptr; }));
        // Looked up at each use, since the picker may be replaced when the date or the hour
        // changes.
        const auto picker = [&] { return screen()->findChild<KioskTimePickerItem *>(); };
        QVERIFY(w.pumpUntil([&] { return picker() && machine()->dateDraft() && machine()->dateDraft()->value(); }));
        const QString hourBefore = picker()->hourText();
        // The first button that belongs to the hour and steps upwards; the others step down or
        // belong to the minutes.
        for (const KioskTimePickerItem::Button &button : picker()->buttons())
            if (button.hour && button.step > 0) {
                QVERIFY(tapAt(picker()->mapToScene(button.rect.center())));
                break;
            }
        QVERIFY(w.pumpUntil([&] { return picker() && picker()->hourText() != hourBefore; }));
        // Wraps at midnight: from 9 the hour goes to 10, from 23 to 0.
        QCOMPARE(picker()->hourText().toInt(), (hourBefore.toInt() + 1) % 24);
        keepShot("datetime");
        QVERIFY(tapNamed(QStringLiteral("next")));

        // A file from the kiosk's own picker: into a folder, the file, the question again with its name.
        QVERIFY(atField(QStringLiteral("f-file")));
        QVERIFY(tapNamed(QStringLiteral("file")));
        // The picker does not change the step, so the machine's picking() and the folder's name
        // tell that it is open.
        QVERIFY(w.pumpUntil([&] { return machine()->picking() && text(QStringLiteral("scans")); }));
        keepShot("picker");
        QVERIFY(tapText(QStringLiteral("scans")));
        QVERIFY(tapText(QStringLiteral("id.pdf")));
        // atField() accepts only the question's own screen, so this also proves that the picker
        // has closed.
        QVERIFY(atField(QStringLiteral("f-file")));
        QVERIFY(!machine()->picking());
        QVERIFY(w.pumpUntil([&] { return text(QStringLiteral("id.pdf")) != nullptr; }));
        // Looked at before next is tapped, while the answer is still pending. get_if() gives null
        // if the pending answer is of another kind.
        const auto *file = std::get_if<kiosk::KioskFile>(&machine()->pendingAnswer());
        QVERIFY(file && file->fileName == QStringLiteral("id.pdf") && file->bytes == kIdBytes);
        QVERIFY(tapNamed(QStringLiteral("next")));

        // The review: the name edited from its row, then the ticket.
        QVERIFY(atStep(kiosk::KioskStep::review));
        QCOMPARE(answerText(QStringLiteral("f-phone")), QStringLiteral("+4917012345"));
        // The chosen option values joined by a comma; "loans", which lies between them in the
        // list, must be absent.
        QCOMPARE(answerText(QStringLiteral("f-topics")), QStringLiteral("cards,savings"));
        QVERIFY(answerText(QStringLiteral("f-day")).startsWith(QStringLiteral("2026-01-20")));
        keepShot("review");
        auto *review = screenAs<ReviewScreen>();
        // Seven questions and one more row ahead of them, so rows()[1] is the first question, the
        // name.
        QVERIFY(review && review->rows().size() == 8);
        QVERIFY(tap(review->rows()[1].edit));
        QVERIFY(atField(QStringLiteral("f-name")));
        QVERIFY(typeKeys(QStringLiteral("b")));
        QVERIFY(tapKey({}, kiosk::KeyAct::next));
        // Leaving an edited field must come back to the review and not go on to the phone
        // question, which would follow in the normal order.
        QVERIFY(atStep(kiosk::KioskStep::review));
        QCOMPARE(answerText(QStringLiteral("f-name")), QStringLiteral("bob"));
        // Nothing may be sent until the visitor asks for the ticket; going through the review and
        // editing must not issue one.
        QVERIFY(kioskServer->requests("POST", tickets).isEmpty());
        // Counted before the tap, because printing may begin as soon as the ticket is issued.
        const int jobsBefore = completedJobs();
        QVERIFY(tap(screenAs<ReviewScreen>()->getTicketButton()));

        // The ticket: number, ahead and wait, the code of its reference, the countdown from the start side.
        QVERIFY(atStep(kiosk::KioskStep::ticket));
        // Exactly one request, since each further one would issue another ticket.
        QCOMPARE(kioskServer->requests("POST", tickets).size(), 1);
        const QString sent = QString::fromUtf8(kioskServer->requests("POST", tickets).first().body);
        QVERIFY2(sent.contains(QStringLiteral("s-1b")) && sent.contains(QStringLiteral("+4917012345")),
                 qPrintable(sent));
        auto *ticket = screenAs<TicketScreen>();
        QVERIFY(ticket);
        QCOMPARE(ticket->numberText()->text(), QStringLiteral("A-12"));
        QCOMPARE(ticket->aheadText()->text(), QStringLiteral("3"));
        QCOMPARE(ticket->waitText()->text(), QStringLiteral("9 min"));
        QVERIFY(ticket->qr());
        keepShot("ticket");
        // Reads the code from the drawn pixels, cropped to its item, so size and contrast are
        // tested along with the content.
        QCOMPARE(readCodes(w.stage->grab().copy(sceneRect(ticket->qr())), scratch.path(), 40), QStringLiteral("REF-1"));
        CountdownBarItem *bar = ticket->countdown();
        QVERIFY(bar);
        const QRect track = sceneRect(bar);
        // Two points on the bar, a tenth of its width in from either end and just above its lower
        // edge.
        const QPoint nearStart(track.left() + track.width() / 10, track.bottom() - 2);
        const QPoint nearEnd(track.right() - track.width() / 10, track.bottom() - 2);
        // Taken before the wait, as the reference for a bar that is still nearly full.
        const QImage full = w.stage->grab();
        // With 15 idle seconds, below 0.5 means that more than half of them have passed.
        QVERIFY(w.pumpUntil([&] { return machine()->countdown() < 0.5; }, 100));
        // The same item must still be up: ticket, bar and the two points were taken from it, and a
        // rebuilt screen would make the comparison meaningless.
        QCOMPARE(screen(), ticket);
        const QImage half = w.stage->grab();
        QVERIFY2(colourNear(half.pixel(nearStart), full.pixelColor(nearStart), 8), "the start of the bar went");
        QVERIFY2(!colourNear(half.pixel(nearEnd), full.pixelColor(nearEnd), 8), "the end of the bar stayed");

        // One receipt at the print server.
        QVERIFY(w.pumpUntil([&] { return completedJobs() > jobsBefore; }, 10, 20000));
        QVERIFY(readAll(cups.outputPath()).startsWith("%PDF"));
        // One job has arrived; the pause gives an unwanted second one the chance to show up before
        // the exact count is checked.
        w.settle();
        QCOMPARE(completedJobs(), jobsBefore + 1);

        // The welcome screen again when the countdown is over.
        QVERIFY(w.pumpUntil([&] { return machine()->step() == kiosk::KioskStep::welcome; }, 100));
        QVERIFY(atStep(kiosk::KioskStep::welcome));
        QVERIFY(
            w.pumpUntil([&] { return screen()->findChild<QQuickItem *>(QStringLiteral("language:en")) != nullptr; }));
    }

    // The booking screen from the services grid: a reference typed and refused in red, then one scanned.
    void aBookingTypedThenScanned()
    {
        // Each reference has its own path, so the requests received tell which of the two was
        // sent.
        const QString typed = FakeKioskServer::checkInPath(QStringLiteral("BK7"));
        const QString scanned = FakeKioskServer::checkInPath(QStringLiteral("BK-7781"));
        kioskServer->setRoute(
            "POST", typed,
            FakeKioskServer::refusal(404, "No booking with this reference", "BOOKING_NOT_FOUND", "BookingNotFound"));
        Json issued = ticketBody();
        // Made to match the scanned code, so the reference on the ticket at the end can only come
        // from this answer.
        issued["ticket"]["ticketReference"] = "BK-7781";
        kioskServer->setRoute("POST", scanned, FakeKioskServer::success(issued));
        // With priority switched off, the language tap must lead straight to the services.
        QVERIFY(startWith(configuration("{'steps': {'priority': {'isEnabled': false}, 'services': {'layout': 'grid', "
                                        "'footer': {'enabled': true}}}}"),
                          QSize(540, 960)));
        QVERIFY(atStep(kiosk::KioskStep::welcome));
        QVERIFY(tapNamed(QStringLiteral("language:en")));

        // The services as tiles.
        QVERIFY(atStep(kiosk::KioskStep::services));
        auto *grid = screenAs<ServicesScreen>();
        QVERIFY(grid && grid->plan().grid);
        // Only the three top services become tiles; the sub-services of s-1 do not.
        QCOMPARE(grid->list()->childItems().size(), 3);
        const QRect accounts = sceneRect(text(QStringLiteral("Accounts")));
        const QRect post = sceneRect(text(QStringLiteral("Post")));
        // Same row within the height of a name, and the first tile to the left of the second: a
        // real grid, not rows under another flag.
        QVERIFY(std::abs(accounts.center().y() - post.center().y()) < accounts.height());
        QVERIFY(accounts.right() < post.left());
        keepShot("grid");
        QVERIFY(tapText(QStringLiteral("I have a booking")));

        // Typed on the reference keyboard: refused, the sentence in red.
        QVERIFY(atStep(kiosk::KioskStep::booking));
        QVERIFY(typeKeys(QStringLiteral("BK7")));
        QCOMPARE(machine()->bookingRef(), QStringLiteral("BK7"));
        QVERIFY(tapKey({}, kiosk::KeyAct::next));
        // The refusal comes back over HTTP, so the error text may appear well after the key was
        // tapped.
        QVERIFY(w.pumpUntil([&] {
            auto *booking = screenAs<BookingScreen>();
            return booking && booking->errorText() && booking->errorText()->isVisible();
        }));
        QVERIFY(!kioskServer->requests("POST", typed).isEmpty());
        KTextItem *error = screenAs<BookingScreen>()->errorText();
        QVERIFY(!error->text().isEmpty());
        const QImage shot = w.stage->grab();
        keepImage(shot, QStringLiteral("kioskwalk-booking"));
        // Counts red pixels inside the sentence's own rectangle, so red elsewhere on the screen
        // does not help.
        QVERIFY2(pixelsNear(shot, sceneRect(error), QColor(0xDC, 0x26, 0x26), 50) > 30, qPrintable(error->text()));

        // Scanned: fast keys to the window, ending in Enter.
        for (const char key : QByteArray("BK-7781"))
            QTest::keyClick(window(), key);
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(w.pumpUntil([&] { return !kioskServer->requests("POST", scanned).isEmpty(); }));
        // Read as a scan: the keys never reached the reference field one by one.
        QCOMPARE(kioskLines.filter(QStringLiteral("scanned \"BK-7781\"")).size(), 1);
        QVERIFY(atStep(kiosk::KioskStep::ticket));
        QCOMPARE(screenAs<TicketScreen>()->numberText()->text(), QStringLiteral("A-12"));
        // The reference comes from the server's answer, so the check-in reply was taken over as
        // the ticket.
        QCOMPARE(machine()->ticket()->reference, QStringLiteral("BK-7781"));
    }

    void messageScreens_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The first column selects how the server fails, the second is the exact English sentence
        // the screen must show.
        QTest::newRow("out of service") << "outOfService"
                                        << "This kiosk is out of service. Please ask our staff for help";
        QTest::newRow("not set up") << "notSetUp"
                                    << "This kiosk is not set up yet. Please ask our staff for help";
        QTest::newRow("load failure") << "loadError"
                                      << "Services are unavailable right now";
    }
    void messageScreens()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = FakeKioskServer::servicesPath(kScreenId);
        // Three different failures: the kiosk is unknown to the server, the hub refuses the join
        // although the services load, or the services answer with a server error. They are set
        // after init() and before startWith(), so the first load already meets them.
        if (kind == QLatin1String("outOfService"))
            kioskServer->setRoute("GET", path, FakeKioskServer::refusal(404, "gone", nullptr, "KioskNotFound"));
        else if (kind == QLatin1String("notSetUp"))
            kioskServer->setJoinReply(QStringLiteral("JoinKiosk"), dq("{'joined': false, 'reason': 'not set up'}"));
        else
            kioskServer->setRoute("GET", path, FakeResponse::failure(503));
        QVERIFY(startWith(configuration(), QSize(540, 960)));
        KTextItem *shown = nullptr;
        QVERIFY(w.pumpUntil([&] {
            shown = screen() ? screen()->findChild<KTextItem *>(QStringLiteral("message")) : nullptr;
            return shown && shown->isVisible() && shown->text() == message;
        }));
        QVERIFY(pixelsNear(w.stage->grab(), sceneRect(shown), kInk, 60) > 30);
        QQuickItem *retry = screen()->findChild<QQuickItem *>(QStringLiteral("retry"));
        // Only a failed load offers another try; in the other two cases the button must not exist
        // at all.
        QCOMPARE(retry != nullptr, kind == QLatin1String("loadError"));
        if (!retry)
            return;
        QCOMPARE(retry->findChild<KTextItem *>()->text(), QStringLiteral("Try again"));
        // The server recovers before the tap, so the retry finds a working route.
        kioskServer->setRoute("GET", path, FakeKioskServer::success(services()));
        // Compared as more than before, not as exactly one more, because the number of fetches
        // until now is not fixed.
        const qsizetype fetches = kioskServer->requests("GET", path).size();
        QVERIFY(tap(retry));
        QVERIFY(w.pumpUntil([&] { return kioskServer->requests("GET", path).size() > fetches; }));
        // A successful retry replaces the message screen with the first step, without a restart of
        // the main screen.
        QVERIFY(atStep(kiosk::KioskStep::welcome));
    }
};

// Provides main() with an application object and runs the private slots as tests. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestKioskWalk)
#include "tst_kioskwalk.moc"
