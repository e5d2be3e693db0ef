#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The touch calendar's logic (which month, page and view it shows, which days may be picked, the
// cells of a month) and the time picker's steps. Dates are calendar days in local time.
namespace kiosk {

// A missing bound never restricts.
struct CalendarBounds {
    std::optional<QDate> earliest;
    std::optional<QDate> latest;

    bool dayAllowed(const QDate &day) const;
    // A month is allowed when any of its days is.
    bool monthAllowed(int year, int month) const;
    bool yearAllowed(int year) const;
};

// The first day of the language's week, 0 for Monday to 6 for Sunday; 6 when the date formatter has no
// symbols of the language.
int firstWeekday(const QString &language);
// The date in an ICU date pattern in the language, with ASCII digits; in English when the language has
// no date symbols.
QString calendarFormat(const QString &pattern, const QDate &date, const QString &language);
// The seven short weekday names of the header, from the language's first weekday on.
QStringList weekdayLabels(const QString &language);
// The full month names, January first.
QStringList monthNames(const QString &language);
// The day cells of a month from the first weekday on: 0 for an empty cell, else the day number; always
// six week rows.
QList<int> dayCells(const QDate &month, int firstWeekday);

enum class CalendarView { days, months, years };

class CalendarState {
public:
    // Opens on the value's month, or on today's moved into the bounds, in the days view.
    CalendarState(const std::optional<QDate> &value, const QDate &today, const CalendarBounds &bounds);

    // The first day of the month shown.
    QDate month() const { return m_month; }
    CalendarView view() const { return m_view; }
    // The first year of the 20-year page, a multiple of 20.
    int yearPage() const { return m_yearPage; }

    QString title(const QString &language) const;
    // Whether the back (-1) or forward (+1) arrow leads anywhere allowed.
    bool canShift(int step) const;
    void shift(int step);
    // Days or months go to the page of years of the month shown; years go back to the days.
    void onTitle();
    // A month of the months view: back to the days of that month.
    void pickMonth(int month);
    // A year of the years view: the same month in that year, in the months view.
    void pickYear(int year);

private:
    CalendarBounds m_bounds;
    QDate m_month;
    CalendarView m_view = CalendarView::days;
    int m_yearPage = 0;
};

// The time picker's steps: hours wrap round the day, minutes snap down to a multiple of five and wrap
// round the hour without carrying into it.
int stepHour(int hour, int step);
int snapMinute(int minute);
int stepMinute(int minute, int step);

} // namespace kiosk
