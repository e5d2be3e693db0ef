#include <QtTest>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "core/identitymanager.h"
#include "fakes/contentstage.h"
#include "fakes/probeviews.h"
#include "fakes/testsupport.h"
#include "proofofplay/sessiontracker.h"
#include "render/contentplaceholder.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "schedule/galleryitems.h"
#include "storage/recordstore.h"

Q_IMPORT_QML_PLUGIN(Vitrana_RenderPlugin)
Q_IMPORT_QML_PLUGIN(Vitrana_SchedulePlugin)

namespace {

const QSize kStage(160, 90);
// How often a view of the failing test type was asked for.
int g_brokenBuilds = 0;
// What the last media view was given beyond its object.
OrderedJson g_mediaDetail;

OrderedJson json(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// An image entry whose probe view fills the screen in `colour`.
OrderedJson imageEntry(const char *id, int order, int seconds, const char *colour)
{
    OrderedJson entry = json("{'objectType': 'media', 'assignedObject': {'contentType': 'image/png'}}");
    entry["playlistItemId"] = id;
    entry["order"] = order;
    entry["durationSeconds"] = seconds;
    entry["assignedObject"]["mediaId"] = id;
    entry["assignedObject"]["name"] = id;
    entry["assignedObject"]["filePath"] = std::string("/media/") + id + ".png";
    entry["assignedObject"]["colour"] = colour;
    return entry;
}

OrderedJson playlist(const char *id, double transitionSeconds, std::vector<OrderedJson> entries)
{
    OrderedJson object = json("{'name': 'Lobby', 'transitionMethod': 'fade'}");
    object["playlistId"] = id;
    object["transitionDuration"] = transitionSeconds;
    object["playlistItems"] = OrderedJson::array();
    for (auto &entry : entries)
        object["playlistItems"].push_back(std::move(entry));
    return object;
}

bool near(QRgb pixel, const QColor &colour, int tolerance = 8)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

} // namespace

// The playlist player on the test clock, with probe views standing for the item views.
class TestGalleryItems : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QTemporaryDir m_qmlDir;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<SessionTracker> m_tracker;
    std::unique_ptr<ContentStage> m_stage;
    // (index, monotonic ms) of every commit.
    QList<QPair<int, qint64>> m_commits;

