#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "media/transfergates.h"
#include "capability/screencapabilitytypes.h"

class AssetManager;
class Clock;
class IdentityManager;
class QNetworkAccessManager;

struct AssetDownloadOptions {
    // Background copies wait for a place at the background transfer gate; immediate ones do not.
    bool background = false;
    // A relative folder below the cache folder ("hls/42"); files there get no manifest record.
    QString subFolder;
    // HLS segments only: for the progress lines.
    QString videoName;
    int segmentIndex = 0;
    int totalSegments = 0;
};

struct AssetUrlOptions {
    QString assetId;
    QString failureKey;
    QString rawFallbackFilename;
    QString rawFallbackUrl;
};

struct HlsCacheOptions {
    QString failureKey;
    QString rawFallbackUrl;
    QString rawFallbackFilename;
    QString videoName;
};

// One finished or failed piece of work that several callers may wait for.
class AssetPendingResult : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    const std::optional<QString> &result() const { return m_result; }
    void complete(std::optional<QString> result);

    // The result once complete() has run (at once when it has).
    static QCoro::Task<std::optional<QString>> wait(std::shared_ptr<AssetPendingResult> pending);

Q_SIGNALS:
    void completed();

private:
    bool m_done = false;
    std::optional<QString> m_result;
};

// The part that turns an HLS master playlist into a rendition on disk: picks the variant under the
// screen's ceiling, fetches its pieces into the rendition folder through downloadAsset (subFolder
// "hls/<id>", passing hlsSegmentGate()), writes its "playlist.m3u8", records it with markPrepared
// (kind "hls-playlist") and announces the master URL on downloadCompleted. Until one is
// installed, HLS sources play from the network and, where a raw fallback exists, its raw file is
// cached from the fourth request on.
class HlsRenditionCache {
public:
    virtual ~HlsRenditionCache() = default;
    // One caching run; the local playlist's path, or none.
    virtual QCoro::Task<std::optional<QString>> cacheRendition(AssetManager &cache, QString url, QString assetId,
                                                               QString videoName) = 0;
    // Start-up: make every cached playlist name its pieces by absolute paths in its own folder.
    virtual QCoro::Task<> repairLocalPlaylists(AssetManager &cache) = 0;
};

