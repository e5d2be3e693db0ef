// The services step read back offscreen: rows and tiles placed in the reading direction, taps picking the
// service, the waiting counts following new data, icons falling back, and long lists and absurd designs
// kept on the canvas.
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "fakes/fakemanagementserver.h"
#include "fakes/fakesignalrhub.h"
#include "fakes/testsupport.h"
#include "kiosk/kioskservicesfeed.h"
#include "kiosk/kioskworld.h"
#include "kiosk/lucideiconset.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/ktextitem.h"
#include "kioskscreens/servicesscreen.h"

using namespace kioskscreens;

namespace {

// The number passed in is zero-based while the texts and ids count from one: service(0) has the id
// "s1" and the name "Service 1". The count and the icon are optional, so a test states just what
// it is about.
kiosk::KioskService service(int i, int count = 0, const QString &icon = QString())
{
    kiosk::KioskService s;
    s.queueBranchServiceId = QStringLiteral("s%1").arg(i + 1);
    s.serviceText.insert(QStringLiteral("en"), QStringLiteral("Service %1").arg(i + 1));
    s.serviceText.insert(QStringLiteral("ar"), QStringLiteral("خدمة %1").arg(i + 1));
    // The languages are listed apart from the texts, English before Arabic. A language added to
    // the texts above needs an entry here too, so that both stay in step.
    s.serviceTextOrder = {QStringLiteral("en"), QStringLiteral("ar")};
    s.inQueueCount = count;
    // An empty string leaves the icon member as constructed instead of storing an empty icon, so a
    // service without an icon differs from one with a bad icon name.
    if (!icon.isEmpty())
        s.icon = icon;
    return s;
}

// Ties id, name and count to one number: the service at index 1 is "s2", "Service 2", with 2
// waiting. The tests lean on this to tell from a text or a tap which service a row stands for.
std::vector<kiosk::KioskService> services(int n)
{
    std::vector<kiosk::KioskService> out;
    for (int i = 0; i < n; ++i)
        out.push_back(service(i, i + 1));
    return out;
}

OrderedJson parsed(const char *text)
{
    return OrderedJson::parse(text);
}

// Wraps one step's JSON into a whole configuration under steps.services, so a test writes just the
// part it examines. An empty design leaves the sizes and colours to the defaults of the code under
// test.
KioskCtx context(const OrderedJson &step, const QString &language = QStringLiteral("en"), bool landscape = false,
                 const OrderedJson &design = OrderedJson::object())
{
    KioskCtx::Inputs in;
    in.design = design;
    in.config = OrderedJson::object();
    in.config["defaultLanguage"] = "en";
    // English stays the one configured language even when the tests ask for "ar". The requested
    // language goes in separately below, and with it the reading direction.
    in.config["languages"] = OrderedJson::array({"en"});
    in.config["steps"]["services"] = step;
    in.language = language;
    in.landscape = landscape;
    return KioskCtx(std::move(in));
}

// findChildren follows QObject parents through all levels, so texts nested deep inside a row or
// tile are found as well. isVisible is also false when an ancestor is hidden, which leaves out
// texts in hidden branches.
QList<KTextItem *> textsUnder(QQuickItem *root)
{
    QList<KTextItem *> out;
    const auto all = root->findChildren<KTextItem *>();
    for (KTextItem *t : all)
        if (t->isVisible())
            out.append(t);
    return out;
}

// The match is on the whole text: "3 waiting" does not find "13 waiting". The first hit is
// returned, and null when there is none, so a caller checks the result before it uses the item.
KTextItem *textUnder(QQuickItem *root, const QString &text)
{
    for (KTextItem *t : textsUnder(root))
        if (t->text() == text)
            return t;
    return nullptr;
}

// Turns brightness round so that more ink gives a larger number: white is 0 and black is 255. The
// checks can then ask for the largest value in an area.
int darkness(QRgb pixel)
{
    return 255 - qGray(pixel);
}

} // namespace

