#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "net/httptypes.h"
#include "serverwidgets/canceltoken.h"

class HttpClient;

// Who asks the management server's widget gateway, and how.
struct GatewayUser {
    QString kind;
    QString partner;
    // "Content-Type", "X-Api-Version" and "CompanyId" besides the device key.
    bool serverHeaders = true;
    bool forceRefresh = false;
    int connectTimeoutMs = 10000;
    int receiveTimeoutMs = 10000;
    QString logTag;

    static GatewayUser news();
    static GatewayUser tagesschau();
    static GatewayUser stock();
    static GatewayUser weather();
};

struct GatewayResult {
    enum class Outcome {
        Ok,
        // Connection error, time-out, status outside 200..299, or an unusable address.
        Failed,
        // The handle was cancelled while the query ran: the caller drops it without any effect.
        Cancelled,
        // A stored address value is missing; nothing was sent.
        NoAddress,
    };
    Outcome outcome = Outcome::Failed;
    // The decoded reply; null when the body is not JSON.
    nlohmann::ordered_json reply;
    QString error;
    HttpResponse response;

    bool ok() const { return outcome == Outcome::Ok; }
};

// One query of the gateway: a POST of {"parameters": …, "forceRefresh": …} to
// scheme://address:port/gateway/widgets/<kind>-main/partners/<partner>/query. The address and the
// company id are read from the identity store and the device key from the application state just
// before each query.
class WidgetGatewayQuery {
public:
    // The client stays the caller's (each view owns its own); it must outlive the query's calls.
    WidgetGatewayQuery(GatewayUser user, HttpClient *client);

    const GatewayUser &user() const { return m_user; }

    // None while the scheme, address or port is not stored.
    static std::optional<QUrl> address(const GatewayUser &user);
    // A client whose request lines go to the console only, as every gateway user's does.
    static std::unique_ptr<HttpClient> makeClient();
    HttpHeaders headers() const;
    nlohmann::ordered_json body(const nlohmann::ordered_json &parameters) const;
    HttpOptions options() const;

    QCoro::Task<GatewayResult> send(nlohmann::ordered_json parameters, CancelToken token);

private:
    GatewayUser m_user;
    HttpClient *m_client;
};
