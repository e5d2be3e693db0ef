#include "testpointer.h"

#include <QThread>

#include <dlfcn.h>

TestPointer::TestPointer(const QString &display)
{
    m_x11 = dlopen("libX11.so.6", RTLD_NOW);
    m_xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!m_x11 || !m_xtst)
        return;
    m_open = reinterpret_cast<OpenFn>(dlsym(m_x11, "XOpenDisplay"));
    m_close = reinterpret_cast<CloseFn>(dlsym(m_x11, "XCloseDisplay"));
    m_sync = reinterpret_cast<SyncFn>(dlsym(m_x11, "XSync"));
    m_motion = reinterpret_cast<MotionFn>(dlsym(m_xtst, "XTestFakeMotionEvent"));
    m_button = reinterpret_cast<ButtonFn>(dlsym(m_xtst, "XTestFakeButtonEvent"));
    if (!m_open || !m_close || !m_sync || !m_motion || !m_button)
        return;
    const QByteArray name = display.toLocal8Bit();
    m_display = m_open(display.isEmpty() ? nullptr : name.constData());
}

TestPointer::~TestPointer()
{
    if (m_display)
        m_close(m_display);
    if (m_xtst)
        dlclose(m_xtst);
    if (m_x11)
        dlclose(m_x11);
}

void TestPointer::tap(QPoint at)
{
    if (!m_display)
        return;
    // The press follows the move as a finger's would: the window sees the pointer arrive first.
    m_motion(m_display, -1, at.x(), at.y(), 0);
    m_sync(m_display, 0);
    m_button(m_display, 1, 1, 0);
    m_sync(m_display, 0);
    QThread::msleep(20);
    m_button(m_display, 1, 0, 0);
    m_sync(m_display, 0);
}
