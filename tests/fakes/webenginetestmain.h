#pragma once

// The entry point of a test that shows real web views: the engine needs its initialisation before
// the application object, the OpenGL scene graph, and (as root) no sandbox.

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

#define WEBENGINE_TEST_MAIN(TestObject)                                                                                \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        if (geteuid() == 0)                                                                                            \
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                                                               \
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);                                                    \
        QtWebEngineQuick::initialize();                                                                                \
        QGuiApplication app(argc, argv);                                                                               \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
