/*
 * Runs the live view client against a fake hub on a local port and checks what reaches it: joins,
 * frames, negotiations and open connections. Before each test, init builds the hub, a two-colour
 * window, the capture service and the controller, which is handed two callbacks, one for the hub
 * address and one for a JPEG. Most tests feed the controller a start message; the later ones build
 * ScreenLiveViewService themselves with a scripted capture. Session time moves only when a test
 * advances the world's clock, while the real waits just let sockets and coroutines run.
 */
#include <QtTest>

#include <QImage>
#include <QQuickWindow>

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "fakes/fakesignalrhub.h"
#include "fakes/testsupport.h"
#include "serverlink/liveviewsession.h"
#include "serverlink/screenshotservice.h"

using Json = nlohmann::ordered_json;

namespace {

const char kToken[] = "screen-token-5e1f-secret";
const QString kHubPath = QStringLiteral("/hubs/liveview");

// The values are picked so each limit shows: 4 fps is one turn per 250 ms, 100 is narrower than
// the capture would be, and 2 seconds end the session within a test. Tests overwrite single keys
// to reach other cases.
Json sessionData(const QString &sessionId = QStringLiteral("sess-1"))
{
    return Json{{"sessionId", sessionId.toStdString()},
                {"hubPath", kHubPath.toStdString()},
                {"screenToken", kToken},
                {"fps", 4},
                {"maxWidth", 100},
                {"jpegQuality", 80},
                {"maxFrameBytes", 60000},
                {"durationSeconds", 2}};
}

} // namespace

// The frames come from a red and blue scene rendered offscreen, through the screen's own capture.
class TestLiveViewSession : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Rebuilt by init for each test and data row, so the counts read from it start at zero and can
    // be compared as absolute numbers.
    std::unique_ptr<FakeSignalRHub> m_hub;
    TwoColourScene m_scene;
    std::unique_ptr<ScreenshotService> m_capture;
    std::unique_ptr<LiveViewController> m_controller;

    // Asks the hub for its record on each call, so QTRY_COMPARE(frames().size(), n) sees frames
    // that arrive while it polls.
    QList<FakeSignalRHub::Invocation> frames() const { return m_hub->invocations(QStringLiteral("SendFrame")); }
    int joins() const { return int(m_hub->invocations(QStringLiteral("JoinAsScreen")).size()); }

    // Blocks in an event loop until the handler has finished, so a join count or a null service
    // can be checked right after it returns.
    void startSession(const Json &data)
    {
        auto task = m_controller->handleStreamStart(data);
        QCoro::waitFor(std::move(task));
    }

