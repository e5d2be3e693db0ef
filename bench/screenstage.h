#pragma once

// What the screen benchmarks share: the staged player copied into a folder of its own and run on
// an Xvfb of its own against a fake management server in this process; its media, the frames it
// reports and the CPU it spends.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/xvfbdisplay.h"

class FakeManagementServer;

// One line on the bench's output, at once.
void say(const QString &line);
// Milliseconds of CLOCK_MONOTONIC, the time base of the player's frame lines.
double monotonicMs();
// Runs the event loop (the fake servers live in this process) until done() or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);
void pause(int ms);

void endProcess(QProcess &process);
// Whether the shell finds every one of these programs ("Xvfb ffmpeg").
bool haveCommands(const QString &programs);

// The opening of a screen bench: an offscreen application (its pictures are drawn with QPainter;
// it shows no window itself), the programs it needs ("Xvfb ffmpeg"), a temporary work folder and
// its "media" folder, which `prepare` fills (false: it could not). Then `run` gets both folders.
// Returns the bench's exit code; a missing program or medium prints why and gives no figures.
int screenBenchMain(int argc, char **argv, const QString &programs, const QString &what,
                    const std::function<bool(const QString &media)> &prepare,
                    const std::function<int(const QString &work, const QString &media)> &run);

// CPU ticks (user and system) of a process and every process below it.
qint64 treeTicks(int root);
// CPU ticks of every thread of the process, by thread name; numbered workers ("llvmpipe-3") count as one.
QHash<QString, qint64> threadTicks(int pid);
// The busiest thread names between two samples, as shares of one core.
QString busiestThreads(const QHash<QString, qint64> &before, const QHash<QString, qint64> &after, double seconds);
// A process tree's CPU ticks and its main process's threads' ticks, at one moment.
struct CpuSample {
    qint64 ticks = 0;
    QHash<QString, qint64> threads;
};
CpuSample cpuSample(int pid);
// The share of one core, in %, that the tree spent between two samples `seconds` apart.
double cpuPercent(const CpuSample &before, const CpuSample &after, double seconds);
// The machine's load averages: the first `count` of the three.
QString loadAverage(int count = 1);
double rssMegabytes(int pid);
// The resident memory of a process and every process below it; `count` is how many they are.
double treeRssMegabytes(int root, int *count);

// The environment of a program on a display: no offscreen platform (scripts/bench sets it for
// the bench programs themselves).
QProcessEnvironment displayEnvironment(const QString &display);

// A copy of the staged tree with its own configuration asset (pointing at one fake server) and
// its own user folders, so that runs share nothing.
class Installation {
public:
    Installation(const QString &root, quint16 port) : m_root(root)
    {
        const QString stage = QCoreApplication::applicationDirPath() + QStringLiteral("/../stage");
        QDir dir(root);
        dir.mkpath(QStringLiteral("player/data"));
        dir.mkpath(QStringLiteral("player/assets/config"));
        m_exe = dir.filePath(QStringLiteral("player/Vitrana"));
        QFile::copy(stage + QStringLiteral("/Vitrana"), m_exe);
        QFile::link(QFileInfo(stage + QStringLiteral("/data/app.so")).absoluteFilePath(),
                    dir.filePath(QStringLiteral("player/data/app.so")));
        const QDir staged(stage + QStringLiteral("/assets"));
        for (const QString &entry : staged.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry != QLatin1String("config"))
                QFile::link(staged.absoluteFilePath(entry), dir.filePath(QStringLiteral("player/assets/") + entry));
        }
        QJsonObject config;
        config.insert(QStringLiteral("connectionType"), QStringLiteral("http"));
        config.insert(QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1"));
        config.insert(QStringLiteral("portService"), QString::number(port));
        config.insert(QStringLiteral("XRealm"), QStringLiteral("bench"));
        config.insert(QStringLiteral("internetProbeHost"), QStringLiteral("http://127.0.0.1:%1/health").arg(port));
        QFile asset(dir.filePath(QStringLiteral("player/assets/config/Ombrel-config.json")));
        if (asset.open(QIODevice::WriteOnly))
            asset.write(QJsonDocument(config).toJson());
        for (const char *sub : {"config", "data", "Documents", "Downloads", "runtime"})
            dir.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile dirs(dir.filePath(QStringLiteral("config/user-dirs.dirs")));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/Documents\"\nXDG_DOWNLOAD_DIR=\"%1/Downloads\"\n")
                           .arg(root)
                           .toUtf8());
    }
    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;
    ~Installation() { stop(); }

    // Starts the player on the display; its output goes to <root>/player-<n>.log.
    void start(const QString &display, const QHash<QString, QString> &extra = {})
    {
        QProcessEnvironment env = displayEnvironment(display);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("PLAYER_BENCH"), QStringLiteral("1"));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            env.insert(it.key(), it.value());
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(m_root + QStringLiteral("/player-%1.log").arg(++m_runs));
        m_process->start(m_exe, {});
        m_process->waitForStarted();
    }
    void stop()
    {
        if (m_process)
            endProcess(*m_process);
    }

    bool printed(const QByteArray &text) const
    {
        QFile log(lastLog());
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(text);
    }
    int pid() const { return m_process ? static_cast<int>(m_process->processId()) : 0; }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QString lastLog() const { return m_root + QStringLiteral("/player-%1.log").arg(m_runs); }

