#include "app/benchprobe.h"

#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

bool BenchProbe::enabled()
{
    return qEnvironmentVariable("PLAYER_BENCH") == QLatin1String("1");
}

double BenchProbe::msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold spaces, start behind the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields.at(19).toDouble(); // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double BenchProbe::residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

BenchProbe::BenchProbe(QQuickWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [] { std::printf("bench: first-frame-ms=%.0f\n", msSinceProcessStart()), std::fflush(stdout); },
        Qt::SingleShotConnection);
}

void BenchProbe::markMainScreen()
{
    if (!m_window)
        return;
    connect(
        m_window, &QQuickWindow::frameSwapped, this,
        [this] {
            std::printf("bench: main-screen-ms=%.0f\n", msSinceProcessStart());
            std::fflush(stdout);
            // Tests shorten the idle wait; the figure of record is after ten seconds.
            const int idleMs = qEnvironmentVariableIsSet("PLAYER_BENCH_IDLE_MS")
                                   ? qEnvironmentVariableIntValue("PLAYER_BENCH_IDLE_MS")
                                   : 10'000;
            QTimer::singleShot(idleMs, this, [] {
                std::printf("bench: rss-mb-after-10s-idle=%.1f\n", residentMegabytes());
                std::fflush(stdout);
                if (qEnvironmentVariable("PLAYER_BENCH_EXIT") == QLatin1String("1"))
                    QGuiApplication::quit();
            });
        },
        Qt::SingleShotConnection);
}
