#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTransform>

#include <optional>

class Clock;

// Value animations of the data table: a keyframe preset played when a text first shows at its
// place and again whenever the text there changes. Only a transform and an opacity per text.
namespace table {

// A cubic Bézier timing function; linear when all four are 0.
struct Curve {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool linear = false;
    double operator()(double u) const;

    static Curve ease() { return {0.25, 0.1, 0.25, 1.0}; }
    static Curve easeIn() { return {0.42, 0.0, 1.0, 1.0}; }
    static Curve easeInOut() { return {0.42, 0.0, 0.58, 1.0}; }
    static Curve easeOutCubic() { return {0.215, 0.61, 0.355, 1.0}; }
    static Curve easeInQuint() { return {0.755, 0.05, 0.855, 0.06}; }
    static Curve easeInCubic() { return {0.55, 0.055, 0.675, 0.19}; }
    static Curve straight() { return {0, 0, 1, 1, true}; }
};

struct KF {
    double t = 0;
    double dx = 0, dy = 0, fracX = 0, fracY = 0;
    double scaleX = 1, scaleY = 1;
    double rotZ = 0, rotX = 0, rotY = 0;
    double skewX = 0, skewY = 0;
    double opacity = 1;
    std::optional<Curve> curve;
};

enum class Origin { Centre, BottomCentre, TopCentre };

struct Anim {
    QList<KF> frames;
    Origin origin = Origin::Centre;
    double durationFactor = 1;
    Curve curve = Curve::ease();
};

// The 38 presets by name, built once.
const QHash<QString, Anim> &anims();
// The keyframe in force at a progress 0..1.
KF sample(const Anim &anim, double progress);
// Frames of "shakeX" (horizontal) or "shakeY".
QList<KF> shake(bool horizontal);
// How a keyframe moves a text drawn in `box` (drawn coordinates); drawFactor scales design units.
QTransform frameTransform(const KF &frame, Origin origin, const QRectF &box, double drawFactor);

// What one animated text looks like now.
struct AnimFrame {
    QTransform transform;
    double opacity = 1;
};

// The states of a table's animated texts, kept by identity ("r0|col_number|v") across rebuilds.
class TableAnimations {
public:
    explicit TableAnimations(Clock *clock);

    // A rebuild: texts not shown again before endPass() lose their state.
    void beginPass();
    void endPass();
    // A text shown at its place; plays when new, replays when its text or preset changed.
    void show(const QString &id, const QString &name, const QString &content, double duration, double delay,
              double drawFactor);
    // The look of the text now; none when it is not animated.
    std::optional<AnimFrame> frame(const QString &id, const QRectF &box) const;
    // Whether some clock still runs (the view then draws every frame).
    bool running() const;
    // How often the text at that place has (re)started playing.
    int plays(const QString &id) const;
    int size() const { return int(m_states.size()); }

private:
    struct State {
        QString name;
        QString content;
        qint64 startMs = 0;
        double durMs = 0;
        double delayMs = 0;
        double drawFactor = 1;
        int plays = 0;
    };
    void play(State &state);

    Clock *m_clock;
    QHash<QString, State> m_states;
    QSet<QString> m_seen;
};

} // namespace table
