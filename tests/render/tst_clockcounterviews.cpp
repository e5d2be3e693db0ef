// Clocks and counters where content goes: a full-screen widget and template elements show the test
// clock's time, a counter's background picture is resolved once and tinted, and a counter whose
// settings have the wrong kinds leaves its box empty.
#include <QtTest>

#include <QColor>
#include <QImage>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "core/identitymanager.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/clockcounterviews.h"
#include "render/contentdispatcher.h"
#include "render/contentslot.h"
#include "render/templateclass.h"
#include "render/templatecontent.h"
#include "render/widgethost.h"
#include "widgets/clockwidget.h"
#include "widgets/countdownview.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Widgets);

using Json = nlohmann::ordered_json;

namespace {

// Test JSON is written with single quotes so it needs no escaping. Every apostrophe becomes a
// double quote, so a value cannot contain one. Text that is not valid JSON throws.
Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

bool near(const QColor &a, const QColor &b, int tolerance = 30)
{
    return colourNear(a, b, tolerance);
}

// Counts the pixels of the area that are close to the colour. QRect::bottom() and right() are
// inclusive, hence the <=: QRect(0, 100, 480, 70) covers rows 100 to 169. The area has to lie
// inside the image. The tolerance of 60 is wider than the default of near, so blended edges of
// glyphs and hands can count too.
int count(const QImage &image, const QColor &colour, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(image.pixelColor(x, y), colour, 60) ? 1 : 0;
    }
    return n;
}

// The view a widget host shows.
QObject *hosted(QObject *controller)
{
    // A null controller or one of another class casts to null, so callers can pass a slot's
    // controller unchecked and get nullptr back.
    auto *host = qobject_cast<WidgetHost *>(controller);
    return host && host->contentSlot() ? host->contentSlot()->currentController() : nullptr;
}

} // namespace

// Each test puts a view on a ContentStage, digs out its controller through the host, then compares
// the controller's values and the grabbed pixels. All of them share m_world, which init sets up
// and cleanup tears down around each test function and each data row, so the time starts from the
// same moment every time.
class TestClockCounterViews : public QObject {
    Q_OBJECT

    TestWorld m_world;

    // Builds the arguments for a full-screen widget; showElement reuses them and changes the type
    // to template. The assignment time comes from the test clock, so init must have run first.
    ContentArgs widgetArgs(const Json &object) const
    {
        ContentArgs args;
        args.objectType = QStringLiteral("widget");
        args.object = object;
        args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1")};
        args.assignedAt = m_world.clock->now();
        return args;
    }

