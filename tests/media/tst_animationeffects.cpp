/*
 * Checks the animation arithmetic without a window: the effect table, the pose of each effect over
 * a clock from 0 to 1, the easing curves, keyframes, the pose matrix, and the timeline that turns
 * elapsed milliseconds into that clock. Pose rows name a moment in eased time; clockFor inverts
 * the curve to find the clock value, and field picks the pose members to compare. Timeline rows
 * list moments with the clock value and finished state expected at each. The tests keep no state
 * between them, so they can run in any order.
 */
#include <QtTest>

#include <cmath>
#include <optional>

#include "media/animationconfig.h"
#include "media/animationeffects.h"
#include "media/animationtimeline.h"

// Lets a whole config be a column of timeline_data.
Q_DECLARE_METATYPE(AnimationConfig)

namespace {

// Effects that travel by a share of the screen get round numbers here: a quarter is 480 by 270,
// one and a half times is 2880 by 1620, and twice is 3840 by 2160.
const QSizeF kScreen(1920, 1080);

// Order matters, since namesInOrder compares the whole list. restAtTheRightEnd also relies on the
// spelling: the exits, and no other names, contain "out".
const QStringList kNames = {
    "bounce",         "flash",          "pulse",         "rubberband",      "shakex",        "shakey",
    "swing",          "tada",           "wobble",        "jello",           "heartbeat",     "backindown",
    "backinleft",     "backinright",    "backinup",      "backoutdown",     "backoutleft",   "backoutright",
    "backoutup",      "bouncein",       "bounceindown",  "bounceinup",      "bounceinleft",  "bounceinright",
    "fadein",         "fadeindown",     "fadeindownbig", "fadeinleft",      "fadeinleftbig", "fadeinright",
    "fadeinrightbig", "fadeinup",       "fadeinupbig",   "fadeout",         "fadeoutdown",   "fadeoutdownbig",
    "fadeoutleft",    "fadeoutleftbig", "fadeoutright",  "fadeoutrightbig", "fadeoutup",     "fadeoutupbig",
    "flipinx",        "flipiny",        "spin",          "zoomin",          "zoomindown",    "zoomout",
    "slideindown",    "slideinleft",    "slideinright",  "slideinup"};

// Maps the curve column of poses_data to a function. A name that matches no branch gives linear,
// so a new curve used in a row needs its own branch here.
AnimationCurves::Curve curveNamed(const QString &name)
{
    using namespace AnimationCurves;
    if (name == "easeOut")
        return easeOut;
    if (name == "easeInOut")
        return easeInOut;
    if (name == "easeOutCubic")
        return easeOutCubic;
    if (name == "easeOutQuad")
        return easeOutQuad;
    if (name == "zoomInDown")
        return zoomInDown;
    return linear;
}

// The clock value at which the curve reaches `target`, so rows can name moments of the eased time.
double clockFor(AnimationCurves::Curve curve, double target)
{
    // Bisection. It needs a curve that rises from 0 to 1, so that the target stays between
    // curve(lo) and curve(hi). Sixty halvings shrink the interval to the limit of a double. With a
    // linear curve and target 0.3, the first middle 0.5 is too high and becomes hi, then 0.25 is
    // too low and becomes lo.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (curve(mid) < target ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// Reads one pose member by the short key used in the rows. An unknown key gives NaN, and since
// comparisons with NaN are false, the row fails and the typo is noticed.
double field(const AnimationPose &p, const QString &key)
{
    if (key == "dx")
        return p.dx;
    if (key == "dy")
        return p.dy;
    if (key == "sx")
        return p.scaleX;
    if (key == "sy")
        return p.scaleY;
    // One key for both axes: if they differ the result is NaN, so a row with "scale" also proves
    // that the scaling is uniform.
    if (key == "scale")
        return p.scaleX == p.scaleY ? p.scaleX : qQNaN();
    if (key == "rot")
        return p.rotation;
    if (key == "originY")
        return p.origin.y();
    // As with "scale", both skews must be equal for the key to give a number.
    if (key == "skew")
        return p.skewX == p.skewY ? p.skewX : qQNaN();
    if (key == "flipx")
        return p.rotationX;
    if (key == "flipy")
        return p.rotationY;
    if (key == "opacity")
        return p.opacity;
    return qQNaN();
}

AnimationConfig config(const char *json)
{
    return AnimationConfig::fromJson(nlohmann::ordered_json::parse(json));
}

} // namespace

// The 52 effects as poses over their clock, and the timeline that drives the clock.
class TestAnimationEffects : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesInOrder()
    {
        QStringList names;
        for (const QString &n : AnimationEffects::names())
            names << n;
        QCOMPARE(names, kNames);
        // Lookup ignores case, but the next checks show that it does nothing else to the text:
        // hyphens and leading spaces are not removed, and "none" is not an effect.
        QVERIFY(AnimationEffects::find("FadeInDown") == AnimationEffects::find("fadeindown"));
        QVERIFY(AnimationEffects::find("fadeindown") != nullptr);
        QVERIFY(AnimationEffects::find("none") == nullptr);
        QVERIFY(AnimationEffects::find("fade-in") == nullptr);
        QVERIFY(AnimationEffects::find(" fadein") == nullptr);
        QVERIFY(AnimationEffects::isExit("ZoomOut"));
        QVERIFY(!AnimationEffects::isExit("zoomin"));
    }

