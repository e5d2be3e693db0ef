/*
 * Defines the value records that carry measured capabilities, the tier derived from them and the
 * resulting limits, with the enums and text names they share. Five measurement records are
 * gathered in CollectedSignals, and ScreenProfile holds the same five beside its tier, score and
 * limits. An empty optional means "not measured" and is kept apart from zero or false. Enum text,
 * in JSON and in messages, comes from the CapabilityEnumNames arrays, which are indexed by
 * enumerator value, so each array must stay in step with its enum.
 */
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/screentier.h"

// The capability model: what the classifier measured, and the limits the media side obeys.

enum class VideoQuality { low, hd720, fullHd1080, full4K };
// cached is also what ScreenProfile::fromJson assumes when the stored profile names no source.
enum class ScreenCapabilitySource { native, webPolicy, cached };
// unknown comes first here and in the next two enums, so it is both the zero value and the name
// enumName falls back to.
enum class MemoryPressureLevel { unknown, normal, moderate, critical };
enum class ThermalState { unknown, nominal, fair, serious, critical };
enum class BatteryChargeState { unknown, charging, discharging, full };
// Unlike the enums above, unknown is last and the zero value is portrait, so DisplayProfile has to
// initialise its orientation explicitly.
enum class DisplayOrientation { portrait, landscape, unknown };

// Member names in declaration order; the text form of a value is its member name.
template <typename E> struct CapabilityEnumNames;

// Position i names the enumerator with value i. The array size is written out: raising it without
// adding a name compiles and leaves an empty name at the end. Renaming an entry makes stored
// profiles that use the old name unreadable.
template <> struct CapabilityEnumNames<ScreenTier> {
    static constexpr std::string_view type = "ScreenTier";
    static constexpr std::array<std::string_view, 6> names{"veryLow", "low", "medium", "high", "veryHigh", "excellent"};
};
template <> struct CapabilityEnumNames<VideoQuality> {
    static constexpr std::string_view type = "VideoQuality";
    static constexpr std::array<std::string_view, 4> names{"low", "hd720", "fullHd1080", "full4K"};
};
template <> struct CapabilityEnumNames<ScreenCapabilitySource> {
    static constexpr std::string_view type = "ScreenCapabilitySource";
    static constexpr std::array<std::string_view, 3> names{"native", "webPolicy", "cached"};
};
template <> struct CapabilityEnumNames<MemoryPressureLevel> {
    static constexpr std::string_view type = "MemoryPressureLevel";
    static constexpr std::array<std::string_view, 4> names{"unknown", "normal", "moderate", "critical"};
};
template <> struct CapabilityEnumNames<ThermalState> {
    static constexpr std::string_view type = "ThermalState";
    static constexpr std::array<std::string_view, 5> names{"unknown", "nominal", "fair", "serious", "critical"};
};
template <> struct CapabilityEnumNames<BatteryChargeState> {
    static constexpr std::string_view type = "BatteryChargeState";
    static constexpr std::array<std::string_view, 4> names{"unknown", "charging", "discharging", "full"};
};
template <> struct CapabilityEnumNames<DisplayOrientation> {
    static constexpr std::string_view type = "DisplayOrientation";
    static constexpr std::array<std::string_view, 3> names{"portrait", "landscape", "unknown"};
};

// "veryHigh"
template <typename E> QString enumName(E value)
{
    // A negative value turns into a very large index, so the single upper-bound test below covers
    // both ends and the array is never read out of range.
    const auto index = static_cast<std::size_t>(value);
    const auto &names = CapabilityEnumNames<E>::names;
    const std::string_view name = index < names.size() ? names[index] : names[0];
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// "ScreenTier.veryHigh"
template <typename E> QString enumToString(E value)
{
    const std::string_view type = CapabilityEnumNames<E>::type;
    return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())) + QLatin1Char('.') + enumName(value);
}

