#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

class MainVitrana;
class QQuickItem;

// Start-up figures for scripts/bench, printed only when PLAYER_BENCH=1: milliseconds from process
// start to the first frame, to the first frame of the main screen and to the moment the main
// screen's content slot is built, and the resident memory after ten seconds idle.
//
// PLAYER_BENCH_EXIT=1 quits after the memory figure. PLAYER_BENCH_EXIT=content quits
// PLAYER_BENCH_SETTLE_MS (default 0) after the content-slot figure, or, when no content comes,
// PLAYER_BENCH_CONTENT_WAIT_MS (default 15000) after the shell started, printing
// "bench: content-slot-missing screen=<what showed>" instead; that exit waits for no frame.
class BenchProbe : public QObject {
    Q_OBJECT
public:
    static bool enabled();
    static double msSinceProcessStart();
    static double residentMegabytes();

    // The main screen's state object somewhere under root (visual children and their QObject
    // children); null when it is not there yet.
    static MainVitrana *findMainScreen(QQuickItem *root);

    explicit BenchProbe(QQuickWindow *window, QObject *parent = nullptr);
    void markMainScreen();

private:
    enum class ExitMode { none, afterIdle, afterContent };
    static ExitMode exitMode();
    static int envMs(const char *name, int fallback);

    void lookForMainScreen();
    void checkContentSlot();
    void giveUpOnContent();
    void quitSoon(int delayMs);

    QPointer<QQuickWindow> m_window;
    QPointer<MainVitrana> m_mainScreen;
    bool m_contentSeen = false;
    bool m_quitting = false;
};
