#include "kiosk/kioskcalendar.h"

#include <QDateTime>

#include <memory>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "kiosk/icudatesymbols.h"
#include "kiosk/kioskstrings.h"

namespace kiosk {

namespace {

int floorTo20(int year)
{
    return (year >= 0 ? year : year - 19) / 20 * 20;
}

QString formatIn(const QString &pattern, const icu::Locale &locale, const QDate &date)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(
        icu::UnicodeString(reinterpret_cast<const UChar *>(pattern.utf16()), static_cast<int32_t>(pattern.size())),
        locale, status);
    if (U_FAILURE(status))
        return {};
    // The day's own fields, whatever time zone ICU takes as its own.
    format.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    const QDateTime noon(date, QTime(12, 0), Qt::UTC);
    icu::UnicodeString out;
    format.format(static_cast<UDate>(noon.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

} // namespace

bool CalendarBounds::dayAllowed(const QDate &day) const
{
    return !(earliest && day < *earliest) && !(latest && day > *latest);
}

bool CalendarBounds::monthAllowed(int year, int month) const
{
    const QDate first(year, month, 1);
    const QDate last(year, month, first.daysInMonth());
    return !(earliest && last < *earliest) && !(latest && first > *latest);
}

bool CalendarBounds::yearAllowed(int year) const
{
    return !(earliest && year < earliest->year()) && !(latest && year > latest->year());
}

int firstWeekday(const QString &language)
{
    const icu::Locale locale = gregorianLocaleOf(language);
    if (!hasDateSymbols(locale))
        return 6;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status) || !calendar)
        return 6;
    const UCalendarDaysOfWeek first = calendar->getFirstDayOfWeek(status);
    if (U_FAILURE(status))
        return 6;
    // ICU counts Sunday 1 to Saturday 7.
    return (static_cast<int>(first) + 5) % 7;
}

QString calendarFormat(const QString &pattern, const QDate &date, const QString &language)
{
    const icu::Locale locale = gregorianLocaleOf(language);
    if (!hasDateSymbols(locale))
        return formatIn(pattern, icu::Locale::getEnglish(), date);
    return latinDigits(formatIn(pattern, locale, date));
}

QStringList weekdayLabels(const QString &language)
{
    const int first = firstWeekday(language);
    // 1 January 2024 is a Monday.
    const QDate monday(2024, 1, 1);
    QStringList labels;
    for (int i = 0; i < 7; ++i)
        labels.append(calendarFormat(QStringLiteral("EEE"), monday.addDays((first + i) % 7), language));
    return labels;
}

QStringList monthNames(const QString &language)
{
    QStringList names;
    for (int month = 1; month <= 12; ++month)
        names.append(calendarFormat(QStringLiteral("MMMM"), QDate(2024, month, 1), language));
    return names;
}

QList<int> dayCells(const QDate &month, int firstWeekday)
{
    const QDate first(month.year(), month.month(), 1);
    const int leading = ((first.dayOfWeek() - 1 - firstWeekday) % 7 + 7) % 7;
    QList<int> cells(leading, 0);
    for (int day = 1; day <= first.daysInMonth(); ++day)
        cells.append(day);
    while (cells.size() % 7 != 0 || cells.size() < 42)
        cells.append(0);
    return cells;
}

CalendarState::CalendarState(const std::optional<QDate> &value, const QDate &today, const CalendarBounds &bounds)
    : m_bounds(bounds)
{
    QDate start = today;
    if (value && value->isValid()) {
        start = *value;
    } else {
        if (bounds.latest && start > *bounds.latest)
            start = *bounds.latest;
        if (bounds.earliest && start < *bounds.earliest)
            start = *bounds.earliest;
    }
    m_month = QDate(start.year(), start.month(), 1);
    m_yearPage = floorTo20(start.year());
}

QString CalendarState::title(const QString &language) const
{
    switch (m_view) {
    case CalendarView::days:
        return calendarFormat(QStringLiteral("MMMM y"), m_month, language);
    case CalendarView::months:
        return calendarFormat(QStringLiteral("y"), m_month, language);
    case CalendarView::years:
        break;
    }
    return QString::number(m_yearPage) + QStringLiteral(" \u2013 ") + QString::number(m_yearPage + 19);
}

bool CalendarState::canShift(int step) const
{
    switch (m_view) {
    case CalendarView::days: {
        const QDate other = m_month.addMonths(step);
        return m_bounds.monthAllowed(other.year(), other.month());
    }
    case CalendarView::months:
        return m_bounds.yearAllowed(m_month.year() + step);
    case CalendarView::years:
        break;
    }
    const int page = m_yearPage + step * 20;
    for (int year = page; year < page + 20; ++year)
        if (m_bounds.yearAllowed(year))
            return true;
    return false;
}

void CalendarState::shift(int step)
{
    switch (m_view) {
    case CalendarView::days:
        m_month = m_month.addMonths(step);
        return;
    case CalendarView::months:
        m_month = m_month.addYears(step);
        return;
    case CalendarView::years:
        m_yearPage += step * 20;
        return;
    }
}

void CalendarState::onTitle()
{
    if (m_view == CalendarView::years) {
        m_view = CalendarView::days;
        return;
    }
    m_view = CalendarView::years;
    m_yearPage = floorTo20(m_month.year());
}

void CalendarState::pickMonth(int month)
{
    if (month < 1 || month > 12)
        return;
    m_month = QDate(m_month.year(), month, 1);
    m_view = CalendarView::days;
}

void CalendarState::pickYear(int year)
{
    m_month = QDate(year, m_month.month(), 1);
    m_view = CalendarView::months;
}

int stepHour(int hour, int step)
{
    return ((hour + step) % 24 + 24) % 24;
}

int snapMinute(int minute)
{
    return minute - ((minute % 5) + 5) % 5;
}

int stepMinute(int minute, int step)
{
    return ((snapMinute(minute) + step * 5) % 60 + 60) % 60;
}

} // namespace kiosk
