/*
 * Gathers the facts a classification needs and times a CPU workload under a time limit. collect
 * fills the display, thermal, GPU and decoder parts at once and leaves hardware for last, the one
 * part that waits. There CpuBenchmark runs the probe's workload on a worker thread and races it
 * against a timer, with both ending at one gate. A failed query is logged and leaves an absent or
 * fallback value, so the rest still goes on.
 */
#include "capability/screencapabilitysignals.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include <qcoro/qcorosignal.h>

CpuBenchmark::CpuBenchmark(std::shared_ptr<ScreenCapabilityProbe> probe, Clock *clock, qint64 timeoutMs, int iterations)
    : m_probe(std::move(probe)), m_clock(clock), m_timeoutMs(timeoutMs), m_iterations(iterations)
{
}

// Linear and falling: with limits of 100 and 1100 ms, 350 ms would give 750 / 1000 * 100 = 75.
// Times outside the limits are clamped to 100 or 0.
double CpuBenchmark::normalize(qint64 elapsedMs)
{
    const auto &c = ScreenCapabilityConfig::defaults();
    const double span = c.benchmarkSlowMs - c.benchmarkFastMs;
    return std::clamp((c.benchmarkSlowMs - static_cast<double>(elapsedMs)) / span * 100.0, 0.0, 100.0);
}

QCoro::Task<std::optional<double>> CpuBenchmark::run()
{
    // Only frame-local state is touched once the worker has been waited for: the benchmark object
    // may be gone by then.
    std::shared_ptr<ScreenCapabilityProbe> probe = m_probe;
    const int iterations = m_iterations;
    Clock *clock = m_clock ? m_clock.data() : Clock::instance();

    // The worker holds its own reference to the probe, because after a timeout it keeps running
    // when this frame is gone. Exceptions become an empty result, so result() below does not
    // rethrow them.
    QFuture<std::optional<qint64>> future = QtConcurrent::run([probe, iterations]() -> std::optional<qint64> {
        try {
            return probe->benchmarkWorkload(iterations);
        } catch (...) {
            return std::nullopt;
        }
    });

    // Declared before the watcher and the timer so that it is destroyed after them; their handlers
    // refer to it.
    BenchmarkGate gate;
    QFutureWatcher<std::optional<qint64>> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &gate, [&gate] { gate.open(false); });
    std::unique_ptr<ClockTimer> timer(clock->createTimer(nullptr));
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, &gate, [&gate] { gate.open(true); });
    // The connections come first, or a quick finish could go unnoticed.
    watcher.setFuture(future);
    timer->start(m_timeoutMs);

    // The watcher reports through this thread's event loop, so a finish just after this check is
    // still delivered once the wait is set up.
    if (!future.isFinished())
        co_await qCoro(&gate, &BenchmarkGate::opened);
    timer->stop();

    // result() would block on an unfinished future, so the future is checked as well as the
    // timeout.
    if (gate.timedOut() || !future.isFinished())
        co_return std::nullopt;
    const std::optional<qint64> elapsed = future.result();
    // A negative time is the workload's error mark, not a fast machine.
    if (!elapsed || *elapsed < 0)
        co_return std::nullopt;
    co_return normalize(*elapsed);
}

ScreenCapabilitySignalCollector::ScreenCapabilitySignalCollector(std::shared_ptr<ScreenCapabilityProbe> probe,
                                                                 Clock *clock, CapabilityLogSink log,
                                                                 qint64 benchmarkTimeoutMs)
    : m_probe(std::move(probe)), m_clock(clock), m_log(std::move(log)), m_benchmarkTimeoutMs(benchmarkTimeoutMs)
{
}

DisplayProfile ScreenCapabilitySignalCollector::collectDisplayProfile()
{
    const DisplayReading reading = m_probe->display();
    DisplayProfile d;
    // llround rounds halves away from zero.
    d.physicalWidthPx = std::isfinite(reading.physicalWidth) ? std::llround(reading.physicalWidth) : 0;
    // llround has no defined result for NaN or infinity, so such a side becomes 0.
    d.physicalHeightPx = std::isfinite(reading.physicalHeight) ? std::llround(reading.physicalHeight) : 0;
    d.devicePixelRatio = reading.devicePixelRatio;
    d.refreshRateHz = reading.refreshRateHz;
    if (!d.refreshRateHz)
        m_log(QStringLiteral("⚠️ Display refresh rate unavailable: ") + reading.refreshRateError, 3);
    // Equal sides count as landscape, 0x0 included.
    d.orientation =
        d.physicalWidthPx >= d.physicalHeightPx ? DisplayOrientation::landscape : DisplayOrientation::portrait;
    return d;
}

QCoro::Task<HardwareSnapshot> ScreenCapabilitySignalCollector::collectHardware()
{
    HardwareSnapshot h;
    QString error;
    const std::optional<PlatformHardwareFacts> facts = m_probe->hardwareFacts(&error);
    if (facts) {
        h.logicalCoreCount = facts->logicalProcessorCount;
        // The 64-bit operand keeps the product from overflowing: 8192 MB is 8589934592 bytes.
        h.totalRamBytes = facts->systemMemoryInMegabytes * 1'048'576;
    } else {
        m_log(QStringLiteral("⚠️ ScreenCapabilitySignalCollector: device information unavailable: ") + error, 2);
        // The core count has a second source, so the CPU score survives a failed query; memory has
        // none and is set to 0.
        h.logicalCoreCount = m_probe->runtimeProcessorCount();
        h.totalRamBytes = 0;
    }

    // Keeps the reason of the first query out of the second one's warning.
    error.clear();
    h.availableRamBytes = m_probe->freePhysicalMemoryBytes(&error);
    if (!h.availableRamBytes)
        m_log(QStringLiteral("⚠️ ScreenCapabilitySignalCollector: free-memory query failed: ") + error, 2);

    h.memoryPressureLevel = MemoryPressureLevel::unknown;
    // Lives in this coroutine's frame and so lasts through the wait below.
    CpuBenchmark benchmark(m_probe, m_clock, m_benchmarkTimeoutMs,
                           ScreenCapabilityConfig::defaults().benchmarkIterations);
    h.cpuBenchmarkScore = co_await benchmark.run();
    co_return h;
}

QCoro::Task<CollectedSignals> ScreenCapabilitySignalCollector::collect()
{
    CollectedSignals collected;
    collected.display = collectDisplayProfile();
    Clock *clock = m_clock ? m_clock.data() : Clock::instance();
    collected.thermal = ThermalProfile::unknown(clock->now());
    collected.gpu = GpuRenderingProfile::unknown();
    collected.decoder = DecoderProfile::platformDefault();
    // The other parts are read before the benchmark loads the CPU, and after this wait only
    // frame-local data is used.
    collected.hardware = co_await collectHardware();
    co_return collected;
}
