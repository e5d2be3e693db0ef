// A stand-in for the compiled application, loaded by the real host in the host's tests: it starts
// the way the player does and appends what it got to the file named by VITRANA_STUB_RECORD, one
// line per event. VITRANA_STUB_ROOT names its root view; VITRANA_STUB_MODE "restart" restarts the
// first run once its window has drawn, every other run closes its window after the first frame.
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

#include "app/platformservices.h"
#include "app/rootview.h"
#include "core/apprestart.h"

#ifndef STUB_WITHOUT_ENTRY
namespace {

void record(const QString &line)
{
    QFile file(qEnvironmentVariable("VITRANA_STUB_RECORD"));
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

QString asJson(const QStringList &texts)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

int runsSoFar()
{
    QFile file(qEnvironmentVariable("VITRANA_STUB_RECORD"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(file.readAll().count("arguments "));
}

bool anyWindowVisible()
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible())
            return true;
    return false;
}

} // namespace
#endif

extern "C" Q_DECL_EXPORT void vitrana_prepare() {}

#ifndef STUB_WITHOUT_ENTRY
extern "C" Q_DECL_EXPORT int vitrana_main(int count, const char *const *arguments)
{
    const bool firstRun = runsSoFar() == 0;
    AppRestart::setArguments(RootView::argumentsFrom(count, arguments));
    record(QStringLiteral("arguments ") + asJson(AppRestart::arguments()));

    auto *engine = new QQmlApplicationEngine(qApp);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, engine, [engine] {
        record(QStringLiteral("shutdown"));
        delete engine;
    });
    QObject::connect(engine, &QQmlApplicationEngine::objectCreated, engine, [](QObject *root) {
        if (!root)
            return;
        record(QStringLiteral("view %1 visible=%2")
                   .arg(asJson(PlatformServices::registered()),
                        anyWindowVisible() ? QStringLiteral("yes") : QStringLiteral("no")));
        auto *window = qobject_cast<QQuickWindow *>(root);
        if (!window)
            return;
        QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
            if (!visible)
                return;
            const QRect g = window->geometry();
            record(QStringLiteral("shown %1 services=%2 title=%3 geometry=%4,%5,%6x%7")
                       .arg(asJson(PlatformServices::registered()))
                       .arg(PlatformServices::registered().size())
                       .arg(window->title())
                       .arg(g.x())
                       .arg(g.y())
                       .arg(g.width())
                       .arg(g.height()));
        });
    });

    QQuickWindow *window = RootView::start(*engine, QUrl::fromLocalFile(qEnvironmentVariable("VITRANA_STUB_ROOT")));
    if (!window) {
        record(QStringLiteral("no view"));
        return 1;
    }
    const bool restart = firstRun && qEnvironmentVariable("VITRANA_STUB_MODE") == QLatin1String("restart");
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, restart] {
            record(QStringLiteral("first frame"));
            std::fputs("first frame\n", stdout); // what the start-up benchmark waits for
            std::fflush(stdout);
            if (restart)
                record(AppRestart::restart() ? QStringLiteral("restart started") : QStringLiteral("restart failed"));
            else
                window->close();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    return 0;
}
#endif
