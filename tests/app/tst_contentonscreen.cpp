// The staged player on a real display (PLAYER_TEST_XVFB) against the fake management server:
// assigned content (a picture, a video, an HLS ladder, audio, a document of pages) fills the
// screen from the network while the cache still downloads it, from the cache once it is there,
// and from the cache again after a restart with the server gone. Pixels come from the
// screenshots the player uploads, and with the server down from the player's own snapshot
// (PLAYER_BENCH_SNAPSHOT).
#include <QtTest>

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <memory>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/stagedscreen.h"
#include "fakes/testsupport.h"

namespace {

// Long enough for the first picture to come from the network, short enough for the test.
constexpr int kDownloadDelayMs = 5000;

// Long enough for the pictures before the turn to be seen, short enough to tell a page duration of
// 3 s from the default of 10 s.
constexpr qint64 kTurnMs = 7000;

// What the screen should show: the colour over a centred band this wide (the whole screen when 0),
// black beside it.
struct Look {
    QColor colour;
    int band = 0;
};

// Whether nearly all of a full-screen picture looks so (within what scaling and the video's
// colour conversion change).
bool looksLike(const QImage &image, const Look &look, QString *why)
{
    if (image.isNull()) {
        *why = QStringLiteral("no picture");
        return false;
    }
    if (image.size() != QSize(1920, 1080)) {
        *why = QStringLiteral("picture of %1x%2, not the whole screen").arg(image.width()).arg(image.height());
        return false;
    }
    const int half = look.band > 0 ? look.band / 2 : image.width();
    int matching = 0, count = 0;
    for (int y = 5; y < image.height(); y += 40) {
        for (int x = 5; x < image.width(); x += 40) {
            const int fromCentre = std::abs(x - image.width() / 2);
            if (std::abs(fromCentre - half) < 8)
                continue; // the band's edge is blurred by scaling
            const QColor want = fromCentre < half ? look.colour : QColor(Qt::black);
            const QColor c = image.pixelColor(x, y);
            ++count;
            if (std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                std::abs(c.blue() - want.blue()) < 40)
                ++matching;
        }
    }
    *why = QStringLiteral("%1 of %2 points look as %3 (band %4); centre is %5")
               .arg(matching)
               .arg(count)
               .arg(look.colour.name())
               .arg(look.band)
               .arg(image.pixelColor(image.width() / 2, image.height() / 2).name());
    return matching >= count * 95 / 100;
}

// One kind of content, run from the network, from the cache and offline.
struct Row {
    QString file; // the item's file below /media/
    QString mediaType;
    QString contentType;
    // More keys of the item.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
    // What the screen shows (see showsInTurn); with the server gone the offline ones when given.
    QList<Look> looks;
    QList<Look> offlineLooks;
    // Files the cache holds after the first run, and files it must not hold.
    QStringList cached;
    QStringList notCached;
    // Lines of each run's log.
    std::array<QStringList, 3> logs;
};

Row item(const QString &file, const QString &mediaType, const QString &contentType)
{
    Row row;
    row.file = file;
    row.mediaType = mediaType;
    row.contentType = contentType;
    return row;
}

// The lines of every media item: which road getElementData took, plus what the row adds to each run.
// A cached copy answers before the network is probed, online or not.
std::array<QStringList, 3> mediaLogs(const QStringList &eachRun = {})
{
    return {QStringList{QStringLiteral("🎬 Streaming from network (caching in background)")} + eachRun,
            QStringList{QStringLiteral("✅ Using locally cached file")} + eachRun,
            QStringList{QStringLiteral("✅ Using locally cached file")} + eachRun};
}

QString firstMissing(const QString &log, const QStringList &lines)
{
    for (const QString &line : lines) {
        if (!log.contains(line))
            return line;
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestContentOnScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;

    static QString tail(const QString &output) { return output.right(3000); }

    QByteArray mediaBytes(const QString &file) const { return readAll(m_media.filePath(file)); }

    // The first of the files that the cache holds (wanted false) or lacks (wanted true); empty when none.
    QString cacheMismatch(const StagedPlayer &player, const QStringList &files, bool wanted) const
    {
        for (const QString &file : files) {
            if (player.cacheHolds(mediaBytes(file)) != wanted)
                return file;
        }
        return {};
    }

    enum class Watch { fromStart, fromLater };

    // Whether the screen shows the look, or for several (pages in a cycle) one of them and then the
    // next within kTurnMs with none other between; watched from the start, the first one comes
    // first. The first sight counts while stillValid holds; false when not in time.
    static bool showsInTurn(ScreenPictures pictures, ScreenSource source, const QList<Look> &looks, Watch watch,
                            QString *why, const std::function<bool()> &stillValid = {})
    {
        const auto lookOf = [&looks](const QImage &image) {
            QString ignored;
            for (qsizetype i = 0; i < looks.size(); ++i) {
                if (looksLike(image, looks.at(i), &ignored))
                    return i;
            }
            return qsizetype(-1);
        };
        QDeadlineTimer deadline(30'000);
        QElapsedTimer sinceFirst;
        qsizetype first = -1;
        while (!deadline.hasExpired()) {
            for (const QImage &image : pictures.take(source)) {
                const qsizetype seen = lookOf(image);
                if (seen < 0) {
                    looksLike(image, looks.at(first < 0 ? 0 : (first + 1) % looks.size()), why);
                    continue;
                }
                if (first < 0) {
                    if (watch == Watch::fromStart && seen != 0) {
                        *why = QStringLiteral("look %1 came first").arg(seen + 1);
                        return false;
                    }
                    if (stillValid && !stillValid()) {
                        *why = QStringLiteral("look %1 shown, but too late").arg(seen + 1);
                        return false;
                    }
                    if (looks.size() == 1)
                        return true;
                    first = seen;
                    sinceFirst.start();
                } else if (seen == (first + 1) % looks.size()) {
                    return true;
                } else if (seen != first) {
                    *why = QStringLiteral("look %1 came after look %2").arg(seen + 1).arg(first + 1);
                    return false;
                }
            }
            if (first >= 0 && sinceFirst.elapsed() > kTurnMs) {
                *why = QStringLiteral("no turn from look %1 within %2 ms: ").arg(first + 1).arg(kTurnMs) + *why;
                return false;
            }
            QTest::qWait(ScreenPictures::intervalMs(source));
        }
        return false;
    }

    // The player answered a screenshot asked for now: what it had queued before (the cache's
    // records of what it just finished) is done, and a stop loses nothing.
    static bool answersScreenshot(FakeManagementServer &server)
    {
        const auto uploads = [&server] {
            return server.requests("POST", QStringLiteral("/screenshots/upload")).size();
        };
        const qsizetype before = uploads();
        askScreenshot(server);
        QDeadlineTimer deadline(15'000);
        while (!deadline.hasExpired() && uploads() == before)
            QTest::qWait(100);
        return uploads() > before;
    }

    static nlohmann::ordered_json assignment(const QString &file, const QString &mediaType, const QString &contentType,
                                             const nlohmann::ordered_json &extra)
    {
        nlohmann::ordered_json object;
        object["mediaId"] = "media-1";
        object["name"] = "Content";
        object["filePath"] = ("/media/" + file).toStdString();
        object["mediaType"] = mediaType.toStdString();
        object["contentType"] = contentType.toStdString();
        object["publishedRefId"] = "ref-1";
        object.update(extra);
        return assignmentOf(QStringLiteral("media"), QStringLiteral("media-1"), object);
    }

    static const QColor kSplash;
    static const QList<QColor> kPages;

    bool savePicture(const QString &file, QSize size, const QColor &colour)
    {
        return writeFile(m_media.filePath(file), solidPng(colour, size));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        QVERIFY(savePicture(QStringLiteral("red.png"), QSize(1280, 720), QColor(220, 40, 40)));
        // Square, so that the audio view's black shows beside it.
        QVERIFY(savePicture(QStringLiteral("splash.png"), QSize(720, 720), kSplash));
        QDir(m_media.path()).mkpath(QStringLiteral("pages"));
        for (int page = 0; page < kPages.size(); ++page)
            QVERIFY(savePicture(QStringLiteral("pages/page-%1.png").arg(page + 1), QSize(1280, 720), kPages.at(page)));
        // A still clip of one colour; a second long, looped by the player.
        QString failed = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("color=c=0x20b040:s=640x360:r=25:d=2"), QStringLiteral("-pix_fmt"),
                                 QStringLiteral("yuv420p"), QStringLiteral("green.mp4")},
                                m_media.path());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // A ladder of two renditions of one blue, three segments each.
        failed = hlsLadder(m_media.path(), QStringLiteral("0x3050d0"), 3, 1);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(QFile::exists(m_media.filePath(QStringLiteral("ladder/master.m3u8"))));
        failed = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("sine=frequency=440:duration=3"), QStringLiteral("-c:a"),
                         QStringLiteral("libmp3lame"), QStringLiteral("tone.mp3")},
                        m_media.path());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void showsFromNetworkThenCacheThenOffline_data()
    {
        QTest::addColumn<Row>("row");
        const auto segments = [](const QString &rendition) {
            QStringList files;
            for (int i = 0; i < 3; ++i)
                files << QStringLiteral("ladder/%1/seg%2.ts").arg(rendition).arg(i);
            return files;
        };

        Row picture = item(QStringLiteral("red.png"), QStringLiteral("image"), QStringLiteral("image/png"));
        picture.looks = {{QColor(220, 40, 40)}};
        picture.cached = {picture.file};
        picture.logs = mediaLogs();
        QTest::newRow("picture") << picture;

        Row video = item(QStringLiteral("green.mp4"), QStringLiteral("video"), QStringLiteral("video/mp4"));
        video.looks = {{QColor(0x20, 0xb0, 0x40)}};
        video.cached = {video.file};
        video.logs = mediaLogs();
        QTest::newRow("video") << video;

        // Played from the optimised address; the raw upload is not served, so the rendition must do.
        Row hls = item(QStringLiteral("ladder/upload.mp4"), QStringLiteral("video"), QStringLiteral("video/mp4"));
        hls.extra["optimizationPath"] = "/media/ladder/master.m3u8";
        hls.looks = {{QColor(0x30, 0x50, 0xd0)}};
        // This machine's screen is of the low class: the 720 rendition is above its ceiling.
        hls.cached = segments(QStringLiteral("v0"));
        hls.notCached = segments(QStringLiteral("v1"));
        hls.logs = mediaLogs();
        hls.logs[0] << QStringLiteral("✅ Selected HLS variant: 640x360")
                    << QStringLiteral("✅ HLS cache marked READY: ");
        QTest::newRow("HLS ladder: one rendition cached") << hls;

        // Audio draws the splash on black; with the server gone the splash cannot load and the
        // black stays, with the small progress ring.
        Row audio = item(QStringLiteral("tone.mp3"), QStringLiteral("audio"), QStringLiteral("audio/mpeg"));
        audio.looks = {{kSplash, 1080}};
        audio.offlineLooks = {{QColor(Qt::black)}};
        audio.cached = {audio.file};
        audio.logs = mediaLogs({QStringLiteral("✅ Audio playing: Content")});
        QTest::newRow("audio") << audio;

        Row document =
            item(QStringLiteral("document.pdf"), QStringLiteral("document"), QStringLiteral("application/pdf"));
        document.extra["pdfPageImagePaths"] = {"/media/pages/page-1.png", "/media/pages/page-2.png",
                                               "/media/pages/page-3.png"};
        document.extra["config"] = {{"displayType", "slide"}, {"slideType", "none"}, {"durationPerPage", 3}};
        document.looks = {{kPages.at(0)}, {kPages.at(1)}, {kPages.at(2)}};
        document.cached = {QStringLiteral("pages/page-1.png"), QStringLiteral("pages/page-2.png"),
                           QStringLiteral("pages/page-3.png")};
        // The first page's resolved source: the server's, then the cache's.
        document.logs = {QStringList{QStringLiteral("[0] http://")}, QStringList{QStringLiteral("[0] /")},
                         QStringList{QStringLiteral("[0] /")}};
        QTest::newRow("document of three pages") << document;
    }

    void showsFromNetworkThenCacheThenOffline()
    {
        QFETCH(Row, row);

        const auto paired = pairedScreenServer();
        QVERIFY(paired);
        FakeManagementServer &server = *paired;
        server.setAssignment(kStagedScreenId, assignment(row.file, row.mediaType, row.contentType, row.extra));
        serveSplash(server, mediaBytes(QStringLiteral("splash.png")));
        const auto served = serveDelayedMedia(server, m_media.path(), kDownloadDelayMs);

        StagedPlayer player(server.port());
        QString why;
        // Each run's lines are in its log before it ends (the audio may start after its picture).
        const auto expectLogged = [&](int run) {
            QTRY_VERIFY2_WITH_TIMEOUT(
                firstMissing(player.runLog(), row.logs.at(run)).isEmpty(),
                qPrintable(firstMissing(player.runLog(), row.logs.at(run)) + QLatin1Char('\n') + tail(player.runLog())),
                20'000);
        };

        // From the network, while the cache's downloads are still on their way.
        player.start();
        QVERIFY2(showsInTurn({server, player}, ScreenSource::screenshot, row.looks, Watch::fromStart, &why,
                             [&] { return !served->downloadAnswered; }),
                 qPrintable(why + QLatin1Char('\n') + tail(player.output())));
        QVERIFY(!served->playerReads.isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(cacheMismatch(player, row.cached, true).isEmpty(),
                                  qPrintable(QStringLiteral("not cached: ") + cacheMismatch(player, row.cached, true)),
                                  20'000);
        expectLogged(0);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(answersScreenshot(server));
        player.stop();
        const QString unwanted = cacheMismatch(player, row.notCached, false);
        QVERIFY2(unwanted.isEmpty(), qPrintable(QStringLiteral("cached as well: ") + unwanted));

        // From the cache after a restart: the server serves the assignment, not the files.
        served->servesPlayers = false;
        server.clearLog();
        player.start();
        // The stored assignment shows before the command socket is up: screenshots come later.
        QVERIFY2(showsInTurn({server, player}, ScreenSource::screenshot, row.looks, Watch::fromLater, &why),
                 qPrintable(why + QLatin1Char('\n') + tail(player.output())));
        expectLogged(1);
        if (QTest::currentTestFailed())
            return;
        player.stop();

        // From the cache with the server gone.
        server.close();
        player.start();
        QVERIFY2(showsInTurn({server, player}, ScreenSource::snapshot,
                             row.offlineLooks.isEmpty() ? row.looks : row.offlineLooks, Watch::fromStart, &why),
                 qPrintable(why + QLatin1Char('\n') + tail(player.output())));
        expectLogged(2);
        if (QTest::currentTestFailed())
            return;
        player.stop();
    }
};

const QColor TestContentOnScreen::kSplash(150, 60, 200);
const QList<QColor> TestContentOnScreen::kPages = {QColor(240, 140, 20), QColor(20, 160, 160), QColor(230, 220, 40)};

QTEST_GUILESS_MAIN(TestContentOnScreen)
#include "tst_contentonscreen.moc"
