// The kiosk frame read back by pixels, offscreen: corner items mirrored in right-to-left languages, the
// switcher's taps, the language menu opening and closing, the clock ticking on the test clock.
#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "fakes/testsupport.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/ktextitem.h"

PLAYER_IMPORT_QML_MODULE(Kioskscreens);

namespace {

// The text holds backslash-quote pairs, since show() pastes it between double quotes in QML
// source, and a bare quote would end that QML string. Every area gets its own colour, black text,
// white surface, green track and blue header 300 high, so one pixel tells which part was drawn
// there.
const char *const kDesign =
    "{\\\"colors\\\":{\\\"text\\\":\\\"#000000\\\",\\\"surface\\\":\\\"#ffffff\\\"},"
    "\\\"layout\\\":{\\\"switcher\\\":{\\\"track\\\":\\\"#00ff00\\\"},"
    "\\\"header\\\":{\\\"height\\\":300,\\\"color\\\":\\\"#0000ff\\\",\\\"ink\\\":\\\"#ffffff\\\"}}}";

// Black gives 255 and white 0. Pure green has a qGray of 127 and so gives 128, which keeps the
// limit of 200 in switcherMirrors clear of the green track.
int darkness(QRgb pixel)
{
    return 255 - qGray(pixel);
}

} // namespace

