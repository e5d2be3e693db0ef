/*
 * Checks how a kiosk's design is put together from JSON. A template's design is merged with the
 * configuration's overrides, button colours still missing are filled in from the merged colours,
 * and the layout is then moved up where a logo at the foot needs the space. The tests follow that
 * order, from the general merge and the tolerant readers to the finished layout. Inputs are JSON
 * texts in single quotes, which need no escaping in C++, and results are mostly compared as JSON
 * text.
 */
#include <QtTest>

#include "kiosk/kioskdesign.h"
#include "kiosktestfields.h"

using namespace kiosk;

Q_DECLARE_METATYPE(OrderedJson)

namespace {

OrderedJson j(const char *text)
{
    return dq(text);
}

// Comparing as text is stricter than comparing the values: nlohmann takes 1000 and 1000.0 as
// equal, but their texts differ. The rows below use this to tell a number that was calculated from
// one that was left alone.
QString text(const OrderedJson &value)
{
    return jsonToQString(value);
}

// The night template has no text colour and no buttons, so a secondary border has nothing to be
// derived from there. The paper template has both, with further button members that must survive
// the derivation.
const char *const kTemplates =
    "{'defaultTemplate':'paper','templates':{"
    "'paper':{'design':{'colors':{'accent':'#E4572E','text':'#161616'},"
    "'logo':{'position':'topLeft'},'buttons':{'primary':{'height':'M'},'footer':{'style':'button'}}}},"
    "'night':{'design':{'colors':{'accent':'#111111'},'logo':{'position':'bottomLeft'}}}}}";

} // namespace

