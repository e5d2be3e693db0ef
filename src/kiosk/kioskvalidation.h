#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <utility>

#include "kiosk/kioskanswers.h"

// Whether an answer to a service's question is acceptable, and the texts around that: the hint under
// a field, the days the calendar may offer, file sizes. Nothing here throws on server data.
namespace kiosk {

// The error the visitor sees (possibly an empty text, which still refuses the answer), or none when
// the answer is acceptable. `today` is the local date the date rules compare with.
std::optional<QString> validateAnswer(const KioskRequiredField &field, const AnswerValue &value,
                                      const QString &fallbackLanguage, const QString &language,
                                      const QString &requiredText, const QDate &today);
// The same against the kiosk clock's date.
std::optional<QString> validateAnswer(const KioskRequiredField &field, const AnswerValue &value,
                                      const QString &fallbackLanguage, const QString &language,
                                      const QString &requiredText);

// The error for a file the picker refused by its size before reading it: the field's "MAX_FILE_SIZE"
// message with its size, or the size limit alone when the field sets none.
QString fileSizeError(const KioskRequiredField &field, qint64 limit, const QString &fallbackLanguage,
                      const QString &language);

// The field's format message and its rules' messages, joined by " · ".
QString fieldValidationHint(const KioskRequiredField &field, const QString &fallbackLanguage, const QString &language);
// Earliest and latest day a date answer may take; none where unbounded.
std::pair<std::optional<QDate>, std::optional<QDate>> dateBounds(const KioskRequiredField &field, const QDate &today);
std::pair<std::optional<QDate>, std::optional<QDate>> dateBounds(const KioskRequiredField &field);

// The value shown after a rule's message: a size text for "MAX_FILE_SIZE", list items upper-cased
// and joined, else the rule value as it is.
OrderedJson ruleValueText(const KioskValidationRule &rule, const QString &language);
// "512 bytes", "12 KB", "1.5 MB" (Arabic units for Arabic).
QString formatBytes(double count, const QString &language);
// The message in the language, then one space and the value when there is one (whole numbers
// without decimals).
QString validationMessage(const OrderedJson &message, const OrderedJson &value, const QString &language,
                          const QString &fallbackLanguage);

} // namespace kiosk
