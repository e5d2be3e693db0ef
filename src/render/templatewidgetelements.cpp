#include "render/templatewidgetelements.h"

#include "base/jsontext.h"
#include "render/contentdispatcher.h"
#include "render/elementstyle.h"
#include "render/html5widgetview.h"
#include "render/serverwidgetviews.h"
#include "render/templateclass.h"
#include "render/templateelementcontext.h"
#include "render/widgethost.h"
#include "render/youtubewidgetviews.h"

using Json = nlohmann::ordered_json;

namespace {

Json playlistOf(const Json &element)
{
    return readObject(element, "assignedObject");
}

// Elements whose view the widget dispatch chooses from the element map.
WidgetView templateWidgetView(const ContentArgs &args)
{
    WidgetViewRequest request;
    request.container = WidgetContainer::Template;
    request.object = args.object;
    request.element = args.element;
    return widgetView(request);
}

WidgetView playlistElementView(const ContentArgs &args)
{
    // The playlist player is offered by its own library; the registry is asked when the element is
    // built, after start-up has registered it.
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    const ContentViewType *player = registry.find(QStringLiteral("playlist"));
    WidgetView view;
    view.type = player ? *player : registry.placeholder();
    view.objectType = QStringLiteral("playlist");
    view.key = playlistElementKey(args.object);
    Json playlist = playlistOf(args.object);
    if (!playlist.contains("playlistItems") || !playlist.at("playlistItems").is_array())
        playlist["playlistItems"] = Json::array();
    view.object = std::move(playlist);
    view.page = Qt::transparent;
    return view;
}

ElementFraming transparentFraming(const ContentArgs &)
{
    ElementFraming framing;
    framing.background = QColor(Qt::transparent);
    return framing;
}

ElementFraming tableFraming(const ContentArgs &args)
{
    ElementFraming framing;
    const double scale = args.element ? args.element->box.designScale : 1.0;
    framing.style =
        ElementStyle::of(readObject(args.object, "elementData"), Qt::transparent, Qt::transparent, true, scale);
    framing.background = QColor(Qt::transparent);
    return framing;
}

ElementFraming selfPlacedFraming(const ContentArgs &)
{
    ElementFraming framing;
    framing.selfPlaced = true;
    return framing;
}

} // namespace

QString playlistElementKey(const Json &element)
{
    return QStringLiteral("template_playlist_") + keyText(element, "templateElementId") + QLatin1Char('_') +
           keyText(playlistOf(element), "playlistId");
}

SharedWebViewParams webPageElementParams(const ContentArgs &args)
{
    const Json data = readObject(args.object, "elementData");
    SharedWebViewParams params;
    params.assignedObject = readObject(data, "config");
    params.scheme = args.server.scheme;
    params.address = args.server.host;
    params.port = args.server.port;
    const std::optional<QString> id = Templateclass::elementIdOf(args.object);
    params.named.key = QStringLiteral("template_web_page_") + id.value_or(QString());
    if (const TemplateElementContext *element = args.element) {
        const ElementBox &box = element->box;
        params.named.top = box.top;
        params.named.left = box.left;
        params.named.width = box.width;
        params.named.height = box.height;
        params.named.rotationRadians = box.rotationRadians;
        params.named.flipHorizontal = box.flipH;
        params.named.flipVertical = box.flipV;
    }
    // The element's animation settings, read where the element's own are.
    params.named.animationConfig = data;
    return params;
}

void registerTemplateWidgetElements()
{
    ContentViewRegistry &registry = ContentViewRegistry::instance();

    ContentViewType playlist = widgetHostView(&playlistElementView);
    playlist.framing = &transparentFraming;
    registry.registerView(QStringLiteral("element:playlist"), std::move(playlist));

    ContentViewType webPage;
    webPage.component = SharedWebViewController::component();
    webPage.create = [](const ContentArgs &args) -> QObject * {
        SharedWebViewParams params = webPageElementParams(args);
        return buildSharedWebViewWidget(std::move(params.assignedObject), params.scheme, params.address, params.port,
                                        std::move(params.named));
    };
    webPage.update = [](QObject *controller, const ContentArgs &args) {
        if (auto *web = qobject_cast<SharedWebViewController *>(controller))
            web->update(webPageElementParams(args));
    };
    webPage.framing = &selfPlacedFraming;
    registry.registerView(QStringLiteral("element:web_page"), std::move(webPage));

    ContentViewType table = widgetHostView([](const ContentArgs &args) {
        WidgetViewRequest request;
        request.container = WidgetContainer::Template;
        request.object = args.object;
        request.element = args.element;
        return widgetView(request);
    });
    table.framing = &tableFraming;
    registry.registerView(QStringLiteral("element:table"), std::move(table));
    registerYoutubeAndHdmiElements();

    registry.registerView(QStringLiteral("element:animatedtext"), widgetHostView(&templateWidgetView));
    ContentViewType html = widgetHostView(&templateWidgetView);
    html.framing = &html5ElementFraming;
    registry.registerView(QStringLiteral("element:html"), std::move(html));

    // The live-data widgets, each framed as its own view says (the stock cards take their background).
    for (const char *type : {"news", "tagesschaunews", "stock", "weather", "restaurantorder", "koneelevatorwidget"}) {
        ContentViewType element = widgetHostView(&templateWidgetView);
        if (std::optional<ContentViewType> own = serverWidgetType(QString::fromLatin1(type), WidgetContainer::Template))
            element.framing = own->framing;
        registry.registerView(QStringLiteral("element:") + QLatin1String(type), std::move(element));
    }
}
