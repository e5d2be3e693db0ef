/*
 * Answers platform calls from a table of scripted results keyed by method name, and logs each call
 * with its arguments. A script stays in force for repeated calls until it is replaced, removed or
 * reset.
 */
#include "fakeplatformchannel.h"

#include <QTimer>

#include "base/signalwait.h"

void FakePlatformChannel::answer(const QString &method, nlohmann::ordered_json value)
{
    m_scripts.insert(method, PlatformCallResult::answer(std::move(value)));
}

void FakePlatformChannel::answerNull(const QString &method)
{
    // A null answer is still a script, so the call succeeds with null instead of failing as a
    // missing handler.
    m_scripts.insert(method, PlatformCallResult::answer(nullptr));
}

void FakePlatformChannel::fail(const QString &method, const QString &code, const QString &message)
{
    m_scripts.insert(method, PlatformCallResult::failure(code, message));
}

void FakePlatformChannel::failMissing(const QString &method)
{
    m_scripts.remove(method);
}

// Also switches deferred answers off, so a test that wants them must turn them on again
// afterwards.
void FakePlatformChannel::reset()
{
    m_scripts.clear();
    m_calls.clear();
    m_deferred = false;
}

QList<FakePlatformChannel::Call> FakePlatformChannel::calls(const QString &method) const
{
    QList<Call> out;
    for (const auto &call : m_calls) {
        if (call.method == method)
            out.append(call);
    }
    return out;
}

PlatformCallResult FakePlatformChannel::scripted(const QString &method) const
{
    const auto it = m_scripts.constFind(method);
    if (it == m_scripts.constEnd())
        return PlatformCallResult::missingHandler(method, channelName());
    return *it;
}

QCoro::Task<PlatformCallResult> FakePlatformChannel::invokeMethod(const QString &method,
                                                                  const nlohmann::ordered_json &args)
{
    const QString name = method;
    m_calls.append(Call{name, args});
    // The result is fixed before called() is emitted: a slot that scripts the method anew changes
    // the next call, not this one. The deferred flag is read after the signal, so a slot can still
    // switch that for the current call.
    PlatformCallResult result = scripted(name);
    Q_EMIT called(name);
    if (m_deferred) {
        QTimer timer;
        timer.setSingleShot(true);
        // A zero timeout fires only once control is back in the event loop, so the caller sees the
        // call suspend. After the wait only the local result is used, and a reset() in between
        // does not change the answer.
        timer.start(0);
        co_await waitForSignal(&timer, &QTimer::timeout, this);
    }
    co_return result;
}
