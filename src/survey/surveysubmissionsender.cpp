/*
 * Sends one survey submission by HTTP POST and turns whatever happens into a SubmissionResult.
 * submit reads the server address, device key and company id through m_sources or the process-wide
 * values, logs a summary, posts the payload and logs the redacted answer. A successful response is
 * delivered, an HTTP error status goes through classifyStatus, and a transport error or exception
 * is retryable. The caller can therefore decide a row's fate from the outcome alone.
 */
#include "survey/surveysubmissionsender.h"

#include <exception>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "core/appstate.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "base/redaction.h"
#include "net/httpclient.h"
#include "net/serverheaders.h"

namespace {

using Json = nlohmann::ordered_json;

// Response bodies go through redaction here before they reach the log or the result message, which
// the queue stores with the row as its last error.
QString bodyText(const QByteArray &body)
{
    return redaction::redactJsonText(QString::fromUtf8(body));
}

// A non-object and a missing member both read as JSON null, so a log line can be built from an
// incomplete payload. find is used because operator[] on a const object requires the key to exist.
QString memberText(const Json &object, const char *key)
{
    if (!object.is_object())
        return textForm(Json());
    const auto found = object.find(key);
    return textForm(found == object.end() ? Json() : *found);
}

} // namespace

QString submissionOutcomeName(SubmissionOutcome outcome)
{
    switch (outcome) {
    case SubmissionOutcome::delivered:
        return QStringLiteral("delivered");
    case SubmissionOutcome::retryable:
        return QStringLiteral("retryable");
    case SubmissionOutcome::rejected:
        return QStringLiteral("rejected");
    }
    // Reached only for a value outside the enum. The switch has no default, so compilers can warn
    // when an enumerator is added and not handled.
    return QStringLiteral("retryable");
}

