/*
 * Qt Test suite that drives a PreferenceStore against real files in a temporary folder. init()
 * gives every test run, and so every data row, a folder of its own, which cleanup() deletes. The
 * tests write through one store, then judge the result through a second store on the same path, by
 * inspecting the file and its folder, or by counting change signals. Functions ending in _data
 * supply the rows that QtTest feeds one at a time to the function of the same name.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "fakes/testsupport.h"
#include "storage/preferencestore.h"

namespace {

// The permission bits that must be clear on the preferences file. fileIsOwnerOnly() masks with
// this instead of comparing the whole set, since Qt can also report the current user's own bits
// beside the owner's.
constexpr QFileDevice::Permissions kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther;

// Chooses the setter a row is written with and the one getter that may answer after reopening.
enum class Kind { Text, Integer, Truth };

} // namespace

// Lets a QVariant carry a Kind, which addColumn and QFETCH need. The macro specialises a global
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TestPreferenceStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Points QStandardPaths at test locations, so code that asks for a standard folder does not
    // reach the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    void valueKeepsItsKindAcrossReopen_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text under a key holding slashes")
            << QStringLiteral("playlist/42/item_ref") << Kind::Text << QVariant(QStringLiteral("ref-1 ✓ عربي"));
        // A null QString compares equal to an empty one, so the row accepts either back, but
        // getString() must still hold a value.
        QTest::newRow("empty text stays a text, not absent")
            << QStringLiteral("appKey") << Kind::Text << QVariant(QString());
        QTest::newRow("text that looks like a truth value stays text")
            << QStringLiteral("screen_is_linked") << Kind::Text << QVariant(QStringLiteral("true"));
        // The cast comes before the shift because shifting a 32-bit int by 40 is undefined; the
        // value is 1099511627776.
        QTest::newRow("integer beyond 32 bits") << QStringLiteral("big") << Kind::Integer << QVariant(qint64(1) << 40);
        QTest::newRow("negative integer")
            << QStringLiteral("webPageScrollSpeed") << Kind::Integer << QVariant(qint64(-7));
        QTest::newRow("zero is an integer, not false")
            << QStringLiteral("zero") << Kind::Integer << QVariant(qint64(0));
        QTest::newRow("false truth value") << QStringLiteral("muteAudio") << Kind::Truth << QVariant(false);
        // The key holds a slash, one backslash and a space; JSON has to escape the backslash on
        // the way out and restore it on the way in.
        QTest::newRow("true truth value") << QStringLiteral("a/b\\c d") << Kind::Truth << QVariant(true);
    }
    void valueKeepsItsKindAcrossReopen()
    {
        QFETCH(QString, key);
        QFETCH(Kind, kind);
        QFETCH(QVariant, value);
        // Neither nested nor folder exists in the fresh directory, so the first write must also
        // create them.
        const QString path = m_dir->filePath(QStringLiteral("nested/folder/preferences.json"));
        {
            // The inner scope ends this store before the path is opened again, so nothing it holds
            // in memory can answer for the file.
            PreferenceStore store(path);
            QVERIFY(store.loadProblem().isEmpty());
            QVERIFY(store.setString(QStringLiteral("before"), QStringLiteral("x")));
            bool ok = false;
            switch (kind) {
            case Kind::Text:
                ok = store.setString(key, value.toString());
                break;
            case Kind::Integer:
                ok = store.setInt(key, value.toLongLong());
                break;
            case Kind::Truth:
                ok = store.setBool(key, value.toBool());
                break;
            }
            QVERIFY2(ok, qPrintable(store.lastError()));
            QVERIFY(store.setInt(QStringLiteral("after"), 1));
        }

        PreferenceStore reopened(path);
        QVERIFY2(reopened.loadProblem().isEmpty(), qPrintable(reopened.loadProblem()));
        // Keys must come back in the order they were first set. Sorted keys would put "after"
        // ahead of "before" and fail here.
        QCOMPARE(reopened.keys(), QStringList({QStringLiteral("before"), key, QStringLiteral("after")}));
        // Exactly one getter may answer. For the text "true", getBool() has to stay empty; for the
        // integer 0, getInt() answers and getBool() does not.
        QCOMPARE(reopened.getString(key).has_value(), kind == Kind::Text);
        QCOMPARE(reopened.getInt(key).has_value(), kind == Kind::Integer);
        QCOMPARE(reopened.getBool(key).has_value(), kind == Kind::Truth);
        switch (kind) {
        case Kind::Text:
            // The dereferences in this switch rely on the checks above: a failing QCOMPARE leaves
            // the function, so an empty optional does not get this far.
            QCOMPARE(*reopened.getString(key), value.toString());
            break;
        case Kind::Integer:
            QCOMPARE(*reopened.getInt(key), value.toLongLong());
            break;
        case Kind::Truth:
            QCOMPARE(*reopened.getBool(key), value.toBool());
            break;
        }
    }

    void removeAndClearReachTheFile()
    {
        const QString path = m_dir->filePath(QStringLiteral("preferences.json"));
        PreferenceStore store(path);
        QVERIFY(store.setString(QStringLiteral("a"), QStringLiteral("1")));
        QVERIFY(store.setString(QStringLiteral("b"), QStringLiteral("2")));
        QVERIFY(store.remove(QStringLiteral("a")));
        // A second store reads the path while the first is still alive, so remove() must have
        // written the file by the time it returned.
        QCOMPARE(PreferenceStore(path).keys(), QStringList{QStringLiteral("b")});
        QVERIFY(store.clear());
        QVERIFY(PreferenceStore(path).keys().isEmpty());
    }

    void fileIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("preexisting");
        QTest::newRow("first write creates an owner-only file") << false;
        QTest::newRow("a world-readable file is tightened on write") << true;
    }
    void fileIsOwnerOnly()
    {
        QFETCH(bool, preexisting);
        const QString path = m_dir->filePath(QStringLiteral("preferences.json"));
        if (preexisting) {
            // A valid file, so the store loads it normally and only its permissions, readable by
            // group and others, need to change.
            QVERIFY(writeFile(path, R"({"old":"value"})"));
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        PreferenceStore store(path);
        QVERIFY(store.setString(QStringLiteral("deviceApiKey"), QStringLiteral("secret")));
        const QFileDevice::Permissions perms = QFile::permissions(path);
        QVERIFY(perms & QFileDevice::ReadOwner);
        QVERIFY(perms & QFileDevice::WriteOwner);
        QCOMPARE(perms & kGroupOrOther, QFileDevice::Permissions());
        // No temporary file is left beside it.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("preferences.json")});
    }

    void damagedFileIsMovedAsideAndStoreStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated JSON") << QByteArray("{\"IpAddress\":\"10.0.0.1\",\"Port");
        // This parses without error, so the store must also check that the top level is an object.
        QTest::newRow("a JSON list, not an object") << QByteArray(R"(["IpAddress"])");
        // The length is given because the first byte is zero; without it the array would end there
        // and be empty.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe{\x01", 5);
        QTest::newRow("invalid UTF-8 inside a text") << QByteArray("{\"k\":\"\xff\"}");
        // Kept, its next write would recurse once per level.
        QTest::newRow("a value nested 50 000 deep") << nestedJson(50000);
    }
    void damagedFileIsMovedAsideAndStoreStartsEmpty()
    {
        QFETCH(QByteArray, content);
        const QString path = m_dir->filePath(QStringLiteral("preferences.json"));
        QVERIFY(writeFile(path, content));

        PreferenceStore store(path);
        QVERIFY(store.keys().isEmpty());
        QVERIFY(!store.loadProblem().isEmpty());
        QVERIFY(store.loadProblem().contains(path));

        // The part after "corrupt-" varies, hence the wildcard. One match with the original bytes
        // shows that the damaged content is kept, not lost.
        const QStringList aside =
            QDir(m_dir->path()).entryList({QStringLiteral("preferences.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(m_dir->filePath(aside.first())), content);

        // The store works normally afterwards.
        QVERIFY(store.setBool(QStringLiteral("fullScreen"), true));
        PreferenceStore reopened(path);
        QVERIFY(reopened.loadProblem().isEmpty());
        QCOMPARE(reopened.getBool(QStringLiteral("fullScreen")), std::optional<bool>(true));
    }

    void failedWriteReportsFalseAndKeepsValue()
    {
        const QString blocked = unwritablePath(m_dir->path(), QStringLiteral("preferences.json"));
        // An empty path means the helper could not set up the failure, and the checks below would
        // prove nothing.
        QVERIFY(!blocked.isEmpty());
        PreferenceStore store(blocked);
        QSignalSpy changed(&store, &PreferenceStore::changed);

        // False reports only the failed write: the new value is still held in memory and still
        // announced once.
        QVERIFY(!store.setString(QStringLiteral("IpAddress"), QStringLiteral("10.0.0.2")));
        QVERIFY(!store.lastError().isEmpty());
        QCOMPARE(store.getString(QStringLiteral("IpAddress")), std::optional<QString>(QStringLiteral("10.0.0.2")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("IpAddress"));
    }

    void changedOnlyWhenTheValueChanges()
    {
        PreferenceStore store(m_dir->filePath(QStringLiteral("preferences.json")));
        QSignalSpy changed(&store, &PreferenceStore::changed);
        // Signals add up as follows: the first setInt() gives 1, the repeat none, the change to
        // 5.0 makes 2, the first remove() 3, and the second none.
        QVERIFY(store.setInt(QStringLiteral("n"), 5));
        QVERIFY(store.setInt(QStringLiteral("n"), 5));
        QCOMPARE(changed.count(), 1);
        // nlohmann treats 5 and 5.0 as equal, so a plain comparison of the values would miss this
        // change of kind.
        QVERIFY(store.setRaw(QStringLiteral("n"), nlohmann::ordered_json(5.0))); // same number, other kind
        QVERIFY(store.remove(QStringLiteral("n")));
        QVERIFY(store.remove(QStringLiteral("n")));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(store.getInt(QStringLiteral("n")), std::nullopt);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs the tests under a QCoreApplication, without a display. The moc include that follows is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestPreferenceStore)
#include "tst_preferencestore.moc"
