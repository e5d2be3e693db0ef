/*
 * Checks how a machine is rated from its hardware facts, its display and a CPU benchmark, and
 * which limits on quality, downloads and transitions follow. The first tests call the scoring
 * functions with hand-made values. The service tests run the whole path, from a FakeProbe through
 * classification to the log line and the stored profile. Each row gets a new folder, store,
 * settings object and test clock from init, and cleanup waits for the thread pool before it drops
 * them. The last test runs the Linux probe on files in a temporary folder and then on the machine
 * itself.
 */
#include <QtTest>

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "core/appsettings.h"
#include "base/clock.h"
#include "fakes/testsupport.h"
#include "capability/screencapabilityprobe.h"
#include "capability/screencapabilityscorer.h"
#include "capability/screencapabilityservice.h"
#include "capability/screencapabilitysignals.h"
#include "storage/preferencestore.h"

namespace {

// The 64-bit type matters: 16 * kGiB does not fit into a 32-bit int.
constexpr qint64 kGiB = 1'073'741'824;

// Fixed machine facts and a benchmark that answers, fails or hangs as a test needs.
class FakeProbe : public ScreenCapabilityProbe {
public:
    QString platformName() const override { return QStringLiteral("linux"); }
    // An empty optional stands for a failed query, and the reason is written only if the caller
    // passed a place for it. The next two readers work the same way.
    std::optional<OperatingSystemRelease> operatingSystemRelease(QString *error) override
    {
        if (!release && error)
            *error = QStringLiteral("os-release unreadable");
        return release;
    }
    std::optional<PlatformHardwareFacts> hardwareFacts(QString *error) override
    {
        if (!facts && error)
            *error = QStringLiteral("cpuinfo unreadable");
        return facts;
    }
    std::optional<qint64> freePhysicalMemoryBytes(QString *error) override
    {
        if (!freeBytes && error)
            *error = QStringLiteral("meminfo unreadable");
        return freeBytes;
    }
    // Fails by throwing, unlike the readers above. This is how failedInitializationKeepsNoProfile
    // gets an error that ends the whole initialization instead of leading to a fallback value.
    DisplayReading display() override
    {
        if (failDisplay)
            throw std::runtime_error("display query crashed");
        return reading;
    }
    // Differs from the 8 processors in facts, so a test can tell which of the two sources a core
    // count came from.
    int runtimeProcessorCount() const override { return 2; }
    // Runs on a pool thread while the test thread reads the counters and waits for them, hence the
    // atomics. They are mutable because the method is const.
    qint64 benchmarkWorkload(int iterations) const override
    {
        // Stored before the call is counted, so a test that has seen benchmarkCalls go up also
        // reads the matching iteration count.
        lastIterations = iterations;
        ++benchmarkCalls;
        // Keeps the benchmark running until the test releases the semaphore. The limit of 10
        // seconds means that a missing release slows the run down but does not block it for good;
        // the call goes on in both cases.
        if (hold)
            hold->tryAcquire(1, 10'000);
        if (throwInBenchmark)
            throw std::runtime_error("worker failed");
        return benchmarkMs;
    }

    // The defaults describe a machine where every query works: 8 processors, 16384 MB, 8 GiB free,
    // full HD at 60 Hz and a benchmark of 40 ms, which normalizes to the full 100. A test changes
    // just the fields it is about.
    std::optional<OperatingSystemRelease> release =
        OperatingSystemRelease{QStringLiteral("Debian GNU/Linux"), QStringLiteral("12")};
    std::optional<PlatformHardwareFacts> facts = PlatformHardwareFacts{8, 16'384};
    std::optional<qint64> freeBytes = 8 * kGiB;
    DisplayReading reading{1920, 1080, 1.0, 60.0, {}};
    bool failDisplay = false;
    std::atomic<bool> throwInBenchmark{false};
    std::atomic<qint64> benchmarkMs{40};
    // Not owned. A test that sets it has to keep the semaphore alive until the worker has
    // finished.
    QSemaphore *hold = nullptr;
    mutable std::atomic<int> benchmarkCalls{0};
    mutable std::atomic<int> lastIterations{0};
};

// Turns an exception from initialize into its message, so a test can compare it as a value; an
// empty text means success. The service is taken by reference and has to outlive the task, which
// holds when the task is passed straight to waitFor.
QCoro::Task<QString> initializeError(ScreenCapabilityService &service)
{
    try {
        co_await service.initialize();
        co_return QString();
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
}

// An empty optional means that the fact is unknown. Fields without a parameter keep the defaults
// of HardwareSnapshot.
HardwareSnapshot hardware(std::optional<qint64> cores, std::optional<double> bench,
                          std::optional<qint64> ram = std::nullopt,
                          MemoryPressureLevel pressure = MemoryPressureLevel::unknown)
{
    HardwareSnapshot h;
    h.logicalCoreCount = cores;
    h.cpuBenchmarkScore = bench;
    h.totalRamBytes = ram;
    h.memoryPressureLevel = pressure;
    return h;
}

DisplayProfile display(qint64 w, qint64 h)
{
    DisplayProfile d;
    d.physicalWidthPx = w;
    d.physicalHeightPx = h;
    // A square counts as landscape, and so does the 0x0 of a missing screen.
    d.orientation = w >= h ? DisplayOrientation::landscape : DisplayOrientation::portrait;
    return d;
}

} // namespace

// These enums are column types in the data tables, whose values travel through Qt's meta-type
// system. The macro has to stand at global scope, so it cannot move into the namespace above.
Q_DECLARE_METATYPE(ScreenTier)
Q_DECLARE_METATYPE(VideoQuality)
Q_DECLARE_METATYPE(MemoryPressureLevel)
Q_DECLARE_METATYPE(ThermalState)

class TestScreenCapability : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Services get plain pointers to the store, the settings and the clock, so these three must
    // outlive each service. The services are local to the test slots and are gone by the time
    // cleanup runs.
    std::unique_ptr<PreferenceStore> m_store;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<TestClock> m_clock;
    // One entry per log call in the form level|text, so a single search can check the level
    // together with the wording.
    QStringList m_log;

    // Builds a service on this row's store and settings. Without a clock argument it gets the test
    // clock, where time moves only through advance.
    std::unique_ptr<ScreenCapabilityService> makeService(std::shared_ptr<FakeProbe> probe, Clock *clock = nullptr)
    {
        auto service = std::make_unique<ScreenCapabilityService>(std::move(probe), m_store.get(), m_settings.get(),
                                                                 clock ? clock : m_clock.get());
        // The level is filled in first and the text last, so a percent sign inside the text is not
        // taken for a placeholder.
        service->setLogSink(
            [this](const QString &text, int level) { m_log << QStringLiteral("%1|%2").arg(level).arg(text); });
        return service;
    }

    // Finds substrings, so the level prefix can be given or left out.
    QStringList logsWith(const QString &part) const { return m_log.filter(part); }

    // A first run that leaves a stored profile behind.
    ScreenProfile classifyOnce()
    {
        // The service ends with this function and only the store keeps the profile, which is the
        // state a program finds at its next start.
        auto probe = std::make_shared<FakeProbe>();
        auto service = makeService(probe);
        return QCoro::waitFor(service->initialize());
    }

private Q_SLOTS:
    // Points QStandardPaths at test locations, so nothing looked up through it touches the user's
    // own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Qt Test calls this before each row and not just once per slot, so no row sees a profile or
    // an override left by another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The file does not exist yet, so each row begins like a first start.
        m_store = std::make_unique<PreferenceStore>(m_dir->filePath(QStringLiteral("prefs.json")));
        m_settings = std::make_unique<AppSettings>();
        m_clock = std::make_unique<TestClock>();
        m_log.clear();
    }

