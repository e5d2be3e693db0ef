// The player's executable: opens the application, loads the compiled application from the
// data folder beside this executable and runs the message loop until the window closes.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>

#include <cstdio>

namespace {

// The folder of this executable, found without the working directory or argv[0].
QString executableDir()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.canonicalPath();
}

} // namespace

int main(int argc, char **argv)
{
    const QString libraryPath = executableDir() + QStringLiteral("/data/app.so");
    QLibrary library(libraryPath);
    if (!library.load()) {
        std::fprintf(stderr, "Cannot load %s: %s\n", qPrintable(libraryPath), qPrintable(library.errorString()));
        return 1;
    }
    using PrepareFn = void (*)();
    using MainFn = int (*)(int, char **);
    auto prepare = reinterpret_cast<PrepareFn>(library.resolve("vitrana_prepare"));
    auto entry = reinterpret_cast<MainFn>(library.resolve("vitrana_main"));
    if (!prepare || !entry) {
        std::fprintf(stderr, "%s has no entry point\n", qPrintable(libraryPath));
        return 1;
    }

    prepare(); // settings that must precede the application object
    QGuiApplication application(argc, argv);
    const int started = entry(argc, argv);
    if (started != 0)
        return started;
    return application.exec();
}
