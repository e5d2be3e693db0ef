/*
 * Fetches one status file over SFTP within a time limit, keeping the connection for the next read.
 * A read reuses the open connection or builds one in stages (TCP, SSH handshake, host key,
 * password, SFTP), picks the newest XML file if the path is a folder, loads it and emits the
 * outcome. The worker thread owns the connection; other threads reach it only through the abort
 * calls, which set an atomic mark and shut the socket under a mutex. Long steps compare that mark
 * and a monotonic deadline as they go.
 */
#include "serverwidgets/konesftpreader.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include "serverwidgets/konehostkeys.h"

namespace {

// Tested before each block is appended, so the buffer never grows past it; a file of exactly
// 1048576 bytes still passes.
constexpr qsizetype kMaxStatusFileBytes = 1024 * 1024;

// Milliseconds since the first call. Deadlines are built on this and not on the wall clock, so
// setting the system time neither cuts a read short nor stretches it.
qint64 monotonicNowMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

KoneReadFailure failure(KoneReadFailure::Kind kind, QString message = {})
{
    KoneReadFailure f;
    f.kind = kind;
    f.message = std::move(message);
    return f;
}

// Holds either an open descriptor, which the caller must then close, or the reason there is none.
struct Socket {
    int fd = -1;
    std::optional<KoneReadFailure> failure;
};

} // namespace

// `key` is the connectionKey() of the settings it was opened with. `sftp` stays null until the
// SFTP start has succeeded, which is how run() tells a finished connection from a half-built one.
struct KoneSftpReader::Connection {
    ssh_session ssh = nullptr;
    sftp_session sftp = nullptr;
    QString key;
};

KoneSftpReader::KoneSftpReader() = default;

KoneSftpReader::~KoneSftpReader()
{
    closeConnection();
}

// Job numbers must not be 0: m_abortJob starts at 0, so such a job would count as given up from
// the start.
bool KoneSftpReader::aborted(quint64 job) const
{
    return m_abortAll.load() || m_abortJob.load() == job;
}

// Takes the lock that the abort calls hold during their shutdown, so the descriptor cannot be
// swapped under them.
void KoneSftpReader::setSocket(int fd)
{
    std::lock_guard lock(m_socketMutex);
    m_socket = fd;
}

