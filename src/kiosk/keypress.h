#pragma once

#include <QString>

#include <variant>

// What the kiosk's own keyboard sends, and how a press edits a text field's value.
namespace kiosk {

// The text to insert: usually one character; a space, a combining mark or two characters also occur.
struct CharKey {
    QString text;
};
struct DeleteKey {};
struct ClearKey {};
struct NextKey {};

using KeyPress = std::variant<CharKey, DeleteKey, ClearKey, NextKey>;

// A field's text with its selection (UTF-16 positions); a negative position means no selection.
struct EditingValue {
    QString text;
    int selectionStart = -1;
    int selectionEnd = -1;

    bool operator==(const EditingValue &) const = default;
};

// The value after a press: the selection replaced or the character inserted at the caret, one code
// point deleted before the caret, or everything cleared; the selection collapsed after the edit.
EditingValue editValue(const EditingValue &value, const KeyPress &press);

// A key text in upper case: unchanged for a script without case, Turkic dotted and dotless i where
// the layout says so, otherwise the full Unicode upper case (which may lengthen the text).
QString keyUpper(const QString &text, bool cased, bool turkic);
// The press of a character key: upper-cased while shift is on, without the dotted circle that shows
// a combining mark on its key.
CharKey charKeyPress(const QString &keyText, bool shiftOn, bool cased, bool turkic);

// Removes the last code point of a text (a surrogate pair counts as one).
QString withoutLastCodePoint(const QString &text);

} // namespace kiosk
