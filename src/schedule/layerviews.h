#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include "render/contentview.h"

class QQmlComponent;

// A content view placed on one layer of a player: the controller from the view type and the QML item
// made from its component.
struct LayerView {
    QPointer<QObject> controller;
    QPointer<QQuickItem> item;
    ContentViewType type;
    ContentArgs args;
};

// Builds content views on a player's layers (the playlist and the schedule players share it): one
// compiled component per view kind, the controller and the item both owned by the player, the item
// filling its layer.
class LayerViews {
public:
    explicit LayerViews(QObject *owner) : m_owner(owner) {}

    // The QML item holding the layers; its context and engine make the views.
    void setLayers(QQuickItem *layers) { m_layers = layers; }
    QQuickItem *layers() const { return m_layers; }
    // One of the layers, by the name of its property on the layers item.
    QQuickItem *layer(const char *property) const;

    // The view of `type` built from args on layer. `adopt` (may be null) goes with the controller, or
    // is deleted when nothing could be built. Throws PlaylistItemError then.
    LayerView build(const ContentViewType &type, const ContentArgs &args, QQuickItem *layer, QObject *adopt = nullptr);
    static void release(LayerView &view);
    static void fitToLayer(QQuickItem *item, QQuickItem *layer);

private:
    QQmlComponent *componentFor(const QUrl &url);

    QObject *m_owner = nullptr;
    QPointer<QQuickItem> m_layers;
    QHash<QUrl, QQmlComponent *> m_components;
};
