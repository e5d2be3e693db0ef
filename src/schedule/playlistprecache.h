#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "render/contentview.h"
#include "schedule/playlistitem.h"

class AssetManager;
class Clock;
class ClockTimer;

// What a playlist's background caching uses of the media cache and the network test. The player
// hands the process-wide cache (AssetManagerPrecacheCache); tests hand their own.
class PrecacheCache {
public:
    virtual ~PrecacheCache() = default;
    // A complete local file, also found on disk.
    virtual std::optional<QString> getAsset(const QString &name, const QString &subFolder) = 0;
    // A completed download this run knows of (no disk wait).
    virtual std::optional<QString> getCachedPathSync(const QString &name, const QString &subFolder) const = 0;
    // A background copy; the local file or none.
    virtual QCoro::Task<std::optional<QString>> downloadAsset(QString url, QString name) = 0;
    // The local playlist of the cached rendition, or none.
    virtual QCoro::Task<std::optional<QString>> cacheHls1080p(QString url, QString assetId, QString videoName) = 0;
    virtual int currentBackgroundTransferCap() const = 0;
    virtual void setBackgroundDownloadPressure(bool pressure) = 0;
    // Started, not waited for.
    virtual void preloadAssets(QStringList urls, QStringList names) = 0;
    virtual QCoro::Task<> pruneUnreferencedAssets(QStringList files, QStringList hlsFolders) = 0;
    virtual QCoro::Task<bool> hasNetwork() = 0;
};

// The process-wide media cache behind PrecacheCache.
class AssetManagerPrecacheCache : public PrecacheCache {
public:
    // An empty network check asks hasNetworkFeature().
    explicit AssetManagerPrecacheCache(AssetManager &cache, std::function<QCoro::Task<bool>()> networkCheck = {});
    std::optional<QString> getAsset(const QString &name, const QString &subFolder) override;
    std::optional<QString> getCachedPathSync(const QString &name, const QString &subFolder) const override;
    QCoro::Task<std::optional<QString>> downloadAsset(QString url, QString name) override;
    QCoro::Task<std::optional<QString>> cacheHls1080p(QString url, QString assetId, QString videoName) override;
    int currentBackgroundTransferCap() const override;
    void setBackgroundDownloadPressure(bool pressure) override;
    void preloadAssets(QStringList urls, QStringList names) override;
    QCoro::Task<> pruneUnreferencedAssets(QStringList files, QStringList hlsFolders) override;
    QCoro::Task<bool> hasNetwork() override;

private:
    QPointer<AssetManager> m_cache;
    std::function<QCoro::Task<bool>()> m_networkCheck;
};

// A playlist's background caching: every pass over the list fetches what the list needs into the
// media cache, records the local copy of each item, swaps the item on screen to its local picture,
// falls back from a failing rendition to the raw file, retries what is missing every 30 seconds
// and, only while the network answers, lets the cache prune what the list no longer names.
//
// Results of a pass count only while the pass is the latest and the list it ran over is still the
// loaded one: a reloaded list never gets an old file at the same index.
class PlaylistPrecache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRetryMs = 30000;
    static constexpr qint64 kNetworkCheckMs = 3000;
    static constexpr int kOptimizedFailureLimit = 3;

    // What the pass reads of the player.
    struct Host {
        std::function<bool()> isShown;
        std::function<int()> currentIndex;
        std::function<std::optional<int>()> incomingIndex;
        std::function<bool()> isTransitioning;
        // The list a retry runs over.
        std::function<std::vector<PlaylistItem>()> items;
    };

    struct Job {
        std::optional<QString> assetId;
        QString filename;
        int index = 0;
        QString playlistItemId;
        std::optional<QString> rawFileUrl;
        std::optional<QString> rawFilename;
        QString url;
        QString videoName;
        bool isHls() const { return url.toLower().endsWith(QLatin1String(".m3u8")); }
    };
    struct PageJob {
        QString filename;
        QString url;
    };
    // The jobs of one list and the names it keeps in the cache.
    struct Plan {
        std::vector<Job> jobs;
        std::vector<PageJob> pageJobs;
        QStringList keepFiles;
        QStringList keepHlsFolders;
    };

    // The cache is shared with passes that may outlive this object.
    PlaylistPrecache(std::shared_ptr<PrecacheCache> cache, Host host, ServerConnection server, Clock *clock = nullptr,
                     QObject *parent = nullptr);
    ~PlaylistPrecache() override;

    // A (re)load: forgets every local path, failure count and swap of the old list, cancels the
    // retry, and makes results of passes still running over the old list stale.
    void beginLoad(ServerConnection server);
    // A configuration change: the retry goes.
    void cancelRetry();
    // One pass over `list`; nobody needs to wait for it.
    QCoro::Task<> runPass(std::vector<PlaylistItem> list);
    // The local copy of a media item the cache already knows of, without waiting.
    std::optional<QString> resolveCachedPathSync(const PlaylistItem &item) const;

    Plan planFor(const std::vector<PlaylistItem> &list) const;

    const QHash<int, QString> &resolvedPaths() const { return m_resolvedPaths; }
    void setResolvedPath(int index, const QString &path) { m_resolvedPaths.insert(index, path); }
    const QHash<int, QString> &upgradedDisplayPaths() const { return m_upgradedDisplayPaths; }
    // The item views drop the current index's swap when they rebuild it.
    void dropUpgradedDisplayPath(int index) { m_upgradedDisplayPaths.remove(index); }
    int optimizedFailureCount(const QString &playlistItemId) const
    {
        return m_optimizedFailureCounts.value(playlistItemId);
    }
    int generation() const { return m_generation; }
    bool retryPending() const;

Q_SIGNALS:
    // The current item has a local picture now: the player rebuilds its base layer.
    void displayPathUpgraded(int index, const QString &path);
    // A pass ended (for tests and logs).
    void passFinished(int generation);

private:
    struct Pipeline;
    bool isCurrent(int generation, int loadToken) const;
    bool shown() const;
    std::optional<QString> checkAssetCache(const std::optional<QString> &assetId, const QString &filename,
                                           const QString &url);
    void maybeUpgradeDisplayPath(int index, const QString &path, const std::vector<PlaylistItem> &list);
    void schedulePrecacheRetry();
    QCoro::Task<> fetchOne(Job job, int generation, int loadToken, std::vector<PlaylistItem> list);
    QCoro::Task<> pruneStaleAssetsIfSafe(int generation, int loadToken, QStringList files, QStringList hlsFolders);
    QString fullAddress(const QString &path) const
    {
        return playlistFullAddress(path, m_server.scheme, m_server.host, m_server.port);
    }

    std::shared_ptr<PrecacheCache> m_cache;
    Host m_host;
    ServerConnection m_server;
    Clock *m_clock = nullptr;
    ClockTimer *m_retryTimer = nullptr;
    int m_generation = 0;
    int m_loadToken = 0;
    QHash<int, QString> m_resolvedPaths;
    QHash<int, QString> m_upgradedDisplayPaths;
    QHash<QString, int> m_optimizedFailureCounts;
};
