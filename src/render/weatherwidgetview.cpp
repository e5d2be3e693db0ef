/*
 * Reads a weather widget's settings from JSON and packs them as a view type whose create and
 * update callbacks share one reading, so a rebuilt card gets the same defaults as a new one. The
 * container decides where the config sits, where the coordinates come from and which fallbacks
 * apply. Outside a template the card starts at once; in a template it is built early with the
 * inputs known so far and started by a later update, once its element reports ready.
 */
#include "render/serverwidgetviews.h"

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "core/identitymanager.h"
#include "render/contentdispatcher.h"
#include "render/templateelementcontext.h"
#include "serverwidgets/weatherwidget.h"

using Json = nlohmann::ordered_json;

namespace {

// The text form of a coordinate, or the fallback when it is absent.
QString coordinate(const Json &map, const char *key, const QString &fallback)
{
    // A JSON null counts as absent too, so {"lat": null} gives the fallback just as a missing key
    // does.
    const Json &value = jsonMember(map, key);
    return value.is_null() ? fallback : textForm(value);
}

std::optional<Json> screenLocation(const ContentArgs &args)
{
    // A given environment has the last word: if it knows no location the answer stays empty, and
    // the identity manager is not asked in its place.
    if (args.environment)
        return args.environment->deviceLocation();
    return IdentityManager::instance().get_deviceLocationMap();
}

// Builds the full inputs afresh at each call, for create and update alike. The coordinates stay
// text throughout. The switch settles the location by container; the display settings after it are
// read the same way for all four, apart from the unit's default.
WeatherInputs weatherInputs(WidgetContainer container, const ContentArgs &args)
{
    const Json &object = args.object;
    const bool element = container == WidgetContainer::Template;
    // A template element carries its config one level deeper, under elementData.
    const Json config =
        element ? readObject(readObject(object, "elementData"), "config") : readObject(object, "config");
    const Json location = readObject(config, "location");
    // Holds for the JSON boolean true alone: the text "true" or the number 1 leaves the configured
    // location in use.
    const bool useDevice = jsonMember(location, "useDeviceLocation") == Json(true);
    WeatherInputs inputs;
    switch (container) {
    case WidgetContainer::Dispatch:
        if (useDevice) {
            const std::optional<Json> device = screenLocation(args);
            safePrint(QStringLiteral("🌐 Weather widget using device location hereeee:   ") +
                          (device ? textForm(*device) : QStringLiteral("null")),
                      3);
            if (!device)
                safePrint(QStringLiteral("⚠️ Device location not available, falling back to default location"), 3);
            // The fallback differs by branch: an unknown device location, or one lacking a
            // coordinate, gives "0", while a specified location lacking one gives 31.7683 or
            // 35.2137. The key names differ as well: latitude/longitude from the device, lat/lng
            // from the config.
            inputs.lat = device ? coordinate(*device, "latitude", QStringLiteral("0")) : QStringLiteral("0");
            inputs.lon = device ? coordinate(*device, "longitude", QStringLiteral("0")) : QStringLiteral("0");
        } else {
            safePrint(QStringLiteral("🌐 Weather widget using specified location"), 3);
            inputs.lat = coordinate(location, "lat", QStringLiteral("31.7683"));
            inputs.lon = coordinate(location, "lng", QStringLiteral("35.2137"));
        }
        safePrint(QStringLiteral("📍 Weather location: lat=") + inputs.lat + QStringLiteral(", lon=") + inputs.lon +
                      QStringLiteral("  ") + textForm(jsonMember(location, "name")),
                  3);
        break;
    case WidgetContainer::Template: {
        if (useDevice) {
            // A template reads the location its element context holds, not screenLocation. With no
            // context or no location, the empty object below makes both coordinates "0".
            const std::optional<Json> device = args.element ? args.element->deviceLocation : std::nullopt;
            const Json known = device.value_or(Json::object());
            inputs.lat = coordinate(known, "latitude", QStringLiteral("0"));
            inputs.lon = coordinate(known, "longitude", QStringLiteral("0"));
            safePrint(QStringLiteral("🌐 Weather widget using device location: lat=") + inputs.lat +
                          QStringLiteral(", lon=") + inputs.lon,
                      1);
        } else {
            inputs.lat = coordinate(location, "lat", QStringLiteral("0.0"));
            inputs.lon = coordinate(location, "lng", QStringLiteral("0.0"));
        }
        break;
    }
    case WidgetContainer::Playlist:
    case WidgetContainer::Schedule:
        // No device is asked here. The flag just switches the key names read from the config's own
        // location: with it set, {"latitude": 52.5} is used and {"lat": 52.5} is passed over for
        // the fallback.
        inputs.lat = coordinate(location, useDevice ? "latitude" : "lat", QStringLiteral("31.7683"));
        inputs.lon = coordinate(location, useDevice ? "longitude" : "lng", QStringLiteral("35.2137"));
        break;
    }

    WeatherSettings &s = inputs.settings;
    s.displayDay = readBool(config, "displayDay", true);
    s.displayTime = readBool(config, "displayTime", true);
    s.displayLocation = readBool(config, "displayLocation", true);
    s.displayIcons = readBool(config, "displayIcons", true);
    s.displayMaxMin = readBool(config, "displayMaxMin", true);
    s.displayHumidity = readBool(config, "displayHumidity", true);
    s.displayWindSpeed = readBool(config, "displayWindSpeed", true);
    s.displayPrecipitation = readBool(config, "displayPrecipitation", true);
    // Full screen a missing unit is not Celsius; the other containers take Celsius then.
    const bool celsiusWhenAbsent = container != WidgetContainer::Dispatch;
    const Json &unit = jsonMember(config, "temperatureUnit");
    // A unit that is present must be exactly "celsius" in every container, so "Celsius" or
    // "fahrenheit" both give false.
    s.useCelsius = unit.is_null() ? celsiusWhenAbsent : textForm(unit) == QLatin1String("celsius");
    s.use24HourClock = readString(config, "clockFormat", QStringLiteral("12")) == QLatin1String("24");
    s.windSpeedUnit = readString(config, "windSpeedUnit", QStringLiteral("km/h"));
    s.forecastDays = readInt(config, "forecastDays", 0);
    // The id follows the object's kind: a template element with templateElementId 7 gives
    // "weather_7", other containers use publishedRefId.
    inputs.widgetId = QStringLiteral("weather_") + keyText(object, element ? "templateElementId" : "publishedRefId");
    return inputs;
}

// Just a template element with a context can hold the start back; without a context there is
// nothing to wait for.
bool ready(WidgetContainer container, const ContentArgs &args)
{
    return container != WidgetContainer::Template || !args.element || args.element->ready;
}

} // namespace

// The container is captured by value in both callbacks, since they run long after this call
// returns.
ContentViewType weatherViewType(WidgetContainer container)
{
    ContentViewType view;
    view.component = WeatherWidget::component();
    view.create = [container](const ContentArgs &args) -> QObject * {
        WeatherWidgetOptions options;
        // A template element waits for its state's stored values before the card starts.
        options.startNow = ready(container, args);
        return new WeatherWidget(weatherInputs(container, args), options);
    };
    view.update = [container](QObject *controller, const ContentArgs &args) {
        auto *weather = qobject_cast<WeatherWidget *>(controller);
        // A controller of another class is left untouched.
        if (!weather)
            return;
        // The inputs go in before the start, so a card that waited begins with the values of this
        // update and not those it was created with. Once the element is ready, start() is called
        // again at every update.
        weather->setInputs(weatherInputs(container, args));
        if (ready(container, args))
            weather->start();
    };
    return view;
}
