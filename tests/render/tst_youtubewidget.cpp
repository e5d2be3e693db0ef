/*
 * Runs the YouTube widget inside a content stage, with a stub controller standing for the embedded
 * player. Each test installs its controller factory and registers the widget views before it shows
 * a widget item, then finds a QML item by its object name and checks what the user would meet. One
 * test sends real mouse events to the window; the other drives a test clock through the whole run
 * of replaced players.
 */
#include <QQuickItem>
#include <QtTest>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "render/contentslot.h"
#include "render/sidebargestures.h"
#include "render/widgethost.h"
#include "widgets/youtubeplaylistplayer.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Widgets);

using Json = nlohmann::ordered_json;

namespace {

// Emits no signal at all, so the widget sees a player that was made but never reports a state. Its
// coroutines finish without suspending, so neither a time query nor a close can hold up the test.
class QuietPlayer : public YoutubeController {
public:
    using YoutubeController::YoutubeController;
    void loadVideoById(const QString &, int) override {}
    void pause() override {}
    QCoro::Task<double> currentTime() override { co_return 0.0; }
    QCoro::Task<> close() override { co_return; }
};

} // namespace

// A full-screen YouTube widget takes the pointer itself: its overlay hands a press to the sidebar's
// long press and a release or cancel ends it.
class TestYoutubeWidget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aLongPressReachesTheSidebar()
    {
        YoutubePlaylistPlayer::setControllerFactory(
            [](const YoutubePlayerParams &, QObject *parent) { return new QuietPlayer(parent); });
        registerWidgetViews();
        int started = 0, cancelled = 0;
        QObject owner;
        // The callbacks write to locals of this test and are registered under owner, the same
        // object clearSidebarGestures takes at the end.
        setSidebarGestures(&owner, {{}, [&started] { ++started; }, [&cancelled] { ++cancelled; }});

        ContentStage stage(QSize(320, 180));
        ContentArgs args;
        args.objectType = QStringLiteral("widget");
        args.object = Json::parse(R"({"type":"youtube","publishedRefId":"p","config":{"videos":[{"videoId":"v1"}]}})");
        stage.slot()->show(QStringLiteral("widget_p"), QStringLiteral("widget"), args);
        QQuickItem *overlay = nullptr;
        QTRY_VERIFY(
            (overlay = stage.window().contentItem()->findChild<QQuickItem *>(QStringLiteral("youtubeOverlay"))));
        // The press is delivered by position, so the overlay must be visible and laid out before
        // the click.
        QTRY_VERIFY(overlay->isVisible() && overlay->width() > 0);

        const QPoint centre(160, 90);
        QTest::mousePress(&stage.window(), Qt::LeftButton, {}, centre);
        QCOMPARE(started, 1);
        QCOMPARE(cancelled, 0);
        QTest::mouseRelease(&stage.window(), Qt::LeftButton, {}, centre, 700);
        QCOMPARE(cancelled, 1);

        clearSidebarGestures(&owner);
        YoutubePlaylistPlayer::setControllerFactory({});
    }

    // Players that never speak are replaced at about 0, 12, 26, 42 and 60 s; at about 70 s the view
    // gives up and says so.
    void aSilentWidgetShowsItsFailure()
    {
        TestClock clock;
        // Installed before any view exists, so that the first player is made at time 0 on this
        // clock.
        Clock::setInstance(&clock);
        QList<qint64> made;
        YoutubePlaylistPlayer::setControllerFactory([&made, &clock](const YoutubePlayerParams &, QObject *parent) {
            made.append(clock.monotonicMs());
            return new QuietPlayer(parent);
        });
        registerWidgetViews();
        ContentStage stage(QSize(320, 180));
        ContentArgs args;
        args.objectType = QStringLiteral("widget");
        args.object = Json::parse(R"({"type":"youtube","publishedRefId":"q","config":{"videos":[{"videoId":"v1"}]}})");
        stage.slot()->show(QStringLiteral("widget_q"), QStringLiteral("widget"), args);
        QQuickItem *failure = nullptr;
        QTRY_VERIFY(
            (failure = stage.window().contentItem()->findChild<QQuickItem *>(QStringLiteral("youtubeFailure"))));
        // Events run after every 100 ms step, so a replacement can be made and its own wait
        // started before time moves on. One large jump would blur the recorded times.
        const auto run = [&clock](qint64 ms) {
            for (qint64 done = 0; done < ms; done += 100) {
                clock.advance(100);
                QCoreApplication::processEvents();
            }
        };
        // The gaps between players are 12, 14, 16 and 18 s, and the last player gets 10 s.
        // Stopping at 69.9 s and again at 70.1 s brackets the moment of giving up.
        run(69900);
        QCOMPARE(made, (QList<qint64>{0, 12000, 26000, 42000, 60000}));
        QVERIFY(!failure->isVisible());
        run(200);
        QVERIFY(failure->isVisible());
        QCOMPARE(failure->property("text").toString(), QStringLiteral("Unable to load video content"));

        // The widget leaves the slot while the test clock and the list of times still exist; the
        // factory and the clock are taken out after it.
        stage.slot()->show(QStringLiteral("none"), QStringLiteral("nothing"), ContentArgs{});
        YoutubePlaylistPlayer::setControllerFactory({});
        Clock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestYoutubeWidget)
#include "tst_youtubewidget.moc"
