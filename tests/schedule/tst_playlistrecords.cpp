/*
 * Drives PlaylistRecords through the steps of a playlist on screen and reads back the events a
 * real SessionTracker kept. init() builds a fresh store and tracker, recordsFor() makes the object
 * under test, advance() moves the test clock between calls, and eventsOf() picks out the events of
 * one content id. Recorded durations therefore come from the advances rather than from real time.
 * PlaylistRecords gets the tracker and the clock as raw pointers, so it has to be gone before
 * cleanup() runs; as a local of the test function it is.
 */
#include <QtTest>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "core/identitymanager.h"
#include "fakes/testsupport.h"
#include "proofofplay/sessiontracker.h"
#include "schedule/playlistitem.h"
#include "schedule/playlistrecords.h"
#include "storage/recordstore.h"

namespace {

// Every single quote becomes a double quote before parsing, which spares the fixtures escaped
// quotes but means that no value in them can contain an apostrophe.
OrderedJson json(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

std::vector<PlaylistItem> itemsOf(const char *entries)
{
    return parsePlaylistItems(json(entries), QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1"));
}

// The lengths add up to 30 s, the list length that shortRecordsCarryTheNominalLength() expects.
// The first entry names neither an object type nor a content type and is recorded as media.
const char *kImageAndVideo =
    "[{'order': 1, 'durationSeconds': 10, 'assignedObject': {'mediaId': 'img', 'name': 'Pic'}},"
    " {'order': 2, 'durationSeconds': 20, 'assignedObject': {'mediaId': 'vid', "
    "'contentType': 'video/mp4', 'durationInSeconds': 20}}]";
const char *kOnePage = "[{'playlistItemId': 'e1', 'durationSeconds': 10, 'objectType': 'web_page', "
                       "'assignedObject': {'webPageId': 'page', 'name': 'Menu'}}]";

} // namespace

// What a playlist tells the proof-of-play tracker, read back from a real tracker's records.
class TestPlaylistRecords : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<RecordStore> m_store;
    // Works on a raw pointer to m_store, hence declared after it and reset before it.
    std::unique_ptr<SessionTracker> m_tracker;
    // Fixed so that ids built from it can be compared whole, such as P_1768467600000 for the
    // playlist session.
    const QString m_instance = QStringLiteral("1768467600000");

    std::unique_ptr<PlaylistRecords> recordsFor(const char *entries,
                                                std::optional<QString> playlistId = QStringLiteral("P"))
    {
        auto records = std::make_unique<PlaylistRecords>(m_tracker.get(), m_world.clock.get(), std::move(playlistId),
                                                         QStringLiteral("Lobby loop"), m_instance);
        records->setItems(itemsOf(entries));
        return records;
    }
    // Returns the events in start order, so index 0 is the one opened first. std::sort does not
    // keep the order of equal start times, so a test that opens two records of one content id must
    // advance the clock between them.
    std::vector<PlaybackEventPtr> eventsOf(const QString &contentId)
    {
        std::vector<PlaybackEventPtr> out;
        for (const auto &event : m_tracker->records().events()) {
            if (event->contentId == contentId)
                out.push_back(event);
        }
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->startTime < b->startTime; });
        return out;
    }
    void advance(qint64 ms) { m_world.clock->advance(ms); }

