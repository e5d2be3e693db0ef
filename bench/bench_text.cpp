// Text figures of the staged player against the fake management server, on an Xvfb of its own:
// - a screen of two marquees and a news ticker over a feed of this process, 30 s: the player's CPU
//   and the frames shown against the refreshes of the window (there is no peer to compare with);
// - a template of 40 text elements in four fonts that the player downloads from the fake server:
//   the time from the assignment's arrival to the first frame that shows every element, with the
//   font cache empty and then filled.
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QGuiApplication>
#include <QRawFont>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unistd.h>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

// Length of the measured part of the marquee run. The heading in marquees() and the file's
// introduction say 30 s in words, so they have to be changed along with this.
constexpr int kWindowMs = 30'000;
// An assumed rate, not one read from the display: both the expected frame count and the gaps in
// marquees() are worked out from it.
constexpr double kRefreshHz = 60;
// The size against which design percentages and screen pixels are converted, in both directions:
// cellBox() goes from percent to pixels, textAssignment() back again.
constexpr double kScreenWidth = 1920, kScreenHeight = 1080;
// 8 x 5 = 40 elements. With the four fonts that makes ten each, a number that textTemplate()
// prints as fixed text.
constexpr int kColumns = 8, kRows = 5, kTextElements = kColumns * kRows;
constexpr double kFontSize = 13; // design pixels
// A solid glyph at the start of every element's first line: one pixel inside it tells the text is
// drawn. Where it lands is read from the player's own picture of the template, not worked out here.
const QString kBlock = QStringLiteral("\u2588\u2588");

// The two backgrounds are how the bench tells the templates apart at kCorner, so they must stay
// far enough from each other for near() to separate them.
const QColor kPlainBackground(32, 64, 96);
const QColor kTextBackground(16, 24, 32);
// Read back in a corner that no element covers: which template is up.
const QPoint kCorner(1915, 1077);

// Wraps a list of elements as an assignment for the fake server. Id and serial together form the
// reference and the assignment id, so sending the same template again as new content takes another
// serial: tpl-text with serial 2 becomes ref-tpl-text-2.
Json templateBody(const QString &id, int serial, const QColor &background, Json elements)
{
    Json object;
    object["templateId"] = id.toStdString();
    object["name"] = "Bench text template";
    object["publishedRefId"] = QStringLiteral("ref-%1-%2").arg(id).arg(serial).toStdString();
    object["screenSettings"] = {{"aspectRatio", "16:9"}, {"backgroundColor", background.name().toStdString()}};
    object["templateElements"] = std::move(elements);
    return assignmentOf(QStringLiteral("assignment-%1-%2").arg(id).arg(serial), QStringLiteral("template"), id, object);
}

Json element(const QString &id, const char *type, Json data)
{
    Json e;
    e["templateElementId"] = id.toStdString();
    e["elementType"] = type;
    e["elementData"] = std::move(data);
    return e;
}

// ---- marquees and ticker -----------------------------------------------------------------------

// An RSS feed of a dozen headlines, enough for a line much wider than the screen.
QByteArray feedXml()
{
    // Each item uses %1 twice, and a single arg(i) fills both places, so title and link carry the
    // same number.
    QByteArray items;
    for (int i = 1; i <= 12; ++i)
        items += QStringLiteral("<item><title>Headline %1: the harbour ferry runs every twenty minutes today</title>"
                                "<link>http://127.0.0.1/news/%1</link></item>")
                     .arg(i)
                     .toUtf8();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Bench news</title>" + items +
           "</channel></rss>";
}

// Position and size are percentages of the screen, while the text is laid out by the player: top 5
// with height 10 is a strip from 54 to 162 pixels on a screen 1080 high.
Json marqueeData(double top, const char *family, const QString &text, double speed)
{
    Json data;
    data["left"] = 0;
    data["top"] = top;
    data["width"] = 100;
    data["height"] = 10;
    data["content"] = text.toStdString();
    data["fontFamily"] = family;
    data["fontSize"] = 28;
    data["color"] = "#f0f0f0";
    data["backgroundColor"] = "#203048";
    data["scroll"] = {{"enabled", true}, {"direction", "horizontal"}, {"speed", speed}, {"gap", 60}};
    return data;
}

