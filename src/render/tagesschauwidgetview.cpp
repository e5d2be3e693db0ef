#include "render/serverwidgetviews.h"

#include "base/jsontext.h"
#include "serverwidgets/tagesschau_newswidget.h"

ContentViewType tagesschauViewType(WidgetContainer container)
{
    ContentViewType view;
    view.component = Tagesschau_NewsWidget::component();
    // The containers hand the widget object; a template's element is read from its element data.
    view.create = [container](const ContentArgs &args) -> QObject * {
        if (container == WidgetContainer::Template)
            return new Tagesschau_NewsWidget(readObject(args.object, "elementData"));
        return new Tagesschau_NewsWidget(args.object);
    };
    // The settings are read once when the view starts; a rebuild under the same key keeps it running.
    view.update = [](QObject *, const ContentArgs &) {};
    return view;
}
