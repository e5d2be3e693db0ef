/*
 * Runs the classification once per service object and serves its result. The first initialize call
 * starts runInitialize, and callers wait until m_state leaves Running. The run builds a device key
 * and looks for a stored profile under it; without one it collects signals, classifies them and
 * stores the result. m_profile keeps the classified profile, while the override is applied at each
 * read in effectiveProfileOrNull, so a changed setting needs no new run. The service may be
 * destroyed while a coroutine waits, so both check a QPointer before touching members again.
 */
#include "capability/screencapabilityservice.h"

#include <stdexcept>

#include "base/appfunctions.h"
#include "core/appsettings.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/signalwait.h"
#include "capability/screencapabilityscorer.h"
#include "storage/preferencestore.h"

namespace {

// Not owned. Set by setInstance and cleared by the destructor of the service it points to.
ScreenCapabilityService *g_installed = nullptr;

// Keeps an unset flag apart from a false one in the log.
QString tri(const std::optional<bool> &flag)
{
    if (!flag)
        return QStringLiteral("unknown");
    return *flag ? QStringLiteral("true") : QStringLiteral("false");
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Builds the line in sections, each of which closes the bracket opened by the one before, so a
// section cannot be moved or dropped alone. Absent optional values show as unknown or n/a, not as
// 0.
QString screenProfileLogLine(const ScreenProfile &p, const QString &label)
{
    const auto &h = p.hardware;
    const auto &d = p.decoder;
    const auto &g = p.gpu;
    const auto &disp = p.display;
    QString line = QStringLiteral("📱 ScreenCapabilityService [") + label + QStringLiteral("] profileId=") +
                   p.profileId + QStringLiteral(" tier=") + enumName(p.tier) + QStringLiteral(" score=") +
                   QString::number(p.score, 'f', 1);
    line += QStringLiteral(" cpu(cores=") +
            (h.logicalCoreCount ? QString::number(*h.logicalCoreCount) : QStringLiteral("unknown")) +
            QStringLiteral(", bench=") +
            (h.cpuBenchmarkScore ? QString::number(*h.cpuBenchmarkScore, 'f', 1) : QStringLiteral("n/a"));
    // Bytes become whole megabytes: 1610612736 prints as 1536MB. A total of 0, which the collector
    // sets when the hardware query fails, prints as 0MB, not unknown.
    line += QStringLiteral(") ram(total=") +
            (h.totalRamBytes
                 ? QString::number(qRound64(static_cast<double>(*h.totalRamBytes) / 1'048'576.0)) + QStringLiteral("MB")
                 : QStringLiteral("unknown")) +
            QStringLiteral(", pressure=") + enumName(h.memoryPressureLevel);
    line += QStringLiteral(") decoder(hw=") + tri(d.hardwareDecoderAvailable) + QStringLiteral(", low=") +
            tri(d.supportsLow) + QStringLiteral(", 720p=") + tri(d.supports720p) + QStringLiteral(", 1080p=") +
            tri(d.supports1080p) + QStringLiteral(", 4K=") + tri(d.support4K) + QStringLiteral(", name=") +
            d.decoderName.value_or(QStringLiteral("n/a"));
    line += QStringLiteral(") gpu(hwRender=") + tri(g.hardwareRenderingEnabled) +
            QStringLiteral(", singleSurfaceStable=") + tri(g.singleSurfaceStable) +
            QStringLiteral(", multiSurfaceStable=") + tri(g.multiSurfaceStable) + QStringLiteral(") ");
    line += (p.capabilitySource == ScreenCapabilitySource::webPolicy ? QStringLiteral("viewport")
                                                                     : QStringLiteral("display")) +
            QLatin1Char('(') + QString::number(disp.physicalWidthPx) + QLatin1Char('x') +
            QString::number(disp.physicalHeightPx) + QStringLiteral(", dpr=") +
            capabilityDoubleText(disp.devicePixelRatio) + QStringLiteral(", refresh=") +
            (disp.refreshRateHz ? capabilityDoubleText(*disp.refreshRateHz) : QStringLiteral("n/a"));
    line += QStringLiteral(") thermal=") + enumName(p.thermal.thermalState) + QStringLiteral(" maximumQuality=") +
            enumName(p.maximumQuality) + QStringLiteral(" initialQuality=") + enumName(p.initialQuality) +
            QStringLiteral(" concurrentDownloads=") + QString::number(p.recommendedConcurrentDownloads) +
            QStringLiteral(" allowHeavyTransitions=") + flagText(p.allowHeavyTransitions) + QStringLiteral(" source=") +
            enumName(p.capabilitySource);
    return line;
}

// Store, settings and clock are not owned. They are held through QPointer, so one that is
// destroyed early reads as null and the accessors fall back to the process-wide object.
ScreenCapabilityService::ScreenCapabilityService(std::shared_ptr<ScreenCapabilityProbe> probe, PreferenceStore *store,
                                                 AppSettings *settings, Clock *clock, QObject *parent)
    : QObject(parent), m_probe(std::move(probe)), m_store(store), m_settings(settings), m_clock(clock),
      m_log([](const QString &text, int level) { safePrint(text, level); }),
      m_benchmarkTimeoutMs(ScreenCapabilityConfig::defaults().benchmarkTimeoutMs)
{
    // Later code uses m_probe without a null check, so a null argument is replaced here.
    if (!m_probe)
        m_probe = createPlatformScreenCapabilityProbe();
    // The parameter named settings hides the accessor, hence this->; the accessor also covers a
    // null argument. Before a profile exists there is no effective profile to change, so nothing
    // is emitted.
    connect(this->settings(), &AppSettings::classificationOverrideChanged, this, [this] {
        if (m_profile)
            Q_EMIT effectiveProfileChanged();
    });
}

ScreenCapabilityService::~ScreenCapabilityService()
{
    // Only the installed service clears the pointer; destroying another one leaves the installed
    // one in place.
    if (g_installed == this)
        g_installed = nullptr;
}

void ScreenCapabilityService::setLogSink(CapabilityLogSink sink)
{
    // An empty sink is ignored because m_log is called without a check. The collector takes its
    // own copy, so a run already collecting keeps the sink it started with.
    if (sink)
        m_log = std::move(sink);
}

PreferenceStore *ScreenCapabilityService::store() const
{
    // May still be null when there is no process-wide store, which both callers check for.
    return m_store ? m_store.data() : PreferenceStore::instance();
}

AppSettings *ScreenCapabilityService::settings() const
{
    return m_settings ? m_settings.data() : &AppSettings::instance();
}

Clock *ScreenCapabilityService::clock() const
{
    return m_clock ? m_clock.data() : Clock::instance();
}

QCoro::Task<ScreenProfile> ScreenCapabilityService::initialize()
{
    QPointer<ScreenCapabilityService> self(this);
    // There is no wait between the check and the assignment, so a second caller finds Running and
    // joins the same run. The state must be set before the call: a cached profile can finish the
    // run before runInitialize returns, and a later assignment would overwrite Finished.
    if (m_state == State::NotStarted) {
        m_state = State::Running;
        runInitialize(); // runs on by itself; the state and the signal carry its outcome
    }
    // Skipped when the run has already ended. The state is tested again after each wake, and self
    // first, since m_state may be gone.
    while (self && m_state == State::Running)
        co_await waitForSignal(this, &ScreenCapabilityService::initializeFinished);
    if (!self)
        throw std::runtime_error("ScreenCapabilityService was destroyed during initialization");
    // Failed is final for this object: no path leads back to NotStarted, so later calls throw the
    // same text without trying again.
    if (m_state == State::Failed || !m_profile)
        throw std::runtime_error(m_failure.toStdString());
    // A copy: co_return of a member lvalue would be moved from by the task's promise.
    ScreenProfile result = *m_profile;
    co_return result;
}

// Nobody awaits this task, so every exception is caught here and turned into the Failed state;
// otherwise callers of initialize would wait for a signal that never comes.
QCoro::Task<> ScreenCapabilityService::runInitialize()
{
    QPointer<ScreenCapabilityService> self(this);
    try {
        m_config = ScreenCapabilityConfig::defaults();
        m_qualityCeiling = VideoQuality::full4K;
        const QString deviceKey = computeDeviceKey();

        if (auto cached = loadCachedProfile(deviceKey)) {
            // The profile must be in place before finish, because slots on its signals may read it
            // at once.
            m_profile = std::move(cached);
            logProfile(*m_profile, QStringLiteral("cache"));
            finish(State::Finished);
            co_return;
        }

        // The collector lives in this frame, so it outlives its own task even when the service goes.
        ScreenCapabilitySignalCollector collector(m_probe, clock(), m_log, m_benchmarkTimeoutMs);
        const CollectedSignals collected = co_await collector.collect();
        // The service may have been destroyed during the benchmark; from here on members are used
        // again.
        if (!self)
            co_return;

        ScreenProfile profile = ScreenCapabilityClassifier::classify(collected, clock()->now());
        m_profile = profile;
        logProfile(profile, QStringLiteral("fresh"));
        // Nothing waits on the write; the profile is in use already.
        persistProfile(profile, deviceKey);
        finish(State::Finished);
    } catch (const std::exception &e) {
        // The exception may have come out of the wait above, after the service was gone.
        if (!self)
            co_return;
        // A failure after m_profile was set must not leave a profile readable beside the Failed
        // state.
        m_profile.reset();
        m_failure = QString::fromUtf8(e.what());
        finish(State::Failed);
    } catch (...) {
        if (!self)
            co_return;
        m_profile.reset();
        m_failure = QStringLiteral("unknown failure");
        finish(State::Failed);
    }
}

// Sets the state before emitting, so woken waiters see the run has ended. initializeFinished is
// sent on failure too, to release them; effectiveProfileChanged only when there is a profile to
// read.
void ScreenCapabilityService::finish(State state)
{
    m_state = state;
    Q_EMIT initializeFinished();
    if (state == State::Finished)
        Q_EMIT effectiveProfileChanged();
}

// Builds a key such as 5|linux|Name:1.2. Stored profiles match only on the whole text, so a change
// to any part of it, the leading number included, forces a new classification.
QString ScreenCapabilityService::computeDeviceKey()
{
    const QString prefix = QStringLiteral("5|") + m_probe->platformName() + QLatin1Char('|');
    QString error;
    const auto release = m_probe->operatingSystemRelease(&error);
    // The fallback is a fixed text, so a machine where the lookup keeps failing still finds its
    // stored profile again.
    if (!release) {
        m_log(QStringLiteral("⚠️ ScreenCapabilityService: device key lookup failed: ") + error, 2);
        return prefix + QStringLiteral("unknown");
    }
    return prefix + release->productName + QLatin1Char(':') + release->releaseId;
}

std::optional<ScreenProfile> ScreenCapabilityService::loadCachedProfile(const QString &deviceKey)
{
    PreferenceStore *prefs = store();
    if (!prefs)
        return std::nullopt;
    const auto storedKey = prefs->getString(QString::fromLatin1(kDeviceKeyKey));
    // A missing or different key is normal on a first run or after a system update, so it is not
    // logged.
    if (!storedKey || *storedKey != deviceKey)
        return std::nullopt;
    const auto text = prefs->getString(QString::fromLatin1(kProfileKey));
    if (!text)
        return std::nullopt;

    // Shared by parsing and conversion, so the warning carries the reason of whichever step
    // failed.
    QString error;
    const auto json = parseJson(text->toUtf8(), &error);
    std::optional<ScreenProfile> profile;
    if (json)
        profile = ScreenProfile::fromJson(*json, &error);
    if (!profile)
        m_log(QStringLiteral("⚠️ ScreenCapabilityService: cached profile unreadable, re-classifying: ") + error, 2);
    // Empty after a failed read, which sends runInitialize on to a fresh classification.
    return profile;
}

void ScreenCapabilityService::persistProfile(const ScreenProfile &profile, const QString &deviceKey)
{
    PreferenceStore *prefs = store();
    // Stays empty unless a step fails. The chain stops at the first failure, so a failed profile
    // write leaves the stored key alone. Failures are only logged, and the profile in memory stays
    // in use.
    std::optional<QString> error;
    if (!prefs) {
        error = QStringLiteral("no preference store");
    } else if (!prefs->setString(QString::fromLatin1(kProfileKey), QString::fromStdString(profile.toJson().dump()))) {
        error = prefs->lastError();
    } else if (!prefs->setString(QString::fromLatin1(kDeviceKeyKey), deviceKey)) {
        // The key is written last, so a half-done write never pairs a new key with an old profile.
        error = prefs->lastError();
    }
    if (error)
        m_log(QStringLiteral("⚠️ ScreenCapabilityService: failed to persist profile: ") + *error, 2);
}

void ScreenCapabilityService::logProfile(const ScreenProfile &profile, const QString &label)
{
    m_log(screenProfileLogLine(profile, label), 3);
}

// Worked out anew at each call, so the caller gets a copy that does not follow later override
// changes; effectiveProfileChanged tells when to read again.
std::optional<ScreenProfile> ScreenCapabilityService::effectiveProfileOrNull() const
{
    if (!m_profile)
        return std::nullopt;
    return ScreenCapabilityClassifier::effectiveProfile(*m_profile, settings()->classificationOverride(),
                                                        m_qualityCeiling);
}

// Prefers the installed service and creates the built-in one only when first needed without one.
// The caller still has to run initialize on it.
ScreenCapabilityService &ScreenCapabilityService::instance()
{
    if (g_installed)
        return *g_installed;
    static ScreenCapabilityService *const builtIn =
        new ScreenCapabilityService(createPlatformScreenCapabilityProbe()); // lives until the process ends
    return *builtIn;
}

// Takes no ownership and does not delete the previous service. Null brings back the built-in one.
void ScreenCapabilityService::setInstance(ScreenCapabilityService *service)
{
    g_installed = service;
}
