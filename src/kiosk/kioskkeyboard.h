#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "base/jsontext.h"
#include "kiosk/keypress.h"

namespace kiosk {

class KioskStrings;

// What the kiosk's own keyboard shows and sends: its rows of keys for the kind, page and keyboard
// language, and the press each tap makes. The view only places and draws the keys.
enum class KeyboardKind { letters, digits, reference };
enum class KeyAct { character, shift, del, clear, symbols, accents, language, space, next, gap };
enum class KeyboardPage { letters, symbols, accents };

struct KeyCap {
    KeyAct act = KeyAct::character;
    // What a character key types; "" for keys that type nothing.
    QString text;
    // Width weight; character keys are 1.0.
    double units = 1.0;
    std::optional<QString> label;

    bool operator==(const KeyCap &) const = default;
};

struct KeyboardOptions {
    KeyboardKind kind = KeyboardKind::letters;
    QString nextLabel;
    // The digits pad's bottom-left key ("." or "+"); none gives a clear key.
    std::optional<QString> extraKey;
    bool englishOnly = false;
    bool lettersOnly = false;
    bool canSubmit = true;
};

// The configuration's languages, then the kiosk language and "en", each once; languages other than
// "en" only when they have a layout of their own.
QStringList offeredKeyboardLanguages(const OrderedJson &configLanguages, const QString &kioskLanguage);

class KioskKeyboardModel {
public:
    // languages: the configuration's `languages` list; strings: the texts of the kiosk language.
    KioskKeyboardModel(const OrderedJson &languages, const KioskStrings &strings, KeyboardOptions options);

    const QString &keyboardLanguage() const { return m_language; }
    const QStringList &offeredLanguages() const { return m_offered; }
    bool shiftOn() const { return m_shiftOn; }
    KeyboardPage page() const { return m_page; }

    // Top to bottom, each in reading order (mirrored when rightToLeft()).
    QList<QList<KeyCap>> rows() const;
    // Only a letters keyboard on the letters page of a right-to-left layout runs right to left.
    bool rightToLeft() const;
    // The text drawn on a key: its label, else the character as a tap would type it.
    QString shownText(const KeyCap &key) const;
    // Applies a tap: the press to send, if any, after changing shift, page or language.
    std::optional<KeyPress> press(const KeyCap &key);

    // Forgets the keyboard language last chosen, which otherwise lasts until the process ends.
    static void resetLastLanguageForTests();

private:
    QList<QList<KeyCap>> letterRows(const QStringList &rows, bool showShift) const;
    QString typedText(const KeyCap &key) const;
    void nextLanguage();

    KeyboardOptions m_options;
    QString m_symbolsLabel;
    QString m_clearLabel;
    QString m_kioskLanguage;
    QStringList m_offered;
    QString m_language;
    bool m_shiftOn = false;
    KeyboardPage m_page = KeyboardPage::letters;
};

} // namespace kiosk
