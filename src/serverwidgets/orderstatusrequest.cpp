/*
 * Builds the board's HTTP request from its configuration and renders it for the log with the
 * credentials masked. buildOrderStatusRequest settles query, headers, authentication and body in
 * that order, and a later step replaces what an earlier one set under the same name. Along the way
 * it fills secrets and queryKeyName, on which loggedUrl, describe and scrub rely. A new kind of
 * credential therefore has to be recorded there as well, or the log methods will not know to mask
 * it.
 */
#include "serverwidgets/orderstatusrequest.h"

#include <QUrlQuery>

#include <algorithm>

#include "base/jsontext.h"

using Json = nlohmann::ordered_json;

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Sets the header, replacing one of the same name (names compare without case).
void setHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&](const auto &header) { return sameName(header.first, name); });
    headers.append({name, value});
}

// Taken as encoded text, so QUrlQuery keeps "+", "&", "=" and "%" of a value as the value's own.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The last value wins: an address ending in "?a=1" with a parameter a of 2 is sent with a=2 alone.
// Key and value are both encoded before the lookup, since items are stored in that form.
void setQueryItem(QUrlQuery &query, const QString &key, const QString &value)
{
    query.removeAllQueryItems(encoded(key));
    query.addQueryItem(encoded(key), encoded(value));
}

// Headers whose values a log line may show; the value of any other header counts as a secret.
bool harmlessHeader(const QByteArray &name)
{
    return sameName(name, "Accept") || sameName(name, "Content-Type") || sameName(name, "User-Agent");
}

// Empty text is left out because scrub would otherwise replace the empty string, which matches
// between all characters. Duplicates are dropped too.
void addSecret(QList<QByteArray> &secrets, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (!bytes.isEmpty() && !secrets.contains(bytes))
        secrets.append(bytes);
}

} // namespace

