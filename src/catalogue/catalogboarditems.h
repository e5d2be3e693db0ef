#pragma once

#include <QHash>
#include <QObject>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

class QQmlComponent;
class QQmlEngine;

namespace catalog {

// The board's QML items, each made from C++ into a given parent. Components are loaded once per
// board.
class CatalogBoardItems : public QObject {
    Q_OBJECT
public:
    explicit CatalogBoardItems(QObject *parent = nullptr) : QObject(parent) {}

    // The item of the component with its initial properties, in parent; none (logged) when it fails.
    QQuickItem *create(QQmlEngine *engine, const QUrl &component, const QVariantMap &properties, QQuickItem *parent);

private:
    QHash<QUrl, QQmlComponent *> m_components;
};

QUrl boardViewComponent();
QUrl boardColumnComponent();

// Lays the items out now, deepest first, as the next frame would: positioners and texts report
// their real sizes afterwards.
void polishItemTree(QQuickItem *root);

} // namespace catalog
