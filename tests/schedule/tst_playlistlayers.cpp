/*
 * Renders the playlist's layers in a real window and judges transitions by the colours that come
 * out. For each test a PlaylistTransition is handed to the QML layers as their controller, with a
 * red fill in the base layer and a blue one in the incoming layer. The tests set the method, begin
 * an incoming item, set the progress by hand and then grab the window, so no animation has to run.
 * The last test uses the same window to check the wait for the end of a frame.
 */
#include <QtTest>

#include <QQmlComponent>
#include <QQuickItem>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "fakes/contentstage.h"
#include "schedule/playlistreadiness.h"
#include "schedule/playlisttransition.h"

PLAYER_IMPORT_QML_MODULE(Schedule);

namespace {

// The sample points in the tests are chosen for this size; a change here moves the halves and
// corners they aim at.
constexpr int kWidth = 200;
constexpr int kHeight = 100;

// QColor::name() gives lower-case "#rrggbb" without alpha, so expected colours must be written
// that way.
QString rgb(QRgb pixel)
{
    return QColor(pixel).name();
}

} // namespace

// Both layers of a playlist on screen mid-way through each transition, read back as pixels.
class TestPlaylistLayers : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<ContentStage> m_stage;
    std::unique_ptr<PlaylistTransition> m_transition;
    std::unique_ptr<QQuickItem> m_layers;
    // Owns the rectangles, because setParentItem() sets only the visual parent and doesn't take
    // ownership.
    std::vector<std::unique_ptr<QQuickItem>> m_fills;

    // layer is the name of a property of the QML root that holds the layer item. The rectangle has
    // no parent when it is created; its anchors take effect once setParentItem() gives it one.
    void fill(const char *layer, const char *colour)
    {
        QQmlComponent component(&m_stage->engine());
        component.setData(QByteArray("import QtQuick\nRectangle { anchors.fill: parent; color: \"") + colour + "\" }",
                          QUrl(QStringLiteral("qrc:/tst_playlistlayers_fill.qml")));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(item, qPrintable(component.errorString()));
        item->setParentItem(m_layers->property(layer).value<QQuickItem *>());
        m_fills.push_back(std::move(item));
    }

