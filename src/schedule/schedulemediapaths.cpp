#include "schedule/schedulemediapaths.h"

#include "media/assetmanager_paths.h"
#include "net/serverheaders.h"

namespace schedulemedia {

QString effectivePath(const OrderedJson &object)
{
    const QString optimized = readString(object, "optimizationPath");
    if (!optimized.isEmpty())
        return optimized;
    return readString(object, "filePath");
}

QString adjustedPath(const QString &path)
{
    if (path.startsWith(QLatin1String("http")) || path.startsWith(u'/'))
        return path;
    return u'/' + path;
}

QString buildUrl(const QString &path, const ServerAddress &server)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("http")))
        return path;
    const QUrl base = serverBaseUrl(server.scheme, server.host, server.port, true);
    return assetpaths::networkAddressFor(path, base).value_or(path);
}

QString fileNameOf(const QString &path)
{
    return path.section(u'/', -1);
}

std::optional<RawFallback> rawFallbackFor(const OrderedJson &object, const ServerAddress &server)
{
    const QString filePath = readString(object, "filePath");
    if (filePath.isEmpty())
        return std::nullopt;
    const QString path = adjustedPath(filePath);
    return RawFallback{fileNameOf(path), buildUrl(path, server)};
}

QString failureKeyFor(const OrderedJson &object)
{
    const QString mediaId = readString(object, "mediaId");
    return mediaId.isEmpty() ? effectivePath(object) : mediaId;
}

} // namespace schedulemedia
