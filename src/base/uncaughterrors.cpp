/*
 * Keeps one replaceable handler in a function-local static, built on first use. report() passes
 * its text to that handler, or prints to stderr while none is set; describe() turns a caught
 * exception into such a text.
 */
#include "base/uncaughterrors.h"

#include <cstdio>

namespace {
std::function<void(const QString &)> &handlerSlot()
{
    static std::function<void(const QString &)> handler;
    return handler;
}
} // namespace

namespace UncaughtErrors {

void setHandler(std::function<void(const QString &)> handler)
{
    handlerSlot() = std::move(handler);
}

void report(const QString &errorText)
{
    if (handlerSlot()) {
        handlerSlot()(errorText);
        return;
    }
    std::fprintf(stderr, "Uncaught error: %s\n", errorText.toUtf8().constData());
}

QString describe(std::exception_ptr error)
{
    // Rethrowing recovers the type behind the pointer. A null pointer throws nothing and falls
    // through to the empty string.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const QString &text) {
        return text;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return QString();
}

} // namespace UncaughtErrors
