// The queue kiosk's screens in a window of their own at 1920 x 1080 on an Xvfb of its own: the kiosk's
// content view with the shipped documents against the fake kiosk server in this process, tapped through
// the display's test pointer. Figures:
// - a tap to the first frame of the next screen, and a tap on a keyboard key to the frame with the typed
//   character: median and worst over every tap of the visitor paths below (target worst under 100 ms);
// - the ticket screen's 15-second countdown: frames dropped (target 0, against 60 Hz) and the process CPU
//   next to the same screen with its countdown stopped (target at most 1.5 x), and next to that screen
//   drawn again at the countdown's pace with nothing changed;
// - the assignment's arrival to the welcome screen's first frame (target under 1 s), first in the process
//   and again;
// - resident memory after 300 visitor paths (welcome, services, a typed answer, review, ticket, welcome)
//   against the figure after the first five (target under 2 % growth; PLAYER_BENCH_KIOSK_PATHS sets
//   another count).
// A frame shows a screen when it was synchronised after the screen was built. Apart from the redrawn
// screen, no peer draws these screens: the figures are absolute.
#include <QDir>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "core/fontservice.h"
#include "fakes/fakekioskserver.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/xserverclient.h"
#include "kiosk/kioskstepmachine.h"
#include "kioskscreens/kioskdesignview.h"
#include "kioskscreens/kioskkeyboarditem.h"
#include "kioskscreens/reviewscreen.h"
#include "kioskscreens/servicesscreen.h"
#include "kioskscreens/ticketscreen.h"
#include "net/httpclient.h"
#include "screenstage.h"

PLAYER_IMPORT_QML_MODULE(Kioskscreens);

namespace {

using Json = nlohmann::ordered_json;
using kiosk::KioskStep;
using namespace kioskscreens;

constexpr int kDefaultPaths = 300;
// The memory baseline is taken after this many paths, so that what is loaded on first use is
// already in it.
constexpr int kFewPaths = 5;
constexpr int kTrendPaths = 50;
constexpr int kTypedKeys = 3;
// About 16.67 ms, the unit in which countdown() counts dropped frames.
constexpr double kRefreshMs = 1000.0 / 60;
constexpr double kTapTargetMs = 100;
constexpr double kArrivalTargetMs = 1000;
constexpr double kCpuTargetRatio = 1.5;
constexpr double kGrowthTargetPct = 2;
// The length of each of the two comparison stretches in countdown(), the stopped screen and the
// redrawn one.
constexpr int kStoppedMs = 15'000;
const QString kKiosk = QStringLiteral("bench kiosk");

// Accepts counts above kFewPaths, as growth is measured from path 5 to the last one. A setting of
// 5 or less, or one that is not a number, gives 300.
int pathCount()
{
    bool ok = false;
    const int paths = qEnvironmentVariableIntValue("PLAYER_BENCH_KIOSK_PATHS", &ok);
    return ok && paths > kFewPaths ? paths : kDefaultPaths;
}

// Lets the JSON below be written with single quotes. Every apostrophe becomes a double quote, so
// the texts themselves must not contain one; malformed text makes the parser throw.
Json dq(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// A service with one text question first, then three without.
Json payload()
{
    // The service with the question has displayOrder 1 because path() taps the first row and then
    // expects the question screen. The kioskId "kiosk 7" is what the ticket route in listen() is
    // built from, so the two must change together.
    return dq("{'kioskId': 'kiosk 7', 'branchId': 'b-1', 'companyId': 'company-1', 'branchName': 'Bench branch',"
              " 'customerTypes': [{'customerTypeId': 'ct-normal', 'isDefault': true}],"
              " 'services': [{'queueBranchServiceId': 's-1', 'displayOrder': 1, 'inQueueCount': 4,"
              "   'serviceText': [{'languageCode': 'en', 'text': 'Accounts'}],"
              "   'serviceRequiredData': [{'requiredDataId': 'f-1', 'dataType': 'text', 'isRequired': true,"
              "     'requiredDataText': [{'languageCode': 'en', 'text': 'Your name'}]}]},"
              "  {'queueBranchServiceId': 's-2', 'displayOrder': 2, 'inQueueCount': 1,"
              "   'serviceText': [{'languageCode': 'en', 'text': 'Parcels'}]},"
              "  {'queueBranchServiceId': 's-3', 'displayOrder': 3,"
              "   'serviceText': [{'languageCode': 'en', 'text': 'Cards'}]},"
              "  {'queueBranchServiceId': 's-4', 'displayOrder': 4,"
              "   'serviceText': [{'languageCode': 'en', 'text': 'Loans'}]}]}");
}

Json ticketBody()
{
    // Names service s-1, the one that path() chooses.
    return dq("{'ticket': {'ticketId': 't-1', 'queueBranchServiceId': 's-1', 'ticketPrefix': 'A', 'ticketNumber': 12,"
              " 'ticketReference': 'REF-1'}, 'waitingTicketsAhead': 3, 'estimatedWaitingMinutes': 9}");
}

// The system clock, but one that can stand still: while held, its monotonic time does not move and the
// timeouts of its timers of the held interval wait for the release. The ticket's countdown runs on it, so
// a clock held at the countdown's tick shows the same ticket screen with the countdown stopped, while the
// hub's pings and time-outs go on.
class HoldableClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // Leaves out the time spent held, so the reading has no jump: held at 1000 ms and released at
    // 16000 ms, the clock reads 1000 at the release and 1200 after another 200 ms.
    qint64 monotonicMs() const override { return (m_held ? m_heldAt : m_elapsed.elapsed()) - m_heldTotal; }
    ClockTimer *createTimer(QObject *parent) override;

    // Matches by interval alone, so another timer with the same interval as the held one would be
    // held back too.
    bool holds(qint64 intervalMs) const { return m_held && intervalMs == m_heldInterval; }
    void hold(qint64 intervalMs)
    {
        // A second hold changes nothing. Moving m_heldAt forward here would lose the time already
        // held.
        if (m_held)
            return;
        m_heldAt = m_elapsed.elapsed();
        m_heldInterval = intervalMs;
        m_held = true;
    }
    void release();

private:
    friend class HoldableTimer;
    // Started while the clock is constructed, because elapsed() has no defined value on a timer
    // that was never started.
    QElapsedTimer m_elapsed = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    bool m_held = false;
    qint64 m_heldInterval = 0;
    qint64 m_heldAt = 0;
    // The sum of all finished holds; a hold still going on is covered by m_heldAt.
    qint64 m_heldTotal = 0;
    // Guarded pointers, since the timers belong to their parents and can go away before the clock
    // does.
    std::vector<QPointer<class HoldableTimer>> m_timers;
};

// Wraps a QTimer and decides at each timeout whether to pass it on. During a hold a timeout just
// sets m_due, so many ticks missed in a hold are delivered as a single one at the release.
class HoldableTimer : public ClockTimer {
public:
    HoldableTimer(HoldableClock *clock, QObject *parent) : ClockTimer(parent), m_clock(clock), m_timer(this)
    {
        // Coarse timers may be some percent off, which would blur ticks that are compared with
        // frame times.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The inner timer repeats, so a single shot is stopped by hand. This comes before the
            // signal, so a handler that starts the timer again is not undone.
            if (m_singleShot)
                m_timer.stop();
            if (m_clock && m_clock->holds(m_interval))
                m_due = true;
            else
                Q_EMIT timeout();
        });
    }
    // Drops a timeout still owed from the previous start, so it cannot fire for the new one.
    void start(qint64 intervalMs) override
    {
        m_due = false;
        m_interval = intervalMs;
        // QTimer takes an int: negative intervals become 0, and longer ones are cut at INT_MAX.
        m_timer.start(static_cast<int>(std::clamp<qint64>(intervalMs, 0, INT_MAX)));
    }
    void stop() override
    {
        m_due = false;
        m_timer.stop();
    }
    // A held single shot has already stopped its inner timer but still owes its timeout, so it
    // counts as active.
    bool isActive() const override { return m_due || m_timer.isActive(); }
    void released()
    {
        if (!m_due)
            return;
        // Cleared before the signal, so a handler that starts or stops the timer finds a clean
        // state and the timeout is delivered once.
        m_due = false;
        Q_EMIT timeout();
    }

