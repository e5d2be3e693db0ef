/*
 * Paints the survey's icons, page background and check marks as vector shapes that follow the
 * item's size. paintSurveyGlyph maps a name to strokes on a 24-unit grid; SurveyIcon and the tick
 * of SurveyCheckIndicator go through it, while SurveyCheckCircle uses the same path and pen
 * helpers directly. Each setter ignores an unchanged value, which spares repaints, and stores a
 * new one before its signal goes out, so handlers read the new value.
 */
#include "survey/viewsglyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "survey/viewslook.h"

namespace {

enum class Glyph { chevronLeft, chevronRight, chevronDown, check, backspace, arrowUp, star, starOutline };

// The match is exact and case-sensitive; an unknown name gives none, which paintSurveyGlyph
// reports as false.
std::optional<Glyph> glyphNamed(const QString &name)
{
    static const std::pair<const char *, Glyph> kNames[] = {
        {"chevronLeft", Glyph::chevronLeft},
        {"chevronRight", Glyph::chevronRight},
        {"chevronDown", Glyph::chevronDown},
        {"check", Glyph::check},
        {"backspace", Glyph::backspace},
        {"arrowUp", Glyph::arrowUp},
        {"star", Glyph::star},
        {"starOutline", Glyph::starOutline},
    };
    for (const auto &[text, glyph] : kNames)
        if (name == QLatin1String(text))
            return glyph;
    return std::nullopt;
}

// Joins the points with straight lines, each multiplied by u, so callers choose the unit: a 24th
// of the side for glyphs, the whole side for points given as fractions. No points give an empty
// path.
QPainterPath poly(const std::vector<QPointF> &points, double u, bool close = false)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front() * u);
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i] * u);
    if (close)
        path.closeSubpath();
    return path;
}

QPen strokePen(const QColor &color, double width)
{
    // Round caps reach half the pen width past the end points, so glyph points need that much room
    // inside their area.
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

// Places ten vertices 36 degrees apart, alternating between the outer radius and 0.45 of it,
// starting at the top. For s = 100 the radii are 45 and 20.25 and the first vertex is (50, 8). The
// centre lies at 0.53 of the height because a five-pointed star reaches further above its centre
// than below it.
QPainterPath surveyStarPath(double s)
{
    QPainterPath path;
    for (int k = 0; k < 10; ++k) {
        const double radius = k % 2 == 0 ? 0.45 * s : 0.45 * 0.45 * s;
        const double angle = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        const QPointF vertex(0.5 * s + radius * std::cos(angle), 0.53 * s + radius * std::sin(angle));
        if (k == 0)
            path.moveTo(vertex);
        else
            path.lineTo(vertex);
    }
    path.closeSubpath();
    return path;
}

bool paintSurveyGlyph(QPainter *painter, const QRectF &area, const QString &name, const QColor &color)
{
    const auto glyph = glyphNamed(name);
    if (!glyph)
        return false;
    const double s = std::min(area.width(), area.height());
    // A known name with no room to draw still counts as handled; only an unknown name returns
    // false.
    if (s <= 0)
        return true;
    // At a side of 48 one unit is 2 pixels, so the point (15, 5.5) lands at (30, 11). Pen widths
    // use the same unit and keep their proportion.
    const double u = s / 24;
    // The pen, brush, hint and translation set below are undone by the restore after the switch,
    // so each case must break rather than return.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // In an area that is not square the glyph sits in the top left square, not in the middle.
    painter->translate(area.topLeft());
    // drawPath also fills open paths when a brush is set, which would turn a chevron into a
    // triangle; only the solid star sets one.
    painter->setBrush(Qt::NoBrush);
    switch (*glyph) {
    case Glyph::chevronLeft:
        painter->setPen(strokePen(color, 2 * u));
        painter->drawPath(poly({{15, 5.5}, {8.5, 12}, {15, 18.5}}, u));
        break;
    case Glyph::chevronRight:
        painter->setPen(strokePen(color, 2 * u));
        painter->drawPath(poly({{9, 5.5}, {15.5, 12}, {9, 18.5}}, u));
        break;
    case Glyph::chevronDown:
        painter->setPen(strokePen(color, 2 * u));
        painter->drawPath(poly({{5.5, 9}, {12, 15.5}, {18.5, 9}}, u));
        break;
    case Glyph::check:
        painter->setPen(strokePen(color, 2.6 * u));
        painter->drawPath(poly({{5, 12.5}, {9.5, 17}, {19, 7}}, u));
        break;
    case Glyph::backspace:
        painter->setPen(strokePen(color, 1.7 * u));
        // The closed outline is the key with its point to the left, and the two strokes after it
        // form the cross inside.
        painter->drawPath(poly({{8, 5}, {21, 5}, {21, 19}, {8, 19}, {2, 12}}, u, true));
        painter->drawPath(poly({{11, 9}, {17, 15}}, u));
        painter->drawPath(poly({{17, 9}, {11, 15}}, u));
        break;
    case Glyph::arrowUp:
        painter->setPen(strokePen(color, 2 * u));
        painter->drawPath(poly({{12, 19}, {12, 5.5}}, u));
        painter->drawPath(poly({{6, 11.5}, {12, 5.5}, {18, 11.5}}, u));
        break;
    case Glyph::star:
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawPath(surveyStarPath(s));
        break;
    case Glyph::starOutline:
        painter->setPen(strokePen(color, 1.8 * u));
        painter->drawPath(surveyStarPath(s));
        break;
    }
    painter->restore();
    return true;
}

SurveyIcon::SurveyIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Needed here because setSize returns early when given the initial value and would leave the
    // implicit size unset.
    setImplicitSize(m_size, m_size);
}

