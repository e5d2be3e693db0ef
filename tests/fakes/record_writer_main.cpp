// record-writer <folder>: records content starts and ends through the real tracker and queues
// survey submissions through the real queue, in the record store of <folder>, until it is killed.
// Each record is announced on stdout, one flushed line, once it is committed:
//   stored start <event id> <session id> <content id>
//   stored end <event id> <duration seconds>
//   stored survey <row id> <survey id>
// The kill-safety test and bench kill it at random moments and check the store afterwards.
#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <chrono>
#include <cstdio>

#include <qcoro/qcorotimer.h>

#include "base/clock.h"
#include "base/logservice.h"
#include "base/uncaughterrors.h"
#include "core/identitymanager.h"
#include "proofofplay/sessiontracker.h"
#include "storage/preferencestore.h"
#include "storage/recordstore.h"
#include "survey/surveysubmissionqueue.h"

namespace {

void announce(const QString &line)
{
    const QByteArray bytes = QByteArrayLiteral("stored ") + line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Starts commit on the next turn of the event loop: a record counts as stored once none waits.
QCoro::Task<bool> committed(PlaybackRecords &records)
{
    for (int turn = 0; turn < 1000; ++turn) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!records.hasPendingWrites())
            co_return true;
    }
    co_return false;
}

nlohmann::ordered_json surveyPayload(const QString &surveyId)
{
    return {{"submission", {{"surveyId", surveyId.toStdString()}, {"language", "en"}, {"status", "Complete"}}},
            {"answers", nlohmann::ordered_json::array({{{"questionId", 1}, {"value", "ok"}}})}};
}

nlohmann::ordered_json itemMetadata()
{
    return {{"name", "Item"}};
}

QCoro::Task<> writeUntilKilled(SessionTracker &tracker, SurveySubmissionQueue &queue)
{
    co_await tracker.initialize(std::nullopt, QString(), QString(), QString());
    co_await queue.initialize();
    if (!tracker.isReady() || !co_await committed(tracker.records())) {
        std::fprintf(stderr, "record-writer: the store did not open\n");
        QCoreApplication::exit(2);
        co_return;
    }
    announce(QStringLiteral("ready"));
    // Unique across runs on the same store: each run starts content of its own.
    const QString run = QUuid::createUuid().toString(QUuid::Id128).left(8);
    QString playing;
    const nlohmann::ordered_json metadata = itemMetadata();
    for (int i = 0;; ++i) {
        const QString contentId = QStringLiteral("%1-%2").arg(run).arg(i);
        co_await tracker.recordContentStart(metadata, contentId, QStringLiteral("media"));
        const PlaybackEventPtr event = tracker.currentEvent();
        if (event && co_await committed(tracker.records()))
            announce(QStringLiteral("start %1 %2 %3").arg(event->id, event->sessionId, contentId));

        if (i % 3 == 2 && !playing.isEmpty()) {
            PlaybackEventPtr ending;
            for (const PlaybackEventPtr &open : tracker.records().openEvents()) {
                if (open->contentId == playing)
                    ending = open;
            }
            co_await tracker.recordContentEnd(playing, QStringLiteral("Item"), QStringLiteral("media"), i);
            if (ending && !ending->isOpen() && co_await committed(tracker.records()))
                announce(QStringLiteral("end %1 %2").arg(ending->id).arg(ending->durationSeconds.value_or(-1)));
        }
        playing = contentId;

        if (i % 4 == 0) {
            const QString surveyId = QStringLiteral("S-%1-%2").arg(run).arg(i);
            try {
                const QString row = co_await queue.enqueue(surveyPayload(surveyId));
                announce(QStringLiteral("survey %1 %2").arg(row, surveyId));
            } catch (const std::exception &error) {
                std::fprintf(stderr, "record-writer: %s\n", error.what());
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: record-writer <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The log goes to stderr; stdout carries only what was stored.
    LogService::setConsoleSinkForTests([](const QByteArray &bytes) {
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    });

    SystemClock clock;
    Clock::setInstance(&clock);
    PreferenceStore prefs(QDir(folder).filePath(QStringLiteral("prefs.json")));
    IdentityManager identity(&prefs);
    identity.save_ScreenId(QStringLiteral("SCREEN-1"));
    identity.save_ScreenName(QStringLiteral("Kill test"));
    RecordStore store(folder);

    SessionTracker::Dependencies deps;
    deps.store = &store;
    deps.identity = &identity;
    deps.clock = &clock;
    deps.documentsDir = folder;
    deps.deviceKey = [] { return QString(); };
    deps.realm = [] { return QStringLiteral("test"); };
    SessionTracker tracker(deps);

    // Sends go to a closed loopback port: every submission stays queued.
    SurveySenderSources sources;
    sources.configValue = [](const QString &key) {
        if (key == QLatin1String("connectionType"))
            return QStringLiteral("http");
        if (key == QLatin1String("ipAddress"))
            return QStringLiteral("127.0.0.1");
        if (key == QLatin1String("portService"))
            return QStringLiteral("1");
        return QString();
    };
    sources.deviceKey = [] { return QString(); };
    sources.companyId = [] { return std::optional<QString>(); };
    SurveySubmissionQueue queue(&store, std::make_unique<SurveySubmissionService>(std::move(sources)));

    UncaughtErrors::runDetached(writeUntilKilled(tracker, queue));
    return app.exec();
}
