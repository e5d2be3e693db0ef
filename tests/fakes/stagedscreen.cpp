#include "stagedscreen.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

#include "fakemanagementserver.h"
#include "stagedplayer.h"
#include "testsupport.h"

const QString kStagedRegistryId = QStringLiteral("SCREEN-REG-1");
const QString kStagedScreenId = QStringLiteral("screen-1");

namespace {

QString contentTypeOf(const QString &file)
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("m3u8"), QStringLiteral("application/vnd.apple.mpegurl")},
        {QStringLiteral("ts"), QStringLiteral("video/mp2t")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")}};
    return types.value(QFileInfo(file).suffix(), QStringLiteral("application/octet-stream"));
}

} // namespace

std::unique_ptr<FakeManagementServer> pairedScreenServer()
{
    auto server = std::make_unique<FakeManagementServer>();
    if (!server->listen())
        return nullptr;
    server->setRegistration(kStagedRegistryId, QStringLiteral("/qr/none.png"), QStringLiteral("device-key"));
    server->pairScreen(kStagedRegistryId, kStagedScreenId, QStringLiteral("company-1"), QStringLiteral("Screen"));
    return server;
}

nlohmann::ordered_json assignmentOf(const QString &objectType, const QString &objectId,
                                    const nlohmann::ordered_json &object)
{
    nlohmann::ordered_json body;
    body["assignmentId"] = ("assignment-" + objectId).toStdString();
    body["objectType"] = objectType.toStdString();
    body["assignedObject"] = object;
    body["assignedObject"]["isPublished"] = true;
    body["assignedAt"] = "2026-01-05T10:00:00.000Z";
    body["objectId"] = objectId.toStdString();
    body["screenName"] = "Screen";
    return body;
}

void assignContent(FakeManagementServer &server, const nlohmann::ordered_json &body)
{
    server.setAssignment(kStagedScreenId, body);
    QTRY_VERIFY_WITH_TIMEOUT(server.connectedSockets().contains(kStagedRegistryId), 20'000);
    const QString path = QStringLiteral("/screen-assignments/screen/%1/with-fallback").arg(kStagedScreenId);
    const auto fetches = [&] { return server.requests("GET", path).size(); };
    nlohmann::ordered_json frame;
    frame["type"] = "screen_assignment_changed";
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qsizetype before = fetches();
        QVERIFY(server.sendFrame(kStagedRegistryId, frame));
        QDeadlineTimer deadline(2500);
        while (!deadline.hasExpired() && fetches() == before)
            QTest::qWait(100);
        if (fetches() > before)
            return;
    }
    QFAIL("the player did not fetch its new assignment");
}

void assignQueueScreen(FakeManagementServer &server)
{
    nlohmann::ordered_json queue;
    queue["contentId"] = "queue-1";
    queue["displayName"] = "Queue";
    queue["publishedRefId"] = "ref-queue";
    assignContent(server, assignmentOf(QStringLiteral("qms-hall-screen"), QStringLiteral("queue-1"), queue));
}

std::vector<nlohmann::ordered_json> playbackEvents(const FakeManagementServer &server)
{
    std::vector<nlohmann::ordered_json> bodies;
    for (const FakeRequest &request : server.requests("POST", QStringLiteral("/content-playback/events"))) {
        const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
        if (body.is_object())
            bodies.push_back(body);
    }
    return bodies;
}

void serveSplash(FakeManagementServer &server, const QByteArray &png)
{
    nlohmann::ordered_json splashScreen;
    splashScreen["filePath"] = "/splash/splash.png";
    server.setSplashScreen(splashScreen);
    FakeResponse splash;
    splash.body = png;
    splash.headers.emplaceBack("Content-Type", "image/png");
    server.setRoute("GET", QStringLiteral("/splash/splash.png"), splash);
}

std::shared_ptr<DelayedMedia> serveDelayedMedia(FakeManagementServer &server, const QString &folder, int delayMs)
{
    auto media = std::make_shared<DelayedMedia>();
    server.setRoute("GET", QStringLiteral("/media/**"), [media, folder, delayMs](const FakeRequest &request) {
        const bool download = request.hasHeader("X-Tenant-ID");
        const QString file = request.decodedPath().mid(QStringLiteral("/media/").size());
        const QString path = folder + u'/' + file;
        if ((!download && !media->servesPlayers) || !QFileInfo(path).isFile())
            return FakeResponse::failure(404, QStringLiteral("Gone"));
        if (!download)
            media->playerReads << file;
        FakeResponse response;
        response.body = readAll(path);
        response.headers.emplaceBack("Content-Type", contentTypeOf(file).toUtf8());
        if (download) {
            if (!media->sinceFirstDownload.isValid())
                media->sinceFirstDownload.start();
            response.delayMs = int(std::max<qint64>(0, delayMs - media->sinceFirstDownload.elapsed()));
        }
        return response;
    });
    QObject::connect(
        &server, &FakeManagementServer::requestAnswered, &server, [media](const FakeRequest &request, int status) {
            if (request.path.startsWith(QStringLiteral("/media/")) && request.hasHeader("X-Tenant-ID") && status == 200)
                media->downloadAnswered = true;
        });
    return media;
}

