/*
 * Runs a ScheduleWidget on a test clock against a fake server and checks what it shows, when that
 * changes and which playback records it leaves. The free functions build schedules as JSON; show()
 * puts one into the stage's slot, run() moves the clock on, and shown(), baseColour() and
 * eventsOf() read the outcome. init() builds the fixtures in order of need before each test or
 * data row, and cleanup() takes them down in reverse. Downloads need the real event loop while the
 * player follows the test clock, so tests that need both call run() inside a QTRY condition.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <ctime>
#include <memory>

#include <qcoro/qcorotask.h>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "core/notificationservice.h"
#include "fakes/contentstage.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/probeviews.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "proofofplay/sessiontracker.h"
#include "render/contentplaceholder.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/imageview.h"
#include "render/templatecontent.h"
#include "render/widgethost.h"
#include "schedule/galleryitems.h"
#include "schedule/scheduleitemviews.h"
#include "schedule/schedulemediaview.h"
#include "schedule/schedulepreload.h"
#include "schedule/schedulewidget.h"
#include "serverwidgets/newswidget.h"
#include "storage/recordstore.h"
#include "widgets/youtubeplaylistplayer.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Schedule);
PLAYER_IMPORT_QML_MODULE(Widgets);
PLAYER_IMPORT_QML_MODULE(Serverwidgets);

namespace {

// Landscape on purpose for templateFillsTheArea(): a 9:16 box 90 px high is only about 51 px wide,
// so the corners of the stage lie well outside it.
const QSize kStage(160, 90);
// Monday 12 January 2026; the test runs in UTC.
const QDate kMonday(2026, 1, 12);

// Fixtures are written with single quotes to spare the escaping. Every apostrophe becomes a double
// quote, so no string value in such a text can contain one.
OrderedJson json(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// dayOfWeek counts from 1 for Monday to 7 for Sunday: at(3, "08:30:00") is 14 January, 08:30. The
// result is in local time, so it is UTC only once initTestCase() has set the zone. The time needs
// two digits in each part to match the format.
QDateTime at(int dayOfWeek, const char *time)
{
    return QDateTime(kMonday.addDays(dayOfWeek - 1), QTime::fromString(QString::fromLatin1(time), "HH:mm:ss"));
}

// A picture whose probe view fills the screen in `colour`; the item's content id is its id.
OrderedJson media(const std::string &id, const char *colour)
{
    OrderedJson object = json("{'contentType': 'image/png'}");
    object["mediaId"] = id;
    object["name"] = id;
    object["filePath"] = "/media/" + id + ".png";
    // Read by the probe view alone, which takes it as its object name; baseColour() then reads it
    // back.
    object["colour"] = colour;
    return object;
}

// Type 0 puts the item into the rotation, type 1 makes it weekly and type 2 dated, as the tests
// below use them. The default of an hour keeps a pass from ending in the middle of a short run.
OrderedJson item(const std::string &id, int type, OrderedJson object, int seconds = 3600,
                 const char *objectType = "media")
{
    OrderedJson entry = OrderedJson::object();
    entry["scheduleItemId"] = id;
    entry["title"] = id;
    entry["activeScheduleType"] = type;
    entry["objectType"] = objectType;
    entry["assignedObject"] = std::move(object);
    entry["durationInSeconds"] = seconds;
    return entry;
}

// Days are numbered from 1 for Monday, so {6} is Saturday. An empty list sets no limit: without
// days the item counts on each day of the week, without ranges for the whole day.
OrderedJson weekly(const std::string &id, OrderedJson days, OrderedJson ranges, int seconds = 3600)
{
    OrderedJson entry = item(id, 1, media(id, "#ff0000"), seconds);
    entry["activeDays"] = std::move(days);
    entry["timeRanges"] = std::move(ranges);
    return entry;
}

OrderedJson dated(const std::string &id, const char *start, const char *end)
{
    OrderedJson entry = item(id, 2, media(id, "#0000ff"));
    // The outer braces are the array's list of elements. The inner ones hold two pairs that each
    // start with a string, which makes them one object, so the result is an array with a single
    // range.
    entry["dateRanges"] = OrderedJson::array({{{"startDate", start}, {"endDate", end}}});
    return entry;
}

// Every schedule has the same id, so records of the schedule itself are found under "S1", and a
// second one shown under the same key counts as an edit of the first. An empty vector gives an
// empty scheduleItems array, not a missing one.
OrderedJson schedule(std::vector<OrderedJson> items)
{
    OrderedJson object = json("{'scheduleId': 'S1', 'name': 'Week', 'publishedRefId': 'ref'}");
    object["scheduleItems"] = OrderedJson::array();
    for (auto &entry : items)
        object["scheduleItems"].push_back(std::move(entry));
    return object;
}

// One entry for timeRanges. An end earlier than the start, such as 22:00 to 2:00, stands for a
// window that runs past midnight.
OrderedJson window(const char *start, const char *end)
{
    return {{"startTime", start}, {"endTime", end}};
}

// Ids, order and durations are the same in each call, so two results differ in nothing but the
// colour of the single entry. That is what an edit in place looks like to the player.
OrderedJson playlistObject(const char *colour)
{
    OrderedJson entry = json("{'playlistItemId': 'e1', 'order': 1, 'durationSeconds': 5, 'objectType': 'media'}");
    entry["assignedObject"] = media("e1", colour);
    OrderedJson object = json("{'playlistId': 'P', 'name': 'Inner', 'transitionDuration': 0}");
    object["playlistItems"] = OrderedJson::array({entry});
    return object;
}

} // namespace

// The schedule player on the test clock against a fake server, with probe views for pictures.
class TestSchedulePlayer : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Lives as long as the test object, because the probe's QML file is written once in
    // initTestCase() and loaded by all the tests after it.
    QTemporaryDir m_qmlDir;
    // These six are made anew by init() and reset by cleanup(). They hold raw pointers to one
    // another and to m_world, so the order there matters.
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<NotificationService> m_events;
    std::unique_ptr<AssetManager> m_cache;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<SessionTracker> m_tracker;
    std::unique_ptr<ContentStage> m_stage;
    // Wall time of the last change of the base layer.
    QDateTime m_lastChange;
    // The player whose baseChanged is connected. It turns null when the player is destroyed, so a
    // new player at the same address is not mistaken for one already connected.
    QPointer<ScheduleWidget> m_watched;

    // Shows the object in the stage's slot and returns its player, or null when the slot holds
    // another kind of controller. With an unchanged key the player already there takes the new
    // object, so pointers to it stay good; a new key gives a new player.
    ScheduleWidget *show(const OrderedJson &object, const QString &key = QStringLiteral("schedule_ref"))
    {
        ContentArgs args;
        args.objectType = QStringLiteral("schedule");
        args.object = object;
        args.tracker = m_tracker.get();
        m_stage->slot()->show(key, scheduleWidgetView(), args);
        auto *player = qobject_cast<ScheduleWidget *>(m_stage->slot()->currentController());
        if (player) {
            // The first base layer appears during the call above, before the signal can be
            // connected, so its time is noted by hand. A repeated show() also resets the time,
            // even if nothing on the screen changes.
            m_lastChange = m_world.clock->now();
            // Connecting only for a new player keeps repeated shows from piling up connections on
            // the same one.
            if (m_watched != player)
                connect(player, &ScheduleWidget::baseChanged, this, [this] { m_lastChange = m_world.clock->now(); });
            m_watched = player;
        }
        return player;
    }
    // Moves the test clock on by ms in steps of step. Changes are seen no finer than one step,
    // which is why the tests allow for about 250 ms; long runs take 1000 ms steps and runs through
    // transitions 16 ms.
    void run(qint64 ms, qint64 step = 250) { runClock(*m_world.clock, ms, step); }
    // A schedule of one picture item in an 08:00-09:00 window, whose file the server sends as
    // `body` after `delayMs`.
    ScheduleWidget *showServedPicture(const char *id, const QByteArray &body, int delayMs)
    {
        return show(servedPictureSchedule(id, body, delayMs));
    }
    // Sets the route on the fake server before the schedule exists, so the file can be fetched as
    // soon as the player asks for it. It needs m_server and so works only after init(). The window
    // is open at the 08:30 that init() sets.
    OrderedJson servedPictureSchedule(const char *id, const QByteArray &body, int delayMs)
    {
        const QString path = QStringLiteral("/media/%1.png").arg(QLatin1String(id));
        FakeResponse response;
        response.status = 200;
        response.body = body;
        response.delayMs = delayMs;
        m_server->setRoute("GET", path, response);
        OrderedJson item = weekly(id, OrderedJson::array(), OrderedJson::array({window("08:00", "09:00")}));
        // Replaces the object that weekly() put in, leaving out the name and the colour; the file
        // path is the one of the route above.
        item["assignedObject"] = json("{'contentType': 'image/png'}");
        item["assignedObject"]["mediaId"] = id;
        item["assignedObject"]["filePath"] = path.toStdString();
        return schedule({item});
    }
    // What the screen shows: the current item's id, "rotation" or "black".
    static QString shown(ScheduleWidget *player)
    {
        // Each state is checked against the controller that should go with it. A mismatch returns
        // a text that no test expects, so the failed comparison says what was wrong. The current
        // item is read only when there is a base controller.
        switch (player->state()) {
        case ScheduleWidget::State::rotating:
            return player->rotation() ? QStringLiteral("rotation") : QStringLiteral("rotation without a player");
        case ScheduleWidget::State::empty:
            return player->baseController() ? QStringLiteral("black with a view") : QStringLiteral("black");
        default:
            return player->baseController() ? readString(*player->currentItem(), "scheduleItemId")
                                            : QStringLiteral("no view");
        }
    }
    static QString baseColour(QObject *controller)
    {
        // For a playlist or the rotation the base controller is the gallery, so the colour is
        // taken from the view inside it. No view gives an empty string.
        if (auto *gallery = qobject_cast<GalleryItems *>(controller))
            controller = gallery->baseController();
        return controller ? controller->objectName() : QString();
    }
    // The leading :: is needed: inside the class the plain name would find this member and not the
    // free function.
    std::vector<PlaybackEventPtr> eventsOf(const QString &contentId) { return ::eventsOf(*m_tracker, contentId); }

private Q_SLOTS:
    void initTestCase()
    {
        // The zone has to be in place before the first local time is worked out, as at() and the
        // schedule's windows use local time. tzset() makes the C library read the variable again.
        qputenv("TZ", "UTC");
        tzset();
        // Sends standard locations to test directories, away from the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_qmlDir.isValid());
        const QUrl probe = writeProbeView(m_qmlDir.path());
        QVERIFY(!probe.isEmpty());
        ContentViewRegistry &registry = ContentViewRegistry::instance();
        registry.registerView(QStringLiteral("playlist"), galleryItemsView());
        ContentViewType probeView;
        probeView.component = probe;
        // The probe notes where its environment says the picture plays from, at every build.
        const auto note = [](QObject *view, const ContentArgs &args) {
            // An object without a colour gets "#000000".
            view->setObjectName(QString::fromStdString(args.object.value("colour", std::string("#000000"))));
            if (args.environment) {
                // waitFor() runs an event loop until the answer is there, so the view is complete
                // when the note returns.
                const std::optional<QString> location =
                    QCoro::waitFor(args.environment->getElementData(args.object, args.objectType));
                // A view asks again when it opens again: the answer must not change.
                const std::optional<QString> again =
                    QCoro::waitFor(args.environment->getElementData(args.object, args.objectType));
                // No answer is stored as an empty location.
                view->setProperty("location", location.value_or(QString()));
                // Overwrites the colour, so any comparison of colours fails with this text instead
                // of passing unnoticed.
                if (location != again)
                    view->setObjectName(QStringLiteral("location changed between two asks"));
            }
        };
        // Takes its own copy of note, because the registry calls this long after initTestCase()
        // has returned.
        probeView.create = [note](const ContentArgs &args) {
            auto *view = new QObject;
            note(view, args);
            return view;
        };
        // An update runs the same note on the existing object, so an item edited in place changes
        // its colour while the controller stays the same.
        probeView.update = note;
        registry.registerView(QStringLiteral("media"), probeView);
        // Playlists show their media items through the same probe.
        GalleryItems::setMediaView(probeView);
    }

    // Qt Test calls this before each test function and each data row. If a check in it fails, it
    // returns early and the test itself is not run.
    void init()
    {
        // Monday 08:30, inside the 08:00 to 09:00 windows used by many tests. Tests that need
        // another moment set the clock before they call show().
        QVERIFY(m_world.setUp(at(1, "08:30:00")));
        m_world.startDayFile();
        m_server = std::make_unique<FakeManagementServer>();
        // The server has to listen first, since its port is saved for the player a few lines
        // below.
        QVERIFY(m_server->listen());
        // A file written to the static directory is served under /media: static/soon.png answers
        // /media/soon.png.
        m_server->setStaticDir(m_world.path(QStringLiteral("static")), QStringLiteral("/media"));
        m_world.openStores();
        m_world.saveServer(m_server->port());
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        IdentityManager::setInstance(m_world.ids.get());
        Clock::setInstance(m_world.clock.get());
        m_events =
            std::make_unique<NotificationService>(m_world.prefs.get(), m_world.ids.get(), [] { return QString(); });
        NotificationService::setInstance(m_events.get());
        m_cache = std::make_unique<AssetManager>(cacheOptions(m_world, *m_server));
        QCoro::waitFor(m_cache->initialize());
        // Galleries get a NoCache from this factory, while the schedule player is given the real
        // asset manager on the next line.
        GalleryItems::setServices({m_world.clock.get(), [] { return std::make_shared<NoCache>(); }});
        ScheduleWidget::setServices({m_world.clock.get(), m_cache.get()});
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        m_tracker = std::make_unique<SessionTracker>(trackerDependencies(m_world, m_store.get()));
        QCoro::waitFor(m_tracker->initialize(std::nullopt, QString(), QString(), QString()));
        // Comes last, as the players it will hold use the clock, the cache and the tracker made
        // above.
        m_stage = std::make_unique<ContentStage>(kStage);
        // Anything left undrawn grabs as white, so it cannot pass for the red or green that the
        // tests look for.
        m_stage->window().setColor(Qt::white);
    }
    // Runs after each test or data row, failed ones included. Users go before what they use:
    // stage, tracker, store, cache, notifications, server and finally the world with its clock and
    // ids.
    void cleanup()
    {
        m_stage.reset();
        // Objects handed to deleteLater() die only when this event is delivered. Sending it now
        // destroys them while the clock, cache and tracker they may still reach exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The services and instances are plain pointers, so they are cleared before the objects
        // behind them are destroyed.
        ScheduleWidget::setServices({});
        GalleryItems::setServices({});
        Clock::setInstance(nullptr);
        IdentityManager::setInstance(nullptr);
        m_tracker.reset();
        m_store.reset();
        m_cache.reset();
        NotificationService::setInstance(nullptr);
        m_events.reset();
        m_server.reset();
        m_world.tearDown();
    }

    // One schedule over a week: what shows at each moment, and when a window's start or end
    // reaches the screen (the boundary timer at once, the periodic check within its ticks).
    void aWeekOfMoments_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("runMs");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("changedAt"); // "" when nothing changes after the start

        // Times in the last column follow from the start. With the rotation on screen a new window
        // shows 10 s after the start: 07:59:55 gives 08:00:05. With an item on screen a check
        // finds the change after 5 s: 11:59:58 gives 12:00:03. A window's end has a timer and is
        // expected on the second.
        const auto row = [](const char *name, QDateTime start, int runMs, const char *shows, const char *changedAt) {
            QTest::newRow(name) << start << runMs << QString::fromLatin1(shows) << QString::fromLatin1(changedAt);
        };
        row("weekday morning window", at(1, "08:30:00"), 2000, "morning", "");
        row("window's end ends it at once", at(1, "08:59:50"), 15000, "rotation", "09:00:00");
        row("window's start found by the next check", at(1, "07:59:55"), 15000, "morning", "08:00:05");
        row("nothing dated or weekly: the rotation", at(2, "12:00:00"), 2000, "rotation", "");
        row("dated beats weekly", at(3, "08:40:00"), 2000, "dated", "");
        // The "morning" item shows first. At 08:30:00 exactly the dated range does not count yet,
        // so the check 5 s later brings it in.
        row("dated range starts strictly after its bound", at(3, "08:30:00"), 7000, "dated", "08:30:05");
        row("dated range's end found by the check", at(3, "11:59:58"), 10000, "rotation", "12:00:03");
        // Friday 01:00 belongs to the window that opened on Thursday at 22:00.
        row("window across midnight, after midnight", at(5, "01:00:00"), 2000, "night", "");
        row("window across midnight ends at its end", at(5, "01:59:50"), 15000, "rotation", "02:00:00");
        row("window across midnight starts in the evening", at(4, "21:59:58"), 15000, "night", "22:00:08");
        // From Friday 22:00 the "night" item shows. After midnight both items are active, and
        // "saturday" is expected because it comes first in the list.
        row("new weekday found by the check", at(5, "23:59:58"), 10000, "saturday", "00:00:03");
        // An item without time ranges ends with its day. On Sunday at 00:00 the window from 22:00
        // to 2:00 is still open, so "night" follows at once.
        row("all-day window ends at midnight", at(6, "23:59:58"), 10000, "night", "00:00:00");
        row("sunday afternoon", at(7, "15:00:00"), 2000, "rotation", "");
    }
    void aWeekOfMoments()
    {
        QFETCH(QDateTime, start);
        QFETCH(int, runMs);
        QFETCH(QString, shows);
        QFETCH(QString, changedAt);
        OrderedJson r1 = item("r1", 0, media("r1", "#00ff00"), 10);
        OrderedJson r2 = item("r2", 0, media("r2", "#ffff00"), 10);
        // The order matters where two weekly items are active together: "saturday" stands before
        // "night". The dated item lies on Wednesday 14 January from 08:30 to 12:00, across the end
        // of the "morning" window.
        const OrderedJson week = schedule({
            dated("dated", "2026-01-14T08:30:00", "2026-01-14T12:00:00"),
            weekly("morning", OrderedJson::array({1, 2, 3, 4, 5}), OrderedJson::array({window("08:00", "09:00")})),
            weekly("saturday", OrderedJson::array({6}), OrderedJson::array()),
            weekly("night", OrderedJson::array(), OrderedJson::array({window("22:00", "2:00")})),
            r1,
            r2,
        });
        // Set before show(), so the first choice of an item is made at the row's own time.
        m_world.clock->setWallTime(start);
        ScheduleWidget *player = show(week);
        QVERIFY(player);
        const QDateTime shownAtStart = m_lastChange;
        run(runMs);
        QCOMPARE(shown(player), shows);
        if (changedAt.isEmpty()) {
            QCOMPARE(m_lastChange, shownAtStart);
        } else {
            // Only the time of day is compared, as the rows give no date. 300 ms leaves room for
            // one 250 ms step. For 00:00:00 a change just before midnight would count as almost a
            // day off and fail.
            const QTime expected = QTime::fromString(changedAt, "HH:mm:ss");
            QVERIFY2(qAbs(expected.msecsTo(m_lastChange.time())) < 300, qPrintable(m_lastChange.toString()));
        }
    }

    // A shown item repeats pass after pass: its first record ends after 29.75 s, each further one
    // after 29.25 s, under the schedule's record.
    void passesAreRecordedOneByOne()
    {
        ScheduleWidget *player =
            show(schedule({weekly("tpl", OrderedJson::array(), OrderedJson::array(), /*seconds*/ 30)}));
        QVERIFY(player);
        const QDateTime start = m_world.clock->now();
        run(120000);
        const auto passes = eventsOf(QStringLiteral("tpl"));
        // For 30 s: 29750, then 29250 more each time, giving 59000, 88250 and 117500. The next
        // pass would start at 146750, after the 120 s run, so there are five and only the last is
        // open.
        const QList<qint64> expected = {0, 29750, 59000, 88250, 117500};
        QCOMPARE(passes.size(), size_t(expected.size()));
        for (int i = 0; i < expected.size(); ++i) {
            const PlaybackEventPtr &pass = passes[size_t(i)];
            QVERIFY2(qAbs(start.msecsTo(pass->startTime) - expected[i]) <= 250,
                     qPrintable(QStringLiteral("pass %1 at %2").arg(i).arg(start.msecsTo(pass->startTime))));
            QCOMPARE(pass->parentContentId, std::optional<QString>(QStringLiteral("S1")));
            QCOMPARE(pass->parentContentType, std::optional<QString>(QStringLiteral("schedule")));
            QCOMPARE(pass->isOpen(), i == expected.size() - 1);
        }
        const auto scheduleRecords = eventsOf(QStringLiteral("S1"));
        QCOMPARE(scheduleRecords.size(), size_t(1));
        QVERIFY(scheduleRecords[0]->isOpen());
    }

    // An item that comes back is a new appearance with a record of its own, whatever showed in
    // between; coming back to the first item chosen completes a cycle of the schedule, whose
    // record ends and starts again.
    void returningItemIsRecordedAgain_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("another item") << QStringLiteral("other");
        QTest::newRow("the rotation") << QStringLiteral("rotation");
        QTest::newRow("nothing active") << QStringLiteral("nothing");
    }
    void returningItemIsRecordedAgain()
    {
        QFETCH(QString, between);
        // A is active from 08:00 to 08:10 and again from 08:20 to 08:30. The rows fill the ten
        // minutes between with B, with a rotation item or with nothing.
        std::vector<OrderedJson> items = {weekly(
            "A", OrderedJson::array(), OrderedJson::array({window("08:00", "08:10"), window("08:20", "08:30")}))};
        if (between == QLatin1String("other"))
            items.push_back(dated("B", "2026-01-12T08:10:00", "2026-01-12T08:20:00"));
        if (between == QLatin1String("rotation"))
            items.push_back(item("r", 0, media("r", "#00ff00")));
        // From 08:05 the first run ends at 08:15, in the gap, and the second at 08:25, in A's
        // second window.
        m_world.clock->setWallTime(at(1, "08:05:00"));
        ScheduleWidget *player = show(schedule(items));
        QVERIFY(player);
        run(10 * 60 * 1000, 1000);
        QCOMPARE(shown(player), between == QLatin1String("other")      ? QStringLiteral("B")
                                : between == QLatin1String("rotation") ? QStringLiteral("rotation")
                                                                       : QStringLiteral("black"));
        run(10 * 60 * 1000, 1000);
        QCOMPARE(shown(player), QStringLiteral("A"));
        const auto appearances = eventsOf(QStringLiteral("A"));
        QCOMPARE(appearances.size(), size_t(2));
        QVERIFY(!appearances[0]->isOpen());
        QVERIFY(appearances[1]->isOpen());
        // A was the first item chosen, so its single return makes one cycle: the schedule's first
        // record is closed and a second one is open.
        QCOMPARE(player->completedCycles(), 1);
        const auto cycles = eventsOf(QStringLiteral("S1"));
        QCOMPARE(cycles.size(), size_t(2));
        QVERIFY(!cycles[0]->isOpen());
        QVERIFY(cycles[1]->isOpen());
    }

    // The schedule emptied while an item shows: the screen goes black, the item's record ends and
    // neither its pass nor its window timer runs on. Filled again, the item is a new appearance.
    void emptiedScheduleEndsTheShownItem()
    {
        // With no days and no ranges the item is active all day, yet it has a boundary timer,
        // since its window ends at midnight.
        const OrderedJson full = schedule({weekly("A", OrderedJson::array(), OrderedJson::array(), 30)});
        ScheduleWidget *player = show(full);
        QVERIFY(player);
        run(2000);
        QVERIFY(player->passTimerActive());
        QVERIFY(player->boundaryTimerActive());
        // Same key, so the same player is emptied and the pointer held above stays valid.
        show(schedule({}));
        // Longer than the 5 s after which a check sees a change while an item shows.
        run(6000);
        QCOMPARE(shown(player), QStringLiteral("black"));
        QVERIFY(!player->passTimerActive());
        QVERIFY(!player->boundaryTimerActive());
        QCOMPARE(eventsOf(QStringLiteral("A")).size(), size_t(1));
        QVERIFY(!eventsOf(QStringLiteral("A"))[0]->isOpen());
        // Twice the item's 30 s: a pass timer still running would have left further records by
        // now.
        run(60000);
        QCOMPARE(eventsOf(QStringLiteral("A")).size(), size_t(1));

        show(full);
        // Longer than the 10 s that a check may take when no item shows.
        run(11000);
        QCOMPARE(shown(player), QStringLiteral("A"));
        QCOMPARE(eventsOf(QStringLiteral("A")).size(), size_t(2));
        QVERIFY(eventsOf(QStringLiteral("A"))[1]->isOpen());
    }

    // A nested playlist edited in place (same id, same number of entries) and the rotation's items
    // edited in place play their new entries; the same content again leaves playback alone.
    void editedInPlaceRestartsEqualDoesNot_data()
    {
        QTest::addColumn<bool>("rotation");
        QTest::newRow("nested playlist item") << false;
        QTest::newRow("rotation") << true;
    }
    void editedInPlaceRestartsEqualDoesNot()
    {
        QFETCH(bool, rotation);
        // Both rotation items get the same colour, so the result does not depend on which of them
        // is on screen.
        const auto make = [rotation](const char *colour) {
            if (rotation)
                return schedule({item("r1", 0, media("r1", colour)), item("r2", 0, media("r2", colour))});
            OrderedJson nested = item("pl", 1, playlistObject(colour), 3600, "playlist");
            return schedule({nested});
        };
        ScheduleWidget *player = show(make("#ff0000"));
        QVERIFY(player);
        run(3000, 16);
        QObject *base = player->baseController();
        // Holds for both rows: a playlist item and the rotation are each shown by a GalleryItems.
        auto *gallery = qobject_cast<GalleryItems *>(base);
        QVERIFY(gallery);
        QCOMPARE(baseColour(gallery), QStringLiteral("#ff0000"));
        const int token = gallery->transitionToken();

        show(make("#ff0000"));
        // The playlist's only entry lasts 5 s, so this run also covers its repeats, which must not
        // move the token.
        run(11000, 16);
        QCOMPARE(player->baseController(), base);
        QCOMPARE(gallery->transitionToken(), token);

        show(make("#0000ff"));
        run(11000, 16);
        // The edit is taken over by the gallery already there. The risen token and the new colour
        // prove that it started its new entries.
        QCOMPARE(player->baseController(), base);
        QVERIFY(gallery->transitionToken() > token);
        QCOMPARE(baseColour(gallery), QStringLiteral("#0000ff"));
    }

    // A widget shows its view (a clock the neutral placeholder naming it) for its time and is recorded
    // pass by pass like any other item; a YouTube player that does not loop gets a fresh view faded in.
    void widgetsShowThePlaceholder_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("freshView");
        QTest::newRow("product catalogue") << QStringLiteral("productcatalog") << false;
        QTest::newRow("youtube without loop") << QStringLiteral("youtube") << true;
    }
    void widgetsShowThePlaceholder()
    {
        QFETCH(QString, type);
        QFETCH(bool, freshView);
        OrderedJson object = OrderedJson::object();
        object["type"] = type.toStdString();
        // Records of a widget are looked up under this id and not under the schedule item's id
        // "w".
        object["publishedRefId"] = "W1";
        OrderedJson widget = item("w", 1, object, 20, "widget");
        ScheduleWidget *player = show(schedule({widget}));
        QVERIFY(player);
        run(1000);
        QObject *placeholder = player->baseController();
        if (auto *panel = qobject_cast<ContentPlaceholder *>(placeholder))
            QCOMPARE(panel->objectType(), type);
        else
            QVERIFY(type == QLatin1String("youtube") && qobject_cast<YoutubePlaylistPlayer *>(placeholder));
        QCOMPARE(eventsOf(QStringLiteral("W1")).size(), size_t(1));

        // 1000 ms have run already, so this stops at 19750 ms, right where the first pass of a 20
        // s item ends. The incoming view is caught before its fade is over.
        run(18750); // the first pass ends at 19.75 s
        QVERIFY(!eventsOf(QStringLiteral("W1"))[0]->isOpen());
        QCOMPARE(player->state(), freshView ? ScheduleWidget::State::crossfading : ScheduleWidget::State::showing);
        QObject *incoming = player->incomingController();
        // A widget that repeats in its old view has no incoming controller; only the fresh view of
        // the YouTube row gives one.
        QCOMPARE(incoming != nullptr, freshView);
        run(1500); // 400 ms before the fade, 500 ms of fade
        QCOMPARE(player->state(), ScheduleWidget::State::showing);
        // After the fade the incoming controller has become the base one. Without a fresh view the
        // first controller must still be there.
        QCOMPARE(player->baseController() != placeholder, freshView);
        if (freshView)
            QCOMPARE(player->baseController(), incoming);
        QVERIFY(player->passTimerActive());
        const auto passes = eventsOf(QStringLiteral("W1"));
        QCOMPARE(passes.size(), size_t(2));
        QVERIFY(passes[1]->isOpen());
    }

    // A news item's view is made once for the item: the schedule's checks and passes do not build it
    // again (no query per check); the item edited in place makes it start over with the new settings.
    void newsItemQueriesOncePerBuild()
    {
        const QString path = QStringLiteral("/gateway/widgets/news-main/partners/mediastack/query");
        m_world.ids->save_CompanyId(QStringLiteral("c-1"));
        m_server->setRoute("POST", path,
                           FakeResponse::json(json("{'data': {'news': {'data': [{'url': 'https://a'}]}}}")));
        OrderedJson object = json("{'type': 'news', 'publishedRefId': 'N1', 'config': {'language': 'en'}}");
        ScheduleWidget *player = show(schedule({item("n", 1, object, 20, "widget")}));
        QVERIFY(player);
        run(1000);
        auto *news = qobject_cast<NewsWidget *>(player->baseController());
        QVERIFY(news);
        // The answer arrives through the real event loop, not on the test clock, so the mode has
        // to be waited for.
        QTRY_COMPARE(news->mode(), NewsWidget::Mode::Slides);
        run(120000); // six passes of the item and many checks
        QCOMPARE(player->baseController(), news);
        QCOMPARE(m_server->requests("POST", path).size(), 1);

        // Only the settings change; item id, widget type and publishedRefId stay, so this counts
        // as an edit and not as a new item.
        object["config"]["language"] = "de";
        show(schedule({item("n", 1, object, 20, "widget")}));
        run(60000);
        // The widget object survives the edit. The total of two requests is then one for the first
        // build and one for the new settings.
        QCOMPARE(player->baseController(), news);
        QTRY_COMPARE(m_server->requests("POST", path).size(), 2);
        QCOMPARE(m_server->requests("POST", path).last().json()["parameters"]["language"], OrderedJson("de"));
    }

    // What each kind of item shows: the widget table decides between the neutral view naming a
    // widget and the unsupported text; other object types give the error view.
    void itemKindsChooseTheirViews_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("shows"); // the placeholder's type or the message
        const auto row = [](const char *name, const char *item, const char *component, const char *shows) {
            QTest::newRow(name) << QString::fromUtf8(item) << QString::fromUtf8(component) << QString::fromUtf8(shows);
        };
        row("clock", "{'objectType': 'widget', 'assignedObject': {'type': 'clock'}}", "ClockView.qml", "");
        row("counter", "{'objectType': 'widget', 'assignedObject': {'type': 'counter'}}", "CountdownView.qml", "");
        row("weather", "{'objectType': 'widget', 'assignedObject': {'type': 'weather'}}", "WeatherView.qml", "");
        row("product catalogue", "{'objectType': 'widget', 'assignedObject': {'type': 'productcatalog'}}",
            "ContentPlaceholder.qml", "productcatalog");
        row("curved loop",
            "{'objectType': 'widget', 'assignedObject': {'type': 'animatedtext', 'config': "
            "{'animationVariant': 'curvedLoop'}}}",
            "AnimatedTextView.qml", "");
        // The type is missing, so the message ends right after the colon and the space.
        row("widget without a type", "{'objectType': 'widget', 'assignedObject': {}}", "WidgetMessage.qml",
            "Unsupported widget type: ");
        row("table widget", "{'objectType': 'widget', 'assignedObject': {'type': 'table'}}", "WidgetMessage.qml",
            "Unsupported widget type: table");
        // For animated text the widget type alone does not decide: the variant is checked too and
        // gets a message of its own.
        row("unknown animation",
            "{'objectType': 'widget', 'assignedObject': {'type': 'animatedtext', 'config': "
            "{'animationVariant': 'wobble'}}}",
            "WidgetMessage.qml", "Unsupported animation variant: wobble");
        row("no object", "{'objectType': 'media'}", "ScheduleErrorView.qml", "No content assigned to schedule item");
        row("schedule in a schedule", "{'objectType': 'schedule', 'assignedObject': {}}", "ScheduleErrorView.qml",
            "Unknown content type: schedule");
        row("media", "{'objectType': 'media', 'assignedObject': {'contentType': 'image/png'}}", "ScheduleMediaView.qml",
            "");
        row("template", "{'objectType': 'template', 'assignedObject': {}}", "TemplateView.qml", "");
    }
    void itemKindsChooseTheirViews()
    {
        QFETCH(QString, item);
        QFETCH(QString, component);
        QFETCH(QString, shows);
        ContentArgs args;
        // Fills args as well as returning the type, so it has to run before create(), which reads
        // them.
        const ContentViewType type = scheduleItemViewType(json(item.toUtf8().constData()), args);
        // Only the last part of the URL is compared, whichever module the component comes from.
        QCOMPARE(type.component.fileName(), component);
        // No slot takes the controller over here, so the test owns and deletes it.
        std::unique_ptr<QObject> controller(type.create(args));
        if (auto *placeholder = qobject_cast<ContentPlaceholder *>(controller.get()))
            QCOMPARE(placeholder->objectType(), shows);
        else if (auto *message = qobject_cast<PlaylistErrorMessage *>(controller.get()))
            QCOMPARE(message->message(), shows);
        else if (auto *widgetMessage = qobject_cast<WidgetMessage *>(controller.get()))
            QCOMPARE(widgetMessage->message(), shows);
        else
            QVERIFY(shows.isEmpty());
    }

    // A template item fills the player's area whatever its ratio, draws its elements in list order
    // (not by zIndex) and stands on its hex background colour.
    void templateFillsTheArea()
    {
        // "top" comes first although its zIndex is higher; sorting by zIndex from low to high
        // would swap the two keys checked below.
        OrderedJson object =
            json("{'templateId': 'T', 'screenSettings': {'aspectRatio': '9:16', "
                 "'backgroundColor': '#00FF00'}, 'templateElements': ["
                 "{'templateElementId': 'top', 'elementType': 'text', 'elementData': {'zIndex': 9}},"
                 "{'templateElementId': 'low', 'elementType': 'text', 'elementData': {'zIndex': 1}}]}");
        ScheduleWidget *player = show(schedule({item("t", 1, object, 3600, "template")}));
        QVERIFY(player);
        run(500);
        auto *content = qobject_cast<TemplateContent *>(player->baseController());
        QVERIFY(content);
        QVERIFY(content->stretch());
        QCOMPARE(content->elementKeys(),
                 QStringList({QStringLiteral("template_element_top"), QStringLiteral("template_element_low")}));
        const QImage frame = m_stage->grab();
        // The corner lies outside a 9:16 box: green only when the canvas fills the area.
        QCOMPARE(frame.pixelColor(2, 2), QColor(Qt::green));
    }

    // A media item not yet cached plays from the server at once; when the cache's download of its
    // file finishes, the item is rebuilt on the local file.
    void aFinishedDownloadMovesTheItemToItsFile()
    {
        // The delay of 1500 ms leaves time to see the server's address as the source before the
        // file can be there.
        ScheduleWidget *player = showServedPicture("late", solidPng(Qt::red, QSize(4, 4)), 1500);
        QVERIFY(player);
        // Asks for the base controller on each call, since the rebuilt item may have another one.
        const auto source = [player] {
            auto *media = qobject_cast<ScheduleMediaView *>(player->baseController());
            return media ? media->choice().imageSource : QString();
        };
        QCOMPARE(source(), m_server->url(QStringLiteral("/media/late.png")).toString());
        // Each try moves the test clock by 100 ms and then lets real events through. The download
        // needs the second and the player's reaction the first, so neither alone would get there.
        QTRY_VERIFY_WITH_TIMEOUT((run(100), !source().startsWith(QLatin1String("http"))), 10000);
        QVERIFY2(QFileInfo::exists(source()), qPrintable(source()));
        QCOMPARE(shown(player), QStringLiteral("late"));
    }

    // A picture that cannot be decoded shows the fallback picture, from the server and again from
    // its cached file, and says which of the two failed.
    void aBrokenPictureShowsTheFallbackFromServerAndFile()
    {
        ScheduleWidget *player = showServedPicture("broken", QByteArrayLiteral("not a picture"), 300);
        QVERIFY(player);
        // Null until the item's media view has an ImageView as its child, which is why the
        // conditions below test it first.
        const auto image = [player] {
            auto *media = qobject_cast<ScheduleMediaView *>(player->baseController());
            return media ? qobject_cast<ImageView *>(media->child()) : nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT((run(100), image() && image()->showsFallback()), 10000);
        QVERIFY(m_world.logText().contains(
            QStringLiteral("❌ Error loading network image in schedule: Unsupported image format, level: 3")));
        // A fallback alone proves nothing here, as the server's copy showed one already. The
        // location must have left http before the second failure counts.
        QTRY_VERIFY_WITH_TIMEOUT(
            (run(100), image() && !image()->location().startsWith(QLatin1String("http")) && image()->showsFallback()),
            10000);
        QVERIFY(m_world.logText().contains(
            QStringLiteral("❌ Error loading local file: Unsupported image format, level: 3")));
        QCOMPARE(shown(player), QStringLiteral("broken"));
    }

    // The schedule re-sent with no items and, 8 s later, in full again while its picture's window is
    // open, as the server does: the empty assignment's sweep removes the picture's cached file
    // meanwhile. The item that is recorded again is drawn again, not left on a picture that
    // cannot load.
    void aReturningPictureIsDrawnAfterItsFileWasSwept_data()
    {
        QTest::addColumn<bool>("republished");
        QTest::newRow("same player") << false;
        QTest::newRow("each re-send published anew") << true;
    }
    void aReturningPictureIsDrawnAfterItsFileWasSwept()
    {
        QFETCH(bool, republished);
        const OrderedJson full = servedPictureSchedule("back", solidPng(Qt::red, QSize(8, 8)), 0);
        // Goes through m_watched because a republished schedule replaces the player, and a pointer
        // kept from the first show() would dangle.
        const auto media = [this] {
            ScheduleWidget *player = m_watched;
            return player ? qobject_cast<ScheduleMediaView *>(player->baseController()) : nullptr;
        };
        const auto picture = [&]() -> ImageView * {
            return media() ? qobject_cast<ImageView *>(media()->child()) : nullptr;
        };
        // True only for clear red: the black of an empty schedule has too little red and the white
        // window too much green.
        const auto drawnRed = [this] {
            const QColor c = m_stage->grab().pixelColor(kStage.width() / 2, kStage.height() / 2);
            return c.red() > 200 && c.green() < 60 && c.blue() < 60;
        };
        // The task is kept and awaited at the end, so the download goes on while the schedule
        // plays.
        QCoro::Task<> pending = m_cache->syncAssignmentAssets(full, QStringLiteral("test"));
        QVERIFY(show(full, QStringLiteral("schedule_ref1")));
        QTRY_VERIFY_WITH_TIMEOUT((run(100), picture() && !picture()->location().startsWith(QLatin1String("http"))),
                                 10000);
        // The path is remembered, as the view is gone by the time the file's removal is checked.
        const QString file = picture()->location();
        QTRY_VERIFY_WITH_TIMEOUT((run(100), drawnRed()), 5000);

        // Re-sent empty: black; its sweep, 8 s on, removes the picture's file.
        const OrderedJson empty = schedule({});
        QCoro::Task<> sweep = m_cache->syncAssignmentAssets(empty, QStringLiteral("test"));
        // Either the same player is emptied, or a new key brings in a new player that starts out
        // empty.
        show(empty, republished ? QStringLiteral("schedule_ref2") : QStringLiteral("schedule_ref1"));
        QTRY_VERIFY_WITH_TIMEOUT((run(250), !QFileInfo::exists(file)), 15000);
        QCOMPARE(shown(m_watched), QStringLiteral("black"));
        QCOMPARE(eventsOf(QStringLiteral("back")).size(), size_t(1));

        // In full again, within the window: recorded again and drawn again.
        QCoro::Task<> again = m_cache->syncAssignmentAssets(full, QStringLiteral("test"));
        ScheduleWidget *player =
            show(full, republished ? QStringLiteral("schedule_ref3") : QStringLiteral("schedule_ref1"));
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT((run(250), shown(player) == QLatin1String("back")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT((run(100), picture() && !picture()->picture().isNull() && !picture()->showsFallback()),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT((run(100), drawnRed()), 5000);
        // The number of appearances is left open; what counts is that the newest record is still
        // running.
        const auto appearances = eventsOf(QStringLiteral("back"));
        QVERIFY(!appearances.empty());
        QVERIFY(appearances.back()->isOpen());
        // This is how the message for a failed local picture begins, so opening the swept path
        // would show up here.
        QVERIFY(!m_world.logText().contains(QStringLiteral("❌ Error loading local file")));
        // It settles on a new local copy.
        QTRY_VERIFY_WITH_TIMEOUT((run(100), picture() && !picture()->location().startsWith(QLatin1String("http")) &&
                                                QFileInfo::exists(picture()->location()) &&
                                                !picture()->showsFallback()),
                                 10000);
        QVERIFY(drawnRed());
        // waitFor() does not move the test clock. A task still waiting for the prune delay on that
        // clock has to get past it first, or the waits below would not end.
        run(AssetManager::kPruneDelayMs + 1000);
        QCoro::waitFor(std::move(pending));
        QCoro::waitFor(std::move(sweep));
        QCoro::waitFor(std::move(again));
    }

    // An item that starts within five minutes is fetched before it starts and then plays from the
    // local file; until then the media cache had never been asked for it.
    void upcomingItemIsFetchedBeforeItsStart()
    {
        // The file has to be in the static directory before the item is added, since the server
        // takes it from there.
        QVERIFY(writeFile(m_world.path(QStringLiteral("static/soon.png")), solidPng(Qt::red, QSize(4, 4))));
        // Four minutes before the item's window opens, so it is within the five minutes from the
        // start.
        m_world.clock->setWallTime(at(1, "07:56:00"));
        ScheduleWidget *player = show(schedule({item("r", 0, media("r", "#00ff00"), 10)}));
        QVERIFY(player);
        run(2000);
        QCOMPARE(m_server->requests("GET", QStringLiteral("/media/soon.png")).size(), 0);
        // Added after the eager pass: only the preparation of upcoming items can fetch it.
        OrderedJson soon = weekly("soon", OrderedJson::array(), OrderedJson::array({window("08:00", "09:00")}));
        // The default key again, so the running player gets the extra item and its preloader can
        // be watched through the same pointer.
        show(schedule({item("r", 0, media("r", "#00ff00"), 10), soon}));
        QTRY_VERIFY_WITH_TIMEOUT(
            (run(1000), player->preloader().state().resolvedMediaPaths.contains(QStringLiteral("/media/soon.png"))),
            10000);
        // Guards the point of the test: had the clock reached 08:00 during the wait, the file
        // might have been fetched because the item was showing.
        QVERIFY(m_world.clock->now() < at(1, "08:00:00"));
        QCOMPARE(m_server->requests("GET", QStringLiteral("/media/soon.png")).size(), 1);

        // The check may take 10 s to find the open window while the rotation shows, so the run
        // goes to 08:00:12.
        run(m_world.clock->now().msecsTo(at(1, "08:00:12")), 1000);
        QCOMPARE(shown(player), QStringLiteral("soon"));
        auto *media = qobject_cast<ScheduleMediaView *>(player->baseController());
        QVERIFY(media);
        const QString location = media->choice().imageSource;
        QVERIFY2(!location.startsWith(QLatin1String("http")) && QFileInfo::exists(location), qPrintable(location));
    }
};

// The class is declared in a .cpp file, so the moc file has to be included after it; the test
// functions are found through its meta-object.
QTEST_MAIN(TestSchedulePlayer)
#include "tst_scheduleplayer.moc"
