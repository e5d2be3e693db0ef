// The screen's side of the server's registry: health probe, registration, version report,
// screen info, screen type and the reset of the pairing.

#include "serverlink/mainvitrana.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/devicereport.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "core/networkhelpers.h"
#include "widgets/queuehallservice.h"
#include "core/notificationservice.h"
#include "core/orientationcontroller.h"
#include "base/redaction.h"
#include "base/uncaughterrors.h"
#include "net/httpclient.h"
#include "net/serverheaders.h"
#include "serverlink/mainvitranatext.h"

namespace {

using Json = nlohmann::ordered_json;
using mainvitranatext::errorText;
using mainvitranatext::failureText;
using mainvitranatext::flagText;
using mainvitranatext::idText;
using mainvitranatext::isSuccessTrue;

// Writes to stdout directly instead of through safePrint, and flushes so the line appears at once
// even when stdout is a pipe or a file.
void printConsole(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// A reply as the log may show it: secrets masked.
QString redactedReply(const HttpResponse &response)
{
    // A body that parses is masked as a JSON tree; anything else is masked as raw text, so a
    // broken or non-JSON reply can still be logged.
    if (const auto json = response.json())
        return textForm(redaction::redactJson(*json));
    return redaction::redactJsonText(QString::fromUtf8(response.body));
}

// A missing value becomes JSON null rather than being left out, so the key is present in the body
// either way.
Json optText(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// Same rule as optText for numbers and flags: an empty optional gives null, while a real 0 or
// false is sent as such.
template <typename T> Json optNumber(const std::optional<T> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Flattens the nested facts into one object. ordered_json keeps insertion order, so the keys go
// out in the order they are set here.
Json deviceInfoJson(const DeviceInfoPayload &facts)
{
    Json abis = Json::array();
    // The ABI list arrives as one comma-separated text: "arm64-v8a, armeabi-v7a" becomes two
    // trimmed entries. Without the text the result is an empty array, not null.
    if (facts.androidInfo.abis) {
        for (const QString &abi : facts.androidInfo.abis->split(QLatin1Char(','), Qt::SkipEmptyParts))
            abis.push_back(abi.trimmed().toStdString());
    }
    Json info = Json::object();
    info["timeZone"] = facts.meta.timeZone.toStdString();
    info["timeOffset"] = facts.meta.timeZoneOffset.toStdString();
    info["platformOS"] = facts.meta.platformOS.toStdString();
    info["deviceType"] = facts.meta.deviceType.toStdString();
    info["continent"] = facts.meta.continent.toStdString();
    info["region"] = facts.meta.region.toStdString();
    info["model"] = optText(facts.androidInfo.model);
    info["manufacturer"] = optText(facts.androidInfo.manufacturer);
    info["brand"] = optText(facts.androidInfo.brand);
    info["device"] = optText(facts.androidInfo.device);
    info["product"] = optText(facts.androidInfo.product);
    info["hardware"] = optText(facts.androidInfo.hardware);
    info["board"] = optText(facts.androidInfo.board);
    info["androidVersion"] = optText(facts.androidInfo.androidVersion);
    info["sdk"] = optNumber(facts.androidInfo.sdk);
    info["fingerprint"] = optText(facts.androidInfo.fingerprint);
    info["abIs"] = abis;
    info["isPhysicalDevice"] = optNumber(facts.androidInfo.isPhysicalDevice);
    info["memTotal"] = optNumber(facts.memory.memTotal);
    info["memFree"] = optNumber(facts.memory.memFree);
    info["memAvailable"] = optNumber(facts.memory.memAvailable);
    info["buffers"] = optNumber(facts.memory.buffers);
    info["cached"] = optNumber(facts.memory.cached);
    info["swapTotal"] = optNumber(facts.memory.swapTotal);
    info["swapFree"] = optNumber(facts.memory.swapFree);
    info["totalStorage"] = optNumber(facts.storage.totalStorage);
    info["freeStorage"] = optNumber(facts.storage.freeStorage);
    // Name and MIME type come from the same optional decoder, so they are either both filled or
    // both null.
    info["activeDecoderName"] = facts.decoder ? Json(facts.decoder->name.toStdString()) : Json(nullptr);
    info["activeMimeType"] = facts.decoder ? Json(facts.decoder->mimeType.toStdString()) : Json(nullptr);
    return info;
}

// Keeps "not collected" apart from "none found": a missing list gives null, an empty list gives an
// empty array.
Json cpusJson(const DeviceInfoPayload &facts)
{
    if (!facts.cpus)
        return nullptr;
    Json list = Json::array();
    for (const CpuEntry &cpu : *facts.cpus)
        list.push_back(cpu.toJson());
    return list;
}

// Follows cpusJson in the meaning of null and empty array, and builds one object per codec.
Json codecsJson(const DeviceInfoPayload &facts)
{
    if (!facts.codecs)
        return nullptr;
    Json list = Json::array();
    for (const CodecInfo &codec : *facts.codecs) {
        Json types = Json::array();
        for (const QString &type : codec.supportedTypes)
            types.push_back(type.toStdString());
        Json entry = Json::object();
        entry["name"] = codec.name.toStdString();
        entry["isEncoder"] = codec.isEncoder;
        entry["isHardwareAccelerated"] = codec.isHardwareAccelerated;
        entry["supportedTypes"] = types;
        // The profiles field is an array for every codec: a missing value, or one that is not an
        // array, turns into an empty array.
        entry["profiles"] = codec.avcProfiles && codec.avcProfiles->is_array() ? *codec.avcProfiles : Json::array();
        list.push_back(entry);
    }
    return list;
}

// A timestamp without a zone is the server's UTC.
std::optional<QDateTime> parseServerTime(const QString &text)
{
    // Qt reads text without a zone as local time, which is why the zone check below has to follow.
    // Text that does not parse gives nullopt, and the caller decides what that means.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // Matches a trailing Z, +03, +0300 or +03:00. It is static so the pattern is built once.
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d\\d(:?\\d\\d)?)$"));
    // Keeps the date and clock digits and only relabels them as UTC. On a device at UTC+3,
    // "T10:00:00" would otherwise turn into 07:00 UTC; here it stays 10:00 UTC.
    if (!zone.match(text.trimmed()).hasMatch())
        time = QDateTime(time.date(), time.time(), QTimeZone::utc());
    return time.toUTC();
}

} // namespace

// ---- health --------------------------------------------------------------------------------------

QCoro::Task<bool> MainVitrana::checkHealthApi()
{
    // The screen can be destroyed while the coroutine is suspended. The guard is tested after an
    // await before members are used again, and the same pattern runs through the other coroutines
    // here.
    const QPointer<MainVitrana> self(this);
    try {
        const QUrl url = serverUrl(baseUrl(), QStringLiteral("health"));
        safePrint(QStringLiteral("url : ") + url.toString(), 3);
        HttpOptions options;
        options.headers.append({QByteArrayLiteral("X-Realm"), AppConfig::XRealm().toUtf8()});
        // The key is added only when one is held, so a screen that has not registered yet can
        // still probe the server.
        if (const QString key = AppState::deviceApiKey(); !key.isEmpty())
            options.headers.append({QByteArrayLiteral("X-Device-Key"), key.toUtf8()});
        options.connectTimeoutMs = kClientConnectTimeoutMs;
        options.receiveTimeoutMs = kHealthTimeoutMs;
        options.logTag = QStringLiteral("health");

        // The round trip is timed on the monotonic clock, because the wall clock is the very thing
        // being checked and may jump while the request runs.
        const qint64 sentMono = clock()->monotonicMs();
        const HttpResponse response = co_await m_httpClient->get(url, options);
        if (!self)
            co_return false;
        const qint64 elapsedMs = clock()->monotonicMs() - sentMono;
        safePrint(QStringLiteral("🩺 Health status: ") + QString::number(response.status), 3);
        if (!response.ok)
            throw std::runtime_error(failureText(response).toStdString());
        // A reply can count as ok and still have another status; only an exact 200 is taken as
        // healthy.
        if (response.status != 200) {
            printConsole(QStringLiteral("❌ Health check failed with status: ") + QString::number(response.status));
            co_return false;
        }
        const auto reply = response.json();
        if (!reply || !reply->is_object())
            throw std::runtime_error("the health reply is not a JSON object");
        // The timestamp is optional: missing or null skips the drift check and the probe still
        // succeeds. One that is present but does not parse makes the probe fail.
        if (reply->contains("timestamp") && !(*reply)["timestamp"].is_null()) {
            const auto serverTime = parseServerTime(readString(*reply, "timestamp"));
            if (!serverTime)
                throw std::runtime_error("the health reply's timestamp does not parse");
            // Half the round trip estimates how old the timestamp is on arrival. With a 400 ms
            // trip, a server time of 10:00:00.000 is moved to 10:00:00.200; a device clock at
            // 10:00:05.100 then gives driftMs = 4900 and driftSeconds = 4. Positive means the
            // device is ahead.
            const QDateTime corrected = serverTime->addMSecs(elapsedMs / 2);
            const qint64 driftMs = corrected.msecsTo(clock()->nowUtc());
            const qint64 driftSeconds = driftMs / 1000; // toward zero
            safePrint(QStringLiteral("⏱ RTT: ") + QString::number(elapsedMs) + QStringLiteral(" ms"), 3);
            safePrint(QStringLiteral("⏱ Clock drift: ") + QString::number(driftSeconds) + QStringLiteral(" seconds"),
                      3);
            // The limit is tested on the milliseconds, so dropping the fraction of a second cannot
            // hide a drift just past it. The absolute value covers clocks that run behind as well
            // as ahead.
            if (std::llabs(driftMs) > kClockDriftLimitMs) {
                safePrint(QStringLiteral("⚠️ Device clock drift detected: ") + QString::number(driftSeconds) +
                              QStringLiteral(" sec"),
                          3);
                Json parameters = Json::object();
                parameters["driftSeconds"] = driftSeconds;
                const DeviceNotification event(DeviceNotificationCode::clockDrift, parameters);
                // Drift is reported but does not make the probe fail. No member is used after this
                // await, so the guard need not be tested again on this path.
                co_await NotificationService::report(event);
            }
        }
        co_return true;
    } catch (const std::exception &error) {
        // The report above can also throw after the screen is gone, so the guard is tested before
        // logging.
        if (self)
            safePrint(QStringLiteral("❌ Health check failed: ") + errorText(error), 1);
        co_return false;
    }
}

// ---- registration --------------------------------------------------------------------------------

QCoro::Task<Json> MainVitrana::buildRegisterBody()
{
    // Device facts are collected first and the members read afterwards, so the body carries the
    // values current at sending time. Used for both the first registration and the version report.
    const QPointer<MainVitrana> self(this);
    const DeviceInfoPayload facts = co_await deviceReport().collectDeviceInfo(false);
    Json body = Json::object();
    // The empty object is only a way out when the screen is gone; callers test their own guard
    // before posting it.
    if (!self)
        co_return body;
    body["deviceCode"] = m_deviceId.toStdString();
    // An unknown screen size is sent as 0 by 0 so that registration can still go ahead;
    // buildShortRegisterBody refuses in the same case. Fractions are cut, not rounded: 1079.9
    // becomes 1079.
    body["height"] = m_physicalResolution ? static_cast<qint64>(std::trunc(m_physicalResolution->height())) : 0;
    body["width"] = m_physicalResolution ? static_cast<qint64>(std::trunc(m_physicalResolution->width())) : 0;
    const Json orientationPayload = orientation().payload();
    // The orientation fields are merged into the top level of the body. A field with the same name
    // as one set above replaces it, and the assignments below replace fields of the same name in
    // turn, so the order matters.
    if (orientationPayload.is_object()) {
        for (const auto &[key, value] : orientationPayload.items())
            body[key] = value;
    }
    body["operationSystem"] = registrationOperatingSystem().toStdString();
    // Sent as one text, latitude first, then a comma without a space, then longitude. Without a
    // known location the field is null.
    body["location"] = m_deviceLocation
                           ? Json((realTextForm(readDouble(*m_deviceLocation, "latitude")) + QLatin1Char(',') +
                                   realTextForm(readDouble(*m_deviceLocation, "longitude")))
                                      .toStdString())
                           : Json(nullptr);
    body["ipAddress"] = m_ipAddress.toStdString();
    body["versionName"] = kVersionName;
    body["versionCode"] = kVersionCode;
    body["deviceInfo"] = deviceInfoJson(facts);
    body["cpus"] = cpusJson(facts);
    body["codecs"] = codecsJson(facts);
    co_return body;
}

// The body for re-registering from getRegisterApiRefreshSocket. It leaves out the device facts,
// CPUs, codecs and IP address, so nothing has to be awaited and it can be built in one go.
Json MainVitrana::buildShortRegisterBody() const
{
    // The caller builds the body inside its try block, so this ends as a logged, failed
    // re-registration and nothing is posted.
    if (!m_physicalResolution)
        throw std::runtime_error("the physical screen size is not known yet");
    Json body = Json::object();
    body["deviceCode"] = m_deviceId.toStdString();
    body["height"] = static_cast<qint64>(std::trunc(m_physicalResolution->height()));
    body["width"] = static_cast<qint64>(std::trunc(m_physicalResolution->width()));
    const Json orientationPayload = orientation().payload();
    if (orientationPayload.is_object()) {
        for (const auto &[key, value] : orientationPayload.items())
            body[key] = value;
    }
    body["operationSystem"] = m_osType.toStdString();
    body["location"] = m_deviceLocation
                           ? Json((realTextForm(readDouble(*m_deviceLocation, "latitude")) + QLatin1Char(',') +
                                   realTextForm(readDouble(*m_deviceLocation, "longitude")))
                                      .toStdString())
                           : Json(nullptr);
    body["versionName"] = kVersionName;
    body["versionCode"] = kVersionCode;
    return body;
}

Json MainVitrana::minimalRegistryData(const Json &reply)
{
    // Only what the start-up road and the offline restore read; the device key has a store of
    // its own and never lands here.
    const Json body = readObject(reply, "body");
    Json kept = Json::object();
    // A key the reply lacks stays absent instead of being stored as null.
    for (const char *key : {"registryId", "isLinked", "qrPath"}) {
        if (body.is_object() && body.contains(key))
            kept[key] = body[key];
    }
    // The result has the shape of a server reply, success flag included, because
    // handleOfflineRegister tests that flag before it trusts the stored copy.
    return Json{{"isSuccess", true}, {"body", kept}};
}

// Moves a successful reply into the members and the store. The caller must have checked for
// success first and must call rebuild afterwards, since nothing is redrawn here.
void MainVitrana::applyRegistrationReply(const Json &reply)
{
    const Json body = readObject(reply, "body");
    m_registryId = idText(body, "registryId");
    m_isLinked = readBool(body, "isLinked");
    m_qrPath = qrPictureAddress(readString(body, "qrPath"));
    // The key and the id go into the store before anything that sends with them (the event
    // flush that follows a linked registration reads both from there).
    if (const QString key = readString(body, "deviceApiKey"); !key.isEmpty())
        AppState::updateDeviceApiKey(key);
    // The dereference relies on the assignment at the top of this method having filled the
    // optional.
    identity().save_RegisterId(*m_registryId);
    identity().saveQrPath(m_qrPath);
    // This copy holds qrPath as the server sent it, while saveQrPath above gets the converted
    // address. That is why the offline restore converts the path again.
    identity().saveRegistryData(minimalRegistryData(reply));
    // The registration body already carried the version, so marking it as reported keeps
    // reportVersionIfChanged from posting the same thing again.
    saveReportedVersion();
}

// Registers the screen and falls back to the saved registration on any failure, be it no
// connection, a refusal or an exception. No error reaches the caller, so callers look at
// m_registryId to learn the outcome.
QCoro::Task<> MainVitrana::getRegisterApi()
{
    const QPointer<MainVitrana> self(this);
    safePrint(QStringLiteral("📡 getRegisterApi called"), 3);
    const QUrl url = serverUrl(baseUrl(), QStringLiteral("public/screen/register"));
    safePrint(QStringLiteral("🌐 POST → ") + url.toString(), 3);
    // C++ does not allow co_await inside a catch handler, so failures only set this flag and the
    // restore is awaited after the try block.
    bool restoreSaved = false;
    try {
        const Json body = co_await buildRegisterBody();
        if (!self)
            co_return;
        safePrint(QStringLiteral("📡 Platform: ") + registrationOperatingSystem(), 3);
        safePrint(QStringLiteral("📡 isTizen: false | isBrightSign: false | isWeb: false"), 3);
        const HttpResponse response =
            co_await m_httpClient->postJson(url, body, serverCallOptions(QStringLiteral("screen-register")));
        if (!self)
            co_return;
        // Failed requests are turned into exceptions so that they share the logging and restore
        // path in the handler.
        if (!response.ok)
            throw std::runtime_error(failureText(response).toStdString());
        const auto reply = response.json();
        safePrint(QStringLiteral("✅ Response (") + QString::number(response.status) + QStringLiteral("): ") +
                      (reply ? bodyForLog(QStringLiteral("screen-register"), *reply)
                             : bodyForLog(QStringLiteral("screen-register"), QString::fromUtf8(response.body))),
                  3);
        // Status 200 alone is not enough: the body must parse and report success, otherwise the
        // saved registration is used.
        if (response.status == 200 && reply && isSuccessTrue(*reply)) {
            applyRegistrationReply(*reply);
            rebuild();
            safePrint(QStringLiteral("💾 Registered: ") + m_registryId.value_or(QString()) +
                          QStringLiteral(" | linked: ") + flagText(m_isLinked) + QStringLiteral(" | platform: ") +
                          registrationOperatingSystem(),
                      3);
            // Queued notifications are sent only once the screen is linked. By now the key and id
            // they need are in the store.
            if (m_isLinked)
                co_await NotificationService::flushQueue();
        } else {
            safePrint(QStringLiteral("❌ Register API failure: ") + redactedReply(response), 0);
            restoreSaved = true;
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        safePrint(QStringLiteral("⚠️ Exception in getRegisterApi: ") + errorText(error), 0);
        restoreSaved = true;
    }
    // The restore may also fill m_registryId, so a screen that registered earlier gets its id back
    // without a server.
    if (self && restoreSaved)
        co_await handleOfflineRegister();
}

QCoro::Task<> MainVitrana::handleOfflineRegister()
{
    safePrint(QStringLiteral("📴 Offline mode detected → Loading saved registration info..."), 3);
    try {
        const auto saved = identity().getRegistryData();
        // After resetPairing the store holds an empty object without a success flag, so the old
        // pairing is not brought back from here.
        if (!saved || !isSuccessTrue(*saved)) {
            safePrint(QStringLiteral("⚠️ No saved registration data found offline."), 3);
            co_return;
        }
        const Json body = readObject(*saved, "body");
        // The three values change together in one rebuild callback, so id, link state and picture
        // belong to the same saved record. A missing or null qrPath clears the picture address
        // instead of converting an empty path.
        rebuild([this, &body] {
            m_registryId = idText(body, "registryId");
            m_isLinked = readBool(body, "isLinked");
            const QString path = readString(body, "qrPath");
            m_qrPath = body.contains("qrPath") && !body["qrPath"].is_null() ? qrPictureAddress(path) : QString();
        });
        safePrint(QStringLiteral("✅ Loaded saved registry info (offline mode)"), 3);
        safePrint(QStringLiteral("💾 registryId: ") + m_registryId.value_or(QString()) +
                      QStringLiteral(" | isLinked: ") + flagText(m_isLinked),
                  3);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❗ Error reading offline registration: ") + errorText(error), 1);
    }
}

// Can be called repeatedly: the earlier timer is stopped and replaced, so two loops do not run
// side by side.
void MainVitrana::startRegisterRetryLoop()
{
    if (m_registerRetryTimer) {
        m_registerRetryTimer->stop();
        // deleteLater instead of delete, because this could be reached from the old timer's own
        // timeout signal, while that object is still in use.
        m_registerRetryTimer->deleteLater();
    }
    m_registerRetryTimer = clock()->createTimer(this);
    // A signal cannot await a coroutine, so each tick is started detached.
    connect(m_registerRetryTimer, &ClockTimer::timeout, this,
            [this] { UncaughtErrors::runDetached(registerRetryTick()); });
    m_registerRetryTimer->start(kRegisterRetryMs);
}

QCoro::Task<> MainVitrana::registerRetryTick()
{
    const QPointer<MainVitrana> self(this);
    try {
        // The id is tested before posting because something other than this loop, such as a
        // pairing reset, may have obtained it since the last tick.
        if (m_registryId && !m_registryId->isEmpty()) {
            safePrint(QStringLiteral("✅ registryId received → stop retry"), 2);
            // The timer is stopped before the services are started, so that later ticks do not
            // start them again while startServices is suspended.
            if (m_registerRetryTimer)
                m_registerRetryTimer->stop();
            co_await startServices();
            co_return;
        }
        safePrint(QStringLiteral("🔁 Trying register again..."), 2);
        co_await getRegisterApi();
        if (!self)
            co_return;
        // The id may come from the server or from the saved registration that getRegisterApi falls
        // back to; both end the loop. If it is still empty, the timer keeps running and a later
        // tick tries again.
        if (m_registryId && !m_registryId->isEmpty()) {
            safePrint(QStringLiteral("✅ Registration successful → stopping loop"), 2);
            if (m_registerRetryTimer)
                m_registerRetryTimer->stop();
            co_await startServices();
        }
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("⚠️ Retry error: ") + errorText(error), 2);
    }
}

// ---- version report --------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::reportVersionIfChanged()
{
    const QPointer<MainVitrana> self(this);
    // A store without the marker reads as empty text, which differs from the current version, so
    // such an install reports once.
    const QString reported =
        identity().getValue(QString::fromLatin1(IdentityManager::kReportedAppVersionKey)).value_or(QString());
    if (reported == QLatin1String(kReportedVersion))
        co_return;
    safePrint(QStringLiteral("🆕 App version changed (") + reported + QStringLiteral(" → ") +
                  QLatin1String(kReportedVersion) + QStringLiteral(") → re-registering"),
              2);
    // The marker is written only after a confirmed success. A failure leaves the old value in
    // place, so the next call sees the difference again.
    try {
        const Json body = co_await buildRegisterBody();
        if (!self)
            co_return;
        const HttpResponse response =
            co_await m_httpClient->postJson(serverUrl(baseUrl(), QStringLiteral("public/screen/register")), body,
                                            serverCallOptions(QStringLiteral("screen-register")));
        if (!self)
            co_return;
        if (!response.ok)
            throw std::runtime_error(failureText(response).toStdString());
        const auto reply = response.json();
        if (response.status == 200 && reply && isSuccessTrue(*reply)) {
            // Only a new device key is taken from this reply. Registry id, link state and picture
            // address stay as they are, unlike in applyRegistrationReply.
            if (const QString key = readString(readObject(*reply, "body"), "deviceApiKey"); !key.isEmpty())
                AppState::updateDeviceApiKey(key);
            saveReportedVersion();
            safePrint(QStringLiteral("✅ Reported app version 1.1.76+76"), 2);
        } else {
            safePrint(QStringLiteral("❌ Version re-register failed: ") + redactedReply(response), 1);
        }
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("⚠️ Version re-register failed, will retry next start: ") + errorText(error),
                      1);
    }
}

// A failed write is logged and not passed on. The cost is one more report, since
// reportVersionIfChanged will still find the old marker.
void MainVitrana::saveReportedVersion()
{
    if (!identity().saveValue(QString::fromLatin1(IdentityManager::kReportedAppVersionKey),
                              QString::fromLatin1(kReportedVersion)))
        safePrint(QStringLiteral("❗ Failed to save reported version: the store could not be written"), 1);
}

// Writes the flag to the store as text and leaves m_isLinked alone; callers set the member
// themselves.
void MainVitrana::persistLinkState(bool linked)
{
    if (identity().saveValue(QString::fromLatin1(IdentityManager::kScreenIsLinkedKey), flagText(linked)))
        safePrint(QStringLiteral("💾 Saved link state: ") + flagText(linked), 3);
    else
        safePrint(QStringLiteral("❗ Failed to save link state: the store could not be written"), 1);
}

// Despite the name this mostly loads: it copies the connection values and the language from the
// store into members. The one write is the default language.
void MainVitrana::saveData()
{
    safePrint(QStringLiteral("💾 _saveData started"), 3);
    // The start-up shell writes the three connection values before this screen exists; without
    // them every call is refused and the road keeps retrying.
    m_ipAddress = identity().get_IpAddress().value_or(QString());
    m_port = identity().get_PortServiceIp().value_or(QString());
    m_connectionType = identity().get_ConnectionType().value_or(QString());
    safePrint(QStringLiteral("✅ _saveData completed"), 3);
    safePrint(QStringLiteral("📡 Config → IP: ") + m_ipAddress + QStringLiteral(", Port: ") + m_port +
                  QStringLiteral(", Type: ") + m_connectionType,
              3);
    if (const auto language = identity().get_LanguageCode()) {
        m_languageCode = *language;
        safePrint(QStringLiteral("🌍 Loaded LanguageCode: ") + m_languageCode, 3);
    } else {
        // The default is written back so that later readers of the store find a language too.
        identity().save_LanguageCodes(QStringLiteral("ar"));
        safePrint(QStringLiteral("🌍 LanguageCode not found → default set to 'ar'"), 3);
    }
    safePrint(QStringLiteral("📦 Record boxes are open"), 3);
}

// ---- screen info and screen type ---------------------------------------------------------------------

QCoro::Task<> MainVitrana::getScreenInfoApi()
{
    const QPointer<MainVitrana> self(this);
    safePrint(
        QStringLiteral("🚀 getScreenInfoApi started | registryId: ") + m_registryId.value_or(QStringLiteral("null")), 3);
    if (!m_registryId || m_registryId->isEmpty()) {
        safePrint(QStringLiteral("⛔ No registryId — calling getRegisterApi"), 2);
        co_await getRegisterApi();
        co_return;
    }

    const QUrl url = appendPathSegment(serverUrl(baseUrl(), QStringLiteral("public/screens/registry")), *m_registryId);
    const HttpResponse response = co_await m_httpClient->get(url, serverCallOptions(QStringLiteral("screen-info")));
    if (!self)
        co_return;

    std::optional<Json> info;
    bool online = false;
    if (response.ok) {
        const auto reply = response.json();
        // A success without a map body is as good as no answer: the cached copy serves instead.
        if (response.status == 200 && reply && reply->is_object() && reply->contains("isSuccess") &&
            textForm((*reply)["isSuccess"]) == QLatin1String("true") && reply->contains("body") &&
            (*reply)["body"].is_object()) {
            info = (*reply)["body"];
            online = true;
            const QString company = readString(*info, "companyId");
            m_companyId = company;
            identity().save_CompanyId(company);
            safePrint(QStringLiteral("✅ getScreenInfoApi online success"), 3);
        } else {
            safePrint(QStringLiteral("⚠️ getScreenInfoApi non-success response → trying offline"), 3);
        }
    } else if (response.status == 404) {
        safePrint(QStringLiteral("⚠️ Screen not found (404) → trying offline"), 3);
        rebuild([this] {
            m_isLinked = false;
            m_assignmentBody.reset();
        });
        persistLinkState(false);
        co_return;
    } else {
        safePrint(QStringLiteral("❗ Network exception → trying offline: ") + failureText(response), 1);
    }

    if (!info) {
        const auto design = identity().get_JsonDesign();
        if (design && isSuccessTrue(*design) && design->contains("body") && (*design)["body"].is_object()) {
            info = (*design)["body"];
            safePrint(QStringLiteral("📦 Loaded screen info from offline storage"), 3);
        } else {
            safePrint(QStringLiteral("❌ No valid offline screen info found"), 2);
            safePrint(QStringLiteral("🚫 getScreenInfoApi: no data online or offline"), 2);
            co_return;
        }
    }

    const QString screenId = idText(*info, "screenId");
    if (online || (info->contains("isLinked") && !(*info)["isLinked"].is_null())) {
        m_isLinked = readBool(*info, "isLinked");
        if (online)
            persistLinkState(m_isLinked);
    }
    if (const QString company = readString(*info, "companyId"); !company.isEmpty()) {
        m_companyId = company;
        identity().save_CompanyId(company);
    } else {
        m_companyId = identity().get_CompanyId();
    }
    if (online) {
        identity().save_ScreenName(readString(*info, "name"));
        const Json splash = info->contains("splashScreen") ? (*info)["splashScreen"] : Json(nullptr);
        identity().save_SplashScreen(splash.is_object() ? splash : Json(nullptr));
        identity().save_SplashScreenFilePath(readString(readObject(*info, "splashScreen"), "filePath"));
    }
    if (!screenId.isEmpty()) {
        identity().save_ScreenId(screenId);
        // A queue view picks up the new screen id at once.
        UncaughtErrors::runDetached(queueService().reload());
        if (online) {
            co_await getScreenTypeApi();
            if (!self)
                co_return;
        }
    }
    rebuild();

    co_await initializeTracking();
    if (!self)
        co_return;

    if (!m_assignmentBody) {
        const auto stored = identity().getScreenAssignmentData();
        if (stored && isSuccessTrue(*stored) && stored->contains("body") && (*stored)["body"].is_object())
            m_assignmentBody = (*stored)["body"];
    }
    co_await getScreenAssignmentWithFallbackApi();
}

QCoro::Task<> MainVitrana::getScreenTypeApi()
{
    const QPointer<MainVitrana> self(this);
    const QString screenId = identity().get_ScreenId().value_or(QString());
    const QString companyId = identity().get_CompanyId().value_or(QString());
    // Without a screen id there is no address to ask, so the type already held stays in force.
    if (screenId.isEmpty())
        co_return;
    HttpOptions options;
    // The company header is left out when no company is known, rather than sent empty.
    if (!companyId.isEmpty())
        options.headers.append({QByteArrayLiteral("CompanyId"), companyId.toUtf8()});
    options.headers.append({QByteArrayLiteral("X-Realm"), AppConfig::XRealm().toUtf8()});
    if (const QString key = AppState::deviceApiKey(); !key.isEmpty())
        options.headers.append({QByteArrayLiteral("X-Device-Key"), key.toUtf8()});
    options.connectTimeoutMs = kClientConnectTimeoutMs;
    options.receiveTimeoutMs = kServerCallTimeoutMs;
    options.logTag = QStringLiteral("screen-type");

    const HttpResponse response = co_await m_httpClient->get(
        appendPathSegment(serverUrl(baseUrl(), QStringLiteral("screens")), screenId), options);
    if (!self)
        co_return;
    // The type is replaced only by a usable reply, so an outage does not change what kind of
    // screen this is.
    if (!response.ok) {
        safePrint(QStringLiteral("❗ getScreenTypeApi failed, keeping saved type: ") + failureText(response), 1);
        co_return;
    }
    const auto reply = response.json();
    if (response.status == 200 && reply && reply->is_object() && reply->contains("body") &&
        (*reply)["body"].is_object()) {
        const Json &body = (*reply)["body"];
        // Fields missing from the reply are passed on as JSON null.
        AppState::updateScreenType(body.value("screenType", Json()), body.value("appKey", Json()));
        safePrint(QStringLiteral("🖥️ Screen type: ") + screenTypeName(AppState::screenType()), 2);
    } else {
        safePrint(QStringLiteral("⚠️ getScreenTypeApi: unexpected response"), 2);
    }
}

// ---- reset pairing ---------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::resetPairing()
{
    // Forgets the old pairing, takes a new device id, registers with it and reconnects. The order
    // matters: local state is wiped before registering, because getRegisterApi restores whatever
    // is saved when it fails.
    const QPointer<MainVitrana> self(this);
    safePrint(QStringLiteral("⚠️ Resetting pairing..."), 3);
    m_isResettingPairing = true;
    try {
        // Stopped before the socket is closed, so the timer does not open a new connection in the
        // middle of the reset.
        if (m_reconnectTimer)
            m_reconnectTimer->stop();
        m_isConnected = false;
        if (m_channelOpened)
            closeWebSocket();
        else
            safePrint(QStringLiteral("Error closing old socket: no command socket was opened"), 1);

        identity().save_RegisterId(QString());
        identity().saveQrPath(QString());
        // An empty object in place of the saved registration is what stops handleOfflineRegister
        // from bringing the old id back.
        identity().saveRegistryData(Json::object());
        identity().save_JsonDesign(Json(nullptr));
        persistLinkState(false);
        identity().saveScreenAssignmentData(Json::object());

        if (m_mounted) {
            rebuild([this] {
                m_isLinked = false;
                m_registryId.reset();
                m_qrPath.clear();
                m_isGetRenderJsonData = false;
                m_assignmentBody.reset();
            });
        }

        identity().save_ScreenId(QString());
        identity().save_CompanyId(QString());
        m_companyId = QString();

        // Set before getRegisterApi, because buildRegisterBody sends m_deviceId as the device
        // code; the server thus sees a new device.
        m_deviceId = newDeviceId();
        identity().save_deviceId(m_deviceId);
        safePrint(QStringLiteral("🆔 New Device ID: ") + m_deviceId, 1);

        co_await getRegisterApi();
        if (!self)
            co_return;
        safePrint(QStringLiteral("✅ getRegisterApi completed"), 3);
        safePrint(QStringLiteral("🆔 New Registry ID: ") + m_registryId.value_or(QStringLiteral("null")), 1);

        // Without a registry id no socket is opened and the reconnect timer stays stopped, but the
        // delay and the content refresh below still run.
        if (m_registryId && !m_registryId->isEmpty()) {
            // A connection type of exactly "http" gives ws; any other value gives wss. The address
            // built here is only logged, as connectWebSocket takes no parameters.
            const bool plain = m_connectionType == QLatin1String("http");
            const QUrl socketUrl =
                appendPathSegment(serverUrl(serverBaseUrl(plain ? QStringLiteral("ws") : QStringLiteral("wss"),
                                                          m_ipAddress, m_port, plain),
                                            QStringLiteral("ws/screen")),
                                  *m_registryId);
            safePrint(QStringLiteral("🔌 Connecting to: ") + socketUrl.toString(), 1);
            // Both flags are cleared first, so the new connection starts with no reset and no
            // earlier attempt marked as running.
            m_isResettingPairing = false;
            m_isConnecting = false;
            co_await connectWebSocket();
            if (!self)
                co_return;
            startReconnectTimer();
        } else {
            safePrint(QStringLiteral("❌ registryId is null after registration"), 1);
        }

        co_await clock()->delay(kResetRefreshDelayMs, this);
        if (!self)
            co_return;
        co_await refreshContent();
        if (!self)
            co_return;
        safePrint(QStringLiteral("✅ Reset pairing completed"), 3);
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❌ Reset pairing failed: ") + errorText(error), 1);
    }
    // Reached after success and after a caught failure alike, so an error cannot leave the screen
    // marked as resetting. The early returns skip it only when the object is gone.
    if (self)
        m_isResettingPairing = false;
}

// ---- socket re-registration ------------------------------------------------------------------------

QCoro::Task<> MainVitrana::getRegisterApiRefreshSocket()
{
    // Registers again with the short body, then reloads the screen details. Unlike getRegisterApi
    // it does not fall back to the saved registration when the call fails.
    const QPointer<MainVitrana> self(this);
    safePrint(QStringLiteral("hello from getRegisterApiRefreshSocket"), 3);
    const QUrl url = serverUrl(baseUrl(), QStringLiteral("public/screen/register"));
    safePrint(QStringLiteral("🌐 POST → ") + url.toString(), 3);
    try {
        const Json body = buildShortRegisterBody();
        safePrint(QStringLiteral("📤 Registration Data: ") + textForm(body), 3);
        const HttpResponse response =
            co_await m_httpClient->postJson(url, body, serverCallOptions(QStringLiteral("screen-re-register")));
        if (!self)
            co_return;
        // Only status 0, meaning no HTTP answer, is treated as an exception. Error statuses such
        // as 500 go on to the else branch below, where the body is examined.
        if (response.status == 0)
            throw std::runtime_error(failureText(response).toStdString());
        const auto reply = response.json();
        safePrint(QStringLiteral("✅ Response (") + QString::number(response.status) + QStringLiteral("): ") +
                      (reply ? bodyForLog(QStringLiteral("screen-re-register"), *reply)
                             : bodyForLog(QStringLiteral("screen-re-register"), QString::fromUtf8(response.body))),
                  3);
        if (response.status == 200) {
            safePrint(QStringLiteral("✅ Screen re-registered successfully"), 3);
            // A 200 without readable JSON is handled as an empty body, so the lookups below work
            // on an object instead of a missing reply.
            const Json replyBody = reply ? readObject(*reply, "body") : Json::object();
            m_isLinked = readBool(replyBody, "isLinked");
            persistLinkState(m_isLinked);
            // Id and picture address are replaced only by non-null values; otherwise those in hand
            // are kept and written to the store again below.
            if (replyBody.contains("registryId") && !replyBody["registryId"].is_null())
                m_registryId = idText(replyBody, "registryId");
            if (replyBody.contains("qrPath") && !replyBody["qrPath"].is_null())
                m_qrPath = qrPictureAddress(readString(replyBody, "qrPath"));
            if (const QString key = readString(replyBody, "deviceApiKey"); !key.isEmpty())
                AppState::updateDeviceApiKey(key);
            identity().save_RegisterId(m_registryId.value_or(QString()));
            identity().saveQrPath(m_qrPath);
            saveReportedVersion();
            rebuild();
            // Runs after the id, link state and key have been updated, since the details are
            // requested with the registry id.
            co_await getScreenInfoApi();
            if (!self)
                co_return;
        } else {
            safePrint(QStringLiteral("❌ API Error: ") + QString::number(response.status), 1);
            // Only an explicit boolean false drops the assignment. A missing isSuccess reads as
            // null, which is not equal to false, so a bare error status leaves the content on
            // screen.
            if (reply && reply->is_object() && reply->value("isSuccess", Json()) == false) {
                safePrint(QStringLiteral("❌ API responded with failure: ") + redactedReply(response), 1);
                rebuild([this] { m_assignmentBody.reset(); });
            }
        }
        // The flag was set by an earlier call that ended in an exception. Getting this far means
        // the server answered again, so updates are checked now, detached so that the caller does
        // not wait.
        if (m_reRegisterFailed)
            UncaughtErrors::runDetached(checkForUpdatesIfNeeded());
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Remembers the failure for the next call that gets an answer. A missing screen size ends
        // up here too, as buildShortRegisterBody throws inside the try block.
        m_reRegisterFailed = true;
        safePrint(QStringLiteral("⚠️ Exception in getRegisterApi: ") + errorText(error), 1);
    }
}
