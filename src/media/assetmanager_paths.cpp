/*
 * Turns the text of a media source into a cache name, a cache key, a local path or a fetch
 * address, and checks that names and paths stay within their folder. The functions share no state
 * and report unusable input through false, an empty name or none. Names are cut from a source
 * first and judged afterwards, so a caller has to run isSafeCacheName on a name before using it as
 * a file.
 */
#include "media/assetmanager_paths.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "net/serverheaders.h"

namespace assetpaths {

namespace {

// Returns the smaller of the two positions, or -1 when neither mark occurs. In "a.mp4#t=1?x" the
// fragment starts at 5 and the "?" at 9, so the cut is at 5.
qsizetype queryOrFragmentStart(const QString &text)
{
    const qsizetype query = text.indexOf(u'?');
    const qsizetype fragment = text.indexOf(u'#');
    if (query < 0)
        return fragment;
    if (fragment < 0)
        return query;
    return std::min(query, fragment);
}

// Every scheme other than https gets 80, which is enough for the http and https addresses compared
// in sameOrigin.
int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

} // namespace

QString withoutQueryOrFragment(const QString &text)
{
    const qsizetype cut = queryOrFragmentStart(text);
    return cut < 0 ? text : text.left(cut);
}

QString cacheNameFromSource(const QString &source)
{
    // The query goes first because it may hold slashes: "/a/b.mp4?src=x/y" gives "b.mp4", not "y".
    // Without any slash lastIndexOf returns -1, and mid(0) keeps the whole text.
    const QString path = withoutQueryOrFragment(source);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString normalizedCacheName(const QString &name)
{
    return withoutQueryOrFragment(name);
}

bool isSafeCacheName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

bool isSafeSubFolder(const QString &subFolder)
{
    if (subFolder.isEmpty())
        return true;
    // Empty segments are kept by split, so a leading, trailing or doubled slash yields "" and the
    // folder is refused.
    const QStringList parts = subFolder.split(u'/');
    return std::all_of(parts.cbegin(), parts.cend(), [](const QString &part) { return isSafeCacheName(part); });
}

QString cacheKey(const QString &name, const QString &subFolder)
{
    const QString joined = subFolder.isEmpty() ? name : subFolder + u'/' + name;
    QString key = QDir::cleanPath(joined);
    key.replace(u'\\', u'/');
    return key;
}

std::optional<QString> resolveInside(const QString &root, const QString &relative)
{
    if (root.isEmpty() || relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.contains(QChar(0)) ||
        relative.contains(u'\\'))
        return std::nullopt;
    const QString base = QDir::cleanPath(root);
    const QString path = QDir::cleanPath(base + u'/' + relative);
    // The slash in the prefix matters: with root "/c", "../cx/a" folds to "/cx/a", which starts
    // with "/c" but not with "/c/". A path that folds back to the root itself is refused too.
    if (!path.startsWith(base + u'/'))
        return std::nullopt;
    return path;
}

bool isInside(const QString &root, const QString &path)
{
    if (root.isEmpty() || path.isEmpty())
        return false;
    const QFileInfo rootInfo(root);
    const QFileInfo pathInfo(path);
    // canonicalFilePath returns an empty string for a missing file, so a path that is not on disk
    // is compared in its cleaned absolute form instead.
    QString base = rootInfo.exists() ? rootInfo.canonicalFilePath() : QDir::cleanPath(rootInfo.absoluteFilePath());
    QString target = pathInfo.exists() ? pathInfo.canonicalFilePath() : QDir::cleanPath(pathInfo.absoluteFilePath());
    if (base.isEmpty() || target.isEmpty())
        return false;
    if (!base.endsWith(u'/'))
        base += u'/';
    return target.startsWith(base) && target.size() > base.size();
}

bool isHttpAddress(const QString &text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool hasUrlScheme(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(text).hasMatch();
}

bool isHlsSource(const QString &path)
{
    return withoutQueryOrFragment(path).toLower().endsWith(QLatin1String(".m3u8"));
}

std::optional<QString> hlsFolderFor(const QString &url, const QString &assetId)
{
    QString id = assetId;
    if (id.isEmpty()) {
        QString path = QUrl(url).path(QUrl::FullyDecoded);
        if (path.startsWith(u'/'))
            path.remove(0, 1);
        const QStringList segments = path.split(u'/');
        if (path.isEmpty() || segments.size() < 2)
            return std::nullopt;
        id = segments.at(segments.size() - 2);
    }
    if (!isSafeCacheName(id))
        return std::nullopt;
    return QStringLiteral("hls/") + id;
}

std::optional<QString> networkAddressFor(const QString &source, const QUrl &base)
{
    if (isHttpAddress(source) || hasUrlScheme(source))
        return source;
    const qsizetype cut = queryOrFragmentStart(source);
    const QString pathPart = cut < 0 ? source : source.left(cut);
    // serverUrl encodes the path itself; a path that arrives encoded must not be encoded twice.
    QUrl url = serverUrl(base, QUrl::fromPercentEncoding(pathPart.toUtf8()));
    if (url.isEmpty() || !url.isValid())
        return std::nullopt;
    if (cut >= 0) {
        // For "/a.mp4?x=1#t=5" the rest is "?x=1#t=5", giving query "x=1" and fragment "t=5". When
        // the rest starts with "#", the query part is empty and a later "?" stays in the fragment.
        const QString rest = source.mid(cut);
        const qsizetype hash = rest.indexOf(u'#');
        const QString query = hash < 0 ? rest : rest.left(hash);
        if (query.startsWith(u'?'))
            url.setQuery(query.mid(1), QUrl::TolerantMode);
        if (hash >= 0)
            url.setFragment(rest.mid(hash + 1), QUrl::TolerantMode);
    }
    return url.toString(QUrl::FullyEncoded);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

} // namespace assetpaths
