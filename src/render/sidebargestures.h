#pragma once

#include <QObject>

#include <functional>

// The technician's sidebar as content reaches it, from however deep a container: a web page or a
// widget that takes the pointer itself opens it or runs its long press here. The main screen sets the
// three while it lives; until then they do nothing.
struct SidebarGestures {
    std::function<void()> open;
    std::function<void()> startLongPress;
    std::function<void()> cancelLongPress;
};

// The process-wide gestures; owner: the main screen that set them, cleared when it goes.
void setSidebarGestures(const QObject *owner, SidebarGestures gestures);
void clearSidebarGestures(const QObject *owner);
void openSidebarFromContent();
void startSidebarLongPress();
void cancelSidebarLongPress();
