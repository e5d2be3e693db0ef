/*
 * Turns a CountdownWidget and the player's clock into the texts, colours and sizes a QML view
 * reads, and drives the flip turns and confetti. A tick works out the shown milliseconds, then the
 * units, then a layout from the units' text lengths, ends the run if it is due, and emits changed;
 * the getters compute from that stored state or from the widget. update() decides whether a new
 * description restarts the run or just refreshes the figures. Flip cards and confetti take their
 * progress from elapsed monotonic time, so late frames skip ahead instead of slowing the motion.
 */
#include "widgets/countdownview.h"

#include <QDebug>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "widgets/secondticker.h"

namespace {

constexpr qint64 kConfettiMs = 3000;
// The interval between animation steps, for confetti and flip cards alike. It sets smoothness, not
// speed, because progress comes from the clock.
constexpr int kFrameMs = 16;

// Fixing the type to double lets callers mix integer bounds with computed doubles, which
// std::clamp's single template type would reject. low must not exceed high.
double clampTo(double value, double low, double high)
{
    return std::clamp(value, low, high);
}

// Padding fills up to two characters and never cuts: 5 gives "05", 123 stays "123".
QString fmt(qint64 value, bool pad)
{
    const QString text = QString::number(value);
    return pad && text.size() < 2 ? text.rightJustified(2, QLatin1Char('0')) : text;
}

QString timeText(const std::optional<QDateTime> &time)
{
    return time && time->isValid() ? time->toString(Qt::ISODateWithMs) : QStringLiteral("null");
}

// Replaces whatever alpha the colour already carried; it does not multiply the two. Opacities
// outside 0 to 1 are limited first.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return colour;
}

// One clock for all flip cards, not owned here, so it has to outlive its use or be set back to
// null first.
Clock *g_flipClock = nullptr;

Clock *flipClock()
{
    return g_flipClock ? g_flipClock : Clock::instance();
}

} // namespace

// Works in whole seconds, so 1,999 ms shows as 1 and the last 999 ms of a countdown already read
// 0. For 90,061 s with everything on, the units are 1, 1, 1, 1; with days off the hours take them
// in and read 25; with seconds alone the figure is 90061.
std::vector<CounterUnit> counterUnits(qint64 shownMs, const CountdownWidget &w)
{
    const qint64 totalSeconds = std::max<qint64>(0, shownMs / 1000);
    const qint64 totalMinutes = totalSeconds / 60;
    const qint64 totalHours = totalMinutes / 60;
    const qint64 days = w.showDays ? totalHours / 24 : 0;
    // The remainder is taken just when the next larger unit is shown; otherwise this unit carries
    // the full total. Minutes and seconds follow the same pattern.
    const qint64 hours = w.showHours ? (w.showDays ? totalHours % 24 : totalHours) : 0;
    const qint64 minutes = w.showMinutes ? (w.showHours ? totalMinutes % 60 : totalMinutes) : 0;
    const qint64 seconds = w.showSeconds ? (w.showMinutes ? totalSeconds % 60 : totalSeconds) : 0;
    std::vector<CounterUnit> units;
    if (w.showDays)
        units.push_back({fmt(days, w.padWithZeros), QStringLiteral("DAYS")});
    if (w.showHours)
        units.push_back({fmt(hours, w.padWithZeros), QStringLiteral("HOURS")});
    if (w.showMinutes)
        units.push_back({fmt(minutes, w.padWithZeros), QStringLiteral("MINUTES")});
    if (w.showSeconds)
        units.push_back({fmt(seconds, w.padWithZeros), QStringLiteral("SECONDS")});
    // Keeps the result non-empty, so a view has a figure to show even with every unit switched
    // off.
    if (units.empty())
        units.push_back({fmt(0, w.padWithZeros), QStringLiteral("SECONDS")});
    return units;
}

