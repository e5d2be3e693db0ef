// The staged player on a real display (PLAYER_TEST_XVFB) against the fake management server: what
// a video asks of the server. A restart with the copy cached opens the copy and asks the server for
// none of the clip, the master playlist, its renditions or the raw upload; a looping clip first
// streamed while its copy downloads moves to the copy at the next loop and stops asking.
#include <QtTest>

#include <QTemporaryDir>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/stagedscreen.h"
#include "fakes/testsupport.h"

namespace {

const QColor kGreen(0x20, 0xb0, 0x40);
const QColor kBlue(0x30, 0x50, 0xd0);
// Media addresses come signed, as a storage service signs them: no query value may reach a file
// that the player writes for people to read.
const QString kSigned = QStringLiteral("?sig=SIGNED-77e2");

// Empty when the middle of the screen shows the colour (within the video's colour conversion).
QString middleIs(const QImage &image, const QColor &want)
{
    const QColor got = image.pixelColor(image.width() / 2, image.height() / 2);
    if (std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
        std::abs(got.blue() - want.blue()) < 40)
        return {};
    return QStringLiteral("middle is ") + got.name() + QStringLiteral(", not ") + want.name();
}

QStringList mediaRequests(const FakeManagementServer &server)
{
    QStringList paths;
    for (const FakeRequest &request : server.requests()) {
        if (request.path.startsWith(QLatin1String("/media/")))
            paths << request.path;
    }
    return paths;
}

QStringList playbackLines(const QString &log)
{
    QStringList lines;
    for (const QString &line : log.split(u'\n')) {
        if (line.contains(QLatin1String("[PLAYBACK] ")))
            lines << line;
    }
    return lines;
}

} // namespace

class TestVideoCacheOnScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;

    static QString tail(const QString &text) { return text.right(3000); }

    static nlohmann::ordered_json assignment(const QString &file, const nlohmann::ordered_json &extra)
    {
        nlohmann::ordered_json object;
        object["mediaId"] = "media-1";
        object["name"] = "Content";
        object["filePath"] = ("/media/" + file + kSigned).toStdString();
        object["mediaType"] = "video";
        object["contentType"] = "video/mp4";
        object["publishedRefId"] = "ref-1";
        object.update(extra);
        return assignmentOf(QStringLiteral("media"), QStringLiteral("media-1"), object);
    }

    // Lines of the run's log, from the given one on, that contain the text.
    static qsizetype countAfter(const QString &log, const QString &from, const QString &text)
    {
        const qsizetype start = log.indexOf(from);
        return start < 0 ? 0 : log.mid(start).count(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        const auto colourClip = [this](const QString &colour, int seconds, const QString &file) {
            return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("color=c=%1:s=640x360:r=25:d=%2").arg(colour).arg(seconds),
                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p"), file},
                          m_media.path());
        };
        QString failed = colourClip(QStringLiteral("0x20b040"), 2, QStringLiteral("green.mp4"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = colourClip(QStringLiteral("0x20b040"), 4, QStringLiteral("loop.mp4"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // A ladder of two renditions of one blue, and the upload it was made from.
        failed = hlsLadder(m_media.path(), QStringLiteral("0x3050d0"), 3, 1);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = colourClip(QStringLiteral("0x3050d0"), 3, QStringLiteral("ladder/upload.mp4"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void restartWithTheCopyAsksNothingOfTheServer_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("optimised");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("cachedLine"); // the first run's line once the copy is complete
        QTest::newRow("mp4") << "green.mp4" << QString() << kGreen << "✅ Background completed";
        QTest::newRow("HLS of two renditions, shown from its optimised address")
            << "ladder/upload.mp4"
            << "/media/ladder/master.m3u8" << kBlue << "✅ HLS cache marked READY: ";
    }

    void restartWithTheCopyAsksNothingOfTheServer()
    {
        QFETCH(QString, file);
        QFETCH(QString, optimised);
        QFETCH(QColor, colour);
        QFETCH(QString, cachedLine);

        const auto paired = pairedScreenServer();
        QVERIFY(paired);
        FakeManagementServer &server = *paired;
        nlohmann::ordered_json extra = nlohmann::ordered_json::object();
        if (!optimised.isEmpty())
            extra["optimizationPath"] = (optimised + kSigned).toStdString();
        server.setAssignment(kStagedScreenId, assignment(file, extra));
        const auto served = serveDelayedMedia(server, m_media.path(), 0);
        StagedPlayer player(server.port());
        ScreenPictures pictures(server, player);
        QString why;

        // The first run streams and fills the cache.
        player.start();
        QTRY_VERIFY2_WITH_TIMEOUT(player.runLog().contains(cachedLine), qPrintable(tail(player.runLog())), 30'000);
        QVERIFY2(!pictures
                      .until(
                          ScreenSource::snapshot, [&](const QImage &image) { return middleIs(image, colour); }, &why)
                      .isNull(),
                 qPrintable(why + u'\n' + tail(player.output())));
        // One more run of the clip: what the cache recorded is on disk by then.
        const QString shown = player.runLog();
        QTRY_VERIFY_WITH_TIMEOUT(player.runLog().count(QStringLiteral("🎬 VIDEO STATE: completed")) >
                                     shown.count(QStringLiteral("🎬 VIDEO STATE: completed")),
                                 20'000);
        player.stop();
        // An optimised video is shown from its optimised address: its raw upload is never asked for.
        if (!optimised.isEmpty())
            QVERIFY2(!mediaRequests(server).contains(QStringLiteral("/media/") + file),
                     qPrintable(mediaRequests(server).join(u'\n')));

        // The restart: the server still serves everything, so a request would be answered.
        server.clearLog();
        served->restart();
        player.start();
        QVERIFY2(!pictures
                      .until(
                          ScreenSource::snapshot, [&](const QImage &image) { return middleIs(image, colour); }, &why)
                      .isNull(),
                 qPrintable(why + u'\n' + tail(player.output())));
        // Two loops of the clip, so that a loop asking the server would be seen too.
        QTRY_VERIFY2_WITH_TIMEOUT(player.runLog().count(QStringLiteral("🎬 VIDEO STATE: completed")) >= 2,
                                  qPrintable(tail(player.runLog())), 20'000);
        const QString log = player.runLog();
        player.stop();
        const QStringList opened = playbackLines(log);
        QVERIFY2(opened.size() == 1, qPrintable(opened.join(u'\n')));
        QVERIFY2(opened.first().contains(QLatin1String(" : Play from Local | path=/")), qPrintable(opened.first()));
        QVERIFY2(mediaRequests(server).isEmpty(), qPrintable(mediaRequests(server).join(u'\n')));
        QVERIFY2(!player.dayLog().contains(kSigned.mid(5)), qPrintable(player.dayLog().right(2000)));
    }

    // Streamed at first while the cache's downloads (the rendition's segments) are held back; the
    // copy lands during the first runs of the clip, and the loop after that opens it and asks the
    // server for nothing more.
    void loopingClipMovesToItsCopyOnceItLands_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("optimised");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("mp4 of 4 s") << "loop.mp4" << QString() << kGreen;
        QTest::newRow("HLS rendition of 3 s") << "ladder/upload.mp4"
                                              << "/media/ladder/master.m3u8" << kBlue;
    }

    void loopingClipMovesToItsCopyOnceItLands()
    {
        QFETCH(QString, file);
        QFETCH(QString, optimised);
        QFETCH(QColor, colour);
        const auto paired = pairedScreenServer();
        QVERIFY(paired);
        FakeManagementServer &server = *paired;
        nlohmann::ordered_json extra = nlohmann::ordered_json::object();
        if (!optimised.isEmpty())
            extra["optimizationPath"] = (optimised + kSigned).toStdString();
        server.setAssignment(kStagedScreenId, assignment(file, extra));
        const auto served = serveDelayedMedia(server, m_media.path(), 6000);
        StagedPlayer player(server.port());
        ScreenPictures pictures(server, player);
        QString why;

        player.start();
        QTRY_VERIFY2_WITH_TIMEOUT(player.runLog().contains(QStringLiteral("[PLAYBACK] Content : Play from URL")),
                                  qPrintable(tail(player.runLog())), 30'000);
        QVERIFY2(!pictures
                      .until(
                          ScreenSource::snapshot, [&](const QImage &image) { return middleIs(image, colour); }, &why)
                      .isNull(),
                 qPrintable(why + u'\n' + tail(player.output())));
        const QString local = QStringLiteral("[PLAYBACK] Content : Play from Local | path=/");
        QTRY_VERIFY2_WITH_TIMEOUT(player.runLog().contains(local), qPrintable(tail(player.runLog())), 30'000);
        QVERIFY(served->downloadAnswered);
        QVERIFY(!served->playerReads.isEmpty());
        const qsizetype readsBefore = served->playerReads.size();
        const qsizetype requestsBefore = mediaRequests(server).size();

        // Two more runs of the clip from the copy.
        QTRY_VERIFY2_WITH_TIMEOUT(countAfter(player.runLog(), local, QStringLiteral("🎬 VIDEO STATE: completed")) >= 2,
                                  qPrintable(tail(player.runLog())), 20'000);
        QVERIFY2(!pictures
                      .until(
                          ScreenSource::snapshot, [&](const QImage &image) { return middleIs(image, colour); }, &why)
                      .isNull(),
                 qPrintable(why));
        QCOMPARE(served->playerReads.size(), readsBefore);
        QCOMPARE(mediaRequests(server).size(), requestsBefore);
        QCOMPARE(playbackLines(player.runLog()).size(), 2);
        player.stop();
        QVERIFY2(!player.dayLog().contains(kSigned.mid(5)), qPrintable(player.dayLog().right(2000)));
        QVERIFY(!player.sessionsText().isEmpty());
        QVERIFY2(!player.sessionsText().contains(kSigned.mid(5)), qPrintable(player.sessionsText().right(2000)));
    }
};

QTEST_GUILESS_MAIN(TestVideoCacheOnScreen)
#include "tst_videocacheonscreen.moc"
