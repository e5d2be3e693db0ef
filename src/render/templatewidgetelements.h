#pragma once

#include <nlohmann/json.hpp>

#include "render/contentview.h"
#include "render/sharedwebview.h"

// The template elements that hold a whole view of their own: a playlist playing in its box, a web
// page placed on the canvas, and a table.

// What a web page element hands its view: the element's `config` as the page's settings, and the
// element's box as the page's place on the canvas.
SharedWebViewParams webPageElementParams(const ContentArgs &args);

// "template_playlist_" + templateElementId + "_" + the playlist's playlistId.
QString playlistElementKey(const nlohmann::ordered_json &element);

// Registers "element:playlist", "element:web_page", "element:table", "element:animatedtext" and "element:html".
void registerTemplateWidgetElements();
