/*
 * Tests how a text element's weight, opacity, family list and font address are read, and how fonts
 * are then fetched and drawn. The parsing tests feed JSON or plain strings to free functions and
 * compare the results. The loading tests run coroutines against servers on the local machine, and
 * spin the event loop until a flag or counter shows that they finished. The font service, the
 * configuration and the clock are process-wide, so init() resets the first two before every test
 * row and the timeout test swaps the clock itself.
 */
#include <QFile>
#include <QFontInfo>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "core/fontservice.h"
#include "core/textfonts.h"

using Json = nlohmann::ordered_json;

// Qt Test runs the private slots as tests and pairs each one with the slot of the same name ending
// in _data. The test body then runs once per row.
class TstTextFonts : public QObject {
    Q_OBJECT

    QTemporaryDir m_docs;
    // Both folders live as long as the test object, so a file written during one row is still
    // there for the next, unlike the state that init() resets.
    QTemporaryDir m_configDir;

    // Writes the text to a real file and loads it from there. The file is closed first so that
    // buffered bytes reach the disk before AppConfig reads them. A false result from load() means
    // success.
    void loadConfig(const QString &json)
    {
        AppConfig::resetForTests();
        QFile config(m_configDir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(json.toUtf8());
        config.close();
        QVERIFY(!AppConfig::load(config.fileName()));
    }

private Q_SLOTS:
    // Qt Test calls this before each data row as well as before each plain test. A family
    // registered for one row therefore does not change what the next row expects.
    void init()
    {
        FontService::setDocumentsFolder(m_docs.path());
        FontService::resetForTests();
        AppConfig::resetForTests();
    }

    // The values are JSON text, so the escaped quotes make a JSON string and null stands for an
    // absent setting. Weights go to the nearest hundred with halves going up, then into 100 to
    // 900: 40 would round to 0 and becomes 100.
    void roundsWeights_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("weight");
        QTest::newRow("450 rounds up") << QByteArray("450") << 500;
        QTest::newRow("449 rounds down") << QByteArray("449") << 400;
        QTest::newRow("40 clamps to the thinnest") << QByteArray("40") << 100;
        QTest::newRow("1200 clamps to the boldest") << QByteArray("1200") << 900;
        QTest::newRow("missing") << QByteArray("null") << 400;
        QTest::newRow("numeric text") << QByteArray("\"700\"") << 700;
        QTest::newRow("a keyword does not read") << QByteArray("\"bold\"") << 400;
    }
    void roundsWeights()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, weight);
        QCOMPARE(int(cssFontWeight(Json::parse(value.toStdString()))), weight);
    }

    // Numbers up to 1 are fractions and larger ones are percentages, so 1 stays 1.0 while 1.5
    // becomes 1.5 / 100 = 0.015. Below zero the result is 0, and text that is no number leaves the
    // element fully opaque.
    void readsOpacity_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("opacity");
        QTest::newRow("missing") << QByteArray("null") << 1.0;
        QTest::newRow("percentage text") << QByteArray("\"80\"") << 0.8;
        QTest::newRow("fraction") << QByteArray("0.25") << 0.25;
        QTest::newRow("one is whole") << QByteArray("1") << 1.0;
        QTest::newRow("1.5 is a percentage") << QByteArray("1.5") << 0.015;
        QTest::newRow("negative") << QByteArray("-3") << 0.0;
        QTest::newRow("unreadable") << QByteArray("\"half\"") << 1.0;
    }
    void readsOpacity()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, opacity);
        QCOMPARE(cssOpacity(Json::parse(value.toStdString())), opacity);
    }

    void splitsFamilyLists()
    {
        // The double comma and the outer spaces check that empty entries are skipped and names
        // trimmed, with either kind of quote removed.
        const auto [primary, rest] = splitFontFamily(QStringLiteral(" 'My Font' , \"Arial\",, sans-serif "));
        QCOMPARE(primary.value_or(QString()), QStringLiteral("My Font"));
        // The extra parentheses keep the commas inside the braces from being taken as macro
        // argument separators.
        QCOMPARE(rest, (QStringList{QStringLiteral("Arial"), QStringLiteral("sans-serif")}));
        QVERIFY(!splitFontFamily(std::nullopt).first);
        // A quoted empty name counts as no name, so this list has no primary family at all.
        QVERIFY(!splitFontFamily(QStringLiteral(" , '' ")).first);
    }

    void resolvesFamilies_data()
    {
        QTest::addColumn<QString>("fontFamily");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<QStringList>("expected");
        // Expected lists hold the primary family followed by its fallbacks. In the first row Arial
        // and sans-serif both lead to Arimo, which appears once; the Arabic family is still
        // appended when it is already the primary.
        const QString arabic = QStringLiteral("Noto Sans Arabic");
        QTest::newRow("unknown first family, then aliases")
            << "'Brand Face', Arial, sans-serif" << false << QStringList{}
            << QStringList{QStringLiteral("Brand Face"), QStringLiteral("Arimo"), arabic};
        QTest::newRow("Arial registered") << "Arial" << false << QStringList{QStringLiteral("Arial")}
                                          << QStringList{QStringLiteral("Arial"), QStringLiteral("Arimo"), arabic};
        QTest::newRow("Arial not registered")
            << "Arial" << false << QStringList{} << QStringList{QStringLiteral("Arimo"), arabic};
        // A null QString marks the absent family; the test body turns it into std::nullopt.
        QTest::newRow("no family") << QString() << false << QStringList{}
                                   << QStringList{QStringLiteral("Arimo"), arabic};
        QTest::newRow("custom font, no sans-serif added")
            << "Brand Face" << true << QStringList{} << QStringList{QStringLiteral("Brand Face"), arabic};
        // Tinos stays, Unknown is dropped, monospace becomes Cousine, and Arimo is added before
        // the Arabic family.
        QTest::newRow("unknown fallbacks are dropped without a custom font")
            << "Tinos, Unknown, monospace" << false << QStringList{}
            << QStringList{QStringLiteral("Tinos"), QStringLiteral("Cousine"), QStringLiteral("Arimo"), arabic};
        QTest::newRow("the Arabic family always ends the list")
            << "Noto Sans Arabic" << false << QStringList{} << QStringList{arabic, QStringLiteral("Arimo"), arabic};
    }
    void resolvesFamilies()
    {
        QFETCH(QString, fontFamily);
        QFETCH(bool, custom);
        QFETCH(QStringList, registered);
        QFETCH(QStringList, expected);
        // Registering a served family is what puts it in the service's set.
        QFile serif(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"));
        QVERIFY(serif.open(QIODevice::ReadOnly));
        const QByteArray bytes = serif.readAll();
        QHttpServer http;
        http.route(QStringLiteral("/f.ttf"),
                   [bytes] { return QHttpServerResponse(QByteArrayLiteral("font/ttf"), bytes); });
        const quint16 port = http.listen(QHostAddress::LocalHost);
        for (const QString &family : registered) {
            bool done = false;
            // The values are passed as parameters, not captured, because the lambda object is gone
            // once this statement ends, while parameters are kept in the coroutine frame across
            // each co_await.
            UncaughtErrors::runDetached([](QString family, QString url, bool *flag) -> QCoro::Task<> {
                co_await FontService::loadFont(family, url);
                *flag = true;
            }(family, QStringLiteral("http://127.0.0.1:%1/f.ttf").arg(port), &done));
            // Waiting this way keeps the event loop running, which the server needs in order to
            // answer, since it lives in this same thread.
            QTRY_VERIFY(done);
        }
        const FontRecord record =
            resolveTextFonts(fontFamily.isNull() ? std::nullopt : std::optional<QString>(fontFamily), custom);
        QCOMPARE(QStringList{record.family} + record.fallback, expected);
    }

    // Cousine stands in for Courier New until its own file is registered; from then on Courier New
    // draws in it. (A family is registered once per process, so this one is used by no other test.)
    void aRegisteredFamilyDrawsBeforeItsFallbacks()
    {
        QFile serif(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"));
        QVERIFY(serif.open(QIODevice::ReadOnly));
        QVERIFY(FontService::registerFamily(QStringLiteral("Courier New"), {serif.readAll()}));
        const FontRecord record{QStringLiteral("Courier New"),
                                {QStringLiteral("Cousine"), QStringLiteral("Noto Sans Arabic")}};
        // QFontInfo reports the family that was really matched, so the name inside the font file
        // shows up here instead of the name it was registered under.
        QCOMPARE(QFontInfo(record.font()).family(), QStringLiteral("DejaVu Serif"));
    }

    // An empty address means that none is returned. A custom path is joined to the configured
    // server and port, while a built-in name is looked up by the first family in the list, so
    // "Times New Roman, serif" gives times.ttf.
    void findsTheFontAddress_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("url");
        QTest::newRow("custom path below the server")
            << QByteArray(R"({"fontFamily": "Brand", "customFontPath": "/fonts/brand.ttf"})")
            << "http://10.0.0.5:9000/fonts/brand.ttf";
        QTest::newRow("built-in family on the font host") << QByteArray(R"({"fontFamily": "Times New Roman, serif"})")
                                                          << "https://fonthost.test/media/fonts/times.ttf";
        QTest::newRow("built-in names are case-sensitive") << QByteArray(R"({"fontFamily": "arial"})") << "";
        QTest::newRow("shipped family") << QByteArray(R"({"fontFamily": "Inter"})") << "";
        QTest::newRow("no family, custom path") << QByteArray(R"({"customFontPath": "/fonts/brand.ttf"})") << "";
        QTest::newRow("already loaded") << QByteArray(R"({"fontFamily": "Georgia"})") << "";
        QTest::newRow("failed before, asked again")
            << QByteArray(R"({"fontFamily": "Verdana"})") << "https://fonthost.test/media/fonts/Verdana.ttf";
    }
    void findsTheFontAddress()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, url);
        loadConfig(QStringLiteral("{\"connectionType\": \"http\", \"ipAddress\": \"10.0.0.5\", "
                                  "\"portService\": \"9000\", \"builtInFontHost\": \"https://fonthost.test/\"}"));
        FontManager manager;
        // Georgia loaded before (from its cache file); Verdana was tried with nobody listening.
        const QString cached = m_docs.filePath(QStringLiteral("Georgia.ttf"));
        // QFile::copy refuses to overwrite, and the folder is shared by all rows, so only the
        // first row needs the copy.
        QVERIFY(QFile::exists(cached) ||
                QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"), cached));
        int done = 0;
        for (const char *family : {"Georgia", "Verdana"}) {
            UncaughtErrors::runDetached([](FontManager *m, QString family, int *count) -> QCoro::Task<> {
                co_await m->loadFont(family, QStringLiteral("http://127.0.0.1:1/font.ttf"));
                ++*count;
            }(&manager, QString::fromLatin1(family), &done));
        }
        // Both loads must have ended before the address is asked for, because the answer depends
        // on whether the family is loaded.
        QTRY_COMPARE(done, 2);
        QVERIFY(manager.isLoaded(QStringLiteral("Georgia")));
        QVERIFY(!manager.isLoaded(QStringLiteral("Verdana")));
        QCOMPARE(elementFontUrl(Json::parse(data.toStdString()), manager).value_or(QString()), url);
    }

    void withoutAFontHostNothingBuiltInLoads()
    {
        // No configuration is loaded after the reset in init(), so there is no font host to build
        // an address from.
        FontManager manager;
        QVERIFY(!elementFontUrl(Json::parse(R"({"fontFamily": "Arial"})"), manager));
    }

    void givesUpWaitingAfterTenSeconds()
    {
        // A host that takes the request and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        TestClock clock;
        Clock *previous = Clock::instance();
        // The test clock goes in before the download starts, so that the wait is measured on it
        // and ten seconds pass without real waiting.
        Clock::setInstance(&clock);
        FontManager manager;
        bool done = false;
        const Json data = Json::parse(R"({"fontFamily": "Slow Face"})");
        UncaughtErrors::runDetached([](Json data, QString url, FontManager *m, bool *flag) -> QCoro::Task<> {
            co_await downloadElementFont(data, url, *m);
            *flag = true;
        }(data, QStringLiteral("http://127.0.0.1:%1/slow.ttf").arg(silent.serverPort()), &manager, &done));
        // Gives the coroutine real time to send its request and begin waiting before the clock is
        // moved.
        QTest::qWait(100);
        QVERIFY(!done);
        // 9999 ms must not end the wait, and the one further millisecond that makes 10000 must.
        clock.advance(9999);
        QTest::qWait(20);
        QVERIFY(!done);
        clock.advance(1);
        QTRY_VERIFY(done);
        // The load itself goes on: the family is not yet counted as attempted.
        QVERIFY(!manager.isLoaded(QStringLiteral("Slow Face")));
        // The test clock is destroyed with this function, so Clock::instance() must not go on
        // returning it.
        Clock::setInstance(previous);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(TstTextFonts)
#include "tst_textfonts.moc"
