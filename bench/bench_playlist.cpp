// Playlist figures of the staged player against the fake management server, on an Xvfb of its own:
// a playlist of 50 items (30 pictures and 20 three-second clips, each of its own colour) whose media
// the player has cached, played for 10 minutes (PLAYER_BENCH_PLAYLIST_S sets other seconds):
// - frames drawn across each change that are black or empty, read back at five points of the window;
// - the time from an item's due moment (the moment its predecessor came on screen plus the
//   predecessor's duration) to its own first frame, and to the first frame that shows it whole;
// - CPU of the player over the run, and its resident memory at the start and at the end.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kItems = 50;
constexpr int kPictureSeconds = 2;
constexpr int kClipSeconds = 3;
constexpr double kTransitionSeconds = 0.5;
constexpr int kDefaultRunSeconds = 600;
constexpr int kPoints = 5;
// A run of frames of one item counts as that item being shown (not a passing mix) from this long.
constexpr double kShownMs = 250;

// ---- the playlist ------------------------------------------------------------------------------

// Items 1 and 3 of every five are clips: pictures follow pictures, clips and pictures alternate.
bool isClip(int item)
{
    return item % 5 == 1 || item % 5 == 3;
}

int durationOf(int item)
{
    return isClip(item) ? kClipSeconds : kPictureSeconds;
}

// Fifty colours at least 70 apart in some channel, each with one channel of 180 or more (so that a
// fade away from it shows at once) and no greys (a grey is a darker grey's multiple, so a mix of two
// would not tell them apart).
std::vector<QColor> palette()
{
    const std::array<int, 4> levels{40, 110, 180, 250};
    std::vector<QColor> all;
    for (int r : levels) {
        for (int g : levels) {
            for (int b : levels) {
                if (std::max({r, g, b}) >= 180 && !(r == g && g == b))
                    all.push_back(QColor(r, g, b));
            }
        }
    }
    // Neighbours in the list are spread over the cube, not one step apart.
    std::vector<QColor> spread;
    for (size_t i = 0; i < size_t(kItems); ++i)
        spread.push_back(all[(i * 23) % all.size()]);
    return spread;
}

QString fileOf(int item)
{
    return QStringLiteral("item-%1.%2").arg(item).arg(isClip(item) ? QStringLiteral("mp4") : QStringLiteral("png"));
}

Json playlistAssignment()
{
    Json entries = Json::array();
    for (int i = 0; i < kItems; ++i) {
        Json object;
        object["mediaId"] = QStringLiteral("media-%1").arg(i).toStdString();
        object["name"] = QStringLiteral("Bench item %1").arg(i).toStdString();
        object["filePath"] = ("/media/" + fileOf(i)).toStdString();
        object["contentType"] = isClip(i) ? "video/mp4" : "image/png";
        if (isClip(i))
            object["durationInSeconds"] = kClipSeconds;
        Json entry;
        entry["playlistItemId"] = QStringLiteral("item-%1").arg(i).toStdString();
        entry["order"] = i;
        entry["durationSeconds"] = durationOf(i);
        entry["objectType"] = "media";
        entry["assignedObject"] = object;
        entries.push_back(entry);
    }
    Json playlist;
    playlist["playlistId"] = "pl-bench";
    playlist["name"] = "Bench playlist";
    playlist["publishedRefId"] = "ref-pl-1";
    playlist["transitionMethod"] = "fade";
    playlist["transitionDuration"] = kTransitionSeconds;
    playlist["playlistItems"] = entries;
    return assignmentOf(QStringLiteral("assignment-pl-1"), QStringLiteral("playlist"), QStringLiteral("pl-bench"),
                        playlist);
}

// The centre and four points around it, clear of the clips' moving corner.
const QList<QPoint> kPointsRead{QPoint(960, 540), QPoint(480, 270), QPoint(1440, 270), QPoint(480, 810),
                                QPoint(1440, 810)};

// ---- media -------------------------------------------------------------------------------------

bool makeMedia(const QString &dir)
{
    const std::vector<QColor> colours = palette();
    for (int i = 0; i < kItems; ++i) {
        const QString file = dir + u'/' + fileOf(i);
        const QColor &colour = colours[size_t(i)];
        // Clips with a small moving test picture in their corner: every frame differs.
        if (!(isClip(i) ? makeColourClip(file, colour, kClipSeconds, QSize(80, 45), 8) : makePicture(file, colour)))
            return false;
    }
    return true;
}

