/*
 * Resolves media names to local files for a process-wide cache and remembers ready copies between
 * runs in a JSON manifest. Lookups turn a raw name and sub-folder into one key, refuse unsafe
 * names, then consult in-memory maps, with a disk check where a file must exist. Until initialize
 * has set the cache folder and loaded the manifest, these maps hold only what callers added.
 * Changes reach memory at once, while the disk write is queued on the event loop and covers a
 * whole burst. The manifest is replaced through a temporary file and a rename.
 */
#include "media/assetmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QStandardPaths>

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <qcoro/qcorosignal.h>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "base/timetext.h"
#include "media/assetmanager_paths.h"
#include "media/cachemanifest.h"
#include "media/transfergates.h"
#include "net/serverheaders.h"
#include "capability/screencapabilityservice.h"

namespace {

// Not owned: whoever installs a manager also deletes it. The destructor clears this pointer only
// when it names the dying object, so a replacement installed earlier stays in place.
AssetManager *g_installed = nullptr;

bool isNonEmptyFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.size() > 0;
}

} // namespace

// ---- pending results ------------------------------------------------------------------------

void AssetPendingResult::complete(std::optional<QString> result)
{
    // The first result stands. Later calls change nothing and emit nothing, so waiters are woken
    // once.
    if (m_done)
        return;
    // Flag and result are set before the signal, because a waiter resumed by it reads result()
    // straight away.
    m_done = true;
    m_result = std::move(result);
    Q_EMIT completed();
}

// The shared pointer is taken by value so that the coroutine's own frame keeps the object alive
// while it is suspended, even if every other holder lets go of it.
QCoro::Task<std::optional<QString>> AssetPendingResult::wait(std::shared_ptr<AssetPendingResult> pending)
{
    if (!pending)
        co_return std::nullopt;
    // The signal is emitted only once, so awaiting it after completion would never resume. A
    // finished result therefore skips the wait.
    if (!pending->isDone())
        co_await qCoro(pending.get(), &AssetPendingResult::completed);
    co_return pending->result();
}

// ---- construction ---------------------------------------------------------------------------

AssetManager::AssetManager(QObject *parent) : AssetManager(Options{}, parent) {}

AssetManager::AssetManager(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // The gates get functions instead of numbers, so a cap or pause that changes later can be read
    // without rebuilding the gate.
    m_hlsSegmentGate = std::make_unique<ConcurrencyGate>([this] { return currentConcurrencyCap(); });
    m_backgroundTransferGate = std::make_unique<ConcurrencyGate>([this] { return currentBackgroundTransferCap(); },
                                                                 [this] { return m_backgroundTransfersPaused; });
}

AssetManager::~AssetManager()
{
    // Qt drops queued calls to a destroyed object, so a write still waiting for the event loop has
    // to be done here or its changes would be lost.
    flushManifestWrites();
    if (g_installed == this)
        g_installed = nullptr;
}

AssetManager &AssetManager::instance()
{
    if (g_installed)
        return *g_installed;
    // Created on the first call that finds nothing installed. A manager installed afterwards takes
    // over for new calls, but references already handed out still point to this one.
    static AssetManager *const builtIn = new AssetManager(); // lives until the process ends
    return *builtIn;
}

void AssetManager::setInstance(AssetManager *manager)
{
    g_installed = manager;
}

Clock *AssetManager::clock() const
{
    return m_options.clock ? m_options.clock : Clock::instance();
}

IdentityManager &AssetManager::identity() const
{
    return m_options.identity ? *m_options.identity : IdentityManager::instance();
}

QNetworkAccessManager *AssetManager::network()
{
    if (m_options.network)
        return m_options.network;
    if (!m_ownNetwork)
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
    return m_ownNetwork.get();
}

std::optional<ScreenProfile> AssetManager::profile() const
{
    // An injected source has the last word: when it returns no profile, that is passed on and the
    // screen service is not asked.
    if (m_options.profile)
        return m_options.profile();
    return ScreenCapabilityService::instance().effectiveProfileOrNull();
}

QUrl AssetManager::managementBaseUrl() const
{
    const IdentityManager &ids = identity();
    return serverBaseUrl(ids.get_ConnectionType().value_or(QString()), ids.get_IpAddress().value_or(QString()),
                         ids.get_PortServiceIp().value_or(QString()), true);
}

