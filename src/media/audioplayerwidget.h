#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "media/mediaplayerengine.h"

class AppSettings;
class IdentityManager;
class SessionTracker;

struct AudioPlayerParams {
    QString fullUrl; // a local path ("/...") or a network URL
    SessionTracker *tracker = nullptr;
    QString mediaId; // empty: nothing is recorded
    QString name;
    std::optional<int> durationInSeconds; // reported only; it does not limit playback
    bool shouldLoop = true;
    int loopLimit = -1; // plays when looping: negative without end; 0 and 1 play once
    std::optional<QString> scheduleId;
    std::optional<QString> source; // kind of the containing object: "playlist", "schedule"
};

// What the view works on; empty members take the process-wide ones.
struct AudioPlayerServices {
    std::function<MediaPlayerEngine *(QObject *parent)> engineFactory; // default: headless mpv
    Clock *clock = nullptr;
    AppSettings *settings = nullptr;
    IdentityManager *identity = nullptr;
    bool followApplicationState = true; // the window hidden pauses, shown again resumes
};

// Plays one audio item while the screen shows the splash image on black: once, a number of
// times or without end, following the global mute, retrying a failed load (2 s, doubling to
// 60 s, back to 2 s after stable playback), and recording every play in proof of play.
class AudioPlayerWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the content views")

    Q_PROPERTY(QUrl splashUrl READ splashUrl NOTIFY splashChanged FINAL)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY splashChanged FINAL)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged FINAL)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)

public:
    enum class Lifecycle { paused, inactive, resumed };

    static constexpr qint64 kRetryMs = 2000;
    static constexpr qint64 kRetryMaxMs = 60000;
    static constexpr qint64 kStablePlayMs = 5000; // a load that sounded this long resets the back-off
    // A position this close to the start (re)starts the clock of the stuck rule: the sound output
    // may start well after the player says it plays.
    static constexpr qint64 kPlayStartMs = 250;
    static constexpr qint64 kPauseEndsRecordMs = 30000;
    static constexpr qint64 kSettleMs = 50;
    static constexpr qint64 kLoopRestartMs = 100;
    static constexpr qint64 kNearEndMs = 500;
    static constexpr qint64 kMaxRecordSeconds = 600;

    explicit AudioPlayerWidget(AudioPlayerParams params, AudioPlayerServices services = {}, QObject *parent = nullptr);
    ~AudioPlayerWidget() override;

    static QUrl component();

    // The same view shown with new parameters.
    void update(AudioPlayerParams params);

    QUrl splashUrl() const { return m_splashUrl; }
    bool showProgress() const { return m_splashUrl.isEmpty() || m_splashFailed; }
    bool isPlaying() const { return m_isPlaying; }
    bool ready() const { return m_ready; }

    // From the view: the splash image's Image.status.
    Q_INVOKABLE void splashStatus(int status);

    // What the player reports of its transport; the engine's own starts arrive here too.
    void playingStateChanged(bool playing);
    void appLifecycleChanged(Lifecycle state);

    MediaPlayerEngine *engine() const { return m_engine; }
    int loopCount() const { return m_loopCount; }

Q_SIGNALS:
    void splashChanged();
    void playingChanged();
    void readyChanged();

private:
    Clock *clock() const;
    AppSettings &settings() const;
    IdentityManager &identity() const;

    void loadSplash();
    QCoro::Task<> initializePlayer();
    QCoro::Task<> loadAudio(QString source);
    void loadFailed(const QString &source, const QString &error);
    void startRetry(const QString &source);
    // untilEndMs: how long the play still has to sound (a near end); 0 when it has ended.
    QCoro::Task<> handleAudioCompletion(qint64 untilEndMs = 0);
    void onPosition(double seconds);
    void onDuration(double seconds);
    void onEnginePlaying();
    void onEngineError(const QString &text);
    void handleMuteChange();
    void startTracking();
    void stopTracking();
    void setReady();
    void setPlaying(bool playing);

    AudioPlayerParams m_params;
    AudioPlayerServices m_services;
    QPointer<MediaPlayerEngine> m_engine;
    QPointer<ClockTimer> m_retryTimer;
    QPointer<ClockTimer> m_pauseTimer;
    QPointer<ClockTimer> m_stableTimer;
    qint64 m_retryDelayMs = kRetryMs;
    QString m_retrySource;

    bool m_isDisposed = false;
    bool m_isInitialized = false;
    bool m_isLoading = false;
    bool m_mediaOpened = false;
    bool m_awaitingStart = false; // opened; the record starts with the first sound
    bool m_fileEnded = false;     // the player reported the end and unloaded the file
    bool m_keepsEnd = false;      // the player holds a file at its end, so a loop seeks back in it
    bool m_isPlaying = false;
    bool m_isTracking = false;
    bool m_trackingEndedByPause = false;
    bool m_handlingCompletion = false;
    bool m_stopLooping = false;
    bool m_splashFailed = false;
    bool m_ready = false;
    QDateTime m_trackingStart;
    qint64 m_trackingStartMono = 0;
    qint64 m_playStartMono = 0; // what the stuck rule counts from
    qint64 m_knownDurationMs = 0;
    int m_loopCount = 0;
    int m_completedPlays = 0;
    int m_loadGeneration = 0;
    QString m_currentSource;
    QUrl m_splashUrl;
};
