#pragma once

#include <QDateTime>
#include <QString>

// ISO-8601 time texts as logs, files and the server see them. Times come from the injectable
// clock (millisecond precision); `microsecond` is the part below the millisecond (0..999) and
// adds three digits only when it is not zero.

// Local time without a zone designator: "2026-01-15T10:00:00.123" or "2026-01-15T10:00:00.123456".
QString localIsoTimeText(const QDateTime &time, int microsecond = 0);
// UTC with "Z": "2026-01-15T09:00:00.123Z" or "2026-01-15T09:00:00.123456Z".
QString utcIsoTimeText(const QDateTime &time, int microsecond = 0);
// The local calendar date "YYYY-MM-DD".
QString localDateText(const QDateTime &time);
