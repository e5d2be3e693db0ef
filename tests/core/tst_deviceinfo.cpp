/*
 * Checks what a device report writes and stores, using a scripted probe in place of the machine, a
 * fake platform channel and a clock moved by hand. Most tests build a report with makeReport, run
 * one of its coroutines to the end with QCoro::waitFor, then compare the log buffer, the stored
 * preference text or the returned record with fixed expectations. The log buffer outlives a single
 * report, so tests of its content seed or clear it first. init and cleanup rebuild the world and
 * the channel around every test row, and reports hold raw pointers into both, so a report must not
 * outlive its test. Record reading, the offset text and the Linux parsers are tested directly, and
 * one test runs the real Linux probe on the host.
 */
#include <QtTest>

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/appsettings.h"
#include "base/clock.h"
#include "core/deviceinfopayload.h"
#include "core/deviceinfoprobe.h"
#include "core/deviceinfoprobe_linux.h"
#include "core/devicereport.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "fakes/fakeplatformchannel.h"
#include "fakes/testsupport.h"
#include "storage/preferencestore.h"

namespace {

// Everything a probe can tell, as plain data for test tables.
struct ProbeFacts {
    QString platform = QStringLiteral("linux");
    // The report's "OS Version" line shows the third value, the pretty name, not the first two
    // joined.
    OsRelease os{QStringLiteral("Debian GNU/Linux"), QStringLiteral("12 (bookworm)"),
                 QStringLiteral("Debian GNU/Linux 12 (bookworm)")};
    // The offset is in seconds east of UTC, so 3600 is printed as +01:00.
    TimeZoneFacts zone{QStringLiteral("CET"), 3600};
    ProbeResult<QString> iana = ProbeResult<QString>::ok(QStringLiteral("Europe/Berlin"));
    ProbeResult<CpuFacts> cpu = ProbeResult<CpuFacts>::ok(
        CpuFacts{QStringLiteral("Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"), 14, 28, 2400.0});
    // The first three figures are total, free and available physical memory in KB, the last two
    // are total and free virtual memory. Swap is not given directly: the report derives it as
    // virtual minus physical, here 10000000 - 8000000 = 2000000 total and 3500000 - 2000000 =
    // 1500000 free.
    ProbeResult<MemoryFacts> memory =
        ProbeResult<MemoryFacts>::ok(MemoryFacts{8000000, 2000000, 3000000, 1000, 50000, 10000000, 3500000});
    // Used bytes come first, free bytes second, and the total is their sum. With 1048576 bytes to
    // the MB that makes 1000 + 524.5 = 1524.5 MB.
    ProbeResult<StorageFacts> storage =
        ProbeResult<StorageFacts>::ok(StorageFacts{1048576.0 * 1000, 1048576.0 * 524.5});
};

// Answers each probe question from its ProbeFacts without touching the machine. The coroutines
// finish without suspending, so a test's result does not depend on timing.
class FakeProbe : public DeviceInfoProbe {
public:
    // The parameter hides the member of the same name, so the move takes from the argument and
    // fills the member.
    explicit FakeProbe(ProbeFacts facts = {}) : facts(std::move(facts)) {}

    QString platformName() const override { return facts.platform; }
    OsRelease osRelease() override { return facts.os; }
    // The moment asked about is ignored; the scripted zone holds for any date.
    TimeZoneFacts timeZone(const QDateTime &) override { return facts.zone; }
    ProbeResult<QString> ianaTimeZone() override { return facts.iana; }
    QCoro::Task<ProbeResult<CpuFacts>> cpu() override
    {
        // Counting here lets the cache tests tell a fresh collection from a read of the stored
        // record.
        ++cpuCalls;
        co_return facts.cpu;
    }
    QCoro::Task<ProbeResult<MemoryFacts>> memory() override { co_return facts.memory; }
    QCoro::Task<ProbeResult<StorageFacts>> storage() override { co_return facts.storage; }

    // Public, so that a test can change a fact after the report has taken ownership of the probe.
    // The next collection then sees the new value.
    ProbeFacts facts;
    int cpuCalls = 0;
};

// The buffer's lines without their time stamps.
QStringList bufferLines()
{
    QStringList lines;
    // Skipping empty parts drops the empty piece that a trailing newline would leave, so the list
    // can be compared whole.
    for (const QString &line : LogService::buffer().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Only the first separator is cut, so a message that itself contains " - " stays intact
        // behind its time stamp. A line with no separator is kept as it is.
        const qsizetype sep = line.indexOf(QStringLiteral(" - "));
        lines.append(sep < 0 ? line : line.mid(sep + 3));
    }
    return lines;
}

const QString kIp = QStringLiteral("127.0.0.1");
const QString kPort = QStringLiteral("8080");
const QString kType = QStringLiteral("http");

} // namespace

// Lets a test table carry ProbeFacts in a column. The macro specialises a template of Qt's global
// namespace, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(ProbeFacts)