    GalleryItems *show(const OrderedJson &object, const QString &key = QStringLiteral("gallery_ref"))
    {
        ContentArgs args;
        args.objectType = QStringLiteral("playlist");
        args.object = object;
        args.tracker = m_tracker.get();
        m_stage->slot()->show(key, QStringLiteral("playlist"), args);
        auto *player = qobject_cast<GalleryItems *>(m_stage->slot()->currentController());
        if (player) {
            connect(player, &GalleryItems::committed, this, [this](int index) {
                m_commits.append({index, m_world.clock->monotonicMs()});
            });
        }
        return player;
    }
    // Moves the clock on in frame-sized steps, letting queued work run between them.
    void run(qint64 ms) { runClock(*m_world.clock, ms, 16); }
    QString colourOfBase(GalleryItems *player) const
    {
        QObject *base = player->baseController();
        return base ? base->objectName() : QString();
    }
    std::vector<PlaybackEventPtr> eventsOf(const QString &contentId) { return ::eventsOf(*m_tracker, contentId); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_qmlDir.isValid());
        const QUrl probe = writeProbeView(m_qmlDir.path());
        QVERIFY(!probe.isEmpty());
        ContentViewRegistry &registry = ContentViewRegistry::instance();
        registry.registerView(QStringLiteral("playlist"), galleryItemsView());
        ContentViewType media;
        media.component = probe;
        media.create = [](const ContentArgs &args) {
            auto *view = new QObject;
            view->setObjectName(QString::fromStdString(args.object.value("colour", std::string("#000000"))));
            g_mediaDetail = args.detail;
            return view;
        };
        registry.registerView(QStringLiteral("media"), media);
        // A view that cannot be made: every advance to it fails.
        ContentViewType broken;
        broken.component = media.component;
        broken.create = [](const ContentArgs &) -> QObject * {
            ++g_brokenBuilds;
            return nullptr;
        };
        registry.registerView(QStringLiteral("template"), broken);
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        m_world.saveServer(1);
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        IdentityManager::setInstance(m_world.ids.get());
        Clock::setInstance(m_world.clock.get());
        GalleryItems::setServices({m_world.clock.get(), [] { return std::make_shared<NoCache>(); }});
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        m_tracker = std::make_unique<SessionTracker>(trackerDependencies(m_world, m_store.get()));
        QCoro::waitFor(m_tracker->initialize(std::nullopt, QString(), QString(), QString()));
        m_stage = std::make_unique<ContentStage>(kStage);
        m_stage->window().setColor(Qt::black);
        m_commits.clear();
        g_brokenBuilds = 0;
    }
    void cleanup()
    {
        m_stage.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GalleryItems::setServices({});
        Clock::setInstance(nullptr);
        IdentityManager::setInstance(nullptr);
        m_tracker.reset();
        m_store.reset();
        m_world.tearDown();
    }

    // Each item is timed from its build: the next transition starts half a transition before its
    // nominal end, and the list comes round to its first item for ever.
    void playsInOrderForItsDurationsOverTwoCycles()
    {
        GalleryItems *player =
            show(playlist("P", 1, {imageEntry("b", 2, 5, "#0000ff"), imageEntry("a", 1, 10, "#ff0000")}));
        QVERIFY(player);
        QVERIFY(player->splashShown());
        run(30000);
        // Built at 0, in at 1000; next built at 9500 (10 s − 500 ms), and so on.
        const QList<QPair<int, qint64>> expected = {{0, 1000}, {1, 10500}, {0, 15000}, {1, 24500}, {0, 29000}};
        QCOMPARE(m_commits.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(m_commits[i].first, expected[i].first);
            QVERIFY2(qAbs(m_commits[i].second - expected[i].second) <= 32,
                     qPrintable(QStringLiteral("commit %1 at %2").arg(i).arg(m_commits[i].second)));
        }
        QVERIFY(!player->splashShown());
        QCOMPARE(colourOfBase(player), QStringLiteral("#ff0000"));

        // The records: two completed cycles, one record per appearance, the third image still open.
        QCOMPARE(player->records().cycleCount(), 2);
        const auto first = eventsOf(QStringLiteral("a"));
        QCOMPARE(first.size(), size_t(3));
        QVERIFY(!first[0]->isOpen());
        QVERIFY(first[2]->isOpen());
        QCOMPARE(eventsOf(QStringLiteral("b")).size(), size_t(2));
        QCOMPARE(eventsOf(QStringLiteral("P")).size(), size_t(3));
    }

    // A failing advance keeps the item on screen and tries again only after its full period.
    void failedAdvanceWaitsAFullPeriod()
    {
        OrderedJson broken = imageEntry("x", 2, 5, "#00ff00");
        broken["objectType"] = "template";
        broken["assignedObject"] = json("{'templateId': 'tpl'}");
        GalleryItems *player = show(playlist("P", 0, {imageEntry("a", 1, 10, "#ff0000"), broken}));
        QVERIFY(player);
        run(10100);
        QCOMPARE(g_brokenBuilds, 1);
        QVERIFY(!player->isTransitioning());
        QCOMPARE(player->currentIndex(), 0);
        QCOMPARE(colourOfBase(player), QStringLiteral("#ff0000"));
        run(9800);
        QCOMPARE(g_brokenBuilds, 1);
        run(300);
        QCOMPARE(g_brokenBuilds, 2);
        QCOMPARE(colourOfBase(player), QStringLiteral("#ff0000"));
    }

    // The same list again leaves playback alone; an in-place edit (same id and count) plays the
    // new entries.
    void editedEntriesRestartEqualOnesDoNot()
    {
        GalleryItems *player = show(playlist("P", 0, {imageEntry("a", 1, 10, "#ff0000")}));
        QVERIFY(player);
        run(3000);
        QCOMPARE(colourOfBase(player), QStringLiteral("#ff0000"));
        const int token = player->transitionToken();
        QObject *base = player->baseController();

        show(playlist("P", 0, {imageEntry("a", 1, 10, "#ff0000")}));
        QCOMPARE(m_stage->slot()->currentController(), player);
        run(100);
        QCOMPARE(player->transitionToken(), token);
        QCOMPARE(player->baseController(), base);

        show(playlist("P", 0, {imageEntry("a", 1, 10, "#0000ff")}));
        QCOMPARE(m_stage->slot()->currentController(), player);
        run(100);
        QVERIFY(player->transitionToken() > token);
        QCOMPARE(colourOfBase(player), QStringLiteral("#0000ff"));
    }

    // A nested playlist plays its own items; a widget stands as the neutral view naming it; what a
    // playlist cannot hold shows the error view.
    void itemKinds_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested playlist") << QByteArray("{'objectType': 'playlist', 'assignedObject': {'playlistId': "
                                                       "'N', 'transitionDuration': 0, 'playlistItems': []}}")
                                         << QStringLiteral("#00ff00");
        QTest::newRow("widget") << QByteArray("{'objectType': 'widget', 'assignedObject': {'type': 'clock'}}")
                                << QStringLiteral("placeholder clock");
        QTest::newRow("schedule") << QByteArray("{'objectType': 'schedule', 'assignedObject': {}}")
                                  << QStringLiteral("Unsupported type: schedule");
    }
    void itemKinds()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, expected);
        OrderedJson item = json(entry.constData());
        item["durationSeconds"] = 10;
        if (item["objectType"] == "playlist")
            item["assignedObject"]["playlistItems"].push_back(imageEntry("n", 1, 5, "#00ff00"));
        GalleryItems *player = show(playlist("P", 0, {item}));
        QVERIFY(player);
        run(3000);
        QObject *base = player->baseController();
        QVERIFY(base);
        if (auto *nested = qobject_cast<GalleryItems *>(base))
            QCOMPARE(colourOfBase(nested), expected);
        else if (auto *placeholder = qobject_cast<ContentPlaceholder *>(base))
            QCOMPARE(QStringLiteral("placeholder ") + placeholder->objectType(), expected);
        else
            QCOMPARE(base->property("message").toString(), expected);
    }

    // Media views record their play under the playlist; only the item of a one-item list loops,
    // and audio never does.
    void mediaItemsNameThePlaylist_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("loop");
        QTest::newRow("one video") << QByteArray("video/mp4") << QByteArray("a.mp4") << 1 << true;
        QTest::newRow("video of two") << QByteArray("video/mp4") << QByteArray("a.mp4") << 2 << false;
        QTest::newRow("one audio") << QByteArray("audio/mpeg") << QByteArray("a.mp3") << 1 << false;
        QTest::newRow("audio named as video") << QByteArray("video/mp4") << QByteArray("a.mp3") << 1 << false;
    }
    void mediaItemsNameThePlaylist()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, file);
        QFETCH(int, items);
        QFETCH(bool, loop);
        std::vector<OrderedJson> entries;
        for (int i = 0; i < items; ++i) {
            OrderedJson entry = imageEntry(i == 0 ? "m" : "n", i, 5, "#00ff00");
            entry["assignedObject"]["contentType"] = contentType.toStdString();
            entry["assignedObject"]["filePath"] = "/media/" + file.toStdString();
            entries.push_back(entry);
        }
        g_mediaDetail = OrderedJson();
        QVERIFY(show(playlist("P", 0, entries)));
        run(200);
        QCOMPARE(g_mediaDetail.value("source", ""), "playlist");
        QCOMPARE(g_mediaDetail.value("scheduleId", ""), "P");
        QCOMPARE(g_mediaDetail.value("loop", !loop), loop);
    }

    // Every frame across a change shows one item or both; never the empty window behind them.
    void changeShowsNoEmptyFrame()
    {
        GalleryItems *player =
            show(playlist("P", 1, {imageEntry("a", 1, 3, "#ff0000"), imageEntry("b", 2, 3, "#0000ff")}));
        QVERIFY(player);
        run(1100);
        QVERIFY(near(m_stage->grab().pixel(80, 45), QColor(255, 0, 0)));
        run(1300); // the next transition starts at 2500
        for (int step = 0; step < 12; ++step) {
            const QRgb pixel = m_stage->grab().pixel(80, 45);
            QVERIFY2(qRed(pixel) + qBlue(pixel) > 120, qPrintable(QColor(pixel).name()));
            run(100);
        }
        QCOMPARE(player->currentIndex(), 1);
        QVERIFY(near(m_stage->grab().pixel(80, 45), QColor(0, 0, 255)));
    }
};

QTEST_MAIN(TestGalleryItems)
#include "tst_galleryitems.moc"
