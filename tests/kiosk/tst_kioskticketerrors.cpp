// The sentence a visitor sees when a ticket or a check-in fails.

#include <QtTest>

#include "kiosk/kioskapi.h"
#include "kiosk/kioskticketerrors.h"

using namespace kiosk;

namespace {

// Builds an error that the server answered, with code, code text and message each optional, so a
// row can show which of them decides the sentence. The second member stays empty: it carries the
// text of failures that got no answer, such as the timeouts below.
KioskError refusal(std::optional<qint64> code, std::optional<QString> codeText, std::optional<QString> message = {})
{
    KioskApiException e;
    e.status = 409;
    e.code = code;
    e.codeText = std::move(codeText);
    e.message = std::move(message);
    return {e, QString()};
}

} // namespace

// Lets QtTest keep a KioskError in a data column. It has to stand at global scope and before the
// first addColumn or QFETCH with this type.
Q_DECLARE_METATYPE(kiosk::KioskError)

class TestKioskTicketErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows follow the order in which a sentence is found: first the numeric code, then the
    // code text, and last a general sentence chosen by the check-in flag. The language only picks
    // the wording, Arabic for "ar" and English for the other tags tested here.
    void sentences_data()
    {
        QTest::addColumn<KioskError>("error");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("checkIn");
        QTest::addColumn<QString>("sentence");
        const KioskError notFound = refusal(7009, std::nullopt);
        QTest::newRow("booking not found, English")
            << notFound << "en" << true << "We couldn't find this booking. Please check the booking number.";
        QTest::newRow("booking not found, Arabic")
            << notFound << "ar" << true << "لم نتمكن من العثور على هذا الحجز. يرجى التحقق من رقم الحجز.";
        // Only the part before the separator counts, so "ar-SA" and "ar_SA" both read as "ar".
        QTest::newRow("a region tag reads its language")
            << notFound << "ar-SA" << true << "لم نتمكن من العثور على هذا الحجز. يرجى التحقق من رقم الحجز.";
        QTest::newRow("an underscore too")
            << notFound << "ar_SA" << true << "لم نتمكن من العثور على هذا الحجز. يرجى التحقق من رقم الحجز.";
        QTest::newRow("letter case is kept: AR is not Arabic")
            << notFound << "AR" << true << "We couldn't find this booking. Please check the booking number.";
        QTest::newRow("French reads English")
            << notFound << "fr" << true << "We couldn't find this booking. Please check the booking number.";
        // The name is what stands between "for the" and "branch", found in any letter case but
        // shown as the server wrote it.
        QTest::newRow("branch named in the message")
            << refusal(7021, std::nullopt,
                       QStringLiteral("Booking belongs to another location. It is FOR THE Riverside branch."))
            << "en" << true << "This booking is for the Riverside branch.";
        // The doubled spaces around the name must not reach the sentence.
        QTest::newRow("branch named, Arabic")
            << refusal(7021, std::nullopt, QStringLiteral("for the  Riverside  branch")) << "ar" << true
            << "هذا الحجز خاص بفرع Riverside.";
        // The code alone settles that the branch is wrong. Without a name in the message the
        // sentence becomes general instead of showing the server's text.
        QTest::newRow("branch not named") << refusal(7021, std::nullopt, QStringLiteral("Wrong branch")) << "en" << true
                                          << "This booking is for another branch.";
        QTest::newRow("code text alone") << refusal(std::nullopt, QStringLiteral("OnlineBookingWrongBranch")) << "en"
                                         << true << "This booking is for another branch.";
        QTest::newRow("an unknown code leaves it to the code text")
            << refusal(9999, QStringLiteral("TicketQueueFull")) << "en" << false
            << "The queue for this service is full right now. Please try again shortly or ask our staff.";
        // The two contradict each other here: 6113 means a full queue, the text a missing booking.
        // The number wins.
        QTest::newRow("the code decides before the code text")
            << refusal(6113, QStringLiteral("OnlineBookingNotFound")) << "en" << false
            << "The queue for this service is full right now. Please try again shortly or ask our staff.";
        // The flag is false, yet the booking sentence appears: a known code is explained the same
        // way for both kinds of request.
        QTest::newRow("a booking code on a ticket request")
            << refusal(7010, std::nullopt) << "en" << false << "This booking has already been checked in.";
        QTest::newRow("window") << refusal(7011, std::nullopt) << "en" << true
                                << "This booking can't be checked in right now. Please check your booking time or "
                                   "ask our staff.";
        QTest::newRow("daily limit, Arabic")
            << refusal(std::nullopt, QStringLiteral("TicketDailyLimitReached")) << "ar" << false
            << "لا تتوفر تذاكر أخرى لهذه الخدمة اليوم. يرجى مراجعة أحد موظفينا.";
        // Neither 1 nor "Nope" is known, so the general sentence is used and nothing of the
        // server's answer is shown.
        QTest::newRow("unknown refusal of a ticket")
            << refusal(1, QStringLiteral("Nope")) << "de" << false
            << "Sorry, we couldn't issue your ticket. Please ask our staff for help.";
        // There is no server answer at all here. The technical text "Timeout: receive" must not be
        // shown to the visitor.
        QTest::newRow("a ticket request that timed out")
            << KioskError{std::nullopt, QStringLiteral("Timeout: receive")} << "en" << false
            << "Sorry, we couldn't issue your ticket. Please ask our staff for help.";
        // The same failure as in the row before. The flag alone turns the sentence from the ticket
        // to the check-in.
        QTest::newRow("a check-in that timed out, Arabic")
            << KioskError{std::nullopt, QStringLiteral("Timeout: receive")} << "ar" << true
            << "عذراً، لم نتمكن من تسجيل وصولك. يرجى مراجعة أحد موظفينا للمساعدة.";
        QTest::newRow("a check-in that timed out")
            << KioskError{std::nullopt, QStringLiteral("Timeout: receive")} << "fr" << true
            << "Sorry, we couldn't check you in. Please ask our staff for help.";
    }
    void sentences()
    {
        QFETCH(KioskError, error);
        QFETCH(QString, language);
        QFETCH(bool, checkIn);
        QFETCH(QString, sentence);
        // Compares the whole sentence, so any change of wording in either language has to be
        // repeated in the rows.
        QCOMPARE(ticketErrorMessage(error, language, checkIn), sentence);
    }
};

// The sentences are worked out from plain values, so the test runs without an application object.
QTEST_APPLESS_MAIN(TestKioskTicketErrors)
#include "tst_kioskticketerrors.moc"
