#include "schedule/schedulepreload.h"
#include "base/jsontext.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <memory>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "media/assetmanager.h"
#include "media/assetmanager_paths.h"
#include "schedule/schedulemodel.h"

using namespace schedulemedia;

namespace {

// The member when it is a non-empty map, else an empty map.
OrderedJson objectOf(const OrderedJson &holder, const char *key)
{
    const OrderedJson &value = jsonMember(holder, key);
    return value.is_object() ? value : OrderedJson::object();
}

qsizetype listSize(const OrderedJson &holder, const char *key)
{
    const OrderedJson &value = jsonMember(holder, key);
    return value.is_array() ? static_cast<qsizetype>(value.size()) : 0;
}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Takes an in-flight key for as long as the pre-load that holds it runs, also when it fails.
class InFlightKey {
public:
    InFlightKey(QPointer<SchedulePreloader> owner, QString key) : m_owner(std::move(owner)), m_key(std::move(key))
    {
        if (m_owner)
            m_owner->state().preloadsInFlight.insert(m_key);
    }
    ~InFlightKey()
    {
        if (m_owner)
            m_owner->state().preloadsInFlight.remove(m_key);
    }
    InFlightKey(const InFlightKey &) = delete;
    InFlightKey &operator=(const InFlightKey &) = delete;

private:
    QPointer<SchedulePreloader> m_owner;
    QString m_key;
};

struct EagerRun {
    std::vector<OrderedJson> items;
    std::size_t next = 0;
};

QCoro::Task<> eagerWorker(QPointer<SchedulePreloader> owner, std::shared_ptr<EagerRun> run)
{
    while (owner && !owner->isStopped() && run->next < run->items.size()) {
        const OrderedJson item = run->items.at(run->next++);
        try {
            co_await owner->preloadAssetsForItem(item);
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("⚠️ Eager preload failed for ") + ScheduleModel::itemTitle(item) +
                          QStringLiteral(": ") + errorText(error),
                      2);
        }
    }
}

} // namespace

bool ScheduleMediaState::holds(const QString &path)
{
    const auto it = resolvedMediaPaths.constFind(path);
    if (it == resolvedMediaPaths.cend())
        return false;
    if (it.value().startsWith(QLatin1String("http")) || QFileInfo::exists(it.value()))
        return true;
    resolvedMediaPaths.erase(it);
    return false;
}

struct SchedulePreloader::Batches {
    QStringList plainUrls;
    QStringList plainNames;
    QStringList hlsUrls;
    QStringList hlsAssetIds;
    QStringList hlsFailureKeys;
    QStringList hlsRawNames;
    QStringList hlsRawUrls;
};

SchedulePreloader::SchedulePreloader(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
}

SchedulePreloader::~SchedulePreloader() = default;

AssetManager &SchedulePreloader::cache() const
{
    return m_options.cache ? *m_options.cache : AssetManager::instance();
}

Clock *SchedulePreloader::clock() const
{
    return m_options.clock ? m_options.clock : Clock::instance();
}

// ---- the eager pass -----------------------------------------------------------------------

QCoro::Task<> SchedulePreloader::preloadAllScheduleItems(std::vector<OrderedJson> items)
{
    if (items.empty())
        co_return;
    safePrint(QStringLiteral("📥 Eagerly preloading ") + QString::number(items.size()) +
              QStringLiteral(" schedule items (background)..."));
    auto run = std::make_shared<EagerRun>();
    run->items = std::move(items);
    std::vector<QCoro::Task<>> workers;
    workers.reserve(kEagerWorkers);
    for (int i = 0; i < kEagerWorkers; ++i)
        workers.push_back(eagerWorker(QPointer<SchedulePreloader>(this), run));
    for (auto &worker : workers)
        co_await worker;
    safePrint("✅ Eager schedule preload done");
}