// ---- setup ----------------------------------------------------------------------------------

std::optional<QString> AssetManager::getDownloadsDir() const
{
    const QString dir = m_options.supportDir.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                            : m_options.supportDir;
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

std::optional<QString> AssetManager::cacheFolder() const
{
    if (m_cacheFolder.isEmpty())
        return std::nullopt;
    return m_cacheFolder;
}

QCoro::Task<> AssetManager::initialize()
{
    if (m_initialized)
        co_return;
    // The manager may be destroyed while this coroutine is suspended. The guarded pointer turns
    // null then, and it must be tested after the await before any member is touched.
    const QPointer<AssetManager> self(this);
    try {
        const std::optional<QString> support = getDownloadsDir();
        if (!support) {
            safePrint("❌ Failed to get downloads directory", 1);
            // Leaves m_initialized false, so the next call starts over.
            co_return;
        }
        const QString folder = QDir::cleanPath(*support + QStringLiteral("/") + QLatin1String(kCacheFolderName));
        if (!QFileInfo(folder).isDir()) {
            if (!QDir().mkpath(folder))
                throw std::runtime_error("cannot create " + folder.toStdString());
            safePrint("📁 Created AssetsVT directory", 3);
        }
        // Both paths must be set before the manifest is loaded, which reads them. From here on
        // getAsset can also find files on disk, although isInitialized() is still false.
        m_cacheFolder = folder;
        m_manifestFile = folder + u'/' + QLatin1String(kManifestFileName);
        loadCacheManifest();
        if (m_hlsCache) {
            // A local copy of the pointer keeps the rendition cache alive across the await, even
            // if setHlsRenditionCache swaps the member meanwhile.
            const auto hls = m_hlsCache;
            co_await hls->repairLocalPlaylists(*this);
            if (!self)
                co_return;
        }
        // Set last, so an exception during the repair leaves the run open to another try. That try
        // repeats the repair but not the manifest load, which has its own flag.
        m_initialized = true;
        safePrint(QStringLiteral("✅ AssetManager initialized: ") + folder, 3);
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❌ Error initializing AssetManager: ") + QString::fromUtf8(error.what()), 2);
    }
}

// ---- manifest -------------------------------------------------------------------------------

void AssetManager::loadCacheManifest()
{
    // One load per run; later callers share what it found.
    if (m_manifestLoaded)
        return;
    // Set before the outcome is known: a missing, unreadable or malformed manifest also uses up
    // the single load, and the cache then carries on without stored records.
    m_manifestLoaded = true;
    if (m_manifestFile.isEmpty() || !QFileInfo::exists(m_manifestFile))
        return;
    QFile file(m_manifestFile);
    if (!file.open(QIODevice::ReadOnly)) {
        safePrint(QStringLiteral("⚠️ Failed to load cache manifest: ") + file.errorString(), 2);
        return;
    }
    QString error;
    const std::optional<OrderedJson> parsed = parseJson(file.readAll(), &error);
    if (!parsed) {
        safePrint(QStringLiteral("⚠️ Failed to load cache manifest: ") + error, 2);
        return;
    }
    if (!parsed->is_object())
        return;
    for (const CacheManifestRecord &ready : readyManifestRecords(*parsed, m_cacheFolder)) {
        m_preparedPaths.insert(ready.key, ready.path);
        m_manifestRecords[ready.key.toStdString()] = ready.record;
        m_completedDownloads.insert(ready.key, ready.path);
    }
    safePrint(QStringLiteral("📖 Loaded cache manifest: ") + QString::number(m_preparedPaths.size()) +
                  QStringLiteral(" ready record(s)"),
              2);
}

// Updates all three maps under the same key, so every lookup sees the copy immediately, then
// queues the write. An earlier record with that key is replaced whole.
void AssetManager::markPrepared(const QString &key, const QString &path, const QString &kind, const QString &assetId,
                                const QString &videoName)
{
    OrderedJson record = OrderedJson::object();
    record["ready"] = true;
    record["path"] = path.toStdString();
    record["kind"] = kind.toStdString();
    record["assetId"] = assetId.isEmpty() ? OrderedJson(nullptr) : OrderedJson(assetId.toStdString());
    record["videoName"] = videoName.isEmpty() ? OrderedJson(nullptr) : OrderedJson(videoName.toStdString());
    record["updatedAt"] = utcIsoTimeText(clock()->nowUtc()).toStdString();
    m_preparedPaths.insert(key, path);
    m_manifestRecords[key.toStdString()] = std::move(record);
    m_completedDownloads.insert(key, path);
    appendManifestWrite(QStringLiteral("⚠️ Failed to persist cache manifest: "));
}

void AssetManager::appendManifestWrite(const QString &failureText)
{
    // Each distinct text is kept once. Five markPrepared calls and one invalidation in the same
    // turn leave two texts and cause one write; if it fails, both messages are printed.
    if (!m_manifestFailureTexts.contains(failureText))
        m_manifestFailureTexts.append(failureText);
    if (m_manifestWriteScheduled)
        return;
    m_manifestWriteScheduled = true;
    // A burst of changes in one step ends in one write of the records as they are then.
    QMetaObject::invokeMethod(this, &AssetManager::flushManifestWrites, Qt::QueuedConnection);
}

void AssetManager::flushManifestWrites()
{
    // Makes extra calls harmless: after an early flush, the queued call still arrives, finds the
    // flag cleared and returns.
    if (!m_manifestWriteScheduled)
        return;
    // Cleared before writing, so a change made in response to manifestWritten can schedule a new
    // write.
    m_manifestWriteScheduled = false;
    const QStringList failures = std::exchange(m_manifestFailureTexts, {});
    // Before initialize has found the folder there is nowhere to write. The records stay in memory
    // and go out with a later write, since each one stores the full set.
    if (m_manifestFile.isEmpty())
        return;
    QString error;
    if (!writeManifestFile(jsonToBytes(m_manifestRecords), &error)) {
        for (const QString &failure : failures)
            safePrint(failure + error, 2);
        // No retry is scheduled here. The records remain in memory, and the next change writes
        // them all again.
        return;
    }
    Q_EMIT manifestWritten();
}

// With the clock at 5 ms the first call gives 5000 and a second in the same millisecond gives
// 5001. If the clock is set back, the value still rises by one per call.
qint64 AssetManager::tempStamp()
{
    // Microseconds since the epoch, kept unique within the run.
    const qint64 stamp = std::max(clock()->nowMsSinceEpoch() * 1000, m_lastTempStamp + 1);
    m_lastTempStamp = stamp;
    return stamp;
}

bool AssetManager::writeManifestFile(const QByteArray &bytes, QString *error)
{
    // The temporary file sits beside the manifest, so the rename stays within one folder.
    const QString temp = m_manifestFile + QStringLiteral(".part.") + QString::number(tempStamp());
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    // A short write or failed flush must stop here, before the rename could put a truncated file
    // in place of the good manifest.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        file.close();
        QFile::remove(temp);
        return false;
    }
    // Closed before the rename, because Windows can refuse to move a file that is still open.
    file.close();
    // A rename replaces the old manifest in one step: a reader sees the old or the new one.
    std::error_code code;
    // QFile::rename would refuse an existing target; this call replaces it. The error_code form
    // reports failure without throwing.
    std::filesystem::rename(std::filesystem::path(temp.toStdWString()),
                            std::filesystem::path(m_manifestFile.toStdWString()), code);
    if (code) {
        *error = QString::fromStdString(code.message());
        QFile::remove(temp);
        return false;
    }
    return true;
}