    // Entrances and attention effects end at rest; exits start at rest and end changed.
    void restAtTheRightEnd()
    {
        for (const QString &name : kNames) {
            // Taken from the spelling in kNames, as a check on isExit that does not depend on the
            // effect table.
            const bool exit = name.contains("out");
            QCOMPARE(AnimationEffects::isExit(name), exit);
            const AnimationPose end = AnimationEffects::pose(name, 1, kScreen);
            const AnimationPose start = AnimationEffects::pose(name, 0, kScreen);
            // An exit begins from the element as it stands; other effects have to hand it back
            // unchanged at clock 1, or it would jump when the effect is over.
            const AnimationPose &rest = exit ? start : end;
            // Rotation is compared modulo 360, so an effect that ends on a full turn counts as
            // being at rest.
            QVERIFY2(qAbs(rest.dx) < 1e-9 && qAbs(rest.dy) < 1e-9 && qAbs(rest.scaleX - 1) < 1e-9 &&
                         qAbs(rest.scaleY - 1) < 1e-9 && qAbs(std::fmod(rest.rotation, 360)) < 1e-9 &&
                         rest.skewX == 0 && rest.rotationX == 0 && rest.rotationY == 0 && qAbs(rest.opacity - 1) < 1e-9,
                     qPrintable(name));
            // An exit may hide the element by fading or by shrinking it to nothing; either is
            // enough.
            if (exit)
                QVERIFY2(end.opacity < 1e-9 || end.scaleX < 1e-9, qPrintable(name + " still shown at its end"));
        }
    }

