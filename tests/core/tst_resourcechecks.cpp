/*
 * Tests the low-memory and low-storage checks and the health tick against scripted readings and a
 * clock moved by hand, so no real interval is waited for. Each test fills the probe's scripts,
 * starts a run on ResourceChecks, moves time with advance() and then compares the number of
 * readings, the captured notifications and the log text. The path is probe to DeviceReport to
 * ResourceChecks to the callback that fills m_sent. Scripts must be filled before a run starts,
 * because the first reading is taken inside the starting call. The fixture is rebuilt for every
 * data row.
 */
#include <QtTest>

#include <deque>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/appsettings.h"
#include "base/clock.h"
#include "core/deviceinfoprobe.h"
#include "core/devicereport.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "core/resourcechecks.h"
#include "fakes/fakeplatformchannel.h"
#include "fakes/testsupport.h"
#include "storage/preferencestore.h"

namespace {

// A machine whose memory and storage readings are scripted one measurement at a time; the last
// reading repeats once the script runs out.
class ScriptedProbe : public DeviceInfoProbe {
public:
    QString platformName() const override { return QStringLiteral("linux"); }
    OsRelease osRelease() override { return {}; }
    TimeZoneFacts timeZone(const QDateTime &) override { return {QStringLiteral("UTC"), 0}; }
    ProbeResult<QString> ianaTimeZone() override { return ProbeResult<QString>::ok(QStringLiteral("Etc/UTC")); }
    QCoro::Task<ProbeResult<CpuFacts>> cpu() override { co_return ProbeResult<CpuFacts>::ok(CpuFacts{}); }

    // The body has no suspension point, so the reading is counted and delivered before the caller
    // gets control back. The tests rely on this when they expect one read right after starting a
    // check.
    QCoro::Task<ProbeResult<MemoryFacts>> memory() override
    {
        ++memoryReads;
        co_return next(memoryScript);
    }
    QCoro::Task<ProbeResult<StorageFacts>> storage() override
    {
        ++storageReads;
        co_return next(storageScript);
    }

    // Each script needs at least one entry before the matching reading is requested, since next()
    // takes the front without testing for an empty queue.
    std::deque<ProbeResult<MemoryFacts>> memoryScript;
    std::deque<ProbeResult<StorageFacts>> storageScript;
    // Counts requests, including those answered by the repeated last reading, so an extra
    // measurement shows up even when the script has run out.
    int memoryReads = 0;
    int storageReads = 0;

private:
    // Copies the front entry and drops it only if another one follows. With {A, B} the calls
    // return A, B, B, so a one-entry script describes a machine whose state never changes.
    template <typename T> static T next(std::deque<T> &script)
    {
        T value = script.front();
        if (script.size() > 1)
            script.pop_front();
        return value;
    }
};

// total and available KB; a negative total is a failed reading.
ProbeResult<MemoryFacts> memoryReading(qint64 total, qint64 available)
{
    if (total < 0)
        return ProbeResult<MemoryFacts>::failed(QStringLiteral("Unexpected /proc/meminfo content"));
    // The two figures fill several fields of the facts, so the total and available values agree
    // wherever they are repeated.
    return ProbeResult<MemoryFacts>::ok(MemoryFacts{total, available, available, {}, {}, total, available});
}

// total and free MB; a negative total is a failed reading.
ProbeResult<StorageFacts> storageReading(double totalMb, double freeMb)
{
    if (totalMb < 0)
        return ProbeResult<StorageFacts>::failed(QStringLiteral("/: gone"));
    // The facts hold used and free bytes, not a total. For 10240 MB with 1024 MB free, used is
    // 9216 MB and free 1024 MB, each times 1048576, and the two add up to the total again.
    constexpr double kMb = 1048576.0;
    return ProbeResult<StorageFacts>::ok(StorageFacts{(totalMb - freeMb) * kMb, freeMb * kMb});
}

using Readings = QList<QPair<double, double>>;

} // namespace

class TestResourceChecks : public QObject {
    Q_OBJECT

private:
    TestWorld m_world;
    std::unique_ptr<FakePlatformChannel> m_channel;
    std::unique_ptr<DeviceReport> m_report;
    // Borrowed pointer into the probe that m_report owns; it is valid only while m_report lives.
    ScriptedProbe *m_probe = nullptr;
    std::unique_ptr<ResourceChecks> m_checks;
    // Copies of the notifications in the order they were sent, emptied before each row.
    std::vector<DeviceNotification> m_sent;

