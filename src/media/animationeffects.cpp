/*
 * Computes what an animation looks like at a given moment. A clock value from 0 to 1 goes through
 * an easing curve, then often through weighted keyframes, and comes out as an AnimationPose of
 * offsets, scales, angles and opacity; the pose turns into a matrix once the item's size is known.
 * The named effects are functions from clock and screen size to a pose, kept in one table that is
 * built on first use and never changed. They hold no state between calls, so any moment can be
 * computed on its own and in any order.
 */
#include "media/animationeffects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace AnimationCurves {

double linear(double t)
{
    return t;
}

// Eases t along a curve from (0, 0) to (1, 1) with two control points. The curve is given by a
// parameter s, not by x, so s is first searched for the wanted x and then put into the y formula.
// x1 and x2 must lie within 0..1 or the search has no single answer.
double cubicBezier(double x1, double y1, double x2, double y2, double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    const auto at = [](double a, double b, double s) {
        const double u = 1 - s;
        // The first end point is 0 and drops out; the last is 1, which leaves the bare s * s * s.
        return 3 * a * u * u * s + 3 * b * u * s * s + s * s * s;
    };
    // x(s) rises monotonically for control points inside 0..1: bisection finds s for x = t.
    double lo = 0, hi = 1, s = t;
    // Forty halvings narrow s to about 1e-12, at the same cost for any t.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (at(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return at(y1, y2, (lo + hi) / 2);
}

double easeOut(double t)
{
    return cubicBezier(0.0, 0.0, 0.58, 1.0, t);
}

double easeInOut(double t)
{
    return cubicBezier(0.42, 0.0, 0.58, 1.0, t);
}

double easeOutCubic(double t)
{
    return cubicBezier(0.215, 0.61, 0.355, 1.0, t);
}

double easeOutQuad(double t)
{
    return cubicBezier(0.25, 0.46, 0.45, 0.94, t);
}

double linearToEaseOut(double t)
{
    return cubicBezier(0.35, 0.91, 0.33, 0.97, t);
}

// Four parabolas of equal steepness that meet at 1. As 7.5625 is 2.75 squared, the first reaches
// exactly 1 at t = 1/2.75; the next dips to 0.75 at 1.5/2.75 and is back at 1 by 2/2.75. The later
// dips reach 0.9375 and 0.984375. Changing one constant alone breaks the joins.
double bounceOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    if (t < 1 / 2.75)
        return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

double emphasizedEaseInOut(double t)
{
    // Two cubics joined at (1/6, 0.4): a slow start that hands over to a long, soft landing.
    constexpr double mx = 0.166666, my = 0.4;
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // The control points are in whole-curve coordinates and cubicBezier wants a unit box, so each
    // piece is shifted and stretched to fit: 0.05 / mx is about 0.3, and 0.06 / my is 0.15. The
    // result is scaled back to 0..my here and my..1 below.
    if (t < mx)
        return my * cubicBezier(0.05 / mx, 0.0 / my, 0.133333 / mx, 0.06 / my, t / mx);
    return my + (1 - my) * cubicBezier((0.208333 - mx) / (1 - mx), (0.82 - my) / (1 - my), (0.25 - mx) / (1 - mx),
                                       (1.0 - my) / (1 - my), (t - mx) / (1 - mx));
}

double zoomInDown(double t)
{
    return cubicBezier(0.175, 0.885, 0.32, 1.0, t);
}

// Squeezes a curve into the part of t between begin and end, holding its first value before and
// its last after. With linear, interval(0.5, 0.4, 0.8) is 0.25. Equal bounds never reach the
// division, since one of the two returns applies first.
double interval(double t, double begin, double end, Curve curve)
{
    if (t <= begin)
        return curve(0);
    if (t >= end)
        return curve(1);
    return curve((t - begin) / (end - begin));
}

} // namespace AnimationCurves

// Moves from start through the frames' values, each taking a share of 0..1 by its weight; the
// weights need not add up to 100. With start 0 and frames {-50, 35, easeInOut} and {0, 65,
// bounceOut}, t = 0.175 is halfway through the first frame and gives -25.
double keyframeValue(double start, std::initializer_list<Keyframe> frames, double t)
{
    double total = 0;
    for (const Keyframe &f : frames)
        total += f.weight;
    // Without this an empty list or all-zero weights would divide by zero.
    if (total <= 0 || frames.size() == 0)
        return start;
    t = std::clamp(t, 0.0, 1.0);
    double from = start, begin = 0;
    for (const Keyframe &f : frames) {
        const double end = begin + f.weight / total;
        // The last frame takes whatever is left, as the added-up shares may round to just under 1.
        if (t <= end || &f == frames.end() - 1) {
            // A frame of zero width counts as finished, which avoids 0 / 0.
            const double local = end > begin ? std::clamp((t - begin) / (end - begin), 0.0, 1.0) : 1.0;
            return from + (f.value - from) * f.curve(local);
        }
        from = f.value;
        begin = end;
    }
    return from;
}

