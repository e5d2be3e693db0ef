/*
 * Holds the HTTP text handling for the fake servers: it turns a raw request head into a method,
 * target and headers, splits multipart bodies, and writes answers back as bytes. Parsing is strict
 * for the head, where one bad line refuses the whole, and lenient for multipart, where the parts
 * read before a fault are kept. The request and response types are thin layers over these free
 * functions, which keep no state between calls. Header names are compared without regard to case
 * throughout.
 */
#include "fakeserverhttp.h"

#include <QUrl>

namespace {

bool isTokenChar(char c)
{
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// An HTTP token must have at least one character, and spaces, colons and control characters are
// not in the set. Methods and header names are both held to this.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// The result has at least one entry, and text ending in a line break yields an empty last one:
// "a\r\n" gives "a" and "". The header parser skips such empty lines.
QList<QByteArray> splitCrlf(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf("\r\n", from);
        if (at < 0) {
            lines << text.mid(from);
            return lines;
        }
        lines << text.mid(from, at - from);
        from = at + 2;
    }
}

std::optional<FakeHeaders> parseHeaderLines(const QList<QByteArray> &lines, qsizetype first)
{
    FakeHeaders headers;
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.isEmpty())
            continue;
        // Folded continuation lines are obsolete and a classic smuggling vector: refuse them.
        if (line.startsWith(' ') || line.startsWith('\t'))
            return std::nullopt;
        const qsizetype colon = line.indexOf(':');
        // Covers both a line without a colon (-1) and one with an empty name (0). A space before
        // the colon, as in "Host : x", is caught by the token check below.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon);
        if (!isToken(name))
            return std::nullopt;
        // Repeated headers are kept as separate entries in the order sent; a lookup by name
        // returns the first.
        headers.emplaceBack(name, line.mid(colon + 1).trimmed());
    }
    return headers;
}

} // namespace

QByteArray FakeRequest::header(QByteArrayView name) const
{
    return fakehttp::headerValue(headers, name);
}

// Tells a header sent with an empty value from one that is absent, since header() returns empty
// bytes for both.
bool FakeRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Decoding can add slashes ("/a%2Fb" becomes "/a/b"), so the segments of the result may differ
// from those of the path as sent.
QString FakeRequest::decodedPath() const
{
    return QUrl::fromPercentEncoding(path.toUtf8());
}

nlohmann::ordered_json FakeRequest::json() const
{
    // With exceptions off, a body that is not JSON, an empty one included, gives a discarded
    // value; callers test it with is_discarded().
    return nlohmann::ordered_json::parse(body.cbegin(), body.cend(), nullptr, false);
}

QList<FakeMultipartPart> FakeRequest::multipartParts() const
{
    return fakehttp::parseMultipart(header("Content-Type"), body);
}

// Builds one log line such as "GET /a?apiKey=***&x=1 | Accept: text/html". Secret values are
// masked by the name of the query item or header, so the name stays visible, and headers found in
// nearly every request are left out.
QString FakeRequest::describe() const
{
    static const QList<QByteArray> kNoise = {"host",       "connection",    "accept-encoding", "accept-language",
                                             "user-agent", "content-length"};
    QString line = QString::fromLatin1(method) + QLatin1Char(' ') + path;
    if (!rawQuery.isEmpty()) {
        QStringList items;
        for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded)) {
            items << key + QLatin1Char('=') + (fakehttp::isSecretName(key.toLatin1()) ? QStringLiteral("***") : value);
        }
        line += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    QStringList shown;
    for (const auto &[name, value] : headers) {
        if (kNoise.contains(name.toLower()))
            continue;
        const QByteArray printed = fakehttp::isSecretName(name) ? QByteArray("***") : value;
        shown << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(printed);
    }
    if (!shown.isEmpty())
        line += QStringLiteral(" | ") + shown.join(QStringLiteral(", "));
    if (!body.isEmpty())
        line += QStringLiteral(" (%1 bytes)").arg(body.size());
    return line;
}

