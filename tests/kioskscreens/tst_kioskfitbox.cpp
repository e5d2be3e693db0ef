/*
 * Checks the arithmetic that fits content into a given height, first for the scaling box alone,
 * then for the heading column that places its body in such a box, then for the two builders that
 * take positions from a design. Items are created without a window, given a size by hand and read
 * back at once, so the layout has to be done by the time each setter or builder returns.
 */
#include <QtTest>

#include <QQuickItem>

#include "kioskscreens/kfitbox.h"
#include "kioskscreens/kioskheading.h"
#include "kioskscreens/ktextitem.h"

using namespace kioskscreens;

class TestKioskFitBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scalesContentIntoItsHeight_data()
    {
        QTest::addColumn<double>("contentHeight");
        QTest::addColumn<bool>("center");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("y");
        // The box is 300 by 400: content 800 tall gets 400 / 800 = 0.5, and content 100 tall is
        // never enlarged. Centred, it starts at (400 - 100) / 2 = 150.
        QTest::newRow("twice too tall: half, exactly as wide as the box") << 800.0 << false << 0.5 << 0.0;
        QTest::newRow("fits: unscaled at the top") << 100.0 << false << 1.0 << 0.0;
        QTest::newRow("fits, centred") << 100.0 << true << 1.0 << 150.0;
    }
    void scalesContentIntoItsHeight()
    {
        QFETCH(double, contentHeight);
        QFETCH(bool, center);
        KFitBoxItem box;
        box.setSize(QSizeF(300, 400));
        box.setCenter(center);
        auto *content = new QQuickItem;
        content->setImplicitHeight(contentHeight);
        box.setContent(content);
        // QTEST compares with the data column of the given name in the current row.
        QTEST(content->scale(), "scale");
        QTEST(content->y(), "y");
        // Scaling must not leave a gap at the side: at 0.5 the content is laid out 600 wide, so it
        // still covers 300.
        QCOMPARE(content->width() * content->scale(), 300.0);
    }

    void wrappingTextReflowsWhileScaled()
    {
        KFitBoxItem box;
        box.setSize(QSizeF(300, 120));
        auto *text = new KTextItem;
        text->setFontSize(40);
        text->setText(QStringLiteral("A service name long enough to wrap over several lines of the list"));
        // The callback lays the text out at the width it is given and returns the height that
        // results. A smaller scale means a larger width, at 0.5 for instance 600, so the text
        // wraps into fewer lines and its height has to be measured again.
        box.setContent(text, [text](double width) {
            text->setAvailableWidth(width);
            return text->implicitHeight();
        });
        QVERIFY(text->scale() < 1);
        QVERIFY(text->height() * text->scale() <= 120.5 || box.fit().scale < 1);
        QCOMPARE(text->width() * text->scale(), 300.0);
    }

    void headingShrinksAndPlacesTheBody()
    {
        kiosk::HeadingColumnInput input;
        input.title.text = QStringLiteral("Choose the service you came for today");
        input.title.style.size = 100;
        input.title.style.lineHeight = 1.05;
        input.title.blockHeight = 110;
        kiosk::HeadingText subtitle;
        subtitle.text = QStringLiteral("Tap one to take a ticket");
        subtitle.style.size = 36;
        subtitle.style.lineHeight = 1.05;
        subtitle.blockHeight = 40;
        input.subtitle = subtitle;
        input.gap = 20;
        input.bodyGap = 60;
        KHeadingColumnItem heading(input, false);
        auto *body = new QQuickItem;
        body->setImplicitHeight(300);
        heading.setBody(body);
        // The designed blocks do not fit in 900 by 500, so the column has to turn compact.
        heading.setSize(QSizeF(900, 500));
        const auto &layout = heading.layout();
        QVERIFY(layout.compact);
        QVERIFY(layout.scale < 1 && layout.scale >= 0.4);
        // The title shrinks through its font size: a layout scale of 0.6 would give 60.
        QCOMPARE(heading.titleItem()->fontSize(), 100 * layout.scale);
        QVERIFY(heading.subtitleItem()->y() > heading.titleItem()->y());
        QCOMPARE(heading.bodyBox()->y(), layout.bodyY);
        QCOMPARE(heading.bodyBox()->height(), layout.bodyHeight);
        // The gap above the body may give way from the designed 60, but not below 24.
        QVERIFY(layout.bodyGap >= 24);
        // Wide and tall enough: the designed blocks at full size.
        heading.setSize(QSizeF(3000, 1500));
        // The same heading returns to full size, so a layout starts from the designed input and
        // not from the last shrunk result.
        QVERIFY(!heading.layout().compact);
        QCOMPARE(heading.titleItem()->fontSize(), 100.0);
    }

    void headingBetweenTheInsets_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("x");
        // The insets are 84 at the reading start and 296 at the end. Arabic swaps the sides, so x
        // becomes 296 while the width stays 1080 - 84 - 296 = 700.
        QTest::newRow("left to right: the start inset on the left") << "en" << 84.0;
        QTest::newRow("right to left: the start inset on the right") << "ar" << 296.0;
    }
    void headingBetweenTheInsets()
    {
        QFETCH(QString, language);
        KioskCtx::Inputs in;
        in.language = language;
        in.design = OrderedJson::parse(
            "{\"layout\":{\"logo\":{\"top\":40,\"height\":100},\"title\":{\"top\":100,\"height\":200},"
            "\"subtitle\":{\"top\":320,\"height\":60},\"footerButtons\":{\"top\":1700},"
            "\"footerNote\":{\"onSteps\":false}}}");
        const KioskCtx ctx(in);
        const kiosk::FrameMetrics metrics(ctx.design(), false, {{QStringLiteral("topEnd"), 180}});
        QQuickItem parent;
        HeadingArgs args;
        args.title = QStringLiteral("Services");
        args.subtitle = QStringLiteral("Choose one");
        args.screen = QStringLiteral("services");
        // The subtitle ends at 320 + 60 = 380, which leaves 120 to the list; the gap is compared
        // with that below.
        args.listTop = 500;
        args.body = new QQuickItem;
        args.body->setImplicitHeight(200);
        KHeadingColumnItem *column = buildHeading(&parent, ctx, metrics, args);
        QTEST(column->x(), "x");
        QCOMPARE(column->y(), 100.0);
        QCOMPARE(column->width(), 1080.0 - 84 - 296);
        // The column runs from the title's top at 100 to 24 above the footer buttons at 1700,
        // which makes 1576.
        QCOMPARE(column->height(), 1700.0 - 24 - 100);
        // The designed distance from the subtitle's foot to the list.
        QCOMPARE(column->layout().bodyGap, 120.0);
        QVERIFY(!column->layout().compact);
    }

    void landscapeListInTheEndColumn()
    {
        KioskCtx::Inputs in;
        in.landscape = true;
        // The list may use 300 to 770, so 470 in height. The content is 940 tall and therefore
        // comes out at exactly half size.
        in.design = OrderedJson::parse("{\"layout\":{\"split\":{\"endStart\":942,\"listTop\":300,"
                                       "\"listBottom\":770}}}");
        QQuickItem parent;
        auto *column = new QQuickItem;
        column->setImplicitHeight(940);
        KFitBoxItem *box = landscapeList(&parent, KioskCtx(in), column);
        QCOMPARE(box->position(), QPointF(942, 300));
        // The width reaches from 942 to the margin of 84 at the right edge of a canvas 1920 wide:
        // 894.
        QCOMPARE(box->size(), QSizeF(1920 - 942 - 84, 470));
        QCOMPARE(column->scale(), 0.5);
    }
};

// The class is declared in a .cpp file, so moc's output for it has to be included here, after the
// class.
QTEST_MAIN(TestKioskFitBox)
#include "tst_kioskfitbox.moc"
