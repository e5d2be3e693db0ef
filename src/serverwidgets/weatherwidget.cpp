/*
 * Fetches the weather of one place through the gateway and turns the reply into the texts, icons
 * and sizes that a view draws. start(), the hourly timer, the retry timer and a change of place
 * lead to fetchWeatherServerData(), which hands a fresh or cached reply to applyData() and a
 * failure to handleFetchError(). Both end in rebuild(), as do a new minute, a new size and new
 * settings; it recomputes the whole view from m_weather, m_city, the inputs and the clock, then
 * emits changed(). The state is not stored but derived from m_weather and m_isLoading, so both
 * must be set before rebuild() runs.
 */
#include "serverwidgets/weatherwidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/rendercounters.h"
#include "base/uncaughterrors.h"
#include "core/identitymanager.h"
#include "net/httpclient.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 kRefreshMs = 3600 * 1000;
constexpr qint64 kFirstRetryMs = 30 * 1000;
constexpr int kMaxRetries = 3;
const QString kFallbackIcon = QStringLiteral("fallback");

// Gives a value only for a finite JSON number. Text such as "12", null or a missing member gives
// none, which the callers turn into a placeholder or a default.
std::optional<double> number(const Json &value)
{
    if (!value.is_number())
        return std::nullopt;
    const double n = value.get<double>();
    // std::llround has no defined result for NaN or infinity, so such values stop here.
    return std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
}

// Halves round away from zero: 2.5 gives "3" and -2.5 gives "-3". Going through an integer also
// means -0.4 reads "0", not "-0".
QString rounded(const std::optional<double> &value)
{
    return value ? QString::number(std::llround(*value)) : QStringLiteral("--");
}

// Returns a reference into the list, so the list must outlive it. An empty list or another type
// gives a static null, which keeps the reference valid in that case too.
const Json &firstEntry(const Json &list)
{
    static const Json none;
    return list.is_array() && !list.empty() ? list.front() : none;
}

// An entry without a text icon gives an empty code, which isWeatherIconCode() refuses, so
// iconFile() then picks the fallback.
QString conditionCode(const Json &entry)
{
    const Json &icon = jsonMember(firstEntry(jsonMember(entry, "weather")), "icon");
    return icon.is_string() ? QString::fromStdString(icon.get<std::string>()) : QString();
}

} // namespace

// `metric` tells what the figure is in: metres per second when true, miles per hour when false. A
// speed of 10 with "km/h" gives "36 km/h" when metric and "16 km/h" otherwise; with "m/s" one
// decimal is kept, so 10 miles per hour reads "4.5 m/s".
QString formatWindSpeed(double speed, const QString &unit, bool metric)
{
    if (unit == QLatin1String("km/h"))
        return QString::number(std::llround(metric ? speed * 3.6 : speed * 1.60934)) + QStringLiteral(" km/h");
    if (unit == QLatin1String("m/s"))
        return QString::number(metric ? speed : speed * 0.44704, 'f', 1) + QStringLiteral(" m/s");
    if (unit == QLatin1String("mph"))
        return QString::number(std::llround(metric ? speed * 2.23694 : speed)) + QStringLiteral(" mph");
    return QString::number(std::llround(speed)) + QStringLiteral(" m/s");
}

