// Prices as a card writes them (the symbol and amount one isolated left-to-right run), the
// rotation rule and its period, the option texts of the three price styles, and the price
// rotation on the test clock: a four-option price turns every 4 s at a page time of 15.
#include <QtTest>

#include <cmath>
#include <limits>

#include "base/clock.h"
#include "catalogue/catalogprice.h"
#include "catalogue/catalogtimers.h"

using namespace catalog;

// Checks how prices are formatted, when and how fast a price rotates, what its option texts say,
// and how the rotating controller behaves over time. The table-driven tests run once per row of
// the matching _data function, with QFETCH picking up the columns by name. The controller tests
// move a TestClock by hand, so a minute passes without waiting and a turn can be pinned to one
// millisecond. They share no state: every one of them builds its own clock and controller, and
// items and settings come from the small builders at the top.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// U+2066 opens a left-to-right isolate and U+2069 closes it. Both are invisible, so a failed
// comparison may show two strings that look the same.
const QString kIsolate = QString(QChar(0x2066));
const QString kPop = QString(QChar(0x2069));

// An item of n options labelled by `labels` (an empty label for none), priced 1, 2, 3, ...
ProductItem itemWith(int n, std::optional<bool> autoSplit = std::nullopt, const QStringList &labels = {})
{
    ProductItem item;
    // Cleared first so that the item has exactly n options, whatever a default item starts with.
    item.price.options.clear();
    for (int i = 0; i < n; ++i) {
        PriceOption o;
        o.price = i + 1;
        // The label list may be shorter than n. Options past its end, and those with an empty
        // entry, keep their label unset rather than set to an empty string.
        if (i < labels.size() && !labels[i].isEmpty())
            o.label = labels[i];
        item.price.options.push_back(o);
    }
    item.autoSplit = autoSplit;
    return item;
}

// The defaults are the common case: 15 seconds a page with automatic splitting off, so two or
// three options rotate only if the item itself asks for it.
RotationConfig rotation(qint64 timeOnEachPage = 15, bool autoSplit = false)
{
    RotationConfig r;
    r.timeOnEachPage = timeOnEachPage;
    r.autoSplit = autoSplit;
    return r;
}

// Joins the texts into one readable line with the isolate marks removed. The brackets make a
// label's trailing space visible: label "M " with amount $2 becomes "[M ]$2", and no label becomes
// "[]$1".
QString textsOf(const std::vector<PriceText> &texts)
{
    QStringList out;
    for (const auto &t : texts)
        out << u'[' + t.label + u']' + QString(t.amount).remove(kIsolate).remove(kPop);
    return out.join(u' ');
}

} // namespace

