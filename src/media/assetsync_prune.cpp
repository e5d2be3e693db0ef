// Keeping the cache folder to what the current assignment plays: the sync after every
// assignment fetch, the sweep it triggers, and clearing the whole cache.

#include "media/assetmanager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/logservice.h"
#include "core/networkhelpers.h"
#include "media/assetsync.h"

namespace {

struct Listing {
    QList<QFileInfo> files;
    QStringList folders; // absolute
};

// Takes a full snapshot before anything is deleted, so the iterator does not walk a tree that is
// changing under it. A link to a folder is listed as a file and not entered: removing it removes
// the link and leaves its target alone. Hidden and system entries are included, since a folder
// still holding one could not be removed.
Listing listRecursively(const QString &root)
{
    Listing listing;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink())
            listing.folders.append(info.filePath());
        else
            listing.files.append(info);
    }
    return listing;
}

void removeEmptyFolders(QStringList folders, const std::function<bool(const QString &)> &spare)
{
    // Deeper first, so a rendition folder and then its emptied parent go in one pass.
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // A child's path is longer than its parent's, so "cache/hls/7" is tried before "cache/hls". A
    // folder for which spare() returns true stays, and so does its parent, because rmdir does not
    // remove a folder that holds something.
    for (const QString &folder : folders) {
        if (!spare(folder) && QFileInfo(folder).isDir())
            QDir().rmdir(folder); // fails harmlessly while the folder holds anything
    }
}

// Keeps the order of a, as common() does, so the logged lists follow the order in which references
// were found.
QStringList minus(const QStringList &a, const QStringList &b)
{
    QStringList out;
    for (const QString &item : a) {
        if (!b.contains(item))
            out.append(item);
    }
    return out;
}

QStringList common(const QStringList &a, const QStringList &b)
{
    QStringList out;
    for (const QString &item : a) {
        if (b.contains(item))
            out.append(item);
    }
    return out;
}

QStringList united(QStringList a, const QStringList &b)
{
    for (const QString &item : b) {
        if (!a.contains(item))
            a.append(item);
    }
    return a;
}

// Gives the direct parent: "hls/7/seg1.ts" gives "hls/7", and "clip.mp4", directly in the cache
// folder, gives an empty text.
QString folderOf(const QString &relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relativePath.left(slash);
}

} // namespace

// The parameters are taken by value because the coroutine still uses them after it has been
// suspended, when the caller's objects may be gone. The manager may be destroyed during either
// wait, so self is checked after each co_await before any member is touched, and again in the
// catch block.
QCoro::Task<> AssetManager::syncAssignmentAssets(nlohmann::ordered_json assignment, QString label)
{
    const QPointer<AssetManager> self(this);
    try {
        const QStringList oldFiles = m_keptFileNames;
        const QStringList oldFolders = m_keptHlsFolders;
        const AssetKeepSets sets = assetsync::computeKeepSets(assignment);
        const QString tag = QStringLiteral("🧭 [") + label + QStringLiteral("] ");

        safePrint(tag + QStringLiteral("(context only) In-memory OLD assignment referenced ") +
                      QString::number(oldFiles.size()) + QStringLiteral(" file(s) + ") +
                      QString::number(oldFolders.size()) + QStringLiteral(" HLS folder(s): ") +
                      assetsync::listText(oldFiles) +
                      (oldFiles.isEmpty() ? QStringLiteral(" — empty is expected right after app startup/restart; the "
                                                           "disk sweep below does not depend on this")
                                          : QString()),
                  3);
        safePrint(tag + QStringLiteral("NEW assignment references ") + QString::number(sets.files.size()) +
                      QStringLiteral(" file(s) + ") + QString::number(sets.hlsFolders.size()) +
                      QStringLiteral(" HLS folder(s): ") + assetsync::listText(sets.files),
                  3);
        const QStringList droppedFolders = minus(oldFolders, sets.hlsFolders);
        safePrint(tag + QStringLiteral("(context) referenced by both old+new in-memory sets: ") +
                      assetsync::listText(common(sets.files, oldFiles)) + QStringLiteral("; newly referenced: ") +
                      assetsync::listText(minus(sets.files, oldFiles)) +
                      QStringLiteral("; dropped since last in-memory sync: ") +
                      assetsync::listText(minus(oldFiles, sets.files)) +
                      (droppedFolders.isEmpty()
                           ? QString()
                           : QStringLiteral(", HLS folders dropped: ") + assetsync::listText(droppedFolders)),
                  3);

        // Published before the first wait, so a sweep that runs meanwhile already spares the new
        // files. If sync A is waiting when sync B arrives, A's sweep keeps A's own sets plus B's,
        // which are the members by then; files that only A referenced go in B's sweep. The old
        // lists were copied above because the log lines compare them with the new ones.
        m_keptFileNames = sets.files;
        m_keptHlsFolders = sets.hlsFolders;

        co_await clock()->delay(kPruneDelayMs, this);
        if (!self)
            co_return;

        // Offline, a sweep could delete what the screen still has to play from disk.
        QCoro::Task<bool> probe = m_options.networkCheck ? m_options.networkCheck() : hasNetworkFeature();
        const std::optional<bool> online = co_await awaitWithin(std::move(probe), kNetworkCheckLimitMs, clock());
        if (!self)
            co_return;
        // A probe that gives no value counts as offline, so the sweep runs only on a definite yes.
        if (online.value_or(false)) {
            pruneUnreferencedAssets(sets.files, sets.hlsFolders, label);
        } else {
            safePrint(QStringLiteral("🧹 [") + label +
                          QStringLiteral("] Skipping cleanup sweep — offline (kept everything on disk to be safe; will "
                                         "retry on the next assignment sync)"),
                      2);
        }
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❌ [") + label + QStringLiteral("] Error pruning assets: ") +
                          QString::fromUtf8(error.what()),
                      1);
    }
}

