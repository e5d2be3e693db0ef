#pragma once

// A window with one content slot filling it, in a QML engine that knows the player's modules: where
// view tests show a view and read back its pixels.

#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSize>

#include <memory>

class ContentSlot;

class ContentStage {
public:
    explicit ContentStage(QSize size = QSize(320, 240));
    ~ContentStage();

    QQmlEngine &engine() { return m_engine; }
    QQuickWindow &window() { return *m_window; }
    ContentSlot *slot() const { return m_slot; }
    // What the window shows now (waits for a frame to be drawn).
    QImage grab();

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    ContentSlot *m_slot = nullptr;
};