QString weatherLocationDisplay(const Json &city, const Json &weather)
{
    // A country without a name is not used; the time zone is tried instead.
    if (city.is_object()) {
        const QString name = readString(city, "name");
        const QString country = readString(city, "country");
        if (!name.isEmpty() && !country.isEmpty())
            return name + QStringLiteral(", ") + country;
        if (!name.isEmpty())
            return name;
    }
    const Json &zone = jsonMember(weather, "timezone");
    if (zone.is_string()) {
        const QString text = QString::fromStdString(zone.get<std::string>());
        // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and the whole text stays.
        // "America/New_York" becomes "New York".
        return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    return QStringLiteral("Unknown Location");
}

// The offset is added to the full date and time before the time is taken, so it wraps at midnight:
// 23:30 UTC plus 3600 seconds gives "00:30" or "12:30 AM". The fixed locale keeps AM and PM in
// English whatever the device's language.
QString formatTimeFromOffset(const QDateTime &utcNow, qint64 offsetSeconds, bool use24HourClock)
{
    const QTime at = utcNow.toUTC().addSecs(offsetSeconds).time();
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(at, use24HourClock ? QStringLiteral("HH:mm") : QStringLiteral("hh:mm AP"));
}

bool isWeatherIconCode(const QString &code)
{
    // Static, so the expression is built once although rebuild() checks several codes on every
    // run. The minimum length of 1 refuses an empty code.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
    return pattern.match(code).hasMatch();
}

// m_query holds the bare pointer of m_client. Members are built in the order of their declaration
// and destroyed in reverse, so m_client must stay declared before m_query.
WeatherWidget::WeatherWidget(WeatherInputs inputs, WeatherWidgetOptions options, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_clock(options.clock ? options.clock : Clock::instance()),
      m_assetRoot(options.assetRoot.isEmpty()
                      ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"))
                      : options.assetRoot),
      m_client(WidgetGatewayQuery::makeClient()), m_query(std::move(options.user), m_client.get())
{
    m_refreshTimer = m_clock->createTimer(this);
    connect(m_refreshTimer, &ClockTimer::timeout, this,
            [this] { UncaughtErrors::runDetached(fetchWeatherServerData()); });
    m_retryTimer = m_clock->createTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &ClockTimer::timeout, this,
            [this] { UncaughtErrors::runDetached(fetchWeatherServerData()); });
    // The bottom line names the present minute.
    m_minuteTimer = m_clock->createTimer(this);
    // Single shot, because the wait differs each time: the handler measures the distance to the
    // next full minute again, so delays do not add up.
    m_minuteTimer->setSingleShot(true);
    connect(m_minuteTimer, &ClockTimer::timeout, this, [this] {
        rebuild();
        armMinuteTimer();
    });
    // The view gets its texts and placeholders here, before any reply and even when startNow is
    // false.
    armMinuteTimer();
    rebuild();
    if (options.startNow)
        start();
}

WeatherWidget::~WeatherWidget()
{
    m_token.cancel(QStringLiteral("weather card removed"));
}

QUrl WeatherWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Serverwidgets/WeatherView.qml"));
}

void WeatherWidget::start()
{
    // A second call would send another query and restart the hourly interval.
    if (m_started)
        return;
    m_started = true;
    safePrint(QStringLiteral("widget.lat: ") + m_inputs.lat + QStringLiteral(", widget.lon: ") + m_inputs.lon, 3);
    safePrint(QStringLiteral("Weather Widget initialized with displayDay: ") +
                  (m_inputs.settings.displayDay ? QStringLiteral("true") : QStringLiteral("false")),
              3);
    safePrint(QStringLiteral("Weather Widget initialized with displayTime: ") +
                  (m_inputs.settings.displayTime ? QStringLiteral("true") : QStringLiteral("false")),
              3);
    UncaughtErrors::runDetached(fetchWeatherServerData());
    m_refreshTimer->start(kRefreshMs);
}

void WeatherWidget::setInputs(const WeatherInputs &inputs)
{
    if (inputs == m_inputs)
        return;
    // The cache key counts as part of the place, since a reply is stored and looked up under it.
    const bool placeChanged =
        inputs.lat != m_inputs.lat || inputs.lon != m_inputs.lon || inputs.widgetId != m_inputs.widgetId;
    const WeatherInputs old = m_inputs;
    m_inputs = inputs;
    // Before start() there is no query to replace; the new inputs are only stored, and start()
    // will use them.
    if (placeChanged && m_started) {
        safePrint(QStringLiteral("🔄 Weather widget location changed: (") + old.lat + QStringLiteral(", ") + old.lon +
                      QStringLiteral(") -> (") + inputs.lat + QStringLiteral(", ") + inputs.lon + QLatin1Char(')'),
                  3);
        // The new place gets its full set of retries, and a retry still pending for the old one
        // must not add a query. The old reply is dropped before the redraw so that its figures do
        // not appear under the new place.
        m_retryCount = 0;
        m_retryTimer->stop();
        m_weather.reset();
        m_city.reset();
        rebuild();
        UncaughtErrors::runDetached(fetchWeatherServerData());
        return;
    }
    rebuild();
}

void WeatherWidget::setViewSize(const QSizeF &size)
{
    // The size notifies through changed(), so a view that writes the same size back must not set
    // off another rebuild.
    if (size == m_size)
        return;
    m_size = size;
    rebuild();
}

