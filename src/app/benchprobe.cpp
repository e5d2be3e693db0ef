#include "app/benchprobe.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointF>
#include <QQuickItem>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <memory>
#include <utility>
#include <vector>

#include "base/rendercounters.h"

#include <atomic>
#include "serverlink/mainvitrana.h"
#include "widgets/tablewidgetrenderer.h"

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

// Writes one line per drawn frame. Runs on the render thread, the only one that touches it once
// the log is open.
class BenchFrameLog {
public:
    BenchFrameLog(std::FILE *file, bool pixels, QList<QPointF> points)
        : m_file(file), m_pixels(pixels), m_points(std::move(points))
    {
    }
    ~BenchFrameLog() { std::fclose(m_file); }
    BenchFrameLog(const BenchFrameLog &) = delete;
    BenchFrameLog &operator=(const BenchFrameLog &) = delete;

    void frameDrawn(QQuickWindow *window);
    // Render thread, while the GUI thread waits in the sync: notes what the data table shows.
    void tableSynced();
    // GUI thread: the table to watch, once one is shown (lookForTable).
    bool watchesTable() const;
    void watchTable(TableWidgetRenderer *table) { m_table = table; }

    // "<x>,<y> <x>,<y> ..."; what does not read as a point is left out.
    static QList<QPointF> parsePoints(const QString &text);

private:
    void writePoints(QQuickWindow *window, double at);

    std::FILE *m_file;
    bool m_pixels;
    QList<QPointF> m_points;
    std::vector<uchar> m_buffer;
    QPointer<TableWidgetRenderer> m_table;
    QByteArray m_tableTexts;
    QByteArray m_tableSuffix; // written with the next frame line, then cleared
};

namespace {

bool tableShown(const TableWidgetRenderer *table)
{
    return table && table->isVisible() && table->fontsReady();
}

// A slot keeps its old view, hidden, while a new one gets ready: the table shown is the one wanted.
TableWidgetRenderer *findTable(QQuickItem *item)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (auto *table = qobject_cast<TableWidgetRenderer *>(item))
        return tableShown(table) ? table : nullptr;
    for (QQuickItem *child : item->childItems()) {
        if (auto *table = findTable(child))
            return table;
    }
    return nullptr;
}

} // namespace

bool BenchFrameLog::watchesTable() const
{
    return tableShown(m_table);
}

void BenchFrameLog::tableSynced()
{
    QByteArray texts;
    if (tableShown(m_table)) {
        for (const table::SceneItem &item : m_table->scene().items) {
            if (item.kind != table::SceneItem::Kind::Text)
                continue;
            QByteArray text = item.text.text.toUtf8();
            text.replace('\t', ' ').replace('\n', ' ');
            texts += '\t' + text;
        }
    }
    if (texts != m_tableTexts) {
        m_tableTexts = texts;
        m_tableSuffix = "\tT" + texts;
    }
}

QList<QPointF> BenchFrameLog::parsePoints(const QString &text)
{
    QList<QPointF> points;
    for (const QString &pair : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList xy = pair.split(u',');
        bool okX = false, okY = false;
        const double x = xy.value(0).toDouble(&okX);
        const double y = xy.value(1).toDouble(&okY);
        if (xy.size() == 2 && okX && okY)
            points.append(QPointF(x, y));
    }
    return points;
}

// A few single pixels: the read-back costs next to nothing, so frame rates stay as they are.
void BenchFrameLog::writePoints(QQuickWindow *window, double at)
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    const qreal ratio = window->effectiveDevicePixelRatio();
    const int height = int(window->height() * ratio);
    window->beginExternalCommands();
    GLint boundFramebuffer = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, QOpenGLContext::currentContext()->defaultFramebufferObject());
    QByteArray line = QByteArray::number(at, 'f', 1);
    for (const QPointF &point : std::as_const(m_points)) {
        uchar p[4] = {0, 0, 0, 0};
        // OpenGL counts rows from the bottom.
        gl->glReadPixels(int(point.x() * ratio), height - 1 - int(point.y() * ratio), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         p);
        char colour[16];
        std::snprintf(colour, sizeof colour, " #%02x%02x%02x", p[0], p[1], p[2]);
        line += colour;
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(boundFramebuffer));
    window->endExternalCommands();
    std::fprintf(m_file, "%s%s\n", line.constData(), m_tableSuffix.constData());
    std::fflush(m_file);
    m_tableSuffix.clear();
}

