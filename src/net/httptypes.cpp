#include "net/httptypes.h"

#include "base/jsontext.h"

QString httpErrorKindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::None:
        return QStringLiteral("none");
    case HttpErrorKind::Timeout:
        return QStringLiteral("timeout");
    case HttpErrorKind::Network:
        return QStringLiteral("network");
    case HttpErrorKind::HttpStatus:
        return QStringLiteral("http-status");
    case HttpErrorKind::InvalidUrl:
        return QStringLiteral("invalid-url");
    case HttpErrorKind::TooLarge:
        return QStringLiteral("too-large");
    case HttpErrorKind::InvalidMethod:
        return QStringLiteral("invalid-method");
    }
    return QStringLiteral("unknown");
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    // The first match wins; a repeated header yields only its earliest value.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::optional<nlohmann::ordered_json> HttpResponse::json() const
{
    return parseJson(body);
}

bool isValidHeaderName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    static const QByteArray extra = QByteArrayLiteral("!#$%&'*+-.^_`|~");
    // Plain ranges instead of isalnum() keep the locale out and refuse bytes above 127.
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !extra.contains(c))
            return false;
    }
    return true;
}

bool isValidHeaderValue(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}