void SurveyIcon::setGlyph(const QString &glyph)
{
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    Q_EMIT glyphChanged();
    update();
}

void SurveyIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SurveyIcon::setSize(qreal size)
{
    if (size == m_size)
        return;
    m_size = size;
    // Only the implicit size follows; an explicit width or height wins, and paint draws to the
    // actual size.
    setImplicitSize(size, size);
    Q_EMIT sizeChanged();
}

void SurveyIcon::paint(QPainter *painter)
{
    ++m_paints;
    paintSurveyGlyph(painter, QRectF(0, 0, width(), height()), m_glyph, m_color);
}

SurveyBackgroundFill::SurveyBackgroundFill(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SurveyBackgroundFill::changedLook()
{
    Q_EMIT changed();
    update();
}

void SurveyBackgroundFill::setColor(const QColor &color)
{
    if (color != m_color) {
        m_color = color;
        changedLook();
    }
}

void SurveyBackgroundFill::setGradient(bool gradient)
{
    if (gradient != m_gradient) {
        m_gradient = gradient;
        changedLook();
    }
}

void SurveyBackgroundFill::setFrom(const QColor &color)
{
    if (color != m_from) {
        m_from = color;
        changedLook();
    }
}

void SurveyBackgroundFill::setTo(const QColor &color)
{
    if (color != m_to) {
        m_to = color;
        changedLook();
    }
}

void SurveyBackgroundFill::setAngle(qreal angle)
{
    if (angle != m_angle) {
        m_angle = angle;
        changedLook();
    }
}

void SurveyBackgroundFill::paint(QPainter *painter)
{
    const QRectF box(0, 0, width(), height());
    // Without the gradient flag the two gradient colours and the angle have no effect, though
    // setting them still signals a change.
    if (!m_gradient) {
        painter->fillRect(box, m_color);
        return;
    }
    // The gradient runs left to right in its own geometry; the CSS transform turns it to its angle.
    QLinearGradient gradient(box.left(), box.center().y(), box.right(), box.center().y());
    gradient.setColorAt(0, m_from);
    gradient.setColorAt(1, m_to);
    // Past its two ends the gradient continues in the end colours, so corners of the box that lie
    // beyond them after the turn are still filled.
    gradient.setSpread(QGradient::PadSpread);
    QBrush brush(gradient);
    // Only the brush is transformed, not the painter, so the filled area stays exactly the box.
    brush.setTransform(surveylook::cssGradientTransform(m_angle, box).toTransform());
    painter->fillRect(box, brush);
}

SurveyCheckIndicator::SurveyCheckIndicator(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SurveyCheckIndicator::setChecked(bool checked)
{
    if (checked != m_checked) {
        m_checked = checked;
        Q_EMIT changed();
        update();
    }
}

void SurveyCheckIndicator::setColor(const QColor &color)
{
    if (color != m_color) {
        m_color = color;
        Q_EMIT changed();
        update();
    }
}

void SurveyCheckIndicator::paint(QPainter *painter)
{
    const double side = std::min(width(), height());
    if (side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // Inset by half the 2 pixel pen, so the outline ends at the item's edge: a side of 24 gives a
    // box from 1 to 23 and a stroke from 0 to 24.
    const QRectF box(1, 1, side - 2, side - 2);
    // When checked, the outline turns white like the fill, leaving the tick as the only part in
    // the set colour.
    painter->setPen(QPen(m_checked ? QColor(Qt::white) : m_color, 2));
    painter->setBrush(Qt::white);
    painter->drawRoundedRect(box, side / 4, side / 4);
    if (m_checked) {
        const double glyph = 0.8 * side;
        // Centres the tick in the box: a side of 20 gives a glyph of 16 with 2 left on each side.
        const double inset = (side - glyph) / 2;
        paintSurveyGlyph(painter, QRectF(inset, inset, glyph, glyph), QStringLiteral("check"), m_color);
    }
}

SurveyCheckCircle::SurveyCheckCircle(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SurveyCheckCircle::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SurveyCheckCircle::paint(QPainter *painter)
{
    const double s = std::min(width(), height());
    if (s <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    const double ring = 7.11 * s / 128;
    // The stroke straddles the radius, so half the ring is taken off to keep a margin of 0.0556 of
    // the side outside it. At a side of 128 the radius is 64 - 7.12 - 3.56, about 53.3.
    const double radius = s / 2 - 0.0556 * s - ring / 2;
    painter->setPen(QPen(m_color, ring));
    painter->drawEllipse(QPointF(s / 2, s / 2), radius, radius);
    painter->setPen(strokePen(m_color, 8.89 * s / 128));
    // The points are fractions of the side, so s itself is the unit; at 128 the tick starts near
    // (39.1, 65.8).
    painter->drawPath(poly({{0.3056, 0.5139}, {0.4444, 0.6528}, {0.7083, 0.375}}, s));
}
