// The lookups a board's container hands it for its background: the main screen and the schedule ask
// their own media lookup for a media item, a playlist asks the media cache and falls back to the
// server's address.
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <stdexcept>

#include "catalogue/catalogbackgroundresolvers.h"
#include "fakes/testsupport.h"

using namespace catalog;
using Json = nlohmann::ordered_json;

namespace {

// Stands in for a board's container: it keeps each item and object type it is asked for, then
// answers with a preset value or throws. It is a QObject that a test can delete, which is how the
// case of a container that has gone is made.
class RecordingEnvironment : public QObject, public ContentEnvironment {
public:
    // Returned by each lookup that does not fail; left empty, it means that nothing was found.
    std::optional<QString> answer;
    bool fails = false;
    QList<Json> items;
    QStringList objectTypes;

    // The request is noted before the throw, so a failing lookup is recorded too. Both arguments
    // are taken by value and so live in the coroutine itself. The exception does not leave this
    // call: it is kept in the task and rethrown to whoever awaits it.
    QCoro::Task<std::optional<QString>> getElementData(Json item, QString objectType) override
    {
        items << item;
        objectTypes << objectType;
        if (fails)
            throw std::runtime_error("lookup broke");
        // A copy: handing the member itself to co_return would move it away.
        co_return std::optional<QString>(answer);
    }
    // This and the two below are there only because the interface demands them; they answer empty
    // and record nothing.
    QCoro::Task<QStringList> resolvePdfPageUrls(Json) override { co_return QStringList(); }
    QStringList cachedPdfPages(const QString &) const override { return {}; }
    void storePdfPages(const QString &, const QStringList &) override {}
};

ServerConnection server()
{
    return {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("8123")};
}

} // namespace

// Makes the optional known to Qt's metatype system, through which the data tables pass their
// columns. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestCatalogBackgroundResolvers : public QObject {
    Q_OBJECT

    TestWorld m_world;