// ---- what the player drew ----------------------------------------------------------------------

struct Frame {
    double at = 0;
    std::array<QColor, kPoints> colours;
};

// The frame lines "<ms> #rrggbb ..." the player's probe appended, all read so far.
class FrameReader {
public:
    explicit FrameReader(QString path) : m_lines(std::move(path)) {}

    const std::vector<Frame> &frames()
    {
        for (const QByteArray &line : m_lines.next()) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != kPoints + 1)
                continue;
            Frame frame;
            frame.at = fields.at(0).toDouble();
            for (int i = 0; i < kPoints; ++i)
                frame.colours[size_t(i)] = QColor::fromString(QLatin1String(fields.at(i + 1)));
            m_frames.push_back(frame);
        }
        return m_frames;
    }

private:
    AppendedLines m_lines;
    std::vector<Frame> m_frames;
};

// Every point shows the colour; 35 keeps the palette's colours (70 apart) from passing for each other.
bool shows(const Frame &frame, const QColor &colour, int tolerance = 35)
{
    return std::all_of(frame.colours.cbegin(), frame.colours.cend(),
                       [&](const QColor &c) { return near(c, colour, tolerance); });
}

// Near-black at every point: what the window shows with nothing drawn on it.
bool black(const Frame &frame)
{
    return std::all_of(frame.colours.cbegin(), frame.colours.cend(),
                       [](const QColor &c) { return c.red() < 24 && c.green() < 24 && c.blue() < 24; });
}

// A pixel of a fade between two items: a * from + b * to + w * white with a + b at least a half, as
// the two layers over the white window draw it (a fade at its middle shows a quarter of the window).
bool mixOf(const QColor &pixel, const QColor &from, const QColor &to)
{
    constexpr int kSteps = 40;
    const std::array<double, 3> c{double(pixel.red()), double(pixel.green()), double(pixel.blue())};
    const std::array<double, 3> u{double(from.red()), double(from.green()), double(from.blue())};
    const std::array<double, 3> v{double(to.red()), double(to.green()), double(to.blue())};
    for (int i = 0; i <= kSteps; ++i) {
        for (int j = std::max(0, kSteps / 2 - i); i + j <= kSteps; ++j) {
            const double a = double(i) / kSteps, b = double(j) / kSteps;
            std::array<double, 3> rest{};
            for (size_t k = 0; k < 3; ++k)
                rest[k] = c[k] - a * u[k] - b * v[k];
            const double w = std::clamp((rest[0] + rest[1] + rest[2]) / (3 * 255.0), 0.0, 1.0 - a - b);
            double off = 0;
            for (size_t k = 0; k < 3; ++k)
                off += (rest[k] - w * 255) * (rest[k] - w * 255);
            if (off < 30 * 30)
                return true;
        }
    }
    return false;
}

bool mixFrame(const Frame &frame, const QColor &from, const QColor &to)
{
    return std::all_of(frame.colours.cbegin(), frame.colours.cend(),
                       [&](const QColor &c) { return mixOf(c, from, to); });
}

struct Change {
    int from = 0, to = 0;
    double firstAt = 0; // the incoming item's first frame: the picture leaves the outgoing item's colour
    double wholeAt = 0; // the first frame that shows it whole
};

struct Timeline {
    int firstItem = -1;
    std::vector<Change> changes;
    int outOfOrder = 0;
    QStringList outOfOrderSeen; // "from>to" of the first few
    int blackAtChanges = 0, emptyAtChanges = 0, framesAtChanges = 0;
    int blackWithin = 0, emptyWithin = 0; // while one item stayed on screen
};

