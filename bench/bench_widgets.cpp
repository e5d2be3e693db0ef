// Web-page widgets: the staged player against the fake management server, on an Xvfb of its own, shows a
// template of four animated texts and an HTML5 box for 60 s (PLAYER_BENCH_WIDGETS_S sets other seconds),
// then gets the same assignment announced until it has fetched it 100 times (each fetch a rebuild with equal
// settings).
// Figures:
// - pages handed to the web views during the rebuilds (target 0: an equal rebuild reloads nothing);
// - resident memory of the player and its web processes after the first period and after the rebuilds
//   (target under 2 % growth).
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "fakes/fakemanagementserver.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDefaultSeconds = 60;
constexpr int kRebuilds = 100;

int runSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PLAYER_BENCH_WIDGETS_S", &ok);
    // Zero, a negative number, text that is no number and an unset variable all fall back to 60.
    // "5" gives a 5 s first period.
    return ok && seconds > 0 ? seconds : kDefaultSeconds;
}

Json placed(Json data, int left, int top, int width, int height)
{
    // update() overwrites keys of the same name, so a position already inside the data would give
    // way to these arguments. The caller's data is untouched, since it came in by value.
    data.update(Json{{"left", left}, {"top", top}, {"width", width}, {"height", height}});
    return data;
}

Json element(const char *id, const char *type, Json data)
{
    // The JSON library reads a braced list as an object when all its items are pairs that start
    // with a string. An item that broke this pattern would turn the element into an array.
    return {{"templateElementId", id}, {"elementType", type}, {"elementData", std::move(data)}};
}

// Builds the assignment the server hands out. It runs once per bench, so the assignedAt stamp set
// by assignmentOf() stays the same too, and the later announcements change nothing in the content.
Json widgetsScreen()
{
    // The five boxes tile an area of 100 by 100 without overlap: 40 + 60 wide in the upper half,
    // 30 + 40 + 30 in the lower one, both 50 high. An element added here needs room taken from
    // another.
    Json list = Json::array();
    list.push_back(element("rotating", "animatedtext",
                           placed({{"animationVariant", "rotatingText"},
                                   {"rotatingTextWords", Json::array({"Welcome", "Bienvenue", "Willkommen"})}},
                                  0, 0, 40, 50)));
    list.push_back(element("rows", "animatedtext",
                           placed({{"animationVariant", "scrollingVelocity"},
                                   {"scrollVelocityRows", Json::array({"Opening hours 9-17", "Today: open"})}},
                                  40, 0, 60, 50)));
    list.push_back(element(
        "circle", "animatedtext",
        placed({{"animationVariant", "circularText"}, {"animatedTextContent", "ROUND AND ROUND "}}, 0, 50, 30, 50)));
    list.push_back(element(
        "loop", "animatedtext",
        placed({{"animationVariant", "curvedLoop"}, {"animatedTextContent", "Special offer"}}, 30, 50, 40, 50)));
    list.push_back(element(
        "box", "html",
        placed({{"config",
                 {{"htmlCode", "<div style=\"font:48px sans-serif;color:#fff;background:#345\">HTML5 box</div>"}}}},
               70, 50, 30, 50)));
    Json object;
    object["templateId"] = "tpl-widgets";
    object["name"] = "Bench widgets";
    object["publishedRefId"] = "ref-widgets";
    object["screenSettings"] = {{"aspectRatio", "16:9"}, {"backgroundColor", "#101820"}};
    object["templateElements"] = list;
    return assignmentOf(QStringLiteral("bench-widgets"), QStringLiteral("template"), QStringLiteral("tpl-widgets"),
                        object);
}

// The pages' web fonts point at a closed loopback port: the bench reaches nothing outside.
bool keepFontsOnLoopback(const QString &root)
{
    // Installation's constructor writes this file, so the function must run after it, and before
    // start() for the player to find the changed addresses. The other settings, such as the
    // server's port, are read back and kept.
    QFile asset(root + QStringLiteral("/player/assets/config/Ombrel-config.json"));
    if (!asset.open(QIODevice::ReadOnly))
        return false;
    QJsonObject config = QJsonDocument::fromJson(asset.readAll()).object();
    // QFile refuses to open a file that is already open, so the read has to end before the
    // truncating write below.
    asset.close();
    config.insert(QStringLiteral("webFontServiceUrl"), QStringLiteral("http://127.0.0.1:1/css"));
    config.insert(QStringLiteral("webFontFileUrl"), QStringLiteral("http://127.0.0.1:1"));
    return asset.open(QIODevice::WriteOnly | QIODevice::Truncate) && asset.write(QJsonDocument(config).toJson()) > 0;
}

// The player's latest "web-page-loads=" counter; -1 before its first counters line.
long long pageLoads(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    const QByteArray key = "web-page-loads=";
    // The log gathers many counters lines, and the last one counts. In "web-page-loads=4 ...
    // web-page-loads=12 x" the search finds the second key, the digit loop stops at the space, and
    // the result is 12.
    const qsizetype at = text.lastIndexOf(key);
    if (at < 0)
        return -1;
    qsizetype end = at + key.size();
    while (end < text.size() && text.at(end) >= '0' && text.at(end) <= '9')
        ++end;
    return text.mid(at + key.size(), end - at - key.size()).toLongLong();
}

