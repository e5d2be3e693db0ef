#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

// co_await waitForSignal(sender, &Sender::signal, owner...) waits for one emission of the signal.
// A bare qCoro(sender, signal) never resumes when the sender is deleted first, which leaves the
// awaiting frame (and every frame above it) suspended for good. This wait also ends when the
// sender or one of the guards is destroyed; co_await then yields false, and the caller re-checks
// its owner before touching anything.
//
// The emission resumes on the next turn of the event loop (queued), as qCoro does; a destruction
// resumes at once, inside the destructor, because nothing would be left to deliver it later.
template <typename Sender, typename Signal> class SignalWait {
public:
    template <typename... Guards>
    SignalWait(Sender *sender, Signal signal, const Guards *...guards) : m_sender(sender), m_signal(signal)
    {
        (addGuard(guards), ...);
    }
    SignalWait(const SignalWait &) = delete;
    SignalWait &operator=(const SignalWait &) = delete;
    // Moved only before it is awaited (the compiler may move the awaiter into the frame); the
    // connections that capture its address are made in await_suspend().
    SignalWait(SignalWait &&other) noexcept
        : m_sender(std::move(other.m_sender)), m_signal(other.m_signal), m_guards(std::move(other.m_guards))
    {
        Q_ASSERT(!other.m_relay);
    }
    SignalWait &operator=(SignalWait &&) = delete;
    ~SignalWait() = default;

    bool await_ready() const noexcept
    {
        if (!m_sender)
            return true;
        for (const auto &guard : m_guards) {
            if (!guard)
                return true;
        }
        return false;
    }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_awaiting = awaiting;
        // Every connection has the relay as its context: when this wait ends, deleting the relay
        // drops the connections and any emission still queued for it.
        m_relay = std::make_unique<QObject>();
        // The slot takes no arguments: a queued private signal hands over a null pointer for its
        // QPrivateSignal tag, and binding a reference to it is undefined.
        QObject::connect(
            m_sender.data(), m_signal, m_relay.get(), [this] { finish(true); }, Qt::QueuedConnection);
        QObject::connect(m_sender.data(), &QObject::destroyed, m_relay.get(), [this] { finish(false); });
        for (const auto &guard : m_guards)
            QObject::connect(guard.data(), &QObject::destroyed, m_relay.get(), [this] { finish(false); });
    }

    bool await_resume() noexcept
    {
        m_relay.reset();
        return m_fired;
    }

private:
    void addGuard(const QObject *guard)
    {
        // A null guard stands for "no owner to watch".
        if (guard)
            m_guards.emplace_back(const_cast<QObject *>(guard));
    }

    void finish(bool fired)
    {
        if (!m_awaiting)
            return;
        m_fired = fired;
        // Resuming may end the frame that holds this wait: nothing of it is touched afterwards.
        std::exchange(m_awaiting, {}).resume();
    }

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::vector<QPointer<QObject>> m_guards;
    std::unique_ptr<QObject> m_relay;
    std::coroutine_handle<> m_awaiting;
    bool m_fired = false;
};

template <typename Sender, typename Signal, typename... Guards>
SignalWait<Sender, Signal> waitForSignal(Sender *sender, Signal signal, const Guards *...guards)
{
    return SignalWait<Sender, Signal>(sender, signal, guards...);
}
