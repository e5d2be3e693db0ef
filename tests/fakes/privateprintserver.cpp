/*
 * Runs a private cupsd from a generated folder tree and points this process's CUPS_SERVER at it.
 * start() makes the folders, writes a backend script and two configuration files, launches the
 * daemon, waits for its socket and then adds the queue with lpadmin; the environment changes only
 * once all of that has worked. A failed step leaves its reason in m_why. stop() ends the daemon
 * and restores the environment; it runs at the head of start() and in the destructor, and leaves
 * the folder and its logs in place.
 */
#include "fakes/privateprintserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

bool writeText(const QString &path, const QString &text, QFileDevice::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        return false;
    // Closing flushes the text to disk before the mode is set; setting the mode explicitly makes
    // it independent of the process's umask.
    file.close();
    return QFile::setPermissions(path, permissions);
}

} // namespace

PrivatePrintServer::~PrivatePrintServer()
{
    stop();
}

QByteArray PrivatePrintServer::errorLog() const
{
    QFile file(m_folder + QStringLiteral("/error_log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Blocks for up to 15 seconds. A program that cannot be started, runs too long, crashes or exits
// non-zero all count as failure, and the merged channels put its error text into m_why.
bool PrivatePrintServer::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_why = program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

bool PrivatePrintServer::start(const QString &folder, const QString &queue)
{
    // A server from an earlier start() has to go before m_folder changes, and CUPS_SERVER must be
    // back at its old value before it is saved again below.
    stop();
    m_folder = QDir(folder).absolutePath();
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto readable = owner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    for (const char *sub : {"spool", "tmp", "cache", "state", "root", "out", "serverbin/backend"}) {
        if (!QDir().mkpath(m_folder + QLatin1Char('/') + QLatin1String(sub))) {
            m_why = QStringLiteral("cannot make ") + m_folder;
            return false;
        }
    }
    // The scheduler's own file device copies nothing for a raw queue: a small backend of the
    // test writes each job into the file its device address names.
    for (const char *sub : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"})
        QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub),
                    m_folder + QStringLiteral("/serverbin/") + QLatin1String(sub));
    // Without arguments the script answers the device listing. With a job, the sixth argument is
    // the file to print, or the data comes on stdin. It strips the scheme from
    // "receiptfile:<folder>/out/printed.bin", writes to "printed.bin.part" and renames it only if
    // the copy succeeded, so a reader of outputPath() never meets half a job.
    const QString backend = m_folder + QStringLiteral("/serverbin/backend/receiptfile");
    const bool written =
        writeText(
            backend,
            QStringLiteral("#!/bin/sh\n"
                           "if [ $# -eq 0 ]; then echo 'direct receiptfile \"Unknown\" \"Receipt file\"'; exit 0; fi\n"
                           "out=\"${DEVICE_URI#receiptfile:}\"\n"
                           "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi && "
                           "mv \"$out.part\" \"$out\"\n"),
            owner | QFileDevice::ExeOwner) &&
        writeText(m_folder + QStringLiteral("/cupsd.conf"),
                  QStringLiteral("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
                                 "</Policy>\n")
                      .arg(socketPath()),
                  readable) &&
        writeText(m_folder + QStringLiteral("/cups-files.conf"),
                  QStringLiteral("ServerRoot %1/root\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                                 "StateDir %1/state\nServerBin %1/serverbin\nAccessLog %1/access_log\n"
                                 "ErrorLog %1/error_log\nPageLog %1/page_log\nSandboxing Relaxed\n")
                      .arg(m_folder),
                  readable);
    if (!written) {
        m_why = QStringLiteral("cannot write the configuration in ") + m_folder;
        return false;
    }

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::MergedChannels);
    m_daemon->start(QStringLiteral("cupsd"),
                    {QStringLiteral("-f"), QStringLiteral("-c"), m_folder + QStringLiteral("/cupsd.conf"),
                     QStringLiteral("-s"), m_folder + QStringLiteral("/cups-files.conf")});
    if (!m_daemon->waitForStarted(5000)) {
        m_why = QStringLiteral("cupsd did not start: ") + m_daemon->errorString();
        stop();
        return false;
    }
    // The wait also ends when the daemon dies, so a rejected configuration fails at once and not
    // after 10 seconds. That is why the socket is looked for again below.
    const bool listening = QTest::qWaitFor(
        [this] { return QFileInfo::exists(socketPath()) || m_daemon->state() != QProcess::Running; }, 10000);
    if (!listening || !QFileInfo::exists(socketPath())) {
        m_why = QStringLiteral("cupsd did not listen: ") + QString::fromUtf8(m_daemon->readAll() + errorLog());
        stop();
        return false;
    }
    // The output folder is the backend's to write in.
    QFile::setPermissions(m_folder + QStringLiteral("/out"), owner | QFileDevice::ExeOwner);
    // The queue must exist before the second call can make it the default. `-E` comes after `-p`
    // on purpose: there it enables the queue and lets it accept jobs, while ahead of it lpadmin
    // reads it as a request for encryption.
    if (!run(QStringLiteral("lpadmin"),
             {QStringLiteral("-h"), socketPath(), QStringLiteral("-p"), queue, QStringLiteral("-E"),
              QStringLiteral("-v"), QStringLiteral("receiptfile:") + outputPath(), QStringLiteral("-m"),
              QStringLiteral("raw")}) ||
        !run(QStringLiteral("lpadmin"), {QStringLiteral("-h"), socketPath(), QStringLiteral("-d"), queue})) {
        stop();
        return false;
    }
    // qgetenv gives an empty value both for an unset and for an empty variable, so whether it was
    // set is kept apart for stop() to restore exactly.
    m_hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    m_oldServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", QFile::encodeName(socketPath()));
    m_envSet = true;
    return true;
}

void PrivatePrintServer::stop()
{
    if (m_daemon) {
        if (m_daemon->state() != QProcess::NotRunning) {
            m_daemon->terminate();
            if (!m_daemon->waitForFinished(5000)) {
                m_daemon->kill();
                m_daemon->waitForFinished(3000);
            }
        }
        m_daemon.reset();
    }
    // The flag is set only at the end of a successful start() and cleared here, so a failed start
    // or a second stop() leaves the variable alone.
    if (m_envSet) {
        if (m_hadServer)
            qputenv("CUPS_SERVER", m_oldServer);
        else
            qunsetenv("CUPS_SERVER");
        m_envSet = false;
    }
}