// ---- lookups --------------------------------------------------------------------------------

std::optional<QString> AssetManager::getAsset(const QString &rawName, const QString &subFolder)
{
    if (m_cacheFolder.isEmpty())
        return std::nullopt;
    const QString name = assetpaths::normalizedCacheName(rawName);
    if (!assetpaths::isSafeCacheName(name) || !assetpaths::isSafeSubFolder(subFolder))
        return std::nullopt;
    const QString key = assetpaths::cacheKey(name, subFolder);
    // An unknown key yields an empty string, which is why emptiness is tested before the disk.
    const QString known = m_completedDownloads.value(key);
    if (!known.isEmpty() && isNonEmptyFile(known))
        return known;
    // Also reached when the remembered file has vanished or is empty; a hit here then overwrites
    // the stale entry.
    const std::optional<QString> conventional = assetpaths::resolveInside(m_cacheFolder, key);
    if (!conventional || !isNonEmptyFile(*conventional))
        return std::nullopt;
    // Lets getCachedPathSync find the file from now on. No manifest record is made, so the next
    // run has to discover it again.
    m_completedDownloads.insert(key, *conventional);
    return conventional;
}

std::optional<QString> AssetManager::getCachedPathSync(const QString &rawName, const QString &subFolder) const
{
    const QString name = assetpaths::normalizedCacheName(rawName);
    if (!assetpaths::isSafeCacheName(name) || !assetpaths::isSafeSubFolder(subFolder))
        return std::nullopt;
    const QString known = m_completedDownloads.value(assetpaths::cacheKey(name, subFolder));
    if (known.isEmpty() || !isNonEmptyFile(known))
        return std::nullopt;
    return known;
}

