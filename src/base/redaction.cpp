#include "base/redaction.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <optional>

#include "base/jsontext.h"

namespace redaction {

namespace {

// Deeper than this a logged body is not worth walking; the rest is masked as a whole, which
// also keeps a hostile, deeply nested reply from exhausting the stack.
constexpr int kMaxDepth = 64;

// Keys are compared lower-cased with "_" and "-" dropped, so "access_token", "X-Device-Key"
// and "accessToken" are one key.
QString normalised(QStringView key)
{
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'_' || c == u'-')
            continue;
        out.append(c.toLower());
    }
    return out;
}

const QStringList &normalisedSecretKeys()
{
    static const QStringList keys = [] {
        QStringList out;
        for (const QString &key : secretKeys())
            out << normalised(key);
        return out;
    }();
    return keys;
}

const QStringList &credentialHeaders()
{
    static const QStringList headers{QStringLiteral("authorization"), QStringLiteral("proxyauthorization"),
                                     QStringLiteral("cookie"), QStringLiteral("setcookie"),
                                     QStringLiteral("xdevicekey")};
    return headers;
}

nlohmann::ordered_json redactAt(const nlohmann::ordered_json &value, int depth);

// Widget settings may hold a group as the JSON text of an object; its secrets are masked inside.
nlohmann::ordered_json redactText(const nlohmann::ordered_json &value, int depth)
{
    const std::string &text = value.get_ref<const std::string &>();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '{' || depth >= kMaxDepth)
        return value;
    const QByteArray bytes = QByteArray::fromStdString(text);
    if (jsonNestsTooDeep(bytes))
        return kMask;
    const std::optional<nlohmann::ordered_json> parsed = parseJson(bytes);
    if (!parsed || !parsed->is_object())
        return value;
    const nlohmann::ordered_json redacted = redactAt(*parsed, depth + 1);
    if (redacted == *parsed)
        return value;
    return redacted.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Lists of {"key", "value"} entries whose values are credentials as often as not: configured request
// headers, query parameters and body fields.
bool holdsKeyValueCredentials(const std::string &key)
{
    return key == "headers" || key == "queryParams" || key == "fields";
}

nlohmann::ordered_json maskEntryValues(const nlohmann::ordered_json &list, int depth)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto &item : list) {
        nlohmann::ordered_json entry = redactAt(item, depth + 1);
        if (entry.is_object() && entry.contains("value"))
            entry["value"] = kMask;
        out.push_back(std::move(entry));
    }
    return out;
}

// An authentication group: everything but its kind and where a key goes is a credential.
nlohmann::ordered_json maskAuth(const nlohmann::ordered_json &auth)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto &[key, item] : auth.items())
        out[key] = (key == "type" || key == "keyLocation" || key == "keyName") ? item : nlohmann::ordered_json(kMask);
    return out;
}

nlohmann::ordered_json redactMember(const std::string &key, const nlohmann::ordered_json &item, int depth)
{
    if (isSecretKey(key))
        return kMask;
    if (key == "auth" && item.is_object())
        return maskAuth(item);
    if (holdsKeyValueCredentials(key) && item.is_array())
        return maskEntryValues(item, depth);
    // A raw request body is sent as it is configured; it is logged by length only.
    if (key == "json" && item.is_string() && !item.get_ref<const std::string &>().empty())
        return kMask;
    return redactAt(item, depth + 1);
}

nlohmann::ordered_json redactAt(const nlohmann::ordered_json &value, int depth)
{
    if (value.is_string())
        return redactText(value, depth);
    if (!value.is_structured())
        return value;
    if (depth >= kMaxDepth)
        return kMask;
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto &item : value)
            out.push_back(redactAt(item, depth + 1));
        return out;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto &[key, item] : value.items())
        out[key] = redactMember(key, item, depth);
    return out;
}

std::optional<QByteArray> redactedJsonBytes(const QByteArray &text)
{
    // Too deep to read is masked as a whole: shown as it came, a secret near its top would leak.
    if (jsonNestsTooDeep(text))
        return QByteArray(kMask);
    try {
        const auto parsed = parseJson(text);
        if (!parsed)
            return std::nullopt;
        const std::string dumped =
            redactAt(*parsed, 0).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        return QByteArray::fromStdString(dumped);
    } catch (...) {
        // Out of memory or similar: a log line is not worth more than the original text.
        return std::nullopt;
    }
}

} // namespace

