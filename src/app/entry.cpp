// The compiled application's entry points, called by the host.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <clocale>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/qmlmodule.h"
#include "app/rootview.h"
#include "app/startup.h"
#include "core/apprestart.h"
#include "kioskscreens/kioskdesignview.h"
#include "survey/surveyviewtype.h"

PLAYER_IMPORT_QML_MODULE(Shell);
PLAYER_IMPORT_QML_MODULE(Serverlink);
PLAYER_IMPORT_QML_MODULE(Settings);
PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Media);
PLAYER_IMPORT_QML_MODULE(Schedule);
PLAYER_IMPORT_QML_MODULE(Widgets);
PLAYER_IMPORT_QML_MODULE(Serverwidgets);
PLAYER_IMPORT_QML_MODULE(Catalogue);
PLAYER_IMPORT_QML_MODULE(Survey);
PLAYER_IMPORT_QML_MODULE(Kioskscreens);

extern "C" Q_DECL_EXPORT void vitrana_prepare()
{
#if defined(__GLIBC__)
    // The player runs for months, starting and ending decoders and rasteriser threads all along;
    // with an allocator arena per thread the memory they free stays spread over many arenas. Two
    // keep the resident memory of a playlist of clips about a fifth lower at the same CPU.
    mallopt(M_ARENA_MAX, 2);
    // Painted items take a fresh full-size picture at each frame they animate. Left to move its mmap
    // threshold up, the allocator serves those from the arenas, whose resident size then grows frame by
    // frame (a few percent in ten minutes of an animated table); mapped, each goes back when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // On a box without a GPU the scene is drawn by software OpenGL, where the depth buffer's test and
    // writes on every pixel of every item cost more than the overdraw they spare (a fifteenth of the
    // player's work on a menu board over a video). The scene graph then draws back to front, to the
    // same picture; with a GPU either way costs next to nothing.
    if (!qEnvironmentVariableIsSet("QSG_NO_DEPTH_BUFFER"))
        qputenv("QSG_NO_DEPTH_BUFFER", "1");
    // The video item renders through OpenGL, so the whole window does.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Web pages share the window's GL context, which must be arranged before the application object.
    QtWebEngineQuick::initialize();
    QCoreApplication::setOrganizationName(QStringLiteral("Vitrana"));
    QCoreApplication::setApplicationName(QStringLiteral("Vitrana"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.76"));
}

// arguments: the command line after the program's name, as UTF-8 texts.
extern "C" Q_DECL_EXPORT int vitrana_main(int count, const char *const *arguments)
{
    AppRestart::setArguments(RootView::argumentsFrom(count, arguments));
    // The media engine needs the C numeric locale, which the application object may have changed.
    std::setlocale(LC_NUMERIC, "C");
    registerSurveyView();
    kioskscreens::registerKioskDesignView();
    auto *startup = new PlayerStartup(QCoreApplication::instance());
    // The QML engine goes while the application object still delivers events: its image reader
    // thread quits only through one, so an engine outliving the application hangs the exit.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, startup, &QObject::deleteLater);
    if (!startup->start())
        return 1;
    return 0;
}