void KoneSftpReader::abort(quint64 job)
{
    // The mark comes first: a job that is between two blocking calls has no call to wake, but sees
    // the mark at its next test.
    m_abortJob.store(job);
    std::lock_guard lock(m_socketMutex);
    // A job still waiting in the queue must not cost the running one its socket, hence the
    // comparison. The socket is shut and not closed, because the descriptor still belongs to the
    // worker.
    if (m_job.load() == job && m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void KoneSftpReader::abortAll()
{
    // Nothing sets this back, so the reader delivers no further files once it has been called.
    m_abortAll.store(true);
    std::lock_guard lock(m_socketMutex);
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void KoneSftpReader::closeConnection()
{
    // Makes a second call harmless; run() relies on that when it closes before connecting and
    // again after a failure.
    if (!m_connection)
        return;
    // The client closes the socket: nobody may shut it after that.
    setSocket(-1);
    // The SFTP session runs over a channel of the SSH session, so it has to be freed first.
    if (m_connection->sftp)
        sftp_free(m_connection->sftp);
    if (m_connection->ssh) {
        ssh_disconnect(m_connection->ssh);
        ssh_free(m_connection->ssh);
    }
    delete m_connection;
    m_connection = nullptr;
}

void KoneSftpReader::read(quint64 job, const KoneElevatorConfig &config, qint64 limitMs)
{
    // Must be set before run(): openConnection() takes the job number from here, and abort()
    // compares with it.
    m_job.store(job);
    KoneReadResult result = run(job, config, limitMs);
    // A job given up may have been shut in the middle of anything: its connection is not reused.
    if (aborted(job)) {
        closeConnection();
        // Shutting the socket surfaces as some SSH or SFTP error, so the failure is retold as a
        // timeout. A read that had already succeeded when the abort came keeps its text.
        if (result.failure)
            result.failure = failure(KoneReadFailure::Kind::timeout);
    }
    Q_EMIT finished(result);
}

namespace {

// A TCP connection that gives up at the deadline or when `stop` says so.
template <typename Stop> Socket openSocket(const QString &host, int port, qint64 deadline, Stop stop)
{
    Socket out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int looked = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (looked != 0) {
        out.failure = failure(KoneReadFailure::Kind::socket, QString::fromLocal8Bit(::gai_strerror(looked)));
        return out;
    }
    QString lastError;
    // Addresses are tried in the order the lookup gave them; if all fail, the caller gets the
    // error of the last one.
    for (addrinfo *at = found; at; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            lastError = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        int error = ::connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            // Stands for "no answer yet": it survives if the loop ends through the deadline or
            // `stop`.
            error = ETIMEDOUT;
            while (!stop() && monotonicNowMs() < deadline) {
                pollfd waiting{fd, POLLOUT, 0};
                // Waits in slices of 50 ms, since abort() cannot wake this wait: the descriptor is
                // not registered with setSocket() until the connection stands.
                const int ready = ::poll(&waiting, 1, 50);
                if (ready > 0) {
                    // Being writable means only that the attempt is over; SO_ERROR tells whether
                    // it succeeded (0) or why it did not.
                    socklen_t size = sizeof(error);
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                        error = errno;
                    break;
                }
                if (ready < 0 && errno != EINTR) {
                    error = errno;
                    break;
                }
            }
            // The system can report ETIMEDOUT for one address too. While time is left, that only
            // moves on to the next address; with the time used up it ends the search.
            if (error == ETIMEDOUT && (stop() || monotonicNowMs() >= deadline)) {
                ::close(fd);
                ::freeaddrinfo(found);
                out.failure = failure(KoneReadFailure::Kind::timeout);
                return out;
            }
        }
        // Non-blocking mode served only to bound the connect, so it is taken off before the socket
        // is handed on.
        if (error == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            ::freeaddrinfo(found);
            out.fd = fd;
            return out;
        }
        lastError = QString::fromLocal8Bit(std::strerror(error));
        ::close(fd);
    }
    ::freeaddrinfo(found);
    out.failure = failure(KoneReadFailure::Kind::socket, lastError);
    return out;
}

QString sshError(ssh_session session)
{
    return QString::fromUtf8(ssh_get_error(session));
}

} // namespace

// Expects m_connection to be null. On failure it may leave a half-built connection there, which
// run() then closes; `firstRefusal` is written only when the host key is refused.
std::optional<KoneReadFailure> KoneSftpReader::openConnection(const KoneElevatorConfig &config, qint64 deadline,
                                                              bool *firstRefusal)
{
    const quint64 job = m_job.load();
    Socket socket = openSocket(config.host, config.port, deadline, [&] { return aborted(job); });
    if (socket.failure)
        return socket.failure;
    setSocket(socket.fd);

    m_connection = new Connection;
    m_connection->key = config.connectionKey();
    ssh_session session = ssh_new();
    // No session has taken over the socket yet, and closeConnection() closes it only by way of the
    // session, so it is closed by hand here.
    if (!session) {
        ::close(socket.fd);
        setSocket(-1);
        return failure(KoneReadFailure::Kind::other, {});
    }
    m_connection->ssh = session;
    // Keeps the SSH configuration files of the user and the system from changing the options set
    // below.
    bool processConfig = false;
    int port = config.port;
    // Rounds the time left up to whole seconds, at least 1: 9400 ms gives 10, 1 ms gives 1, and a
    // deadline already passed gives 1.
    long seconds = std::max<long>(1, static_cast<long>((deadline - monotonicNowMs() + 999) / 1000));
    socket_t fd = socket.fd;
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(session, SSH_OPTIONS_HOST, config.host.toUtf8().constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, config.username.toUtf8().constData());
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_FD, &fd);

    if (ssh_connect(session) != SSH_OK) {
        const QString message = sshError(session);
        // Comes before the tests for a hang-up, because an abort shuts the socket and would
        // otherwise look like the peer closing it.
        if (aborted(job) || monotonicNowMs() >= deadline || message.contains(QLatin1String("Timeout")))
            return failure(KoneReadFailure::Kind::timeout);
        // The peer hung up before the handshake was through: it told us nothing about itself.
        if (message.contains(QLatin1String("disconnected"), Qt::CaseInsensitive) ||
            message.contains(QLatin1String("closed"), Qt::CaseInsensitive))
            return failure(KoneReadFailure::Kind::closedBeforeLogin, message);
        return failure(KoneReadFailure::Kind::sshConnection, message);
    }

    // The key is checked before anything of the login is sent.
    ssh_key key = nullptr;
    unsigned char *hash = nullptr;
    size_t hashLength = 0;
    if (ssh_get_server_publickey(session, &key) != SSH_OK ||
        ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) != 0) {
        ssh_key_free(key);
        return failure(KoneReadFailure::Kind::sshConnection, sshError(session));
    }
    // Copies the hash bytes, so the client's own buffer can be freed right after.
    const QByteArray fingerprint(reinterpret_cast<const char *>(hash), static_cast<qsizetype>(hashLength));
    ssh_clean_pubkey_hash(&hash);
    ssh_key_free(key);
    // The pin belongs to host and port together: "lift:22" and "lift:2222" are pinned separately.
    const QString label = config.host + QLatin1Char(':') + QString::number(config.port);
    const konehostkeys::Check check = konehostkeys::check(label, fingerprint);
    if (check.verdict == konehostkeys::Verdict::refused) {
        *firstRefusal = check.firstRefusal;
        return failure(KoneReadFailure::Kind::hostKeyRefused);
    }

    QByteArray password = config.password.toUtf8();
    const int auth = ssh_userauth_password(session, nullptr, password.constData());
    // Wipes only this UTF-8 copy; the password in `config` stays as it is.
    password.fill('\0');
    if (auth != SSH_AUTH_SUCCESS) {
        if (aborted(job) || monotonicNowMs() >= deadline)
            return failure(KoneReadFailure::Kind::timeout);
        // Partial means the server accepts the password but wants a further method. None is
        // offered here, so it counts as a refused login.
        if (auth == SSH_AUTH_DENIED || auth == SSH_AUTH_PARTIAL)
            return failure(KoneReadFailure::Kind::loginRefused);
        return failure(KoneReadFailure::Kind::sshConnection, sshError(session));
    }

    sftp_session sftp = sftp_new(session);
    if (!sftp || sftp_init(sftp) != SSH_OK) {
        KoneReadFailure f = failure(KoneReadFailure::Kind::sftpStatus, sshError(session));
        f.sftpCode = sftp ? sftp_get_error(sftp) : 0;
        // Not yet stored in m_connection, so closeConnection() would not free it. The error code
        // has to be read before this.
        if (sftp)
            sftp_free(sftp);
        return f;
    }
    m_connection->sftp = sftp;
    return std::nullopt;
}

