#pragma once

// The X display's test pointer (the XTEST extension), for taps into another process's window as a
// finger or mouse would make them. The X libraries are loaded at run time, so nothing links them.
#include <QPoint>
#include <QString>

class TestPointer {
public:
    // An empty name is the display of DISPLAY.
    explicit TestPointer(const QString &display = QString());
    ~TestPointer();
    TestPointer(const TestPointer &) = delete;
    TestPointer &operator=(const TestPointer &) = delete;

    bool isReady() const { return m_display != nullptr; }
    // Moves to the point of the screen and presses and releases the first button there; every
    // event has reached the display when it returns.
    void tap(QPoint at);

private:
    using OpenFn = void *(*)(const char *);
    using CloseFn = int (*)(void *);
    using SyncFn = int (*)(void *, int);
    using MotionFn = int (*)(void *, int, int, int, unsigned long);
    using ButtonFn = int (*)(void *, unsigned int, int, unsigned long);

    void *m_x11 = nullptr;
    void *m_xtst = nullptr;
    void *m_display = nullptr;
    OpenFn m_open = nullptr;
    CloseFn m_close = nullptr;
    SyncFn m_sync = nullptr;
    MotionFn m_motion = nullptr;
    ButtonFn m_button = nullptr;
};
