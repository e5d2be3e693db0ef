/*
 * Checks how one JSON entry becomes a PlaylistItem, how a list of entries is filtered and sorted,
 * and how the keys of the playlist itself are read. Table rows hold JSON as bytes. Each test slot
 * turns its row into a value through the small helpers below and compares public fields or
 * computed results, so no server or screen is involved. A slot with a _data partner runs once per
 * row of that table, and the column names there must match the QFETCH names.
 */
#include <QtTest>

#include "base/jsontext.h"
#include "schedule/playlistitem.h"

namespace {

// JSON written with single quotes, so that the tables read easily.
OrderedJson json(const char *text)
{
    // Each apostrophe becomes a double quote, so a test string can't hold an apostrophe as part of
    // a value.
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Scheme, host and port that the expected addresses in the tables are built from; changing one
// means changing those rows too.
const QString kHttp = QStringLiteral("http");
const QString kHost = QStringLiteral("10.0.0.5");
const QString kPort = QStringLiteral("8080");

// A PlaylistItemError from fromJson passes straight through here, which the throwing tests rely
// on.
PlaylistItem parse(const char *entry)
{
    return PlaylistItem::fromJson(json(entry), kHttp, kHost, kPort);
}

} // namespace

class TestPlaylistItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty assigned object is enough for a valid item. With no content type given, media
    // counts as image/png, which is why isImage() holds. With no file there is no address either,
    // so fullUrl stays empty instead of becoming a bare server prefix.
    void defaultsOfAnAlmostEmptyEntry()
    {
        const PlaylistItem item = parse("{'assignedObject': {}}");
        QCOMPARE(item.objectType, QStringLiteral("media"));
        QCOMPARE(item.order, 0);
        QCOMPARE(item.durationSeconds, 5);
        QCOMPARE(item.name, QStringLiteral("Unnamed Item"));
        QCOMPARE(item.contentType, std::optional<QString>(QStringLiteral("image/png")));
        QCOMPARE(item.playlistItemId, QString());
        QCOMPARE(item.fullUrl, QString());
        // A missing duration gives 5, whereas a written 0 or negative one gives 10 (see the
        // duration table).
        QCOMPARE(item.effectiveDuration(), 5);
        QVERIFY(item.isImage());
        QVERIFY(!item.isVideo());
        QVERIFY(item.allowInteraction);
        QVERIFY(!item.autoScroll);
        QVERIFY(item.assignedObject.is_object());
    }

