/*
 * Carries the shared steps of the screen benchmarks: opening checks, fake server, test media, log
 * reading, and CPU and memory samples taken from /proc. screenBenchMain() prepares the application
 * and a temporary folder, then hands control to the bench's own run function. While that runs,
 * waitUntil() and pause() keep the event loop turning, on which the fake servers in this process
 * depend. The figures for a process tree start from a fresh walk of /proc, and CPU shares are the
 * difference of two such samples. The log readers remember their position, so a further call reads
 * just what was added.
 */
#include "screenstage.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unistd.h>

#include "fakes/fakemanagementserver.h"

namespace {

struct ProcStat {
    int ppid = 0;
    // Counted in units of 1/sysconf(_SC_CLK_TCK) seconds; the percentages below divide by that
    // rate.
    qint64 ticks = 0; // utime + stime
};

std::optional<ProcStat> readStat(int pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process can end between the listing of /proc and this read. That is an ordinary case, and
    // callers skip the missing value.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // The command name may hold spaces; the fields go on after the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name, index 0 is the state, the third field of the line, so index i is field i +
    // 3: 1 is the parent, 11 is utime (field 14) and 12 is stime (field 15). Thirteen entries are
    // needed to reach index 12; an empty read gives one and fails here.
    if (fields.size() < 13)
        return std::nullopt;
    return ProcStat{fields.at(1).toInt(), fields.at(11).toLongLong() + fields.at(12).toLongLong()};
}

// The process and every process below it.
QList<int> processTree(int root)
{
    // A player that is not running has pid 0. Without this check the walk would collect the
    // children of parent 0, init and the kernel's threads, and so the whole machine.
    if (root <= 0)
        return {};
    QHash<int, QList<int>> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        // /proc also holds folders such as "sys" and "self", whose names are not numbers.
        if (!ok)
            continue;
        if (const auto stat = readStat(pid))
            children[stat->ppid].append(pid);
    }
    // The list grows while the loop walks it, so size() has to be asked again each round and an
    // index used instead of an iterator. With 11 and 12 below 10, and 13 below 11, it goes from
    // [10] to [10, 11, 12] to [10, 11, 12, 13]. The root stays listed even if it has just ended.
    QList<int> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.value(tree.at(i));
    return tree;
}

} // namespace

void say(const QString &line)
{
    // fputs takes the text as it is; the bench lines contain percent signs, which printf would
    // read as formats.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678900 ns give 12345.6789 ms.
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Runs the event loop (the fake servers live in this process) until done() or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0, and it gets a last look after the final 20 ms step. Timeouts can overrun by
    // about one step, or by however long a handler in the loop takes.
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

void endProcess(QProcess &process)
{
    // Installation's destructor stops the player again after an explicit stop(); that second call
    // ends here.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // Blocks for up to 5 s and, after the kill, 2 s more. The event loop stands still meanwhile,
    // so the fake server answers nothing while the player shuts down.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

bool haveCommands(const QString &programs)
{
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"), QStringLiteral("command -v %1 >/dev/null").arg(programs)}) == 0;
}

int screenBenchMain(int argc, char **argv, const QString &programs, const QString &what,
                    const std::function<bool(const QString &media)> &prepare,
                    const std::function<int(const QString &work, const QString &media)> &run)
{
    // Has to come before the application object, whose constructor picks the platform plugin.
    // Child processes inherit the variable, which is why displayEnvironment() takes it out again.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!haveCommands(programs)) {
        say(QStringLiteral("one of %1 is missing (scripts/install-deps installs them): no %2 figures")
                .arg(programs, what));
        return 0;
    }
    // Lives until run() has returned, then deletes the folder with the media, installations and
    // logs in it. Anything worth keeping must be printed before that.
    QTemporaryDir work;
    if (!work.isValid()) {
        say(QStringLiteral("no temporary folder"));
        return 1;
    }
    const QString media = work.filePath(QStringLiteral("media"));
    QDir().mkpath(media);
    if (!prepare(media)) {
        say(QStringLiteral("cannot make the bench's media: no %1 figures").arg(what));
        return 0;
    }
    return run(work.path(), media);
}

QProcessEnvironment displayEnvironment(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // With this variable left in, a Qt program could open on the desktop's Wayland session instead
    // of the given X display.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), display);
    // Chromium, inside Qt WebEngine, refuses to start as root with its sandbox on.
    if (geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return env;
}

void tellTail(const QString &logFile)
{
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A log that ends in a newline splits into one more, empty, piece: 100 lines make 101 pieces,
    // the loop starts at 93 and prints the last 7 lines. Shorter logs start at 0.
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - 8); i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            say(QStringLiteral("   | ") + QString::fromUtf8(lines.at(i).left(200)));
    }
}

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be private to this file. Registration, pairing and sendChange() must all
// use the same registry id.
const QString kRegistryId = QStringLiteral("BENCH-REG-1");
const QString kScreenId = QStringLiteral("bench-screen-1");

