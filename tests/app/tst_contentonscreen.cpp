// The staged player on a real display (PLAYER_TEST_XVFB) against the fake management server:
// assigned content fills the screen from the network while the cache still downloads it, from
// the cache once it is there, and from the cache again after a restart with the server gone.
// Pixels come from the screenshots the player uploads, and with the server down from the
// player's own snapshot (PLAYER_BENCH_SNAPSHOT).
#include <QtTest>

#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <unistd.h>

#include "fakes/fakemanagementserver.h"

namespace {

const QString kRegistryId = QStringLiteral("SCREEN-REG-1");
const QString kScreenId = QStringLiteral("screen-1");
// Long enough for the first picture to come from the network, short enough for the test.
constexpr int kDownloadDelayMs = 5000;

// Whether nearly all of a full-screen picture has the colour (within what scaling and the
// video's colour conversion change).
bool fillsWith(const QImage &image, const QColor &colour, QString *why)
{
    if (image.isNull()) {
        *why = QStringLiteral("no picture");
        return false;
    }
    if (image.size() != QSize(1920, 1080)) {
        *why = QStringLiteral("picture of %1x%2, not the whole screen").arg(image.width()).arg(image.height());
        return false;
    }
    int matching = 0, count = 0;
    for (int y = 5; y < image.height(); y += 40) {
        for (int x = 5; x < image.width(); x += 40) {
            const QColor c = image.pixelColor(x, y);
            ++count;
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++matching;
        }
    }
    *why = QStringLiteral("%1 of %2 points have the colour; centre is %3")
               .arg(matching)
               .arg(count)
               .arg(image.pixelColor(image.width() / 2, image.height() / 2).name());
    return matching >= count * 95 / 100;
}

} // namespace

class TestContentOnScreen : public QObject {
    Q_OBJECT

    // A copy of the staged tree pointing at the fake server, with user folders of its own that
    // outlive each run, as an installation's do across restarts.
    struct Installation {
        QTemporaryDir dir;
        QString exe;
        std::unique_ptr<QProcess> process;
        int runs = 0;
        qsizetype logBefore = 0;

        explicit Installation(quint16 port)
        {
            const QString stage = qEnvironmentVariable("PLAYER_STAGE_DIR");
            QDir root(dir.path());
            root.mkpath(QStringLiteral("player/data"));
            root.mkpath(QStringLiteral("player/assets/config"));
            exe = root.filePath(QStringLiteral("player/Vitrana"));
            QFile::copy(stage + QStringLiteral("/Vitrana"), exe);
            QFile::link(stage + QStringLiteral("/data/app.so"), root.filePath(QStringLiteral("player/data/app.so")));
            const QDir staged(stage + QStringLiteral("/assets"));
            for (const QString &entry : staged.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                if (entry != QLatin1String("config"))
                    QFile::link(staged.absoluteFilePath(entry),
                                root.filePath(QStringLiteral("player/assets/") + entry));
            }
            QJsonObject config;
            config.insert(QStringLiteral("connectionType"), QStringLiteral("http"));
            config.insert(QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1"));
            config.insert(QStringLiteral("portService"), QString::number(port));
            config.insert(QStringLiteral("XRealm"), QStringLiteral("t"));
            config.insert(QStringLiteral("internetProbeHost"), QStringLiteral("http://127.0.0.1:%1/health").arg(port));
            QFile asset(root.filePath(QStringLiteral("player/assets/config/Ombrel-config.json")));
            asset.open(QIODevice::WriteOnly);
            asset.write(QJsonDocument(config).toJson());
            for (const char *sub : {"config", "data", "Documents", "Downloads", "runtime"})
                root.mkpath(QString::fromLatin1(sub));
            QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile dirs(root.filePath(QStringLiteral("config/user-dirs.dirs")));
            dirs.open(QIODevice::WriteOnly);
            dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/Documents\"\nXDG_DOWNLOAD_DIR=\"%1/Downloads\"\n")
                           .arg(dir.path())
                           .toUtf8());
        }
        ~Installation() { stop(); }

