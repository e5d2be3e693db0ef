#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

#include "net/httptypes.h"

// The one request logger of the player. It writes the method, the address (secret query values
// masked), the status and the time taken, and on request the bodies and headers, always
// through the redactor: device keys, authorisation headers and secret JSON values never reach
// a log line.
class RequestLogger {
public:
    // Receives each finished line and its level.
    using Sink = std::function<void(const QString &line, int level)>;

    // Where the lines go: the sink given, else the process-wide sink (tests), else safePrint.
    explicit RequestLogger(Sink sink = {});

    void setSink(Sink sink) { m_sink = std::move(sink); }

    // A logger that prints to the console only: its clients send once per played item or device
    // event, and their exchanges would otherwise fill most of the day file. Problems (levels 0
    // and 1) still reach the day file.
    static RequestLogger consoleOnly();

    // For tests that watch clients they do not construct; an empty sink restores safePrint.
    static void setProcessSink(Sink sink);

    // What a request carries beyond its address, for the lines written with logBody.
    struct Request {
        QByteArray method;
        QUrl url;
        HttpHeaders headers;
        QByteArray body;
        // Binary bodies (multipart uploads) are described, not written.
        QString bodySummary;
    };

    void logRequest(const Request &request, const HttpOptions &options) const;
    void logResponse(const Request &request, const HttpResponse &response, const HttpOptions &options) const;
    // A problem with the call itself (a header that could not be sent); written at level 1.
    void logProblem(const QString &text, const HttpOptions &options) const;

    // Longest body text put into one line; the rest is cut with a note of the full size.
    static constexpr int kMaxLoggedBody = 4000;

    static QString describeHeaders(const HttpHeaders &headers);
    static QString describeBody(const QByteArray &body);

private:
    void write(const QString &line, int level) const;

    Sink m_sink;
    bool m_consoleOnly = false;
};
