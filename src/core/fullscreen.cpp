/*
 * Puts one registered window into full screen and back, with a frameless window of the screen's
 * size as the fallback when the window manager has not acted in time. Requests share one
 * process-wide state: entering records the wish and starts a delayed check, the check applies the
 * fallback if needed, and leaving makes the check stale and undoes the fallback. The log-in start
 * request at the end is separate and goes through the platform channel.
 */
#include "core/fullscreen.h"

#include <QPointer>
#include <QScreen>

#include "base/clock.h"

namespace {

struct WindowState {
    QPointer<QWindow> window;
    bool wantFullScreen = false;
    bool fallback = false;
    QRect normalGeometry;
    quint64 generation = 0; // drops stale grace checks after a later request
};

WindowState &windowState()
{
    static WindowState s;
    return s;
}

void undoFallback(QWindow *window)
{
    WindowState &s = windowState();
    if (!s.fallback)
        return;
    s.fallback = false;
    window->setFlag(Qt::FramelessWindowHint, false);
    // Stays invalid when the window was already full screen at registration, so there is no size
    // to go back to.
    if (s.normalGeometry.isValid())
        window->setGeometry(s.normalGeometry);
}

} // namespace

void FullScreenWindow::setWindow(QWindow *window)
{
    WindowState &s = windowState();
    s.window = window;
    s.wantFullScreen = window && window->windowStates().testFlag(Qt::WindowFullScreen);
    s.fallback = false;
    s.normalGeometry = QRect();
    ++s.generation;
}

QWindow *FullScreenWindow::window()
{
    return windowState().window.data();
}

bool FullScreenWindow::fallbackApplied()
{
    return windowState().fallback;
}

void FullScreenWindow::ensureCoversScreen()
{
    WindowState &s = windowState();
    QWindow *window = s.window.data();
    if (!window || !s.wantFullScreen || s.fallback)
        return;
    QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect target = screen->geometry();
    if (window->geometry() == target)
        return;
    s.fallback = true;
    window->setFlag(Qt::FramelessWindowHint, true);
    window->setGeometry(target);
    window->show(); // changing the flags may hide a shown window
    window->raise();
    window->requestActivate();
}

void enterFullscreen()
{
    WindowState &s = windowState();
    QWindow *window = s.window.data();
    if (!window)
        return;
    // A repeated request keeps the first geometry; otherwise the full-screen size would be saved
    // as the normal one.
    if (!s.wantFullScreen && !s.fallback)
        s.normalGeometry = window->geometry();
    s.wantFullScreen = true;
    window->showFullScreen();

    const quint64 generation = ++s.generation;
    Clock::instance()->singleShot(FullScreenWindow::kWindowManagerGraceMs, window, [generation] {
        if (windowState().generation == generation)
            FullScreenWindow::ensureCoversScreen();
    });
}

void exitFullscreen()
{
    WindowState &s = windowState();
    QWindow *window = s.window.data();
    if (!window)
        return;
    s.wantFullScreen = false;
    // A check started at generation 5 now finds 6 and does nothing.
    ++s.generation;
    // Comes before showNormal(), which also shows the window again if the flag change hid it.
    undoFallback(window);
    window->showNormal();
}

QCoro::Task<PlatformCallResult> StartupController::setLaunchOnStartup(bool flag, PlatformChannel *channel)
{
    PlatformChannel &target = channel ? *channel : PlatformChannel::instance();
    co_return co_await target.invokeMethod(QStringLiteral("setLaunchOnStartup"), nlohmann::ordered_json(flag));
}
