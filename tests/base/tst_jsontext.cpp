/*
 * Pins down the JSON helpers: parsing that reports failure through an empty result and an error
 * text, the readable text form used for values, and readers that return a fallback when a member
 * does not fit. The table-driven tests parse each text and compare the outcome, and the nesting
 * tests work on both sides of kMaxJsonNesting. That limit matters because code walking a parsed
 * value recurses once per level.
 */
#include <QtTest>

#include <cmath>
#include <limits>

#include "base/jsontext.h"
#include "fakes/testsupport.h"

class TestJsonText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textFormOfValues_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("map keeps key order, strings unquoted") << QByteArray(R"({"z":1,"a":"x"})") << "{z: 1, a: x}";
        QTest::newRow("map with list member") << QByteArray(R"({"a":1,"b":["x","y"]})") << "{a: 1, b: [x, y]}";
        QTest::newRow("empty map and list") << QByteArray(R"([{},[]])") << "[{}, []]";
        QTest::newRow("null") << QByteArray("null") << "null";
        QTest::newRow("string is itself") << QByteArray(R"("hello world")") << "hello world";
        QTest::newRow("booleans") << QByteArray("[true,false]") << "[true, false]";
        QTest::newRow("integer stays digits") << QByteArray("4") << "4";
        QTest::newRow("negative integer") << QByteArray("-17") << "-17";
        // This is 2^64 - 1, the largest unsigned 64-bit value; read as signed or as a double it
        // would lose its digits.
        QTest::newRow("unsigned beyond int64") << QByteArray("18446744073709551615") << "18446744073709551615";
        // The .0 keeps a real apart from an integer: 4 prints as "4" but 4.0 as "4.0".
        QTest::newRow("whole real gets .0") << QByteArray("4.0") << "4.0";
        QTest::newRow("negative whole real") << QByteArray("-3.0") << "-3.0";
        QTest::newRow("0.1 shortest digits") << QByteArray("0.1") << "0.1";
        QTest::newRow("fraction not rounded to 6 digits") << QByteArray("123456789.123") << "123456789.123";
        QTest::newRow("0.1 + 0.2 keeps its round-trip digits")
            << QByteArray("0.30000000000000004") << "0.30000000000000004";
        QTest::newRow("1e20 still decimal") << QByteArray("1e20") << "100000000000000000000.0";
        // The form changes between these two rows: 1e20 is written out in full, 1e21 gets an
        // exponent. At the small end 0.000001 stays decimal and 1.5e-7 does not.
        QTest::newRow("1e21 switches to exponent") << QByteArray("1e21") << "1e+21";
        QTest::newRow("small decimal") << QByteArray("0.000001") << "0.000001";
        QTest::newRow("tiny uses exponent") << QByteArray("1.5e-7") << "1.5e-7";
        QTest::newRow("nested members follow the same rules")
            << QByteArray(R"({"m":{"r":4.0,"f":2.5,"n":null,"t":true,"l":[1,1.0,"s"]}})")
            << "{m: {r: 4.0, f: 2.5, n: null, t: true, l: [1, 1.0, s]}}";
    }
    void textFormOfValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const auto parsed = parseJson(json);
        QVERIFY(parsed);
        QCOMPARE(textForm(*parsed), expected);
    }

    void textFormOfRealsThatJsonCannotHold()
    {
        QCOMPARE(realTextForm(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NaN"));
        QCOMPARE(realTextForm(std::numeric_limits<double>::infinity()), QStringLiteral("Infinity"));
        QCOMPARE(realTextForm(-std::numeric_limits<double>::infinity()), QStringLiteral("-Infinity"));
        // Negative zero keeps its sign, although it compares equal to zero.
        QCOMPARE(realTextForm(-0.0), QStringLiteral("-0.0"));
        // A percentage of 0 / 0 held in a map still reads as NaN, not as JSON's null.
        QCOMPARE(textForm(OrderedJson{{"p", std::numeric_limits<double>::quiet_NaN()}}), QStringLiteral("{p: NaN}"));
    }

    void parsersNeverThrow()
    {
        QString error;
        QVERIFY(!parseJson("{\"a\":", &error));
        QVERIFY(!error.isEmpty());

        error.clear();
        // The text is valid JSON but its top level is a list, so only the object variant refuses
        // it, and the error says what was wanted.
        QVERIFY(!parseJsonObject("[1,2]", &error));
        QVERIFY(error.contains(QLatin1String("object")));

        // Empty input counts as a failure, not as an empty object.
        QVERIFY(!parseJsonObject(QByteArray(), &error));
        // Hostile nesting is refused instead of overflowing the stack later.
        QVERIFY(!parseJson(QByteArray(200000, '[') + QByteArray(200000, ']'), &error));
        // The brackets were balanced, so depth alone can be the reason for the refusal.
        QVERIFY(error.contains(QLatin1String("nested")));
        // Brackets inside strings do not count as nesting.
        QVERIFY(parseJson(QByteArray("{\"s\":\"") + QByteArray(1000, '[') + "\",\"a\":[[1]]}"));
        QVERIFY(!parseJsonObject("\xff\xfe", &error));

        // "b" comes before "a" on purpose: a sorting map would write them back the other way
        // round.
        const auto obj = parseJsonObject(R"({"b":1,"a":2})");
        QVERIFY(obj);
        QCOMPARE(jsonToQString(*obj), QStringLiteral(R"({"b":1,"a":2})"));
    }

    void deepTextIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        const int depth = 50000;
        QTest::newRow("50 000 maps under a reply") << nestedJson(depth, true);
        QTest::newRow("50 000 lists") << QByteArray(depth, '[') + QByteArray(depth, ']');
        // The error must still speak of nesting here, so depth has to be noticed before the
        // missing brackets are.
        QTest::newRow("50 000 lists, never closed") << QByteArray(depth, '[');
        // nestedJson(n) makes n maps around one empty list, which is n + 1 levels.
        QTest::newRow("one level past the limit") << nestedJson(kMaxJsonNesting); // the empty list is the last level
    }
    void deepTextIsNotJson()
    {
        QFETCH(QByteArray, text);
        QString error;
        QVERIFY(!parseJson(text, &error));
        QVERIFY2(error.contains(QLatin1String("nested")), qPrintable(error));
        QVERIFY(!parseJsonObject(text));
    }

    // The counterpart of the refused depth: kMaxJsonNesting - 1 maps plus the empty list use
    // exactly the allowed number of levels.
    void deepestReadableValueIsSafeToWalk()
    {
        // Everything that walks a value (text form, dump, copy, comparison) recurses once per
        // level; the deepest value the parser lets through must survive all of them.
        const QByteArray text = nestedJson(kMaxJsonNesting - 1);
        const auto parsed = parseJson(text);
        QVERIFY(parsed);
        const OrderedJson copy = *parsed;
        QVERIFY(copy == *parsed);
        // The dump has to give back the input byte for byte, so no level was lost on the way.
        QCOMPARE(jsonToBytes(copy), text);
        const QString form = textForm(copy);
        QVERIFY(form.startsWith(QLatin1String("{a: {a: ")));
        QVERIFY(form.endsWith(QStringLiteral("[]") + QString(kMaxJsonNesting - 1, u'}')));
    }

    void jsonTextReplacesInvalidUtf8()
    {
        // The literal is split because "b" is a hex digit and would otherwise be read as part of
        // the \xff escape. The byte 0xff never occurs in valid UTF-8.
        const OrderedJson bad = std::string("a\xff"
                                            "b");
        QString text;
        // The library's default would throw here; a log line must never do that.
        text = jsonToQString(bad);
        QVERIFY(text.startsWith(QLatin1Char('"')));
        QVERIFY(textForm(OrderedJson{{"k", bad}}).startsWith(QLatin1String("{k: a")));
    }

    // Each reader converts what it can without loss and otherwise returns the fallback. Where a
    // conversion should succeed, some calls pass the opposite value as fallback, so that a
    // fallback cannot pass for a real result.
    void tolerantReaders()
    {
        const auto obj = *parseJsonObject(R"({"s":"text","n":42,"r":2.5,"w":3.0,"big":1e30,"sn":" 7 ","sr":"1.25",
            "b":true,"sb":"FALSE","ib":0,"nul":null,"arr":[1],"map":{"x":1}})");

        QCOMPARE(readString(obj, "s"), QStringLiteral("text"));
        QCOMPARE(readString(obj, "n"), QStringLiteral("42"));
        // A real read as a string follows the text form, hence "3.0" and not "3".
        QCOMPARE(readString(obj, "w"), QStringLiteral("3.0"));
        QCOMPARE(readString(obj, "nul", "fb"), QStringLiteral("fb"));
        QCOMPARE(readString(obj, "missing", "fb"), QStringLiteral("fb"));
        // Scalars turn into text, but a map does not and gives the fallback.
        QCOMPARE(readString(obj, "map", "fb"), QStringLiteral("fb"));

        QCOMPARE(readInt(obj, "n"), 42);
        QCOMPARE(readInt(obj, "w"), 3);
        // 3.0 is whole and reads as 3, while 2.5 would lose its fraction and is refused. 1e30 is
        // whole but fits neither int nor qint64, so it gives -1 as well.
        QCOMPARE(readInt(obj, "r", -1), -1);
        QCOMPARE(readInt(obj, "big", -1), -1);
        // The spaces around the 7 are ignored.
        QCOMPARE(readInt(obj, "sn"), 7);
        QCOMPARE(readInt(obj, "s", -1), -1);
        QCOMPARE(readInt64(obj, "big", -1), qint64(-1));

        QCOMPARE(readDouble(obj, "r"), 2.5);
        QCOMPARE(readDouble(obj, "n"), 42.0);
        QCOMPARE(readDouble(obj, "sr"), 1.25);
        QCOMPARE(readDouble(obj, "s", -1.0), -1.0);

        QCOMPARE(readBool(obj, "b"), true);
        // The text is matched without regard to case, and below it the number 0 reads as false.
        QCOMPARE(readBool(obj, "sb", true), false);
        QCOMPARE(readBool(obj, "ib", true), false);
        // "text" is no boolean word, so the fallback stands; a null member is treated the same
        // way.
        QCOMPARE(readBool(obj, "s", true), true);
        QCOMPARE(readBool(obj, "nul", true), true);

        QCOMPARE(readObject(obj, "map"), (OrderedJson{{"x", 1}}));
        // A member of the wrong kind gives an empty object, so callers can go on reading from the
        // result.
        QVERIFY(readObject(obj, "arr").is_object() && readObject(obj, "arr").empty());
        QCOMPARE(readArray(obj, "arr").size(), std::size_t(1));

        // A receiver that is not an object at all gives the fallbacks.
        const OrderedJson notObject = OrderedJson::array({1, 2});
        QCOMPARE(readString(notObject, "s", "fb"), QStringLiteral("fb"));
        QCOMPARE(readInt(notObject, "n", 5), 5);
    }
};

// No application object is created, so a test added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestJsonText)
#include "tst_jsontext.moc"
