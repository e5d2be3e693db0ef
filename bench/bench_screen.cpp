// Screen figures of the staged player against the fake management server, each next to a peer
// measured in the same run:
// - CPU of the player playing a 1080p30 H.264 clip full screen, next to a bare mpv playing the
//   same file full screen on a display of the same kind, over the same 15-second window;
// - resident memory after 60 s of that video (player and mpv), and after 60 s of a web page (the
//   player with its web processes, next to a bare web view showing the same page);
// - the switch from one picture assignment to another: frames drawn across it that are black or
//   empty, and the time from the change message to the new picture's first frame.
// Every program runs on its own Xvfb; the player's frames are read back by its bench probe
// (PLAYER_BENCH_FRAMES). `--video-only` takes the video's CPU figure alone (no web page, no
// picture switch, no 60-second memory wait), for quick rounds while working on the video path.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fakes/fakemanagementserver.h"
#include "screenstage.h"

namespace {

constexpr int kCpuWindowMs = 15'000;
constexpr int kMemoryAfterMs = 60'000;
constexpr int kSwitches = 3;

QString ratio(double mine, double peer)
{
    return peer > 0 ? QString::number(mine / peer, 'f', 2) + QLatin1Char('x') : QStringLiteral("n/a");
}

// ---- frame log -----------------------------------------------------------------------------

struct Frame {
    double at = 0;
    double r = -1, g = -1, b = -1, dark = -1;
};

// Reads the lines the player's probe appended since the last call.
class FrameReader {
public:
    explicit FrameReader(QString path) : m_lines(std::move(path)) {}

    const std::vector<Frame> &frames()
    {
        for (const QByteArray &line : m_lines.next()) {
            const QList<QByteArray> f = line.split(' ');
            Frame frame;
            frame.at = f.value(0).toDouble();
            if (f.size() >= 5) {
                frame.r = f.at(1).toDouble();
                frame.g = f.at(2).toDouble();
                frame.b = f.at(3).toDouble();
                frame.dark = f.at(4).toDouble();
            }
            m_frames.push_back(frame);
        }
        return m_frames;
    }
    // Forgets the frames read so far; later calls see only newer ones.
    void forget()
    {
        frames();
        m_frames.clear();
    }
    int framesBetween(double from, double to)
    {
        const auto &all = frames();
        return static_cast<int>(
            std::count_if(all.cbegin(), all.cend(), [&](const Frame &f) { return f.at >= from && f.at < to; }));
    }

private:
    AppendedLines m_lines;
    std::vector<Frame> m_frames;
};

bool near(const Frame &frame, const QColor &colour)
{
    constexpr double kTolerance = 40;
    return std::abs(frame.r - colour.red()) < kTolerance && std::abs(frame.g - colour.green()) < kTolerance &&
           std::abs(frame.b - colour.blue()) < kTolerance;
}

// A frame of a cross-fade between the two pictures lies on the line between their colours.
bool between(const Frame &frame, const QColor &from, const QColor &to)
{
    const double d[3] = {double(to.red() - from.red()), double(to.green() - from.green()),
                         double(to.blue() - from.blue())};
    const double v[3] = {frame.r - from.red(), frame.g - from.green(), frame.b - from.blue()};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / length;
    if (t < 0 || t > 1)
        return false;
    double off = 0;
    for (int i = 0; i < 3; ++i)
        off += (v[i] - t * d[i]) * (v[i] - t * d[i]);
    return std::sqrt(off) < 30;
}

// The frames a bare mpv shows, read over its IPC socket: the stretch of the clip it played
// (summed across loops) times the clip's frame rate, less the frames its output dropped. Under
// load mpv drops frames rather than fall behind, so its CPU alone flatters it.
class MpvFrameCounter {
public:
    explicit MpvFrameCounter(QString socketPath) : m_path(std::move(socketPath))
    {
        QObject::connect(&m_socket, &QLocalSocket::readyRead, &m_socket, [this] { read(); });
        QObject::connect(&m_poll, &QTimer::timeout, &m_socket, [this] { poll(); });
        m_poll.start(100);
    }

