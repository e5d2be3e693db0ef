#pragma once

#include <QtGlobal>

#include "media/animationconfig.h"

// How an effect's clock (0..1) moves over the time since its element was first shown.
//
// Self-started (a plain entrance or attention effect): one play at once, no delay, then it rests at
// the end. Controller-driven (an exit, an endless loop, or a counted loop of at least one play): the
// delay once, then the plays, each restarting at 0; after the last the clock rests at 1, or at 0 for
// an exit, so the element shows again as it was before it left.
struct AnimationTimeline {
    bool controllerDriven = false;
    bool exit = false;
    bool infinite = false;
    qint64 delayMs = 0;
    qint64 durationMs = 1000;
    int plays = 1;

    static AnimationTimeline from(const AnimationConfig &config);

    double clockAt(qint64 elapsedMs) const;
    // Nothing moves any more from this moment on.
    bool finishedAt(qint64 elapsedMs) const;
    bool operator==(const AnimationTimeline &) const = default;
};