    void poses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("curve");
        QTest::addColumn<double>("at"); // curved time, turned back into the clock value through the curve
        // Holds only the fields a row cares about; pose members not listed are not checked.
        QTest::addColumn<QVariantMap>("expect");
        // Shortens the rows. The text in `what` becomes the row name shown on failure.
        const auto row = [](const char *what, const char *name, const char *curve, double at, QVariantMap expect) {
            QTest::newRow(what) << QString(name) << QString(curve) << at << expect;
        };
        row("bounce top at 35 %", "bounce", "linear", 0.35, {{"dy", -50}, {"opacity", 1}});
        // Two full blinks in one play: dark at 0.25 and 0.75, shown again at 0.5.
        row("flash dark at a quarter", "flash", "linear", 0.25, {{"opacity", 0}});
        row("flash back at half", "flash", "linear", 0.5, {{"opacity", 1}});
        row("flash dark at three quarters", "flash", "linear", 0.75, {{"opacity", 0}});
        row("pulse largest at half", "pulse", "linear", 0.5, {{"scale", 1.1}});
        // The keyframe at 30 % is placed in eased time, so the row names easeOut and the clock
        // value is found by inverting it.
        row("rubberband wide at 30", "rubberband", "easeOut", 0.3, {{"sx", 1.25}, {"sy", 0.75}});
        row("rubberband tall at 40", "rubberband", "easeOut", 0.4, {{"sx", 0.75}, {"sy", 1.25}});
        row("shakex right at an eighth", "shakex", "easeInOut", 0.125, {{"dx", 20}, {"dy", 0}});
        row("shakey up at three eighths", "shakey", "easeInOut", 0.375, {{"dy", -20}, {"dx", 0}});
        row("swing about the top", "swing", "easeOut", 0.2, {{"rot", 15}, {"originY", 0}});
        row("swing back", "swing", "easeOut", 0.4, {{"rot", -10}});
        row("tada small and tilted", "tada", "easeInOut", 0.1, {{"scale", 0.9}, {"rot", -3}});
        row("tada tilted right", "tada", "easeInOut", 0.25, {{"scale", 1.05}, {"rot", 3}});
        row("tada large", "tada", "easeInOut", 0.4, {{"scale", 1.1}, {"rot", -3}});
        // 15 % of the width of 1920 is 288, here to the left.
        row("wobble share of the width", "wobble", "easeInOut", 0.15, {{"dx", -288}, {"rot", -5}});
        row("jello skewed", "jello", "easeOut", 0.222, {{"skew", -12.5}});
        row("heartbeat beat", "heartbeat", "easeOutQuad", 0.14, {{"scale", 1.3}});
        row("heartbeat between", "heartbeat", "easeOutQuad", 0.28, {{"scale", 1}});
        row("spin half turn", "spin", "easeInOut", 0.5, {{"rot", 180}});
        // Every curve starts at 0 and ends at 1, so rows for the two ends can say "linear"
        // whatever easing the effect uses.
        row("backindown from above", "backindown", "linear", 0, {{"dy", -1000}, {"scale", 0.7}, {"opacity", 0}});
        // The way from -1000 to 0 takes the first 80 % of the eased time, so at 20 % a quarter is
        // done and -750 remains.
        row("backindown at 20", "backindown", "easeOut", 0.2, {{"dy", -750}, {"scale", 0.7}, {"opacity", 0.7}});
        row("backindown landed at 80", "backindown", "easeOut", 0.8, {{"dy", 0}, {"scale", 0.7}, {"opacity", 0.7}});
        row("backinleft from the left", "backinleft", "linear", 0, {{"dx", -1000}, {"dy", 0}});
        row("backinright from the right", "backinright", "linear", 0, {{"dx", 1000}, {"dy", 0}});
        row("backinup from below", "backinup", "linear", 0, {{"dy", 1000}, {"dx", 0}});
        row("backoutdown shrunk at 20", "backoutdown", "easeOut", 0.2, {{"dy", 0}, {"scale", 0.7}, {"opacity", 0.7}});
        // The mirror of the entrance: still until 20 %, then 1000 over the remaining 80 %. At 80 %
        // three quarters are done, which is 750.
        row("backoutdown at 80", "backoutdown", "easeOut", 0.8, {{"dy", 750}, {"opacity", 0.7}});
        row("backoutdown gone", "backoutdown", "linear", 1, {{"dy", 1000}, {"scale", 0.7}, {"opacity", 0}});
        row("backoutleft gone", "backoutleft", "linear", 1, {{"dx", -1000}, {"opacity", 0}});
        row("backoutright gone", "backoutright", "linear", 1, {{"dx", 1000}, {"opacity", 0}});
        row("backoutup gone", "backoutup", "linear", 1, {{"dy", -1000}, {"opacity", 0}});
        row("bouncein small", "bouncein", "linear", 0, {{"scale", 0.3}, {"opacity", 0}});
        // Opacity is full at 60 % of the eased time, so at 20 % it is 0.2 / 0.6, a third.
        row("bouncein overshoot", "bouncein", "easeOutCubic", 0.2, {{"scale", 1.1}, {"opacity", 1 / 3.0}});
        row("bouncein shown by 60", "bouncein", "easeOutCubic", 0.6, {{"scale", 1.03}, {"opacity", 1}});
        row("bounceindown 1.5 H above", "bounceindown", "linear", 0, {{"dy", -1620}, {"opacity", 0}});
        row("bounceinup 1.5 H below", "bounceinup", "linear", 0, {{"dy", 1620}});
        row("bounceinleft 1.5 W left", "bounceinleft", "linear", 0, {{"dx", -2880}});
        row("bounceinright 1.5 W right", "bounceinright", "linear", 0, {{"dx", 2880}});
        // The bounce curve first reaches 1 at 1 / 2.75, about 0.364, so the element touches its
        // place there. Opacity runs on the plain clock up to 0.65 and is about 0.56 at that
        // moment.
        row("bounceindown first touch", "bounceindown", "linear", 1 / 2.75, {{"dy", 0}, {"opacity", 1 / 2.75 / 0.65}});
        row("fadein unseen", "fadein", "linear", 0, {{"opacity", 0}});
        row("fadein half", "fadein", "easeOut", 0.5, {{"opacity", 0.5}});
        row("fadeindown a quarter H above", "fadeindown", "linear", 0, {{"dy", -270}, {"dx", 0}, {"opacity", 0}});
        // Position follows easeOut, while opacity in the next two rows follows the uncurved clock
        // and is full at 0.65. A single row with one curve could not name both moments.
        row("fadeindown halfway", "fadeindown", "easeOut", 0.5, {{"dy", -135}});
        row("fadeindown shown by 65", "fadeindown", "linear", 0.65, {{"opacity", 1}});
        row("fadeindown half shown", "fadeindown", "linear", 0.325, {{"opacity", 0.5}});
        row("fadeindownbig 2 H above", "fadeindownbig", "linear", 0, {{"dy", -2160}, {"opacity", 0}});
        row("fadeinleft 480 px left", "fadeinleft", "linear", 0, {{"dx", -480}, {"dy", 0}, {"opacity", 0}});
        row("fadeinleftbig 2 W left", "fadeinleftbig", "linear", 0, {{"dx", -3840}});
        row("fadeinright a quarter W right", "fadeinright", "linear", 0, {{"dx", 480}});
        row("fadeinrightbig 2 W right", "fadeinrightbig", "linear", 0, {{"dx", 3840}});
        row("fadeinup a quarter H below", "fadeinup", "linear", 0, {{"dy", 270}});
        row("fadeinupbig 2160 px below", "fadeinupbig", "linear", 0, {{"dy", 2160}, {"opacity", 0}});
        row("fadeout half", "fadeout", "easeOut", 0.5, {{"opacity", 0.5}});
        row("fadeout gone", "fadeout", "linear", 1, {{"opacity", 0}});
        // The fade is over at 0.65, before the movement, which reaches its full 270 only at 1.
        row("fadeoutdown gone by 65", "fadeoutdown", "linear", 0.65, {{"opacity", 0}});
        row("fadeoutdown end", "fadeoutdown", "linear", 1, {{"dy", 270}, {"opacity", 0}});
        row("fadeoutdownbig end", "fadeoutdownbig", "linear", 1, {{"dy", 2160}});
        row("fadeoutleft end", "fadeoutleft", "linear", 1, {{"dx", -480}});
        row("fadeoutleftbig end", "fadeoutleftbig", "linear", 1, {{"dx", -3840}});
        row("fadeoutright end", "fadeoutright", "linear", 1, {{"dx", 480}});
        row("fadeoutrightbig end", "fadeoutrightbig", "linear", 1, {{"dx", 3840}});
        row("fadeoutup end", "fadeoutup", "linear", 1, {{"dy", -270}});
        row("fadeoutupbig end", "fadeoutupbig", "linear", 1, {{"dy", -2160}, {"opacity", 0}});
        // The flip angle is in radians: 1.5 is about 86 degrees, just short of edge-on.
        row("flipinx turned away", "flipinx", "linear", 0, {{"flipx", 1.5}, {"flipy", 0}, {"opacity", 0}});
        row("flipinx halfway", "flipinx", "easeOut", 0.5, {{"flipx", 0.75}});
        row("flipiny turned away", "flipiny", "linear", 0, {{"flipy", 1.5}, {"flipx", 0}, {"opacity", 0}});
        row("zoomin nothing", "zoomin", "linear", 0, {{"scale", 0}, {"opacity", 0}});
        row("zoomin seen by 25", "zoomin", "linear", 0.25, {{"opacity", 1}});
        row("zoomindown from above", "zoomindown", "linear", 0, {{"dy", -1000}, {"scale", 0.1}, {"opacity", 0}});
        // Overshoots: eased time 0.6 finds the element 60 below its place and still under half
        // size, before it settles.
        row("zoomindown past the spot", "zoomindown", "zoomInDown", 0.6, {{"dy", 60}, {"scale", 0.475}});
        row("zoomindown shown by 60", "zoomindown", "linear", 0.6, {{"opacity", 1}});
        row("zoomout half gone", "zoomout", "linear", 0.425, {{"opacity", 0.5}});
        row("zoomout gone", "zoomout", "linear", 1, {{"scale", 0}, {"opacity", 0}});
        // Slides travel as far as the plain fades, but stay opaque from the first moment.
        row("slideindown shown throughout", "slideindown", "linear", 0, {{"dy", -270}, {"opacity", 1}});
        row("slideinleft", "slideinleft", "linear", 0, {{"dx", -480}, {"opacity", 1}});
        row("slideinright", "slideinright", "linear", 0, {{"dx", 480}, {"opacity", 1}});
        row("slideinup", "slideinup", "linear", 0, {{"dy", 270}, {"opacity", 1}});
        // Half of 270 is left once the eased time is 0.5, which comes earlier than clock 0.5
        // because easeOut runs ahead.
        row("slideinup halfway", "slideinup", "easeOut", 0.5, {{"dy", 135}});
    }
    void poses()
    {
        QFETCH(QString, name);
        QFETCH(QString, curve);
        QFETCH(double, at);
        QFETCH(QVariantMap, expect);
        // Linear time is the clock itself and is passed on exactly; other curves are inverted
        // first.
        const double clock = curve == "linear" ? at : clockFor(curveNamed(curve), at);
        const AnimationPose pose = AnimationEffects::pose(name, clock, kScreen);
        for (auto it = expect.cbegin(); it != expect.cend(); ++it) {
            const double got = field(pose, it.key());
            const double want = it.value().toDouble();
            // The tolerance is relative above 1 and absolute below: -2160 may be off by 2.16, an
            // opacity of 0.7 by 0.001. A NaN from field fails here as well.
            QVERIFY2(qAbs(got - want) <= 1e-3 * qMax(1.0, qAbs(want)),
                     qPrintable(QString("%1: %2, expected %3").arg(it.key()).arg(got).arg(want)));
        }
    }

    void curves()
    {
        using namespace AnimationCurves;
        for (Curve c : {linear, easeOut, easeInOut, easeOutCubic, easeOutQuad, linearToEaseOut, bounceOut,
                        emphasizedEaseInOut, zoomInDown}) {
            // The poses and the timeline count on these ends: clock 0 has to be the exact start
            // and clock 1 the finished pose.
            QCOMPARE(c(0), 0.0);
            QVERIFY(qAbs(c(1) - 1) < 1e-9);
        }
        QVERIFY(qAbs(easeInOut(0.5) - 0.5) < 1e-6);
        // easeOut is ahead of linear time at the middle, and the cubic variant is further ahead
        // still.
        QVERIFY(easeOut(0.5) > 0.5 && easeOutCubic(0.5) > easeOut(0.5));
        // First contact with the end value, followed by a rebound: at 0.8 the curve is below 1
        // again, so it does not rise steadily.
        QVERIFY(qAbs(bounceOut(1 / 2.75) - 1) < 1e-9);
        QVERIFY(bounceOut(0.8) < 1);
        // The two halves of the emphasized curve meet without a jump, and it only rises.
        QVERIFY(qAbs(emphasizedEaseInOut(0.166665) - emphasizedEaseInOut(0.166667)) < 1e-4);
        // Compares neighbours on a grid of 0.01; a step down anywhere on that grid fails.
        double last = 0;
        for (int i = 1; i <= 100; ++i) {
            const double v = emphasizedEaseInOut(i / 100.0);
            QVERIFY(v >= last);
            last = v;
        }
        // The zoomindown cubic passes through its Bézier points.
        for (double s : {0.1, 0.3, 0.5, 0.9}) {
            // One coordinate of a cubic Bézier from 0 to 1 with control values p1 and p2. For s =
            // 0.5 the x is 0.065625 + 0.12 + 0.125 = 0.310625 and the y is 0.831875, so
            // zoomInDown(0.310625) has to give 0.831875.
            const auto b = [s](double p1, double p2) {
                return 3 * p1 * (1 - s) * (1 - s) * s + 3 * p2 * (1 - s) * s * s + s * s * s;
            };
            QVERIFY(qAbs(zoomInDown(b(0.175, 0.32)) - b(0.885, 1.0)) < 1e-6);
        }
    }

    void keyframes()
    {
        // Weights are relative: 1:3 puts the first value at a quarter of the time.
        QCOMPARE(keyframeValue(0, {{10, 1}, {0, 3}}, 0.25), 10.0);
        // Halfway through the first segment, from the start value 0 to 10.
        QCOMPARE(keyframeValue(0, {{10, 1}, {0, 3}}, 0.125), 5.0);
        // The second segment runs from 0.25 to 1, so 0.625 is its middle, halfway from 10 back to
        // 0.
        QCOMPARE(keyframeValue(0, {{10, 1}, {0, 3}}, 0.625), 5.0);
        QCOMPARE(keyframeValue(0, {{10, 1}, {0, 3}}, 1), 0.0);
    }

    void matrix()
    {
        const QSizeF item(200, 100);
        AnimationPose p;
        // A default pose has to be the identity, or an element at rest would be drawn out of
        // place.
        QCOMPARE(p.matrix(item).map(QPointF(10, 20)), QPointF(10, 20));
        p.dx = 30;
        p.dy = -5;
        QCOMPARE(p.matrix(item).map(QPointF(0, 0)), QPointF(30, -5));
        // Each case starts from a fresh pose, so one transform is tested at a time.
        p = {};
        p.scaleX = p.scaleY = 0.5; // about the centre
        // The centre is (100, 50). Half the distance from it puts the corner at (50, 25), while
        // the centre itself stays put.
        QCOMPARE(p.matrix(item).map(QPointF(0, 0)), QPointF(50, 25));
        QCOMPARE(p.matrix(item).map(QPointF(100, 50)), QPointF(100, 50));
        p = {};
        p.rotation = 90; // clockwise about the top centre: the top-left corner swings up
        p.origin = QPointF(0.5, 0);
        // With the origin at (100, 0) the corner lies 100 to the left. A clockwise quarter turn,
        // with y pointing down, takes it 100 above the origin, to (100, -100).
        const QPointF corner = p.matrix(item).map(QPointF(0, 0));
        QVERIFY(qAbs(corner.x() - 100) < 1e-4 && qAbs(corner.y() + 100) < 1e-4);
        p = {};
        p.rotationX = std::acos(0.5); // flat: half as tall, the top edge in place
        // The cosine of the angle is 0.5, so the bottom edge at 100 lands on 50. The flip turns
        // about the top edge although the pose keeps its default origin, and x stays at 200
        // because there is no perspective.
        const QPointF low = p.matrix(item).map(QPointF(200, 100));
        QVERIFY(qAbs(low.x() - 200) < 1e-4 && qAbs(low.y() - 50) < 1e-4);
        p = {};
        p.skewX = 45; // about the centre: the bottom edge moves right, the top left
        // The bottom edge is 50 below the centre and the tangent of 45 degrees is 1, so the point
        // moves 50 to the right and keeps its height.
        const QPointF bottom = p.matrix(item).map(QPointF(100, 100));
        QVERIFY(qAbs(bottom.x() - 150) < 1e-4 && qAbs(bottom.y() - 100) < 1e-4);
    }

    void timeline_data()
    {
        QTest::addColumn<AnimationConfig>("config");
        // Milliseconds since the start. The three lists in a row run in parallel, so clocks and
        // finished need an entry for each moment.
        QTest::addColumn<QList<qint64>>("moments");
        QTest::addColumn<QList<double>>("clocks");
        QTest::addColumn<QList<bool>>("finished");

        // An entrance that does not loop ignores its delay: at 500 ms it is already half played,
        // though the config asks for 2 s.
        QTest::newRow("plain entrance starts at once despite a delay")
            << config(R"({"animationName":"zoomin","animationDelay":2})") << QList<qint64>{0, 500, 1000, 5000}
            << QList<double>{0, 0.5, 1, 1} << QList<bool>{false, false, true, true};
        // A count of 0 neither hides the element nor loops; it acts like a config without looping,
        // so the delay is ignored as well.
        QTest::newRow("count 0: plays once by itself, no delay")
            << config(R"({"animationName":"fadein","animationLoop":true,"animationLoopCount":0,"animationDelay":1})")
            << QList<qint64>{500, 1000} << QList<double>{0.5, 1} << QList<bool>{false, true};
        // Text is not the boolean true, so this is a single play without a delay.
        QTest::newRow("loop text true: once by itself")
            << config(R"({"animationName":"fadein","animationLoop":"true","animationDelay":1})")
            << QList<qint64>{500, 2000} << QList<double>{0.5, 1} << QList<bool>{false, true};
        // The delay comes once and the plays follow without gaps. At 1750 ms, 1250 ms of play have
        // passed, a quarter into the second. At 2500 the third starts from 0, and 500 + 3 * 1000 =
        // 3500 ends it, with the clock held at 1.
        QTest::newRow("three plays after the delay, then rest at 1")
            << config(R"({"animationName":"pulse","animationLoop":true,"animationLoopCount":3,"animationDelay":0.5})")
            << QList<qint64>{0, 499, 750, 1750, 2500, 3499, 3500, 9000}
            << QList<double>{0, 0, 0.25, 0.25, 0, 0.999, 1, 1}
            << QList<bool>{false, false, false, false, false, false, true, true};
        // After the delay the clock is the remainder of each 1000 ms: at 100750 ms, 100250 ms have
        // been played, which leaves 0.25. It never reports finished.
        QTest::newRow("endless: one delay, each play from 0")
            << config(R"({"animationName":"fadein","animationLoop":true,"animationDelay":0.5})")
            << QList<qint64>{250, 750, 1500, 1750, 100750} << QList<double>{0, 0.25, 0, 0.25, 0.25}
            << QList<bool>{false, false, false, false, false};
        // Unlike an entrance, an exit keeps its delay without looping. When finished the clock
        // goes back to 0, the rest pose of an exit, so the element is visible again.
        QTest::newRow("exit waits, plays once, shows the element again")
            << config(R"({"animationName":"FadeOut","animationDelay":1})") << QList<qint64>{500, 1500, 1999, 2000}
            << QList<double>{0, 0.5, 0.999, 0} << QList<bool>{false, false, false, true};
        // The first play ends at 1000 ms and the second starts at once from 0; only the end of the
        // last one finishes the timeline.
        QTest::newRow("exit counted twice")
            << config(R"({"animationName":"zoomout","animationLoop":true,"animationLoopCount":2})")
            << QList<qint64>{1500, 1999, 2000} << QList<double>{0.5, 0.999, 0} << QList<bool>{false, false, true};
        // There is no time to divide by, so the play counts as finished at moment 0 with the clock
        // at its end.
        QTest::newRow("duration 0 jumps to the end")
            << config(R"({"animationName":"fadein","animationDuration":0})") << QList<qint64>{0, 10}
            << QList<double>{1, 1} << QList<bool>{true, true};
        // The delay still holds for an exit without length. The clock is 0 before and after it, so
        // only the finished flag changes and the element does not vanish.
        QTest::newRow("exit of duration 0 after its delay")
            << config(R"({"animationName":"fadeout","animationDuration":0,"animationDelay":1})")
            << QList<qint64>{500, 1000} << QList<double>{0, 0} << QList<bool>{false, true};
        // Repeating a play without length would never show progress, so it is finished from the
        // start and nothing has to run per frame.
        QTest::newRow("endless of duration 0 rests at the end")
            << config(R"({"animationName":"fadein","animationDuration":0,"animationLoop":true})")
            << QList<qint64>{0, 5000} << QList<double>{1, 1} << QList<bool>{true, true};
    }
    void timeline()
    {
        QFETCH(AnimationConfig, config);
        QFETCH(QList<qint64>, moments);
        QFETCH(QList<double>, clocks);
        QFETCH(QList<bool>, finished);
        const AnimationTimeline t = AnimationTimeline::from(config);
        for (int i = 0; i < moments.size(); ++i) {
            // The message names the moment and the clock value found, since one row checks several
            // moments.
            QVERIFY2(qAbs(t.clockAt(moments[i]) - clocks[i]) < 1e-9,
                     qPrintable(QString("at %1 ms: %2").arg(moments[i]).arg(t.clockAt(moments[i]))));
            QCOMPARE(t.finishedAt(moments[i]), finished[i]);
        }
    }
};

// This is all plain arithmetic, so no application object is created.
QTEST_APPLESS_MAIN(TestAnimationEffects)
#include "tst_animationeffects.moc"
