#pragma once

#include <QByteArray>

// How often the costly drawing work ran: SVG plans and pictures, blurs, gradient, shadow and frame
// paints, picture uploads, video frames and window frames. The bench probe prints them so that the
// benchmarks can show that nothing cached is drawn again per frame. Safe from any thread; one
// relaxed atomic add each, cheap enough to stay on in production.
namespace rendercounters {

enum class Counter {
    frames,         // window frames drawn
    svgPlans,       // blur plans built (parse and layer pictures)
    svgDraws,       // SVG texts drawn into pixels, plain or composed
    blurs,          // Gaussian blur passes
    gradientPaints, // element frames or template backgrounds painted with a gradient
    shadowPaints,   // element shadows painted
    framePaints,    // element frames or template backgrounds painted without a gradient
    pictureUploads, // decoded pictures made into textures
    videoFrames,    // new video frames drawn into the scene
    webPageLoads,   // generated pages handed to a web view (animated texts, HTML boxes)
    liveDataShown,  // fetched replies that live-data widgets put on screen
    menuBoards,     // menu boards built
    menuMeasured,   // measured pages a menu board put on screen
    menuTurns,      // page turns of a menu board begun
};

void add(Counter counter);
long long value(Counter counter);
// "frames=… svg-plans=… …", every counter in the order above.
QByteArray summary();

} // namespace rendercounters
