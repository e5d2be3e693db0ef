/*
 * Holds a table of named keyframe animations and works out how an animated item looks at a given
 * moment. Each build is bracketed by beginPass() and endPass(), with show() called for every item
 * in between; show() starts an animation when an item's content or animation name changes. For
 * drawing, frame() turns elapsed time into a progress from 0 to 1, sample() blends the keyframes
 * there and frameTransform() makes the matrix. No repaint is scheduled here: running() only tells
 * whether an animation is still under way.
 */
#include "widgets/tableanimation.h"

#include <QMatrix4x4>

#include <algorithm>
#include <cmath>

#include "base/clock.h"

namespace table {

namespace {

double bezier(double a, double b, double t)
{
    // One coordinate of a cubic Bézier from (0,0) to (1,1) with control values a and b.
    const double mt = 1 - t;
    return 3 * mt * mt * t * a + 3 * mt * t * t * b + t * t * t;
}

KF at(double t)
{
    KF k;
    k.t = t;
    return k;
}

// The curve governs the stretch from this keyframe to the next and overrides the animation's own,
// so on a last keyframe it would have no effect.
KF withCurve(KF k, Curve c)
{
    k.curve = c;
    return k;
}

KF scaled(double t, double sx, double sy)
{
    KF k = at(t);
    k.scaleX = sx;
    k.scaleY = sy;
    return k;
}

// These offsets are lengths that frameTransform() multiplies by drawFactor; shifted() takes
// percentages of the item's own box instead.
KF moved(double t, double dx, double dy, double opacity = 1)
{
    KF k = at(t);
    k.dx = dx;
    k.dy = dy;
    k.opacity = opacity;
    return k;
}

KF shifted(double t, double fracX, double fracY, double opacity = 1)
{
    KF k = at(t);
    k.fracX = fracX;
    k.fracY = fracY;
    k.opacity = opacity;
    return k;
}

KF turned(double t, double rotZ, double scale = 1)
{
    KF k = scaled(t, scale, scale);
    k.rotZ = rotZ;
    return k;
}

Anim anim(QList<KF> frames, Curve curve = Curve::ease(), double factor = 1, Origin origin = Origin::Centre)
{
    Anim a;
    a.frames = std::move(frames);
    a.curve = curve;
    a.durationFactor = factor;
    a.origin = origin;
    return a;
}

// Entrances that come from far away and overshoot before they settle.
Anim backIn(double dx, double dy)
{
    // By 0.8 the item has reached its place at 0.7 size and opacity; only the last fifth of the
    // time brings it to full size.
    KF first = moved(0, dx, dy, 0.7);
    first.scaleX = first.scaleY = 0.7;
    KF held = scaled(0.8, 0.7, 0.7);
    held.opacity = 0.7;
    return anim({first, held, at(1)});
}

Anim bounceInFrom(double dx, double dy)
{
    // Past the place by 25, back by 10, past by 5, then at rest.
    const double sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    // The stops depend only on the sign of the start: for dx = -3000, sx is -1 and they lie at 25,
    // -10 and 5, so the item first runs on in the direction it came.
    return anim({moved(0, dx, dy, 0), moved(0.6, -25 * sx, -25 * sy), moved(0.75, 10 * sx, 10 * sy),
                 moved(0.9, -5 * sx, -5 * sy), at(1)},
                Curve::easeOutCubic());
}

// The keys are the exact, case-sensitive names show() and frame() look up, so renaming one turns
// that animation off without an error.
QHash<QString, Anim> buildAnims()
{
    QHash<QString, Anim> a;
    const Curve outCubic = Curve::easeOutCubic(), inQuint = Curve::easeInQuint();
    auto bounceUp = [](double t, double dy, double sy) {
        KF k = moved(t, 0, dy);
        k.scaleY = sy;
        return k;
    };
    // Equal offsets at 0.4 and 0.43 hold the item at its highest point for a moment, and the
    // bottom origin makes it stretch upwards from its lower edge.
    a.insert(QStringLiteral("bounce"),
             anim({withCurve(at(0), outCubic), withCurve(at(0.2), outCubic),
                   withCurve(bounceUp(0.4, -30, 1.1), inQuint), withCurve(bounceUp(0.43, -30, 1.1), inQuint),
                   withCurve(at(0.53), outCubic), withCurve(bounceUp(0.7, -15, 1.05), inQuint),
                   withCurve(bounceUp(0.8, 0, 0.95), outCubic), bounceUp(0.9, -4, 1.02), at(1)},
                  Curve::ease(), 1, Origin::BottomCentre));
    a.insert(QStringLiteral("flash"), anim({at(0), shifted(0.25, 0, 0, 0), at(0.5), shifted(0.75, 0, 0, 0), at(1)}));
    a.insert(QStringLiteral("pulse"), anim({at(0), scaled(0.5, 1.05, 1.05), at(1)}, Curve::easeInOut()));
    a.insert(QStringLiteral("rubberBand"),
             anim({at(0), scaled(0.3, 1.25, 0.75), scaled(0.4, 0.75, 1.25), scaled(0.5, 1.15, 0.85),
                   scaled(0.65, 0.95, 1.05), scaled(0.75, 1.05, 0.95), at(1)}));
    a.insert(QStringLiteral("shakeX"), anim(shake(true)));
    a.insert(QStringLiteral("shakeY"), anim(shake(false)));
    a.insert(QStringLiteral("swing"),
             anim({at(0), turned(0.2, 15), turned(0.4, -10), turned(0.6, 5), turned(0.8, -5), at(1)}, Curve::ease(), 1,
                  Origin::TopCentre));
    QList<KF> tada{at(0), turned(0.1, -3, 0.9), turned(0.2, -3, 0.9)};
    for (int i = 3; i <= 9; ++i)
        tada << turned(i / 10.0, i % 2 ? 3 : -3, 1.1);
    tada << at(1);
    a.insert(QStringLiteral("tada"), anim(tada));
    QList<KF> wobble{at(0)};
    const double wobbleX[] = {-25, 20, -15, 10, -5}, wobbleZ[] = {-5, 3, -3, 2, -1};
    for (int i = 0; i < 5; ++i) {
        KF k = shifted(0.15 * (i + 1), wobbleX[i], 0);
        k.rotZ = wobbleZ[i];
        wobble << k;
    }
    wobble << at(1);
    a.insert(QStringLiteral("wobble"), anim(wobble));
    QList<KF> jello{at(0), at(0.111)};
    double skew = -12.5;
    for (int i = 2; i <= 8; ++i) {
        KF k = at(i * 0.111);
        k.skewX = k.skewY = skew;
        jello << k;
        // Halves the skew and flips its sign for the next frame: -12.5, 6.25, -3.125 and so on.
        skew /= -2;
    }
    jello << at(1);
    a.insert(QStringLiteral("jello"), anim(jello));
    a.insert(QStringLiteral("heartBeat"),
             anim({at(0), scaled(0.14, 1.3, 1.3), at(0.28), scaled(0.42, 1.3, 1.3), at(0.7), at(1)}, Curve::easeInOut(),
                  1.3));
    a.insert(QStringLiteral("backInDown"), backIn(0, -1200));
    a.insert(QStringLiteral("backInLeft"), backIn(-2000, 0));
    a.insert(QStringLiteral("backInRight"), backIn(2000, 0));
    a.insert(QStringLiteral("backInUp"), backIn(0, 1200));
    KF bounceStart = scaled(0, 0.3, 0.3);
    bounceStart.opacity = 0;
    a.insert(QStringLiteral("bounceIn"), anim({bounceStart, scaled(0.2, 1.1, 1.1), scaled(0.4, 0.9, 0.9),
                                               scaled(0.6, 1.03, 1.03), scaled(0.8, 0.97, 0.97), at(1)},
                                              outCubic, 0.75));
    a.insert(QStringLiteral("bounceInDown"), bounceInFrom(0, -3000));
    a.insert(QStringLiteral("bounceInLeft"), bounceInFrom(-3000, 0));
    a.insert(QStringLiteral("bounceInRight"), bounceInFrom(3000, 0));
    a.insert(QStringLiteral("bounceInUp"), bounceInFrom(0, 3000));
    a.insert(QStringLiteral("fadeIn"), anim({shifted(0, 0, 0, 0), at(1)}));
    a.insert(QStringLiteral("fadeInDown"), anim({shifted(0, 0, -100, 0), at(1)}));
    a.insert(QStringLiteral("fadeInDownBig"), anim({moved(0, 0, -2000, 0), at(1)}));
    a.insert(QStringLiteral("fadeInLeft"), anim({shifted(0, -100, 0, 0), at(1)}));
    a.insert(QStringLiteral("fadeInLeftBig"), anim({moved(0, -2000, 0, 0), at(1)}));
    a.insert(QStringLiteral("fadeInRight"), anim({shifted(0, 100, 0, 0), at(1)}));
    a.insert(QStringLiteral("fadeInRightBig"), anim({moved(0, 2000, 0, 0), at(1)}));
    a.insert(QStringLiteral("fadeInUp"), anim({shifted(0, 0, 100, 0), at(1)}));
    a.insert(QStringLiteral("fadeInUpBig"), anim({moved(0, 0, 2000, 0), at(1)}));
    auto flip = [](bool aboutX) {
        auto turn = [aboutX](double t, double deg, double opacity = 1) {
            KF k = at(t);
            (aboutX ? k.rotX : k.rotY) = deg;
            k.opacity = opacity;
            return k;
        };
        return anim({withCurve(turn(0, 90, 0), Curve::easeIn()), withCurve(turn(0.4, -20), Curve::easeIn()),
                     turn(0.6, 10), turn(0.8, -5), at(1)});
    };
    a.insert(QStringLiteral("flipInX"), flip(true));
    a.insert(QStringLiteral("flipInY"), flip(false));
    KF spinEnd = at(1);
    // Ending at 360 instead of 0 makes the blend run through a full turn, while the resting
    // picture is the same as at the start.
    spinEnd.rotZ = 360;
    a.insert(QStringLiteral("spin"), anim({at(0), spinEnd}, Curve::straight()));
    KF zoomStart = scaled(0, 0.3, 0.3);
    zoomStart.opacity = 0;
    a.insert(QStringLiteral("zoomIn"), anim({zoomStart, scaled(0.5, 0.65, 0.65), at(1)}));
    KF zoomDown = moved(0, 0, -100, 0);
    zoomDown.scaleX = zoomDown.scaleY = 0.1;
    KF zoomMid = moved(0.6, 0, 28.5);
    zoomMid.scaleX = zoomMid.scaleY = 0.475;
    a.insert(QStringLiteral("zoomInDown"), anim({withCurve(zoomDown, Curve::easeInCubic()),
                                                 withCurve(zoomMid, Curve{0.175, 0.885, 0.32, 1.0}), at(1)}));
    a.insert(QStringLiteral("slideInDown"), anim({shifted(0, 0, -100), at(1)}));
    a.insert(QStringLiteral("slideInLeft"), anim({shifted(0, -100, 0), at(1)}));
    a.insert(QStringLiteral("slideInRight"), anim({shifted(0, 100, 0), at(1)}));
    a.insert(QStringLiteral("slideInUp"), anim({shifted(0, 0, 100), at(1)}));
    return a;
}

} // namespace

// Maps even progress to eased progress. Input at or beyond the ends skips the solver, so 0 and 1
// come out exact and an animation starts and ends on its keyframes.
double Curve::operator()(double u) const
{
    if (linear || u <= 0 || u >= 1)
        return std::clamp(u, 0.0, 1.0);
    // Solve x(t) = u by bisection (x is monotonic for control x values in 0..1), then read y(t).
    double low = 0, high = 1, t = u;
    // Sixty halvings narrow the interval to about 1e-18, finer than a double resolves near 1, so
    // no tolerance test is needed.
    for (int i = 0; i < 60; ++i) {
        t = (low + high) / 2;
        if (bezier(x1, x2, t) < u)
            low = t;
        else
            high = t;
    }
    return bezier(y1, y2, t);
}

const QHash<QString, Anim> &anims()
{
    static const QHash<QString, Anim> table = buildAnims();
    return table;
}

QList<KF> shake(bool horizontal)
{
    QList<KF> frames;
    for (int i = 0; i <= 10; ++i) {
        KF k = at(i / 10.0);
        // The first and last frames stay at rest; the nine between alternate, -10 at odd and 10 at
        // even steps.
        if (i >= 1 && i <= 9)
            (horizontal ? k.dx : k.dy) = i % 2 ? -10 : 10;
        frames << k;
    }
    return frames;
}

// Blends the two keyframes that enclose p and returns the first or last frame outside 0..1. Frames
// have to be sorted by t, because the search takes the first pair whose end is not before p.
KF sample(const Anim &anim, double p)
{
    const QList<KF> &f = anim.frames;
    if (f.isEmpty())
        return KF{};
    if (p <= 0)
        return f.first();
    if (p >= 1)
        return f.last();
    const int n = int(f.size());
    if (n == 1)
        return f.first();
    int i = n - 2;
    for (int j = 0; j + 1 < n; ++j) {
        if (p <= f[j + 1].t) {
            i = j;
            break;
        }
    }
    const KF &a = f[i], &b = f[i + 1];
    const double span = b.t - a.t;
    // For frames at 0.6 and 0.75, p = 0.675 gives u = 0.5. Two frames at the same time would
    // divide by zero, so the later one is taken whole.
    const double u = span == 0 ? 1 : std::clamp((p - a.t) / span, 0.0, 1.0);
    const double e = a.curve.value_or(anim.curve)(u);
    // A curve that overshoots gives e outside 0..1, so blended values may pass their keyframes;
    // frame() clamps the opacity for that reason.
    auto mix = [e](double x, double y) { return x + (y - x) * e; };
    KF out;
    out.t = p;
    out.dx = mix(a.dx, b.dx);
    out.dy = mix(a.dy, b.dy);
    out.fracX = mix(a.fracX, b.fracX);
    out.fracY = mix(a.fracY, b.fracY);
    out.scaleX = mix(a.scaleX, b.scaleX);
    out.scaleY = mix(a.scaleY, b.scaleY);
    out.rotZ = mix(a.rotZ, b.rotZ);
    out.rotX = mix(a.rotX, b.rotX);
    out.rotY = mix(a.rotY, b.rotY);
    out.skewX = mix(a.skewX, b.skewX);
    out.skewY = mix(a.skewY, b.skewY);
    out.opacity = mix(a.opacity, b.opacity);
    return out;
}

// Applies a keyframe about the chosen origin of the box. QMatrix4x4 multiplies on the right, so a
// point meets the last step first: scale, skew, the turns about z, y and x, perspective, and then
// the translation.
QTransform frameTransform(const KF &k, Origin origin, const QRectF &box, double drawFactor)
{
    QMatrix4x4 m;
    m.translate(float(k.dx * drawFactor), float(k.dy * drawFactor));
    // Perspective matters only for turns out of the plane. Its distance grows with drawFactor,
    // which keeps the depth effect in proportion at different sizes; drawFactor must not be 0
    // here.
    if (k.rotX != 0 || k.rotY != 0) {
        QMatrix4x4 perspective;
        perspective(3, 2) = float(-1 / (400 * drawFactor));
        m *= perspective;
    }
    if (k.rotX != 0)
        m.rotate(float(k.rotX), 1, 0, 0);
    if (k.rotY != 0)
        m.rotate(float(k.rotY), 0, 1, 0);
    if (k.rotZ != 0)
        m.rotate(float(k.rotZ), 0, 0, 1);
    if (k.skewX != 0 || k.skewY != 0) {
        QMatrix4x4 skew;
        skew(0, 1) = float(std::tan(qDegreesToRadians(k.skewX)));
        skew(1, 0) = float(std::tan(qDegreesToRadians(k.skewY)));
        m *= skew;
    }
    m.scale(float(k.scaleX), float(k.scaleY), float(k.scaleX));

    QPointF o = box.center();
    if (origin == Origin::BottomCentre)
        o.setY(box.bottom());
    else if (origin == Origin::TopCentre)
        o.setY(box.top());
    const QTransform frac = QTransform::fromTranslate(k.fracX / 100 * box.width(), k.fracY / 100 * box.height());
    // QTransform products apply from left to right, the reverse of QMatrix4x4: the percentage
    // shift, the origin moved to zero, the matrix, and the way back. The shift is therefore itself
    // turned and scaled; fracX = -25 on a box 200 wide is -50 before that.
    return frac * QTransform::fromTranslate(-o.x(), -o.y()) * m.toTransform() * QTransform::fromTranslate(o.x(), o.y());
}

TableAnimations::TableAnimations(Clock *clock) : m_clock(clock) {}

// An item not reported through show() before endPass() loses its state, so when it comes back
// later it counts as new and plays again.
void TableAnimations::beginPass()
{
    m_seen.clear();
}

void TableAnimations::endPass()
{
    for (auto it = m_states.begin(); it != m_states.end();) {
        if (m_seen.contains(it.key()))
            ++it;
        else
            it = m_states.erase(it);
    }
}

// Starts an animation only if the id is new or its content or name differs from the last pass. The
// draw factor is stored even without a change, so a resized table is drawn at the right size
// without replaying.
void TableAnimations::show(const QString &id, const QString &name, const QString &content, double duration,
                           double delay, double drawFactor)
{
    m_seen.insert(id);
    auto it = m_states.find(id);
    const bool fresh = it == m_states.end();
    if (fresh)
        it = m_states.insert(id, State{});
    State &state = *it;
    const bool changed = fresh || state.content != content || state.name != name;
    state.drawFactor = drawFactor;
    if (!changed)
        return;
    state.name = name;
    state.content = content;
    const auto preset = anims().constFind(name);
    if (preset == anims().constEnd())
        return;
    // Seconds become milliseconds, with a floor of 0.2 s before the factor: duration 0 for
    // heartBeat gives 0.2 * 1.3 * 1000 = 260 ms. The floor also keeps frame() from dividing by
    // zero.
    state.durMs = std::max(duration, 0.2) * preset->durationFactor * 1000;
    state.delayMs = std::max(delay, 0.0) * 1000;
    play(state);
}

void TableAnimations::play(State &state)
{
    state.startMs = m_clock->monotonicMs();
    ++state.plays;
}

// An unreported id or unknown animation name gives nullopt. After the end the final frame keeps
// being returned.
std::optional<AnimFrame> TableAnimations::frame(const QString &id, const QRectF &box) const
{
    const auto it = m_states.constFind(id);
    if (it == m_states.constEnd())
        return std::nullopt;
    const auto preset = anims().constFind(it->name);
    if (preset == anims().constEnd())
        return std::nullopt;
    const double length = std::round(it->durMs + it->delayMs);
    const double elapsed = double(m_clock->monotonicMs() - it->startMs);
    const double clock = length > 0 ? std::clamp(elapsed / length, 0.0, 1.0) : 1.0;
    // Takes the delay back out: with durMs 1000 and delayMs 500, 750 ms gives clock 0.5 and (0.5 *
    // 1500 - 500) / 1000 = 0.25. During the delay the result is 0, so the first keyframe shows and
    // a waiting fadeIn item stays invisible.
    const double progress = std::clamp((clock * length - it->delayMs) / it->durMs, 0.0, 1.0);
    const KF k = sample(*preset, progress);
    return AnimFrame{frameTransform(k, preset->origin, box, it->drawFactor), std::clamp(k.opacity, 0.0, 1.0)};
}

bool TableAnimations::running() const
{
    const qint64 now = m_clock->monotonicMs();
    return std::any_of(m_states.begin(), m_states.end(), [now](const State &s) {
        // Uses the same rounded length as frame(), so this turns false just when the frames stop
        // changing; plays > 0 leaves out items that never started.
        return s.plays > 0 && double(now - s.startMs) < std::round(s.durMs + s.delayMs);
    });
}

int TableAnimations::plays(const QString &id) const
{
    // value() returns a default State for an unknown id, so asking does not add an entry.
    return m_states.value(id).plays;
}

} // namespace table