void BenchFrameLog::frameDrawn(QQuickWindow *window)
{
    const double at = BenchProbe::monotonicMs();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!m_points.isEmpty() && context) {
        writePoints(window, at);
        return;
    }
    if (!m_pixels || !context) {
        std::fprintf(m_file, "%.1f%s\n", at, m_tableSuffix.constData());
        std::fflush(m_file);
        m_tableSuffix.clear();
        return;
    }
    const QSize size = window->size() * window->effectiveDevicePixelRatio();
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0)
        return;
    m_buffer.resize(static_cast<size_t>(width) * height * 4);
    // The scene graph queues its GL commands; the external-commands bracket flushes them, so the
    // back buffer holds this frame, and hands the GL state back afterwards.
    window->beginExternalCommands();
    QOpenGLFunctions *gl = context->functions();
    GLint boundFramebuffer = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebufferObject());
    gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, m_buffer.data());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(boundFramebuffer));
    window->endExternalCommands();

    // Every fourth pixel of every fourth row is plenty for a mean and a share of black.
    constexpr int kStep = 4;
    double red = 0, green = 0, blue = 0;
    qint64 dark = 0, count = 0;
    for (int y = 0; y < height; y += kStep) {
        const uchar *row = m_buffer.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; x += kStep) {
            const uchar *p = row + static_cast<size_t>(x) * 4;
            red += p[0];
            green += p[1];
            blue += p[2];
            if (p[0] < 24 && p[1] < 24 && p[2] < 24)
                ++dark;
            ++count;
        }
    }
    std::fprintf(m_file, "%.1f %.0f %.0f %.0f %.3f%s\n", at, red / count, green / count, blue / count,
                 static_cast<double>(dark) / count, m_tableSuffix.constData());
    std::fflush(m_file);
    m_tableSuffix.clear();
}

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

double BenchProbe::monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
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
    startFrameLog();
    startSnapshots();
    startCounters();
    startLiveData();
    startCatalogue();
}

BenchProbe::~BenchProbe()
{
    // The render thread may outlive this object; it must not reach the log through a dead probe.
    disconnect(m_frameConnection);
    disconnect(m_tableConnection);
    disconnect(m_frameCount);
    disconnect(m_liveData);
    disconnect(m_catalogue);
}

void BenchProbe::startFrameLog()
{
    const QString path = qEnvironmentVariable("PLAYER_BENCH_FRAMES");
    if (path.isEmpty() || !m_window)
        return;
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!file) {
        printLine(QByteArray("bench: frame log cannot be written: ") + path.toUtf8());
        return;
    }
    const bool pixels = qEnvironmentVariable("PLAYER_BENCH_FRAMES_PIXELS") != QLatin1String("0");
    m_frameLog = std::make_shared<BenchFrameLog>(
        file, pixels, BenchFrameLog::parsePoints(qEnvironmentVariable("PLAYER_BENCH_FRAMES_POINTS")));
    QQuickWindow *window = m_window;
    m_frameConnection = connect(
        window, &QQuickWindow::afterRendering, this, [log = m_frameLog, window] { log->frameDrawn(window); },
        Qt::DirectConnection);
    // Every frame asks for the next one: what a screen can draw, where an unchanged scene draws nothing.
    if (qEnvironmentVariable("PLAYER_BENCH_FRAMES_CONTINUOUS") == QLatin1String("1"))
        connect(window, &QQuickWindow::frameSwapped, window, &QQuickWindow::update, Qt::QueuedConnection);
    if (qEnvironmentVariable("PLAYER_BENCH_FRAMES_TABLE") == QLatin1String("1")) {
        m_tableConnection = connect(
            window, &QQuickWindow::afterSynchronizing, this, [log = m_frameLog] { log->tableSynced(); },
            Qt::DirectConnection);
        // Looked for on a timer, not at the syncs: a still screen syncs only when it changes, and may show
        // its table after the last sync that looked. Once found, one more frame records what it shows.
        auto *lookup = new QTimer(this);
        connect(lookup, &QTimer::timeout, this, [log = m_frameLog, window] {
            if (log->watchesTable())
                return;
            if (TableWidgetRenderer *table = findTable(window->contentItem())) {
                log->watchTable(table);
                window->update();
            }
        });
        lookup->start(500);
    }
}

