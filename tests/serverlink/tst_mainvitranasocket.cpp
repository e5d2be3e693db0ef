// The main screen's command socket: handshake, messages, the change-refresh guard and reconnects.

#include <QtTest>

#include "fakes/testtls.h"
#include "mainvitranaworld.h"

using namespace mainvitranatest;

namespace {

// The two paths below spell out these ids as plain text, so an id and its path have to change
// together. Otherwise the GET counts would look at a path the screen does not ask for.
const QString kRegistryId = QStringLiteral("FAKE-REG-0001");
const QString kScreenId = QStringLiteral("SCR-1");
const QString kAssignmentPath = QStringLiteral("/screen-assignments/screen/SCR-1/with-fallback");
const QString kScreenInfoPath = QStringLiteral("/public/screens/registry/FAKE-REG-0001");

// Gives the smallest frame the tests send, an object with nothing but its type. A test that needs
// more, such as the location update, adds its data field afterwards.
Json frameOfType(const char *type)
{
    Json frame = Json::object();
    frame["type"] = type;
    return frame;
}

} // namespace

// The tests share one ScreenWorld, which init() sets up and cleanup() takes down around each of
// them. Most tests begin with startConnected() and settle(), take request counts as a baseline,
// send a frame and then wait for the counts to move.
class TestMainVitranaSocket : public QObject {
    Q_OBJECT

    ScreenWorld w;
    QTemporaryDir m_tlsDir;
    TestCertificates m_certificates;
    // Filled by the certificate test alone. It is optional so that the trust can begin in the
    // middle of a test and end in cleanup(), before the next test starts.
    std::optional<ScopedTrust> m_trust;

    bool startConnected() { return w.startConnected(kRegistryId, kScreenId); }
    // Lets the requests of the start run out, so that a count taken afterwards does not grow
    // because of them. Tests that measure a time window pass a step of 0 and move the clock with
    // advance() instead.
    void settle(int turns = 40, qint64 stepMs = 10) { w.settle(turns, stepMs); }

private Q_SLOTS:
    void initTestCase()
    {
        // The certificates are made once for the whole class, in a directory that lives as long as
        // the test object.
        QVERIFY(m_tlsDir.isValid());
        QVERIFY2(m_certificates.create(m_tlsDir.path()), qPrintable(m_certificates.error()));
    }

    void init() { QVERIFY(w.setUp()); }

    void cleanup()
    {
        // The log is read before tearDown(), and the two checks run after each test, whatever it
        // was about. That is how the malformed frame carrying frame-secret-123 gets its secrecy
        // check without a line of its own in that test.
        const QString log = w.logText();
        QVERIFY2(!log.contains(kDeviceKey), "the device API key was logged");
        QVERIFY2(!log.contains(QStringLiteral("frame-secret-123")), "a secret from a frame was logged");
        w.tearDown();
        // The certificate test leaves its TLS setup here. Without the reset the next init() would
        // bring up a server with https, and the tests that expect a ws address would fail.
        w.tls.reset();
        m_trust.reset();
    }

    void connectsWithTheServerHeaders()
    {
        QVERIFY(startConnected());
        const std::optional<FakeRequest> handshake = w.server->socketHandshake(kRegistryId);
        QVERIFY(handshake.has_value());
        QCOMPARE(handshake->header("X-Realm"), kRealm.toUtf8());
        QCOMPARE(handshake->header("X-Device-Key"), kDeviceKey.toUtf8());
        // Against a plain server the socket uses ws and keeps the server's own port. The
        // certificate test shows the other case, a wss address without a port.
        QCOMPARE(w.screen->socketUrl().scheme(), QStringLiteral("ws"));
        QCOMPARE(w.screen->socketUrl().port(), int(w.server->port()));
        QVERIFY(w.logText().contains(QStringLiteral("commands travel unencrypted")));
        QVERIFY(w.logText().contains(QStringLiteral("✅ WebSocket handshake done")));
    }

