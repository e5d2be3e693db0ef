/*
 * Fetches a news list through the widget gateway and turns it into a timed sequence of slides with
 * a cross-fade between them. A fetch builds the query from the parsed settings, and the reply is
 * filtered into a queue whose current entry becomes the slide on screen. Separate timers drive the
 * slide change, the periodic refresh, the retry after a failure and the fade. Every start and
 * every disposal changes the run number, and each request has its own cancel token, so a query
 * that resumes late can tell that it is outdated and must leave the state alone. The view gets
 * ready-made maps and modes and reports its box size and broken pictures back.
 */
#include "serverwidgets/newswidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/rendercounters.h"
#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "core/identitymanager.h"
#include "net/httpclient.h"
#include "serverwidgets/widgetgateway.h"

using Json = nlohmann::ordered_json;

namespace {

// A day of slides is as long as a period may sensibly be; it also keeps the timer's interval in range.
constexpr double kMaxSlideSeconds = 86400;

// Empty means that no path was set and the default beside the executable applies. The string is a
// function-local static, so one setting serves every widget in the process.
QString &fallbackPathSetting()
{
    static QString path;
    return path;
}

// A list's items in their text form.
QStringList texts(const Json &value)
{
    // Anything but an array gives an empty list, so a missing keyword member simply adds no words.
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json &item : value)
        out << textForm(item);
    return out;
}

QString joined(const Json &list)
{
    return texts(list).join(QLatin1Char(','));
}

bool nonEmptyList(const Json &value)
{
    return value.is_array() && !value.empty();
}

// Compares with a JSON true instead of converting, so a missing member, the number 1 or the text
// "true" all leave the option off.
bool exactlyTrue(const Json &config, const char *key)
{
    return jsonMember(config, key) == Json(true);
}

// The text of a member; "" when it is missing or null.
QString memberText(const Json &object, const char *key)
{
    const Json &value = jsonMember(object, key);
    return value.is_null() ? QString() : textForm(value);
}

// Takes the layout as a map or as the JSON text of one. Anything else, including text that does
// not parse to an object, becomes an empty object, so the lookup that follows finds no member and
// needs no check of its own.
Json layoutOf(const Json &value)
{
    if (value.is_object())
        return value;
    if (value.is_string()) {
        if (std::optional<Json> decoded = parseJsonObject(QByteArray::fromStdString(value.get<std::string>())))
            return *decoded;
    }
    return Json::object();
}

} // namespace

// Language, sort, categories and countries stay raw JSON, because queryParameters() decides later
// whether to send them by testing for null or an empty list.
NewsSettings NewsSettings::fromObject(const Json &object)
{
    const Json config = readObject(object, "config");
    NewsSettings settings;
    settings.language = jsonMember(config, "language");
    settings.sort = jsonMember(config, "sort");
    settings.publishedDate = memberText(config, "publishedDate");
    settings.categories = jsonMember(config, "categories");
    settings.includeKeywords = texts(jsonMember(config, "includeKeywords"));
    settings.excludeKeywords = texts(jsonMember(config, "excludeKeywords"));
    settings.countries = jsonMember(config, "countries");
    // The clamp works on seconds, before the conversion: 0.2 becomes 1 and gives 1000 ms, 2.5
    // gives 2500 ms, and anything above a day gives 86400000 ms.
    const double seconds = std::clamp(readDouble(config, "slideDuration", 10), 1.0, kMaxSlideSeconds);
    settings.slideDurationMs = std::llround(seconds * 1000);
    settings.displayImage = exactlyTrue(config, "displayImage");
    settings.displayDate = exactlyTrue(config, "displayDate");
    settings.displayPublisherLogo = exactlyTrue(config, "displayPublisherLogo");
    settings.darkMode = exactlyTrue(config, "darkMode");
    settings.textColor = news::layoutColour(jsonMember(layoutOf(jsonMember(object, "layoutConfig")), "textColor"));
    return settings;
}

