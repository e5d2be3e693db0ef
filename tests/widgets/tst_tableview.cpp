/*
 * Draws table widgets in a software-rendered window and checks them through grabbed pixels as well
 * as through the renderer's fit, scene and animation counts. The shared widget config colours
 * tickets red, desks blue and the header green, so a pixel count by colour tells where each part
 * landed. A test builds its JSON, calls show() for a fresh window and view, waits for fontsReady()
 * and then grabs the picture. The loopback font server and the configuration pointing at it are
 * set up once for all tests, so a test that points the configuration elsewhere has to put it back.
 */
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "base/clock.h"
#include "core/appconfig.h"
#include "core/fontservice.h"
#include "widgets/tablewidgetrenderer.h"

using Json = nlohmann::ordered_json;

namespace {

// Where the table sits inside a larger window: ink outside it means the table did not fit its box.
const QRect kBox(40, 30, 320, 200);

// Malformed text throws, so a typing slip in a literal ends the test rather than giving an empty
// widget.
Json parse(const char *text)
{
    return Json::parse(text);
}

// The limits accept solid ink and drop pale blends: red at half strength over white is about (255,
// 128, 128) and fails the green limit. A text that is still fading in therefore counts as absent.
bool isRed(QRgb p)
{
    return qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110;
}
bool isBlue(QRgb p)
{
    return qBlue(p) > 150 && qRed(p) < 110 && qGreen(p) < 110;
}
// The header's #0A0 is (0, 170, 0), which passes here and fails the red and blue tests.
bool isGreen(QRgb p)
{
    return qGreen(p) > 120 && qRed(p) < 110 && qBlue(p) < 110;
}
// Catches all three text colours on a white ground: qGray gives 87 for pure red, 39 for pure blue
// and 85 for the header green, while white is 255.
bool isInk(QRgb p)
{
    return qGray(p) < 200;
}

// With no matching pixel, count is 0, bounds is a null rectangle and meanX is 0, so check count
// before trusting the other two.
struct Ink {
    int count = 0;
    QRect bounds;
    double meanX = 0;
};

// Scans the area pixel by pixel; a null area means the whole image. The area is not clipped, so it
// has to lie inside the image. Matches at x = 10 and x = 20 on one line give count 2, meanX 15 and
// bounds 11 wide.
Ink inkOf(const QImage &image, const std::function<bool(QRgb)> &test, const QRect &area = QRect())
{
    Ink ink;
    double sum = 0;
    const QRect r = area.isNull() ? image.rect() : area;
    // QRect's bottom() and right() are the last pixels inside the rectangle, hence the inclusive
    // loops.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!test(image.pixel(x, y)))
                continue;
            ++ink.count;
            sum += x;
            // Uniting with a null rectangle returns the other one, so the first match sets the
            // bounds without pulling them towards (0, 0).
            ink.bounds = ink.bounds.united(QRect(x, y, 1, 1));
        }
    }
    ink.meanX = ink.count ? sum / ink.count : 0;
    return ink;
}

// Builds four records in either form, so the same checks serve both. Static rows name their cells
// by column id (t, d), while queue records use the column key (T, D); the columns carry both.
Json tableWidget(const QString &mode, bool rtl, bool queue)
{
    Json config{
        {"mode", mode.toStdString()},
        {"columns", parse(R"js([{"id": "t", "key": "T", "font": {"color": "red", "fontSize": 30, "fontWeight": 700}},
                                      {"id": "d", "key": "D", "prefix": "Desk ", "hAlign": "end",
                                       "font": {"color": "rgba(0, 0, 255, 1)", "fontSize": 30}}])js")},
        {"grid", {{"columns", 2}, {"rows", 2}}}};
    if (rtl)
        config["direction"] = "rtl";
    // A queue widget is left without rows here: the test hands them over through setRecords().
    if (queue) {
        config["source"] = "queue";
        config["recordCount"] = 4;
    } else {
        // Gives A100 to A103 with desks 1 to 4, the same values that queueRecords(0) yields.
        config["staticRows"] = Json::array();
        for (int i = 0; i < 4; ++i)
            config["staticRows"].push_back(
                {{"cells",
                  {{"t", {{"value", "A10" + std::to_string(i)}}}, {"d", {{"value", std::to_string(i + 1)}}}}}});
    }
    // The header colour is a short hex form and the desk colour an rgba() form, so both notations
    // are drawn and then looked for by colour.
    const Json layout = parse(R"({"header": {"cells": [{"text": "Called"}],
                                             "font": {"color": "#0A0", "opacity": 100, "fontSize": 24}},
                                  "cards": {"color": "#fff"}})");
    return Json{{"config", config}, {"layoutConfig", layout}};
}

