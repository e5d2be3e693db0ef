#include "render/serverwidgetviews.h"

#include "base/jsontext.h"
#include "serverwidgets/newswidget.h"

using Json = nlohmann::ordered_json;

namespace {

// What the news card reads: the widget object itself, or for a template element the config and the
// layout of its data.
Json newsObject(WidgetContainer container, const ContentArgs &args)
{
    if (container != WidgetContainer::Template)
        return args.object;
    const Json data = readObject(args.object, "elementData");
    Json object = Json::object();
    object["config"] = readObject(data, "config");
    const Json &layout = jsonMember(data, "layoutConfig");
    if (!layout.is_null())
        object["layoutConfig"] = layout;
    return object;
}

QString viewKey(const ContentArgs &args)
{
    return readString(args.detail, "key");
}

} // namespace

ContentViewType newsViewType(WidgetContainer container)
{
    ContentViewType view;
    view.component = NewsWidget::component();
    view.create = [container](const ContentArgs &args) -> QObject * {
        auto *widget = new NewsWidget(newsObject(container, args));
        widget->setViewKey(viewKey(args));
        return widget;
    };
    // A player that hands the same view a new key asks for a new view: it starts over.
    view.update = [container](QObject *controller, const ContentArgs &args) {
        auto *widget = qobject_cast<NewsWidget *>(controller);
        const QString key = viewKey(args);
        if (!widget || key.isEmpty() || key == widget->viewKey())
            return;
        widget->setViewKey(key);
        widget->restart(newsObject(container, args));
    };
    return view;
}
