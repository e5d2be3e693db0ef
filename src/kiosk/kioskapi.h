#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "kiosk/kiosklog.h"
#include "kiosk/kioskservices.h"
#include "net/httptypes.h"

class HttpClient;

namespace kiosk {

// A reply of the kiosk server that came but did not succeed. A value, never thrown.
struct KioskApiException {
    std::optional<QString> message;
    std::optional<int> status;
    std::optional<qint64> code;
    std::optional<QString> codeText;

    QString toString() const;
};

// How a kiosk request failed: a reply that said no, or no usable reply at all (the HTTP client's
// own error: no connection, a time-out, a status of 500 or more where the request reads none).
struct KioskError {
    std::optional<KioskApiException> api;
    QString transport;

    QString toString() const;
};

template <typename T> struct KioskResult {
    std::optional<T> value;
    KioskError error;

    bool ok() const { return value.has_value(); }
    static KioskResult success(T v) { return {std::move(v), {}}; }
    static KioskResult failure(KioskError e) { return {std::nullopt, std::move(e)}; }
};

// The ticket the server gives for a new ticket and for a checked-in booking.
struct KioskIssuedTicket {
    QString ticketId;
    QString queueBranchServiceId;
    QString ticketPrefix;
    std::optional<qint64> ticketNumber;
    std::optional<QString> ticketReference;
    QHash<QString, QString> serviceText;
    QStringList serviceTextOrder;
    int waitingTicketsAhead = 0;
    int estimatedWaitingMinutes = 0;
    Json ticket = Json::object();
    Json body = Json::object();

    static KioskIssuedTicket fromJson(const Json &body);
    QString displayNumber() const;
    // receiptDesign.configuration of the body: a map, or the JSON text of one; else none.
    std::optional<Json> receiptConfiguration() const;
};

// One answer as the ticket request sends it.
struct KioskFieldValue {
    QString queueBranchServiceId;
    QString serviceRequiredDataId;
    QString value;
    std::optional<QString> fileName;

    // The field's own service id when it has one, else the chosen service's.
    static KioskFieldValue forField(const KioskRequiredField &field, const QString &serviceId, QString value,
                                    std::optional<QString> fileName = std::nullopt);
};

struct KioskTicketRequest {
    QString queueBranchServiceId;
    std::optional<QString> customerTypeId;
    QString languageCode;
    std::vector<KioskFieldValue> fieldValues;

    // The body in its key order; answers with an empty value are left out.
    Json toJson() const;
};

// The kiosk service always listens on this port of the server's host.
inline constexpr int kKioskPort = 9092;

// Read at every request, so a key or company id that changes meanwhile goes out at once. Empty
// functions read the identity store, the configuration asset and the app state.
struct KioskApiSources {
    std::function<QString()> companyId;
    std::function<QString()> xRealm;
    std::function<QString()> deviceKey;
    // Tests point the client at a fake server's port.
    int port = kKioskPort;
    // Requests go through this client when given.
    QPointer<HttpClient> http;
    LogSink log;
};

// The kiosk's client of the queue server's REST interface, on port 9092 of the server's host.
class KioskApi : public QObject {
    Q_OBJECT
public:
    static constexpr int kPort = kKioskPort;

    using Sources = KioskApiSources;

    KioskApi(QString scheme, QString host, Sources sources = {}, QObject *parent = nullptr);
    ~KioskApi() override;

    QString scheme() const { return m_scheme; }
    QString host() const { return m_host; }
    // scheme://host:9092, no trailing slash.
    QString baseUrl() const;
    // accept, CompanyId (when known), X-Realm (always), X-Device-Key (when set), in this order.
    HttpHeaders headers() const;

    // GET /kiosks/<screen id>/services; a status of 500 or more is the HTTP client's error.
    QCoro::Task<KioskResult<KioskServicesData>> fetchServices(QString screenId);
    // POST /kiosks/<kiosk id>/tickets.
    QCoro::Task<KioskResult<KioskIssuedTicket>> createTicket(QString kioskId, KioskTicketRequest request);
    // POST /online-bookings/<reference>/check-in with {branchId, languageCode}.
    QCoro::Task<KioskResult<KioskIssuedTicket>> checkInBooking(QString reference, QString branchId,
                                                               QString languageCode);

    // baseUrl + "/" + each segment percent-encoded as one path segment.
    QUrl urlFor(const QStringList &segments) const;

private:
    QCoro::Task<KioskResult<KioskIssuedTicket>> postTicket(QUrl url, Json body);

    QString m_scheme;
    QString m_host;
    Sources m_sources;
    HttpClient *m_ownHttp = nullptr;
};

// Whether a failure is one of the two short conflicts that a second try a moment later clears.
bool shouldRetryOnce(const KioskError &error);

inline constexpr qint64 kRetryOnceDelayMs = 600;

// Runs the action; after a failure that shouldRetryOnce accepts, logs it, waits 600 ms on the
// clock and runs it once more, whose outcome is final. `owner` going away ends the wait early.
template <typename T>
QCoro::Task<KioskResult<T>> retryOnce(std::function<QCoro::Task<KioskResult<T>>()> action, QPointer<QObject> owner,
                                      LogSink log = {}, Clock *clock = nullptr)
{
    KioskResult<T> first = co_await action();
    if (first.ok() || !shouldRetryOnce(first.error))
        co_return first;
    logTo(log, QStringLiteral("QMS kiosk: retrying once after ") + first.error.toString(), 2);
    Clock *c = clock ? clock : Clock::instance();
    co_await c->delay(kRetryOnceDelayMs, owner.data());
    if (!owner)
        co_return first;
    co_return co_await action();
}

} // namespace kiosk
