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
// seconds, the second cut at its end second, then one completion and the paused last video.
class TestYoutubeOnScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void twoVideosPlayInOrderAndTrim()
    {
        FakeYoutubeEmbed embed(2.0);
        QVERIFY(embed.listen());
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        Json keys = Json::object();
        keys["youtubeApiUrl"] = embed.apiUrl().toStdString();
        keys["youtubePrivacyOrigin"] = embed.origin().toStdString();
        config.write(QByteArray::fromStdString(keys.dump()));
        config.close();
        QVERIFY(!AppConfig::load(config.fileName()));
        registerWidgetViews();

        ContentStage stage(QSize(320, 180));
        stage.window().show();
        ContentArgs args;
        args.objectType = QStringLiteral("widget");
        args.object = Json::parse(R"({"type":"youtube","publishedRefId":"p","config":{"mute":true,"videos":[
            {"videoId":"first_3","startAt":1},
            {"videoId":"second_60","startAt":2,"endAt":4,"endEarlyEnabled":true}]}})");
        stage.slot()->show(QStringLiteral("widget_p"), QStringLiteral("widget"), args);
        auto *host = qobject_cast<WidgetHost *>(stage.slot()->currentController());
        QVERIFY(host);
        YoutubePlaylistPlayer *player = nullptr;
        QTRY_VERIFY((player = qobject_cast<YoutubePlaylistPlayer *>(host->contentSlot()->currentController())));
        QSignalSpy complete(player, &YoutubePlaylistPlayer::playbackComplete);

        QTRY_VERIFY_WITH_TIMEOUT(embed.calls().contains(QStringLiteral("pause at=4")), 20000);
        QTRY_COMPARE(complete.count(), 1);
        // The paused last video stays on screen past its cut: nothing more happens.
        QTest::qWait(2500);
        QCOMPARE(complete.count(), 1);
        const QString origin = embed.origin();
        QCOMPARE(embed.calls(), (QStringList{QStringLiteral("create origin=") + origin + QStringLiteral(" mute=1"),
                                             QStringLiteral("load id=first_3 start=1"),
                                             QStringLiteral("load id=second_60 start=2"),
                                             QStringLiteral("pause at=4")}));
        AppConfig::resetForTests();
    }
};

WEBENGINE_TEST_MAIN(TestYoutubeOnScreen)
#include "tst_youtubeonscreen.moc"