    // A template of one element filling its left half, on the stage; the element's view.
    QObject *showElement(ContentStage &stage, const Json &element)
    {
        // The green backdrop lets a test tell the template's own surface from the element's box.
        Json design = parse("{'templateId':'t','publishedRefId':'r','screenSettings':{'backgroundColor':'#00ff00'},"
                            "'templateElements':[]}");
        design["templateElements"].push_back(element);
        ContentArgs args = widgetArgs(design);
        args.objectType = QStringLiteral("template");
        stage.slot()->show(QStringLiteral("template_r"), QStringLiteral("template"), args);
        auto *content = qobject_cast<TemplateContent *>(stage.slot()->currentController());
        if (!content)
            return nullptr;
        // The slot is found by a name built from the element's id: 'c1' gives template_element_c1.
        // The id must be a string, since get<std::string>() throws on another kind.
        ContentSlot *slot =
            content->elementSlot(QStringLiteral("template_element_") +
                                 QString::fromStdString(element["templateElementId"].get<std::string>()));
        // The view sits two slots deep: the element's slot holds a Templateclass, and that one's
        // slot holds the element's view. A missing link gives nullptr, which the caller's QVERIFY
        // on the host turns into a failure.
        auto *view = slot ? qobject_cast<Templateclass *>(slot->currentController()) : nullptr;
        return view && view->contentSlot() ? view->contentSlot()->currentController() : nullptr;
    }

private Q_SLOTS:
    // Runs once, before the first test. The registry is a single shared instance, and the tests
    // show their content by type name, so the names have to be registered before any slot is asked
    // for one.
    void initTestCase()
    {
        ContentViewRegistry::instance().registerView(QStringLiteral("template"), templateContentView());
        registerWidgetViews();
        registerClockCounterElements();
    }
    void init()
    {
        // The expected times below count from this moment, 21:40:05. setUp comes first because the
        // clock and identity manager installed further down belong to m_world; the instances only
        // get plain pointers to them.
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 3, 6), QTime(21, 40, 5))));
        m_world.startDayFile();
        m_world.openStores();
        IdentityManager::setInstance(m_world.ids.get());
        Clock::setInstance(m_world.clock.get());
    }
    void cleanup()
    {
        // The resolver set by the picture test holds a reference to a local counter of that test,
        // so it must not stay installed after the test ends.
        setCounterBackgroundResolver({});
        // Objects waiting for deleteLater are destroyed here, while the clock and identity manager
        // are still installed. Those pointers are cleared next, before tearDown, so that neither
        // outlives what it points to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Clock::setInstance(nullptr);
        IdentityManager::setInstance(nullptr);
        m_world.tearDown();
    }

    // A "widget" assignment of a clock shows the test clock's time in its zone, ticking each second,
    // in the layout's colours.
    void fullScreenClockShowsTheTime()
    {
        ContentStage stage(QSize(480, 270));
        const Json object = parse("{'type':'clock','publishedRefId':'p','config':{'clockFormat':'24',"
                                  "'displaySeconds':true,'timezone':'2'},"
                                  "'layoutConfig':{'backgroundColor':'#000080','textColor':'#FFFF00'}}");
        stage.slot()->show(dispatchContent(QStringLiteral("widget"), object, 1), widgetArgs(object));
        auto *host = qobject_cast<WidgetHost *>(stage.slot()->currentController());
        QVERIFY(host);
        // The host's own key names the widget type and the reference. It is separate from the key
        // dispatchContent gives the slot.
        QCOMPARE(host->viewKey(), QStringLiteral("clock_p"));
        auto *clock = qobject_cast<ClockWidget *>(hosted(host));
        QVERIFY(clock);
        QVERIFY(clock->compact());
        // The zone '2' means two hours ahead of UTC, 7200 seconds. Starting from UTC keeps the
        // expectation independent of the machine's zone: 20:00:00 UTC reads 22:00:00. The lambda
        // reads the clock anew on each call, so it also gives the expected text after the advance.
        auto shown = [this] { return m_world.clock->now().toUTC().addSecs(7200).toString(QStringLiteral("HH:mm:ss")); };
        QCOMPARE(clock->timePart(), shown());
        m_world.clock->advance(1000);
        QCOMPARE(clock->timePart(), shown());
        const QImage image = stage.grab();
        QVERIFY(near(image.pixelColor(5, 5), QColor(0, 0, 0x80)));
        // The text must fall in the band around the middle row, 135, and the rows above 90 must
        // hold none of its colour, so nothing else is written over the time.
        QVERIFY(count(image, QColor(0xFF, 0xFF, 0), QRect(0, 100, 480, 70)) > 300);
        QCOMPARE(count(image, QColor(0xFF, 0xFF, 0), QRect(0, 0, 480, 90)), 0);
    }

    // Template clock elements read their keys in either case; a dial paints its own face in the
    // element's background, the other clocks leave the fill to the frame.
    void templateClocks_data()
    {
        // The data is the row's part of elementData; the test adds the box and text colour. The
        // style travels as an int because that is the column's type.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("seconds");
        QTest::addColumn<QColor>("background");
        QTest::newRow("upper-case analog") << QByteArray("{'ClockStyle':'analog','backgroundColor':'#0000ff'}")
                                           << int(ClockStyle::analog) << true << QColor(0, 0, 0xFF);
        // Both spellings are present with different values, which shows the order of preference. A
        // clock without a dial reports a transparent background.
        QTest::newRow("lower case wins") << QByteArray("{'clockStyle':'digital','ClockStyle':'analog'}")
                                         << int(ClockStyle::digital) << true << QColor(Qt::transparent);
        // No background is given here, and the dial falls back to white.
        QTest::newRow("false hides seconds") << QByteArray("{'clockStyle':'analog','displaySeconds':false}")
                                             << int(ClockStyle::analog) << false << QColor(Qt::white);
        // The text 'false' has the same effect as the boolean in the row above.
        QTest::newRow("'false' hides seconds") << QByteArray("{'clockStyle':'vertical_date','DisplaySeconds':'false'}")
                                               << int(ClockStyle::vertical_date) << false << QColor(Qt::transparent);
    }
    void templateClocks()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, style);
        QFETCH(bool, seconds);
        QFETCH(QColor, background);
        ContentStage stage(QSize(1115, 627));
        Json element = parse("{'templateElementId':'c1','publishedRefId':'pc','elementType':'clock'}");
        element["elementData"] = parse(data.constData());
        // update() overwrites keys of the same name, so a row must not set the box or text colour
        // itself. A width of 50 percent of 1115 puts the right edge near x = 557, which the pixel
        // checks below rely on.
        element["elementData"].update(parse("{'left':0,'top':0,'width':50,'height':100,'textColor':'#ff0000'}"));
        QObject *view = showElement(stage, element);
        auto *host = qobject_cast<WidgetHost *>(view);
        QVERIFY(host);
        QCOMPARE(host->viewKey(), QStringLiteral("clock_pc"));
        auto *clock = qobject_cast<ClockWidget *>(hosted(host));
        QVERIFY(clock);
        QCOMPARE(clock->style(), style);
        QCOMPARE(clock->showSeconds(), seconds);
        QVERIFY(!clock->compact());
        QCOMPARE(clock->backgroundColor(), background);
        QCOMPARE(clock->textColor(), QColor(Qt::red));
        QCOMPARE(clock->hour(), 21);
        // No clockFormat is set, so the text uses twelve hours: hour() stays 21 while the text
        // starts with 09. Without seconds the last part is dropped.
        QCOMPARE(clock->timePart(), seconds ? QStringLiteral("09:40:05") : QStringLiteral("09:40"));
        // The clock stands in its element's box, the template around it.
        const QImage image = stage.grab();
        QVERIFY(count(image, QColor(Qt::red), QRect(0, 0, 557, 627)) > 100);
        // x = 900 lies in the right half, outside the element, so the green backdrop must show.
        QVERIFY(near(image.pixelColor(900, 300), QColor(0, 0xFF, 0)));
        // Only the dial has a fill to compare. Its centre is near (278, 313), and the probe sits
        // 150 pixels below it.
        if (style == int(ClockStyle::analog))
            QVERIFY(near(image.pixelColor(278, 313 + 150), background)); // the face below the cap
    }

    // A template counter element is keyed by its element and says which element finished.
    void templateCounterElement()
    {
        ContentStage stage(QSize(1115, 627));
        // The target is two seconds after the start time, 21:40:05, so the last unit reads 02 and
        // advancing by 2000 ms reaches it exactly. There is no publishedRefId, which leaves the
        // element's id for the key.
        const Json element = parse("{'templateElementId':'k9','elementType':'counter','elementData':{'left':0,'top':0,"
                                   "'width':50,'height':100,'targetDateTime':'2026-03-06T21:40:07'}}");
        auto *host = qobject_cast<WidgetHost *>(showElement(stage, element));
        QVERIFY(host);
        QCOMPARE(host->viewKey(), QStringLiteral("counter_k9"));
        auto *counter = qobject_cast<CountdownWidgetState *>(hosted(host));
        QVERIFY(counter);
        QCOMPARE(counter->unitTexts(), QStringList({"00", "00", "00", "02"}));
        m_world.clock->advance(2000);
        QVERIFY(counter->finished());
        // The line must appear exactly once, and it names the element.
        QCOMPARE(m_world.logText().count(QStringLiteral("⏰ Countdown finished for element k9")), 1);
    }

    // Two counters on one picture: it is resolved once, shown from the cached file and tinted.
    void backgroundPictureResolvedOnceAndTinted()
    {
        const QString picture = m_world.path(QStringLiteral("bg.png"));
        QImage blue(64, 64, QImage::Format_RGB32);
        blue.fill(QColor(0, 0, 0xFF));
        QVERIFY(blue.save(picture));
        int asked = 0;
        // Stands in for the real lookup and counts how often it is asked. A source other than the
        // expected one gets no path, so a wrongly passed source fails the imageSource comparison
        // below.
        setCounterBackgroundResolver(
            [&asked, picture](QString source, ServerConnection) -> QCoro::Task<std::optional<QString>> {
                ++asked;
                if (source != QLatin1String("/media/bg.png"))
                    co_return std::nullopt;
                co_return picture;
            });
        const Json object = parse("{'type':'counter','publishedRefId':'p','config':{'animatedBackgroundType':'image',"
                                  "'animatedBackgroundImage':'/media/bg.png','animatedBackgroundTintEnabled':true,"
                                  "'animatedBackgroundTintColor':'#FF0000','animatedBackgroundTintOpacity':50}}");
        ContentStage first(QSize(320, 180));
        ContentStage second(QSize(320, 180));
        first.slot()->show(dispatchContent(QStringLiteral("widget"), object, 1), widgetArgs(object));
        // Only the reference differs, so the two counters are distinct but want the same picture.
        // Both are shown before the test waits for either.
        Json other = object;
        other["publishedRefId"] = "q";
        second.slot()->show(dispatchContent(QStringLiteral("widget"), other, 1), widgetArgs(other));
        auto *counter = qobject_cast<CountdownWidgetState *>(hosted(first.slot()->currentController()));
        QVERIFY(counter);
        // The path arrives through a coroutine, so the test keeps the event loop running until it
        // is there.
        QTRY_COMPARE(counter->imageSource(), QUrl::fromLocalFile(picture));
        // Red at 50 percent over pure blue halves both: 255 / 2 is about 0x80 in red and in blue.
        QTRY_VERIFY(near(first.grab().pixelColor(3, 3), QColor(0x80, 0, 0x80)));
        auto *twin = qobject_cast<CountdownWidgetState *>(hosted(second.slot()->currentController()));
        QTRY_COMPARE(twin->imageSource(), QUrl::fromLocalFile(picture));
        // A rebuild with the same picture asks for nothing new.
        first.slot()->show(dispatchContent(QStringLiteral("widget"), object, 1), widgetArgs(object));
        // One request in total covers both counters and the repeated show.
        QCOMPARE(asked, 1);
        QVERIFY(m_world.logText().contains(QStringLiteral("resolved path for counter: ") + picture));
    }

    // A setting of the wrong kind makes no counter: an empty box and one line at level 1.
    void wrongKindLeavesTheBoxEmpty()
    {
        ContentStage stage(QSize(320, 180));
        // showDays is a text where a boolean is expected.
        const Json object = parse("{'type':'counter','publishedRefId':'p','config':{'showDays':'yes'}}");
        stage.slot()->show(dispatchContent(QStringLiteral("widget"), object, 1), widgetArgs(object));
        auto *host = qobject_cast<WidgetHost *>(stage.slot()->currentController());
        QVERIFY(host);
        // The host still shows some view, but it is not a counter.
        QObject *shown = hosted(host);
        QVERIFY(shown);
        QVERIFY(!qobject_cast<CountdownWidgetState *>(shown));
        QCOMPARE(QString::fromUtf8(m_world.console).count(QStringLiteral("❗ Counter countdown_p not built")), 1);
        const QImage image = stage.grab();
        // The centre matches a pixel near the corner, so no digits were drawn there.
        QCOMPARE(image.pixelColor(160, 90), image.pixelColor(3, 3));
    }
};

QTEST_MAIN(TestClockCounterViews)
#include "tst_clockcounterviews.moc"