Json marqueeAssignment(const QString &feedUrl)
{
    // The trailing bullet separates the end of the text from its start when it is repeated, as in
    // the second marquee, which takes the text twice for a longer line.
    const QString text = QStringLiteral("Opening hours today 8:00 to 20:00 \u2022 The lift to platform 3 is back in "
                                        "service \u2022 Fresh bread and coffee at the kiosk until noon \u2022 ");
    Json list = Json::array();
    list.push_back(element(QStringLiteral("marquee-1"), "text", marqueeData(5, "Inter", text, 90)));
    list.push_back(element(QStringLiteral("marquee-2"), "text", marqueeData(45, "Tinos", text + text, 140)));
    Json ticker;
    ticker["left"] = 0;
    ticker["top"] = 88;
    ticker["width"] = 100;
    ticker["height"] = 9;
    ticker["src"] = feedUrl.toStdString();
    ticker["fontSize"] = 24;
    ticker["color"] = "#ffffff";
    ticker["backgroundColor"] = "#802020";
    ticker["speed"] = 80;
    list.push_back(element(QStringLiteral("ticker"), "rss", ticker));
    // The ticker ends at 97 % of the height, about pixel 1048, so kCorner at 1077 shows the bare
    // background that marquees() waits for.
    return templateBody(QStringLiteral("tpl-marquees"), 1, kTextBackground, list);
}