class TestKioskDesign : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only two objects are merged member by member; in any other pairing the second value replaces
    // the first as a whole. Lists are not joined, and null is stored as a value and does not
    // remove the key.
    void deepMerge_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("over");
        QTest::addColumn<QString>("expected");
        QTest::newRow("objects merge member by member") << "{'a':{'x':1,'y':2},'b':1}"
                                                        << "{'a':{'y':3}}"
                                                        << "{'a':{'x':1,'y':3},'b':1}";
        QTest::newRow("a list replaces a list") << "{'a':[1,2]}"
                                                << "{'a':[3]}"
                                                << "{'a':[3]}";
        QTest::newRow("null replaces") << "{'a':{'x':1}}"
                                       << "{'a':null}"
                                       << "{'a':null}";
        // A key that exists keeps its place even when its value changes, which is why a stays
        // behind b.
        QTest::newRow("new keys go last") << "{'b':1,'a':2}"
                                          << "{'c':3,'a':4}"
                                          << "{'b':1,'a':4,'c':3}";
        QTest::newRow("an object over a scalar") << "{'a':1}"
                                                 << "{'a':{'x':1}}"
                                                 << "{'a':{'x':1}}";
        QTest::newRow("a number replaces everything") << "{'a':1}"
                                                      << "5"
                                                      << "5";
        QTest::newRow("an object over a non-object base") << "[1]"
                                                          << "{'a':1}"
                                                          << "{'a':1}";
    }

    void deepMerge()
    {
        QFETCH(QString, base);
        QFETCH(QString, over);
        QFETCH(QString, expected);
        const OrderedJson b = j(base.toUtf8().constData());
        const OrderedJson before = b;
        // The namespace has to be written out, since the test function of the same name hides the
        // one under test. The same holds for openKioskConfig and resolveDesign below.
        QCOMPARE(text(kiosk::deepMerge(b, j(over.toUtf8().constData()))), text(j(expected.toUtf8().constData())));
        // The merge must work on a copy, so that one base can be merged again with other values.
        QCOMPARE(b, before);
    }

    void openKioskConfig_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no screen configuration") << "null"
                                                 << "{'defaultLanguage':'en','steps':{'a':1}}";
        // A JSON text is not parsed a second time, even if its content would be an object; the
        // defaults stay as they are.
        QTest::newRow("a text is no configuration") << "'{}'"
                                                    << "{'defaultLanguage':'en','steps':{'a':1}}";
        QTest::newRow("merged over the default") << "{'steps':{'b':2},'defaultLanguage':'ar'}"
                                                 << "{'defaultLanguage':'ar','steps':{'a':1,'b':2}}";
    }

    void openKioskConfig()
    {
        QFETCH(QString, screen);
        QFETCH(QString, expected);
        const OrderedJson defaults = j("{'defaultLanguage':'en','steps':{'a':1}}");
        QCOMPARE(text(kiosk::openKioskConfig(j(screen.toUtf8().constData()), defaults)),
                 text(j(expected.toUtf8().constData())));
    }

    void readers()
    {
        const OrderedJson v = j("{'a':{'b':1,'l':[1],'t':' 12.5 ','u':'12px','h':'0x10','n':'nan','i':'inf',"
                                "'big':'1e999','e':'-2e3'}}");
        // A path that runs on through a number gives null instead of failing. A list is not
        // entered by index either, so a.l.0 is null too.
        QCOMPARE(jget(v, QStringLiteral("a.b.c")), OrderedJson());
        QCOMPARE(jget(v, QStringLiteral("a.l.0")), OrderedJson());
        QCOMPARE(jget(v, QStringLiteral("a.b")), OrderedJson(1));
        QCOMPARE(jn(v, QStringLiteral("a.t")), 12.5);
        QCOMPARE(jn(v, QStringLiteral("a.e")), -2000.0);
        // The C function strtod would accept several of these texts, 0x10 as 16, nan and inf by
        // name and 12px up to the letters. The path doubles as the failure message, so a failing
        // run names the text that got through.
        for (const char *refused : {"a.u", "a.h", "a.n", "a.i", "a.big", "a.l", "a.missing"})
            QVERIFY2(!jn(v, QString::fromLatin1(refused)), refused);
        QCOMPARE(text(jmap(OrderedJson(5))), QStringLiteral("{}"));
        QVERIFY(!tryJsonDecode(QStringLiteral("{broken")));
        QCOMPARE(css(OrderedJson("#fc0")), QColor(255, 204, 0));
        // A colour name is not accepted here, although QColor itself knows red; the given fallback
        // is used. With no fallback given, the number 3 in the next check leads to a fully
        // transparent colour.
        QCOMPARE(css(OrderedJson("red"), Qt::white), QColor(Qt::white));
        QCOMPARE(css(OrderedJson(3)).alpha(), 0);
        QCOMPARE(noteBottomOf(OrderedJson::object(), 100), 160.95);
    }

    // The fallbacks are taken after the overrides are merged. An overridden accent of #0000FF
    // therefore reaches the primary fill, while an overridden fill of #00FF00 is kept, because a
    // fill that is present is not derived again.
    void resolveDesign_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("primary fill from the accent") << "{}"
                                                      << "buttons.primary.fill"
                                                      << "#E4572E";
        QTest::newRow("an overridden fill wins over the accent")
            << "{'overrides':{'buttons':{'primary':{'fill':'#00FF00'}}}}"
            << "buttons.primary.fill"
            << "#00FF00";
        QTest::newRow("an overridden accent fills the primary") << "{'overrides':{'colors':{'accent':'#0000FF'}}}"
                                                                << "buttons.primary.fill"
                                                                << "#0000FF";
        QTest::newRow("secondary border from the text colour") << "{}"
                                                               << "buttons.secondary.border"
                                                               << "#161616";
        QTest::newRow("other button members stay") << "{}"
                                                   << "buttons.footer.style"
                                                   << "button";
        QTest::newRow("primary members stay beside the fill") << "{}"
                                                              << "buttons.primary.height"
                                                              << "M";
        QTest::newRow("named template") << "{'template':'night'}"
                                        << "buttons.primary.fill"
                                        << "#111111";
        QTest::newRow("an unknown template falls back to the default") << "{'template':'nope'}"
                                                                       << "colors.accent"
                                                                       << "#E4572E";
        QTest::newRow("overrides that are no object are left out") << "{'overrides':7}"
                                                                   << "colors.accent"
                                                                   << "#E4572E";
        QTest::newRow("fallbacks that are absent are written as null") << "{'template':'night'}"
                                                                       << "buttons.secondary.border"
                                                                       << "null";
    }

    void resolveDesign()
    {
        QFETCH(QString, config);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const OrderedJson design = kiosk::resolveDesign(j(config.toUtf8().constData()), KioskTemplates(j(kTemplates)));
        QCOMPARE(textForm(jget(design, path)), expected);
        // jget gives null for a missing key as well, so the value alone cannot show that border
        // was written. The key itself has to be looked for.
        if (expected == QLatin1String("null"))
            QVERIFY(jget(design, QStringLiteral("buttons.secondary")).contains("border"));
    }

    // Without a named default, paper takes that role here. An unknown template name and no name at
    // all both get its design, and a source that is no object gives an empty design.
    void defaultTemplateName()
    {
        const KioskTemplates withoutDefault(j("{'templates':{'paper':{'design':{'a':1}},'x':{'design':{'a':2}}}}"));
        QCOMPARE(withoutDefault.defaultTemplate(), QStringLiteral("paper"));
        QCOMPARE(text(withoutDefault.designFor(QStringLiteral("missing"))), QStringLiteral("{\"a\":1}"));
        QCOMPARE(text(withoutDefault.designFor(std::nullopt)), QStringLiteral("{\"a\":1}"));
        QCOMPARE(text(KioskTemplates(j("[]")).designFor(QStringLiteral("x"))), QStringLiteral("{}"));
    }

    // A logo moved to the foot by the overrides: the reserved block starts at 1920 - 60 - 120 and content
    // may reach 40 above it, so the footer buttons at 1714 (bottom 1790) move up by 90.
    void roomForALogoAtTheFoot()
    {
        const OrderedJson design = j("{'logo':{'position':'bottomRight','size':'M'},'layout':{"
                                     "'logo':{'bottom':60,'height':120},'footerButtons':{'top':1714},"
                                     "'footerNote':{'top':1650},'welcome':{'bottom':300},"
                                     "'rules':[{'top':300,'height':2},{'top':1760,'height':2},'odd']}}");
        // The template has its logo at the top, so its layout left no room for one at the foot.
        // That difference is what causes the move.
        const OrderedJson layout = withRoomForLogo(design, j("{'logo':{'position':'topLeft'}}"));
        // The clear line is 1920 - 60 - 120 - 40 = 1700. The buttons end at 1790, so buttons and
        // note both move by 90: 1714 to 1624 and 1650 to 1560.
        QCOMPARE(jn(layout, QStringLiteral("footerButtons.top")), 1624.0);
        QCOMPARE(jn(layout, QStringLiteral("footerNote.top")), 1560.0);
        // The lower rule (bottom 1762) also reaches below the clear line on the welcome screen.
        QCOMPARE(jn(layout, QStringLiteral("footerNote.welcomeTop")), -62.0);
        // The welcome screen has its own shift, 1762 - 1700 = 62. A bottom distance grows when
        // content moves up, so 300 becomes 362.
        QCOMPARE(jn(layout, QStringLiteral("welcome.bottom")), 362.0);
        // The lower rule moves by the 90 of the buttons, not by the 62 of the welcome screen. The
        // rule at 300 stays as it was, and an entry that is no object keeps its place in the list.
        QCOMPARE(text(layout["rules"]),
                 QStringLiteral("[{\"top\":300,\"height\":2},{\"top\":1670.0,\"height\":2},\"odd\"]"));
        QCOMPARE(jn(layout, QStringLiteral("logo.height")), 120.0);

        // A larger logo reserves more.
        OrderedJson large = design;
        large["logo"]["size"] = "L";
        // The layout still gives the logo a height of 120, yet size L raises the shift from 90 to
        // 120. The buttons therefore end up 30 higher than with M: 1714 - 120 = 1594.
        QCOMPARE(jn(withRoomForLogo(large, OrderedJson::object()), QStringLiteral("footerButtons.top")), 1594.0);
    }

    // The buttons at 1714 would have to move if room were made, so an unchanged layout shows that
    // the case was recognised. Room is needed only for a visible logo at the foot whose template
    // did not already have it there; the left or right corner makes no difference.
    void noRoomMadeForALogo_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("templateDesign");
        const char *const layout = "'layout':{'logo':{'bottom':60,'height':120},'footerButtons':{'top':1714}}";
        QTest::newRow("the template already has its logo at the foot")
            << QString("{'logo':{'position':'bottomRight'},%1}").arg(layout) << "{'logo':{'position':'bottomLeft'}}";
        QTest::newRow("the logo is hidden")
            << QString("{'logo':{'position':'bottomRight'},%1}")
                   .arg(QString(layout).replace("'bottom':60", "'bottom':60,'hidden':true"))
            << "{}";
        QTest::newRow("the logo is at the top") << QString("{'logo':{'position':'topRight'},%1}").arg(layout) << "{}";
    }

    void noRoomMadeForALogo()
    {
        QFETCH(QString, design);
        QFETCH(QString, templateDesign);
        const OrderedJson d = j(design.toUtf8().constData());
        // For a const value, nlohmann's operator[] requires the key to exist, so every design row
        // has to contain a layout.
        QCOMPARE(text(withRoomForLogo(d, j(templateDesign.toUtf8().constData()))), text(d["layout"]));
    }

    void roomAtFoot_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<double>("need");
        QTest::addColumn<QString>("expected");
        // Nothing is moved or written here: the whole numbers stay whole, and no member is added.
        QTest::newRow("a foot above the clear line is the very same layout")
            << "{'footerButtons':{'top':1500},'footerNote':{'top':1400,'welcomeTop':1500},'welcome':{'bottom':300}}"
            << 34.0
            << "{'footerButtons':{'top':1500},'footerNote':{'top':1400,'welcomeTop':1500},'welcome':{'bottom':300}}";
        // The clear line is 1920 - 34 - 40 = 1846. The buttons end at 1800 + 76 = 1876 and move by
        // 30; the note has no top, so it gets 0 - 30. The welcome content needs 34 + 40 = 74 below
        // it and has 50, which makes its shift 24.
        QTest::newRow("absent members are written as if they held 0")
            << "{'footerButtons':{'top':1800},'footerNote':{'onSteps':false,'onWelcome':false},'welcome':{'bottom':50}}"
            << 34.0
            << "{'footerButtons':{'top':1770.0},'footerNote':{'onSteps':false,'onWelcome':false,'top':-30.0,"
               "'welcomeTop':-24.0},'welcome':{'bottom':74.0}}";
        // With a need of 0 the clear line is 1880. The band is taken to reach down to 1920
        // whatever its own bottom is, so the shift is 40 and not 30, and its bottom goes from 10
        // to 50. The buttons have a shift of 0 but are written anew, as 1000.0.
        QTest::newRow("a welcome band counts to the canvas foot and moves up")
            << "{'footerButtons':{'top':1000},'footerNote':{'top':1000,'welcomeBand':{'bottom':10,'height':50}},"
               "'welcome':{'bottom':500}}"
            << 0.0
            << "{'footerButtons':{'top':1000.0},'footerNote':{'top':1000.0,'welcomeBand':{'bottom':50.0,'height':50},"
               "'welcomeTop':-40.0},'welcome':{'bottom':540.0}}";
    }

    void roomAtFoot()
    {
        QFETCH(QString, layout);
        QFETCH(double, need);
        QFETCH(QString, expected);
        // The expected text is parsed and written out again, so spacing cannot matter, but 1770
        // and 1770.0 still differ. A new row has to give moved numbers with their decimal point.
        QCOMPARE(text(withRoomAtFoot(j(layout.toUtf8().constData()), need)), text(j(expected.toUtf8().constData())));
    }
};

QTEST_APPLESS_MAIN(TestKioskDesign)
#include "tst_kioskdesign.moc"
