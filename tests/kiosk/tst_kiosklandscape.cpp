/*
 * Checks how a layout 1920 high is refitted to a landscape screen of 1920 by 1080, and how content
 * moves up to make room for a clock or a logo at the foot. Where a slot has a twin ending in
 * _data, QtTest runs it once for each row the twin adds. The tests build a small JSON design, pass
 * it through landscapeDesign, withRoomForClock or withRoomAtFoot, and read the result back by
 * dotted path. They share no state, so their order does not matter.
 */
#include <QtTest>

#include "kiosk/kioskdesign.h"
#include "kiosk/kiosklandscape.h"
#include "kiosktestfields.h"

using namespace kiosk;

namespace {

// The fallback of -12345 equals no expected position, so a path that is absent or holds no number
// fails the comparison instead of passing as 0.
double at(const OrderedJson &design, const char *path)
{
    return jn(design, QString::fromLatin1(path)).value_or(-12345);
}

} // namespace

class TestKioskLandscape : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The default margin of 84 leaves 1920 - 2 * 84 = 1752 across. In two columns the start column
    // ends at 84 + 762 = 846 and the list begins 96 further on, at 942; with a margin of 100 it is
    // 100 + 747 + 96 = 943. The list then starts level with the title, at 300.
    void split_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<double>("startWidth");
        QTest::addColumn<double>("endStart");
        QTest::addColumn<double>("listTop");
        QTest::newRow("two columns") << "{'title':{'top':300},'services':{'top':600}}" << 762.0 << 942.0 << 300.0;
        // Only 120 lies between title and list here, against 300 in the row above, so there is one
        // column: full width, starting at the margin of 84, and the list keeps its own top.
        QTest::newRow("a list close under the heading spans the width")
            << "{'title':{'top':300},'services':{'top':420}}" << 1752.0 << 84.0 << 420.0;
        QTest::newRow("numbers as decimal texts")
            << "{'title':{'top':' 300 '},'services':{'top':'600'},'margin':'100'}" << 747.0 << 943.0 << 300.0;
        QTest::newRow("a margin of the wrong kind takes the default")
            << "{'title':{'top':300},'services':{'top':600},'margin':'84px'}" << 762.0 << 942.0 << 300.0;
        QTest::newRow("an absurd margin takes the default")
            << "{'title':{'top':300},'services':{'top':600},'margin':1e9}" << 762.0 << 942.0 << 300.0;
        QTest::newRow("a margin wider than the canvas takes the default")
            << "{'title':{'top':300},'services':{'top':600},'margin':1000}" << 762.0 << 942.0 << 300.0;
        QTest::newRow("nan and inf texts are no numbers")
            << "{'title':{'top':'nan'},'services':{'top':'inf'},'margin':'-inf'}" << 1752.0 << 84.0 << 0.0;
        QTest::newRow("an absurd list top reads as absent")
            << "{'title':{'top':300},'services':{'top':1e300}}" << 1752.0 << 84.0 << 0.0;
    }

    void split()
    {
        QFETCH(QString, layout);
        QFETCH(double, startWidth);
        QFETCH(double, endStart);
        QFETCH(double, listTop);
        OrderedJson design = OrderedJson::object();
        design["layout"] = dq(layout.toUtf8().constData());
        const OrderedJson out = landscapeDesign(design);
        QCOMPARE(at(out, "layout.split.startWidth"), startWidth);
        QCOMPARE(at(out, "layout.split.endStart"), endStart);
        QCOMPARE(at(out, "layout.split.listTop"), listTop);
        QCOMPARE(at(out, "layout.services.top"), listTop);
        QCOMPARE(at(out, "layout.choices.top"), listTop);
        QCOMPARE(jget(out, QStringLiteral("layout.screen")), dq("{'width':1920,'height':1080}"));
    }

    // Positions below the middle move up by 1920 - 1080 = 840: the note goes from 1650 to 810, the
    // buttons from 1700 to 860. The list ends 40 above the higher of the two, so at 810 - 40 =
    // 770, or at 860 - 40 = 820 when the note does not count.
    void foot_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<double>("noteTop");
        QTest::addColumn<double>("listBottom");
        QTest::newRow("the note is the lower limit") << "{'top':1650}" << 810.0 << 770.0;
        QTest::newRow("a note off on the steps leaves the buttons") << "{'top':1650,'onSteps':false}" << 810.0 << 820.0;
        QTest::newRow("only the JSON false switches it off") << "{'top':1650,'onSteps':'false'}" << 810.0 << 770.0;
        QTest::newRow("a note above the middle is not lifted") << "{'top':900}" << 900.0 << 820.0;
    }

    void foot()
    {
        QFETCH(QString, note);
        QFETCH(double, noteTop);
        QFETCH(double, listBottom);
        OrderedJson design = dq("{'colors':{'text':'#000'},'layout':{'title':{'top':300},'services':{'top':600},"
                                "'footerButtons':{'top':1700},'rules':[{'top':900,'height':2},{'top':961},5],"
                                "'logo':{'top':40}}}");
        design["layout"]["footerNote"] = dq(note.toUtf8().constData());
        const OrderedJson out = landscapeDesign(design);
        QCOMPARE(at(out, "layout.footerButtons.top"), 860.0);
        QCOMPARE(at(out, "layout.footerNote.top"), noteTop);
        QCOMPARE(at(out, "layout.split.listBottom"), listBottom);
        // Rules above the middle stay, those below are lifted, and anything else becomes an empty rule.
        QCOMPARE(jget(out, QStringLiteral("layout.rules")), dq("[{'top':900,'height':2},{'top':121.0},{'top':0.0}]"));
        QCOMPARE(at(out, "layout.logo.top"), 40.0);
        // Members outside the layout pass through, and the input design keeps its 1700: the lift
        // belongs to the returned copy.
        QCOMPARE(jget(out, QStringLiteral("colors")), jget(design, QStringLiteral("colors")));
        QCOMPARE(jget(design, QStringLiteral("layout.footerButtons.top")), OrderedJson(1700));
    }

    void titlesKeepToTheStartColumn_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("maxWidth");
        QTest::newRow("wider than the column") << "{'top':300,'maxWidth':900}" << 762.0;
        QTest::newRow("narrower keeps its own") << "{'top':300,'maxWidth':500}" << 500.0;
        QTest::newRow("none gets the column") << "{'top':300}" << 762.0;
    }

    void titlesKeepToTheStartColumn()
    {
        QFETCH(QString, title);
        QFETCH(double, maxWidth);
        OrderedJson design = dq("{'layout':{'services':{'top':600},'subtitle':'big',"
                                "'welcome':{'title':{'maxWidth':2000},'bilingual':true},"
                                "'screens':{'review':{'subtitle':{'maxWidth':100}},'ticket':3}}}");
        design["layout"]["title"] = dq(title.toUtf8().constData());
        const OrderedJson out = landscapeDesign(design);
        QCOMPARE(at(out, "layout.title.maxWidth"), maxWidth);
        QCOMPARE(jget(out, QStringLiteral("layout.subtitle")), OrderedJson::object());
        QCOMPARE(at(out, "layout.welcome.title.maxWidth"), 762.0);
        // A member of welcome that is no object keeps its key but loses its value, so both checks
        // are needed to pin this down.
        QVERIFY(jget(out, QStringLiteral("layout.welcome")).contains("bilingual"));
        QVERIFY(jget(out, QStringLiteral("layout.welcome.bilingual")).is_null());
        QCOMPARE(at(out, "layout.screens.review.subtitle.maxWidth"), 100.0);
        QCOMPARE(jget(out, QStringLiteral("layout.screens.ticket")), OrderedJson::object());
    }

    // Buttons at 1800 end at 1876. A bottom clock of 34 above the logo inset of 60, with 40 kept
    // clear, puts the limit at 1920 - 60 - 34 - 40 = 1786, so the buttons go up by 90 to 1710. In
    // the other rows no strip is reserved and they stay.
    void clockRoom_data()
    {
        QTest::addColumn<QString>("clock");
        QTest::addColumn<double>("buttonsTop");
        QTest::newRow("a bottom clock reserves 34") << "{'enabled':true,'position':'bottom'}" << 1710.0;
        QTest::newRow("a corner at the foot makes no room") << "{'enabled':true,'position':'bottomRight'}" << 1800.0;
        QTest::newRow("true as text is not on") << "{'enabled':'true','position':'bottom'}" << 1800.0;
        QTest::newRow("off") << "{'enabled':false,'position':'bottom'}" << 1800.0;
        QTest::newRow("no settings") << "null" << 1800.0;
    }

    void clockRoom()
    {
        QFETCH(QString, clock);
        QFETCH(double, buttonsTop);
        const OrderedJson design =
            dq("{'layout':{'logo':{'bottom':60},'footerButtons':{'top':1800},'footerNote':{'onSteps':false},"
               "'welcome':{'bottom':400}}}");
        const OrderedJson out = withRoomForClock(design, dq(clock.toUtf8().constData()));
        QCOMPARE(at(out, "layout.footerButtons.top"), buttonsTop);
    }

    void clockSizeFromTheDesign()
    {
        const OrderedJson design = dq("{'layout':{'clock':{'size':100},'footerButtons':{'top':1800},"
                                      "'footerNote':{'onSteps':false},'welcome':{'bottom':400}}}");
        const OrderedJson bottom = dq("{'enabled':true,'position':'bottom'}");
        // Clear line 1920 - 100 - 40 = 1780; the buttons end at 1876.
        QCOMPARE(at(withRoomForClock(design, bottom), "layout.footerButtons.top"), 1704.0);
        // A size of 1e9 gives way to the default of 34: the limit is 1920 - 34 - 40 = 1846, and
        // the buttons move up by 1876 - 1846 = 30.
        OrderedJson absurd = design;
        absurd["layout"]["clock"]["size"] = 1e9;
        QCOMPARE(at(withRoomForClock(absurd, bottom), "layout.footerButtons.top"), 1770.0);
    }

    void roomAtTheFoot()
    {
        // Logo moved to the foot: the block starts at 1920 - 60 - 120 = 1740, content may reach 1700.
        const OrderedJson layout = dq("{'footerButtons':{'top':1714},'footerNote':{'top':1600,'onWelcome':false},"
                                      "'logo':{'bottom':60,'height':120},'welcome':{'bottom':400},"
                                      "'rules':[{'top':1750,'height':4},{'top':200,'height':4}]}");
        const OrderedJson out = withRoomAtFoot(layout, 120);
        // The step screens shift by the buttons (bottom 1790), the welcome screen by the lower rule
        // (bottom 1754); the rule moves by the greater shift and the upper rule stays.
        QCOMPARE(at(out, "footerButtons.top"), 1624.0);
        // The note takes the same 90 as the buttons. The welcome block is measured from the foot,
        // so its inset grows, by 1754 - 1700 = 54.
        QCOMPARE(at(out, "footerNote.top"), 1510.0);
        QCOMPARE(at(out, "welcome.bottom"), 454.0);
        QCOMPARE(jget(out, QStringLiteral("rules")), dq("[{'top':1660,'height':4},{'top':200,'height':4}]"));
        // A logo inset or a note size of 1e9 is no geometry: read as absent, nothing is pushed off the canvas.
        OrderedJson absurd = layout;
        absurd["logo"]["bottom"] = 1e9;
        absurd["footerNote"]["size"] = "1e9";
        // Without the inset the block starts at 1920 - 120 = 1800 and content may reach 1760; the
        // buttons end at 1790 and move up by 30.
        QCOMPARE(at(withRoomAtFoot(absurd, 120), "footerButtons.top"), 1714.0 - 30);
        // The note size falls back to 26. Two lines at 1.05 take 54.6, and half of what one line
        // leaves free of 40 adds 6.35, so the bottom is at 1060.95.
        QCOMPARE(noteBottomOf(absurd, 1000), 1000 + 2 * 26 * 1.05 + (40 - 26 * 1.05) / 2);
        const OrderedJson clear =
            dq("{'footerButtons':{'top':1500},'footerNote':{'top':1400},'welcome':{'bottom':500}}");
        // Buttons at 1500 end at 1576, well above the limit of 1760, so the layout must come back
        // equal, with no keys added.
        QCOMPARE(withRoomAtFoot(clear, 120), clear);
    }
};

QTEST_APPLESS_MAIN(TestKioskLandscape)
#include "tst_kiosklandscape.moc"
