/*
 * Turns an element's JSON settings into an AnimationConfig, looking keys up through a helper that
 * hides nulls and bringing numbers into int range. A missing key leaves the struct's default in
 * place. A value of the wrong kind throws AnimationConfigError, except for animationLoop, where
 * anything but true means no looping.
 */
#include "media/animationconfig.h"

#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

// Null counts as absent: the designer's tool writes null for a setting it never touched.
const Json *present(const Json &data, const char *key)
{
    if (!data.is_object())
        return nullptr;
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return nullptr;
    // Points into data, so it is good only while data lives unchanged.
    return &*it;
}

// Seconds to whole milliseconds, truncated toward zero; held inside int so that an absurd value
// cannot overflow.
int secondsToMs(const Json &value, const char *key)
{
    if (!value.is_number())
        throw AnimationConfigError(std::string(key) + " is not a number");
    // 1.2345 s gives 1234 ms. The limits are compared as doubles because converting an
    // out-of-range double to int is undefined.
    const double ms = std::trunc(value.get<double>() * 1000.0);
    if (ms >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (ms <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(ms);
}

int clampedInt(const Json &value)
{
    // Unsigned values are handled apart: one above the int64 range would turn negative if read as
    // signed.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v > std::uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(v);
    }
    const auto v = value.get<std::int64_t>();
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

} // namespace

AnimationConfig AnimationConfig::fromJson(const nlohmann::ordered_json &elementData)
{
    AnimationConfig config;
    if (const Json *name = present(elementData, "animationName")) {
        if (!name->is_string())
            throw AnimationConfigError("animationName is not a text");
        config.animationName = QString::fromStdString(name->get<std::string>());
    }

    const Json *loop = present(elementData, "animationLoop");
    const bool looping = loop && loop->is_boolean() && loop->get<bool>();

    std::optional<int> count;
    // Checked even when looping is off, so a text here throws either way.
    if (const Json *value = present(elementData, "animationLoopCount")) {
        if (!value->is_number_integer())
            throw AnimationConfigError("animationLoopCount is not an integer");
        count = clampedInt(*value);
    }
    if (looping) {
        // Loop with count 3 keeps 3; loop without a count is infinite; without loop the count is
        // dropped.
        config.animationLoopCount = count;
        config.infinite = !count.has_value();
    }

    if (const Json *duration = present(elementData, "animationDuration"))
        config.durationMs = secondsToMs(*duration, "animationDuration");
    if (const Json *delay = present(elementData, "animationDelay"))
        config.delayMs = secondsToMs(*delay, "animationDelay");
    return config;
}
