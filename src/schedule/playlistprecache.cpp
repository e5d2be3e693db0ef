/*
 * Brings a playlist's media into the local cache ahead of their turn and signals when the item on
 * screen has a local copy. In runPass, planFor lists the downloads and the names to keep, the
 * cache is searched, missing files are fetched with a limit on parallel jobs, a retry is armed if
 * something is left, and stale files are pruned. Passes are coroutines and may overlap;
 * m_generation and m_loadToken tell a resumed one whether its list still counts. A new playlist
 * needs beginLoad before its first pass, since resolved paths are stored by list index.
 */
#include "schedule/playlistprecache.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/logservice.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "core/networkhelpers.h"
#include "media/assetmanager.h"
#include "media/transfergates.h"
#include "schedule/playlistreadiness.h"

namespace {

QString hlsKind(bool hls)
{
    return hls ? QStringLiteral("HLS") : QStringLiteral("regular");
}

QString sourceWord(const PlaylistItem &item)
{
    return item.usesOptimizationPath() ? QStringLiteral("optimizationPath") : QStringLiteral("filePath");
}

bool fileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace

// ---- the media cache behind the pass ---------------------------------------------------------

AssetManagerPrecacheCache::AssetManagerPrecacheCache(AssetManager &cache,
                                                     std::function<QCoro::Task<bool>()> networkCheck)
    : m_cache(&cache), m_networkCheck(std::move(networkCheck))
{
}

// A null m_cache counts as an empty cache here and in the methods below: lookups and downloads
// give no path, the cap is 1, and the other forwarding calls do nothing.
std::optional<QString> AssetManagerPrecacheCache::getAsset(const QString &name, const QString &subFolder)
{
    return m_cache ? m_cache->getAsset(name, subFolder) : std::nullopt;
}

std::optional<QString> AssetManagerPrecacheCache::getCachedPathSync(const QString &name, const QString &subFolder) const
{
    return m_cache ? m_cache->getCachedPathSync(name, subFolder) : std::nullopt;
}

QCoro::Task<std::optional<QString>> AssetManagerPrecacheCache::downloadAsset(QString url, QString name)
{
    if (!m_cache)
        co_return std::nullopt;
    AssetDownloadOptions options;
    options.background = true;
    co_return co_await m_cache->downloadAsset(std::move(url), std::move(name), options);
}

QCoro::Task<std::optional<QString>> AssetManagerPrecacheCache::cacheHls1080p(QString url, QString assetId,
                                                                             QString videoName)
{
    if (!m_cache)
        co_return std::nullopt;
    HlsCacheOptions options;
    options.videoName = std::move(videoName);
    co_return co_await m_cache->cacheHls1080p(std::move(url), std::move(assetId), options);
}

int AssetManagerPrecacheCache::currentBackgroundTransferCap() const
{
    return m_cache ? m_cache->currentBackgroundTransferCap() : 1;
}

void AssetManagerPrecacheCache::setBackgroundDownloadPressure(bool pressure)
{
    if (m_cache)
        m_cache->setBackgroundDownloadPressure(pressure);
}

void AssetManagerPrecacheCache::preloadAssets(QStringList urls, QStringList names)
{
    if (m_cache)
        UncaughtErrors::runDetached(m_cache->preloadAssets(std::move(urls), std::move(names)));
}

QCoro::Task<> AssetManagerPrecacheCache::pruneUnreferencedAssets(QStringList files, QStringList hlsFolders)
{
    if (m_cache)
        m_cache->pruneUnreferencedAssets(files, hlsFolders, QStringLiteral("playlist"));
    co_return;
}

QCoro::Task<bool> AssetManagerPrecacheCache::hasNetwork()
{
    if (m_networkCheck)
        co_return co_await m_networkCheck();
    co_return co_await hasNetworkFeature();
}

// ---- the pass -------------------------------------------------------------------------------

PlaylistPrecache::PlaylistPrecache(std::shared_ptr<PrecacheCache> cache, Host host, ServerConnection server,
                                   Clock *clock, QObject *parent)
    : QObject(parent), m_cache(std::move(cache)), m_host(std::move(host)), m_server(std::move(server)),
      m_clock(clock ? clock : Clock::instance())
{
    m_retryTimer = m_clock->createTimer(this);
    m_retryTimer->setSingleShot(true);
    // The list is read from the host when the timer fires, not when it was armed, so a retry works
    // on the present playlist. If the player is hidden by then, the retry lapses and is not armed
    // again.
    connect(m_retryTimer, &ClockTimer::timeout, this, [this] {
        if (!shown() || !m_host.items)
            return;
        UncaughtErrors::runDetached(runPass(m_host.items()));
    });
}

PlaylistPrecache::~PlaylistPrecache() = default;

bool PlaylistPrecache::shown() const
{
    return !m_host.isShown || m_host.isShown();
}

// Asked after a wait, before a coroutine acts on its list. runPass raises m_generation and
// beginLoad raises m_loadToken: once pass 5 starts, pass 4 gets false from here and no longer
// touches display paths, the retry or pruning.
bool PlaylistPrecache::isCurrent(int generation, int loadToken) const
{
    return generation == m_generation && loadToken == m_loadToken && shown();
}

bool PlaylistPrecache::retryPending() const
{
    return m_retryTimer->isActive();
}

// Running downloads are not cancelled; raising the token makes them discard their outcome. The
// maps are emptied because their entries belong to the old list: a path left for index 2 would
// make the new item 2 look already cached.
void PlaylistPrecache::beginLoad(ServerConnection server)
{
    m_server = std::move(server);
    ++m_loadToken;
    m_retryTimer->stop();
    m_resolvedPaths.clear();
    m_upgradedDisplayPaths.clear();
    m_optimizedFailureCounts.clear();
}

void PlaylistPrecache::cancelRetry()
{
    m_retryTimer->stop();
}

// At most one retry is pending; a new request restarts the full wait.
void PlaylistPrecache::schedulePrecacheRetry()
{
    m_retryTimer->stop();
    m_retryTimer->start(kRetryMs);
}

// Only media items with a file path and counter widgets with a background picture give a job;
// document pages go to a separate list. A job's index is the position in this list, which is later
// compared with the host's current index, so items without a job still count.
PlaylistPrecache::Plan PlaylistPrecache::planFor(const std::vector<PlaylistItem> &list) const
{
    Plan plan;
    for (size_t i = 0; i < list.size(); ++i) {
        const PlaylistItem &item = list[i];
        const int index = static_cast<int>(i);
        std::optional<QString> path;
        std::optional<QString> assetId;
        if (item.objectType == QLatin1String("media") && item.filePath && !item.filePath->isEmpty()) {
            path = item.filePath;
            assetId = item.mediaId;
        } else if (item.widgetType() == QLatin1String("counter")) {
            const OrderedJson config = readObject(item.assignedObject, "config");
            const auto background = config.find("animatedBackgroundImage");
            if (background != config.end() && background->is_string() && !background->get<std::string>().empty())
                path = QString::fromStdString(background->get<std::string>());
        }
        if (path) {
            Job job;
            job.assetId = assetId;
            job.filename = lastPathSegment(*path);
            job.index = index;
            job.playlistItemId = item.playlistItemId;
            job.url = fullAddress(*path);
            job.videoName = item.name;
            const bool hls = job.isHls();
            LogService::log(QStringLiteral("🎯 [Precache] index=") + QString::number(index) + QStringLiteral(" '") +
                                item.name + QStringLiteral("' source=") + sourceWord(item) +
                                QStringLiteral(" assetKind=") + hlsKind(hls) + QStringLiteral(" url=") + job.url,
                            3);
            if (hls) {
                // The uploaded file is noted beside the stream as a fallback for fetchOne, and its
                // name is kept so that pruning does not delete a copy fetched that way.
                const QString raw = readString(item.assignedObject, "filePath");
                if (!raw.isEmpty()) {
                    job.rawFilename = lastPathSegment(raw);
                    job.rawFileUrl = fullAddress(raw);
                    plan.keepFiles << *job.rawFilename;
                }
            }
            // A stream is kept as a whole folder. If no folder can be derived, the plain file name
            // is kept instead, the same rule by which checkAssetCache looks it up.
            const std::optional<QString> folder =
                hls ? AssetManager::tryGetHlsFolder(job.url, assetId.value_or(QString())) : std::nullopt;
            if (folder)
                plan.keepHlsFolders << *folder;
            else
                plan.keepFiles << job.filename;
            plan.jobs.push_back(std::move(job));
        }
        if (item.isDocument() && item.pdfPageImagePaths) {
            for (const QString &page : *item.pdfPageImagePaths) {
                if (page.isEmpty())
                    continue;
                plan.pageJobs.push_back({lastPathSegment(page), fullAddress(page)});
                plan.keepFiles << lastPathSegment(page);
            }
        }
    }
    return plan;
}

// For a stream, the playlist file inside its folder stands for the whole asset. A path is returned
// only if the file exists on disk; an exception is logged and counts as a miss, so one failing
// lookup does not stop the pass.
std::optional<QString> PlaylistPrecache::checkAssetCache(const std::optional<QString> &assetId, const QString &filename,
                                                         const QString &url)
{
    try {
        std::optional<QString> path;
        const std::optional<QString> folder =
            AssetManager::isHls(url) ? AssetManager::tryGetHlsFolder(url, assetId.value_or(QString())) : std::nullopt;
        if (folder)
            path = m_cache->getAsset(QString::fromLatin1(AssetManager::kHlsPlaylistName), *folder);
        else
            path = m_cache->getAsset(filename, QString());
        if (path && fileExists(*path))
            return path;
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("⚠️ Error checking cache for ") + filename + QStringLiteral(": ") +
                      QString::fromUtf8(error.what()),
                  1);
    }
    return std::nullopt;
}

