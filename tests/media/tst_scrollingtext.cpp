/*
 * Shows a ScrollingText on a ContentStage and checks its period, shift and seamless loop on
 * animation time stepped by hand. show() installs the SteppedDriver before the content exists. A
 * test then waits in real time for running(), calls settle() so that the animation registers,
 * steps 16 ms to give it its start and measures from there. Expected shifts come from the measured
 * extent plus the gap, so they do not depend on exact font widths.
 */
#include <QAnimationDriver>
#include <QQuickItem>
#include <QtTest>

#include <cmath>

#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "media/scrollingtext.h"
#include "render/contentslot.h"

PLAYER_IMPORT_QML_MODULE(Media);

namespace {

// Animation time that moves only when the test says so.
class SteppedDriver : public QAnimationDriver {
public:
    // Replaces the base class's real elapsed time, so a slow machine cannot shift the positions.
    qint64 elapsed() const override { return m_ms; }
    void step(qint64 ms)
    {
        // The time has to grow first, as advance() makes the animations read elapsed(). A step of
        // 0 still gives them a tick.
        m_ms += ms;
        advance();
    }

private:
    qint64 m_ms = 0;
};

QString longText()
{
    return QStringLiteral("The quick brown fox jumps over the lazy dog and keeps on running through the field");
}

// Depth-first over visual children, which need not be QObject children. Gives the first match, or
// null when there is none or the start item is null.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

class TstScrollingText : public QObject {
    Q_OBJECT

    std::unique_ptr<ContentStage> m_stage;
    std::unique_ptr<SteppedDriver> m_driver;

    // The tests use the returned controller but never delete it; it reaches the slot through the
    // factory function.
    ScrollingText *show(ScrollingText::Params params, QSize box)
    {
        m_stage = std::make_unique<ContentStage>(box);
        m_driver = std::make_unique<SteppedDriver>();
        m_driver->install();
        auto *controller = new ScrollingText(std::move(params));
        m_stage->slot()->show(QStringLiteral("scroll"), ScrollingText::component(),
                              [controller] { return controller; });
        return controller;
    }
    // The animation registers with the timer on a later turn of the event loop.
    void settle()
    {
        // Real time, which the stepped driver does not count: it only turns the event loop.
        QTest::qWait(50);
        m_driver->step(0);
    }
    QQuickItem *content() const
    {
        return findItem(m_stage->window().contentItem(), QStringLiteral("scrollingContent"));
    }

    static ScrollingText::Params params(QString direction = QStringLiteral("horizontal"), double speed = 300)
    {
        ScrollingText::Params p;
        p.text = QStringLiteral("Scrolling news of the day");
        p.font.setFamily(QStringLiteral("DejaVu Sans"));
        p.font.setPixelSize(24);
        p.direction = std::move(direction);
        p.speed = speed;
        p.gap = 30;
        return p;
    }

private Q_SLOTS:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void cleanup()
    {
        // computesThePeriod() never calls show(), so there may be no driver. It is uninstalled
        // before the stage goes and is deleted last.
        if (m_driver)
            m_driver->uninstall();
        m_stage.reset();
        m_driver.reset();
    }

    void computesThePeriod_data()
    {
        QTest::addColumn<double>("extent");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("period");
        // (400 + 30) / 30 * 1000 = 14333.3, cut down to whole milliseconds.
        QTest::newRow("400 px, gap 30, 30 px/s") << 400.0 << 30.0 << 14333;
        QTest::newRow("no speed stays still") << 400.0 << 0.0 << -1;
        QTest::newRow("negative speed stays still") << 400.0 << -5.0 << -1;
        QTest::newRow("nothing measured") << 0.0 << 30.0 << -1;
    }
    void computesThePeriod()
    {
        QFETCH(double, extent);
        QFETCH(double, speed);
        QFETCH(int, period);
        // An empty result, meaning that the text stays still, is turned into -1 to fit the table's
        // int column.
        QCOMPARE(ScrollingText::periodFor(extent, 30, speed).value_or(-1), period);
    }

