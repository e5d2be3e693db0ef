#pragma once

#include <QAbstractAnimation>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "media/animationconfig.h"
#include "media/animationeffects.h"
#include "media/animationtimeline.h"

class Clock;
class AnimatedElementTransform;

// Wraps its children in an element's animation effect. The pose is applied to the item itself, as a
// transform and its opacity, once per frame of the window's animation driver, with time read from
// the process clock. No effect (none, "none", or a name that is no effect): the item and its children
// are left as they are and nothing runs per frame.
//
// The item should be as large as what it wraps: scale, skew and rotation act about its own box.
// Its opacity and transform list belong to the effect while one is set: fade, flip or rotate the
// element on another item.
class AnimatedElement : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The element's data map ("animationName", "animationDuration", ...); a malformed one means no effect.
    Q_PROPERTY(QVariantMap elementData READ elementData WRITE setElementData NOTIFY configChanged)
    Q_PROPERTY(QString effectName READ effectName NOTIFY configChanged)
    // The size the sliding distances are fractions of; empty means the window's size.
    Q_PROPERTY(QSizeF screenSize READ screenSize WRITE setScreenSize NOTIFY screenSizeChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(double clockValue READ clockValue NOTIFY clockValueChanged)

public:
    explicit AnimatedElement(QQuickItem *parent = nullptr);
    ~AnimatedElement() override;

    void setConfig(std::optional<AnimationConfig> config);
    std::optional<AnimationConfig> config() const { return m_config; }
    QVariantMap elementData() const { return m_elementData; }
    void setElementData(const QVariantMap &data);

    // The lower-cased effect in use; empty when none.
    QString effectName() const;
    QSizeF screenSize() const;
    void setScreenSize(const QSizeF &size);
    bool running() const { return m_ticker != nullptr && m_ticker->state() == QAbstractAnimation::Running; }
    double clockValue() const { return m_clockValue; }
    AnimationPose pose() const { return m_pose; }

    // Reads the clock and applies the pose of this moment (the animation driver calls it each frame).
    void advance();

Q_SIGNALS:
    void configChanged();
    void screenSizeChanged();
    void runningChanged();
    void clockValueChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void maybeStart();
    void reset();
    void applyPose(const AnimationPose &pose);
    QSizeF itemSize();

    std::optional<AnimationConfig> m_config;
    QString m_effectName;
    const AnimationEffects::Effect *m_effect = nullptr;
    AnimationTimeline m_timeline;
    QSizeF m_screenSize;
    QVariantMap m_elementData;
    std::unique_ptr<AnimatedElementTransform> m_transform;
    QPointer<Clock> m_clock;
    QMetaObject::Connection m_windowShown;
    QAbstractAnimation *m_ticker = nullptr; // the effect's clock: made when first shown, gone with the item
    qint64 m_startMs = 0;
    bool m_started = false;
    double m_clockValue = 0;
    AnimationPose m_pose;
};
