/*
 * Places child items by hand for two containers, fades item opacity and drives a progress ring
 * from a clock. In both containers itemChange watches each added child; a child's change, a layout
 * setter or a new geometry then leads to relayout, which sets the implicit size and positions the
 * children. m_laying drops calls that come back in while a pass runs. The slot also hands its
 * current index to fadeItem, which replaces a fade still running on the same item. The ring begins
 * at restart and tick moves it on until it is full.
 */
#include "catalogue/catalogviewitems.h"

#include <QPropertyAnimation>

#include <limits>

#include <algorithm>
#include <cmath>

#include "base/clock.h"

namespace {

// Every change of a child's size or visibility lays the container out again.
template <typename Container> void watchChild(Container *container, QQuickItem *child)
{
    // The container is the context object of these connections, so they end when either side is
    // destroyed; itemChange cuts them when a child merely leaves.
    const auto again = [container] { container->relayout(); };
    QObject::connect(child, &QQuickItem::widthChanged, container, again);
    QObject::connect(child, &QQuickItem::heightChanged, container, again);
    QObject::connect(child, &QQuickItem::implicitWidthChanged, container, again);
    QObject::connect(child, &QQuickItem::implicitHeightChanged, container, again);
    QObject::connect(child, &QQuickItem::visibleChanged, container, again);
}

} // namespace

CatalogFlow::CatalogFlow(QQuickItem *parent) : QQuickItem(parent) {}

void CatalogFlow::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    relayout();
    Q_EMIT layoutChanged();
}

void CatalogFlow::setLineSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_lineSpacing, spacing))
        return;
    m_lineSpacing = spacing;
    relayout();
    Q_EMIT layoutChanged();
}

void CatalogFlow::setRtl(bool rtl)
{
    if (m_rtl == rtl)
        return;
    m_rtl = rtl;
    relayout();
    Q_EMIT layoutChanged();
}

void CatalogFlow::relayout()
{
    if (m_laying)
        return;
    // Without a given width, setImplicitSize below changes the real width, which leads through
    // geometryChange back here; the flag makes that inner call return at once.
    m_laying = true;
    // Wrap only against a width someone gave; otherwise one line as wide as its content.
    const bool wraps = widthValid();
    const qreal limit = wraps ? width() : std::numeric_limits<qreal>::infinity();
    struct Placed {
        QQuickItem *item;
        qreal x;
        qreal y;
    };
    // Positions are collected first because mirroring needs the final width, which may be known
    // only after the last child.
    std::vector<Placed> placed;
    qreal x = 0;
    qreal y = 0;
    qreal lineHeight = 0;
    qreal widest = 0;
    bool lineEmpty = true;
    for (QQuickItem *child : childItems()) {
        if (!child->isVisible())
            continue;
        const qreal w = child->width();
        // The first child of a line stays even when wider than the limit, so no empty line arises.
        // With limit 100, spacing 10 and widths 40, 40, 30 the second child ends at 90; the third
        // would end at 130 and wraps.
        if (!lineEmpty && x + m_spacing + w > limit) {
            y += lineHeight + m_lineSpacing;
            x = 0;
            lineHeight = 0;
            lineEmpty = true;
        }
        if (!lineEmpty)
            x += m_spacing;
        placed.push_back({child, x, y});
        x += w;
        widest = std::max(widest, x);
        lineHeight = std::max(lineHeight, child->height());
        lineEmpty = false;
    }
    const qreal height = placed.empty() ? 0 : y + lineHeight;
    setImplicitSize(widest, height);
    const qreal areaWidth = wraps ? width() : widest;
    for (const Placed &p : placed) {
        // Right to left mirrors within the area: at width 100, a 40 wide child with x 50 lands at
        // 100 - 50 - 40 = 10.
        p.item->setX(m_rtl ? areaWidth - p.x - p.item->width() : p.x);
        p.item->setY(p.y);
    }
    m_laying = false;
}

void CatalogFlow::itemChange(ItemChange change, const ItemChangeData &data)
{
    // Disconnecting a removed child stops it from triggering layouts here and keeps a later return
    // from connecting it twice.
    if (change == ItemChildAddedChange)
        watchChild(this, data.item);
    else if (change == ItemChildRemovedChange)
        disconnect(data.item, nullptr, this, nullptr);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        relayout();
    QQuickItem::itemChange(change, data);
}

void CatalogFlow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height plays no part in wrapping, so only a new width needs another pass.
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()))
        relayout();
}

CatalogRotatingSlot::CatalogRotatingSlot(QQuickItem *parent) : QQuickItem(parent) {}

void CatalogRotatingSlot::setCurrentIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    showCurrent(true);
    Q_EMIT currentIndexChanged();
}

void CatalogRotatingSlot::setAlignEnd(bool alignEnd)
{
    if (m_alignEnd == alignEnd)
        return;
    m_alignEnd = alignEnd;
    relayout();
    Q_EMIT layoutChanged();
}

void CatalogRotatingSlot::setRtl(bool rtl)
{
    if (m_rtl == rtl)
        return;
    m_rtl = rtl;
    relayout();
    Q_EMIT layoutChanged();
}

