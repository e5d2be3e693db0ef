/*
 * Completes server paths into addresses, supplies the default device location and holds the
 * process-wide registry of views by type. Libraries add their views with registerView();
 * containers look them up with find() and use placeholder() when it returns null.
 */
#include "render/contentview.h"

#include "core/identitymanager.h"
#include "render/contentplaceholder.h"

QString ServerConnection::baseUrl() const
{
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + port;
}

QString ServerConnection::completeServerPath(const QString &path) const
{
    if (path.isEmpty() || path.startsWith(QLatin1String("http")))
        return path;
    return baseUrl() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

std::optional<nlohmann::ordered_json> ContentEnvironment::deviceLocation() const
{
    return IdentityManager::instance().get_deviceLocationMap();
}

ContentViewRegistry &ContentViewRegistry::instance()
{
    static ContentViewRegistry registry;
    return registry;
}

void ContentViewRegistry::registerView(const QString &type, ContentViewType view)
{
    // A second registration for the same type replaces the first.
    m_views.insert(type, std::move(view));
}

// The pointer refers into the hash, so use or copy the entry before another view is registered.
const ContentViewType *ContentViewRegistry::find(const QString &type) const
{
    const auto it = m_views.constFind(type);
    return it == m_views.cend() ? nullptr : &it.value();
}

ContentViewType ContentViewRegistry::placeholder() const
{
    return {ContentPlaceholder::component(),
            [](const ContentArgs &args) -> QObject * { return new ContentPlaceholder(args); },
            [](QObject *controller, const ContentArgs &args) {
                if (auto *placeholder = qobject_cast<ContentPlaceholder *>(controller))
                    placeholder->update(args);
            }};
}
