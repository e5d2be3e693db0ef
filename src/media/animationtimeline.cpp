#include "media/animationtimeline.h"

#include <algorithm>

#include "media/animationeffects.h"

AnimationTimeline AnimationTimeline::from(const AnimationConfig &config)
{
    AnimationTimeline t;
    t.exit = AnimationEffects::isExit(config.animationName);
    const bool counted = config.animationLoopCount.has_value() && *config.animationLoopCount > 0;
    t.controllerDriven = t.exit || config.infinite || counted;
    if (t.controllerDriven) {
        t.infinite = config.infinite;
        t.delayMs = std::max(0, config.delayMs);
        t.plays = counted ? *config.animationLoopCount : 1;
    }
    t.durationMs = std::max(0, config.durationMs);
    return t;
}

double AnimationTimeline::clockAt(qint64 elapsedMs) const
{
    const double rest = controllerDriven && exit ? 0.0 : 1.0;
    if (elapsedMs < delayMs)
        return 0;
    const qint64 playing = elapsedMs - delayMs;
    // A play that takes no time is over as soon as it starts; an endless loop of them would spin
    // without ever showing a frame, so it rests at the end instead.
    if (durationMs <= 0)
        return infinite ? 1.0 : rest;
    if (!infinite && playing >= qint64(plays) * durationMs)
        return rest;
    return double(playing % durationMs) / double(durationMs);
}

bool AnimationTimeline::finishedAt(qint64 elapsedMs) const
{
    if (elapsedMs < delayMs)
        return false;
    if (durationMs <= 0)
        return true;
    return !infinite && elapsedMs - delayMs >= qint64(plays) * durationMs;
}