private Q_SLOTS:
    // Points QStandardPaths at its test locations, away from the user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        m_tracker = std::make_unique<SessionTracker>(trackerDependencies(m_world, m_store.get()));
        QCoro::waitFor(m_tracker->initialize(std::nullopt, QString(), QString(), QString()));
        QVERIFY(m_tracker->isReady());
    }
    void cleanup()
    {
        m_tracker.reset();
        m_store.reset();
        m_world.tearDown();
    }

    // One playlist record per cycle, an image record of its time on screen, no video record.
    void cyclesOfAnImageAndAVideo()
    {
        auto records = recordsFor(kImageAndVideo);
        records->commitFirstItem();
        advance(10000);
        records->beginAdvance();
        advance(1500); // readiness wait and transition: the image is off the record meanwhile
        records->commitAdvance(1, false);
        advance(18500);
        records->beginAdvance();
        advance(1000);
        records->commitAdvance(0, true);
        // The true passed to commitAdvance() is what completes a cycle; the earlier call with
        // false left the playlist record open.
        QCOMPARE(records->cycleCount(), 1);

        const auto playlist = eventsOf(QStringLiteral("P"));
        QCOMPARE(playlist.size(), size_t(2));
        QCOMPARE(playlist[0]->contentType, QStringLiteral("playlist"));
        QVERIFY(!playlist[0]->parentContentId);
        // 10000 + 1500 + 18500 + 1000 ms make 31 s: the playlist record runs on through waits and
        // transitions, while the image record below stops at 10 s because beginAdvance() closes
        // it.
        QCOMPARE(playlist[0]->durationSeconds, std::optional<qint64>(31));
        QVERIFY(playlist[1]->isOpen());

        const auto image = eventsOf(QStringLiteral("img"));
        QCOMPARE(image.size(), size_t(2));
        QCOMPARE(image[0]->durationSeconds, std::optional<qint64>(10));
        QCOMPARE(image[0]->contentType, QStringLiteral("media"));
        QCOMPARE(image[0]->parentContentId, std::optional<QString>(QStringLiteral("P")));
        QCOMPARE(image[0]->parentContentType, std::optional<QString>(QStringLiteral("playlist")));
        QVERIFY(image[1]->isOpen());
        QVERIFY(eventsOf(QStringLiteral("vid")).empty());

        // The second pass carries its number.
        QCOMPARE(records->playlistMetadata().at("cycleNumber"), 2);
        // The item's cycle is the one in progress, so with cycleCount() at 1 it reads 2.
        const OrderedJson item = records->itemMetadata(0, QStringLiteral("img"));
        QCOMPARE(item.at("playlistCycle"), 2);
        QCOMPARE(item.at("playlistOrder"), 1);
        QCOMPARE(item.at("totalInPlaylist"), 2);
        QCOMPARE(item.at("durationSeconds"), 10);
        QCOMPARE(item.at("isVideo"), false);
        QCOMPARE(item.at("playlistSessionId"), "P_" + m_instance.toStdString());
        QVERIFY(QString::fromStdString(item.at("itemSessionId").get<std::string>()).startsWith(QStringLiteral("img_")));
        QStringList keys;
        const OrderedJson playlistMeta = records->playlistMetadata();
        for (const auto &entry : playlistMeta.items())
            keys << QString::fromStdString(entry.key());
        // Compared as an ordered list, so moving a key fails just as adding or dropping one does.
        QCOMPARE(keys, (QStringList{"name", "totalItems", "cycleNumber", "playlistSessionId"}));
    }

    // A single-item list comes round: its item gets a fresh record every cycle, as in longer lists.
    void singleItemCycleReopensTheItemRecord_data()
    {
        QTest::addColumn<bool>("withPlaylistId");
        QTest::newRow("recorded playlist") << true;
        QTest::newRow("playlist without an id") << false;
    }
    void singleItemCycleReopensTheItemRecord()
    {
        QFETCH(bool, withPlaylistId);
        // The explicit optional gives the two branches a common type; QString and std::nullopt
        // have none.
        auto records =
            recordsFor(kOnePage, withPlaylistId ? std::optional<QString>(QStringLiteral("P")) : std::nullopt);
        records->commitFirstItem();
        // Two cycles leave three records: the one from commitFirstItem() and the one from the
        // first completion are closed after 10 s, and the second completion opens a third that
        // stays open.
        for (int cycle = 1; cycle <= 2; ++cycle) {
            advance(10000);
            records->completeSingleItemCycle();
            QCOMPARE(records->cycleCount(), cycle);
        }
        const auto page = eventsOf(QStringLiteral("page"));
        QCOMPARE(page.size(), size_t(3));
        QCOMPARE(page[0]->durationSeconds, std::optional<qint64>(10));
        QCOMPARE(page[1]->durationSeconds, std::optional<qint64>(10));
        QVERIFY(page[2]->isOpen());
        QCOMPARE(page[2]->contentType, QStringLiteral("web_page"));
        const auto playlist = eventsOf(QStringLiteral("P"));
        QCOMPARE(playlist.size(), size_t(withPlaylistId ? 3 : 0));
        if (withPlaylistId)
            QVERIFY(playlist[2]->isOpen());
    }

    // A close less than a second after the open carries the list's (or item's) nominal length.
    void shortRecordsCarryTheNominalLength()
    {
        auto records = recordsFor(kImageAndVideo);
        records->commitFirstItem();
        advance(400);
        records->restart();
        // 400 ms is no whole second, so the nominal lengths are recorded instead: 10 + 20 = 30 s
        // for the list and 10 s for the image. restart() closes both records and leaves nothing
        // tracked.
        QCOMPARE(eventsOf(QStringLiteral("P")).at(0)->durationSeconds, std::optional<qint64>(30));
        QCOMPARE(eventsOf(QStringLiteral("img")).at(0)->durationSeconds, std::optional<qint64>(10));
        QVERIFY(!records->playlistTracking());
        QVERIFY(!records->currentItemTracked());
    }

    // Disposal closes the item at once and the playlist a moment later; nothing opens afterwards.
    void disposalClosesItemThenPlaylist()
    {
        auto records = recordsFor(kOnePage);
        records->commitFirstItem();
        advance(5000);
        records->dispose();
        QCOMPARE(eventsOf(QStringLiteral("page")).at(0)->durationSeconds, std::optional<qint64>(5));
        QVERIFY(eventsOf(QStringLiteral("P")).at(0)->isOpen());
        // Before dispose() such a call would begin a new cycle with new records; here it must open
        // nothing, which the counts at the end confirm.
        records->commitAdvance(0, true);
        records.reset(); // the player is gone before the playlist's close
        // The pending close is run by the clock and has to work although the PlaylistRecords
        // object is already destroyed.
        advance(PlaylistRecords::kDisposeCloseDelayMs);
        const auto playlist = eventsOf(QStringLiteral("P"));
        QCOMPARE(playlist.size(), size_t(1));
        // Still 5 s: the delay before the close does not add a second to the record.
        QCOMPARE(playlist[0]->durationSeconds, std::optional<qint64>(5));
        QCOMPARE(eventsOf(QStringLiteral("page")).size(), size_t(1));
    }

    void withoutPlaylistIdOnlyItemRecords()
    {
        auto records = recordsFor(kOnePage, std::nullopt);
        records->commitFirstItem();
        QVERIFY(!records->playlistTracking());
        const auto page = eventsOf(QStringLiteral("page"));
        QCOMPARE(page.size(), size_t(1));
        // The item's parent id is present but empty here, whereas a playlist's own record has no
        // parent id at all.
        QCOMPARE(page[0]->parentContentId, std::optional<QString>(QString()));
        QVERIFY(!records->itemMetadata(0, QStringLiteral("page")).contains("playlistSessionId"));
        // Counts every event in the tracker, so a playlist record under some other id would be
        // noticed too.
        QCOMPARE(m_tracker->records().events().size(), size_t(1));
    }

    void contentIds_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("contentId");
        // An entry without a usable id gets one made of playlist item id, type and instance, such
        // as e9_media_1768467600000 in the media row.
        const QString fallback = QStringLiteral("e9_%1_") + m_instance;
        QTest::newRow("widget with an empty published id")
            << QByteArray("{'objectType': 'widget', 'assignedObject': {'publishedRefId': '', 'widgetId': 'w'}}") << "w";
        // A published id that is not empty wins over the widget id, and a JSON number is turned
        // into text.
        QTest::newRow("widget with a published id")
            << QByteArray("{'objectType': 'widget', 'assignedObject': {'publishedRefId': 55, 'widgetId': 'w'}}")
            << "55";
        QTest::newRow("template") << QByteArray("{'objectType': 'template', 'assignedObject': {'templateId': 't'}}")
                                  << "t";
        QTest::newRow("nested playlist") << QByteArray(
                                                "{'objectType': 'playlist', 'assignedObject': {'playlistId': 8}}")
                                         << "8";
        QTest::newRow("media without an id")
            << QByteArray("{'playlistItemId': 'e9', 'assignedObject': {'mediaId': ''}}") << fallback.arg("media");
        QTest::newRow("type outside the table")
            << QByteArray("{'playlistItemId': 'e9', 'objectType': 'kiosk', 'assignedObject': {}}")
            << fallback.arg("kiosk");
    }
    void contentIds()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, contentId);
        const std::string list = "[" + entry.toStdString() + "]";
        auto records = recordsFor(list.c_str());
        // Shows that the parser kept the entry, and guards front(), which is undefined on an empty
        // list.
        QCOMPARE(records->items().size(), size_t(1));
        QCOMPARE(records->itemContentId(records->items().front()), contentId);
    }
};

// Runs under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestPlaylistRecords)
#include "tst_playlistrecords.moc"