// Usable weather wins over everything else, so a refresh or a failed query leaves the card on
// Shown. Loading needs a query under way and no weather held; weather without a "current" object
// counts as Error.
int WeatherWidget::state() const
{
    const bool usable = m_weather && jsonMember(*m_weather, "current").is_object();
    if (usable)
        return Shown;
    return m_isLoading && !m_weather ? Loading : Error;
}

bool WeatherWidget::retryPending() const
{
    return m_retryTimer->isActive();
}

QCoro::Task<> WeatherWidget::fetchWeatherServerData()
{
    IdentityManager &identity = IdentityManager::instance();
    // All four identity values are needed for a query. Without them the weather held, m_isLoading
    // and the retry count stay untouched, and fetched() still tells listeners that this attempt is
    // over.
    if (!identity.get_IpAddress() || !identity.get_PortServiceIp() || !identity.get_ConnectionType() ||
        !identity.get_CompanyId()) {
        Q_EMIT fetched();
        co_return;
    }
    m_isLoading = true;
    rebuild();
    qDebug().noquote() << QStringLiteral("Fetching weather data for lat: ") + m_inputs.lat + QStringLiteral(", lon: ") +
                              m_inputs.lon;
    Json parameters = Json::object();
    parameters["lat"] = toJson(m_inputs.lat);
    parameters["lon"] = toJson(m_inputs.lon);
    // This choice fixes the units of the figures in the reply. rebuild() reads the same useCelsius
    // for the degree letter and for the `metric` argument of formatWindSpeed().
    parameters["units"] = m_inputs.settings.useCelsius ? "metric" : "imperial";
    parameters["exclude"] = "minutely,alerts";
    // The widget can be destroyed while the coroutine waits, which leaves `this` dangling. The
    // pointer is therefore taken before the wait and tested first after it, ahead of any use of a
    // member. A cancelled query ends without fetched().
    const QPointer<WeatherWidget> self(this);
    const GatewayResult result = co_await m_query.send(std::move(parameters), m_token);
    if (!self || result.outcome == GatewayResult::Outcome::Cancelled)
        co_return;
    if (result.outcome == GatewayResult::Outcome::NoAddress) {
        Q_EMIT fetched();
        co_return;
    }
    // A cached reply is shown in place of an error, and in that case no retry is armed. Only a
    // failure without a cache goes to handleFetchError().
    if (result.outcome == GatewayResult::Outcome::Failed) {
        QString problem;
        const std::optional<Json> cached = identity.get_WidgetDesign(m_inputs.widgetId, &problem);
        if (!problem.isEmpty())
            safePrint(QStringLiteral("❌ Failed to load cache (weather): ") + problem, 1);
        if (cached) {
            safePrint(QStringLiteral("📦 Weather loaded from cache"), 3);
            applyData(*cached);
        } else {
            handleFetchError();
        }
        Q_EMIT fetched();
        co_return;
    }
    const Json &data = jsonMember(result.reply, "data");
    // A reply without a "data" object counts as a failure, but here the cache is not consulted.
    if (!data.is_object()) {
        handleFetchError();
        Q_EMIT fetched();
        co_return;
    }
    // The stored object is the same "data" that applyData() takes, so a cached copy can be passed
    // to it unchanged.
    identity.save_WidgetDesign(m_inputs.widgetId, data);
    // After a good reply the next outage starts again with the shortest delay.
    m_retryCount = 0;
    applyData(data);
    Q_EMIT fetched();
}

void WeatherWidget::applyData(const Json &data)
{
    const Json &weather = jsonMember(data, "weather");
    const Json &city = jsonMember(data, "city");
    // A part that is not an object clears the earlier one instead of keeping it, so weather and
    // city come from the same reply.
    m_weather = weather.is_object() ? std::optional<Json>(weather) : std::nullopt;
    m_city = city.is_object() ? std::optional<Json>(city) : std::nullopt;
    m_isLoading = false;
    rebuild();
    // Tested after the new data is in place, so a reply without usable current weather is not
    // counted.
    if (state() == Shown)
        rendercounters::add(rendercounters::Counter::liveDataShown);
}

