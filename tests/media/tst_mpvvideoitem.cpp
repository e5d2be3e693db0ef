// PLAYER_TEST_XVFB: draws with OpenGL (Mesa) on a real X display.
#include <QtTest>

#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

#include "media/mpvplayerengine.h"
#include "media/mpvvideoitem.h"

namespace {

// Compares each channel by itself. For red (255, 0, 0) it accepts red from 215 up and green and
// blue up to 40, so neither black nor blue can pass as red.
bool near(QColor got, QColor want)
{
    const int tolerance = 40; // YUV 4:2:0 rounding and the scaler
    return qAbs(got.red() - want.red()) <= tolerance && qAbs(got.green() - want.green()) <= tolerance &&
           qAbs(got.blue() - want.blue()) <= tolerance;
}

} // namespace

// Grabs what a real window shows, so it needs a display and a GUI application, unlike a headless
// engine test.
class TestMpvVideoItem : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_clip;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Red over blue, so a picture upside down shows.
        m_clip = m_dir.filePath(QStringLiteral("redblue.mp4"));
        // vstack puts the first input on top: two 320x120 colour fields become one 320x240
        // picture, two seconds long, red above and blue below.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=red:s=320x120:d=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("color=c=blue:s=320x120:d=2"),
                      QStringLiteral("-filter_complex"), QStringLiteral("vstack"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), m_clip});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
    }

    void showsThePictureUpright()
    {
        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(320, 240);
        // The window's content item becomes the parent and deletes the item along with the window.
        auto *item = new MpvVideoItem(window.contentItem());
        // Same size as the clip, so the picture fills the item without bars and the sample points
        // below fall where they are expected.
        item->setSize(QSizeF(320, 240));
        MpvPlayerEngine *engine = item->engine();
        QSignalSpy firstFrame(engine, &MediaPlayerEngine::firstFrame);
        QSignalSpy errors(engine, &MediaPlayerEngine::errorText);
        // Keeps the picture up however slowly this machine grabs.
        QVERIFY(engine->setProperty(QStringLiteral("loop-file"), QStringLiteral("inf")));
        engine->open(m_clip);
        window.show();
        // The scene graph draws only for an exposed window, so waiting for a first frame before
        // this could be in vain.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, 30000);

        // The middle of each half: red covers rows 0 to 119 and blue rows 120 to 239, so both
        // points are 60 rows from the colour border, where scaling cannot blend the two.
        const QPoint top(160, 60);
        const QPoint bottom(160, 180);
        QImage shot;
        // The comma expression grabs anew at each poll and leaves the last picture in shot, so the
        // blue check below looks at the very image that passed the red one.
        QTRY_VERIFY_WITH_TIMEOUT((shot = window.grabWindow(), near(shot.pixelColor(top), Qt::red)), 30000);
        QVERIFY2(near(shot.pixelColor(bottom), Qt::blue), qPrintable(shot.pixelColor(bottom).name()));
        QCOMPARE(errors.count(), 0);
    }

    void closingTheWindowMidPlayDoesNotHang()
    {
        auto window = std::make_unique<QQuickWindow>();
        window->resize(320, 240);
        auto *item = new MpvVideoItem(window->contentItem());
        item->setSize(QSizeF(320, 240));
        QSignalSpy firstFrame(item->engine(), &MediaPlayerEngine::firstFrame);
        item->engine()->setProperty(QStringLiteral("loop-file"), QStringLiteral("inf"));
        item->engine()->open(m_clip);
        window->show();
        // Waits until a frame has been drawn, so that rendering is really under way when item and
        // window are torn down.
        QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, 30000);
        QElapsedTimer timer;
        timer.start();
        // The item goes first, the renderer (and with it the render context) after it.
        delete item;
        window.reset();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }
};

// Written out instead of a QTEST macro because the graphics API must be chosen before the first
// Quick window exists.
int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestMpvVideoItem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mpvvideoitem.moc"
