/*
 * Measures memory and storage through DeviceReport and sends a notification once a shortage has
 * lasted through repeated measurements. Both resources share one coroutine, confirmLow(), which is
 * handed a measuring function that turns raw figures into a Reading; its outcome decides whether
 * the run goes on or ends. A run keeps its state in the coroutine frame, which is what lets runs
 * overlap. healthMonitoringTick() starts both runs in the background and then awaits the figures
 * for the report itself.
 */
#include "core/resourcechecks.h"

#include <algorithm>
#include <cmath>

#include <QPointer>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "core/devicereport.h"
#include "base/uncaughterrors.h"

namespace {

// Borrowed; the destructor clears it when the installed object goes, so instance() falls back to
// the built-in one.
ResourceChecks *g_installed = nullptr;

QString percentText(double value)
{
    // QString::number would write these values as "nan" and "inf", so their spelling is fixed
    // here.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(value, 'f', 2);
}

QString checksText(int check)
{
    return QString::number(check) + QLatin1Char('/') + QString::number(ResourceChecks::kConfirmationChecks);
}

} // namespace

// The report and the clock are kept as plain pointers, so both must outlive this object and the
// runs it has started.
ResourceChecks::ResourceChecks(DeviceReport *report, Clock *clock, Reporter reporter, QObject *parent)
    : QObject(parent), m_report(report), m_clock(clock), m_reporter(std::move(reporter))
{
}

ResourceChecks::~ResourceChecks()
{
    if (g_installed == this)
        g_installed = nullptr;
}

DeviceReport &ResourceChecks::report() const
{
    return m_report ? *m_report : DeviceReport::instance();
}

Clock *ResourceChecks::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

QCoro::Task<> ResourceChecks::send(DeviceNotificationCode code, nlohmann::ordered_json parameters)
{
    // Built before any suspension, so its time is that of the confirmation and not of the
    // delivery. It stays in the coroutine frame while the service works on it.
    const DeviceNotification notification(code, std::move(parameters), clock()->nowUtc());
    if (m_reporter)
        m_reporter(notification);
    else
        co_await NotificationService::report(notification);
}

void ResourceChecks::checkLowMemoryWithConfirmation()
{
    // QCoro tasks start eagerly: the first measurement begins before this returns, and the rest
    // follows from the event loop.
    UncaughtErrors::runDetached(confirmLowMemory());
}

void ResourceChecks::checkLowStorageWithConfirmation()
{
    UncaughtErrors::runDetached(confirmLowStorage());
}

QCoro::Task<> ResourceChecks::confirmLowMemory()
{
    // confirmLow() holds the tag and the resource name as bare pointers across its suspensions, so
    // they have to be string literals or live as long.
    return confirmLow(DeviceNotificationCode::lowMemory, "LOW MEMORY CHECK => ", "Memory", &ResourceChecks::readMemory);
}

QCoro::Task<> ResourceChecks::confirmLowStorage()
{
    return confirmLow(DeviceNotificationCode::lowStorage, "LOW STORAGE CHECK => ", "Storage",
                      &ResourceChecks::readStorage);
}

QCoro::Task<> ResourceChecks::confirmLow(DeviceNotificationCode code, const char *tag, const char *resource,
                                         Measure measure)
{
    // The object can be destroyed during either wait below; after each one this guard is tested
    // before a member is used.
    QPointer<ResourceChecks> self(this);
    const QString prefix = QString::fromLatin1(tag);
    nlohmann::ordered_json parameters;
    for (int check = 1; check <= kConfirmationChecks; ++check) {
        // The first measurement is taken without a wait, so with two checks the verdict comes one
        // interval after the start, plus the time for measuring.
        if (check > 1) {
            co_await clock()->delay(kCheckIntervalMs, this);
            if (!self)
                co_return;
        }
        Reading reading = co_await measure(report());
        if (!self)
            co_return;
        switch (reading.outcome) {
        // A measurement without figures ends the run even after an earlier low one, because a gap
        // must not count as a confirmation.
        case Reading::Outcome::Unknown:
            if (!reading.note.isEmpty())
                safePrint(prefix + reading.note, 0);
            co_return;
        case Reading::Outcome::Recovered:
            safePrint(prefix + QLatin1String(resource) + QStringLiteral(" recovered at check ") +
                          QString::number(check) + QStringLiteral(", aborting"),
                      2);
            co_return;
        case Reading::Outcome::Low:
            break;
        }
        // Each low reading replaces the one before, so the notification carries the newest figures
        // and the final count of checks.
        parameters = std::move(reading.parameters);
        parameters["confirmedChecks"] = check;
        safePrint(prefix + checksText(check) + QStringLiteral(" low (") + reading.note + QStringLiteral(")"), 0);
    }
    safePrint(prefix + QStringLiteral("Confirmed low after ") + QString::number(kConfirmationChecks) +
                  QStringLiteral(" checks, reporting"),
              0);
    co_await send(code, std::move(parameters));
}

