/*
 * Checks how kiosk texts are chosen and formatted: key lookup with its fallbacks, number
 * placeholders, plural forms, digit conversion, and clock and date text. Qt Test calls each
 * `_data` slot first and then runs the slot of the same name once per row, passing values by
 * column name. The lookup, minutes and plural tests build a fresh `KioskStrings` from one constant
 * JSON document plus a language code, so no test depends on another having run. The digit and date
 * tests call free functions and need no document.
 */
#include <QtTest>

#include "kiosk/kioskstrings.h"
#include "kiosktestfields.h"

using namespace kiosk;

// The document is deliberately uneven, because its gaps drive the fallback rows: `ar` has no two
// form, `fr` has only a one form, `onlyEnglish` exists only under `en`, and Spanish sits under
// `sp`. Adding a key here can turn a fallback row into a direct hit that no longer tests the
// fallback.
class TestKioskStrings : public QObject {
    Q_OBJECT

    const OrderedJson m_document = dq("{'en':{'review.wait':'{{minutes}} min ({{minutes}})','choice.chosen_other':"
                                      "'{{count}} chosen','onlyEnglish':'English text'},"
                                      "'ar':{'choice.chosen_one':'one','choice.chosen_few':'few {{count}}',"
                                      "'choice.chosen_many':'many','choice.chosen_zero':'zero','choice.chosen_other':"
                                      "'other {{count}}','retry':'أعد'},"
                                      "'fr':{'choice.chosen_one':'un choisi'},"
                                      "'sp':{'retry':'Otra vez'}}");

private Q_SLOTS:
    void lookup_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("German reads the built-in gr row") << "de"
                                                          << "retry"
                                                          << "Erneut versuchen";
        QTest::newRow("only the exact code maps to gr") << "de-AT"
                                                        << "retry"
                                                        << "Try again";
        // Language `es` is found under the document's `sp` row, so this covers the code mapping as
        // well as the precedence.
        QTest::newRow("the document wins over the built-in row") << "es"
                                                                 << "retry"
                                                                 << "Otra vez";
        QTest::newRow("Arabic document text") << "ar"
                                              << "retry"
                                              << "أعد";
        QTest::newRow("built-in Arabic row") << "ar"
                                             << "field.required"
                                             << "هذا الحقل مطلوب";
        QTest::newRow("another language reads English") << "it"
                                                        << "onlyEnglish"
                                                        << "English text";
        // `fr` does exist in the document, so this shows that fallback works per key, not per
        // language.
        QTest::newRow("a document language without the key reads English") << "fr"
                                                                           << "onlyEnglish"
                                                                           << "English text";
        QTest::newRow("built-in English") << "it"
                                          << "error.load"
                                          << "Services are unavailable right now";
        QTest::newRow("an unknown key shows itself") << "it"
                                                     << "noContinue"
                                                     << "noContinue";
    }

    void lookup()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(KioskStrings(m_document, language).raw(key), expected);
        // Repeated for every row's language with an empty document: a key found nowhere still
        // comes back as itself rather than as empty text.
        QCOMPARE(KioskStrings(OrderedJson(), language).raw(QStringLiteral("noContinue")), QStringLiteral("noContinue"));
    }

    void minutes()
    {
        const KioskStrings strings(m_document, QStringLiteral("en"));
        // The template holds the placeholder twice, so replacing only the first occurrence would
        // fail here.
        QCOMPARE(strings.t(QStringLiteral("review.wait"), 12), QStringLiteral("12 min (12)"));
        // Without a number the placeholders stay in the text as written.
        QCOMPARE(strings.t(QStringLiteral("review.wait")), QStringLiteral("{{minutes}} min ({{minutes}})"));
    }

    void plural_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        // The casts are needed because Qt Test checks each streamed value against the column type,
        // and a plain `int` does not match `qint64`.
        QTest::newRow("Arabic one by the exact number") << "ar" << qint64(1) << "one";
        QTest::newRow("Arabic zero") << "ar" << qint64(0) << "zero";
        // The document has no two form for Arabic, so 2 takes the few template and gives "few 2",
        // not "other 2".
        QTest::newRow("Arabic two falls back to few") << "ar" << qint64(2) << "few 2";
        QTest::newRow("Arabic few covers 3 to 10") << "ar" << qint64(3) << "few 3";
        QTest::newRow("Arabic many") << "ar" << qint64(11) << "many";
        QTest::newRow("Arabic other") << "ar" << qint64(100) << "other 100";
        QTest::newRow("English other") << "en" << qint64(2) << "2 chosen";
        // `fr` has a one form, "un choisi", yet a count of 1 gives the English "1 chosen": a
        // language lacking its own other form is passed over entirely.
        QTest::newRow("without its own other form the English other form") << "fr" << qint64(1) << "1 chosen";
    }

    void plural()
    {
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(KioskStrings(m_document, language).plural(count), expected);
    }

    void latinDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Arabic-Indic") << "\u0661\u0662\u0663"
                                      << "123";
        // The leading zero survives, since the result is text and not a parsed number.
        QTest::newRow("Extended Arabic-Indic") << "\u06F0\u06F9"
                                               << "09";
        QTest::newRow("other characters stay") << "A-\u0661 b"
                                               << "A-1 b";
    }

    void latinDigits()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The namespace is required: inside the class, the plain name finds this test slot, which
        // takes no arguments.
        QCOMPARE(kiosk::latinDigits(text), expected);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("longDate");
        QTest::newRow("English") << "en"
                                 << "09:05"
                                 << "March 5, 2024";
        QTest::newRow("Arabic with ASCII digits") << "ar"
                                                  << "09:05"
                                                  << "5 مارس 2024";
        QTest::newRow("Saudi Arabic") << "ar-SA"
                                      << "09:05"
                                      << "5 مارس 2024";
        // Expects ASCII digits and the Gregorian date for Persian too, not the locale's own digits
        // or calendar.
        QTest::newRow("Persian digits") << "fa"
                                        << "09:05"
                                        << "5 مارس 2024";
        QTest::newRow("French") << "fr"
                                << "09:05"
                                << "5 mars 2024";
        QTest::newRow("German") << "de"
                                << "09:05"
                                << "5. März 2024";
        QTest::newRow("an unknown language reads English") << "xx"
                                                           << "09:05"
                                                           << "March 5, 2024";
    }

    void dates()
    {
        QFETCH(QString, language);
        QFETCH(QString, clock);
        QFETCH(QString, longDate);
        // Single-digit hour, minute and day show the padding rules: the clock pads to "09:05"
        // while the long date keeps a bare 5.
        const QDateTime time(QDate(2024, 3, 5), QTime(9, 5));
        QCOMPARE(formatClock(time, language), clock);
        QCOMPARE(formatLongDate(time, language), longDate);
    }
};

// Runs the tests without creating an application object, so code tested here must not rely on one.
QTEST_APPLESS_MAIN(TestKioskStrings)
#include "tst_kioskstrings.moc"
