#pragma once

#include <QString>
#include <QStringList>

// The survey's own interface texts in English and Arabic. Any other language, and a key missing
// from a language, reads the English text.
struct Copy {
    // "{0}", "{1}", ... are replaced everywhere by the text at that index; placeholders without a
    // text stay as they are. An unknown key gives the empty text.
    static QString of(const QString &language, const QString &key, const QStringList &args = {});
    // The keys of the table, in its order.
    static QStringList keys();
};
