#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/myapp.h"
class BenchProbe;

// The player's entry sequence: the window, the guarded bootstrap, then the shell in the stored
// language.
class PlayerStartup : public QObject {
    Q_OBJECT
public:
    explicit PlayerStartup(QObject *parent = nullptr);
    ~PlayerStartup() override;

    // Creates the window and starts the sequence; false when the window could not be created.
    bool start();

    QQuickWindow *window() const { return m_window; }
    MyApp *shell() const { return m_shell; }
    QQmlApplicationEngine *engine() { return &m_engine; }

Q_SIGNALS:
    void shellStarted();

private:
    QCoro::Task<> run();
    void setUpWindow();

    QQmlApplicationEngine m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<MyApp> m_shell;
    BenchProbe *m_bench = nullptr;
};
