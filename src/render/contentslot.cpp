/*
 * Builds content views and swaps them without a gap. The show() overloads all lead to the one
 * taking a URL and two callbacks, which either updates the view already under the key or builds a
 * new one into m_pending. promotePending() then moves it to m_current, at once, on the
 * controller's `ready` signal or when the timer runs out. Views leave through release(), which
 * both promotion and clear() use.
 */
#include "render/contentslot.h"

#include "base/clock.h"
#include "base/appfunctions.h"
#include "render/contentdispatcher.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

ContentSlot::ContentSlot(QQuickItem *parent) : QQuickItem(parent)
{
    setClip(true);
}

ContentSlot::~ContentSlot()
{
    clear();
}

void ContentSlot::show(const QString &key, const QString &type, const ContentArgs &args)
{
    const ContentViewType *view = ContentViewRegistry::instance().find(type);
    show(key, view ? *view : ContentViewRegistry::instance().placeholder(), args);
}

void ContentSlot::show(const QString &key, const ContentViewType &view, const ContentArgs &args, bool cropped)
{
    // A view type without `create` gives a null controller, which ends the build; without `update`
    // the running view simply stays as it is.
    show(
        key, view.component, [create = view.create, args] { return create ? create(args) : nullptr; },
        [update = view.update, args](QObject *controller) {
            if (update)
                update(controller, args);
        },
        cropped);
}

void ContentSlot::show(const DispatchedView &dispatched, const ContentArgs &args)
{
    const ContentViewType *view = ContentViewRegistry::instance().find(dispatched.view);
    show(dispatched.key, view ? *view : ContentViewRegistry::instance().placeholder(), args, dispatched.cropped);
}

void ContentSlot::show(const QString &key, const QUrl &url, const ContentCreate &create, const ContentUpdate &update,
                       bool cropped)
{
    // The current key counts only while nothing is pending. With A shown and B preparing, a call
    // for A drops B and builds a fresh A behind the old one.
    if (!m_pending.controller && m_current.controller && key == m_current.key) {
        if (update)
            update(m_current.controller);
        return;
    }
    if (m_pending.controller && key == m_pending.key) {
        if (update)
            update(m_pending.controller);
        return;
    }
    // A newer view overtakes one still preparing; what is on screen stays until the newest is ready.
    release(m_pending);

    QQmlComponent *component = componentFor(url);
    QObject *controller = create ? create() : nullptr;
    // A failure here or below leaves the current view on screen, but the pending view it overtook
    // is already gone.
    if (!component || !controller) {
        delete controller;
        return;
    }
    controller->setParent(this);
    QQmlContext *context = qmlContext(this);
    // A slot without a QML context of its own builds its views in the engine's root context.
    if (!context && component->engine())
        context = component->engine()->rootContext();
    // The controller goes in as an initial property because a `required` property must be set
    // during creation.
    QObject *object = component->createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue(controller)}}, context);
    auto *item = qobject_cast<QQuickItem *>(object);
    // Covers both a failed creation and a root object that is not an item.
    if (!item) {
        safePrint(QStringLiteral("❌ Error building view ") + url.toString() + QStringLiteral(": ") +
                      component->errorString(),
                  1);
        delete object;
        delete controller;
        return;
    }
    // This parent is for ownership only; the visual parent is set separately below, to the slot or
    // the crop box.
    item->setParent(this);
    CroppedWidget *crop = nullptr;
    if (cropped) {
        crop = new CroppedWidget(this);
        // Sized before it receives the item, so the item is laid out at full size straight away.
        crop->setSize(size());
        crop->setChild(item);
    } else {
        item->setParentItem(this);
        item->setSize(size());
    }
    m_pending = {key, controller, item, crop};
    // The new view waits underneath: among siblings with equal z the later one is drawn on top, so
    // the old view is raised to 1.
    m_pending.outer()->setZ(0);
    if (QQuickItem *shown = m_current.outer())
        shown->setZ(1);

    // With nothing on screen to preserve, even a view that is not ready is shown immediately.
    if (!m_current.item || isReady(controller)) {
        promotePending();
        return;
    }
    // The index is valid here, because isReady() is true for a controller without a `ready`
    // property.
    const int readyIndex = controller->metaObject()->indexOfProperty("ready");
    const QMetaMethod notify = controller->metaObject()->property(readyIndex).notifySignal();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfMethod("onPendingReadyChanged()"));
    // If `ready` has no notify signal, the timer alone brings the view forward.
    if (notify.isValid() && slot.isValid())
        connect(controller, notify, this, slot);
    if (!m_readyTimer) {
        m_readyTimer = Clock::instance()->createTimer(this);
        m_readyTimer->setSingleShot(true);
        connect(m_readyTimer, &ClockTimer::timeout, this, &ContentSlot::promotePending);
    }
    m_readyTimer->start(kReadyWaitMs);
}

void ContentSlot::clear()
{
    if (m_readyTimer)
        m_readyTimer->stop();
    // Noted before the release, which empties the entry; clearing a slot that shows nothing emits
    // no signal.
    const bool hadCurrent = m_current.controller || m_current.item;
    release(m_pending);
    release(m_current);
    if (hadCurrent)
        Q_EMIT currentChanged();
}

void ContentSlot::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    for (QQuickItem *item : {m_current.outer(), m_pending.outer()}) {
        if (item)
            item->setSize(newGeometry.size());
    }
}

// Keeps one component per URL. A component that fails to load is not stored, so the next call
// tries again.
QQmlComponent *ContentSlot::componentFor(const QUrl &url)
{
    if (QQmlComponent *known = m_components.value(url))
        return known;
    QQmlEngine *engine = qmlEngine(this);
    if (!engine) {
        safePrint(QStringLiteral("❌ Content slot has no QML engine for ") + url.toString(), 1);
        return nullptr;
    }
    auto *component = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, this);
    if (component->isError()) {
        safePrint(QStringLiteral("❌ Error loading view ") + url.toString() + QStringLiteral(": ") +
                      component->errorString(),
                  1);
        delete component;
        return nullptr;
    }
    m_components.insert(url, component);
    return component;
}

void ContentSlot::onPendingReadyChanged()
{
    // The signal also arrives when `ready` turns false, so the value is checked.
    if (m_pending.controller && isReady(m_pending.controller))
        promotePending();
}

void ContentSlot::promotePending()
{
    if (m_readyTimer)
        m_readyTimer->stop();
    if (!m_pending.controller)
        return;
    // Later changes of `ready` must not reach the slot once this view is the current one.
    disconnect(m_pending.controller, nullptr, this, nullptr);
    // Must come before the assignment, which would overwrite the only pointers to the old view.
    release(m_current);
    m_current = m_pending;
    m_pending = {};
    if (QQuickItem *shown = m_current.outer())
        shown->setZ(0);
    Q_EMIT currentChanged();
}

void ContentSlot::release(Entry &entry)
{
    // The item goes before its controller: its bindings read the controller until the end.
    delete entry.item.data();
    delete entry.crop.data();
    // Deferred deletion lets a call still running inside the controller return first.
    if (entry.controller)
        entry.controller->deleteLater();
    entry = {};
}

bool ContentSlot::isReady(const QObject *controller)
{
    const int index = controller->metaObject()->indexOfProperty("ready");
    return index < 0 || controller->metaObject()->property(index).read(controller).toBool();
}
