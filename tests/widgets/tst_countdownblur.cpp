// PLAYER_TEST_XVFB: a glass counter drawn with OpenGL, as the player's window draws it, blurs what lies
// behind its panels: a sharp edge of the background picture comes out soft inside a panel.
#include <QtTest>

#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "widgets/countdownconfig.h"
#include "widgets/countdownview.h"

PLAYER_IMPORT_QML_MODULE(Widgets);

class TestCountdownBlur : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); }

    void glassPanelsBlurTheBackground()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qml.*")));
        QTemporaryDir dir;
        // Black above the middle line, white below: the line runs through the panels.
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(Qt::black);
        for (int y = 180; y < 360; ++y)
            for (int x = 0; x < 640; ++x)
                picture.setPixel(x, y, qRgb(255, 255, 255));
        const QString file = dir.filePath(QStringLiteral("bg.png"));
        QVERIFY(picture.save(file));
        TestClock clock;
        const CountdownWidget widget = CountdownWidgetFromConfig::fromConfig(
            nlohmann::ordered_json{
                {"animatedBackgroundType", "image"}, {"counterTitle", ""}, {"showUnitLabels", false}},
            std::nullopt, QStringLiteral("k"), {}, file, true, QVariant());
        ContentStage stage(QSize(640, 360));
        ContentViewType view;
        view.component = CountdownWidgetState::component();
        view.create = [&](const ContentArgs &) { return new CountdownWidgetState(widget, &clock); };
        stage.slot()->show(QStringLiteral("counter"), view, ContentArgs());
        QVERIFY(stage.slot()->currentController());
        QQuickItem *blur = findItem(stage.slot(), QStringLiteral("counterBlur"));
        QVERIFY(blur);
        QTRY_VERIFY(blur->property("item").value<QObject *>());
        // Outside the panels the edge is sharp; inside one (left of its digits) it is soft. The panel's
        // tint lifts black to a dark grey, which the band of greys read here leaves out.
        QImage image;
        auto soft = [&](int x) {
            int grey = 0;
            for (int y = 170; y < 190; ++y)
                grey += qGray(image.pixel(x, y)) > 80 && qGray(image.pixel(x, y)) < 200 ? 1 : 0;
            return grey;
        };
        QQuickItem *panels = findItem(stage.slot(), QStringLiteral("counterPanels"));
        QTRY_VERIFY(panels && panels->width() > 0);
        const QRectF row = panels->mapRectToScene(QRectF(0, 0, panels->width(), panels->height()));
        QVERIFY(row.top() < 170 && row.bottom() > 190);
        QTRY_VERIFY((image = stage.grab(), soft(int(row.left()) + 4) > 3));
        QVERIFY(soft(int(row.left()) - 10) <= 1);
    }
};

QTEST_MAIN(TestCountdownBlur)
#include "tst_countdownblur.moc"
