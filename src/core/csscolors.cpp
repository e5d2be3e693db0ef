/*
 * Turns CSS text for colours, gradients and box shadows into Qt colours and brushes.
 * parseCssGradient tidies the text, splits it at its top-level commas and hands the pieces to the
 * linear, radial or conic parser, which share parseColorStops and give no value for text they
 * cannot read. The result describes the gradient relative to its box, and brushFor later maps it
 * onto a rectangle. Colour reading is layered: HexColor throws, parseCssColorValue and
 * parseCssColor return none, and readColour logs and falls back. JSON settings reach these readers
 * through the functions near the end.
 */
#include "core/csscolors.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/appfunctions.h"
#include "base/jsontext.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Scales an ellipse that touches the sides into one of the same proportions through the corner: at
// the corner both terms of the ellipse equation become 1/2 and add up to 1.
constexpr double kSqrt2 = 1.4142135623730951;

// A decimal number as designs write it ("12", "-.5", "3."); nothing else (no exponent, no "nan").
const QString kNumber = QStringLiteral(R"(-?(?:\d+\.?\d*|\.\d+))");

std::optional<double> readNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || std::isnan(value))
        return std::nullopt;
    return value;
}

int channel(double value, double max)
{
    return static_cast<int>(std::round(std::clamp(value, 0.0, max)));
}

