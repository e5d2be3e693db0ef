/*
 * Starts the running executable again as a detached process and quits this one only once that
 * start has succeeded.
 */
#include "settings/apprestart.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace {

std::optional<QStringList> &installedArguments()
{
    // The optional tells "nothing installed" from an installed empty list, which arguments()
    // returns as it is.
    static std::optional<QStringList> arguments;
    return arguments;
}

} // namespace

void AppRestart::setArguments(const QStringList &arguments)
{
    installedArguments() = arguments;
}

QStringList AppRestart::arguments()
{
    if (installedArguments())
        return *installedArguments();
    // The first entry is the program's name, which startDetached() passes separately.
    return QCoreApplication::arguments().mid(1);
}

std::optional<QString> AppRestart::startDetached(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty() || !QFileInfo(program).isAbsolute())
        return QStringLiteral("no absolute path of the executable");
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return process.errorString();
    return std::nullopt;
}

std::optional<QString> AppRestart::restart()
{
    if (auto error = startDetached(QCoreApplication::applicationFilePath(), arguments()))
        return error;
    // quit() only asks the event loop to end and returns, so the caller still gets the empty
    // result.
    QCoreApplication::quit();
    return std::nullopt;
}
