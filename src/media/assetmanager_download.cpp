// The downloader of the media cache: one claimed transfer per cache key, streamed into a
// temporary file beside its final place and renamed into place only when it is complete.

#include "media/assetmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/redaction.h"
#include "base/signalwait.h"
#include "core/identitymanager.h"
#include "core/networkhelpers.h"
#include "core/notificationservice.h"
#include "base/uncaughterrors.h"
#include "media/assetmanager_paths.h"
#include "media/assetmanager_transfer.h"
#include "media/transfergates.h"
#include "net/httpclient.h"

// Takes a cache download from request to result. downloadAsset checks the name, claims the key,
// answers from the cache where it can, and otherwise starts backgroundDownload detached and waits
// on a pending result that later callers for the same key share. The worker drives a
// MediaFileTransfer; publish moves the received file into place and adopt records it. At the end
// of a run the claim goes before the pending result completes, so a woken caller can start afresh.
// Disk-full failures set one growing wait for all keys, which the next landed file clears.
struct AssetManager::TransferJob {
    QString url;
    QString name;
    QString key;
    QString subFolder;
    QString targetFolder;
    bool background = false;
    std::shared_ptr<AssetPendingResult> pending;
    std::optional<QString> result;
};

namespace {

// A text with a line break or NUL is dropped whole, not trimmed, so the header then carries an
// empty value.
QByteArray headerSafe(const QString &text)
{
    QByteArray value = text.toUtf8();
    // A value from the store must not add header lines of its own.
    if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
        value.clear();
    // clear() and a null text both leave a null array; this turns either into an empty array that
    // is not null.
    return value.isNull() ? QByteArray("") : value;
}

// Deletes the transfer once the worker is done with it, unless its owner went first.
struct LaterDelete {
    // Turns null by itself when the object is destroyed elsewhere, so the destructor never touches
    // a dead transfer. deleteLater is used because the worker may have been resumed from inside
    // the transfer's own signal.
    QPointer<QObject> object;
    ~LaterDelete()
    {
        if (object)
            object->deleteLater();
    }
};

// Takes its strings by value, since a coroutine can outlive the caller's arguments. An exception
// from the report stops here, so the worker still reaches its clean-up.
QCoro::Task<> reportDownloadFailure(QString name, QString url, QString reason)
{
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    parameters["filename"] = name.toStdString();
    // The event is queued in the preference file and logged: a signed address's token stays out.
    parameters["url"] = redaction::addressForLog(url).toStdString();
    parameters["reason"] = reason.toStdString();
    try {
        co_await NotificationService::report(
            DeviceNotification(DeviceNotificationCode::failedToDownloadLocally, std::move(parameters)));
    } catch (...) {
        // The device-event service logs its own failures; a download failure stays a failure.
    }
}

} // namespace

