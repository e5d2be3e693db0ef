/*
 * Runs HTTP calls as QCoro coroutines and sorts the outcome of a call into an HttpResponse. The
 * public verbs pack method and payload into an Outgoing and hand it to send(), either through
 * sendBody() or, for a form, directly. There the address and headers are checked, the Qt request
 * is started and a RequestWatch is attached to the reply. The coroutine then sleeps until the
 * watch signals done, and reads from it whether a time-out, the size cap or a refused redirect
 * ended the call. Only if none did are the body and Qt's own error looked at.
 */
#include "net/httpclient.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <limits>

#include <qcoro/qcorosignal.h>

#include "base/redaction.h"

// Carries either a form or a plain body. When multipart is set, body stays empty and send() posts
// the form whatever else is filled in. The struct owns the form only until the request has
// started; after that the reply does.
struct HttpClient::Outgoing {
    QByteArray method;
    QByteArray body;
    std::unique_ptr<QHttpMultiPart> multipart;
    // Filled for forms only, so that the logger gets a description of the part in place of its
    // bytes.
    QString bodySummary;
};

namespace {

// An exact comparison is enough because QUrl keeps schemes in lower case.
bool isHttpScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // A missing port counts as the scheme's default, so an http address without a port matches the
    // same host with port 80, but not with port 8080. The scheme counts too: http and https on one
    // host are two origins.
    const int defaultA = a.scheme() == QLatin1String("https") ? 443 : 80;
    const int defaultB = b.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultA) == b.port(defaultB);
}

bool hasHeader(const HttpHeaders &headers, const QByteArray &name)
{
    // Header names ignore case in HTTP, so "content-type" set by a caller has to be found when
    // "Content-Type" is asked for.
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool carriesCredentials(const HttpHeaders &headers)
{
    // The result decides whether RequestWatch lets a redirect leave the origin. A new kind of
    // secret header must therefore be known to redaction::isSecretHeader(), or it would follow a
    // redirect to another host.
    for (const auto &header : headers) {
        if (redaction::isSecretHeader(QString::fromLatin1(header.first)))
            return true;
    }
    return false;
}

// Error texts of the network stack quote the address; callers log them, so they get the
// redacted form only.
QString cleanMessage(QString message, const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (url.isEmpty())
            continue;
        const QString redacted = redaction::redactedUrlText(url);
        // The same address can be quoted fully encoded, in readable form or without its password,
        // so these spellings are replaced one by one. A form that already equals the redacted text
        // needs no replacing.
        for (const QString &form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()}) {
            if (!form.isEmpty() && form != redacted)
                message.replace(form, redacted);
        }
    }
    return message;
}

// The overall limit of a call: see HttpOptions::deadlineMs.
int deadlineFor(const HttpOptions &options)
{
    // Zero asks for a derived limit. A negative value is passed on as it is and means no deadline,
    // since RequestWatch starts that timer only for values above zero.
    if (options.deadlineMs != 0)
        return options.deadlineMs;
    // With no receive time-out there is nothing to derive from, so the call gets no overall limit
    // either.
    if (options.receiveTimeoutMs <= 0)
        return -1;
    const qint64 connect = qMax(0, options.connectTimeoutMs);
    // Four receive periods, but never less than one connect plus one receive period. Connect 10000
    // and receive 30000 give max(120000, 40000) = 120000 ms; connect 100000 and receive 20000 give
    // max(80000, 120000) = 120000 ms. The sums are 64-bit because four times a large int would
    // overflow.
    const qint64 derived = qMax(4 * qint64(options.receiveTimeoutMs), connect + options.receiveTimeoutMs);
    // QTimer takes an int here, so a receive time-out of 600000000 ms, which derives 2400000000,
    // is cut to 2147483647.
    return int(qMin<qint64>(derived, std::numeric_limits<int>::max()));
}