    // A waiting run resumes on the event loop's next turn after its timer fired.
    void advance(qint64 ms)
    {
        // Moving the clock makes due timers fire, but the waiting coroutine continues only from
        // the event loop. Several passes are made because work done in one pass can post events
        // for the next.
        m_world.clock->advance(ms);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Each search starts just after the previous match, so order counts while unrelated lines in
    // between are tolerated. An empty list checks nothing. A failed QVERIFY2 returns from this
    // helper only; the test is marked as failed, but the calling function runs on.
    void expectConsoleInOrder(const QStringList &lines)
    {
        const QString console = QString::fromUtf8(m_world.console);
        qsizetype from = 0;
        for (const QString &line : lines) {
            const qsizetype at = console.indexOf(QStringLiteral(" - ") + line + QStringLiteral(", level: 0"), from);
            QVERIFY2(at >= 0, qPrintable(line));
            // Stepping past the match means that a line listed twice must also appear twice.
            from = at + 1;
        }
    }

private Q_SLOTS:
    // The order matters: the clock and the stores must exist before their raw pointers go to the
    // report, and the report before its pointer goes to the checks.
    void init()
    {
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 1, 15), QTime(10, 0))));
        m_world.openStores();
        m_channel = std::make_unique<FakePlatformChannel>();
        auto probe = std::make_unique<ScriptedProbe>();
        // The raw pointer has to be taken before the move below, which leaves the local unique_ptr
        // empty.
        m_probe = probe.get();
        m_report = std::make_unique<DeviceReport>(std::move(probe), DeviceReport::DiagnosticsRunner{}, m_channel.get(),
                                                  m_world.prefs.get(), m_world.clock.get());
        m_sent.clear();
        m_checks = std::make_unique<ResourceChecks>(m_report.get(), m_world.clock.get(),
                                                    [this](const DeviceNotification &n) { m_sent.push_back(n); });
    }

    void cleanup()
    {
        // Users go before what they use: the checks hold a raw pointer to the report, and the
        // report holds raw pointers to the channel, the preferences and the clock.
        m_checks.reset();
        m_report.reset();
        m_probe = nullptr;
        m_channel.reset();
        m_world.tearDown();
    }

    void lowMemoryNeedsConfirmation_data()
    {
        QTest::addColumn<Readings>("readings"); // (total KB, available KB); total < 0: failed reading
        QTest::addColumn<int>("measurements");
        QTest::addColumn<QByteArray>("parameters"); // empty: no event
        QTest::addColumn<QStringList>("console");   // important lines, in order

        // The threshold is a fifth of the total: 1000 / 5 = 200 KB. Both 100 and 150 are below it,
        // and the event carries the second figure, 150 / 1000 = 15.00 %.
        QTest::newRow("low twice: one event with the second check's figures")
            << Readings{{1000, 100}, {1000, 150}} << 2
            << QByteArray(R"({"availableKB":150,"totalKB":1000,"thresholdKB":200,"availablePercent":"15.00",)"
                          R"("confirmedChecks":2})")
            << QStringList{QStringLiteral("LOW MEMORY CHECK => 1/2 low (100 KB available)"),
                           QStringLiteral("LOW MEMORY CHECK => 2/2 low (150 KB available)"),
                           QStringLiteral("LOW MEMORY CHECK => Confirmed low after 2 checks, reporting")};
        // 1003 / 5 = 200.6, reported as 201, so 200 KB counts as low; 200 / 1003 gives 19.94 %.
        QTest::newRow("threshold is rounded to whole KB") << Readings{{1003, 200}, {1003, 200}} << 2
                                                          << QByteArray(R"({"availableKB":200,"totalKB":1003,)"
                                                                        R"("thresholdKB":201,"availablePercent":)"
                                                                        R"("19.94","confirmedChecks":2})")
                                                          << QStringList{};
        // The comparison is strict: 200 KB available against a threshold of 200 KB ends the run
        // after one measurement.
        QTest::newRow("exactly a fifth free is not low") << Readings{{1000, 200}} << 1 << QByteArray() << QStringList{};
        QTest::newRow("recovered at the second check: nothing")
            << Readings{{1000, 100}, {1000, 500}} << 2 << QByteArray()
            << QStringList{QStringLiteral("LOW MEMORY CHECK => 1/2 low (100 KB available)")};
        QTest::newRow("no memory figures: stops at once") << Readings{{-1, 0}} << 1 << QByteArray() << QStringList{};
    }

    void lowMemoryNeedsConfirmation()
    {
        QFETCH(Readings, readings);
        QFETCH(int, measurements);
        QFETCH(QByteArray, parameters);
        QFETCH(QStringList, console);
        for (const auto &[total, available] : readings)
            m_probe->memoryScript.push_back(memoryReading(qint64(total), qint64(available)));

        // Only the start is called here; the rest of the run happens inside the advance() calls
        // below.
        m_checks->checkLowMemoryWithConfirmation();
        QCOMPARE(m_probe->memoryReads, 1); // the first measurement does not wait
        // One millisecond short of the interval must not trigger the second measurement, which
        // pins the waiting time from below; the single millisecond added afterwards pins it from
        // above.
        advance(ResourceChecks::kCheckIntervalMs - 1);
        QCOMPARE(m_probe->memoryReads, 1);
        QVERIFY(m_sent.empty());
        advance(1);
        // Taken before the clock moves on, because the event must carry the moment of the second
        // measurement and not that of a later step.
        const QDateTime confirmedAt = m_world.clock->nowUtc();
        advance(ResourceChecks::kCheckIntervalMs * 3); // nothing more happens later
        QCOMPARE(m_probe->memoryReads, measurements);
        QCOMPARE(m_world.clock->activeTimers(), 0);
        expectConsoleInOrder(console);

        if (parameters.isEmpty()) {
            QVERIFY(m_sent.empty());
            return;
        }
        QCOMPARE(m_sent.size(), std::size_t(1));
        QCOMPARE(m_sent.front().code, DeviceNotificationCode::lowMemory);
        // The expected text is parsed and printed by the same helper as the actual value, so
        // spacing in the table does not matter.
        QCOMPARE(jsonToQString(m_sent.front().parameters), jsonToQString(*parseJson(parameters)));
        QCOMPARE(m_sent.front().timestamp, confirmedAt);
    }

    void lowStorageNeedsConfirmation_data()
    {
        QTest::addColumn<Readings>("readings"); // (total MB, free MB); total < 0: failed reading
        QTest::addColumn<int>("measurements");
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<QStringList>("console");

        // 10240 MB is 10 GB, so a fifth is 2.0 GB. The readings of 1.00 GB and 0.50 GB are both
        // below it, and the event again reports the second one.
        QTest::newRow("low twice: one event with the second check's figures")
            << Readings{{10240, 1024}, {10240, 512}} << 2
            << QByteArray(R"({"availableGB":0.5,"totalGB":10.0,"thresholdGB":2.0,"availablePercent":"5.00",)"
                          R"("confirmedChecks":2})")
            << QStringList{QStringLiteral("LOW STORAGE CHECK => 1/2 low (1.00 GB available, 10.00% free)"),
                           QStringLiteral("LOW STORAGE CHECK => 2/2 low (0.50 GB available, 5.00% free)"),
                           QStringLiteral("LOW STORAGE CHECK => Confirmed low after 2 checks, reporting")};
        // A fifth of 2 GB would be 0.4 GB, and 0.75 GB would pass. The 1 GB minimum raises the
        // threshold, so the disk counts as low with 37.50 % free.
        QTest::newRow("small disk: the 1 GB floor makes it low") << Readings{{2048, 768}} << 2
                                                                 << QByteArray(R"({"availableGB":0.75,"totalGB":2.0,)"
                                                                               R"("thresholdGB":1.0,)"
                                                                               R"("availablePercent":"37.50",)"
                                                                               R"("confirmedChecks":2})")
                                                                 << QStringList{};
        QTest::newRow("exactly the threshold is not low")
            << Readings{{10240, 2048}} << 1 << QByteArray() << QStringList{};
        QTest::newRow("recovered at the second check: nothing")
            << Readings{{10240, 512}, {10240, 4096}} << 2 << QByteArray() << QStringList{};
        const QStringList noInfo{
            QStringLiteral("LOW STORAGE CHECK => No storage info available on this platform, aborting")};
        QTest::newRow("no storage figures (total 0) is no storage info, not an alarm")
            << Readings{{0, 0}} << 1 << QByteArray() << noInfo;
        QTest::newRow("a failed reading is no storage info") << Readings{{-1, 0}} << 1 << QByteArray() << noInfo;
    }

    void lowStorageNeedsConfirmation()
    {
        QFETCH(Readings, readings);
        QFETCH(int, measurements);
        QFETCH(QByteArray, parameters);
        QFETCH(QStringList, console);
        for (const auto &[total, free] : readings)
            m_probe->storageScript.push_back(storageReading(total, free));

        m_checks->checkLowStorageWithConfirmation();
        QCOMPARE(m_probe->storageReads, 1);
        advance(ResourceChecks::kCheckIntervalMs - 1);
        QVERIFY(m_sent.empty());
        // Covers the last millisecond and three more intervals in one jump, which is enough
        // because this test compares no timestamp.
        advance(1 + ResourceChecks::kCheckIntervalMs * 3);
        QCOMPARE(m_probe->storageReads, measurements);
        expectConsoleInOrder(console);

        if (parameters.isEmpty()) {
            QVERIFY(m_sent.empty());
            return;
        }
        QCOMPARE(m_sent.size(), std::size_t(1));
        QCOMPARE(m_sent.front().code, DeviceNotificationCode::lowStorage);
        QCOMPARE(jsonToQString(m_sent.front().parameters), jsonToQString(*parseJson(parameters)));
    }

    // Starts a second run halfway through the first. With readings at 0 s and 5 s, the first run
    // reports by 10 s and the second by 15 s, giving four reads and two events. The fixed steps
    // work only while kCheckIntervalMs is above 5000 and at most 10000.
    void overlappingRunsAreIndependent()
    {
        m_probe->memoryScript = {memoryReading(1000, 100)};
        m_checks->checkLowMemoryWithConfirmation();
        advance(5000);
        m_checks->checkLowMemoryWithConfirmation();
        advance(5000);
        QCOMPARE(m_sent.size(), std::size_t(1));
        advance(5000);
        QCOMPARE(m_sent.size(), std::size_t(2));
        QCOMPARE(m_probe->memoryReads, 4);
    }

    void runOutlivingItsOwnerEndsQuietly()
    {
        m_probe->memoryScript = {memoryReading(1000, 100)};
        m_probe->storageScript = {storageReading(10240, 100)};
        m_checks->checkLowMemoryWithConfirmation();
        m_checks->checkLowStorageWithConfirmation();
        // Destroys the owner while both runs wait for their second measurement. The report and the
        // probe stay alive, so an unwanted reading would be counted below.
        m_checks.reset();
        advance(ResourceChecks::kCheckIntervalMs);
        QVERIFY(m_sent.empty());
        QCOMPARE(m_probe->memoryReads, 1);
        QCOMPARE(m_probe->storageReads, 1);
    }

    void healthTickStartsANewPass()
    {
        // Both readings are well above their thresholds, so each check stops after its first
        // measurement and adds no later lines to the buffer.
        m_probe->memoryScript = {memoryReading(1000, 900)};
        m_probe->storageScript = {storageReading(10240, 9000)};
        LogService::addToBuffer(QStringLiteral("line of the previous tick"));
        for (int tick = 0; tick < 2; ++tick) {
            QCoro::waitFor(m_checks->healthMonitoringTick());
            advance(ResourceChecks::kCheckIntervalMs);
        }
        // Read after two ticks, yet it must hold the output of one, which shows that each tick
        // starts with an emptied buffer.
        const QString buffer = LogService::buffer();
        QVERIFY(!buffer.contains(QStringLiteral("line of the previous tick")));
        // One tick's worth: the two checks' first readings and the tick's own.
        QCOMPARE(buffer.count(QStringLiteral("--- MEMORY INFO (Linux) ---")), 2);
        QCOMPARE(buffer.count(QStringLiteral("Total Storage: ")), 2);
        QCOMPARE(buffer.count(QStringLiteral("APP PROCESS MEMORY ERROR: ")), 1);
        QVERIFY(m_sent.empty());
    }
};

QTEST_GUILESS_MAIN(TestResourceChecks)
#include "tst_resourcechecks.moc"
