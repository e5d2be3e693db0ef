/*
 * Checks how a ticket call becomes sound: whether a method speaks or rings, which recorded clips
 * are played in which order, and what sentence a speech engine would be given. The tests run from
 * small parts to whole calls, with number clips feeding the clip lists and Arabic number words
 * feeding the Arabic sentences. Most are table driven: Qt Test runs the function ending in _data
 * first, then the test of the same name once for each row. Where a function may return nothing, an
 * empty expected string stands for that.
 */
#include <QtTest>

#include "kiosk/voicecall.h"

using kiosk::KioskTicketCall;

namespace {

// Every call carries the same reference, so a row whose ticket number is blank can show the
// fallback to it.
KioskTicketCall callOf(const QString &prefix, const QString &number, const QString &counter, const QString &name = {},
                       const QString &location = {})
{
    KioskTicketCall call;
    call.ticketPrefix = prefix;
    call.ticketNumber = number;
    call.servicePointNumber = counter;
    call.servicePointName = name;
    call.servicePointLocation = location;
    call.ticketReference = QStringLiteral("REF-9");
    return call;
}

} // namespace

class TestVoiceCall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void methods_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("speaks");
        QTest::addColumn<bool>("rings");
        // The odd capitals here and in the next row show that case is ignored when the method is
        // matched.
        QTest::newRow("both, any case") << QStringLiteral("BoTh") << true << true;
        QTest::newRow("ring") << QStringLiteral("RING") << false << true;
        QTest::newRow("numbers") << QStringLiteral("ticketAndCounterNumbers") << true << false;
        QTest::newRow("anything else is silent") << QStringLiteral("chime") << false << false;
    }
    void methods()
    {
        QFETCH(QString, method);
        QFETCH(bool, speaks);
        QFETCH(bool, rings);
        QCOMPARE(kiosk::voiceSpeaks(method), speaks);
        QCOMPARE(kiosk::voiceRings(method), rings);
    }

    // Expected values are clip names joined by spaces. English goes from the largest group to the
    // smallest, while Arabic puts "and" between groups and the unit before the tens.
    void numberClips_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("arabic");
        // Zero has a clip of its own and is not treated as an empty number.
        QTest::newRow("zero") << 0 << "0"
                              << "0";
        QTest::newRow("teen") << 7 << "7"
                              << "7";
        QTest::newRow("round tens") << 30 << "30"
                                    << "30";
        QTest::newRow("unit before tens in Arabic") << 21 << "20 1"
                                                    << "1 and 20";
        // 1234 splits into 1000, 200, 30 and 4. Arabic swaps the last two, giving 1000, 200, 4,
        // 30, with "and" between neighbours.
        QTest::newRow("groups joined by and") << 1234 << "1000 200 30 4"
                                              << "1000 and 200 and 4 and 30";
        QTest::newRow("no zero groups") << 2005 << "2000 5"
                                        << "2000 and 5";
        QTest::newRow("hundreds alone") << 300 << "300"
                                        << "300";
        QTest::newRow("hundred and twenty") << 120 << "100 20"
                                            << "100 and 20";
        // 10999 is the last number with clips: its thousands still fit the 10000 clip, and 11000
        // in the next row yields nothing.
        QTest::newRow("largest") << 10999 << "10000 900 90 9"
                                 << "10000 and 900 and 9 and 90";
        QTest::newRow("too large") << 11000 << ""
                                   << "";
        QTest::newRow("negative") << -1 << ""
                                  << "";
    }
    void numberClips()
    {
        QFETCH(int, n);
        QFETCH(QString, english);
        QFETCH(QString, arabic);
        const auto en = kiosk::numberClipsEn(n);
        const auto ar = kiosk::numberClipsAr(n);
        QCOMPARE(en ? en->join(QLatin1Char(' ')) : QString(), english);
        QCOMPARE(ar ? ar->join(QLatin1Char(' ')) : QString(), arabic);
        // An empty list would join to the same empty text as no list at all. This line tells them
        // apart: an out-of-range number must give no value.
        QCOMPARE(bool(en), !english.isEmpty());
    }

    // A call either yields its complete clip list or nothing; one unusable part, be it number,
    // counter or language, drops the whole list.
    void callClips_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("clips");
        // The region in en-GB is ignored when the folder is chosen. The ticket number comes first,
        // then the counter phrase and the counter's own number.
        QTest::newRow("English with counter")
            << "12"
            << "3"
            << "en-GB"
            << "soundsEn/TicketNumber.wav soundsEn/12.wav soundsEn/PleaseProceedToCounter.wav soundsEn/3.wav";
        // The spaces around 21 are trimmed, and the number follows the Arabic order 1, and, 20.
        // With an empty counter the list ends after the ticket number.
        QTest::newRow("Arabic without counter")
            << " 21 "
            << ""
            << "ar"
            << "soundsAr/TicketNumber.wav soundsAr/1.wav soundsAr/and.wav soundsAr/20.wav";
        // French has no clips, although the sentence tests below do expect a French text.
        QTest::newRow("no clip folder") << "12"
                                        << "3"
                                        << "fr"
                                        << "";
        QTest::newRow("not a whole number") << "A12"
                                            << "3"
                                            << "en"
                                            << "";
        QTest::newRow("counter not a whole number") << "12"
                                                    << "3b"
                                                    << "en"
                                                    << "";
        // QString::toInt would accept the plus sign, so a plain conversion is not a sufficient
        // check for a ticket number.
        QTest::newRow("signed number") << "+12"
                                       << ""
                                       << "en"
                                       << "";
        // The upper limit of the number clips carries through to the whole call.
        QTest::newRow("too large for clips") << "11000"
                                             << ""
                                             << "en"
                                             << "";
    }
    void callClips()
    {
        QFETCH(QString, number);
        QFETCH(QString, counter);
        QFETCH(QString, language);
        QFETCH(QString, clips);
        // All rows use the prefix A, yet no expected list contains a clip for it: the prefix is
        // heard in sentences only.
        const auto got = kiosk::callClips(callOf(QStringLiteral("A"), number, counter), language);
        QCOMPARE(got ? got->join(QLatin1Char(' ')) : QString(), clips);
    }

    void sentences_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("English") << "A"
                                 << "12"
                                 << "3"
                                 << ""
                                 << ""
                                 << "en"
                                 << "Ticket number A 12, please proceed to counter 3";
        // Unlike the clips, a sentence takes a number such as A12 as it is.
        QTest::newRow("number that is not whole, no prefix") << ""
                                                             << "A12"
                                                             << "3"
                                                             << ""
                                                             << ""
                                                             << "en"
                                                             << "Ticket number A12, please proceed to counter 3";
        // The name replaces the counter phrase, so counter 3 is not spoken. Name and location are
        // trimmed, and the location follows after a comma.
        QTest::newRow("name before counter, location after")
            << "B"
            << "7"
            << "3"
            << " Desk "
            << " Floor 2 "
            << "fr"
            << "Ticket numéro B 7, veuillez vous présenter au Desk, Floor 2";
        QTest::newRow("kiosk code gr is German") << ""
                                                 << "5"
                                                 << "1"
                                                 << ""
                                                 << ""
                                                 << "gr"
                                                 << "Ticketnummer 5, bitte gehen Sie zu Schalter 1";
        // A language without a sentence of its own falls back to English, and without counter or
        // name the sentence stops after the number.
        QTest::newRow("unknown language speaks English") << ""
                                                         << "5"
                                                         << ""
                                                         << ""
                                                         << ""
                                                         << "tr"
                                                         << "Ticket number 5";
        // A number made of spaces counts as missing, so the reference REF-9 is spoken in its
        // place.
        QTest::newRow("no number: the reference") << ""
                                                  << " "
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << "es"
                                                  << "Turno número REF-9";
        // Digits inside the counter's name are put into words too: the 5 at its end is spoken as a
        // word, just like the ticket number 21.
        QTest::newRow("Arabic numbers in words") << ""
                                                 << "21"
                                                 << ""
                                                 << "نافذة 5"
                                                 << ""
                                                 << "ar-SA"
                                                 << "التذكرة رقم واحد وعشرون، يرجى التوجه إلى نافذة خمسة";
        QTest::newRow("Arabic counter word stays") << ""
                                                   << "125"
                                                   << "2"
                                                   << ""
                                                   << ""
                                                   << "ar"
                                                   << "التذكرة رقم مئة وخمسة وعشرون، يرجى التوجه إلى الشباك اثنان";
    }
    void sentences()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, number);
        QFETCH(QString, counter);
        QFETCH(QString, name);
        QFETCH(QString, location);
        QFETCH(QString, language);
        QFETCH(QString, sentence);
        QCOMPARE(kiosk::callSentence(callOf(prefix, number, counter, name, location), language), sentence);
    }

    // The noun for thousand changes with the count: 2000 is a single dual word, 3000 takes the
    // plural and 11001 the singular, with the final one joined on by "and". At 1000000 the digits
    // come back unchanged.
    void arabicWords_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("words");
        QTest::newRow("teen") << 12 << "اثنا عشر";
        QTest::newRow("two thousand") << 2000 << "ألفان";
        QTest::newRow("thousands three to ten") << 3000 << "ثلاثة آلاف";
        QTest::newRow("thousands above ten") << 11001 << "أحد عشر ألف وواحد";
        QTest::newRow("round tens") << 40 << "أربعون";
        QTest::newRow("out of range is digits") << 1000000 << "1000000";
    }
    void arabicWords()
    {
        QFETCH(int, n);
        QFETCH(QString, words);
        QCOMPARE(kiosk::arabicNumberWords(n), words);
    }

    // Runs of digits are cut out of the surrounding text and set apart by single spaces. In "
    // a12b   3 " the 12 and the 3 become words, repeated spaces shrink to one and the ends are
    // trimmed.
    void arabicDigitRunsAndLocales()
    {
        QCOMPARE(kiosk::arabicNumbersIn(QStringLiteral("  a12b   3 ")), QStringLiteral("a اثنا عشر b ثلاثة"));
        // A run too long for a whole number stays as written.
        QCOMPARE(kiosk::arabicNumbersIn(QStringLiteral("x99999999999999999999")),
                 QStringLiteral("x 99999999999999999999"));
        // The region given is replaced by the one chosen for the language, so fr_CA becomes fr-FR,
        // and an underscore works as separator. SP is accepted for Spanish, and an unlisted code
        // such as tr passes through.
        QCOMPARE(kiosk::speechLocale(QStringLiteral("fr_CA")), QStringLiteral("fr-FR"));
        QCOMPARE(kiosk::speechLocale(QStringLiteral("SP")), QStringLiteral("es-ES"));
        QCOMPARE(kiosk::speechLocale(QStringLiteral("tr")), QStringLiteral("tr"));
    }
};

// No application object is created, so the functions tested here must work without one.
QTEST_APPLESS_MAIN(TestVoiceCall)
#include "tst_voicecall.moc"
