#pragma once

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "render/contentview.h"

namespace catalog {

// Turns a theme's background path into a location the background views can open, or none.
using BackgroundLocationLookup = std::function<QCoro::Task<std::optional<QString>>(QString path, bool isVideo)>;

// The media cache's answer for a path on a server: its local copy, or the address while it caches.
using AssetUrlLookup = std::function<QCoro::Task<std::optional<QString>>(QString path, QString scheme, QString host,
                                                                         QString port, bool preload)>;

// The media item a background is looked up as.
nlohmann::ordered_json backgroundMediaRecord(const QString &path, bool isVideo);

// The main screen's: its own media lookup of the background as a media item, under its online and
// offline rules; the lookup reports its own failures. A lookup that throws is logged and answers none.
BackgroundLocationLookup environmentBackgroundResolver(ContentEnvironment *environment);

// A playlist's: the media cache's location of the server path, else its server address (also when
// the cache fails, which is logged).
BackgroundLocationLookup playlistBackgroundResolver(ServerConnection server, AssetUrlLookup lookup = {});

// A schedule's: the media cache's location of the path, else its server address; a failing cache is
// logged and answers the server address. The board keeps its first answer, so the media cache is asked
// here rather than the schedule's item lookup, which answers the server address until a copy is known.
BackgroundLocationLookup scheduleBackgroundResolver(ServerConnection server, AssetUrlLookup lookup = {});

} // namespace catalog
