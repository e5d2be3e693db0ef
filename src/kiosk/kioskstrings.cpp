/*
 * Turns a text key, a count or a time into what the visitor reads in their language. Text lookups
 * map the language to a document code with uiStringsKey and walk a chain of sources, where an
 * absent or null entry passes the search on. Plural rules, clock and date texts work from the
 * language itself, through gregorianLocaleOf and ICU. Clock and date texts use English when ICU
 * has no data for the language, and come back empty if ICU reports an error. The only shared state
 * is the built-in table, filled on first use and then only read.
 */
#include "kiosk/kioskstrings.h"
#include "kiosk/icudatesymbols.h"

#include <QHash>

#include <algorithm>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace kiosk {

namespace {

using Row = QHash<QString, QString>;

// Texts the kiosk shows even without a UI-strings document.
const QHash<QString, Row> &builtInTexts()
{
    // Built once, on the first call; C++ makes concurrent first callers wait for the same table.
    static const QHash<QString, Row> table = [] {
        // This is the column order of every row below: the text at position i belongs to codes[i],
        // so the fourth text, the German one, is stored under "gr". Each row needs five texts,
        // since the loop counts codes and not the row's own length.
        const QStringList codes = {QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("fr"),
                                   QStringLiteral("gr"), QStringLiteral("sp")};
        const QList<QPair<QString, QStringList>> rows = {
            {QStringLiteral("error.notSetUp"),
             {QStringLiteral("This kiosk is not set up yet. Please ask our staff for help"),
              QStringLiteral("لم يتم إعداد هذا الجهاز بعد. يرجى مراجعة أحد موظفينا"),
              QStringLiteral("Cette borne n'est pas encore configurée. Adressez-vous à notre personnel"),
              QStringLiteral("Dieses Terminal ist noch nicht eingerichtet. Bitte wenden Sie sich an unser Personal"),
              QStringLiteral("Este quiosco aún no está configurado. Consulte a nuestro personal")}},
            {QStringLiteral("choice.chooseOne"),
             {QStringLiteral("Choose one"), QStringLiteral("اختر خياراً واحداً"), QStringLiteral("Choisissez une option"),
              QStringLiteral("Wählen Sie eine Option"), QStringLiteral("Elija una opción")}},
            {QStringLiteral("file.choose"),
             {QStringLiteral("Tap to choose a file"), QStringLiteral("اضغط لاختيار ملف"),
              QStringLiteral("Touchez pour choisir un fichier"), QStringLiteral("Tippen, um eine Datei zu wählen"),
              QStringLiteral("Toque para elegir un archivo")}},
            {QStringLiteral("file.change"),
             {QStringLiteral("Choose another file"), QStringLiteral("اختر ملفاً آخر"),
              QStringLiteral("Choisir un autre fichier"), QStringLiteral("Andere Datei wählen"),
              QStringLiteral("Elegir otro archivo")}},
            {QStringLiteral("field.required"),
             {QStringLiteral("This field is required"), QStringLiteral("هذا الحقل مطلوب"),
              QStringLiteral("Ce champ est obligatoire"), QStringLiteral("Dieses Feld ist erforderlich"),
              QStringLiteral("Este campo es obligatorio")}},
            {QStringLiteral("error.outOfService"),
             {QStringLiteral("This kiosk is out of service. Please ask our staff for help"),
              QStringLiteral("هذا الجهاز خارج الخدمة حالياً. يرجى مراجعة أحد موظفينا"),
              QStringLiteral("Cette borne est hors service. Adressez-vous à notre personnel"),
              QStringLiteral("Dieses Terminal ist außer Betrieb. Bitte wenden Sie sich an unser Personal"),
              QStringLiteral("Este quiosco está fuera de servicio. Consulte a nuestro personal")}},
            {QStringLiteral("date.hour"),
             {QStringLiteral("Hour"), QStringLiteral("الساعة"), QStringLiteral("Heure"), QStringLiteral("Stunde"),
              QStringLiteral("Hora")}},
            {QStringLiteral("date.minute"),
             {QStringLiteral("Minute"), QStringLiteral("الدقيقة"), QStringLiteral("Minute"), QStringLiteral("Minute"),
              QStringLiteral("Minuto")}},
            {QStringLiteral("error.load"),
             {QStringLiteral("Services are unavailable right now"), QStringLiteral("الخدمات غير متاحة حالياً"),
              QStringLiteral("Les services sont indisponibles"), QStringLiteral("Dienste sind derzeit nicht verfügbar"),
              QStringLiteral("Los servicios no están disponibles")}},
            {QStringLiteral("retry"),
             {QStringLiteral("Try again"), QStringLiteral("حاول مرة أخرى"), QStringLiteral("Réessayer"),
              QStringLiteral("Erneut versuchen"), QStringLiteral("Reintentar")}},
        };
        // Rows are written per key but read per language, so the loop turns them round:
        // out["fr"]["retry"] becomes "Réessayer".
        QHash<QString, Row> out;
        for (const auto &[key, texts] : rows)
            for (int i = 0; i < codes.size(); ++i)
                out[codes[i]][key] = texts[i];
        return out;
    }();
    return table;
}

// Both string types hold UTF-16, so the units are copied without conversion.
icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    // The length is passed because an ICU buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Formats the wall-clock fields of the time as they are, whatever ICU takes as its own time zone.
QString formatWith(const QString &pattern, const icu::Locale &locale, const QDateTime &time)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(toIcu(pattern), locale, status);
    if (U_FAILURE(status))
        return {};
    // The format takes ownership of the zone, so it must not be deleted here.
    format.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    // The same date and time are declared to be UTC and printed in UTC, so no shift occurs: 14:05
    // in a zone two hours ahead of UTC prints as 14:05, not 12:05.
    const QDateTime wall(time.date(), time.time(), Qt::UTC);
    icu::UnicodeString out;
    format.format(static_cast<UDate>(wall.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

} // namespace

KioskStrings::KioskStrings(OrderedJson table, QString language)
    : m_table(std::move(table)), m_language(std::move(language))
{
}

std::optional<QString> KioskStrings::documentText(const QString &code, const QString &key) const
{
    const OrderedJson &row = jsonMember(m_table, code.toStdString().c_str());
    if (!row.is_object())
        return std::nullopt;
    const auto it = row.find(key.toStdString());
    if (it == row.end() || it->is_null())
        return std::nullopt;
    return textForm(*it);
}

// Built-in wording in the visitor's language comes before the document's English: if an Arabic row
// lacks "retry", the built-in Arabic text is shown even when the document has an English one. A
// key without any text shows up as itself, not as a blank.
QString KioskStrings::raw(const QString &key) const
{
    const QString code = uiStringsKey(m_language);
    if (auto text = documentText(code, key))
        return *text;
    const auto &builtIn = builtInTexts();
    if (builtIn.value(code).contains(key))
        return builtIn.value(code).value(key);
    if (auto text = documentText(QStringLiteral("en"), key))
        return *text;
    if (builtIn.value(QStringLiteral("en")).contains(key))
        return builtIn.value(QStringLiteral("en")).value(key);
    return key;
}

QString KioskStrings::t(const QString &key, std::optional<qint64> minutes) const
{
    QString text = raw(key);
    // Without minutes the placeholder stays in the text, so a caller whose key carries one must
    // pass the number.
    if (minutes)
        text.replace(QStringLiteral("{{minutes}}"), QString::number(*minutes));
    return text;
}

QString KioskStrings::plural(qint64 count) const
{
    const QString code = uiStringsKey(m_language);
    const auto form = [&](const char *category) {
        return documentText(code, QStringLiteral("choice.chosen_") + QLatin1String(category));
    };
    QString text;
    // The language's own forms are used only if its row has "other", because that is the form left
    // when the specific one is absent.
    if (const auto other = form("other")) {
        std::optional<QString> chosen;
        // Exact forms for 0, 1 and 2 come before the plural rules, so a document can word them
        // specially where the rules do not: English puts 0 under "other", yet a "zero" form is
        // used if present.
        if (count == 0)
            chosen = form("zero");
        else if (count == 1)
            chosen = form("one");
        else if (count == 2)
            chosen = form("two");
        if (!chosen) {
            UErrorCode status = U_ZERO_ERROR;
            // The rules follow the language and not the document code: German texts are looked up
            // under "gr" but counted as "de".
            std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(gregorianLocaleOf(m_language), status));
            QString category = QStringLiteral("other");
            // select() takes 32 bits, so a larger count is clamped for the choice of form only;
            // the number put into the text stays whole.
            if (U_SUCCESS(status) && rules)
                category =
                    fromIcu(rules->select(static_cast<int32_t>(std::clamp<qint64>(count, INT32_MIN, INT32_MAX))));
            // An absent "two" form gives way to "few" before "other", as for a count of 2 in
            // Arabic.
            if (category == QLatin1String("two"))
                chosen = form("two") ? form("two") : form("few");
            else if (category != QLatin1String("other"))
                chosen = form(category.toLatin1().constData());
        }
        text = chosen.value_or(*other);
    } else {
        // Without an "other" form here or in the English row the result is empty; the built-in
        // texts are not asked.
        text = documentText(QStringLiteral("en"), QStringLiteral("choice.chosen_other")).value_or(QString());
    }
    return text.replace(QStringLiteral("{{count}}"), QString::number(count));
}

// Codes are compared whole, so a tag with a region such as "de-AT" gets the English texts.
QString uiStringsKey(const QString &language)
{
    if (language == QLatin1String("de"))
        return QStringLiteral("gr");
    if (language == QLatin1String("es"))
        return QStringLiteral("sp");
    if (language == QLatin1String("ar") || language == QLatin1String("fr"))
        return language;
    return QStringLiteral("en");
}

QString latinDigits(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // The distance from the block's own zero carries over: U+0663 is 3 past U+0660 and becomes
        // "3". Other characters stay as they are.
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
    }
    return out;
}

