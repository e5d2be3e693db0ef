/*
 * Reads a Linux machine's hardware and system facts from small kernel and distribution text files,
 * with Qt and statvfs supplying what the files don't. A text goes through readSmallFile() and then
 * to a static parser that opens no file itself, so the parsers run on any text. The processor,
 * memory and storage readers are coroutines only because the interface asks for it: they await
 * nothing and run to their end in one go. Nothing is kept between calls, so each call reads
 * afresh. A missing fact is either filled from a Qt fallback or reported as a failed result with
 * its reason.
 */
#include "core/deviceinfoprobe_linux.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include <QFile>
#include <QHash>
#include <QList>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "core/osrelease.h"
#endif

namespace {

constexpr qint64 kMaxProcFileBytes = 4 * 1024 * 1024;

// Gives nullopt only when the file can't be opened. An empty file gives an empty text, which the
// parsers have to cope with, and anything past the cap is dropped. Callers that have a fallback
// pass a null error pointer.
std::optional<QByteArray> readSmallFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    // procfs files report no size: read until the end, with a cap.
    QByteArray bytes = file.read(kMaxProcFileBytes);
    return bytes;
}

// "key<tabs>: value" lines of /proc/cpuinfo, one block per processor.
QList<QHash<QString, QString>> cpuBlocks(const QByteArray &text)
{
    QList<QHash<QString, QString>> blocks;
    QHash<QString, QString> current;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.trimmed().isEmpty()) {
            // A blank line closes the block. The exchange leaves the current block empty, so
            // several blank lines in a row add no empty blocks.
            if (!current.isEmpty())
                blocks.append(std::exchange(current, {}));
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        // Within a block the first value of a repeated key wins.
        if (!current.contains(key))
            current.insert(key, line.mid(colon + 1).trimmed());
    }
    // The text may end without a blank line, so the last block is still open here.
    if (!current.isEmpty())
        blocks.append(current);
    return blocks;
}

