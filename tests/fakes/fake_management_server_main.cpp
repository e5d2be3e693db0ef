// fake-management-server: the fake management server as a program, for scripts/demo and for
// poking at the player by hand. Listens on 127.0.0.1 only.

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

#include "demoscreen.h"
#include "fakemanagementserver.h"

namespace {

// Registration, pairing picture, pairing and the final frame all go by this id, so they have to
// share the one constant.
const QString kDemoRegistryId = QStringLiteral("DEMO-0001");
const QString kDemoScreenId = QStringLiteral("demo-screen-1");

// Flushed line by line, because stdout into a pipe or file is otherwise buffered in blocks and a
// script waiting for the "listening on" line would not see it in time.
void printLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// A stand-in for the pairing picture: a square pattern derived from the registration id, with
// the id printed under it. It only has to be visible, not scannable.
bool writePairingPicture(const QString &file, const QString &registryId)
{
    // 21 cells of 16 pixels make 336, so the image is 400 wide and 456 high, with a margin of 32
    // left, right and above and room for the id below.
    constexpr int kCells = 21;
    constexpr int kCell = 16;
    QImage image(kCells * kCell + 64, kCells * kCell + 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QByteArray bits = QCryptographicHash::hash(registryId.toUtf8(), QCryptographicHash::Sha256);
    // One SHA-256 hash has 256 bits and the pattern needs 441, so the loop runs once and leaves
    // 512.
    while (bits.size() * 8 < kCells * kCells)
        bits += QCryptographicHash::hash(bits, QCryptographicHash::Sha256);
    // Cell 30, for example, is column 9 of row 1, drawn at x 176 and y 48 if bit 6 of byte 3 is
    // set.
    for (int i = 0; i < kCells * kCells; ++i) {
        if (bits.at(i / 8) & (1 << (i % 8)))
            painter.fillRect(32 + (i % kCells) * kCell, 32 + (i / kCells) * kCell, kCell, kCell, Qt::black);
    }
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(QRect(0, kCells * kCell + 48, image.width(), 60), Qt::AlignCenter, registryId);
    painter.end();
    return image.save(file, "PNG");
}

// Gives the bare file name, the first by name so that the choice doesn't depend on the folder's
// own order, or an empty string when there is no picture.
QString firstPicture(const QString &dir)
{
    const QStringList found = QDir(dir).entryList(
        {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files, QDir::Name);
    return found.isEmpty() ? QString() : found.first();
}

#ifdef Q_OS_UNIX
// Carries a signal into the event loop: the handler writes to end 1, a notifier watches end 0.
int g_signalPipe[2] = {-1, -1};

// Runs in the middle of whatever the signal interrupted, where Qt calls are not allowed; write()
// is one of the few functions that are.
void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// Quits the event loop on SIGINT and SIGTERM so that the temporary demo folder is removed.
void quitOnSignals(QCoreApplication &app)
{
    // Without a pipe the handlers are not installed, and both signals keep their default action of
    // ending the process.
    if (::pipe(g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // Installed last, when the pipe is open and watched, so that no signal finds an invalid
    // descriptor.
    std::signal(SIGINT, onTerminate);
    std::signal(SIGTERM, onTerminate);
}
#endif

} // namespace

// Returns 2 for unusable options, 1 when listening or making the demo content fails, else the
// event loop's exit code.
int main(int argc, char **argv)
{
    // Pictures are drawn with QPainter, which needs a GUI application but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Picks its platform while being constructed, so the variable has to be set by now.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake-management-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake management server on 127.0.0.1 for tests and the demo."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption staticOption(
        QStringLiteral("static-dir"), QStringLiteral("Serve the files of DIR under /media/."), QStringLiteral("DIR"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("Play a demo screen: register, pair, assign a schedule of sample content."));
    const QCommandLineOption pairOption(QStringLiteral("pair-after"),
                                        QStringLiteral("Demo: pair the screen SECONDS after its first request."),
                                        QStringLiteral("SECONDS"), QStringLiteral("5"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Print every request (secrets shown as ***)."));
    parser.addOptions({portOption, staticOption, demoOption, pairOption, logOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    bool pairOk = false;
    const double pairAfter = parser.value(pairOption).toDouble(&pairOk);
    // Text and negative ports already fail to parse. The range check protects the cast to 16 bits
    // further down, where 70000 would turn into 4464.
    if (!portOk || port > 65535 || !pairOk || pairAfter < 0) {
        std::fputs("invalid --port or --pair-after\n", stderr);
        return 2;
    }

    FakeManagementServer server;
    const QString staticDir = parser.value(staticOption);
    if (!staticDir.isEmpty()) {
        if (!QFileInfo(staticDir).isDir()) {
            std::fprintf(stderr, "not a folder: %s\n", qPrintable(staticDir));
            return 2;
        }
        server.setStaticDir(staticDir, QStringLiteral("/media"));
    }

    // Lives until main returns, since the server reads its files during the event loop; its
    // destructor removes the folder.
    QTemporaryDir demoDir;
    QTimer pairTimer;
    pairTimer.setSingleShot(true);
    // Connected before the server listens, so the first request is logged too.
    if (parser.isSet(logOption)) {
        QObject::connect(&server, &FakeManagementServer::requestAnswered, &server,
                         [](const FakeRequest &request, int status) {
                             printLine(QStringLiteral("%1 %2 %3")
                                           .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")))
                                           .arg(status)
                                           .arg(request.describe()));
                         });
        QObject::connect(&server, &FakeManagementServer::socketConnected, &server, [&server](const QString &id) {
            // Falls back to the bare id when the server has no handshake to show for it.
            const auto handshake = server.socketHandshake(id);
            printLine(QStringLiteral("%1 101 %2")
                          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                               handshake ? handshake->describe() : id));
        });
    }

    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    if (parser.isSet(demoOption)) {
        // The content names the feed by its full address, so it is written once the port is known.
        const QString given = staticDir.isEmpty() ? QString() : firstPicture(staticDir);
        // A missing folder is turned into content with only an error, so the check below handles
        // both cases.
        const DemoContent content =
            demoDir.isValid() ? writeDemoContent(demoDir.path(), QStringLiteral("/demo"), server.baseUrl(),
                                                 given.isEmpty() ? QString() : QStringLiteral("/media/") + given)
                              : DemoContent{{}, {}, QStringLiteral("no temporary folder")};
        if (!content.error.isEmpty() ||
            !writePairingPicture(demoDir.filePath(QStringLiteral("pairing.png")), kDemoRegistryId)) {
            std::fprintf(stderr, "cannot write the demo content: %s\n", qPrintable(content.error));
            return 1;
        }
        // Has to be the prefix given to writeDemoContent, as the paths in the assignment start
        // with it.
        server.setStaticDir(demoDir.path(), QStringLiteral("/demo"));
        server.setRegistration(kDemoRegistryId, QStringLiteral("/demo/pairing.png"), QStringLiteral("demo-device-key"));

        // Seconds may have a fraction: 2.5 gives 2500 ms.
        pairTimer.setInterval(qRound(pairAfter * 1000));
        // Only the first request starts the countdown. Restarting it on later ones would let a
        // player that polls often put off its pairing without end.
        QObject::connect(&server, &FakeManagementServer::requestReceived, &pairTimer, [&pairTimer, &server] {
            if (!pairTimer.isActive() && !server.isPaired())
                pairTimer.start();
        });
        // A copy for the lambda below, which runs long after content has gone out of scope.
        const nlohmann::ordered_json assignment = content.assignment;
        QObject::connect(&pairTimer, &QTimer::timeout, &server, [&server, assignment] {
            // The frame goes out last, so that a player that reacts to it at once finds the screen
            // paired and its assignment in place.
            server.pairScreen(kDemoRegistryId, kDemoScreenId, QStringLiteral("demo-company"),
                              QStringLiteral("Demo screen"));
            server.setAssignment(kDemoScreenId, assignment);
            nlohmann::ordered_json created;
            created["type"] = "screen_created";
            server.sendFrame(kDemoRegistryId, created);
            printLine(QStringLiteral("demo: paired %1 with %2, assigned the demo schedule")
                          .arg(kDemoRegistryId, kDemoScreenId));
        });
    }
#ifdef Q_OS_UNIX
    quitOnSignals(app);
#endif
    // Printed after listen(), so with port 0 it shows the port really obtained.
    printLine(QStringLiteral("listening on ") + server.baseUrl());
    return app.exec();
}
