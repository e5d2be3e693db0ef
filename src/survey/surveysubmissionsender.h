#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class HttpClient;

// How a send ended, as the queue sees it.
enum class SubmissionOutcome { delivered, retryable, rejected };

QString submissionOutcomeName(SubmissionOutcome outcome);

struct SubmissionResult {
    SubmissionOutcome outcome = SubmissionOutcome::retryable;
    std::optional<int> statusCode;  // none when no answer came
    std::optional<QString> message; // why it was not delivered
};

// Where the sender reads what it sends with; each is asked anew at every send. Empty functions
// stand for the process-wide values: the configuration asset (AppConfig::get), the device key of
// AppState and the company id of IdentityManager::instance().
struct SurveySenderSources {
    std::function<QString(const QString &key)> configValue;
    std::function<QString()> deviceKey;
    std::function<std::optional<QString>()> companyId;
};

// Posts one stamped survey submission to the management server and classifies the answer. Never
// throws: a missing network, a time-out and a refusal all come back as a SubmissionResult.
//
// The server named in the configuration asset is used, read at every send, even when the saved
// server settings of the other calls have changed since start-up. The request carries exactly
// "Accept", "Content-Type", "X-Device-Key" (also when empty) and "CompanyId" (when one is stored);
// no envelope is read, the status alone decides.
class SurveySubmissionService : public QObject {
    Q_OBJECT
public:
    explicit SurveySubmissionService(SurveySenderSources sources = {}, QObject *parent = nullptr);
    ~SurveySubmissionService() override;

    static constexpr const char *kPath = "/plesko/api/FeedbackSubmissions/aggregate";
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 30000;

    QCoro::Task<SubmissionResult> submit(nlohmann::ordered_json payload);

    // connectionType "://" ipAddress ":" portService + kPath, from the configuration asset now.
    QUrl endpoint() const;

    // 4xx refuses for good, except 401, 403, 408 and 429; everything else is worth another try.
    static SubmissionResult classifyStatus(std::optional<int> status, const QString &message);
    // The localSubmissionId as log lines show it: whole up to 17 characters, else its first 8; "-"
    // when there is none.
    static QString logTag(const nlohmann::ordered_json &payload);

    HttpClient &client() { return *m_client; }

private:
    QString config(const QString &key) const;
    QString deviceKey() const;
    std::optional<QString> companyId() const;

    SurveySenderSources m_sources;
    HttpClient *m_client; // a child of this object
};