    // Frames shown since the last reset(), or -1 while nothing was read.
    double shown() const { return m_seen ? m_played * m_fps - (m_drops - m_dropsAtReset) : -1; }
    double dropped() const { return m_drops - m_dropsAtReset; }
    void reset()
    {
        m_played = 0;
        m_dropsAtReset = m_drops;
    }

private:
    void poll()
    {
        if (m_socket.state() == QLocalSocket::UnconnectedState) {
            m_socket.connectToServer(m_path);
            return;
        }
        if (m_socket.state() != QLocalSocket::ConnectedState)
            return;
        m_socket.write(R"({"command":["get_property","time-pos"],"request_id":1})"
                       "\n"
                       R"({"command":["get_property","frame-drop-count"],"request_id":2})"
                       "\n"
                       R"({"command":["get_property","container-fps"],"request_id":3})"
                       "\n");
    }
    void read()
    {
        while (m_socket.canReadLine()) {
            const QJsonObject reply = QJsonDocument::fromJson(m_socket.readLine()).object();
            const QJsonValue data = reply.value(QStringLiteral("data"));
            if (!data.isDouble())
                continue;
            switch (reply.value(QStringLiteral("request_id")).toInt()) {
            case 1: {
                const double pos = data.toDouble();
                // A jump back is the loop starting over; the stretch before it up to the end was
                // played too (the poll misses at most its last tenth of a second or so).
                if (m_seen)
                    m_played += pos >= m_pos ? pos - m_pos : std::max(0.0, m_lastEnd - m_pos) + pos;
                m_lastEnd = std::max(m_lastEnd, pos);
                m_pos = pos;
                m_seen = true;
                break;
            }
            case 2:
                m_drops = data.toDouble();
                break;
            case 3:
                if (data.toDouble() > 0)
                    m_fps = data.toDouble();
                break;
            default:
                break;
            }
        }
    }

    QString m_path;
    QLocalSocket m_socket;
    QTimer m_poll;
    bool m_seen = false;
    double m_pos = 0, m_lastEnd = 0, m_played = 0;
    double m_drops = 0, m_dropsAtReset = 0;
    double m_fps = 30;
};

// ---- content -------------------------------------------------------------------------------

nlohmann::ordered_json mediaAssignment(const QString &mediaId, const QString &filePath, bool video, int serial)
{
    nlohmann::ordered_json object;
    object["mediaId"] = mediaId.toStdString();
    object["name"] = ("Bench " + mediaId).toStdString();
    object["filePath"] = filePath.toStdString();
    object["mediaType"] = video ? "video" : "image";
    object["contentType"] = video ? "video/mp4" : "image/png";
    object["publishedRefId"] = QStringLiteral("ref-%1-%2").arg(mediaId).arg(serial).toStdString();
    object["isPublished"] = true;
    return assignmentOf(QStringLiteral("assignment-%1").arg(serial), QStringLiteral("media"), mediaId, object);
}

nlohmann::ordered_json webAssignment(const QString &url)
{
    nlohmann::ordered_json object;
    object["url"] = url.toStdString();
    object["name"] = "Bench page";
    object["publishedRefId"] = "ref-web-1";
    object["refreshIntervalSeconds"] = 0;
    return assignmentOf(QStringLiteral("assignment-web"), QStringLiteral("web_page"), QStringLiteral("web-1"), object);
}

bool makeClip(const QString &file)
{
    if (!encodeClip({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=1920x1080:rate=30"), QStringLiteral("-t"), QStringLiteral("20")},
                    file, 180'000))
        return false;
    say(QStringLiteral("   clip: 1920x1080, 30 fps, 20 s, %1, %2 MB")
            .arg(ffmpegHasX264() ? QStringLiteral("H.264 (libx264)")
                                 : QStringLiteral("MPEG-4 part 2 (no libx264 here)"))
            .arg(QFileInfo(file).size() / 1e6, 0, 'f', 1));
    return true;
}

// A full-screen picture of one colour with a few bands of a darker shade: the mean stays near
// the colour, and the file is not trivially small.
bool makeScreenPicture(const QString &file, const QColor &colour)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    for (int x = 0; x < 1920; x += 240)
        painter.fillRect(x, 0, 12, 1080, colour.darker(115));
    painter.end();
    return image.save(file, "PNG");
}

bool makePage(const QString &file)
{
    QFile page(file);
    if (!page.open(QIODevice::WriteOnly))
        return false;
    page.write(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bench page</title>
<style>
body { margin: 0; font-family: sans-serif; background: #f4f1ea; color: #223; }
header { background: #1e3c72; color: white; padding: 40px; font-size: 48px; }
main { display: grid; grid-template-columns: repeat(3, 1fr); gap: 24px; padding: 40px; }
.card { background: white; border-radius: 12px; padding: 24px; box-shadow: 0 4px 12px rgba(0,0,0,.15); font-size: 24px; }
</style></head>
<body><header>Today's menu</header>
<main>
<div class="card">Soup of the day<br>Tomato and basil</div>
<div class="card">Main<br>Roast vegetables</div>
<div class="card">Dessert<br>Apple tart</div>
<div class="card">Opening hours<br>8:00 - 18:00</div>
<div class="card">Coffee<br>All day</div>
<div class="card">Contact<br>Front desk</div>
</main></body></html>
)");
    return true;
}

// ---- the bare web view peer ----------------------------------------------------------------

int runWebPeer(int argc, char **argv, const QString &url)
{
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
    property alias url: view.url
    flags: Qt.FramelessWindowHint
    color: "white"
    WebEngineView { id: view; anchors.fill: parent }
})",
                      QUrl());
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{QStringLiteral("url"), QUrl(url)}}));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fputs(qPrintable(component.errorString()), stderr);
        return 1;
    }
    window->setGeometry(app.primaryScreen()->geometry());
    window->show();
    return app.exec();
}

