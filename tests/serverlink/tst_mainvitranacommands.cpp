// What each command-socket message does to the main screen, and the operator's views of it:
// screenshots of what the screen shows, the log upload and the live view.

#include <QtTest>

#include <QImage>

#include "fakes/fakesignalrhub.h"
#include "fakes/testsupport.h"
#include "mainvitranaworld.h"
#include "serverlink/liveviewsession.h"
#include "serverlink/screenshotservice.h"

using namespace mainvitranatest;

namespace {

// The paths below spell out these two ids, so a change to either id has to be made in the paths as
// well.
const QString kRegistryId = QStringLiteral("FAKE-REG-0001");
const QString kScreenId = QStringLiteral("SCR-1");
const QString kAssignmentPath = QStringLiteral("/screen-assignments/screen/SCR-1/with-fallback");
const QString kScreenInfoPath = QStringLiteral("/public/screens/registry/FAKE-REG-0001");
const QString kLogPath = QStringLiteral("/public/screens/FAKE-REG-0001/log");
const QString kScreenshotPath = QStringLiteral("/screenshots/upload");
const QString kHubPath = QStringLiteral("/hubs/liveview");
// The text is distinctive so that cleanup() can search the log for it.
const QString kToken = QStringLiteral("stream-token-SECRET");

// Builds the stream_start message as the server would send it. The width limit of 64 is below the
// scene's 200, so a streamed picture has to be scaled down to meet it.
QString streamStart(const QString &sessionId, int fps = 4, int durationSeconds = 60)
{
    Json data = Json::object();
    data["sessionId"] = sessionId.toStdString();
    data["hubPath"] = kHubPath.toStdString();
    data["screenToken"] = kToken.toStdString();
    data["fps"] = fps;
    data["maxWidth"] = 64;
    data["jpegQuality"] = 70;
    data["maxFrameBytes"] = 200000;
    data["durationSeconds"] = durationSeconds;
    Json frame = Json::object();
    frame["type"] = "stream_start";
    frame["data"] = data;
    return QString::fromUtf8(jsonToBytes(frame));
}

} // namespace

// Each test lets the fake server send a frame over the command socket and then looks for the
// effect from outside: requests at the server, platform calls on the channel, stored preferences,
// log lines and the screen's own state. Because start-up causes much of the same traffic, the
// tests let it settle first and compare against counts taken before the message.
class TestMainVitranaCommands : public QObject {
    Q_OBJECT

    ScreenWorld w;
    // Owns the window and the content item given to the screen for its pictures, so it has to
    // outlive the running screen.
    TwoColourScene m_scene;

    // A paired screen showing a red-and-blue picture, its road ended and its socket open.
    bool startConnected() { return w.startConnected(kRegistryId, kScreenId, m_scene.content.get()); }
    // Lets work already under way finish; the defaults are 40 turns of 10 ms, 400 ms together.
    void settle(int turns = 40, qint64 stepMs = 10) { w.settle(turns, stepMs); }

