// What the stock and weather cards are built from in each container: the keys read, their defaults,
// the place (configured, the main screen's device location, the element state's), and the cache keys.
#include <QtTest>

#include "fakes/testsupport.h"
#include "render/serverwidgetviews.h"
#include "render/templateelementcontext.h"
#include "serverwidgets/stockcardwidget.h"
#include "serverwidgets/weatherwidget.h"

using Json = nlohmann::ordered_json;

// WidgetContainer is a column type in both data tables, so QTest stores and fetches it through the
// meta-type system.
Q_DECLARE_METATYPE(WidgetContainer)

namespace {

// Stands in for the surroundings a card is shown in. The location is the one answer a test can
// set; element data, PDF pages and stored pages come back empty, so a card's inputs can't come
// from there.
class LocatedEnvironment : public ContentEnvironment {
public:
    // Empty means the screen has no location. weather() fills it from the "device" column and
    // gives a template's element context the same value.
    std::optional<Json> location;

    QCoro::Task<std::optional<QString>> getElementData(Json, QString) override { co_return std::nullopt; }
    QCoro::Task<QStringList> resolvePdfPageUrls(Json) override { co_return QStringList(); }
    QStringList cachedPdfPages(const QString &) const override { return {}; }
    void storePdfPages(const QString &, const QStringList &) override {}
    std::optional<Json> deviceLocation() const override { return location; }
};

// A widget object, or for a template the element map around its config.
Json objectFor(WidgetContainer container, const QByteArray &config, const QByteArray &layout = "{}")
{
    // The two shapes carry their id under different keys, which is why the expected cache keys end
    // in el1 for a template and in pr1 for the other containers.
    if (container == WidgetContainer::Template)
        return Json{{"templateElementId", "el1"},
                    {"elementData", {{"config", Json::parse(config)}, {"layoutConfig", Json::parse(layout)}}}};
    return Json{{"publishedRefId", "pr1"}, {"config", Json::parse(config)}, {"layoutConfig", Json::parse(layout)}};
}

} // namespace

class TestStockWeatherViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before each data row, not just once per function, so each row starts with a
    // fresh world. The global identity manager must point at this row's instance before a card is
    // created.
    void init()
    {
        // No server is stored: the cards send nothing.
        QVERIFY(m_world.setUp());
        m_world.openStores();
        IdentityManager::setInstance(m_world.ids.get());
    }
    void cleanup() { m_world.tearDown(); }

    void weather_data()
    {
        QTest::addColumn<WidgetContainer>("container");
        QTest::addColumn<QByteArray>("config");
        // weather() compares this with "none" before parsing, because the bare word isn't valid
        // JSON and would throw.
        QTest::addColumn<QByteArray>("device"); // the screen's location; "none" for none
        // lat, lon, celsius, 24-hour, displayDay, displayTime, wind unit, forecast days, cache key
        QTest::addColumn<QString>("expected");
        const auto D = WidgetContainer::Dispatch;
        const auto T = WidgetContainer::Template;
        const auto P = WidgetContainer::Playlist;
        const auto S = WidgetContainer::Schedule;
        // Defaults depend on the container: an empty config gives 31.7683 35.2137 in Fahrenheit
        // here, but 0.0 0.0 in Celsius in the template row below.
        QTest::newRow("full screen defaults")
            << D << QByteArray("{}") << QByteArray("none") << "31.7683 35.2137 F 12 day time km/h 0 weather_pr1";
        QTest::newRow("full screen at the screen's location")
            << D << QByteArray(R"({"location": {"useDeviceLocation": true}, "temperatureUnit": "celsius"})")
            << QByteArray(R"({"latitude": 52.5, "longitude": 13.25})") << "52.5 13.25 C 12 day time km/h 0 weather_pr1";
        // Asking for the screen's location when there is none gives "0 0". It does not fall back
        // to the 31.7683 35.2137 used when no location is configured at all.
        QTest::newRow("full screen without a screen location")
            << D << QByteArray(R"({"location": {"useDeviceLocation": true}})") << QByteArray("none")
            << "0 0 F 12 day time km/h 0 weather_pr1";
        // The place is read from "lat" and "lng", and a coordinate may be a number or a string:
        // 48.1 and "11.6" both come through as text.
        QTest::newRow("a configured place") << D << QByteArray(R"({"location": {"lat": 48.1, "lng": "11.6"}})")
                                            << QByteArray("none") << "48.1 11.6 F 12 day time km/h 0 weather_pr1";
        QTest::newRow("template defaults")
            << T << QByteArray("{}") << QByteArray("none") << "0.0 0.0 C 12 day time km/h 0 weather_el1";
        // A unit that is neither missing nor "celsius" ends up as Fahrenheit: "kelvin" gives F,
        // while a template without the key gives C.
        QTest::newRow("template at the element state's location")
            << T << QByteArray(R"({"location": {"useDeviceLocation": true}, "temperatureUnit": "kelvin"})")
            << QByteArray(R"({"latitude": 1.5, "longitude": 2.25})") << "1.5 2.25 F 12 day time km/h 0 weather_el1";
        // The flag and the screen's 1.5 2.25 are both passed over: a playlist takes 10 and 20 from
        // "latitude" and "longitude" inside its own location map.
        QTest::newRow("a playlist reads the location map's own coordinates")
            << P << QByteArray(R"({"location": {"useDeviceLocation": true, "latitude": 10, "longitude": 20}})")
            << QByteArray(R"({"latitude": 1.5, "longitude": 2.25})") << "10 20 C 12 day time km/h 0 weather_pr1";
        // Switches may be booleans or text, so false and "false" both turn a part off. With no
        // location set, a schedule shares the full screen's default place but defaults to Celsius.
        QTest::newRow("a schedule with every setting")
            << S << QByteArray(R"({"clockFormat": 24, "displayDay": false, "displayTime": "false",
                              "windSpeedUnit": "mph", "forecastDays": 3})")
            << QByteArray("none") << "31.7683 35.2137 C 24 - - mph 3 weather_pr1";
    }
    void weather()
    {
        QFETCH(WidgetContainer, container);
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, device);
        LocatedEnvironment environment;
        TemplateElementContext context;
        // Ready from the start, because these rows are about the inputs; templateWaitsForItsState
        // covers the wait.
        context.ready = true;
        if (device != "none") {
            environment.location = Json::parse(device);
            context.deviceLocation = Json::parse(device);
        }
        // The arguments hold plain pointers to the environment and the context. Both are declared
        // before the controller, so they are destroyed after it; keep that order.
        ContentArgs args;
        args.object = objectFor(container, config);
        args.environment = &environment;
        if (container == WidgetContainer::Template)
            args.element = &context;
        const ContentViewType view = weatherViewType(container);
        QCOMPARE(view.component, WeatherWidget::component());
        // The caller owns what create returns, so the pointer is held here and a failed check
        // below doesn't leak it.
        std::unique_ptr<QObject> controller(view.create(args));
        auto *widget = qobject_cast<WeatherWidget *>(controller.get());
        QVERIFY(widget);
        const WeatherInputs &in = widget->inputs();
        const WeatherSettings &s = in.settings;
        // The order must match the list above the "expected" column. Coordinates are compared as
        // text, so "0" and "0.0" count as different results.
        const QString got = QStringList{in.lat,
                                        in.lon,
                                        s.useCelsius ? "C" : "F",
                                        s.use24HourClock ? "24" : "12",
                                        s.displayDay ? "day" : "-",
                                        s.displayTime ? "time" : "-",
                                        s.windSpeedUnit,
                                        QString::number(s.forecastDays),
                                        in.widgetId}
                                .join(QLatin1Char(' '));
        QTEST(got, "expected");
        // No row's config mentions these switches, so this checks that they default to on in all
        // four containers.
        QVERIFY(s.displayLocation && s.displayIcons && s.displayMaxMin && s.displayHumidity && s.displayWindSpeed &&
                s.displayPrecipitation);
    }

    // A template element waits for its state before the card starts; the rebuild after starts it.
    void templateWaitsForItsState()
    {
        // Left not ready, so creating the card must not start it. The arguments point at this
        // object, so setting ready further down is seen by update without building new arguments.
        TemplateElementContext context;
        ContentArgs args;
        args.object = objectFor(WidgetContainer::Template, "{}");
        args.element = &context;
        const ContentViewType view = weatherViewType(WidgetContainer::Template);
        std::unique_ptr<QObject> controller(view.create(args));
        auto *widget = qobject_cast<WeatherWidget *>(controller.get());
        QVERIFY(widget);
        QVERIFY(!widget->started());
        context.ready = true;
        view.update(widget, args);
        QVERIFY(widget->started());
    }

    void stock_data()
    {
        QTest::addColumn<WidgetContainer>("container");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("layout");
        // title|stocks|flags (title time logo currency change)|text colour|background|cache key
        QTest::addColumn<QString>("expected");
        // Without a title the full screen shows an empty one, where a template falls back to
        // "Stocks". Logo is the third flag, so turning it off gives 11011.
        QTest::newRow("full screen") << WidgetContainer::Dispatch
                                     << QByteArray(R"({"stocks": ["AAPL", "MSFT"], "displayLogo": false})")
                                     << QByteArray("{\"textColor\": \"#FF0000\", \"backgroundColor\": \"#00FF00\"}")
                                     << "|AAPL,MSFT|11011|#ff0000|#00ff00|stock_pr1";
        QTest::newRow("template defaults") << WidgetContainer::Template << QByteArray("{}") << QByteArray("{}")
                                           << "Stocks||11111|#ffffff|#000000|stock_el1";
        // Once the C++ escapes are resolved, the layout is a quoted JSON string with an object
        // inside. Parsing it yields text, which the view has to parse a second time to find
        // #123456; the text colour stays at its default.
        QTest::newRow("a playlist's layout as JSON text")
            << WidgetContainer::Playlist << QByteArray(R"({"title": "Markets", "stocks": ["SAP"]})")
            << QByteArray("\"{\\\"backgroundColor\\\": \\\"#123456\\\"}\"")
            << "Markets|SAP|11111|#ffffff|#123456|stock_pr1";
    }
    void stock()
    {
        QFETCH(WidgetContainer, container);
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, layout);
        // Neither environment nor element is set, so the stock view has to build its inputs from
        // the object alone, for a template too.
        ContentArgs args;
        args.object = objectFor(container, config, layout);
        const ContentViewType view = stockViewType(container);
        QCOMPARE(view.component, StockCardWidget::component());
        std::unique_ptr<QObject> controller(view.create(args));
        auto *widget = qobject_cast<StockCardWidget *>(controller.get());
        QVERIFY(widget);
        const StockCardInputs &in = widget->inputs();
        // Each switch prints as 1 or 0, in the order the "expected" column describes.
        const QString flags = QString::number(in.displayTitle) + QString::number(in.displayTime) +
                              QString::number(in.displayLogo) + QString::number(in.displayCurrencySymbol) +
                              QString::number(in.displayChangeValue);
        // QColor::name() gives lower-case hex, so a configured #FF0000 is expected as #ff0000.
        QTEST(QStringList({in.title, in.stocks.join(QLatin1Char(',')), flags, in.textColor.name(),
                           in.backgroundColor.name(), in.cacheKey})
                  .join(QLatin1Char('|')),
              "expected");
        // A template element's frame takes the cards' background.
        QCOMPARE(bool(view.framing), container == WidgetContainer::Template);
        // framing is empty outside templates, so it must be tested before it is called.
        if (view.framing)
            QCOMPARE(view.framing(args).background, std::optional<QColor>(in.backgroundColor));
    }

private:
    TestWorld m_world;
};

// A core application is enough: the tests create controllers and read their inputs, and nothing is
// drawn.
QTEST_GUILESS_MAIN(TestStockWeatherViews)
#include "tst_stockweatherviews.moc"