namespace news {

// The include words a and b with the exclude word c give "a b - c". Two empty lists give an empty
// text.
QString keywordsParam(const QStringList &include, const QStringList &exclude)
{
    QStringList words = include;
    for (const QString &word : exclude)
        words << QStringLiteral("- ") + word;
    return words.join(QLatin1Char(' '));
}

Json dateRange(const QString &publishedDate, const QDate &today)
{
    if (publishedDate.isEmpty())
        return nullptr;
    // The loop below runs from `days` down to 0 and includes today, so the list holds one date
    // more than the number set here: "last24h" gives yesterday and today, "lastWeek" gives eight
    // dates.
    int days = 0;
    if (publishedDate == QLatin1String("last24h"))
        days = 1;
    else if (publishedDate == QLatin1String("last48h"))
        days = 2;
    else if (publishedDate == QLatin1String("lastWeek"))
        days = 7;
    else
        return publishedDate.toStdString();
    QStringList dates;
    for (int back = days; back >= 0; --back)
        dates << today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd"));
    return dates.join(QLatin1Char(',')).toStdString();
}

// Members are added in the order they are to be sent, which the ordered JSON type keeps, so moving
// a block changes the request. Language, sort, categories and countries are left out when unset,
// while publishedDate, keywords and limit are present in every query, publishedDate as null when
// no period is chosen.
Json queryParameters(const NewsSettings &settings, const QDate &today)
{
    Json parameters = Json::object();
    if (!settings.language.is_null() && !textForm(settings.language).isEmpty())
        parameters["language"] = settings.language;
    if (!settings.sort.is_null())
        parameters["sort"] = settings.sort;
    parameters["publishedDate"] = dateRange(settings.publishedDate, today);
    if (nonEmptyList(settings.categories))
        parameters["categories"] = joined(settings.categories).toStdString();
    parameters["keywords"] = keywordsParam(settings.includeKeywords, settings.excludeKeywords).toStdString();
    if (nonEmptyList(settings.countries))
        parameters["countries"] = joined(settings.countries).toStdString();
    parameters["limit"] = "10";
    return parameters;
}

QString relativeTime(const Json &publishedAt, const QDateTime &now)
{
    if (publishedAt.is_null())
        return QString();
    const QString text = textForm(publishedAt);
    QDateTime published = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!published.isValid())
        published = QDateTime::fromString(text, Qt::ISODate);
    if (!published.isValid())
        return text;
    // The units are tried from the largest down and the division drops the remainder: 200000
    // seconds is 2 days, 7300 seconds is 2 hours. A time in the future gives a negative number,
    // fails all three tests and reads "Just now".
    const qint64 seconds = published.secsTo(now);
    if (seconds >= 86400)
        return QStringLiteral("about ") + QString::number(seconds / 86400) + QStringLiteral(" days ago");
    if (seconds >= 3600)
        return QStringLiteral("about ") + QString::number(seconds / 3600) + QStringLiteral(" hours ago");
    if (seconds >= 60)
        return QStringLiteral("about ") + QString::number(seconds / 60) + QStringLiteral(" minutes ago");
    return QStringLiteral("Just now");
}

std::optional<QColor> layoutColour(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    if (!text.startsWith(QLatin1Char('#')))
        return std::nullopt;
    const QString digits = text.mid(1);
    // "ff" in front leaves room for fourteen digits in 64 bits; the low 32 give the colour.
    if (digits.isEmpty() || digits.size() > 14)
        return std::nullopt;
    bool ok = false;
    // "#336699" is read as ff336699 and comes out opaque. With eight digits the added ff lands
    // above the low 32 bits and the mask removes it, so the alpha given in the text counts.
    const qulonglong number = (QStringLiteral("ff") + digits).toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(static_cast<QRgb>(number & 0xFFFFFFFFULL));
}

} // namespace news

// ---- the widget -------------------------------------------------------------------------------

