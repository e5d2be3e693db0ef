#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

// The host's start of the application: the platform services, then the root view, then its
// window, shown only once both are there.
namespace RootView {

// Where the window starts, in logical units, and its title, until the application sets its own.
inline constexpr QRect kStartGeometry{10, 10, 1280, 720};
inline const QString kStartTitle = QStringLiteral("Vitrana");

// The arguments the host hands to the entry point, as texts (already checked as UTF-8 there).
QStringList argumentsFrom(int count, const char *const *arguments);

// Registers the platform services with the engine, loads the root view (a Window) from url and
// shows its window at the start place with the start title. Nullptr, with no window shown, when
// the view does not load or is not a window.
QQuickWindow *start(QQmlApplicationEngine &engine, const QUrl &url);

} // namespace RootView