private Q_SLOTS:
    // Qt Quick accepts a graphics API only before its first window exists, hence here and not in
    // init.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();

        m_hub = std::make_unique<FakeSignalRHub>(kHubPath);
        QVERIFY(m_hub->listen());
        // The default answer lets a session start. joinRefused replaces it before it starts one.
        m_hub->setCompletion(QStringLiteral("JoinAsScreen"), true);

        // The 2:1 shape matters: a frame 100 pixels wide must come out 50 high.
        QVERIFY(m_scene.show({640, 320}, {640, 320}));
        QVERIFY(QTest::qWaitForWindowExposed(m_scene.window.get()));

        ScreenshotService::Options options;
        options.clock = m_world.clock.get();
        m_capture = std::make_unique<ScreenshotService>(options);
        m_capture->setContentItem(m_scene.content.get());
        // Read after listen(), when the port is known, and copied into the callback so that it
        // doesn't reach through m_hub.
        const quint16 port = m_hub->port();
        // A guarded pointer, since the callback can outlive the service: once that is destroyed, a
        // capture yields no frame instead of using a dead object.
        QPointer<ScreenshotService> capture(m_capture.get());
        m_controller = std::make_unique<LiveViewController>(
            [port] {
                return liveViewHubBase(QStringLiteral("http"), QStringLiteral("127.0.0.1"), QString::number(port));
            },
            [capture](int widthLimit, int quality) -> QCoro::Task<std::optional<QByteArray>> {
                if (!capture)
                    co_return std::nullopt;
                auto frame = capture->captureCurrentFrame(widthLimit, quality);
                co_return co_await std::move(frame);
            },
            m_world.clock.get());
    }

    void cleanup()
    {
        // Stops the session while the hub is still there to see the connection close. The
        // controller is the last thing init builds, hence the null test.
        if (m_controller)
            QCoro::waitFor(m_controller->handleStreamStop());
        // Users go before what they use: the controller calls the capture service, which was given
        // the scene's content item.
        m_controller.reset();
        m_capture.reset();
        m_scene.close();
        m_hub.reset();
        // The session's credential never reaches a log line or the console.
        QVERIFY(!m_world.logText().contains(QLatin1String(kToken)));
        m_world.tearDown();
    }

    void hubBaseFollowsScheme()
    {
        QCOMPARE(liveViewHubBase(QStringLiteral("http"), QStringLiteral("10.0.0.5"), QStringLiteral("8080")),
                 QUrl(QStringLiteral("http://10.0.0.5:8080")));
        // Under https the given port 8443 is dropped and the default applies, while http keeps its
        // 8080.
        QCOMPARE(liveViewHubBase(QStringLiteral("https"), QStringLiteral("10.0.0.5"), QStringLiteral("8443")),
                 QUrl(QStringLiteral("https://10.0.0.5")));
        StreamSession s = *StreamSession::fromControlMessage(sessionData());
        s.fps = 3;
        // The interval is in whole milliseconds: 1000 / 3 gives 333, the fraction cut off.
        QCOMPARE(s.frameIntervalMs(), 333);
        s.fps = 4;
        QCOMPARE(s.frameIntervalMs(), 250);
    }

    void streamsAtRateWithinLimitsThenStops()
    {
        startSession(sessionData());
        QCOMPARE(joins(), 1);
        const auto join = m_hub->invocations(QStringLiteral("JoinAsScreen")).first();
        QCOMPARE(join.arguments, Json::array({"sess-1", kToken}));
        QVERIFY(m_controller->service());
        QCOMPARE(m_controller->service()->hubUrl().host(), QStringLiteral("127.0.0.1"));

        // The first turn runs at once; then one frame per 250 ms of the clock, none in between.
        // The session's two seconds count from the hub's answer to the first frame: wait for it
        // before the clock moves, or a slow build counts from a later time.
        QSignalSpy sentSpy(m_controller->service(), &ScreenLiveViewService::frameSent);
        QTRY_COMPARE(frames().size(), 1);
        QTRY_COMPARE(sentSpy.count(), 1);
        // Each round moves the clock 200 + 50 = 250 ms. The ninth frame comes at 8 x 250 = 2000
        // ms, so the turn that falls on the end of the session still sends.
        for (int sent = 2; sent <= 9; ++sent) {
            m_world.clock->advance(200);
            // Real time, not session time: a frame sent too early needs a chance to arrive before
            // the count is checked.
            QTest::qWait(30);
            QCOMPARE(frames().size(), sent - 1);
            m_world.clock->advance(50);
            QTRY_COMPARE(frames().size(), sent);
        }
        // Two seconds after the first frame the session ends itself and closes the hub.
        QTRY_VERIFY(m_controller->service()->isLoopFinished());
        QVERIFY(m_controller->service()->isStopped());
        // The hub notices the close only through its socket, later than the service does, so this
        // has to poll.
        QTRY_VERIFY(m_hub->connectionIds().isEmpty());
        m_world.clock->advance(1000);
        QTest::qWait(50);
        QCOMPARE(frames().size(), 9);

        for (const auto &frame : frames()) {
            QCOMPARE(frame.arguments.size(), std::size_t(2));
            QCOMPARE(frame.arguments[0], Json("sess-1"));
            const QByteArray jpeg =
                QByteArray::fromBase64(QByteArray::fromStdString(frame.arguments[1].get<std::string>()));
            QVERIFY(jpeg.size() <= 60000);
            // FF D8 is the marker that opens every JPEG stream.
            QVERIFY(jpeg.startsWith("\xff\xd8"));
            const QImage image = QImage::fromData(jpeg, "JPEG");
            QVERIFY(!image.isNull());
            // A quarter of 640 is 160, capped to the session's 100.
            QCOMPARE(image.width(), 100);
            // The height follows the width: 320 x 100 / 640 = 50. The pixel tested below lies in
            // the left part, and its colour bounds are loose because JPEG is lossy.
            QCOMPARE(image.height(), 50);
            QVERIFY(qRed(image.pixel(20, 25)) > 200 && qBlue(image.pixel(20, 25)) < 60);
        }

        // The ended session is kept: the same start again is a duplicate.
        startSession(sessionData());
        QCOMPARE(joins(), 1);
    }

    void duplicateIgnoredNewSessionReplaces()
    {
        startSession(sessionData());
        // A guarded pointer, because replacing the session may delete this service. The later
        // check accepts both outcomes, deleted or stopped.
        QPointer<ScreenLiveViewService> first = m_controller->service();
        QVERIFY(first);
        startSession(sessionData());
        QCOMPARE(joins(), 1);
        QCOMPARE(m_controller->service(), first.data());
        QVERIFY(m_world.console.contains("Duplicate stream_start ignored: sess-1"));

        startSession(sessionData(QStringLiteral("sess-2")));
        QCOMPARE(joins(), 2);
        QVERIFY(!first || first->isStopped());
        QCOMPARE(m_controller->sessionId(), std::optional<QString>(QStringLiteral("sess-2")));
        // The old connection may take a moment to go; the one that remains belongs to sess-2.
        QTRY_COMPARE(m_hub->connectionIds().size(), 1);

        // An explicit stop drops the service, unlike a session that runs out, which stays so that
        // its repeated start is recognised.
        QCoro::waitFor(m_controller->handleStreamStop());
        QVERIFY(!m_controller->service());
        QTRY_VERIFY(m_hub->connectionIds().isEmpty());
    }

    void hubCloseEndsSession()
    {
        startSession(sessionData());
        QTRY_COMPARE(frames().size(), 1);
        m_hub->dropConnections();
        QTRY_VERIFY(m_controller->service()->isStopped());
        // Stopping doesn't finish the loop at once: it may still be waiting for its next turn, so
        // the clock has to pass the 250 ms.
        m_world.clock->advance(250);
        QTRY_VERIFY(m_controller->service()->isLoopFinished());
        QCOMPARE(frames().size(), 1);
        // No reconnect.
        m_world.clock->advance(60000);
        QTest::qWait(50);
        // One negotiation in total means that the first connection was also the last, even after a
        // minute of session time.
        QCOMPARE(m_hub->negotiateRequests().size(), 1);
    }

    void refusedSessions_data()
    {
        QTest::addColumn<QString>("key");
        // Parsed as JSON, so a row can change the type as well as the value. Empty text removes
        // the key instead.
        QTest::addColumn<QString>("value"); // JSON text
        QTest::newRow("relative hub path") << "hubPath"
                                           << "\"hubs/liveview\"";
        QTest::newRow("user info in the hub path") << "hubPath"
                                                   << "\"@evil.example/hub\"";
        QTest::newRow("absolute hub path with user info") << "hubPath"
                                                          << "\"/x@evil.example\"";
        // Two layers of escapes: C++ leaves "/\\evil.example", and JSON parsing leaves one
        // backslash after the slash.
        QTest::newRow("backslash in the hub path") << "hubPath"
                                                   << "\"/\\\\evil.example\"";
        QTest::newRow("control character in the hub path") << "hubPath"
                                                           << "\"/hub\\n\"";
        QTest::newRow("fps 0") << "fps"
                               << "0";
        QTest::newRow("fps negative") << "fps"
                                      << "-2";
        QTest::newRow("fps as text") << "fps"
                                     << "\"4\"";
        // A fraction is refused, not cut down to 4.
        QTest::newRow("fps as real") << "fps"
                                     << "4.5";
        QTest::newRow("missing session id") << "sessionId"
                                            << "";
    }
    void refusedSessions()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Json data = sessionData();
        if (value.isEmpty())
            data.erase(key.toStdString());
        else
            data[key.toStdString()] = Json::parse(value.toStdString());
        QString error;
        // The parser is checked alone first and must give a reason; then the same message goes
        // through the controller.
        QVERIFY(!StreamSession::fromControlMessage(data, &error));
        QVERIFY(!error.isEmpty());
        startSession(data);
        QVERIFY(!m_controller->service());
        QVERIFY(!m_controller->sessionId());
        QTest::qWait(20);
        // Refusal comes before any network traffic, so the hub must not even see a negotiation.
        // The short wait gives a stray one time to show up.
        QCOMPARE(m_hub->negotiateRequests().size(), 0);
        QVERIFY(m_world.console.contains("stream_start refused"));
    }

    void joinRefused_data()
    {
        QTest::addColumn<QString>("answer"); // JSON text, or "error"
        QTest::newRow("false") << "false";
        // Only a JSON true lets the session in; a non-empty string is not taken for one.
        QTest::newRow("not a truth value") << "\"yes\"";
        QTest::newRow("hub error") << "error";
    }
    // The join does reach the hub, so a connection exists by then. A refusal must close it and
    // leave neither a service nor a session id.
    void joinRefused()
    {
        QFETCH(QString, answer);
        if (answer == QLatin1String("error"))
            m_hub->setCompletionError(QStringLiteral("JoinAsScreen"), QStringLiteral("bad token"));
        else
            m_hub->setCompletion(QStringLiteral("JoinAsScreen"), Json::parse(answer.toStdString()));
        startSession(sessionData());
        QCOMPARE(joins(), 1);
        QVERIFY(!m_controller->service());
        QVERIFY(!m_controller->sessionId());
        QTRY_VERIFY(m_hub->connectionIds().isEmpty());
        QCOMPARE(frames().size(), 0);
    }

    // An oversized frame is retaken once, 15 lower but not under 35, and sent only when it fits.
    void retakeQuality_data()
    {
        QTest::addColumn<int>("jpegQuality");
        // The scripted capture returns 500 bytes up to this quality and 2000 above it, against a
        // limit of 1000.
        QTest::addColumn<int>("fitsAtOrBelow");
        // The qualities requested over two turns. The second half repeats the first: a lowered
        // quality is not carried over, and each turn starts again from jpegQuality.
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<int>("sent");
        QTest::newRow("80: retake at 65 fits") << 80 << 65 << QList<int>{80, 65, 80, 65} << 2;
        QTest::newRow("80: retake still too big, nothing sent") << 80 << 10 << QList<int>{80, 65, 80, 65} << 0;
        // 45 - 15 would be 30, so the floor lifts the retake to 35.
        QTest::newRow("45: retake floors at 35") << 45 << 35 << QList<int>{45, 35, 45, 35} << 2;
        // The floor never raises the quality above the session's own, so both attempts use 30 and
        // neither fits.
        QTest::newRow("30: below the floor the retake stays at 30") << 30 << 29 << QList<int>{30, 30, 30, 30} << 0;
        QTest::newRow("90: fits at once, no retake") << 90 << 90 << QList<int>{90, 90} << 2;
    }
    void retakeQuality()
    {
        QFETCH(int, jpegQuality);
        QFETCH(int, fitsAtOrBelow);
        QFETCH(QList<int>, asked);
        QFETCH(int, sent);
        Json data = sessionData();
        data["jpegQuality"] = jpegQuality;
        data["maxFrameBytes"] = 1000;
        // Long enough that the session can't end during the two turns.
        data["durationSeconds"] = 3600;
        const StreamSession session = *StreamSession::fromControlMessage(data);
        QList<int> qualities;
        auto capture = [&qualities, fitsAtOrBelow](int, int quality) -> QCoro::Task<std::optional<QByteArray>> {
            qualities.append(quality);
            // The bytes are no real JPEG; the outcome depends on their number alone.
            co_return QByteArray(quality <= fitsAtOrBelow ? 500 : 2000, 'x');
        };
        ScreenLiveViewService service(
            liveViewHubBase(QStringLiteral("http"), QStringLiteral("127.0.0.1"), QString::number(m_hub->port())),
            capture, session, m_world.clock.get());
        QSignalSpy sentSpy(&service, &ScreenLiveViewService::frameSent);
        QVERIFY(QCoro::waitFor(service.start()));
        // Half the list is one turn. The wait after it would expose a second retake.
        QTRY_COMPARE(qualities.size(), asked.size() / 2);
        QTest::qWait(30);
        m_world.clock->advance(250);
        QTRY_COMPARE(qualities.size(), asked.size());
        QTest::qWait(30);
        QCOMPARE(qualities, asked);
        QCOMPARE(int(frames().size()), sent);
        QCOMPARE(sentSpy.size(), sent);
        QCoro::waitFor(service.stop());
    }

    // A rate above 1000 fps leaves no wait between turns: the loop must still hand the event loop a turn.
    void fastRateStillYields()
    {
        int calls = 0;
        auto capture = [&calls](int, int) -> QCoro::Task<std::optional<QByteArray>> {
            ++calls;
            co_return std::nullopt;
        };
        Json data = sessionData();
        // 1000 / 5000 is 0 in whole milliseconds.
        data["fps"] = 5000;
        ScreenLiveViewService service(
            liveViewHubBase(QStringLiteral("http"), QStringLiteral("127.0.0.1"), QString::number(m_hub->port())),
            capture, *StreamSession::fromControlMessage(data), m_world.clock.get());
        QVERIFY(QCoro::waitFor(service.start()));
        // The clock stands still here, so more than 20 calls show that no turn waits for it. This
        // poll itself can only go on if the loop yields.
        QTRY_VERIFY(calls > 20);
        QCoro::waitFor(service.stop());
        QTRY_VERIFY(service.isLoopFinished());
    }

    void durationCountsFromFirstFrameSent()
    {
        int calls = 0;
        bool failing = true;
        auto capture = [&calls, &failing](int, int) -> QCoro::Task<std::optional<QByteArray>> {
            ++calls;
            if (failing)
                co_return std::nullopt;
            co_return QByteArray("jpeg");
        };
        Json data = sessionData();
        data["durationSeconds"] = 1;
        ScreenLiveViewService service(
            liveViewHubBase(QStringLiteral("http"), QStringLiteral("127.0.0.1"), QString::number(m_hub->port())),
            capture, *StreamSession::fromControlMessage(data), m_world.clock.get());
        QVERIFY(QCoro::waitFor(service.start()));
        // One turn at the start plus eight steps make nine captures. Two seconds pass against a
        // duration of one, yet the session lives on because nothing has been sent.
        for (int i = 0; i < 8; ++i) {
            m_world.clock->advance(250);
            QTest::qWait(5);
        }
        QTRY_COMPARE(calls, 9);
        QVERIFY(!service.isStopped());
        failing = false;
        // The first of these steps sends the first frame and the fifth comes 4 x 250 = 1000 ms
        // later, which ends the session: five frames.
        for (int i = 0; i < 5 && !service.isLoopFinished(); ++i) {
            m_world.clock->advance(250);
            QTRY_COMPARE(calls, 10 + i);
            // Lets the hub's answer arrive before the clock moves again, since the duration counts
            // from that answer.
            QTest::qWait(30);
        }
        QTRY_VERIFY(service.isLoopFinished());
        QCOMPARE(frames().size(), 5);
    }
};

// The variant with a GUI application, which the scene's window needs.
QTEST_MAIN(TestLiveViewSession)
#include "tst_liveviewsession.moc"
