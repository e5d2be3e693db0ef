#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

class Clock;
class ClockTimer;

// Works out whether the player's view is portrait or landscape, for the registration request
// and the log. Changes of the view's size are checked one second after the last one, so a
// burst of resizes gives one check.
class OrientationController : public QObject {
    Q_OBJECT
public:
    // The physical size of the view; empty means "ask the application's windows".
    using SizeSource = std::function<QSize()>;

    explicit OrientationController(Clock *clock = nullptr, SizeSource sizeSource = {}, QObject *parent = nullptr);
    ~OrientationController() override;

    static OrientationController &instance();
    // Tests install their own; nullptr returns to the built-in one.
    static void setInstance(OrientationController *controller);

    // A rotation that, when set, is reported instead of the one derived from the size. Nothing in
    // the player sets it; init() clears it.
    static std::optional<int> lockedAngle();
    static void setLockedAngle(std::optional<int> angle);

    // Clears lockedAngle, starts listening to the view's size changes (once), and logs the
    // orientation at start-up.
    void init();
    bool isInitialized() const { return m_registered; }

    // {"orientation": "portrait" | "landscape", "rotation": int}.
    nlohmann::ordered_json payload() const;
    static nlohmann::ordered_json payloadFor(QSize physicalSize, std::optional<int> lockedAngle);

    // Any change of the view's size or metrics; restarts the one-second check.
    void didChangeMetrics();

    // The first visible top-level window (else the first one) times its pixel ratio, else the
    // primary screen; 0 x 0 without any.
    static QSize currentViewSize();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();
    Clock *clock() const;

    QPointer<Clock> m_clock;
    SizeSource m_sizeSource;
    QPointer<ClockTimer> m_pendingCheck;
    std::optional<nlohmann::ordered_json> m_lastPayload;
    bool m_registered = false;
};