// Runs the plan functions (columns, heights, colours, footer, bottom) directly on a context, and
// the drawn behaviour through show(), which builds a screen in one window shared by the tests.
// Taps go through real mouse events and come back through the callbacks into m_picked and
// m_footer. Qt Test calls initTestCase first and cleanupTestCase last, and runs a slot once per
// row of the _data slot with the same name.
class TestServicesScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> m_window;
    // Declared after the window, so it is destroyed before it: members go in reverse order, and
    // the items leave while their window still exists.
    std::unique_ptr<QQuickItem> m_root;
    // Gives the icon test a local address that answers but has no picture to give.
    FakeManagementServer m_server;
    QTemporaryDir m_icons;
    // The ids of the tapped services in the order of the taps. show() empties it, so a test sees
    // just the taps on its own screen.
    QStringList m_picked;
    QList<kiosk::FooterKind> m_footer;

    // The screen at half size in the window: canvas point p shows at p / 2.
    ServicesScreen *show(const KioskCtx &ctx, std::vector<kiosk::KioskService> list, bool first = false,
                         bool bookingHidden = true)
    {
        // The old root goes before the lists are cleared, so nothing is left of the previous
        // screen when the new one starts. A screen pointer from an earlier show() must not be used
        // after this.
        m_root.reset();
        m_picked.clear();
        m_footer.clear();
        const QSize canvas = ctx.landscape() ? QSize(1920, 1080) : QSize(1080, 1920);
        // The window takes half the canvas, 540 x 960 upright or 960 x 540 in landscape, which
        // together with the scale of 0.5 shows the whole canvas.
        m_window->resize(canvas / 2);
        m_root = std::make_unique<QQuickItem>();
        // Scaling about the top left keeps the canvas origin on the window's origin: canvas point
        // (600, 400) shows at (300, 200). The taps and pixel checks rely on that.
        m_root->setTransformOrigin(QQuickItem::TopLeft);
        m_root->setScale(0.5);
        // Both callbacks capture the test object and write into its lists, so the lists have to
        // outlive the screen. The service list is moved in, since show() received its own copy.
        ServicesScreenArgs args{
            ctx,   std::move(list), [this](const kiosk::KioskService &s) {
                                    m_picked.append(s.queueBranchServiceId); },
            first, bookingHidden,   [this](kiosk::FooterKind kind) { m_footer.append(kind); }};
        // The root takes the screen as its child and deletes it with itself; the pointer handed
        // back is for looking, not for deleting.
        auto *screen = new ServicesScreen(std::move(args), m_root.get());
        m_root->setParentItem(m_window->contentItem());
        // Draws one frame at once. The picture is thrown away; what matters is that the scene has
        // been laid out before the caller reads positions or taps.
        m_window->grabWindow();
        return screen;
    }

    // Renders afresh on each call, so a check that retries sees the current state. The tests index
    // the image with window coordinates, which match its pixels at a device pixel ratio of one.
    QImage shot() { return m_window->grabWindow(); }

    // Expects window pixels, not canvas units: a canvas position has to be halved first, while a
    // centre mapped to the scene fits as it is.
    void tapAt(QPoint scene) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, scene); }

    // The list's rectangle on the canvas.
    static QRectF onCanvas(ServicesScreen *screen)
    {
        QQuickItem *list = screen->list();
        return list->mapRectToItem(screen, QRectF(0, 0, list->width(), list->height()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(540, 960);
        m_window->show();
        // Grabbing and tapping need a window that is really on display. A failure in this slot
        // makes Qt Test skip the test functions, so later slots need not check the setup again.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_server.listen());
        QVERIFY(m_icons.isValid());
        QFile set(m_icons.filePath(QStringLiteral("icons.json")));
        QVERIFY(set.open(QIODevice::WriteOnly));
        // One icon is enough: "square-box" is the name the set knows, and another name such as
        // "no-such-icon" has to take the fallback.
        set.write("{\"icons\": {\"square-box\": \"<rect x='3' y='3' width='18' height='18'/>\"}}");
        // Closing writes the buffered text to disk; a load before it could read an empty or
        // partial file.
        set.close();
        // The icon set is shared by the whole process, so it is emptied before loading and again
        // in cleanupTestCase, after the last screen that could draw from it is gone.
        kiosk::LucideIconSet::resetForTests();
        kiosk::LucideIconSet::load(set.fileName());
    }

    void cleanupTestCase()
    {
        m_root.reset();
        kiosk::LucideIconSet::resetForTests();
    }

    // The none text counts just for 0 people and only when it is given. Otherwise each {count} in
    // the text is replaced, not just the first: "{count} ahead, {count}!" with 0 becomes "0 ahead,
    // 0!".
    void waitingText_data()
    {
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("nobody waits: the none text")
            << QByteArray("{\"none\":\"No wait\",\"text\":\"{count} ahead\"}") << 0 << "No wait";
        QTest::newRow("only the text: 0 takes the placeholder")
            << QByteArray("{\"text\":\"{count} ahead, {count}!\"}") << 0 << "0 ahead, 0!";
        QTest::newRow("someone waits: the text, not the none text")
            << QByteArray("{\"none\":\"No wait\",\"text\":\"{count} ahead\"}") << 7 << "7 ahead";
        QTest::newRow("neither: the bare number") << QByteArray("{}") << 12 << "12";
        QTest::newRow("texts by language")
            << QByteArray("{\"text\":{\"en\":\"{count} in line\",\"ar\":\"x\"}}") << 3 << "3 in line";
    }
    // No row sets "enabled" in the waiting block: the function builds the text whatever that
    // switch says. QTEST compares with the "text" column of the current row.
    void waitingText()
    {
        QFETCH(QByteArray, waiting);
        QFETCH(int, count);
        OrderedJson step = OrderedJson::object();
        step["waiting"] = OrderedJson::parse(waiting.toStdString());
        QTEST(servicesWaitingText(context(step), count), "text");
    }

    // The wanted columns stay within 1 to 3: 4 becomes 3, while 0 and -3 become 1. A value that
    // gives no finite number falls back to 2. Rows are the count divided by the columns, rounded
    // up: 7 services in 3 columns need 3 rows, and 5 in 2 columns need 3 as well.
    void gridColumnsAndRows_data()
    {
        QTest::addColumn<QByteArray>("columns");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("wantColumns");
        QTest::addColumn<int>("wantRows");
        QTest::newRow("absent: two") << QByteArray("null") << 5 << 2 << 3;
        QTest::newRow("four: three") << QByteArray("4") << 7 << 3 << 3;
        QTest::newRow("zero: one") << QByteArray("0") << 2 << 1 << 2;
        QTest::newRow("negative: one") << QByteArray("-3") << 2 << 1 << 2;
        QTest::newRow("2.6 rounds to three") << QByteArray("2.6") << 3 << 3 << 1;
        QTest::newRow("a numeric text") << QByteArray("\"1\"") << 3 << 1 << 3;
        QTest::newRow("a text that is no number: two") << QByteArray("\"inf\"") << 4 << 2 << 2;
        QTest::newRow("no services: no rows") << QByteArray("2") << 0 << 2 << 0;
    }
    void gridColumnsAndRows()
    {
        QFETCH(QByteArray, columns);
        QFETCH(int, count);
        OrderedJson step = parsed("{\"layout\":\"grid\"}");
        // The value is parsed as JSON rather than set as a C++ number, so that a row can pass
        // null, a fraction or a quoted text just as a configuration could.
        step["columns"] = OrderedJson::parse(columns.toStdString());
        const KioskCtx ctx = context(step);
        const ServicesGrid grid = servicesGrid(ctx, servicesPlan(ctx, false, true), count);
        QTEST(grid.columns, "wantColumns");
        QTEST(grid.rows, "wantRows");
        QCOMPARE(grid.k, grid.columns == 3 ? 0.82 : 1.0);
        // Holds for the row without services too, so the tile height must not come out as zero or
        // negative when there are no rows to share the space.
        QVERIFY(grid.tileHeight > 0);
    }

    void tileHeights()
    {
        // Few services: the largest tile height (half of it in one column); many: the content height.
        const KioskCtx two = context(parsed("{\"layout\":\"grid\",\"columns\":2}"));
        // Two tiles side by side make one row, so there is room to spare and the height stops at
        // its largest value instead of filling the space.
        QCOMPARE(servicesGrid(two, servicesPlan(two, false, true), 2).tileHeight, 337.66);
        const KioskCtx one = context(parsed("{\"layout\":\"grid\",\"columns\":1}"));
        // Two tiles below each other in one column reach half of that limit, 168.83.
        QCOMPARE(servicesGrid(one, servicesPlan(one, false, true), 2).tileHeight, 337.66 / 2);
        const ServicesGrid many = servicesGrid(one, servicesPlan(one, false, true), 40);
        // Content of one column without marker, arrow and waiting: 2 x padding + one name line.
        QCOMPARE(many.tileHeight, 2 * 43.9 + 41 * 1.133);
        // A gap of 24 lies between neighbouring rows and none after the last, hence 39 gaps for 40
        // rows: 5370.12 + 936 = 6306.12. That is far taller than the canvas; the grid reports it
        // unshortened, and fitting it is left to the screen's scale.
        QCOMPARE(many.height, 40 * many.tileHeight + 39 * 24);
    }

    // Covers two choices. The background wraps round the palette by index: index 6 gives the
    // second colour, as a palette of five does with 6 mod 5 = 1. The ink on a palette tile is
    // white on a dark colour; on a light one it is the design's text colour if that is dark
    // enough, so #203040 stays and #f0f0f0 gives way to #111111.
    void tileColours_data()
    {
        QTest::addColumn<QByteArray>("tiles");
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<int>("index");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("the seventh pastel tile takes the second colour")
            << QByteArray("{\"mode\":\"palette\"}") << QByteArray("{}") << 6 << QColor("#E3D9FF") << QColor("#111111");
        QTest::newRow("dark brand tile: white ink") << QByteArray("{\"mode\":\"palette\",\"palette\":\"brand\"}")
                                                    << QByteArray("{}") << 0 << QColor("#533AFE") << QColor(Qt::white);
        QTest::newRow("light tile keeps a dark text colour")
            << QByteArray("{\"mode\":\"palette\",\"palette\":\"earth\"}")
            << QByteArray("{\"colors\":{\"text\":\"#203040\"}}") << 1 << QColor("#D8E2DC") << QColor("#203040");
        QTest::newRow("a light text colour is no dark ink: #111111")
            << QByteArray("{\"mode\":\"palette\",\"palette\":\"unknown\"}")
            << QByteArray("{\"colors\":{\"text\":\"#f0f0f0\"}}") << 2 << QColor("#FFD9C2") << QColor("#111111");
        QTest::newRow("not a palette: the tile colour and the text colour")
            << QByteArray("{\"color\":\"#00ff00\"}") << QByteArray("{\"colors\":{\"text\":\"#203040\"}}") << 3
            << QColor("#00ff00") << QColor("#203040");
        QTest::newRow("not a palette, nothing set: the surface")
            << QByteArray("{}") << QByteArray("{\"colors\":{\"surface\":\"#fafafa\"}}") << 0 << QColor("#fafafa")
            << QColor("#111111");
    }
    void tileColours()
    {
        QFETCH(QByteArray, tiles);
        QFETCH(QByteArray, design);
        QFETCH(int, index);
        OrderedJson step = parsed("{\"layout\":\"grid\"}");
        step["tiles"] = OrderedJson::parse(tiles.toStdString());
        const KioskCtx ctx = context(step, QStringLiteral("en"), false, OrderedJson::parse(design.toStdString()));
        // The namespace has to be written out: inside this class the plain name finds the test
        // slot tileColours(), which hides the free function.
        const TileColours colours = kioskscreens::tileColours(ctx, servicesPlan(ctx, false, true), index);
        QTEST(colours.background, "background");
        QTEST(colours.ink, "ink");
    }

    // Start buttons stand at the row's start and end buttons at its end, in the order listed. Back
    // needs a step before this one and must not be turned off; start again is missing on the first
    // step as well. Booking depends on its own flag and appears even on the first step.
    void footerOfTheStep_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("bookingHidden");
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QStringList>("end");
        QTest::newRow("footer off: no buttons") << QByteArray("{}") << false << false << QStringList() << QStringList();
        QTest::newRow("a later step: back, start again and booking")
            << QByteArray("{\"footer\":{\"enabled\":true}}") << false << false << QStringList{"back", "startAgain"}
            << QStringList{"booking"};
        QTest::newRow("back turned off") << QByteArray("{\"footer\":{\"enabled\":true,\"back\":false}}") << false
                                         << true << QStringList{"startAgain"} << QStringList();
        QTest::newRow("the first step: nothing to go back to") << QByteArray("{\"footer\":{\"enabled\":true}}") << true
                                                               << false << QStringList() << QStringList{"booking"};
    }
    void footerOfTheStep()
    {
        QFETCH(QByteArray, step);
        QFETCH(bool, first);
        QFETCH(bool, bookingHidden);
        // The two flags are neighbouring bools, first step and then hidden booking, so a swapped
        // pair would still compile. The columns of the data slot keep the same order.
        const ServicesPlan plan = servicesPlan(context(OrderedJson::parse(step.toStdString())), first, bookingHidden);
        QTEST(plan.startButtons, "start");
        QTEST(plan.endButtons, "end");
    }

    // The list ends 40 above whatever comes first below it: 1796 with nothing but the margin, 1460
    // above the buttons and 1360 above the note. The note wins in the last row because it stands
    // higher than the buttons.
    void listBottom_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<double>("bottom");
        QTest::newRow("footer off: the margin only") << QByteArray("{}") << 1920.0 - 84 - 40;
        QTest::newRow("footer on: the buttons' top") << QByteArray("{\"footer\":{\"enabled\":true}}") << 1500.0 - 40;
        QTest::newRow("a note shown: the note's top")
            << QByteArray("{\"footer\":{\"enabled\":true,\"note\":\"Ask us\"}}") << 1400.0 - 40;
    }
    void listBottom()
    {
        QFETCH(QByteArray, step);
        // The design is the same for all rows and sets both tops, so the difference comes from the
        // step alone. With the footer off, both tops are ignored.
        const OrderedJson design =
            parsed("{\"layout\":{\"footerNote\":{\"top\":1400},\"footerButtons\":{\"top\":1500}}}");
        const ServicesPlan plan = servicesPlan(
            context(OrderedJson::parse(step.toStdString()), QStringLiteral("en"), false, design), false, true);
        QTEST(plan.bottom, "bottom");
    }

    void tableRowsInTheReadingDirection_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("left to right") << "en";
        QTest::newRow("right to left") << "ar";
    }
    void tableRowsInTheReadingDirection()
    {
        QFETCH(QString, language);
        const bool rtl = language == QLatin1String("ar");
        const KioskCtx ctx = context(
            parsed("{\"marker\":\"number\",\"arrow\":\"chevron\",\"waiting\":{\"enabled\":true,\"text\":\"{count} "
                   "waiting\"}}"),
            language);
        // Eleven services bring two-digit numbers into the list, which is why the second row's
        // marker reads "02" beside "10" and "11".
        ServicesScreen *screen = show(ctx, services(11));
        QVERIFY(screen->list());
        const QString second = rtl ? QStringLiteral("خدمة 2") : QStringLiteral("Service 2");
        KTextItem *name = textUnder(screen->list(), second);
        KTextItem *number = textUnder(screen->list(), QStringLiteral("02"));
        KTextItem *waiting = textUnder(screen->list(), QStringLiteral("2 waiting"));
        QVERIFY(name && number && waiting);
        QVERIFY(textUnder(screen->list(), QStringLiteral("10")) && textUnder(screen->list(), QStringLiteral("11")));
        // Numbers read left to right in every language.
        QVERIFY(!number->rightToLeft());
        const double nameX = sceneCentre(name).x(), numberX = sceneCentre(number).x(), waitX = sceneCentre(waiting).x();
        // Comparing with !rtl checks both directions at once. From left to right the order is
        // number, name, waiting text; from right to left it is reversed.
        QCOMPARE(numberX < nameX, !rtl);
        QCOMPARE(nameX < waitX, !rtl);
        // The name is drawn: ink inside its rectangle.
        const QRect nameRect = name->mapRectToScene(QRectF(0, 0, name->width(), name->height())).toAlignedRect();
        int ink = 0;
        const QImage image = shot();
        // Keeps the darkest pixel found rather than an average: thin letters cover little of the
        // rectangle, and an average would hardly differ from the empty background.
        for (int y = nameRect.top(); y <= nameRect.bottom(); ++y)
            for (int x = nameRect.left(); x <= nameRect.right(); ++x)
                ink = std::max(ink, darkness(image.pixel(x, y)));
        QVERIFY(ink > 150);
        // A tap on the row picks its service; transparent parts of the row count.
        tapAt(QPoint(rtl ? 60 : 480, sceneCentre(name).y()));
        QCOMPARE(m_picked, QStringList{QStringLiteral("s2")});
    }

    // The name starts after the marker column and a space of 42.7. The layout's number marker of
    // size 50 gives 110 + 42.7 = 152.7. Once the step names its own kind, the layout's size no
    // longer counts: the icon gives 53.82 + 42.7 = 96.52. An unknown kind still reserves 24,
    // whereas "none" drops both the column and the space.
    void tableMarkerColumn_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<double>("nameX");
        QTest::newRow("the layout's marker: its size") << QByteArray("{}") << 2.2 * 50 + 42.7;
        QTest::newRow("the step's own marker: the kind's size")
            << QByteArray("{\"marker\":\"icon\"}") << 1.3 * 41.4 + 42.7;
        QTest::newRow("an unknown kind keeps an empty column") << QByteArray("{\"marker\":\"sparkle\"}") << 24 + 42.7;
        QTest::newRow("none: no column") << QByteArray("{\"marker\":\"none\"}") << 0.0;
    }
    void tableMarkerColumn()
    {
        QFETCH(QByteArray, step);
        const KioskCtx ctx = context(OrderedJson::parse(step.toStdString()), QStringLiteral("en"), false,
                                     parsed("{\"layout\":{\"services\":{\"marker\":\"number\",\"markerSize\":50}}}"));
        ServicesScreen *screen = show(ctx, services(1));
        KTextItem *name = textUnder(screen->list(), QStringLiteral("Service 1"));
        QVERIFY(name);
        // x() is relative to the parent item and measured before any scaling, so it compares
        // directly with the canvas sizes in the table.
        QTEST(name->x(), "nameX");
    }

    void countsFollowNewData()
    {
        const KioskCtx ctx = context(parsed("{\"waiting\":{\"enabled\":true,\"text\":\"{count} waiting\","
                                            "\"none\":\"No wait\"}}"));
        std::vector<kiosk::KioskService> list{service(0, 3), service(1, 1)};
        // The list goes in as a copy. The changes to the local one below therefore reach the
        // screen through setServices() and not before.
        ServicesScreen *screen = show(ctx, list);
        QVERIFY(textUnder(screen->list(), QStringLiteral("3 waiting")));
        list[0].inQueueCount = 4;
        list[1].inQueueCount = 0;
        screen->setServices(list);
        // The texts are looked up again after the update instead of being kept from before, since
        // an update may replace the items.
        QVERIFY(textUnder(screen->list(), QStringLiteral("4 waiting")));
        QVERIFY(textUnder(screen->list(), QStringLiteral("No wait")));
        QVERIFY(!textUnder(screen->list(), QStringLiteral("3 waiting")));
        // The new list still picks.
        tapAt(sceneCentre(textUnder(screen->list(), QStringLiteral("No wait"))));
        QCOMPARE(m_picked, QStringList{QStringLiteral("s2")});
    }

    // Follows a count the whole way: the services are fetched over HTTP from a fake server, the
    // feed opens its live connection, the hub pushes a new count, the feed reports a change, and
    // the screen receives the new list and shows it.
    void liveCountsReachTheScreen()
    {
        m_root.reset();
        KioskWorld w;
        QVERIFY(w.setUp());
        const QString screenId = QStringLiteral("screen 1");
        OrderedJson payload = parsed("{\"kioskId\": \"kiosk 7\", \"branchId\": \"b-1\", \"services\": "
                                     "[{\"queueBranchServiceId\": \"s-1\", \"inQueueCount\": 2,"
                                     " \"serviceText\": [{\"languageCode\": \"en\", \"text\": \"Loans\"}]}]}");
        w.server->setRoute("GET", FakeKioskServer::servicesPath(screenId), FakeKioskServer::success(payload));
        kiosk::KioskApi api(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources());
        kiosk::KioskServicesFeed::Options o;
        o.screenId = [screenId] { return screenId; };
        o.storedCompanyId = [] { return QStringLiteral("company-1"); };
        o.xRealm = [] { return QStringLiteral("realm-1"); };
        o.deviceKey = [] { return QStringLiteral("key-1"); };
        // The feed receives plain pointers to the HTTP client and the clock, which belong to the
        // test world. It has to be gone before that world is torn down.
        o.http = w.http.get();
        o.clock = w.clock.get();
        o.log = w.sink();
        auto feed = std::make_unique<kiosk::KioskServicesFeed>(&api, o);
        QVERIFY(w.drive(feed->fetch()));
        QVERIFY(feed->data());
        // live() can still be null when the first check runs, so it is tested before connected()
        // is asked.
        QVERIFY(w.pump([&] { return feed->live() && feed->live()->connected(); }));
        // The feed hands out pointers to its own services. Copying them gives the screen a list
        // that does not depend on what the feed does with its data later.
        auto shown = [&] {
            std::vector<kiosk::KioskService> out;
            for (const kiosk::KioskService *s : feed->data()->shownServices())
                out.push_back(*s);
            return out;
        };
        ServicesScreen *screen =
            show(context(parsed("{\"waiting\":{\"enabled\":true,\"text\":\"{count} waiting\"}}")), shown());
        // With the screen as context object, Qt drops the connection when the screen is deleted,
        // so the lambda cannot run on a dead screen. It captures local variables by reference and
        // must not outlast this function.
        connect(feed.get(), &kiosk::KioskServicesFeed::changed, screen, [&] { screen->setServices(shown()); });
        QVERIFY(textUnder(screen->list(), QStringLiteral("2 waiting")));
        // The push waits until the kiosk's JoinKiosk call has reached the hub; one sent earlier
        // could find nobody listening.
        QVERIFY(w.pump([&] { return w.server->hub()->invocations(QStringLiteral("JoinKiosk")).size() >= 1; }));
        // The id matches the fetched service "s-1"; its count of 2 is expected to turn into 5
        // without a second fetch from the test.
        QVERIFY(w.server->pushQueueCount(parsed("{\"queueBranchServiceId\": \"s-1\", \"waitingCount\": 5}")) > 0);
        QVERIFY(w.pump([&] { return textUnder(screen->list(), QStringLiteral("5 waiting")) != nullptr; }));
        // The order matters: first the screen, which ends the connection to the feed, then the
        // feed, which uses the world's client and clock, and the world last.
        m_root.reset();
        feed.reset();
        w.tearDown();
    }

    void gridTilesByPixels_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("left to right: the first tile on the left") << "en";
        QTest::newRow("right to left: the first tile on the right") << "ar";
    }
    void gridTilesByPixels()
    {
        QFETCH(QString, language);
        const bool rtl = language == QLatin1String("ar");
        const KioskCtx ctx = context(parsed("{\"layout\":\"grid\",\"columns\":2,\"marker\":\"dot\","
                                            "\"tiles\":{\"mode\":\"palette\",\"palette\":\"vivid\"}}"),
                                     language);
        ServicesScreen *screen = show(ctx, services(5));
        // The list's child items stand in the order of the services, so index 0 is "s1" in both
        // directions. Mirroring changes their places, not their order.
        const auto tiles = screen->list()->childItems();
        QCOMPARE(tiles.size(), 5); // the sixth cell stays empty
        const QPoint first = sceneCentre(tiles[0]), second = sceneCentre(tiles[1]), fifth = sceneCentre(tiles[4]);
        QCOMPARE(first.x() < second.x(), !rtl);
        // Five tiles in two columns fill three rows. Index 4 is the first cell of the third row
        // and so stands straight below the first tile.
        QCOMPARE(fifth.x(), first.x());
        QVERIFY(fifth.y() > first.y());
        // Below the tile's top row and above its name: the palette colour.
        const QPointF probe = tiles[0]->mapToScene(QPointF(tiles[0]->width() / 2, tiles[0]->height() * 0.45));
        // Each retry grabs a new picture, which leaves the tile time to appear in its final
        // colour. The tolerance allows for small differences from drawing at half size.
        QTRY_VERIFY(colourNear(shot().pixel(probe.toPoint()), QColor("#E11D48"), 30));
        QVERIFY(colourNear(
            shot().pixel(tiles[1]->mapToScene(QPointF(tiles[1]->width() / 2, tiles[1]->height() * 0.45)).toPoint()),
            QColor("#2563EB"), 30));
        // Dark tiles write in white.
        QCOMPARE(textUnder(screen->list(), rtl ? QStringLiteral("خدمة 1") : QStringLiteral("Service 1"))->color(),
                 QColor(Qt::white));
        tapAt(sceneCentre(tiles[3]));
        QCOMPARE(m_picked, QStringList{QStringLiteral("s4")});
    }

    void tileShadowOrRing()
    {
        const OrderedJson step = parsed("{\"layout\":\"grid\",\"tiles\":{\"color\":\"#ffffff\"}}");
        // With the design's button shadow: a dark shadow under each tile.
        ServicesScreen *screen =
            show(context(step, QStringLiteral("en"), false,
                         parsed("{\"layout\":{\"buttonShadow\":[{\"y\":20,\"blur\":0,\"color\":\"#000000\"}]}}")),
                 services(1));
        QQuickItem *tile = screen->list()->childItems().front();
        const QPointF below = tile->mapToScene(QPointF(tile->width() / 2, tile->height() + 10));
        QTRY_VERIFY(darkness(shot().pixel(below.toPoint())) > 200);
        // Without one: a faint ring along the edge, nothing below.
        screen = show(context(step), services(1));
        // The second show() has deleted the first screen together with its tile, so the tile is
        // fetched again before it is measured.
        tile = screen->list()->childItems().front();
        const QPointF under = tile->mapToScene(QPointF(tile->width() / 2, tile->height() + 10));
        const QPoint edge = tile->mapToScene(QPointF(tile->width() / 2, 0)).toPoint();
        // Looks from one pixel above the edge to two below and keeps the darkest. At half size a
        // thin ring may land on one of several pixel rows. A new picture on each call lets the
        // check below retry.
        auto ring = [&] {
            const QImage image = shot();
            int most = 0;
            for (int dy = -1; dy <= 2; ++dy)
                most = std::max(most, darkness(image.pixel(edge + QPoint(0, dy))));
            return most;
        };
        QTRY_VERIFY(ring() > 5);
        QVERIFY(darkness(shot().pixel(under.toPoint())) < 3);
    }

    // The fallback shows for a name missing from the set, for a text that is neither a name nor an
    // address, for an address without a picture and for a scheme the icon does not take. The word
    // "address" is a marker, replaced in the test.
    void serviceIcons_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("a name of the icon set") << "square-box" << false;
        QTest::newRow("a name the set lacks") << "no-such-icon" << true;
        QTest::newRow("neither an icon name nor an address") << "not an icon" << true;
        QTest::newRow("an address that fails") << "address" << true;
        QTest::newRow("another scheme") << "ftp://127.0.0.1/icon.png" << true;
    }
    void serviceIcons()
    {
        QFETCH(QString, icon);
        QFETCH(bool, fallback);
        // The fake server's address is known only while the program runs, so the row carries a
        // marker and the real URL is put in here.
        if (icon == QLatin1String("address"))
            icon = m_server.url(QStringLiteral("/missing.png")).toString();
        const KioskCtx ctx = context(parsed("{\"marker\":\"icon\"}"));
        ServicesScreen *screen = show(ctx, {service(0, 0, icon)});
        const auto icons = screen->list()->findChildren<KIconItem *>();
        QCOMPARE(icons.size(), 1);
        // A picture from an address arrives after a network request, hence the longer wait. Until
        // the icon is ready, the question whether it shows the fallback has no final answer.
        QTRY_VERIFY_WITH_TIMEOUT(icons.front()->ready(), 10000);
        QCOMPARE(icons.front()->showingFallback(), fallback);
        // The fallback's name is set even when the icon itself shows, so this holds in each row.
        QCOMPARE(icons.front()->fallback(), QStringLiteral("layers"));
        // Either way a stroke shows, in the accent colour.
        const QRect area = icons.front()
                               ->mapRectToScene(QRectF(0, 0, icons.front()->width(), icons.front()->height()))
                               .toAlignedRect();
        const QImage image = shot();
        bool accent = false;
        for (int y = area.top(); y <= area.bottom() && !accent; ++y)
            for (int x = area.left(); x <= area.right() && !accent; ++x)
                accent = colourNear(image.pixel(x, y), QColor(0xE4, 0x57, 0x2E), 40);
        QVERIFY(accent);
    }

    void longListsStayOnTheCanvas_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<bool>("landscape");
        QTest::newRow("table of 200") << QByteArray("{\"marker\":\"number\",\"waiting\":{\"enabled\":true}}")
                                      << QByteArray("{}") << false;
        QTest::newRow("one column of 200 tiles")
            << QByteArray("{\"layout\":\"grid\",\"columns\":1,\"marker\":\"icon\"}") << QByteArray("{}") << false;
        QTest::newRow("three columns of 200 tiles")
            << QByteArray("{\"layout\":\"grid\",\"columns\":3,\"waiting\":{\"enabled\":true}}") << QByteArray("{}")
            << false;
        QTest::newRow("landscape table of 200")
            << QByteArray("{}")
            << QByteArray("{\"layout\":{\"title\":{\"top\":300},\"services\":{\"top\":600},"
                          "\"footerButtons\":{\"top\":1700},\"footerNote\":{\"top\":1650}}}")
            << true;
        // JSON has no notation for infinity or "not a number", so these come as texts. 1e308 is
        // close to the largest double: adding up a few such tiles already overflows to infinity.
        QTest::newRow("absurd numbers")
            << QByteArray("{\"layout\":\"grid\",\"columns\":\"inf\",\"marker\":\"number\"}")
            << QByteArray("{\"layout\":{\"margin\":1e9,\"services\":{\"top\":\"nan\",\"grid\":{\"gap\":1e300,"
                          "\"padding\":\"-inf\",\"height\":1e308,\"name\":{\"size\":1e200}}}}}")
            << false;
        QTest::newRow("absurd table")
            << QByteArray("{\"marker\":\"dot\"}")
            << QByteArray("{\"layout\":{\"services\":{\"rowHeight\":1e300,\"rowGap\":1e300,\"gap\":-5,"
                          "\"name\":{\"size\":\"1e9\"}}}}")
            << false;
    }
    void longListsStayOnTheCanvas()
    {
        QFETCH(QByteArray, step);
        QFETCH(QByteArray, design);
        QFETCH(bool, landscape);
        const KioskCtx ctx = context(OrderedJson::parse(step.toStdString()), QStringLiteral("en"), landscape,
                                     OrderedJson::parse(design.toStdString()));
        ServicesScreen *screen = show(ctx, services(200));
        QVERIFY(screen->list());
        // Shrinking must not drop anything: the 200 services stay as 200 items, however small they
        // become.
        QCOMPARE(screen->list()->childItems().size(), 200);
        shot();
        // Absurd numbers only have to build and draw without hanging.
        if (QByteArray(QTest::currentDataTag()).startsWith("absurd"))
            return;
        const QRectF rect = onCanvas(screen);
        QVERIFY(rect.left() >= -0.5 && rect.right() <= screen->width() + 0.5);
        // This is the list's own scale, apart from the root's 0.5. Three columns of 200 tiles
        // still need 67 rows, so even the widest grid has to shrink to less than half.
        QVERIFY(screen->list()->scale() < 0.5);
        if (landscape)
            QVERIFY(rect.top() >= 300 - 0.5 && rect.bottom() <= 770 + 0.5 && rect.left() >= 942 - 0.5);
        else
            QVERIFY(rect.top() >= 0 && rect.bottom() <= screen->plan().bottom + 0.5);
        // The last service still picks.
        tapAt(sceneCentre(screen->list()->childItems().last()));
        QCOMPARE(m_picked, QStringList{QStringLiteral("s200")});
    }

    void landscapeListInTheEndColumn_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("left to right: the right column") << "en";
        QTest::newRow("right to left: the left column") << "ar";
    }
    void landscapeListInTheEndColumn()
    {
        QFETCH(QString, language);
        const KioskCtx ctx = context(parsed("{\"layout\":\"grid\"}"), language, true,
                                     parsed("{\"layout\":{\"title\":{\"top\":300},\"services\":{\"top\":600}}}"));
        ServicesScreen *screen = show(ctx, services(4));
        const QRectF rect = onCanvas(screen);
        // The split: a start column 762 wide from the margin, the list in the other one.
        if (language == QLatin1String("en"))
            QCOMPARE(rect.left(), 942.0);
        else
            QCOMPARE(rect.right(), 1920.0 - 942);
        // In landscape the list starts level with the title at 300, not at the 600 its own setting
        // gives, since it stands beside the title instead of below it.
        QCOMPARE(rect.top(), 300.0);
        // The first tile stands at the column's start side.
        const auto tiles = screen->list()->childItems();
        QCOMPARE(sceneCentre(tiles[0]).x() < sceneCentre(tiles[1]).x(), language == QLatin1String("en"));
    }

    // With an empty list there is no height to fit. The scale must stay at 1 instead of coming
    // from a division by zero, and the list item exists all the same.
    void noServicesDrawAnEmptyList_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::newRow("table") << QByteArray("{}");
        QTest::newRow("grid") << QByteArray("{\"layout\":\"grid\",\"columns\":3}");
    }
    void noServicesDrawAnEmptyList()
    {
        QFETCH(QByteArray, step);
        ServicesScreen *screen = show(context(OrderedJson::parse(step.toStdString())), {});
        shot();
        QVERIFY(screen->list());
        QVERIFY(screen->list()->childItems().isEmpty());
        QCOMPARE(screen->list()->scale(), 1.0);
    }

    void footerButtonTaps()
    {
        const KioskCtx ctx = context(parsed("{\"footer\":{\"enabled\":true}}"), QStringLiteral("en"), false,
                                     parsed("{\"layout\":{\"footerButtons\":{\"top\":1700}}}"));
        ServicesScreen *screen = show(ctx, services(2), false, false);
        QCOMPARE(screen->frame()->startButtons(), (QStringList{"back", "startAgain"}));
        const QRectF row = screen->frame()->buttonRowRect();
        QVERIFY(!row.isEmpty());
        // The first start button stands at the row's start.
        tapAt(QPoint(int((row.left() + 30) / 2), int(row.center().y() / 2)));
        QCOMPARE(m_footer, QList<kiosk::FooterKind>{kiosk::FooterKind::back});
    }
};

QTEST_MAIN(TestServicesScreen)
#include "tst_servicesscreen.moc"
