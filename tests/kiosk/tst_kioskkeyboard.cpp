/*
 * Exercises the model behind the on-screen keyboard without drawing anything. A typical test
 * builds a model, finds a key in its current rows, presses it and checks the key press returned or
 * the state that follows. Rows depend on language, page and shift, so they are fetched again after
 * a press that changes one of these. The language chosen last outlives a model, so it is cleared
 * before each test. Small helpers turn keys and presses into strings, which keeps the expected
 * values readable.
 */
#include <QtTest>

#include "kiosk/kioskkeyboard.h"
#include "kiosk/kioskstrings.h"
#include "kiosktestfields.h"

using namespace kiosk;

namespace {

// Texts exist for English alone. A kiosk set to another language therefore shows the English
// labels, which digitsPad relies on when it expects Clear on an Arabic kiosk.
const OrderedJson kTexts = dq("{'en':{'keyboard.symbols':'123','keyboard.clear':'Clear'}}");

// Spacers appear as a bar, so a comparison also covers where they stand. Other keys go through the
// model, because what is shown on a key can depend on its state.
QStringList shown(const KioskKeyboardModel &model, const QList<KeyCap> &row)
{
    QStringList out;
    for (const KeyCap &key : row)
        out.append(key.act == KeyAct::gap ? QStringLiteral("|") : model.shownText(key));
    return out;
}

// Spacers count towards the width as well. The sum is compared with QCOMPARE, which allows doubles
// a small rounding difference.
double unitsOf(const QList<KeyCap> &row)
{
    double sum = 0;
    for (const KeyCap &key : row)
        sum += key.units;
    return sum;
}

// Returns a copy of the first match in the rows as they are now, so the key stays usable after a
// press has changed them. An empty text matches any key with the given action.
std::optional<KeyCap> find(const KioskKeyboardModel &model, KeyAct act, const QString &text = QString())
{
    for (const QList<KeyCap> &row : model.rows())
        for (const KeyCap &key : row)
            if (key.act == act && (text.isEmpty() || key.text == text))
                return key;
    return std::nullopt;
}

// Maps a press to a string for comparison: typed characters come out as they are, and the other
// outcomes are put in parentheses so that they cannot be mistaken for typed text. What remains
// after the three checks counts as the next key.
QString sent(const std::optional<KeyPress> &press)
{
    if (!press)
        return QStringLiteral("(nothing)");
    if (const auto *key = std::get_if<CharKey>(&*press))
        return key->text;
    if (std::holds_alternative<DeleteKey>(*press))
        return QStringLiteral("(delete)");
    if (std::holds_alternative<ClearKey>(*press))
        return QStringLiteral("(clear)");
    return QStringLiteral("(next)");
}

// The language list is JSON in single quotes, and the kiosk language is passed separately because
// it decides both the labels and the starting language. The options are taken by value, so setting
// the label here leaves the caller's copy alone.
KioskKeyboardModel keyboard(const char *languages, const char *kioskLanguage, KeyboardOptions options = {})
{
    options.nextLabel = QStringLiteral("Next");
    return KioskKeyboardModel(dq(languages), KioskStrings(kTexts, QString::fromLatin1(kioskLanguage)), options);
}

} // namespace

class TestKioskKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row. Without it a language chosen in one test
    // would become the starting language of another.
    void init() { KioskKeyboardModel::resetLastLanguageForTests(); }

    // The order is the configured languages, then the kiosk's own, then English, with repeats left
    // out. The list is thus never empty, even when nothing is configured.
    void offeredLanguages_data()
    {
        QTest::addColumn<QString>("languages");
        QTest::addColumn<QString>("kiosk");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("configured, then English") << "['ar','fr']"
                                                  << "ar" << QStringList{"ar", "fr", "en"};
        QTest::newRow("the kiosk language is appended") << "['fr']"
                                                        << "de" << QStringList{"fr", "de", "en"};
        // zh and ja have no layout, and en-GB is not shortened to en. That leaves tr from the
        // list, and since the kiosk language zh is dropped too, English follows directly.
        QTest::newRow("languages without a layout are dropped") << "['zh','ja','en-GB','tr']"
                                                                << "zh" << QStringList{"tr", "en"};
        QTest::newRow("each once, non-texts skipped") << "['fr',3,'fr',null]"
                                                      << "fr" << QStringList{"fr", "en"};
        QTest::newRow("no list") << "null"
                                 << "en" << QStringList{"en"};
    }

    void offeredLanguages()
    {
        QFETCH(QString, languages);
        QFETCH(QString, kiosk);
        QFETCH(QStringList, offered);
        QCOMPARE(offeredKeyboardLanguages(dq(languages.toUtf8().constData()), kiosk), offered);
    }

    void languageKeyCyclesAndIsRemembered()
    {
        KioskKeyboardModel arabic = keyboard("['ar','fr']", "ar");
        QCOMPARE(arabic.keyboardLanguage(), QStringLiteral("ar"));
        QVERIFY(arabic.rightToLeft());
        const KeyCap language = *find(arabic, KeyAct::language);
        // The label names the language in use, not the one the key leads to, which would be French
        // here.
        QCOMPARE(*language.label, QStringLiteral("عربي"));
        // Mirrored: the first Arabic letter of the top row is at the right.
        QCOMPARE(arabic.rows().first().last().text, QStringLiteral("ض"));
        // The offered languages are ar, fr and en, so the third press wraps round to Arabic. The
        // same key is pressed throughout, although the rows change with the language. The loop has
        // to end on English, because the checks below expect that choice to be remembered.
        for (const char *expected : {"fr", "en", "ar", "fr", "en"}) {
            arabic.press(language);
            QCOMPARE(arabic.keyboardLanguage(), QString::fromLatin1(expected));
        }
        QVERIFY(!arabic.rightToLeft());
        // The choice carries to the next field under the same kiosk language, not under another.
        QCOMPARE(keyboard("['ar','fr']", "ar").keyboardLanguage(), QStringLiteral("en"));
        QCOMPARE(keyboard("['ar','fr']", "fr").keyboardLanguage(), QStringLiteral("fr"));
        // An e-mail field starts in English whatever was chosen, and still cycles.
        KeyboardOptions email;
        email.englishOnly = true;
        KioskKeyboardModel mail = keyboard("['ar','fr']", "fr", email);
        QCOMPARE(mail.keyboardLanguage(), QStringLiteral("en"));
        mail.press(*find(mail, KeyAct::language));
        // English stands last in the offered order fr, ar, en or ar, fr, en alike only because it
        // is appended; here the list is ar, fr, en, so the next press wraps to Arabic.
        QCOMPARE(mail.keyboardLanguage(), QStringLiteral("ar"));
    }

    void arabicSymbolsRunLeftToRight()
    {
        KioskKeyboardModel arabic = keyboard("['ar']", "ar");
        arabic.press(*find(arabic, KeyAct::symbols));
        QCOMPARE(arabic.page(), KeyboardPage::symbols);
        // Direction belongs to the page as well as to the language: the keyboard language is still
        // Arabic, but the symbols are not mirrored, so the slash stays at the left.
        QVERIFY(!arabic.rightToLeft());
        const QList<QList<KeyCap>> rows = arabic.rows();
        QCOMPARE(shown(arabic, rows[2]),
                 QStringList({"/", ":", ";", "'", "\"", ",", "!", "?", "،", "؟", "؛", "«", "»", ""}));
        // The delete key has no text to show, which is why the expected row above ends in an empty
        // string.
        QCOMPARE(rows[2].last().act, KeyAct::del);
        // The first key of the bottom row leads back to the letters and is labelled in the script
        // of the keyboard language.
        QCOMPARE(*rows[3].first().label, QStringLiteral("أ ب ج"));
    }

    void englishRows()
    {
        const KioskKeyboardModel english = keyboard("['en']", "en");
        const QList<QList<KeyCap>> rows = english.rows();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[2].first().act, KeyAct::shift);
        QCOMPARE(rows[2].last().act, KeyAct::del);
        QCOMPARE(unitsOf(rows[2]), 10.1);
        QCOMPARE(rows[0].first().text, QStringLiteral("q"));
        QVERIFY(!find(english, KeyAct::gap));
        // Only English offered: no language key, a wider space bar.
        QVERIFY(!find(english, KeyAct::language));
        QCOMPARE(find(english, KeyAct::space)->units, 6.6);
        // The bottom row has the same total of 10.81 units with and without a second language, so
        // the room for a language key is taken from the other keys. A change to one width has to
        // be balanced within the row.
        QCOMPARE(unitsOf(rows[3]), 10.81);
        QCOMPARE(unitsOf(keyboard("['en','fr']", "en").rows().last()), 10.81);
    }

    // Rows with few keys are padded with equal spacers on both sides. At one unit a key, the four
    // accent keys leave 10.1 - 4 = 6.1 units of a full row, which makes 3.05 for each side.
    void shortRowsAreCentred()
    {
        const KioskKeyboardModel german = keyboard("['de']", "de");
        const QList<KeyCap> accentRow = german.rows().first();
        QCOMPARE(shown(german, accentRow), QStringList({"|", "ä", "ö", "ü", "ß", "|"}));
        QCOMPARE(accentRow.first().units, 3.05);
        QCOMPARE(accentRow.last().units, 3.05);
    }

    void lettersOnly_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("accentsKey");
        QTest::newRow("English offers the accents page") << "en" << true;
        QTest::newRow("Arabic offers neither") << "ar" << false;
    }

    void lettersOnly()
    {
        QFETCH(QString, language);
        QFETCH(bool, accentsKey);
        KeyboardOptions options;
        options.lettersOnly = true;
        // With an empty list the kiosk language comes first and so becomes the keyboard language,
        // which lets a row pick its layout by one code.
        KioskKeyboardModel model = keyboard("[]", language.toLatin1().constData(), options);
        QVERIFY(!find(model, KeyAct::symbols));
        QCOMPARE(find(model, KeyAct::accents).has_value(), accentsKey);
        // The remaining steps need the accents key, so the Arabic row ends here.
        if (!accentsKey)
            return;
        QCOMPARE(*find(model, KeyAct::accents)->label, QStringLiteral("à é"));
        model.press(*find(model, KeyAct::accents));
        QCOMPARE(model.page(), KeyboardPage::accents);
        // The same key, now labelled for the letters, goes back.
        QCOMPARE(*model.rows().last().first().label, QStringLiteral("ABC"));
        // The key has to be fetched again, since the copy found on the letters page carries the
        // other label.
        model.press(model.rows().last().first());
        QCOMPARE(model.page(), KeyboardPage::letters);
    }

    void presses_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("accentsPage");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shift upper-cases") << "en" << false << "a" << true << "A";
        // Turkish pairs i with the dotted capital, where the standard rules would give a plain I,
        // so upper-casing follows the keyboard language on the letters page.
        QTest::newRow("Turkish dotted capital") << "tr" << false << "i" << true << QStringLiteral("İ");
        // One key can send more than one character: the standard upper case of ß is SS.
        QTest::newRow("the accents page's standard upper case") << "tr" << true << QStringLiteral("ß") << true << "SS";
        QTest::newRow("the accents page's i is not Turkic")
            << "tr" << true << QStringLiteral("ï") << true << QStringLiteral("Ï");
        // U+25CC is the dotted circle that carries the combining mark on the key cap. It must not
        // reach the field, where U+0300 has to attach to the letter typed before it.
        QTest::newRow("a Vietnamese tone key sends the mark alone")
            << "vi" << false << QStringLiteral("\u25CC\u0300") << false << QStringLiteral("\u0300");
        QTest::newRow("Greek final sigma") << "el" << false << QStringLiteral("ς") << true << QStringLiteral("Σ");
    }

    void presses()
    {
        QFETCH(QString, language);
        QFETCH(bool, accentsPage);
        QFETCH(QString, key);
        QFETCH(bool, shift);
        QFETCH(QString, expected);
        KioskKeyboardModel model = keyboard("[]", language.toLatin1().constData());
        // Without lettersOnly the accents page lies behind the symbols page, so it takes two
        // presses to get there.
        if (accentsPage) {
            model.press(*find(model, KeyAct::symbols));
            model.press(*find(model, KeyAct::accents));
            QCOMPARE(model.page(), KeyboardPage::accents);
        }
        if (shift)
            model.press(*find(model, KeyAct::shift));
        // The key is looked up by its unshifted text even when shift is on: its text stays a, and
        // the press is what turns it into A.
        const auto cap = find(model, KeyAct::character, key);
        QVERIFY(cap);
        QCOMPARE(sent(model.press(*cap)), expected);
        // Shift is one-shot.
        QVERIFY(!model.shiftOn());
    }

    // Thai script has no upper case, so shift exchanges the characters on the keys themselves. The
    // first key then holds U+0E51, the Thai digit one, and its text, its label and what it sends
    // all agree.
    void thaiSwapsItsRowsUnderShift()
    {
        KioskKeyboardModel thai = keyboard("[]", "th");
        const QString plainFirst = thai.rows().first().first().text;
        thai.press(*find(thai, KeyAct::shift));
        const QList<QList<KeyCap>> shifted = thai.rows();
        QCOMPARE(shifted.first().first().text, QStringLiteral("\u0E51"));
        QCOMPARE(thai.shownText(shifted.first().first()), QStringLiteral("\u0E51"));
        QCOMPARE(sent(thai.press(shifted.first().first())), QStringLiteral("\u0E51"));
        // One press uses up shift, so the first key must be back to the character noted before.
        QCOMPARE(thai.rows().first().first().text, plainFirst);
    }

    // The bottom left key depends on the field: a plus for phone numbers, a point for decimals,
    // and clear where neither is needed.
    void digitsPad_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("bottomLeft");
        QTest::newRow("phone") << "+"
                               << "+";
        QTest::newRow("decimal") << "."
                                 << ".";
        QTest::newRow("other digits") << ""
                                      << "(clear)";
    }

    void digitsPad()
    {
        QFETCH(QString, extra);
        QFETCH(QString, bottomLeft);
        KeyboardOptions options;
        options.kind = KeyboardKind::digits;
        // The extra key is left unset for the last row, since an empty string would be a value of
        // its own and not the absence of one.
        if (!extra.isEmpty())
            options.extraKey = extra;
        // This is what makes the next key return no press at all, as checked further down;
        // referenceKeyboard leaves it at its default and gets the next press.
        options.canSubmit = false;
        KioskKeyboardModel pad = keyboard("['ar']", "ar", options);
        const QList<QList<KeyCap>> rows = pad.rows();
        QCOMPARE(rows.size(), 5);
        // Digits keep their order from left to right although the language is Arabic.
        QVERIFY(!pad.rightToLeft());
        QCOMPARE(sent(pad.press(rows[3][0])), bottomLeft);
        QCOMPARE(sent(pad.press(rows[3][2])), QStringLiteral("(delete)"));
        // A required field without an answer: the next key does nothing.
        QCOMPARE(sent(pad.press(rows[4][0])), QStringLiteral("(nothing)"));
        if (extra.isEmpty())
            QCOMPARE(*rows[3][0].label, QStringLiteral("Clear"));
    }

    // This keyboard ignores the configured languages and has no shift: its letters are capitals
    // from the start, so the first key of the second row sends Q directly.
    void referenceKeyboard()
    {
        KeyboardOptions options;
        options.kind = KeyboardKind::reference;
        KioskKeyboardModel reference = keyboard("['ar','fr']", "ar", options);
        const QList<QList<KeyCap>> rows = reference.rows();
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[3].last().units, 1.55);
        QVERIFY(!find(reference, KeyAct::shift) && !find(reference, KeyAct::language));
        QCOMPARE(sent(reference.press(rows[1][0])), QStringLiteral("Q"));
        QCOMPARE(sent(reference.press(rows[4][0])), QStringLiteral("(next)"));
    }
};

// No application object is created, so the model has to work without an event loop and without
// anything that needs a QCoreApplication.
QTEST_APPLESS_MAIN(TestKioskKeyboard)
#include "tst_kioskkeyboard.moc"