void WeatherWidget::handleFetchError()
{
    // The delay doubles with each failure: 30000 ms shifted by 0, 1 and 2 gives 30, 60 and 120
    // seconds. After the third retry no more are armed until a good reply or a new place resets
    // the count; the hourly timer goes on by itself.
    if (m_retryCount < kMaxRetries) {
        const qint64 delay = kFirstRetryMs << m_retryCount;
        ++m_retryCount;
        m_retryTimer->stop();
        m_retryTimer->start(delay);
    }
    // m_weather is left alone, so weather already held stays on the card and the error shows only
    // when there is none.
    m_isLoading = false;
    rebuild();
}

void WeatherWidget::armMinuteTimer()
{
    const QDateTime now = m_clock->now();
    // At 12:34:56.250 this is 56250, so the timer waits 3750 ms. Exactly on a minute it is 0 and
    // the wait is a full 60000 ms, so the timer is not started with zero.
    const qint64 intoMinute = now.toMSecsSinceEpoch() % 60000;
    m_minuteTimer->start(60000 - intoMinute);
}

QString WeatherWidget::assetFile(const QString &relative) const
{
    return QDir(m_assetRoot).filePath(relative);
}

QString WeatherWidget::iconFile(const QString &code) const
{
    // A code from the reply names a file only in its own plain form, so it can never leave the folder.
    if (isWeatherIconCode(code)) {
        const QString own = assetFile(QStringLiteral("weatherIcons/") + code + QStringLiteral(".svg"));
        // A well-formed code without a file of its own also falls through to the fallback. The
        // fallback's existence is not checked; iconSvg() gives an empty text if it cannot be
        // opened.
        if (QFile::exists(own))
            return own;
    }
    return assetFile(QStringLiteral("weatherIcons/") + kFallbackIcon + QStringLiteral(".svg"));
}

// rebuild() runs at least once a minute, so each file is read once and its text kept for the life
// of the widget. A failed read is kept too, as an empty text, and a file that appears or changes
// later is not noticed.
QString WeatherWidget::iconSvg(const QString &file) const
{
    const auto found = m_svgTexts.constFind(file);
    if (found != m_svgTexts.constEnd())
        return *found;
    QFile in(file);
    const QString text = in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    m_svgTexts.insert(file, text);
    return text;
}

QString WeatherWidget::cloudOffIcon() const
{
    // Written out here so that the icon does not depend on a file under m_assetRoot.
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' width='24' height='24'>"
                          "<path d='M6 18h11a4 4 0 0 0 0-8 6 6 0 0 0-11.3-1.5A4.5 4.5 0 0 0 6 18z' fill='none' "
                          "stroke='white' stroke-width='2'/><line x1='3' y1='3' x2='21' y2='21' stroke='white' "
                          "stroke-width='2'/></svg>");
}

// Type sizes and margins follow the shorter side, while columns and gaps follow the width or the
// room between the top and bottom lines. For 1920 by 1080 the base is 1080, the margin 43.2 and
// the small text 32.4, which leaves a room of 1080 - 2 * 75.6 = 928.8.
QVariantMap WeatherWidget::metrics() const
{
    const double w = m_size.width();
    const double h = m_size.height();
    const bool p = portrait();
    const double base = std::min(w, h);
    const double margin = (p ? 0.1 : 0.04) * base;
    const double small = (p ? 0.04 : 0.03) * base;
    // A default QSizeF is -1 by -1, so before the view sets a size this would come to -0.86; the
    // lower bound makes it 0.
    const double room = std::max(0.0, h - 2 * (small + margin));
    const double u = (p ? 0.03 : 0.022) * base;
    QVariantMap m;
    m.insert(QStringLiteral("margin"), margin);
    m.insert(QStringLiteral("small"), small);
    m.insert(QStringLiteral("room"), room);
    m.insert(QStringLiteral("temperature"), (p ? 0.15 : 0.16) * base);
    m.insert(QStringLiteral("icon"), (p ? 0.25 : 0.3) * base);
    m.insert(QStringLiteral("unit"), u);
    m.insert(QStringLiteral("maxMin"), p ? u : 1.2 * u);
    m.insert(QStringLiteral("columnWidth"), (p ? 0.9 : 0.75) * w);
    m.insert(QStringLiteral("columnHeight"), 0.95 * room);
    m.insert(QStringLiteral("gapAfterTemperature"), (p ? 0.015 : 0.02) * room);
    m.insert(QStringLiteral("gap"), (p ? 0.015 : 0.03) * room);
    m.insert(QStringLiteral("forecastWidth"), (p ? 0.75 : 0.3) * w);
    // The error view scales with the longer side: the height in portrait, the width in landscape.
    m.insert(QStringLiteral("errorIcon"), p ? 0.12 * h : 0.08 * w);
    m.insert(QStringLiteral("errorText"), p ? 0.035 * h : 0.025 * w);
    m.insert(QStringLiteral("errorPadX"), 0.05 * w);
    m.insert(QStringLiteral("errorPadY"), 0.05 * h);
    m.insert(QStringLiteral("errorGap"), 0.02 * h);
    return m;
}