SurveySubmissionService::SurveySubmissionService(SurveySenderSources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_client(new HttpClient(this))
{
}

SurveySubmissionService::~SurveySubmissionService() = default;

QString SurveySubmissionService::config(const QString &key) const
{
    return m_sources.configValue ? m_sources.configValue(key) : AppConfig::get(key);
}

QString SurveySubmissionService::deviceKey() const
{
    return m_sources.deviceKey ? m_sources.deviceKey() : AppState::deviceApiKey();
}

std::optional<QString> SurveySubmissionService::companyId() const
{
    return m_sources.companyId ? m_sources.companyId() : IdentityManager::instance().get_CompanyId();
}

QUrl SurveySubmissionService::endpoint() const
{
    const QUrl base = serverBaseUrl(config(QStringLiteral("connectionType")), config(QStringLiteral("ipAddress")),
                                    config(QStringLiteral("portService")), true);
    return serverUrl(base, QString::fromLatin1(kPath));
}

QString SurveySubmissionService::logTag(const nlohmann::ordered_json &payload)
{
    const Json submission = readObject(payload, "submission");
    // The order counts: submission is const, so operator[] may be used only after contains has
    // confirmed the key.
    if (!submission.is_object() || !submission.contains("localSubmissionId") ||
        submission["localSubmissionId"].is_null())
        return QStringLiteral("-");
    const QString id = textForm(submission["localSubmissionId"]);
    // A 36-character UUID is logged as its first 8 characters, an id of 17 characters in full, and
    // one of 18 is cut to 8.
    return id.size() > 17 ? id.left(8) : id;
}

// Never yields delivered; submit handles success itself. For example, 404 and 422 are rejected,
// while 429, 500 and a missing status are retryable. 401 and 403 count as retryable too, so a row
// refused for its credentials stays queued.
SubmissionResult SurveySubmissionService::classifyStatus(std::optional<int> status, const QString &message)
{
    const bool refused = status && *status >= 400 && *status <= 499 && *status != 401 && *status != 403 &&
                         *status != 408 && *status != 429;
    return SubmissionResult{refused ? SubmissionOutcome::rejected : SubmissionOutcome::retryable, status, message};
}

QCoro::Task<SubmissionResult> SurveySubmissionService::submit(nlohmann::ordered_json payload)
{
    // Taken before the payload is moved into the request, since the log lines after the await
    // still need it.
    const QString tag = logTag(payload);
    try {
        const QString urlText = config(QStringLiteral("connectionType")) + QStringLiteral("://") +
                                config(QStringLiteral("ipAddress")) + QLatin1Char(':') +
                                config(QStringLiteral("portService")) + QString::fromLatin1(kPath);
        const QUrl url = endpoint();
        const Json submission = readObject(payload, "submission");
        // payload is not const, so operator[] with a missing key would add a null "answers" member
        // to the body about to be sent, and on a non-object it would throw. Both are ruled out
        // first.
        const Json answers = payload.is_object() && payload.contains("answers") ? payload["answers"] : Json();
        // size() is 1 for a string or number, so anything that is not an array or object is
        // counted as 0 answers.
        const qsizetype answerCount = answers.is_array() || answers.is_object() ? qsizetype(answers.size()) : 0;
        safePrint(QStringLiteral("📤 [Survey ") + tag + QStringLiteral("] POST ") + urlText +
                  QStringLiteral(" — survey=") + memberText(submission, "surveyId") + QStringLiteral(", answers=") +
                  QString::number(answerCount) + QStringLiteral(", status=") + memberText(submission, "status") +
                  QStringLiteral(", offline=") + memberText(submission, "isOfflineSubmission"));

        HttpOptions options;
        options.connectTimeoutMs = kConnectTimeoutMs;
        options.receiveTimeoutMs = kReceiveTimeoutMs;
        options.logTag = QStringLiteral("survey");
        // An empty key is sent as an empty header; the client keeps it.
        options.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("*/*")},
                           {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                           {QByteArrayLiteral("X-Device-Key"), deviceKey().toUtf8()}};
        // Tests whether a value is present, not whether it is empty: no company id means no
        // header, while an empty one still adds it.
        if (const auto company = companyId())
            options.headers.append({QByteArrayLiteral("CompanyId"), company->toUtf8()});

        // The call does not touch this object once started; only locals are used afterwards.
        const HttpResponse response = co_await m_client->postJson(url, std::move(payload), options);

        // Success rests on the response flag alone; the body is logged but not interpreted.
        if (response.ok) {
            safePrint(QStringLiteral("📥 [Survey ") + tag + QStringLiteral("] Response (") +
                      QString::number(response.status) + QStringLiteral("): ") + bodyText(response.body));
            co_return SubmissionResult{SubmissionOutcome::delivered, response.status, std::nullopt};
        }
        const QString kind = httpErrorKindName(response.error);
        // Only an error that carries a real status can be a refusal. Time-outs and connection
        // failures fall through to the retryable result below, with no status code.
        if (response.error == HttpErrorKind::HttpStatus && response.status > 0) {
            safePrint(QStringLiteral("❌ [Survey ") + tag + QStringLiteral("] Response (") +
                          QString::number(response.status) + QStringLiteral("): ") + bodyText(response.body),
                      1);
            co_return classifyStatus(response.status, kind + QStringLiteral(": ") + bodyText(response.body));
        }
        safePrint(QStringLiteral("📴 [Survey ") + tag + QStringLiteral("] Not sent — ") + kind, 2);
        co_return SubmissionResult{SubmissionOutcome::retryable, std::nullopt,
                                   kind + QStringLiteral(": ") + response.errorMessage};
    } catch (const std::exception &e) {
        // An exception while reading the configuration, building the request or posting says
        // nothing about the submission itself, so it becomes retryable and the queue keeps the
        // row.
        const QString error = QString::fromUtf8(e.what());
        safePrint(QStringLiteral("❌ [Survey ") + tag + QStringLiteral("] Unexpected error: ") + error, 1);
        co_return SubmissionResult{SubmissionOutcome::retryable, std::nullopt, error};
    }
}