    void sourceAndAddress_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("fullUrl");
        QTest::addColumn<bool>("isVideo");
        QTest::newRow("server path without a slash gets one")
            << QByteArray("{'assignedObject': {'filePath': 'uploads/a.mp4', 'contentType': 'video/mp4'}}")
            << "uploads/a.mp4"
            << "http://10.0.0.5:8080/uploads/a.mp4" << true;
        // The upper-case content type also shows that isVideo() ignores letter case.
        QTest::newRow("server path with a slash keeps its one")
            << QByteArray("{'assignedObject': {'filePath': '/uploads/a.mp4', 'contentType': 'VIDEO/MP4'}}")
            << "/uploads/a.mp4"
            << "http://10.0.0.5:8080/uploads/a.mp4" << true;
        // No content type is given here, so the image default applies and isVideo is false.
        QTest::newRow("network address unchanged")
            << QByteArray("{'assignedObject': {'filePath': 'https://cdn.example/x.png'}}")
            << "https://cdn.example/x.png"
            << "https://cdn.example/x.png" << false;
        QTest::newRow("https address in any letter case unchanged")
            << QByteArray("{'assignedObject': {'filePath': 'HTTPS://cdn.example/y.png'}}")
            << "HTTPS://cdn.example/y.png"
            << "HTTPS://cdn.example/y.png" << false;
        // Testing for the prefix "http" alone would take this folder name for a network address
        // and leave it without the server part.
        QTest::newRow("a name that only starts with http is a server file")
            << QByteArray("{'assignedObject': {'filePath': 'httpdocs/a.png'}}") << "httpdocs/a.png"
            << "http://10.0.0.5:8080/httpdocs/a.png" << false;
        QTest::newRow("empty optimised path leaves the raw file")
            << QByteArray("{'assignedObject': {'filePath': 'a.jpg', 'optimizationPath': ''}}") << "a.jpg"
            << "http://10.0.0.5:8080/a.jpg" << false;
        // The optimised path replaces filePath, and its playlist ending, matched in any letter
        // case, outweighs the image/png default that the missing content type would otherwise
        // bring.
        QTest::newRow("HLS rendition wins and makes a video without a content type")
            << QByteArray("{'assignedObject': {'filePath': 'a.mp4', 'optimizationPath': 'hls/7/Master.M3U8'}}")
            << "hls/7/Master.M3U8"
            << "http://10.0.0.5:8080/hls/7/Master.M3U8" << true;
        QTest::newRow("other object types address their file")
            << QByteArray("{'objectType': 'audio_clip', 'assignedObject': {'filePath': 'c/d.ogg'}}") << "c/d.ogg"
            << "http://10.0.0.5:8080/c/d.ogg" << false;
    }
    void sourceAndAddress()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, filePath);
        QFETCH(QString, fullUrl);
        QFETCH(bool, isVideo);
        const PlaylistItem item = parse(entry.constData());
        // An absent path turns into an empty string here, which fails against these rows because
        // each expects a non-empty path.
        QCOMPARE(item.filePath.value_or(QString()), filePath);
        QCOMPARE(item.fullUrl, fullUrl);
        QCOMPARE(item.isVideo(), isVideo);
    }

    // A page address is kept as written: the relative one here gets no server prefix, unlike a
    // relative filePath. The numeric page id is stored as text, and the image/png default of media
    // isn't applied, so contentType stays unset.
    void webPageKeepsItsAddressAndSettings()
    {
        const PlaylistItem item = parse("{'objectType': 'web_page', 'assignedObject': {'url': 'pages/menu.html', "
                                        "'webPageId': 12, 'allowInteraction': false, 'autoScroll': true, "
                                        "'scrollSpeed': 3, 'refreshIntervalSeconds': 60, 'displayQRCode': true, "
                                        "'qrCodePath': 'q.png', 'qrCodePosition': 'bottom-right'}}");
        QCOMPARE(item.fullUrl, QStringLiteral("pages/menu.html"));
        QCOMPARE(item.webPageId, std::optional<QString>(QStringLiteral("12")));
        QVERIFY(!item.allowInteraction);
        QVERIFY(item.autoScroll);
        QCOMPARE(item.scrollSpeed, 3);
        QCOMPARE(item.refreshIntervalSeconds, 60);
        QVERIFY(item.displayQRCode);
        QCOMPARE(item.qrCodePosition, std::optional<QString>(QStringLiteral("bottom-right")));
        QVERIFY(!item.contentType);
        QVERIFY(!item.isImage());
    }

    void effectiveDuration_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("zero seconds gives 10") << QByteArray("{'durationSeconds': 0}") << qint64(10);
        QTest::newRow("negative seconds gives 10") << QByteArray("{'durationSeconds': -4}") << qint64(10);
        QTest::newRow("one second stays") << QByteArray("{'durationSeconds': 1}") << qint64(1);
        // The video's own 42 seconds replace the 5 of the entry; the next row shows that a length
        // of 0 doesn't.
        QTest::newRow("video length wins")
            << QByteArray("{'durationSeconds': 5, 'assignedObject': {'contentType': 'video/mp4', "
                          "'durationInSeconds': 42}}")
            << qint64(42);
        QTest::newRow("video length 0 falls back")
            << QByteArray("{'durationSeconds': 7, 'assignedObject': {'contentType': 'video/mp4', "
                          "'durationInSeconds': 0}}")
            << qint64(7);
        QTest::newRow("an image's length is not read")
            << QByteArray("{'durationSeconds': 7, 'assignedObject': {'durationInSeconds': 99}}") << qint64(7);
        // The first video ends early and counts 40 - 10 = 30. The second has no early end, so it
        // counts from its start to its full length, with 5.9 taken as 5: 65 - 5 = 60. The text
        // 'junk' adds nothing, and the total is 90.
        QTest::newRow("youtube total: trimmed plus full")
            << QByteArray("{'durationSeconds': 5, 'objectType': 'widget', 'assignedObject': {'type': 'youtube', "
                          "'config': {'videos': [{'startAt': 10, 'endAt': 40, 'endEarlyEnabled': true}, "
                          "{'startAt': 5.9, 'fullDuration': 65}, 'junk']}}}")
            << qint64(90);
        // The end lies before the start and the full length is 0, so no video adds time and the
        // entry's own 12 seconds apply.
        QTest::newRow("youtube without a usable share falls back")
            << QByteArray("{'durationSeconds': 12, 'objectType': 'widget', 'assignedObject': {'type': 'youtube', "
                          "'config': {'videos': [{'startAt': 20, 'endAt': 10, 'endEarlyEnabled': true, "
                          "'fullDuration': 0}]}}}")
            << qint64(12);
        // The text 'true' isn't the JSON value true, so endAt is ignored and the result is the
        // full 30 seconds, not 10.
        QTest::newRow("end early needs the value true")
            << QByteArray("{'objectType': 'widget', 'assignedObject': {'type': 'youtube', "
                          "'config': {'videos': [{'startAt': 0, 'endAt': 10, 'endEarlyEnabled': 'true', "
                          "'fullDuration': 30}]}}}")
            << qint64(30);
        // The entry's own 3 seconds are not used. A nested entry without a duration counts 10,
        // unlike the 5 of a top-level one, so the sum is 10 + 20 + 30 = 60.
        QTest::newRow("nested playlist sums its entries")
            << QByteArray("{'durationSeconds': 3, 'objectType': 'playlist', 'assignedObject': {'playlistItems': "
                          "[{}, {'durationSeconds': 20}, {'durationSeconds': 30}]}}")
            << qint64(60);
        // With nothing to sum the result is 10, not the 5 that a missing durationSeconds gives
        // elsewhere.
        QTest::newRow("empty nested playlist")
            << QByteArray("{'objectType': 'playlist', 'assignedObject': {}}") << qint64(10);
        // The number 7 counts 10 and the object 2, which makes 12.
        QTest::newRow("nested entry that is no object counts 10")
            << QByteArray(
                   "{'objectType': 'playlist', 'assignedObject': {'playlistItems': [7, {'durationSeconds': 2}]}}")
            << qint64(12);
    }
    void effectiveDuration()
    {
        QFETCH(QByteArray, entry);
        QFETCH(qint64, seconds);
        QCOMPARE(parse(entry.constData()).effectiveDuration(), seconds);
    }

    // Values of the wrong JSON kind are refused, not converted. These are the strict fields; ids
    // and names are lenient, as idsAndNamesTakenAsText shows.
    void wrongKindsThrow_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("entry not an object") << QByteArray("[1]");
        QTest::newRow("assigned object a list") << QByteArray("{'assignedObject': []}");
        QTest::newRow("order as text") << QByteArray("{'order': '1'}");
        // 5.0 is a whole number by value but a real by JSON kind, and the kind decides.
        QTest::newRow("duration as a real") << QByteArray("{'durationSeconds': 5.0}");
        QTest::newRow("page paths not a list") << QByteArray("{'assignedObject': {'pdfPageImagePaths': 'a.png'}}");
        QTest::newRow("video length as text")
            << QByteArray("{'assignedObject': {'contentType': 'audio/mp3', 'durationInSeconds': '9'}}");
        QTest::newRow("interaction as text")
            << QByteArray("{'objectType': 'web_page', 'assignedObject': {'allowInteraction': 'no'}}");
        QTest::newRow("scroll speed as a real")
            << QByteArray("{'objectType': 'web_page', 'assignedObject': {'scrollSpeed': 1.5}}");
        QTest::newRow("nested entries not a list")
            << QByteArray("{'objectType': 'playlist', 'assignedObject': {'playlistItems': {}}}");
        // A nested entry that is no object is tolerated, but a nested object with a duration of
        // the wrong kind fails the whole entry.
        QTest::newRow("nested duration as text") << QByteArray(
            "{'objectType': 'playlist', 'assignedObject': {'playlistItems': [{'durationSeconds': 'x'}]}}");
    }
    void wrongKindsThrow()
    {
        QFETCH(QByteArray, entry);
        // Only parsing runs here, so the error has to come from fromJson and can't wait until
        // effectiveDuration() is asked for.
        QVERIFY_THROWS_EXCEPTION(PlaylistItemError, parse(entry.constData()));
    }

    void missingConnectionThrows()
    {
        // Entries without an assigned object parse well in the duration table, so the missing host
        // is what makes this one fail.
        QVERIFY_THROWS_EXCEPTION(PlaylistItemError, PlaylistItem::fromJson(json("{}"), kHttp, std::nullopt, kPort));
    }

    // Numbers are accepted where text is stored: 417 becomes "417", and the page list may mix text
    // and numbers.
    void idsAndNamesTakenAsText()
    {
        const PlaylistItem item = parse("{'playlistItemId': 417, 'assignedObject': {'name': 3, 'mediaId': 9, "
                                        "'pdfPageImagePaths': ['p1.png', 2], 'contentType': 'application/pdf'}}");
        QCOMPARE(item.playlistItemId, QStringLiteral("417"));
        QCOMPARE(item.name, QStringLiteral("3"));
        QCOMPARE(item.mediaId, std::optional<QString>(QStringLiteral("9")));
        QCOMPARE(item.pdfPageImagePaths, std::optional<QStringList>(QStringList{"p1.png", "2"}));
        QVERIFY(item.isDocument());
        QCOMPARE(item.toString(), QStringLiteral("PlaylistItem{name: 3, type: media, duration: 5, order: 0}"));
    }

    // The entry whose order is text is dropped without stopping the rest. An entry without an
    // order counts as 0, so z comes first, and c and d, both 3, keep their written order.
    void listSkipsBadEntriesAndSortsByOrder()
    {
        const OrderedJson entries = json("[{'order': 3, 'playlistItemId': 'c'}, {'order': 'x'}, "
                                         "{'order': 1, 'playlistItemId': 'a'}, {'order': 3, 'playlistItemId': 'd'}, "
                                         "{'playlistItemId': 'z'}]");
        const std::vector<PlaylistItem> items = parsePlaylistItems(entries, kHttp, kHost, kPort);
        QStringList ids;
        for (const PlaylistItem &item : items)
            ids << item.playlistItemId;
        QCOMPARE(ids, (QStringList{"z", "a", "c", "d"}));
        // Without a scheme no entry can be parsed, and the list function answers with an empty
        // list where fromJson would throw.
        QVERIFY(parsePlaylistItems(entries, std::nullopt, kHost, kPort).empty());
    }

    // transitionDuration is in seconds and required; transitionMethod is optional and falls back
    // to "fade". In rows that aren't playable the last two columns are mere fillers.
    void playlistKeys_data()
    {
        QTest::addColumn<QByteArray>("playlist");
        QTest::addColumn<bool>("playable");
        QTest::addColumn<QString>("method");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("defaults") << QByteArray("{'transitionDuration': 1.5}") << true << "fade" << qint64(1500);
        QTest::newRow("method kept") << QByteArray("{'transitionDuration': 0, 'transitionMethod': 'Slide_Up'}") << true
                                     << "Slide_Up" << qint64(0);
        // 0.0017 s is 1.7 ms; rounding would give 2, cutting gives 1.
        QTest::newRow("fraction of a millisecond dropped")
            << QByteArray("{'transitionDuration': 0.0017}") << true << "fade" << qint64(1);
        QTest::newRow("duration missing") << QByteArray("{}") << false << "" << qint64(0);
        QTest::newRow("duration as text") << QByteArray("{'transitionDuration': '1'}") << false << "" << qint64(0);
        QTest::newRow("method not text") << QByteArray("{'transitionDuration': 1, 'transitionMethod': 3}") << false
                                         << "" << qint64(0);
    }
    void playlistKeys()
    {
        QFETCH(QByteArray, playlist);
        QFETCH(bool, playable);
        QFETCH(QString, method);
        QFETCH(qint64, ms);
        // These rows must leave before the plain fromJson call below, whose exception nothing
        // would catch.
        if (!playable) {
            QVERIFY_THROWS_EXCEPTION(PlaylistItemError, PlaylistDefinition::fromJson(json(playlist.constData())));
            return;
        }
        const PlaylistDefinition definition = PlaylistDefinition::fromJson(json(playlist.constData()));
        QCOMPARE(definition.transitionMethod, method);
        QCOMPARE(definition.transitionDurationWholeMs(), ms);
        QCOMPARE(definition.name, QStringLiteral("Playlist"));
        QVERIFY(!definition.playlistId);
        QVERIFY(definition.playlistItems.is_array());
    }
};

// The guiless main creates a QCoreApplication, which is enough because nothing here draws. The moc
// include after it is needed since the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestPlaylistItem)
#include "tst_playlistitem.moc"
