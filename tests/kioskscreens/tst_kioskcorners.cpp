/*
 * Checks the layout arithmetic of the kiosk's screens without a window: where corner items and the
 * language menu stand, when the switcher shows, and what a context makes of design, configuration
 * and language. Designs are written as short JSON texts and go straight into the planning
 * functions or into a KioskCtx, whose results are compared with rectangles and values worked out
 * by hand. Most designs leave things out on purpose, so the defaults are tested along with the
 * rules. The tests share no state and can run in any order.
 */
#include <QtTest>

#include "kioskscreens/kioskcorners.h"
#include "kiosk/kioskdesign.h"
#include "kioskscreens/kioskctx.h"

using namespace kioskscreens;

using Entries = std::vector<CornerEntry>;
using Rects = QList<QRectF>;
// Lets the test tables carry these types in their columns. The macro has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Rects)

namespace {

// Lets JSON be written with single quotes, which need no escaping in C++. Each one is replaced, so
// a text in it cannot contain an apostrophe.
OrderedJson dq(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

} // namespace

class TestKioskCorners : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plan_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<Rects>("rects");
        // Canvas 1080 x 1920, margin 84, top line 84 + 22 = 106, bottom line 84.
        const Entries logoAndSwitcher{{"topLeft", 250, 44}, {"topRight", 300, 64}};
        QTest::newRow("left to right") << false << logoAndSwitcher
                                       << Rects{QRectF(84, 84, 250, 44), QRectF(696, 74, 300, 64)};
        QTest::newRow("right to left mirrors the corners")
            << true << logoAndSwitcher << Rects{QRectF(746, 84, 250, 44), QRectF(84, 74, 300, 64)};
        // Items in one corner line up inwards with a gap of 32: the second starts at 696 - 32 -
        // 100 = 564. Mirrored, it starts at 84 + 300 + 32 = 416.
        const Entries twoAtTheEnd{{"topRight", 300, 64}, {"topRight", 100, 40}};
        QTest::newRow("the first item stands nearest the end edge")
            << false << twoAtTheEnd << Rects{QRectF(696, 74, 300, 64), QRectF(564, 86, 100, 40)};
        QTest::newRow("and nearest it in right to left too")
            << true << twoAtTheEnd << Rects{QRectF(84, 74, 300, 64), QRectF(416, 86, 100, 40)};
        // Centred across the canvas, (1080 - 100) / 2 = 490, with its lower edge on the bottom
        // line.
        QTest::newRow("bottom centre") << false << Entries{{"bottom", 100, 34}}
                                       << Rects{QRectF(490, 1920 - 84 - 34, 100, 34)};
        // In right to left the start side is the right one, so the item ends at the right margin.
        QTest::newRow("unknown position: bottom, start side")
            << true << Entries{{"middle", 100, 34}} << Rects{QRectF(1080 - 84 - 100, 1920 - 84 - 34, 100, 34)};
    }
    void plan()
    {
        QFETCH(bool, rtl);
        QFETCH(Entries, entries);
        QFETCH(Rects, rects);
        const CornerPlan plan = planCorners(dq("{}"), rtl, 1080, 1920, entries);
        // The rects come back in the order of the entries, which is what pairs each with its item.
        QCOMPARE(Rects(plan.rects.begin(), plan.rects.end()), rects);
    }

    void widthsAndLines()
    {
        const CornerPlan plan =
            planCorners(dq("{'layout':{'logo':{'top':40,'height':100,'bottom':60}}}"), false, 1080, 1920,
                        {{"topRight", 300, 64}, {"topRight", 100, 40}, {"bottomLeft", 80, 30}, {"middle", 50, 50}});
        // Both items and the gap between them: 300 + 32 + 100. The keys name start and end, not
        // left and right, so topRight is topEnd in left to right.
        QCOMPARE(plan.cornerWidths.value("topEnd"), 432.0);
        QCOMPARE(plan.cornerWidths.value("bottomStart"), 80.0);
        // An unknown position is drawn at the bottom but reserves no corner: it has no width here,
        // and alone it does not count as a bottom corner either.
        QVERIFY(!plan.cornerWidths.contains("middle"));
        QVERIFY(plan.bottomCorners);
        // The top line is the middle of the logo: 40 + 100 / 2.
        QCOMPARE(plan.topLine, 90.0);
        QCOMPARE(plan.bottomLine, 60.0);
        QVERIFY(!planCorners(dq("{}"), false, 1080, 1920, {{"middle", 10, 10}}).bottomCorners);
    }

    void switcher_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<bool>("shown");
        // Checked also in the rows where no switcher is shown, as the style depends on the design
        // and the number of languages alone.
        QTest::addColumn<QString>("style");
        QTest::newRow("two languages follow the design")
            << "{'languageSwitcher':{'style':'text'}}" << QStringList{"en", "ar"} << false << true << "text";
        QTest::newRow("three or more: always the menu")
            << "{'languageSwitcher':{'style':'text'}}" << QStringList{"en", "ar", "fr"} << false << true << "menu";
        QTest::newRow("one language: none") << "{}" << QStringList{"en"} << false << false << "toggle";
        QTest::newRow("never on the welcome frame") << "{}" << QStringList{"en", "ar"} << true << false << "toggle";
        QTest::newRow("hidden after the welcome screen")
            << "{'languageSwitcher':{'afterWelcome':'hide'}}" << QStringList{"en", "ar"} << false << false << "toggle";
    }
    void switcher()
    {
        QFETCH(QString, design);
        QFETCH(QStringList, languages);
        QFETCH(bool, welcome);
        const OrderedJson d = dq(design.toUtf8());
        QTEST(switcherShown(d, languages, welcome, true), "shown");
        QTEST(switcherStyle(d, languages), "style");
        // With the last argument false, no row may show a switcher, whatever its design and
        // languages.
        QVERIFY(!switcherShown(d, languages, false, false));
    }

    void menuPanel_data()
    {
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QRectF>("rect");
        // The panel ends at the right margin and starts 40 below the top line of 106.
        QTest::newRow("top end") << "topRight" << false << QRectF(1080 - 84 - 318, 146, 318, 200);
        QTest::newRow("top end, right to left") << "topRight" << true << QRectF(84, 146, 318, 200);
        // The lower edge stays at 1920 - 154 = 1766 and the height is taken off above it, so a
        // taller menu grows upwards.
        QTest::newRow("bottom start opens upwards") << "bottomLeft" << false << QRectF(84, 1920 - 154 - 200, 318, 200);
    }
    void menuPanel()
    {
        QFETCH(QString, position);
        QFETCH(bool, rtl);
        QTEST(menuPanelRect(dq("{}"), rtl, 1080, 1920, position, QSizeF(318, 200)), "rect");
    }

    void context_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QColor>("surface");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QColor>("muted");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<double>("margin");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<bool>("rtl");
        // A single text in place of the list of languages counts as no list.
        QTest::newRow("no colours: the defaults")
            << "{}"
            << "{'languages':'en'}"
            << "en" << QColor(Qt::white) << QColor(0xE4, 0x57, 0x2E) << QColor(0x77, 0x71, 0x6A)
            << QColor(0x16, 0x16, 0x16) << 84.0 << "Inter" << QStringList{} << false;
        // A margin written as text is read as a number, a number among the languages becomes text,
        // and the region in ar-SA changes neither the direction nor the Arabic font.
        QTest::newRow("margin as text, numeric languages as texts")
            << "{'layout':{'margin':'60'},'colors':{'surface':'#000'}}"
            << "{'languages':['en',1]}"
            << "ar-SA" << QColor(Qt::black) << QColor(0xE4, 0x57, 0x2E) << QColor(0x77, 0x71, 0x6A)
            << QColor(0x16, 0x16, 0x16) << 60.0 << "Noto Sans Arabic" << QStringList{"en", "1"} << true;
        // Hebrew runs right to left but keeps Inter, so direction and font are decided separately.
        // The margin 'nan' is not used as a number; the default of 84 takes its place.
        QTest::newRow("a family the player does not carry")
            << "{'font':{'ltr':{'family':'Comic'}},'layout':{'margin':'nan'}}"
            << "{}"
            << "he" << QColor(Qt::white) << QColor(0xE4, 0x57, 0x2E) << QColor(0x77, 0x71, 0x6A)
            << QColor(0x16, 0x16, 0x16) << 84.0 << "Inter" << QStringList{} << true;
    }
    void context()
    {
        QFETCH(QString, design);
        QFETCH(QString, config);
        QFETCH(QString, language);
        KioskCtx::Inputs in;
        in.design = dq(design.toUtf8());
        in.config = dq(config.toUtf8());
        in.language = language;
        const KioskCtx ctx(in);
        QTEST(ctx.surface(), "surface");
        QTEST(ctx.accent(), "accent");
        QTEST(ctx.muted(), "muted");
        QTEST(ctx.text(), "text");
        QTEST(ctx.margin(), "margin");
        QTEST(ctx.family(), "family");
        QTEST(ctx.languages(), "languages");
        QTEST(ctx.rtl(), "rtl");
        QCOMPARE(ctx.screenW(), 1080.0);
    }

    void contextTexts()
    {
        KioskCtx::Inputs in;
        in.config = dq("{'defaultLanguage':'fr'}");
        in.language = QStringLiteral("ar");
        const KioskCtx ctx(in);
        // There is no Arabic text, so the default language French comes before English, and the
        // spaces around it are trimmed.
        QCOMPARE(ctx.t(dq("{'fr':' Bonjour ','en':'Hello'}")), QStringLiteral("Bonjour"));
        // Neither the visitor's language nor the default one is there: the result is empty, not
        // some other language's text.
        QCOMPARE(ctx.t(dq("{'de':'Hallo'}")), QString());
        // A plain text is not a table of languages and keeps its spaces.
        QCOMPARE(ctx.t(OrderedJson(" as is ")), QStringLiteral(" as is "));
        QCOMPARE(ctx.style(30).letterSpacing, 0.0);
        KioskCtx::StyleArgs args;
        args.trackingEm = 0.1;
        args.weight = qQNaN();
        // Tracking is in ems: 0.1 of size 30 gives 3 pixels. A weight that is not a number falls
        // back to 400.
        QCOMPARE(ctx.style(30, args).letterSpacing, 3.0);
        QCOMPARE(ctx.style(30, args).weight, 400);
        QCOMPARE(KioskCtx::forSpace(in, QSizeF(1920, 1080)).canvasSize(), QSizeF(1920, 1080));
        // A square space gets the portrait canvas; a wide one, as above, the landscape canvas.
        QCOMPARE(KioskCtx::forSpace(in, QSizeF(1000, 1000)).canvasSize(), QSizeF(1080, 1920));
    }

    void screenContext()
    {
        KioskCtx::Inputs in;
        in.design = dq("{'layout':{'footerButtons':{'top':1800},'logo':{'bottom':60},'title':{'top':300},"
                       "'services':{'top':600}}}");
        const KioskCtx portrait(in);
        // A bottom clock makes room at the foot; none (the other screens) leaves the design alone.
        const KioskCtx clocked = forScreen(portrait, dq("{'enabled':true,'position':'bottom'}"));
        // The value is read from an optional, so a missing key fails the test as well.
        QVERIFY(kiosk::jn(clocked.design(), QStringLiteral("layout.footerButtons.top")).value() < 1800);
        QCOMPARE(forScreen(portrait, std::nullopt).design(), portrait.design());
        // The same design turned to landscape. It has no split section itself, so the start width
        // read below must come from the conversion.
        in.landscape = true;
        const KioskCtx landscape = forScreen(KioskCtx(in), std::nullopt);
        QCOMPARE(landscape.screenW(), 1920.0);
        QCOMPARE(landscape.screenH(), 1080.0);
        QCOMPARE(kiosk::jn(landscape.design(), QStringLiteral("layout.split.startWidth")).value(), 762.0);
    }
};

// Needs no GUI application, so nothing in these tests may open a window or draw.
QTEST_GUILESS_MAIN(TestKioskCorners)
#include "tst_kioskcorners.moc"
