#pragma once

#include <QString>

#include <optional>

#include "base/jsontext.h"

// How a schedule names the media of its items: the path it plays, the address it fetches and
// the cache name it looks for. The pre-loading and the item views use the same functions, so
// both meet the same cached file.
namespace schedulemedia {

// The management server the player read at start.
struct ServerAddress {
    QString scheme;
    QString host;
    QString port;
};

// `optimizationPath` when not empty, else `filePath`, else "".
QString effectivePath(const OrderedJson &object);
// A leading "/" unless the path starts with "http" or "/".
QString adjustedPath(const QString &path);
// "" stays ""; a path starting with "http" is the address; any other is joined to the server
// with one "/" between port and path (left as it is when the server address is unusable).
QString buildUrl(const QString &path, const ServerAddress &server);
// The last "/" segment.
QString fileNameOf(const QString &path);

// The raw file an HLS source falls back to after repeated failures: `filePath`'s name and address.
struct RawFallback {
    QString fileName;
    QString url;
};
std::optional<RawFallback> rawFallbackFor(const OrderedJson &object, const ServerAddress &server);
// The key the media cache counts an HLS source's failures under: `mediaId`, else the media path.
QString failureKeyFor(const OrderedJson &object);

} // namespace schedulemedia
