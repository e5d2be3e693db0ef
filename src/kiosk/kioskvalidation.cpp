/*
 * Checks a visitor's answers against a field's type, format and validation rules, and words the
 * result in the visitor's language. validateAnswer runs from the empty check through type and
 * format to the rules, and stops at the first failure. The hint, the file size error and the
 * failure messages share validationMessage and shownValue, so a rule reads the same before and
 * after an answer is given. dateBounds turns the date rules into a range. The "today" of the date
 * rules is a parameter, with overloads that take it from Clock.
 */
#include "kiosk/kioskvalidation.h"

#include <QHash>

#include <cmath>

#include "base/clock.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kioskpattern.h"

namespace kiosk {

namespace {

// One built-in format: its pattern and the message shown when an answer does not match.
struct Format {
    const char *pattern; // null for none
    const char *en;
    const char *ar;
};

// Keyed by format code. The patterns are anchored with \A and \z because they are run as a search,
// which would otherwise accept a matching part of a longer answer. CUSTOM has only a message; its
// pattern has to come from the field.
const QHash<QString, Format> &formatTable()
{
    static const QHash<QString, Format> table = {
        {QStringLiteral("CAPITALS_DIGITS_DASHES"),
         {"\\A[A-Z0-9-]+\\z", "Value must contain only capital letters, digits, and dashes",
          "يجب أن تحتوي القيمة على أحرف كبيرة وأرقام وشرطات فقط"}},
        {QStringLiteral("CUSTOM"),
         {nullptr, "Value does not match the custom format", "القيمة لا تطابق التنسيق المخصص"}},
        {QStringLiteral("DIGITS_ONLY"),
         {"\\A[0-9]+\\z", "Value must contain digits only", "يجب أن تحتوي القيمة على أرقام فقط"}},
        {QStringLiteral("EMAIL"),
         {"\\A[^\\s@]+@[^\\s@]+\\.[^\\s@]+\\z", "Value must be a valid email address",
          "يجب أن تكون القيمة عنوان بريد إلكتروني صالحًا"}},
        {QStringLiteral("EXACTLY_9_DIGITS"),
         {"\\A[0-9]{9}\\z", "Value must contain exactly 9 digits", "يجب أن تحتوي القيمة على 9 أرقام بالضبط"}},
        {QStringLiteral("LETTERS_AND_DIGITS"),
         {"\\A[\\p{L}0-9]+\\z", "Value must contain only letters and digits",
          "يجب أن تحتوي القيمة على أحرف وأرقام فقط"}},
        {QStringLiteral("LETTERS_ONLY"),
         {"\\A\\p{L}+\\z", "Value must contain letters only", "يجب أن تحتوي القيمة على أحرف فقط"}},
        {QStringLiteral("PHONE"),
         {"\\A\\+?[0-9][0-9 ()-]{5,24}\\z", "Value must be a valid phone number", "يجب أن تكون القيمة رقم هاتف صالحًا"}},
    };
    return table;
}

// The nested pairs become a JSON object with the keys "ar" and "en", the same shape
// validationMessage takes from a field or rule.
OrderedJson formatMessageOf(const Format &format)
{
    return OrderedJson{{"ar", format.ar}, {"en", format.en}};
}

struct EffectiveFormat {
    std::optional<QString> pattern;
    OrderedJson message;
};

// An explicit format code wins over the one implied by the field type. Pattern and message are
// then resolved separately, so a field of type EMAIL with its own pattern but no message is
// checked by its pattern and answered with the built-in EMAIL message.
EffectiveFormat effectiveFormat(const KioskRequiredField &field)
{
    std::optional<QString> code = field.formatCode;
    if (!code) {
        if (field.fieldType == QLatin1String("EMAIL"))
            code = QStringLiteral("EMAIL");
        else if (field.fieldType == QLatin1String("PHONE"))
            code = QStringLiteral("PHONE");
        else if (field.fieldType == QLatin1String("DIGITS"))
            code = QStringLiteral("DIGITS_ONLY");
    }
    const auto &table = formatTable();
    // An absent or unknown code gives constEnd, which must not be dereferenced; the two tests
    // below guard that.
    const auto row = code ? table.constFind(*code) : table.constEnd();
    EffectiveFormat out;
    out.pattern = field.formatPattern;
    if (!out.pattern && row != table.constEnd() && row->pattern)
        out.pattern = QString::fromUtf8(row->pattern);
    out.message = field.formatMessage;
    if (out.message.is_null() && row != table.constEnd())
        out.message = formatMessageOf(*row);
    return out;
}

// Compiles each pattern once and keeps the result, a failed compile included. Unlike a field's own
// pattern, one that cannot be compiled or run counts as no match here, so the answer is refused.
// The cache has no lock, so calls have to stay on one thread.
bool matchesPlain(const char *pattern, const QString &text)
{
    static QHash<QString, std::optional<KioskPattern>> cache;
    const QString key = QString::fromLatin1(pattern);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, KioskPattern::compile(key, false));
    return *it && (*it)->search(text).value_or(false);
}

// A date rule's or answer's calendar day.
std::optional<QDate> dayOf(const QString &text)
{
    // Dropping the time of day makes two moments on the same day compare equal in the date rules.
    const auto moment = parseAnswerDate(text);
    return moment ? std::optional<QDate>(moment->date()) : std::nullopt;
}

std::optional<QDate> dayOf(const OrderedJson &value)
{
    if (value.is_null())
        return std::nullopt;
    return dayOf(textForm(value));
}

// Whole numbers print without a decimal part or exponent, so a limit stored as 5.0 reads "5";
// fractions and values from 1e21 up go to realTextForm.
QString numberText(double value)
{
    if (value == std::round(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 0);
    return realTextForm(value);
}

// The shown value of a failed rule (none for the date-in-past and date-in-future rules).
OrderedJson shownValue(const KioskValidationRule &rule, const QString &language)
{
    // A null adds nothing to the sentence in validationMessage, so these rules show their message
    // alone.
    if (rule.ruleCode == QLatin1String("DATE_NOT_IN_PAST") || rule.ruleCode == QLatin1String("DATE_NOT_IN_FUTURE"))
        return nullptr;
    return ruleValueText(rule, language);
}

} // namespace

// Uses steps of 1024 and at most one decimal: 500 gives "500 bytes", 1536 gives "1.5 KB" and
// 1048576 gives "1 MB". Only the unit is translated; the digits are the same in both languages.
QString formatBytes(double count, const QString &language)
{
    const bool arabic = language.startsWith(QLatin1String("ar"));
    double number = count;
    QString unit;
    if (count >= 1048576) {
        number = count / 1048576;
        unit = arabic ? QStringLiteral("ميغابايت") : QStringLiteral("MB");
    } else if (count < 1024) {
        return numberText(count) + QLatin1Char(' ') + (arabic ? QStringLiteral("بايت") : QStringLiteral("bytes"));
    } else {
        number = count / 1024;
        unit = arabic ? QStringLiteral("كيلوبايت") : QStringLiteral("KB");
    }
    const QString digits =
        number == std::floor(number) ? QString::number(number, 'f', 0) : QString::number(number, 'f', 1);
    return digits + QLatin1Char(' ') + unit;
}

// Gives the rule's value in the form a visitor reads: a size of 1048576 becomes "1 MB" and the
// list ["pdf", "jpg"] becomes "PDF, JPG". Other values, and a file size that is no number, keep
// their JSON type, which validationMessage then tells apart.
OrderedJson ruleValueText(const KioskValidationRule &rule, const QString &language)
{
    if (rule.ruleCode == QLatin1String("MAX_FILE_SIZE")) {
        if (const auto size = jnum(rule.ruleValue))
            return formatBytes(std::round(*size), language).toStdString();
    }
    if (rule.ruleValue.is_array()) {
        QStringList items;
        for (const OrderedJson &item : rule.ruleValue)
            items << textForm(item).toUpper();
        return items.join(QStringLiteral(", ")).toStdString();
    }
    return rule.ruleValue;
}

QString validationMessage(const OrderedJson &message, const OrderedJson &value, const QString &language,
                          const QString &fallbackLanguage)
{
    const QString text = localized(message, language, fallbackLanguage);
    // Null and true or false carry nothing to show, so the text stands alone. Otherwise the value
    // follows it: "Minimum length" with 5 gives "Minimum length 5".
    if (value.is_null() || value.is_boolean())
        return text;
    const QString shown = value.is_number() ? numberText(value.get<double>()) : textForm(value);
    return (text + QLatin1Char(' ') + shown).trimmed();
}

// Returns the message to show, or none when the answer is accepted. Text is judged without its
// surrounding spaces.
std::optional<QString> validateAnswer(const KioskRequiredField &field, const AnswerValue &value,
                                      const QString &fallbackLanguage, const QString &language,
                                      const QString &requiredText, const QDate &today)
{
    const auto *textValue = std::get_if<QString>(&value);
    const auto *list = std::get_if<QStringList>(&value);
    const auto *file = std::get_if<KioskFile>(&value);
    // Blank text, an empty selection and a file of zero bytes all count as no answer. An optional
    // field then passes without its rules being run, so a MIN_SELECTIONS of 2 does not refuse an
    // empty list there.
    const bool empty = std::holds_alternative<std::monostate>(value) || (file && file->bytes.isEmpty()) ||
                       (textValue && textValue->trimmed().isEmpty()) || (list && list->isEmpty());
    if (empty)
        return field.isRequired ? std::optional<QString>(requiredText) : std::nullopt;

    // Stays unset for lists and files, which makes the type, format and text rules below skip
    // them.
    const std::optional<QString> answerText = textValue ? std::optional<QString>(textValue->trimmed()) : std::nullopt;
    if (answerText) {
        const QString &type = field.fieldType;
        if (type == QLatin1String("INTEGER") && !matchesPlain("^-?\\d+$", *answerText))
            return validationMessage(formatMessageOf(formatTable()[QStringLiteral("DIGITS_ONLY")]), nullptr, language,
                                     fallbackLanguage);
        // Takes "-12.50" but not "12." or ".5": a decimal point needs digits on both sides.
        if (type == QLatin1String("DECIMAL") && !matchesPlain("^-?\\d+(\\.\\d+)?$", *answerText))
            return validationMessage(formatMessageOf(formatTable()[QStringLiteral("DIGITS_ONLY")]), nullptr, language,
                                     fallbackLanguage);
        // An unreadable date gets the same text as a missing answer.
        if ((type == QLatin1String("DATE") || type == QLatin1String("DATETIME")) && !parseAnswerDate(*answerText))
            return requiredText;

        const EffectiveFormat format = effectiveFormat(field);
        // A pattern that does not compile, or that runs past the matcher's limit, makes no check.
        if (const auto pattern = kioskPattern(format.pattern)) {
            if (pattern->search(*answerText) == false)
                return validationMessage(format.message, nullptr, language, fallbackLanguage);
        }
    }

    // Counts code points rather than UTF-16 units, so an emoji stored as a surrogate pair is one
    // character for the length rules.
    const qsizetype count = answerText ? answerText->toUcs4().size() : 0;
    // Invalid when the answer is no date.
    const QDate answerDay = answerText ? dayOf(*answerText).value_or(QDate()) : QDate();
    // Rules run in the field's order and the first failure decides the message. A rule with an
    // unknown code, an unreadable value or an answer of another kind leaves failed false and so
    // passes.
    for (const KioskValidationRule &rule : field.validations) {
        const QString &code = rule.ruleCode;
        const std::optional<double> number = jnum(rule.ruleValue);
        bool failed = false;
        if (code == QLatin1String("MIN_LENGTH") || code == QLatin1String("MAX_LENGTH")) {
            if (answerText && number)
                failed = code == QLatin1String("MIN_LENGTH") ? count < *number : count > *number;
        } else if (code == QLatin1String("MIN_VALUE") || code == QLatin1String("MAX_VALUE")) {
            const auto given = answerText ? decimalNumber(*answerText) : std::nullopt;
            if (number && given)
                failed = code == QLatin1String("MIN_VALUE") ? *given < *number : *given > *number;
        } else if (code == QLatin1String("DECIMAL_PLACES")) {
            if (answerText && number && answerText->contains(QLatin1Char('.')))
                failed = answerText->size() - answerText->lastIndexOf(QLatin1Char('.')) - 1 > *number;
        } else if (code == QLatin1String("MIN_DATE") || code == QLatin1String("MAX_DATE")) {
            const QDate bound = dayOf(rule.ruleValue).value_or(QDate());
            if (answerDay.isValid() && bound.isValid())
                failed = code == QLatin1String("MIN_DATE") ? answerDay < bound : answerDay > bound;
        } else if (code == QLatin1String("DATE_NOT_IN_PAST") || code == QLatin1String("DATE_NOT_IN_FUTURE")) {
            if (answerDay.isValid())
                failed = code == QLatin1String("DATE_NOT_IN_PAST") ? answerDay < today : answerDay > today;
        } else if (code == QLatin1String("MIN_SELECTIONS") || code == QLatin1String("MAX_SELECTIONS")) {
            if (list && number)
                failed = code == QLatin1String("MIN_SELECTIONS") ? list->size() < *number : list->size() > *number;
        } else if (code == QLatin1String("MAX_FILE_SIZE")) {
            if (file && number)
                failed = static_cast<double>(file->bytes.size()) > *number;
        } else if (code == QLatin1String("ALLOWED_EXTENSIONS")) {
            // The list is asked of the field, not read from this rule's value; an empty list
            // allows every extension.
            const QStringList allowed = field.allowedExtensions();
            if (file && !allowed.isEmpty())
                failed = !allowed.contains(file->extension());
        }
        if (failed)
            return validationMessage(rule.validationMessage, shownValue(rule, language), language, fallbackLanguage);
    }
    return std::nullopt;
}

std::optional<QString> validateAnswer(const KioskRequiredField &field, const AnswerValue &value,
                                      const QString &fallbackLanguage, const QString &language,
                                      const QString &requiredText)
{
    return validateAnswer(field, value, fallbackLanguage, language, requiredText, Clock::instance()->now().date());
}

// Uses the first MAX_FILE_SIZE rule with a readable number, and the size shown is then the rule's,
// not `limit`. Without such a rule the result is only the formatted limit, such as "5 MB" for
// 5242880.
QString fileSizeError(const KioskRequiredField &field, qint64 limit, const QString &fallbackLanguage,
                      const QString &language)
{
    for (const KioskValidationRule &rule : field.validations)
        if (rule.ruleCode == QLatin1String("MAX_FILE_SIZE") && jnum(rule.ruleValue))
            return validationMessage(rule.validationMessage, shownValue(rule, language), language, fallbackLanguage);
    return formatBytes(static_cast<double>(limit), language);
}

// Lists what the field expects before anything is entered: the format message first, then the
// rules in order, joined into one line. Empty texts are left out and a rule text already listed is
// not repeated.
QString fieldValidationHint(const KioskRequiredField &field, const QString &fallbackLanguage, const QString &language)
{
    QStringList lines;
    const QString formatLine = validationMessage(effectiveFormat(field).message, nullptr, language, fallbackLanguage);
    if (!formatLine.isEmpty())
        lines << formatLine;
    for (const KioskValidationRule &rule : field.validations) {
        const QString line =
            validationMessage(rule.validationMessage, shownValue(rule, language), language, fallbackLanguage);
        if (!line.isEmpty() && !lines.contains(line))
            lines << line;
    }
    return lines.join(QStringLiteral(" · "));
}

// Narrows the range with every date rule, keeping the latest lower bound and the earliest upper
// one. With today 10 May, a MIN_DATE of 3 May and DATE_NOT_IN_PAST give 10 May as the earliest
// day. Both ends are inclusive, as in validateAnswer, and a side without a rule stays unset. The
// two ends are not compared, so contradicting rules can return an earliest day after the latest.
std::pair<std::optional<QDate>, std::optional<QDate>> dateBounds(const KioskRequiredField &field, const QDate &today)
{
    std::optional<QDate> earliest;
    std::optional<QDate> latest;
    // While no bound is set yet, both helpers return the new day.
    const auto later = [](std::optional<QDate> a, QDate b) { return a && *a > b ? *a : b; };
    const auto earlier = [](std::optional<QDate> a, QDate b) { return a && *a < b ? *a : b; };
    for (const KioskValidationRule &rule : field.validations) {
        // None for a missing or unreadable value, in which case a MIN_DATE or MAX_DATE rule sets
        // no bound. The two rules relative to today do not need it.
        const auto day = dayOf(rule.ruleValue);
        if (rule.ruleCode == QLatin1String("MIN_DATE") && day)
            earliest = later(earliest, *day);
        else if (rule.ruleCode == QLatin1String("MAX_DATE") && day)
            latest = earlier(latest, *day);
        else if (rule.ruleCode == QLatin1String("DATE_NOT_IN_PAST"))
            earliest = later(earliest, today);
        else if (rule.ruleCode == QLatin1String("DATE_NOT_IN_FUTURE"))
            latest = earlier(latest, today);
    }
    return {earliest, latest};
}

std::pair<std::optional<QDate>, std::optional<QDate>> dateBounds(const KioskRequiredField &field)
{
    return dateBounds(field, Clock::instance()->now().date());
}

} // namespace kiosk
