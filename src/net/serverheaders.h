#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include "net/httptypes.h"

// What the management server's headers are made of. Callers read the values from the
// identity store and application state; this file knows only how they go on the wire.
struct ServerHeaderValues {
    QString realm;     // configuration value "XRealm"
    QString deviceKey; // the device API key; left out while empty
    QString companyId; // the screen's company; left out while empty unless alwaysSendCompanyId
    bool alwaysSendCompanyId = false;
    // Multipart uploads set their own content type with the form's boundary.
    bool includeContentType = true;
};

// "Content-Type", "X-Api-Version", "X-Realm", "X-Device-Key", "CompanyId", in that order.
HttpHeaders serverHeaders(const ServerHeaderValues &values);

// connectionType "://" address ":" port. With includePort false (the command socket and the hub
// on anything but plain "http") the port is left out. An empty scheme or address, or a port
// that is not 1..65535, gives an invalid URL, which the HTTP client refuses.
QUrl serverBaseUrl(const QString &connectionType, const QString &address, const QString &port, bool includePort);

// base with a fixed relative path (written by us, e.g. "/health" or "public/screens") appended
// with exactly one "/" between them, and the query items (encoded by us) in the order given.
using QueryItems = QList<QPair<QString, QString>>;
QUrl serverUrl(const QUrl &base, const QString &relativePath, const QueryItems &query = {});

// Appends a fixed relative path with exactly one "/" between the url's path and it. An invalid
// or empty url stays empty, here and in serverUrl, so a refused part is never papered over.
QUrl appendPath(const QUrl &url, const QString &relativePath);

// Appends an identifier as exactly one path segment: "/", "?", "#", "%", spaces and every other
// reserved character are percent-encoded, so an id can never add segments, a query or a
// fragment. Ordinary ids (letters, digits, "-", "_", ".", "~") go on the wire as they are.
// An empty id, "." or ".." gives an invalid URL (the HTTP client refuses it), as does an
// invalid url.
QUrl appendPathSegment(const QUrl &url, const QString &id);

// The query items encoded the way serverUrl writes them.
QString encodeQuery(const QueryItems &query);