// Mount points in /proc/self/mounts escape blanks and backslashes as octal ("\040").
QString decodeMountField(const QByteArray &field)
{
    // Bytes are collected first and decoded as UTF-8 once at the end, so a character of several
    // bytes stays whole even when its bytes were escaped one by one.
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three octal digits after the backslash: in "/mnt/my\040disk" the digits
        // 040 are 32, a blank, and the index skips past them. Whatever doesn't fit, such as a code
        // of 256 or more, is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code >= 0 && code < 256) {
                out += static_cast<char>(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

} // namespace

CpuFacts LinuxDeviceInfoProbe::parseCpuinfo(const QByteArray &text)
{
    const auto blocks = cpuBlocks(text);
    CpuFacts facts;

    // In order of preference: a key is looked up in every block before the next key is tried. Keys
    // are case-sensitive, so "Processor" doesn't pick up the index in the "processor" lines.
    static const char *const kNameKeys[] = {"model name", "Processor", "cpu model", "Model", "Hardware", "cpu"};
    for (const char *key : kNameKeys) {
        for (const auto &block : blocks) {
            const QString value = block.value(QLatin1String(key));
            if (!value.isEmpty()) {
                facts.modelName = value;
                break;
            }
        }
        if (!facts.modelName.isEmpty())
            break;
    }

    int logical = 0;
    std::set<std::pair<QString, QString>> cores;
    std::set<QString> packages;
    bool allCoreIds = true;
    std::optional<int> coresPerPackage;
    std::optional<double> maxMhz;
    for (const auto &block : blocks) {
        // A block without a "processor" line describes no logical processor. It may supply the
        // model name above but must not be counted.
        if (!block.contains(QStringLiteral("processor")))
            continue;
        ++logical;
        const QString package = block.value(QStringLiteral("physical id"));
        const QString core = block.value(QStringLiteral("core id"));
        // One processor without a core id makes the set of cores incomplete, so the count then has
        // to come from another rule.
        if (core.isEmpty())
            allCoreIds = false;
        else
            cores.insert({package, core});
        // Without a "physical id" the package is an empty string, which still counts as one
        // package, so the product below is never zero.
        packages.insert(package);
        bool ok = false;
        const int perPackage = block.value(QStringLiteral("cpu cores")).toInt(&ok);
        if (ok && perPackage > 0)
            coresPerPackage = perPackage;
        const double mhz = block.value(QStringLiteral("cpu MHz")).toDouble(&ok);
        if (ok && mhz > 0 && (!maxMhz || mhz > *maxMhz))
            maxMhz = mhz;
    }
    if (logical > 0) {
        facts.logicalCores = logical;
        // Eight processors in package 0 that share core ids 0 to 3 give four distinct pairs, so 8
        // logical and 4 physical cores. Without core ids, "cpu cores" of 4 in packages 0 and 1
        // gives 4 * 2 = 8 physical cores.
        if (allCoreIds && !cores.empty())
            facts.physicalCores = static_cast<int>(cores.size());
        else if (coresPerPackage)
            facts.physicalCores = *coresPerPackage * static_cast<int>(packages.size());
        else
            facts.physicalCores = logical; // no topology given: one core per processor
    }
    facts.maxClockSpeedMHz = maxMhz;
    return facts;
}

ProbeResult<MemoryFacts> LinuxDeviceInfoProbe::parseMeminfo(const QByteArray &text)
{
    QHash<QString, qint64> kb;
    for (const QByteArray &raw : text.split('\n')) {
        const qsizetype colon = raw.indexOf(':');
        if (colon <= 0)
            continue;
        // "MemTotal:   16384 kB" leaves "16384" and "kB" after the colon; only the number is used.
        // A line with nothing after the colon yields an empty first part, which fails the
        // conversion and is skipped.
        const QList<QByteArray> parts = raw.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        if (ok && value >= 0)
            kb.insert(QString::fromLatin1(raw.left(colon).trimmed()), value);
    }
    const QString total = QStringLiteral("MemTotal");
    const QString free = QStringLiteral("MemFree");
    // Total and free memory are the two required values. Free may be zero, total may not; the
    // other keys are optional.
    if (!kb.contains(total) || kb.value(total) <= 0 || !kb.contains(free))
        return ProbeResult<MemoryFacts>::failed(QStringLiteral("Unexpected /proc/meminfo content"));

    MemoryFacts facts;
    facts.totalPhysicalKb = kb.value(total);
    facts.freePhysicalKb = kb.value(free);
    if (kb.contains(QStringLiteral("Buffers")))
        facts.buffersKb = kb.value(QStringLiteral("Buffers"));
    if (kb.contains(QStringLiteral("Cached")))
        facts.cachedKb = kb.value(QStringLiteral("Cached"));
    // Kernels before 3.14 have no MemAvailable; free plus reclaimable caches is the usual estimate.
    facts.availablePhysicalKb = kb.contains(QStringLiteral("MemAvailable"))
                                    ? kb.value(QStringLiteral("MemAvailable"))
                                    : facts.freePhysicalKb + facts.buffersKb.value_or(0) + facts.cachedKb.value_or(0);
    // Missing swap counts as zero. With 8000000 KB of memory and 2000000 KB of swap the virtual
    // total is 10000000 KB; the swap share is the difference between the two totals.
    facts.totalVirtualKb = facts.totalPhysicalKb + kb.value(QStringLiteral("SwapTotal"), 0);
    facts.freeVirtualKb = facts.freePhysicalKb + kb.value(QStringLiteral("SwapFree"), 0);
    return ProbeResult<MemoryFacts>::ok(facts);
}

OsRelease LinuxDeviceInfoProbe::parseOsRelease(const QByteArray &text)
{
    const QHash<QString, QString> values = parseOsReleaseFields(text);
    OsRelease os;
    os.name = values.value(QStringLiteral("NAME"));
    // VERSION_ID is used only when VERSION is absent, not when it is present but empty.
    os.version = values.value(QStringLiteral("VERSION"), values.value(QStringLiteral("VERSION_ID")));
    os.prettyName = values.value(QStringLiteral("PRETTY_NAME"));
    // Trimming removes the blank that is left over when the name or the version is empty.
    if (os.prettyName.isEmpty())
        os.prettyName = (os.name + QLatin1Char(' ') + os.version).trimmed();
    return os;
}

OsRelease LinuxDeviceInfoProbe::osRelease()
{
    auto content = readSmallFile(QStringLiteral("/etc/os-release"), nullptr);
    if (!content)
        content = readSmallFile(QStringLiteral("/usr/lib/os-release"), nullptr);
    OsRelease os = content ? parseOsRelease(*content) : OsRelease{};
    // Without a name, all three fields are taken from Qt together, so that they describe the same
    // system even if the file gave a version.
    if (os.name.isEmpty()) {
        os.name = QSysInfo::productType();
        os.version = QSysInfo::productVersion();
        os.prettyName = QSysInfo::prettyProductName();
    }
    return os;
}

TimeZoneFacts LinuxDeviceInfoProbe::timeZone(const QDateTime &now)
{
    // The abbreviation and the offset come from the same moment, so they agree on whether daylight
    // saving time applies.
    return TimeZoneFacts{now.timeZoneAbbreviation(), now.offsetFromUtc()};
}

ProbeResult<QString> LinuxDeviceInfoProbe::ianaTimeZone()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (id.isEmpty())
        return ProbeResult<QString>::failed(QStringLiteral("the system names no time zone"));
    return ProbeResult<QString>::ok(QString::fromUtf8(id));
}

