/*
 * Puts an AnimatedElement into a real window, moves time with a hand-advanced test clock, and
 * checks both the item's properties and the pixels the window draws. Before each test or data row,
 * init installs a new clock; the test then calls build, which creates engine, scene and window,
 * and cleanup takes everything down. Tests advance the clock in milliseconds and mostly poll with
 * QTRY macros, since the item follows the clock only as events are processed. The clock must be
 * installed before build, because the item may start as soon as it has a config and a window.
 */
#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "media/animatedelement.h"
#include "media/animationconfig.h"
#include "media/animationeffects.h"

PLAYER_IMPORT_QML_MODULE(Media);

// Lets the optional config pass through QVariant, which the data column in noEffectLeavesItAlone
// needs.
Q_DECLARE_METATYPE(std::optional<AnimationConfig>)

namespace {

// Same size as the root Item in kScene, so scene coordinates are also window coordinates, and a
// quarter of the width is 100, exactly the width of the square.
const QSize kWindow(400, 300);

// A red 100 x 100 square at (100, 100) inside an AnimatedElement, on white.
const QByteArray kScene = R"(
import QtQuick
import Vitrana.Media
Item {
    width: 400; height: 300
    AnimatedElement {
        objectName: "animated"
        x: 100; y: 100; width: 100; height: 100
        %1
        Rectangle { anchors.fill: parent; color: "red" }
    }
}
)";

AnimationConfig config(const char *json)
{
    return AnimationConfig::fromJson(nlohmann::ordered_json::parse(json));
}

// Red and white both have a full red channel, so green and blue decide between them. A half-faded
// square passes neither check.
bool isRed(QRgb p)
{
    return qRed(p) > 240 && qGreen(p) < 15 && qBlue(p) < 15;
}

bool isWhite(QRgb p)
{
    return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
}

} // namespace

// An AnimatedElement in a window, sampled at moments of the test clock.
class TestAnimatedElement : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<QQmlEngine> m_engine;
    // m_root is shown through this window's content item, but that visual parent does not own it;
    // the unique_ptr below does.
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
    // Belongs to the m_root tree; the QPointer turns null when that tree is destroyed.
    QPointer<AnimatedElement> m_item;

    // Builds the scene with the config set before the window shows.
    bool build(std::optional<AnimationConfig> c, const QString &qmlSettings = QString())
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        // The settings text replaces %1 inside the AnimatedElement; the default leaves a blank
        // line there.
        component.setData(QString::fromUtf8(kScene).arg(qmlSettings).toUtf8(), QUrl());
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root) {
            qWarning() << component.errorString();
            return false;
        }
        m_item = m_root->findChild<AnimatedElement *>(QStringLiteral("animated"));
        if (!m_item)
            return false;
        // An empty optional makes no setConfig call, so whatever the QML settings gave the item
        // stays in force.
        if (c)
            m_item->setConfig(std::move(c));
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::white);
        m_window->resize(kWindow);
        m_root->setParentItem(m_window->contentItem());
        m_window->show();
        // Waits until the window is on screen; false here, or from the earlier returns, fails the
        // caller's QVERIFY.
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // Draws the scene as it stands now and reads it back, in one opaque pixel format for the
    // colour checks.
    QImage grab() { return m_window->grabWindow().convertToFormat(QImage::Format_RGB32); }

