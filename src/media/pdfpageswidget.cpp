/*
 * Works out which page images of a document are shown and where, and tells a view through signals.
 * The page timer says when to move on; the frame timer, started by ensureFrames and stopped by
 * onFrame once no movement is left, turns clock time into slide progress or scroll offset. Slides
 * and stepped scrolling use both timers, continuous scrolling the frame timer alone. When the
 * page, the offset or the view size changes, updateWanted tells the loader which pages to hold.
 * Scrolling waits until the view has reported its size and the height of its column.
 */
#include "media/pdfpageswidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QEasingCurve>

#include <algorithm>

#include "base/appfunctions.h"
#include "base/redaction.h"
#include "base/clock.h"
#include "core/appsettings.h"

namespace {

constexpr int kStretch = 0;           // Image.Stretch
constexpr int kPreserveAspectFit = 1; // Image.PreserveAspectFit

// Cuts each source down to what follows its last slash or backslash, so "a/b/p1.png" gives
// "p1.png". With no separator lastIndexOf gives -1 and the whole string is kept. update() compares
// these names, which lets a page change its folder without counting as another file.
QStringList fileNames(const QStringList &sources)
{
    QStringList names;
    names.reserve(sources.size());
    for (const QString &source : sources) {
        const qsizetype cut = std::max(source.lastIndexOf(u'/'), source.lastIndexOf(u'\\'));
        names.append(source.mid(cut + 1));
    }
    return names;
}

// A case-sensitive prefix test that takes in https as well; every other source is handled as a
// local path.
bool isNetwork(const QString &source)
{
    return source.startsWith(QLatin1String("http"));
}

// Maps a linear share of time to a smooth one: 0.25 gives 0.0625 and 0.5 gives 0.5. The clamp
// matters because a late frame can pass the end, as when 516 of 500 ms have gone.
qreal eased(qreal t)
{
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    return curve.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

} // namespace

PdfPagesWidget::PdfPagesWidget(PdfPagesParams params, QObject *parent)
    : PdfPagesWidget(std::move(params), PdfPagesServices{}, parent)
{
}

PdfPagesWidget::PdfPagesWidget(PdfPagesParams params, PdfPagesServices services, QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_services(services)
{
    safePrint(QStringLiteral("PDF WIDGET INIT"));
    safePrint(QStringLiteral("durationPerPage: ") + QString::number(m_params.pageDurationSeconds) +
              QStringLiteral(" seconds"));
    m_pageTimer = clock()->createTimer(this);
    // One timer serves both displays. The choice is made when it fires, so update() can switch the
    // display type without connecting again.
    connect(m_pageTimer, &ClockTimer::timeout, this, [this] {
        if (scrollDisplay())
            onStep();
        else
            onPageTick();
    });
    m_frameTimer = clock()->createTimer(this);
    connect(m_frameTimer, &ClockTimer::timeout, this, &PdfPagesWidget::onFrame);
    connect(&settings(), &AppSettings::contentFitChanged, this, [this] {
        updateBox();
        Q_EMIT pagesChanged();
    });
    for (const QString &source : m_params.pdfPageImagePaths)
        safePrint(QStringLiteral("Building pdf image widget for: ") + redaction::addressForLog(source));
    m_loader = new PdfPageLoader(this);
    // The loader is connected before it gets its sources, so that a signal raised while it takes
    // them is not missed.
    connect(m_loader, &PdfPageLoader::pageChanged, this, &PdfPagesWidget::onPageChanged);
    connect(m_loader, &PdfPageLoader::naturalSizesChanged, this, [this] {
        Q_EMIT layoutChanged();
        updateWanted();
    });
    connect(m_loader, &PdfPageLoader::pageFailed, this, [this](int page, const QString &error) {
        // The page number is checked before it is used as an index; a number outside the list is
        // logged as a local failure.
        const bool network =
            page >= 0 && page < m_params.pdfPageImagePaths.size() && isNetwork(m_params.pdfPageImagePaths.at(page));
        safePrint((network ? QStringLiteral("❌ Error loading pdf network image: ")
                           : QStringLiteral("❌ Error loading pdf local file: ")) +
                      error,
                  1);
        Q_EMIT failuresChanged();
        Q_EMIT layoutChanged();
    });
    m_loader->setSources(m_params.pdfPageImagePaths);
    if (m_params.pdfPageImagePaths.isEmpty()) {
        m_ready = true; // an empty box is all there is to show
    }
    start();
}

PdfPagesWidget::~PdfPagesWidget()
{
    // A QPointer turns null when its timer has been destroyed elsewhere, hence the checks.
    if (m_pageTimer)
        m_pageTimer->stop();
    if (m_frameTimer)
        m_frameTimer->stop();
}

QUrl PdfPagesWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Media/PdfPagesView.qml"));
}

// A service left null in PdfPagesServices falls back to the shared instance, which is what the
// shorter constructor relies on.
Clock *PdfPagesWidget::clock() const
{
    return m_services.clock ? m_services.clock : Clock::instance();
}

AppSettings &PdfPagesWidget::settings() const
{
    return m_services.settings ? *m_services.settings : AppSettings::instance();
}

// Gives at least 1 ms when pageDurationMs is set and at least one second otherwise, so 0 seconds
// becomes 1000. The cast to qint64 comes before the multiplication, which could overflow an int.
qint64 PdfPagesWidget::pageIntervalMs() const
{
    if (m_params.pageDurationMs)
        return std::max<qint64>(*m_params.pageDurationMs, 1);
    return m_params.pageDurationSeconds >= 1 ? qint64(m_params.pageDurationSeconds) * 1000 : 1000;
}

// Tells the types that blend pages by opacity from those that move them at full opacity. "none"
// belongs here too: its progress stays at 1, so the incoming page is fully opaque.
bool PdfPagesWidget::usesSwitcher() const
{
    return m_params.slideType == DocumentSlideType::fade || m_params.slideType == DocumentSlideType::zoom ||
           m_params.slideType == DocumentSlideType::none;
}

QStringList PdfPagesWidget::pageSources() const
{
    QStringList out;
    out.reserve(m_params.pdfPageImagePaths.size());
    for (int i = 0; i < m_params.pdfPageImagePaths.size(); ++i)
        out.append(sourceOf(i).toString());
    return out;
}

// An index outside the list gives an empty URL; outgoingSource() depends on this while m_outgoing
// is -1.
QUrl PdfPagesWidget::sourceOf(int page) const
{
    if (page < 0 || page >= m_params.pdfPageImagePaths.size())
        return {};
    const QString &source = m_params.pdfPageImagePaths.at(page);
    return isNetwork(source) ? QUrl(source) : QUrl::fromLocalFile(source);
}

// The first rule that applies wins: continuous scrolling, then the fit given in the parameters,
// then the content-fit setting. PageFit::fitWidth ends up as aspect fit here, like contain.
int PdfPagesWidget::fillMode() const
{
    if (scrollDisplay() && m_params.scrollType == DocumentScrollType::continuous)
        return kPreserveAspectFit; // the page's height follows its width
    if (m_params.fit)
        return *m_params.fit == PageFit::fill ? kStretch : kPreserveAspectFit;
    return settings().contentFit() == QLatin1String("stretch") ? kStretch : kPreserveAspectFit;
}

QUrl PdfPagesWidget::placeholder() const
{
    return QUrl::fromLocalFile(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/images/Vector.png")));
}

// In stepped scrolling each page is exactly one view high, so page n begins at n times the view
// height, the offset onStep aims for. In a continuous column a 600 x 900 page in a view 400 wide
// is 600 high. The isEmpty test also keeps the division from meeting a zero width.
qreal PdfPagesWidget::pageHeightAt(int page) const
{
    if (m_params.scrollType == DocumentScrollType::stepScroll)
        return m_viewHeight;
    const QSize natural = m_loader->naturalSize(page);
    // A page not looked at yet counts as a portrait page until its file tells its size.
    if (m_loader->failed(page) || natural.isEmpty())
        return m_viewWidth / kPlaceholderAspect;
    return m_viewWidth * natural.height() / natural.width();
}

QList<qreal> PdfPagesWidget::pageHeights() const
{
    QList<qreal> heights;
    for (int i = 0; i < m_params.pdfPageImagePaths.size(); ++i)
        heights << pageHeightAt(i);
    return heights;
}

QList<bool> PdfPagesWidget::failedPages() const
{
    QList<bool> failed;
    for (int i = 0; i < m_params.pdfPageImagePaths.size(); ++i)
        failed << m_loader->failed(i);
    return failed;
}

void PdfPagesWidget::onPageChanged(int page)
{
    Q_EMIT pageImageChanged(page);
    // The first page to load or fail makes the widget ready, whichever page it is. A failure
    // counts, as otherwise a document with no loadable page would never become ready. The flag is
    // not taken back, even by restart().
    if (!m_ready && (!m_loader->image(page).isNull() || m_loader->failed(page))) {
        m_ready = true;
        Q_EMIT readyChanged();
    }
}

// Gives the loader its target in device pixels: a 960 x 540 view at ratio 1.5 asks for 1440 x 810.
// The shape must follow the same choice as fillMode(), with continuous scrolling tested first.
void PdfPagesWidget::updateBox()
{
    const QSize pixels(qRound(m_viewWidth * m_devicePixelRatio), qRound(m_viewHeight * m_devicePixelRatio));
    PdfPageLoader::Shape shape = PdfPageLoader::Shape::contain;
    if (scrollDisplay() && m_params.scrollType == DocumentScrollType::continuous)
        shape = PdfPageLoader::Shape::fitWidth;
    else if (fillMode() == kStretch)
        shape = PdfPageLoader::Shape::stretch;
    m_loader->setBox(pixels, shape);
}

void PdfPagesWidget::updateWanted()
{
    const int count = int(m_params.pdfPageImagePaths.size());
    QList<int> wanted;
    if (count > 0 && !scrollDisplay()) {
        // The page in, the page going out, and the next one ready before its turn.
        wanted << m_incoming;
        if (m_outgoing >= 0 && m_outgoing != m_incoming)
            wanted << m_outgoing;
        // Wraps to the first page after the last. With two pages the next one is often the one
        // going out, so the list is checked for it first.
        const int next = (m_incoming + 1) % count;
        if (!wanted.contains(next))
            wanted << next;
    } else if (count > 0 && m_viewHeight > 0) {
        // The pages in view and one view's height either side of it.
        const qreal from = m_scrollY - m_viewHeight;
        const qreal to = m_scrollY + 2 * m_viewHeight;
        qreal top = 0;
        for (int i = 0; i < count; ++i) {
            const qreal bottom = top + pageHeightAt(i);
            if (bottom > from && top < to)
                wanted << i;
            top = bottom;
        }
        // Back at the top after the last page.
        if (!wanted.contains(0))
            wanted << 0;
    }
    m_loader->setWanted(wanted);
}

// ---- slide geometry ---------------------------------------------------------------------------

qreal PdfPagesWidget::incomingX() const
{
    // Offsets are fractions of the box width. At progress 0.25 a left slide has the incoming page
    // at 0.75 and the outgoing one at -0.25, so their edges stay together. A change here needs its
    // counterpart in outgoingX().
    if (m_params.slideType == DocumentSlideType::slideLeft)
        return 1 - m_progress;
    if (m_params.slideType == DocumentSlideType::slideRight)
        return -(1 - m_progress);
    return 0;
}

qreal PdfPagesWidget::incomingY() const
{
    return m_params.slideType == DocumentSlideType::slideUp ? 1 - m_progress : 0;
}

qreal PdfPagesWidget::incomingOpacity() const
{
    return usesSwitcher() ? m_progress : 1;
}

qreal PdfPagesWidget::incomingScale() const
{
    // The page grows into place as it fades in.
    return m_params.slideType == DocumentSlideType::zoom ? 0.8 + 0.2 * m_progress : 1;
}

qreal PdfPagesWidget::outgoingX() const
{
    if (m_params.slideType == DocumentSlideType::slideLeft)
        return -m_progress;
    if (m_params.slideType == DocumentSlideType::slideRight)
        return m_progress;
    return 0;
}

qreal PdfPagesWidget::outgoingY() const
{
    return m_params.slideType == DocumentSlideType::slideUp ? -m_progress : 0;
}

qreal PdfPagesWidget::outgoingOpacity() const
{
    return usesSwitcher() ? 1 - m_progress : 1;
}

// ---- starting and restarting ------------------------------------------------------------------

void PdfPagesWidget::start()
{
    if (scrollDisplay())
        startScrollTickerIfNeeded();
    else
        startAutoPaging();
}

void PdfPagesWidget::update(PdfPagesParams params)
{
    // Both comparisons and the old count must be taken before the new parameters are moved over
    // the old ones.
    const bool sameFiles = fileNames(params.pdfPageImagePaths) == fileNames(m_params.pdfPageImagePaths);
    const bool sameSettings = params.displayType == m_params.displayType && params.slideType == m_params.slideType &&
                              params.scrollType == m_params.scrollType &&
                              params.pageDurationSeconds == m_params.pageDurationSeconds &&
                              params.pageDurationMs == m_params.pageDurationMs;
    const qsizetype oldCount = m_params.pdfPageImagePaths.size();
    m_params = std::move(params);
    // The timers and the progress are left alone on this path, so a slide or scroll under way goes
    // on undisturbed.
    if (sameFiles && sameSettings) {
        // A network page replaced by its local copy: new sources, same page and position.
        m_loader->setSources(m_params.pdfPageImagePaths);
        updateWanted();
        Q_EMIT pagesChanged();
        Q_EMIT slideChanged();
        return;
    }
    safePrint(QStringLiteral("PDF WIDGET: Content or display settings changed (") + QString::number(oldCount) +
              QStringLiteral(" -> ") + QString::number(m_params.pdfPageImagePaths.size()) + QStringLiteral(" pages)"));
    restart();
}

// Puts the state back to page 0 with no movement before start() sets the timers going for the new
// display type. m_continuous must be false by then, or startScrollTickerIfNeeded() would take the
// ticker as running and not start the frames.
void PdfPagesWidget::restart()
{
    m_pageTimer->stop();
    m_frameTimer->stop();
    m_currentPage = 0;
    m_incoming = 0;
    m_outgoing = -1;
    m_progress = 1;
    m_sliding = false;
    m_continuous = false;
    m_stepping = false;
    m_contentHeight = 0; // the new column reports its own
    // Without pages the loader has none to report, so readiness has to be declared here.
    if (m_params.pdfPageImagePaths.isEmpty() && !m_ready) {
        m_ready = true;
        Q_EMIT readyChanged();
    }
    setScrollY(0);
    m_loader->setSources(m_params.pdfPageImagePaths);
    updateBox();
    start();
    // Asked for explicitly, since setScrollY() returns early when the offset was already 0.
    updateWanted();
    Q_EMIT pagesChanged();
    Q_EMIT slideChanged();
    Q_EMIT layoutChanged();
    Q_EMIT failuresChanged();
}

// ---- slide display ----------------------------------------------------------------------------

void PdfPagesWidget::startAutoPaging()
{
    // A single page has nothing to change to, so the timer stays off.
    if (m_params.pdfPageImagePaths.size() <= 1)
        return;
    m_pageTimer->setSingleShot(false);
    m_pageTimer->start(pageIntervalMs());
}

void PdfPagesWidget::onPageTick()
{
    const int count = int(m_params.pdfPageImagePaths.size());
    if (count <= 1)
        return;
    // The old page must be kept before m_incoming is overwritten, as both are drawn during the
    // change.
    m_outgoing = m_incoming;
    m_currentPage = (m_currentPage + 1) % count;
    m_incoming = m_currentPage;
    // Without a transition the change is complete at once and needs no frames.
    if (m_params.slideType == DocumentSlideType::none) {
        m_outgoing = -1;
        m_progress = 1;
    } else {
        m_progress = 0;
        m_sliding = true;
        m_slideStartMono = clock()->monotonicMs();
        ensureFrames();
    }
    updateWanted();
    Q_EMIT slideChanged();
}

// ---- scroll display ---------------------------------------------------------------------------

void PdfPagesWidget::startScrollTickerIfNeeded()
{
    if (m_params.pdfPageImagePaths.size() <= 1) {
        m_continuous = false;
        return;
    }
    if (m_params.scrollType == DocumentScrollType::stepScroll) {
        m_continuous = false;
        m_stepIndex = 0;
        scheduleNextStep();
        return;
    }
    // Elapsed time starts over in every case, but the tick time is set only when the ticker was
    // not running.
    m_scrollElapsed = 0;
    if (!m_continuous) {
        m_continuous = true;
        m_lastTickMono = clock()->monotonicMs();
        ensureFrames();
    }
}

// Arms a single shot instead of a repeating timer because the intervals differ: with 10 s per page
// a step waits 10000 ms, and the last one 12000 ms.
void PdfPagesWidget::scheduleNextStep()
{
    m_pageTimer->stop();
    m_pageTimer->setSingleShot(true);
    const bool last = m_stepIndex >= int(m_params.pdfPageImagePaths.size()) - 1;
    m_pageTimer->start(pageIntervalMs() + (last ? kLastStepExtraMs : 0));
}

void PdfPagesWidget::onStep()
{
    // Until the view has reported both heights the step index stays put and the same step is tried
    // again one interval later.
    if (!scrollAttached()) {
        scheduleNextStep();
        return;
    }
    const qreal scrollable = scrollableHeight();
    if (scrollable > 0) {
        const int count = int(m_params.pdfPageImagePaths.size());
        // Being within one pixel of the bottom counts as the end, which absorbs rounding. The
        // return to the top is a jump, not an animated step.
        if (m_scrollY >= scrollable - 1 || m_stepIndex + 1 >= count) {
            m_stepping = false;
            setScrollY(0);
            m_stepIndex = 0;
        } else {
            ++m_stepIndex;
            m_stepFrom = m_scrollY;
            // Capped at the end of the column. Three pages in a view 800 high make 2400, of which
            // 1600 can scroll, so the steps go to 800 and then 1600.
            m_stepTo = std::min<qreal>(m_stepIndex * m_viewHeight, scrollable);
            m_stepStartMono = clock()->monotonicMs();
            m_stepping = true;
            ensureFrames();
        }
    }
    scheduleNextStep();
}

void PdfPagesWidget::setViewSize(qreal width, qreal height, qreal devicePixelRatio)
{
    const bool changed = width != m_viewWidth || height != m_viewHeight;
    m_viewWidth = width;
    m_viewHeight = height;
    m_devicePixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Runs even when only the pixel ratio changed: the layout stays the same then, but the pages
    // are needed at another resolution.
    updateBox();
    updateWanted();
    if (changed)
        Q_EMIT layoutChanged();
}

void PdfPagesWidget::setContentHeight(qreal height)
{
    m_contentHeight = height;
}

void PdfPagesWidget::setScrollY(qreal y)
{
    // qFuzzyCompare is relative and does not work against 0, so both sides are raised by 1. An
    // offset that has not moved causes no signal and no new page request.
    if (qFuzzyCompare(m_scrollY + 1, y + 1))
        return;
    m_scrollY = y;
    updateWanted();
    Q_EMIT scrollChanged();
}

// ---- frames -----------------------------------------------------------------------------------

void PdfPagesWidget::ensureFrames()
{
    // A timer already running is left as it is, so one movement starting does not upset the beat
    // of another.
    if (!m_frameTimer->isActive()) {
        m_frameTimer->setSingleShot(false);
        m_frameTimer->start(kFrameMs);
    }
}

void PdfPagesWidget::onFrame()
{
    const qint64 now = clock()->monotonicMs();
    if (m_sliding) {
        // Progress comes from the clock and not from counting frames, so dropped frames make a
        // slide coarser but not longer.
        const qreal t = qreal(now - m_slideStartMono) / kSlideMs;
        m_progress = eased(t);
        if (t >= 1) {
            m_progress = 1;
            m_sliding = false;
            m_outgoing = -1;
            // With the outgoing page gone, it drops out of the wanted pages unless it is also the
            // next one.
            updateWanted();
        }
        Q_EMIT slideChanged();
    }
    if (m_stepping) {
        const qreal t = qreal(now - m_stepStartMono) / kStepMs;
        setScrollY(m_stepFrom + (m_stepTo - m_stepFrom) * eased(t));
        if (t >= 1)
            m_stepping = false;
    }
    if (m_continuous) {
        // Total and hold are in seconds. Three pages of 10 s give a total of 30 and a hold of 2:
        // the column rests until 2, moves until 28, rests at the bottom until 32 and jumps back.
        // The hold is at most a quarter of the total, so the divisor below is at least half the
        // total and cannot be zero.
        const double total = double(pageIntervalMs()) / 1000.0 * double(m_params.pdfPageImagePaths.size());
        const double hold = std::min(total / 4, 2.0);
        // Time is added up even while the view is not attached, so the column may first appear
        // part of the way down.
        m_scrollElapsed += double(now - m_lastTickMono) / 1000.0;
        m_lastTickMono = now;
        if (m_scrollElapsed >= total + hold) {
            m_scrollElapsed = 0;
            if (scrollAttached())
                setScrollY(0);
        } else if (scrollAttached() && scrollableHeight() > 0) {
            const double share = std::clamp((m_scrollElapsed - hold) / (total - 2 * hold), 0.0, 1.0);
            setScrollY(scrollableHeight() * share);
        }
    }
    if (!m_sliding && !m_stepping && !m_continuous)
        m_frameTimer->stop();
}
