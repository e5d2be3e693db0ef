// The news card against the fake management server's gateway route, on the test clock: its query, its
// slides and their cross-fade, the retries after failures, pictures and their fallbacks on screen,
// replies that come too late, and the key a player shows it under.
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>

#include <ctime>
#include <memory>

#include "base/qmlmodule.h"
#include "base/rendercounters.h"
#include "core/appconfig.h"
#include "core/appstate.h"
#include "fakes/contentstage.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "render/serverwidgetviews.h"
#include "serverwidgets/newswidget.h"

PLAYER_IMPORT_QML_MODULE(Serverwidgets);

using Json = nlohmann::ordered_json;

// Lets Json values stand in the test-data columns below, where QFETCH takes them out by type.
Q_DECLARE_METATYPE(Json)

namespace {

// Both the route set on the fake server and the filter that counts queries, so the two cannot
// drift apart.
const QString kPath = QStringLiteral("/gateway/widgets/news-main/partners/mediastack/query");

// The smallest article the tests need. It has no image and no publication time; tests that look at
// those add the members themselves.
Json article(const QString &url, const QString &title = QStringLiteral("A title"))
{
    return Json{{"url", url.toStdString()}, {"title", title.toStdString()}, {"source", "Daily"}};
}

// Wraps a list the way the gateway nests it, under data, news, data. Callers pass
// Json::array({...}) explicitly, because plain braces around pairs would turn into an object.
Json reply(const Json &articles)
{
    return Json{{"data", {{"news", {{"data", articles}}}}}};
}

// A null layoutConfig leaves the member out altogether, so a test can tell an absent layout from
// one holding bad text.
Json widgetObject(const Json &config, const Json &layoutConfig = nullptr)
{
    Json object{{"type", "news"}, {"config", config}};
    if (!layoutConfig.is_null())
        object["layoutConfig"] = layoutConfig;
    return object;
}

// A one-coloured picture with its content type, so that a single sampled pixel tells which picture
// is on screen.
FakeResponse png(const QColor &colour)
{
    FakeResponse response;
    response.body = solidPng(colour, QSize(80, 60));
    response.headers = {{"Content-Type", "image/png"}};
    return response;
}

// Compares channel by channel with a tolerance of 11 and ignores alpha: for 200, 200, 200 values
// from 189 to 211 pass.
bool near(QRgb pixel, const QColor &colour)
{
    return qAbs(qRed(pixel) - colour.red()) < 12 && qAbs(qGreen(pixel) - colour.green()) < 12 &&
           qAbs(qBlue(pixel) - colour.blue()) < 12;
}

} // namespace

// Two kinds of time meet in these tests. Timers of the widget (slides, fade, retries, refresh) run
// on the test clock and fire inside advance(), so their effects are checked at once. Queries and
// pictures go over a real connection to the fake server and need the event loop, so their effects
// are awaited with the QTRY macros. Advancing the clock before a reply has been handled would
// measure a retry from the wrong moment.
class TestNewsWidget : public QObject {
    Q_OBJECT
    TestWorld world;
    // Made anew by init() for each test and each data row, so request counts start at zero and no
    // route is left over from the row before.
    std::unique_ptr<FakeManagementServer> server;

    // Counts queries when the server has received them, which is before the widget has handled the
    // reply; tests that need the outcome also wait for loading() to end or for the mode.
    int queries() const { return static_cast<int>(server->requests("POST", kPath).size()); }

    // Advances the clock and waits until a query it started has come back.
    void advanceTo(qint64 &now, qint64 to, NewsWidget &widget)
    {
        // The target is absolute, in milliseconds since the caller's start, and now is carried
        // along by reference. With now at 120000 a target of 359000 moves the clock by 239000.
        world.clock->advance(to - now);
        now = to;
        QTRY_VERIFY(!widget.loading());
    }

    // Writes the settings to a file in the test's own directory and loads them as the player
    // would. A true result from load fails the test. init() and cleanup() reset the settings, so
    // they do not reach the next row.
    void useConfig(const Json &config)
    {
        const QString file = world.path(QStringLiteral("config.json"));
        QVERIFY(writeFile(file, QByteArray::fromStdString(config.dump())));
        QVERIFY(!AppConfig::load(file));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Dates are counted in a zone with daylight-saving changes.
        qputenv("TZ", "Europe/Berlin");
        // The C library takes over the changed TZ here; without it the date rows below would
        // depend on the zone of the machine.
        tzset();
        // Has to come before the first QQuickWindow is made. The software renderer draws without a
        // GPU, which the pixel checks on grabbed frames can then rely on.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // The environment can name the source tree; otherwise it is found two directories above
        // this source file. The packaged picture is read from there, not from an installation.
        QString source = qEnvironmentVariable("PLAYER_SOURCE_DIR");
        if (source.isEmpty())
            source = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../.."));
        // A static setting, made once for the whole run. The picture rows expect grey 200, 200,
        // 200 from this file at the sampled pixel.
        NewsWidget::setFallbackPicturePath(source + QStringLiteral("/assets/images/default.png"));
    }