FakeResponse FakeResponse::json(const nlohmann::ordered_json &value, int status)
{
    FakeResponse response;
    response.status = status;
    // dump() throws when a string in the value is not valid UTF-8.
    response.body = QByteArray::fromStdString(value.dump());
    response.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    return response;
}

FakeResponse FakeResponse::envelope(const nlohmann::ordered_json &body, int status, bool isSuccess)
{
    // The ordered type writes keys in the order they are set, so isSuccess comes before body in
    // the text sent.
    nlohmann::ordered_json wrapped;
    wrapped["isSuccess"] = isSuccess;
    wrapped["body"] = body;
    return json(wrapped, status);
}

FakeResponse FakeResponse::failure(int status, const QString &message)
{
    nlohmann::ordered_json wrapped;
    wrapped["isSuccess"] = false;
    wrapped["body"] = nullptr;
    // An empty message leaves the key out altogether, while body is present as null.
    if (!message.isEmpty())
        wrapped["message"] = message.toStdString();
    return json(wrapped, status);
}

namespace fakehttp {

std::optional<RequestHead> parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = splitCrlf(head);
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> parts = lines.first().split(' ');
    // Splitting at single spaces means a doubled space makes an extra empty part, and the request
    // line is refused.
    if (parts.size() != 3 || !isToken(parts.at(0)) || parts.at(1).isEmpty())
        return std::nullopt;
    if (parts.at(2) != "HTTP/1.1" && parts.at(2) != "HTTP/1.0")
        return std::nullopt;
    for (char c : parts.at(1)) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
        // taken for control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return std::nullopt;
    }
    auto headers = parseHeaderLines(lines, 1);
    if (!headers)
        return std::nullopt;
    return RequestHead{parts.at(0), parts.at(1), parts.at(2), *headers};
}

QByteArray headerValue(const FakeHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Returns the named parameter of a header value without its quotes, or empty bytes when it is
// absent. For form-data; name="a;b"; filename=x the name is a;b and the filename is x. The part
// before the first semicolon is never searched.
QByteArray headerParameter(const QByteArray &value, QByteArrayView parameter)
{
    // Walk "type; a=b; c="d;e"" honouring quotes, so a quoted ';' does not split.
    qsizetype pos = value.indexOf(';');
    while (pos >= 0 && pos < value.size()) {
        ++pos;
        while (pos < value.size() && (value.at(pos) == ' ' || value.at(pos) == '\t'))
            ++pos;
        const qsizetype eq = value.indexOf('=', pos);
        if (eq < 0)
            return {};
        const QByteArray key = value.mid(pos, eq - pos).trimmed();
        QByteArray result;
        qsizetype i = eq + 1;
        if (i < value.size() && value.at(i) == '"') {
            ++i;
            while (i < value.size() && value.at(i) != '"') {
                // A backslash makes the next character literal, so an escaped quote becomes part
                // of the value instead of ending it.
                if (value.at(i) == '\\' && i + 1 < value.size())
                    ++i;
                result.append(value.at(i));
                ++i;
            }
            ++i; // closing quote
            while (i < value.size() && value.at(i) != ';')
                ++i;
        } else {
            const qsizetype end = value.indexOf(';', i);
            result = value.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end < 0 ? value.size() : end;
        }
        if (key.compare(parameter, Qt::CaseInsensitive) == 0)
            return result;
        // i stands on the next semicolon, which the following round steps over; -1 ends the loop
        // when the value is used up.
        pos = i < value.size() ? i : -1;
    }
    return {};
}

// Walks from delimiter to delimiter; at the top of the loop pos is just behind one. With boundary
// b and the body "--b\r\n\r\nhi\r\n--b--", pos starts at 3, moves to 5 after the line break, the
// data runs from 7 to 9, and pos becomes 14, where "--" ends the walk with one part, "hi".
QList<FakeMultipartPart> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<FakeMultipartPart> parts;
    if (!contentType.trimmed().toLower().startsWith("multipart/"))
        return parts;
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty() || boundary.size() > 200)
        return parts;
    const QByteArray delimiter = "--" + boundary;
    // The line break before a delimiter belongs to the delimiter, so it is not counted as data.
    // Only a delimiter at the very start of the body may lack it.
    const QByteArray innerDelimiter = "\r\n" + delimiter;

    qsizetype pos = 0;
    if (body.startsWith(delimiter)) {
        pos = delimiter.size();
    } else {
        const qsizetype first = body.indexOf(innerDelimiter); // a preamble may come first
        if (first < 0)
            return parts;
        pos = first + innerDelimiter.size();
    }
    while (pos < body.size()) {
        if (body.mid(pos, 2) == "--")
            return parts; // closing delimiter
        // Transport padding may follow a delimiter before its line break.
        while (pos < body.size() && (body.at(pos) == ' ' || body.at(pos) == '\t'))
            ++pos;
        if (body.mid(pos, 2) != "\r\n")
            return parts;
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        // An immediate blank line means the part has no headers. This needs its own case because
        // the search for "\r\n\r\n" would otherwise run on into the data or a later part.
        const qsizetype dataEndIfNoHeaders = body.mid(pos, 2) == "\r\n" ? pos : -1;
        qsizetype dataStart = 0;
        FakeHeaders headers;
        if (dataEndIfNoHeaders >= 0) {
            dataStart = pos + 2;
        } else {
            if (headEnd < 0)
                return parts;
            auto parsed = parseHeaderLines(splitCrlf(body.mid(pos, headEnd - pos)), 0);
            // Bad headers end the parse, but the parts already collected are still returned.
            if (!parsed)
                return parts;
            headers = *parsed;
            dataStart = headEnd + 4;
        }
        const qsizetype dataEnd = body.indexOf(innerDelimiter, dataStart);
        if (dataEnd < 0)
            return parts; // truncated: the last part never ended
        FakeMultipartPart part;
        part.headers = headers;
        const QByteArray disposition = headerValue(headers, "Content-Disposition");
        part.name = headerParameter(disposition, "name");
        part.filename = headerParameter(disposition, "filename");
        part.contentType = headerValue(headers, "Content-Type");
        part.data = body.mid(dataStart, dataEnd - dataStart);
        parts << part;
        pos = dataEnd + innerDelimiter.size();
    }
    return parts;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// Writes the framing headers itself, so that they fit the bytes really sent. Versions of them set
