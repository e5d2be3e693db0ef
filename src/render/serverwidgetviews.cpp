/*
 * Turns a live-data widget's type name into the view that shows it. Both public functions rest on
 * one table of types and builders: serverWidgetType runs the matching builder for a given
 * container, and serverWidgetElementView calls it for a template element and adds the type and
 * key. A type outside the table, or a builder whose view names no component, gives an empty
 * result.
 */
#include "render/serverwidgetviews.h"

#include "base/jsontext.h"
#include "render/contentdispatcher.h"

using Json = nlohmann::ordered_json;

namespace {

using Builder = ContentViewType (*)(WidgetContainer);

Builder builderFor(const QString &type)
{
    struct Row {
        const char *type;
        Builder builder;
    };
    static const Row rows[] = {
        {"news", newsViewType},
        {"tagesschaunews", tagesschauViewType},
        {"stock", stockViewType},
        {"weather", weatherViewType},
        {"restaurantorder", orderStatusViewType},
        {"koneelevatorwidget", koneElevatorViewType},
    };
    for (const Row &row : rows) {
        if (type == QLatin1String(row.type))
            return row.builder;
    }
    return nullptr;
}

// The element's reference, else its template element id, else nothing.
QString referenceOrElementId(const Json &element)
{
    for (const char *key : {"publishedRefId", "templateElementId"}) {
        if (!jsonMember(element, key).is_null())
            return keyText(element, key);
    }
    return {};
}

// The type leads the key, so elements of different types that share an id stay apart. With
// publishedRefId "12" and templateElementId "7", a news element gets "news_12" but a stock element
// gets "stock_7", because the stock, weather and tagesschaunews keys leave the reference out.
QString elementKey(const QString &type, const Json &element)
{
    const QString elementId =
        jsonMember(element, "templateElementId").is_null() ? QString() : keyText(element, "templateElementId");
    if (type == QLatin1String("tagesschaunews"))
        return QStringLiteral("TagesschauNews") + elementId;
    if (type == QLatin1String("stock") || type == QLatin1String("weather"))
        return type + QLatin1Char('_') + elementId;
    return type + QLatin1Char('_') + referenceOrElementId(element);
}

} // namespace

std::optional<ContentViewType> serverWidgetType(const QString &type, WidgetContainer container)
{
    const Builder builder = builderFor(type);
    if (!builder)
        return std::nullopt;
    ContentViewType view = builder(container);
    // A view without a component is reported just like an unknown type, so a caller has a single
    // empty result to handle.
    if (view.component.isEmpty())
        return std::nullopt;
    return view;
}

std::optional<WidgetView> serverWidgetElementView(const WidgetViewRequest &request)
{
    const QString type = readString(request.object, "elementType");
    std::optional<ContentViewType> own = serverWidgetType(type, WidgetContainer::Template);
    if (!own)
        return std::nullopt;
    WidgetView view;
    view.type = std::move(*own);
    view.objectType = type;
    view.key = elementKey(type, request.object);
    return view;
}
