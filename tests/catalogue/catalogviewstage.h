#pragma once

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>

#include <memory>

#include "base/clock.h"
#include "catalogue/catalogviews.h"

// What the catalogue's view tests build their views with: the design at the scale of a board of
// the given size, in the application's family, on the test's clock.
inline catalog::CatalogViewContext testViewContext(QQmlEngine &engine, const catalog::DayPartDesign &design,
                                                   QSize board, Clock *clock)
{
    catalog::CatalogViewContext c;
    c.engine = &engine;
    c.design = design;
    c.scale = catalog::CatalogScale::forBoard(board.width(), board.height());
    c.fontFamily = QGuiApplication::font().family();
    c.clock = clock;
    return c;
}

// A fresh white window of the size showing only what the test puts in its content item.
inline QQuickItem *whiteStage(std::unique_ptr<QQuickWindow> &window, QSize size)
{
    window = std::make_unique<QQuickWindow>();
    window->setColor(Qt::white);
    window->resize(size);
    window->show();
    return window->contentItem();
}