// on the response are dropped, since a second Content-Length or a chunked encoding would
// contradict the body.
QByteArray serializeResponse(const FakeResponse &response, bool keepAlive, bool headRequest)
{
    // These statuses end at the blank line. A body after it would be read by the client as the
    // start of the next answer.
    const bool noBody = response.status == 204 || response.status == 304 || response.status < 200;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
            name.compare("Connection", Qt::CaseInsensitive) == 0 ||
            name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    if (!noBody)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    // A HEAD answer still states the length the body would have, but leaves the body out.
    if (!noBody && !headRequest)
        out += response.body;
    return out;
}

// Matches any name that contains one of the words, in any case: "X-Api-Key" and "Set-Cookie"
// count, and so does "monkey". Masking too much only costs some detail in the log line.
bool isSecretName(QByteArrayView name)
{
    const QByteArray lower = name.toByteArray().toLower();
    for (const char *word : {"key", "token", "secret", "password", "authorization", "cookie"}) {
        if (lower.contains(word))
            return true;
    }
    return false;
}

bool pathMatches(const QString &pattern, const QString &path)
{
    if (!pattern.contains(QLatin1Char('*')))
        return pattern == path;
    const QStringList want = pattern.split(QLatin1Char('/'));
    const QStringList have = path.split(QLatin1Char('/'));
    const bool openEnded = want.last() == QStringLiteral("**");
    const qsizetype fixed = openEnded ? want.size() - 1 : want.size();
    // An open-ended pattern needs at least its fixed segments, others need the exact count. This
    // also keeps the index into the path within range in the loop below.
    if (openEnded ? have.size() < fixed : have.size() != fixed)
        return false;
    for (qsizetype i = 0; i < fixed; ++i) {
        if (want.at(i) == QStringLiteral("*")) {
            if (have.at(i).isEmpty())
                return false;
        } else if (want.at(i) != have.at(i)) {
            return false;
        }
    }
    return true;
}

} // namespace fakehttp
