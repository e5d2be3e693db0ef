#pragma once

#include <QMatrix4x4>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

// Where an animated element stands at one moment of its effect. Offsets are logical pixels (x to
// the right, y downward); scale and skew act about the item's centre, the rotation about `origin`.
struct AnimationPose {
    double dx = 0;
    double dy = 0;
    double scaleX = 1;
    double scaleY = 1;
    double rotation = 0;      // degrees, clockwise on screen
    QPointF origin{0.5, 0.5}; // of the rotation, as a fraction of the item's size
    double skewX = 0;         // degrees
    double skewY = 0;         // degrees
    double rotationX = 0;     // radians, flip about the horizontal axis through the top-left corner
    double rotationY = 0;     // radians, flip about the vertical axis through the top-left corner
    double opacity = 1;

    // The pose as a transform of an item of the given size, in the item's own coordinates. The flips
    // are seen without perspective, so they squash the item towards its top or left edge.
    QMatrix4x4 matrix(const QSizeF &itemSize) const;
    bool isIdentity() const;
    bool operator==(const AnimationPose &) const = default;
};

namespace AnimationCurves {
using Curve = double (*)(double);

double linear(double t);
double easeOut(double t);
double easeInOut(double t);
double easeOutCubic(double t);
double easeOutQuad(double t);
double linearToEaseOut(double t);
double bounceOut(double t);
double emphasizedEaseInOut(double t);
// The curve of "zoomindown": control points (0.175, 0.885) and (0.32, 1.0).
double zoomInDown(double t);
// A cubic Bézier easing from (0, 0) to (1, 1) with the two given control points, at time t.
double cubicBezier(double x1, double y1, double x2, double y2, double t);
// The part of t between begin and end, mapped onto 0..1 and passed through the curve.
double interval(double t, double begin, double end, Curve curve = linear);
} // namespace AnimationCurves

// One step of a keyframe list: the value reached, and the step's share of the time relative to the
// other steps' weights. A step may have its own curve over its share.
struct Keyframe {
    double value;
    double weight;
    AnimationCurves::Curve curve = AnimationCurves::linear;
};

// The value at t (0..1) of a list that starts at `start` and passes through the frames in turn.
double keyframeValue(double start, std::initializer_list<Keyframe> frames, double t);

namespace AnimationEffects {
using Effect = std::function<AnimationPose(double clock, const QSizeF &screen)>;

// The effect names, lower case, in the order they are tried.
const std::vector<QString> &names();
// The effect whose name is the lower-cased `name`; null when there is none.
const Effect *find(const QString &name);
// Exits are the effects whose lower-cased name contains "out".
bool isExit(const QString &name);
// The pose of the named effect at clock value `clock` (0..1, before the effect's curve) on a screen
// of the given logical size; the rest pose when the name is no effect.
AnimationPose pose(const QString &name, double clock, const QSizeF &screen);
} // namespace AnimationEffects
