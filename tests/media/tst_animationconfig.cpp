/*
 * Checks how AnimationConfig::fromJson turns an element's JSON map into a name, millisecond times
 * and loop settings. Rows in readsSettings_data pair a JSON text with the expected fields,
 * covering defaults, unit conversion and the interplay of loop switch and count. The rows of
 * wrongKindsThrow_data hold valid JSON whose values have the wrong type, which must raise
 * AnimationConfigError. Neither test shares state, so rows can be added in any order.
 */
#include <QtTest>

#include <optional>

#include "media/animationconfig.h"

// Needed for the loopCount column, where an absent count must stay distinct from a count of 0.
Q_DECLARE_METATYPE(std::optional<int>)

// Reading an element's animation settings from its data map.
class TestAnimationConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsSettings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("infinite");
        QTest::addColumn<std::optional<int>>("loopCount");
        // A typed empty value, because the type streamed into a row has to match its column; a
        // bare std::nullopt would not.
        const std::optional<int> none;

        QTest::newRow("absent keys: none, 1000 ms, no delay, once")
            << QByteArray("{}") << "none" << 1000 << 0 << false << none;
        // An explicit null gives the same defaults as a missing key and is not treated as a wrong
        // type.
        QTest::newRow("nulls count as absent")
            << QByteArray(R"({"animationName":null,"animationDuration":null,"animationDelay":null,
                             "animationLoop":null,"animationLoopCount":null})")
            << "none" << 1000 << 0 << false << none;
        // Case is kept here; matching without regard to case is left to the effect lookup.
        QTest::newRow("name kept as written")
            << QByteArray(R"({"animationName":"FadeInDown"})") << "FadeInDown" << 1000 << 0 << false << none;
        QTest::newRow("fractional seconds to ms") << QByteArray(R"({"animationDuration":0.5,"animationDelay":1.25})")
                                                  << "none" << 500 << 1250 << false << none;
        // 0.0019 s is 1.9 ms and becomes 1; 2.9999 s is 2999.9 ms and becomes 2999.
        QTest::newRow("ms truncated, not rounded")
            << QByteArray(R"({"animationDuration":0.0019,"animationDelay":2.9999})") << "none" << 1 << 2999 << false
            << none;
        QTest::newRow("integer seconds") << QByteArray(R"({"animationDuration":3,"animationDelay":0})") << "none"
                                         << 3000 << 0 << false << none;
        QTest::newRow("zero duration") << QByteArray(R"({"animationDuration":0})") << "none" << 0 << 0 << false << none;
        // Converting an out-of-range double to int is undefined in C++, so the value has to be
        // limited before the conversion.
        QTest::newRow("huge duration held in range") << QByteArray(R"({"animationDuration":1e300})") << "none"
                                                     << std::numeric_limits<int>::max() << 0 << false << none;
        // The infinite flag needs both the switch set to true and no count; any count, even 0 or a
        // negative one, turns it off.
        QTest::newRow("loop without count: endless")
            << QByteArray(R"({"animationLoop":true})") << "none" << 1000 << 0 << true << none;
        QTest::newRow("loop with count 3") << QByteArray(R"({"animationLoop":true,"animationLoopCount":3})") << "none"
                                           << 1000 << 0 << false << std::optional<int>(3);
        QTest::newRow("loop with count 0 keeps the count")
            << QByteArray(R"({"animationLoop":true,"animationLoopCount":0})") << "none" << 1000 << 0 << false
            << std::optional<int>(0);
        QTest::newRow("negative count kept too") << QByteArray(R"({"animationLoop":true,"animationLoopCount":-2})")
                                                 << "none" << 1000 << 0 << false << std::optional<int>(-2);
        // A count alone does not loop. It is dropped, so code that reads the config sees a single
        // play.
        QTest::newRow("count dropped without the loop switch")
            << QByteArray(R"({"animationLoopCount":3})") << "none" << 1000 << 0 << false << none;
        QTest::newRow("loop false drops the count")
            << QByteArray(R"({"animationLoop":false,"animationLoopCount":3})") << "none" << 1000 << 0 << false << none;
        // Only the JSON boolean true switches looping on. Other types count as false and do not
        // throw, unlike wrong types in the other settings.
        QTest::newRow("loop as text \"true\" is false")
            << QByteArray(R"({"animationLoop":"true"})") << "none" << 1000 << 0 << false << none;
        QTest::newRow("loop as 1 is false")
            << QByteArray(R"({"animationLoop":1,"animationLoopCount":2})") << "none" << 1000 << 0 << false << none;
    }
    void readsSettings()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QFETCH(int, durationMs);
        QFETCH(int, delayMs);
        QFETCH(bool, infinite);
        QFETCH(std::optional<int>, loopCount);
        // The JSON goes through std::string because the parser does not know QByteArray.
        const AnimationConfig c = AnimationConfig::fromJson(nlohmann::ordered_json::parse(json.toStdString()));
        QCOMPARE(c.animationName, name);
        QCOMPARE(c.durationMs, durationMs);
        QCOMPARE(c.delayMs, delayMs);
        QCOMPARE(c.infinite, infinite);
        QCOMPARE(c.animationLoopCount, loopCount);
    }

    void wrongKindsThrow_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("name as number") << QByteArray(R"({"animationName":3})");
        QTest::newRow("name as bool") << QByteArray(R"({"animationName":true})");
        QTest::newRow("duration as text") << QByteArray(R"({"animationDuration":"1"})");
        QTest::newRow("duration as bool") << QByteArray(R"({"animationDuration":true})");
        QTest::newRow("delay as text") << QByteArray(R"({"animationDelay":"0.5"})");
        QTest::newRow("count as text") << QByteArray(R"({"animationLoop":true,"animationLoopCount":"3"})");
        // The count must be a JSON integer; 2.5 is refused, not truncated as fractional
        // milliseconds are.
        QTest::newRow("count as real") << QByteArray(R"({"animationLoop":true,"animationLoopCount":2.5})");
        // The type is checked even when the count would be dropped for lack of the loop switch.
        QTest::newRow("count as text without loop") << QByteArray(R"({"animationLoopCount":"3"})");
    }
    void wrongKindsThrow()
    {
        QFETCH(QByteArray, json);
        // Parsed outside the checked expression, so a syntax error in a row cannot pass for the
        // expected exception.
        const auto data = nlohmann::ordered_json::parse(json.toStdString());
        QVERIFY_THROWS_EXCEPTION(AnimationConfigError, AnimationConfig::fromJson(data));
    }
};

// Reading a config needs no application object or event loop.
QTEST_APPLESS_MAIN(TestAnimationConfig)
#include "tst_animationconfig.moc"
