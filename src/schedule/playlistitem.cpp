/*
 * Turns playlist JSON into plain values that a player can time and show. A playlist object gives
 * the definition with its raw entries, and those entries are then parsed one by one into sorted
 * items. Absent or null keys mostly fall back to defaults, while strictly read keys of the wrong
 * kind throw PlaylistItemError. The list parser catches that for each entry, whereas an error in
 * the playlist object itself reaches the caller. Durations are worked out later, from the stored
 * fields.
 */
#include "schedule/playlistitem.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "base/logservice.h"
#include "media/assetmanager_paths.h"

namespace {

const char *kinds(const OrderedJson &value)
{
    return value.type_name();
}

// Builds the text that ends up in the log, for example: 'order' is string, expected an integer.
[[noreturn]] void wrongKind(const char *key, const char *expected, const OrderedJson &value)
{
    throw PlaylistItemError(std::string("'") + key + "' is " + kinds(value) + ", expected " + expected);
}

// Null counts as missing, so a key sent as null takes the same default as one left out.
bool absent(const OrderedJson &obj, const char *key)
{
    const auto it = obj.find(key);
    return it == obj.end() || it->is_null();
}

// Any value in its text form; none when absent or null.
std::optional<QString> optionalText(const OrderedJson &obj, const char *key)
{
    if (absent(obj, key))
        return std::nullopt;
    return textForm(obj.at(key));
}

// Reads a whole number without converting: the text "10" and the number 10.0 both throw, and only
// a missing or null key gives none. Use truncated() where odd values must not reject the entry.
std::optional<qint64> strictInt(const OrderedJson &obj, const char *key)
{
    if (absent(obj, key))
        return std::nullopt;
    const OrderedJson &value = obj.at(key);
    if (!value.is_number_integer())
        wrongKind(key, "an integer", value);
    // An unsigned value above the signed 64-bit maximum would turn negative in the conversion
    // below, so it is refused here.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        wrongKind(key, "an integer in range", value);
    return value.get<qint64>();
}

bool strictBool(const OrderedJson &obj, const char *key, bool fallback)
{
    if (absent(obj, key))
        return fallback;
    const OrderedJson &value = obj.at(key);
    if (!value.is_boolean())
        wrongKind(key, "a truth value", value);
    return value.get<bool>();
}

// A number truncated to a whole number; anything else 0.
qint64 truncated(const OrderedJson &obj, const char *key)
{
    // Never throws for a wrong kind, unlike strictInt: 12.9 becomes 12, -3.7 becomes -3, and the
    // text "12" becomes 0.
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_number())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    const double value = it->get<double>();
    // The limit lies just below the signed 64-bit maximum of about 9.22e18; casting a double
    // outside that range is undefined behaviour.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18)
        return 0;
    return static_cast<qint64>(value);
}

// The nested list's play time: every entry its own seconds, 10 for one without.
qint64 nestedPlaylistSeconds(const OrderedJson &assigned)
{
    // A missing or empty list counts as 10 seconds. Entries of 20 seconds, no value and 5 seconds
    // give 20 + 10 + 5 = 35.
    if (absent(assigned, "playlistItems"))
        return 10;
    const OrderedJson &entries = assigned.at("playlistItems");
    if (!entries.is_array())
        wrongKind("playlistItems", "a list", entries);
    if (entries.empty())
        return 10;
    qint64 total = 0;
    for (const OrderedJson &entry : entries) {
        // An entry that is not an object counts as 10 seconds, but a durationSeconds of the wrong
        // kind throws and so rejects the whole outer entry.
        const std::optional<qint64> seconds = entry.is_object() ? strictInt(entry, "durationSeconds") : std::nullopt;
        total += seconds.value_or(10);
    }
    return total;
}

QString fullAddress(const std::optional<QString> &path, const QString &scheme, const QString &host, const QString &port)
{
    return path ? playlistFullAddress(*path, scheme, host, port) : QString();
}

} // namespace

