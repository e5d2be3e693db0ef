// The board's font: an uploaded font from the fake server and a family from a fake web-font service
// each draw the board, a font that arrives after the first measurement measures again, a load that
// ends under a newer configuration is skipped, and one that fails or takes too long leaves the default.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "base/qmlmodule.h"
#include "core/appconfig.h"
#include "core/fontservice.h"
#include "fakes/testsupport.h"
#include "tst_catalogboardstage.h"

// Loads fonts through a FontManager and follows each load by the line the board logs for it, then
// checks the family, the measured pages or the drawn pixels. The web-font address in the
// configuration contains the server's own address, so initTestCase() has to start the server
// before it writes and loads that file. init() resets the font services and clears the server's
// routes and request log, so that a test does not count fetches of the one before. The server
// delays its answers in real time, while the board's limit for a font is passed by advancing the
// world's clock.
PLAYER_IMPORT_QML_MODULE(Catalogue);

using namespace catalog;
using namespace boardtest;

namespace {

// Black on white gives the letters full contrast, which the pixel comparison relies on.
const Json kTheme = {{"backgroundDesign", "color"}, {"backgroundColor", "#FFFFFF"}, {"headingAndNames", "#000000"}};

// Gives an empty array if the file cannot be opened; initTestCase() turns that into a failure
// before any board is drawn.
QByteArray systemFont(const char *name)
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lays the given keys over a fixed text design, and a key present in both takes the given value.
// An empty object gives the design without a font, used for the default look.
Json fontDesign(const Json &fontKeys)
{
    Json design = {{"displayType", "text-only"},
                   {"columns", 3},
                   {"pagesAndRotations", {{"timeOnEachPage", 15}, {"pageIndicator", true}}}};
    for (auto it = fontKeys.begin(); it != fontKeys.end(); ++it)
        design[it.key()] = it.value();
    return design;
}

FakeResponse fontFile(const QByteArray &bytes, int delayMs = 0)
{
    FakeResponse response{200, bytes, {{"Content-Type", "font/ttf"}}};
    response.delayMs = delayMs;
    return response;
}

// How many pixels of two shots of one size differ.
int differing(const QImage &a, const QImage &b)
{
    // A negative count can never pass a check for "more than N pixels", so shots of different
    // sizes fail there too.
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        // The comparison adds 0 or 1. It looks at the whole pixel value, so an edge that is
        // smoothed slightly differently counts as well.
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

} // namespace

class TestCatalogBoardFonts : public QObject {
    Q_OBJECT

    TestWorld m_world;
    FakeManagementServer m_server;
    BoardStage m_stage;
    // Owned here and lent to the stage as a raw pointer; cleanup() takes the stage down before
    // freeing it.
    std::unique_ptr<FontManager> m_fonts;
    QByteArray m_serif = systemFont("DejaVuSerif-Bold.ttf");
    QByteArray m_mono = systemFont("DejaVuSansMono.ttf");
    QTemporaryDir m_config;

    // True once there is a first measurement, which may still be one in the default family;
    // fontApplied() is the one that waits for the loaded font.
    bool showMeasured(const Json &object, int generation = 1)
    {
        if (!m_stage.show(m_stage.args(object, generation)))
            return false;
        return QTest::qWaitFor([this] { return m_stage.board->measuredPages().has_value(); }, 5000);
    }

    // The board's look in the default family, for comparing.
    QImage defaultShot(const Json &categories)
    {
        // A null image tells the caller that the board never got measured.
        if (!showMeasured(catalogue(kTheme, categories, fontDesign(Json::object()))))
            return {};
        QImage shot = m_stage.shot();
        // The shot is already a picture of its own, so view and board can go, leaving the stage
        // free for the next board.
        m_stage.view.reset();
        m_stage.board.reset();
        return shot;
    }

