#pragma once

#include <optional>

#include "render/contentview.h"
#include "render/widgetdispatch.h"

// The live-data widgets' views, one builder per widget type, each in a file of its own. A builder
// whose view has no component yet leaves the neutral panel in its place.
ContentViewType newsViewType(WidgetContainer container);
ContentViewType tagesschauViewType(WidgetContainer container);
ContentViewType stockViewType(WidgetContainer container);
ContentViewType weatherViewType(WidgetContainer container);
ContentViewType orderStatusViewType(WidgetContainer container);
ContentViewType koneElevatorViewType(WidgetContainer container);

// The view of a live-data widget type shown by the main screen, a playlist or a schedule (the
// container has worked out its key); none for other types.
std::optional<ContentViewType> serverWidgetType(const QString &type, WidgetContainer container);
// A template's live-data element with the element's own key; none for other element types.
std::optional<WidgetView> serverWidgetElementView(const WidgetViewRequest &request);