private:
    QPointer<HoldableClock> m_clock;
    QTimer m_timer;
    qint64 m_interval = 0;
    bool m_due = false;
};

ClockTimer *HoldableClock::createTimer(QObject *parent)
{
    auto *timer = new HoldableTimer(this, parent);
    // Entries of destroyed timers are removed whenever a new one is made, which keeps the list
    // from growing over hundreds of visitor paths.
    std::erase_if(m_timers, [](const QPointer<HoldableTimer> &t) { return t.isNull(); });
    m_timers.emplace_back(timer);
    return timer;
}

void HoldableClock::release()
{
    if (!m_held)
        return;
    // The clock runs again before any held timeout is delivered, so handlers that read the time or
    // start timers see the released state.
    m_heldTotal += m_elapsed.elapsed() - m_heldAt;
    m_held = false;
    // Works on a copy because a handler may create a timer, which changes m_timers in the middle
    // of the loop. The null check inside covers a handler that destroys a later timer.
    const auto timers = m_timers;
    for (const QPointer<HoldableTimer> &timer : timers) {
        if (timer)
            timer->released();
    }
}

// CPU time of all threads of this process: the render thread, but also the fake server and the
// bench itself. That is why countdown() compares ratios and avoids polling while it measures.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// What the allocator has handed out and not got back, mapped blocks included.
double heapMegabytes()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5))];
}

