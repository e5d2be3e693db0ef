/*
 * Turns the size of the view into an orientation payload and logs it at start-up and again when it
 * changes. After init() has put an event filter on the application object, resize and
 * screen-change events of windows restart a single-shot timer, whose timeout compares a fresh
 * payload with the last logged one. The locked angle lives in a file-level variable, so all
 * controllers in the process share it and a new init() on one of them clears it for the others.
 */
#include "core/orientationcontroller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"

namespace {

// Borrowed, and the destructor does not touch it: whoever installs a controller resets this before
// deleting it.
OrientationController *g_override = nullptr;
std::optional<int> g_lockedAngle;

} // namespace

OrientationController::OrientationController(Clock *clock, SizeSource sizeSource, QObject *parent)
    : QObject(parent), m_clock(clock), m_sizeSource(std::move(sizeSource))
{
}

OrientationController::~OrientationController()
{
    if (m_registered && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

OrientationController &OrientationController::instance()
{
    if (g_override)
        return *g_override;
    // The controller is a child of the application object and is deleted with it. The QPointer
    // then turns null, so a call under a later application object builds a new one.
    static QPointer<OrientationController> builtIn;
    if (!builtIn)
        builtIn = new OrientationController(nullptr, {}, QCoreApplication::instance());
    return *builtIn;
}

void OrientationController::setInstance(OrientationController *controller)
{
    g_override = controller;
}

std::optional<int> OrientationController::lockedAngle()
{
    return g_lockedAngle;
}

void OrientationController::setLockedAngle(std::optional<int> angle)
{
    g_lockedAngle = angle;
}

Clock *OrientationController::clock() const
{
    // A given clock that has been destroyed since reads as null here, so the process-wide clock
    // takes over.
    return m_clock ? m_clock.data() : Clock::instance();
}

nlohmann::ordered_json OrientationController::payloadFor(QSize physicalSize, std::optional<int> lockedAngle)
{
    // A square view counts as landscape.
    const bool portrait = physicalSize.height() > physicalSize.width();
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["orientation"] = portrait ? "portrait" : "landscape";
    // The lock replaces only the angle: 1080 x 1920 gives portrait and 90, while 1920 x 1080 with
    // a lock of 270 gives landscape and 270.
    payload["rotation"] = lockedAngle.value_or(portrait ? 90 : 0);
    return payload;
}

QSize OrientationController::currentViewSize()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QSize(0, 0);
    const QWindowList windows = QGuiApplication::topLevelWindows();
    QWindow *view = nullptr;
    for (QWindow *window : windows) {
        if (window->isVisible()) {
            view = window;
            break;
        }
    }
    if (!view && !windows.isEmpty())
        view = windows.first();
    // Window sizes are in device-independent pixels: 960 x 540 at a ratio of 2 gives 1920 x 1080.
    // QSizeF keeps fractions until the final rounding.
    if (view)
        return (QSizeF(view->size()) * view->devicePixelRatio()).toSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
    return QSize(0, 0);
}

nlohmann::ordered_json OrientationController::payload() const
{
    return payloadFor(m_sizeSource ? m_sizeSource() : currentViewSize(), g_lockedAngle);
}

void OrientationController::init()
{
    g_lockedAngle.reset();
    if (!m_registered && QCoreApplication::instance()) {
        // Every window's resize passes the application object, also windows created later.
        QCoreApplication::instance()->installEventFilter(this);
        m_registered = true;
    }
    m_lastPayload = payload();
    safePrint(QStringLiteral("🧭 Orientation at startup: ") + textForm(*m_lastPayload), 1);
}

bool OrientationController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::ScreenChangeInternal: // another screen may have another pixel ratio
        // Widgets and other objects get resize events too; only a QWindow counts.
        if (watched->isWindowType())
            didChangeMetrics();
        break;
    default:
        break;
    }
    // The filter only observes, so the event still reaches its window.
    return QObject::eventFilter(watched, event);
}

void OrientationController::didChangeMetrics()
{
    if (m_pendingCheck)
        m_pendingCheck->stop();
    else {
        m_pendingCheck = clock()->createTimer(this);
        m_pendingCheck->setSingleShot(true);
        connect(m_pendingCheck, &ClockTimer::timeout, this, &OrientationController::check);
    }
    // Each call pushes the check back: resizes at 0, 400 and 900 ms give one check at 1900 ms.
    m_pendingCheck->start(1000);
}

void OrientationController::check()
{
    const nlohmann::ordered_json current = payload();
    // A resize that keeps the orientation, such as 1920 x 1080 to 1280 x 720, gives an equal
    // payload and no log line.
    if (m_lastPayload && *m_lastPayload == current)
        return;
    const QString before = m_lastPayload ? textForm(*m_lastPayload) : QStringLiteral("none");
    safePrint(QStringLiteral("🧭 Orientation changed: ") + before + QStringLiteral(" → ") + textForm(current), 1);
    m_lastPayload = current;
}
