#pragma once

#include <QWindow>

#include <qcoro/qcorotask.h>

#include "core/platformchannel.h"

// The window that the full-screen requests act on. Start-up registers the player's window; with
// none registered (or once it is gone) the requests do nothing.
class FullScreenWindow {
public:
    static void setWindow(QWindow *window);
    static QWindow *window();

    // How long a window manager gets to make the window full screen before the fallback (a
    // frameless window with the screen's geometry) is applied. Without a window manager, as
    // under a bare X server, showFullScreen() never resizes the window.
    static constexpr qint64 kWindowManagerGraceMs = 500;
    // Applies the fallback now when full screen is wanted and the window does not cover its
    // screen. Runs by itself after the grace time; public for start-up checks and tests.
    static void ensureCoversScreen();
    // Whether the fallback is in force.
    static bool fallbackApplied();
};

// The platform's full-screen presentation: on a desktop, the registered window goes full screen
// or back to a normal window.
void enterFullscreen();
void exitFullscreen();

// Asks the platform to start, or no longer start, the player at log-in.
class StartupController {
public:
    // Calls "setLaunchOnStartup" with the flag on the platform channel (PlatformChannel::instance()
    // when channel is nullptr). The answer is not used; a failed call comes back to the caller as
    // it is (the stand-in channel always fails).
    static QCoro::Task<PlatformCallResult> setLaunchOnStartup(bool flag, PlatformChannel *channel = nullptr);
};