void marquees(const QString &work, const QString &mediaDir)
{
    say(QStringLiteral("== Screen of two marquees and a news ticker, 30 s: player CPU and frames shown (no peer to"
                       " compare with: absolute figures)"));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no marquee figures"));
        return;
    }
    // The server starts with an empty assignment because the feed's address contains its port,
    // which is known only once it runs. The real assignment is set before the player starts.
    auto server = pairedServer(mediaDir, Json::object());
    if (!server)
        return;
    const QString feedPath = QStringLiteral("/media/feed.xml");
    server->setAssignment(kScreenId,
                          marqueeAssignment(QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(feedPath)));
    int feedReads = 0;
    // Counts successful reads over the whole run, the settling time included, so a feed read once
    // before the measured window still counts. Only zero matters later: it means the ticker had
    // nothing to draw.
    QObject::connect(server.get(), &FakeManagementServer::requestAnswered, server.get(),
                     [&](const FakeRequest &request, int status) {
                         if (request.path == feedPath && status == 200)
                             ++feedReads;
                     });
    const QString frames = work + QStringLiteral("/marquee-frames.log");
    Installation player(work + QStringLiteral("/marquee-player"), server->port());
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_FRAMES"), frames},
                                  {QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), pointsText({kCorner})}});
    PointReader reader(frames);
    // kCorner is the only point asked for here, so the first colour of a frame is the corner's. A
    // frame without colours does not count as showing anything.
    auto showing = [&] {
        const auto &all = reader.frames();
        return !all.empty() && !all.back().colours.empty() && near(all.back().colours.front(), kTextBackground);
    };
    if (!waitUntil(showing, 40'000)) {
        say(QStringLiteral("the player never showed the marquees: no marquee figures"));
        tellTail(player.lastLog());
        return;
    }
    // Settled: fonts, the feed's first answer and the first passes are behind it.
    pause(5000);
    // Both CPU samples are taken while the player runs, since they are read by its process id; it
    // is stopped only after the second one. The time between from and to is measured rather than
    // taken as kWindowMs, because the pause may run over.
    const CpuSample cpuBefore = cpuSample(player.pid());
    const double from = monotonicMs();
    pause(kWindowMs);
    const double to = monotonicMs();
    const CpuSample cpuAfter = cpuSample(player.pid());
    const QString load = loadAverage();
    player.stop();

    // Frame times are selected with from and to, so the player's frame log and monotonicMs() have
    // to be on the same clock.
    const std::vector<double> times = reader.timesBetween(from, to);
    const double seconds = (to - from) / 1000.0;
    const double cpu = cpuPercent(cpuBefore, cpuAfter, seconds);
    const double period = 1000.0 / kRefreshHz;
    // The longest wait between two frames, in refreshes.
    double longest = 0;
    // Only gaps between two frames inside the window count. At 60 Hz a refresh takes 16.7 ms, so
    // frames 50 ms apart give 3.0, and an even run gives 1.0. With fewer than two frames the value
    // stays 0, so read it together with the number of frames shown.
    for (size_t i = 1; i < times.size(); ++i)
        longest = std::max(longest, (times[i] - times[i - 1]) / period);
    // 30.01 s at 60 Hz is 1800.6, rounded to 1801 expected frames; 1790 shown would then be 11
    // dropped. The difference is held at 0 because a window edge can let in one frame more than
    // expected.
    const long long expected = std::llround(seconds * kRefreshHz);
    const long long dropped = std::max(0LL, expected - static_cast<long long>(times.size()));
    say(QStringLiteral("bench: marquees cpu-percent=%1 frames-shown=%2 frames-expected=%3 frames-dropped=%4 "
                       "longest-gap-refreshes=%5 seconds=%6 feed-reads=%7 load=%8 cores=%9")
            .arg(cpu, 0, 'f', 1)
            .arg(qulonglong(times.size()))
            .arg(expected)
            .arg(dropped)
            .arg(longest, 0, 'f', 1)
            .arg(seconds, 0, 'f', 1)
            .arg(feedReads)
            .arg(load)
            .arg(int(sysconf(_SC_NPROCESSORS_ONLN))));
    say(QStringLiteral("   busiest threads: %1").arg(busiestThreads(cpuBefore.threads, cpuAfter.threads, seconds)));
    if (feedReads == 0)
        say(QStringLiteral("   the player never read the feed: its templates draw no news ticker yet (the RSS element"
                           " shows its box only), so these figures are of the two marquees alone"));
}

// ---- the text-heavy template -------------------------------------------------------------------

struct ServedFont {
    QString family; // the design's name for it
    QString file;   // under <media>/fonts/
    QColor colour;  // of the texts in it
};

// Four font files of four families the machine has, each with the solid glyph; the player is
// served copies under names of the design's own.
std::vector<ServedFont> serveFonts(const QString &mediaDir)
{
    const QStringList candidates{
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/croscore/Tinos-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf"),
    };
    const std::array<QColor, 4> colours{QColor(250, 250, 250), QColor(250, 200, 60), QColor(90, 220, 250),
                                        QColor(250, 110, 160)};
    const std::array<const char *, 4> names{"Bench Sans", "Bench Serif", "Bench Mono", "Bench Display"};
    // The folder matches the /media/fonts/ path that textAssignment() writes into the elements and
    // TextStage counts downloads by.
    QDir().mkpath(mediaDir + QStringLiteral("/fonts"));
    std::vector<ServedFont> served;
    QSet<QString> familiesTaken;
    for (const QString &path : candidates) {
        // Candidates are tried in order until four are served. The index into names and colours is
        // the number served so far, so a skipped candidate uses up neither a name nor a colour.
        if (served.size() == names.size())
            break;
        // This also passes over files that do not exist: a QRawFont that could not be loaded
        // supports no character. Without the solid glyph glyphPoints() would have nothing to find
        // in that font's cells.
        if (!QRawFont(path, 20).supportsCharacter(kBlock.at(0)))
            continue;
        // The font is registered in this process only to learn its family name. A file that Qt
        // rejects has no families and is skipped, as is one whose first family is already taken,
        // which keeps the four fonts from being styles of one family.
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty() || familiesTaken.contains(families.first()))
            continue;
        familiesTaken.insert(families.first());
        ServedFont font;
        font.family = QString::fromLatin1(names[served.size()]);
        font.file = QFileInfo(path).fileName();
        font.colour = colours[served.size()];
        // QFile::copy does not overwrite, so a file of that name already in the folder makes the
        // copy fail and the font is left out. The entry is added only after the copy, so each
        // served font has its file in place.
        if (!QFile::copy(path, mediaDir + QStringLiteral("/fonts/") + font.file))
            continue;
        served.push_back(font);
    }
    return served;
}

