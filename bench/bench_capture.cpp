// Screenshot and live-view capture cost on a 1920x1080 window showing a busy, static picture:
// per-shot PNG time, per-frame JPEG time at the usual session limits, the back-to-back frame rate
// and the process CPU time of a 2 fps live view. Prints figures only.

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "base/logservice.h"
#include "serverlink/liveviewsession.h"
#include "serverlink/screenshotservice.h"

namespace {

// Loads a QML scene into a window, waits until a frame has been swapped, then runs one
// ScreenshotService through a series of timed loops on the main thread. The service's captures are
// coroutines, and QCoro::waitFor turns each into a blocking call that keeps an event loop running
// until the result is there. Samples gathers wall-clock times per call, while cpuSeconds is read
// before and after the idle and paced stretches to turn CPU time into a percentage. The first
// frame has to come before any capture, and untimed warm-up calls come before the screenshot and
// frame loops.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kScreenshots = 10;
constexpr int kFrames = 30;
constexpr int kMaxWidth = 1280; // a typical session's limits
constexpr int kJpegQuality = 70;
constexpr qint64 kBackToBackMs = 3000;
constexpr qint64 kFrameIntervalMs = 500; // 2 fps
constexpr int kPacedFrames = 10;         // about 5 s at 2 fps
constexpr qint64 kIdleMs = 1500;
// Percent of one core, since the CPU time is divided by wall time without regard to the number of
// cores.
constexpr double kCpuTargetPct = 25.0;

// Gradient, text and overlapping shapes: enough detail that PNG and JPEG have work to do.
const char kScene[] = R"qml(
import QtQuick
Rectangle {
    width: 1920; height: 1080
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#1b3a5c" }
        GradientStop { position: 0.5; color: "#c0563a" }
        GradientStop { position: 1.0; color: "#f2d16b" }
    }
    Repeater {
        model: 24
        Rectangle {
            x: 60 + (index % 8) * 225; y: 420 + Math.floor(index / 8) * 200
            width: 190; height: 160; radius: 18; rotation: index * 7
            color: Qt.hsla(index / 24, 0.6, 0.5, 0.8)
            border.color: "white"; border.width: 3
            Text { anchors.centerIn: parent; text: "Item " + index; color: "white"; font.pixelSize: 28 }
        }
    }
    Text {
        x: 80; y: 60; width: 1760; wrapMode: Text.WordWrap
        text: "Today's offers: fresh bread, seasonal fruit and coffee. Open daily 7:00 to 22:00. "
              + "Ask our staff about the loyalty card and this week's tasting at the counter."
        color: "white"; font.pixelSize: 56; font.bold: true; style: Text.Outline; styleColor: "black"
    }
    Rectangle {
        x: 1400; y: 220; width: 420; height: 160; radius: 80; color: "#80000000"
        Text { anchors.centerIn: parent; text: "12:34"; color: "#ffe680"; font.pixelSize: 96 }
    }
}
)qml";

// Durations of one kind of call, added in nanoseconds and kept in milliseconds. Reading a
// percentile sorts the list in place, so the order of recording is lost.
struct Samples {
    std::vector<double> ms;
    void add(qint64 ns) { ms.push_back(static_cast<double>(ns) / 1e6); }
    // Percentile for p from 0 to 1, interpolated between the two nearest samples; 0 when there are
    // none. With 10 samples and p = 0.95 the rank is 8.55, so the result lies 55% of the way from
    // ms[8] to ms[9].
    double at(double p)
    {
        if (ms.empty())
            return 0;
        std::sort(ms.begin(), ms.end());
        const double rank = p * static_cast<double>(ms.size() - 1);
        const size_t low = static_cast<size_t>(rank);
        // At p = 1 low is already the last index; the clamp keeps high from running past the end.
        const size_t high = std::min(ms.size() - 1, low + 1);
        return ms[low] + (ms[high] - ms[low]) * (rank - static_cast<double>(low));
    }
    void print(const char *name)
    {
        std::printf("bench: %s median=%.1f p95=%.1f max=%.1f n=%zu\n", name, at(0.5), at(0.95), at(1.0), ms.size());
    }
};

