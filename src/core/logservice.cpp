#include "core/logservice.h"

#include <cstdio>

// Minimal console-only logger until the day-file service lands.
void LogService::init() {}

void LogService::log(const QString &text, int level)
{
    if (level <= 1)
        std::fprintf(stdout, "%s, level: %d\n", text.toUtf8().constData(), level);
}