    void cleanup()
    {
        // Benchmarks left running by a time-out test finish before their probe goes.
        QThreadPool::globalInstance()->waitForDone();
        // The folder goes last, since the store's file lies inside it.
        m_store.reset();
        m_settings.reset();
        m_clock.reset();
        m_dir.reset();
    }

    // --- scoring ---

    void tierForScore_data()
    {
        // The lower bounds 30, 50, 65, 80 and 90 belong to the higher tier. Each is tried exactly
        // and just below, so a change from >= to > fails here.
        QTest::addColumn<double>("score");
        QTest::addColumn<ScreenTier>("tier");
        QTest::newRow("0 is veryLow") << 0.0 << ScreenTier::veryLow;
        QTest::newRow("just under 30 stays veryLow") << 29.999 << ScreenTier::veryLow;
        QTest::newRow("30 is low") << 30.0 << ScreenTier::low;
        QTest::newRow("just under 50 stays low") << 49.99 << ScreenTier::low;
        QTest::newRow("50 is medium") << 50.0 << ScreenTier::medium;
        QTest::newRow("just under 65 stays medium") << 64.99 << ScreenTier::medium;
        QTest::newRow("65 is high") << 65.0 << ScreenTier::high;
        QTest::newRow("just under 80 stays high") << 79.99 << ScreenTier::high;
        QTest::newRow("80 is veryHigh") << 80.0 << ScreenTier::veryHigh;
        QTest::newRow("just under 90 stays veryHigh") << 89.99 << ScreenTier::veryHigh;
        QTest::newRow("90 is excellent") << 90.0 << ScreenTier::excellent;
        QTest::newRow("100 is excellent") << 100.0 << ScreenTier::excellent;
    }
    void tierForScore()
    {
        QFETCH(double, score);
        QFETCH(ScreenTier, tier);
        QCOMPARE(ScreenCapabilityScorer::tierForScore(score), tier);
    }

    void cpuScore_data()
    {
        QTest::addColumn<int>("cores");   // -1: absent
        QTest::addColumn<int>("benchMs"); // -1: no benchmark
        QTest::addColumn<double>("expected");
        // Without a benchmark the score is cores / 8 * 100, capped at 100, so 4 cores give 50.
        QTest::newRow("no benchmark, 8 cores is full score") << 8 << -1 << 100.0;
        QTest::newRow("no benchmark, 16 cores clamps to 100") << 16 << -1 << 100.0;
        QTest::newRow("no benchmark, 4 cores") << 4 << -1 << 50.0;
        QTest::newRow("absent core count scores 0") << -1 << -1 << 0.0;
        // With a benchmark, the cores count for 35 percent and the benchmark for 65. Here both
        // parts are 50, so the blend is 50 too; in the next row 100 * 0.35 + 0 * 0.65 gives 35.
        QTest::newRow("4 cores and 220 ms blend to 50") << 4 << 220 << 50.0;
        QTest::newRow("8 cores, slowest benchmark") << 8 << 400 << 35.0;
        QTest::newRow("2 cores, fastest benchmark") << 2 << 40 << 25.0 * 0.35 + 65.0;
        QTest::newRow("benchmark faster than 40 ms still 100") << 8 << 10 << 100.0;
        QTest::newRow("benchmark slower than 400 ms still 0") << 0 << 900 << 0.0;
    }
    void cpuScore()
    {
        QFETCH(int, cores);
        QFETCH(int, benchMs);
        QFETCH(double, expected);
        // The milliseconds pass through normalize first, so these rows also depend on the scale
        // that benchmarkNormalize checks.
        const auto h = hardware(cores < 0 ? std::nullopt : std::optional<qint64>(cores),
                                benchMs < 0 ? std::nullopt : std::optional(CpuBenchmark::normalize(benchMs)));
        // The weights 0.35 and 0.65 have no exact binary form, so a small tolerance is allowed. A
        // failure prints the score that was reached.
        QVERIFY2(qAbs(ScreenCapabilityScorer::cpuScore(h) - expected) < 1e-9,
                 qPrintable(QString::number(ScreenCapabilityScorer::cpuScore(h))));
    }

    void ramScore_data()
    {
        QTest::addColumn<qint64>("bytes"); // -1: absent
        QTest::addColumn<MemoryPressureLevel>("pressure");
        QTest::addColumn<double>("expected");
        // The score rises evenly from 0 at 1 GiB to 100 at 6 GiB and stays there. 3.5 GiB gives
        // (3.5 - 1) / 5 = 0.5, which is 50.
        QTest::newRow("16 GiB unknown pressure") << 16 * kGiB << MemoryPressureLevel::unknown << 100.0;
        QTest::newRow("exactly 6 GiB is full") << 6 * kGiB << MemoryPressureLevel::normal << 100.0;
        QTest::newRow("exactly 1 GiB scores 0") << kGiB << MemoryPressureLevel::unknown << 0.0;
        QTest::newRow("3.5 GiB is half") << 7 * kGiB / 2 << MemoryPressureLevel::unknown << 50.0;
        // Pressure is subtracted after the size has been scored and capped. 2 GiB is worth 20, so
        // taking off 40 for critical pressure would go below zero and is held at 0.
        QTest::newRow("moderate pressure costs 15") << 6 * kGiB << MemoryPressureLevel::moderate << 85.0;
        QTest::newRow("critical pressure costs 40") << 6 * kGiB << MemoryPressureLevel::critical << 60.0;
        QTest::newRow("penalty clamps at 0") << 2 * kGiB << MemoryPressureLevel::critical << 0.0;
        QTest::newRow("0 bytes (no facts) scores 0") << qint64(0) << MemoryPressureLevel::unknown << 0.0;
        QTest::newRow("absent scores 0") << qint64(-1) << MemoryPressureLevel::unknown << 0.0;
    }
    void ramScore()
    {
        QFETCH(qint64, bytes);
        QFETCH(MemoryPressureLevel, pressure);
        QFETCH(double, expected);
        const auto h = hardware(8, std::nullopt, bytes < 0 ? std::nullopt : std::optional(bytes), pressure);
        QCOMPARE(ScreenCapabilityScorer::ramScore(h), expected);
    }

