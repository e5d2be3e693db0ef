#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class Clock;
class HttpClient;

// Measures, over a short window, how quickly and how reliably the management server's health
// address answers. Holds no state between runs.
class NetworkDiagnostics {
public:
    struct Options {
        int windowMs = 2000; // samples are started while the window is open
        int pauseMs = 1000;  // between samples
        int connectTimeoutMs = 10000;
        int receiveTimeoutMs = 30000;
    };

    // {"success", "fail", "avgPingMs", "minPingMs", "maxPingMs", "totalSamples", "serverStatus",
    //  "serverTimestamp", "isServerHealthy"}. Never fails: every failed sample is counted and logged.
    static QCoro::Task<nlohmann::ordered_json> runDiagnostics(QString address);
    // With a given client and clock (nullptr: an own client, Clock::instance()).
    static QCoro::Task<nlohmann::ordered_json> runDiagnostics(QString address, HttpClient *client, Clock *clock,
                                                              Options options);

    // The answer's body as text in the charset its content type names (UTF-8 for JSON without
    // one, Latin-1 for anything else without one); none for a charset that is not known.
    static std::optional<QString> decodeBody(const QByteArray &body, const QByteArray &contentType);
};
