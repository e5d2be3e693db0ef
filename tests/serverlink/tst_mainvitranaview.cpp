/*
 * Loads the main QML view into a real window and drives it with touch, mouse and key events,
 * checking the status screen, the sidebar with its settings, and the HDMI panel. The screen object
 * is made by the QML and read back through the root item, while the world supplies server,
 * settings and clock. Holds and message times follow the world's clock and are stepped with
 * advance(); slides and focus changes are awaited with QTRY macros. A test first shows the view
 * and waits until it is registered, since keys need an active window; cleanup drops the view
 * before the world.
 */
#include <QtTest>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPointingDevice>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <memory>

#include "base/qmlmodule.h"
#include "fakes/testsupport.h"
#include "mainvitranaworld.h"
#include "render/sidebargestures.h"
#include "render/statusscreenmodel.h"
#include "widgets/hdmiinputcontroller.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Serverlink);
PLAYER_IMPORT_QML_MODULE(Settings);

using namespace mainvitranatest;

namespace {

// Gives window coordinates, as the QTest mouse functions expect. The item must exist and be at
// rest: the centre of a button in a sliding panel is out of date as soon as the panel moves.
QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class TestMainVitranaView : public QObject {
    Q_OBJECT

    ScreenWorld w;
    std::unique_ptr<QQuickView> m_view;
    // The test owns the device it registers.
    std::unique_ptr<QPointingDevice> m_touch;

    // Reads the screen from the loaded root item, so it and sidebar() may be used only after
    // showView() has succeeded.
    MainVitrana *state() const { return qvariant_cast<MainVitrana *>(m_view->rootObject()->property("mainState")); }
    SidebarController *sidebar() const { return state()->sidebar(); }
    // Searches anew at each call, so items made or removed later are seen. Null is a valid answer,
    // used to check that something is not there.
    QQuickItem *item(const QString &name) const { return findItem(m_view->rootObject(), name); }

    // The import path must be set before the source is loaded. The root item follows the window
    // size, which the test of the text sizes relies on. A source from resources loads at once, so
    // any status other than Ready is an error and is printed. The wait for activation matters
    // because key events go to the focused item of an active window.
    bool showView()
    {
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(1280, 720);
        m_view->setSource(QUrl(QStringLiteral("qrc:/Vitrana/Serverlink/MainVitranaView.qml")));
        if (m_view->status() != QQuickView::Ready) {
            qWarning() << m_view->errors();
            return false;
        }
        m_view->show();
        m_view->requestActivate();
        return QTest::qWaitForWindowActive(m_view.get());
    }

    // Up and registered: the not-linked screen, the sidebar closed.
    bool showRegisteredScreen()
    {
        if (!showView())
            return false;
        return w.pumpUntil([&] { return state()->screen() == QLatin1String("notLinked"); });
    }

    // Presses and leaves it down, in the middle of the 1280 by 720 window. "select" sends the
    // Select key and any name other than the pointer ones sends Return. The temporary touch
    // sequence sends its event when it is destroyed at the end of the statement.
    void press(const QString &how)
    {
        const QPoint point(640, 360);
        if (how == QLatin1String("touch"))
            QTest::touchEvent(m_view.get(), m_touch.get()).press(0, point, m_view.get());
        else if (how == QLatin1String("mouse"))
            QTest::mousePress(m_view.get(), Qt::LeftButton, {}, point);
        else
            QTest::keyPress(m_view.get(), how == QLatin1String("select") ? Qt::Key_Select : Qt::Key_Return);
    }

    // Must get the same name as the press before it, or that finger, button or key stays down.
    void release(const QString &how)
    {
        const QPoint point(640, 360);
        if (how == QLatin1String("touch"))
            QTest::touchEvent(m_view.get(), m_touch.get()).release(0, point, m_view.get());
        else if (how == QLatin1String("mouse"))
            QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, point);
        else
            QTest::keyRelease(m_view.get(), how == QLatin1String("select") ? Qt::Key_Select : Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_touch.reset(QTest::createTouchDevice());
    }

    void init()
    {
        QVERIFY(w.setUp());
        // The pairing QR images.
        QImage qr(64, 64, QImage::Format_RGB32);
        qr.fill(Qt::black);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        qr.save(&buffer, "PNG");
        // The pattern answers every picture below /qr/, so it also serves the code given out by a
        // second registration.
        w.server->setRoute("GET", QStringLiteral("/qr/**"), FakeResponse{200, png, {{"Content-Type", "image/png"}}});
    }

    void cleanup()
    {
        // The QML objects work with the world's server and settings, so they are destroyed while
        // those still exist.
        m_view.reset();
        w.tearDown();
    }

    void registeredScreenShowsTheConnectTextsCodeAndQr()
    {
        QVERIFY(showRegisteredScreen());
        QQuickItem *status = item(QStringLiteral("statusScreen"));
        QVERIFY(status);
        auto *model = qvariant_cast<StatusScreenModel *>(status->property("screenModel"));
        QVERIFY(model);
        QCOMPARE(model->kind(), QStringLiteral("notLinked"));
        QCOMPARE(model->title(), kTitle);
        QCOMPARE(model->subtitle(), kSubtitle);
        QCOMPARE(model->code(), QStringLiteral("FAKE-REG-0001"));
        QCOMPARE(model->qrSource(), w.server->url(QStringLiteral("/qr/FAKE-REG-0001.png")));
        // The content slot is part of the view from the start and is hidden, not missing, while a
        // status screen is shown.
        QVERIFY(!item(QStringLiteral("contentSlot"))->isVisible());
    }

    // Qt Test runs the test once for each row, with init() and cleanup() around every run, so each
    // way of holding gets a fresh view and world.
    void holdOpensTheSidebar_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("touch") << QStringLiteral("touch");
        QTest::newRow("mouse") << QStringLiteral("mouse");
        QTest::newRow("remote OK (Enter)") << QStringLiteral("enter");
        QTest::newRow("remote Select") << QStringLiteral("select");
    }