// Each call multiplies on the right, so points meet the steps in reverse: edge turn, skew, scale,
// rotation, then the move. The offset therefore stays in unscaled units. rotation and the skews
// are in degrees, rotationX and rotationY in radians.
QMatrix4x4 AnimationPose::matrix(const QSizeF &itemSize) const
{
    const double w = itemSize.width(), h = itemSize.height();
    QMatrix4x4 m;
    m.translate(float(dx), float(dy));
    if (rotation != 0) {
        // origin is a fraction of the item: (0.5, 0) on a 200 x 100 item turns it about (100, 0),
        // its top middle.
        const float ox = float(origin.x() * w), oy = float(origin.y() * h);
        m.translate(ox, oy);
        m.rotate(float(rotation), 0, 0, 1);
        m.translate(-ox, -oy);
    }
    if (scaleX != 1 || scaleY != 1 || skewX != 0 || skewY != 0) {
        // Scale and skew act about the centre: it is moved to zero here and back below.
        m.translate(float(w / 2), float(h / 2));
        m.scale(float(scaleX), float(scaleY));
        constexpr double toRad = std::numbers::pi / 180;
        const QMatrix4x4 skew(1, float(std::tan(skewX * toRad)), 0, 0, //
                              float(std::tan(skewY * toRad)), 1, 0, 0, //
                              0, 0, 1, 0,                              //
                              0, 0, 0, 1);
        m *= skew;
        m.translate(float(-w / 2), float(-h / 2));
    }
    // Seen straight on, a turn about an edge axis only shortens the item across that axis.
    if (rotationX != 0 || rotationY != 0)
        m.scale(float(std::cos(rotationY)), float(std::cos(rotationX)));
    return m;
}

bool AnimationPose::isIdentity() const
{
    return *this == AnimationPose{};
}

