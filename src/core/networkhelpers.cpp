#include "core/networkhelpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QHash>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

#include <stdexcept>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "core/platformchannel.h"
#include "base/redaction.h"
#include "net/httpclient.h"

namespace {

// The last body written to the log under each call name. Its keys are the few fixed call names.
QHash<QString, QByteArray> &lastLoggedBodyHash()
{
    static QHash<QString, QByteArray> hashes;
    return hashes;
}

HttpClient &probeClient()
{
    // Lives with the application object, like every other client.
    static QPointer<HttpClient> client;
    // The QPointer turns null when the application object deletes the client, so a later call
    // makes a new one instead of using a dead pointer.
    if (!client)
        client = new HttpClient(QCoreApplication::instance());
    return *client;
}

// The built-in source of a build without a positioning back end: the service is off.
class NoLocationService : public LocationSource {
public:
    // This answer ends getLocation at its first check, before it asks for a permission or a
    // position.
    QCoro::Task<bool> isLocationServiceEnabled() override { co_return false; }
    QCoro::Task<LocationPermission> checkPermission() override { co_return LocationPermission::unableToDetermine; }
    QCoro::Task<LocationPermission> requestPermission() override { co_return LocationPermission::unableToDetermine; }
    QCoro::Task<std::optional<GeoPosition>> getCurrentPosition() override { co_return std::nullopt; }
};

// Not owned: whoever installs a source keeps it alive until another one or nullptr replaces it.
LocationSource *g_locationOverride = nullptr;

// Compares text but returns logged, so a change in a masked value alone still brings the body out
// again. Only the latest hash is kept per key: bodies A, A, B, A give the full body, the short
// note, then the full body twice. Keeping a hash also avoids holding the unmasked body in memory.
QString bodyForLogText(const QString &key, const QString &text, const QString &logged)
{
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    auto &hashes = lastLoggedBodyHash();
    if (const auto it = hashes.constFind(key); it != hashes.cend() && *it == hash)
        return QStringLiteral("(unchanged since last logged, %1 chars)").arg(text.size());
    hashes.insert(key, hash);
    return logged;
}

} // namespace

// ---- internet reachability ----------------------------------------------------------------

QUrl internetProbeUrl()
{
    const QString value =
        AppConfig::get(QString::fromLatin1(kInternetProbeHostKey), QString::fromLatin1(kDefaultInternetProbeHost))
            .trimmed();
    // A value with a scheme is used whole, which is how a port or a path can be given. Anything
    // else is taken as a bare host and gets https and the root path.
    if (value.contains(QStringLiteral("://")))
        return QUrl(value);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(value);
    url.setPath(QStringLiteral("/"));
    return url;
}

QCoro::Task<bool> hasNetworkFeature()
{
    co_return co_await hasNetworkFeature(internetProbeUrl(), 5000);
}

QCoro::Task<bool> hasNetworkFeature(QUrl probeUrl, int timeoutMs)
{
    HttpOptions options;
    options.connectTimeoutMs = timeoutMs;
    options.receiveTimeoutMs = timeoutMs;
    options.logRequest = false;
    // The options limit connecting and receiving separately, and the two can add up to more than
    // timeoutMs. The outer wait bounds the whole probe and gives an empty response when time runs
    // out.
    const auto response = co_await awaitWithin(probeClient().get(std::move(probeUrl), std::move(options)), timeoutMs);
    // Exactly 200 is required, so a 204 or an error status reads as no network.
    co_return response && response->ok && response->status == 200;
}

// ---- reply bodies in the log --------------------------------------------------------------

QString bodyForLog(const QString &key, const nlohmann::ordered_json &body)
{
    if (body.is_string())
        return bodyForLog(key, QString::fromStdString(body.get<std::string>()));
    // Compared on the body as it came; written with its secrets (device and app keys) masked and the
    // query values of its addresses elided (signed media sources carry tokens there).
    return bodyForLogText(key, textForm(body), textForm(redaction::addressQueriesElided(redaction::redactJson(body))));
}

QString bodyForLog(const QString &key, const QString &body)
{
    return bodyForLogText(key, body, redaction::redactJsonText(body));
}

// ---- embeddable document and slide addresses ----------------------------------------------

QString resolveEmbedUrl(const nlohmann::ordered_json &url, const std::optional<QString> &contentType)
{
    QString address = url.is_null() ? QString() : textForm(url);
    if (address.isEmpty())
        address =
            AppConfig::get(QString::fromLatin1(kEmbedPlaceholderKey), QString::fromLatin1(kDefaultEmbedPlaceholder));
    // One prefix test lets both http and https addresses through unchanged.
    if (!address.startsWith(QLatin1String("http")))
        address.prepend(QStringLiteral("https://"));

    const QString type = contentType.value_or(QString());
    if (type == QLatin1String("google-slides")) {
        // The lookahead accepts /pub only at the end or before a query, so /publish is left alone
        // and the query survives: /presentation/d/x/pub?start=true becomes
        // /presentation/d/x/embed?start=true.
        static const QRegularExpression publish(QStringLiteral("/pub(?=\\?|$)"));
        if (address.contains(QLatin1String("/presentation/"))) {
            const QRegularExpressionMatch match = publish.match(address);
            if (match.hasMatch())
                address.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("/embed"));
        }
    } else if (type == QLatin1String("google-docs")) {
        // /document/d/x/pub gains ?embedded=true, and /document/d/x/pub?a=1 gains &embedded=true.
        // The second test keeps an address that already carries the flag from getting it twice.
        if (address.contains(QLatin1String("/document/")) && !address.contains(QLatin1String("embedded=true")))
            address += (address.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
                       QStringLiteral("embedded=true");
    }
    return address;
}

