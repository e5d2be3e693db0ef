#pragma once

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

#include <utility>

#include "widgets/tablemodel.h"
#include "widgets/tabletext.h"

// The table's natural size in design units and the factor that shrinks it into its box; the layouts
// measure their texts here too, so that what is measured is what is drawn.
namespace table {

class Measure {
public:
    // Without a width function the text layout of tabletext measures.
    explicit Measure(WidthFn width = {});

    double computeFit(const Model &model, const QList<Row> &rows, double width, double height);

    QSizeF needVertical(const Model &model, const QList<Row> &rows);
    QSizeF needHorizontal(const Model &model, const QList<Row> &rows);
    QSizeF needLine(const Model &model, const QList<Row> &rows);
    QSizeF needGrid(const Model &model, const QList<Row> &rows);
    // (height, width) of one card of the set.
    std::pair<double, double> cardNeed(const Model &model, const QList<Row> &rows, double k);

    double tw(const QString &text, const Json &fontMap, double k = 1);
    // The width of text already cased, in a style (the layouts' elision uses it).
    double styleWidth(const QString &text, const TextStyle &style);
    static double lb(const Json &fontMap, double k);
    static double sepW(const Json &group);
    static double rowH(const Model &model, int index, const Row &row);
    double blockW(const Model &model, const Col &col, const Cell &cell, double k = 1);

    static int lineCount(int columns);
    static QString zoneOf(const Col &col);
    static QString vZoneOf(const Col &col);
    static double three(double start, double centre, double end, double gap);
    // Whether a card's column is shown for this row.
    static bool shownOnCard(const Col &col, const Cell &cell);

    const WidthFn &widthFn() const { return m_widthFn; }
    int cacheSize() const { return int(m_cache.size()); }
    void clearCache() { m_cache.clear(); }

private:
    double zoneHeight(const Model &model, const QList<Col> &cols, double k);
    double run(const Model &model, const QList<Col> &cols, const QString &h, const Row &row, double k);

    WidthFn m_widthFn;
    QHash<QString, double> m_cache;
};

} // namespace table
