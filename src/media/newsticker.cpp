#include "media/newsticker.h"

#include <cmath>
#include <exception>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/redaction.h"
#include "base/uncaughterrors.h"
#include "core/textfonts.h"
#include "media/feedcache.h"

namespace {

const QString kTitleSeparator = QString(10, u' ');

// A feed address between double quotes, its query values elided: an API key often rides there.
QString quoted(const QString &address)
{
    return u'"' + (address.isEmpty() ? address : redaction::addressForLog(address)) + u'"';
}

} // namespace

NewsTicker::NewsTicker(NewsTickerParams params, QObject *parent) : NewsTicker(std::move(params), {}, parent) {}

NewsTicker::NewsTicker(NewsTickerParams params, NewsTickerServices services, QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_services(services)
{
    safePrint(QStringLiteral("RSS ticker created for ") + quoted(m_params.feedUrl), 3);
    UncaughtErrors::runDetached(load());
    m_refreshTimer = clock()->createTimer(this);
    connect(m_refreshTimer, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(fetchTitles()); });
    // An interval of nothing would ask the feed without pause.
    if (m_params.refreshIntervalMs > 0)
        m_refreshTimer->start(m_params.refreshIntervalMs);
}

NewsTicker::~NewsTicker()
{
    if (m_refreshTimer)
        m_refreshTimer->stop();
}

QUrl NewsTicker::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Media/NewsTickerView.qml"));
}

std::optional<QUrl> NewsTicker::feedUri(const QString &feedUrl)
{
    QString text = feedUrl.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(QLatin1String("//")))
        text.prepend(QLatin1String("https:"));
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text);
    // Feeds come over the web only: a file, data or other scheme is no feed address.
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

Clock *NewsTicker::clock() const
{
    return m_services.clock ? m_services.clock : Clock::instance();
}

FeedCache &NewsTicker::feeds() const
{
    return m_services.feeds ? *m_services.feeds : FeedCache::instance();
}

void NewsTicker::update(NewsTickerParams params)
{
    const bool refetch = params.feedUrl != m_params.feedUrl || params.itemCount != m_params.itemCount;
    // The font stays the one loaded at the start.
    m_params = std::move(params);
    Q_EMIT styleChanged();
    Q_EMIT motionChanged();
    if (refetch)
        UncaughtErrors::runDetached(fetchTitles());
}

QCoro::Task<> NewsTicker::load()
{
    const QPointer<NewsTicker> self(this);
    // Started at once, so that the font loads while the feed is fetched.
    QCoro::Task<std::optional<TickerFont>> font =
        [](TickerFontLoader loader) -> QCoro::Task<std::optional<TickerFont>> {
        if (!loader)
            co_return std::nullopt;
        try {
            co_return co_await loader();
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("RSS font load failed: ") + QString::fromUtf8(error.what()), 1);
        } catch (...) {
            safePrint(QStringLiteral("RSS font load failed: unknown error"), 1);
        }
        co_return std::nullopt;
    }(m_params.fontLoader);
    co_await fetchTitles();
    std::optional<TickerFont> loaded = co_await std::move(font);
    if (!self)
        co_return;
    m_font = std::move(loaded);
    m_loading = false;
    Q_EMIT styleChanged();
    Q_EMIT displayChanged();
    Q_EMIT motionChanged();
}