QString formatClock(const QDateTime &time, const QString &language)
{
    const icu::Locale locale = gregorianLocaleOf(language);
    if (!hasDateSymbols(locale))
        return formatWith(QStringLiteral("HH:mm"), icu::Locale::getEnglish(), time);
    return latinDigits(formatWith(QStringLiteral("HH:mm"), locale, time));
}

QString formatLongDate(const QDateTime &time, const QString &language)
{
    icu::Locale locale = gregorianLocaleOf(language);
    if (!hasDateSymbols(locale))
        locale = icu::Locale::getEnglish();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return {};
    // The skeleton only names the wanted fields; the generator supplies their order and
    // punctuation for the locale, so day and month may swap places.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMMMMd"), status);
    if (U_FAILURE(status))
        return {};
    return latinDigits(formatWith(fromIcu(pattern), locale, time));
}

// ICU quietly falls back to other data for a locale it does not know, so a created format proves
// nothing. The language the data really came from must match the one asked for; a differing region
// is accepted.
bool hasDateSymbols(const icu::Locale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> probe(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
    if (!probe)
        return false;
    const icu::Locale valid = probe->getLocale(ULOC_VALID_LOCALE, status);
    return U_SUCCESS(status) && valid.getLanguage()[0] != '\0' &&
           std::string(valid.getLanguage()) == std::string(locale.getLanguage());
}

icu::Locale gregorianLocaleOf(const QString &language)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(language.toStdString(), status);
    // A malformed tag gives the root locale, which has no language, so hasDateSymbols refuses it
    // and the date texts turn to English.
    if (U_FAILURE(status))
        return icu::Locale::getRoot();
    // Some locales default to another calendar, such as the Buddhist one for Thai, which would
    // print a different year.
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

} // namespace kiosk