// Follows one reply: the connect, receive and overall time-outs, the body cap, the redirect
// rule, and a single "done" once the reply has finished or vanished. "done" is always queued,
// so the waiting coroutine resumes from the event loop and never inside a signal of the reply
// or the timer.
class RequestWatch : public QObject {
    Q_OBJECT
public:
    // Must be created right after the reply, before control returns to the event loop, or early
    // signals would be missed. The origin is the address first asked for and stays the same over a
    // chain of redirects.
    RequestWatch(QNetworkReply *reply, const HttpOptions &options, const QUrl &origin, bool credentials)
        : m_reply(reply), m_options(options), m_origin(origin), m_credentials(credentials)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &RequestWatch::onTimeout);
        connect(reply, &QNetworkReply::finished, this, &RequestWatch::finish);
        connect(reply, &QObject::destroyed, this, &RequestWatch::finish);
        // Any of these means the connection (and on https the handshake) is up.
        connect(reply, &QNetworkReply::requestSent, this, &RequestWatch::activity);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            activity();
            // A declared length over the cap is refused before any of the body is read.
            if (m_reply)
                checkSize(m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
        connect(reply, &QNetworkReply::readyRead, this, &RequestWatch::activity);
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            activity();
            // The total is -1 while the length is unknown; taking the larger value then falls back
            // to the bytes received so far, which also catches bodies without a declared length.
            checkSize(qMax(received, total));
        });
        // A report of zero bytes sent does not show that the connection is up, so it must not end
        // the connect phase.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > 0)
                activity();
        });
        connect(reply, &QNetworkReply::redirected, this, &RequestWatch::onRedirected);
        // One timer serves both phases: it first runs with the connect limit, and activity()
        // restarts it with the receive limit. Without a connect limit the receive phase begins at
        // once, so a later time-out is worded as a receive time-out.
        if (m_options.connectTimeoutMs > 0)
            m_timer.start(m_options.connectTimeoutMs);
        else
            activity();
        // Unlike m_timer, this timer is never restarted. A server that sends a few bytes now and
        // then keeps the receive timer from firing, but not this one.
        m_deadlineMs = deadlineFor(m_options);
        if (m_deadlineMs > 0) {
            m_deadline.setTimerType(Qt::PreciseTimer);
            m_deadline.setSingleShot(true);
            connect(&m_deadline, &QTimer::timeout, this, &RequestWatch::onDeadline);
            m_deadline.start(m_deadlineMs);
        }
        // A reply that finished before the connections above were made will not emit finished
        // again, and the coroutine would wait forever.
        if (reply->isFinished())
            finish();
    }

    // Null once the reply has been destroyed, which send() reports as a cancelled request.
    QNetworkReply *reply() const { return m_reply; }
    bool timedOut() const { return m_timedOut; }
    // Also true after the size cap was hit, because both cases store their text in m_refusal. Ask
    // tooLarge() first, as send() does.
    bool redirectRefused() const { return !m_refusal.isEmpty(); }
    bool tooLarge() const { return m_tooLarge; }
    QString failure() const { return m_timedOut ? m_timeout : m_refusal; }

Q_SIGNALS:
    void done();

private:
    void activity()
    {
        if (m_finished)
            return;
        m_connected = true;
        // Each sign of life restarts the full period, so the limit is on silence, not on the
        // length of the transfer.
        if (m_options.receiveTimeoutMs > 0)
            m_timer.start(m_options.receiveTimeoutMs);
        else
            m_timer.stop();
    }

    void onTimeout()
    {
        if (m_finished || !m_reply)
            return;
        // The flag and text are set before abort(), because abort() makes the reply emit finished
        // and so runs finish() from inside this call.
        m_timedOut = true;
        m_timeout = m_connected ? QStringLiteral("receive time-out: no data for %1 ms").arg(m_options.receiveTimeoutMs)
                                : QStringLiteral("connect time-out after %1 ms").arg(m_options.connectTimeoutMs);
        m_reply->abort();
    }

    void onDeadline()
    {
        if (m_finished || !m_reply)
            return;
        m_timedOut = true;
        m_timeout = QStringLiteral("deadline: no complete answer within %1 ms").arg(m_deadlineMs);
        m_reply->abort();
    }

    void checkSize(qint64 bytes)
    {
        // A body of exactly the cap passes: with a cap of 1000, 1000 bytes are accepted and 1001
        // abort the call. A cap of zero or less turns the check off. m_tooLarge keeps later
        // progress reports from aborting again.
        if (m_finished || !m_reply || m_tooLarge || m_options.maxBodyBytes <= 0 || bytes <= m_options.maxBodyBytes)
            return;
        m_tooLarge = true;
        m_refusal = QStringLiteral("answer cut off: the body is larger than %1 bytes").arg(m_options.maxBodyBytes);
        m_reply->abort();
    }

    void onRedirected(const QUrl &target)
    {
        if (!m_reply)
            return;
        // A redirect restarts the receive period but not the overall deadline, so a long chain
        // still ends.
        activity();
        const QUrl current = m_reply->url();
        // Completes a relative target such as "/login" so that the checks below see a scheme and
        // host.
        const QUrl next = current.resolved(target);
        QString why;
        if (!isHttpScheme(next.scheme()))
            why = QStringLiteral("not an http or https address");
        else if (current.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
            why = QStringLiteral("it leaves https");
        else if (m_credentials && !sameOrigin(m_origin, next))
            why = QStringLiteral("the request carries credentials and the target is another origin");
        if (why.isEmpty()) {
            // Under the user-verified policy the reply holds the redirect until this signal is
            // emitted on it; without it the call would stall until a timer fires.
            Q_EMIT m_reply->redirectAllowed();
            return;
        }
        // Both values go in with one arg() call, so a percent sequence inside the address, such as
        // "%2F", is not taken for a place marker.
        m_refusal = QStringLiteral("redirect to %1 refused: %2").arg(redaction::redactedUrlText(next), why);
        m_reply->abort();
    }

    void finish()
    {
        // Destroying a finished reply brings a second call; this guard keeps done to a single
        // emission.
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        m_deadline.stop();
        QMetaObject::invokeMethod(this, &RequestWatch::done, Qt::QueuedConnection);
    }

    // Turns null by itself when the reply is deleted, for example together with its manager.
    QPointer<QNetworkReply> m_reply;
    HttpOptions m_options;
    QUrl m_origin;
    bool m_credentials = false;
    QTimer m_timer;
    QTimer m_deadline;
    int m_deadlineMs = -1;
    bool m_tooLarge = false;
    bool m_connected = false;
    bool m_finished = false;
    bool m_timedOut = false;
    QString m_timeout;
    // Shared by the size cap and refused redirects; a non-empty text is what redirectRefused()
    // tests.
    QString m_refusal;
};