// Gives the local path, or none for any failure; the reason is only logged and reported. Between
// the test for a running download and the start of the worker nothing is awaited, so two calls on
// the same event loop can't both claim a key.
QCoro::Task<std::optional<QString>> AssetManager::downloadAsset(QString url, QString rawName,
                                                                AssetDownloadOptions options)
{
    const QString name = assetpaths::normalizedCacheName(rawName);
    safePrint(QStringLiteral("\n📥 ") +
                  (options.background ? QStringLiteral("BACKGROUND") : QStringLiteral("IMMEDIATE")) +
                  QStringLiteral(" download: ") + name,
              3);
    if (!options.videoName.isEmpty())
        safePrint(QStringLiteral("[HLS] ") + options.videoName + QStringLiteral(" : Segment Download started ") +
                      QString::number(options.segmentIndex) + u'/' + QString::number(options.totalSegments),
                  3);
    // The refusals up to here and just below come before the claim, so they have nothing to
    // release.
    if (m_cacheFolder.isEmpty()) {
        safePrint("❌ AssetManager not initialized", 2);
        co_return std::nullopt;
    }
    // Name and sub-folder become parts of a path, so a name such as ".." must be refused before
    // any folder is made. An empty sub-folder passes and means the cache folder itself.
    if (!assetpaths::isSafeCacheName(name) || !assetpaths::isSafeSubFolder(options.subFolder)) {
        safePrint(QStringLiteral("⚠️ Not caching an unusable file name: \"") + rawName + u'"', 2);
        co_return std::nullopt;
    }
    // The sub-folder is part of the key: "seg1.ts" in "hls/42" and "seg1.ts" in "hls/43" are
    // separate downloads.
    const QString key = assetpaths::cacheKey(name, options.subFolder);
    const QPointer<AssetManager> self(this);

    // A key that is marked active but has no completer falls through and is claimed anew.
    if (m_activeDownloads.contains(key)) {
        if (const std::shared_ptr<AssetPendingResult> running = m_downloadCompleters.value(key)) {
            safePrint(QStringLiteral("⏳ Waiting for existing download: ") + key, 2);
            // The outer optional is empty when the time ran out; the inner one is empty when the
            // other download ended without a file. Only the first case goes on below.
            const std::optional<std::optional<QString>> waited =
                co_await awaitWithin(AssetPendingResult::wait(running), kWaitForOtherDownloadMs, clock());
            if (waited)
                co_return *waited;
            if (!self)
                co_return std::nullopt;
            safePrint(QStringLiteral("⚠️ Timeout waiting for download: ") + key, 2);
            // The file may have landed in the meantime, so the cache is asked once more. No second
            // transfer is started beside the one still running.
            co_return getAsset(name, options.subFolder);
        }
    }

    // Claimed in the same step that found the key free, before the first wait.
    auto pending = std::make_shared<AssetPendingResult>();
    // The two containers change together, here and in dropClaim. Each early return below must drop
    // the claim and complete pending, or later callers would wait out the full limit for a
    // download that isn't running.
    m_activeDownloads.insert(key);
    m_downloadCompleters.insert(key, pending);

    const QString folderRelative = options.subFolder;
    const std::optional<QString> targetFolder = folderRelative.isEmpty()
                                                    ? std::optional<QString>(m_cacheFolder)
                                                    : assetpaths::resolveInside(m_cacheFolder, folderRelative);
    if (!targetFolder || !QDir().mkpath(*targetFolder)) {
        safePrint(QStringLiteral("❌ Download error for ") + name + QStringLiteral(": cannot create the folder for ") +
                      key,
                  1);
        dropClaim(key, pending);
        pending->complete(std::nullopt);
        co_return std::nullopt;
    }

    // Looked up under the claim, so callers that joined in the meantime get this path as well.
    if (const std::optional<QString> existing = getAsset(name, options.subFolder)) {
        safePrint(QStringLiteral("✅ File already cached: ") + name + QStringLiteral(" (") + *existing + u')', 2);
        dropClaim(key, pending);
        pending->complete(existing);
        co_return existing;
    }

    // Tested after the cache lookup, so files already on disk are still served while the disk is
    // full. The remaining time is rounded up for the log: 2500 ms left prints 3 s.
    if (diskFullBackoffActive()) {
        // Every caller retries on its own timer; while the disk is full none of them may start over.
        safePrint(QStringLiteral("💾 Disk full — not downloading ") + name + QStringLiteral(" for another ") +
                      QString::number((m_diskFullRetryAtMs - clock()->monotonicMs() + 999) / 1000) +
                      QStringLiteral(" s"),
                  3);
        dropClaim(key, pending);
        pending->complete(std::nullopt);
        co_return std::nullopt;
    }

    // Shared ownership, because the detached worker can run on after this coroutine's frame is
    // gone.
    auto job = std::make_shared<TransferJob>();
    job->url = url;
    job->name = name;
    job->key = key;
    job->subFolder = options.subFolder;
    job->targetFolder = *targetFolder;
    job->background = options.background;
    job->pending = pending;
    // Detached, so the transfer doesn't depend on the caller that started it; that caller then
    // waits on pending like those that join later.
    UncaughtErrors::runDetached(backgroundDownload(job));
    co_return co_await AssetPendingResult::wait(pending);
}