// Follows the items through the frames drawn from `from` on: item k on screen expects k + 1 next;
// the frames between the last of k and the first of k + 1 are the change's, each a mix of the two,
// black, or empty (mostly the window, or anything else).
Timeline follow(const std::vector<Frame> &frames, double from, const std::vector<QColor> &colours)
{
    Timeline line;
    const int n = int(colours.size());
    auto settledItem = [&](const Frame &frame) {
        for (int i = 0; i < n; ++i) {
            if (shows(frame, colours[size_t(i)], 20))
                return i;
        }
        return -1;
    };
    size_t i = 0;
    while (i < frames.size() && (frames[i].at < from || settledItem(frames[i]) < 0))
        ++i;
    if (i == frames.size())
        return line;
    int current = settledItem(frames[i]);
    line.firstItem = current;
    size_t since = i; // the first frame of the current item
    // The first frame that showed it as it is, kNotYet until one did (a plain index: GCC 12 warns,
    // wrongly, that an optional one may be read uninitialised).
    constexpr size_t kNotYet = SIZE_MAX;
    size_t settled = i;
    std::vector<size_t> pending; // frames since the current item was last seen
    auto countPending = [&](int &blackFrames, int &emptyFrames, const QColor &a, const QColor &b) {
        for (size_t p : pending) {
            if (black(frames[p]))
                ++blackFrames;
            else if (!mixFrame(frames[p], a, b))
                ++emptyFrames;
        }
    };
    for (++i; i < frames.size(); ++i) {
        const Frame &frame = frames[i];
        const int next = (current + 1) % n;
        const QColor &a = colours[size_t(current)];
        const QColor &b = colours[size_t(next)];
        if (shows(frame, a)) {
            // A flicker inside one item's time.
            countPending(line.blackWithin, line.emptyWithin, a, a);
            pending.clear();
            if (settled == kNotYet && shows(frame, a, 10))
                settled = i;
            continue;
        }
        if (shows(frame, b)) {
            Change change{current, next, frame.at, frame.at};
            // Back from here to the last frame that still showed the outgoing item as it was.
            for (size_t back = i; back > (settled == kNotYet ? since : settled) + 1; --back) {
                const Frame &earlier = frames[back - 1];
                if (black(earlier) || shows(earlier, a, 10))
                    break;
                change.firstAt = earlier.at;
            }
            for (size_t ahead = i; ahead < frames.size() && shows(frames[ahead], b); ++ahead) {
                if (shows(frames[ahead], b, 20)) {
                    change.wholeAt = frames[ahead].at;
                    break;
                }
            }
            line.framesAtChanges += int(pending.size()) + 1;
            countPending(line.blackAtChanges, line.emptyAtChanges, a, b);
            pending.clear();
            line.changes.push_back(change);
            current = next;
            since = i;
            settled = shows(frame, b, 10) ? i : kNotYet;
            continue;
        }
        // Another item, whole and for long enough to be more than a mix passing through its colour.
        const int other = settledItem(frame);
        if (other >= 0 && !mixFrame(frame, a, b)) {
            size_t end = i;
            while (end < frames.size() && shows(frames[end], colours[size_t(other)]))
                ++end;
            const double until = end < frames.size() ? frames[end].at : frames.back().at;
            if (until - frame.at >= kShownMs) {
                if (line.outOfOrderSeen.size() < 5)
                    line.outOfOrderSeen << QStringLiteral("%1>%2").arg(current).arg(other);
                ++line.outOfOrder;
                line.framesAtChanges += int(pending.size());
                countPending(line.blackAtChanges, line.emptyAtChanges, a, colours[size_t(other)]);
                pending.clear();
                current = other;
                since = i;
                settled = i;
                continue;
            }
        }
        pending.push_back(i);
    }
    return line;
}

// ---- figures -----------------------------------------------------------------------------------

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

QString spread(const std::vector<double> &values)
{
    if (values.empty())
        return QStringLiteral("none");
    return QStringLiteral("median %1 ms, worst %2 ms, earliest %3 ms")
        .arg(median(values), 0, 'f', 0)
        .arg(*std::max_element(values.cbegin(), values.cend()), 0, 'f', 0)
        .arg(*std::min_element(values.cbegin(), values.cend()), 0, 'f', 0);
}

struct MemorySample {
    double at = 0;
    double megabytes = 0;
};

int runSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PLAYER_BENCH_PLAYLIST_S", &ok);
    return ok && seconds > 0 ? seconds : kDefaultRunSeconds;
}

