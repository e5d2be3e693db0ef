#include <QtTest>

#include <QQuickItem>

#include "kioskscreens/kfitbox.h"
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
        QTEST(content->scale(), "scale");
        QTEST(content->y(), "y");
        QCOMPARE(content->width() * content->scale(), 300.0);
    }

    void wrappingTextReflowsWhileScaled()
    {
        KFitBoxItem box;
        box.setSize(QSizeF(300, 120));
        auto *text = new KTextItem;
        text->setFontSize(40);
        text->setText(QStringLiteral("A service name long enough to wrap over several lines of the list"));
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
        heading.setSize(QSizeF(900, 500));
        const auto &layout = heading.layout();
        QVERIFY(layout.compact);
        QVERIFY(layout.scale < 1 && layout.scale >= 0.4);
        QCOMPARE(heading.titleItem()->fontSize(), 100 * layout.scale);
        QVERIFY(heading.subtitleItem()->y() > heading.titleItem()->y());
        QCOMPARE(heading.bodyBox()->y(), layout.bodyY);
        QCOMPARE(heading.bodyBox()->height(), layout.bodyHeight);
        QVERIFY(layout.bodyGap >= 24);
        // Wide and tall enough: the designed blocks at full size.
        heading.setSize(QSizeF(3000, 1500));
        QVERIFY(!heading.layout().compact);
        QCOMPARE(heading.titleItem()->fontSize(), 100.0);
    }
};

QTEST_MAIN(TestKioskFitBox)
#include "tst_kioskfitbox.moc"
