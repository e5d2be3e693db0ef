#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

#include "kiosk/kioskticketcall.h"

namespace kiosk {

bool voiceSpeaks(const QString &method);
bool voiceRings(const QString &method);

// The language in lower case up to its first "-" or "_"; the kiosk's own "gr" and "sp" are "de" and "es".
QString voiceBase(const QString &language);

// The clip names of a number, or none outside 0 ... 10999.
std::optional<QStringList> numberClipsEn(long long n);
std::optional<QStringList> numberClipsAr(long long n);

// The recorded clips that say the call in the language ("soundsEn/TicketNumber.wav", ...), or none
// when the language has no clips or a number cannot be said with them.
std::optional<QStringList> callClips(const KioskTicketCall &call, const QString &language);

// The sentence the speech engine says for the call in the language.
QString callSentence(const KioskTicketCall &call, const QString &language);

QString arabicNumberWords(long long n);
// Every run of digits in the text said in Arabic words.
QString arabicNumbersIn(const QString &text);

// The speech engine's locale for a language: "en-US", "ar-SA", ...; other bases unchanged.
QString speechLocale(const QString &language);

} // namespace kiosk
