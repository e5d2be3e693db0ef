#pragma once

#include <QString>

#include <unicode/locid.h>

namespace kiosk {

// For a language it has no symbols of, ICU answers with those of the process's default locale or of its
// root: either way words of another language, where the kiosk wants English.
bool hasDateSymbols(const icu::Locale &locale);

// The language's locale with Gregorian dates, also where its own calendar is another one (Persian, Saudi
// Arabic); ICU's root for a tag it cannot read.
icu::Locale gregorianLocaleOf(const QString &language);

} // namespace kiosk
