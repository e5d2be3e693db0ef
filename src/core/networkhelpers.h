#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include "base/clock.h"

class HttpClient;
class QWindow;

// Network, location and URL helpers shared by the server link, the views and the media cache.
// Apart from getTvLocation none of them throws: failures come back as false or none.

// ---- internet reachability ----------------------------------------------------------------

// The address probed: configuration key "internetProbeHost" (a host name, probed as
// "https://<host>/", or a full address), by default kDefaultInternetProbeHost.
inline constexpr const char *kInternetProbeHostKey = "internetProbeHost";
inline constexpr const char *kDefaultInternetProbeHost = "example.com";
QUrl internetProbeUrl();

// GET to the probe address; true for a 200 within the time limit, false for anything else.
// Nothing is logged.
QCoro::Task<bool> hasNetworkFeature();
QCoro::Task<bool> hasNetworkFeature(QUrl probeUrl, int timeoutMs);

// ---- reply bodies in the log --------------------------------------------------------------

// The body's text (secrets masked) the first time, and after every change, under a key;
// "(unchanged since last logged, N chars)" while the same body comes again.
QString bodyForLog(const QString &key, const nlohmann::ordered_json &body);
QString bodyForLog(const QString &key, const QString &body);

// ---- embeddable document and slide addresses ----------------------------------------------

// The page loaded when a web page has no address: configuration key "embedPlaceholderUrl".
inline constexpr const char *kEmbedPlaceholderKey = "embedPlaceholderUrl";
inline constexpr const char *kDefaultEmbedPlaceholder = "https://example.com";

// url: any value (null or "" gives the placeholder); without "http" in front it gets
// "https://". Published slides become their "/embed" form and documents get "embedded=true".
QString resolveEmbedUrl(const nlohmann::ordered_json &url, const std::optional<QString> &contentType = std::nullopt);

// ---- screen and address -------------------------------------------------------------------

// The view's logical size times its device pixel ratio; without a window, the primary screen's.
QSize getPhysicalResolution(const QWindow *window);
QSize physicalResolution(QSizeF logicalSize, qreal devicePixelRatio);

// The first IPv4 address that is not a loopback address, over the interfaces that are up, in
// the system's order; else the Wi-Fi address (Qt lists Wi-Fi adapters among the interfaces, so
// the default fallback has nothing more to offer).
using WifiAddressSource = std::function<std::optional<QString>()>;
QCoro::Task<std::optional<QString>> getIPAddress();
std::optional<QString> selectIPv4Address(const QList<QList<QHostAddress>> &interfaces,
                                         const WifiAddressSource &wifiAddress = {});

// ---- location -----------------------------------------------------------------------------

enum class LocationPermission { denied, deniedForever, whileInUse, always, unableToDetermine };
QString locationPermissionName(LocationPermission permission);

struct GeoPosition {
    double latitude = 0.0;
    double longitude = 0.0;
};

// The device's location service. This build links no positioning back end: the default
// source reports the service as off, so getLocation gives none.
class LocationSource {
public:
    virtual ~LocationSource() = default;
    virtual QCoro::Task<bool> isLocationServiceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // A position at medium accuracy; none when the source gives up (getLocation limits the wait).
    virtual QCoro::Task<std::optional<GeoPosition>> getCurrentPosition() = 0;

    static LocationSource &instance();
    // Tests install their own; nullptr returns to the built-in one.
    static void setInstance(LocationSource *source);
};

// {"latitude": real, "longitude": real}, or none (service off, permission refused, no fix
// within timeoutMs, any error). Every step is logged.
QCoro::Task<std::optional<nlohmann::ordered_json>> getLocation();
QCoro::Task<std::optional<nlohmann::ordered_json>> getLocation(LocationSource &source, int timeoutMs);
inline constexpr int kLocationTimeoutMs = 30000;

// "getPreciseLocation" on the platform channel: the reply map, none for no reply. A failed call
// (no native side, as on desktops) is thrown as std::runtime_error for the caller to catch.
QCoro::Task<std::optional<nlohmann::ordered_json>> getTvLocation();

// ---- waiting with a limit -----------------------------------------------------------------

namespace networkhelpers_detail {

// Fires settled() once: when the awaited work ends or when the limit is reached.
class Gate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isSettled() const { return m_settled; }
    void settle()
    {
        if (m_settled)
            return;
        m_settled = true;
        Q_EMIT settled();
    }

Q_SIGNALS:
    void settled();

private:
    bool m_settled = false;
};

} // namespace networkhelpers_detail

// The task's result, or none when it has not ended within ms on the clock. The task runs on
// to its end either way; its result is then dropped.
template <typename T> QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, qint64 ms, Clock *clock = nullptr)
{
    using networkhelpers_detail::Gate;
    auto gate = std::make_unique<Gate>();
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> inner, QPointer<Gate> target, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        try {
            T value = co_await std::move(inner);
            if (target) {
                *out = std::move(value);
                target->settle();
            }
        } catch (...) {
            if (target)
                target->settle();
        }
    }(std::move(task), QPointer<Gate>(gate.get()), result);
    if (!gate->isSettled()) {
        Gate *g = gate.get();
        (clock ? clock : Clock::instance())->singleShot(ms, g, [g] { g->settle(); });
        co_await qCoro(g, &Gate::settled);
    }
    co_return std::move(*result);
}