void BenchProbe::startCounters()
{
    const int interval = envMs("PLAYER_BENCH_COUNTERS_MS", 0);
    if (interval <= 0 || !m_window)
        return;
    m_frameCount = connect(
        m_window, &QQuickWindow::afterRendering, this, [] { rendercounters::add(rendercounters::Counter::frames); },
        Qt::DirectConnection);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this,
            [] { printLine(QByteArray("bench: counters ") + rendercounters::summary()); });
    timer->start(interval);
}

void BenchProbe::startLiveData()
{
    if (qEnvironmentVariableIntValue("PLAYER_BENCH_LIVE_DATA") != 1 || !m_window)
        return;
    // Read on the render thread: the first frame after the data changed is the one that shows it.
    auto seen = std::make_shared<std::atomic<long long>>(rendercounters::value(rendercounters::Counter::liveDataShown));
    m_liveData = connect(
        m_window, &QQuickWindow::afterRendering, this,
        [this, seen] {
            const long long now = rendercounters::value(rendercounters::Counter::liveDataShown);
            if (now == seen->exchange(now))
                return;
            const double at = monotonicMs();
            QMetaObject::invokeMethod(
                this,
                [at, now] {
                    printLine(QByteArray("bench: live-data ") + QByteArray::number(at, 'f', 1) + ' ' +
                              QByteArray::number(now));
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void BenchProbe::startCatalogue()
{
    if (!m_window)
        return;
    // The first frame after a board was built, its measured pages placed or a page turn begun.
    using rendercounters::Counter;
    struct Watched {
        Counter counter;
        const char *what;
        std::shared_ptr<std::atomic<long long>> seen;
    };
    std::vector<Watched> watched;
    for (const auto &[counter, what] :
         {std::pair{Counter::menuBoards, "board"}, std::pair{Counter::menuMeasured, "measured"},
          std::pair{Counter::menuTurns, "turn"}})
        watched.push_back({counter, what, std::make_shared<std::atomic<long long>>(rendercounters::value(counter))});
    m_catalogue = connect(
        m_window, &QQuickWindow::afterRendering, this,
        [this, watched] {
            for (const Watched &w : watched) {
                const long long now = rendercounters::value(w.counter);
                if (now == w.seen->exchange(now))
                    continue;
                const double at = monotonicMs();
                QMetaObject::invokeMethod(
                    this,
                    [at, now, what = w.what] {
                        printLine(QByteArray("bench: catalogue ") + what + ' ' + QByteArray::number(at, 'f', 1) + ' ' +
                                  QByteArray::number(now));
                    },
                    Qt::QueuedConnection);
            }
        },
        Qt::DirectConnection);
}

void BenchProbe::startSnapshots()
{
    m_snapshotPath = qEnvironmentVariable("PLAYER_BENCH_SNAPSHOT");
    if (m_snapshotPath.isEmpty())
        return;
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &BenchProbe::writeSnapshot);
    timer->start(envMs("PLAYER_BENCH_SNAPSHOT_MS", 500));
}

void BenchProbe::writeSnapshot()
{
    if (!m_window || !m_window->isExposed())
        return;
    const QImage image = m_window->grabWindow();
    if (image.isNull())
        return;
    QSaveFile file(m_snapshotPath);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG"))
        file.commit();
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
