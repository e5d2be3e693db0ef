#pragma once

#include <QDateTime>

#include <optional>

#include "capability/screencapabilitytypes.h"

// Sub-scores, the weighted score and the quality ceilings. Stateless; every number comes from
// ScreenCapabilityConfig::defaults().
class ScreenCapabilityScorer {
public:
    static double weightedScore(const DisplayProfile &display, const GpuRenderingProfile &gpu,
                                const HardwareSnapshot &hardware, const ThermalProfile &thermal);
    static double cpuScore(const HardwareSnapshot &hardware);
    static double ramScore(const HardwareSnapshot &hardware);
    static double gpuScore(const GpuRenderingProfile &gpu);
    static double displayScore(const DisplayProfile &display);
    static double thermalScore(const ThermalProfile &thermal);

    // Class of the display by its shorter side.
    static VideoQuality displayMaximumQuality(const DisplayProfile &display);
    // The lowest of policy maximum, decoder, display, rendering, thermal and full4K.
    static VideoQuality combineMaximumQuality(VideoQuality decoder, VideoQuality display, VideoQuality rendering,
                                              VideoQuality thermal, VideoQuality policyMaximum);

    static VideoQuality renderingMaximumQuality(const GpuRenderingProfile &gpu);
    static VideoQuality thermalMaximumQuality(const ThermalProfile &thermal);
    static ScreenTier tierForScore(double score);
};

// Turns collected signals into a profile, and a profile plus the technician's override into the
// profile to obey.
class ScreenCapabilityClassifier {
public:
    // A fresh native profile; now gives the id and createdAt.
    static ScreenProfile classify(const CollectedSignals &collected, const QDateTime &now);
    // The profile itself when there is no override or it names the classified tier; otherwise a
    // copy with the override tier's policy, each quality capped at ceiling.
    static ScreenProfile effectiveProfile(const ScreenProfile &classified, std::optional<ScreenTier> override,
                                          VideoQuality ceiling);
};
