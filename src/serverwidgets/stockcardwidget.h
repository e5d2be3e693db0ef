#pragma once

#include <QColor>
#include <QDateTime>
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
#include "serverwidgets/widgetgateway.h"

class Clock;
class ClockTimer;
class HttpClient;

// One quote as a card shows it.
struct StockData {
    QString symbol;
    std::optional<double> price;
    std::optional<double> change;
    std::optional<QString> logoUrl;
    std::optional<QString> name;
    std::optional<QString> currency;

    bool operator==(const StockData &) const = default;
};

struct StockCardInputs {
    QString title;
    QStringList stocks;
    bool displayTitle = true;
    bool displayTime = true;
    bool displayLogo = true;
    bool displayCurrencySymbol = true;
    bool displayChangeValue = true;
    QColor textColor = Qt::white;
    QColor backgroundColor = Qt::black;
    // Where the last good reply is kept in the preference store.
    QString cacheKey;

    bool operator==(const StockCardInputs &) const = default;
};

// The quotes of a reply's `data` for the symbols asked, in their order; throws std::runtime_error when a
// member has the wrong kind.
std::vector<StockData> loadStocksFromData(const nlohmann::ordered_json &data, const QStringList &stocks);
// "HH:mm:ss GMT+h:mm" of the local time t.
QString formatTimeWithGmt(const QDateTime &t);
QString gmtOffset(const QDateTime &t);
// The price in the en_US currency format of the ISO code; two decimals when the code is unusable.
QString formatPrice(const QString &currency, double price);
// What a card reads for its price and its change badge.
QString stockPriceText(const StockData &stock, bool currencySymbol);
QString stockChangeText(const StockData &stock);
QColor stockBadgeColour(const StockData &stock);

// The stock cards: quotes fetched through the gateway at start and every hour, the last good reply
// kept in the preference store for outages, and everything its view draws.
class StockCardWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool portrait READ portrait NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool showTitle READ showTitle NOTIFY changed)
    Q_PROPERTY(QString updatedText READ updatedText NOTIFY changed)
    Q_PROPERTY(bool showLogo READ showLogo NOTIFY changed)
    Q_PROPERTY(bool showChange READ showChange NOTIFY changed)
    Q_PROPERTY(bool columnCard READ columnCard NOTIFY changed)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY changed)
    // The line-chart icon of the empty panel and the error view, in the text colour.
    Q_PROPERTY(QString chartIcon READ chartIcon NOTIFY changed)
public:
    // nullptr clock: Clock::instance().
    explicit StockCardWidget(StockCardInputs inputs, GatewayUser user = GatewayUser::stock(), Clock *clock = nullptr,
                             QObject *parent = nullptr);
    ~StockCardWidget() override;

    static QUrl component();
    // A rebuild: flags, colours and size at once, the symbols at the next refresh.
    void setInputs(const StockCardInputs &inputs);
    const StockCardInputs &inputs() const { return m_inputs; }

    // One refresh; runs to its end (a cancelled one has no effect).
    QCoro::Task<> fetchStockServerData();

    QSizeF viewSize() const { return m_size; }
    void setViewSize(const QSizeF &size);
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }
    bool portrait() const { return m_size.width() < m_size.height(); }
    QString title() const { return m_inputs.title; }
    bool showTitle() const { return m_inputs.displayTitle; }
    QString updatedText() const;
    bool showLogo() const { return m_inputs.displayLogo; }
    bool showChange() const { return m_inputs.displayChangeValue; }
    bool columnCard() const { return portrait() && m_quotes.size() == 1; }
    QVariantList cards() const;
    QVariantMap metrics() const;
    QColor textColor() const { return m_inputs.textColor; }
    QColor backgroundColor() const { return m_inputs.backgroundColor; }
    QString chartIcon() const;
    const std::vector<StockData> &quotes() const { return m_quotes; }
    std::optional<QDateTime> updateTime() const { return m_updateTime; }

Q_SIGNALS:
    void changed();
    // A refresh ended (with data, the cache, an error, or nothing sent).
    void refreshed();

private:
    // The fetch time of the cached reply is kept beside it.
    QString fetchTimeKey() const { return m_inputs.cacheKey + QStringLiteral("_fetchedAt"); }
    void loadFromCache();
    void showError();

    StockCardInputs m_inputs;
    QPointer<Clock> m_clock;
    std::unique_ptr<HttpClient> m_client;
    WidgetGatewayQuery m_query;
    std::optional<CancelToken> m_token;
    ClockTimer *m_refreshTimer = nullptr;
    QSizeF m_size;
    std::vector<StockData> m_quotes;
    std::optional<QDateTime> m_updateTime;
    bool m_loading = true;
    QString m_error;
};
