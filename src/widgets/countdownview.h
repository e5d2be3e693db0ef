#pragma once

#include <QColor>
#include <QDateTime>
#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "widgets/countdownconfig.h"

class Clock;
class ClockTimer;
class SecondTicker;

// One displayed unit of a counter.
struct CounterUnit {
    QString text;
    QString label;
};

// The units a duration shows: those switched on, each counting only up to the next larger one shown
// (with hours off, the minutes count the days too); with all off a single SECONDS unit of 0.
std::vector<CounterUnit> counterUnits(qint64 shownMs, const CountdownWidget &widget);
// A countdown without a target runs to the next 1 January, 00:00 local time.
QDateTime countdownDefaultTarget(const QDateTime &now);
// "● UNTIL FRI, MAR 7, 2025, 09:05 AM"
QString counterTargetLine(const QDateTime &target);

// Sizes of a running counter in a box, all following the panel size.
struct CounterLayout {
    double marginH = 0;
    double marginV = 0;
    double panel = 0;
    double gap = 0;
    std::vector<double> widths;
    double digitFont = 0;
    double labelFont = 0;
    double labelGap = 0;
    double titleFont = 0;
    double subtitleFont = 0;
    double badgeFont = 0;
    double targetFont = 0;
    double finishedFont = 0;
};
CounterLayout counterLayout(const QSizeF &size, const std::vector<CounterUnit> &units);

struct ConfettiParticle {
    double x = 0;
    QColor colour;
    double speed = 0;
    double phase = 0;
};

// The live counter: a one-second tick on the player's clock works out what to show, ends a run once
// (calling onFinished before any confetti), and hands its view texts, colours and sizes.
class CountdownWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)
    Q_PROPERTY(QString finishedMessage READ finishedMessage NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    // The badge's capsule: corner radius, paddings, dot and the space after it.
    Q_PROPERTY(QVariantList badgeBox READ badgeBox NOTIFY changed)
    // A flip panel's cards: width, height and the space between them.
    Q_PROPERTY(QVariantList flipCard READ flipCard NOTIFY changed)
    Q_PROPERTY(QColor badgeColor READ badgeColor NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QColor titleColor READ titleColor NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QColor subtitleColor READ subtitleColor NOTIFY changed)
    Q_PROPERTY(QString targetLine READ targetLine NOTIFY changed)
    Q_PROPERTY(QColor targetColor READ targetColor NOTIFY changed)
    Q_PROPERTY(int unitCount READ unitCount NOTIFY changed)
    Q_PROPERTY(QStringList unitTexts READ unitTexts NOTIFY changed)
    Q_PROPERTY(QStringList unitLabels READ unitLabels NOTIFY changed)
    Q_PROPERTY(QVariantList unitWidths READ unitWidths NOTIFY changed)
    Q_PROPERTY(int style READ style NOTIFY changed)
    Q_PROPERTY(bool showUnitLabels READ showUnitLabels NOTIFY changed)
    Q_PROPERTY(QColor numbersColor READ numbersColor NOTIFY changed)
    Q_PROPERTY(QColor labelColor READ labelColor NOTIFY changed)
    Q_PROPERTY(qreal panelRadius READ panelRadius NOTIFY changed)
    Q_PROPERTY(QColor panelFill READ panelFill NOTIFY changed)
    Q_PROPERTY(QColor panelOutline READ panelOutline NOTIFY changed)
    Q_PROPERTY(qreal panelPadding READ panelPadding NOTIFY changed)
    Q_PROPERTY(qreal blurSigma READ blurSigma NOTIFY changed)
    Q_PROPERTY(qreal labelSpacing READ labelSpacing NOTIFY changed)
    Q_PROPERTY(int labelWeight READ labelWeight NOTIFY changed)
    // Sizes: margins, panel size and gap, fonts, and the column's spaces.
    Q_PROPERTY(qreal marginH READ marginH NOTIFY changed)
    Q_PROPERTY(qreal marginV READ marginV NOTIFY changed)
    Q_PROPERTY(qreal panelSize READ panelSize NOTIFY changed)
    Q_PROPERTY(qreal panelGap READ panelGap NOTIFY changed)
    Q_PROPERTY(qreal digitFont READ digitFont NOTIFY changed)
    Q_PROPERTY(qreal labelFont READ labelFont NOTIFY changed)
    Q_PROPERTY(qreal labelGap READ labelGap NOTIFY changed)
    Q_PROPERTY(qreal titleFont READ titleFont NOTIFY changed)
    Q_PROPERTY(qreal subtitleFont READ subtitleFont NOTIFY changed)
    Q_PROPERTY(qreal badgeFont READ badgeFont NOTIFY changed)
    Q_PROPERTY(qreal targetFont READ targetFont NOTIFY changed)
    Q_PROPERTY(qreal finishedFont READ finishedFont NOTIFY changed)
    Q_PROPERTY(qreal badgeSpace READ badgeSpace NOTIFY changed)
    Q_PROPERTY(qreal titleSpace READ titleSpace NOTIFY changed)
    Q_PROPERTY(qreal subtitleSpace READ subtitleSpace NOTIFY changed)
    Q_PROPERTY(qreal targetSpace READ targetSpace NOTIFY changed)
    // Background: 0 gradient, 1 solid, 2 image.
    Q_PROPERTY(int backgroundType READ backgroundType NOTIFY changed)
    Q_PROPERTY(QColor gradientFirst READ gradientFirst NOTIFY changed)
    Q_PROPERTY(QColor gradientSecond READ gradientSecond NOTIFY changed)
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY changed)
    Q_PROPERTY(bool imageContain READ imageContain NOTIFY changed)
    Q_PROPERTY(bool tintShown READ tintShown NOTIFY changed)
    Q_PROPERTY(QColor tintColor READ tintColor NOTIFY changed)
    Q_PROPERTY(bool confettiShown READ confettiShown NOTIFY changed)
    Q_PROPERTY(qreal confettiProgress READ confettiProgress NOTIFY confettiChanged)
