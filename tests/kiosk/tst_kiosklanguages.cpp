/*
 * Pins down the kiosk's language rules: script and direction of a language code, direction of a
 * plain text, names and short labels, the choice of an operator's text, and the font family and
 * weight. Each test slot runs once per row of its _data twin and makes direct calls, with no state
 * kept between them. Script and direction are separate questions, and the font family follows the
 * script: Hebrew runs right to left yet takes the left-to-right family. Unknown or unusable input
 * is answered with a fallback and not an error.
 */
#include <QtTest>

#include "kiosk/kiosklanguages.h"
#include "kiosktestfields.h"

using namespace kiosk;

class TestKioskLanguages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The part before the first - or _ is compared whole and without regard to case: ar-SA and FA
    // match, arn does not. The rows in Arabic script are all right to left, but he and dv are
    // right to left without it.
    void direction_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("regional Arabic") << "ar-SA" << true << true;
        QTest::newRow("upper-case Persian") << "FA" << true << true;
        QTest::newRow("underscore subtag") << "ur_PK" << true << true;
        QTest::newRow("Kurdish") << "ku" << true << true;
        QTest::newRow("Hebrew is not Arabic script") << "he" << false << true;
        QTest::newRow("Divehi") << "dv" << false << true;
        QTest::newRow("English") << "en-GB" << false << false;
        QTest::newRow("a prefix is no match") << "arn" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void direction()
    {
        QFETCH(QString, code);
        QFETCH(bool, arabic);
        QFETCH(bool, rtl);
        QCOMPARE(isArabicScript(code), arabic);
        QCOMPARE(dirOf(code), rtl ? Qt::RightToLeft : Qt::LeftToRight);
    }

    void firstStrongCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("digits then Arabic") << QStringLiteral("123 مرحبا") << true;
        QTest::newRow("digits only take the fallback") << QStringLiteral("123 456") << true;
        QTest::newRow("a Latin e-mail address") << QStringLiteral("a.b@example.com") << false;
        QTest::newRow("Greek") << QStringLiteral("Ω") << false;
        // The emoji is two surrogate units in a QString, and neither may count as a strong
        // character.
        QTest::newRow("an emoji is skipped, then Hebrew") << QStringLiteral("😀 שלום") << true;
        QTest::newRow("another script is skipped") << QStringLiteral("中文 abc") << false;
    }

    void firstStrongCharacter()
    {
        QFETCH(QString, text);
        QFETCH(bool, rtl);
        // The fallback is right to left, so a left-to-right result can only come from a character
        // in the text.
        QCOMPARE(plainDir(text, Qt::RightToLeft), rtl ? Qt::RightToLeft : Qt::LeftToRight);
    }

    // A code without an entry is returned in upper case, as xx gives XX. The name lookup is
    // case-sensitive, so FR misses the entry for fr and comes back as it is. The label is the
    // upper-cased code unless the language has a short label of its own.
    void names_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("the first table wins") << "fr" << QStringLiteral("français") << "FR";
        QTest::newRow("exact lookup") << "FR"
                                      << "FR"
                                      << "FR";
        QTest::newRow("unknown") << "xx"
                                 << "XX"
                                 << "XX";
        QTest::newRow("second table") << "sv" << QStringLiteral("svenska") << "SV";
        // Name and label are separate entries and may differ in script: here the name is Latin and
        // the label Arabic.
        QTest::newRow("Kurdish in Latin script") << "ku" << QStringLiteral("Kurdî") << QStringLiteral("کوردی");
        QTest::newRow("Sindhi in Devanagari") << "sd" << QStringLiteral("सिन्धी") << QStringLiteral("سنڌي");
        QTest::newRow("Divehi") << "dv" << QStringLiteral("ދިވެހި") << "DV";
        QTest::newRow("Arabic short label") << "ar" << QStringLiteral("العربية") << QStringLiteral("عربي");
        QTest::newRow("Hebrew short label") << "he" << QStringLiteral("עברית") << QStringLiteral("עב");
        QTest::newRow("English") << "en"
                                 << "English"
                                 << "EN";
    }

    void names()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(languageName(code), name);
        QCOMPARE(languageCodeLabel(code), label);
    }

    // A plain text serves any language and keeps its blanks. In an object fr is tried first, then
    // en; a member that is null or blank after trimming counts as absent, and the text picked is
    // trimmed. A list or a null gives an empty text.
    void operatorText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a text as it is") << "' Welcome '"
                                         << " Welcome ";
        QTest::newRow("the language, trimmed") << "{'en':'Hi','fr':' Salut '}"
                                               << "Salut";
        QTest::newRow("a blank member takes the fallback") << "{'fr':'  ','en':'Hi'}"
                                                           << "Hi";
        QTest::newRow("a null member takes the fallback") << "{'fr':null,'en':'Hi'}"
                                                          << "Hi";
        QTest::newRow("a number member as text") << "{'fr':12}"
                                                 << "12";
        QTest::newRow("neither language") << "{'de':'Hallo'}"
                                          << "";
        QTest::newRow("a list") << "['Hi']"
                                << "";
        QTest::newRow("none") << "null"
                              << "";
    }

    void operatorText()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(kioskText(dq(value.toUtf8().constData()), QStringLiteral("fr"), QStringLiteral("en")), expected);
    }

    // The setting is picked by script, not by direction: he, which is right to left, reads
    // font.ltr, while ur reads font.rtl. A name is used only if that family is carried; otherwise
    // Inter or Noto Sans Arabic steps in.
    void family_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("family");
        QTest::newRow("English by default") << "{}"
                                            << "en"
                                            << "Inter";
        QTest::newRow("Arabic by default is not the uncarried family") << "{}"
                                                                       << "ar"
                                                                       << "Noto Sans Arabic";
        QTest::newRow("a carried family") << "{'font':{'ltr':{'family':'Tinos'}}}"
                                          << "en"
                                          << "Tinos";
        QTest::newRow("an uncarried family") << "{'font':{'ltr':{'family':'Comic'}}}"
                                             << "en"
                                             << "Inter";
        QTest::newRow("Hebrew takes the left-to-right family")
            << "{'font':{'ltr':{'family':'Arimo'},'rtl':{'family':'Cousine'}}}"
            << "he"
            << "Arimo";
        QTest::newRow("Urdu takes the right-to-left family")
            << "{'font':{'ltr':{'family':'Arimo'},'rtl':{'family':'Cousine'}}}"
            << "ur"
            << "Cousine";
        QTest::newRow("a family of the wrong kind") << "{'font':{'rtl':{'family':5}}}"
                                                    << "ar"
                                                    << "Noto Sans Arabic";
    }

    void family()
    {
        QFETCH(QString, design);
        QFETCH(QString, language);
        QFETCH(QString, family);
        QCOMPARE(familyFor(dq(design.toUtf8().constData()), language), family);
    }

    // The search depends on the weight asked for. Above 500 it goes up first and then down, so
    // Arimo at 950 ends at 700. From 400 to 500 it goes up no further than 500 and then down: 430
    // gives 500 with Inter, but 450 gives 400 with Noto Sans Arabic, which has no 500. Below 400
    // nothing lighter is found in these rows, so it goes up to 400.
    void weight_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("expected");
        QTest::newRow("Arabic 600 goes up") << "Noto Sans Arabic" << 600 << 700;
        QTest::newRow("Arabic 500 goes down") << "Noto Sans Arabic" << 500 << 400;
        QTest::newRow("Arabic 450 goes down") << "Noto Sans Arabic" << 450 << 400;
        QTest::newRow("Arabic 800 goes up to black") << "Noto Sans Arabic" << 800 << 900;
        QTest::newRow("Arimo 300 goes up") << "Arimo" << 300 << 400;
        QTest::newRow("Arimo 950 goes down") << "Arimo" << 950 << 700;
        QTest::newRow("Inter 800") << "Inter" << 800 << 900;
        QTest::newRow("Inter 1000 is clamped") << "Inter" << 1000 << 900;
        QTest::newRow("Inter 650 to the next above") << "Inter" << 650 << 700;
        QTest::newRow("Inter 430 to 500") << "Inter" << 430 << 500;
        QTest::newRow("Inter 550 goes up") << "Inter" << 550 << 600;
        // A family that is not carried is treated as having 400 and 700, so 900 comes down to 700
        // and 100 goes up to 400.
        QTest::newRow("an uncarried family has no 900") << "Comic" << 900 << 700;
        QTest::newRow("an uncarried family's 100") << "Comic" << 100 << 400;
        QTest::newRow("a negative weight") << "Inter" << -5 << 400;
    }

    void weight()
    {
        QFETCH(QString, family);
        QFETCH(int, weight);
        QFETCH(int, expected);
        QCOMPARE(cssWeight(family, weight), expected);
    }
};

QTEST_APPLESS_MAIN(TestKioskLanguages)
#include "tst_kiosklanguages.moc"
