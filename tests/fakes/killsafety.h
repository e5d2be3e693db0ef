#pragma once

// Kills a record-writer with SIGKILL at a random moment and checks its record store the way the
// next start of the player finds it. Shared by the kill-safety test and its bench.

#include <QString>
#include <QStringList>

#include <map>
#include <random>

struct KillRunOutcome {
    int stored = 0;  // records the writer had reported committed (this run)
    int lost = 0;    // reported records missing from the store, now or of earlier runs
    int corrupt = 0; // damage, unreadable or half-written records
    bool duringStartUp = false;
    QStringList problems; // one line per lost or corrupt finding
};

class KillRunner {
public:
    // writer: the record-writer executable; folder: the store's folder, kept across runs.
    KillRunner(QString writer, QString folder);

    KillRunOutcome runOnce(std::mt19937 &random);
    // Forgets what earlier runs stored (a fresh folder follows).
    void restartIn(const QString &folder);

private:
    struct StoredEvent {
        QString sessionId;
        QString contentId;
        bool ended = false;
        qint64 durationSeconds = 0;
    };
    void verify(KillRunOutcome &outcome) const;
    void take(const QByteArray &output, KillRunOutcome &outcome);

    QString m_writer;
    QString m_folder;
    std::map<QString, StoredEvent> m_events;
    std::map<QString, QString> m_surveys; // row id -> survey id
};
