#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

// A print server of the test's own: cupsd with its configuration, spool and logs in a folder of
// the test, reached only through its own socket, with one raw queue (the default) whose device
// writes every job into one file. While it runs, this process's CUPS_SERVER points at it; set it
// before the first printing call of the process, which keeps the server it first finds.
class PrivatePrintServer {
public:
    PrivatePrintServer() = default;
    ~PrivatePrintServer();
    PrivatePrintServer(const PrivatePrintServer &) = delete;
    PrivatePrintServer &operator=(const PrivatePrintServer &) = delete;

    // False (with why()) when it did not come up with its queue.
    [[nodiscard]] bool start(const QString &folder, const QString &queue = QStringLiteral("receipts"));
    void stop();
    QString why() const { return m_why; }
    QString socketPath() const { return m_folder + QStringLiteral("/cups.sock"); }
    // The file the latest job was written to; it appears whole once the job is done.
    QString outputPath() const { return m_folder + QStringLiteral("/out/printed.bin"); }
    QByteArray errorLog() const;

private:
    bool run(const QString &program, const QStringList &arguments);

    QString m_folder;
    QByteArray m_oldServer;
    bool m_hadServer = false;
    bool m_envSet = false;
    std::unique_ptr<QProcess> m_daemon;
    QString m_why;
};
