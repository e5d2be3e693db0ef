#pragma once

#include <QByteArray>
#include <QString>

#include "core/deviceinfoprobe.h"

// Device facts of a Linux machine: /proc/cpuinfo, /proc/meminfo, /proc/self/mounts with statvfs,
// /etc/os-release and the system time zone.
class LinuxDeviceInfoProbe : public DeviceInfoProbe {
public:
    QString platformName() const override { return QStringLiteral("linux"); }
    OsRelease osRelease() override;
    TimeZoneFacts timeZone(const QDateTime &now) override;
    ProbeResult<QString> ianaTimeZone() override;
    QCoro::Task<ProbeResult<CpuFacts>> cpu() override;
    QCoro::Task<ProbeResult<MemoryFacts>> memory() override;
    QCoro::Task<ProbeResult<StorageFacts>> storage() override;

    // The readers of the files' texts, apart from the files for tests.
    // Cores come from the (physical id, core id) pairs, else "cpu cores" per package, else one per
    // logical processor; the clock is the highest "cpu MHz" (the current, not the rated, speed).
    static CpuFacts parseCpuinfo(const QByteArray &text);
    static ProbeResult<MemoryFacts> parseMeminfo(const QByteArray &text);
    static OsRelease parseOsRelease(const QByteArray &text);
};
