#pragma once

#include <QString>

#include <memory>

// The handle of one running query and the requests it starts. Copies share one state: cancelling
// any copy cancels them all, and a query that comes back under a cancelled handle has no effect.
class CancelToken {
public:
    CancelToken() : m_state(std::make_shared<State>()) {}

    void cancel(const QString &reason)
    {
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        m_state->reason = reason;
    }
    bool isCancelled() const { return m_state->cancelled; }
    QString reason() const { return m_state->reason; }

private:
    struct State {
        bool cancelled = false;
        QString reason;
    };
    std::shared_ptr<State> m_state;
};
