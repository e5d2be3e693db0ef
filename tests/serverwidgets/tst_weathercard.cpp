// The weather card: its texts for a table of replies, the place's own day and time (moving at the
// minute), the cache through a failing or silent gateway, the 30/60/120 s retries without one, and
// icon codes that may not name a file drawing the fallback icon.
#include <QtTest>

#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

#include "base/qmlmodule.h"
#include "base/rendercounters.h"
#include "fakes/contentstage.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "serverwidgets/weatherwidget.h"

// Drives a WeatherWidget against a local fake gateway and a hand-moved clock, then reads back its
// state, view texts, forecast rows and the requests it sent. Most tests follow one path: a route
// or stored reply is set up first, the widget is built and queries by itself, and a spy on
// `fetched` marks the end of an attempt, whether it succeeded or failed. The stored reply, the
// server address and the company id reach the widget through the IdentityManager instance that
// `init` installs, so that has to happen before a widget is built. The formatting helpers and the
// icon lookup are checked without a request.
PLAYER_IMPORT_QML_MODULE(Serverwidgets);

using Json = nlohmann::ordered_json;

namespace {

const QString kRoute = QStringLiteral("/gateway/widgets/weather-main/partners/openweather/query");
// Thursday 15 January 2026, 23:30 UTC: already Friday an hour east.
const QDateTime kStart(QDate(2026, 1, 15), QTime(23, 30), Qt::UTC);

// The root comes from the environment of the test run. With the variable unset it would be just
// "/assets", and the icon paths below are built on the same value the widget gets.
QString assetRoot()
{
    return qEnvironmentVariable("PLAYER_SOURCE_DIR") + QStringLiteral("/assets");
}

// A reply of the partner; `weather` members replace the defaults.
Json reply(const Json &weather = Json::object(), const Json &city = Json{{"name", "Berlin"}, {"country", "DE"}})
{
    // Forecast times are seconds since the epoch counted from the test clock's start, so "today"
    // and "the next hour" in the reply agree with the clock the widget sees.
    const qint64 now = kStart.toSecsSinceEpoch();
    // The hourly entries lie half an hour before and after the start. The passed one has 0.9 and
    // the coming one 0.234, so a rain text of 23% proves that the first entry after now was taken.
    // The daily list holds today and two more days, which caps the forecast at two rows.
    Json w = {{"timezone", "Europe/Berlin"},
              {"timezone_offset", 3600},
              {"current",
               {{"temp", 21.6}, {"humidity", 64}, {"wind_speed", 5}, {"weather", Json::array({{{"icon", "01d"}}})}}},
              {"daily", Json::array({{{"dt", now}, {"temp", {{"max", 25.4}, {"min", 13.5}}}},
                                     {{"dt", now + 86400},
                                      {"temp", {{"max", 20}, {"min", 10}}},
                                      {"weather", Json::array({{{"icon", "10d"}}})}},
                                     {{"dt", now + 2 * 86400}, {"temp", {{"max", 18.2}, {"min", 9.7}}}}})},
              {"hourly", Json::array({{{"dt", now - 1800}, {"pop", 0.9}}, {{"dt", now + 1800}, {"pop", 0.234}}})}};
    // Replacement is by whole top-level member, not a deep merge. Passing a `current` with only
    // `temp` therefore drops the default humidity, wind speed and icon as well.
    for (auto it = weather.begin(); it != weather.end(); ++it)
        w[it.key()] = it.value();
    Json data = {{"weather", w}};
    // A null city leaves the member out altogether instead of sending it as null.
    if (!city.is_null())
        data["city"] = city;
    return Json{{"data", data}};
}

// The last value is the key under which the widget keeps its reply. Tests that seed or read the
// cache use the same "weather_ref1", so the two must change together.
WeatherInputs inputsFor(const WeatherSettings &settings = {})
{
    return WeatherInputs{QStringLiteral("52.52"), QStringLiteral("13.405"), settings, QStringLiteral("weather_ref1")};
}

// `startNow` keeps its default here, with which the widget sends its first query without a further
// call. Routes and cached replies must be in place before a widget is built with these options.
WeatherWidgetOptions options(GatewayUser user = GatewayUser::weather())
{
    WeatherWidgetOptions o;
    o.user = std::move(user);
    o.assetRoot = assetRoot();
    return o;
}

QString viewText(const WeatherWidget &widget, const char *key)
{
    return widget.view().value(QLatin1String(key)).toString();
}

} // namespace

