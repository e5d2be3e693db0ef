#include "kiosk/keypress.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kiosk {

namespace {

// Positions of the code unit boundaries before `caret`: one unit, or two for a surrogate pair.
int codePointBefore(const QString &text, int caret)
{
    if (caret >= 2 && text.at(caret - 1).isLowSurrogate() && text.at(caret - 2).isHighSurrogate())
        return 2;
    return 1;
}

} // namespace

EditingValue editValue(const EditingValue &value, const KeyPress &press)
{
    const int length = static_cast<int>(value.text.size());
    int start = value.selectionStart;
    int end = value.selectionEnd;
    if (start < 0 || end < 0)
        start = end = length;
    start = std::min(start, length);
    end = std::min(end, length);
    if (start > end)
        std::swap(start, end);

    if (std::holds_alternative<NextKey>(press))
        return value;
    if (std::holds_alternative<ClearKey>(press))
        return EditingValue{QString(), -1, -1};

    QString text = value.text;
    int caret = start;
    if (std::holds_alternative<DeleteKey>(press)) {
        if (start != end) {
            text.remove(start, end - start);
        } else if (caret > 0) {
            const int units = codePointBefore(text, caret);
            text.remove(caret - units, units);
            caret -= units;
        }
    } else if (const auto *key = std::get_if<CharKey>(&press)) {
        text.replace(start, end - start, key->text);
        caret = start + static_cast<int>(key->text.size());
    }
    return EditingValue{text, caret, caret};
}

QString keyUpper(const QString &text, bool cased, bool turkic)
{
    if (!cased)
        return text;
    icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
    // The Turkish casing rules differ from the root ones only for the dotted and dotless i.
    u.toUpper(turkic ? icu::Locale("tr") : icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
}

CharKey charKeyPress(const QString &keyText, bool shiftOn, bool cased, bool turkic)
{
    QString text = shiftOn ? keyUpper(keyText, cased, turkic) : keyText;
    if (text.startsWith(QChar(0x25CC)))
        text.remove(0, 1);
    return CharKey{text};
}

QString withoutLastCodePoint(const QString &text)
{
    if (text.isEmpty())
        return text;
    const int size = static_cast<int>(text.size());
    return text.left(size - codePointBefore(text, size));
}

} // namespace kiosk
