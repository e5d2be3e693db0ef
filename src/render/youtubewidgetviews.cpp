/*
 * Builds the YouTube and HDMI input views, both as full widgets and as template elements. The
 * settings are read once into player options that the view's create callback carries with it.
 * Registered template elements come in through a widget host, which asks the common widget table
 * and is led back here to the element builder, so elements follow the same path as other widgets.
 */
#include "render/youtubewidgetviews.h"

#include "base/jsontext.h"
#include "render/contentdispatcher.h"
#include "render/sidebargestures.h"
#include "render/templateclass.h"
#include "render/widgethost.h"
#include "widgets/hdmiinputelement.h"
#include "widgets/youtubepagecontroller.h"
#include "widgets/youtubeplaylistplayer.h"

using Json = nlohmann::ordered_json;

namespace {

// Strict on purpose of the type: the text "true", the number 1 or a missing key all count as
// false.
bool exactlyTrue(const Json &map, const char *key)
{
    if (!map.is_object())
        return false;
    const auto it = map.find(key);
    return it != map.end() && *it == Json(true);
}

// Shared by all YouTube containers, which differ in key, page and the object holding the settings.
// There is no update callback, so changed options take effect through a newly created player.
WidgetView youtubeView(const Json &settings, const QString &key, const QColor &page)
{
    YoutubePlaylistPlayer::Options options;
    options.key = key;
    // Settings that are no object are passed on as a JSON null, and an object without videos as an
    // empty array.
    options.videos = youtubeVideosFrom(settings.is_object() ? settings.value("videos", Json::array()) : Json());
    options.loop = exactlyTrue(settings, "loop");
    options.mute = exactlyTrue(settings, "mute");
    options.relatedFromSameChannel = exactlyTrue(settings, "relatedFromSameChannel");
    options.origin = youtubePrivacyOrigin();
    // The view takes the pointer: a long press on it still opens the sidebar.
    options.pointerDown = &startSidebarLongPress;
    options.pointerUp = &cancelSidebarLongPress;

    WidgetView view;
    // Without videos the view only says so, on no page of its own.
    view.page = options.videos.empty() ? QColor(Qt::transparent) : page;
    view.type.component = YoutubePlaylistPlayer::component();
    // The options are captured by value, since the player is created after this function has
    // returned.
    view.type.create = [options](const ContentArgs &) -> QObject * { return new YoutubePlaylistPlayer(options); };
    view.objectType = QStringLiteral("youtube");
    view.key = key;
    return view;
}

// Puts black behind the HDMI element's box; the other framing values keep their defaults.
ElementFraming hdmiFraming(const ContentArgs &)
{
    ElementFraming framing;
    framing.background = QColor(Qt::black);
    return framing;
}

// Turns the host's arguments into a template request. The element pointer is passed along, as
// builders further on read the box and readiness from it.
WidgetView templateElementView(const ContentArgs &args)
{
    WidgetViewRequest request;
    request.container = WidgetContainer::Template;
    request.object = args.object;
    request.element = args.element;
    return widgetView(request);
}

} // namespace

// Chooses the key by container: reference 9 gives "youtube_9" full screen and "schedule_youtube_9"
// in a schedule. A playlist uses its stable key, which does not depend on the reference.
WidgetView youtubeWidgetView(const WidgetViewRequest &request, const QString &pr)
{
    const Json config = readObject(request.object, "config");
    switch (request.container) {
    case WidgetContainer::Dispatch:
        return youtubeView(config, QStringLiteral("youtube_") + pr, Qt::black);
    case WidgetContainer::Playlist:
        return youtubeView(config,
                           request.stableKey ? request.stableKey(QStringLiteral("YouTube"))
                                             : QStringLiteral("playlist_YouTube"),
                           Qt::black);
    case WidgetContainer::Schedule:
    case WidgetContainer::Template:
        break;
    }
    return youtubeView(config, QStringLiteral("schedule_youtube_") + pr, Qt::black);
}

// Expects one of the two element types; whatever is not pictureinpicture is built as YouTube. The
// YouTube settings lie directly in elementData here, not in a config below it, and the page is
// transparent so that the canvas shows through.
WidgetView youtubeOrHdmiElementView(const Json &element)
{
    const QString id = keyText(element, "templateElementId");
    if (readString(element, "elementType") == QLatin1String("pictureinpicture")) {
        WidgetView view;
        view.type.component = HdmiInputElement::component();
        view.type.create = [](const ContentArgs &) -> QObject * { return new HdmiInputElement(); };
        view.objectType = QStringLiteral("pictureinpicture");
        view.key = QStringLiteral("hdmi_input_") + id;
        view.page = Qt::black;
        return view;
    }
    return youtubeView(readObject(element, "elementData"), QStringLiteral("youtube_") + id, Qt::transparent);
}

void registerYoutubeAndHdmiElements()
{
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    registry.registerView(QStringLiteral("element:youtube"), widgetHostView(&templateElementView));
    // A second host view, so that the framing set on it does not reach the YouTube element.
    ContentViewType hdmi = widgetHostView(&templateElementView);
    hdmi.framing = &hdmiFraming;
    registry.registerView(QStringLiteral("element:pictureinpicture"), std::move(hdmi));
}