// ---- the benchmarks ------------------------------------------------------------------------

struct Media {
    QString dir;
    QString clip = QStringLiteral("clip.mp4");
    QString page = QStringLiteral("page.html");
};

// Plays the clip in the player until its cache holds it, so that the measured run plays the same
// local file that mpv plays.
bool primeClip(const QString &root, const Media &media)
{
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("   no Xvfb display could be started"));
        return false;
    }
    auto server = pairedServer(
        media.dir, mediaAssignment(QStringLiteral("clip"), QStringLiteral("/media/") + media.clip, true, 1));
    if (!server)
        return false;
    bool downloaded = false;
    QObject::connect(server.get(), &FakeManagementServer::requestAnswered, server.get(),
                     [&](const FakeRequest &request, int status) {
                         // The cache's download names the tenant; the player's own reads do not.
                         if (request.path.endsWith(media.clip) && request.hasHeader("X-Tenant-ID") && status == 200)
                             downloaded = true;
                     });
    Installation player(root, server->port());
    player.start(display.name());
    const bool ok = waitUntil([&] { return downloaded; }, 40'000);
    // The file is moved into place after the answer went out.
    pause(1500);
    player.stop();
    if (!ok) {
        say(QStringLiteral("   the player did not download the clip within 40 s:"));
        tellTail(player.lastLog());
    }
    return ok;
}

// The web page: the player with its web processes and the bare web view, both measured 60 s
// after they started, by a timer that fires amid the other runs. The page is still, so after
// its load it weighs nothing on the CPU figures taken meanwhile.
class WebRun {
public:
    WebRun(const QString &root, const Media &media) : m_root(root), m_media(media) {}
    WebRun(const WebRun &) = delete;
    WebRun &operator=(const WebRun &) = delete;

    bool start()
    {
        if (!m_playerDisplay.start() || !m_peerDisplay.start())
            return false;
        m_server = pairedServer(m_media.dir, nlohmann::ordered_json());
        if (!m_server)
            return false;
        const QString url = m_server->baseUrl() + QStringLiteral("/media/") + m_media.page;
        m_server->setAssignment(kScreenId, webAssignment(url));
        m_player = std::make_unique<Installation>(m_root, m_server->port());
        m_player->start(m_playerDisplay.name());
        m_peer = std::make_unique<QProcess>();
        m_peer->setProcessEnvironment(displayEnvironment(m_peerDisplay.name()));
        m_peer->setProcessChannelMode(QProcess::MergedChannels);
        m_peer->setStandardOutputFile(m_root + QStringLiteral("-peer.log"));
        m_peer->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--web-peer"), url});
        QTimer::singleShot(kMemoryAfterMs, m_server.get(), [this] { measure(); });
        return true;
    }
    bool done() const { return m_done; }
    QStringList lines() const { return m_lines; }
    // Ends the programs; the figures are taken by then. Not from the timer: ending a program
    // waits, and the other runs' servers must answer meanwhile.
    void stop()
    {
        if (m_player)
            m_player->stop();
        if (m_peer)
            endProcess(*m_peer);
    }

private:
    void measure()
    {
        int playerProcesses = 0;
        int peerProcesses = 0;
        const double player = treeRssMegabytes(m_player->pid(), &playerProcesses);
        const double peer = treeRssMegabytes(static_cast<int>(m_peer->processId()), &peerProcesses);
        const auto pageReads = m_server->requests("GET", QStringLiteral("/media/") + m_media.page).size();
        m_lines << QStringLiteral("web page: resident memory after 60 s: player with its web processes %1 MB (%2 "
                                  "processes, %3 read(s) of the page), bare web view %4 MB (%5 processes), ratio %6")
                       .arg(player, 0, 'f', 1)
                       .arg(playerProcesses)
                       .arg(pageReads)
                       .arg(peer, 0, 'f', 1)
                       .arg(peerProcesses)
                       .arg(ratio(player, peer));
        if (!m_player->running() || playerProcesses < 2 || pageReads == 0) {
            m_lines << QStringLiteral("   the player shows no web page (%1); its log: %2")
                           .arg(m_player->running() ? QStringLiteral("no web process under it, or no page read")
                                                    : QStringLiteral("it ended"))
                           .arg(m_player->lastLog());
        }
        m_done = true;
    }

