// Proof of play and survey submissions against SIGKILL: a record-writer child records through the
// real tracker and queue and is killed at random moments, many times over the same store; after
// each kill the store must open healthy with every record the child had reported committed.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "fakes/killsafety.h"

class TestKillSafety : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void committedRecordsSurviveSigkill()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KillRunner runner(QCoreApplication::applicationDirPath() + QStringLiteral("/record-writer"),
                          dir.filePath(QStringLiteral("Documents")));
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        std::mt19937 random(seed);

        int stored = 0;
        int startUpKills = 0;
        int burstKills = 0;
        for (int run = 1; run <= 50; ++run) {
            const KillRunOutcome outcome = runner.runOnce(random);
            QVERIFY2(outcome.problems.isEmpty(), qPrintable(QStringLiteral("run %1 (seed %2): %3")
                                                                .arg(run)
                                                                .arg(seed)
                                                                .arg(outcome.problems.join(QStringLiteral("\n")))));
            QCOMPARE(outcome.lost, 0);
            QCOMPARE(outcome.corrupt, 0);
            stored += outcome.stored;
            (outcome.duringStartUp ? startUpKills : burstKills) += 1;
        }
        // The kills landed both while the store opened and amid commits.
        QVERIFY(startUpKills > 0);
        QVERIFY(burstKills > 0);
        QVERIFY2(stored > burstKills, qPrintable(QString::number(stored)));
    }
};

QTEST_GUILESS_MAIN(TestKillSafety)
#include "tst_killsafety.moc"
