// The technician's panel on the staged player under a real X server (PLAYER_TEST_XVFB): keys reach
// the player through the server's test extension, as a remote's do, and the window is read back
// from the server, not from the player.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QImage>

#include <csignal>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/stagedscreen.h"
#include "fakes/testsupport.h"
#include "fakes/xserverclient.h"
#include "fakes/xvfbdisplay.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace {

// A focused control of the panels (light blue), in the right-hand sidebar or, with left, in the
// HDMI panel at the left edge.
bool showsFocus(const QString &snapshot, bool left = false)
{
    const QImage image(snapshot);
    if (image.isNull())
        return false;
    const int from = left ? 0 : image.width() - 380;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = from; x < from + 380; x += 4) {
            if (colourNear(image.pixel(x, y), QColor(0xBB, 0xDE, 0xFB), 6))
                return true;
        }
    }
    return false;
}

const QColor kTemplateColour(0x20, 0x40, 0xc0);

// The HDMI panel (white) at the left edge, or the template's colour there.
bool leftEdgeIs(const QString &snapshot, const QColor &colour)
{
    const QImage image(snapshot);
    return !image.isNull() && colourNear(image.pixel(6, image.height() / 2), colour, 12);
}

// A template with an HDMI input element in its lower right corner.
nlohmann::ordered_json hdmiTemplate()
{
    nlohmann::ordered_json element;
    element["templateElementId"] = "hdmi";
    element["elementType"] = "pictureinpicture";
    element["elementData"] = {{"left", 70}, {"top", 70}, {"width", 25}, {"height", 25}};
    nlohmann::ordered_json object;
    object["templateId"] = "tpl-hdmi";
    object["templateName"] = "HDMI";
    object["publishedRefId"] = "ref-hdmi";
    object["screenSettings"] = {{"aspectRatio", "16:9"}, {"backgroundColor", kTemplateColour.name().toStdString()}};
    object["templateElements"] = nlohmann::ordered_json::array({element});
    return assignmentOf(QStringLiteral("template"), QStringLiteral("tpl-hdmi"), object);
}

} // namespace

class TestTechnicianPanel : public QObject {
    Q_OBJECT

    FakeManagementServer m_server;
    QTemporaryDir m_served;
    // A display of its own: no other test's window takes the keyboard's focus from the player.
    XvfbDisplay m_display;