void CatalogRotatingSlot::setFillWidth(bool fill)
{
    if (m_fillWidth == fill)
        return;
    m_fillWidth = fill;
    relayout();
    Q_EMIT layoutChanged();
}

void CatalogRotatingSlot::setFillHeight(bool fill)
{
    if (m_fillHeight == fill)
        return;
    m_fillHeight = fill;
    relayout();
    Q_EMIT layoutChanged();
}

void CatalogRotatingSlot::setFadeMs(int ms)
{
    if (m_fadeMs == ms)
        return;
    // Positions do not depend on the fade time; the next index change picks it up.
    m_fadeMs = ms;
    Q_EMIT layoutChanged();
}

void CatalogRotatingSlot::relayout()
{
    if (m_laying)
        return;
    m_laying = true;
    const QList<QQuickItem *> children = childItems();
    // Fill before measuring: a wrapping child answers a new width with a new height, which the
    // maximum below must include.
    for (QQuickItem *child : children) {
        if (m_fillWidth)
            child->setWidth(width());
        if (m_fillHeight)
            child->setHeight(height());
    }
    qreal w = 0;
    qreal h = 0;
    for (QQuickItem *child : children) {
        w = std::max(w, child->width());
        h = std::max(h, child->height());
    }
    setImplicitSize(w, h);
    const qreal areaWidth = widthValid() ? width() : w;
    const qreal areaHeight = heightValid() ? height() : h;
    for (QQuickItem *child : children) {
        // The start edge is the left one unless the board reads right to left.
        const bool right = m_alignEnd != m_rtl;
        // Right applies when exactly one of alignEnd and rtl is set. Vertically, a 20 high child
        // in a 50 high area gets y 15.
        child->setX(right ? areaWidth - child->width() : 0);
        child->setY((areaHeight - child->height()) / 2);
    }
    m_laying = false;
}

void CatalogRotatingSlot::showCurrent(bool animated)
{
    // Children are matched by their position in childItems, so an index without a child, such as
    // -1, fades them all out.
    const QList<QQuickItem *> children = childItems();
    for (qsizetype i = 0; i < children.size(); ++i)
        catalog::fadeItem(children[i], i == m_index ? 1.0 : 0.0, animated ? m_fadeMs : 0);
}

void CatalogRotatingSlot::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange)
        watchChild(this, data.item);
    else if (change == ItemChildRemovedChange)
        disconnect(data.item, nullptr, this, nullptr);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange) {
        relayout();
        // A changed child list shifts the positions, so opacities are set again without a fade; a
        // new view must not flash over the current one.
        showCurrent(false);
    }
    QQuickItem::itemChange(change, data);
}

void CatalogRotatingSlot::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

namespace catalog {

void fadeItem(QQuickItem *item, qreal opacity, int ms)
{
    if (!item)
        return;
    // The name must match the one set below. Stopping leaves the opacity where it was, so the new
    // fade continues from there and two never drive one item.
    auto *running = item->findChild<QPropertyAnimation *>(QStringLiteral("catalogFade"), Qt::FindDirectChildrenOnly);
    if (running) {
        running->stop();
        running->deleteLater();
    }
    if (ms <= 0 || !item->window() || qFuzzyCompare(item->opacity(), opacity)) {
        item->setOpacity(opacity);
        return;
    }
    auto *fade = new QPropertyAnimation(item, "opacity", item);
    fade->setObjectName(QStringLiteral("catalogFade"));
    fade->setDuration(ms);
    fade->setStartValue(item->opacity());
    fade->setEndValue(opacity);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace catalog

namespace {
// The ring is a few dozen pixels round: twenty steps a second look smooth.
constexpr qint64 kRingStepMs = 50;
} // namespace

CatalogRingProgress::CatalogRingProgress(QQuickItem *ring, Clock *clock, QObject *parent)
    : QObject(parent), m_ring(ring), m_clock(clock ? clock : Clock::instance())
{
}

void CatalogRingProgress::restart(qint64 durationMs)
{
    m_durationMs = std::max<qint64>(0, durationMs);
    if (!m_clock)
        return;
    m_startMs = m_clock->monotonicMs();
    if (!m_timer) {
        m_timer = m_clock->createTimer(this);
        connect(m_timer, &ClockTimer::timeout, this, &CatalogRingProgress::tick);
    }
    // Start comes before tick: for a duration of 0, tick finds the ring full and stops the timer,
    // which a later start would set running again.
    m_timer->start(kRingStepMs);
    tick();
}

void CatalogRingProgress::tick()
{
    if (!m_ring || !m_clock)
        return;
    // Progress is read from the clock, not counted in ticks, so late ticks cause no drift: 2000 ms
    // into 8000 gives 0.25.
    const qint64 elapsed = m_clock->monotonicMs() - m_startMs;
    const double progress =
        m_durationMs <= 0 ? 1.0
                          : std::clamp(static_cast<double>(elapsed) / static_cast<double>(m_durationMs), 0.0, 1.0);
    m_ring->setProperty("progress", progress);
    if (progress >= 1 && m_timer)
        m_timer->stop();
}