class TestDeviceInfo : public QObject {
    Q_OBJECT

private:
    TestWorld m_world;
    // Reports get this as a raw pointer. They are locals of the test functions and are gone before
    // cleanup resets the channel.
    std::unique_ptr<FakePlatformChannel> m_channel;
    // Addresses passed to the diagnostics runner, in call order. One test object serves all rows,
    // so init has to empty the list.
    QStringList m_diagnosticsUrls;

    // A report over the given facts; diagnosticsJson empty means a build without diagnostics.
    std::unique_ptr<DeviceReport> makeReport(FakeProbe **probeOut, ProbeFacts facts = {},
                                             const QByteArray &diagnosticsJson = "{}")
    {
        // The report takes ownership of the probe. The pointer handed out through probeOut stays
        // usable only as long as the returned report lives.
        auto probe = std::make_unique<FakeProbe>(std::move(facts));
        if (probeOut)
            *probeOut = probe.get();
        DeviceReport::DiagnosticsRunner runner;
        // With empty text the runner stays unset and the report leaves out its network section.
        // The default "{}" is different: a runner exists and answers with an empty object.
        if (!diagnosticsJson.isEmpty()) {
            // The parse result is dereferenced unchecked, so callers must pass valid JSON.
            const OrderedJson result = *parseJson(diagnosticsJson);
            // The captures live in the closure and url is only a reference; neither is copied into
            // the coroutine frame. The body awaits nothing, so both are read before the call
            // returns. An added co_await would need local copies first.
            runner = [this, result](const QString &url) -> QCoro::Task<OrderedJson> {
                m_diagnosticsUrls.append(url);
                co_return result;
            };
        }
        return std::make_unique<DeviceReport>(std::move(probe), runner, m_channel.get(), m_world.prefs.get(),
                                              m_world.clock.get());
    }

