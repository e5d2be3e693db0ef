#pragma once

#include <QColor>

#include <optional>

#include "render/elementstyle.h"

// How a template element's frame holds the content a builder made.
struct ElementFraming {
    // False: the element takes no space and draws nothing (neither framed nor placed).
    bool placed = true;
    // An explicit fill: no gradient is drawn. None: the style's fill, or the element's gradient.
    std::optional<QColor> background;
    // None: the style the element's data gives with the defaults.
    std::optional<ElementStyle> style;
};
