#include "render/animatedtextwidget.h"

#include "base/jsontext.h"
#include "render/contentdispatcher.h"
#include "render/sidebargestures.h"
#include "widgets/animatedcanvas.h"
#include "widgets/animatedtext.h"

using Json = nlohmann::ordered_json;

namespace {

ContentViewType canvasView(const AnimatedTextView &view, bool pointerOverlay)
{
    ContentViewType type;
    type.component = AnimatedCanvas::component();
    type.create = [view, pointerOverlay](const ContentArgs &) -> QObject * {
        AnimatedCanvas::Options options;
        if (pointerOverlay) {
            options.pressStarted = &startSidebarLongPress;
            options.pressEnded = &cancelSidebarLongPress;
        }
        return new AnimatedCanvas(view, std::move(options));
    };
    // The same key keeps the canvas: it reloads only when the page text changed.
    type.update = [view](QObject *controller, const ContentArgs &) {
        if (auto *canvas = qobject_cast<AnimatedCanvas *>(controller))
            canvas->setView(view);
    };
    return type;
}

WidgetView templateElement(const WidgetViewRequest &request)
{
    const Json data = readObject(request.object, "elementData");
    const QString key = QStringLiteral("animatedtext_") + keyText(request.object, "templateElementId");
    WidgetView widget;
    widget.objectType = QStringLiteral("animatedtext");
    widget.key = key;
    widget.page = Qt::transparent;
    AnimatedTextReading reading;
    reading.lenient = true;
    reading.curvedLoopSize = 11;
    if (const std::optional<AnimatedTextView> view = readAnimatedText(data, key, reading)) {
        widget.type = canvasView(*view, false);
        return widget;
    }
    widget.key = key + QStringLiteral("_unsupported");
    widget.supported = false;
    widget.type.component = AnimatedTextNotice::component();
    widget.type.create = [](const ContentArgs &) -> QObject * {
        return new AnimatedTextNotice(QStringLiteral("Unsupported animation variant"));
    };
    return widget;
}

} // namespace

WidgetView animatedTextWidget(const WidgetViewRequest &request, const QString &pr)
{
    if (request.container == WidgetContainer::Template)
        return templateElement(request);

    const Json config = readObject(request.object, "config");
    const QString variant = readString(config, "animationVariant");
    WidgetView widget;
    widget.objectType = QStringLiteral("animatedtext");
    AnimatedTextReading reading;
    switch (request.container) {
    case WidgetContainer::Dispatch:
        widget.key = QStringLiteral("animatedtext_") + pr;
        widget.page = Qt::white;
        break;
    case WidgetContainer::Playlist:
        widget.key = request.stableKey ? request.stableKey(variant) : QStringLiteral("playlist_") + variant;
        reading.logCurvedLoop = true;
        break;
    case WidgetContainer::Schedule:
    case WidgetContainer::Template:
        widget.key = QStringLiteral("animatedtext_") + pr;
        reading.curvedLoopSize = 11;
        break;
    }
    // The dispatch has shown the unsupported variant's message before it comes here.
    const std::optional<AnimatedTextView> view = readAnimatedText(config, widget.key, reading);
    if (view)
        widget.type = canvasView(*view, request.container == WidgetContainer::Dispatch);
    return widget;
}