const QStringList &secretKeys()
{
    static const QStringList keys{
        QStringLiteral("deviceApiKey"),  QStringLiteral("appKey"),       QStringLiteral("screenToken"),
        QStringLiteral("token"),         QStringLiteral("password"),     QStringLiteral("apiKey"),
        QStringLiteral("accessToken"),   QStringLiteral("refreshToken"), QStringLiteral("secret"),
        QStringLiteral("authorization"), QStringLiteral("x-device-key"), QStringLiteral("connectionKey"),
        QStringLiteral("keyValue"),
    };
    return keys;
}

bool isSecretKey(QStringView key)
{
    return normalisedSecretKeys().contains(normalised(key));
}

bool isSecretKey(const std::string &key)
{
    return isSecretKey(QString::fromStdString(key));
}

bool isSecretHeader(QStringView name)
{
    return credentialHeaders().contains(normalised(name)) || isSecretKey(name);
}

nlohmann::ordered_json redactJson(const nlohmann::ordered_json &value)
{
    return redactAt(value, 0);
}

QString redactJsonText(const QString &text)
{
    const auto out = redactedJsonBytes(text.toUtf8());
    return out ? QString::fromUtf8(*out) : text;
}

QByteArray redactJsonText(const QByteArray &text)
{
    return redactedJsonBytes(text).value_or(text);
}

QString redactHeaderValue(const QString &name, const QString &value)
{
    return isSecretHeader(name) ? QString::fromLatin1(kMask) : value;
}

QByteArray redactHeaderValue(const QByteArray &name, const QByteArray &value)
{
    return isSecretHeader(QString::fromLatin1(name)) ? QByteArray(kMask) : value;
}

QUrl redactUrl(const QUrl &url)
{
    QUrl out = url;
    if (!out.password().isEmpty())
        out.setPassword(QString::fromLatin1(kMask));
    if (!out.hasQuery())
        return out;

    // Work on the encoded items so that the values we keep go out exactly as they came in.
    const QUrlQuery query(out);
    QStringList parts;
    bool changed = false;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded)) {
        const QString decodedKey = QUrl::fromPercentEncoding(key.toUtf8());
        if (isSecretKey(decodedKey)) {
            parts << key + u'=' + QString::fromLatin1(kMask);
            changed = true;
        } else {
            parts << (value.isEmpty() ? key : key + u'=' + value);
        }
    }
    if (changed)
        out.setQuery(parts.join(u'&'), QUrl::TolerantMode);
    return out;
}

QString redactedUrlText(const QUrl &url)
{
    return redactUrl(url).toString(QUrl::FullyEncoded);
}

QString addressForLog(const QUrl &url)
{
    if (!url.isValid())
        return QStringLiteral("(invalid address)");
    QString text = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (url.hasQuery()) {
        QStringList items;
        const QUrlQuery query(url);
        for (const auto &item : query.queryItems(QUrl::FullyEncoded))
            items << item.first + QStringLiteral("=…");
        text += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    return text;
}

QString addressForLog(const QString &address)
{
    return addressForLog(QUrl(address));
}

nlohmann::ordered_json addressQueriesElided(const nlohmann::ordered_json &value)
{
    if (value.is_structured()) {
        nlohmann::ordered_json copy = value;
        for (auto &item : copy)
            item = addressQueriesElided(item);
        return copy;
    }
    if (!value.is_string())
        return value;
    const QString text = QString::fromStdString(value.get<std::string>());
    const bool address = text.startsWith(u'/') || text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                         text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (!address || !text.contains(u'?'))
        return value;
    return addressForLog(text).toStdString();
}

QString addressesElidedIn(const QString &text)
{
    // An address ends at white space, a quote or a bracket, so "(http://a/b?c=d)" keeps its ")".
    static const QRegularExpression address(QStringLiteral("https?://[^\\s\"'<>()\\[\\]]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(from, match.capturedStart() - from) + addressForLog(match.captured());
        from = match.capturedEnd();
    }
    return out + text.mid(from);
}

} // namespace redaction
