#pragma once

#include <nlohmann/json.hpp>

#include "render/contentview.h"
#include "render/widgetdispatch.h"
#include "widgets/html5widget.h"

// The HTML box as each container builds it: its inputs with that container's defaults, its key and its
// double tap (only a full-screen box opens the technician's sidebar).
Html5WidgetSettings html5WidgetSettings(WidgetContainer container, const nlohmann::ordered_json &object);
WidgetView html5WidgetView(const WidgetViewRequest &request);

// A template's HTML element is framed in its background colour.
ElementFraming html5ElementFraming(const ContentArgs &args);
