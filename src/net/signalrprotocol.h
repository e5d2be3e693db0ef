#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

#include <nlohmann/json.hpp>

#include "net/httptypes.h"

// The wire side of the hub client: negotiate answers, the JSON hub protocol's records and the
// addresses, kept free of sockets so that each rule can be read (and tested) on its own.
namespace signalr {

// Ends every JSON record on the wire.
inline constexpr char kRecordSeparator = '\x1e';

// Hub protocol message types.
enum class MessageType {
    Invocation = 1,
    StreamItem = 2,
    Completion = 3,
    StreamInvocation = 4,
    CancelInvocation = 5,
    Ping = 6,
    Close = 7,
    Ack = 8,
    Sequence = 9,
};

// One JSON value as a record: compact text plus the separator. Invalid UTF-8 in texts is
// replaced rather than thrown on.
QByteArray frame(const nlohmann::ordered_json &message);
// {"protocol":"json","version":1} as a record.
QByteArray handshakeRequest();

// Splits incoming text into records. A record may arrive over several frames; text that
// grows past the limit without a separator is thrown away (a peer that never ends a record
// must not eat the memory).
class RecordReader {
public:
    explicit RecordReader(qsizetype maxRecordBytes = 16 * 1024 * 1024) : m_max(maxRecordBytes) {}
    // False when the buffer overflowed and was cleared.
    bool append(const QByteArray &bytes);
    // The next complete record without its separator; empty records are skipped.
    std::optional<QByteArray> next();
    void clear() { m_buffer.clear(); }
    bool isEmpty() const { return m_buffer.isEmpty(); }

private:
    QByteArray m_buffer;
    qsizetype m_max;
};

// A record parsed as JSON; nullopt when it is not JSON. Never throws.
std::optional<nlohmann::ordered_json> parseRecord(const QByteArray &record);

// What a negotiate answer asks of the client.
struct NegotiateAnswer {
    enum class Kind { Connect, Redirect, Error };
    Kind kind = Kind::Error;
    QString error; // Kind::Error
    // Kind::Redirect
    QUrl redirectUrl;
    std::optional<QString> accessToken;
    // Kind::Connect
    QString connectionId;
    QString connectionToken; // what the socket address carries as "id"
    int negotiateVersion = 0;
};
NegotiateAnswer parseNegotiateAnswer(const QByteArray &body);

// hub + "/negotiate", its query kept, plus negotiateVersion=1.
QUrl negotiateUrl(const QUrl &hubUrl);
// ws or wss for http or https, with id=<connection token> added to the query; an invalid URL
// for any other scheme.
QUrl webSocketUrl(const QUrl &hubUrl, const QString &connectionToken);
// The address as a log line may show it: the connection token and every secret query value masked.
QString redactedUrlText(const QUrl &url);

// The shared header checks of the HTTP client.
using ::isValidHeaderName;
using ::isValidHeaderValue;
// Headers the WebSocket handshake writes itself; a caller's copy would clash with them.
bool isHandshakeHeader(const QByteArray &name);

bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace signalr
