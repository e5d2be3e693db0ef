#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "catalogue/catalogbackgroundsource.h"

class ClockTimer;
class MediaPlayerEngine;

namespace catalog {

// The board's looping silent background video on a player of its own. Nobody watches over it, so
// it watches itself: it starts again at its end, nudges a player that stopped, and reopens a source
// that failed, every 3 s for as long as it lives, while the board's fill shows behind it.
class CatalogBackgroundVideo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the board")
    // A picture of the current source is on screen; until then the fill under the view shows.
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged FINAL)

public:
    enum class Lifecycle { paused, resumed };

    static constexpr qint64 kReopenMs = 3000;
    static constexpr qint64 kNudgeMs = 1000;

    explicit CatalogBackgroundVideo(const QString &path, CatalogBackgroundServices services = {},
                                    QObject *parent = nullptr);
    ~CatalogBackgroundVideo() override;

    static QUrl component();

    // Rebuilt under the same key with another location: the same player opens it.
    void setPath(const QString &path);
    QString path() const { return m_path; }

    // From the view: the item the picture goes into; the player's surface fills it.
    Q_INVOKABLE void attachSurface(QQuickItem *host);
    void appLifecycleChanged(Lifecycle state);

    bool showing() const { return m_showing; }
    MediaPlayerEngine *engine() const { return m_engine; }
    // The reopen or check that is due, if any; 0 when none.
    qint64 pendingWatchdogMs() const;
    bool pendingWatchdogReopens() const { return m_watchdogReopen; }

Q_SIGNALS:
    void showingChanged();

private:
    Clock *clock() const;
    AppSettings &settings() const;
    void open();
    void restart();
    void scheduleWatchdog(bool reopen);
    void watchdogFired();
    void onError(const QString &text);
    void setShowing(bool showing);

    QString m_path;
    CatalogBackgroundServices m_services;
    QPointer<MediaPlayerEngine> m_engine;
    QPointer<QQuickItem> m_surface;
    QPointer<QQuickItem> m_host;
    QPointer<ClockTimer> m_watchdog;
    bool m_watchdogReopen = false;
    qint64 m_watchdogDueMs = 0;
    bool m_disposed = false;
    bool m_playing = false;
    bool m_completed = false;
    bool m_inBackground = false;
    bool m_showing = false;
};

} // namespace catalog
