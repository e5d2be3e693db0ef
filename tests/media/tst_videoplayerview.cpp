// PLAYER_TEST_XVFB: real libmpv draws with OpenGL (Mesa) on a real X display.
#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <qcoro/qcorotask.h>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "core/appsettings.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "media/videoplayerwidget.h"
#include "proofofplay/sessiontracker.h"
#include "storage/recordstore.h"

PLAYER_IMPORT_QML_MODULE(Media);

namespace {

// Pure red, blue and black differ by 255 in at least one channel, so this wide tolerance still
// tells them apart.
bool near(QColor got, QColor want)
{
    return colourNear(got, want, 48); // YUV 4:2:0 rounding and the scaler
}

QString describe(const QImage &shot, QPoint at)
{
    return shot.pixelColor(at).name() + QStringLiteral(" at ") + QString::number(at.x()) + u',' +
           QString::number(at.y());
}

} // namespace

// The video view on the real player: its window shows the clip, fitted or stretched, and keeps
// showing it while it loops.
class TestVideoPlayerView : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_redBlue; // 320x240: red over blue, 2 s
    QString m_wide;    // 320x120 red, 1 s
    QString m_moving;  // 320x240 test pattern that changes every frame, 2 s at 25 frames a second

    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<AssetManager> m_cache;

    // Encodes one clip with the ffmpeg program and waits up to 60 seconds for it. Returns the
    // path, or an empty string when ffmpeg cannot start, runs too long or exits with an error;
    // initTestCase() turns that into a failure, since QVERIFY cannot be used in a function that
    // returns a value.
    QString makeClip(const QString &name, const QStringList &input)
    {
        const QString path = m_dir.filePath(name);
        QProcess ffmpeg;
        QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y")};
        // ffmpeg applies options to the file that follows them, so the inputs come first, then the
        // encoder options, then the output path.
        args << input << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv420p") << path;
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            qWarning() << ffmpeg.readAllStandardError();
            return {};
        }
        return path;
    }

    // Members are destroyed from the last to the first: the view goes before the controller it was
    // given, and both go before the window and the engine. The order of these fields must stay so.
    struct Shown {
        QQmlEngine engine;
        QQuickWindow window;
        std::unique_ptr<VideoPlayerWidget> controller;
        std::unique_ptr<QQuickItem> view;
    };

    std::unique_ptr<Shown> show(const QString &clip, bool loop = true)
    {
        VideoPlayerParams params;
        params.url = clip;
        params.sourceKind = QStringLiteral("file");
        params.contentName = QStringLiteral("Clip");
        params.shouldLoop = loop;
        return show(params);
    }

    // Builds the window, the controller and the view from the component, in that order, and hands
    // all of them to the caller. Returns null when the component gives no item.
    std::unique_ptr<Shown> show(const VideoPlayerParams &params)
    {
        auto shown = std::make_unique<Shown>();
        shown->engine.addImportPath(QStringLiteral("qrc:/"));
        shown->window.setColor(Qt::white); // the view's own black must show, not the window's
        shown->window.resize(320, 240);
        VideoPlayerServices services;
        services.settings = m_settings.get();
        services.assets = m_cache.get();
        // The clips lie in this folder, so it is passed as the local root their paths are under.
        services.localRoots = QStringList{m_dir.path()};
        services.followApplicationState = false;
        shown->controller = std::make_unique<VideoPlayerWidget>(params, services);
        QQmlComponent component(&shown->engine, VideoPlayerWidget::component());
        // The controller is set while the object is being created, so bindings in the component
        // have it from their first evaluation.
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(shown->controller.get())}});
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item) {
            qWarning() << component.errorString();
            delete object;
            return nullptr;
        }
        // The pointer owns the item; the parent item set next gives it a place in the scene but no
        // owner.
        shown->view.reset(item);
        item->setParentItem(shown->window.contentItem());
        item->setSize(QSizeF(320, 240));
        shown->window.show();
        return shown;
    }