QString ffmpeg(const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
    if (!process.waitForFinished(60'000))
        return QStringLiteral("ffmpeg did not finish");
    return process.exitCode() == 0 ? QString() : QString::fromUtf8(process.readAll());
}

QString hlsLadder(const QString &folder, const QString &colour, int seconds, int segmentSeconds)
{
    QDir(folder).mkpath(QStringLiteral("ladder"));
    return ffmpeg({QStringLiteral("-f"),
                   QStringLiteral("lavfi"),
                   QStringLiteral("-i"),
                   QStringLiteral("color=c=%1:s=1280x720:r=25:d=%2").arg(colour).arg(seconds),
                   QStringLiteral("-filter_complex"),
                   QStringLiteral("[0:v]split=2[a][b];[a]scale=640:360[lo];[b]null[hi]"),
                   QStringLiteral("-map"),
                   QStringLiteral("[lo]"),
                   QStringLiteral("-map"),
                   QStringLiteral("[hi]"),
                   QStringLiteral("-c:v"),
                   QStringLiteral("libx264"),
                   QStringLiteral("-pix_fmt"),
                   QStringLiteral("yuv420p"),
                   QStringLiteral("-b:v:0"),
                   QStringLiteral("300k"),
                   QStringLiteral("-b:v:1"),
                   QStringLiteral("900k"),
                   QStringLiteral("-g"),
                   QStringLiteral("25"),
                   QStringLiteral("-f"),
                   QStringLiteral("hls"),
                   QStringLiteral("-hls_time"),
                   QString::number(segmentSeconds),
                   QStringLiteral("-hls_playlist_type"),
                   QStringLiteral("vod"),
                   QStringLiteral("-var_stream_map"),
                   QStringLiteral("v:0 v:1"),
                   QStringLiteral("-master_pl_name"),
                   QStringLiteral("master.m3u8"),
                   QStringLiteral("-hls_segment_filename"),
                   QStringLiteral("ladder/v%v/seg%d.ts"),
                   QStringLiteral("ladder/v%v/index.m3u8")},
                  folder);
}

void keepText(const QString &fileName, const QByteArray &text)
{
    QFile file(outputDir() + u'/' + fileName);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

void askScreenshot(FakeManagementServer &server)
{
    nlohmann::ordered_json request;
    request["type"] = "screenshot_request";
    server.sendFrame(kStagedRegistryId, request);
}

ScreenPictures::ScreenPictures(FakeManagementServer &server, const StagedPlayer &player, QString keepPrefix)
    : m_server(server), m_player(player), m_keepPrefix(std::move(keepPrefix))
{
}

QList<QImage> ScreenPictures::newScreenshots()
{
    QList<QImage> images;
    const auto uploads = m_server.requests("POST", QStringLiteral("/screenshots/upload"));
    for (; m_screenshotsSeen < uploads.size(); ++m_screenshotsSeen) {
        for (const auto &part : uploads.at(m_screenshotsSeen).multipartParts()) {
            if (part.name == "file")
                images << QImage::fromData(part.data);
        }
    }
    askScreenshot(m_server);
    return images;
}

QList<QImage> ScreenPictures::take(ScreenSource source)
{
    if (source == ScreenSource::screenshot)
        return newScreenshots();
    const QImage image(m_player.snapshot());
    return image.isNull() ? QList<QImage>() : QList<QImage>{image};
}

void ScreenPictures::keepPicture(const QImage &image, const QString &what) const
{
    if (image.isNull())
        return;
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        name += QLatin1Char('_') + QString::fromLatin1(tag);
    name += QLatin1Char('_') + what;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    image.save(outputDir() + u'/' + m_keepPrefix + u'_' + name + QStringLiteral(".png"));
}

QImage ScreenPictures::until(ScreenSource source, const std::function<QString(const QImage &)> &check, QString *why,
                             const QString &label, int timeoutMs)
{
    if (source == ScreenSource::screenshot)
        newScreenshots(); // what was uploaded before is stale
    QDeadlineTimer deadline(timeoutMs);
    *why = QStringLiteral("no picture");
    QImage last;
    while (!deadline.hasExpired()) {
        for (const QImage &image : take(source)) {
            const QImage picture = image.convertToFormat(QImage::Format_RGB32);
            if (picture.size() != QSize(1920, 1080)) {
                *why =
                    QStringLiteral("picture of %1x%2, not the whole screen").arg(picture.width()).arg(picture.height());
                continue;
            }
            *why = check(picture);
            last = picture;
            if (why->isEmpty()) {
                keepPicture(picture, label + QStringLiteral("seen"));
                return picture;
            }
        }
        QTest::qWait(intervalMs(source));
    }
    keepPicture(last, label + QStringLiteral("miss"));
    return {};
}
