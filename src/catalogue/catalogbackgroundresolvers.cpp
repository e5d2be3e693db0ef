/*
 * Builds the lookups that turn a theme's background path into a location a view can open. Each
 * factory returns a callable that starts a coroutine: one asks a content environment, the other
 * two ask the asset cache and fall back to the server address. A lookup that throws is logged and
 * becomes either that fallback or no answer.
 */
#include "catalogue/catalogbackgroundresolvers.h"

#include <QObject>
#include <QPointer>

#include <exception>

#include "base/appfunctions.h"
#include "media/assetmanager.h"

namespace catalog {

namespace {

// The error must not be null, since rethrowing a null exception_ptr is undefined; the callers pass
// one they have just caught.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// guarded tells an environment that was never a QObject from one that has been destroyed, as alive
// is null in both cases. An unguarded environment must outlive the lookups made on it.
QCoro::Task<std::optional<QString>> lookUpInEnvironment(ContentEnvironment *environment, QPointer<QObject> alive,
                                                        bool guarded, QString path, bool isVideo)
{
    // An environment that is gone answers nothing; the board then keeps its fill.
    if (!environment || (guarded && !alive))
        co_return std::nullopt;
    std::exception_ptr failure;
    try {
        co_return co_await environment->getElementData(backgroundMediaRecord(path, isVideo), QStringLiteral("media"));
    } catch (...) {
        failure = std::current_exception();
    }
    safePrint(QStringLiteral("❌ Catalog background lookup failed for ") + path + QStringLiteral(": ") +
                  errorText(failure),
              1);
    co_return std::nullopt;
}

// The references stay valid across the wait because the callers await this task while holding the
// values in their own coroutine frames.
QCoro::Task<std::optional<QString>> cachedLocation(const ServerConnection &server, const AssetUrlLookup &lookup,
                                                   const QString &path)
{
    if (lookup)
        co_return co_await lookup(path, server.scheme, server.host, server.port, true);
    co_return co_await AssetManager::instance().getAssetUrl(path, server.scheme, server.host, server.port, true);
}

QCoro::Task<std::optional<QString>> resolveForPlaylist(ServerConnection server, AssetUrlLookup lookup, QString path)
{
    // A relative path gets its slash before both the lookup and the fallback, so "media/a.png" is
    // looked up as "/media/a.png" and falls back to the base URL followed by that.
    if (!path.startsWith(QLatin1String("http")) && !path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    const QString fallback = path.startsWith(QLatin1String("http")) ? path : server.baseUrl() + path;
    std::exception_ptr failure;
    try {
        const std::optional<QString> location = co_await cachedLocation(server, lookup, path);
        // An empty location counts as a miss, just like no location.
        if (location && !location->isEmpty())
            co_return location;
        co_return fallback;
    } catch (...) {
        failure = std::current_exception();
    }
    safePrint(QStringLiteral("⚠️ Catalog background resolve failed for ") + path + QStringLiteral(": ") +
                  errorText(failure),
              1);
    co_return fallback;
}

QCoro::Task<std::optional<QString>> resolveForSchedule(ServerConnection server, AssetUrlLookup lookup, QString path)
{
    if (path.isEmpty())
        co_return std::nullopt;
    // Only the fallback uses the completed address; the lookup gets the path as it came, unlike in
    // resolveForPlaylist().
    const QString address = server.completeServerPath(path);
    std::exception_ptr failure;
    try {
        const std::optional<QString> location = co_await cachedLocation(server, lookup, path);
        if (location && !location->isEmpty())
            co_return location;
        co_return address;
    } catch (...) {
        failure = std::current_exception();
    }
    safePrint(QStringLiteral("❌ _getElementData error: ") + errorText(failure), 1);
    co_return address;
}

} // namespace

nlohmann::ordered_json backgroundMediaRecord(const QString &path, bool isVideo)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["filePath"] = path.toStdString();
    record["mediaType"] = isVideo ? "video" : "image";
    record["name"] = "ProductsCatalog background";
    return record;
}

BackgroundLocationLookup environmentBackgroundResolver(ContentEnvironment *environment)
{
    // A null environment also ends up unguarded, and the lookup's own null test then answers
    // nothing.
    auto *object = dynamic_cast<QObject *>(environment);
    return [environment, alive = QPointer<QObject>(object), guarded = object != nullptr](QString path, bool isVideo) {
        return lookUpInEnvironment(environment, alive, guarded, std::move(path), isVideo);
    };
}

BackgroundLocationLookup playlistBackgroundResolver(ServerConnection server, AssetUrlLookup lookup)
{
    // The server and lookup are copied into the coroutine's frame, so a running lookup survives
    // the destruction of this callable. The kind is ignored.
    return [server = std::move(server), lookup = std::move(lookup)](QString path, bool) {
        return resolveForPlaylist(server, lookup, std::move(path));
    };
}

BackgroundLocationLookup scheduleBackgroundResolver(ServerConnection server, AssetUrlLookup lookup)
{
    return [server = std::move(server), lookup = std::move(lookup)](QString path, bool) {
        return resolveForSchedule(server, lookup, std::move(path));
    };
}

} // namespace catalog
