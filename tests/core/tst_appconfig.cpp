/*
 * Checks configuration values read from a JSON asset and application state that survives through a
 * preference file. Both are reached through static functions, so the fixture resets them around
 * each test and tests must not lean on one another. Configuration tests write an asset into a
 * temporary directory, load it and compare what the getters return. State tests build a chain of
 * local objects, preference store then identity manager, register the manager, and only then call
 * the state functions, checking both the held values and the stored ones.
 */
#include <QtTest>

#include <functional>

#include "core/appconfig.h"
#include "core/appstate.h"
#include "core/identitymanager.h"
#include "core/screentype.h"
#include "fakes/testsupport.h"
#include "storage/preferencestore.h"

using Json = nlohmann::ordered_json;

// Lets the data tables below carry these types through addColumn and QFETCH, which pass values by
// meta-type. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(ScreenType)

namespace {

// Returns the path of the written asset, or an empty string when writing failed, so the result can
// be handed straight to AppConfig::load.
QString writeAsset(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("Ombrel-config.json"));
    return writeFile(path, bytes) ? path : QString();
}

} // namespace

class TestAppConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at separate test locations, which keeps the user's own
    // settings out of reach for the whole run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // QTest calls this before every test function and again before each data row, so a row never
    // sees values loaded by the row before it.
    void init()
    {
        AppConfig::resetForTests();
        AppState::resetForTests();
    }

    void cleanup()
    {
        // The registered manager is a local of the test function and is already destroyed here,
        // also when a check failed and returned early. Its pointer is dropped before the resets so
        // that nothing can follow it.
        IdentityManager::setInstance(nullptr);
        AppConfig::resetForTests();
        AppState::resetForTests();
    }

    void valuesReadInTextForm_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer port reads as digits") << Json(8080) << "8080";
        // The number type survives the trip through the file: 8080.0 is dumped and parsed as a
        // real and reads "8080.0", while the integer above reads "8080".
        QTest::newRow("whole real keeps its fraction") << Json(8080.0) << "8080.0";
        QTest::newRow("text as it is, not quoted") << Json("vitrana.example") << "vitrana.example";
        QTest::newRow("truth value") << Json(true) << "true";
        QTest::newRow("null reads as empty") << Json(nullptr) << "";
        QTest::newRow("empty text") << Json("") << "";
    }
    void valuesReadInTextForm()
    {
        QFETCH(Json, value);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        Json asset = Json::object();
        // One key takes every kind of value, so the named getter and the generic get() can be
        // compared on the same entry.
        asset["portService"] = value;
        const QString path = writeAsset(dir, QByteArray::fromStdString(asset.dump()));

        // An empty optional means success; load() returns a text only when it failed.
        QCOMPARE(AppConfig::load(path), std::nullopt);
        QCOMPARE(AppConfig::portService(), expected);
        QCOMPARE(AppConfig::get(QStringLiteral("portService")), expected);
    }

    void everyGetterReadsItsOwnKey()
    {
        // Pairs each JSON key with the getter that must read it. Keys are matched by exact
        // spelling, including the capitals in "XRealm" and "AppTitleName", so a new getter needs
        // its key here as the asset spells it.
        const QList<QPair<QString, std::function<QString()>>> getters = {
            {"connectionType", &AppConfig::connectionType},
            {"ipAddress", &AppConfig::ipAddress},
            {"portService", &AppConfig::portService},
            {"XRealm", &AppConfig::XRealm},
            {"qmsPort", &AppConfig::qmsPort},
            {"AppTitleName", &AppConfig::appTitleName},
            {"splash", &AppConfig::splash},
            {"logo", &AppConfig::logo},
            {"brandingImage", &AppConfig::brandingImage},
            {"productionLable", &AppConfig::productionLable},
            {"connectScreenTitle", &AppConfig::connectScreenTitle},
            {"connectScreenSubtitle", &AppConfig::connectScreenSubtitle},
            {"copySuccess", &AppConfig::copySuccess},
            {"noRegistryMessage", &AppConfig::noRegistryMessage},
        };
        Json asset = Json::object();
        // Each value is built from its own key, for example "value of splash", so a getter that
        // reads a neighbour's key returns a visibly different text.
        for (const auto &[key, getter] : getters)
            asset[key.toStdString()] = "value of " + key.toStdString();
        QTemporaryDir dir;
        QCOMPARE(AppConfig::load(writeAsset(dir, QByteArray::fromStdString(asset.dump()))), std::nullopt);

        for (const auto &[key, getter] : getters)
            QCOMPARE(getter(), QStringLiteral("value of ") + key);
    }

    void missingKeyIsEmptyAndFallbackApplies()
    {
        QTemporaryDir dir;
        // Sets up the three cases for a fallback: "fontService" is absent and "probeHost" is
        // present but empty, and both yield the fallback, while "ipAddress" has a value that wins
        // over it.
        const QString path = writeAsset(dir, R"({"ipAddress": "10.0.0.5", "probeHost": ""})");
        QCOMPARE(AppConfig::load(path), std::nullopt);

        QCOMPARE(AppConfig::splash(), QString());
        QCOMPARE(AppConfig::get(QStringLiteral("fontService"), QStringLiteral("https://fonts.example")),
                 QStringLiteral("https://fonts.example"));
        QCOMPARE(AppConfig::get(QStringLiteral("probeHost"), QStringLiteral("probe.example")),
                 QStringLiteral("probe.example"));
        QCOMPARE(AppConfig::get(QStringLiteral("ipAddress"), QStringLiteral("fallback")), QStringLiteral("10.0.0.5"));
    }

    // A file holding a bare null counts as a successful load with no keys, unlike the list and the
    // bare text that are rejected in the next test.
    void nullAssetIsAccepted()
    {
        QTemporaryDir dir;
        QCOMPARE(AppConfig::load(writeAsset(dir, "null")), std::nullopt);
        QVERIFY(AppConfig::isLoaded());
        QCOMPARE(AppConfig::ipAddress(), QString());
    }

    void badAssetFailsWithErrorText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Separates two rows with the same empty bytes: a file that is not there and a file that
        // is there with no content.
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("{\"ipAddress\": ") << true;
        QTest::newRow("a list, not an object") << QByteArray(R"(["ipAddress"])") << true;
        QTest::newRow("a bare text") << QByteArray(R"("ipAddress")") << true;
        // The bytes 0xff and 0xfe can never occur in valid UTF-8, so the text is refused although
        // its JSON structure is complete.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"ipAddress\": \"\xff\xfe\"}") << true;
        QTest::newRow("empty file") << QByteArray() << true;
    }
    void badAssetFailsWithErrorText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = exists ? writeAsset(dir, bytes) : dir.filePath(QStringLiteral("absent.json"));

        const std::optional<QString> error = AppConfig::load(path);
        QVERIFY(error.has_value());
        QVERIFY(!error->isEmpty());
        // A failed load leaves the configuration unloaded, and getters still answer with an empty
        // string instead of failing.
        QVERIFY(!AppConfig::isLoaded());
        QCOMPARE(AppConfig::ipAddress(), QString());
    }

    void defaultPathIsBesideTheExecutable()
    {
        QCOMPARE(AppConfig::defaultAssetPath(),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/assets/config/Ombrel-config.json"));
    }

    void screenTypeParse_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<ScreenType>("expected");
        QTest::newRow("spaces around are trimmed") << Json("  Hall ") << ScreenType::hall;
        QTest::newRow("capitals are lowered") << Json("HALL") << ScreenType::hall;
        QTest::newRow("code 0 is hall") << Json("0") << ScreenType::hall;
        QTest::newRow("number 1 is desk") << Json(1) << ScreenType::desk;
        QTest::newRow("stored form Desk") << Json("Desk") << ScreenType::desk;
        // The accepted codes are 0 for hall, 1 for desk and 2 for kiosk, as number or text. They
        // are a format of their own, so reordering the enum must not change them.
        QTest::newRow("number 2 is kiosk, not a position") << Json(2) << ScreenType::kiosk;
        QTest::newRow("kiosk with newline") << Json("kiosk\n") << ScreenType::kiosk;
        QTest::newRow("text 3 is default") << Json("3") << ScreenType::defaultScreen;
        // Matching works on the text form: 2.0 becomes "2.0", which is not the code "2", so it
        // falls to the default.
        QTest::newRow("real 2.0 reads 2.0, default") << Json(2.0) << ScreenType::defaultScreen;
        QTest::newRow("empty text") << Json("") << ScreenType::defaultScreen;
        QTest::newRow("null is absent") << Json(nullptr) << ScreenType::defaultScreen;
        // The nested braces build the object {"type":"hall"}. The parser does not look inside it
        // for a screen name.
        QTest::newRow("a map") << Json{{"type", "hall"}} << ScreenType::defaultScreen;
    }
    void screenTypeParse()
    {
        QFETCH(Json, value);
        QFETCH(ScreenType, expected);
        QCOMPARE(parseScreenType(value), expected);
    }

    void storedFormReadsBackToTheSameMember()
    {
        // The default screen is left out of the loop because it has no stored form. The others
        // survive the round trip since parsing lowers capitals: kiosk is stored as "Kiosk" and
        // reads back as kiosk.
        for (auto type : {ScreenType::hall, ScreenType::desk, ScreenType::kiosk}) {
            const auto stored = screenTypeStoredForm(type);
            QVERIFY(stored.has_value());
            QCOMPARE(parseScreenType(stored), type);
        }
        QCOMPARE(screenTypeStoredForm(ScreenType::defaultScreen), std::nullopt);
        QCOMPARE(screenTypeStoredForm(ScreenType::kiosk), QStringLiteral("Kiosk"));
    }

    void updateScreenTypeStoresTrimmedKey()
    {
        QTemporaryDir dir;
        PreferenceStore store(dir.filePath(QStringLiteral("prefs.json")));
        // The manager keeps a pointer to the store, so the store is declared first and therefore
        // destroyed last.
        IdentityManager identity(&store);
        IdentityManager::setInstance(&identity);

        // The key is trimmed before it is held and before it is stored: "  app-key-1 " becomes
        // "app-key-1" in both places.
        QVERIFY(AppState::updateScreenType(Json("Desk"), Json("  app-key-1 ")));

        QCOMPARE(AppState::screenType(), ScreenType::desk);
        QCOMPARE(AppState::appKey(), QStringLiteral("app-key-1"));
        QCOMPARE(store.getString(QStringLiteral("screenType")), QStringLiteral("Desk"));
        QCOMPARE(store.getString(QStringLiteral("appKey")), QStringLiteral("app-key-1"));
    }

    void updateScreenTypeWithAbsentValuesRemovesBoth_data()
    {
        QTest::addColumn<Json>("appKey");
        QTest::newRow("absent app key") << Json(nullptr);
        QTest::newRow("blank app key") << Json("   ");
    }
    void updateScreenTypeWithAbsentValuesRemovesBoth()
    {
        QFETCH(Json, appKey);
        QTemporaryDir dir;
        PreferenceStore store(dir.filePath(QStringLiteral("prefs.json")));
        IdentityManager identity(&store);
        IdentityManager::setInstance(&identity);
        // Stores both entries first, so that the removal below has something to remove. The
        // numbers are turned into text on the way: 0 is stored as "Hall" and 42 as "42".
        QVERIFY(AppState::updateScreenType(Json(0), Json(42)));
        QCOMPARE(store.getString(QStringLiteral("appKey")), QStringLiteral("42"));
        QCOMPARE(store.getString(QStringLiteral("screenType")), QStringLiteral("Hall"));

        QVERIFY(AppState::updateScreenType(Json(nullptr), appKey));

        QCOMPARE(AppState::screenType(), ScreenType::defaultScreen);
        QCOMPARE(AppState::appKey(), std::nullopt);
        // Checks that the entries themselves are gone, since getString() alone might not tell a
        // missing entry from an empty one.
        QVERIFY(!store.contains(QStringLiteral("screenType")));
        QVERIFY(!store.contains(QStringLiteral("appKey")));
    }

    void initializeRestoresStoredValues()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        {
            PreferenceStore store(path);
            IdentityManager identity(&store);
            IdentityManager::setInstance(&identity);
            QVERIFY(AppState::updateDeviceApiKey(QStringLiteral("device-key")));
            QVERIFY(AppState::updateScreenType(Json("kiosk"), Json("app")));
            IdentityManager::setInstance(nullptr);
        }
        // Forgets the values held in memory; without this the later checks would pass even if
        // initialize() read nothing.
        AppState::resetForTests();
        QCOMPARE(AppState::deviceApiKey(), QString());

        PreferenceStore reopened(path);
        IdentityManager identity(&reopened);
        IdentityManager::setInstance(&identity);
        AppState::initialize();

        QCOMPARE(AppState::deviceApiKey(), QStringLiteral("device-key"));
        QCOMPARE(AppState::screenType(), ScreenType::kiosk);
        QCOMPARE(AppState::appKey(), QStringLiteral("app"));
    }

    void initializeWithNothingStored()
    {
        QTemporaryDir dir;
        PreferenceStore store(dir.filePath(QStringLiteral("prefs.json")));
        IdentityManager identity(&store);
        IdentityManager::setInstance(&identity);
        AppState::initialize();
        // Absence has two shapes: the device key is an empty string, whereas the app key is an
        // empty optional.
        QCOMPARE(AppState::deviceApiKey(), QString());
        QCOMPARE(AppState::screenType(), ScreenType::defaultScreen);
        QCOMPARE(AppState::appKey(), std::nullopt);
    }

    void storeFailureReachesTheCaller()
    {
        QTemporaryDir dir;
        const QString blocked = unwritablePath(dir.path(), QStringLiteral("prefs.json"));
        // An empty path means the unwritable location could not be set up, and the test stops here
        // because the failures below would prove nothing.
        QVERIFY(!blocked.isEmpty());
        PreferenceStore store(blocked);
        IdentityManager identity(&store);
        IdentityManager::setInstance(&identity);

        QVERIFY(!AppState::updateScreenType(Json("hall"), Json("k")));
        QVERIFY(!AppState::updateDeviceApiKey(QStringLiteral("key")));
        // The held values change all the same.
        QCOMPARE(AppState::screenType(), ScreenType::hall);
        QCOMPARE(AppState::deviceApiKey(), QStringLiteral("key"));
    }
};

// Runs the tests under a QCoreApplication without a GUI, which is enough here;
// applicationDirPath() needs that application object.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_appconfig.moc"
