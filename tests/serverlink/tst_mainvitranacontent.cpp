// The assigned content reaches the content slot and its start is recorded once per change.

#include <QtTest>

#include "base/qmlmodule.h"
#include "base/uncaughterrors.h"
#include "fakes/testsupport.h"
#include "mainvitranaworld.h"
#include "render/contentslot.h"

PLAYER_IMPORT_QML_MODULE(Render);

using namespace mainvitranatest;

namespace {

// The number in mediaId also makes the published ref, so 601 gives "ref-601" and the slot key
// "screenshot_ref-601_media" the tests expect. contentType decides who records the start: an image
// is recorded by the screen, a video is left to its player.
Json mediaObject(int mediaId, const char *name, const char *contentType)
{
    Json object = Json::object();
    object["mediaId"] = mediaId;
    object["name"] = name;
    object["filePath"] = std::string("/media/") + name;
    object["contentType"] = contentType;
    object["publishedRefId"] = "ref-" + std::to_string(mediaId);
    object["isPublished"] = true;
    return object;
}

// The envelope comes from mediaAssignment with the object's own id, so both agree on the id. The
// path and ref passed there are placeholders, since the whole assignedObject is replaced right
// after.
Json assignmentOf(const Json &object)
{
    Json body =
        mediaAssignment(QStringLiteral("/media/x"), QStringLiteral("r"), QString::number(readInt(object, "mediaId")));
    body["assignedObject"] = object;
    return body;
}

} // namespace

class TestMainVitranaContent : public QObject {
    Q_OBJECT

    ScreenWorld w;

    // Counts over the whole log of the test, so the numbers add up: a second start of the same
    // poster makes 2, not 1.
    int recorded(const QString &line) const { return w.logText().count(line); }

    // Returns as soon as the screen holds the object, which can be before the content is rebuilt,
    // so callers still wait for the log or the slot. It cannot be used to refetch an unchanged
    // object: the comparison would be true before the fetch had begun.
    bool assign(const Json &object)
    {
        w.server->setAssignment(QStringLiteral("SCR-1"), assignmentOf(object));
        UncaughtErrors::runDetached(w.screen->getScreenAssignmentWithFallbackApi());
        return w.pumpUntil([&] { return w.screen->assignedObject() == object; });
    }

private Q_SLOTS:
    void init()
    {
        w.showsContent = true;
        QVERIFY(w.setUp());
    }
    void cleanup() { w.tearDown(); }

    void contentStartIsRecordedOncePerChange()
    {
        w.pairAtTheServer();
        w.server->setAssignment(QStringLiteral("SCR-1"), assignmentOf(mediaObject(601, "Poster", "image/png")));
        QVERIFY(w.startAndFinishRoad());
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }));
        const QString poster = QStringLiteral("📝 Recorded content start: Poster (media)");
        QVERIFY(w.pumpUntil([&] { return recorded(poster) == 1; }, 100));
        QCOMPARE(w.stage->slot()->currentKey(), QStringLiteral("screenshot_ref-601_media"));

        // The same object fetched again rebuilds the screen; its start is not recorded twice.
        UncaughtErrors::runDetached(w.screen->getScreenAssignmentWithFallbackApi());
        QVERIFY(w.pumpUntil(
            [&] {
                return w.logText().contains(QStringLiteral("⏭️ Skipping redundant content start — media:601"));
            },
            100));
        // Checked only after the skip line has appeared. Without that wait the count would still
        // be 1 simply because the second fetch had not been handled yet.
        QCOMPARE(recorded(poster), 1);

        // A video records itself; the screen leaves it alone.
        QVERIFY(assign(mediaObject(602, "Clip", "video/mp4")));
        QVERIFY(w.pumpUntil(
            [&] {
                return w.logText().contains(QStringLiteral(
                    "⏭️ Skipping top-level tracking for media/video/mp4 — the player widget tracks itself"));
            },
            100));
        QCOMPARE(w.stage->slot()->currentKey(), QStringLiteral("screenshot_ref-602_media"));

        // Back to the poster: the change ended its earlier start, so it starts again.
        QVERIFY(assign(mediaObject(601, "Poster", "image/png")));
        QVERIFY(w.pumpUntil([&] { return recorded(poster) == 2; }, 100));
    }

    void anOlderFetchStillWaitingDoesNotWriteOverANewerOne()
    {
        w.pairAtTheServer();
        w.server->setAssignment(QStringLiteral("SCR-1"), assignmentOf(mediaObject(601, "Poster", "image/png")));
        QVERIFY(w.startAndFinishRoad());
        QVERIFY(w.pumpUntil([&] { return w.playsContent(); }));

        // The clock holds still: the clip's application is still waiting to rebuild when the
        // poster's answer arrives.
        QSignalSpy fetched(w.screen.get(), &MainVitrana::assignmentFetchFinished);
        const Json clip = mediaObject(602, "Clip", "video/mp4");
        w.server->setAssignment(QStringLiteral("SCR-1"), assignmentOf(clip));
        UncaughtErrors::runDetached(w.screen->getScreenAssignmentWithFallbackApi());
        QVERIFY(w.pumpUntil([&] { return w.screen->assignedObject() == clip; }, 0));
        const Json poster = mediaObject(601, "Poster", "image/png");
        w.server->setAssignment(QStringLiteral("SCR-1"), assignmentOf(poster));
        UncaughtErrors::runDetached(w.screen->getScreenAssignmentWithFallbackApi());
        QVERIFY(w.pumpUntil([&] { return fetched.count() >= 1; }, 0));

        // Moving the clock lets the rebuild held back for the clip come due. If it still applied
        // its own object, the clip would replace the poster now, so the object in memory, the
        // stored id and the slot key must each name 601.
        w.settle(300);
        QCOMPARE(w.screen->assignedObject(), poster);
        QCOMPARE(w.prefs->getString(QStringLiteral("objectId")), std::optional<QString>(QStringLiteral("601")));
        QCOMPARE(w.stage->slot()->currentKey(), QStringLiteral("screenshot_ref-601_media"));
    }
};

QTEST_MAIN(TestMainVitranaContent)
#include "tst_mainvitranacontent.moc"