    // The shorter side decides, which makes orientation irrelevant: 2160, 1080 and 720 are the
    // lowest values of their classes. 3840x2159 therefore drops to full HD despite its width. The
    // score does not separate 4K from full HD; both get 100.
    void displayClass_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<VideoQuality>("quality");
        QTest::addColumn<double>("score");
        QTest::newRow("3840x2160 is 4K") << qint64(3840) << qint64(2160) << VideoQuality::full4K << 100.0;
        QTest::newRow("1920x1080 is full HD") << qint64(1920) << qint64(1080) << VideoQuality::fullHd1080 << 100.0;
        QTest::newRow("portrait 1080x1920 by shorter side")
            << qint64(1080) << qint64(1920) << VideoQuality::fullHd1080 << 100.0;
        QTest::newRow("1920x1079 is still 720p") << qint64(1920) << qint64(1079) << VideoQuality::hd720 << 70.0;
        QTest::newRow("1280x720 is 720p") << qint64(1280) << qint64(720) << VideoQuality::hd720 << 70.0;
        QTest::newRow("1280x719 is low") << qint64(1280) << qint64(719) << VideoQuality::low << 40.0;
        QTest::newRow("3840x2159 is full HD") << qint64(3840) << qint64(2159) << VideoQuality::fullHd1080 << 100.0;
        QTest::newRow("no screen (0x0) is low") << qint64(0) << qint64(0) << VideoQuality::low << 40.0;
    }
    void displayClass()
    {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(VideoQuality, quality);
        QFETCH(double, score);
        QCOMPARE(ScreenCapabilityScorer::displayMaximumQuality(display(width, height)), quality);
        QCOMPARE(ScreenCapabilityScorer::displayScore(display(width, height)), score);
    }

    void thermalAndRendering_data()
    {
        QTest::addColumn<ThermalState>("state");
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<double>("thermal");
        QTest::addColumn<VideoQuality>("ceiling");
        QTest::newRow("nominal") << ThermalState::nominal << false << 100.0 << VideoQuality::full4K;
        QTest::newRow("fair") << ThermalState::fair << false << 75.0 << VideoQuality::full4K;
        QTest::newRow("serious caps at 720p") << ThermalState::serious << false << 40.0 << VideoQuality::hd720;
        QTest::newRow("critical caps at low") << ThermalState::critical << false << 10.0 << VideoQuality::low;
        // An unknown state scores 60, between fair and serious, and sets no ceiling, so a machine
        // without a thermal reading loses points but no quality.
        QTest::newRow("unknown") << ThermalState::unknown << false << 60.0 << VideoQuality::full4K;
        // Low power mode lowers the score alone and leaves the ceiling as it was. In the critical
        // row 10 - 15 would be negative and is held at 0.
        QTest::newRow("low power costs 15") << ThermalState::unknown << true << 45.0 << VideoQuality::full4K;
        QTest::newRow("low power clamps at 0") << ThermalState::critical << true << 0.0 << VideoQuality::low;
    }
    void thermalAndRendering()
    {
        QFETCH(ThermalState, state);
        QFETCH(bool, lowPower);
        QFETCH(double, thermal);
        QFETCH(VideoQuality, ceiling);
        ThermalProfile t = ThermalProfile::unknown(QDateTime::currentDateTime());
        t.thermalState = state;
        t.lowPowerMode = lowPower;
        QCOMPARE(ScreenCapabilityScorer::thermalScore(t), thermal);
        QCOMPARE(ScreenCapabilityScorer::thermalMaximumQuality(t), ceiling);
    }

    // Builds up a single profile step by step, so the order of the assignments matters. Hardware
    // rendering alone is worth 50 and leaves the ceiling at 720p. With a finished probe and both
    // surface flags the score reaches 100 and the ceiling 1080p, still below 4K.
    void gpuScoreAndCeiling()
    {
        GpuRenderingProfile g = GpuRenderingProfile::unknown();
        QCOMPARE(ScreenCapabilityScorer::gpuScore(g), 0.0);
        QCOMPARE(ScreenCapabilityScorer::renderingMaximumQuality(g), VideoQuality::hd720);
        g.hardwareRenderingEnabled = true;
        g.singleSurfaceStable = true; // does not count while the probe has not run
        QCOMPARE(ScreenCapabilityScorer::gpuScore(g), 50.0);
        QCOMPARE(ScreenCapabilityScorer::renderingMaximumQuality(g), VideoQuality::hd720);
        // From here on singleSurfaceStable, set further up, counts as well.
        g.probeRan = true;
        g.multiSurfaceStable = true;
        QCOMPARE(ScreenCapabilityScorer::gpuScore(g), 100.0);
        QCOMPARE(ScreenCapabilityScorer::renderingMaximumQuality(g), VideoQuality::fullHd1080);
    }

