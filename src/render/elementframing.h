#pragma once

#include <QColor>

#include <optional>

#include "render/elementstyle.h"

// How a template element's frame holds the content a builder made.
struct ElementFraming {
    // False: the element takes no space and draws nothing (neither framed nor placed).
    bool placed = true;
    // The content places itself on the whole template box (a web page on a canvas): no frame, and the
    // element's placement, turn, mirroring and fade are left to it.
    bool selfPlaced = false;
    // An explicit fill: no gradient is drawn. None: the style's fill, or the element's gradient.
    std::optional<QColor> background;
    // None: the style the element's data gives with the defaults.
    std::optional<ElementStyle> style;
};