// The run step of screenBenchMain(). Each way out returns 0, so a figure that could not be taken
// shows up in the printed text and not in the exit code.
int widgets(const QString &work, const QString &mediaDir)
{
    const int seconds = runSeconds();
    say(QStringLiteral("== Four animated texts and an HTML5 box in one template: resident memory of the player and "
                       "its web processes after %1 s and after %2 equal rebuilds (target under 2 % growth), pages "
                       "reloaded by the rebuilds (target 0)")
            .arg(seconds)
            .arg(kRebuilds));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no widget figures"));
        return 0;
    }
    auto server = pairedServer(mediaDir, widgetsScreen());
    if (!server) {
        say(QStringLiteral("bench: widgets the fake management server cannot listen: no figures"));
        return 0;
    }
    const QString root = work + QStringLiteral("/widgets");
    // Locals are destroyed in reverse order: first the player is stopped, then the server goes,
    // then the display. Declaring the player earlier would take the server or the display away
    // while it still runs.
    Installation player(root, server->port());
    if (!keepFontsOnLoopback(root)) {
        say(QStringLiteral("bench: widgets cannot write the configuration asset: no figures"));
        return 0;
    }
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_COUNTERS_MS"), QStringLiteral("500")}});
    // Four loads stand for the four animated texts; the -1 of a log without counters stays below
    // that. A player that ends cuts the 90 s wait short, and the second running() check then tells
    // this case from success.
    if (!waitUntil([&] { return pageLoads(player.lastLog()) >= 4 || !player.running(); }, 90'000) ||
        !player.running()) {
        say(QStringLiteral("bench: widgets the player never loaded the four animated texts (%1 page(s)): no figures")
                .arg(pageLoads(player.lastLog())));
        tellTail(player.lastLog());
        return 0;
    }
    const double shownAt = monotonicMs();
    // The wait turns the event loop, so the fake server goes on answering the player during the
    // period. A plain sleep would leave its requests hanging.
    pause(seconds * 1000);
    int processes = 0;
    const double rssShown = treeRssMegabytes(player.pid(), &processes);
    const long long loadsShown = pageLoads(player.lastLog());
    const QString fetchPath = QStringLiteral("/screen-assignments/screen/*/with-fallback");
    // Counts over the whole request list, the fetches of the start included. The figures therefore
    // use the difference from fetchesBefore.
    const auto fetches = [&] {
        int count = 0;
        for (const FakeRequest &request : server->requests())
            count += fakehttp::pathMatches(fetchPath, request.path) ? 1 : 0;
        return count;
    };
    const int fetchesBefore = fetches();
    // An announcement while the screen still refreshes from the last one is dropped by the player: each
    // waits for its fetch and the rebuild after it, and one that brought none is sent again.
    int announcements = 0;
    // Ends at 100 fetches, at 200 announcements or with the player. When each announcement brings
    // a fetch, the pauses alone take 100 x 1.2 s = 120 s; when none does, the waits add up to 200
    // x 3 s = 600 s.
    while (fetches() - fetchesBefore < kRebuilds && announcements < 2 * kRebuilds && player.running()) {
        const int before = fetches();
        sendChange(*server);
        ++announcements;
        if (waitUntil([&] { return fetches() > before; }, 3000))
            pause(1200);
    }
    pause(3000);
    // Must be read before stop(), after which running() is false in any case. The memory, too, has
    // to be sampled while the processes still have their /proc entries.
    const bool survived = player.running();
    int processesAfter = 0;
    const double rssAfter = survived ? treeRssMegabytes(player.pid(), &processesAfter) : 0;
    const long long loadsAfter = pageLoads(player.lastLog());
    const QString load = loadAverage(3);
    // Counted from before the first period, so the time printed covers that period, the rebuilds
    // and the closing pause.
    const double elapsed = (monotonicMs() - shownAt) / 1000;
    player.stop();
    if (!survived) {
        say(QStringLiteral("bench: widgets THE PLAYER ENDED during the rebuilds"));
        tellTail(player.lastLog());
        return 0;
    }
    say(QStringLiteral(
            "bench: widgets %1 assignment fetches and rebuilds for %2 announcements; pages handed to the web "
            "views: %3 when shown, %4 during the rebuilds (target 0)")
            .arg(fetches() - fetchesBefore)
            .arg(announcements)
            .arg(loadsShown)
            .arg(loadsAfter - loadsShown));
    // The process count includes the player itself, hence the minus one. Growth is relative to the
    // first sample: 400 MB, then 406 MB prints 1.50 %, and shrinking memory gives a negative
    // figure. A first sample of 0 prints 0.00 instead of dividing by zero.
    say(QStringLiteral(
            "bench: widgets resident memory (player and %1 process(es) below it) after %2 s %3 MB, after the "
            "rebuilds (%4 s in all) %5 MB: %6 % (target under 2 %); machine load %7")
            .arg(processesAfter - 1)
            .arg(seconds)
            .arg(rssShown, 0, 'f', 1)
            .arg(elapsed, 0, 'f', 0)
            .arg(rssAfter, 0, 'f', 1)
            .arg(rssShown > 0 ? (rssAfter - rssShown) / rssShown * 100 : 0.0, 0, 'f', 2)
            .arg(load));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // This bench needs no media: the prepare step just agrees, the media folder stays empty, and
    // ffmpeg is not among the programs asked for.
    return screenBenchMain(
        argc, argv, QStringLiteral("Xvfb"), QStringLiteral("widgets"), [](const QString &) { return true; }, widgets);
}
