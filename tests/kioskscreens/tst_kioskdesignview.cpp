// The kiosk's screens in the content view that owns the kiosk's state, in its own stage: the shipped
// documents, the fake kiosk server, and each step's screen built into the canvas as the visitor moves on.
#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

#include "base/qmlmodule.h"
#include "fakes/fakeplayerengine.h"
#include "kiosk/kioskstepmachine.h"
#include "fakes/testsupport.h"
#include "kioskscreens/kioskdesignview.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/requireddatascreen.h"
#include "kioskscreens/ktextitem.h"
#include "kioskscreens/reviewscreen.h"
#include "kioskscreens/servicesscreen.h"
#include "kioskscreens/ticketscreen.h"
#include "../kiosk/kioskworld.h"
#include "kioskviewstage.h"

PLAYER_IMPORT_QML_MODULE(Kioskscreens);

using namespace kioskscreens;
using kioskscreenstest::dq;
using Json = nlohmann::ordered_json;

namespace {

// The space cannot stand raw in a URL path, so the id also exercises how paths are built.
const QString kScreen = QStringLiteral("screen 1");

// Two services for the two ways through the kiosk: s-1 asks one required text question, s-2 asks
// nothing and leads straight to the review. The tests take them as the first and the last service,
// so a third one belongs between them.
Json payload()
{
    return dq("{'kioskId': 'kiosk 7', 'branchId': 'b-1', 'companyId': 'company-1',"
              " 'customerTypes': [{'customerTypeId': 'ct-normal', 'isDefault': true}],"
              " 'services': [{'queueBranchServiceId': 's-1', 'displayOrder': 1,"
              "   'serviceText': [{'languageCode': 'en', 'text': 'Help'}],"
              "   'serviceRequiredData': [{'requiredDataId': 'f-1', 'dataType': 'text', 'isRequired': true,"
              "     'requiredDataText': [{'languageCode': 'en', 'text': 'Name'}]}]},"
              "  {'queueBranchServiceId': 's-2', 'displayOrder': 2,"
              "   'serviceText': [{'languageCode': 'en', 'text': 'Post'}]}]}");
}

// Answers a ticket request for s-2. Prefix and number make up the A-12 the ticket screen shows,
// and the other two figures fill its places for the queue and the wait.
Json ticketBody()
{
    return dq("{'ticket': {'ticketId': 't-1', 'queueBranchServiceId': 's-2', 'ticketPrefix': 'A', 'ticketNumber': 12,"
              " 'ticketReference': 'REF-1'}, 'waitingTicketsAhead': 3, 'estimatedWaitingMinutes': 9}");
}

} // namespace

class TestKioskDesignView : public QObject, kioskscreenstest::KioskViewStage {
    Q_OBJECT

    KioskWorld w;
    QTemporaryDir recordings;

    // Starts the kiosk in a window of the given size with the world's options. PLAYER_STAGE_DIR
    // has to be set, as the assets are looked up below it; without it the path would be just
    // /assets. Server routes that matter for the first load must be in place before this call.
    void show(const QSize &size, const char *configuration = "{'design': {}}")
    {
        KioskViewStage::show(w.stateOptions(kScreen,
                                            qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets"),
                                            recordings.path()),
                             dq(configuration), size);
    }