struct TextCell {
    QRectF box; // screen pixels
    QStringList lines;
    // Index into the served fonts, which gives the cell both its family and the colour its glyph
    // is looked for in.
    int font = 0;
};

QRectF cellBox(int i)
{
    // Cells are numbered row by row, each inset by half a percent so that neighbours stay one
    // percent apart. Cell 9 is column 1, row 1: left 13 % = 249.6, top 20.5 % = 221.4, width 11.5
    // % = 220.8, height 19 % = 205.2 pixels. The last cell ends at about 1910 x 1075, which leaves
    // kCorner uncovered.
    const double width = 100.0 / kColumns, height = 100.0 / kRows;
    const int column = i % kColumns, row = i / kColumns;
    return {(column * width + 0.5) * kScreenWidth / 100, (row * height + 0.5) * kScreenHeight / 100,
            (width - 1) * kScreenWidth / 100, (height - 1) * kScreenHeight / 100};
}

// The count of fonts must not be zero, as it is used as a divisor; textTemplate() gives up before
// this call when there are fewer than four.
std::vector<TextCell> textCells(int fonts)
{
    static const std::array<const char *, 6> words{"Platform", "Departure", "Kiosk", "Tickets", "Arrivals", "Lift"};
    std::vector<TextCell> cells;
    for (int i = 0; i < kTextElements; ++i) {
        TextCell cell;
        cell.box = cellBox(i);
        cell.font = i % fonts;
        // The glyph must stay at the head of the first line, where the probe points are looked
        // for. The other words and numbers vary with the index so that the cells do not all hold
        // the same text: cell 9 reads "Notice 10", "Tickets 1", "Open 8 to 20" and "Gate 2 → B4".
        cell.lines << kBlock + QStringLiteral(" Notice %1").arg(i + 1)
                   << QStringLiteral("%1 %2").arg(QLatin1String(words[size_t(i) % words.size()])).arg(i % 9 + 1)
                   << QStringLiteral("Open 8 to 20") << QStringLiteral("Gate %1 \u2192 B%2").arg(i % 7).arg(i % 5);
        cells.push_back(cell);
    }
    return cells;
}