OrderStatusRequest buildOrderStatusRequest(const OrderStatusApiConfig &api)
{
    OrderStatusRequest request;
    request.method = api.method.toUtf8();
    QUrl url(api.url);
    // Starts from the items already in the address, so they survive unless a parameter of the same
    // name replaces them.
    QUrlQuery query(url);
    for (const OrderStatusKeyValue &entry : api.queryParams) {
        if (entry.enabled)
            setQueryItem(query, entry.key, entry.value);
    }
    for (const OrderStatusKeyValue &entry : api.headers) {
        if (!entry.enabled)
            continue;
        const QByteArray name = entry.key.toUtf8();
        const QByteArray value = entry.value.toUtf8();
        if (!isValidHeaderName(name) || !isValidHeaderValue(value)) {
            // Shortened and percent-encoded because a rejected name may hold line breaks or be
            // very long, and this text ends up in the log.
            request.skippedHeaders.append(QString::fromLatin1(name.left(64).toPercentEncoding()));
            continue;
        }
        setHeader(request.headers, name, value);
    }

    // Runs after the configured headers and parameters, so the credentials replace an entry of the
    // same name there.
    const OrderStatusAuthConfig &auth = api.auth;
    switch (auth.type) {
    case OrderStatusAuthType::bearer:
        setHeader(request.headers, "Authorization", "Bearer " + auth.token.toUtf8());
        addSecret(request.secrets, auth.token);
        break;
    case OrderStatusAuthType::basic: {
        // The pair is joined as UTF-8 and then encoded: "a:b" becomes "YTpi". The encoded form is
        // recorded next to the password because it reveals the password just as well.
        const QByteArray pair = (auth.username + QLatin1Char(':') + auth.password).toUtf8();
        setHeader(request.headers, "Authorization", "Basic " + pair.toBase64());
        addSecret(request.secrets, auth.password);
        addSecret(request.secrets, QString::fromLatin1(pair.toBase64()));
        break;
    }
    case OrderStatusAuthType::apiKey:
        // Recorded before the choice of place, so the value is masked even when the header is
        // skipped.
        addSecret(request.secrets, auth.keyValue);
        if (auth.keyLocation == OrderStatusAuthLocation::query) {
            setQueryItem(query, auth.keyName, auth.keyValue);
            request.queryKeyName = auth.keyName;
        } else if (isValidHeaderName(auth.keyName.toUtf8()) && isValidHeaderValue(auth.keyValue.toUtf8())) {
            setHeader(request.headers, auth.keyName.toUtf8(), auth.keyValue.toUtf8());
        } else {
            request.skippedHeaders.append(QString::fromLatin1(auth.keyName.toUtf8().left(64).toPercentEncoding()));
        }
        break;
    case OrderStatusAuthType::none:
        break;
    }
    // The items are already encoded, hence the strict mode. A null string removes the query
    // together with its "?".
    url.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    request.url = url;

    // Needs the finished header list, so that authentication headers are covered along with the
    // configured ones.
    for (const auto &[name, value] : request.headers) {
        if (!harmlessHeader(name))
            addSecret(request.secrets, QString::fromUtf8(value));
    }

    if (request.method != "GET" && request.method != "HEAD") {
        const OrderStatusBodyConfig &body = api.body;
        // The JSON text takes precedence over the fields. A JSON string is sent as its bare
        // content, so "a=1" in quotes goes out as a=1; other JSON is written out anew, and text
        // that does not parse is sent unchanged.
        if (!body.json.trimmed().isEmpty()) {
            if (const std::optional<Json> parsed = parseJson(body.json.toUtf8())) {
                request.body =
                    parsed->is_string() ? QByteArray::fromStdString(parsed->get<std::string>()) : jsonToBytes(*parsed);
            } else {
                request.body = body.json.toUtf8();
            }
        } else if (!body.fields.isEmpty()) {
            // Values are sent as strings, so 5 becomes "5", and a repeated key keeps its last
            // value. If every field is disabled the body is still sent, as {}.
            Json object = Json::object();
            for (const OrderStatusKeyValue &field : body.fields) {
                if (field.enabled)
                    object[field.key.toStdString()] = field.value.toStdString();
            }
            request.body = jsonToBytes(object);
        }
        if (request.body) {
            // A configured Content-Type stands, whatever its case; the default is added only when
            // there is a body.
            const bool typed = std::any_of(request.headers.cbegin(), request.headers.cend(),
                                           [](const auto &header) { return sameName(header.first, "Content-Type"); });
            if (!typed)
                request.headers.prepend({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        }
    }
    return request;
}

// Works on a copy. The key's value is masked by its name first, which does not depend on how the
// value was encoded; scrub then catches secrets elsewhere in the address.
QString OrderStatusRequest::loggedUrl() const
{
    QUrl shown = url;
    shown.setUserInfo(QString());
    if (!queryKeyName.isEmpty()) {
        QUrlQuery query(shown);
        const QString name = encoded(queryKeyName);
        if (query.hasQueryItem(name)) {
            query.removeAllQueryItems(name);
            query.addQueryItem(name, QStringLiteral("***"));
            shown.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
        }
    }
    return scrub(shown.toString(QUrl::FullyEncoded));
}

// Even the values that may be shown pass through scrub, in case a credential was repeated in one
// of them.
QString OrderStatusRequest::describe() const
{
    QStringList parts;
    for (const auto &[name, value] : headers) {
        parts << QString::fromLatin1(name) + QStringLiteral(": ") +
                     (harmlessHeader(name) ? scrub(QString::fromUtf8(value)) : QStringLiteral("***"));
    }
    QString line = QString::fromLatin1(method) + QLatin1Char(' ') + loggedUrl();
    if (!parts.isEmpty())
        line += QStringLiteral(" headers: ") + parts.join(QStringLiteral("; "));
    if (body)
        line += QStringLiteral(" body: %1 bytes").arg(body->size());
    return line;
}

QString OrderStatusRequest::scrub(QString text) const
{
    for (const QByteArray &secret : secrets) {
        const QString plain = QString::fromUtf8(secret);
        text.replace(plain, QStringLiteral("***"));
        // An address carries the encoded form: "a b" appears there as "a%20b". When both forms are
        // equal the first replacement has done the work.
        const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(plain));
        if (percent != plain)
            text.replace(percent, QStringLiteral("***"));
    }
    return text;
}
