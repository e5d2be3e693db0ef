// The host's decisions that the Windows build applies: window geometry by DPI, the title bar by
// the user's theme value, and command-line texts from UTF-16.
#include <QtTest>

#include "hostrules.h"

// Lets the QTest tables below hold these types as columns, which are stored by meta type.
Q_DECLARE_METATYPE(std::optional<std::uint32_t>)
Q_DECLARE_METATYPE(host::TitleBarTheme)

class TestHostRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scalesTheStartGeometryByDpi_data()
    {
        QTest::addColumn<unsigned>("dpi");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("96 DPI is the logical size") << 96u << QRect(10, 10, 1280, 720);
        // The factor is 120/96 = 1.25, so 10 gives 12.5 and is cut to 12, while 1280 and 720 give
        // exactly 1600 and 900.
        QTest::newRow("120 DPI truncates 12.5 to 12") << 120u << QRect(12, 12, 1600, 900);
        QTest::newRow("144 DPI is half as large again") << 144u << QRect(15, 15, 1920, 1080);
    }

    void scalesTheStartGeometryByDpi()
    {
        QFETCH(unsigned, dpi);
        QFETCH(QRect, expected);
        const host::WindowGeometry g = host::scaledForDpi(host::WindowGeometry{10, 10, 1280, 720}, dpi);
        QCOMPARE(QRect(g.x, g.y, g.width, g.height), expected);
    }

    // Two cases that tell truncation from its neighbours: -10 at 120 DPI is -12.5, which rounding
    // down would make -13, and 1 at 191 DPI is about 1.99, which rounding to nearest would make 2.
    void truncatesTowardZero()
    {
        QCOMPARE(host::scaledForDpi(-10, 120), -12);
        QCOMPARE(host::scaledForDpi(1, 191), 1);
    }

    void choosesTheTitleBarFromTheThemeValue_data()
    {
        QTest::addColumn<std::optional<std::uint32_t>>("value");
        QTest::addColumn<host::TitleBarTheme>("expected");
        QTest::newRow("0 means dark") << std::optional<std::uint32_t>(0) << host::TitleBarTheme::Dark;
        QTest::newRow("1 means light") << std::optional<std::uint32_t>(1) << host::TitleBarTheme::Light;
        QTest::newRow("any other value is light") << std::optional<std::uint32_t>(7) << host::TitleBarTheme::Light;
        // No value is kept apart from 0: the first leaves the title bar alone, the second makes it
        // dark.
        QTest::newRow("missing leaves it unchanged")
            << std::optional<std::uint32_t>() << host::TitleBarTheme::Unchanged;
    }

    void choosesTheTitleBarFromTheThemeValue()
    {
        QFETCH(std::optional<std::uint32_t>, value);
        QFETCH(host::TitleBarTheme, expected);
        QCOMPARE(host::titleBarTheme(value), expected);
    }

    // One unpaired surrogate empties the whole text; there is no replacement character and no
    // partial result. An empty result therefore stands for empty input as well as for refused
    // input.
    void convertsUtf16Strictly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ASCII") << QStringLiteral("a b") << QByteArray("a b");
        QTest::newRow("two- and three-byte forms") << QStringLiteral("é€") << QByteArray("\xc3\xa9\xe2\x82\xac");
        // U+1F600 is the pair D83D DE00 in UTF-16 and must come out as one character, not as two
        // three-byte forms.
        QTest::newRow("a surrogate pair is one four-byte form")
            << QString::fromUcs4(U"\U0001F600") << QByteArray("\xf0\x9f\x98\x80");
        QTest::newRow("a lone high surrogate empties the text")
            << (QStringLiteral("a") + QChar(0xD800)) << QByteArray();
        QTest::newRow("a lone low surrogate empties the text") << (QChar(0xDC00) + QStringLiteral("b")) << QByteArray();
    }

    void convertsUtf16Strictly()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        // The length counts UTF-16 units, so a surrogate pair counts as two. The view only borrows
        // the text's buffer.
        const std::string out = host::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                                                      static_cast<std::size_t>(text.size())));
        QCOMPARE(QByteArray::fromStdString(out), expected);
    }
};

// The rules are plain functions, so no application object is needed.
QTEST_APPLESS_MAIN(TestHostRules)
#include "tst_hostrules.moc"