// Also 0 for an empty list, which is why report() checks for emptiness before it gives a verdict.
double worst(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// Walks the item tree with parents before children. An invisible item ends the walk there, so its
// children are not found and path() does not tap something the visitor cannot see.
template <typename T> void collect(QQuickItem *item, std::vector<T *> &found)
{
    if (!item || !item->isVisible())
        return;
    if (auto *hit = qobject_cast<T *>(item))
        found.push_back(hit);
    for (QQuickItem *child : item->childItems())
        collect(child, found);
}

// Gives scene coordinates. They can be used for the pointer as they are because onDisplay() puts a
// frameless window at 0,0 of the display.
QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// One screen built into the canvas, on the GUI thread.
struct Build {
    // Numbered upwards from 1; 0 means that nothing has been built.
    int gen = 0;
    double at = 0;
    // False for screens that are not a step of the machine. It has to be checked before kind,
    // whose default is welcome.
    bool step = false;
    KioskStep kind = KioskStep::welcome;
    QString text; // the answer being typed
};

// One frame on the display: what was synchronised into it.
struct Frame {
    double at = 0; // swapped
    // The newest build at the time of synchronising, so one frame can stand for several builds.
    int gen = 0;
    double progress = -1; // the countdown bar's, -1 without one
};

// A change of the countdown on the GUI thread.
struct Tick {
    double at = 0;
    double progress = 0;
};

// Links what is built on the GUI thread to what reaches the display. noteBuild() gives each built
// screen a number, afterSynchronizing copies the current number for the frame being made, and
// frameSwapped stores it with the time of the swap. A tap is then timed by finding the wanted
// build after it and the first frame with that number or a higher one. The countdown is followed
// in the same way through the bar's progress.
class Bench {
public:
    Bench(QQuickWindow &window, XServerClient &pointer, const QString &stage, const QString &recordings)
        : m_window(window), m_pointer(pointer), m_stage(stage), m_recordings(recordings)
    {
        // Direct, so it runs while the scene is being synchronised and the GUI thread is blocked
        // under the threaded render loop; that makes it possible to read the bar. A queued call
        // would come later and could pick up a newer build than the frame contains.
        m_synced = QObject::connect(
            &m_window, &QQuickWindow::afterSynchronizing, &m_window,
            [this] {
                m_syncedGen = m_gen.load();
                const CountdownBarItem *bar = m_bar.load();
                m_syncedProgress = bar ? bar->progress() : -1;
            },
            Qt::DirectConnection);
        // Also direct, so the time is that of the swap and not of a later turn of the event loop.
        // It stores the synchronised number, as the GUI thread may have built another screen
        // since.
        m_swapped = QObject::connect(
            &m_window, &QQuickWindow::frameSwapped, &m_window,
            [this] {
                const std::lock_guard lock(m_mutex);
                m_frames.push_back({monotonicMs(), m_syncedGen, m_syncedProgress});
            },
            Qt::DirectConnection);
    }
    ~Bench()
    {
        // The view goes first, while the recording still works. The connections must be cut by
        // hand: their context is the window, which outlives this object.
        close();
        QObject::disconnect(m_synced);
        QObject::disconnect(m_swapped);
    }
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    // Must succeed before run(), because options() hands the server's port to the view. Services
    // are asked for by screen id, tickets by the kioskId inside the payload.
    bool listen()
    {
        if (!m_server.listen())
            return false;
        m_server.setRoute("GET", FakeKioskServer::servicesPath(kKiosk), FakeKioskServer::success(payload()));
        m_server.setRoute("POST", FakeKioskServer::ticketsPath(QStringLiteral("kiosk 7")),
                          FakeKioskServer::success(ticketBody()));
        return true;
    }

    void run();

private:
    kiosk::QmsKioskWidgetState::Options options()
    {
        kiosk::QmsKioskWidgetState::Options o;
        o.screenId = kKiosk;
        o.assetsFolder = m_stage + QStringLiteral("/assets");
        o.companyId = [] { return QStringLiteral("company-1"); };
        o.xRealm = [] { return QString(); };
        o.deviceKey = [] { return QString(); };
        o.port = m_server.port();
        o.voice.engineFactory = [](QObject *parent) { return new FakePlayerEngine(parent); };
        o.voice.recordingFolder = m_recordings;
        o.voice.speechEngine = QStringLiteral("flite");
        // The view gets plain pointers to the HTTP client and the clock, so both must outlive it;
        // the order of the members below sees to that.
        o.http = &m_http;
        o.clock = &m_clock;
        o.log = [](const QString &text, int level) {
            // Passes on levels 0 and 1 and drops the higher ones, which keeps the output to the
            // figures.
            if (level <= 1)
                say(QStringLiteral("kiosk log: ") + text);
        };
        return o;
    }

    // The kiosk's object arrives: a new view and its stage in the window.
    void show(const char *reference)
    {
        // The previous view and its item are gone before the new ones are made, so two kiosks
        // never share the window.
        close();
        ContentArgs content;
        content.objectType = QStringLiteral("qms-kiosk-design");
        content.object = dq("{'content': {'configuration': {'design': {}, 'steps': {'ticket': {'done': "
                            "{'countdown': true, 'label': 'Done'}}}}}}");
        // A different reference makes the second arrival a new object, though its content is the
        // same.
        content.object["publishedRefId"] = reference;
        content.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("8080")};
        m_view = std::make_unique<KioskDesignView>(content, options());
        // Connected before the stage is created, so that a build set off by the creation is
        // counted.
        QObject::connect(m_view.get(), &KioskDesignView::built, m_view.get(), [this] { noteBuild(); });
        QObject::connect(m_view->state(), &kiosk::QmsKioskWidgetState::changed, m_view.get(), [this] { noteChange(); });
        QQmlComponent component(&m_engine, KioskDesignView::component());
        const QVariantMap properties{{QStringLiteral("controller"), QVariant::fromValue<QObject *>(m_view.get())}};
        m_item.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!m_item) {
            say(QStringLiteral("bench: kiosk the stage did not load: ") + component.errorString());
            return;
        }
        // Makes the item visible in the window without giving it away: m_item still owns it.
        m_item->setParentItem(m_window.contentItem());
        m_item->setSize(m_window.size());
    }

    void close()
    {
        // The order matters. The render thread must lose the bar before the bar is destroyed, and
        // the item refers to the view as its controller, so it goes before the view.
        m_bar = nullptr;
        m_item.reset();
        m_view.reset();
    }

    // Null without a view, and callers also allow for a state that has no machine yet.
    kiosk::KioskStepMachine *machine() const { return m_view ? m_view->state()->machine() : nullptr; }

    // Runs for every built screen. It records what path() wants to recognise later: the step, and
    // the text typed so far.
    void noteBuild()
    {
        Build build;
        build.gen = m_gen.load() + 1;
        build.at = monotonicMs();
        kiosk::KioskStepMachine *m = machine();
        build.step = m && m_view->state()->screenKind() == kiosk::KioskScreenKind::step && m_view->screen();
        if (m) {
            build.kind = m->step();
            build.text = m->fieldText().text;
        }
        auto *ticket = qobject_cast<TicketScreen *>(m_view->screen());
        // Null on screens other than the ticket, so their frames carry a progress of -1.
        m_bar = ticket ? ticket->countdown() : nullptr;
        m_builds.push_back(build);
        // Raised last, so a frame with this number finds the matching bar and record already in
        // place.
        m_gen = build.gen;
    }

    void noteChange()
    {
        kiosk::KioskStepMachine *m = machine();
        if (!m)
            return;
        // The changed signal can come for other reasons, so a tick is recorded just when the value
        // differs from the last one.
        if (m->step() == KioskStep::ticket && m->countdown() != m_lastProgress) {
            m_lastProgress = m->countdown();
            m_ticks.push_back({monotonicMs(), m_lastProgress});
        }
        // Back to -1 away from the ticket, so the first value of the next ticket counts as a
        // change even if it equals the last one seen.
        if (m->step() != KioskStep::ticket)
            m_lastProgress = -1;
        // The end figures are taken inside the signal that leaves the ticket. Taken after the wait
        // in countdown(), they would include leaving its event loop.
        if (m_countdownWatch && m->step() != KioskStep::ticket) {
            m_countdownWatch = false;
            m_countdownEnd = monotonicMs();
            m_countdownCpuEnd = cpuSeconds();
            m_countdownThreadsEnd = threadTicks(int(QCoreApplication::applicationPid()));
        }
    }

    // What this bench and its fake server keep of a finished path, so that the memory figure is the kiosk's.
    void forget()
    {
        // The build number is not reset: later taps ask for builds after a given number, and
        // starting again from 0 would make them match nothing.
        m_server.clearLog();
        m_builds.clear();
        const std::lock_guard lock(m_mutex);
        m_frames.clear();
    }

    // Returns a copy, so the caller can search it without holding up the render thread.
    std::vector<Frame> frames()
    {
        const std::lock_guard lock(m_mutex);
        return m_frames;
    }
    double lastFrameAt()
    {
        const std::lock_guard lock(m_mutex);
        return m_frames.empty() ? 0 : m_frames.back().at;
    }
    // The first frame that shows the build or a later one.
    std::optional<Frame> frameOf(int gen)
    {
        const std::lock_guard lock(m_mutex);
        for (const Frame &frame : m_frames) {
            // "At least", because a screen may be followed by another before any frame is drawn.
            // With builds 7 and 8 in one synchronisation, the frame carries 8 and answers for 7
            // too.
            if (frame.gen >= gen)
                return frame;
        }
        return std::nullopt;
    }

    // The first build after `gen` that passes, and the frame that shows it, waiting up to the time.
    std::optional<double> shownAfter(int gen, double from, const std::function<bool(const Build &)> &wanted,
                                     int timeoutMs = 5000)
    {
        // Waits in two stages: up to the given time for the build, then up to one more second for
        // its frame. The result is the swap time minus `from`, so a swap at 1042 ms after a tap at
        // 1000 ms gives 42 ms however late the polling saw it. Empty means the build or its frame
        // did not come.
        std::optional<double> at;
        waitUntil(
            [&] {
                for (const Build &build : m_builds) {
                    if (build.gen > gen && wanted(build)) {
                        if (const auto frame = frameOf(build.gen))
                            at = frame->at - from;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        if (at)
            return at;
        // Built in time; its frame may still be on its way.
        waitUntil(
            [&] {
                for (const Build &build : m_builds) {
                    if (build.gen > gen && wanted(build)) {
                        if (const auto frame = frameOf(build.gen)) {
                            at = frame->at - from;
                            return true;
                        }
                    }
                }
                return false;
            },
            1000);
        return at;
    }

    // Until nothing was built or drawn for a while: the screen at rest.
    void rest()
    {
        // A build may be posted but not run yet.
        pause(20);
        // Quiet means more than 60 ms without a frame or a build, over three refreshes at 60 Hz. A
        // screen that keeps moving holds this up for 3 s at most, and then the bench goes on.
        waitUntil(
            [&] {
                const double now = monotonicMs();
                const double built = m_builds.empty() ? 0 : m_builds.back().at;
                return now - lastFrameAt() > 60 && now - built > 60;
            },
            3000);
    }

    std::optional<double> tap(QPoint at, const std::function<bool(const Build &)> &wanted)
    {
        // Read before the tap, so a screen built at once still counts as later. The time is read
        // after tapAt() returns, so sending the events is not part of the figure.
        const int gen = m_gen.load();
        m_pointer.tapAt(at);
        return shownAfter(gen, monotonicMs(), wanted);
    }

    static std::function<bool(const Build &)> onStep(KioskStep kind)
    {
        // Checks the step flag first; without it a build that is no step could pass as welcome
        // through the default kind.
        return [kind](const Build &b) { return b.step && b.kind == kind; };
    }

    // Where to tap on the screen shown now; none when it is not there.
    std::optional<QPoint> languageButton() const;
    std::optional<QPoint> firstService() const;
    std::optional<QPoint> key(int characterIndex) const;

    // Screen changes and key presses are kept apart, as they are reported as two figures. The
    // worst value per step shows which change is the slow one.
    struct Taps {
        std::vector<double> screens;
        std::vector<double> keys;
        QMap<QString, double> worstByStep;
        void add(const QString &what, double ms)
        {
            screens.push_back(ms);
            worstByStep[what] = std::max(worstByStep.value(what), ms);
        }
    };
    // One visitor from the welcome screen to the ticket (up to the review when `toReview`) and, unless
    // the ticket is left to count down, back; false, and why, when a step did not come.
    bool path(Taps &taps, QString &stopped, bool toReview = false);

    bool arrival(const char *reference, const QString &what);
    void countdown();

    QQuickWindow &m_window;
    XServerClient &m_pointer;
    QString m_stage;
    QString m_recordings;
    HoldableClock m_clock;
    FakeKioskServer m_server;
    HttpClient m_http;
    QQmlEngine m_engine;
    // Declared after the clock, server, HTTP client and engine, and members are destroyed in
    // reverse order, so the view and its item go before what they use.
    std::unique_ptr<KioskDesignView> m_view;
    std::unique_ptr<QQuickItem> m_item;

    QMetaObject::Connection m_synced;
    QMetaObject::Connection m_swapped;
    // Written on the GUI thread and read on the render thread, hence atomic, like the bar below.
    std::atomic<int> m_gen{0};
    std::atomic<const CountdownBarItem *> m_bar{nullptr};
    // Render thread.
    int m_syncedGen = 0;
    double m_syncedProgress = -1;
    // Guards m_frames, which the render thread appends to and the GUI thread reads and clears.
    std::mutex m_mutex;
    std::vector<Frame> m_frames;

    // This and the fields below are used on the GUI thread alone and need no lock.
    std::vector<Build> m_builds;
    std::vector<Tick> m_ticks;
    double m_lastProgress = -1;
    // True from just before the release of the clock until the step leaves the ticket;
    // noteChange() clears it, which ends the wait.
    bool m_countdownWatch = false;
    double m_countdownEnd = 0;
    double m_countdownCpuEnd = 0;
    QHash<QString, qint64> m_countdownThreadsEnd;
};

std::optional<QPoint> Bench::languageButton() const
{
    std::vector<QQuickItem *> items;
    collect(m_view->screen(), items);
    for (const QQuickItem *item : items) {
        // Found by object name, so the button's text and place may change freely but its name may
        // not.
        if (item->objectName() == QLatin1String("language:en"))
            return centreOf(item);
    }
    return std::nullopt;
}

// Takes the first row that is visible and has a width, which skips children that are not laid out.
// Any other screen gives no point, and path() then reports that there was nothing to tap.
std::optional<QPoint> Bench::firstService() const
{
    auto *services = qobject_cast<ServicesScreen *>(m_view->screen());
    if (!services || !services->list())
        return std::nullopt;
    for (QQuickItem *row : services->list()->childItems()) {
        if (row->isVisible() && row->width() > 0)
            return centreOf(row);
    }
    return std::nullopt;
}

// The character key of that index, or the next key for -1.
std::optional<QPoint> Bench::key(int characterIndex) const
{
    std::vector<KioskKeyboardItem *> keyboards;
    collect(m_view->screen(), keyboards);
    if (keyboards.empty())
        return std::nullopt;
    const KioskKeyboardItem *keyboard = keyboards.front();
    int index = 0;
    for (const KioskKeyboardItem::PlacedKey &placed : keyboard->keys()) {
        // Keys without text are left out, so an index always means a key that types something.
        const bool character = placed.key.act == kiosk::KeyAct::character && !placed.key.text.isEmpty();
        // The index goes up just for character keys, because the increment comes last in the
        // condition: key(2) is the third character key, whatever special keys stand between.
        if ((characterIndex < 0 && placed.key.act == kiosk::KeyAct::next) ||
            (characterIndex >= 0 && character && index++ == characterIndex))
            return keyboard->mapToScene(placed.rect.center()).toPoint();
    }
    return std::nullopt;
}

bool Bench::path(Taps &taps, QString &stopped, bool toReview)
{
    // One measured step: tap, wait for the wanted build and its frame, store the time, let the
    // screen settle. An empty point or a missing frame ends the path with the reason in `stopped`.
    const auto step = [&](const QString &what, std::optional<QPoint> at,
                          const std::function<bool(const Build &)> &wanted, std::vector<double> *keys = nullptr) {
        if (!at) {
            stopped = what + QStringLiteral(": nothing to tap");
            return false;
        }
        const std::optional<double> shown = tap(*at, wanted);
        if (!shown) {
            stopped = what + QStringLiteral(": no frame of the next screen within 5 s (tapped %1,%2; step %3)")
                                 .arg(at->x())
                                 .arg(at->y())
                                 .arg(machine() ? int(machine()->step()) : -1);
            return false;
        }
        if (keys)
            keys->push_back(*shown);
        else
            taps.add(what, *shown);
        // Without this pause the rest of one screen's drawing would fall into the time of the next
        // tap.
        rest();
        return true;
    };
    // The points are looked up as the chain proceeds: firstService() is called after the services
    // screen is up, and not at all when the first step failed.
    if (!step(QStringLiteral("welcome to services"), languageButton(), onStep(KioskStep::services)) ||
        !step(QStringLiteral("services to question"), firstService(), onStep(KioskStep::requiredData)))
        return false;
    for (int i = 0; i < kTypedKeys; ++i) {
        // Copied before the tap, because the machine's text will have changed by the time builds
        // are compared with it.
        const QString before = machine() ? machine()->fieldText().text : QString();
        const auto typed = [before](const Build &b) {
            // Asks for exactly one more character, so a rebuild of the same screen with the old
            // text does not end the wait.
            return b.step && b.kind == KioskStep::requiredData && b.text.size() == before.size() + 1;
        };
        if (!step(QStringLiteral("key"), key(i), typed, &taps.keys))
            return false;
    }
    if (!step(QStringLiteral("question to review"), key(-1), onStep(KioskStep::review)))
        return false;
    // Stops before the ticket exists, so that countdown() can hold the clock first.
    if (toReview)
        return true;
    const auto *review = qobject_cast<ReviewScreen *>(m_view->screen());
    // A screen of another type or a missing button gives an empty point, which the step reports
    // instead of reading through a null pointer.
    const std::optional<QPoint> getTicket =
        review && review->getTicketButton() ? std::optional(centreOf(review->getTicketButton())) : std::nullopt;
    if (!step(QStringLiteral("review to ticket"), getTicket, onStep(KioskStep::ticket)))
        return false;
    const auto *ticket = qobject_cast<TicketScreen *>(m_view->screen());
    const std::optional<QPoint> done =
        ticket && ticket->doneButton() ? std::optional(centreOf(ticket->doneButton())) : std::nullopt;
    return step(QStringLiteral("ticket to welcome"), done, onStep(KioskStep::welcome));
}

bool Bench::arrival(const char *reference, const QString &what)
{
    // Number and time are both taken before show(), so making the view, loading the stage and
    // fetching the services belong to the figure.
    const int gen = m_gen.load();
    const double arrived = monotonicMs();
    show(reference);
    const std::optional<double> shown = shownAfter(gen, arrived, onStep(KioskStep::welcome), 30'000);
    if (!shown) {
        say(QStringLiteral("bench: kiosk the welcome screen never drew after the assignment (%1): no figures")
                .arg(what));
        return false;
    }
    say(QStringLiteral("kiosk: assignment's arrival to the welcome screen's first frame, %1: %2 ms (target under %3: "
                       "%4)")
            .arg(what)
            .arg(*shown, 0, 'f', 0)
            .arg(kArrivalTargetMs, 0, 'f', 0)
            .arg(verdict(*shown < kArrivalTargetMs)));
    rest();
    return true;
}

// Measures one ticket screen three times: standing still, standing still but redrawn, and counting
// down. Holding the clock keeps the screen the same in all three, so the difference in CPU is the
// countdown's.
void Bench::countdown()
{
    Taps ignored;
    QString stopped;
    if (!path(ignored, stopped, true)) {
        say(QStringLiteral("bench: kiosk the way to the ticket stopped at %1: no countdown figures").arg(stopped));
        return;
    }
    // The ticket comes on a held clock: its countdown stands at the start.
    m_clock.hold(kiosk::KioskStepMachine::kCountdownTickMs);
    const auto *review = qobject_cast<ReviewScreen *>(m_view->screen());
    // On failure the clock must be released again, or the countdown timers of all later tickets
    // would stay held.
    if (!review || !review->getTicketButton() || !tap(centreOf(review->getTicketButton()), onStep(KioskStep::ticket))) {
        m_clock.release();
        say(QStringLiteral("bench: kiosk the ticket screen never drew: no countdown figures"));
        return;
    }
    rest();
    pause(1000);
    // One wait each, so that the bench's own polling does not count.
    const auto waitFor = [this](int ms, const std::function<bool()> &until) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        if (until)
            QObject::connect(m_view->state(), &kiosk::QmsKioskWidgetState::changed, &loop, [&] {
                if (until())
                    loop.quit();
            });
        loop.exec();
    };
    const double stoppedCpu = cpuSeconds();
    const double stoppedFrom = monotonicMs();
    waitFor(kStoppedMs, nullptr);
    const double stoppedSeconds = (monotonicMs() - stoppedFrom) / 1000;
    // CPU seconds over wall seconds: 0.3 s of CPU in 15 s is 2 %.
    const double stoppedPct = (cpuSeconds() - stoppedCpu) / stoppedSeconds * 100;
    // The peer: the same stopped screen drawn again at the countdown's pace, with nothing changed.
    QTimer redraw;
    redraw.setTimerType(Qt::PreciseTimer);
    // Asks for a frame without changing the scene, which gives the cost of drawing alone.
    QObject::connect(&redraw, &QTimer::timeout, &m_window, [this] { m_window.update(); });
    const double redrawnCpu = cpuSeconds();
    const double redrawnFrom = monotonicMs();
    redraw.start(int(kiosk::KioskStepMachine::kCountdownTickMs));
    waitFor(kStoppedMs, nullptr);
    redraw.stop();
    const double redrawnPct = (cpuSeconds() - redrawnCpu) / ((monotonicMs() - redrawnFrom) / 1000) * 100;

    // Ticks are cleared and the watch is set before the release, because release() delivers the
    // held tick at once and noteChange() runs inside that call.
    m_ticks.clear();
    m_countdownWatch = true;
    const int gen = m_gen.load();
    const double runningCpu = cpuSeconds();
    const QHash<QString, qint64> runningThreads = threadTicks(int(QCoreApplication::applicationPid()));
    const double runningFrom = monotonicMs();
    m_clock.release();
    // The ticket's own time and 5 s more, so a countdown that never ends cannot block the bench.
    waitFor(int(kiosk::KioskStepMachine::kDefaultTicketSeconds * 1000) + 5000, [this] { return !m_countdownWatch; });
    if (m_countdownWatch) {
        m_countdownWatch = false;
        say(QStringLiteral("bench: kiosk the countdown never ended: no countdown figures"));
        return;
    }
    const double runningSeconds = (m_countdownEnd - runningFrom) / 1000;
    const double runningPct = (m_countdownCpuEnd - runningCpu) / runningSeconds * 100;
    // The time is not used. The call lets the welcome screen arrive, so that run() finds it and
    // the last frames are recorded.
    shownAfter(gen, monotonicMs(), onStep(KioskStep::welcome));
    rest();

    // Each change of the bar is one frame that should follow within the refresh.
    const std::vector<Frame> all = frames();
    int dropped = 0, unseen = 0;
    std::vector<double> delays;
    for (const Tick &tick : m_ticks) {
        if (tick.progress <= 0)
            continue; // the end: the welcome screen follows
        // Compares the values exactly, which relies on the bar holding the clamped progress
        // unchanged. If two ticks fall into one frame, the first value is never drawn and counts
        // as one dropped frame.
        const auto shown = std::find_if(all.begin(), all.end(), [&](const Frame &f) {
            return f.at >= tick.at && f.progress == std::clamp(tick.progress, 0.0, 1.0);
        });
        if (shown == all.end()) {
            ++unseen;
            ++dropped;
            continue;
        }
        const double delay = shown->at - tick.at;
        delays.push_back(delay);
        // Up to one and a half refreshes, 25 ms, is on time. A delay of 34 ms is 2.04 refreshes,
        // rounds to 2 and counts as one dropped frame.
        if (delay > 1.5 * kRefreshMs)
            dropped += int(delay / kRefreshMs + 0.5) - 1;
    }
    // Without a measurable stopped figure the ratio is 0, and the verdict below is then MISSED and
    // not met.
    const double ratio = stoppedPct > 0 ? runningPct / stoppedPct : 0;
    say(QStringLiteral("kiosk: ticket countdown %1 s, %2 bar changes: frames dropped %3 (target 0: %4; against 60 Hz, "
                       "%5 changes never drawn; change to frame median %6 ms, worst %7 ms)")
            .arg(runningSeconds, 0, 'f', 1)
            .arg(qulonglong(delays.size()) + unseen)
            .arg(dropped)
            .arg(verdict(dropped == 0))
            .arg(unseen)
            .arg(percentile(delays, 0.5), 0, 'f', 1)
            .arg(worst(delays), 0, 'f', 1));
    say(QStringLiteral("kiosk: process CPU with the countdown running %1 %, with it stopped on the same screen %2 % "
                       "(%3 s): %4 x (target at most %5: %6); machine load %7")
            .arg(runningPct, 0, 'f', 2)
            .arg(stoppedPct, 0, 'f', 2)
            .arg(stoppedSeconds, 0, 'f', 1)
            .arg(ratio, 0, 'f', 2)
            .arg(kCpuTargetRatio, 0, 'f', 1)
            .arg(verdict(stoppedPct > 0 && ratio <= kCpuTargetRatio))
            .arg(loadAverage(3)));
    say(QStringLiteral("   next to the same stopped screen drawn again every %1 ms: %2 % (%3 x)")
            .arg(kiosk::KioskStepMachine::kCountdownTickMs)
            .arg(redrawnPct, 0, 'f', 2)
            .arg(redrawnPct > 0 ? runningPct / redrawnPct : 0, 0, 'f', 2));
    say(QStringLiteral("   busiest threads with the countdown running: %1")
            .arg(busiestThreads(runningThreads, m_countdownThreadsEnd, runningSeconds)));
}

void Bench::run()
{
    const int paths = pathCount();
    say(QStringLiteral("== The queue kiosk's screens at 1920 x 1080 under Xvfb, tapped through the display's test "
                       "pointer: arrival to the welcome screen (target under 1 s), tap to the next screen and key to "
                       "the typed character (target worst under 100 ms), the ticket's countdown (frames dropped "
                       "target 0, CPU at most 1.5 x the stopped screen), memory over %1 visitor paths (target under "
                       "2 %); machine load %2")
            .arg(paths)
            .arg(loadAverage(3)));
    // The first arrival includes what a process loads once; the second shows the cost for a kiosk
    // that is already running.
    if (!arrival("bench-1", QStringLiteral("first in the process")) ||
        !arrival("bench-2", QStringLiteral("a new object again")))
        return;
    countdown();
    // Each path begins with the language button of the welcome screen, so starting anywhere else
    // would fail at once.
    if (!machine() || machine()->step() != KioskStep::welcome) {
        say(QStringLiteral("bench: kiosk not back on the welcome screen: no path figures"));
        return;
    }

    Taps taps;
    QString stopped;
    double rssFew = 0;
    QStringList trend;
    int done = 0;
    // Counts finished paths and stays below `paths` after a break, which the report and the memory
    // verdict rely on.
    for (; done < paths; ++done) {
        if (!path(taps, stopped))
            break;
        // Before the memory reading, so the records of the path just finished are not counted as
        // the kiosk's.
        forget();
        const double rss = rssMegabytes(int(QCoreApplication::applicationPid()));
        // The baseline, read at the end of path 5.
        if (done + 1 == kFewPaths)
            rssFew = rss;
        if ((done + 1) % kTrendPaths == 0)
            trend << QStringLiteral("%1 (heap %2)").arg(rss, 0, 'f', 1).arg(heapMegabytes(), 0, 'f', 1);
    }
    const double rssEnd = rssMegabytes(int(QCoreApplication::applicationPid()));
    if (done < paths)
        say(QStringLiteral("bench: kiosk path %1 stopped at %2").arg(done + 1).arg(stopped));
    const auto report = [](const QString &what, const std::vector<double> &delays) {
        say(QStringLiteral("kiosk: %1: %2 taps, median %3 ms, 95th percentile %4 ms, worst %5 ms (target worst under "
                           "%6: %7)")
                .arg(what)
                .arg(qulonglong(delays.size()))
                .arg(percentile(delays, 0.5), 0, 'f', 1)
                .arg(percentile(delays, 0.95), 0, 'f', 1)
                .arg(worst(delays), 0, 'f', 1)
                .arg(kTapTargetMs, 0, 'f', 0)
                .arg(verdict(!delays.empty() && worst(delays) < kTapTargetMs)));
    };
    report(QStringLiteral("tap to the first frame of the next screen"), taps.screens);
    QStringList byStep;
    for (auto it = taps.worstByStep.cbegin(); it != taps.worstByStep.cend(); ++it)
        byStep << QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 'f', 1);
    say(QStringLiteral("   worst by step (ms): ") + byStep.join(QStringLiteral(", ")));
    report(QStringLiteral("keyboard key to the frame with the typed character"), taps.keys);
    // Fewer paths than the baseline needs give no memory line. Growth from 180 MB to 183 MB is
    // 1.67 %, and the target counts as met just when all the paths were completed.
    if (done >= kFewPaths) {
        const double growth = rssFew > 0 ? (rssEnd - rssFew) / rssFew * 100 : 0;
        say(QStringLiteral("kiosk: resident memory after %1 paths %2 MB, after %3 paths %4 MB: %5 % (target under %6: "
                           "%7); machine load %8")
                .arg(kFewPaths)
                .arg(rssFew, 0, 'f', 1)
                .arg(done)
                .arg(rssEnd, 0, 'f', 1)
                .arg(growth, 0, 'f', 2)
                .arg(kGrowthTargetPct, 0, 'f', 0)
                .arg(verdict(done == paths && growth < kGrowthTargetPct))
                .arg(loadAverage(3)));
        if (!trend.isEmpty())
            say(QStringLiteral("   resident memory every %1 paths (MB, with the allocator's bytes in use): %2")
                    .arg(kTrendPaths)
                    .arg(trend.join(u' ')));
    }
}

// On the display the parent started.
int onDisplay(int argc, char **argv)
{
#if defined(__GLIBC__)
    // The allocator as the player's start-up sets it, so that the memory figure is the player's.
    mallopt(M_ARENA_MAX, 2);
    // Blocks of 1 MiB and more are mapped on their own and go back to the system when freed.
    // Setting the value also stops glibc from raising the threshold by itself during the run.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // The scene graph as the player's start-up sets it.
    qputenv("QSG_NO_DEPTH_BUFFER", "1");
    // Has to come before the first window is created, after which the choice no longer takes
    // effect.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    const QString stage = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../stage")).absolutePath();
    registerBundledFonts(stage + QStringLiteral("/assets/fonts"));
    XServerClient pointer;
    if (!pointer.isOpen()) {
        say(QStringLiteral("bench: kiosk the display has no test pointer (libXtst): no figures"));
        return 0;
    }
    QTemporaryDir recordings;
    QQuickWindow window;
    // No frame and the origin at 0,0: the points from mapToScene() are then also points on the
    // display, as tapAt() needs them.
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 1920, 1080);
    window.setColor(Qt::black);
    {
        // In a block of its own, so the bench with its view is gone before the window it draws in.
        Bench bench(window, pointer, stage, recordings.path());
        window.show();
        // An unexposed window draws no frames, and each later wait would then run into its limit.
        if (!waitUntil([&] { return window.isExposed(); }, 10'000)) {
            say(QStringLiteral("bench: kiosk the window was never shown: no figures"));
            return 0;
        }
        pause(500);
        if (!bench.listen()) {
            say(QStringLiteral("bench: kiosk the fake kiosk server cannot listen: no figures"));
            return 0;
        }
        bench.run();
    }
    return 0;
}

} // namespace

// Runs twice. The first process starts an Xvfb and then this same program on it;
// PLAYER_BENCH_KIOSK_CHILD tells the second one to measure. A missing or failing Xvfb returns 0,
// like the other cases without figures.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("PLAYER_BENCH_KIOSK_CHILD"))
        return onDisplay(argc, argv);
    // The bench itself runs on a real X display of its own, whatever platform it was started with.
    QCoreApplication app(argc, argv);
    if (!haveCommands(QStringLiteral("Xvfb"))) {
        say(QStringLiteral("bench: kiosk needs Xvfb: no figures"));
        return 0;
    }
    XvfbDisplay display;
    if (!display.start()) {
        say(QStringLiteral("no Xvfb display could be started: no kiosk figures"));
        return 0;
    }
    QProcessEnvironment env = displayEnvironment(display.name());
    // Set for the child, so it draws through X even when the parent was started with another
    // platform.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PLAYER_BENCH_KIOSK_CHILD"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    // The child's lines go straight to the parent's output, so figures appear while the bench is
    // still running.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    // The limit covers a hanging child, which is then ended and reported as a failure.
    if (!child.waitForStarted(10'000) || !child.waitForFinished(60 * 60 * 1000)) {
        say(QStringLiteral("bench: kiosk the bench on the display did not finish within an hour"));
        endProcess(child);
        return 1;
    }
    // A crashed child has no meaningful exit code, so it is turned into 1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}
