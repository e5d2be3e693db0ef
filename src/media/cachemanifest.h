#pragma once

// The ready records of the media cache's manifest ".cache_manifest.json", read without a cache.

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

struct CacheManifestRecord {
    QString key;
    QString path;
    nlohmann::ordered_json record;
};

// The records of a decoded manifest that say "ready" true and whose "path" names an existing
// file inside cacheFolder, in the manifest's order. The manifest is a file on disk: whatever it
// says must not make the player play or delete files elsewhere, so anything else is left out.
QList<CacheManifestRecord> readyManifestRecords(const nlohmann::ordered_json &manifest, const QString &cacheFolder);
