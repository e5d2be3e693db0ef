/*
 * Creates the platform services from one table and implements their calls. Registration walks the
 * table and makes each service a child of the QML engine, with its registration name as object
 * name; lookup later searches the engine's direct children for that name. The window calls go
 * through the window held by FullScreenWindow, and the title, show, focus and close calls do
 * nothing while there is none.
 */
#include "app/platformservices.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>
#include <QTimeZone>
#include <QUrl>
#include <QWindow>

#include <functional>

#include "core/apprestart.h"
#include "core/fullscreen.h"
#include "media/mpvplayerengine.h"

namespace {

using Factory = std::function<PlatformService *(const QString &name, QObject *parent)>;

// The parent passed to the factory owns the new object, so callers may drop the returned pointer.
template <typename T> Factory make()
{
    return [](const QString &name, QObject *parent) { return new T(name, parent); };
}

// The name is kept as a bare pointer, so it must be a string literal or live as long as the table.
struct Row {
    const char *name;
    Factory factory;
};

// Five of them serve no call of the player (network state, more windows, screen facts, URL
// launching, volume); they are registered all the same and stay idle.
const std::array<Row, PlatformServices::kCount> &table()
{
    // The row count must match kCount: a surplus row does not compile, but a lacking one leaves a
    // null name and an empty factory, which throws when called.
    static const std::array<Row, PlatformServices::kCount> rows{{
        {"vitrana_audio_player", make<AudioPlayerService>()},
        {"vitrana_network_connectivity", make<PlatformService>()},
        {"vitrana_multiple_windows", make<PlatformService>()},
        // The web engine itself is set up before the application object; pages are its own views.
        {"vitrana_web_view", make<PlatformService>()},
        {"vitrana_time_zone", make<TimeZoneService>()},
        // Announcements speak through the toolkit's text-to-speech engine.
        {"vitrana_text_to_speech", make<PlatformService>()},
        {"vitrana_geolocation", make<GeolocationService>()},
        // The media engine's libraries are linked into the application.
        {"vitrana_media_libraries", make<PlatformService>()},
        // Video shows through the media module's own item.
        {"vitrana_media_video_output", make<PlatformService>()},
        {"vitrana_permissions", make<PermissionsService>()},
        // Documents print through the toolkit's printing support.
        {"vitrana_printing", make<PlatformService>()},
        {"vitrana_app_restart", make<RestartService>()},
        {"vitrana_screen_info", make<ScreenInfoService>()},
        {"vitrana_url_launcher", make<UrlLauncherService>()},
        {"vitrana_volume_control", make<PlatformService>()},
        {"vitrana_window_manager", make<WindowManagerService>()},
    }};
    return rows;
}

QStringList &registeredNames()
{
    static QStringList names;
    return names;
}

constexpr const char *kRegisteredProperty = "vitranaPlatformServices";

} // namespace

PlatformService::PlatformService(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

const std::array<const char *, PlatformServices::kCount> &PlatformServices::names()
{
    // Derived from the table once, so names and registration order cannot drift apart.
    static const std::array<const char *, kCount> list = [] {
        std::array<const char *, kCount> out{};
        for (std::size_t i = 0; i < kCount; ++i)
            out[i] = table()[i].name;
        return out;
    }();
    return list;
}

void PlatformServices::registerAll(QQmlEngine *engine)
{
    // The mark sits on the engine itself, so a second engine still gets its own set of services.
    if (!engine || engine->property(kRegisteredProperty).toBool())
        return;
    engine->setProperty(kRegisteredProperty, true);
    for (const Row &row : table()) {
        const QString name = QString::fromLatin1(row.name);
        row.factory(name, engine);
        // The list is shared by the whole process: after two engines it holds each name twice, 32
        // entries in all.
        registeredNames().append(name);
    }
}

QStringList PlatformServices::registered()
{
    return registeredNames();
}

PlatformService *PlatformServices::find(QQmlEngine *engine, const QString &name)
{
    // Works only while services stay direct children of the engine and keep their object name. The
    // result has the base type; a caller needing a derived call must cast it.
    return engine ? engine->findChild<PlatformService *>(name, Qt::FindDirectChildrenOnly) : nullptr;
}

QObject *AudioPlayerService::createPlayer()
{
    // Created without a parent, so a C++ caller must delete it; returned to QML, it belongs to the
    // JavaScript garbage collector.
    return new MpvPlayerEngine(MpvPlayerEngine::Output::Headless);
}

QString TimeZoneService::localTimeZone() const
{
    // The id is an IANA name such as "Europe/Berlin", not an offset.
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

bool RestartService::restart() const
{
    return AppRestart::restart();
}

QVariantList ScreenInfoService::screens() const
{
    QVariantList out;
    // Each entry is a QRect in device-independent pixels, with the primary screen first.
    for (const QScreen *screen : QGuiApplication::screens())
        out.append(screen->geometry());
    return out;
}

bool UrlLauncherService::launch(const QString &url) const
{
    // True means the system accepted the request, not that the page has opened.
    return QDesktopServices::openUrl(QUrl(url));
}

void WindowManagerService::setFullScreen(bool on) const
{
    if (on)
        enterFullscreen();
    else
        exitFullscreen();
}

void WindowManagerService::setTitle(const QString &title) const
{
    if (QWindow *window = FullScreenWindow::window())
        window->setTitle(title);
}

void WindowManagerService::show() const
{
    if (QWindow *window = FullScreenWindow::window())
        window->show();
}

void WindowManagerService::focus() const
{
    if (QWindow *window = FullScreenWindow::window())
        window->requestActivate();
}

void WindowManagerService::close() const
{
    // This only asks: the window can refuse by ignoring its close event.
    if (QWindow *window = FullScreenWindow::window())
        window->close();
}