NewsWidget::NewsWidget(Json object, Clock *clock, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : Clock::instance()), m_object(std::move(object))
{
    m_slideTimer = m_clock->createTimer(this);
    connect(m_slideTimer, &ClockTimer::timeout, this, &NewsWidget::moveToNextArticle);
    m_refreshTimer = m_clock->createTimer(this);
    connect(m_refreshTimer, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(fetchNews()); });
    m_retryTimer = m_clock->createTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(fetchNews()); });
    m_fadeTimer = m_clock->createTimer(this);
    m_fadeTimer->setSingleShot(true);
    connect(m_fadeTimer, &ClockTimer::timeout, this, &NewsWidget::fadeTick);
    start();
}

// The timers are child objects, deleted later by QObject's own destructor, so dispose() can still
// stop them here.
NewsWidget::~NewsWidget()
{
    dispose();
}

QUrl NewsWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Serverwidgets/NewsView.qml"));
}

QString NewsWidget::fallbackPicturePath()
{
    const QString &set = fallbackPathSetting();
    if (!set.isEmpty())
        return set;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/images/default.png"));
}

void NewsWidget::setFallbackPicturePath(const QString &path)
{
    fallbackPathSetting() = path;
}

// Walks the fallbacks upwards from `step` and returns the first usable address. A negative step
// starts at 0, and a step of 2 or more goes straight to the packaged picture. `usedStep` tells
// which step really supplied the address; it can be higher than the one asked for, and
// pictureFailed() needs it to move on from the right place.
QUrl NewsWidget::pictureFor(const Json &article, int step, int *usedStep)
{
    for (int at = std::max(step, 0); at < 2; ++at) {
        QUrl url;
        if (at == 0) {
            const QString image = memberText(article, "image");
            if (!image.isEmpty())
                url = QUrl(image);
        } else {
            const QString host = AppConfig::get(QString::fromLatin1(kPlaceholderHostKey)).trimmed();
            if (!host.isEmpty()) {
                // A bare host name gets https in front, while a value with its own scheme keeps
                // it. Path and query are then set here, replacing any that the configured value
                // carried.
                url = QUrl(host.contains(QLatin1String("://")) ? host : QStringLiteral("https://") + host);
                url.setPath(QStringLiteral("/800x600"));
                url.setQuery(QStringLiteral("text=No+Image"));
            }
        }
        // Only http and https leave the player: a reply cannot make the view read a file or another scheme.
        if (HttpClient::isFetchableUrl(url)) {
            if (usedStep)
                *usedStep = at;
            return url;
        }
    }
    if (usedStep)
        *usedStep = 2;
    return QUrl::fromLocalFile(fallbackPicturePath());
}

// Client, token and settings have to be in place before fetchNews() runs: it returns at once
// without a client, replaces the token and builds its query from the settings. The token is made
// new because dispose() has cancelled the old one.
void NewsWidget::start()
{
    ++m_run;
    m_disposed = false;
    safePrint(QStringLiteral("helloooo from news widget"), 3);
    m_client = WidgetGatewayQuery::makeClient();
    m_token = CancelToken();
    m_settings = NewsSettings::fromObject(m_object);
    safePrint(QStringLiteral("News widget config: ") + textForm(readObject(m_object, "config")), 3);
    UncaughtErrors::runDetached(fetchNews());
    m_refreshTimer->start(kRefreshMs);
}

// Does nothing on a second call, so both restart() and the destructor can use it. The flag and the
// run number change before the token is cancelled and the client dropped, so a query that resumes
// during either step already finds itself outdated.
void NewsWidget::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_run;
    m_token.cancel(QStringLiteral("Widget disposed"));
    m_slideTimer->stop();
    m_refreshTimer->stop();
    m_retryTimer->stop();
    m_fadeTimer->stop();
    // Dropping the client aborts its connections; the query still waiting sees its handle cancelled.
    m_client.reset();
    m_displayQueue.clear();
    m_displayCounts.clear();
    m_seenLinks.clear();
}

