/*
 * Builds QML items from C++ and can lay a finished tree out at once. Loaded components are kept by
 * URL and owned by the factory, so a second item of the same URL skips the loading.
 */
#include "catalogue/catalogboarditems.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include "base/appfunctions.h"

namespace catalog {

QQuickItem *CatalogBoardItems::create(QQmlEngine *engine, const QUrl &url, const QVariantMap &properties,
                                      QQuickItem *parent)
{
    if (!engine)
        return nullptr;
    QQmlComponent *component = m_components.value(url);
    if (!component) {
        component = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, this);
        // A component that failed to load is not kept, so the next call for this URL tries again.
        if (component->isError()) {
            safePrint(QStringLiteral("❌ Error loading view ") + url.toString() + QStringLiteral(": ") +
                          component->errorString(),
                      1);
            delete component;
            return nullptr;
        }
        m_components.insert(url, component);
    }
    // The new item sees the names its parent's context offers; without one, the engine's root
    // context serves.
    QQmlContext *context = parent ? qmlContext(parent) : nullptr;
    QObject *object = component->createWithInitialProperties(properties, context ? context : engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    // Also reached when the root object was built but is no item; it is deleted here.
    if (!item) {
        safePrint(QStringLiteral("❌ Error building view ") + url.toString() + QStringLiteral(": ") +
                      component->errorString(),
                  1);
        delete object;
        return nullptr;
    }
    // The first call settles who deletes the item, the second where it is drawn; neither implies
    // the other.
    item->setParent(parent);
    item->setParentItem(parent);
    return item;
}

QUrl boardViewComponent()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Catalogue/CatalogBoardView.qml"));
}

QUrl boardColumnComponent()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Catalogue/CatalogBoardColumn.qml"));
}

void polishItemTree(QQuickItem *root)
{
    if (!root)
        return;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        polishItemTree(child);
    root->ensurePolished();
}

} // namespace catalog
