/*
 * Keeps one argument list for the process and starts a detached copy of a program with it; the
 * list must be set before a restart, else the new process gets no arguments.
 */
#include "core/apprestart.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include "base/appfunctions.h"

namespace {

QStringList &keptArguments()
{
    static QStringList arguments;
    return arguments;
}

} // namespace

void AppRestart::setArguments(const QStringList &arguments)
{
    keptArguments() = arguments;
}

QStringList AppRestart::arguments()
{
    return keptArguments();
}

bool AppRestart::restart()
{
    return restartAs(QCoreApplication::applicationFilePath());
}

bool AppRestart::restartAs(const QString &program)
{
    // A bare name would be looked up on PATH, where anything could answer to it.
    if (program.isEmpty() || QDir::isRelativePath(program)) {
        safePrint(QStringLiteral("❌ Restart failed: no absolute path to start"), 1);
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(keptArguments());
    // Relative paths among the kept arguments resolve in the new process as they do here.
    process.setWorkingDirectory(QDir::currentPath());
    if (!process.startDetached()) {
        safePrint(QStringLiteral("❌ Restart failed: ") + process.errorString(), 1);
        return false;
    }
    // quit() only asks the event loop to end, so the caller still gets its true.
    QCoreApplication::quit();
    return true;
}
