// Playlists on the staged player on a real display (PLAYER_TEST_XVFB) against the fake management
// server: three pictures, a video and a template in order, each for its time, cycle after cycle;
// the eight transitions; no black frame across a change; the files cached in the background within
// the transfer limit; the records of the playlist and its items reaching the server; and, after a
// restart with the server gone, the whole playlist from the cache. Pixels come from the player's
// frame log (PLAYER_BENCH_FRAMES_POINTS): a few points of every frame it draws. The test functions
// run in order on the one player.
#include <QtTest>

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <ctime>
#include <memory>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/stagedscreen.h"
#include "fakes/testsupport.h"

namespace {

using Json = nlohmann::ordered_json;

// Each download of the media cache is answered this long after it was asked for: the playlist
// plays from the network meanwhile.
constexpr int kDownloadDelayMs = 4000;

// Sampled points of the 1920x1080 screen: a grid of 5 x 3, the centre among them.
const QList<QPoint> kPoints = [] {
    QList<QPoint> points;
    for (int y : {100, 540, 980}) {
        for (int x : {100, 530, 960, 1390, 1820})
            points << QPoint(x, y);
    }
    return points;
}();
enum Point { corner = 0, top = 2, left = 5, centre = 7, right = 9, bottom = 12, none = -1 };

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kVideo(255, 255, 0), kTemplate(0xd0, 0x40, 0xd0);

struct Frame {
    double ms = 0;
    QList<QColor> at;
};

bool near(const QColor &a, const QColor &b, int tolerance = 40)
{
    return colourNear(a, b, tolerance);
}

bool dark(const QColor &c)
{
    return c.red() < 40 && c.green() < 40 && c.blue() < 40;
}

bool all(const Frame &frame, const QColor &colour)
{
    return std::all_of(frame.at.begin(), frame.at.end(), [&](const QColor &c) { return near(c, colour); });
}

// Black or empty: the centre, or a third of the screen, near black.
bool blackFrame(const Frame &frame)
{
    const auto count = std::count_if(frame.at.begin(), frame.at.end(), dark);
    return dark(frame.at.at(centre)) || count * 3 > frame.at.size();
}

QString describe(const Frame &frame)
{
    QStringList colours;
    for (const QColor &c : frame.at)
        colours << c.name();
    return QString::number(frame.ms, 'f', 0) + QLatin1Char(' ') + colours.join(u' ');
}

Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

Json picture(const char *id, int order, int seconds, const char *file)
{
    Json entry;
    entry["playlistItemId"] = std::string("item-") + id;
    entry["order"] = order;
    entry["durationSeconds"] = seconds;
    entry["objectType"] = "media";
    entry["assignedObject"] = {{"mediaId", id},
                               {"name", id},
                               {"contentType", "image/png"},
                               {"mediaType", "image"},
                               {"filePath", std::string("/media/") + file}};
    return entry;
}

Json playlistObject(const QString &id, const QString &method, double seconds, const Json &entries)
{
    Json object;
    object["playlistId"] = id.toStdString();
    object["name"] = ("Playlist " + id).toStdString();
    object["publishedRefId"] = ("ref-" + id).toStdString();
    object["transitionMethod"] = method.toStdString();
    object["transitionDuration"] = seconds;
    object["playlistItems"] = entries;
    return object;
}

// The main playlist: its entries out of order; the video lasts its own three seconds, not the nine
// of its entry. The template comes first: it has no file, so the first caching pass defers none.
Json mainPlaylist()
{
    Json video = parse(R"({'playlistItemId':'item-vid','order':7,'durationSeconds':9,'objectType':'media',
      'assignedObject':{'mediaId':'m-vid','name':'Clip','contentType':'video/mp4','mediaType':'video',
        'filePath':'/media/clip.mp4','durationInSeconds':3}})");
    Json design = parse(R"({'playlistItemId':'item-tpl','order':0,'durationSeconds':2,'objectType':'template',
      'assignedObject':{'templateId':'tpl-1','templateName':'Design','publishedRefId':'ref-tpl',
        'screenSettings':{'aspectRatio':'16:9','backgroundColor':'#d040d0'},
        'templateElements':[{'templateElementId':'box','elementType':'container','elementData':{'left':40,
          'top':30,'width':20,'height':15,'backgroundColor':'#ffffff'}}]}})");
    Json entries = Json::array();
    entries.push_back(design);
    entries.push_back(picture("m-green", 2, 2, "green.png"));
    entries.push_back(video);
    entries.push_back(picture("m-red", 1, 3, "red.png"));
    entries.push_back(picture("m-blue", 3, 2, "blue.png"));
    return playlistObject(QStringLiteral("pl-main"), QStringLiteral("fade"), 1, entries);
}