        QString snapshot() const { return dir.filePath(QStringLiteral("snapshot.png")); }

        // The day files of the log service: every level, where the console shows the first only.
        QString dayLog() const
        {
            QString text;
            QDir logs(dir.filePath(QStringLiteral("Documents/logs")));
            for (const QString &name :
                 logs.entryList({QStringLiteral("vitrana_logs_*.txt")}, QDir::Files, QDir::Name)) {
                QFile file(logs.filePath(name));
                if (file.open(QIODevice::ReadOnly))
                    text += QString::fromUtf8(file.readAll());
            }
            return text;
        }

        void start()
        {
            logBefore = dayLog().size();
            QFile::remove(snapshot());
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
            env.insert(QStringLiteral("PLAYER_BENCH"), QStringLiteral("1"));
            env.insert(QStringLiteral("PLAYER_BENCH_SNAPSHOT"), snapshot());
            env.insert(QStringLiteral("PLAYER_BENCH_SNAPSHOT_MS"), QStringLiteral("300"));
            if (geteuid() == 0)
                env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
            process = std::make_unique<QProcess>();
            process->setProcessEnvironment(env);
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->setStandardOutputFile(dir.filePath(QStringLiteral("run-%1.log").arg(++runs)));
            process->start(exe, {});
            process->waitForStarted();
        }