// A point well inside the solid glyph of each cell, from a picture of the whole template; none for
// a cell whose glyph is not in it.
std::vector<std::optional<QPoint>> glyphPoints(const QImage &picture, const std::vector<TextCell> &cells,
                                               const std::vector<ServedFont> &fonts)
{
    // A reach of 3 asks for a square of 7 x 7 pixels in the text's colour. The strokes of ordinary
    // letters at this font size are thinner than that, so the square picks out the block glyph.
    constexpr int kReach = 3; // the neighbours on each side that must show the colour too
    std::vector<std::optional<QPoint>> points;
    for (const TextCell &cell : cells) {
        const QColor &colour = fonts[size_t(cell.font)].colour;
        // The search area stays kReach pixels inside the picture so that the neighbours solid()
        // looks at exist around each scanned pixel.
        const QRect box =
            cell.box.toAlignedRect().intersected(picture.rect().adjusted(kReach, kReach, -kReach, -kReach));
        auto solid = [&](int x, int y) {
            for (int dy = -kReach; dy <= kReach; ++dy) {
                for (int dx = -kReach; dx <= kReach; ++dx) {
                    if (!near(picture.pixelColor(x + dx, y + dy), colour))
                        return false;
                }
            }
            return true;
        };
        std::optional<QPoint> found;
        // Scans from the top left, row by row, and stops at the first solid square, which sits in
        // the glyph's upper left corner.
        for (int y = box.top(); y <= box.bottom() && !found; ++y) {
            for (int x = box.left(); x <= box.right() && !found; ++x) {
                // The point is moved another 3 pixels right and down, away from the edge. If the
                // square around (x + 3, y + 3) is not solid as well, because the glyph is small,
                // the step below goes back to (x, y), which is known to be solid.
                if (solid(x, y))
                    found = QPoint(x + kReach, y + kReach);
            }
        }
        // The glyph's inside, not its first solid corner.
        if (found && !solid(found->x(), found->y()))
            found = QPoint(found->x() - kReach, found->y() - kReach);
        // One entry per cell, empty or not, so that the index of a point remains the index of its
        // cell.
        points.push_back(found);
    }
    return points;
}

Json textAssignment(const std::vector<TextCell> &cells, const std::vector<ServedFont> &fonts, int serial)
{
    Json list = Json::array();
    for (size_t i = 0; i < cells.size(); ++i) {
        const TextCell &cell = cells[i];
        const ServedFont &font = fonts[size_t(cell.font)];
        Json data;
        // Reverses cellBox(): the element takes percentages, so a left edge of 9.6 pixels is
        // written as 0.5.
        data["left"] = cell.box.left() * 100 / kScreenWidth;
        data["top"] = cell.box.top() * 100 / kScreenHeight;
        data["width"] = cell.box.width() * 100 / kScreenWidth;
        data["height"] = cell.box.height() * 100 / kScreenHeight;
        data["zIndex"] = int(i);
        data["content"] = cell.lines.join(u'\n').toStdString();
        data["fontFamily"] = font.family.toStdString();
        // Ten elements share each path, so the template names 40 fonts but only four files.
        data["customFontPath"] = ("/media/fonts/" + font.file).toStdString();
        data["fontSize"] = kFontSize;
        data["color"] = font.colour.name().toStdString();
        data["textAlign"] = "left";
        list.push_back(element(QStringLiteral("text-%1").arg(i), "text", data));
    }
    // The elements carry no background of their own, so the template's dark colour lies behind the
    // texts and at the corner.
    return templateBody(QStringLiteral("tpl-text"), serial, kTextBackground, list);
}

// The template the screen shows before the text arrives: one box, no text.
Json plainAssignment(int serial)
{
    Json data;
    data["left"] = 40;
    data["top"] = 40;
    data["width"] = 20;
    data["height"] = 20;
    data["backgroundColor"] = "#808080";
    Json list = Json::array();
    list.push_back(element(QStringLiteral("box"), "container", data));
    return templateBody(QStringLiteral("tpl-plain"), serial, kPlainBackground, list);
}

// One player on fresh folders and a display of its own, showing the plain template; then the text
// template arrives.
class TextStage {
public:
    // `fontCache` (when given) is a folder of cached font files the player starts with.
    TextStage(const QString &root, const QString &mediaDir, const QString &fontCache, int serial)
        : m_root(root), m_serial(serial)
    {
        if (!m_display.start()) {
            say(QStringLiteral("   no Xvfb display could be started"));
            return;
        }
        m_server = pairedServer(mediaDir, plainAssignment(serial));
        if (!m_server)
            return;
        QObject::connect(m_server.get(), &FakeManagementServer::requestAnswered, m_server.get(),
                         [this](const FakeRequest &request, int status) {
                             if (request.path.startsWith(QLatin1String("/media/fonts/")) && status == 200)
                                 ++m_fontDownloads;
                             // The arrival is the moment the server answers the player's first
                             // successful request for its assignment after sendText(). Requests
                             // for the plain template come before m_awaiting is set and are passed
                             // over; later ones do not move the time.
                             if (m_awaiting && !m_arrival && status == 200 &&
                                 request.path.startsWith(QLatin1String("/screen-assignments/screen/")))
                                 m_arrival = monotonicMs();
                         });
        m_player = std::make_unique<Installation>(root, m_server->port());
        // The files are put in place before start(), so the player finds them in its Documents
        // folder from its first moment. They come from the same folder of an earlier run.
        if (!fontCache.isEmpty()) {
            for (const QFileInfo &file : QDir(fontCache).entryInfoList({QStringLiteral("*.ttf")}, QDir::Files))
                QFile::copy(file.absoluteFilePath(), root + QStringLiteral("/Documents/") + file.fileName());
        }
    }