// Lets unique_ptr hold objects that may still be inside one of their own signals. The coroutine
// resumes from done, so deleting the watch directly would destroy the sender while it emits.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

HttpResponse failedAtOnce(const QUrl &url, HttpErrorKind kind, const QString &message)
{
    HttpResponse response;
    response.url = url;
    response.error = kind;
    response.errorMessage = message;
    return response;
}

HttpOptions withJsonContentType(HttpOptions options)
{
    // A caller's own content type wins, in whatever case its name is written.
    if (!hasHeader(options.headers, QByteArrayLiteral("Content-Type")))
        options.headers.prepend({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return options;
}

QByteArray dumpJson(const nlohmann::ordered_json &body)
{
    // Writes compact JSON. With the replace handler, bytes that are not valid UTF-8 become the
    // Unicode replacement character; the default handler would throw.
    return QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

// m_manager is built from m_ownManager, so the latter has to stay declared first in the class.
HttpClient::HttpClient(QObject *parent)
    : QObject(parent), m_ownManager(std::make_unique<QNetworkAccessManager>()), m_manager(m_ownManager.get())
{
}

// The manager is not owned. If it is deleted elsewhere, m_manager becomes null and later calls end
// with a Network error in send().
HttpClient::HttpClient(QNetworkAccessManager *manager, QObject *parent) : QObject(parent), m_manager(manager) {}

// Deletes the owned manager and with it the replies that are its children. Their watches see
// destroyed, and the waiting coroutines resume with no reply. Replies of a manager passed in
// belong to that manager and are not deleted here.
HttpClient::~HttpClient() = default;

bool HttpClient::isFetchableUrl(const QUrl &url)
{
    return url.isValid() && isHttpScheme(url.scheme()) && !url.host().isEmpty();
}

QString HttpClient::safeUploadFileName(const QString &name)
{
    // Works on UTF-16 units, so a character outside the basic plane gives two underscores. "../a
    // b.mp3" becomes ".._a_b.mp3". onlyDots starts out true so that an empty name also ends up as
    // "file".
    QString out;
    out.reserve(name.size());
    bool onlyDots = true;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                          u == '_' || u == '-';
        out.append(safe ? c : QChar(u'_'));
        onlyDots = onlyDots && u == '.';
    }
    // "", "." and ".." would name a folder, not a file, wherever the server stores it.
    return onlyDots ? QStringLiteral("file") : out;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpOptions options)
{
    return sendBody(QByteArrayLiteral("GET"), std::move(url), {}, std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, QByteArray body, HttpOptions options)
{
    return sendBody(QByteArrayLiteral("POST"), std::move(url), std::move(body), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, nlohmann::ordered_json body, HttpOptions options)
{
    return post(std::move(url), dumpJson(body), withJsonContentType(std::move(options)));
}

QCoro::Task<HttpResponse> HttpClient::put(QUrl url, QByteArray body, HttpOptions options)
{
    return sendBody(QByteArrayLiteral("PUT"), std::move(url), std::move(body), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::putJson(QUrl url, nlohmann::ordered_json body, HttpOptions options)
{
    return put(std::move(url), dumpJson(body), withJsonContentType(std::move(options)));
}

QCoro::Task<HttpResponse> HttpClient::del(QUrl url, HttpOptions options)
{
    return sendBody(QByteArrayLiteral("DELETE"), std::move(url), {}, std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::request(QByteArray method, QUrl url, QByteArray body, HttpOptions options)
{
    // The token rule of header names is the token rule of methods: a space or line break would
    // rewrite the request line.
    if (!isValidHeaderName(method)) {
        auto response = failedAtOnce(url, HttpErrorKind::InvalidMethod, QStringLiteral("not a valid HTTP method"));
        // Logs "?" in place of the method, so a refused text with line breaks does not reach the
        // log.
        m_logger.logResponse({QByteArrayLiteral("?"), url, {}, {}, {}}, response, options);
        co_return response;
    }
    co_return co_await sendBody(std::move(method), std::move(url), std::move(body), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::sendBody(QByteArray method, QUrl url, QByteArray body, HttpOptions options)
{
    // Not a coroutine itself: it passes on the task of send(), so no second coroutine frame is
    // needed.
    auto outgoing = std::make_shared<Outgoing>();
    outgoing->method = std::move(method);
    outgoing->body = std::move(body);
    return send(std::move(url), std::move(outgoing), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::postMultipart(QUrl url, QString fieldName, QString fileName, QString contentType,
                                                    QByteArray data, HttpOptions options)
{
    // Both names are placed between quotes in the Content-Disposition header, where a quote or
    // line break would end the value early; the reduction turns those into underscores.
    const QString safeField = safeUploadFileName(fieldName);
    const QString safeName = safeUploadFileName(fileName);
    // A content type is a single header value; line breaks would start new part headers.
    contentType.remove(u'\r').remove(u'\n');
    // Tested after the removal, so a type made up of line breaks alone also gets the default.
    if (contentType.isEmpty())
        contentType = QStringLiteral("application/octet-stream");

    auto outgoing = std::make_shared<Outgoing>();
    outgoing->method = QByteArrayLiteral("POST");
    outgoing->multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(safeField, safeName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    outgoing->bodySummary = QStringLiteral("multipart file \"%1\", filename \"%2\", type %3, %4 bytes")
                                .arg(safeField, safeName, contentType)
                                .arg(data.size());
    part.setBody(data);
    outgoing->multipart->append(part);

    // The form writes its own content type with the boundary.
    options.headers.removeIf(
        [](const auto &header) { return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
    co_return co_await send(std::move(url), std::move(outgoing), std::move(options));
}

// QCoro tasks run at once up to their first suspension, so the checks, the logging and the start
// of the request happen within the caller's call. Code placed after the co_await must not use
// members, as the client may be deleted by then.
QCoro::Task<HttpResponse> HttpClient::send(QUrl url, std::shared_ptr<Outgoing> outgoing, HttpOptions options)
{
    // Everything the call needs after it has started is copied here: the client may be gone by
    // the time the answer arrives.
    const RequestLogger logger = m_logger;
    // The headers stay empty until the checks below have passed, so an early refusal is logged
    // without them.
    RequestLogger::Request logged{outgoing->method, url, {}, outgoing->body, outgoing->bodySummary};

    if (!isFetchableUrl(url)) {
        auto response =
            failedAtOnce(url, HttpErrorKind::InvalidUrl, QStringLiteral("only http and https addresses are fetched"));
        logger.logResponse(logged, response, options);
        co_return response;
    }
    if (!m_manager) {
        auto response = failedAtOnce(url, HttpErrorKind::Network, QStringLiteral("no network access manager"));
        logger.logResponse(logged, response, options);
        co_return response;
    }

    QNetworkRequest request(url);
    // Hands the redirect decision to RequestWatch::onRedirected(). With another policy, Qt would
    // follow redirects without waiting for the credentials check.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Only headers that really go out are collected. The log and the credentials check both work
    // on this list, so a dropped header counts in neither.
    HttpHeaders sent;
    for (const auto &[name, value] : options.headers) {
        if (!isValidHeaderName(name) || !isValidHeaderValue(value)) {
            // The name failed the check and may hold control bytes, so it is cut to 64 bytes and
            // percent-encoded. The value is left out of the log.
            logger.logProblem(QStringLiteral("header \"%1\" dropped: not a valid name or value")
                                  .arg(QString::fromLatin1(name.left(64).toPercentEncoding())),
                              options);
            continue;
        }
        // A null value would make Qt drop the header; the caller asked for it, empty or not.
        const QByteArray wireValue = value.isNull() ? QByteArray("") : value;
        request.setRawHeader(name, wireValue);
        sent.append({name, wireValue});
    }
    logged.headers = sent;
    const bool credentials = carriesCredentials(sent);

    logger.logRequest(logged, options);
    QElapsedTimer elapsed;
    elapsed.start();

    QNetworkReply *reply = nullptr;
    if (outgoing->multipart) {
        // The manager gets a plain pointer while outgoing still owns the form; ownership moves to
        // the reply only once that exists.
        reply = m_manager->post(request, outgoing->multipart.get());
        // The form has to live as long as the reply reads from it.
        outgoing->multipart.release()->setParent(reply);
    } else if (outgoing->method == "GET") {
        reply = m_manager->get(request);
    } else if (outgoing->method == "POST") {
        reply = m_manager->post(request, outgoing->body);
    } else if (outgoing->method == "PUT") {
        reply = m_manager->put(request, outgoing->body);
    } else if (outgoing->method == "HEAD") {
        reply = m_manager->head(request);
    } else if (outgoing->method == "DELETE" && outgoing->body.isEmpty()) {
        reply = m_manager->deleteResource(request);
    } else {
        // Takes other methods such as PATCH, and DELETE with a body, which deleteResource() cannot
        // send. Methods are compared with their case, so "get" also ends up here.
        reply = m_manager->sendCustomRequest(request, outgoing->method, outgoing->body);
    }

    const std::unique_ptr<RequestWatch, DeleteLater> watch(new RequestWatch(reply, options, url, credentials));
    co_await qCoro(watch.get(), &RequestWatch::done);

    HttpResponse response;
    response.url = url;
    response.elapsedMs = elapsed.elapsed();
    QNetworkReply *finished = watch->reply();
    if (!finished) {
        response.error = HttpErrorKind::Network;
        response.errorMessage = QStringLiteral("request cancelled: the client was closed");
        logger.logResponse(logged, response, options);
        co_return response;
    }
    // The reply is ours now; it goes with the event loop's next turn.
    const std::unique_ptr<QNetworkReply, DeleteLater> replyOwner(finished);

    const QVariant statusAttribute = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Zero stands for no status line received, which the sorting below relies on.
    response.status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    response.headers = finished->rawHeaderPairs();
    // After redirects this is the final address rather than the one asked for.
    if (finished->url().isValid())
        response.url = finished->url();

    const QNetworkReply::NetworkError error = finished->error();
    // The watch is asked first because its abort() leaves only a general "cancelled" error on the
    // reply, which would hide the real cause. In these three branches the body stays empty.
    if (watch->timedOut()) {
        response.error = HttpErrorKind::Timeout;
        response.errorMessage = watch->failure();
    } else if (watch->tooLarge()) {
        response.error = HttpErrorKind::TooLarge;
        response.errorMessage = watch->failure();
    } else if (watch->redirectRefused()) {
        response.error = HttpErrorKind::Network;
        response.errorMessage = watch->failure();
    } else {
        // Read for error statuses too, so the caller gets the server's explanation along with a
        // 404, for example.
        response.body = finished->readAll();
        const bool is2xx = response.status >= 200 && response.status <= 299;
        // Connection and proxy codes are below 200; the others stand for the server's status.
        const bool transportError = error != QNetworkReply::NoError && int(error) < 200;
        if (is2xx && error == QNetworkReply::NoError) {
            // Needs both a 2xx status and no error: a 200 whose connection breaks midway lands in
            // the last branch as a Network error, with the part that arrived still in body.
            response.ok = true;
        } else if (response.status > 0 && !is2xx && !transportError) {
            response.error = HttpErrorKind::HttpStatus;
            const QString reason = finished->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            response.errorMessage = QStringLiteral("HTTP %1").arg(response.status);
            if (!reason.isEmpty())
                response.errorMessage += u' ' + reason;
        } else {
            // Reached without a usable status or after a transport error. Qt's own time-out is
            // reported like those of the watch.
            response.error = error == QNetworkReply::TimeoutError ? HttpErrorKind::Timeout : HttpErrorKind::Network;
            response.errorMessage = error == QNetworkReply::NoError
                                        ? QStringLiteral("no HTTP answer")
                                        : cleanMessage(finished->errorString(), {url, finished->url()});
        }
    }
    logger.logResponse(logged, response, options);
    co_return response;
}

#include "httpclient.moc"
