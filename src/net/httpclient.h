#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "net/httptypes.h"
#include "net/requestlogger.h"

class QHttpMultiPart;

// The player's HTTP client: every call has a connect, a receive and an overall time-out and a cap
// on the answer's size, comes back as an HttpResponse (never an exception), and is logged through
// the redacting request logger.
//
// Only http and https addresses are fetched. Certificates are always verified. Redirects are
// followed when they keep the scheme at least as safe; a redirect to another origin is refused
// while the request carries credentials (the device key or an Authorization header), so a
// server can never bounce them to a third party.
//
// A call's coroutine does not touch the client after it has started the request, so callers may
// drop the client at any time: calls still running then end as a network failure.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    // Sends through a manager owned elsewhere (for example one with a test-specific TLS setup).
    explicit HttpClient(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~HttpClient() override;

    QCoro::Task<HttpResponse> get(QUrl url, HttpOptions options = {});
    QCoro::Task<HttpResponse> post(QUrl url, QByteArray body, HttpOptions options = {});
    // Sends "Content-Type" "application/json" unless the headers name a content type already.
    QCoro::Task<HttpResponse> postJson(QUrl url, nlohmann::ordered_json body, HttpOptions options = {});
    // One file part. The file name is reduced to [A-Za-z0-9._-]; the form sets its own content
    // type, so a "Content-Type" among the headers is dropped.
    QCoro::Task<HttpResponse> postMultipart(QUrl url, QString fieldName, QString fileName, QString contentType,
                                            QByteArray data, HttpOptions options = {});
    QCoro::Task<HttpResponse> put(QUrl url, QByteArray body, HttpOptions options = {});
    QCoro::Task<HttpResponse> putJson(QUrl url, nlohmann::ordered_json body, HttpOptions options = {});
    QCoro::Task<HttpResponse> del(QUrl url, HttpOptions options = {});
    // Any method the caller names ("PATCH", "REPORT"), with a body unless it is empty. A method that
    // is not an HTTP token (RFC 9110) is refused as HttpErrorKind::InvalidMethod before anything is sent.
    QCoro::Task<HttpResponse> request(QByteArray method, QUrl url, QByteArray body = {}, HttpOptions options = {});

    RequestLogger &requestLogger() { return m_logger; }
    void setRequestLogger(RequestLogger logger) { m_logger = std::move(logger); }
    QNetworkAccessManager *networkAccessManager() const { return m_manager; }

    // Every character outside [A-Za-z0-9._-] becomes "_"; an empty or all-dots name becomes "file".
    static QString safeUploadFileName(const QString &name);
    // http or https with a host.
    static bool isFetchableUrl(const QUrl &url);

private:
    struct Outgoing;
    QCoro::Task<HttpResponse> send(QUrl url, std::shared_ptr<Outgoing> outgoing, HttpOptions options);
    // A request with a plain body (none for GET and DELETE).
    QCoro::Task<HttpResponse> sendBody(QByteArray method, QUrl url, QByteArray body, HttpOptions options);

    std::unique_ptr<QNetworkAccessManager> m_ownManager;
    QPointer<QNetworkAccessManager> m_manager;
    RequestLogger m_logger;
};
