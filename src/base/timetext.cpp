/*
 * Builds ISO-8601 texts by writing digits into a stack buffer and copying them into a QString at
 * the end. The local and UTC entry points convert the time first and then share isoText(); the
 * date-only text needs just putDate(). An invalid time gives an empty string.
 */
#include "base/timetext.h"

namespace {

// Fixed-width decimal digits; every log record formats a time, so this stays off QString::arg.
char *putDigits(char *out, int value, int width)
{
    // Fills from the right, so 7 at width 3 becomes "007". Digits beyond the width are dropped, so
    // the caller has to pass a width that fits the value.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

char *putDate(char *out, const QDate &date)
{
    int year = date.year();
    if (year < 0) {
        *out++ = '-';
        year = -year;
    }
    out = putDigits(out, year, year > 9999 ? 5 : 4);
    *out++ = '-';
    out = putDigits(out, date.month(), 2);
    *out++ = '-';
    return putDigits(out, date.day(), 2);
}

QString isoText(const QDateTime &time, int microsecond, bool utcSuffix)
{
    if (!time.isValid())
        return QString();
    char buf[48];
    char *out = putDate(buf, time.date());
    const QTime t = time.time();
    *out++ = 'T';
    out = putDigits(out, t.hour(), 2);
    *out++ = ':';
    out = putDigits(out, t.minute(), 2);
    *out++ = ':';
    out = putDigits(out, t.second(), 2);
    *out++ = '.';
    out = putDigits(out, t.msec(), 3);
    // Keeps the part below the millisecond: 123456 leaves 456. A remainder of zero or less adds no
    // digits.
    const int micros = microsecond % 1000;
    if (micros > 0)
        out = putDigits(out, micros, 3);
    if (utcSuffix)
        *out++ = 'Z';
    return QString::fromLatin1(buf, out - buf);
}

} // namespace

QString localIsoTimeText(const QDateTime &time, int microsecond)
{
    return isoText(time.toLocalTime(), microsecond, false);
}

QString utcIsoTimeText(const QDateTime &time, int microsecond)
{
    return isoText(time.toUTC(), microsecond, true);
}

QString localDateText(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    char buf[16];
    const char *end = putDate(buf, time.toLocalTime().date());
    return QString::fromLatin1(buf, end - buf);
}
