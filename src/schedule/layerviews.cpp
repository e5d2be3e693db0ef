/*
 * Turns a content view type into a controller and a QML item on a layer, and takes the pair down
 * again. The build step gets the component, creates the controller, passes it to the item and fits
 * the item to the layer. Components are kept by address, and the first view of a kind needs the
 * layers item set, because its engine loads them.
 */
#include "schedule/layerviews.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

#include "base/appfunctions.h"
#include "schedule/playlistitem.h"

QQuickItem *LayerViews::layer(const char *property) const
{
    return m_layers ? m_layers->property(property).value<QQuickItem *>() : nullptr;
}

LayerView LayerViews::build(const ContentViewType &type, const ContentArgs &args, QQuickItem *layer, QObject *adopt)
{
    LayerView view;
    view.type = type;
    view.args = args;
    QQmlComponent *component = componentFor(type.component);
    if (!component) {
        delete adopt;
        throw PlaylistItemError("no view component for " + args.objectType.toStdString());
    }
    QObject *controller = type.create ? type.create(args) : nullptr;
    if (!controller) {
        delete adopt;
        throw PlaylistItemError("no view for " + args.objectType.toStdString());
    }
    // From here the adopted object is the controller's child, so deleting the controller on a
    // later failure deletes it too.
    if (adopt)
        adopt->setParent(controller);
    controller->setParent(m_owner);
    QQmlContext *context = m_layers ? qmlContext(m_layers) : nullptr;
    if (!context)
        context = component->engine()->rootContext();
    // The controller goes in as an initial property, so bindings find it from their first
    // evaluation.
    QObject *object = component->createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue(controller)}}, context);
    auto *quickItem = qobject_cast<QQuickItem *>(object);
    if (!quickItem) {
        const std::string error = component->errorString().toStdString();
        delete object;
        delete controller;
        throw PlaylistItemError("view of " + args.objectType.toStdString() + " failed: " + error);
    }
    quickItem->setParent(m_owner);
    fitToLayer(quickItem, layer);
    view.controller = controller;
    view.item = quickItem;
    return view;
}

void LayerViews::release(LayerView &view)
{
    // The item goes before its controller: its bindings read the controller until the end.
    delete view.item.data();
    if (view.controller)
        view.controller->deleteLater();
    view = {};
}

void LayerViews::fitToLayer(QQuickItem *item, QQuickItem *layer)
{
    if (!item)
        return;
    // The visual parent must come first: QML anchors only accept a parent or sibling as target.
    item->setParentItem(layer);
    if (layer)
        QQmlProperty::write(item, QStringLiteral("anchors.fill"), QVariant::fromValue(layer));
}

QQmlComponent *LayerViews::componentFor(const QUrl &url)
{
    if (QQmlComponent *known = m_components.value(url))
        return known;
    QQmlEngine *engine = m_layers ? qmlEngine(m_layers) : nullptr;
    if (!engine)
        return nullptr;
    auto *component = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, m_owner);
    if (component->isError()) {
        safePrint(QStringLiteral("❌ Error loading view ") + url.toString() + QStringLiteral(": ") +
                      component->errorString(),
                  1);
        // A failed component is not stored, so the next build with this address tries to load it
        // again.
        delete component;
        return nullptr;
    }
    m_components.insert(url, component);
    return component;
}