// Records the local path for the index, then announces it only when that item is on screen, is not
// a video and no transition is running. An announcement skipped during a transition can still come
// with a later pass, which looks up every job again.
void PlaylistPrecache::maybeUpgradeDisplayPath(int index, const QString &path, const std::vector<PlaylistItem> &list)
{
    if (!shown() || !fileExists(path))
        return;
    m_resolvedPaths.insert(index, path);
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return;
    // A playing video is never switched to another source: it uses the copy from its next turn on.
    if (list[static_cast<size_t>(index)].isVideo() || AssetManager::isHls(path))
        return;
    const bool transitioning = m_host.isTransitioning && m_host.isTransitioning();
    if ((m_host.currentIndex ? m_host.currentIndex() : 0) != index || transitioning)
        return;
    // Later passes find the same file again; without this test the picture on screen would be
    // announced anew each time.
    if (m_upgradedDisplayPaths.value(index) == path)
        return;
    m_upgradedDisplayPaths.insert(index, path);
    Q_EMIT displayPathUpgraded(index, path);
}

// Answers from what the cache already knows and records nothing in m_resolvedPaths. Counter
// widgets get no path here, although planFor lists their backgrounds for download.
std::optional<QString> PlaylistPrecache::resolveCachedPathSync(const PlaylistItem &item) const
{
    if (item.objectType != QLatin1String("media") || !item.filePath || item.filePath->isEmpty())
        return std::nullopt;
    const bool hls = AssetManager::isHls(item.fullUrl);
    const std::optional<QString> folder =
        hls ? AssetManager::tryGetHlsFolder(item.fullUrl, item.mediaId.value_or(QString())) : std::nullopt;
    const std::optional<QString> path =
        folder ? m_cache->getCachedPathSync(QString::fromLatin1(AssetManager::kHlsPlaylistName), *folder)
               : m_cache->getCachedPathSync(lastPathSegment(*item.filePath), QString());
    LogService::log(QStringLiteral("🎯 [Resolve-sync] '") + item.name + QStringLiteral("' source=") + sourceWord(item) +
                        QStringLiteral(" assetKind=") + hlsKind(hls) + QStringLiteral(" → ") +
                        (path ? QStringLiteral("LOCAL hit (already known): ") + *path
                              : QStringLiteral("not yet known → NETWORK: ") + item.fullUrl),
                    3);
    return path;
}