// CPU time used by all threads of the process, so two busy threads add two seconds per second.
// Only the difference between two readings is of use here.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

const char *apiName(QSGRendererInterface::GraphicsApi api)
{
    switch (api) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "opengl";
    case QSGRendererInterface::Vulkan:
        return "vulkan";
    default:
        return "other";
    }
}

// Runs the event loop until the window has shown a frame, or gives up after timeoutMs.
bool waitForFirstFrame(QQuickWindow &window, int timeoutMs)
{
    QEventLoop loop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    bool swapped = false;
    // With loop as the context object the lambda runs on the thread that owns loop, even if the
    // render thread emits the signal, so swapped needs no lock. The connection ends when loop is
    // destroyed.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(timeoutMs);
    loop.exec();
    return swapped;
}

// Blocks until one live-view frame is done. The time a caller measures around it therefore
// includes whatever else the event loop handles meanwhile.
std::optional<QByteArray> frame(ScreenshotService &service)
{
    auto task = service.captureCurrentFrame(kMaxWidth, kJpegQuality);
    return QCoro::waitFor(std::move(task));
}

// Frames at the live view's pace: each turn waits out what is left of the interval.
QCoro::Task<int> pacedFrames(ScreenshotService &service, int count)
{
    QElapsedTimer turn;
    int delivered = 0;
    for (int i = 0; i < count; ++i) {
        turn.start();
        auto capture = service.captureCurrentFrame(kMaxWidth, kJpegQuality);
        const std::optional<QByteArray> jpeg = co_await std::move(capture);
        if (jpeg && !jpeg->isEmpty())
            ++delivered;
        // A capture of 120 ms leaves a wait of 380 ms. One that takes longer than the interval
        // gives a negative wait, and the next turn starts at once without making up the lost time.
        const qint64 wait = kFrameIntervalMs - turn.elapsed();
        if (wait >= 1)
            co_await QCoro::sleepFor(std::chrono::milliseconds(wait));
    }
    co_return delivered;
}

