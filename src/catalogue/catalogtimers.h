#pragma once

#include <QtGlobal>

#include <climits>

namespace catalog {

// The longest interval a timer of the clock runs: longer settings are held here rather than
// wrapping round into a short one.
inline constexpr qint64 kMaxTimerMs = INT_MAX;

// Whole seconds as a timer interval: 0 for none or less, at most kMaxTimerMs.
inline qint64 secondsToTimerMs(qint64 seconds)
{
    if (seconds <= 0)
        return 0;
    if (seconds > kMaxTimerMs / 1000)
        return kMaxTimerMs;
    return seconds * 1000;
}

} // namespace catalog
