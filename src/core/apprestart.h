#pragma once

#include <QString>
#include <QStringList>

// Brings the player back as a new process: this executable, by its absolute path, with the
// arguments it was started with.
class AppRestart {
public:
    // The arguments the host handed to the application (without the program's name); start-up
    // keeps them here.
    static void setArguments(const QStringList &arguments);
    static QStringList arguments();

    // Starts this executable again, detached, with the kept arguments, then quits the event loop.
    // False when the new process could not start: that is logged and the player keeps running,
    // so that the caller can say the restart failed.
    static bool restart();

    // The same with another program, given by its absolute path (tests start a harmless one).
    static bool restartAs(const QString &program);
};