    // The board after its font line is logged and its pages measured in that font.
    bool fontApplied(const QString &line, const std::optional<QString> &family)
    {
        // The log line comes first because it marks the end of the load; the new measurement may
        // still be running then.
        if (!QTest::qWaitFor([&] { return m_world.logText().contains(line); }, 8000))
            return false;
        return QTest::qWaitFor(
            [&] {
                const auto &signature = m_stage.board->measuredSignature();
                // The family alone is not enough, since the pages could still be those of the
                // previous font. The signature has to end in the family they were measured with,
                // such as "#Brand Serif", or in a bare "#" for the default, and no measurement may
                // be under way.
                return m_stage.board->fontFamily() == family && signature &&
                       signature->endsWith(u'#' + family.value_or(QString())) && !m_stage.board->measuring();
            },
            5000);
    }

    // Builds the logged text including the closing quote, so the line for "Web Mono" does not
    // match one for "Web Mono Two". A load that ended without a font is logged with the family
    // null.
    static QString line(const QString &family, bool applied = true)
    {
        return QStringLiteral("🔤 ProductsCatalog font: \"") + family +
               (applied ? QStringLiteral("\" (applied)") : QStringLiteral("\" (stale, skipped)"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!m_serif.isEmpty() && !m_mono.isEmpty());
        QVERIFY(m_server.listen());
        QFile config(m_config.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("{\"webFontServiceUrl\": \"%1\"}")
                         .arg(m_server.baseUrl() + QStringLiteral("/css"))
                         .toUtf8());
        // Closing flushes the text to disk before load() reads the file by its name.
        config.close();
        AppConfig::resetForTests();
        // A false result counts as success here, hence the negation.
        QVERIFY(!AppConfig::load(config.fileName()));
    }
    void cleanupTestCase() { AppConfig::resetForTests(); }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
        // The folder lies inside the current world, so it has to be set again after each setUp().
        FontService::setDocumentsFolder(m_world.path(QStringLiteral("fonts")));
        FontService::resetForTests();
        GoogleFontService::resetForTests();
        m_fonts = std::make_unique<FontManager>();
        m_server.clearRoutes();
        m_server.clearLog();
        m_stage.setUp(&m_server, {});
        m_stage.fonts = m_fonts.get();
    }
    void cleanup()
    {
        m_stage.tearDown();
        m_fonts.reset();
        m_world.tearDown();
    }

    // The fetched column is the path that must turn up in the server's request log; it tells an
    // uploaded font from one of the web-font service.
    void aFontDrawsTheBoard_data()
    {
        QTest::addColumn<QString>("fontKeys");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("fetched");
        // Without a name in the design the last part of the path becomes the family:
        // /fonts/brand.ttf gives brand.ttf.
        QTest::newRow("an uploaded font named by its file") << "{\"fontPath\":\"/fonts/brand.ttf\"}"
                                                            << "brand.ttf"
                                                            << "/fonts/brand.ttf";
        QTest::newRow("an uploaded font under the design's name")
            << "{\"font\":\"Brand Serif\",\"fontPath\":\"/fonts/brand.ttf\"}"
            << "Brand Serif"
            << "/fonts/brand.ttf";
        QTest::newRow("a family of the web-font service") << "{\"font\":\"Web Mono\"}"
                                                          << "Web Mono"
                                                          << "/css";
        // "Web Mono Two" has no leading slash, so it is expected to be looked up at /css as a
        // family and not fetched as a file.
        QTest::newRow("a font path that is no server path names a web family") << "{\"fontPath\":\"Web Mono Two\"}"
                                                                               << "Web Mono Two"
                                                                               << "/css";
    }
    void aFontDrawsTheBoard()
    {
        QFETCH(QString, fontKeys);
        QFETCH(QString, family);
        QFETCH(QString, fetched);
        // Both font files are served in every row; only the design decides which one is asked for.
        m_server.setRoute("GET", QStringLiteral("/fonts/brand.ttf"), fontFile(m_serif));
        m_server.setRoute("GET", QStringLiteral("/fonts/web.ttf"), fontFile(m_mono));
        // The style sheet calls its family X while the rows expect the name from the design, so
        // the board must not take over the sheet's name.
        const QString css = QStringLiteral("@font-face { font-family: 'X'; font-style: normal; font-weight: 400; "
                                           "src: url(%1); }\n")
                                .arg(m_server.baseUrl() + QStringLiteral("/fonts/web.ttf"));
        m_server.setRoute("GET", QStringLiteral("/css"),
                          FakeResponse{200, css.toUtf8(), {{"Content-Type", "text/css"}}});

        const Json categories = menu({3, 2});
        // Drawn first and with the same categories, so that the font is the only difference
        // between the two shots.
        const QImage plain = defaultShot(categories);
        QVERIFY(!plain.isNull());

        QVERIFY(showMeasured(catalogue(kTheme, categories, fontDesign(Json::parse(fontKeys.toStdString())))));
        QVERIFY2(fontApplied(line(family), family), qPrintable(m_world.logText()));
        QVERIFY(!m_server.requests(fetched).isEmpty());
        QCOMPARE(m_stage.board->fontFamilyText(), family);
        // The family reaches the drawn texts.
        const auto headings = named(m_stage.board->pagesItem(), QStringLiteral("sectionHeading"));
        QVERIFY(!headings.isEmpty());
        // QFont::family() returns the name that was asked for, even if the text engine substitutes
        // another font. The pixel comparison below is what shows that the letters really changed.
        QCOMPARE(headings.front()->property("font").value<QFont>().family(), family);
        const QImage styled = m_stage.shot();
        QVERIFY2(differing(plain, styled) > 200, qPrintable(QString::number(differing(plain, styled))));
    }

