/*
 * Describes the order status board as a content view with a component, a creator and an updater.
 * Both lambdas capture the container kind and reshape the incoming object through the same helper,
 * so a refreshed board reads the same shape as a new one.
 */
#include "render/serverwidgetviews.h"

#include "base/jsontext.h"
#include "serverwidgets/orderstatuswidget.h"

using Json = nlohmann::ordered_json;

namespace {

// The board reads an assigned object: the widget object itself, or for a template element its
// config, layout and reference.
Json boardObject(WidgetContainer container, const Json &object)
{
    if (container != WidgetContainer::Template)
        return object;
    const Json data = readObject(object, "elementData");
    const Json &config = jsonMember(data, "config");
    Json board = Json::object();
    // A config that is not an object becomes {}, while layoutConfig is passed on as found.
    board["config"] = config.is_object() ? config : Json::object();
    board["layoutConfig"] = jsonMember(data, "layoutConfig");
    // The reference is read from the element itself, beside elementData rather than inside it.
    board["publishedRefId"] = jsonMember(object, "publishedRefId");
    return board;
}

} // namespace

ContentViewType orderStatusViewType(WidgetContainer container)
{
    ContentViewType view;
    view.component = OrderStatusWidget::component();
    view.create = [container](const ContentArgs &args) -> QObject * {
        return new OrderStatusWidget(boardObject(container, args.object));
    };
    view.update = [container](QObject *controller, const ContentArgs &args) {
        if (auto *board = qobject_cast<OrderStatusWidget *>(controller))
            board->update(boardObject(container, args.object));
    };
    return view;
}
