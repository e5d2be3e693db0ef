/*
 * Maps a language code to one of three language objects. Both isSupported and load normalise the
 * code first, so " IW " counts as "he" in each.
 */
#include "app/localization.h"

QString AppLocalizationsDelegate::canonicalLanguageCode(const QString &code)
{
    const QString lower = code.trimmed().toLower();
    return lower == QLatin1String("iw") ? QStringLiteral("he") : lower;
}

bool AppLocalizationsDelegate::isSupported(const QString &languageCode) const
{
    const QString code = canonicalLanguageCode(languageCode);
    return code == QLatin1String("en") || code == QLatin1String("ar") || code == QLatin1String("he");
}

std::unique_ptr<Languages> AppLocalizationsDelegate::load(const QString &languageCode) const
{
    const QString code = canonicalLanguageCode(languageCode);
    if (code == QLatin1String("en"))
        return std::make_unique<LanguageEn>();
    if (code == QLatin1String("ar"))
        return std::make_unique<LanguageAr>();
    // Not only Hebrew ends here: an unsupported code such as "fr" does too, so ask isSupported
    // first.
    return std::make_unique<LanguageHe>();
}
