#include "schedule/playlisttransition.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

#include "base/clock.h"
#include "base/signalwait.h"

namespace {

QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

PlaylistTransition::PlaylistTransition(Clock *clock, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : Clock::instance())
{
    m_timer = m_clock->createTimer(this);
    connect(m_timer, &ClockTimer::timeout, this, &PlaylistTransition::tick);
}

PlaylistTransitionKind PlaylistTransition::kindFor(const QString &method)
{
    const QString name = method.toLower();
    if (name == QLatin1String("slide"))
        return PlaylistTransitionKind::Slide;
    if (name == QLatin1String("slide_left"))
        return PlaylistTransitionKind::SlideLeft;
    if (name == QLatin1String("slide_up"))
        return PlaylistTransitionKind::SlideUp;
    if (name == QLatin1String("slide_down"))
        return PlaylistTransitionKind::SlideDown;
    if (name == QLatin1String("scale"))
        return PlaylistTransitionKind::Scale;
    if (name == QLatin1String("scale_fade"))
        return PlaylistTransitionKind::ScaleFade;
    if (name == QLatin1String("rotation"))
        return PlaylistTransitionKind::Rotation;
    return PlaylistTransitionKind::Fade;
}

double PlaylistTransition::eased(double progress)
{
    static const QEasingCurve curve = easeInOut();
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

TransitionFrame PlaylistTransition::frameAt(PlaylistTransitionKind kind, double progress, bool baseIsPlatformView,
                                            bool incomingIsPlatformView, bool incomingReady)
{
    const double t = std::clamp(progress, 0.0, 1.0);
    const double e = eased(t);
    TransitionFrame frame;
    frame.outgoing.opacity = baseIsPlatformView ? 1.0 : 1.0 - t;
    TransitionLayer &in = frame.incoming;
    if (incomingIsPlatformView) {
        // Native views cannot be faded or moved: revealed by a cut once ready. Until then they stay
        // in the scene, not drawn: a page left out of the scene would not paint either, and would
        // show its empty white view at the cut.
        in.opacity = incomingReady ? 1.0 : 0.0;
        return frame;
    }
    switch (kind) {
    case PlaylistTransitionKind::Fade:
        in.opacity = t;
        break;
    case PlaylistTransitionKind::Slide:
        in.offsetX = 1.0 - e;
        break;
    case PlaylistTransitionKind::SlideLeft:
        in.offsetX = e - 1.0;
        break;
    case PlaylistTransitionKind::SlideUp:
        in.offsetY = 1.0 - e;
        break;
    case PlaylistTransitionKind::SlideDown:
        in.offsetY = e - 1.0;
        break;
    case PlaylistTransitionKind::Scale:
        in.scale = e;
        break;
    case PlaylistTransitionKind::ScaleFade:
        in.scale = e;
        in.opacity = t;
        break;
    case PlaylistTransitionKind::Rotation:
        in.rotation = 360.0 * e;
        in.opacity = t;
        break;
    }
    return frame;
}

TransitionFrame PlaylistTransition::frame() const
{
    if (!m_transitioning)
        return TransitionFrame{TransitionLayer{}, TransitionLayer{false, 0.0, 0.0, 0.0, 1.0, 0.0}};
    return frameAt(m_kind, m_progress, m_basePlatformView, m_incomingPlatformView, m_incomingReady);
}

void PlaylistTransition::setMethod(const QString &method)
{
    m_method = method;
    m_kind = kindFor(method);
    Q_EMIT frameChanged();
}

void PlaylistTransition::beginIncoming(bool baseIsPlatformView, bool incomingIsPlatformView)
{
    stopDriver();
    m_progress = 0.0;
    m_transitioning = true;
    m_basePlatformView = baseIsPlatformView;
    m_incomingPlatformView = incomingIsPlatformView;
    m_incomingReady = false;
    Q_EMIT frameChanged();
}

void PlaylistTransition::setIncomingReady(bool ready)
{
    if (m_incomingReady == ready)
        return;
    m_incomingReady = ready;
    Q_EMIT frameChanged();
}

void PlaylistTransition::endIncoming()
{
    stopDriver();
    m_transitioning = false;
    m_incomingReady = false;
    m_progress = 0.0;
    Q_EMIT frameChanged();
}

void PlaylistTransition::setProgress(double progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    Q_EMIT frameChanged();
}

void PlaylistTransition::reset()
{
    stopDriver();
    setProgress(0.0);
}

void PlaylistTransition::stopDriver()
{
    m_timer->stop();
    if (m_running) {
        m_running = false;
        Q_EMIT runEnded();
    }
}

QCoro::Task<> PlaylistTransition::run()
{
    stopDriver();
    setProgress(0.0);
    if (m_durationMs <= 0) {
        setProgress(1.0);
        co_return;
    }
    m_running = true;
    m_startMono = m_clock->monotonicMs();
    m_timer->setSingleShot(false);
    m_timer->start(kTickMs);
    co_await waitForSignal(this, &PlaylistTransition::runEnded);
}

void PlaylistTransition::tick()
{
    if (!m_running)
        return;
    const double elapsed = static_cast<double>(m_clock->monotonicMs() - m_startMono);
    const double progress = std::min(1.0, elapsed / static_cast<double>(m_durationMs));
    setProgress(progress);
    if (progress >= 1.0)
        stopDriver();
}
