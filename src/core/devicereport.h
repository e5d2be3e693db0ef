#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "core/deviceinfopayload.h"
#include "core/deviceinfoprobe.h"

class Clock;
class PlatformChannel;
class PreferenceStore;

// The device report (text lines in the log service's buffer, written before every log export) and
// the device facts record (collected once per start-up, cached under "cached_device_info").
//
// Every collector catches its own failure, records it as a report line and returns an empty or
// partly empty result, so neither the report nor the record ever fails as a whole.
class DeviceReport : public QObject {
    Q_OBJECT
public:
    // Measures the management server's health address; gives the diagnostics map ("success",
    // "fail", "avgPingMs", "minPingMs", "maxPingMs", "serverStatus", "serverTimestamp", ...).
    using DiagnosticsRunner = std::function<QCoro::Task<nlohmann::ordered_json>(const QString &url)>;

    static constexpr const char *kCacheKey = "cached_device_info";

    // channel, store and clock: nullptr means the process-wide one at the time of use.
    // diagnostics: empty leaves the network section out of the report.
    explicit DeviceReport(std::unique_ptr<DeviceInfoProbe> probe, DiagnosticsRunner diagnostics = defaultDiagnostics(),
                          PlatformChannel *channel = nullptr, PreferenceStore *store = nullptr, Clock *clock = nullptr,
                          QObject *parent = nullptr);
    ~DeviceReport() override;

    // The network diagnostics of this build, or an empty runner when it has none.
    static DiagnosticsRunner defaultDiagnostics();

    // The cached record unless forceRefresh; otherwise (or without a usable cache) a fresh
    // collection, which is then cached.
    QCoro::Task<DeviceInfoPayload> collectDeviceInfo(bool forceRefresh = false);
    std::optional<DeviceInfoPayload> getCachedDeviceInfo();
    void saveCachedDeviceInfo(const DeviceInfoPayload &payload);
    void clearCachedDeviceInfo();

    // Clears the buffer, collects every section and logs the whole report as one level-3 record.
    QCoro::Task<> logAllDeviceInfo();

    // The collectors; each appends its report lines to the buffer.
    QCoro::Task<DeviceMeta> logMetaInfo();
    QCoro::Task<MemoryInfo> logMemoryInfo();
    QCoro::Task<StorageInfo> logStorageInfo();
    std::optional<DecoderInfo> logActiveDecoder();
    // The process's memory figures as the platform channel tells them; a failure is a report line.
    QCoro::Task<> logAppProcessMemory();

    // Starts a collection pass: the buffer only ever holds the current pass's lines, so the
    // collectors that run all day do not grow it. Left alone while a full report is being built,
    // whose buffer then takes the concurrent lines.
    void beginCollectionPass();
    bool isReportInProgress() const { return m_reportsInProgress > 0; }

    QCoro::Task<bool> isTv();
    // "+01:00", "-03:30".
    static QString formatOffset(qint64 offsetSeconds);

    DeviceInfoProbe &probe() { return *m_probe; }
    void setDiagnosticsRunner(DiagnosticsRunner diagnostics) { m_diagnostics = std::move(diagnostics); }

    // The process-wide report: the platform's probe and diagnostics unless start-up or a test
    // installed another. nullptr returns to the built-in one.
    static DeviceReport &instance();
    static void setInstance(DeviceReport *report);
    // Lets every log export write the report first.
    static void install();

private:
    AndroidInfo logAndroidInfo();
    QCoro::Task<std::vector<CpuEntry>> logCpuInfo();
    std::optional<std::vector<CodecInfo>> logCodecs();
    QCoro::Task<> appendNetworkDiagnostics();

    PlatformChannel &channel() const;
    PreferenceStore *store() const;
    Clock *clock() const;
    QString platformTitle() const; // "Linux"

    std::unique_ptr<DeviceInfoProbe> m_probe;
    DiagnosticsRunner m_diagnostics;
    PlatformChannel *m_channel;
    PreferenceStore *m_store;
    Clock *m_clock;
    int m_reportsInProgress = 0;
};