// The state is reset between dispose() and start(), because start() begins the new fetch and a
// later reset could wipe out what that fetch has set. The display queue, counts and seen links
// were already cleared by dispose(); the box size and the view key are kept. All four signals
// follow, metricsChanged too, since the portrait title size depends on the new displayImage
// setting.
void NewsWidget::restart(Json object)
{
    dispose();
    m_object = std::move(object);
    m_loading = true;
    m_errorText.clear();
    m_hasData = false;
    m_allArticles.clear();
    m_currentIndex = 0;
    m_retryCount = 0;
    m_pictureSteps.clear();
    m_current.reset();
    m_previous.reset();
    m_fading = false;
    m_fadeProgress = 1.0;
    start();
    Q_EMIT stateChanged();
    Q_EMIT slidesChanged();
    Q_EMIT fadeChanged();
    Q_EMIT metricsChanged();
}

QCoro::Task<> NewsWidget::fetchNews()
{
    // The widget may be destroyed or restarted while the coroutine waits, so a guarded pointer and
    // the current run number are kept in locals that outlive both.
    const QPointer<NewsWidget> self(this);
    const int run = m_run;
    IdentityManager &identity = IdentityManager::instance();
    const std::optional<QString> host = identity.get_IpAddress();
    const std::optional<QString> port = identity.get_PortServiceIp();
    const std::optional<QString> scheme = identity.get_ConnectionType();
    const std::optional<QString> companyId = identity.get_CompanyId();
    // All four identity values are required. Without one of them the fetch ends before it cancels
    // a running request or changes any state.
    if (!host || !port || !scheme || !companyId)
        co_return;
    if (m_disposed || !m_client)
        co_return;
    m_loading = true;
    Q_EMIT stateChanged();

    // Cancelling comes first so that an earlier query, which holds a copy of the old token, learns
    // that it is replaced. The local copy below stays tied to this query even after a later fetch
    // puts another token into the member.
    m_token.cancel(QStringLiteral("New request initiated"));
    m_token = CancelToken();
    const CancelToken token = m_token;
    const Json parameters = news::queryParameters(m_settings, m_clock->now().date());
    safePrint(jsonToQString(Json{{"parameters", parameters}}), 3);
    WidgetGatewayQuery gateway(GatewayUser::news(), m_client.get());
    const GatewayResult result = co_await gateway.send(parameters, token);
    // The pointer is tested first, since the other tests read members. After a restart m_disposed
    // is false again, so the run number catches that case, and the token catches a newer fetch
    // within the same run.
    if (!self || self->m_disposed || self->m_run != run || token.isCancelled())
        co_return;
    switch (result.outcome) {
    // Neither a cancelled query nor a missing address uses up a retry or sets an error text.
    case GatewayResult::Outcome::Cancelled:
    case GatewayResult::Outcome::NoAddress:
        co_return;
    case GatewayResult::Outcome::Failed:
        handleFetchError(result.error);
        co_return;
    case GatewayResult::Outcome::Ok:
        break;
    }
    if (!processNewsData(result.reply))
        handleFetchError(QStringLiteral("the reply holds no news list"));
}

