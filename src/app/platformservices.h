#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>

class QQmlEngine;

// One platform service: the way the application reaches a facility of the system, under its
// registration name. It lives as long as the QML engine it was registered with.
class PlatformService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ objectName CONSTANT)
public:
    explicit PlatformService(const QString &name, QObject *parent = nullptr);
};

// The sixteen platform services, registered once per engine in a fixed order after the
// application object and the engine exist, and before the shell's QML loads and the window shows.
class PlatformServices {
public:
    static constexpr std::size_t kCount = 16;
    // Registration names, in registration order.
    static const std::array<const char *, kCount> &names();

    // Registers every service with the engine, in order; a second call for the same engine does nothing.
    static void registerAll(QQmlEngine *engine);

    // The names registered in this process so far, in order (kept for tests and start-up checks).
    static QStringList registered();

    // The engine's service of that name, or nullptr.
    static PlatformService *find(QQmlEngine *engine, const QString &name);
};

// Media: players on the player's media engine; its video output is the engine's own item.
class AudioPlayerService : public PlatformService {
    Q_OBJECT
public:
    using PlatformService::PlatformService;
    // A new headless player on the media engine, owned by the caller.
    Q_INVOKABLE QObject *createPlayer();
};

class TimeZoneService : public PlatformService {
    Q_OBJECT
public:
    using PlatformService::PlatformService;
    Q_INVOKABLE QString localTimeZone() const;
};

// Positioning: this build has no position source, so the service answers that it is unavailable.
class GeolocationService : public PlatformService {
    Q_OBJECT
public:
    using PlatformService::PlatformService;
    Q_INVOKABLE bool isAvailable() const { return false; }
};

// A desktop player asks the user nothing: every permission counts as granted.
class PermissionsService : public PlatformService {
    Q_OBJECT
public:
    using PlatformService::PlatformService;
    Q_INVOKABLE bool isGranted(const QString &) const { return true; }
    Q_INVOKABLE bool request(const QString &) const { return true; }
};

class RestartService : public PlatformService {
    Q_OBJECT
public:
    using PlatformService::PlatformService;
    // False (and logged) when the new process could not start.
    Q_INVOKABLE bool restart() const;
};

class ScreenInfoService : public PlatformService {
    Q_OBJECT
public:
    using PlatformService::PlatformService;
    Q_INVOKABLE QVariantList screens() const;
};

class UrlLauncherService : public PlatformService {
    Q_OBJECT
public:
    using PlatformService::PlatformService;
    Q_INVOKABLE bool launch(const QString &url) const;
};

// Full screen, title, showing, focusing and closing of the player's window.
class WindowManagerService : public PlatformService {
    Q_OBJECT
public:
    using PlatformService::PlatformService;
    Q_INVOKABLE void setFullScreen(bool on) const;
    Q_INVOKABLE void setTitle(const QString &title) const;
    Q_INVOKABLE void show() const;
    Q_INVOKABLE void focus() const;
    Q_INVOKABLE void close() const;
};
