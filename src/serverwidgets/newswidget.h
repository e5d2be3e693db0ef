#pragma once

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

#include "serverwidgets/canceltoken.h"

class Clock;
class ClockTimer;
class HttpClient;

// The news card's settings, read from the widget's config and layout.
struct NewsSettings {
    nlohmann::ordered_json language;
    nlohmann::ordered_json sort;
    QString publishedDate;
    nlohmann::ordered_json categories;
    QStringList includeKeywords;
    QStringList excludeKeywords;
    nlohmann::ordered_json countries;
    // Never under a second: a shorter period would change the slide on every frame.
    qint64 slideDurationMs = 10000;
    bool displayImage = false;
    bool displayDate = false;
    bool displayPublisherLogo = false;
    bool darkMode = false;
    std::optional<QColor> textColor;

    // object: {"config": …, "layoutConfig": …}; layoutConfig a JSON text of a map (a map is taken too).
    static NewsSettings fromObject(const nlohmann::ordered_json &object);
};

namespace news {

// The include keywords, then every exclude keyword behind "- ", joined with blanks.
QString keywordsParam(const QStringList &include, const QStringList &exclude);
// "last24h", "last48h", "lastWeek": the local calendar days back to `today`, oldest first, joined with ","; any
// other text unchanged; empty gives null. Days are counted on the calendar, so a 23- or 25-hour day
// neither skips nor doubles a date.
nlohmann::ordered_json dateRange(const QString &publishedDate, const QDate &today);
// The query parameters, members in the order the gateway's partner expects them.
nlohmann::ordered_json queryParameters(const NewsSettings &settings, const QDate &today);
// "about N days ago" … "Just now"; an unreadable time as it is; none gives "".
QString relativeTime(const nlohmann::ordered_json &publishedAt, const QDateTime &now);
// "#RRGGBB" or "#AARRGGBB" (the first "#" read as "0xff"); none when it is no such text.
std::optional<QColor> layoutColour(const nlohmann::ordered_json &value);

} // namespace news

// Fills its box with one article of the news feed at a time, cross-fading to the next every slide
// duration; fetched through the management server's widget gateway, again every hour, with retries
// after failures. NewsView.qml only shows what this decides.
class NewsWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(Mode mode READ mode NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged FINAL)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY stateChanged FINAL)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY stateChanged FINAL)
    Q_PROPERTY(QVariantMap currentSlide READ currentSlide NOTIFY slidesChanged FINAL)
    Q_PROPERTY(QVariantMap previousSlide READ previousSlide NOTIFY slidesChanged FINAL)
    Q_PROPERTY(bool fading READ fading NOTIFY fadeChanged FINAL)
    Q_PROPERTY(double fadeProgress READ fadeProgress NOTIFY fadeChanged FINAL)
    Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY metricsChanged FINAL)

public:
    enum class Mode { Loading, Slides, Message };
    Q_ENUM(Mode)

    static constexpr qint64 kRefreshMs = 3600 * 1000;
    static constexpr qint64 kFirstRetryMs = 120 * 1000;
    static constexpr int kMaxRetries = 5;
    static constexpr qint64 kFadeMs = 600;
    static constexpr qint64 kFadeTickMs = 16;

    // object: the widget object (or for a template element {"config", "layoutConfig"} of its data).
    // clock: nullptr for Clock::instance().
    explicit NewsWidget(nlohmann::ordered_json object, Clock *clock = nullptr, QObject *parent = nullptr);
    ~NewsWidget() override;
    static QUrl component();

    // The view made anew under a new key: everything starts over with the new object.
    void restart(nlohmann::ordered_json object);
    // The key its container shows it under.
    QString viewKey() const { return m_viewKey; }
    void setViewKey(const QString &key) { m_viewKey = key; }

    // The configuration asset's key of the placeholder-picture service ("https://host"); without it a
    // missing or broken picture shows the packaged one at once.
    static constexpr const char *kPlaceholderHostKey = "newsPlaceholderImageHost";
    // The packaged picture; by default "assets/images/default.png" beside the executable.
    static QString fallbackPicturePath();
    static void setFallbackPicturePath(const QString &path);
    // The picture of an article at a step of its fallbacks (0 its own, 1 the placeholder, 2 the packaged
    // one); a step whose address is not http or https is passed over.
    static QUrl pictureFor(const nlohmann::ordered_json &article, int step, int *usedStep = nullptr);

    const NewsSettings &settings() const { return m_settings; }
    Mode mode() const;
    QString message() const;
    QColor backgroundColor() const;
    QColor textColor() const;
    QVariantMap currentSlide() const;
    QVariantMap previousSlide() const;
    bool fading() const { return m_fading; }
    double fadeProgress() const { return m_fadeProgress; }
    QVariantMap metrics() const;

    bool loading() const { return m_loading; }
    bool hasData() const { return m_hasData; }
    QString errorText() const { return m_errorText; }
    int retryCount() const { return m_retryCount; }
    int articleCount() const { return static_cast<int>(m_allArticles.size()); }
    int currentIndex() const { return m_currentIndex; }
    // How many article ids have a display count (only the articles of the last reply keep one).
    int displayCountEntries() const { return static_cast<int>(m_displayCounts.size()); }
    // id + "_" + display count of the slide on screen; empty without one.
    QString slideKey() const;

    // The view sizes its texts and pictures by its box.
    Q_INVOKABLE void setBoxSize(double width, double height);
    // A picture the view could not load: the article goes on to its next fallback.
    Q_INVOKABLE void pictureFailed(const QUrl &url);

Q_SIGNALS:
    void stateChanged();
    void slidesChanged();
    void fadeChanged();
    void metricsChanged();

private:
    struct Slide {
        nlohmann::ordered_json article;
        QString id;
        int count = 0;
        QString key() const { return id + QLatin1Char('_') + QString::number(count); }
    };

    void start();
    void dispose();
    QCoro::Task<> fetchNews();
    bool processNewsData(const nlohmann::ordered_json &reply);
    void handleFetchError(const QString &error);
    void initializeDisplayQueue();
    void startSlideTimer();
    void moveToNextArticle();
    void showCurrentSlide();
    void fadeTick();
    QString articleId(const nlohmann::ordered_json &article) const;
    QVariantMap slideMap(const std::optional<Slide> &slide) const;

    Clock *m_clock = nullptr;
    nlohmann::ordered_json m_object;
    NewsSettings m_settings;
    std::unique_ptr<HttpClient> m_client;
    CancelToken m_token;
    // Bumped by every start and by removal: a query of an earlier run leaves no trace.
    int m_run = 0;
    bool m_disposed = false;

    bool m_loading = true;
    QString m_errorText;
    bool m_hasData = false;
    std::vector<nlohmann::ordered_json> m_allArticles;
    std::vector<nlohmann::ordered_json> m_displayQueue;
    int m_currentIndex = 0;
    QHash<QString, int> m_displayCounts;
    QSet<QString> m_seenLinks;
    int m_retryCount = 0;
    // Article id to the step of its picture fallbacks reached so far.
    QHash<QString, int> m_pictureSteps;

    ClockTimer *m_slideTimer = nullptr;
    ClockTimer *m_refreshTimer = nullptr;
    ClockTimer *m_retryTimer = nullptr;
    ClockTimer *m_fadeTimer = nullptr;

    std::optional<Slide> m_current;
    std::optional<Slide> m_previous;
    bool m_fading = false;
    double m_fadeProgress = 1.0;
    qint64 m_fadeStartMs = 0;
    QSizeF m_box;
    QString m_viewKey;
};
