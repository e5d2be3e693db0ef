// PLAYER_TEST_XVFB: draws with OpenGL (Mesa) on a real X display.
#include <QtTest>

#include <QProcess>
#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QTemporaryDir>

#include <memory>

#include "fakes/testsupport.h"
#include "media/mpvplayerengine.h"
#include "media/mpvvideoitem.h"

namespace {

// For pixels that come from the video, which lossy coding and colour conversion shift a little.
// Pixels the scene draws itself are compared exactly.
bool near(QColor got, QColor want)
{
    return colourNear(got, want, 40); // YUV 4:2:0 rounding and the scaler
}

// An opaque plain colour, drawn by the scene like a Rectangle.
class Fill : public QQuickItem {
public:
    // Without ItemHasContents the scene graph would not call updatePaintNode() and the item would
    // stay invisible. The parent owns the item, so the tests create it with a bare new.
    Fill(QColor colour, QQuickItem *parent) : QQuickItem(parent), m_colour(colour) { setFlag(ItemHasContents); }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override
    {
        // The old node is null on the first call and afterwards the one returned last time.
        // Nothing but a QSGSimpleRectNode is ever returned, which is what makes the cast valid.
        auto *node = old ? static_cast<QSGSimpleRectNode *>(old) : new QSGSimpleRectNode;
        node->setRect(boundingRect());
        node->setColor(m_colour);
        return node;
    }

private:
    // Set once by the constructor, so no update() is needed for a change of colour.
    QColor m_colour;
};

} // namespace

