/*
 * Prints start-up milestones and memory use as "bench:" lines and can end the run once a chosen
 * one is reached. The constructor reports the first frame; markMainScreen() then reports the next
 * frame and starts a search for the main screen object, whose screen changes lead to the content
 * line. Times count from the start of the process, not of main(). Two flags shared by the
 * callbacks let the content line and the quit happen once each, whichever timer or signal comes
 * first.
 */
#include "app/benchprobe.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "serverlink/mainvitrana.h"

namespace {

constexpr int kLookupIntervalMs = 10;

void printLine(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is buffered in blocks; flushing lets a reader see each line at once.
    std::fflush(stdout);
}

} // namespace

bool BenchProbe::enabled()
{
    return qEnvironmentVariable("PLAYER_BENCH") == QLatin1String("1");
}

// Age of the process in milliseconds, or -1 if it cannot be read. The kernel gives the start in
// clock ticks since boot, so it is compared with the boot-time clock. At 100 ticks a second,
// 360000 ticks are 3600000 ms; with the clock at 3600.85 s the result is 850.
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
        // The line reads like "VmRSS: 123456 kB"; the number is cut out and divided by 1024,
        // giving 120.6 when printed.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Searches depth first: the object children of an item, then each visual child in the same way.
// Null if there is no match.
MainVitrana *BenchProbe::findMainScreen(QQuickItem *root)
{
    if (!root)
        return nullptr;
    // A Loader's item is a visual child only; the state object is a plain QObject child of the view.
    for (QObject *child : root->children()) {
        if (auto *found = qobject_cast<MainVitrana *>(child))
            return found;
    }
    for (QQuickItem *item : root->childItems()) {
        if (auto *found = findMainScreen(item))
            return found;
    }
    return nullptr;
}

BenchProbe::ExitMode BenchProbe::exitMode()
{
    const QString value = qEnvironmentVariable("PLAYER_BENCH_EXIT");
    if (value == QLatin1String("1"))
        return ExitMode::afterIdle;
    if (value == QLatin1String("content"))
        return ExitMode::afterContent;
    return ExitMode::none;
}

// An unset, non-numeric or negative value gives the fallback; 0 is accepted and means no delay.
int BenchProbe::envMs(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

BenchProbe::BenchProbe(QQuickWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [] { printLine(QByteArray("bench: first-frame-ms=") + QByteArray::number(msSinceProcessStart(), 'f', 0)); },
        Qt::SingleShotConnection);
    // A screen that never gets its content still ends the run, on a timer rather than a frame:
    // an unchanged scene draws no frames.
    if (exitMode() == ExitMode::afterContent)
        QTimer::singleShot(envMs("PLAYER_BENCH_CONTENT_WAIT_MS", 15'000), this, &BenchProbe::giveUpOnContent);
}

void BenchProbe::markMainScreen()
{
    if (!m_window)
        return;
    // Reports the first frame after this call, once. The idle wait starts at that frame, not at
    // the call.
    connect(
        m_window, &QQuickWindow::frameSwapped, this,
        [this] {
            printLine(QByteArray("bench: main-screen-ms=") + QByteArray::number(msSinceProcessStart(), 'f', 0));
            // Tests shorten the idle wait; the figure of record is after ten seconds.
            QTimer::singleShot(envMs("PLAYER_BENCH_IDLE_MS", 10'000), this, [this] {
                printLine(QByteArray("bench: rss-mb-after-10s-idle=") +
                          QByteArray::number(residentMegabytes(), 'f', 1));
                if (exitMode() == ExitMode::afterIdle)
                    quitSoon(0);
            });
        },
        Qt::SingleShotConnection);
    lookForMainScreen();
}

// Repeats every 10 ms until the object exists, and stops once the content was seen, the run is
// ending or the window is gone.
void BenchProbe::lookForMainScreen()
{
    if (!m_window || m_contentSeen || m_quitting)
        return;
    m_mainScreen = findMainScreen(m_window->contentItem());
    if (!m_mainScreen) {
        // The view's Loader may not have created it yet.
        QTimer::singleShot(kLookupIntervalMs, this, &BenchProbe::lookForMainScreen);
        return;
    }
    connect(m_mainScreen, &MainVitrana::screenChanged, this, &BenchProbe::checkContentSlot);
    // The screen may have reached "content" before the connection was made, and then no signal
    // would follow.
    checkContentSlot();
}

void BenchProbe::checkContentSlot()
{
    if (m_contentSeen || !m_mainScreen || m_mainScreen->screen() != QLatin1String("content"))
        return;
    m_contentSeen = true;
    printLine(QByteArray("bench: content-slot-ms=") + QByteArray::number(msSinceProcessStart(), 'f', 0));
    if (exitMode() == ExitMode::afterContent)
        quitSoon(envMs("PLAYER_BENCH_SETTLE_MS", 0));
}

void BenchProbe::giveUpOnContent()
{
    // The timer is never cancelled, so it also fires after the content has appeared, for instance
    // during a long settle delay.
    if (m_contentSeen || m_quitting)
        return;
    const QString shown = m_mainScreen ? m_mainScreen->screen() : QStringLiteral("none");
    printLine(QByteArray("bench: content-slot-missing screen=") + shown.toUtf8());
    quitSoon(0);
}

// The first call decides the delay and later ones are ignored. Even a delay of 0 goes through the
// event loop, so the application does not quit from inside the calling slot.
void BenchProbe::quitSoon(int delayMs)
{
    if (m_quitting)
        return;
    m_quitting = true;
    QTimer::singleShot(delayMs, this, [] { QGuiApplication::quit(); });
}
