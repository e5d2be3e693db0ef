/*
 * Checks how OrderStatusConfig::fromJson() turns a JSON object into typed settings, from an empty
 * object to values of the wrong kind, in another letter case or out of range. The tests build
 * their JSON in memory, read it and compare the resulting fields, so they share no state and can
 * run in any order. Two of them are table-driven: a _data method adds rows, and the method of the
 * same name fetches the columns by name and runs once for each row. The expected values also
 * record the defaults, so a changed default has to be changed here too.
 */
#include <QtTest>

#include <nlohmann/json.hpp>

#include "serverwidgets/orderstatusconfig.h"

using Json = nlohmann::ordered_json;

class TestOrderStatusConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no section present, the values compared here come from the reader's fallbacks, which
    // also shows that a missing section does not make fromJson() fail.
    void emptyConfigTakesEveryDefault()
    {
        const OrderStatusConfig config = OrderStatusConfig::fromJson(Json::object());
        QCOMPARE(config.api.url, QString());
        QCOMPARE(config.api.method, QStringLiteral("GET"));
        QVERIFY(config.api.queryParams.isEmpty() && config.api.headers.isEmpty());
        QVERIFY(config.api.body.fields.isEmpty() && config.api.body.json.isEmpty());
        QCOMPARE(config.api.auth.type, OrderStatusAuthType::none);
        QCOMPARE(config.api.auth.keyLocation, OrderStatusAuthLocation::header);
        QVERIFY(config.orders.preparingPath.isEmpty() && config.orders.readyPath.isEmpty());
        QVERIFY(config.stages.preparing && config.stages.ready);
        QCOMPARE(config.refreshRate, 15000);
        QCOMPARE(config.styling.titles.preparing, QStringLiteral("Preparing"));
        QCOMPARE(config.styling.titles.ready, QStringLiteral("Ready for pick-up"));
        // rgba() packs alpha first, so 0xFF16A34A is opaque with red 0x16, green 0xA3 and blue
        // 0x4A. Comparing the packed number checks the alpha too.
        QCOMPARE(config.styling.colors.readyCard.rgba(), 0xFF16A34Au);
        QCOMPARE(config.styling.colors.title.rgba(), 0xFF0C0C21u);
        QCOMPARE(config.styling.background.type, OrderStatusBackgroundType::solid);
        QCOMPARE(config.styling.background.solidColor.rgba(), 0xFFFFFFFFu);
        QVERIFY(!config.styling.font.fontFamily);
        QVERIFY(!config.announcementRingEnabled());
    }

    void refreshRate_data()
    {
        // The value is kept as raw JSON text, not as a number, so that one column can hold a
        // fraction, null and a quoted string.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("zero gives 1") << QByteArray("0") << qint64(1);
        QTest::newRow("negative gives 1") << QByteArray("-500") << qint64(1);
        // The cap is 60 * 60 * 1000 = 3600000 ms. Numbers out of range are moved to the nearer
        // limit, while null and text fall back to the default of 15000.
        QTest::newRow("above an hour is an hour") << QByteArray("99999999") << qint64(3600000);
        QTest::newRow("a fraction is cut towards zero") << QByteArray("2.9") << qint64(2);
        QTest::newRow("null is missing") << QByteArray("null") << qint64(15000);
        QTest::newRow("text is the wrong kind") << QByteArray("\"5000\"") << qint64(15000);
    }
    void refreshRate()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        // The text is spliced in before parsing, so the row "\"5000\"" becomes {"refreshRate":
        // "5000"}, a JSON string that is not converted to a number.
        const Json config = Json::parse("{\"refreshRate\": " + value.toStdString() + "}");
        QCOMPARE(OrderStatusConfig::fromJson(config).refreshRate, expected);
    }

    // The readers' exact-match rules and their fallbacks, one case a row.
    void exactRules()
    {
        // In these braces a list made up of pairs that start with a string becomes an object. So
        // queryParams is {"a": "b"} where a list is wanted and reads as empty, while headers,
        // which also holds a plain string, stays a list.
        const Json config = {{"api",
                              {{"url", 42},
                               {"method", "post"},
                               {"auth", {{"type", "Bearer"}, {"keyLocation", "Query"}}},
                               {"queryParams", {{"a", "b"}}},
                               {"headers",
                                {{{"key", ""}, {"value", "dropped"}},
                                 {{"key", "X-One"}, {"value", 7}},
                                 "not an object",
                                 {{"key", "X-Off"}, {"value", "v"}, {"enabled", false}}}}}},
                             {"stages", {{"preparing", false}, {"ready", false}}},
                             {"styling",
                              {{"background",
                                {{"type", "Image"},
                                 {"fit", "Contain"},
                                 {"gradientPreset", "forest"},
                                 {"tintOpacity", 150},
                                 {"solidColor", "#80112233"}}},
                               {"colors", {{"divider", "not a colour"}, {"readyCard", "rgb(1, 2, 3)"}}}}},
                             {"announcement", {{"type", "RING"}}}};
        const OrderStatusConfig read = OrderStatusConfig::fromJson(config);
        // Numbers are taken as text and the method is upper-cased, but "Bearer" and "Query" match
        // no known word because of their capitals and fall back to none and header.
        QCOMPARE(read.api.url, QStringLiteral("42"));
        QCOMPARE(read.api.method, QStringLiteral("POST"));
        QCOMPARE(read.api.auth.type, OrderStatusAuthType::none);
        QCOMPARE(read.api.auth.keyLocation, OrderStatusAuthLocation::header);
        QVERIFY(read.api.queryParams.isEmpty());
        // Four entries give two headers: the one with an empty key and the plain string are
        // dropped. The disabled one stays in the list with its flag off, so whoever uses the list
        // has to check enabled.
        QCOMPARE(read.api.headers.size(), 2);
        QCOMPARE(read.api.headers.at(0).key, QStringLiteral("X-One"));
        QCOMPARE(read.api.headers.at(0).value, QStringLiteral("7"));
        QVERIFY(read.api.headers.at(0).enabled);
        QVERIFY(!read.api.headers.at(1).enabled);
        // Both stages were switched off in the input, yet both read as on. A single stage switched
        // off stays off, as the first row of stagesAndOpacity shows.
        QVERIFY(read.stages.preparing && read.stages.ready);
        const OrderStatusBackgroundConfig &background = read.styling.background;
        QCOMPARE(background.type, OrderStatusBackgroundType::solid);
        QVERIFY(!background.contain);
        QCOMPARE(background.gradient().first.rgba(), 0xFF0F172Au);
        QCOMPARE(background.gradient().second.rgba(), 0xFF1E1B4Bu);
        // The input is a percentage and the field a fraction: 150 would be 1.5 and is held at 1.0.
        QCOMPARE(background.tintOpacity, 1.0);
        // Eight hex digits put the alpha first, so 0x80 here is the opacity and not the red part.
        QCOMPARE(background.solidColor.rgba(), 0x80112233u);
        QCOMPARE(read.styling.colors.divider.rgba(), 0xFFE0E0E0u);
        QCOMPARE(read.styling.colors.readyCard.rgba(), 0xFF010203u);
        QVERIFY(read.announcementRingEnabled());
    }

    void stagesAndOpacity_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("preparing");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<double>("tint");
        QTest::newRow("one flag missing is on")
            << QByteArray(R"({"stages": {"ready": false}})") << true << false << 0.5;
        QTest::newRow("negative opacity is 0")
            << QByteArray(R"({"styling": {"background": {"tintOpacity": -10}}})") << true << true << 0.0;
        // A list where an object is expected counts as a missing section, so the false inside it
        // does not switch a stage off.
        QTest::newRow("a section given as a list is all defaults")
            << QByteArray(R"({"stages": [false], "styling": [1]})") << true << true << 0.5;
    }
    void stagesAndOpacity()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, preparing);
        QFETCH(bool, ready);
        QFETCH(double, tint);
        const OrderStatusConfig read = OrderStatusConfig::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(read.stages.preparing, preparing);
        QCOMPARE(read.stages.ready, ready);
        QCOMPARE(read.styling.background.tintOpacity, tint);
    }

    // The announcement type is matched without regard to case, unlike the auth and background
    // types: "RING" in exactRules and "Ring" here both count. A number or another word leaves the
    // ring off.
    void ringNeedsTheWordRing()
    {
        QVERIFY(
            !OrderStatusConfig::fromJson(Json::parse(R"({"announcement": {"type": 1}})")).announcementRingEnabled());
        QVERIFY(OrderStatusConfig::fromJson(Json::parse(R"({"announcement": {"type": "Ring"}})"))
                    .announcementRingEnabled());
        QVERIFY(!OrderStatusConfig::fromJson(Json::parse(R"({"announcement": {"type": "bell"}})"))
                     .announcementRingEnabled());
    }
};

// No window is opened, so an application object without a GUI is enough; QColor is a plain value
// that works without one.
QTEST_GUILESS_MAIN(TestOrderStatusConfig)
#include "tst_orderstatusconfig.moc"