// Splits at commas that are not inside brackets; pieces trimmed, empty ones dropped.
QStringList splitTopLevel(const QString &text)
{
    QStringList pieces;
    int depth = 0;
    QString current;
    for (const QChar c : text) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        if (c == u',' && depth == 0) {
            pieces << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // The last piece has no comma after it, so it is added here.
    pieces << current.trimmed();
    pieces.removeAll(QString());
    return pieces;
}

// Gives a unit vector in screen coordinates, where y grows downwards: 0deg is (0, -1), up, and
// 90deg is (1, 0), right. No value means that the piece is not a direction, and parseLinear then
// reads it as a colour stop.
std::optional<QPointF> cssGradientDirection(const QString &piece, const QSizeF &box)
{
    const QString text = piece.trimmed().toLower();
    static const QRegularExpression angle(QStringLiteral("^(%1)(deg|grad|rad|turn)?$").arg(kNumber));
    if (const auto m = angle.match(text); m.hasMatch()) {
        // A number without a unit stays in degrees.
        double degrees = m.captured(1).toDouble();
        const QString unit = m.captured(2);
        if (unit == u"grad")
            degrees *= 0.9;
        else if (unit == u"rad")
            degrees *= 180.0 / kPi;
        else if (unit == u"turn")
            degrees *= 360.0;
        const double theta = degrees * kPi / 180.0;
        return QPointF(std::sin(theta), -std::cos(theta));
    }
    if (!text.startsWith(u"to "))
        return std::nullopt;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.mid(3).split(blanks, Qt::SkipEmptyParts);
    const double x = words.contains(u"left") ? -1 : words.contains(u"right") ? 1 : 0;
    const double y = words.contains(u"top") ? -1 : words.contains(u"bottom") ? 1 : 0;
    if (x == 0 && y == 0)
        return std::nullopt;
    if (x == 0 || y == 0)
        return QPointF(x, y);
    // For a corner the box sides are swapped, so that the middle colour line runs through the two
    // other corners. "to top right" in a 200x100 box gives (100, -200), at right angles to the
    // diagonal (200, 100); plain (1, -1) would fit a square only.
    QPointF d(x, y);
    if (box.width() > 0 && box.height() > 0)
        d = QPointF(x * box.height(), y * box.width());
    const double length = std::hypot(d.x(), d.y());
    return d / length;
}

// Fills the open positions in place: ends first, then no going back, then even runs.
void fillStopPositions(QList<std::optional<double>> &positions)
{
    if (positions.isEmpty())
        return;
    // Both ends must be given before the gaps are filled, as each gap is measured between two
    // given neighbours.
    if (!positions.first())
        positions.first() = 0.0;
    if (!positions.last())
        positions.last() = 1.0;
    // A position behind an earlier one is raised to it: 50% followed by 30% becomes 50% and 50%, a
    // hard edge.
    double highest = *positions.first();
    for (qsizetype i = 1; i < positions.size(); ++i) {
        if (!positions[i])
            continue;
        if (*positions[i] < highest)
            positions[i] = highest;
        highest = *positions[i];
    }
    qsizetype i = 0;
    while (i < positions.size()) {
        if (positions[i]) {
            ++i;
            continue;
        }
        const qsizetype start = i; // first open entry; the one before is given
        // Ends without a bounds check because the last position is always given by now; likewise
        // start is at least 1, since the first one is.
        while (!positions[i])
            ++i;
        const double a = *positions[start - 1];
        const double b = *positions[i];
        // Spreads n open stops evenly between a and b: with 0 and 1 around two open ones they land
        // on 1/3 and 2/3.
        const qsizetype n = i - start;
        for (qsizetype k = 1; k <= n; ++k)
            positions[start + k - 1] = a + double(k) * (b - a) / double(n + 1);
    }
}

// Parallel lists: colour i belongs to position i, and positions never decrease.
struct Stops {
    QList<QColor> colors;
    QList<double> stops;
};

// Colour stops; `conic` also takes angle positions (as fractions of a turn).
std::optional<Stops> parseColorStops(const QStringList &pieces, bool conic)
{
    // Takes the whole run of positions at the end of a piece and needs a blank before each, so
    // digits inside the colour text are left alone.
    static const QRegularExpression percentTail(QStringLiteral("(?:\\s+%1%)+$").arg(kNumber));
    static const QRegularExpression angleTail(QStringLiteral("(?:\\s+%1(?:%|deg|grad|rad|turn))+$").arg(kNumber));
    static const QRegularExpression position(QStringLiteral("(%1)(%|deg|grad|rad|turn)").arg(kNumber));
    const QRegularExpression &tail = conic ? angleTail : percentTail;
    QList<QColor> colors;
    QList<std::optional<double>> positions;
    for (const QString &piece : pieces) {
        const auto m = tail.match(piece);
        const QString colorText = m.hasMatch() ? piece.left(m.capturedStart()) : piece;
        const auto color = parseCssColorValue(colorText);
        if (!color)
            return std::nullopt;
        // An open position is kept as such until all pieces are read, because its value depends on
        // its neighbours.
        if (!m.hasMatch()) {
            colors << *color;
            positions << std::nullopt;
            continue;
        }
        // A colour with two positions becomes two stops: "#f00 10% 30%" adds red at 0.1 and at
        // 0.3, a solid band.
        auto it = position.globalMatch(m.captured());
        while (it.hasNext()) {
            const auto p = it.next();
            const double value = p.captured(1).toDouble();
            const QString u = p.captured(2);
            // Percent is the default case; the angle units are divided by their full turn, so
            // 90deg, 100grad and 0.25turn all give 0.25.
            double fraction = value / 100.0;
            if (u == u"deg")
                fraction = value / 360.0;
            else if (u == u"grad")
                fraction = value / 400.0;
            else if (u == u"rad")
                fraction = value / (2 * kPi);
            else if (u == u"turn")
                fraction = value;
            colors << *color;
            positions << fraction;
        }
    }
    if (colors.size() < 2)
        return std::nullopt;
    // Filling comes before clamping, so open stops are spaced from the positions as written: -50%,
    // open, 100% gives 0.25 for the middle one and only then turns -0.5 into 0.
    fillStopPositions(positions);
    Stops result;
    result.colors = colors;
    for (const auto &p : positions)
        result.stops << std::clamp(*p, 0.0, 1.0);
    return result;
}

// Resolves one axis to pixels from its start: a percentage is a share of the extent (25% of 200 is
// 50), and a bare number counts as pixels.
std::optional<double> resolvePos(const QString &word, QStringView startKeyword, QStringView endKeyword, double extent)
{
    if (word == startKeyword)
        return 0.0;
    if (word == u"center")
        return extent / 2;
    if (word == endKeyword)
        return extent;
    static const QRegularExpression number(QStringLiteral("^(%1)(%|px)?$").arg(kNumber));
    const auto m = number.match(word);
    if (!m.hasMatch())
        return std::nullopt;
    const double value = m.captured(1).toDouble();
    return m.captured(2) == u"%" ? value / 100.0 * extent : value;
}

// One or two position words onto the axes: the centre in pixels from the box's top-left.
std::optional<QPointF> resolvePosition(const QStringList &words, const QSizeF &box)
{
    QString horizontal, vertical;
    if (words.size() == 1) {
        const QString &w = words.first();
        // A single vertical word leaves the horizontal axis centred; any other single word is
        // horizontal, including "center", which then centres both.
        if (w == u"top" || w == u"bottom") {
            vertical = w;
            horizontal = QStringLiteral("center");
        } else {
            horizontal = w;
            vertical = QStringLiteral("center");
        }
    } else if (words.size() == 2) {
        // One word that fits a single axis is enough to tell the order: "center left" is swapped
        // because of "left". Without such a word the first is horizontal, as in "20% 40%".
        const bool swapped = words[0] == u"top" || words[0] == u"bottom" || words[1] == u"left" || words[1] == u"right";
        horizontal = swapped ? words[1] : words[0];
        vertical = swapped ? words[0] : words[1];
    } else {
        return std::nullopt;
    }
    const auto x = resolvePos(horizontal, u"left", u"right", box.width());
    const auto y = resolvePos(vertical, u"top", u"bottom", box.height());
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

QStringList words(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

// Expects at least one piece, as parseCssGradient ensures; the same holds for the radial and conic
// parsers, which also call first() unchecked.
std::optional<CssGradient> parseLinear(QStringList pieces, const QSizeF &box)
{
    // Without a direction the gradient runs from top to bottom, and the first piece stays in the
    // list as a colour stop.
    QPointF d(0, 1);
    if (const auto direction = cssGradientDirection(pieces.first(), box)) {
        d = *direction;
        pieces.removeFirst();
    }
    const auto stops = parseColorStops(pieces, false);
    if (!stops)
        return std::nullopt;
    CssGradient g;
    g.kind = CssGradient::Kind::Linear;
    g.colors = stops->colors;
    g.stops = stops->stops;
    const double w = box.width(), h = box.height();
    if (w > 0 && h > 0) {
        // The length of the CSS gradient line, long enough for the end colours to meet the
        // corners. At 45deg in a 200x100 box it is 212.1, and the end becomes (0.75, -1.5) in
        // units of half the box; points outside the box are therefore normal.
        const double length = std::abs(w * d.x()) + std::abs(h * d.y());
        g.end = QPointF(d.x() * length / w, d.y() * length / h);
    } else {
        // An empty box has no sides to divide by, so the bare direction is kept.
        g.end = d;
    }
    g.begin = -g.end;
    return g;
}

// Shape, size and centre are worked out in pixels first and converted to box-relative values at
// the end, which is why an empty box is refused.
std::optional<CssGradient> parseRadial(QStringList pieces, const QSizeF &box)
{
    const double w = box.width(), h = box.height();
    if (!(w > 0 && h > 0))
        return std::nullopt;
    double cx = w / 2, cy = h / 2;
    bool circle = false;
    // Used only when no explicit size is given; this is also the CSS default.
    QString extent = QStringLiteral("farthest-corner");
    struct Size {
        double value;
        bool percent;
    };
    QList<Size> sizes;

    // Decides whether the first piece describes the shape or is already a colour stop. Colour
    // texts begin with "#" or a letter sequence that this pattern does not list, so they stay in
    // place.
    const QString first = pieces.first().toLower();
    static const QRegularExpression shapeStart(
        QStringLiteral(R"(^(?:circle|ellipse|closest|farthest|at(?:\s|$)|\d|-|\.))"));
    if (shapeStart.match(first).hasMatch()) {
        pieces.removeFirst();
        static const QRegularExpression at(QStringLiteral(R"((?:^|\s)at(?:\s|$))"));
        QString shapePart = first, positionPart;
        // What stands before "at" is shape and size, what follows is the centre; a piece that
        // begins with "at" leaves the shape part empty and the defaults in force.
        if (const auto m = at.match(first); m.hasMatch()) {
            shapePart = first.left(m.capturedStart());
            positionPart = first.mid(m.capturedEnd()).trimmed();
        }
        static const QRegularExpression size(QStringLiteral("^(%1)(%|px)?$").arg(kNumber));
        for (const QString &word : words(shapePart)) {
            if (word == u"circle" || word == u"ellipse") {
                circle = word == u"circle";
            } else if (word == u"closest-side" || word == u"farthest-side" || word == u"closest-corner" ||
                       word == u"farthest-corner") {
                extent = word;
            } else if (const auto m = size.match(word); m.hasMatch()) {
                sizes << Size{m.captured(1).toDouble(), m.captured(2) == u"%"};
            } else {
                // An unknown word rejects the gradient instead of being skipped.
                return std::nullopt;
            }
        }
        if (!positionPart.isEmpty()) {
            const auto centre = resolvePosition(words(positionPart), box);
            if (!centre)
                return std::nullopt;
            cx = centre->x();
            cy = centre->y();
        }
    }
    const auto stops = parseColorStops(pieces, false);
    if (!stops)
        return std::nullopt;

    double rx = 0, ry = 0;
    if (sizes.isEmpty()) {
        // sx and sy are the distances to the nearer sides, fx and fy to the farther ones; with the
        // centre in the middle each pair is equal.
        const double sx = std::min(cx, w - cx), sy = std::min(cy, h - cy);
        const double fx = std::max(cx, w - cx), fy = std::max(cy, h - cy);
        if (extent == u"closest-side") {
            rx = circle ? std::min(sx, sy) : sx;
            ry = circle ? rx : sy;
        } else if (extent == u"farthest-side") {
            rx = circle ? std::max(fx, fy) : fx;
            ry = circle ? rx : fy;
        } else if (extent == u"closest-corner") {
            rx = circle ? std::sqrt(sx * sx + sy * sy) : sx * kSqrt2;
            ry = circle ? rx : sy * kSqrt2;
        } else {
            // In a 200x100 box centred at (100, 50) the circle gets the corner distance 111.8,
            // while the ellipse gets 141.4 by 70.7.
            rx = circle ? std::sqrt(fx * fx + fy * fy) : fx * kSqrt2;
            ry = circle ? rx : fy * kSqrt2;
        }
    } else if (sizes.size() == 1) {
        // A lone size is a circle's radius; a percentage is refused because it would not say which
        // side it refers to.
        if (sizes[0].percent)
            return std::nullopt;
        rx = ry = sizes[0].value;
    } else if (sizes.size() == 2) {
        rx = sizes[0].percent ? sizes[0].value / 100.0 * w : sizes[0].value;
        ry = sizes[1].percent ? sizes[1].value / 100.0 * h : sizes[1].value;
    } else {
        return std::nullopt;
    }
    // The lower bound keeps a zero size from causing a division by zero in ry / rx below.
    rx = std::max(rx, 0.001);
    ry = std::max(ry, 0.001);

    CssGradient g;
    g.kind = CssGradient::Kind::Radial;
    // Maps pixels to the range -1 to 1 across the box: x = 50 in a width of 200 gives -0.5.
    g.centre = QPointF(cx / w * 2 - 1, cy / h * 2 - 1);
    // Measured against the shorter side; brushFor multiplies by that side again.
    g.radius = rx / std::min(w, h);
    g.colors = stops->colors;
    g.stops = stops->stops;
    // Qt's radial gradient is used as a circle of radius rx here, so an ellipse is that circle
    // stretched vertically by ry / rx, 0.5 for 141.4 by 70.7. Nearly equal radii need no
    // transform.
    if (std::abs(ry - rx) >= 0.001)
        g.ellipse = EllipseGradientTransform{cx, cy, ry / rx};
    return g;
}

double angleToRad(double value, const QString &unit)
{
    if (unit == u"grad")
        return value * kPi / 200.0;
    if (unit == u"rad")
        return value;
    if (unit == u"turn")
        return value * 2 * kPi;
    // Degrees, both for "deg" and for a missing unit.
    return value * kPi / 180.0;
}

std::optional<CssGradient> parseConic(QStringList pieces, const QSizeF &box)
{
    const double w = box.width(), h = box.height();
    if (!(w > 0 && h > 0))
        return std::nullopt;
    double cx = w / 2, cy = h / 2, start = 0;
    const QString first = pieces.first().toLower();
    static const QRegularExpression opening(QStringLiteral(R"(^(?:from|at)(?:\s|$))"));
    if (opening.match(first).hasMatch()) {
        pieces.removeFirst();
        static const QRegularExpression from(QStringLiteral(R"(from\s+(%1)(deg|grad|rad|turn)?)").arg(kNumber));
        // "from" and "at" are looked for separately, so either may be absent; without a readable
        // angle the sweep starts at 0.
        if (const auto m = from.match(first); m.hasMatch())
            start = angleToRad(m.captured(1).toDouble(), m.captured(2));
        static const QRegularExpression at(QStringLiteral(R"((?:^|\s)at\s+(.*)$)"));
        if (const auto m = at.match(first); m.hasMatch()) {
            const auto centre = resolvePosition(words(m.captured(1)), box);
            if (!centre)
                return std::nullopt;
            cx = centre->x();
            cy = centre->y();
        }
    }
    auto stops = parseColorStops(pieces, true);
    if (!stops)
        return std::nullopt;
    // Extends the end colours so that the stops cover the full turn: positions 0.25 and 0.75
    // become 0, 0.25, 0.75 and 1. The lists must grow together to stay parallel.
    if (stops->stops.first() > 0) {
        stops->colors.prepend(stops->colors.first());
        stops->stops.prepend(0.0);
    }
    if (stops->stops.last() < 1) {
        stops->colors.append(stops->colors.last());
        stops->stops.append(1.0);
    }
    CssGradient g;
    g.kind = CssGradient::Kind::Sweep;
    g.centre = QPointF(cx / w * 2 - 1, cy / h * 2 - 1);
    g.startAngle = 0;
    g.endAngle = 2 * kPi;
    g.colors = stops->colors;
    g.stops = stops->stops;
    // CSS counts from 12 o'clock, this rotation from 3 o'clock, hence the quarter turn taken off:
    // "from 90deg" is stored as 0.
    g.rotation = RotateGradientTransform{cx, cy, start - kPi / 2};
    return g;
}

// Qt keeps one colour per position: hard stops (two colours at one place) are set a hair apart.
QGradientStops gradientStops(const QList<double> &positions, const QList<QColor> &colors)
{
    constexpr double kHair = 1e-5;
    QList<double> p = positions;
    // Pushes equal positions apart going forwards: 0.5 and 0.5 become 0.5 and 0.50001. Qt would
    // otherwise let the second colour replace the first and the hard edge would be lost.
    for (qsizetype i = 1; i < p.size(); ++i)
        p[i] = std::max(p[i], p[i - 1] + kHair);
    // The forward pass can run past the end, as with 1 and 1; the last is set back to 1 and the
    // ones before it are pulled down where needed, giving 0.99999 and 1.
    if (!p.isEmpty() && p.last() > 1) {
        p.last() = 1;
        for (qsizetype i = p.size() - 2; i >= 0; --i)
            p[i] = std::min(p[i], p[i + 1] - kHair);
    }
    QGradientStops stops;
    for (qsizetype i = 0; i < p.size() && i < colors.size(); ++i)
        stops << QGradientStop(std::clamp(p[i], 0.0, 1.0), colors[i]);
    return stops;
}

} // namespace

// Throws std::invalid_argument for unreadable text, so callers that read free text have to catch
// it.
HexColor::HexColor(const QString &text)
{
    QString hex = text.toUpper().remove(u'#');
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    else if (hex.size() == 8)
        hex = hex.right(2) + hex.left(6);
    else
        throw std::invalid_argument("Invalid hex color format");
    // Eight characters may still hold other letters, and toUInt would report those only as 0, a
    // transparent black.
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-F]{8}$"));
    if (!hexDigits.match(hex).hasMatch())
        throw std::invalid_argument("Invalid radix-16 number");
    setRgba(hex.toUInt(nullptr, 16));
}

// Covers "transparent", "#" hex and rgb()/rgba(); other colour names are left to parseCssColor.
// Hex digits without "#" are not read here.
std::optional<QColor> parseCssColorValue(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString value = text->trimmed().toLower();
    if (value.isEmpty())
        return std::nullopt;
    if (value == u"transparent")
        return QColor(0, 0, 0, 0);
    if (value.startsWith(u'#')) {
        QString hex = value.mid(1);
        // Short forms double each digit: "#f80" becomes "ff8800", and with the opaque alpha added
        // below "ff8800ff".
        if (hex.size() == 3 || hex.size() == 4) {
            QString doubled;
            for (const QChar c : hex)
                doubled += QString(2, c);
            hex = doubled;
        }
        if (hex.size() == 6)
            hex += QStringLiteral("ff");
        static const QRegularExpression hexDigits(QStringLiteral("^[0-9a-f]{8}$"));
        if (!hexDigits.match(hex).hasMatch())
            return std::nullopt;
        // Alpha is the lowest byte here, unlike in Qt's own packed form, so the channels are taken
        // out one by one.
        const uint rgba = hex.toUInt(nullptr, 16);
        return QColor(int(rgba >> 24), int((rgba >> 16) & 0xff), int((rgba >> 8) & 0xff), int(rgba & 0xff));
    }
    // Not tied to the start or end of the text, so the function is also found with other text
    // around it.
    static const QRegularExpression rgb(QStringLiteral(R"(rgba?\(([^)]+)\))"));
    const auto m = rgb.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    QStringList parts = m.captured(1).split(u',');
    for (QString &part : parts)
        part = part.trimmed();
    // Only commas separate the channels, so "rgb(1 2 3)" is a single part and is refused.
    if (parts.size() < 3)
        return std::nullopt;
    // An unreadable channel counts as 0 and an unreadable alpha as 1: "rgba(10, x, 30, y)" gives
    // an opaque (10, 0, 30).
    const int r = channel(readNumber(parts[0]).value_or(0), 255);
    const int g = channel(readNumber(parts[1]).value_or(0), 255);
    const int b = channel(readNumber(parts[2]).value_or(0), 255);
    const double alpha = parts.size() > 3 ? std::clamp(readNumber(parts[3]).value_or(1), 0.0, 1.0) : 1.0;
    return QColor(r, g, b, channel(alpha * 255, 255));
}

std::optional<QColor> parseCssColor(const QString &text)
{
    if (auto color = parseCssColorValue(text))
        return color;
    // Only bare words go to the name table: QColor would read "#ARGB" texts its own way.
    const QString word = text.trimmed().toLower();
    static const QRegularExpression letters(QStringLiteral("^[a-z]+$"));
    if (!letters.match(word).hasMatch() || !QColor::isValidColorName(word))
        return std::nullopt;
    return QColor::fromString(word);
}

std::optional<QColor> readColourText(const QString &text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    // Tried first because it alone takes hex without "#"; names and short hex fail its length or
    // digit check and go on to the CSS reader.
    try {
        return QColor(HexColor(value));
    } catch (const std::exception &) {
        // Not the long hex forms: the CSS forms.
    }
    return parseCssColor(value);
}

QColor readColour(const nlohmann::ordered_json &value, const QColor &fallback, const QString &what)
{
    if (value.is_null())
        return fallback;
    // Other JSON types, numbers included, are not tried as colours and go straight to the log
    // line.
    if (value.is_string()) {
        if (std::optional<QColor> colour = readColourText(QString::fromStdString(value.get<std::string>())))
            return *colour;
    }
    safePrint(QStringLiteral("⚠️ Unreadable colour for ") + what + QStringLiteral(": ") + textForm(value) +
                  QStringLiteral(", using ") + fallback.name(QColor::HexArgb),
              2);
    return fallback;
}

// The centre is relative to the bounds' top-left corner. Qt applies the last call to a point
// first: the centre moves to the origin, the turn happens there, and the point moves back, so the
// centre itself stays put.
QTransform RotateGradientTransform::matrixFor(const QRectF &bounds) const
{
    const double x = bounds.left() + centreX, y = bounds.top() + centreY;
    QTransform t;
    t.translate(x, y);
    t.rotateRadians(angle);
    t.translate(-x, -y);
    return t;
}

QTransform EllipseGradientTransform::matrixFor(const QRectF &bounds) const
{
    const double x = bounds.left() + centreX, y = bounds.top() + centreY;
    QTransform t;
    t.translate(x, y);
    // Only y is scaled: with the centre at y = 50 and a factor of 0.5, a point at y = 100 moves to
    // 75.
    t.scale(1, factor);
    t.translate(-x, -y);
    return t;
}

// The box should have the size the gradient was parsed for, since corner directions, radii and the
// pixel centre of the ellipse were worked out from it; its position may differ.
QBrush CssGradient::brushFor(const QRectF &box) const
{
    // Alignment coordinates: -1 is the left (top) edge, 1 the right (bottom) one.
    const auto at = [&box](QPointF p) {
        return QPointF(box.center().x() + p.x() * box.width() / 2, box.center().y() + p.y() * box.height() / 2);
    };
    switch (kind) {
    case Kind::Linear: {
        QLinearGradient g(at(begin), at(end));
        g.setStops(gradientStops(stops, colors));
        g.setSpread(QGradient::PadSpread);
        return QBrush(g);
    }
    case Kind::Radial: {
        QRadialGradient g(at(centre), radius * std::min(box.width(), box.height()));
        g.setStops(gradientStops(stops, colors));
        g.setSpread(QGradient::PadSpread);
        QBrush brush(g);
        // The transform acts on the brush alone, so the painted shape keeps its outline while the
        // circles inside become ellipses.
        if (ellipse)
            brush.setTransform(ellipse->matrixFor(box));
        return brush;
    }
    case Kind::Sweep: {
        // CSS sweeps clockwise from 12 o'clock (plus the rotation); Qt's conical runs
        // counter-clockwise from 3 o'clock. Turning the stops around (t -> 1 - t) and starting
        // at minus the rotation draws the same pixels.
        const double rotation = (this->rotation ? this->rotation->angle : 0) + startAngle;
        // Qt wants degrees, counter-clockwise. An unrotated CSS sweep carries -90 degrees, which
        // turns into 90 here, 12 o'clock.
        QConicalGradient g(at(centre), -rotation * 180.0 / kPi);
        QList<double> reversedStops;
        QList<QColor> reversedColors;
        // Walking backwards keeps the flipped positions ascending, as gradientStops needs: 0,
        // 0.25, 1 becomes 0, 0.75, 1.
        for (qsizetype i = stops.size() - 1; i >= 0; --i) {
            reversedStops << 1.0 - stops[i];
            reversedColors << colors.value(i);
        }
        g.setStops(gradientStops(reversedStops, reversedColors));
        return QBrush(g);
    }
    }
    return {};
}

std::optional<CssGradient> parseCssGradient(const QString &text, const QSizeF &box)
{
    static const QRegularExpression blanksBeforePercent(QStringLiteral("\\s+%"));
    // Collapses line breaks and runs of blanks, then joins "10 %" to "10%", because the stop
    // patterns expect the sign right after the number.
    const QString normal = text.simplified().replace(blanksBeforePercent, QStringLiteral("%"));
    static const QRegularExpression function(QStringLiteral(R"(^(repeating-)?(linear|radial|conic)-gradient\((.*)\)$)"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
    const auto m = function.match(normal);
    // The repeating forms are matched only to be refused, as the gradients built here do not
    // repeat.
    if (!m.hasMatch() || !m.captured(1).isEmpty())
        return std::nullopt;
    const QStringList pieces = splitTopLevel(m.captured(3));
    // A gradient needs two colours, so fewer pieces cannot work; this also gives the parsers their
    // first piece.
    if (pieces.size() < 2)
        return std::nullopt;
    const QString name = m.captured(2).toLower();
    if (name == u"radial")
        return parseRadial(pieces, box);
    if (name == u"conic")
        return parseConic(pieces, box);
    return parseLinear(pieces, box);
}

// Checks only that the mode is "gradient", in any letter case, and that the CSS text is not blank;
// the text may still turn out unreadable.
bool hasGradientBackground(const nlohmann::ordered_json &value)
{
    if (!value.is_object())
        return false;
    const auto field = [&value](const char *key) {
        const auto it = value.find(key);
        return it == value.end() || it->is_null() ? QString() : textForm(*it);
    };
    return field("backgroundMode").toLower() == u"gradient" && !field("backgroundGradientCSS").trimmed().isEmpty();
}

std::optional<CssGradient> buildElementGradient(const nlohmann::ordered_json &value, const QSizeF &box)
{
    // The check also guarantees that the key exists, which the lookup below relies on: operator[]
    // on a const object must not be given a missing key.
    if (!hasGradientBackground(value))
        return std::nullopt;
    return parseCssGradient(textForm(value["backgroundGradientCSS"]), box);
}

BackgroundDecoration screenBackgroundDecoration(const nlohmann::ordered_json &value, const QSizeF &box)
{
    BackgroundDecoration decoration;
    decoration.gradient = buildElementGradient(value, box);
    // A readable gradient wins over the colour; with an unreadable one the plain colour still
    // applies.
    if (decoration.gradient)
        return decoration;
    // A colour that is present but unreadable becomes white, whereas without the key
    // decoration.color is left as constructed.
    if (value.is_object() && value.contains("backgroundColor"))
        decoration.color = parseCssColorValue(textForm(value["backgroundColor"])).value_or(QColor(Qt::white));
    return decoration;
}

std::optional<BoxShadow> parseBoxShadow(const std::optional<QString> &text)
{
    if (!text || text->toLower() == u"none")
        return std::nullopt;
    // Expects offset x, offset y, blur, spread and colour in this order, as in "2px 4px 6px 0px
    // #000000"; with fewer than five fields there is no shadow.
    const QStringList fields = text->split(u' ');
    if (fields.size() < 5)
        return std::nullopt;
    BoxShadow shadow;
    double numbers[4];
    // remove() changes its string in place, so it works on a copy of the field; a length that does
    // not read counts as 0.
    for (int i = 0; i < 4; ++i)
        numbers[i] = readNumber(QString(fields[i]).remove(QStringLiteral("px"))).value_or(0);
    shadow.offset = QPointF(numbers[0], numbers[1]);
    shadow.blurRadius = numbers[2];
    shadow.spreadRadius = numbers[3];
    try {
        // Takes the long hex forms, also without "#", which the CSS reader below would refuse.
        shadow.color = HexColor(fields[4]);
        return shadow;
    } catch (const std::invalid_argument &) {
    }
    // Designs also write "transparent", "rgba(0, 0, 0, 0.5)" or "#000" here: read them as CSS
    // (the rest of the text too, for a colour written with blanks) rather than drop the shadow.
    auto color = parseCssColorValue(fields[4]);
    if (!color)
        color = parseCssColorValue(fields.mid(4).join(u' '));
    if (!color) {
        safePrint(QStringLiteral("⚠️ Box shadow colour not readable, no shadow: ") + *text, 2);
        return std::nullopt;
    }
    shadow.color = *color;
    return shadow;
}
