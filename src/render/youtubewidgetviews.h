#pragma once

#include <QString>

#include "render/widgetdispatch.h"

// The YouTube list of a widget (full screen, playlist, schedule) or of a template element, and the
// template's HDMI input element.

// type "youtube": the list from the widget's config; "No videos configured" without usable videos.
WidgetView youtubeWidgetView(const WidgetViewRequest &request, const QString &pr);
// elementType "youtube" or "pictureinpicture".
WidgetView youtubeOrHdmiElementView(const nlohmann::ordered_json &element);

// Registers "element:youtube" and "element:pictureinpicture".
void registerYoutubeAndHdmiElements();
