/*
 * Checks how typed getters and savers of identity and settings values map onto string keys and
 * JSON kinds in a preference store. Tests write through the manager or straight into the store and
 * then often read through the other side, which shows where a value is held in memory and where
 * the store is read afresh. Five of the values also form a snapshot that exists only after they
 * have been loaded. Log output is caught in one string, emptied before each test function or data
 * row, so a check on it sees only the lines of its own run.
 */
#include <QtTest>

#include <functional>
#include <memory>

#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "fakes/testsupport.h"
#include "storage/preferencestore.h"

using Json = nlohmann::ordered_json;

using Writer = std::function<bool(IdentityManager &)>;

// QtTest keeps data-table cells as QVariant, so both types must be registered before addColumn and
// QFETCH can carry them.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(Writer)

// A fresh store and identity manager in their own folder for every test.
struct Fixture {
    // Member order matters: the store needs the folder's path, and the manager needs the store's
    // address. Destruction runs in reverse, so the manager goes first and the folder is removed
    // last.
    QTemporaryDir dir;
    PreferenceStore store{dir.filePath(QStringLiteral("prefs.json"))};
    IdentityManager identity{&store};
};

class TestIdentityManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sends QStandardPaths lookups to test locations, so code that asks for a standard folder does
    // not touch the user's own settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // QtTest calls init before every test function and every data row, so text from an earlier
        // row cannot satisfy a later check on the console.
        m_console.clear();
        LogService::setConsoleSinkForTests([this](const QByteArray &bytes) { m_console += QString::fromUtf8(bytes); });
    }

    // Drops the sink, which holds a pointer to this object. QtTest runs cleanup after a failed
    // check too, so the next test does not start with it installed.
    void cleanup() { LogService::resetForTests(); }

    // The first read fixes what this getter returns, even when it found nothing. From then on only
    // a save through the manager changes the answer.
    void warmReaderKeepsWhatItReadAbsentToo()
    {
        Fixture f;
        QCOMPARE(f.identity.get_IpAddress(), std::nullopt);
        // Loaded as absent: a value written behind the manager's back is not seen.
        f.store.setString(QStringLiteral("IpAddress"), QStringLiteral("10.0.0.9"));
        QCOMPARE(f.identity.get_IpAddress(), std::nullopt);

        QVERIFY(f.identity.save_IpAddress(QStringLiteral("10.0.0.1")));
        QCOMPARE(f.store.getString(QStringLiteral("IpAddress")), QStringLiteral("10.0.0.1"));
        f.store.setString(QStringLiteral("IpAddress"), QStringLiteral("changed elsewhere"));
        QCOMPARE(f.identity.get_IpAddress(), QStringLiteral("10.0.0.1"));
    }

    // The opposite of the IP address: this getter keeps no copy, so an absent first answer does
    // not stick and a value written straight into the store shows up at the next call.
    void coldKeysAlwaysReadTheStore()
    {
        Fixture f;
        QCOMPARE(f.identity.get_RegisterID(), std::nullopt);
        f.store.setString(QStringLiteral("RegisterID"), QStringLiteral("reg-7"));
        QCOMPARE(f.identity.get_RegisterID(), QStringLiteral("reg-7"));
    }

    // Being loaded is tracked apart from having a value. The snapshot is refused until all five
    // getters have run, although one of the five values turns out to be absent.
    void snapshotNeedsAllFiveLoaded()
    {
        Fixture f;
        f.store.setString(QStringLiteral("IpAddress"), QStringLiteral("10.0.0.1"));
        f.store.setString(QStringLiteral("PortServiceIp"), QStringLiteral("8080"));
        f.store.setString(QStringLiteral("ConnectionType"), QStringLiteral("http"));
        f.store.setString(QStringLiteral("splashScreenFilePath"), QStringLiteral("/splash.png"));

        // Four values are already in the store, but asking for the snapshot reads nothing by
        // itself; it reports only what getters or savers have loaded.
        QCOMPARE(f.identity.warmIdentitySnapshot().has_value(), false);
        // The results are dropped on purpose: these calls matter for loading the warm copies.
        // Removing one would leave the later snapshot empty.
        f.identity.get_IpAddress();
        f.identity.get_PortServiceIp();
        f.identity.get_ConnectionType();
        f.identity.get_SplashScreenFilePath();
        QVERIFY2(!f.identity.warmIdentitySnapshot(), "deviceLocation was never read");

        f.identity.get_deviceLocation(); // absent, but now loaded
        const auto snapshot = f.identity.warmIdentitySnapshot();
        QVERIFY(snapshot);
        QCOMPARE(snapshot->ipAddress, QStringLiteral("10.0.0.1"));
        QCOMPARE(snapshot->portService, QStringLiteral("8080"));
        QCOMPARE(snapshot->connectionType, QStringLiteral("http"));
        QCOMPARE(snapshot->splashScreenFilePath, QStringLiteral("/splash.png"));
        // An absent device location is passed on as absent inside the snapshot and does not block
        // it, unlike an absent splash path.
        QCOMPARE(snapshot->deviceLocation, std::nullopt);
    }

    // Saving counts as loading, so four of the five values are ready without a read. The splash
    // path is then loaded as absent, which is enough to withhold the snapshot.
    void snapshotAbsentWhileSplashPathAbsent()
    {
        Fixture f;
        f.identity.save_IpAddress(QStringLiteral("10.0.0.1"));
        f.identity.save_PortServiceIp(QStringLiteral("8080"));
        f.identity.save_ConnectionType(QStringLiteral("https"));
        f.identity.save_deviceLocation(QStringLiteral(R"({"latitude":1,"longitude":2})"));
        // This read is needed: without it the missing snapshot below could be put down to a value
        // not yet loaded, instead of one loaded and found absent.
        QCOMPARE(f.identity.get_SplashScreenFilePath(), std::nullopt);
        QVERIFY(!f.identity.warmIdentitySnapshot());

        // A null QString still arrives as a present value, since only std::nullopt means absent.
        // The snapshot therefore appears after this save.
        f.identity.save_SplashScreenFilePath(QString()); // an empty path is present
        const auto snapshot = f.identity.warmIdentitySnapshot();
        QVERIFY(snapshot);
        QCOMPARE(snapshot->deviceLocation, QStringLiteral(R"({"latitude":1,"longitude":2})"));
    }

    // After clearing, the two kinds of getter disagree: the registration id is read from the
    // emptied store and is absent, while the IP address still comes from memory. Code that clears
    // the store must not expect warm values to vanish with it.
    void clearAllWipesStoreButKeepsWarmCopies()
    {
        Fixture f;
        f.identity.save_IpAddress(QStringLiteral("10.0.0.1"));
        f.identity.save_RegisterId(QStringLiteral("reg"));
        // This key is written past the manager, so the empty key list below shows that the whole
        // store is wiped and not just the keys the manager saved.
        f.store.setString(QStringLiteral("pending_notifications"), QStringLiteral("[]"));

        QVERIFY(f.identity.clearAll());

        QVERIFY(f.store.keys().isEmpty());
        QCOMPARE(f.identity.get_RegisterID(), std::nullopt);
        QCOMPARE(f.identity.get_IpAddress(), QStringLiteral("10.0.0.1"));
    }

    // Each row gives the stored reference, the one to compare and both expected answers. With
    // stored set to false the save is skipped and storedRef is ignored.
    void objectReferences_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("storedRef");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("hasRef");
        QTest::addColumn<bool>("changed");
        QTest::newRow("nothing stored counts as changed") << false << ""
                                                          << "r1" << false << true;
        QTest::newRow("same reference is unchanged") << true << "r1"
                                                     << "r1" << true << false;
        QTest::newRow("other reference is changed") << true << "r1"
                                                    << "r2" << true << true;
        // The two questions are answered separately: an empty stored text does not count as having
        // a reference, yet comparing it with an empty given text still finds no change.
        QTest::newRow("empty stored reference is no reference") << true << ""
                                                                << "" << false << false;
    }
    void objectReferences()
    {
        QFETCH(bool, stored);
        QFETCH(QString, storedRef);
        QFETCH(QString, given);
        QFETCH(bool, hasRef);
        QFETCH(bool, changed);
        Fixture f;
        const QString type = QStringLiteral("playlist");
        const QString id = QStringLiteral("42");
        if (stored)
            QVERIFY(f.identity.saveObjectReference(type, id, storedRef));

        QCOMPARE(f.identity.hasObjectReference(type, id), hasRef);
        QCOMPARE(f.identity.hasReferenceChanged(type, id, given), changed);
        // The key is built from type, id and a suffix, so playlist and 42 give playlist_42_ref.
        // Data already on disk depends on this form.
        if (stored)
            QCOMPARE(f.store.getString(QStringLiteral("playlist_42_ref")), storedRef);
    }

    void objectDataIsStoredAsJsonText()
    {
        Fixture f;
        // Here z stands before a, and 2.0 is a real number. The stored text must keep both the
        // insertion order and the fraction, so a sorted map or a 2 in place of 2.0 would fail.
        const Json map = {{"z", 1}, {"a", 2.0}};
        QVERIFY(f.identity.saveObjectData(QStringLiteral("template"), QStringLiteral("t1"), map));
        QCOMPARE(f.store.getString(QStringLiteral("template_t1_data")), QStringLiteral(R"({"z":1,"a":2.0})"));
        QVERIFY2(m_console.contains(QStringLiteral(" - 💾 Saved template data for: t1, level: 1")),
                 qPrintable(m_console));
    }

    // Covers text that is no JSON at all and JSON that is not an object. In both cases the
    // tolerant getters return absent and write a log line, with no error handed to the caller.
    void tolerantReadersAbsorbBadJson_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("assignment: a list") << "screen_assignment_data"
                                            << "[1,2]";
        QTest::newRow("assignment: not JSON") << "screen_assignment_data"
                                              << "{\"data\":";
        QTest::newRow("registry: a number") << "registry_data"
                                            << "7";
        QTest::newRow("registry: empty text") << "registry_data"
                                              << "";
    }
    void tolerantReadersAbsorbBadJson()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        Fixture f;
        // Bad text goes in through the store, because the manager's savers take a JSON value and
        // would write well-formed text.
        f.store.setString(key, text);
        const auto read =
            key == QLatin1String("registry_data") ? f.identity.getRegistryData() : f.identity.getScreenAssignmentData();
        QCOMPARE(read.has_value(), false);
        // Both getters log the same wording, so the registry rows also expect the message about
        // the screen assignment.
        QVERIFY2(m_console.contains(QStringLiteral(" - ❗ Error decoding offline screen assignment JSON: ")),
                 qPrintable(m_console));
    }

    void mapsRoundTripInKeyOrder()
    {
        Fixture f;
        // Key b comes before a and 4.0 is a real number, so a round trip that sorts keys or turns
        // reals into integers is noticed.
        const Json assignment = {{"objectType", "playlist"}, {"data", {{"b", 1}, {"a", 4.0}}}};
        QVERIFY(f.identity.saveScreenAssignmentData(assignment));
        QVERIFY(f.identity.saveRegistryData(assignment));
        QVERIFY(f.identity.save_JsonDesign(assignment));
        QVERIFY(f.identity.save_WidgetDesign(QStringLiteral("news/widget-1"), assignment));

        // Compares the dumped text because nlohmann's equality treats 4 and 4.0 as equal, while
        // their texts differ.
        QCOMPARE(f.identity.getScreenAssignmentData()->dump(), assignment.dump());
        QCOMPARE(f.identity.getRegistryData()->dump(), assignment.dump());
        QCOMPARE(f.identity.get_JsonDesign()->dump(), assignment.dump());
        QCOMPARE(f.identity.get_WidgetDesign(QStringLiteral("news/widget-1"))->dump(), assignment.dump());
    }

    // Unlike the tolerant getters, these two hand a decoding failure to the caller through an
    // error string. A list is a failure as well, because the result has to be an object.
    void strictReadersReportDecodingFailure_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        QTest::newRow("a list") << "[1]" << true;
        QTest::newRow("cut-off text") << "{\"a\":" << true;
        QTest::newRow("an object") << "{\"a\":1}" << false;
    }
    void strictReadersReportDecodingFailure()
    {
        QFETCH(QString, text);
        QFETCH(bool, fails);
        Fixture f;
        f.store.setString(QStringLiteral("JsonDesign"), text);
        // The widget's name serves as the store key without any prefix, so writing under
        // weather_card is enough for the getter to find it.
        f.store.setString(QStringLiteral("weather_card"), text);

        QString designError;
        QString widgetError;
        const auto design = f.identity.get_JsonDesign(&designError);
        const auto widget = f.identity.get_WidgetDesign(QStringLiteral("weather_card"), &widgetError);

        // Value and error exclude each other: a failing row gives no value and a message, a good
        // row gives a value and leaves the message empty.
        QCOMPARE(design.has_value(), !fails);
        QCOMPARE(widget.has_value(), !fails);
        QCOMPARE(designError.isEmpty(), !fails);
        QCOMPARE(widgetError.isEmpty(), !fails);
    }

    // An absent key gives no value and no message. A caller can therefore tell a missing design or
    // location from a damaged one by looking at the error string.
    void absentMapIsNoError()
    {
        Fixture f;
        QString error;
        QCOMPARE(f.identity.get_JsonDesign(&error).has_value(), false);
        QCOMPARE(f.identity.get_deviceLocationMap(&error).has_value(), false);
        QVERIFY(error.isEmpty());
    }

    void deviceLocationMapGivesReals()
    {
        Fixture f;
        // Latitude is written as the integer 24 here. Reading it as a location map turns it into a
        // real, so it dumps as 24.0, while 46.5 stays as it is.
        QVERIFY(f.identity.save_deviceLocation(QStringLiteral(R"({"latitude":24,"longitude":46.5})")));
        QString error;
        const auto location = f.identity.get_deviceLocationMap(&error);
        QVERIFY2(location, qPrintable(error));
        QVERIFY((*location)["latitude"].is_number_float());
        QCOMPARE(location->dump(), std::string(R"({"latitude":24.0,"longitude":46.5})"));
        QCOMPARE(textForm((*location)["latitude"]), QStringLiteral("24.0"));
    }

    // Both coordinates must be present and be JSON numbers. A number inside quotes is not
    // converted, and null counts as bad, not as absent.
    void deviceLocationMapFailsOnBadCoordinates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "lat=24";
        QTest::newRow("longitude missing") << R"({"latitude":24})";
        QTest::newRow("latitude as text") << R"({"latitude":"24","longitude":46.5})";
        QTest::newRow("null coordinate") << R"({"latitude":null,"longitude":46.5})";
        QTest::newRow("a list") << "[24,46.5]";
    }
    void deviceLocationMapFailsOnBadCoordinates()
    {
        QFETCH(QString, text);
        Fixture f;
        // The saver takes any text and does not check it. The error appears only when the map is
        // read, which is why the rows can be stored through the manager.
        f.identity.save_deviceLocation(text);
        QString error;
        QCOMPARE(f.identity.get_deviceLocationMap(&error).has_value(), false);
        QVERIFY(!error.isEmpty());
    }

    // A stored tier has to match a member name exactly, letter case included. Other text reads as
    // absent, so an unknown name behaves like no stored tier.
    void tierNames_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected"); // -1: absent
        QTest::newRow("exact member name") << "veryHigh" << int(ScreenTier::veryHigh);
        QTest::newRow("other letter case is no tier") << "VeryHigh" << -1;
        QTest::newRow("unknown name") << "ultra" << -1;
        QTest::newRow("empty text") << "" << -1;
    }
    void tierNames()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        Fixture f;
        f.store.setString(QStringLiteral("classificationOverride"), stored);
        f.store.setString(QStringLiteral("lastCachedTierForAssets"), stored);
        // Folds an absent tier into -1 to match the expected column: ultra gives -1, veryHigh
        // gives the number of that enum member.
        const auto toInt = [](std::optional<ScreenTier> t) { return t ? int(*t) : -1; };
        QCOMPARE(toInt(f.identity.getClassificationOverride()), expected);
        QCOMPARE(toInt(f.identity.getLastCachedTierForAssets()), expected);
    }

    // Tiers are stored by name, not by number, so the names are part of the saved format. Saving
    // std::nullopt removes the key instead of storing an empty text.
    void tierSaversStoreNamesAndAbsentRemoves()
    {
        Fixture f;
        QVERIFY(f.identity.saveClassificationOverride(ScreenTier::excellent));
        QVERIFY(f.identity.saveLastCachedTierForAssets(ScreenTier::veryLow));
        QCOMPARE(f.store.getString(QStringLiteral("classificationOverride")), QStringLiteral("excellent"));
        QCOMPARE(f.store.getString(QStringLiteral("lastCachedTierForAssets")), QStringLiteral("veryLow"));

        QVERIFY(f.identity.saveClassificationOverride(std::nullopt));
        QVERIFY(!f.store.contains(QStringLiteral("classificationOverride")));
        QCOMPARE(f.identity.getClassificationOverride(), std::nullopt);
    }

    void emptyAppKeyOrScreenTypeRemovesTheKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("absent"); // true: absent, false: empty text
        QTest::newRow("appKey empty") << "appKey" << false;
        QTest::newRow("appKey absent") << "appKey" << true;
        QTest::newRow("screenType empty") << "screenType" << false;
        QTest::newRow("screenType absent") << "screenType" << true;
    }
    void emptyAppKeyOrScreenTypeRemovesTheKey()
    {
        QFETCH(QString, key);
        QFETCH(bool, absent);
        Fixture f;
        const auto save = [&](const std::optional<QString> &v) {
            return key == QLatin1String("appKey") ? f.identity.save_AppKey(v) : f.identity.save_ScreenType(v);
        };
        // A real value is stored first, so that the later check proves a removal and not merely
        // that nothing was ever written.
        QVERIFY(save(QStringLiteral("Desk")));
        QCOMPARE(f.store.getString(key), QStringLiteral("Desk"));

        // The two cases reach the saver differently: one passes no value at all, the other a
        // present but empty QString. Both must end with the key gone.
        QVERIFY(save(absent ? std::nullopt : std::optional<QString>(QString())));
        QVERIFY(!f.store.contains(key));
    }

    // Keys whose spelling differs from their accessor's name, and values that must keep their kind.
    void writersUseTheirKeysAndKinds_data()
    {
        QTest::addColumn<Writer>("write");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Json>("expected");
        using W = Writer;
        QTest::newRow("registration id") << W([](IdentityManager &m) { return m.save_RegisterId("r"); }) << "RegisterID"
                                         << Json("r");
        QTest::newRow("language code") << W([](IdentityManager &m) { return m.save_LanguageCodes("ar"); })
                                       << "LanguageCode" << Json("ar");
        QTest::newRow("service port") << W([](IdentityManager &m) { return m.save_PortServiceIp("8080"); })
                                      << "PortServiceIp" << Json("8080");
        QTest::newRow("device ip") << W([](IdentityManager &m) { return m.save_device_ip("10.1.1.1"); }) << "device_ip"
                                   << Json("10.1.1.1");
        QTest::newRow("splash design as JSON text") << W([](IdentityManager &m) {
            // The splash design is stored as a string holding JSON, not as a nested object, so the
            // expected value is itself a JSON string.
            return m.save_SplashScreen(Json{{"id", 1}});
        }) << "splashDesign" << Json(R"({"id":1})");
        QTest::newRow("verbose logging") << W([](IdentityManager &m) { return m.saveVerboseLogging(false); })
                                         << "verboseLoggingKey" << Json(false);
        QTest::newRow("scroll speed is an integer")
            << W([](IdentityManager &m) { return m.save_WebPageScrollSpeed(5); }) << "webPageScrollSpeed" << Json(5);
        QTest::newRow("auto scroll is a truth value")
            << W([](IdentityManager &m) { return m.save_WebPageAutoScroll(true); }) << "webPageAutoScroll"
            << Json(true);
        QTest::newRow("link state through saveValue")
            << W([](IdentityManager &m) { return m.saveValue(IdentityManager::kScreenIsLinkedKey, "true"); })
            << "screen_is_linked" << Json("true");
    }
    void writersUseTheirKeysAndKinds()
    {
        QFETCH(Writer, write);
        QFETCH(QString, key);
        QFETCH(Json, expected);
        Fixture f;
        QVERIFY(write(f.identity));
        const auto raw = f.store.getRaw(key);
        QVERIFY2(raw, qPrintable(key));
        // The dumped text shows the kind as well as the value: the text "true" dumps with quotes
        // and the truth value without them, so a saver that stored the wrong kind would fail here.
        QCOMPARE(raw->dump(), expected.dump());
    }

    void readersGiveAbsentForAnotherKind()
    {
        Fixture f;
        // The text "true" is not converted to a truth value; a getter whose stored value has
        // another kind reports absent. Once a real true is saved, the same getter returns it.
        f.store.setString(QStringLiteral("muteAudio"), QStringLiteral("true"));
        QCOMPARE(f.identity.get_muteAudioValue(), std::nullopt);
        f.identity.save_muteAudioValue(true);
        QCOMPARE(f.identity.get_muteAudioValue(), true);
    }

    void writeFailureReachesTheCaller()
    {
        QTemporaryDir dir;
        // The store must be built on a path that refuses writes, so this test makes its own
        // objects instead of using Fixture. Without such a path the failures expected below would
        // prove nothing.
        const QString blocked = unwritablePath(dir.path(), QStringLiteral("prefs.json"));
        QVERIFY(!blocked.isEmpty());
        PreferenceStore store(blocked);
        IdentityManager identity(&store);

        QVERIFY(!identity.save_RegisterId(QStringLiteral("r")));
        QVERIFY(!identity.saveObjectData(QStringLiteral("media"), QStringLiteral("m"), Json::object()));
        // The warm copy follows the store's in-memory value, which took the write.
        QVERIFY(!identity.save_IpAddress(QStringLiteral("10.0.0.1")));
        QCOMPARE(identity.get_IpAddress(), QStringLiteral("10.0.0.1"));
    }

    void deviceKeyIsNeverLogged()
    {
        Fixture f;
        QVERIFY(f.identity.saveDeviceApiKey(QStringLiteral("secret-device-key")));
        QCOMPARE(f.identity.getDeviceApiKey(), QStringLiteral("secret-device-key"));
        QVERIFY(f.identity.save_AppKey(QStringLiteral("secret-app-key")));
        // Flushing first gives log lines still held back a chance to reach the console. Both saved
        // keys contain the word secret, so one search covers them.
        LogService::flush();
        QVERIFY(!m_console.contains(QLatin1String("secret")));
    }

    void storeGoneGivesAbsentNotACrash()
    {
        QTemporaryDir dir;
        // Held by a unique_ptr so the store can be destroyed while the manager still exists.
        // Afterwards reads give absent, and saving and clearing report failure.
        auto store = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs.json")));
        IdentityManager identity(store.get());
        store.reset();
        QCOMPARE(identity.get_RegisterID(), std::nullopt);
        QVERIFY(!identity.save_RegisterId(QStringLiteral("r")));
        QVERIFY(!identity.clearAll());
    }

private:
    // Filled by the sink installed in init, and passed as the failure message where a log line is
    // expected, so a failed check prints what was really logged.
    QString m_console;
};

QTEST_GUILESS_MAIN(TestIdentityManager)
#include "tst_identitymanager.moc"
