#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "serverwidgets/canceltoken.h"
#include "serverwidgets/widgetgateway.h"

class Clock;
class ClockTimer;
class HttpClient;

struct WeatherSettings {
    bool displayDay = true;
    bool displayTime = true;
    bool displayLocation = true;
    bool displayIcons = true;
    bool displayMaxMin = true;
    bool displayHumidity = true;
    bool displayWindSpeed = true;
    bool displayPrecipitation = true;
    bool useCelsius = true;
    bool use24HourClock = false;
    QString windSpeedUnit = QStringLiteral("km/h");
    int forecastDays = 0;

    bool operator==(const WeatherSettings &) const = default;
};

struct WeatherInputs {
    QString lat;
    QString lon;
    WeatherSettings settings;
    // "weather_" + the reference: the key of the cached reply.
    QString widgetId;

    bool operator==(const WeatherInputs &) const = default;
};

// The wind as the settings' unit reads it, from the figure in the units of the query.
QString formatWindSpeed(double speed, const QString &unit, bool metric);
// The place's name: the city's "name, country", else the time zone's last part, else "Unknown Location".
QString weatherLocationDisplay(const nlohmann::ordered_json &city, const nlohmann::ordered_json &weather);
// The time at the place: UTC plus the offset, "HH:mm" or "hh:mm AM".
QString formatTimeFromOffset(const QDateTime &utcNow, qint64 offsetSeconds, bool use24HourClock);
// Whether a condition code may name an icon file.
bool isWeatherIconCode(const QString &code);

struct WeatherWidgetOptions {
    GatewayUser user = GatewayUser::weather();
    // nullptr: Clock::instance().
    Clock *clock = nullptr;
    // Empty: "assets" beside the executable.
    QString assetRoot;
    // False: nothing is fetched until start() (a template element not ready yet).
    bool startNow = true;
};

// The weather card: one place's weather fetched through the gateway at start and every hour, the last
// reply kept for outages, three retries without one, and every text and size its view draws.
class WeatherWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY changed)
    // 0 loading, 1 error, 2 the weather.
    Q_PROPERTY(int state READ state NOTIFY changed)
    Q_PROPERTY(bool portrait READ portrait NOTIFY changed)
    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
    Q_PROPERTY(QVariantList forecast READ forecast NOTIFY changed)
    Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY changed)
    Q_PROPERTY(QString cloudOffIcon READ cloudOffIcon CONSTANT)
public:
    enum State { Loading = 0, Error = 1, Shown = 2 };

    explicit WeatherWidget(WeatherInputs inputs, WeatherWidgetOptions options = {}, QObject *parent = nullptr);
    ~WeatherWidget() override;

    static QUrl component();
    void start();
    bool started() const { return m_started; }
    // A rebuild: a new place (or cache key) queries again at once; settings alone apply at once.
    void setInputs(const WeatherInputs &inputs);
    const WeatherInputs &inputs() const { return m_inputs; }

    QCoro::Task<> fetchWeatherServerData();

    QSizeF viewSize() const { return m_size; }
    void setViewSize(const QSizeF &size);
    int state() const;
    bool portrait() const { return m_size.width() < m_size.height(); }
    QVariantMap view() const { return m_view; }
    QVariantList forecast() const { return m_forecast; }
    QVariantMap metrics() const;
    QString cloudOffIcon() const;
    int retryCount() const { return m_retryCount; }
    bool retryPending() const;
    // The icon file chosen for a condition code: its own, else the fallback.
    QString iconFile(const QString &code) const;

Q_SIGNALS:
    void changed();
    // A query ended (with data, the cache, a retry or nothing sent).
    void fetched();

private:
    void handleFetchError();
    void applyData(const nlohmann::ordered_json &data);
    void rebuild();
    void armMinuteTimer();
    QString iconSvg(const QString &file) const;
    QString assetFile(const QString &relative) const;

    WeatherInputs m_inputs;
    QPointer<Clock> m_clock;
    QString m_assetRoot;
    std::unique_ptr<HttpClient> m_client;
    WidgetGatewayQuery m_query;
    // Cancelled when the card goes, so a query under way has no effect.
    CancelToken m_token;
    ClockTimer *m_refreshTimer = nullptr;
    ClockTimer *m_retryTimer = nullptr;
    ClockTimer *m_minuteTimer = nullptr;
    bool m_started = false;
    QSizeF m_size;
    std::optional<nlohmann::ordered_json> m_weather;
    std::optional<nlohmann::ordered_json> m_city;
    bool m_isLoading = true;
    int m_retryCount = 0;
    QVariantMap m_view;
    QVariantList m_forecast;
    mutable QHash<QString, QString> m_svgTexts;
};

// The card's background: a gradient from the top-left to the bottom-right corner.
class WeatherBackground : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit WeatherBackground(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
};