    void aLateFontMeasuresAgain()
    {
        // The font arrives after the first measurement in the default family.
        m_server.setRoute("GET", QStringLiteral("/fonts/late.ttf"), fontFile(m_mono, 600));
        const Json object = catalogue(kTheme, menu({9, 9, 9, 9, 9, 6}),
                                      fontDesign({{"font", "Late Mono"}, {"fontPath", "/fonts/late.ttf"}}));
        QVERIFY(showMeasured(object));
        QVERIFY(!m_stage.board->fontFamily());
        // Kept as text, because the second measurement replaces the pages.
        const QString inDefault = describe(*m_stage.board->measuredPages());

        QVERIFY2(fontApplied(line(QStringLiteral("Late Mono")), QStringLiteral("Late Mono")),
                 qPrintable(m_world.logText()));
        const CatalogPages pages = *m_stage.board->measuredPages();
        // The wider family wraps more: the products flow differently.
        QVERIFY2(describe(pages) != inDefault, qPrintable(inDefault));
        for (int k = 0; k < int(pages.size()); ++k) {
            // Page items are numbered from 0 in the order of the measured pages, and each must
            // exist exactly once.
            const auto found = named(m_stage.board->pagesItem(), QStringLiteral("catalogPage") + QString::number(k));
            QCOMPARE(found.size(), 1);
            const QList<QQuickItem *> drawn = cards(found.front());
            QVERIFY(!drawn.isEmpty());
            for (QQuickItem *card : drawn) {
                // Maps the card's own rectangle, which starts at 0,0, into the page's coordinates,
                // so the offsets of the items between them are included.
                const QRectF box = card->mapRectToItem(found.front(), QRectF(QPointF(), card->size()));
                // A card that runs over the bottom would mean that the drawn text is taller than
                // the pages were measured for; half a pixel is left for rounding.
                QVERIFY2(box.bottom() <= found.front()->height() + 0.5, qPrintable(QString::number(box.bottom())));
            }
        }
    }