// Returns false only when the reply has the wrong shape, which the caller treats as a failed fetch
// with a retry. A missing or null "news", or a missing list inside it, counts as an empty list and
// returns true.
bool NewsWidget::processNewsData(const Json &reply)
{
    const Json &data = jsonMember(reply, "data");
    if (!data.is_object())
        return false;
    const Json &newsMember = jsonMember(data, "news");
    const Json *list = nullptr;
    if (!newsMember.is_null()) {
        if (!newsMember.is_object())
            return false;
        const Json &inner = jsonMember(newsMember, "data");
        if (!inner.is_null() && !inner.is_array())
            return false;
        if (inner.is_array())
            list = &inner;
    }
    m_seenLinks.clear();
    std::vector<Json> kept;
    if (list) {
        for (const Json &item : *list) {
            if (!item.is_object())
                continue;
            const QString url = memberText(item, "url");
            // The url serves as the article's identity: an item without one is dropped, and of
            // several with the same url the first is kept. The set is cleared for each reply, so
            // articles from the last fetch can come back.
            if (url.isEmpty() || m_seenLinks.contains(url))
                continue;
            m_seenLinks.insert(url);
            kept.push_back(item);
        }
    }

    // The queue has to be filled before initializeDisplayQueue() goes through it, and the counts
    // have to be settled before showCurrentSlide() builds a key from them. The sequence restarts
    // at the first article with a full slide period.
    if (!kept.empty()) {
        m_allArticles = kept;
        m_displayQueue = std::move(kept);
        m_currentIndex = 0;
        initializeDisplayQueue();
        m_loading = false;
        m_errorText.clear();
        m_hasData = true;
        m_retryCount = 0;
        startSlideTimer();
        showCurrentSlide();
        rendercounters::add(rendercounters::Counter::liveDataShown);
    } else {
        m_loading = false;
        // An empty reply leaves articles from an earlier one on screen; the text is set only when
        // there has been nothing to show.
        if (!m_hasData)
            m_errorText = QStringLiteral("No news available");
    }
    Q_EMIT stateChanged();
    return true;
}

void NewsWidget::handleFetchError(const QString &error)
{
    if (m_disposed)
        return;
    safePrint(QStringLiteral("❗ News fetch failed: ") + error, 1);
    // The shift doubles the wait each time: 2, 4, 8, 16 and 32 minutes for counts 0 to 4. After
    // that no further retry is armed until a reply with articles, or a restart, sets the count
    // back to 0.
    if (m_retryCount < kMaxRetries) {
        m_retryTimer->stop();
        m_retryTimer->start(kFirstRetryMs << m_retryCount);
        ++m_retryCount;
    }
    m_loading = false;
    if (!m_hasData)
        m_errorText = QStringLiteral("Failed to load news");
    Q_EMIT stateChanged();
}

void NewsWidget::initializeDisplayQueue()
{
    // Counts and picture fallbacks are kept for the articles of this reply only: a feed that changes
    // every hour would otherwise grow them without end.
    QHash<QString, int> counts;
    QHash<QString, int> steps;
    for (const Json &article : m_displayQueue) {
        const QString id = articleId(article);
        // An article that was already in the previous reply keeps its count, so its slide key
        // stays the same across a refresh; a new one starts at 0.
        counts.insert(id, m_displayCounts.value(id, 0));
        if (m_pictureSteps.contains(id))
            steps.insert(id, m_pictureSteps.value(id));
    }
    m_displayCounts = std::move(counts);
    m_pictureSteps = std::move(steps);
}

void NewsWidget::startSlideTimer()
{
    m_slideTimer->stop();
    m_slideTimer->start(m_settings.slideDurationMs);
}

void NewsWidget::moveToNextArticle()
{
    if (m_disposed || m_displayQueue.empty())
        return;
    const int size = static_cast<int>(m_displayQueue.size());
    m_currentIndex = std::clamp(m_currentIndex, 0, size - 1);
    // Raising the count of the article being left gives it a new key for its next turn. This
    // matters most with a single article: the index stays 0, but the key goes from id_0 to id_1,
    // and showCurrentSlide() sees a change and fades.
    m_displayCounts[articleId(m_displayQueue[m_currentIndex])] += 1;
    m_currentIndex = (m_currentIndex + 1) % size;
    showCurrentSlide();
}

