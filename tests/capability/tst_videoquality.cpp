/*
 * Checks how an HLS master playlist becomes a list of variants and how one variant is then chosen
 * under a quality ceiling. Playlist text comes either from ladders that ffmpeg encodes into a
 * shared temporary folder or from inline strings. It goes through HlsVariantParser::parse, and the
 * resulting list is compared directly or passed to VideoQualitySelector. The selection tests skip
 * the parser and build their variants by hand. initTestCase must run first because it looks up the
 * ffmpeg path; without one, the two encoding tests skip and the others still run.
 */
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

#include "fakes/testsupport.h"
#include "capability/hlsvariantparser.h"
#include "capability/videoqualityselector.h"

namespace {

// Builds a variant without the parser. With no path the file name comes from the height, so 720
// gives 720p.m3u8; variants of equal height need explicit paths to get different URIs. Fields not
// set here keep their defaults.
HlsVariant variant(qint64 w, qint64 h, qint64 bandwidth, const QString &path = QString())
{
    HlsVariant v;
    v.uri = QUrl(QStringLiteral("https://cdn.example/video/") +
                 (path.isEmpty() ? QStringLiteral("%1p.m3u8").arg(h) : path));
    v.width = w;
    v.height = h;
    v.bandwidth = bandwidth;
    return v;
}

// "1920x1080@3000000" per variant, in order.
QStringList shapes(const QList<HlsVariant> &variants)
{
    QStringList out;
    for (const auto &v : variants)
        out << QStringLiteral("%1x%2@%3").arg(v.width).arg(v.height).arg(v.bandwidth);
    return out;
}

} // namespace

// QTest::addColumn and QFETCH pass VideoQuality through Qt's meta-type system. The macro
// specializes a Qt template, so it has to stand at global scope and before the first use in the
// class below.
Q_DECLARE_METATYPE(VideoQuality)

class TestVideoQuality : public QObject {
    Q_OBJECT

    QTemporaryDir m_hlsDir;
    // Stays empty when no ffmpeg executable is found, which is what the encoding tests check
    // before they skip.
    QString m_ffmpeg;

    // Encodes a short clip into an HLS ladder; the master playlist lands in folder/master.m3u8.
    bool encode(const QString &folder, const QStringList &args)
    {
        // The folder has to exist before the process starts, since it becomes the working
        // directory and the relative output names in args land there.
        QDir().mkpath(folder);
        QProcess ffmpeg;
        ffmpeg.setWorkingDirectory(folder);
        // ffmpeg writes its errors to stderr; merging the channels lets the single readAll below
        // pick them up for the warning.
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        // The -y flag makes ffmpeg overwrite existing output without asking. A prompt would get no
        // answer here and the run would hang until the timeout.
        ffmpeg.start(m_ffmpeg, QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                           QStringLiteral("error"), QStringLiteral("-y")} +
                                   args);
        // waitForFinished also returns false when the program could not be started or needs more
        // than 60 seconds, so the exit code is read only after a run that ended in time.
        if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitCode() != 0) {
            qWarning() << "ffmpeg failed:" << ffmpeg.readAll();
            return false;
        }
        // A zero exit code alone is not enough: callers go straight on to read the master
        // playlist, so its presence is part of success.
        return QFile::exists(folder + QStringLiteral("/master.m3u8"));
    }

