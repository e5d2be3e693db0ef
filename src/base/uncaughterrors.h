#pragma once

#include <QString>

#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

// The process-wide handler of errors that escape asynchronous work. Start-up installs the
// reporting handler; until then an escaped error is printed. The process always goes on.
namespace UncaughtErrors {

void setHandler(std::function<void(const QString &)> handler);
void report(const QString &errorText);

QString describe(std::exception_ptr error);

// Runs a task to its end without an awaiting caller; whatever it throws goes to the handler.
template <typename T> void runDetached(QCoro::Task<T> task)
{
    [](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            report(describe(std::current_exception()));
        }
    }(std::move(task));
}

} // namespace UncaughtErrors
