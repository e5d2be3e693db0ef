// The player's executable: opens the application, loads the compiled application from the
// data folder beside this executable and runs the message loop until the window closes.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>

#include <cstdio>
#include <string>
#include <vector>

#include "hostrules.h"

#if defined(_WIN32)
#include <QAbstractNativeEventFilter>
#include <QWindow>

#include <windows.h>

#include "win/winhost.h"
#endif

namespace {

// The folder of this executable, found without the working directory or argv[0].
QString executableDir()
{
#if defined(_WIN32)
    return QString::fromStdString(winhost::executableDir());
#else
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.canonicalPath();
#endif
}

#if defined(_WIN32)
// Follows the user's light or dark setting on the title bar while the player runs.
class TitleBarThemeFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        if (winhost::isColourChange(msg->message))
            winhost::applyTitleBarTheme(msg->hwnd);
        return false;
    }
};
#endif

} // namespace

int main(int argc, char **argv)
{
#if defined(_WIN32)
    const winhost::ProcessScope process; // console, COM, library search: before anything loads
    const std::vector<std::string> arguments = winhost::commandLineArguments();
#else
    const std::vector<std::string> arguments = host::argumentsAfterProgram(argc, argv);
#endif
    const QString libraryPath = executableDir() + QStringLiteral("/data/app.so");
    QLibrary library(libraryPath);
    if (!library.load()) {
        std::fprintf(stderr, "Cannot load %s: %s\n", qPrintable(libraryPath), qPrintable(library.errorString()));
        return 1;
    }
    using PrepareFn = void (*)();
    using MainFn = int (*)(int, const char *const *);
    auto prepare = reinterpret_cast<PrepareFn>(library.resolve("vitrana_prepare"));
    auto entry = reinterpret_cast<MainFn>(library.resolve("vitrana_main"));
    if (!prepare || !entry) {
        std::fprintf(stderr, "%s has no entry point\n", qPrintable(libraryPath));
        return 1;
    }

    prepare(); // settings that must precede the application object
    QGuiApplication application(argc, argv);
    // The application gets the arguments as UTF-8 texts, without the program's name; it keeps them
    // for a restart.
    std::vector<const char *> texts;
    texts.reserve(arguments.size());
    for (const std::string &argument : arguments)
        texts.push_back(argument.c_str());
    const int started = entry(static_cast<int>(texts.size()), texts.data());
    if (started != 0)
        return started;
#if defined(_WIN32)
    // The window's outer size follows the monitor's DPI, and its title bar the user's theme.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        void *handle = reinterpret_cast<void *>(window->winId());
        winhost::placeAtStart(handle);
        winhost::applyTitleBarTheme(handle);
    }
    TitleBarThemeFilter themeFilter;
    application.installNativeEventFilter(&themeFilter);
#endif
    return application.exec();
}
