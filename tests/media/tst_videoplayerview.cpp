// PLAYER_TEST_XVFB: real libmpv draws with OpenGL (Mesa) on a real X display.
#include <QtTest>

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/appsettings.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "media/videoplayerwidget.h"

Q_IMPORT_QML_PLUGIN(Vitrana_MediaPlugin)

namespace {

bool near(QColor got, QColor want)
{
    const int tolerance = 48; // YUV 4:2:0 rounding and the scaler
    return qAbs(got.red() - want.red()) <= tolerance && qAbs(got.green() - want.green()) <= tolerance &&
           qAbs(got.blue() - want.blue()) <= tolerance;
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

    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<AssetManager> m_cache;

    QString makeClip(const QString &name, const QStringList &input)
    {
        const QString path = m_dir.filePath(name);
        QProcess ffmpeg;
        QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y")};
        args << input << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv420p") << path;
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            qWarning() << ffmpeg.readAllStandardError();
            return {};
        }
        return path;
    }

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

    std::unique_ptr<Shown> show(const VideoPlayerParams &params)
    {
        auto shown = std::make_unique<Shown>();
        shown->engine.addImportPath(QStringLiteral("qrc:/"));
        shown->window.setColor(Qt::white); // the view's own black must show, not the window's
        shown->window.resize(320, 240);
        VideoPlayerServices services;
        services.settings = m_settings.get();
        services.assets = m_cache.get();
        services.localRoots = QStringList{m_dir.path()};
        services.followApplicationState = false;
        shown->controller = std::make_unique<VideoPlayerWidget>(params, services);
        QQmlComponent component(&shown->engine, VideoPlayerWidget::component());
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(shown->controller.get())}});
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item) {
            qWarning() << component.errorString();
            delete object;
            return nullptr;
        }
        shown->view.reset(item);
        item->setParentItem(shown->window.contentItem());
        item->setSize(QSizeF(320, 240));
        shown->window.show();
        return shown;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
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
        QVERIFY2(near(shot.pixelColor(band), Qt::black), qPrintable(describe(shot, band)));

        m_settings->setContentFit(QStringLiteral("stretch"));
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(band), Qt::red)),
                                  qPrintable(describe(shot, band)), 30000);
        m_settings->setContentFit(QStringLiteral("original"));
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(band), Qt::black)),
                                  qPrintable(describe(shot, band)), 30000);
    }

    void keepsShowingWhileItLoops()
    {
        auto shown = show(m_wide);
        QVERIFY(shown);
        QSignalSpy completed(shown->controller->engine(), &MediaPlayerEngine::completed);
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() >= 2, 30000);
        const QPoint middle(160, 120);
        QImage shot;
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(middle), Qt::red)),
                                  qPrintable(describe(shot, middle)), 30000);
        QVERIFY(shown->controller->totalOpenCalls() >= 3);
    }

    void damagedCopyOfflineKeepsItsPicture()
    {
        // A few damaged frames in the cached copy and no server: the copy stays and plays.
        QCoro::waitFor(m_cache->initialize());
        QVERIFY(m_cache->cacheFolder());
        const QString copy = *m_cache->cacheFolder() + QStringLiteral("/wide.mp4");
        const QByteArray damaged = withDamagedFrame(readAll(m_wide));
        QVERIFY(!damaged.isEmpty());
        QVERIFY(writeFile(copy, damaged));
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
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() >= 2 && lines.count() >= 2, 30000);
        const QPoint middle(160, 120);
        QImage shot;
        QTRY_VERIFY2_WITH_TIMEOUT((shot = shown->window.grabWindow(), near(shot.pixelColor(middle), Qt::red)),
                                  qPrintable(describe(shot, middle)), 30000);
        QCOMPARE(shown->controller->currentSource(), copy);
        QCOMPARE(readAll(copy), damaged);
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
        QCOMPARE(shown->controller->totalOpenCalls(), 1);
    }
};

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestVideoPlayerView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_videoplayerview.moc"
