#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include "base/clock.h"
#include "net/signalrclient.h"

// Shared by the files of SignalRHubConnection; not for other users.

// One wait of a coroutine: settled once by whatever ends the wait (the awaited event, its
// time limit, stop() or the destructor). The coroutine holds it, so it outlives the connection.
class SignalRWaiter : public QObject {
    Q_OBJECT
public:
    // (Re)starts the time limit; 0 or less waits without one.
    void arm(Clock *clock, qint64 ms)
    {
        if (m_timer)
            m_timer->stop();
        if (ms <= 0 || m_settled)
            return;
        if (!m_timer) {
            m_timer = clock->createTimer(this);
            m_timer->setSingleShot(true);
            connect(m_timer, &ClockTimer::timeout, this, [this] {
                m_timedOut = true;
                settle();
            });
        }
        m_timer->start(ms);
    }
    void settle()
    {
        if (m_settled)
            return;
        m_settled = true;
        if (m_timer)
            m_timer->stop();
        // The awaiting side connects queued, so it always resumes from the event loop.
        Q_EMIT settled();
    }
    bool isSettled() const { return m_settled; }
    bool timedOut() const { return m_timedOut; }

    std::optional<SignalRResult> outcome;

Q_SIGNALS:
    void settled();

private:
    ClockTimer *m_timer = nullptr;
    bool m_settled = false;
    bool m_timedOut = false;
};

struct SignalRHubConnection::Pending {
    std::shared_ptr<SignalRWaiter> waiter = std::make_shared<SignalRWaiter>();
    SignalRResult result;
};

namespace signalr::detail {

// The text at key, empty when it is absent or not text.
QString textAt(const nlohmann::ordered_json &object, const char *key);
// The error text of a message; none when it has no error (absent or null).
std::optional<QString> errorAt(const nlohmann::ordered_json &message);

} // namespace signalr::detail
