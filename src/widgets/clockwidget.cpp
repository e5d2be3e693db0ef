#include "widgets/clockwidget.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "widgets/secondticker.h"

namespace {

QString two(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

const char *const kWeekdayAbbreviations[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
const char *const kWeekdayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char *const kMonthAbbreviations[] = {"Jan", "Feb", "Mar",  "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};

QPointF polar(double degrees, double radius)
{
    const double radians = (degrees - 90.0) * M_PI / 180.0;
    return {100.0 + radius * std::cos(radians), 100.0 + radius * std::sin(radians)};
}

} // namespace

ClockStrings ClockStrings::of(const QDateTime &time, ClockFormat format)
{
    ClockStrings s;
    const QTime t = time.time();
    const QDate d = time.date();
    s.hour = t.hour();
    s.minute = t.minute();
    s.second = t.second();
    s.format = format;
    s.period = s.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    const int weekday = std::clamp(d.dayOfWeek(), 1, 7) - 1;
    s.dayOfWeek = QString::fromLatin1(kWeekdayAbbreviations[weekday]);
    s.dayOfMonth = QString::number(d.day());
    s.fullDate = QString::fromLatin1(kWeekdayNames[weekday]) + QLatin1Char(' ') + QString::number(d.day()) +
                 QLatin1Char(' ') + QString::fromLatin1(kMonthAbbreviations[std::clamp(d.month(), 1, 12) - 1]);
    return s;
}

QString ClockStrings::timePart(bool showSeconds) const
{
    int shown = hour;
    if (format == ClockFormat::h12) {
        shown = hour % 12;
        if (shown == 0)
            shown = 12;
    }
    QString text = two(shown) + QLatin1Char(':') + two(minute);
    if (showSeconds)
        text += QLatin1Char(':') + two(second);
    return text;
}

QDateTime clockCurrentTime(const QDateTime &localNow, const std::optional<QString> &timeZone)
{
    if (!timeZone)
        return localNow;
    const QString text = timeZone->trimmed();
    if (text.isEmpty() || text == QLatin1String("device") || text == QLatin1String("null"))
        return localNow;
    bool ok = false;
    const double hours = text.toDouble(&ok);
    if (!ok || !std::isfinite(hours))
        return localNow;
    // Whole minutes, halves away from zero; the result's fields are the wall clock of that offset.
    const double minutes = std::round(hours * 60.0);
    if (std::abs(minutes) > 60.0 * 24 * 366)
        return localNow;
    QDateTime utc = localNow.toUTC();
    return utc.addSecs(static_cast<qint64>(minutes) * 60);
}

ClockWidget::ClockWidget(const ClockInputs &inputs, Clock *clock, QObject *parent)
    : QObject(parent), m_inputs(inputs), m_clock(clock ? clock : Clock::instance())
{
    m_ticker = new SecondTicker(m_clock, this);
    connect(m_ticker, &SecondTicker::tick, this, &ClockWidget::tick);
    tick();
    m_ticker->start();
}

QUrl ClockWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Widgets/ClockView.qml"));
}

void ClockWidget::setInputs(const ClockInputs &inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = inputs;
    Q_EMIT inputsChanged();
    tick();
}

qreal ClockWidget::digitAdvance() const
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(100);
    font.setWeight(m_inputs.style == ClockStyle::vertical_date ? QFont::DemiBold : QFont::Medium);
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (char c = '0'; c <= '9'; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
    return widest;
}

QStringList ClockWidget::timeChars() const
{
    QStringList chars;
    for (const QChar c : timePart())
        chars.append(QString(c));
    return chars;
}

void ClockWidget::tick()
{
    if (!m_clock)
        return;
    const ClockStrings next = ClockStrings::of(clockCurrentTime(m_clock->now(), m_inputs.timeZone), m_inputs.format);
    m_strings = next;
    Q_EMIT timeChanged();
}

AnalogClockItem::AnalogClockItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AnalogClockItem::paint(QPainter *painter)
{
    const double s = std::min(width(), height()) / 200.0;
    if (s <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate((width() - 200.0 * s) / 2.0, (height() - 200.0 * s) / 2.0);
    painter->scale(s, s);
    const QPointF centre(100, 100);
    auto stroke = [this](double width, const QColor &colour = QColor()) {
        QPen pen(colour.isValid() ? colour : m_hand, width);
        pen.setCapStyle(Qt::RoundCap);
        return pen;
    };

    painter->setPen(Qt::NoPen);
    painter->setBrush(m_face);
    painter->drawEllipse(centre, 98.75, 98.75);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(stroke(2.5));
    painter->drawEllipse(centre, 98.75, 98.75);

    if (m_showDate) {
        QFont font(QStringLiteral("Arimo"));
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        QColor colour = m_hand;
        colour.setAlphaF(m_hand.alphaF() * 0.8);
        painter->setPen(colour);
        const double width = QFontMetricsF(font).horizontalAdvance(m_dateText);
        painter->drawText(QPointF(100.0 - width / 2.0, 145.0), m_dateText);
    }

    for (int i = 0; i < 12; ++i) {
        const bool quarter = i % 3 == 0;
        painter->setPen(stroke(quarter ? 4 : 2));
        painter->drawLine(polar(i * 30.0, quarter ? 75 : 82), polar(i * 30.0, 92));
    }
    painter->setPen(stroke(6));
    painter->drawLine(centre, polar((m_hour % 12) * 30.0 + m_minute * 0.5, 45));
    painter->setPen(stroke(4));
    painter->drawLine(centre, polar(m_minute * 6.0, 75));
    if (m_showSeconds) {
        painter->setPen(stroke(2, QColor(0xE0, 0x46, 0x2D)));
        painter->drawLine(centre, polar(m_second * 6.0, 85));
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_hand);
    painter->drawEllipse(centre, 6, 6);
    painter->setBrush(m_face);
    painter->drawEllipse(centre, 2, 2);
}