private Q_SLOTS:
    // QtTest calls this once before the test functions, and a failed check here keeps them from
    // running at all. The temporary folder is checked first because the encoding tests write into
    // it.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_hlsDir.isValid());
        m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    }

    // --- real master playlists ---

    void ffmpegLadderChoiceUnderEachCeiling_data()
    {
        // The ladder holds 1080p, 720p and 360p. A ceiling reaches up to just below the next
        // class, so hd720 admits heights to 1079, and full4K settles for 1080p because nothing
        // larger exists.
        QTest::addColumn<VideoQuality>("ceiling");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("low: only 360p fits") << VideoQuality::low << "640x360";
        QTest::newRow("hd720: 1080p is above 1079") << VideoQuality::hd720 << "1280x720";
        QTest::newRow("fullHd1080") << VideoQuality::fullHd1080 << "1920x1080";
        QTest::newRow("full4K takes the largest there is") << VideoQuality::full4K << "1920x1080";
    }
    void ffmpegLadderChoiceUnderEachCeiling()
    {
        QFETCH(VideoQuality, ceiling);
        QFETCH(QString, chosen);
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString folder = m_hlsDir.filePath(QStringLiteral("ladder"));
        // The function runs once per data row, but the encode is slow. The first row that gets
        // here creates the ladder and later rows find master.m3u8 and reuse it, so every row must
        // work with the same encoding arguments.
        if (!QFile::exists(folder + QStringLiteral("/master.m3u8"))) {
            // One second of a small test picture is split and scaled to three sizes. The order of
            // the -map options numbers the output streams, which ties -b:v:0 (3000k) to 1080p,
            // -b:v:1 to 720p and -b:v:2 to 360p. The %v in the output name becomes the variant
            // index, giving one playlist for each entry of -var_stream_map.
            QVERIFY(encode(folder,
                           {"-f",
                            "lavfi",
                            "-t",
                            "1",
                            "-i",
                            "testsrc=size=320x180:rate=10",
                            "-filter_complex",
                            "[0:v]split=3[a][b][c];[a]scale=1920:1080[a1];[b]scale=1280:720[b1];[c]scale=640:360[c1]",
                            "-map",
                            "[a1]",
                            "-map",
                            "[b1]",
                            "-map",
                            "[c1]",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-b:v:0",
                            "3000k",
                            "-b:v:1",
                            "1500k",
                            "-b:v:2",
                            "500k",
                            "-f",
                            "hls",
                            "-var_stream_map",
                            "v:0 v:1 v:2",
                            "-master_pl_name",
                            "master.m3u8",
                            "-hls_time",
                            "1",
                            "out_%v.m3u8"}));
        }
        // Using a file URL as the base makes the relative entries resolve to local paths, so the
        // loop below can check that each one exists on disk.
        const QUrl master = QUrl::fromLocalFile(folder + QStringLiteral("/master.m3u8"));
        const QList<HlsVariant> variants =
            HlsVariantParser::parse(QString::fromUtf8(readAll(master.toLocalFile())), master);

        QCOMPARE(variants.size(), 3);
        QStringList sizes;
        for (const auto &v : variants) {
            sizes << QStringLiteral("%1x%2").arg(v.width).arg(v.height);
            QVERIFY2(QFile::exists(v.uri.toLocalFile()), qPrintable(v.uri.toString()));
            QVERIFY(v.bandwidth > 0);
            // The playlist writes CODECS in quotes; a value that starts with avc1. shows that the
            // parser removed them.
            QVERIFY(v.codecs.startsWith(QStringLiteral("avc1.")));
        }
        // The parser is expected to keep playlist order, which here follows the -map order and
        // runs from largest to smallest.
        QCOMPARE(sizes, (QStringList{"1920x1080", "1280x720", "640x360"}));
        QVERIFY(variants[0].bandwidth > variants[1].bandwidth);

        const HlsVariant pick = VideoQualitySelector::selectForCeiling(variants, ceiling);
        QCOMPARE(QStringLiteral("%1x%2").arg(pick.width).arg(pick.height), chosen);
    }

    // Audio beside video gives a quoted two-codec CODECS and variant playlists in sub-folders.
    void ffmpegMuxedLadderKeepsCodecListAndSubfolders()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString folder = m_hlsDir.filePath(QStringLiteral("muxed"));
        // Sound is mapped twice because each variant in -var_stream_map takes its own audio
        // stream, a:0 and a:1. The v%v/index.m3u8 pattern puts the variant playlists in v0 and v1,
        // while the master is expected one level above them, so its entries contain a folder part.
        QVERIFY(encode(folder, {"-f",
                                "lavfi",
                                "-t",
                                "1",
                                "-i",
                                "testsrc=size=320x180:rate=10",
                                "-f",
                                "lavfi",
                                "-t",
                                "1",
                                "-i",
                                "sine=frequency=440:sample_rate=44100",
                                "-filter_complex",
                                "[0:v]split=2[a][b];[a]scale=1280:720[a1];[b]scale=426:240[b1]",
                                "-map",
                                "[a1]",
                                "-map",
                                "[b1]",
                                "-map",
                                "1:a",
                                "-map",
                                "1:a",
                                "-c:v",
                                "libx264",
                                "-preset",
                                "ultrafast",
                                "-c:a",
                                "aac",
                                "-b:v:0",
                                "1500k",
                                "-b:v:1",
                                "300k",
                                "-f",
                                "hls",
                                "-var_stream_map",
                                "v:0,a:0 v:1,a:1",
                                "-master_pl_name",
                                "master.m3u8",
                                "-hls_time",
                                "1",
                                "-hls_segment_filename",
                                "seg_%v_%d.ts",
                                "v%v/index.m3u8"}));
        const QUrl master = QUrl::fromLocalFile(folder + QStringLiteral("/master.m3u8"));
        const QList<HlsVariant> variants =
            HlsVariantParser::parse(QString::fromUtf8(readAll(master.toLocalFile())), master);
        QCOMPARE(variants.size(), 2);
        for (const auto &v : variants) {
            // A comma separates attributes as well as the codecs inside the quotes. Finding a
            // comma but no quote in the value shows that the list was kept whole and only its
            // quotes were dropped.
            QVERIFY2(v.codecs.contains(QLatin1Char(',')) && !v.codecs.contains(QLatin1Char('"')), qPrintable(v.codecs));
            QVERIFY2(QFile::exists(v.uri.toLocalFile()), qPrintable(v.uri.toString()));
        }
        QCOMPARE(variants[0].uri, QUrl::fromLocalFile(folder + QStringLiteral("/v0/index.m3u8")));
        // Of the two heights, 720 and 240, only 240 fits under low. Classifying the pick must give
        // low again, so the ceiling and the class agree.
        const HlsVariant low = VideoQualitySelector::selectForCeiling(variants, VideoQuality::low);
        QCOMPARE(low.height, qint64(240));
        QCOMPARE(VideoQualitySelector::classify(low), VideoQuality::low);
    }

    // --- odd playlists ---

    void parseOddPlaylists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("master");
        QTest::addColumn<QStringList>("expected");     // WxH@bandwidth per variant
        QTest::addColumn<QStringList>("expectedUris"); // empty: not checked

        const QString base = QStringLiteral("https://cdn.example/video/master.m3u8");
        const QString plain = QStringLiteral("#EXTM3U\n"
                                             "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1920x1080\n"
                                             "1080p/index.m3u8\n"
                                             "#EXT-X-STREAM-INF:BANDWIDTH=1500000,RESOLUTION=1280x720\n"
                                             "720p/index.m3u8\n");
        // Shared by the LF and CRLF rows, so both line endings are held to the same result.
        const QStringList plainShapes{"1920x1080@3000000", "1280x720@1500000"};

        QTest::newRow("no variants at all") << "#EXTM3U\n#EXT-X-VERSION:3\n" << base << QStringList{} << QStringList{};
        QTest::newRow("empty text") << "" << base << QStringList{} << QStringList{};
        QTest::newRow("relative URIs resolve against the master's folder")
            << plain << base << plainShapes
            << QStringList{"https://cdn.example/video/1080p/index.m3u8", "https://cdn.example/video/720p/index.m3u8"};
        QTest::newRow("CRLF line ends read the same")
            << QString(plain).replace(QStringLiteral("\n"), QStringLiteral("\r\n")) << base << plainShapes
            << QStringList{"https://cdn.example/video/1080p/index.m3u8", "https://cdn.example/video/720p/index.m3u8"};
        QTest::newRow("indentation and trailing blanks are trimmed")
            << "  #EXT-X-STREAM-INF:BANDWIDTH=100,RESOLUTION=640x360  \n\t low.m3u8 \n"
            << base << QStringList{"640x360@100"} << QStringList{"https://cdn.example/video/low.m3u8"};
        // Resolution starts from the folder /video/, so ../up/1080.m3u8 climbs to /up/1080.m3u8.
        // The %2C in the query has to survive as written and not turn into a plain comma.
        QTest::newRow("absolute and root-relative URIs")
            << "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\nhttps://other.example/a/low.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=2,RESOLUTION=1280x720\n/abs/720.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=3,RESOLUTION=1920x1080\n../up/1080.m3u8?token=a%2Cb\n"
            << base << QStringList{"640x360@1", "1280x720@2", "1920x1080@3"}
            << QStringList{"https://other.example/a/low.m3u8", "https://cdn.example/abs/720.m3u8",
                           "https://cdn.example/up/1080.m3u8?token=a%2Cb"};
        // The first entry is dropped together with its address line; nores.m3u8 must not attach
        // itself to the next entry.
        QTest::newRow("missing RESOLUTION skips the entry")
            << "#EXT-X-STREAM-INF:BANDWIDTH=900\nnores.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=800,RESOLUTION=640x360\nok.m3u8\n"
            << base << QStringList{"640x360@800"} << QStringList{};
        // Four of the five entries are dropped: a capital X, a zero width, a trailing p, and a
        // width too large for a 64-bit integer. The quoted 640x360 is accepted once its quotes are
        // removed, and its missing BANDWIDTH reads as 0, hence 640x360@0.
        QTest::newRow("upper-case X, zero side, junk resolution skip")
            << "#EXT-X-STREAM-INF:RESOLUTION=1920X1080\na.m3u8\n"
               "#EXT-X-STREAM-INF:RESOLUTION=0x720\nb.m3u8\n"
               "#EXT-X-STREAM-INF:RESOLUTION=1280x720p\nc.m3u8\n"
               "#EXT-X-STREAM-INF:RESOLUTION=99999999999999999999x720\nd.m3u8\n"
               "#EXT-X-STREAM-INF:RESOLUTION=\"640x360\"\ne.m3u8\n"
            << base << QStringList{"640x360@0"} << QStringList{"https://cdn.example/video/e.m3u8"};
        // The address belongs to the nearest stream-info line above it. Pairing 720.m3u8 with the
        // first line would label a 720p stream as 1080p.
        QTest::newRow("stream-info without address before the next one is skipped")
            << "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=1920x1080\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=2,RESOLUTION=1280x720\n720.m3u8\n"
            << base << QStringList{"1280x720@2"} << QStringList{"https://cdn.example/video/720.m3u8"};
        QTest::newRow("tags and blank lines before the address are passed over")
            << "#EXT-X-STREAM-INF:BANDWIDTH=5,RESOLUTION=1280x720\n\n#EXT-X-PROGRAM-DATE:x\n  \n720.m3u8\n"
            << base << QStringList{"1280x720@5"} << QStringList{"https://cdn.example/video/720.m3u8"};
        QTest::newRow("stream-info at the very end has no address")
            << "#EXT-X-STREAM-INF:BANDWIDTH=5,RESOLUTION=1280x720\n#EXT-X-ENDLIST\n"
            << base << QStringList{} << QStringList{};
        // The bare tag carries no attributes, so the x.m3u8 after it yields nothing. The I-frame
        // tag holds its address in a URI attribute and must not match merely because its name
        // resembles the variant tag.
        QTest::newRow("tag without colon and I-frame streams are not variants")
            << "#EXT-X-STREAM-INF\nx.m3u8\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360,URI=\"i.m3u8\"\n"
            << base << QStringList{} << QStringList{};
        // A bad bandwidth does not cost the entry its place, unlike a bad resolution. Neither 12.5
        // is cut to 12 nor 0x10 read as 16; both become 0.
        QTest::newRow("missing or non-integer BANDWIDTH is 0")
            << "#EXT-X-STREAM-INF:RESOLUTION=640x360\na.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=12.5,RESOLUTION=640x360\nb.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=0x10,RESOLUTION=640x360\nc.m3u8\n"
            << base << QStringList{"640x360@0", "640x360@0", "640x360@0"} << QStringList{};
        QTest::newRow("a later duplicate attribute wins")
            << "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360,BANDWIDTH=7\na.m3u8\n"
            << base << QStringList{"640x360@7"} << QStringList{};
        // A playlist from the network must not send the player to a local file.
        QTest::newRow("file URI under an https master is dropped")
            << "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\nfile:///etc/passwd\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=2,RESOLUTION=640x360\nok.m3u8\n"
            << base << QStringList{"640x360@2"} << QStringList{"https://cdn.example/video/ok.m3u8"};
    }
    void parseOddPlaylists()
    {
        QFETCH(QString, text);
        QFETCH(QString, master);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, expectedUris);
        const QList<HlsVariant> variants = HlsVariantParser::parse(text, QUrl(master));
        // Size, bandwidth, count and order are compared together, so a dropped or swapped entry
        // shows up in one readable list.
        QCOMPARE(shapes(variants), expected);
        if (!expectedUris.isEmpty()) {
            QStringList uris;
            // FullyEncoded keeps percent escapes in the text, so the %2C of the token row is
            // compared in its escaped form.
            for (const auto &v : variants)
                uris << v.uri.toString(QUrl::FullyEncoded);
            QCOMPARE(uris, expectedUris);
        }
    }

    void attributesAndOptionalNumbers()
    {
        // The first entry has commas inside quoted values, an empty item between two commas and a
        // word without an equals sign; none of these may disturb the attributes around them. The
        // second entry has numbers that cannot be parsed and an empty CODECS.
        const QString text = QStringLiteral(
            "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=2500000,AVERAGE-BANDWIDTH=2100000,"
            "CODECS=\"avc1.640028,mp4a.40.2\",RESOLUTION=1920x1080,FRAME-RATE=29.970,AUDIO=\"aud,main\",,JUNK\n"
            "hd.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=900000,AVERAGE-BANDWIDTH=abc,FRAME-RATE=fast,CODECS=\"\",RESOLUTION=640x360\n"
            "sd.m3u8\n");
        const auto variants = HlsVariantParser::parse(text, QUrl(QStringLiteral("https://h/v/master.m3u8")));
        QCOMPARE(variants.size(), 2);
        QCOMPARE(variants[0].codecs, QStringLiteral("avc1.640028,mp4a.40.2"));
        QCOMPARE(variants[0].averageBandwidth, std::optional<qint64>(2'100'000));
        QCOMPARE(variants[0].frameRate, std::optional<double>(29.97));
        // The texts abc and fast leave the optionals empty instead of giving 0. BANDWIDTH differs:
        // it has no empty state and falls back to 0.
        QVERIFY(!variants[1].averageBandwidth);
        QVERIFY(!variants[1].frameRate);
        QCOMPARE(variants[1].codecs, QString());

        // Blanks around names and values are trimmed, while the comma inside the quotes of B is
        // kept. NOVALUE has no equals sign and is left out of the map.
        const auto attrs =
            HlsVariantParser::parseAttributeList(QStringLiteral("A=1, B = \"x,y\" ,NOVALUE,C=\"unterminated,D=2"));
        QCOMPARE(attrs.value(QStringLiteral("A")), QStringLiteral("1"));
        QCOMPARE(attrs.value(QStringLiteral("B")), QStringLiteral("x,y"));
        // An unbalanced quote swallows the rest of the list into one value.
        QCOMPARE(attrs.value(QStringLiteral("C")), QStringLiteral("\"unterminated,D=2"));
        QVERIFY(!attrs.contains(QStringLiteral("D")));
        QVERIFY(!attrs.contains(QStringLiteral("NOVALUE")));

        // The whole dump is compared as text, so renaming, reordering or adding a field breaks
        // this check. The path entry holds only the path of the resolved URL, without scheme or
        // host.
        QCOMPARE(
            QString::fromStdString(variants[0].toJson().dump()),
            QStringLiteral("{\"path\":\"/v/hd.m3u8\",\"width\":1920,\"height\":1080,\"bandwidth\":2500000,"
                           "\"averageBandwidth\":2100000,\"codecs\":\"avc1.640028,mp4a.40.2\",\"frameRate\":29.97}"));
        // Absent optional numbers are written as null rather than left out, so both objects have
        // the same set of keys.
        QCOMPARE(QString::fromStdString(variants[1].toJson().dump()),
                 QStringLiteral("{\"path\":\"/v/sd.m3u8\",\"width\":640,\"height\":360,\"bandwidth\":900000,"
                                "\"averageBandwidth\":null,\"codecs\":\"\",\"frameRate\":null}"));
        QCOMPARE(variants[0].toString(),
                 QStringLiteral("HlsVariant(1920x1080, bandwidth=2500000, codecs=avc1.640028,mp4a.40.2)"));
    }

    // --- the choice ---

    void selectForCeiling_data()
    {
        QTest::addColumn<QList<HlsVariant>>("variants");
        QTest::addColumn<VideoQuality>("ceiling");
        QTest::addColumn<QString>("chosen");
        // The list is deliberately out of size order, so taking the first or last entry cannot
        // pass all rows. Under fullHd1080, for example, 720 and 1080 fit and 2160 does not, and
        // the larger of the two that fit wins. When nothing fits, the smallest variant is returned
        // instead of an error.
        const QList<HlsVariant> ladder{variant(1280, 720, 1'500'000), variant(3840, 2160, 12'000'000),
                                       variant(1920, 1080, 5'000'000)};
        QTest::newRow("hd720 ceiling 1079 takes 720p") << ladder << VideoQuality::hd720 << "1280x720@1500000";
        QTest::newRow("fullHd1080 takes 1080p") << ladder << VideoQuality::fullHd1080 << "1920x1080@5000000";
        QTest::newRow("full4K takes 2160p") << ladder << VideoQuality::full4K << "3840x2160@12000000";
        QTest::newRow("low: nothing fits, smallest returned") << ladder << VideoQuality::low << "1280x720@1500000";

        // Same size, with the better bandwidth listed second, so keeping the first match would
        // fail. The higher bandwidth breaks the tie in the fallback too, even though the fallback
        // otherwise prefers the smallest.
        const QList<HlsVariant> twins{variant(1280, 720, 2'000'000, "a"), variant(1280, 720, 3'000'000, "b")};
        QTest::newRow("equal area, fitting: higher bandwidth") << twins << VideoQuality::hd720 << "1280x720@3000000";
        QTest::newRow("equal area, none fits: higher bandwidth") << twins << VideoQuality::low << "1280x720@3000000";

        // Only the height meets the ceiling; a wide short variant fits and wins by area.
        const QList<HlsVariant> wide{variant(1280, 720, 1), variant(3840, 700, 2)};
        QTest::newRow("wide variant of small height fits low") << wide << VideoQuality::low << "3840x700@2";
        // Both fit below 1080 here. The areas are 3840 x 700 = 2,688,000 and 1280 x 720 = 921,600,
        // so the wide one wins although it is less tall.
        QTest::newRow("area orders the fitting ones") << wide << VideoQuality::hd720 << "3840x700@2";
    }
    void selectForCeiling()
    {
        QFETCH(QList<HlsVariant>, variants);
        QFETCH(VideoQuality, ceiling);
        QFETCH(QString, chosen);
        // The copy is taken before the call so that any sorting done on the caller's list would
        // show up as a difference afterwards.
        const QList<HlsVariant> before = variants;
        const HlsVariant pick = VideoQualitySelector::selectForCeiling(variants, ceiling);
        // The pick goes through the same formatter as the parser tests. Bandwidth is part of the
        // text, which is what tells the twins apart.
        QCOMPARE(shapes({pick}).value(0), chosen);
        QCOMPARE(variants, before); // the caller's list keeps its order
    }

    // An empty list has no smallest variant to fall back on, so the selector throws
    // std::invalid_argument. The message text is compared exactly and has to change together with
    // the selector's. QFAIL marks the test failed when the call returns normally.
    void emptyListIsACallerError()
    {
        try {
            VideoQualitySelector::selectForCeiling({}, VideoQuality::full4K);
            QFAIL("no exception");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("selectForCeiling requires a non-empty variant list"));
        }
    }

    void classifyAndCeilings_data()
    {
        // The rows sit on both sides of each limit: 2160 and 2159, 1080 and 1079, 720 and 719. A
        // limit shifted by one, or a wrong comparison at the edge, fails at least one row. The top
        // class has no upper end, as 4320 shows.
        QTest::addColumn<qint64>("height");
        QTest::addColumn<VideoQuality>("quality");
        QTest::newRow("4320") << qint64(4320) << VideoQuality::full4K;
        QTest::newRow("2160") << qint64(2160) << VideoQuality::full4K;
        QTest::newRow("2159") << qint64(2159) << VideoQuality::fullHd1080;
        QTest::newRow("1080") << qint64(1080) << VideoQuality::fullHd1080;
        QTest::newRow("1079") << qint64(1079) << VideoQuality::hd720;
        QTest::newRow("720") << qint64(720) << VideoQuality::hd720;
        QTest::newRow("719") << qint64(719) << VideoQuality::low;
        QTest::newRow("1") << qint64(1) << VideoQuality::low;
    }
    void classifyAndCeilings()
    {
        QFETCH(qint64, height);
        QFETCH(VideoQuality, quality);
        // The width is fixed at 16 for every height, so a rule based on width or area would give
        // wrong classes here.
        QCOMPARE(VideoQualitySelector::classify(variant(16, height, 0)), quality);
    }

    void absurdSizesDoNotOverflow()
    {
        // Neither fits, so the smaller area wins; a wrapped product would make the giant look smallest.
        const QList<HlsVariant> huge{variant(4'000'000'000'000, 4'000'000'000'000, 1, "a"), variant(640, 3000, 1, "b")};
        // The giant's area is 1.6 x 10^25, far beyond the signed 64-bit limit of about 9.2 x
        // 10^18, while the other is 640 x 3000 = 1,920,000. The height identifies the pick, so
        // 3000 means the comparison held.
        QCOMPARE(VideoQualitySelector::selectForCeiling(huge, VideoQuality::low).height, qint64(3000));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include that
// follows is required because the Q_OBJECT class is defined in a .cpp file rather than a header.
QTEST_GUILESS_MAIN(TestVideoQuality)
#include "tst_videoquality.moc"