class TestCatalogPrice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void format_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("written");
        QTest::newRow("whole") << 12.0 << "12";
        QTest::newRow("two decimals") << 12.5 << "12.50";
        QTest::newRow("3") << 3.0 << "3";
        QTest::newRow("3.5") << 3.5 << "3.50";
        QTest::newRow("0") << 0.0 << "0";
        // Negative zero equals zero in a comparison but usually prints with its sign, so it needs
        // a row of its own.
        QTest::newRow("negative zero") << -0.0 << "0";
        // 1e20 is exactly representable as a double, so the expected digits carry no rounding
        // error.
        QTest::newRow("large whole amount, no exponent") << 1e20 << "100000000000000000000";
        QTest::newRow("not a number never prints nan") << std::nan("") << "0";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "0";
    }
    void format()
    {
        QFETCH(double, amount);
        QFETCH(QString, written);
        QCOMPARE(CatalogCurrency::formatAmount(amount), written);
        CatalogCurrency currency;
        // A default currency uses the dollar sign, written directly before the amount and inside
        // the isolate.
        QCOMPARE(currency.format(amount), kIsolate + u'$' + written + kPop);
    }

    // In a right-to-left line the run still reads symbol then digits from left to right.
    void priceIsOneIsolatedLeftToRightRun()
    {
        CatalogCurrency currency;
        currency.currencySymbol = QStringLiteral("ر.س");
        const QString text = currency.format(12.5);
        QCOMPARE(text.front(), QChar(0x2066));
        QCOMPARE(text.back(), QChar(0x2069));
        // Dropping the first and last characters removes the two marks, leaving the symbol and the
        // amount with nothing between them.
        QCOMPARE(text.mid(1, text.size() - 2), QStringLiteral("ر.س12.50"));
    }

    void rotates_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<std::optional<bool>>("itemAutoSplit");
        QTest::addColumn<bool>("settingsAutoSplit");
        QTest::addColumn<bool>("rotates");
        // Both switches are on here, and one option still gives nothing to turn to.
        QTest::newRow("one option never") << 1 << std::optional<bool>(true) << true << false;
        QTest::newRow("two, unset, settings off") << 2 << std::optional<bool>() << false << false;
        QTest::newRow("two, item on") << 2 << std::optional<bool>(true) << false << true;
        QTest::newRow("two, unset, settings on") << 2 << std::optional<bool>() << true << true;
        // The item's setting has three states: unset follows the settings, while an explicit false
        // wins over them.
        QTest::newRow("three, item off beats settings") << 3 << std::optional<bool>(false) << true << false;
        // With four options both switches are ignored: the item says off, the settings say off,
        // and the price still rotates.
        QTest::newRow("four always") << 4 << std::optional<bool>(false) << false << true;
    }
    void rotates()
    {
        QFETCH(int, options);
        QFETCH(std::optional<bool>, itemAutoSplit);
        QFETCH(bool, settingsAutoSplit);
        QFETCH(bool, rotates);
        QCOMPARE(rotation(15, settingsAutoSplit).rotates(itemWith(options, itemAutoSplit)), rotates);
    }

    void period_data()
    {
        QTest::addColumn<qint64>("timeOnEachPage");
        QTest::addColumn<int>("options");
        QTest::addColumn<qint64>("periodMs");
        // The page time in seconds is shared among the options and expected in whole seconds: 15 /
        // 2 = 7.5 becomes 8000 ms, and 15 / 4 = 3.75 becomes 4000 ms.
        QTest::newRow("15 / 2") << qint64(15) << 2 << qint64(8000);
        QTest::newRow("15 / 3") << qint64(15) << 3 << qint64(5000);
        QTest::newRow("15 / 4") << qint64(15) << 4 << qint64(4000);
        QTest::newRow("15 / 8 raised to 2") << qint64(15) << 8 << qint64(2000);
        QTest::newRow("1 / 2 raised to 2") << qint64(1) << 2 << qint64(2000);
        QTest::newRow("0") << qint64(0) << 4 << qint64(2000);
        // Zero and negative page times end at the same two-second minimum as a share that is too
        // short.
        QTest::newRow("negative") << qint64(-30) << 2 << qint64(2000);
        // Half of this many seconds, turned into milliseconds, would not fit a qint64, so the
        // limit has to hold without the multiplication overflowing.
        QTest::newRow("beyond the timer's range") << std::numeric_limits<qint64>::max() << 2 << kMaxTimerMs;
    }
    void period()
    {
        QFETCH(qint64, timeOnEachPage);
        QFETCH(int, options);
        QFETCH(qint64, periodMs);
        QCOMPARE(priceRotationPeriodMs(timeOnEachPage, options), periodMs);
    }

    void optionTexts_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("expected");
        // The styles travel as int, a type the test table already knows, and are cast back to
        // PriceStyle in the test.
        const int withImages = int(PriceStyle::withImages);
        const int textOnly = int(PriceStyle::textOnly);
        const int gridHero = int(PriceStyle::gridHero);
        QTest::newRow("with images: a lone option hides its label") << 1 << QStringList{"Cup"} << withImages << "[]$1";
        // A missing label is replaced by the option's position, counted from 1 over all options,
        // so the third one reads "3" although "M" has a label of its own.
        QTest::newRow("with images: unlabelled options numbered")
            << 3 << QStringList{"", "M", ""} << withImages << "[1 ]$1 [M ]$2 [3 ]$3";
        QTest::newRow("text only: amount alone without a label")
            << 2 << QStringList{"", "Large"} << textOnly << "[]$1 [Large ]$2";
        QTest::newRow("text only: a lone labelled option keeps it")
            << 1 << QStringList{"Cup"} << textOnly << "[Cup ]$1";
        QTest::newRow("grid hero: lone option unlabelled") << 1 << QStringList{"Cup"} << gridHero << "[]$1";
        QTest::newRow("grid hero: only real labels") << 2 << QStringList{"S", ""} << gridHero << "[S ]$1 []$2";
    }
    void optionTexts()
    {
        QFETCH(int, options);
        QFETCH(QStringList, labels);
        QFETCH(int, style);
        QFETCH(QString, expected);
        const auto item = itemWith(options, std::nullopt, labels);
        QCOMPARE(textsOf(priceTexts(item.price, CatalogCurrency{}, PriceStyle(style))), expected);
    }

    void fourOptionsTurnEveryFourSecondsAtPageTime15()
    {
        // Declared before the controller, which is given its address, so the clock is destroyed
        // after it.
        TestClock clock;
        PriceRotationController price(&clock);
        // The spy listens before setItem, so the final count of 5 also shows that setting the item
        // announced no change.
        QSignalSpy turned(&price, &PriceRotationController::indexChanged);
        price.setItem(itemWith(4), rotation(15));
        QVERIFY(price.rotating());
        QCOMPARE(price.periodMs(), 4000);
        clock.advance(3999);
        QCOMPARE(price.index(), 0);
        QList<int> seen;
        for (int i = 0; i < 5; ++i) {
            // The first step adds the one millisecond missing from 3999, which lands exactly on
            // the first turn. The later steps are whole periods, and the fourth wraps from index 3
            // to 0.
            clock.advance(i == 0 ? 1 : 4000);
            seen << price.index();
        }
        QCOMPARE(seen, QList<int>({1, 2, 3, 0, 1}));
        QCOMPARE(turned.count(), 5);
    }

    void updates()
    {
        TestClock clock;
        PriceRotationController price(&clock);
        price.setItem(itemWith(4), rotation(15));
        // 6000 ms is one turn at 4000 plus half of the next period.
        clock.advance(6000);
        QCOMPARE(price.index(), 1);

        // The same shape runs on, index and phase alike.
        price.setItem(itemWith(4, true), rotation(15));
        QCOMPARE(price.index(), 1);
        // These 2000 ms complete the half period left over from before. Had the second setItem
        // restarted the timer, the index would still be 1.
        clock.advance(2000);
        QCOMPARE(price.index(), 2);

        // A new page time starts again at the first option with the new period.
        price.setItem(itemWith(4), rotation(8));
        QCOMPARE(price.index(), 0);
        QCOMPARE(price.periodMs(), 2000);
        clock.advance(2000);
        QCOMPARE(price.index(), 1);

        // A lone price: no rotation, no timer.
        price.setItem(itemWith(1), rotation(8));
        QVERIFY(!price.rotating());
        QCOMPARE(price.index(), 0);
        // A stopped rotation must also release its timer, not merely ignore its ticks.
        QCOMPARE(clock.activeTimers(), 0);

        // Two options side by side do not turn either.
        price.setItem(itemWith(2), rotation(8));
        QVERIFY(!price.rotating());
        clock.advance(60000);
        QCOMPARE(price.index(), 0);
    }

    void disposedTurnsNoMore()
    {
        TestClock clock;
        PriceRotationController price(&clock);
        // Three options rotate because the item asks for it, every 15 / 3 = 5 seconds.
        price.setItem(itemWith(3, true), rotation(15));
        clock.advance(5000);
        QCOMPARE(price.index(), 1);
        price.dispose();
        clock.advance(60000);
        QCOMPARE(price.index(), 1);
        // Four options would normally rotate, but a disposed controller ignores the new item: the
        // index is neither reset to 0 nor moved, and no timer starts.
        price.setItem(itemWith(4), rotation(15));
        clock.advance(60000);
        QCOMPARE(price.index(), 1);
        QCOMPARE(clock.activeTimers(), 0);
    }
};

// Nothing here draws, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestCatalogPrice)
#include "tst_catalogprice.moc"
