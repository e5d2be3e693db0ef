#pragma once

#include <QObject>
#include <QString>

// What the views need of a player: one source at a time, its transport and its outcome.
// Every signal arrives on the thread that owns the engine.
class MediaPlayerEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Loads a URL or a local path in place of the current source and starts playing it.
    virtual void open(const QString &source) = 0;
    // Resumes after pause().
    virtual void play() = 0;
    // Holds the current picture.
    virtual void pause() = 0;
    // Jumps to an absolute position in the current source.
    virtual void seek(double seconds) = 0;
    // Unloads the source; neither completed nor errorText follows.
    virtual void stop() = 0;
    // Sets a player property by name ("hwdec", "cache-secs", ...); false when it is refused.
    virtual bool setProperty(const QString &name, const QString &value) = 0;

Q_SIGNALS:
    // Playback started or resumed.
    void playing();
    // Playback of the opened source holds short of going on: asked to pause, or paused by the player.
    void paused();
    // The source played to its end normally.
    void completed();
    // The source cannot be opened, or its playback ended in an error; once per open.
    void errorText(const QString &text);
    // An error line of a source that plays on (a few damaged frames); at most once per open.
    void errorLine(const QString &text);
    // The first picture of the opened source is on screen.
    void firstFrame();
    void positionChanged(double seconds);
    void durationChanged(double seconds);
};
