#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

#include <nlohmann/json.hpp>

// Request and answer headers, in the order in which they are sent or arrived.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpOptions {
    static constexpr qint64 kDefaultMaxBodyBytes = 8 * 1024 * 1024;

    HttpHeaders headers;
    // No connection (or, on https, no finished handshake) within this time aborts the call.
    // Zero or less switches the limit off.
    int connectTimeoutMs = 10000;
    // Once connected, this long without any upload or download activity aborts the call;
    // uploads pass 60000. Zero or less switches the limit off.
    int receiveTimeoutMs = 30000;
    // The whole call, from sending to the last byte. A peer that trickles its answer never goes
    // quiet for the receive limit, so this is what ends it. Zero derives it from the limits
    // above: four times the receive limit, and never less than connect plus receive (off when
    // the receive limit is off). Below zero switches it off.
    int deadlineMs = 0;
    // An answer body longer than this is cut off as HttpErrorKind::TooLarge: bodies are held in
    // memory. Server JSON answers fit the default; a caller fetching more says so. Zero or less
    // switches the cap off.
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    // Shown in the request logger's lines, e.g. "health" or "device-events".
    QString logTag;
    // Also log the (redacted) request and answer bodies and headers.
    bool logBody = false;
    // Some callers (the screenshot upload) want no request log lines at all.
    bool logRequest = true;
    // The level of the request logger's lines.
    int logLevel = 3;
};

enum class HttpErrorKind {
    None,
    Timeout,       // connect, receive or overall limit reached
    Network,       // no usable answer: refused, reset, TLS failure, refused redirect, client gone
    HttpStatus,    // an answer with a status outside 200..299
    InvalidUrl,    // not an http or https address; nothing was sent
    TooLarge,      // the answer body passed the call's size cap and was cut off
    InvalidMethod, // the method is not an HTTP token; nothing was sent
};

QString httpErrorKindName(HttpErrorKind kind);

struct HttpResponse {
    bool ok = false; // a 2xx answer arrived in full
    int status = 0;  // 0 when no answer arrived
    QByteArray body;
    HttpHeaders headers; // answer headers
    HttpErrorKind error = HttpErrorKind::None;
    QString errorMessage;
    qint64 elapsedMs = 0;
    QUrl url; // the address finally answered (after redirects), else the one asked

    // The answer header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The body as JSON; none when it is not JSON. Never throws.
    std::optional<nlohmann::ordered_json> json() const;
};

// RFC 9110 token characters only; anything else in a name, and CR, LF or NUL in a value, would let
// a value from outside (a key handed out by a server) smuggle in headers of its own.
bool isValidHeaderName(const QByteArray &name);
bool isValidHeaderValue(const QByteArray &value);
