/*
 * Pins down the on-screen keyboard's layout table and what its keys send. Each _data function
 * fills a table, and the test of the same name runs once per row, looks the layout up with
 * kbLayoutFor and compares its fields. The layouts are shared objects, so several checks compare
 * addresses as well as contents. The later tests pass a layout's cased and turkic flags to
 * charKeyPress, and the last one feeds the resulting presses through editValue, from key to field
 * text.
 */
#include <QtTest>

#include "kiosk/keyboardlayouts.h"
#include "kiosk/keypress.h"

using namespace kiosk;

namespace {

// Splits on single spaces instead of counting characters, because one key may hold several, such
// as the Uzbek "oʻ". Empty parts are kept, so a doubled space would count as an extra key.
QStringList keysOf(const QString &row)
{
    return row.split(QLatin1Char(' '));
}

// A tap on a letter key of the layout's letters page, as the keyboard sends it.
QString typed(const KbLayout &layout, const QString &key, bool shiftOn)
{
    // charKeyPress knows no layout, so the two flags that decide upper-casing have to be handed
    // over from it.
    return charKeyPress(key, shiftOn, layout.cased, layout.turkic).text;
}

} // namespace

class TestKeyboardLayouts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The accents flag does not mean that a row of accented letters comes first: el has such a row
    // and expects false, while English has none and expects true in englishIsOneObject.
    void layouts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("firstRow");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("cased");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("accents");
        QTest::addColumn<QString>("pageLabel");
        QTest::newRow("de-AT: QWERTZ behind its accent row")
            << "de-AT" << QStringLiteral("ä ö ü ß") << 4 << true << false << true << "ABC";
        QTest::newRow("fr: AZERTY behind 14 accents")
            << "fr" << QStringLiteral("é è ê ë à â ç ù û ü ô î ï œ") << 4 << true << false << true << "ABC";
        QTest::newRow("tr") << "tr" << QStringLiteral("ç ğ ı ö ş ü") << 4 << true << false << true << "ABC";
        QTest::newRow("ru: the three Russian rows") << "ru" << QStringLiteral("й ц у к е н г ш щ з х ъ") << 3 << true
                                                    << false << false << QStringLiteral("АБВ");
        QTest::newRow("kk: its extra row first")
            << "kk" << QStringLiteral("ә і ң ғ ү ұ қ ө һ") << 4 << true << false << false << QStringLiteral("АБВ");
        // Escapes keep each code point readable. Typed directly, vowel signs such as U+0E38 and
        // U+0E36 would attach to the space before them.
        QTest::newRow("th: no case, shift rows instead")
            << "th" << QStringLiteral("\u0E45 \u0E20 \u0E16 \u0E38 \u0E36 \u0E04 \u0E15 \u0E08 \u0E02 \u0E0A") << 4
            << false << false << false << QStringLiteral("กขค");
        QTest::newRow("bn: Devanagari moved to Bengali") << "bn" << QStringLiteral("অ আ ই ঈ উ ঊ ঋ এ ঐ ও ঔ") << 5
                                                         << false << false << false << QStringLiteral("ক খ গ");
        // A combining mark needs a base to be drawn on, so the key pairs it with the dotted circle
        // U+25CC. The circle is only for show: keyPresses checks that it is not sent.
        QTest::newRow("vi: tone marks on dotted circles")
            << "vi" << QStringLiteral("ă â đ ê ô ơ ư \u25CC\u0300 \u25CC\u0301 \u25CC\u0309 \u25CC\u0303 \u25CC\u0323")
            << 4 << true << false << true << "ABC";
        QTest::newRow("el") << "el" << QStringLiteral("ά έ ή ί ό ύ ώ ϊ ϋ") << 4 << true << false << false
                            << QStringLiteral("ΑΒΓ");
        QTest::newRow("ka: no case") << "ka" << QStringLiteral("ქ წ ე რ ტ ყ უ ი ო პ") << 4 << false << false << false
                                     << QStringLiteral("აბგ");
        QTest::newRow("ar: right to left") << "ar" << QStringLiteral("ض ص ث ق ف غ ع ه خ ح ج د") << 3 << false << true
                                           << false << QStringLiteral("أ ب ج");
        QTest::newRow("dv: right to left with its vowel-sign rows")
            << "dv" << QStringLiteral("ހ ށ ނ ރ ބ ޅ ކ އ ވ މ") << 4 << false << true << false << QStringLiteral("ހށނ");
        QTest::newRow("pt-BR takes the primary subtag")
            << "pt-BR" << QStringLiteral("á â ã à ç é ê í ó ô õ ú") << 4 << true << false << true << "ABC";
        // With the pt-BR row above, this shows that the lookup ignores letter case and accepts an
        // underscore as well as a hyphen before the region.
        QTest::newRow("PT_br too") << "PT_br" << QStringLiteral("á â ã à ç é ê í ó ô õ ú") << 4 << true << false << true
                                   << "ABC";
    }

    void layouts()
    {
        QFETCH(QString, code);
        QFETCH(QString, firstRow);
        QFETCH(int, rows);
        QFETCH(bool, cased);
        QFETCH(bool, rtl);
        QFETCH(bool, accents);
        QFETCH(QString, pageLabel);
        // Bound by reference, not copied, because the last check of this test compares its
        // address.
        const KbLayout &layout = kbLayoutFor(code);
        // value(0) yields an empty string for a layout without rows, so such a layout fails the
        // comparison instead of stopping the whole run on an assertion.
        QCOMPARE(layout.rows.value(0), firstRow);
        QCOMPARE(layout.rows.size(), rows);
        QCOMPARE(layout.cased, cased);
        QCOMPARE(layout.rtl, rtl);
        QCOMPARE(layout.accents, accents);
        QCOMPARE(layout.pageLabel, pageLabel);
        // Derived from the code, so there is no column for it. Azerbaijani follows the Turkish
        // rule too, so adding an "az" row above would mean widening this expression.
        QCOMPARE(layout.turkic, code == QLatin1String("tr"));
        // Of the codes in this table only Thai has a second set of rows for shift. The others
        // leave the optional unset.
        QCOMPARE(layout.shiftRows.has_value(), code == QLatin1String("th"));
        // Rows are cut at single spaces, so a doubled, leading or trailing space would turn into a
        // key with no text. The row itself is printed on failure.
        for (const QString &row : layout.rows)
            QVERIFY2(!row.contains(QLatin1String("  ")) && !row.startsWith(QLatin1Char(' ')) &&
                         !row.endsWith(QLatin1Char(' ')),
                     qPrintable(row));
        // Built once: every caller sees the same object.
        QCOMPARE(&kbLayoutFor(code), &layout);
    }

    void thaiShiftRows()
    {
        const KbLayout &thai = kbLayoutFor(QStringLiteral("th"));
        // Has to come before the lines below, which dereference the optional. QVERIFY leaves the
        // test when it is unset.
        QVERIFY(thai.shiftRows);
        QCOMPARE(thai.shiftRows->size(), 4);
        QCOMPARE(thai.shiftRows->value(3), QStringLiteral("\u0E09 \u0E2E \u0E3A \u0E4C \u0E12 \u0E2C \u0E26"));
        // Without case, the keys type their own characters.
        QCOMPARE(thai.upper(QStringLiteral("\u0E01")), QStringLiteral("\u0E01"));
    }

    void latinBases()
    {
        // mid(1) skips the accent row, which leaves the three letter rows: German swaps y and z,
        // French starts with a and z and keeps m on the middle row.
        QCOMPARE(kbLayoutFor(QStringLiteral("de")).rows.mid(1),
                 QStringList({"q w e r t z u i o p", "a s d f g h j k l", "y x c v b n m"}));
        QCOMPARE(kbLayoutFor(QStringLiteral("fr")).rows.mid(1),
                 QStringList({"a z e r t y u i o p", "q s d f g h j k l m", "w x c v b n"}));
        // A QWERTZ language without an accent row still gets its own layout.
        QCOMPARE(kbLayoutFor(QStringLiteral("hr")).rows.value(3), QStringLiteral("y x c v b n m"));
    }

    // Codes that must all end at the English layout. "EN-us" gets there through its primary
    // subtag, while zh, ja and id are languages that use the English keys.
    void englishIsOneObject_data()
    {
        QTest::addColumn<QString>("code");
        for (const char *code : {"en", "EN-us", "zh", "ja", "id", ""})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    void englishIsOneObject()
    {
        QFETCH(QString, code);
        const KbLayout &english = kbLayoutFor(QStringLiteral("en"));
        // Compares addresses, not contents: an equal copy made for another code would fail here.
        QCOMPARE(&kbLayoutFor(code), &english);
        QCOMPARE(english.rows, QStringList({"q w e r t y u i o p", "a s d f g h j k l", "z x c v b n m"}));
        QVERIFY(english.cased && english.accents);
    }

    void indicFamily()
    {
        // Indexing with [3] needs at least four rows. The layouts test already expects five for
        // bn.
        QCOMPARE(keysOf(kbLayoutFor(QStringLiteral("bn")).rows[3]).size(), 8);
        QCOMPARE(kbLayoutFor(QStringLiteral("bn")).rows[3], QStringLiteral("ম য র ল শ ষ স হ"));
        QCOMPARE(kbLayoutFor(QStringLiteral("bn")).punctuation, QStringLiteral("\u0983 \u0981 \u0964"));
        // Assamese has the three Bengali signs and then its own two letters, U+09F0 and U+09F1,
        // which sit in the punctuation string and not in a letter row.
        QCOMPARE(kbLayoutFor(QStringLiteral("as")).punctuation, QStringLiteral("\u0983 \u0981 \u0964 \u09F0 \u09F1"));
        // All rows joined, so that one search covers the whole keyboard. Gurmukhi lies 0x100 above
        // Devanagari, so ऋ U+090B would land on U+0A0B, ष U+0937 on U+0A37 and ृ U+0943 on U+0A43.
        const QString punjabi = kbLayoutFor(QStringLiteral("pa")).rows.join(QLatin1Char(' '));
        // Shifted from the Devanagari ऋ, ष and the vowel sign ृ: none of them is on the Gurmukhi keys.
        for (const QChar dropped : {QChar(0x0A0B), QChar(0x0A37), QChar(0x0A43)})
            QVERIFY(!punjabi.contains(dropped));
        QCOMPARE(keysOf(kbLayoutFor(QStringLiteral("hi")).rows[4]).size(), 12);
        QCOMPARE(kbLayoutFor(QStringLiteral("ml")).pageLabel, QStringLiteral("ക ഖ ഗ"));
    }

    // Each row names a layout, one of its keys, the shift state and the exact text that must be
    // sent, so a wrong flag in the layout shows up here as wrong text.
    void keyPresses_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("sent");
        QTest::newRow("shift upper-cases") << "en"
                                           << "a" << true << "A";
        QTest::newRow("without shift") << "en"
                                       << "a" << false << "a";
        // Plain upper-casing turns "i" into "I". Only the layout's turkic flag gives the dotted
        // capital, as the German row below shows by contrast.
        QTest::newRow("Turkish dotted capital") << "tr"
                                                << "i" << true << QStringLiteral("İ");
        QTest::newRow("Turkish dotless capital") << "tr" << QStringLiteral("ı") << true << "I";
        QTest::newRow("Azerbaijani follows the Turkish rule") << "az"
                                                              << "i" << true << QStringLiteral("İ");
        QTest::newRow("German i is plain") << "de"
                                           << "i" << true << "I";
        QTest::newRow("final sigma") << "el" << QStringLiteral("ς") << true << QStringLiteral("Σ");
        QTest::newRow("Cyrillic") << "kk" << QStringLiteral("ә") << true << QStringLiteral("Ә");
        QTest::newRow("no case in Georgian") << "ka" << QStringLiteral("ქ") << true << QStringLiteral("ქ");
        QTest::newRow("no case in Arabic") << "ar" << QStringLiteral("ض") << true << QStringLiteral("ض");
        QTest::newRow("the tone key sends the mark alone")
            << "vi" << QStringLiteral("\u25CC\u0300") << false << QStringLiteral("\u0300");
        QTest::newRow("with shift too") << "vi" << QStringLiteral("\u25CC\u0301") << true << QStringLiteral("\u0301");
        // The whole key text is upper-cased, but the second character has no capital form, so only
        // the "o" changes.
        QTest::newRow("the two-character Uzbek key") << "uz" << QStringLiteral("oʻ") << true << QStringLiteral("Oʻ");
    }

    void keyPresses()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(bool, shift);
        QFETCH(QString, sent);
        const KbLayout &layout = kbLayoutFor(code);
        QCOMPARE(typed(layout, key, shift), sent);
    }

    void typingIntoAField()
    {
        // Shifted Turkish capital, a letter, a combining tone mark, then delete removes only the mark.
        const KbLayout &turkish = kbLayoutFor(QStringLiteral("tr"));
        const KbLayout &vietnamese = kbLayoutFor(QStringLiteral("vi"));
        EditingValue value;
        // editValue returns the new state and the test assigns it back, so each press builds on
        // the text and caret left by the one before.
        value = editValue(value, charKeyPress(QStringLiteral("i"), true, turkish.cased, turkish.turkic));
        value = editValue(value, charKeyPress(QStringLiteral("a"), false, vietnamese.cased, vietnamese.turkic));
        value =
            editValue(value, charKeyPress(QStringLiteral("\u25CC\u0301"), false, vietnamese.cased, vietnamese.turkic));
        QCOMPARE(value.text, QStringLiteral("İa\u0301"));
        // The caret counts UTF-16 units: "İ", "a" and the combining mark are one each, which makes
        // 3, although the field shows two letters.
        QCOMPARE(value.selectionStart, 3);
        value = editValue(value, DeleteKey{});
        QCOMPARE(value.text, QStringLiteral("İa"));
    }
};

// Creates no application object: these tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(TestKeyboardLayouts)
#include "tst_keyboardlayouts.moc"