// Compares the pointer, not just the key. A second call for the same claim finds no match and
// changes nothing.
void AssetManager::dropClaim(const QString &key, const std::shared_ptr<AssetPendingResult> &pending)
{
    // Only the claim this transfer made; a newer one for the same key stays.
    if (m_downloadCompleters.value(key) == pending) {
        m_downloadCompleters.remove(key);
        m_activeDownloads.remove(key);
    }
}

// Each return completes the pending result, with none unless publish gave a path. Only background
// jobs queue at the gate; an immediate download starts without a place.
QCoro::Task<> AssetManager::backgroundDownload(std::shared_ptr<TransferJob> job)
{
    // The manager can be destroyed during a wait, so this is tested after one before members are
    // used.
    const QPointer<AssetManager> self(this);
    bool holdsPlace = false;
    QString failure;
    bool failureLogged = false;
    bool diskFull = false;
    try {
        if (job->background) {
            co_await m_backgroundTransferGate->acquire();
            // The waiters still need an answer when the manager is gone, but its members can't be
            // touched any more.
            if (!self) {
                job->pending->complete(std::nullopt);
                co_return;
            }
            // Set only once the place is really held, so that the release at the end matches one
            // acquire.
            holdsPlace = true;
        }
        const QString companyId = identity().get_CompanyId().value_or(QString());
        safePrint(QStringLiteral("🔗 Downloading from: ") + redaction::addressForLog(job->url), 2);

        const QUrl address(job->url);
        // A refused address only sets the failure text; the report is made in the common part
        // below.
        if (!HttpClient::isFetchableUrl(address)) {
            failure =
                QStringLiteral("Only http and https addresses are fetched: ") + redaction::addressForLog(job->url);
        } else {
            const QUrl management = managementBaseUrl();
            const QByteArray tenant = headerSafe(companyId);
            // Works on copies, so it needs no living manager. It decides by the address it is
            // handed, so one of another origin gets no tenant header.
            auto headersFor = [management, tenant](const QUrl &target) {
                QList<QPair<QByteArray, QByteArray>> headers;
                // The tenant is the management server's business only.
                if (assetpaths::sameOrigin(target, management))
                    headers.append({QByteArrayLiteral("X-Tenant-ID"), tenant});
                return headers;
            };
            const QPointer<AssetManager> owner(this);
            const std::shared_ptr<TransferJob> target = job;
            // Returns an empty path when the manager is gone or the folder can't be made. The
            // folder is made again because a classification clean-up may have removed it, still
            // empty, since downloadAsset created it.
            auto openTarget = [owner, target]() -> QString {
                if (!owner || !QDir().mkpath(target->targetFolder))
                    return QString();
                const QString finalPath = target->targetFolder + u'/' + target->name;
                // With stamp 7, "a.ts" is written as "a.ts.part.7". Being in the same folder, it
                // can be renamed without copying to another volume.
                const QString tempPath = finalPath + QStringLiteral(".part.") + QString::number(owner->tempStamp());
                safePrint(QStringLiteral("[SEGMENT] cacheKey=") + target->key + QStringLiteral(" final=") + finalPath +
                              QStringLiteral(" temp=") + tempPath + QStringLiteral(" alreadyClaimed=false"),
                          3);
                if (QFileInfo::exists(tempPath))
                    QFile::remove(tempPath);
                return tempPath;
            };
            MediaFileTransfer::Limits limits;
            limits.connectMs = kConnectTimeoutMs;
            limits.headMs = kHeadTimeoutMs;
            limits.stallMs = kStallTimeoutMs;
            limits.maxRedirects = kMaxRedirects;
            limits.maxBytes = m_options.maxFileBytes;
            auto *transfer =
                new MediaFileTransfer(network(), clock(), address, job->name, headersFor, openTarget, limits, this);
            const QPointer<MediaFileTransfer> watched(transfer);
            // Runs on each way out of this block, including co_return and an exception.
            const LaterDelete dropTransfer{QPointer<QObject>(transfer)};
            transfer->start();
            // start() may finish the transfer at once. Its signal would then be past, and waiting
            // for it would never end.
            if (!transfer->isFinished())
                co_await waitForSignal(transfer, &MediaFileTransfer::finished);
            if (!self || !watched) {
                job->pending->complete(std::nullopt);
                co_return;
            }
            switch (transfer->outcome()) {
            case MediaFileTransfer::Outcome::HttpStatus: {
                const QString reason = QStringLiteral("HTTP ") + QString::number(transfer->status());
                safePrint(QStringLiteral("❌ Download failed: ") + reason, 1);
                co_await reportDownloadFailure(job->name, job->url, reason);
                // The report has been made and failure stays empty, so the common report below
                // doesn't repeat it.
                failureLogged = true;
                break;
            }
            case MediaFileTransfer::Outcome::FailedBeforeBody:
                failure = transfer->errorText();
                break;
            case MediaFileTransfer::Outcome::FailedInBody:
            case MediaFileTransfer::Outcome::Completed:
            case MediaFileTransfer::Outcome::Running: {
                // For a completed transfer the error text is ignored; an empty error is what leads
                // to publish.
                QString error =
                    transfer->outcome() == MediaFileTransfer::Outcome::Completed ? QString() : transfer->errorText();
                diskFull = transfer->diskFull();
                if (error.isEmpty()) {
                    // On failure publish fills in error, and the code below cleans up and reports
                    // it.
                    job->result = publish(*job, transfer->tempPath(), transfer->size(), &error);
                    if (job->result)
                        break;
                }
                safePrint(QStringLiteral("[SEGMENT] publish-failed ") + job->key + QStringLiteral(" error=") + error,
                          1);
                // publish may already have removed the file, as it does with an empty one.
                if (!transfer->tempPath().isEmpty() && QFileInfo::exists(transfer->tempPath()))
                    QFile::remove(transfer->tempPath());
                failure = error;
                break;
            }
            }
        }
    } catch (const std::exception &error) {
        // co_await isn't allowed in a catch block, so only the text is kept here and the report
        // follows after it.
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty() && !failureLogged) {
        safePrint(QStringLiteral("❌ Download error for ") + job->name + QStringLiteral(": ") + failure, 1);
        co_await reportDownloadFailure(job->name, job->url, failure);
    }
    // Comes before the pending result completes, so a caller that retries as soon as it wakes
    // already meets the disk-full wait.
    if (diskFull && self)
        co_await noteDiskFull(job->name, failure);
    // Clean-up first: whoever the result wakes finds the key free again.
    if (self) {
        if (holdsPlace)
            m_backgroundTransferGate->release();
        dropClaim(job->key, job->pending);
    }
    // Done even when the manager is gone; the job keeps the pending result alive for its waiters.
    job->pending->complete(job->result);
}