// Sorts the files on disk into kept, skipped and marked, deletes the marked ones and then removes
// folders left empty. Returns the number of files deleted; it is 0 without a cache folder and also
// after an exception, even if some files had gone by then.
int AssetManager::pruneUnreferencedAssets(const QStringList &files, const QStringList &hlsFolders, const QString &label)
{
    if (m_cacheFolder.isEmpty())
        return 0;
    const QString tag = QStringLiteral("[") + label + QStringLiteral("] ");
    try {
        // The members may have moved on since the caller computed its lists, so a file named by
        // either side stays.
        const QStringList keepFiles = united(m_keptFileNames, files);
        const QStringList keepFolders = united(m_keptHlsFolders, hlsFolders);
        const Listing listing = listRecursively(m_cacheFolder);

        // Runs parallel to listing.files: the loop below pairs the two by index, so neither may be
        // filtered or sorted on its own. marked and markedRelatives are paired in the same way.
        QStringList relatives;
        for (const QFileInfo &info : listing.files)
            relatives.append(relativeToCache(info.filePath()));
        safePrint(QStringLiteral("📂 ") + tag + QStringLiteral("LOCAL FILES on disk (") +
                      QString::number(relatives.size()) + QStringLiteral("): ") + assetsync::listText(relatives),
                  3);
        safePrint(QStringLiteral("📌 ") + tag + QStringLiteral("ASSETS REFERENCED by current assignment — ") +
                      QString::number(keepFiles.size()) + QStringLiteral(" file(s): ") +
                      assetsync::listText(keepFiles) +
                      (keepFolders.isEmpty() ? QString()
                                             : QStringLiteral(", HLS folders: ") + assetsync::listText(keepFolders)),
                  3);

        const QDateTime now = clock()->now();
        QStringList kept;
        QStringList skipped;
        QList<QFileInfo> marked;
        QStringList markedRelatives;
        for (qsizetype i = 0; i < listing.files.size(); ++i) {
            const QFileInfo &info = listing.files.at(i);
            const QString &relative = relatives.at(i);
            const QString folder = folderOf(relative);
            // The manifest is not referenced by any assignment and has to be spared by name. A
            // folder must match exactly: with "hls/7" in the list, "hls/7/seg1.ts" is kept through
            // its folder, while "hls/70/seg1.ts" is not.
            if (relative == QLatin1String(kManifestFileName) || keepFiles.contains(relative) ||
                (!folder.isEmpty() && keepFolders.contains(folder))) {
                kept.append(relative);
                continue;
            }
            if (assetsync::isTempDownloadFile(relative)) {
                const QDateTime modified = info.lastModified();
                // A temporary file stays while its final key is being downloaded or while it is
                // younger than the grace period; one that fails both tests is a leftover and gets
                // marked. An unreadable time gives age 0, and a time in the future gives a
                // negative age, so both count as young.
                const qint64 age = modified.isValid() ? modified.msecsTo(now) : 0;
                if (m_activeDownloads.contains(assetsync::finalCacheKeyForTempFile(relative)) ||
                    age < kTempFileGraceMs) {
                    skipped.append(relative);
                    continue;
                }
            } else if (m_activeDownloads.contains(relative)) {
                // An active download may concern a file already stored under its final name, so
                // that one is left for a later pass as well.
                skipped.append(relative);
                continue;
            }
            marked.append(info);
            markedRelatives.append(relative);
        }
        safePrint(QStringLiteral("✅ ") + tag + QStringLiteral("FILES TO KEEP (") + QString::number(kept.size()) +
                      QStringLiteral("): ") + assetsync::listText(kept),
                  3);
        safePrint(QStringLiteral("🗑️ ") + tag +
                      QStringLiteral("FILES IDENTIFIED AS UNUSED — marked for deletion (") +
                      QString::number(marked.size()) + QStringLiteral("): ") + assetsync::listText(markedRelatives),
                  3);
        if (!skipped.isEmpty())
            safePrint(QStringLiteral("⏳ ") + tag + QStringLiteral("Skipping ") + QString::number(skipped.size()) +
                          QStringLiteral(" file(s) still mid-download (not deleted this pass): ") +
                          assetsync::listText(skipped),
                      3);

        QStringList deleted;
        QStringList failed;
        for (qsizetype i = 0; i < marked.size(); ++i) {
            const QString path = marked.at(i).filePath();
            QFile file(path);
            if (!file.remove()) {
                failed.append(markedRelatives.at(i));
                LogService::log(QStringLiteral("⚠️ ") + tag + QStringLiteral("Failed to delete ") + path +
                                    QStringLiteral(": ") + file.errorString(),
                                1);
                continue;
            }
            // Reached only once the file is really gone; a file that could not be deleted keeps
            // its records and is considered again by the next sweep.
            forgetFile(markedRelatives.at(i), path);
            deleted.append(markedRelatives.at(i));
        }
        // The manifest is written once for the whole batch, and not at all when the sweep deleted
        // nothing.
        if (!deleted.isEmpty()) {
            appendManifestWrite(QStringLiteral("⚠️ Failed to persist cache manifest after pruning: "));
            // The space is back: a download waiting out a full disk may try at once.
            m_diskFullRetryAtMs = 0;
        }

        // A download may have its folder before its first file is there, and an empty folder would
        // be removed below. An active key "hls/9/seg1.ts" therefore claims "hls/9".
        QSet<QString> claimedFolders;
        for (const QString &key : m_activeDownloads)
            claimedFolders.insert(folderOf(key));
        removeEmptyFolders(listing.folders, [this, &claimedFolders](const QString &folder) {
            return claimedFolders.contains(relativeToCache(folder));
        });

        safePrint(
            QStringLiteral("🧹 ") + tag + QStringLiteral("CLEANUP RESULT — successfully deleted ") +
                QString::number(deleted.size()) + u'/' + QString::number(marked.size()) +
                QStringLiteral(" unused file(s): ") + assetsync::listText(deleted) +
                (failed.isEmpty() ? QString() : QStringLiteral(" — FAILED to delete: ") + assetsync::listText(failed)),
            3);
        return static_cast<int>(deleted.size());
    } catch (const std::exception &error) {
        safePrint(
            QStringLiteral("❌ ") + tag + QStringLiteral("Error pruning assets: ") + QString::fromUtf8(error.what()), 1);
        return 0;
    }
}

