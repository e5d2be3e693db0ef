// Where a view plays a source from, and the HLS side of the cache: folder names, the single
// flight per rendition with its raw-file fallback, and the clean-up after a class change.

#include "media/assetmanager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "base/appfunctions.h"
#include "base/redaction.h"
#include "base/logservice.h"
#include "base/uncaughterrors.h"
#include "media/assetmanager_paths.h"
#include "media/transfergates.h"
#include "net/serverheaders.h"

namespace {

// Decides whether a source plays from disk or from its network address, and starts caching what
// isn't local yet. getAssetUrl looks for a local copy first; failing that, it starts cacheHls1080p
// for an HLS source or downloadAsset for a plain file, and hands back the network address unless
// it waited for the file. cacheHls1080p lets callers for the same folder share one run and counts
// failures, which later switch a source to its raw file. cacheHlsBatch runs it over a list with a
// limit, and the classification clean-up empties the HLS folder and brings the cache's records
// into line.
QCoro::Task<> nothingToDo()
{
    co_return;
}

// Fits a task with a result to the plain task type runWithLimit takes. The task is a by-value
// parameter, so it lives in this frame until it has finished.
QCoro::Task<> dropResult(QCoro::Task<std::optional<QString>> item)
{
    co_await std::move(item);
}

} // namespace

bool AssetManager::isHls(const QString &path)
{
    return assetpaths::isHlsSource(path);
}

// With no asset id, an address ending in "/media/42/index.m3u8" gives "hls/42"; with asset id "7"
// it gives "hls/7".
std::optional<QString> AssetManager::tryGetHlsFolder(const QString &url, const QString &assetId)
{
    return assetpaths::hlsFolderFor(url, assetId);
}

// Gives none only for an empty path. Every other failure falls back to the network address, so a
// view still has something to play.
QCoro::Task<std::optional<QString>> AssetManager::getAssetUrl(QString path, QString scheme, QString host, QString port,
                                                              bool preload, AssetUrlOptions options)
{
    if (path.isEmpty())
        co_return std::nullopt;
    safePrint(QStringLiteral("\n🎬 getAssetUrl: ") + redaction::addressForLog(path) + QStringLiteral(" (preload: ") +
                  (preload ? QStringLiteral("true") : QStringLiteral("false")) + u')',
              2);
    // May be empty or unsafe, for instance when the address ends in "/". That is checked further
    // down, for plain files only, because HLS goes by folder.
    const QString name = assetpaths::cacheNameFromSource(path);
    // Without a usable server address the source is handed back as it came; nothing fetches it.
    const QUrl base = serverBaseUrl(scheme, host, port, true);
    const QString network = assetpaths::networkAddressFor(path, base).value_or(path);
    const QPointer<AssetManager> self(this);

    if (isHls(path)) {
        // Taken from the joined address, so a server path and the full address of the same
        // rendition lead to the same folder.
        const std::optional<QString> folder = tryGetHlsFolder(network, options.assetId);
        if (!folder) {
            safePrint(QStringLiteral("❌ Error in getAssetUrl: Invalid HLS url: ") + redaction::addressForLog(network),
                      1);
            co_return network;
        }
        // A rendition counts as local only when its playlist is marked prepared; segments alone
        // don't make it playable from disk.
        if (const std::optional<QString> local = getPreparedPath(QLatin1String(kHlsPlaylistName), *folder)) {
            safePrint(QStringLiteral("📺 Local-first HLS: ") + *local, 2);
            co_return *local;
        }
        safePrint("📺 HLS not prepared; using network and caching", 3);
        HlsCacheOptions hls;
        hls.failureKey = options.failureKey;
        // The raw file may come as a server path too; it is fetched from the same server.
        hls.rawFallbackUrl =
            options.rawFallbackUrl.isEmpty()
                ? QString()
                : assetpaths::networkAddressFor(options.rawFallbackUrl, base).value_or(options.rawFallbackUrl);
        hls.rawFallbackFilename = options.rawFallbackFilename;
        // Detached, so playback can start from the network at once. A later call finds the local
        // playlist once the rendition is prepared.
        UncaughtErrors::runDetached(cacheHls1080p(network, options.assetId, hls));
        co_return network;
    }

    if (!assetpaths::isSafeCacheName(name)) {
        safePrint(QStringLiteral("⚠️ Not caching an unusable file name: ") + redaction::addressForLog(path), 2);
        co_return network;
    }
    if (const std::optional<QString> prepared = getPreparedPath(name)) {
        safePrint(QStringLiteral("📁 Local-first file: ") + *prepared, 2);
        co_return *prepared;
    }
    if (const std::optional<QString> cached = getAsset(name)) {
        safePrint(QStringLiteral("✅ Using cached file: ") + name, 2);
        co_return *cached;
    }
    // The view gets the network address right away, and the file is there for a later call.
    if (preload) {
        safePrint(QStringLiteral("📦 Preloading in background: ") + name, 2);
        AssetDownloadOptions background;
        background.background = true;
        UncaughtErrors::runDetached(downloadAsset(network, name, background));
        co_return network;
    }
    safePrint(QStringLiteral("⬇️ Downloading for immediate use: ") + name, 2);
    // Here the caller waits for the whole transfer. The code after the wait uses only local
    // values, not members of the manager.
    const std::optional<QString> file = co_await downloadAsset(network, name);
    if (!file) {
        safePrint(QStringLiteral("⚠️ Download failed, falling back to network: ") + name, 1);
        co_return network;
    }
    safePrint(QStringLiteral("✅ Downloaded and using local file: ") + name, 2);
    co_return *file;
}

