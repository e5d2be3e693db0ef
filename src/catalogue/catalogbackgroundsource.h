#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "media/videoplayerwidget.h"

class AppSettings;
class Clock;
class QNetworkAccessManager;

namespace catalog {

// What the background views run on; empty members take the process-wide ones.
struct CatalogBackgroundServices {
    // Makes the video's player, owned by `owner`. Default: libmpv drawing in its own item.
    std::function<VideoPlayerSurface(QObject *owner)> playerFactory;
    Clock *clock = nullptr;
    AppSettings *settings = nullptr;
    // The media cache's folder, the one place a background file is opened from. Default: the cache's.
    std::function<std::optional<QString>()> cacheFolder;
    QNetworkAccessManager *network = nullptr; // pictures; default: one shared by the pictures
    bool followApplicationState = true;       // the window hidden pauses the video, shown again plays it
};

// Where a resolved background location may be read from.
struct BackgroundSource {
    enum class Kind { network, cachedFile, refused };
    Kind kind = Kind::refused;
    QString location; // what is opened: the address, or the file's path
};

// An http or https address with a host goes to the network; a local path (or file: URL) is opened
// only when it lies inside the media cache's folder, since only the cache's own copies are trusted
// to be ours. Anything else is refused.
BackgroundSource classifyBackgroundSource(const QString &location, const std::optional<QString> &cacheFolder);

std::optional<QString> cacheFolderOf(const CatalogBackgroundServices &services);

} // namespace catalog