// Returns the final path, or none with *error set, so error must not be null. A non-empty file
// already in place wins, and the new temporary file is discarded.
std::optional<QString> AssetManager::publish(TransferJob &job, const QString &tempPath, qint64 size, QString *error)
{
    const QString finalPath = job.targetFolder + u'/' + job.name;
    if (size < 1) {
        if (!tempPath.isEmpty())
            QFile::remove(tempPath);
        *error = QStringLiteral("Downloaded file is empty: ") + job.name;
        return std::nullopt;
    }
    safePrint(QStringLiteral("[SEGMENT] publish-start ") + job.key, 3);
    const QFileInfo existing(finalPath);
    if (existing.exists() && existing.isFile() && existing.size() > 0) {
        QFile::remove(tempPath);
        adopt(job, finalPath);
        safePrint(QStringLiteral("[SEGMENT] publish-existing-valid ") + job.key, 3);
        return finalPath;
    }
    // QFile::rename doesn't overwrite, so an empty file under the final name has to go first.
    if (existing.exists() && existing.isFile())
        QFile::remove(finalPath);
    QFile temp(tempPath);
    if (!temp.rename(finalPath)) {
        // The rename can fail because the file appeared after the first look. A new QFileInfo is
        // needed, since the earlier one may answer from its cached values.
        const QFileInfo now(finalPath);
        if (now.exists() && now.isFile() && now.size() > 0) {
            QFile::remove(tempPath);
            adopt(job, finalPath);
            safePrint(QStringLiteral("[SEGMENT] publish-existing-valid ") + job.key, 3);
            return finalPath;
        }
        *error = temp.errorString();
        // The temporary file is still there at this point; backgroundDownload removes it.
        return std::nullopt;
    }
    safePrint(QStringLiteral("✅ ") + (job.background ? QStringLiteral("Background") : QStringLiteral("Download")) +
                  QStringLiteral(" completed: ") + QString::number(size) + QStringLiteral(" bytes"),
              3);
    safePrint(QStringLiteral("[SEGMENT] publish-success ") + job.key, 3);
    adopt(job, finalPath);
    return finalPath;
}

