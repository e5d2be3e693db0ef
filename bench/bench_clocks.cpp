// Clock and counter figures of the staged player against the fake management server, on an Xvfb of
// its own: a template of two clocks with seconds (digital and dial) and a glass counter, 60 s
// (PLAYER_BENCH_CLOCKS_S sets other seconds): frames drawn per second (target at most 2: the screen
// changes once a second) and the player's CPU. There is no peer that draws the same screen, so the
// figures are absolute.
#include <QColor>
#include <QDateTime>
#include <QGuiApplication>

#include <unistd.h>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

// Used when PLAYER_BENCH_CLOCKS_S is unset, is not a whole number, or is zero or negative.
constexpr int kDefaultSeconds = 60;
// Goes into the template as its backgroundColor and is also what the probe at kGap is compared
// with. Both uses read this constant, so a new colour needs no second edit.
const QColor kBackground(16, 32, 48);
// Between the clocks and the counter: no element covers it.
const QPoint kGap(960, 464);

// The ok flag is false for an unset variable or one that is not an integer, so "abc", "0" and "-5"
// lead to 60, while "10" gives a 10 s run.
int runSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PLAYER_BENCH_CLOCKS_S", &ok);
    return ok && seconds > 0 ? seconds : kDefaultSeconds;
}

// Takes the data by value and moves it in, so a braced list can be passed straight from the call.
Json element(const char *id, const char *type, Json data)
{
    Json e;
    e["templateElementId"] = id;
    e["elementType"] = type;
    e["elementData"] = std::move(data);
    return e;
}

// The clocks take the range 0 to 40 from the top and the counter 46 to 100. Read as percentages of
// a 1080-row screen, the free band is rows 432 to 496, and kGap's row 464 lies inside it. Moving
// an element over that band would hide the background the start check waits for.
Json clocksAssignment()
{
    Json list = Json::array();
    list.push_back(element("clock-digital", "clock",
                           {{"left", 0},
                            {"top", 0},
                            {"width", 50},
                            {"height", 40},
                            {"clockStyle", "digital"},
                            {"clockFormat", "24"},
                            {"displaySeconds", true},
                            {"displayDate", true},
                            {"textColor", "#ffffff"},
                            {"backgroundColor", "#203048"}}));
    list.push_back(element("clock-dial", "clock",
                           {{"left", 50},
                            {"top", 0},
                            {"width", 50},
                            {"height", 40},
                            {"clockStyle", "analog"},
                            {"displaySeconds", true},
                            {"displayDate", true},
                            {"textColor", "#ffffff"},
                            {"backgroundColor", "#203048"}}));
    // Counted from the moment of the run, so the target still lies ahead while the counter is
    // measured. A fixed date would pass one day and leave a finished counter on the screen.
    const QString target = QDateTime::currentDateTime().addDays(3).toString(Qt::ISODate);
    list.push_back(element("counter-glass", "counter",
                           {{"left", 0},
                            {"top", 46},
                            {"width", 100},
                            {"height", 54},
                            {"counterStyle", "glass"},
                            {"counterTitle", "Opening"},
                            {"targetDateTime", target.toStdString()},
                            {"gradientPreset", "aurora"}}));
    Json object;
    object["templateId"] = "tpl-clocks";
    object["name"] = "Bench clocks";
    object["publishedRefId"] = "ref-clocks";
    // QColor::name() turns 16, 32, 48 into "#102030".
    object["screenSettings"] = {{"aspectRatio", "16:9"}, {"backgroundColor", kBackground.name().toStdString()}};
    object["templateElements"] = std::move(list);
    return assignmentOf(QStringLiteral("assignment-clocks"), QStringLiteral("template"), QStringLiteral("tpl-clocks"),
                        object);
}

// Starts the display, the server and the player in that order, waits until the template is really
// on the screen, then measures one undisturbed stretch. The early exits also return 0: a missing
// figure is reported in the text, not through the return value.
int clocks(const QString &work, const QString &mediaDir)
{
    const int seconds = runSeconds();
    say(QStringLiteral("== Two clocks with seconds and a glass counter on one screen, %1 s: frames drawn per second "
                       "(target at most 2) and the player's CPU (no peer draws this screen: absolute figures)")
            .arg(seconds));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no clock figures"));
        return 0;
    }
    auto server = pairedServer(mediaDir, clocksAssignment());
    if (!server)
        return 0;
    const QString frames = work + QStringLiteral("/clock-frames.log");
    Installation player(work + QStringLiteral("/clock-player"), server->port());
    // With kGap as the one probed point, the first colour of a logged frame is the colour there.
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_FRAMES"), frames},
                                  {QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), pointsText({kGap})}});
    PointReader reader(frames);
    // Looks at the newest frame alone, so a background that was shown and then replaced does not
    // count. The two empty checks must come first, as back() and front() need an element.
    auto showing = [&] {
        const auto &all = reader.frames();
        return !all.empty() && !all.back().colours.empty() && near(all.back().colours.front(), kBackground);
    };
    if (!waitUntil(showing, 60'000)) {
        say(QStringLiteral("the player never showed the clock template: no clock figures"));
        tellTail(player.lastLog());
        return 0;
    }
    // Settled: fonts and the first ticks are behind it.
    pause(5000);
    // The CPU samples lie just outside the two clock readings, so the CPU figure covers the whole
    // stretch that the frames are counted in.
    const CpuSample cpuBefore = cpuSample(player.pid());
    const double from = monotonicMs();
    pause(seconds * 1000);
    const double to = monotonicMs();
    const CpuSample cpuAfter = cpuSample(player.pid());
    const QString load = loadAverage();
    // Has to be read before stop(), after which an ended player could not be told from one that
    // was stopped here.
    const bool survived = player.running();
    player.stop();
    if (!survived) {
        say(QStringLiteral("bench: clocks THE PLAYER ENDED during the run"));
        tellTail(player.lastLog());
        return 0;
    }
    // Frames of the start and of the 5 s settling time are left out by their times.
    const std::vector<double> times = reader.timesBetween(from, to);
    const double span = (to - from) / 1000.0;
    // For example, 120 frames in 60.0 s are 2.00 per second, just within the target.
    const double fps = span > 0 ? double(times.size()) / span : 0;
    const double cpu = cpuPercent(cpuBefore, cpuAfter, span);
    say(QStringLiteral("bench: clocks frames=%1 seconds=%2 frames-per-second=%3 (target at most 2) cpu-percent=%4 "
                       "load=%5 cores=%6")
            .arg(qulonglong(times.size()))
            .arg(span, 0, 'f', 1)
            .arg(fps, 0, 'f', 2)
            .arg(cpu, 0, 'f', 1)
            .arg(load)
            .arg(int(sysconf(_SC_NPROCESSORS_ONLN))));
    // Compares the per-thread figures of the same two samples, which shows where the CPU time
    // above went.
    say(QStringLiteral("   busiest threads: %1").arg(busiestThreads(cpuBefore.threads, cpuAfter.threads, span)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(
        argc, argv, QStringLiteral("Xvfb"), QStringLiteral("clocks"), [](const QString &) { return true; }, clocks);
}