// The media cache of the process. Keeps a local copy of every media file the current assignment
// plays in "<application data>/AssetsVT", remembers complete copies across restarts in
// ".cache_manifest.json", and tells every view where to play a source from: the local copy when
// a complete one exists, else the network address while a copy is fetched in the background.
//
// Files are keyed by name (the last path segment without query or fragment), so two addresses
// ending in the same name share one copy. Names and folders from outside never leave the cache
// folder: "", ".", "..", "/", "\" and NUL are refused and every path is checked to stay inside.
class AssetManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kCacheFolderName = "AssetsVT";
    static constexpr const char *kManifestFileName = ".cache_manifest.json";
    static constexpr const char *kHlsPlaylistName = "playlist.m3u8";
    static constexpr qint64 kWaitForOtherDownloadMs = 30000;
    static constexpr qint64 kConnectTimeoutMs = 10000;
    static constexpr qint64 kHeadTimeoutMs = 20000;
    static constexpr qint64 kStallTimeoutMs = 30000;
    static constexpr qint64 kPruneDelayMs = 8000;
    static constexpr qint64 kNetworkCheckLimitMs = 3000;
    static constexpr qint64 kTempFileGraceMs = 300000;
    static constexpr int kMaxRedirects = 5;
    // No media file of a screen comes near this; a server streaming without end is cut off here.
    static constexpr qint64 kMaxFileBytes = 4LL * 1024 * 1024 * 1024;
    static constexpr int kHlsBatchLimit = 3;
    // A download that found the disk full: no new transfer for this long, doubling per failure.
    static constexpr qint64 kDiskFullFirstBackoffMs = 60000;
    static constexpr qint64 kDiskFullMaxBackoffMs = 1800000;

    using ProfileSource = std::function<std::optional<ScreenProfile>()>;
    using NetworkCheck = std::function<QCoro::Task<bool>()>;

    struct Options {
        // The folder the cache lives under; empty: the platform's per-user application data folder.
        QString supportDir;
        // nullptr: Clock::instance(), IdentityManager::instance() at each use; a manager of its own.
        Clock *clock = nullptr;
        IdentityManager *identity = nullptr;
        QNetworkAccessManager *network = nullptr;
        // Empty: ScreenCapabilityService::instance().effectiveProfileOrNull().
        ProfileSource profile;
        // Whether the network answers before a sweep; empty: hasNetworkFeature().
        NetworkCheck networkCheck;
        // A download longer than this is abandoned; zero or less: no cap.
        qint64 maxFileBytes = kMaxFileBytes;
    };

    explicit AssetManager(QObject *parent = nullptr);
    explicit AssetManager(Options options, QObject *parent = nullptr);
    ~AssetManager() override;

    // The one installed by start-up (or a test), else a built-in one that lives until the process ends.
    static AssetManager &instance();
    static void setInstance(AssetManager *manager);

    // ---- setup -------------------------------------------------------------------------------
    // Finds the cache folder, loads the manifest and repairs cached HLS playlists; runs to its
    // end once, a failed run is tried again by the next call. Never throws.
    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }
    std::optional<QString> getDownloadsDir() const;
    // Absent until initialize has found it.
    std::optional<QString> cacheFolder() const;
    QString manifestFile() const { return m_manifestFile; }

    // ---- lookups (synchronous) ---------------------------------------------------------------
    // The complete local file (size above 0), also found on disk at its conventional place.
    std::optional<QString> getAsset(const QString &name, const QString &subFolder = QString());
    // A completed download this run knows of, whose file is still there and not empty.
    std::optional<QString> getCachedPathSync(const QString &name, const QString &subFolder = QString()) const;
    // The path of a ready record; memory only.
    std::optional<QString> getPreparedPath(const QString &name, const QString &subFolder = QString()) const;
    // A local copy that failed to play: forgotten and deleted (a sub-folder goes whole), also the
    // file at playedPath when it lies in the cache folder: a copy found on disk but never
    // recorded has no other path to go by.
    void invalidatePreparedPath(const QString &name, const QString &subFolder = QString(),
                                const QString &playedPath = QString());

    // ---- sources and downloads ---------------------------------------------------------------
    // Where to play path from: a local path or a network address; none only for an empty path.
    // A server path becomes scheme://host:port/path (query kept).
    QCoro::Task<std::optional<QString>> getAssetUrl(QString path, QString scheme, QString host, QString port,
                                                    bool preload, AssetUrlOptions options = {});
    // The local file, or none when the copy failed. One transfer per key at a time; later callers
    // wait for it (at most 30 s). Only http and https addresses are fetched; "X-Tenant-ID" goes
    // only to the management server's own scheme, host and port.
    QCoro::Task<std::optional<QString>> downloadAsset(QString url, QString name, AssetDownloadOptions options = {});
    // After a download found the disk full, new transfers wait (60 s, doubling to 30 min); the
    // wait ends early when a sweep frees space, the episode when a download lands.
    bool diskFullBackoffActive() const;
    int diskFullFailures() const { return m_diskFullFailures; }

    // ---- HLS ---------------------------------------------------------------------------------
    static bool isHls(const QString &path);
    // "hls/<id>" for a rendition, or none when it cannot be worked out.
    static std::optional<QString> tryGetHlsFolder(const QString &url, const QString &assetId = QString());
    // One run per rendition folder at a time; after three failed runs of a source with a raw
    // fallback, its raw file is fetched instead.
    QCoro::Task<std::optional<QString>> cacheHls1080p(QString url, QString assetId, HlsCacheOptions options = {});
    // Parallel lists driven by urls; at most three items at a time.
    QCoro::Task<> cacheHlsBatch(QStringList urls, QStringList assetIds, QStringList failureKeys,
                                QStringList rawFallbackFilenames, QStringList rawFallbackUrls);
    // The screen's class changed: renditions are fetched again at the new quality.
    void clearHlsCacheForClassificationChange();
    void setHlsRenditionCache(std::shared_ptr<HlsRenditionCache> cache) { m_hlsCache = std::move(cache); }
    int hlsFailureCount(const QString &failureKey) const { return m_hlsFailureCounts.value(failureKey); }

    // For the rendition cache: record a ready copy, announce it, and the segment gate.
    void markPrepared(const QString &key, const QString &path, const QString &kind, const QString &assetId = QString(),
                      const QString &videoName = QString());
    void announceDownloadCompleted(const QString &text) { Q_EMIT downloadCompleted(text); }
    ConcurrencyGate &hlsSegmentGate() { return *m_hlsSegmentGate; }
    bool isTransferClaimed(const QString &key) const { return m_activeDownloads.contains(key); }

    // ---- transfer limits ---------------------------------------------------------------------
    int currentConcurrencyCap() const;
    int currentBackgroundTransferCap() const;
    // true while a network video starts (pairs with one false): background transfers take no new place.
    void setNetworkPlaybackStartupPriority(bool starting);
    // A player's own pre-cache work: both caps read 1 meanwhile.
    void setBackgroundDownloadPressure(bool pressure);
    bool backgroundTransfersPaused() const { return m_backgroundTransfersPaused; }
    ConcurrencyGate &backgroundTransferGate() { return *m_backgroundTransferGate; }
    // Background copies of parallel lists, within the background cap read once at the start.
    QCoro::Task<> preloadAssets(QStringList urls, QStringList names);

    // ---- assignment sync and pruning ---------------------------------------------------------
    // Keeps what the assignment references and, 8 s later and only when the network answers
    // (within 3 s), deletes every other cached file. Never throws.
    QCoro::Task<> syncAssignmentAssets(nlohmann::ordered_json assignment, QString label);
    // Deletes what neither these keep-sets nor those of the last sync name, except the manifest
    // and files still in transfer; the number of files deleted.
    int pruneUnreferencedAssets(const QStringList &files, const QStringList &hlsFolders,
                                const QString &label = QStringLiteral("manual"));
    // The settings screen's "clear cache".
    void clearOldFiles();
    QStringList keptFileNames() const { return m_keptFileNames; }
    QStringList keptHlsFolders() const { return m_keptHlsFolders; }

    // ---- manifest ----------------------------------------------------------------------------
    // What the next manifest write stores.
    const nlohmann::ordered_json &manifestRecords() const { return m_manifestRecords; }
    // Writes a pending manifest change now instead of on the next turn of the event loop.
    void flushManifestWrites();

