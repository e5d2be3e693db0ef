/*
 * Acts on an X display from outside the observed process: finds that process's window by pid,
 * reads its geometry and state, sends fake pointer and key input through XTEST and fetches the
 * clipboard text. windowOf() supplies the id that geometry(), fullScreenState() and focus() work
 * on. All of them share the one connection opened in the constructor; tapAt() does nothing without
 * it, while the other operations need it open.
 */
#include "xserverclient.h"

#include <QDeadlineTimer>
#include <QThread>

// Xlib's macros (Bool, Status, None) break Qt's headers: Xlib comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// An empty name is passed as null, which makes Xlib take the display from the DISPLAY variable.
XServerClient::XServerClient(const QString &display)
    : m_display(XOpenDisplay(display.isEmpty() ? nullptr : display.toLocal8Bit().constData()))
{
}

XServerClient::~XServerClient()
{
    if (m_display)
        XCloseDisplay(m_display);
}

QSize XServerClient::screenSize() const
{
    const int screen = DefaultScreen(m_display);
    return {DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
}

// Of the process's viewable windows directly under the root the largest wins: 1920 x 1080 beats a
// 200 x 100 popup. On equal areas the first one listed stays, and 0 means there is none.
unsigned long XServerClient::windowOf(qint64 pid) const
{
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return 0;
    unsigned long best = 0;
    long bestArea = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        const QList<unsigned long> owner = longs(children[i], "_NET_WM_PID", XA_CARDINAL);
        if (owner.size() != 1 || qint64(owner.first()) != pid)
            continue;
        const long area = long(attributes.width) * attributes.height;
        if (area > bestArea) {
            best = children[i];
            bestArea = area;
        }
    }
    if (children)
        XFree(children);
    return best;
}

QRect XServerClient::geometry(unsigned long window) const
{
    XWindowAttributes attributes;
    if (!window || !XGetWindowAttributes(m_display, window, &attributes))
        return {};
    // X gives the position relative to the parent window, so it is a screen position only for a
    // direct child of the root, which is what windowOf() returns.
    return {attributes.x, attributes.y, attributes.width, attributes.height};
}

bool XServerClient::fullScreenState(unsigned long window) const
{
    const Atom full = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
    return longs(window, "_NET_WM_STATE", XA_ATOM).contains(full);
}

bool XServerClient::focus(unsigned long window)
{
    // A click near the corner activates the window the way a user's would; then the focus is
    // given as a window manager gives it.
    const QRect rect = geometry(window);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), rect.x() + 4, rect.y() + 4, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    // The window has to be viewable here, or the server answers with a BadMatch error.
    XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
    XSync(m_display, False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focused, &revert);
    return focused == window;
}

void XServerClient::key(unsigned long keysym, bool down)
{
    // The keysym becomes the key that carries it, without modifiers: for an upper-case letter the
    // caller holds Shift down itself.
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down ? True : False, CurrentTime);
    XFlush(m_display);
}

void XServerClient::tap(unsigned long keysym, int times)
{
    for (int i = 0; i < times; ++i) {
        key(keysym, true);
        key(keysym, false);
    }
}

void XServerClient::button(bool down)
{
    XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
    XFlush(m_display);
}

void XServerClient::tapAt(QPoint at)
{
    if (!m_display)
        return;
    // The press follows the move: the window sees the pointer arrive first.
    XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
    XSync(m_display, False);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XSync(m_display, False);
    QThread::msleep(20);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XSync(m_display, False);
}

QString XServerClient::clipboardText(int timeoutMs)
{
    const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    const Atom target = XInternAtom(m_display, "XSERVERCLIENT_PASTE", False);
    if (XGetSelectionOwner(m_display, clipboard) == 0)
        return {};
    // This window is never mapped: it only gives the clipboard's owner a place to put the text and
    // its answer an address.
    const Window requestor = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(m_display, clipboard, utf8, target, requestor, CurrentTime);
    XFlush(m_display);
    QString text;
    // The owner is another process: its answer comes as an event on this connection.
    const QDeadlineTimer deadline(timeoutMs);
    XEvent event;
    while (!deadline.hasExpired()) {
        // This check does not block, so an owner that never answers cannot hold the loop past the
        // deadline.
        if (!XCheckTypedWindowEvent(m_display, requestor, SelectionNotify, &event)) {
            QThread::msleep(10);
            continue;
        }
        // No property in the answer means the owner refused to convert to UTF8_STRING, so waiting
        // longer is pointless.
        if (event.xselection.property == 0)
            break;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        // The length counts 32-bit units, so 1 << 20 reads up to 4 MiB; True deletes the property
        // once it is read whole. Data in a format other than 8 leaves the text empty.
        if (XGetWindowProperty(m_display, requestor, target, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success &&
            data && format == 8)
            text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
        if (data)
            XFree(data);
        break;
    }
    XDestroyWindow(m_display, requestor);
    XFlush(m_display);
    return text;
}

// Reads at most 64 values. A property that is missing or has another type gives an empty list,
// which windowOf() takes as no match because it wants exactly one value.
QList<unsigned long> XServerClient::longs(unsigned long window, const char *property, unsigned long type) const
{
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    QList<unsigned long> values;
    // Xlib hands 32-bit properties over as longs.
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, property, False), 0, 64, False, type, &actualType,
                           &format, &items, &after, &data) == Success &&
        data && format == 32) {
        // Where long has 64 bits each value fills 8 bytes here, so stepping through the data by a
        // 32-bit type would give wrong values.
        const auto *first = reinterpret_cast<const unsigned long *>(data);
        values = QList<unsigned long>(first, first + items);
    }
    if (data)
        XFree(data);
    return values;
}
