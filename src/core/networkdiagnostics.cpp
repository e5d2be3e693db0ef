/*
 * Requests one address again and again for a set time and sums up the round trips and the last
 * readable health answer. runDiagnostics sends one request at a time; the bytes of a 200 go
 * through decodeBody and parseJsonObject before they count as a success. Counters, times and the
 * last answer are locals of the coroutine, so runs share none of them.
 */
#include "core/networkdiagnostics.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "net/httpclient.h"

namespace {

// What one readable 200 said. status and timestamp keep the JSON type they came with and are null
// when the key is missing.
struct HealthAnswer {
    nlohmann::ordered_json status;
    nlohmann::ordered_json timestamp;
    bool isHealthy = false;
};

void logCheckError(const QString &error)
{
    LogService::log(QStringLiteral("Network check error: ") + error, 1);
}

} // namespace

std::optional<QString> NetworkDiagnostics::decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // For text/html; charset="Latin1" the mime is text/html and the charset goes from "Latin1" in
    // quotes to latin1, then to iso-8859-1 below.
    const QByteArray mime = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        if (parameter.toLower().startsWith("charset=")) {
            charset = parameter.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
            charset = charset.toLower();
        }
    }
    if (charset.isEmpty())
        charset = mime == "application/json" ? QByteArrayLiteral("utf-8") : QByteArrayLiteral("iso-8859-1");
    // ASCII is a subset of Latin-1, so its names can share that decoder; bytes above 127 then
    // decode instead of being refused.
    if (charset == "latin1" || charset == "latin-1" || charset == "us-ascii" || charset == "ascii")
        charset = QByteArrayLiteral("iso-8859-1");
    const auto encoding = QStringConverter::encodingForName(charset.constData());
    if (!encoding)
        return std::nullopt;
    QStringDecoder decoder(*encoding);
    // The decoder converts only when its result becomes a QString, so the type must be spelled out
    // here for hasError to see the outcome.
    const QString text = decoder(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QCoro::Task<nlohmann::ordered_json> NetworkDiagnostics::runDiagnostics(QString address)
{
    co_return co_await runDiagnostics(std::move(address), nullptr, nullptr, Options());
}

QCoro::Task<nlohmann::ordered_json> NetworkDiagnostics::runDiagnostics(QString address, HttpClient *client,
                                                                       Clock *clock, Options options)
{
    // Held in the coroutine frame so that it outlives each suspension. A client or clock passed in
    // must likewise live until the task ends.
    std::unique_ptr<HttpClient> ownClient;
    if (!client) {
        ownClient = std::make_unique<HttpClient>();
        client = ownClient.get();
    }
    if (!clock)
        clock = Clock::instance();
    const QUrl url(address);

    std::vector<qint64> times;
    int success = 0;
    int fail = 0;
    std::optional<HealthAnswer> last;

    // The limit governs only when a sample may start. With a 2000 ms window, 1000 ms pauses and
    // 100 ms answers, samples start at 0 and 1100; the check at 2200 ends the loop. A request
    // already under way and its pause run past the limit.
    const qint64 end = clock->monotonicMs() + options.windowMs;
    while (clock->monotonicMs() < end) {
        HttpOptions request;
        request.headers << qMakePair(QByteArrayLiteral("Accept"), QByteArrayLiteral("*/*"));
        request.connectTimeoutMs = options.connectTimeoutMs;
        request.receiveTimeoutMs = options.receiveTimeoutMs;
        request.logRequest = false;
        const qint64 started = clock->monotonicMs();
        const HttpResponse response = co_await client->get(url, request);
        // An error status still proves a full round trip, so it is timed as well as counted as a
        // failure. One 200 with a readable object, one 503 and one timeout give success 1, fail 2
        // and totalSamples 2.
        const bool answered = response.error == HttpErrorKind::None || response.error == HttpErrorKind::HttpStatus;
        if (!answered) {
            ++fail;
            logCheckError(httpErrorKindName(response.error) + QStringLiteral(": ") + response.errorMessage);
        } else {
            times.push_back(clock->monotonicMs() - started);
            if (response.status != 200) {
                ++fail;
            } else {
                // A 200 whose body cannot be read counts once, as a failure, and keeps the
                // earlier health answer.
                QString error;
                std::optional<nlohmann::ordered_json> json;
                if (const auto text = decodeBody(response.body, response.header("Content-Type")))
                    json = parseJsonObject(text->toUtf8(), &error);
                else
                    error = QStringLiteral("the body is not readable in its charset");
                if (!json) {
                    ++fail;
                    logCheckError(error);
                } else {
                    ++success;
                    HealthAnswer answer;
                    answer.status = json->contains("status") ? (*json)["status"] : nlohmann::ordered_json();
                    answer.timestamp = json->contains("timestamp") ? (*json)["timestamp"] : nlohmann::ordered_json();
                    answer.isHealthy =
                        !answer.status.is_null() && textForm(answer.status).toLower() == QLatin1String("healthy");
                    last = std::move(answer);
                }
            }
        }
        // Failures pause too, so a server that refuses at once is not asked in a tight loop.
        co_await clock->delay(options.pauseMs);
    }

    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    const auto count = static_cast<qint64>(times.size());
    result["success"] = success;
    result["fail"] = fail;
    // The count check avoids dividing by zero here and reading from an empty vector below. The
    // division drops the fraction: 10 and 15 ms average to 12.
    result["avgPingMs"] = count ? std::accumulate(times.begin(), times.end(), qint64(0)) / count : 0;
    result["minPingMs"] = count ? *std::min_element(times.begin(), times.end()) : 0;
    result["maxPingMs"] = count ? *std::max_element(times.begin(), times.end()) : 0;
    result["totalSamples"] = count;
    result["serverStatus"] = last ? last->status : nlohmann::ordered_json();
    result["serverTimestamp"] = last ? last->timestamp : nlohmann::ordered_json();
    result["isServerHealthy"] = last ? last->isHealthy : false;
    co_return result;
}