Q_SIGNALS:
    // The completed-downloads stream: the name handed to downloadAsset each time a copy is
    // published (files, raw fallbacks, segments), and the master URL of each rendition that
    // becomes ready. Listeners compare the last "/" segment of their source with it.
    void downloadCompleted(const QString &nameOrUrl);
    // A manifest write reached the disk.
    void manifestWritten();

private:
    struct TransferJob;

    Clock *clock() const;
    IdentityManager &identity() const;
    QNetworkAccessManager *network();
    std::optional<ScreenProfile> profile() const;
    std::optional<qint64> recommendedDownloads() const;
    QUrl managementBaseUrl() const;

    // Manifest.
    void loadCacheManifest();
    void appendManifestWrite(const QString &failureText);
    bool writeManifestFile(const QByteArray &bytes, QString *error);
    qint64 tempStamp();

    // Downloads.
    QCoro::Task<> backgroundDownload(std::shared_ptr<TransferJob> job);
    std::optional<QString> publish(TransferJob &job, const QString &tempPath, qint64 size, QString *error);
    void adopt(TransferJob &job, const QString &finalPath);
    void dropClaim(const QString &key, const std::shared_ptr<AssetPendingResult> &pending);
    QCoro::Task<> noteDiskFull(QString name, QString reason);
    void noteDownloadLanded();
    QCoro::Task<std::optional<QString>> runHlsCaching(QString url, QString assetId, QString videoName);
    QCoro::Task<> preloadItem(QString url, QString name);

    // Forgetting deleted files.
    void forgetFile(const QString &relativePath, const QString &absolutePath);
    QString relativeToCache(const QString &absolutePath) const;

    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;

    QString m_cacheFolder; // empty until initialize found it
    QString m_manifestFile;
    bool m_initialized = false;
    bool m_manifestLoaded = false;
    QHash<QString, QString> m_preparedPaths;
    nlohmann::ordered_json m_manifestRecords = nlohmann::ordered_json::object();
    QHash<QString, QString> m_completedDownloads;
    QSet<QString> m_activeDownloads;
    QHash<QString, std::shared_ptr<AssetPendingResult>> m_downloadCompleters;
    bool m_manifestWriteScheduled = false;
    QStringList m_manifestFailureTexts;
    qint64 m_lastTempStamp = 0;

    std::shared_ptr<HlsRenditionCache> m_hlsCache;
    QHash<QString, std::shared_ptr<AssetPendingResult>> m_hlsCacheFutures;
    QHash<QString, int> m_hlsFailureCounts;

    std::unique_ptr<ConcurrencyGate> m_hlsSegmentGate;
    std::unique_ptr<ConcurrencyGate> m_backgroundTransferGate;
    bool m_backgroundDownloadPressure = false;
    int m_networkStartupHolds = 0;
    bool m_backgroundTransfersPaused = false;

    QStringList m_keptFileNames;
    QStringList m_keptHlsFolders;

    // Failed downloads of the current full-disk episode (0: none) and when the next may start.
    int m_diskFullFailures = 0;
    qint64 m_diskFullRetryAtMs = 0;
};