QCoro::Task<> SchedulePreloader::preloadAssetsForItem(OrderedJson item)
{
    const OrderedJson object = objectOf(item, "assignedObject");
    if (object.empty())
        co_return;
    const QString title = ScheduleModel::itemTitle(item);
    const QString objectType = readString(item, "objectType");
    safePrint(QStringLiteral("📦 Preloading assets for: ") + title + QStringLiteral(" (") + objectType + u')');
    try {
        if (objectType == QLatin1String("media")) {
            co_await preloadMediaAsset(object);
        } else if (objectType == QLatin1String("playlist")) {
            co_await preloadPlaylistAssets(object);
        } else if (objectType == QLatin1String("template")) {
            co_await preloadTemplateAssets(object);
        } else if (objectType == QLatin1String("widget")) {
            const OrderedJson &id = jsonMember(item, "scheduleItemId");
            const QString scheduleItemId = id.is_null() ? QString() : textForm(id);
            co_await preloadWidgetAsset(object, scheduleItemId);
        } else if (objectType != QLatin1String("web_page")) {
            safePrint(QStringLiteral("⚠️ Unknown object type for preloading: ") + objectType, 2);
        }
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error preloading assets for ") + title + QStringLiteral(": ") + errorText(error),
                  1);
    }
}

// ---- single files -------------------------------------------------------------------------

QCoro::Task<> SchedulePreloader::preloadMediaAsset(OrderedJson object)
{
    if (readString(object, "contentType").toLower().contains(QLatin1String("application"))) {
        co_await preloadDocumentPages(object);
        co_return;
    }
    const QString path = effectivePath(object);
    const QString key = QStringLiteral("media_") + path;
    if (path.isEmpty() || m_state.holds(path) || m_state.preloadsInFlight.contains(key))
        co_return;
    const QPointer<SchedulePreloader> self(this);
    const InFlightKey flight(self, key);

    const QString adjusted = adjustedPath(path);
    const QString name = fileNameOf(adjusted);
    const QString address = buildUrl(adjusted, m_options.server);
    safePrint(QStringLiteral("   🖼️ Preloading media: ") + name);
    AssetManager &media = cache();

    if (AssetManager::isHls(address)) {
        const QString mediaId = readString(object, "mediaId");
        const std::optional<QString> folder = AssetManager::tryGetHlsFolder(address, mediaId);
        std::optional<QString> local =
            folder ? media.getAsset(QLatin1String(AssetManager::kHlsPlaylistName), *folder) : std::nullopt;
        if (!local) {
            HlsCacheOptions options;
            options.failureKey = failureKeyFor(object);
            if (const std::optional<RawFallback> raw = rawFallbackFor(object, m_options.server)) {
                options.rawFallbackUrl = raw->url;
                options.rawFallbackFilename = raw->fileName;
            }
            local = co_await media.cacheHls1080p(address, mediaId, options);
        }
        if (self && local)
            m_state.resolvedMediaPaths.insert(path, *local);
        co_return;
    }

    AssetDownloadOptions background;
    background.background = true;
    const std::optional<QString> file = co_await media.downloadAsset(address, name, background);
    if (file) {
        safePrint(QStringLiteral("     ✅ Media ready: ") + name);
        if (self)
            m_state.resolvedMediaPaths.insert(path, *file);
    }
}

QCoro::Task<> SchedulePreloader::preloadDocumentPages(OrderedJson object)
{
    const OrderedJson &pages = jsonMember(object, "pdfPageImagePaths");
    if (!pages.is_array())
        co_return;
    const QPointer<SchedulePreloader> self(this);
    for (const OrderedJson &page : pages) {
        if (!self)
            co_return;
        const QString pagePath = page.is_null() ? QString() : textForm(page);
        const QString key = QStringLiteral("media_") + pagePath;
        if (pagePath.isEmpty() || m_state.holds(pagePath) || m_state.preloadsInFlight.contains(key))
            continue;
        const InFlightKey flight(self, key);
        const QString name = fileNameOf(pagePath);
        AssetDownloadOptions background;
        background.background = true;
        const std::optional<QString> file =
            co_await cache().downloadAsset(buildUrl(pagePath, m_options.server), name, background);
        if (file) {
            safePrint(QStringLiteral("     ✅ Document page ready: ") + name);
            if (self)
                m_state.resolvedMediaPaths.insert(pagePath, *file);
        }
    }
}

