#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// One caller waiting at a gate; woken from the event loop, never inside release().
class GateWaiter : public QObject {
    Q_OBJECT
public:
    bool woken = false;

Q_SIGNALS:
    void wokenUp();
};

// Media transfers compete with playback for the network and the disk, so they pass counting
// gates. A gate is a count and a queue on the event loop, not a lock: testing and taking a place
// happen in one step, so two callers never take the last place together.
class ConcurrencyGate : public QObject {
public:
    // cap is asked anew at every test; a value below 1 counts as 1, so a gate always lets one
    // transfer through. While blocked gives true, no place is given, whatever the count.
    explicit ConcurrencyGate(std::function<int()> cap, std::function<bool()> blocked = {}, QObject *parent = nullptr);
    ~ConcurrencyGate() override;

    // Completes once the caller holds a place.
    QCoro::Task<> acquire();
    // Gives a place back (exactly once per acquire) and lets the oldest waiter test again.
    void release();
    // Lets every waiter test again; those that still cannot enter queue up at the end.
    void wakeAll();

    int holders() const { return m_holders; }
    int waiting() const { return static_cast<int>(m_waiters.size()); }
    int currentCap() const;

private:
    bool isBlocked() const { return m_blocked && m_blocked(); }
    static void wake(const std::shared_ptr<GateWaiter> &waiter);

    std::function<int()> m_cap;
    std::function<bool()> m_blocked;
    int m_holders = 0;
    QList<std::shared_ptr<GateWaiter>> m_waiters;
};

// Runs run(0) .. run(count - 1) in index order with at most limit (at least 1) of them in
// flight; completes when all have finished. What a run throws is swallowed.
QCoro::Task<> runWithLimit(int count, int limit, std::function<QCoro::Task<>(int)> run);

// The caps of the two gates from the screen profile's recommended concurrent downloads (none
// before the screen is classified) and the players' pressure flag.
namespace transfercaps {

// Segments of HLS renditions: 1 under pressure, else the recommendation, else 3.
int concurrencyCap(std::optional<qint64> recommended, bool pressure);
// Every background download: 1 under pressure; 1, 2 or 3 for a recommendation of at most 1,
// 2 to 3, or more; 2 without a profile.
int backgroundTransferCap(std::optional<qint64> recommended, bool pressure);

} // namespace transfercaps
