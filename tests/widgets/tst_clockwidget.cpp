// A clock's texts for instants and time zones on the test clock, the painted dial's hands and
// empty side strips, and a compact clock fitted into the middle of its box.
#include <QtTest>

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "widgets/clockwidget.h"

PLAYER_IMPORT_QML_MODULE(Widgets);

namespace {

// The three colours differ pairwise by 255 in red or green, so the tolerance of near() cannot take
// one for another.
const QColor kWindow(0xFF, 0x00, 0xFF);
const QColor kFace(0x00, 0x00, 0x80);
const QColor kHand(0xFF, 0xFF, 0xFF);

// Compares channel by channel and leaves the alpha out. The default of 40 allows for smoothed
// edges.
bool near(const QColor &a, const QColor &b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestClockWidget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The software renderer lets windows be drawn and grabbed without a GPU. The choice has to be
    // made before the first window exists, and initTestCase runs ahead of the tests.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void strings_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<bool>("h24");
        QTest::addColumn<bool>("seconds");
        QTest::addColumn<QString>("timePart");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("fullDate");
        const QDate monday(2022, 9, 5);
        // Hour 0 is shown as 12 and not as 00. September is shortened to four letters, unlike Feb
        // and Dec below.
        QTest::newRow("12-hour midnight reads 12, AM")
            << QDateTime(monday, QTime(0, 5, 9)) << false << true << "12:05:09"
            << "AM"
            << "Monday 5 Sept";
        QTest::newRow("12-hour noon is PM") << QDateTime(monday, QTime(12, 0)) << false << false << "12:00"
                                            << "PM"
                                            << "Monday 5 Sept";
        QTest::newRow("12-hour afternoon keeps its zero")
            << QDateTime(QDate(2026, 2, 1), QTime(13, 5)) << false << false << "01:05"
            << "PM"
            << "Sunday 1 Feb";
        // The period is filled in for the 24-hour format too, so whoever shows the strings decides
        // whether to use it.
        QTest::newRow("24-hour keeps the leading zero")
            << QDateTime(QDate(2026, 12, 31), QTime(9, 3, 7)) << true << false << "09:03"
            << "AM"
            << "Thursday 31 Dec";
    }
    void strings()
    {
        QFETCH(QDateTime, time);
        QFETCH(bool, h24);
        QFETCH(bool, seconds);
        const ClockStrings s = ClockStrings::of(time, h24 ? ClockFormat::h24 : ClockFormat::h12);
        // QTEST fetches the expected value from the column of that name, which is why these
        // columns are not fetched above.
        QTEST(s.timePart(seconds), "timePart");
        QTEST(s.period, "period");
        QTEST(s.fullDate, "fullDate");
        // The day has no leading zero: the 5th gives "5".
        QCOMPARE(s.dayOfMonth, QString::number(time.date().day()));
    }

    // What a clock on the test clock shows for a zone, and a second later.
    void timeZones_data()
    {
        QTest::addColumn<QVariant>("zone");
        QTest::addColumn<int>("offsetMinutes"); // from UTC; INT_MIN: the local time
        // The zone is an offset in hours with a fraction, and blanks around it are ignored: 5.5 ×
        // 60 = 330 minutes.
        QTest::newRow("half hours") << QVariant(QStringLiteral(" 5.5 ")) << 330;
        QTest::newRow("west of UTC") << QVariant(QStringLiteral("-3")) << -180;
        // 0.00833 h is 0.4998 minutes, which rounds to 0, so the shown time is that of UTC.
        QTest::newRow("to the nearest minute") << QVariant(QStringLiteral("0.00833")) << 0;
        QTest::newRow("device") << QVariant(QStringLiteral("device")) << INT_MIN;
        QTest::newRow("blank") << QVariant(QStringLiteral("  ")) << INT_MIN;
        QTest::newRow("null text") << QVariant(QStringLiteral("null")) << INT_MIN;
        QTest::newRow("no number") << QVariant(QStringLiteral("Europe/Berlin")) << INT_MIN;
        // Qt's number conversion accepts "inf", so a successful conversion is not enough; the
        // value must also be finite to count as an offset.
        QTest::newRow("not finite") << QVariant(QStringLiteral("inf")) << INT_MIN;
        // An invalid variant leaves the widget's timeZone unset, which is a different input from
        // an empty text.
        QTest::newRow("none") << QVariant() << INT_MIN;
    }
    void timeZones()
    {
        QFETCH(QVariant, zone);
        QFETCH(int, offsetMinutes);
        // The clock is declared before the widget that gets its address, and so is destroyed after
        // it.
        TestClock clock(QDateTime(QDate(2026, 3, 7), QTime(23, 50, 58)));
        ClockInputs inputs;
        inputs.format = ClockFormat::h24;
        inputs.showSeconds = true;
        if (zone.isValid())
            inputs.timeZone = zone.toString();
        ClockWidget widget(inputs, &clock);
        // The lambda asks the clock anew at each call, so the second comparison expects the time
        // after the advance.
        auto expected = [&] {
            const QDateTime now = clock.now();
            const QDateTime shown = offsetMinutes == INT_MIN ? now : now.toUTC().addSecs(offsetMinutes * 60);
            return shown.toString(QStringLiteral("HH:mm:ss"));
        };
        QCOMPARE(widget.timePart(), expected());
        // The text is compared right after the advance with no event loop in between, so the
        // widget has to follow the clock at once.
        clock.advance(1000);
        QCOMPARE(widget.timePart(), expected());
        QCOMPARE(widget.timeChars().join(QString()), widget.timePart());
    }

