/*
 * Keeps one process-wide atomic tally per Counter value, which add() raises and value() and
 * summary() read without a lock.
 */
#include "base/rendercounters.h"

#include <array>
#include <atomic>

namespace rendercounters {

namespace {

// Entry i labels the enumerator with value i, so order and length must follow Counter: menuTurns
// is 13, the last of 14. The length also sizes the tally array, which is indexed unchecked.
constexpr std::array<const char *, 14> kNames{"frames",          "svg-plans",      "svg-draws",       "blurs",
                                              "gradient-paints", "shadow-paints",  "frame-paints",    "picture-uploads",
                                              "video-frames",    "web-page-loads", "live-data-shown", "menu-boards",
                                              "menu-measured",   "menu-turns"};

std::array<std::atomic<long long>, kNames.size()> &counters()
{
    // Zeroed on the first call, which the language makes thread-safe.
    static std::array<std::atomic<long long>, kNames.size()> values{};
    return values;
}

} // namespace

void add(Counter counter)
{
    counters()[static_cast<size_t>(counter)].fetch_add(1, std::memory_order_relaxed);
}

long long value(Counter counter)
{
    return counters()[static_cast<size_t>(counter)].load(std::memory_order_relaxed);
}

QByteArray summary()
{
    QByteArray text;
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (i > 0)
            text += ' ';
        // Each tally is loaded separately, so counts added meanwhile may show in later entries
        // only.
        text += QByteArray(kNames[i]) + '=' + QByteArray::number(counters()[i].load(std::memory_order_relaxed));
    }
    return text;
}

} // namespace rendercounters
