#pragma once

#include <QList>
#include <QString>
#include <Qt>

#include "base/jsontext.h"

// The kiosk's language rules: writing direction, Arabic script, native names, short labels, and the
// font family and weight that a language's texts are drawn in.
namespace kiosk {

// The part of a code before the first "-" or "_", lower-cased.
QString primarySubtag(const QString &code);
// ar, fa, ur, ps, ku, sd, ug.
bool isArabicScript(const QString &code);
// Right to left for the Arabic-script languages, he, yi and dv.
Qt::LayoutDirection dirOf(const QString &code);
// The direction of the first strong (Hebrew, Arabic, Latin, Greek, Cyrillic) character, else the fallback.
Qt::LayoutDirection plainDir(const QString &text, Qt::LayoutDirection fallback);

// The language's own name for itself; the code in upper case when no table knows it (looked up exactly).
QString languageName(const QString &code);
// The language switcher's short label: a few scripts' own short forms, else the code in upper case.
QString languageCodeLabel(const QString &code);

// An operator-written value in a language: a text as it is; from a map, the language's member, else the
// fallback language's, trimmed; anything else "".
QString kioskText(const OrderedJson &value, const QString &language, const QString &fallbackLanguage);

// The weights the application carries of a family; empty for a family it does not carry.
QList<int> carriedWeights(const QString &family);
// The family when the application carries it, else "Noto Sans Arabic" for Arabic script and "Inter".
QString bundledFamily(const QString &family, bool arabic);
// The design's family for the language's script, replaced by a carried one.
QString familyFor(const OrderedJson &design, const QString &language);
// The weight class (100 to 900) that serves a requested weight in a family, by the CSS matching rule
// over the weights carried (400 to 700 for a family not carried).
int cssWeight(const QString &family, int weight);

} // namespace kiosk
