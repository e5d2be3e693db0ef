/*
 * Converts capability tiers to their names and back, with one switch serving both directions so
 * that they cannot disagree.
 */
#pragma once

#include <QString>

#include <optional>

// The screen's capability class, from weakest to strongest.
enum class ScreenTier { veryLow, low, medium, high, veryHigh, excellent };

inline QString screenTierName(ScreenTier tier)
{
    switch (tier) {
    case ScreenTier::veryLow:
        return QStringLiteral("veryLow");
    case ScreenTier::low:
        return QStringLiteral("low");
    case ScreenTier::medium:
        return QStringLiteral("medium");
    case ScreenTier::high:
        return QStringLiteral("high");
    case ScreenTier::veryHigh:
        return QStringLiteral("veryHigh");
    case ScreenTier::excellent:
        return QStringLiteral("excellent");
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return QStringLiteral("medium");
}

// Exact member names only; anything else is absent.
inline std::optional<ScreenTier> screenTierFromName(const QString &name)
{
    // A new tier has to be added to this list as well as to the switch; otherwise its name could
    // be produced but not read back.
    for (auto t : {ScreenTier::veryLow, ScreenTier::low, ScreenTier::medium, ScreenTier::high, ScreenTier::veryHigh,
                   ScreenTier::excellent}) {
        if (screenTierName(t) == name)
            return t;
    }
    return std::nullopt;
}
