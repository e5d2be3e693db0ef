#include "schedule/scheduleitemviews.h"
#include "base/jsontext.h"

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "media/assetmanager.h"
#include "render/templatecontent.h"
#include "schedule/galleryitems.h"
#include "schedule/schedulemediapaths.h"
#include "schedule/schedulemediaview.h"
#include "schedule/schedulepreload.h"

namespace {

bool isLocal(const QString &source)
{
    return !source.startsWith(QLatin1String("http"));
}

ContentViewType errorView(const QString &message)
{
    ContentViewType view;
    view.component = QUrl(QStringLiteral("qrc:/Vitrana/Schedule/ScheduleErrorView.qml"));
    view.create = [message](const ContentArgs &) { return new PlaylistErrorMessage(message); };
    return view;
}

// The context a media item's view reads, from what the schedule player handed the view.
ScheduleMediaContext mediaContext(const ContentArgs &args)
{
    ScheduleMediaContext context;
    context.server = {args.server.scheme, args.server.host, args.server.port};
    context.tracker = args.tracker;
    context.scheduleId = readString(args.detail, "scheduleId");
    QPointer<ScheduleItemEnvironment> environment(dynamic_cast<ScheduleItemEnvironment *>(args.environment));
    context.resolve = [environment](const OrderedJson &object) {
        return environment ? environment->resolveMediaPathSync(object) : QString();
    };
    return context;
}

ContentViewType scheduleMediaView()
{
    ContentViewType view;
    view.component = ScheduleMediaView::component();
    view.create = [](const ContentArgs &args) -> QObject * {
        return new ScheduleMediaView(jsonMember(args.detail, "item"), mediaContext(args));
    };
    view.update = [](QObject *controller, const ContentArgs &args) {
        if (auto *media = qobject_cast<ScheduleMediaView *>(controller))
            media->update(jsonMember(args.detail, "item"));
    };
    return view;
}

// The schedule's reading of the widget table; the view itself comes from the widget dispatch.
ContentViewType widgetItemView(const OrderedJson &object, ContentArgs &args)
{
    safePrint(QStringLiteral("🎯 Rendering widget content"), 3);
    safePrint(QStringLiteral("   Widget data: ") + textForm(object), 3);
    if (readString(object, "type") == QLatin1String("weather")) {
        const OrderedJson &location = jsonMember(jsonMember(object, "config"), "location");
        const bool device = jsonMember(location, "useDeviceLocation") == OrderedJson(true);
        safePrint(device ? QStringLiteral("🌐 Weather widget using device location")
                         : QStringLiteral("🌐 Weather widget using specified location"),
                  1);
    }
    return playerWidgetView(WidgetContainer::Schedule, object, args);
}

} // namespace

ScheduleItemEnvironment::ScheduleItemEnvironment(SchedulePreloader *preloader, std::function<AssetManager &()> cache,
                                                 QObject *parent)
    : QObject(parent), m_preloader(preloader), m_cache(std::move(cache))
{
}

QString ScheduleItemEnvironment::resolveMediaPathSync(const OrderedJson &object)
{
    const QString path = schedulemedia::effectivePath(object);
    if (path.isEmpty() || !m_preloader)
        return QString();
    ScheduleMediaState &state = m_preloader->state();
    if (state.holds(path))
        return state.resolvedMediaPaths.value(path);
    const QString key = QStringLiteral("media:") + path;
    if (!m_inFlight.contains(key)) {
        m_inFlight.insert(key);
        UncaughtErrors::runDetached(
            [](QPointer<ScheduleItemEnvironment> self, OrderedJson item, QString inFlightKey) -> QCoro::Task<> {
                std::optional<QString> source;
                try {
                    source = co_await self->resolveElementData(item);
                } catch (const std::exception &) {
                    // resolveElementData reports its own failures.
                }
                if (!self)
                    co_return;
                self->m_inFlight.remove(inFlightKey);
                // Queued: a cache that answers at once would otherwise rebuild the view inside the
                // build that asked, which then overwrites the file with the server address.
                if (source && !source->isEmpty() && isLocal(*source))
                    QMetaObject::invokeMethod(
                        self, [self] { Q_EMIT self->localFileResolved(); }, Qt::QueuedConnection);
            }(this, object, key));
    }
    return schedulemedia::buildUrl(path, m_preloader->server());
}

