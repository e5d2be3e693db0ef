/*
 * Fetches Tagesschau news through the widget gateway and turns the reply into slides, texts and
 * geometry for a QML view. The settings object decodes the configuration, with defaults for
 * unusable values; the free functions build the request, then filter, complete and measure
 * articles without touching the widget. fetchNews ties them together: request, parse, fill in
 * missing details, then replace the list and restart the rotation. Timers drive rotation, refresh,
 * retry and the minute clock. A cancel token per query and a QPointer to the widget are checked
 * after waiting, so a superseded query or a destroyed widget does not change the shown state.
 */
#include "serverwidgets/tagesschau_newswidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <limits>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "base/rendercounters.h"
#include "net/httpclient.h"
#include "serverwidgets/widgetgateway.h"

using Json = nlohmann::ordered_json;

namespace {

// JSON null alone counts as absent: false, 0 and an empty string are all present, so callers that
// need usable text test for emptiness as well.
bool present(const Json &value)
{
    return !value.is_null();
}

// A whole number from a number setting; anything else takes the default.
int wholeNumber(const Json &config, const char *key, int fallback)
{
    const Json &value = jsonMember(config, key);
    if (!value.is_number())
        return fallback;
    // Reading as double first takes integers and fractions alike; the fraction is then cut toward
    // zero, so 7.9 gives 7 and -7.9 gives -7.
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return fallback;
    const double whole = std::trunc(number);
    // The clamps must come before the cast, because converting a double outside the range of int
    // is undefined behaviour in C++. A setting of 1e12 therefore ends as the largest int.
    if (whole > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (whole < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(whole);
}

// Strict about the kind: the string "true" or the number 1 is not a boolean and gives the
// fallback.
bool flag(const Json &config, const char *key, bool fallback)
{
    const Json &value = jsonMember(config, key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

QString textOf(const Json &value)
{
    return present(value) ? textForm(value) : QString();
}

// "#RRGGBB" and "#AARRGGBB" with the first "#" read as "0xff"; a plain number as it is.
std::optional<QRgb> parseColourNumber(const QString &text)
{
    // "#FF8800" becomes "0xffFF8800", an opaque colour. "#80FF8800" becomes "0xff80FF8800", ten
    // hex digits, and the mask at the end drops the added ff, which leaves alpha 80.
    QString number = text;
    const qsizetype hash = number.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        number.replace(hash, 1, QStringLiteral("0xff"));
    bool ok = false;
    quint64 value = 0;
    if (number.startsWith(QLatin1String("0x")) || number.startsWith(QLatin1String("0X")))
        value = number.mid(2).toULongLong(&ok, 16);
    else
        value = quint64(number.toLongLong(&ok, 10));
    if (!ok)
        return std::nullopt;
    // Keeping the low 32 bits also lets a negative decimal work as a signed ARGB value: -1 becomes
    // FFFFFFFF, opaque white.
    return QRgb(value & 0xFFFFFFFFu);
}

// The text an item is told apart by: the first of its links that holds a value.
QString dedupeLink(const Json &item)
{
    // The order matters: two items are compared by the first present key of each, so the same
    // story counts as a duplicate only when that text is equal in both.
    for (const char *key : {"shareURL", "detailsweb", "details"}) {
        const Json &value = jsonMember(item, key);
        if (present(value))
            return textForm(value);
    }
    return {};
}

// Pads to two digits with a zero: 7 gives "07", 12 stays "12". The width is a minimum, so longer
// numbers are not cut.
QString two(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The limit counts UTF-16 units of the decoded text, while the number in the suffix is the byte
// size of the whole body, so the two differ for text with umlauts.
QString shortened(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body);
    if (text.size() <= tagesschau::kLoggedBodyChars)
        return text;
    return text.left(tagesschau::kLoggedBodyChars) + QStringLiteral("… (%1 bytes)").arg(body.size());
}

// One detail document; none when it cannot be used. The address comes from outside: it must be
// http or https before anything is sent, and the answer must come over the scheme that was asked.
QCoro::Task<std::optional<Json>> fetchDetail(HttpClient *client, QString address, CancelToken token)
{
    // The address and the token are parameters by value, so they live in the coroutine frame while
    // the answer is awaited. The client is a plain pointer and is not touched again after the
    // await.
    const QUrl url(address);
    if (!HttpClient::isFetchableUrl(url)) {
        safePrint(QStringLiteral("Tagesschau details address not fetched (only http and https): ") + address, 2);
        co_return std::nullopt;
    }
    HttpOptions options;
    // The gateway query's own limits; and no header of the management server goes to this host.
    const GatewayUser user = GatewayUser::tagesschau();
    options.connectTimeoutMs = user.connectTimeoutMs;
    options.receiveTimeoutMs = user.receiveTimeoutMs;
    options.maxBodyBytes = tagesschau::kMaxDetailBytes;
    options.logTag = QStringLiteral("tagesschau-details");
    const HttpResponse response = co_await client->get(url, options);
    // Checked before the response is used, so a request that was cancelled on the way neither logs
    // its body nor hands back a document.
    if (token.isCancelled())
        co_return std::nullopt;
    if (!response.ok)
        co_return std::nullopt;
    // The comparison is for equality in both directions: an https address answered over http is
    // dropped, and so is an http address answered over https.
    if (response.url.scheme() != url.scheme()) {
        safePrint(QStringLiteral("Tagesschau details of ") + address + QStringLiteral(" dropped: redirected to ") +
                      response.url.scheme(),
                  2);
        co_return std::nullopt;
    }
    LogService::console(
        QStringLiteral("Fetched details for ") + address + QStringLiteral(": ") + shortened(response.body), 3);
    std::optional<Json> document = parseJson(response.body);
    // mergeDetails reads members by name, so an array or a bare value is of no use and counts as
    // no document.
    if (!document || !document->is_object())
        co_return std::nullopt;
    co_return document;
}

// Shared by all widgets of the process. While it is empty, assetImagesDir falls back to the folder
// beside the executable.
QString g_assetImagesDir;

} // namespace

// Case does not matter, so "News" and "NEWS" both select news. A missing value or an unknown word
// selects the homepage.
TagesschauEndpoint endpointFromString(const Json &value)
{
    const QString text = textOf(value).toLower();
    if (text == QLatin1String("news"))
        return TagesschauEndpoint::news;
    if (text == QLatin1String("search"))
        return TagesschauEndpoint::search;
    return TagesschauEndpoint::homepage;
}

// Both members end up as JSON objects whatever came in, so the getters can look up keys without
// checking the kind again, and a broken configuration behaves like an empty one.
TagesschauSettings::TagesschauSettings(const Json &config, const Json &layoutConfig)
    : m_config(config.is_object() ? config : Json::object()), m_layout(decodeLayoutConfig(layoutConfig))
{
}

// The layout may arrive as an object or as a string holding the JSON text of one. Blank text, text
// that does not parse and text that parses to something else all give an empty object.
Json TagesschauSettings::decodeLayoutConfig(const Json &value)
{
    if (value.is_object())
        return value;
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        if (!text.trimmed().isEmpty()) {
            if (std::optional<Json> decoded = parseJson(text.toUtf8()); decoded && decoded->is_object())
                return *decoded;
        }
    }
    return Json::object();
}

// The lower bound is applied after the cut to a whole number: 0.4 becomes 0 and then 1 second.
int TagesschauSettings::slideDuration() const
{
    // A zero or negative period would turn the rotation into a busy loop.
    return qMax(1, wholeNumber(m_config, "slideDuration", 15));
}

// The floor of 0 protects articlesToShow, which casts this to size_t: -1 would turn into a huge
// limit there. With 0 the list is cut to nothing and the widget shows its message instead.
int TagesschauSettings::articlesInRotation() const
{
    return qMax(0, wholeNumber(m_config, "articlesInRotation", 5));
}

bool TagesschauSettings::breakingNewsOnly() const
{
    return flag(m_config, "breakingNewsOnly", false);
}

TagesschauEndpoint TagesschauSettings::endpoint() const
{
    return endpointFromString(jsonMember(m_config, "endpoint"));
}

int TagesschauSettings::resultPage() const
{
    return wholeNumber(m_config, "resultPage", 1);
}

int TagesschauSettings::pageSize() const
{
    return wholeNumber(m_config, "pageSize", 20);
}

QString TagesschauSettings::searchQuery() const
{
    return textOf(jsonMember(m_config, "searchQuery"));
}

// A null gives "all", while an empty string stays empty. buildRequestBody sends no department in
// either case.
QString TagesschauSettings::category() const
{
    const Json &value = jsonMember(m_config, "category");
    return present(value) ? textForm(value) : QStringLiteral("all");
}

// Entries need not be strings: each is taken in its text form, and those with empty text are
// skipped so that the joined list has no gaps.
QStringList TagesschauSettings::regions() const
{
    QStringList out;
    const Json &value = jsonMember(m_config, "regions");
    if (!value.is_array())
        return out;
    for (const Json &item : value) {
        const QString text = textForm(item);
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

bool TagesschauSettings::displayDateTime() const
{
    return flag(m_config, "displayDateTime", true);
}

bool TagesschauSettings::displayImage() const
{
    return flag(m_config, "displayImage", true);
}

// The alpha of the setting is kept, so a translucent text colour is possible. A missing or
// unreadable value gives white.
QColor TagesschauSettings::textColor() const
{
    const Json &value = jsonMember(m_layout, "textColor");
    if (!present(value))
        return Qt::white;
    const std::optional<QRgb> rgba = parseColourNumber(textForm(value));
    return rgba ? QColor::fromRgba(*rgba) : QColor(Qt::white);
}

namespace tagesschau {

// Just the parameters that the chosen endpoint uses are sent. breakingNewsOnly is not among them,
// since articlesToShow applies it to the reply.
Json buildRequestBody(const TagesschauSettings &settings)
{
    Json parameters = Json::object();
    switch (settings.endpoint()) {
    case TagesschauEndpoint::homepage:
        parameters["endpoint"] = "homepage";
        break;
    case TagesschauEndpoint::news: {
        parameters["endpoint"] = "news";
        const QStringList regions = settings.regions();
        // Regions go out as one comma-separated string, so the entries 1 and 9 become "1,9"; with
        // none chosen the key is left out.
        if (!regions.isEmpty())
            parameters["regions"] = toJson(regions.join(QLatin1Char(',')));
        const QString category = settings.category();
        // Exactly "all" means every department; any other spelling is sent as it is.
        if (!category.isEmpty() && category != QLatin1String("all"))
            parameters["ressort"] = toJson(category);
        break;
    }
    case TagesschauEndpoint::search:
        parameters["endpoint"] = "search";
        parameters["searchText"] = toJson(settings.searchQuery());
        // The numbers are sent as strings, not as JSON numbers.
        parameters["pageSize"] = toJson(QString::number(settings.pageSize()));
        parameters["resultPage"] = toJson(QString::number(settings.resultPage()));
        break;
    }
    return parameters;
}

// Reads the lists under data.news in a fixed order, which is also the display order. When a story
// stands in two lists, the earlier one supplies the item that is kept.
std::vector<Json> parseResponse(const Json &reply)
{
    std::vector<Json> out;
    const Json &news = jsonMember(jsonMember(reply, "data"), "news");
    if (!news.is_object())
        return out;
    QSet<QString> links;
    for (const char *key : {"news", "regional", "searchResults", "data"}) {
        const Json &list = jsonMember(news, key);
        if (list.is_null())
            continue;
        // Something else where a list belongs ends the reading; what was kept stays.
        if (!list.is_array())
            return out;
        for (const Json &item : list) {
            if (!item.is_object())
                continue;
            const QString link = dedupeLink(item);
            // An item without a link cannot be compared, so it is kept every time and never marked
            // as seen.
            if (!link.isEmpty()) {
                if (links.contains(link))
                    continue;
                links.insert(link);
            }
            out.push_back(item);
        }
    }
    return out;
}

// The filter runs before the limit. With 20 articles, 3 of them breaking, and a limit of 5, the 3
// breaking ones remain; with none breaking, the first 5 of the full list do. Since fetchNews asks
// for details after this step, articles beyond the limit cost no request.
std::vector<Json> articlesToShow(const Json &reply, const TagesschauSettings &settings)
{
    std::vector<Json> articles = parseResponse(reply);
    if (settings.endpoint() == TagesschauEndpoint::homepage && settings.breakingNewsOnly()) {
        std::vector<Json> breaking;
        for (const Json &article : articles) {
            const Json &value = jsonMember(article, "breakingNews");
            if (value.is_boolean() && value.get<bool>())
                breaking.push_back(article);
        }
        if (!breaking.empty())
            articles = std::move(breaking);
    }
    const size_t limit = size_t(settings.articlesInRotation());
    if (articles.size() > limit)
        articles.resize(limit);
    return articles;
}

// Prefers firstSentence, then the first usable text paragraph of the content. Empty means that
// nothing was found, which needsDetails takes as a reason to fetch the detail document.
QString articleDescription(const Json &article)
{
    const QString first = textOf(jsonMember(article, "firstSentence")).trimmed();
    if (!first.isEmpty())
        return first;
    const Json &content = jsonMember(article, "content");
    if (!content.is_array())
        return {};
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    for (const Json &paragraph : content) {
        if (!paragraph.is_object() || textOf(jsonMember(paragraph, "type")) != QLatin1String("text"))
            continue;
        // Tags go before the trim and before the byline test, so markup around a byline does not
        // hide its opening word and a paragraph of bare markup counts as empty.
        const QString text = textOf(jsonMember(paragraph, "value")).remove(tags).trimmed();
        if (text.isEmpty())
            continue;
        // "Von Vorname Name" and the like is the byline, not the story.
        if (text.startsWith(QLatin1String("Von ")) && text.split(QLatin1Char(' ')).size() <= 4)
            continue;
        return text;
    }
    return {};
}

// Presence, not content, picks the source: a shareURL that is there but has empty text gives no
// link even beside a filled detailsweb. needsDetails then asks for the detail document, and
// mergeDetails can fill the empty field.
std::optional<QString> articleShareLink(const Json &article)
{
    const Json &share = jsonMember(article, "shareURL");
    const Json &web = jsonMember(article, "detailsweb");
    QString link;
    if (present(share))
        link = textForm(share);
    else if (present(web))
        link = textForm(web);
    if (link.isEmpty())
        return std::nullopt;
    return link;
}

std::optional<QString> articleImageUrl(const Json &article)
{
    // The check for an empty object is needed for the last line, which dereferences the first
    // entry.
    const Json &variants = jsonMember(jsonMember(article, "teaserImage"), "imageVariants");
    if (!variants.is_object() || variants.empty())
        return std::nullopt;
    for (const char *name : {"16x9-640", "16x9-512", "16x9-960", "16x9-384", "16x9-1280", "1x1-640", "1x1-432"}) {
        if (variants.contains(name))
            return textForm(variants.at(name));
    }
    // None of the preferred formats is there. The ordered JSON type keeps the order of the
    // document, so this is the first variant as it was sent.
    return textForm(variants.begin().value());
}

// Without a details address there is nothing to fetch, whatever else is missing. Otherwise one
// gap, the text or the link, is enough.
bool needsDetails(const Json &article)
{
    if (textOf(jsonMember(article, "details")).isEmpty())
        return false;
    return articleDescription(article).isEmpty() || !articleShareLink(article);
}

// Fills gaps only: a field whose text is not empty in the article wins over the one in the
// details. Both sides must be objects, as assigning by key to another kind of JSON value, such as
// an array, throws.
void mergeDetails(Json &article, const Json &details)
{
    if (!article.is_object() || !details.is_object())
        return;
    for (const char *key : {"content", "firstSentence", "shareURL", "detailsweb"}) {
        const Json &theirs = jsonMember(details, key);
        if (!present(theirs))
            continue;
        if (textOf(jsonMember(article, key)).isEmpty())
            article[key] = theirs;
    }
}

// All positions and sizes are fractions of the box, so the view scales with it. A square box
// counts as landscape. displayImage changes just the portrait title position; in landscape the
// text column stays where it is without a picture.
QVariantMap layoutFor(QSizeF box, bool displayImage)
{
    const qreal w = box.width();
    const qreal h = box.height();
    const bool landscape = w >= h;
    QVariantMap m;
    m[QStringLiteral("messageSize")] = 0.025 * w;
    m[QStringLiteral("cornerRight")] = 0.03 * w;
    m[QStringLiteral("cornerTop")] = (landscape ? 0.045 : 0.025) * h;
    m[QStringLiteral("cornerSize")] = 0.025 * w;
    m[QStringLiteral("cornerGap")] = 0.015 * w;
    m[QStringLiteral("imageRadius")] = landscape ? 2.0 : 0.0;
    if (landscape) {
        const qreal left = 0.01 * w;
        const qreal top = 0.3 * h;
        const qreal right = w - 0.03 * w;
        const qreal bottom = h - 0.04 * h;
        m[QStringLiteral("imageX")] = left;
        m[QStringLiteral("imageY")] = top;
        m[QStringLiteral("imageWidth")] = 0.42 * w;
        m[QStringLiteral("imageHeight")] = 0.33 * h;
        // For a box of 1920 by 1080, left is 19.2 and right 1862.4, so the text starts at 883.2
        // and is 1862.4 - 76.8 - 883.2 = 902.4 wide. The picture ends at 825.6, which leaves a gap
        // of 57.6.
        m[QStringLiteral("textX")] = left + 0.45 * w;
        m[QStringLiteral("textWidth")] = right - 0.04 * w - (left + 0.45 * w);
        m[QStringLiteral("titleY")] = top;
        m[QStringLiteral("titleSize")] = 0.038 * w;
        m[QStringLiteral("titleLineHeight")] = 1.05;
        m[QStringLiteral("titleLines")] = 2;
        m[QStringLiteral("textGap")] = 0.02 * h;
        m[QStringLiteral("textSize")] = 0.02 * w;
        m[QStringLiteral("textLineHeight")] = 1.35;
        m[QStringLiteral("textLinesLinked")] = 6;
        m[QStringLiteral("textLinesPlain")] = 6;
        m[QStringLiteral("textBottomLinked")] = bottom;
        m[QStringLiteral("textBottomPlain")] = bottom;
        m[QStringLiteral("qrSide")] = 0.1 * w;
        m[QStringLiteral("qrX")] = right - 0.1 * w;
        m[QStringLiteral("qrY")] = bottom - 0.1 * w;
    } else {
        const qreal left = 0.05 * w;
        const qreal top = 0.19 * h;
        const qreal bottom = h - 0.03 * h;
        m[QStringLiteral("imageX")] = left;
        m[QStringLiteral("imageY")] = top;
        m[QStringLiteral("imageWidth")] = w - 2 * left;
        m[QStringLiteral("imageHeight")] = 0.3 * h;
        m[QStringLiteral("textX")] = left;
        m[QStringLiteral("textWidth")] = w - 2 * left;
        // For 1080 by 1920 the title starts at 364.8 + 576 + 48 = 988.8 with a picture and moves
        // up to 412.8 without one.
        m[QStringLiteral("titleY")] = top + (displayImage ? 0.3 * h : 0.0) + 0.025 * h;
        m[QStringLiteral("titleSize")] = 0.07 * w;
        m[QStringLiteral("titleLineHeight")] = 1.1;
        m[QStringLiteral("titleLines")] = 3;
        m[QStringLiteral("textGap")] = 0.02 * h;
        m[QStringLiteral("textSize")] = 0.045 * w;
        m[QStringLiteral("textLineHeight")] = 1.35;
        m[QStringLiteral("textLinesLinked")] = 12;
        m[QStringLiteral("textLinesPlain")] = 18;
        // Linked text must end above the QR code. For 1080 by 1920, bottom is 1862.4 and the code
        // starts at 1646.4, so the text stops at 1608, a gap of 38.4. Changing the QR side means
        // changing it here too.
        m[QStringLiteral("textBottomLinked")] = bottom - 0.2 * w - 0.02 * h;
        m[QStringLiteral("textBottomPlain")] = bottom;
        m[QStringLiteral("qrSide")] = 0.2 * w;
        m[QStringLiteral("qrX")] = (w - 0.2 * w) / 2;
        m[QStringLiteral("qrY")] = bottom - 0.2 * w;
    }
    return m;
}

} // namespace tagesschau

// The client, the timers and their connections must exist before fetchNews is called at the end: a
// QCoro task starts running at once, and a query that fails early already uses the retry timer.
Tagesschau_NewsWidget::Tagesschau_NewsWidget(const Json &data, Clock *clock, QObject *parent)
    : QObject(parent), m_settings(jsonMember(data, "config"), jsonMember(data, "layoutConfig")),
      m_clock(clock ? clock : Clock::instance())
{
    m_client = WidgetGatewayQuery::makeClient();
    Json logged = Json::object();
    logged["config"] = m_settings.config();
    logged["layoutConfig"] = m_settings.layout();
    safePrint(QStringLiteral("Tagesschau settings: ") + textForm(logged), 3);

    m_rotationTimer = m_clock->createTimer(this);
    m_refreshTimer = m_clock->createTimer(this);
    m_retryTimer = m_clock->createTimer(this);
    m_retryTimer->setSingleShot(true);
    m_minuteTimer = m_clock->createTimer(this);
    m_minuteTimer->setSingleShot(true);
    connect(m_rotationTimer, &ClockTimer::timeout, this, [this] {
        if (m_articles.size() < 2)
            return;
        // Wraps to the start: with 5 articles, index 4 is followed by 0. The size check above
        // keeps a list of one from being redrawn and an empty one from a division by zero.
        m_currentIndex = (m_currentIndex + 1) % int(m_articles.size());
        showCurrent(true);
        Q_EMIT stateChanged();
    });
    connect(m_refreshTimer, &ClockTimer::timeout, this, [this] { fetchNews(); });
    connect(m_retryTimer, &ClockTimer::timeout, this, [this] {
        // Cleared before the fetch, because a fetch that fails at once sets a new due time that
        // must not be wiped afterwards.
        m_retryDueMs.reset();
        fetchNews();
    });
    connect(m_minuteTimer, &ClockTimer::timeout, this, &Tagesschau_NewsWidget::updateClock);
    updateClock();

    fetchNews();
    startRefreshTimer();
}

Tagesschau_NewsWidget::~Tagesschau_NewsWidget()
{
    // The token is cancelled before the client closes, so a coroutine that resumes during the
    // closing finds it cancelled and leaves without storing articles.
    m_token.cancel(QStringLiteral("Widget disposed"));
    // Closing the client ends its requests still running; their coroutines see the widget gone.
    m_client.reset();
}

QUrl Tagesschau_NewsWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Serverwidgets/TagesschauNewsView.qml"));
}

QString Tagesschau_NewsWidget::assetImagesDir()
{
    if (!g_assetImagesDir.isEmpty())
        return g_assetImagesDir;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/images"));
}

void Tagesschau_NewsWidget::setAssetImagesDir(const QString &dir)
{
    g_assetImagesDir = dir;
}

void Tagesschau_NewsWidget::setBoxSize(QSizeF size)
{
    if (size == m_box)
        return;
    m_box = size;
    Q_EMIT layoutChanged();
}

QUrl Tagesschau_NewsWidget::background() const
{
    const QString name = landscape() ? QStringLiteral("wildscaleBG.jpg") : QStringLiteral("portratBG.jpg");
    return QUrl::fromLocalFile(QDir(assetImagesDir()).filePath(name));
}

QVariantMap Tagesschau_NewsWidget::layout() const
{
    return tagesschau::layoutFor(m_box, m_settings.displayImage());
}

// Loading shows only until the first success; later refreshes run behind the articles already on
// screen. An empty list after a success gives the message, as does a failure before any success.
QString Tagesschau_NewsWidget::mode() const
{
    if (m_loading && !m_hasData)
        return QStringLiteral("loading");
    if (m_articles.empty())
        return QStringLiteral("message");
    return QStringLiteral("article");
}

QString Tagesschau_NewsWidget::message() const
{
    return m_errorText.isEmpty() ? QStringLiteral("No articles found") : m_errorText;
}

// Returns a copy, and first brings the index back to 0 when it lies past the end of the list.
std::optional<Json> Tagesschau_NewsWidget::currentArticle()
{
    if (m_articles.empty())
        return std::nullopt;
    if (m_currentIndex >= int(m_articles.size()))
        m_currentIndex = 0;
    return m_articles[size_t(m_currentIndex)];
}

QCoro::Task<> Tagesschau_NewsWidget::fetchNews()
{
    QPointer<Tagesschau_NewsWidget> self(this);
    m_loading = true;
    m_errorText.clear();
    Q_EMIT stateChanged();

    // The old query is cancelled first, then a fresh token replaces the cancelled one. The local
    // copy ties this run to its own query: m_token may belong to a newer one by the time the reply
    // arrives.
    m_token.cancel(QStringLiteral("New request initiated"));
    m_token = CancelToken();
    const CancelToken token = m_token;
    const Json parameters = tagesschau::buildRequestBody(m_settings);
    // The query lives in this frame: it must not go with the widget while its reply is awaited.
    WidgetGatewayQuery gateway(GatewayUser::tagesschau(), m_client.get());
    const GatewayResult result = co_await gateway.send(parameters, token);
    // The widget pointer is tested first, since no member may be touched once it is gone. A
    // cancelled query leaves m_loading alone, as the newer query that replaced it now owns that
    // state.
    if (!self || result.outcome == GatewayResult::Outcome::Cancelled || token.isCancelled()) {
        if (self)
            Q_EMIT queryFinished();
        co_return;
    }
    if (!result.ok()) {
        handleError(result.error);
        Q_EMIT queryFinished();
        co_return;
    }

    std::vector<Json> articles = tagesschau::articlesToShow(result.reply, m_settings);
    // The list is passed by reference and lives in this frame, which stays suspended until the
    // details are in. The articles on screen are not touched meanwhile.
    co_await hydrateMissingDetails(articles, token);
    if (!self)
        co_return;
    // A newer query took over while the details were read: its list is the one that counts.
    if (token.isCancelled()) {
        Q_EMIT queryFinished();
        co_return;
    }
    // List and index are set before startRotation and showCurrent, which read them. Resetting the
    // retry count gives the next outage its full number of retries.
    m_articles = std::move(articles);
    m_currentIndex = 0;
    m_loading = false;
    m_hasData = true;
    m_retryCount = 0;
    startRotation();
    showCurrent(true);
    if (!m_articles.empty())
        rendercounters::add(rendercounters::Counter::liveDataShown);
    Q_EMIT stateChanged();
    Q_EMIT queryFinished();
}

QCoro::Task<> Tagesschau_NewsWidget::hydrateMissingDetails(std::vector<Json> &articles, CancelToken token)
{
    QPointer<Tagesschau_NewsWidget> self(this);
    std::vector<size_t> wanted;
    for (size_t i = 0; i < articles.size(); ++i) {
        if (tagesschau::needsDetails(articles[i]))
            wanted.push_back(i);
    }
    // Works through the wanted indexes in slices: 7 of them with a wave of 3 would run as 3, 3 and
    // 1. The widget is checked before each slice because m_client is read from it.
    for (size_t start = 0; start < wanted.size(); start += tagesschau::kDetailWave) {
        if (!self || token.isCancelled())
            co_return;
        const size_t end = qMin(wanted.size(), start + tagesschau::kDetailWave);
        // The requests of one wave run together; the next wave waits for all of them.
        std::vector<QCoro::Task<std::optional<Json>>> wave;
        for (size_t k = start; k < end; ++k)
            wave.push_back(fetchDetail(m_client.get(), textOf(jsonMember(articles[wanted[k]], "details")), token));
        // Awaited in the order they were started, so wave[k - start] belongs to wanted[k]
        // whichever answer came first. A detail that failed leaves its article as it was.
        for (size_t k = start; k < end; ++k) {
            const std::optional<Json> details = co_await std::move(wave[k - start]);
            if (details)
                tagesschau::mergeDetails(articles[wanted[k]], *details);
        }
    }
}

// After an earlier success the error text stays empty and the old articles stay up; the failure
// then shows in the log alone.
void Tagesschau_NewsWidget::handleError(const QString &error)
{
    safePrint(QStringLiteral("❌ Tagesschau news failed: ") + error, 1);
    scheduleRetry();
    m_loading = false;
    if (!m_hasData)
        m_errorText = QStringLiteral("Unable to load Tagesschau news");
    Q_EMIT stateChanged();
}

// The wait grows by one step with each failure in a row: one step, then two, then three. Once
// kMaxRetries is reached no more retries are set, and the refresh timer is what tries again.
void Tagesschau_NewsWidget::scheduleRetry()
{
    if (m_retryCount >= kMaxRetries)
        return;
    ++m_retryCount;
    const qint64 delay = m_retryCount * kRetryStepMs;
    m_retryTimer->stop();
    m_retryTimer->start(delay);
    m_retryDueMs = m_clock->monotonicMs() + delay;
}

// Stopping first gives the first slide of a new list its full duration, and ends the rotation when
// fewer than two articles remain.
void Tagesschau_NewsWidget::startRotation()
{
    m_rotationTimer->stop();
    if (m_articles.size() >= 2)
        m_rotationTimer->start(qint64(m_settings.slideDuration()) * 1000);
}

void Tagesschau_NewsWidget::startRefreshTimer()
{
    m_refreshTimer->start(kRefreshMs);
}

// Two slide slots allow a cross-fade: the new slide goes into the other slot and the old one keeps
// its content while it fades out. An empty list resets m_shownIndex to -1, so the next article
// appears without a swap.
void Tagesschau_NewsWidget::showCurrent(bool fade)
{
    const std::optional<Json> article = currentArticle();
    if (!article) {
        m_shownIndex = -1;
        return;
    }
    QVariantMap slide;
    slide[QStringLiteral("title")] = textOf(jsonMember(*article, "title"));
    slide[QStringLiteral("text")] = tagesschau::articleDescription(*article);
    const std::optional<QString> link = tagesschau::articleShareLink(*article);
    slide[QStringLiteral("link")] = link.value_or(QString());
    slide[QStringLiteral("hasLink")] = link.has_value();
    // Pictures come only over http or https; any other address counts as no picture.
    const std::optional<QString> image = tagesschau::articleImageUrl(*article);
    const bool fetchable = image && HttpClient::isFetchableUrl(QUrl(*image));
    slide[QStringLiteral("image")] = fetchable ? QUrl(*image) : QUrl();
    slide[QStringLiteral("hasImage")] = fetchable;
    slide[QStringLiteral("index")] = m_currentIndex;
    // Going from article 0 to 1 with slot 0 in front turns the front to slot 1. The same index
    // again, as after a refresh during the first article, overwrites the front slot in place. The
    // swap must come before the write, or the outgoing slide would be lost.
    if (fade && m_shownIndex >= 0 && m_shownIndex != m_currentIndex)
        m_front = 1 - m_front;
    m_slides[m_front] = slide;
    m_shownIndex = m_currentIndex;
}

// Sets the texts and rearms its own single-shot timer, so one call from the constructor keeps the
// clock going.
void Tagesschau_NewsWidget::updateClock()
{
    const QDateTime now = m_clock->now();
    const QDate d = now.date();
    const QTime t = now.time();
    m_dateText = two(d.day()) + QLatin1Char('.') + two(d.month()) + QLatin1Char('.') + QString::number(d.year());
    m_timeText = two(t.hour()) + QLatin1Char(':') + two(t.minute());
    Q_EMIT clockChanged();
    // Again at the next minute boundary.
    const qint64 intoMinute = qint64(t.second()) * 1000 + t.msec();
    // Computed afresh from the current time, so delays do not add up: at 56.250 seconds into the
    // minute it waits 3750 ms. The wait lies between 1 and 60000 ms and is never zero.
    m_minuteTimer->start(60000 - intoMinute);
}
