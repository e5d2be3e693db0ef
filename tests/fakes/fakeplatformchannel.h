#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include "core/platformchannel.h"

// A scriptable platform channel for tests. Each method answers as scripted; a method without
// a script fails as a missing handler, like the production stand-in. Every call is recorded.
class FakePlatformChannel : public PlatformChannel {
    Q_OBJECT
public:
    struct Call {
        QString method;
        nlohmann::ordered_json args;
    };

    using PlatformChannel::PlatformChannel;

    void answer(const QString &method, nlohmann::ordered_json value);
    void answerNull(const QString &method);
    void fail(const QString &method, const QString &code, const QString &message);
    void failMissing(const QString &method); // back to the unscripted behaviour
    void reset();                            // drops scripts and recorded calls

    // When on, answers arrive on a later turn of the event loop instead of at once, to show
    // callers that forget to re-check their owner after the wait.
    void setDeferred(bool deferred) { m_deferred = deferred; }

    QList<Call> calls() const { return m_calls; }
    QList<Call> calls(const QString &method) const;
    int callCount(const QString &method) const { return static_cast<int>(calls(method).size()); }
    void clearCalls() { m_calls.clear(); }

    QCoro::Task<PlatformCallResult> invokeMethod(const QString &method,
                                                 const nlohmann::ordered_json &args = {}) override;

Q_SIGNALS:
    void called(const QString &method);

private:
    PlatformCallResult scripted(const QString &method) const;

    QHash<QString, PlatformCallResult> m_scripts;
    QList<Call> m_calls;
    bool m_deferred = false;
};