public:
    // nullptr clock: Clock::instance().
    explicit CountdownWidgetState(CountdownWidget widget, Clock *clock = nullptr, QObject *parent = nullptr);
    ~CountdownWidgetState() override;

    static QUrl component();
    // A new description from the same builder and key.
    void update(CountdownWidget next);
    const CountdownWidget &widget() const { return m_widget; }
    qint64 shownMs() const { return m_shownMs; }
    std::optional<QDateTime> countUpAnchor() const { return m_countUpAnchor; }
    const std::vector<ConfettiParticle> &particles() const { return m_particles; }
    bool timerActive() const;

    QSizeF viewSize() const { return m_size; }
    void setViewSize(const QSizeF &size);
    bool finished() const { return m_finished; }
    QString finishedMessage() const { return m_widget.finishedMessage; }
    QString badgeText() const;
    QVariantList badgeBox() const;
    QVariantList flipCard() const;
    QColor badgeColor() const { return m_widget.badgeColor.value_or(QColor(Qt::white)); }
    QString title() const { return m_widget.counterTitle; }
    QColor titleColor() const { return m_widget.titleColor; }
    QString subtitle() const { return m_widget.counterSubtitle; }
    QColor subtitleColor() const;
    QString targetLine() const;
    QColor targetColor() const { return m_widget.dateLabelColor.value_or(QColor(Qt::white)); }
    int unitCount() const { return int(m_units.size()); }
    QStringList unitTexts() const;
    QStringList unitLabels() const;
    QVariantList unitWidths() const;
    int style() const { return int(m_widget.counterStyle); }
    bool showUnitLabels() const { return m_widget.showUnitLabels; }
    QColor numbersColor() const { return m_widget.numbersColor; }
    QColor labelColor() const;
    qreal panelRadius() const;
    QColor panelFill() const;
    QColor panelOutline() const;
    qreal panelPadding() const;
    qreal blurSigma() const;
    qreal labelSpacing() const;
    int labelWeight() const;
    qreal marginH() const { return m_layout.marginH; }
    qreal marginV() const { return m_layout.marginV; }
    qreal panelSize() const { return m_layout.panel; }
    qreal panelGap() const { return m_layout.gap; }
    qreal digitFont() const { return m_layout.digitFont; }
    qreal labelFont() const { return m_layout.labelFont; }
    qreal labelGap() const { return m_layout.labelGap; }
    qreal titleFont() const { return m_layout.titleFont; }
    qreal subtitleFont() const { return m_layout.subtitleFont; }
    qreal badgeFont() const { return m_layout.badgeFont; }
    qreal targetFont() const { return m_layout.targetFont; }
    qreal finishedFont() const { return m_layout.finishedFont; }
    qreal badgeSpace() const;
    qreal titleSpace() const;
    qreal subtitleSpace() const;
    qreal targetSpace() const;
    int backgroundType() const { return int(m_widget.animatedBackgroundType); }
    QColor gradientFirst() const;
    QColor gradientSecond() const;
    QUrl imageSource() const;
    bool imageContain() const { return m_widget.animatedBackgroundFit == ImageFit::contain; }
    bool tintShown() const;
    QColor tintColor() const;
    bool confettiShown() const { return m_finished && m_widget.confettiOnComplete; }
    qreal confettiProgress() const { return m_confettiProgress; }