namespace AnimationEffects {
namespace {

using namespace AnimationCurves;

// Entrances that slide in from (fromX, fromY), optionally fading in over the first 65 %.
AnimationPose slideIn(double clock, double fromX, double fromY, Curve curve, bool fade)
{
    AnimationPose p;
    // The share of the way still to go, 1 at the start and 0 at rest.
    const double left = 1 - curve(clock);
    p.dx = fromX * left;
    p.dy = fromY * left;
    // Fades by the raw clock, so the fade ends at 0.65 whichever curve drives the motion.
    if (fade)
        p.opacity = interval(clock, 0, 0.65);
    return p;
}

// Fully transparent from clock 0.65 on, while the move runs to the end.
AnimationPose slideOut(double clock, double toX, double toY)
{
    AnimationPose p;
    const double done = easeOut(clock);
    p.dx = toX * done;
    p.dy = toY * done;
    p.opacity = 1 - interval(clock, 0, 0.65);
    return p;
}

// Travels at scale 0.7 for the first 80 % of eased time, then grows to full size in place. Opacity
// reaches 0.7 at t = 0.2 and waits there; both of its branches give 0.7 at t = 0.8, so nothing
// jumps.
AnimationPose backIn(double clock, double fromX, double fromY)
{
    AnimationPose p;
    const double t = easeOut(clock);
    const double left = 1 - interval(t, 0, 0.8);
    p.dx = fromX * left;
    p.dy = fromY * left;
    p.scaleX = p.scaleY = 0.7 + 0.3 * interval(t, 0.8, 1);
    p.opacity = t < 0.8 ? 0.7 * interval(t, 0, 0.2) : 0.7 + 0.3 * interval(t, 0.8, 1);
    return p;
}

AnimationPose backOut(double clock, double toX, double toY)
{
    AnimationPose p;
    const double t = easeOut(clock);
    p.scaleX = p.scaleY = 1 - 0.3 * interval(t, 0, 0.2);
    const double done = interval(t, 0.2, 1);
    p.dx = toX * done;
    p.dy = toY * done;
    p.opacity = t <= 0.8 ? 1 - 0.3 * interval(t, 0, 0.2) : 0.7 * (1 - interval(t, 0.8, 1));
    return p;
}

AnimationPose scaled(double s)
{
    AnimationPose p;
    p.scaleX = p.scaleY = s;
    return p;
}

using Entry = std::pair<QString, Effect>;

// Names must be added in lower case, because find() lowers the wanted name and compares exactly.
// Of two equal names the earlier entry would win.
std::vector<Entry> buildEffects()
{
    std::vector<Entry> e;
    const auto add = [&e](const char *name, Effect effect) { e.emplace_back(QLatin1String(name), std::move(effect)); };
    // A fixed distance in item units, whatever the screen size.
    constexpr double kBack = 1000;

    // Negative dy is up: 50 units of rise, then a fall that bounces on the starting line.
    add("bounce", [](double c, const QSizeF &) {
        AnimationPose p;
        p.dy = keyframeValue(0, {{-50, 35, easeInOut}, {0, 65, bounceOut}}, c);
        return p;
    });
    // Four equal quarters: opacity is 0 at c = 0.25 and 0.75, and 1 at 0.5 and at the end.
    add("flash", [](double c, const QSizeF &) {
        AnimationPose p;
        p.opacity = keyframeValue(
            1, {{0, 1, linearToEaseOut}, {1, 1, linearToEaseOut}, {0, 1, linearToEaseOut}, {1, 1, linearToEaseOut}}, c);
        return p;
    });
    add("pulse", [](double c, const QSizeF &) {
        return scaled(keyframeValue(1, {{1.1, 1, easeOut}, {1, 1, easeOut}}, c));
    });
    // Width and height use the same weights with opposite swings: at t = 0.3 the item is 1.25 wide
    // and 0.75 high.
    add("rubberband", [](double c, const QSizeF &) {
        const double t = easeOut(c);
        AnimationPose p;
        p.scaleX = keyframeValue(1, {{1.25, 30}, {0.75, 10}, {1.15, 10}, {0.95, 15}, {1.05, 10}, {1, 25}}, t);
        p.scaleY = keyframeValue(1, {{0.75, 30}, {1.25, 10}, {0.85, 10}, {1.05, 15}, {0.95, 10}, {1, 25}}, t);
        return p;
    });
    // Two full swings, since the sine runs to 4 pi; it starts and ends at 0, so a loop shows no
    // jump.
    add("shakex", [](double c, const QSizeF &) {
        AnimationPose p;
        p.dx = 20 * std::sin(4 * std::numbers::pi * easeInOut(c));
        return p;
    });
    add("shakey", [](double c, const QSizeF &) {
        AnimationPose p;
        p.dy = 20 * std::sin(4 * std::numbers::pi * easeInOut(c));
        return p;
    });
    // Hangs from the top middle, with five equal swings that die down to 0.
    add("swing", [](double c, const QSizeF &) {
        AnimationPose p;
        p.origin = QPointF(0.5, 0);
        p.rotation = keyframeValue(0, {{15, 1}, {-10, 1}, {5, 1}, {-5, 1}, {0, 1}}, easeOut(c));
        return p;
    });
    // Scale and tilt have separate frames on one eased time, both weighing 100 in total, so 0.9
    // and -3 degrees are reached together at t = 0.1. The second 1.1 holds the size while the tilt
    // goes on.
    add("tada", [](double c, const QSizeF &) {
        const double t = easeInOut(c);
        AnimationPose p = scaled(keyframeValue(1, {{0.9, 10}, {1.1, 20}, {1.1, 40}, {1, 30}}, t));
        p.rotation = keyframeValue(0, {{-3, 10}, {3, 15}, {-3, 15}, {3, 15}, {-3, 15}, {3, 15}, {0, 15}}, t);
        return p;
    });
    // Offsets are fractions of the screen width: on a 1920 wide screen the first swing goes 288 to
    // the left. Both lists need equal weights to keep tilt and offset in step.
    add("wobble", [](double c, const QSizeF &screen) {
        const double t = easeInOut(c);
        AnimationPose p;
        p.dx = screen.width() *
               keyframeValue(0, {{-0.15, 15}, {0.12, 15}, {-0.09, 15}, {0.06, 15}, {-0.03, 15}, {0, 25}}, t);
        p.rotation = keyframeValue(0, {{-5, 15}, {3, 15}, {-3, 15}, {2, 15}, {-1, 15}, {0, 25}}, t);
        return p;
    });
    // The first frame stays at 0 as a short wait; then each swing is half the last and the other
    // way, until the final frame settles at 0.
    add("jello", [](double c, const QSizeF &) {
        AnimationPose p;
        p.skewX = p.skewY = keyframeValue(0,
                                          {{0, 11.1},
                                           {-12.5, 11.1},
                                           {6.25, 11.1},
                                           {-3.125, 11.1},
                                           {1.5625, 11.1},
                                           {-0.78125, 11.1},
                                           {0.390625, 11.1},
                                           {-0.1953125, 11.1},
                                           {0, 11.2}},
                                          easeOut(c));
        return p;
    });
    // Two beats, then a rest: the last frame goes from 1 to 1 for 30 % of eased time.
    add("heartbeat", [](double c, const QSizeF &) {
        return scaled(keyframeValue(1, {{1.3, 14}, {1, 14}, {1.3, 14}, {1, 28}, {1, 30}}, easeOutQuad(c)));
    });

    // The name tells the direction of travel, not the starting side: down starts 1000 above, right
    // starts 1000 to the left for an entrance named left.
    add("backindown", [](double c, const QSizeF &) { return backIn(c, 0, -kBack); });
    add("backinleft", [](double c, const QSizeF &) { return backIn(c, -kBack, 0); });
    add("backinright", [](double c, const QSizeF &) { return backIn(c, kBack, 0); });
    add("backinup", [](double c, const QSizeF &) { return backIn(c, 0, kBack); });
    add("backoutdown", [](double c, const QSizeF &) { return backOut(c, 0, kBack); });
    add("backoutleft", [](double c, const QSizeF &) { return backOut(c, -kBack, 0); });
    add("backoutright", [](double c, const QSizeF &) { return backOut(c, kBack, 0); });
    add("backoutup", [](double c, const QSizeF &) { return backOut(c, 0, -kBack); });

    // Opacity follows the eased t here, not the raw clock, so it is full well before c = 0.6.
    add("bouncein", [](double c, const QSizeF &) {
        const double t = easeOutCubic(c);
        AnimationPose p = scaled(keyframeValue(0.3, {{1.1, 1}, {0.9, 1}, {1.03, 1}, {0.97, 1}, {1, 1}}, t));
        p.opacity = interval(t, 0, 0.6);
        return p;
    });
    // Starts one and a half screens away, 1620 above for a height of 1080; bounceOut makes it
    // rebound at its resting place.
    add("bounceindown", [](double c, const QSizeF &s) { return slideIn(c, 0, -1.5 * s.height(), bounceOut, true); });
    add("bounceinup", [](double c, const QSizeF &s) { return slideIn(c, 0, 1.5 * s.height(), bounceOut, true); });
    add("bounceinleft", [](double c, const QSizeF &s) { return slideIn(c, -1.5 * s.width(), 0, bounceOut, true); });
    add("bounceinright", [](double c, const QSizeF &s) { return slideIn(c, 1.5 * s.width(), 0, bounceOut, true); });

    add("fadein", [](double c, const QSizeF &) {
        AnimationPose p;
        p.opacity = easeOut(c);
        return p;
    });
    // Plain fades travel a quarter of the screen, the big ones two screens: 270 against 2160 for a
    // height of 1080.
    add("fadeindown", [](double c, const QSizeF &s) { return slideIn(c, 0, -0.25 * s.height(), easeOut, true); });
    add("fadeindownbig", [](double c, const QSizeF &s) { return slideIn(c, 0, -2 * s.height(), easeOut, true); });
    add("fadeinleft", [](double c, const QSizeF &s) { return slideIn(c, -0.25 * s.width(), 0, easeOut, true); });
    add("fadeinleftbig", [](double c, const QSizeF &s) { return slideIn(c, -2 * s.width(), 0, easeOut, true); });
    add("fadeinright", [](double c, const QSizeF &s) { return slideIn(c, 0.25 * s.width(), 0, easeOut, true); });
    add("fadeinrightbig", [](double c, const QSizeF &s) { return slideIn(c, 2 * s.width(), 0, easeOut, true); });
    add("fadeinup", [](double c, const QSizeF &s) { return slideIn(c, 0, 0.25 * s.height(), easeOut, true); });
    add("fadeinupbig", [](double c, const QSizeF &s) { return slideIn(c, 0, 2 * s.height(), easeOut, true); });

    add("fadeout", [](double c, const QSizeF &) {
        AnimationPose p;
        p.opacity = 1 - easeOut(c);
        return p;
    });
    add("fadeoutdown", [](double c, const QSizeF &s) { return slideOut(c, 0, 0.25 * s.height()); });
    add("fadeoutdownbig", [](double c, const QSizeF &s) { return slideOut(c, 0, 2 * s.height()); });
    add("fadeoutleft", [](double c, const QSizeF &s) { return slideOut(c, -0.25 * s.width(), 0); });
    add("fadeoutleftbig", [](double c, const QSizeF &s) { return slideOut(c, -2 * s.width(), 0); });
    add("fadeoutright", [](double c, const QSizeF &s) { return slideOut(c, 0.25 * s.width(), 0); });
    add("fadeoutrightbig", [](double c, const QSizeF &s) { return slideOut(c, 2 * s.width(), 0); });
    add("fadeoutup", [](double c, const QSizeF &s) { return slideOut(c, 0, -0.25 * s.height()); });
    add("fadeoutupbig", [](double c, const QSizeF &s) { return slideOut(c, 0, -2 * s.height()); });

    // Starts at 1.5 radians, just short of a right angle, so the item begins at about 7 % of its
    // height.
    add("flipinx", [](double c, const QSizeF &) {
        AnimationPose p;
        p.rotationX = 1.5 * (1 - easeOut(c));
        p.opacity = interval(c, 0, 0.65);
        return p;
    });
    add("flipiny", [](double c, const QSizeF &) {
        AnimationPose p;
        p.rotationY = 1.5 * (1 - easeOut(c));
        p.opacity = interval(c, 0, 0.65);
        return p;
    });
    // Ends at 360 degrees, which looks like 0, so repeats join without a jump.
    add("spin", [](double c, const QSizeF &) {
        AnimationPose p;
        p.rotation = 360 * easeInOut(c);
        return p;
    });
    add("zoomin", [](double c, const QSizeF &) {
        AnimationPose p = scaled(emphasizedEaseInOut(c));
        p.opacity = interval(c, 0, 0.25);
        return p;
    });
    // Drops from 1000 above to 60 below its place while still small, then rises to rest as it
    // grows to full size.
    add("zoomindown", [](double c, const QSizeF &) {
        const double t = zoomInDown(c);
        AnimationPose p = scaled(keyframeValue(0.1, {{0.475, 60}, {1, 40}}, t));
        p.dy = keyframeValue(-1000, {{60, 60}, {0, 40}}, t);
        p.opacity = interval(c, 0, 0.6, easeInOut);
        return p;
    });
    // Gone from sight at c = 0.85, before the scale reaches 0.
    add("zoomout", [](double c, const QSizeF &) {
        AnimationPose p = scaled(1 - emphasizedEaseInOut(c));
        p.opacity = 1 - interval(c, 0, 0.85);
        return p;
    });

    // The same quarter-screen travel as the plain fade entrances, but opaque throughout.
    add("slideindown", [](double c, const QSizeF &s) { return slideIn(c, 0, -0.25 * s.height(), easeOut, false); });
    add("slideinleft", [](double c, const QSizeF &s) { return slideIn(c, -0.25 * s.width(), 0, easeOut, false); });
    add("slideinright", [](double c, const QSizeF &s) { return slideIn(c, 0.25 * s.width(), 0, easeOut, false); });
    add("slideinup", [](double c, const QSizeF &s) { return slideIn(c, 0, 0.25 * s.height(), easeOut, false); });
    return e;
}

// Built once on first use and left unchanged, so the pointers that find() hands out, and
// AnimatedElement keeps, stay valid.
const std::vector<Entry> &effects()
{
    static const std::vector<Entry> table = buildEffects();
    return table;
}

} // namespace

const std::vector<QString> &names()
{
    static const std::vector<QString> list = [] {
        std::vector<QString> out;
        for (const Entry &e : effects())
            out.push_back(e.first);
        return out;
    }();
    return list;
}

// Ignores case: "FadeInUp" finds "fadeinup". Gives null for a name not in the table, "none"
// included.
const Effect *find(const QString &name)
{
    const QString lower = name.toLower();
    for (const Entry &e : effects()) {
        if (e.first == lower)
            return &e.second;
    }
    return nullptr;
}

// Looks at the text alone and not at the table, so an unknown name that contains "out" counts as
// an exit too. A new entrance must not have "out" in its name.
bool isExit(const QString &name)
{
    return name.toLower().contains(QLatin1String("out"));
}

// Clamps the clock to 0..1 first; a caller that uses find() and runs the effect itself has no such
// clamp. An unknown name gives the default pose.
AnimationPose pose(const QString &name, double clock, const QSizeF &screen)
{
    const Effect *effect = find(name);
    return effect ? (*effect)(std::clamp(clock, 0.0, 1.0), screen) : AnimationPose{};
}

} // namespace AnimationEffects