    // Starts the player and waits for the plain template; false when it never came.
    bool start(const QString &points, const QString &snapshot = QString())
    {
        if (!m_player)
            return false;
        const QString frameLog = m_root + QStringLiteral("/frames.log");
        QHash<QString, QString> env{{QStringLiteral("PLAYER_BENCH_FRAMES"), frameLog},
                                    {QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), points}};
        // Only the probe run asks for pictures; the measured runs are started without these
        // variables.
        if (!snapshot.isEmpty()) {
            env.insert(QStringLiteral("PLAYER_BENCH_SNAPSHOT"), snapshot);
            env.insert(QStringLiteral("PLAYER_BENCH_SNAPSHOT_MS"), QStringLiteral("300"));
        }
        m_reader = std::make_unique<PointReader>(frameLog);
        m_player->start(m_display.name(), env);
        auto plainShown = [&] {
            const auto &all = m_reader->frames();
            return !all.empty() && !all.back().colours.empty() && near(all.back().colours.front(), kPlainBackground);
        };
        if (!waitUntil(plainShown, 40'000)) {
            say(QStringLiteral("   the player never showed the first template"));
            tellTail(m_player->lastLog());
            return false;
        }
        // The screen drops a change message that comes within a second of the last refresh.
        pause(1500);
        return true;
    }

    // Sends the text template; the time of the change message.
    double sendText(const std::vector<TextCell> &cells, const std::vector<ServedFont> &fonts)
    {
        // Cleared here so that the count covers the text template alone.
        m_fontDownloads = 0;
        // The order matters: the new assignment is in place and the arrival is being watched for
        // before the message makes the player ask. The time is taken just before sending, so it
        // includes the message's own way.
        m_server->setAssignment(kScreenId, textAssignment(cells, fonts, m_serial + 1));
        m_awaiting = true;
        const double sentAt = monotonicMs();
        sendChange(*m_server);
        return sentAt;
    }

    PointReader &reader() { return *m_reader; }
    Installation &player() { return *m_player; }
    std::optional<double> arrival() const { return m_arrival; }
    int fontDownloads() const { return m_fontDownloads; }

private:
    QString m_root;
    int m_serial;
    // Members are destroyed in reverse order, so the player goes before the server it talks to and
    // the display it draws on.
    XvfbDisplay m_display;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<Installation> m_player;
    std::unique_ptr<PointReader> m_reader;
    std::optional<double> m_arrival;
    bool m_awaiting = false;
    int m_fontDownloads = 0;
};