private:
    QString m_root;
    QString m_exe;
    std::unique_ptr<QProcess> m_process;
    int m_runs = 0;
};

// The last lines of a player's output, for a figure that could not be measured.
void tellTail(const QString &logFile);

extern const QString kRegistryId;
extern const QString kScreenId;

// A fake server with the screen paired at once and the given assignment; null when it cannot listen.
std::unique_ptr<FakeManagementServer> pairedServer(const QString &mediaDir, const nlohmann::ordered_json &assignment);
// The body of an assignment of the object to the bench screen, assigned now.
nlohmann::ordered_json assignmentOf(const QString &assignmentId, const QString &objectType, const QString &objectId,
                                    const nlohmann::ordered_json &object);
// The change message: the player fetches its assignment again.
void sendChange(FakeManagementServer &server);

// What the player asked of the server's /media/: every read answered, and the paths its cache
// downloaded (the cache's downloads name the tenant; the player's own reads do not).
struct MediaTraffic {
    int reads = 0;
    QSet<QString> downloaded;
};
std::shared_ptr<MediaTraffic> watchMedia(FakeManagementServer &server);

// ---- media -----------------------------------------------------------------------------------

// A 640x360 picture of one colour with a few darker bands, so the file is not trivially small;
// points read back at the centre or a quarter in miss the bands.
bool makePicture(const QString &file, const QColor &colour);
// Encodes with ffmpeg: the input options, then yuv420p in H.264 (MPEG-4 part 2 where this ffmpeg
// has no libx264) to the file.
bool encodeClip(const QStringList &input, const QString &file, int timeoutMs = 120'000);
// Whether this machine's ffmpeg has libx264 (asked once).
bool ffmpegHasX264();
// A 640x360 clip at 30 frames/s of one colour with a small moving test picture (`corner` big,
// `margin` in) in its corner: every frame differs, the centre keeps the colour.
bool makeColourClip(const QString &file, const QColor &colour, int seconds, QSize corner, int margin);

// ---- the player's frame log (PLAYER_BENCH_FRAMES) --------------------------------------------

// The whole lines a file gained since the last call: the player's probe appends one a frame.
class AppendedLines {
public:
    explicit AppendedLines(QString path) : m_path(std::move(path)) {}
    QList<QByteArray> next();

private:
    QString m_path;
    qint64 m_offset = 0;
};

// A frame line "<ms> #rrggbb ...": the colours at the points of PLAYER_BENCH_FRAMES_POINTS.
struct PointFrame {
    double at = 0;
    std::vector<QColor> colours;
};

// The frames of the log read so far.
class PointReader {
public:
    explicit PointReader(QString path) : m_lines(std::move(path)) {}

    const std::vector<PointFrame> &frames();
    // The times of the frames drawn from `from` up to `to`.
    std::vector<double> timesBetween(double from, double to);

private:
    AppendedLines m_lines;
    std::vector<PointFrame> m_frames;
};

// The points as PLAYER_BENCH_FRAMES_POINTS takes them: "x,y x,y ...".
QString pointsText(const QList<QPoint> &points);
// Whether a colour read back is the wanted one: every channel less than the tolerance off.
inline bool near(const QColor &seen, const QColor &wanted, int tolerance = 40)
{
    return seen.isValid() && std::abs(seen.red() - wanted.red()) < tolerance &&
           std::abs(seen.green() - wanted.green()) < tolerance && std::abs(seen.blue() - wanted.blue()) < tolerance;
}
