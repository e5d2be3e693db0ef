// Template figures of the staged player against the fake management server, on an Xvfb of its own:
// - a template of 20 elements (pictures, two videos, a blurred SVG, gradients and shadows) whose
//   media the player has cached: the time from the change message to the first frame that shows
//   every element, read back at one pixel of each element;
// - frames drawn per second, refreshes missed and video frames shown over 30 s with five elements
//   animating without end, next to the same template without animation;
// - the drawing counters of the player (SVG plans and pictures, blurs, gradient and shadow paints)
//   over both windows: what can be cached must not grow with the frames drawn.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kSwitches = 3;
constexpr int kFpsWindowMs = 30'000;
constexpr double kRefreshHz = 60;
constexpr int kClipFps = 30; // makeColourClip's
constexpr int kColumns = 5, kRows = 4, kElements = kColumns * kRows;

// ---- the design ------------------------------------------------------------------------------

enum class Kind { picture, video, svg, gradient, shadow };

struct Element {
    Kind kind;
    QColor colour;    // what its centre shows
    QString file;     // media under /media/
    QString gradient; // gradient elements: the CSS
};

// Ten pictures, two videos, a blurred SVG, four gradients and three shadowed boxes, each of its own
// colour, so that every cell of the grid changes colour when the elements swap places (elements i
// and 19 - i must differ by more than the tolerance of near()).
std::vector<Element> elements()
{
    std::vector<Element> all;
    const std::array<QColor, 10> pictures{
        QColor(230, 120, 30), QColor(30, 140, 200),  QColor(200, 40, 60), QColor(60, 180, 90),  QColor(240, 220, 200),
        QColor(120, 60, 170), QColor(250, 170, 190), QColor(20, 90, 60),  QColor(160, 120, 60), QColor(90, 200, 210)};
    for (size_t i = 0; i < pictures.size(); ++i)
        all.push_back({Kind::picture, pictures[i], QStringLiteral("picture-%1.png").arg(i), {}});
    all.push_back({Kind::video, QColor(200, 60, 160), QStringLiteral("clip-a.mp4"), {}});
    all.push_back({Kind::video, QColor(60, 70, 200), QStringLiteral("clip-b.mp4"), {}});
    all.push_back({Kind::svg, QColor(230, 200, 30), {}, {}});
    const std::array<std::pair<QColor, QColor>, 4> gradients{{{QColor(255, 0, 0), QColor(255, 200, 0)},
                                                              {QColor(0, 40, 120), QColor(0, 200, 255)},
                                                              {QColor(80, 0, 80), QColor(240, 100, 240)},
                                                              {QColor(0, 100, 0), QColor(0, 255, 160)}}};
    for (const auto &[from, to] : gradients) {
        const QColor middle((from.red() + to.red()) / 2, (from.green() + to.green()) / 2,
                            (from.blue() + to.blue()) / 2);
        all.push_back({Kind::gradient,
                       middle,
                       {},
                       QStringLiteral("linear-gradient(90deg, %1 0%, %2 100%)").arg(from.name(), to.name())});
    }
    for (const QColor &fill : {QColor(250, 250, 250), QColor(140, 140, 140), QColor(100, 40, 20)})
        all.push_back({Kind::shadow, fill, {}, {}});
    return all;
}

// Cell c holds element c, or element 19 - c when swapped.
int cellOf(int element, bool swapped)
{
    return swapped ? kElements - 1 - element : element;
}

// The centre of a cell, in window pixels (the 16:9 template fills the 1920x1080 screen).
QPoint cellCentre(int cell)
{
    const int column = cell % kColumns, row = cell / kColumns;
    return {int((column + 0.5) * 1920 / kColumns), int((row + 0.5) * 1080 / kRows)};
}

