// A queue hall screen: the staged player against the fake management and queue servers, on an Xvfb of
// its own, shows a hall design of a 50-row queue table and two queue texts while the queue moves every
// second (the feed changes, then the hub event goes out) for 10 minutes (PLAYER_BENCH_QUEUE_S sets other
// seconds); once with the table's values animated, then the same screen with animations off. Figures:
// - event to the first frame whose table shows the new first ticket, median and worst;
// - frames drawn per second, animated against still, as a ratio: the player is asked to draw every frame it
//   can (an unchanged scene would draw none), so the ratio is what the animations cost;
// - resident memory of the player at the start and at the end of each run.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "fakes/fakequeueserver.h"
#include "screenstage.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDefaultRunSeconds = 600;
// This is the step of the schedule in runScreen, so a run of N seconds makes N moves as long as
// the player stays up.
constexpr int kMoveMs = 1000;
// The table asks for this many records, while the feed holds one ticket more.
constexpr int kRows = 50;
// The readiness check, the table's offset and the ticket wanted after each move are all worked out
// from this number, so the feed and the search cannot drift apart.
constexpr int kFirstNumber = 100;
const QString kHallId = QStringLiteral("H-bench");
// The value animation of the animated run: every row's values change at every move.
const char *const kAnimation = "pulse";

int runSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PLAYER_BENCH_QUEUE_S", &ok);
    // An unset variable, text that is not a number, zero and negative values all fall back to the
    // default.
    return ok && seconds > 0 ? seconds : kDefaultRunSeconds;
}

// The hall feed after `moves` moves: the tickets from A-<100 + moves> on, one more than the table
// shows, so that a now-calling text taking the first leaves the table full.
Json feed(int moves)
{
    // Each move drops the lowest ticket and adds one at the end: feed(0) runs from A-100 to A-150,
    // feed(1) from A-101 to A-151. Numbers only ever grow, which the latency search in runScreen
    // relies on.
    Json tickets = Json::array();
    for (int i = 0; i <= kRows; ++i) {
        const int number = kFirstNumber + moves + i;
        tickets.push_back({{"ticketPrefix", "A"},
                           {"ticketNumber", std::to_string(number)},
                           {"deskNumber", std::to_string(1 + number % 9)},
                           {"deskStatus", "SERVING"}});
    }
    Json body = Json::object();
    body["hallDisplayId"] = kHallId.toStdString();
    body["ticketView"] = std::move(tickets);
    return body;
}

Json textElement(const char *id, const char *key, int left)
{
    Json element = Json::object();
    element["templateElementId"] = id;
    element["elementType"] = "text";
    element["elementData"] = {{"left", left},   {"top", 0},          {"width", 50},    {"height", 18},
                              {"fontSize", 90}, {"elementKey", key}, {"content", "-"}, {"color", "#0f172a"}};
    return element;
}

// The two runs differ only in the animation name and the published reference. Anything else made
// to depend on `animated` would enter the frame ratio as if it were a cost of the animations.
Json hallScreen(bool animated)
{
    Json config = Json::object();
    config["source"] = "queue";
    config["recordCount"] = kRows;
    config["columns"] = Json::array({{{"id", "col_number"},
                                      {"key", "TABLE_COLUMN_QUEUE_TICKET_SEQUENCE"},
                                      {"sizePercent", 60},
                                      {"hAlign", "start"}},
                                     {{"id", "col_desk"},
                                      {"key", "TABLE_COLUMN_QUEUE_DESK_NUMBER"},
                                      {"prefix", "Desk "},
                                      {"sizePercent", 40},
                                      {"hAlign", "end"}}});
    // The still run keeps the same keys with a null name, so the shape of the configuration is
    // equal in both runs. `config` is copied into the table below, so it has to be complete by
    // then.
    config["valueAnimation"] = {
        {"animationName", animated ? Json(kAnimation) : Json()}, {"animationDuration", 0.6}, {"animationDelay", 0}};
    Json table = Json::object();
    table["templateElementId"] = "queue-table";
    table["elementType"] = "table";
    table["elementData"] = {{"left", 0}, {"top", 20}, {"width", 100}, {"height", 80}, {"config", config}};

    Json design = Json::object();
    design["templateId"] = "tpl-hall";
    design["screenSettings"] = {{"deskState", ""}, {"backgroundColor", "#f8fafc"}};
    design["templateElements"] = Json::array({textElement("now-ticket", "TEXT_QUEUE_TICKET_NUMBER", 0),
                                              textElement("now-desk", "TEXT_QUEUE_DESK_NUMBER", 50), table});
    Json object = Json::object();
    object["contentId"] = 42;
    object["displayName"] = "Bench hall";
    object["publishedRefId"] = animated ? "ref-hall-animated" : "ref-hall-still";
    // Json::array spells out the list of one design; bare braces around a single value could be
    // taken for a copy of that value.
    object["content"] = {{"designs", Json::array({design})}};
    return assignmentOf(QStringLiteral("bench-hall"), QStringLiteral("qms-hall-screen"), QStringLiteral("42"), object);
}

