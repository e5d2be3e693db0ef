/*
 * Checks the two functions between a tap and the text in a field: charKeyPress, which turns a key
 * and the shift state into the text to send, and editValue, which applies one press to a text with
 * a selection. Both are driven by tables, where presses are written as short words that pressFrom
 * turns into KeyPress values. Two further tests cover what a single row can't show: a press that
 * must change nothing, and characters typed after a clear.
 */
#include <QtTest>

#include "kiosk/keypress.h"

using namespace kiosk;

namespace {

// "c:<text>" a character key, "del", "clear", "next".
KeyPress pressFrom(const QString &written)
{
    if (written == QLatin1String("del"))
        return DeleteKey{};
    if (written == QLatin1String("clear"))
        return ClearKey{};
    if (written == QLatin1String("next"))
        return NextKey{};
    // Drops the first two characters without looking at them, so "c: " gives a space. A misspelt
    // word is not caught either: "dle" would become the character "e".
    return CharKey{written.mid(2)};
}

} // namespace

class TestKeyPress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A start and end of -1 mean that there is no selection. One caret column is enough for the
    // result, as both ends must meet there after each edit.
    void editValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caret");

        QTest::newRow("no selection types at the end") << "ab" << -1 << -1 << "c:c"
                                                       << "abc" << 3;
        QTest::newRow("types at the caret") << "ac" << 1 << 1 << "c:b"
                                            << "abc" << 2;
        // Positions 1 to 4 cover "ell". "h", the new "a" and "o" remain, with the caret at 1 + 1 =
        // 2.
        QTest::newRow("replaces the selection") << "hello" << 1 << 4 << "c:a"
                                                << "hao" << 2;
        QTest::newRow("a backward selection is the same selection") << "hello" << 4 << 1 << "c:a"
                                                                    << "hao" << 2;
        // Position 9 is pulled back to the length, 2, before the insertion, so the caret ends at
        // 3.
        QTest::newRow("a caret past the end is at the end") << "ab" << 9 << 9 << "c:c"
                                                            << "abc" << 3;
        QTest::newRow("two characters at once") << "" << -1 << -1 << "c:oʻ"
                                                << "oʻ" << 2;
        QTest::newRow("space") << "a" << -1 << -1 << "c: "
                               << "a " << 2;
        QTest::newRow("delete removes the selection") << "hello" << 1 << 4 << "del"
                                                      << "ho" << 1;
        QTest::newRow("delete at the start changes nothing") << "ab" << 0 << 0 << "del"
                                                             << "ab" << 0;
        QTest::newRow("delete removes one character") << "abc" << 2 << 2 << "del"
                                                      << "ac" << 1;
        // The emoji is a surrogate pair, so the text is three units long. Removing a single unit
        // would leave half a character behind.
        QTest::newRow("delete removes a whole emoji") << "a\U0001F600" << -1 << -1 << "del"
                                                      << "a" << 1;
        // Delete works by code point, not by visible character: "é" written as "e" plus U+0301
        // loses only its accent.
        QTest::newRow("delete removes only the combining mark") << "ne\u0301" << -1 << -1 << "del"
                                                                << "ne" << 2;
        // The selection goes back to -1, not to 0, so the field counts as having no caret.
        QTest::newRow("clear empties the value") << "hello" << 2 << 2 << "clear"
                                                 << "" << -1;
    }

    void editValue()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, press);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        // The qualifier is required: inside the class the plain name finds the test slot, which
        // hides the function from the namespace.
        const EditingValue out = kiosk::editValue({text, start, end}, pressFrom(press));
        QCOMPARE(out.text, expected);
        QCOMPARE(out.selectionStart, caret);
        QCOMPARE(out.selectionEnd, caret);
    }

    void nextLeavesTheValueAlone()
    {
        // A backward selection on purpose: it must come back as 4 and 1, not put in order, since
        // the whole value is compared.
        const EditingValue value{QStringLiteral("hello"), 4, 1};
        QCOMPARE(kiosk::editValue(value, NextKey{}), value);
    }

    void afterClearTheNextCharacterGoesToTheEnd()
    {
        // The old caret at 1 must not survive. Clear sets it to -1, "x" is then added at the end,
        // and "y" goes after it.
        EditingValue value = kiosk::editValue({QStringLiteral("hello"), 1, 1}, ClearKey{});
        value = kiosk::editValue(value, CharKey{QStringLiteral("x")});
        value = kiosk::editValue(value, CharKey{QStringLiteral("y")});
        QCOMPARE(value.text, QStringLiteral("xy"));
    }

    void charKeyPress_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("cased");
        QTest::addColumn<bool>("turkic");
        QTest::addColumn<QString>("sent");

        QTest::newRow("shift upper-cases") << "a" << true << true << false << "A";
        QTest::newRow("without shift as it is") << "a" << false << true << false << "a";
        QTest::newRow("Turkish dotted i") << "i" << true << true << true << "İ";
        QTest::newRow("Turkish dotless i") << "ı" << true << true << true << "I";
        QTest::newRow("other Turkish letters as usual") << "ç" << true << true << true << "Ç";
        QTest::newRow("i elsewhere") << "i" << true << true << false << "I";
        // Upper-casing can lengthen the text, so one key may send two characters.
        QTest::newRow("sharp s lengthens") << "ß" << true << true << false << "SS";
        QTest::newRow("final sigma") << "ς" << true << true << false << "Σ";
        // The cased flag has to stop this one: Unicode does define capital forms for Georgian
        // letters, so upper-casing could change the key.
        QTest::newRow("a script without case") << "ა" << true << false << false << "ა";
        QTest::newRow("combining mark without its dotted circle") << "◌̀" << false << true << false << "\u0300";
        // The dotted circle is dropped whether shift is on or off, and the mark has no capital, so
        // both rows send the same text.
        QTest::newRow("combining mark under shift") << "◌̀" << true << true << false << "\u0300";
    }

    void charKeyPress()
    {
        QFETCH(QString, key);
        QFETCH(bool, shift);
        QFETCH(bool, cased);
        QFETCH(bool, turkic);
        QFETCH(QString, sent);
        QCOMPARE(kiosk::charKeyPress(key, shift, cased, turkic).text, sent);
    }
};

QTEST_APPLESS_MAIN(TestKeyPress)
#include "tst_keypress.moc"
