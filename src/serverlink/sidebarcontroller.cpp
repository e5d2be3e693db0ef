#include "serverlink/sidebarcontroller.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>

#include "base/appfunctions.h"
#include "core/appsettings.h"
#include "base/clock.h"

namespace {

void printConsole(const QString &text)
{
    // Flushed at once, because stdout is usually buffered when it does not go to a terminal.
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

SidebarController::SidebarController(AppSettings *settings, Clock *clock, Actions actions, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_actions(std::move(actions))
{
    // Because the settings signal is the trigger, changes of the flag made outside this class move
    // the focus too. The this-> is needed since the parameter hides the method of the same name.
    connect(&this->settings(), &AppSettings::openSidebarChanged, this, &SidebarController::handleSidebarFocus);
}

SidebarController::~SidebarController()
{
    dispose();
}

AppSettings &SidebarController::settings() const
{
    // The QPointer also turns null when the given object is deleted, so the fallback covers that
    // case as well as a null argument.
    return m_settings ? *m_settings : AppSettings::instance();
}

Clock *SidebarController::clock() const
{
    return m_clock ? m_clock.data() : Clock::instance();
}

bool SidebarController::isOpen() const
{
    return settings().openSidebar();
}

bool SidebarController::longPressRunning() const
{
    return m_longPressTimer && m_longPressTimer->isActive();
}

qreal SidebarController::panelWidthFor(qreal screenWidth)
{
    // A width of 1000 gives 300; 1920 would give 576 and is held at 400; 600 would give 180 and is
    // raised to 250.
    return std::clamp(screenWidth * kWidthShare, kMinWidth, kMaxWidth);
}

bool SidebarController::isHoldKey(int key)
{
    return key == Qt::Key_Select || key == Qt::Key_Enter || key == Qt::Key_Return || key == Qt::Key_Space;
}

bool SidebarController::isBackKey(int key)
{
    return key == Qt::Key_Escape || key == Qt::Key_Back;
}

// ---- the hold -------------------------------------------------------------------------------

void SidebarController::pointerPressed()
{
    startLongPressTimer();
}

void SidebarController::pointerReleased()
{
    cancelLongPressTimer();
}

void SidebarController::pointerCanceled()
{
    cancelLongPressTimer();
}

bool SidebarController::remoteKeyPressed(int key, bool autoRepeat)
{
    return holdKey(key, autoRepeat, &SidebarController::holdKeyPressed);
}

bool SidebarController::remoteKeyReleased(int key, bool autoRepeat)
{
    return holdKey(key, autoRepeat, &SidebarController::holdKeyReleased);
}

void SidebarController::holdKeyPressed()
{
    if (m_releaseTimer && m_releaseTimer->isActive() && m_longPressTimer) {
        // An unmarked repeat of the held key: the hold goes on.
        m_releaseTimer->stop();
        return;
    }
    startLongPressTimer();
}

void SidebarController::holdKeyReleased()
{
    if (m_disposed || !m_longPressTimer)
        return;
    if (!m_releaseTimer) {
        m_releaseTimer = clock()->createTimer(this);
        m_releaseTimer->setSingleShot(true);
        connect(m_releaseTimer, &ClockTimer::timeout, this, &SidebarController::cancelLongPressTimer);
    }
    m_releaseTimer->start(kKeyReleaseGraceMs);
}

// Shared by press and release, which differ only in the action passed. False leaves the key to
// others, as happens for other keys and while the sidebar is open.
bool SidebarController::holdKey(int key, bool autoRepeat, void (SidebarController::*action)())
{
    if (!isHoldKey(key))
        return false;
    if (isOpen()) {
        // The key belongs to the focused control in the sidebar.
        cancelLongPressTimer();
        return false;
    }
    // Holding a key makes the platform repeat it, as a release and a press while the key is still
    // down: only the first press starts the hold and only the last release ends it.
    if (!autoRepeat)
        (this->*action)();
    // Ignored repeats are reported as handled too, so they do not travel on to other controls.
    return true;
}

void SidebarController::startLongPressTimer()
{
    if (m_disposed)
        return;
    // A new press drops the earlier timer, so the full three seconds count from the latest press.
    if (m_longPressTimer) {
        m_longPressTimer->stop();
        m_longPressTimer->deleteLater();
    }
    m_longPressTimer = clock()->createTimer(this);
    m_longPressTimer->setSingleShot(true);
    // The timer object is kept after it fires; the release that follows removes it through
    // cancelLongPressTimer().
    connect(m_longPressTimer, &ClockTimer::timeout, this, [this] {
        printConsole(QStringLiteral("🟢 3s long press detected — opening sidebar"));
        Q_EMIT longPressRunningChanged();
        openSidebar();
    });
    m_longPressTimer->start(kLongPressMs);
    Q_EMIT longPressRunningChanged();
}

void SidebarController::cancelLongPressTimer()
{
    if (m_releaseTimer)
        m_releaseTimer->stop();
    if (!m_longPressTimer)
        return;
    m_longPressTimer->stop();
    m_longPressTimer->deleteLater();
    m_longPressTimer = nullptr;
    Q_EMIT longPressRunningChanged();
}

// ---- opening, closing and focus --------------------------------------------------------------

void SidebarController::openSidebar()
{
    if (m_disposed)
        return;
    settings().setOpenSidebar(true);
    safePrint(QStringLiteral("Sidebar opened programmatically"), 3);
    // This early request comes on top of the one that handleSidebarFocus() schedules when the flag
    // changes. It is dropped if the sidebar has been closed within the delay.
    clock()->singleShot(kOpenFocusDelayMs, this, [this] {
        if (isOpen())
            Q_EMIT focusSidebarRequested();
    });
}

void SidebarController::handleSidebarFocus(bool open)
{
    safePrint(
        QStringLiteral("Sidebar open state changed: ") + (open ? QStringLiteral("true") : QStringLiteral("false")), 3);
    // Sent even after dispose(), so that the view's open property stays in step with the stored
    // flag; only the focus requests stop.
    Q_EMIT openChanged();
    if (m_disposed)
        return;
    if (open) {
        // The flag is read when the delay ends, not now: a quick close wins.
        clock()->singleShot(kStateFocusDelayMs, this, [this] {
            if (isOpen())
                Q_EMIT focusSidebarRequested();
        });
    } else {
        Q_EMIT focusMainRequested();
    }
}

void SidebarController::scrimTapped()
{
    settings().setOpenSidebar(false);
    // Unlike close(), which finishes by asking for focus on the main screen, a tap on the scrim
    // finishes by clearing it.
    Q_EMIT focusClearRequested();
}

bool SidebarController::sidebarKeyPressed(int key)
{
    if (!isBackKey(key))
        return false;
    close();
    return true;
}

bool SidebarController::sidebarKeyReleased(int key)
{
    return isBackKey(key);
}

bool SidebarController::hdmiKeyPressed(int key)
{
    // With the panel hidden the key is left unhandled, free for another handler.
    if (!isBackKey(key) || !m_hdmiPanelShown)
        return false;
    closeHdmiPanel();
    return true;
}

void SidebarController::close()
{
    settings().setOpenSidebar(false);
    Q_EMIT focusMainRequested();
}

void SidebarController::setHdmiPanelShown(bool shown)
{
    // Setting the same value again neither signals nor schedules another focus request.
    if (m_hdmiPanelShown == shown)
        return;
    m_hdmiPanelShown = shown;
    Q_EMIT hdmiPanelShownChanged();
    if (shown && !m_disposed) {
        clock()->singleShot(kHdmiFocusDelayMs, this, [this] {
            // Checked when the delay ends, so a panel closed in the meantime does not pull the
            // focus to itself.
            if (m_hdmiPanelShown)
                Q_EMIT focusHdmiRequested();
        });
    }
}

void SidebarController::closeHdmiPanel()
{
    setHdmiPanelShown(false);
    Q_EMIT focusMainRequested();
}

// ---- the settings panel's actions -----------------------------------------------------------

void SidebarController::refresh()
{
    // The note is shown before the action runs, and also when no action is set.
    showNote(QStringLiteral("Refreshing content..."));
    if (m_actions.refresh)
        m_actions.refresh();
}

void SidebarController::resetPairing()
{
    showNote(QStringLiteral("Reset Pairing..."));
    if (m_actions.resetPairing)
        m_actions.resetPairing();
}

void SidebarController::showNote(const QString &text)
{
    // The old timer must go, or it would clear the newer note too early: a note shown 1.5 s after
    // another stays until 3.5 s, not 2 s.
    if (m_noteTimer) {
        m_noteTimer->stop();
        m_noteTimer->deleteLater();
    }
    m_note = text;
    Q_EMIT noteChanged();
    if (m_disposed)
        return;
    m_noteTimer = clock()->createTimer(this);
    m_noteTimer->setSingleShot(true);
    connect(m_noteTimer, &ClockTimer::timeout, this, [this] {
        m_note.clear();
        Q_EMIT noteChanged();
    });
    m_noteTimer->start(kNoteMs);
}

void SidebarController::dispose()
{
    if (m_disposed)
        return;
    // Set before the hold is cancelled, because cancelling emits a signal and a listener that
    // reacts to it must not be able to start a new hold.
    m_disposed = true;
    cancelLongPressTimer();
    if (m_noteTimer)
        m_noteTimer->stop();
}