// The tests share one engine, one window and one test clock, and run one after another in that
// window. The members are destroyed in reverse order, so the root item goes before the window that
// shows it and the engine that made it.
class TestKioskFrame : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
    TestClock m_clock;

    // Builds a frame from QML source on a 1080 x 1920 canvas scaled by half into the 540 x 960
    // window. The frame belongs to m_root, so the returned pointer is good until the next show()
    // or m_root.reset(). Returns nullptr when the QML does not build, hence the QVERIFY(frame) in
    // the callers.
    kioskscreens::KioskFrame *show(const QByteArray &language, const QByteArray &languages,
                                   const QByteArray &clock = "")
    {
        // The frame of the test before goes first, so two frames are not in the window together.
        m_root.reset();
        QQmlComponent component(&m_engine);
        // The languages and the clock go between single quotes, so their JSON can use plain double
        // quotes but must not contain an apostrophe. The design goes between double quotes and
        // needs the escapes of kDesign.
        component.setData("import QtQuick\nimport Vitrana.Kioskscreens\nItem { width: 540; height: 960\n"
                          "  Item { width: 1080; height: 1920; scale: 0.5; transformOrigin: Item.TopLeft\n"
                          "    KioskFrame { objectName: \"frame\"; anchors.fill: parent; design: \"" +
                              QByteArray(kDesign) + "\"; config: '{\"languages\": " + languages + "}'; language: \"" +
                              language + "\"; clock: '" + clock + "' } } }",
                          QUrl(QStringLiteral("qrc:/tst_kioskframe.qml")));
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        // This sets the visual parent alone; ownership stays with m_root.
        m_root->setParentItem(m_window->contentItem());
        // The grab renders a frame right away, so the new items are polished before the caller
        // reads rectangles or taps.
        m_window->grabWindow();
        return m_root->findChild<kioskscreens::KioskFrame *>(QStringLiteral("frame"));
    }

    QImage shot() { return m_window->grabWindow(); }

    // Window point of a canvas point.
    static QPoint at(double x, double y) { return QPoint(int(x / 2), int(y / 2)); }

    // Takes canvas coordinates, as the frame's own rectangles give them, and leaves the halving to
    // at(). Canvas (836, 262) is clicked at window (418, 131).
    void tap(const QPointF &canvas)
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at(canvas.x(), canvas.y()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any frame is made, so the clock test can steer the time that its frame shows.
        Clock::setInstance(&m_clock);
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(540, 960);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        // The last frame goes while the window and the test clock are still there. Then the global
        // instance is cleared, because m_clock dies with this object.
        m_root.reset();
        Clock::setInstance(nullptr);
    }

    void switcherMirrors_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<bool>("atRight");
        QTest::newRow("English: the top end corner is the right one") << QByteArray("en") << true;
        QTest::newRow("Arabic: the top end corner is the left one") << QByteArray("ar") << false;
    }
    void switcherMirrors()
    {
        QFETCH(QByteArray, language);
        QFETCH(bool, atRight);
        kioskscreens::KioskFrame *frame = show(language, "[\"en\",\"ar\"]");
        QVERIFY(frame);
        // Two languages make one corner item, the switcher, so front() is its track.
        QCOMPARE(frame->corners().rects.size(), size_t(1));
        const QRectF track = frame->corners().rects.front();
        // 540 is the middle of the canvas, so a left edge beyond it means the right-hand corner.
        QCOMPARE(track.x() > 540, atRight);
        // The green track shows in that corner; the other corner is the blue header.
        const QPoint inside = at(track.x() + 3, track.center().y());
        // The same distance from the other edge. A track at x = 800 is probed at canvas 803,
        // window 401, and its mirror image at canvas 277, window 138.
        const QPoint mirrored = at(1080 - track.x() - 3, track.center().y());
        // Retried with a new grab each time until the track is drawn. The checks after it can then
        // look once.
        QTRY_VERIFY(colourNear(shot().pixel(inside), QColor(0, 255, 0), 40));
        QVERIFY(colourNear(shot().pixel(mirrored), QColor(0, 0, 255), 40));
        // Segments run from the start side: "en" first, then "ar". The current one is filled with the text
        // colour, so in both directions the filled segment is the left one.
        QVERIFY(darkness(shot().pixel(at(track.x() + 20, track.center().y() - 20))) > 200);
        // The right segment is not the current one, so the track shows through it in both
        // languages.
        QVERIFY(colourNear(shot().pixel(at(track.right() - 20, track.center().y() - 20)), QColor(0, 255, 0), 60));
    }

    // With two languages the switcher picks directly: a tap 40 inside the right end falls on the
    // second segment, and the signal carries that segment's language code.
    void segmentTapPicksItsLanguage()
    {
        kioskscreens::KioskFrame *frame = show("en", "[\"en\",\"ar\"]");
        QVERIFY(frame);
        QSignalSpy picked(frame, &kioskscreens::KioskFrame::languagePicked);
        const QRectF track = frame->corners().rects.front();
        tap(QPointF(track.right() - 40, track.center().y()));
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(picked.at(0).at(0).toString(), QStringLiteral("ar"));
    }

    // With three languages the corner item is a button that opens a menu instead of a row of
    // segments. The steps build on each other: the pick count of the first half is what the second
    // half compares with.
    void menuOpensAndCloses()
    {
        kioskscreens::KioskFrame *frame = show("fr", "[\"en\",\"ar\",\"fr\"]");
        QVERIFY(frame);
        QSignalSpy picked(frame, &kioskscreens::KioskFrame::languagePicked);
        const QRectF button = frame->corners().rects.front();
        tap(button.center());
        QTRY_VERIFY(frame->menuOpen());
        // Panel at the end side under the top line: rows of 71.9 from 8.3; the second row is Arabic.
        const double panelTop = 84 + 22 + 40;
        // Canvas point (696, 150) lies within the blue header, which is 300 high, so white there
        // means the panel is drawn on top of it.
        QTRY_VERIFY(colourNear(shot().pixel(at(1080 - 84 - 300, panelTop + 4)), Qt::white, 20));
        // The middle of the second row: 8.3 + 71.9 * 1.5 = 116.15 below the panel top of 146,
        // which is canvas y 262.15. The tap must stay in that row, as the neighbours are English
        // and French.
        tap(QPointF(1080 - 84 - 160, panelTop + 8.3 + 71.9 * 1.5));
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(picked.at(0).at(0).toString(), QStringLiteral("ar"));
        // Checked without a retry: by the time the pick is seen, the menu has to be closed as
        // well.
        QVERIFY(!frame->menuOpen());
        // Opened again, a tap anywhere else closes it without a pick.
        tap(button.center());
        QTRY_VERIFY(frame->menuOpen());
        tap(QPointF(300, 1500));
        QTRY_VERIFY(!frame->menuOpen());
        // Still the one pick from before, so the closing tap reported no language.
        QCOMPARE(picked.size(), 1);
    }

    void footRow_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<bool>("pushed");
        QTest::newRow("short note: the designed row") << QByteArray("en") << QByteArray("Open daily") << false;
        QTest::newRow("long note pushes the row under its last line")
            << QByteArray("en")
            << QByteArray("Please take a ticket and wait until your number is called. Our staff will be with you "
                          "shortly. Thank you for your patience and have a pleasant day in our branch today.")
            << true;
        QTest::newRow("right to left") << QByteArray("ar") << QByteArray("Open daily") << false;
    }
    // The note starts at 1600 and the row is designed at 1700. A one-line note of size 60 leaves
    // the row there, while the long one wraps past 1700 and moves it down.
    void footRow()
    {
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, note);
        QFETCH(bool, pushed);
        kioskscreens::KioskFrame *frame = show(language, "[\"en\"]");
        QVERIFY(frame);
        // Replaces the whole design from show(), so the blue header and the green track are gone.
        // This text goes straight to the setter and needs no QML escapes.
        frame->setDesignText(QStringLiteral("{\"colors\":{\"surface\":\"#ff0000\"},\"layout\":{\"footerButtons\":"
                                            "{\"top\":1700},\"footerNote\":{\"top\":1600,\"size\":60}}}"));
        frame->setNote(QString::fromUtf8(note));
        frame->setStartButtons({QStringLiteral("back")});
        QSignalSpy tapped(frame, &kioskscreens::KioskFrame::footerTapped);
        // Read right after the setters with no frame rendered between, so the rectangle has to
        // reflect the new note and buttons at once.
        const QRectF row = frame->buttonRowRect();
        // Comes to 1812, the furthest down the top of the row may go.
        const double lowest = 1888 - 76;
        // Pushed by the note's unshrunk height, but never below the lowest top above the canvas foot.
        QCOMPARE(row.top() > 1700, pushed);
        QVERIFY(row.top() <= lowest);
        // Either the row keeps 12 clear of the note, or it has reached its lowest place, where a
        // very long note may come nearer than that.
        QVERIFY(row.top() >= frame->noteRect().bottom() + 12 || row.top() == lowest);
        // The back button stands at the start side: its red pill at the left, or at the right in Arabic.
        const bool rtl = language == "ar";
        // Probes 20 inside the margin of 84: canvas x 104 for English and 976 for Arabic.
        const QPoint start = at(rtl ? 1080 - 84 - 20 : 84 + 20, row.center().y());
        QTRY_VERIFY(colourNear(shot().pixel(start), Qt::red, 40));
        // The opposite end is bare, so the button was moved to the other side and not drawn on
        // both.
        QVERIFY(colourNear(shot().pixel(at(rtl ? 84 + 20 : 1080 - 84 - 20, row.center().y())), Qt::white, 10));
        tap(QPointF(rtl ? 1080 - 84 - 30 : 84 + 30, row.center().y()));
        QTRY_COMPARE(tapped.size(), 1);
        QCOMPARE(tapped.at(0).at(0).toString(), QStringLiteral("back"));
    }

    void rowWithoutATopIsBelowTheCanvas()
    {
        kioskscreens::KioskFrame *frame = show("en", "[\"en\"]");
        QVERIFY(frame);
        frame->setEndButtons({QStringLiteral("startAgain"), QStringLiteral("booking")});
        // kDesign has no footerButtons section, so the row gets the canvas height as its top and
        // lies just out of sight.
        QCOMPARE(frame->buttonRowRect().top(), 1920.0);
        QVERIFY(frame->noteRect().isNull());
    }

    // The first row shows the whole path: "Welcome to  {branch} " gets "City · C7" for the
    // placeholder, loses the double and the trailing blank, and is put in upper case. If neither
    // name nor code is shown, the whole line goes, so no dangling "Welcome to" remains. Without a
    // branchLine section even plain text gives nothing.
    void branchLine_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("welcomeText");
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<QString>("expected");
        const QString both = QStringLiteral(
            "{\"branch\":{\"showName\":true,\"showCode\":true},\"layout\":{\"branchLine\":{\"uppercase\":true}}}");
        QTest::newRow("name and code joined, blanks folded, upper case")
            << both << "Welcome to  {branch} " << true << QStringLiteral("WELCOME TO CITY · C7");
        QTest::newRow("not on step frames unless asked") << both << "Welcome to {branch}" << false << QString();
        QTest::newRow("placeholder with nothing to show: no line")
            << QStringLiteral("{\"layout\":{\"branchLine\":{\"top\":10}}}") << "Welcome to {branch}" << true
            << QString();
        QTest::newRow("text without the placeholder as it is")
            << QStringLiteral("{\"layout\":{\"branchLine\":{\"top\":10}}}") << "Hello" << true
            << QStringLiteral("Hello");
        QTest::newRow("no branch line section") << QStringLiteral("{}") << "Hello" << true << QString();
    }
    void branchLine()
    {
        QFETCH(QString, design);
        QFETCH(QString, welcomeText);
        QFETCH(bool, welcome);
        // A frame on the stack without QML or a window is enough, since the line follows from the
        // context and the welcome flag.
        kioskscreens::KioskFrame frame;
        frame.setSize(QSizeF(1080, 1920));
        frame.setWelcome(welcome);
        kioskscreens::KioskCtx::Inputs in;
        in.design = OrderedJson::parse(design.toStdString());
        in.config = {{"branchWelcome", welcomeText.toStdString()}};
        in.branchName = QStringLiteral("City");
        in.branchCode = QStringLiteral("C7");
        frame.setContext(kioskscreens::KioskCtx(in));
        QTEST(frame.branchLine(), "expected");
    }

    // Designs are data, so each row feeds in numbers that would wreck a layout if taken as they
    // are: huge, tiny, negative, or of another type.
    void absurdDesignsStillBuild_data()
    {
        QTest::addColumn<QString>("design");
        QTest::newRow("huge margin and switcher") << QStringLiteral(
            "{\"layout\":{\"margin\":1e9,\"switcher\":{\"height\":1e9,\"padding\":1e9,\"fontSize\":1e6}}}");
        QTest::newRow("tiny note size asks for endless lines")
            << QStringLiteral("{\"layout\":{\"footerNote\":{\"size\":1e-9,\"top\":100},\"footerButtons\":"
                              "{\"top\":1800,\"metrics\":{\"height\":\"nan\",\"padding\":1e300}}}}");
        QTest::newRow("numbers of the wrong kind")
            << QStringLiteral("{\"layout\":{\"logo\":{\"top\":\"inf\",\"height\":[1]},\"rules\":[1,{\"top\":"
                              "\"0x10\",\"height\":1e308}],\"header\":{\"height\":-1e9}},\"buttons\":"
                              "{\"footer\":{\"corners\":1e308}}}");
    }
    void absurdDesignsStillBuild()
    {
        QFETCH(QString, design);
        kioskscreens::KioskFrame frame;
        frame.setSize(QSizeF(1080, 1920));
        kioskscreens::KioskCtx::Inputs in;
        in.design = OrderedJson::parse(design.toStdString());
        in.config = OrderedJson::parse("{\"languages\":[\"en\",\"ar\"]}");
        // Note and button are set before the design arrives, the other way round from footRow.
        frame.setNote(QStringLiteral("Please wait for your number to be called"));
        frame.setStartButtons({QStringLiteral("back")});
        frame.setContext(kioskscreens::KioskCtx(in));
        QVERIFY(frame.corners().rects.size() == 1);
        // A NaN or infinite top fails here, unless the row has no rectangle at all.
        QVERIFY(std::isfinite(frame.buttonRowRect().top()) || frame.buttonRowRect().isNull());
        // And it draws.
        m_root.reset();
        // There is no outer item to do the halving as in show(), so the frame is scaled itself,
        // from its top left corner, to make it fit the window.
        frame.setScale(0.5);
        frame.setTransformOrigin(QQuickItem::TopLeft);
        frame.setParentItem(m_window->contentItem());
        QVERIFY(!shot().isNull());
        // The frame is a local object that the window does not own, so it is taken out before it
        // goes out of scope.
        frame.setParentItem(nullptr);
    }

    void builtInWordmarkTakesTheInk_data()
    {
        QTest::addColumn<bool>("withAssets");
        QTest::newRow("from the assets folder") << true;
        QTest::newRow("no assets folder: no logo") << false;
    }
    void builtInWordmarkTakesTheInk()
    {
        QFETCH(bool, withAssets);
        // The second row must find no logo, so nothing loaded by the first row may remain.
        kioskscreens::IconSource::clearCaches();
        kioskscreens::KioskFrame frame;
        frame.setSize(QSizeF(1080, 1920));
        kioskscreens::KioskCtx::Inputs in;
        // The dark red text colour is the ink looked for below; nothing else in this design has
        // it.
        in.design = OrderedJson::parse("{\"colors\":{\"text\":\"#c00000\",\"surface\":\"#ffffff\"}}");
        in.config = OrderedJson::parse("{\"languages\":[\"en\"]}");
        in.logoUrl = QStringLiteral("/assets/Ombrel-wordmark.svg");
        // If PLAYER_STAGE_DIR is not set, the folder becomes plain "/assets".
        if (withAssets)
            in.assetsFolder = qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets");
        frame.setContext(kioskscreens::KioskCtx(in));
        m_root.reset();
        frame.setScale(0.5);
        frame.setTransformOrigin(QQuickItem::TopLeft);
        frame.setParentItem(m_window->contentItem());
        const QList<kioskscreens::KIconItem *> icons = frame.findChildren<kioskscreens::KIconItem *>();
        // One language and no buttons leave the logo as the single icon item. The item exists in
        // both rows, even when there is nothing to draw in it.
        QCOMPARE(icons.size(), 1);
        // Mapping to the scene includes the scale of 0.5, so the box is in window pixels like the
        // image. QRect's right() and bottom() are the last pixels inside, hence the <= in the
        // loops.
        const QRect box = icons.front()->mapRectToScene(icons.front()->boundingRect()).toAlignedRect();
        const QImage image = shot();
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x)
                inked += colourNear(image.pixel(x, y), QColor(0xc0, 0, 0), 40) ? 1 : 0;
        }
        // Before the checks, because a failed check leaves the function at once.
        frame.setParentItem(nullptr);
        // A wordmark fills part of its box, so an eighth is enough: a box of 200 x 40 needs more
        // than 1000 inked pixels.
        if (withAssets)
            QVERIFY2(inked > box.width() * box.height() / 8, qPrintable(QString::number(inked)));
        else
            QCOMPARE(inked, 0);
    }

    void clockTicksOnTheTestClock()
    {
        // Ten seconds before the minute changes, and set before show() so the first text is
        // already from this time.
        m_clock.setWallTime(QDateTime(QDate(2026, 12, 31), QTime(9, 5, 50)));
        kioskscreens::KioskFrame *frame = show("ar", "[\"en\"]", "{\"enabled\": true, \"position\": \"topLeft\"}");
        QVERIFY(frame);
        QList<kioskscreens::KTextItem *> texts = frame->findChildren<kioskscreens::KTextItem *>();
        // With one language there is no switcher, which leaves the clock's text as the only one.
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.front()->text(), QStringLiteral("09:05"));
        // In Arabic the top left slot is the right edge.
        QVERIFY(frame->corners().rects.front().x() > 540);
        // 09:05:50 plus 15 seconds is 09:06:05. The new text is compared without a retry, so the
        // tick has to happen within advance().
        m_clock.advance(15000);
        QCOMPARE(texts.front()->text(), QStringLiteral("09:06"));
    }
};

QTEST_MAIN(TestKioskFrame)
#include "tst_kioskframe.moc"
