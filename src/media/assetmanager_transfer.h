#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class Clock;
class ClockTimer;
class QNetworkAccessManager;
class QNetworkReply;

// One GET streamed into a temporary file: the body never sits in memory. The head must come
// within the head limit (and a connection within the connect limit), and after an accepted head
// no more than the stall limit may pass between chunks; a body over the size cap is abandoned. Redirects are followed
// by hand so that every hop gets the headers meant for its own origin.
class MediaFileTransfer : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Running,
        Completed,        // the whole body is in the temporary file (its size may be 0)
        HttpStatus,       // an answer other than 200; the body was not read
        FailedBeforeBody, // no usable answer (time-out, refused, bad redirect)
        FailedInBody,     // the body stopped (stall, network error) or could not be written
    };

    struct Limits {
        qint64 connectMs = 10000;
        qint64 headMs = 20000;
        qint64 stallMs = 30000;
        int maxRedirects = 5;
        // The body may not be longer; zero or less: no cap.
        qint64 maxBytes = 0;
    };

    using HeadersFor = std::function<QList<QPair<QByteArray, QByteArray>>(const QUrl &)>;
    // Called once a 200 head has arrived: the temporary path to write, or empty to give up.
    using OpenTarget = std::function<QString()>;

    MediaFileTransfer(QNetworkAccessManager *network, Clock *clock, QUrl url, QString name, HeadersFor headers,
                      OpenTarget target, Limits limits, QObject *parent = nullptr);
    ~MediaFileTransfer() override;

    void start();

    Outcome outcome() const { return m_outcome; }
    bool isFinished() const { return m_outcome != Outcome::Running; }
    int status() const { return m_status; }
    QString errorText() const { return m_error; }
    QString tempPath() const { return m_tempPath; }
    qint64 size() const { return m_size; }
    // The temporary file could not be written because its disk is full.
    bool diskFull() const { return m_diskFull; }

Q_SIGNALS:
    // Queued, so the awaiting worker resumes from the event loop, never inside a reply's signal.
    void finished();

private:
    void sendTo(const QUrl &url);
    void onHead();
    void onReadyRead();
    void onFinished();
    void onConnectTimeout();
    void onHeadTimeout();
    void onStall();
    void fail(Outcome outcome, const QString &error, int status = 0);
    void dropReply();
    bool writeAvailable();
    void failWrite(qint64 needed);
    QString tooLargeText() const;

    QPointer<QNetworkAccessManager> m_network;
    QPointer<Clock> m_clock;
    QUrl m_url;
    QString m_name;
    HeadersFor m_headers;
    OpenTarget m_target;
    Limits m_limits;
    int m_redirects = 0;

    QPointer<QNetworkReply> m_reply;
    ClockTimer *m_connectTimer = nullptr;
    ClockTimer *m_headTimer = nullptr;
    ClockTimer *m_stallTimer = nullptr;
    bool m_headHandled = false;
    QFile m_file;

    Outcome m_outcome = Outcome::Running;
    int m_status = 0;
    QString m_error;
    QString m_tempPath;
    qint64 m_size = 0;
    qint64 m_written = 0;
    bool m_diskFull = false;
    // The length the answer announced; -1 when it announced none.
    qint64 m_declared = -1;
};