// Qt Test runs `init` and `cleanup` around each data row, not just around each test function, so
// no stored value, route or logged request carries over from one row to the next.
class TestWeatherCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The graphics API can only be chosen before the first QQuickWindow exists, hence once up
    // front. Software rendering lets the icon test grab frames on a machine without a GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    // The order matters: the stores must be open before `ids` can be installed as the shared
    // instance, and the server must be listening before its port is known and can be saved as the
    // address. The start is converted to local time, which keeps the same instant in whichever
    // zone the machine runs.
    void init()
    {
        QVERIFY(m_world.setUp(kStart.toLocalTime()));
        m_world.openStores();
        IdentityManager::setInstance(m_world.ids.get());
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        m_world.saveServer(m_server->port());
        m_world.ids->save_CompanyId(QStringLiteral("company-1"));
    }
    // The server goes before the world whose stores held its address, the reverse of the order in
    // `init`.
    void cleanup()
    {
        m_server.reset();
        m_world.tearDown();
    }

    // `metric` tells which unit the incoming speed has: metres per second when true, miles per
    // hour when false. Worked through: 5 x 3.6 = 18 km/h, 10 x 1.609 = 16.09 shown as 16 km/h, 10
    // x 0.447 = 4.47 shown as 4.5 m/s, and 10 x 2.237 = 22.37 shown as 22 mph.
    void wind_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("metric");
        QTest::addColumn<QString>("text");
        QTest::newRow("metres per second as km/h") << 5.0 << "km/h" << true << "18 km/h";
        QTest::newRow("miles per hour as km/h") << 10.0 << "km/h" << false << "16 km/h";
        QTest::newRow("miles per hour as m/s, one decimal") << 10.0 << "m/s" << false << "4.5 m/s";
        QTest::newRow("metres per second as mph") << 10.0 << "mph" << true << "22 mph";
        // No conversion takes place here: 5.4 is only rounded to 5 and labelled with the unit it
        // came in, not with the requested one.
        QTest::newRow("an unlisted unit shows the raw figure") << 5.4 << "knots" << true << "5 m/s";
    }
    void wind()
    {
        QFETCH(double, speed);
        QFETCH(QString, unit);
        QFETCH(bool, metric);
        QTEST(formatWindSpeed(speed, unit, metric), "text");
    }

    // City and weather are JSON text so that a row can tell an absent member, an empty one and a
    // null object apart.
    void location_data()
    {
        QTest::addColumn<QByteArray>("city");
        QTest::addColumn<QByteArray>("weather");
        QTest::addColumn<QString>("text");
        QTest::newRow("name and country")
            << QByteArray(R"({"name": "Berlin", "country": "DE"})") << QByteArray("{}") << "Berlin, DE";
        QTest::newRow("name alone") << QByteArray(R"({"name": "Berlin", "country": ""})") << QByteArray("{}")
                                    << "Berlin";
        // The text is the last part of the zone name with underscores turned into spaces. The
        // country is not appended when there is no city name.
        QTest::newRow("the time zone without a city name")
            << QByteArray(R"({"country": "TZ"})") << QByteArray(R"({"timezone": "Africa/Dar_es_Salaam"})")
            << "Dar es Salaam";
        QTest::newRow("nothing") << QByteArray("null") << QByteArray("{}") << "Unknown Location";
    }
    void location()
    {
        QFETCH(QByteArray, city);
        QFETCH(QByteArray, weather);
        QTEST(weatherLocationDisplay(Json::parse(city), Json::parse(weather)), "text");
    }

    void placeTime_data()
    {
        QTest::addColumn<bool>("h24");
        QTest::addColumn<QString>("text");
        QTest::newRow("12-hour") << false << "02:05 PM";
        QTest::newRow("24-hour") << true << "14:05";
    }
    void placeTime()
    {
        QFETCH(bool, h24);
        // 13:05 UTC plus 3600 s is 14:05 at the place. The machine's own time zone must not enter
        // the result.
        QTEST(formatTimeFromOffset(QDateTime(QDate(2026, 5, 1), QTime(13, 5), Qt::UTC), 3600, h24), "text");
    }

    // The code arrives in the reply and becomes part of a file path, so its shape is checked as
    // well as the file's existence. "01d.svg" falls back although 01d.svg is a real picture,
    // because a code may not hold a dot; the long code has 17 letters; "zz" has a valid shape but
    // no file.
    void iconCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("file");
        QTest::newRow("a condition code") << "01d"
                                          << "01d.svg";
        QTest::newRow("a way out of the folder") << "../x"
                                                 << "fallback.svg";
        QTest::newRow("an absolute path") << "/etc/passwd"
                                          << "fallback.svg";
        QTest::newRow("a dot") << "01d.svg"
                               << "fallback.svg";
        QTest::newRow("empty") << ""
                               << "fallback.svg";
        QTest::newRow("too long") << "abcdefghijklmnopq"
                                  << "fallback.svg";
        QTest::newRow("a plain code without a picture") << "zz"
                                                        << "fallback.svg";
    }
    void iconCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, file);
        WeatherWidgetOptions o = options();
        // Only `iconFile` is under test and no route is set, so the widget is told not to start.
        o.startNow = false;
        WeatherWidget widget(inputsFor(), o);
        QCOMPARE(widget.iconFile(code), assetRoot() + QStringLiteral("/weatherIcons/") + file);
    }

    // What the card shows for a reply: the query it sent, every text, the place's weekday (Friday an
    // hour east, while it is still Thursday in UTC) and the forecast rows there are.
    void texts_data()
    {
        // The bytes are members handed to `reply`, so "{}" means its defaults. `forecastDays` is
        // the number asked for, which can exceed the rows that come out.
        QTest::addColumn<QByteArray>("weather");
        QTest::addColumn<bool>("celsius");
        QTest::addColumn<int>("forecastDays");
        QTest::addColumn<QStringList>("texts"); // location, bottom, temperature, maxMin, humidity, rain, wind
        QTest::addColumn<QStringList>("forecast");
        // 23:30 UTC plus 3600 s is 00:30 on Friday. The other figures are rounded: 21.6 to 22,
        // 25.4 to 25, 13.5 to 14, and 0.234 to 23%.
        QTest::newRow("metric, no forecast")
            << QByteArray("{}") << true << 0
            << QStringList{"Berlin, DE", "Friday, 12:30 AM", "22°C", "Max.: 25°   Min.: 14°", "64%", "23%", "18 km/h"}
            << QStringList{};
        // The setting changes the unit asked for and the sign shown, while the figures are taken
        // as the reply gives them: -3.5 becomes -4°F, with halves rounded away from zero. The wind
        // is now read as miles per hour, so 10 gives 16 km/h. Three days are asked for, but today
        // is not a forecast row and only two days follow it.
        QTest::newRow("imperial with two days ahead")
            << QByteArray(R"({"current": {"temp": -3.5, "humidity": 80, "wind_speed": 10,
                                          "weather": [{"icon": "13n"}]}})")
            << false << 3
            << QStringList{"Berlin, DE", "Friday, 12:30 AM", "-4°F", "Max.: 25°   Min.: 14°", "80%", "23%", "16 km/h"}
            << QStringList{"Saturday|20°  10°", "Sunday|18°  10°"};
        // 23:30 UTC less 36000 s is 13:30, still Thursday. The only hourly entry lies far in the
        // past, so there is none after now and its 0.5 is shown as 50%.
        QTest::newRow("no hourly after now takes the first, west of UTC")
            << QByteArray(R"({"timezone_offset": -36000, "hourly": [{"dt": 1, "pop": 0.5}]})") << true << 0
            << QStringList{"Berlin, DE", "Thursday, 01:30 PM", "22°C", "Max.: 25°   Min.: 14°", "64%", "50%", "18 km/h"}
            << QStringList{};
    }
    void texts()
    {
        QFETCH(QByteArray, weather);
        QFETCH(bool, celsius);
        QFETCH(int, forecastDays);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, forecast);
        m_server->setRoute("POST", kRoute, FakeResponse::json(reply(Json::parse(weather))));
        WeatherSettings settings;
        settings.useCelsius = celsius;
        settings.forecastDays = forecastDays;
        // The counter is shared by the whole process and earlier rows have raised it, so only the
        // difference is compared.
        const long long shown = rendercounters::value(rendercounters::Counter::liveDataShown);
        WeatherWidget widget(inputsFor(settings), options());
        QSignalSpy fetched(&widget, &WeatherWidget::fetched);
        QVERIFY(fetched.wait());
        // The whole body is compared, so an extra or missing member fails too. Coordinates travel
        // as the strings they were given as, not as numbers.
        QCOMPARE(m_server->requests(kRoute).first().json(), Json({{"parameters",
                                                                   {{"lat", "52.52"},
                                                                    {"lon", "13.405"},
                                                                    {"units", celsius ? "metric" : "imperial"},
                                                                    {"exclude", "minutely,alerts"}}},
                                                                  {"forceRefresh", false}}));
        QCOMPARE(widget.state(), int(WeatherWidget::Shown));
        QCOMPARE(rendercounters::value(rendercounters::Counter::liveDataShown), shown + 1);
        const QStringList got{viewText(widget, "location"),    viewText(widget, "bottom"),
                              viewText(widget, "temperature"), viewText(widget, "maxMin"),
                              viewText(widget, "humidity"),    viewText(widget, "precipitation"),
                              viewText(widget, "wind")};
        QCOMPARE(got, texts);
        QStringList rows;
        // Day and temperatures are joined with a bar, as in "Saturday|20°  10°", so that one list
        // comparison covers the rows, their order and their number.
        for (const QVariant &row : widget.forecast())
            rows << row.toMap().value("day").toString() + QLatin1Char('|') + row.toMap().value("temps").toString();
        QCOMPARE(rows, forecast);
        // The reply is kept for outages.
        QCOMPARE(*m_world.ids->get_WidgetDesign(QStringLiteral("weather_ref1")), reply(Json::parse(weather))["data"]);
    }

    void missingMembersShowTheErrorState()
    {
        // The answer is a good status with valid JSON, but `current` is absent and `daily` is
        // empty. `fetched` is still emitted, so the spy ends and the state tells the outcome.
        m_server->setRoute("POST", kRoute, FakeResponse::json(Json::parse(R"({"data": {"weather": {"daily": []}}})")));
        WeatherWidget widget(inputsFor(), options());
        QSignalSpy fetched(&widget, &WeatherWidget::fetched);
        QVERIFY(fetched.wait());
        QCOMPARE(widget.state(), int(WeatherWidget::Error));
    }

    // The bottom line names the present minute: it moves when the minute turns, not a minute after start.
    void bottomLineMovesAtTheMinute()
    {
        // The widget starts at 23:30:45 UTC, 15 s before the minute turns. After 14 s it is
        // 23:30:59 and the text must stand; one second later it must read 00:31. A timer that
        // simply ran 60 s from the start would be 45 s late. The last step shows that full minutes
        // follow.
        m_world.clock->setWallTime(kStart.addSecs(45).toLocalTime());
        m_server->setRoute("POST", kRoute, FakeResponse::json(reply()));
        WeatherSettings settings;
        settings.use24HourClock = true;
        WeatherWidget widget(inputsFor(settings), options());
        QSignalSpy fetched(&widget, &WeatherWidget::fetched);
        QVERIFY(fetched.wait());
        QCOMPARE(viewText(widget, "bottom"), QStringLiteral("Friday, 00:30"));
        m_world.clock->advance(14000);
        QCOMPARE(viewText(widget, "bottom"), QStringLiteral("Friday, 00:30"));
        m_world.clock->advance(1000);
        QCOMPARE(viewText(widget, "bottom"), QStringLiteral("Friday, 00:31"));
        m_world.clock->advance(60000);
        QCOMPARE(viewText(widget, "bottom"), QStringLiteral("Friday, 00:32"));
    }

    // Without the network the card starts from an earlier run's reply and retries nothing; after one
    // success a 500 shows the cached weather.
    void cacheCarriesAnOutage_data()
    {
        QTest::addColumn<QString>("outage");
        QTest::newRow("no network at start") << "closed";
        QTest::newRow("a 500 after a success") << "500";
        QTest::newRow("a silent gateway") << "silent";
    }
    void cacheCarriesAnOutage()
    {
        QFETCH(QString, outage);
        GatewayUser user = GatewayUser::weather();
        // The silent row must run into this timeout, so it is cut to 300 ms to end well inside the
        // 5 s wait below.
        user.receiveTimeoutMs = 300;
        if (outage == QLatin1String("closed")) {
            // The cache holds the content of `data`, not the whole reply, in the form `texts`
            // finds stored after a success.
            m_world.ids->save_WidgetDesign(QStringLiteral("weather_ref1"), reply()["data"]);
            m_server->close();
        } else if (outage == QLatin1String("500")) {
            // The queued reply answers the first query and the route answers those after it. The
            // 500 carries a temperature of 40, so a card that used the body of a failed answer
            // would show 40 instead of the cached 22.
            m_server->enqueueResponse("POST", kRoute, FakeResponse::json(reply()));
            m_server->setRoute("POST", kRoute, FakeResponse::json(reply(Json{{"current", {{"temp", 40}}}}), 500));
        } else {
            m_world.ids->save_WidgetDesign(QStringLiteral("weather_ref1"), reply()["data"]);
            m_server->setRoute("POST", kRoute, [](const FakeRequest &) {
                FakeResponse silent;
                // Ten minutes lies far beyond the 300 ms timeout, so no answer arrives during the
                // test.
                silent.delayMs = 600000;
                return silent;
            });
        }
        WeatherWidget widget(inputsFor(), options(user));
        QSignalSpy fetched(&widget, &WeatherWidget::fetched);
        QVERIFY(fetched.wait(5000));
        if (outage == QLatin1String("500")) {
            // The first fetch of this row succeeded. Moving the clock by an hour sets off the
            // regular query, which then meets the 500.
            m_world.clock->advance(3600 * 1000);
            QVERIFY(fetched.wait());
        }
        QCOMPARE(widget.state(), int(WeatherWidget::Shown));
        QCOMPARE(viewText(widget, "temperature"), QStringLiteral("22°C"));
        // A card that can show cached weather counts the outage as no reason to retry and waits
        // for its hourly query.
        QVERIFY(!widget.retryPending());
        QCOMPARE(widget.retryCount(), 0);
    }

    // Without a cache: retries after 30, 60 and 120 s, then none until the hourly query, whose success
    // resets the count.
    void retriesWithoutCache()
    {
        // Nothing was stored under the cache key, so the failure leaves the card with nothing to
        // show.
        m_server->setRoute("POST", kRoute, FakeResponse::failure(503));
        WeatherWidget widget(inputsFor(), options());
        QSignalSpy fetched(&widget, &WeatherWidget::fetched);
        QVERIFY(fetched.wait());
        QCOMPARE(widget.state(), int(WeatherWidget::Error));
        int sent = 1;
        for (const qint64 delay : {30000, 60000, 120000}) {
            // One millisecond short of the delay nothing may be sent, and the next millisecond
            // sends exactly one request. Each delay counts from the failure before it, which is
            // why the loop waits for `fetched` before it moves on.
            m_world.clock->advance(delay - 1);
            QCOMPARE(m_server->requests(kRoute).size(), sent);
            m_world.clock->advance(1);
            QVERIFY(fetched.wait());
            QCOMPARE(m_server->requests(kRoute).size(), ++sent);
        }
        QVERIFY(!widget.retryPending());
        QCOMPARE(widget.state(), int(WeatherWidget::Error));
        m_server->setRoute("POST", kRoute, FakeResponse::json(reply()));
        // The retries used up 30 + 60 + 120 = 210 s. The hourly query still counts from the start,
        // so 3600000 - 210000 - 1 = 3389999 ms brings the clock to one millisecond before it.
        m_world.clock->advance(3600 * 1000 - 210000 - 1);
        QCOMPARE(m_server->requests(kRoute).size(), sent);
        m_world.clock->advance(1);
        QVERIFY(fetched.wait());
        QCOMPARE(widget.state(), int(WeatherWidget::Shown));
        QCOMPARE(widget.retryCount(), 0);
    }

    // A missing stored value ends the attempt before a request, without a retry.
    void missingStoredValueSendsNothing_data()
    {
        // The company id is stored in neither row. The first lacks the address as well, while the
        // second stores a full address so that only the company id is missing.
        QTest::addColumn<bool>("server");
        QTest::newRow("no server address") << false;
        QTest::newRow("no company id") << true;
    }
    void missingStoredValueSendsNothing()
    {
        QFETCH(bool, server);
        // A store of its own is used because the world's store already holds both the address and
        // the company id from `init`.
        PreferenceStore prefs(m_world.path(QStringLiteral("other.json")));
        IdentityManager ids(&prefs);
        IdentityManager::setInstance(&ids);
        if (server) {
            ids.save_ConnectionType(QStringLiteral("http"));
            ids.save_IpAddress(QStringLiteral("127.0.0.1"));
            ids.save_PortServiceIp(QString::number(m_server->port()));
        }
        {
            // The inner block destroys the widget while the bare `ids` is still the shared
            // instance. The state stays at loading and does not turn to error, since no request
            // failed.
            WeatherWidget widget(inputsFor(), options());
            QCOMPARE(widget.state(), int(WeatherWidget::Loading));
            QVERIFY(!widget.retryPending());
        }
        // The world's instance is put back before the local `ids` leaves scope, so the shared
        // pointer does not outlive its object.
        IdentityManager::setInstance(m_world.ids.get());
        QCOMPARE(m_server->requests().size(), 0);
    }

    // A new place clears the card and asks again at once.
    void newPlaceQueriesAgain()
    {
        m_server->setRoute("POST", kRoute, FakeResponse::json(reply()));
        WeatherWidget widget(inputsFor(), options());
        QSignalSpy fetched(&widget, &WeatherWidget::fetched);
        QVERIFY(fetched.wait());
        WeatherInputs moved = inputsFor();
        moved.lat = QStringLiteral("0");
        widget.setInputs(moved);
        // The state is read before the event loop runs again, so the old weather must be cleared
        // within `setInputs` itself and not when the new reply comes.
        QCOMPARE(widget.state(), int(WeatherWidget::Loading));
        QVERIFY(fetched.wait());
        QCOMPARE(m_server->requests(kRoute).size(), 2);
        QCOMPARE(m_server->requests(kRoute).last().json()["parameters"]["lat"], Json("0"));
        // Settings alone send nothing.
        moved.settings.displayDay = false;
        widget.setInputs(moved);
        QCOMPARE(viewText(widget, "bottom"), QStringLiteral("12:30 AM"));
        QCOMPARE(m_server->requests(kRoute).size(), 2);
    }

    // On screen: the condition icon of a plain code, and the fallback icon for a code that would
    // leave the icon folder.
    void iconOnScreen_data()
    {
        // `ink` is the colour looked for in the drawn icon, and it differs between the two
        // pictures. The size also decides the layout: the test asks for a forecast only when the
        // height exceeds the width.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QSize>("size");
        QTest::newRow("sun, landscape") << "01d"
                                        << "01d.svg" << QColor(0xFF, 0xC8, 0x3D) << QSize(600, 400);
        QTest::newRow("out of the folder, portrait with a forecast")
            << "../x"
            << "fallback.svg" << QColor(0x8A, 0x8F, 0x98) << QSize(400, 700);
    }
    void iconOnScreen()
    {
        QFETCH(QString, code);
        QFETCH(QString, file);
        QFETCH(QColor, ink);
        QFETCH(QSize, size);
        // `current` is replaced as a whole and so has no humidity or wind speed here; the icon
        // must appear all the same.
        m_server->setRoute(
            "POST", kRoute,
            FakeResponse::json(
                reply(Json{{"current", {{"temp", 20}, {"weather", Json::array({{{"icon", code.toStdString()}}})}}}})));
        ContentStage stage(size);
        WeatherSettings settings;
        settings.forecastDays = size.width() < size.height() ? 3 : 0;
        WeatherWidget *widget = nullptr;
        ContentViewType view;
        view.component = WeatherWidget::component();
        // The slot calls this to build the content. The test keeps only a plain pointer for
        // reading and does not delete the widget.
        view.create = [&](const ContentArgs &) { return widget = new WeatherWidget(inputsFor(settings), options()); };
        stage.slot()->show(QStringLiteral("weather"), view, ContentArgs());
        QVERIFY(widget);
        QSignalSpy fetched(widget, &WeatherWidget::fetched);
        QVERIFY(fetched.wait());
        QCOMPARE(viewText(*widget, "iconFile"), assetRoot() + QStringLiteral("/weatherIcons/") + file);
        QQuickItem *icon = findItem(stage.slot(), QStringLiteral("weatherIcon"));
        QVERIFY(icon);
        // The picture is drawn off the GUI thread: wait for the frame that shows it.
        auto inked = [&] {
            // A fresh frame is grabbed on each call, since the condition is tried again until the
            // picture has appeared.
            const QImage image = stage.grab();
            const QRectF at = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
            int count = 0;
            // Every second pixel in each direction is sampled, a quarter of the icon's area, so
            // more than 50 hits stand for roughly 200 pixels of that colour. A difference below 12
            // per channel still counts as a match.
            for (int y = int(at.top()); y < int(at.bottom()); y += 2) {
                for (int x = int(at.left()); x < int(at.right()); x += 2) {
                    const QColor c = image.pixelColor(x, y);
                    if (qAbs(c.red() - ink.red()) < 12 && qAbs(c.green() - ink.green()) < 12 &&
                        qAbs(c.blue() - ink.blue()) < 12)
                        ++count;
                }
            }
            return count;
        };
        QTRY_VERIFY(inked() > 50);
        // The picture is kept only when an output folder is set. Spaces in the row name become
        // underscores, as in "weather_sun,_landscape.png".
        if (!outputDir().isEmpty())
            stage.grab().save(
                outputDir() +
                QStringLiteral("/weather_%1.png").arg(QString(QTest::currentDataTag()).replace(' ', '_')));
    }

private:
    // Declared before the server, so the server is also destroyed first if `cleanup` did not get
    // to it.
    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
};

// The icon test opens a window, so this needs the main function with a GUI application. The moc
// file is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestWeatherCard)
#include "tst_weathercard.moc"
