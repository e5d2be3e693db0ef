#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <limits>
#include <optional>

#include "widgets/tablemeasure.h"
#include "widgets/tablemodel.h"

// The drawn table as placed parts: fills, separators, clips and runs of text, in the table's own
// pixels. The view only paints this list; tests read it without a screen.
namespace table {

class TableAnimations;

struct TextItem {
    QString text;     // as drawn: cased, cut with "…" where it had to be
    TextStyle style;  // at design size (the card factor included); drawn scaled by `scale`
    double scale = 1; // the drawing factor s
    QRectF box;       // the run's drawn extent; its left end is where the text starts
    double baseline = 0;
    QString animId; // identity of an animated value ("r0|col_number|v"); empty when still
    bool rtl = false;
};

struct SceneItem {
    enum class Kind { Fill, Separator, Text, PushClip, PopClip };
    Kind kind = Kind::Fill;
    QRectF rect;
    QColor color;
    double radius = 0;
    TextItem text;
};

struct Scene {
    QList<SceneItem> items;
    double fit = 1;
    double s = 1;
};

class Layout {
public:
    // `animations` may be null: every text is then still.
    Layout(const Model &model, Measure &measure, TableAnimations *animations, double scale);

    // The whole table in a box of that size: frame, inset and the layout of the model's mode.
    Scene build(QSizeF size, const QList<Row> &rows);

private:
    struct Chunk {
        QList<TextItem> texts; // positions relative to the chunk's top-left
        double width = 0;
        double height = 0;
        double baseline = 0;
    };
    static constexpr double kUnbounded = std::numeric_limits<double>::infinity();

    void vertical(const QRectF &space, const QList<Row> &rows);
    void horizontal(const QRectF &space, const QList<Row> &rows);
    void lineView(const QRectF &space, const QList<Row> &rows);
    void grid(const QRectF &space, const QList<Row> &rows);
    void card(const QRectF &rect, int rowIndex, const Row &row, const QColor &color,
              const std::optional<QColor> &textColor, double fs);
    void bandRow(const QRectF &area, const QString &band, int rowIndex, const Row &row, const QList<Col> &cols,
                 const std::optional<QColor> &tc, double fs);
    Chunk zone(int rowIndex, const Row &row, const QList<Col> &cols, const QString &word, double room,
               const std::optional<QColor> &tc, double fs);

    Chunk text(const QString &text, const TextStyle &style, double room, bool ellipsis = true);
    Chunk valueLine(int rowIndex, const Col &col, const QString &value, double room, bool fit = true, double fs = 1,
                    bool nbspWhenEmpty = true, const std::optional<QColor> &tc = std::nullopt);
    Chunk extraLine(int rowIndex, const Col &col, const QString &extra, double room, bool fit = true, double fs = 1,
                    const std::optional<QColor> &tc = std::nullopt);
    Chunk valueBlock(int rowIndex, const Col &col, const Cell &cell, double room, double fs = 1,
                     const std::optional<QColor> &tc = std::nullopt, bool nbspWhenEmpty = true);
    Chunk stacked(const Chunk &top, const Chunk &bottom, double cross);
    // Chunks side by side on a common baseline, each after its gap.
    static Chunk beside(const QList<Chunk> &parts, const QList<double> &gapsBefore);
    void place(const Chunk &chunk, QPointF at);
    void padAlign(const Chunk &chunk, const QRectF &cell, const QString &h, const QString &v);
    void fill(const QRectF &rect, const QColor &color, double radius = 0);
    void separator(const QRectF &rect, const Json &group);
    double sepWidth(const Json &group) const;
    void pushClip(const QRectF &rect, double radius = 0);
    void popClip();
    TextStyle style(const Json &fontMap, double fs, const std::optional<QColor> &color) const;
    QString animated(int rowIndex, const Col &col, const char *kind, const QString &shown);
    double headerHeight() const;

    static double hx(const QString &word);
    static double vy(const QString &word);
    static double cross(const QString &word);

    const Model &m_model;
    Measure &m_measure;
    TableAnimations *m_animations;
    double m_scale;
    double m_s = 1;
    QList<SceneItem> m_items;
};

} // namespace table