    QString storedText() const
    {
        // A missing entry and a stored empty text both come back as an empty string. Tests that
        // must tell them apart ask the store with contains.
        return m_world.prefs->getString(QString::fromLatin1(DeviceReport::kCacheKey)).value_or(QString());
    }

private Q_SLOTS:
    void init()
    {
        // A fixed starting time keeps the tests free of the real date. If this check fails, Qt
        // Test skips the test function but still runs cleanup.
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 1, 15), QTime(10, 0))));
        m_world.openStores();
        m_channel = std::make_unique<FakePlatformChannel>();
        m_diagnosticsUrls.clear();
    }

    void cleanup()
    {
        // The channel goes before the world, the reverse of the order in init.
        m_channel.reset();
        m_world.tearDown();
    }

    void reportTexts_data()
    {
        // The column names must match the QFETCH names in reportTexts, and each streamed value
        // must have exactly the column's type.
        QTest::addColumn<ProbeFacts>("facts");
        QTest::addColumn<bool>("tv");
        QTest::addColumn<QByteArray>("diagnostics");
        QTest::addColumn<QStringList>("expected");

        // Title lines shared by all rows. Since the buffer is compared as a whole list, a missing,
        // extra or reordered line fails the row.
        const QStringList head{QStringLiteral("=========== DEVICE FULL INFO ==========="),
                               QStringLiteral("--- DEVICE Meta INFO ---")};
        const QString tail = QStringLiteral("=========== END DEVICE INFO ===========");

        // Covers each section with its normal values. The swap and total storage lines appear in
        // no input as such; they check the sums the report works out from the default facts.
        QTest::newRow("every fact present, a TV, a healthy server")
            << ProbeFacts{} << true
            << QByteArray(R"({"success":2,"fail":0,"avgPingMs":12,"minPingMs":10,"maxPingMs":14,"totalSamples":2,
                             "serverStatus":"healthy","serverTimestamp":"2026-01-15T09:00:00Z","isServerHealthy":true})")
            << (head + QStringList{QStringLiteral("Time Zone: CET"),
                                   QStringLiteral("Time Offset: +01:00"),
                                   QStringLiteral("IANA Time Zone: Europe/Berlin"),
                                   QStringLiteral("Continent: Europe"),
                                   QStringLiteral("Region: Berlin"),
                                   QStringLiteral("Platform OS: linux"),
                                   QStringLiteral("OS Version: Debian GNU/Linux 12 (bookworm)"),
                                   QStringLiteral("Device Type: TV"),
                                   QStringLiteral("------ 📶 Network Diagnostics:-------"),
                                   QStringLiteral("Avg Ping: 12 ms"),
                                   QStringLiteral("Min/Max: 10 / 14"),
                                   QStringLiteral("Server Status: healthy"),
                                   QStringLiteral("serverTimestamp: 2026-01-15T09:00:00Z"),
                                   QStringLiteral("Success: 2 | Fail: 0"),
                                   QStringLiteral("--- CPU INFO ---"),
                                   QStringLiteral("--- LINUX CPU SUMMARY ---"),
                                   QStringLiteral("Name: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"),
                                   QStringLiteral("Physical Cores: 14"),
                                   QStringLiteral("Logical Cores: 28"),
                                   QStringLiteral("Max Clock Speed: 2400.0 MHz"),
                                   QStringLiteral("--- MEMORY INFO (Linux) ---"),
                                   QStringLiteral("Total Physical Memory: 8000000 KB"),
                                   QStringLiteral("Free Physical Memory: 2000000 KB"),
                                   QStringLiteral("Total Virtual Memory: 10000000 KB"),
                                   QStringLiteral("Free Virtual Memory: 3500000 KB"),
                                   QStringLiteral("Page File Total (Swap): 2000000 KB"),
                                   QStringLiteral("Page File Free (Swap Free): 1500000 KB"),
                                   QStringLiteral("Total Storage: 1524.5 MB"),
                                   QStringLiteral("Free Storage: 524.5 MB"),
                                   tail});

        ProbeFacts failing;
        // An empty OsRelease removes the "OS Version" line altogether instead of printing it
        // blank, so the expected list goes straight from platform to device type.
        failing.os = OsRelease{};
        // A failed zone lookup yields "unknown" for zone, continent and region and adds no error
        // line, unlike the CPU, memory and storage failures below.
        failing.iana = ProbeResult<QString>::failed(QStringLiteral("no zone"));
        failing.cpu = ProbeResult<CpuFacts>::failed(QStringLiteral("/proc/cpuinfo: gone"));
        failing.memory = ProbeResult<MemoryFacts>::failed(QStringLiteral("Unexpected /proc/meminfo content"));
        failing.storage = ProbeResult<StorageFacts>::failed(QStringLiteral("/: gone"));
        // Each failed source costs only its own section: the report carries on and still writes
        // its end line. JSON nulls from the server are printed as the word null.
        QTest::newRow("every source fails: error lines, unknown zone, not a TV, server unreachable")
            << failing << false
            << QByteArray(R"({"success":0,"fail":2,"avgPingMs":0,"minPingMs":0,"maxPingMs":0,"totalSamples":0,
                             "serverStatus":null,"serverTimestamp":null,"isServerHealthy":false})")
            << (head + QStringList{QStringLiteral("Time Zone: CET"), QStringLiteral("Time Offset: +01:00"),
                                   QStringLiteral("IANA Time Zone: unknown"), QStringLiteral("Continent: unknown"),
                                   QStringLiteral("Region: unknown"), QStringLiteral("Platform OS: linux"),
                                   QStringLiteral("Device Type: Non-TV Device"),
                                   QStringLiteral("------ 📶 Network Diagnostics:-------"),
                                   QStringLiteral("Avg Ping: 0 ms"), QStringLiteral("Min/Max: 0 / 0"),
                                   QStringLiteral("Server Status: null"), QStringLiteral("serverTimestamp: null"),
                                   QStringLiteral("Success: 0 | Fail: 2"), QStringLiteral("--- CPU INFO ---"),
                                   QStringLiteral("CPU info error: /proc/cpuinfo: gone"),
                                   QStringLiteral("Memory error: Unexpected /proc/meminfo content"),
                                   QStringLiteral("Storage info error: /: gone"), tail});

        ProbeFacts odd;
        // The offset is -(10800 + 1800) = -12600 seconds, expected as -03:30. Hours and minutes
        // must both be taken from the absolute value, with the sign put in front.
        odd.zone = TimeZoneFacts{QStringLiteral("NST"), -(3 * 3600 + 1800)};
        // With no slash to split at, the whole name becomes the continent and the region is
        // unknown.
        odd.iana = ProbeResult<QString>::ok(QStringLiteral("UTC"));
        // A CPU with only a name is still a success, so the absent figures print as null rather
        // than turning the section into an error line.
        odd.cpu = ProbeResult<CpuFacts>::ok(CpuFacts{QStringLiteral("ARMv8 Processor"), {}, {}, {}});
        // Virtual memory is smaller than physical here, so the swap differences are 900 - 1000 =
        // -100 and 50 - 100 = -50. Both are expected as 0 KB, which pins the lower bound.
        odd.memory = ProbeResult<MemoryFacts>::ok(MemoryFacts{1000, 100, 300, {}, {}, 900, 50});
        odd.storage = ProbeResult<StorageFacts>::ok(StorageFacts{0, 0});
        // The empty diagnostics text makes makeReport leave the runner out, so the network lines
        // are absent and no address may be recorded.
        QTest::newRow("zone without a slash, negative half hour, unknown cores, no swap, no diagnostics")
            << odd << false << QByteArray()
            << (head + QStringList{QStringLiteral("Time Zone: NST"),
                                   QStringLiteral("Time Offset: -03:30"),
                                   QStringLiteral("IANA Time Zone: UTC"),
                                   QStringLiteral("Continent: UTC"),
                                   QStringLiteral("Region: unknown"),
                                   QStringLiteral("Platform OS: linux"),
                                   QStringLiteral("OS Version: Debian GNU/Linux 12 (bookworm)"),
                                   QStringLiteral("Device Type: Non-TV Device"),
                                   QStringLiteral("--- CPU INFO ---"),
                                   QStringLiteral("--- LINUX CPU SUMMARY ---"),
                                   QStringLiteral("Name: ARMv8 Processor"),
                                   QStringLiteral("Physical Cores: null"),
                                   QStringLiteral("Logical Cores: null"),
                                   QStringLiteral("Max Clock Speed: null MHz"),
                                   QStringLiteral("--- MEMORY INFO (Linux) ---"),
                                   QStringLiteral("Total Physical Memory: 1000 KB"),
                                   QStringLiteral("Free Physical Memory: 100 KB"),
                                   QStringLiteral("Total Virtual Memory: 900 KB"),
                                   QStringLiteral("Free Virtual Memory: 50 KB"),
                                   QStringLiteral("Page File Total (Swap): 0 KB"),
                                   QStringLiteral("Page File Free (Swap Free): 0 KB"),
                                   QStringLiteral("Total Storage: 0.0 MB"),
                                   QStringLiteral("Free Storage: 0.0 MB"),
                                   tail});
    }

    void reportTexts()
    {
        QFETCH(ProbeFacts, facts);
        QFETCH(bool, tv);
        QFETCH(QByteArray, diagnostics);
        QFETCH(QStringList, expected);

        m_world.settings->setEnableLogging(true);
        m_world.settings->setVerboseLogging(true);
        QCoro::waitFor(LogService::init(kIp, kPort, kType));
        // When the channel has no answer for isTv, the device counts as a non-TV, which is what
        // the rows with tv false expect.
        if (tv)
            m_channel->answer(QStringLiteral("isTv"), true);
        auto report = makeReport(nullptr, facts, diagnostics);

        // No expected list holds this line, so the comparison passes only if logAllDeviceInfo
        // empties the buffer before writing.
        LogService::addToBuffer(QStringLiteral("left over from an earlier pass"));
        QCoro::waitFor(report->logAllDeviceInfo());

        QCOMPARE(bufferLines(), expected);
        // Comparing the whole list also proves that the runner is asked exactly once, or not at
        // all when there is none.
        QCOMPARE(m_diagnosticsUrls,
                 diagnostics.isEmpty() ? QStringList() : QStringList{QStringLiteral("http://127.0.0.1:8080/health")});
        // The whole report reaches the day file as one record.
        LogService::flush();
        // The flush has to come first, since the file is read straight from disk.
        const QString written = QString::fromUtf8(readAll(LogService::currentLogFile()));
        // The level suffix must follow directly on the complete buffer text. Had the lines been
        // written as separate records, other text would stand between them and the search would
        // fail.
        QVERIFY(written.contains(LogService::buffer() + QStringLiteral(", level: 3")));
    }

    void installedReportPrecedesEveryExport()
    {
        m_world.settings->setVerboseLogging(true);
        // The log service is started before the report is installed and the export begins.
        QCoro::waitFor(LogService::init(kIp, kPort, kType));
        auto report = makeReport(nullptr);
        DeviceReport::setInstance(report.get());
        DeviceReport::install();

        // The export settles on the clock: move it on whenever something waits.
        QTimer driver;
        // waitFor runs an event loop, so this real timer keeps firing while the export waits on
        // the fake clock. Nothing else moves that clock here, so without it the wait would not
        // end.
        connect(&driver, &QTimer::timeout, this, [this] {
            if (m_world.clock->activeTimers() > 0)
                m_world.clock->advance(150);
        });
        driver.start(1);
        const auto archive = QCoro::waitFor(LogService::buildLogsZip());
        // The instance is a plain pointer to a local report. It is cleared before the checks
        // because a failing QVERIFY returns at once and would leave it dangling.
        DeviceReport::setInstance(nullptr);
        QVERIFY(archive);

        const QString written = QString::fromUtf8(readAll(LogService::currentLogFile()));
        const qsizetype reportAt = written.indexOf(QStringLiteral("=========== END DEVICE INFO ==========="));
        // Needed for the next check: a report that is missing gives -1, which would count as lying
        // before the export line.
        QVERIFY(reportAt >= 0);
        // If the export line were missing, its index would be -1 and this comparison would fail as
        // well, so the order is never confirmed by absence.
        QVERIFY(reportAt < written.indexOf(QStringLiteral("📦 Preparing export...")));
    }

    void offsetText_data()
    {
        // The casts in the rows are required, because Qt Test compares each value's type with the
        // column's and a plain int would be refused.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << qint64(0) << QStringLiteral("+00:00");
        QTest::newRow("east, whole hours") << qint64(2 * 3600) << QStringLiteral("+02:00");
        // 5 * 3600 + 45 * 60 = 20700 seconds; the remainder after whole hours, 2700, gives the 45
        // minutes.
        QTest::newRow("east, quarter hours") << qint64(5 * 3600 + 45 * 60) << QStringLiteral("+05:45");
        // -1800 seconds has zero whole hours, so a sign taken from the hour figure would be lost
        // and the text would read +00:30.
        QTest::newRow("west, half hour keeps its sign under an hour") << qint64(-30 * 60) << QStringLiteral("-00:30");
        QTest::newRow("two-digit hours") << qint64(-11 * 3600) << QStringLiteral("-11:00");
    }

    void offsetText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DeviceReport::formatOffset(seconds), text);
    }

    void processMemory_data()
    {
        QTest::addColumn<QString>("answer"); // "missing", "null", "map", "number"
        QTest::addColumn<QStringList>("expected");
        // The expected message is built by the same function that makes the missing-handler
        // result, so the row does not depend on its wording.
        const QString missing =
            PlatformCallResult::missingHandler(QStringLiteral("getProcessMemory"), PlatformChannel::channelName())
                .errorText();
        QTest::newRow("no handler on this host: an error line")
            << QStringLiteral("missing") << QStringList{QStringLiteral("APP PROCESS MEMORY ERROR: ") + missing};
        QTest::newRow("no answer: nothing") << QStringLiteral("null") << QStringList{};
        // The answer given in processMemory holds only two of the three figures, so the heap line
        // shows how an absent one is printed.
        QTest::newRow("a map: its three figures")
            << QStringLiteral("map")
            << QStringList{QStringLiteral("PSS: 51200 KB"), QStringLiteral("Private Dirty: 20480 KB"),
                           QStringLiteral("Native Heap Allocated: null KB")};
        QTest::newRow("not a map: an error line, no crash")
            << QStringLiteral("number")
            << QStringList{QStringLiteral("APP PROCESS MEMORY ERROR: the answer is not a map: 5")};
    }

    void processMemory()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, expected);
        const QString method = QStringLiteral("getProcessMemory");
        // The answer "missing" matches no branch on purpose: the channel is then left without a
        // handler for the method.
        if (answer == QLatin1String("null"))
            m_channel->answerNull(method);
        else if (answer == QLatin1String("map"))
            m_channel->answer(method, OrderedJson{{"totalPssKb", 51200}, {"totalPrivateDirtyKb", 20480}});
        else if (answer == QLatin1String("number"))
            m_channel->answer(method, 5);
        auto report = makeReport(nullptr);
        // Emptied so that the comparison sees only what this one call writes, which for a null
        // answer is nothing at all.
        LogService::clearBuffer();
        QCoro::waitFor(report->logAppProcessMemory());
        QCOMPARE(bufferLines(), expected);
        // The call is counted even when no handler is set, so this shows in every row that the
        // channel was asked once and not retried.
        QCOMPARE(m_channel->callCount(method), 1);
    }

    void collectsAndCachesRecord()
    {
        FakeProbe *probe = nullptr;
        auto report = makeReport(&probe);

        // The argument forces a collection, whatever the store holds.
        const DeviceInfoPayload fresh = QCoro::waitFor(report->collectDeviceInfo(true));
        QCOMPARE(probe->cpuCalls, 1);
        QCOMPARE(fresh.meta.platformOS, QStringLiteral("linux"));
        QCOMPARE(fresh.meta.deviceType, QStringLiteral("Non-TV Device"));
        QCOMPARE(fresh.meta.timeZoneOffset, QStringLiteral("+01:00"));
        // The scripted processor becomes a single entry with index 0 that carries the totals, not
        // one entry per logical core.
        QVERIFY(fresh.cpus && fresh.cpus->size() == 1);
        QCOMPARE(fresh.cpus->front().processorIndex.value_or(-1), 0);
        QCOMPARE(fresh.cpus->front().logicalCores.value_or(-1), 28);
        QCOMPARE(fresh.memory.memAvailable.value_or(-1), qint64(3000000));
        // Derived, not scripted: 10000000 KB virtual minus 8000000 KB physical.
        QCOMPARE(fresh.memory.swapTotal.value_or(-1), qint64(2000000));
        QCOMPARE(fresh.storage.totalStorage.value_or(-1), 1524.5);
        QCOMPARE(fresh.storage.unit.value_or(QString()), QStringLiteral("MB"));
        QVERIFY(!fresh.codecs && !fresh.decoder);
        // The stored text must match the serialised record character for character, so key order
        // counts too.
        QCOMPARE(storedText(), jsonToQString(fresh.toJson()));
        QVERIFY(bufferLines().contains(QStringLiteral("✅ Device info cached successfully")));

        // A registration later in the run reads the record without asking the machine again.
        const DeviceInfoPayload cached = QCoro::waitFor(report->collectDeviceInfo());
        QCOMPARE(probe->cpuCalls, 1);
        QVERIFY(cached == fresh);

        // The start-up road's forced collection replaces the stored record.
        probe->facts.memory.value->totalPhysicalKb = 4000000;
        const DeviceInfoPayload forced = QCoro::waitFor(report->collectDeviceInfo(true));
        QCOMPARE(probe->cpuCalls, 2);
        QCOMPARE(forced.memory.memTotal.value_or(-1), qint64(4000000));
        QCOMPARE(storedText(), jsonToQString(forced.toJson()));

        report->clearCachedDeviceInfo();
        // Clearing must remove the key itself; storedText could not tell that from an empty value.
        QVERIFY(!m_world.prefs->contains(QString::fromLatin1(DeviceReport::kCacheKey)));
        QVERIFY(!report->getCachedDeviceInfo());
    }

    void unusableCacheIsReplaced_data()
    {
        QTest::addColumn<QString>("stored");
        DeviceInfoPayload valid;
        valid.meta = DeviceMeta{QStringLiteral("CET"),
                                QStringLiteral("+01:00"),
                                QStringLiteral("windows"),
                                QStringLiteral("Non-TV Device"),
                                {},
                                {},
                                {}};
        // This record is complete and readable. It is refused only because it names windows while
        // the probe says linux.
        QTest::newRow("collected on another platform") << jsonToQString(valid.toJson());
        QTest::newRow("meta lacks timeZone")
            << QStringLiteral(R"({"meta":{"timeZoneOffset":"+01:00","platformOS":"linux","deviceType":"TV"}})");
        // One value of the wrong type makes the whole record unusable, even though its meta part
        // is complete.
        QTest::newRow("a figure of the wrong kind")
            << QStringLiteral(R"({"meta":{"timeZone":"CET","timeZoneOffset":"+01:00","platformOS":"linux",)"
                              R"("deviceType":"TV"},"memory":{"memTotal":"lots"}})");
        QTest::newRow("not JSON") << QStringLiteral("{\"meta\":");
        QTest::newRow("empty") << QString();
    }

    void unusableCacheIsReplaced()
    {
        QFETCH(QString, stored);
        m_world.prefs->setString(QString::fromLatin1(DeviceReport::kCacheKey), stored);
        FakeProbe *probe = nullptr;
        auto report = makeReport(&probe);
        // Checked before collecting, since the collection overwrites the stored text.
        QVERIFY(!report->getCachedDeviceInfo());
        // Not forced, so the single probe call below can only come from the stored record having
        // been refused.
        const DeviceInfoPayload payload = QCoro::waitFor(report->collectDeviceInfo());
        QCOMPARE(probe->cpuCalls, 1);
        QCOMPARE(payload.meta.platformOS, QStringLiteral("linux"));
        QCOMPARE(storedText(), jsonToQString(payload.toJson()));
    }

    void recordReading_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("memTotal"); // -1: absent

        const QString meta = QStringLiteral(
            R"("meta":{"timeZone":"CET","timeZoneOffset":"+01:00","platformOS":"linux","deviceType":"TV"})");
        QTest::newRow("only meta: every other part reads as empty")
            << QStringLiteral("{") + meta + QStringLiteral("}") << true << qint64(-1);
        // An explicit null for these three parts means the same as leaving the key out, so a
        // record written with nulls can be read back.
        QTest::newRow("decoder, codecs and cpus null read as absent")
            << QStringLiteral("{") + meta + QStringLiteral(R"(,"cpus":null,"codecs":null,"decoder":null})") << true
            << qint64(-1);
        // Memory amounts accept a real number and drop the fraction without rounding: 1024.9
        // becomes 1024.
        QTest::newRow("a memory amount with a fraction is cut")
            << QStringLiteral("{") + meta + QStringLiteral(R"(,"memory":{"memTotal":1024.9}})") << true << qint64(1024);
        // Stricter than memory amounts: 4.0 is parsed as a real, so it is refused as a core count
        // although its value is whole.
        QTest::newRow("a real where a whole number belongs fails")
            << QStringLiteral("{") + meta + QStringLiteral(R"(,"cpus":[{"physicalCores":4.0}]})") << false
            << qint64(-1);
        QTest::newRow("a codec without its required types fails")
            << QStringLiteral("{") + meta +
                   QStringLiteral(R"(,"codecs":[{"name":"h264","isEncoder":false,"isHardwareAccelerated":true}]})")
            << false << qint64(-1);
        QTest::newRow("a part that is not an object fails")
            << QStringLiteral("{") + meta + QStringLiteral(R"(,"storage":[1,2]})") << false << qint64(-1);
        QTest::newRow("no meta at all fails") << QStringLiteral("{}") << false << qint64(-1);
    }

    void recordReading()
    {
        QFETCH(QString, json);
        QFETCH(bool, ok);
        QFETCH(qint64, memTotal);
        QString error;
        // The parse result is dereferenced unchecked, so each row must be well-formed JSON; these
        // rows test the record's rules, not the syntax.
        const auto payload = DeviceInfoPayload::fromJson(*parseJson(json.toUtf8()), &error);
        QCOMPARE(payload.has_value(), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            // A refused record has no value, so the checks below must not be reached.
            return;
        }
        QCOMPARE(payload->memory.memTotal.value_or(-1), memTotal);
        // The unit is KB even for rows that have no memory part, so it comes from a default.
        QCOMPARE(payload->memory.unit, QStringLiteral("KB"));
        // Applies to each accepted row, since none of them gives a value other than null for these
        // parts. A new accepted row with a codec or CPU would need its own check.
        QVERIFY(!payload->decoder && !payload->codecs && !payload->cpus);
    }

    void fullRecordRoundTrips()
    {
        DeviceInfoPayload p;
        p.meta = DeviceMeta{QStringLiteral("CET"),   QStringLiteral("+01:00"),        QStringLiteral("linux"),
                            QStringLiteral("TV"),    QStringLiteral("Europe/Berlin"), QStringLiteral("Europe"),
                            QStringLiteral("Berlin")};
        // Only some fields are filled, so the trip covers set and unset values side by side.
        p.androidInfo.model = QStringLiteral("X1");
        p.androidInfo.sdk = 30;
        p.androidInfo.isPhysicalDevice = true;
        CpuEntry cpu;
        cpu.processorIndex = 0;
        cpu.bogoMips = 38.4;
        cpu.modelName = QStringLiteral("Cortex");
        p.cpus = std::vector<CpuEntry>{cpu};
        p.memory.memTotal = 100;
        p.storage.totalStorage = 12.5;
        p.storage.unit = QStringLiteral("MB");
        CodecInfo codec;
        codec.name = QStringLiteral("h264");
        codec.supportedTypes = {QStringLiteral("video/avc")};
        // The profile list is kept as raw JSON, so nested content has to survive unchanged.
        codec.avcProfiles = OrderedJson::array({OrderedJson{{"profile", 8}}});
        p.codecs = std::vector<CodecInfo>{codec};
        p.decoder = DecoderInfo{};
        p.decoder->error = QStringLiteral("none");

        const OrderedJson json = p.toJson();
        QCOMPARE(QString::fromStdString(json.begin().key()), QStringLiteral("meta"));
        // An unset field is written as an explicit null and not left out.
        QVERIFY(json["androidInfo"]["brand"].is_null());
        // Going through bytes and the parser, instead of handing the JSON value over directly,
        // also covers how numbers and text are written out.
        const auto back = DeviceInfoPayload::fromJson(*parseJson(jsonToBytes(json)));
        QVERIFY(back);
        QVERIFY(*back == p);
    }

    void bufferHoldsOnlyTheCurrentPass()
    {
        auto report = makeReport(nullptr);
        // This line must vanish with the first pass, and the first pass's lines with the second. A
        // count of one for each marker below shows both.
        LogService::addToBuffer(QStringLiteral("stale line"));
        QCoro::waitFor(report->collectDeviceInfo(true));
        QCoro::waitFor(report->collectDeviceInfo(true));
        const QStringList lines = bufferLines();
        QVERIFY(!lines.contains(QStringLiteral("stale line")));
        QCOMPARE(lines.count(QStringLiteral("--- CPU INFO ---")), 1);
        QCOMPARE(lines.count(QStringLiteral("✅ Device info cached successfully")), 1);

        // A pass that starts while a full report is being built leaves that report whole.
        DeviceReport *self = nullptr;
        auto probe = std::make_unique<FakeProbe>();
        // Built by hand because the runner needs the report itself. The lambda captures the
        // pointer by reference, and the pointer is set only after construction; the runner is not
        // called until logAllDeviceInfo, when it is valid.
        DeviceReport building(
            std::move(probe),
            [&self](const QString &) -> QCoro::Task<OrderedJson> {
                self->beginCollectionPass();
                co_return OrderedJson::object();
            },
            m_channel.get(), m_world.prefs.get(), m_world.clock.get());
        self = &building;
        QCoro::waitFor(building.logAllDeviceInfo());
        QVERIFY(!building.isReportInProgress());
        // value gives an empty string for an index out of range, so an empty buffer fails the
        // comparison instead of stopping on an assertion.
        QCOMPARE(bufferLines().value(0), QStringLiteral("=========== DEVICE FULL INFO ==========="));
        QCOMPARE(bufferLines().value(1), QStringLiteral("--- DEVICE Meta INFO ---"));
    }

    void cpuinfoParsing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("physical");
        QTest::addColumn<int>("logical");
        QTest::addColumn<double>("mhz"); // 0: absent

        QByteArray x86;
        // Two packages of two cores, each core with two threads.
        int n = 0;
        for (int package = 0; package < 2; ++package) {
            for (int core = 0; core < 2; ++core) {
                for (int thread = 0; thread < 2; ++thread) {
                    const int index = n++;
                    x86 += "processor\t: " + QByteArray::number(index) +
                           "\nmodel name\t: Intel(R) Core(TM) i5 CPU\ncpu MHz\t\t: " +
                           QByteArray(index == 2 ? "3400.125" : "800.000") +
                           "\nphysical id\t: " + QByteArray::number(package) +
                           "\ncore id\t\t: " + QByteArray::number(core) + "\ncpu cores\t: 2\n\n";
                }
            }
        }
        // 2 * 2 * 2 = 8 logical cores. The core ids 0 and 1 repeat in each package, so counting
        // ids alone gives 2; the pairs of package and core give 4.
        QTest::newRow("x86 with threads and two packages: cores counted once")
            << x86 << "Intel(R) Core(TM) i5 CPU" << 4 << 8 << 3400.125;
        const QByteArray arm = "processor\t: 0\nBogoMIPS\t: 108.00\nCPU implementer\t: 0x41\n\n"
                               "processor\t: 1\nBogoMIPS\t: 108.00\n\n"
                               "Hardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n";
        // Without ids or a core count, each processor block counts as one physical core. The name
        // comes from the Model line after the processor blocks, not from the Hardware line.
        QTest::newRow("ARM without topology or model name: the board names it")
            << arm << "Raspberry Pi 4 Model B Rev 1.4" << 2 << 2 << 0.0;
        const QByteArray coresOnly = "processor : 0\nmodel name : Box\ncpu cores : 2\n\nprocessor : 1\n"
                                     "model name : Box\ncpu cores : 2\n";
        // Both blocks repeat the same per-package figure, so it is taken once. Adding it up per
        // block would give 4 instead of 2.
        QTest::newRow("cores per package without core ids") << coresOnly << "Box" << 2 << 2 << 0.0;
    }

    void cpuinfoParsing()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        QFETCH(int, physical);
        QFETCH(int, logical);
        QFETCH(double, mhz);
        const CpuFacts facts = LinuxDeviceInfoProbe::parseCpuinfo(text);
        QCOMPARE(facts.modelName, name);
        // -1 stands for an absent count, so a figure the parser failed to find shows up as a
        // mismatch.
        QCOMPARE(facts.physicalCores.value_or(-1), physical);
        QCOMPARE(facts.logicalCores.value_or(-1), logical);
        QCOMPARE(facts.maxClockSpeedMHz.value_or(0.0), mhz);
    }

    void meminfoParsing()
    {
        const auto old =
            LinuxDeviceInfoProbe::parseMeminfo("MemTotal:  1000 kB\nMemFree:  100 kB\nBuffers:  20 kB\nCached:  200 "
                                               "kB\nSwapTotal: 500 kB\nSwapFree: 400 kB\n");
        QVERIFY(old);
        // Free plus buffers plus cached: 100 + 20 + 200 = 320.
        QCOMPARE(old.value->availablePhysicalKb, qint64(320)); // estimated without MemAvailable
        // Virtual memory is physical plus swap, 1000 + 500 = 1500.
        QCOMPARE(old.value->totalVirtualKb, qint64(1500));
        // Built from the plain free figure, 100 + 400 = 500, not from the estimate of 320
        // available.
        QCOMPARE(old.value->freeVirtualKb, qint64(500));
        // Without a total the text is refused as a whole rather than read with a zero in its
        // place.
        QVERIFY(!LinuxDeviceInfoProbe::parseMeminfo("MemFree: 100 kB\n"));
        QVERIFY(!LinuxDeviceInfoProbe::parseMeminfo(QByteArray()));
    }

    void linuxProbeOnThisMachine()
    {
        // The figures differ from host to host, so the checks below ask only for presence,
        // positive values and sensible relations between them.
        LinuxDeviceInfoProbe probe;
        QCOMPARE(probe.platformName(), QStringLiteral("linux"));

        const auto memory = QCoro::waitFor(probe.memory());
        // The probe's own error text is printed on failure, which tells what could not be read on
        // that host.
        QVERIFY2(memory, qPrintable(memory.error));
        QVERIFY(memory.value->totalPhysicalKb > 0);
        QVERIFY(memory.value->availablePhysicalKb > 0);
        QVERIFY(memory.value->availablePhysicalKb <= memory.value->totalPhysicalKb);

        const auto cpu = QCoro::waitFor(probe.cpu());
        QVERIFY2(cpu, qPrintable(cpu.error));
        QVERIFY(!cpu.value->modelName.isEmpty());
        QVERIFY(cpu.value->logicalCores.value_or(0) > 0);
        QVERIFY(cpu.value->physicalCores.value_or(0) > 0);
        // The dereferences rely on the two checks above, which have already shown that both counts
        // are present.
        QVERIFY(*cpu.value->physicalCores <= *cpu.value->logicalCores);

        const auto storage = QCoro::waitFor(probe.storage());
        QVERIFY2(storage, qPrintable(storage.error));
        QVERIFY(storage.value->usedBytes + storage.value->freeBytes > 0);

        const OsRelease os = probe.osRelease();
        QFile release(QStringLiteral("/etc/os-release"));
        // A host without this file skips the comparison; the probe must still give a name, which
        // is checked after the block.
        if (release.open(QIODevice::ReadOnly)) {
            const OsRelease fromFile = LinuxDeviceInfoProbe::parseOsRelease(release.readAll());
            QVERIFY(!fromFile.name.isEmpty());
            QCOMPARE(os.name, fromFile.name);
            QCOMPARE(os.prettyName, fromFile.prettyName);
        }
        QVERIFY(!os.name.isEmpty());

        QVERIFY(probe.ianaTimeZone());
        QVERIFY(!probe.timeZone(QDateTime::currentDateTime()).name.isEmpty());

        // And through the report: the record carries the machine's figures.
        DeviceReport report(std::make_unique<LinuxDeviceInfoProbe>(), {}, m_channel.get(), m_world.prefs.get(),
                            m_world.clock.get());
        const DeviceInfoPayload payload = QCoro::waitFor(report.collectDeviceInfo(true));
        QVERIFY(payload.memory.memTotal.value_or(0) > 0);
        QVERIFY(payload.storage.totalStorage.value_or(0) > 0);
        QVERIFY(payload.cpus && payload.cpus->front().logicalCores.value_or(0) > 0);
        // Collecting a record also writes the report lines to the buffer, so the real system name
        // must be found there too.
        QVERIFY(bufferLines().contains(QStringLiteral("OS Version: ") + os.prettyName));
    }
};

// Creates an application object without a display, which still provides the event loop that timers
// and waitFor need. The generated moc source is included below because the Q_OBJECT class is
// defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
