#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

// The named extras of a source request: the media id, the key under which failures are counted,
// and the raw file the cache falls back to when an optimised rendition cannot be had.
struct MediaUrlOptions {
    QString assetId;
    QString failureKey;
    QString rawFallbackUrl;
    QString rawFallbackFilename;
};

class AssetManager;

// What the main screen asks of the media cache, as one small interface so that tests can watch
// or replace it; the default forwards to the process-wide AssetManager.
class MediaCacheLink {
public:
    virtual ~MediaCacheLink() = default;

    // Prepares the cache once per run; never throws for a missing folder (it logs instead).
    virtual QCoro::Task<> initialize() = 0;
    // The screen's class changed: streamed renditions are fetched again at the new quality.
    virtual void clearHlsCacheForClassificationChange() = 0;
    // Keeps what the assigned object references and sweeps the rest 8 s later while online.
    virtual QCoro::Task<> syncAssignmentAssets(nlohmann::ordered_json assignedObject, QString label) = 0;
    // Where to play path from: a local file or a network address; none only for an empty path.
    virtual QCoro::Task<std::optional<QString>> getAssetUrl(QString path, QString scheme, QString host, QString port,
                                                            bool preload, MediaUrlOptions options = {}) = 0;
    // The complete cached file of that name, else none.
    virtual std::optional<QString> getAsset(const QString &name, const QString &subFolder = QString()) = 0;
    virtual bool isHls(const QString &path) const = 0;
    // The cache's folder once initialize() found it.
    virtual std::optional<QString> cacheFolder() const = 0;
    virtual std::optional<QString> tryGetHlsFolder(const QString &url, const QString &assetId) const = 0;
    // Calls listener with each finished download's name while context lives.
    virtual QMetaObject::Connection onDownloadCompleted(QObject *context,
                                                        std::function<void(const QString &)> listener) = 0;
};

// The media cache itself: the one given, else AssetManager::instance() at each use.
class AssetManagerLink final : public MediaCacheLink {
public:
    explicit AssetManagerLink(AssetManager *manager = nullptr);

    QCoro::Task<> initialize() override;
    void clearHlsCacheForClassificationChange() override;
    QCoro::Task<> syncAssignmentAssets(nlohmann::ordered_json assignedObject, QString label) override;
    QCoro::Task<std::optional<QString>> getAssetUrl(QString path, QString scheme, QString host, QString port,
                                                    bool preload, MediaUrlOptions options = {}) override;
    std::optional<QString> getAsset(const QString &name, const QString &subFolder = QString()) override;
    bool isHls(const QString &path) const override;
    std::optional<QString> cacheFolder() const override;
    std::optional<QString> tryGetHlsFolder(const QString &url, const QString &assetId) const override;
    QMetaObject::Connection onDownloadCompleted(QObject *context,
                                                std::function<void(const QString &)> listener) override;

private:
    AssetManager &cache() const;

    QPointer<AssetManager> m_manager;
};