    void aLoadThatEndsUnderANewConfigurationIsSkipped_data()
    {
        QTest::addColumn<bool>("boardGone");
        QTest::newRow("a new configuration arrived") << false;
        QTest::newRow("the board is gone") << true;
    }
    void aLoadThatEndsUnderANewConfigurationIsSkipped()
    {
        QFETCH(bool, boardGone);
        // Each row loads under its own name, so the two loads cannot be mistaken for each other.
        const QString family = boardGone ? QStringLiteral("Gone Board Serif") : QStringLiteral("Slow Serif");
        m_server.setRoute("GET", QStringLiteral("/fonts/slow.ttf"), fontFile(m_serif, 400));
        const Json slow =
            catalogue(kTheme, menu({2}), fontDesign({{"font", family.toStdString()}, {"fontPath", "/fonts/slow.ttf"}}));
        // Only shown, not measured: the board has to be replaced or removed while the font is
        // still on its way.
        QVERIFY(m_stage.show(m_stage.args(slow, 1)));
        if (boardGone) {
            m_stage.view.reset();
            m_stage.board.reset();
        } else {
            // Generation 2 asks for no font, so the load started under generation 1 ends under a
            // configuration that does not want it.
            m_stage.board->update(m_stage.args(catalogue(kTheme, menu({2}), fontDesign(Json::object())), 2));
        }
        // This line is expected even with the board gone, and it marks the end of the load; only
        // after it does the missing "applied" line prove anything.
        QTRY_VERIFY_WITH_TIMEOUT(m_world.logText().contains(line(family, false)), 8000);
        QVERIFY(!m_world.logText().contains(line(family)));
        if (!boardGone)
            QVERIFY(!m_stage.board->fontFamily());
    }

    void aFontThatDoesNotArriveLeavesTheDefault_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the server has no such font") << 0 << 404 << "the text engine did not register the font";
        // The 1500 ms are the server's real delay. The ten seconds pass on the world's clock, so
        // the test does not sit through them.
        QTest::newRow("the font takes longer than ten seconds")
            << 1500 << 200 << "the font did not load within 10 seconds";
    }
    void aFontThatDoesNotArriveLeavesTheDefault()
    {
        QFETCH(int, delayMs);
        QFETCH(int, status);
        QFETCH(QString, reason);
        FakeResponse response = status == 200 ? fontFile(m_serif, delayMs) : FakeResponse::failure(status);
        m_server.setRoute("GET", QStringLiteral("/fonts/gone.ttf"), response);
        QVERIFY(m_stage.show(m_stage.args(
            catalogue(kTheme, menu({2}), fontDesign({{"font", "Gone Serif"}, {"fontPath", "/fonts/gone.ttf"}})))));
        if (delayMs > 0) {
            // The request has to reach the server first; otherwise the clock could be advanced
            // before the load has begun.
            QTRY_VERIFY(!m_server.requests(QStringLiteral("/fonts/gone.ttf")).isEmpty());
            // Tests both sides of the limit: one millisecond before it nothing is logged, and the
            // next one ends the wait.
            m_world.clock->advance(ProductsCatalogWidget::kFontWaitMs - 1);
            QVERIFY(!m_world.logText().contains(line(QStringLiteral("null"))));
            m_world.clock->advance(1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_world.logText().contains(line(QStringLiteral("null"))), 8000);
        QVERIFY(!m_stage.board->fontFamily());
        const QString failure = QStringLiteral("❌ ProductsCatalog font load failed for \"Gone Serif\" from ") +
                                m_server.baseUrl() + QStringLiteral("/fonts/gone.ttf: ") + reason;
        QVERIFY2(QString::fromUtf8(m_world.console).contains(failure), m_world.console.constData());
        // The developer console only: not a line of the log file.
        QVERIFY(!QString::fromUtf8(dayFilesText()).contains(QStringLiteral("ProductsCatalog font load failed")));

        if (delayMs > 0) {
            // It arrives after all: the next configuration draws in it at once.
            QTRY_VERIFY_WITH_TIMEOUT(m_fonts->isLoaded(QStringLiteral("Gone Serif")), 8000);
            // Counted before the update, so the comparison at the end shows that the second
            // configuration fetched nothing.
            const int fetched = m_server.requests(QStringLiteral("/fonts/gone.ttf")).size();
            m_stage.board->update(m_stage.args(
                catalogue(kTheme, menu({2}), fontDesign({{"font", "Gone Serif"}, {"fontPath", "/fonts/gone.ttf"}})),
                2));
            QTRY_VERIFY(m_world.logText().contains(line(QStringLiteral("Gone Serif"))));
            QCOMPARE(m_stage.board->fontFamilyText(), QStringLiteral("Gone Serif"));
            QCOMPARE(m_server.requests(QStringLiteral("/fonts/gone.ttf")).size(), fetched);
        }
    }
};

QTEST_MAIN(TestCatalogBoardFonts)
#include "tst_catalogboardfonts.moc"
