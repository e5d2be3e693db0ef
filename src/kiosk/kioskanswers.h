#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

#include "base/jsontext.h"

// The questions a service asks before a ticket, the visitor's answers to them and the texts those
// answers become.
namespace kiosk {

class KioskStrings;

// A chosen file: its name as the picker reports it and its whole content.
struct KioskFile {
    QString fileName;
    QByteArray bytes;

    // After the last ".", lower-cased; "" when the name has no ".".
    QString extension() const;
    QString mimeType() const;
    QString dataUri() const;
};

// The extension of a file name, as KioskFile::extension reads it.
QString fileExtension(const QString &fileName);

struct KioskFieldOption {
    QString value;
    OrderedJson label; // a text or a value in several languages
};

struct KioskValidationRule {
    QString ruleCode; // upper case
    OrderedJson ruleValue;
    OrderedJson validationMessage; // a message in several languages, or null
};

// One question of a service, as the services payload gives it.
struct KioskRequiredField {
    QString id;
    QString serviceRequiredDataId;
    std::optional<QString> queueBranchServiceId;
    OrderedJson fieldName;
    QString fieldType; // upper case
    std::optional<QString> formatCode;
    std::optional<QString> formatPattern;
    OrderedJson formatMessage;
    bool isRequired = false;
    bool isActive = true;
    std::vector<KioskFieldOption> options;
    std::vector<KioskValidationRule> validations;

    // The numeric value of the first rule with that code.
    std::optional<double> rule(const QString &code) const;
    // Accepted file extensions, lower case and without the dot; empty when any type is accepted.
    QStringList allowedExtensions() const;
    bool isSingleChoice() const;
};

// An answer: none, a text, the chosen option values, yes or no, or a file.
using AnswerValue = std::variant<std::monostate, QString, QStringList, bool, KioskFile>;

enum class AnswerKind { text, digits, date, dateTime, several, yesNo, file };

AnswerKind answerKind(const KioskRequiredField &field);
QString toText(AnswerKind kind);

struct KioskAnswer {
    KioskRequiredField field;
    AnswerValue value;

    // Nothing, a text of length zero or an empty list.
    bool isEmpty() const;
};

// The text an answer is sent as in a ticket request.
QString answerValue(const AnswerValue &value);

// One line of display text for an answer (none for a field without one): "—" when unanswered.
QString answerTextIn(const std::optional<KioskAnswer> &answer, const KioskStrings &strings, const QString &language,
                     const QString &fallbackLanguage);

// A text from the server in the visitor's language: plain text as it is; a map (or a list of
// {languageCode, text}, or the JSON text of either) resolved under the language, the fallback
// language, then any language.
QString localized(const OrderedJson &value, const QString &language, const QString &fallbackLanguage);
// An ISO 8601 date or date-time in a non-empty text (local time unless it names a zone).
std::optional<QDateTime> parseAnswerDate(const AnswerValue &value);
std::optional<QDateTime> parseAnswerDate(const QString &text);

} // namespace kiosk
