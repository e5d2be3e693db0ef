#pragma once

// What the tests of the whole player on a display share: a fake server with the screen paired,
// content handed over as the server does, media served the way the cache sees it on a slow link,
// and the pictures of the screen, from the player's own snapshot or the screenshots it uploads.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

class FakeManagementServer;
class StagedPlayer;

extern const QString kStagedRegistryId;
extern const QString kStagedScreenId;

// A server with the screen kStagedScreenId paired to kStagedRegistryId at once; null when it cannot listen.
std::unique_ptr<FakeManagementServer> pairedScreenServer();

// The body of an assignment of one object, published: what played before ends.
nlohmann::ordered_json assignmentOf(const QString &objectType, const QString &objectId,
                                    const nlohmann::ordered_json &object);

// Hands the player new content the way the server does; asks again while the player holds back a
// refresh that came too soon after the last one. Fails the current test when it is never fetched.
void assignContent(FakeManagementServer &server, const nlohmann::ordered_json &body);

// Turns the screen to a queue screen, which plays no recorded content: what played ends and its
// records reach the server at once.
void assignQueueScreen(FakeManagementServer &server);

// The playback events the player posted, those that parse.
std::vector<nlohmann::ordered_json> playbackEvents(const FakeManagementServer &server);

// The splash screen the server names, served from these bytes.
void serveSplash(FakeManagementServer &server, const QByteArray &png);

// Files of a folder served under /media/. The media cache's downloads (they name the tenant) are
// answered no earlier than the delay after the first one was asked for since restart(); the
// views' own reads at once, while servesPlayers holds.
struct DelayedMedia {
    bool servesPlayers = true;
    // A download was answered whole since restart().
    bool downloadAnswered = false;
    // The files the views read since restart().
    QStringList playerReads;
    QElapsedTimer sinceFirstDownload;

    void restart()
    {
        sinceFirstDownload.invalidate();
        downloadAnswered = false;
        playerReads.clear();
    }
};
std::shared_ptr<DelayedMedia> serveDelayedMedia(FakeManagementServer &server, const QString &folder, int delayMs);

// Runs ffmpeg (quiet, overwriting) in folder; empty when it succeeded, else what it said.
QString ffmpeg(const QStringList &arguments, const QString &folder);
// An HLS ladder of two renditions (640x360 and 1280x720) of one colour in <folder>/ladder:
// "master.m3u8", "v0/" and "v1/" with their "index.m3u8" and "seg<n>.ts" of segmentSeconds each.
// The error text, or empty.
QString hlsLadder(const QString &folder, const QString &colour, int seconds, int segmentSeconds);

// Writes the text to the folder for people to look at (outputDir()).
void keepText(const QString &fileName, const QByteArray &text);

enum class ScreenSource { snapshot, screenshot };

// Asks the player for a screenshot over its command socket.
void askScreenshot(FakeManagementServer &server);

// The pictures of the screen from either source.
class ScreenPictures {
public:
    // Pictures kept for people to look at are named <keepPrefix>_<test function>[_<tag>]_<what>.png.
    ScreenPictures(FakeManagementServer &server, const StagedPlayer &player, QString keepPrefix = QString());

    // Screenshots uploaded since the last call (all of them at the first); asks for the next one.
    QList<QImage> newScreenshots();
    // What the source shows now: the snapshot, or the screenshots uploaded since the last call.
    QList<QImage> take(ScreenSource source);
    // How long to wait between two takes.
    static int intervalMs(ScreenSource source) { return source == ScreenSource::snapshot ? 300 : 700; }

    // For people to look at: what the screen showed, matching or not.
    void keepPicture(const QImage &image, const QString &what) const;

    // The first whole-screen picture (1920x1080, as RGB32) from the source that passes the check
    // (empty when it passes) within the time; a null picture otherwise, with why telling the last
    // miss. The picture seen and the last one missed are kept as <label>seen and <label>miss.
    QImage until(ScreenSource source, const std::function<QString(const QImage &)> &check, QString *why,
                 const QString &label = QString(), int timeoutMs = 25'000);

private:
    FakeManagementServer &m_server;
    const StagedPlayer &m_player;
    QString m_keepPrefix;
    qsizetype m_screenshotsSeen = 0;
};
