#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

#include "net/httptypes.h"
#include "serverwidgets/orderstatusconfig.h"

// One request of the order board, built from its configuration.
struct OrderStatusRequest {
    QByteArray method;
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
    // Configured headers that were not sent: a name that is no HTTP token, or a value with CR, LF or NUL.
    QStringList skippedHeaders;
    // What a log line must never show: the credentials and every header value but the harmless ones.
    QList<QByteArray> secrets;
    // The query item that carries the API key, when it goes in the query.
    QString queryKeyName;

    // The method, the address with the API key's value elided, the headers with their values masked
    // (but Accept, Content-Type and User-Agent) and the body by its length.
    QString describe() const;
    // The address as a log line may show it.
    QString loggedUrl() const;
    // The text with every secret (as it is and percent-encoded) replaced by "***".
    QString scrub(QString text) const;
};

OrderStatusRequest buildOrderStatusRequest(const OrderStatusApiConfig &api);
