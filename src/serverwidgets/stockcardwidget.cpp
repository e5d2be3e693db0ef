/*
 * Fetches stock quotes through a gateway query, once at construction and then on an hourly timer,
 * and offers them to the view as cards, texts and sizes. A reply that parses is stored together
 * with its fetch time; when a request fails, the stored reply goes through the same parser, so
 * live and cached data obey the same rules. Each fetch cancels the one before it through the
 * shared m_token. changed() tells the view to read the properties again, while refreshed() marks
 * the end of a fetch that was not cancelled.
 */
#include "serverwidgets/stockcardwidget.h"

#include <cmath>
#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/rendercounters.h"
#include "base/uncaughterrors.h"
#include "core/identitymanager.h"
#include "net/httpclient.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 kRefreshMs = 3600 * 1000;

// A text member, none when absent; any other kind fails the read.
std::optional<QString> textMember(const Json &object, const char *key)
{
    const Json &value = jsonMember(object, key);
    if (value.is_null())
        return std::nullopt;
    // The throw travels out of loadStocksFromData, so one numeric name or symbol makes the whole
    // reply count as broken.
    if (!value.is_string())
        throw std::runtime_error(std::string(key) + " is not a text");
    return QString::fromStdString(value.get<std::string>());
}

// Numbers are read from the value's text form, so "187.5" and 187.5 both count.
std::optional<double> numberMember(const Json &object, const char *key)
{
    const Json &value = jsonMember(object, key);
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    const double number = textForm(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// A missing or non-object entry just means no logo, but a url that is not a text still throws
// through textMember.
std::optional<QString> logoFor(const Json &logos, const QString &symbol)
{
    const Json &entry = jsonMember(logos, symbol.toStdString().c_str());
    if (!entry.is_object())
        return std::nullopt;
    return textMember(entry, "url");
}

// The logo is left unset because logos live in a separate object; the caller adds it.
StockData readQuote(const Json &quote, const QString &fallbackSymbol)
{
    StockData stock;
    stock.symbol = textMember(quote, "symbol").value_or(fallbackSymbol);
    stock.price = numberMember(quote, "close");
    stock.change = numberMember(quote, "change");
    stock.name = textMember(quote, "name");
    stock.currency = textMember(quote, "currency");
    return stock;
}

// With currency, price and change unset, the card shows "--" for both figures.
StockData unknownSymbol()
{
    StockData stock;
    stock.symbol = QStringLiteral("Unknown Symbol");
    stock.name = QStringLiteral("Unknown Symbol");
    return stock;
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

// Accepts two shapes of "quote": an object keyed by symbol, as in {"ABC": {...}, "XYZ": {...}}, or
// the fields of a single quote directly, as in {"symbol": "ABC", "close": "187.5"}. Throws when a
// part has the wrong kind, and the callers catch that.
std::vector<StockData> loadStocksFromData(const Json &data, const QStringList &stocks)
{
    const Json &quote = jsonMember(data, "quote");
    const Json &logos = jsonMember(data, "logos");
    if (!logos.is_null() && !logos.is_object())
        throw std::runtime_error("logos is not an object");
    std::vector<StockData> result;
    if (!quote.is_object())
        return result;
    // The first member's value alone decides the shape: an object means keyed by symbol, anything
    // else a single quote.
    if (!quote.empty() && quote.begin().value().is_object()) {
        // Walking the requested symbols rather than the reply keeps the configured order and gives
        // one card per request; entries nobody asked for are ignored.
        for (const QString &symbol : stocks) {
            const Json &entry = jsonMember(quote, symbol.toStdString().c_str());
            // One unknown symbol becomes a placeholder card, so the other stocks still show.
            if (entry.is_null() || readString(entry, "status") == QLatin1String("error")) {
                result.push_back(unknownSymbol());
                continue;
            }
            if (!entry.is_object())
                throw std::runtime_error("the quote of " + symbol.toStdString() + " is not an object");
            StockData stock = readQuote(entry, symbol);
            stock.logoUrl = logoFor(logos, symbol);
            result.push_back(std::move(stock));
        }
        return result;
    }
    StockData stock = readQuote(quote, stocks.isEmpty() ? QString() : stocks.first());
    if (const std::optional<QString> own = textMember(quote, "symbol"))
        stock.logoUrl = logoFor(logos, *own);
    result.push_back(std::move(stock));
    return result;
}

// Works on whole minutes: an offset of 19800 seconds is 330 minutes, hence 5 and 30, giving
// "GMT+5:30". Only the minutes are padded to two digits.
QString gmtOffset(const QDateTime &t)
{
    const int offsetMinutes = t.offsetFromUtc() / 60;
    const int hours = std::abs(offsetMinutes) / 60;
    const int minutes = std::abs(offsetMinutes) % 60;
    // The sign follows the whole offset: half an hour west of UTC is GMT-0:30, not GMT+0:30.
    return QStringLiteral("GMT") + (offsetMinutes < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
           QString::number(hours) + QLatin1Char(':') + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0'));
}

QString formatTimeWithGmt(const QDateTime &t)
{
    return t.time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + gmtOffset(t);
}

// Formats by US English rules whatever the system locale: " usd " with 1234.5 becomes "$1,234.50".
// A code that is not three Latin letters, or a failure in ICU, falls back to the bare "1234.50".
QString formatPrice(const QString &currency, double price)
{
    const QString code = currency.trimmed().toUpper();
    bool letters = code.size() == 3;
    for (const QChar c : code)
        letters = letters && c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    if (!letters)
        return twoDecimals(price);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createCurrencyInstance(icu::Locale("en", "US"), status));
    if (U_FAILURE(status) || !format)
        return twoDecimals(price);
    // The three reads are in range because the letters check demanded a size of 3. ICU expects the
    // code to end in a null, hence the fourth element.
    const char16_t iso[4] = {char16_t(code.at(0).unicode()), char16_t(code.at(1).unicode()),
                             char16_t(code.at(2).unicode()), 0};
    format->setCurrency(iso, status);
    if (U_FAILURE(status))
        return twoDecimals(price);
    icu::UnicodeString out;
    format->format(price, out);
    // The ICU buffer need not be null-terminated, so the length is passed along; QString copies
    // the characters before out is destroyed.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

QString stockPriceText(const StockData &stock, bool currencySymbol)
{
    if (currencySymbol && stock.currency)
        return formatPrice(*stock.currency, stock.price.value_or(0));
    return stock.price ? twoDecimals(*stock.price) : QStringLiteral("--");
}

// Only the plus is added by hand, as a negative number brings its own minus. Zero counts as a rise
// and gets the plus too.
QString stockChangeText(const StockData &stock)
{
    if (!stock.change)
        return QStringLiteral("--");
    return (*stock.change >= 0 ? QStringLiteral("+") : QString()) + twoDecimals(*stock.change) + QLatin1Char('%');
}

// Red is for a change below zero only; a missing change gets the same green as a rise.
QColor stockBadgeColour(const StockData &stock)
{
    return stock.change && *stock.change < 0 ? QColor(0xF4, 0x43, 0x36) : QColor(0x4C, 0xAF, 0x50);
}

StockCardWidget::StockCardWidget(StockCardInputs inputs, GatewayUser user, Clock *clock, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_clock(clock ? clock : Clock::instance()),
      m_client(WidgetGatewayQuery::makeClient()), m_query(std::move(user), m_client.get())
{
    m_refreshTimer = m_clock->createTimer(this);
    connect(m_refreshTimer, &ClockTimer::timeout, this,
            [this] { UncaughtErrors::runDetached(fetchStockServerData()); });
    // The first fetch does not wait for a tick. QCoro tasks start running at once, so with an
    // empty stock list its signals are emitted before a caller can connect to them.
    UncaughtErrors::runDetached(fetchStockServerData());
    m_refreshTimer->start(kRefreshMs);
}

// A fetch may still be suspended at this point; cancelling tells it that nobody needs the reply.
StockCardWidget::~StockCardWidget()
{
    if (m_token)
        m_token->cancel(QStringLiteral("stock view removed"));
}

QUrl StockCardWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Serverwidgets/StockCardView.qml"));
}

// Display options show at once, but nothing is fetched here: a changed symbol list is first
// requested by the next timer tick.
void StockCardWidget::setInputs(const StockCardInputs &inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = inputs;
    Q_EMIT changed();
}

void StockCardWidget::setViewSize(const QSizeF &size)
{
    if (size == m_size)
        return;
    m_size = size;
    Q_EMIT changed();
}

QCoro::Task<> StockCardWidget::fetchStockServerData()
{
    safePrint(QStringLiteral("Fetching stock data for symbols: ") + QLatin1Char('[') +
                  m_inputs.stocks.join(QStringLiteral(", ")) + QLatin1Char(']'),
              3);
    // The old token must be cancelled before it is replaced, or an earlier request could still
    // deliver its reply over a newer one.
    if (m_token)
        m_token->cancel(QStringLiteral("a newer refresh"));
    const CancelToken token;
    m_token = token;
    // Copied because setInputs may change m_inputs during the wait below, and the reply has to be
    // matched with the symbols that were sent.
    const QStringList stocks = m_inputs.stocks;
    if (stocks.isEmpty()) {
        m_quotes.clear();
        m_loading = false;
        m_error.clear();
        Q_EMIT changed();
        Q_EMIT refreshed();
        co_return;
    }
    if (!WidgetGatewayQuery::address(m_query.user())) {
        // Nothing is sent; what shows stays until a later tick.
        Q_EMIT refreshed();
        co_return;
    }
    // m_quotes is kept while loading, so the cards of the previous fetch remain available.
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();

    Json parameters = Json::object();
    parameters["symbols"] = toJson(stocks.join(QLatin1Char(',')));
    parameters["includeLogos"] = "true";
    // The widget can be destroyed while the coroutine is suspended. self has to be tested before
    // any member is touched after the wait.
    const QPointer<StockCardWidget> self(this);
    const GatewayResult result = co_await m_query.send(std::move(parameters), token);
    // A cancelled fetch leaves state and signals alone, since a newer fetch or the destructor has
    // taken over.
    if (!self || result.outcome == GatewayResult::Outcome::Cancelled)
        co_return;
    if (result.outcome == GatewayResult::Outcome::NoAddress) {
        Q_EMIT refreshed();
        co_return;
    }
    if (result.outcome == GatewayResult::Outcome::Failed) {
        // Every path through loadFromCache emits changed(), so only refreshed() is left to send.
        loadFromCache();
        Q_EMIT refreshed();
        co_return;
    }
    const Json &data = jsonMember(result.reply, "data");
    try {
        if (!data.is_object())
            throw std::runtime_error("the reply has no data object");
        std::vector<StockData> quotes = loadStocksFromData(data, stocks);
        // Only a reply that reads replaces the cache: a broken one must not cost the last good cards.
        const QDateTime now = m_clock->now();
        IdentityManager &identity = IdentityManager::instance();
        identity.save_WidgetDesign(m_inputs.cacheKey, data);
        // The time has its own key, so the cached value stays the bare data object that
        // loadStocksFromData can read back.
        identity.save_WidgetDesign(fetchTimeKey(), Json{{"fetchedAt", now.toMSecsSinceEpoch()}});
        m_quotes = std::move(quotes);
        m_updateTime = now;
        m_loading = false;
        m_error.clear();
        rendercounters::add(rendercounters::Counter::liveDataShown);
    } catch (const std::exception &error) {
        // A reply that arrived but does not parse shows the error; the cache is used only when the
        // request itself failed.
        safePrint(QStringLiteral("❌ Stock error: ") + QString::fromUtf8(error.what()), 1);
        showError();
    }
    Q_EMIT changed();
    Q_EMIT refreshed();
}

void StockCardWidget::loadFromCache()
{
    IdentityManager &identity = IdentityManager::instance();
    QString problem;
    const std::optional<Json> cached = identity.get_WidgetDesign(m_inputs.cacheKey, &problem);
    if (!problem.isEmpty()) {
        safePrint(QStringLiteral("❌ Failed to load stock cache: ") + problem, 1);
        showError();
        return;
    }
    if (!cached) {
        showError();
        return;
    }
    try {
        // Parsed into a local first, so a throw leaves m_quotes as it was.
        std::vector<StockData> quotes = loadStocksFromData(*cached, m_inputs.stocks);
        safePrint(QStringLiteral("📦 Stock data loaded from cache"), 3);
        m_quotes = std::move(quotes);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Failed to load stock cache: ") + QString::fromUtf8(error.what()), 1);
        showError();
        return;
    }
    // The cards are as old as the fetch that brought them; without its time they claim none.
    const std::optional<Json> stamp = identity.get_WidgetDesign(fetchTimeKey());
    // -1 stands for no known time, which keeps 0 usable as a real timestamp.
    const qint64 fetchedAt = stamp ? readInt64(*stamp, "fetchedAt", -1) : -1;
    if (fetchedAt >= 0)
        m_updateTime = QDateTime::fromMSecsSinceEpoch(fetchedAt);
    else
        m_updateTime.reset();
    m_loading = false;
    m_error.clear();
    rendercounters::add(rendercounters::Counter::liveDataShown);
    Q_EMIT changed();
}

// Leaves m_quotes and m_updateTime untouched; the error text and the end of loading are all that
// change.
void StockCardWidget::showError()
{
    m_error = QStringLiteral("Failed to load stock data");
    m_loading = false;
    Q_EMIT changed();
}

QString StockCardWidget::updatedText() const
{
    if (!m_inputs.displayTime || !m_updateTime)
        return QString();
    return QStringLiteral("Updated: ") + formatTimeWithGmt(*m_updateTime);
}

// Rebuilt on each read. Absent names and logos become empty values, so each card has the same
// keys.
QVariantList StockCardWidget::cards() const
{
    QVariantList list;
    for (const StockData &stock : m_quotes) {
        QVariantMap card;
        card.insert(QStringLiteral("symbol"), stock.symbol);
        card.insert(QStringLiteral("name"), stock.name.value_or(QString()));
        card.insert(QStringLiteral("price"), stockPriceText(stock, m_inputs.displayCurrencySymbol));
        card.insert(QStringLiteral("change"), stockChangeText(stock));
        card.insert(QStringLiteral("badge"), stockBadgeColour(stock));
        // Logos are pictures named by the reply: only http and https ones are fetched.
        const QUrl logo(stock.logoUrl.value_or(QString()));
        const bool fetchable =
            m_inputs.displayLogo && stock.logoUrl && !stock.logoUrl->isEmpty() && HttpClient::isFetchableUrl(logo);
        card.insert(QStringLiteral("logo"), fetchable ? logo : QUrl());
        list.append(card);
    }
    return list;
}

// Sizes are fractions of the view, mostly of its height in portrait and its width in landscape: at
// 1920 by 1080 the title is 0.025 * 1920 = 48.
QVariantMap StockCardWidget::metrics() const
{
    const double w = m_size.width();
    const double h = m_size.height();
    const bool p = portrait();
    QVariantMap m;
    m.insert(QStringLiteral("gap"), p ? 0.15 * h : 0.1 * h);
    m.insert(QStringLiteral("title"), p ? 0.0397 * h : 0.025 * w);
    m.insert(QStringLiteral("symbol"), p ? 0.0169 * h : 0.015 * w);
    m.insert(QStringLiteral("price"), p ? 0.0153 * h : 0.013 * w);
    m.insert(QStringLiteral("small"), p ? 0.0136 * h : 0.01 * w);
    m.insert(QStringLiteral("logoWidth"), p ? 0.06 * w : 0.036 * w);
    m.insert(QStringLiteral("logoHeight"), p ? 0.045 * h : 0.08 * h);
    // The number of quotes matters only in portrait: at a width of 1080 a lone card takes 432,
    // several take 648 each.
    m.insert(QStringLiteral("card"), !p ? 0.42 * w : m_quotes.size() == 1 ? 0.4 * w : 0.6 * w);
    // The error view's icon and text.
    m.insert(QStringLiteral("errorIcon"), h > w ? 0.12 * h : 0.08 * w);
    m.insert(QStringLiteral("errorText"), h > w ? 0.7 * 0.035 * h : 0.7 * 0.025 * w);
    return m;
}

// The single arg() call fills both %1 places, so the curve and the axes share the text colour.
// name() gives "#rrggbb", without any alpha.
QString StockCardWidget::chartIcon() const
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' width='24' height='24'>"
                          "<polyline points='3,17 9,11 13,15 21,7' fill='none' stroke='%1' stroke-width='2'/>"
                          "<polyline points='3,3 3,21 21,21' fill='none' stroke='%1' stroke-width='2'/></svg>")
        .arg(m_inputs.textColor.name());
}
