#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "capability/screencapabilitysignals.h"
#include "capability/screencapabilitytypes.h"

class AppSettings;
class Clock;
class PreferenceStore;

// Classifies the machine once per installation and operating-system release, and hands out the
// limits the media side obeys. The profile is kept in the preference store with the device key it
// belongs to; a matching key on a later run reuses it without running the benchmark.
class ScreenCapabilityService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kProfileKey = "screen_capability_profile_v1";
    static constexpr const char *kDeviceKeyKey = "screen_capability_device_key_v1";

    // A null store, settings or clock means the process-wide one at the time of use.
    explicit ScreenCapabilityService(std::shared_ptr<ScreenCapabilityProbe> probe, PreferenceStore *store = nullptr,
                                     AppSettings *settings = nullptr, Clock *clock = nullptr,
                                     QObject *parent = nullptr);
    ~ScreenCapabilityService() override;

    // Where log lines go; safePrint unless a test listens.
    void setLogSink(CapabilityLogSink sink);
    // The benchmark's bound on the clock (2 s unless a caller needs another).
    void setBenchmarkTimeoutMs(qint64 ms) { m_benchmarkTimeoutMs = ms; }

    // The first call starts the classification; every call waits for that same run and gives its
    // profile, or throws the failure that ended it.
    QCoro::Task<ScreenProfile> initialize();

    // The profile to obey: the classified one with the technician's override applied at this read,
    // or nothing before classification has finished (or after it failed).
    std::optional<ScreenProfile> effectiveProfileOrNull() const;
    // The profile as classified, without the override.
    std::optional<ScreenProfile> classifiedProfile() const { return m_profile; }

    bool isInitialized() const { return m_state == State::Finished; }
    bool hasFailed() const { return m_state == State::Failed; }

    static ScreenCapabilityService &instance();
    static void setInstance(ScreenCapabilityService *service);

Q_SIGNALS:
    void initializeFinished();
    // The effective profile may have changed: classification ended or the override moved.
    void effectiveProfileChanged();

private:
    enum class State { NotStarted, Running, Finished, Failed };

    QCoro::Task<> runInitialize();
    QString computeDeviceKey();
    std::optional<ScreenProfile> loadCachedProfile(const QString &deviceKey);
    void persistProfile(const ScreenProfile &profile, const QString &deviceKey);
    void logProfile(const ScreenProfile &profile, const QString &label);
    void finish(State state);

    PreferenceStore *store() const;
    AppSettings *settings() const;
    Clock *clock() const;

    std::shared_ptr<ScreenCapabilityProbe> m_probe;
    QPointer<PreferenceStore> m_store;
    QPointer<AppSettings> m_settings;
    QPointer<Clock> m_clock;
    CapabilityLogSink m_log;
    qint64 m_benchmarkTimeoutMs;

    State m_state = State::NotStarted;
    QString m_failure;
    std::optional<ScreenProfile> m_profile;
    ScreenCapabilityConfig m_config;
    VideoQuality m_qualityCeiling = VideoQuality::full4K;
};

// The log line of a profile, under the given label ("fresh", "cache").
QString screenProfileLogLine(const ScreenProfile &profile, const QString &label);