void NewsWidget::showCurrentSlide()
{
    std::optional<Slide> next;
    const Json *article = nullptr;
    if (!m_displayQueue.empty())
        article = &m_displayQueue[std::clamp(m_currentIndex, 0, static_cast<int>(m_displayQueue.size()) - 1)];
    else if (!m_allArticles.empty())
        article = &m_allArticles.front();
    if (article) {
        const QString id = articleId(*article);
        // The slide holds its own copy of the article, so a refresh that replaces the queue does
        // not alter what is on screen or fading out.
        next = Slide{*article, id, m_displayCounts.value(id, 0)};
    }
    // Slides are compared by key, not by content. A refresh that puts the same article with the
    // same count in front replaces the data without a fade. The first slide does not fade either,
    // as there is nothing to fade from.
    const bool changed = next.has_value() != m_current.has_value() || (next && next->key() != m_current->key());
    if (changed && m_current && next) {
        // The slide on screen fades out while the new one fades in.
        m_previous = m_current;
        m_fading = true;
        m_fadeProgress = 0.0;
        m_fadeStartMs = m_clock->monotonicMs();
        m_fadeTimer->start(kFadeTickMs);
        Q_EMIT fadeChanged();
    }
    m_current = std::move(next);
    Q_EMIT slidesChanged();
}

// Progress comes from the clock, not from counting ticks, so late ticks do not lengthen the fade:
// 150 ms after the start it is 0.25. At 592 ms the next tick is set for 8 ms instead of 16. The
// end drops the outgoing slide, which is why slidesChanged is sent there as well.
void NewsWidget::fadeTick()
{
    const qint64 elapsed = m_clock->monotonicMs() - m_fadeStartMs;
    if (elapsed < kFadeMs) {
        m_fadeProgress = std::max(static_cast<double>(elapsed) / kFadeMs, 0.0);
        // The last step lands on the fade's end, not a frame after it.
        m_fadeTimer->start(std::min(kFadeTickMs, kFadeMs - elapsed));
        Q_EMIT fadeChanged();
        return;
    }
    m_fadeTimer->stop();
    m_fading = false;
    m_fadeProgress = 1.0;
    m_previous.reset();
    Q_EMIT fadeChanged();
    Q_EMIT slidesChanged();
}

// Articles in the queue have a url, because processNewsData() drops the others, so the url is the
// id under which their counts and picture steps are stored.
QString NewsWidget::articleId(const Json &article) const
{
    for (const char *key : {"url", "title"}) {
        const QString text = memberText(article, key);
        if (!text.isEmpty())
            return text;
    }
    return m_clock->now().toString(Qt::ISODateWithMs);
}

QString NewsWidget::slideKey() const
{
    return m_current ? m_current->key() : QString();
}

// Loading shows only before the first articles arrive. Later refreshes, and failures after them,
// keep the slides up because m_hasData stays set until a restart.
NewsWidget::Mode NewsWidget::mode() const
{
    if (m_loading && !m_hasData)
        return Mode::Loading;
    if (((m_errorText.isEmpty() && !m_displayQueue.empty()) || m_hasData) && m_current)
        return Mode::Slides;
    return Mode::Message;
}

QString NewsWidget::message() const
{
    return m_errorText.isEmpty() ? QStringLiteral("No news available") : m_errorText;
}

QColor NewsWidget::backgroundColor() const
{
    return m_settings.darkMode ? QColor(Qt::black) : QColor(Qt::white);
}

QColor NewsWidget::textColor() const
{
    if (m_settings.textColor)
        return *m_settings.textColor;
    return m_settings.darkMode ? QColor(Qt::white) : QColor(Qt::black);
}

