#include "net/serverheaders.h"

#include <QStringList>

namespace {

// Characters of a path segment that may stay as they are besides the unreserved ones; "?" and
// "#" are not among them, so a fixed path can never start a query or a fragment.
const QByteArray kPathKeep = QByteArrayLiteral("/!$&'()*+,;=:@");

// Qt drops a header whose value is a null byte array; an empty text must still go out as an
// empty header when the caller asked for it.
QByteArray headerValue(const QString &text)
{
    QByteArray value = text.toUtf8();
    return value.isNull() ? QByteArray("") : value;
}

QString withoutTrailingSlashes(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

HttpHeaders serverHeaders(const ServerHeaderValues &values)
{
    HttpHeaders headers;
    if (values.includeContentType)
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    headers.append({QByteArrayLiteral("X-Api-Version"), QByteArrayLiteral("1.0")});
    headers.append({QByteArrayLiteral("X-Realm"), headerValue(values.realm)});
    if (!values.deviceKey.isEmpty())
        headers.append({QByteArrayLiteral("X-Device-Key"), headerValue(values.deviceKey)});
    if (!values.companyId.isEmpty() || values.alwaysSendCompanyId)
        headers.append({QByteArrayLiteral("CompanyId"), headerValue(values.companyId)});
    return headers;
}

QUrl serverBaseUrl(const QString &connectionType, const QString &address, const QString &port, bool includePort)
{
    const QString scheme = connectionType.trimmed().toLower();
    const QString host = address.trimmed();
    if (scheme.isEmpty() || host.isEmpty())
        return {};
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    if (includePort) {
        const QString portText = port.trimmed();
        bool ok = false;
        const int number = portText.toInt(&ok);
        // A wrong port must not quietly become the scheme's default port.
        if (!ok || number < 1 || number > 65535)
            return {};
        url.setPort(number);
    }
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

QUrl appendPath(const QUrl &url, const QString &relativePath)
{
    if (url.isEmpty() || !url.isValid())
        return {};
    QString relative = relativePath;
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    QUrl out = url;
    const QString base = withoutTrailingSlashes(url.path(QUrl::FullyEncoded));
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(relative, kPathKeep));
    out.setPath(base + u'/' + encoded, QUrl::StrictMode);
    return out;
}

QUrl appendPathSegment(const QUrl &url, const QString &id)
{
    // "", "." and ".." cannot be one segment: an empty one vanishes between two slashes and the
    // dots step within the path (QUrl decodes "%2E" back to "."). Such an address is refused.
    if (url.isEmpty() || !url.isValid() || id.isEmpty() || id == QStringLiteral(".") || id == QStringLiteral(".."))
        return {};
    QUrl out = url;
    out.setPath(withoutTrailingSlashes(url.path(QUrl::FullyEncoded)) + u'/' +
                    QString::fromLatin1(QUrl::toPercentEncoding(id)),
                QUrl::StrictMode);
    return out;
}

QString encodeQuery(const QueryItems &query)
{
    QStringList parts;
    for (const auto &[key, value] : query)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    return parts.join(u'&');
}

QUrl serverUrl(const QUrl &base, const QString &relativePath, const QueryItems &query)
{
    QUrl out = appendPath(base, relativePath);
    if (!query.isEmpty() && !out.isEmpty())
        out.setQuery(encodeQuery(query), QUrl::StrictMode);
    return out;
}
