/*
 * Covers how the kiosk reads a required field and presents or sends the visitor's answer to it.
 * Fields and answers are written in the tables as JSON with single quotes, which dq, fieldFrom and
 * answerFrom turn into the real types. The same stored answer has two forms: answerTextIn gives
 * the text to read, in a language, while answerValue gives the plain text value. The remaining
 * tests check what these build on: file names and types, the limits read from a field's
 * validations, and the choice of language in localized.
 */
#include <QtTest>

#include "kiosk/kioskanswers.h"
#include "kiosk/kioskstrings.h"
#include "kiosktestfields.h"

using namespace kiosk;

class TestKioskAnswers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected kinds are compared through their toText form, so a failure prints a readable
    // name.
    void answerKind_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("kind");
        QTest::newRow("email is text") << "EMAIL"
                                       << "AnswerKind.text";
        QTest::newRow("integer is digits") << "INTEGER"
                                           << "AnswerKind.digits";
        QTest::newRow("phone is digits") << "PHONE"
                                         << "AnswerKind.digits";
        QTest::newRow("lower case from the server") << "datetime"
                                                    << "AnswerKind.dateTime";
        // A single select is of the same kind as any other list of options. Whether only one may
        // be chosen is a separate question, answered by isSingleChoice in fieldGetters.
        QTest::newRow("single select") << "SINGLE_SELECT"
                                       << "AnswerKind.several";
        QTest::newRow("boolean") << "BOOLEAN"
                                 << "AnswerKind.yesNo";
        QTest::newRow("file") << "FILE"
                              << "AnswerKind.file";
        QTest::newRow("empty") << ""
                               << "AnswerKind.text";
    }

    void answerKind()
    {
        QFETCH(QString, type);
        QFETCH(QString, kind);
        KioskRequiredField field;
        // The upper-casing happens here, so answerKind itself is given "DATETIME" for the
        // lower-case row.
        field.fieldType = type.toUpper(); // as the payload reader stores it
        QCOMPARE(toText(kiosk::answerKind(field)), kind);
    }

    void answerText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        // Labels come in both forms: option a has one per language, b and c have a plain text that
        // serves every language.
        const char *const options = "{'fieldType':'MULTI_SELECT','options':[{'value':'a','label':{'en':'A','ar':'أ'}},"
                                    "{'value':'b','label':'B'},{'value':'c','label':'C'}]}";
        QTest::newRow("an empty text reads a dash") << "{}"
                                                    << "''"
                                                    << "—";
        QTest::newRow("an empty list reads a dash") << options << "[]"
                                                    << "—";
        // The stored false is a real answer. Treating it like a missing one would show a dash in
        // place of the visitor's choice.
        QTest::newRow("no reads the no text, not a dash") << "{'fieldType':'BOOLEAN'}"
                                                          << "false"
                                                          << "No";
        QTest::newRow("yes") << "{'fieldType':'BOOLEAN'}"
                             << "true"
                             << "Yes";
        // The field's options are walked and the chosen ones picked out, so the order of tapping,
        // c before a, does not show.
        QTest::newRow("options in the field's order") << options << "['c','a']"
                                                      << "A, C";
        // "x" matches none of a, b and c, so it has no label, and the raw value must not show
        // through.
        QTest::newRow("unknown options are left out") << options << "['x']"
                                                      << "";
        QTest::newRow("date") << "{'fieldType':'DATE'}"
                              << "'2024-03-05'"
                              << "March 5, 2024";
        // The time is shown on the 24-hour clock and without its seconds.
        QTest::newRow("date-time") << "{'fieldType':'DATETIME'}"
                                   << "'2024-03-05T14:30:00'"
                                   << "March 5, 2024 14:30";
        // Not in the stored year-month-day form, so it can't be read as a date. The visitor sees
        // the original text and not a blank.
        QTest::newRow("a date that does not parse shows as stored") << "{'fieldType':'DATE'}"
                                                                    << "'31/02/2024'"
                                                                    << "31/02/2024";
        QTest::newRow("file name") << "{'fieldType':'FILE'}"
                                   << "{'file':'scan.pdf','size':3}"
                                   << "scan.pdf";
        // The field asks for a file but the answer is a text, so there is no file name to show,
        // and the text must not pass for one.
        QTest::newRow("a file answer that is no file") << "{'fieldType':'FILE'}"
                                                       << "'x'"
                                                       << "—";
        QTest::newRow("text") << "{'fieldType':'EMAIL'}"
                              << "'a@b.co'"
                              << "a@b.co";
    }

    void answerText()
    {
        QFETCH(QString, field);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        const KioskStrings strings(dq("{'en':{'choice.yes':'Yes','choice.no':'No'}}"), QStringLiteral("en"));
        // The bytes from toUtf8() live until the end of the full expression, so the pointer stays
        // valid while dq reads it.
        const KioskAnswer stored{fieldFrom(dq(field.toUtf8().constData())),
                                 answerFrom(dq(answer.toUtf8().constData()))};
        QCOMPARE(answerTextIn(stored, strings, QStringLiteral("en"), QStringLiteral("en")), expected);
    }

    void answerTextWithoutAnswerOrStrings()
    {
        // With no translations loaded, a lookup gives back its key, which is why the "no" answer
        // below reads "choice.no".
        const KioskStrings strings(OrderedJson(), QStringLiteral("en"));
        QCOMPARE(answerTextIn(std::nullopt, strings, QStringLiteral("en"), QStringLiteral("en")), QStringLiteral("—"));
        const KioskAnswer no{fieldFrom(dq("{'fieldType':'BOOLEAN'}")), false};
        QCOMPARE(answerTextIn(no, strings, QStringLiteral("en"), QStringLiteral("en")), QStringLiteral("choice.no"));
        // Blanks are an answer: only the screens trim them away.
        QVERIFY(!KioskAnswer({KioskRequiredField(), QStringLiteral("  ")}).isEmpty());
    }

    // The extension is what follows the last point, in lower case, and the media type is looked up
    // from it. A name without a point falls back to application/octet-stream.
    void files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("mime");
        QTest::newRow("upper case") << "SCAN.PDF"
                                    << "pdf"
                                    << "application/pdf";
        QTest::newRow("no point") << "README"
                                  << ""
                                  << "application/octet-stream";
        QTest::newRow("last point") << "a.tar.zip"
                                    << "zip"
                                    << "application/zip";
        QTest::newRow("office") << "x.docx"
                                << "docx"
                                << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    }

    void files()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, mime);
        const KioskFile file{name, QByteArray("hi")};
        QCOMPARE(file.extension(), extension);
        QCOMPARE(file.mimeType(), mime);
        // The two bytes of "hi" are "aGk=" in base64 in every row, so only the media type in front
        // varies.
        QCOMPARE(file.dataUri(), QStringLiteral("data:") + mime + QStringLiteral(";base64,aGk="));
    }

    void answerValues()
    {
        // A list becomes one text with commas and no spaces, unlike the "A, C" that answerText
        // shows to people.
        QCOMPARE(answerValue(QStringList{QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a,b"));
        QCOMPARE(answerValue(false), QStringLiteral("false"));
        QCOMPARE(answerValue(std::monostate()), QString());
        QCOMPARE(answerValue(KioskFile{QStringLiteral("a.png"), QByteArray("hi")}),
                 QStringLiteral("data:image/png;base64,aGk="));
    }

    void fieldGetters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("extensions");
        QTest::addColumn<bool>("single");
        // Each entry is trimmed, loses its leading point and is put in lower case: ".PDF" gives
        // pdf and " jpg " gives jpg. The blank entry is dropped and the number 3 is taken as text.
        QTest::newRow("list, dots and case")
            << "{'validations':[{'ruleCode':'ALLOWED_EXTENSIONS','ruleValue':['.PDF',' jpg ','',3]}]}"
            << "pdf|jpg|3" << false;
        QTest::newRow("text split at commas")
            << "{'validations':[{'ruleCode':'ALLOWED_EXTENSIONS','ruleValue':'pdf, .Png'}]}"
            << "pdf|png" << false;
        // The first rule's value, 5, is neither a list nor a text and allows nothing. The search
        // still stops there, so the pdf of the second rule is not used.
        QTest::newRow("only the first rule counts")
            << "{'validations':[{'ruleCode':'ALLOWED_EXTENSIONS','ruleValue':5},"
               "{'ruleCode':'ALLOWED_EXTENSIONS','ruleValue':'pdf'}]}"
            << "" << false;
        QTest::newRow("single select") << "{'fieldType':'SINGLE_SELECT'}"
                                       << "" << true;
        // The limit arrives as the text '1' and still counts as a number. With a limit of 2, in
        // the next row, the field is no longer a single choice.
        QTest::newRow("multi select limited to one")
            << "{'fieldType':'MULTI_SELECT','validations':[{'ruleCode':'MAX_SELECTIONS','ruleValue':'1'}]}"
            << "" << true;
        QTest::newRow("multi select") << "{'fieldType':'MULTI_SELECT','validations':[{'ruleCode':'MAX_SELECTIONS',"
                                         "'ruleValue':2}]}"
                                      << "" << false;
    }

    void fieldGetters()
    {
        QFETCH(QString, field);
        QFETCH(QString, extensions);
        QFETCH(bool, single);
        const KioskRequiredField f = fieldFrom(dq(field.toUtf8().constData()));
        // Joined with a bar because commas occur in the input: an unsplit "pdf, .Png" could
        // otherwise look like two entries.
        QCOMPARE(f.allowedExtensions().join(QLatin1Char('|')), extensions);
        QCOMPARE(f.isSingleChoice(), single);
    }

    // The test always asks for French with English as the fallback, so each row's outcome depends
    // only on which languages its value offers.
    void localized_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // A plain text keeps its outer blanks, whereas a text taken from a language map is
        // trimmed, as ' Hi ' is two rows below.
        QTest::newRow("plain text unchanged") << "' hello '"
                                              << " hello ";
        QTest::newRow("the language first") << "{'en':'Hi','fr':'Salut'}"
                                            << "Salut";
        QTest::newRow("then the fallback language") << "{'de':'Hallo','en':' Hi '}"
                                                    << "Hi";
        QTest::newRow("then any language") << "{'de':'Hallo'}"
                                           << "Hallo";
        // A blank French entry counts as missing. There is no English either, so the German text
        // is used.
        QTest::newRow("blank entries are skipped") << "{'fr':'  ','de':'Hallo'}"
                                                   << "Hallo";
        // The code 'FR' must match the wanted "fr", so letter case is ignored in language codes.
        QTest::newRow("a list of language entries")
            << "[{'languageCode':'FR','text':'Salut'},{'languageCode':'en','text':'Hi'}]"
            << "Salut";
        // After the C++ and JSON escapes are undone, the value is a text that itself holds
        // {"fr":"Salut"}, so it has to be parsed a second time.
        QTest::newRow("JSON inside a text") << "'{\\\"fr\\\":\\\"Salut\\\"}'"
                                            << "Salut";
        // Starts like an object but does not parse, so it is taken for ordinary text and shown as
        // it stands.
        QTest::newRow("broken JSON text unchanged") << "'{fr'"
                                                    << "{fr";
        QTest::newRow("a number is nothing") << "5"
                                             << "";
    }

    void localized()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(kiosk::localized(dq(value.toUtf8().constData()), QStringLiteral("fr"), QStringLiteral("en")),
                 expected);
    }
};

QTEST_APPLESS_MAIN(TestKioskAnswers)
#include "tst_kioskanswers.moc"
