#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "capability/screencapabilitytypes.h"
#include "media/assetmanager.h"

class Clock;
class QNetworkAccessManager;

// One piece a media playlist points at: a segment, or the initialisation section of a
// "#EXT-X-MAP" line.
struct HlsMediaReference {
    QUrl uri; // resolved against the media playlist's address
    bool isMap = false;
    int lineIndex = 0; // in the playlist's text split at "\n"
};

// The text work of a rendition, apart from any I/O so that it can be checked on hostile input.
namespace hlsrendition {

// Every segment and initialisation section of a media playlist, in playlist order.
QList<HlsMediaReference> mediaReferences(const QString &playlistText, const QUrl &playlistUri);

// The file name each reference is stored under: the last segment of its path without query
// (percent-decoded), all of them prefixed with their position ("000003_") as soon as two would
// share a name or one would take the local playlist's own name. A name that cannot be a file in
// the rendition folder or one playlist line ("", "..", one holding "/", "\", "?", "#" or a
// control character) comes back empty.
QStringList localNames(const QList<HlsMediaReference> &references);

// A reference that may be fetched into the rendition folder: http(s) address, usable name.
bool isFetchable(const HlsMediaReference &reference, const QString &localName);

// folder + "/" + name with "/" as the only separator.
QString localSegmentRef(const QString &folderPath, const QString &name);

// The media playlist with each reference's line (or its "#EXT-X-MAP" URI) naming localPaths[i];
// every other line as it was.
QString localPlaylist(const QString &playlistText, const QList<HlsMediaReference> &references,
                      const QStringList &localPaths);

// A cached playlist made to name its pieces by absolute paths in folderPath.
QString repairedPlaylist(const QString &playlistText, const QString &folderPath);

// The log text of a quality class: "4K", "1080p", "720p", "Low".
QString qualityText(VideoQuality quality);

} // namespace hlsrendition

// Caches the rendition of an HLS source that suits this screen: reads the master playlist,
// takes the variant under the screen's quality ceiling, fetches its pieces into "hls/<id>" of the
// media cache through the segment gate, and writes a "playlist.m3u8" that plays from the disk.
class HlsRenditionDownloader : public HlsRenditionCache {
public:
    static constexpr qint64 kPlaylistTimeoutMs = 15000;

    struct Options {
        // nullptr: Clock::instance() at each use.
        Clock *clock = nullptr;
        // nullptr: a manager of each request's own.
        QNetworkAccessManager *network = nullptr;
        // Empty: ScreenCapabilityService::instance().effectiveProfileOrNull().
        AssetManager::ProfileSource profile;
    };

    HlsRenditionDownloader();
    explicit HlsRenditionDownloader(Options options);

    QCoro::Task<std::optional<QString>> cacheRendition(AssetManager &cache, QString url, QString assetId,
                                                       QString videoName) override;
    QCoro::Task<> repairLocalPlaylists(AssetManager &cache) override;

private:
    struct Fetched;
    QCoro::Task<Fetched> fetchPlaylist(QUrl url, QString timeoutText);
    QCoro::Task<std::optional<QString>> run(AssetManager &cache, QString url, QString assetId, QString videoName);
    Clock *clock() const;
    std::optional<ScreenProfile> profile() const;

    Options m_options;
};
