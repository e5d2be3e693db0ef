/*
 * Turns collected hardware, GPU, display and thermal signals into a score from 0 to 100, a tier
 * and a quality limit. Each sub-score is clamped on its own, then weighted and summed; the sum
 * picks a tier and the tier picks a policy. Quality takes a second path, where display, rendering,
 * thermal state, decoder and policy each give a ceiling and the lowest wins whatever the score.
 * classify joins both paths into a new profile, and effectiveProfile later lays an override tier's
 * policy over it. No state is kept between calls.
 */
#include "capability/screencapabilityscorer.h"

#include <algorithm>

namespace {

const ScreenCapabilityConfig &config()
{
    return ScreenCapabilityConfig::defaults();
}

double clampScore(double value)
{
    return std::clamp(value, 0.0, 100.0);
}

} // namespace

double ScreenCapabilityScorer::cpuScore(const HardwareSnapshot &hardware)
{
    const auto &c = config();
    // The cast keeps the division in floating point. Half of fullScoreLogicalCores gives 50, more
    // than the full count is cut to 100, and an absent count gives 0.
    const double coreScore =
        hardware.logicalCoreCount
            ? clampScore(static_cast<double>(*hardware.logicalCoreCount) / c.fullScoreLogicalCores * 100.0)
            : 0.0;
    // Without a benchmark the core score stands alone, so a timeout is not counted as a benchmark
    // of 0.
    if (!hardware.cpuBenchmarkScore)
        return coreScore;
    // The two shares add up to 1. With a core share of 0.6, a core score of 50 and a benchmark of
    // 100 would give 30 + 40 = 70.
    return clampScore(coreScore * c.coreShareOfCpuScore +
                      clampScore(*hardware.cpuBenchmarkScore) * (1.0 - c.coreShareOfCpuScore));
}

double ScreenCapabilityScorer::ramScore(const HardwareSnapshot &hardware)
{
    const auto &c = config();
    if (!hardware.totalRamBytes)
        return 0.0;
    // The divisor below, so the full-score and zero-score limits must differ.
    const double span = static_cast<double>(c.fullScoreRamBytes - c.zeroScoreRamBytes);
    // Linear between the two limits: with limits of 2 GB and 10 GB, 6 GB would give 50. Clamping
    // before the penalty means that memory beyond the full-score limit cannot absorb it: critical
    // pressure then still leaves 60.
    double score = clampScore(static_cast<double>(*hardware.totalRamBytes - c.zeroScoreRamBytes) / span * 100.0);
    // ScreenCapabilitySignalCollector sets the level to unknown, which takes the default branch
    // and costs nothing.
    switch (hardware.memoryPressureLevel) {
    case MemoryPressureLevel::moderate:
        score -= 15;
        break;
    case MemoryPressureLevel::critical:
        score -= 40;
        break;
    default:
        break;
    }
    // The penalty can push the score below zero, as in 10 - 40 = -30, which becomes 0 here.
    return clampScore(score);
}

// Adds points per confirmed ability. An unset flag counts as false, so what was not measured earns
// nothing.
double ScreenCapabilityScorer::gpuScore(const GpuRenderingProfile &gpu)
{
    const auto &c = config();
    double score = 0;
    if (gpu.hardwareRenderingEnabled.value_or(false))
        score += c.hardwareRenderingPoints;
    // The same condition lifts the ceiling in renderingMaximumQuality; keep the two in step.
    if (gpu.probeRan && gpu.singleSurfaceStable.value_or(false))
        score += c.singleSurfacePoints;
    if (gpu.multiSurfaceStable.value_or(false))
        score += c.multiSurfacePoints;
    return clampScore(score);
}

