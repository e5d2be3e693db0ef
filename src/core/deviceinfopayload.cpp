/*
 * Converts the device information records to JSON and back. Writing nests the toJson of each part
 * and turns absent values into explicit nulls. Reading gives each record its own StrictReader,
 * which looks up keys, checks their kinds and remembers the first problem, so fromJson can fill
 * every field without testing each one and let result() decide at the end. A nested failure is
 * passed up with its key in front and rejects the whole payload. Keys that are missing and keys
 * that are null read the same.
 */
#include "core/deviceinfopayload.h"

#include <cmath>
#include <limits>

#include "base/jsontext.h"

namespace {

using Json = nlohmann::ordered_json;

// Absent is written as null rather than left out, so the output has the same keys for every
// record.
Json optText(const std::optional<QString> &value)
{
    return value ? toJson(*value) : Json(nullptr);
}

template <typename T> Json optValue(const std::optional<T> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Reads one record's keys. The first problem sticks: the record is then rejected as a whole.
class StrictReader {
public:
    // A null record leaves m_obj unset without failing, so it reads like an empty object: optional
    // fields are absent and required ones fail. The reader keeps pointers to json and error, so
    // both must outlive it.
    StrictReader(const Json &json, const char *record, QString *error) : m_record(record), m_error(error)
    {
        if (json.is_object())
            m_obj = &json;
        else if (!json.is_null())
            fail(QStringLiteral("is not an object"));
    }

    // The record read, unless a problem was found on the way.
    template <typename T> std::optional<T> result(T record) const
    {
        // Meant to be called after the last field was read; a problem found later would go
        // unnoticed.
        if (!m_ok)
            return std::nullopt;
        return record;
    }

    // nullptr when the key is missing or null.
    const Json *find(const char *key) const
    {
        if (!m_obj)
            return nullptr;
        const auto it = m_obj->find(key);
        if (it == m_obj->end() || it->is_null())
            return nullptr;
        // Points into the JSON being read, with no copy made, and is valid only as long as that
        // JSON.
        return &*it;
    }

    std::optional<QString> text(const char *key)
    {
        // A wrong kind has already been recorded by ofKind, so absent and wrong can both return
        // nullopt here.
        const Json *v = ofKind(key, &Json::is_string, "text");
        if (!v)
            return std::nullopt;
        return QString::fromStdString(v->get<std::string>());
    }

    // Integers only: a real in an integer field is the wrong kind.
    std::optional<qint64> integer(const char *key)
    {
        const Json *v = ofKind(key, &Json::is_number_integer, "integer");
        if (!v)
            return std::nullopt;
        // The parser holds non-negative integers as unsigned. Those above 9223372036854775807
        // would turn negative in the cast, so they are refused as the wrong kind.
        if (v->is_number_unsigned()) {
            const auto u = v->get<std::uint64_t>();
            // The comma runs the failure report first and then returns nullopt in one statement.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                return wrongKind(key, "integer"), std::nullopt;
            return static_cast<qint64>(u);
        }
        return v->get<std::int64_t>();
    }

    std::optional<int> smallInteger(const char *key)
    {
        const auto v = integer(key);
        if (!v)
            return std::nullopt;
        // Checked while still 64 bits wide, since narrowing first would hide the overflow:
        // 3000000000 is rejected instead of becoming a negative int.
        if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
            return wrongKind(key, "integer"), std::nullopt;
        return static_cast<int>(*v);
    }

    // Any number; a fraction is cut off.
    std::optional<qint64> truncatedInteger(const char *key)
    {
        const Json *v = ofKind(key, &Json::is_number, "number");
        if (!v)
            return std::nullopt;
        // Whole numbers skip the double, which cannot hold every integer above 2^53 exactly.
        if (v->is_number_integer())
            return integer(key);
        const double d = v->get<double>();
        // Casting a double outside the qint64 range is undefined behaviour. The bound lies a
        // little under 2^63 (about 9.223e18), and isfinite is needed as well because NaN passes a
        // >= comparison. Inside the bound, 1024.9 gives 1024 and -1.5 gives -1.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return wrongKind(key, "number"), std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }

    std::optional<double> real(const char *key)
    {
        // Integers are accepted too, so 2400 reads as 2400.0.
        const Json *v = ofKind(key, &Json::is_number, "number");
        if (!v)
            return std::nullopt;
        return v->get<double>();
    }

    std::optional<bool> truth(const char *key)
    {
        // Strict like the others: 0, 1 and "true" are not truth values and fail the read.
        const Json *v = ofKind(key, &Json::is_boolean, "truth value");
        if (!v)
            return std::nullopt;
        return v->get<bool>();
    }

    // A value that must be there: missing or null fails the read, and reads as the kind's default.
    template <typename T> T required(const char *key, std::optional<T> value)
    {
        // The value was read before this call, so a wrong kind is already reported; this test adds
        // only the case where nothing is there. The default returned keeps the caller going, but
        // the record is rejected anyway.
        if (!find(key))
            missing(key);
        return std::move(value).value_or(T{});
    }
    QString requiredText(const char *key) { return required(key, text(key)); }
    bool requiredTruth(const char *key) { return required(key, truth(key)); }

    // A nested record; missing or null reads from an empty object.
    template <typename T> T record(const char *key)
    {
        // Reading an empty object lets the nested type decide whether absence is allowed. Without
        // "meta" the error is: DeviceInfoPayload meta: DeviceMeta required key "timeZone" is
        // missing.
        static const Json kEmpty = Json::object();
        const Json *v = find(key);
        // On failure parsed has already marked this reader as failed, so the default record only
        // fills the gap.
        return parsed<T>(key, v ? *v : kEmpty).value_or(T{});
    }

    // A list of records, or nullopt when missing or null.
    template <typename T> std::optional<std::vector<T>> recordList(const char *key)
    {
        std::vector<T> out;
        // One bad record drops the whole list, including the items already collected. An empty
        // list gives an empty vector, which stays distinct from an absent one.
        const bool ok = eachItem(key, &Json::is_object, "list of objects", [&](const Json &item) {
            auto record = parsed<T>(key, item);
            if (record)
                out.push_back(std::move(*record));
            return record.has_value();
        });
        if (!ok)
            return std::nullopt;
        return out;
    }

    std::optional<std::vector<QString>> textList(const char *key)
    {
        // A single item that is not text fails the read; entries are not skipped.
        std::vector<QString> out;
        const bool ok = eachItem(key, &Json::is_string, "list of texts", [&](const Json &item) {
            out.push_back(QString::fromStdString(item.get<std::string>()));
            return true;
        });
        if (!ok)
            return std::nullopt;
        return out;
    }

    std::optional<Json> objectList(const char *key)
    {
        // Checks only that the items are objects; their contents are kept as they came. A true
        // result also proves that the key exists, which makes the dereference of find below valid.
        if (!eachItem(key, &Json::is_object, "list of objects", [](const Json &) { return true; }))
            return std::nullopt;
        return *find(key);
    }

private:
    void missing(const char *key) { fail(QStringLiteral("required key \"%1\" is missing").arg(QLatin1String(key))); }

    using KindTest = bool (Json::*)() const noexcept;

    // nullptr when the key is missing or null, or (failing the read) when its value is not of the kind.
    const Json *ofKind(const char *key, KindTest isKind, const char *expected)
    {
        // The kind test is a member function pointer of the JSON type, so one check serves texts,
        // numbers, truth values and lists.
        const Json *v = find(key);
        if (v && !(v->*isKind)()) {
            wrongKind(key, expected);
            return nullptr;
        }
        return v;
    }

    // Hands each item of the list to take, in order; false when the list is missing or null, is not
    // a list, holds an item not of the kind, or take refuses one.
    template <typename Take> bool eachItem(const char *key, KindTest isItem, const char *itemKind, Take take)
    {
        const Json *v = ofKind(key, &Json::is_array, "list");
        if (!v)
            return false;
        // Stops at the first item that is refused, so take may already have seen earlier ones and
        // its results must be dropped by the caller.
        for (const Json &item : *v) {
            if (!(item.*isItem)())
                return wrongKind(key, itemKind), false;
            if (!take(item))
                return false;
        }
        return true;
    }

    // One nested record; a failure is reported under the key.
    template <typename T> std::optional<T> parsed(const char *key, const Json &json)
    {
        QString inner;
        // T needs a static fromJson with this signature. It writes to a local text so that the key
        // can be put in front before the message reaches the caller.
        auto record = T::fromJson(json, &inner);
        if (!record)
            fail(QString::fromLatin1(key) + QStringLiteral(": ") + inner);
        return record;
    }

    void wrongKind(const char *key, const char *expected)
    {
        // With timeZone set to 5 the full message reads: DeviceMeta "timeZone" is not a text.
        fail(QStringLiteral("\"%1\" is not a %2").arg(QLatin1String(key), QLatin1String(expected)));
    }

    void fail(const QString &why)
    {
        // Later problems are ignored, so the message names the first one in reading order.
        if (!m_ok)
            return;
        m_ok = false;
        if (m_error)
            *m_error = QString::fromLatin1(m_record) + QStringLiteral(" ") + why;
    }

    const Json *m_obj = nullptr;
    const char *m_record;
    // May be null when the caller wants no text. It is written only on failure, so a successful
    // read leaves the caller's text unchanged.
    QString *m_error;
    bool m_ok = true;
};

// Keeps absent and empty apart: no list becomes null, a list without items becomes [].
template <typename T> Json listJson(const std::optional<std::vector<T>> &items)
{
    if (!items)
        return nullptr;
    Json out = Json::array();
    for (const T &item : *items)
        out.push_back(item.toJson());
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------

Json DeviceMeta::toJson() const
{
    // The leading :: is needed because the member toJson hides the free function of that name. The
    // ordered JSON type writes the keys in the order given here.
    return Json{{"timeZone", ::toJson(timeZone)},
                {"timeZoneOffset", ::toJson(timeZoneOffset)},
                {"platformOS", ::toJson(platformOS)},
                {"deviceType", ::toJson(deviceType)},
                {"ianaTimeZone", ::toJson(ianaTimeZone)},
                {"continent", ::toJson(continent)},
                {"region", ::toJson(region)}};
}

std::optional<DeviceMeta> DeviceMeta::fromJson(const Json &json, QString *error)
{
    StrictReader r(json, "DeviceMeta", error);
    DeviceMeta m;
    // These four must be present, so a null or empty record is always rejected; the three after
    // them fall back to empty text.
    m.timeZone = r.requiredText("timeZone");
    m.timeZoneOffset = r.requiredText("timeZoneOffset");
    m.platformOS = r.requiredText("platformOS");
    m.deviceType = r.requiredText("deviceType");
    m.ianaTimeZone = r.text("ianaTimeZone").value_or(QString());
    m.continent = r.text("continent").value_or(QString());
    m.region = r.text("region").value_or(QString());
    return r.result(std::move(m));
}

Json AndroidInfo::toJson() const
{
    return Json{{"model", optText(model)},     {"manufacturer", optText(manufacturer)},
                {"brand", optText(brand)},     {"device", optText(device)},
                {"product", optText(product)}, {"hardware", optText(hardware)},
                {"board", optText(board)},     {"androidVersion", optText(androidVersion)},
                {"sdk", optValue(sdk)},        {"fingerprint", optText(fingerprint)},
                {"abis", optText(abis)},       {"isPhysicalDevice", optValue(isPhysicalDevice)}};
}

std::optional<AndroidInfo> AndroidInfo::fromJson(const Json &json, QString *error)
{
    // Nothing is required, so a null or missing block gives a record with every field absent. A
    // present value of the wrong kind still fails.
    StrictReader r(json, "AndroidInfo", error);
    AndroidInfo a;
    a.model = r.text("model");
    a.manufacturer = r.text("manufacturer");
    a.brand = r.text("brand");
    a.device = r.text("device");
    a.product = r.text("product");
    a.hardware = r.text("hardware");
    a.board = r.text("board");
    a.androidVersion = r.text("androidVersion");
    // Must be a whole number within int: 33 is accepted, while 33.0 and "33" are rejected.
    a.sdk = r.smallInteger("sdk");
    a.fingerprint = r.text("fingerprint");
    a.abis = r.text("abis");
    a.isPhysicalDevice = r.truth("isPhysicalDevice");
    return r.result(std::move(a));
}

Json CpuEntry::toJson() const
{
    return Json{{"processorIndex", optValue(processorIndex)},
                {"bogoMips", optValue(bogoMips)},
                {"features", optText(features)},
                {"implementer", optText(implementer)},
                {"architecture", optText(architecture)},
                {"variant", optText(variant)},
                {"part", optText(part)},
                {"revision", optText(revision)},
                {"modelName", optText(modelName)},
                {"physicalCores", optValue(physicalCores)},
                {"logicalCores", optValue(logicalCores)},
                {"maxClockSpeedMHz", optValue(maxClockSpeedMHz)}};
}

std::optional<CpuEntry> CpuEntry::fromJson(const Json &json, QString *error)
{
    StrictReader r(json, "CpuEntry", error);
    CpuEntry c;
    c.processorIndex = r.smallInteger("processorIndex");
    // Read as a real, as is maxClockSpeedMHz, so fractions survive; the index and core counts
    // accept integers only.
    c.bogoMips = r.real("bogoMips");
    c.features = r.text("features");
    c.implementer = r.text("implementer");
    c.architecture = r.text("architecture");
    c.variant = r.text("variant");
    c.part = r.text("part");
    c.revision = r.text("revision");
    c.modelName = r.text("modelName");
    c.physicalCores = r.smallInteger("physicalCores");
    c.logicalCores = r.smallInteger("logicalCores");
    c.maxClockSpeedMHz = r.real("maxClockSpeedMHz");
    return r.result(std::move(c));
}

Json MemoryInfo::toJson() const
{
    return Json{
        {"memTotal", optValue(memTotal)}, {"memFree", optValue(memFree)}, {"memAvailable", optValue(memAvailable)},
        {"buffers", optValue(buffers)},   {"cached", optValue(cached)},   {"swapTotal", optValue(swapTotal)},
        {"swapFree", optValue(swapFree)}, {"unit", ::toJson(unit)}};
}

std::optional<MemoryInfo> MemoryInfo::fromJson(const Json &json, QString *error)
{
    StrictReader r(json, "MemoryInfo", error);
    MemoryInfo m;
    // Amounts may arrive as reals and lose their fraction. They are not converted: unit only
    // labels them, and an absent unit is taken as KB.
    m.memTotal = r.truncatedInteger("memTotal");
    m.memFree = r.truncatedInteger("memFree");
    m.memAvailable = r.truncatedInteger("memAvailable");
    m.buffers = r.truncatedInteger("buffers");
    m.cached = r.truncatedInteger("cached");
    m.swapTotal = r.truncatedInteger("swapTotal");
    m.swapFree = r.truncatedInteger("swapFree");
    m.unit = r.text("unit").value_or(QStringLiteral("KB"));
    return r.result(std::move(m));
}

Json StorageInfo::toJson() const
{
    return Json{
        {"totalStorage", optValue(totalStorage)}, {"freeStorage", optValue(freeStorage)}, {"unit", optText(unit)}};
}

std::optional<StorageInfo> StorageInfo::fromJson(const Json &json, QString *error)
{
    StrictReader r(json, "StorageInfo", error);
    StorageInfo s;
    s.totalStorage = r.real("totalStorage");
    s.freeStorage = r.real("freeStorage");
    // Stays absent when missing, unlike the memory unit, and the two sizes keep their fractions.
    s.unit = r.text("unit");
    return r.result(std::move(s));
}

Json CodecInfo::toJson() const
{
    // Starts as an array, so a codec without types is written as [] and not as null, which reading
    // would reject as missing.
    Json types = Json::array();
    for (const QString &t : supportedTypes)
        types.push_back(::toJson(t));
    return Json{{"name", ::toJson(name)},
                {"isEncoder", isEncoder},
                {"isHardwareAccelerated", isHardwareAccelerated},
                {"supportedTypes", types},
                {"avcProfiles", avcProfiles ? *avcProfiles : Json(nullptr)}};
}

std::optional<CodecInfo> CodecInfo::fromJson(const Json &json, QString *error)
{
    StrictReader r(json, "CodecInfo", error);
    CodecInfo c;
    c.name = r.requiredText("name");
    c.isEncoder = r.requiredTruth("isEncoder");
    c.isHardwareAccelerated = r.requiredTruth("isHardwareAccelerated");
    // textList checks the kind and required the presence. An empty list passes; a missing or null
    // one fails.
    c.supportedTypes = r.required("supportedTypes", r.textList("supportedTypes"));
    c.avcProfiles = r.objectList("avcProfiles");
    return r.result(std::move(c));
}

Json DecoderInfo::toJson() const
{
    return Json{
        {"name", ::toJson(name)}, {"mimeType", ::toJson(mimeType)}, {"isHardwareAccelerated", isHardwareAccelerated},
        {"isSecure", isSecure},   {"vendor", ::toJson(vendor)},     {"sdkInt", sdkInt},
        {"error", optText(error)}};
}

std::optional<DecoderInfo> DecoderInfo::fromJson(const Json &json, QString *error)
{
    StrictReader r(json, "DecoderInfo", error);
    DecoderInfo d;
    // The defaults after value_or cover absence only. A name of the wrong kind also gets "unknown"
    // for the moment, but the reader has noted the failure and result() refuses the record.
    d.name = r.text("name").value_or(QStringLiteral("unknown"));
    d.mimeType = r.text("mimeType").value_or(QStringLiteral("unknown"));
    d.isHardwareAccelerated = r.truth("isHardwareAccelerated").value_or(false);
    d.isSecure = r.truth("isSecure").value_or(false);
    d.vendor = r.text("vendor").value_or(QStringLiteral("unknown"));
    d.sdkInt = r.smallInteger("sdkInt").value_or(0);
    // The member holds the decoder's own error text; the parameter named error receives the
    // reading problem.
    d.error = r.text("error");
    return r.result(std::move(d));
}

Json DeviceInfoPayload::toJson() const
{
    return Json{{"meta", meta.toJson()},
                {"androidInfo", androidInfo.toJson()},
                {"cpus", listJson(cpus)},
                {"memory", memory.toJson()},
                {"storage", storage.toJson()},
                {"codecs", listJson(codecs)},
                {"decoder", decoder ? decoder->toJson() : Json(nullptr)}};
}

std::optional<DeviceInfoPayload> DeviceInfoPayload::fromJson(const Json &json, QString *error)
{
    // StrictReader would take null as an empty record, so the top level is tested before one is
    // built.
    if (!json.is_object()) {
        // The top level must be a record itself; only nested parts read null as empty.
        if (error)
            *error = QStringLiteral("DeviceInfoPayload is not an object");
        return std::nullopt;
    }
    StrictReader r(json, "DeviceInfoPayload", error);
    DeviceInfoPayload p;
    // In practice "meta" must be there, since DeviceMeta has required keys; the android, memory
    // and storage blocks may be missing and then read as their empty forms.
    p.meta = r.record<DeviceMeta>("meta");
    p.androidInfo = r.record<AndroidInfo>("androidInfo");
    // Absent lists stay absent here, so they are written back as null.
    p.cpus = r.recordList<CpuEntry>("cpus");
    p.memory = r.record<MemoryInfo>("memory");
    p.storage = r.record<StorageInfo>("storage");
    p.codecs = r.recordList<CodecInfo>("codecs");
    // Without this test, record() would turn a missing decoder into one filled with "unknown", and
    // the payload could no longer say that there was none.
    if (r.find("decoder"))
        p.decoder = r.record<DecoderInfo>("decoder");
    return r.result(std::move(p));
}