// A fake server with the screen paired at once and the given assignment.
std::unique_ptr<FakeManagementServer> pairedServer(const QString &mediaDir, const nlohmann::ordered_json &assignment)
{
    auto server = std::make_unique<FakeManagementServer>();
    if (!server->listen())
        return nullptr;
    server->setStaticDir(mediaDir, QStringLiteral("/media"));
    server->setRegistration(kRegistryId, QStringLiteral("/media/none.png"), QStringLiteral("bench-device-key"));
    server->pairScreen(kRegistryId, kScreenId, QStringLiteral("bench-company"), QStringLiteral("Bench screen"));
    server->setAssignment(kScreenId, assignment);
    return server;
}

nlohmann::ordered_json assignmentOf(const QString &assignmentId, const QString &objectType, const QString &objectId,
                                    const nlohmann::ordered_json &object)
{
    nlohmann::ordered_json body;
    body["assignmentId"] = assignmentId.toStdString();
    body["objectType"] = objectType.toStdString();
    body["assignedObject"] = object;
    body["assignedAt"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    body["objectId"] = objectId.toStdString();
    body["screenName"] = "Bench screen";
    return body;
}

void sendChange(FakeManagementServer &server)
{
    nlohmann::ordered_json changed;
    // The message carries no assignment, just its type. What the player then fetches is whatever
    // setAssignment() stored last.
    changed["type"] = "screen_assignment_changed";
    server.sendFrame(kRegistryId, changed);
}

std::shared_ptr<MediaTraffic> watchMedia(FakeManagementServer &server)
{
    auto traffic = std::make_shared<MediaTraffic>();
    // The lambda holds its own share of the counters, so they outlive a caller that drops the
    // pointer. Requests answered before this call are not counted, so it belongs before the
    // player's start.
    QObject::connect(&server, &FakeManagementServer::requestAnswered, &server,
                     [traffic](const FakeRequest &request, int status) {
                         if (!request.path.startsWith(QLatin1String("/media/")))
                             return;
                         // Any status counts as a read, a 404 included, while a download needs a
                         // 200. The set keeps a path once, however often it is fetched.
                         ++traffic->reads;
                         if (request.hasHeader("X-Tenant-ID") && status == 200)
                             traffic->downloaded.insert(request.path);
                     });
    return traffic;
}

bool makePicture(const QString &file, const QColor &colour)
{
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    // The bands cover x = 40-47, 200-207, 360-367 and 520-527, so samples at 160, 320 and 480 see
    // the plain colour.
    for (int x = 40; x < 640; x += 160)
        painter.fillRect(x, 0, 8, 360, colour.darker(115));
    painter.end();
    return image.save(file, "PNG");
}

bool ffmpegHasX264()
{
    // The probe runs at the first call and its answer is kept for the life of the process. An
    // ffmpeg that does not start prints nothing, which counts as no libx264.
    static const bool x264 = [] {
        QProcess probe;
        probe.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
        probe.waitForFinished(20'000);
        return probe.readAllStandardOutput().contains("libx264");
    }();
    return x264;
}

bool encodeClip(const QStringList &input, const QString &file, int timeoutMs)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    // ffmpeg applies options to the next file named, so the input's options come first and the
    // codec's must stand between the input and the output file.
    args << input << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (ffmpegHasX264())
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("veryfast");
    else
        args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-q:v") << QStringLiteral("3");
    args << file;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // The exit code means something only once the process has finished, so the wait is tested
    // first. On a timeout the QProcess destructor kills the encoder, and a partial file may
    // remain.
    return ffmpeg.waitForFinished(timeoutMs) && ffmpeg.exitCode() == 0;
}

bool makeColourClip(const QString &file, const QColor &colour, int seconds, QSize corner, int margin)
{
    // Both sources are endless and -t ends the clip, at 30 frames for each second. The colour
    // "#336699" loses its '#' and becomes 0x336699; a margin of 10 fills both places of %1, giving
    // overlay=10:10.
    return encodeClip({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=0x%1:size=640x360:rate=30").arg(colour.name().mid(1)),
                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(corner.width()).arg(corner.height()),
                       QStringLiteral("-filter_complex"), QStringLiteral("[0][1]overlay=%1:%1:shortest=1").arg(margin),
                       QStringLiteral("-t"), QString::number(seconds)},
                      file);
}

QList<QByteArray> AppendedLines::next()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset))
        return {};
    const QByteArray text = file.readAll();
    // A line still being written has no newline yet and is left for the next call. From "a\nb\nc"
    // at offset 0 the call returns "a" and "b" and moves to offset 4, so "c" is read again with
    // its rest. This relies on the file only growing.
    const qsizetype end = text.lastIndexOf('\n');
    if (end < 0)
        return {};
    m_offset += end + 1;
    return text.left(end).split('\n');
}

