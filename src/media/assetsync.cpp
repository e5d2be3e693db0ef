/*
 * Works out which cached files and HLS folders an assignment needs by walking its JSON. collect()
 * gathers the texts that pass as media references, and computeKeepSets() turns each into a cache
 * file name or a rendition folder; a second walk adds folders named after a mediaId. The
 * temporary-name helpers share one pattern, so what is recognised as a temporary file is also what
 * gets stripped.
 */
#include "media/assetsync.h"

#include <QRegularExpression>

#include <array>

#include "base/jsontext.h"
#include "media/assetmanager_paths.h"

namespace {

// Compared with a lower-cased path, so entries must be in lower case and keep their dot.
constexpr std::array<const char *, 19> kMediaExtensions{".mp4",  ".mov", ".m3u8", ".mkv",  ".avi", ".webm", ".jpg",
                                                        ".jpeg", ".png", ".gif",  ".webp", ".bmp", ".svg",  ".mp3",
                                                        ".wav",  ".aac", ".m4a",  ".ogg",  ".pdf"};

// Members whose texts are the sources the views play: whatever their extension, the file they name
// is in use (".flac", ".ts", an upload stored without an extension).
bool isMediaSourceKey(const std::string &key)
{
    return key == "filePath" || key == "optimizationPath" || key == "pdfPageImagePaths";
}

const QRegularExpression &tempSuffix()
{
    static const QRegularExpression pattern(QStringLiteral("\\.part\\.\\d+$"));
    return pattern;
}

// Only accepted texts enter seen. "/x/clip.flac" is turned down under an ordinary member, yet can
// still be taken when it turns up later under "filePath".
void take(const QString &text, bool source, QStringList &out, QSet<QString> &seen)
{
    if (seen.contains(text))
        return;
    if (source ? assetsync::looksLikeMediaSource(text) : assetsync::looksLikeAssetReference(text)) {
        seen.insert(text);
        out.append(text);
    }
}

// source: the value sits under a member that names a played source (a list of page images too).
void collect(const nlohmann::ordered_json &value, QStringList &out, QSet<QString> &seen, bool source = false)
{
    if (value.is_object()) {
        // Each member sets the flag anew from its own key, while an array hands its flag on to its
        // items. So the strings in a "pdfPageImagePaths" list count as sources, but a "title" in
        // an object inside that list does not.
        for (auto it = value.begin(); it != value.end(); ++it)
            collect(it.value(), out, seen, isMediaSourceKey(it.key()));
        return;
    }
    if (value.is_array()) {
        for (const auto &item : value)
            collect(item, out, seen, source);
        return;
    }
    if (value.is_string())
        take(QString::fromStdString(value.get<std::string>()), source, out, seen);
}

void collectFoldersByMediaId(const nlohmann::ordered_json &value, AssetKeepSets &sets)
{
    if (value.is_object()) {
        const QString mediaId = readString(value, "mediaId");
        const QString optimization = readString(value, "optimizationPath");
        // The id becomes part of a folder path, so one that is not a valid cache name is passed
        // over.
        if (!mediaId.isEmpty() && assetpaths::isSafeCacheName(mediaId) && assetpaths::isHlsSource(optimization))
            sets.addHlsFolder(QStringLiteral("hls/") + mediaId);
    }
    if (value.is_object() || value.is_array()) {
        for (const auto &item : value)
            collectFoldersByMediaId(item, sets);
    }
}

} // namespace

void AssetKeepSets::addFile(const QString &name)
{
    if (!files.contains(name))
        files.append(name);
}

void AssetKeepSets::addHlsFolder(const QString &folder)
{
    if (!hlsFolders.contains(folder))
        hlsFolders.append(folder);
}

namespace assetsync {

bool looksLikeAssetReference(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxReferenceLength)
        return false;
    // Lower-cased for the extension test alone: "/a/Clip.MP4?v=2" is tested as "/a/clip.mp4", and
    // callers keep the original text.
    const QString path = assetpaths::withoutQueryOrFragment(text).toLower();
    const bool media = std::any_of(kMediaExtensions.cbegin(), kMediaExtensions.cend(),
                                   [&path](const char *extension) { return path.endsWith(QLatin1String(extension)); });
    return media && looksLikeMediaSource(text);
}

bool looksLikeMediaSource(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxReferenceLength)
        return false;
    // A text without a scheme is resolved as a server path, so it is one here too.
    return text.startsWith(u'/') || text.startsWith(QLatin1String("http"), Qt::CaseInsensitive) ||
           !assetpaths::hasUrlScheme(text);
}

QStringList collectAssetReferences(const nlohmann::ordered_json &value)
{
    QStringList out;
    QSet<QString> seen;
    collect(value, out, seen);
    return out;
}

AssetKeepSets computeKeepSets(const nlohmann::ordered_json &assignment)
{
    AssetKeepSets sets;
    for (const QString &reference : collectAssetReferences(assignment)) {
        const QString path = assetpaths::withoutQueryOrFragment(reference);
        if (assetpaths::isHlsSource(path)) {
            if (const std::optional<QString> folder = assetpaths::hlsFolderFor(path))
                sets.addHlsFolder(*folder);
            // An HLS source for which no folder can be derived adds nothing here; it must not fall
            // through and be kept as a single file.
            continue;
        }
        const QString name = assetpaths::cacheNameFromSource(path);
        if (!name.isEmpty())
            sets.addFile(name);
    }
    collectFoldersByMediaId(assignment, sets);
    return sets;
}

bool isTempDownloadFile(const QString &relativePath)
{
    return tempSuffix().match(relativePath).hasMatch();
}

// "hls/7/a.ts.part.3" gives "hls/7/a.ts"; a name without the suffix comes back unchanged.
QString finalCacheKeyForTempFile(const QString &relativePath)
{
    QString key = relativePath;
    key.remove(tempSuffix());
    return key;
}

QString listText(const QStringList &items)
{
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

} // namespace assetsync