void report(const Timeline &line, const std::vector<QColor> &colours, double seconds)
{
    if (line.firstItem < 0) {
        say(QStringLiteral("bench: playlist no item was ever drawn whole: no change figures"));
        return;
    }
    // Each item's first frame; the first item came in over the splash, so its successor has no due moment.
    std::vector<double> first, whole, afterPictures, afterClips;
    double previousAt = -1;
    int previous = -1;
    for (const Change &change : line.changes) {
        if (previous == change.from && previousAt >= 0) {
            const double due = previousAt + durationOf(change.from) * 1000.0;
            first.push_back(change.firstAt - due);
            whole.push_back(change.wholeAt - due);
            (isClip(change.from) ? afterClips : afterPictures).push_back(change.firstAt - due);
        }
        previous = change.to;
        previousAt = change.firstAt;
    }
    double cycle = 0;
    for (int i = 0; i < int(colours.size()); ++i)
        cycle += durationOf(i);
    say(QStringLiteral("bench: playlist %1 changes in %2 s (%3 cycles; the items' durations add up to %4 s a cycle), "
                       "%5 out of order%6; "
                       "first item %7")
            .arg(line.changes.size())
            .arg(seconds, 0, 'f', 0)
            .arg(double(line.changes.size()) / colours.size(), 0, 'f', 1)
            .arg(cycle, 0, 'f', 0)
            .arg(line.outOfOrder)
            .arg(line.outOfOrderSeen.isEmpty() ? QString()
                                               : QStringLiteral(" (%1)").arg(line.outOfOrderSeen.join(u' ')))
            .arg(line.firstItem));
    say(QStringLiteral("bench: playlist black frames at changes %1, empty frames at changes %2 (target 0) of %3 drawn "
                       "across changes; while an item stayed: black %4, empty %5")
            .arg(line.blackAtChanges)
            .arg(line.emptyAtChanges)
            .arg(line.framesAtChanges)
            .arg(line.blackWithin)
            .arg(line.emptyWithin));
    // The player starts a fade half its length early, and 900 ms earlier still after a clip.
    const double lead = kTransitionSeconds * 500;
    say(QStringLiteral("bench: playlist due moment to first frame: %1 (after a picture, %2 ms early by design: %3; "
                       "after a clip, %4 ms early by design: %5)")
            .arg(spread(first))
            .arg(lead, 0, 'f', 0)
            .arg(spread(afterPictures))
            .arg(lead + 900, 0, 'f', 0)
            .arg(spread(afterClips)));
    say(QStringLiteral("bench: playlist due moment to first whole frame: %1").arg(spread(whole)));
    say(QStringLiteral("   (due moment: the predecessor's first frame plus its duration; negative is early)"));
}

