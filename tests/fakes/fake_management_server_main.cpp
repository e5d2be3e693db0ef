// fake-management-server: the fake management server as a program, for scripts/demo and for
// poking at the player by hand. Listens on 127.0.0.1 only.

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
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

#include "fakemanagementserver.h"

namespace {

// The same registration id is used for the pairing picture, the registration, the pairing and the
// final frame; they must agree for the demo to reach the right screen.
const QString kDemoRegistryId = QStringLiteral("DEMO-0001");
const QString kDemoScreenId = QStringLiteral("demo-screen-1");

// Flushes after every line because stdout is buffered in blocks when it goes to a pipe or file,
// and a script waiting for a line would otherwise not see it in time.
void printLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

bool writeSamplePicture(const QString &file)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1280, 720);
    gradient.setColorAt(0, QColor(0x1e, 0x3c, 0x72));
    gradient.setColorAt(1, QColor(0x2a, 0x9d, 0x8f));
    // Covers the whole image, which is needed because a QImage created from a size starts with
    // undefined pixels.
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(0xe9, 0xc4, 0x6a));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(1100, 130), 80, 80);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(88);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 220, 1280, 140), Qt::AlignCenter, QStringLiteral("Vitrana demo"));
    font.setPixelSize(34);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(0, 370, 1280, 80), Qt::AlignCenter,
                     QStringLiteral("This picture was assigned by the fake management server"));
    // Painting has to end before the image is saved. The result of the save is returned, so a
    // folder that cannot be written to is noticed by main().
    painter.end();
    return image.save(file, "PNG");
}