QCoro::Task<> NewsTicker::fetchTitles()
{
    const QPointer<NewsTicker> self(this);
    const QString asked = m_params.feedUrl;
    const std::optional<QUrl> address = feedUri(asked);
    if (!address) {
        safePrint(QStringLiteral("RSS: invalid feed url ") + quoted(asked), 1);
        setTitles({});
        co_return;
    }
    QString error;
    try {
        QStringList titles = co_await feeds().titles(*address);
        if (!self || m_params.feedUrl != asked)
            co_return;
        const std::optional<int> count = m_params.itemCount;
        if (count && *count > 0 && *count < titles.size())
            titles = titles.mid(0, *count);
        setTitles(std::move(titles));
        co_return;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    safePrint(QStringLiteral("RSS fetch error: ") + error, 1);
    // A failure of an address the view no longer shows says nothing about the current one.
    if (self && m_params.feedUrl == asked && m_titles.isEmpty())
        setTitles({QStringLiteral("Unable to load feed")});
}

void NewsTicker::setTitles(QStringList titles)
{
    if (titles == m_titles)
        return;
    m_titles = std::move(titles);
    Q_EMIT displayChanged();
    Q_EMIT motionChanged();
}

NewsTicker::DisplayState NewsTicker::displayState() const
{
    if (m_loading)
        return DisplayState::Loading;
    return m_titles.isEmpty() ? DisplayState::NoNews : DisplayState::Headlines;
}

QString NewsTicker::line() const
{
    return m_titles.join(kTitleSeparator);
}

QString NewsTicker::displayLine() const
{
    // A left-to-right mark fixes the line's direction; each title is isolated, so that titles in a
    // right-to-left script keep their own shaping but never swap places with their neighbours.
    QStringList isolated;
    isolated.reserve(m_titles.size());
    for (const QString &title : m_titles)
        isolated.append(QChar(0x2068) + title + QChar(0x2069));
    return QChar(0x200E) + isolated.join(kTitleSeparator);
}

QString NewsTicker::noNewsText()
{
    return QStringLiteral("No news available");
}

QFont NewsTicker::font() const
{
    QFont font;
    QStringList families;
    if (m_font) {
        if (m_font->family && !m_font->family->isEmpty())
            families.append(*m_font->family);
        families.append(m_font->fallback);
    }
    if (!families.isEmpty())
        font.setFamilies(withFontSubstitutes(families));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(m_params.textStyle.pixelSize))));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(m_params.textStyle.weight, 1, 1000)));
    return font;
}

void NewsTicker::setViewWidth(qreal width)
{
    if (qFuzzyCompare(width, m_viewWidth))
        return;
    m_viewWidth = width;
    Q_EMIT motionChanged();
}

void NewsTicker::setLineWidth(qreal width)
{
    if (qFuzzyCompare(width, m_lineWidth))
        return;
    m_lineWidth = width;
    Q_EMIT motionChanged();
}

bool NewsTicker::moving() const
{
    return displayState() == DisplayState::Headlines && m_params.velocity > 0 && m_lineWidth > 0 && passLength() > 0;
}

int NewsTicker::copyCount() const
{
    const qreal pass = passLength();
    if (pass <= 0 || m_viewWidth <= 0)
        return 1;
    // Enough copies to reach the right edge even when the line stands a whole pass to the left.
    const qreal needed = std::ceil((m_viewWidth - m_params.startPadding + pass) / pass);
    return static_cast<int>(std::clamp<qreal>(needed, 1, kMaxCopies));
}

NewsTicker::Ramps NewsTicker::ramps() const
{
    const qreal v = std::max<qreal>(0, m_params.velocity);
    // Linear growth of the speed covers half of what full speed would; a quadratic ease-out of the
    // speed down to rest covers a third.
    Ramps r{v * m_params.accelerationMs / 1000.0 / 2.0, v * m_params.decelerationMs / 1000.0 / 3.0};
    const qreal both = r.acceleration + r.deceleration;
    const qreal pass = passLength();
    if (both > pass && both > 0) {
        // A pass too short for both ramps at full speed: the ramps share it and full speed is never reached.
        r.acceleration *= pass / both;
        r.deceleration *= pass / both;
    }
    return r;
}

qreal NewsTicker::accelerationEnd() const
{
    return passStart() - ramps().acceleration;
}

qreal NewsTicker::runEnd() const
{
    return passStart() - (passLength() - ramps().deceleration);
}

qreal NewsTicker::passEnd() const
{
    return passStart() - passLength();
}

int NewsTicker::runMs() const
{
    if (m_params.velocity <= 0)
        return 0;
    const Ramps r = ramps();
    const qreal run = std::max<qreal>(0, passLength() - r.acceleration - r.deceleration);
    return static_cast<int>(std::lround(run / m_params.velocity * 1000.0));
}
