#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTcpServer>

#include <memory>

// A real OpenSSH server on 127.0.0.1 for SFTP tests and benchmarks: its own configuration, generated host
// key, log file and a throwaway user with a password made for this run, removed again at the end. It
// needs root (the user and sshd's privilege separation) and the sshd program.
class TestSshd {
public:
    TestSshd() = default;
    ~TestSshd();
    TestSshd(const TestSshd &) = delete;
    TestSshd &operator=(const TestSshd &) = delete;

    // Why it cannot run here (not root, no sshd); empty when it can.
    static QString unavailableReason();

    // Makes the user, a host key and starts sshd on a free port; false with error() saying why.
    bool start();
    // Stops sshd and starts it again on the same port, with a new host key when asked.
    bool restart(bool newHostKey);
    void stop();

    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // Sets the user's password on the server.
    bool setPassword(const QString &password);
    // A folder the user may read, owned by root.
    QString folder() const { return m_folder; }
    QString error() const { return m_error; }

    // sshd's log so far.
    QByteArray log() const;
    // How often the log holds the text.
    int count(const QByteArray &text) const { return static_cast<int>(log().count(text)); }

private:
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {});
    bool makeHostKey();
    bool launch();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_sshd;
    QString m_folder;
    QString m_user;
    QString m_password;
    QString m_error;
    quint16 m_port = 0;
    bool m_userMade = false;
};

// A TCP peer that is not an SSH server: refuses (nothing listens), sends garbage, stays silent, or passes
// every connection through to another port (a working server behind the same address).
class FakeTcpPeer : public QObject {
    Q_OBJECT
public:
    enum class Mode { closed, garbage, silent, relay };

    explicit FakeTcpPeer(QObject *parent = nullptr);
    // Takes a free port and listens (or not, when closed).
    bool start(Mode mode, quint16 relayPort = 0);
    bool setMode(Mode mode, quint16 relayPort = 0);
    quint16 port() const { return m_port; }
    // Connections accepted so far.
    int connections() const { return m_connections; }

private:
    void accept();

    QTcpServer m_server;
    Mode m_mode = Mode::closed;
    quint16 m_port = 0;
    quint16 m_relayPort = 0;
    int m_connections = 0;
};