    // Expects exactly one multipart part; any other number gives a null image, whose size then
    // fails the caller's check.
    static QImage uploadedPicture(const FakeRequest &request)
    {
        const auto parts = request.multipartParts();
        return parts.size() == 1 ? QImage::fromData(parts.first().data, "PNG") : QImage();
    }

private Q_SLOTS:
    // Qt Quick accepts the graphics API only before the first window is created, so this runs once
    // ahead of init(). The software renderer needs no GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        QVERIFY(w.setUp());
        // The content is 200x100 at (20, 20) in a 240x140 window, which leaves a 20-pixel margin
        // on each side. A capture of the whole window would therefore differ in size from one of
        // the content.
        QVERIFY(m_scene.show(QSize(200, 100), QSize(240, 140), QPointF(20, 20)));
        // A window that is not exposed doesn't render, and the screenshots need drawn content.
        QVERIFY(QTest::qWaitForWindowExposed(m_scene.window.get()));
    }

    void cleanup()
    {
        // The log is read before tearDown() ends the world it belongs to.
        const QString log = w.logText();
        QVERIFY2(!log.contains(kDeviceKey), "the device API key was logged");
        QVERIFY2(!log.contains(kToken), "the live-view token was logged");
        // The screen goes first because it was given the scene's content item; the scene closes
        // after it.
        w.tearDown();
        m_scene.close();
    }

    // One row per message type. The table states what to look for, and a column with an empty or
    // -1 value switches its check off, so a row names just the effects that matter for its
    // message.
    void everyMessageTypeHasItsEffect_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("logged");
        // A request the message causes: method, path and how many more of them than before.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("requests");
        // The display maker's call the message makes (it fails here: the channel has no handler).
        QTest::addColumn<QString>("platformCall");
        // A stored preference afterwards ("" value: the key is gone).
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("storedValue");
        // -1: not checked.
        QTest::addColumn<int>("linkedAfter");

        // A typed empty value is needed here: streaming a plain "" would create a QString, which
        // doesn't match the QByteArray column.
        const QByteArray none;
        QTest::newRow("Reboot goes to the display maker") << R"({"type":"Reboot"})"
                                                          << "Reboot failed: " << none << "" << 0 << "reboot"
                                                          << ""
                                                          << "" << -1;
        QTest::newRow("SetTime goes to the display maker")
            << R"({"type":"SetTime"})"
            << "SetTime failed: " << none << "" << 0 << "setSystemTimeClock"
            << ""
            << "" << -1;
        QTest::newRow("InstallAPK goes to the display maker")
            << R"({"type":"InstallAPK"})"
            << "InstallAPK failed: " << none << "" << 0 << "installAPKSilent"
            << ""
            << "" << -1;
        // Not the same as screenshot_request further down: this one asks the display maker's
        // channel for a capture, while the other uploads a picture to the server.
        QTest::newRow("Screenshot goes to the display maker")
            << R"({"type":"Screenshot"})"
            << "Screenshot failed: " << none << "" << 0 << "saveScreenCapture"
            << ""
            << "" << -1;
        QTest::newRow("screen_created fetches screen info")
            << R"({"type":"screen_created"})"
            << "screen_created event received" << QByteArray("GET") << kScreenInfoPath << 1 << ""
            << ""
            << "" << 1;
        QTest::newRow("log_request upload_logs uploads the logs")
            << R"({"type":"log_request","data":{"action":"upload_logs"}})"
            << "✅ Logs upload response: 200" << QByteArray("POST") << kLogPath << 1 << ""
            << ""
            << "" << -1;
        // The method is filled in although the count is 0, so the row proves that no upload was
        // made; an empty method would skip the count altogether.
        QTest::newRow("log_request with another action uploads nothing")
            << R"({"type":"log_request","data":{"action":"rotate"}})"
            << "log_request event received" << QByteArray("POST") << kLogPath << 0 << ""
            << ""
            << "" << -1;
        // The missing data object must be treated like an action that doesn't match, not as an
        // error that ends the socket.
        QTest::newRow("log_request without data uploads nothing")
            << R"({"type":"log_request"})"
            << "log_request event received" << QByteArray("POST") << kLogPath << 0 << ""
            << ""
            << "" << -1;
        QTest::newRow("screen_assignment_changed refetches")
            << R"({"type":"screen_assignment_changed"})"
            << "   - Content Changed: " << QByteArray("GET") << kAssignmentPath << 1 << ""
            << ""
            << "" << -1;
        QTest::newRow("content_updated refetches")
            << R"({"type":"content_updated"})"
            << "   - Content Changed: " << QByteArray("GET") << kAssignmentPath << 1 << ""
            << ""
            << "" << -1;
        // The text is split at the comma, latitude first: "21.5,39.2" becomes 21.5 and 39.2,
        // stored as JSON numbers.
        QTest::newRow("screen_location_updated stores the place")
            << R"({"type":"screen_location_updated","data":{"Location":"21.5,39.2"}})"
            << "📡 Event: " << none << "" << 0 << ""
            << "deviceLocation"
            << R"({"latitude":21.5,"longitude":39.2})" << -1;
        // Two different ids are sent to show which one wins: "REG-NEW" from the top level is
        // stored and "other" inside data is ignored. The type is still fetched with the screen id
        // SCR-1.
        QTest::newRow("screen.linked stores the top-level id and fetches the type")
            << R"({"type":"screen.linked","ScreenId":"REG-NEW","data":{"ScreenId":"other"}})"
            << "🖥️ Screen type: " << QByteArray("GET") << "/screens/SCR-1" << 1 << ""
            << "RegisterID"
            << "REG-NEW" << 1;
        QTest::newRow("screen.unlinked") << R"({"type":"screen.unlinked"})"
                                         << "📡 Event: screen.unlinked" << none << "" << 0 << ""
                                         << ""
                                         << "" << 0;
        QTest::newRow("design.update stores the language again") << R"({"type":"design.update"})"
                                                                 << "design.update" << none << "" << 0 << ""
                                                                 << "LanguageCode"
                                                                 << "ar" << -1;
        QTest::newRow("screenshot_request uploads a picture")
            << R"({"type":"screenshot_request"})"
            << "screenshot_request event received" << QByteArray("POST") << kScreenshotPath << 1 << ""
            << ""
            << "" << -1;
        // The empty value in the last text column means that the screenId key must be gone, not
        // stored as an empty string.
        QTest::newRow("screen_deleted forgets the screen")
            << R"({"type":"screen_deleted","data":{"qrPath":"/qr/again.png"}})"
            << "screen_deleted event received" << none << "" << 0 << ""
            << "screenId"
            << "" << 0;
        // This row stops at the negotiation; joining and frames have their own test below.
        QTest::newRow("stream_start joins the live view")
            << streamStart(QStringLiteral("S-T")) << "🎥 stream_start received: S-T" << QByteArray("POST")
            << kHubPath + "/negotiate" << 1 << ""
            << ""
            << "" << -1;
        QTest::newRow("stream_stop without a session") << R"({"type":"stream_stop"})"
                                                       << "🛑 stream_stop received" << none << "" << 0 << ""
                                                       << ""
                                                       << "" << -1;
        // Type names are matched with their case: "Screen_Created" is not screen_created, and the
        // screen stays linked as it was.
        QTest::newRow("an unknown type only logs") << R"({"type":"Screen_Created"})"
                                                   << "📡 Event: Screen_Created" << none << "" << 0 << ""
                                                   << ""
                                                   << "" << 1;
    }

    // Starts a connected screen, takes baselines, sends the row's frame, waits for its log line
    // and then compares the differences with the row.
    void everyMessageTypeHasItsEffect()
    {
        QFETCH(QString, frame);
        QFETCH(QString, logged);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, requests);
        QFETCH(QString, platformCall);
        QFETCH(QString, storedKey);
        QFETCH(QString, storedValue);
        QFETCH(int, linkedAfter);
        // The hub has to be hosted before the frame goes out, or the stream_start row would have
        // nothing to negotiate with.
        FakeSignalRHub *hub = w.server->hostHub(kHubPath);
        QVERIFY(startConnected());
        settle();
        // The start-up screenshot is in; what follows is the message's own.
        QVERIFY(w.pumpUntil([&] { return w.count("POST", kScreenshotPath) >= 1; }));
        settle();
        // Start-up has already made several of these requests, so the row's number is compared
        // with the increase and not with the total.
        const int before = method.isEmpty() ? 0 : w.count(method, path);
        const int hubRequestsBefore = static_cast<int>(hub->negotiateRequests().size());
        // Drops the calls made during start-up, so the later check for exactly one call sees the
        // message's own.
        w.channel->clearCalls();
        // Counted instead of merely searched for, because start-up may have logged the same text:
        // with one occurrence before, the wait needs a second.
        const qsizetype loggedBefore = w.logText().count(logged);

        QVERIFY(w.server->sendFrame(kRegistryId, frame));
        QVERIFY2(w.pumpUntil([&] { return w.logText().count(logged) > loggedBefore; }, 10),
                 qPrintable(QStringLiteral("no log line: ") + logged));
        // The log line can come before the request or the stored value, so the effects get time to
        // land. The 60 turns of 10 ms are also long enough for a surplus request to show, yet far
        // below the one-minute screenshot timer, which would spoil the count.
        settle(60);

        if (!method.isEmpty()) {
            // Negotiations are counted by the hub's own list, the other requests by the server's.
            const int now =
                path.startsWith(kHubPath) ? static_cast<int>(hub->negotiateRequests().size()) : w.count(method, path);
            QCOMPARE(now - (path.startsWith(kHubPath) ? hubRequestsBefore : before), requests);
        }
        if (!platformCall.isEmpty())
            QCOMPARE(w.channel->callCount(platformCall), 1);
        if (!storedKey.isEmpty()) {
            // The optional tells a removed key from one that holds an empty string.
            const std::optional<QString> stored = w.prefs->getString(storedKey);
            if (storedValue.isEmpty())
                QVERIFY2(!stored.has_value(), qPrintable(storedKey + QStringLiteral(" is still stored")));
            else
                QCOMPARE(stored.value_or(QString()), storedValue);
        }
        if (linkedAfter >= 0)
            QCOMPARE(w.screen->isLinked(), linkedAfter == 1);
        // Whatever the message did, the socket stays.
        QVERIFY(w.screen->isSocketConnected());
    }

    // After screen_deleted the stores must keep what is needed to reach the server and register
    // again, and lose what tied the device to the deleted screen.
    void deletedScreenKeepsOnlyWhatRegistersAgain()
    {
        QVERIFY(startConnected());
        settle();
        // An unrelated key, to show that the stores are emptied and not just rid of the known
        // screen keys.
        w.prefs->setString(QStringLiteral("someSetting"), QStringLiteral("x"));
        QVERIFY(w.server->sendFrame(kRegistryId,
                                    QStringLiteral(R"({"type":"screen_deleted","data":{"qrPath":"/qr/again.png"}})")));
        QVERIFY(w.pumpUntil([&] { return w.screen->screen() == QLatin1String("notLinked"); }));

        const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(w.server->port());
        QCOMPARE(w.prefs->getString(QStringLiteral("RegisterID")).value_or(QString()), kRegistryId);
        QCOMPARE(w.prefs->getString(QStringLiteral("qrPath")).value_or(QString()), base + "/qr/again.png");
        QCOMPARE(w.ids->get_IpAddress().value_or(QString()), QStringLiteral("127.0.0.1"));
        QCOMPARE(w.ids->get_PortServiceIp().value_or(QString()), QString::number(w.server->port()));
        QCOMPARE(w.ids->get_ConnectionType().value_or(QString()), QStringLiteral("http"));
        QCOMPARE(AppState::deviceApiKey(), kDeviceKey);
        // The screen and company ids belong to the deleted screen and must not be carried into the
        // next registration.
        QVERIFY(!w.ids->get_ScreenId().has_value());
        QVERIFY(!w.ids->get_CompanyId().has_value());
        QVERIFY(!w.prefs->getString(QStringLiteral("someSetting")).has_value());
        QVERIFY(!w.prefs->getString(QStringLiteral("screenType")).has_value());
        QCOMPARE(w.screen->qrPath(), base + "/qr/again.png");
    }

    void screenshotsEveryMinuteAndOnRequestShowTheScreen()
    {
        QVERIFY(startConnected());
        // The first at once (the socket's connect and the road's end each start the timer), then
        // one a minute.
        QVERIFY(w.pumpUntil([&] { return w.count("POST", kScreenshotPath) >= 1; }));
        settle();
        // Measured, not assumed to be one, because two events at start-up each start the timer.
        const int atStart = w.count("POST", kScreenshotPath);
        // 59 s and the 20 short turns after it stay under a minute, so no further picture may
        // appear; the next full second crosses the mark.
        w.advance(59000, 1000);
        settle(20);
        QCOMPARE(w.count("POST", kScreenshotPath), atStart);
        w.advance(1000, 1000);
        QVERIFY(w.pumpUntil([&] { return w.count("POST", kScreenshotPath) == atStart + 1; }));
        // A request while that capture still runs would be dropped; one after it is not.
        QVERIFY(w.pumpUntil([&] { return !w.screen->screenshotService()->isCapturingScreenshot(); }));

        QVERIFY(w.server->sendFrame(kRegistryId, QStringLiteral(R"({"type":"screenshot_request"})")));
        QVERIFY(w.pumpUntil([&] { return w.count("POST", kScreenshotPath) == atStart + 2; }));

        // A picture of the content: red on the left, blue on the right, none of the window around it.
        const FakeRequest upload = w.server->requests("POST", kScreenshotPath).last();
        QCOMPARE(upload.query.queryItemValue(QStringLiteral("screenId")), kScreenId);
        QCOMPARE(upload.header("X-Device-Key"), kDeviceKey.toUtf8());
        const QImage picture = uploadedPicture(upload);
        // The size of the content item; the window around it would give 240x140.
        QCOMPARE(picture.size(), QSize(200, 100));
        // The two points lie 10 pixels from the left and right edges, far from where the colours
        // meet. PNG is lossless, so the colours can be compared exactly.
        QCOMPARE(QColor(picture.pixel(10, 50)), QColor(Qt::red));
        QCOMPARE(QColor(picture.pixel(190, 50)), QColor(Qt::blue));
    }

    void liveViewJoinsStreamsAndIgnoresADuplicate()
    {
        FakeSignalRHub *hub = w.server->hostHub(kHubPath);
        // Set before stream_start so that the hub accepts the join and frames can follow.
        hub->setCompletion(QStringLiteral("JoinAsScreen"), true);
        QVERIFY(startConnected());
        settle();

        QVERIFY(w.server->sendFrame(kRegistryId, streamStart(QStringLiteral("S-1"))));
        // Two frames, not one, show that the stream keeps running after its first picture.
        QVERIFY(w.pumpUntil([&] { return hub->invocations(QStringLiteral("SendFrame")).size() >= 2; }, 50));
        const auto joins = hub->invocations(QStringLiteral("JoinAsScreen"));
        QCOMPARE(joins.size(), 1);
        // The join carries the session id first and the token second, both taken from the message.
        QCOMPARE(joins.first().arguments, Json::array({"S-1", kToken.toStdString()}));
        const auto frames = hub->invocations(QStringLiteral("SendFrame"));
        // The picture is the second argument of SendFrame, a JPEG in base64 text.
        const QByteArray jpeg =
            QByteArray::fromBase64(QByteArray::fromStdString(frames.first().arguments.at(1).get<std::string>()));
        const QImage image = QImage::fromData(jpeg, "JPEG");
        QVERIFY(!image.isNull());
        QVERIFY(image.width() <= 64);

        // The same session again is ignored: still one join.
        QVERIFY(w.server->sendFrame(kRegistryId, streamStart(QStringLiteral("S-1"))));
        // That nothing happened can be judged only after the message was handled, and this log
        // line marks that moment.
        QVERIFY(w.pumpUntil([&] { return w.logText().contains(QStringLiteral("Duplicate stream_start ignored: S-1")); },
                            0));
        QCOMPARE(hub->invocations(QStringLiteral("JoinAsScreen")).size(), 1);

        // Stopped: the hub connection closes and no frame follows.
        QVERIFY(w.server->sendFrame(kRegistryId, QStringLiteral(R"({"type":"stream_stop"})")));
        // The session has to end on the device first; the next wait sees the connection disappear
        // at the hub too.
        QVERIFY(w.pumpUntil([&] { return w.screen->liveView()->service() == nullptr; }, 10));
        QVERIFY(w.pumpUntil([&] { return hub->connectionIds().isEmpty(); }, 10));
        const qsizetype sent = hub->invocations(QStringLiteral("SendFrame")).size();
        // At 4 frames a second, two seconds would bring about eight more frames if the stream were
        // still running.
        w.advance(2000);
        settle(20);
        QCOMPARE(hub->invocations(QStringLiteral("SendFrame")).size(), sent);
    }

    void socketAddressFollowsTheScheme_data()
    {
        QTest::addColumn<QString>("connectionType");
        QTest::addColumn<QString>("address");
        QTest::newRow("https gives wss without the port") << "https"
                                                          << "wss://127.0.0.1/ws/screen/FAKE-REG-0001";
        // The port is known only at run time, so the address keeps %1 as its place.
        QTest::newRow("http gives ws with the port") << "http"
                                                     << "ws://127.0.0.1:%1/ws/screen/FAKE-REG-0001";
    }

    void socketAddressFollowsTheScheme()
    {
        QFETCH(QString, connectionType);
        QFETCH(QString, address);
        w.pairAtTheServer(kRegistryId, kScreenId);
        w.ids->save_RegisterId(kRegistryId);
        // Saved before the start because the screen builds its socket address from the stored
        // scheme.
        w.ids->save_ConnectionType(connectionType);
        MainVitrana *screen = w.startScreen();
        // The address contains the registry id, so it is compared only after the id has been
        // loaded.
        QVERIFY(w.pumpUntil([&] { return screen->registryId().value_or(QString()) == kRegistryId; }));
        // QString::arg warns when the text has no place marker, so it is applied to the http row
        // alone.
        QCOMPARE(screen->socketUrl().toString(),
                 address.contains(QLatin1String("%1")) ? address.arg(w.server->port()) : address);
    }

    void socketOpensOnceTheServerComesBack()
    {
        w.pairAtTheServer(kRegistryId, kScreenId);
        // This first run fills the stores that the restart without a server depends on.
        QVERIFY(startConnected());
        settle();
        w.stopProcess();

        // Restarted while the server is away: the screen starts from what it has and keeps trying.
        const quint16 port = w.server->port();
        w.server->close();
        w.openStores();
        MainVitrana *screen = w.startScreen();
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }));
        // Ten seconds without a server let several connection attempts fail, so the check at the
        // end covers a screen that has been retrying for a while.
        w.advance(10000, 500);
        QVERIFY(!screen->isSocketConnected());

        QSignalSpy connected(w.server.get(), &FakeManagementServer::socketConnected);
        QVERIFY(w.server->listen(port));
        const qint64 backAt = w.clock->monotonicMs();
        // Both ends have to agree: the server saw a connection and the screen reports it as open.
        QVERIFY(w.pumpUntil([&] { return connected.count() >= 1 && screen->isSocketConnected(); }, 50));
        // However long the server was away, the pause between attempts must stay short enough to
        // reconnect within five seconds of its return.
        QVERIFY(w.clock->monotonicMs() - backAt <= 5000);
    }
};

// Unlike the assignment test, this one opens a real window and therefore needs a GUI application.
QTEST_MAIN(TestMainVitranaCommands)
#include "tst_mainvitranacommands.moc"