// The installation's configuration asset gains the queue service's port.
bool pointAtQueue(const QString &root, quint16 port)
{
    // Reads the whole asset, sets one key and writes it back, so the other settings survive. It
    // has to run once the installation exists and before the player starts, as runScreen does.
    QFile asset(root + QStringLiteral("/player/assets/config/Ombrel-config.json"));
    if (!asset.open(QIODevice::ReadOnly))
        return false;
    QJsonObject config = QJsonDocument::fromJson(asset.readAll()).object();
    // A QFile that is still open cannot be opened again, so it is closed before the truncating
    // open.
    asset.close();
    config.insert(QStringLiteral("qmsPort"), QString::number(port));
    return asset.open(QIODevice::WriteOnly | QIODevice::Truncate) && asset.write(QJsonDocument(config).toJson()) > 0;
}

// A frame line "<ms>[\tT\t<text>\t<text>...]": the table's texts only where they changed.
struct TableFrame {
    // Milliseconds on the same clock as monotonicMs(), with which runScreen compares it.
    double at = 0;
    int first = -1; // the number of the first ticket the table shows; -1 none
};

// Turns the player's frame log into one entry per drawn frame. Because the log repeats the texts
// only on a change, the last first ticket is carried forward: "12.5\tT\tA-101\tDesk 3" gives
// {12.5, 101}, and a following "29.1" gives {29.1, 101}.
class TableReader {
public:
    explicit TableReader(QString path) : m_lines(std::move(path)) {}

    // Each call takes in the newly appended lines and returns the whole history. A later call may
    // grow the vector, so iterators and element references must not be kept across calls.
    const std::vector<TableFrame> &frames()
    {
        // Anchored at both ends, so desk texts and longer texts that merely contain a ticket do
        // not match.
        static const QRegularExpression ticket(QStringLiteral("^A-(\\d+)$"));
        for (const QByteArray &line : m_lines.next()) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() >= 2 && fields.at(1) == "T") {
                // Cleared before the search, so a changed table without any ticket reads as -1 and
                // not as the ticket shown earlier.
                m_first = -1;
                // The offset of 3 skips the tab, the T and the next tab. The text only serves the
                // failure message, hence the cut at 160 characters.
                m_texts = QString::fromUtf8(line.mid(line.indexOf('\t') + 3)).replace(u'\t', u'|').left(160);
                for (qsizetype i = 2; i < fields.size(); ++i) {
                    const auto match = ticket.match(QString::fromUtf8(fields.at(i)).trimmed());
                    if (match.hasMatch()) {
                        m_first = match.captured(1).toInt();
                        break;
                    }
                }
            }
            // Frames without a table change are kept too, since the frame rate counts every line.
            m_frames.push_back({fields.value(0).toDouble(), m_first});
        }
        return m_frames;
    }
    // The opening of the table's texts last seen.
    QString texts() const { return m_texts; }

private:
    AppendedLines m_lines;
    std::vector<TableFrame> m_frames;
    int m_first = -1;
    QString m_texts;
};

// `ran` turns true only at the end of a full run, and report() prints nothing without it. In a
// full run the latencies and `unseen` add up to `moves`.
struct RunFigures {
    bool ran = false;
    int moves = 0;
    std::vector<double> latencies; // of the moves whose ticket was shown
    int unseen = 0;
    double seconds = 0;
    int frames = 0;
    double rssStart = 0;
    double rssEnd = 0;
    // The count includes the player itself. Both memory readings write it, so the one at the end
    // of the run is what remains.
    int processes = 0;
    QString load;

    double fps() const { return seconds > 0 ? frames / seconds : 0; }
};

// Takes a copy because it sorts. The result is the value at the nearest rank, not an
// interpolation: a share of 0.9 over 5 values gives int(3.6 + 0.5) = 4, the largest; 0.5 over 4
// values gives index 2, the upper of the two middle ones. No values give 0.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5))];
}

