// Live-data widgets: the staged player against the fake management server, on an Xvfb of its own, shows a
// template of the four gateway widgets (news, second news board, stock and weather cards), assigned anew
// every 10 s with new element ids, so that each round makes four new views that query the gateway.
// 600 s in all (PLAYER_BENCH_GATEWAY_S sets other seconds).
// Figures:
// - from the assignment's announcement to the first frame that shows all four widgets' data (median and
//   worst over the rounds);
// - resident memory of the player and its processes after the first minute and at the end (target under
//   2 % growth).
#include <QFile>

#include <algorithm>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDefaultSeconds = 600;
// Serves as the longest wait for a round's data and as the length of a round: when the data shows
// after 3 s, the remaining 7 s are slept through.
constexpr int kRoundMs = 10'000;

// Unset, non-numeric, zero and negative values give the default. Runs under a minute are accepted
// but yield no memory growth figure.
int runSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PLAYER_BENCH_GATEWAY_S", &ok);
    return ok && seconds > 0 ? seconds : kDefaultSeconds;
}

// Width and height are fixed at 50, so the corners (0,0), (50,0), (0,50) and (50,50) used by
// gatewayScreen() place four widgets side by side without overlap.
Json element(const QString &id, const char *type, int left, int top, Json config)
{
    return {
        {"templateElementId", id.toStdString()},
        {"elementType", type},
        {"elementData", {{"left", left}, {"top", top}, {"width", 50}, {"height", 50}, {"config", std::move(config)}}}};
}

// The round number goes into the element ids, the publishedRefId and the assignment id: round 3
// has "news-3", "ref-gateway-3" and "bench-gateway-3". The templateId stays the same. Without the
// new ids a round would not be a different assignment with different elements.
Json gatewayScreen(int round)
{
    const QString suffix = QStringLiteral("-%1").arg(round);
    Json list = Json::array();
    list.push_back(element(QStringLiteral("news") + suffix, "news", 0, 0, {{"slideDuration", 5}}));
    list.push_back(element(QStringLiteral("board") + suffix, "tagesschaunews", 50, 0, {{"slideDuration", 5}}));
    list.push_back(element(QStringLiteral("stock") + suffix, "stock", 0, 50,
                           {{"title", "Quotes"}, {"stocks", Json::array({"AAA", "BBB"})}}));
    list.push_back(element(
        QStringLiteral("weather") + suffix, "weather", 50, 50,
        {{"location", {{"lat", "52.52"}, {"lng", "13.40"}, {"name", "Berlin"}}}, {"temperatureUnit", "celsius"}}));
    Json object;
    object["templateId"] = "tpl-gateway";
    object["name"] = "Bench gateway widgets";
    object["publishedRefId"] = ("ref-gateway" + suffix).toStdString();
    object["screenSettings"] = {{"aspectRatio", "16:9"}, {"backgroundColor", "#101820"}};
    object["templateElements"] = list;
    return assignmentOf(QStringLiteral("bench-gateway") + suffix, QStringLiteral("template"),
                        QStringLiteral("tpl-gateway"), object);
}