void playlist(const QString &work, const QString &mediaDir)
{
    const int seconds = runSeconds();
    say(QStringLiteral("== Playlist of %1 items (30 pictures of %2 s, 20 clips of %3 s, %4 ms fades) with its media "
                       "cached, %5 s: black or empty frames at changes (target 0), due moment to first frame, "
                       "player CPU, resident memory growth (target under 2 %); no peer plays playlists, so no ratio")
            .arg(kItems)
            .arg(kPictureSeconds)
            .arg(kClipSeconds)
            .arg(kTransitionSeconds * 1000, 0, 'f', 0)
            .arg(seconds));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no playlist figures"));
        return;
    }
    auto server = pairedServer(mediaDir, playlistAssignment());
    if (!server)
        return;
    const auto media = watchMedia(*server);

    // The first run fills the cache; the measured run starts on it.
    Installation player(work + QStringLiteral("/player"), server->port());
    player.start(display.name());
    const double primingFrom = monotonicMs();
    const auto &downloaded = media->downloaded;
    const bool cached = waitUntil([&] { return downloaded.size() >= kItems || !player.running(); }, 120'000) &&
                        downloaded.size() >= kItems;
    say(QStringLiteral("   caching run: %1 of %2 media files cached in %3 s%4")
            .arg(downloaded.size())
            .arg(kItems)
            .arg((monotonicMs() - primingFrom) / 1000, 0, 'f', 0)
            .arg(cached ? QString() : QStringLiteral(" (the rest will come from the server during the run)")));
    if (!cached)
        tellTail(player.lastLog());
    // Let the last file land on disk before the player goes.
    pause(2000);
    player.stop();

    const std::vector<QColor> colours = palette();
    const QString frames = work + QStringLiteral("/playlist-frames.log");
    media->reads = 0;
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_FRAMES"), frames},
                                  {QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), pointsText(kPointsRead)}});
    FrameReader reader(frames);
    // The first item whole: a fade over the window passes through other items' colours on its way.
    auto firstItem = [&] {
        const auto &all = reader.frames();
        return !all.empty() && shows(all.back(), colours.front(), 20);
    };
    if (!waitUntil(firstItem, 60'000)) {
        say(QStringLiteral("bench: playlist the player never showed the playlist's first item: no playlist figures"));
        tellTail(player.lastLog());
        return;
    }
    const double shownAt = reader.frames().back().at;
    const int pid = player.pid();
    const double from = monotonicMs();
    const CpuSample cpuBefore = cpuSample(pid);
    int processes = 0;
    std::vector<MemorySample> memory{{from, treeRssMegabytes(pid, &processes)}};
    const double until = from + seconds * 1000.0;
    while (monotonicMs() < until && player.running()) {
        pause(int(std::min(5000.0, until - monotonicMs())));
        if (player.running())
            memory.push_back({monotonicMs(), treeRssMegabytes(pid, &processes)});
    }
    const bool survived = player.running();
    const double to = monotonicMs();
    const CpuSample cpuAfter = cpuSample(pid);
    const QString load = loadAverage(3);
    player.stop();

    const double span = (to - from) / 1000;
    const Timeline line = follow(reader.frames(), shownAt, colours);
    report(line, colours, span);
    if (!survived) {
        say(QStringLiteral("bench: playlist THE PLAYER ENDED after %1 s").arg(span, 0, 'f', 0));
        tellTail(player.lastLog());
    }

    const double cpu = cpuPercent(cpuBefore, cpuAfter, span);
    say(QStringLiteral("bench: playlist player CPU %1 % of one core over %2 s (%3); machine load %4")
            .arg(cpu, 0, 'f', 0)
            .arg(span, 0, 'f', 0)
            .arg(busiestThreads(cpuBefore.threads, cpuAfter.threads, span), load));

    // Memory after one whole cycle too: the first pass decodes every item once.
    double cycleMs = 0;
    for (int i = 0; i < kItems; ++i)
        cycleMs += durationOf(i) * 1000.0;
    const MemorySample &start = memory.front();
    const MemorySample &end = memory.back();
    const auto afterCycle =
        std::find_if(memory.cbegin(), memory.cend(), [&](const MemorySample &s) { return s.at >= from + cycleMs; });
    auto growth = [](double a, double b) { return a > 0 ? (b - a) / a * 100 : 0.0; };
    QString warm = QStringLiteral("the run was shorter than one cycle");
    if (afterCycle != memory.cend() && afterCycle->at < end.at)
        warm = QStringLiteral("after the first cycle %1 MB, from there %2 %")
                   .arg(afterCycle->megabytes, 0, 'f', 1)
                   .arg(growth(afterCycle->megabytes, end.megabytes), 0, 'f', 2);
    const auto peak = std::max_element(memory.cbegin(), memory.cend(),
                                       [](const auto &a, const auto &b) { return a.megabytes < b.megabytes; });
    say(QStringLiteral(
            "bench: playlist resident memory (player and %1 process(es) below it) at the start %2 MB, at the "
            "end %3 MB: %4 % (target under 2 %); peak %5 MB; %6")
            .arg(processes - 1)
            .arg(start.megabytes, 0, 'f', 1)
            .arg(end.megabytes, 0, 'f', 1)
            .arg(growth(start.megabytes, end.megabytes), 0, 'f', 2)
            .arg(peak->megabytes, 0, 'f', 1)
            .arg(warm));
    say(QStringLiteral("bench: playlist %1 media request(s) to the server during the run (0 when all was cached)")
            .arg(media->reads));
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(argc, argv, QStringLiteral("Xvfb ffmpeg"), QStringLiteral("playlist"), makeMedia,
                           [](const QString &work, const QString &media) {
                               playlist(work, media);
                               return 0;
                           });
}
