#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

#include "catalogue/catalogmodels.h"

class Clock;
class ClockTimer;

namespace catalog {

// One option as a card writes it: the label part (with its trailing blank, or empty) drawn in the
// leader colour, then the amount part, one isolated left-to-right run with the symbol.
struct PriceText {
    QString label;
    QString amount;
};

enum class PriceStyle {
    withImages, // with-images cards and image-grid tiles: unlabelled options numbered from 1, a lone one unlabelled
    textOnly,   // text-only cards: only real labels
    gridHero,   // the image-grid hero: only real labels, a lone one unlabelled
};

// The texts of every option in order.
std::vector<PriceText> priceTexts(const ProductPrice &price, const CatalogCurrency &currency, PriceStyle style);

// A rotating card's period: max(2, round(timeOnEachPage / options)) seconds, in ms and held at the
// timer's range.
qint64 priceRotationPeriodMs(qint64 timeOnEachPage, qsizetype optionCount);

// The option a card shows while its prices take turns, and the timer that turns them.
class PriceRotationController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(bool rotating READ rotating NOTIFY rotatingChanged)
public:
    explicit PriceRotationController(Clock *clock = nullptr, QObject *parent = nullptr);
    ~PriceRotationController() override;

    // The card's item and rotation settings, first on creation and then on every update. An
    // update with the same option count, page time and rotation answer changes nothing; any other
    // returns to the first option and starts again with the new period.
    void setItem(const ProductItem &item, const RotationConfig &rotation);
    // The card left the screen: no tick runs any more.
    void dispose();

    int index() const { return m_index; }
    bool rotating() const { return m_rotates; }
    // The timer's period while rotating, else 0.
    qint64 periodMs() const;

Q_SIGNALS:
    void indexChanged();
    void rotatingChanged();

private:
    void startTimer();
    void setIndex(int index);

    QPointer<Clock> m_clock;
    QPointer<ClockTimer> m_timer;
    bool m_configured = false;
    bool m_disposed = false;
    bool m_rotates = false;
    qsizetype m_optionCount = 0;
    qint64 m_timeOnEachPage = 0;
    int m_index = 0;
};

} // namespace catalog
