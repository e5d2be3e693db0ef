#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class Clock;
class ClockTimer;

enum class PlaylistTransitionKind { Fade, Slide, SlideLeft, SlideUp, SlideDown, Scale, ScaleFade, Rotation };

// How one layer is drawn at a moment of the transition. Offsets are fractions of the layer's own
// width and height; scale and rotation (degrees, clockwise) are about its centre.
struct TransitionLayer {
    bool visible = true;
    double opacity = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double scale = 1.0;
    double rotation = 0.0;

    bool operator==(const TransitionLayer &other) const = default;
};

struct TransitionFrame {
    TransitionLayer outgoing;
    TransitionLayer incoming;
};

// The transition between two items of a playlist: the progress (0..1, linear over the playlist's
// transition length, driven on the clock) and what it makes of both layers. The QML keeps both
// layers in the scene and only binds their opacity and transforms to these properties.
class PlaylistTransition : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the playlist player")
    Q_PROPERTY(QString method READ method NOTIFY frameChanged)
    Q_PROPERTY(double progress READ progress NOTIFY frameChanged)
    Q_PROPERTY(bool transitioning READ transitioning NOTIFY frameChanged)
    Q_PROPERTY(double outgoingOpacity READ outgoingOpacity NOTIFY frameChanged)
    Q_PROPERTY(bool incomingVisible READ incomingVisible NOTIFY frameChanged)
    Q_PROPERTY(double incomingOpacity READ incomingOpacity NOTIFY frameChanged)
    Q_PROPERTY(double incomingOffsetX READ incomingOffsetX NOTIFY frameChanged)
    Q_PROPERTY(double incomingOffsetY READ incomingOffsetY NOTIFY frameChanged)
    Q_PROPERTY(double incomingScale READ incomingScale NOTIFY frameChanged)
    Q_PROPERTY(double incomingRotation READ incomingRotation NOTIFY frameChanged)
public:
    static constexpr qint64 kTickMs = 16;

    explicit PlaylistTransition(Clock *clock = nullptr, QObject *parent = nullptr);

    // The method name, any letter case; names outside the eight fade.
    static PlaylistTransitionKind kindFor(const QString &method);
    // The ease-in-out cubic curve with control points (0.42, 0) and (0.58, 1).
    static double eased(double progress);
    // Both layers at `progress`. A native-view base stays fully visible; a native-view incoming
    // item is not transformed: hidden (in the scene, not drawn) until it is ready, then shown whole.
    static TransitionFrame frameAt(PlaylistTransitionKind kind, double progress, bool baseIsPlatformView,
                                   bool incomingIsPlatformView, bool incomingReady);

    void setMethod(const QString &method);
    QString method() const { return m_method; }
    void setDurationMs(qint64 ms) { m_durationMs = ms < 0 ? 0 : ms; }
    qint64 durationMs() const { return m_durationMs; }

    // A second layer arrives (at progress 0) or leaves (the base alone, fully visible).
    void beginIncoming(bool baseIsPlatformView, bool incomingIsPlatformView);
    void setIncomingReady(bool ready);
    void endIncoming();

    void setProgress(double progress);
    // Stops the driver and sets the progress to 0.
    void reset();
    // Runs the progress from 0 to 1 over the duration; completes at 1, or when reset or destroyed.
    QCoro::Task<> run();
    bool isRunning() const { return m_running; }

    double progress() const { return m_progress; }
    bool transitioning() const { return m_transitioning; }
    TransitionFrame frame() const;
    double outgoingOpacity() const { return frame().outgoing.opacity; }
    bool incomingVisible() const { return frame().incoming.visible; }
    double incomingOpacity() const { return frame().incoming.opacity; }
    double incomingOffsetX() const { return frame().incoming.offsetX; }
    double incomingOffsetY() const { return frame().incoming.offsetY; }
    double incomingScale() const { return frame().incoming.scale; }
    double incomingRotation() const { return frame().incoming.rotation; }

Q_SIGNALS:
    void frameChanged();
    void runEnded();

private:
    void tick();
    void stopDriver();

    Clock *m_clock = nullptr;
    ClockTimer *m_timer = nullptr;
    QString m_method = QStringLiteral("fade");
    PlaylistTransitionKind m_kind = PlaylistTransitionKind::Fade;
    qint64 m_durationMs = 500;
    qint64 m_startMono = 0;
    double m_progress = 0.0;
    bool m_running = false;
    bool m_transitioning = false;
    bool m_basePlatformView = false;
    bool m_incomingPlatformView = false;
    bool m_incomingReady = false;
};