        // Ends the run and gives what it logged.
        QString stop()
        {
            if (!process)
                return {};
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(2000);
                }
            }
            process.reset();
            return runLog();
        }

        QString runLog() const { return dayLog().mid(logBefore); }

        // The console of the run: a crash or a sanitizer's report shows there.
        QString output() const
        {
            QFile log(dir.filePath(QStringLiteral("run-%1.log").arg(runs)));
            log.open(QIODevice::ReadOnly);
            return QString::fromUtf8(log.readAll());
        }

        // A file of the media cache with these bytes, finished (not a partial download).
        bool cacheHolds(const QByteArray &bytes) const
        {
            QDirIterator it(dir.filePath(QStringLiteral("data")), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo info(it.next());
                if (info.size() != bytes.size() || info.fileName().contains(QLatin1String(".part")))
                    continue;
                QFile file(info.filePath());
                if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
                    return true;
            }
            return false;
        }
    };

    QTemporaryDir m_media;

    static QString tail(const QString &output) { return output.right(3000); }

    // Asks for screenshots until one shows the colour; false when none did in time.
    static bool screenshotShows(FakeManagementServer &server, const QColor &colour, QString *why,
                                const std::function<bool()> &stillValid = {})
    {
        QDeadlineTimer deadline(30'000);
        qsizetype seen = 0;
        while (!deadline.hasExpired()) {
            const auto uploads = server.requests("POST", QStringLiteral("/screenshots/upload"));
            for (; seen < uploads.size(); ++seen) {
                for (const auto &part : uploads.at(seen).multipartParts()) {
                    if (part.name == "file" && fillsWith(QImage::fromData(part.data), colour, why))
                        return !stillValid || stillValid();
                }
            }
            nlohmann::ordered_json request;
            request["type"] = "screenshot_request";
            server.sendFrame(kRegistryId, request);
            QTest::qWait(700);
        }
        return false;
    }

    static bool snapshotShows(const Installation &player, const QColor &colour, QString *why)
    {
        QDeadlineTimer deadline(30'000);
        while (!deadline.hasExpired()) {
            if (fillsWith(QImage(player.snapshot()), colour, why))
                return true;
            QTest::qWait(300);
        }
        return false;
    }

    static nlohmann::ordered_json assignment(const QString &file, bool video)
    {
        nlohmann::ordered_json object;
        object["mediaId"] = "media-1";
        object["name"] = "Content";
        object["filePath"] = ("/media/" + file).toStdString();
        object["mediaType"] = video ? "video" : "image";
        object["contentType"] = video ? "video/mp4" : "image/png";
        object["publishedRefId"] = "ref-1";
        object["isPublished"] = true;
        nlohmann::ordered_json body;
        body["assignmentId"] = "assignment-1";
        body["objectType"] = "media";
        body["assignedObject"] = object;
        body["assignedAt"] = "2026-01-05T10:00:00.000Z";
        body["objectId"] = "media-1";
        body["screenName"] = "Screen";
        return body;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        QImage picture(1280, 720, QImage::Format_RGB32);
        picture.fill(QColor(220, 40, 40));
        QVERIFY(picture.save(m_media.filePath(QStringLiteral("red.png"))));
        // A still clip of one colour; a second long, looped by the player.
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=0x20b040:s=640x360:r=25:d=2"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p"), m_media.filePath(QStringLiteral("green.mp4"))});
        QVERIFY(ffmpeg.waitForFinished(60'000));
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAll().constData());
    }

    void showsFromNetworkThenCacheThenOffline_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("picture") << QStringLiteral("red.png") << false << QColor(220, 40, 40);
        QTest::newRow("video") << QStringLiteral("green.mp4") << true << QColor(0x20, 0xb0, 0x40);
    }

    void showsFromNetworkThenCacheThenOffline()
    {
        QFETCH(QString, file);
        QFETCH(bool, video);
        QFETCH(QColor, colour);
        QFile source(m_media.filePath(file));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();

        FakeManagementServer server;
        QVERIFY(server.listen());
        server.setRegistration(kRegistryId, QStringLiteral("/qr/none.png"), QStringLiteral("device-key"));
        server.pairScreen(kRegistryId, kScreenId, QStringLiteral("company-1"), QStringLiteral("Screen"));
        server.setAssignment(kScreenId, assignment(file, video));
        // The media cache's download (it names the tenant) answers late, every other read at once;
        // once the file is cached the server stops serving it for playing.
        bool downloadAnswered = false;
        bool servesPlayers = true;
        int playerReads = 0;
        server.setRoute("GET", QStringLiteral("/media/") + file, [&](const FakeRequest &request) {
            const bool download = request.hasHeader("X-Tenant-ID");
            if (!download && !servesPlayers)
                return FakeResponse::failure(404, QStringLiteral("Gone"));
            playerReads += download ? 0 : 1;
            FakeResponse response;
            response.body = bytes;
            response.headers.emplaceBack("Content-Type", video ? "video/mp4" : "image/png");
            if (download)
                response.delayMs = kDownloadDelayMs;
            return response;
        });
        connect(&server, &FakeManagementServer::requestAnswered, this, [&](const FakeRequest &request, int status) {
            if (request.path.endsWith(file) && request.hasHeader("X-Tenant-ID") && status == 200)
                downloadAnswered = true;
        });

        Installation player(server.port());
        QString why;

        // From the network, while the cache's download is still on its way.
        player.start();
        QVERIFY2(screenshotShows(server, colour, &why, [&] { return !downloadAnswered; }),
                 qPrintable(why + QLatin1Char('\n') + tail(player.output())));
        QVERIFY(playerReads > 0);
        QTRY_VERIFY_WITH_TIMEOUT(player.cacheHolds(bytes), 20'000);
        QString output = player.stop();
        QVERIFY2(output.contains(QStringLiteral("🎬 Streaming from network (caching in background)")),
                 qPrintable(tail(output)));

        // From the cache after a restart: the server serves the assignment, not the file.
        servesPlayers = false;
        server.clearLog();
        player.start();
        QVERIFY2(screenshotShows(server, colour, &why), qPrintable(why + QLatin1Char('\n') + tail(player.output())));
        output = player.stop();
        QVERIFY2(output.contains(QStringLiteral("✅ Using locally cached file")), qPrintable(tail(output)));

        // From the cache with the server gone.
        server.close();
        player.start();
        QVERIFY2(snapshotShows(player, colour, &why), qPrintable(why + QLatin1Char('\n') + tail(player.output())));
        output = player.stop();
        QVERIFY2(output.contains(QStringLiteral("✅ Offline: Using local file: ")), qPrintable(tail(output)));
    }
};

QTEST_GUILESS_MAIN(TestContentOnScreen)
#include "tst_contentonscreen.moc"