private Q_SLOTS:
    void init() { QVERIFY(m_world.setUp()); }
    void cleanup() { m_world.tearDown(); }

    void environmentIsAskedForTheMediaItem_data()
    {
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<QString>("mediaType");
        QTest::newRow("picture") << false << "image";
        QTest::newRow("video") << true << "video";
    }
    // Checks both directions: the environment's answer comes back unchanged, and the question it
    // was asked has exactly the expected form, once.
    void environmentIsAskedForTheMediaItem()
    {
        QFETCH(bool, isVideo);
        QFETCH(QString, mediaType);
        RecordingEnvironment environment;
        environment.answer = QStringLiteral("/cache/AssetsVT/loop.mp4");
        const auto resolve = environmentBackgroundResolver(&environment);
        // The path goes as the theme has it, without a leading "/" too.
        QCOMPARE(QCoro::waitFor(resolve(QStringLiteral("media/loop.mp4"), isVideo)), environment.answer);
        QCOMPARE(environment.items.size(), 1);
        // Json is the ordered variant here, so dump keeps the order of insertion and the
        // comparison covers the order of the keys as well as their values.
        Json wanted;
        wanted["filePath"] = "media/loop.mp4";
        wanted["mediaType"] = mediaType.toStdString();
        wanted["name"] = "ProductsCatalog background";
        QCOMPARE(QString::fromStdString(environment.items.first().dump()), QString::fromStdString(wanted.dump()));
        QCOMPARE(environment.objectTypes, QStringList{"media"});
    }

    // Failure and absence look alike to the caller: both give an empty optional and no exception.
    // Only the lookup that threw leaves a line in the log, with the path and the exception's text.
    void environmentFailuresAnswerNothing()
    {
        RecordingEnvironment environment;
        environment.fails = true;
        QCOMPARE(QCoro::waitFor(environmentBackgroundResolver(&environment)(QStringLiteral("/media/a.png"), false)),
                 std::nullopt);
        QVERIFY(m_world.logText().contains("❌ Catalog background lookup failed for /media/a.png: lookup broke"));

        // A container that has gone asks nobody.
        auto gone = std::make_unique<RecordingEnvironment>();
        // The resolver is made while the environment is alive and called after it was deleted, so
        // it has to find out at the call and not when it is made.
        const auto resolve = environmentBackgroundResolver(gone.get());
        gone.reset();
        QCOMPARE(QCoro::waitFor(resolve(QStringLiteral("/media/a.png"), false)), std::nullopt);
        QCOMPARE(QCoro::waitFor(environmentBackgroundResolver(nullptr)(QStringLiteral("/media/a.png"), false)),
                 std::nullopt);
    }

    void playlistAsksTheCacheThenFallsBack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cacheAnswer"); // "!" throws, "" answers none
        QTest::addColumn<QString>("askedPath");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("logged");
        const QString local = QStringLiteral("/cache/AssetsVT/wall.png");
        QTest::newRow("cached copy") << "/media/wall.png" << local << "/media/wall.png" << local << false;
        QTest::newRow("a path without its leading slash gets one")
            << "media/wall.png" << local << "/media/wall.png" << local << false;
        QTest::newRow("no answer: the server's address") << "media/wall.png"
                                                         << ""
                                                         << "/media/wall.png"
                                                         << "http://127.0.0.1:8123/media/wall.png" << false;
        // A full address gets neither a slash nor the server in front, though the cache is still
        // asked for it first.
        QTest::newRow("an address stays as it is") << "https://cdn.example/wall.png"
                                                   << ""
                                                   << "https://cdn.example/wall.png"
                                                   << "https://cdn.example/wall.png" << false;
        QTest::newRow("a failing cache: the server's address, logged")
            << "/media/wall.png"
            << "!"
            << "/media/wall.png"
            << "http://127.0.0.1:8123/media/wall.png" << true;
    }
    void playlistAsksTheCacheThenFallsBack()
    {
        QFETCH(QString, path);
        QFETCH(QString, cacheAnswer);
        QFETCH(QString, askedPath);
        QFETCH(QString, wanted);
        QFETCH(bool, logged);
        QStringList asked;
        // Captures by reference hold because waitFor finishes the task before this function's
        // locals go.
        const AssetUrlLookup lookup = [&](QString p, QString scheme, QString host, QString port,
                                          bool preload) -> QCoro::Task<std::optional<QString>> {
            // Each call adds three entries: path, server and mode. Comparing the whole list later
            // therefore also proves that the cache was asked only once, and with preload set.
            asked << p << scheme + QStringLiteral("://") + host + QLatin1Char(':') + port
                  << (preload ? QStringLiteral("preload") : QStringLiteral("wait"));
            if (cacheAnswer == QLatin1String("!"))
                throw std::runtime_error("disk gone");
            co_return cacheAnswer.isEmpty() ? std::nullopt : std::optional<QString>(cacheAnswer);
        };
        QCOMPARE(QCoro::waitFor(playlistBackgroundResolver(server(), lookup)(path, true)), std::optional(wanted));
        QCOMPARE(asked, (QStringList{askedPath, "http://127.0.0.1:8123", "preload"}));
        QCOMPARE(
            m_world.logText().contains("⚠️ Catalog background resolve failed for " + askedPath + ": disk gone"),
            logged);
    }

    // Unlike the playlist's table this one has no askedPath: the schedule hands the path to the
    // cache as it got it. "media/loop.mp4" is asked for without a slash, and the slash appears
    // only in the fallback address.
    void scheduleAsksTheCacheThenFallsBack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cacheAnswer"); // "!" throws, "" answers none
        QTest::addColumn<std::optional<QString>>("wanted");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("logged");
        const QString local = QStringLiteral("/cache/AssetsVT/loop.mp4");
        const QString address = QStringLiteral("http://127.0.0.1:8123/media/loop.mp4");
        QTest::newRow("cached copy") << "/media/loop.mp4" << local << std::optional(local) << true << false;
        QTest::newRow("no answer: the server's address") << "media/loop.mp4"
                                                         << "" << std::optional(address) << true << false;
        QTest::newRow("a failing cache: the server's address, logged") << "/media/loop.mp4"
                                                                       << "!" << std::optional(address) << true << true;
        // The cache has an answer ready here, so an empty result shows that the resolver stopped
        // before asking.
        QTest::newRow("no path: nothing") << "" << local << std::optional<QString>() << false << false;
    }
    void scheduleAsksTheCacheThenFallsBack()
    {
        QFETCH(QString, path);
        QFETCH(QString, cacheAnswer);
        QFETCH(std::optional<QString>, wanted);
        QFETCH(bool, asked);
        QFETCH(bool, logged);
        QStringList paths;
        const AssetUrlLookup lookup = [&](QString p, QString, QString, QString,
                                          bool preload) -> QCoro::Task<std::optional<QString>> {
            paths << p;
            // A question without preload gets no answer, so a resolver that forgot the flag would
            // fail the "cached copy" row with the server's address.
            if (!preload)
                co_return std::nullopt;
            if (cacheAnswer == QLatin1String("!"))
                throw std::runtime_error("disk gone");
            co_return cacheAnswer.isEmpty() ? std::nullopt : std::optional<QString>(cacheAnswer);
        };
        QCOMPARE(QCoro::waitFor(scheduleBackgroundResolver(server(), lookup)(path, true)), wanted);
        // One entry when the cache was to be asked, none for the empty path.
        QCOMPARE(paths, asked ? QStringList{path} : QStringList());
        QCOMPARE(m_world.logText().contains("❌ _getElementData error: disk gone"), logged);
    }
};

// Nothing is drawn here, so an application without a GUI is enough; it still gives the awaited
// tasks an event loop.
QTEST_GUILESS_MAIN(TestCatalogBackgroundResolvers)
#include "tst_catalogbackgroundresolvers.moc"