// Without a slide the map is empty. The "picture" entry exists only when pictures are switched on,
// and the relative time is worked out on each read, so it is as fresh as the last slidesChanged.
QVariantMap NewsWidget::slideMap(const std::optional<Slide> &slide) const
{
    if (!slide)
        return {};
    const Json &article = slide->article;
    QVariantMap map;
    map.insert(QStringLiteral("key"), slide->key());
    map.insert(QStringLiteral("title"), memberText(article, "title"));
    const QString source = memberText(article, "source");
    map.insert(QStringLiteral("source"), source);
    map.insert(QStringLiteral("showSource"), m_settings.displayPublisherLogo && !source.isEmpty());
    const QString when =
        m_settings.displayDate ? news::relativeTime(jsonMember(article, "published_at"), m_clock->now()) : QString();
    map.insert(QStringLiteral("relativeTime"), when);
    map.insert(QStringLiteral("showDate"), !when.isEmpty());
    map.insert(QStringLiteral("showPicture"), m_settings.displayImage);
    if (m_settings.displayImage)
        map.insert(QStringLiteral("picture"), pictureFor(article, m_pictureSteps.value(slide->id, 0)));
    return map;
}

QVariantMap NewsWidget::currentSlide() const
{
    return slideMap(m_current);
}

QVariantMap NewsWidget::previousSlide() const
{
    return slideMap(m_previous);
}

// Both slides are checked because both can be visible during a fade. The reported address must
// match the one the slide shows now, so a late report about a picture already replaced has no
// effect. If both slides are the same article, the second pass looks up the step just stored and
// normally no longer matches, so one report does not skip a fallback. The packaged picture, step
// 2, has no successor.
void NewsWidget::pictureFailed(const QUrl &url)
{
    bool moved = false;
    for (const std::optional<Slide> *slide : {&m_current, &m_previous}) {
        if (!*slide)
            continue;
        const QString &id = (*slide)->id;
        int used = 0;
        const QUrl shown = pictureFor((*slide)->article, m_pictureSteps.value(id, 0), &used);
        if (shown == url && used < 2) {
            m_pictureSteps.insert(id, used + 1);
            moved = true;
        }
    }
    if (moved)
        Q_EMIT slidesChanged();
}

void NewsWidget::setBoxSize(double width, double height)
{
    const QSizeF box(std::max(width, 0.0), std::max(height, 0.0));
    if (box == m_box)
        return;
    m_box = box;
    Q_EMIT metricsChanged();
}

QVariantMap NewsWidget::metrics() const
{
    const double w = m_box.width();
    const double h = m_box.height();
    // A square box counts as portrait. The two layouts fill partly different entries: pictureWidth
    // and topGap belong to landscape, pictureHeight and sourceGap to portrait.
    const bool landscape = w > h;
    // Keeps text sizes at 1 or more. Until the view reports its box, m_box is a default QSizeF of
    // -1 by -1, which would give negative sizes.
    const auto font = [](double size) { return std::max(1.0, size); };
    QVariantMap map;
    map.insert(QStringLiteral("landscape"), landscape);
    if (landscape) {
        map.insert(QStringLiteral("pictureWidth"), w * 5.0 / 11.0);
        map.insert(QStringLiteral("padding"), 0.02 * w);
        map.insert(QStringLiteral("topGap"), 0.08 * h);
        map.insert(QStringLiteral("sourceSize"), font(0.025 * w));
        map.insert(QStringLiteral("titleGap"), 0.01 * h);
        map.insert(QStringLiteral("titleSize"), font(0.05 * w));
        map.insert(QStringLiteral("dateGap"), 0.01 * h);
        map.insert(QStringLiteral("dateSize"), font(0.016 * w));
    } else {
        map.insert(QStringLiteral("pictureHeight"), 0.45 * h);
        map.insert(QStringLiteral("padding"), 0.03 * w);
        map.insert(QStringLiteral("sourceSize"), font(0.04 * w));
        map.insert(QStringLiteral("sourceGap"), 0.02 * h);
        // Without a picture the title gets more room: in a box 500 wide it is 40 instead of 35.
        map.insert(QStringLiteral("titleSize"), font((m_settings.displayImage ? 0.07 : 0.08) * w));
        map.insert(QStringLiteral("titleGap"), 0.015 * h);
        map.insert(QStringLiteral("dateGap"), 0.01 * h);
        map.insert(QStringLiteral("dateSize"), font(0.03 * w));
    }
    return map;
}
