#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// An element's animation settings, as its data gives them.
struct AnimationConfig {
    QString animationName = QStringLiteral("none");
    int durationMs = 1000;
    int delayMs = 0;
    bool infinite = false;
    std::optional<int> animationLoopCount;

    // Throws AnimationConfigError when a value has the wrong kind (a text where a number is due).
    static AnimationConfig fromJson(const nlohmann::ordered_json &elementData);
    bool operator==(const AnimationConfig &) const = default;
};

class AnimationConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