// At the retry time itself the wait is over. The failure count stays, so another full disk then
// leads to a longer wait. The monotonic clock keeps changes of the wall clock out of it.
bool AssetManager::diskFullBackoffActive() const
{
    return m_diskFullFailures > 0 && clock()->monotonicMs() < m_diskFullRetryAtMs;
}

QCoro::Task<> AssetManager::noteDiskFull(QString name, QString reason)
{
    // Transfers that were already running when the wait began fail too; they are the same failure.
    if (diskFullBackoffActive())
        co_return;
    // Read before the count goes up: true only for the first disk-full failure since a file last
    // landed. Only that one sends the storage report.
    const bool episodeStarts = m_diskFullFailures == 0;
    m_diskFullFailures = std::min(m_diskFullFailures + 1, 32);
    qint64 waitMs = kDiskFullFirstBackoffMs;
    // The first failure waits the first back-off, the second twice that, the third four times. The
    // loop stops once the maximum is reached.
    for (int i = 1; i < m_diskFullFailures && waitMs < kDiskFullMaxBackoffMs; ++i)
        waitMs *= 2;
    // The last doubling can overshoot the maximum.
    waitMs = std::min(waitMs, kDiskFullMaxBackoffMs);
    m_diskFullRetryAtMs = clock()->monotonicMs() + waitMs;
    safePrint(QStringLiteral("💾 Disk full — downloads wait ") + QString::number(waitMs / 1000) +
                  QStringLiteral(" s (failure ") + QString::number(m_diskFullFailures) + u')',
              1);
    if (!episodeStarts)
        co_return;
    const QStorageInfo volume(m_cacheFolder);
    // The sizes are in units of 1024³ bytes: 5368709120 bytes are reported as 5.0.
    const double gib = 1024.0 * 1024.0 * 1024.0;
    const double total = volume.isValid() ? static_cast<double>(volume.bytesTotal()) / gib : 0.0;
    const double available = volume.isValid() ? static_cast<double>(volume.bytesAvailable()) / gib : 0.0;
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    parameters["availableGB"] = available;
    parameters["totalGB"] = total;
    // Sent as text: 5 of 40 gives "12.50". A volume that can't be read has total 0 and gives "NaN"
    // instead of a division by zero.
    parameters["availablePercent"] =
        total > 0 ? QString::number(available / total * 100.0, 'f', 2).toStdString() : std::string("NaN");
    parameters["filename"] = name.toStdString();
    parameters["reason"] = reason.toStdString();
    try {
        co_await NotificationService::report(
            DeviceNotification(DeviceNotificationCode::lowStorage, std::move(parameters)));
    } catch (...) {
        // The device-event service logs its own failures.
    }
}

// Ends the disk-full episode, so the next full disk starts again with the shortest wait and a new
// storage report.
void AssetManager::noteDownloadLanded()
{
    if (m_diskFullFailures == 0)
        return;
    safePrint("💾 Downloads have room again", 2);
    m_diskFullFailures = 0;
    m_diskFullRetryAtMs = 0;
}

// Also called when publish finds a usable file already in place. Only files directly in the cache
// folder are marked prepared; one landed segment doesn't show that its whole rendition is there.
void AssetManager::adopt(TransferJob &job, const QString &finalPath)
{
    noteDownloadLanded();
    m_completedDownloads.insert(job.key, finalPath);
    if (job.subFolder.isEmpty())
        markPrepared(job.key, finalPath, QStringLiteral("file"));
    // Sent after the records are made but before the claim is dropped: a directly connected slot
    // that requests the same key joins this download's pending result.
    Q_EMIT downloadCompleted(job.name);
}
