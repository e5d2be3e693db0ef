/*
 * Checks the numbers, colours and shadows that the kiosk code derives from a design text, without
 * opening a window. The larger checks are table-driven: Qt Test runs the slot ending in _data
 * first, then calls the slot of the same name once per row. A row holds a design as text beside
 * the expected results; the paired slot parses it, builds the object under test and compares.
 * Designs leave many fields out, so the expected values pin the defaults too. The slots share no
 * state and can run in any order.
 */
#include <QtTest>

#include "kiosk/kioskmetrics.h"
#include "kiosktestfields.h"

using namespace kiosk;

using Corners = QMap<QString, double>;
// Lets the map travel through the test table as a column value. The alias is needed here: the
// comma in QMap<QString, double> would split the macro's argument in two.
Q_DECLARE_METATYPE(Corners)

class TestKioskMetrics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Column names and types must match the QFETCH lines in headingInsets(). Number literals keep
    // their decimal point, because an int in a double column is a type mismatch that Qt Test
    // rejects when the row is filled.
    void headingInsets_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<Corners>("corners");
        QTest::addColumn<double>("titleTop");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        const char *logo = "{'layout':{'margin':84,'logo':{'top':40,'height':100}}}";
        // The end inset is margin + item width + a 32 clearance: 84 + 180 + 32 = 296. The start
        // side has no corner item and stays at 84.
        QTest::newRow("title level with a switcher clears it")
            << logo << false << Corners{{"topEnd", 180}} << 100.0 << 84.0 << 296.0;
        // Same design, but a title top of 120 already counts as below the items, although the logo
        // spans 40 to 140. The logo's lower edge is therefore not the limit; the switch happens
        // after 100 and by 120 at the latest.
        QTest::newRow("title below the corner items keeps the margins")
            << logo << false << Corners{{"topEnd", 180}} << 120.0 << 84.0 << 84.0;
        // Mirror of the first row: 84 + 250 + 32 = 366 at the start, with the end back at the
        // plain margin.
        QTest::newRow("logo at the start pushes the start inset")
            << logo << false << Corners{{"topStart", 250}} << 0.0 << 366.0 << 84.0;
        // In landscape the end inset reserves what lies beyond the start column plus a margin
        // inside it: 1920 - 762 + 84 would overshoot, so the margin is taken off instead, 1920 -
        // 762 - 84 = 1074.
        QTest::newRow("landscape keeps to the start column")
            << "{'layout':{'margin':84,'screen':{'width':1920},'split':{'startWidth':762}}}" << true << Corners{}
            << 300.0 << 84.0 << 1074.0;
        // The column alone would ask for 1920 - 1752 - 84 = 84, the corner item for 84 + 180 + 32
        // = 296. The larger of the two is used, not their sum.
        QTest::newRow("landscape end corner needing more wins")
            << "{'layout':{'margin':84,'screen':{'width':1920},'split':{'startWidth':1752},'logo':{'top':40,"
               "'height':100}}}"
            << true << Corners{{"topEnd", 180}} << 100.0 << 84.0 << 296.0;
        // Numbers written as text are accepted, so the end inset is 60 + 100 + 32 = 192. A text of
        // 'nan' must not get into the arithmetic, where it would spoil every comparison with the
        // title top.
        QTest::newRow("margin as text, nan ignored") << "{'layout':{'margin':'60','logo':{'top':'nan'}}}" << false
                                                     << Corners{{"topEnd", 100}} << 10.0 << 60.0 << 192.0;
    }
    void headingInsets()
    {
        QFETCH(QString, design);
        QFETCH(bool, landscape);
        QFETCH(Corners, corners);
        QFETCH(double, titleTop);
        const auto insets = FrameMetrics(dq(design.toUtf8()), landscape, corners).headingInsets(titleTop);
        QFETCH(double, start);
        QCOMPARE(insets.first, start);
        QFETCH(double, end);
        QCOMPARE(insets.second, end);
    }

    // The expected value is the y position where the foot area begins, which is the upper limit
    // for content above it. With nothing at the foot it equals the canvas height, 1920 by default.
    void footTop_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<double>("expected");
        QTest::newRow("no note on steps and no buttons: the canvas edge")
            << "{'layout':{'footerNote':{'onSteps':false}}}" << false << 1920.0;
        // The note's top gets an inset of 6.35, giving 1706.35, and the smaller of note and
        // buttons wins over 1800.
        QTest::newRow("note above the buttons")
            << "{'layout':{'footerNote':{'top':1700},'footerButtons':{'top':1800}}}" << false << 1706.35;
        // Here the note would start at 1856.35, so the buttons at 1800 decide.
        QTest::newRow("buttons above the note")
            << "{'layout':{'footerNote':{'top':1850},'footerButtons':{'top':1800}}}" << false << 1800.0;
        // A band is placed from the bottom edge upwards: 1920 - 0 - 300 = 1620, with no 6.35 inset
        // added.
        QTest::newRow("welcome band") << "{'layout':{'footerNote':{'welcomeBand':{'bottom':0,'height':300}}}}" << true
                                      << 1620.0;
        // Hiding the note makes its welcomeTop of 900 irrelevant, so the canvas edge is returned.
        QTest::newRow("welcome note hidden")
            << "{'layout':{'footerNote':{'onWelcome':false,'welcomeTop':900}}}" << true << 1920.0;
        QTest::newRow("welcome top plus the inset")
            << "{'layout':{'footerNote':{'welcomeTop':1500}}}" << true << 1506.35;
        // The height comes from the design's screen section; footTop() passes false for landscape
        // in every row, this one included.
        QTest::newRow("landscape height") << "{'layout':{'screen':{'height':1080}}}" << false << 1080.0;
    }
    void footTop()
    {
        QFETCH(QString, design);
        QFETCH(bool, welcome);
        QFETCH(double, expected);
        QCOMPARE(FrameMetrics(dq(design.toUtf8()), false).footTop(welcome), expected);
    }

    // The titleStyle column is the second design text handed to HeadingType. It can scale the
    // layout's size and replace its weight and colour.
    void headingType_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("titleStyle");
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("gap");
        QTest::newRow("defaults") << "{}"
                                  << "{}" << false << 100.0 << 400 << QColor(0x16, 0x16, 0x16) << 0.0;
        // A size word is a factor on the layout size, not a size of its own: XL gives 100 * 1.15 =
        // 115.
        QTest::newRow("XL without a size")
            << "{}"
            << "{'size':'XL'}" << false << 115.0 << 400 << QColor(0x16, 0x16, 0x16) << 0.0;
        QTest::newRow("semibold beats the layout weight")
            << "{'layout':{'title':{'weight':800}}}"
            << "{'weight':'semibold'}" << false << 100.0 << 600 << QColor(0x16, 0x16, 0x16) << 0.0;
        QTest::newRow("unknown weight word falls back to the layout")
            << "{'layout':{'title':{'weight':800}}}"
            << "{'weight':'black'}" << false << 100.0 << 800 << QColor(0x16, 0x16, 0x16) << 0.0;
        // A colour that cannot be parsed does not fall back to the design's text colour; it
        // becomes fully transparent black.
        QTest::newRow("unparsable colour is transparent")
            << "{'colors':{'text':'#123456'}}"
            << "{'color':'nope'}" << false << 100.0 << 400 << QColor(0, 0, 0, 0) << 0.0;
        QTest::newRow("design text colour") << "{'colors':{'text':'#123456'}}"
                                            << "{}" << false << 100.0 << 400 << QColor(0x12, 0x34, 0x56) << 0.0;
        // The services section replaces just the title size. Top and height still come from the
        // general title, so the gap is 540 - (300 + 200) = 40.
        QTest::newRow("screen section overrides member by member")
            << "{'layout':{'title':{'size':90,'top':300,'height':200},'subtitle':{'top':540},"
               "'screens':{'services':{'title':{'size':70}}}}}"
            << "{}" << false << 70.0 << 400 << QColor(0x16, 0x16, 0x16) << 40.0;
        // The welcome size replaces 90 before the S factor is applied: 120 * 0.8 = 96.
        QTest::newRow("welcome section, S scale")
            << "{'layout':{'title':{'size':90},'welcome':{'title':{'size':120}}}}"
            << "{'size':'S'}" << true << 96.0 << 400 << QColor(0x16, 0x16, 0x16) << 0.0;
        // The weight is returned as an int, so a value like 1e9 is limited to 1000.
        QTest::newRow("absurd weight is clamped") << "{'layout':{'title':{'weight':1e9}}}"
                                                  << "{}" << false << 100.0 << 1000 << QColor(0x16, 0x16, 0x16) << 0.0;
    }
    void headingType()
    {
        QFETCH(QString, design);
        QFETCH(QString, titleStyle);
        QFETCH(bool, welcome);
        // The screen name is fixed to services, so a row reaches the per-screen section by using
        // that key.
        const HeadingType type(dq(design.toUtf8()), welcome, dq(titleStyle.toUtf8()), QStringLiteral("services"));
        QFETCH(double, size);
        QCOMPARE(type.titleSize(), size);
        QFETCH(int, weight);
        QCOMPARE(type.titleWeight(), weight);
        QFETCH(QColor, color);
        QCOMPARE(type.titleColor(), color);
        QFETCH(double, gap);
        QCOMPARE(type.gap(), gap);
    }

    void headingTexts()
    {
        const HeadingType type(dq("{'layout':{'title':{'top':300,'height':200,'tracking':0.01,'maxWidth':900},"
                                  "'subtitle':{'size':40,'weight':500,'hidden':true}}}"),
                               false, dq("{'size':'L'}"), QStringLiteral("review"));
        const HeadingText title = type.title(QStringLiteral("Hi"), QStringLiteral("Inter"));
        // Tracking is relative to the title size: 0.01 * 100 = 1.0. Size L therefore leaves the
        // default of 100 unscaled.
        QCOMPARE(title.style.letterSpacing, 1.0);
        QCOMPARE(title.style.lineHeight, 1.05);
        QCOMPARE(title.blockHeight, 200.0);
        QCOMPARE(title.maxWidth, std::optional<double>(900));
        // With the third argument true, the design's maxWidth of 900 is dropped and the title has
        // no width limit.
        QCOMPARE(type.title(QStringLiteral("Hi"), QStringLiteral("Inter"), true).maxWidth, std::nullopt);
        // Size and weight come from the design, while family and colour come from the caller.
        const HeadingText sub = type.subtitle(QStringLiteral("x"), QStringLiteral("Tinos"), Qt::red);
        QCOMPARE(sub.style.size, 40.0);
        QCOMPARE(sub.style.weight, 500);
        QCOMPARE(sub.style.color, QColor(Qt::red));
        QCOMPARE(sub.style.family, QStringLiteral("Tinos"));
        // Hiding is reported separately: subtitle() still returns a full text above, so a caller
        // has to ask for this flag.
        QVERIFY(type.subtitleHidden());
    }

    // A minWidth of -1 stands for an unset optional, since the column holds plain doubles.
    void footerButton_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<bool>("showIcon");
        QTest::addColumn<bool>("showLabel");
        QTest::addColumn<double>("gap");
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("hasFill");
        QTest::addColumn<double>("ringWidth");
        QTest::addColumn<double>("paddingX");
        QTest::addColumn<double>("minWidth");
        QTest::newRow("default boxed pill")
            << "{'colors':{'surface':'#ffffff'}}" << false << true << 0.0 << 38.0 << true << 0.0 << 29.0 << -1.0;
        // The minimum width of 76 is twice the radius of 38. Even a ringOpacity of 1 draws no ring
        // in this style.
        QTest::newRow("icon only: square, no fill, no ring, no padding")
            << "{'buttons':{'footer':{'style':'iconOnly','ringOpacity':1}}}" << true << false << 0.0 << 38.0 << false
            << 0.0 << 0.0 << 76.0;
        // The gap of 13.68 is 0.18 * 76 and appears when icon and label are both shown.
        QTest::newRow("plain label with icons") << "{'buttons':{'footer':{'style':'link','icons':true}}}" << true
                                                << true << 13.68 << 38.0 << false << 0.0 << 0.0 << -1.0;
        // The ring width is 0.026 * 76 = 1.976; the opacity of 0.5 does not thin it.
        QTest::newRow("ring shows with opacity") << "{'colors':{'text':'#000'},'buttons':{'footer':{'ringOpacity':0.5,"
                                                    "'corners':'soft'}}}"
                                                 << false << true << 0.0 << 24.0 << true << 1.976 << 29.0 << -1.0;
        QTest::newRow("icons as text true is no truth value")
            << "{'buttons':{'footer':{'icons':'true'}}}" << false << true << 0.0 << 38.0 << true << 0.0 << 29.0 << -1.0;
    }
    void footerButton()
    {
        QFETCH(QString, design);
        const FooterButtonLook look = footerButtonLook(dq(design.toUtf8()), FooterKind::back);
        QFETCH(bool, showIcon);
        QCOMPARE(look.showIcon, showIcon);
        QFETCH(bool, showLabel);
        QCOMPARE(look.showLabel, showLabel);
        QFETCH(double, gap);
        QCOMPARE(look.gap, gap);
        QFETCH(double, radius);
        QCOMPARE(look.radius, radius);
        QFETCH(bool, hasFill);
        QCOMPARE(look.fill.has_value(), hasFill);
        QFETCH(double, ringWidth);
        QCOMPARE(look.ringWidth, ringWidth);
        QFETCH(double, paddingX);
        QCOMPARE(look.paddingX, paddingX);
        QFETCH(double, minWidth);
        QCOMPARE(look.minWidth.value_or(-1), minWidth);
        QCOMPARE(look.labelKey, QStringLiteral("back"));
        QVERIFY(look.mirrored);
    }

    void footerFillOpacity()
    {
        const auto look = footerButtonLook(
            dq("{'colors':{'surface':'#ff0000'},'buttons':{'footer':{'fillOpacity':0.5}}}"), FooterKind::startAgain);
        QCOMPARE(look.fill->red(), 255);
        // Half of 255 is 127.5, which rounds up to 128.
        QCOMPARE(look.fill->alpha(), 128);
        QVERIFY(!look.mirrored);
        QCOMPARE(look.icon, KioskIcon::rotateCcw);
    }

    void liftShadowsAndRing()
    {
        QVERIFY(liftShadows(dq("{}")).empty());
        // A single shadow object is not taken as a list of one; it yields no shadows.
        QVERIFY(liftShadows(dq("{'layout':{'buttonShadow':{'x':1}}}")).empty());
        const auto shadows = liftShadows(
            dq("{'layout':{'buttonShadow':[{'color':'#ff0000'},{'x':'2','y':4,'blur':'inf','spread':-1}]}}"));
        QCOMPARE(shadows.size(), size_t(2));
        // The outer parentheses keep the commas inside the braces from being read as extra macro
        // arguments.
        QCOMPARE(shadows[0], (KShadow{0, 0, 0, 0, QColor(255, 0, 0)}));
        // Text '2' is read as a number, 'inf' falls back to 0, a negative spread is kept and a
        // missing colour is transparent.
        QCOMPARE(shadows[1], (KShadow{2, 4, 0, -1, QColor(0, 0, 0, 0)}));
        // A zero or NaN width gives no decoration at all, so callers must test the result before
        // using it.
        QVERIFY(!ringDecoration(Qt::red, 4, 0));
        QVERIFY(!ringDecoration(Qt::red, 4, qQNaN()));
        QCOMPARE(ringDecoration(Qt::red, 4, 2)->width, 2.0);
    }
};

// Runs without an application object, so a test added here cannot rely on event delivery or
// windows.
QTEST_APPLESS_MAIN(TestKioskMetrics)
#include "tst_kioskmetrics.moc"
