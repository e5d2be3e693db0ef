/*
 * Filters a decoded cache manifest down to the entries that can be used, checking each record's
 * fields and then its file on disk.
 */
#include "media/cachemanifest.h"

#include <QFileInfo>

#include "media/assetmanager_paths.h"

QList<CacheManifestRecord> readyManifestRecords(const nlohmann::ordered_json &manifest, const QString &cacheFolder)
{
    QList<CacheManifestRecord> out;
    if (!manifest.is_object())
        return out;
    for (auto it = manifest.begin(); it != manifest.end(); ++it) {
        const nlohmann::ordered_json &record = it.value();
        if (!record.is_object())
            continue;
        const auto ready = record.find("ready");
        const auto pathValue = record.find("path");
        // Only a JSON true counts; 1 or "true" is skipped, and the type tests keep get from
        // throwing.
        if (ready == record.end() || !ready->is_boolean() || !ready->get<bool>())
            continue;
        if (pathValue == record.end() || !pathValue->is_string())
            continue;
        const QString path = QString::fromStdString(pathValue->get<std::string>());
        // A path naming a folder fails isFile as well.
        if (path.isEmpty() || !QFileInfo(path).isFile() || !assetpaths::isInside(cacheFolder, path))
            continue;
        out.append({QString::fromStdString(it.key()), path, record});
    }
    return out;
}