private Q_SLOTS:
    // The clips are encoded once and serve the whole run, since no test writes to them: the
    // damaged clip is a copy made in the cache folder.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Two inputs of 320x120 stacked by vstack: rows 0 to 119 are red, rows 120 to 239 are
        // blue.
        m_redBlue =
            makeClip(QStringLiteral("redblue.mp4"),
                     {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=red:s=320x120:d=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("color=c=blue:s=320x120:d=2"),
                      QStringLiteral("-filter_complex"), QStringLiteral("vstack")});
        QVERIFY(!m_redBlue.isEmpty());
        m_wide =
            makeClip(QStringLiteral("wide.mp4"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                  QStringLiteral("color=c=red:s=320x120:d=1")});
        QVERIFY(!m_wide.isEmpty());
        m_moving =
            makeClip(QStringLiteral("moving.mp4"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                    QStringLiteral("testsrc2=s=320x240:r=25:d=2")});
        QVERIFY(!m_moving.isEmpty());
    }

    void init()
    {
        m_settings = std::make_unique<AppSettings>();
        AssetManager::Options options;
        options.supportDir = m_dir.filePath(QStringLiteral("support"));
        m_cache = std::make_unique<AssetManager>(options);
    }

    void cleanup()
    {
        // The Shown of a test is a local variable and already gone here, so it no longer uses the
        // settings and the cache through the raw pointers in its services.
        m_cache.reset();
        m_settings.reset();
    }

    void showsTheClip()
    {
        auto shown = show(m_redBlue);
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(shown->controller->ready(), 30000);
        QImage shot;
        const QPoint top(160, 60);
        const QPoint bottom(160, 180);
        // The comma expression grabs a new picture on each poll. The shot that passed is kept, so
        // the blue half below is checked in the same frame.
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(top), Qt::red)),
                                  qPrintable(describe(shot, top)), 30000);
        QVERIFY2(near(shot.pixelColor(bottom), Qt::blue), qPrintable(describe(shot, bottom)));
    }

    void fitsOrStretchesThePicture()
    {
        auto shown = show(m_wide);
        QVERIFY(shown);
        const QPoint band(160, 20); // above a fitted 320x120 picture in a 320x240 box
        const QPoint middle(160, 120);
        QImage shot;
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(middle), Qt::red)),
                                  qPrintable(describe(shot, middle)), 30000);
        // The fitted picture covers rows 60 to 179. Row 20 must show the black of the view; white
        // would mean that the window shows through.
        QVERIFY2(near(shot.pixelColor(band), Qt::black), qPrintable(describe(shot, band)));

        // The setting changes while the clip plays, and the same view must pick it up. Stretched,
        // the 120 rows fill 240 and red reaches row 20.
        m_settings->setContentFit(QStringLiteral("stretch"));
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(band), Qt::red)),
                                  qPrintable(describe(shot, band)), 30000);
        // The clip is as wide as the box, so at its own size it leaves the same black bands as
        // when fitted.
        m_settings->setContentFit(QStringLiteral("original"));
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(band), Qt::black)),
                                  qPrintable(describe(shot, band)), 30000);
    }

    void keepsShowingWhileItLoops()
    {
        auto shown = show(m_wide);
        QVERIFY(shown);
        QSignalSpy completed(shown->controller->engine(), &MediaPlayerEngine::completed);
        // The second end can come only after the clip has started again, so the picture read below
        // is from a later play.
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() >= 2, 30000);
        const QPoint middle(160, 120);
        QImage shot;
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(middle), Qt::red)),
                                  qPrintable(describe(shot, middle)), 30000);
        QCOMPARE(shown->controller->totalOpenCalls(), 1); // looped by seeking back
    }

    void damagedCopyOfflineKeepsItsPicture()
    {
        // A few damaged frames in the cached copy and no server: the copy stays and plays.
        QCoro::waitFor(m_cache->initialize());
        // The cache folder is optional and is read with * just below, so this check must come
        // first.
        QVERIFY(m_cache->cacheFolder());
        const QString copy = *m_cache->cacheFolder() + QStringLiteral("/wide.mp4");
        const QByteArray damaged = withDamagedFrame(readAll(m_wide));
        QVERIFY(!damaged.isEmpty());
        QVERIFY(writeFile(copy, damaged));
        // Listening gives the server a port of its own; once it is closed, the test has no server
        // at that address.
        FakeManagementServer gone;
        QVERIFY(gone.listen());
        gone.close();
        VideoPlayerParams params;
        params.url = QStringLiteral("/uploads/wide.mp4");
        params.sourceKind = QStringLiteral("assets");
        params.networkUrl = gone.url(QStringLiteral("/media/wide.mp4")).toString();
        params.contentName = QStringLiteral("Clip");
        auto shown = show(params);
        QVERIFY(shown);
        QSignalSpy completed(shown->controller->engine(), &MediaPlayerEngine::completed);
        QSignalSpy lines(shown->controller->engine(), &MediaPlayerEngine::errorLine);
        // Two ends show that the copy plays through and starts again; one error line shows that
        // the player did meet the damage.
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() >= 2 && lines.count() >= 1, 30000);
        const QPoint middle(160, 120);
        QImage shot;
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(middle), Qt::red)),
                                  qPrintable(describe(shot, middle)), 30000);
        QCOMPARE(shown->controller->currentSource(), copy);
        QCOMPARE(readAll(copy), damaged);
    }

    // The box is read as often as it can be drawn across three loop points: the picture never goes
    // black, never stands still much longer than a frame at a loop, and each loop is recorded.
    void loopsWithoutAGap()
    {
        TestWorld world;
        QVERIFY(world.setUp());
        // Runs on an early return from a failed check too. Declared before the store, the tracker
        // and the view, it runs after they are gone.
        const auto undo = qScopeGuard([&] { world.tearDown(); });
        world.openStores();
        world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        // The records keep the test clock; the view and its player run on the real one.
        Clock::setInstance(nullptr);
        RecordStore store(world.path(QStringLiteral("records")));
        SessionTracker tracker(trackerDependencies(world, &store));
        QCoro::waitFor(tracker.initialize(std::nullopt, QString(), QString(), QString()));
        QVERIFY(tracker.isReady());
        VideoPlayerParams params;
        params.url = m_moving;
        params.sourceKind = QStringLiteral("file");
        params.contentName = QStringLiteral("Clip");
        params.contentId = QStringLiteral("M-loop");
        params.tracker = &tracker;
        params.shouldLoop = true;
        auto shown = show(params);
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(shown->controller->ready(), 30000);

        QElapsedTimer clock;
        clock.start();
        QList<qint64> ends;
        connect(shown->controller->engine(), &MediaPlayerEngine::completed, this, [&] { ends << clock.elapsed(); });
        QList<qint64> changes; // when the picture differed from the one read before
        QImage last;
        int blackFrames = 0;
        int reads = 0;
        // Three ends of the 2 s clip take about six seconds; the limit of 20 s stops the loop when
        // the player stands still.
        while (ends.size() < 3 && clock.elapsed() < 20000) {
            const QImage shot = shown->window.grabWindow().convertToFormat(QImage::Format_RGB32);
            ++reads;
            qint64 sum = 0;
            // Samples every eighth pixel both ways, which is 40 by 30 or 1200 points in a 320x240
            // picture. A mean grey below 16 of 255 counts as black.
            for (int y = 0; y < shot.height(); y += 8) {
                for (int x = 0; x < shot.width(); x += 8)
                    sum += qGray(shot.pixel(x, y));
            }
            if (sum / ((shot.height() / 8) * (shot.width() / 8)) < 16)
                ++blackFrames;
            // The first picture is compared with a null image, so it is recorded as a change as
            // well.
            if (shot != last)
                changes << clock.elapsed();
            last = shot;
            // This loop does not return to the event loop, so queued events are handled here;
            // without it the player and the view could not go on.
            QCoreApplication::processEvents();
        }
        QCOMPARE(ends.size(), 3);
        // Keep reading a little past the last loop point.
        const qint64 until = clock.elapsed() + 600;
        while (clock.elapsed() < until) {
            const QImage shot = shown->window.grabWindow().convertToFormat(QImage::Format_RGB32);
            ++reads;
            if (shot != last)
                changes << clock.elapsed();
            last = shot;
            QCoreApplication::processEvents();
        }
        // The longest stand of one picture around each loop point (from a little before the end to
        // well after the start again: a reopened file stands on black or its first frame there).
        // Against the longest stand inside the clip in the same run: a loaded machine slows both.
        qint64 worst = 0, steady = 0;
        for (qsizetype i = 1; i < changes.size(); ++i) {
            const qint64 stand = changes.at(i) - changes.at(i - 1);
            // A stand counts as at a loop when it overlaps the time from 200 ms before an end to
            // 600 ms after it. With an end at 2000, the stand from 1990 to 2030 counts and the one
            // from 1000 to 1040 does not.
            const bool atLoop = std::any_of(ends.cbegin(), ends.cend(), [&](qint64 end) {
                return changes.at(i) >= end - 200 && changes.at(i - 1) <= end + 600;
            });
            (atLoop ? worst : steady) = std::max(atLoop ? worst : steady, stand);
        }
        qInfo("%d reads, %lld changes, %d black, longest stand at a loop %lld ms, inside the clip %lld ms", reads,
              qint64(changes.size()), blackFrames, worst, steady);
        // With few reads a gap could pass unseen, so the measurement is accepted only above this
        // number.
        QVERIFY2(reads > 100, qPrintable(QString::number(reads)));
        QCOMPARE(blackFrames, 0);
        // Allows 150 ms or twice the longest stand inside the clip, whichever is more: 40 ms
        // inside gives a limit of 150, 100 ms inside gives 200.
        QVERIFY2(worst <= std::max<qint64>(150, 2 * steady),
                 qPrintable(QStringLiteral("%1 ms at a loop, %2 ms inside").arg(worst).arg(steady)));
        QCOMPARE(shown->controller->totalOpenCalls(), 1);

        // One record per play: each loop ends one and starts the next.
        shown.reset();
        std::vector<PlaybackEventPtr> records;
        // Collects the finished records of this clip anew on each call, so that polling sees an
        // end that is written late.
        const auto ended = [&] {
            records.clear();
            for (const auto &event : tracker.records().events()) {
                if (event->contentId == QLatin1String("M-loop") && event->endTime)
                    records.push_back(event);
            }
            return records.size();
        };
        // Three plays ended at loop points and the fourth when the view was closed.
        QTRY_COMPARE(ended(), size_t(4));
        QVERIFY(tracker.records().openEvents().empty());
        for (const auto &record : records) {
            QVERIFY(record->endTime.has_value());
            QVERIFY(record->durationSeconds.has_value() && *record->durationSeconds >= 1 &&
                    *record->durationSeconds <= 3);
        }
    }

    void withoutLoopTheLastPictureStays()
    {
        auto shown = show(m_wide, false);
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(shown->controller->ready(), 30000);
        QTest::qWait(2000); // past the clip's end
        const QPoint middle(160, 120);
        const QImage shot = shown->window.grabWindow();
        QVERIFY2(near(shot.pixelColor(middle), Qt::red), qPrintable(describe(shot, middle)));
        // One open and a red picture after the end: the last frame was held, not brought back by
        // opening the clip again.
        QCOMPARE(shown->controller->totalOpenCalls(), 1);
    }
};

// A main of its own instead of QTEST_MAIN, because the graphics API must be chosen before the
// first window is made, and mpv draws with OpenGL here.
int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestVideoPlayerView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_videoplayerview.moc"
