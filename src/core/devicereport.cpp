/*
 * Gathers device facts from a probe and puts them to two uses: a readable report sent through
 * LogService, and a record stored as JSON in the preferences. Both passes run the same collectors,
 * which append lines to LogService's shared buffer and return the structured part, so the order of
 * the calls is the order of the text. The full report clears that buffer first; a collection
 * clears it only when no report is in progress. The object may be destroyed while a pass is
 * suspended, so both passes check a QPointer after each collector they await and stop once it is
 * null.
 */
#include "core/devicereport.h"

#include <algorithm>
#include <exception>

#include <QPointer>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "core/networkdiagnostics.h"
#include "core/platformchannel.h"
#include "storage/preferencestore.h"

namespace {

using Json = nlohmann::ordered_json;

// Not owned: whoever installs a report keeps it alive, and its destructor resets this pointer.
DeviceReport *g_installed = nullptr;

void add(const QString &line)
{
    LogService::addToBuffer(line);
}

QString optText(const std::optional<int> &value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString optText(const std::optional<double> &value)
{
    return value ? realTextForm(*value) : QStringLiteral("null");
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Keeps the report marked as in progress until the report's coroutine ends, however it ends.
class ReportScope {
public:
    // The counter must be a member of the given report, because the destructor uses the report's
    // life to decide whether the counter still exists.
    explicit ReportScope(DeviceReport *report, int &counter) : m_report(report), m_counter(&counter) { ++counter; }
    ~ReportScope()
    {
        // The coroutine can outlive the report. The counter is gone with it then, so it must not
        // be touched.
        if (m_report)
            --*m_counter;
    }
    // A copy would lower the counter a second time for a single increment.
    ReportScope(const ReportScope &) = delete;
    ReportScope &operator=(const ReportScope &) = delete;

private:
    QPointer<DeviceReport> m_report;
    int *m_counter;
};

} // namespace

// Null is accepted for the channel, the store and the clock; the accessors below then use the
// process-wide ones. An empty diagnostics runner turns the network section off.
DeviceReport::DeviceReport(std::unique_ptr<DeviceInfoProbe> probe, DiagnosticsRunner diagnostics,
                           PlatformChannel *channel, PreferenceStore *store, Clock *clock, QObject *parent)
    : QObject(parent), m_probe(std::move(probe)), m_diagnostics(std::move(diagnostics)), m_channel(channel),
      m_store(store), m_clock(clock)
{
    // From here on the probe is never null, so the collectors use it without a check.
    if (!m_probe)
        m_probe = DeviceInfoProbe::createDefault();
}

DeviceReport::DiagnosticsRunner DeviceReport::defaultDiagnostics()
{
    return [](const QString &url) { return NetworkDiagnostics::runDiagnostics(url); };
}

DeviceReport::~DeviceReport()
{
    // Only the installed report resets the pointer; destroying some other report leaves the
    // installed one in place. Afterwards instance() falls back to the built-in report.
    if (g_installed == this)
        g_installed = nullptr;
}

PlatformChannel &DeviceReport::channel() const
{
    // The process-wide channel is looked up at each call rather than stored at construction. The
    // store and the clock work the same way.
    return m_channel ? *m_channel : PlatformChannel::instance();
}

PreferenceStore *DeviceReport::store() const
{
    return m_store ? m_store : PreferenceStore::instance();
}

Clock *DeviceReport::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

QString DeviceReport::platformTitle() const
{
    QString name = m_probe->platformName();
    // An empty name has no first character to change.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

// Turns seconds east of UTC into the "+01:00" form of the record. The sign is written apart from
// the digits because the hours alone would lose it: -1800 gives 0 hours and 30 minutes, so
// "-00:30", and -12600 gives "-03:30". Seconds beyond a full minute are dropped, and zero gets a
// plus sign.
QString DeviceReport::formatOffset(qint64 offsetSeconds)
{
    const qint64 magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    const qint64 hours = magnitude / 3600;
    const qint64 minutes = (magnitude / 60) % 60;
    return QString(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'));
}

// While a full report is running, its lines are in the shared buffer, and clearing it would cut
// them out of the text that is sent. A collection started meanwhile therefore adds its lines to
// the same buffer.
void DeviceReport::beginCollectionPass()
{
    if (!isReportInProgress())
        LogService::clearBuffer();
}

// ---------------------------------------------------------------------------------------------
// The full report and the record

QCoro::Task<> DeviceReport::logAllDeviceInfo()
{
    // Lives in the coroutine's frame, so it can still be checked after the report itself is gone.
    QPointer<DeviceReport> self(this);
    QString text;
    {
        // The inner block ends the in-progress mark before the text is sent, so a collection that
        // starts during the sending may clear the buffer again.
        ReportScope scope(this, m_reportsInProgress);
        LogService::clearBuffer();
        add(QStringLiteral("=========== DEVICE FULL INFO ==========="));
        co_await logMetaInfo();
        if (!self)
            co_return;
        logAndroidInfo();
        co_await logCpuInfo();
        if (!self)
            co_return;
        co_await logMemoryInfo();
        if (!self)
            co_return;
        co_await logStorageInfo();
        if (!self)
            co_return;
        logCodecs();
        logActiveDecoder();
        add(QStringLiteral("=========== END DEVICE INFO ==========="));
        // Has to be taken before the scope closes; from then on the buffer may be cleared by
        // another pass, while this text stays as it is.
        text = LogService::buffer();
    }
    // Uses no member, so the report may be destroyed during the wait without a further check.
    co_await LogService::logAndWait(text, 3);
}

// Returns the cached record when there is a usable one, unless forceRefresh is set; otherwise runs
// the collectors and stores the result. If the report is destroyed on the way, the caller gets the
// part filled so far, and that part is not cached.
QCoro::Task<DeviceInfoPayload> DeviceReport::collectDeviceInfo(bool forceRefresh)
{
    QPointer<DeviceReport> self(this);
    if (!forceRefresh) {
        if (auto cached = getCachedDeviceInfo()) {
            safePrint(QStringLiteral("⚡ Using cached device info"), 3);
            co_return *cached;
        }
    }
    safePrint(QStringLiteral("🔄 Collecting fresh device info"), 3);
    beginCollectionPass();

    DeviceInfoPayload payload;
    payload.meta = co_await logMetaInfo();
    if (!self)
        co_return payload;
    payload.androidInfo = logAndroidInfo();
    // A failed CPU read gives an empty list here, which is a present value and so differs from the
    // absent one that logCodecs() returns.
    payload.cpus = co_await logCpuInfo();
    if (!self)
        co_return payload;
    payload.memory = co_await logMemoryInfo();
    if (!self)
        co_return payload;
    payload.storage = co_await logStorageInfo();
    if (!self)
        co_return payload;
    payload.codecs = logCodecs();
    payload.decoder = logActiveDecoder();
    // Reached only after all collectors have run. A fact that failed to read doesn't prevent
    // storing; it is kept as its empty record.
    saveCachedDeviceInfo(payload);
    co_return payload;
}

void DeviceReport::saveCachedDeviceInfo(const DeviceInfoPayload &payload)
{
    const QString key = QString::fromLatin1(kCacheKey);
    const QString text = jsonToQString(payload.toJson());
    PreferenceStore *prefs = store();
    // A failed write is only noted in the report text. The caller still gets its fresh payload,
    // and the next collection tries again.
    if (!prefs->setString(key, text)) {
        add(QStringLiteral("❌ Failed to cache device info: ") + prefs->lastError());
        return;
    }
    safePrint(QStringLiteral("💾 Saved ") + key + QStringLiteral(" (") + QString::number(text.size()) +
                  QStringLiteral(" chars)"),
              3);
    add(QStringLiteral("✅ Device info cached successfully"));
}

void DeviceReport::clearCachedDeviceInfo()
{
    store()->remove(QString::fromLatin1(kCacheKey));
}

// Gives nullopt for every kind of unusable cache: absent, empty, not parseable, rejected by
// fromJson(), or made on another platform. The stored entry is left in place; a fresh collection
// overwrites it.
std::optional<DeviceInfoPayload> DeviceReport::getCachedDeviceInfo()
{
    const QString key = QString::fromLatin1(kCacheKey);
    safePrint(QStringLiteral("Attempting to load cached device info..."), 3);

    PreferenceStore *prefs = store();
    std::optional<Json> json;
    QString error;
    if (const auto text = prefs->getString(key)) {
        // An empty string leaves json unset and so counts as no cache, not as a parse error. The
        // raw form is tried only when the key holds no string.
        if (!text->isEmpty()) {
            json = parseJsonObject(text->toUtf8(), &error);
            if (!json) {
                safePrint(QStringLiteral("❌ Failed to load cached device info: ") + error, 3);
                return std::nullopt;
            }
        }
    } else if (const auto raw = prefs->getRaw(key); raw && raw->is_object()) {
        json = *raw; // an older writer kept the object itself
    }
    if (!json) {
        safePrint(QStringLiteral("⚠️ No cached device info found"), 3);
        return std::nullopt;
    }

    safePrint(QStringLiteral("📦 decoded json OK"), 3);
    Json keys = Json::array();
    // Only the key names are logged here, plus the decoder entry below, which prints as null when
    // the key is missing.
    for (auto it = json->begin(); it != json->end(); ++it)
        keys.push_back(it.key());
    safePrint(QStringLiteral("🔍 Cached JSON keys: ") + textForm(keys), 3);
    safePrint(QStringLiteral("DECODER JSON:"), 3);
    const auto decoder = json->find("decoder");
    safePrint(textForm(decoder == json->end() ? Json(nullptr) : *decoder), 3);

    auto payload = DeviceInfoPayload::fromJson(*json, &error);
    if (!payload) {
        safePrint(QStringLiteral("❌ Failed to load cached device info: ") + error, 3);
        return std::nullopt;
    }
    const QString platform = m_probe->platformName();
    // The preferences may have come from another system. A record marked "windows" is refused on
    // "linux", so its facts aren't passed off as this machine's.
    if (payload->meta.platformOS != platform) {
        safePrint(QStringLiteral("⚠️ Cached device info is for ") + payload->meta.platformOS +
                      QStringLiteral(", not ") + platform + QStringLiteral(" — ignoring"),
                  3);
        return std::nullopt;
    }
    safePrint(QStringLiteral("✅ Loaded cached device info"), 3);
    return payload;
}

// ---------------------------------------------------------------------------------------------
// Collectors

QCoro::Task<bool> DeviceReport::isTv()
{
    try {
        const PlatformCallResult result = co_await channel().invokeMethod(QStringLiteral("isTv"));
        // Only a real boolean true counts. A platform that doesn't answer, an answer of another
        // type and an exception all mean that this is not a TV.
        co_return result.isAnswered() && result.value.is_boolean() && result.value.get<bool>();
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<DeviceMeta> DeviceReport::logMetaInfo()
{
    QPointer<DeviceReport> self(this);
    safePrint(QStringLiteral("Collecting device meta info..."), 3);
    add(QStringLiteral("--- DEVICE Meta INFO ---"));

    DeviceMeta meta;
    const TimeZoneFacts zone = m_probe->timeZone(clock()->now());
    meta.timeZone = zone.name;
    meta.timeZoneOffset = formatOffset(zone.offsetSeconds);
    add(QStringLiteral("Time Zone: ") + meta.timeZone);
    add(QStringLiteral("Time Offset: ") + meta.timeZoneOffset);

    const ProbeResult<QString> iana = m_probe->ianaTimeZone();
    if (iana) {
        meta.ianaTimeZone = *iana.value;
        const qsizetype slash = meta.ianaTimeZone.indexOf(QLatin1Char('/'));
        // Splits at the first slash only: "America/Argentina/Buenos_Aires" gives the continent
        // "America" and the region "Argentina/Buenos_Aires". An id without a slash, such as "UTC",
        // becomes the continent, with the region "unknown".
        meta.continent = slash < 0 ? meta.ianaTimeZone : meta.ianaTimeZone.left(slash);
        meta.region = slash < 0 ? QStringLiteral("unknown") : meta.ianaTimeZone.mid(slash + 1);
    } else {
        safePrint(QStringLiteral("Failed to get IANA timezone: ") + iana.error, 1);
        meta.ianaTimeZone = meta.continent = meta.region = QStringLiteral("unknown");
    }
    meta.platformOS = m_probe->platformName();
    add(QStringLiteral("IANA Time Zone: ") + meta.ianaTimeZone);
    add(QStringLiteral("Continent: ") + meta.continent);
    add(QStringLiteral("Region: ") + meta.region);
    add(QStringLiteral("Platform OS: ") + meta.platformOS);
    // Where the platform has distributions, name which one this is.
    const OsRelease os = m_probe->osRelease();
    if (!os.prettyName.isEmpty())
        add(QStringLiteral("OS Version: ") + os.prettyName);

    const bool tv = co_await isTv();
    // The device type is still empty in the record returned here; callers check for the destroyed
    // report themselves and don't store it.
    if (!self)
        co_return meta;
    meta.deviceType = tv ? QStringLiteral("TV") : QStringLiteral("Non-TV Device");
    add(QStringLiteral("Device Type: ") + meta.deviceType);

    // Adds text only; nothing from the diagnostics enters the record. No member is used
    // afterwards, so no further check is needed.
    co_await appendNetworkDiagnostics();
    co_return meta;
}

QCoro::Task<> DeviceReport::appendNetworkDiagnostics()
{
    // Without a runner the whole section is left out, its heading included.
    if (!m_diagnostics)
        co_return;
    const QString url = LogService::connectionType() + QStringLiteral("://") + LogService::ipAddress() +
                        QStringLiteral(":") + LogService::portServiceIp() + QStringLiteral("/health");
    // Keep our own copy: the report may be replaced while the diagnostics run.
    const DiagnosticsRunner run = m_diagnostics;
    // Stays an empty object if the run throws, and an answer that isn't an object is replaced by
    // one. Every line below is then still written, with null as its value.
    Json result = Json::object();
    try {
        result = co_await run(url);
    } catch (const std::exception &e) {
        safePrint(QStringLiteral("Network check error: ") + errorText(e), 1);
    }
    if (!result.is_object())
        result = Json::object();
    const auto value = [&result](const char *key) {
        const auto it = result.find(key);
        return textForm(it == result.end() ? Json(nullptr) : *it);
    };
    add(QStringLiteral("------ 📶 Network Diagnostics:-------"));
    add(QStringLiteral("Avg Ping: ") + value("avgPingMs") + QStringLiteral(" ms"));
    add(QStringLiteral("Min/Max: ") + value("minPingMs") + QStringLiteral(" / ") + value("maxPingMs"));
    add(QStringLiteral("Server Status: ") + value("serverStatus"));
    add(QStringLiteral("serverTimestamp: ") + value("serverTimestamp"));
    add(QStringLiteral("Success: ") + value("success") + QStringLiteral(" | Fail: ") + value("fail"));
}

// Collects nothing here: every field of the returned record is absent. The call keeps its place in
// both passes so that the progress line is still logged.
AndroidInfo DeviceReport::logAndroidInfo()
{
    safePrint(QStringLiteral("Collecting Android device info..."), 3);
    return AndroidInfo{};
}

// Absent rather than an empty list, so the record says that codecs were not determined, not that
// there are none. The decoder below is handled likewise.
std::optional<std::vector<CodecInfo>> DeviceReport::logCodecs()
{
    safePrint(QStringLiteral("Collecting video codec info..."), 3);
    return std::nullopt;
}

std::optional<DecoderInfo> DeviceReport::logActiveDecoder()
{
    safePrint(QStringLiteral("Collecting active video decoder info..."), 3);
    return std::nullopt;
}

QCoro::Task<std::vector<CpuEntry>> DeviceReport::logCpuInfo()
{
    safePrint(QStringLiteral("Collecting CPU info..."), 3);
    add(QStringLiteral("--- CPU INFO ---"));
    ProbeResult<CpuFacts> facts;
    try {
        facts = co_await m_probe->cpu();
    } catch (const std::exception &e) {
        // An exception is turned into a failed result, so both kinds of failure take the same path
        // below. The memory and storage collectors do the same.
        facts = ProbeResult<CpuFacts>::failed(errorText(e));
    }
    if (!facts) {
        add(QStringLiteral("CPU info error: ") + facts.error);
        co_return std::vector<CpuEntry>{};
    }
    const CpuFacts &cpu = *facts.value;
    add(QStringLiteral("--- ") + m_probe->platformName().toUpper() + QStringLiteral(" CPU SUMMARY ---"));
    add(QStringLiteral("Name: ") + cpu.modelName);
    add(QStringLiteral("Physical Cores: ") + optText(cpu.physicalCores));
    add(QStringLiteral("Logical Cores: ") + optText(cpu.logicalCores));
    add(QStringLiteral("Max Clock Speed: ") + optText(cpu.maxClockSpeedMHz) + QStringLiteral(" MHz"));

    // One entry sums up the whole machine, whatever the number of processors, and so has index 0.
    // Fields the probe doesn't know stay absent.
    CpuEntry entry;
    entry.processorIndex = 0;
    entry.modelName = cpu.modelName;
    entry.physicalCores = cpu.physicalCores;
    entry.logicalCores = cpu.logicalCores;
    entry.maxClockSpeedMHz = cpu.maxClockSpeedMHz;
    co_return std::vector<CpuEntry>{entry};
}

QCoro::Task<MemoryInfo> DeviceReport::logMemoryInfo()
{
    safePrint(QStringLiteral("Collecting memory info..."), 3);
    ProbeResult<MemoryFacts> facts;
    try {
        facts = co_await m_probe->memory();
    } catch (const std::exception &e) {
        facts = ProbeResult<MemoryFacts>::failed(errorText(e));
    }
    if (!facts) {
        add(QStringLiteral("Memory error: ") + facts.error);
        // All amounts are absent here, but the unit keeps its default "KB".
        co_return MemoryInfo{};
    }
    const MemoryFacts &m = *facts.value;
    MemoryInfo info;
    info.memTotal = m.totalPhysicalKb;
    info.memFree = m.freePhysicalKb;
    info.memAvailable = m.availablePhysicalKb;
    info.buffers = m.buffersKb;
    info.cached = m.cachedKb;
    // The probe counts virtual memory as physical plus swap, so the difference is the swap:
    // 10000000 - 8000000 = 2000000 KB. A platform whose virtual figure is below the physical one
    // gives 0 instead of a negative amount.
    info.swapTotal = std::max<qint64>(0, m.totalVirtualKb - m.totalPhysicalKb);
    info.swapFree = std::max<qint64>(0, m.freeVirtualKb - m.freePhysicalKb);

    const auto kb = [](qint64 v) { return QString::number(v) + QStringLiteral(" KB"); };
    add(QStringLiteral("--- MEMORY INFO (") + platformTitle() + QStringLiteral(") ---"));
    add(QStringLiteral("Total Physical Memory: ") + kb(m.totalPhysicalKb));
    add(QStringLiteral("Free Physical Memory: ") + kb(m.freePhysicalKb));
    add(QStringLiteral("Total Virtual Memory: ") + kb(m.totalVirtualKb));
    add(QStringLiteral("Free Virtual Memory: ") + kb(m.freeVirtualKb));
    add(QStringLiteral("Page File Total (Swap): ") + kb(*info.swapTotal));
    add(QStringLiteral("Page File Free (Swap Free): ") + kb(*info.swapFree));
    co_return info;
}

QCoro::Task<StorageInfo> DeviceReport::logStorageInfo()
{
    safePrint(QStringLiteral("Collecting storage info..."), 3);
    ProbeResult<StorageFacts> facts;
    try {
        facts = co_await m_probe->storage();
    } catch (const std::exception &e) {
        facts = ProbeResult<StorageFacts>::failed(errorText(e));
    }
    if (!facts) {
        add(QStringLiteral("Storage info error: ") + facts.error);
        co_return StorageInfo{};
    }
    constexpr double kBytesPerMb = 1048576.0;
    StorageInfo info;
    // The total is used plus free space, so blocks that the probe counts in neither are missing
    // from it. With 3145728 bytes used and 1048576 free, the total is 4 MB and the free space 1
    // MB.
    info.totalStorage = (facts.value->usedBytes + facts.value->freeBytes) / kBytesPerMb;
    info.freeStorage = facts.value->freeBytes / kBytesPerMb;
    info.unit = QStringLiteral("MB");
    add(QStringLiteral("Total Storage: ") + realTextForm(*info.totalStorage) + QStringLiteral(" MB"));
    add(QStringLiteral("Free Storage: ") + realTextForm(*info.freeStorage) + QStringLiteral(" MB"));
    co_return info;
}

// Writes to the report buffer only and returns no data. Neither of the two passes calls it, so its
// lines appear where the caller places the call.
QCoro::Task<> DeviceReport::logAppProcessMemory()
{
    PlatformCallResult result;
    try {
        result = co_await channel().invokeMethod(QStringLiteral("getProcessMemory"));
    } catch (const std::exception &e) {
        result = PlatformCallResult::failure(QStringLiteral("error"), errorText(e));
    }
    if (result.isFailed()) {
        add(QStringLiteral("APP PROCESS MEMORY ERROR: ") + result.errorText());
        co_return;
    }
    // A null answer means there is nothing to report, so no line is written, not even an error.
    if (result.value.is_null())
        co_return;
    if (!result.value.is_object()) {
        add(QStringLiteral("APP PROCESS MEMORY ERROR: the answer is not a map: ") + textForm(result.value));
        co_return;
    }
    const auto value = [&result](const char *key) {
        // A key missing from the answer prints as null, so one absent figure doesn't suppress the
        // others.
        const auto it = result.value.find(key);
        return textForm(it == result.value.end() ? Json(nullptr) : *it);
    };
    add(QStringLiteral("PSS: ") + value("totalPssKb") + QStringLiteral(" KB"));
    add(QStringLiteral("Private Dirty: ") + value("totalPrivateDirtyKb") + QStringLiteral(" KB"));
    add(QStringLiteral("Native Heap Allocated: ") + value("nativeHeapAllocatedKb") + QStringLiteral(" KB"));
}

// ---------------------------------------------------------------------------------------------
// The process-wide report

DeviceReport &DeviceReport::instance()
{
    // An installed report takes precedence at every call, even after the built-in one has been
    // created. References obtained earlier keep pointing to the report that was current then.
    if (g_installed)
        return *g_installed;
    // The built-in one lives until the process ends.
    static DeviceReport *builtIn = new DeviceReport(DeviceInfoProbe::createDefault());
    return *builtIn;
}

// Takes no ownership. Passing null returns to the built-in report.
void DeviceReport::setInstance(DeviceReport *report)
{
    g_installed = report;
}

void DeviceReport::install()
{
    // The report is looked up when the writer runs, not now, so a later setInstance() takes effect
    // without installing again. The lambda captures nothing, so its coroutine doesn't depend on
    // how long the lambda object lives.
    LogService::setDeviceReportWriter([]() -> QCoro::Task<> { co_await DeviceReport::instance().logAllDeviceInfo(); });
}
