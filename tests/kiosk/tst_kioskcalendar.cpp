/*
 * Checks the date and time arithmetic behind a calendar: which weekday a language starts its weeks
 * on, how a month is laid out in cells, and which days, months and years the bounds allow.
 * CalendarState is then driven by the same calls a user's taps would cause, from the month it
 * opens on through its days, years and months views. The current day is passed in as an argument,
 * so the results do not depend on the clock. The stepping of hours and minutes is tested on plain
 * numbers, apart from that state.
 */
#include <QtTest>

#include "kiosk/kioskcalendar.h"

using namespace kiosk;

namespace {

// The day numbers of one week row, 0 for an empty cell.
QList<int> week(const QList<int> &cells, int row)
{
    // Six rows of seven make up the 42 cells. Row 5, the last, covers cells 35 to 41.
    return cells.mid(row * 7, 7);
}

} // namespace

class TestKioskCalendar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Weekdays are counted from Monday as 0, so Saturday is 5 and Sunday 6. An unknown language
    // gives 6, the same as English.
    void firstWeekdays_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("first");
        QTest::newRow("English weeks start on Sunday") << "en" << 6;
        QTest::newRow("German on Monday") << "de" << 0;
        QTest::newRow("French on Monday") << "fr" << 0;
        QTest::newRow("Egyptian Arabic on Saturday") << "ar-EG" << 5;
        QTest::newRow("a language without date symbols") << "qq" << 6;
    }

    void firstWeekdays()
    {
        QFETCH(QString, language);
        QFETCH(int, first);
        QCOMPARE(firstWeekday(language), first);
    }

    // leading is the number of empty cells before day 1, counted from the first weekday and
    // wrapped at seven. 1 January 2024 is a Monday (0); with weeks starting on Saturday (5) that
    // is (0 - 5 + 7) % 7 = 2. Its 31 days then end in cell 32, in the fifth row, which leaves one
    // row empty.
    void cells_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("trailingRows");
        // September 2024 begins on a Sunday, February 2026 on a Sunday and has four weeks.
        QTest::newRow("Monday-first, a Sunday first day") << QDate(2024, 9, 1) << 0 << 6 << 0;
        // The 15th is passed on purpose: the cells must depend on the month and not on the day
        // within it.
        QTest::newRow("Sunday-first, a Sunday first day") << QDate(2024, 9, 15) << 6 << 0 << 1;
        QTest::newRow("four-week February on the first weekday") << QDate(2026, 2, 1) << 6 << 0 << 2;
        QTest::newRow("the same February Monday-first") << QDate(2026, 2, 1) << 0 << 6 << 1;
        QTest::newRow("Saturday-first, a Monday first day") << QDate(2024, 1, 1) << 5 << 2 << 1;
        QTest::newRow("leap February") << QDate(2024, 2, 1) << 0 << 3 << 1;
    }

    void cells()
    {
        QFETCH(QDate, month);
        QFETCH(int, first);
        QFETCH(int, leading);
        QFETCH(int, trailingRows);
        const QList<int> cells = dayCells(month, first);
        QCOMPARE(cells.size(), 42);
        QCOMPARE(cells.indexOf(1), leading);
        // Day 1 is at leading, the last day is at leading + days - 1, and the zeros account for
        // the remaining cells. For September 2024 with Monday first, day 30 is in cell 6 + 30 - 1
        // = 35, the first cell of the last row, so no row is empty.
        QCOMPARE(cells.count(0), 42 - month.daysInMonth());
        QCOMPARE(cells.value(leading + month.daysInMonth() - 1), month.daysInMonth());
        int emptyRows = 0;
        for (int row = 0; row < 6; ++row)
            if (week(cells, row) == QList<int>(7, 0))
                ++emptyRows;
        QCOMPARE(emptyRows, trailingRows);
    }

    // Labels begin with the language's own first weekday, so index 0 is Sunday in English and
    // Monday in German. Month names count from 0, which makes index 2 March, and an unknown
    // language gets the English names.
    void names()
    {
        QCOMPARE(weekdayLabels(QStringLiteral("en")).value(0), QStringLiteral("Sun"));
        QCOMPARE(weekdayLabels(QStringLiteral("de")).value(0), QStringLiteral("Mo."));
        QCOMPARE(monthNames(QStringLiteral("fr")).value(2), QStringLiteral("mars"));
        QCOMPARE(monthNames(QStringLiteral("qq")).value(2), QStringLiteral("March"));
        QCOMPARE(monthNames(QStringLiteral("ar")).value(2), QStringLiteral("مارس"));
        // Arabic month names with the year in ASCII digits.
        const CalendarState state(QDate(2031, 3, 4), QDate(2031, 3, 4), {});
        QCOMPARE(state.title(QStringLiteral("ar")), QStringLiteral("مارس 2031"));
        QCOMPARE(state.title(QStringLiteral("en")), QStringLiteral("March 2031"));
    }

    // Both end days are allowed themselves. A month or year is allowed as soon as part of it lies
    // within the bounds: 19 March 2030 is refused, but March 2030 is not, and February 2030 is
    // refused while the year 2030 is not.
    void bounds_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("dayAllowed");
        QTest::addColumn<bool>("monthAllowed");
        QTest::addColumn<bool>("yearAllowed");
        // Allowed: 20 March 2030 to 5 February 2032.
        QTest::newRow("the earliest day itself") << QDate(2030, 3, 20) << true << true << true;
        QTest::newRow("the day before it, in an allowed month") << QDate(2030, 3, 19) << false << true << true;
        QTest::newRow("a month before it, in an allowed year") << QDate(2030, 2, 28) << false << false << true;
        QTest::newRow("the latest day") << QDate(2032, 2, 5) << true << true << true;
        QTest::newRow("after it") << QDate(2032, 2, 6) << false << true << true;
        QTest::newRow("a year after") << QDate(2033, 1, 1) << false << false << false;
    }

    void bounds()
    {
        QFETCH(QDate, day);
        QFETCH(bool, dayAllowed);
        QFETCH(bool, monthAllowed);
        QFETCH(bool, yearAllowed);
        const CalendarBounds bounds{QDate(2030, 3, 20), QDate(2032, 2, 5)};
        QCOMPARE(bounds.dayAllowed(day), dayAllowed);
        QCOMPARE(bounds.monthAllowed(day.year(), day.month()), monthAllowed);
        QCOMPARE(bounds.yearAllowed(day.year()), yearAllowed);
        // Bounds without an earliest or latest day allow the day of each row, including those
        // refused above.
        QVERIFY(CalendarBounds().dayAllowed(day));
    }

    // With no value the calendar opens on today's month, 31 December 2026 here, moved to the
    // nearest bound if today lies outside. A latest day of 10 June 2025 therefore opens June 2025,
    // with no way forward. The month is held as its first day.
    void opening_data()
    {
        QTest::addColumn<QDate>("value");
        QTest::addColumn<QDate>("earliest");
        QTest::addColumn<QDate>("latest");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("forward");
        const QDate none;
        QTest::newRow("no bounds, no value: this month") << none << none << none << QDate(2026, 12, 1) << true << true;
        QTest::newRow("latest in the past") << none << none << QDate(2025, 6, 10) << QDate(2025, 6, 1) << true << false;
        QTest::newRow("earliest in the future")
            << none << QDate(2027, 2, 2) << none << QDate(2027, 2, 1) << false << true;
        QTest::newRow("a value wins over today")
            << QDate(2020, 1, 9) << none << none << QDate(2020, 1, 1) << true << true;
    }

    void opening()
    {
        QFETCH(QDate, value);
        QFETCH(QDate, earliest);
        QFETCH(QDate, latest);
        QFETCH(QDate, month);
        QFETCH(bool, back);
        QFETCH(bool, forward);
        // An invalid QDate in a row stands for an absent value and has to become nullopt before it
        // reaches CalendarState.
        const auto optional = [](const QDate &d) { return d.isValid() ? std::optional<QDate>(d) : std::nullopt; };
        const CalendarState state(optional(value), QDate(2026, 12, 31), {optional(earliest), optional(latest)});
        QCOMPARE(state.month(), month);
        QCOMPARE(state.view(), CalendarView::days);
        QCOMPARE(state.canShift(-1), back);
        QCOMPARE(state.canShift(+1), forward);
    }

    // One state is carried through the whole function, so each step depends on those before it.
    void views()
    {
        CalendarState state(QDate(2031, 3, 4), QDate(2026, 12, 31), {QDate(2010, 5, 1), std::nullopt});
        state.onTitle();
        QCOMPARE(state.view(), CalendarView::years);
        // The years view shows pages of 20 years that start at multiples of 20, so 2031 falls on
        // the page from 2020.
        QCOMPARE(state.title(QStringLiteral("en")), QStringLiteral("2020 \u2013 2039"));
        QVERIFY(state.canShift(-1));
        state.shift(-1);
        QCOMPARE(state.yearPage(), 2000);
        // 2000 – 2019 holds allowed years; 1980 – 1999 holds none.
        QVERIFY(!state.canShift(-1));
        // A second tap on the title goes back to the days. The month is still March 2031, although
        // the page of years was moved meanwhile.
        state.onTitle();
        QCOMPARE(state.view(), CalendarView::days);
        QCOMPARE(state.month(), QDate(2031, 3, 1));

        state.onTitle();
        state.pickYear(2010);
        QCOMPARE(state.view(), CalendarView::months);
        // Picking a year keeps the month, even though March 2010 lies before the earliest day, 1
        // May 2010. The month is not moved up to the bound.
        QCOMPARE(state.month(), QDate(2010, 3, 1));
        QCOMPARE(state.title(QStringLiteral("en")), QStringLiteral("2010"));
        QVERIFY(!state.canShift(-1));
        state.pickMonth(6);
        QCOMPARE(state.view(), CalendarView::days);
        QCOMPARE(state.month(), QDate(2010, 6, 1));
        state.shift(-1);
        QCOMPARE(state.month(), QDate(2010, 5, 1));
        QVERIFY(!state.canShift(-1));
    }

    // A step of 0 in a row means that this part of the time is left alone. Minutes move in fives:
    // 7 is first snapped down to 5 and then stepped, which gives 10 upwards and 0 downwards. 55
    // wraps to 0 and the hour stays 23.
    void timePicker_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("hourStep");
        QTest::addColumn<int>("minuteStep");
        QTest::addColumn<int>("newHour");
        QTest::addColumn<int>("newMinute");
        QTest::newRow("hour plus wraps to midnight") << 23 << 55 << 1 << 0 << 0 << 55;
        QTest::newRow("hour minus wraps to 23") << 0 << 10 << -1 << 0 << 23 << 10;
        QTest::newRow("minute plus wraps without carrying") << 23 << 55 << 0 << 1 << 23 << 0;
        QTest::newRow("minute minus wraps to 55") << 7 << 0 << 0 << -1 << 7 << 55;
        QTest::newRow("plus from an odd minute snaps first") << 7 << 7 << 0 << 1 << 7 << 10;
        QTest::newRow("minus from an odd minute snaps first") << 7 << 7 << 0 << -1 << 7 << 0;
    }

    void timePicker()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, hourStep);
        QFETCH(int, minuteStep);
        QFETCH(int, newHour);
        QFETCH(int, newMinute);
        QCOMPARE(hourStep ? stepHour(hour, hourStep) : hour, newHour);
        QCOMPARE(minuteStep ? stepMinute(minute, minuteStep) : minute, newMinute);
        // Snapping goes down even when the next multiple is nearer; rounding 59 up would give 60,
        // which is no minute.
        QCOMPARE(snapMinute(59), 55);
    }
};

// None of these tests needs an application object or an event loop.
QTEST_APPLESS_MAIN(TestKioskCalendar)
#include "tst_kioskcalendar.moc"
