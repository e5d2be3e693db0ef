// Menu boards: the staged player against the fake management server, each run on an Xvfb of its own.
// Figures:
// - a 200-product menu with automatic columns at 1920 x 1080: from the assignment's arrival (the
//   server's answer to the fetch the change message caused) to the first frame of the measured pages
//   (target under 1 s), and the measuring pass alone (the same menu's sections laid out off stage at
//   every candidate column count and flowed into pages, in this process);
// - 60 s of a board turning pages every 5 s with 30 rotating prices over a looping 1080p30 video
//   (PLAYER_BENCH_CATALOGUE_S sets other seconds): CPU of the player next to a bare mpv playing the same
//   file full screen, and their ratio (target at most 1.25); frames dropped during the page slides
//   (target 0); resident memory after the first cycle of pages and at the end (target under 2 % growth).
//   The 60 s start once every page has been shown and the first one is back, and the clip has played
//   through once.
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "base/qmlmodule.h"
#include "catalogue/catalogmeasure.h"
#include "catalogue/catalogmodels.h"
#include "fakes/cataloguemenu.h"
#include "fakes/fakemanagementserver.h"
#include "screenstage.h"

PLAYER_IMPORT_QML_MODULE(Catalogue);

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDefaultSeconds = 60;
constexpr int kPageSeconds = 5;
constexpr int kClipSeconds = 20;
// A slide lasts 400 ms; the window takes a frame on either side.
constexpr double kSlideFromMs = -50;
constexpr double kSlideToMs = 500;

int runSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PLAYER_BENCH_CATALOGUE_S", &ok);
    return ok && seconds > 0 ? seconds : kDefaultSeconds;
}

QString ratio(double a, double b)
{
    return b > 0 ? QString::number(a / b, 'f', 2) + QLatin1Char('x') : QStringLiteral("n/a");
}

// The times of the probe's "bench: catalogue <what> <ms> <count>" lines in the log, in order.
std::vector<double> probeTimes(const QString &log, const QByteArray &what)
{
    std::vector<double> times;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return times;
    const QByteArray prefix = "bench: catalogue " + what + ' ';
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype at = line.indexOf(prefix);
        if (at >= 0)
            times.push_back(line.mid(at + prefix.size()).split(' ').value(0).toDouble());
    }
    return times;
}

// Adds the times of the frame log's new lines (PLAYER_BENCH_FRAMES without pixels).
void frameTimes(AppendedLines &lines, std::vector<double> &all)
{
    for (const QByteArray &line : lines.next())
        all.push_back(line.split(' ').value(0).toDouble());
}

Json placeholderAssignment()
{
    Json object;
    object["mediaId"] = "bench-start";
    object["name"] = "Bench start";
    object["filePath"] = "/media/start.png";
    object["mediaType"] = "image";
    object["contentType"] = "image/png";
    object["publishedRefId"] = "ref-start";
    object["isPublished"] = true;
    return assignmentOf(QStringLiteral("assignment-start"), QStringLiteral("media"), QStringLiteral("bench-start"),
                        object);
}

Json boardAssignment(const QString &id, const CatalogueMenu &menu)
{
    return assignmentOf(QStringLiteral("assignment-") + id, QStringLiteral("widget"), id, catalogueWidget(menu));
}

CatalogueMenu menuOf200()
{
    CatalogueMenu menu;
    menu.categories = 20;
    menu.productsPerCategory = 10;
    menu.columns = 0;
    menu.background = colourBackground(QColor(250, 246, 238));
    menu.publishedRefId = QStringLiteral("ref-menu-200");
    return menu;
}

struct MeasuringPass {
    double ms = 0;
    size_t pages = 0;
};