// Exact member names only; anything else is absent.
template <typename E> std::optional<E> enumFromName(const QString &name)
{
    const auto &names = CapabilityEnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The whole text is compared, case included. "hd720" matches at i = 1 and gives
        // VideoQuality::hd720; "HD720" runs through the loop and gives nothing.
        if (name == QLatin1String(names[i].data(), static_cast<qsizetype>(names[i].size())))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Compares enumerator values, so it holds only while VideoQuality is declared from lowest to
// highest. lower(full4K, hd720) tests 3 <= 1, which is false, and returns hd720.
struct VideoQualityOrdering {
    // True when a comes no later than b in the order low < hd720 < fullHd1080 < full4K.
    static bool isAtMost(VideoQuality a, VideoQuality b) { return static_cast<int>(a) <= static_cast<int>(b); }
    // The lower of the two; on equal qualities the first one.
    static VideoQuality lower(VideoQuality a, VideoQuality b) { return isAtMost(a, b) ? a : b; }
};

struct HardwareSnapshot {
    std::optional<qint64> logicalCoreCount;
    std::optional<QString> cpuArchitecture;
    std::optional<QString> cpuModel;
    std::optional<double> cpuFrequencyMHz;
    std::optional<double> cpuBenchmarkScore; // 0..100, absent when the benchmark gave nothing
    std::optional<qint64> totalRamBytes;
    std::optional<qint64> availableRamBytes;
    std::optional<qint64> appMemoryUsageBytes;
    // Not optional: unknown plays the part of the empty value, also when the stored member is
    // missing.
    MemoryPressureLevel memoryPressureLevel = MemoryPressureLevel::unknown;

    nlohmann::ordered_json toJson() const;
    // Gives nothing on failure and puts the first reason in error, which may be null. On success
    // error is left untouched.
    static std::optional<HardwareSnapshot> fromJson(const nlohmann::ordered_json &json, QString *error);
    // Member by member: doubles must be exactly equal, and an empty optional equals only another
    // empty one.
    bool operator==(const HardwareSnapshot &) const = default;
};

// Each support flag has three states: yes, no and not known. Test has_value before reading one,
// since converting the optional itself to bool says only that an answer exists.
struct DecoderProfile {
    QString mimeType;
    std::optional<bool> hardwareDecoderAvailable;
    std::optional<bool> supportsLow;
    std::optional<bool> supports720p;
    std::optional<bool> supports1080p;
    std::optional<bool> support4K;
    std::optional<qint64> maximumWidth;
    std::optional<qint64> maximumHeight;
    std::optional<double> maximumFrameRate;
    std::optional<QString> decoderName;
    std::optional<QString> failureReason;

    // This platform has no decoder probe; quality above low is granted only through an override.
    static DecoderProfile platformDefault();

    nlohmann::ordered_json toJson() const;
    static std::optional<DecoderProfile> fromJson(const nlohmann::ordered_json &json, QString *error);
    bool operator==(const DecoderProfile &) const = default;
};

struct GpuRenderingProfile {
    std::optional<QString> gpuName;
    std::optional<bool> hardwareRenderingEnabled;
    std::optional<bool> singleSurfaceStable;
    std::optional<bool> multiSurfaceStable;
    // Tells an unrun probe from one that ran and found nothing; the empty optionals alone cannot
    // show that.
    bool probeRan = false;
    std::optional<QString> failureReason;

    static GpuRenderingProfile unknown();

    nlohmann::ordered_json toJson() const;
    static std::optional<GpuRenderingProfile> fromJson(const nlohmann::ordered_json &json, QString *error);
    bool operator==(const GpuRenderingProfile &) const = default;
};

struct DisplayProfile {
    qint64 physicalWidthPx = 0;
    qint64 physicalHeightPx = 0;
    double devicePixelRatio = 1.0;
    std::optional<double> refreshRateHz;
    DisplayOrientation orientation = DisplayOrientation::unknown;

    nlohmann::ordered_json toJson() const;
    static std::optional<DisplayProfile> fromJson(const nlohmann::ordered_json &json, QString *error);
    bool operator==(const DisplayProfile &) const = default;
};

struct ThermalProfile {
    ThermalState thermalState = ThermalState::unknown;
    bool lowPowerMode = false;
    BatteryChargeState batteryState = BatteryChargeState::unknown;
    // Starts as true, so a profile without power data counts as externally powered.
    bool isExternallyPowered = true;
    // Starts invalid. An invalid time is written as empty text, which fromJson refuses, so set it
    // before the profile is stored.
    QDateTime capturedAt;

    static ThermalProfile unknown(const QDateTime &now);

    nlohmann::ordered_json toJson() const;
    static std::optional<ThermalProfile> fromJson(const nlohmann::ordered_json &json, QString *error);
    bool operator==(const ThermalProfile &) const = default;
};

// Carries the measurements before classification and has no JSON form. The members stand in a
// different order from those in ScreenProfile, which matters for positional initialisation.
struct CollectedSignals {
    HardwareSnapshot hardware;
    DecoderProfile decoder;
    DisplayProfile display;
    ThermalProfile thermal;
    GpuRenderingProfile gpu;
};

// The defaults equal the policy of the two lowest tiers. tierPolicy fills the fields by position,
// so their order is part of the contract.
struct TierPolicy {
    VideoQuality initialQuality = VideoQuality::low;
    VideoQuality maximumQuality = VideoQuality::low;
    qint64 recommendedConcurrentDownloads = 1;
    bool heavyTransitionsAllowed = false;
    bool operator==(const TierPolicy &) const = default;
};

// The classifier's numbers, in one constant record.
struct ScreenCapabilityConfig {
    // The six weights add up to 1.0, so a weighted sum of parts in 0..100 stays in 0..100. Raising
    // one means lowering another.
    double cpuWeight = 0.2;
    double ramWeight = 0.15;
    double decoderWeight = 0.3;
    double gpuWeight = 0.15;
    double displayWeight = 0.1;
    double thermalWeight = 0.1;

    // The thresholds must keep rising from low to excellent, or a tier's range becomes empty.
    double lowTierMinScore = 30;
    double mediumTierMinScore = 50;
    double highTierMinScore = 65;
    double veryHighTierMinScore = 80;
    double excellentTierMinScore = 90;

    int fullScoreLogicalCores = 8;
    double coreShareOfCpuScore = 0.35;

    int benchmarkIterations = 6'000'000;
    // The same two bounds that CpuBenchmark::normalize documents. Halfway between them, 220 ms
    // gives (400 - 220) / 360 = 0.5, a score of 50.
    int benchmarkFastMs = 40;
    int benchmarkSlowMs = 400;
    qint64 benchmarkTimeoutMs = 2000;

    // 6 GiB, with the zero point below at 1 GiB. The larger figure does not fit 32 bits, hence
    // qint64.
    qint64 fullScoreRamBytes = 6'442'450'944;
    qint64 zeroScoreRamBytes = 1'073'741'824;

    // The bands meet without a gap: 1079 is the last pixel count of the first, 1080 starts the
    // second, and 2160 is both the excluded end of the second and the start of the third.
    int hd720MinPx = 720;
    int hd720MaxPx = 1079;
    int fullHd1080MinPx = 1080;
    int fullHd1080BelowPx = 2160;
    int full4KMinPx = 2160;

    // The three point values add up to 100.
    double hardwareRenderingPoints = 50;
    double singleSurfacePoints = 30;
    double multiSurfacePoints = 20;

    double thermalNominalScore = 100;
    double thermalFairScore = 75;
    double thermalSeriousScore = 40;
    double thermalCriticalScore = 10;
    // An unknown state lies between serious (40) and fair (75), so missing data counts neither as
    // healthy nor as critical.
    double thermalUnknownScore = 60;
    double lowPowerPenalty = 15;

    static const ScreenCapabilityConfig &defaults();
    static TierPolicy tierPolicy(ScreenTier tier);
};

// A new profile starts with the lowest tier and its limits, so one that is only partly filled in
// grants no more than that.
struct ScreenProfile {
    QString profileId;
    ScreenTier tier = ScreenTier::veryLow;
    double score = 0;
    ScreenCapabilitySource capabilitySource = ScreenCapabilitySource::native;
    HardwareSnapshot hardware;
    DecoderProfile decoder;
    GpuRenderingProfile gpu;
    DisplayProfile display;
    ThermalProfile thermal;
    VideoQuality maximumQuality = VideoQuality::low;
    VideoQuality initialQuality = VideoQuality::low;
    qint64 recommendedConcurrentDownloads = 1;
    bool allowHeavyTransitions = false;
    QDateTime createdAt;

    QString toString() const;
    nlohmann::ordered_json toJson() const;
    // Strict reader of the stored form: a missing or mistyped member, or an unknown member name,
    // gives nothing and the reason in error.
    static std::optional<ScreenProfile> fromJson(const nlohmann::ordered_json &json, QString *error);
    // Includes profileId, createdAt and the thermal capture time, so two runs with the same
    // measurements at different times compare unequal.
    bool operator==(const ScreenProfile &) const = default;
};

// Local time without a zone: "2026-01-15T10:00:00.000".
QString capabilityDateTimeText(const QDateTime &dateTime);
// Gives nothing for text that is not an ISO date-time; a valid result is in local time.
std::optional<QDateTime> capabilityDateTimeFromText(const QString &text);
// A double as the log writes it: "1.0", "59.94".
QString capabilityDoubleText(double value);