const std::vector<PointFrame> &PointReader::frames()
{
    // The reference returned is to the reader's own vector. A later call, also one through
    // timesBetween(), can append and move the elements, so iterators and pointers into it must not
    // be kept.
    for (const QByteArray &line : m_lines.next()) {
        const QList<QByteArray> fields = line.split(' ');
        PointFrame frame;
        frame.at = fields.value(0).toDouble();
        // Text that is no colour becomes an invalid QColor, which near() rejects.
        for (qsizetype i = 1; i < fields.size(); ++i)
            frame.colours.push_back(QColor::fromString(QLatin1String(fields.at(i))));
        m_frames.push_back(frame);
    }
    return m_frames;
}

std::vector<double> PointReader::timesBetween(double from, double to)
{
    std::vector<double> times;
    for (const PointFrame &frame : frames()) {
        // The end is left out, so adjoining periods share no frame: one drawn at 2000 belongs to
        // 2000-3000, not to 1000-2000.
        if (frame.at >= from && frame.at < to)
            times.push_back(frame.at);
    }
    return times;
}

QString pointsText(const QList<QPoint> &points)
{
    QStringList parts;
    for (const QPoint &p : points)
        parts << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    return parts.join(u' ');
}

qint64 treeTicks(int root)
{
    // Covers the processes alive at this moment. One that ended since the earlier sample takes its
    // ticks out of the sum.
    qint64 sum = 0;
    for (int pid : processTree(root)) {
        if (const auto stat = readStat(pid))
            sum += stat->ticks;
    }
    return sum;
}

// CPU ticks of every thread of the process, by thread name; numbered workers ("llvmpipe-3")
// count as one.
QHash<QString, qint64> threadTicks(int pid)
{
    QHash<QString, qint64> byName;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + u'/' + tid + QStringLiteral("/stat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (open < 0 || close < open || fields.size() < 13)
            continue;
        QString name = QString::fromUtf8(text.mid(open + 1, close - open - 1));
        // "worker-12" loses "2", "1" and "-" and is added to "worker". A name made up of such
        // characters alone ends empty and is shown as "?".
        while (!name.isEmpty() && (name.back().isDigit() || name.back() == u'-' || name.back() == u':'))
            name.chop(1);
        byName[name.isEmpty() ? QStringLiteral("?") : name] += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return byName;
}

// The busiest thread names between two samples, as shares of one core.
QString busiestThreads(const QHash<QString, qint64> &before, const QHash<QString, qint64> &after, double seconds)
{
    QList<std::pair<qint64, QString>> spent;
    // A name that is new since the first sample starts from 0; one that has gone is left out.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        spent.append({it.value() - before.value(it.key()), it.key()});
    std::sort(spent.begin(), spent.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    QStringList parts;
    // At 100 ticks per second, 150 ticks over 10 s print as 15%. Threads that share a name are
    // summed, so an entry can pass 100%.
    for (qsizetype i = 0; i < std::min<qsizetype>(4, spent.size()); ++i)
        parts << QStringLiteral("%1 %2%")
                     .arg(spent.at(i).second)
                     .arg(spent.at(i).first / tick / seconds * 100, 0, 'f', 0);
    return parts.join(QStringLiteral(", "));
}

CpuSample cpuSample(int pid)
{
    // The ticks cover the whole tree but the threads only the process itself, so the thread shares
    // need not add up to cpuPercent().
    return {treeTicks(pid), threadTicks(pid)};
}

double cpuPercent(const CpuSample &before, const CpuSample &after, double seconds)
{
    // At 100 ticks per second, 450 ticks over 3 s give 150 %, or one and a half cores. `seconds`
    // must not be 0.
    return double(after.ticks - before.ticks) / double(sysconf(_SC_CLK_TCK)) / seconds * 100;
}

QString loadAverage(int count)
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("n/a");
    // section() includes its end index, hence count - 1: from "0.52 0.41 0.30 1/234 5678" a count
    // of 3 takes the first three numbers. A count of 0 would give -1, which means the last field,
    // and so return the whole line.
    return QString::fromLatin1(file.readAll()).section(u' ', 0, count - 1);
}

double rssMegabytes(int pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel gives this in kB: "VmRSS: 204800 kB" becomes 200 MB. Kernel threads and
        // zombies have no such line and count as 0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double treeRssMegabytes(int root, int *count)
{
    double sum = 0;
    // Memory shared between the processes is counted in each of them, so the sum can exceed what
    // the tree really occupies; it serves to compare samples of the same tree. `count` is written
    // without a check and must not be null.
    const QList<int> tree = processTree(root);
    for (int pid : tree)
        sum += rssMegabytes(pid);
    *count = static_cast<int>(tree.size());
    return sum;
}