// The list is taken by value so that it outlives the caller while the coroutine is suspended. An
// outdated pass still emits passFinished, as long as the object lives; the generation it carries
// lets a listener tell passes apart.
QCoro::Task<> PlaylistPrecache::runPass(std::vector<PlaylistItem> list)
{
    const int generation = ++m_generation;
    const int loadToken = m_loadToken;
    QPointer<PlaylistPrecache> self = this;
    const std::shared_ptr<PrecacheCache> cache = m_cache;
    const Plan plan = planFor(list);
    if (plan.jobs.empty() && plan.pageJobs.empty()) {
        Q_EMIT passFinished(generation);
        co_return;
    }
    if (!plan.pageJobs.empty()) {
        QStringList urls, names;
        for (const PageJob &page : plan.pageJobs) {
            urls << page.url;
            names << page.filename;
        }
        // Document pages are handed over without waiting. They take no part in the missing list,
        // so a failed page does not arm a retry.
        cache->preloadAssets(urls, names);
    }

    // Lookups: synchronous against the cache, applied only to the list they were made for.
    if (isCurrent(generation, loadToken)) {
        for (const Job &job : plan.jobs) {
            if (const std::optional<QString> path = checkAssetCache(job.assetId, job.filename, job.url))
                maybeUpgradeDisplayPath(job.index, *path, list);
        }
    }
    std::vector<Job> missing;
    // Paths survive from earlier passes of the same load, so a resolved job is not fetched again.
    for (const Job &job : plan.jobs) {
        if (!m_resolvedPaths.contains(job.index))
            missing.push_back(job);
    }

    if (!missing.empty()) {
        const int current = m_host.currentIndex ? m_host.currentIndex() : 0;
        const std::optional<int> incoming = m_host.incomingIndex ? m_host.incomingIndex() : std::nullopt;
        std::vector<Job> fetch;
        QList<int> live;
        for (const Job &job : missing) {
            // With items 0 to 3 missing, current 1 and incoming 2, jobs 0 and 3 are fetched and
            // live becomes {1, 2}. An incoming index without a value equals no job's index.
            if (job.index == current || job.index == incoming) {
                if (!live.contains(job.index))
                    live << job.index;
            } else {
                fetch.push_back(job);
            }
        }
        if (!live.isEmpty()) {
            QStringList indices;
            std::sort(live.begin(), live.end());
            for (const int index : live)
                indices << QString::number(index);
            safePrint(QStringLiteral("⏸️ Deferring background download for currently-live index(es) {") +
                          indices.join(QStringLiteral(", ")) +
                          QStringLiteral("} this pass — avoiding bandwidth contention with the live network "
                                         "stream; will retry via _schedulePrecacheRetry once no longer live"),
                      3);
        }
        if (fetch.empty()) {
            if (isCurrent(generation, loadToken))
                schedulePrecacheRetry();
        } else {
            cache->setBackgroundDownloadPressure(!live.isEmpty());
            // A cap below one would start nothing and leave the pass waiting for ever.
            const int cap = std::max(1, cache->currentBackgroundTransferCap());
            safePrint(QStringLiteral("⬇️ Downloading ") + QString::number(fetch.size()) +
                          QStringLiteral(" items (") + QString::number(cap) + QStringLiteral(" concurrent max)"),
                      3);
            // Named first: GCC 12 frees a capturing lambda's temporary inside a co_await expression
            // while the await still runs.
            std::function<QCoro::Task<>(int)> runJob = [self, fetch, generation, loadToken, list](int i) {
                if (!self)
                    return []() -> QCoro::Task<> { co_return; }();
                return self->fetchOne(fetch.at(static_cast<size_t>(i)), generation, loadToken, list);
            };
            try {
                QCoro::Task<> pipeline = runWithLimit(static_cast<int>(fetch.size()), cap, std::move(runJob));
                co_await pipeline;
            } catch (...) {
                // Reported per job; the pressure below is reset whatever happened.
            }
            // Goes through the local shared pointer and comes before the test of self, so the
            // pressure is lifted even if this object was deleted during the downloads.
            cache->setBackgroundDownloadPressure(false);
            safePrint(QStringLiteral("✅ Background pipeline done"), 3);
            if (!self)
                co_return;
            // missing also contains the deferred live jobs, so postponing one is enough to arm a
            // retry.
            const bool stillMissing = std::any_of(missing.begin(), missing.end(), [this](const Job &job) {
                return !m_resolvedPaths.contains(job.index);
            });
            if (stillMissing && isCurrent(generation, loadToken))
                schedulePrecacheRetry();
        }
    }

    // Also reached when nothing was missing. The keep lists cover the whole plan, files still to
    // be fetched included, so an incomplete pass does not prune its own items.
    co_await pruneStaleAssetsIfSafe(generation, loadToken, plan.keepFiles, plan.keepHlsFolders);
    if (self)
        Q_EMIT passFinished(generation);
}

