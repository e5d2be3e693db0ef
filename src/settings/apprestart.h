#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Brings the player back as a new process: the running executable by its absolute path (never a name
// looked up on PATH), started detached with the arguments this run was given, then this run quits.
class AppRestart {
public:
    // The arguments of this run without the program's name; until start-up installs them, the
    // application's own arguments are used.
    static void setArguments(const QStringList &arguments);
    static QStringList arguments();
    // The error text when the new process could not start (this run then goes on).
    static std::optional<QString> restart();
    // The start itself, without quitting: program and arguments, or an error text.
    static std::optional<QString> startDetached(const QString &program, const QStringList &arguments);
};
