#include "testsshd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

#include <unistd.h>

namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd");

QString randomText(int length, const char *alphabet)
{
    const int size = static_cast<int>(qstrlen(alphabet));
    QString text;
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(size)]);
    return text;
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

TestSshd::~TestSshd()
{
    stop();
    if (m_userMade)
        run(QStringLiteral("userdel"), {QStringLiteral("-f"), m_user});
}

QString TestSshd::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to make a throwaway user for sshd");
    if (!QFileInfo(kSshd).isExecutable())
        return QStringLiteral("no sshd at ") + kSshd;
    for (const char *program : {"ssh-keygen", "useradd", "userdel", "chpasswd"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty() &&
            QStandardPaths::findExecutable(QString::fromLatin1(program), {QStringLiteral("/usr/sbin")}).isEmpty())
            return QStringLiteral("no ") + QString::fromLatin1(program);
    }
    return {};
}

bool TestSshd::run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    process.start(path, arguments);
    if (!process.waitForStarted(5000)) {
        m_error = program + QStringLiteral(" did not start");
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool TestSshd::makeHostKey()
{
    const QString key = m_dir->filePath(QStringLiteral("host_key"));
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    return run(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                              QStringLiteral("-N"), QString(), QStringLiteral("-f"), key});
}

bool TestSshd::start()
{
    if (const QString why = unavailableReason(); !why.isEmpty()) {
        m_error = why;
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/lift-sshd-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The user reads below it; sshd wants its own files root's and private.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    m_folder = m_dir->filePath(QStringLiteral("files"));
    QDir().mkpath(m_folder);
    QDir().mkpath(QStringLiteral("/run/sshd"));
    m_user = QStringLiteral("lift") + randomText(8, "abcdefghijklmnopqrstuvwxyz0123456789");
    m_password = randomText(20, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    if (!run(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-s"),
                                         QStringLiteral("/bin/sh"), QStringLiteral("-d"), m_folder, m_user}))
        return false;
    m_userMade = true;
    if (!setPassword(m_password) || !makeHostKey())
        return false;
    m_port = freePort();
    QFile config(m_dir->filePath(QStringLiteral("sshd_config")));
    if (!m_port || !config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("no port or configuration file");
        return false;
    }
    config.write(
        QStringLiteral("Port %1\n"
                       "ListenAddress 127.0.0.1\n"
                       "HostKey %2\n"
                       "PidFile %3\n"
                       "AllowUsers %4\n"
                       "PasswordAuthentication yes\n"
                       "KbdInteractiveAuthentication no\n"
                       "PubkeyAuthentication no\n"
                       "PermitRootLogin no\n"
                       "UsePAM no\n"
                       "StrictModes no\n"
                       "MaxAuthTries 10\n"
                       "MaxStartups 100\n"
                       "LogLevel VERBOSE\n"
                       "Subsystem sftp internal-sftp\n")
            .arg(m_port)
            .arg(m_dir->filePath(QStringLiteral("host_key")), m_dir->filePath(QStringLiteral("sshd.pid")), m_user)
            .toUtf8());
    config.close();
    return launch();
}

bool TestSshd::launch()
{
    m_sshd = std::make_unique<QProcess>();
    m_sshd->setProcessChannelMode(QProcess::MergedChannels);
    m_sshd->setStandardOutputFile(m_dir->filePath(QStringLiteral("sshd.out")), QIODevice::Append);
    m_sshd->start(kSshd, {QStringLiteral("-D"), QStringLiteral("-f"), m_dir->filePath(QStringLiteral("sshd_config")),
                          QStringLiteral("-E"), m_dir->filePath(QStringLiteral("sshd.log"))});
    if (!m_sshd->waitForStarted(5000)) {
        m_error = QStringLiteral("sshd did not start");
        return false;
    }
    // Listening once a connection is taken.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(100)) {
            probe.abort();
            return true;
        }
        if (m_sshd->state() != QProcess::Running)
            break;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("sshd does not listen: ") + QString::fromLocal8Bit(log());
    return false;
}

bool TestSshd::restart(bool newHostKey)
{
    stop();
    if (newHostKey && !makeHostKey())
        return false;
    return launch();
}

void TestSshd::stop()
{
    if (!m_sshd)
        return;
    // The sessions live in children of the listener: a restarted server keeps no connection.
    const qint64 listener = m_sshd->processId();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its closing bracket.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == listener)
            ::kill(pid, SIGTERM);
    }
    m_sshd->terminate();
    if (!m_sshd->waitForFinished(5000)) {
        m_sshd->kill();
        m_sshd->waitForFinished(5000);
    }
    m_sshd.reset();
}

bool TestSshd::setPassword(const QString &password)
{
    return run(QStringLiteral("chpasswd"), {}, (m_user + QLatin1Char(':') + password + QLatin1Char('\n')).toUtf8());
}

QByteArray TestSshd::log() const
{
    if (!m_dir)
        return {};
    QFile file(m_dir->filePath(QStringLiteral("sshd.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

FakeTcpPeer::FakeTcpPeer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeTcpPeer::accept);
}

bool FakeTcpPeer::start(Mode mode, quint16 relayPort)
{
    m_port = freePort();
    return m_port && setMode(mode, relayPort);
}

bool FakeTcpPeer::setMode(Mode mode, quint16 relayPort)
{
    m_mode = mode;
    m_relayPort = relayPort;
    if (mode == Mode::closed) {
        m_server.close();
        return true;
    }
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port);
}

void FakeTcpPeer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        switch (m_mode) {
        case Mode::closed:
        case Mode::silent:
            break;
        case Mode::garbage:
            // A long line of bytes that is no protocol greeting, and no end of line.
            socket->write(QByteArray(512, '\x07'));
            break;
        case Mode::relay: {
            auto *far = new QTcpSocket(socket);
            connect(far, &QTcpSocket::readyRead, socket, [socket, far] { socket->write(far->readAll()); });
            connect(socket, &QTcpSocket::readyRead, far, [socket, far] { far->write(socket->readAll()); });
            connect(far, &QTcpSocket::disconnected, socket, &QTcpSocket::disconnectFromHost);
            connect(socket, &QTcpSocket::disconnected, far, &QTcpSocket::disconnectFromHost);
            far->connectToHost(QHostAddress::LocalHost, m_relayPort);
            break;
        }
        }
    }
}
