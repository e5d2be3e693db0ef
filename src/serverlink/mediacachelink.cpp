#include "serverlink/mediacachelink.h"

#include "media/assetmanager.h"

AssetManagerLink::AssetManagerLink(AssetManager *manager) : m_manager(manager) {}

// Without a manager from the constructor the shared instance is used. It is looked up at each
// call, so building the link does not touch it.
AssetManager &AssetManagerLink::cache() const
{
    return m_manager ? *m_manager : AssetManager::instance();
}

QCoro::Task<> AssetManagerLink::initialize()
{
    return cache().initialize();
}

void AssetManagerLink::clearHlsCacheForClassificationChange()
{
    cache().clearHlsCacheForClassificationChange();
}

QCoro::Task<> AssetManagerLink::syncAssignmentAssets(nlohmann::ordered_json assignedObject, QString label)
{
    return cache().syncAssignmentAssets(std::move(assignedObject), std::move(label));
}

QCoro::Task<std::optional<QString>> AssetManagerLink::getAssetUrl(QString path, QString scheme, QString host,
                                                                  QString port, bool preload, MediaUrlOptions options)
{
    // The link and the manager have separate option types, so the fields are copied one by one; a
    // new option has to be added here as well.
    AssetUrlOptions named;
    named.assetId = options.assetId;
    named.failureKey = options.failureKey;
    named.rawFallbackUrl = options.rawFallbackUrl;
    named.rawFallbackFilename = options.rawFallbackFilename;
    return cache().getAssetUrl(std::move(path), std::move(scheme), std::move(host), std::move(port), preload,
                               std::move(named));
}

std::optional<QString> AssetManagerLink::getAsset(const QString &name, const QString &subFolder)
{
    return cache().getAsset(name, subFolder);
}

bool AssetManagerLink::isHls(const QString &path) const
{
    return AssetManager::isHls(path);
}

std::optional<QString> AssetManagerLink::tryGetHlsFolder(const QString &url, const QString &assetId) const
{
    return AssetManager::tryGetHlsFolder(url, assetId);
}

QMetaObject::Connection AssetManagerLink::onDownloadCompleted(QObject *context,
                                                              std::function<void(const QString &)> listener)
{
    // Qt drops the connection when context is destroyed; the returned handle lets the caller end
    // it sooner.
    return QObject::connect(&cache(), &AssetManager::downloadCompleted, context,
                            [listener = std::move(listener)](const QString &name) { listener(name); });
}

std::optional<QString> AssetManagerLink::cacheFolder() const
{
    return cache().cacheFolder();
}
