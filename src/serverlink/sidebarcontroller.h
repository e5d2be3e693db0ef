#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AppSettings;
class Clock;
class ClockTimer;

// The technician's way in: a 3-second hold (touch, mouse or the remote's OK) opens the settings
// sidebar, and the sidebar's focus, scrim, back and panel notes follow from here. The view only
// forwards pointer and key events and moves focus when asked to.
class SidebarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by MainVitrana")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool hdmiPanelShown READ hdmiPanelShown NOTIFY hdmiPanelShownChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(bool longPressRunning READ longPressRunning NOTIFY longPressRunningChanged)

public:
    static constexpr qint64 kLongPressMs = 3000;
    // A held key's repeats come as a release and a press; where the platform does not mark them
    // (X under load), a press this soon after a release continues the hold.
    static constexpr qint64 kKeyReleaseGraceMs = 50;
    static constexpr qint64 kOpenFocusDelayMs = 50;
    static constexpr qint64 kStateFocusDelayMs = 300;
    static constexpr qint64 kHdmiFocusDelayMs = 300;
    static constexpr qint64 kNoteMs = 2000;
    static constexpr qreal kWidthShare = 0.3;
    static constexpr qreal kMinWidth = 250;
    static constexpr qreal kMaxWidth = 400;
    static constexpr qreal kScrimOpacity = 0.38;
    static constexpr int kSlideMs = 300;

    struct Actions {
        std::function<void()> refresh;
        std::function<void()> resetPairing;
    };

    // settings and clock: nullptr means the process-wide one at the time of use.
    SidebarController(AppSettings *settings, Clock *clock, Actions actions, QObject *parent = nullptr);
    ~SidebarController() override;

    bool isOpen() const;
    bool hdmiPanelShown() const { return m_hdmiPanelShown; }
    QString note() const { return m_note; }
    bool longPressRunning() const;

    // 0.3 x the screen width, within 250 ... 400 (the HDMI panel has the same width).
    Q_INVOKABLE static qreal panelWidthFor(qreal screenWidth);

    // The pointer listener over the whole screen (passes the touch on to the content).
    Q_INVOKABLE void pointerPressed();
    Q_INVOKABLE void pointerReleased();
    Q_INVOKABLE void pointerCanceled();

    // The screen's own key handler: Select, Enter and Space start and stop the hold. Returns
    // whether the key was handled. Auto-repeats neither restart nor cancel the hold.
    Q_INVOKABLE bool remoteKeyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool remoteKeyReleased(int key, bool autoRepeat);
    // The sidebar's key handler: Back and Escape close it (down closes; down and up are handled).
    Q_INVOKABLE bool sidebarKeyPressed(int key);
    Q_INVOKABLE bool sidebarKeyReleased(int key);
    // Escape and Back close the HDMI panel.
    Q_INVOKABLE bool hdmiKeyPressed(int key);

    // Opens the sidebar from code (the hold, a double tap on an HTML element).
    Q_INVOKABLE void openSidebar();
    // The scrim: closes the sidebar and drops focus from the current scope.
    Q_INVOKABLE void scrimTapped();
    // The settings panel's three actions, in their order.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void resetPairing();
    Q_INVOKABLE void close();
    Q_INVOKABLE void closeHdmiPanel();
    // The HDMI source controller's panel flag (no controller yet: it stays false).
    void setHdmiPanelShown(bool shown);

    void startLongPressTimer();
    void cancelLongPressTimer();
    // Stops every pending timer; the screen is going away.
    void dispose();

    static bool isHoldKey(int key);
    static bool isBackKey(int key);

Q_SIGNALS:
    void openChanged();
    void hdmiPanelShownChanged();
    void noteChanged();
    void longPressRunningChanged();
    // Move focus into the sidebar's scope and onto its first control when none has it.
    void focusSidebarRequested();
    // Give focus back to the whole screen.
    void focusMainRequested();
    // The scrim was tapped: the current scope loses focus.
    void focusClearRequested();
    void focusHdmiRequested();

private:
    AppSettings &settings() const;
    Clock *clock() const;
    void handleSidebarFocus(bool open);
    // A hold key on the screen: action (start or cancel the hold) on its first press or last release.
    bool holdKey(int key, bool autoRepeat, void (SidebarController::*action)());
    void holdKeyPressed();
    void holdKeyReleased();
    void showNote(const QString &text);

    QPointer<AppSettings> m_settings;
    QPointer<Clock> m_clock;
    Actions m_actions;
    QPointer<ClockTimer> m_longPressTimer;
    QPointer<ClockTimer> m_releaseTimer;
    QPointer<ClockTimer> m_noteTimer;
    QString m_note;
    bool m_hdmiPanelShown = false;
    bool m_disposed = false;
};
