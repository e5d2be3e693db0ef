#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The player's single diagnostic channel: day files under <documents>/logs, the console for
// levels 0 and 1, and the ZIP export of the newest seven day files.
class LogService {
public:
    static void init();
    static void log(const QString &text, int level = 3);
};