    // Collects what a visitor can read on the current screen. A text inside a hidden item counts
    // as not visible, and one of zero width shows nothing, so both are left out.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const KTextItem *text : view->screen()->findChildren<KTextItem *>()) {
            if (text->isVisible() && text->width() > 0)
                texts << text->text();
        }
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        // The assets keep state beyond a single test; resetting them stops one test from seeing
        // what another loaded.
        kiosk::KioskAssets::resetForTests();
        QVERIFY(w.setUp());
        // Comes after setUp() and before any show(), so the first load finds the services. A test
        // that wants a failure replaces this route.
        w.server->setRoute("GET", FakeKioskServer::servicesPath(kScreen), FakeKioskServer::success(payload()));
    }

    void cleanup()
    {
        // The stage is cleared while the world it was started with is still there; the world goes
        // last.
        reset();
        w.tearDown();
    }

    void eachStepDrawsItsScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSizeF>("canvas");
        // The windows are half the canvas in each direction, so the canvas is scaled while the
        // screen keeps its full size.
        QTest::newRow("portrait") << QSize(540, 960) << QSizeF(1080, 1920);
        QTest::newRow("landscape") << QSize(960, 540) << QSizeF(1920, 1080);
    }

    // The welcome screen first, then the services after a language, then the one question of the service.
    void eachStepDrawsItsScreen()
    {
        QFETCH(QSize, size);
        QFETCH(QSizeF, canvas);
        show(size);
        // Screen and machine appear only as the kiosk loads, so both are tested for null before
        // the step is read.
        QVERIFY(w.pump([&] { return view->screen() && machine() && machine()->step() == kiosk::KioskStep::welcome; }));
        QVERIFY(qobject_cast<KioskFrame *>(view->screen()));
        QCOMPARE(view->screen()->size(), canvas);
        QVERIFY(view->screen()->isVisible());

        machine()->afterLanguage(QStringLiteral("en"));
        // Screens are replaced as the step changes. The view is asked again after each step, as a
        // pointer from before may no longer be valid.
        QVERIFY(w.pump([&] { return qobject_cast<ServicesScreen *>(view->screen()) != nullptr; }));
        auto *services = qobject_cast<ServicesScreen *>(view->screen());
        // At least one child for each of the two services.
        QVERIFY(services->list() && services->list()->childItems().size() >= 2);

        // The first service is s-1, whose question puts the required data screen before the
        // review.
        machine()->pickService(view->state()->feed()->data()->services.front());
        QVERIFY(w.pump([&] { return qobject_cast<RequiredDataScreen *>(view->screen()) != nullptr; }));
        auto *question = qobject_cast<RequiredDataScreen *>(view->screen());
        // The text question's keyboard sits in the area the screen keeps for it.
        QVERIFY(!question->inputAreas().empty());
        const InputArea &area = question->inputAreas().front();
        QVERIFY(area.slot && !area.slot->childItems().isEmpty());
    }

    // A service without questions: the review, its get-ticket button tapped, the ticket whose countdown
    // moves without the screen being built again, then the booking screen with its keyboard.
    void aTicketThenABooking()
    {
        // Set before the button is tapped, because the tap sends the request. The kiosk id is the
        // one from the payload.
        w.server->setRoute("POST", FakeKioskServer::ticketsPath(QStringLiteral("kiosk 7")),
                           FakeKioskServer::success(ticketBody()));
        show(QSize(540, 960), "{'design': {}, 'steps': {'ticket': {'done': {'countdown': true}}}}");
        QVERIFY(w.pump([&] { return view->screen() && machine() && machine()->step() == kiosk::KioskStep::welcome; }));
        machine()->afterLanguage(QStringLiteral("en"));
        QVERIFY(w.pump([&] { return qobject_cast<ServicesScreen *>(view->screen()) != nullptr; }));
        machine()->pickService(view->state()->feed()->data()->services.back());
        QVERIFY(w.pump([&] { return qobject_cast<ReviewScreen *>(view->screen()) != nullptr; }));
        // A click needs a window that is on screen; the steps before it drive the machine directly
        // and do not.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The shipped configuration labels the buttons and figures a visitor needs.
        QVERIFY2(shownTexts().contains(QStringLiteral("Get ticket")), qPrintable(shownTexts().join(QLatin1Char('|'))));
        QQuickItem *button = qobject_cast<ReviewScreen *>(view->screen())->getTicketButton();
        QVERIFY(button);
        // The canvas is drawn at half size in this window, so the middle of the button has to be
        // mapped to the scene before it is clicked.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(w.pump([&] { return qobject_cast<TicketScreen *>(view->screen()) != nullptr; }));
        auto *ticket = qobject_cast<TicketScreen *>(view->screen());
        QCOMPARE(ticket->numberText()->text(), QStringLiteral("A-12"));
        for (const QString &label :
             {QStringLiteral("Done"), QStringLiteral("Ahead of you"), QStringLiteral("Estimated wait")})
            QVERIFY2(shownTexts().contains(label), qPrintable(label));
        const double before = machine()->countdown();
        QVERIFY(w.pump([&] { return machine()->countdown() < before - 0.05; }));
        // The condition is never met, so the pump runs its full course and gives the screen time
        // to follow the machine. The result is ignored on purpose.
        w.pump([] { return false; }, 10, 50);
        // The very same object, which shows that the countdown moved without a rebuild.
        QCOMPARE(view->screen(), ticket);
        QVERIFY(ticket->countdown());
        // The ring on the screen must have moved too, not just the machine's number; the text
        // gives both values on failure.
        QVERIFY2(ticket->countdown()->progress() < before - 0.05,
                 qPrintable(QString::number(ticket->countdown()->progress()) + QLatin1Char(' ') +
                            QString::number(machine()->countdown())));

        machine()->onFooter(kiosk::FooterKind::booking);
        QVERIFY(w.pump([&] { return qobject_cast<BookingScreen *>(view->screen()) != nullptr; }));
        auto *booking = qobject_cast<BookingScreen *>(view->screen());
        QVERIFY(booking->keyboardSlot() && !booking->keyboardSlot()->childItems().isEmpty());
    }

    // A finger anywhere on the kiosk, even beside the canvas, keeps the visitor's session: the idle restart
    // counts from the last touch.
    void aTouchAnywhereKeepsTheVisitor()
    {
        // The canvas is 540 wide at this height, which leaves a bar of 30 on either side.
        show(QSize(600, 960));
        QVERIFY(w.pump([&] { return view->screen() && machine() && machine()->step() == kiosk::KioskStep::welcome; }));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        machine()->afterLanguage(QStringLiteral("en"));
        QVERIFY(w.pump([&] { return qobject_cast<ServicesScreen *>(view->screen()) != nullptr; }));
        w.advance(50000);
        // The bar left of the letterboxed canvas: no button there.
        const std::unique_ptr<QPointingDevice> finger(QTest::createTouchDevice());
        touchTap(window.get(), finger.get(), QPoint(5, 480));
        // 100000 have passed since the language was chosen but only 50000 since the touch, so the
        // visitor is still on the services. Without the touch counting, the restart would have
        // come by now.
        w.advance(50000);
        QCOMPARE(machine()->step(), kiosk::KioskStep::services);
        // Now 65000 since the touch, which is past the idle limit: the touch puts the restart off
        // but does not cancel it.
        w.advance(15000);
        QCOMPARE(machine()->step(), kiosk::KioskStep::welcome);
    }

    // The canvas follows the language's direction; a failed load shows the message with its retry.
    void arabicMirrorsAndAFailedLoadShowsItsMessage()
    {
        // Replaces the working route from init() before the kiosk starts, so the very first load
        // fails.
        w.server->setRoute("GET", FakeKioskServer::servicesPath(kScreen), FakeResponse::failure(503));
        show(QSize(540, 960));
        QVERIFY(
            w.pump([&] { return view->state()->screenKind() == kiosk::KioskScreenKind::loadError && view->screen(); }));
        QVERIFY(qobject_cast<KioskFrame *>(view->screen()));
        // An unknown property would read as false here too; the wait for true at the end proves
        // that it exists.
        QVERIFY(!stage->property("rightToLeft").toBool());
        // The route has to work again before retry() asks for the services a second time.
        w.server->setRoute("GET", FakeKioskServer::servicesPath(kScreen), FakeKioskServer::success(payload()));
        view->state()->retry();
        QVERIFY(w.pump([&] { return machine() && machine()->step() == kiosk::KioskStep::welcome; }));
        machine()->setLanguage(QStringLiteral("ar"));
        // The direction reaches the stage through the view, so it is awaited and not read at once.
        QVERIFY(w.pump([&] { return stage->property("rightToLeft").toBool(); }));
    }
};

QTEST_MAIN(TestKioskDesignView)
#include "tst_kioskdesignview.moc"
