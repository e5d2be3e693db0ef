/*
 * Lists and reads files below one folder for the visitor to pick from. Paths from callers go
 * through resolveInside, which turns them into canonical paths and drops those that end elsewhere.
 * list returns entries whose relative paths can be handed back to list or open, and open answers
 * with either the bytes or a reason for refusal. The object holds just the folder's path, so each
 * call looks at the disk afresh and copes with media being plugged in or removed.
 */
#include "kiosk/kioskfilepicker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

#include <pwd.h>
#include <unistd.h>

#include "core/appconfig.h"

namespace kiosk {

KioskFilePicker::KioskFilePicker(const QString &folder) : m_folder(folder) {}

QString KioskFilePicker::removableMediaFolder()
{
    QString user;
    // getpwuid returns storage that later calls may overwrite, so the name is copied at once.
    if (const passwd *entry = getpwuid(geteuid()))
        user = QString::fromLocal8Bit(entry->pw_name);
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    // The desktop's disk service mounts under /run/media/<user> on some systems, /media/<user> on Debian.
    const QString runMedia = QStringLiteral("/run/media/") + user;
    // Depends on what exists at the time of the call. The second path is returned unchecked, and
    // isAvailable tells whether it is there.
    if (QFileInfo(runMedia).isDir())
        return runMedia;
    return QStringLiteral("/media/") + user;
}

KioskFilePicker KioskFilePicker::fromConfiguration()
{
    return KioskFilePicker(AppConfig::get(QStringLiteral("kioskUploadFolder"), removableMediaFolder()));
}

bool KioskFilePicker::isAvailable() const
{
    return !m_folder.isEmpty() && QFileInfo(m_folder).isDir();
}

std::optional<QString> KioskFilePicker::resolveInside(const QString &relativePath) const
{
    // A null character would end the path early in the system's C calls, so such a path is
    // refused.
    if (m_folder.isEmpty() || relativePath.contains(QChar(0)))
        return std::nullopt;
    const QString root = QFileInfo(m_folder).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    // Symbolic links and ".." are resolved before the test, so neither leads out of the folder.
    const QString target = QFileInfo(QDir(root).filePath(relativePath)).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so a missing file reads as not
    // inside.
    if (target.isEmpty())
        return std::nullopt;
    // The closing slash keeps siblings out: with the root /media/usb, the path /media/usb2/a would
    // otherwise match. A root of "/" already has it.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (target != root && !target.startsWith(prefix))
        return std::nullopt;
    return target;
}

std::vector<KioskFilePicker::Entry> KioskFilePicker::list(const QString &relativeFolder,
                                                          const QStringList &extensions) const
{
    std::vector<Entry> folders;
    std::vector<Entry> files;
    const auto dir = resolveInside(relativeFolder);
    if (!dir || !QFileInfo(*dir).isDir())
        return {};
    const QString root = QFileInfo(m_folder).canonicalFilePath();
    const QFileInfoList infos = QDir(*dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos) {
        const QString relative = QDir(root).relativeFilePath(info.absoluteFilePath());
        // Resolved again for each entry, because a link inside the folder may lead out of it;
        // those and broken links are skipped.
        const auto resolved = resolveInside(relative);
        if (!resolved)
            continue;
        // Kind and size come from the link's target, while the name shown and the extension tested
        // are the entry's own.
        const QFileInfo target(*resolved);
        Entry entry;
        entry.name = info.fileName();
        entry.path = relative;
        if (target.isDir()) {
            entry.isFolder = true;
            folders.push_back(entry);
        } else if (target.isFile() && (extensions.isEmpty() || extensions.contains(fileExtension(info.fileName())))) {
            entry.size = target.size();
            files.push_back(entry);
        }
    }
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

KioskFilePicker::Pick KioskFilePicker::open(const QString &relativePath, qint64 limit) const
{
    Pick pick;
    const auto path = resolveInside(relativePath);
    if (!path) {
        pick.refusal = Refusal::outside;
        return pick;
    }
    const QFileInfo info(*path);
    if (!info.isFile()) {
        pick.refusal = Refusal::notAFile;
        return pick;
    }
    pick.size = info.size();
    if (pick.size > limit) {
        pick.refusal = Refusal::tooLarge;
        return pick;
    }
    if (pick.size == 0) {
        pick.refusal = Refusal::empty;
        return pick;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        pick.refusal = Refusal::unreadable;
        pick.error = file.errorString();
        return pick;
    }
    // The file may have grown since it was measured: never read past the limit.
    QByteArray bytes;
    // Asks for up to one byte more than the limit, in chunks of at most 1 MiB. With a limit of 10,
    // an eleventh byte proves that the file is too large.
    while (bytes.size() <= limit) {
        const QByteArray chunk = file.read(std::min<qint64>(limit + 1 - bytes.size(), 1 << 20));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > limit) {
        pick.refusal = Refusal::tooLarge;
        pick.size = bytes.size();
        return pick;
    }
    if (bytes.isEmpty()) {
        // No bytes can mean a file emptied since it was measured or a failed read; the device's
        // error state tells them apart.
        pick.refusal = file.error() == QFileDevice::NoError ? Refusal::empty : Refusal::unreadable;
        pick.error = file.errorString();
        return pick;
    }
    pick.size = bytes.size();
    pick.file = KioskFile{info.fileName(), std::move(bytes)};
    return pick;
}

qint64 KioskFilePicker::sizeLimitFor(const KioskRequiredField &field)
{
    const auto limit = field.rule(QStringLiteral("MAX_FILE_SIZE"));
    if (!limit)
        return kDefaultSizeLimit;
    // A limit of 0 makes open refuse a file with any content as too large.
    if (*limit <= 0)
        return 0;
    // Fractions round down, so 1048576.9 allows 1048576 bytes. Huge values are capped before the
    // cast could overflow, one below the maximum so that limit + 1 in open still fits.
    return *limit >= 9.0e18 ? std::numeric_limits<qint64>::max() - 1 : static_cast<qint64>(std::floor(*limit));
}

} // namespace kiosk
