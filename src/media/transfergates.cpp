/*
 * Limits how many transfers run at once, in two ways. ConcurrencyGate counts holders and queues
 * waiters: acquire() loops until it can take a place, while release() and wakeAll() only ask
 * waiters to test again, so being woken is not yet having a place. runWithLimit() needs no gate;
 * it starts a fixed number of lanes that share one queue of indexes. The functions at the end turn
 * a recommendation and a pressure flag into caps.
 */
#include "media/transfergates.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <vector>

#include "base/signalwait.h"

ConcurrencyGate::ConcurrencyGate(std::function<int()> cap, std::function<bool()> blocked, QObject *parent)
    : QObject(parent), m_cap(std::move(cap)), m_blocked(std::move(blocked))
{
}

ConcurrencyGate::~ConcurrencyGate() = default;

int ConcurrencyGate::currentCap() const
{
    // A cap of 0 would stop every transfer for good.
    return std::max(1, m_cap ? m_cap() : 1);
}

QCoro::Task<> ConcurrencyGate::acquire()
{
    // The gate may be destroyed while a caller waits, so members are touched only after this
    // pointer is tested. A caller resumed after the gate's end returns without a place.
    const QPointer<ConcurrencyGate> self(this);
    for (;;) {
        if (!self)
            co_return;
        // Nothing suspends between test and increment, so the count cannot change in between.
        if (!isBlocked() && m_holders < currentCap()) {
            ++m_holders;
            co_return;
        }
        // Each round queues a fresh waiter at the end. If the cap falls from 3 to 1 with 3
        // holders, the first release leaves 2, and the woken caller queues again.
        auto waiter = std::make_shared<GateWaiter>();
        m_waiters.append(waiter);
        // A gate that goes away wakes nobody: its end ends the wait, and the loop sees it.
        co_await waitForSignal(waiter.get(), &GateWaiter::wokenUp, this);
    }
}

void ConcurrencyGate::release()
{
    m_holders = std::max(0, m_holders - 1);
    if (!m_waiters.isEmpty())
        wake(m_waiters.takeFirst());
}

// Waiters do not notice by themselves that the block has ended or the cap has risen; this makes
// them test again.
void ConcurrencyGate::wakeAll()
{
    const QList<std::shared_ptr<GateWaiter>> all = std::exchange(m_waiters, {});
    for (const auto &waiter : all)
        wake(waiter);
}

void ConcurrencyGate::wake(const std::shared_ptr<GateWaiter> &waiter)
{
    if (!waiter || waiter->woken)
        return;
    waiter->woken = true;
    // Queued: the woken caller tests again after the releaser has finished its own step.
    GateWaiter *target = waiter.get();
    QMetaObject::invokeMethod(
        target, [keep = waiter] { Q_EMIT keep->wokenUp(); }, Qt::QueuedConnection);
}

namespace {

struct WorkQueue {
    int next = 0;
    int count = 0;
    std::function<QCoro::Task<>(int)> run;
};

QCoro::Task<> drainQueue(std::shared_ptr<WorkQueue> queue)
{
    while (queue->next < queue->count) {
        // The index is taken before the suspension, so no two lanes run the same item.
        const int index = queue->next++;
        try {
            co_await queue->run(index);
        } catch (...) {
            // One item's failure never stops the others.
        }
    }
}

} // namespace

QCoro::Task<> runWithLimit(int count, int limit, std::function<QCoro::Task<>(int)> run)
{
    if (count <= 0 || !run)
        co_return;
    auto queue = std::make_shared<WorkQueue>();
    queue->count = count;
    queue->run = std::move(run);
    std::vector<QCoro::Task<>> lanes;
    const int width = std::clamp(limit, 1, count);
    lanes.reserve(static_cast<std::size_t>(width));
    // A lane runs to its first suspension as it is created. With count 5 and limit 2, items 0 and
    // 1 start here, and the lane that finishes first takes 2.
    for (int i = 0; i < width; ++i)
        lanes.push_back(drainQueue(queue));
    for (auto &lane : lanes)
        co_await lane;
}

namespace transfercaps {

int concurrencyCap(std::optional<qint64> recommended, bool pressure)
{
    if (pressure)
        return 1;
    if (!recommended)
        return 3;
    // Clamped before narrowing to int: 0 gives 1 and 5000 gives 1000.
    return static_cast<int>(std::clamp<qint64>(*recommended, 1, 1000));
}

int backgroundTransferCap(std::optional<qint64> recommended, bool pressure)
{
    if (pressure)
        return 1;
    if (!recommended)
        return 2;
    if (*recommended <= 1)
        return 1;
    if (*recommended <= 3)
        return 2;
    return 3;
}

} // namespace transfercaps
