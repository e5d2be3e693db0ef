#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

#include "base/jsontext.h"

// A playlist entry (or playlist object) holding a value of the wrong kind; the entry is skipped.
class PlaylistItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One playlist entry as the player and its views read it. A plain value: set once by fromJson.
struct PlaylistItem {
    QString playlistItemId;
    qint64 order = 0;
    qint64 durationSeconds = 5;
    QString objectType = QStringLiteral("media");
    QString name = QStringLiteral("Unnamed Item");
    std::optional<QString> filePath;
    std::optional<QString> contentType;
    std::optional<QString> url;
    bool allowInteraction = true;
    bool autoScroll = false;
    qint64 scrollSpeed = 0;
    qint64 refreshIntervalSeconds = 0;
    QString fullUrl;
    bool displayQRCode = false;
    std::optional<QString> qrCodePath;
    std::optional<QString> qrCodePosition;
    std::optional<qint64> durationInSeconds;
    std::optional<QString> mediaId;
    std::optional<QString> webPageId;
    std::optional<QString> templateId;
    std::optional<QString> widgetId;
    std::optional<QStringList> pdfPageImagePaths;
    std::optional<QString> optimizationPath;
    OrderedJson assignedObject = OrderedJson::object();

    // Builds one item from an entry and the server's scheme, address and port; throws
    // PlaylistItemError on a value of the wrong kind or a missing connection value.
    static PlaylistItem fromJson(const OrderedJson &entry, const std::optional<QString> &connectionType,
                                 const std::optional<QString> &ipAddress, const std::optional<QString> &port);

    // Seconds on screen, at least 1.
    qint64 effectiveDuration() const;
    bool isVideo() const;
    bool isImage() const;
    // The widget type of a widget item ("youtube", "html", …); empty for other items.
    QString widgetType() const;
    bool isYoutube() const;
    bool isDocument() const;
    // The total play time configured for a YouTube widget's videos; none when nothing adds up.
    std::optional<qint64> youtubeConfiguredDuration() const;
    // True when the chosen source is the optimised rendition.
    bool usesOptimizationPath() const { return optimizationPath && !optimizationPath->isEmpty(); }
    QString toString() const;
};

// The keys of a playlist object that the player reads.
struct PlaylistDefinition {
    QString name = QStringLiteral("Playlist");
    std::optional<QString> playlistId;
    QString transitionMethod = QStringLiteral("fade");
    // The raw value as the server sent it (for the log line).
    QString transitionDurationText;
    double transitionDurationMs = 500;
    OrderedJson playlistItems = OrderedJson::array();

    // Throws PlaylistItemError when transitionDuration is missing or not a number, or when
    // transitionMethod is not text: such a playlist is not played.
    static PlaylistDefinition fromJson(const OrderedJson &playlist);
    // The transition length in whole milliseconds (fraction dropped).
    qint64 transitionDurationWholeMs() const { return static_cast<qint64>(transitionDurationMs); }
};

// The playlist's entries parsed in order: an entry that fails is logged and skipped; the result is
// sorted by `order` (equal orders keep the server's order).
std::vector<PlaylistItem> parsePlaylistItems(const OrderedJson &entries, const std::optional<QString> &connectionType,
                                             const std::optional<QString> &ipAddress,
                                             const std::optional<QString> &port);

// The absolute address of a file path: an http(s) address as it is, anything else below the
// server (scheme://host:port, then "/" unless the path has one); "" for an empty path.
QString playlistFullAddress(const QString &path, const QString &scheme, const QString &host, const QString &port);

// A path's last "/"-separated segment.
QString lastPathSegment(const QString &path);
