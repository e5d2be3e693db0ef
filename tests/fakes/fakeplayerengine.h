#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "media/mediaplayerengine.h"

// A player for logic tests: records every call and emits only what the test asks for.
class FakePlayerEngine : public MediaPlayerEngine {
    Q_OBJECT
public:
    using MediaPlayerEngine::MediaPlayerEngine;

    // Each call as text: "open <source>", "play", "pause", "seek <s>", "stop", "set <name>=<value>".
    QStringList calls;
    QString source;                // the last opened
    QHash<QString, QString> props; // set by name
    bool refuseProperties = false; // setProperty answers false (and keeps nothing)

    void open(const QString &s) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void stop() override;
    bool setProperty(const QString &name, const QString &value) override;

    void emitPlaying() { Q_EMIT playing(); }
    void emitPaused() { Q_EMIT paused(); }
    void emitCompleted() { Q_EMIT completed(); }
    void emitError(const QString &text) { Q_EMIT errorText(text); }
    void emitErrorLine(const QString &text) { Q_EMIT errorLine(text); }
    void emitFirstFrame() { Q_EMIT firstFrame(); }
    void emitPosition(double s) { Q_EMIT positionChanged(s); }
    void emitDuration(double s) { Q_EMIT durationChanged(s); }
};
