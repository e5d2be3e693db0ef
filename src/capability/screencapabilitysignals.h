#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "capability/screencapabilityprobe.h"
#include "capability/screencapabilitytypes.h"

using CapabilityLogSink = std::function<void(const QString &text, int level)>;

// Opens once, on whichever comes first: the benchmark's worker or its time-out.
class BenchmarkGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void open(bool timedOut)
    {
        if (m_open)
            return;
        m_open = true;
        m_timedOut = timedOut;
        Q_EMIT opened();
    }
    bool isOpen() const { return m_open; }
    bool timedOut() const { return m_timedOut; }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
    bool m_timedOut = false;
};

// The timed processor workload, run off the UI thread and bounded by a time-out on the clock.
class CpuBenchmark {
public:
    CpuBenchmark(std::shared_ptr<ScreenCapabilityProbe> probe, Clock *clock, qint64 timeoutMs, int iterations);

    // 0..100, or nothing on time-out or error. A result that arrives after the time-out is ignored;
    // the worker is left to finish on its own.
    QCoro::Task<std::optional<double>> run();

    // 40 ms or less scores 100, 400 ms or more scores 0, linear between.
    static double normalize(qint64 elapsedMs);

private:
    std::shared_ptr<ScreenCapabilityProbe> m_probe;
    QPointer<Clock> m_clock;
    qint64 m_timeoutMs;
    int m_iterations;
};

class ScreenCapabilitySignalCollector {
public:
    ScreenCapabilitySignalCollector(std::shared_ptr<ScreenCapabilityProbe> probe, Clock *clock, CapabilityLogSink log,
                                    qint64 benchmarkTimeoutMs);

    // The collector must outlive the returned task.
    QCoro::Task<CollectedSignals> collect();
    DisplayProfile collectDisplayProfile();

private:
    QCoro::Task<HardwareSnapshot> collectHardware();

    std::shared_ptr<ScreenCapabilityProbe> m_probe;
    QPointer<Clock> m_clock;
    CapabilityLogSink m_log;
    qint64 m_benchmarkTimeoutMs;
};
