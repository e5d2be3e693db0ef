// PLAYER_TEST_XVFB: real libmpv draws with OpenGL (Mesa) on a real X display.
// The background video on the real player: a short silent clip from the media cache covers its box
// and keeps playing past its end, again and again.
#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include "base/qmlmodule.h"
#include "catalogue/catalogbackgroundvideo.h"
#include "core/appsettings.h"
#include "fakes/testsupport.h"
#include "media/mediaplayerengine.h"

PLAYER_IMPORT_QML_MODULE(Catalogue);

using namespace catalog;

class TestCatalogBackgroundPlayback : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_clip;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("cache"))));
        // 1 s of red, wider than the box, without sound.
        m_clip = m_dir.filePath(QStringLiteral("cache/loop.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=red:s=320x120:r=25:d=1"), QStringLiteral("-an"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), m_clip});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
    }

    void coversItsBoxAndLoopsPastItsEnd()
    {
        AppSettings settings;
        CatalogBackgroundServices services;
        services.settings = &settings;
        services.cacheFolder = [this] { return std::optional<QString>(m_dir.filePath(QStringLiteral("cache"))); };
        services.followApplicationState = false;
        CatalogBackgroundVideo controller(m_clip, services);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(320, 240);
        // A white backdrop under a smaller box keeps the picture off the window's direct path: it is
        // drawn through a texture, clipped to the box, as on a board.
        QQmlComponent component(&engine, CatalogBackgroundVideo::component());
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)}})));
        QVERIFY2(view, qPrintable(component.errorString()));
        view->setParentItem(window.contentItem());
        view->setPosition(QPointF(20, 20));
        view->setSize(QSizeF(240, 200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QSignalSpy completed(controller.engine(), &MediaPlayerEngine::completed);
        QSignalSpy errors(controller.engine(), &MediaPlayerEngine::errorText);
        QTRY_VERIFY_WITH_TIMEOUT(controller.showing(), 30000);
        // Three ends of a 1 s clip: each one started it again from its start.
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() >= 3, 30000);
        QCOMPARE(errors.count(), 0);
        QVERIFY(controller.showing());
        QImage shot;
        // A fitted picture would leave bands above and below; covered, the box is red to its edges,
        // and outside the box the window shows.
        const QList<QPoint> inside{{130, 120}, {22, 22}, {257, 22}, {22, 217}, {257, 217}};
        const auto allRed = [&] {
            shot = window.grabWindow();
            return std::all_of(inside.cbegin(), inside.cend(),
                               [&](QPoint at) { return colourNear(shot.pixelColor(at), Qt::red, 48); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allRed(), 10000);
        QVERIFY2(colourNear(shot.pixelColor(10, 10), Qt::white, 8), qPrintable(shot.pixelColor(10, 10).name()));
        QVERIFY2(colourNear(shot.pixelColor(300, 230), Qt::white, 8), qPrintable(shot.pixelColor(300, 230).name()));
        // Still going after the last end.
        const int ends = completed.count();
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() > ends, 10000);
    }
};

QTEST_MAIN(TestCatalogBackgroundPlayback)
#include "tst_catalogbackgroundplayback.moc"