private Q_SLOTS:
    // The graphics API has to be chosen before the first window exists, so it is set once for the
    // whole run. The software renderer needs no GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        m_clock = std::make_unique<TestClock>();
        Clock::setInstance(m_clock.get());
    }

    void cleanup()
    {
        // Scene first, while its window and engine still exist. The clock goes last, after
        // setInstance drops the raw pointer to it. This also runs after a failed build, when some
        // of these are still null.
        m_root.reset();
        m_window.reset();
        m_engine.reset();
        Clock::setInstance(nullptr);
        m_clock.reset();
    }

    void fadeInOnTheClock()
    {
        QVERIFY(build(config(R"({"animationName":"FadeIn","animationDuration":1})")));
        QTRY_VERIFY(m_item->running());
        QCOMPARE(m_item->opacity(), 0.0);
        QVERIFY(isWhite(grab().pixel(150, 150)));

        m_clock->advance(500);
        // Half of the 1000 ms has passed, but opacity follows the eased time, so the expected
        // value comes from the curve and not from 0.5.
        const double half = AnimationCurves::easeOut(0.5);
        QTRY_VERIFY(qAbs(m_item->opacity() - half) < 1e-6);
        const QRgb mixed = grab().pixel(150, 150);
        // Red over white keeps the red channel full, while green shows the white behind: an
        // opacity of 0.6 would leave 255 * 0.4 = 102. Four levels are allowed for rounding.
        QVERIFY2(qAbs(qGreen(mixed) - int(255 * (1 - half))) <= 4 && qRed(mixed) > 240,
                 qPrintable(QColor(mixed).name()));

        // 1100 ms in total, past the end of the 1000 ms play.
        m_clock->advance(600);
        QTRY_COMPARE(m_item->opacity(), 1.0);
        QTRY_VERIFY(!m_item->running()); // at rest nothing runs per frame
        QVERIFY(isRed(grab().pixel(150, 150)));
    }

    void slideInMovesTheItem()
    {
        // A quarter of the window's width (400), not of the item's.
        QVERIFY(build(config(R"({"animationName":"slideinleft","animationDuration":2})")));
        QTRY_VERIFY(m_item->running());
        QImage image = grab();
        // Shifted left by 100, the square covers x 0 to 100, so x = 50 is red and its resting
        // place is still white.
        QVERIFY(isRed(image.pixel(50, 150)));
        QVERIFY(isWhite(image.pixel(150, 150)));

        m_clock->advance(2000);
        QTRY_VERIFY(!m_item->running());
        image = grab();
        QVERIFY(isWhite(image.pixel(50, 150)));
        QVERIFY(isRed(image.pixel(150, 150)));
    }

    void exitWaitsPlaysAndShowsAgain()
    {
        QVERIFY(build(config(R"({"animationName":"fadeout","animationDelay":1,"animationDuration":1})")));
        QTRY_VERIFY(m_item->running());
        // 900 ms is inside the 1 s delay: the item counts as running, yet stays fully shown at
        // clock 0.
        m_clock->advance(900);
        QTRY_COMPARE(m_item->clockValue(), 0.0);
        QCOMPARE(m_item->opacity(), 1.0);
        m_clock->advance(200); // 0.1 s into the play
        QTRY_VERIFY(qAbs(m_item->clockValue() - 0.1) < 1e-9);
        QVERIFY(m_item->opacity() < 1.0);
        // 2000 ms in total, the end of delay plus play. A finished exit does not stay hidden;
        // opacity returns to 1.
        m_clock->advance(900);
        QTRY_VERIFY(!m_item->running());
        QCOMPARE(m_item->opacity(), 1.0);
        QVERIFY(isRed(grab().pixel(150, 150)));
    }

    void noEffectLeavesItAlone_data()
    {
        QTest::addColumn<std::optional<AnimationConfig>>("config");
        QTest::newRow("no config") << std::optional<AnimationConfig>();
        QTest::newRow("none") << std::optional(config(R"({"animationName":"none"})"));
        QTest::newRow("None") << std::optional(config(R"({"animationName":"None"})"));
        QTest::newRow("unknown") << std::optional(config(R"({"animationName":"wiggle"})"));
    }
    void noEffectLeavesItAlone()
    {
        QFETCH(std::optional<AnimationConfig>, config);
        QVERIFY(build(config));
        // Gives a wrongly started animation time to show itself; checking at once could pass too
        // early.
        QTest::qWait(50);
        QVERIFY(!m_item->running());
        QVERIFY(m_item->effectName().isEmpty());
        QCOMPARE(m_item->opacity(), 1.0);
        QQmlListReference transforms(m_item.data(), "transform");
        // Without an effect the item must not even carry an idle transform.
        QCOMPARE(transforms.count(), 0);
        const QImage image = grab();
        QVERIFY(isRed(image.pixel(150, 150)));
        QVERIFY(isWhite(image.pixel(50, 150)));
    }

    // The form a view's QML sets: the element's data map as it came.
    void settingsFromQml_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("effect");
        QTest::newRow("effect named in the data")
            << R"(elementData: ({ animationName: "SlideInLeft", animationDuration: 2 }))"
            << "slideinleft";
        // The duration is text, which the config reader rejects. The element then has no effect
        // and stays visible, and the scene still loads.
        QTest::newRow("malformed data: no effect")
            << R"(elementData: ({ animationName: "fadein", animationDuration: "2" }))"
            << "";
    }
    void settingsFromQml()
    {
        QFETCH(QString, settings);
        QFETCH(QString, effect);
        QVERIFY(build(std::nullopt, settings));
        QCOMPARE(m_item->effectName(), effect);
        if (effect.isEmpty()) {
            QCOMPARE(m_item->opacity(), 1.0);
            return;
        }
        QTRY_VERIFY(m_item->running());
        QVERIFY(isRed(grab().pixel(50, 150)));
        // 1000 of 2000 ms gives a clock value of 0.5, which shows that the duration from the data
        // map was used.
        m_clock->advance(1000);
        QTRY_COMPARE(m_item->clockValue(), 0.5);
    }

    void sameConfigRunsOnNewConfigRestarts()
    {
        const AnimationConfig fade = config(R"({"animationName":"fadein"})");
        QVERIFY(build(fade));
        QTRY_VERIFY(m_item->running());
        m_clock->advance(1000);
        QTRY_VERIFY(!m_item->running());
        // An equal config must not restart the effect. The test clock stands still, so a restart
        // would show as opacity 0.
        m_item->setConfig(fade);
        QTest::qWait(20);
        QCOMPARE(m_item->opacity(), 1.0);

        // Only the duration differs, and that is enough to start again from the unseen first pose.
        m_item->setConfig(config(R"({"animationName":"fadein","animationDuration":2})"));
        QTRY_VERIFY(m_item->running());
        QCOMPARE(m_item->opacity(), 0.0);

        m_item->setConfig(std::nullopt); // taken off: shown as it is, nothing left running
        // Checked without polling: removing the config has to stop the effect within the setConfig
        // call itself.
        QVERIFY(!m_item->running());
        QCOMPARE(m_item->opacity(), 1.0);
        QCOMPARE(QQmlListReference(m_item.data(), "transform").count(), 0);
    }
};

QTEST_MAIN(TestAnimatedElement)
#include "tst_animatedelement.moc"
