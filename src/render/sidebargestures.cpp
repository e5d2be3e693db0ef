#include "render/sidebargestures.h"

namespace {

struct Installed {
    const QObject *owner = nullptr;
    SidebarGestures gestures;
};

Installed &installed()
{
    static Installed value;
    return value;
}

void call(const std::function<void()> &action)
{
    if (action)
        action();
}

} // namespace

void setSidebarGestures(const QObject *owner, SidebarGestures gestures)
{
    installed() = {owner, std::move(gestures)};
}

void clearSidebarGestures(const QObject *owner)
{
    // A screen that goes after a newer one was set leaves the newer one's gestures in place.
    if (installed().owner == owner)
        installed() = {};
}

void openSidebarFromContent()
{
    call(installed().gestures.open);
}

void startSidebarLongPress()
{
    call(installed().gestures.startLongPress);
}

void cancelSidebarLongPress()
{
    call(installed().gestures.cancelLongPress);
}
