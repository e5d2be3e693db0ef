#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "base/jsontext.h"

// The kiosk's fixed interface texts in the visitor's language, and the clock and date texts.
namespace kiosk {

class KioskStrings {
public:
    // table: the UI-strings document, {document language code: {key: text}}.
    KioskStrings(OrderedJson table, QString language);

    const QString &language() const { return m_language; }
    // The text of a key; with minutes, every "{{minutes}}" replaced by the number.
    QString t(const QString &key, std::optional<qint64> minutes = std::nullopt) const;
    // Document text in the language, the built-in text, the English document text, the built-in English
    // text, else the key itself.
    QString raw(const QString &key) const;
    // The chosen-options count text under the language's plural rules, "{{count}}" replaced.
    QString plural(qint64 count) const;

private:
    std::optional<QString> documentText(const QString &code, const QString &key) const;

    OrderedJson m_table;
    QString m_language;
};

// The document code of a kiosk language: "de" "gr", "es" "sp", "en", "ar" and "fr" themselves, else "en".
QString uiStringsKey(const QString &language);
// Arabic-Indic and Extended Arabic-Indic digits as ASCII digits.
QString latinDigits(const QString &text);
// "HH:mm" in the language's locale, with ASCII digits.
QString formatClock(const QDateTime &time, const QString &language);
// Year, full month name and day in the language's order and words, with ASCII digits.
QString formatLongDate(const QDateTime &time, const QString &language);

} // namespace kiosk
