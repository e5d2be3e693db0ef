#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

// The data table's settings and rows, read tolerantly from the published widget: every key has a
// default, and a value of the wrong kind reads as its default.
namespace table {

using Json = nlohmann::ordered_json;

// One cell: the value and its smaller extra line; an empty text stands for nothing.
struct Cell {
    QString value;
    QString extra;
    bool operator==(const Cell &) const = default;
};
// Column id to cell.
using Row = QHash<QString, Cell>;

// How a font map is drawn: sizes here are already multiplied by the factors asked for.
struct TextStyle {
    QString family;
    double size = 16;
    int weight = 400;
    bool italic = false;
    double letterSpacing = 0;
    double lineHeight = 1.2;
    QColor color = Qt::black;

    // The family first, then "Arimo" and "Noto Sans Arabic" for the characters it lacks.
    QFont font() const;
    // What a measured width depends on: family, size, weight, spacing and slant.
    QString measureKey() const;
    double lineBox() const { return size * lineHeight; }
};

struct Col {
    QString id;
    std::optional<QString> key;
    double sizePercent = 50;
    QString prefix;
    QString hAlign = QStringLiteral("start");
    QString vAlign = QStringLiteral("center");
    int gridLine = 1;
    std::optional<Json> font;
    bool extraEnabled = false;
    std::optional<QString> extraKey;
    QString extraPrefix;
    std::optional<Json> extraFont;
    QString legacyHeader;

    static Col fromJson(const Json &entry, int index);
};

struct Model {
    bool queue = false;
    bool rtl = false;
    QString mode;
    int recordCount = 4;
    QList<Col> cols;
    QList<Json> staticRows;
    QList<Json> headerCells;
    Json grid, anim, header, rows, seps, bg, cards, line;

    Model(const Json &config, const Json &layoutConfig);
};

// A fresh copy when the value is a map, else an empty map.
// The member, or null when the map is no object or lacks it.
const Json &at(const Json &map, const char *key);

Json m(const Json &value);
// A number, or text that parses as one; the fallback otherwise.
double d(const Json &value, double fallback);
// The value as text; null and absent give the empty text.
QString str(const Json &value);
// Colour text, eight hexadecimal digits with the alpha last (three, four and six digits widened);
// other CSS colours ("red", "rgba(…)") are read too. Unreadable text gives the fallback, logged.
QColor hex(const QString &text, const QColor &fallback = QColor(0, 0, 0, 0));
// The base font map overlaid with the given map.
Json font(const Json &map);
// A settings group: the defaults overlaid with the given map, maps one level deep.
Json mergeGroup(const Json &defaults, const Json &given);
// A weight 100..900 from a CSS weight number.
int fw(const Json &value);
// The text upper-cased when the font map asks for it.
QString up(const QString &text, const Json &fontMap);
// The style of a font map at the factors a × b; `color` replaces the map's colour.
TextStyle tsAt(const Json &fontMap, double a, double b, std::optional<QColor> color = std::nullopt);
// A fresh set of default groups.
Json defaults();

std::pair<int, int> gridDims(const Model &model);
int gridTotal(const Model &model);
// The rows to show: queue records (maps of text) or the static rows, each with a cell per column.
QList<Row> records(const Model &model, const Json &queueRecords, std::optional<int> limit);
QList<Row> viewRecords(const Model &model, const Json &queueRecords);

Cell cellOf(const Row &row, const Col &col);
Json valueFont(const Model &model, const Col &col);
Json extraFont(const Model &model, const Col &col);

// Header cell entries.
double headerPercent(const Json &cell);

// A layoutConfig given as JSON text is decoded; anything that is not a map reads as an empty map.
Json decodeLayoutConfig(const Json &value);

} // namespace table