// One measuring pass of the menu at 1920 x 1080, timed from its start to its pages.
std::optional<MeasuringPass> measuringPass(const CatalogueMenu &menu)
{
    using namespace catalog;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(1920, 1080);
    window.show();
    const ProductsCatalogConfig config = ProductsCatalogConfig::fromAssignedObject(catalogueWidget(menu));
    if (config.dayParts.empty())
        return std::nullopt;
    const DayPart &part = config.dayParts.front();
    std::vector<ProductCategory> categories;
    for (const ProductCategory &category : part.partContent.sortedCategories()) {
        if (!category.visibleItems().empty())
            categories.push_back(category);
    }
    CatalogMeasure::Input input;
    input.context.engine = &engine;
    input.context.design = part.partDesign;
    input.context.scale = CatalogScale::forBoard(1920, 1080);
    input.dayPart = part;
    input.categories = categories;
    input.maxColumns = maxCategoryColumns(part.partDesign, false, 1920);
    input.minColumns = minCategoryColumns(part.partDesign, input.maxColumns);
    input.width = 1920;
    input.height = 1080;
    input.signature = signatureFor(part, categories, input.maxColumns, 1920, 1080, std::nullopt);
    std::optional<MeasuringPass> result;
    const double start = monotonicMs();
    CatalogMeasure measure(std::move(input), window.contentItem(), [&](const QString &, const CatalogPages &pages) {
        result = MeasuringPass{monotonicMs() - start, pages.size()};
    });
    waitUntil([&] { return result.has_value(); }, 30'000);
    return result;
}

void menuTiming(const QString &work, const QString &media)
{
    say(QStringLiteral("== A 200-product menu with automatic columns at 1920 x 1080: assignment's arrival to the first "
                       "frame of the measured pages (target under 1 s), and the measuring pass alone"));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no menu figures"));
        return;
    }
    auto server = pairedServer(media, placeholderAssignment());
    if (!server) {
        say(QStringLiteral("menu: the fake management server cannot listen: no figures"));
        return;
    }
    const QString fetchPath = QStringLiteral("/screen-assignments/screen/*/with-fallback");
    std::optional<double> arrivedAt;
    bool armed = false;
    QObject::connect(server.get(), &FakeManagementServer::requestAnswered, server.get(),
                     [&](const FakeRequest &request, int status) {
                         if (armed && !arrivedAt && status == 200 && fakehttp::pathMatches(fetchPath, request.path))
                             arrivedAt = monotonicMs();
                     });
    Installation player(work + QStringLiteral("/menu"), server->port());
    player.start(display.name());
    if (!waitUntil([&] { return player.printed("bench: content-slot-ms=") || !player.running(); }, 60'000) ||
        !player.running()) {
        say(QStringLiteral("menu: the player never showed its first content: no figures"));
        tellTail(player.lastLog());
        return;
    }
    pause(3000);
    const CatalogueMenu menu = menuOf200();
    server->setAssignment(kScreenId, boardAssignment(QStringLiteral("menu-200"), menu));
    armed = true;
    sendChange(*server);
    const bool measured =
        waitUntil([&] { return !probeTimes(player.lastLog(), "measured").empty() || !player.running(); }, 30'000);
    const std::vector<double> pages = probeTimes(player.lastLog(), "measured");
    player.stop();
    if (!measured || pages.empty() || !arrivedAt) {
        say(QStringLiteral("menu: %1: no figures")
                .arg(!arrivedAt ? QStringLiteral("the player never fetched the board's assignment")
                                : QStringLiteral("no measured pages were drawn within 30 s")));
        tellTail(player.lastLog());
        return;
    }
    say(QStringLiteral("menu: assignment's arrival to the first frame of the measured pages: %1 ms (target under "
                       "1000)")
            .arg(pages.front() - *arrivedAt, 0, 'f', 0));
    // The first pass pays for loading the components; the figure is the median of the next five.
    std::vector<double> passes;
    size_t pageCount = 0;
    for (int i = 0; i < 6; ++i) {
        const std::optional<MeasuringPass> pass = measuringPass(menu);
        if (!pass) {
            say(QStringLiteral("menu: the measuring pass gave no pages: no figure"));
            return;
        }
        if (i > 0)
            passes.push_back(pass->ms);
        pageCount = pass->pages;
    }
    std::sort(passes.begin(), passes.end());
    say(QStringLiteral("menu: measuring pass alone (sections laid out off stage at every candidate column count, "
                       "flowed into %1 page(s)): median %2 ms of %3 passes (max %4 ms)")
            .arg(pageCount)
            .arg(passes[passes.size() / 2], 0, 'f', 1)
            .arg(passes.size())
            .arg(passes.back(), 0, 'f', 1));
}

// Plays the board until the media cache holds the clip, so that the measured run plays the same local
// file that mpv plays.
bool primeClip(const QString &root, const QString &media, const Json &assignment, const QString &clip)
{
    XvfbDisplay display;
    if (!display.start())
        return false;
    auto server = pairedServer(media, assignment);
    if (!server)
        return false;
    bool downloaded = false;
    QObject::connect(server.get(), &FakeManagementServer::requestAnswered, server.get(),
                     [&](const FakeRequest &request, int status) {
                         if (request.path.endsWith(clip) && request.hasHeader("X-Tenant-ID") && status == 200)
                             downloaded = true;
                     });
    Installation player(root, server->port());
    player.start(display.name());
    const bool done = waitUntil([&] { return downloaded || !player.running(); }, 120'000) && downloaded;
    // The copy is published a moment after its last byte went out.
    pause(3000);
    player.stop();
    return done;
}

void videoBoard(const QString &work, const QString &media)
{
    const int seconds = runSeconds();
    say(QStringLiteral("== A board turning pages every %1 s with 30 rotating prices over a looping 1080p30 video, "
                       "%2 s: CPU next to a bare mpv on the same clip (target at most 1.25x), frames dropped during "
                       "page slides (target 0), resident memory at start and end (target under 2 % growth)")
            .arg(kPageSeconds)
            .arg(seconds));
    const QString clip = QStringLiteral("board.mp4");
    CatalogueMenu menu;
    menu.categories = 8;
    menu.productsPerCategory = 8;
    menu.columns = 3;
    menu.timeOnEachPage = kPageSeconds;
    menu.rotatingPrices = 30;
    menu.background = videoBackground(QStringLiteral("/media/") + clip, QColor(20, 20, 20));
    menu.publishedRefId = QStringLiteral("ref-video-board");
    const Json assignment = boardAssignment(QStringLiteral("video-board"), menu);
    // The pages of one cycle, measured here as the player measures them.
    const std::optional<MeasuringPass> cycle = measuringPass(menu);
    const size_t pageCount = cycle ? std::max<size_t>(1, cycle->pages) : 1;
    const QString root = work + QStringLiteral("/video");
    if (!primeClip(root, media, assignment, clip)) {
        say(QStringLiteral("video board: the player's cache never fetched the clip: no figures"));
        return;
    }
    XvfbDisplay playerDisplay, mpvDisplay;
    if (!playerDisplay.start() || !mpvDisplay.start()) {
        say(QStringLiteral("no Xvfb display could be started: no video board figures"));
        return;
    }
    auto server = pairedServer(media, assignment);
    if (!server)
        return;
    const QString frames = work + QStringLiteral("/video-frames.log");
    Installation player(root, server->port());
    player.start(playerDisplay.name(), {{QStringLiteral("PLAYER_BENCH_FRAMES"), frames},
                                        {QStringLiteral("PLAYER_BENCH_FRAMES_PIXELS"), QStringLiteral("0")}});
    QProcess mpv;
    QProcessEnvironment mpvEnv = displayEnvironment(mpvDisplay.name());
    const QString mpvRuntime = work + QStringLiteral("/mpv-runtime");
    QDir().mkpath(mpvRuntime);
    QFile::setPermissions(mpvRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    mpvEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), mpvRuntime);
    mpv.setProcessEnvironment(mpvEnv);
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    mpv.setStandardOutputFile(work + QStringLiteral("/mpv.log"));
    // The same file shown by mpv's own GPU output; on Xvfb both draw with Mesa's software OpenGL,
    // which mpv refuses unless told. The board decodes in software by default: so does mpv here.
    mpv.start(QStringLiteral("mpv"),
              {QStringLiteral("--no-config"), QStringLiteral("--vo=gpu"), QStringLiteral("--gpu-sw=yes"),
               QStringLiteral("--hwdec=no"), QStringLiteral("--no-audio"), QStringLiteral("--fs"),
               QStringLiteral("--geometry=1920x1080+0+0"), QStringLiteral("--no-border"),
               QStringLiteral("--loop-file=inf"), QStringLiteral("--no-terminal"), QStringLiteral("--no-osc"),
               QStringLiteral("--load-scripts=no"), QStringLiteral("--ytdl=no"), media + u'/' + clip});

    // Shown: the measured pages are up and the video draws frames.
    AppendedLines lines(frames);
    std::vector<double> all;
    const bool shown = waitUntil(
        [&] {
            frameTimes(lines, all);
            const double now = monotonicMs();
            const auto recent = std::count_if(all.cbegin(), all.cend(), [&](double t) { return t > now - 1000; });
            return (!probeTimes(player.lastLog(), "measured").empty() && recent >= 15) || !player.running();
        },
        60'000);
    if (!shown || !player.running() || mpv.state() != QProcess::Running) {
        say(QStringLiteral("video board: %1: no figures")
                .arg(mpv.state() != QProcess::Running ? QStringLiteral("mpv did not start")
                                                      : QStringLiteral("the player shows no measured pages over a "
                                                                       "moving video")));
        tellTail(player.lastLog());
        player.stop();
        endProcess(mpv);
        return;
    }
    const double shownAt = monotonicMs();
    pause(3000);
    int processes = 0;
    const double rssShown = treeRssMegabytes(player.pid(), &processes);
    // The figures start once every page has been on screen and the first one is back, and the clip
    // has started again once: the first cycle pays for what each page draws the first time and for
    // the player's first restart of its source.
    const size_t turnsBefore = probeTimes(player.lastLog(), "turn").size();
    const bool cycled =
        pageCount < 2 ||
        waitUntil(
            [&] { return probeTimes(player.lastLog(), "turn").size() >= turnsBefore + pageCount || !player.running(); },
            (int(pageCount) + 1) * kPageSeconds * 1000 + 5000);
    pause(std::max(1000, int(shownAt + (kClipSeconds + 2) * 1000.0 - monotonicMs())));
    if (!cycled || !player.running()) {
        say(QStringLiteral("video board: the pages never came round to the first one again: no figures"));
        tellTail(player.lastLog());
        player.stop();
        endProcess(mpv);
        return;
    }
    const double rssStart = treeRssMegabytes(player.pid(), &processes);
    const int mpvPid = static_cast<int>(mpv.processId());
    const double mpvRssStart = rssMegabytes(mpvPid);
    const CpuSample playerBefore = cpuSample(player.pid());
    const CpuSample mpvBefore = cpuSample(mpvPid);
    const double from = monotonicMs();
    // The resident memory after each page turn: a steady climb is a leak, a step a cache filling.
    std::vector<double> rssByTurn;
    size_t turnsSeen = probeTimes(player.lastLog(), "turn").size();
    QElapsedTimer polled;
    polled.start();
    waitUntil(
        [&] {
            if (polled.elapsed() < 250)
                return monotonicMs() - from >= seconds * 1000.0;
            polled.restart();
            const size_t turnsNow = probeTimes(player.lastLog(), "turn").size();
            if (turnsNow != turnsSeen) {
                turnsSeen = turnsNow;
                int count = 0;
                rssByTurn.push_back(treeRssMegabytes(player.pid(), &count));
            }
            return monotonicMs() - from >= seconds * 1000.0;
        },
        seconds * 1000 + 1000);
    const CpuSample playerAfter = cpuSample(player.pid());
    const CpuSample mpvAfter = cpuSample(mpvPid);
    const double to = monotonicMs();
    const double rssEnd = treeRssMegabytes(player.pid(), &processes);
    const double mpvRssEnd = rssMegabytes(mpvPid);
    const double elapsed = (to - from) / 1000.0;
    frameTimes(lines, all);
    const std::vector<double> turns = probeTimes(player.lastLog(), "turn");
    const QString load = loadAverage(3);
    player.stop();
    endProcess(mpv);

    const double playerCpu = cpuPercent(playerBefore, playerAfter, elapsed);
    const double mpvCpu = cpuPercent(mpvBefore, mpvAfter, elapsed);
    std::vector<double> window;
    std::copy_if(all.cbegin(), all.cend(), std::back_inserter(window), [&](double t) { return t >= from && t < to; });
    const double fps = window.size() / elapsed;
    // The usual gap between frames outside the slides; a gap inside a slide longer than one and a half
    // of it lost frames.
    std::vector<double> gaps;
    for (size_t i = 1; i < window.size(); ++i)
        gaps.push_back(window[i] - window[i - 1]);
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double usual = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    int slides = 0, dropped = 0;
    for (double turn : turns) {
        if (turn < from || turn + kSlideToMs > to)
            continue;
        ++slides;
        for (size_t i = 1; i < window.size(); ++i) {
            if (window[i] < turn + kSlideFromMs || window[i - 1] > turn + kSlideToMs)
                continue;
            const double gap = window[i] - window[i - 1];
            if (usual > 0 && gap > 1.5 * usual)
                dropped += static_cast<int>(gap / usual + 0.5) - 1;
        }
    }
    say(QStringLiteral("video board: CPU over %1 s: player %2% (%3 frames/s drawn), mpv %4%, ratio %5 (target at most "
                       "1.25x)")
            .arg(elapsed, 0, 'f', 1)
            .arg(playerCpu, 0, 'f', 1)
            .arg(fps, 0, 'f', 1)
            .arg(mpvCpu, 0, 'f', 1)
            .arg(ratio(playerCpu, mpvCpu)));
    say(QStringLiteral("   busiest threads: player: %1; mpv: %2")
            .arg(busiestThreads(playerBefore.threads, playerAfter.threads, elapsed),
                 busiestThreads(mpvBefore.threads, mpvAfter.threads, elapsed)));
    say(QStringLiteral("video board: frames dropped during %1 page slides: %2 (target 0; usual frame gap %3 ms)")
            .arg(slides)
            .arg(dropped)
            .arg(usual, 0, 'f', 1));
    // Every long gap, in the slides or not, beside the turns: where they fall names what else ran on the
    // board's threads (a screenshot, the clip's loop).
    QStringList anyGap;
    for (size_t i = 1; i < window.size(); ++i) {
        if (usual > 0 && window[i] - window[i - 1] > 1.5 * usual)
            anyGap << QStringLiteral("%1 s (%2 ms)")
                          .arg((window[i] - from) / 1000, 0, 'f', 2)
                          .arg(window[i] - window[i - 1], 0, 'f', 0);
    }
    if (!anyGap.isEmpty()) {
        QStringList turnTimes;
        for (double turn : turns)
            if (turn >= from && turn < to)
                turnTimes << QString::number((turn - from) / 1000, 'f', 2);
        say(QStringLiteral("   every long gap, from the start of the figures: ") + anyGap.join(QStringLiteral(", ")) +
            QStringLiteral("; turns at ") + turnTimes.join(QLatin1Char(' ')));
    }
    say(QStringLiteral("video board: resident memory (player and %1 process(es) below it) after the first cycle of %2 "
                       "page(s) and of the clip %3 MB, after %4 s more %5 MB: %6 % (target under 2 %); machine load %7")
            .arg(processes - 1)
            .arg(pageCount)
            .arg(rssStart, 0, 'f', 1)
            .arg(elapsed, 0, 'f', 0)
            .arg(rssEnd, 0, 'f', 1)
            .arg(rssStart > 0 ? (rssEnd - rssStart) / rssStart * 100 : 0.0, 0, 'f', 2)
            .arg(load));
    QStringList byTurn;
    for (double rss : rssByTurn)
        byTurn << QString::number(rss, 'f', 1);
    say(QStringLiteral("   resident memory 3 s after the first frame %1 MB (%2 % to the end); after each turn: %3; mpv "
                       "over the same time %4 MB to %5 MB")
            .arg(rssShown, 0, 'f', 1)
            .arg(rssShown > 0 ? (rssEnd - rssShown) / rssShown * 100 : 0.0, 0, 'f', 2)
            .arg(byTurn.join(QLatin1Char(' ')))
            .arg(mpvRssStart, 0, 'f', 1)
            .arg(mpvRssEnd, 0, 'f', 1));
}

bool makeMedia(const QString &media)
{
    if (!makePicture(media + QStringLiteral("/start.png"), QColor(30, 30, 30)))
        return false;
    // Every frame differs, as a real background video's do.
    return encodeClip({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("testsrc2=size=1920x1080:rate=30"), QStringLiteral("-t"),
                       QString::number(kClipSeconds)},
                      media + QStringLiteral("/board.mp4"), 180'000);
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(argc, argv, QStringLiteral("Xvfb mpv ffmpeg"), QStringLiteral("catalogue"), makeMedia,
                           [](const QString &work, const QString &media) {
                               menuTiming(work, media);
                               videoBoard(work, media);
                               return 0;
                           });
}
