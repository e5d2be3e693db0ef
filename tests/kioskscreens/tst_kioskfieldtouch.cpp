// A finger in the answer and booking fields of the kiosk's content view, against the fake kiosk server: a tap
// places the caret and the next key typed on the kiosk's keyboard goes there, a drag selects and the next
// key replaces the selection; the Arabic answer runs right to left, the booking reference never does.
#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

#include "base/qmlmodule.h"
#include "kiosk/kioskstepmachine.h"
#include "kioskscreens/kioskdesignview.h"
#include "kioskscreens/kioskkeyboarditem.h"
#include "kioskscreens/kiosktextfielditem.h"
#include "kioskscreens/requireddatascreen.h"
#include "kioskscreens/ticketscreen.h"
#include "../kiosk/kioskworld.h"
#include "kioskviewstage.h"

// Sends real mouse events to an exposed window and compares two sides of the same edit: the text
// and selection held by the step machine, and the geometry reported by the field that is drawn.
// The test moves the machine to the booking screen or to a service's text question, seeds the text
// with one key press, then taps, types, drags and types again. After each edit it looks the field
// up anew through fieldShowing, because the positions it clicks come from that field's own cursor
// rectangles. The server's route is set before the view is built, and the view is dropped before
// the world it runs on.
PLAYER_IMPORT_QML_MODULE(Kioskscreens);

using namespace kioskscreens;
using kioskscreenstest::dq;
using Json = nlohmann::ordered_json;

namespace {

const QString kScreen = QStringLiteral("screen 1");

// Flattens a value to one string, so that a failed comparison prints the text and both selection
// ends: a caret after the second letter reads "abcd [2, 2]".
QString describe(const kiosk::EditingValue &value)
{
    return QStringLiteral("%1 [%2, %3]").arg(value.text).arg(value.selectionStart).arg(value.selectionEnd);
}

Json payload()
{
    // The single service asks a single TEXT question, so picking it leads to the field under test.
    // Its texts are given in both languages that the data rows use.
    return dq("{'kioskId': 'kiosk 7', 'branchId': 'b-1', 'companyId': 'company-1',"
              " 'customerTypes': [{'customerTypeId': 'ct-normal', 'isDefault': true}],"
              " 'services': [{'queueBranchServiceId': 's-1', 'displayOrder': 1,"
              "   'serviceText': [{'languageCode': 'en', 'text': 'Help'}, {'languageCode': 'ar', 'text': 'Help'}],"
              "   'serviceRequiredData': [{'serviceRequiredDataId': 'f-1', 'fieldType': 'TEXT',"
              "     'fieldName': {'en': 'Name', 'ar': 'Name'}}]}]}");
}

} // namespace

// QObject has to stay the first base for moc. The stage is a private base that supplies the
// window, the view and machine().
class TestKioskFieldTouch : public QObject, kioskscreenstest::KioskViewStage {
    Q_OBJECT

    KioskWorld w;
    QTemporaryDir recordings;

