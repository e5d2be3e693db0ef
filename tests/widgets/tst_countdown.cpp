// The counter: its colour reader and configuration, the units and target line of a duration, runs
// that count down and up on the test clock, the update rules, and its views drawn in four styles.
#include <QtTest>

#include <QQuickWindow>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "widgets/countdownconfig.h"
#include "widgets/countdownview.h"

// Left outside the unnamed namespace below, where the names this macro declares would belong to
// this file alone.
PLAYER_IMPORT_QML_MODULE(Widgets);

using Json = nlohmann::ordered_json;

namespace {

// Lets a configuration stand in the source without escaped quotes: each single quote becomes a
// double one before parsing. A text that itself holds an apostrophe therefore can't be written
// this way, and malformed JSON throws instead of giving an empty value.
Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Fixes the arguments no test here varies and leaves open the two times a count-up can start from
// and the callback for a finished run. With the defaults the widget has neither time, so a
// count-up can only start from the clock.
CountdownWidget fromConfig(const Json &config, std::optional<QDateTime> assignedAt = std::nullopt,
                           std::function<void()> onFinished = {}, std::optional<QDateTime> publishedAt = {})
{
    return CountdownWidgetFromConfig::fromConfig(config, assignedAt, QStringLiteral("countdown_k"),
                                                 std::move(onFinished), std::nullopt, false, QVariant(1), publishedAt);
}

// Samples every second pixel in both directions, so the result is about a quarter of the matching
// area, and limits compared with it must be set on that scale. A null area means the whole image.
// The loops use <= because QRect counts its bottom and right edges as inside.
int countPixels(const QImage &image, const std::function<bool(const QColor &)> &test, const QRect &area = {})
{
    const QRect r = area.isNull() ? image.rect() : area;
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        for (int x = r.left(); x <= r.right(); x += 2)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

// The margins also take in reds slightly mixed with the background at the edges of a digit, while
// white and grey fail on their green and blue parts.
bool isRed(const QColor &c)
{
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}

} // namespace

// Every test runs on the clock of m_world, which moves only when the test advances or sets it, so
// exact unit texts can be compared without waiting. Tests that draw something go through show(),
// which puts one counter on a stage of its own.
class TestCountdown : public QObject {
    Q_OBJECT

    TestWorld m_world;

    // Holds the counter on show. The counter keeps a plain pointer to the clock in m_world, so the
    // stage has to go before the world is torn down.
    std::unique_ptr<ContentStage> m_stage;

    // Puts the widget on a new stage and returns the state that drives it, or null if the slot has
    // no controller. A second call replaces the stage, so a pointer from an earlier call must not
    // be used after it. Runs that are over at once finish inside this call, before the caller has
    // the returned pointer.
    CountdownWidgetState *show(CountdownWidget widget, QSize size = QSize(640, 360))
    {
        // The new stage is built before the assignment deletes the old one, so for a moment both
        // exist.
        m_stage = std::make_unique<ContentStage>(size);
        ContentViewType view;
        view.component = CountdownWidgetState::component();
        // The widget is captured by value, so the factory doesn't depend on the parameter of
        // show() staying alive.
        view.create = [this, widget](const ContentArgs &) {
            return new CountdownWidgetState(widget, m_world.clock.get());
        };
        m_stage->slot()->show(QStringLiteral("counter"), view, ContentArgs());
        // Without a controller the caller only sees a null pointer; the end of the log is printed
        // to tell why the view wasn't made.
        if (!m_stage->slot()->currentController())
            qWarning().noquote() << m_world.logText().right(2000);
        return qobject_cast<CountdownWidgetState *>(m_stage->slot()->currentController());
    }

