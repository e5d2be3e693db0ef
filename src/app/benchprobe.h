#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include <memory>

class MainVitrana;
class QQuickItem;
class QTimer;
class BenchFrameLog;

// Start-up figures for scripts/bench, printed only when PLAYER_BENCH=1: milliseconds from process
// start to the first frame, to the first frame of the main screen and to the moment the main
// screen's content slot is built, and the resident memory after ten seconds idle.
//
// PLAYER_BENCH_EXIT=1 quits after the memory figure. PLAYER_BENCH_EXIT=content quits
// PLAYER_BENCH_SETTLE_MS (default 0) after the content-slot figure, or, when no content comes,
// PLAYER_BENCH_CONTENT_WAIT_MS (default 15000) after the shell started, printing
// "bench: content-slot-missing screen=<what showed>" instead; that exit waits for no frame.
//
// Pictures for the screen benchmarks and the whole-player tests, read from what the window draws:
// - PLAYER_BENCH_FRAMES=<file>: one line per frame drawn, "<ms> <r> <g> <b> <dark>" with the
//   monotonic clock's milliseconds (CLOCK_MONOTONIC, comparable across processes), the mean
//   colour (0-255) and the share of near-black pixels (0-1), read back before the swap.
//   PLAYER_BENCH_FRAMES_PIXELS=0 writes the time alone, which costs nothing worth measuring.
//   PLAYER_BENCH_FRAMES_POINTS="<x>,<y> <x>,<y> ..." (window coordinates) writes instead the colour
//   of each of these pixels: "<ms> #rrggbb #rrggbb ...", in the order given.
//   PLAYER_BENCH_FRAMES_TABLE=1 adds, to the first frame after the first data table on screen shows
//   other texts (or none), a tab, "T" and the texts it draws, each behind a tab, in drawing order.
// - PLAYER_BENCH_COUNTERS_MS=<ms>: every <ms>, "bench: counters " and the drawing counters
//   (base/rendercounters.h), window frames first.
// - PLAYER_BENCH_LIVE_DATA=1: "bench: live-data <ms> <count>" for the first frame drawn after live-data
//   widgets put fetched data on screen, with that frame's monotonic time and the count so far.
// - PLAYER_BENCH_SNAPSHOT=<file.png>: the window grabbed every PLAYER_BENCH_SNAPSHOT_MS
//   (default 500) and written atomically, so a reader never sees half a picture.
class BenchProbe : public QObject {
    Q_OBJECT
public:
    static bool enabled();
    static double msSinceProcessStart();
    static double residentMegabytes();

    // The main screen's state object somewhere under root (visual children and their QObject
    // children); null when it is not there yet.
    static MainVitrana *findMainScreen(QQuickItem *root);

    // Milliseconds of CLOCK_MONOTONIC, the time base of the frame lines.
    static double monotonicMs();

    explicit BenchProbe(QQuickWindow *window, QObject *parent = nullptr);
    ~BenchProbe() override;
    void markMainScreen();

private:
    enum class ExitMode { none, afterIdle, afterContent };
    static ExitMode exitMode();
    static int envMs(const char *name, int fallback);

    void lookForMainScreen();
    void checkContentSlot();
    void giveUpOnContent();
    void quitSoon(int delayMs);
    void startFrameLog();
    void startSnapshots();
    void startCounters();
    void startLiveData();
    void startCatalogue();
    void writeSnapshot();

    QPointer<QQuickWindow> m_window;
    QPointer<MainVitrana> m_mainScreen;
    bool m_contentSeen = false;
    bool m_quitting = false;
    std::shared_ptr<BenchFrameLog> m_frameLog;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_tableConnection;
    QMetaObject::Connection m_frameCount;
    QMetaObject::Connection m_liveData;
    QMetaObject::Connection m_catalogue;
    QString m_snapshotPath;
};
