#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

#include "serverwidgets/koneelevatorconfig.h"

// Why a read of the controller's file failed, as the SSH and SFTP client tells it apart.
struct KoneReadFailure {
    enum class Kind {
        // Opening the TCP socket (message: the system's text).
        socket,
        // SSH socket error, disconnect or handshake failure.
        sshConnection,
        // The peer closed before login (message: the client's text).
        closedBeforeLogin,
        hostKeyRefused,
        loginRefused,
        // An SFTP status other than OK (code and message).
        sftpStatus,
        timeout,
        // Already the display's own error (no XML file in the folder).
        kone,
        other,
    };
    Kind kind = Kind::other;
    QString message;
    int sftpCode = 0;
    std::optional<KoneElevatorError> error;
    QString typeName;
};

struct KoneReadResult {
    quint64 job = 0;
    std::optional<QString> text;
    std::optional<KoneReadFailure> failure;
    // The file read, the base path while it was not resolved yet; none before the connection stood.
    std::optional<QString> resolvedPath;
    // The first refusal of a changed host key for this host and port (logged once).
    bool hostKeyChangedFirst = false;
};
Q_DECLARE_METATYPE(KoneReadResult)

// One SSH connection with its SFTP client, kept between reads. It lives on a worker thread: every call of
// the SSH client blocks, and the screen must not. Jobs run one after another in the order posted.
class KoneSftpReader : public QObject {
    Q_OBJECT
public:
    KoneSftpReader();
    ~KoneSftpReader() override;

    // Worker thread: resolves and reads the file; connects first unless the open connection is for the
    // same settings and still stands. Emits finished() with the job number.
    void read(quint64 job, const KoneElevatorConfig &config, qint64 limitMs);
    // Worker thread.
    void closeConnection();
    // Any thread: the job gives up at once (its socket is shut, so a blocked call returns) and its
    // connection is dropped.
    void abort(quint64 job);
    // Any thread: every job from now on gives up at once.
    void abortAll();

Q_SIGNALS:
    void finished(const KoneReadResult &result);

private:
    struct Connection;
    KoneReadResult run(quint64 job, const KoneElevatorConfig &config, qint64 limitMs);
    std::optional<KoneReadFailure> openConnection(const KoneElevatorConfig &config, qint64 deadline,
                                                  bool *firstRefusal);
    bool aborted(quint64 job) const;
    void setSocket(int fd);

    Connection *m_connection = nullptr;
    std::atomic<quint64> m_abortJob{0};
    std::atomic<bool> m_abortAll{false};
    std::atomic<quint64> m_job{0};
    std::mutex m_socketMutex;
    int m_socket = -1;
};
