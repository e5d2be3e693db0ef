/*
 * Turns prices into display text and decides which option of a rotating card is on show.
 * RotationConfig::rotates answers whether a card turns, and PriceRotationController keeps that
 * answer with the option count and page time, from which the timer's period follows. Each tick
 * moves the index on by one and wraps at the last option. The controller keeps no item, only these
 * settings, so the texts come separately from priceTexts.
 */
#include "catalogue/catalogprice.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "catalogue/catalogtimers.h"

namespace catalog {

namespace {

// Wrapped around a price, these keep symbol and digits in left-to-right order even within
// right-to-left text.
const QChar kLeftToRightIsolate(0x2066);
const QChar kPopDirectionalIsolate(0x2069);

} // namespace

QString CatalogCurrency::formatAmount(double amount)
{
    // Our readers never give a non-finite amount; a price must not print "nan" even so.
    if (!std::isfinite(amount) || amount == 0)
        return QStringLiteral("0");
    // Whole amounts carry no decimals, others two: 5 gives "5" and 4.5 gives "4.50".
    return QString::number(amount, 'f', amount == std::trunc(amount) ? 0 : 2);
}

QString CatalogCurrency::format(double amount) const
{
    return kLeftToRightIsolate + currencySymbol + formatAmount(amount) + kPopDirectionalIsolate;
}

bool RotationConfig::rotates(const ProductItem &item) const
{
    // Four or more options always rotate and a lone one never does; with two or three the item's
    // own setting wins over the general one.
    const auto n = item.price.options.size();
    if (n >= 4)
        return true;
    if (n <= 1)
        return false;
    return item.autoSplit.value_or(autoSplit);
}

std::vector<PriceText> priceTexts(const ProductPrice &price, const CatalogCurrency &currency, PriceStyle style)
{
    std::vector<PriceText> out;
    const bool single = price.isSingle();
    for (std::size_t i = 0; i < price.options.size(); ++i) {
        const PriceOption &o = price.options[i];
        PriceText t;
        t.amount = currency.format(o.price);
        // A lone price is the amount alone, except on a text-only card.
        const bool labelled = !single || style == PriceStyle::textOnly;
        // Only this style numbers an option without a label: the second of two becomes "2 " before
        // its amount.
        if (labelled && style == PriceStyle::withImages)
            t.label = o.label.value_or(QString::number(i + 1)) + u' ';
        else if (labelled && o.label)
            t.label = *o.label + u' ';
        out.push_back(std::move(t));
    }
    return out;
}

qint64 priceRotationPeriodMs(qint64 timeOnEachPage, qsizetype optionCount)
{
    // Page time is in seconds: 10 over 4 options is 2.5, rounded to 3; over 8 it is 1.25, raised
    // to the minimum of 2. A count of 0 divides by 1.
    const double share = static_cast<double>(timeOnEachPage) / static_cast<double>(std::max<qsizetype>(1, optionCount));
    const double seconds = std::max(2.0, std::round(share));
    // The limit is tested on the double, before the cast, since a huge value would not fit the
    // integer.
    if (seconds > static_cast<double>(kMaxTimerMs / 1000))
        return kMaxTimerMs;
    return secondsToTimerMs(static_cast<qint64>(seconds));
}

PriceRotationController::PriceRotationController(Clock *clock, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : Clock::instance())
{
}

PriceRotationController::~PriceRotationController() = default;

void PriceRotationController::setItem(const ProductItem &item, const RotationConfig &rotation)
{
    const qsizetype count = static_cast<qsizetype>(item.price.options.size());
    const bool rotates = rotation.rotates(item);
    if (m_disposed)
        return;
    // Prices and labels are not compared, so a changed price alone leaves the shown option and the
    // running timer as they are.
    if (m_configured && count == m_optionCount && rotation.timeOnEachPage == m_timeOnEachPage && rotates == m_rotates)
        return;
    m_configured = true;
    if (m_timer)
        m_timer->stop();
    // Count and page time are stored before startTimer, because periodMs reads them.
    m_optionCount = count;
    m_timeOnEachPage = rotation.timeOnEachPage;
    setIndex(0);
    if (rotates != m_rotates) {
        m_rotates = rotates;
        Q_EMIT rotatingChanged();
    }
    if (m_rotates)
        startTimer();
}

void PriceRotationController::dispose()
{
    // This is final: a later setItem returns early, and the index keeps its last value.
    m_disposed = true;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = nullptr;
}

qint64 PriceRotationController::periodMs() const
{
    return m_rotates ? priceRotationPeriodMs(m_timeOnEachPage, m_optionCount) : 0;
}

void PriceRotationController::startTimer()
{
    if (!m_clock)
        return;
    // One timer serves every restart and is connected only here; connecting again on each start
    // would advance several options per tick. The slot reads m_optionCount at the tick, so with 4
    // options index 3 goes to 0.
    if (!m_timer) {
        m_timer = m_clock->createTimer(this);
        connect(m_timer, &ClockTimer::timeout, this,
                [this] { setIndex(static_cast<int>((m_index + 1) % std::max<qsizetype>(1, m_optionCount))); });
    }
    m_timer->start(periodMs());
}

void PriceRotationController::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    Q_EMIT indexChanged();
}

} // namespace catalog
