/*
 * Checks the rules for answers typed or picked at the kiosk: whether an answer is accepted, which
 * error text it gets, which hint is shown beforehand and which days a date field offers. Fields
 * and answers are written as short JSON-like texts in single quotes, which the test bodies turn
 * into objects before calling the function under test. The current date is passed in as a fixed
 * day, except in the one test that installs its own clock. Error texts are compared in full, since
 * they are what the visitor reads.
 */
#include <QtTest>

#include <QElapsedTimer>

#include "base/clock.h"
#include "kiosk/kioskvalidation.h"
#include "kiosktestfields.h"

using namespace kiosk;

namespace {

const QString kRequired = QStringLiteral("Required!");
// Stands for "no error" in the tables. An empty string cannot do that, because a refusal may have
// an empty text, as one of the rows shows.
const QString kNone = QStringLiteral("<accepted>");
// The rows about past and future are written around this day. Changing it means changing their
// dates too.
const QDate kToday(2026, 1, 15);

} // namespace

class TestKioskValidation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows run roughly in the order of the checks: empty answers first, then the format, then
    // the field's rules one after another. An answer stopped by an earlier check never gets the
    // error of a later one.
    void validateAnswer_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");

        const QString en = QStringLiteral("en");
        // An empty text is neither an email address nor five characters long. It passes because an
        // optional empty answer ends the check before format and rules are looked at.
        QTest::newRow("optional empty with rules and format is accepted")
            << "{'fieldType':'EMAIL','validations':[{'ruleCode':'MIN_LENGTH','ruleValue':5}]}"
            << "''" << en << kNone;
        QTest::newRow("required empty gives exactly the required text") << "{'fieldType':'TEXT','isRequired':true}"
                                                                        << "null" << en << kRequired;
        // Trimming comes before the test for emptiness, so blanks do not satisfy a required field.
        QTest::newRow("only spaces is empty") << "{'isRequired':true}"
                                              << "'   '" << en << kRequired;
        QTest::newRow("empty list is empty") << "{'fieldType':'MULTI_SELECT','isRequired':true}"
                                             << "[]" << en << kRequired;
        // A file counts by its size, not its name: with 0 bytes it is as good as not given.
        QTest::newRow("file without bytes is empty") << "{'fieldType':'FILE','isRequired':true}"
                                                     << "{'file':'a.pdf','size':0}" << en << kRequired;
        // The answer has 7 characters as typed but 3 once trimmed, which is just the maximum.
        QTest::newRow("text is checked trimmed") << "{'validations':[{'ruleCode':'MAX_LENGTH','ruleValue':3}]}"
                                                 << "'  abc  '" << en << kNone;
        QTest::newRow("integer accepts a negative number") << "{'fieldType':'INTEGER'}"
                                                           << "'-12'" << en << kNone;
        QTest::newRow("integer refuses a fraction") << "{'fieldType':'INTEGER'}"
                                                    << "'1.5'" << en << "Value must contain digits only";
        // U+0661 and U+0662 are the Arabic-Indic digits 1 and 2. Numbers are accepted in ASCII
        // digits only, also on an Arabic screen.
        QTest::newRow("integer refuses Arabic-Indic digits")
            << "{'fieldType':'INTEGER'}"
            << "'\u0661\u0662'" << en << "Value must contain digits only";
        QTest::newRow("decimal accepts 3.25") << "{'fieldType':'DECIMAL'}"
                                              << "'3.25'" << en << kNone;
        // A point needs digits on both sides, so "3." and ".5" are both refused although many
        // number parsers take them.
        QTest::newRow("decimal refuses a trailing point") << "{'fieldType':'DECIMAL'}"
                                                          << "'3.'" << en << "Value must contain digits only";
        QTest::newRow("decimal refuses a leading point") << "{'fieldType':'DECIMAL'}"
                                                         << "'.5'" << en << "Value must contain digits only";
        // The field is not required, but something was entered that is no date (February has no
        // 31st day). That must not pass as an empty optional answer, so it gets the required text.
        QTest::newRow("a date the picker did not finish gives the required text") << "{'fieldType':'DATE'}"
                                                                                  << "'31/02/2024'" << en << kRequired;
        QTest::newRow("email type without code uses the email format")
            << "{'fieldType':'EMAIL'}"
            << "'a@b'" << en << "Value must be a valid email address";
        QTest::newRow("email format in Arabic") << "{'fieldType':'EMAIL'}"
                                                << "'a@b'"
                                                << "ar"
                                                << "يجب أن تكون القيمة عنوان بريد إلكتروني صالحًا";
        QTest::newRow("email accepted") << "{'fieldType':'EMAIL'}"
                                        << "'a@b.co'" << en << kNone;
        // Four backslashes in the source become two in the JSON text and one in the pattern, which
        // reads \A[A-Z]{2}\d{4}\z. The lower-case letters are what fails.
        QTest::newRow("custom pattern without message uses the custom message")
            << "{'formatCode':'CUSTOM','formatPattern':'\\\\A[A-Z]{2}\\\\d{4}\\\\z'}"
            << "'ab1234'" << en << "Value does not match the custom format";
        QTest::newRow("custom pattern accepted")
            << "{'formatCode':'CUSTOM','formatPattern':'\\\\A[A-Z]{2}\\\\d{4}\\\\z'}"
            << "'AB1234'" << en << kNone;
        QTest::newRow("\\d is ASCII only") << "{'formatPattern':'^\\\\d+$','formatMessage':'digits'}"
                                           << "'\u0661\u0662'" << en << "digits";
        QTest::newRow("\\p{L} takes letters of every script") << "{'formatCode':'LETTERS_ONLY'}"
                                                              << "'مرحبا'" << en << kNone;
        QTest::newRow("characters named by \\u escapes")
            << "{'formatPattern':'^[\\\\u0621-\\\\u064A]+$','formatMessage':'Arabic'}"
            << "'مرحبا'" << en << kNone;
        // Needed beside the row above: a pattern that does not compile accepts everything, so only
        // a refusal proves that the escapes were understood.
        QTest::newRow("characters named by \\u escapes refuse others")
            << "{'formatPattern':'^[\\\\u0621-\\\\u064A]+$','formatMessage':'Arabic'}"
            << "'abc'" << en << "Arabic";
        QTest::newRow("letters only refuses a digit") << "{'formatCode':'LETTERS_ONLY'}"
                                                      << "'abc1'" << en << "Value must contain letters only";
        // The answer holds a real line break. If $ matched before it, "12" alone would satisfy the
        // pattern and the second line would slip through.
        QTest::newRow("$ is no line end inside the text") << "{'formatPattern':'^\\\\d+$','formatMessage':'digits'}"
                                                          << "'12\\n34'" << en << "digits";
        // The pattern may match anywhere: the 3 inside "ab3cd" is enough. A pattern for the whole
        // answer has to bring its own anchors.
        QTest::newRow("a pattern without anchors searches")
            << "{'formatPattern':'[0-9]','formatMessage':'needs a digit'}"
            << "'ab3cd'" << en << kNone;
        // The visitor cannot repair a broken pattern from the server, so it must not block the
        // form.
        QTest::newRow("a pattern that does not compile makes no check")
            << "{'formatCode':'CUSTOM','formatPattern':'(ab'}"
            << "'anything'" << en << kNone;
        // Each emoji is a surrogate pair: six UTF-16 units, but three code points, just the
        // minimum asked for.
        QTest::newRow("three emoji are three code points")
            << "{'validations':[{'ruleCode':'MIN_LENGTH','ruleValue':3}]}"
            << "'\\ud83d\\ude00\\ud83d\\ude00\\ud83d\\ude00'" << en << kNone;
        // The rule compares numbers only. Whether the text is a number at all is left to the
        // field's format.
        QTest::newRow("min value passes a text that is no number")
            << "{'validations':[{'ruleCode':'MIN_VALUE','ruleValue':10}]}"
            << "'abc'" << en << kNone;
        // The limit arrives as text and is still compared as a number. The rule has no message, so
        // the error is the limit alone.
        QTest::newRow("max value given as text") << "{'validations':[{'ruleCode':'MAX_VALUE','ruleValue':'100'}]}"
                                                 << "'150'" << en << "100";
        // Read as hexadecimal, the limit would be 1 and "abc" would be refused. A value that is
        // not a plain decimal number switches the rule off instead.
        QTest::newRow("hexadecimal rule value is skipped")
            << "{'validations':[{'ruleCode':'MAX_LENGTH','ruleValue':'0x1'}]}"
            << "'abc'" << en << kNone;
        QTest::newRow("nan rule value is skipped") << "{'validations':[{'ruleCode':'MAX_VALUE','ruleValue':'nan'}]}"
                                                   << "'150'" << en << kNone;
        // The limit is appended to the message after a space, and a whole number loses its
        // decimals: 3.0 is shown as 3.
        QTest::newRow("message and whole value")
            << "{'validations':[{'ruleCode':'MIN_LENGTH','ruleValue':3.0,'validationMessage':{'en':'At least'}}]}"
            << "'ab'" << en << "At least 3";
        QTest::newRow("no message shows the value alone")
            << "{'validations':[{'ruleCode':'MIN_LENGTH','ruleValue':3.0}]}"
            << "'ab'" << en << "3";
        // The unknown rule is passed over. Both length rules fail for "ab", but the first one in
        // the list supplies the error. Messages may be a plain text, as here, or a map by
        // language, as in the "At least" row.
        QTest::newRow("the first failing rule decides")
            << "{'validations':[{'ruleCode':'UNKNOWN','ruleValue':1},{'ruleCode':'MAX_LENGTH','ruleValue':1,"
               "'validationMessage':'first'},{'ruleCode':'MAX_LENGTH','ruleValue':0,'validationMessage':'second'}]}"
            << "'ab'" << en << "first 1";
        // "1.234" has three decimals where two are allowed.
        QTest::newRow("decimal places") << "{'validations':[{'ruleCode':'DECIMAL_PLACES','ruleValue':2}]}"
                                        << "'1.234'" << en << "2";
        // The limit of 5242880 bytes is 5 * 1024 * 1024 and is shown as 5 MB. The file has 6 MB.
        QTest::newRow("file above its size limit")
            << "{'fieldType':'FILE','validations':[{'ruleCode':'MAX_FILE_SIZE','ruleValue':5242880,"
               "'validationMessage':'Too big'}]}"
            << "{'file':'a.pdf','size':6291456}" << en << "Too big 5 MB";
        QTest::newRow("file size unit in Arabic")
            << "{'fieldType':'FILE','validations':[{'ruleCode':'MAX_FILE_SIZE','ruleValue':5242880}]}"
            << "{'file':'a.pdf','size':6291456}"
            << "ar"
            << "5 ميغابايت";
        // Case and a leading point in the rule do not matter for the comparison: ".JPG" allows
        // "scan.JPG" as "jpg" would.
        QTest::newRow("extension case-insensitive")
            << "{'fieldType':'FILE','validations':[{'ruleCode':'ALLOWED_EXTENSIONS','ruleValue':['pdf','.JPG']}]}"
            << "{'file':'scan.JPG','size':3}" << en << kNone;
        QTest::newRow("extension after the last point")
            << "{'fieldType':'FILE','validations':[{'ruleCode':'ALLOWED_EXTENSIONS','ruleValue':['pdf','.JPG']}]}"
            << "{'file':'a.b.pdf','size':3}" << en << kNone;
        // The list in the error is upper-cased but otherwise kept as the rule wrote it, so ".JPG"
        // still has its point while "pdf" has none.
        QTest::newRow("a name without extension is refused with the upper-cased list")
            << "{'fieldType':'FILE','validations':[{'ruleCode':'ALLOWED_EXTENSIONS','ruleValue':['pdf','.JPG'],"
               "'validationMessage':'Only'}]}"
            << "{'file':'README','size':3}" << en << "Only PDF, .JPG";
        QTest::newRow("min selections")
            << "{'fieldType':'MULTI_SELECT','validations':[{'ruleCode':'MIN_SELECTIONS','ruleValue':2}]}"
            << "['a']" << en << "2";
        // A rule meant for another kind of answer is skipped. Otherwise a text could never meet it
        // and the field could not be completed.
        QTest::newRow("min selections never applies to a text")
            << "{'validations':[{'ruleCode':'MIN_SELECTIONS','ruleValue':2}]}"
            << "'a'" << en << kNone;
        // Days are compared, not moments: five past midnight on the current day is still today.
        QTest::newRow("today at any time is not in the past")
            << "{'fieldType':'DATETIME','validations':[{'ruleCode':'DATE_NOT_IN_PAST'}]}"
            << "'2026-01-15T00:05:00'" << en << kNone;
        QTest::newRow("yesterday is in the past and the error shows no value")
            << "{'fieldType':'DATE','validations':[{'ruleCode':'DATE_NOT_IN_PAST','validationMessage':'Not past'}]}"
            << "'2026-01-14'" << en << "Not past";
        // The day after kToday is refused although there is no text to show. Callers must
        // therefore test whether an error exists, not whether its text is empty.
        QTest::newRow("a message that resolves to nothing still refuses")
            << "{'fieldType':'DATE','validations':[{'ruleCode':'DATE_NOT_IN_FUTURE'}]}"
            << "'2026-01-16'" << en << "";
        // The answer is nine hours before the minimum but on the same day, so it passes.
        QTest::newRow("min date compares calendar days")
            << "{'fieldType':'DATETIME','validations':[{'ruleCode':'MIN_DATE','ruleValue':'2026-01-10T18:00:00'}]}"
            << "'2026-01-10T09:00:00'" << en << kNone;
        QTest::newRow("max date")
            << "{'fieldType':'DATE','validations':[{'ruleCode':'MAX_DATE','ruleValue':'2026-01-10'}]}"
            << "'2026-01-11'" << en << "2026-01-10";
    }

    void validateAnswer()
    {
        QFETCH(QString, field);
        QFETCH(QString, answer);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        // The required text and the day are handed in, so the result does not depend on the date
        // of the run.
        const auto error = kiosk::validateAnswer(fieldFrom(dq(field.toUtf8().constData())),
                                                 answerFrom(dq(answer.toUtf8().constData())), QStringLiteral("en"),
                                                 language, kRequired, kToday);
        QCOMPARE(error.value_or(kNone), expected);
    }

    // A server pattern with catastrophic backtracking must not hang the kiosk: the matcher's limit
    // counts as a pattern that does not compile.
    void catastrophicPatternAnswersAtOnce()
    {
        // The nested repeats can divide 40 letters in 2^39 ways, and the "!" at the end makes
        // every one of them fail. Without a limit the matcher would try them all.
        const KioskRequiredField field = fieldFrom(dq("{'formatCode':'CUSTOM','formatPattern':'^(a+)+$'}"));
        const QString text = QString(40, QLatin1Char('a')) + QLatin1Char('!');
        QElapsedTimer timer;
        timer.start();
        const auto error =
            kiosk::validateAnswer(field, text, QStringLiteral("en"), QStringLiteral("en"), kRequired, kToday);
        QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));
        // Reaching the limit gives no verdict, so the answer is accepted, as with a pattern that
        // does not compile.
        QCOMPARE(error, std::nullopt);
        // The same pattern still refuses a text it can decide quickly.
        QVERIFY(kiosk::validateAnswer(field, QStringLiteral("b"), QStringLiteral("en"), QStringLiteral("en"), kRequired,
                                      kToday));
    }

    void todayComesFromTheClock()
    {
        // The calls below leave out the day, so it has to come from the installed clock. 2030 is
        // far from kToday: seen from 2026, 31 May 2030 would lie in the future and be accepted.
        TestClock clock(QDateTime(QDate(2030, 6, 1), QTime(12, 0)));
        Clock::setInstance(&clock);
        const KioskRequiredField field = fieldFrom(
            dq("{'fieldType':'DATE','validations':[{'ruleCode':'DATE_NOT_IN_PAST','validationMessage':'x'}]}"));
        QCOMPARE(kiosk::validateAnswer(field, QStringLiteral("2030-05-31"), QStringLiteral("en"), QStringLiteral("en"),
                                       kRequired),
                 QStringLiteral("x"));
        QCOMPARE(kiosk::dateBounds(field).first, QDate(2030, 6, 1));
        // Takes back the address of the local clock, which is gone once this function returns.
        Clock::setInstance(nullptr);
    }

    void fileSizeError_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // The field's own limit, here given as text, goes before the default of 25 MB passed by
        // the test.
        QTest::newRow("the field's own rule") << "{'validations':[{'ruleCode':'MAX_FILE_SIZE','ruleValue':'5242880','"
                                                 "validationMessage':{'en':'At most'}}]}"
                                              << "en"
                                              << "At most 5 MB";
        // Without a size rule there is neither a limit nor a message in the field, so the text is
        // just the default limit in the language asked for.
        QTest::newRow("the default limit") << "{'fieldType':'FILE'}"
                                           << "ar"
                                           << "25 ميغابايت";
    }

    void fileSizeError()
    {
        QFETCH(QString, field);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        const KioskRequiredField f = fieldFrom(dq(field.toUtf8().constData()));
        QCOMPARE(kiosk::fileSizeError(f, 25LL * 1024 * 1024, QStringLiteral("en"), language), expected);
    }

    void formatBytes_data()
    {
        QTest::addColumn<double>("count");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bytes") << 1023.0 << "en"
                               << "1023 bytes";
        QTest::newRow("one decimal") << 1536.0 << "en"
                                     << "1.5 KB";
        // 12288 / 1024 is exactly 12, and a whole number is shown without a decimal, unlike 1.5.
        QTest::newRow("whole kilobytes") << 12288.0 << "en"
                                         << "12 KB";
        // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays
        // in KB, where 1023.999 rounds to 1024.0.
        QTest::newRow("just below a megabyte rounds up in KB") << 1048575.0 << "en"
                                                               << "1024.0 KB";
        QTest::newRow("megabytes") << 1572864.0 << "en"
                                   << "1.5 MB";
        // The region tag is reduced to its language here as well.
        QTest::newRow("Arabic units") << 512.0 << "ar-SA"
                                      << "512 بايت";
    }

    void formatBytes()
    {
        QFETCH(double, count);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(kiosk::formatBytes(count, language), expected);
    }

    void hint_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // The format of DIGITS and the rule have the same message, which is shown once. The rule
        // has no value, so nothing is appended.
        QTest::newRow("digits format message once")
            << "{'fieldType':'DIGITS','validations':[{'ruleCode':'MIN_LENGTH','validationMessage':"
               "'Value must contain digits only'}]}"
            << "Value must contain digits only";
        // The format comes first, then the rules in their order. The date rule is listed on a
        // phone field too: the hint collects messages without asking whether a rule applies to the
        // type.
        QTest::newRow("format and rules joined")
            << "{'fieldType':'PHONE','validations':[{'ruleCode':'MAX_LENGTH','ruleValue':12,'validationMessage':"
               "'At most'},{'ruleCode':'DATE_NOT_IN_PAST','validationMessage':'Not past'}]}"
            << "Value must be a valid phone number · At most 12 · Not past";
        // An empty hint does not mean that there is no check: validateAnswer still refuses an
        // INTEGER answer of "1.5".
        QTest::newRow("integer has no format message") << "{'fieldType':'INTEGER'}"
                                                       << "";
    }

    void hint()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(
            fieldValidationHint(fieldFrom(dq(field.toUtf8().constData())), QStringLiteral("en"), QStringLiteral("en")),
            expected);
    }

    // An invalid QDate() in a row means that the side has no bound.
    void dateBounds_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QDate>("earliest");
        QTest::addColumn<QDate>("latest");
        // Three minimums compete: 10 January 2030, 5 January 2030 and today in 2026. All of them
        // must hold, so the latest one counts, whatever the order of the rules.
        QTest::newRow("the latest minimum wins over today")
            << "{'validations':[{'ruleCode':'MIN_DATE','ruleValue':'2030-01-10'},{'ruleCode':'MIN_DATE','ruleValue':"
               "'2030-01-05'},{'ruleCode':'DATE_NOT_IN_PAST'}]}"
            << QDate(2030, 1, 10) << QDate();
        // The bounds are returned as they are, neither swapped nor dropped. Whoever uses them must
        // expect a first day after the last.
        QTest::newRow("a maximum before the minimum leaves no day")
            << "{'validations':[{'ruleCode':'MIN_DATE','ruleValue':'2030-01-10'},{'ruleCode':'MAX_DATE','ruleValue':"
               "'2030-01-01'}]}"
            << QDate(2030, 1, 10) << QDate(2030, 1, 1);
        // "soon" is no date, so the minimum is ignored rather than turned into some default day.
        QTest::newRow("not in the future ends today; bad values are no bound")
            << "{'validations':[{'ruleCode':'DATE_NOT_IN_FUTURE'},{'ruleCode':'MIN_DATE','ruleValue':'soon'}]}"
            << QDate() << kToday;
    }

    void dateBounds()
    {
        QFETCH(QString, field);
        QFETCH(QDate, earliest);
        QFETCH(QDate, latest);
        const auto [first, last] = kiosk::dateBounds(fieldFrom(dq(field.toUtf8().constData())), kToday);
        // Turns a missing bound into the invalid date used in the rows, so both cases go through
        // one comparison.
        QCOMPARE(first.value_or(QDate()), earliest);
        QCOMPARE(last.value_or(QDate()), latest);
    }
};

// No fonts or event loop are involved, so these tests need no application object.
QTEST_APPLESS_MAIN(TestKioskValidation)
#include "tst_kioskvalidation.moc"
