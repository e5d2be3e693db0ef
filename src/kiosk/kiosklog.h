#pragma once

#include <QString>

#include <functional>

#include "base/appfunctions.h"

namespace kiosk {

// Where the kiosk's log lines go: safePrint unless a test listens.
using LogSink = std::function<void(const QString &text, int level)>;

inline void logTo(const LogSink &sink, const QString &text, int level)
{
    if (sink)
        sink(text, level);
    else
        safePrint(text, level);
}

} // namespace kiosk