// Sets one fixed answer for each of the four widget queries. The routes are set once and serve all
// rounds, so differences between rounds do not come from the data.
void answerGateway(FakeManagementServer &server)
{
    Json articles = Json::array();
    for (int i = 0; i < 5; ++i)
        articles.push_back({{"url", "http://127.0.0.1:1/article-" + std::to_string(i)},
                            {"title", "Headline number " + std::to_string(i)},
                            {"source", "Bench wire"},
                            {"published_at", "2026-12-30T08:00:00+00:00"}});
    // The two news answers are nested differently: the article list sits under data.news.data here
    // and under data.news.news for the board below.
    server.setRoute("POST", QStringLiteral("/gateway/widgets/news-main/partners/mediastack/query"),
                    FakeResponse::json({{"data", {{"news", {{"data", articles}}}}}}));
    Json board = Json::array();
    for (int i = 0; i < 5; ++i)
        board.push_back({{"title", "Board story " + std::to_string(i)},
                         {"firstSentence", "The first sentence of story " + std::to_string(i) + "."},
                         {"shareURL", "http://127.0.0.1:1/story-" + std::to_string(i)}});
    server.setRoute("POST", QStringLiteral("/gateway/widgets/news-main/partners/tagesschau/query"),
                    FakeResponse::json({{"data", {{"news", {{"news", board}}}}}}));
    // Prices are strings, not numbers. For "AAA" the values agree with each other: 148.00 plus
    // 1.25 is the close of 149.25, and 1.25 of 148 is 0.84 %.
    const auto quote = [](const char *symbol, const char *name, const char *close) {
        return Json{{"symbol", symbol},          {"name", name},
                    {"currency", "USD"},         {"close", close},
                    {"change", "1.25"},          {"percent_change", "0.84"},
                    {"previous_close", "148.00"}};
    };
    server.setRoute(
        "POST", QStringLiteral("/gateway/widgets/stock-main/partners/twelvedata/query"),
        FakeResponse::json(
            {{"data",
              {{"quote", {{"AAA", quote("AAA", "Alpha Inc", "149.25")}, {"BBB", quote("BBB", "Beta Corp", "12.50")}}},
               {"logos", Json::object()}}}}));
    Json daily = Json::array();
    Json hourly = Json::array();
    for (int i = 0; i < 4; ++i) {
        // Daily entries are 86400 s apart and hourly ones 3600 s, both from the same start. The
        // maximum runs from 6.5 to 9.5 and the minimum from -1.0 to 2.0, so negative values are
        // drawn too.
        daily.push_back({{"dt", 1798617600 + i * 86400},
                         {"temp", {{"max", 6.5 + i}, {"min", -1.0 + i}}},
                         {"weather", Json::array({{{"icon", "02d"}}})}});
        hourly.push_back({{"dt", 1798617600 + i * 3600}, {"pop", 0.2}});
    }
    server.setRoute("POST", QStringLiteral("/gateway/widgets/weather-main/partners/openweather/query"),
                    FakeResponse::json({{"data",
                                         {{"weather",
                                           {{"current",
                                             {{"temp", 3.4},
                                              {"humidity", 81},
                                              {"wind_speed", 4.2},
                                              {"weather", Json::array({{{"icon", "04d"}}})}}},
                                            {"daily", daily},
                                            {"hourly", hourly},
                                            {"timezone", "Europe/Berlin"},
                                            {"timezone_offset", 3600}}},
                                          {"city", {{"name", "Berlin"}, {"country", "DE"}}}}}}));
}

// The player's "bench: live-data <ms> <count>" lines read so far: each frame's time and the count it shows.
struct LiveFrame {
    // Must be on the same clock as monotonicMs(), because gateway() subtracts its own reading from
    // it.
    double ms = 0;
    // A running total over the player's life, not a number per round; gateway() therefore compares
    // it with the total before the round.
    long long count = 0;
};

// Reads the whole log again on each call and keeps no position between calls. A log that cannot be
// opened yet gives an empty list, which callers treat as nothing shown.
std::vector<LiveFrame> liveFrames(const QString &log)
{
    std::vector<LiveFrame> frames;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    const QByteArray key = "bench: live-data ";
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The key may stand anywhere in the line, so text that the log puts before it does no
        // harm.
        const qsizetype at = line.indexOf(key);
        if (at < 0)
            continue;
        const QList<QByteArray> parts = line.mid(at + key.size()).trimmed().split(' ');
        // A line is taken when exactly two fields follow the key: "bench: live-data 1234.5 8"
        // becomes 1234.5 ms and a count of 8. A line that so far holds just the time is passed
        // over.
        if (parts.size() == 2)
            frames.push_back({parts.at(0).toDouble(), parts.at(1).toLongLong()});
    }
    return frames;
}

// The newest line holds the current total; 0 stands for no line yet.
long long lastCount(const QString &log)
{
    const std::vector<LiveFrame> frames = liveFrames(log);
    return frames.empty() ? 0 : frames.back().count;
}

// The time of the first frame that shows at least `count` data puts; 0 when none does yet.
double frameReaching(const QString &log, long long count)
{
    // Goes from the oldest frame on, so the earliest match wins. The comparison is "at least"
    // because one frame can take in several puts: with totals 4, 6 and 8, a wanted 7 gives the
    // time of the frame with 8.
    for (const LiveFrame &frame : liveFrames(log)) {
        if (frame.count >= count)
            return frame.ms;
    }
    return 0;
}

