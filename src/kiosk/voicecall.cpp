/*
 * Turns a ticket call into something audible, either a list of recorded clips or a sentence for a
 * speech engine. Both ways first reduce the language with voiceBase(). callClips() covers English
 * and Arabic and splits numbers into clip names through numberGroups(), while callSentence() fills
 * in a phrase table and, for Arabic, replaces digits with words through arabicNumbersIn(). The
 * functions keep no state between calls beyond constant tables and compiled patterns.
 */
#include "kiosk/voicecall.h"

#include <QRegularExpression>

#include <array>

namespace kiosk {

namespace {

// A whole number of plain decimal digits, nothing else: no sign, no blanks, no overflow.
std::optional<long long> wholeNumber(const QString &text)
{
    // Eighteen digits stay below the limit of long long, so the loop cannot overflow. Leading
    // zeros are accepted: "007" gives 7.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Splits a number into the names of the clips that say it, in speaking order. 1234 gives 1000,
// 200, 30, 4 in English and 1000, and, 200, and, 4, and, 30 in Arabic, where the units come before
// the tens.
QStringList numberGroups(long long n, bool arabic)
{
    // Zero fills none of the groups below, and splitting the empty join would give one empty clip
    // name.
    if (n == 0)
        return {QStringLiteral("0")};
    QStringList groups;
    const long long thousands = n / 1000;
    const long long hundreds = (n / 100) % 10;
    const long long last = n % 100;
    if (thousands > 0)
        groups << QStringList{QString::number(thousands * 1000)};
    if (hundreds > 0)
        groups << QStringList{QString::number(hundreds * 100)};
    QStringList tail;
    // Numbers from 1 to 19 have a clip of their own; from 20 on, tens and units are separate clips
    // unless the units are zero.
    if (last > 0 && last < 20) {
        tail << QString::number(last);
    } else if (last >= 20) {
        const long long units = last % 10;
        const long long tens = last - units;
        if (units == 0)
            tail << QString::number(tens);
        else if (arabic)
            tail << QString::number(units) << QStringLiteral("and") << QString::number(tens);
        else
            tail << QString::number(tens) << QString::number(units);
    }
    // The tail goes in as a single group with line breaks inside, so the join below puts "and"
    // between groups only, and the split then yields single names.
    if (!tail.isEmpty())
        groups << tail.join(QLatin1Char('\n'));
    if (!arabic)
        return groups.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
    return groups.join(QStringLiteral("\nand\n")).split(QLatin1Char('\n'));
}

struct Phrases {
    const char16_t *base;
    const char16_t *ticket;
    const char16_t *go;
    const char16_t *counter;
};

// The first entry is the fallback of callSentence() for a language without phrases, so English
// must stay first.
constexpr std::array<Phrases, 5> kPhrases{{
    {u"en", u"Ticket number", u"please proceed to", u"counter"},
    {u"ar", u"التذكرة رقم", u"يرجى التوجه إلى", u"الشباك"},
    {u"fr", u"Ticket numéro", u"veuillez vous présenter au", u"guichet"},
    {u"de", u"Ticketnummer", u"bitte gehen Sie zu", u"Schalter"},
    {u"es", u"Turno número", u"por favor diríjase a", u"ventanilla"},
}};

// Indexed by the number itself, 0 to 19, so the order is part of the meaning.
constexpr std::array<const char16_t *, 20> kOnes{u"صفر",      u"واحد",    u"اثنان",    u"ثلاثة",      u"أربعة",
                                                 u"خمسة",     u"ستة",     u"سبعة",     u"ثمانية",     u"تسعة",
                                                 u"عشرة",     u"أحد عشر", u"اثنا عشر", u"ثلاثة عشر",  u"أربعة عشر",
                                                 u"خمسة عشر", u"ستة عشر", u"سبعة عشر", u"ثمانية عشر", u"تسعة عشر"};
// Indexed by the hundreds digit; the empty entry 0 is not read, because arabicNumberWords() skips
// a zero digit.
constexpr std::array<const char16_t *, 10> kHundreds{u"",       u"مئة",   u"مئتان",  u"ثلاثمئة", u"أربعمئة",
                                                     u"خمسمئة", u"ستمئة", u"سبعمئة", u"ثمانمئة", u"تسعمئة"};
// Indexed by the tens digit; entries 0 and 1 stay empty because numbers below 20 come from kOnes.
constexpr std::array<const char16_t *, 10> kTens{u"",      u"",     u"عشرون", u"ثلاثون", u"أربعون",
                                                 u"خمسون", u"ستون", u"سبعون", u"ثمانون", u"تسعون"};

} // namespace

// Prefix "A" and number "12" give "A 12". With a blank number the ticket reference is returned
// instead, even if there is a prefix.
QString KioskTicketCall::spokenTicket() const
{
    const QString number = ticketNumber.trimmed();
    if (number.isEmpty())
        return ticketReference;
    const QString prefix = ticketPrefix.trimmed();
    return prefix.isEmpty() ? number : prefix + QLatin1Char(' ') + number;
}

// Case does not matter. "both" satisfies this and voiceRings(); a method that neither knows makes
// both false.
bool voiceSpeaks(const QString &method)
{
    const QString m = method.toLower();
    return m == QLatin1String("ticketandcounternumbers") || m == QLatin1String("both");
}

bool voiceRings(const QString &method)
{
    const QString m = method.toLower();
    return m == QLatin1String("ring") || m == QLatin1String("both");
}

QString voiceBase(const QString &language)
{
    QString base = language.toLower();
    const qsizetype cut = base.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    if (cut >= 0)
        base.truncate(cut);
    // Compared after the cut, so a region suffix does not hide the kiosk's own codes: "GR_x" also
    // becomes "de".
    if (base == QLatin1String("gr"))
        return QStringLiteral("de");
    if (base == QLatin1String("sp"))
        return QStringLiteral("es");
    return base;
}

std::optional<QStringList> numberClipsEn(long long n)
{
    // The thousands are one clip name, so this limit keeps them between 1000 and 10000; 10999
    // gives 10000, 900, 90, 9.
    if (n < 0 || n >= 11000)
        return std::nullopt;
    return numberGroups(n, false);
}

std::optional<QStringList> numberClipsAr(long long n)
{
    if (n < 0 || n >= 11000)
        return std::nullopt;
    return numberGroups(n, true);
}

// All or nothing: one number that cannot be said drops the whole list, so a call is not played in
// part. Ticket 42 at counter 3 in English gives TicketNumber, 40, 2, PleaseProceedToCounter and 3,
// each as a .wav path under soundsEn.
std::optional<QStringList> callClips(const KioskTicketCall &call, const QString &language)
{
    const QString base = voiceBase(language);
    QString folder;
    if (base == QLatin1String("en"))
        folder = QStringLiteral("soundsEn");
    else if (base == QLatin1String("ar"))
        folder = QStringLiteral("soundsAr");
    else
        return std::nullopt;
    const bool arabic = base == QLatin1String("ar");
    const auto clipsOf = [arabic](long long n) { return arabic ? numberClipsAr(n) : numberClipsEn(n); };

    const std::optional<long long> ticket = wholeNumber(call.ticketNumber.trimmed());
    if (!ticket)
        return std::nullopt;
    const std::optional<QStringList> ticketClips = clipsOf(*ticket);
    if (!ticketClips)
        return std::nullopt;
    QStringList names{QStringLiteral("TicketNumber")};
    names << *ticketClips;
    const QString counterText = call.servicePointNumber.trimmed();
    // A call without a counter number is still valid and announces the ticket alone.
    if (!counterText.isEmpty()) {
        const std::optional<long long> counter = wholeNumber(counterText);
        if (!counter)
            return std::nullopt;
        const std::optional<QStringList> counterClips = clipsOf(*counter);
        if (!counterClips)
            return std::nullopt;
        names << QStringLiteral("PleaseProceedToCounter") << *counterClips;
    }
    QStringList paths;
    for (const QString &name : std::as_const(names))
        paths << folder + QLatin1Char('/') + name + QStringLiteral(".wav");
    return paths;
}

// Prefix "A", number "12" and counter "3" in English give "Ticket number A 12, please proceed to
// counter 3". Blank parts are left out together with their separator.
QString callSentence(const KioskTicketCall &call, const QString &language)
{
    const QString base = voiceBase(language);
    const Phrases *phrases = &kPhrases[0];
    for (const Phrases &p : kPhrases) {
        if (base == QStringView(p.base))
            phrases = &p;
    }
    const bool arabic = base == QLatin1String("ar");
    const auto say = [arabic](const QString &text) { return arabic ? arabicNumbersIn(text) : text; };

    QString place;
    const QString name = call.servicePointName.trimmed();
    // A service point's name takes precedence over its number and is said without the word for
    // counter.
    if (!name.isEmpty())
        place = say(name);
    else if (!call.servicePointNumber.trimmed().isEmpty())
        place = QString::fromUtf16(phrases->counter) + QLatin1Char(' ') + say(call.servicePointNumber);

    QStringList parts{QString::fromUtf16(phrases->ticket) + QLatin1Char(' ') + say(call.spokenTicket())};
    if (!place.isEmpty())
        parts << QString::fromUtf16(phrases->go) + QLatin1Char(' ') + place;
    const QString location = call.servicePointLocation.trimmed();
    if (!location.isEmpty())
        parts << location;
    return parts.join(arabic ? QStringLiteral("، ") : QStringLiteral(", "));
}

// Joins thousands, hundreds and the rest with the Arabic "and", which is written onto the
// following word. Numbers outside 0 to 999999 come back as digits.
QString arabicNumberWords(long long n)
{
    if (n < 0 || n > 999999)
        return QString::number(n);
    if (n < 20)
        return QString::fromUtf16(kOnes[std::size_t(n)]);
    QStringList parts;
    // The noun for thousand changes with the count: one and two have forms of their own, 3 to 10
    // take the plural, and larger counts the singular. The recursive call gets at most 999, so it
    // does not recurse again.
    const long long t = n / 1000;
    if (t == 1)
        parts << QStringLiteral("ألف");
    else if (t == 2)
        parts << QStringLiteral("ألفان");
    else if (t >= 3 && t <= 10)
        parts << arabicNumberWords(t) + QStringLiteral(" آلاف");
    else if (t > 10)
        parts << arabicNumberWords(t) + QStringLiteral(" ألف");
    const long long h = (n / 100) % 10;
    if (h > 0)
        parts << QString::fromUtf16(kHundreds[std::size_t(h)]);
    const long long a = n % 100;
    if (a > 0 && a < 20) {
        parts << QString::fromUtf16(kOnes[std::size_t(a)]);
    } else if (a >= 20) {
        const long long u = a % 10;
        const QString tens = QString::fromUtf16(kTens[std::size_t(a / 10)]);
        // Units come before tens: 25 is said as five and twenty.
        parts << (u == 0 ? tens : QString::fromUtf16(kOnes[std::size_t(u)]) + QStringLiteral(" و") + tens);
    }
    return parts.join(QStringLiteral(" و"));
}

// Copies the text between digit runs and replaces each run. Only the digits 0 to 9 count, and a
// run above 999999 stays in digits because arabicNumberWords() returns it so.
QString arabicNumbersIn(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString out;
    qsizetype from = 0;
    for (auto it = digits.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        bool ok = false;
        const long long value = m.captured().toLongLong(&ok);
        // A run too long for a whole number is said digit by digit as it stands.
        out += QLatin1Char(' ') + (ok ? arabicNumberWords(value) : m.captured()) + QLatin1Char(' ');
        from = m.capturedEnd();
    }
    out += text.mid(from);
    // The blanks put around each number separate it from letters beside it, as in "A12"; doubled
    // ones are merged here, as are blanks already in the text.
    return out.replace(blanks, QStringLiteral(" ")).trimmed();
}

// voiceBase() drops the region first, so "en-GB" also gives "en-US", and "sp" gives "es-ES".
QString speechLocale(const QString &language)
{
    const QString base = voiceBase(language);
    static const QHash<QString, QString> locales{{QStringLiteral("en"), QStringLiteral("en-US")},
                                                 {QStringLiteral("ar"), QStringLiteral("ar-SA")},
                                                 {QStringLiteral("fr"), QStringLiteral("fr-FR")},
                                                 {QStringLiteral("de"), QStringLiteral("de-DE")},
                                                 {QStringLiteral("es"), QStringLiteral("es-ES")}};
    return locales.value(base, base);
}

} // namespace kiosk
