#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class Clock;
class SignalRHubConnection;

// The limits of one live-view session, from the "stream_start" message's data.
struct StreamSession {
    QString sessionId;
    QString hubPath;
    QString screenToken; // a credential: never logged
    int fps = 0;
    int maxWidth = 0;
    int jpegQuality = 0;
    int maxFrameBytes = 0;
    int durationSeconds = 0;

    // None when a key is missing, has another type, the hub path could lead elsewhere or the
    // rate is not positive; `error` then says why (without the token).
    static std::optional<StreamSession> fromControlMessage(const nlohmann::ordered_json &data,
                                                           QString *error = nullptr);

    // 1000 / fps, rounded.
    qint64 frameIntervalMs() const;
    // The quality of a retake of an oversized frame: 15 lower, not below 35 (nor above the
    // session's quality, which wins when it is itself below 35).
    int retakeQuality(int quality) const;
};

// A hub path is appended to the configured server address: it must be a plain absolute path.
bool isSafeHubPath(const QString &hubPath);

// "http://" address ":" port for "http", otherwise "https://" address without the port.
QUrl liveViewHubBase(const QString &connectionType, const QString &address, const QString &port);

// JPEG of the image bytes, scaled down to widthLimit when wider; none when they do not decode.
std::optional<QByteArray> encodeAsJpeg(const QByteArray &imageBytes, int widthLimit, int quality);
// The JPEG unchanged when it is within widthLimit (or does not decode), else scaled and re-encoded.
QByteArray capWidthIfNeeded(const QByteArray &jpeg, int widthLimit, int quality);

// The hub connection and frame loop of one session.
class ScreenLiveViewService : public QObject {
    Q_OBJECT
public:
    // Takes one JPEG frame within the width limit at the quality; none when there is nothing.
    using CaptureFrame = std::function<QCoro::Task<std::optional<QByteArray>>(int widthLimit, int quality)>;

    ScreenLiveViewService(QUrl hubBaseUrl, CaptureFrame captureFrame, StreamSession session, Clock *clock = nullptr,
                          QObject *parent = nullptr);
    ~ScreenLiveViewService() override;

    const StreamSession &session() const { return m_session; }
    QUrl hubUrl() const;
    bool isStopped() const { return m_stopped; }
    // The loop has ended (stopped, duration passed or the hub closed).
    bool isLoopFinished() const { return m_loopFinished; }

    // True when the screen joined the session and the frame loop runs.
    QCoro::Task<bool> start();
    // Ends the loop and the hub connection; a second call does nothing.
    QCoro::Task<> stop();

Q_SIGNALS:
    void frameSent(int bytes);
    void finished();

private:
    QCoro::Task<> loop();
    QCoro::Task<> send(QByteArray frame);
    QString withoutToken(QString text) const;

    QUrl m_hubBaseUrl;
    CaptureFrame m_captureFrame;
    StreamSession m_session;
    Clock *m_clock = nullptr;
    SignalRHubConnection *m_hub = nullptr;
    bool m_stopped = false;
    bool m_loopFinished = false;
    std::optional<qint64> m_firstFrameAtMs; // monotonic
    int m_quality = 0;
};

// The main screen's handling of "stream_start" and "stream_stop": one session at a time, a repeated
// start of the kept session is ignored, another session replaces it.
class LiveViewController : public QObject {
    Q_OBJECT
public:
    using HubBase = std::function<QUrl()>;

    LiveViewController(HubBase hubBase, ScreenLiveViewService::CaptureFrame captureFrame, Clock *clock = nullptr,
                       QObject *parent = nullptr);
    ~LiveViewController() override;

    // `data` of the message; a malformed one is logged (token masked) and not acted on.
    QCoro::Task<> handleStreamStart(nlohmann::ordered_json data);
    QCoro::Task<> handleStreamStop();
    // Ends the current session, if any, without a message (the screen goes away).
    QCoro::Task<> stop();

    ScreenLiveViewService *service() const { return m_service; }
    std::optional<QString> sessionId() const { return m_sessionId; }

private:
    HubBase m_hubBase;
    ScreenLiveViewService::CaptureFrame m_captureFrame;
    Clock *m_clock = nullptr;
    QPointer<ScreenLiveViewService> m_service;
    std::optional<QString> m_sessionId;
};
