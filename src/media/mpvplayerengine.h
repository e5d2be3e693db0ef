#pragma once

#include <memory>

#include "media/mediaplayerengine.h"

struct mpv_handle;
class QTimer;

// The player on libmpv. Headless engines decode without a picture (vo=null, for logic and
// audio); rendering engines wait for an MpvVideoItem to create the render context before
// they load anything, since libmpv must have it before the first loadfile.
class MpvPlayerEngine : public MediaPlayerEngine {
    Q_OBJECT
public:
    enum class Output { Headless, Render };

    explicit MpvPlayerEngine(Output output = Output::Headless, QObject *parent = nullptr);
    ~MpvPlayerEngine() override;

    void open(const QString &source) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void stop() override;
    bool setProperty(const QString &name, const QString &value) override;

    // The property as mpv prints it; empty when unknown or unavailable.
    QString propertyText(const QString &name) const;

    // The handle outlives this engine while a render context still uses it.
    std::shared_ptr<mpv_handle> handle() const { return m_mpv; }
    // From the video item, on this engine's thread: the render context exists / a frame was drawn.
    void renderContextReady();
    void frameRendered();

private:
    void drainEvents();
    void load(const QString &source);
    void resetFailure();

    std::shared_ptr<mpv_handle> m_mpv;
    Output m_output;
    bool m_renderReady = false;
    QString m_pendingSource;
    // The playlist entry of the current open; events of an earlier one are stale.
    qint64 m_entry = -1;
    bool m_opening = false;
    bool m_loaded = false;
    QString m_loadError; // the first error line while loading, until the outcome is known
    QString m_lastLine;  // the latest error line of a loaded source, to explain an end with an error
    bool m_errorSent = false;
    bool m_lineSent = false;
    // An end with an error but no line yet: the line may still be on its way for a moment.
    QString m_endError;
    QTimer *m_lineWait = nullptr;
    bool m_lineWaitOver = false;
    bool m_firstFrameSent = false;
    bool m_frameArmed = false;
    bool m_started = false;
    bool m_paused = false;
    // "keep-open" on: a file that reaches its end stays loaded, paused there, and can seek back.
    bool m_keepOpen = false;
    bool m_endHeld = false; // the end was reported and the file still sits at it
    bool m_seeking = false; // a seek was asked for and playback has not restarted after it
};