    // The scale falls evenly from 100 at 40 ms to 0 at 400 ms: 220 ms gives (400 - 220) / 360 =
    // 0.5, which is 50. Times outside this range are clamped.
    void benchmarkNormalize_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<double>("score");
        QTest::newRow("40 ms") << 40 << 100.0;
        QTest::newRow("faster clamps") << 5 << 100.0;
        QTest::newRow("220 ms midpoint") << 220 << 50.0;
        QTest::newRow("400 ms") << 400 << 0.0;
        QTest::newRow("slower clamps") << 1000 << 0.0;
    }
    void benchmarkNormalize()
    {
        QFETCH(int, ms);
        QFETCH(double, score);
        QCOMPARE(CpuBenchmark::normalize(ms), score);
    }

    void policyPerTier_data()
    {
        QTest::addColumn<ScreenTier>("tier");
        QTest::addColumn<VideoQuality>("initial");
        QTest::addColumn<VideoQuality>("maximum");
        QTest::addColumn<qint64>("downloads");
        QTest::addColumn<bool>("heavy");
        QTest::newRow("veryLow") << ScreenTier::veryLow << VideoQuality::low << VideoQuality::low << qint64(1) << false;
        QTest::newRow("low") << ScreenTier::low << VideoQuality::low << VideoQuality::low << qint64(1) << false;
        QTest::newRow("medium") << ScreenTier::medium << VideoQuality::hd720 << VideoQuality::hd720 << qint64(3)
                                << false;
        // high and medium share one policy, so the step from 720p to 4K comes at veryHigh.
        QTest::newRow("high is the same as medium, never 1080p")
            << ScreenTier::high << VideoQuality::hd720 << VideoQuality::hd720 << qint64(3) << false;
        QTest::newRow("veryHigh") << ScreenTier::veryHigh << VideoQuality::full4K << VideoQuality::full4K << qint64(5)
                                  << false;
        QTest::newRow("excellent allows heavy transitions")
            << ScreenTier::excellent << VideoQuality::full4K << VideoQuality::full4K << qint64(5) << true;
    }
    void policyPerTier()
    {
        QFETCH(ScreenTier, tier);
        QFETCH(VideoQuality, initial);
        QFETCH(VideoQuality, maximum);
        QFETCH(qint64, downloads);
        QFETCH(bool, heavy);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(ScreenCapabilityConfig::tierPolicy(tier), (TierPolicy{initial, maximum, downloads, heavy}));
    }

    // Each argument is a ceiling from one source, and one low value is enough to pull the result
    // down. The lowest stands second in one case and last in the other, to show that its position
    // does not matter.
    void combineTakesTheLowest()
    {
        using Q = VideoQuality;
        QCOMPARE(ScreenCapabilityScorer::combineMaximumQuality(Q::full4K, Q::full4K, Q::full4K, Q::full4K, Q::full4K),
                 Q::full4K);
        QCOMPARE(
            ScreenCapabilityScorer::combineMaximumQuality(Q::full4K, Q::hd720, Q::fullHd1080, Q::full4K, Q::full4K),
            Q::hd720);
        QCOMPARE(ScreenCapabilityScorer::combineMaximumQuality(Q::full4K, Q::full4K, Q::full4K, Q::full4K, Q::low),
                 Q::low);
    }

    // A well-equipped machine still lands at medium with low quality: without a decoder, rendering
    // or thermal probe the score tops out at 51 and the decoder term caps quality.
    void freshClassificationOfAStrongMachine()
    {
        // CPU, memory and display are each at their full 100 here, while the unknown GPU scores 0
        // and the unknown thermal state 60.
        CollectedSignals c;
        c.hardware = hardware(8, 100.0, 16 * kGiB);
        c.display = display(3840, 2160);
        c.gpu = GpuRenderingProfile::unknown();
        c.thermal = ThermalProfile::unknown(m_clock->now());
        c.decoder = DecoderProfile::platformDefault();

        const ScreenProfile p = ScreenCapabilityClassifier::classify(c, m_clock->now());
        QCOMPARE(p.score, 51.0);
        QCOMPARE(p.tier, ScreenTier::medium);
        QCOMPARE(p.maximumQuality, VideoQuality::low);
        QCOMPARE(p.initialQuality, VideoQuality::low);
        // The download count follows the tier, 3 for medium, and is not reduced by the ceiling
        // that holds quality at low.
        QCOMPARE(p.recommendedConcurrentDownloads, qint64(3));
        QCOMPARE(p.allowHeavyTransitions, false);
        QCOMPARE(p.capabilitySource, ScreenCapabilitySource::native);
        // The id is "sp_" followed by the creation time in microseconds, written as milliseconds
        // times 1000. It can be predicted because the test clock stands still.
        QCOMPARE(p.profileId, QStringLiteral("sp_%1").arg(m_clock->now().toMSecsSinceEpoch() * 1000));
        QCOMPARE(p.createdAt, m_clock->now());
        QCOMPARE(p.toString(),
                 QStringLiteral("ScreenProfile(tier: medium, score: 51.0, maxQuality: low, initialQuality: low)"));
    }

    // --- stored form ---

    void profileJsonRoundTripsAndTolerates()
    {
        CollectedSignals c;
        // Fractions such as 62.5, 1.25 and 59.94 and the unset cpuModel are there so that doubles
        // and nulls both make the round trip.
        c.hardware = hardware(8, 62.5, 16 * kGiB);
        c.hardware.availableRamBytes = 3 * kGiB;
        c.display = display(1920, 1080);
        c.display.devicePixelRatio = 1.25;
        c.display.refreshRateHz = 59.94;
        c.gpu = GpuRenderingProfile::unknown();
        // This time and the creation time below differ in their milliseconds, 123 against 456, so
        // swapping the two fields would be noticed.
        c.thermal = ThermalProfile::unknown(m_clock->now().addMSecs(123));
        c.decoder = DecoderProfile::platformDefault();
        const ScreenProfile p = ScreenCapabilityClassifier::classify(c, m_clock->now().addMSecs(456));

        const auto json = p.toJson();
        // The time is stored as text with milliseconds and without a zone mark.
        QCOMPARE(QString::fromStdString(json["createdAt"].get<std::string>()),
                 m_clock->now().addMSecs(456).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
        // An unset optional is written as null instead of being left out.
        QVERIFY(json["hardware"]["cpuModel"].is_null());
        QString error;
        // Goes through text and back, as a stored profile does, instead of handing over the value
        // in memory.
        auto back = ScreenProfile::fromJson(nlohmann::ordered_json::parse(json.dump()), &error);
        QVERIFY2(back, qPrintable(error));
        QCOMPARE(*back, p);

        // Members the reader fills in when an older writer left them out.
        auto loose = json;
        // A missing source is read as cached, a missing orientation or a null pressure as unknown,
        // and a missing cpuModel is accepted. Other gaps, such as a missing score, make the
        // profile unreadable, as the cache test below shows.
        loose.erase("capabilitySource");
        loose["display"].erase("orientation");
        loose["hardware"]["memoryPressureLevel"] = nullptr;
        loose["hardware"].erase("cpuModel");
        loose["score"] = 40; // an integer where a double is stored
        back = ScreenProfile::fromJson(loose, &error);
        QVERIFY2(back, qPrintable(error));
        QCOMPARE(back->capabilitySource, ScreenCapabilitySource::cached);
        QCOMPARE(back->display.orientation, DisplayOrientation::unknown);
        QCOMPARE(back->hardware.memoryPressureLevel, MemoryPressureLevel::unknown);
        QCOMPARE(back->score, 40.0);
    }

    // --- the service ---

    void classifiedOncePerDeviceKeyAndReusedOnNextStart()
    {
        auto first = std::make_shared<FakeProbe>();
        auto service = makeService(first);
        // There is no profile to hand out before initialize has finished.
        QVERIFY(!service->effectiveProfileOrNull());
        const ScreenProfile fresh = QCoro::waitFor(service->initialize());
        QCOMPARE(first->benchmarkCalls.load(), 1);
        // The scale from 40 to 400 ms only means something for a fixed amount of work, so the
        // number of iterations is pinned.
        QCOMPARE(first->lastIterations.load(), 6'000'000);
        QCOMPARE(logsWith(QStringLiteral("[fresh]")).size(), 1);
        // The key joins a leading 5, the platform name and product:release. A later start builds
        // its key again and reuses the stored profile only if the two agree.
        QCOMPARE(m_store->getString(QStringLiteral("screen_capability_device_key_v1")).value_or(QString()),
                 QStringLiteral("5|linux|Debian GNU/Linux:12"));
        QVERIFY(m_store->getString(QStringLiteral("screen_capability_profile_v1")));
        QCOMPARE(fresh.hardware.cpuBenchmarkScore, std::optional(100.0));
        // The probe reports megabytes and the profile holds bytes: 16384 MB become 16 GiB.
        QCOMPARE(fresh.hardware.totalRamBytes, std::optional(16 * kGiB));
        QCOMPARE(fresh.hardware.availableRamBytes, std::optional(8 * kGiB));
        // Ends the first service, so that only the store can carry the profile over to the second
        // one.
        service.reset();

        // Next start over the same store: no benchmark, the stored profile as it was.
        m_log.clear();
        // A new probe with the same default facts gives the same device key, and its counter
        // starts at 0, so a new benchmark would be seen.
        auto second = std::make_shared<FakeProbe>();
        auto again = makeService(second);
        const ScreenProfile cached = QCoro::waitFor(again->initialize());
        QCOMPARE(second->benchmarkCalls.load(), 0);
        QCOMPARE(logsWith(QStringLiteral("[cache]")).size(), 1);
        QVERIFY(logsWith(QStringLiteral("[fresh]")).isEmpty());
        QCOMPARE(cached, fresh);
        QCOMPARE(*again->classifiedProfile(), fresh);

        // Every later call hands back the same outcome without a new run.
        QCOMPARE(QCoro::waitFor(again->initialize()), fresh);
        // Still one line, so the repeated call did not read the cache again either.
        QCOMPARE(logsWith(QStringLiteral("[cache]")).size(), 1);
    }

    void changedDeviceKeyReclassifies_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("lookupFails");
        QTest::addColumn<QString>("expectedKey");
        QTest::newRow("new OS release") << "Debian GNU/Linux"
                                        << "13" << false << "5|linux|Debian GNU/Linux:13";
        // The keys are compared with regard to case: "linux" in place of "Linux" is enough for a
        // new run.
        QTest::newRow("product name differs in one character") << "Debian GNU/linux"
                                                               << "12" << false << "5|linux|Debian GNU/linux:12";
        // A failed lookup does not stop the service. The key ends in "unknown", which differs from
        // the stored one and so leads to a new classification.
        QTest::newRow("lookup failure keys as unknown") << ""
                                                        << "" << true << "5|linux|unknown";
    }
    void changedDeviceKeyReclassifies()
    {
        QFETCH(QString, product);
        QFETCH(QString, release);
        QFETCH(bool, lookupFails);
        QFETCH(QString, expectedKey);
        const ScreenProfile before = classifyOnce();
        m_log.clear();
        // Profile ids are made from the clock. Without this step both runs would get the same id
        // and the check that they differ would fail.
        m_clock->advance(5000);

        auto probe = std::make_shared<FakeProbe>();
        if (lookupFails)
            probe->release.reset();
        else
            probe->release = OperatingSystemRelease{product, release};
        auto service = makeService(probe);
        const ScreenProfile after = QCoro::waitFor(service->initialize());

        QCOMPARE(probe->benchmarkCalls.load(), 1);
        QCOMPARE(logsWith(QStringLiteral("[fresh]")).size(), 1);
        QVERIFY(after.profileId != before.profileId);
        // Key and profile have to be replaced together. If just one of them were written, the next
        // start would pair a profile with the wrong key.
        QCOMPARE(m_store->getString(QStringLiteral("screen_capability_device_key_v1")).value_or(QString()),
                 expectedKey);
        const auto stored = m_store->getString(QStringLiteral("screen_capability_profile_v1"));
        QVERIFY(stored);
        QCOMPARE(QString::fromStdString(
                     nlohmann::ordered_json::parse(stored->toStdString())["profileId"].get<std::string>()),
                 after.profileId);
        QCOMPARE(logsWith(QStringLiteral("2|⚠️ ScreenCapabilityService: device key lookup failed: ")).size(),
                 lookupFails ? 1 : 0);
    }

    void unreadableCacheFallsBackToFreshClassification_data()
    {
        QTest::addColumn<QString>("member"); // dotted path into the stored JSON; "" replaces the text
        QTest::addColumn<QString>("value");  // JSON text of the new value; "<erase>" removes the member
        // With an empty member the value replaces the whole stored text; the rows with a member
        // change one place in a profile that is otherwise good.
        QTest::newRow("not JSON at all") << ""
                                         << "{\"profileId\": ";
        QTest::newRow("JSON but not an object") << ""
                                                << "[1,2,3]";
        QTest::newRow("tier is not a ScreenTier member") << "tier"
                                                         << "\"superb\"";
        QTest::newRow("score missing") << "score"
                                       << "<erase>";
        QTest::newRow("score is text") << "score"
                                       << "\"51\"";
        QTest::newRow("hardware missing") << "hardware"
                                          << "<erase>";
        QTest::newRow("unknown orientation name") << "display.orientation"
                                                  << "\"sideways\"";
        // The core count is an integer, so 4.5 makes the profile unreadable and is not rounded.
        // The reverse, an integer where a double belongs, is accepted.
        QTest::newRow("core count is fractional") << "hardware.logicalCoreCount"
                                                  << "4.5";
        QTest::newRow("createdAt is not a date") << "createdAt"
                                                 << "\"yesterday\"";
        QTest::newRow("probeRan missing") << "gpu.probeRan"
                                          << "<erase>";
        QTest::newRow("unknown quality") << "maximumQuality"
                                         << "\"hd1440\"";
    }
    void unreadableCacheFallsBackToFreshClassification()
    {
        QFETCH(QString, member);
        QFETCH(QString, value);
        // Leaves a good profile with a matching device key in the store. Without the matching key
        // the service would classify anew anyway and the broken text would prove nothing.
        classifyOnce();
        const QString key = QStringLiteral("screen_capability_profile_v1");
        QString text = value;
        if (!member.isEmpty()) {
            auto json = nlohmann::ordered_json::parse(m_store->getString(key)->toStdString());
            const QStringList path = member.split(QLatin1Char('.'));
            nlohmann::ordered_json *node = &json;
            // Stops at the parent of the last name: for "display.orientation" it takes one step
            // into display, for "tier" none, and node stays at the root. The last name is then
            // erased or set on that parent.
            for (qsizetype i = 0; i + 1 < path.size(); ++i)
                node = &(*node)[path[i].toStdString()];
            if (value == QLatin1String("<erase>"))
                node->erase(path.last().toStdString());
            else
                (*node)[path.last().toStdString()] = nlohmann::ordered_json::parse(value.toStdString());
            text = QString::fromStdString(json.dump());
        }
        QVERIFY(m_store->setString(key, text));
        // Drops the lines of the first run, which include a [fresh] entry of their own.
        m_log.clear();

        auto probe = std::make_shared<FakeProbe>();
        auto service = makeService(probe);
        const ScreenProfile profile = QCoro::waitFor(service->initialize());

        QCOMPARE(
            logsWith(QStringLiteral("2|⚠️ ScreenCapabilityService: cached profile unreadable, re-classifying: "))
                .size(),
            1);
        QCOMPARE(logsWith(QStringLiteral("[fresh]")).size(), 1);
        QCOMPARE(probe->benchmarkCalls.load(), 1);
        // The broken entry is replaced by a readable one.
        QString error;
        // The last argument turns exceptions off in the parser, so text that is still broken is
        // reported through the checks instead of being thrown out of the test.
        const auto stored = ScreenProfile::fromJson(
            nlohmann::ordered_json::parse(m_store->getString(key)->toStdString(), nullptr, false), &error);
        QVERIFY2(stored, qPrintable(error));
        QCOMPARE(*stored, profile);
    }

    void overrideChangesTheEffectiveProfile_data()
    {
        QTest::addColumn<int>("override"); // -1: none
        QTest::addColumn<VideoQuality>("maximum");
        QTest::addColumn<VideoQuality>("initial");
        QTest::addColumn<qint64>("downloads");
        QTest::addColumn<bool>("heavy");
        // The classified tier of the fake machine is medium with low quality.
        QTest::newRow("no override: classified profile")
            << -1 << VideoQuality::low << VideoQuality::low << qint64(3) << false;
        // An override equal to the classified tier does not bring in that tier's policy. The
        // policy for medium would allow 720p, but the classified low is kept.
        QTest::newRow("override equal to classified tier keeps its qualities")
            << int(ScreenTier::medium) << VideoQuality::low << VideoQuality::low << qint64(3) << false;
        QTest::newRow("veryLow") << int(ScreenTier::veryLow) << VideoQuality::low << VideoQuality::low << qint64(1)
                                 << false;
        // A different tier takes over the values of its policy and sets the classified ceilings
        // aside: high gives 720p although the classification held quality at low.
        QTest::newRow("high gives 720p") << int(ScreenTier::high) << VideoQuality::hd720 << VideoQuality::hd720
                                         << qint64(3) << false;
        QTest::newRow("veryHigh gives 4K, 5 downloads, no heavy transitions")
            << int(ScreenTier::veryHigh) << VideoQuality::full4K << VideoQuality::full4K << qint64(5) << false;
        QTest::newRow("excellent allows heavy transitions")
            << int(ScreenTier::excellent) << VideoQuality::full4K << VideoQuality::full4K << qint64(5) << true;
    }
    void overrideChangesTheEffectiveProfile()
    {
        QFETCH(int, override);
        QFETCH(VideoQuality, maximum);
        QFETCH(VideoQuality, initial);
        QFETCH(qint64, downloads);
        QFETCH(bool, heavy);

        auto service = makeService(std::make_shared<FakeProbe>());
        const ScreenProfile classified = QCoro::waitFor(service->initialize());
        QCOMPARE(classified.tier, ScreenTier::medium);

        // Created after initialize, so signals from the start-up itself are not counted.
        QSignalSpy changed(service.get(), &ScreenCapabilityService::effectiveProfileChanged);
        const std::optional<ScreenTier> tier =
            override < 0 ? std::nullopt : std::optional(static_cast<ScreenTier>(override));
        m_settings->setClassificationOverride(tier);
        // Clearing an override that was never set changes nothing and must not send a signal.
        QCOMPARE(changed.size(), tier ? 1 : 0);

        const auto effective = service->effectiveProfileOrNull();
        QVERIFY(effective);
        QCOMPARE(effective->tier, tier.value_or(classified.tier));
        QCOMPARE(effective->maximumQuality, maximum);
        QCOMPARE(effective->initialQuality, initial);
        QCOMPARE(effective->recommendedConcurrentDownloads, downloads);
        QCOMPARE(effective->allowHeavyTransitions, heavy);
        // Facts and identity stay the classified ones, and the classification itself is untouched.
        QCOMPARE(effective->profileId, classified.profileId);
        QCOMPARE(effective->score, classified.score);
        QCOMPARE(effective->hardware, classified.hardware);
        QCOMPARE(*service->classifiedProfile(), classified);

        // Clearing the override returns to the classified profile at the next read.
        m_settings->setClassificationOverride(std::nullopt);
        // Equality with the whole classified profile shows that the override was applied to a copy
        // and left nothing behind.
        QCOMPARE(*service->effectiveProfileOrNull(), classified);
    }

    void benchmarkTimeOutFallsBackToCoreScore_data()
    {
        QTest::addColumn<bool>("realTimer");
        QTest::newRow("production 2 s bound on the test clock") << false;
        QTest::newRow("shortened bound on the system clock") << true;
    }
    void benchmarkTimeOutFallsBackToCoreScore()
    {
        QFETCH(bool, realTimer);
        QSemaphore hold;
        // Runs on every way out, also when a failed check returns early. The worker waits on a
        // semaphore that lives in this function, so the function must not end before the worker
        // has. Being declared after hold, the guard runs before hold is destroyed.
        const auto releaseWorker = qScopeGuard([&hold] {
            hold.release();
            QThreadPool::globalInstance()->waitForDone();
        });
        auto probe = std::make_shared<FakeProbe>();
        probe->hold = &hold;
        SystemClock systemClock;
        // The cast gives both branches the type Clock *, since pointers to two different clock
        // classes have no common type of their own.
        auto service = makeService(probe, realTimer ? static_cast<Clock *>(&systemClock) : m_clock.get());
        // Real time has to pass in this row, so the bound is cut from 2 seconds to 100 ms.
        if (realTimer)
            service->setBenchmarkTimeoutMs(100);

        // A QCoro task starts to run when it is called and not when it is awaited, so the first
        // run is already under way when the second call comes.
        auto first = service->initialize();
        auto second = service->initialize(); // joins the run in progress
        // Makes sure that the worker is inside the benchmark before time moves; otherwise the
        // time-out could hit a run that has not begun.
        QTRY_COMPARE(probe->benchmarkCalls.load(), 1);
        QVERIFY(!service->effectiveProfileOrNull());

        if (!realTimer) {
            // 1999 ms must not be enough and one more has to be, which fixes the bound at exactly
            // 2000 ms.
            m_clock->advance(1999);
            QCoreApplication::processEvents();
            QVERIFY(!service->isInitialized());
            m_clock->advance(1);
        }
        QTRY_VERIFY(service->isInitialized());
        hold.release(); // the late result must not change anything

        const ScreenProfile a = QCoro::waitFor(first);
        const ScreenProfile b = QCoro::waitFor(second);
        QCOMPARE(a, b);
        // Two callers but one benchmark: the second call took the result of the first.
        QCOMPARE(probe->benchmarkCalls.load(), 1);
        QVERIFY(!a.hardware.cpuBenchmarkScore);
        QCOMPARE(ScreenCapabilityScorer::cpuScore(a.hardware), 100.0); // 8 cores alone
        QCOMPARE(logsWith(QStringLiteral("bench=n/a")).size(), 1);
        // Lets the released worker finish and then delivers whatever it posted. Only after both
        // steps does the last check show that the late result was dropped.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!service->classifiedProfile()->hardware.cpuBenchmarkScore);
    }

    void serviceGoneDuringInitializationEndsTheWait()
    {
        QSemaphore hold;
        const auto releaseWorker = qScopeGuard([&hold] {
            hold.release();
            QThreadPool::globalInstance()->waitForDone();
        });
        auto probe = std::make_shared<FakeProbe>();
        probe->hold = &hold;
        auto service = makeService(probe);
        auto outcome = std::make_shared<QString>();
        // The lambda captures nothing and takes its data as parameters. Parameters are copied into
        // the coroutine frame, while captures would stay in the temporary lambda object, which is
        // gone after this statement although the coroutine is still waiting.
        auto caller = [](ScreenCapabilityService *target, std::shared_ptr<QString> out) -> QCoro::Task<> {
            try {
                co_await target->initialize();
                *out = QStringLiteral("a profile");
            } catch (const std::runtime_error &error) {
                *out = QString::fromUtf8(error.what());
            }
        }(service.get(), outcome);
        // The benchmark is held by the semaphore, so the caller is certainly still waiting when
        // the service is deleted.
        QTRY_COMPARE(probe->benchmarkCalls.load(), 1);
        QVERIFY(outcome->isEmpty());

        service.reset();
        // The caller hears of it at once instead of waiting for a signal nobody will send.
        QCOMPARE(*outcome, QStringLiteral("ScreenCapabilityService was destroyed during initialization"));
        QVERIFY(caller.isReady());
    }

    void benchmarkOutcome_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<std::optional<double>>("score");
        QTest::newRow("220 ms scores 50") << qint64(220) << false << std::optional(50.0);
        // -1 is the workload's mark for a broken sum; it must not read as a very fast machine.
        QTest::newRow("error mark gives no score") << qint64(-1) << false << std::optional<double>();
        QTest::newRow("worker exception gives no score") << qint64(100) << true << std::optional<double>();
    }
    void benchmarkOutcome()
    {
        QFETCH(qint64, ms);
        QFETCH(bool, throws);
        QFETCH(std::optional<double>, score);
        auto probe = std::make_shared<FakeProbe>();
        // 4 processors score 50 alone and 50 again when blended with the 50 of a 220 ms benchmark,
        // since 50 * 0.35 + 50 * 0.65 = 50. The benchmark score is therefore checked on its own.
        probe->facts = PlatformHardwareFacts{4, 4096};
        probe->benchmarkMs = ms;
        // An exception on the worker has to end as a missing score and must not reach the caller
        // of initialize.
        probe->throwInBenchmark = throws;
        auto service = makeService(probe);
        const ScreenProfile p = QCoro::waitFor(service->initialize());
        QCOMPARE(p.hardware.cpuBenchmarkScore, score);
        QCOMPARE(ScreenCapabilityScorer::cpuScore(p.hardware), 50.0); // 4 cores: 50 either way
    }

    void missingFactsUseFallbacks()
    {
        auto probe = std::make_shared<FakeProbe>();
        probe->facts.reset();
        probe->freeBytes.reset();
        probe->reading.refreshRateHz.reset();
        probe->reading.refreshRateError = QStringLiteral("no mode");
        auto service = makeService(probe);
        const ScreenProfile p = QCoro::waitFor(service->initialize());
        QCOMPARE(p.hardware.logicalCoreCount, std::optional<qint64>(2)); // the runtime's count
        // The fallbacks differ: an unknown total is stored as 0, which scores 0, while unknown
        // free memory and an unknown refresh rate stay unset.
        QCOMPARE(p.hardware.totalRamBytes, std::optional<qint64>(0));
        QVERIFY(!p.hardware.availableRamBytes);
        QVERIFY(!p.display.refreshRateHz);
        // The missing refresh rate is logged at level 3, and the two failed memory and device
        // queries below at level 2.
        QCOMPARE(logsWith(QStringLiteral("3|⚠️ Display refresh rate unavailable: no mode")).size(), 1);
        QCOMPARE(logsWith(QStringLiteral("2|⚠️ ScreenCapabilitySignalCollector: device information unavailable: "))
                     .size(),
                 1);
        QCOMPARE(
            logsWith(QStringLiteral("2|⚠️ ScreenCapabilitySignalCollector: free-memory query failed: ")).size(), 1);
    }

    void profileLogLine()
    {
        auto probe = std::make_shared<FakeProbe>();
        // Portrait size, a fractional ratio and a fractional rate, so that the log line shows how
        // each of them is formatted.
        probe->reading = DisplayReading{1080, 1920, 1.5, 59.94, {}};
        auto service = makeService(probe);
        const ScreenProfile p = QCoro::waitFor(service->initialize());
        // The line is compared as a whole, so a change in wording, order or number format fails
        // here. Only the id and the score are taken from the profile; the rest is written out.
        // bench=100.0 comes from the fake's 40 ms.
        const QString expected =
            QStringLiteral("3|📱 ScreenCapabilityService [fresh] profileId=") + p.profileId +
            QStringLiteral(" tier=medium score=%1 cpu(cores=8, bench=100.0) ram(total=16384MB, pressure=unknown) "
                           "decoder(hw=false, low=true, 720p=false, 1080p=false, 4K=false, name=n/a) "
                           "gpu(hwRender=unknown, singleSurfaceStable=unknown, multiSurfaceStable=unknown) "
                           "display(1080x1920, dpr=1.5, refresh=59.94) thermal=unknown maximumQuality=low "
                           "initialQuality=low concurrentDownloads=3 allowHeavyTransitions=false source=native")
                .arg(QString::number(p.score, 'f', 1));
        QCOMPARE(logsWith(QStringLiteral("[fresh]")), QStringList{expected});
        QCOMPARE(p.display.orientation, DisplayOrientation::portrait);
    }

    void failedInitializationKeepsNoProfile()
    {
        auto probe = std::make_shared<FakeProbe>();
        probe->failDisplay = true;
        auto service = makeService(probe);
        // The message of the exception has to reach the caller unchanged.
        QCOMPARE(QCoro::waitFor(initializeError(*service)), QStringLiteral("display query crashed"));
        QVERIFY(service->hasFailed());
        QVERIFY(!service->effectiveProfileOrNull());
        // An override needs a classified profile to build on, so even the highest tier yields
        // nothing after a failure.
        m_settings->setClassificationOverride(ScreenTier::excellent);
        QVERIFY(!service->effectiveProfileOrNull());
        // A later call gives the same failure without another attempt.
        probe->failDisplay = false;
        QCOMPARE(QCoro::waitFor(initializeError(*service)), QStringLiteral("display query crashed"));
        // The display error ended the run before the benchmark was started, and the repeated call
        // did not start one either.
        QCOMPARE(probe->benchmarkCalls.load(), 0);
        // Nothing was stored, so a failed run leaves no key that a later start could take for a
        // finished classification.
        QVERIFY(!m_store->contains(QStringLiteral("screen_capability_device_key_v1")));
    }

    void persistFailureKeepsTheProfileForThisRun()
    {
        // A store whose folder cannot be created: its parent is a plain file.
        const QString blocked = unwritablePath(m_dir->path(), QStringLiteral("prefs.json"));
        QVERIFY(!blocked.isEmpty());
        // Has to be replaced before makeService, which passes the store's address on to the
        // service.
        m_store = std::make_unique<PreferenceStore>(blocked);
        auto service = makeService(std::make_shared<FakeProbe>());
        const ScreenProfile p = QCoro::waitFor(service->initialize());
        // A failed write ends in one warning and not in an exception, and the profile stays usable
        // in memory.
        QCOMPARE(logsWith(QStringLiteral("2|⚠️ ScreenCapabilityService: failed to persist profile: ")).size(), 1);
        QCOMPARE(*service->effectiveProfileOrNull(), p);
    }

    // --- the Linux probe ---

    void linuxProbeReadsProcfsAndOsRelease()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // QVERIFY leaves the function it stands in, here just the lambda; a failed write still
        // marks the test as failed.
        auto write = [&](const QString &rel, const QByteArray &content) {
            QVERIFY(writeFile(root.filePath(rel), content));
        };
        // Looks for its files below the given folder instead of the file system root, so the test
        // decides what it finds.
        LinuxScreenCapabilityProbe probe(root.path());
        QString error;
        // The folder is still empty, so both queries have to fail through an empty optional.
        QVERIFY(!probe.hardwareFacts(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!probe.operatingSystemRelease(&error));

        // Four processor entries. processors_note begins with the same letters and must not be
        // counted as a fifth.
        write(QStringLiteral("proc/cpuinfo"), "processor\t: 0\nmodel name\t: X\n\nprocessor\t: 1\n\n"
                                              "processor\t: 2\n\nprocessor\t: 3\nprocessors_note : no\n");
        // The values are in kB: 16777216 / 1024 gives 16384 MB, and 8388608 kB are 8 GiB. MemFree
        // has a different value, so reading it in place of MemAvailable would be noticed.
        write(QStringLiteral("proc/meminfo"), "MemTotal:       16777216 kB\nMemFree:  1000 kB\n"
                                              "MemAvailable:    8388608 kB\n");
        // The comment line has to be skipped, the quotes removed, and NAME used instead of the
        // longer PRETTY_NAME.
        write(QStringLiteral("usr/lib/os-release"), "# vendor copy\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                                    "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n");
        const auto facts = probe.hardwareFacts(&error);
        QVERIFY2(facts, qPrintable(error));
        QCOMPARE(facts->logicalProcessorCount, 4);
        QCOMPARE(facts->systemMemoryInMegabytes, qint64(16384));
        QCOMPARE(probe.freePhysicalMemoryBytes(&error), std::optional(8 * kGiB));
        auto release = probe.operatingSystemRelease(&error);
        QVERIFY2(release, qPrintable(error));
        QCOMPARE(release->productName, QStringLiteral("Debian GNU/Linux"));
        QCOMPARE(release->releaseId, QStringLiteral("12"));

        // /etc/os-release wins over the vendor copy.
        write(QStringLiteral("etc/os-release"), "NAME='Ubuntu'\nVERSION_ID=24.04\n");
        release = probe.operatingSystemRelease(&error);
        QVERIFY(release);
        // This file has a value in single quotes and one without quotes, next to the double quotes
        // of the vendor copy.
        QCOMPARE(release->productName + QLatin1Char(':') + release->releaseId, QStringLiteral("Ubuntu:24.04"));

        // This machine's own procfs answers too.
        LinuxScreenCapabilityProbe real;
        // The numbers depend on the machine that runs the test, so only lower limits are checked.
        const auto own = real.hardwareFacts(&error);
        QVERIFY2(own, qPrintable(error));
        QVERIFY(own->logicalProcessorCount >= 1);
        QVERIFY(own->systemMemoryInMegabytes > 0);
        // The result is a time in milliseconds; a negative one would be the mark for a broken sum.
        // With just 1000 iterations it may well be 0.
        QVERIFY(real.benchmarkWorkload(1000) >= 0);
    }
};

// Provides the event loop for timers and queued results without needing a screen, since display
// values come from the fake probe.
QTEST_GUILESS_MAIN(TestScreenCapability)
#include "tst_screencapability.moc"