class TestMpvVideoItem : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Two seconds, 320 x 240: the upper 120 rows red, the lower 120 blue. Written once by
    // initTestCase().
    QString m_clip;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Red over blue, so a picture upside down shows.
        m_clip = m_dir.filePath(QStringLiteral("redblue.mp4"));
        QProcess ffmpeg;
        // Two sources of 320 x 120 are stacked into one picture. vstack puts its first input on
        // top, so the order of the two -i options decides that red is above blue.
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
        // The content item becomes its parent and deletes it with the window.
        auto *item = new MpvVideoItem(window.contentItem());
        item->setSize(QSizeF(320, 240));
        MpvPlayerEngine *engine = item->engine();
        QSignalSpy firstFrame(engine, &MediaPlayerEngine::firstFrame);
        QSignalSpy errors(engine, &MediaPlayerEngine::errorText);
        // Keeps the picture up however slowly this machine grabs.
        QVERIFY(engine->setProperty(QStringLiteral("loop-file"), QStringLiteral("inf")));
        // Opened before the window is shown, so the file may be loading while there is nothing to
        // draw on yet. The spy is already in place, so the first frame is counted whenever it
        // comes.
        engine->open(m_clip);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, 30000);

        // The middle of each half, 60 rows away from the seam at row 120, where the scaler would
        // mix the colours.
        const QPoint top(160, 60);
        const QPoint bottom(160, 180);
        QImage shot;
        // The comma expression takes a new picture at each try and keeps it in shot, so the check
        // of the lower half looks at the same frame that passed here.
        QTRY_VERIFY_WITH_TIMEOUT((shot = window.grabWindow(), near(shot.pixelColor(top), Qt::red)), 30000);
        QVERIFY2(near(shot.pixelColor(bottom), Qt::blue), qPrintable(shot.pixelColor(bottom).name()));
        QCOMPARE(errors.count(), 0);
    }

    // The whole-window picture is drawn straight into the frame: it must come out upright, cover
    // the opaque page under it, and leave what lies over it visible.
    void drawsStraightIntoTheWindowUnderOverlays()
    {
        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(320, 240);
        // A white, opaque page as the item's parent, drawn before it: white at a sampled point
        // would mean that the picture does not cover the page.
        auto *page = new Fill(Qt::white, window.contentItem());
        page->setSize(QSizeF(320, 240));
        auto *item = new MpvVideoItem(page);
        item->setSize(QSizeF(320, 240));
        // A later sibling of the page, so it is drawn above the page and the video in it. It spans
        // 140 to 180 across and 100 to 140 down, so its centre is the point (160, 120) checked
        // below.
        auto *overlay = new Fill(Qt::green, window.contentItem());
        overlay->setPosition(QPointF(140, 100));
        overlay->setSize(QSizeF(40, 40));
        QSignalSpy firstFrame(item->engine(), &MediaPlayerEngine::firstFrame);
        QSignalSpy errors(item->engine(), &MediaPlayerEngine::errorText);
        QVERIFY(item->engine()->setProperty(QStringLiteral("loop-file"), QStringLiteral("inf")));
        item->engine()->open(m_clip);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, 30000);
        // Shows that the direct path was taken; the colours alone would look the same through a
        // texture.
        QVERIFY(item->isDirect());

        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = window.grabWindow(), near(shot.pixelColor(20, 20), Qt::red)), 30000);
        // The samples lie left and right of the overlay and in both halves, so a picture that is
        // flipped, too small or shifted fails at one of them.
        QVERIFY2(near(shot.pixelColor(20, 220), Qt::blue), qPrintable(shot.pixelColor(20, 220).name()));
        QVERIFY2(near(shot.pixelColor(300, 60), Qt::red), qPrintable(shot.pixelColor(300, 60).name()));
        QVERIFY2(near(shot.pixelColor(300, 180), Qt::blue), qPrintable(shot.pixelColor(300, 180).name()));
        // An exact match, because the scene draws this colour itself and no video decoding is
        // involved.
        QVERIFY2(shot.pixelColor(160, 120) == QColor(Qt::green), qPrintable(shot.pixelColor(160, 120).name()));
        QCOMPARE(errors.count(), 0);
    }

    // Anything but the whole window upright and opaque goes through a texture the scene shows
    // like any item; a change of shape mid-play switches the path both ways.
    void fallsBackToATextureUnlessItCoversTheWindow_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QPoint>("top");
        QTest::addColumn<QColor>("topColour");
        QTest::addColumn<QPoint>("bottom");
        QTest::addColumn<QColor>("bottomColour");
        // The item sits at (40, 30) in a 400 x 300 window; the black window shows around it.
        QTest::newRow("smaller than the window")
            << "inset" << QPoint(200, 90) << QColor(Qt::red) << QPoint(200, 210) << QColor(Qt::blue);
        // Inside the inset item the halves are centred at 30 + 60 = 90 and 30 + 180 = 210. In the
        // full 300 rows the seam is at 150, so the same two points serve the other rows too.
        // Turned by 180 degrees, the colours change places.
        QTest::newRow("turned upside down")
            << "turned" << QPoint(200, 90) << QColor(Qt::blue) << QPoint(200, 210) << QColor(Qt::red);
        // Half opacity over the black window: 255 * 0.5 gives about 128.
        QTest::newRow("faded to half") << "faded" << QPoint(200, 90) << QColor(128, 0, 0) << QPoint(200, 210)
                                       << QColor(0, 0, 128);
    }

    void fallsBackToATextureUnlessItCoversTheWindow()
    {
        QFETCH(QString, shape);
        QFETCH(QPoint, top);
        QFETCH(QColor, topColour);
        QFETCH(QPoint, bottom);
        QFETCH(QColor, bottomColour);
        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(400, 300);
        // Rotation and opacity are set on this parent, not on the video item, so the item has to
        // notice what it inherits from its ancestors.
        auto *parent = new QQuickItem(window.contentItem());
        parent->setSize(QSizeF(400, 300));
        auto *item = new MpvVideoItem(parent);
        item->setSize(QSizeF(400, 300));
        QSignalSpy firstFrame(item->engine(), &MediaPlayerEngine::firstFrame);
        QVERIFY(item->engine()->setProperty(QStringLiteral("loop-file"), QStringLiteral("inf")));
        // Stretched, so the picture's halves meet at the middle whatever the item's shape.
        QVERIFY(item->engine()->setProperty(QStringLiteral("keepaspect"), QStringLiteral("no")));
        item->engine()->open(m_clip);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, 30000);
        // All rows start on the direct path, so the change below is a real switch.
        QTRY_VERIFY(item->isDirect());

        // Mid-play the item takes its shape: the picture follows through the texture.
        if (shape == QLatin1String("inset")) {
            item->setPosition(QPointF(40, 30));
            item->setSize(QSizeF(320, 240));
        } else if (shape == QLatin1String("turned")) {
            // Items turn about their centre by default, so the picture still covers the whole
            // window and the rotation alone rules out the direct path.
            parent->setRotation(180);
        } else {
            parent->setOpacity(0.5);
        }
        // Needed before the grab: in the inset row both sample points have the same colours on
        // either path, so only isDirect() shows that the switch happened.
        QTRY_VERIFY(!item->isDirect());
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = window.grabWindow(), near(shot.pixelColor(top), topColour)), 30000);
        QVERIFY2(near(shot.pixelColor(bottom), bottomColour), qPrintable(shot.pixelColor(bottom).name()));
        // The point (10, 10) lies outside the item at (40, 30). Black there shows that the direct
        // picture drawn earlier is gone.
        if (shape == QLatin1String("inset"))
            QVERIFY2(near(shot.pixelColor(10, 10), Qt::black), qPrintable(shot.pixelColor(10, 10).name()));

        // And back to the whole window: straight into the frame again, upright.
        item->setPosition(QPointF(0, 0));
        // Everything is put back whatever the row changed; for the rest these calls set the value
        // already there.
        item->setSize(QSizeF(400, 300));
        parent->setRotation(0);
        parent->setOpacity(1);
        QTRY_VERIFY(item->isDirect());
        QTRY_VERIFY_WITH_TIMEOUT((shot = window.grabWindow(), near(shot.pixelColor(200, 60), Qt::red)), 30000);
        QVERIFY2(near(shot.pixelColor(200, 240), Qt::blue), qPrintable(shot.pixelColor(200, 240).name()));
    }

    void closingTheWindowMidPlayDoesNotHang()
    {
        // On the heap, so that the test decides when the window goes and can time it.
        auto window = std::make_unique<QQuickWindow>();
        window->resize(320, 240);
        auto *item = new MpvVideoItem(window->contentItem());
        item->setSize(QSizeF(320, 240));
        QSignalSpy firstFrame(item->engine(), &MediaPlayerEngine::firstFrame);
        item->engine()->setProperty(QStringLiteral("loop-file"), QStringLiteral("inf"));
        item->engine()->open(m_clip);
        window->show();
        // Waits for a frame, so that the rendering is in use when it is torn down.
        QTRY_COMPARE_WITH_TIMEOUT(firstFrame.count(), 1, 30000);
        QElapsedTimer timer;
        timer.start();
        // The item goes first, the renderer (and with it the render context) after it.
        delete item;
        // The deleted item has removed itself from the content item, so the window does not delete
        // it a second time. Both deletions count towards the 5 s.
        window.reset();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }
};

int main(int argc, char **argv)
{
    // Has to be chosen before the first window is made, as Qt Quick takes no change of graphics
    // API after that.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    // Declared after the application, so the test object is destroyed while the application still
    // exists.
    TestMpvVideoItem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mpvvideoitem.moc"
