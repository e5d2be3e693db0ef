/*
 * Turns a failed ticket or check-in request into one sentence for the visitor. ticketErrorMessage
 * maps the server's error to a Key through kCodes, then looks that Key up in kSentences for the
 * wanted language. Errors without an API answer, and those kCodes does not know, end in a general
 * sentence. A wrong-branch error is refined further when the server's message names the branch.
 */
#include "kiosk/kioskticketerrors.h"

#include <QRegularExpression>

namespace kiosk {

namespace {

// wrongBranchNamed has no row in kCodes: ticketErrorMessage picks it once a branch name is found.
// A new Key needs a row in kSentences, or its sentence comes out empty.
enum class Key {
    notFound,
    wrongBranch,
    wrongBranchNamed,
    alreadyCheckedIn,
    windowInvalid,
    queueFull,
    dailyLimit,
    generalCheckIn,
    generalTicket
};

struct Sentence {
    Key key;
    const char *en;
    const char *ar;
};

// clang-format off
constexpr Sentence kSentences[] = {
    {Key::notFound, "We couldn't find this booking. Please check the booking number.",
     "لم نتمكن من العثور على هذا الحجز. يرجى التحقق من رقم الحجز."},
    {Key::wrongBranch, "This booking is for another branch.", "هذا الحجز خاص بفرع آخر."},
    {Key::wrongBranchNamed, "This booking is for the {branch} branch.", "هذا الحجز خاص بفرع {branch}."},
    {Key::alreadyCheckedIn, "This booking has already been checked in.", "تم تسجيل الوصول لهذا الحجز مسبقاً."},
    {Key::windowInvalid,
     "This booking can't be checked in right now. Please check your booking time or ask our staff.",
     "لا يمكن تسجيل الوصول لهذا الحجز الآن. يرجى التحقق من موعد حجزك أو مراجعة أحد موظفينا."},
    {Key::queueFull, "The queue for this service is full right now. Please try again shortly or ask our staff.",
     "قائمة الانتظار لهذه الخدمة ممتلئة حالياً. يرجى المحاولة بعد قليل أو مراجعة أحد موظفينا."},
    {Key::dailyLimit, "No more tickets are available for this service today. Please ask our staff.",
     "لا تتوفر تذاكر أخرى لهذه الخدمة اليوم. يرجى مراجعة أحد موظفينا."},
    {Key::generalCheckIn, "Sorry, we couldn't check you in. Please ask our staff for help.",
     "عذراً، لم نتمكن من تسجيل وصولك. يرجى مراجعة أحد موظفينا للمساعدة."},
    {Key::generalTicket, "Sorry, we couldn't issue your ticket. Please ask our staff for help.",
     "عذراً، لم نتمكن من إصدار تذكرتك. يرجى مراجعة أحد موظفينا للمساعدة."},
};
// clang-format on

struct CodeKey {
    int code;
    const char *codeText;
    Key key;
};

constexpr CodeKey kCodes[] = {
    {7009, "OnlineBookingNotFound", Key::notFound},
    {7021, "OnlineBookingWrongBranch", Key::wrongBranch},
    {7010, "OnlineBookingAlreadyCheckedIn", Key::alreadyCheckedIn},
    {7011, "OnlineBookingCheckInWindowInvalid", Key::windowInvalid},
    {6113, "TicketQueueFull", Key::queueFull},
    {6114, "TicketDailyLimitReached", Key::dailyLimit},
};

// Only the primary tags "ar" and "en" themselves have sentences; every other language reads English.
QString sentence(Key key, const QString &language)
{
    // Cuts the region off, so "ar-SA" and "ar_SA" both read as "ar". The comparison is
    // case-sensitive: "AR" gets English.
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    const QString primary = language.section(separator, 0, 0);
    for (const Sentence &s : kSentences) {
        if (s.key == key)
            return QString::fromUtf8(primary == QLatin1String("ar") ? s.ar : s.en);
    }
    return QString();
}

// An unknown number does not end the search: a code missing from the table together with the text
// "TicketQueueFull" still gives queueFull. The text has to match exactly, case included.
std::optional<Key> keyFor(const KioskApiException &e)
{
    if (e.code) {
        for (const CodeKey &c : kCodes) {
            if (c.code == *e.code)
                return c.key;
        }
    }
    if (e.codeText) {
        for (const CodeKey &c : kCodes) {
            if (*e.codeText == QLatin1String(c.codeText))
                return c.key;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> branchNameIn(const QString &message)
{
    // The lazy group stops at the first " branch" after the name, so "for the Riverside branch,
    // not the Hill branch" gives "Riverside".
    static const QRegularExpression pattern(QStringLiteral("for the (.+?) branch"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    const QString name = match.captured(1).trimmed();
    // A name made only of spaces counts as none, which keeps a blank out of the sentence.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString ticketErrorMessage(const KioskError &error, const QString &language, bool checkIn)
{
    const Key general = checkIn ? Key::generalCheckIn : Key::generalTicket;
    if (!error.api)
        return sentence(general, language);
    const Key key = keyFor(*error.api).value_or(general);
    // Without a readable name the plain wrongBranch sentence is used, so "{branch}" is never
    // shown. The name goes in as the server wrote it, in the Arabic sentence too.
    if (key == Key::wrongBranch) {
        if (const auto name = branchNameIn(error.api->message.value_or(QString())))
            return sentence(Key::wrongBranchNamed, language).replace(QStringLiteral("{branch}"), *name);
    }
    return sentence(key, language);
}

} // namespace kiosk
