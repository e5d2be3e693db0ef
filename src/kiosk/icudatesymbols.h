#pragma once

#include <unicode/locid.h>

namespace kiosk {

// For a language it has no symbols of, ICU answers with those of the process's default locale or of its
// root: either way words of another language, where the kiosk wants English.
bool hasDateSymbols(const icu::Locale &locale);

} // namespace kiosk
