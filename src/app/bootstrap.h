#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QQmlEngine;

// The guarded start-up steps that run before the shell. Nothing in here ends the process: a step
// that fails without a guard of its own prints "BOOT ERROR: " and skips the steps after it.
namespace Bootstrap {

struct Outcome {
    bool completed = false;
    QString error; // the text after "BOOT ERROR: " when a step failed
};

// qmlEngine: the engine whose errors the toolkit handler reports (may be null in tests).
QCoro::Task<Outcome> safeBootstrap(QQmlEngine *qmlEngine);

// Fills the observable settings from the identity store, then applies full screen.
void loadSettings();
QCoro::Task<bool> requestPermissions();
int getAndroidVersion();

// False for socket errors, which the server link recovers from on its own.
bool shouldReportCrash(const QString &errorText);
// Reports "appCrashed" with the error's text when it should be reported.
void reportCrash(const QString &errorText);
void installCrashHandlers(QQmlEngine *qmlEngine);

} // namespace Bootstrap
