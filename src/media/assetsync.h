#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

// What an assignment keeps in the media cache: the names of the files it references directly in
// the cache folder, and the rendition folders ("hls/<id>") of its HLS sources. Both keep the
// order in which they were first found, for readable logs.
struct AssetKeepSets {
    QStringList files;
    QStringList hlsFolders;

    void addFile(const QString &name);
    void addHlsFolder(const QString &folder);
};

namespace assetsync {

inline constexpr int kMaxReferenceLength = 2048;

// A text that names a media file: 1 to 2048 characters, a known media extension before any query
// or fragment, and either a server path (with or without the leading "/") or an http(s) address.
bool looksLikeAssetReference(const QString &text);

// A text under a member that names a played source ("filePath", "optimizationPath",
// "pdfPageImagePaths"): any extension or none, the same length and address rules.
bool looksLikeMediaSource(const QString &text);

// Every media reference anywhere in the value (member values, list items), each once: texts with
// a media extension anywhere, and every source text under a member that names one.
QStringList collectAssetReferences(const nlohmann::ordered_json &value);

// The keep-sets of an assignment: each reference by its cache name or rendition folder, plus
// "hls/<mediaId>" for every object whose "optimizationPath" is an HLS source.
AssetKeepSets computeKeepSets(const nlohmann::ordered_json &assignment);

// A download's temporary file: ends in ".part." and digits.
bool isTempDownloadFile(const QString &relativePath);
// The cache key the temporary file will be published under.
QString finalCacheKeyForTempFile(const QString &relativePath);

// "[a, b]"
QString listText(const QStringList &items);

} // namespace assetsync