// Scores the class from displayMaximumQuality, so score and ceiling rest on the same pixel limits.
// 4K earns no more than 1080p.
double ScreenCapabilityScorer::displayScore(const DisplayProfile &display)
{
    switch (displayMaximumQuality(display)) {
    case VideoQuality::low:
        return 40;
    case VideoQuality::hd720:
        return 70;
    case VideoQuality::fullHd1080:
    case VideoQuality::full4K:
        return 100;
    }
    // Reached only by a value outside the cases above, which then scores like low.
    return 40;
}

double ScreenCapabilityScorer::thermalScore(const ThermalProfile &thermal)
{
    const auto &c = config();
    double score = c.thermalUnknownScore;
    switch (thermal.thermalState) {
    case ThermalState::nominal:
        score = c.thermalNominalScore;
        break;
    case ThermalState::fair:
        score = c.thermalFairScore;
        break;
    case ThermalState::serious:
        score = c.thermalSeriousScore;
        break;
    case ThermalState::critical:
        score = c.thermalCriticalScore;
        break;
    case ThermalState::unknown:
        break;
    }
    // Taken off after the state has set the score, so it applies to an unknown state too; the
    // clamp below stops it at 0.
    if (thermal.lowPowerMode)
        score -= c.lowPowerPenalty;
    return clampScore(score);
}

// Each sub-score lies in 0 to 100, so a weight is the share of points it can add: 80 at a weight
// of 0.25 adds 20. Changing a weight moves machines across the tier limits in tierForScore.
double ScreenCapabilityScorer::weightedScore(const DisplayProfile &display, const GpuRenderingProfile &gpu,
                                             const HardwareSnapshot &hardware, const ThermalProfile &thermal)
{
    const auto &c = config();
    // The decoder term is 0 here: there is no decoder probe on this platform.
    return cpuScore(hardware) * c.cpuWeight + ramScore(hardware) * c.ramWeight + 0.0 + gpuScore(gpu) * c.gpuWeight +
           displayScore(display) * c.displayWeight + thermalScore(thermal) * c.thermalWeight;
}

VideoQuality ScreenCapabilityScorer::displayMaximumQuality(const DisplayProfile &display)
{
    const auto &c = config();
    // The shorter side makes rotation irrelevant: 1920x1080 and 1080x1920 both compare 1080.
    const qint64 shorter = std::min(display.physicalWidthPx, display.physicalHeightPx);
    if (shorter < c.hd720MinPx)
        return VideoQuality::low;
    // This limit is inclusive, while fullHd1080BelowPx is exclusive: a side equal to it is already
    // full4K.
    if (shorter <= c.hd720MaxPx)
        return VideoQuality::hd720;
    if (shorter < c.fullHd1080BelowPx)
        return VideoQuality::fullHd1080;
    return VideoQuality::full4K;
}

VideoQuality ScreenCapabilityScorer::combineMaximumQuality(VideoQuality decoder, VideoQuality display,
                                                           VideoQuality rendering, VideoQuality thermal,
                                                           VideoQuality policyMaximum)
{
    // Starts at the policy maximum and can only go down, so the order of the ceilings does not
    // matter.
    VideoQuality result = policyMaximum;
    for (VideoQuality q : {decoder, display, rendering, thermal, VideoQuality::full4K})
        result = VideoQualityOrdering::lower(result, q);
    return result;
}

VideoQuality ScreenCapabilityScorer::renderingMaximumQuality(const GpuRenderingProfile &gpu)
{
    // An unset stability flag counts as unstable and gives hd720.
    return gpu.probeRan && gpu.singleSurfaceStable.value_or(false) ? VideoQuality::fullHd1080 : VideoQuality::hd720;
}

VideoQuality ScreenCapabilityScorer::thermalMaximumQuality(const ThermalProfile &thermal)
{
    switch (thermal.thermalState) {
    case ThermalState::serious:
        return VideoQuality::hd720;
    case ThermalState::critical:
        return VideoQuality::low;
    // Covers nominal, fair and unknown, so a machine without a thermal reading is not capped.
    default:
        return VideoQuality::full4K;
    }
}

