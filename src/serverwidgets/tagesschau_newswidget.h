#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "serverwidgets/canceltoken.h"

class Clock;
class ClockTimer;
class HttpClient;

enum class TagesschauEndpoint { homepage, news, search };

// "news" and "search" in any case; anything else is the homepage.
TagesschauEndpoint endpointFromString(const nlohmann::ordered_json &value);

// The widget's settings, read once when it starts.
class TagesschauSettings {
public:
    TagesschauSettings(const nlohmann::ordered_json &config, const nlohmann::ordered_json &layoutConfig);

    // A map as it is; a text that is not blank when it decodes to a map; anything else an empty map.
    static nlohmann::ordered_json decodeLayoutConfig(const nlohmann::ordered_json &value);

    int slideDuration() const;
    int articlesInRotation() const;
    bool breakingNewsOnly() const;
    TagesschauEndpoint endpoint() const;
    int resultPage() const;
    int pageSize() const;
    QString searchQuery() const;
    QString category() const;
    QStringList regions() const;
    bool displayDateTime() const;
    bool displayImage() const;
    QColor textColor() const;

    const nlohmann::ordered_json &config() const { return m_config; }
    const nlohmann::ordered_json &layout() const { return m_layout; }

private:
    nlohmann::ordered_json m_config;
    nlohmann::ordered_json m_layout;
};

// What one reply and its articles give.
namespace tagesschau {

// The gateway's "parameters" for the settings' endpoint.
nlohmann::ordered_json buildRequestBody(const TagesschauSettings &settings);
// The items of data.news's four lists in order, copies of the objects, without repeated links.
std::vector<nlohmann::ordered_json> parseResponse(const nlohmann::ordered_json &reply);
// The reply's articles after the breaking-news rule and the rotation limit.
std::vector<nlohmann::ordered_json> articlesToShow(const nlohmann::ordered_json &reply,
                                                   const TagesschauSettings &settings);
QString articleDescription(const nlohmann::ordered_json &article);
std::optional<QString> articleShareLink(const nlohmann::ordered_json &article);
std::optional<QString> articleImageUrl(const nlohmann::ordered_json &article);
// A details address and a missing short text or link.
bool needsDetails(const nlohmann::ordered_json &article);
// Fills the article's empty content, firstSentence, shareURL and detailsweb from a detail document.
void mergeDetails(nlohmann::ordered_json &article, const nlohmann::ordered_json &details);

// Detail documents are read into memory; nothing a teaser needs comes near this.
inline constexpr qint64 kMaxDetailBytes = 1024 * 1024;
// How much of a detail body its log line shows.
inline constexpr int kLoggedBodyChars = 300;
inline constexpr int kDetailWave = 3;

// Sizes of the view in a box, in pixels.
QVariantMap layoutFor(QSizeF box, bool displayImage);

} // namespace tagesschau

// The Tagesschau news slideshow: the gateway's articles, completed from their detail documents,
// one at a time over a fixed background with the date and time in a corner. Every decision is made
// here; TagesschauNewsView.qml only draws it.
class Tagesschau_NewsWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(QSizeF boxSize READ boxSize WRITE setBoxSize NOTIFY layoutChanged)
    Q_PROPERTY(bool landscape READ landscape NOTIFY layoutChanged)
    Q_PROPERTY(QUrl background READ background NOTIFY layoutChanged)
    Q_PROPERTY(QVariantMap layout READ layout NOTIFY layoutChanged)
    Q_PROPERTY(QColor textColor READ textColor CONSTANT)
    Q_PROPERTY(bool displayImage READ displayImage CONSTANT)
    Q_PROPERTY(bool displayDateTime READ displayDateTime CONSTANT)
    Q_PROPERTY(int fadeMs READ fadeMs CONSTANT)
    // "loading", "message" or "article".
    Q_PROPERTY(QString mode READ mode NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // Two slides for the cross-fade: the current article in the front one, the one before fading out.
    Q_PROPERTY(QVariantList slides READ slides NOTIFY stateChanged)
    Q_PROPERTY(int frontSlide READ frontSlide NOTIFY stateChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY clockChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY clockChanged)
public:
    static constexpr qint64 kRefreshMs = 3600 * 1000;
    static constexpr int kMaxRetries = 5;
    static constexpr qint64 kRetryStepMs = 60 * 1000;
    static constexpr int kFadeMs = 500;

    // `data` carries `config` and `layoutConfig`. nullptr clock: Clock::instance().
    explicit Tagesschau_NewsWidget(const nlohmann::ordered_json &data, Clock *clock = nullptr,
                                   QObject *parent = nullptr);
    ~Tagesschau_NewsWidget() override;

    static QUrl component();
    // The folder of the background pictures: "assets/images" beside the executable unless set.
    static QString assetImagesDir();
    static void setAssetImagesDir(const QString &dir);

    const TagesschauSettings &settings() const { return m_settings; }
    QSizeF boxSize() const { return m_box; }
    void setBoxSize(QSizeF size);
    bool landscape() const { return m_box.width() >= m_box.height(); }
    QUrl background() const;
    QVariantMap layout() const;
    QColor textColor() const { return m_settings.textColor(); }
    bool displayImage() const { return m_settings.displayImage(); }
    bool displayDateTime() const { return m_settings.displayDateTime(); }
    int fadeMs() const { return kFadeMs; }
    QString mode() const;
    QString message() const;
    QVariantList slides() const { return m_slides; }
    int frontSlide() const { return m_front; }
    QString dateText() const { return m_dateText; }
    QString timeText() const { return m_timeText; }

    // The state, for the view and tests.
    bool loading() const { return m_loading; }
    bool hasData() const { return m_hasData; }
    QString errorText() const { return m_errorText; }
    const std::vector<nlohmann::ordered_json> &articles() const { return m_articles; }
    int currentIndex() const { return m_currentIndex; }
    // None for an empty list; an index past the end goes back to 0 first.
    std::optional<nlohmann::ordered_json> currentArticle();
    int retryCount() const { return m_retryCount; }
    // Due time of the pending retry on the clock's monotonic reading; none when nothing is pending.
    std::optional<qint64> retryDueMs() const { return m_retryDueMs; }

    // A new query now, as the refresh and the retries run it.
    QCoro::Task<> fetchNews();

Q_SIGNALS:
    void layoutChanged();
    void stateChanged();
    void clockChanged();
    // A query ended (applied, failed or dropped): for tests and benches.
    void queryFinished();

private:
    QCoro::Task<> hydrateMissingDetails(std::vector<nlohmann::ordered_json> &articles, CancelToken token);
    void handleError(const QString &error);
    void scheduleRetry();
    void startRotation();
    void startRefreshTimer();
    void showCurrent(bool fade);
    void updateClock();

    TagesschauSettings m_settings;
    QPointer<Clock> m_clock;
    std::unique_ptr<HttpClient> m_client;
    CancelToken m_token;
    QSizeF m_box;

    std::vector<nlohmann::ordered_json> m_articles;
    int m_currentIndex = 0;
    bool m_loading = true;
    bool m_hasData = false;
    QString m_errorText;
    int m_retryCount = 0;
    std::optional<qint64> m_retryDueMs;

    ClockTimer *m_rotationTimer = nullptr;
    ClockTimer *m_refreshTimer = nullptr;
    ClockTimer *m_retryTimer = nullptr;
    ClockTimer *m_minuteTimer = nullptr;

    QVariantList m_slides{QVariantMap(), QVariantMap()};
    int m_front = 0;
    int m_shownIndex = -1;
    QString m_dateText;
    QString m_timeText;
};