// Unlike the sweep, this looks at no keep lists and has no exception for the manifest file, which
// goes with the rest and is written anew from the emptied records at the end. m_keptFileNames and
// m_keptHlsFolders stay as they are, since they describe the assignment and not what is on disk.
void AssetManager::clearOldFiles()
{
    if (m_cacheFolder.isEmpty())
        return;
    try {
        safePrint("🗑️ Clearing old files...", 3);
        const Listing listing = listRecursively(m_cacheFolder);
        int count = 0;
        for (const QFileInfo &info : listing.files) {
            // Compares the path as it stands on disk with the keys of running downloads, so a file
            // stored under such a key is left alone.
            if (m_activeDownloads.contains(relativeToCache(info.filePath())))
                continue;
            QFile file(info.filePath());
            if (!file.remove()) {
                LogService::log(QStringLiteral("⚠️ Failed to delete ") + info.filePath() + QStringLiteral(": ") +
                                    file.errorString(),
                                1);
                continue;
            }
            ++count;
        }
        // No folder is spared on purpose here, but one that still holds a skipped or undeletable
        // file survives, because rmdir fails on it.
        removeEmptyFolders(listing.folders, [](const QString &) { return false; });
        // The records are dropped as a whole instead of through forgetFile() for each file. This
        // has to come before appendManifestWrite(), so that the records are already empty when the
        // write is requested.
        m_completedDownloads.clear();
        m_preparedPaths.clear();
        m_manifestRecords = nlohmann::ordered_json::object();
        m_diskFullRetryAtMs = 0; // room again for a download waiting out a full disk
        appendManifestWrite(QStringLiteral("⚠️ Failed to persist cleared cache manifest: "));
        safePrint(QStringLiteral("✅ Cleared ") + QString::number(count) + QStringLiteral(" files"), 3);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error clearing files: ") + QString::fromUtf8(error.what()), 1);
    }
}
