#include "media/animatedelement.h"

#include <string_view>

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>

#include "base/clock.h"

// The effect's transform in the item's transform list, so the scene graph moves the item's node
// without anything being drawn again.
class AnimatedElementTransform : public QQuickTransform {
public:
    using QQuickTransform::QQuickTransform;

    void setMatrix(const QMatrix4x4 &matrix)
    {
        if (matrix == m_matrix)
            return;
        m_matrix = matrix;
        update();
    }
    void applyTo(QMatrix4x4 *matrix) const override { *matrix *= m_matrix; }

private:
    QMatrix4x4 m_matrix;
};

namespace {

// Runs for as long as the effect moves, one step per tick of the window's animation driver.
class AnimatedElementTicker : public QAbstractAnimation {
public:
    explicit AnimatedElementTicker(AnimatedElement *owner) : QAbstractAnimation(owner), m_owner(owner) {}
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int) override { m_owner->advance(); }

private:
    AnimatedElement *m_owner;
};

} // namespace

AnimatedElement::AnimatedElement(QQuickItem *parent) : QQuickItem(parent) {}

AnimatedElement::~AnimatedElement()
{
    // The ticker is a child and goes with the item; stopped first so no tick reaches a half-gone item.
    if (m_ticker)
        m_ticker->stop();
    m_transform.reset();
}

void AnimatedElement::setConfig(std::optional<AnimationConfig> config)
{
    // The same settings again keep the running effect where it stands.
    if (config == m_config)
        return;
    reset();
    m_config = std::move(config);
    if (m_config && m_config->animationName != QLatin1String("none"))
        m_effect = AnimationEffects::find(m_config->animationName);
    if (m_effect) {
        m_effectName = m_config->animationName.toLower();
        m_timeline = AnimationTimeline::from(*m_config);
        m_transform = std::make_unique<AnimatedElementTransform>();
        m_transform->appendToItem(this);
        // Until it is shown the element waits in the effect's first pose, so it never flashes its end.
        applyPose((*m_effect)(m_timeline.clockAt(0), screenSize()));
        maybeStart();
    }
    Q_EMIT configChanged();
}

void AnimatedElement::setElementData(const QVariantMap &data)
{
    m_elementData = data;
    std::optional<AnimationConfig> config;
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Compact);
    const auto json =
        nlohmann::ordered_json::parse(std::string_view(text.constData(), size_t(text.size())), nullptr, false);
    try {
        if (!json.is_discarded())
            config = AnimationConfig::fromJson(json);
    } catch (const AnimationConfigError &) {
        config.reset(); // a malformed setting from a view's binding: no effect rather than a broken frame
    }
    setConfig(config);
}

QString AnimatedElement::effectName() const
{
    return m_effectName;
}

QSizeF AnimatedElement::screenSize() const
{
    if (!m_screenSize.isEmpty())
        return m_screenSize;
    if (const QQuickWindow *w = window())
        return QSizeF(w->size());
    return {};
}

void AnimatedElement::setScreenSize(const QSizeF &size)
{
    if (size == m_screenSize)
        return;
    m_screenSize = size;
    Q_EMIT screenSizeChanged();
    if (m_effect)
        applyPose((*m_effect)(m_clockValue, screenSize()));
}

void AnimatedElement::advance()
{
    if (!m_effect || !m_started)
        return;
    if (!m_clock) {
        // The clock went away (a test's clock torn down): hold the last pose.
        if (m_ticker)
            m_ticker->stop();
        return;
    }
    const qint64 elapsed = m_clock->monotonicMs() - m_startMs;
    const double value = m_timeline.clockAt(elapsed);
    applyPose((*m_effect)(value, screenSize()));
    if (value != m_clockValue) {
        m_clockValue = value;
        Q_EMIT clockValueChanged();
    }
    if (m_timeline.finishedAt(elapsed) && m_ticker && m_ticker->state() == QAbstractAnimation::Running) {
        m_ticker->stop();
        Q_EMIT runningChanged();
    }
}

void AnimatedElement::componentComplete()
{
    QQuickItem::componentComplete();
    maybeStart();
}

void AnimatedElement::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        disconnect(m_windowShown);
        if (value.window)
            m_windowShown = connect(value.window, &QWindow::visibleChanged, this, [this] { maybeStart(); });
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        maybeStart();
}

void AnimatedElement::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_effect && newGeometry.size() != oldGeometry.size())
        applyPose(m_pose);
}

void AnimatedElement::maybeStart()
{
    if (!m_effect || m_started || !isComponentComplete())
        return;
    const QQuickWindow *w = window();
    if (!w || !w->isVisible() || !isVisible())
        return;
    m_clock = Clock::instance();
    m_startMs = m_clock->monotonicMs();
    m_started = true;
    m_ticker = new AnimatedElementTicker(this);
    m_ticker->start();
    Q_EMIT runningChanged();
    advance();
}

void AnimatedElement::reset()
{
    const bool wasRunning = running();
    if (m_ticker) {
        m_ticker->stop();
        m_ticker->deleteLater();
        m_ticker = nullptr;
    }
    const bool hadEffect = m_effect != nullptr;
    m_transform.reset(); // leaves the item's transform list
    m_effect = nullptr;
    m_effectName.clear();
    m_started = false;
    m_clock.clear();
    m_clockValue = 0;
    m_pose = {};
    if (hadEffect)
        setOpacity(1);
    if (wasRunning)
        Q_EMIT runningChanged();
}

void AnimatedElement::applyPose(const AnimationPose &pose)
{
    m_pose = pose;
    if (m_transform)
        m_transform->setMatrix(pose.matrix(itemSize()));
    setOpacity(pose.opacity);
}

QSizeF AnimatedElement::itemSize()
{
    if (width() > 0 && height() > 0)
        return size();
    return childrenRect().size();
}
