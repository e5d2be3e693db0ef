#pragma once

#include <QPointF>
#include <QString>

#include <functional>

#include "widgets/tablemodel.h"

class QPainter;
class QTextLayout;

// The one text set-up of the table: what the fit measures and what the view draws come from the
// same single-line layout of the same font.
namespace table {

// The width of a text on one line in a style; tests hand in their own.
using WidthFn = std::function<double(const QString &text, const TextStyle &style)>;

// A single line, no wrapping, no width limit, in the style's font and the given direction.
void setUpLayout(QTextLayout &layout, const QString &text, const TextStyle &style, bool rtl);
// The natural width of the text laid out left to right.
double layoutWidth(const QString &text, const TextStyle &style);
// Where the baseline lies below the top of the style's line box (the leading shared evenly).
double baselineOffset(const TextStyle &style);
// Draws the text with its left end at x and its baseline at y.
void drawText(QPainter &painter, const QString &text, const TextStyle &style, QPointF baselineLeft, bool rtl);
// The text cut with "…" so that it is at most `room` wide (whole when it fits).
QString elided(const QString &text, const TextStyle &style, double room, const WidthFn &width);

} // namespace table