// ---- screen and address -------------------------------------------------------------------

QSize physicalResolution(QSizeF logicalSize, qreal devicePixelRatio)
{
    // toSize rounds to the nearest pixel: 1366x768 at a ratio of 1.25 is 1707.5x960 and gives
    // 1708x960.
    return (logicalSize * devicePixelRatio).toSize();
}

QSize getPhysicalResolution(const QWindow *window)
{
    if (window)
        return physicalResolution(QSizeF(window->size()), window->devicePixelRatio());
    // Screens exist only under a QGuiApplication, so the cast keeps a console or test run away
    // from primaryScreen. Such a run gets 0x0, as does one with no screen.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return physicalResolution(QSizeF(screen->size()), screen->devicePixelRatio());
    }
    return QSize(0, 0);
}

std::optional<QString> selectIPv4Address(const QList<QList<QHostAddress>> &interfaces,
                                         const WifiAddressSource &wifiAddress)
{
    // The first match wins, so the order of the interfaces and of their addresses decides when
    // there are several.
    for (const QList<QHostAddress> &addresses : interfaces) {
        for (const QHostAddress &address : addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                return address.toString();
        }
    }
    // Asked only when no interface had a usable address; without a source the result is absent.
    return wifiAddress ? wifiAddress() : std::nullopt;
}

QCoro::Task<std::optional<QString>> getIPAddress()
{
    QList<QList<QHostAddress>> interfaces;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        // An interface that is down may still list an address nobody can reach, so it must not get
        // the chance to be the first match.
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        QList<QHostAddress> addresses;
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            addresses << entry.ip();
        interfaces << addresses;
    }
    co_return selectIPv4Address(interfaces);
}

// ---- location -----------------------------------------------------------------------------

QString locationPermissionName(LocationPermission permission)
{
    switch (permission) {
    case LocationPermission::denied:
        return QStringLiteral("denied");
    case LocationPermission::deniedForever:
        return QStringLiteral("deniedForever");
    case LocationPermission::whileInUse:
        return QStringLiteral("whileInUse");
    case LocationPermission::always:
        return QStringLiteral("always");
    case LocationPermission::unableToDetermine:
        return QStringLiteral("unableToDetermine");
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new enumerator has no name here.
    return QString();
}

LocationSource &LocationSource::instance()
{
    if (g_locationOverride)
        return *g_locationOverride;
    // Built on first use and kept until the process ends, so the returned reference stays valid.
    static NoLocationService builtIn;
    return builtIn;
}

void LocationSource::setInstance(LocationSource *source)
{
    g_locationOverride = source;
}

QCoro::Task<std::optional<nlohmann::ordered_json>> getLocation()
{
    co_return co_await getLocation(LocationSource::instance(), kLocationTimeoutMs);
}

// The source is held by reference across suspensions and must outlive the task. Exceptions from
// its calls end in the handlers below, which log them and give absent, so callers need not catch
// them.
QCoro::Task<std::optional<nlohmann::ordered_json>> getLocation(LocationSource &source, int timeoutMs)
{
    try {
        const bool enabled = co_await source.isLocationServiceEnabled();
        safePrint(QStringLiteral("Service enabled? ") + (enabled ? QStringLiteral("true") : QStringLiteral("false")),
                  3);
        if (!enabled)
            co_return std::nullopt;

        LocationPermission permission = co_await source.checkPermission();
        safePrint(QStringLiteral("Permission status: ") + locationPermissionName(permission), 3);
        // Only a plain denial is worth a request. The answer may be deniedForever, which is why
        // that check comes afterwards; every other state, unableToDetermine included, goes on to
        // ask for a position.
        if (permission == LocationPermission::denied) {
            permission = co_await source.requestPermission();
            safePrint(QStringLiteral("Permission after request: ") + locationPermissionName(permission), 3);
            if (permission == LocationPermission::denied)
                co_return std::nullopt;
        }
        if (permission == LocationPermission::deniedForever) {
            safePrint(QStringLiteral("Permission denied forever"), 3);
            co_return std::nullopt;
        }

        // Two layers of optional: the outer one is empty when time ran out, the inner one when the
        // source had no position. The throws below only reach this function's own handler, so both
        // cases are logged at level 0.
        const auto position = co_await awaitWithin(source.getCurrentPosition(), timeoutMs);
        if (!position)
            throw std::runtime_error("Location request timed out");
        if (!*position)
            throw std::runtime_error("No position available");
        const GeoPosition fix = **position;
        safePrint(QStringLiteral("MOBILE Position: ") + realTextForm(fix.latitude) + QStringLiteral(", ") +
                      realTextForm(fix.longitude),
                  3);
        nlohmann::ordered_json location = nlohmann::ordered_json::object();
        location["latitude"] = fix.latitude;
        location["longitude"] = fix.longitude;
        co_return location;
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("Error getting location: ") + QString::fromUtf8(error.what()), 0);
    } catch (...) {
        safePrint(QStringLiteral("Error getting location: unknown error"), 0);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<nlohmann::ordered_json>> getTvLocation()
{
    const PlatformCallResult result =
        co_await PlatformChannel::instance().invokeMethod(QStringLiteral("getPreciseLocation"));
    // Unlike getLocation, a failed call throws, and the exception surfaces where the caller awaits
    // the task. A reply that is not an object is no failure and gives absent.
    if (result.isFailed())
        throw std::runtime_error(result.errorText().toStdString());
    if (!result.value.is_object())
        co_return std::nullopt;
    nlohmann::ordered_json copy = nlohmann::ordered_json::object();
    // Members are passed on under the names the platform used, with no check that coordinates are
    // among them.
    for (const auto &[key, value] : result.value.items())
        copy[key] = value;
    co_return copy;
}