// The file itself is not checked, so a returned path may name one that has since been deleted.
std::optional<QString> AssetManager::getPreparedPath(const QString &rawName, const QString &subFolder) const
{
    const QString name = assetpaths::normalizedCacheName(rawName);
    if (!assetpaths::isSafeCacheName(name) || !assetpaths::isSafeSubFolder(subFolder))
        return std::nullopt;
    const auto it = m_preparedPaths.constFind(assetpaths::cacheKey(name, subFolder));
    if (it == m_preparedPaths.constEnd())
        return std::nullopt;
    return it.value();
}

void AssetManager::invalidatePreparedPath(const QString &rawName, const QString &subFolder, const QString &playedPath)
{
    const QString name = assetpaths::normalizedCacheName(rawName);
    if (!assetpaths::isSafeCacheName(name) || !assetpaths::isSafeSubFolder(subFolder))
        return;
    const QString key = assetpaths::cacheKey(name, subFolder);
    // Every path this copy may be known by: the record, a disk hit of this run, the one played.
    QStringList condemned{m_preparedPaths.value(key), m_completedDownloads.value(key), playedPath};
    // The paths were collected above because these removals erase the only note of them.
    m_preparedPaths.remove(key);
    m_manifestRecords.erase(key.toStdString());
    m_completedDownloads.remove(key);
    QStringList failures;
    if (!subFolder.isEmpty()) {
        if (!m_cacheFolder.isEmpty()) {
            const std::optional<QString> folder = assetpaths::resolveInside(m_cacheFolder, subFolder);
            if (folder && QFileInfo(*folder).isDir() && !QDir(*folder).removeRecursively())
                failures << QStringLiteral("could not delete ") + *folder;
        }
    } else {
        // Missing keys left empty strings. For a disk hit that was then played, the list is "", P,
        // P and shrinks to P.
        condemned.removeAll(QString());
        condemned.removeDuplicates();
        for (const QString &path : std::as_const(condemned)) {
            // Only the cache's own files: a packaged asset that failed is not ours to delete.
            if (!QFileInfo(path).isFile() || !assetpaths::isInside(m_cacheFolder, path))
                continue;
            // Other keys may point to the same file, so they are dropped too. This holds even if
            // the deletion below fails.
            forgetFile(relativeToCache(path), path);
            QFile file(path);
            if (!file.remove())
                failures << file.errorString();
        }
    }
    if (!failures.isEmpty())
        safePrint(QStringLiteral("⚠️ Failed to quarantine invalid local asset: ") +
                      failures.join(QStringLiteral("; ")),
                  2);
    appendManifestWrite(QStringLiteral("⚠️ Failed to persist cache manifest after invalidation: "));
}

// ---- forgetting deleted files ---------------------------------------------------------------

QString AssetManager::relativeToCache(const QString &absolutePath) const
{
    QString relative = QDir(m_cacheFolder).relativeFilePath(absolutePath);
    relative.replace(u'\\', u'/');
    return relative;
}

// Completed downloads are matched by path, as several keys may share one file; cleaning makes
// "a/../b" equal "b". The other two maps are matched by the relative path, which serves as the key
// of a file at its conventional place.
void AssetManager::forgetFile(const QString &relativePath, const QString &absolutePath)
{
    const QString cleaned = QDir::cleanPath(absolutePath);
    for (auto it = m_completedDownloads.begin(); it != m_completedDownloads.end();) {
        if (QDir::cleanPath(it.value()) == cleaned)
            it = m_completedDownloads.erase(it);
        else
            ++it;
    }
    m_preparedPaths.remove(relativePath);
    m_manifestRecords.erase(relativePath.toStdString());
}