QCoro::Task<ResourceChecks::Reading> ResourceChecks::readMemory(DeviceReport &report)
{
    const MemoryInfo memory = co_await report.logMemoryInfo();
    Reading reading;
    // The untouched Reading is Unknown with an empty note, so the run ends without a log line.
    if (!memory.memTotal || !memory.memAvailable)
        co_return reading;
    const qint64 total = *memory.memTotal;
    const qint64 available = *memory.memAvailable;
    const qint64 threshold = std::llround(static_cast<double>(total) * kLowShare);
    // The threshold itself counts as recovered. A total of 4000003 KB gives 800000.6, rounded to
    // 800001: that much available is enough, 800000 is low.
    if (available >= threshold) {
        reading.outcome = Reading::Outcome::Recovered;
        co_return reading;
    }
    reading.outcome = Reading::Outcome::Low;
    reading.note = QString::number(available) + QStringLiteral(" KB available");
    reading.parameters = nlohmann::ordered_json{
        {"availableKB", available},
        {"totalKB", total},
        {"thresholdKB", threshold},
        {"availablePercent",
         percentText(static_cast<double>(available) / static_cast<double>(total) * 100.0).toStdString()}};
    co_return reading;
}

QCoro::Task<ResourceChecks::Reading> ResourceChecks::readStorage(DeviceReport &report)
{
    const StorageInfo storage = co_await report.logStorageInfo();
    Reading reading;
    // A total of nothing is a platform that could not measure, not a full disk.
    if (!storage.totalStorage || !storage.freeStorage || !(*storage.totalStorage > 0)) {
        // Unlike the memory reading, this one leaves a note, so the run logs why it stopped. The
        // negated comparison above also catches NaN.
        reading.note = QStringLiteral("No storage info available on this platform, aborting");
        co_return reading;
    }
    const double totalGb = *storage.totalStorage / 1024.0;
    const double freeGb = *storage.freeStorage / 1024.0;
    // The floor matters for totals under 5 GB: 64 GB gives a threshold of 12.8 GB, while 4 GB
    // would give 0.8 and is raised to 1.0.
    const double thresholdGb = std::max(totalGb * kLowShare, kMinStorageThresholdGb);
    if (freeGb >= thresholdGb) {
        reading.outcome = Reading::Outcome::Recovered;
        co_return reading;
    }
    // With the floor in force this can exceed the low share: 0.9 GB free of 4 GB is low at
    // "22.50".
    const QString percent = percentText(freeGb / totalGb * 100.0);
    reading.outcome = Reading::Outcome::Low;
    reading.note =
        QString::number(freeGb, 'f', 2) + QStringLiteral(" GB available, ") + percent + QStringLiteral("% free");
    reading.parameters = nlohmann::ordered_json{{"availableGB", freeGb},
                                                {"totalGB", totalGb},
                                                {"thresholdGB", thresholdGb},
                                                {"availablePercent", percent.toStdString()}};
    co_return reading;
}

QCoro::Task<> ResourceChecks::healthMonitoringTick()
{
    QPointer<ResourceChecks> self(this);
    // The pass is opened before anything is measured, so the checks and the figures below fall
    // into it.
    report().beginCollectionPass();
    checkLowMemoryWithConfirmation();
    checkLowStorageWithConfirmation();
    // The results are dropped: these calls are made for what they write to the report, one after
    // the other.
    co_await report().logMemoryInfo();
    if (!self)
        co_return;
    co_await report().logStorageInfo();
    if (!self)
        co_return;
    co_await report().logAppProcessMemory();
}

ResourceChecks &ResourceChecks::instance()
{
    if (g_installed)
        return *g_installed;
    static ResourceChecks *builtIn = new ResourceChecks(); // lives until the process ends
    return *builtIn;
}

void ResourceChecks::setInstance(ResourceChecks *checks)
{
    g_installed = checks;
}
