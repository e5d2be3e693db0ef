#pragma once

#include <QString>

#include <memory>
#include <optional>

// The machine facts the capability classifier reads. The service takes the probe as an interface so
// that tests give fixed facts and a benchmark that behaves as they need.
struct PlatformHardwareFacts {
    int logicalProcessorCount = 0;
    qint64 systemMemoryInMegabytes = 0;
};

struct OperatingSystemRelease {
    QString productName;
    QString releaseId;
};

// The application's view on its display, in physical pixels.
struct DisplayReading {
    double physicalWidth = 0;
    double physicalHeight = 0;
    double devicePixelRatio = 1.0;
    std::optional<double> refreshRateHz;
    QString refreshRateError; // why refreshRateHz is absent
};

class ScreenCapabilityProbe {
public:
    virtual ~ScreenCapabilityProbe() = default;

    // The platform word of the device key ("linux").
    virtual QString platformName() const = 0;
    // Each returns nothing and the reason in error when the facility fails.
    virtual std::optional<OperatingSystemRelease> operatingSystemRelease(QString *error) = 0;
    virtual std::optional<PlatformHardwareFacts> hardwareFacts(QString *error) = 0;
    virtual std::optional<qint64> freePhysicalMemoryBytes(QString *error) = 0;
    virtual DisplayReading display() = 0;
    virtual int runtimeProcessorCount() const;

    // Runs on a worker thread, so it must not touch the probe's state: elapsed milliseconds, or -1
    // when the arithmetic went wrong.
    virtual qint64 benchmarkWorkload(int iterations) const;
};

// Reads procfs, /etc/os-release and the application's screen. rootDir lets tests point the file
// reads at a prepared tree.
class LinuxScreenCapabilityProbe : public ScreenCapabilityProbe {
public:
    explicit LinuxScreenCapabilityProbe(QString rootDir = QStringLiteral("/"));

    QString platformName() const override { return QStringLiteral("linux"); }
    std::optional<OperatingSystemRelease> operatingSystemRelease(QString *error) override;
    std::optional<PlatformHardwareFacts> hardwareFacts(QString *error) override;
    std::optional<qint64> freePhysicalMemoryBytes(QString *error) override;
    DisplayReading display() override;

private:
    QString path(const QString &relative) const;
    std::optional<qint64> meminfoKb(const char *field, QString *error) const;

    QString m_root;
};

std::shared_ptr<ScreenCapabilityProbe> createPlatformScreenCapabilityProbe();
