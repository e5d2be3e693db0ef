#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class ClockTimer;
class FeedCache;

// The family the ticker's font loader made available, and the families to fall back on.
struct TickerFont {
    std::optional<QString> family;
    QStringList fallback;
};

// Starts loading the element's fonts; throws when that fails.
using TickerFontLoader = std::function<QCoro::Task<std::optional<TickerFont>>()>;

struct TickerTextStyle {
    QColor color = Qt::black;
    qreal pixelSize = 14;
    int weight = QFont::Normal;
};

struct NewsTickerParams {
    QString feedUrl;
    qreal height = 0;
    QColor backgroundColor = Qt::transparent;
    TickerTextStyle textStyle;
    qreal gap = 100;
    qreal velocity = 50; // logical pixels per second
    qint64 pauseBetweenPassesMs = 1000;
    qreal startPadding = 0;
    // The speed grows linearly while speeding up and falls along a quadratic ease-out while slowing
    // down; both curves are fixed.
    qint64 accelerationMs = 1000;
    qint64 decelerationMs = 500;
    std::optional<int> itemCount;
    qint64 refreshIntervalMs = 600000;
    TickerFontLoader fontLoader;
};

struct NewsTickerServices {
    // nullptr: Clock::instance() at each use.
    Clock *clock = nullptr;
    // nullptr: FeedCache::instance() at each use.
    FeedCache *feeds = nullptr;
};

// The headlines of one feed as a single line running right to left across its box. It loads the
// font and the headlines when it starts and asks the feed cache again every refresh interval. The
// geometry of each pass (where it speeds up, runs and slows down, and for how long) is worked out
// here from the line's measured width; the view only runs those steps as animations.
class NewsTicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the template's feed element")

    // Exactly one of these shows: the progress ring, the running line, the "No news available" text.
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY displayChanged FINAL)
    Q_PROPERTY(bool showsHeadlines READ showsHeadlines NOTIFY displayChanged FINAL)
    Q_PROPERTY(bool showsNoNews READ showsNoNews NOTIFY displayChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY displayChanged FINAL)
    Q_PROPERTY(QStringList titles READ titles NOTIFY displayChanged FINAL)
    // The titles joined by ten spaces.
    Q_PROPERTY(QString line READ line NOTIFY displayChanged FINAL)
    // The same line as drawn: left to right, each title in its own direction, in order.
    Q_PROPERTY(QString displayLine READ displayLine NOTIFY displayChanged FINAL)
    Q_PROPERTY(QString noNewsText READ noNewsText CONSTANT FINAL)

    Q_PROPERTY(qreal boxHeight READ boxHeight NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY styleChanged FINAL)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY styleChanged FINAL)
    Q_PROPERTY(QFont font READ font NOTIFY styleChanged FINAL)
    Q_PROPERTY(qreal gap READ gap NOTIFY styleChanged FINAL)

    // One pass, as offsets of the line from its resting place and durations in ms.
    Q_PROPERTY(bool moving READ moving NOTIFY motionChanged FINAL)
    Q_PROPERTY(int copyCount READ copyCount NOTIFY motionChanged FINAL)
    Q_PROPERTY(qreal passStart READ passStart NOTIFY motionChanged FINAL)
    Q_PROPERTY(qreal accelerationEnd READ accelerationEnd NOTIFY motionChanged FINAL)
    Q_PROPERTY(qreal runEnd READ runEnd NOTIFY motionChanged FINAL)
    Q_PROPERTY(qreal passEnd READ passEnd NOTIFY motionChanged FINAL)
    Q_PROPERTY(int accelerationMs READ accelerationMs NOTIFY motionChanged FINAL)
    Q_PROPERTY(int runMs READ runMs NOTIFY motionChanged FINAL)
    Q_PROPERTY(int decelerationMs READ decelerationMs NOTIFY motionChanged FINAL)
    Q_PROPERTY(int pauseMs READ pauseMs NOTIFY motionChanged FINAL)

public:
    enum class DisplayState { Loading, Headlines, NoNews };
    Q_ENUM(DisplayState)

    static constexpr int kMaxCopies = 200;

    explicit NewsTicker(NewsTickerParams params, QObject *parent = nullptr);
    NewsTicker(NewsTickerParams params, NewsTickerServices services, QObject *parent = nullptr);
    ~NewsTicker() override;

    static QUrl component();

    // The feed address: "//host" gets "https:", an address without a scheme gets "https://"; only
    // http and https with a host count. None for anything else.
    static std::optional<QUrl> feedUri(const QString &feedUrl);

    // New settings for the same view: the style follows at once; the feed is asked again only when
    // its address or the item count changed.
    void update(NewsTickerParams params);

    DisplayState displayState() const;
    bool showsProgress() const { return displayState() == DisplayState::Loading; }
    bool showsHeadlines() const { return displayState() == DisplayState::Headlines; }
    bool showsNoNews() const { return displayState() == DisplayState::NoNews; }
    bool loading() const { return m_loading; }
    QStringList titles() const { return m_titles; }
    QString line() const;
    QString displayLine() const;
    static QString noNewsText();
    const std::optional<TickerFont> &loadedFont() const { return m_font; }

    qreal boxHeight() const { return m_params.height; }
    QColor backgroundColor() const { return m_params.backgroundColor; }
    QColor textColor() const { return m_params.textStyle.color; }
    QFont font() const;
    qreal gap() const { return m_params.gap; }

    bool moving() const;
    int copyCount() const;
    qreal passStart() const { return m_params.startPadding; }
    qreal accelerationEnd() const;
    qreal runEnd() const;
    qreal passEnd() const;
    int accelerationMs() const { return static_cast<int>(m_params.accelerationMs); }
    int runMs() const;
    int decelerationMs() const { return static_cast<int>(m_params.decelerationMs); }
    int pauseMs() const { return static_cast<int>(m_params.pauseBetweenPassesMs); }

    // From the view: the width of its box and of one copy of the line.
    Q_INVOKABLE void setViewWidth(qreal width);
    Q_INVOKABLE void setLineWidth(qreal width);

Q_SIGNALS:
    void displayChanged();
    void styleChanged();
    void motionChanged();

private:
    struct Ramps {
        qreal acceleration = 0;
        qreal deceleration = 0;
    };
    Clock *clock() const;
    FeedCache &feeds() const;
    QCoro::Task<> load();
    QCoro::Task<> fetchTitles();
    void setTitles(QStringList titles);
    qreal passLength() const { return m_lineWidth + m_params.gap; }
    Ramps ramps() const;

    NewsTickerParams m_params;
    NewsTickerServices m_services;
    QPointer<ClockTimer> m_refreshTimer;
    bool m_loading = true;
    QStringList m_titles;
    std::optional<TickerFont> m_font;
    qreal m_viewWidth = 0;
    qreal m_lineWidth = 0;
};