// Tests from the top down with inclusive limits, so the limits must fall from excellent to low. A
// score exactly on a limit gets the higher tier.
ScreenTier ScreenCapabilityScorer::tierForScore(double score)
{
    const auto &c = config();
    if (score >= c.excellentTierMinScore)
        return ScreenTier::excellent;
    if (score >= c.veryHighTierMinScore)
        return ScreenTier::veryHigh;
    if (score >= c.highTierMinScore)
        return ScreenTier::high;
    if (score >= c.mediumTierMinScore)
        return ScreenTier::medium;
    if (score >= c.lowTierMinScore)
        return ScreenTier::low;
    return ScreenTier::veryLow;
}

ScreenProfile ScreenCapabilityClassifier::classify(const CollectedSignals &collected, const QDateTime &now)
{
    const double score =
        ScreenCapabilityScorer::weightedScore(collected.display, collected.gpu, collected.hardware, collected.thermal);
    const ScreenTier tier = ScreenCapabilityScorer::tierForScore(score);
    const TierPolicy policy = ScreenCapabilityConfig::tierPolicy(tier);

    // The fixed decoder profile supports only the low class.
    const VideoQuality decoderCeiling = VideoQuality::low;
    // The decoder ceiling takes part like the others, so the result cannot exceed low however
    // strong the display or the tier.
    const VideoQuality maximum = ScreenCapabilityScorer::combineMaximumQuality(
        decoderCeiling, ScreenCapabilityScorer::displayMaximumQuality(collected.display),
        ScreenCapabilityScorer::renderingMaximumQuality(collected.gpu),
        ScreenCapabilityScorer::thermalMaximumQuality(collected.thermal), policy.maximumQuality);

    ScreenProfile p;
    // The id is the time in milliseconds times 1000: 5000 ms gives sp_5000000. Two profiles made
    // in the same millisecond share an id.
    p.profileId = QStringLiteral("sp_") + QString::number(now.toMSecsSinceEpoch() * 1000);
    p.tier = tier;
    p.score = score;
    p.capabilitySource = ScreenCapabilitySource::native;
    p.hardware = collected.hardware;
    p.decoder = collected.decoder;
    p.gpu = collected.gpu;
    p.display = collected.display;
    p.thermal = collected.thermal;
    p.maximumQuality = maximum;
    // Keeps the initial quality from starting above the maximum just computed.
    p.initialQuality = VideoQualityOrdering::isAtMost(policy.initialQuality, maximum) ? policy.initialQuality : maximum;
    p.recommendedConcurrentDownloads = policy.recommendedConcurrentDownloads;
    p.allowHeavyTransitions = policy.heavyTransitionsAllowed;
    p.createdAt = now;
    return p;
}

ScreenProfile ScreenCapabilityClassifier::effectiveProfile(const ScreenProfile &classified,
                                                           std::optional<ScreenTier> override, VideoQuality ceiling)
{
    // For the same tier the profile is returned untouched, with the ceilings classify worked out.
    if (!override || *override == classified.tier)
        return classified;
    const TierPolicy policy = ScreenCapabilityConfig::tierPolicy(*override);
    // The score, signals, id and creation time stay those of the classified profile; only the tier
    // and its policy values change.
    ScreenProfile p = classified;
    p.tier = *override;
    // The limit is the ceiling argument, not classified.maximumQuality, so an override can raise
    // the quality as well as lower it.
    p.maximumQuality = VideoQualityOrdering::isAtMost(policy.maximumQuality, ceiling) ? policy.maximumQuality : ceiling;
    p.initialQuality = VideoQualityOrdering::isAtMost(policy.initialQuality, ceiling) ? policy.initialQuality : ceiling;
    p.recommendedConcurrentDownloads = policy.recommendedConcurrentDownloads;
    p.allowHeavyTransitions = policy.heavyTransitionsAllowed;
    return p;
}
