/*
 * Feeds JSON configurations to DocumentConfig::from and checks that values it cannot use turn into
 * defaults instead of errors. Each row pairs a configuration with the four settings expected from
 * it, and readsTheSettings compares them one by one. The enums are compared through their toString
 * texts, whose form a second small test pins down.
 */
#include <QtTest>

#include "media/documentconfig.h"

using Json = nlohmann::ordered_json;

// Test columns store their values in QVariant, which needs these declarations for types that Qt
// does not know.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(DocumentDisplayType)
Q_DECLARE_METATYPE(DocumentSlideType)
Q_DECLARE_METATYPE(DocumentScrollType)

class TestDocumentConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The defaults are slide, slideUp, continuous and 10 seconds. A row that sets one key expects
    // the other three settings to keep their defaults.
    void readsTheSettings_data()
    {
        QTest::addColumn<Json>("config");
        QTest::addColumn<DocumentDisplayType>("display");
        QTest::addColumn<DocumentSlideType>("slide");
        QTest::addColumn<DocumentScrollType>("scroll");
        QTest::addColumn<int>("seconds");

        using D = DocumentDisplayType;
        using S = DocumentSlideType;
        using C = DocumentScrollType;
        QTest::newRow("absent gives every default") << Json() << D::slide << S::slideUp << C::continuous << 10;
        QTest::newRow("empty text gives the defaults") << Json("") << D::slide << S::slideUp << C::continuous << 10;
        // Json built from a C string is a JSON string value; nothing is parsed here. Reading the
        // text as JSON is left to DocumentConfig::from, which must take a parse error as an empty
        // configuration.
        QTest::newRow("invalid JSON text gives the defaults")
            << Json("{displayType: scroll") << D::slide << S::slideUp << C::continuous << 10;
        // The map inside the list is not looked into: only a map at the top level counts.
        QTest::newRow("JSON text of a list is no map")
            << Json("[{\"displayType\":\"scroll\"}]") << D::slide << S::slideUp << C::continuous << 10;
        QTest::newRow("a number is no map") << Json(42) << D::slide << S::slideUp << C::continuous << 10;
        QTest::newRow("a list is no map") << Json::array({"scroll"}) << D::slide << S::slideUp << C::continuous << 10;
        // The hyphen is ignored, so "step-scroll" means the same as "stepScroll".
        QTest::newRow("JSON text of a map is read")
            << Json("{\"durationPerPage\": 15, \"displayType\": \"scroll\", \"scrollType\": \"step-scroll\"}")
            << D::scroll << S::slideUp << C::stepScroll << 15;
        QTest::newRow("map with every key") << Json{{"displayType", "scroll"},
                                                    {"slideType", "fade"},
                                                    {"scrollType", "stepScroll"},
                                                    {"durationPerPage", 4}}
                                            << D::scroll << S::fade << C::stepScroll << 4;
        // The nested braces make a JSON object: a list of pairs whose first parts are texts
        // becomes keys and values.
        QTest::newRow("duration 0 gives 10")
            << Json{{"durationPerPage", 0}} << D::slide << S::slideUp << C::continuous << 10;
        QTest::newRow("negative duration gives 10")
            << Json{{"durationPerPage", -5}} << D::slide << S::slideUp << C::continuous << 10;
        // The fraction is cut before the range is checked: 0.9 becomes 0, which is below 1 and
        // gives 10.
        QTest::newRow("0.9 cuts below 1 and gives 10")
            << Json{{"durationPerPage", 0.9}} << D::slide << S::slideUp << C::continuous << 10;
        QTest::newRow("2.9 is cut to 2") << Json{{"durationPerPage", 2.9}} << D::slide << S::slideUp << C::continuous
                                         << 2;
        QTest::newRow("a text holding a number is read")
            << Json{{"durationPerPage", "7"}} << D::slide << S::slideUp << C::continuous << 7;
        QTest::newRow("a text without a number gives 10")
            << Json{{"durationPerPage", "soon"}} << D::slide << S::slideUp << C::continuous << 10;
        // 1e300 does not fit into an int, so the result is held at the largest int instead of
        // being converted directly, which would be undefined.
        QTest::newRow("a huge duration does not overflow")
            << Json{{"durationPerPage", 1e300}} << D::slide << S::slideUp << C::continuous << 2147483647;
        QTest::newRow("upper-case display with blanks")
            << Json{{"displayType", "  SCROLL "}} << D::scroll << S::slideUp << C::continuous << 10;
        QTest::newRow("the word display is no type")
            << Json{{"displayType", "display"}} << D::slide << S::slideUp << C::continuous << 10;
        // Blanks are trimmed only at the ends of a display type, whereas the slide and scroll
        // types below also accept separators between their words.
        QTest::newRow("display keeps its inner blanks")
            << Json{{"displayType", "scr oll"}} << D::slide << S::slideUp << C::continuous << 10;
        QTest::newRow("Slide_Right") << Json{{"slideType", "Slide_Right"}} << D::slide << S::slideRight << C::continuous
                                     << 10;
        QTest::newRow("slide/left") << Json{{"slideType", "slide/left"}} << D::slide << S::slideLeft << C::continuous
                                    << 10;
        QTest::newRow("NONE") << Json{{"slideType", "NONE"}} << D::slide << S::none << C::continuous << 10;
        // An unknown slide type falls back to slideUp, not to none.
        QTest::newRow("zoom in is no type")
            << Json{{"slideType", "zoom in"}} << D::slide << S::slideUp << C::continuous << 10;
        QTest::newRow("step scroll with a blank")
            << Json{{"scrollType", "step scroll"}} << D::slide << S::slideUp << C::stepScroll << 10;
        QTest::newRow("unknown scroll type")
            << Json{{"scrollType", "bounce"}} << D::slide << S::slideUp << C::continuous << 10;
        // Each value of the wrong JSON type falls back on its own, and none of them may throw.
        QTest::newRow("null and non-text type values")
            << Json{{"displayType", nullptr}, {"slideType", 3}, {"scrollType", true}} << D::slide << S::slideUp
            << C::continuous << 10;
    }
    // Compares the enums as texts, so a failing row prints the names of the members.
    void readsTheSettings()
    {
        QFETCH(Json, config);
        const DocumentConfig got = DocumentConfig::from(config);
        QFETCH(DocumentDisplayType, display);
        QFETCH(DocumentSlideType, slide);
        QFETCH(DocumentScrollType, scroll);
        QCOMPARE(toString(got.displayType), toString(display));
        QCOMPARE(toString(got.slideType), toString(slide));
        QCOMPARE(toString(got.scrollType), toString(scroll));
        // Compares with the row's column named "seconds", without a QFETCH of its own.
        QTEST(got.durationPerPage, "seconds");
    }

    // The tested texts are already made while the rows are built, so the test itself only compares
    // them. readsTheSettings relies on these texts differing between members.
    void textFormsNameTheTypeAndMember_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("want");
        QTest::newRow("display") << toString(DocumentDisplayType::scroll) << "DocumentDisplayType.scroll";
        QTest::newRow("slide") << toString(DocumentSlideType::fade) << "DocumentSlideType.fade";
        QTest::newRow("scroll") << toString(DocumentScrollType::stepScroll) << "DocumentScrollType.stepScroll";
    }
    void textFormsNameTheTypeAndMember()
    {
        QFETCH(QString, text);
        QTEST(text, "want");
    }
};

// These tests need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestDocumentConfig)
#include "tst_documentconfig.moc"
