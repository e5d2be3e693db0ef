#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

// Start-up figures for scripts/bench, printed only when PLAYER_BENCH=1: milliseconds from process
// start to the first frame and to the first frame of the main screen, and the resident memory
// after ten seconds idle. With PLAYER_BENCH_EXIT=1 the player quits after the last figure.
class BenchProbe : public QObject {
    Q_OBJECT
public:
    static bool enabled();
    static double msSinceProcessStart();
    static double residentMegabytes();

    explicit BenchProbe(QQuickWindow *window, QObject *parent = nullptr);
    void markMainScreen();

private:
    QPointer<QQuickWindow> m_window;
};
