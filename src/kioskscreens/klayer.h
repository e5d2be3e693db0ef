#pragma once

#include <QPointer>
#include <QQuickItem>

namespace kioskscreens {

// A fresh layer for a rebuild in place of the old one. A tap inside the old layer may be what asked for
// the rebuild, so the old one is hidden and goes once the event is handled.
inline QQuickItem *replaceLayer(QPointer<QQuickItem> &layer, QQuickItem *parent)
{
    if (layer) {
        layer->setVisible(false);
        layer->setEnabled(false);
        layer->deleteLater();
    }
    layer = new QQuickItem(parent);
    return layer;
}

} // namespace kioskscreens
