// The lift display: the staged player against the fake management server, on an Xvfb of its own, shows a
// lift display that reads its folder from a real OpenSSH server on loopback (tests/fakes/testsshd.h)
// while the bench rewrites the XML file every 5 s for 10 minutes (PLAYER_BENCH_LIFT_S sets other seconds).
// Each rewrite changes the floor and switches the red arrow on or off, which the frames' mean colour shows.
// Figures:
// - change-to-frame time: from the rewrite to the first frame that shows it (median, worst; target
//   under 2 s);
// - logins in sshd's log over the whole run (target 1: one connection kept between reads).
#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "fakes/testsshd.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDefaultSeconds = 600;
constexpr int kRewriteMs = 5000;

int runSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PLAYER_BENCH_LIFT_S", &ok);
    return ok && seconds > 0 ? seconds : kDefaultSeconds;
}

Json liftScreen(const TestSshd &sshd, const QString &folder)
{
    Json object;
    object["type"] = "koneelevatorwidget";
    object["publishedRefId"] = "ref-lift";
    object["config"] = {{"ssh",
                         {{"host", "127.0.0.1"},
                          {"port", sshd.port()},
                          {"username", sshd.user().toStdString()},
                          {"password", sshd.password().toStdString()},
                          {"remoteBasePath", folder.toStdString()}}},
                        {"mapping",
                         {{"floorPath", "KONE.Lift.Floor"},
                          {"direction", {{"path", "KONE.Lift.Dir"}, {"upValue", "UP"}, {"downValue", "DOWN"}}}}},
                        {"arrow", {{"color", "#FF0000"}, {"shape", "triangle"}, {"size", 60}}},
                        {"background", {{"transparent", false}, {"color", "#FFFFFF"}}}};
    return assignmentOf(QStringLiteral("bench-lift"), QStringLiteral("widget"), QStringLiteral("lift"), object);
}

// Odd rewrites carry an arrow, even ones none; the floor moves each time.
bool writeLift(const QString &file, int rewrite)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<KONE><Lift><Floor>%1</Floor><Dir>%2</Dir></Lift>"
                                       "</KONE>\n")
                            .arg(rewrite % 9 + 1)
                            .arg(rewrite % 2 ? QStringLiteral("UP") : QStringLiteral("STOP"));
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(xml.toUtf8()) > 0 && out.commit();
}

// A frame line "<ms> <r> <g> <b> <dark>": its time and whether the red arrow is on screen (red stays
// up and blue falls only where the arrow is).
struct MeanFrame {
    double at = 0;
    bool arrow = false;
};

std::vector<MeanFrame> parseFrames(const QList<QByteArray> &lines)
{
    std::vector<MeanFrame> frames;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4)
            continue;
        frames.push_back({fields[0].toDouble(), fields[1].toDouble() - fields[3].toDouble() > 12});
    }
    return frames;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * double(values.size() - 1) + 0.5))];
}

int lift(const QString &work, const QString &mediaDir)
{
    const int seconds = runSeconds();
    say(QStringLiteral("== A lift display reading its XML file over SSH, the file rewritten every 5 s for %1 s: "
                       "change-to-frame time (median, worst; target under 2 s), logins in sshd's log (target 1)")
            .arg(seconds));
    TestSshd sshd;
    if (!sshd.start()) {
        say(QStringLiteral("bench: lift no OpenSSH server (%1): no figures").arg(sshd.error()));
        return 0;
    }
    const QString folder = sshd.folder() + QStringLiteral("/lift");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/status.xml");
    int rewrite = 0;
    if (!writeLift(file, rewrite)) {
        say(QStringLiteral("bench: lift cannot write the XML file: no figures"));
        return 0;
    }
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no lift figures"));
        return 0;
    }
    auto server = pairedServer(mediaDir, liftScreen(sshd, folder));
    if (!server) {
        say(QStringLiteral("bench: lift the fake management server cannot listen: no figures"));
        return 0;
    }
    const QString framesLog = work + QStringLiteral("/lift-frames.log");
    Installation player(work + QStringLiteral("/lift-player"), server->port());
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_FRAMES"), framesLog}});
    AppendedLines lines(framesLog);
    std::vector<MeanFrame> frames;
    const auto readFrames = [&] {
        for (const MeanFrame &frame : parseFrames(lines.next()))
            frames.push_back(frame);
    };
    // The first reading: floor 1 without an arrow, then the first rewrite brings the arrow.
    if (!waitUntil(
            [&] {
                readFrames();
                return sshd.count("Accepted password") > 0 && !frames.empty();
            },
            60'000)) {
        say(QStringLiteral("bench: lift the player never logged in to sshd: no figures"));
        tellTail(player.lastLog());
        return 0;
    }
    pause(3000);
    readFrames();

    std::vector<double> delays;
    int missed = 0;
    const double end = monotonicMs() + seconds * 1000.0;
    while (monotonicMs() < end && player.running()) {
        ++rewrite;
        const bool arrow = rewrite % 2;
        const double written = monotonicMs();
        if (!writeLift(file, rewrite)) {
            say(QStringLiteral("bench: lift cannot rewrite the XML file"));
            break;
        }
        const size_t from = frames.size();
        double shownAt = -1;
        waitUntil(
            [&] {
                readFrames();
                for (size_t i = from; i < frames.size(); ++i) {
                    if (frames[i].at >= written && frames[i].arrow == arrow) {
                        shownAt = frames[i].at;
                        return true;
                    }
                }
                return false;
            },
            kRewriteMs - 100);
        if (shownAt < 0)
            ++missed;
        else
            delays.push_back(shownAt - written);
        const double next = written + kRewriteMs;
        if (monotonicMs() < next)
            pause(static_cast<int>(next - monotonicMs()));
    }
    const bool survived = player.running();
    const QString load = loadAverage(3);
    player.stop();
    if (!survived) {
        say(QStringLiteral("bench: lift THE PLAYER ENDED during the run"));
        tellTail(player.lastLog());
        return 0;
    }
    const double worst = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
    say(QStringLiteral("bench: lift rewrites=%1 shown=%2 not-shown-within-5s=%3 change-to-frame-ms median=%4 "
                       "worst=%5 (target under 2000)")
            .arg(rewrite)
            .arg(qulonglong(delays.size()))
            .arg(missed)
            .arg(percentile(delays, 0.5), 0, 'f', 0)
            .arg(worst, 0, 'f', 0));
    say(QStringLiteral("bench: lift logins in sshd's log=%1 (target 1) failed-logins=%2; machine load %3")
            .arg(sshd.count("Accepted password for"))
            .arg(sshd.count("Failed password for"))
            .arg(load));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(
        argc, argv, QStringLiteral("Xvfb"), QStringLiteral("lift"), [](const QString &) { return true; }, lift);
}