// A run that only finds where each element's solid glyph is drawn, from the player's snapshots: the
// points to read back, the corner first.
std::optional<QString> glyphProbes(const QString &root, const QString &mediaDir, const std::vector<TextCell> &cells,
                                   const std::vector<ServedFont> &fonts)
{
    TextStage stage(root, mediaDir, QString(), 100);
    const QString corner = pointsText({kCorner});
    const QString snapshot = root + QStringLiteral("/snapshot.png");
    if (!stage.start(corner, snapshot))
        return std::nullopt;
    stage.sendText(cells, fonts);
    // Wall-clock time, unlike the other times here, because it is compared with the modification
    // time of a file.
    const QDateTime sentAt = QDateTime::currentDateTime();
    std::vector<std::optional<QPoint>> points;
    auto allFound = [&] {
        // A picture from before the change message still shows the plain template and is not
        // searched. A newer one may show only some of the texts, so each poll searches again until
        // one picture holds every glyph.
        if (QFileInfo(snapshot).lastModified() < sentAt)
            return false;
        points = glyphPoints(QImage(snapshot), cells, fonts);
        return std::all_of(points.cbegin(), points.cend(), [](const auto &p) { return p.has_value(); });
    };
    const bool found = waitUntil(allFound, 30'000);
    stage.player().stop();
    if (!found) {
        const auto missing = std::count_if(points.cbegin(), points.cend(), [](const auto &p) { return !p; });
        say(QStringLiteral("   %1 of %2 elements never showed their text in the player's picture of the template")
                .arg(missing)
                .arg(cells.size()));
        tellTail(stage.player().lastLog());
        return std::nullopt;
    }
    // Every point has a value here, as the wait ended with allFound() true.
    QList<QPoint> probes{kCorner};
    for (const auto &p : points)
        probes << *p;
    return pointsText(probes);
}

struct FirstFrame {
    std::optional<double> fromArrival; // ms
    std::optional<double> fromMessage;
    // Holds the frame's absolute time while firstFrameRun() is watching and becomes a duration
    // only at its end.
    std::optional<double> firstText; // ms from arrival to the first frame with any text
    int fontDownloads = 0;
    int shown = 0; // elements the last frame showed
};

// Measures one start of the player with the probe points. A stage that does not come up gives an
// empty result, which is printed as "none" and zeros; a wait that times out keeps what was seen
// until then.
FirstFrame firstFrameRun(const QString &root, const QString &mediaDir, const std::vector<TextCell> &cells,
                         const std::vector<ServedFont> &fonts, const QString &points, const QString &fontCache,
                         int serial)
{
    FirstFrame result;
    TextStage stage(root, mediaDir, fontCache, serial);
    if (!stage.start(points))
        return result;
    const double sentAt = stage.sendText(cells, fonts);
    auto shownIn = [&](const PointFrame &frame) {
        int shown = 0;
        // Skips the corner's colour at index 0. A frame with fewer colours than points counts the
        // missing ones as not shown.
        for (size_t i = 0; i < cells.size() && i + 1 < frame.colours.size(); ++i) {
            if (near(frame.colours[i + 1], fonts[size_t(cells[i].font)].colour))
                ++shown;
        }
        return shown;
    };
    std::optional<double> complete;
    waitUntil(
        [&] {
            for (const PointFrame &frame : stage.reader().frames()) {
                // Frames of the plain template from before the message are left out.
                if (frame.at < sentAt)
                    continue;
                const int shown = shownIn(frame);
                result.shown = shown;
                // Set once, so going through the frames again at the next poll does not move it.
                // The count above, in contrast, follows the latest frame looked at.
                if (shown > 0 && !result.firstText)
                    result.firstText = frame.at;
                if (shown == int(cells.size())) {
                    complete = frame.at;
                    return true;
                }
            }
            return false;
        },
        30'000);
    result.fontDownloads = stage.fontDownloads();
    const std::optional<double> arrival = stage.arrival();
    // With the message at 1000, the arrival at 1020, the first text at 1100 and all elements at
    // 1250, the results are 250 ms from the message, 230 ms from the arrival and 80 ms to the
    // first text.
    if (complete) {
        result.fromMessage = *complete - sentAt;
        if (arrival)
            result.fromArrival = *complete - *arrival;
    }
    // Counted from the message when no arrival was seen, so that the absolute time does not end up
    // in the result.
    if (result.firstText)
        result.firstText = *result.firstText - arrival.value_or(sentAt);
    if (!complete)
        tellTail(stage.player().lastLog());
    stage.player().stop();
    return result;
}

void textTemplate(const QString &work, const QString &mediaDir)
{
    say(QStringLiteral("== Template of %1 text elements in four fonts from the fake server: the assignment's arrival"
                       " to the first frame showing every element, font cache empty and then filled")
            .arg(kTextElements));
    const std::vector<ServedFont> fonts = serveFonts(mediaDir);
    if (fonts.size() < 4) {
        say(QStringLiteral("fewer than four usable font files on this machine (scripts/install-deps installs them): "
                           "no text-template figures"));
        return;
    }
    QStringList served;
    for (const ServedFont &font : fonts)
        served << QStringLiteral("%1 (%2)").arg(font.family, font.file);
    say(QStringLiteral("   fonts served: %1, ten elements each").arg(served.join(QStringLiteral(", "))));
    const std::vector<TextCell> cells = textCells(int(fonts.size()));
    // The places found once serve both measured runs, which show the same cells in the same fonts.
    const std::optional<QString> points = glyphProbes(work + QStringLiteral("/text-probe"), mediaDir, cells, fonts);
    if (!points) {
        say(QStringLiteral("no text-template figures"));
        return;
    }
    const QString cold = work + QStringLiteral("/text-cold");
    const QString cached = work + QStringLiteral("/text-cached");
    // A time that was not reached is printed as "none", which keeps it apart from a real 0 ms.
    const auto describe = [](const char *name, const FirstFrame &f) {
        const auto ms = [](const std::optional<double> &v) {
            return v ? QString::number(*v, 'f', 0) : QStringLiteral("none");
        };
        return QStringLiteral("bench: text-first-frame-%1 arrival-to-complete-ms=%2 change-message-to-complete-ms=%3 "
                              "arrival-to-first-text-ms=%4 font-downloads=%5 elements-shown=%6/%7 load=%8")
            .arg(QLatin1String(name), ms(f.fromArrival), ms(f.fromMessage), ms(f.firstText))
            .arg(f.fontDownloads)
            .arg(f.shown)
            .arg(kTextElements)
            .arg(loadAverage());
    };
    // The cold run has to come first: its Documents folder is the font cache of the second one.
    // Each run uses its serial and the next, so 1 and 2, 10 and 11, and 100 and 101 for the probe
    // never share a reference.
    const FirstFrame first = firstFrameRun(cold, mediaDir, cells, fonts, *points, QString(), 1);
    say(describe("cold", first));
    // Counted before the second run and printed after it, to be read next to that run's
    // font-downloads: a count of 0 here means the "cached" run started with an empty cache too.
    const int cachedFiles = int(QDir(cold + QStringLiteral("/Documents")).entryList({QStringLiteral("*.ttf")}).size());
    const FirstFrame second =
        firstFrameRun(cached, mediaDir, cells, fonts, *points, cold + QStringLiteral("/Documents"), 10);
    say(describe("cached", second));
    say(QStringLiteral("   the second run started with the first one's %1 cached font file(s)").arg(cachedFiles));
}

} // namespace

int main(int argc, char **argv)
{
    // Puts the feed where the server's /media/feed.xml is read from; false when the file could not
    // be opened or written.
    const auto writeFeed = [](const QString &media) {
        QFile feed(media + QStringLiteral("/feed.xml"));
        return feed.open(QIODevice::WriteOnly) && feed.write(feedXml()) >= 0;
    };
    return screenBenchMain(argc, argv, QStringLiteral("Xvfb"), QStringLiteral("text"), writeFeed,
                           [](const QString &work, const QString &media) {
                               // Both parts use the same media folder, the second adding its fonts
                               // to it. The result is 0 even when a part gave no figures; that is
                               // told in the output only.
                               marquees(work, media);
                               textTemplate(work, media);
                               return 0;
                           });
}