    void screenCreatedFetchesScreenInfoAndAssignment()
    {
        QVERIFY(startConnected());
        settle();
        // Both baselines are taken after settle(), because the start fetches the same two paths
        // and a late request would look like the effect of the frame.
        const int infoBefore = w.count("GET", kScreenInfoPath);
        const int assignmentBefore = w.count("GET", kAssignmentPath);
        QVERIFY(w.server->sendFrame(kRegistryId, frameOfType("screen_created")));
        // The frame has to cause both fetches, each measured against its own baseline. Their order
        // is left open, so the wait covers both at once.
        QVERIFY(w.pumpUntil([&] {
            return w.count("GET", kScreenInfoPath) > infoBefore && w.count("GET", kAssignmentPath) > assignmentBefore;
        }));
        QVERIFY(w.screen->isLinked());
        QVERIFY(w.logText().contains(QStringLiteral("screen_created event received")));
    }

    void changeMessagesCloseTogetherGiveOneFetch_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("afterTheFirstEnded");
        // The flag decides when the 300 ms before the second message begin: as soon as the server
        // has the first request (false), or once the fetched answer has been logged (true).
        QTest::newRow("second while the first still runs")
            << QByteArray("screen_assignment_changed") << QByteArray("screen_assignment_changed") << false;
        QTest::newRow("second within a second after the first ended")
            << QByteArray("screen_assignment_changed") << QByteArray("screen_assignment_changed") << true;
        QTest::newRow("content update within a second after a change ended")
            << QByteArray("screen_assignment_changed") << QByteArray("content_updated") << true;
    }

    void changeMessagesCloseTogetherGiveOneFetch()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(bool, afterTheFirstEnded);
        QVERIFY(startConnected());
        settle();
        const int before = w.count("GET", kAssignmentPath);
        // The fetch during the start may have logged this line already, so the test compares
        // counts instead of looking for the text.
        const qsizetype fetchedBefore = w.logText().count(QStringLiteral("   - Content Changed: "));

        QVERIFY(w.server->sendFrame(kRegistryId, frameOfType(first.constData())));
        // The step of 0 keeps the clock out of this wait. The 300 ms further down are then the
        // time that separates the two messages.
        QVERIFY(w.pumpUntil([&] { return w.count("GET", kAssignmentPath) > before; }, 0));
        if (afterTheFirstEnded) {
            // The fetch is back; its refresh ends 50 ms later, well inside the next 300 ms.
            QVERIFY(w.pumpUntil(
                [&] { return w.logText().count(QStringLiteral("   - Content Changed: ")) > fetchedBefore; }, 0));
        }
        // In the rows that wait for the end, the refresh is over after 50 of these 300 ms, so the
        // second message comes about 250 ms later and still falls within the guarded second.
        w.advance(300);
        QVERIFY(w.server->sendFrame(kRegistryId, frameOfType(second.constData())));
        settle(40, 0);
        QCOMPARE(w.count("GET", kAssignmentPath), before + 1);

        // Dropped, not deferred: nothing comes later either; a change well after the refresh counts.
        w.advance(1500);
        settle(20, 0);
        QCOMPARE(w.count("GET", kAssignmentPath), before + 1);
        // By now 300 + 1500 = 1800 ms have passed since the first fetch, about 1750 since its
        // refresh ended. The type that was dropped before must now bring exactly one more fetch.
        QVERIFY(w.server->sendFrame(kRegistryId, frameOfType(second.constData())));
        QVERIFY(w.pumpUntil([&] { return w.count("GET", kAssignmentPath) == before + 2; }, 0));
    }

    void reconnectsAfterTheServerDropsTheSocket()
    {
        QVERIFY(startConnected());
        settle();
        const int assignmentBefore = w.count("GET", kAssignmentPath);
        // The spy is attached after the first connection, so one signal is enough to prove a new
        // one. It watches this server object, which has to stay the same until the end of the
        // test.
        QSignalSpy reconnected(w.server.get(), &FakeManagementServer::socketConnected);
        w.server->dropSockets();
        // The loss has to be seen first. Otherwise the next wait could still find the old
        // connection's state.
        QVERIFY(w.pumpUntil([&] { return !w.screen->isSocketConnected(); }, 0));

        // Within one watchdog period the screen is back, and it caught up on the assignment.
        const qint64 droppedAt = w.clock->monotonicMs();
        // Here the clock has to move, since the reconnect waits for the watchdog. The limit of
        // 5000 ms below is therefore test clock time and not real waiting time.
        QVERIFY(w.pumpUntil([&] { return reconnected.count() >= 1 && w.screen->isSocketConnected(); }, 50));
        QVERIFY(w.clock->monotonicMs() - droppedAt <= 5000);
        QVERIFY(w.pumpUntil([&] { return w.count("GET", kAssignmentPath) > assignmentBefore; }, 10));
        QVERIFY(w.logText().contains(QStringLiteral("🔌 WebSocket closed")));
    }

    void silentServerIsDroppedAfterTwoPingsAndReconnected()
    {
        // The connection stays open but nothing comes back: no close, no error, only silence.
        QVERIFY(startConnected());
        settle();
        QSignalSpy reconnected(w.server.get(), &FakeManagementServer::socketConnected);
        const qint64 stoppedAt = w.clock->monotonicMs();
        // The server no longer reads, so pings go unanswered while the TCP connection stays up.
        // Only the screen's own check for silence can end it.
        w.server->stopReadingSockets();
        QVERIFY(w.pumpUntil([&] { return !w.screen->isSocketConnected(); }, 100));
        const qint64 noticedAfter = w.clock->monotonicMs() - stoppedAt;
        // One unanswered ping must not be enough, and the second period must not pass without a
        // reaction. The lower bound fails a screen that gives up too early, the upper one a screen
        // that waits for a third ping.
        QVERIFY2(noticedAfter > MainVitrana::kSocketPingMs && noticedAfter <= 2 * MainVitrana::kSocketPingMs,
                 qPrintable(QString::number(noticedAfter)));
        QVERIFY(w.logText().contains(QStringLiteral("💔 WebSocket silent for")));
        QVERIFY(w.pumpUntil([&] { return reconnected.count() >= 1 && w.screen->isSocketConnected(); }, 50));
    }

    void answeringServerKeepsTheSocketAcrossPings()
    {
        QVERIFY(startConnected());
        settle();
        QSignalSpy reconnected(w.server.get(), &FakeManagementServer::socketConnected);
        QSignalSpy dropped(w.server.get(), &FakeManagementServer::socketDisconnected);
        // Six periods are three times the two within which a silent server is dropped, so a pong
        // that went unnoticed would show up here.
        const qint64 until = w.clock->monotonicMs() + 6 * MainVitrana::kSocketPingMs;
        QVERIFY(w.pumpUntil([&] { return w.clock->monotonicMs() >= until; }, 100));
        QVERIFY(w.screen->isSocketConnected());
        // The state at the end could hide a drop followed by a quick reconnect. The two counts
        // rule that out.
        QCOMPARE(dropped.count(), 0);
        QCOMPARE(reconnected.count(), 0);
        QVERIFY(!w.logText().contains(QStringLiteral("💔 WebSocket silent")));
    }

    void secureSocketRefusesAnUntrustedCertificate()
    {
        // Server calls go to the configured port over https with a trusted certificate; the wss
        // socket goes to the default port, where a self-signed certificate waits first.
        w.tearDown();
        // init() has already built a world without TLS, hence the tearDown() before. Trust and
        // w.tls must be in place before setUp() runs again, because the server is created there.
        m_trust.emplace(m_certificates.authority());
        w.tls = m_certificates.serverConfiguration(TestCertificates::Server::SignedByAuthority);
        QVERIFY(w.setUp());
        // The wss address names no port, which means 443. A second fake server has to stand there,
        // apart from the one that answers the https calls.
        FakeManagementServer socketDoor;
        socketDoor.setTls(m_certificates.serverConfiguration(TestCertificates::Server::SelfSigned));
        // Many systems let only privileged processes bind ports below 1024, so a failure here says
        // nothing about the screen and skips the test.
        if (!socketDoor.listen(443))
            QSKIP("127.0.0.1:443 is taken or not ours to bind");

        w.pairAtTheServer(kRegistryId, kScreenId);
        // startConnected() would not do here, because the socket is expected to stay closed. The
        // road to the content has to end well without it.
        QVERIFY(w.startAndFinishRoad());
        QCOMPARE(w.screen->socketUrl().toString(), QStringLiteral("wss://127.0.0.1/ws/screen/") + kRegistryId);
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }));
        QVERIFY(
            w.pumpUntil([&] { return w.logText().contains(QStringLiteral("❗ Exception connecting WebSocket")); }, 10));
        QVERIFY(!w.screen->isSocketConnected());
        // Checked from the server's side too. TLS fails before the HTTP upgrade is sent, so the
        // headers with the device key do not reach a server whose certificate was refused.
        QVERIFY(socketDoor.connectedSockets().isEmpty());
        QVERIFY(!socketDoor.socketHandshake(kRegistryId));

        // Later attempts keep being refused while the certificate stays untrusted.
        w.advance(4000);
        // One such line is there from the first attempt. The second proves that the screen tried
        // again and was refused again.
        QVERIFY(w.pumpUntil([&] { return w.logText().count(QStringLiteral("❗ Exception connecting WebSocket")) >= 2; },
                            50));
        QVERIFY(!w.screen->isSocketConnected());

        // A certificate of the trusted authority: the next reconnect gets through.
        socketDoor.setTls(m_certificates.serverConfiguration(TestCertificates::Server::SignedByAuthority));
        // Changing the certificate must leave the port open, or the wait below would run out for
        // an unrelated reason.
        QVERIFY(socketDoor.isListening());
        QVERIFY(w.pumpUntil(
            [&] { return socketDoor.connectedSockets().contains(kRegistryId) && w.screen->isSocketConnected(); }, 50));
    }

    void malformedFramesAreLoggedAndTheSocketKeepsWorking_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("logged");
        QTest::newRow("not JSON") << QStringLiteral("{not json") << QStringLiteral("not a JSON object");
        QTest::newRow("JSON but not an object") << QStringLiteral("[1,2]") << QStringLiteral("not a JSON object");
        QTest::newRow("type is not text") << QStringLiteral(R"({"type":5})") << QStringLiteral("without a text type");
        // The data is a string here, while locationUpdateStoresLatitudeAndLongitude() sends an
        // object with a Location field. The type still gets logged, but nothing may be stored.
        QTest::newRow("data of the wrong shape")
            << QStringLiteral(R"({"type":"screen_location_updated","data":"12,34"})") << QStringLiteral("📡 Event: ");
        QTest::newRow("linked without an id")
            << QStringLiteral(R"({"type":"screen.linked","ScreenId":7})") << QStringLiteral("without a ScreenId");
        QTest::newRow("live view without its session data")
            << QStringLiteral(R"({"type":"stream_start","data":{"sessionId":"S-9"}})")
            << QStringLiteral("stream_start refused");
        QTest::newRow("secret in a frame") << QStringLiteral(R"({"type":"mystery","deviceApiKey":"frame-secret-123"})")
                                           << QStringLiteral("📡 Event: mystery");
    }

    void malformedFramesAreLoggedAndTheSocketKeepsWorking()
    {
        QFETCH(QString, frame);
        QFETCH(QString, logged);
        QVERIFY(startConnected());
        settle();
        // A missing entry and an empty one both become an empty string, so the comparison below
        // works whether or not a location was stored before.
        const QString stored = w.prefs->getString(QStringLiteral("deviceLocation")).value_or(QString());

        // The frame goes out as raw text, since a row such as "{not json" could not be built as a
        // Json value.
        QVERIFY(w.server->sendFrame(kRegistryId, frame));
        QVERIFY(w.pumpUntil([&] { return w.logText().contains(logged); }, 0));
        QVERIFY(w.screen->isSocketConnected());
        QCOMPARE(w.prefs->getString(QStringLiteral("deviceLocation")).value_or(QString()), stored);

        // An open connection does not prove that messages are still handled. A valid frame after
        // the bad one has to lead to a fetch.
        const int before = w.count("GET", kAssignmentPath);
        QVERIFY(w.server->sendFrame(kRegistryId, frameOfType("content_updated")));
        QVERIFY(w.pumpUntil([&] { return w.count("GET", kAssignmentPath) > before; }, 0));
    }

    void locationUpdateStoresLatitudeAndLongitude()
    {
        QVERIFY(startConnected());
        Json frame = frameOfType("screen_location_updated");
        frame["data"] = Json::object({{"Location", "24.7136,46.6753"}});
        QVERIFY(w.server->sendFrame(kRegistryId, frame));
        QVERIFY(w.pumpUntil([&] { return w.storedJson(QStringLiteral("deviceLocation")).has_value(); }, 0));
        const Json stored = *w.storedJson(QStringLiteral("deviceLocation"));
        // A missing key falls back to 0.0 and fails the comparison. The first number of the text
        // is the latitude, the second the longitude, so swapped values would fail as well.
        QCOMPARE(stored.value("latitude", 0.0), 24.7136);
        QCOMPARE(stored.value("longitude", 0.0), 46.6753);
    }
};

// Sockets and timers need an event loop but no window, so a core application without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestMainVitranaSocket)
#include "tst_mainvitranasocket.moc"