KoneReadResult KoneSftpReader::run(quint64 job, const KoneElevatorConfig &config, qint64 limitMs)
{
    KoneReadResult result;
    result.job = job;
    // One deadline covers connecting, listing and reading together.
    const qint64 deadline = monotonicNowMs() + limitMs;
    // Catches a job given up while it was still queued, before it touches a connection that the
    // next job can use.
    if (aborted(job)) {
        result.failure = failure(KoneReadFailure::Kind::timeout);
        return result;
    }

    // Changed settings give another key, so the old connection is dropped even if it still stands.
    const bool usable = m_connection && m_connection->sftp && m_connection->ssh &&
                        ssh_is_connected(m_connection->ssh) && m_connection->key == config.connectionKey();
    if (!usable) {
        closeConnection();
        if (std::optional<KoneReadFailure> failed = openConnection(config, deadline, &result.hostKeyChangedFirst)) {
            closeConnection();
            // resolvedPath is still unset here, which tells the receiver that no connection stood.
            result.failure = std::move(failed);
            return result;
        }
    }
    ssh_session session = m_connection->ssh;
    sftp_session sftp = m_connection->sftp;
    // An SFTP call failed: its status, or the connection's end when the connection went.
    const auto sftpFailure = [&]() {
        // Tested first for the same reason as in openConnection(): an abort also makes the session
        // look disconnected.
        if (aborted(job) || monotonicNowMs() >= deadline)
            return failure(KoneReadFailure::Kind::timeout);
        if (!ssh_is_connected(session))
            return failure(KoneReadFailure::Kind::sshConnection, sshError(session));
        KoneReadFailure f = failure(KoneReadFailure::Kind::sftpStatus, sshError(session));
        f.sftpCode = sftp_get_error(sftp);
        return f;
    };

    const QString base = config.remoteBasePath;
    result.resolvedPath = base;
    QString file = base;
    // A path ending in .xml, in upper or lower case, is taken as the file itself and no folder is
    // listed.
    if (!base.toLower().endsWith(QLatin1String(".xml"))) {
        sftp_dir dir = sftp_opendir(sftp, base.toUtf8().constData());
        if (!dir) {
            result.failure = sftpFailure();
            return result;
        }
        QString chosen;
        quint64 newest = 0;
        bool any = false;
        while (sftp_attributes entry = sftp_readdir(sftp, dir)) {
            const QString name = QString::fromUtf8(entry->name ? entry->name : "");
            const bool hasMode = entry->flags & SSH_FILEXFER_ATTR_PERMISSIONS;
            const bool directory = hasMode && entry->type == SSH_FILEXFER_TYPE_DIRECTORY;
            const quint64 time = (entry->flags & SSH_FILEXFER_ATTR_ACMODTIME) ? entry->mtime : 0;
            // `!any` lets the first XML file in even with time 0, which stands for an entry
            // without a time. The strict comparison keeps the earlier entry on a tie: with times
            // 100, 300, 300 the second is chosen.
            if (name.toLower().endsWith(QLatin1String(".xml")) && !directory && (!any || time > newest)) {
                chosen = name;
                newest = time;
                any = true;
            }
            sftp_attributes_free(entry);
        }
        // The listing returns null both at its end and on an error, and only this tells them
        // apart. It must be asked before the directory handle is freed.
        const bool listed = sftp_dir_eof(dir);
        sftp_closedir(dir);
        if (!listed) {
            result.failure = sftpFailure();
            return result;
        }
        if (!any) {
            // The connection itself is fine, so it stays open for the next read.
            KoneReadFailure f = failure(KoneReadFailure::Kind::kone);
            f.error = KoneElevatorError(KoneErrorKind::noXmlFile, QStringLiteral("No XML file"),
                                        QStringLiteral("No .xml file in folder ") + base + QLatin1Char('.'));
            result.failure = f;
            return result;
        }
        file = base + (base.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + chosen;
    }
    result.resolvedPath = file;

    sftp_file handle = sftp_open(sftp, file.toUtf8().constData(), O_RDONLY, 0);
    if (!handle) {
        result.failure = sftpFailure();
        return result;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = sftp_read(handle, buffer, sizeof buffer);
        if (got < 0) {
            result.failure = sftpFailure();
            break;
        }
        // Only 0 marks the end of the file; a block shorter than the buffer does not.
        if (got == 0)
            break;
        // A lift's status is a few lines: a file this large is not one, and must not fill memory each poll.
        if (bytes.size() + got > kMaxStatusFileBytes) {
            KoneReadFailure f = failure(KoneReadFailure::Kind::kone);
            f.error = KoneElevatorError(KoneErrorKind::malformedXml, QStringLiteral("File too large"),
                                        file + QStringLiteral(" is larger than 1 MB."));
            result.failure = f;
            break;
        }
        // Tested after each block, so a file that trickles in cannot hold the worker far past the
        // deadline.
        if (aborted(job) || monotonicNowMs() >= deadline) {
            result.failure = failure(KoneReadFailure::Kind::timeout);
            break;
        }
        bytes.append(buffer, got);
    }
    sftp_close(handle);
    // Text is set only after a complete read, so half a file is never passed on. An empty file
    // gives an empty text, not a missing one.
    if (!result.failure)
        result.text = QString::fromUtf8(bytes);
    return result;
}
