// The start-up road, registration, pairing and their retries.

#include <QtTest>

#include <QFileInfo>

#include "core/notificationqueue.h"
#include "fakes/testsupport.h"
#include "mainvitranaworld.h"

using namespace mainvitranatest;

namespace {

const QString kRegisterPath = QStringLiteral("/public/screen/register");
// Must match the id the fake server gives by default, since the first test expects it without
// setting one. Several request paths below spell it out too.
const QString kRegistryId = QStringLiteral("FAKE-REG-0001");

// Keeps the order of the object's keys, and comparing two lists is order-sensitive, so a field
// that moves fails a test just like one that is missing.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys << QString::fromStdString(key);
    return keys;
}

} // namespace

// Each test sets the fake server's answers, starts the screen and pumps until a state, request or
// log line appears. Answers that the first run needs must be set before the start. pumpUntil with
// 0 as second argument leaves the fake clock standing, so a test can place a retry exactly with
// advance(); without it the clock moves along and timed steps come due by themselves.
class TestMainVitrana : public QObject {
    Q_OBJECT

    ScreenWorld w;

private Q_SLOTS:
    // A new world for each test and data row, so no saved id, key or request count carries over.
    void init() { QVERIFY(w.setUp()); }

    void cleanup()
    {
        // Whatever a test did, neither the device key nor the app key reached a log line.
        QVERIFY2(!w.logHoldsAKey(), "the device API key or the app key was logged");
        // Comes after the check, which still needs the log.
        w.tearDown();
    }