QString blurredSvg(const QColor &colour)
{
    return QStringLiteral(
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200" width="200" height="200">)svg"
               R"svg(<defs><filter id="soft" x="-50%" y="-50%" width="200%" height="200%">)svg"
               R"svg(<feGaussianBlur stdDeviation="6"/></filter></defs>)svg"
               R"svg(<rect x="0" y="0" width="200" height="200" fill="#203040"/>)svg"
               R"svg(<circle cx="100" cy="100" r="80" fill="%1" filter="url(#soft)"/></svg>)svg")
        .arg(colour.name());
}

// Five elements that animate without end: two pictures, the SVG, a gradient and a shadowed box.
QString animationOf(int element)
{
    switch (element) {
    case 0:
        return QStringLiteral("pulse");
    case 3:
        return QStringLiteral("swing");
    case 12:
        return QStringLiteral("tada");
    case 13:
        return QStringLiteral("shakex");
    case 17:
        return QStringLiteral("bounce");
    default:
        return {};
    }
}

Json templateAssignment(bool swapped, bool animated, int serial)
{
    const std::vector<Element> all = elements();
    Json list = Json::array();
    for (int i = 0; i < kElements; ++i) {
        const Element &e = all[size_t(i)];
        const int cell = cellOf(i, swapped);
        Json data;
        data["left"] = (cell % kColumns) * 20 + 2;
        data["top"] = (cell / kColumns) * 25 + 3;
        data["width"] = 16;
        data["height"] = 19;
        data["zIndex"] = i;
        // Rounded corners (a clip layer) and a shadow on every third element, as designs have them.
        if (i % 3 == 0)
            data["borderRadius"] = 18;
        if (i % 3 == 1 || e.kind == Kind::shadow)
            data["boxShadow"] = "10px 10px 24px 0px rgba(0,0,0,0.6)";
        if (animated && !animationOf(i).isEmpty()) {
            data["animationName"] = animationOf(i).toStdString();
            data["animationDuration"] = 2;
            data["animationLoop"] = true;
        }
        Json element;
        element["templateElementId"] = QStringLiteral("el-%1").arg(i).toStdString();
        switch (e.kind) {
        case Kind::picture:
        case Kind::video: {
            const bool video = e.kind == Kind::video;
            element["elementType"] = "media";
            if (video)
                data["muted"] = true;
            Json object;
            object["mediaId"] = QStringLiteral("media-%1").arg(i).toStdString();
            object["name"] = QStringLiteral("Bench media %1").arg(i).toStdString();
            object["filePath"] = ("/media/" + e.file).toStdString();
            object["contentType"] = video ? "video/mp4" : "image/png";
            element["assignedObject"] = object;
            break;
        }
        case Kind::svg:
            element["elementType"] = "svgelement";
            data["svgSrc"] = blurredSvg(e.colour).toStdString();
            break;
        case Kind::gradient:
            element["elementType"] = "container";
            data["backgroundMode"] = "gradient";
            data["backgroundGradientCSS"] = e.gradient.toStdString();
            break;
        case Kind::shadow:
            element["elementType"] = "container";
            data["backgroundColor"] = e.colour.name().toStdString();
            data["borderRadius"] = 12;
            break;
        }
        element["elementData"] = data;
        list.push_back(element);
    }
    Json object;
    object["templateId"] = "tpl-bench";
    object["name"] = "Bench template";
    object["publishedRefId"] = QStringLiteral("ref-tpl-%1").arg(serial).toStdString();
    object["screenSettings"] = {{"aspectRatio", "16:9"},
                                {"backgroundMode", "gradient"},
                                {"backgroundGradientCSS", "linear-gradient(180deg, #101820 0%, #283848 100%)"}};
    object["templateElements"] = list;
    return assignmentOf(QStringLiteral("assignment-tpl-%1").arg(serial), QStringLiteral("template"),
                        QStringLiteral("tpl-bench"), object);
}

// The window points to read back for a layout, one per element in element order.
QString pointsFor(bool swapped)
{
    QList<QPoint> points;
    for (int i = 0; i < kElements; ++i)
        points << cellCentre(cellOf(i, swapped));
    return pointsText(points);
}

// ---- media -----------------------------------------------------------------------------------

bool makeMedia(const QString &dir)
{
    for (const Element &e : elements()) {
        if (e.kind == Kind::picture && !makePicture(dir + u'/' + e.file, e.colour))
            return false;
        if (e.kind == Kind::video && !makeColourClip(dir + u'/' + e.file, e.colour, 20, QSize(160, 90), 16))
            return false;
    }
    return true;
}

// ---- what the player reports -----------------------------------------------------------------

// Every element shows its colour at its point.
bool complete(const PointFrame &frame, const std::vector<Element> &all)
{
    if (frame.colours.size() != all.size())
        return false;
    for (size_t i = 0; i < all.size(); ++i) {
        if (!near(frame.colours[i], all[i].colour))
            return false;
    }
    return true;
}

// The player's latest "bench: counters a=1 b=2 ..." line.
QHash<QString, long long> lastCounters(const QString &log)
{
    QFile file(log);
    QHash<QString, long long> counters;
    if (!file.open(QIODevice::ReadOnly))
        return counters;
    const QByteArray text = file.readAll();
    const qsizetype at = text.lastIndexOf("bench: counters ");
    if (at < 0)
        return counters;
    const qsizetype end = text.indexOf('\n', at);
    if (end < 0)
        return counters;
    const QString line = QString::fromUtf8(text.mid(at + 16, end - at - 16));
    for (const QString &pair : line.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0)
            counters.insert(pair.left(eq), pair.mid(eq + 1).toLongLong());
    }
    return counters;
}

// The counters as they stand now: the next line the player prints (one a second).
QHash<QString, long long> freshCounters(const QString &log)
{
    const QHash<QString, long long> before = lastCounters(log);
    QHash<QString, long long> now = before;
    waitUntil(
        [&] {
            now = lastCounters(log);
            return now.value(QStringLiteral("frames"), -1) != before.value(QStringLiteral("frames"), -1) ||
                   now.value(QStringLiteral("video-frames"), -1) != before.value(QStringLiteral("video-frames"), -1);
        },
        2500);
    return now;
}

const QStringList kCachedCounters{QStringLiteral("svg-plans"),      QStringLiteral("svg-draws"),
                                  QStringLiteral("blurs"),          QStringLiteral("gradient-paints"),
                                  QStringLiteral("shadow-paints"),  QStringLiteral("frame-paints"),
                                  QStringLiteral("picture-uploads")};

// ---- the runs --------------------------------------------------------------------------------

struct WindowFigures {
    double seconds = 0;
    int frames = 0;
    int missedRefreshes = 0;
    long long videoFrames = 0;
    QHash<QString, long long> grown; // counters: how much each grew over the window
    double cpu = 0;                  // the player's, in % of one core
    QString threads;
    QString load; // the machine's load average at the end
};

WindowFigures measureWindow(PointReader &reader, const Installation &player)
{
    WindowFigures figures;
    const QString log = player.lastLog();
    const QHash<QString, long long> before = freshCounters(log);
    const CpuSample cpuBefore = cpuSample(player.pid());
    const double from = monotonicMs();
    pause(kFpsWindowMs);
    const double to = monotonicMs();
    const CpuSample cpuAfter = cpuSample(player.pid());
    const QHash<QString, long long> after = freshCounters(log);
    figures.seconds = (to - from) / 1000.0;
    figures.cpu = cpuPercent(cpuBefore, cpuAfter, figures.seconds);
    figures.threads = busiestThreads(cpuBefore.threads, cpuAfter.threads, figures.seconds);
    figures.load = loadAverage();
    const std::vector<double> times = reader.timesBetween(from, to);
    figures.frames = int(times.size());
    const double period = 1000.0 / kRefreshHz;
    for (size_t i = 1; i < times.size(); ++i)
        figures.missedRefreshes += std::max(0, int(std::lround((times[i] - times[i - 1]) / period)) - 1);
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        figures.grown.insert(it.key(), it.value() - before.value(it.key()));
    figures.videoFrames = figures.grown.value(QStringLiteral("video-frames"));
    return figures;
}

QString describe(const WindowFigures &f)
{
    const double expectedVideo = 2.0 * kClipFps * f.seconds;
    return QStringLiteral("%1 frames/s drawn (%2 refreshes missed at %3 Hz), videos %4 of %5 frames/s shown "
                          "(%6 dropped); player CPU %7% (%8); machine load %9")
        .arg(f.frames / f.seconds, 0, 'f', 1)
        .arg(f.missedRefreshes)
        .arg(kRefreshHz, 0, 'f', 0)
        .arg(f.videoFrames / f.seconds, 0, 'f', 1)
        .arg(2 * kClipFps)
        .arg(std::max(0LL, std::llround(expectedVideo) - f.videoFrames))
        .arg(f.cpu, 0, 'f', 0)
        .arg(f.threads, f.load);
}

QString counterLine(const WindowFigures &f)
{
    QStringList parts{QStringLiteral("frames +%1").arg(f.grown.value(QStringLiteral("frames")))};
    for (const QString &name : kCachedCounters)
        parts << QStringLiteral("%1 +%2").arg(name).arg(f.grown.value(name));
    return parts.join(QStringLiteral(", "));
}

bool nothingRecomputed(const WindowFigures &f)
{
    return std::all_of(kCachedCounters.cbegin(), kCachedCounters.cend(),
                       [&](const QString &name) { return f.grown.value(name) == 0; });
}

// Phase one caches the media; then each switch swaps the elements' places, so every cell changes
// colour, and the time to the first frame showing all 20 is taken.
void firstFrame(const QString &work, const QString &mediaDir)
{
    say(QStringLiteral("== Template of 20 elements with its media cached: change message to the first frame"
                       " showing every element (target under 1000 ms)"));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no first-frame figures"));
        return;
    }
    auto server = pairedServer(mediaDir, templateAssignment(false, false, 1));
    if (!server)
        return;
    const auto media = watchMedia(*server);
    // Both layouts' points, A's first: one read-back serves either layout.
    const QString frames = work + QStringLiteral("/first-frames.log");
    Installation player(work + QStringLiteral("/player"), server->port());
    player.start(display.name(),
                 {{QStringLiteral("PLAYER_BENCH_FRAMES"), frames},
                  {QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), pointsFor(false) + u' ' + pointsFor(true)}});
    const std::vector<Element> all = elements();
    PointReader reader(frames);
    auto shows = [&](bool swapped, double after) {
        for (const PointFrame &frame : reader.frames()) {
            if (frame.at < after || frame.colours.size() != 2 * all.size())
                continue;
            PointFrame half{frame.at, {}};
            const auto first = frame.colours.begin() + (swapped ? qsizetype(all.size()) : 0);
            half.colours.assign(first, first + qsizetype(all.size()));
            if (complete(half, all))
                return std::optional<double>(frame.at);
        }
        return std::optional<double>();
    };
    const int mediaCount = int(std::count_if(
        all.cbegin(), all.cend(), [](const Element &e) { return e.kind == Kind::picture || e.kind == Kind::video; }));
    const double started = monotonicMs();
    if (!waitUntil([&] { return int(media->downloaded.size()) >= mediaCount && shows(false, 0); }, 60'000)) {
        say(QStringLiteral("the player never showed the whole template (%1 of %2 media cached): no first-frame"
                           " figures")
                .arg(media->downloaded.size())
                .arg(mediaCount));
        tellTail(player.lastLog());
        return;
    }
    say(QStringLiteral("   first showing, downloads included: %1 ms after the player started; %2 media files "
                       "cached")
            .arg(*shows(false, 0) - started, 0, 'f', 0)
            .arg(media->downloaded.size()));
    pause(2000);

    // The elements the last frame since `after` lacks in a layout, for a switch that never completed.
    auto lacking = [&](bool swapped, double after) {
        const auto &seen = reader.frames();
        if (seen.empty() || seen.back().at < after || seen.back().colours.size() != 2 * all.size())
            return QStringLiteral("no frame drawn");
        QStringList names;
        for (size_t i = 0; i < all.size(); ++i) {
            const QColor &colour = seen.back().colours[i + (swapped ? all.size() : 0)];
            if (!near(colour, all[i].colour))
                names << QStringLiteral("%1 (%2, wanted %3)").arg(i).arg(colour.name(), all[i].colour.name());
        }
        return QStringLiteral("element(s) ") + names.join(QStringLiteral(", "));
    };
    // The element that came last in a layout since `after`, and when.
    auto slowest = [&](bool swapped, double after) {
        static const char *const kKinds[] = {"picture", "video", "SVG", "gradient", "shadow"};
        std::vector<std::optional<double>> firstSeen(all.size());
        for (const PointFrame &frame : reader.frames()) {
            if (frame.at < after || frame.colours.size() != 2 * all.size())
                continue;
            for (size_t i = 0; i < all.size(); ++i) {
                if (!firstSeen[i] && near(frame.colours[i + (swapped ? all.size() : 0)], all[i].colour))
                    firstSeen[i] = frame.at;
            }
        }
        size_t last = 0;
        for (size_t i = 1; i < all.size(); ++i) {
            if (firstSeen[i].value_or(0) > firstSeen[last].value_or(0))
                last = i;
        }
        return QStringLiteral("%1 %2 at %3 ms")
            .arg(QLatin1String(kKinds[int(all[last].kind)]))
            .arg(last)
            .arg(firstSeen[last].value_or(after) - after, 0, 'f', 0);
    };
    const int readsBefore = media->reads;
    QStringList lastOnes;
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 1; i <= kSwitches; ++i) {
        const bool swapped = i % 2 == 1;
        server->setAssignment(kScreenId, templateAssignment(swapped, false, i + 1));
        const double sentAt = monotonicMs();
        sendChange(*server);
        std::optional<double> first;
        waitUntil(
            [&] {
                first = shows(swapped, sentAt);
                return first.has_value();
            },
            10'000);
        if (first) {
            latencies.push_back(*first - sentAt);
            lastOnes << slowest(swapped, sentAt);
        } else {
            ++missed;
            say(QStringLiteral("   switch %1 never showed all 20 within 10 s; missing: %2")
                    .arg(i)
                    .arg(lacking(swapped, sentAt)));
        }
        // The screen drops a change message that comes within a second of the last refresh.
        pause(1500);
    }
    QStringList each;
    for (double ms : latencies)
        each << QString::number(ms, 'f', 0);
    const double worst = latencies.empty() ? 0 : *std::max_element(latencies.cbegin(), latencies.cend());
    say(QStringLiteral("first frame: %1 switches, change message to the first frame with all 20 elements drawn: %2 ms"
                       " (max %3, target under 1000); %4 media request(s) to the server meanwhile%5")
            .arg(kSwitches)
            .arg(each.isEmpty() ? QStringLiteral("none") : each.join(u' '))
            .arg(latencies.empty() ? QStringLiteral("n/a") : QString::number(worst, 'f', 0))
            .arg(media->reads - readsBefore)
            .arg(missed ? QStringLiteral("; %1 switch(es) never showed all 20 within 10 s").arg(missed) : QString()));
    if (!lastOnes.isEmpty())
        say(QStringLiteral("   the last element to show in each: %1").arg(lastOnes.join(QStringLiteral("; "))));
    if (missed)
        tellTail(player.lastLog());
    player.stop();
}

