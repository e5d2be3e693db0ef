#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The letters page of the kiosk keyboard for each language: its rows, case, direction, extra
// punctuation on the symbols page and the label of the key back to the letters.
namespace kiosk {

struct KbLayout {
    // Top to bottom; key texts separated by single spaces.
    QStringList rows;
    bool cased = false;
    // Shown instead of rows while shift is on (only Thai has them).
    std::optional<QStringList> shiftRows;
    bool rtl = false;
    QString punctuation;
    QString pageLabel;
    // "i" upper-cases to "İ" and "ı" to "I".
    bool turkic = false;
    bool accents = false;

    // A key text in upper case: unchanged without case, Turkic i rules, else the full Unicode upper case.
    QString upper(const QString &text) const;
};

// The layout for a language code (its primary subtag); never fails. Languages with neither a layout
// nor an accent row of their own get the one English layout object, which callers may compare by
// address. Layouts are built once and live until the process ends.
const KbLayout &kbLayoutFor(const QString &code);

} // namespace kiosk
