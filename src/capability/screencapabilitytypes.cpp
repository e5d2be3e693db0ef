/*
 * Turns the capability records into ordered JSON and back, and supplies the fixed policies,
 * defaults and text forms that go with them. Writing goes through small helpers that store an
 * empty optional as null. Reading runs a chain of typed readers joined by &&, which stops at the
 * first member it cannot use, leaves that reason in error and gives up the whole record.
 * ScreenProfile nests the five other records through their own toJson and fromJson. Keys are
 * spelled out separately in a record's writer and reader, so the two must change together.
 */
#include "capability/screencapabilitytypes.h"

#include <QLocale>

#include <cmath>
#include <limits>

using nlohmann::ordered_json;

namespace {

QString keyText(const char *key)
{
    return QString::fromLatin1(key);
}

// Returns false so that a reader can report and give up in one statement. A null error pointer is
// accepted; the message is then dropped.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// Looks a key up without inserting it. The pointer refers into obj, so it is valid only while obj
// is alive and unchanged; a missing key gives nullptr.
const ordered_json *member(const ordered_json &obj, const char *key)
{
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Treats a missing key and an explicit null alike. This matches optionalJson, which writes an
// empty optional as null, so an empty value survives a round trip. The pointer test has to come
// first.
bool isAbsent(const ordered_json *value)
{
    return value == nullptr || value->is_null();
}

// The get call throws on a value that is not a string, so callers test is_string beforehand.
QString jsonText(const ordered_json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// toStdString encodes as UTF-8, which nlohmann requires of strings when it dumps them.
ordered_json textJson(const QString &text)
{
    return text.toStdString();
}

// As a non-template, this overload wins over the template below for an optional QString, so text
// is converted by textJson first.
ordered_json optionalJson(const std::optional<QString> &value)
{
    return value ? textJson(*value) : ordered_json(nullptr);
}

template <typename T> ordered_json optionalJson(const std::optional<T> &value)
{
    // Both arms are made ordered_json so that the conditional has one type. A present false or 0
    // is written as such; null stands for an empty optional alone.
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Readers: each returns false and fills error when the member cannot be used.

bool readText(const ordered_json &obj, const char *key, QString &out, QString *error)
{
    const auto *v = member(obj, key);
    // An explicit null is not a string either, so it fails here just as a missing key does. On
    // failure out keeps its earlier value.
    if (!v || !v->is_string())
        return fail(error, QStringLiteral("\"%1\" is missing or not text").arg(keyText(key)));
    out = jsonText(*v);
    return true;
}

// Absent clears out and succeeds, text is stored, and any other type fails: "cpuModel": 5 is an
// error, not an absent model.
bool readOptionalText(const ordered_json &obj, const char *key, std::optional<QString> &out, QString *error)
{
    const auto *v = member(obj, key);
    if (isAbsent(v)) {
        out.reset();
        return true;
    }
    if (!v->is_string())
        return fail(error, QStringLiteral("\"%1\" is not text").arg(keyText(key)));
    out = jsonText(*v);
    return true;
}

bool readBool(const ordered_json &obj, const char *key, bool &out, QString *error)
{
    const auto *v = member(obj, key);
    // The numbers 0 and 1 are not taken as truth values; the member has to be true or false.
    if (!v || !v->is_boolean())
        return fail(error, QStringLiteral("\"%1\" is missing or not a truth value").arg(keyText(key)));
    out = v->get<bool>();
    return true;
}

bool readOptionalBool(const ordered_json &obj, const char *key, std::optional<bool> &out, QString *error)
{
    const auto *v = member(obj, key);
    if (isAbsent(v)) {
        // Success with nothing stored: the reset keeps a value the caller had before from passing
        // as one that was read.
        out.reset();
        return true;
    }
    if (!v->is_boolean())
        return fail(error, QStringLiteral("\"%1\" is not a truth value").arg(keyText(key)));
    out = v->get<bool>();
    return true;
}

bool integerValue(const ordered_json &v, qint64 &out)
{
    // The unsigned test must come first, because is_number_integer is also true for unsigned
    // values. 9223372036854775808, one above the qint64 maximum, is then caught by the range
    // check; through the signed branch it would come out negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return false;
        out = static_cast<qint64>(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
        return true;
    }
    return false;
}

bool readInt(const ordered_json &obj, const char *key, qint64 &out, QString *error)
{
    const auto *v = member(obj, key);
    // The null test guards the dereference, so its place before integerValue matters.
    if (!v || !integerValue(*v, out))
        return fail(error, QStringLiteral("\"%1\" is missing or not an integer").arg(keyText(key)));
    return true;
}

bool readOptionalInt(const ordered_json &obj, const char *key, std::optional<qint64> &out, QString *error)
{
    const auto *v = member(obj, key);
    if (isAbsent(v)) {
        out.reset();
        return true;
    }
    // integerValue needs a plain qint64 to write to. Going through n also leaves out untouched
    // when the value is refused.
    qint64 n = 0;
    if (!integerValue(*v, n))
        return fail(error, QStringLiteral("\"%1\" is not an integer").arg(keyText(key)));
    out = n;
    return true;
}

// Integers are accepted where a double is stored.
bool readDouble(const ordered_json &obj, const char *key, double &out, QString *error)
{
    const auto *v = member(obj, key);
    if (!v || !v->is_number())
        return fail(error, QStringLiteral("\"%1\" is missing or not a number").arg(keyText(key)));
    // An integer such as 60 becomes 60.0; integers beyond 2^53 may be rounded by the conversion.
    out = v->get<double>();
    return true;
}

// Same number rule as readDouble, so a refresh rate stored as 60 is read as 60.0, but a missing or
// null member clears out and succeeds.
bool readOptionalDouble(const ordered_json &obj, const char *key, std::optional<double> &out, QString *error)
{
    const auto *v = member(obj, key);
    if (isAbsent(v)) {
        out.reset();
        return true;
    }
    if (!v->is_number())
        return fail(error, QStringLiteral("\"%1\" is not a number").arg(keyText(key)));
    out = v->get<double>();
    return true;
}

// Requires a non-null v; readEnum and readEnumOr check that before calling. An explicit JSON null
// that gets this far fails as "not text", and out changes only after the name has been recognised.
template <typename E> bool enumFromJson(const ordered_json *v, const char *key, E &out, QString *error)
{
    if (!v->is_string())
        return fail(error, QStringLiteral("\"%1\" is not text").arg(keyText(key)));
    const QString name = jsonText(*v);
    const auto parsed = enumFromName<E>(name);
    if (!parsed) {
        const std::string_view type = CapabilityEnumNames<E>::type;
        // All three values go in through one arg call, which substitutes them in a single pass.
        // With chained calls, a "%2" or "%3" inside the stored text could itself be replaced.
        return fail(error, QStringLiteral("\"%1\": \"%2\" is not a %3 member")
                               .arg(keyText(key), name, QString::fromLatin1(type.data(), qsizetype(type.size()))));
    }
    out = *parsed;
    return true;
}

// For members that have no fallback, such as the tier. A missing key fails here and a null one
// fails in enumFromJson, each with its own message.
template <typename E> bool readEnum(const ordered_json &obj, const char *key, E &out, QString *error)
{
    const auto *v = member(obj, key);
    if (!v)
        return fail(error, QStringLiteral("\"%1\" is missing").arg(keyText(key)));
    return enumFromJson(v, key, out, error);
}

// Missing or null reads as the given fallback.
template <typename E> bool readEnumOr(const ordered_json &obj, const char *key, E fallback, E &out, QString *error)
{
    const auto *v = member(obj, key);
    if (isAbsent(v)) {
        out = fallback;
        return true;
    }
    // The fallback covers absence alone. "thermalState": "hot" still fails and rejects the record
    // instead of reading as unknown.
    return enumFromJson(v, key, out, error);
}

bool readDateTime(const ordered_json &obj, const char *key, QDateTime &out, QString *error)
{
    QString text;
    // readText has already put the reason in error, so this returns without writing a second
    // message over it.
    if (!readText(obj, key, text, error))
        return false;
    const auto parsed = capabilityDateTimeFromText(text);
    if (!parsed)
        return fail(error, QStringLiteral("\"%1\" is not an ISO-8601 date-time").arg(keyText(key)));
    out = *parsed;
    return true;
}

// T must offer a static fromJson(json, QString *) that returns an optional, as the records here
// do. A null member is refused like a missing one.
template <typename T> bool readObject(const ordered_json &obj, const char *key, T &out, QString *error)
{
    const auto *v = member(obj, key);
    if (!v || !v->is_object())
        return fail(error, QStringLiteral("\"%1\" is missing or not an object").arg(keyText(key)));
    // The nested reason is collected apart so that the key can be put in front of it. A thermal
    // object without its power flag gives: thermal: "lowPowerMode" is missing or not a truth
    // value.
    QString inner;
    auto parsed = T::fromJson(*v, &inner);
    if (!parsed)
        return fail(error, keyText(key) + QStringLiteral(": ") + inner);
    out = std::move(*parsed);
    return true;
}

// Comes first in the fromJson chains. Looking up a key in a JSON array finds nothing, so without
// this check an array would look like an object with all members missing, and HardwareSnapshot,
// which can do without any of them, would accept it.
bool requireObject(const ordered_json &json, QString *error)
{
    if (!json.is_object())
        return fail(error, QStringLiteral("not a JSON object"));
    return true;
}

} // namespace

QString capabilityDateTimeText(const QDateTime &dateTime)
{
    // Converting first makes the digits local time whatever zone the value was in. No offset is
    // written, so the text is read back in the zone that is local at that moment. Three
    // millisecond digits keep the full resolution of QDateTime.
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

// Text without an offset is taken as local time, which fits what capabilityDateTimeText writes.
// Text with "Z" or an offset is accepted too and converted: 10:00:00Z becomes 11:00 where local
// time is one hour ahead of UTC.
std::optional<QDateTime> capabilityDateTimeFromText(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

QString capabilityDoubleText(double value)
{
    // Whole numbers need their own branch, as the shortest form would write 1.0 as "1". So 60
    // becomes "60" plus ".0", while 59.94 differs from its truncation and goes to the shortest
    // form. From 1e21 upwards whole numbers go there as well and get an exponent.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 0) + QStringLiteral(".0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// --- HardwareSnapshot ---

ordered_json HardwareSnapshot::toJson() const
{
    // ordered_json keeps insertion order, so the order of these lines is the order in the output.
    // Keys of unmeasured values are written too, with null.
    ordered_json j = ordered_json::object();
    j["logicalCoreCount"] = optionalJson(logicalCoreCount);
    j["cpuArchitecture"] = optionalJson(cpuArchitecture);
    j["cpuModel"] = optionalJson(cpuModel);
    j["cpuFrequencyMHz"] = optionalJson(cpuFrequencyMHz);
    j["cpuBenchmarkScore"] = optionalJson(cpuBenchmarkScore);
    j["totalRamBytes"] = optionalJson(totalRamBytes);
    j["availableRamBytes"] = optionalJson(availableRamBytes);
    j["appMemoryUsageBytes"] = optionalJson(appMemoryUsageBytes);
    j["memoryPressureLevel"] = textJson(enumName(memoryPressureLevel));
    return j;
}

std::optional<HardwareSnapshot> HardwareSnapshot::fromJson(const ordered_json &json, QString *error)
{
    HardwareSnapshot h;
    // Measurements may be absent but not mistyped. An empty object gives a valid snapshot with all
    // eight optionals empty and the memory pressure unknown.
    const bool ok = requireObject(json, error) &&
                    readOptionalInt(json, "logicalCoreCount", h.logicalCoreCount, error) &&
                    readOptionalText(json, "cpuArchitecture", h.cpuArchitecture, error) &&
                    readOptionalText(json, "cpuModel", h.cpuModel, error) &&
                    readOptionalDouble(json, "cpuFrequencyMHz", h.cpuFrequencyMHz, error) &&
                    readOptionalDouble(json, "cpuBenchmarkScore", h.cpuBenchmarkScore, error) &&
                    readOptionalInt(json, "totalRamBytes", h.totalRamBytes, error) &&
                    readOptionalInt(json, "availableRamBytes", h.availableRamBytes, error) &&
                    readOptionalInt(json, "appMemoryUsageBytes", h.appMemoryUsageBytes, error) &&
                    readEnumOr(json, "memoryPressureLevel", MemoryPressureLevel::unknown, h.memoryPressureLevel, error);
    // When the chain stops early h is only partly filled, so it is dropped and the caller never
    // sees a half-read record.
    return ok ? std::optional(h) : std::nullopt;
}

// --- DecoderProfile ---

DecoderProfile DecoderProfile::platformDefault()
{
    DecoderProfile d;
    d.mimeType = QStringLiteral("video/avc");
    // These flags are set to false, not left empty, so the profile gives a definite no. The
    // maximum sizes, frame rate and decoder name stay empty, since nothing is measured here.
    d.hardwareDecoderAvailable = false;
    d.supportsLow = true;
    d.supports720p = false;
    d.supports1080p = false;
    d.support4K = false;
#ifdef Q_OS_WIN
    d.failureReason = QStringLiteral("Windows native decoder probe not yet implemented — quality above low is gated on "
                                     "runtime rendering validation instead");
#else
    d.failureReason = QStringLiteral("Linux native decoder probe not yet implemented — quality above low is gated on "
                                     "runtime rendering validation instead");
#endif
    return d;
}

ordered_json DecoderProfile::toJson() const
{
    ordered_json j = ordered_json::object();
    j["mimeType"] = textJson(mimeType);
    j["hardwareDecoderAvailable"] = optionalJson(hardwareDecoderAvailable);
    j["supportsLow"] = optionalJson(supportsLow);
    j["supports720p"] = optionalJson(supports720p);
    j["supports1080p"] = optionalJson(supports1080p);
    j["support4K"] = optionalJson(support4K);
    j["maximumWidth"] = optionalJson(maximumWidth);
    j["maximumHeight"] = optionalJson(maximumHeight);
    j["maximumFrameRate"] = optionalJson(maximumFrameRate);
    j["decoderName"] = optionalJson(decoderName);
    j["failureReason"] = optionalJson(failureReason);
    return j;
}

std::optional<DecoderProfile> DecoderProfile::fromJson(const ordered_json &json, QString *error)
{
    DecoderProfile d;
    // The MIME type is the one required member; the flags, limits and texts may be missing or null
    // and then read as empty.
    const bool ok = requireObject(json, error) && readText(json, "mimeType", d.mimeType, error) &&
                    readOptionalBool(json, "hardwareDecoderAvailable", d.hardwareDecoderAvailable, error) &&
                    readOptionalBool(json, "supportsLow", d.supportsLow, error) &&
                    readOptionalBool(json, "supports720p", d.supports720p, error) &&
                    readOptionalBool(json, "supports1080p", d.supports1080p, error) &&
                    readOptionalBool(json, "support4K", d.support4K, error) &&
                    readOptionalInt(json, "maximumWidth", d.maximumWidth, error) &&
                    readOptionalInt(json, "maximumHeight", d.maximumHeight, error) &&
                    readOptionalDouble(json, "maximumFrameRate", d.maximumFrameRate, error) &&
                    readOptionalText(json, "decoderName", d.decoderName, error) &&
                    readOptionalText(json, "failureReason", d.failureReason, error);
    return ok ? std::optional(d) : std::nullopt;
}

// --- GpuRenderingProfile ---

GpuRenderingProfile GpuRenderingProfile::unknown()
{
    // The stability and hardware flags stay empty instead of false, which keeps "not measured"
    // apart from "measured and unstable".
    GpuRenderingProfile g;
    g.probeRan = false;
    g.failureReason = QStringLiteral("probe did not run");
    return g;
}

ordered_json GpuRenderingProfile::toJson() const
{
    ordered_json j = ordered_json::object();
    j["gpuName"] = optionalJson(gpuName);
    j["hardwareRenderingEnabled"] = optionalJson(hardwareRenderingEnabled);
    j["singleSurfaceStable"] = optionalJson(singleSurfaceStable);
    j["multiSurfaceStable"] = optionalJson(multiSurfaceStable);
    // A plain bool, written without optionalJson and read back with readBool, so a stored profile
    // that lacks it is rejected.
    j["probeRan"] = probeRan;
    j["failureReason"] = optionalJson(failureReason);
    return j;
}

std::optional<GpuRenderingProfile> GpuRenderingProfile::fromJson(const ordered_json &json, QString *error)
{
    GpuRenderingProfile g;
    const bool ok = requireObject(json, error) && readOptionalText(json, "gpuName", g.gpuName, error) &&
                    readOptionalBool(json, "hardwareRenderingEnabled", g.hardwareRenderingEnabled, error) &&
                    readOptionalBool(json, "singleSurfaceStable", g.singleSurfaceStable, error) &&
                    readOptionalBool(json, "multiSurfaceStable", g.multiSurfaceStable, error) &&
                    readBool(json, "probeRan", g.probeRan, error) &&
                    readOptionalText(json, "failureReason", g.failureReason, error);
    return ok ? std::optional(g) : std::nullopt;
}

// --- DisplayProfile ---

ordered_json DisplayProfile::toJson() const
{
    ordered_json j = ordered_json::object();
    j["physicalWidthPx"] = physicalWidthPx;
    j["physicalHeightPx"] = physicalHeightPx;
    j["devicePixelRatio"] = devicePixelRatio;
    j["refreshRateHz"] = optionalJson(refreshRateHz);
    j["orientation"] = textJson(enumName(orientation));
    return j;
}

std::optional<DisplayProfile> DisplayProfile::fromJson(const ordered_json &json, QString *error)
{
    DisplayProfile d;
    // Both pixel sizes and the ratio are required. Width 1920, height 1080 and ratio 1 alone are
    // enough: the ratio reads as 1.0, the refresh rate stays empty and the orientation is unknown.
    const bool ok = requireObject(json, error) && readInt(json, "physicalWidthPx", d.physicalWidthPx, error) &&
                    readInt(json, "physicalHeightPx", d.physicalHeightPx, error) &&
                    readDouble(json, "devicePixelRatio", d.devicePixelRatio, error) &&
                    readOptionalDouble(json, "refreshRateHz", d.refreshRateHz, error) &&
                    readEnumOr(json, "orientation", DisplayOrientation::unknown, d.orientation, error);
    return ok ? std::optional(d) : std::nullopt;
}

// --- ThermalProfile ---

ThermalProfile ThermalProfile::unknown(const QDateTime &now)
{
    // Everything but the time keeps its in-class default: unknown states, no low-power mode,
    // external power. The caller supplies the time, so no clock is read here.
    ThermalProfile t;
    t.capturedAt = now;
    return t;
}

ordered_json ThermalProfile::toJson() const
{
    ordered_json j = ordered_json::object();
    j["thermalState"] = textJson(enumName(thermalState));
    j["lowPowerMode"] = lowPowerMode;
    j["batteryState"] = textJson(enumName(batteryState));
    j["isExternallyPowered"] = isExternallyPowered;
    j["capturedAt"] = textJson(capabilityDateTimeText(capturedAt));
    return j;
}

std::optional<ThermalProfile> ThermalProfile::fromJson(const ordered_json &json, QString *error)
{
    ThermalProfile t;
    // The two power flags and the capture time are required; the two states fall back to unknown
    // when absent.
    const bool ok = requireObject(json, error) &&
                    readEnumOr(json, "thermalState", ThermalState::unknown, t.thermalState, error) &&
                    readBool(json, "lowPowerMode", t.lowPowerMode, error) &&
                    readEnumOr(json, "batteryState", BatteryChargeState::unknown, t.batteryState, error) &&
                    readBool(json, "isExternallyPowered", t.isExternallyPowered, error) &&
                    readDateTime(json, "capturedAt", t.capturedAt, error);
    return ok ? std::optional(t) : std::nullopt;
}

// --- ScreenCapabilityConfig ---

const ScreenCapabilityConfig &ScreenCapabilityConfig::defaults()
{
    // Built once on the first call, which C++ makes thread-safe, and shared by later calls.
    // Callers get a const reference and need not copy it.
    static const ScreenCapabilityConfig config;
    return config;
}

// Groups the six tiers into four policies. The braces fill TierPolicy by position: initial
// quality, maximum quality, downloads, heavy transitions. Reordering the struct's fields would
// silently swap the two qualities.
TierPolicy ScreenCapabilityConfig::tierPolicy(ScreenTier tier)
{
    switch (tier) {
    case ScreenTier::veryLow:
    case ScreenTier::low:
        return {VideoQuality::low, VideoQuality::low, 1, false};
    case ScreenTier::medium:
    case ScreenTier::high:
        return {VideoQuality::hd720, VideoQuality::hd720, 3, false};
    // Differs from excellent in the last value alone: same quality and five downloads, but no
    // heavy transitions.
    case ScreenTier::veryHigh:
        return {VideoQuality::full4K, VideoQuality::full4K, 5, false};
    case ScreenTier::excellent:
        return {VideoQuality::full4K, VideoQuality::full4K, 5, true};
    }
    // Reached only by a value outside the listed tiers, which gets the most restrictive policy.
    // With no default label, a compiler can warn when a new tier is not handled above.
    return {VideoQuality::low, VideoQuality::low, 1, false};
}

// --- ScreenProfile ---

QString ScreenProfile::toString() const
{
    // The score is rounded to one decimal here, so 72.46 shows as 72.5; toJson stores the
    // unrounded value.
    return QStringLiteral("ScreenProfile(tier: ") + enumName(tier) + QStringLiteral(", score: ") +
           QString::number(score, 'f', 1) + QStringLiteral(", maxQuality: ") + enumName(maximumQuality) +
           QStringLiteral(", initialQuality: ") + enumName(initialQuality) + QLatin1Char(')');
}

ordered_json ScreenProfile::toJson() const
{
    ordered_json j = ordered_json::object();
    j["profileId"] = textJson(profileId);
    j["tier"] = textJson(enumName(tier));
    j["score"] = score;
    j["capabilitySource"] = textJson(enumName(capabilitySource));
    // The five nested records write themselves, so a key added to one of them needs no change
    // here.
    j["hardware"] = hardware.toJson();
    j["decoder"] = decoder.toJson();
    j["gpu"] = gpu.toJson();
    j["display"] = display.toJson();
    j["thermal"] = thermal.toJson();
    j["maximumQuality"] = textJson(enumName(maximumQuality));
    j["initialQuality"] = textJson(enumName(initialQuality));
    j["recommendedConcurrentDownloads"] = recommendedConcurrentDownloads;
    j["allowHeavyTransitions"] = allowHeavyTransitions;
    j["createdAt"] = textJson(capabilityDateTimeText(createdAt));
    return j;
}

std::optional<ScreenProfile> ScreenProfile::fromJson(const ordered_json &json, QString *error)
{
    ScreenProfile p;
    // A failure inside a nested record rejects the whole profile. Only capabilitySource has a
    // fallback at this level: absent, it reads as cached, while a stored "native" stays native.
    // The tier and both qualities are taken as stored and not worked out again from tierPolicy.
    const bool ok = requireObject(json, error) && readText(json, "profileId", p.profileId, error) &&
                    readEnum(json, "tier", p.tier, error) && readDouble(json, "score", p.score, error) &&
                    readEnumOr(json, "capabilitySource", ScreenCapabilitySource::cached, p.capabilitySource, error) &&
                    readObject(json, "hardware", p.hardware, error) && readObject(json, "decoder", p.decoder, error) &&
                    readObject(json, "gpu", p.gpu, error) && readObject(json, "display", p.display, error) &&
                    readObject(json, "thermal", p.thermal, error) &&
                    readEnum(json, "maximumQuality", p.maximumQuality, error) &&
                    readEnum(json, "initialQuality", p.initialQuality, error) &&
                    readInt(json, "recommendedConcurrentDownloads", p.recommendedConcurrentDownloads, error) &&
                    readBool(json, "allowHeavyTransitions", p.allowHeavyTransitions, error) &&
                    readDateTime(json, "createdAt", p.createdAt, error);
    return ok ? std::optional(p) : std::nullopt;
}
