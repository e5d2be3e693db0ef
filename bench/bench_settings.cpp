// The technician's panel on the staged player, on an Xvfb of its own, the mouse held and the remote's
// keys sent through the X server's test extension: from the end of the 3-second hold to the panel in place (target
// under 400 ms, the slide taking 300) and the frames dropped in the slide (target 0), with the
// screen name answered at once and held 10 s; then Restart App to the new process's first frame.
// No peer draws this panel: the figures are absolute.
#include <QColor>
#include <QFile>
#include <QMap>

#include <X11/keysym.h>
#include <csignal>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/xserverclient.h"
#include "screenstage.h"
#include "settings/settingsscreenstate.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr double kHoldMs = 3000;
// One frame at 60 Hz and the gap that counts as a dropped one.
constexpr double kFrameMs = 1000.0 / 60;
const QColor kPicture(200, 40, 40);
const QColor kPanel(Qt::white);

// The panel (400 wide on a 1920 screen) slides in from the right: the point near the screen's
// edge turns white when the slide starts, the one 2 px inside its final left edge when it ends.
const QPoint kEdge(1910, 1000);
const QPoint kPanelLeft(1522, 1000);

Json pictureAssignment()
{
    Json object{{"mediaId", "m-bg"},    {"name", "Background"},       {"filePath", "/media/bg.png"},
                {"mediaType", "image"}, {"contentType", "image/png"}, {"publishedRefId", "ref-bg"}};
    return assignmentOf(QStringLiteral("assignment-bg"), QStringLiteral("media"), QStringLiteral("m-bg"), object);
}

struct Slide {
    double startMs = -1; // first frame with the panel's edge on screen
    double endMs = -1;   // first frame with the panel in place
    int frames = 0;
    int dropped = 0;
};

Slide slideIn(PointReader &reader, double after)
{
    Slide slide;
    double last = -1;
    for (const PointFrame &frame : reader.frames()) {
        if (frame.at < after || frame.colours.size() < 2)
            continue;
        const bool edge = near(frame.colours[0], kPanel, 12);
        const bool inPlace = near(frame.colours[1], kPanel, 12);
        if (slide.startMs < 0 && edge)
            slide.startMs = frame.at;
        if (slide.startMs < 0)
            continue;
        ++slide.frames;
        if (last >= 0 && frame.at - last > 1.5 * kFrameMs)
            slide.dropped += int((frame.at - last) / kFrameMs + 0.5) - 1;
        last = frame.at;
        if (inPlace) {
            slide.endMs = frame.at;
            break;
        }
    }
    return slide;
}

void endRestarted(const QString &exe)
{
    const auto running = processesOf(exe);
    for (auto it = running.cbegin(); it != running.cend(); ++it)
        ::kill(pid_t(it.key()), SIGTERM);
    waitUntil([&] { return processesOf(exe).isEmpty(); }, 10'000);
}

// The first frame line of the log once a new process has started it again (its probe truncates it).
double firstFrameAfter(const QString &frames, double after)
{
    QFile file(frames);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray first = file.readLine().trimmed();
    bool ok = false;
    const double at = first.split(' ').value(0).toDouble(&ok);
    return ok && at > after ? at : -1;
}

// One start of the player: the hold, the slide; then, when `restart`, Restart App.
int panelRun(const QString &work, const QString &mediaDir, const QString &name, bool heldName, bool restart)
{
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no panel figures"));
        return 0;
    }
    auto server = pairedServer(mediaDir, pictureAssignment());
    if (!server)
        return 0;
    if (heldName) {
        Json body{{"screenId", kScreenId.toStdString()}, {"name", "Bench screen"}};
        FakeResponse held = FakeResponse::envelope(body);
        held.delayMs = 10'000;
        server->setRoute("GET", QStringLiteral("/screens/") + kScreenId, held);
    }
    const QString frames = work + QStringLiteral("/%1-frames.log").arg(name);
    const QString root = work + QStringLiteral("/%1-player").arg(name);
    Installation player(root, server->port());
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_FRAMES"), frames},
                                  {QStringLiteral("PLAYER_BENCH_FRAMES_POINTS"), pointsText({kEdge, kPanelLeft})}});
    PointReader reader(frames);
    auto showsPicture = [&] {
        const auto &all = reader.frames();
        return !all.empty() && all.back().colours.size() == 2 && near(all.back().colours[1], kPicture);
    };
    XServerClient x(display.name());
    unsigned long window = 0;
    if (!x.isOpen() || !waitUntil([&] { return (window = x.windowOf(player.pid())) != 0 && showsPicture(); }, 60'000)) {
        say(QStringLiteral("bench: settings-panel %1 the player never showed its picture").arg(name));
        tellTail(player.lastLog());
        return 0;
    }
    pause(2000); // settled: the first frames and downloads are behind it
    // The mouse's hold: the X server's key repeats play no part in the figure.
    x.focus(window);
    const double pressed = monotonicMs();
    x.button(true);
    const double holdEnd = pressed + kHoldMs;
    Slide slide;
    waitUntil(
        [&] {
            slide = slideIn(reader, holdEnd - 200);
            return slide.endMs > 0;
        },
        10'000);
    x.button(false);
    if (slide.endMs < 0) {
        say(QStringLiteral("bench: settings-panel %1 the panel never came into place").arg(name));
        tellTail(player.lastLog());
        return 0;
    }
    say(QStringLiteral("bench: settings-panel %1 hold-end-to-panel-ms=%2 (target under 400) slide-ms=%3 (300) "
                       "slide-frames=%4 dropped-frames=%5 (target 0) load=%6")
            .arg(name)
            .arg(slide.endMs - holdEnd, 0, 'f', 0)
            .arg(slide.endMs - slide.startMs, 0, 'f', 0)
            .arg(slide.frames)
            .arg(slide.dropped)
            .arg(loadAverage()));
    if (!restart)
        return 0;

    // Focus lands on Refresh App; Restart App is the fourth action.
    pause(1000);
    const QString exe = root + QStringLiteral("/player/Vitrana");
    x.tap(XK_Down, 3);
    const double asked = monotonicMs();
    x.tap(XK_Return);
    double first = -1;
    waitUntil([&] { return (first = firstFrameAfter(frames, asked)) > 0; }, 60'000);
    endRestarted(exe);
    if (first < 0) {
        say(QStringLiteral("bench: restart the new process drew no frame within 60 s"));
        return 0;
    }
    say(QStringLiteral("bench: restart press-to-new-first-frame-ms=%1 (of which the notice before the restart: %2)")
            .arg(first - asked, 0, 'f', 0)
            .arg(SettingsScreenState::kRestartSnackMs));
    return 0;
}

int panel(const QString &work, const QString &mediaDir)
{
    say(QStringLiteral("== The technician's panel: end of the 3 s hold to the panel in place (target under 400 ms, "
                       "the slide 300), frames dropped in the slide (target 0), with the screen name answered at "
                       "once and held 10 s; Restart App to the new process's first frame (absolute figures)"));
    panelRun(work, mediaDir, QStringLiteral("name-at-once"), false, true);
    panelRun(work, mediaDir, QStringLiteral("name-held-10s"), true, false);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(
        argc, argv, QStringLiteral("Xvfb"), QStringLiteral("settings panel"),
        [](const QString &media) { return makePicture(media + QStringLiteral("/bg.png"), kPicture); }, panel);
}