// Sleeps without blocking the thread: the window's events and timers still run, and their cost
// belongs in the idle figure.
QCoro::Task<> idle(qint64 ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    LogService::setConsoleSinkForTests([](const QByteArray &) {});
    QElapsedTimer whole;
    whole.start();

    QQuickWindow window;
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, kWidth, kHeight);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
    // The caller owns what create() returns. setParentItem below sets only the visual parent, so
    // this pointer stays the owner; being declared after the window and engine, it is released
    // before them.
    std::unique_ptr<QQuickItem> scene(qobject_cast<QQuickItem *>(component.create()));
    if (!scene) {
        std::fprintf(stderr, "bench: scene did not load: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    scene->setParentItem(window.contentItem());
    window.show();
    if (!waitForFirstFrame(window, 5000)) {
        std::fprintf(stderr, "bench: the window never rendered a frame\n");
        return 1;
    }

    ScreenshotService::Options options;
    ScreenshotService service(options);
    service.setContentItem(scene.get());

    // The grab is in device pixels and the window size in logical ones, so the two sizes differ
    // when the ratio is not 1.
    const QImage probe = window.grabWindow();
    std::printf("bench: capture-setup window=%dx%d grab=%dx%d renderer=%s dpr=%.2f\n", window.width(), window.height(),
                probe.width(), probe.height(), apiName(window.rendererInterface()->graphicsApi()),
                window.effectiveDevicePixelRatio());

    QElapsedTimer call;

    // Screenshot: what the minute timer uploads.
    Samples shots;
    qint64 pngBytes = 0;
    QCoro::waitFor(service.captureContentPng(window.effectiveDevicePixelRatio())); // warm-up
    for (int i = 0; i < kScreenshots; ++i) {
        call.start();
        const std::optional<QByteArray> png =
            QCoro::waitFor(service.captureContentPng(window.effectiveDevicePixelRatio()));
        shots.add(call.nsecsElapsed());
        pngBytes = png ? png->size() : 0;
    }
    shots.print("screenshot-png-ms");
    std::printf("bench: screenshot-png-bytes=%lld\n", static_cast<long long>(pngBytes));

    // One live-view frame, whole and in its two stages.
    Samples frames;
    QByteArray lastJpeg;
    frame(service); // warm-up
    for (int i = 0; i < kFrames; ++i) {
        call.start();
        const std::optional<QByteArray> jpeg = frame(service);
        frames.add(call.nsecsElapsed());
        // A failed frame leaves this empty, and if it was the last one the size line prints 0x0
        // and 0 bytes.
        lastJpeg = jpeg.value_or(QByteArray());
    }
    Samples grabs;
    Samples captures;
    Samples encodes;
    for (int i = 0; i < kFrames / 3; ++i) {
        call.start();
        const QImage grabbed = window.grabWindow();
        grabs.add(call.nsecsElapsed());
        call.start();
        const std::optional<QByteArray> png = QCoro::waitFor(service.captureContentPng(0.25));
        captures.add(call.nsecsElapsed());
        call.start();
        // A failed capture passes an empty array on, and the call is still timed.
        const std::optional<QByteArray> jpeg = encodeAsJpeg(png.value_or(QByteArray()), kMaxWidth, kJpegQuality);
        encodes.add(call.nsecsElapsed());
        Q_UNUSED(grabbed);
        Q_UNUSED(jpeg);
    }
    const QImage decoded = QImage::fromData(lastJpeg, "JPEG");
    frames.print("liveview-frame-ms");
    std::printf("bench: liveview-frame-size=%dx%d bytes=%lld (maxWidth=%d jpegQuality=%d)\n", decoded.width(),
                decoded.height(), static_cast<long long>(lastJpeg.size()), kMaxWidth, kJpegQuality);
    grabs.print("liveview-stage-grab-window-ms");
    captures.print("liveview-stage-capture-png-ms");
    encodes.print("liveview-stage-jpeg-encode-ms");

    // Back to back: the ceiling of the frame rate.
    int backToBack = 0;
    QElapsedTimer run;
    run.start();
    // The clock is checked before each frame, so the last one overruns the limit; the rate is
    // divided by the measured time instead. 60 frames in 3.04 s give 19.7.
    while (run.elapsed() < kBackToBackMs) {
        if (frame(service))
            ++backToBack;
    }
    const double runSeconds = static_cast<double>(run.nsecsElapsed()) / 1e9;
    std::printf("bench: liveview-max-fps=%.1f (%d frames in %.2f s)\n", backToBack / runSeconds, backToBack,
                runSeconds);

    // The process at rest with the window up, for comparison with the paced run below.
    double cpuBefore = cpuSeconds();
    run.start();
    QCoro::waitFor(idle(kIdleMs));
    const double idlePct = (cpuSeconds() - cpuBefore) / (static_cast<double>(run.nsecsElapsed()) / 1e9) * 100.0;
    std::printf("bench: idle-window-cpu-pct=%.1f\n", idlePct);

    cpuBefore = cpuSeconds();
    run.start();
    const int paced = QCoro::waitFor(pacedFrames(service, kPacedFrames));
    const double pacedSeconds = static_cast<double>(run.nsecsElapsed()) / 1e9;
    // 1.0 s of CPU over 5.0 s gives 20%. The idle share is not subtracted, exactly 25 counts as
    // missed, and a miss leaves the exit code at 0.
    const double cpuPct = (cpuSeconds() - cpuBefore) / pacedSeconds * 100.0;
    std::printf("bench: liveview-2fps-cpu-pct=%.1f (target < %.0f: %s; %d frames in %.2f s, idle %.1f)\n", cpuPct,
                kCpuTargetPct, cpuPct < kCpuTargetPct ? "met" : "MISSED", paced, pacedSeconds, idlePct);

    std::printf("bench: capture-total-run-s=%.1f\n", static_cast<double>(whole.elapsed()) / 1000.0);
    return 0;
}
