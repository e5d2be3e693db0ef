#pragma once

// A client of an X server that drives and reads another process's window: keys through the
// server's test extension, as a remote's reach the player, and the window's place and state read
// back from the server. There is no window manager on a test display, so it gives focus itself.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

struct _XDisplay;

class XServerClient {
public:
    // display: ":N", or empty for $DISPLAY.
    explicit XServerClient(const QString &display = QString());
    ~XServerClient();
    XServerClient(const XServerClient &) = delete;
    XServerClient &operator=(const XServerClient &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    QSize screenSize() const;

    // The largest shown top-level window of this process; 0 while it has none.
    unsigned long windowOf(qint64 pid) const;
    QRect geometry(unsigned long window) const;
    // Whether the window asks to be full screen (_NET_WM_STATE).
    bool fullScreenState(unsigned long window) const;

    // A click in the window's corner and the keyboard's focus on it; false when the focus is elsewhere.
    bool focus(unsigned long window);
    // keysym: an X keysym (XK_Return, XK_Down, ...).
    void key(unsigned long keysym, bool down);
    void tap(unsigned long keysym, int times = 1);
    // The first mouse button where the pointer is.
    void button(bool down);
    // Moves to the point of the screen and presses and releases the first button there, as a finger
    // would; every event has reached the server when it returns.
    void tapAt(QPoint at);

    // The clipboard's text as its owner gives it (UTF-8); empty when there is none within timeoutMs.
    QString clipboardText(int timeoutMs = 5000);

private:
    QList<unsigned long> longs(unsigned long window, const char *property, unsigned long type) const;

    _XDisplay *m_display = nullptr;
};
