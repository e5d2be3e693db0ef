/*
 * Describes an HTML box for the view system: which component draws it, how its controller is made
 * and updated, and which settings and key it gets in each container. html5WidgetView picks the key
 * and wraps html5View, whose create and update functions both go through html5WidgetSettings, so a
 * new box and an updated one read the object the same way. html5ElementFraming and the template
 * settings share elementBackground, so the frame and the box inside it get one colour.
 */
#include "render/html5widgetview.h"

#include "base/jsontext.h"
#include "base/appfunctions.h"
#include "core/csscolors.h"
#include "render/contentdispatcher.h"
#include "render/sidebargestures.h"
#include "render/templateclass.h"

using Json = nlohmann::ordered_json;

namespace {

QColor elementBackground(const Json &element)
{
    const Json data = readObject(element, "elementData");
    const Json layout = widgetLayoutConfig(jsonMember(data, "layoutConfig"));
    return readColour(jsonMember(layout, "backgroundColor"), Qt::white, QStringLiteral("html backgroundColor"));
}

ContentViewType html5View(WidgetContainer container)
{
    ContentViewType view;
    view.component = Html5WidgetRenderer::component();
    // Captures the container by value, as these functions run after html5View has returned.
    view.create = [container](const ContentArgs &args) -> QObject * {
        return new Html5WidgetRenderer(html5WidgetSettings(container, args.object));
    };
    view.update = [container](QObject *controller, const ContentArgs &args) {
        if (auto *html = qobject_cast<Html5WidgetRenderer *>(controller))
            html->setSettings(html5WidgetSettings(container, args.object));
    };
    return view;
}

} // namespace

Html5WidgetSettings html5WidgetSettings(WidgetContainer container, const Json &object)
{
    const bool template_ = container == WidgetContainer::Template;
    const bool fullScreen = container == WidgetContainer::Dispatch;
    // A template element keeps its config one level deeper, under elementData; the other
    // containers have it on the object itself.
    const Json config =
        template_ ? readObject(readObject(object, "elementData"), "config") : readObject(object, "config");
    Html5WidgetSettings settings;
    settings.htmlCode = readString(config, "htmlCode", fullScreen ? QStringLiteral("<h1>Hello World</h1>") : QString());
    settings.showScrollbars = readBool(config, "showScrollbars", false);
    // A fit in the config counts only in Dispatch: the same object in a playlist is shown with
    // "contain" whatever its config says.
    settings.fit = fullScreen ? readString(config, "fit", QStringLiteral("contain")) : QStringLiteral("contain");
    settings.scale = readDouble(config, "scale", 100);
    settings.background = template_ ? elementBackground(object)
                                    : widgetColours(widgetLayoutConfig(jsonMember(object, "layoutConfig"))).background;
    settings.showLoadingScreen = readBool(config, "showLoadingScreen", true);
    settings.loadingMessage = readString(config, "loadingMessage", QStringLiteral("Loading..."));
    // The default turns on the container, here and for openNewWindows: a config without the key
    // gives false in Dispatch and true in Template, Playlist and Schedule.
    settings.allowInteraction = readBool(config, "allowInteraction", !fullScreen);
    settings.openNewWindows = readBool(config, "openNewWindows", !fullScreen);
    settings.autoPlayMedia = readBool(config, "autoPlayMedia", true);
    settings.runInteractiveCode = readBool(config, "runInteractiveCode", true);
    if (fullScreen) {
        settings.onDoubleTap = [] {
            safePrint(QStringLiteral("🟢🟢🟢 DOUBLE TAP DETECTED on HTML widget!"), 3);
            openSidebarFromContent();
        };
    }
    return settings;
}

WidgetView html5WidgetView(const WidgetViewRequest &request)
{
    WidgetView view;
    view.type = html5View(request.container);
    view.objectType = QStringLiteral("html");
    switch (request.container) {
    case WidgetContainer::Dispatch:
    case WidgetContainer::Schedule:
        view.key = QStringLiteral("html_") + keyText(request.object, "publishedRefId");
        break;
    case WidgetContainer::Playlist:
        // Without a stableKey function every HTML item of a playlist gets the same key.
        view.key = request.stableKey ? request.stableKey(QStringLiteral("html")) : QStringLiteral("playlist_html");
        break;
    case WidgetContainer::Template:
        view.key = QStringLiteral("html_") + keyText(request.object, "templateElementId");
        break;
    }
    return view;
}

ElementFraming html5ElementFraming(const ContentArgs &args)
{
    ElementFraming framing;
    framing.background = elementBackground(args.object);
    return framing;
}
