#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// How media sources turn into cache names, keys and paths. Every place that names a cached file
// (resolving a source, pre-caching, the keep-sets of a sweep) goes through these, so a source
// and its cached copy always meet under the same name.
namespace assetpaths {

// The text before the first "?" or "#".
QString withoutQueryOrFragment(const QString &text);

// The cache name of a source: its last "/" segment once query and fragment are gone. May be a
// name that isSafeCacheName refuses ("", "..").
QString cacheNameFromSource(const QString &source);

// A name handed in by a caller, with a query or fragment dropped the same way.
QString normalizedCacheName(const QString &name);

// One file directly in a folder: not "", "." or "..", and no "/", "\" or NUL.
bool isSafeCacheName(const QString &name);
// A relative folder below the cache folder ("hls/42"): every "/" segment a safe name. Empty is safe.
bool isSafeSubFolder(const QString &subFolder);

// The key of a name in an optional sub-folder: "name" or "sub/name", folded, "/" only.
QString cacheKey(const QString &name, const QString &subFolder = QString());

// root joined with a relative path, or none when the result would leave root.
std::optional<QString> resolveInside(const QString &root, const QString &relative);
// True when path lies strictly inside root (symbolic links followed when both exist).
bool isInside(const QString &root, const QString &path);

// "http://" or "https://" in front (any letter case).
bool isHttpAddress(const QString &text);
// Starts with a URL scheme ("ftp:", "file:", "data:").
bool hasUrlScheme(const QString &text);

// lower-cased, query and fragment stripped, ends in ".m3u8".
bool isHlsSource(const QString &path);

// "hls/" + the rendition's folder id: the asset id when given, else the second-to-last segment of
// the address's path (percent-decoded). None when that is missing or not a safe name.
std::optional<QString> hlsFolderFor(const QString &url, const QString &assetId = QString());

// The address a source is fetched from: an http(s) address as it is; any other text with a
// scheme as it is (the downloader refuses it); a server path joined to base with exactly one
// "/" between port and path, its query and fragment kept. None when base is unusable for a
// server path.
std::optional<QString> networkAddressFor(const QString &source, const QUrl &base);

// The management server's origin check: same scheme, host (any case) and port (defaults filled in).
bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace assetpaths