    void movesLeftByExtentPlusGapPerPeriod()
    {
        ScrollingText *text = show(params(), QSize(600, 60));
        QTRY_VERIFY(text->running());
        QTRY_VERIFY(content());
        const double distance = text->extent() + text->gap();
        QVERIFY(text->extent() > 100);
        QCOMPARE(text->periodMs(), int(std::floor(distance / 300 * 1000)));
        settle();
        m_driver->step(16); // the animation takes its start on the first tick
        const double start = content()->x();
        // 16 ms at 300 px/s is 4.8 px, so the content must still be close to 0.
        QVERIFY(std::abs(start) < 6);
        m_driver->step(text->periodMs() / 4);
        QVERIFY2(std::abs(content()->x() - (start - distance / 4)) < 2, qPrintable(QString::number(content()->x())));
        m_driver->step(text->periodMs() / 4);
        QVERIFY(std::abs(content()->x() - (start - distance / 2)) < 2);
        // A whole period later it starts again, without reversing.
        m_driver->step(text->periodMs() / 2 + text->periodMs() / 4);
        // The steps since the start add up to one and a quarter periods, so the position equals
        // that after a quarter. The wider tolerance covers the rounding of the divided period.
        QVERIFY2(std::abs(content()->x() - (start - distance / 4)) < 3, qPrintable(QString::number(content()->x())));
        QCOMPARE(content()->y(), (60 - content()->height()) / 2);
    }

    void loopsWithoutASeam()
    {
        ScrollingText *text = show(params(QStringLiteral("horizontal"), 200), QSize(500, 60));
        QTRY_VERIFY(text->running());
        settle();
        m_driver->step(16);
        const QImage atStart = m_stage->grab();
        // Just before the restart the second copy stands where the first stood.
        m_driver->step(text->periodMs() - 1);
        // One millisecond at 200 px/s is 0.2 px, so glyph edges may differ slightly; only strong
        // differences in grey are counted, and fewer than 20 may occur.
        const QImage beforeRestart = m_stage->grab();
        m_driver->step(1);
        const QImage afterRestart = m_stage->grab();
        int differing = 0;
        for (int y = 0; y < atStart.height(); ++y)
            for (int x = 0; x < atStart.width(); ++x)
                differing += qGray(atStart.pixel(x, y)) - qGray(beforeRestart.pixel(x, y)) > 96 ? 1 : 0;
        QVERIFY2(differing < 20, qPrintable(QString::number(differing)));
        // Exactly one period after atStart, so the frames must be identical and not merely
        // similar.
        QCOMPARE(afterRestart, atStart);
    }

    void keepsItsPeriodWhenTheSpeedChanges()
    {
        ScrollingText *text = show(params(), QSize(600, 60));
        QTRY_VERIFY(text->running());
        const int period = text->periodMs();
        ScrollingText::Params faster = params(QStringLiteral("horizontal"), 900);
        // Speed and gap both change, but only the gap may take effect while the text runs: a new
        // period would make it jump.
        faster.gap = 60;
        text->update(faster);
        QCOMPARE(text->periodMs(), period);
        settle();
        m_driver->step(16);
        const double start = content()->x();
        m_driver->step(period / 2);
        // The shift follows the new gap at once; the period stays.
        QVERIFY(std::abs(content()->x() - (start - (text->extent() + 60) / 2)) < 3);
    }

    void scrollsAWrappedTextUpward()
    {
        ScrollingText::Params p = params(QStringLiteral("vertical"), 100);
        p.text = longText();
        ScrollingText *text = show(p, QSize(200, 120));
        QTRY_VERIFY(text->running());
        auto *first = findItem(m_stage->window().contentItem(), QStringLiteral("scrollingFirst"));
        QVERIFY(first);
        QCOMPARE(first->width(), 200.0);
        QCOMPARE(text->extent(), first->height());
        // More than three times the font size of 24 px, which proves that the text has wrapped
        // into several lines.
        QVERIFY(text->extent() > 3 * 24);
        settle();
        m_driver->step(16);
        const double start = content()->y();
        m_driver->step(text->periodMs() / 2);
        QVERIFY(std::abs(content()->y() - (start - (text->extent() + 30) / 2)) < 2);
        // Vertical scrolling must leave the other axis alone.
        QCOMPARE(content()->x(), 0.0);
    }

    void rightToLeftTextAlsoMovesLeft()
    {
        ScrollingText::Params p = params();
        p.text = QStringLiteral("أخبار اليوم العاجلة");
        p.rightToLeft = true;
        ScrollingText *text = show(p, QSize(600, 60));
        QTRY_VERIFY(text->running());
        settle();
        m_driver->step(16);
        const double start = content()->x();
        m_driver->step(text->periodMs() / 4);
        // Only the direction is checked: x has to fall, as for left-to-right text.
        QVERIFY(content()->x() < start - 10);
    }
};

QTEST_MAIN(TstScrollingText)
#include "tst_scrollingtext.moc"