    // The flip cards on the stage, left to right.
    QList<FlipDigitCard *> flipCards() const
    {
        // Collects by walking childItems(), the visual tree, as items made by a repeater need not
        // be QObject children of the item that shows them.
        QList<QQuickItem *> items;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("flipCard"))
                items.append(item);
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(m_stage->slot());
        // The order of the visual tree need not be the order on screen. Sorting by scene position
        // makes cards[0] the tens and cards[1] the ones in flipCardsTurnOnChange.
        std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        QList<FlipDigitCard *> cards;
        for (QQuickItem *item : items)
            cards.append(item->property("card").value<FlipDigitCard *>());
        return cards;
    }

    QString textOf(const char *name) const
    {
        QQuickItem *item = findItem(m_stage->slot(), QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

private Q_SLOTS:
    // The graphics API has to be chosen before the first window exists. Software rendering lets
    // the grabs be taken without a GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void init()
    {
        // A whole second is used on purpose of the checks below: targets are written as ISO text
        // without milliseconds, and a fraction would be lost on the way.
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 3, 6), QTime(9, 0))));
        m_world.startDayFile();
        // The cards take their clock from a static setter and not from the counter, so it has to
        // be set before a card is made for advance() to turn it.
        FlipDigitCard::setClockForTests(m_world.clock.get());
    }
    void cleanup()
    {
        // The stage goes first, while the clock its counter points to still exists. Then the
        // static clock of the cards is cleared, since it would otherwise outlive the world it came
        // from.
        m_stage.reset();
        FlipDigitCard::setClockForTests(nullptr);
        m_world.tearDown();
    }

    void parseColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour"); // invalid: the fallback
        QTest::newRow("six digits are opaque") << "#1E293B" << QColor::fromRgba(0xFF1E293B);
        // The order is alpha, red, green, blue: here alpha 0x0F, red 0x17, green 0x2A and blue
        // 0x26.
        QTest::newRow("eight digits carry alpha first") << "#0F172A26" << QColor::fromRgba(0x0F172A26);
        QTest::newRow("rgba, spaces around")
            << "  rgba( 15 , 23, 42 , 0.12 ) " << QColor::fromRgbF(15 / 255.0, 23 / 255.0, 42 / 255.0, 0.12);
        // Channels are cut to eight bits and not clamped: 300 becomes 300 - 256 = 44 and -1
        // becomes 255. Alpha is clamped instead, so 2 reads as fully opaque.
        QTest::newRow("rgba channels keep their low bits") << "rgba(300,-1,0,2)" << QColor(44, 255, 0, 255);
        QTest::newRow("rgba alpha not a number is opaque") << "rgba(0,0,0,x)" << QColor(0, 0, 0);
        QTest::newRow("rgb") << "rgb(1,2,3)" << QColor(1, 2, 3);
        QTest::newRow("five digits") << "#12345" << QColor();
        QTest::newRow("seven digits") << "#1234567" << QColor();
        QTest::newRow("no hex digit") << "#12345G" << QColor();
        // There are eight characters after the sign, as in a colour with alpha, so a check of the
        // length alone would let this through.
        QTest::newRow("a 0x prefix is no colour") << "#0x123456" << QColor();
        QTest::newRow("rgba of three parts") << "rgba(1,2,3)" << QColor();
        QTest::newRow("rgb of two parts") << "rgb(1,2)" << QColor();
        QTest::newRow("upper-case prefix") << "RGB(1,2,3)" << QColor();
        QTest::newRow("a name") << "red" << QColor();
        QTest::newRow("empty") << "" << QColor();
    }
    void parseColor()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        // Its channels equal those of the "rgb" row, but its alpha is 4, so the alpha check still
        // catches that row if the reader wrongly returns the fallback.
        const QColor fallback(1, 2, 3, 4);
        const QColor read = ::parseColor(text, fallback).value();
        if (!colour.isValid()) {
            QCOMPARE(read, fallback);
            return;
        }
        // rgb() leaves alpha out, so alpha is compared by itself. The tolerance covers rounding to
        // eight bits: 0.12 may come back as 31 / 255, about 0.1216.
        QCOMPARE(read.rgb(), colour.rgb());
        QVERIFY(qAbs(read.alphaF() - colour.alphaF()) < 0.01);
    }

    // Covers the defaults, then how single values are read. An unknown word or unreadable colour
    // falls back to a default, and a number out of range is clamped; a value of the wrong JSON
    // kind is an error, which wrongKindsFail checks.
    void configuration()
    {
        const CountdownWidget empty = fromConfig(Json::object());
        QCOMPARE(empty.counterTitle, QStringLiteral("Countdown"));
        QCOMPARE(empty.counterSubtitle, QString());
        QCOMPARE(empty.counterMode, CountdownMode::countdownToDate);
        QCOMPARE(empty.counterStyle, CountdownStyle::glass);
        QVERIFY(empty.showDays && empty.showHours && empty.showMinutes && empty.showSeconds);
        QVERIFY(empty.showUnitLabels && empty.padWithZeros && !empty.animatedBackgroundTintEnabled);
        QCOMPARE(empty.animatedBackgroundType, BackgroundType::gradient);
        QCOMPARE((*empty.gradientPreset)[0], QColor::fromRgba(0xFF0F172A));
        QCOMPARE(empty.animatedBackgroundTintOpacity, 0.5);
        QCOMPARE(empty.cardOpacity, 22);
        QCOMPARE(empty.finishedMessage, QStringLiteral("We're live!"));

        // The configuration word differs from the enumerator: "countingUp" is unknown here and
        // gives a countdown, while "countUpFromDate" selects CountdownMode::countingUp.
        QCOMPARE(fromConfig(parse("{'counterMode':'countingUp'}")).counterMode, CountdownMode::countdownToDate);
        QCOMPARE(fromConfig(parse("{'counterMode':'countUpFromDate'}")).counterMode, CountdownMode::countingUp);
        QCOMPARE(fromConfig(parse("{'counterStyle':'flip'}")).counterStyle, CountdownStyle::flip);
        // Words are matched by exact case, so "Flip" is as unknown as any other text and gives
        // glass.
        QCOMPARE(fromConfig(parse("{'counterStyle':'Flip'}")).counterStyle, CountdownStyle::glass);
        // Gradient and solid colour are optionals filled to suit the background type; for a
        // picture both stay empty, so code that reads them has to check the type first.
        const CountdownWidget image = fromConfig(parse("{'animatedBackgroundType':'image'}"));
        QVERIFY(!image.gradientPreset && !image.animatedSolidColor);
        // "Solid" with a capital isn't recognised and gives the default gradient, which is why
        // gradientPreset can be dereferenced here.
        QCOMPARE((*fromConfig(parse("{'animatedBackgroundType':'Solid'}")).gradientPreset)[1],
                 QColor::fromRgba(0xFF1E1B4B));
        QCOMPARE(
            *fromConfig(parse("{'animatedBackgroundType':'solid','animatedSolidColor':'nope'}")).animatedSolidColor,
            QColor::fromRgba(0xFF0F172A));
        QCOMPARE((*fromConfig(parse("{'gradientPreset':'ember'}")).gradientPreset)[1], QColor::fromRgba(0xFFE0462D));
        // The tint is configured in percent and kept as a fraction from 0 to 1: 35 becomes 0.35,
        // 150 is held at 1.0 and -10 at 0.0.
        QCOMPARE(fromConfig(parse("{'animatedBackgroundTintOpacity':150}")).animatedBackgroundTintOpacity, 1.0);
        QCOMPARE(fromConfig(parse("{'animatedBackgroundTintOpacity':-10}")).animatedBackgroundTintOpacity, 0.0);
        QCOMPARE(fromConfig(parse("{'animatedBackgroundTintOpacity':35}")).animatedBackgroundTintOpacity, 0.35);
        // Unlike the tint, the card opacity stays a whole number on the configured scale, and its
        // fraction is cut off, not rounded: 40.9 gives 40.
        QCOMPARE(fromConfig(parse("{'cardOpacity':40.9}")).cardOpacity, 40);
    }

    // One row for each kind of value that is read; none of them may be converted silently, not
    // even a text that looks like a number.
    void wrongKindsFail_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("text for a truth value") << QByteArray("{'showDays':'yes'}");
        QTest::newRow("text for a number") << QByteArray("{'cardOpacity':'30'}");
        QTest::newRow("number for a text") << QByteArray("{'counterTitle':5}");
        QTest::newRow("number for a colour") << QByteArray("{'titleColor':255}");
        QTest::newRow("picture that is no text")
            << QByteArray("{'animatedBackgroundType':'image','animatedBackgroundImage':3}");
    }
    void wrongKindsFail()
    {
        QFETCH(QByteArray, config);
        QVERIFY_THROWS_EXCEPTION(CountdownConfigError, fromConfig(parse(config.constData())));
    }

    void targets()
    {
        using CountdownWidgetFromConfig::parseTarget;
        // A date without a time means midnight in local time, not in UTC.
        QCOMPARE(*parseTarget(QStringLiteral("2026-05-01")), QDateTime(QDate(2026, 5, 1), QTime(0, 0)));
        const QDateTime utc = *parseTarget(QStringLiteral("2026-05-01T10:00:00Z"));
        QCOMPARE(utc.toUTC(), QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC));
        // The instant is kept but expressed in local time. The line under the counter prints the
        // wall time of this value, so a UTC value would show the wrong hour to viewers in other
        // zones.
        QCOMPARE(utc.timeSpec(), Qt::LocalTime);
        // 12:00 at two hours ahead of UTC is 10:00 UTC, the same instant as in the check above.
        QCOMPARE(parseTarget(QStringLiteral("2026-05-01T12:00:00+02:00"))->toUTC().time(), QTime(10, 0));
        QVERIFY(!parseTarget(QStringLiteral("next friday")));
        QVERIFY(!fromConfig(parse("{'targetDateTime':''}")).targetDateTime);
    }

    void units_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("all units") << QByteArray("{}") << QStringList{"100", "03", "04", "05"}
                                   << QStringList{"DAYS", "HOURS", "MINUTES", "SECONDS"};
        // With hours off, minutes take over all the time, including the days still shown beside
        // them: 100 * 1440 + 3 * 60 + 4 = 144184.
        QTest::newRow("minutes count the days without hours")
            << QByteArray("{'showHours':false}") << QStringList{"100", "144184", "05"}
            << QStringList{"DAYS", "MINUTES", "SECONDS"};
        // With days off, hours count on beyond 24: 100 * 24 + 3 = 2403. Without padding, 4 and 5
        // stay single digits.
        QTest::newRow("no padding") << QByteArray("{'padWithZeros':false,'showDays':false}")
                                    << QStringList{"2403", "4", "5"} << QStringList{"HOURS", "MINUTES", "SECONDS"};
        // The text is a fixed "00", though the duration used has 5 seconds left over; the row is
        // there so the counter never has an empty list of units.
        QTest::newRow("all off shows one seconds unit")
            << QByteArray("{'showDays':false,'showHours':false,'showMinutes':false,'showSeconds':false}")
            << QStringList{"00"} << QStringList{"SECONDS"};
    }
    void units()
    {
        QFETCH(QByteArray, config);
        // 100 days, 3 hours, 4 minutes, 5 seconds and 999 ms. The 999 ms show that seconds are cut
        // off and not rounded, or the last unit would read 06.
        const qint64 shown = ((100LL * 24 + 3) * 3600 + 4 * 60 + 5) * 1000 + 999;
        QStringList texts;
        QStringList labels;
        const std::vector<CounterUnit> units = counterUnits(shown, fromConfig(parse(config.constData())));
        for (const CounterUnit &unit : units) {
            texts << unit.text;
            labels << unit.label;
        }
        QTEST(texts, "texts");
        QTEST(labels, "labels");
        // Only rows that start with "100" get here. A unit of three digits is given 1.35 times the
        // width of one with two; the four digits of 2403 don't reach this check.
        if (texts.first().size() == 3) {
            const CounterLayout layout = counterLayout(QSizeF(1000, 600), units);
            QVERIFY(qAbs(layout.widths[0] - 1.35 * layout.widths[1]) < 1e-6);
        }
    }

    void targetLine_data()
    {
        QTest::addColumn<QDateTime>("target");
        QTest::addColumn<QString>("line");
        QTest::newRow("morning") << QDateTime(QDate(2025, 3, 7), QTime(9, 5)) << "● UNTIL FRI, MAR 7, 2025, 09:05 AM";
        QTest::newRow("afternoon") << QDateTime(QDate(2026, 1, 1), QTime(13, 45))
                                   << "● UNTIL THU, JAN 1, 2026, 01:45 PM";
        // On the 12-hour clock the hours 0 and 12 both print as 12, and only AM or PM tells them
        // apart. This row and the next one catch a plain remainder by 12, which would print 00.
        QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 1), QTime(0, 0)) << "● UNTIL THU, JAN 1, 2026, 12:00 AM";
        QTest::newRow("half past noon") << QDateTime(QDate(2026, 1, 1), QTime(12, 30))
                                        << "● UNTIL THU, JAN 1, 2026, 12:30 PM";
    }
    void targetLine()
    {
        QFETCH(QDateTime, target);
        QTEST(counterTargetLine(target), "line");
    }

    // Each style draws its panels; a countdown counts down, a count-up counts up, and both name their
    // target underneath.
    void stylesCount_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("up");
        for (const char *style : {"glass", "card", "flip", "minimal"}) {
            QTest::addRow("%s countdown", style) << QString::fromLatin1(style) << false;
            QTest::addRow("%s count-up", style) << QString::fromLatin1(style) << true;
        }
    }
    void stylesCount()
    {
        QFETCH(QString, style);
        QFETCH(bool, up);
        const QDateTime now = m_world.clock->now();
        // Red numbers can be counted in the grabbed picture, since isRed rejects the other colours
        // it is likely to meet. Hiding the days leaves three units, which the number of panels
        // below relies on.
        Json config = {{"counterStyle", style.toStdString()}, {"numbersColor", "#FF0000"}, {"showDays", false}};
        config["counterMode"] = up ? "countUpFromDate" : "countdownToDate";
        config["targetDateTime"] = now.addSecs(2 * 3600).toString(Qt::ISODate).toStdString();
        // The count-up starts from the assignment time, 65 seconds ago, and so opens at 00:01:05.
        // The countdown uses only its target, two hours ahead, and opens at 02:00:00.
        CountdownWidgetState *state = show(fromConfig(config, now.addSecs(-65)));
        QVERIFY(state);
        QCOMPARE(state->unitTexts(), up ? QStringList({"00", "01", "05"}) : QStringList({"02", "00", "00"}));
        QCOMPARE(textOf("counterTarget"), counterTargetLine(now.addSecs(2 * 3600)));
        QCOMPARE(textOf("counterTitle"), QStringLiteral("Countdown"));
        QQuickItem *panels = findItem(m_stage->slot(), QStringLiteral("counterPanels"));
        QVERIFY(panels);
        QTRY_COMPARE(panels->childItems().size(), 4); // three panels and their repeater
        // Panels are made and laid out after show() returns, so their size has to be waited for
        // before the row is measured in scene coordinates.
        QTRY_VERIFY(panels->width() > 300);
        const QRectF row = panels->mapRectToScene(QRectF(0, 0, panels->width(), panels->height()));
        QVERIFY2(
            row.width() > 300 && row.height() > 50,
            qPrintable(QStringLiteral("%1 x %2, panel %3").arg(row.width()).arg(row.height()).arg(state->panelSize())));
        const QImage before = m_stage->grab();
        // Saving the picture is optional: it happens only when the variable is set and its
        // directory can be made, and no result depends on it.
        if (const QString out = qEnvironmentVariable("PLAYER_TEST_OUTPUT"); !out.isEmpty() && QDir().mkpath(out))
            before.save(out + QStringLiteral("/counter_") + style + (up ? "_up" : "_down") + QStringLiteral(".png"));
        // The 40 are samples from countPixels, so they stand for roughly 160 red pixels within the
        // row of panels.
        QVERIFY(countPixels(before, isRed, row.toRect()) > 40);
        m_world.clock->advance(5000);
        // The count-up goes from 65 to 70 seconds, 00:01:10; the countdown from 7200 to 7195,
        // 01:59:55.
        QCOMPARE(state->unitTexts(), up ? QStringList({"00", "01", "10"}) : QStringList({"01", "59", "55"}));
        QVERIFY(m_stage->grab() != before);
        QVERIFY(!state->finished());
    }

    // A countdown whose target has passed shows its message at once and ends its run only once.
    void passedTargetFinishesOnce()
    {
        int finished = 0;
        const QDateTime now = m_world.clock->now();
        Json config = {{"targetDateTime", now.addSecs(3).toString(Qt::ISODate).toStdString()},
                       {"confettiOnComplete", true}};
        // The callback reads state, which is only assigned once show() returns. That works because
        // the target lies three seconds ahead, so the run can't end before the clock is advanced.
        CountdownWidgetState *state = show(fromConfig(config, now, [&] {
            ++finished;
            // The run has ended before the confetti starts.
            QVERIFY(state->particles().empty());
        }));
        QVERIFY(!state->finished());
        // Lands exactly on the target: nothing left counts as finished, the time needn't go below
        // zero.
        m_world.clock->advance(3000);
        QVERIFY(state->finished());
        QCOMPARE(finished, 1);
        QCOMPARE(state->particles().size(), size_t(80));
        QCOMPARE(textOf("counterFinished"), QStringLiteral("We're live!"));
        QVERIFY(findItem(m_stage->slot(), QStringLiteral("counterFinished"))->isVisible());
        QVERIFY(!findItem(m_stage->slot(), QStringLiteral("counterContent"))->isVisible());
        m_world.clock->advance(1500);
        // Halfway after 1500 ms, within a margin that allows for the steps of the animation. The
        // long advance below then shows that progress stops at 1.0 and that later ticks don't call
        // the callback again.
        QVERIFY(state->confettiProgress() > 0.4 && state->confettiProgress() < 0.6);
        m_world.clock->advance(10000);
        QCOMPARE(finished, 1);
        QCOMPARE(state->confettiProgress(), 1.0);
        QVERIFY(state->timerActive()); // a countdown keeps ticking

        // Already past at start: finished during start-up.
        int atStart = 0;
        // This run ends inside show(), so its callback may only touch atStart; late has no value
        // yet at that moment.
        CountdownWidgetState *late =
            show(fromConfig(parse("{'targetDateTime':'2020-01-01'}"), now, [&] { ++atStart; }));
        QVERIFY(late->finished());
        QCOMPARE(atStart, 1);
    }

    void countUpRuns()
    {
        const QDateTime now = m_world.clock->now();
        int finished = 0;
        // To a target: ends there, stops its timer and shows the whole span.
        CountdownWidgetState *state =
            show(fromConfig(parse(qPrintable(QStringLiteral("{'counterMode':'countUpFromDate','targetDateTime':'%1'}")
                                                 .arg(now.addSecs(10).toString(Qt::ISODate)))),
                            now.addSecs(-50), [&] { ++finished; }));
        // The run spans 60 seconds, from 50 before now to 10 after it. Nine seconds on it shows
        // 59, and one more second reaches the target.
        m_world.clock->advance(9000);
        QCOMPARE(state->unitTexts().last(), QStringLiteral("59"));
        m_world.clock->advance(1000);
        QVERIFY(state->finished());
        QVERIFY(!state->timerActive());
        // Equal to target minus anchor, 10 + 50 seconds, so the display rests on the full span.
        QCOMPARE(state->shownMs(), 60000);
        QCOMPARE(finished, 1);
        // The publish time comes before the assignment time as the anchor.
        CountdownWidgetState *published =
            show(fromConfig(parse("{'counterMode':'countUpFromDate'}"), now.addSecs(-5), {}, now.addSecs(-3600)));
        // The clock already stands 10 seconds past now, so the publish time gives 3600 + 10
        // seconds, or 00:01:00:10. Counting from the assignment time would have given only 15
        // seconds.
        QCOMPARE(published->unitTexts(), QStringList({"00", "01", "00", "10"}));
        // A target before its anchor ends at the first tick.
        CountdownWidgetState *backwards = show(fromConfig(
            parse("{'counterMode':'countUpFromDate','targetDateTime':'2020-01-01'}"), now, [&] { ++finished; }));
        QVERIFY(backwards->finished());
        QCOMPARE(finished, 2);
        // Without any time it counts from its start.
        CountdownWidgetState *bare = show(fromConfig(parse("{'counterMode':'countUpFromDate'}")));
        // With neither publish nor assignment time, the anchor is the clock's time at start, which
        // is 10 seconds past now by then.
        QCOMPARE(*bare->countUpAnchor(), now.addMSecs(10000));
    }

    // Without a target a countdown runs to next New Year and moves on a year when it gets there.
    void defaultTargetRollsOver()
    {
        m_world.clock->setWallTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
        int finished = 0;
        CountdownWidgetState *state = show(fromConfig(Json::object(), {}, [&] { ++finished; }));
        QCOMPARE(state->shownMs(), 2000);
        QCOMPARE(textOf("counterTarget"), QStringLiteral("● UNTIL FRI, JAN 1, 2027, 12:00 AM"));
        m_world.clock->advance(2000);
        // Reaching the default target isn't an end: the callback stays silent and the target moves
        // to the following New Year. 2027 has 365 days, hence the next check.
        QCOMPARE(finished, 0);
        QCOMPARE(state->unitTexts().first(), QStringLiteral("365"));
    }

    // Updates from the same builder: which ones start a run over, each with its log line.
    void updateRules_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("restarts");
        // The target disappears along with the mode change, yet only the line for the mode may be
        // logged: the rules exclude one another.
        QTest::newRow("mode changed") << QByteArray("{'targetDateTime':'2020-01-01'}")
                                      << QByteArray("{'counterMode':'countUpFromDate'}") << "111 - mode changed"
                                      << true;
        QTest::newRow("count-up target changed")
            << QByteArray("{'counterMode':'countUpFromDate','targetDateTime':'2020-01-01'}")
            << QByteArray("{'counterMode':'countUpFromDate','targetDateTime':'2030-01-01'}")
            << "222 - count-up re-anchor (new target assigned)" << true;
        QTest::newRow("countdown target changed")
            << QByteArray("{'targetDateTime':'2020-01-01'}") << QByteArray("{'targetDateTime':'2030-01-01'}")
            << "333 - countdown target changed" << true;
        QTest::newRow("only the title changed")
            << QByteArray("{'targetDateTime':'2020-01-01'}")
            << QByteArray("{'targetDateTime':'2020-01-01','counterTitle':'Launch'}") << "" << false;
    }
    void updateRules()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, line);
        QFETCH(bool, restarts);
        int finished = 0;
        const QDateTime assigned = m_world.clock->now();
        CountdownWidgetState *state = show(fromConfig(parse(before.constData()), assigned, [&] { ++finished; }));
        // Every "before" has a target in 2020, so each row starts with a run that is already over
        // and has called its callback once. Only then can a restart be seen by finished() turning
        // false.
        QVERIFY(state->finished());
        state->update(fromConfig(parse(after.constData()), assigned, [&] { ++finished; }));
        const QString log = m_world.logText();
        QVERIFY(log.contains(QStringLiteral("assignedAt from didUpdate counter: ")));
        QVERIFY(log.contains(QStringLiteral("new.mode: CountdownMode.")));
        // Each rule must be in the log exactly when it is the one the row expects, so a second
        // rule firing as well fails the test. An empty line means that none may appear.
        for (const char *rule : {"111 - ", "222 - ", "333 - "})
            QCOMPARE(log.contains(QString::fromLatin1(rule)), !line.isEmpty() && line.startsWith(QLatin1String(rule)));
        // The restarted runs have a target in 2030 or none, so they're under way; without a
        // restart the old run stays finished.
        QCOMPARE(state->finished(), !restarts);
        QCOMPARE(finished, 1);
        if (!restarts)
            QCOMPARE(state->title(), QStringLiteral("Launch"));
        // A new countdown target that has passed too ends the new run as well.
        state->update(fromConfig(parse("{'targetDateTime':'2021-01-01'}"), assigned, [&] { ++finished; }));
        QVERIFY(state->finished());
        QCOMPARE(finished, 2);
    }

    // 09 → 10 on a flip panel turns both cards at once; 10 → 11 leaves the first card still.
    void flipCardsTurnOnChange()
    {
        const QDateTime now = m_world.clock->now();
        CountdownWidgetState *state = show(fromConfig(
            parse("{'counterMode':'countUpFromDate','counterStyle':'flip','showDays':false,'showHours':false,"
                  "'showMinutes':false}"),
            now.addMSecs(-9500)));
        QCOMPARE(state->unitTexts(), QStringList({"09"}));
        QList<FlipDigitCard *> cards;
        // Cards appear some time after show(), so the search is repeated, and stored anew each
        // time, until both are there.
        QTRY_COMPARE((cards = flipCards()).size(), 2);
        QVERIFY(!cards[0]->turning() && !cards[1]->turning());
        m_world.clock->advance(1000);
        QCOMPARE(state->unitTexts(), QStringList({"10"}));
        QCOMPARE(cards[0]->current() + cards[1]->current(), QStringLiteral("10"));
        QCOMPARE(cards[0]->previous() + cards[1]->previous(), QStringLiteral("09"));
        // Taken at the very start of the turn, before the cards have moved, to compare with the
        // picture 112 ms later.
        const QImage resting = m_stage->grab();
        m_world.clock->advance(112);
        for (FlipDigitCard *card : cards) {
            QVERIFY(card->turning() && card->firstHalf());
            // A resting half has the identity matrix, so any other value means that it is being
            // turned.
            QVERIFY(card->topTurn() != QMatrix4x4());
            QVERIFY(qAbs(card->topTurn()(3, 1)) > 0); // seen in perspective
        }
        QVERIFY(m_stage->grab() != resting);
        // Now 337 ms into the turn, which is past its middle: the upper half is done and the lower
        // half moves. A further 200 ms, 537 in all, is past its end.
        m_world.clock->advance(225);
        for (FlipDigitCard *card : cards)
            QVERIFY(!card->firstHalf() && card->bottomTurn() != QMatrix4x4());
        m_world.clock->advance(200);
        for (FlipDigitCard *card : cards)
            QVERIFY(!card->turning());
        // 10 → 11: only the second card turns, sampled through its run.
        m_world.clock->advance(1000 - 537);
        // The clock is now 1000 + 537 + 463 = 2000 ms past the start, so 9.5 seconds have become
        // 11.5. The five steps below cover the first 400 ms of this turn.
        QCOMPARE(state->unitTexts(), QStringList({"11"}));
        for (int step = 0; step < 5; ++step) {
            m_world.clock->advance(80);
            QVERIFY(!cards[0]->turning());
            QCOMPARE(cards[0]->topTurn(), QMatrix4x4());
            QCOMPARE(cards[0]->bottomTurn(), QMatrix4x4());
            QVERIFY(cards[1]->turning());
        }
    }
};

// Supplies main() with an application object. The include after it is needed because a class with
// Q_OBJECT defined in a .cpp file gets its meta-object code from the .moc file.
QTEST_MAIN(TestCountdown)
#include "tst_countdown.moc"