// ---- playlists and templates --------------------------------------------------------------

bool SchedulePreloader::addToBatches(const OrderedJson &object, Batches &batches, const QString &hlsLog,
                                     const QString &plainLog) const
{
    const QString path = effectivePath(object);
    if (object.empty() || path.isEmpty())
        return false;
    const QString adjusted = adjustedPath(path);
    const QString name = fileNameOf(adjusted);
    const QString address = buildUrl(adjusted, m_options.server);
    if (AssetManager::isHls(address)) {
        const std::optional<RawFallback> raw = rawFallbackFor(object, m_options.server);
        batches.hlsUrls.append(address);
        batches.hlsAssetIds.append(readString(object, "mediaId"));
        batches.hlsFailureKeys.append(failureKeyFor(object));
        batches.hlsRawNames.append(raw ? raw->fileName : QString());
        batches.hlsRawUrls.append(raw ? raw->url : QString());
        safePrint(hlsLog + name, 2);
    } else {
        batches.plainUrls.append(address);
        batches.plainNames.append(name);
        safePrint(plainLog + name, 2);
    }
    return true;
}

QCoro::Task<> SchedulePreloader::runBatches(Batches batches)
{
    // Batched files are not remembered: the item views resolve them through the cache, which has them.
    const QPointer<SchedulePreloader> self(this);
    if (!batches.plainUrls.isEmpty())
        co_await cache().preloadAssets(batches.plainUrls, batches.plainNames);
    if (self && !batches.hlsUrls.isEmpty())
        co_await cache().cacheHlsBatch(batches.hlsUrls, batches.hlsAssetIds, batches.hlsFailureKeys,
                                       batches.hlsRawNames, batches.hlsRawUrls);
}

QCoro::Task<> SchedulePreloader::preloadPlaylistAssets(OrderedJson object)
{
    safePrint(QStringLiteral("   🎵 Preloading ") + QString::number(listSize(object, "playlistItems")) +
              QStringLiteral(" playlist items"));
    const QPointer<SchedulePreloader> self(this);
    Batches batches;
    const OrderedJson &entries = jsonMember(object, "playlistItems");
    if (entries.is_array()) {
        for (const OrderedJson &entry : entries) {
            if (!self)
                co_return;
            const OrderedJson child = objectOf(entry, "assignedObject");
            const OrderedJson &typeValue = jsonMember(entry, "objectType");
            const QString type = typeValue.is_null() ? QStringLiteral("media") : textForm(typeValue);
            if (type == QLatin1String("media")) {
                addToBatches(child, batches, QStringLiteral("     ↳ Playlist item (HLS): "),
                             QStringLiteral("     ↳ Playlist item: "));
            } else if (type == QLatin1String("template")) {
                co_await preloadTemplateAssets(child);
            } else if (type == QLatin1String("web_page")) {
                safePrint(QStringLiteral("     ↳ Web page in playlist: ") + readString(child, "name"), 2);
            }
            // A playlist or a widget inside a playlist brings no media of its own here.
        }
    }
    if (self)
        co_await runBatches(std::move(batches));
}

QCoro::Task<> SchedulePreloader::preloadTemplateAssets(OrderedJson object)
{
    safePrint(QStringLiteral("   🎨 Preloading ") + QString::number(listSize(object, "templateElements")) +
              QStringLiteral(" template elements"));
    const QPointer<SchedulePreloader> self(this);
    Batches batches;
    const OrderedJson &elements = jsonMember(object, "templateElements");
    if (elements.is_array()) {
        for (const OrderedJson &element : elements) {
            if (!self)
                co_return;
            const OrderedJson child = objectOf(element, "assignedObject");
            const QString type = readString(element, "elementType");
            if (type == QLatin1String("media") || type == QLatin1String("image") || type == QLatin1String("video")) {
                addToBatches(child, batches, QStringLiteral("     ↳ Template element (HLS): "),
                             QStringLiteral("     ↳ Template element (") + type + QStringLiteral("): "));
            } else if (type == QLatin1String("playlist") && !child.empty()) {
                safePrint(QStringLiteral("     ↳ Nested playlist in template: ") + readString(child, "name"), 2);
                co_await preloadPlaylistAssets(child);
            } else if (type == QLatin1String("template") && !child.empty()) {
                safePrint(QStringLiteral("     ↳ Nested template in template: ") + readString(child, "templateName"),
                          2);
                co_await preloadTemplateAssets(child);
            } else if (type == QLatin1String("web_page")) {
                safePrint(QStringLiteral("     ↳ Web page in template: ") + readString(child, "name"), 2);
            }
        }
    }
    if (self)
        co_await runBatches(std::move(batches));
}