    void freshInstallationRegistersAndWaitsForPairing()
    {
        QVERIFY(w.startAndFinishRoad());
        MainVitrana *screen = w.screen.get();

        const auto registrations = w.server->requests("POST", kRegisterPath);
        QCOMPARE(registrations.size(), 1);
        const FakeRequest &request = registrations.first();
        QVERIFY2(!request.hasHeader("X-Device-Key"), "a fresh screen has no device key to send");
        QCOMPARE(request.header("X-Realm"), kRealm.toUtf8());
        QCOMPARE(request.header("X-Api-Version"), QByteArrayLiteral("1.0"));
        QVERIFY(request.header("Content-Type").startsWith("application/json"));

        const Json body = request.json();
        QCOMPARE(keysOf(body),
                 (QStringList{"deviceCode", "height", "width", "orientation", "rotation", "operationSystem", "location",
                              "ipAddress", "versionName", "versionCode", "deviceInfo", "cpus", "codecs"}));
        // The code on the wire is the stored device id, so the server meets the same device after
        // a restart.
        QCOMPARE(QString::fromStdString(body["deviceCode"].get<std::string>()), w.ids->get_deviceId().value());
        QCOMPARE(body["width"], Json(1920));
        QCOMPARE(body["height"], Json(1080));
        QCOMPARE(body["orientation"], Json("landscape"));
        QCOMPARE(body["operationSystem"], Json("Linux"));
        // Sent as null, not left out: the key list above includes it.
        QVERIFY(body["location"].is_null());
        QCOMPARE(body["ipAddress"], Json("127.0.0.1"));
        QCOMPARE(body["versionName"], Json("1.1.76"));
        QCOMPARE(body["versionCode"], Json(76));
        QCOMPARE(keysOf(body["deviceInfo"]),
                 (QStringList{"timeZone",      "timeOffset",       "platformOS",  "deviceType",
                              "continent",     "region",           "model",       "manufacturer",
                              "brand",         "device",           "product",     "hardware",
                              "board",         "androidVersion",   "sdk",         "fingerprint",
                              "abIs",          "isPhysicalDevice", "memTotal",    "memFree",
                              "memAvailable",  "buffers",          "cached",      "swapTotal",
                              "swapFree",      "totalStorage",     "freeStorage", "activeDecoderName",
                              "activeMimeType"}));
        QVERIFY(body["deviceInfo"]["abIs"].is_array());
        QCOMPARE(body["deviceInfo"]["memTotal"], Json(8000000));
        // The test for an empty list must come first, as indexing an empty constant array is
        // undefined.
        QVERIFY(body["cpus"].is_array() && !body["cpus"].empty());
        QCOMPARE(keysOf(body["cpus"][0]).first(), QStringLiteral("processorIndex"));

        // Registered, not paired: the not-linked screen with the pairing code and its QR image.
        QCOMPARE(screen->screen(), QStringLiteral("notLinked"));
        QCOMPARE(screen->registryIdValue(), QVariant(kRegistryId));
        // The server names only a path; the screen puts its base address in front.
        QCOMPARE(screen->qrPath(), w.server->baseUrl() + QStringLiteral("/qr/FAKE-REG-0001.png"));
        QCOMPARE(w.ids->get_RegisterID(), std::optional<QString>(kRegistryId));

        // The key has its own preference; the saved reply keeps only what its readers use.
        QCOMPARE(w.ids->getDeviceApiKey(), std::optional<QString>(kDeviceKey));
        const Json saved = w.ids->getRegistryData().value();
        QCOMPARE(keysOf(saved["body"]), (QStringList{"registryId", "isLinked", "qrPath"}));
        // Searches the raw saved text as well, because the key list above would miss a key nested
        // inside one of the kept values.
        QVERIFY(!w.prefs->getString(QStringLiteral("registry_data"))->contains(kDeviceKey));

        // Screen info asked once with the new key and found nothing; no assignment while unpaired.
        const auto infos = w.server->requests("GET", QStringLiteral("/public/screens/registry/FAKE-REG-0001"));
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos.first().header("X-Device-Key"), kDeviceKey.toUtf8());
        // The pattern covers any path below /screen-assignments, so no assignment of any kind may
        // have been asked for.
        QCOMPARE(w.count("GET", QStringLiteral("/screen-assignments/**")), 0);
        // Stored as text, so an unpaired screen holds the word "false" and not an absent value.
        QCOMPARE(w.ids->getValue(QStringLiteral("screen_is_linked")), std::optional<QString>(QStringLiteral("false")));
        QCOMPARE(screen->screen(), QStringLiteral("notLinked"));
    }

    void linkedRegistrationFlushesEventsWithTheNewKey()
    {
        // The restart event waits in the queue until the screen has an id; the registration that
        // says "linked" sends it, with the key that same reply carried.
        w.pairAtTheServer();
        QVERIFY(w.startAndFinishRoad());
        // The event isn't part of the start-up road and may go out after it ends, so it needs its
        // own wait.
        QVERIFY(w.pumpUntil([&] { return w.count("POST", QStringLiteral("/public/screens/*/device-events")) >= 1; }));
        const FakeRequest event = w.server->requests("POST", QStringLiteral("/public/screens/*/device-events")).first();
        QCOMPARE(event.path, QStringLiteral("/public/screens/FAKE-REG-0001/device-events"));
        QCOMPARE(event.header("X-Device-Key"), kDeviceKey.toUtf8());
        QCOMPARE(event.json()["code"], Json("appRestarted"));
    }

    void serverIdsGoOnTheWireAsOneSegment_data()
    {
        QTest::addColumn<QString>("registryId");
        QTest::addColumn<QString>("screenId");
        QTest::addColumn<QString>("infoPath");
        QTest::addColumn<QString>("assignmentPath");
        // Letters, digits and - _ . ~ are unreserved in a URL and pass unchanged.
        QTest::newRow("ordinary ids look the same")
            << QStringLiteral("REG-42") << QStringLiteral("SCR_7.a~b")
            << QStringLiteral("/public/screens/registry/REG-42")
            << QStringLiteral("/screen-assignments/screen/SCR_7.a~b/with-fallback");
        // In REG/42?x=1 the slash becomes %2F, the question mark %3F and the equals sign %3D. In
        // the screen id the dots stay, but with the slash encoded they no longer form a step up.
        QTest::newRow("reserved characters cannot add segments or a query")
            << QStringLiteral("REG/42?x=1") << QStringLiteral("../SCR 7#f")
            << QStringLiteral("/public/screens/registry/REG%2F42%3Fx%3D1")
            << QStringLiteral("/screen-assignments/screen/..%2FSCR%207%23f/with-fallback");
    }

    void serverIdsGoOnTheWireAsOneSegment()
    {
        QFETCH(QString, registryId);
        QFETCH(QString, screenId);
        QFETCH(QString, infoPath);
        QFETCH(QString, assignmentPath);
        w.pairAtTheServer(registryId, screenId);
        QVERIFY(w.startAndFinishRoad());
        // Content plays only once the assignment has been fetched, so both counts are final enough
        // to compare.
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }));
        QCOMPARE(w.count("GET", infoPath), 1);
        // The counts match the encoded form, which shows that the id was sent as one segment and
        // not merely understood by the server.
        QCOMPARE(w.count("GET", assignmentPath), 1);
    }

    void pairingPictureStaysOnTheServer_data()
    {
        QTest::addColumn<QString>("qrPath");
        QTest::addColumn<QString>("path"); // as the server receives it
        QTest::newRow("ordinary path") << QStringLiteral("/qr/R1.png") << QStringLiteral("/qr/R1.png");
        QTest::newRow("at sign cannot become user info")
            << QStringLiteral("@other.host/x.png") << QStringLiteral("/@other.host/x.png");
        // The leading slashes are reduced to one.
        QTest::newRow("double slash cannot name an authority")
            << QStringLiteral("//other.host/x.png") << QStringLiteral("/other.host/x.png");
        QTest::newRow("full address stays a path")
            << QStringLiteral("http://other.host/x.png") << QStringLiteral("/http://other.host/x.png");
        QTest::newRow("spaces are encoded") << QStringLiteral("/qr/my code.png") << QStringLiteral("/qr/my%20code.png");
        // The question mark becomes %3F and the hash sign %23, while the equals sign may stand in
        // a path as it is.
        QTest::newRow("query and fragment characters stay in the path")
            << QStringLiteral("/qr/x.png?h=other#f") << QStringLiteral("/qr/x.png%3Fh=other%23f");
    }

    void pairingPictureStaysOnTheServer()
    {
        QFETCH(QString, qrPath);
        QFETCH(QString, path);
        w.server->setRegistration(kRegistryId, qrPath, kDeviceKey);
        QVERIFY(w.startAndFinishRoad());
        const QString expected = w.server->baseUrl() + path;
        QCOMPARE(w.screen->qrPath(), expected);
        // Strict mode reports a malformed address where the default mode would quietly repair it.
        const QUrl address(w.screen->qrPath(), QUrl::StrictMode);
        QVERIFY(address.isValid());
        QCOMPARE(address.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(address.port(), int(w.server->port()));
        QVERIFY(address.userInfo().isEmpty());
        // The full address is saved, not the bare path from the reply.
        QCOMPARE(w.ids->getQrPath(), std::optional<QString>(expected));
    }

    void unreachableServerRetriesTheRoadEveryFiveSeconds_data()
    {
        QTest::addColumn<bool>("serverGone");
        QTest::newRow("server answers 503") << false;
        QTest::newRow("server gone") << true;
    }

    void unreachableServerRetriesTheRoadEveryFiveSeconds()
    {
        QFETCH(bool, serverGone);
        // Noted before the server closes: the screen keeps using this address, so the server has
        // to return on the same port.
        const quint16 port = w.server->port();
        if (serverGone)
            w.server->close();
        else
            w.server->setRoute("GET", QStringLiteral("/health"), FakeResponse::failure(503, QStringLiteral("Down")));

        MainVitrana *screen = w.createScreen();
        // Attached between creating and starting the screen, so that the end of the first run
        // can't be missed.
        QSignalSpy roads(screen, &MainVitrana::initializeAppFinished);
        screen->start();
        QVERIFY(w.pumpUntil([&] { return roads.count() == 1; }, 0));
        QCOMPARE(screen->screen(), QStringLiteral("healthError"));

        // The road runs again after exactly five seconds, and again five seconds later.
        for (int run = 2; run <= 3; ++run) {
            // 4900 ms must not be enough and 100 more must be. The real wait between them gives an
            // early run time to show.
            w.advance(4900);
            QTest::qWait(50);
            QCOMPARE(roads.count(), run - 1);
            w.advance(100);
            QVERIFY(w.pumpUntil([&] { return roads.count() == run; }, 0));
            QCOMPARE(screen->screen(), QStringLiteral("healthError"));
        }
        // Only a server that is up can count: three runs, one probe each.
        if (!serverGone)
            QCOMPARE(w.count("GET", QStringLiteral("/health")), 3);
        // A failed probe ends the run before registration.
        QCOMPARE(w.count("POST", kRegisterPath), 0);

        // The server comes back: the next run registers on its own.
        if (serverGone)
            QVERIFY(w.server->listen(port));
        else
            w.server->removeRoute("GET", QStringLiteral("/health"));
        w.advance(5000);
        QVERIFY(w.pumpUntil([&] { return roads.count() == 4; }));
        QCOMPARE(w.count("POST", kRegisterPath), 1);
        QCOMPARE(screen->screen(), QStringLiteral("notLinked"));
        QCOMPARE(screen->registryIdValue(), QVariant(kRegistryId));
    }

    void healthProbeChecksTheClock_data()
    {
        QTest::addColumn<qint64>("serverBehindMs");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("driftSeconds");
        // The drift is cut towards zero to whole seconds: 60.5 gives 60 and -75.9 gives -75, where
        // rounding down would give -76.
        QTest::newRow("60.5 s ahead of the server is reported as 60") << qint64(60500) << true << 60;
        // The limit itself is still tolerated; only more than 60 s is reported.
        QTest::newRow("exactly 60 s is not reported") << qint64(60000) << false << 0;
        QTest::newRow("75.9 s behind is reported as -75") << qint64(-75900) << true << -75;
    }

    void healthProbeChecksTheClock()
    {
        QFETCH(qint64, serverBehindMs);
        QFETCH(bool, reported);
        QFETCH(int, driftSeconds);
        w.server->setRoute("GET", QStringLiteral("/health"), [this, serverBehindMs](const FakeRequest &) {
            // Worked out per request from the screen's own fake clock, so the difference is
            // exactly the row's value. A positive value puts the server behind.
            const QString stamp = w.clock->nowUtc().addMSecs(-serverBehindMs).toString(Qt::ISODateWithMs);
            return FakeResponse::json(Json{{"status", "healthy"}, {"timestamp", stamp.toStdString()}});
        });
        // The clock stands still until the health answer is in: a moving clock would add part of the
        // round trip to the drift and blur the 60 s edge.
        MainVitrana *created = w.createScreen();
        QSignalSpy finished(created, &MainVitrana::initializeAppFinished);
        created->start();
        QVERIFY(w.pumpUntil([&] { return created->isBackendHealthy(); }, 0));
        // From here on the clock may move, since the drift has already been measured.
        QVERIFY(w.pumpUntil([&] { return finished.count() >= 1; }));
        QCOMPARE(w.screen->isBackendHealthy(), true);
        std::optional<Json> drift;
        // Looks only for the drift event, as others, such as the restart, can share the queue.
        for (const DeviceNotification &event : w.notifications->queue().loadAll()) {
            if (event.code == DeviceNotificationCode::clockDrift)
                drift = event.parameters;
        }
        QCOMPARE(drift.has_value(), reported);
        if (reported)
            QCOMPARE((*drift)["driftSeconds"], Json(driftSeconds));
    }

    void registrationTimesOutInsteadOfHanging()
    {
        FakeResponse silent = FakeResponse::envelope(Json::object());
        // Four times the five seconds the screen allows, so the exception must come from its own
        // limit and not from a late answer.
        silent.delayMs = 20000;
        w.server->setRoute("POST", kRegisterPath, silent);
        QElapsedTimer watch;
        watch.start();
        w.startScreen();
        QVERIFY(w.pumpUntil(
            [&] { return w.logText().contains(QStringLiteral("⚠️ Exception in getRegisterApi: ")); }, 0, 9000));
        // Half a second of slack for coarse timers. The check proves that the screen did wait and
        // didn't fail at once.
        QVERIFY2(watch.elapsed() >= 4500, "the registration gives the server five seconds");
        QVERIFY(w.logText().contains(QStringLiteral("timeout")));
        QVERIFY(
            w.pumpUntil([&] { return w.logText().contains(QStringLiteral("⏳ Registration pending → retry loop")); }));
        QCOMPARE(w.screen->screen(), QStringLiteral("noRegistryId"));
    }

    void registrationAnswerTooDeepToReadIsAFailure()
    {
        // Logging the answer would recurse once per level and end the player.
        w.server->setRoute("POST", kRegisterPath,
                           FakeResponse{200, nestedJson(50000, true), {{"Content-Type", "application/json"}}});
        w.startScreen();
        // The log line carries *** in place of the answer, which is never written out.
        QVERIFY(w.pumpUntil([&] { return w.logText().contains(QStringLiteral("❌ Register API failure: ***")); }, 0));
        QVERIFY(w.pumpUntil(
            [&] { return w.logText().contains(QStringLiteral("⚠️ No saved registration data found offline.")); },
            0));
        QCOMPARE(w.screen->screen(), QStringLiteral("noRegistryId"));

        // The retry registers once the server answers readably.
        w.server->removeRoute("POST", kRegisterPath);
        QVERIFY(w.pumpUntil([&] { return w.screen->screen() == QLatin1String("notLinked"); }));
        QCOMPARE(w.screen->registryIdValue(), QVariant(kRegistryId));
    }

    void registrationRetriesEveryThreeSeconds()
    {
        // A successful answer without an id counts as not registered and keeps the retry loop
        // going.
        w.server->setRegistration(QString(), QStringLiteral("/qr/none.png"), QString());
        QVERIFY(w.startAndFinishRoad());
        QCOMPARE(w.count("POST", kRegisterPath), 1);
        // The same edge test as for the road: nothing at 2900 ms, the second attempt at 3000.
        w.advance(2900);
        QTest::qWait(30);
        QCOMPARE(w.count("POST", kRegisterPath), 1);
        w.advance(100);
        QVERIFY(w.pumpUntil([&] { return w.count("POST", kRegisterPath) == 2; }, 0));
        // Changed only after the second attempt has arrived, so the third is the first to receive
        // an id.
        w.server->setRegistration(kRegistryId, QStringLiteral("/qr/FAKE-REG-0001.png"), kDeviceKey);
        w.advance(3000);
        QVERIFY(w.pumpUntil([&] { return w.screen->screen() == QLatin1String("notLinked"); }, 0));
        QVERIFY(w.pumpUntil(
            [&] { return w.count("GET", QStringLiteral("/public/screens/registry/FAKE-REG-0001")) == 1; }, 0));
        // The loop stopped with the id.
        const int registrations = w.count("POST", kRegisterPath);
        // Twice the retry interval, enough for two more attempts if the loop were still alive.
        w.advance(6000);
        QTest::qWait(30);
        QCOMPARE(w.count("POST", kRegisterPath), registrations);
    }

    void resetPairingRegistersANewDevice()
    {
        w.pairAtTheServer();
        QVERIFY(w.startAndFinishRoad());
        // Starts from a screen that is paired and playing, so there is an id, a design and a
        // screen id for the reset to clear.
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }, 0));
        const QString oldDevice = w.screen->deviceId();
        // Without this the server would answer the new registration as linked, and the screen
        // would not return to the pairing code.
        w.server->unpairScreen();
        w.server->setRegistration(QStringLiteral("FAKE-REG-0002"), QStringLiteral("/qr/2.png"), kDeviceKey);

        bool done = false;
        // The screen and the flag are parameters, not captures: the lambda is a temporary that is
        // gone after this statement, while parameters live in the coroutine's own frame. The flag
        // refers to a local, so the test must wait for it before returning.
        [](MainVitrana *screen, bool &finished) -> QCoro::Task<> {
            co_await screen->resetPairing();
            finished = true;
        }(w.screen.get(), done);
        QVERIFY(w.pumpUntil([&] { return done; }));

        QVERIFY(w.screen->deviceId() != oldDevice);
        // The last request, since the first one registered the old device.
        const Json body = w.server->requests("POST", kRegisterPath).last().json();
        QCOMPARE(QString::fromStdString(body["deviceCode"].get<std::string>()), w.screen->deviceId());
        QCOMPARE(w.ids->get_RegisterID(), std::optional<QString>(QStringLiteral("FAKE-REG-0002")));
        // The screen id is left as an empty text, while the design is gone altogether.
        QCOMPARE(w.ids->get_ScreenId(), std::optional<QString>(QString()));
        QVERIFY(!w.ids->get_JsonDesign());
        QCOMPARE(w.screen->screen(), QStringLiteral("notLinked"));
        QCOMPARE(w.screen->registryIdValue(), QVariant(QStringLiteral("FAKE-REG-0002")));
        QVERIFY(!w.screen->isResettingPairing());
    }
};

// Runs without a GUI application, so nothing in these tests may open a window.
QTEST_GUILESS_MAIN(TestMainVitrana)
#include "tst_mainvitrana.moc"