    void show()
    {
        // Without PLAYER_STAGE_DIR in the environment the asset path shrinks to "/assets" at the
        // file system's root.
        kiosk::QmsKioskWidgetState::Options o = w.stateOptions(
            kScreen, qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets"), recordings.path());
        KioskViewStage::show(std::move(o), dq("{'design': {}, 'languages': ['en', 'ar']}"), QSize(540, 960));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The field of the screen now drawn, once it shows `text` (a layout pass may leave a hidden one behind).
    KioskTextFieldItem *fieldShowing(const kiosk::EditingValue &value)
    {
        // Kept outside the lambda, so the last candidate is still at hand when the pump ends.
        KioskTextFieldItem *field = nullptr;
        w.pump([&] {
            // Cleared on each try: the screen may have been replaced since the last one, and a
            // field found on it must not be used again.
            field = nullptr;
            if (view->screen()) {
                for (KioskTextFieldItem *item : view->screen()->findChildren<KioskTextFieldItem *>()) {
                    if (item->isVisible() && item->width() > 0)
                        field = item;
                }
            }
            return field && field->value() == value;
        });
        // Grabbing renders a frame at once, so the positions read next belong to a layout that has
        // been polished and drawn.
        if (field)
            window->grabWindow();
        // The pump may also end without a match, so the value is checked again; null then fails
        // the caller's QVERIFY.
        return field && field->value() == value ? field : nullptr;
    }

    QPoint at(KioskTextFieldItem *field, int position) const
    {
        // cursorRect is in the field's own coordinates. mapToScene applies every scale and offset
        // above the field, which gives the window position that QTest clicks at.
        return field->mapToScene(field->cursorRect(position).center()).toPoint();
    }

    // Taps the first character key of the screen's keyboard; what it types.
    QString tapFirstCharacterKey()
    {
        auto *keyboard = view->screen()->findChild<KioskKeyboardItem *>();
        if (!keyboard)
            return {};
        for (const KioskKeyboardItem::PlacedKey &placed : keyboard->keys()) {
            // Passes over control keys, blank keys such as space, and keys whose text starts with
            // U+25CC, the dotted circle that carries a lone combining mark. What is left types
            // visible text that can be looked for in the field.
            if (placed.key.act != kiosk::KeyAct::character || placed.key.text.trimmed().isEmpty() ||
                placed.key.text.startsWith(QChar(0x25CC)))
                continue;
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, keyboard->mapToScene(placed.rect.center()).toPoint());
            return placed.key.text;
        }
        // An empty result means that no keyboard or no suitable key was found; the caller checks
        // for it before using the text.
        return {};
    }

private Q_SLOTS:
    void init()
    {
        kiosk::KioskAssets::resetForTests();
        QVERIFY(w.setUp());
        w.server->setRoute("GET", FakeKioskServer::servicesPath(kScreen), FakeKioskServer::success(payload()));
    }

    void cleanup()
    {
        // The view was built from options of w, so it goes before w is torn down.
        reset();
        w.tearDown();
    }

    void aFingerPlacesTheCaretAndSelects_data()
    {
        // The fourth column is expected, not set. The last row sets language and direction apart:
        // Arabic is chosen, yet the field must stay left to right. Each text needs more than two
        // letters, so that position 2 lies inside it.
        QTest::addColumn<bool>("booking");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("English answer") << false << "en"
                                        << "abcd" << false;
        QTest::newRow("Arabic answer runs right to left") << false << "ar" << QStringLiteral("كتاب") << true;
        QTest::newRow("booking reference") << true << "en"
                                           << "BK12" << false;
        QTest::newRow("booking reference in Arabic stays left to right") << true << "ar"
                                                                         << "BK12" << false;
    }
    void aFingerPlacesTheCaretAndSelects()
    {
        QFETCH(bool, booking);
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        show();
        QVERIFY(w.pump([&] { return view->screen() && machine() && machine()->step() == kiosk::KioskStep::welcome; }));
        machine()->afterLanguage(language);
        // The services step has to be reached first, since the next lines take the first service
        // from the feed or open the booking from the footer.
        QVERIFY(w.pump([&] { return machine()->step() == kiosk::KioskStep::services; }));
        if (booking)
            machine()->onFooter(kiosk::FooterKind::booking);
        else
            machine()->pickService(view->state()->feed()->data()->services.front());
        // The machine keeps the booking reference and the answer apart. These two lambdas pick the
        // right one, so the steps below are the same for both fields.
        const auto value = [&] { return booking ? machine()->bookingText() : machine()->fieldText(); };
        const auto key = [&](const kiosk::KeyPress &press) {
            booking ? machine()->onBookingKey(press) : machine()->onKey(press);
        };
        // One key press carries the whole text and leaves the caret behind it: "abcd" gives [4,
        // 4].
        key(kiosk::CharKey{text});
        const int length = int(text.size());
        KioskTextFieldItem *field = fieldShowing({text, length, length});
        QVERIFY(field);
        QVERIFY(booking ? qobject_cast<BookingScreen *>(view->screen()) != nullptr
                        : qobject_cast<RequiredDataScreen *>(view->screen()) != nullptr);
        QCOMPARE(field->rightToLeft(), rightToLeft);
        // The text starts at the reading side: its first position stands right of its last in Arabic.
        QCOMPARE(field->cursorRect(0).left() > field->cursorRect(length).left(), rightToLeft);

        // A tap between the second and third letters puts the caret there; the next key goes in there.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, at(field, 2));
        QCOMPARE(describe(value()), describe({text, 2, 2}));
        field = fieldShowing({text, 2, 2});
        QVERIFY(field);
        // The keyboard may come up later than the field, so this waits for it instead of looking
        // once.
        QTRY_VERIFY(view->screen()->findChild<KioskKeyboardItem *>());
        const QString typed = tapFirstCharacterKey();
        QVERIFY(!typed.isEmpty());
        const QString inserted = text.left(2) + typed + text.mid(2);
        // If the key types "q", "abcd" becomes "abqcd" with the caret at 3. The caret moves by the
        // length of the typed text, which need not be one.
        QCOMPARE(describe(value()), describe({inserted, 2 + int(typed.size()), 2 + int(typed.size())}));

        // A drag from the first to the third position selects; the next key replaces the selection.
        field = fieldShowing(value());
        QVERIFY(field);
        // Both points are taken before the press, while the field still shows the layout they are
        // measured on.
        const QPoint from = at(field, 1), to = at(field, 3);
        QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window.get(), to);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, to);
        // In "abqcd" positions 1 to 3 cover "bq".
        QCOMPARE(describe(value()), describe({inserted, 1, 3}));
        field = fieldShowing({inserted, 1, 3});
        QVERIFY(field);
        // The caret stands at the end where the finger was lifted, not where the drag began.
        QCOMPARE(field->caretRect(), field->cursorRect(3));
        QCOMPARE(tapFirstCharacterKey(), typed);
        // Replacing "bq" in "abqcd" with "q" leaves "aqcd".
        const QString replaced = inserted.left(1) + typed + inserted.mid(3);
        QCOMPARE(value().text, replaced);
        // The edited text must also have reached the value the machine keeps as the answer.
        // std::get throws if the pending answer holds something other than a string.
        QCOMPARE(booking ? machine()->bookingRef() : std::get<QString>(machine()->pendingAnswer()), replaced);
        QVERIFY(fieldShowing(value()));
    }
};

QTEST_MAIN(TestKioskFieldTouch)
#include "tst_kioskfieldtouch.moc"
