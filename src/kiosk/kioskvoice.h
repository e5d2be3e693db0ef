#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "kiosk/voicecall.h"
#include "kiosk/wavaudio.h"

class Clock;
class ClockTimer;
class MediaPlayerEngine;
class QTextToSpeech;

namespace kiosk {

// The first of a player's or engine's outcomes, or the end of a time limit on the clock.
class VoiceWait : public QObject {
    Q_OBJECT
public:
    VoiceWait(Clock *clock, QObject *parent);
    void arm(qint64 ms);
    void finish(const QString &error = {});
    bool done() const { return m_done; }
    bool timedOut() const { return m_timedOut; }
    QString error() const { return m_error; }

Q_SIGNALS:
    void over();

private:
    Clock *m_clock;
    ClockTimer *m_timer = nullptr;
    bool m_done = false;
    bool m_timedOut = false;
    QString m_error;
};

struct KioskVoiceOptions {
    // Makes the three audio players; default: headless mpv.
    std::function<MediaPlayerEngine *(QObject *parent)> engineFactory;
    // Where "DingDong/DingDong.wav", "soundsEn/..." and "soundsAr/..." live; default: the staged assets.
    QString assetsFolder;
    // The owner-only folder of the keep-awake file and the call recordings; default: in the
    // player's own data folder.
    QString recordingFolder;
    Clock *clock = nullptr;
    // "speechd", "flite", ...; default: speech-dispatcher when it is installed, else flite.
    QString speechEngine;
};

// Announces ticket calls in the hall, one at a time: the chime, then the call stitched from
// recorded clips, or spoken by the speech engine in languages without clips.
class KioskVoice : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultDingMs = 700;
    static constexpr int kRecentIds = 200;
    static constexpr int kClipGap = 1440;     // 60 ms after every clip
    static constexpr int kLanguageGap = 8400; // 350 ms between two stitched languages

    explicit KioskVoice(KioskVoiceOptions options = {}, QObject *parent = nullptr);
    ~KioskVoice() override;

    // Starts the silent loop, loads and measures the chime and decodes every clip once. Never fails.
    QCoro::Task<> warmUp();
    // Queues a call and returns at once; an event id already heard is dropped.
    void announce(const KioskTicketCall &call, const QStringList &languages, const QString &voiceMethod);
    // Nothing more plays or loads; the players and the speech engine are released.
    void dispose();

    qint64 dingLengthMs() const { return m_dingLength; }
    bool isBusy() const { return m_busy; }
    qsizetype cachedClips() const { return m_clips.size(); }
    QString keepAwakePath() const;
    QString recordingFolder() const { return m_folder; }

Q_SIGNALS:
    // The queue has played out.
    void idle();

private:
    struct Job {
        KioskTicketCall call;
        QString voiceMethod;
        QStringList languages;
    };
    struct Item {
        QString source; // a recording when not empty
        qint64 durationMs = 0;
        QString sentence;
        QString language;
    };

    QCoro::Task<> startKeepAwake();
    QCoro::Task<> drain();
    QCoro::Task<> play(Job job);
    QCoro::Task<> say(QString sentence, QString language);
    // `loaded`: the wait made when the recording was set as the source ahead of the chime's end.
    QCoro::Task<> playVoice(QString source, qint64 durationMs, VoiceWait *loaded = nullptr);
    QCoro::Task<> startDing();
    QCoro::Task<> waitUntil(qint64 monotonicMs);
    const std::optional<Samples> &clip(const QString &path);
    QCoro::Task<std::optional<QString>> sourceFor(Samples joined);
    qint64 since(const KioskTicketCall &call) const;
    QString dingPath() const;

    KioskVoiceOptions m_options;
    Clock *m_clock;
    QString m_assets;
    QString m_folder;
    QPointer<MediaPlayerEngine> m_dingPlayer;
    QPointer<MediaPlayerEngine> m_voicePlayer;
    QPointer<MediaPlayerEngine> m_keepAwakePlayer;
    QPointer<QTextToSpeech> m_tts;
    std::deque<Job> m_queue;
    std::deque<QString> m_recent;
    QHash<QString, std::optional<Samples>> m_clips;
    bool m_busy = false;
    bool m_ttsReady = false;
    bool m_disposed = false;
    bool m_dingLoaded = false;
    int m_callSeq = 0;
    qint64 m_dingLength = kDefaultDingMs;
};

} // namespace kiosk
