// Start to first frame of the host over a stand-in application that shows one rectangle, next to
// a bare Qt Quick program showing the same. Run with "--bare <file.qml>" it is that bare program.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// An odd number, so the median is one measured value: index 3 of the seven sorted ones.
constexpr int kRounds = 7;
// Starts invisible, which lets runBare() set the geometry before the first show.
constexpr const char *kRoot = "import QtQuick\nWindow { width: 1280; height: 720; visible: false\n"
                              "    Rectangle { anchors.fill: parent; color: \"red\" } }\n";

// Needs argv[2], which main() has checked. It prints the line timeToFirstFrame() looks for and
// closes its window, which ends the event loop.
int runBare(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    window->setGeometry(10, 10, 1280, 720);
    window->show();
    // frameSwapped can come from the render thread. The queued connection moves the handler to the
    // window's own thread, where close() is allowed, and the single shot keeps later frames from
    // printing again.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window] {
            std::fputs("first frame\n", stdout);
            // Output to a pipe is buffered; without the flush the line would arrive at exit and
            // the time would include the shutdown.
            std::fflush(stdout);
            window->close();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    return app.exec();
}

// Milliseconds from the start of the process to its "first frame" line; -1 when none came.
double timeToFirstFrame(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    // Started before the process, so creating it and loading its libraries count.
    timer.start();
    process.start(program, arguments);
    double ms = -1;
    // Collected over several reads, because the marker may arrive in two pieces.
    QByteArray seen;
    while (process.waitForReadyRead(30'000)) {
        seen += process.readAllStandardOutput();
        if (seen.contains("first frame")) {
            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    // Lets the program end fully, so that it does not compete with the next start.
    process.waitForFinished(30'000);
    return ms;
}

// Sorts its own copy. Failed starts are -1 and sort first, so with seven rounds up to three
// failures still leave a real time in the middle.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before the QCoreApplication is made, since runBare() creates an application object
    // of its own and a process may have one.
    if (argc >= 3 && std::strcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QDir root(dir.path());
    root.mkpath(QStringLiteral("player/data"));
    const QString exe = root.filePath(QStringLiteral("player/Vitrana"));
    QFile::copy(QStringLiteral(PLAYER_STAGE) + QStringLiteral("/Vitrana"), exe);
    QFile::copy(QStringLiteral(STUB_APP), root.filePath(QStringLiteral("player/data/app.so")));
    const QString qml = root.filePath(QStringLiteral("Root.qml"));
    QFile file(qml);
    file.open(QIODevice::WriteOnly);
    file.write(kRoot);
    file.close();

    // Both programs get the same environment and the same QML file.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VITRANA_STUB_RECORD"), root.filePath(QStringLiteral("record.txt")));
    env.insert(QStringLiteral("VITRANA_STUB_ROOT"), qml);
    std::vector<double> host;
    std::vector<double> bare;
    // Host and bare runs alternate, so a slow change in machine load touches both medians alike.
    for (int i = 0; i < kRounds; ++i) {
        host.push_back(timeToFirstFrame(exe, {}, env));
        bare.push_back(timeToFirstFrame(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare"), qml}, env));
    }
    const double h = median(host);
    const double b = median(bare);
    std::printf("host start to first frame: %.1f ms (median of %d)\n", h, kRounds);
    std::printf("bare Qt Quick start to first frame: %.1f ms\n", b);
    std::printf("ratio host / bare: %.2f (target at most 1.2)\n", b > 0 ? h / b : -1.0);
    // Tells whether both were measured, not whether the target was met: a ratio of 1.5 still
    // returns 0.
    return h > 0 && b > 0 ? 0 : 1;
}
