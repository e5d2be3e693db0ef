#pragma once

#include "base/jsontext.h"

// The per-screen adjustments of a portrait design: room at the foot for a clock at the bottom
// centre, and the conversion to the 1920 x 1080 landscape canvas with its two-column split.
namespace kiosk {

// Lengths beyond this many canvas pixels are no geometry anyone designed: they read as absent, so a
// typing slip (a margin of 1e9) cannot push a screen's items off the canvas.
inline constexpr double kMaxDesignLength = 100000;

// The number at a dotted path when it is a length within kMaxDesignLength, else the fallback.
double designLength(const OrderedJson &value, const char *path, double fallback = 0);

// The design with room at the foot for the step's clock when it is on (the JSON true) at exactly
// "bottom"; otherwise the design unchanged.
OrderedJson withRoomForClock(const OrderedJson &design, const OrderedJson &clock);

// The design converted to the landscape canvas: foot lifted by 840, titles kept to the start column,
// the list in the end column (or below the heading when the portrait list sat close under it), and
// the split written to layout.split.
OrderedJson landscapeDesign(const OrderedJson &design);

} // namespace kiosk
