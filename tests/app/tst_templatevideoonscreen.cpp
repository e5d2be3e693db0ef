// A template's video element on the staged player on a real display (PLAYER_TEST_XVFB), real
// libmpv, against the fake management server: a small looping clip in a box of a 16:9 design, its
// file held back by the server on the first download. The box shows the splash while the file is on
// the way, then the moving clip once it has landed, and again after a restart with the file cached.
// The box is read from the display itself (ffmpeg's X11 grab of the Xvfb screen), with the player's
// own snapshots turned off: a snapshot or an uploaded screenshot draws the scene afresh, so it shows
// a picture that the screen may never have been given. The player draws on an X server of the
// test's own: the whole-player tests run side by side under one xvfb-run, and another player's
// window over this one would be read as this box. The test functions run in order on the one player.
#include <QtTest>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/stagedscreen.h"
#include "fakes/testsupport.h"
#include "fakes/xvfbdisplay.h"

namespace {

using Json = nlohmann::ordered_json;

// The download of the clip is answered no earlier than this.
constexpr int kHoldMs = 10'000;

// The element's box on the 1920x1080 screen: left 10 %, top 20 %, 24 % x 30 % of the design.
const QRect kBox(192, 216, 461, 324);

const QColor kSplash(150, 60, 200);

// Points well inside the box, on a grid.
QList<QPoint> boxPoints()
{
    QList<QPoint> points;
    for (int row = 1; row <= 5; ++row) {
        for (int column = 1; column <= 7; ++column)
            points << QPoint(kBox.left() + kBox.width() * column / 8, kBox.top() + kBox.height() * row / 6);
    }
    return points;
}

int brightness(const QColor &c)
{
    return c.red() + c.green() + c.blue();
}

// How many of the box's points are far from black, and how many are near the colour.
int litPoints(const QImage &image)
{
    int lit = 0;
    for (const QPoint &p : boxPoints())
        lit += brightness(image.pixelColor(p)) > 90 ? 1 : 0;
    return lit;
}

int pointsNear(const QImage &image, const QColor &colour)
{
    int near = 0;
    for (const QPoint &p : boxPoints()) {
        const QColor c = image.pixelColor(p);
        near += std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30 &&
                        std::abs(c.blue() - colour.blue()) < 30
                    ? 1
                    : 0;
    }
    return near;
}

int changedPoints(const QImage &a, const QImage &b)
{
    int changed = 0;
    for (const QPoint &p : boxPoints())
        changed += std::abs(brightness(a.pixelColor(p)) - brightness(b.pixelColor(p))) > 30 ? 1 : 0;
    return changed;
}

Json videoTemplate()
{
    return Json::parse(QByteArray(R"({'templateId':'tpl-video','templateName':'Video','publishedRefId':'ref-video',
      'screenSettings':{'aspectRatio':'16:9','backgroundColor':'#404040'},
      'templateElements':[
        {'templateElementId':'el-vid','elementType':'media','elementData':{'left':10,'top':20,'width':24,
          'height':30,'muted':true},
          'assignedObject':{'mediaId':'m-loop','name':'Loop','contentType':'video/mp4',
            'filePath':'/media/loop.mp4'}}]})")
                           .replace('\'', '"')
                           .toStdString());
}

} // namespace

class TestTemplateVideoOnScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;
    XvfbDisplay m_xserver;
    QString m_display;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<StagedPlayer> m_player;
    std::unique_ptr<ScreenPictures> m_pictures;
    std::shared_ptr<DelayedMedia> m_served;
    bool m_anyFailed = false;

    // What the display shows over the next moment, five pictures a second, read from the X server;
    // empty when it cannot be read.
    QList<QImage> display(int pictures = 1) const
    {
        QTemporaryDir grabs;
        const QString pattern = grabs.filePath(QStringLiteral("display-%02d.png"));
        const QString failed =
            ffmpeg({QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-framerate"), QStringLiteral("5"),
                    QStringLiteral("-video_size"), QStringLiteral("1920x1080"), QStringLiteral("-i"), m_display,
                    QStringLiteral("-frames:v"), QString::number(pictures), pattern},
                   grabs.path());
        QList<QImage> images;
        for (int n = 1; failed.isEmpty() && n <= pictures; ++n) {
            const QImage image =
                QImage(grabs.filePath(QStringLiteral("display-%1.png").arg(n, 2, 10, QLatin1Char('0'))))
                    .convertToFormat(QImage::Format_RGB32);
            if (image.size() == QSize(1920, 1080))
                images << image;
        }
        return images;
    }

    // The first picture of the display that passes the check (empty when it passes) within the time;
    // a null picture otherwise, with why telling the last miss.
    QImage displayUntil(const std::function<QString(const QImage &)> &check, QString *why, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QImage missed;
        while (!deadline.hasExpired()) {
            const QList<QImage> pictures = display();
            const QImage now = pictures.isEmpty() ? QImage() : pictures.first();
            if (now.isNull()) {
                *why = QStringLiteral("the display could not be read");
            } else if (*why = check(now); why->isEmpty()) {
                return now;
            } else {
                missed = now;
            }
            QTest::qWait(ScreenPictures::intervalMs(ScreenSource::snapshot));
        }
        m_pictures->keepPicture(missed, QStringLiteral("miss"));
        return {};
    }

    // Playing now, and again once the clip has started over.
    void verifyPlaysAcrossLoops()
    {
        const auto loops = [this] { return m_player->runLog().count(QStringLiteral("VIDEO STATE: completed")); };
        verifyPlaysInBox();
        if (QTest::currentTestFailed())
            return;
        const qsizetype before = loops();
        QTRY_VERIFY_WITH_TIMEOUT(loops() > before, 10'000);
        verifyPlaysInBox();
    }

    // Within the time, two seconds of the display in which the box is lit by the clip (not black,
    // not the splash) and its picture moves on from one fifth of a second to the next. A frame or two
    // may miss (the clip starts again at its end).
    void verifyPlaysInBox()
    {
        constexpr int kPictures = 10;
        const int points = int(boxPoints().size());
        QDeadlineTimer deadline(30'000);
        QString why;
        QList<QImage> burst;
        while (!deadline.hasExpired()) {
            burst = display(kPictures);
            int lit = 0, moved = 0;
            for (int n = 0; n < burst.size(); ++n) {
                const bool shows = litPoints(burst[n]) >= points * 3 / 4 && pointsNear(burst[n], kSplash) <= points / 4;
                lit += shows ? 1 : 0;
                moved += shows && n > 0 && changedPoints(burst[n - 1], burst[n]) >= 3 ? 1 : 0;
            }
            if (burst.size() == kPictures && lit >= kPictures - 2 && moved >= kPictures - 3) {
                m_pictures->keepPicture(burst.last(), QStringLiteral("seen"));
                return;
            }
            why = QStringLiteral("of %1 pictures %2 show the clip, %3 moved on").arg(burst.size()).arg(lit).arg(moved);
        }
        for (int n = 0; n < burst.size(); ++n)
            m_pictures->keepPicture(burst[n], QStringLiteral("miss_%1").arg(n));
        QFAIL(qPrintable(why + QLatin1Char('\n') + m_player->runLog().right(4000)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        QVERIFY2(m_xserver.start(), "no X server of the test's own");
        m_display = m_xserver.name();
        QVERIFY(writeFile(m_media.filePath(QStringLiteral("splash.png")), solidPng(kSplash, QSize(720, 720))));
        // A moving, colourful picture: every frame differs from the one before.
        const QString failed =
            ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=s=320x180:r=25:d=3"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                    QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3"), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p"), QStringLiteral("-shortest"), QStringLiteral("loop.mp4")},
                   m_media.path());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        m_server = pairedScreenServer();
        QVERIFY(m_server);
        serveSplash(*m_server, readAll(m_media.filePath(QStringLiteral("splash.png"))));
        m_served = serveDelayedMedia(*m_server, m_media.path(), kHoldMs);
        m_server->setAssignment(kStagedScreenId,
                                assignmentOf(QStringLiteral("template"), QStringLiteral("tpl-video"), videoTemplate()));

        m_player = std::make_unique<StagedPlayer>(m_server->port());
        m_player->setEnvironment(QStringLiteral("DISPLAY"), m_display);
        // The player's own snapshots draw the scene afresh: none while the display is read.
        m_player->setEnvironment(QStringLiteral("PLAYER_BENCH_SNAPSHOT_MS"), QStringLiteral("3600000"));
        m_pictures = std::make_unique<ScreenPictures>(*m_server, *m_player, QStringLiteral("templatevideoonscreen"));
        m_player->start();
    }

    void cleanupTestCase()
    {
        if (!m_player)
            return;
        m_player->stop();
        if (m_anyFailed)
            keepText(QStringLiteral("templatevideoonscreen.log"), m_player->dayLog().toUtf8());
    }

    void cleanup() { m_anyFailed = m_anyFailed || QTest::currentTestFailed(); }

    // The splash while the download is held, then the clip playing in its box once the file is in.
    void playsOnceTheFileLands()
    {
        QString why;
        const QImage splash = displayUntil(
            [](const QImage &image) {
                const int near = pointsNear(image, kSplash);
                return near >= int(boxPoints().size()) * 3 / 4 ? QString()
                                                               : QStringLiteral("%1 points of splash").arg(near);
            },
            &why, 25'000);
        QVERIFY2(!splash.isNull(), qPrintable(why + QLatin1Char('\n') + m_player->output().right(3000)));
        QVERIFY2(!m_served->downloadAnswered, "the splash came only after the download");

        QTRY_VERIFY_WITH_TIMEOUT(m_served->downloadAnswered, kHoldMs + 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(m_player->runLog().contains(QStringLiteral("Play from Local")), 10'000);
        verifyPlaysAcrossLoops();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_player->cacheHolds(readAll(m_media.filePath(QStringLiteral("loop.mp4")))));
    }

    // A restart finds the clip in the cache and plays it in the box.
    void playsAfterRestart()
    {
        m_player->stop();
        m_served->restart();
        m_player->start();
        verifyPlaysAcrossLoops();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_player->runLog().contains(QStringLiteral("Play from Local")));
        QVERIFY2(!m_served->downloadAnswered, "the cached clip was downloaded again");
    }
};

QTEST_GUILESS_MAIN(TestTemplateVideoOnScreen)
#include "tst_templatevideoonscreen.moc"
