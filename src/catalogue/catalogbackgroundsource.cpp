/*
 * Decides from a location's text, and for a local path from the file system as it is at the call,
 * whether a background may be opened. No result is kept between calls, and a default-built one
 * means refused.
 */
#include "catalogue/catalogbackgroundsource.h"

#include <QFileInfo>
#include <QUrl>

#include "media/assetmanager.h"

namespace catalog {

BackgroundSource classifyBackgroundSource(const QString &location, const std::optional<QString> &cacheFolder)
{
    if (location.startsWith(QLatin1String("http"))) {
        if (VideoPlayerWidget::isNetworkAddress(location))
            return {BackgroundSource::Kind::network, location};
        return {};
    }
    if (location.isEmpty() || location.contains(QChar(0)) || !cacheFolder || cacheFolder->isEmpty())
        return {};
    const QString path = location.startsWith(QLatin1String("file:")) ? QUrl(location).toLocalFile() : location;
    const QFileInfo file(path);
    if (!file.isAbsolute())
        return {};
    // Links and ".." are followed first: what counts is where the file really is.
    const QString canonical = file.canonicalFilePath();
    const QString root = QFileInfo(*cacheFolder).canonicalFilePath();
    // The added slash keeps a sibling folder out: with the root /data/cache, /data/cache2/a.mp4
    // fails the prefix test. A missing file has an empty canonical path and is refused here too.
    if (canonical.isEmpty() || root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')) || !file.isFile())
        return {};
    return {BackgroundSource::Kind::cachedFile, canonical};
}

std::optional<QString> cacheFolderOf(const CatalogBackgroundServices &services)
{
    if (services.cacheFolder)
        return services.cacheFolder();
    return AssetManager::instance().cacheFolder();
}

} // namespace catalog
