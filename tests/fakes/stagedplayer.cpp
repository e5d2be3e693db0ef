/*
 * Sets up a player installation in a folder of its own, runs its executable there and reads back
 * what it leaves behind. The constructor assembles the installation from PLAYER_STAGE_DIR and
 * writes a configuration that points at a loopback port; start() then launches the player with its
 * XDG folders inside the same tree. Logs, sessions, snapshot and cached files are all looked up in
 * that tree, and it persists across runs of one object. m_logBefore and m_runs separate the
 * current run from earlier ones. processesOf() stands apart and finds running processes by
 * executable through /proc.
 */
#include "stagedplayer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <unistd.h>

StagedPlayer::StagedPlayer(quint16 port)
{
    const QString stage = qEnvironmentVariable("PLAYER_STAGE_DIR");
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("player/data"));
    root.mkpath(QStringLiteral("player/assets/config"));
    m_exe = root.filePath(QStringLiteral("player/Vitrana"));
    // The executable is copied while the rest is linked: /proc names the real file behind a link,
    // so with a link processesOf() could not tell this player from others of the same stage.
    QFile::copy(stage + QStringLiteral("/Vitrana"), m_exe);
    QFile::link(stage + QStringLiteral("/data/app.so"), root.filePath(QStringLiteral("player/data/app.so")));
    const QDir staged(stage + QStringLiteral("/assets"));
    // The config folder is left out because writeConfig() writes into it; through a link it would
    // change the shared stage.
    for (const QString &entry : staged.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry != QLatin1String("config"))
            QFile::link(staged.absoluteFilePath(entry), root.filePath(QStringLiteral("player/assets/") + entry));
    }
    m_config.insert(QStringLiteral("connectionType"), QStringLiteral("http"));
    m_config.insert(QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1"));
    m_config.insert(QStringLiteral("portService"), QString::number(port));
    m_config.insert(QStringLiteral("XRealm"), QStringLiteral("t"));
    m_config.insert(QStringLiteral("internetProbeHost"), QStringLiteral("http://127.0.0.1:%1/health").arg(port));
    writeConfig();
    for (const char *sub : {"config", "data", "Documents", "Downloads", "runtime"})
        root.mkpath(QString::fromLatin1(sub));
    // The XDG runtime folder is expected to be open to its owner only.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // start() makes this folder XDG_CONFIG_HOME, so a lookup of the user's Documents folder leads
    // into this tree, where dayLog() reads the logs.
    QFile dirs(root.filePath(QStringLiteral("config/user-dirs.dirs")));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/Documents\"\nXDG_DOWNLOAD_DIR=\"%1/Downloads\"\n")
                       .arg(m_dir.path())
                       .toUtf8());
}

StagedPlayer::~StagedPlayer()
{
    stop();
}

QString StagedPlayer::snapshot() const
{
    return m_dir.filePath(QStringLiteral("snapshot.png"));
}

// Joins the log files in name order, since a run may find or leave several. No logs folder gives
// an empty text.
QString StagedPlayer::dayLog() const
{
    QString text;
    QDir logs(m_dir.filePath(QStringLiteral("Documents/logs")));
    for (const QString &name : logs.entryList({QStringLiteral("vitrana_logs_*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

QString StagedPlayer::sessionsText() const
{
    QString text;
    QDirIterator it(m_dir.path(), {QStringLiteral("playback_sessions.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// Cuts off as many characters as the logs held when start() was called: with 1200 before, the
// run's text begins at index 1200. This relies on earlier text staying in place and new text
// coming after it.
QString StagedPlayer::runLog() const
{
    return dayLog().mid(m_logBefore);
}

QString StagedPlayer::output() const
{
    QFile log(m_dir.filePath(QStringLiteral("run-%1.log").arg(m_runs)));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll());
}

void StagedPlayer::setEnvironment(const QString &name, const QString &value)
{
    m_extra.insert(name, value);
}

void StagedPlayer::start(const QStringList &arguments)
{
    // Measured before the process exists, so its first log line already belongs to this run.
    m_logBefore = dayLog().size();
    // With the old picture gone, a file at this path can only come from the new run.
    QFile::remove(snapshot());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PLAYER_BENCH"), QStringLiteral("1"));
    env.insert(QStringLiteral("PLAYER_BENCH_SNAPSHOT"), snapshot());
    env.insert(QStringLiteral("PLAYER_BENCH_SNAPSHOT_MS"), QStringLiteral("300"));
    // Chromium, which Qt WebEngine builds on, refuses to run as root with its sandbox on.
    if (geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Inserted last, so values from setEnvironment() win over those above. They stay for later
    // runs and do not reach a process that is already running.
    env.insert(m_extra);
    // Replacing the pointer destroys an earlier process, and QProcess kills one that still runs;
    // call stop() first to let it end by itself.
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Each run gets its own numbered file, and output() reads the one with the current number.
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("run-%1.log").arg(++m_runs)));
    m_process->start(m_exe, arguments);
    m_process->waitForStarted();
}

qint64 StagedPlayer::processId() const
{
    return m_process ? m_process->processId() : 0;
}

// Gives the player 5 seconds to end before killing it. The log is read after the end, so it
// includes what was written while shutting down. A second call finds no process and returns an
// empty text, though runLog() still works.
QString StagedPlayer::stop()
{
    if (!m_process)
        return {};
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
    return runLog();
}

void StagedPlayer::setConfig(const QString &key, const QString &value)
{
    m_config.insert(key, value);
    writeConfig();
}

void StagedPlayer::writeConfig()
{
    QFile asset(m_dir.filePath(QStringLiteral("player/assets/config/Ombrel-config.json")));
    if (asset.open(QIODevice::WriteOnly))
        asset.write(QJsonDocument(m_config).toJson());
}

// The size is compared first so that only files of the right length are read. Names containing
// ".part" do not count, even if their bytes match.
bool StagedPlayer::cacheHolds(const QByteArray &bytes) const
{
    QDirIterator it(m_dir.filePath(QStringLiteral("data")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.size() != bytes.size() || info.fileName().contains(QLatin1String(".part")))
            continue;
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return true;
    }
    return false;
}

// Maps each process id to its arguments without the program name. An empty result also comes from
// an exe path that does not exist, since its canonical path is empty.
QMap<qint64, QStringList> processesOf(const QString &exe)
{
    QMap<qint64, QStringList> found;
    const QString target = QFileInfo(exe).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // A process that has ended (a zombie too) has no executable link any more.
        if (!isPid || target.isEmpty() || QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) != target)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // Each argument ends in a zero byte, so "Vitrana\0--a\0" splits into "Vitrana", "--a" and
        // an empty part; dropping the last and the first leaves "--a". An empty command line
        // splits into one part and is skipped.
        QList<QByteArray> parts = cmdline.readAll().split('\0');
        if (parts.size() < 2)
            continue;
        parts.removeLast(); // after the last terminator
        parts.removeFirst();
        QStringList arguments;
        for (const QByteArray &part : parts)
            arguments << QString::fromUtf8(part);
        found.insert(pid, arguments);
    }
    return found;
}