    QString m_root;
    Media m_media;
    XvfbDisplay m_playerDisplay, m_peerDisplay;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<Installation> m_player;
    std::unique_ptr<QProcess> m_peer;
    QStringList m_lines;
    bool m_done = false;
};

// The video: CPU over the same window for the player and mpv, then `meanwhile` (the other
// runs), then the resident memory of both 60 s after they started; `cpuOnly` takes the CPU figure alone.
void video(const QString &work, const Media &media, bool cpuOnly, const std::function<void()> &meanwhile)
{
    say(QStringLiteral("== Video: CPU of the player playing a 1080p30 clip full screen next to a bare mpv, same"
                       " 15 s window (target: at most 1.10x); resident memory after 60 s"));
    if (!primeClip(work + QStringLiteral("/video"), media)) {
        say(QStringLiteral("no video figures"));
        meanwhile();
        return;
    }
    XvfbDisplay playerDisplay, mpvDisplay;
    if (!playerDisplay.start() || !mpvDisplay.start()) {
        say(QStringLiteral("no Xvfb display could be started: no video figures"));
        meanwhile();
        return;
    }
    auto server = pairedServer(
        media.dir, mediaAssignment(QStringLiteral("clip"), QStringLiteral("/media/") + media.clip, true, 1));
    if (!server)
        return;
    int networkReads = 0;
    QObject::connect(server.get(), &FakeManagementServer::requestReceived, server.get(),
                     [&](const FakeRequest &request) {
                         if (request.path.endsWith(media.clip))
                             ++networkReads;
                     });
    const QString frames = work + QStringLiteral("/video-frames.log");
    Installation player(work + QStringLiteral("/video"), server->port());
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
    const QString mpvSocket = mpvRuntime + QStringLiteral("/ipc");
    // The same file, decoded and shown by mpv's own GPU output instead of through our scene, with
    // the decoding the player asks for; on Xvfb both draw with Mesa's software OpenGL, which mpv
    // refuses unless told.
    mpv.start(QStringLiteral("mpv"),
              {QStringLiteral("--no-config"), QStringLiteral("--vo=gpu"), QStringLiteral("--gpu-sw=yes"),
               QStringLiteral("--hwdec=auto"), QStringLiteral("--no-audio"), QStringLiteral("--fs"),
               QStringLiteral("--geometry=1920x1080+0+0"), QStringLiteral("--no-border"),
               QStringLiteral("--loop-file=inf"), QStringLiteral("--no-terminal"), QStringLiteral("--no-osc"),
               QStringLiteral("--load-scripts=no"), QStringLiteral("--ytdl=no"),
               QStringLiteral("--input-ipc-server=") + mpvSocket, media.dir + u'/' + media.clip});
    MpvFrameCounter mpvFrames(mpvSocket);
    QString memoryLine;
    QTimer::singleShot(kMemoryAfterMs, server.get(), [&] {
        const double playerRss = rssMegabytes(player.pid());
        const double mpvRss = rssMegabytes(static_cast<int>(mpv.processId()));
        memoryLine =
            QStringLiteral("video: resident memory after 60 s of a looping video: player %1 MB, mpv %2 MB, ratio %3")
                .arg(playerRss, 0, 'f', 1)
                .arg(mpvRss, 0, 'f', 1)
                .arg(ratio(playerRss, mpvRss));
    });

    // Playing: the content is up (the splash draws many frames too), then at least 20 frames
    // drawn in each of two seconds running.
    FrameReader reader(frames);
    const bool playing = waitUntil(
        [&] {
            if (!player.printed("bench: content-slot-ms="))
                return false;
            const double now = monotonicMs();
            return reader.framesBetween(now - 1000, now) >= 20 && reader.framesBetween(now - 2000, now - 1000) >= 20;
        },
        30'000);
    if (!playing || mpv.state() != QProcess::Running) {
        say(QStringLiteral("video: %1; no CPU figure")
                .arg(playing ? QStringLiteral("mpv did not start")
                             : QStringLiteral("the player shows no moving video")));
        tellTail(player.lastLog());
    } else {
        const int mpvPid = static_cast<int>(mpv.processId());
        const CpuSample playerBefore = cpuSample(player.pid());
        const CpuSample mpvBefore = cpuSample(mpvPid);
        mpvFrames.reset();
        const double from = monotonicMs();
        pause(kCpuWindowMs);
        const CpuSample playerAfter = cpuSample(player.pid());
        const CpuSample mpvAfter = cpuSample(mpvPid);
        const double mpvShown = mpvFrames.shown();
        const double to = monotonicMs();
        const double seconds = (to - from) / 1000.0;
        const double playerCpu = cpuPercent(playerBefore, playerAfter, seconds);
        const double mpvCpu = cpuPercent(mpvBefore, mpvAfter, seconds);
        const double fps = reader.framesBetween(from, to) / seconds;
        say(QStringLiteral("video: CPU over %1 s: player %2% (%3 frames/s drawn; %4 read(s) of the clip from the "
                           "server in this run), mpv %5%, ratio %6 (target at most 1.10x)")
                .arg(seconds, 0, 'f', 1)
                .arg(playerCpu, 0, 'f', 1)
                .arg(fps, 0, 'f', 1)
                .arg(networkReads)
                .arg(mpvCpu, 0, 'f', 1)
                .arg(ratio(playerCpu, mpvCpu)));
        // CPU points per frame shown: a program that drops frames does less work for less picture.
        const double playerPerFrame = fps > 0 ? playerCpu / fps : 0;
        const double mpvFps = mpvShown / seconds;
        const double mpvPerFrame = mpvFps > 0 ? mpvCpu / mpvFps : 0;
        say(mpvShown < 0 ? QStringLiteral("   per frame shown: no frame count from mpv's IPC socket")
                         : QStringLiteral("   per frame shown: player %1 CPU points (%2 frames/s), mpv %3 (%4 "
                                          "frames/s shown, %5 dropped), ratio %6")
                               .arg(playerPerFrame, 0, 'f', 2)
                               .arg(fps, 0, 'f', 1)
                               .arg(mpvPerFrame, 0, 'f', 2)
                               .arg(mpvFps, 0, 'f', 1)
                               .arg(mpvFrames.dropped(), 0, 'f', 0)
                               .arg(ratio(playerPerFrame, mpvPerFrame)));
        say(QStringLiteral("   busiest threads: player: %1; mpv: %2")
                .arg(busiestThreads(playerBefore.threads, playerAfter.threads, seconds),
                     busiestThreads(mpvBefore.threads, mpvAfter.threads, seconds)));
    }
    meanwhile();
    if (!cpuOnly) {
        waitUntil([&] { return !memoryLine.isEmpty(); }, kMemoryAfterMs + 10'000);
        say(memoryLine.isEmpty() ? QStringLiteral("video: no memory figure") : memoryLine);
    }
    player.stop();
    endProcess(mpv);
}

// Picture to picture: each switch changes the assignment on the server and sends the change
// message; the frames the player draws from then on are read back and sorted.
void pictureSwitch(const QString &work, const Media &media)
{
    say(QStringLiteral("== Picture switch: frames drawn across a change of assignment that are black or empty"
                       " (target 0); change message to the new picture's first frame (target under 1300 ms);"
                       " taken while the video run plays on, on its own displays"));
    const QColor colours[2] = {QColor(230, 120, 30), QColor(30, 140, 200)};
    for (int i = 0; i <= kSwitches; ++i) {
        if (!makeScreenPicture(media.dir + QStringLiteral("/picture-%1.png").arg(i), colours[i % 2])) {
            say(QStringLiteral("cannot write the pictures"));
            return;
        }
    }
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no switch figures"));
        return;
    }
    // Every switch brings a picture the screen has never seen, as a new assignment does.
    auto picture = [&](int i) {
        return mediaAssignment(QStringLiteral("picture-%1").arg(i), QStringLiteral("/media/picture-%1.png").arg(i),
                               false, i + 1);
    };
    auto server = pairedServer(media.dir, picture(0));
    if (!server)
        return;
    const QString frames = work + QStringLiteral("/switch-frames.log");
    Installation player(work + QStringLiteral("/switch"), server->port());
    player.start(display.name(), {{QStringLiteral("PLAYER_BENCH_FRAMES"), frames}});
    FrameReader reader(frames);
    auto showing = [&](const QColor &colour) {
        const auto &all = reader.frames();
        return !all.empty() && near(all.back(), colour);
    };
    if (!waitUntil([&] { return showing(colours[0]); }, 30'000)) {
        say(QStringLiteral("the player never showed the first picture: no switch figures"));
        tellTail(player.lastLog());
        return;
    }
    pause(1500);

    std::vector<double> latencies;
    int black = 0, empty = 0, drawn = 0, missed = 0;
    for (int i = 1; i <= kSwitches; ++i) {
        const QColor from = colours[(i - 1) % 2];
        const QColor to = colours[i % 2];
        reader.forget();
        server->setAssignment(kScreenId, picture(i));
        const double sentAt = monotonicMs();
        sendChange(*server);
        const bool arrived = waitUntil([&] { return showing(to); }, 5000);
        // The frames just after the new picture count too: a late black frame is still a flash.
        pause(1000);
        std::optional<double> first;
        for (const Frame &frame : reader.frames()) {
            if (frame.at < sentAt)
                continue;
            ++drawn;
            if (near(frame, to)) {
                if (!first)
                    first = frame.at;
            } else if (frame.dark > 0.5) {
                ++black;
            } else if (!near(frame, from) && !between(frame, from, to)) {
                ++empty;
            }
        }
        if (arrived && first)
            latencies.push_back(*first - sentAt);
        else
            ++missed;
        // The screen drops a change message that comes within a second of the last refresh.
        pause(1500);
    }
    std::sort(latencies.begin(), latencies.end());
    QStringList each;
    for (double ms : latencies)
        each << QString::number(ms, 'f', 0);
    say(QStringLiteral("switch: %1 switches, change message to the new picture's first frame: %2 ms (max %3, target "
                       "under 1300); black frames %4, empty frames %5 (target 0) of %6 drawn%7")
            .arg(kSwitches)
            .arg(each.isEmpty() ? QStringLiteral("none") : each.join(QLatin1Char(' ')))
            .arg(latencies.empty() ? QStringLiteral("n/a") : QString::number(latencies.back(), 'f', 0))
            .arg(black)
            .arg(empty)
            .arg(drawn)
            .arg(missed ? QStringLiteral("; %1 switch(es) showed no new picture within 5 s").arg(missed) : QString()));
    if (missed)
        tellTail(player.lastLog());
    player.stop();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--web-peer") == 0)
        return runWebPeer(argc, argv, QString::fromLocal8Bit(argv[2]));

    Media media;
    const auto makeMedia = [&media](const QString &dir) {
        media.dir = dir;
        return makeClip(media.dir + u'/' + media.clip) && makePage(media.dir + u'/' + media.page);
    };
    return screenBenchMain(argc, argv, QStringLiteral("Xvfb mpv ffmpeg"), QStringLiteral("screen"), makeMedia,
                           [&media](const QString &work, const QString &) {
                               if (QCoreApplication::arguments().contains(QStringLiteral("--video-only"))) {
                                   video(work, media, true, [] {});
                                   return 0;
                               }
                               // The web run and the picture switch fill the minute that the video's
                               // memory figure waits for.
                               WebRun web(work + QStringLiteral("/web"), media);
                               const bool webStarted = web.start();
                               video(work, media, false, [&] { pictureSwitch(work, media); });
                               say(QStringLiteral("== Web page: resident memory after 60 s, next to a bare web "
                                                  "view on the same page"));
                               if (!webStarted) {
                                   say(QStringLiteral("web page: could not start (Xvfb or the fake server)"));
                                   return 0;
                               }
                               waitUntil([&] { return web.done(); }, kMemoryAfterMs + 10'000);
                               web.stop();
                               for (const QString &line : web.lines())
                                   say(line);
                               return 0;
                           });
}
