/*
 * Collects facts about the machine and its display. The Linux probe reads os-release, cpuinfo and
 * meminfo below a configurable root folder, and asks Qt for the window, screen and refresh rate.
 * The file readers return no value on failure and put the reason into the optional error string;
 * display() always returns a reading and carries its error inside it. Nothing is cached, so each
 * call reads afresh.
 */
#include "capability/screencapabilityprobe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cmath>

#include "core/osrelease.h"

namespace {

std::optional<QByteArray> readSmallFile(const QString &path, QString *error)
{
    // Returns no value only when the file cannot be opened. An empty file yields an empty array,
    // which the callers then reject for lacking the entries they look for.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    // procfs files report size 0, so read until the end instead of by size.
    return file.readAll();
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

} // namespace

int ScreenCapabilityProbe::runtimeProcessorCount() const
{
    return QThread::idealThreadCount();
}

// Times a floating-point loop in whole milliseconds. It runs on the calling thread and blocks it
// until the loop is done.
qint64 ScreenCapabilityProbe::benchmarkWorkload(int iterations) const
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    double sum = 0;
    for (int i = 0; i < iterations; ++i)
        sum += std::sqrt(static_cast<double>(i) + 1.0) * std::sin(static_cast<double>(i));
    const qint64 elapsed = stopwatch.elapsed();
    // Using the sum keeps the loop from being optimised away.
    return std::isnan(sum) ? -1 : elapsed;
}

LinuxScreenCapabilityProbe::LinuxScreenCapabilityProbe(QString rootDir) : m_root(std::move(rootDir))
{
    // The relative names passed to path() have no leading slash, so the root must end with one:
    // "/tmp/x" becomes "/tmp/x/" and gives "/tmp/x/proc/cpuinfo".
    if (!m_root.endsWith(QLatin1Char('/')))
        m_root += QLatin1Char('/');
}

QString LinuxScreenCapabilityProbe::path(const QString &relative) const
{
    return m_root + relative;
}

std::optional<OperatingSystemRelease> LinuxScreenCapabilityProbe::operatingSystemRelease(QString *error)
{
    QString firstError;
    // The first failure is held locally, so the caller's error stays untouched when the fallback
    // file can be read. If both fail, the message is the one for etc/os-release.
    std::optional<QByteArray> content = readSmallFile(path(QStringLiteral("etc/os-release")), &firstError);
    if (!content)
        content = readSmallFile(path(QStringLiteral("usr/lib/os-release")), nullptr);
    if (!content) {
        setError(error, firstError);
        return std::nullopt;
    }
    const QHash<QString, QString> fields = parseOsReleaseFields(*content);
    OperatingSystemRelease release;
    release.productName = fields.value(QStringLiteral("NAME"));
    release.releaseId = fields.value(QStringLiteral("VERSION_ID"));
    // NAME is required, while a missing VERSION_ID just leaves the release id empty.
    if (release.productName.isEmpty()) {
        setError(error, QStringLiteral("os-release has no NAME"));
        return std::nullopt;
    }
    return release;
}

std::optional<PlatformHardwareFacts> LinuxScreenCapabilityProbe::hardwareFacts(QString *error)
{
    const auto cpuinfo = readSmallFile(path(QStringLiteral("proc/cpuinfo")), error);
    if (!cpuinfo)
        return std::nullopt;
    int processors = 0;
    for (const QByteArray &line : cpuinfo->split('\n')) {
        // "processor\t: 3"
        if (!line.startsWith("processor"))
            continue;
        // Skips the 9 characters of "processor" and expects the colon next, so a longer key that
        // merely starts with that word is not counted.
        const QByteArray rest = line.mid(9).trimmed();
        if (rest.startsWith(':'))
            ++processors;
    }
    if (processors <= 0) {
        setError(error, QStringLiteral("no processor entries in cpuinfo"));
        return std::nullopt;
    }
    // meminfoKb() fills in the error itself, so a failure can be passed straight on.
    const auto totalKb = meminfoKb("MemTotal", error);
    if (!totalKb)
        return std::nullopt;
    PlatformHardwareFacts facts;
    facts.logicalProcessorCount = processors;
    // Whole megabytes, rounded down: 16314660 kB gives 15932.
    facts.systemMemoryInMegabytes = *totalKb / 1024;
    return facts;
}

std::optional<qint64> LinuxScreenCapabilityProbe::freePhysicalMemoryBytes(QString *error)
{
    // MemAvailable is what the kernel can hand out without swapping; plain MemFree understates it.
    const auto kb = meminfoKb("MemAvailable", error);
    if (!kb)
        return std::nullopt;
    return *kb * 1024;
}

std::optional<qint64> LinuxScreenCapabilityProbe::meminfoKb(const char *field, QString *error) const
{
    const auto meminfo = readSmallFile(path(QStringLiteral("proc/meminfo")), error);
    if (!meminfo)
        return std::nullopt;
    // The colon makes the match exact, so a longer field name with the same beginning is not taken
    // by mistake.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : meminfo->split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        // "MemTotal:       16314660 kB"
        const QList<QByteArray> parts = line.mid(prefix.size()).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        // A missing unit is accepted, but any other than "kB" is refused because the callers scale
        // the number as kilobytes. Once the field is found but unusable, the search stops and the
        // error below is set.
        if (ok && value >= 0 && (parts.size() < 2 || parts.at(1) == "kB"))
            return value;
        break;
    }
    setError(error, QStringLiteral("no usable %1 in meminfo").arg(QString::fromLatin1(field)));
    return std::nullopt;
}

DisplayReading LinuxScreenCapabilityProbe::display()
{
    DisplayReading reading;
    // Windows and screens need a QGuiApplication. With a plain QCoreApplication, or no application
    // object at all, the reading goes back with its size and ratio as they were initialised.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        reading.refreshRateError = QStringLiteral("no window system");
        return reading;
    }
    // The player's own window when it is up (it runs full screen), else the primary screen.
    QWindow *view = nullptr;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        if (w->isVisible()) {
            view = w;
            break;
        }
    }
    QScreen *screen = view ? view->screen() : QGuiApplication::primaryScreen();
    if (view) {
        reading.devicePixelRatio = view->devicePixelRatio();
        // Qt gives sizes in device-independent pixels; the ratio turns them into physical ones, so
        // a width of 1280 at ratio 1.5 is read as 1920.
        reading.physicalWidth = view->width() * reading.devicePixelRatio;
        reading.physicalHeight = view->height() * reading.devicePixelRatio;
    } else if (screen) {
        reading.devicePixelRatio = screen->devicePixelRatio();
        reading.physicalWidth = screen->geometry().width() * reading.devicePixelRatio;
        reading.physicalHeight = screen->geometry().height() * reading.devicePixelRatio;
    }
    // Checked apart from the size, because a missing screen or rate affects only the refresh rate
    // fields; a size already read from the window is kept.
    if (!screen) {
        reading.refreshRateError = QStringLiteral("no screen");
    } else {
        const double rate = screen->refreshRate();
        if (std::isfinite(rate) && rate > 0)
            reading.refreshRateHz = rate;
        else
            reading.refreshRateError = QStringLiteral("screen reports no refresh rate");
    }
    return reading;
}

std::shared_ptr<ScreenCapabilityProbe> createPlatformScreenCapabilityProbe()
{
    return std::make_shared<LinuxScreenCapabilityProbe>();
}