Q_SIGNALS:
    void changed();
    void confettiChanged();

private:
    void startTimer();
    void tick();
    void finish();
    void launchConfetti();
    void confettiStep();
    void anchorCountUp();
    void relayout();
    QDateTime target(const QDateTime &now) const;

    CountdownWidget m_widget;
    QPointer<Clock> m_clock;
    SecondTicker *m_timer = nullptr;
    ClockTimer *m_confettiTimer = nullptr;
    qint64 m_shownMs = 0;
    bool m_finished = false;
    std::optional<QDateTime> m_countUpAnchor;
    std::vector<CounterUnit> m_units;
    QSizeF m_size;
    CounterLayout m_layout;
    std::vector<ConfettiParticle> m_particles;
    qint64 m_confettiStart = 0;
    qreal m_confettiProgress = 0;
};

// One character of a flip panel: a change of character turns the old top half down and the new
// bottom half in over 450 ms on the player's clock; the turns are matrices for the view.
class FlipDigitCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString character READ character WRITE setCharacter NOTIFY characterChanged)
    Q_PROPERTY(qreal cardWidth MEMBER m_width NOTIFY geometryChanged)
    Q_PROPERTY(qreal cardHeight MEMBER m_height NOTIFY geometryChanged)
    Q_PROPERTY(QString current READ current NOTIFY characterChanged)
    Q_PROPERTY(QString previous READ previous NOTIFY characterChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool firstHalf READ firstHalf NOTIFY progressChanged)
    Q_PROPERTY(QMatrix4x4 topTurn READ topTurn NOTIFY progressChanged)
    Q_PROPERTY(QMatrix4x4 bottomTurn READ bottomTurn NOTIFY progressChanged)
public:
    static constexpr int kTurnMs = 450;

    explicit FlipDigitCard(QObject *parent = nullptr);
    // Tests: the clock the turn runs on (Clock::instance() otherwise).
    static void setClockForTests(Clock *clock);

    QString character() const { return m_current; }
    void setCharacter(const QString &character);
    QString current() const { return m_current; }
    QString previous() const { return m_previous; }
    qreal progress() const { return m_progress; }
    bool firstHalf() const { return m_progress < 0.5; }
    bool turning() const { return m_progress < 1.0; }
    QMatrix4x4 topTurn() const;
    QMatrix4x4 bottomTurn() const;

    // A turn about the horizontal line at pivotY, seen with the perspective entry 0.003.
    static QMatrix4x4 turnAbout(double degrees, double width, double pivotY);

Q_SIGNALS:
    void characterChanged();
    void geometryChanged();
    void progressChanged();

private:
    void step();

    QString m_current;
    QString m_previous;
    bool m_started = false;
    qreal m_progress = 1.0;
    qreal m_width = 0;
    qreal m_height = 0;
    qint64 m_turnStart = 0;
    ClockTimer *m_timer = nullptr;
};

// The counter's gradient, from the top-left to the bottom-right corner.
class DiagonalGradient : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor first MEMBER m_first NOTIFY changed)
    Q_PROPERTY(QColor second MEMBER m_second NOTIFY changed)
public:
    explicit DiagonalGradient(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor m_first;
    QColor m_second;
};

// The confetti of a finished counter, all pieces fading together; repaints only while it moves.
class ConfettiItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CountdownWidgetState *counter MEMBER m_state NOTIFY changed)
    Q_PROPERTY(qreal progress MEMBER m_progress WRITE setProgress NOTIFY changed)
public:
    explicit ConfettiItem(QQuickItem *parent = nullptr);
    void setProgress(qreal progress);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QPointer<CountdownWidgetState> m_state;
    qreal m_progress = 0;
};