// Brings up one screen unmeasured, then assigns a new one per round and times it through the
// player's log. Problems are reported in the text, and the return value is 0 in these cases as
// well.
int gateway(const QString &work, const QString &mediaDir)
{
    const int seconds = runSeconds();
    say(QStringLiteral("== The four gateway widgets assigned anew every 10 s for %1 s: announcement to the frame "
                       "showing all four widgets' data (median, worst), resident memory after the first minute "
                       "and at the end (target under 2 % growth)")
            .arg(seconds));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no gateway figures"));
        return 0;
    }
    // Round 0 is the screen the player starts with. Its data is waited for below but not timed, so
    // process start-up stays out of the median.
    int round = 0;
    auto server = pairedServer(mediaDir, gatewayScreen(round));
    if (!server) {
        say(QStringLiteral("bench: gateway the fake management server cannot listen: no figures"));
        return 0;
    }
    // The answers must be in place before the player starts, or its first queries would meet a
    // server without these routes.
    answerGateway(*server);
    const QString root = work + QStringLiteral("/gateway");
    Installation player(root, server->port());
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_LIVE_DATA"), QStringLiteral("1")}});
    // Also stops waiting when the player ends, instead of sitting out the 90 s. The second check
    // then tells an ended player from one that shows its data.
    if (!waitUntil([&] { return lastCount(player.lastLog()) >= 4 || !player.running(); }, 90'000) ||
        !player.running()) {
        say(QStringLiteral("bench: gateway the four widgets never showed their data (%1 shown): no figures")
                .arg(lastCount(player.lastLog())));
        tellTail(player.lastLog());
        return 0;
    }
    const double startedAt = monotonicMs();
    std::vector<double> waits;
    int missed = 0;
    double rssMinute = 0;
    int processes = 0;
    while (monotonicMs() - startedAt < seconds * 1000.0 && player.running()) {
        ++round;
        // Read before the new assignment is set, so that none of this round's puts can slip into
        // the starting total. From a total of 8, the round is complete at 12.
        const long long before = lastCount(player.lastLog());
        server->setAssignment(kScreenId, gatewayScreen(round));
        // Taken before sendChange(), so the sending itself is part of the measured time, while
        // preparing the assignment is not.
        const double announcedAt = monotonicMs();
        sendChange(*server);
        const bool shown = waitUntil([&] { return lastCount(player.lastLog()) >= before + 4; }, kRoundMs);
        // The end time comes from the player's log, not from the moment the wait noticed it, so
        // the polling interval adds nothing to the figure.
        if (shown)
            waits.push_back(frameReaching(player.lastLog(), before + 4) - announcedAt);
        else
            ++missed;
        // Measured from the announcement, which keeps announcements about 10 s apart however fast
        // the data came. After a missed round nothing is left to wait.
        const double left = kRoundMs - (monotonicMs() - announcedAt);
        if (left > 0)
            pause(int(left));
        // Zero means not sampled yet. The sample is taken once, at the end of the first round that
        // finishes a minute or more after the start.
        if (rssMinute == 0 && monotonicMs() - startedAt >= 60'000)
            rssMinute = treeRssMegabytes(player.pid(), &processes);
    }
    const bool survived = player.running();
    // Fills the process count again, so the number printed belongs to the end of the run, not to
    // the first minute.
    const double rssEnd = survived ? treeRssMegabytes(player.pid(), &processes) : 0;
    const QString load = loadAverage(3);
    player.stop();
    if (!survived) {
        say(QStringLiteral("bench: gateway THE PLAYER ENDED after %1 round(s)").arg(round));
        tellTail(player.lastLog());
        return 0;
    }
    std::sort(waits.begin(), waits.end());
    // With an even number of rounds this is the upper of the two middle values: of 60 sorted waits
    // it is the 31st. Missed rounds are not in the list; they appear just in their own count.
    const double median = waits.empty() ? 0 : waits[waits.size() / 2];
    const double worst = waits.empty() ? 0 : waits.back();
    say(QStringLiteral("bench: gateway %1 rounds, %2 without all four widgets' data within 10 s; announcement to "
                       "the frame showing it: median %3 ms, worst %4 ms")
            .arg(round)
            .arg(missed)
            .arg(median, 0, 'f', 0)
            .arg(worst, 0, 'f', 0));
    // Guards the division and covers runs too short for a first sample. Growth is relative to the
    // first minute: 200 MB to 203 MB is 1.50 %. The player itself is taken off the process count.
    if (rssMinute > 0)
        say(QStringLiteral("bench: gateway resident memory (player and %1 process(es) below it) after the first "
                           "minute %2 MB, at the end %3 MB: %4 % (target under 2 %); machine load %5")
                .arg(processes - 1)
                .arg(rssMinute, 0, 'f', 1)
                .arg(rssEnd, 0, 'f', 1)
                .arg((rssEnd - rssMinute) / rssMinute * 100, 0, 'f', 2)
                .arg(load));
    else
        say(QStringLiteral("bench: gateway resident memory at the end %1 MB (the run was shorter than a minute)")
                .arg(rssEnd, 0, 'f', 1));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(
        argc, argv, QStringLiteral("Xvfb"), QStringLiteral("gateway"), [](const QString &) { return true; }, gateway);
}
