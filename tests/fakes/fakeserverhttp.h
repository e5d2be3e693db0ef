#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrlQuery>

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

// Header fields in the order they arrived, names spelled as the peer spelled them.
using FakeHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct FakeMultipartPart {
    QByteArray name;
    QByteArray filename;
    QByteArray contentType;
    FakeHeaders headers;
    QByteArray data;
};

// One request as the fake server saw it.
struct FakeRequest {
    QByteArray method;
    QString path; // as sent on the wire (percent-encoded), without the query
    QByteArray rawQuery;
    QUrlQuery query;
    FakeHeaders headers;
    QByteArray body;
    QDateTime receivedAt; // UTC

    // First value of a header, name compared case-insensitively; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    QString decodedPath() const;
    // The body as JSON; a discarded value when it is not JSON.
    nlohmann::ordered_json json() const;
    QList<FakeMultipartPart> multipartParts() const;
    // "GET /path?query" plus headers, with secrets shown as "***".
    QString describe() const;
};
Q_DECLARE_METATYPE(FakeRequest)

// A scripted answer. An empty body with no Content-Type header goes out as is; the
// factories below fill in JSON bodies and their content type.
struct FakeResponse {
    int status = 200;
    QByteArray body{};
    FakeHeaders headers{};
    int delayMs = 0;
    bool dropConnection = false; // close the connection instead of answering (after delayMs)

    static FakeResponse json(const nlohmann::ordered_json &value, int status = 200);
    // {"isSuccess": isSuccess, "body": body}
    static FakeResponse envelope(const nlohmann::ordered_json &body, int status = 200, bool isSuccess = true);
    static FakeResponse failure(int status, const QString &message = {});
};

namespace fakehttp {

// Parsed request line and header block.
struct RequestHead {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    FakeHeaders headers;
};

// Parses "METHOD target HTTP/1.x\r\n" + header lines (without the final empty line).
std::optional<RequestHead> parseHead(const QByteArray &head);
QByteArray headerValue(const FakeHeaders &headers, QByteArrayView name);
// Value of a parameter such as boundary in `multipart/form-data; boundary="x"`.
QByteArray headerParameter(const QByteArray &value, QByteArrayView parameter);
// Parts of a multipart body; stops at the first malformed part and keeps what came before.
QList<FakeMultipartPart> parseMultipart(const QByteArray &contentType, const QByteArray &body);
QByteArray reasonPhrase(int status);
QByteArray serializeResponse(const FakeResponse &response, bool keepAlive, bool headRequest);
bool isSecretName(QByteArrayView name);
// Whether `path` matches `pattern`: "*" stands for one non-empty segment, a final "**" for any rest.
bool pathMatches(const QString &pattern, const QString &path);

} // namespace fakehttp
