/*
 * Turns loosely typed JSON settings into a Model with its defaults filled in, and records into
 * rows that the measuring and layout code can read. The lenient readers at, m, d and str absorb
 * missing or mistyped values, so the rest reads settings without checking first. The Model
 * constructor reads the columns, lays the given groups over defaults() and then settles the header
 * cells, which may depend on the columns. records and viewRecords use the finished model to build
 * rows keyed by column id, and tsAt turns a font map into the style that is measured and drawn.
 */
#include "widgets/tablemodel.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "core/csscolors.h"
#include "core/textfonts.h"

namespace table {

// The result refers into the map or to a shared null, and is never a copy. The map must outlive
// it: called on a temporary such as the result of m(), it holds only until the end of that
// expression.
const Json &at(const Json &map, const char *key)
{
    static const Json null;
    if (!map.is_object())
        return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

namespace {

// Null and empty text both mean "no key", so callers have one case to test.
std::optional<QString> keyText(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    QString text = str(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// No value means the column inherits the font of the rows. Any object, even an empty one, is
// completed by font() instead, so keys it leaves out do not come from the rows' font.
std::optional<Json> fontOf(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    return font(value);
}

QList<Json> mapsOf(const Json &list)
{
    QList<Json> out;
    // A malformed entry becomes an empty object instead of being dropped, so the entries after it
    // keep their positions.
    for (const auto &entry : list)
        out << (entry.is_object() ? entry : Json::object());
    return out;
}

} // namespace

QFont TextStyle::font() const
{
    QFont f;
    QStringList families;
    if (!family.isEmpty())
        families << family;
    // These follow the chosen family, so they serve when it is absent or lacks a glyph.
    families << QStringLiteral("Arimo") << QStringLiteral("Noto Sans Arabic");
    // A family loaded at run time is reached through its registered substitutes.
    f.setFamilies(withFontSubstitutes(families));
    // Glyphs are drawn at design size and scaled by the painter; unhinted advances scale exactly, so
    // what the fit measured is what the table draws.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setHintingPreference(QFont::PreferNoHinting);
    // fw yields multiples of 100 from 100 to 900, which can be cast directly.
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// Holds what influences a text's width. A new style field that changes the width must be added
// here, or Measure would return widths remembered for another style.
QString TextStyle::measureKey() const
{
    return family + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + QString::number(weight) +
           QLatin1Char('|') + QString::number(letterSpacing) + QLatin1Char('|') +
           (italic ? QStringLiteral("italic") : QStringLiteral("normal"));
}

Col Col::fromJson(const Json &raw, int index)
{
    const Json entry = m(raw);
    Col c;
    const Json &id = at(entry, "id");
    // Rows store their cells under this id, so ids have to be distinct. A column without one gets
    // its position, col_0 for the first.
    c.id = id.is_null() ? QStringLiteral("col_") + QString::number(index) : str(id);
    c.key = keyText(at(entry, "key"));
    // The lower bound matters most: Measure divides by this percentage.
    c.sizePercent = std::clamp(d(at(entry, "sizePercent"), 50), 1.0, 100.0);
    c.prefix = str(at(entry, "prefix"));
    // An absent alignment leaves the default of Col in place, whereas str() would overwrite it
    // with an empty text.
    if (!at(entry, "hAlign").is_null())
        c.hAlign = str(at(entry, "hAlign"));
    if (!at(entry, "vAlign").is_null())
        c.vAlign = str(at(entry, "vAlign"));
    c.gridLine = int(std::clamp(d(at(entry, "gridLine"), 1), 1.0, 50.0));
    c.font = fontOf(at(entry, "font"));
    const Json extra = m(at(entry, "extra"));
    // Only a real JSON true switches the extra on; the text "true" or the number 1 does not.
    c.extraEnabled = at(extra, "enabled").is_boolean() && at(extra, "enabled").get<bool>();
    c.extraKey = keyText(at(extra, "key"));
    c.extraPrefix = str(at(extra, "prefix"));
    c.extraFont = fontOf(at(extra, "font"));
    // Used by the Model constructor for header cells when the layout brings none.
    c.legacyHeader = str(at(entry, "header"));
    return c;
}

Model::Model(const Json &config, const Json &layoutConfig)
{
    const Json cfg = m(config);
    // The layout settings may arrive as a JSON object or as text holding one.
    const Json layout = decodeLayoutConfig(layoutConfig);
    queue = at(cfg, "source") == "queue";
    rtl = at(cfg, "direction") == "rtl";
    const QString wanted = str(at(cfg, "mode"));
    static const QStringList modes{QStringLiteral("vertical"), QStringLiteral("horizontal"), QStringLiteral("grid"),
                                   QStringLiteral("line")};
    // An unknown or non-text mode falls back to vertical, so later code can compare against the
    // four names.
    mode = at(cfg, "mode").is_string() && modes.contains(wanted) ? wanted : QStringLiteral("vertical");
    const Json &count = at(cfg, "recordCount");
    // Fractions are cut before the clamp: 7.9 gives 7 and 0 gives 1. A count written as text is
    // not a number here and gives 4.
    recordCount = count.is_number() ? int(std::clamp(std::trunc(count.get<double>()), 1.0, 50.0)) : 4;

    const Json &columns = at(cfg, "columns");
    // An empty list counts as no list, so the table has at least one column either way.
    if (columns.is_array() && !columns.empty()) {
        int i = 0;
        for (const auto &entry : columns)
            cols << Col::fromJson(entry, i++);
    } else {
        // Neither built-in column has a key; static rows reach them through their ids.
        cols << Col::fromJson(Json{{"id", "col_number"},
                                   {"sizePercent", 60},
                                   {"hAlign", "start"},
                                   {"extra", {{"enabled", true}}},
                                   {"gridLine", 3}},
                              0);
        cols << Col::fromJson(
            Json{{"id", "col_desk"}, {"sizePercent", 40}, {"prefix", "Desk "}, {"hAlign", "end"}, {"gridLine", 1}}, 1);
    }
    if (at(cfg, "staticRows").is_array())
        staticRows = mapsOf(at(cfg, "staticRows"));

    // Grid and value animation come from the main settings, the other groups from the layout
    // settings.
    const Json defs = defaults();
    grid = mergeGroup(defs["grid"], at(cfg, "grid"));
    anim = mergeGroup(defs["valueAnimation"], at(cfg, "valueAnimation"));
    header = mergeGroup(defs["header"], at(layout, "header"));
    rows = mergeGroup(defs["rows"], at(layout, "rows"));
    seps = mergeGroup(defs["separators"], at(layout, "separators"));
    bg = mergeGroup(defs["background"], at(layout, "background"));
    cards = mergeGroup(defs["cards"], at(layout, "cards"));
    line = mergeGroup(defs["line"], at(layout, "line"));
    // Runs after the merge because header's extraFont has a null default: a given one arrives with
    // just its own keys, and font() supplies the others.
    for (Json *group : {&header, &rows}) {
        for (const char *key : {"font", "extraFont"}) {
            if (at(*group, key).is_object())
                (*group)[key] = font((*group)[key]);
        }
    }

    // Explicit cells win, even an empty list, which leaves the header without cells. Next come the
    // headers written on the columns, which take over each column's share and alignment, and last
    // a single cell across the full width.
    if (at(header, "cells").is_array()) {
        headerCells = mapsOf(header["cells"]);
    } else if (std::any_of(cols.begin(), cols.end(), [](const Col &c) { return !c.legacyHeader.isEmpty(); })) {
        for (const Col &c : cols)
            headerCells << Json{{"text", c.legacyHeader.toStdString()},
                                {"sizePercent", c.sizePercent},
                                {"hAlign", c.hAlign.toStdString()},
                                {"vAlign", c.vAlign.toStdString()}};
    } else {
        headerCells << Json{{"text", "Recently called"}, {"sizePercent", 100}};
    }
}

// Returns a copy, so the result can be kept or iterated independently of its source.
Json m(const Json &value)
{
    return value.is_object() ? value : Json::object();
}

double d(const Json &value, double fallback)
{
    // Text holding a number is accepted as well: " 12 " reads as 12, while "wide" or an empty text
    // gives the fallback.
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double parsed = str(value).trimmed().toDouble(&ok);
    // A non-finite size would poison every clamp after it.
    return ok && std::isfinite(parsed) ? parsed : fallback;
}

QString str(const Json &value)
{
    // Null becomes an empty string, so isEmpty() covers both missing and blank settings.
    return value.is_null() ? QString() : textForm(value);
}

// Alpha comes last in the digits, as in CSS. QColor's own parser expects it first, which is why
// the digits are taken apart by hand.
QColor hex(const QString &text, const QColor &fallback)
{
    if (text.isEmpty())
        return fallback;
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    // Short forms double each digit: "#abc" becomes aabbcc and then, being without alpha,
    // aabbccFF.
    if (digits.size() == 3 || digits.size() == 4) {
        QString doubled;
        for (const QChar c : digits)
            doubled += QString(2, c);
        digits = doubled;
    }
    if (digits.size() == 6)
        digits += QStringLiteral("FF");
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    if (hexDigits.match(digits).hasMatch()) {
        // "#0F172A26" splits into red 15, green 23, blue 42 and alpha 38.
        const uint rgba = digits.toUInt(nullptr, 16);
        return QColor(int(rgba >> 24), int((rgba >> 16) & 0xff), int((rgba >> 8) & 0xff), int(rgba & 0xff));
    }
    // Designers write CSS colours too; a word the table cannot read must not break the widget.
    if (const auto css = parseCssColor(text))
        return *css;
    // Remembers the texts already reported for the life of the process, so a colour that is asked
    // for again and again is logged once.
    static QSet<QString> reported;
    if (!reported.contains(text)) {
        reported.insert(text);
        safePrint(QStringLiteral("⚠️ Table colour not readable: \"%1\", using %2")
                      .arg(text, fallback.name(QColor::HexArgb).toUpper()),
                  2);
    }
    return fallback;
}

Json font(const Json &map)
{
    Json base = {{"fontFamily", "Inter"}, {"fontSize", 24},     {"fontWeight", 600},
                 {"color", "#0F172A"},    {"letterSpacing", 0}, {"textTransform", "none"},
                 {"italic", false},       {"lineHeight", 1.2},  {"opacity", 100}};
    // Given keys replace the base values even when they are null, unlike in mergeGroup; the
    // readers' own fallbacks apply to such a key afterwards.
    if (map.is_object()) {
        for (auto it = map.begin(); it != map.end(); ++it)
            base[it.key()] = it.value();
    }
    return base;
}

Json mergeGroup(const Json &defaults, const Json &given)
{
    Json out = m(defaults);
    if (!given.is_object())
        return out;
    for (auto it = given.begin(); it != given.end(); ++it) {
        // A null at the top level means "not set" and keeps the default.
        if (it.value().is_null())
            continue;
        auto current = out.find(it.key());
        // Objects are merged one level deep: separators given as {"rows": {"width": 3}} keep the
        // default colour and enabled flag of the rows. Anything nested deeper, and any list,
        // replaces the default whole.
        if (current != out.end() && current->is_object() && it.value().is_object()) {
            Json merged = *current;
            for (auto inner = it.value().begin(); inner != it.value().end(); ++inner)
                merged[inner.key()] = inner.value();
            *current = merged;
        } else {
            out[it.key()] = it.value();
        }
    }
    return out;
}

int fw(const Json &value)
{
    // Rounds to the nearest hundred and then clamps: 650 becomes 700, 50 becomes 100 and 1200
    // becomes 900. A word such as "bold" is not a number and gives 400.
    const double w = std::round(d(value, 400) / 100);
    return int(std::clamp(w, 1.0, 9.0)) * 100;
}

QString up(const QString &text, const Json &fontMap)
{
    // Other values of textTransform leave the text as it is.
    return at(fontMap, "textTransform") == "uppercase" ? text.toUpper() : text;
}

TextStyle tsAt(const Json &fontMap, double a, double b, std::optional<QColor> color)
{
    TextStyle style;
    double size = d(at(fontMap, "fontSize"), 0);
    if (size <= 0)
        size = 16;
    // A given colour replaces the font's own, but the font's opacity still applies to it.
    QColor c = color ? *color : hex(str(at(fontMap, "color")), QColor(0, 0, 0));
    const double opacity = std::clamp(d(at(fontMap, "opacity"), 100) / 100, 0.0, 1.0);
    // Opacity multiplies the alpha the colour already has, so a half transparent colour at opacity
    // 50 ends up at a quarter.
    if (opacity < 1)
        c.setAlphaF(float(c.alphaF() * opacity));
    double lineHeight = d(at(fontMap, "lineHeight"), 1.2);
    if (lineHeight <= 0)
        lineHeight = 1.2;
    style.family = str(at(fontMap, "fontFamily"));
    // Size and letter spacing are scaled by the same two factors, which keeps their proportion: 17
    // with spacing 2.4 at a = 0.5 and b = 1 gives 8.5 and 1.2. Line height is a multiple of the
    // size and stays unscaled.
    style.size = size * a * b;
    style.weight = fw(at(fontMap, "fontWeight"));
    style.italic = at(fontMap, "italic") == true;
    style.letterSpacing = d(at(fontMap, "letterSpacing"), 0) * a * b;
    style.lineHeight = lineHeight;
    style.color = c;
    return style;
}

Json defaults()
{
    const Json sep = {{"enabled", true}, {"color", "#0F172A26"}, {"width", 1.5}};
    // Row and column separators share colour and width; the column ones start switched off.
    Json colSep = sep;
    colSep["enabled"] = false;
    // Keys with a null value mark settings that have no default, so the readers can tell "not
    // given" from a real value.
    return Json{
        {"grid",
         {{"direction", "horizontal"},
          {"columns", 3},
          {"rows", 2},
          {"gap", 12},
          {"featured", {{"enabled", false}, {"position", "start"}, {"sizePercent", 35}}}}},
        {"valueAnimation", {{"animationName", nullptr}, {"animationDuration", 0.6}, {"animationDelay", 0}}},
        {"header",
         {{"show", true},
          {"height", 41},
          {"background", "#00000000"},
          {"sizePercent", 30},
          {"cells", nullptr},
          {"font", font({{"fontSize", 17}, {"letterSpacing", 2.4}, {"textTransform", "uppercase"}, {"opacity", 55}})},
          {"extraFont", nullptr}}},
        {"rows",
         {{"height", 71},
          {"extraHeight", 18},
          {"heightOverrides", Json::object()},
          {"background", "#00000000"},
          {"altBackground", "#00000000"},
          {"font", font({{"fontSize", 30}, {"fontWeight", 700}})},
          {"extraFont", font({{"fontSize", 12}, {"fontWeight", 500}, {"opacity", 55}})}}},
        {"separators", {{"rows", sep}, {"columns", colSep}}},
        {"background", {{"enabled", false}, {"color", "#FFFFFF"}, {"radius", 12}, {"paddingX", 16}, {"paddingY", 16}}},
        {"cards",
         {{"colorMode", "single"},
          {"color", "#F1F5F9"},
          {"paletteId", "ocean"},
          {"customPalette", {"#F1F5F9", "#E2E8F0"}},
          {"textColor", ""},
          {"radius", 12},
          {"padding", 12},
          {"featured", {{"color", "#0F172A"}, {"fontScale", 1.6}, {"textColor", "#FFFFFF"}}}}},
        {"line", {{"headerGap", 32}, {"valueGap", 4}, {"recordGap", 28}, {"separator", ""}, {"align", "start"}}},
    };
}

std::pair<int, int> gridDims(const Model &model)
{
    // At least one column and one row, with fractions cut, so that a grid never has zero places.
    const int c = std::max(1, int(std::trunc(d(at(model.grid, "columns"), 3))));
    const int r = std::max(1, int(std::trunc(d(at(model.grid, "rows"), 2))));
    return {c, r};
}

int gridTotal(const Model &model)
{
    const auto [c, r] = gridDims(model);
    // The featured card comes on top of the grid: 3 x 2 places hold 6 records, or 7 with it.
    return c * r + (at(m(at(model.grid, "featured")), "enabled") == true ? 1 : 0);
}

QList<Row> records(const Model &model, const Json &queueRecords, std::optional<int> limit)
{
    QList<Row> out;
    if (model.queue) {
        // Without a limit the configured recordCount applies. It concerns the queue alone; static
        // rows are all taken unless a limit is given.
        const int wanted = limit.value_or(model.recordCount);
        const int available = queueRecords.is_array() ? int(queueRecords.size()) : 0;
        // A short queue gives fewer rows, not blank ones.
        for (int i = 0; i < std::min(wanted, available); ++i) {
            const Json record = m(queueRecords[size_t(i)]);
            Row row;
            for (const Col &c : model.cols) {
                Cell cell;
                // A column without a key still gets its cell, left empty, so each row has an entry
                // for each column.
                if (c.key)
                    cell.value = str(at(record, c.key->toStdString().c_str()));
                if (c.extraEnabled && c.extraKey)
                    cell.extra = str(at(record, c.extraKey->toStdString().c_str()));
                row.insert(c.id, cell);
            }
            out << row;
        }
        return out;
    }
    const int count = limit ? std::min(*limit, int(model.staticRows.size())) : int(model.staticRows.size());
    for (int i = 0; i < count; ++i) {
        const Json cells = m(at(model.staticRows[i], "cells"));
        Row row;
        for (const Col &c : model.cols) {
            // Static cells are found by column id, not by position. A missing or malformed entry
            // gives an empty cell.
            const auto found = cells.find(c.id.toStdString());
            const Json entry = found == cells.end() ? Json::object() : m(*found);
            Cell cell;
            cell.value = str(at(entry, "value"));
            if (c.extraEnabled)
                cell.extra = str(at(entry, "extra"));
            row.insert(c.id, cell);
        }
        out << row;
    }
    return out;
}

QList<Row> viewRecords(const Model &model, const Json &queueRecords)
{
    if (model.mode != u"grid")
        return records(model, queueRecords, std::nullopt);
    const int total = gridTotal(model);
    // A grid cannot show more records than it has places. The queue is held to recordCount as
    // well: the default grid of 6 with the default count of 4 shows 4 cards.
    return records(model, queueRecords, model.queue ? std::min(total, model.recordCount) : total);
}

Cell cellOf(const Row &row, const Col &col)
{
    // An id the row does not hold gives an empty cell, so callers need no check.
    return row.value(col.id);
}

Json valueFont(const Model &model, const Col &col)
{
    // A column's own font is taken as a whole; it is not mixed key by key with the font of the
    // rows. extraFont follows the same rule.
    return col.font ? *col.font : m(at(model.rows, "font"));
}

Json extraFont(const Model &model, const Col &col)
{
    return col.extraFont ? *col.extraFont : m(at(model.rows, "extraFont"));
}

double headerPercent(const Json &cell)
{
    // Clamped like a column's share, since Measure divides by it too; a cell without a share gets
    // the full 100.
    return std::clamp(d(at(cell, "sizePercent"), 100), 1.0, 100.0);
}

Json decodeLayoutConfig(const Json &value)
{
    // Text that does not parse as an object counts as no settings, so the table falls back to its
    // defaults instead of failing.
    if (value.is_string())
        return parseJsonObject(QByteArray::fromStdString(value.get<std::string>())).value_or(Json::object());
    return m(value);
}

} // namespace table