// A stream that keeps failing gives way to the uploaded file: each failed stream attempt adds one
// to the item's count, and from kOptimizedFailureLimit on the raw address is used if there is one.
// A raw success does not clear the count, so the item stays with the raw file until beginLoad.
QCoro::Task<> PlaylistPrecache::fetchOne(Job job, int generation, int loadToken, std::vector<PlaylistItem> list)
{
    QPointer<PlaylistPrecache> self = this;
    const std::shared_ptr<PrecacheCache> cache = m_cache;
    const bool hls = job.isHls();
    const int failures = m_optimizedFailureCounts.value(job.playlistItemId);
    const bool useRaw = hls && failures >= kOptimizedFailureLimit && job.rawFileUrl;
    const bool hlsAttempt = hls && !useRaw;
    std::optional<QString> path;
    const QString rawFilename = job.rawFilename.value_or(QString());
    const QString assetId = job.assetId.value_or(QString());
    try {
        if (useRaw) {
            LogService::log(QStringLiteral("🔄 [Precache] '") + job.videoName +
                                QStringLiteral("' — optimizationPath failed ") + QString::number(failures) +
                                QStringLiteral(" times, falling back to raw file: ") + *job.rawFileUrl,
                            1);
            path = co_await cache->downloadAsset(*job.rawFileUrl, rawFilename);
        } else if (hls) {
            path = co_await cache->cacheHls1080p(job.url, assetId, job.videoName);
        } else {
            path = co_await cache->downloadAsset(job.url, job.filename);
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        safePrint(QStringLiteral("⚠️ Download failed for ") + job.filename + QStringLiteral(": ") +
                      QString::fromUtf8(error.what()),
                  1);
        // Counts belong to a load, not to a pass: an outdated pass may still add its failure, but
        // after beginLoad an old outcome must not touch the emptied map.
        if (hlsAttempt && loadToken == m_loadToken)
            m_optimizedFailureCounts[job.playlistItemId] += 1;
        co_return;
    }
    if (!self || loadToken != m_loadToken)
        co_return;
    // A file that arrives for an outdated pass is neither recorded nor counted as a failure. A
    // stream attempt that ends without a path is counted below, just like one that threw.
    if (path && isCurrent(generation, loadToken)) {
        maybeUpgradeDisplayPath(job.index, *path, list);
        if (hlsAttempt)
            m_optimizedFailureCounts.remove(job.playlistItemId);
    } else if (!path && hlsAttempt) {
        m_optimizedFailureCounts[job.playlistItemId] += 1;
    }
}

// Prunes only after the network has answered, because a deleted file could not be fetched again
// while offline.
QCoro::Task<> PlaylistPrecache::pruneStaleAssetsIfSafe(int generation, int loadToken, QStringList files,
                                                       QStringList hlsFolders)
{
    if (!isCurrent(generation, loadToken))
        co_return;
    QPointer<PlaylistPrecache> self = this;
    const std::shared_ptr<PrecacheCache> cache = m_cache;
    // No answer within 3 s counts as offline: nothing is pruned then.
    auto race = std::make_unique<WaitRace>();
    QPointer<WaitRace> guard = race.get();
    // The lambda captures nothing and takes its values as parameters: these are copied into the
    // coroutine frame, while captures would die with the temporary lambda. guard becomes null once
    // the race is destroyed, so a late answer is dropped.
    UncaughtErrors::runDetached([](std::shared_ptr<PrecacheCache> cache, QPointer<WaitRace> guard) -> QCoro::Task<> {
        bool online = false;
        try {
            online = co_await cache->hasNetwork();
        } catch (...) {
            online = false;
        }
        if (guard)
            guard->finish(online);
    }(cache, guard));
    // The check may have finished without suspending; waiting then would miss a signal that was
    // already emitted.
    if (!race->isFinished()) {
        m_clock->singleShot(kNetworkCheckMs, race.get(), [guard] {
            if (guard)
                guard->finish(false);
        });
        co_await waitForSignal(race.get(), &WaitRace::finished, this);
    }
    // Currency is tested again after the wait: a newer pass may have other keep lists, and pruning
    // with the old ones could delete files it needs.
    if (!self || !race->wonByWork() || !isCurrent(generation, loadToken))
        co_return;
    co_await cache->pruneUnreferencedAssets(files, hlsFolders);
}
