#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

#include "serverwidgets/orderstatusconfig.h"

// Where the order board draws what, in its own box: everything is a fraction of the box's width
// and height, clamped, portrait or landscape by comparing the two.
struct OrderBoardShape {
    QRectF rect;
    QColor color;
    double radius = 0;
    QString text;
    QColor textColor;
    double fontSize = 0; // 0: the default size
    bool bold = false;
    double opacity = 1;
};

struct OrderBoardLayout {
    std::vector<OrderBoardShape> cards;
    // Titles and the empty-list texts.
    std::vector<OrderBoardShape> texts;
    // Underlines and the divider between the sections.
    std::vector<OrderBoardShape> lines;

    static QVariantList toVariant(const std::vector<OrderBoardShape> &shapes);
};

OrderBoardLayout orderBoardLayout(QSizeF size, const OrderStatusConfig &config, const QStringList &preparing,
                                  const QStringList &ready);

// The line height a one-line text of that size is given.
double orderBoardLineHeight(double fontSize);