RunFigures runScreen(const QString &work, const QString &mediaDir, const QString &display, bool animated, int seconds)
{
    RunFigures figures;
    const QString name = animated ? QStringLiteral("animated") : QStringLiteral("still");
    FakeQueueServer queue;
    if (!queue.listen()) {
        say(QStringLiteral("bench: queue the fake queue server cannot listen: no %1 figures").arg(name));
        return figures;
    }
    // The first feed is in place before the player starts, so its first read already finds a full
    // table.
    queue.setLive(QStringLiteral("hall"), kScreenId, FakeQueueServer::live(feed(0)));
    auto server = pairedServer(mediaDir, hallScreen(animated));
    if (!server) {
        say(QStringLiteral("bench: queue the fake management server cannot listen: no %1 figures").arg(name));
        return figures;
    }
    const QString root = work + QLatin1Char('/') + name;
    Installation player(root, server->port());
    if (!pointAtQueue(root, queue.port())) {
        say(QStringLiteral("bench: queue cannot write the configuration asset: no %1 figures").arg(name));
        return figures;
    }
    const QString frameLog = root + QStringLiteral("/frames.log");
    player.start(display, {{QStringLiteral("PLAYER_BENCH_FRAMES"), frameLog},
                           {QStringLiteral("PLAYER_BENCH_FRAMES_PIXELS"), QStringLiteral("0")},
                           {QStringLiteral("PLAYER_BENCH_FRAMES_TABLE"), QStringLiteral("1")},
                           {QStringLiteral("PLAYER_BENCH_FRAMES_CONTINUOUS"), QStringLiteral("1")}});
    TableReader reader(frameLog);
    const QString joined = QStringLiteral("JoinHallDisplay:") + kHallId;
    // Both the table and the hub join are needed: the moves are announced through the hub, so a
    // run begun before the join could lose its first events. A player that has ended also stops
    // the wait, which is why running() is asked again below.
    const bool ready = waitUntil(
        [&] {
            const auto &all = reader.frames();
            return (!all.empty() && all.back().first >= kFirstNumber && queue.groupCalls().contains(joined)) ||
                   !player.running();
        },
        90'000);
    if (!ready || !player.running()) {
        const auto &all = reader.frames();
        say(QStringLiteral("bench: queue %1: the player never showed the queue table with the hub joined (%2 frame(s) "
                           "drawn, first ticket seen %3, hub calls: %4, the table's texts: \"%5\"): no figures")
                .arg(name)
                .arg(all.size())
                .arg(all.empty() ? -1 : all.back().first)
                .arg(queue.groupCalls().join(u' '), reader.texts()));
        tellTail(player.lastLog());
        return figures;
    }
    // A now-calling text takes the first ticket off a plain list: the table starts one further on.
    const int offset = reader.frames().back().first - kFirstNumber;
    pause(2000);
    const int pid = player.pid();
    figures.rssStart = treeRssMegabytes(pid, &figures.processes);
    std::vector<double> sentAt;
    const double from = monotonicMs();
    const double until = from + seconds * 1000.0;
    double next = from;
    // `next` advances by a fixed step from `from`, so the time spent inside the loop does not add
    // up. A late round pauses for 0 ms and catches up.
    while (next < until && player.running()) {
        pause(int(std::max(0.0, next - monotonicMs())));
        // Move 0 is the feed the player started with, so the first move sent is 1.
        const int move = int(sentAt.size()) + 1;
        // The feed changes before the event goes out; the other way round, the player could answer
        // the event by reading the old list.
        queue.setLive(QStringLiteral("hall"), kScreenId, FakeQueueServer::live(feed(move)));
        // Taken just before the push, so the latency covers the event's delivery but not the
        // building of the feed.
        sentAt.push_back(monotonicMs());
        queue.pushEvent(QStringLiteral("ticket"), QStringLiteral("called"));
        next += kMoveMs;
    }
    // The last move gets its second too.
    pause(int(std::max(0.0, next - monotonicMs())));
    const double to = monotonicMs();
    // Asked before stop(), after which a player that ended by itself could no longer be told from
    // one that was stopped.
    const bool survived = player.running();
    figures.rssEnd = survived ? treeRssMegabytes(pid, &figures.processes) : 0;
    figures.load = loadAverage(3);
    player.stop();
    if (!survived) {
        say(QStringLiteral("bench: queue %1: THE PLAYER ENDED during the run").arg(name));
        tellTail(player.lastLog());
        return figures;
    }

    const auto &all = reader.frames();
    figures.ran = true;
    figures.moves = int(sentAt.size());
    figures.seconds = (to - from) / 1000;
    // Counts only frames inside the timed window. The latency search below also accepts frames
    // drawn after it.
    figures.frames =
        int(std::count_if(all.cbegin(), all.cend(), [&](const TableFrame &f) { return f.at >= from && f.at < to; }));
    // Send times ascend, so `scan` never has to go back and each search starts at the first frame
    // not older than its event.
    size_t scan = 0;
    for (int i = 0; i < figures.moves; ++i) {
        const double sent = sentAt[size_t(i)];
        // With an offset of 1 the table opens at A-101, so move 1 (i = 0) is looked for as 100 + 1
        // + 0 + 1 = 102.
        const int wanted = kFirstNumber + offset + i + 1;
        while (scan < all.size() && all[scan].at < sent)
            ++scan;
        size_t j = scan;
        // A later move's ticket already on screen shows this one's too.
        while (j < all.size() && all[j].first < wanted)
            ++j;
        if (j < all.size())
            figures.latencies.push_back(all[j].at - sent);
        else
            ++figures.unseen;
    }
    return figures;
}

void report(const QString &name, const RunFigures &f)
{
    if (!f.ran)
        return;
    // Growth is relative to the start: 200 MB to 203 MB is 1.5 %. A start reading of 0 gives 0
    // instead of a division by zero.
    auto growth = f.rssStart > 0 ? (f.rssEnd - f.rssStart) / f.rssStart * 100 : 0.0;
    say(QStringLiteral("bench: queue %1: %2 moves in %3 s; event to the first frame with the new first ticket: "
                       "median %4 ms, worst %5 ms, 90th percentile %6 ms (target median under 500 ms, 300 ms of it "
                       "the debounce); %7 move(s) never shown; machine load %8")
            .arg(name)
            .arg(f.moves)
            .arg(f.seconds, 0, 'f', 0)
            .arg(percentile(f.latencies, 0.5), 0, 'f', 0)
            .arg(f.latencies.empty() ? 0.0 : *std::max_element(f.latencies.cbegin(), f.latencies.cend()), 0, 'f', 0)
            .arg(percentile(f.latencies, 0.9), 0, 'f', 0)
            .arg(f.unseen)
            .arg(f.load));
    say(QStringLiteral("bench: queue %1: %2 frames drawn, %3 frames/s; resident memory (player and %4 process(es) "
                       "below it) at the start %5 MB, at the end %6 MB: %7 % (target under 2 %)")
            .arg(name)
            .arg(f.frames)
            .arg(f.fps(), 0, 'f', 1)
            .arg(f.processes - 1)
            .arg(f.rssStart, 0, 'f', 1)
            .arg(f.rssEnd, 0, 'f', 1)
            .arg(growth, 0, 'f', 2));
}

// The runs go one after the other on one display, each with its own servers and its own directory
// under `work`. Missing figures are only reported in the output; the result is 0 either way.
int queueHall(const QString &work, const QString &mediaDir)
{
    const int seconds = runSeconds();
    say(QStringLiteral("== Queue hall screen (a 50-row queue table, values animated with \"%1\", and two queue texts) "
                       "with the queue moving every second for %2 s, then the same screen with animations off for as "
                       "long: event to the first frame with the new first ticket, frames per second animated against "
                       "still (target at least 0.9), resident memory growth (target under 2 %)")
            .arg(QString::fromLatin1(kAnimation))
            .arg(seconds));
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no queue hall figures"));
        return 0;
    }
    const RunFigures animated = runScreen(work, mediaDir, display.name(), true, seconds);
    report(QStringLiteral("animated"), animated);
    const RunFigures still = runScreen(work, mediaDir, display.name(), false, seconds);
    report(QStringLiteral("still"), still);
    // A ratio needs two full runs and a still frame rate above zero. A still median of 0, as when
    // no move was seen, prints a latency ratio of 0.
    if (animated.ran && still.ran && still.fps() > 0)
        say(QStringLiteral("bench: queue frames/s animated %1 against still %2: ratio %3 (target at least 0.9; both "
                           "draw every frame they can); median latency animated %4 ms against still %5 ms: ratio %6")
                .arg(animated.fps(), 0, 'f', 1)
                .arg(still.fps(), 0, 'f', 1)
                .arg(animated.fps() / still.fps(), 0, 'f', 2)
                .arg(percentile(animated.latencies, 0.5), 0, 'f', 0)
                .arg(percentile(still.latencies, 0.5), 0, 'f', 0)
                .arg(percentile(still.latencies, 0.5) > 0
                         ? percentile(animated.latencies, 0.5) / percentile(still.latencies, 0.5)
                         : 0.0,
                     0, 'f', 2));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The design holds only texts and a table, so the step that prepares media has nothing to make
    // and just reports success.
    return screenBenchMain(
        argc, argv, QStringLiteral("Xvfb"), QStringLiteral("queue hall"), [](const QString &) { return true; },
        queueHall);
}
