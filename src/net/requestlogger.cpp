#include "net/requestlogger.h"

#include <QStringDecoder>
#include <QStringList>

#include "base/appfunctions.h"
#include "base/logservice.h"
#include "base/redaction.h"

namespace {

RequestLogger::Sink &processSink()
{
    // A function-local static is built on first use, so a sink can be set even while other statics
    // are still being initialised.
    static RequestLogger::Sink sink;
    return sink;
}

QString prefix(const HttpOptions &options)
{
    return options.logTag.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(options.logTag);
}

} // namespace

RequestLogger::RequestLogger(Sink sink) : m_sink(std::move(sink)) {}

void RequestLogger::setProcessSink(Sink sink)
{
    processSink() = std::move(sink);
}

RequestLogger RequestLogger::consoleOnly()
{
    RequestLogger logger;
    logger.m_consoleOnly = true;
    return logger;
}

void RequestLogger::write(const QString &line, int level) const
{
    if (m_sink)
        m_sink(line, level);
    else if (processSink())
        processSink()(line, level);
    else if (m_consoleOnly && level > 1)
        LogService::console(line, level);
    else
        safePrint(line, level);
}

QString RequestLogger::describeHeaders(const HttpHeaders &headers)
{
    QStringList parts;
    for (const auto &[name, value] : headers)
        parts << QString::fromLatin1(name) + QStringLiteral(": ") +
                     QString::fromUtf8(redaction::redactHeaderValue(name, value));
    return parts.join(QStringLiteral("; "));
}

QString RequestLogger::describeBody(const QByteArray &body)
{
    if (body.isEmpty())
        return QStringLiteral("(empty)");
    // Decoding doubles as the test for binary data: invalid UTF-8 sets hasError(), and a NUL,
    // though valid UTF-8, counts as binary too.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(body);
    if (decoder.hasError() || text.contains(QChar(u'\0')))
        return QStringLiteral("(%1 bytes of binary data)").arg(body.size());
    // Redact the whole text first: cutting first could break the JSON and hide a secret
    // from the redactor.
    const QString redacted = redaction::redactJsonText(text);
    // The limit counts UTF-16 units of the redacted text, while the note gives the raw body's
    // bytes. A text of 4000 units stays whole; one of 4001 loses its last unit and gains the note.
    if (redacted.size() <= kMaxLoggedBody)
        return redacted;
    return redacted.left(kMaxLoggedBody) + QStringLiteral("… (%1 bytes)").arg(body.size());
}

void RequestLogger::logRequest(const Request &request, const HttpOptions &options) const
{
    if (!options.logRequest)
        return;
    const QString head = QStringLiteral("🌐 ") + prefix(options) + QStringLiteral("→ ");
    write(head + QString::fromLatin1(request.method) + u' ' + redaction::redactedUrlText(request.url),
          options.logLevel);
    if (!options.logBody)
        return;
    if (!request.headers.isEmpty())
        write(head + QStringLiteral("headers: ") + describeHeaders(request.headers), options.logLevel);
    // A summary takes precedence over the body, which keeps upload data out of the log.
    if (!request.bodySummary.isEmpty())
        write(head + QStringLiteral("body: ") + request.bodySummary, options.logLevel);
    else if (!request.body.isEmpty())
        write(head + QStringLiteral("body: ") + describeBody(request.body), options.logLevel);
}

void RequestLogger::logResponse(const Request &request, const HttpResponse &response, const HttpOptions &options) const
{
    if (!options.logRequest)
        return;
    const QString what = QString::fromLatin1(request.method) + u' ' + redaction::redactedUrlText(request.url);
    const QString timing = QStringLiteral("%1 ms").arg(response.elapsedMs);
    if (response.ok) {
        write(QStringLiteral("🌐 ") + prefix(options) + QStringLiteral("← %1 ").arg(response.status) + what +
                  QStringLiteral(" (") + timing + u')',
              options.logLevel);
    } else {
        write(QStringLiteral("⚠️ ") + prefix(options) + QStringLiteral("← ") + what + QStringLiteral(" failed (") +
                  httpErrorKindName(response.error) + QStringLiteral(": ") + response.errorMessage +
                  QStringLiteral(") status ") + QString::number(response.status) + QStringLiteral(", ") + timing,
              options.logLevel);
    }
    // Failed calls get here too, so the body of an error answer is logged as well.
    if (!options.logBody)
        return;
    const QString head = QStringLiteral("🌐 ") + prefix(options) + QStringLiteral("← ");
    if (!response.headers.isEmpty())
        write(head + QStringLiteral("headers: ") + describeHeaders(response.headers), options.logLevel);
    if (!response.body.isEmpty())
        write(head + QStringLiteral("body: ") + describeBody(response.body), options.logLevel);
}

void RequestLogger::logProblem(const QString &text, const HttpOptions &options) const
{
    // Ignores logRequest and logLevel: a problem is written even for a call that asked for no
    // request lines.
    write(QStringLiteral("⚠️ ") + prefix(options) + text, 1);
}
