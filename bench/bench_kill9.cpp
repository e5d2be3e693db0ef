// Crash safety under load: 1 000 SIGKILLs of a record-writer at random moments (some while it
// opens its store, most amid commits), each followed by the checks of the next start. A fresh
// store every 50 kills keeps the runs alike. Prints "kill9: runs=<n> lost=<n> corrupt=<n>"; what
// was lost or damaged goes to stderr.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include "fakes/killsafety.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs =
        qEnvironmentVariableIsSet("PLAYER_KILL9_RUNS") ? qEnvironmentVariableIntValue("PLAYER_KILL9_RUNS") : 1000;
    constexpr int kRunsPerStore = 50;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "kill9: no temporary folder\n");
        return 1;
    }
    KillRunner runner(QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/record-writer"),
                      dir.filePath(QStringLiteral("store-0")));
    std::mt19937 random(QRandomGenerator::global()->generate());
    int done = 0;
    int lost = 0;
    int corrupt = 0;
    for (int run = 0; run < runs; ++run) {
        if (run > 0 && run % kRunsPerStore == 0)
            runner.restartIn(dir.filePath(QStringLiteral("store-%1").arg(run / kRunsPerStore)));
        const KillRunOutcome outcome = runner.runOnce(random);
        ++done;
        lost += outcome.lost;
        corrupt += outcome.corrupt;
        for (const QString &problem : outcome.problems)
            std::fprintf(stderr, "kill9: run %d: %s\n", run + 1, problem.toUtf8().constData());
    }
    std::printf("kill9: runs=%d lost=%d corrupt=%d\n", done, lost, corrupt);
    return 0;
}