    void init()
    {
        // The order matters: the stores are opened before the identity manager is handed out, and
        // the server has to listen before its port can be saved. The company and the server
        // address are in place before a test builds its first widget.
        QVERIFY(world.setUp());
        world.openStores();
        IdentityManager::setInstance(world.ids.get());
        server = std::make_unique<FakeManagementServer>();
        QVERIFY(server->listen());
        world.saveServer(server->port());
        world.ids->save_CompanyId(QStringLiteral("c-1"));
        AppState::resetForTests();
        AppConfig::resetForTests();
    }
    void cleanup()
    {
        // The server goes first, while the world it was registered in still stands; then the
        // process-wide settings and state are cleared before the world itself is taken down.
        server.reset();
        AppConfig::resetForTests();
        AppState::resetForTests();
        world.tearDown();
    }

    // The parameters as they reach the gateway, members in order, dates on the local calendar.
    void queryParameters_data()
    {
        // Each row gives the local wall time, the widget's config as JSON text and the exact text
        // expected for the parameters, so that a change in member order fails as well as a change
        // in value.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("parameters");

        const QDateTime winter(QDate(2024, 1, 10), QTime(12, 0));
        // Even without settings three members are sent: the date as null, the keywords as an empty
        // text and the limit as a text, not a number.
        QTest::newRow("nothing set: null date, empty keywords")
            << winter << QByteArray("{}") << QByteArray("{\"publishedDate\":null,\"keywords\":\"\",\"limit\":\"10\"}");
        // The config lists its members in another order than the query, so copying them through
        // would fail. Lists are joined with commas, a date range given as text passes unchanged,
        // and each excluded word gets its own \" - \" in front: a without b and c becomes \"a - b
        // - c\".
        QTest::newRow("every setting, in the gateway's order")
            << winter
            << QByteArray(
                   "{\"countries\":[\"de\",\"at\"],\"includeKeywords\":[\"a\"],\"excludeKeywords\":[\"b\",\"c\"],"
                   "\"categories\":[\"business\",\"tech\"],\"publishedDate\":\"2024-01-01,2024-01-02\","
                   "\"sort\":\"published_desc\",\"language\":\"de\"}")
            << QByteArray(
                   "{\"language\":\"de\",\"sort\":\"published_desc\",\"publishedDate\":\"2024-01-01,2024-01-02\","
                   "\"categories\":\"business,tech\",\"keywords\":\"a - b - "
                   "c\",\"countries\":\"de,at\",\"limit\":\"10\"}");
        // Included words are joined with a space before the excluded ones follow, giving \"tech ai
        // - sport\". A null sort is left out like the empty settings.
        QTest::newRow("empty language and lists are left out")
            << winter
            << QByteArray("{\"language\":\"\",\"categories\":[],\"countries\":[],\"includeKeywords\":[\"tech\",\"ai\"],"
                          "\"excludeKeywords\":[\"sport\"],\"sort\":null}")
            << QByteArray("{\"publishedDate\":null,\"keywords\":\"tech ai - sport\",\"limit\":\"10\"}");
        // One day back from 1 March 2024 is 29 February; both the first and the last date are
        // named.
        QTest::newRow("last24h on a leap day")
            << QDateTime(QDate(2024, 3, 1), QTime(9, 0)) << QByteArray("{\"publishedDate\":\"last24h\"}")
            << QByteArray("{\"publishedDate\":\"2024-02-29,2024-03-01\",\"keywords\":\"\",\"limit\":\"10\"}");
        QTest::newRow("last24h on the 23-hour day")
            << QDateTime(QDate(2024, 3, 31), QTime(12, 0)) << QByteArray("{\"publishedDate\":\"last24h\"}")
            << QByteArray("{\"publishedDate\":\"2024-03-30,2024-03-31\",\"keywords\":\"\",\"limit\":\"10\"}");
        // The row that tells calendar days from hours: 24 hours before 1 April 00:30 summer time
        // is 30 March 23:30 winter time, because 31 March had 23 hours. Counting dates gives 31
        // March, which is expected here.
        QTest::newRow("last24h just after the 23-hour day")
            << QDateTime(QDate(2024, 4, 1), QTime(0, 30)) << QByteArray("{\"publishedDate\":\"last24h\"}")
            << QByteArray("{\"publishedDate\":\"2024-03-31,2024-04-01\",\"keywords\":\"\",\"limit\":\"10\"}");
        // Two days back plus today makes three dates, and the one in between is listed too instead
        // of just the two ends.
        QTest::newRow("last48h after the 25-hour day")
            << QDateTime(QDate(2024, 10, 28), QTime(0, 30)) << QByteArray("{\"publishedDate\":\"last48h\"}")
            << QByteArray(
                   "{\"publishedDate\":\"2024-10-26,2024-10-27,2024-10-28\",\"keywords\":\"\",\"limit\":\"10\"}");
        // Seven days back plus today makes eight dates, from 26 March to 2 April, with the short
        // day 31 March in the list once.
        QTest::newRow("lastWeek across the spring change")
            << QDateTime(QDate(2024, 4, 2), QTime(23, 30)) << QByteArray("{\"publishedDate\":\"lastWeek\"}")
            << QByteArray("{\"publishedDate\":\"2024-03-26,2024-03-27,2024-03-28,2024-03-29,2024-03-30,"
                          "2024-03-31,2024-04-01,2024-04-02\",\"keywords\":\"\",\"limit\":\"10\"}");
    }
    void queryParameters()
    {
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, parameters);
        // Set before the widget is built, since the widget sends its first query without being
        // asked and works out the dates for it from this time.
        world.clock->setWallTime(now);
        server->setRoute("POST", kPath, FakeResponse::json(reply(Json::array())));
        NewsWidget widget(widgetObject(Json::parse(config.toStdString())));
        QTRY_COMPARE(queries(), 1);
        const Json body = server->requests("POST", kPath).first().json();
        // Compared as text because the order of members counts. Json is the ordered variant of the
        // library's type, which keeps members as they were inserted; the default variant would
        // sort them by name.
        QCOMPARE(QString::fromStdString(body.at("parameters").dump()), QString::fromUtf8(parameters));
        QCOMPARE(body.at("forceRefresh"), Json(false));
        // An empty list is a valid answer, so the text differs from the one shown after a failure.
        QTRY_COMPARE(widget.mode(), NewsWidget::Mode::Message);
        QCOMPARE(widget.message(), QStringLiteral("No news available"));
    }

    // Every slide duration the next slide fades in over 600 ms; a lone article fades into itself.
    void slidesCrossFade_data()
    {
        // A null duration stands for a config without the member, which is how the default is
        // tested.
        QTest::addColumn<Json>("slideDuration");
        QTest::addColumn<int>("articles");
        QTest::addColumn<qint64>("periodMs");
        QTest::newRow("two articles every 5 s") << Json(5) << 2 << qint64(5000);
        QTest::newRow("default 10 s") << Json() << 2 << qint64(10000);
        QTest::newRow("one article fades into itself") << Json(3) << 1 << qint64(3000);
        // Raising 0 to 1 s leaves room for the whole 600 ms fade before the next change is due.
        QTest::newRow("0 s counts as 1 s") << Json(0) << 2 << qint64(1000);
    }
    void slidesCrossFade()
    {
        QFETCH(Json, slideDuration);
        QFETCH(int, articles);
        QFETCH(qint64, periodMs);
        Json list = Json::array();
        for (int i = 0; i < articles; ++i)
            list.push_back(article(QStringLiteral("https://news.example/%1").arg(i)));
        server->setRoute("POST", kPath, FakeResponse::json(reply(list)));
        Json config = Json::object();
        if (!slideDuration.is_null())
            config["slideDuration"] = slideDuration;
        // The counter is shared by the whole process and may already have been raised by earlier
        // rows, so the test compares the difference.
        const long long shownBefore = rendercounters::value(rendercounters::Counter::liveDataShown);
        NewsWidget widget(widgetObject(config));
        QTRY_COMPARE(widget.mode(), NewsWidget::Mode::Slides);
        QCOMPARE(rendercounters::value(rendercounters::Counter::liveDataShown), shownBefore + 1);
        // The key is the article's url, an underscore and how often it had been shown before. Two
        // articles give 0_0, 1_0, 0_1, 1_1 over three changes; a lone one gives 0_0 to 0_3. The
        // count makes the key change even when the article stays the same, and so lets it fade
        // into itself.
        QCOMPARE(widget.slideKey(), QStringLiteral("https://news.example/0_0"));
        // The first slide appears without a fade, as there is nothing to fade from.
        QVERIFY(!widget.fading());

        // Milliseconds of the current period already used up by watching the fade. With a period
        // of 5000 the first step advances 4999 and 1, the later ones 4399 and 1, after the 600
        // spent on the fade.
        qint64 sinceTick = 0;
        for (int step = 1; step <= 3; ++step) {
            const QString before = widget.slideKey();
            world.clock->advance(periodMs - sinceTick - 1);
            // One millisecond before the change is due the old slide must still be there, so a
            // period that is too short fails as surely as one that is too long.
            QCOMPARE(widget.slideKey(), before);
            world.clock->advance(1);
            QVERIFY(widget.slideKey() != before);
            QVERIFY(widget.slideKey().startsWith(QStringLiteral("https://news.example/%1_").arg(step % articles)));
            QVERIFY(widget.fading());
            // During the fade the outgoing slide stays available under its old key, so the view
            // can draw both.
            QCOMPARE(widget.previousSlide().value(QStringLiteral("key")).toString(), before);
            world.clock->advance(NewsWidget::kFadeMs / 2);
            // Wide bounds around one half: the test wants a fade that is under way, not a
            // particular curve.
            QVERIFY(widget.fadeProgress() > 0.3 && widget.fadeProgress() < 0.7);
            world.clock->advance(NewsWidget::kFadeMs / 2);
            QVERIFY(!widget.fading());
            // Once the fade is over the outgoing slide is let go, which is how the view knows
            // there is just one to draw.
            QVERIFY(widget.previousSlide().isEmpty());
            sinceTick = NewsWidget::kFadeMs;
        }
        // The lone article has been shown three times; two articles take turns.
        if (articles == 1)
            QCOMPARE(widget.slideKey(), QStringLiteral("https://news.example/0_3"));
        else
            QCOMPARE(widget.slideKey(), QStringLiteral("https://news.example/1_1"));
    }

    // Retries after 120, 240, 480, 960 and 1920 s; none after the fifth, while the hourly refresh goes on;
    // a success starts the count again.
    void retriesBackOff()
    {
        // The body holds a usable article, but the status is 500: the status decides, and the
        // article must not appear.
        server->setRoute("POST", kPath, FakeResponse::json(reply(Json::array({article("https://a")})), 500));
        NewsWidget widget(widgetObject(Json::object()));
        QTRY_COMPARE(queries(), 1);
        // The first retry is counted from the moment the failure is handled. The clock stands
        // still until then, so that moment is second 0 of the table below.
        QTRY_VERIFY(!widget.loading());
        QCOMPARE(widget.mode(), NewsWidget::Mode::Message);
        QCOMPARE(widget.message(), QStringLiteral("Failed to load news"));

        qint64 now = 0;
        // Seconds since the start at which a query goes out: five retries, the hourly refresh between the
        // fourth and the fifth retry, then nothing until the next hour.
        const QList<std::pair<qint64, int>> expected = {{119, 1},  {120, 2},  {359, 2},  {360, 3},  {840, 4}, {1800, 5},
                                                        {3599, 5}, {3600, 6}, {3720, 7}, {7199, 7}, {7200, 8}};
        // Each wait adds to the time of the failure before it: 120, 120 + 240 = 360, 360 + 480 =
        // 840, 840 + 960 = 1800. The fifth is due at 1800 + 1920 = 3720, and the failed refresh at
        // 3600 neither moves nor replaces it. Pairs such as 119 and 120 check that nothing goes
        // out a second early.
        for (const auto &[seconds, count] : expected) {
            advanceTo(now, seconds * 1000, widget);
            QTRY_COMPARE(queries(), count);
            QTRY_VERIFY(!widget.loading());
        }
        // The failed refresh at 7200 s does not raise the count past its limit.
        QCOMPARE(widget.retryCount(), NewsWidget::kMaxRetries);

        server->setRoute("POST", kPath, FakeResponse::json(reply(Json::array({article("https://a")}))));
        // 10800 s is the third hourly refresh, which still runs although the retries are used up;
        // it is the way back to a working card after a long outage.
        advanceTo(now, 10800 * 1000, widget);
        QTRY_COMPARE(widget.mode(), NewsWidget::Mode::Slides);
        QCOMPARE(widget.retryCount(), 0);
        // After a success a failure keeps the articles on screen and retries from 120 s again.
        server->setRoute("POST", kPath, FakeResponse::json(Json::object(), 502));
        advanceTo(now, 14400 * 1000, widget);
        QTRY_COMPARE(widget.retryCount(), 1);
        QCOMPARE(widget.mode(), NewsWidget::Mode::Slides);
        // Taken after the failure has been counted, so the one further query can only be the retry
        // due 120 s later.
        const int sent = queries();
        advanceTo(now, (14400 + 120) * 1000, widget);
        QTRY_COMPARE(queries(), sent + 1);
    }

    // What a reply leaves on screen: usable articles once each, failures and empty lists.
    void replies()
    {
        // Duplicates and items without a url are skipped.
        server->enqueueResponse(
            "POST", kPath,
            FakeResponse::json(reply(Json::array({article("https://a"), 7, Json{{"title", "no url"}},
                                                  article("https://a", "again"), article("https://b")}))));
        // A list at a wrong place fails; an empty list after a success keeps the articles and retries nothing.
        server->enqueueResponse("POST", kPath, FakeResponse::json(Json{{"data", {{"news", {{"data", "x"}}}}}}));
        // A null news member counts as an empty list, not as a failure. This answer goes to the
        // third query, as queued responses are used up one by one in order.
        server->enqueueResponse("POST", kPath, FakeResponse::json(Json{{"data", {{"news", nullptr}}}}));
        NewsWidget widget(widgetObject(Json::object()));
        QTRY_COMPARE(widget.mode(), NewsWidget::Mode::Slides);
        QCOMPARE(widget.articleCount(), 2);

        // Brings the hourly refresh and with it the misplaced list. That counts as a failure, yet
        // the two articles stay.
        world.clock->advance(NewsWidget::kRefreshMs);
        QTRY_COMPARE(widget.retryCount(), 1);
        QCOMPARE(widget.articleCount(), 2);
        QCOMPARE(widget.mode(), NewsWidget::Mode::Slides);

        // The retry planned by that failure fetches the empty list, which must not clear the
        // screen either.
        world.clock->advance(NewsWidget::kFirstRetryMs);
        QTRY_COMPARE(queries(), 3);
        QTRY_VERIFY(!widget.loading());
        QCOMPARE(widget.articleCount(), 2);
        QCOMPARE(widget.mode(), NewsWidget::Mode::Slides);

        // Display counts are kept for the articles of the last reply only, across many refreshes.
        for (int hour = 0; hour < 4; ++hour) {
            server->enqueueResponse("POST", kPath,
                                    FakeResponse::json(reply(Json::array(
                                        {article(QStringLiteral("https://h%1").arg(hour)), article("https://b")}))));
            world.clock->advance(NewsWidget::kRefreshMs);
            QTRY_VERIFY(widget.slideKey().startsWith(QStringLiteral("https://h%1_").arg(hour)));
            world.clock->advance(10000);
        }
        // Six different urls have been on the list by now: a, b and h0 to h3. Keeping a count for
        // all of them would let the table grow as long as the player runs; the last reply leaves
        // h3 and b.
        QCOMPARE(widget.displayCountEntries(), 2);
    }

    void firstReplyWithoutArticles_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("retries");
        // The line between empty and failed: a data object without news is a valid empty answer
        // and plans no retry, while a reply without data, or with something other than an array as
        // the list, is a failure.
        QTest::newRow("no news member") << Json{{"data", Json::object()}} << 200 << "No news available" << 0;
        QTest::newRow("no data member") << Json{{"news", Json::object()}} << 200 << "Failed to load news" << 1;
        QTest::newRow("a list that is no list")
            << Json{{"data", {{"news", {{"data", 1}}}}}} << 200 << "Failed to load news" << 1;
        QTest::newRow("500 with articles")
            << reply(Json::array({article("https://a")})) << 500 << "Failed to load news" << 1;
    }
    void firstReplyWithoutArticles()
    {
        QFETCH(Json, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, retries);
        server->setRoute("POST", kPath, FakeResponse::json(answer, status));
        NewsWidget widget(widgetObject(Json::object()));
        QTRY_COMPARE(widget.mode(), NewsWidget::Mode::Message);
        QCOMPARE(widget.message(), message);
        // The count goes up when the retry is planned, not when it runs, so it is already 1 with
        // the clock standing still.
        QCOMPARE(widget.retryCount(), retries);
    }

    // A reply that comes after a newer query started, or after the view went away, changes nothing.
    void lateRepliesHaveNoEffect()
    {
        // The first query gets this answer 600 ms late, long enough for the refresh to start a
        // second query that is answered at once from the route.
        FakeResponse slow = FakeResponse::json(reply(Json::array({article("https://old")})));
        slow.delayMs = 600;
        server->enqueueResponse("POST", kPath, slow);
        server->setRoute("POST", kPath, FakeResponse::json(reply(Json::array({article("https://new")}))));
        QSignalSpy answered(server.get(), &FakeManagementServer::requestAnswered);
        const long long shownBefore = rendercounters::value(rendercounters::Counter::liveDataShown);
        NewsWidget widget(widgetObject(Json::object()));
        QTRY_COMPARE(queries(), 1);
        world.clock->advance(NewsWidget::kRefreshMs);
        QTRY_COMPARE(widget.slideKey(), QStringLiteral("https://new_0"));
        // Without waiting for both answers the check below could pass simply because the old one
        // had not been sent yet. The events processed next give it the chance to reach the widget.
        QTRY_COMPARE(answered.size(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(widget.slideKey(), QStringLiteral("https://new_0"));
        // Only the newer reply counts as data shown; the dropped one must not raise the counter.
        QCOMPARE(rendercounters::value(rendercounters::Counter::liveDataShown), shownBefore + 1);

        // Removed while its query runs: its client goes with it and nothing is reported.
        server->enqueueResponse("POST", kPath, slow);
        // The first widget is still alive, but the clock is not advanced again, so the third query
        // can only come from this one.
        auto removed = std::make_unique<NewsWidget>(widgetObject(Json::object()));
        QTRY_COMPARE(queries(), 3);
        removed.reset();
        QCoreApplication::processEvents();
        // Ending a query by removing the widget is no failure and must not look like one in the
        // player's log.
        QVERIFY(!world.logText().contains(QStringLiteral("News fetch failed")));
    }

    // On screen: the article's picture, else the placeholder service's, else the packaged one; only http
    // and https pictures are fetched.
    void picturesFallBack_data()
    {
        // An image starting with a slash is a path on the fake server and gets its address at run
        // time; other text is used as it stands. The fetched column lists the expected GET paths
        // in order, and colour is what must be on screen at the end.
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("articlePicture");
        QTest::addColumn<bool>("placeholderHost");
        QTest::addColumn<bool>("placeholderPicture");
        QTest::addColumn<QStringList>("fetched");
        QTest::addColumn<QColor>("colour");

        const QColor asset(200, 200, 200);
        QTest::newRow("article picture") << "/pictures/a.png" << true << true << true << QStringList{"/pictures/a.png"}
                                         << QColor(Qt::red);
        QTest::newRow("article picture missing: placeholder")
            << "/pictures/a.png" << false << true << true << QStringList{"/pictures/a.png", "/800x600"}
            << QColor(Qt::blue);
        QTest::newRow("both missing: packaged picture")
            << "/pictures/a.png" << false << true << false << QStringList{"/pictures/a.png", "/800x600"} << asset;
        QTest::newRow("no picture: placeholder")
            << "" << false << true << true << QStringList{"/800x600"} << QColor(Qt::blue);
        // Neither source can be used here, so the expected list is empty and the packaged picture
        // shows without any request.
        QTest::newRow("file picture never read, no placeholder host: packaged picture at once")
            << "file:///etc/hostname" << false << false << false << QStringList{} << asset;
    }
    void picturesFallBack()
    {
        QFETCH(QString, image);
        QFETCH(bool, articlePicture);
        QFETCH(bool, placeholderHost);
        QFETCH(bool, placeholderPicture);
        QFETCH(QStringList, fetched);
        QFETCH(QColor, colour);
        // Without this the settings stay as init() left them, with no placeholder host.
        if (placeholderHost)
            useConfig(Json{{NewsWidget::kPlaceholderHostKey, server->baseUrl().toStdString()}});
        server->setRoute("GET", QStringLiteral("/pictures/a.png"),
                         articlePicture ? png(Qt::red) : FakeResponse::failure(404));
        server->setRoute("GET", QStringLiteral("/800x600"),
                         placeholderPicture ? png(Qt::blue) : FakeResponse::failure(404));
        Json item = article("https://news.example/1");
        if (image.startsWith(QLatin1Char('/')))
            item["image"] = server->url(image).toString().toStdString();
        else if (!image.isEmpty())
            item["image"] = image.toStdString();
        server->setRoute("POST", kPath, FakeResponse::json(reply(Json::array({item}))));

        ContentStage stage(QSize(400, 600));
        ContentViewType view;
        view.component = NewsWidget::component();
        // The arguments are ignored; the factory builds the widget from the config the test wants.
        view.create = [](const ContentArgs &) {
            return new NewsWidget(widgetObject(Json{{"displayImage", true}, {"displayPublisherLogo", true}}));
        };
        stage.slot()->show(QStringLiteral("news"), view, ContentArgs());
        auto *widget = qobject_cast<NewsWidget *>(stage.slot()->currentController());
        QVERIFY(widget);
        // The slide and picture items are looked up after this wait, when there is an article to
        // show.
        QTRY_COMPARE(widget->mode(), NewsWidget::Mode::Slides);
        QVERIFY(!widget->metrics().value(QStringLiteral("landscape")).toBool());
        QQuickItem *slide = findItem(stage.slot(), QStringLiteral("newsSlide"));
        QVERIFY(slide);
        QQuickItem *picture = findItem(slide, QStringLiteral("newsPicture"));
        QVERIFY(picture);
        QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
        // Repeated until it holds, since a frame grabbed right after the picture is ready may
        // still show the state before. The point lies in the upper left of the picture area, which
        // is 270 pixels high here.
        QTRY_VERIFY(near(stage.grab().pixel(20, 20), colour));
        // Makes the row name fit for a file name: each run of other characters becomes one hyphen,
        // so \"both missing: packaged picture\" gives both-missing-packaged-picture.
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        stage.grab().save(outputDir() + QStringLiteral("/news-portrait-") + tag + QStringLiteral(".png"));
        QCOMPARE(picture->height(), 600 * 0.45);

        QStringList seen;
        // The news query is a POST and is left out. Since the whole list is compared, a repeated
        // fetch or an unexpected path fails the row too.
        for (const FakeRequest &request : server->requests()) {
            if (request.method == "GET")
                seen << request.path;
        }
        QCOMPARE(seen, fetched);
        if (fetched.contains(QStringLiteral("/800x600")))
            QCOMPARE(server->requests("GET", QStringLiteral("/800x600")).first().rawQuery, QByteArray("text=No+Image"));
    }

    // A wide box puts the picture on the left 5 of 11 shares and shrinks a title too long for the rest of
    // the height as a whole; no picture host configured, the packaged picture shows at once.
    void landscapeLayout()
    {
        // 24 characters repeated 30 times make a 720-character title, which cannot fit at its
        // normal size.
        Json item = article("https://news.example/1", QString(QStringLiteral("A headline that goes on ")).repeated(30));
        server->setRoute("POST", kPath, FakeResponse::json(reply(Json::array({item}))));
        // Chosen so that the shares come out even: 1100 * 5 / 11 = 500 for the picture, leaving
        // 600 for the text.
        ContentStage stage(QSize(1100, 500));
        ContentViewType view;
        view.component = NewsWidget::component();
        view.create = [](const ContentArgs &) {
            return new NewsWidget(widgetObject(Json{{"displayImage", true}, {"displayDate", true}}));
        };
        stage.slot()->show(QStringLiteral("news"), view, ContentArgs());
        auto *widget = qobject_cast<NewsWidget *>(stage.slot()->currentController());
        QVERIFY(widget);
        QTRY_COMPARE(widget->mode(), NewsWidget::Mode::Slides);
        QVERIFY(widget->metrics().value(QStringLiteral("landscape")).toBool());
        QQuickItem *slide = findItem(stage.slot(), QStringLiteral("newsSlide"));
        QVERIFY(slide);
        QQuickItem *picture = findItem(slide, QStringLiteral("newsLandscapePicture"));
        QVERIFY(picture);
        QCOMPARE(picture->width(), 500.0);
        QTRY_COMPARE(picture->property("status").toInt(), 1);
        QQuickItem *title = findItem(slide, QStringLiteral("newsLandscapeTitle"));
        QVERIFY(title);
        QVERIFY(title->scale() < 1.0);
        // Maps the title with its scale applied. The implicit height covers the full text even if
        // the item itself is lower, so text running out at the bottom would be noticed.
        const QRectF placed = title->mapRectToScene(QRectF(0, 0, title->width(), title->implicitHeight()));
        // The two limits differ in meaning: 500 on the left is the right edge of the picture, 500
        // at the bottom is the height of the stage.
        QVERIFY2(placed.left() >= 500 && placed.bottom() <= 500, qPrintable(QString::number(placed.bottom())));
        QTRY_VERIFY(near(stage.grab().pixel(20, 20), QColor(200, 200, 200)));
        const QImage shot = stage.grab();
        shot.save(outputDir() + QStringLiteral("/news-landscape.png"));
        // Ten pixels from the right and bottom edges the plain background shows: white, as dark
        // mode is not set.
        QVERIFY(near(shot.pixel(1090, 490), QColor(Qt::white)));
        QVERIFY(server->requests("GET", QStringLiteral("/800x600")).isEmpty());
    }

    // Dark mode, the layout's text colour and the relative times on the slide.
    void slideTexts_data()
    {
        // The layout arrives as a text that itself holds JSON, so the rows pass strings and not
        // objects; a null value leaves the layout out.
        QTest::addColumn<Json>("layoutConfig");
        QTest::addColumn<QColor>("text");
        QTest::newRow("dark default") << Json() << QColor(Qt::white);
        QTest::newRow("#FF0000 opaque red") << Json("{\"textColor\":\"#FF0000\"}") << QColor(255, 0, 0);
        // Eight digits put alpha first, so 80 is an alpha of 128 and the red stays at 255.
        QTest::newRow("#80FF0000 alpha first") << Json("{\"textColor\":\"#80FF0000\"}") << QColor(255, 0, 0, 0x80);
        // Colour names are not accepted, and like a layout that cannot be parsed they leave the
        // default colour of the dark mode in place.
        QTest::newRow("no colour text") << Json("{\"textColor\":\"red\"}") << QColor(Qt::white);
        QTest::newRow("layout no JSON text") << Json("{") << QColor(Qt::white);
    }
    void slideTexts()
    {
        QFETCH(Json, layoutConfig);
        QFETCH(QColor, text);
        // Read from the test clock, which the widget also uses; the system's time would give
        // another distance.
        const QDateTime now = world.clock->now();
        Json item = article("https://a");
        item["published_at"] = now.addSecs(-5400).toUTC().toString(Qt::ISODate).toStdString();
        server->setRoute("POST", kPath, FakeResponse::json(reply(Json::array({item}))));
        NewsWidget widget(widgetObject(Json{{"darkMode", true}, {"displayDate", true}}, layoutConfig));
        QTRY_COMPARE(widget.mode(), NewsWidget::Mode::Slides);
        QCOMPARE(widget.backgroundColor(), QColor(Qt::black));
        QCOMPARE(widget.textColor(), text);
        // 5400 s are one and a half hours and are rounded down to 1; the wording keeps its plural
        // for 1 as well.
        QCOMPARE(widget.currentSlide().value(QStringLiteral("relativeTime")).toString(),
                 QStringLiteral("about 1 hours ago"));
        // The article does name a source, but this config does not ask for it.
        QVERIFY(!widget.currentSlide().value(QStringLiteral("showSource")).toBool());
    }

    void relativeTime_data()
    {
        QTest::addColumn<Json>("publishedAt");
        QTest::addColumn<QString>("text");
        // Fixed in UTC, so the rows do not depend on the zone set for the date tests.
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        const auto iso = [&](qint64 secs) { return Json(now.addSecs(secs).toString(Qt::ISODate).toStdString()); };
        QTest::newRow("ten seconds ago") << iso(-10) << "Just now";
        QTest::newRow("in the future") << iso(3600) << "Just now";
        // 3599 s are 59 minutes and 59 seconds: the minutes are cut off, not rounded up to an
        // hour.
        QTest::newRow("59 minutes") << iso(-3599) << "about 59 minutes ago";
        QTest::newRow("a day") << iso(-86400) << "about 1 days ago";
        // 13:00 at +02:00 is 11:00 UTC, one hour before now. Ignoring the offset would place it in
        // the future and give \"Just now\".
        QTest::newRow("with an offset") << Json("2024-05-01T13:00:00+02:00") << "about 1 hours ago";
        // Text that is no date is shown unchanged, while an absent value gives an empty text.
        QTest::newRow("no date") << Json("yesterday") << "yesterday";
        QTest::newRow("absent") << Json() << "";
    }
    void relativeTime()
    {
        QFETCH(Json, publishedAt);
        QFETCH(QString, text);
        QCOMPARE(news::relativeTime(publishedAt, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)), text);
    }

    // A player that hands the view a new key starts it over; the same key leaves it running. A template
    // element's card reads its data's config.
    void playerKeys()
    {
        server->setRoute("POST", kPath, FakeResponse::json(reply(Json::array({article("https://a")}))));
        const ContentViewType view = newsViewType(WidgetContainer::Schedule);
        ContentArgs args;
        args.object = widgetObject(Json{{"language", "en"}});
        args.detail = Json{{"key", "news_1_timestamp_1"}};
        std::unique_ptr<QObject> controller(view.create(args));
        auto *widget = qobject_cast<NewsWidget *>(controller.get());
        QVERIFY(widget);
        QTRY_COMPARE(widget->mode(), NewsWidget::Mode::Slides);
        // Same key and same object: the events processed next would let a restarted widget send
        // its query, and the count has to stay at 1.
        view.update(controller.get(), args);
        QCoreApplication::processEvents();
        QCOMPARE(queries(), 1);
        args.object = widgetObject(Json{{"language", "de"}});
        args.detail = Json{{"key", "news_1_timestamp_2"}};
        // The same controller is kept and starts over in place, which is why the widget pointer is
        // still used below. The language in the second query proves that the new config was taken,
        // not just the old one asked again.
        view.update(controller.get(), args);
        QTRY_COMPARE(queries(), 2);
        QCOMPARE(server->requests("POST", kPath).last().json().at("parameters").at("language"), Json("de"));
        QTRY_COMPARE(widget->mode(), NewsWidget::Mode::Slides);

        // In a template the settings lie one level deeper, under elementData, and no detail key is
        // given. The sort value in the third query shows that they were found there.
        ContentArgs element;
        element.object = Json{{"elementType", "news"},
                              {"elementData", {{"config", {{"sort", "popularity"}}}, {"layoutConfig", "{}"}}}};
        std::unique_ptr<QObject> card(newsViewType(WidgetContainer::Template).create(element));
        QTRY_COMPARE(queries(), 3);
        QCOMPARE(server->requests("POST", kPath).last().json().at("parameters").at("sort"), Json("popularity"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(TestNewsWidget)
#include "tst_newswidget.moc"
