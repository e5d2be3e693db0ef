// A schedule on the staged player on a real display (PLAYER_TEST_XVFB) against the fake management
// server, on the real clock: the rotation of its undated item first, then a weekly item whose window
// opens 30 s after start-up, seen by the pixels of the player's own snapshot
// (PLAYER_BENCH_SNAPSHOT); the schedule emptied and filled again while that window is open; and that
// item's record reaching the server through the proof-of-play sync. The test functions run in order
// on the one player.
#include <QtTest>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include "fakes/fakemanagementserver.h"
#include "fakes/stagedplayer.h"
#include "fakes/stagedscreen.h"
#include "fakes/testsupport.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kLeadSeconds = 30;

const QColor kRotation(40, 160, 220);
const QColor kWeekly(230, 120, 20);

// The colour at the centre and the corners of the screen, when it is the whole screen's.
bool fills(const QImage &image, const QColor &colour, QString *why)
{
    if (image.isNull() || image.size() != QSize(1920, 1080)) {
        *why = QStringLiteral("no whole-screen picture");
        return false;
    }
    for (const QPoint &at : {QPoint(960, 540), QPoint(20, 20), QPoint(1900, 1060)}) {
        const QColor c = image.pixelColor(at);
        if (std::abs(c.red() - colour.red()) > 24 || std::abs(c.green() - colour.green()) > 24 ||
            std::abs(c.blue() - colour.blue()) > 24) {
            *why = QStringLiteral("(%1, %2) is %3, wants %4").arg(at.x()).arg(at.y()).arg(c.name(), colour.name());
            return false;
        }
    }
    return true;
}

Json picture(const char *id, const char *file)
{
    Json object;
    object["mediaId"] = id;
    object["name"] = id;
    object["contentType"] = "image/png";
    object["filePath"] = std::string("/media/") + file;
    return object;
}

} // namespace

class TestScheduleOnScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<StagedPlayer> m_player;
    QElapsedTimer m_sinceStart;
    // Local wall time at which the weekly window opens.
    QDateTime m_opensAt;
    bool m_anyFailed = false;

    bool savePicture(const QString &file, const QColor &colour)
    {
        return writeFile(m_media.filePath(file), solidPng(colour, QSize(1280, 720)));
    }

    // The schedule: the rotation of one picture, and a weekly picture from opensAt for an hour.
    Json scheduleObject() const
    {
        Json weekly;
        weekly["scheduleItemId"] = "item-weekly";
        weekly["title"] = "Opening";
        weekly["activeScheduleType"] = 1;
        weekly["objectType"] = "media";
        weekly["assignedObject"] = picture("m-weekly", "weekly.png");
        weekly["durationInSeconds"] = 600;
        weekly["activeDays"] = Json::array();
        Json range;
        range["startTime"] = m_opensAt.time().toString(QStringLiteral("HH:mm:ss")).toStdString();
        range["endTime"] = m_opensAt.addSecs(3600).time().toString(QStringLiteral("HH:mm:ss")).toStdString();
        weekly["timeRanges"] = Json::array({range});

        Json undated;
        undated["scheduleItemId"] = "item-rotation";
        undated["title"] = "Lobby";
        undated["activeScheduleType"] = 0;
        undated["objectType"] = "media";
        undated["assignedObject"] = picture("m-rotation", "rotation.png");
        undated["durationInSeconds"] = 20;

        Json object;
        object["scheduleId"] = "sched-1";
        object["name"] = "Week";
        object["publishedRefId"] = "ref-sched";
        object["scheduleItems"] = Json::array({weekly, undated});
        return object;
    }

    // Waits for the snapshot to fill the screen with colour; the wall time it was first seen.
    std::optional<QDateTime> seen(const QColor &colour, int timeoutMs, QString *why)
    {
        QDeadlineTimer deadline(timeoutMs);
        *why = QStringLiteral("no picture");
        while (!deadline.hasExpired()) {
            const QImage image(m_player->snapshot());
            if (fills(image, colour, why))
                return QDateTime::currentDateTime();
            QTest::qWait(200);
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        QVERIFY(savePicture(QStringLiteral("rotation.png"), kRotation));
        QVERIFY(savePicture(QStringLiteral("weekly.png"), kWeekly));

        m_server = pairedScreenServer();
        QVERIFY(m_server);
        m_server->setStaticDir(m_media.path(), QStringLiteral("/media"));

        // Whole seconds, so that the window opens on a second the schedule can name.
        const QDateTime now = QDateTime::currentDateTime();
        m_opensAt = now.addSecs(kLeadSeconds).addMSecs(-now.time().msec());
        m_server->setAssignment(kStagedScreenId,
                                assignmentOf(QStringLiteral("schedule"), QStringLiteral("sched-1"), scheduleObject()));
        m_player = std::make_unique<StagedPlayer>(m_server->port());
        m_sinceStart.start();
        m_player->start();
    }

    void cleanupTestCase()
    {
        if (!m_player)
            return;
        m_player->stop();
        if (m_anyFailed)
            keepText(QStringLiteral("scheduleonscreen.log"), m_player->runLog().toUtf8());
    }

    void cleanup() { m_anyFailed = m_anyFailed || QTest::currentTestFailed(); }

    // Before its window the rotation shows; the weekly item takes the screen once its window has
    // opened, found by the periodic check (every 10 s while nothing dated or weekly shows).
    void weeklyItemComesOnTime()
    {
        QString why;
        const std::optional<QDateTime> rotation = seen(kRotation, 25'000, &why);
        QVERIFY2(rotation, qPrintable(why + QLatin1Char('\n') + m_player->output().right(3000)));
        QVERIFY2(*rotation < m_opensAt, qPrintable(rotation->toString()));

        const std::optional<QDateTime> weekly = seen(kWeekly, (kLeadSeconds + 30) * 1000, &why);
        QVERIFY2(weekly, qPrintable(why + QLatin1Char('\n') + m_player->runLog().right(3000)));
        QVERIFY2(*weekly >= m_opensAt,
                 qPrintable(weekly->toString() + QStringLiteral(" before ") + m_opensAt.toString()));
        QVERIFY2(m_opensAt.msecsTo(*weekly) < 15'000, qPrintable(weekly->toString()));
        QTest::qWait(4000); // some play time to record
    }

    // The schedule re-sent with no items and, 8 s later, in full again while the weekly window is
    // open: the empty assignment's sweep removes the weekly picture's copy meanwhile. The item comes
    // back with its picture on the screen, not a dark or empty box.
    void returningItemIsDrawnAfterAnEmptyResend()
    {
        QFile original(m_media.filePath(QStringLiteral("weekly.png")));
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        QVERIFY(m_player->cacheHolds(bytes));

        Json empty = scheduleObject();
        empty["scheduleItems"] = Json::array();
        assignContent(*m_server, assignmentOf(QStringLiteral("schedule"), QStringLiteral("sched-1"), empty));
        if (QTest::currentTestFailed())
            return;
        QString why;
        QVERIFY2(seen(Qt::black, 15'000, &why), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(!m_player->cacheHolds(bytes), 20'000);

        assignContent(*m_server, assignmentOf(QStringLiteral("schedule"), QStringLiteral("sched-1"), scheduleObject()));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(seen(kWeekly, 20'000, &why), qPrintable(why + QLatin1Char('\n') + m_player->runLog().right(3000)));
        QTest::qWait(4000); // some play time to record
    }

    // Sessions reach the server when they end: at once when the screen turns to a queue screen (as
    // the template test does, the player has no setting for a shorter period).
    void weeklyRecordReachesServer()
    {
        assignQueueScreen(*m_server);
        if (QTest::currentTestFailed())
            return;
        const auto events = [this] { return playbackEvents(*m_server); };
        const auto found = [&](const char *contentId, const char *contentType, const Json &parent, int minSeconds) {
            const std::vector<Json> bodies = events();
            return std::any_of(bodies.begin(), bodies.end(), [&](const Json &body) {
                return body.value("contentId", "") == contentId && body.value("contentType", "") == contentType &&
                       body.value("parentContentId", Json()) == parent && body.value("endTime", Json()).is_string() &&
                       body.value("duration", 0) >= minSeconds;
            });
        };
        const auto dump = [&] {
            QStringList lines;
            for (const Json &body : events())
                lines << QString::fromStdString(body.dump());
            return lines.join(u'\n');
        };
        QTRY_VERIFY2_WITH_TIMEOUT(found("m-weekly", "media", Json("sched-1"), 3), qPrintable(dump()), 20'000);
        // The schedule's own record, cut at every cycle of the schedule (here each pass of the rotation).
        QVERIFY2(found("sched-1", "schedule", Json(nullptr), 1), qPrintable(dump()));
    }
};

QTEST_GUILESS_MAIN(TestScheduleOnScreen)
#include "tst_scheduleonscreen.moc"
