#pragma once

#include <QObject>

#include <functional>

#include <qcoro/qcorotask.h>

#include "core/notificationservice.h"

class Clock;
class DeviceReport;

// The confirmed low-memory and low-storage checks: a resource is reported ("lowMemory",
// "lowStorage") only when every one of kConfirmationChecks measurements, kCheckIntervalMs apart,
// finds it low. A measurement that is no longer low ends the run without a report.
class ResourceChecks : public QObject {
    Q_OBJECT
public:
    using Reporter = std::function<void(const DeviceNotification &)>;

    static constexpr int kConfirmationChecks = 2;
    static constexpr qint64 kCheckIntervalMs = 10'000;
    // Low means below this share of the total (memory in KB, rounded; storage in GB).
    static constexpr double kLowShare = 0.20;
    static constexpr double kMinStorageThresholdGb = 1.0;

    // report, clock: nullptr means the process-wide one at the time of use.
    // reporter: empty sends the events through NotificationService::report.
    explicit ResourceChecks(DeviceReport *report = nullptr, Clock *clock = nullptr, Reporter reporter = {},
                            QObject *parent = nullptr);
    ~ResourceChecks() override;

    // Start a run in the background and return at once; overlapping runs are independent.
    void checkLowMemoryWithConfirmation();
    void checkLowStorageWithConfirmation();

    // The runs themselves, for callers that want to wait for the verdict.
    QCoro::Task<> confirmLowMemory();
    QCoro::Task<> confirmLowStorage();

    // One health-monitoring tick: a new collection pass, both checks started, then the memory,
    // storage and process-memory figures written to the report buffer.
    QCoro::Task<> healthMonitoringTick();

    static ResourceChecks &instance();
    static void setInstance(ResourceChecks *checks);

private:
    // What one measurement found.
    struct Reading {
        enum class Outcome { Unknown, Recovered, Low };
        Outcome outcome = Outcome::Unknown;
        // Unknown: the line to log, if any; Low: the figures shown in the log line.
        QString note;
        // Low: the report's parameters but the count of checks.
        nlohmann::ordered_json parameters;
    };
    using Measure = QCoro::Task<Reading> (*)(DeviceReport &report);

    // tag starts every log line of the run; resource names what recovered.
    QCoro::Task<> confirmLow(DeviceNotificationCode code, const char *tag, const char *resource, Measure measure);
    static QCoro::Task<Reading> readMemory(DeviceReport &report);
    static QCoro::Task<Reading> readStorage(DeviceReport &report);

    DeviceReport &report() const;
    Clock *clock() const;
    QCoro::Task<> send(DeviceNotificationCode code, nlohmann::ordered_json parameters);

    DeviceReport *m_report;
    Clock *m_clock;
    Reporter m_reporter;
};
