/*
 * Binds the lift controller to its QML view: the controller is made from its container's object
 * and started at once, and later changes go to the same running controller.
 */
#include "render/serverwidgetviews.h"

#include "base/jsontext.h"
#include "serverwidgets/koneelevatorwidget.h"

using Json = nlohmann::ordered_json;

namespace {

// A template element hands the display its element's config and reference only.
Json liftObject(WidgetContainer container, const Json &object)
{
    if (container != WidgetContainer::Template)
        return object;
    Json lift = Json::object();
    lift["config"] = jsonMember(jsonMember(object, "elementData"), "config");
    lift["publishedRefId"] = jsonMember(object, "publishedRefId");
    return lift;
}

} // namespace

ContentViewType koneElevatorViewType(WidgetContainer container)
{
    ContentViewType view;
    view.component = QUrl(QStringLiteral("qrc:/Vitrana/Serverwidgets/KoneElevatorView.qml"));
    view.create = [container](const ContentArgs &args) -> QObject * {
        auto *lift = new KoneElevatorWidget(liftObject(container, args.object));
        lift->start();
        return lift;
    };
    // Narrows the object the same way as create does, so the controller meets one shape of object
    // for as long as it lives in this container.
    view.update = [container](QObject *controller, const ContentArgs &args) {
        if (auto *lift = qobject_cast<KoneElevatorWidget *>(controller))
            lift->update(liftObject(container, args.object));
    };
    return view;
}