// The same template still, then with five elements animating, each for 30 s, with the media cached.
void animation(const QString &work, const QString &mediaDir)
{
    say(QStringLiteral("== Template of 20 elements, 30 s still, then 30 s with 5 elements animating without end:"
                       " frames drawn and dropped (target: within 10 % of the still template), and the drawing"
                       " counters (target: nothing cached is drawn again)"));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no animation figures"));
        return;
    }
    auto server = pairedServer(mediaDir, templateAssignment(false, false, 10));
    if (!server)
        return;
    const auto media = watchMedia(*server);
    const QString frames = work + QStringLiteral("/animation-frames.log");
    // One still picture is read back, to see the template is up; a few pixels cost nothing.
    const QPoint still = cellCentre(cellOf(5, false));
    Installation player(work + QStringLiteral("/player"), server->port());
    player.start(display.name(),
                 {{QStringLiteral("PLAYER_BENCH_FRAMES"), frames},
                  {QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), QStringLiteral("%1,%2").arg(still.x()).arg(still.y())},
                  {QStringLiteral("PLAYER_BENCH_COUNTERS_MS"), QStringLiteral("1000")}});
    PointReader reader(frames);
    const QColor stillColour = elements()[5].colour;
    auto showing = [&] {
        const auto &all = reader.frames();
        return !all.empty() && !all.back().colours.empty() && near(all.back().colours.front(), stillColour);
    };
    if (!waitUntil(showing, 30'000)) {
        say(QStringLiteral("the player never showed the template: no animation figures"));
        tellTail(player.lastLog());
        return;
    }
    // Settled: every picture decoded and both videos playing.
    pause(4000);
    const WindowFigures plain = measureWindow(reader, player);

    server->setAssignment(kScreenId, templateAssignment(false, true, 11));
    sendChange(*server);
    pause(4000);
    const WindowFigures animated = measureWindow(reader, player);
    player.stop();

    say(QStringLiteral("still:     %1").arg(describe(plain)));
    say(QStringLiteral("animating: %1").arg(describe(animated)));
    const auto share = [](double a, double b) {
        return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("n/a");
    };
    say(QStringLiteral("animation: ratio animating / still: frames drawn %1, video frames shown %2 (target at least"
                       " 0.90); %3 media request(s) to the server")
            .arg(share(animated.frames / animated.seconds, plain.frames / plain.seconds))
            .arg(share(double(animated.videoFrames), double(plain.videoFrames)))
            .arg(media->reads));
    say(QStringLiteral("counters still:     %1").arg(counterLine(plain)));
    say(QStringLiteral("counters animating: %1").arg(counterLine(animated)));
    say(QStringLiteral("counters: %1")
            .arg(nothingRecomputed(plain) && nothingRecomputed(animated)
                     ? QStringLiteral("nothing cached (SVG plans and pictures, blurs, gradients, shadows, frames,"
                                      " picture textures) was drawn again while frames were drawn")
                     : QStringLiteral("SOMETHING CACHED WAS DRAWN AGAIN during the windows (see above)")));
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(argc, argv, QStringLiteral("Xvfb ffmpeg"), QStringLiteral("template"), makeMedia,
                           [](const QString &work, const QString &media) {
                               // The second run starts on the first one's cache: every file is local
                               // from its first frame.
                               firstFrame(work, media);
                               animation(work, media);
                               return 0;
                           });
}