// The main playlist's items in play order: colour and the time from its arrival to the next one's,
// its effective duration less the lead of the next transition (half a transition, and 0.9 s more
// after a video).
struct Expected {
    QColor colour;
    double periodMs;
};
const QList<Expected> kMainOrder = {
    {kTemplate, 2000 - 500}, {kRed, 3000 - 500}, {kGreen, 2000 - 500}, {kBlue, 2000 - 500}, {kVideo, 3000 - 1400}};

} // namespace

class TestPlaylistOnScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<StagedPlayer> m_player;
    QString m_frameLog;
    bool m_anyFailed = false;
    // Downloads of the media cache: asked for, being answered now, the most at once, answered.
    QStringList m_downloadsAsked;
    int m_downloadsInFlight = 0;
    int m_mostInFlight = 0;
    double m_firstDownloadAnsweredMs = -1;

    static QString tail(const QString &text) { return text.right(3000); }

    // The frame log's clock (CLOCK_MONOTONIC).
    static double nowMs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    }

    QByteArray mediaBytes(const QString &file) const
    {
        QFile source(m_media.filePath(file));
        return source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    }

    bool savePicture(const QString &file, const QColor &colour)
    {
        QImage image(QSize(1280, 720), QImage::Format_RGB32);
        image.fill(colour);
        return image.save(m_media.filePath(file));
    }

    // Frames drawn since `since` (monotonic milliseconds).
    QList<Frame> frames(double since) const
    {
        QList<Frame> out;
        QFile file(m_frameLog);
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() != kPoints.size() + 1)
                continue;
            Frame frame;
            bool ok = false;
            frame.ms = fields.at(0).toDouble(&ok);
            if (!ok || frame.ms < since)
                continue;
            for (qsizetype i = 1; i < fields.size(); ++i)
                frame.at << QColor(QString::fromLatin1(fields.at(i)));
            out << frame;
        }
        return out;
    }

    // The items shown whole, in turn, from `since` on: each arrival (first frame wholly in the
    // item's colour) with its index in `order`. Waits until `count` arrivals were seen.
    struct Arrival {
        int item;
        double ms;
        qsizetype frame;
    };
    QList<Arrival> arrivals(double since, const QList<QColor> &order, int count, int timeoutMs, QList<Frame> *seen)
    {
        QList<Arrival> out;
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            *seen = frames(since);
            out.clear();
            int shown = -1;
            for (qsizetype f = 0; f < seen->size(); ++f) {
                for (int i = 0; i < order.size(); ++i) {
                    if (i != shown && all(seen->at(f), order.at(i))) {
                        out.append({i, seen->at(f).ms, f});
                        shown = i;
                    }
                }
            }
            if (out.size() >= count)
                return out;
            QTest::qWait(250);
        }
        return out;
    }

    void serve()
    {
        m_server = pairedScreenServer();
        QVERIFY(m_server);
        m_server->setRoute("GET", QStringLiteral("/media/**"), [this](const FakeRequest &request) {
            // The media cache's downloads name the tenant; views reading the network do not.
            const bool download = request.hasHeader("X-Tenant-ID");
            const QString file = request.decodedPath().mid(QStringLiteral("/media/").size());
            if (!QFileInfo(m_media.filePath(file)).isFile())
                return FakeResponse::failure(404, QStringLiteral("Gone"));
            FakeResponse response;
            response.body = mediaBytes(file);
            response.headers.emplaceBack("Content-Type",
                                         file.endsWith(QLatin1String(".mp4")) ? "video/mp4" : "image/png");
            if (download) {
                m_downloadsAsked << file;
                m_mostInFlight = std::max(m_mostInFlight, ++m_downloadsInFlight);
                response.delayMs = kDownloadDelayMs;
            }
            return response;
        });
        connect(m_server.get(), &FakeManagementServer::requestAnswered, this, [this](const FakeRequest &request, int) {
            if (!request.path.startsWith(QStringLiteral("/media/")) || !request.hasHeader("X-Tenant-ID"))
                return;
            --m_downloadsInFlight;
            if (m_firstDownloadAnsweredMs < 0)
                m_firstDownloadAnsweredMs = nowMs();
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        QVERIFY(savePicture(QStringLiteral("red.png"), kRed));
        QVERIFY(savePicture(QStringLiteral("green.png"), kGreen));
        QVERIFY(savePicture(QStringLiteral("blue.png"), kBlue));
        QVERIFY(savePicture(QStringLiteral("single.png"), kGreen));
        const QString failed =
            ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("color=c=0xffff00:s=640x360:r=25:d=4"), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p"), QStringLiteral("clip.mp4")},
                   m_media.path());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        serve();
        m_server->setAssignment(kStagedScreenId,
                                assignmentOf(QStringLiteral("playlist"), QStringLiteral("pl-main"), mainPlaylist()));
        m_player = std::make_unique<StagedPlayer>(m_server->port());
        m_frameLog = m_media.filePath(QStringLiteral("frames.txt"));
        QStringList points;
        for (const QPoint &p : kPoints)
            points << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        m_player->setEnvironment(QStringLiteral("PLAYER_BENCH_FRAMES"), m_frameLog);
        m_player->setEnvironment(QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), points.join(u' '));
        m_player->start();
    }

    void cleanupTestCase()
    {
        if (!m_player)
            return;
        m_player->stop();
        if (m_anyFailed) {
            QFile log(outputDir() + QStringLiteral("/playlistonscreen.log"));
            if (log.open(QIODevice::WriteOnly))
                log.write(m_player->runLog().toUtf8());
        }
    }

    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        m_anyFailed = true;
        QFile::remove(outputDir() + QStringLiteral("/playlistonscreen_frames.txt"));
        QFile::copy(m_frameLog, outputDir() + QStringLiteral("/playlistonscreen_frames.txt"));
    }

    // Two cycles and the start of a third, in order and in time, with no black frame between the
    // first item's arrival and the last change.
    void playsInOrderCycleAfterCycle()
    {
        QList<QColor> order;
        for (const Expected &item : kMainOrder)
            order << item.colour;
        QList<Frame> seen;
        const QList<Arrival> shown = arrivals(0, order, 11, 90'000, &seen);
        QStringList sequence;
        for (const Arrival &a : shown)
            sequence << QStringLiteral("%1@%2").arg(a.item).arg(a.ms - shown.first().ms, 0, 'f', 0);
        QVERIFY2(shown.size() >= 11, qPrintable(sequence.join(u' ') + QLatin1Char('\n') + tail(m_player->output())));
        for (qsizetype i = 0; i < shown.size(); ++i)
            QVERIFY2(shown.at(i).item == i % order.size(), qPrintable(sequence.join(u' ')));

        // An arrival is seen a frame or two late on a busy machine, and a little later for some
        // colours than for others as they fade in.
        constexpr double kSlackMs = 800;
        // Items are timed from the build of their views. The video's view waits for its first
        // frame before it comes in (at most 8 s from the network, 1–2 s from a file under load); when that
        // and the transition take longer than its period, the next item follows at its arrival. So
        // the video and the item before it are checked together.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
            const Expected &item = kMainOrder.at(shown.at(i).item);
            const bool toVideo = kMainOrder.at(shown.at(i + 1).item).colour == kVideo;
            if (item.colour == kVideo)
                continue;
            if (toVideo && i + 2 >= shown.size())
                break;
            const double period = shown.at(i + (toVideo ? 2 : 1)).ms - shown.at(i).ms;
            const double wants = item.periodMs + (toVideo ? kMainOrder.at(shown.at(i + 1).item).periodMs : 0);
            const double longest = toVideo ? item.periodMs + 1000 + (i < 5 ? 8000 : 2500) + kSlackMs : wants + kSlackMs;
            QVERIFY2(period >= wants - kSlackMs && period <= longest,
                     qPrintable(QStringLiteral("item %1 (with the video: %2) for %3 ms, wants %4 to %5: ")
                                    .arg(shown.at(i).item)
                                    .arg(toVideo)
                                    .arg(period, 0, 'f', 0)
                                    .arg(wants)
                                    .arg(longest) +
                                sequence.join(u' ')));
        }

        for (qsizetype f = shown.first().frame; f <= shown.last().frame; ++f)
            QVERIFY2(!blackFrame(seen.at(f)), qPrintable(describe(seen.at(f))));
    }

    // The files came in the background while the list played from the network, no more of them at
    // once than the limit the player logged, and later passes play them from the cache.
    void precachesInBackgroundWithinLimits()
    {
        for (const QString &file : {QStringLiteral("red.png"), QStringLiteral("green.png"), QStringLiteral("blue.png"),
                                    QStringLiteral("clip.mp4")})
            QTRY_VERIFY2_WITH_TIMEOUT(m_player->cacheHolds(mediaBytes(file)), qPrintable(file), 45'000);
        const QString log = m_player->runLog();
        static const QRegularExpression pass(
            QStringLiteral("⬇️ Downloading (\\d+) items \\((\\d+) concurrent max\\)"));
        int cap = 0;
        for (auto it = pass.globalMatch(log); it.hasNext();)
            cap = std::max(cap, it.next().captured(2).toInt());
        QVERIFY2(cap >= 1, qPrintable(tail(log)));
        QVERIFY2(m_mostInFlight <= cap, qPrintable(QStringLiteral("%1 downloads at once, limit %2: %3")
                                                       .arg(m_mostInFlight)
                                                       .arg(cap)
                                                       .arg(m_downloadsAsked.join(u','))));
        // Nothing fetched twice: what is cached stays cached.
        QCOMPARE(m_downloadsAsked.count(QStringLiteral("green.png")), 1);
        QVERIFY(m_downloadsAsked.count(QStringLiteral("clip.mp4")) == 1);

        // Before the first download was in, items had come and gone from the network.
        QVERIFY(m_firstDownloadAnsweredMs > 0);
        QList<Frame> seen;
        const QList<QColor> first = {kTemplate, kRed};
        const QList<Arrival> early = arrivals(0, first, 2, 1000, &seen);
        QVERIFY(early.size() >= 2);
        QVERIFY2(early.at(1).ms < m_firstDownloadAnsweredMs,
                 qPrintable(QStringLiteral("red at %1, first download at %2")
                                .arg(early.at(1).ms, 0, 'f', 0)
                                .arg(m_firstDownloadAnsweredMs, 0, 'f', 0)));
        QVERIFY(log.contains(QStringLiteral("'m-red' source=filePath playback=NETWORK")));
        QTRY_VERIFY_WITH_TIMEOUT(m_player->runLog().contains(QStringLiteral("'m-red' source=filePath playback=LOCAL")),
                                 20'000);
        QTRY_VERIFY_WITH_TIMEOUT(m_player->runLog().contains(QStringLiteral("'Clip' source=filePath playback=LOCAL")),
                                 20'000);
    }

    // After a restart with the server gone, the stored playlist plays whole from the cache.
    void playsFromCacheOffline()
    {
        QList<QColor> order;
        for (const Expected &item : kMainOrder)
            order << item.colour;
        QList<Frame> seen;
        const quint16 port = m_server->port();
        m_player->stop();
        m_server->close();

        const double restarted = nowMs();
        m_player->start();
        const QList<Arrival> shown = arrivals(restarted, order, 6, 60'000, &seen);
        const QString log = m_player->runLog();
        const QString output = tail(m_player->output());
        m_player->stop();
        // Back online for what follows, whatever this test finds.
        QVERIFY(m_server->listen(port));
        const double online = nowMs();
        m_player->start();

        QStringList sequence;
        for (const Arrival &a : shown)
            sequence << QStringLiteral("%1@%2").arg(a.item).arg(a.ms - restarted, 0, 'f', 0);
        QVERIFY2(shown.size() >= 6, qPrintable(sequence.join(u' ') + QLatin1Char('\n') + output));
        for (qsizetype i = 0; i < shown.size(); ++i)
            QVERIFY2(shown.at(i).item == i % order.size(), qPrintable(sequence.join(u' ')));
        for (qsizetype f = shown.first().frame; f <= shown.last().frame; ++f)
            QVERIFY2(!blackFrame(seen.at(f)), qPrintable(describe(seen.at(f))));
        for (const char *name : {"m-red", "m-green", "m-blue", "Clip"}) {
            const QString item = QStringLiteral("'%1' source=filePath playback=").arg(QLatin1String(name));
            QVERIFY2(log.contains(item + QStringLiteral("LOCAL")) && !log.contains(item + QStringLiteral("NETWORK")),
                     name);
        }

        // A whole pass online, whose records the last test wants.
        QVERIFY(arrivals(online, order, 6, 60'000, &seen).size() >= 6);
    }

    void transitions_data()
    {
        QTest::addColumn<QString>("method");
        // The point that shows the new item whole before the other one does (none: no order).
        QTest::addColumn<int>("early");
        QTest::addColumn<int>("late");
        // The centre shows both items mixed at some frame.
        QTest::addColumn<bool>("centreMixes");
        // Every point shows the same colour in every frame.
        QTest::addColumn<bool>("uniform");
        QTest::newRow("fade") << QStringLiteral("fade") << int(none) << int(none) << true << true;
        QTest::newRow("slide") << QStringLiteral("slide") << int(right) << int(left) << false << false;
        QTest::newRow("slide_left") << QStringLiteral("slide_left") << int(left) << int(right) << false << false;
        QTest::newRow("slide_up") << QStringLiteral("slide_up") << int(bottom) << int(top) << false << false;
        QTest::newRow("slide_down") << QStringLiteral("slide_down") << int(top) << int(bottom) << false << false;
        QTest::newRow("scale") << QStringLiteral("scale") << int(centre) << int(corner) << false << false;
        QTest::newRow("scale_fade") << QStringLiteral("scale_fade") << int(none) << int(none) << true << false;
        QTest::newRow("rotation") << QStringLiteral("Rotation") << int(none) << int(none) << true << false;
    }

    // A change from red to blue, frame by frame: the shape of each transition, and never a black
    // or empty frame.
    void transitions()
    {
        QFETCH(QString, method);
        QFETCH(int, early);
        QFETCH(int, late);
        QFETCH(bool, centreMixes);
        QFETCH(bool, uniform);
        const QString id = QStringLiteral("pl-t-") + method;
        // Green marks the new list: the one before goes on for a moment under the new one.
        Json entries = Json::array();
        entries.push_back(picture("m-green", 1, 2, "green.png"));
        entries.push_back(picture("m-red", 2, 4, "red.png"));
        entries.push_back(picture("m-blue", 3, 4, "blue.png"));
        const double since = nowMs();
        assignContent(*m_server, assignmentOf(QStringLiteral("playlist"), id, playlistObject(id, method, 2, entries)));
        if (QTest::currentTestFailed())
            return;

        QList<Frame> seen;
        qsizetype from = -1, to = -1;
        QDeadlineTimer deadline(20'000);
        while (!deadline.hasExpired() && to < 0) {
            QTest::qWait(250);
            seen = frames(since);
            qsizetype green = -1, red = -1;
            for (qsizetype f = 0; f < seen.size() && to < 0; ++f) {
                if (green < 0) {
                    if (all(seen.at(f), kGreen))
                        green = f;
                } else if (all(seen.at(f), kRed)) {
                    red = f;
                } else if (red >= 0 && all(seen.at(f), kBlue)) {
                    from = red;
                    to = f;
                }
            }
        }
        QVERIFY2(to > 0,
                 qPrintable(QString::number(seen.size()) + QStringLiteral(" frames\n") + tail(m_player->output())));
        QStringList change;
        for (qsizetype f = from; f <= to; ++f)
            change << describe(seen.at(f));
        const QString frameText = change.join(u'\n');
        // Two seconds long, so even a loaded machine draws a few frames in between; a cut draws none.
        QVERIFY2(to - from >= 3, qPrintable(QStringLiteral("a cut, not a transition:\n") + frameText));

        const auto arrival = [&](int point) {
            for (qsizetype f = from; f <= to; ++f) {
                if (near(seen.at(f).at.at(point), kBlue))
                    return seen.at(f).ms;
            }
            return seen.at(to).ms;
        };
        bool mixed = false;
        bool sameEverywhere = true;
        for (qsizetype f = from; f <= to; ++f) {
            const Frame &frame = seen.at(f);
            QVERIFY2(!blackFrame(frame), qPrintable(frameText));
            const QColor c = frame.at.at(centre);
            // Both items through each other; an item fading alone fades towards the white behind.
            mixed = mixed || (c.red() - c.green() > 40 && c.blue() - c.green() > 40);
            for (const QColor &other : frame.at)
                sameEverywhere = sameEverywhere && near(other, c, 30);
        }
        QVERIFY2(mixed == centreMixes, qPrintable(frameText));
        QVERIFY2(sameEverywhere == uniform, qPrintable(frameText));
        if (early != none)
            QVERIFY2(arrival(early) < arrival(late), qPrintable(frameText));
        QVERIFY2(m_player->runLog().contains(QStringLiteral("🎬 Running transition: method=") + method.toLower() +
                                             QStringLiteral(" durationMs=2000")),
                 qPrintable(tail(m_player->runLog())));
    }

    // The records of the playlists and their items reach the server when the session ends, here at
    // once by turning the screen to a queue screen. A single-item playlist makes a playlist record
    // and an item record in every cycle.
    void recordsReachServer()
    {
        Json entries = Json::array();
        entries.push_back(picture("m-single", 1, 2, "single.png"));
        const double since = nowMs();
        assignContent(*m_server,
                      assignmentOf(QStringLiteral("playlist"), QStringLiteral("pl-single"),
                                   playlistObject(QStringLiteral("pl-single"), QStringLiteral("fade"), 0, entries)));
        if (QTest::currentTestFailed())
            return;
        QList<Frame> seen;
        QVERIFY(!arrivals(since, {kGreen}, 1, 20'000, &seen).isEmpty());
        // Three cycles of two seconds.
        QTest::qWait(6500);

        assignQueueScreen(*m_server);
        if (QTest::currentTestFailed())
            return;

        struct Want {
            const char *contentId;
            const char *contentType;
            const char *parentId; // nullptr: no parent
            int atLeast;
            int minSeconds;
        };
        const QList<Want> wanted = {
            // A whole pass of the main list, about 9 s, after the last start.
            {"pl-main", "playlist", nullptr, 1, 7},
            {"m-red", "media", "pl-main", 1, 1},
            {"m-green", "media", "pl-main", 1, 1},
            {"m-blue", "media", "pl-main", 1, 1},
            {"tpl-1", "template", "pl-main", 1, 1},
            // The video records itself, as part of the playlist.
            {"m-vid", "media", "pl-main", 1, 1},
            {"pl-single", "playlist", nullptr, 3, 1},
            {"m-single", "media", "pl-single", 3, 1},
        };
        const auto count = [&](const Want &want) {
            const auto bodies = playbackEvents(*m_server);
            return std::count_if(bodies.begin(), bodies.end(), [&](const Json &body) {
                const Json parent = want.parentId ? Json(want.parentId) : Json(nullptr);
                const Json parentType = want.parentId ? Json("playlist") : Json(nullptr);
                return body.value("contentId", "") == want.contentId &&
                       body.value("contentType", "") == want.contentType &&
                       body.value("parentContentId", Json()) == parent &&
                       body.value("parentContentType", Json()) == parentType &&
                       body.value("endTime", Json()).is_string() && body.value("duration", 0) >= want.minSeconds;
            });
        };
        const auto missing = [&] {
            for (const Want &want : wanted) {
                if (count(want) < want.atLeast)
                    return QString::fromLatin1(want.contentId);
            }
            return QString();
        };
        const auto listing = [&] {
            QStringList lines;
            for (const Json &body : playbackEvents(*m_server))
                lines << QString::fromStdString(body.dump());
            return lines.join(u'\n');
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            missing().isEmpty(),
            qPrintable(QStringLiteral("too few records of ") + missing() + QStringLiteral(" in:\n") + listing()),
            20'000);
    }
};

QTEST_GUILESS_MAIN(TestPlaylistOnScreen)
#include "tst_playlistonscreen.moc"