    std::unique_ptr<StagedPlayer> stagedPlayer(quint16 port)
    {
        auto player = std::make_unique<StagedPlayer>(port);
        player->setEnvironment(QStringLiteral("DISPLAY"), m_display.name());
        return player;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_display.start());
        QVERIFY(m_server.listen());
        QImage(64, 64, QImage::Format_RGB32).save(m_served.filePath(QStringLiteral("REG-1.png")));
        m_server.setStaticDir(m_served.path(), QStringLiteral("/qr"));
        m_server.setRegistration(QStringLiteral("REG-1"), QStringLiteral("/qr/REG-1.png"), QStringLiteral("key"));
    }

    // The remote's OK (or the mouse) held until the sidebar opens, then released; focus is on its
    // first action.
    static bool openSidebar(XServerClient &x, StagedPlayer &player, unsigned long window, int opened,
                            bool byMouse = false)
    {
        if (!x.focus(window)) {
            qWarning("the keyboard's focus is not on the player's window");
            return false;
        }
        const auto hold = [&](bool down) { byMouse ? x.button(down) : x.key(XK_Return, down); };
        hold(true);
        const bool open = QTest::qWaitFor(
            [&] { return player.runLog().count(QLatin1String("Sidebar opened programmatically")) == opened; }, 10'000);
        hold(false);
        const bool focused = open && QTest::qWaitFor([&] { return showsFocus(player.snapshot()); }, 10'000);
        if (!focused)
            keepImage(QImage(player.snapshot()),
                      QStringLiteral("technician_sidebar_%1_%2").arg(QTest::currentTestFunction()).arg(opened));
        return focused;
    }

    // With a real HDMI element of a template on screen, the sidebar (opened by the remote's hold, then
    // the mouse's) and its HDMI action open the HDMI panel:
    // "Copy report" puts the controller's report on the clipboard; Escape, then Back, close it.
    void hdmiPanelFromATemplatesElement()
    {
        XServerClient x(m_display.name());
        QVERIFY(x.isOpen());
        auto server = pairedScreenServer();
        QVERIFY(server);
        server->setAssignment(kStagedScreenId, hdmiTemplate());
        auto staged = stagedPlayer(server->port());
        StagedPlayer &player = *staged;
        player.start();
        unsigned long window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = x.windowOf(player.processId())) != 0, 30'000);
        QTRY_VERIFY2_WITH_TIMEOUT(leftEdgeIs(player.snapshot(), kTemplateColour),
                                  qPrintable(player.output().right(3000)), 30'000);

        const unsigned long closeKeys[] = {XK_Escape, XF86XK_Back};
        for (int round = 0; round < 2; ++round) {
            QVERIFY(openSidebar(x, player, window, round + 1, round == 1));
            // Refresh App, Reset Pairing, Clear Cache, Restart App, then the HDMI action; opened
            // again, the panel keeps its focus on the HDMI action.
            if (round == 0)
                x.tap(XK_Down, 4);
            x.tap(XK_Return);
            if (!QTest::qWaitFor([&] { return leftEdgeIs(player.snapshot(), Qt::white); }, 10'000)) {
                keepImage(QImage(player.snapshot()), QStringLiteral("technician_hdmi_panel"));
                QFAIL("the HDMI panel did not open");
            }
            QTRY_VERIFY_WITH_TIMEOUT(showsFocus(player.snapshot(), true), 10'000);
            if (round == 0) {
                // Refresh, then Copy report.
                x.tap(XK_Right);
                x.tap(XK_Return);
                QString copied;
                QTRY_VERIFY_WITH_TIMEOUT(!(copied = x.clipboardText()).isEmpty(), 10'000);
                const auto report = nlohmann::ordered_json::parse(copied.toStdString(), nullptr, false);
                QVERIFY2(report.is_object(), qPrintable(copied));
                // The element on screen looked for sources: this desktop has none.
                QCOMPARE(report.value("status", std::string()), "waiting");
                QVERIFY2(report.at("log").dump().find("Found 0 HDMI source(s)") != std::string::npos,
                         qPrintable(copied));
            }
            x.tap(closeKeys[round]);
            QTRY_VERIFY_WITH_TIMEOUT(leftEdgeIs(player.snapshot(), kTemplateColour), 10'000);
        }
    }

    // The remote alone: the hold opens the panel, "Always full screen" off leaves full screen at
    // once and for the next start, and Restart App pressed twice brings back one new process with
    // the same arguments.
    void fullScreenSwitchAndRestartFromTheRemote()
    {
        XServerClient x(m_display.name());
        QVERIFY(x.isOpen());
        auto staged = stagedPlayer(m_server.port());
        StagedPlayer &player = *staged;
        const QStringList arguments{QStringLiteral("a b"), QStringLiteral("c")};
        player.start(arguments);
        const qint64 first = player.processId();
        QVERIFY(first > 0);
        QTRY_VERIFY2_WITH_TIMEOUT(player.output().contains(QLatin1String("bench: main-screen-ms=")),
                                  qPrintable(player.output()), 30'000);
        unsigned long window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = x.windowOf(first)) != 0, 10'000);
        // Full screen is the default of a new installation.
        QTRY_COMPARE_WITH_TIMEOUT(x.geometry(window), QRect(QPoint(0, 0), x.screenSize()), 10'000);

        QVERIFY(openSidebar(x, player, window, 1));

        // From Refresh App: Reset Pairing, Clear Cache, Restart App, then the switches from the
        // first; "Always full screen" is the fourth.
        x.tap(XK_Down, 7);
        x.tap(XK_Return);
        QTRY_VERIFY_WITH_TIMEOUT(x.geometry(window).width() < x.screenSize().width(), 10'000);

        x.tap(XK_Up, 4);
        x.tap(XK_Return, 2);
        qint64 second = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto running = processesOf(player.executable());
                second = running.size() == 1 ? running.firstKey() : 0;
                return second != 0 && second != first;
            }(),
            30'000);
        auto endSecond = qScopeGuard([second] { ::kill(pid_t(second), SIGTERM); });
        QCOMPARE(processesOf(player.executable()).value(second), arguments);

        unsigned long next = 0;
        QTRY_VERIFY_WITH_TIMEOUT((next = x.windowOf(second)) != 0, 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(player.runLog().count(QLatin1String("App Started")), 2, 10'000);
        QCOMPARE(player.runLog().count(QLatin1String("Initiating app restart...")), 1);
        // One restart: by the time the new window shows, still one process of the player.
        QCOMPARE(processesOf(player.executable()).keys(), QList<qint64>{second});
        // The switch was stored: the new start is windowed.
        QTRY_VERIFY_WITH_TIMEOUT(x.geometry(next).width() < x.screenSize().width(), 10'000);

        endSecond.dismiss();
        ::kill(pid_t(second), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(player.executable()).isEmpty(), 10'000);
    }
};

QTEST_GUILESS_MAIN(TestTechnicianPanel)
#include "tst_technicianpanel.moc"