QString playlistFullAddress(const QString &path, const QString &scheme, const QString &host, const QString &port)
{
    if (path.isEmpty())
        return QString();
    // Only a real http(s) address is taken as it is; anything else names a file on the server.
    if (assetpaths::isHttpAddress(path))
        return path;
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + port +
           (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

QString lastPathSegment(const QString &path)
{
    // "a/b.png" gives "b.png", a path without a slash comes back whole, and one ending in a slash
    // gives an empty string.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Reads the fields belonging to the entry's objectType first, then those common to all kinds.
// Nothing is returned half-filled: a throw anywhere drops the local item.
PlaylistItem PlaylistItem::fromJson(const OrderedJson &entry, const std::optional<QString> &connectionType,
                                    const std::optional<QString> &ipAddress, const std::optional<QString> &port)
{
    if (!entry.is_object())
        throw PlaylistItemError(std::string("entry is ") + kinds(entry) + ", expected an object");
    // Checked for every kind, even those such as widgets that build no address from these values.
    if (!connectionType || !ipAddress || !port)
        throw PlaylistItemError("the server connection is not known");

    PlaylistItem item;
    item.objectType = optionalText(entry, "objectType").value_or(QStringLiteral("media"));
    if (!absent(entry, "assignedObject")) {
        const OrderedJson &assigned = entry.at("assignedObject");
        if (!assigned.is_object())
            wrongKind("assignedObject", "an object", assigned);
        item.assignedObject = assigned;
    }
    // Without an assignedObject this is the empty object, so the lookups below find nothing and
    // the defaults apply.
    const OrderedJson &object = item.assignedObject;
    const QString &scheme = *connectionType;
    const QString &host = *ipAddress;
    const QString &servicePort = *port;

    std::optional<qint64> nestedSeconds;
    if (item.objectType == QLatin1String("media")) {
        const std::optional<QString> filePath = optionalText(object, "filePath");
        item.contentType = optionalText(object, "contentType").value_or(QStringLiteral("image/png"));
        item.mediaId = optionalText(object, "mediaId");
        item.optimizationPath = optionalText(object, "optimizationPath");
        // An absent or null list leaves the field unset, while an empty list sets it to an empty
        // one.
        if (!absent(object, "pdfPageImagePaths")) {
            const OrderedJson &pages = object.at("pdfPageImagePaths");
            if (!pages.is_array())
                wrongKind("pdfPageImagePaths", "a list", pages);
            QStringList paths;
            for (const OrderedJson &page : pages)
                paths << textForm(page);
            item.pdfPageImagePaths = paths;
        }
        // The test reads item.optimizationPath, so that field must already be filled. An empty
        // optimizationPath counts as none, and filePath is used instead.
        const bool optimised = item.usesOptimizationPath();
        item.filePath = optimised ? item.optimizationPath : filePath;
        const QString none = QStringLiteral("(none)");
        safePrint(QStringLiteral("🎯 [Source] '") + optionalText(object, "name").value_or(QStringLiteral("null")) +
                      QStringLiteral("' → ") +
                      (optimised ? QStringLiteral("optimizationPath") : QStringLiteral("filePath")) +
                      QStringLiteral(" (optimizationPath=") + item.optimizationPath.value_or(none) +
                      QStringLiteral(", filePath=") + filePath.value_or(none) + QStringLiteral(")"),
                  3);
        item.fullUrl = fullAddress(item.filePath, scheme, host, servicePort);
        // The media's own length is read only for video and audio. For an image the key is
        // ignored, so even a wrong kind there does not reject the entry.
        const QString type = item.contentType->toLower();
        if (type.contains(QLatin1String("video")) || type.contains(QLatin1String("audio")))
            item.durationInSeconds = strictInt(object, "durationInSeconds");
    } else if (item.objectType == QLatin1String("web_page")) {
        item.url = optionalText(object, "url");
        item.webPageId = optionalText(object, "webPageId");
        item.allowInteraction = strictBool(object, "allowInteraction", true);
        item.autoScroll = strictBool(object, "autoScroll", false);
        item.scrollSpeed = strictInt(object, "scrollSpeed").value_or(0);
        item.refreshIntervalSeconds = strictInt(object, "refreshIntervalSeconds").value_or(0);
        item.displayQRCode = strictBool(object, "displayQRCode", false);
        // A page address is the operator's own: never put below the server.
        item.fullUrl = item.url.value_or(QString());
    } else if (item.objectType == QLatin1String("template")) {
        item.templateId = optionalText(object, "templateId");
    } else if (item.objectType == QLatin1String("widget")) {
        item.widgetId = optionalText(object, "widgetId");
    } else if (item.objectType == QLatin1String("playlist")) {
        // The nested list's sum takes the place of the entry's own durationSeconds further down.
        nestedSeconds = nestedPlaylistSeconds(object);
    } else {
        item.filePath = optionalText(object, "filePath");
        item.fullUrl = fullAddress(item.filePath, scheme, host, servicePort);
    }

    item.playlistItemId = optionalText(entry, "playlistItemId").value_or(QString());
    item.order = strictInt(entry, "order").value_or(0);
    // Read even when a nested sum replaces it, so a value of the wrong kind still rejects a
    // playlist entry. A missing value becomes 5 seconds.
    const std::optional<qint64> duration = strictInt(entry, "durationSeconds");
    item.durationSeconds = nestedSeconds ? *nestedSeconds : duration.value_or(5);
    item.name = optionalText(object, "name").value_or(QStringLiteral("Unnamed Item"));
    item.qrCodePath = optionalText(object, "qrCodePath");
    item.qrCodePosition = optionalText(object, "qrCodePosition");
    return item;
}

// The first positive source wins: the media's own length, then the configured YouTube total, then
// durationSeconds. A 90-second video in an entry of 15 seconds stays for 90. A durationSeconds of
// 0, including a nested sum of 0, becomes 10, whereas a missing one has already become 5 in
// fromJson.
qint64 PlaylistItem::effectiveDuration() const
{
    if (durationInSeconds && *durationInSeconds > 0)
        return *durationInSeconds;
    if (isYoutube()) {
        if (const std::optional<qint64> total = youtubeConfiguredDuration(); total && *total > 0)
            return *total;
    }
    return durationSeconds >= 1 ? durationSeconds : 10;
}

bool PlaylistItem::isVideo() const
{
    // The address test also catches HLS streams whose content type is missing or does not mention
    // video.
    return (contentType && contentType->contains(QLatin1String("video"), Qt::CaseInsensitive)) ||
           fullUrl.contains(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

bool PlaylistItem::isImage() const
{
    return contentType && contentType->contains(QLatin1String("image"), Qt::CaseInsensitive);
}

bool PlaylistItem::isDocument() const
{
    return objectType == QLatin1String("media") && contentType &&
           contentType->contains(QLatin1String("application"), Qt::CaseInsensitive);
}

QString PlaylistItem::widgetType() const
{
    // Other kinds may carry a "type" key of their own in the assigned object, so the item kind is
    // checked first.
    if (objectType != QLatin1String("widget"))
        return QString();
    return optionalText(assignedObject, "type").value_or(QString());
}

bool PlaylistItem::isYoutube() const
{
    return widgetType() == QLatin1String("youtube");
}

// Adds up the play time of each listed video. One cut from 10 to 40 with endEarlyEnabled gives 30,
// and one with startAt 5 and fullDuration 100 gives 95, for a total of 125. Odd numbers count as 0
// instead of throwing, so this can be called during playback without a handler for kind errors in
// those values.
std::optional<qint64> PlaylistItem::youtubeConfiguredDuration() const
{
    const OrderedJson config = readObject(assignedObject, "config");
    const auto videos = config.find("videos");
    if (videos == config.end() || !videos->is_array() || videos->empty())
        return std::nullopt;
    qint64 total = 0;
    for (const OrderedJson &video : *videos) {
        if (!video.is_object())
            continue;
        const qint64 startAt = truncated(video, "startAt");
        const qint64 endAt = truncated(video, "endAt");
        const qint64 fullDuration = truncated(video, "fullDuration");
        const auto flag = video.find("endEarlyEnabled");
        const bool endEarly = flag != video.end() && flag->is_boolean() && flag->get<bool>();
        qInfo().noquote() << QStringLiteral("startAt: %1, endAt: %2, endEarlyEnabled: %3, fullDuration: %4")
                                 .arg(startAt)
                                 .arg(endAt)
                                 .arg(endEarly ? QStringLiteral("true") : QStringLiteral("false"))
                                 .arg(fullDuration);
        qint64 share = 0;
        // An early end that does not lie after the start is ignored, and the full length is used
        // instead.
        if (endEarly && endAt > startAt)
            share = endAt - startAt;
        else if (fullDuration > 0)
            share = fullDuration - startAt;
        // A start beyond the full length gives a negative share, which must not shorten the time
        // of the other videos.
        if (share > 0)
            total += share;
    }
    qInfo().noquote() << QStringLiteral("total youtube durationnnnnn: %1").arg(total);
    // A total of 0 becomes none, so effectiveDuration falls through to durationSeconds.
    return total > 0 ? std::optional<qint64>(total) : std::nullopt;
}

// Shows the stored durationSeconds, which can differ from the effective duration.
QString PlaylistItem::toString() const
{
    return QStringLiteral("PlaylistItem{name: ") + name + QStringLiteral(", type: ") + objectType +
           QStringLiteral(", duration: ") + QString::number(durationSeconds) + QStringLiteral(", order: ") +
           QString::number(order) + QStringLiteral("}");
}

PlaylistDefinition PlaylistDefinition::fromJson(const OrderedJson &playlist)
{
    PlaylistDefinition definition;
    if (!playlist.is_object())
        throw PlaylistItemError(std::string("playlist is ") + kinds(playlist) + ", expected an object");
    definition.name = optionalText(playlist, "name").value_or(QStringLiteral("Playlist"));
    definition.playlistId = optionalText(playlist, "playlistId");
    // A missing or null method keeps the default "fade".
    if (!absent(playlist, "transitionMethod")) {
        const OrderedJson &method = playlist.at("transitionMethod");
        if (!method.is_string())
            wrongKind("transitionMethod", "text", method);
        definition.transitionMethod = QString::fromStdString(method.get<std::string>());
    }
    // This key has no fallback: missing, null and text values all throw, unlike the name or the
    // method.
    const auto duration = playlist.find("transitionDuration");
    if (duration == playlist.end() || !duration->is_number())
        throw PlaylistItemError(std::string("'transitionDuration' is ") +
                                (duration == playlist.end() ? "missing" : kinds(*duration)) + ", expected a number");
    definition.transitionDurationText = textForm(*duration);
    // The server sends seconds: 0.5 becomes 500 ms, -1 becomes 0, and 5000 is capped at 3600000
    // ms, which is one hour.
    const double ms = duration->get<double>() * 1000.0;
    // A negative or absurd length would stall or never end the transition: read it as no transition.
    definition.transitionDurationMs = std::isfinite(ms) && ms > 0 ? std::min(ms, 3600000.0) : 0.0;
    const OrderedJson entries = readArray(playlist, "playlistItems");
    definition.playlistItems = entries;
    return definition;
}

std::vector<PlaylistItem> parsePlaylistItems(const OrderedJson &entries, const std::optional<QString> &connectionType,
                                             const std::optional<QString> &ipAddress,
                                             const std::optional<QString> &port)
{
    std::vector<PlaylistItem> items;
    // Anything but a list gives an empty result without an error.
    if (!entries.is_array())
        return items;
    for (const OrderedJson &entry : entries) {
        try {
            // Each entry has its own try block, so one bad entry costs only itself. Catching
            // std::exception also covers errors thrown by the JSON library.
            items.push_back(PlaylistItem::fromJson(entry, connectionType, ipAddress, port));
        } catch (const std::exception &error) {
            LogService::log(QStringLiteral("❌ Error parsing playlist item: ") + QString::fromUtf8(error.what()), 1);
        }
    }
    // Stability keeps equal orders in list order: A(2), B(1), C(1) becomes B, C, A. An entry
    // without an order counts as 0 and so comes before the positive ones.
    std::stable_sort(items.begin(), items.end(),
                     [](const PlaylistItem &a, const PlaylistItem &b) { return a.order < b.order; });
    return items;
}