QCoro::Task<std::optional<QString>> ScheduleItemEnvironment::resolveElementData(OrderedJson object)
{
    const QPointer<ScheduleItemEnvironment> self(this);
    const QString path = schedulemedia::effectivePath(object);
    if (path.isEmpty() || !m_preloader)
        co_return std::nullopt;
    const schedulemedia::ServerAddress server = m_preloader->server();
    ScheduleMediaState &state = m_preloader->state();
    const QString held = state.holds(path) ? state.resolvedMediaPaths.value(path) : QString();
    if (!held.isEmpty() && isLocal(held)) {
        safePrint(QStringLiteral("⚡ Using pre-resolved local path: ") + held, 1);
        co_return held;
    }
    try {
        safePrint(QStringLiteral("🔍 Getting media: ") + path, 1);
        AssetUrlOptions options;
        options.assetId = readString(object, "mediaId");
        options.failureKey = schedulemedia::failureKeyFor(object);
        if (const auto fallback = schedulemedia::rawFallbackFor(object, server)) {
            options.rawFallbackFilename = fallback->fileName;
            options.rawFallbackUrl = fallback->url;
        }
        std::optional<QString> source =
            co_await m_cache().getAssetUrl(path, server.scheme, server.host, server.port, true, options);
        if (!self || !m_preloader)
            co_return source;
        if (!source || source->isEmpty())
            source = schedulemedia::buildUrl(path, server);
        QHash<QString, QString> &resolved = m_preloader->state().resolvedMediaPaths;
        if (isLocal(*source)) {
            safePrint(QStringLiteral("✅ Using cached file: ") + *source, 1);
            resolved.insert(path, *source);
        } else {
            safePrint(QStringLiteral("🎬 Streaming from network (caching in background): ") + *source, 1);
            // Held as a network source, so that the finished download finds the path and the
            // player rebuilds with the file.
            resolved.insert(path, *source);
        }
        co_return source;
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ _getElementData error: ") + QString::fromUtf8(error.what()), 1);
        const QString filePath = readString(object, "filePath");
        if (filePath.isEmpty())
            co_return std::nullopt;
        co_return schedulemedia::buildUrl(filePath, server);
    }
}

QCoro::Task<std::optional<QString>> ScheduleItemEnvironment::getElementData(nlohmann::ordered_json item, QString)
{
    const QString source = resolveMediaPathSync(item);
    if (source.isEmpty())
        co_return std::nullopt;
    co_return source;
}

QCoro::Task<QStringList> ScheduleItemEnvironment::resolvePdfPageUrls(nlohmann::ordered_json item)
{
    QStringList pages;
    const OrderedJson &paths = jsonMember(item, "pdfPageImagePaths");
    if (!paths.is_array())
        co_return pages;
    for (const OrderedJson &page : paths) {
        OrderedJson single = OrderedJson::object();
        single["filePath"] = page.is_string() ? page : OrderedJson(textForm(page).toStdString());
        const QString source = resolveMediaPathSync(single);
        if (!source.isEmpty())
            pages << source;
    }
    co_return pages;
}

QString scheduleItemContentId(const OrderedJson &item)
{
    const QString type = readString(item, "objectType");
    const OrderedJson &object = jsonMember(item, "assignedObject");
    QString id;
    if (type == QLatin1String("media"))
        id = readString(object, "mediaId");
    else if (type == QLatin1String("web_page"))
        id = readString(object, "webPageId");
    else if (type == QLatin1String("template"))
        id = readString(object, "templateId");
    else if (type == QLatin1String("playlist"))
        id = readString(object, "playlistId");
    else if (type == QLatin1String("schedule"))
        id = readString(object, "scheduleId");
    else if (type == QLatin1String("widget")) {
        id = readString(object, "publishedRefId");
        if (id.isEmpty())
            id = readString(object, "widgetId");
    }
    if (!id.isEmpty())
        return id;
    const QString itemId = readString(item, "scheduleItemId");
    return (itemId.isEmpty() ? QStringLiteral("unknown") : itemId) + u'_' + type;
}

ContentViewType scheduleItemViewType(const OrderedJson &item, ContentArgs &args)
{
    const QString type = readString(item, "objectType");
    const OrderedJson &object = jsonMember(item, "assignedObject");
    args.objectType = type;
    args.object = object.is_object() ? object : OrderedJson::object();
    if (!object.is_object())
        return errorView(QStringLiteral("No content assigned to schedule item"));
    safePrint(QStringLiteral("🎯 Rendering schedule item: ") + type, 3);
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    if (type == QLatin1String("media")) {
        args.detail = OrderedJson::object();
        args.detail["item"] = item;
        return scheduleMediaView();
    }
    if (type == QLatin1String("web_page")) {
        const ContentViewType *found = registry.find(type);
        return found ? *found : registry.placeholder();
    }
    if (type == QLatin1String("playlist"))
        return galleryItemsView();
    if (type == QLatin1String("template"))
        return templateContentView({.fillArea = true, .byZIndex = false, .hexBackgroundOnly = true});
    if (type == QLatin1String("widget"))
        return widgetItemView(object, args);
    return errorView(QStringLiteral("Unknown content type: ") + type);
}

ContentViewType playerWidgetView(WidgetContainer container, const OrderedJson &object, ContentArgs &args,
                                 std::function<QString(const QString &kind)> stableKey)
{
    WidgetViewRequest request;
    request.container = container;
    request.object = object;
    request.stableKey = std::move(stableKey);
    request.nowMs = Clock::instance()->nowMsSinceEpoch();
    WidgetView view = widgetView(request);
    args.objectType = view.objectType;
    if (!args.detail.is_object())
        args.detail = OrderedJson::object();
    // The key a widget view keeps its state under across rebuilds.
    args.detail["key"] = view.key.toStdString();
    return view.type;
}
