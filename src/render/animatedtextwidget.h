#pragma once

#include "render/widgetdispatch.h"

// The animated text of a widget ("animatedtext" in any container) or of a template's "animatedtext"
// element, as the widget dispatch hands it to its container. pr: the widget's reference in its keys.
WidgetView animatedTextWidget(const WidgetViewRequest &request, const QString &pr);
