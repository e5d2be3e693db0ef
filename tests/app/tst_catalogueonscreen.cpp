// Menu boards on the staged player on a real display (PLAYER_TEST_XVFB) against the fake management
// server: a "productcatalog" widget fills the screen on each background (a colour, a left-to-right
// gradient, a cached picture covering the board, a silent full-HD video that starts again at its
// end, on the real libmpv), alike on the player's own snapshot (PLAYER_BENCH_SNAPSHOT) and on the
// screenshots it uploads; a configuration without day parts is the empty board. The board also plays
// as a playlist item and as a schedule item, and from the cache after a restart with the server gone.
#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "fakes/cataloguemenu.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/stagedscreen.h"
#include "fakes/testsupport.h"

namespace {

using Json = nlohmann::ordered_json;

const QColor kColour(40, 120, 200);
const QColor kLeft(220, 40, 40);
const QColor kRight(40, 40, 220);
const QColor kTop(240, 160, 20);
const QColor kBottom(30, 160, 90);
const QColor kFirst(200, 60, 160);
const QColor kSecond(60, 200, 200);

// What the screen shows: empty when it does, else why not.
using Check = std::function<QString(const QImage &)>;

// The share of points of a grid below the header where the colour the rule wants is seen.
QString gridCheck(const QImage &image, const std::function<QColor(int x, int y)> &wanted, const QString &what)
{
    int matching = 0, count = 0;
    QString first;
    for (int y = 240; y < image.height(); y += 60) {
        for (int x = 10; x < image.width(); x += 60) {
            const QColor want = wanted(x, y);
            const QColor seen = image.pixelColor(x, y);
            ++count;
            if (colourNear(seen, want, 36))
                ++matching;
            else if (first.isEmpty())
                first = QStringLiteral("(%1, %2) is %3, wants %4").arg(x).arg(y).arg(seen.name(), want.name());
        }
    }
    if (matching >= count * 95 / 100)
        return {};
    return QStringLiteral("%1: %2 of %3 points; first miss %4").arg(what).arg(matching).arg(count).arg(first);
}

Check solid(const QColor &colour)
{
    return [colour](const QImage &image) {
        return gridCheck(
            image, [colour](int, int) { return colour; }, QStringLiteral("plain ") + colour.name());
    };
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

Check gradient(const QColor &left, const QColor &right)
{
    return [left, right](const QImage &image) {
        const double width = image.width() - 1;
        return gridCheck(
            image, [&](int x, int) { return mix(left, right, x / width); }, QStringLiteral("gradient"));
    };
}

// A square picture of two halves, covering the screen: scaled to its width, its middle shown, so both
// halves reach the left and right edges.
Check coveringHalves(const QColor &top, const QColor &bottom)
{
    return [top, bottom](const QImage &image) {
        return gridCheck(
            image,
            [&](int, int y) {
                if (std::abs(y - image.height() / 2) < 20)
                    return QColor(image.pixelColor(0, y)); // the edge between the halves
                return y < image.height() / 2 ? top : bottom;
            },
            QStringLiteral("picture"));
    };
}

QByteArray halvesPng(const QColor &top, const QColor &bottom)
{
    QImage image(1000, 1000, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 1000, 500, top);
    painter.fillRect(0, 500, 1000, 500, bottom);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A board with no products: what shows below its header is its background.
CatalogueMenu bareMenu(const Json &background)
{
    CatalogueMenu menu;
    menu.categories = 0;
    menu.title = QString();
    menu.background = background;
    return menu;
}

Json widgetAssignment(const CatalogueMenu &menu)
{
    return assignmentOf(QStringLiteral("widget"), QStringLiteral("menu-1"), catalogueWidget(menu));
}

Json playlistAssignment(const CatalogueMenu &menu)
{
    Json entry;
    entry["playlistItemId"] = "item-menu";
    entry["order"] = 0;
    entry["durationSeconds"] = 30;
    entry["objectType"] = "widget";
    entry["assignedObject"] = catalogueWidget(menu);
    Json object;
    object["playlistId"] = "pl-menu";
    object["name"] = "Menus";
    object["publishedRefId"] = "ref-pl-menu";
    object["transitionMethod"] = "none";
    object["transitionDuration"] = 0;
    object["playlistItems"] = Json::array({entry});
    return assignmentOf(QStringLiteral("playlist"), QStringLiteral("pl-menu"), object);
}

// A weekly item open all day, shown by the schedule player itself (an undated one would rotate in its
// nested playlist player).
Json scheduleAssignment(const CatalogueMenu &menu)
{
    Json item;
    item["scheduleItemId"] = "item-menu";
    item["title"] = "Menu";
    item["activeScheduleType"] = 1;
    item["objectType"] = "widget";
    item["assignedObject"] = catalogueWidget(menu);
    item["durationInSeconds"] = 600;
    item["activeDays"] = Json::array();
    item["timeRanges"] = Json::array({{{"startTime", "00:00:00"}, {"endTime", "23:59:59"}}});
    Json object;
    object["scheduleId"] = "sched-menu";
    object["name"] = "Menus";
    object["publishedRefId"] = "ref-sched-menu";
    object["scheduleItems"] = Json::array({item});
    return assignmentOf(QStringLiteral("schedule"), QStringLiteral("sched-menu"), object);
}

} // namespace

Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(Check)

class TestCatalogueOnScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;
    QByteArray m_picture;

    static QString tail(const StagedPlayer &player) { return player.runLog().right(3000); }

    // The look on the snapshot, then on an uploaded screenshot.
    static void seenOnBoth(FakeManagementServer &server, StagedPlayer &player, const Check &check, const QString &tag)
    {
        ScreenPictures pictures(server, player, QStringLiteral("catalogue"));
        QString why;
        QVERIFY2(!pictures.until(ScreenSource::snapshot, check, &why, tag + QStringLiteral("_snapshot_")).isNull(),
                 qPrintable(why + QLatin1Char('\n') + tail(player)));
        QVERIFY2(!pictures.until(ScreenSource::screenshot, check, &why, tag + QStringLiteral("_screenshot_")).isNull(),
                 qPrintable(why + QLatin1Char('\n') + tail(player)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_picture = halvesPng(kTop, kBottom);
        QVERIFY(writeFile(m_media.filePath(QStringLiteral("halves.png")), m_picture));
        // Two seconds of each colour: the loop shows the first again after the second.
        const QString failed = makeBackgroundClip(m_media.path(), QStringLiteral("loop.mp4"), {kFirst, kSecond}, 2);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void boardFillsTheScreen_data()
    {
        QTest::addColumn<Json>("assignment");
        QTest::addColumn<Check>("check");
        QTest::newRow("colour") << widgetAssignment(bareMenu(colourBackground(kColour))) << solid(kColour);
        QTest::newRow("left-to-right gradient")
            << widgetAssignment(bareMenu(gradientBackground(kLeft, kRight))) << gradient(kLeft, kRight);
        CatalogueMenu empty;
        empty.withDayParts = false;
        QTest::newRow("no day parts: the empty board on its white page") << widgetAssignment(empty) << solid(Qt::white);
    }
    void boardFillsTheScreen()
    {
        QFETCH(Json, assignment);
        QFETCH(Check, check);
        const auto server = pairedScreenServer();
        QVERIFY(server);
        server->setAssignment(kStagedScreenId, assignment);
        StagedPlayer player(server->port());
        player.start();
        seenOnBoth(*server, player, check, QString::fromUtf8(QTest::currentDataTag()).left(8));
        player.stop();
    }

    // The picture covers the board from the network while the cache fetches it, then from the cache's
    // copy after a restart.
    void cachedPictureCoversTheBoard()
    {
        const auto server = pairedScreenServer();
        QVERIFY(server);
        server->setStaticDir(m_media.path(), QStringLiteral("/media"));
        server->setAssignment(kStagedScreenId,
                              widgetAssignment(bareMenu(pictureBackground(QStringLiteral("/media/halves.png")))));
        StagedPlayer player(server->port());
        player.start();
        seenOnBoth(*server, player, coveringHalves(kTop, kBottom), QStringLiteral("picture"));
        QTRY_VERIFY_WITH_TIMEOUT(player.cacheHolds(m_picture), 20'000);
        player.stop();

        player.start();
        seenOnBoth(*server, player, coveringHalves(kTop, kBottom), QStringLiteral("cached"));
        QVERIFY2(player.runLog().contains(QStringLiteral("✅ Using locally cached file")), qPrintable(tail(player)));
        player.stop();
    }

    // The silent clip plays on the real engine and starts again at its end: its first colour comes
    // back after its second.
    void videoLoopsOnTheBoard()
    {
        const auto server = pairedScreenServer();
        QVERIFY(server);
        server->setStaticDir(m_media.path(), QStringLiteral("/media"));
        server->setAssignment(kStagedScreenId,
                              widgetAssignment(bareMenu(videoBackground(QStringLiteral("/media/loop.mp4")))));
        StagedPlayer player(server->port());
        player.start();
        seenOnBoth(*server, player, solid(kFirst), QStringLiteral("video"));
        ScreenPictures pictures(*server, player, QStringLiteral("catalogue"));
        QString why;
        for (const QColor &colour : {kSecond, kFirst, kSecond}) {
            QVERIFY2(
                !pictures.until(ScreenSource::snapshot, solid(colour), &why, QStringLiteral("loop_"), 12'000).isNull(),
                qPrintable(why + QLatin1Char('\n') + tail(player)));
        }
        QVERIFY2(!player.runLog().contains(QStringLiteral("❌ Catalog background video")), qPrintable(tail(player)));
        player.stop();
    }

    // As a playlist item and as a schedule item, then from the cache with the server gone.
    void boardPlaysInContainers_data()
    {
        QTest::addColumn<Json>("assignment");
        const CatalogueMenu menu = bareMenu(pictureBackground(QStringLiteral("media/halves.png")));
        QTest::newRow("playlist item") << playlistAssignment(menu);
        QTest::newRow("schedule item") << scheduleAssignment(menu);
    }
    void boardPlaysInContainers()
    {
        QFETCH(Json, assignment);
        const auto server = pairedScreenServer();
        QVERIFY(server);
        server->setStaticDir(m_media.path(), QStringLiteral("/media"));
        server->setAssignment(kStagedScreenId, assignment);
        StagedPlayer player(server->port());
        player.start();
        seenOnBoth(*server, player, coveringHalves(kTop, kBottom), QStringLiteral("container"));
        QTRY_VERIFY_WITH_TIMEOUT(player.cacheHolds(m_picture), 20'000);
        player.stop();

        server->close();
        player.start();
        ScreenPictures pictures(*server, player, QStringLiteral("catalogue"));
        QString why;
        QVERIFY2(
            !pictures.until(ScreenSource::snapshot, coveringHalves(kTop, kBottom), &why, QStringLiteral("offline_"))
                 .isNull(),
            qPrintable(why + QLatin1Char('\n') + tail(player)));
        player.stop();
    }
};

QTEST_GUILESS_MAIN(TestCatalogueOnScreen)
#include "tst_catalogueonscreen.moc"
