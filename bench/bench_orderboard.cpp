// Order board: the staged player, on an Xvfb of its own, shows a full-screen order board that polls a
// loopback order API each second for 10 minutes (PLAYER_BENCH_ORDERBOARD_S sets other seconds). The API
// answers after 150 ms with orders that move on every ten polls, so the board lays out new cards and
// rings now and then.
// Figures:
// - resident memory of the player after the first loads and at the end (target under 2 % growth);
// - the player's CPU over the run;
// - requests: how many, per second (target 1), the gaps between them, and the most in flight at once
//   (target 1: never two at once); loads the player put on screen.
#include <QFile>

#include <algorithm>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDefaultSeconds = 600;
constexpr int kAnswerDelayMs = 150;

int runSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PLAYER_BENCH_ORDERBOARD_S", &ok);
    return ok && seconds > 0 ? seconds : kDefaultSeconds;
}

Json boardScreen(const QString &ordersUrl)
{
    Json config;
    config["api"] = {{"url", ordersUrl.toStdString()},
                     {"method", "GET"},
                     {"headers", Json::array({{{"key", "Accept"}, {"value", "application/json"}}})},
                     {"auth", {{"type", "bearer"}, {"token", "bench-order-token"}}}};
    config["orders"] = {{"preparingPath", "data.preparing"}, {"readyPath", "data.ready"}};
    config["refreshRate"] = 1000;
    config["announcement"] = {{"type", "ring"}};
    config["styling"] = {{"background", {{"type", "gradient"}, {"gradientPreset", "ocean"}}}};
    Json object;
    object["type"] = "restaurantorder";
    object["publishedRefId"] = "ref-orders";
    object["config"] = config;
    return assignmentOf(QStringLiteral("bench-orders"), QStringLiteral("widget"), QStringLiteral("widget-orders"),
                        object);
}

// Twelve orders in preparation and four ready, moving on by one every ten polls.
Json ordersFor(int poll)
{
    const int step = poll / 10;
    Json preparing = Json::array();
    Json ready = Json::array();
    for (int i = 0; i < 12; ++i)
        preparing.push_back({{"orderId", 1000 + step + 4 + i}, {"items", Json::array({{{"name", "fries"}}})}});
    for (int i = 0; i < 4; ++i)
        ready.push_back({{"orderId", 1000 + step + i}});
    return {{"data", {{"preparing", preparing}, {"ready", ready}}}};
}

// The player's latest counter of the given name; -1 before its first counters line.
long long counter(const QString &log, const QByteArray &name)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    const QByteArray key = name + '=';
    const qsizetype at = text.lastIndexOf(key);
    if (at < 0)
        return -1;
    qsizetype end = at + key.size();
    while (end < text.size() && text.at(end) >= '0' && text.at(end) <= '9')
        ++end;
    return text.mid(at + key.size(), end - at - key.size()).toLongLong();
}

int orderBoard(const QString &work, const QString &mediaDir)
{
    const int seconds = runSeconds();
    say(QStringLiteral("== An order board polling a loopback order API each second for %1 s: resident memory at "
                       "start and end (target under 2 % growth), CPU, requests (target one a second, never two at "
                       "once)")
            .arg(seconds));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no order board figures"));
        return 0;
    }
    FakeManagementServer api;
    if (!api.listen()) {
        say(QStringLiteral("bench: orderboard the order API cannot listen: no figures"));
        return 0;
    }
    int polls = 0;
    int inFlight = 0;
    int mostInFlight = 0;
    std::vector<double> arrivals;
    api.setRoute("GET", QStringLiteral("/orders"), [&](const FakeRequest &request) {
        if (request.header("Authorization") != "Bearer bench-order-token")
            return FakeResponse::failure(401);
        FakeResponse response = FakeResponse::json(ordersFor(polls++));
        response.delayMs = kAnswerDelayMs;
        return response;
    });
    QObject::connect(&api, &FakeManagementServer::requestReceived, &api, [&](const FakeRequest &) {
        arrivals.push_back(monotonicMs());
        mostInFlight = std::max(mostInFlight, ++inFlight);
    });
    QObject::connect(&api, &FakeManagementServer::requestAnswered, &api, [&](const FakeRequest &, int) { --inFlight; });

    auto server = pairedServer(mediaDir, boardScreen(api.url(QStringLiteral("/orders")).toString()));
    if (!server) {
        say(QStringLiteral("bench: orderboard the fake management server cannot listen: no figures"));
        return 0;
    }
    Installation player(work + QStringLiteral("/orderboard"), server->port());
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_COUNTERS_MS"), QStringLiteral("1000")}});
    if (!waitUntil([&] { return counter(player.lastLog(), "live-data-shown") >= 3 || !player.running(); }, 90'000) ||
        !player.running()) {
        say(QStringLiteral("bench: orderboard the player never showed the orders (%1 request(s)): no figures")
                .arg(arrivals.size()));
        tellTail(player.lastLog());
        return 0;
    }
    // Past the first loads and the first ring, which starts the player engine.
    pause(15000);
    const double startedAt = monotonicMs();
    const size_t requestsBefore = arrivals.size();
    const long long shownBefore = counter(player.lastLog(), "live-data-shown");
    const double rssStart = rssMegabytes(player.pid());
    const CpuSample cpuBefore = cpuSample(player.pid());
    pause(seconds * 1000);
    const bool survived = player.running();
    const double elapsed = (monotonicMs() - startedAt) / 1000;
    const double rssEnd = survived ? rssMegabytes(player.pid()) : 0;
    const CpuSample cpuAfter = survived ? cpuSample(player.pid()) : CpuSample{};
    const long long shownAfter = counter(player.lastLog(), "live-data-shown");
    const QString load = loadAverage(3);
    player.stop();
    if (!survived) {
        say(QStringLiteral("bench: orderboard THE PLAYER ENDED during the run"));
        tellTail(player.lastLog());
        return 0;
    }

    std::vector<double> gaps;
    for (size_t i = requestsBefore + 1; i < arrivals.size(); ++i)
        gaps.push_back(arrivals[i] - arrivals[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    const size_t requests = arrivals.size() - requestsBefore;
    const auto gapAt = [&](double share) {
        return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, size_t(share * double(gaps.size())))];
    };
    say(QStringLiteral("bench: orderboard %1 requests in %2 s: %3 a second; gaps min %4 / median %5 / max %6 ms; "
                       "most in flight at once %7 (target 1); loads put on screen %8")
            .arg(requests)
            .arg(elapsed, 0, 'f', 0)
            .arg(double(requests) / elapsed, 0, 'f', 3)
            .arg(gapAt(0), 0, 'f', 0)
            .arg(gapAt(0.5), 0, 'f', 0)
            .arg(gaps.empty() ? 0.0 : gaps.back(), 0, 'f', 0)
            .arg(mostInFlight)
            .arg(shownAfter - shownBefore));
    say(QStringLiteral("bench: orderboard resident memory at start %1 MB, at the end %2 MB: %3 % (target under 2 %); "
                       "CPU %4 % of one core; machine load %5")
            .arg(rssStart, 0, 'f', 1)
            .arg(rssEnd, 0, 'f', 1)
            .arg(rssStart > 0 ? (rssEnd - rssStart) / rssStart * 100 : 0.0, 0, 'f', 2)
            .arg(cpuPercent(cpuBefore, cpuAfter, elapsed), 0, 'f', 1)
            .arg(load));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return screenBenchMain(
        argc, argv, QStringLiteral("Xvfb"), QStringLiteral("orderboard"), [](const QString &) { return true; },
        orderBoard);
}