// A stand-in for the pairing picture: a square pattern derived from the registration id, with
// the id printed under it. It only has to be visible, not scannable.
bool writePairingPicture(const QString &file, const QString &registryId)
{
    constexpr int kCells = 21;
    constexpr int kCell = 16;
    // The pattern is 21 * 16 = 336 pixels square with a margin of 32 on the left, right and top.
    // That makes the image 400 wide and 456 high, with the rest below the pattern left for the id.
    QImage image(kCells * kCell + 64, kCells * kCell + 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QByteArray bits = QCryptographicHash::hash(registryId.toUtf8(), QCryptographicHash::Sha256);
    // 441 cells need 441 bits, but one SHA-256 hash has 256. One more round, hashing what is there
    // so far, gives 512. The same id therefore always gives the same pattern.
    while (bits.size() * 8 < kCells * kCells)
        bits += QCryptographicHash::hash(bits, QCryptographicHash::Sha256);
    for (int i = 0; i < kCells * kCells; ++i) {
        // Bits are taken from the lowest upwards and cells filled row by row. Cell 22 uses bit 6
        // of byte 2 and lies in column 1, row 1, at pixel (48, 48).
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

// Builds the assignment around the given path, which is a path on this server and not a local
// file. The media id appears both in the inner object and as objectId, and both come from one
// constant so that they cannot differ.
nlohmann::ordered_json demoAssignment(const QString &filePath)
{
    const std::string mediaId = "demo-media-1";
    nlohmann::ordered_json object;
    object["mediaId"] = mediaId;
    object["name"] = "Demo picture";
    object["filePath"] = filePath.toStdString();
    object["mediaType"] = "image";
    object["contentType"] = "image/png";
    object["publishedRefId"] = "demo-ref-1";
    object["isPublished"] = true;
    nlohmann::ordered_json body;
    body["assignmentId"] = "demo-assignment-1";
    body["objectType"] = "media";
    body["assignedObject"] = object;
    body["assignedAt"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    body["objectId"] = mediaId;
    body["screenName"] = "Demo screen";
    return body;
}

// Returns the bare file name, not a path, of the first match in name order, or an empty string if
// there is none. Subfolders are not searched.
QString firstPicture(const QString &dir)
{
    const QStringList found = QDir(dir).entryList(
        {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files, QDir::Name);
    return found.isEmpty() ? QString() : found.first();
}

#ifdef Q_OS_UNIX
// The handler writes to the second end and the event loop watches the first. It is global because
// a signal handler receives nothing but the signal number.
int g_signalPipe[2] = {-1, -1};

// A signal can interrupt the program anywhere, so Qt functions may not be called here. Writing one
// byte is permitted and wakes the event loop, which then quits in the normal way.
void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// Quits the event loop on SIGINT and SIGTERM so that the temporary demo folder is removed.
void quitOnSignals(QCoreApplication &app)
{
    // Without a pipe the signals keep their default effect: the program still ends, but the
    // temporary folder stays behind.
    if (::pipe(g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // The handlers are installed last, when the pipe and its notifier are ready to receive the
    // byte.
    std::signal(SIGINT, onTerminate);
    std::signal(SIGTERM, onTerminate);
}
#endif

} // namespace

// Returns 2 for unusable arguments and 1 when the demo pictures cannot be written or the port
// cannot be opened; otherwise the event loop's exit code is returned.
int main(int argc, char **argv)
{
    // Pictures are drawn with QPainter, which needs a GUI application but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake-management-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake management server on 127.0.0.1 for tests and the demo."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption staticOption(
        QStringLiteral("static-dir"), QStringLiteral("Serve the files of DIR under /media/."), QStringLiteral("DIR"));
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        QStringLiteral("Play a demo screen: register, pair, assign a picture."));
    const QCommandLineOption pairOption(QStringLiteral("pair-after"),
                                        QStringLiteral("Demo: pair the screen SECONDS after its first request."),
                                        QStringLiteral("SECONDS"), QStringLiteral("5"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Print every request (secrets shown as ***)."));
    parser.addOptions({portOption, staticOption, demoOption, pairOption, logOption});
    // Prints a message and ends the process by itself for --help or an unknown option, so the code
    // below sees only known ones.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    bool pairOk = false;
    const double pairAfter = parser.value(pairOption).toDouble(&pairOk);
    // The upper limit matters because the port is later cast to 16 bits: 65536 would turn into 0
    // and silently mean any free port.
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

    // Lives until main() returns, since the server reads the pictures from it while running. Its
    // destructor removes the folder, which is why the program must leave through the event loop.
    QTemporaryDir demoDir;
    QTimer pairTimer;
    pairTimer.setSingleShot(true);
    if (parser.isSet(demoOption)) {
        // Evaluated from left to right, so no picture is written unless the folder exists.
        if (!demoDir.isValid() || !writeSamplePicture(demoDir.filePath(QStringLiteral("demo-sample.png"))) ||
            !writePairingPicture(demoDir.filePath(QStringLiteral("pairing.png")), kDemoRegistryId)) {
            std::fputs("cannot write the demo pictures\n", stderr);
            return 1;
        }
        server.setStaticDir(demoDir.path(), QStringLiteral("/demo"));
        server.setRegistration(kDemoRegistryId, QStringLiteral("/demo/pairing.png"), QStringLiteral("demo-device-key"));
        // A picture from the user's own folder takes precedence over the drawn one; the path
        // prefix below must match the one that folder is served under.
        const QString given = staticDir.isEmpty() ? QString() : firstPicture(staticDir);
        const QString mediaPath =
            given.isEmpty() ? QStringLiteral("/demo/demo-sample.png") : QStringLiteral("/media/") + given;

        pairTimer.setInterval(qRound(pairAfter * 1000));
        // Every request arrives here, but only the first starts the countdown. The active check
        // keeps later requests from restarting it, and the paired check keeps it from running
        // again afterwards.
        QObject::connect(&server, &FakeManagementServer::requestReceived, &pairTimer, [&pairTimer, &server] {
            if (!pairTimer.isActive() && !server.isPaired())
                pairTimer.start();
        });
        // The pairing and the assignment are stored before the frame goes out, so a player that
        // asks at once after receiving it finds both. The path is captured by value because the
        // local variable is gone when the timer fires.
        QObject::connect(&pairTimer, &QTimer::timeout, &server, [&server, mediaPath] {
            server.pairScreen(kDemoRegistryId, kDemoScreenId, QStringLiteral("demo-company"),
                              QStringLiteral("Demo screen"));
            server.setAssignment(kDemoScreenId, demoAssignment(mediaPath));
            nlohmann::ordered_json created;
            created["type"] = "screen_created";
            server.sendFrame(kDemoRegistryId, created);
            printLine(
                QStringLiteral("demo: paired %1 with %2, assigned %3").arg(kDemoRegistryId, kDemoScreenId, mediaPath));
        });
    }

    if (parser.isSet(logOption)) {
        // Connected to the answered signal rather than the received one, because the status is
        // known only then.
        QObject::connect(&server, &FakeManagementServer::requestAnswered, &server,
                         [](const FakeRequest &request, int status) {
                             printLine(QStringLiteral("%1 %2 %3")
                                           .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")))
                                           .arg(status)
                                           .arg(request.describe()));
                         });
        QObject::connect(&server, &FakeManagementServer::socketConnected, &server, [&server](const QString &id) {
            const auto handshake = server.socketHandshake(id);
            // 101 is the HTTP status for a connection switched to WebSocket. If no handshake is
            // recorded for the id, the id itself is printed.
            printLine(QStringLiteral("%1 101 %2")
                          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                               handshake ? handshake->describe() : id));
        });
    }

    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
#ifdef Q_OS_UNIX
    quitOnSignals(app);
#endif
    // Printed only once the port is open, so a script can take this line as the sign to start.
    // With port 0 it is also the way to learn which port was chosen.
    printLine(QStringLiteral("listening on ") + server.baseUrl());
    return app.exec();
}