// ---- HLS ------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> AssetManager::cacheHls1080p(QString url, QString assetId, HlsCacheOptions options)
{
    // Failures are counted under the caller's key, else the asset id, else the address, so calls
    // that should share a count must agree on it.
    const QString failureKey =
        !options.failureKey.isEmpty() ? options.failureKey : (!assetId.isEmpty() ? assetId : url);
    const bool hasRawFallback = !options.rawFallbackUrl.isEmpty() && !options.rawFallbackFilename.isEmpty();
    const int failures = m_hlsFailureCounts.value(failureKey);
    // Three failed runs bring the count to 3, and the fourth call fetches the raw file. That
    // download leaves the count as it is, so later calls with a fallback keep choosing it.
    if (hasRawFallback && failures > 2) {
        safePrint(
            QStringLiteral("🔄 ") + (options.videoName.isEmpty() ? redaction::addressForLog(url) : options.videoName) +
                QStringLiteral(" — optimizationPath failed ") + QString::number(failures) +
                QStringLiteral(" times, falling back to raw file: ") + redaction::addressForLog(options.rawFallbackUrl),
            1);
        AssetDownloadOptions background;
        background.background = true;
        co_return co_await downloadAsset(options.rawFallbackUrl, options.rawFallbackFilename, background);
    }

    // Calls that lead to the same folder share one run even when their addresses differ. Without a
    // usable folder the asset id or the address serves as the key.
    const QString folderKey = tryGetHlsFolder(url, assetId).value_or(!assetId.isEmpty() ? assetId : url);
    // Joins the running work with no time limit. A caller that joins returns here and doesn't
    // touch the count, so one failed run counts once.
    if (const std::shared_ptr<AssetPendingResult> running = m_hlsCacheFutures.value(folderKey))
        co_return co_await AssetPendingResult::wait(running);

    auto pending = std::make_shared<AssetPendingResult>();
    // Entered before the wait below, so a call that arrives during it finds this run.
    m_hlsCacheFutures.insert(folderKey, pending);
    const QPointer<AssetManager> self(this);
    const std::optional<QString> result = co_await runHlsCaching(url, assetId, options.videoName);
    if (self) {
        if (result)
            m_hlsFailureCounts.remove(failureKey);
        else if (hasRawFallback)
            m_hlsFailureCounts.insert(failureKey, failures + 1);
        // Removed before the result completes, so a woken caller can start a new run. The
        // comparison leaves any other entry for the folder in place.
        if (m_hlsCacheFutures.value(folderKey) == pending)
            m_hlsCacheFutures.remove(folderKey);
    }
    // Outside the test for a living manager, because the waiters need an answer either way.
    pending->complete(result);
    co_return result;
}

