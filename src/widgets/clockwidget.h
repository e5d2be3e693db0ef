#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Clock;
class SecondTicker;

enum class ClockFormat { h12, h24 };
enum class ClockStyle { digital, analog, vertical_date };

// The English texts of one instant.
struct ClockStrings {
    int hour = 0;
    int minute = 0;
    int second = 0;
    ClockFormat format = ClockFormat::h24;
    QString period;
    QString dayOfWeek;
    QString dayOfMonth;
    QString fullDate;

    static ClockStrings of(const QDateTime &time, ClockFormat format);
    // "HH:MM" or "HH:MM:SS", two digits each; h12 shows hour 0 as 12.
    QString timePart(bool showSeconds) const;
};

// The wall-clock time a clock shows: the device's local time, or UTC moved by a number of hours when
// the zone is one ("5.5", "-3"). Anything else (none, blank, "device", "null", not a finite number)
// is the local time.
QDateTime clockCurrentTime(const QDateTime &localNow, const std::optional<QString> &timeZone);

struct ClockInputs {
    ClockFormat format = ClockFormat::h12;
    bool showDate = false;
    bool showSeconds = false;
    QColor textColor = Qt::white;
    QColor backgroundColor = Qt::black;
    std::optional<QString> timeZone;
    ClockStyle style = ClockStyle::digital;
    // A digital or vertical clock fits its content into the middle 62 % × 20.5 % of its box.
    bool compact = false;

    bool operator==(const ClockInputs &) const = default;
};

// A clock in its box: the time of the clock's zone, recomputed every second on the player's clock,
// and the texts its view shows.
class ClockWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the widget dispatch")
    Q_PROPERTY(int style READ style NOTIFY inputsChanged)
    Q_PROPERTY(bool h12 READ h12 NOTIFY inputsChanged)
    Q_PROPERTY(bool showDate READ showDate NOTIFY inputsChanged)
    Q_PROPERTY(bool showSeconds READ showSeconds NOTIFY inputsChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY inputsChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY inputsChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY inputsChanged)
    // Each digit of the time takes the advance of the widest digit, so the line never jitters.
    Q_PROPERTY(qreal digitAdvance READ digitAdvance NOTIFY inputsChanged)
    Q_PROPERTY(QStringList timeChars READ timeChars NOTIFY timeChanged)
    Q_PROPERTY(QString timePart READ timePart NOTIFY timeChanged)
    Q_PROPERTY(QString period READ period NOTIFY timeChanged)
    Q_PROPERTY(QString dayOfWeek READ dayOfWeek NOTIFY timeChanged)
    Q_PROPERTY(QString dayOfMonth READ dayOfMonth NOTIFY timeChanged)
    Q_PROPERTY(QString fullDate READ fullDate NOTIFY timeChanged)
    Q_PROPERTY(int hour READ hour NOTIFY timeChanged)
    Q_PROPERTY(int minute READ minute NOTIFY timeChanged)
    Q_PROPERTY(int second READ second NOTIFY timeChanged)
public:
    // nullptr clock: Clock::instance().
    explicit ClockWidget(const ClockInputs &inputs, Clock *clock = nullptr, QObject *parent = nullptr);

    static QUrl component();
    void setInputs(const ClockInputs &inputs);
    const ClockInputs &inputs() const { return m_inputs; }
    const ClockStrings &strings() const { return m_strings; }

    int style() const { return int(m_inputs.style); }
    bool h12() const { return m_inputs.format == ClockFormat::h12; }
    bool showDate() const { return m_inputs.showDate; }
    bool showSeconds() const { return m_inputs.showSeconds; }
    QColor textColor() const { return m_inputs.textColor; }
    QColor backgroundColor() const { return m_inputs.backgroundColor; }
    bool compact() const { return m_inputs.compact; }
    qreal digitAdvance() const;
    QStringList timeChars() const;
    QString timePart() const { return m_strings.timePart(m_inputs.showSeconds); }
    QString period() const { return m_strings.period; }
    QString dayOfWeek() const { return m_strings.dayOfWeek; }
    QString dayOfMonth() const { return m_strings.dayOfMonth; }
    QString fullDate() const { return m_strings.fullDate; }
    int hour() const { return m_strings.hour; }
    int minute() const { return m_strings.minute; }
    int second() const { return m_strings.second; }

Q_SIGNALS:
    void inputsChanged();
    void timeChanged();

private:
    void tick();

    ClockInputs m_inputs;
    QPointer<Clock> m_clock;
    SecondTicker *m_ticker = nullptr;
    ClockStrings m_strings;
};

// The dial: face, rim, optional date, twelve marks, hands and cap, drawn in a 200 × 200 design square
// scaled to the shorter side and centred; the rest of a non-square box stays unpainted.
class AnalogClockItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int hour MEMBER m_hour WRITE setHour NOTIFY changed)
    Q_PROPERTY(int minute MEMBER m_minute WRITE setMinute NOTIFY changed)
    Q_PROPERTY(int second MEMBER m_second WRITE setSecond NOTIFY changed)
    Q_PROPERTY(QString dateText MEMBER m_dateText WRITE setDateText NOTIFY changed)
    Q_PROPERTY(QColor faceColor MEMBER m_face WRITE setFaceColor NOTIFY changed)
    Q_PROPERTY(QColor handColor MEMBER m_hand WRITE setHandColor NOTIFY changed)
    Q_PROPERTY(bool showDate MEMBER m_showDate WRITE setShowDate NOTIFY changed)
    Q_PROPERTY(bool showSeconds MEMBER m_showSeconds WRITE setShowSeconds NOTIFY changed)
public:
    explicit AnalogClockItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    void setHour(int v) { assign(m_hour, v); }
    void setMinute(int v) { assign(m_minute, v); }
    void setSecond(int v) { assign(m_second, v); }
    void setDateText(const QString &v) { assign(m_dateText, v); }
    void setFaceColor(const QColor &v) { assign(m_face, v); }
    void setHandColor(const QColor &v) { assign(m_hand, v); }
    void setShowDate(bool v) { assign(m_showDate, v); }
    void setShowSeconds(bool v) { assign(m_showSeconds, v); }

Q_SIGNALS:
    void changed();

private:
    // Repaints only when something drawn differs.
    template <typename T> void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
        update();
    }

    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    QString m_dateText;
    QColor m_face = Qt::black;
    QColor m_hand = Qt::white;
    bool m_showDate = false;
    bool m_showSeconds = false;
};
