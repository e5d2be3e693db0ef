#pragma once

// A copy of the staged tree (PLAYER_STAGE_DIR) pointing at a server on 127.0.0.1, with user folders
// of its own that outlive each run, as an installation's do across restarts; and the player process
// run from it, with the bench probe's snapshot of the window (PLAYER_BENCH_SNAPSHOT).

#include <QByteArray>
#include <QMap>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class StagedPlayer {
public:
    explicit StagedPlayer(quint16 port);
    ~StagedPlayer();
    StagedPlayer(const StagedPlayer &) = delete;
    StagedPlayer &operator=(const StagedPlayer &) = delete;

    // Where the player writes its window every 300 ms while it runs.
    QString snapshot() const;

    // The day files of the log service: every level, where the console shows the first only.
    QString dayLog() const;
    // The proof-of-play text file, wherever the player keeps it.
    QString sessionsText() const;
    // What the current (or last) run logged in the day files.
    QString runLog() const;
    // The console of the current (or last) run: a crash or a sanitizer's report shows there.
    QString output() const;

    // Passed to every later run, e.g. the bench probe's frame log.
    void setEnvironment(const QString &name, const QString &value);

    // arguments: handed to the player as its command line (a restart keeps them).
    void start(const QStringList &arguments = {});
    // The current run's process, 0 when none runs; and the executable it was started from.
    qint64 processId() const;
    QString executable() const { return m_exe; }
    // Ends the run and gives what it logged.
    QString stop();

    // A file of the media cache with these bytes, finished (not a partial download).
    bool cacheHolds(const QByteArray &bytes) const;

    // A key of the configuration asset, read by the next start.
    void setConfig(const QString &key, const QString &value);

private:
    void writeConfig();

    QTemporaryDir m_dir;
    QJsonObject m_config;
    QString m_exe;
    std::unique_ptr<QProcess> m_process;
    QProcessEnvironment m_extra;
    int m_runs = 0;
    qsizetype m_logBefore = 0;
};

// Every live process started from this executable, with its arguments (without the program): a
// restarted player is no child of the one that started it.
QMap<qint64, QStringList> processesOf(const QString &exe);