private Q_SLOTS:
    // The stage comes before the layers because its engine creates them, and the transition before
    // them because it is their controller.
    void init()
    {
        m_clock = std::make_unique<TestClock>();
        m_stage = std::make_unique<ContentStage>(QSize(kWidth, kHeight));
        m_stage->window().setColor(Qt::black);
        m_transition = std::make_unique<PlaylistTransition>(m_clock.get());
        QQmlComponent component(&m_stage->engine(), QUrl(QStringLiteral("qrc:/Vitrana/Schedule/PlaylistLayers.qml")));
        // Passing the controller as an initial property makes it available before the bindings are
        // first evaluated.
        m_layers.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"controller", QVariant::fromValue(m_transition.get())}})));
        QVERIFY2(m_layers, qPrintable(component.errorString()));
        m_layers->setParentItem(m_stage->window().contentItem());
        // The root has no anchors to the window, so its size must be set by hand.
        m_layers->setSize(QSizeF(kWidth, kHeight));
        fill("baseLayer", "#ff0000");
        fill("incomingLayer", "#0000ff");
    }
    // Users go before what they use: the fills sit inside the layers, the layers live in the
    // stage's engine and point to the transition, and the transition holds the bare clock pointer.
    void cleanup()
    {
        m_fills.clear();
        m_layers.reset();
        m_stage.reset();
        m_transition.reset();
        m_clock.reset();
    }

    // Mid-way, each method shows the incoming item where it is by then and the outgoing one, half
    // faded, wherever the incoming one does not cover it yet.
    void midwayShowsBothLayers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QPoint>("incomingAt");
        QTest::addColumn<QPoint>("outgoingOnlyAt");
        // Marks methods that leave no spot where the outgoing item is seen alone; the negative x
        // switches that check off.
        const QPoint none(-1, -1);
        QTest::newRow("fade") << "fade" << QPoint(100, 50) << none;
        // Halfway, the incoming item is still 100 of 200 pixels to the right, so x = 150 lies on
        // it and x = 50 shows the outgoing one.
        QTest::newRow("slide") << "slide" << QPoint(150, 50) << QPoint(50, 50);
        QTest::newRow("slide_left") << "slide_left" << QPoint(50, 50) << QPoint(150, 50);
        QTest::newRow("slide_up") << "slide_up" << QPoint(100, 75) << QPoint(100, 25);
        QTest::newRow("slide_down") << "slide_down" << QPoint(100, 25) << QPoint(100, 75);
        // A half-grown item covers the centre but not the corner, hence the point (5, 5).
        QTest::newRow("scale") << "scale" << QPoint(100, 50) << QPoint(5, 5);
        QTest::newRow("scale_fade") << "scale_fade" << QPoint(100, 50) << QPoint(5, 5);
        QTest::newRow("rotation") << "rotation" << QPoint(100, 50) << none;
    }
    void midwayShowsBothLayers()
    {
        QFETCH(QString, method);
        QFETCH(QPoint, incomingAt);
        QFETCH(QPoint, outgoingOnlyAt);
        m_transition->setMethod(method);
        m_transition->beginIncoming(false, false);
        m_transition->setProgress(0.5);
        const QImage image = m_stage->grab();
        bool red = false, blue = false;
        // Samples every sixth pixel from 2 on, 33 columns by 17 rows. The window is black, so a
        // gap between the layers would read near 0 and fail.
        for (int y = 2; y < kHeight; y += 6) {
            for (int x = 2; x < kWidth; x += 6) {
                const QRgb pixel = image.pixel(x, y);
                // Something is drawn everywhere: the outgoing item is still half there.
                QVERIFY2(qRed(pixel) + qBlue(pixel) > 50,
                         qPrintable(QStringLiteral("(%1, %2) %3").arg(x).arg(y).arg(rgb(pixel))));
                // Half-faded red is about 128, and a half-opaque blue on top leaves about 64 red
                // and 128 blue. The limits of 40 and 100 accept both cases.
                red = red || qRed(pixel) > 40;
                blue = blue || qBlue(pixel) > 100;
            }
        }
        QVERIFY2(red, "the outgoing item has gone");
        QVERIFY2(blue, "the incoming item is missing");
        const QRgb in = image.pixel(incomingAt);
        QVERIFY2(qBlue(in) > 100, qPrintable(rgb(in)));
        if (outgoingOnlyAt.x() >= 0) {
            const QRgb out = image.pixel(outgoingOnlyAt);
            // Red at half strength over black is about 128. The upper limit catches a base that
            // hasn't faded, and the blue limit an incoming item that reaches too far.
            QVERIFY2(qRed(out) > 100 && qRed(out) < 160 && qBlue(out) < 10, qPrintable(rgb(out)));
        }
    }

    // Before and after: the base alone, then the incoming item alone in place.
    void endsOfATransition()
    {
        m_transition->setMethod(QStringLiteral("slide"));
        QImage image = m_stage->grab();
        QCOMPARE(rgb(image.pixel(150, 50)), QStringLiteral("#ff0000"));
        m_transition->beginIncoming(false, false);
        m_transition->setProgress(1.0);
        image = m_stage->grab();
        // Opposite corners in pure blue show that the incoming item fills the layer and is fully
        // opaque.
        QCOMPARE(rgb(image.pixel(5, 5)), QStringLiteral("#0000ff"));
        QCOMPARE(rgb(image.pixel(195, 95)), QStringLiteral("#0000ff"));
    }

    // A native-view item is cut in over the fading base once it is ready.
    void nativeViewIsCutIn()
    {
        m_transition->setMethod(QStringLiteral("slide"));
        m_transition->beginIncoming(false, true);
        m_transition->setProgress(0.5);
        QImage image = m_stage->grab();
        // This point would already be blue in an ordinary slide at 0.5; until the item is ready,
        // just the half-faded base may show.
        QVERIFY2(qRed(image.pixel(150, 50)) > 100 && qBlue(image.pixel(150, 50)) < 10,
                 qPrintable(rgb(image.pixel(150, 50))));
        m_transition->setIncomingReady(true);
        image = m_stage->grab();
        // Progress is still 0.5, yet both edges are pure blue: the item appears whole and in
        // place, without sliding or fading.
        QCOMPARE(rgb(image.pixel(5, 50)), QStringLiteral("#0000ff"));
        QCOMPARE(rgb(image.pixel(195, 50)), QStringLiteral("#0000ff"));
    }

    // The readiness waits of templates and pages count the window's own frames.
    void frameEndOfTheShownWindow()
    {
        bool done = false;
        // The coroutine reads its captures through this lambda object, so the lambda must stay
        // alive until the wait has ended.
        auto wait = [&]() -> QCoro::Task<> {
            const QPointer<QQuickWindow> window = &m_stage->window();
            co_await PlaylistReadiness::windowFrameEnd(window);
            done = true;
        };
        auto task = wait();
        // QTRY_VERIFY keeps the event loop running, which the window needs to draw its frames.
        QTRY_VERIFY(done);
        done = false;
        m_stage->window().hide();
        auto hidden = wait();
        QVERIFY(done); // a hidden window draws nothing: no wait
    }
};

// Windows need a GUI application, so the guiless main won't do here.
QTEST_MAIN(TestPlaylistLayers)
#include "tst_playlistlayers.moc"
