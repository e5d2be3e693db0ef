// Widget colours in every form a designer sends, and the fallback for the rest.
#include <QtTest>

#include <QColor>

#include "core/colours.h"
#include "fakes/testsupport.h"

using Json = nlohmann::ordered_json;

// Feeds colour values through the two readers and compares the result as text or as a colour. The
// first pair of methods covers plain strings, where an unreadable one gives an empty optional. The
// second covers JSON values, where the caller's fallback comes back and the log tells whether a
// value was rejected or just not set. Qt Test runs init and cleanup around every data row, so each
// row gets its own set-up of the shared world.
class TestColours : public QObject {
    Q_OBJECT

    TestWorld m_world;

private Q_SLOTS:
    void init()
    {
        // A failure here makes Qt Test skip the row's test body.
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
    }
    void cleanup() { m_world.tearDown(); }

    void readsEveryForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour"); // #AARRGGBB, or "none"
        QTest::newRow("long hex without #") << "FF0000"
                                            << "#ffff0000";
        // The input ends with its alpha, while the expected text starts with it: FF0000 80 becomes
        // 80 ff0000.
        QTest::newRow("eight digits keep the alpha last") << "#FF000080"
                                                          << "#80ff0000";
        QTest::newRow("short hex") << "#fff"
                                   << "#ffffffff";
        // Each digit is doubled: f, 0, 0, 8 become ff, 00, 00, 88, and the alpha 88 moves to the
        // front.
        QTest::newRow("short hex with alpha") << "#f008"
                                              << "#88ff0000";
        QTest::newRow("name") << "red"
                              << "#ffff0000";
        QTest::newRow("name in capitals, blanks around") << "  NavY "
                                                         << "#ff000080";
        // Half of 255 is 127.5, rounded up to 128, which is 80 in hex; cutting it off would give
        // 7f.
        QTest::newRow("rgba") << "rgba(0, 0, 255, 0.5)"
                              << "#800000ff";
        QTest::newRow("rgb") << "rgb(0,128,0)"
                             << "#ff008000";
        // A colour that was read, with alpha 0, and not the same as "none".
        QTest::newRow("transparent") << "transparent"
                                     << "#00000000";
        QTest::newRow("no colour name") << "reddish"
                                        << "none";
        QTest::newRow("five digits") << "#12345"
                                     << "none";
        QTest::newRow("not hex") << "#GGGGGG"
                                 << "none";
        QTest::newRow("blank") << "   "
                               << "none";
        QTest::newRow("rgb with two parts") << "rgb(1,2)"
                                            << "none";
    }
    void readsEveryForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const std::optional<QColor> read = readColourText(text);
        // HexArgb keeps the alpha in the comparison; the default name format would drop it.
        QCOMPARE(read ? read->name(QColor::HexArgb) : QStringLiteral("none"), colour);
    }

    // Nothing set is the fallback without a word; anything unreadable is the fallback, said at level 2.
    void unreadableValuesFallBackAndSaySo_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("logged");
        QTest::newRow("absent") << QByteArray("null") << false;
        // The inner quotes belong to the JSON: without them the parse in the test would throw
        // before any colour is read.
        QTest::newRow("garbage text") << QByteArray(R"("bluish")") << true;
        QTest::newRow("a number") << QByteArray("255") << true;
        QTest::newRow("a map") << QByteArray(R"({"r":1})") << true;
    }
    void unreadableValuesFallBackAndSaySo()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, logged);
        const QColor colour =
            readColour(Json::parse(value.toStdString()), QColor(0x12, 0x34, 0x56), QStringLiteral("test colour"));
        QCOMPARE(colour, QColor(0x12, 0x34, 0x56));
        // Compared both ways, so a message for the null row fails the test just as a missing one
        // does for the others.
        QCOMPARE(m_world.logText().contains(QStringLiteral("Unreadable colour for test colour")), logged);
    }
};

QTEST_GUILESS_MAIN(TestColours)
#include "tst_colours.moc"