QCoro::Task<std::optional<QString>> AssetManager::runHlsCaching(QString url, QString assetId, QString videoName)
{
    // A copy of the shared pointer keeps the rendition cache alive through the wait, even if the
    // manager lets go of its own.
    const std::shared_ptr<HlsRenditionCache> hls = m_hlsCache;
    if (!hls) {
        // Until a rendition cache is installed, HLS sources play from the network.
        safePrint(QStringLiteral("📺 No HLS rendition cache installed; playing from the network: ") +
                      redaction::addressForLog(url),
                  2);
        // To cacheHls1080p this is a failed run, so a source with a raw file moves on to it after
        // three such calls.
        co_return std::nullopt;
    }
    try {
        co_return co_await hls->cacheRendition(*this, url, assetId, videoName);
    } catch (const std::exception &error) {
        // Turned into none, so that cacheHls1080p goes on to clear its entry and wake its waiters.
        safePrint(QStringLiteral("❌ cacheHls1080p error: ") + QString::fromUtf8(error.what()), 0);
    }
    co_return std::nullopt;
}

// The length of urls sets the number of items. The other lists may be shorter: value(i) then gives
// an empty string, which means no asset id, no failure key of its own or no raw fallback.
QCoro::Task<> AssetManager::cacheHlsBatch(QStringList urls, QStringList assetIds, QStringList failureKeys,
                                          QStringList rawFallbackFilenames, QStringList rawFallbackUrls)
{
    const QPointer<AssetManager> self(this);
    // A named function, not a lambda temporary in the co_await: GCC 12 destroys such a temporary
    // twice and frees the lists it captured while the lanes still run.
    std::function<QCoro::Task<>(int)> item = [=](int i) -> QCoro::Task<> {
        // Once the manager is gone, the remaining items finish at once without work.
        if (!self)
            return nothingToDo();
        HlsCacheOptions options;
        options.failureKey = failureKeys.value(i);
        options.rawFallbackUrl = rawFallbackUrls.value(i);
        options.rawFallbackFilename = rawFallbackFilenames.value(i);
        // The result is dropped; the item only has to finish.
        return dropResult(self->cacheHls1080p(urls.at(i), assetIds.value(i), options));
    };
    co_await runWithLimit(static_cast<int>(urls.size()), kHlsBatchLimit, std::move(item));
}

void AssetManager::clearHlsCacheForClassificationChange()
{
    if (m_cacheFolder.isEmpty())
        return;
    const QString hlsRoot = m_cacheFolder + QStringLiteral("/hls");
    if (!QFileInfo(hlsRoot).isDir())
        return;
    safePrint("🔄 Classification changed — clearing cached HLS renditions so they re-download at the new quality", 1);
    int deleted = 0;
    QStringList folders;
    // The tree is listed completely before anything is deleted, so the walk isn't disturbed by its
    // own deletions. The System filter also brings in broken symbolic links.
    QDirIterator it(hlsRoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QList<QFileInfo> files;
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link to a folder is treated as a file: the link itself is removed, and what it points
        // to stays.
        if (info.isDir() && !info.isSymLink())
            folders.append(info.filePath());
        else
            files.append(info);
    }
    for (const QFileInfo &info : files) {
        const QString relative = relativeToCache(info.filePath());
        if (m_activeDownloads.contains(relative))
            continue; // a segment in transfer
        QFile file(info.filePath());
        // When the removal fails, the file keeps its record, since forgetFile is reached only for
        // files that are really gone.
        if (!file.remove()) {
            LogService::log(QStringLiteral("⚠️ Failed to delete ") + info.filePath() + QStringLiteral(": ") +
                                file.errorString(),
                            1);
            continue;
        }
        forgetFile(relative, info.filePath());
        ++deleted;
    }
    // A folder's path is longer than its parent's, so "hls/42/a" comes before "hls/42" and each
    // parent is tried after its children.
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // rmdir removes only empty folders, so one that still holds a file stays, and so do its
    // parents.
    for (const QString &folder : folders)
        QDir().rmdir(folder);
    QDir().rmdir(hlsRoot);
    // Written once for the whole clean-up, and not at all when no file was deleted.
    if (deleted > 0)
        appendManifestWrite(
            QStringLiteral("⚠️ Failed to persist cache manifest after classification-change cleanup: "));
    safePrint(QStringLiteral("✅ Classification-change cleanup: deleted ") + QString::number(deleted) +
                  QStringLiteral(" cached HLS file(s)"),
              1);
}