// The year is read after converting to local time: 31 December 23:30 UTC is already the new year
// at UTC+1, and the target is then the 1 January after that.
QDateTime countdownDefaultTarget(const QDateTime &now)
{
    return QDateTime(QDate(now.toLocalTime().date().year() + 1, 1, 1), QTime(0, 0));
}

QString counterTargetLine(const QDateTime &targetIn)
{
    // Fixed English names keep the line independent of the system's locale.
    static const char *const weekdays[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QDateTime target = targetIn.toLocalTime();
    const QDate d = target.date();
    const QTime t = target.time();
    // Hours 0 and 12 both read as 12: 00:05 gives "12:05 AM" and 13:30 gives "01:30 PM".
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    // An invalid date reports 0 for its weekday and month; the clamps keep the table indexes in
    // range then.
    return QStringLiteral("● UNTIL ") + QString::fromLatin1(weekdays[std::clamp(d.dayOfWeek(), 1, 7) - 1]) +
           QStringLiteral(", ") + QString::fromLatin1(months[std::clamp(d.month(), 1, 12) - 1]) + QLatin1Char(' ') +
           QString::number(d.day()) + QStringLiteral(", ") + QString::number(d.year()) + QStringLiteral(", ") +
           fmt(hour12, true) + QLatin1Char(':') + fmt(t.minute(), true) + QLatin1Char(' ') +
           (t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// The panel is the largest size that fits both the width shared by all units and 30% of the inner
// height. For 1000 × 600 and four two-digit units, the margins are 48 and 30, the inner box 904 ×
// 540 and the gap 16; width would allow (904 − 48) / 4 = 214, height allows 162, so the panel is
// 162 and the digit font 81.
CounterLayout counterLayout(const QSizeF &size, const std::vector<CounterUnit> &units)
{
    CounterLayout l;
    const double W = std::max(0.0, size.width());
    const double H = std::max(0.0, size.height());
    // Follows the box and not the panel, so the finished message keeps its size whatever units are
    // shown.
    l.finishedFont = 0.8 * clampTo(0.07 * std::min(W, H), 18, 60);
    l.marginH = clampTo(0.05 * W, 8, 48);
    l.marginV = clampTo(0.05 * H, 6, 32);
    // The margins have minimums, so in a tiny box they can exceed it; the clamp turns a negative
    // inner size into 0.
    const double w = clampTo(W - 2 * l.marginH, 0, W);
    const double h = clampTo(H - 2 * l.marginV, 0, H);
    const int n = std::clamp(int(units.size()), 1, 10);
    l.gap = clampTo(0.02 * w, 4, 16);
    double weights = 0;
    // A three-character text, such as 120 days, counts as 1.35 panels. The widths below must use
    // the same factors, or the row would no longer fit the width this sum divides.
    for (const CounterUnit &unit : units)
        weights += unit.text.size() == 3 ? 1.35 : 1.0;
    // Guards the division below against an empty unit list.
    weights = std::max(weights, 1.0);
    // When the gaps alone are wider than the box the quotient is negative, and the panel becomes
    // 0. The fonts still keep their minimum sizes.
    l.panel = std::max(0.0, std::min((w - l.gap * (n - 1)) / weights, 0.3 * h));
    for (const CounterUnit &unit : units)
        l.widths.push_back((unit.text.size() == 3 ? 1.35 : 1.0) * l.panel);
    const double S = l.panel;
    l.digitFont = clampTo(0.5 * S, 4, 100);
    l.labelFont = clampTo(0.065 * S, 2, 14);
    l.labelGap = 0.04 * S;
    l.titleFont = clampTo(0.26 * S, 10, 60);
    l.subtitleFont = clampTo(0.09 * S, 5, 20);
    l.badgeFont = clampTo(0.06 * S, 4, 15);
    l.targetFont = clampTo(0.06 * S, 4, 16);
    return l;
}

// Both timers have to exist before startTimer(), because its immediate tick can already end the
// run, stopping the ticker and starting the confetti. With a target in the past, onFinished is
// therefore called from inside this constructor, before a caller can connect to changed.
CountdownWidgetState::CountdownWidgetState(CountdownWidget widget, Clock *clock, QObject *parent)
    : QObject(parent), m_widget(std::move(widget)), m_clock(clock ? clock : Clock::instance())
{
    m_timer = new SecondTicker(m_clock, this);
    connect(m_timer, &SecondTicker::tick, this, &CountdownWidgetState::tick);
    m_confettiTimer = m_clock->createTimer(this);
    connect(m_confettiTimer, &ClockTimer::timeout, this, &CountdownWidgetState::confettiStep);
    safePrint(QStringLiteral("assignedAt from initstate: ") + timeText(m_widget.assignedAt), 3);
    qDebug().noquote() << QStringLiteral("target date: ") + timeText(target(m_clock->now()));
    if (m_widget.counterMode == CountdownMode::countingUp)
        anchorCountUp();
    startTimer();
}

CountdownWidgetState::~CountdownWidgetState()
{
    qDebug().noquote() << QStringLiteral("dispose");
}

QUrl CountdownWidgetState::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Widgets/CountdownView.qml"));
}

bool CountdownWidgetState::timerActive() const
{
    return m_timer && m_timer->isActive();
}

// publishedAt wins over assignedAt, and the present moment is the last resort. Storing the result
// matters for that last case: an anchor read anew at each tick would keep the count at 0.
void CountdownWidgetState::anchorCountUp()
{
    m_countUpAnchor = m_widget.publishedAt  ? m_widget.publishedAt
                      : m_widget.assignedAt ? m_widget.assignedAt
                                            : std::optional<QDateTime>(m_clock->now());
}

// Without a configured target this moves with the given time, so such a countdown rolls over to
// the following year at New Year instead of ending.
QDateTime CountdownWidgetState::target(const QDateTime &now) const
{
    return m_widget.targetDateTime ? *m_widget.targetDateTime : countdownDefaultTarget(now);
}

// Ticks once straight away so the figures are there before the first second has passed. Callers
// restarting a run must reset m_finished first, or its end would not be reported again. An
// existing anchor is kept; update() replaces it itself.
void CountdownWidgetState::startTimer()
{
    m_timer->stop();
    if (m_widget.counterMode == CountdownMode::countingUp && !m_countUpAnchor)
        anchorCountUp();
    tick();
    // A count-up that ended at once has stopped for good.
    if (!(m_finished && m_widget.counterMode == CountdownMode::countingUp))
        m_timer->start();
}

void CountdownWidgetState::tick()
{
    // m_clock is a QPointer and turns null when the clock is destroyed.
    if (!m_clock)
        return;
    const QDateTime now = m_clock->now();
    bool ends = false;
    if (m_widget.counterMode == CountdownMode::countdownToDate) {
        const QDateTime until = target(now);
        m_shownMs = until > now ? now.msecsTo(until) : 0;
        // A countdown keeps ticking after its end, so the m_finished test is what limits finish()
        // to one call per run.
        ends = m_shownMs == 0 && !m_finished;
    } else {
        const QDateTime anchor = m_countUpAnchor        ? *m_countUpAnchor
                                 : m_widget.publishedAt ? *m_widget.publishedAt
                                 : m_widget.assignedAt  ? *m_widget.assignedAt
                                                        : now;
        // Without a target a count-up has no end.
        if (!m_widget.targetDateTime || now < *m_widget.targetDateTime) {
            m_shownMs = now > anchor ? anchor.msecsTo(now) : 0;
        } else {
            // The final figure is measured to the target, not to the tick: from 10:00:00 to a
            // target of 10:05:00, a tick at 10:05:00.300 still gives 300,000 ms. A target before
            // the anchor gives 0.
            m_shownMs = std::max<qint64>(0, anchor.msecsTo(*m_widget.targetDateTime));
            if (!m_finished) {
                m_timer->stop();
                ends = true;
            }
        }
    }
    // Units come before the layout, since going from 100 days to 99 changes the panel widths. Both
    // are ready before finish(), so onFinished already finds the final figures, and changed
    // follows last so that the view sees finished too.
    m_units = counterUnits(m_shownMs, m_widget);
    m_layout = counterLayout(m_size, m_units);
    if (ends)
        finish();
    Q_EMIT changed();
}

void CountdownWidgetState::finish()
{
    // Set before the callback, so a tick triggered from within onFinished does not end the same
    // run again.
    m_finished = true;
    if (m_widget.onFinished)
        m_widget.onFinished();
    if (m_widget.confettiOnComplete)
        launchConfetti();
}

// Replaces any earlier pieces. Position and speed are fractions of the item's width and height, so
// the pieces adapt to its size; speeds run from 0.3 up to 1 of the height, and the phase spans one
// full circle.
void CountdownWidgetState::launchConfetti()
{
    QRandomGenerator *random = QRandomGenerator::global();
    m_particles.clear();
    for (int i = 0; i < 80; ++i) {
        ConfettiParticle p;
        p.x = random->generateDouble();
        p.colour = QColor(random->bounded(256), random->bounded(256), random->bounded(256));
        p.speed = 0.3 + 0.7 * random->generateDouble();
        p.phase = 2 * M_PI * random->generateDouble();
        m_particles.push_back(p);
    }
    // Monotonic time keeps the animation unaffected by changes to the wall clock.
    m_confettiStart = m_clock->monotonicMs();
    m_confettiProgress = 0;
    m_confettiTimer->start(kFrameMs);
    Q_EMIT confettiChanged();
}

// After 1,500 ms of the 3,000 the progress is 0.5. The step that reaches 1 stops the timer and
// still emits, so the view gets the final state.
void CountdownWidgetState::confettiStep()
{
    const qreal progress = std::min<qreal>(1.0, qreal(m_clock->monotonicMs() - m_confettiStart) / kConfettiMs);
    if (progress >= 1.0)
        m_confettiTimer->stop();
    if (progress == m_confettiProgress)
        return;
    m_confettiProgress = progress;
    Q_EMIT confettiChanged();
}

// Restarts the run on a mode change, on a new target, or, when counting up, on a new publishedAt.
// Other changes, a new assignedAt among them, leave the run, its anchor and its finished state
// alone, so editing a colour does not call onFinished a second time.
void CountdownWidgetState::update(CountdownWidget next)
{
    const CountdownWidget old = m_widget;
    safePrint(QStringLiteral("assignedAt from didUpdate counter: ") + timeText(next.assignedAt), 3);
    safePrint(QStringLiteral("old.targetDate: ") + timeText(old.targetDateTime), 3);
    safePrint(QStringLiteral("new.targetDate: ") + timeText(next.targetDateTime), 3);
    safePrint(QStringLiteral("old.assignedAt: ") + timeText(old.assignedAt), 3);
    safePrint(QStringLiteral("new.assignedAt: ") + timeText(next.assignedAt), 3);
    safePrint(QStringLiteral("old.mode: ") + countdownModeText(old.counterMode), 3);
    safePrint(QStringLiteral("new.mode: ") + countdownModeText(next.counterMode), 3);
    safePrint(QStringLiteral("old.publishedAt: ") + timeText(old.publishedAt), 3);
    safePrint(QStringLiteral("new.publishedAt: ") + timeText(next.publishedAt), 3);
    // The log lines above read next, so they have to come before this move.
    m_widget = std::move(next);
    const bool targetChanged = old.targetDateTime != m_widget.targetDateTime;
    const bool countingUp = m_widget.counterMode == CountdownMode::countingUp;
    if (old.counterMode != m_widget.counterMode) {
        safePrint(QStringLiteral("111 - mode changed"), 3);
        m_timer->stop();
        m_finished = false;
        // The anchor of an earlier count-up may still be stored, and startTimer() fills in just a
        // missing one, so it is replaced here.
        if (countingUp)
            anchorCountUp();
        else
            m_shownMs = 0;
        startTimer();
    } else if (countingUp && (targetChanged || old.publishedAt != m_widget.publishedAt)) {
        safePrint(QStringLiteral("222 - count-up re-anchor (new target assigned)"), 3);
        m_timer->stop();
        m_finished = false;
        anchorCountUp();
        startTimer();
    } else if (!countingUp && targetChanged) {
        safePrint(QStringLiteral("333 - countdown target changed"), 3);
        m_timer->stop();
        m_finished = false;
        startTimer();
    } else {
        // Switches for units or padding may have changed, so the texts are rebuilt from the
        // milliseconds of the last tick without waiting for the next.
        m_units = counterUnits(m_shownMs, m_widget);
        relayout();
    }
}

void CountdownWidgetState::setViewSize(const QSizeF &size)
{
    // An unchanged size emits nothing, which matters because changed is also the notify signal of
    // viewSize.
    if (size == m_size)
        return;
    m_size = size;
    relayout();
}

void CountdownWidgetState::relayout()
{
    m_layout = counterLayout(m_size, m_units);
    Q_EMIT changed();
}

QString CountdownWidgetState::badgeText() const
{
    return m_widget.counterMode == CountdownMode::countingUp ? QStringLiteral("COUNT UP") : QStringLiteral("COUNTDOWN");
}

// The view reads these by position, so their order is fixed. A badge font of 10 gives 16, 12, 5, 4
// and 5.
QVariantList CountdownWidgetState::badgeBox() const
{
    const double f = m_layout.badgeFont;
    return {clampTo(1.6 * f, 10, 24), clampTo(1.2 * f, 6, 16), clampTo(0.5 * f, 3, 8), clampTo(0.4 * f, 4, 8),
            clampTo(0.5 * f, 3, 8)};
}

// The proportions fit the panel: at S = 100, two cards and their space take 70.1, and three cards
// with two spaces take 106.4 of the 135 wide panel. Both leave room for 12 of padding on either
// side.
QVariantList CountdownWidgetState::flipCard() const
{
    const double S = m_layout.panel;
    return {0.338 * S, 0.52 * S, clampTo(0.025 * S, 0.5, 4)};
}

QColor CountdownWidgetState::subtitleColor() const
{
    return m_widget.subtitleColor.value_or(withAlpha(Qt::white, 0.75));
}

// Falls back to system time once the clock is gone, so the getter stays usable during teardown.
QString CountdownWidgetState::targetLine() const
{
    return counterTargetLine(target(m_clock ? m_clock->now() : QDateTime::currentDateTime()));
}

QStringList CountdownWidgetState::unitTexts() const
{
    QStringList texts;
    for (const CounterUnit &unit : m_units)
        texts.append(unit.text);
    return texts;
}

QStringList CountdownWidgetState::unitLabels() const
{
    QStringList labels;
    for (const CounterUnit &unit : m_units)
        labels.append(unit.label);
    return labels;
}

// Runs parallel to unitTexts() and unitLabels(): index i is the same unit in all three, because
// the layout is rebuilt whenever the units are.
QVariantList CountdownWidgetState::unitWidths() const
{
    QVariantList widths;
    for (const double width : m_layout.widths)
        widths.append(width);
    return widths;
}

// A configured colour wins over the style's own. The defaults are white for glass, black at about
// 54% for card, and white at about 70% for flip and 60% for minimal.
QColor CountdownWidgetState::labelColor() const
{
    if (m_widget.labelsColor)
        return *m_widget.labelsColor;
    switch (m_widget.counterStyle) {
    case CountdownStyle::glass:
        return QColor(Qt::white);
    case CountdownStyle::card:
        return QColor(0, 0, 0, 138);
    case CountdownStyle::flip:
        return QColor(255, 255, 255, 179);
    case CountdownStyle::minimal:
        break;
    }
    return QColor(255, 255, 255, 153);
}

// For S = 200 glass and card stop at the limit of 20, while flip grows without one to 32.
// circularDigits has no effect on minimal, which has no panel shape.
qreal CountdownWidgetState::panelRadius() const
{
    const double S = m_layout.panel;
    switch (m_widget.counterStyle) {
    case CountdownStyle::glass:
    case CountdownStyle::card:
        return m_widget.circularDigits ? 9999 : clampTo(0.12 * S, 4, 20);
    case CountdownStyle::flip:
        return m_widget.circularDigits ? 9999 : 0.16 * S;
    case CountdownStyle::minimal:
        break;
    }
    return 0;
}

namespace {

// The glass tint: the solid colour lightened a fifth of the way to white, else white.
std::pair<QColor, double> glassTint(const CountdownWidget &w)
{
    if (w.animatedBackgroundType == BackgroundType::solid && w.animatedSolidColor) {
        const QColor c = *w.animatedSolidColor;
        // Moves each channel a fifth of its remaining distance to 1: 0 becomes 0.2 and 0.5 becomes
        // 0.6, so the results stay within range.
        return {QColor::fromRgbF(c.redF() + (1 - c.redF()) * 0.2, c.greenF() + (1 - c.greenF()) * 0.2,
                                 c.blueF() + (1 - c.blueF()) * 0.2),
                0.55};
    }
    return {QColor(Qt::white), 0.20};
}

} // namespace

QColor CountdownWidgetState::panelFill() const
{
    switch (m_widget.counterStyle) {
    case CountdownStyle::glass: {
        const auto [tint, a] = glassTint(m_widget);
        return withAlpha(tint, a);
    }
    case CountdownStyle::card:
        // cardOpacity is a percentage, 22 meaning 0.22, and it overrides an alpha given in the
        // card colour itself.
        return withAlpha(m_widget.cardBackgroundColor.value_or(QColor(Qt::white)),
                         clampTo(m_widget.cardOpacity / 100.0, 0, 1));
    case CountdownStyle::flip:
        return QColor::fromRgba(0xFF1E293B);
    case CountdownStyle::minimal:
        break;
    }
    return QColor(Qt::transparent);
}

QColor CountdownWidgetState::panelOutline() const
{
    switch (m_widget.counterStyle) {
    case CountdownStyle::glass: {
        const auto [tint, a] = glassTint(m_widget);
        // Slightly more opaque than the fill from the same tint: 0.28 over 0.20 for white, 0.63
        // over 0.55 for a solid colour.
        return withAlpha(tint, std::min(1.0, a + 0.08));
    }
    case CountdownStyle::flip:
        return withAlpha(Qt::white, 0.06);
    case CountdownStyle::card:
    case CountdownStyle::minimal:
        break;
    }
    return QColor(Qt::transparent);
}

qreal CountdownWidgetState::panelPadding() const
{
    const double S = m_layout.panel;
    switch (m_widget.counterStyle) {
    case CountdownStyle::glass:
        return 0.06 * S;
    case CountdownStyle::card:
        return 0.1 * S;
    case CountdownStyle::flip:
        return 0.12 * S;
    case CountdownStyle::minimal:
        break;
    }
    return 0;
}

// Follows the panel between S = 60, where it reaches 3, and S = 240, where it stops at 12.
qreal CountdownWidgetState::blurSigma() const
{
    return clampTo(0.05 * m_layout.panel, 3, 12);
}

qreal CountdownWidgetState::labelSpacing() const
{
    switch (m_widget.counterStyle) {
    case CountdownStyle::flip:
        return 1.4;
    case CountdownStyle::minimal:
        return 1.5;
    case CountdownStyle::glass:
    case CountdownStyle::card:
        break;
    }
    return 1.2;
}

int CountdownWidgetState::labelWeight() const
{
    return m_widget.counterStyle == CountdownStyle::minimal ? 700 : 600;
}

// This and the next three spaces shrink with the panel but keep a minimum, so the parts stay apart
// in a very small box. S = 100 gives 6, 3, 20 and 20.
qreal CountdownWidgetState::badgeSpace() const
{
    return clampTo(0.06 * m_layout.panel, 2, 14);
}

qreal CountdownWidgetState::titleSpace() const
{
    return clampTo(0.03 * m_layout.panel, 1, 8);
}

qreal CountdownWidgetState::subtitleSpace() const
{
    return clampTo(0.2 * m_layout.panel, 4, 32);
}

qreal CountdownWidgetState::targetSpace() const
{
    return clampTo(0.2 * m_layout.panel, 3, 40);
}

// An image background has its own fixed pair of colours and ignores gradientPreset.
QColor CountdownWidgetState::gradientFirst() const
{
    if (m_widget.animatedBackgroundType == BackgroundType::image)
        return QColor::fromRgba(0xFF1A1A2E);
    if (m_widget.animatedBackgroundType == BackgroundType::solid)
        return m_widget.animatedSolidColor.value_or(QColor::fromRgba(0xFF0F172A));
    return m_widget.gradientPreset ? (*m_widget.gradientPreset)[0] : QColor::fromRgba(0xFF0F172A);
}

QColor CountdownWidgetState::gradientSecond() const
{
    if (m_widget.animatedBackgroundType == BackgroundType::image)
        return QColor::fromRgba(0xFF16213E);
    // Equal ends make the gradient one flat colour, so a solid background can go through the same
    // drawing.
    if (m_widget.animatedBackgroundType == BackgroundType::solid)
        return gradientFirst();
    return m_widget.gradientPreset ? (*m_widget.gradientPreset)[1] : QColor::fromRgba(0xFF1E1B4B);
}

QUrl CountdownWidgetState::imageSource() const
{
    if (m_widget.animatedBackgroundType != BackgroundType::image || !m_widget.resolvedBackgroundImage ||
        m_widget.resolvedBackgroundImage->isEmpty())
        return {};
    // A file path needs fromLocalFile: read as a URL, a drive letter would become the scheme and a
    // # would start a fragment.
    return m_widget.resolvedBackgroundIsFile ? QUrl::fromLocalFile(*m_widget.resolvedBackgroundImage)
                                             : QUrl(*m_widget.resolvedBackgroundImage);
}

bool CountdownWidgetState::tintShown() const
{
    return m_widget.animatedBackgroundType == BackgroundType::image && m_widget.animatedBackgroundTintEnabled;
}

QColor CountdownWidgetState::tintColor() const
{
    return withAlpha(m_widget.animatedBackgroundTintColor, m_widget.animatedBackgroundTintOpacity);
}

FlipDigitCard::FlipDigitCard(QObject *parent) : QObject(parent) {}

void FlipDigitCard::setClockForTests(Clock *clock)
{
    g_flipClock = clock;
}

// Repeating the current character leaves a running turn undisturbed. A different one during a turn
// starts again from 0, with the character then current as the old face.
void FlipDigitCard::setCharacter(const QString &character)
{
    // Both faces start on the first character: nothing turns.
    if (!m_started) {
        m_started = true;
        m_current = m_previous = character;
        Q_EMIT characterChanged();
        return;
    }
    if (character == m_current)
        return;
    m_previous = m_current;
    m_current = character;
    Clock *clock = flipClock();
    // Made on the first turn and kept, so a test clock has to be set before that; one set later
    // would change the time readings but not this timer.
    if (!m_timer) {
        m_timer = clock->createTimer(this);
        connect(m_timer, &ClockTimer::timeout, this, &FlipDigitCard::step);
    }
    m_turnStart = clock->monotonicMs();
    // Reset before the signals, so a view reacting to characterChanged does not see the new faces
    // with the progress of a finished turn.
    m_progress = 0;
    m_timer->start(kFrameMs);
    Q_EMIT characterChanged();
    Q_EMIT progressChanged();
}

void FlipDigitCard::step()
{
    const qreal progress = std::min<qreal>(1.0, qreal(flipClock()->monotonicMs() - m_turnStart) / kTurnMs);
    if (progress >= 1.0)
        m_timer->stop();
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

// The factors act on a point from last to first: move the pivot to the origin, rotate, apply
// perspective, move back. A point 100 below the pivot turned by 30° gets a depth of 50 and is
// divided by 1 + 0.003 × 50 = 1.15. Centring on half the width makes the sides narrow evenly.
QMatrix4x4 FlipDigitCard::turnAbout(double degrees, double width, double pivotY)
{
    QMatrix4x4 perspective;
    perspective(3, 2) = 0.003f;
    QMatrix4x4 m;
    m.translate(float(width / 2), float(pivotY));
    m *= perspective;
    m.rotate(float(degrees), 1, 0, 0);
    m.translate(float(-width / 2), float(-pivotY));
    return m;
}

// Goes from 0° to 90° during the first half of the turn, so progress 0.25 gives 45°. At 0.5 the
// half stands edge-on, which hides the handover to bottomTurn().
QMatrix4x4 FlipDigitCard::topTurn() const
{
    if (m_progress >= 0.5)
        return {};
    // The hinge is the lower edge of the top half, with one unit of the height left out for the
    // middle: a card 51 high turns about 25.
    const double k = (m_height - 1) / 2;
    return turnAbout(m_progress / 0.5 * 90.0, m_width, k);
}

QMatrix4x4 FlipDigitCard::bottomTurn() const
{
    if (m_progress < 0.5 || m_progress >= 1.0)
        return {};
    // Runs from −90° at progress 0.5 through −45° at 0.75 to flat at 1. The pivot of 0 is the top
    // edge in the bottom half's own coordinates.
    return turnAbout(-(90.0 - (m_progress - 0.5) / 0.5 * 90.0), m_width, 0);
}

DiagonalGradient::DiagonalGradient(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // The colours are MEMBER properties, whose writes just emit changed; without this connection a
    // new colour would not be repainted.
    connect(this, &DiagonalGradient::changed, this, [this] { update(); });
}

void DiagonalGradient::paint(QPainter *painter)
{
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, m_first);
    gradient.setColorAt(1, m_second);
    painter->fillRect(QRectF(0, 0, width(), height()), gradient);
}

ConfettiItem::ConfettiItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void ConfettiItem::setProgress(qreal progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT changed();
    update();
}

void ConfettiItem::paint(QPainter *painter)
{
    if (!m_state)
        return;
    const double t = m_progress;
    // All pieces share this alpha: progress 0.5 gives 128, and at 1 nothing is drawn.
    const int alpha = int(std::lround(255 * std::clamp(1.0 - t, 0.0, 1.0)));
    if (alpha == 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const ConfettiParticle &p : m_state->particles()) {
        QColor colour = p.colour;
        colour.setAlpha(alpha);
        // Without save and restore, each piece's shift and rotation would add to those of the
        // pieces before it.
        painter->save();
        // Starts at the top edge and sways up to 30 to either side; a piece of speed 0.5 ends its
        // fall halfway down.
        painter->translate(p.x * width() + 30 * std::sin(p.phase + 6 * t), height() * t * p.speed);
        // The angle is in radians and rotate() takes degrees. The rectangle below is centred on
        // the origin, so the piece spins about its own middle.
        painter->rotate(p.phase * t * 4 * 180.0 / M_PI);
        painter->fillRect(QRectF(-4, -2.5, 8, 5), colour);
        painter->restore();
    }
}