    void holdOpensTheSidebar()
    {
        QFETCH(QString, how);
        QVERIFY(showRegisteredScreen());

        // 2.9 s and let go: nothing.
        press(how);
        w.advance(2900, 50);
        release(how);
        // A hold that was not cancelled by the release would fire 100 ms into this second, at 3000
        // ms.
        w.advance(1000, 50);
        QVERIFY(!sidebar()->isOpen());

        // 3 s: the sidebar opens and its first control gets the focus.
        press(how);
        w.advance(3000, 50);
        QVERIFY(sidebar()->isOpen());
        w.advance(400, 50);
        QTRY_VERIFY(item(QStringLiteral("refreshButton"))->hasActiveFocus());
        // The panel begins at x = 1280 - 384 = 896, so the release at x = 640 lands outside it,
        // where a tap closes the sidebar. The end of the hold that opened the sidebar must not
        // count as such a tap.
        release(how);
        QVERIFY(sidebar()->isOpen());
    }

    void heldKeyRepeatsDoNotRestartTheHold_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("repeats marked as such") << true;
        // X under load: the platform cannot tell a repeat's release from the key's.
        QTest::newRow("unmarked repeats") << false;
    }

    void heldKeyRepeatsDoNotRestartTheHold()
    {
        QFETCH(bool, marked);
        QVERIFY(showRegisteredScreen());
        // The key goes down at 0 ms. Repeat pairs follow at 1500, 1900 and 2300 ms, and the loop
        // ends at 2700 ms with the sidebar still closed. The last 300 ms reach 3000 ms from the
        // first press. Had a pair restarted the hold, the sidebar would open at 5300 ms at the
        // earliest.
        QTest::keyPress(m_view.get(), Qt::Key_Return);
        w.advance(1500, 50);
        // A held key comes back as release and press pairs.
        for (int i = 0; i < 3; ++i) {
            // Built by hand because the auto-repeat flag, the last argument, has to be set for one
            // row and left out for the other. Release and press are sent with no clock time
            // between them, which is what marks them as a repeat when the flag is missing.
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), marked);
            QCoreApplication::sendEvent(m_view.get(), &up);
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), marked);
            QCoreApplication::sendEvent(m_view.get(), &down);
            w.advance(400, 50);
        }
        QVERIFY(!sidebar()->isOpen());
        w.advance(300, 50);
        QVERIFY(sidebar()->isOpen());
    }

    // A view that takes the pointer itself (a web page) reaches the screen's sidebar through the gestures:
    // a hold it starts opens it at 3 s, one it cancels does not, and it may open it at once.
    void contentGesturesReachTheSidebar()
    {
        QVERIFY(showRegisteredScreen());
        startSidebarLongPress();
        w.advance(2000, 50);
        cancelSidebarLongPress();
        // Together 4000 ms since the start, so a hold that was still running would have opened the
        // sidebar at 3000 ms.
        w.advance(2000, 50);
        QVERIFY(!sidebar()->isOpen());
        startSidebarLongPress();
        w.advance(3000, 50);
        QVERIFY(sidebar()->isOpen());
        sidebar()->close();
        QVERIFY(!sidebar()->isOpen());
        // No clock step follows: this call opens the sidebar without any hold.
        openSidebarFromContent();
        QVERIFY(sidebar()->isOpen());
    }

    void sidebarCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("Back") << QStringLiteral("back");
        QTest::newRow("tap on the scrim") << QStringLiteral("scrim");
        QTest::newRow("close control") << QStringLiteral("close");
        QTest::newRow("Enter on the focused close control") << QStringLiteral("closeKey");
    }

    void sidebarCloses()
    {
        QFETCH(QString, how);
        QVERIFY(showRegisteredScreen());
        sidebar()->openSidebar();
        w.advance(400, 50);
        QQuickItem *panel = item(QStringLiteral("sidebarPanel"));
        // 30 % of 1280 is 384, so the open panel rests at x = 896. Waiting for that position
        // matters for the clicks below, which aim at the scrim left of it or at a button inside
        // it.
        QTRY_COMPARE(panel->x(), 1280.0 - 384.0);
        QTRY_VERIFY(item(QStringLiteral("refreshButton"))->hasActiveFocus());

        if (how == QLatin1String("escape")) {
            QTest::keyClick(m_view.get(), Qt::Key_Escape);
        } else if (how == QLatin1String("back")) {
            QTest::keyClick(m_view.get(), Qt::Key_Back);
        } else if (how == QLatin1String("scrim")) {
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(200, 360));
        } else if (how == QLatin1String("close")) {
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centreOf(item(QStringLiteral("closeButton"))));
        } else {
            // Up from the first action: the two fit choices, then the close button at the top.
            QTest::keyClick(m_view.get(), Qt::Key_Up);
            QTest::keyClick(m_view.get(), Qt::Key_Up);
            QTest::keyClick(m_view.get(), Qt::Key_Up);
            QTRY_VERIFY(item(QStringLiteral("closeButton"))->hasActiveFocus());
            QTest::keyClick(m_view.get(), Qt::Key_Return);
        }
        // The state changes at once, while the panel is still sliding out. The stored setting must
        // follow it, the focus must return to the main area so that keys work there again, and the
        // panel ends just past the right edge at x = 1280.
        QVERIFY(!sidebar()->isOpen());
        QVERIFY(!w.settings->openSidebar());
        QTRY_VERIFY(item(QStringLiteral("mainFocus"))->hasActiveFocus());
        QTRY_COMPARE(panel->x(), 1280.0);
    }

    void tapInsideTheSidebarKeepsItOpen()
    {
        QVERIFY(showRegisteredScreen());
        sidebar()->openSidebar();
        QQuickItem *panel = item(QStringLiteral("sidebarPanel"));
        QTRY_COMPARE(panel->x(), 1280.0 - 384.0);
        // (1260, 700) is right of x = 896 and so inside the panel; the same click on the scrim
        // would close it.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(1280 - 20, 700));
        QVERIFY(sidebar()->isOpen());

        // Scrim over the status screen, the white panel on the right.
        const QImage frame = m_view->grabWindow().convertToFormat(QImage::Format_RGB32);
        frame.save(QDir(outputDir()).filePath(QStringLiteral("mainvitrana-sidebar.png")));
        QCOMPARE(QColor(frame.pixel(1280 - 10, 700)), QColor(Qt::white));
        // White under 38 % black is about 255 × 0.62 = 158, well below 200, while an uncovered
        // page would give 255.
        QVERIFY(qGray(frame.pixel(100, 700)) < 200); // white page under 38 % black
    }

    void settingsActionsRefreshAndResetPairing()
    {
        QVERIFY(showRegisteredScreen());
        sidebar()->openSidebar();
        QTRY_COMPARE(item(QStringLiteral("sidebarPanel"))->x(), 1280.0 - 384.0);
        const QString info = QStringLiteral("/public/screens/registry/FAKE-REG-0001");
        // Requests were already made on the way up, so the refresh is measured as one more than
        // this count.
        const int infos = w.count("GET", info);

        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centreOf(item(QStringLiteral("refreshButton"))));
        QCOMPARE(state()->settingsScreen()->snackText(), QStringLiteral("Refreshing content..."));
        // The clock stands still here: the refresh asks the server at once, while its message
        // stays until the clock has moved 2000 ms.
        QVERIFY(w.pumpUntil([&] { return w.count("GET", info) == infos + 1; }, 0));
        w.advance(2000, 50);
        QCOMPARE(state()->settingsScreen()->snackText(), QString());

        const QString oldDevice = state()->deviceId();
        // Set before the click, because the reset registers again straight away and must be given
        // the new id. One more registration, a different device id and the new registry id
        // together show that the old pairing was really given up.
        w.server->setRegistration(QStringLiteral("FAKE-REG-0002"), QStringLiteral("/qr/2.png"), kDeviceKey);
        const int registrations = w.count("POST", QStringLiteral("/public/screen/register"));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centreOf(item(QStringLiteral("resetPairingButton"))));
        QCOMPARE(state()->settingsScreen()->snackText(), QStringLiteral("Reset Pairing..."));
        QVERIFY(w.pumpUntil([&] { return !state()->isResettingPairing(); }));
        QCOMPARE(w.count("POST", QStringLiteral("/public/screen/register")), registrations + 1);
        QVERIFY(state()->deviceId() != oldDevice);
        QCOMPARE(state()->registryIdValue(), QVariant(QStringLiteral("FAKE-REG-0002")));
        QVERIFY(w.pumpUntil([&] { return state()->settingsScreen()->snackText().isEmpty(); }, 50));
    }

    void keysAloneReachEveryControlInReadingOrder()
    {
        QVERIFY(showRegisteredScreen());
        sidebar()->openSidebar();
        w.advance(400, 50);
        QTRY_VERIFY(item(QStringLiteral("refreshButton"))->hasActiveFocus());
        // Drawn: the focused action light blue, the next one on the accent colour.
        const QImage frame = m_view->grabWindow().convertToFormat(QImage::Format_RGB32);
        // Reads the colour 150 px left of the middle, so the sample is the button's fill. The
        // tolerance of 8 leaves room for small differences in drawing.
        const QPoint focused = centreOf(item(QStringLiteral("refreshButton"))) + QPoint(-150, 0);
        const QPoint plain = centreOf(item(QStringLiteral("resetPairingButton"))) + QPoint(-150, 0);
        QVERIFY(colourNear(frame.pixel(focused), QColor(0xBB, 0xDE, 0xFB), 8));
        QVERIFY(colourNear(frame.pixel(plain), QColor(0x27, 0x32, 0x72), 8));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(m_view.get(), Qt::Key_Up);
        QTRY_VERIFY(item(QStringLiteral("closeButton"))->hasActiveFocus());

        // There is no HDMI button in the list, since it is visible only while an HDMI element is
        // registered.
        const QStringList order{
            "closeButton",      "fitOriginal",    "fitStretch", "refreshButton", "resetPairingButton",
            "clearCacheButton", "restartButton",  "switch0",    "switch1",       "switch2",
            "switch3",          "switch4",        "switch5",    "switch6",       "classificationChoice",
            "exportLogsButton", "clearLogsButton"};
        QStringList seen;
        for (int i = 0; i < order.size(); ++i) {
            // The name is noted before the key is sent, so 17 names take 17 key presses. The last
            // Down is already pressed on the last control and must leave the focus there.
            seen << m_view->activeFocusItem()->objectName();
            QTest::keyClick(m_view.get(), Qt::Key_Down);
        }
        QCOMPARE(seen, order);
        // The last control keeps the focus (no wrap to the top) and is scrolled into view.
        QCOMPARE(m_view->activeFocusItem()->objectName(), QStringLiteral("clearLogsButton"));
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QCOMPARE(m_view->activeFocusItem()->objectName(), QStringLiteral("clearLogsButton"));
        QQuickItem *last = item(QStringLiteral("clearLogsButton"));
        // The window is 720 high, so the bottom edge of the last button has to be within it after
        // scrolling.
        QVERIFY(last->mapToScene(QPointF(0, last->height())).y() <= 720);

        // Enter on "Mute audio" switches it; Space on a log button runs it; Back closes the sidebar.
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(m_view.get(), Qt::Key_Up);
        // Eight steps up from the seventeenth control lead to the ninth, switch1.
        QCOMPARE(m_view->activeFocusItem()->objectName(), QStringLiteral("switch1"));
        QVERIFY(!w.settings->muteAudio());
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QVERIFY(w.settings->muteAudio());
        // Space does not flip this switch back, so the setting stays on; the log button below does
        // react to Space.
        QTest::keyClick(m_view.get(), Qt::Key_Space);
        QVERIFY(w.settings->muteAudio());
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(m_view.get(), Qt::Key_Down);
        QCOMPARE(m_view->activeFocusItem()->objectName(), QStringLiteral("clearLogsButton"));
        QTest::keyClick(m_view.get(), Qt::Key_Space);
        QTRY_VERIFY(!state()->settingsScreen()->snackText().isEmpty());
        QTest::keyClick(m_view.get(), Qt::Key_Back);
        QVERIFY(!sidebar()->isOpen());
    }

    // The two sizes do not grow together: the title goes from 16 to 19.2, the body from 12.8 to
    // 18. Neither can be worked out from the other, so both are checked for each window. The first
    // check after the resize waits, as the new size reaches the view through events.
    void panelTextSizesFollowTheWindow()
    {
        QVERIFY(showRegisteredScreen());
        QCOMPARE(state()->settingsScreen()->titleSize(), 16.0);
        QVERIFY(qFuzzyCompare(state()->settingsScreen()->bodySize(), 12.8));
        m_view->resize(1080, 1920);
        QTRY_VERIFY(qFuzzyCompare(state()->settingsScreen()->titleSize(), 19.2));
        QCOMPARE(state()->settingsScreen()->bodySize(), 18.0);
    }

    void hdmiPanelOpensFromTheSettingsAndCloses_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("escape") << int(Qt::Key_Escape);
        QTest::newRow("back") << int(Qt::Key_Back);
    }
    void hdmiPanelOpensFromTheSettingsAndCloses()
    {
        QFETCH(int, key);
        QVERIFY(showRegisteredScreen());
        HdmiInputController &hdmi = HdmiInputController::instance();
        // The controller is one instance for the whole process. The matching unregisterElement()
        // at the end keeps the button out of later tests, where it would add a stop to the key
        // order.
        hdmi.registerElement();
        sidebar()->openSidebar();
        w.advance(400, 50);
        QTRY_VERIFY(item(QStringLiteral("hdmiButton"))->isVisible());
        QTRY_VERIFY(item(QStringLiteral("refreshButton"))->hasActiveFocus());
        // From the refresh button the way down goes over reset, clear cache and restart; the HDMI
        // button is the fourth stop.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(m_view.get(), Qt::Key_Down);
        QVERIFY(item(QStringLiteral("hdmiButton"))->hasActiveFocus());
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        // Opening the HDMI panel closes the sidebar, so the two are not open together. The state
        // is shared: the controller holds panelOpen() and the sidebar mirrors it in
        // hdmiPanelShown(), and both must change on opening and on closing.
        QVERIFY(!sidebar()->isOpen());
        QVERIFY(hdmi.panelOpen());
        QVERIFY(sidebar()->hdmiPanelShown());
        w.advance(400, 50);
        QTRY_COMPARE(item(QStringLiteral("hdmiPanel"))->x(), 0.0);
        QCOMPARE(item(QStringLiteral("hdmiChip0"))->property("label").toString(), QStringLiteral("Auto"));
        // With no inputs reported, the automatic choice is the single chip.
        QVERIFY(!item(QStringLiteral("hdmiChip1")));
        QCOMPARE(item(QStringLiteral("hdmiDevice"))->property("text").toString(), QStringLiteral("?  · Android SDK ?"));
        QTRY_VERIFY(item(QStringLiteral("hdmiRefresh"))->hasActiveFocus());
        QTest::keyClick(m_view.get(), Qt::Key_Right);
        QVERIFY(item(QStringLiteral("hdmiCopyReport"))->hasActiveFocus());
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(QGuiApplication::clipboard()->text(), hdmi.report());
        QCOMPARE(item(QStringLiteral("hdmiSnackText"))->property("text").toString(),
                 QStringLiteral("Report copied to clipboard"));
        QTest::keyClick(m_view.get(), Qt::Key(key));
        QVERIFY(!hdmi.panelOpen());
        QVERIFY(!sidebar()->hdmiPanelShown());
        QTRY_VERIFY(item(QStringLiteral("mainFocus"))->hasActiveFocus());
        hdmi.unregisterElement();
        QTRY_VERIFY(!item(QStringLiteral("hdmiButton"))->isVisible());
    }

    void holdWorksWhileInteractionIsNotAllowed()
    {
        w.settings->setAllowInteraction(false);
        QVERIFY(showRegisteredScreen());
        // The blocker is active over the content, yet a hold must still get through; otherwise the
        // sidebar, and with it the settings, could not be reached by touch.
        QVERIFY(item(QStringLiteral("interactionBlocker"))->isEnabled());
        press(QStringLiteral("touch"));
        w.advance(3000, 50);
        release(QStringLiteral("touch"));
        QVERIFY(sidebar()->isOpen());
    }

    void sidebarWidth_data()
    {
        QTest::addColumn<qreal>("screenWidth");
        QTest::addColumn<qreal>("expected");
        // 30 % of 1920 would be 576 and is cut to 400; 30 % of 1000 is 300 and stays; 30 % of 600
        // would be 180 and is raised to 250.
        QTest::newRow("wide screens stop at 400") << 1920.0 << 400.0;
        QTest::newRow("in between it is 30 %") << 1000.0 << 300.0;
        QTest::newRow("narrow screens keep 250") << 600.0 << 250.0;
    }

    void sidebarWidth()
    {
        QFETCH(qreal, screenWidth);
        QFETCH(qreal, expected);
        // The width is worked out by a static function from the screen width alone, so this test
        // needs no view.
        QCOMPARE(SidebarController::panelWidthFor(screenWidth), expected);
    }
};

QTEST_MAIN(TestMainVitranaView)
#include "tst_mainvitranaview.moc"