QCoro::Task<ProbeResult<CpuFacts>> LinuxDeviceInfoProbe::cpu()
{
    QString error;
    const auto content = readSmallFile(QStringLiteral("/proc/cpuinfo"), &error);
    if (!content)
        co_return ProbeResult<CpuFacts>::failed(error);
    CpuFacts facts = parseCpuinfo(*content);
    // No "processor" line was recognised. Qt's thread count then stands for both counts, as no
    // topology is known; if that isn't positive either, both stay empty.
    if (!facts.logicalCores) {
        const int online = QThread::idealThreadCount();
        if (online > 0)
            facts.logicalCores = facts.physicalCores = online;
    }
    if (facts.modelName.isEmpty())
        facts.modelName = QSysInfo::currentCpuArchitecture();
    // The rated maximum, where the kernel's frequency driver tells it (kHz).
    if (const auto maxFreq =
            readSmallFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), nullptr)) {
        bool ok = false;
        const double khz = maxFreq->trimmed().toDouble(&ok);
        // Replaces the speed parsed from cpuinfo: 3600000 kHz becomes 3600 MHz. When this file is
        // absent or unreadable as a number, the parsed speed stays.
        if (ok && khz > 0)
            facts.maxClockSpeedMHz = khz / 1000.0;
    }
    co_return ProbeResult<CpuFacts>::ok(facts);
}

QCoro::Task<ProbeResult<MemoryFacts>> LinuxDeviceInfoProbe::memory()
{
    QString error;
    const auto content = readSmallFile(QStringLiteral("/proc/meminfo"), &error);
    if (!content)
        co_return ProbeResult<MemoryFacts>::failed(error);
    co_return parseMeminfo(*content);
}

QCoro::Task<ProbeResult<StorageFacts>> LinuxDeviceInfoProbe::storage()
{
#if defined(Q_OS_UNIX)
    // The root file system and every other writable one on a real device, each device once.
    QStringList mountPoints{QStringLiteral("/")};
    // The root stays in the list even when this file can't be read or when its own file system
    // doesn't come from a "/dev/" source.
    if (const auto mounts = readSmallFile(QStringLiteral("/proc/self/mounts"), nullptr)) {
        for (const QByteArray &line : mounts->split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // The options are the fourth field, so shorter lines, including the empty one after
            // the last line break, can't be used.
            if (fields.size() < 4 || !fields[0].startsWith("/dev/"))
                continue;
            // Options are compared whole, so "errors=remount-ro" doesn't count as read-only.
            if (fields[3].split(',').contains("ro"))
                continue;
            mountPoints.append(decodeMountField(fields[1]));
        }
    }

    StorageFacts facts;
    std::set<dev_t> seen;
    QString firstError;
    bool any = false;
    for (const QString &mountPoint : mountPoints) {
        const QByteArray path = QFile::encodeName(mountPoint);
        struct stat st {};
        struct statvfs vfs {};
        // A mount point that can't be queried is left out of the sums. Its error is reported only
        // if no file system at all could be measured.
        if (::stat(path.constData(), &st) != 0 || ::statvfs(path.constData(), &vfs) != 0) {
            if (firstError.isEmpty())
                firstError = mountPoint + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        // Counts a device once although it is mounted in several places, as with bind mounts or
        // the root's own line in the mount table.
        if (!seen.insert(st.st_dev).second)
            continue;
        const double unit = static_cast<double>(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
        // Free space is what ordinary users may fill (f_bavail), while used space leaves out all
        // free blocks (f_bfree). With 4096-byte units, 1000 blocks, 300 free and 250 available,
        // used is 700 * 4096 = 2867200 bytes and free is 250 * 4096 = 1024000. The reserved 50
        // blocks appear in neither.
        facts.usedBytes += static_cast<double>(vfs.f_blocks - vfs.f_bfree) * unit;
        facts.freeBytes += static_cast<double>(vfs.f_bavail) * unit;
        any = true;
    }
    if (!any)
        co_return ProbeResult<StorageFacts>::failed(firstError.isEmpty() ? QStringLiteral("no file system")
                                                                         : firstError);
    co_return ProbeResult<StorageFacts>::ok(facts);
#else
    co_return ProbeResult<StorageFacts>::failed(QStringLiteral("not available on this platform"));
#endif
}