    // A 300 × 100 dial at 03:00:30 is drawn at half size in the middle; its hands point where the
    // angles say and the strips beside it stay unpainted.
    void dialHandsAndStrips_data()
    {
        QTest::addColumn<bool>("seconds");
        QTest::newRow("with seconds") << true;
        QTest::newRow("without seconds") << false;
    }
    void dialHandsAndStrips()
    {
        QFETCH(bool, seconds);
        QQuickWindow window;
        window.setColor(kWindow);
        window.resize(300, 100);
        auto *dial = new AnalogClockItem(window.contentItem());
        dial->setSize(QSizeF(300, 100));
        // Hour 15 has to land on the 3 of a twelve-hour dial.
        dial->setHour(15);
        dial->setMinute(0);
        dial->setSecond(30);
        dial->setFaceColor(kFace);
        dial->setHandColor(kHand);
        dial->setShowSeconds(seconds);
        window.show();
        // A grab before the window is exposed might hold no finished frame.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grabWindow();
        for (int y = 0; y < 100; y += 7) {
            // The dial is 100 wide around x = 150 and so spans 100 to 200; 98 and 202 lie just
            // outside its edge. The tolerance is 2 because nothing may bleed into the strips.
            for (const int x : {0, 50, 98, 202, 250, 299})
                QVERIFY2(near(image.pixelColor(x, y), kWindow, 2), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
        // This point is 20 px left of and below the centre, about 28 px away, which is on the face
        // and clear of all three hands.
        QVERIFY(near(image.pixelColor(130, 70), kFace));
        // Hour hand to the right (radius 45 → 22.5 px), minute hand up (75 → 37.5 px).
        QVERIFY(near(image.pixelColor(150 + 18, 50), kHand));
        QVERIFY(near(image.pixelColor(150, 50 - 30), kHand));
        // The mirrored point must show the face, which proves that the hour hand points to one
        // side and is no line through the centre.
        QVERIFY(near(image.pixelColor(150 - 18, 50), kFace));
        // Second hand down (85 → 42.5 px) in its own red; one pixel wide at this size, so half covered.
        const QColor down = image.pixelColor(149, 50 + 30);
        // Comparing with the flag tests both rows: red has to be there with seconds and missing
        // without. The blended pixel rules out a comparison with near(), so red is measured
        // against green.
        QCOMPARE(down.red() > 80 && down.red() > down.green() + 50, seconds);
    }

    // A compact digital clock fits its line into the middle 620 × 205 of a 1000 × 1000 box.
    void compactClockFitsTheMiddle()
    {
        // The clock and the inputs are declared before the stage and captured by reference, so
        // they outlive the view that the stage shows.
        TestClock clock;
        ContentStage stage(QSize(1000, 1000));
        ClockInputs inputs;
        inputs.compact = true;
        inputs.showDate = true;
        inputs.showSeconds = true;
        inputs.backgroundColor = QColor(0, 0, 0);
        ContentViewType view;
        view.component = ClockWidget::component();
        view.create = [&](const ContentArgs &) { return new ClockWidget(inputs, &clock); };
        stage.slot()->show(QStringLiteral("clock"), view, ContentArgs());
        QQuickItem *row = findItem(stage.slot(), QStringLiteral("digitalClock"));
        QVERIFY(row);
        QQuickItem *fitted = row->parentItem();
        // The size comes from the layout, which may need some turns of the event loop.
        QTRY_VERIFY(fitted->width() > 0);
        // The mapping to the scene includes any scale on the item, so this is the size as seen and
        // not the item's own.
        const QRectF placed = fitted->mapRectToScene(QRectF(0, 0, fitted->width(), fitted->height()));
        QVERIFY(placed.width() <= 620.5 && placed.height() <= 205.5);
        // A line that keeps its proportions touches the limit in one direction, so either side may
        // be the one that fills it.
        QVERIFY(qAbs(placed.width() - 620) < 1 || qAbs(placed.height() - 205) < 1);
        QVERIFY(qAbs(placed.center().x() - 500) < 1 && qAbs(placed.center().y() - 500) < 1);
        // White digits on the black box, nothing outside the middle band.
        const QImage image = stage.grab();
        int ink = 0;
        int outside = 0;
        // Sampling each third pixel still looks at 334 × 334 points. The fitted area is widened by
        // 2 px so that smoothed edges count as inside.
        for (int y = 0; y < 1000; y += 3) {
            for (int x = 0; x < 1000; x += 3) {
                if (qGray(image.pixel(x, y)) > 128)
                    (placed.adjusted(-2, -2, 2, 2).contains(x, y) ? ink : outside) += 1;
            }
        }
        // Without a minimum of bright points, an empty picture would pass the check for ink
        // outside.
        QVERIFY(ink > 200);
        QCOMPARE(outside, 0);
    }

    // Under a right-to-left screen the time's figures still run left to right.
    void figuresRunLeftToRightOnAMirroredScreen()
    {
        TestClock clock(QDateTime(QDate(2026, 5, 4), QTime(15, 42, 7)));
        ContentStage stage(QSize(1000, 300));
        ClockInputs inputs;
        inputs.showSeconds = true;
        ContentViewType view;
        view.component = ClockWidget::component();
        view.create = [&](const ContentArgs &) { return new ClockWidget(inputs, &clock); };
        stage.slot()->show(QStringLiteral("clock"), view, ContentArgs());
        QQuickItem *row = findItem(stage.slot(), QStringLiteral("digitalClock"));
        QVERIFY(row);
        // The view's root is two levels above the row, past the fitted item.
        QQuickItem *clockView = row->parentItem()->parentItem();
        // LayoutMirroring is an attached property, so its name can be resolved only with the
        // item's QML context. childrenInherit then carries the mirroring down to the digits.
        QVERIFY(QQmlProperty(clockView, QStringLiteral("LayoutMirroring.enabled"), qmlContext(clockView)).write(true));
        QVERIFY(QQmlProperty(clockView, QStringLiteral("LayoutMirroring.childrenInherit"), qmlContext(clockView))
                    .write(true));
        QQuickItem *digits = findItem(stage.slot(), QStringLiteral("timeDigits"));
        QVERIFY(digits);
        QTRY_VERIFY(digits->width() > 0);
        stage.grab(); // a laid-out frame
        QString read;
        // Starting at -1 lets the first cell stand at x = 0.
        qreal lastX = -1;
        // The order of the child items says nothing about their place on screen, so the test
        // checks both: the characters in this order and x growing from one to the next. Children
        // without a character are skipped.
        for (QQuickItem *cell : digits->childItems()) {
            const QString character = cell->property("character").toString();
            if (character.isEmpty())
                continue;
            QVERIFY2(cell->x() > lastX, qPrintable(character));
            lastX = cell->x();
            read += character;
        }
        // The format is left at its default, so 15 and 03 are both accepted, and further
        // characters may follow the seconds.
        QVERIFY2(read.startsWith(QLatin1String("15:42:07")) || read.startsWith(QLatin1String("03:42:07")),
                 qPrintable(read));
    }
};

// Windows and QML need an application object and an event loop, which this main provides.
QTEST_MAIN(TestClockWidget)
#include "tst_clockwidget.moc"
