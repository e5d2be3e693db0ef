// The lenient readers a catalogue configuration is read with: every kind of value they take, the
// numbers they refuse (no "nan", no infinity, no hexadecimal, nothing beyond 64 bits), tags,
// colours and keywords.
#include <QtTest>

#include <limits>

#include "catalogue/catalogjson.h"
#include "catalogue/catalogtheme.h"

using catalog::Json;

// Data rows carry their values through Qt's meta-type system, so the optional types used as
// columns are declared to it. The macro belongs outside any namespace and ahead of the first use
// of the type.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Rows hold JSON source, not plain values, so quoting decides the kind: the bytes 4.5 are a
// number, while the same bytes inside escaped quotes are a text. A reader may treat the two
// differently.
Json json(const QByteArray &text)
{
    return Json::parse(text.toStdString());
}

} // namespace

// Pairs of slots, one filling a table and one running a reader over it. An optional without a
// value stands for "not readable", which keeps a refused value apart from a real zero, false or
// blank text.
class TestCatalogJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void asString_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<QString>>("expected");
        // This reader doesn't trim; nonEmpty, tested further down, is the one that does.
        QTest::newRow("text unchanged, blanks kept") << QByteArray("\" a \"") << std::optional<QString>(" a ");
        QTest::newRow("integer without a point") << QByteArray("12") << std::optional<QString>("12");
        // The text keeps the form the number has in JSON. Going through QString::number(12.0)
        // would give "12" and lose the difference from the integer above.
        QTest::newRow("whole real keeps its point") << QByteArray("12.0") << std::optional<QString>("12.0");
        QTest::newRow("real") << QByteArray("12.5") << std::optional<QString>("12.5");
        QTest::newRow("truth value") << QByteArray("false") << std::optional<QString>("false");
        QTest::newRow("null") << QByteArray("null") << std::optional<QString>();
        QTest::newRow("list") << QByteArray("[\"a\"]") << std::optional<QString>();
        QTest::newRow("map") << QByteArray("{}") << std::optional<QString>();
    }
    void asString()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(catalog::asString(json(value)), expected);
    }

    void asDouble_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<double>>("expected");
        const std::optional<double> none;
        QTest::newRow("number") << QByteArray("4.5") << std::optional<double>(4.5);
        QTest::newRow("integer") << QByteArray("3") << std::optional<double>(3);
        // Numbers written as text are accepted once the blanks around them are gone, and they may
        // carry a sign, an exponent or a bare leading point. A comma or a currency sign refuses
        // the whole text; no leading part such as 4 is salvaged.
        QTest::newRow("text trimmed") << QByteArray("\" 4.50 \"") << std::optional<double>(4.5);
        QTest::newRow("exponent") << QByteArray("\"1e3\"") << std::optional<double>(1000);
        QTest::newRow("signs") << QByteArray("\"+2\"") << std::optional<double>(2);
        QTest::newRow("leading point") << QByteArray("\"-.5\"") << std::optional<double>(-0.5);
        QTest::newRow("decimal comma") << QByteArray("\"4,50\"") << none;
        QTest::newRow("currency sign") << QByteArray("\"$4\"") << none;
        QTest::newRow("nan") << QByteArray("\"nan\"") << none;
        QTest::newRow("NaN") << QByteArray("\"NaN\"") << none;
        QTest::newRow("inf") << QByteArray("\"inf\"") << none;
        QTest::newRow("-Infinity") << QByteArray("\"-Infinity\"") << none;
        QTest::newRow("hexadecimal") << QByteArray("\"0x10\"") << none;
        QTest::newRow("hexadecimal real") << QByteArray("\"0x1p3\"") << none;
        // The largest double is about 1.8e308, so this text would overflow to infinity and is
        // refused like the word.
        QTest::newRow("beyond a double") << QByteArray("\"1e400\"") << none;
        QTest::newRow("exponent without digits") << QByteArray("\"1e\"") << none;
        QTest::newRow("point alone") << QByteArray("\".\"") << none;
        QTest::newRow("empty text") << QByteArray("\"\"") << none;
        // The elements are tried in order: "a" and null are not readable, "2.5" is, and the 3
        // after it is never reached.
        QTest::newRow("list gives its first readable element")
            << QByteArray("[\"a\", null, \"2.5\", 3]") << std::optional<double>(2.5);
        QTest::newRow("list without one") << QByteArray("[\"a\", true]") << none;
        // A truth value isn't taken as 1 or 0, neither alone nor inside a list as in the row "list
        // without one".
        QTest::newRow("truth value") << QByteArray("true") << none;
        QTest::newRow("null") << QByteArray("null") << none;
        QTest::newRow("map") << QByteArray("{\"a\": 1}") << none;
    }
    void asDouble()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<double>, expected);
        // Optionals compare exactly, without the tolerance QCOMPARE allows plain doubles. Expected
        // values such as 4.5, 2.5 and -0.5 are exact in binary, so this holds; a row expecting 0.1
        // would need the very same rounding on both sides.
        QCOMPARE(catalog::asDouble(json(value)), expected);
    }

    void asInt_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<qint64>>("expected");
        const std::optional<qint64> none;
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        // Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. Adding a
        // half and rounding down would give -2 for the second.
        QTest::newRow("half rounds away from zero") << QByteArray("2.5") << std::optional<qint64>(3);
        QTest::newRow("negative half") << QByteArray("-2.5") << std::optional<qint64>(-3);
        QTest::newRow("text below a half") << QByteArray("\"7.49\"") << std::optional<qint64>(7);
        QTest::newRow("text of digits") << QByteArray("\" 3 \"") << std::optional<qint64>(3);
        // A double has 53 bits of precision and would turn this value into 9223372036854775808,
        // one too large for the type. Whole numbers, also as text, must therefore be read without
        // a detour through double.
        QTest::newRow("largest integer exactly") << QByteArray("9223372036854775807") << std::optional<qint64>(max);
        QTest::newRow("largest integer as text") << QByteArray("\"9223372036854775807\"") << std::optional<qint64>(max);
        QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << std::optional<qint64>(min);
        QTest::newRow("one past the largest as text") << QByteArray("\"9223372036854775808\"") << none;
        // As a double this would round to exactly the smallest integer and seem to fit, so the
        // range has to be checked on the digits themselves.
        QTest::newRow("one past the smallest as text") << QByteArray("\"-9223372036854775809\"") << none;
        // This is 2^64 - 1; a plain cast to the signed type would wrap it to -1 instead of
        // refusing it.
        QTest::newRow("unsigned beyond 64 bits") << QByteArray("18446744073709551615") << none;
        QTest::newRow("real beyond 64 bits") << QByteArray("1e19") << none;
        QTest::newRow("huge real") << QByteArray("1e300") << none;
        QTest::newRow("text beyond 64 bits") << QByteArray("\"-1e30\"") << none;
        QTest::newRow("nan") << QByteArray("\"nan\"") << none;
        QTest::newRow("infinity") << QByteArray("\"Infinity\"") << none;
        QTest::newRow("hexadecimal") << QByteArray("\"0x1F\"") << none;
        QTest::newRow("truth value") << QByteArray("true") << none;
        // Lists are searched as in asDouble: "x" is skipped, then "4.6" is read and rounded to 5.
        QTest::newRow("list") << QByteArray("[\"x\", \"4.6\"]") << std::optional<qint64>(5);
    }
    void asInt()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(catalog::asInt(json(value)), expected);
    }

    void asBool_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("truth value") << QByteArray("false") << std::optional<bool>(false);
        // Words are compared after trimming and without regard to case. A word outside the known
        // ones gives no value, so the caller can tell "maybe" from a clear no.
        QTest::newRow("yes, any case and blanks") << QByteArray("\" Yes \"") << std::optional<bool>(true);
        QTest::newRow("NO") << QByteArray("\"NO\"") << std::optional<bool>(false);
        QTest::newRow("text 1") << QByteArray("\"1\"") << std::optional<bool>(true);
        QTest::newRow("text 0") << QByteArray("\"0\"") << std::optional<bool>(false);
        QTest::newRow("unknown word") << QByteArray("\"maybe\"") << std::optional<bool>();
        QTest::newRow("number 0") << QByteArray("0") << std::optional<bool>(false);
        QTest::newRow("real 0.0") << QByteArray("0.0") << std::optional<bool>(false);
        // Any number but zero counts as true, the fraction included; 2.5 isn't rounded or refused.
        QTest::newRow("other number") << QByteArray("2.5") << std::optional<bool>(true);
        QTest::newRow("null") << QByteArray("null") << std::optional<bool>();
        // Unlike the number readers, this one doesn't look inside a list.
        QTest::newRow("list") << QByteArray("[true]") << std::optional<bool>();
    }
    void asBool()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(catalog::asBool(json(value)), expected);
    }

    void asMap_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected"); // empty: none
        // The key z comes first and must stay first; a map sorted by key would dump a before z and
        // fail this row.
        QTest::newRow("map keeps its key order")
            << QByteArray("{\"z\": 1, \"a\": 2}") << QByteArray("{\"z\":1,\"a\":2}");
        // Two layers of escapes: the C++ literal yields a JSON text, and that text holds {"a":
        // 1.0} with blanks around it. The reader decodes it a second time, and the real keeps its
        // point.
        QTest::newRow("JSON text") << QByteArray("\" {\\\"a\\\": 1.0} \"") << QByteArray("{\"a\":1.0}");
        QTest::newRow("text that does not decode") << QByteArray("\"{bad\"") << QByteArray();
        // Decoding succeeds here, but the result is a list, so it is refused just like a list
        // given directly.
        QTest::newRow("text of a list") << QByteArray("\"[1]\"") << QByteArray();
        QTest::newRow("other text") << QByteArray("\"a\"") << QByteArray();
        QTest::newRow("number") << QByteArray("5") << QByteArray();
        QTest::newRow("list") << QByteArray("[{}]") << QByteArray();
    }
    void asMap()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        const auto map = catalog::asMap(json(value));
        // Presence is compared first, so a map returned where none is due fails too. Even a map
        // without keys would dump as the two characters {}, which keeps it distinct from the
        // "none" rows.
        QCOMPARE(map.has_value(), !expected.isEmpty());
        if (map)
            QCOMPARE(QByteArray::fromStdString(map->dump()), expected);
    }

    void asMapListKeepsReadableMapsInOrder()
    {
        // Of the six elements, the first, third and last are kept; the third is a map written as
        // text. Unreadable ones are dropped without leaving a gap and without spoiling the rest.
        const auto list = catalog::asMapList(json("[{\"n\": 1}, 1, \"{\\\"n\\\": 2}\", \"x\", null, {\"n\": 3}]"));
        // QCOMPARE leaves the function when it fails, so the three index accesses below run only
        // with three elements present.
        QCOMPARE(list.size(), std::size_t(3));
        QCOMPARE(list[0]["n"].get<int>(), 1);
        QCOMPARE(list[1]["n"].get<int>(), 2);
        QCOMPARE(list[2]["n"].get<int>(), 3);
        // A single map is not wrapped into a list of one; anything read here has to be a list
        // already.
        QVERIFY(catalog::asMapList(json("{\"n\": 1}")).empty());
    }

    void hexToColor_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<quint32>("expected");
        // The fallback of every row is 0x12345678.
        QTest::newRow("six digits are opaque") << QByteArray("\"#FF0000\"") << quint32(0xFFFF0000);
        // The order is alpha, red, green, blue, so the leading 80 is the alpha. Only the six-digit
        // form has FF put in front.
        QTest::newRow("eight digits carry alpha first") << QByteArray("\"80FF0000\"") << quint32(0x80FF0000);
        QTest::newRow("blanks and marks around") << QByteArray("\" # 00ff00 \"") << quint32(0xFF00FF00);
        // Three digits aren't widened as in CSS: FFF becomes 0x00000FFF, whose alpha is zero, not
        // opaque white.
        QTest::newRow("three digits stand as they are") << QByteArray("\"FFF\"") << quint32(0x00000FFF);
        // The decimal digits of the number are read again as hexadecimal ones, so 123456 becomes
        // 0x123456 with full alpha, not the colour of the value 123456.
        QTest::newRow("a number reads as its digits") << QByteArray("123456") << quint32(0xFF123456);
        QTest::newRow("a word") << QByteArray("\"red\"") << quint32(0x12345678);
        QTest::newRow("empty") << QByteArray("\"\"") << quint32(0x12345678);
        // The text has eight characters, the length of a colour with alpha, but x is no
        // hexadecimal digit. Number parsers that accept a prefix or a sign would let this row or
        // the next one through.
        QTest::newRow("0x prefix") << QByteArray("\"0xFF0000\"") << quint32(0x12345678);
        QTest::newRow("signed") << QByteArray("\"-1\"") << quint32(0x12345678);
        // Seventeen digits need 68 bits, more than even a 64-bit integer holds.
        QTest::newRow("too many digits") << QByteArray("\"FFFFFFFFFFFFFFFFF\"") << quint32(0x12345678);
        QTest::newRow("null") << QByteArray("null") << quint32(0x12345678);
    }
    void hexToColor()
    {
        QFETCH(QByteArray, value);
        QFETCH(quint32, expected);
        // The fallback comes back untouched: its alpha is 0x12, so forcing it opaque would show as
        // 0xFF345678.
        QCOMPARE(catalog::hexToColor(json(value), 0x12345678), expected);
    }

    void keyword_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        // The fallback of every row is "Soft Fill".
        QTest::newRow("dashes") << QByteArray("\"Soft-Fill\"") << "softfill";
        QTest::newRow("underscores") << QByteArray("\"soft_fill\"") << "softfill";
        QTest::newRow("blanks and capitals") << QByteArray("\"  SOFT FILL \"") << "softfill";
        QTest::newRow("another word") << QByteArray("\"Outline\"") << "outline";
        // The fallback goes through the same clean-up, so "Soft Fill" comes back as "softfill".
        // Callers compare with the cleaned form whichever way the word came.
        QTest::newRow("empty gives the fallback") << QByteArray("\"  \"") << "softfill";
        QTest::newRow("null gives the fallback") << QByteArray("null") << "softfill";
        QTest::newRow("truth value in its text form") << QByteArray("true") << "true";
    }
    void keyword()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        QCOMPARE(catalog::keyword(json(value), QStringLiteral("Soft Fill")), expected);
    }

    void nonEmpty_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("trimmed") << QByteArray("\" Lato \"") << std::optional<QString>("Lato");
        // A text of blanks counts as missing, where asString would hand it back unchanged. The
        // test for emptiness therefore has to follow the trimming.
        QTest::newRow("blanks only") << QByteArray("\"   \"") << std::optional<QString>();
        QTest::newRow("null") << QByteArray("null") << std::optional<QString>();
        // Numbers pass in their text form, as with asString.
        QTest::newRow("number") << QByteArray("12") << std::optional<QString>("12");
    }
    void nonEmpty()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(catalog::nonEmpty(json(value)), expected);
    }
};

// Runs the slots without an application object; the readers need neither an event loop nor a
// window system.
QTEST_APPLESS_MAIN(TestCatalogJson)
#include "tst_catalogjson.moc"
