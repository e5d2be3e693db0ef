#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// Where the device facts come from: one implementation per platform (procfs and statvfs on Linux;
// the Windows build adds its own in a file built only there). Tests inject their own facts.

// A fact, or why it could not be read.
template <typename T> struct ProbeResult {
    std::optional<T> value;
    QString error;

    static ProbeResult ok(T v) { return ProbeResult{std::move(v), QString()}; }
    static ProbeResult failed(QString why) { return ProbeResult{std::nullopt, std::move(why)}; }
    explicit operator bool() const { return value.has_value(); }
};

struct TimeZoneFacts {
    QString name;          // as the system names the zone for the current local time ("CET", "UTC")
    int offsetSeconds = 0; // east of UTC
};

// The distribution, where the platform has one; empty fields otherwise.
struct OsRelease {
    QString name;       // "Debian GNU/Linux"
    QString version;    // "12 (bookworm)", or the version id
    QString prettyName; // "Debian GNU/Linux 12 (bookworm)"
};

struct CpuFacts {
    QString modelName;
    std::optional<int> physicalCores;
    std::optional<int> logicalCores;
    std::optional<double> maxClockSpeedMHz;
};

// KB. Virtual memory is physical memory plus swap, as the platforms count it.
struct MemoryFacts {
    qint64 totalPhysicalKb = 0;
    qint64 freePhysicalKb = 0;
    qint64 availablePhysicalKb = 0; // what can be used without swapping
    std::optional<qint64> buffersKb;
    std::optional<qint64> cachedKb;
    qint64 totalVirtualKb = 0;
    qint64 freeVirtualKb = 0;
};

// Bytes, summed over the device's writable file systems.
struct StorageFacts {
    double usedBytes = 0;
    double freeBytes = 0;
};

class DeviceInfoProbe {
public:
    virtual ~DeviceInfoProbe() = default;

    // The operating system's name in lower case: "linux", "windows".
    virtual QString platformName() const = 0;
    virtual OsRelease osRelease() = 0;
    virtual TimeZoneFacts timeZone(const QDateTime &now) = 0;
    // The IANA identifier ("Europe/Berlin").
    virtual ProbeResult<QString> ianaTimeZone() = 0;

    // Asynchronous because some platforms ask child processes.
    virtual QCoro::Task<ProbeResult<CpuFacts>> cpu() = 0;
    virtual QCoro::Task<ProbeResult<MemoryFacts>> memory() = 0;
    virtual QCoro::Task<ProbeResult<StorageFacts>> storage() = 0;

    // The probe of the platform the player was built for.
    static std::unique_ptr<DeviceInfoProbe> createDefault();
};
