/*
 * Converts the host's arguments and opens the root window. Services are registered before the QML
 * loads, so it can count on them from its first binding.
 */
#include "app/rootview.h"

#include <QWindow>

#include "app/platformservices.h"

namespace RootView {

QStringList argumentsFrom(int count, const char *const *arguments)
{
    // A null array gives an empty list; a null entry becomes an empty text, so "a", null, "b"
    // keeps "b" at index 2.
    QStringList out;
    for (int i = 0; i < count && arguments; ++i)
        out.append(arguments[i] ? QString::fromUtf8(arguments[i]) : QString());
    return out;
}

QQuickWindow *start(QQmlApplicationEngine &engine, const QUrl &url)
{
    PlatformServices::registerAll(&engine);
    engine.load(url);
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window) {
        // Whatever did load must not show a window of a failed start.
        for (QObject *root : roots)
            if (auto *other = qobject_cast<QWindow *>(root))
                other->hide();
        return nullptr;
    }
    window->setTitle(kStartTitle);
    window->setGeometry(kStartGeometry);
    window->show();
    return window;
}

} // namespace RootView
