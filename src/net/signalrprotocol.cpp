/*
 * Builds the addresses and messages a hub client sends and reads the server's answers. A
 * connection begins at negotiateUrl(); parseNegotiateAnswer() then tells whether to connect, go
 * elsewhere or give up, and its connection token goes into webSocketUrl(). On the socket, frame()
 * makes outgoing records, while RecordReader cuts incoming bytes into records for parseRecord().
 * The reader's buffer is the only state kept between calls: after each append() the caller takes
 * records with next() until there is none.
 */
#include "net/signalrprotocol.h"

#include <QUrlQuery>

#include "base/jsontext.h"
#include "base/redaction.h"

namespace signalr {

namespace {

QString textAt(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// One and the same entry must name WebSockets and list Text. WebSockets with only Binary next to
// another transport with Text gives false. Entries of an unexpected shape are passed over, so they
// cannot spoil a good one.
bool offersWebSocketsText(const nlohmann::ordered_json &answer)
{
    const auto transports = answer.find("availableTransports");
    if (transports == answer.end() || !transports->is_array())
        return false;
    for (const auto &transport : *transports) {
        if (!transport.is_object() || textAt(transport, "transport") != QLatin1String("WebSockets"))
            continue;
        const auto formats = transport.find("transferFormats");
        if (formats == transport.end() || !formats->is_array())
            continue;
        for (const auto &format : *formats) {
            if (format.is_string() && format.get<std::string>() == "Text")
                return true;
        }
    }
    return false;
}

NegotiateAnswer failed(const QString &error)
{
    NegotiateAnswer answer;
    answer.kind = NegotiateAnswer::Kind::Error;
    answer.error = error;
    return answer;
}

} // namespace

QByteArray frame(const nlohmann::ordered_json &message)
{
    // Indent -1 keeps the JSON on one line and false leaves non-ASCII text as UTF-8. The dump
    // escapes control characters inside strings, so a separator within a text cannot end the
    // record early.
    QByteArray out =
        QByteArray::fromStdString(message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    out.append(kRecordSeparator);
    return out;
}

QByteArray handshakeRequest()
{
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    request["protocol"] = "json";
    request["version"] = 1;
    return frame(request);
}

bool RecordReader::append(const QByteArray &bytes)
{
    m_buffer.append(bytes);
    // Only the unfinished tail counts against the limit; whole records are taken out first.
    const qsizetype lastSeparator = m_buffer.lastIndexOf(kRecordSeparator);
    // Without a separator lastIndexOf() gives -1, so the tail is the whole buffer. With 5 bytes
    // and the last separator at index 2, the tail is 5 - 3 = 2 bytes. A tail of exactly m_max
    // still passes.
    const qsizetype tail = m_buffer.size() - (lastSeparator + 1);
    if (tail > m_max) {
        m_buffer.clear();
        return false;
    }
    return true;
}

std::optional<QByteArray> RecordReader::next()
{
    // An unfinished tail stays in the buffer for the next append(). Trimming only serves the blank
    // test; a record with content is returned with its whitespace.
    for (;;) {
        const qsizetype end = m_buffer.indexOf(kRecordSeparator);
        if (end < 0)
            return std::nullopt;
        QByteArray record = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (!record.trimmed().isEmpty())
            return record;
    }
}

std::optional<nlohmann::ordered_json> parseRecord(const QByteArray &record)
{
    return parseJson(record);
}

// The order of the checks matters: an error wins over everything else, and a redirect is taken
// before the connection fields are required, since it may come without an id or transports.
NegotiateAnswer parseNegotiateAnswer(const QByteArray &body)
{
    const auto parsed = parseRecord(body);
    if (!parsed || !parsed->is_object())
        return failed(QStringLiteral("the negotiate answer is not a JSON object"));
    const nlohmann::ordered_json &answer = *parsed;

    // A null error counts as no error, while one that is not text still refuses, with a
    // placeholder as its text.
    if (const auto error = answer.find("error"); error != answer.end() && !error->is_null()) {
        const QString text =
            error->is_string() ? QString::fromStdString(error->get<std::string>()) : QStringLiteral("(no error text)");
        return failed(QStringLiteral("the server refused the negotiation: %1").arg(text));
    }
    if (answer.contains("ProtocolVersion"))
        return failed(QStringLiteral("the server speaks the older hub protocol, which this client does not"));

    const QString url = textAt(answer, "url");
    if (!url.isEmpty()) {
        NegotiateAnswer redirect;
        redirect.kind = NegotiateAnswer::Kind::Redirect;
        // Strict parsing leaves the URL invalid when the text is malformed, and the kind is
        // Redirect all the same, so the caller has to check isValid().
        redirect.redirectUrl = QUrl(url, QUrl::StrictMode);
        if (const auto token = answer.find("accessToken"); token != answer.end() && token->is_string())
            redirect.accessToken = QString::fromStdString(token->get<std::string>());
        return redirect;
    }

    NegotiateAnswer connect;
    connect.kind = NegotiateAnswer::Kind::Connect;
    connect.connectionId = textAt(answer, "connectionId");
    if (const auto version = answer.find("negotiateVersion"); version != answer.end() && version->is_number_integer())
        connect.negotiateVersion = version->get<int>();
    // Version 0 servers only know the connection id and expect it back as "id".
    connect.connectionToken = connect.negotiateVersion >= 1 ? textAt(answer, "connectionToken") : connect.connectionId;
    if (connect.connectionId.isEmpty())
        return failed(QStringLiteral("the negotiate answer has no connection id"));
    if (connect.connectionToken.isEmpty())
        return failed(QStringLiteral("the negotiate answer has no connection token"));
    if (!offersWebSocketsText(answer))
        return failed(QStringLiteral("the server offers no WebSockets transport with text frames"));
    return connect;
}

// For example, "/hub/?a=1#x" becomes "/hub/negotiate?a=1&negotiateVersion=1". Trailing slashes go
// first to avoid a double slash, and an existing negotiateVersion is replaced rather than
// repeated.
QUrl negotiateUrl(const QUrl &hubUrl)
{
    QUrl url = hubUrl;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/negotiate"));
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("negotiateVersion"));
    query.addQueryItem(QStringLiteral("negotiateVersion"), QStringLiteral("1"));
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

QUrl webSocketUrl(const QUrl &hubUrl, const QString &connectionToken)
{
    QUrl url = hubUrl;
    if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else
        return {};
    url.setFragment(QString());
    if (!connectionToken.isEmpty()) {
        // The query is put together as text because QUrlQuery would let a plus sign through as it
        // is. With "x=1" present, the token "a+b" gives "x=1&id=a%2Bb". An "id" already there is
        // dropped so that the server sees one.
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("id"));
        QString text = query.query(QUrl::FullyEncoded);
        if (!text.isEmpty())
            text += u'&';
        // Tokens are opaque: every reserved character ("+" and "&" above all) goes out percent-encoded.
        text += QStringLiteral("id=") + QString::fromLatin1(QUrl::toPercentEncoding(connectionToken));
        url.setQuery(text, QUrl::StrictMode);
    }
    return url;
}

QString redactedUrlText(const QUrl &url)
{
    QUrl masked = url;
    QUrlQuery query(masked);
    if (query.hasQueryItem(QStringLiteral("id"))) {
        query.removeAllQueryItems(QStringLiteral("id"));
        query.addQueryItem(QStringLiteral("id"), QString::fromLatin1(redaction::kMask));
        masked.setQuery(query);
    }
    return redaction::redactedUrlText(masked);
}

bool isHandshakeHeader(const QByteArray &name)
{
    // Header names are case-insensitive, hence the lower-case copy.
    const QByteArray lower = name.toLower();
    return lower == "host" || lower == "upgrade" || lower == "connection" || lower == "origin" ||
           lower.startsWith("sec-websocket-");
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // A missing port is filled in from the scheme, so https without a port equals https with port
    // 443. The schemes themselves must match: https and wss are different origins here although
    // they share that port.
    auto defaultPort = [](const QUrl &url) {
        return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss") ? 443 : 80;
    };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

} // namespace signalr
