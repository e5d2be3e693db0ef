// PLAYER_TEST_XVFB: real web views.
#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "core/appconfig.h"
#include "fakes/contentstage.h"
#include "fakes/fakeyoutubeembed.h"
#include "fakes/webenginetestmain.h"
#include "render/contentslot.h"
#include "render/widgethost.h"
#include "widgets/youtubeplaylistplayer.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Widgets);

using Json = nlohmann::ordered_json;

// The whole way through our page and a player script on loopback: two videos from their start
// seconds, the second cut at its end second; then the list starts over, or stops with one completion
// and the paused last video.
class TestYoutubeOnScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void twoVideosPlayInOrderAndTrim_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::newRow("stops") << false;
        QTest::newRow("loops") << true;
    }
    // Each row drives the real widget from JSON config to embedded player and judges it by the
    // calls the loopback server recorded, in order.
    void twoVideosPlayInOrderAndTrim()
    {
        QFETCH(bool, loop);
        FakeYoutubeEmbed embed(1.0);
        // Listening comes first because the config below is built from the embed's own addresses.
        QVERIFY(embed.listen());
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        Json keys = Json::object();
        keys["youtubeApiUrl"] = embed.apiUrl().toStdString();
        keys["youtubePrivacyOrigin"] = embed.origin().toStdString();
        config.write(QByteArray::fromStdString(keys.dump()));
        // Closing flushes the JSON to disk, so the load on the next line reads a complete file.
        config.close();
        QVERIFY(!AppConfig::load(config.fileName()));
        registerWidgetViews();

        ContentStage stage(QSize(320, 180));
        stage.window().show();
        ContentArgs args;
        args.objectType = QStringLiteral("widget");
        // Raw strings cannot take a value, so the upper-case LOOP token is swapped for a JSON
        // boolean. The replacement is case-sensitive and leaves the "loop" key alone.
        args.object = Json::parse(
            QByteArray(R"({"type":"youtube","publishedRefId":"p","config":{"mute":true,"loop":LOOP,"videos":[
            {"videoId":"first_3","startAt":1},
            {"videoId":"second_60","startAt":2,"endAt":4,"endEarlyEnabled":true}]}})")
                .replace("LOOP", loop ? "true" : "false")
                .toStdString());
        stage.slot()->show(QStringLiteral("widget_p"), QStringLiteral("widget"), args);
        auto *host = qobject_cast<WidgetHost *>(stage.slot()->currentController());
        QVERIFY(host);
        YoutubePlaylistPlayer *player = nullptr;
        // The inner controller may appear only after the event loop has run, so the assignment
        // sits inside the polled condition and is repeated until the cast succeeds.
        QTRY_VERIFY((player = qobject_cast<YoutubePlaylistPlayer *>(host->contentSlot()->currentController())));
        QSignalSpy complete(player, &YoutubePlaylistPlayer::playbackComplete);

        const QString origin = embed.origin();
        // Both rows share this beginning: one player is created and muted, then each video is
        // loaded at its own startAt.
        QStringList expected{QStringLiteral("create origin=") + origin + QStringLiteral(" mute=1"),
                             QStringLiteral("load id=first_3 start=1"), QStringLiteral("load id=second_60 start=2")};
        if (loop) {
            // When looping, the cut at second 4 leads straight to the first video again. No pause
            // is recorded and completion is never signalled, which makes four calls in all.
            expected << QStringLiteral("load id=first_3 start=1");
            QTRY_COMPARE_WITH_TIMEOUT(embed.calls().size(), expected.size(), 20000);
            QCOMPARE(embed.calls(), expected);
            QCOMPARE(complete.count(), 0);
        } else {
            expected << QStringLiteral("pause at=4");
            // Polling for "at least" lets a surplus call end the wait too; the exact comparison
            // further down then shows it. On a timeout the message lists the calls so far.
            QTRY_VERIFY2_WITH_TIMEOUT(embed.calls().size() >= expected.size(), qPrintable(embed.calls().join(u'|')),
                                      20000);
            QTRY_COMPARE(complete.count(), 1);
            // The paused last video stays on screen past its cut: nothing more happens.
            QTest::qWait(2500);
            QCOMPARE(complete.count(), 1);
            QCOMPARE(embed.calls(), expected);
        }
        // The configuration is loaded through a static call and outlives this row, so it is reset
        // before the next one loads its own.
        AppConfig::resetForTests();
    }
};

WEBENGINE_TEST_MAIN(TestYoutubeOnScreen)
#include "tst_youtubeonscreen.moc"