// ---- widgets ------------------------------------------------------------------------------

QCoro::Task<> SchedulePreloader::preloadWidgetAsset(OrderedJson object, QString scheduleItemId)
{
    if (readString(object, "type") != QLatin1String("counter"))
        co_return;
    const QString background = readString(objectOf(object, "config"), "animatedBackgroundImage");
    const QString key = QStringLiteral("widgetbg_") + scheduleItemId;
    if (background.isEmpty() || m_state.widgetBackgroundUrls.contains(scheduleItemId) ||
        m_state.preloadsInFlight.contains(key))
        co_return;
    const QPointer<SchedulePreloader> self(this);
    const InFlightKey flight(self, key);
    safePrint(QStringLiteral("   🖼️ Preloading counter background: ") + background);
    const std::optional<QString> source = co_await cache().getAssetUrl(
        background, m_options.server.scheme, m_options.server.host, m_options.server.port, true);
    if (!source || !self)
        co_return;
    m_state.widgetBackgroundUrls.insert(scheduleItemId, *source);
    m_state.widgetBackgroundIsLocal.insert(scheduleItemId, !assetpaths::isHttpAddress(*source));
    safePrint(QStringLiteral("     ✅ Counter background ready: ") + scheduleItemId);
}

// ---- the look-ahead -----------------------------------------------------------------------

QCoro::Task<> SchedulePreloader::prepareUpcomingSchedules(std::vector<OrderedJson> items,
                                                          std::optional<OrderedJson> currentItem)
{
    safePrint("📥 Preparing upcoming schedules (preloading assets)...");
    const QDateTime now = clock()->now();
    const QPointer<SchedulePreloader> self(this);
    for (const OrderedJson &item : items) {
        if (ScheduleModel::activeScheduleType(item) == 0)
            continue;
        const std::optional<QDateTime> activation = ScheduleModel::findNextActivationFromTime(item, now);
        if (!activation || *activation <= now)
            continue;
        const qint64 lead = now.msecsTo(*activation) / 60000;
        if (lead > kLookAheadMinutes)
            continue;
        safePrint(QStringLiteral("⏳ Preloading assets for schedule: ") + ScheduleModel::itemTitle(item) +
                  QStringLiteral(" (starts in ") + QString::number(lead) + QStringLiteral(" minutes)"));
        co_await preloadAssetsForItem(item);
        if (!self)
            co_return;
    }
    if (currentItem) {
        safePrint(QStringLiteral("🔄 Preloading assets for current item: ") + ScheduleModel::itemTitle(*currentItem));
        co_await preloadAssetsForItem(*currentItem);
    }
}

void SchedulePreloader::resetPreparationClock()
{
    m_lastPreparedAtMs = clock()->monotonicMs() - kPreparationIntervalMs;
}

QCoro::Task<bool> SchedulePreloader::prepareUpcomingIfDue(std::vector<OrderedJson> items,
                                                          std::optional<OrderedJson> currentItem)
{
    const qint64 nowMs = clock()->monotonicMs();
    if (m_lastPreparedAtMs && (nowMs - *m_lastPreparedAtMs) / 60000 < kLookAheadMinutes)
        co_return false;
    m_lastPreparedAtMs = nowMs;
    co_await prepareUpcomingSchedules(std::move(items), std::move(currentItem));
    co_return true;
}