void WeatherWidget::rebuild()
{
    const WeatherSettings &s = m_inputs.settings;
    QVariantMap v;
    QVariantList rows;
    // A local copy that must live to the end of the function, since `current`, `daily`, `hourly`
    // and others are references into it. With no weather it is an empty object, and the texts
    // below fall back to their placeholders.
    const Json weather = m_weather.value_or(Json::object());
    const Json &current = jsonMember(weather, "current");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime utcNow = m_clock->nowUtc();
    // Days and times at the place follow its own offset; without one, the device's.
    const Json &offsetValue = jsonMember(weather, "timezone_offset");
    const std::optional<double> offset = number(offsetValue);
    // Adding the offset to a UTC time makes its date and time fields read as the clock at the
    // place. Thursday 23:30 UTC with an offset of 7200 reads Friday 01:30, so the day name changes
    // with it.
    auto placeTime = [&](const QDateTime &utc) { return offset ? utc.addSecs(qint64(*offset)) : utc.toLocalTime(); };
    const QDateTime placeNow = placeTime(utcNow);

    v.insert(QStringLiteral("showLocation"), s.displayLocation);
    v.insert(QStringLiteral("location"), weatherLocationDisplay(m_city.value_or(Json()), weather));
    QString bottom;
    if (s.displayDay)
        bottom += english.dayName(placeNow.date().dayOfWeek(), QLocale::LongFormat);
    if (s.displayDay && s.displayTime)
        bottom += QStringLiteral(", ");
    if (s.displayTime)
        bottom += offset ? formatTimeFromOffset(utcNow, qint64(*offset), s.use24HourClock)
                         : english.toString(placeNow.time(),
                                            s.use24HourClock ? QStringLiteral("HH:mm") : QStringLiteral("hh:mm AP"));
    v.insert(QStringLiteral("bottom"), bottom);

    // Used only in the log line below; the view takes the icon size from metrics().
    const double iconSize = metrics().value(QStringLiteral("icon")).toDouble();
    v.insert(QStringLiteral("showIcons"), s.displayIcons);
    const QString code = conditionCode(current);
    QString currentIcon;
    if (state() == Shown && s.displayIcons) {
        safePrint(QStringLiteral("🔍 Building icon for code: ") + code + QStringLiteral(" with size: ") +
                      realTextForm(iconSize),
                  3);
        // Otherwise the path stays empty, and so does the icon text.
        currentIcon = iconFile(code);
    }
    v.insert(QStringLiteral("iconFile"), currentIcon);
    v.insert(QStringLiteral("icon"), currentIcon.isEmpty() ? QString() : iconSvg(currentIcon));
    const QString unit = s.useCelsius ? QStringLiteral("C") : QStringLiteral("F");
    v.insert(QStringLiteral("temperature"), rounded(number(jsonMember(current, "temp"))) + QStringLiteral("°") + unit);

    // The first daily entry serves as today, which is why the forecast rows further down start at
    // index 1.
    const Json &daily = jsonMember(weather, "daily");
    const Json &today = jsonMember(firstEntry(daily), "temp");
    v.insert(QStringLiteral("showMaxMin"), s.displayMaxMin && today.is_object());
    v.insert(QStringLiteral("maxMin"), QStringLiteral("Max.: ") + rounded(number(jsonMember(today, "max"))) +
                                           QStringLiteral("°   Min.: ") + rounded(number(jsonMember(today, "min"))) +
                                           QStringLiteral("°"));

    v.insert(QStringLiteral("showDetails"), s.displayHumidity || s.displayWindSpeed || s.displayPrecipitation);
    v.insert(QStringLiteral("showHumidity"), s.displayHumidity);
    v.insert(QStringLiteral("showWind"), s.displayWindSpeed);
    v.insert(QStringLiteral("showPrecipitation"), s.displayPrecipitation);
    const Json &humidity = jsonMember(current, "humidity");
    v.insert(QStringLiteral("humidity"),
             (humidity.is_null() ? QStringLiteral("--") : textForm(humidity)) + QStringLiteral("%"));
    const Json &hourly = jsonMember(weather, "hourly");
    // A pointer, so that the loop can move it to a later entry. It starts at the first one, which
    // also stays in use when every entry lies in the past; without any entries it points at the
    // shared null and the chance of rain becomes 0.
    const Json *hour = &firstEntry(hourly);
    if (hourly.is_array()) {
        const qint64 nowSeconds = utcNow.toSecsSinceEpoch();
        for (const Json &entry : hourly) {
            const std::optional<double> dt = number(jsonMember(entry, "dt"));
            // Takes the first entry at or after the present moment: at 14:20, with entries for
            // 14:00 and 15:00, it is the one for 15:00. This relies on the list being in order of
            // time.
            if (dt && *dt >= double(nowSeconds)) {
                hour = &entry;
                break;
            }
        }
    }
    // The reply gives a fraction, so 0.35 reads "35%".
    const double pop = number(jsonMember(*hour, "pop")).value_or(0);
    v.insert(QStringLiteral("precipitation"), QString::number(std::llround(pop * 100)) + QStringLiteral("%"));
    const std::optional<double> wind = number(jsonMember(current, "wind_speed"));
    v.insert(QStringLiteral("wind"),
             wind ? formatWindSpeed(*wind, s.windSpeedUnit, s.useCelsius) : QStringLiteral("--"));
    v.insert(QStringLiteral("humidityIcon"), iconSvg(assetFile(QStringLiteral("images/humidity.svg"))));
    v.insert(QStringLiteral("rainIcon"), iconSvg(assetFile(QStringLiteral("images/rain.svg"))));
    v.insert(QStringLiteral("windIcon"), iconSvg(assetFile(QStringLiteral("images/wind.svg"))));
    // 0 and 3 are the two values of forecastDays with an effect here: 0 allows the label, 3 shows
    // the forecast, and any other number shows neither.
    v.insert(QStringLiteral("showPrecipitationsLabel"), s.forecastDays == 0 && s.displayPrecipitation);
    v.insert(QStringLiteral("showForecast"), s.forecastDays == 3);

    if (s.forecastDays == 3 && daily.is_array()) {
        // Three rows need four daily entries; a shorter list gives fewer rows.
        for (size_t i = 1; i <= 3 && i < daily.size(); ++i) {
            const Json &entry = daily[i];
            const std::optional<double> dt = number(jsonMember(entry, "dt"));
            const QDateTime at = placeTime(QDateTime::fromSecsSinceEpoch(qint64(dt.value_or(0)), Qt::UTC));
            QVariantMap row;
            row.insert(QStringLiteral("day"), s.displayDay ? english.dayName(at.date().dayOfWeek(), QLocale::LongFormat)
                                                           : english.toString(at.date(), QStringLiteral("MMM d")));
            const Json &temp = jsonMember(entry, "temp");
            row.insert(QStringLiteral("temps"), rounded(number(jsonMember(temp, "max"))) + QStringLiteral("°  ") +
                                                    rounded(number(jsonMember(temp, "min"))) + QStringLiteral("°"));
            QString file;
            if (s.displayIcons && state() == Shown)
                file = iconFile(conditionCode(entry));
            row.insert(QStringLiteral("iconFile"), file);
            row.insert(QStringLiteral("icon"), file.isEmpty() ? QString() : iconSvg(file));
            rows.append(row);
        }
    }
    // Both results are stored only when complete and before the signal, so a view reading them on
    // changed() gets a matching pair.
    m_view = v;
    m_forecast = rows;
    Q_EMIT changed();
}

WeatherBackground::WeatherBackground(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void WeatherBackground::paint(QPainter *painter)
{
    // The end point is taken from the item's present size at each paint, so the diagonal follows a
    // resize.
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0, QColor(0x08, 0x24, 0x4F));
    gradient.setColorAt(0.5, QColor(0x13, 0x4C, 0xB5));
    gradient.setColorAt(1, QColor(0x0B, 0x42, 0xAB));
    painter->fillRect(QRectF(0, 0, width(), height()), gradient);
}