// Four records counted from first: 0 gives A100 at desk 1 up to A103 at desk 4.
Json queueRecords(int first)
{
    Json records = Json::array();
    for (int i = first; i < first + 4; ++i)
        records.push_back({{"T", "A10" + std::to_string(i)}, {"D", std::to_string(i + 1)}});
    return records;
}

} // namespace

class TstTableView : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> m_window;
    QHttpServer m_http;
    quint16 m_port = 0;
    // Counts requests for the served font over the whole run and is not reset between tests, so
    // compare it with a value taken beforehand.
    int m_fontHits = 0;
    QTemporaryDir m_docs;
    QTemporaryDir m_configDir;

    // Font paths resolve below the configured server: this test's fake one on loopback.
    void useServerPort(quint16 port)
    {
        // The configuration is process-wide, so the loaded one is dropped before the file is
        // rewritten for the new port.
        AppConfig::resetForTests();
        QFile config(m_configDir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QStringLiteral(R"({"connectionType": "http", "ipAddress": "127.0.0.1", "portService": "%1"})")
                         .arg(port)
                         .toUtf8());
        config.close();
        // A result that tests as false counts as a successful load here.
        QVERIFY(!AppConfig::load(config.fileName()));
    }

    // Replaces the window of an earlier call, and the earlier view goes with it, so a pointer from
    // a previous show() must not be used afterwards. The window owns the returned view.
    TableWidgetRenderer *show(const Json &widget, const QRect &box = kBox, TableWidgetRenderer::FontLoader loader = {},
                              Clock *clock = nullptr)
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::white);
        // right() is x + width - 1, so kBox gives 359 + 41 = 400 wide and 229 + 31 = 260 high: the
        // 40 and 30 pixels before the box are matched after it. Ink that spills over any side then
        // still lands in the picture.
        m_window->resize(box.right() + 41, box.bottom() + 31);
        auto *view = new TableWidgetRenderer(m_window->contentItem());
        if (clock)
            view->setClock(clock);
        // A missing part is passed on as null JSON. The last argument is the design scale.
        view->setInputs(widget.value("config", Json()), widget.value("layoutConfig", Json()), 1);
        // With an empty loader the view fetches fonts from the configured server; a test passes
        // its own to watch or fail the loads.
        view->setFontLoader(std::move(loader));
        view->setPosition(box.topLeft());
        view->setSize(box.size());
        // Started last, once the clock, inputs, loader and size are in place.
        view->start();
        m_window->show();
        return view;
    }

    // Converts to one fixed pixel format, so that whole pictures can be compared with each other.
    // Setting PLAYER_TEST_OUTPUT also saves each picture as a PNG in that folder.
    QImage grab(const QString &name)
    {
        QImage image = m_window->grabWindow().convertToFormat(QImage::Format_RGB32);
        const QString out = qEnvironmentVariable("PLAYER_TEST_OUTPUT");
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            image.save(out + QStringLiteral("/table_") + name + QStringLiteral(".png"));
        }
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt takes the graphics API before the first QQuickWindow is made, so this cannot move
        // into show(). The software renderer needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Moves the standard paths to test locations, away from the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        // PLAYER_STAGE_DIR has to point at a tree with assets/fonts: a failure here makes QtTest
        // skip all the tests of the class.
        QVERIFY(!registerBundledFonts(qEnvironmentVariable("PLAYER_STAGE_DIR") + QStringLiteral("/assets/fonts"))
                     .isEmpty());
        QFile serif(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"));
        QVERIFY(serif.open(QIODevice::ReadOnly));
        // The font is read once, when the route is made, and served from memory afterwards.
        m_http.route(QStringLiteral("/fonts/served.ttf"), [this, bytes = serif.readAll()] {
            ++m_fontHits;
            return QHttpServerResponse(QByteArrayLiteral("font/ttf"), bytes);
        });
        // Without a port argument the system picks a free one; 0 comes back on failure.
        m_port = m_http.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
        FontService::setDocumentsFolder(m_docs.path());
        useServerPort(m_port);
    }

    // Runs after failed tests too, so no view carries over into the next one.
    void cleanup() { m_window.reset(); }

    // Four modes, two directions and two sources make 16 rows, with names such as "grid rtl
    // queue".
    void layoutsFitTheirBoxes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("queue");
        for (const char *mode : {"vertical", "horizontal", "line", "grid"}) {
            for (const bool rtl : {false, true}) {
                for (const bool queue : {false, true})
                    QTest::addRow("%s %s %s", mode, rtl ? "rtl" : "ltr", queue ? "queue" : "static")
                        << QString::fromLatin1(mode) << rtl << queue;
            }
        }
    }
    void layoutsFitTheirBoxes()
    {
        QFETCH(QString, mode);
        QFETCH(bool, rtl);
        QFETCH(bool, queue);
        TableWidgetRenderer *view = show(tableWidget(mode, rtl, queue));
        if (queue)
            view->setRecords(queueRecords(0));
        QTRY_VERIFY(view->fontsReady());
        const QImage image =
            grab(QStringLiteral("%1_%2_%3").arg(mode, rtl ? "rtl" : "ltr", queue ? "queue" : "static"));

        // Every layout needs more than the box here, so the table shrinks until it just fits.
        QVERIFY2(view->fit() < 1, qPrintable(QString::number(view->fit())));
        const Ink all = inkOf(image, isInk);
        QVERIFY(all.count > 0);
        QVERIFY2(kBox.contains(all.bounds), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                           .arg(all.bounds.x())
                                                           .arg(all.bounds.y())
                                                           .arg(all.bounds.width())
                                                           .arg(all.bounds.height())));
        // The lower bound on the shrinking: ink must span at least 192 of the 320 pixels across or
        // 120 of the 200 down. One of them is enough, because a table held back by one side may
        // leave room on the other.
        const bool fillsWidth = all.bounds.width() >= kBox.width() * 0.6;
        const bool fillsHeight = all.bounds.height() >= kBox.height() * 0.6;
        QVERIFY(fillsWidth || fillsHeight);

        // Shrunk to fit, nothing had to be cut.
        for (const auto &item : view->scene().items) {
            if (item.kind != table::SceneItem::Kind::Text)
                continue;
            // Every text is drawn at the fit's factor (the design scale is 1 here).
            QCOMPARE(item.text.scale, view->fit());
            QVERIFY2(!item.text.text.isEmpty() && !item.text.text.endsWith(QStringLiteral("…")),
                     qPrintable(item.text.text));
        }

        // The start side: the ticket before the desk, and the header before the records when they stand
        // side by side.
        const Ink tickets = inkOf(image, isRed), desks = inkOf(image, isBlue), header = inkOf(image, isGreen);
        QVERIFY(tickets.count > 0 && desks.count > 0);
        // Left to right the tickets' average x is the smaller one; right to left the comparison
        // turns false, which is what !rtl expects.
        QCOMPARE(tickets.meanX < desks.meanX, !rtl);
        if (mode == u"horizontal" || mode == u"line") {
            QVERIFY(header.count > 0);
            QCOMPARE(header.meanX < tickets.meanX, !rtl);
        }
        // The layout supplies a header in this mode as well, but a grid draws none.
        if (mode == u"grid")
            QCOMPARE(header.count, 0);
    }

    void nothingShowsBeforeTheFontsAndAServedFontDraws()
    {
        // Other tests may already have fetched the font, so the check below counts from here.
        const int hitsBefore = m_fontHits;
        Json widget = tableWidget(QStringLiteral("vertical"), false, false);
        widget["layoutConfig"]["rows"] = {
            {"font",
             {{"fontFamily", "Table Served Face"}, {"customFontPath", "/fonts/served.ttf"}, {"color", "#000"}}}};
        // The columns give up their own red and blue fonts, which leaves the cells to the font of
        // the rows.
        widget["config"]["columns"] = parse(R"([{"id": "t"}, {"id": "d"}])");
        TableWidgetRenderer *served = show(widget);
        // This and the empty picture are checked before the first QTRY wait, whose event loop lets
        // the download finish.
        QVERIFY(!served->fontsReady());
        QCOMPARE(inkOf(grab(QStringLiteral("before_fonts")), isInk).count, 0);
        QTRY_VERIFY(served->fontsReady());
        QCOMPARE(m_fontHits, hitsBefore + 1);
        QVERIFY(FontManager::instance().isLoaded(QStringLiteral("Table Served Face")));
        const QImage withFont = grab(QStringLiteral("served_font"));

        // A family that does not exist and has no path leaves nothing to download, so the same
        // table is drawn in a fallback face.
        widget["layoutConfig"]["rows"]["font"]["fontFamily"] = "Table Missing Face";
        widget["layoutConfig"]["rows"]["font"].erase("customFontPath");
        TableWidgetRenderer *fallback = show(widget);
        QTRY_VERIFY(fallback->fontsReady());
        const QImage withFallback = grab(QStringLiteral("fallback_font"));
        QVERIFY(inkOf(withFont, isInk).count > 0);
        // Ink alone would not show which face was used. A picture that differs from the fallback's
        // shows that the served one was.
        QVERIFY(withFont != withFallback);
    }

    void aSilentFontServerHoldsTheTableTenSecondsAtMost()
    {
        // Takes the connection and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Kept so that the test can see the connection arrive. The sockets are children of the
        // server and go with it.
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&silent, &held] {
            while (QTcpSocket *socket = silent.nextPendingConnection())
                held << socket;
        });
        TestClock clock;
        Clock *before = Clock::instance();
        // The process-wide clock is swapped as well as the view's, so time for both moves just
        // when the test advances it.
        Clock::setInstance(&clock);
        Json widget = tableWidget(QStringLiteral("vertical"), false, false);
        useServerPort(silent.serverPort());
        widget["layoutConfig"]["rows"] = {
            {"font", {{"fontFamily", "Table Silent Face"}, {"customFontPath", "/f.ttf"}}}};
        TableWidgetRenderer *view = show(widget, kBox, {}, &clock);
        // The clock must not move until the request has reached the server; by then the wait for
        // the font has begun.
        QTRY_COMPARE(held.size(), 1);
        // 9999 ms is one short of the limit, and the single millisecond further down reaches
        // 10000. Events are run in between so that an early release would show.
        clock.advance(9999);
        QCoreApplication::processEvents();
        QVERIFY(!view->fontsReady());
        clock.advance(1);
        QTRY_VERIFY(view->fontsReady());
        // The tickets are drawn although their font never came.
        QVERIFY(inkOf(grab(QStringLiteral("silent_font")), isRed).count > 0);
        // The view goes first because it holds the local clock. After that the shared clock and
        // the server port are put back for the tests that follow.
        m_window.reset();
        Clock::setInstance(before);
        useServerPort(m_port);
    }

    // Three fonts here have both a family and a path. The second "Same" is not asked for, although
    // the first one failed, and neither is the header's font with its empty family. The failure
    // does not keep "Other" from being tried, nor the table from becoming ready.
    void failingFontsAreSkippedInOrder()
    {
        QStringList asked;
        Json widget = tableWidget(QStringLiteral("vertical"), false, false);
        widget["layoutConfig"]["rows"] = {{"font", {{"fontFamily", "Same"}, {"customFontPath", "/a.ttf"}}},
                                          {"extraFont", {{"fontFamily", "Same"}, {"customFontPath", "/b.ttf"}}}};
        widget["layoutConfig"]["header"]["font"] = {{"fontFamily", ""}, {"customFontPath", "/no-family.ttf"}};
        widget["config"]["columns"][1]["font"] = {{"fontFamily", "Other"}, {"customFontPath", "/c.ttf"}};
        TableWidgetRenderer *view = show(widget, kBox, [&asked](QString family, QString path) -> QCoro::Task<> {
            asked << family + QLatin1Char(' ') + path;
            if (family == u"Same")
                throw std::runtime_error("no such font");
            // Makes the lambda a coroutine, so the exception above travels in the task and
            // surfaces where that is awaited, not from the call itself.
            co_return;
        });
        QTRY_VERIFY(view->fontsReady());
        QCOMPARE(asked, (QStringList{"Same /a.ttf", "Other /c.ttf"}));
    }

    void cardsTakePalettesAndTheFeaturedCard_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("position");
        QTest::newRow("row by row, featured at the start") << "horizontal"
                                                           << "start";
        QTest::newRow("column by column, featured at the end") << "vertical"
                                                               << "end";
    }
    // Works out where each card must lie and samples one pixel of its background. The box starts
    // at (0, 0), so table and picture coordinates agree.
    void cardsTakePalettesAndTheFeaturedCard()
    {
        QFETCH(QString, direction);
        QFETCH(QString, position);
        const bool vertical = direction == u"vertical";
        const Json config{
            {"mode", "grid"},
            {"columns", parse(R"([{"id": "t", "vAlign": "top"}])")},
            {"grid",
             {{"columns", 3},
              {"rows", 2},
              {"gap", 10},
              {"direction", direction.toStdString()},
              {"featured", {{"enabled", true}, {"position", position.toStdString()}, {"sizePercent", 25}}}}},
            {"staticRows", parse(R"([{"cells": {"t": {"value": "F"}}}, {"cells": {"t": {"value": "1"}}},
                                    {"cells": {"t": {"value": "2"}}}, {"cells": {"t": {"value": "3"}}},
                                    {"cells": {"t": {"value": "4"}}}])")}};
        const Json layout = parse(R"({"cards": {"colorMode": "palette", "paletteId": "forest", "padding": 4}})");
        const QRect box(0, 0, 640, 480);
        TableWidgetRenderer *view = show(Json{{"config", config}, {"layoutConfig", layout}}, box);
        QTRY_VERIFY(view->fontsReady());
        // Sizes below are unscaled pixels, which holds as long as nothing was shrunk.
        QCOMPARE(view->fit(), 1.0);
        const QImage image = grab(QStringLiteral("cards_") + direction);

        // The featured card: a quarter of the length, less half a gap.
        const QColor featured(0x0F, 0x17, 0x2A);
        QRect featuredRect, gridRect;
        // Row by row, the featured card takes width: 25% of 640 is 160, less 5 is 155, and the
        // grid starts a gap later at 165. Column by column it takes height: 25% of 480 is 120,
        // less 5 is 115, at the bottom, which leaves 355 for the grid.
        if (!vertical) {
            featuredRect = QRect(0, 0, 155, 480);
            gridRect = QRect(165, 0, 475, 480);
        } else {
            featuredRect = QRect(0, 480 - 115, 640, 115);
            gridRect = QRect(0, 0, 640, 480 - 125);
        }
        // Sampled 6 pixels above the bottom edge, because the text is aligned to the top and would
        // otherwise be hit.
        QCOMPARE(QColor(image.pixel(featuredRect.center().x(), featuredRect.bottom() - 6)), featured);
        // Three columns have two gaps between them and two rows have one. Row by row that gives
        // (475 - 20) / 3, about 151.7, by (480 - 10) / 2 = 235.
        const double cellW = (gridRect.width() - 20) / 3.0, cellH = (gridRect.height() - 10) / 2.0;
        auto cellColour = [&](int r, int c) {
            return QColor(image.pixel(int(gridRect.left() + c * (cellW + 10) + cellW / 2),
                                      int(gridRect.top() + r * (cellH + 10) + cellH - 6)));
        };
        const QList<QColor> forest{QColor(0x16, 0xA3, 0x4A), QColor(0x65, 0xA3, 0x0D), QColor(0x0D, 0x94, 0x88),
                                   QColor(0x15, 0x80, 0x3D)};
        for (int k = 0; k < 6; ++k) {
            // The fill order: card 2 lands in row 0, column 2 when filling by rows, and in row 0,
            // column 1 when filling by columns.
            const int r = vertical ? k % 2 : k / 3, c = vertical ? k / 2 : k % 3;
            // Four rows after the featured one: the last two cells stay empty.
            QCOMPARE(cellColour(r, c), k < 4 ? forest[k] : QColor(Qt::white));
        }
    }

    void unreadableColoursNeverBreakTheWidget()
    {
        const Json widget{{"config", {{"staticRows", parse(R"([{"cells": {"col_number": {"value": "A1"}}}])")}}},
                          {"layoutConfig",
                           {{"background", {{"enabled", true}, {"color", "not a colour"}}},
                            {"rows", {{"background", "rgba(255, 0, 0, 1)"}, {"font", {{"color", "bogus"}}}}}}}};
        m_window.reset();
        TableWidgetRenderer *view = show(widget, QRect(0, 0, 300, 300));
        QTRY_VERIFY(view->fontsReady());
        const QImage image = grab(QStringLiteral("colours"));
        // The frame falls back to white, the row takes its CSS colour, the unreadable text colour black.
        QCOMPARE(QColor(image.pixel(150, 4)), QColor(Qt::white));
        // The row's background is a solid area, so a large count is asked for; a few red pixels
        // would not do.
        QVERIFY(inkOf(image, isRed).count > 1000);
        // All three channels must be dark, which keeps the red background out of the count.
        QVERIFY(inkOf(image, [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; }).count > 0);
    }

    void aQueueMoveReplaysOnlyChangedCells()
    {
        TestClock clock;
        Json widget = tableWidget(QStringLiteral("vertical"), false, true);
        // The duration is in seconds: the steps of the clock below treat 500 ms as half way.
        widget["config"]["valueAnimation"] = {{"animationName", "fadeIn"}, {"animationDuration", 1}};
        widget["config"]["recordCount"] = 2;
        // Only the animated texts are coloured: no prefix stands beside the desk.
        widget["config"]["columns"][1]["prefix"] = "";
        // Two rows: desks 1 and 1, then after the move 1 and 2.
        TableWidgetRenderer *view = show(widget, QRect(0, 0, 400, 200), {}, &clock);
        view->setRecords(parse(R"([{"T": "A1", "D": "1"}, {"T": "A2", "D": "1"}])"));
        QTRY_VERIFY(view->fontsReady());
        // Well past the one-second fade of the first showing, so the settled picture has full
        // colours.
        clock.advance(2000);
        QVERIFY(!view->animations().running());
        // The two bands meet without overlapping: the first covers y 41 to 111, the second 112 to
        // 182.
        const QRect row0(0, 41, 400, 71), row1(0, 112, 400, 71);
        const QImage settled = grab(QStringLiteral("queue_settled"));
        QVERIFY(inkOf(settled, isBlue, row0).count > 0);

        // Row 0 changes its ticket from A1 to A2 and keeps desk 1; row 1 changes both, A2 to A3
        // and 1 to 2. The clock stands still until after the grab, so the new fades are seen at
        // their very start.
        view->setRecords(parse(R"([{"T": "A2", "D": "1"}, {"T": "A3", "D": "2"}])"));
        const QImage moved = grab(QStringLiteral("queue_moved"));
        // Changed texts start from nothing; the first desk stayed "1" and still shows.
        QCOMPARE(inkOf(moved, isRed).count, 0);
        QCOMPARE(inkOf(moved, isBlue, row1).count, 0);
        // Equal counts mean that the unchanged desk is drawn just as before, not part-way through
        // a fade.
        QCOMPARE(inkOf(moved, isBlue, row0).count, inkOf(settled, isBlue, row0).count);

        // Half way, the box changes and the fit with it: the running fades go on where they were.
        clock.advance(500);
        const double fitBefore = view->fit();
        view->setSize(QSizeF(200, 100));
        QVERIFY(view->fit() < fitBefore);
        // Two plays are the first showing and the move; a third would mean that the resize had
        // started the fade again.
        QCOMPARE(view->animations().plays(QStringLiteral("r1|d|v")), 2);
        QCOMPARE(view->animations().plays(QStringLiteral("r0|d|v")), 1);
        const QImage halfway = grab(QStringLiteral("queue_halfway"));
        // Half-faded red is too pale for isRed, so this asks merely that red leads the other
        // channels by more than 40: (255, 128, 128) passes.
        const Ink fading = inkOf(halfway, [](QRgb p) { return qRed(p) > qGreen(p) + 40 && qRed(p) > qBlue(p) + 40; });
        QVERIFY(fading.count > 0);
        // 500 + 600 = 1100 ms since the move, just past the one-second fade. Had the resize
        // restarted it, 400 ms would still be left.
        clock.advance(600);
        QVERIFY(!view->animations().running());
    }
};

QTEST_MAIN(TstTableView)
#include "tst_tableview.moc"
