#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <vector>

#include "kiosk/kioskmetrics.h"

namespace kioskscreens {

// Corner radii of a box, clockwise from the top left.
struct Radii {
    double topLeft = 0;
    double topRight = 0;
    double bottomRight = 0;
    double bottomLeft = 0;
    bool operator==(const Radii &) const = default;
    Radii grown(double by) const;
};

// A rectangle with its own radius at each corner, the radii shrunk to fit the sides.
QPainterPath roundedPath(const QRectF &rect, const Radii &radii);

// Blurs an 8-bit alpha image in place with a Gaussian of the given sigma (pixels), separable.
void gaussianBlurAlpha(QImage &image, double sigma);

struct ShadowImage {
    QImage image; // device pixels
    QRectF area;  // where it lies, in the box's coordinates
};

// The CSS outer shadows of a box of `size` with `radii` (the first shadow on top), never showing through
// the box itself, drawn at `scale` device pixels per box pixel. Computed once per size, radii, shadow list
// and scale, then taken from a cache.
ShadowImage outerShadowImage(const QSizeF &size, const Radii &radii, const std::vector<kiosk::KShadow> &shadows,
                             double scale);
// Shadow images made so far (not taken from the cache), for tests.
int outerShadowRenders();

} // namespace kioskscreens
